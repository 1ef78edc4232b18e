// The desktop's video mode as it was when the program started, after the
// endings that skip the library's own restore, on X.Org's server (the
// dummy driver), where the library's full-screen driver switches it: two
// stop signals at once, Ctrl-C twice (to the whole process group), SIGHUP
// with SIGTERM, the X client killed, a crash,
// SIGKILL, a mode list that a RandR change made stale, an X error while it
// runs, and a second stop signal while the display does not answer; the
// server gone; and what is left when the program and its watcher are
// killed together, which `xrandr -s 0` puts back. Each
// time the program's mode watcher is gone once the program is, and an
// ending the program takes itself waits for it. Run only under
// CAR_X_SESSION=xorg (tests/CMakeLists.txt, label xorg); CAR_STOP_PROGRAM
// names another build of the program to try.
#include "car_window.h"

#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The mode a user chose with RandR before the start (xrandr --output O
// --mode M): the dummy driver's output, and one of its modes.
constexpr const char* DUMMY_OUTPUT = "DUMMY0";
constexpr int USER_MODE_W = 1280;
constexpr int USER_MODE_H = 1024;

constexpr int FAILED = 1;   // the status of the program's own failure line
constexpr const char* LOST_LINE =
    "car: lost the connection to the X display: the X server closed it or ended\n";
constexpr const char* REFUSED_LINE =
    "car: the X server refused a request: BadWindow (invalid Window parameter) (request 18.0)\n";

enum class ending { esc, two_terms, ctrl_c_twice, hup_and_term, client_killed, crash, killed, x_error };

struct ending_case {
   const char* name;
   ending how;
   bool user_mode;        // the user's RandR change just before the start
   int signal;            // the signal it ends by (either of two for hup_and_term), or 0
   int status;            // else its exit status
   const char* printed;   // its standard error stream
   bool it_ends_itself;   // so it lets its watcher finish first
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

// The processes whose parent is pid and whose name (the start of its
// program file's name) is `name`.
std::vector<pid_t> children_of(pid_t pid, const std::string& name)
{
   std::vector<pid_t> found;
   DIR* proc = opendir("/proc");
   if (!proc)
      return found;
   while (const dirent* entry = readdir(proc)) {
      const pid_t each = static_cast<pid_t>(std::atoi(entry->d_name));
      if (each <= 0)
         continue;
      // /proc/N/stat: "N (name) state ppid ...".
      const std::string stat = read_file("/proc/" + std::to_string(each) + "/stat");
      const std::size_t name_at = stat.find('(');
      const std::size_t after_name = stat.rfind(')');
      if (name_at == std::string::npos || after_name == std::string::npos)
         continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(stat.c_str() + after_name + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
          stat.substr(name_at + 1, after_name - name_at - 1) == name)
         found.push_back(each);
   }
   closedir(proc);
   return found;
}

// A top-level window of the program's, by its class.
Window program_window(Display* dpy)
{
   Window root = 0, parent = 0, found = 0;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
      return 0;
   for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (XGetClassHint(dpy, children[i], &hint)) {
         if (hint.res_class && std::string(hint.res_class) == "car")
            found = children[i];
         XFree(hint.res_name);
         XFree(hint.res_class);
      }
   }
   if (children)
      XFree(children);
   return found;
}

// The injector in the program's LD_PRELOAD with one setting.
std::vector<std::string> with_fault(const std::string& setting)
{
   return {"env", std::string("LD_PRELOAD=") + FAULT_INJECT, setting};
}

class ModeRestore : public CarWindow {
protected:
   void SetUp() override
   {
      CarWindow::SetUp();
      ASSERT_TRUE(under_xorg()) << "these tests need X.Org's server: CAR_X_SESSION=xorg";
      // A watcher whose program has gone becomes this process's child, so
      // that its end is seen and it is reaped here.
      ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
      // Another build of the program to try, as for the stop tests.
      if (const char* other = std::getenv("CAR_STOP_PROGRAM"))
         binary = other;
   }

   // Runs xrandr with `arguments` (never while the program runs).
   void run_xrandr(const std::string& arguments)
   {
      const std::string command = "xrandr " + arguments;
      const pid_t xrandr = start_program({"sh", "-c", command}, workdir, display_name(server).c_str(), logdir);
      ASSERT_GT(xrandr, 0);
      int status = 0;
      ASSERT_TRUE(wait_for_exit(xrandr, wait_bound_ms, status)) << command << ": still running";
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << command << ": " << describe_status(status) << ": " << read_file(logdir + "/stderr");
   }

   void set_user_mode()
   {
      ASSERT_NO_FATAL_FAILURE(run_xrandr("--output " + std::string(DUMMY_OUTPUT) + " --mode " +
                                         std::to_string(USER_MODE_W) + "x" + std::to_string(USER_MODE_H)));
      // A connection of the screen's new size, which grabs are made within.
      XCloseDisplay(dpy);
      dpy = open_display(server, wait_bound_ms);
      ASSERT_TRUE(dpy);
   }

