// Finding the view and the test car in screen grabs (see seen_car.h).
#include "seen_car.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bmp_files.h"

// Makes the test car image and measures the car again in grabs. test_car_pixels fills a 44 x 24
// image with magenta, then paints rows 2 to 21 with marker columns 2 to 5 and body columns 6 to
// 41. On the reading side find_car averages car pixels into two centres, and follow_heading sums
// the turns between successive centre-to-marker directions. turn_near uses such a sum to settle an
// angle known only up to whole turns.
std::vector<std::uint32_t> test_car_pixels()
{
   std::vector<std::uint32_t> px(static_cast<size_t>(TEST_IMAGE_W) * TEST_IMAGE_H, MAGENTA);
   for (int y = TEST_MARGIN; y < TEST_MARGIN + TEST_CAR_H; ++y)
      for (int x = TEST_MARGIN; x < TEST_MARGIN + TEST_CAR_W; ++x)
         px[static_cast<size_t>(y) * TEST_IMAGE_W + x] =
             x < TEST_MARGIN + TEST_FRONT_W ? TEST_FRONT : TEST_BODY;
   return px;
}

bool write_test_car(const std::string& path)
{
   return write_bytes(path, encode_bmp(bmp_form::rgb24, TEST_IMAGE_W, TEST_IMAGE_H, test_car_pixels()));
}

view_rect find_view(const rgb_image& screen)
{
   // The box starts inside out, so the first match sets all four edges. An x1 still at -1 means no
   // background was found, and the rectangle stays empty.
   int x0 = screen.w, y0 = screen.h, x1 = -1, y1 = -1;
   for (int y = 0; y < screen.h; ++y)
      for (int x = 0; x < screen.w; ++x)
         if (screen.at(x, y) == SCREEN_BACKGROUND) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
         }
   view_rect r;
   if (x1 >= 0)
      r = view_rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
   return r;
}

seen_car find_car(const rgb_image& view)
{
   seen_car car;
   double sx = 0, sy = 0, fx = 0, fy = 0;
   // Without a car pixel the minima stay at the view's size and the maxima at -1.
   car.min_x = view.w;
   car.min_y = view.h;
   car.max_x = car.max_y = -1;
   for (int y = 0; y < view.h; ++y)
      for (int x = 0; x < view.w; ++x) {
         const std::uint32_t p = view.at(x, y);
         if (p == SCREEN_BACKGROUND)
            continue;
         const bool front = p == TEST_FRONT;
         if (!front && p != TEST_BODY) {
            ++car.other_pixels;
            // Magenta counts among other_pixels too.
            car.magenta_pixels += p == MAGENTA;
            continue;
         }
         ++car.pixels;
         sx += x;
         sy += y;
         car.min_x = std::min(car.min_x, x);
         car.max_x = std::max(car.max_x, x);
         car.min_y = std::min(car.min_y, y);
         car.max_y = std::max(car.max_y, y);
         if (front) {
            ++car.front_pixels;
            fx += x;
            fy += y;
         }
      }
   if (car.pixels > 0) {
      car.x = sx / car.pixels;
      car.y = sy / car.pixels;
   }
   if (car.front_pixels > 0) {
      car.fx = fx / car.front_pixels;
      car.fy = fy / car.front_pixels;
   }
   return car;
}

double turn_between(double ax, double ay, double bx, double by)
{
   constexpr double HALF_TURN = 180.0;
   // (1, 0) to (0, 1) gives atan2(1, 0), 90 degrees. The vectors need not have unit length, as
   // both arguments scale alike.
   return std::atan2(ax * by - ay * bx, ax * bx + ay * by) * HALF_TURN / std::numbers::pi;
}

void follow_heading(heading_track& track, const seen_car& car)
{
   const double hx = car.fx - car.x, hy = car.fy - car.y;
   // The first grab has no earlier heading to turn from, so it is only stored.
   if (track.started)
      track.turned += turn_between(track.hx, track.hy, hx, hy);
   track.started = true;
   track.hx = hx;
   track.hy = hy;
}

double turn_near(double ax, double ay, double bx, double by, double followed)
{
   constexpr double WHOLE_TURN = 360.0;
   const double t = turn_between(ax, ay, bx, by);
   // With t = -160 and followed = 195, 355 / 360 rounds to 1 and the result is 200.
   return t + WHOLE_TURN * std::round((followed - t) / WHOLE_TURN);
}
