// A request to end the frame loop from outside the keyboard (see
// stop_request.h).
#include "stop_request.h"

#include <allegro.h>

#include <csignal>

namespace {

// 0 while nothing has asked; else a signal number or STOP_BY_CLOSE. Written
// by signal handlers and by the library's input thread, read by the loop.
volatile std::sig_atomic_t stop_cause = 0;

void on_close_button()
{
   request_stop(STOP_BY_CLOSE);
}

}  // namespace

void request_stop(int cause)
{
   // A signal overrides the close button, so a parent still learns that the
   // program was interrupted; a close request never hides a signal.
   if (cause != STOP_BY_CLOSE || stop_cause == 0)
      stop_cause = cause;
}

bool stop_requested()
{
   return stop_cause != 0;
}

int stop_signal()
{
   const int cause = stop_cause;
   return cause > 0 ? cause : 0;
}

void watch_close_button()
{
   // The library fails this only where there is no close button to watch.
   set_close_button_callback(on_close_button);
}
