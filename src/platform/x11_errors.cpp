// X errors in the program's own words (see platform.h). The library sets
// no handler of its own, so Xlib's default would print its own text and
// call exit() from whichever thread read the error, whose exit handlers
// shut the library down there and can deadlock against its input thread.
#include "platform.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "coverage_counts.h"
#include "failure_line.h"
#include "mode_watch.h"
#include "stop_signalled.h"

namespace {

constexpr int TEXT_SIZE = 128;
constexpr int LINE_SIZE = 256;

// Set once the shut-down has begun: an error then (the server refusing the
// library's restore of a mode, say) is let pass, and the shut-down goes on.
volatile sig_atomic_t shutting_down = 0;

int on_x_error(Display* dpy, XErrorEvent* error)
{
   if (shutting_down)
      return 0;
   // A stop signal that came first wins, as over a lost display.
   end_if_stop_signalled();
   char text[TEXT_SIZE];
   XGetErrorText(dpy, error->error_code, text, sizeof text);
   char reason[LINE_SIZE];
   std::snprintf(reason, sizeof reason, "%s (request %d.%d)", text, error->request_code, error->minor_code);
   char line[LINE_SIZE];
   const int length = format_failure_line(line, sizeof line, "the X server refused a request", reason);
   // Another thread may hold the library's locks: write and leave at once,
   // once the mode watcher has put the mode back.
   const ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(length));
   static_cast<void>(written);   // nothing more can be done about a failed write
   finish_mode_watch(MODE_WATCH_WHOLE_WAIT);
   write_coverage_counts();   // GCOVR_EXCL_BR_LINE: counted after the counts are written
   _exit(X_REQUEST_REFUSED);   // GCOVR_EXCL_LINE: runs after the counts are written
}

}  // namespace

void watch_x_errors()
{
   XSetErrorHandler(on_x_error);
}

void x_errors_pass_from_now()
{
   shutting_down = 1;
}
