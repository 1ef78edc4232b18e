// Frame composition on memory bitmaps, with the library up but no display:
// the background, the car placed and turned, the mask colour left out,
// clipping at the edges, a far car left out, and the loop's Esc check: Esc
// as the library's input thread reports it, however short the press.
#include "bmp_check.h"
#include "draw_frame.h"
#include "end_key.h"
#include "frame_loop.h"
#include "settings.h"
#include "stop_request.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int TEST_W = 20;   // a small, lopsided sprite: every turn looks different
constexpr int TEST_H = 10;

class Frame : public testing::Test {
protected:
   static void SetUpTestSuite()
   {
      ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
      set_color_depth(COLOR_DEPTH);
   }

   void SetUp() override
   {
      buffer = create_bitmap(VIEW_W, VIEW_H);
      sprite = create_bitmap(TEST_W, TEST_H);
      ASSERT_TRUE(buffer && sprite);
      background = makecol(BACKGROUND_RGB.r, BACKGROUND_RGB.g, BACKGROUND_RGB.b);
      body = makecol(0, 200, 0);
      front = makecol(0, 0, 255);
      roof = makecol(255, 255, 255);
      clear_to_color(sprite, body);
      vline(sprite, 0, 0, TEST_H - 1, front);       // front at the left edge
      hline(sprite, 0, 0, TEST_W - 1, roof);        // top edge marked too
      rectfill(sprite, 0, 0, 1, 1, MASK_COLOR_16);  // a cut-away corner...
      rectfill(sprite, 8, 4, 11, 5, MASK_COLOR_16); // ...and a hole
   }

   void TearDown() override
   {
      destroy_bitmap(sprite);
      destroy_bitmap(buffer);
   }

   // What the frame should hold at (X, Y) for the sprite's top-left corner at
   // (px, py), turned clockwise by `quarters` quarter turns about its centre.
   int expected(int X, int Y, int px, int py, int quarters) const
   {
      const double ex = X + 0.5 - (px + TEST_W / 2.0);
      const double ey = Y + 0.5 - (py + TEST_H / 2.0);
      double sx = ex, sy = ey;   // undo the turn
      switch (quarters % 4) {
      case 1: sx = ey;  sy = -ex; break;
      case 2: sx = -ex; sy = -ey; break;
      case 3: sx = -ey; sy = ex;  break;
      }
      const int i = static_cast<int>(std::floor(sx + TEST_W / 2.0));
      const int j = static_cast<int>(std::floor(sy + TEST_H / 2.0));
      if (i < 0 || i >= TEST_W || j < 0 || j >= TEST_H)
         return background;
      const int c = getpixel(sprite, i, j);
      return c == MASK_COLOR_16 ? background : c;
   }

   // Number of pixels of the frame that differ from expected().
   int mismatches(BITMAP* frame, int px, int py, int quarters) const
   {
      int bad = 0;
      for (int Y = 0; Y < VIEW_H; ++Y)
         for (int X = 0; X < VIEW_W; ++X)
            if (getpixel(frame, X, Y) != expected(X, Y, px, py, quarters))
               ++bad;
      return bad;
   }

   int count(BITMAP* frame, int colour) const
   {
      int n = 0;
      for (int Y = 0; Y < VIEW_H; ++Y)
         for (int X = 0; X < VIEW_W; ++X)
            n += getpixel(frame, X, Y) == colour;
      return n;
   }

   BITMAP* buffer = nullptr;
   BITMAP* sprite = nullptr;
   int background = 0, body = 0, front = 0, roof = 0;
};

struct turn_case {
   double heading;
   int quarters;   // clockwise on the screen
};
void PrintTo(const turn_case& c, std::ostream* os) { *os << "heading " << c.heading; }


class FrameTurn : public Frame, public testing::WithParamInterface<turn_case> {};

