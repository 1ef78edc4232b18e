// Judging a turn from the car's drawn heading in grabs, as the window tests'
// steering checks do: grab by grab, so that a turn past half a circle (a
// busy machine that lets the car turn on before the keys go up) keeps its
// sense, where one angle from the direction before to the one after wraps.
#include <gtest/gtest.h>

#include "seen_car.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double FRONT_PX = 18.0;          // centre to front marker, as the test car's
constexpr double HALF_TURN = 180.0;
constexpr double SUM_TOLERANCE = 1e-9;     // degrees: rounding of the many steps' sum
constexpr double STRAIGHT_TOLERANCE = 6.0; // the window tests' bound on a straight drive

// The direction `degrees` clockwise of straight up on the screen.
void direction(double degrees, double& dx, double& dy)
{
   const double a = degrees * std::numbers::pi / HALF_TURN;
   dx = std::sin(a);
   dy = -std::cos(a);
}

// A grab of the car at (x, y) pointing `degrees` clockwise of up.
seen_car car_pointing(double degrees, double x = 400, double y = 300)
{
   seen_car car;
   double dx = 0, dy = 0;
   direction(degrees, dx, dy);
   car.x = x;
   car.y = y;
   car.fx = x + FRONT_PX * dx;
   car.fy = y + FRONT_PX * dy;
   return car;
}

// The grabs of a car turning `total` degrees in steps of `step` (the last
// one shorter), from pointing up.
std::vector<seen_car> turning(double total, double step)
{
   std::vector<seen_car> grabs;
   const int steps = static_cast<int>(std::ceil(std::abs(total) / step));
   for (int i = 0; i <= steps; ++i)
      grabs.push_back(car_pointing(std::copysign(std::min(i * step, std::abs(total)), total)));
   return grabs;
}

struct turn_case {
   const char* name;
   double total;        // degrees, clockwise positive
   double step;         // degrees between grabs
   double travel_off;   // how far the travel after points off the drawn front
};

void PrintTo(const turn_case& c, std::ostream* os) { *os << c.name; }

class TurnFollowed : public testing::TestWithParam<turn_case> {};

// The old check: one angle from the travel before to the travel after,
// which a right turn of 200 degrees gives as a left one of 160.
TEST(TurnOnce, ReadsARightTurnPastHalfACircleAsALeftOne)
{
   double bx = 0, by = 0, ax = 0, ay = 0;
   direction(0, bx, by);
   direction(200, ax, ay);
   EXPECT_NEAR(turn_between(bx, by, ax, ay), -160.0, SUM_TOLERANCE);
   EXPECT_FALSE(turn_between(bx, by, ax, ay) > STRAIGHT_TOLERANCE);
}

// Followed grab by grab, the turn is the whole turn either way, and the
// travel's turn taken nearest it keeps the sense and the size.
TEST_P(TurnFollowed, GivesTheWholeTurnAndTheTravelsSense)
{
   const turn_case c = GetParam();
   heading_track track;
   for (const seen_car& car : turning(c.total, c.step))
      follow_heading(track, car);
   EXPECT_NEAR(track.turned, c.total, SUM_TOLERANCE);

   double bx = 0, by = 0, ax = 0, ay = 0;
   direction(0, bx, by);
   direction(c.total + c.travel_off, ax, ay);
   const double travel_turned = turn_near(bx, by, ax, ay, track.turned);
   EXPECT_NEAR(travel_turned, c.total + c.travel_off, SUM_TOLERANCE);
   EXPECT_GT(travel_turned * std::copysign(1.0, c.total), STRAIGHT_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnFollowed,
    testing::Values(turn_case{"Right40", 40, 3, 0}, turn_case{"Left40", -40, 3, 0},
                    turn_case{"Right200", 200, 10, 0}, turn_case{"Left200", -200, 10, 0},
                    // The travel, a chord over some pixels, lags the front.
                    turn_case{"Right200TravelBehind", 200, 10, -12},
                    turn_case{"Left200TravelBehind", -200, 10, 12},
                    // Past a whole turn, in large steps.
                    turn_case{"Right370", 370, 45, 0}, turn_case{"Left370", -370, 45, 0},
                    // Just under half a turn between two grabs.
                    turn_case{"Right340InTwo", 340, 170, 0}),
    [](const testing::TestParamInfo<turn_case>& info) { return std::string(info.param.name); });

// The car's position plays no part: only the heading from centre to front.
TEST(TurnFollowed, MovingCarGivesTheHeadingsTurn)
{
   heading_track track;
   follow_heading(track, car_pointing(0, 100, 500));
   follow_heading(track, car_pointing(30, 140, 450));
   follow_heading(track, car_pointing(60, 600, 20));
   EXPECT_NEAR(track.turned, 60.0, SUM_TOLERANCE);
}

}  // namespace
