// The frame loop: steer and move the car from the keys, draw, until Esc or
// a stop request.
#ifndef APP_FRAME_LOOP_H
#define APP_FRAME_LOOP_H

#include <allegro.h>

// Runs frames as fast as they can be drawn until Esc has been pressed or a
// stop has been requested after a frame. Draws nothing when either holds before
// the first. Returns the frames drawn.
unsigned long run_frames(BITMAP* buffer, BITMAP* sprite);

#endif
