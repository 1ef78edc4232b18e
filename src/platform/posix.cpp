// Stop signals, crash signals and the start watchdog on POSIX systems (see
// platform.h).
//
// allegro_init installs handlers of its own for SIGTERM, SIGINT and SIGQUIT
// and for the crash signals. They call allegro_exit() inside the handler,
// which is not safe there: a signal that lands while a frame is presented
// deadlocks on the library's locks, and their other branch ends the program
// by SIGABRT instead of the signal sent. So the program's own handlers
// replace them once the library is up; they only record the request, and
// the frame loop ends on it.
#include "platform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "coverage_counts.h"
#include "failure_line.h"
#include "mode_watch.h"
#include "stop_signalled.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

// A stop signal that the parent set to be ignored (nohup, or a background
// job of a script for SIGINT and SIGQUIT) stays ignored, as the convention
// wants; the library's start would otherwise have replaced that.
bool ignored_from_start[STOP_SIGNAL_COUNT];

// The library's crash handlers shut it down inside the handler too. After a
// heap corruption that deadlocks on malloc's own lock, so a crash becomes a
// hang on a grabbed screen. With their default actions restored a crash
// ends the program at once by its signal; the X server takes back the
// windows and the grabs of a client that is gone, but not a video mode it
// switched: the mode watcher puts that back (x11_mode_watch.cpp).
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};

// A working display starts the library in about 40 ms, and in a few seconds
// under valgrind's memcheck on a busy machine; a start this long means the
// display accepted the connection and will not answer.
constexpr unsigned START_BOUND_S = 10;

// While the library starts, the watchdog looks this often for a stop signal
// held back meanwhile.
constexpr long WATCHDOG_TICK_US = 100000;
constexpr long US_PER_S = 1000000;
constexpr long START_BOUND_TICKS = START_BOUND_S * US_PER_S / WATCHDOG_TICK_US;
volatile sig_atomic_t watchdog_ticks = 0;

constexpr int LINE_SIZE = 256;
char watchdog_line[LINE_SIZE];
int watchdog_length = 0;

// The first stop signal taken, or 0. A second one ends the program at once:
// the first may be waiting on a display that hangs.
volatile sig_atomic_t stop_signal_taken = 0;

void set_action(int sig, void (*handler)(int))
{
   struct sigaction action {};
   action.sa_handler = handler;
   sigemptyset(&action.sa_mask);
   action.sa_flags = SA_RESTART;
   sigaction(sig, &action, nullptr);
}

// Our handler, or SIG_IGN for a stop signal ignored from the start.
void take_stop_signals(void (*otherwise)(int))
{
   for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
      set_action(STOP_SIGNALS[i], ignored_from_start[i] ? SIG_IGN : otherwise);
}

// Ends the program by sig as if it had no handler for it. SIGQUIT's default
// action writes a core file, which a requested stop does not want.
void end_now_by(int sig)
{
   set_action(sig, SIG_DFL);
   if (sig == SIGQUIT) {
      struct rlimit core;
      if (getrlimit(RLIMIT_CORE, &core) == 0) {   // GCOVR_EXCL_BR_LINE: fails only for a bad resource
         core.rlim_cur = 0;
         setrlimit(RLIMIT_CORE, &core);
      }
   }
   // The mode watcher puts the mode back once the program is gone; it is
   // given a moment to, unless the display does not answer.
   finish_mode_watch(MODE_WATCH_SHORT_WAIT_MS);
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, sig);
   // Before the signal is let in: one held back ends the program right then.
   write_coverage_counts();   // GCOVR_EXCL_BR_LINE: counted after the counts are written
   // GCOVR_EXCL_START: runs after the coverage build has written its counts
   pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
   raise(sig);
   // GCOVR_EXCL_STOP
}

