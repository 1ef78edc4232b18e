// Ending the real program from outside the keyboard: a stop signal at any
// moment, a crash signal, a window close request, the X server going away
// while it draws, and SIGKILL, after which no shared memory of its stays.
//
// Each signal row runs a few tries; CAR_STOP_TRIES=N runs N per row, to
// catch a fault that shows once in a hundred tries, and CAR_STOP_PROGRAM
// names another build of the program to try.
#include "car_window.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int CI_TRIES = 2;
constexpr int FAST_SCREEN = 16;
constexpr int AFTER_VIEW_MAX_MS = 400;   // a random moment while it drives
constexpr int START_UP_MAX_MS = 60;      // start-up takes about 40 ms
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Whether sig is set in one of the signal masks that /proc shows for pid
// ("SigCgt:" caught, "SigPnd:" pending on its main thread, "ShdPnd:"
// pending on the process).
bool in_mask(pid_t pid, const char* mask, int sig)
{
   const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
   const std::size_t at = status.find(mask);
   if (at == std::string::npos)
      return false;
   const unsigned long long set = std::stoull(status.substr(at + std::strlen(mask)), nullptr, 16);
   return (set >> (sig - 1)) & 1;
}

// Whether pid has a handler of its own for sig.
bool catches(pid_t pid, int sig)
{
   return in_mask(pid, "SigCgt:", sig);
}

// Whether sig has been sent to pid and not yet taken.
bool pending(pid_t pid, int sig)
{
   return in_mask(pid, "SigPnd:", sig) || in_mask(pid, "ShdPnd:", sig);
}

int tries_per_row()
{
   const char* asked = std::getenv("CAR_STOP_TRIES");
   const int n = asked ? std::atoi(asked) : 0;
   return n > 0 ? n : CI_TRIES;
}

struct signal_case {
   const char* name;
   int sig;          // 0: each of the stop signals in turn
   int depth;
   bool at_start_up; // sent while the program starts instead of while it drives
   bool crash;       // a crash signal: its core dump is not asked for
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

// How the tries of one row ended.
struct tally {
   int tries = 0;
   int hangs = 0;           // still running after the wait's bound
   int wrong_endings = 0;   // not ended by the signal sent
   int cores = 0;           // a core dump, or a file left in the working folder
   int printed = 0;         // anything on stdout or stderr
   long long slowest_ms = 0;   // from the signal to the end, hangs left out
   std::string first_fault;

   int faults() const { return hangs + wrong_endings + cores + printed; }
};

std::ostream& operator<<(std::ostream& os, const tally& t)
{
   return os << "tries " << t.tries << ", hangs " << t.hangs << ", wrong endings "
             << t.wrong_endings << ", cores " << t.cores << ", printed " << t.printed
             << ", slowest end " << t.slowest_ms << " ms"
             << (t.first_fault.empty() ? "" : "; first: " + t.first_fault);
}

class StopWindow : public CarWindow {
protected:
   void SetUp() override
   {
      CarWindow::SetUp();
      if (const char* other = std::getenv("CAR_STOP_PROGRAM"))
         binary = other;
   }

   // Starts the program where a core dump would land in its working folder,
   // so a stop that dumps one is seen. display: nullptr for none.
   void start_car_with_cores(const char* display)
   {
      rlimit kept;
      ASSERT_EQ(getrlimit(RLIMIT_CORE, &kept), 0);
      rlimit all = kept;
      all.rlim_cur = all.rlim_max;
      setrlimit(RLIMIT_CORE, &all);
      start_car(display);
      setrlimit(RLIMIT_CORE, &kept);
   }

   // Waits for the program to end and expects it ended by sig, having
   // printed `printed` and left no core file or anything else behind.
   void expect_ended_by(int sig, const std::string& printed, const std::string& when)
   {
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << when << ": still running";
      program = -1;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << when << ": it " << describe_status(status) << "; its standard error stream: \""
          << read_file(logdir + "/stderr") << "\"";
      EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << when << ": it dumped core";
      EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"})) << when;
      EXPECT_EQ(read_file(logdir + "/stderr"), printed) << when;
      EXPECT_EQ(read_file(logdir + "/stdout"), "") << when;
   }
};

class StopSignal : public StopWindow, public testing::WithParamInterface<signal_case> {
protected:
   void start_car_with_cores() { StopWindow::start_car_with_cores(display_name(server).c_str()); }

