// The test fixture for running the real program on a private X server:
// starting it with a test car, following and steering the car in screen
// grabs, and ending it with Esc. Every wait ends on what the screen or the
// program shows, so a slow machine only makes a test slower. Every test's
// server and program end with the test.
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
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

constexpr int SCREEN_W = 1024;     // the view is centred on a larger screen
constexpr int SCREEN_H = 768;
constexpr int DEEP_SCREEN = 24;    // slows the present step: slower car, easier to follow
constexpr int VIEW_W = 800;
constexpr int VIEW_H = 600;

// The mode the library's full-screen driver takes on an X.Org screen
// without an 800 x 600 mode: the next larger one.
constexpr int NEXT_MODE_W = 1024;
constexpr int NEXT_MODE_H = 768;

// Where the library puts its view on the test screen. Xvfb has one video
// mode, the screen's, so the view is centred in a window of the screen's
// size; Xwayland's video-mode extension offers the view's own size as a
// mode, which the library takes, so there the view is at the top left.
// X.Org's server switches to 800 x 600 (the view at the top left) or, on a
// screen without it, to 1024 x 768 with the view centred in it.
inline view_rect expected_view()
{
   if (under_xorg() && xorg_screen_asked() == xorg_screen::without_800x600)
      return {(NEXT_MODE_W - VIEW_W) / 2, (NEXT_MODE_H - VIEW_H) / 2, VIEW_W, VIEW_H};
   if (under_xwayland() || under_xorg())
      return {0, 0, VIEW_W, VIEW_H};
   return {(SCREEN_W - VIEW_W) / 2, (SCREEN_H - VIEW_H) / 2, VIEW_W, VIEW_H};
}

// Every wait watches the screen or the program and ends on what it sees;
// this bound is only reached by a broken program, however busy the machine.
constexpr int WAIT_BOUND_MS = 60000;
constexpr int POLL_MS = 10;
constexpr int KEY_HOLD_MS = 200;       // shortest hold the program is sure to see

// The program may be another build's, run through a command (CAR_RUNNER:
// qemu-user for a cross-built one, tests/CMakeLists.txt), whose frames take
// tens of times longer: every bound grows by CAR_SLOWDOWN, and keys are held
// longer, as under Wine (a tap shorter than a frame is missed more often).
#ifndef CAR_RUNNER
#define CAR_RUNNER ""
#endif
#ifndef CAR_SLOWDOWN
#define CAR_SLOWDOWN 1
#endif
constexpr int SLOWDOWN = CAR_SLOWDOWN;
constexpr int EMULATED_KEY_HOLD_MS = 300;

// CAR_RUNNER's words: the command and its arguments, split at spaces.
inline std::vector<std::string> tested_runner()
{
   std::vector<std::string> words;
   std::istringstream in(CAR_RUNNER);
   for (std::string word; in >> word;)
      words.push_back(word);
   return words;
}
constexpr double TRAVEL_PX = 24.0;     // distance over which a direction is measured
constexpr double TURN_DEGREES = 40.0;  // how far a steering test turns the car
// A steering key turns the car by this much for each pixel it drives: both
// steps are per frame, so this holds at any frame rate.
constexpr double DEGREES_PER_PX = TURN_STEP / MOVE_STEP;
// Driven with a key held, a steering car has turned TURN_DEGREES long before
// this; a car that does not steer is given up on here.
constexpr double GIVE_UP_PX = 3.0 * TURN_DEGREES / DEGREES_PER_PX;
// Driven with a key held, over which a steering car would turn TURN_DEGREES.
constexpr double STRAIGHT_PX = TURN_DEGREES / DEGREES_PER_PX;
constexpr double STRAIGHT_TOLERANCE = 6.0;   // degrees: pixel rounding over TRAVEL_PX
constexpr double FRONT_TOLERANCE = 12.0;

