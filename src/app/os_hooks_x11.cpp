// A lost X connection reported in the program's own words (see os_hooks.h).
// The library sets no handler for it, so Xlib's default would print its own
// text and call exit(), whose exit handlers shut the library down from
// whichever thread found the loss.
#include "os_hooks.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include "start_failure.h"

namespace {

constexpr int LINE_SIZE = 256;
char lost_line[LINE_SIZE];
int lost_length = 0;

int on_display_lost(Display*)
{
   // Another thread may hold the library's locks: write and leave at once.
   const ssize_t written = write(STDERR_FILENO, lost_line, static_cast<size_t>(lost_length));
   static_cast<void>(written);   // nothing more can be done about a failed write
   _exit(DISPLAY_LOST);
}

}  // namespace

// Called before allegro_init, so a loss during the start is reported too.
// Xlib (1.8 and later) starts its thread support itself, so this call may
// come before the library's XInitThreads.
void watch_display_connection()
{
   lost_length = format_message(lost_line, sizeof lost_line, "lost the connection to the X display",
                                "the X server closed it or ended");
   XSetIOErrorHandler(on_display_lost);
}
