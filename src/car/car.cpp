// The car's motion model (see car.h).
#include "car.h"

#include <cmath>
#include <limits>

#include "fixed_point.h"
#include "trig.h"

namespace {

constexpr double UNITS_PER_TURN = 256.0;   // the sprite angle's unit
constexpr double DEGREES_PER_TURN = 360.0;
constexpr double DEGREES_PER_HALF_TURN = 180.0;

// Rounds to the nearest whole pixel and converts to int without overflow:
// values beyond int's range take its nearest end, so they stay on their side
// of the view. NaN has no side; it goes to the far top-left, never in view.
int to_pixel(double v)
{
   const double r = std::round(v);
   if (!(r > std::numeric_limits<int>::min()))
      return std::numeric_limits<int>::min();
   if (r >= std::numeric_limits<int>::max())
      return std::numeric_limits<int>::max();
   return static_cast<int>(r);
}

}  // namespace

car_state car_start()
{
   return car_state{START_X, START_Y, START_HEADING};
}

void car_update(car_state& car, bool left, bool right)
{
   if (left)
      car.heading = car.heading - TURN_STEP;
   if (right)
      car.heading = car.heading + TURN_STEP;

   const double r = car.heading * PI / DEGREES_PER_HALF_TURN;
   car.x = car.x - car_cos(r) * MOVE_STEP;
   car.y = car.y - car_sin(r) * MOVE_STEP;
}

car_pixel car_draw_position(const car_state& car)
{
   return car_pixel{to_pixel(car.x), to_pixel(car.y)};
}

std::int32_t car_sprite_angle(const car_state& car)
{
   double u = car.heading * UNITS_PER_TURN / DEGREES_PER_TURN;
   if (!std::isfinite(u))
      return 0;
   // Out of fixed point's range: drop whole turns (fmod is exact), which
   // leaves the direction unchanged and the value well inside the range.
   if (u > FIXED_MAX || u < -FIXED_MAX)
      u = std::fmod(u, UNITS_PER_TURN);
   return to_fixed(u);
}
