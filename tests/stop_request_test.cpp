// Stop requests from outside the keyboard: the app's close request and the
// platform's record of a stop signal, whether one was made, and how the
// program then ends. A close request never hides a signal, whichever came
// first, so a parent still learns that the program was interrupted. A
// request cannot be taken back: each case runs in a child process.
#include "stop_request.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"

namespace {

constexpr int CLOSE = 0;   // the close button, among the signals

struct request_case {
   const char* name;
   std::vector<int> causes;   // in the order they come: CLOSE or a signal
   bool requested;            // what the loop then sees
   int ended_by;              // the signal the program ends by, or 0: exit 0
};

void PrintTo(const request_case& c, std::ostream* os) { *os << c.name; }

class StopRequest : public testing::TestWithParam<request_case> {};

// Each signal is sent and taken as the program takes it: held back from the
// first step, let in once the library would be up.
void make_requests(const std::vector<int>& causes)
{
   hold_stop_signals();
   take_over_signals();
   for (int cause : causes) {
      if (cause == CLOSE)
         request_close();
      else
         raise(cause);
   }
   std::fprintf(stderr, "requested %d\n", stop_requested());
}

TEST_P(StopRequest, EndsByTheSignalAndACloseNeverHidesOne)
{
   const request_case& c = GetParam();
   const std::string seen = "requested " + std::to_string(c.requested);
   // Only the first signal is made: a second one ends the program at once.
   const auto run = [&] {
      make_requests(c.causes);
      end_by_stop_signal();
      std::exit(0);   // exit, not _exit: a coverage build writes its counts
   };
#ifndef _WIN32
   if (c.ended_by != 0) {
      EXPECT_EXIT(run(), testing::KilledBySignal(c.ended_by), seen);
      return;
   }
#endif
   EXPECT_EXIT(run(), testing::ExitedWithCode(0), seen);
}

// Stop signals are the POSIX platform's (on Windows the library's own
// handling is all there is).
const request_case REQUESTS[] = {
    {"None", {}, false, 0},
    {"Close", {CLOSE}, true, 0},
#ifndef _WIN32
    {"Signal", {SIGTERM}, true, SIGTERM},
    {"SignalThenClose", {SIGTERM, CLOSE}, true, SIGTERM},
    {"CloseThenSignal", {CLOSE, SIGINT}, true, SIGINT},
#endif
    {"CloseTwice", {CLOSE, CLOSE}, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Orders, StopRequest, testing::ValuesIn(REQUESTS),
                         [](const testing::TestParamInfo<request_case>& info) {
                            return std::string(info.param.name);
                         });

}  // namespace
