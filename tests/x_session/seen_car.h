// Finding the view and the test car in screen grabs. The test car is a body
// colour with a marker colour along its front (left) edge, surrounded by
// magenta, so a grab tells where the car is and which way it points.
#ifndef TESTS_SEEN_CAR_H
#define TESTS_SEEN_CAR_H

#include <cstdint>
#include <string>
#include <vector>

#include "x_session.h"

// The colours exactly as the X screen shows them. The program draws in 16
// bits, so its dark red (128, 0, 0) keeps 5 bits of red, 16 of 31, which the
// screen widens to 132 at 16 and at 24 bits. The test car's colours survive
// 16 bits unchanged.
constexpr std::uint32_t SCREEN_BACKGROUND = 0x840000;
constexpr std::uint32_t TEST_BODY = 0x0000FF;
constexpr std::uint32_t TEST_FRONT = 0xFFFF00;
constexpr std::uint32_t MAGENTA = 0xFF00FF;

constexpr int TEST_CAR_W = 40;
constexpr int TEST_CAR_H = 20;
constexpr int TEST_FRONT_W = 4;    // marker columns at the left edge
constexpr int TEST_MARGIN = 2;     // magenta around the car inside the image
constexpr int TEST_IMAGE_W = TEST_CAR_W + 2 * TEST_MARGIN;
constexpr int TEST_IMAGE_H = TEST_CAR_H + 2 * TEST_MARGIN;

// The test car image, TEST_IMAGE_W x TEST_IMAGE_H pixels as 0xRRGGBB, rows
// top first.
std::vector<std::uint32_t> test_car_pixels();

// Writes the test car image to path as a 24-bit BMP.
bool write_test_car(const std::string& path);

struct view_rect {
   int x = 0, y = 0, w = 0, h = 0;
};

// The bounding box of the background colour in a grab of the whole screen.
view_rect find_view(const rgb_image& screen);

struct seen_car {
   int pixels = 0;          // body and front pixels in view
   int front_pixels = 0;
   int other_pixels = 0;    // neither background nor car
   int magenta_pixels = 0;
   double x = 0, y = 0;     // centre of the car pixels
   double fx = 0, fy = 0;   // centre of the front marker
   int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

seen_car find_car(const rgb_image& view);

// Signed angle from the direction (ax, ay) to (bx, by) in degrees, within
// -180 to 180; positive is clockwise on the screen, where y grows downward.
double turn_between(double ax, double ay, double bx, double by);

// The drawn heading, from the car's centre to its front marker, followed
// from grab to grab. Each grab adds the turn since the one before, which is
// small, so the sum is the whole turn, past half a circle too: the angle
// between the first heading and the last alone would read a right turn of
// 200 degrees as a left one of 160.
struct heading_track {
   bool started = false;
   double hx = 0, hy = 0;   // the last heading seen
   double turned = 0;       // degrees since the first grab, clockwise positive
};

// Adds a grab of a car that is wholly seen.
void follow_heading(heading_track& track, const seen_car& car);

// The turn from the direction a to the direction b: of the angles that
// differ from turn_between(a, b) by whole turns, the one nearest `followed`,
// a turn followed grab by grab over the same time. Two directions measured
// once before and once after a turn past half a circle so keep its sense.
double turn_near(double ax, double ay, double bx, double by, double followed);

#endif
