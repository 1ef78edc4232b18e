// Drawing one frame: the background, the car turned to its heading, and the
// copy of the finished frame to the screen.
#ifndef APP_DRAW_FRAME_H
#define APP_DRAW_FRAME_H

#include <allegro.h>

#include "car.h"

// Composes one frame into buffer (VIEW_W x VIEW_H): clears it to the
// background and draws the sprite turned by the car's angle, clipped to the
// buffer. The sprite is left out when it cannot touch the view at all.
void compose_frame(BITMAP* buffer, BITMAP* sprite, const car_state& car);

// Copies the whole buffer to the top-left corner of the screen.
void present_frame(BITMAP* buffer);

// compose_frame, then present_frame.
void draw_frame(BITMAP* buffer, BITMAP* sprite, const car_state& car);

// Whether a w x h sprite placed at `at` and turned any way about its centre
// can touch the view: false only when its centre is outside the view by more
// than the sprite's half-diagonal.
bool sprite_may_touch_view(car_pixel at, int w, int h);

#endif
