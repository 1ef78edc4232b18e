// The real program on a private X server, driven by real key events and
// judged from screen grabs: the view, the start, steering, Esc, and how it
// fails on a broken set-up. Speeds depend on the machine, so only directions
// and shapes are judged, never how fast the car goes.
#include "car_window.h"
#include "window_icon.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM_CLASS = "car";   // its windows' WM_CLASS and WM_NAME
constexpr const char* PROGRAM_NAME = "car";

TEST_F(CarWindow, ViewIsBackgroundWithOnlyTheCarOnIt)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   EXPECT_EQ(view.x, expected_view().x);
   EXPECT_EQ(view.y, expected_view().y);
   ASSERT_NO_FATAL_FAILURE(expect_only_the_car_until_wholly_in());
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
   ASSERT_NO_FATAL_FAILURE(start_driving_paced());
   wait_for_car_in_view();
   const travel before = measure_travel();
   // A steering key is held until the car has turned; any other key for as
   // far as a steering key would have turned it.
   const steering_seen s = steer(c.keys, c.sense != 0 ? GIVE_UP_PX : STRAIGHT_PX);
   ASSERT_FALSE(HasFailure());
   const double turned = s.heading.turned;   // while the keys were held
   // The heading followed on until the direction is measured again: the
   // travel's turn is judged against it, whole turns and all. The car turns
   // on until the program has seen the keys go up, which on a fast screen
   // (X.Org's at 16 bits: up to 2,400 px/s) of a busy machine can be half a
   // travel, which would then bend away from the front drawn at its end:
   // the travel is measured again until the drawn heading stays steady
   // across one.
   heading_track heading = s.heading;
   travel after;
   const long long deadline = now_ms() + wait_bound_ms;
   for (bool steady = false; !steady;) {
      const double turned_before = heading.turned;
      after = measure_travel(&heading);
      ASSERT_FALSE(HasFailure());
      steady = std::abs(heading.turned - turned_before) <= STRAIGHT_TOLERANCE;
      ASSERT_TRUE(steady || now_ms() < deadline)
          << "the car still turned " << heading.turned - turned_before << " degrees over a travel of "
          << TRAVEL_PX << " px " << wait_bound_ms / 1000 << " s after the keys went up";
   }
   const double travel_turned = turn_near(before.dx, before.dy, after.dx, after.dy, heading.turned);
   if (c.sense != 0) {
      EXPECT_GE(std::abs(turned), TURN_DEGREES) << "the car drove " << s.driven << " px with the key held";
      EXPECT_GT(turned * c.sense, 0.0) << "turned the wrong way, or not at all";
      EXPECT_GT(travel_turned * c.sense, STRAIGHT_TOLERANCE)
          << "travel turned " << travel_turned << ", the drawn heading " << heading.turned;
   } else {
      EXPECT_NEAR(turned, 0.0, STRAIGHT_TOLERANCE) << "over " << s.driven << " px";
      EXPECT_NEAR(travel_turned, 0.0, STRAIGHT_TOLERANCE);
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
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"}));
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

// The classes of the top-level windows the program made: what docks and
// taskbars match against the menu entry's StartupWMClass.
std::vector<std::string> top_level_classes(Display* dpy)
{
   std::vector<std::string> classes;
   Window root = 0, parent = 0;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
      return classes;
   for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (XGetClassHint(dpy, children[i], &hint)) {
         classes.push_back(std::string(hint.res_name) + "/" + hint.res_class);
         XFree(hint.res_name);
         XFree(hint.res_class);
      }
   }
   XFree(children);
   return classes;
}

TEST_F(CarWindow, WindowsAreOfTheClassCar)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   wait_for_car_in_view();
   const std::vector<std::string> classes = top_level_classes(dpy);
   ASSERT_FALSE(classes.empty()) << "no top-level window has a class";
   for (const std::string& c : classes)
      EXPECT_EQ(c, "car/car");
}

// The icon a desktop shows for the program's window, WM_HINTS' pixmap and
// mask, is the car (tools/make_sprite's drawing), not the library's logo.
TEST_F(CarWindow, WindowIconIsTheCar)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   wait_for_car_in_view();
   const std::vector<Window> windows = windows_named(dpy, PROGRAM_CLASS, PROGRAM_NAME);
   ASSERT_FALSE(windows.empty()) << "no window of the class " << PROGRAM_CLASS << " named " << PROGRAM_NAME;
   for (const Window w : windows) {
      argb_image icon;
      ASSERT_TRUE(wm_hints_icon(dpy, w, icon)) << "window " << w << " has no icon pixmap in its WM_HINTS";
      // The pixmap is of the screen's depth, which may keep fewer bits.
      EXPECT_EQ(not_the_car_icon(icon, colour_tolerance(dpy)), "");
   }
}

