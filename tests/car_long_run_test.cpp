// Long runs of the motion model: starting where hundreds of millions of
// frames of driving and turning would have taken the car, two million more
// frames with all the key combinations keep every value finite and every
// derived drawing value defined and pointing the right way.
#include "car.h"
#include "fixed_point.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

constexpr int FRAMES = 2000000;
constexpr int CHECK_DIRECTION_EVERY = 997;
constexpr std::int32_t ANGLE_LIMIT = 0x7FFF0000;

// A cycle of 11000 frames: Right for 5000, Left for 3000, both for 2000,
// neither for 1000.
constexpr int CYCLE = 11000;
bool key_right(int frame) { const int p = frame % CYCLE; return p < 5000 || (p >= 8000 && p < 10000); }
bool key_left(int frame) { const int p = frame % CYCLE; return p >= 5000 && p < 10000; }

// Angle between the drawn car and the heading, in degrees, 0 .. 180.
double drawn_vs_heading(const car_state& car)
{
   const double drawn = car_sprite_angle(car) / FIXED_ONE * 360.0 / 256.0;
   const double apart = std::fabs(std::remainder(drawn - std::fmod(car.heading, 360.0), 360.0));
   return apart;
}

struct far_start {
   const char* what;
   car_state car;
};

void PrintTo(const far_start& c, std::ostream* os) { *os << c.what; }

class CarLongRun : public testing::TestWithParam<far_start> {};

TEST_P(CarLongRun, StaysFiniteDefinedAndPointingWhereItGoes)
{
   car_state car = GetParam().car;
   const double start_heading = car.heading;
   long long net_turns = 0;
   for (int frame = 0; frame < FRAMES; ++frame) {
      const car_state before = car;
      const bool left = key_left(frame), right = key_right(frame);
      car_update(car, left, right);
      net_turns += (right ? 1 : 0) - (left ? 1 : 0);

      ASSERT_TRUE(std::isfinite(car.x) && std::isfinite(car.y) && std::isfinite(car.heading))
          << "frame " << frame;
      // A step goes MOVE_STEP, give or take the rounding of each coordinate
      // (which is all of it once 0.1 is below the position's last digit).
      const double size = std::fmax(std::fabs(car.x), std::fabs(car.y));
      const double rounding = 2 * (std::nextafter(size, INFINITY) - size);
      ASSERT_LE(std::hypot(car.x - before.x, car.y - before.y), MOVE_STEP * (1 + 1e-9) + rounding)
          << "frame " << frame;

      const car_pixel at = car_draw_position(car);
      // Off the view stays off the view, on the same side.
      ASSERT_TRUE(car.x < 800.5 || at.px >= 800) << car.x;
      ASSERT_TRUE(car.x >= -0.5 || at.px < 0) << car.x;
      ASSERT_TRUE(car.y < 600.5 || at.py >= 600) << car.y;
      ASSERT_TRUE(car.y >= -0.5 || at.py < 0) << car.y;

      const std::int32_t angle = car_sprite_angle(car);
      ASSERT_GE(angle, -ANGLE_LIMIT);
      ASSERT_LE(angle, ANGLE_LIMIT);
      if (frame % CHECK_DIRECTION_EVERY == 0) {
         ASSERT_LT(drawn_vs_heading(car), 1e-3) << "frame " << frame << ", heading " << car.heading;
      }
   }
   // The turns add up, give or take one rounding per frame at this size.
   const double expected = start_heading + net_turns * TURN_STEP;
   const double ulp = std::fabs(std::nextafter(expected, INFINITY) - expected);
   EXPECT_NEAR(car.heading, expected, 2.0 * FRAMES * ulp);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CarLongRun,
    testing::Values(
        far_start{"Start", car_start()},
        // Crossing the largest unreduced angle, both ways.
        far_start{"AngleBoundary", {400.0, 300.0, 46078.0}},
        far_start{"NegativeAngleBoundary", {400.0, 300.0, -46078.0}},
        // Three hundred million frames of turning one way, far off the view.
        far_start{"ThreeHundredMillionFrames", {3e7, -3e7, 3e7 + 90.0}},
        // Driving across the ends of int.
        far_start{"IntEnds", {-2147483600.0, 2147483600.0, -3e7}},
        // So far away that a step is below the position's last digit.
        far_start{"BeyondAStep", {1e15, -1e15, 1e9}}),
    [](const testing::TestParamInfo<far_start>& info) { return std::string(info.param.what); });

}  // namespace
