// The Windows program under Wine, on a private Xvfb, judged from screen
// grabs like the Linux program: the view and the car at the start, steering,
// Esc, the window's close request, and how it refuses a broken or hostile car
// image (one line on the standard error stream and the same text in a
// message box, which is read and closed).
// Under Wine the pace of the car is printed as a frame rate, not judged.
#include "wine_car_window.h"

#include "bmp_files.h"
#include "window_icon.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int SHALLOW_SCREEN = 16;
// Wine names the program's X window by its title and its class by the exe.
constexpr const char* WINE_PROGRAM_CLASS = "car.exe";
constexpr const char* WINE_PROGRAM_NAME = "car";

class WineStart : public WineCarWindow, public testing::WithParamInterface<int> {};

TEST_P(WineStart, ViewAtTheCornerCarDrivesUpFromTheBottomMiddle)
{
   const int depth = GetParam();
   ASSERT_NO_FATAL_FAILURE(start_driving_wine(depth));
   EXPECT_EQ(view.x, 0);
   EXPECT_EQ(view.y, 0);

   const seen_car first = wait_for_car_in_view();
   EXPECT_EQ(first.other_pixels, 0);
   EXPECT_EQ(first.magenta_pixels, 0);
   const double centre_x = VIEW_W / 2 + (TEST_CAR_W + 2 * TEST_MARGIN) / 2.0 - 0.5;
   EXPECT_NEAR(first.x, centre_x, 1.0);
   const travel t = measure_travel();
   EXPECT_NEAR(turn_between(0, -1, t.dx, t.dy), 0.0, STRAIGHT_TOLERANCE);
   EXPECT_LT(t.last.fy, t.last.y - TEST_CAR_W / 3.0) << "the front should lead, on top";
   // One step of MOVE_STEP pixels a frame: the pace is the frame rate.
   std::cout << "frames per second under Wine, " << depth << "-bit X screen: "
             << static_cast<long>(t.px_per_s / MOVE_STEP) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Depths, WineStart, testing::Values(SHALLOW_SCREEN, DEEP_SCREEN),
                         [](const testing::TestParamInfo<int>& info) {
                            return std::to_string(info.param) + "bit";
                         });

struct wine_steer_case {
   const char* name;
   KeySym key;
   int sense;   // +1 clockwise, -1 anticlockwise
};

void PrintTo(const wine_steer_case& c, std::ostream* os) { *os << c.name; }

class WineSteering : public WineCarWindow, public testing::WithParamInterface<wine_steer_case> {};