   void judge(int sig, int delay_ms, tally& t)
   {
      std::ostringstream what;
      what << "signal " << sig << " after " << delay_ms << " ms: ";
      ++t.tries;
      int status = 0;
      const long long sent = now_ms();
      const bool ended = wait_for_exit(program, wait_bound_ms, status);
      if (!ended) {
         kill_program(program);
         ++t.hangs;
         what << "hung";
      } else {
         program = -1;
         t.slowest_ms = std::max(t.slowest_ms, now_ms() - sent);
         if (!WIFSIGNALED(status) || WTERMSIG(status) != sig) {
            ++t.wrong_endings;
            if (WIFSIGNALED(status))
               what << "ended by signal " << WTERMSIG(status) << "; ";
            else
               what << "exited " << WEXITSTATUS(status) << "; ";
         }
      }
      const std::vector<std::string> files = list_tree(workdir);
      if ((ended && WIFSIGNALED(status) && WCOREDUMP(status)) ||
          files != std::vector<std::string>{"m", "m/autko.bmp"}) {
         ++t.cores;
         what << "core dumped or files left; ";
         for (const std::string& f : files)
            if (f != "m" && f != "m/autko.bmp")
               std::remove((workdir + "/" + f).c_str());
      }
      const std::string out = read_file(logdir + "/stdout") + read_file(logdir + "/stderr");
      if (!out.empty()) {
         ++t.printed;
         what << "printed: " << out;
      }
      if (t.first_fault.empty() && t.faults() > 0)
         t.first_fault = what.str();
   }
};

TEST_P(StopSignal, EndsByThatSignalCleanlyAndPromptly)
{
   const signal_case c = GetParam();
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(c.depth));
   std::mt19937 random(std::random_device{}());
   tally t;
   const int tries = tries_per_row();
   for (int i = 0; i < tries; ++i) {
      const int sig = c.sig ? c.sig : STOP_SIGNALS[i % std::size(STOP_SIGNALS)];
      if (c.crash)
         ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
      else
         ASSERT_NO_FATAL_FAILURE(start_car_with_cores());
      int delay_ms = 0;
      if (c.at_start_up) {
         // From the moment it takes signals at all: before that, a signal's
         // default action ends any program, whatever it does.
         const long long deadline = now_ms() + wait_bound_ms;
         while (!catches(program, SIGTERM)) {
            const std::string over = wait_over(deadline, "no handler for SIGTERM");
            if (!over.empty())
               FAIL() << "awaiting the program's signal handlers: " << over;
            std::this_thread::yield();
         }
         delay_ms = std::uniform_int_distribution<int>(0, START_UP_MAX_MS)(random);
      } else {
         ASSERT_NO_FATAL_FAILURE(wait_for_view());
         delay_ms = std::uniform_int_distribution<int>(0, AFTER_VIEW_MAX_MS)(random);
      }
      sleep_ms(delay_ms);
      kill(program, sig);
      judge(sig, delay_ms, t);
   }
   EXPECT_EQ(t.faults(), 0) << t;
   std::cout << c.name << ": " << t << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignal,
    testing::Values(signal_case{"Term16", SIGTERM, FAST_SCREEN, false, false},
                    signal_case{"Term24", SIGTERM, DEEP_SCREEN, false, false},
                    signal_case{"Int16", SIGINT, FAST_SCREEN, false, false},
                    signal_case{"Int24", SIGINT, DEEP_SCREEN, false, false},
                    signal_case{"Hup16", SIGHUP, FAST_SCREEN, false, false},
                    signal_case{"Hup24", SIGHUP, DEEP_SCREEN, false, false},
                    signal_case{"Quit16", SIGQUIT, FAST_SCREEN, false, false},
                    signal_case{"Quit24", SIGQUIT, DEEP_SCREEN, false, false},
                    signal_case{"DuringStartUp", 0, FAST_SCREEN, true, false},
                    // A crash ends the program at once by its signal, never
                    // through the library's shut-down inside the handler.
                    signal_case{"Segv16", SIGSEGV, FAST_SCREEN, false, true}),
    [](const testing::TestParamInfo<signal_case>& info) { return std::string(info.param.name); });

// At logout the session sends a stop signal, then the X server goes: the
// program ends by the signal, whenever the server goes in its shut-down.
TEST_F(StopWindow, StopSignalThenTheXServerGoingEndsItByTheSignal)
{
   constexpr int GONE_AFTER_MAX_MS = 40;
   constexpr int GONE_AFTER_STEP_MS = 5;
   for (int after_ms = 0; after_ms <= GONE_AFTER_MAX_MS; after_ms += GONE_AFTER_STEP_MS) {
      const std::string when = "the server gone " + std::to_string(after_ms) + " ms after SIGTERM";
      ASSERT_NO_FATAL_FAILURE(start_driving(FAST_SCREEN));
      XCloseDisplay(dpy);   // ours would go with the server too
      dpy = nullptr;
      kill(program, SIGTERM);
      sleep_ms(after_ms);   // when the server goes, not a verdict
      stop_xvfb(server);
      ASSERT_NO_FATAL_FAILURE(expect_ended_by(SIGTERM, "", when));
   }
}