TEST_P(FrameTurn, CarPlacedAndTurnedExactlyOnBackground)
{
   const turn_case c = GetParam();
   clear_to_color(buffer, makecol(1, 2, 3));   // stale content must go
   compose_frame(buffer, sprite, car_state{100.4, 199.6, c.heading});
   EXPECT_EQ(mismatches(buffer, 100, 200, c.quarters), 0);
   EXPECT_EQ(count(buffer, MASK_COLOR_16), 0);
   // Everything but the car's own pixels is the background.
   EXPECT_EQ(count(buffer, background), VIEW_W * VIEW_H - (TEST_W * TEST_H - 4 - 8));
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, FrameTurn,
                         testing::Values(turn_case{0.0, 0}, turn_case{90.0, 1},
                                         turn_case{180.0, 2}, turn_case{270.0, 3},
                                         turn_case{450.0, 1}, turn_case{-90.0, 3}));

TEST_F(Frame, FacingUpTheFrontIsOnTop)
{
   compose_frame(buffer, sprite, car_state{100.0, 200.0, 90.0});
   // Turned a quarter clockwise, the 10 x 20 car spans x 105..114, y 195..214.
   EXPECT_EQ(getpixel(buffer, 110, 195), front);
   EXPECT_EQ(getpixel(buffer, 110, 214), body);
}

TEST_F(Frame, CarAcrossTheCornerIsClipped)
{
   compose_frame(buffer, sprite, car_state{-7.0, 596.0, 90.0});
   EXPECT_EQ(mismatches(buffer, -7, 596, 1), 0);
   EXPECT_GT(count(buffer, body), 0);
}

TEST_F(Frame, FarCarIsLeftOut)
{
   for (car_state car : {car_state{1e6, 300.0, 90.0}, car_state{-1e9, -1e9, 45.0},
                         car_state{400.0, 40000.0, 1e7}, car_state{-40000.0, 300.0, 0.0}}) {
      compose_frame(buffer, sprite, car);
      EXPECT_EQ(count(buffer, background), VIEW_W * VIEW_H) << car.x << ", " << car.y;
   }
}

TEST_F(Frame, DrawFramePresentsTheWholeBuffer)
{
   BITMAP* fake_screen = create_bitmap(VIEW_W, VIEW_H);
   ASSERT_TRUE(fake_screen);
   screen = fake_screen;
   draw_frame(buffer, sprite, car_state{300.0, 300.0, 30.0});
   screen = nullptr;
   int differ = 0;
   for (int Y = 0; Y < VIEW_H; ++Y)
      for (int X = 0; X < VIEW_W; ++X)
         differ += getpixel(fake_screen, X, Y) != getpixel(buffer, X, Y);
   EXPECT_EQ(differ, 0);
   EXPECT_GT(count(fake_screen, body), 0);
   destroy_bitmap(fake_screen);
}

TEST_F(Frame, EscDownAtStartDrawsNothing)
{
   BITMAP* fake_screen = create_bitmap(VIEW_W, VIEW_H);
   ASSERT_TRUE(fake_screen);
   const int untouched = makecol(9, 9, 9);
   clear_to_color(fake_screen, untouched);
   screen = fake_screen;
   key[KEY_ESC] = 1;
   EXPECT_EQ(run_frames(buffer, sprite), 0u);
   key[KEY_ESC] = 0;
   screen = nullptr;
   EXPECT_EQ(count(fake_screen, untouched), VIEW_W * VIEW_H);
   destroy_bitmap(fake_screen);
}

// The library's low-level keyboard callback marks a release with bit 7.
constexpr int RELEASED = 0x80;

