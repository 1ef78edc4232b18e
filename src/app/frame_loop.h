// The frame loop: steer and move the car from the keys, draw, until Esc.
#ifndef APP_FRAME_LOOP_H
#define APP_FRAME_LOOP_H

#include <allegro.h>

// Runs frames as fast as they can be drawn until Esc is seen down after a
// frame. Draws nothing when Esc is already down. Returns the frames drawn.
unsigned long run_frames(BITMAP* buffer, BITMAP* sprite);

#endif
