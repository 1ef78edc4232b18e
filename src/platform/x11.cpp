// The display on X11 (see platform.h): a lost connection reported in the
// program's own words, the window's name, class and icon, and why the
// display did not open.
#include "platform.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "coverage_counts.h"
#include "failure_line.h"
#include "mode_watch.h"
#include "stop_signalled.h"

// The car as an XPM image, static const char* car_icon_xpm[], drawn at build
// time by tools/make_sprite --xpm.
#include "car_icon.xpm"
// The same car in ARGB at 16, 32 and 48 pixels as _NET_WM_ICON's items,
// static const unsigned long car_net_wm_icon[], drawn by tools/make_sprite
// --net-wm-icon.
#include "car_net_wm_icon.h"

// The library's window icon, XPM data that it turns into the window's
// WM_HINTS icon when it makes the window; by default its own logo. Not in
// its installed headers.
extern "C" void* allegro_icon;

namespace {

constexpr int LINE_SIZE = 256;
constexpr int CARDINAL_BITS = 32;   // _NET_WM_ICON's items; Xlib takes them as longs
char lost_line[LINE_SIZE];
int lost_length = 0;

// The library sets no handler for a lost connection, so Xlib's default would
// print its own text and call exit(), whose exit handlers shut the library
// down from whichever thread found the loss.
int on_display_lost(Display*)
{
   // A stop signal that came first wins: at logout the session sends one,
   // then the X server goes, and a parent must learn of the signal.
   end_if_stop_signalled();
   // Another thread may hold the library's locks: write and leave at once.
   const ssize_t written = write(STDERR_FILENO, lost_line, static_cast<size_t>(lost_length));
   static_cast<void>(written);   // nothing more can be done about a failed write
   // The client killed while its server runs: the watcher's own connection
   // puts the mode back.
   finish_mode_watch(MODE_WATCH_WHOLE_WAIT);
   write_coverage_counts();
   _exit(DISPLAY_LOST);   // GCOVR_EXCL_LINE: runs after the counts are written
}

}  // namespace

// Called before allegro_init, so a loss during the start is reported too.
// Xlib (1.8 and later) starts its thread support itself, so this call may
// come before the library's XInitThreads.
void watch_display_connection()
{
   // A write to a connection the X server has closed raises SIGPIPE, whose
   // default action would end the program silently before Xlib reports the
   // loss; ignored, the write fails and the loss is reported.
   struct sigaction ignore {};
   ignore.sa_handler = SIG_IGN;
   sigemptyset(&ignore.sa_mask);
   sigaction(SIGPIPE, &ignore, nullptr);
   lost_length = format_failure_line(lost_line, sizeof lost_line, "lost the connection to the X display",
                                     "the X server closed it or ended");
   XSetIOErrorHandler(on_display_lost);
}

void name_window()
{
   // The window's WM_CLASS; the library's own is ("allegro", "Allegro").
   xwin_set_window_name(PROGRAM_NAME, PROGRAM_NAME);
}

void set_window_icon()
{
   allegro_icon = car_icon_xpm;
}

void set_window_argb_icon()
{
   // The library's top-level window, which carries WM_HINTS' icon too; the
   // library's input thread uses the display meanwhile, so under its lock.
   // Called only once the graphics mode is set, so the window exists. The
   // lock's own test for its mutex is always true once the library is up.
   XLOCK();   // GCOVR_EXCL_BR_LINE
   const Atom net_wm_icon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
   XChangeProperty(_xwin.display, _xwin.wm_window, net_wm_icon, XA_CARDINAL, CARDINAL_BITS, PropModeReplace,
                   reinterpret_cast<const unsigned char*>(car_net_wm_icon),
                   static_cast<int>(std::size(car_net_wm_icon)));
   XUNLOCK();   // GCOVR_EXCL_BR_LINE
}

void tie_screen_memory_to_program()
{
   // The library removes its screen's shared-memory segment only when it
   // shuts down, so an end that skips that (killed, crashed, the X server
   // lost) would leave the segment for good: memory that is never swapped,
   // and at kernel.shmmni segments none for any program, whose library then
   // puts every frame through the socket. Marked for removal now, once the
   // X server has attached it, it goes when the program and the server let
   // go of it. The library's own removal later finds it gone, and says
   // nothing.
   if (_xwin.use_shm)
      shmctl(_xwin.shminfo.shmid, IPC_RMID, nullptr);
}

const char* library_start_reason()
{
   // The library says nothing when no display driver starts; on X11 that
   // means the display is missing or does not answer.
   const char* display = std::getenv("DISPLAY");
   if (!display || !*display)
      return "no display (DISPLAY is not set)";
   return "no display driver could start (is the X display named in DISPLAY running?)";
}

// An X11 program's failure line goes to its standard error stream only: a
// box of the library's own would need the library up, and a desktop's
// launcher keeps that stream in its log.
void show_start_failure(const char*) {}
