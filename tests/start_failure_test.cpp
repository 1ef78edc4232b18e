// Why the program could not start, as the start-up steps are told it: the
// library's own reason when it gives one, the texts naming the view, a
// screen whose size is unknown, and a failure once the library is up that
// gives no reason. The library is up with no display.
#include "start_failure.h"

#include "failure_reason.h"
#include "screen_size.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class StartFailure : public testing::Test {
protected:
   static void SetUpTestSuite()
   {
      ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
   }

   void TearDown() override { allegro_error[0] = '\0'; }
};

// The library's text comes first; without it, the fallback the step gives.
TEST_F(StartFailure, LibraryReasonIsTheLibrarysOwnTextElseTheFallback)
{
   allegro_error[0] = '\0';
   EXPECT_STREQ(library_failure_reason("the fallback"), "the fallback");
   std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", "the library's own reason");
   EXPECT_STREQ(library_failure_reason("the fallback"), "the library's own reason");
}

// A library call that fails with no text of its own and no thread refused
// (install_timer when its lock cannot be made): the line says so.
TEST_F(StartFailure, LibraryFailureWithNoReasonOfItsOwnSaysSo)
{
#ifdef _WIN32
   GTEST_SKIP() << "on Windows the line is also shown in a message box, which waits for the user";
#endif
   allegro_error[0] = '\0';
   EXPECT_EXIT(
       {
          const int status = shut_down_and_report("cannot install the timer", library_failure_reason());
          std::exit(status);   // exit, not _exit: a coverage build writes its counts
       },
       testing::ExitedWithCode(START_FAILED), "^car: cannot install the timer: no reason given\n$");
}

TEST_F(StartFailure, FrameBufferStepNamesTheViewsSize)
{
   EXPECT_STREQ(buffer_failure_what(), "cannot create the 800x600 frame buffer");
}

// With no display the library cannot tell the screen's size: the mode is
// then tried as on any screen, and its own failure tells why.
TEST_F(StartFailure, ScreenOfUnknownSizeIsNotRefusedAsSmall)
{
   int w = 0, h = 0;
   ASSERT_NE(get_desktop_resolution(&w, &h), 0) << "this platform knows the screen's size";
   EXPECT_EQ(screen_size_failure_reason(), nullptr);
}

// A failure once the library is up that gives no reason shuts the library
// down and says so, in the one line. Shutting down cannot be undone: a
// child process.
TEST_F(StartFailure, FailureWithNoReasonAfterStartSaysSo)
{
#ifdef _WIN32
   GTEST_SKIP() << "on Windows the line is also shown in a message box, which waits for the user";
#endif
   EXPECT_EXIT(
       {
          const int status = shut_down_and_report("cannot install the timer", nullptr);
          std::exit(status);   // exit, not _exit: a coverage build writes its counts
       },
       testing::ExitedWithCode(START_FAILED), "^car: cannot install the timer: no reason given\n$");
}

}  // namespace
