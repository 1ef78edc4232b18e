// Stop requests from outside the keyboard: whether one was made and the
// signal the program then ends by. A close request never hides a signal,
// whichever came first, so a parent still learns that the program was
// interrupted. A request cannot be taken back: each case runs in a child
// process.
#include "stop_request.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct request_case {
   const char* name;
   std::vector<int> causes;   // in the order they come
   std::string result;        // what the program then knows
};

void PrintTo(const request_case& c, std::ostream* os) { *os << c.name; }

class StopRequest : public testing::TestWithParam<request_case> {};

TEST_P(StopRequest, EndsByTheSignalAndACloseNeverHidesOne)
{
   const request_case& c = GetParam();
   EXPECT_EXIT(
       {
          for (int cause : c.causes)
             request_stop(cause);
          std::fprintf(stderr, "requested %d, signal %d\n", stop_requested(), stop_signal());
          std::exit(0);   // exit, not _exit: a coverage build writes its counts
       },
       testing::ExitedWithCode(0), c.result);
}

const request_case REQUESTS[] = {
    {"None", {}, "requested 0, signal 0"},
    {"Close", {STOP_BY_CLOSE}, "requested 1, signal 0"},
    {"Signal", {SIGTERM}, "requested 1, signal " + std::to_string(SIGTERM)},
    {"SignalThenClose", {SIGTERM, STOP_BY_CLOSE}, "requested 1, signal " + std::to_string(SIGTERM)},
    {"CloseThenSignal", {STOP_BY_CLOSE, SIGINT}, "requested 1, signal " + std::to_string(SIGINT)},
    {"CloseTwice", {STOP_BY_CLOSE, STOP_BY_CLOSE}, "requested 1, signal 0"},
};

INSTANTIATE_TEST_SUITE_P(Orders, StopRequest, testing::ValuesIn(REQUESTS),
                         [](const testing::TestParamInfo<request_case>& info) {
                            return std::string(info.param.name);
                         });

}  // namespace