// A second stop signal ends the program at once, by that signal, even while
// the first waits on a display that does not answer.
TEST_F(StopWindow, SecondStopSignalEndsItAtOnceWhileTheDisplayHangs)
{
   ASSERT_NO_FATAL_FAILURE(start_driving(FAST_SCREEN));
   wait_for_car_in_view();
   XCloseDisplay(dpy);   // ours would wait on the stopped server too
   dpy = nullptr;
   ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
   kill(program, SIGTERM);
   // The second is sent once the first has been taken, so that the two are
   // not merged into one.
   const long long deadline = now_ms() + wait_bound_ms;
   std::string over;
   while (pending(program, SIGTERM) && (over = wait_over(deadline, "the first SIGTERM pending")).empty())
      std::this_thread::yield();
   if (over.empty())
      kill(program, SIGTERM);
   int status = 0;
   const bool ended = over.empty() && wait_for_exit(program, wait_bound_ms, status);
   kill(server.pid, SIGCONT);   // the server goes on; TearDown ends it
   ASSERT_TRUE(over.empty()) << "awaiting the first SIGTERM's taking: " << over;
   ASSERT_TRUE(ended) << "still running after the second SIGTERM";
   program = -1;
   EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
       << "it " << describe_status(status) << "; its standard error stream: \""
       << read_file(logdir + "/stderr") << "\"";
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
}

TEST_F(CarWindow, CloseRequestEndsAsEscDoes)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   ASSERT_EQ(send_close_request(dpy), 1);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after the close request";
   program = -1;
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

// As under nohup: a stop signal ignored by the parent stays ignored.
TEST_F(CarWindow, StopSignalIgnoredFromTheStartStaysIgnored)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), {"nohup"}));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   wait_for_car_in_view();
   kill(program, SIGHUP);
   // It carries on: the car drives on, and Esc ends it with status 0.
   measure_travel();
   ASSERT_FALSE(HasFailure()) << "stopped driving after an ignored SIGHUP";
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CarWindow, LostXServerEndsWithOneLineAndStatusOne)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   // A write to the lost connection must fail, not end the program by
   // SIGPIPE before the loss is reported (seen under qemu, whose own
   // signal settings /proc shows instead of the program's).
   if (tested_runner().empty()) {
      EXPECT_TRUE(in_mask(program, "SigIgn:", SIGPIPE)) << "SIGPIPE is not ignored";
   }
   // The server goes while the program draws.
   wait_for_car_in_view();
   // Our own connection goes first: it would die with the server too.
   XCloseDisplay(dpy);
   dpy = nullptr;
   stop_xvfb(server);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running without its server";
   program = -1;
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), 1);
   EXPECT_EQ(read_file(logdir + "/stderr"),
             "car: lost the connection to the X display: the X server closed it or ended\n");
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

// A shared-memory segment as /proc/sysvipc/shm lists it.
struct shm_segment {
   long id = -1;
   long creator = -1;
   long attached = 0;
};

std::vector<shm_segment> shm_segments()
{
   std::vector<shm_segment> all;
   std::ifstream in("/proc/sysvipc/shm");
   std::string line;
   std::getline(in, line);   // the names of the columns
   while (std::getline(in, line)) {
      // key shmid perms size cpid lpid nattch ...
      std::istringstream fields(line);
      long key = 0, perms = 0, size = 0, last = 0;
      shm_segment s;
      if (fields >> key >> s.id >> perms >> size >> s.creator >> last >> s.attached)
         all.push_back(s);
   }
   return all;
}

// Killed, the program runs no shut-down of its own or the library's, where
// the library would remove its screen's shared memory. Left behind, such
// segments are memory never swapped, and once they are as many as the
// kernel allows, every program's library sends its frames through the
// socket instead.
TEST_F(CarWindow, KilledLeavesNoSharedMemoryBehind)
{
   // Where no segment is left (kernel.shmmni, all of them kept by programs
   // ended before), the library has none either.
   const int probe = shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
   if (probe < 0)
      GTEST_SKIP() << "no shared memory segment can be made here: " << std::strerror(errno);
   shmctl(probe, IPC_RMID, nullptr);
   // A segment that stood before the start is not the program's, even when
   // its creator had the program's process number (one killed before it,
   // of an older build that left its segment behind).
   std::set<long> before;
   for (const shm_segment& s : shm_segments())
      before.insert(s.id);
   ASSERT_NO_FATAL_FAILURE(start_driving());
   std::vector<shm_segment> made;
   for (const shm_segment& s : shm_segments())
      if (s.creator == program && !before.count(s.id))
         made.push_back(s);
   ASSERT_EQ(made.size(), 1u) << "the library's screen in one segment of the program's";
   ASSERT_EQ(kill(program, SIGKILL), 0);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status));
   program = -1;
   // The X server lets go of it once it sees the client gone: then the
   // segment must go too, not stay with no one attached.
   const long long deadline = now_ms() + wait_bound_ms;
   for (;;) {
      bool listed = false;
      for (const shm_segment& s : shm_segments())
         if (s.id == made[0].id) {
            listed = true;
            ASSERT_GT(s.attached, 0) << "segment " << s.id << " left behind, attached by no one";
         }
      if (!listed)
         break;
      ASSERT_LT(now_ms(), deadline) << "the X server still holds segment " << made[0].id;
      sleep_ms(POLL_MS);
   }
}

}  // namespace