// The car is drawn whole, clear of the view's edges, so its centre and its
// front marker's centre give where it is and which way it points.
inline bool wholly_seen(const seen_car& car)
{
   return car.pixels >= TEST_CAR_W * TEST_CAR_H / 2 && car.front_pixels > 0 && car.min_x > 0 &&
          car.min_y > 0 && car.max_x < VIEW_W - 1 && car.max_y < VIEW_H - 1;
}

// How a wait status reads in a failure message.
inline std::string describe_status(int status)
{
   if (WIFEXITED(status))
      return "exited with status " + std::to_string(WEXITSTATUS(status));
   if (WIFSIGNALED(status))
      return "ended by signal " + std::to_string(WTERMSIG(status));
   return "wait status " + std::to_string(status);
}

struct travel {
   double dx = 0, dy = 0;    // unit direction of travel
   double px_per_s = 0;      // printed only: it depends on the machine
   seen_car last;
};

// What the grabs showed while steering keys were held.
struct steering_seen {
   heading_track heading;   // the drawn heading, followed from when the keys went down
   double driven = 0;       // px from where the car was when the keys went down
   int presses = 0;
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
      ASSERT_TRUE(start_x_session(server, SCREEN_W, SCREEN_H, depth, error)) << error;
      dpy = open_display(server, wait_bound_ms);
      ASSERT_TRUE(dpy);
   }

   // Starts the program, after `runner` (a command that runs it) if given.
   void start_car(const char* display, std::vector<std::string> runner = {})
   {
      started_display = display ? display : "";
      started_with = runner;
      const std::vector<std::string> tested = tested_runner();
      runner.insert(runner.end(), tested.begin(), tested.end());
      runner.push_back(binary);
      program = start_program(runner, workdir, display, logdir);
      ASSERT_GT(program, 0);
   }

   // A start that failed before the program printed or showed anything, as
   // a runner may end one on a loaded machine (Wine), when retries are on.
   bool silent_failed_start(int status)
   {
      return retry_silent_start && !view_seen && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) &&
             read_file(logdir + "/stdout").empty() && read_file(logdir + "/stderr").empty();
   }

   // Empty while the program runs; else how it ended and what it printed on
   // its standard error stream. Reaps it once it has ended.
   std::string program_gone()
   {
      if (program <= 0)
         return "the program is not running (" + ended_as + ")";
      int status = 0;
      if (!wait_for_exit(program, 0, status))
         return "";
      program = -1;
      if (silent_failed_start(status)) {
         // Reported, and made once more: a program that fails again is
         // judged as it ends.
         std::fprintf(stderr, "the start %s before the program printed or showed anything; "
                              "starting it once more\n", describe_status(status).c_str());
         retry_silent_start = false;
         start_car(started_display.empty() ? nullptr : started_display.c_str(), started_with);
         if (program > 0)
            return "";
      }
      ended_as = "it " + describe_status(status) + "; its standard error stream: \"" +
                 read_file(logdir + "/stderr") + "\"";
      return "the program ended: " + ended_as;
   }

   // Waits for the program's 800 x 600 view on the server's screen, of
   // whatever size.
   void wait_for_view(int timeout_ms = 0)
   {
      const long long deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : wait_bound_ms);
      const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
      const int screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
      rgb_image screen;
      for (;;) {
         ASSERT_TRUE(grab(dpy, 0, 0, screen_w, screen_h, screen));
         view = find_view(screen);
         if (view.w == VIEW_W && view.h == VIEW_H) {
            view_seen = true;
            return;
         }
         const std::string gone = program_gone();
         if (!gone.empty())
            FAIL() << "awaiting the 800 x 600 view: " << gone;
         if (now_ms() >= deadline)
            FAIL() << "no 800 x 600 view appeared; last seen a view of " << view.w << " x "
                   << view.h;
         sleep_ms(POLL_MS);
      }
   }

   // Server, test car and program, then waits for the 800 x 600 view.
   // The car drives MOVE_STEP a frame, and a screen may be drawn some 24,000
   // frames a second (X.Org's at 16 bits): 2,400 px/s, across the view's
   // height before a key held key_hold_ms is let go. So the tests that
   // steer pace the frames, with the fault injector's sleep in the blit
   // that presents each one: at most 50 px/s however fast the machine, and
   // a test's phases, some 100 px, take a fifth of the car's way up the
   // view. A build without the injector (testing an emulated program, whose
   // frames are tens of times slower) leaves them unpaced.
   static constexpr int FRAME_PACE_US = 2000;

   // start_driving, the program's frames paced where the injector is built.
   void start_driving_paced()
   {
#ifdef FAULT_INJECT
      const std::string paced_marker = logdir + "/paced";
      ASSERT_NO_FATAL_FAILURE(start_driving(
          DEEP_SCREEN, {"env", std::string("LD_PRELOAD=") + FAULT_INJECT,
                        "CAR_FAULT_FRAME_SLEEP_US=" + std::to_string(FRAME_PACE_US),
                        "CAR_FAULT_FRAME_MARKER=" + paced_marker}));
      // The view is on the screen once a frame has been presented, and the
      // marker is made before the first one is.
      struct stat made;
      ASSERT_EQ(stat(paced_marker.c_str(), &made), 0) << "the frames are not paced";
#else
      ASSERT_NO_FATAL_FAILURE(start_driving());
#endif
   }

   void start_driving(int depth = DEEP_SCREEN, const std::vector<std::string>& runner = {},
                      int timeout_ms = 0)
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

   static std::string where(const seen_car& car)
   {
      std::ostringstream s;
      s << car.pixels << " car pixels centred at (" << car.x << ", " << car.y << "), rows "
        << car.min_y << " to " << car.max_y;
      return s.str();
   }

   // Empty while the wait may go on; else why it must stop.
   std::string wait_over(long long deadline, const std::string& last_seen)
   {
      const std::string gone = program_gone();
      if (!gone.empty())
         return gone;
      if (now_ms() >= deadline)
         return "not seen within " + std::to_string(wait_bound_ms / 1000) + " s; last seen " + last_seen;
      return "";
   }

   // Waits until the car is wholly in view and clear of the bottom edge.
   seen_car wait_for_car_in_view()
   {
      const long long deadline = now_ms() + wait_bound_ms;
      for (;;) {
         const seen_car car = look();
         if (car.pixels == TEST_CAR_W * TEST_CAR_H && car.max_y < VIEW_H - TEST_CAR_W)
            return car;
         const std::string over = wait_over(deadline, where(car));
         if (!over.empty()) {
            ADD_FAILURE() << "the car never came wholly into view: " << over;
            return car;
         }
      }
   }

   // Follows the car until it has moved TRAVEL_PX and gives the direction;
   // its drawn heading too, grab by grab, when given a track.
   travel measure_travel(heading_track* heading = nullptr)
   {
      travel t;
      const seen_car first = look();
      const long long start = now_ms();
      const long long deadline = start + wait_bound_ms;
      for (;;) {
         const seen_car now = look();
         if (heading && wholly_seen(now))
            follow_heading(*heading, now);
         const double dx = now.x - first.x, dy = now.y - first.y;
         const double d = std::hypot(dx, dy);
         if (now.pixels > 0 && first.pixels > 0 && d >= TRAVEL_PX) {
            t.dx = dx / d;
            t.dy = dy / d;
            t.px_per_s = d * 1000.0 / std::max(1LL, now_ms() - start);
            t.last = now;
            return t;
         }
         std::ostringstream seen;
         seen << "a move of " << d << " px from " << where(first) << " to " << where(now);
         const std::string over = wait_over(deadline, seen.str());
         if (!over.empty()) {
            ADD_FAILURE() << "the car did not move " << TRAVEL_PX << " px: " << over;
            return t;
         }
      }
   }

   // Holds the keys, pressing them again every key_hold_ms, until the grabs
   // show the drawn heading turned by TURN_DEGREES either way or the car
   // driven `drive_px` from where it was when they first went down. A turn
   // lets them go on the grab that shows it, so the car stops turning soon
   // after; a drive holds them to the end of the piece, which the program
   // is sure to see. The heading is followed grab by grab, so a turn that
   // goes on past half a circle on a busy machine keeps its sense.
   steering_seen steer(const std::vector<KeySym>& keys, double drive_px)
   {
      steering_seen s;
      const long long deadline = now_ms() + wait_bound_ms;
      seen_car first = look();
      while (!wholly_seen(first)) {
         const std::string over = wait_over(deadline, where(first));
         if (!over.empty()) {
            ADD_FAILURE() << "the car was not wholly in view to steer: " << over;
            return s;
         }
         first = look();
      }
      follow_heading(s.heading, first);
      const auto turned_enough = [&] { return std::abs(s.heading.turned) >= TURN_DEGREES; };
      for (;;) {
         press_keys(dpy, keys, true);
         ++s.presses;
         const long long piece_end = now_ms() + key_hold_ms;
         seen_car car = first;
         do {
            car = look();
            if (!wholly_seen(car))
               continue;
            follow_heading(s.heading, car);
            s.driven = std::hypot(car.x - first.x, car.y - first.y);
         } while (!turned_enough() && now_ms() < piece_end);
         press_keys(dpy, keys, false);
         if (turned_enough() || s.driven >= drive_px)
            return s;
         std::ostringstream seen;
         seen << "a turn of " << s.heading.turned << " degrees over " << s.driven << " px, "
              << where(car);
         const std::string over = wait_over(deadline, seen.str());
         if (!over.empty()) {
            ADD_FAILURE() << "steering for a turn of " << TURN_DEGREES << " degrees or "
                          << drive_px << " px driven: " << over;
            return s;
         }
      }
   }

   // The drawn front, from the car's centre to its marker, against travel.
   static double front_against_travel(const travel& t)
   {
      return turn_between(t.dx, t.dy, t.last.fx - t.last.x, t.last.fy - t.last.y);
   }

   // Waits for the program to end and expects a refused start: status 1,
   // one "car:" line on the standard error stream naming the cause, nothing
   // on the standard output. The line goes to `line` when given.
   void expect_start_refused(const std::string& cause, std::string* line = nullptr)
   {
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status))
          << "still running; its standard error stream: " << read_file(logdir + "/stderr");
      program = -1;
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                     << "; its standard error stream: \"" << read_file(logdir + "/stderr")
                                     << "\"";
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
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                     << "; its standard error stream: \"" << read_file(logdir + "/stderr")
                                     << "\"";
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(read_file(logdir + "/stderr"), "");
   }

   // Empty while the car keeps within the upright car's bounds: its pixels,
   // 20 wide and 40 tall; else how it breaks them.
   static std::string upright_fault(const seen_car& car)
   {
      if (car.pixels == 0)
         return "";
      const int w = car.max_x - car.min_x + 1, h = car.max_y - car.min_y + 1;
      if (car.pixels <= TEST_CAR_W * TEST_CAR_H && w <= TEST_CAR_H && h <= TEST_CAR_W)
         return "";
      return std::to_string(w) + " x " + std::to_string(h) + ", " + where(car);
   }

   // The next car seen elsewhere than `car`: the program has drawn on.
   seen_car look_elsewhere(const seen_car& car, long long deadline)
   {
      for (;;) {
         const seen_car now = look();
         if (now.pixels == 0 || now.x != car.x || now.y != car.y)
            return now;
         const std::string over = wait_over(deadline, where(now));
         if (!over.empty()) {
            ADD_FAILURE() << "the car stayed at one place: " << over;
            return now;
         }
      }
   }

   // Over the frames from the start until the car is wholly in, and at
   // least min_grabs of them: nothing but the car differs from the
   // background, the car stays one compact shape, and the mask colour never
   // reaches the screen.
   void expect_only_the_car_until_wholly_in(int min_grabs = 20)
   {
      const long long deadline = now_ms() + wait_bound_ms;
      bool whole_seen = false;
      for (int grabs = 0; grabs < min_grabs || !whole_seen; ++grabs) {
         rgb_image screen;
         ASSERT_TRUE(grab(dpy, 0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)),
                          screen));
         const seen_car whole = find_car(screen);
         EXPECT_EQ(whole.magenta_pixels, 0);
         const seen_car car = look();
         EXPECT_EQ(car.other_pixels, 0);
         // A grab can fall between two parts of a frame the X server is
         // given (without shared memory Xlib sends an image 256 KiB at a
         // time; with it the library may convert the next frame while the
         // server reads) and show rows of two frames: a car one row too
         // tall, at its last place and its next, also in grabs that agree
         // while the program stalls. A fault of the drawing is in every
         // frame: it counts once seen again at CONFIRMING_PLACES places the
         // car has moved on to, where such a grab would have to come again.
         if (const std::string fault = upright_fault(car); !fault.empty()) {
            constexpr int CONFIRMING_PLACES = 2;
            seen_car at = car;
            std::string again = fault;
            for (int place = 0; place < CONFIRMING_PLACES && !again.empty(); ++place) {
               at = look_elsewhere(at, deadline);
               again = upright_fault(at);
            }
            EXPECT_EQ(again, "") << "and before, " << fault;
         }
         whole_seen = whole_seen || car.pixels == TEST_CAR_W * TEST_CAR_H;
         const std::string over = wait_over(deadline, where(car));
         if (!whole_seen && !over.empty())
            FAIL() << "awaiting the whole car: " << over;
      }
   }

   // Sees the test car whole and nothing else on the view, ends the program
   // with Esc and expects a clean end.
   void expect_whole_car_until_esc()
   {
      const seen_car car = wait_for_car_in_view();
      EXPECT_EQ(car.pixels, TEST_CAR_W * TEST_CAR_H);
      EXPECT_EQ(car.other_pixels, 0);
      int status = 0;
      ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
      ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   }

   // Presses Esc once, for esc_hold_ms, and waits until the program ends or
   // the deadline passes. Never pressed again: a press the program misses
   // fails the test.
   bool press_esc_until_exit(int& status, int timeout_ms = 0)
   {
      press_keys(dpy, {XK_Escape}, true);
      if (esc_hold_ms > 0)
         sleep_ms(esc_hold_ms);
      press_keys(dpy, {XK_Escape}, false);
      if (!wait_for_exit(program, timeout_ms > 0 ? timeout_ms : wait_bound_ms, status))
         return false;
      program = -1;
      return true;
   }

   // Waits until no 800 x 600 view is on the screen: the program that has
   // ended has gone from it, so the next one's view is not taken for it.
   void wait_for_view_gone()
   {
      const long long deadline = now_ms() + wait_bound_ms;
      const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
      const int screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
      for (rgb_image screen;; sleep_ms(POLL_MS)) {
         ASSERT_TRUE(grab(dpy, 0, 0, screen_w, screen_h, screen));
         if (find_view(screen).w == 0)
            break;
         ASSERT_LT(now_ms(), deadline) << "the view stayed after the program ended";
      }
      view_seen = false;
   }

   std::string binary = CAR_BINARY;   // the program under test
   std::string workdir, logdir;
   xvfb_server server;
   Display* dpy = nullptr;
   pid_t program = -1;
   view_rect view;
   // Shorter holds may be missed (longer under Wine or an emulator).
   int key_hold_ms = SLOWDOWN > 1 ? EMULATED_KEY_HOLD_MS : KEY_HOLD_MS;
   // The tests' Esc: released at once, so that the library's input thread
   // handles the press and its release together, which the program must
   // not miss (set longer under Wine).
   int esc_hold_ms = 0;
   int wait_bound_ms = WAIT_BOUND_MS * SLOWDOWN;
   std::string ended_as;            // how the program ended, once it has
   // Set where the runner itself may end a start before the program runs:
   // such a start is made once more (see silent_failed_start).
   bool retry_silent_start = false;
   bool view_seen = false;
   std::string started_display;     // how the program was last started
   std::vector<std::string> started_with;
};

#endif
