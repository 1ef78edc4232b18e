// The motion model: stepping, steering, rounding to pixels and the sprite
// angle, including headings and positions far out of the usual range.
#include "car.h"
#include "fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr std::int32_t FIX(int whole) { return static_cast<std::int32_t>(whole * FIXED_ONE); }

car_state drive(car_state car, int frames, bool left, bool right)
{
   for (int i = 0; i < frames; ++i)
      car_update(car, left, right);
   return car;
}

TEST(CarStart, MiddleOfBottomEdgeFacingUp)
{
   const car_state car = car_start();
   EXPECT_EQ(car.x, 400.0);
   EXPECT_EQ(car.y, 600.0);
   EXPECT_EQ(car.heading, 90.0);
}

TEST(CarUpdate, FirstFrameMovesUpByOneStep)
{
   const car_state car = drive(car_start(), 1, false, false);
   EXPECT_EQ(car.x, 400.0);   // cos(pi/2) * 0.1 is far below 400's last digit
   EXPECT_EQ(car.y, 600.0 - 0.1);
   EXPECT_EQ(car.heading, 90.0);
   EXPECT_EQ(car_draw_position(car).px, 400);
   EXPECT_EQ(car_draw_position(car).py, 600);
   EXPECT_EQ(car_sprite_angle(car), 0x00400000);
}

TEST(CarUpdate, FifthFrameIsJustBelowTheHalfSoDrawnAt599)
{
   car_state car = drive(car_start(), 4, false, false);
   EXPECT_EQ(car_draw_position(car).py, 600);   // 599.6 still rounds up
   car_update(car, false, false);
   EXPECT_LT(car.y, 599.5);
   EXPECT_EQ(car_draw_position(car).py, 599);
}

// Single steps from the origin, bit for bit. Each case tells apart the
// written operation order from a near miss: heading * pi / 180 against
// heading * (pi / 180) at 20.5, left-then-right against right-then-left at
// 0.2, turning before moving against moving first at the start.
struct step_case {
   car_state before;
   bool left;
   bool right;
   car_state after;
};
void PrintTo(const step_case& c, std::ostream* os) { *os << "heading " << c.before.heading << (c.left ? " L" : "") << (c.right ? " R" : ""); }


class CarStep : public testing::TestWithParam<step_case> {};

TEST_P(CarStep, ExactInTheWrittenOrder)
{
   const step_case c = GetParam();
   car_state car = c.before;
   car_update(car, c.left, c.right);
   EXPECT_EQ(car.x, c.after.x);
   EXPECT_EQ(car.y, c.after.y);
   EXPECT_EQ(car.heading, c.after.heading);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, CarStep,
    testing::Values(
        step_case{{0.0, 0.0, 20.5}, false, false,
                  {-0x1.7fa9329fd4d31p-4, -0x1.1ee3cf9dd8dafp-5, 20.5}},
        step_case{{0.0, 0.0, 0.2}, true, true,
                  {-0x1.9998f60f57d72p-4, -0x1.6e0575df48308p-12, 0x1.999999999999ap-3}},
        step_case{{10.0, 0.0, 180.0}, false, false,   // right, exactly 0.1 a frame
                  {10.0 + 0.1, -0x1.c3d09eb53c672p-57, 180.0}},
        // Left from the start: turning first moves x off 400 (399.99982546716342);
        // moving first would leave it exactly 400.
        step_case{{400.0, 600.0, 90.0}, true, false,
                  {0x1.8ffff48fd32ccp+8, 0x1.2bf333347a47cp+9, 0x1.679999999999ap+6}}));

// Many frames from the start, bit for bit. One frame's products round alike
// fused or not, but over many frames the last bits add up: a build that
// fuses a multiply and a subtraction into one instruction (GCC on arm64
// without -ffp-contract=off) ends an ulp or more away on some row, and so
// does one that carries extended precision (i386's x87).
enum class held { right, left, cycle };
// The cycle, 150 frames: Right for 50, neither for 20, Left for 70, both for 10.
constexpr int CYCLE_FRAMES = 150;
constexpr int CYCLE_RIGHT_END = 50;
constexpr int CYCLE_LEFT_START = 70;
constexpr int CYCLE_BOTH_START = 140;

bool left_down(held keys, int frame)
{
   return keys == held::left || (keys == held::cycle && frame % CYCLE_FRAMES >= CYCLE_LEFT_START);
}

