// The real program on a private X server, driven by real key events and
// judged from screen grabs: the view, the start, steering, Esc, and how it
// fails on a broken set-up. Speeds depend on the machine, so only directions
// and shapes are judged, never how fast the car goes.
#include "car_window.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

TEST_F(CarWindow, ViewIsBackgroundWithOnlyTheCarOnIt)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   EXPECT_EQ(view.x, (SCREEN_W - VIEW_W) / 2);
   EXPECT_EQ(view.y, (SCREEN_H - VIEW_H) / 2);
   // Over a run of frames, as the car comes in: nothing but the car differs
   // from the background, the car stays one compact shape, and the mask
   // colour never reaches the screen.
   for (int i = 0; i < 20; ++i) {
      rgb_image screen;
      ASSERT_TRUE(grab(dpy, 0, 0, SCREEN_W, SCREEN_H, screen));
      const seen_car whole = find_car(screen);
      EXPECT_EQ(whole.magenta_pixels, 0);
      const seen_car car = look();
      EXPECT_EQ(car.other_pixels, 0);
      EXPECT_LE(car.pixels, TEST_CAR_W * TEST_CAR_H);
      if (car.pixels > 0) {
         EXPECT_LE(car.max_x - car.min_x + 1, TEST_CAR_H);   // upright: 20 wide
         EXPECT_LE(car.max_y - car.min_y + 1, TEST_CAR_W);   // and 40 tall
      }
      sleep_ms(30);
   }
}

TEST_F(CarWindow, StartsAtTheBottomMiddleDrivingUpFrontFirst)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   const seen_car first = wait_for_car_in_view();
   // The image's top-left corner starts at (400, 600) and it turns about its
   // centre, so the car's pixels centre half the image's width to the right
   // (less half a pixel: pixel x covers x .. x + 1).
   const double centre_x = VIEW_W / 2 + (TEST_CAR_W + 2 * TEST_MARGIN) / 2.0 - 0.5;
   EXPECT_NEAR(first.x, centre_x, 1.0);
   const travel t = measure_travel();
   EXPECT_NEAR(turn_between(0, -1, t.dx, t.dy), 0.0, STRAIGHT_TOLERANCE);
   EXPECT_NEAR(t.last.x, centre_x, 1.0);
   EXPECT_LT(t.last.fy, t.last.y - TEST_CAR_W / 3.0) << "the front should lead, on top";
}

struct steer_case {
   const char* name;
   std::vector<KeySym> keys;
   int sense;   // +1 clockwise, -1 anticlockwise, 0 straight on
};

void PrintTo(const steer_case& c, std::ostream* os) { *os << c.name; }

class Steering : public CarWindow, public testing::WithParamInterface<steer_case> {};

TEST_P(Steering, TurnsOnlyWithLeftOrRightAndTheFrontFollows)
{
   const steer_case c = GetParam();
   ASSERT_NO_FATAL_FAILURE(start_driving());
   wait_for_car_in_view();
   const travel before = measure_travel();
   hold_keys(dpy, c.keys, hold_for_turn(before));
   const travel after = measure_travel();

   const double turned = turn_between(before.dx, before.dy, after.dx, after.dy);
   if (c.sense > 0) {
      EXPECT_GT(turned, 10.0);
      EXPECT_LT(turned, 170.0);
   } else if (c.sense < 0) {
      EXPECT_LT(turned, -10.0);
      EXPECT_GT(turned, -170.0);
   } else {
      EXPECT_NEAR(turned, 0.0, STRAIGHT_TOLERANCE);
   }
   EXPECT_NEAR(front_against_travel(after), 0.0, FRONT_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Steering,
    testing::Values(steer_case{"Right", {XK_Right}, +1}, steer_case{"Left", {XK_Left}, -1},
                    steer_case{"Both", {XK_Left, XK_Right}, 0},
                    steer_case{"Up", {XK_Up}, 0}, steer_case{"Down", {XK_Down}, 0},
                    steer_case{"Others", {XK_space, XK_Return, XK_a, XK_Control_L}, 0}),
    [](const testing::TestParamInfo<steer_case>& info) { return std::string(info.param.name); });

TEST_F(CarWindow, EscEndsWithStatusZeroLeavingNoFile)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   wait_for_car_in_view();
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), 0);
   EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"}));
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
}

