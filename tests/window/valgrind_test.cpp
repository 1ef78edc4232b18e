// The real program under valgrind's memcheck for a short drive ended by Esc:
// no invalid read or write, no use of uninitialised memory, and nothing
// definitely lost.
#include "car_window.h"

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

constexpr int VALGRIND_ERROR_EXIT = 99;
constexpr int VALGRIND_TIMEOUT_MS = 120000;   // memcheck runs the program ~50 times slower
constexpr int STEER_MS = 500;
constexpr int FAST_SCREEN = 16;   // no colour conversion: more frames in the time

TEST_F(CarWindow, ShortDriveUnderMemcheckIsClean)
{
   const std::string log = logdir + "/valgrind.log";
   const std::vector<std::string> memcheck = {
       "valgrind", "--tool=memcheck", "--leak-check=full", "--errors-for-leak-kinds=definite",
       "--error-exitcode=" + std::to_string(VALGRIND_ERROR_EXIT),
       "--suppressions=" + std::string(VALGRIND_SUPPRESSIONS),
       // Without fair scheduling the library's input thread, which sees the
       // keys, barely runs next to the busy frame loop.
       "--fair-sched=yes", "--log-file=" + log};
   ASSERT_NO_FATAL_FAILURE(start_driving(FAST_SCREEN, memcheck, VALGRIND_TIMEOUT_MS));

   hold_keys(dpy, {XK_Right}, STEER_MS);
   hold_keys(dpy, {XK_Left, XK_Right}, STEER_MS);
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status, VALGRIND_TIMEOUT_MS)) << read_file(log);
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(log);
   const std::string report = read_file(log);
   EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

}  // namespace