// Esc pressed and released before the loop first looks, as when the input
// thread handles both in one batch: key[] never shows it, the loop still
// ends before it draws.
TEST_F(Frame, EscTappedBeforeTheFirstLookDrawsNothing)
{
   BITMAP* fake_screen = create_bitmap(VIEW_W, VIEW_H);
   ASSERT_TRUE(fake_screen);
   const int untouched = makecol(9, 9, 9);
   clear_to_color(fake_screen, untouched);
   screen = fake_screen;
   watch_end_key();
   keyboard_lowlevel_callback(KEY_ESC);
   keyboard_lowlevel_callback(KEY_ESC | RELEASED);
   EXPECT_EQ(run_frames(buffer, sprite), 0u);
   keyboard_lowlevel_callback = nullptr;
   screen = nullptr;
   EXPECT_EQ(count(fake_screen, untouched), VIEW_W * VIEW_H);
   destroy_bitmap(fake_screen);
}

struct key_report_case {
   const char* name;
   std::vector<int> reports;   // the callback's scancodes, in order
   bool ends;
};
void PrintTo(const key_report_case& c, std::ostream* os) { *os << c.name; }

class EndKey : public testing::TestWithParam<key_report_case> {};

// What the input thread reports, and whether the loop's next look ends it:
// only an Esc press, which answers once.
TEST_P(EndKey, OnlyAnEscPressEndsAndAnswersOnce)
{
   const key_report_case& c = GetParam();
   watch_end_key();
   for (const int scancode : c.reports)
      keyboard_lowlevel_callback(scancode);
   EXPECT_EQ(end_key_pressed(), c.ends);
   EXPECT_FALSE(end_key_pressed()) << "a press taken is not seen again";
   keyboard_lowlevel_callback = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, EndKey,
    testing::Values(
        key_report_case{"Nothing", {}, false},
        key_report_case{"EscTap", {KEY_ESC, KEY_ESC | RELEASED}, true},
        key_report_case{"EscDown", {KEY_ESC}, true},
        key_report_case{"EscReleaseAlone", {KEY_ESC | RELEASED}, false},
        key_report_case{"TwoEscTaps", {KEY_ESC, KEY_ESC | RELEASED, KEY_ESC, KEY_ESC | RELEASED}, true},
        key_report_case{"EscAmongSteering", {KEY_LEFT, KEY_ESC, KEY_ESC | RELEASED, KEY_LEFT | RELEASED}, true},
        key_report_case{"OtherKeys", {KEY_LEFT, KEY_RIGHT, KEY_SPACE, KEY_ENTER, KEY_Q, KEY_F4,
                                      KEY_LEFT | RELEASED, KEY_RIGHT | RELEASED}, false},
        key_report_case{"CtrlAltEnd", {KEY_LCONTROL, KEY_ALT, KEY_END}, false}),
    [](const testing::TestParamInfo<key_report_case>& info) { return std::string(info.param.name); });

// The library's Ctrl+Alt+End, which sends the program SIGTERM (abort on
// Windows), is off once Esc is watched.
TEST(EndKeyOnly, ThreeFingerCombinationIsOff)
{
   three_finger_flag = TRUE;   // the library's default
   watch_end_key();
   EXPECT_EQ(three_finger_flag, FALSE);
   keyboard_lowlevel_callback = nullptr;
}

// A stop request made before the first frame (a close request here; a
// stop signal during the start is one too) ends the loop before it draws. It cannot be taken back: a child process.
TEST_F(Frame, StopRequestedAtStartDrawsNothing)
{
   BITMAP* fake_screen = create_bitmap(VIEW_W, VIEW_H);
   ASSERT_TRUE(fake_screen);
   const int untouched = makecol(9, 9, 9);
   clear_to_color(fake_screen, untouched);
   screen = fake_screen;
   EXPECT_EXIT(
       {
          request_close();
          const unsigned long frames = run_frames(buffer, sprite);
          std::fprintf(stderr, "%lu frames, %d pixels untouched\n", frames,
                       count(fake_screen, untouched));
          std::exit(0);   // exit, not _exit: a coverage build writes its counts
       },
       testing::ExitedWithCode(0), "^0 frames, " + std::to_string(VIEW_W * VIEW_H) + " pixels untouched");
   screen = nullptr;
   destroy_bitmap(fake_screen);
}