// A stop signal sent but not yet taken, because it is held back (before
// take_over_signals, or on a thread of the library's), or 0.
int held_stop_signal()
{
   sigset_t pending;
   if (sigpending(&pending) != 0)   // GCOVR_EXCL_BR_LINE: fails only for a bad address
      return 0;   // GCOVR_EXCL_LINE
   for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
      if (!ignored_from_start[i] && sigismember(&pending, STOP_SIGNALS[i]))
         return STOP_SIGNALS[i];
   return 0;
}

void stop_handler(int sig)
{
   if (stop_signal_taken != 0)
      end_now_by(sig);
   stop_signal_taken = sig;
}

void on_watchdog(int)
{
   // A stop signal held back while the start is stuck (a display that does
   // not answer): nothing the program made needs releasing yet, so it ends
   // at once by that signal rather than when the bound runs out.
   if (const int held = held_stop_signal())
      end_now_by(held);
   watchdog_ticks = watchdog_ticks + 1;
   if (watchdog_ticks < START_BOUND_TICKS)
      return;
   const ssize_t written = write(STDERR_FILENO, watchdog_line, static_cast<size_t>(watchdog_length));
   static_cast<void>(written);   // nothing more can be done about a failed write
   write_coverage_counts();   // GCOVR_EXCL_BR_LINE: counted after the counts are written
   _exit(START_FAILED);   // GCOVR_EXCL_LINE: runs after the counts are written
}

void mask_stop_signals(int how)
{
   sigset_t set;
   sigemptyset(&set);
   for (int sig : STOP_SIGNALS)
      sigaddset(&set, sig);
   pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void hold_stop_signals()
{
   // Blocked here, the signals stay blocked in the threads the library
   // starts, so they are always taken by this thread's handlers. Ours are
   // installed already so that allegro_exit, which puts back the handlers
   // it found, puts back ours and they stay in force through shut-down.
   mask_stop_signals(SIG_BLOCK);
   for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
      struct sigaction found {};
      sigaction(STOP_SIGNALS[i], nullptr, &found);
      ignored_from_start[i] = found.sa_handler == SIG_IGN;
   }
   take_stop_signals(stop_handler);
}

bool stop_signalled()
{
   return stop_signal_taken != 0;
}

void arm_start_watchdog(const char* what)
{
   char reason[LINE_SIZE];
   std::snprintf(reason, sizeof reason, "the X display did not answer within %u s", START_BOUND_S);
   watchdog_length = format_failure_line(watchdog_line, sizeof watchdog_line, what, reason);
   watchdog_ticks = 0;
   set_action(SIGALRM, on_watchdog);
   itimerval every_tick{};
   every_tick.it_interval.tv_usec = WATCHDOG_TICK_US;
   every_tick.it_value.tv_usec = WATCHDOG_TICK_US;
   setitimer(ITIMER_REAL, &every_tick, nullptr);
}

void disarm_start_watchdog()
{
   const itimerval off{};
   setitimer(ITIMER_REAL, &off, nullptr);
   // A tick already sent but not yet taken is dropped by ignoring it, so it
   // cannot arrive later with the default action, which ends the program.
   set_action(SIGALRM, SIG_IGN);
   set_action(SIGALRM, SIG_DFL);
}

void take_over_signals()
{
   take_stop_signals(stop_handler);
   for (int sig : CRASH_SIGNALS)
      set_action(sig, SIG_DFL);
   mask_stop_signals(SIG_UNBLOCK);
}

void end_by_stop_signal()
{
   // From here a stop signal simply ends the program.
   take_stop_signals(SIG_DFL);
   finish_mode_watch(MODE_WATCH_WHOLE_WAIT);
   int sig = stop_signal_taken;
   if (sig == 0)
      sig = held_stop_signal();
   if (sig != 0)
      end_now_by(sig);
}

void end_if_stop_signalled()
{
   int sig = stop_signal_taken;
   if (sig == 0)
      sig = held_stop_signal();
   if (sig != 0)
      end_now_by(sig);
}