// ---- broken set-ups ---------------------------------------------------------

enum class sprite_setup { good, missing, folder, not_bmp };
enum class display_setup { xvfb, unset, no_server };

struct failure_case {
   const char* name;
   sprite_setup sprite;
   display_setup display;
   const char* cause;   // must appear in the message
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class Failure : public CarWindow, public testing::WithParamInterface<failure_case> {};

// A display number that no server listens on.
std::string silent_display()
{
   for (int n = 3700;; ++n) {
      struct stat st;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0)
         return ":" + std::to_string(n);
   }
}

TEST_P(Failure, EndsNonZeroWithOneMessageNamingTheCause)
{
   const failure_case c = GetParam();
   switch (c.sprite) {
   case sprite_setup::good:
      ASSERT_TRUE(write_test_car(sprite_path()));
      break;
   case sprite_setup::missing:
      break;
   case sprite_setup::folder:
      ASSERT_EQ(mkdir(sprite_path().c_str(), 0755), 0);
      break;
   case sprite_setup::not_bmp: {
      FILE* f = fopen(sprite_path().c_str(), "w");
      ASSERT_TRUE(f);
      fputs("plain text, not an image\n", f);
      fclose(f);
      break;
   }
   }
   std::string display;
   switch (c.display) {
   case display_setup::xvfb:
      ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
      display = display_name(server);
      break;
   case display_setup::unset:
      break;
   case display_setup::no_server:
      display = silent_display();
      break;
   }
   ASSERT_NO_FATAL_FAILURE(start_car(c.display == display_setup::unset ? nullptr : display.c_str()));
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, EXIT_TIMEOUT_MS, status)) << "still running";
   program = -1;
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_NE(WEXITSTATUS(status), 0);

   const std::string message = read_file(logdir + "/stderr");
   EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
   EXPECT_EQ(message.rfind("car: ", 0), 0u) << message;
   EXPECT_NE(message.find(c.cause), std::string::npos) << message;
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Setups, Failure,
    testing::Values(
        failure_case{"SpriteMissing", sprite_setup::missing, display_setup::xvfb,
                     "m/autko.bmp (read relative to the working directory): No such file"},
        failure_case{"SpriteIsAFolder", sprite_setup::folder, display_setup::xvfb,
                     "m/autko.bmp (read relative to the working directory): it is a folder"},
        failure_case{"SpriteNotABmp", sprite_setup::not_bmp, display_setup::xvfb,
                     "m/autko.bmp (read relative to the working directory): not a BMP"},
        failure_case{"DisplayUnset", sprite_setup::good, display_setup::unset,
                     "DISPLAY is not set"},
        failure_case{"DisplayNotAnswering", sprite_setup::good, display_setup::no_server,
                     "is the X display named in DISPLAY running?"}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Set-ups the program may either refuse cleanly or run in (in wrong colours,
// or with a garbled car): never a crash or a hang.
class Tolerated : public CarWindow {
protected:
   void expect_refused_or_run()
   {
      int status = 0;
      // Give it time to start, then either it has ended or Esc must end it.
      if (wait_for_exit(program, 2000, status)) {
         program = -1;
         ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
         EXPECT_EQ(WEXITSTATUS(status), 1);
         const std::string message = read_file(logdir + "/stderr");
         EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
         return;
      }
      ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
   }
};

TEST_F(Tolerated, EightBitScreen)
{
   constexpr int PALETTE_SCREEN = 8;   // 256 colours from a colour map
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(PALETTE_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   expect_refused_or_run();
}

}  // namespace