   // Once the program has gone: what it left running (its watcher, whose
   // parent this process has then become) ends within the bound, and is
   // reaped here. An ending the program takes itself leaves nothing: it
   // has waited for its watcher.
   void expect_nothing_left(bool at_once)
   {
      constexpr std::size_t NAME_MAX_LENGTH = 15;   // as the kernel keeps it
      const std::string name = binary.substr(binary.rfind('/') + 1).substr(0, NAME_MAX_LENGTH);
      const std::vector<pid_t> left = children_of(getpid(), name);
      if (at_once) {
         EXPECT_TRUE(left.empty()) << left.size() << " of its processes outlived it";
      }
      const long long deadline = now_ms() + wait_bound_ms;
      for (pid_t each : left) {
         int status = 0;
         pid_t r = 0;
         while ((r = waitpid(each, &status, WNOHANG)) == 0 && now_ms() < deadline)
            sleep_ms(POLL_MS);
         EXPECT_EQ(r, each) << "its process " << each << " still runs";
      }
   }

   // SIGKILL to target (the program, or its process group when negative):
   // once it and what it left running are gone, the screen is still in the
   // view's mode, which no one was left to put back.
   void kill_and_expect_the_view_mode_left(pid_t target)
   {
      ASSERT_EQ(kill(target, SIGKILL), 0);
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after SIGKILL";
      program = -1;
      expect_nothing_left(false);
      video_mode left;
      ASSERT_TRUE(read_video_mode(dpy, left));
      EXPECT_EQ(left.w, VIEW_W) << left;
      EXPECT_EQ(left.h, VIEW_H) << left;
   }

   // Sends sig, then waits until the program has taken it, so that a
   // second one is not merged with it.
   std::string send_and_see_taken(int sig)
   {
      kill(program, sig);
      const long long deadline = now_ms() + wait_bound_ms;
      std::string over;
      while (pending_in(program, sig) && (over = wait_over(deadline, "the signal pending")).empty())
         std::this_thread::yield();
      return over;
   }

   static bool pending_in(pid_t pid, int sig)
   {
      const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
      for (const char* mask : {"SigPnd:", "ShdPnd:"}) {
         const std::size_t at = status.find(mask);
         if (at != std::string::npos &&
             (std::stoull(status.substr(at + std::strlen(mask)), nullptr, 16) >> (sig - 1)) & 1)
            return true;
      }
      return false;
   }
};

class Endings : public ModeRestore, public testing::WithParamInterface<ending_case> {};

TEST_P(Endings, PutTheModeBackAndLeaveNothingRunning)
{
   const ending_case c = GetParam();
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   if (c.user_mode) {
      ASSERT_NO_FATAL_FAILURE(set_user_mode());
   }
   ASSERT_TRUE(read_video_mode(dpy, desktop)) << "no XF86VidMode on the server";
   // Ctrl-C reaches the whole process group, its watcher too: the program
   // leads a group of its own, as a shell's job does.
   std::vector<std::string> runner;
   if (c.how == ending::x_error)
      runner = with_fault("CAR_FAULT_X_ERROR=run");
   if (c.how == ending::ctrl_c_twice)
      runner = {"setsid"};
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), runner));

   if (c.how != ending::x_error) {
      ASSERT_NO_FATAL_FAILURE(wait_for_view());
      video_mode running;
      ASSERT_TRUE(read_video_mode(dpy, running));
      ASSERT_EQ(running.w, VIEW_W) << running;
      ASSERT_EQ(running.h, VIEW_H) << running;
   }
   int status = 0;
   switch (c.how) {
   case ending::esc:
      ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
      break;
   case ending::two_terms: {
      const std::string over = send_and_see_taken(SIGTERM);
      ASSERT_TRUE(over.empty()) << "awaiting the first SIGTERM's taking: " << over;
      kill(program, SIGTERM);
      break;
   }
   case ending::ctrl_c_twice: {
      ASSERT_EQ(kill(-program, SIGINT), 0);
      const long long deadline = now_ms() + wait_bound_ms;
      std::string over;
      while (pending_in(program, SIGINT) && (over = wait_over(deadline, "the signal pending")).empty())
         std::this_thread::yield();
      ASSERT_TRUE(over.empty()) << "awaiting the first SIGINT's taking: " << over;
      kill(-program, SIGINT);
      break;
   }
   case ending::hup_and_term:
      kill(program, SIGHUP);
      kill(program, SIGTERM);
      break;
   case ending::client_killed: {
      const Window w = program_window(dpy);
      ASSERT_NE(w, 0u) << "no window of the class car";
      XKillClient(dpy, w);
      XSync(dpy, False);
      break;
   }
   case ending::crash:
      kill(program, SIGSEGV);
      break;
   case ending::killed:
      kill(program, SIGKILL);
      break;
   case ending::x_error:
      break;
   }
   if (c.how != ending::esc) {
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status))
          << "still running; its standard error stream: \"" << read_file(logdir + "/stderr") << "\"";
   }
   program = -1;

   if (c.signal != 0) {
      const bool either = c.how == ending::hup_and_term && WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
      EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == c.signal || either))
          << "it " << describe_status(status);
   } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "it " << describe_status(status);
   }
   EXPECT_EQ(read_file(logdir + "/stderr"), c.printed);
   expect_nothing_left(c.it_ends_itself);

   video_mode after;
   ASSERT_TRUE(read_video_mode(dpy, after));
   if (c.user_mode) {
      // XF86VidMode's record still gave the mode from before the RandR
      // change; the screen showed the user's.
      EXPECT_EQ(after.w, USER_MODE_W) << after;
      EXPECT_EQ(after.h, USER_MODE_H) << after;
   } else {
      EXPECT_EQ(after, desktop) << "the desktop's mode is not back";
   }
}

