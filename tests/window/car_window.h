// The test fixture for running the real program on a private X server:
// starting it with a test car, following the car in screen grabs, and
// ending it with Esc. Every test's server and program end with the test.
#ifndef TESTS_CAR_WINDOW_H
#define TESTS_CAR_WINDOW_H

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "car.h"
#include "seen_car.h"
#include "x_session.h"

#include <X11/keysym.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

constexpr int SCREEN_W = 1024;     // the view is centred on a larger screen
constexpr int SCREEN_H = 768;
constexpr int DEEP_SCREEN = 24;    // slows the present step: slower car, easier to follow
constexpr int VIEW_W = 800;
constexpr int VIEW_H = 600;

constexpr int START_TIMEOUT_MS = 10000;
constexpr int EXIT_TIMEOUT_MS = 5000;
constexpr int KEY_HOLD_MS = 200;       // shortest hold the program is sure to see
constexpr int MAX_HOLD_MS = 1500;
constexpr double TRAVEL_PX = 24.0;     // distance over which a direction is measured
constexpr double TURN_DEGREES = 40.0;  // how far a steering test aims to turn
constexpr double PER_FRAME_DEGREES = 0.1;
constexpr double PER_FRAME_PX = 0.1;
constexpr double STRAIGHT_TOLERANCE = 6.0;   // degrees: pixel rounding over TRAVEL_PX
constexpr double FRONT_TOLERANCE = 12.0;

// Signed angle from (ax, ay) to (bx, by) in degrees; positive is clockwise
// on the screen, where y grows downward.
inline double turn_between(double ax, double ay, double bx, double by)
{
   return std::atan2(ax * by - ay * bx, ax * bx + ay * by) * 180.0 / PI;
}

struct travel {
   double dx = 0, dy = 0;    // unit direction of travel
   double px_per_s = 0;
   seen_car last;
};

class CarWindow : public testing::Test {
protected:
   void SetUp() override
   {
      workdir = make_temp_dir();
      logdir = make_temp_dir();
      ASSERT_FALSE(workdir.empty() || logdir.empty());
      ASSERT_EQ(mkdir((workdir + "/m").c_str(), 0755), 0);
   }

   void TearDown() override
   {
      kill_program(program);
      if (dpy)
         XCloseDisplay(dpy);
      stop_xvfb(server);
      remove_tree(workdir);
      remove_tree(logdir);
   }

   std::string sprite_path() const { return workdir + "/m/autko.bmp"; }

   void start_server(int depth)
   {
      std::string error;
      ASSERT_TRUE(start_xvfb(server, SCREEN_W, SCREEN_H, depth, error)) << error;
      dpy = open_display(server, START_TIMEOUT_MS);
      ASSERT_TRUE(dpy);
   }

   // Starts the program, after `runner` (a command that runs it) if given.
   void start_car(const char* display, std::vector<std::string> runner = {})
   {
      runner.push_back(binary);
      program = start_program(runner, workdir, display, logdir);
      ASSERT_GT(program, 0);
   }

   // Waits for the program's 800 x 600 view on the server's screen.
   void wait_for_view(int timeout_ms = START_TIMEOUT_MS)
   {
      const long long deadline = now_ms() + timeout_ms;
      rgb_image screen;
      while (now_ms() < deadline) {
         ASSERT_TRUE(grab(dpy, 0, 0, SCREEN_W, SCREEN_H, screen));
         view = find_view(screen);
         if (view.w == VIEW_W && view.h == VIEW_H)
            return;
         sleep_ms(20);
      }
      FAIL() << "no 800 x 600 view appeared; view seen " << view.w << " x " << view.h;
   }

