// Waking the library's timer thread for the shut-down (see platform.h).
//
// allegro_exit joins the library's timer thread (remove_timer), which with
// no timer due sleeps in select for 0x8000 ticks, 27.5 ms, and looks whether
// it is to end only when that sleep is over: the join waits out whatever is
// left of it, up to 27.5 ms, after Esc. That thread blocks every signal
// (src/unix/uptimer.c), and the library keeps its handle to itself. So a
// one-off timer callback, run on that thread at its first tick, lets one
// signal in there and notes the thread; the callback then removes itself,
// so the thread sleeps as before while the car drives. At shut-down a short
// timer is installed and that signal sent: the sleep ends, the tick finds
// the short timer due soon, and from then on the thread sleeps at most its
// period before it sees that it is to end.
#include "platform.h"

#include <allegro.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace {

// Its default action ignores it, so one sent from outside while the car
// drives does nothing, as before; nothing else in the program uses it.
constexpr int WAKE_SIGNAL = SIGURG;

// The short timer's period: the longest the thread sleeps once woken.
constexpr long SHORT_PERIOD_MS = 1;

// The timer thread, once its first tick has come.
pthread_t timer_thread;
std::atomic<bool> thread_known{false};

void on_first_tick()
{
   sigset_t wake;
   sigemptyset(&wake);
   sigaddset(&wake, WAKE_SIGNAL);
   pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
   timer_thread = pthread_self();
   thread_known.store(true, std::memory_order_release);
   // Under the library's timer lock, which this thread holds already (it
   // is taken again by the same thread); the tick's loop sees the slot
   // emptied and calls it no more.
   remove_int(on_first_tick);
}

void do_nothing() {}

// Only interrupts the sleep.
void on_wake(int) {}

}  // namespace

void arm_timer_wake()
{
   // Due at the first tick, whatever its length.
   constexpr long ONE_TICK = 1;
   install_int_ex(on_first_tick, ONE_TICK);
}

void wake_timer_for_exit()
{
   if (!thread_known.load(std::memory_order_acquire))
      return;
   struct sigaction action {};
   action.sa_handler = on_wake;
   sigemptyset(&action.sa_mask);
   sigaction(WAKE_SIGNAL, &action, nullptr);
   // Installed first, so the tick the signal brings finds it due.
   install_int(do_nothing, SHORT_PERIOD_MS);
   pthread_kill(timer_thread, WAKE_SIGNAL);
}