TEST_P(WineSteering, TurnsTheWayOfTheKeyFrontFirst)
{
   const wine_steer_case c = GetParam();
   ASSERT_NO_FATAL_FAILURE(start_driving_wine(DEEP_SCREEN));
   wait_for_car_in_view();
   const travel before = measure_travel();
   // The key is held until the car has turned, however slowly Wine runs it.
   const steering_seen s = steer({c.key}, GIVE_UP_PX);
   ASSERT_FALSE(HasFailure());
   const double turned = s.heading.turned;   // while the key was held
   // The travel's turn judged against the drawn heading, followed grab by
   // grab on until the direction is measured again (car_window.h).
   heading_track heading = s.heading;
   const travel after = measure_travel(&heading);
   EXPECT_GE(std::abs(turned), TURN_DEGREES) << "the car drove " << s.driven << " px with the key held";
   EXPECT_GT(turned * c.sense, 0.0) << "turned the wrong way, or not at all";
   const double travel_turned = turn_near(before.dx, before.dy, after.dx, after.dy, heading.turned);
   EXPECT_GT(travel_turned * c.sense, STRAIGHT_TOLERANCE)
       << "travel turned " << travel_turned << ", the drawn heading " << heading.turned;
   EXPECT_NEAR(front_against_travel(after), 0.0, FRONT_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WineSteering,
    testing::Values(wine_steer_case{"Right", XK_Right, +1}, wine_steer_case{"Left", XK_Left, -1}),
    [](const testing::TestParamInfo<wine_steer_case>& info) { return std::string(info.param.name); });

TEST_F(WineCarWindow, EscEndsWithStatusZeroLeavingNoFile)
{
   ASSERT_NO_FATAL_FAILURE(start_driving_wine(DEEP_SCREEN));
   wait_for_car_in_view();
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"}));
}

TEST_F(WineCarWindow, CloseRequestEndsWithStatusZero)
{
   ASSERT_NO_FATAL_FAILURE(start_driving_wine(DEEP_SCREEN));
   wait_for_car_in_view();
   std::string ignored;
   ASSERT_TRUE(run_tool("close", ignored)) << "no program window found";
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after the close request";
   program = -1;
   expect_clean_end(status);
}

// The icon a desktop shows for the program's window: Wine gives the window's
// X window the icon of the library's window class, loaded from the exe's
// resource allegro_icon, as _NET_WM_ICON's images and WM_HINTS' pixmap.
// Each is the car, not Windows' generic program icon.
TEST_F(WineCarWindow, WindowCarriesTheCarIcon)
{
   ASSERT_NO_FATAL_FAILURE(start_driving_wine(DEEP_SCREEN));
   wait_for_car_in_view();
   const std::vector<Window> windows = windows_named(dpy, WINE_PROGRAM_CLASS, WINE_PROGRAM_NAME);
   ASSERT_EQ(windows.size(), 1u) << "X windows of the class " << WINE_PROGRAM_CLASS << " named " << WINE_PROGRAM_NAME;
   const std::vector<argb_image> icons = net_wm_icons(dpy, windows[0]);
   EXPECT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON";
   for (const argb_image& icon : icons)
      EXPECT_EQ(not_the_car_icon(icon), "");
   argb_image hinted;
   ASSERT_TRUE(wm_hints_icon(dpy, windows[0], hinted)) << "the window has no icon pixmap in its WM_HINTS";
   EXPECT_EQ(not_the_car_icon(hinted), "");
}

// ---- a car image that cannot be read -----------------------------------------

enum class wine_sprite { missing, folder, not_bmp, empty, hostile };

struct wine_failure_case {
   const char* name;
   wine_sprite sprite;
   const char* cause;       // must appear in the message
   hostile_bmp bmp = {};    // for wine_sprite::hostile
};

void PrintTo(const wine_failure_case& c, std::ostream* os) { *os << c.name; }

class WineFailure : public WineCarWindow, public testing::WithParamInterface<wine_failure_case> {};

TEST_P(WineFailure, EndsWithStatusOneAfterTheMessageBoxShowsTheLine)
{
   const wine_failure_case c = GetParam();
   switch (c.sprite) {
   case wine_sprite::missing:
      break;
   case wine_sprite::folder:
      ASSERT_EQ(mkdir(sprite_path().c_str(), 0755), 0);
      break;
   case wine_sprite::not_bmp:
      ASSERT_TRUE(write_bytes(sprite_path(), "plain text, not an image\n"));
      break;
   case wine_sprite::empty:
      ASSERT_TRUE(write_bytes(sprite_path(), ""));
      break;
   case wine_sprite::hostile:
      ASSERT_TRUE(write_bytes(sprite_path(), make_hostile_bmp(c.bmp)));
      break;
   }
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), IN_BOOTED_WINE));

   // The program writes its line, then waits in its message box until OK
   // is pressed: the line must be out while the box waits. The tool starts
   // once the program is up: two Wine programs starting together in a fresh
   // prefix could stall each other.
   const long long deadline = now_ms() + wait_bound_ms;
   while (read_file(logdir + "/stderr").find('\n') == std::string::npos) {
      const std::string over = wait_over(deadline, "no line on the standard error stream");
      if (!over.empty())
         FAIL() << "awaiting a line on the standard error stream while the box waits: " << over;
      sleep_ms(POLL_MS);
   }
   std::string box;
   ASSERT_TRUE(run_tool("box", box)) << "no message box appeared";
   // One line, ended the Windows way.
   std::string line;
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(c.cause, &line));
   // The box says the same, less the program's name (the box's title).
   EXPECT_EQ("car: " + box + "\r\n", line);
}

// The set-ups that apply on Windows, then every hostile file: those the
// library's own reader would trust into a crash, a hang or a huge
// allocation (FIFOs and device links are POSIX's).
std::vector<wine_failure_case> wine_failure_cases()
{
   std::vector<wine_failure_case> cases = {
       {"Missing", wine_sprite::missing,
        "m/autko.bmp (read relative to the working directory): No such file"},
       {"Folder", wine_sprite::folder,
        "m/autko.bmp (read relative to the working directory): it is a folder"},
       {"NotABmp", wine_sprite::not_bmp,
        "m/autko.bmp (read relative to the working directory): not a BMP"},
       {"Empty", wine_sprite::empty, "the file is empty"},
   };
   for (const hostile_file& f : HOSTILE_FILES)
      cases.push_back({f.name, wine_sprite::hostile, f.reason, f.kind});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, WineFailure, testing::ValuesIn(wine_failure_cases()),
    [](const testing::TestParamInfo<wine_failure_case>& info) { return std::string(info.param.name); });

}  // namespace
