// The real program on set-ups that are unusual but real: a 15-bit screen,
// screens too narrow or too short for the view and ones just large enough,
// and a system that will not give it the threads the library starts.
#include "car_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int DEPTH_555 = 15;

// A 5-5-5 screen shows the same colours the grab reads off a 5-6-5 one: the
// dark red view, and only the test car's own colours on it.
TEST_F(CarWindow, FifteenBitScreenShowsTheViewInItsColours)
{
   ASSERT_NO_FATAL_FAILURE(start_driving(DEPTH_555));
   const seen_car car = wait_for_car_in_view();
   EXPECT_EQ(car.pixels, TEST_CAR_W * TEST_CAR_H);
   EXPECT_EQ(car.other_pixels, 0);
   EXPECT_GT(car.front_pixels, 0);
}

struct screen_case {
   const char* name;
   int w;
   int h;
   const char* cause;
   int depth = DEEP_SCREEN;
};

void PrintTo(const screen_case& c, std::ostream* os)
{
   *os << c.name;
}

class SmallScreen : public CarWindow, public testing::WithParamInterface<screen_case> {};

// Either side short of the view is refused, naming both sizes: the mode
// would be taken and the view cropped, the car starting out of sight.
TEST_P(SmallScreen, IsRefusedNamingBothSizes)
{
   const screen_case c = GetParam();
   ASSERT_TRUE(write_test_car(sprite_path()));
   std::string error;
   ASSERT_TRUE(start_xvfb(server, c.w, c.h, c.depth, error)) << error;
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(c.cause));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallScreen,
    testing::Values(screen_case{"WideButShort", 1024, 500,
                                "car: cannot set the 800x600 16-bit graphics mode: the screen is "
                                "1024x500, smaller than the 800x600 view\n"},
                    screen_case{"TallButNarrow", 700, 768,
                                "car: cannot set the 800x600 16-bit graphics mode: the screen is "
                                "700x768, smaller than the 800x600 view\n"},
                    // The mode it would take is 15-bit, and the line says so.
                    screen_case{"FifteenBit", 640, 480,
                                "car: cannot set the 800x600 15-bit graphics mode: the screen is "
                                "640x480, smaller than the 800x600 view\n",
                                DEPTH_555}),
    [](const testing::TestParamInfo<screen_case>& info) { return std::string(info.param.name); });

class LargeEnoughScreen : public CarWindow, public testing::WithParamInterface<screen_case> {};

// A screen exactly as wide or as tall as the view (a 1024 x 600 netbook)
// holds it whole: the program starts, and the car drives in the view.
TEST_P(LargeEnoughScreen, ShowsTheViewAndTheCar)
{
   const screen_case c = GetParam();
   ASSERT_TRUE(write_test_car(sprite_path()));
   std::string error;
   ASSERT_TRUE(start_xvfb(server, c.w, c.h, c.depth, error)) << error;
   dpy = open_display(server, wait_bound_ms);
   ASSERT_TRUE(dpy);
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   ASSERT_NO_FATAL_FAILURE(expect_whole_car_until_esc());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeEnoughScreen,
    testing::Values(screen_case{"ExactlyTheView", 800, 600, ""},
                    screen_case{"ExactlyAsTall", 1024, 600, ""}),
    [](const testing::TestParamInfo<screen_case>& info) { return std::string(info.param.name); });

struct thread_case {
   const char* name;
   int processes;   // the limit, this process included
   const char* cause;
};

void PrintTo(const thread_case& c, std::ostream* os)
{
   *os << c.name;
}

class ThreadLimit : public CarWindow, public testing::WithParamInterface<thread_case> {};

// A user of the program's own, that no other process runs as, so nothing
// else counts against its limit: none in use on a system, and one for each
// test process and row, so runs at the same time keep apart.
constexpr unsigned long long UNUSED_UIDS = 3000000000ull;

std::string own_user(int processes)
{
   return std::to_string(UNUSED_UIDS + static_cast<unsigned long long>(getpid()) * 2 + processes);
}

// The library gives no reason when it cannot start its input thread (in
// allegro_init) or its timer thread (install_timer). A process limit stops
// either: with room for one process none starts, with room for two only
// the first. A limit on processes binds only a user without the privilege
// to pass it, so the program runs as a user of its own.
TEST_P(ThreadLimit, IsReportedAsTheSystemRefusingAThread)
{
   const thread_case c = GetParam();
   if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to run the program as a user without the privilege to pass the limit";
   ASSERT_TRUE(write_test_car(sprite_path()));
   // The other user runs a copy of the program, reads the car and works in
   // the folder: the build folder may be closed to it.
   ASSERT_EQ(chmod(workdir.c_str(), 0755), 0);
   binary = workdir + "/car";
   std::filesystem::copy_file(CAR_BINARY, binary);
   ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
   ASSERT_EQ(chmod((workdir + "/m").c_str(), 0755), 0);
   ASSERT_EQ(chmod(sprite_path().c_str(), 0644), 0);
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   const std::string id = own_user(c.processes);
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(),
                                     {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      "prlimit", "--nproc=" + std::to_string(c.processes), "--"}));
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(c.cause));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ThreadLimit,
    testing::Values(thread_case{"NoThreadAtAll", 1,
                                "car: cannot start the Allegro library: the system would not start "
                                "another thread (Resource temporarily unavailable: a limit on "
                                "processes or on memory is reached)\n"},
                    thread_case{"NoTimerThread", 2,
                                "car: cannot install the timer: the system would not start another "
                                "thread (Resource temporarily unavailable: a limit on processes or "
                                "on memory is reached)\n"}),
    [](const testing::TestParamInfo<thread_case>& info) { return std::string(info.param.name); });

}  // namespace
