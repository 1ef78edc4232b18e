// The colour depth the graphics mode, the buffer and the car are made in.
#ifndef APP_MODE_DEPTH_H
#define APP_MODE_DEPTH_H

// The 5-5-5 screens' depth.
constexpr int DEPTH_555 = 15;

// COLOR_DEPTH, except on a 15-bit (5-5-5) screen: there the library's X11
// driver takes its 16-bit (5-6-5) pixels for the screen's own and copies
// them unconverted, which shows a black view in wrong colours, so the mode
// is made 15-bit to match. Call once the library is up.
int mode_color_depth();

#endif