INSTANTIATE_TEST_SUITE_P(
    Xorg, Endings,
    testing::Values(
        ending_case{"TwoStopSignals", ending::two_terms, false, SIGTERM, 0, "", true},
        ending_case{"CtrlCTwice", ending::ctrl_c_twice, false, SIGINT, 0, "", true},
        ending_case{"HupWithTerm", ending::hup_and_term, false, SIGTERM, 0, "", true},
        ending_case{"ClientKilled", ending::client_killed, false, 0, FAILED, LOST_LINE, true},
        ending_case{"Crash", ending::crash, false, SIGSEGV, 0, "", false},
        ending_case{"Killed", ending::killed, false, SIGKILL, 0, "", false},
        ending_case{"EscAfterTheUsersModeChange", ending::esc, true, 0, 0, "", true},
        ending_case{"XErrorWhileItRuns", ending::x_error, false, 0, FAILED, REFUSED_LINE, true}),
    [](const testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

// The X server gone while the program runs: it prints its line and ends
// with status 1, and its watcher, whose connection went too, ends with it.
TEST_F(ModeRestore, TheServerGoneLeavesNothingRunning)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   XCloseDisplay(dpy);   // ours would go with the server too
   dpy = nullptr;
   stop_xvfb(server);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running without its server";
   program = -1;
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FAILED) << "it " << describe_status(status);
   EXPECT_EQ(read_file(logdir + "/stderr"), LOST_LINE);
   expect_nothing_left(true);
}

// The server refusing the watcher's own switch (an error, which it lets
// pass): it ends all the same, leaving the mode as it is.
TEST_F(ModeRestore, RefusedRestoreEndsTheWatcherAllTheSame)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), with_fault("CAR_FAULT_X_ERROR=restore")));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   ASSERT_NO_FATAL_FAILURE(kill_and_expect_the_view_mode_left(program));
}

// SIGKILL to the whole process group, the program and its watcher at once:
// the mode stays switched, and `xrandr -s 0` puts the screen back.
TEST_F(ModeRestore, KilledWithItsWatcherLeavesTheModeThatXrandrPutsBack)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   ASSERT_TRUE(read_video_mode(dpy, desktop));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), {"setsid"}));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   ASSERT_NO_FATAL_FAILURE(kill_and_expect_the_view_mode_left(-program));
   ASSERT_NO_FATAL_FAILURE(run_xrandr("-s 0"));
   video_mode after;
   ASSERT_TRUE(read_video_mode(dpy, after));
   EXPECT_EQ(after, desktop) << "xrandr -s 0 did not put the desktop's mode back";
}

// A second stop signal ends the program at once while the display does not
// answer; the watcher puts the mode back once the server goes on.
TEST_F(ModeRestore, SecondStopSignalWhileTheDisplayHangsStillPutsTheModeBack)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   ASSERT_TRUE(read_video_mode(dpy, desktop));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   ASSERT_EQ(kill(-server.pid, SIGSTOP), 0);
   const std::string over = send_and_see_taken(SIGTERM);
   if (over.empty())
      kill(program, SIGTERM);
   int status = 0;
   const bool ended = over.empty() && wait_for_exit(program, wait_bound_ms, status);
   kill(-server.pid, SIGCONT);
   ASSERT_TRUE(over.empty()) << "awaiting the first SIGTERM's taking: " << over;
   ASSERT_TRUE(ended) << "still running after the second SIGTERM";
   program = -1;
   EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "it " << describe_status(status);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
   expect_nothing_left(false);
   video_mode after;
   ASSERT_TRUE(read_video_mode(dpy, after));
   EXPECT_EQ(after, desktop) << "the desktop's mode is not back";
}

}  // namespace