// _NET_WM_ICON's sizes, the ones docks and task switchers ask for, and the
// file each is compared with: the package's hicolor icon where the package
// has that size, else the icon tools/make_sprite draws at it.
struct net_icon_size {
   int size;
   bool in_package;
};
constexpr net_icon_size NET_WM_ICON_SIZES[] = {{16, false}, {32, false}, {48, true}};

// The icon that current docks and task switchers read first, _NET_WM_ICON,
// is the car at each size, pixel for pixel as in the icon files. It is set
// before the first frame, so it is there once the view shows.
TEST_F(CarWindow, NetWmIconIsTheCarAtEachSizeAsInTheIconFiles)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   const std::vector<Window> windows = windows_named(dpy, PROGRAM_CLASS, PROGRAM_NAME);
   ASSERT_FALSE(windows.empty()) << "no window of the class " << PROGRAM_CLASS << " named " << PROGRAM_NAME;
   const std::string drawn = logdir + "/drawn";
   ASSERT_EQ(mkdir(drawn.c_str(), 0755), 0);
   for (const Window w : windows) {
      const std::vector<argb_image> icons = net_wm_icons(dpy, w);
      ASSERT_EQ(icons.size(), std::size(NET_WM_ICON_SIZES)) << "window " << w << "'s _NET_WM_ICON";
      for (size_t i = 0; i < icons.size(); ++i) {
         const int n = NET_WM_ICON_SIZES[i].size;
         const std::string name = "car-" + std::to_string(n) + ".png";
         std::string path = std::string(ICON_DIR) + "/" + name;
         if (!NET_WM_ICON_SIZES[i].in_package) {
            path = drawn + "/" + name;
            const pid_t drawing =
                start_program({MAKE_SPRITE, "--icon", path, std::to_string(n)}, drawn, nullptr, drawn);
            int status = 0;
            ASSERT_TRUE(wait_for_exit(drawing, wait_bound_ms, status)) << "make_sprite still drawing";
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "make_sprite " << describe_status(status) << ": " << read_file(drawn + "/stderr");
         }
         argb_image file;
         std::string error;
         ASSERT_TRUE(read_icon_file(path, file, error)) << error;
         EXPECT_EQ(icon_difference(icons[i], file), "") << "the " << n << " px icon against " << path;
         EXPECT_EQ(not_the_car_icon(icons[i]), "") << "the " << n << " px icon";
      }
   }
}

// ---- broken set-ups ---------------------------------------------------------

enum class sprite_setup { good, missing, folder, not_bmp };
enum class display_setup { xvfb, unset, empty, no_server, silent, small_screen };

struct failure_case {
   const char* name;
   sprite_setup sprite;
   display_setup display;
   const char* cause;   // must appear in the message
   int no_sooner_ms = 0;   // the refusal comes no sooner than this after the start
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

constexpr int SMALL_SCREEN_W = 640;
constexpr int SMALL_SCREEN_H = 480;
constexpr int FIRST_FREE_DISPLAY = 3700;   // far above the numbers Xvfb picks
// The program's own bound on a start, and its line when the bound runs out.
constexpr int START_BOUND_MS = 10000;
constexpr const char* NEVER_ANSWERED =
    "car: cannot start the Allegro library: the X display did not answer within 10 s\n";

// Displays that cannot be used: none at a number, or one that never answers.
class BrokenDisplay : public CarWindow {
protected:
   void TearDown() override
   {
      if (silent_fd >= 0) {
         close(silent_fd);
         unlink(silent_socket.c_str());
      }
      if (!silent_lock.empty())
         unlink(silent_lock.c_str());
      CarWindow::TearDown();
   }

   // A display no server listens on; with `listening`, a socket of our own
   // there accepts connections and never answers.
   std::string free_display(bool listening)
   {
      for (int n = FIRST_FREE_DISPLAY;; ++n) {
         const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
         const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
         struct stat st;
         if (stat(socket.c_str(), &st) == 0)
            continue;
         // Claimed like a server claims it, so no Xvfb takes it meanwhile.
         const int lock_fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         if (lock_fd < 0)
            continue;
         close(lock_fd);
         silent_lock = lock;
         if (listening) {
            silent_fd = socket_listening_at(socket);
            if (silent_fd < 0) {
               ADD_FAILURE() << "cannot listen at " << socket;
               return "";
            }
            silent_socket = socket;
         }
         return ":" + std::to_string(n);
      }
   }