   // Server, test car and program, then waits for the 800 x 600 view.
   void start_driving(int depth = DEEP_SCREEN, const std::vector<std::string>& runner = {},
                      int timeout_ms = START_TIMEOUT_MS)
   {
      ASSERT_TRUE(write_test_car(sprite_path()));
      ASSERT_NO_FATAL_FAILURE(start_server(depth));
      ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), runner));
      ASSERT_NO_FATAL_FAILURE(wait_for_view(timeout_ms));
   }

   seen_car look()
   {
      rgb_image image;
      EXPECT_TRUE(grab(dpy, view.x, view.y, view.w, view.h, image));
      return find_car(image);
   }

   // Waits until the car is wholly in view and clear of the bottom edge.
   seen_car wait_for_car_in_view()
   {
      const long long deadline = now_ms() + START_TIMEOUT_MS;
      seen_car car;
      while (now_ms() < deadline) {
         car = look();
         if (car.pixels == TEST_CAR_W * TEST_CAR_H && car.max_y < VIEW_H - TEST_CAR_W)
            return car;
      }
      ADD_FAILURE() << "the car never came wholly into view";
      return car;
   }

   // Follows the car until it has moved TRAVEL_PX and gives the direction.
   travel measure_travel()
   {
      travel t;
      const seen_car first = look();
      const long long start = now_ms();
      const long long deadline = start + START_TIMEOUT_MS;
      while (now_ms() < deadline) {
         const seen_car now = look();
         const double dx = now.x - first.x, dy = now.y - first.y;
         const double d = std::hypot(dx, dy);
         if (now.pixels > 0 && first.pixels > 0 && d >= TRAVEL_PX) {
            t.dx = dx / d;
            t.dy = dy / d;
            t.px_per_s = d * 1000.0 / std::max(1LL, now_ms() - start);
            t.last = now;
            return t;
         }
      }
      ADD_FAILURE() << "the car did not move " << TRAVEL_PX << " px";
      return t;
   }

   // How long to hold a steering key to turn about TURN_DEGREES at the
   // frame rate the car's pace shows.
   int hold_for_turn(const travel& t) const
   {
      const double frames_per_s = t.px_per_s / PER_FRAME_PX;
      const double ms = TURN_DEGREES / PER_FRAME_DEGREES / frames_per_s * 1000.0;
      return static_cast<int>(std::min<double>(MAX_HOLD_MS, std::max<double>(key_hold_ms, ms)));
   }

   // The drawn front, from the car's centre to its marker, against travel.
   static double front_against_travel(const travel& t)
   {
      return turn_between(t.dx, t.dy, t.last.fx - t.last.x, t.last.fy - t.last.y);
   }

   // Waits for the program to end and expects a refused start: status 1,
   // one "car:" line on the standard error stream naming the cause, nothing
   // on the standard output. The line goes to `line` when given.
   void expect_start_refused(const std::string& cause, int timeout_ms = EXIT_TIMEOUT_MS,
                             std::string* line = nullptr)
   {
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, timeout_ms, status)) << "still running";
      program = -1;
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      const std::string message = read_file(logdir + "/stderr");
      EXPECT_EQ(WEXITSTATUS(status), 1) << message;
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
      EXPECT_EQ(message.rfind("car: ", 0), 0u) << message;
      EXPECT_NE(message.find(cause), std::string::npos) << message;
      EXPECT_EQ(read_file(logdir + "/stdout"), "");
      if (line)
         *line = message;
   }

   // Expects the program to have ended as it was asked to: status 0 and
   // nothing on the standard error stream.
   void expect_clean_end(int status)
   {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(read_file(logdir + "/stderr"), "");
   }

   // Holds Esc until the program ends or the deadline passes.
   bool press_esc_until_exit(int& status, int timeout_ms = EXIT_TIMEOUT_MS)
   {
      const long long deadline = now_ms() + timeout_ms;
      while (now_ms() < deadline) {
         hold_keys(dpy, {XK_Escape}, key_hold_ms);
         if (wait_for_exit(program, 100, status)) {
            program = -1;
            return true;
         }
      }
      return false;
   }

   std::string binary = CAR_BINARY;   // the program under test
   std::string workdir, logdir;
   xvfb_server server;
   Display* dpy = nullptr;
   pid_t program = -1;
   view_rect view;
   int key_hold_ms = KEY_HOLD_MS;   // shorter holds may be missed (longer under Wine)
};

#endif
