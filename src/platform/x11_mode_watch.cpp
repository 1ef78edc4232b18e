// The screen's video mode put back as it was when the program started,
// however the program ends (see platform.h and mode_watch.h).
//
// The library's full-screen driver switches the mode with XF86VidMode and
// restores only in its own shut-down, to the first entry of a mode list that
// a RandR change leaves stale; an ending that skips that shut-down (a second
// stop signal, a crash, SIGKILL, the client killed) leaves the mode
// switched, since the X server does not put back the mode of a client that
// is gone. So a watcher process with a connection of its own reads the mode
// before the switch, waits until the program is gone (the end of a socket
// that only the program holds), and then sets that mode again if it
// differs.
#include "platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "coverage_counts.h"
#include "mode_watch.h"

namespace {

// The watcher gives up on a display that does not answer within these, so
// that it never outlives the program by more: connecting and reading the
// mode (as long as the program's start watchdog waits), and putting it back.
constexpr unsigned CONNECT_BOUND_S = 10;
constexpr unsigned RESTORE_BOUND_S = 10;

// The watcher's one answer once it has looked at the display.
constexpr char WATCHING = 'w';   // the mode is read: the program may switch it
constexpr char NOTHING = 'n';    // no display, or no mode to switch: it has ended

// A stop signal reaches the whole process group (Ctrl-C, a closed terminal);
// the watcher outlives it until the program is gone.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// While a bounded wait for the watcher's end goes on, it looks this often.
constexpr long WAIT_STEP_NS = 1000000;
constexpr long NS_PER_MS = 1000000;

// The watcher's process and the program's end of the socket, or -1. Read
// and cleared by finish_mode_watch, which a signal handler may call.
volatile sig_atomic_t watcher = -1;
volatile sig_atomic_t program_end = -1;

// The mode as it was at the start, and the viewport's place.
struct start_mode {
   XF86VidModeModeInfo info{};
   int x = 0, y = 0;
};

[[noreturn]] void end_watcher()
{
   write_coverage_counts();   // GCOVR_EXCL_BR_LINE: counted after the counts are written
   _exit(0);   // GCOVR_EXCL_LINE: runs after the counts are written
}

// An error (the server refusing the mode) changes nothing more that could
// be done; a lost connection leaves nothing to put back.
int ignore_x_error(Display*, XErrorEvent*)
{
   return 0;
}

// GCOVR_EXCL_START: the server gone while the watcher puts the mode back;
// when the server goes while the program runs, the watcher mostly sees its
// connection gone before the program's socket, but that order is the
// kernel's (the watcher ends either way)
int end_on_lost_display(Display*)
{
   end_watcher();
}
// GCOVR_EXCL_STOP

// The timings XF86VidMode compares, of a mode and of the current mode line.
constexpr int TIMING_COUNT = 11;
using timings = std::array<unsigned, TIMING_COUNT>;

timings timings_of(const XF86VidModeModeInfo& m)
{
   return {m.dotclock, m.hdisplay, m.hsyncstart, m.hsyncend, m.htotal, m.hskew,
           m.vdisplay, m.vsyncstart, m.vsyncend, m.vtotal, m.flags};
}

timings timings_of(int dotclock, const XF86VidModeModeLine& l)
{
   return {static_cast<unsigned>(dotclock), l.hdisplay, l.hsyncstart, l.hsyncend, l.htotal,
           l.hskew, l.vdisplay, l.vsyncstart, l.vsyncend, l.vtotal, l.flags};
}

bool read_mode(Display* dpy, int screen, int& dotclock, XF86VidModeModeLine& line)
{
   if (!XF86VidModeGetModeLine(dpy, screen, &dotclock, &line))   // GCOVR_EXCL_BR_LINE: as below
      return false;   // GCOVR_EXCL_LINE: a server with the extension answers
   if (line.privsize > 0)   // GCOVR_EXCL_BR_LINE: the X.Org server's modes carry none
      XFree(line.c_private);   // GCOVR_EXCL_LINE: see above
   line.c_private = nullptr;
   line.privsize = 0;
   return true;
}

// A server where the switch can be made and put back: it has XF86VidMode
// and is not Xwayland, which emulates the switch for that client alone.
// (Xwayland names itself by the XWAYLAND extension from 23.1 on; an older
// one, Debian 12's, is watched, and its mode found as it was, since the
// emulated one was the program's alone.)
bool mode_can_switch(Display* dpy)
{
   int event_base = 0, error_base = 0, opcode = 0;
   if (!XF86VidModeQueryExtension(dpy, &event_base, &error_base))
      return false;
   return !XQueryExtension(dpy, "XWAYLAND", &opcode, &event_base, &error_base);
}

void copy_timings(XF86VidModeModeInfo& to, int dotclock, const XF86VidModeModeLine& line)
{
   to.dotclock = static_cast<unsigned>(dotclock);
   to.hdisplay = line.hdisplay;
   to.hsyncstart = line.hsyncstart;
   to.hsyncend = line.hsyncend;
   to.htotal = line.htotal;
   to.hskew = line.hskew;
   to.vdisplay = line.vdisplay;
   to.vsyncstart = line.vsyncstart;
   to.vsyncend = line.vsyncend;
   to.vtotal = line.vtotal;
   to.flags = line.flags;
}

// After a RandR change (xrandr --output O --mode M) the X.Org server's
// XF86VidMode record of the current mode, and its list of modes, stay as
// they were until a RandR query: a mode larger than the screen, which the
// server refuses to switch back to. The screen then shows the list's first
// mode of the screen's size, which RandR chose by the same order.
void take_the_screens_mode(Display* dpy, int screen, XF86VidModeModeInfo& mode)
{
   const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
   // (A mode too high alone is the same case; the tests change both.)
   if (mode.hdisplay <= w && mode.vdisplay <= h)   // GCOVR_EXCL_BR_LINE: see above
      return;
   int count = 0;
   XF86VidModeModeInfo** modes = nullptr;
   if (!XF86VidModeGetAllModeLines(dpy, screen, &count, &modes))   // GCOVR_EXCL_BR_LINE: as below
      return;   // GCOVR_EXCL_LINE: a server with the extension answers
   // From the end, so that the first of that size is the one kept.
   for (int i = count - 1; i >= 0; --i) {
      if (modes[i]->hdisplay == w && modes[i]->vdisplay == h) {
         mode = *modes[i];
         mode.privsize = 0;
         mode.c_private = nullptr;
      }
   }
   for (int i = 0; i < count; ++i)
      if (modes[i]->privsize > 0)   // GCOVR_EXCL_BR_LINE: the X.Org server's modes carry none
         XFree(modes[i]->c_private);   // GCOVR_EXCL_LINE: see above
   XFree(modes);
}

bool read_start_mode(Display* dpy, start_mode& start)
{
   const int screen = DefaultScreen(dpy);
   int dotclock = 0;
   XF86VidModeModeLine line{};
   if (!mode_can_switch(dpy))
      return false;
   // A server with the extension answers both.
   if (!read_mode(dpy, screen, dotclock, line) ||                    // GCOVR_EXCL_BR_LINE: see above
       !XF86VidModeGetViewPort(dpy, screen, &start.x, &start.y))    // GCOVR_EXCL_BR_LINE: see above
      return false;   // GCOVR_EXCL_LINE: see above
   copy_timings(start.info, dotclock, line);
   take_the_screens_mode(dpy, screen, start.info);
   return true;
}

// Puts the start's mode back if the screen is in another, and lets the
// server's own mode keys work again (the library locks them in full
// screen and unlocks them only in its own shut-down).
void put_back(Display* dpy, const start_mode& start)
{
   const int screen = DefaultScreen(dpy);
   int dotclock = 0;
   XF86VidModeModeLine now{};
   if (!read_mode(dpy, screen, dotclock, now) ||   // GCOVR_EXCL_BR_LINE: the extension answers
       timings_of(start.info) == timings_of(dotclock, now))
      return;
   XF86VidModeLockModeSwitch(dpy, screen, False);
   XF86VidModeModeInfo mode = start.info;
   XF86VidModeSwitchToMode(dpy, screen, &mode);
   XF86VidModeSetViewPort(dpy, screen, start.x, start.y);
   XSync(dpy, False);
}

// Standard input and output go to /dev/null, and no other file of the
// program's stays open here: a pipe that reads the program's output ends
// with the program, not with its watcher. The socket (above the standard
// streams, see start_mode_watch) becomes KEPT_FD.
constexpr int KEPT_FD = STDERR_FILENO + 1;

int keep_only(int socket)
{
   const int null = open("/dev/null", O_RDWR);
   dup2(null, STDIN_FILENO);
   dup2(null, STDOUT_FILENO);
   dup2(null, STDERR_FILENO);
   dup2(socket, KEPT_FD);
#ifdef SYS_close_range
   if (syscall(SYS_close_range, KEPT_FD + 1, ~0U, 0) == 0)   // GCOVR_EXCL_BR_LINE: a kernel before 5.9
      return KEPT_FD;
#endif
   // GCOVR_EXCL_START: only without close_range (a kernel before 5.9)
   const long last = sysconf(_SC_OPEN_MAX);
   for (int fd = KEPT_FD + 1; fd < last; ++fd)
      close(fd);
   return KEPT_FD;
   // GCOVR_EXCL_STOP
}

// Whether the connection went before the program did: nothing to put back.
bool program_gone_first(int socket, Display* dpy)
{
   pollfd watched[] = {{socket, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
   while (poll(watched, 2, -1) < 0) {   // GCOVR_EXCL_BR_LINE: no signal is handled here
   }
   return watched[0].revents != 0;
}

[[noreturn]] void watch(int socket)
{
   for (int sig : STOP_SIGNALS)
      signal(sig, SIG_IGN);
   // Its own bounds, by SIGALRM's default action (the program's start
   // watchdog's handler is not for this process).
   signal(SIGALRM, SIG_DFL);
   sigset_t none;
   sigemptyset(&none);
   sigprocmask(SIG_SETMASK, &none, nullptr);
   socket = keep_only(socket);
   XSetIOErrorHandler(end_on_lost_display);
   XSetErrorHandler(ignore_x_error);

   alarm(CONNECT_BOUND_S);
   start_mode start;
   Display* dpy = XOpenDisplay(nullptr);
   const bool watching = dpy && read_start_mode(dpy, start);
   alarm(0);
   const char answer = watching ? WATCHING : NOTHING;
   if (write(socket, &answer, 1) != 1 || !watching)   // GCOVR_EXCL_BR_LINE: the program waits to read it
      end_watcher();

   // Which end the watcher sees first when the server goes while the
   // program runs is the kernel's order (see end_on_lost_display).
   if (program_gone_first(socket, dpy)) {   // GCOVR_EXCL_BR_LINE: see above
      alarm(RESTORE_BOUND_S);
      put_back(dpy, start);
   }
   end_watcher();
}

}  // namespace

void start_mode_watch()
{
   int ends[2];
   if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)   // GCOVR_EXCL_BR_LINE: out of files
      return;   // GCOVR_EXCL_LINE: see above
   // Both ends above the standard streams, even if the program was started
   // without them: nothing the program writes there reaches the watcher.
   for (int& end : ends) {
      const int moved = fcntl(end, F_DUPFD_CLOEXEC, KEPT_FD + 1);
      close(end);
      end = moved;
   }
   const pid_t pid = fork();
   if (pid == 0) {
      close(ends[0]);
      watch(ends[1]);
   }
   close(ends[1]);
   if (pid < 0) {   // GCOVR_EXCL_BR_LINE: out of processes; the library would not start either
      close(ends[0]);   // GCOVR_EXCL_LINE: see above
      return;   // GCOVR_EXCL_LINE: see above
   }
   // The watcher's answer, within its own bound (the start watchdog, if
   // armed, ends the program sooner on a stop signal or its own bound).
   char answer = NOTHING;
   ssize_t got = 0;
   do
      got = read(ends[0], &answer, 1);
   while (got < 0 && errno == EINTR);   // GCOVR_EXCL_BR_LINE: the watchdog's handler restarts it
   // (Nothing read: the watcher ended by its bound before it answered.)
   if (got == 1 && answer == WATCHING) {   // GCOVR_EXCL_BR_LINE: see above
      watcher = pid;
      program_end = ends[0];
      return;
   }
   close(ends[0]);
   while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {   // GCOVR_EXCL_BR_LINE: as above
   }
}

void finish_mode_watch(int bound_ms)
{
   const pid_t pid = watcher;
   if (pid <= 0)
      return;
   watcher = -1;
   close(program_end);
   program_end = -1;
   if (bound_ms < 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {   // GCOVR_EXCL_BR_LINE: as above
      }
      return;
   }
   const timespec step{0, WAIT_STEP_NS};
   for (long waited_ns = 0; waitpid(pid, nullptr, WNOHANG) == 0; waited_ns += WAIT_STEP_NS) {
      if (waited_ns >= bound_ms * NS_PER_MS)
         return;
      nanosleep(&step, nullptr);
   }
}