   // The program is waiting for the silent display once it has connected
   // to our socket.
   void wait_for_connection()
   {
      pollfd connecting{silent_fd, POLLIN, 0};
      const long long deadline = now_ms() + wait_bound_ms;
      while (poll(&connecting, 1, POLL_MS) == 0) {
         const std::string over = wait_over(deadline, "no connection to the display");
         if (!over.empty())
            FAIL() << "awaiting the program's connection to the display: " << over;
      }
   }

   static int socket_listening_at(const std::string& path)
   {
      mkdir("/tmp/.X11-unix", 01777);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(fd, 1) != 0) {
         if (fd >= 0)
            close(fd);
         return -1;
      }
      return fd;
   }

   int silent_fd = -1;
   std::string silent_socket, silent_lock;
};

class Failure : public BrokenDisplay, public testing::WithParamInterface<failure_case> {};

TEST_P(Failure, EndsWithStatusOneAndOneMessageNamingTheCause)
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
   case display_setup::empty:
      break;
   case display_setup::no_server:
   case display_setup::silent:
      display = free_display(c.display == display_setup::silent);
      ASSERT_FALSE(display.empty());
      break;
   case display_setup::small_screen: {
      std::string error;
      ASSERT_TRUE(start_xvfb(server, SMALL_SCREEN_W, SMALL_SCREEN_H, DEEP_SCREEN, error)) << error;
      display = display_name(server);
      break;
   }
   }
   const long long started = now_ms();
   ASSERT_NO_FATAL_FAILURE(start_car(c.display == display_setup::unset ? nullptr : display.c_str()));
   // The wait's bound leaves room for the program's own 10 s bound on a
   // display that never answers.
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(c.cause));
   EXPECT_GE(now_ms() - started, c.no_sooner_ms) << "refused sooner than its bound";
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
        failure_case{"DisplayEmpty", sprite_setup::good, display_setup::empty,
                     "DISPLAY is not set"},
        failure_case{"NoServerAtDisplay", sprite_setup::good, display_setup::no_server,
                     "is the X display named in DISPLAY running?"},
        failure_case{"DisplayNeverAnswers", sprite_setup::good, display_setup::silent, NEVER_ANSWERED,
                     START_BOUND_MS},
        failure_case{"ScreenSmallerThanView", sprite_setup::good, display_setup::small_screen,
                     "car: cannot set the 800x600 16-bit graphics mode: "
                     "the screen is 640x480, smaller than the 800x600 view"}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// A stop signal while the library waits for a display that never answers
// ends the program by that signal at once, not when the start's bound runs
// out and not with a start failure.
TEST_F(BrokenDisplay, StopSignalWhileTheDisplayNeverAnswersEndsByIt)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   const std::string display = free_display(true);
   ASSERT_FALSE(display.empty());
   ASSERT_NO_FATAL_FAILURE(start_car(display.c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_connection());
   kill(program, SIGTERM);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running";
   program = -1;
   ASSERT_TRUE(WIFSIGNALED(status)) << "exited " << WEXITSTATUS(status) << ": "
                                    << read_file(logdir + "/stderr");
   EXPECT_EQ(WTERMSIG(status), SIGTERM);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
}

// As under nohup: a SIGHUP ignored from the start stays ignored while the
// start waits for that display, and the start ends by its bound.
TEST_F(BrokenDisplay, StopSignalIgnoredFromTheStartStaysIgnoredWhileTheDisplayNeverAnswers)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   const std::string display = free_display(true);
   ASSERT_FALSE(display.empty());
   ASSERT_NO_FATAL_FAILURE(start_car(display.c_str(), {"nohup"}));
   ASSERT_NO_FATAL_FAILURE(wait_for_connection());
   kill(program, SIGHUP);
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(NEVER_ANSWERED));
}

// Set-ups the program may either refuse cleanly or run in (in wrong colours,
// or with a garbled car): never a crash or a hang.
class Tolerated : public CarWindow {
protected:
   // Esc, pressed once the program has a window on the screen, ends it if
   // it runs; if it has refused, it has ended by itself.
   void expect_refused_or_run()
   {
      int status = 0;
      bool ended = false;
      const long long deadline = now_ms() + wait_bound_ms;
      while (!(ended = wait_for_exit(program, 0, status)) && !window_shown()) {
         ASSERT_LT(now_ms(), deadline) << "neither a window nor an end";
         sleep_ms(POLL_MS);
      }
      if (ended)
         program = -1;
      else
         ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      const std::string message = read_file(logdir + "/stderr");
      if (WEXITSTATUS(status) == 0)
         return;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
   }

   // Whether a top-level window is mapped: the program's (the test's server
   // has no other client that maps one), made after its keyboard.
   bool window_shown()
   {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
         return false;
      bool shown = false;
      for (unsigned i = 0; i < count && !shown; ++i) {
         XWindowAttributes a;
         shown = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable;
      }
      if (children)
         XFree(children);
      return shown;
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
