// The car's motion model: position and heading, one step per frame from the
// two steering keys, and what drawing needs (a whole-pixel position and a
// sprite angle). Knows nothing of the display, the keyboard or bitmaps.
#ifndef CAR_CAR_H
#define CAR_CAR_H

#include <cstdint>

// (x, y) is where the top-left corner of the unrotated sprite goes, in screen
// pixels with y growing downward. heading is in degrees and never reduced to
// one turn: heading 0 drives toward -x, 90 up, 180 right, 270 down.
struct car_state {
   double x;
   double y;
   double heading;
};

struct car_pixel {
   int px;
   int py;
};

// The sprite's top-left corner (not its middle) starts at the middle of the
// bottom edge of the 800 x 600 view.
constexpr double START_X = 400.0;
constexpr double START_Y = 600.0;
constexpr double START_HEADING = 90.0;   // facing up
constexpr double TURN_STEP = 0.1;        // degrees per frame per steering key
constexpr double MOVE_STEP = 0.1;        // pixels per frame, always
constexpr double PI = 3.141592653589793;

car_state car_start();

// One frame: turn (left first, then right), then move along the new heading.
void car_update(car_state& car, bool left, bool right);

// The position rounded to whole pixels, halves away from zero. Positions too
// far away for an int are clamped, keeping the side of the view they are on.
car_pixel car_draw_position(const car_state& car);

// The heading in 16.16 fixed point, 256 units to a turn. Not reduced to one
// turn while it fits; beyond +-32767 units it is reduced by whole turns, so
// the drawn car keeps pointing where it goes.
std::int32_t car_sprite_angle(const car_state& car);

#endif