struct reach_case {
   int px;
   int py;
   bool touches;
};
void PrintTo(const reach_case& c, std::ostream* os) { *os << c.px << ", " << c.py; }


class SpriteReach : public testing::TestWithParam<reach_case> {};

// The 20 x 10 sprite reaches hypot(20, 10) / 2 = 11.18 from its centre.
TEST_P(SpriteReach, LeftOutOnlyBeyondItsHalfDiagonal)
{
   const reach_case c = GetParam();
   EXPECT_EQ(sprite_may_touch_view(car_pixel{c.px, c.py}, TEST_W, TEST_H), c.touches)
       << c.px << ", " << c.py;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpriteReach,
    testing::Values(reach_case{100, 200, true},
                    reach_case{-21, 300, true}, reach_case{-22, 300, false},
                    reach_case{801, 300, true}, reach_case{802, 300, false},
                    reach_case{400, -16, true}, reach_case{400, -17, false},
                    reach_case{400, 606, true}, reach_case{400, 607, false},
                    reach_case{-21, -16, true},
                    reach_case{INT_MAX, 300, false}, reach_case{INT_MIN, 300, false},
                    reach_case{400, INT_MAX, false}, reach_case{INT_MIN, INT_MIN, false}));

// The largest images the image check lets through, centred just inside their
// reach of each side and corner of the view, straight and turned: drawing
// stays defined (the sanitizer build also checks the library's inline 16.16
// sums) and puts nothing but background and car into the frame.
TEST_F(Frame, LargestImagesDrawSafelyAtTheirReach)
{
   constexpr int SIDE = static_cast<int>(MAX_IMAGE_SIDE);
   const int sizes[][2] = {{SIDE, SIDE}, {SIDE, 1}, {1, SIDE}};
   for (const auto& size : sizes) {
      BITMAP* big = create_bitmap(size[0], size[1]);
      ASSERT_TRUE(big);
      clear_to_color(big, body);
      const double reach = std::hypot(size[0], size[1]) / 2 - 1;
      for (double cx : {-reach, VIEW_W / 2.0, VIEW_W + reach})
         for (double cy : {-reach, VIEW_H / 2.0, VIEW_H + reach})
            for (double heading : {90.0, 135.0}) {
               const car_state car{std::floor(cx - size[0] / 2.0), std::floor(cy - size[1] / 2.0), heading};
               compose_frame(buffer, big, car);
               EXPECT_EQ(count(buffer, background) + count(buffer, body), VIEW_W * VIEW_H)
                   << size[0] << " x " << size[1] << " at " << car.x << ", " << car.y;
            }
      destroy_bitmap(big);
   }
}

// The committed car image: loads, has the expected size and mask surround,
// and its front (headlights, light colours) is at the left edge.
TEST_F(Frame, CarImageHasItsFrontOnTheLeft)
{
   BITMAP* car = load_bmp(CAR_IMAGE, nullptr);
   ASSERT_TRUE(car) << CAR_IMAGE;
   EXPECT_EQ(car->w, 64);
   EXPECT_EQ(car->h, 32);
   EXPECT_EQ(getpixel(car, 0, 0), MASK_COLOR_16);
   EXPECT_EQ(getpixel(car, car->w - 1, car->h - 1), MASK_COLOR_16);
   EXPECT_NE(getpixel(car, car->w / 2, car->h / 2), MASK_COLOR_16);
   auto light_pixels_in_column = [car](int x) {
      int n = 0;
      for (int y = 0; y < car->h; ++y) {
         const int c = getpixel(car, x, y);
         n += c != MASK_COLOR_16 && getr(c) > 200 && getg(c) > 200 && getb(c) > 150;
      }
      return n;
   };
   EXPECT_GT(light_pixels_in_column(2), 4);
   EXPECT_EQ(light_pixels_in_column(car->w - 3), 0);
   destroy_bitmap(car);
}

}  // namespace
