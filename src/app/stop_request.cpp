// A request to end the frame loop from outside the keyboard (see
// stop_request.h).
#include "stop_request.h"

#include <allegro.h>

#include <csignal>

#include "platform.h"

namespace {

// Set by the library's input thread, read by the loop.
volatile std::sig_atomic_t close_requested = 0;

void on_close_button()
{
   request_close();
}

}  // namespace

void request_close()
{
   close_requested = 1;
}

bool stop_requested()
{
   return close_requested != 0 || stop_signalled();
}

void watch_close_button()
{
   // The library fails this only where there is no close button to watch.
   set_close_button_callback(on_close_button);
}
