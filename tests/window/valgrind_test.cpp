// The real program under valgrind's memcheck for a short drive ended by Esc:
// no invalid read or write, no use of uninitialised memory, and nothing
// definitely lost. Once with the library's shared-memory image, and where
// the fault injector is built, once without it (a remote display, or no
// segment left), where every put sends the screen's bytes to the X server.
#include "car_window.h"

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

constexpr int VALGRIND_ERROR_EXIT = 99;
constexpr int VALGRIND_TIMEOUT_MS = 120000;   // memcheck runs the program ~50 times slower
constexpr int STEER_MS = 500;
constexpr int VALGRIND_CALLERS = 40;
constexpr int FAST_SCREEN = 16;   // no colour conversion: more frames in the time
// The gap in set_gfx_mode, between its driver's start and its first clear of
// the screen, widened so that the library's input thread redraws the window
// there at each run, not only on a busy machine.
constexpr const char* MODE_GAP_SLEEP = "CAR_FAULT_MODE_GAP_SLEEP_MS=300";

struct memcheck_case {
   const char* name;
   std::vector<std::string> before;   // a command and settings that valgrind runs under
};

void PrintTo(const memcheck_case& c, std::ostream* os) { *os << c.name; }

class CarWindowMemcheck : public CarWindow, public testing::WithParamInterface<memcheck_case> {};

TEST_P(CarWindowMemcheck, ShortDriveUnderMemcheckIsClean)
{
   const std::string log = logdir + "/valgrind.log";
   std::vector<std::string> memcheck = GetParam().before;
   const std::vector<std::string> valgrind = {
       "valgrind", "--tool=memcheck", "--leak-check=full", "--errors-for-leak-kinds=definite",
       "--error-exitcode=" + std::to_string(VALGRIND_ERROR_EXIT),
       "--suppressions=" + std::string(VALGRIND_SUPPRESSIONS),
       // Whole stacks for the suppressions to match: Debian 13's C library
       // adds three calls under writev, past the default 12.
       "--num-callers=" + std::to_string(VALGRIND_CALLERS),
       // Without fair scheduling the library's input thread, which sees the
       // keys, barely runs next to the busy frame loop.
       "--fair-sched=yes", "--log-file=" + log};
   memcheck.insert(memcheck.end(), valgrind.begin(), valgrind.end());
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

const memcheck_case CASES[] = {
    {"SharedMemoryImage", {}},
#ifdef FAULT_INJECT
    {"OrdinaryImage", {"env", std::string("LD_PRELOAD=") + FAULT_INJECT, "CAR_FAULT_NO_SHM=1", MODE_GAP_SLEEP}},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Images, CarWindowMemcheck, testing::ValuesIn(CASES),
    [](const testing::TestParamInfo<memcheck_case>& info) { return std::string(info.param.name); });

}  // namespace
