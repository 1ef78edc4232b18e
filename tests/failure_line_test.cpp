// The one line a failed start prints. The watchdog and the lost-display
// handler write() it from a signal handler, so it must always end in a
// newline inside its buffer and never come out empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "failure_line.h"

namespace {

TEST(FailureLine, MessageNamesWhatAndWhyOrSaysNoReasonWasGiven)
{
   struct message_case {
      const char* reason;
      const char* line;
   };
   const message_case cases[] = {
       {"out of memory", "car: cannot create the buffer: out of memory\n"},
       {"", "car: cannot create the buffer: no reason given\n"},
       {nullptr, "car: cannot create the buffer: no reason given\n"},
   };
   for (const message_case& c : cases) {
      char out[128];
      const int n = format_failure_line(out, sizeof out, "cannot create the buffer", c.reason);
      EXPECT_EQ(std::string(out, n), c.line);
      EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(n));
   }
}

// A reason too long for the buffer is cut so that the length given is what
// the buffer holds, ending in its terminator; nothing is written past it.
TEST(FailureLine, MessageTooLongIsCutToTheBuffer)
{
   constexpr std::size_t SIZE = 16;
   char out[SIZE + 4];
   std::memset(out, '#', sizeof out);
   const int n = format_failure_line(out, SIZE, "cannot start", "a reason far longer than the line");
   EXPECT_EQ(n, static_cast<int>(SIZE) - 1);
   EXPECT_EQ(std::string(out, n), "car: cannot sta");
   EXPECT_EQ(out[SIZE - 1], '\0');
   EXPECT_EQ(std::string(out + SIZE, 4), "####");
}

}  // namespace
