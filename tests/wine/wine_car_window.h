// The window-test fixture for the Windows program run under Wine: the same
// private Xvfb, test car, screen grabs and keys as for the Linux program,
// with car.exe started through wine in the Wine prefix that
// windows/wine-checks.sh made (WINEPREFIX, inherited). That prefix has a
// Wine virtual desktop of the screen's size, in which the library gets its
// full-screen mode, so the view is at the screen's top-left corner.
// Every test starts and ends with no Wine process left in the prefix.
#ifndef TESTS_WINE_CAR_WINDOW_H
#define TESTS_WINE_CAR_WINDOW_H

#include "car_window.h"

#include <cstdlib>
#include <string>
#include <vector>

constexpr int WINE_KEY_HOLD_MS = 300;          // shorter holds were lost under Wine
// Wine starts first, and runs the program's frames more slowly: more room
// before a wait gives up, reached only by a broken program.
constexpr int WINE_WAIT_BOUND_MS = 2 * WAIT_BOUND_MS;

// Runs the program under wine in a Wine session that is already up. The
// first Wine process of a session starts Wine's own (services, devices, the
// desktop), which keep its standard error stream: whatever they print, such
// as a crash of one of them on a loaded machine, would land in the
// program's, which the tests judge. So the session is booted first, with
// their output thrown away, and kept up until the test ends.
const std::vector<std::string> IN_BOOTED_WINE = {
    "sh", "-c", "wineserver -p && wineboot >/dev/null 2>&1 && exec wine \"$0\""};

class WineCarWindow : public CarWindow {
protected:
   void SetUp() override
   {
      ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "run through ./build.sh test-windows";
      // One wineserver per test: one left over from another X server makes
      // starts slow or fail.
      stop_wine();
      key_hold_ms = WINE_KEY_HOLD_MS;
      esc_hold_ms = WINE_KEY_HOLD_MS;
      wait_bound_ms = WINE_WAIT_BOUND_MS;
      // On a loaded machine Wine now and then ends a process at its start,
      // before the program has printed anything, with no word of why.
      retry_silent_start = true;
      CarWindow::SetUp();
      tooldir = make_temp_dir();
      ASSERT_FALSE(tooldir.empty());
   }

   void TearDown() override
   {
      kill_program(tool);
      stop_wine();
      CarWindow::TearDown();
      remove_tree(tooldir);
   }

   static void stop_wine() { EXPECT_EQ(std::system("wineserver -k 2>/dev/null; wineserver -w"), 0); }

   void start_driving_wine(int depth)
   {
      start_driving(depth, IN_BOOTED_WINE);
      if (HasFatalFailure())
         describe_program();
   }

   // What the program did, for a test that failed: how it ended, or, if it
   // still runs, where each of its threads waits.
   void describe_program()
   {
      const std::string gone = program_gone();
      if (!gone.empty())
         ADD_FAILURE() << gone;
      ADD_FAILURE() << "its standard error stream:\n" << read_file(logdir + "/stderr");
      if (program > 0)
         std::system("for p in $(winedbg --command 'info process' | awk '/car.exe/ {print $1}'); do"
                     " printf 'attach 0x%s\\nbt all\\ndetach\\nquit\\n' $p | winedbg; done >&2");
   }

   // Runs window_tool.exe with the given command in the program's prefix,
   // on its display; true and its output when it ended with status 0.
   bool run_tool(const std::string& command, std::string& output)
   {
      tool = start_program({"wine", WINDOW_TOOL, command, std::to_string(wait_bound_ms)},
                           workdir, display_name(server).c_str(), tooldir);
      int status = 0;
      // The tool gives up on its own after the bound; Wine's start is extra.
      const bool ended = wait_for_exit(tool, 2 * wait_bound_ms, status);
      if (ended)
         tool = -1;
      output = read_file(tooldir + "/stdout");
      // Console output is text mode on Windows: lines end in CR LF.
      while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
         output.pop_back();
      const bool done = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!done)
         describe_program();
      return done;
   }

   std::string tooldir;
   pid_t tool = -1;
};

#endif
