// The program's fixed settings: the view, its colour depth and background,
// and the car image. Its name is the platform layer's (failure_line.h).
#ifndef APP_SETTINGS_H
#define APP_SETTINGS_H

constexpr int VIEW_W = 800;
constexpr int VIEW_H = 600;
constexpr int COLOR_DEPTH = 16;

// Read relative to the working directory, so the program is started from the
// folder that holds m/.
constexpr const char* SPRITE_FILE = "m/autko.bmp";

struct rgb {
   int r;
   int g;
   int b;
};

constexpr rgb BACKGROUND_RGB = {128, 0, 0};   // dark red

#endif