bool right_down(held keys, int frame)
{
   const int p = frame % CYCLE_FRAMES;
   return keys == held::right || (keys == held::cycle && (p < CYCLE_RIGHT_END || p >= CYCLE_BOTH_START));
}

struct run_case {
   const char* name;
   held keys;
   int frames;
   car_state after;
};
void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

class CarRun : public testing::TestWithParam<run_case> {};

TEST_P(CarRun, ExactFromTheStart)
{
   const run_case c = GetParam();
   car_state car = car_start();
   for (int frame = 0; frame < c.frames; ++frame)
      car_update(car, left_down(c.keys, frame), right_down(c.keys, frame));
   EXPECT_EQ(car.x, c.after.x) << "x is " << std::hexfloat << car.x;
   EXPECT_EQ(car.y, c.after.y) << "y is " << std::hexfloat << car.y;
   EXPECT_EQ(car.heading, c.after.heading) << "heading is " << std::hexfloat << car.heading;
}

INSTANTIATE_TEST_SUITE_P(
    Golden, CarRun,
    testing::Values(
        run_case{"Right100", held::right, 100,
                 {0x1.90e10eea04c28p+8, 0x1.2706960f1b297p+9, 0x1.8ffffffffffd8p+6}},
        run_case{"Right1000", held::right, 1000,
                 {0x1.d34b57ef5a34dp+8, 0x1.0fd1123b06e51p+9, 0x1.7bfffffffff38p+7}},
        run_case{"Left1000", held::left, 1000,
                 {0x1.4cb4a810a5ca7p+8, 0x1.0fd1123b06e6dp+9, -0x1.3fffffffffe1fp+3}},
        run_case{"Cycle1000", held::cycle, 1000,
                 {0x1.89e2b4e25df82p+8, 0x1.f4773fc4cf155p+8, 0x1.4000000000028p+6}},
        run_case{"Cycle10000", held::cycle, 10000,
                 {-0x1.327ae4f1c141cp+8, 0x1.f2a91de46dcdep+7, -0x1.3ffffffffffb4p+5}}),
    [](const testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

TEST(CarSteering, NineHundredFramesOfLeftFaceLeft)
{
   const car_state before = drive(car_start(), 900, true, false);
   EXPECT_NEAR(before.heading, 0.0, 1e-9);
   const car_state after = drive(before, 1, false, false);
   EXPECT_NEAR(after.x - before.x, -0.1, 1e-12);   // heading 0 drives toward -x
   EXPECT_NEAR(after.y - before.y, 0.0, 1e-12);
}

TEST(CarSteering, BothKeysKeepTheHeading)
{
   const car_state car = drive(car_start(), 1000, true, true);
   EXPECT_NEAR(car.heading, 90.0, 1e-9);
   EXPECT_NEAR(car.x, 400.0, 1e-9);
   EXPECT_NEAR(car.y, 500.0, 1e-9);
}

// A full turn of one key drives a closed circle of circumference 360 pixels:
// clockwise for Right (it swings out to the right of the start), anticlockwise
// for Left.
struct circle_case {
   bool left;
   bool right;
   double heading_after;
   double widest_x;   // the x of the point farthest from the start sideways
};
void PrintTo(const circle_case& c, std::ostream* os) { *os << (c.left ? "Left" : "Right"); }


class CarCircle : public testing::TestWithParam<circle_case> {};

TEST_P(CarCircle, FullTurnClosesTheCircle)
{
   const circle_case c = GetParam();
   const double diameter = 360.0 / PI;
   car_state car = car_start();
   double widest = car.x;
   for (int i = 0; i < 3600; ++i) {
      car_update(car, c.left, c.right);
      if (std::fabs(car.x - START_X) > std::fabs(widest - START_X))
         widest = car.x;
   }
   EXPECT_NEAR(car.heading, c.heading_after, 1e-9);
   EXPECT_NEAR(car.x, START_X, 1e-6);
   EXPECT_NEAR(car.y, START_Y, 1e-6);
   EXPECT_NEAR(widest, START_X + c.widest_x * diameter, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(OneKey, CarCircle,
                         testing::Values(circle_case{false, true, 450.0, +1.0},
                                         circle_case{true, false, -270.0, -1.0}));

TEST(CarSteering, FullTurnOfRightGivesAngle320NotReduced)
{
   const car_state car = drive(car_start(), 3600, false, true);
   EXPECT_EQ(car_sprite_angle(car), FIX(320));
}

struct rounding_case {
   double v;
   int pixel;
};
void PrintTo(const rounding_case& c, std::ostream* os) { *os << c.v; }


class CarDrawPosition : public testing::TestWithParam<rounding_case> {};

TEST_P(CarDrawPosition, RoundsHalvesAwayFromZeroAndClampsKeepingTheSide)
{
   const rounding_case c = GetParam();
   const car_pixel as_x = car_draw_position(car_state{c.v, 0.0, 0.0});
   const car_pixel as_y = car_draw_position(car_state{0.0, c.v, 0.0});
   EXPECT_EQ(as_x.px, c.pixel);
   EXPECT_EQ(as_y.py, c.pixel);
}

constexpr int INT_HI = std::numeric_limits<int>::max();
constexpr int INT_LO = std::numeric_limits<int>::min();

INSTANTIATE_TEST_SUITE_P(
    Table, CarDrawPosition,
    testing::Values(rounding_case{2.5, 3}, rounding_case{-2.5, -3},
                    rounding_case{599.5, 600}, rounding_case{599.45, 599},
                    rounding_case{0.4, 0}, rounding_case{-0.4, 0},
                    rounding_case{-0.5, -1}, rounding_case{799.4999, 799},
                    // Far away: the nearest end of int, on the same side.
                    rounding_case{2147483646.4, 2147483646},
                    rounding_case{2147483647.0, INT_HI},
                    rounding_case{2147483647.6, INT_HI},
                    rounding_case{1e12, INT_HI}, rounding_case{1e300, INT_HI},
                    rounding_case{std::numeric_limits<double>::infinity(), INT_HI},
                    rounding_case{-2147483648.4, INT_LO},
                    rounding_case{-2147483649.0, INT_LO},
                    rounding_case{-1e12, INT_LO},
                    rounding_case{-std::numeric_limits<double>::infinity(), INT_LO},
                    // No side at all: never in view.
                    rounding_case{std::numeric_limits<double>::quiet_NaN(), INT_LO}));

struct angle_case {
   double heading;
   std::int32_t angle;
};
void PrintTo(const angle_case& c, std::ostream* os) { *os << "heading " << c.heading; }


class CarSpriteAngle : public testing::TestWithParam<angle_case> {};

TEST_P(CarSpriteAngle, SixteenSixteenWith256ToATurn)
{
   const angle_case c = GetParam();
   EXPECT_EQ(car_sprite_angle(car_state{0.0, 0.0, c.heading}), c.angle) << "heading " << c.heading;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CarSpriteAngle,
    testing::Values(angle_case{0.0, 0}, angle_case{90.0, 0x00400000},
                    angle_case{-90.0, -0x00400000}, angle_case{450.0, FIX(320)},
                    angle_case{360.0, FIX(256)}, angle_case{0.1, 4660},   // 0.0711111 * 65536 = 4660.3
                    angle_case{-0.1, -4660},
                    // Halves of 1/65536 round away from zero.
                    angle_case{360.0 / 256 / 131072, 1},
                    angle_case{-360.0 / 256 / 131072, -1},
                    // The largest unreduced values.
                    angle_case{46078.59375, 0x7FFF0000},
                    angle_case{-46078.59375, -0x7FFF0000},
                    // Beyond them whole turns are dropped: 32768 units is
                    // 128 turns, 32832 is 128 turns and a quarter.
                    angle_case{46080.0, 0}, angle_case{46170.0, FIX(64)},
                    angle_case{-46170.0, -FIX(64)},
                    angle_case{46079.296875, 0x00FF8000},   // 32767.5 units, less 127 turns
                    angle_case{std::numeric_limits<double>::quiet_NaN(), 0}));

// Far beyond the range the drawn angle still points where the car goes.
TEST(CarSpriteAngle, ReducedAngleKeepsTheDirection)
{
   for (double heading : {46078.6, -46078.6, 123456.7, -987654.3, 1e9 + 37.5, -3.3e12}) {
      const double units = car_sprite_angle(car_state{0.0, 0.0, heading}) / FIXED_ONE;
      const double drawn = std::fmod(units * 360.0 / 256.0 + 720.0, 360.0);
      const double travelled = std::fmod(std::fmod(heading, 360.0) + 360.0, 360.0);
      const double apart = std::fabs(drawn - travelled);
      EXPECT_LT(std::fmin(apart, 360.0 - apart), 1e-3) << "heading " << heading;
   }
}

}  // namespace
