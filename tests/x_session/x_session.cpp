// Test support for driving the real program under Xvfb, Xwayland or Xorg
// (see x_session.h).
#include "x_session.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

constexpr int SERVER_START_TIMEOUT_MS = 60000;   // a bound for a busy machine, Xvfb's or weston's
constexpr int SERVER_STOP_MS = 5000;           // SIGKILL after it
constexpr int EXEC_FAILED = 127;               // a forked child's status when exec fails
// What CAR_X_SESSION may say, and the depth of Xwayland's screen.
constexpr const char* SESSION_VARIABLE = "CAR_X_SESSION";
constexpr const char* XVFB_SESSION = "xvfb";
constexpr const char* WESTON_SESSION = "weston";
constexpr const char* XORG_SESSION = "xorg";
constexpr int XWAYLAND_DEPTH = 24;
// Under Xorg: the screen kind and the depth the session's screen gets.
constexpr const char* XORG_SCREEN_VARIABLE = "CAR_XORG_SCREEN";
constexpr const char* WITH_800X600 = "800x600";
constexpr const char* WITHOUT_800X600 = "no-800x600";
constexpr const char* XORG_DEPTH_VARIABLE = "CAR_XORG_DEPTH";
constexpr int XORG_DEPTHS[] = {24, 16, 15};
// How much of Xorg's log a failed start's message quotes, from its end.
constexpr std::size_t LOG_TAIL = 2000;
// weston's log line once Xwayland's display takes connections.
constexpr const char* XSERVER_LISTENING = "xserver listening on display :";
constexpr const char* WAYLAND_SOCKET = "wayland-car";   // in the session's own runtime folder
// How often a wait looks again for a program's end and for a server that
// takes connections.
constexpr int EXIT_POLL_MS = 10;
constexpr int CONNECT_POLL_MS = 50;
#ifdef CAR_COVERAGE
// A coverage build's program writes its counts when a stop signal ends it,
// which it does within this bound (SIGKILL after it).
constexpr int COUNTS_STOP_MS = 10000;
#endif

// In a freshly forked child: die with the parent.
void die_with_parent()
{
   // The setting survives exec, so the server or program started next is killed too if the test
   // process ends without stopping it.
   prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Reads what a server started with -displayfd writes to the pipe's read
// end (its display number and a newline, once it takes clients), up to
// SERVER_START_TIMEOUT_MS or the pipe's end, and closes it.
std::string read_display_number(int fd)
{
   std::string number;
   const long long deadline = now_ms() + SERVER_START_TIMEOUT_MS;
   while (number.find('\n') == std::string::npos && now_ms() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
         continue;
      char buf[32];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0)
         break;
      number.append(buf, static_cast<size_t>(n));
   }
   close(fd);
   return number;
}

}  // namespace

bool start_xvfb(xvfb_server& server, int w, int h, int depth, std::string& error)
{
   int fds[2];
   if (pipe(fds) != 0) {
      error = "pipe failed";
      return false;
   }
   const pid_t pid = fork();
   if (pid < 0) {
      error = "fork failed";
      return false;
   }
   if (pid == 0) {
      die_with_parent();
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
   }
   close(fds[1]);

   // Xvfb writes its display number once it is ready for clients.
   const std::string number = read_display_number(fds[0]);
   server.pid = pid;
   if (number.find('\n') == std::string::npos) {
      error = "Xvfb did not start (is the xvfb package installed?)";
      stop_xvfb(server);
      return false;
   }
   server.display = std::atoi(number.c_str());
   return true;
}

namespace {

// Whether the window has the property, of any type.
bool has_property(Display* dpy, Window w, Atom property)
{
   Atom type = 0;
   int format = 0;
   unsigned long items = 0, after = 0;
   unsigned char* data = nullptr;
   // Success alone does not prove that the property exists: for a missing one Xlib also returns
   // Success, with type 0. One item is enough to ask for.
   const bool read = XGetWindowProperty(dpy, w, property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                                        &after, &data) == Success;
   if (data)
      XFree(data);
   return read && type != 0;
}

// A failed start's reason, with what weston wrote.
std::string weston_failure(const xvfb_server& server, const std::string& why)
{
   // read_file gives an empty string for a file that is not there, so this also works before
   // weston has written anything.
   return why + "; its output: \"" + read_file(server.runtime_dir + "/output") + "\"; its log: \"" +
          read_file(server.runtime_dir + "/weston.log") + "\"";
}

}  // namespace

// Starts weston in stages: the runtime folder, the process, the display number from its log, a
// held connection and last the window manager. One deadline covers all the waits, and a failure
// after the folder is made goes through stop_xvfb, which undoes the stages reached.
bool start_weston(xvfb_server& server, int w, int h, std::string& error)
{
   // A runtime folder of its own (mkdtemp makes it 0700, as Wayland asks),
   // so its socket and lock meet no other compositor's.
   char runtime[] = "/tmp/car-weston-XXXXXX";
   // mkdtemp writes the final name over the X's, so runtime has to be a writable array.
   if (!mkdtemp(runtime)) {
      error = "cannot make weston's runtime folder";
      return false;
   }
   // Recorded at once, so that stop_xvfb removes the folder whichever later stage fails.
   server.runtime_dir = runtime;
   const std::string log = server.runtime_dir + "/weston.log";
   const std::string output = server.runtime_dir + "/output";
   // No idle time: the shell would lock the screen.
   const std::vector<std::string> argv = {"weston",
                                          "--backend=headless-backend.so",
                                          "--use-pixman",
                                          "--no-config",
                                          "--idle-time=0",
                                          "--xwayland",
                                          std::string("--socket=") + WAYLAND_SOCKET,
                                          "--width=" + std::to_string(w),
                                          "--height=" + std::to_string(h),
                                          "--log=" + log};
   // args points into the strings of argv, which must stay alive and unchanged until the exec.
   std::vector<char*> args;
   for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
   args.push_back(nullptr);
   const pid_t pid = fork();
   if (pid < 0) {
      error = "fork failed";
      stop_xvfb(server);
      return false;
   }
   if (pid == 0) {
      die_with_parent();
      // What weston prints goes to a file in the runtime folder, where weston_failure finds it.
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      // Set after the fork, so the test process keeps its own environment.
      setenv("XDG_RUNTIME_DIR", server.runtime_dir.c_str(), 1);
      // Its own backend, not one nested in a session the tests run in.
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("WAYLAND_SOCKET");
      unsetenv("DISPLAY");
      execvp(args[0], args.data());
      _exit(EXEC_FAILED);
   }
   server.pid = pid;

   // weston takes a free display number for Xwayland and names it in its
   // log; Xwayland itself starts with the first client.
   const long long deadline = now_ms() + SERVER_START_TIMEOUT_MS;
   for (;;) {
      // The whole log is read afresh each round, and it is empty until weston creates it.
      const std::string text = read_file(log);
      const std::size_t at = text.find(XSERVER_LISTENING);
      // The line must be complete before its number is read: a log caught in the middle of a write
      // could show ":1" of ":12".
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
         server.display = std::atoi(text.c_str() + at + std::strlen(XSERVER_LISTENING));
         break;
      }
      int status = 0;
      // This call reaps an ended weston. Its pid may then be used again by the system, so it is
      // cleared before stop_xvfb could signal it.
      if (waitpid(pid, &status, WNOHANG) == pid) {
         server.pid = -1;
         // Status 127 comes from the child's _exit after a failed exec and suggests a missing
         // package; any other end is reported with weston's own output.
         error = WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED
                     ? "weston did not start (are the weston and xwayland packages installed?)"
                     : weston_failure(server, "weston ended as it started");
         stop_xvfb(server);
         return false;
      }
      if (now_ms() >= deadline) {
         error = weston_failure(server, "weston named no X display within " +
                                            std::to_string(SERVER_START_TIMEOUT_MS / 1000) + " s");
         stop_xvfb(server);
         return false;
      }
      sleep_ms(CONNECT_POLL_MS);
   }
   // Xwayland ends with its last client: this connection keeps it for the
   // session. Its window manager (weston's) marks the root once it runs.
   server.held = open_display(server, static_cast<int>(std::max(0LL, deadline - now_ms())));
   // The connection was given only what is left of the deadline, at least 0, and with 0
   // open_display still tries once.
   if (!server.held) {
      error = weston_failure(server, "Xwayland took no connection");
      stop_xvfb(server);
      return false;
   }
   const Atom wm_check = XInternAtom(server.held, "_NET_SUPPORTING_WM_CHECK", False);
   // Any type of property will do, as only its presence on the root is of interest.
   while (!has_property(server.held, DefaultRootWindow(server.held), wm_check)) {
      if (now_ms() >= deadline) {
         error = weston_failure(server, "weston's X window manager did not start");
         stop_xvfb(server);
         return false;
      }
      sleep_ms(CONNECT_POLL_MS);
   }
   return true;
}

namespace {

// Xorg's configuration: the dummy driver, with memory for the whole
// desktop at any depth, and a monitor whose ranges decide which of the
// server's built-in (VESA) modes the driver offers, whatever Modes says.
// The wide ranges take every one that fits the Virtual size, 800 x 600
// among them. The narrow ones (horizontal 40-70 kHz, vertical 58-62 Hz)
// leave out every 800 x 600 mode (the 60 Hz one runs at 37.9 kHz, the
// others above 62 Hz), and keep 1024 x 768 at 60 Hz (48.4 kHz). The
// desktop's own mode is given by its timings (CEA's 1080p, 67.5 kHz, 60 Hz):
// the built-in 1920 x 1080 needs reduced blanking. No input devices are
// looked for: XTEST's virtual ones are enough.
std::string xorg_configuration(int depth, xorg_screen screen)
{
   const bool wide = screen == xorg_screen::with_800x600;
   const std::string d = std::to_string(depth);
   std::ostringstream c;
   c << "Section \"ServerFlags\"\n"
        "  Option \"AutoAddDevices\" \"false\"\n"
        "  Option \"AutoAddGPU\" \"false\"\n"
        "  Option \"AutoBindGPU\" \"false\"\n"
        "EndSection\n"
        "Section \"Device\"\n"
        "  Identifier \"dummy\"\n"
        "  Driver \"dummy\"\n"
        "  VideoRam 256000\n"
        "EndSection\n"
        "Section \"Monitor\"\n"
        "  Identifier \"monitor\"\n"
     << (wide ? "  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n"
              : "  HorizSync 40.0 - 70.0\n  VertRefresh 58.0 - 62.0\n")
     << "  Modeline \"" << XORG_SCREEN_W << "x" << XORG_SCREEN_H
     << "\" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync\n"
        "EndSection\n"
        "Section \"Screen\"\n"
        "  Identifier \"screen\"\n"
        "  Device \"dummy\"\n"
        "  Monitor \"monitor\"\n"
        "  DefaultDepth " << d << "\n"
        "  SubSection \"Display\"\n"
        "    Depth " << d << "\n"
        "    Virtual " << XORG_SCREEN_W << " " << XORG_SCREEN_H << "\n"
        "    Modes \"" << XORG_SCREEN_W << "x" << XORG_SCREEN_H << "\"\n"
        "  EndSubSection\n"
        "EndSection\n";
   return c.str();
}

// A failed start's reason, with the end of Xorg's log and its output.
std::string xorg_failure(const xvfb_server& server, const std::string& why)
{
   std::string log = read_file(server.runtime_dir + "/Xorg.log");
   if (log.size() > LOG_TAIL)
      log = "..." + log.substr(log.size() - LOG_TAIL);
   return why + "; its output: \"" + read_file(server.runtime_dir + "/output") + "\"; its log ends: \"" +
          log + "\"";
}

}  // namespace

bool start_xorg(xvfb_server& server, int depth, xorg_screen screen, std::string& error)
{
   if (std::find(std::begin(XORG_DEPTHS), std::end(XORG_DEPTHS), depth) == std::end(XORG_DEPTHS)) {
      error = "the Xorg session's depth is 24, 16 or 15, not " + std::to_string(depth);
      return false;
   }
   // A folder of its own for the configuration, a configuration folder
   // of its own (so that none of the system's is read; Xorg takes one only
   // with a file in it), the log and the output.
   char folder[] = "/tmp/car-xorg-XXXXXX";
   if (!mkdtemp(folder)) {
      error = "cannot make Xorg's folder";
      return false;
   }
   server.runtime_dir = folder;
   const std::string config = server.runtime_dir + "/xorg.conf";
   const std::string config_dir = server.runtime_dir + "/xorg.conf.d";
   const std::string log = server.runtime_dir + "/Xorg.log";
   const std::string output = server.runtime_dir + "/output";
   {
      std::ofstream out(config);
      out << xorg_configuration(depth, screen);
      const bool made = out.flush() && mkdir(config_dir.c_str(), 0700) == 0;
      std::ofstream none(config_dir + "/none.conf");
      none << "# The test's Xorg reads no configuration folder of the system's.\n";
      if (!made || !none.flush()) {
         error = "cannot write Xorg's configuration in " + server.runtime_dir;
         stop_xvfb(server);
         return false;
      }
   }
   int fds[2];
   if (pipe(fds) != 0) {
      error = "pipe failed";
      stop_xvfb(server);
      return false;
   }
   const std::string fd = std::to_string(fds[1]);
   const std::vector<std::string> argv = {"Xorg", "-displayfd", fd, "-config", config, "-configdir", config_dir,
                                          "-logfile", log, "-noreset", "-novtswitch", "-sharevts",
                                          "-nolisten", "tcp"};
   std::vector<char*> args;
   for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
   args.push_back(nullptr);
   const pid_t pid = fork();
   if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      error = "fork failed";
      stop_xvfb(server);
      return false;
   }
   if (pid == 0) {
      die_with_parent();
      // A group of its own, so that its stop reaches what it starts.
      setpgid(0, 0);
      close(fds[0]);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      unsetenv("DISPLAY");
      execvp(args[0], args.data());
      _exit(EXEC_FAILED);
   }
   close(fds[1]);
   server.pid = pid;
   server.own_group = true;

   // Xorg writes its display number once it takes clients.
   const std::string number = read_display_number(fds[0]);
   if (number.find('\n') == std::string::npos) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
         server.pid = -1;
         error = WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED
                     ? "Xorg did not start (are the xserver-xorg-core and xserver-xorg-video-dummy "
                       "packages installed?)"
                     : xorg_failure(server, "Xorg ended as it started (" +
                                                std::string(getuid() == 0 ? "" : "not as root; ") + "status " +
                                                std::to_string(status) + ")");
      } else {
         error = xorg_failure(server, "Xorg named no display within " +
                                          std::to_string(SERVER_START_TIMEOUT_MS / 1000) + " s");
      }
      stop_xvfb(server);
      return false;
   }
   server.display = std::atoi(number.c_str());
   return true;
}

// start_x_session and grab both ask this, so the server started and the way of grabbing agree as
// long as the variable does not change in between.
bool under_xwayland()
{
   const char* session = std::getenv(SESSION_VARIABLE);
   return session && std::strcmp(session, WESTON_SESSION) == 0;
}

bool under_xorg()
{
   const char* session = std::getenv(SESSION_VARIABLE);
   return session && std::strcmp(session, XORG_SESSION) == 0;
}

xorg_screen xorg_screen_asked()
{
   const char* screen = std::getenv(XORG_SCREEN_VARIABLE);
   return screen && std::strcmp(screen, WITHOUT_800X600) == 0 ? xorg_screen::without_800x600
                                                               : xorg_screen::with_800x600;
}

int session_depth(int depth)
{
   const char* asked = std::getenv(XORG_DEPTH_VARIABLE);
   return under_xorg() && asked && *asked ? std::atoi(asked) : depth;
}

bool start_x_session(xvfb_server& server, int w, int h, int depth, std::string& error)
{
   const char* session = std::getenv(SESSION_VARIABLE);
   if (session && *session && std::strcmp(session, XVFB_SESSION) != 0 &&
       std::strcmp(session, WESTON_SESSION) != 0 && std::strcmp(session, XORG_SESSION) != 0) {
      error = std::string(SESSION_VARIABLE) + " is \"" + session + "\", none of " + XVFB_SESSION + ", " +
              WESTON_SESSION + " and " + XORG_SESSION;
      return false;
   }
   if (under_xorg()) {
      const char* screen = std::getenv(XORG_SCREEN_VARIABLE);
      if (screen && *screen && std::strcmp(screen, WITH_800X600) != 0 &&
          std::strcmp(screen, WITHOUT_800X600) != 0) {
         error = std::string(XORG_SCREEN_VARIABLE) + " is \"" + screen + "\", neither " + WITH_800X600 +
                 " nor " + WITHOUT_800X600;
         return false;
      }
      return start_xorg(server, session_depth(depth), xorg_screen_asked(), error);
   }
   if (!under_xwayland())
      return start_xvfb(server, w, h, depth, error);
   if (depth != XWAYLAND_DEPTH) {
      error = "Xwayland's screen is " + std::to_string(XWAYLAND_DEPTH) + " bits deep, not " +
              std::to_string(depth);
      return false;
   }
   return start_weston(server, w, h, error);
}

void stop_xvfb(xvfb_server& server)
{
   // The connection goes before its server: Xlib would end this process on
   // a connection whose server has gone.
   if (server.held) {
      XCloseDisplay(server.held);
      server.held = nullptr;
   }
   // weston ends Xwayland and its own clients as it ends; Xorg's group
   // holds what it started.
   if (server.pid > 0) {
      const pid_t target = server.own_group ? -server.pid : server.pid;
      kill(target, SIGTERM);
      int status;
      if (!wait_for_exit(server.pid, SERVER_STOP_MS, status)) {
         kill(target, SIGKILL);
         waitpid(server.pid, &status, 0);
      } else if (server.own_group) {
         kill(target, SIGKILL);
      }
   }
   remove_tree(server.runtime_dir);
   server.runtime_dir.clear();
   server.own_group = false;
   server.pid = -1;
   server.display = -1;
}

std::string display_name(const xvfb_server& server)
{
   return ":" + std::to_string(server.display);
}

// Returns the child's pid, or -1 when the fork failed. Later failures show only in the exit
// status: 126 when the working folder cannot be entered, 127 when the program cannot be run.
pid_t start_program(const std::vector<std::string>& argv, const std::string& workdir,
                    const char* display, const std::string& logdir)
{
   std::vector<char*> args;
   for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
   args.push_back(nullptr);

   const pid_t pid = fork();
   // Both the parent and a failed fork leave here; the rest runs in the child alone.
   if (pid != 0)
      return pid;
   die_with_parent();
   // The logs are opened before chdir, so a relative logdir is taken from the caller's folder.
   const int out = open((logdir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   const int err = open((logdir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   const int in = open("/dev/null", O_RDONLY);
   dup2(in, STDIN_FILENO);
   dup2(out, STDOUT_FILENO);
   dup2(err, STDERR_FILENO);
   if (chdir(workdir.c_str()) != 0)
      _exit(126);
   // A null display removes the variable, so the program runs without an X display to find.
   if (display)
      setenv("DISPLAY", display, 1);
   else
      unsetenv("DISPLAY");
   // This comes after chdir, so a relative program path containing a slash is taken from workdir.
   execvp(args[0], args.data());
   _exit(127);
}

// True means that the child has ended and been reaped, so its pid must not be used again. False
// means that the time ran out or that waitpid failed, as it does for a pid that is not a child;
// status then holds no result.
bool wait_for_exit(pid_t pid, int timeout_ms, int& status)
{
   const long long deadline = now_ms() + timeout_ms;
   for (;;) {
      // Looks before checking the deadline, so a timeout of 0 still notices a child that has
      // already ended.
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid)
         return true;
      if (r < 0 || now_ms() >= deadline)
         return false;
      sleep_ms(EXIT_POLL_MS);
   }
}

void kill_program(pid_t& pid)
{
   // The test matters: kill with a pid of -1 would signal every process this user may signal. The
   // pid is passed by reference and left at -1, so a second call does nothing.
   if (pid > 0) {
      int status;
#ifdef CAR_COVERAGE
      // When the program does not end in time, control falls through to SIGKILL.
      if (kill(pid, SIGTERM) == 0 && wait_for_exit(pid, COUNTS_STOP_MS, status)) {
         pid = -1;
         return;
      }
#endif
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
   }
   pid = -1;
}

std::string make_temp_dir()
{
   char tmpl[] = "/tmp/car-test-XXXXXX";
   const char* dir = mkdtemp(tmpl);
   // An empty string reports failure, and remove_tree ignores an empty path.
   return dir ? dir : "";
}

void remove_tree(const std::string& path)
{
   if (path.empty())
      return;
   // With an error code remove_all does not throw, so a file that cannot be deleted does not fail
   // the test.
   std::error_code ignored;
   std::filesystem::remove_all(path, ignored);
}

// Reads the bytes as they are, without newline conversion. A missing or unreadable file gives the
// same empty string as an empty one.
std::string read_file(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

std::vector<std::string> list_tree(const std::string& dir)
{
   namespace fs = std::filesystem;
   std::vector<std::string> out;
   std::error_code ec;
   // Lists folders as well as files, relative to dir and with forward slashes. An error ends the
   // walk without throwing, so a missing dir gives an empty list.
   for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().lexically_relative(dir).generic_string());
   // Folder order is not defined, so sorting is what makes two listings comparable.
   std::sort(out.begin(), out.end());
   return out;
}

// Retries until the server takes connections. The first attempt comes before the deadline check,
// and the caller closes the connection returned.
Display* open_display(const xvfb_server& server, int timeout_ms)
{
   const std::string name = display_name(server);
   const long long deadline = now_ms() + timeout_ms;
   for (;;) {
      if (Display* dpy = XOpenDisplay(name.c_str()))
         return dpy;
      if (now_ms() >= deadline)
         return nullptr;
      sleep_ms(CONNECT_POLL_MS);
   }
}

namespace {

// Xlib's default handler would end the process on an error such as BadWindow.
int ignore_x_error(Display*, XErrorEvent*)
{
   return 0;
}

// What the mapped top-level windows show in the rectangle, bottom to top,
// black where none is. A window may go meanwhile: its errors are ignored.
bool grab_windows(Display* dpy, int x, int y, int w, int h, rgb_image& out)
{
   out.w = w;
   out.h = h;
   // Sized and cleared first, so parts that no window covers stay 0, which is black.
   out.pixels.assign(static_cast<size_t>(w) * h, 0);
   Window root = 0, parent = 0;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
      return false;
   // The handler holds for the whole process, so the earlier one is kept and put back below.
   const XErrorHandler kept = XSetErrorHandler(ignore_x_error);
   // XQueryTree lists the children bottom to top, so a higher window overwrites the lower ones
   // just as it covers them on the screen.
   for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      // An InputOnly window has no pixels, and the server refuses to read a window that is not
      // viewable.
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput)
         continue;
      // The window's inside, past its border, on the screen.
      const int inside_x = a.x + a.border_width, inside_y = a.y + a.border_width;
      // Cuts the window to the rectangle, in screen coordinates. With x = 100, w = 200 and an
      // inside from 50 to 150, left is 100 and right 150: window columns 50 to 99 land in output
      // columns 0 to 49.
      const int left = std::max(x, inside_x), top = std::max(y, inside_y);
      const int right = std::min(x + w, inside_x + a.width), bottom = std::min(y + h, inside_y + a.height);
      rgb_image part;
      if (left >= right || top >= bottom ||
          !grab_drawable(dpy, children[i], left - inside_x, top - inside_y, right - left, bottom - top, part))
         continue;
      // Row by row, since part and out differ in width.
      for (int j = 0; j < part.h; ++j)
         std::copy_n(&part.pixels[static_cast<size_t>(j) * part.w], part.w,
                     &out.pixels[static_cast<size_t>(top - y + j) * w + (left - x)]);
   }
   // Waits until the server has answered everything, so that late errors still meet the ignoring
   // handler and not the restored one.
   XSync(dpy, False);
   XSetErrorHandler(kept);
   if (children)
      XFree(children);
   return true;
}

}  // namespace

bool grab(Display* dpy, int x, int y, int w, int h, rgb_image& out)
{
   // Xwayland is rootless: reading its root window is refused (BadMatch).
   if (under_xwayland())
      return grab_windows(dpy, x, y, w, h, out);
   return grab_drawable(dpy, DefaultRootWindow(dpy), x, y, w, h, out);
}

namespace {

// A pixel of the image as the X server stores it: read in place where its
// layout is this machine's (32 or 16 bits, least significant byte first),
// which is quick enough to grab a moving car twice before it moves; else
// through Xlib.
// As XGetPixel does, the bits above the image's depth are left out: a
// 24-bit pixmap's padding byte is not the pixel's (under Wine it is not 0).
unsigned long raw_pixel(const XImage* img, bool in_place, int i, int j)
{
   if (!in_place)
      return XGetPixel(const_cast<XImage*>(img), i, j);
   const char* row = img->data + static_cast<std::ptrdiff_t>(j) * img->bytes_per_line;
   const unsigned long depth_bits =
       img->depth >= img->bits_per_pixel ? ~0ul : (1ul << img->depth) - 1;
   if (img->bits_per_pixel == 32) {
      std::uint32_t p = 0;
      std::memcpy(&p, row + static_cast<std::ptrdiff_t>(i) * 4, sizeof p);
      return p & depth_bits;
   }
   std::uint16_t p = 0;
   std::memcpy(&p, row + static_cast<std::ptrdiff_t>(i) * 2, sizeof p);
   return p & depth_bits;
}

}  // namespace

bool grab_drawable(Display* dpy, Drawable d, int x, int y, int w, int h, rgb_image& out)
{
   XImage* img = XGetImage(dpy, d, x, y, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), AllPlanes, ZPixmap);
   if (!img)
      return false;
   out.w = w;
   out.h = h;
   out.pixels.resize(static_cast<size_t>(w) * h);

   // Turn the screen's pixel format into 0xRRGGBB. Masks give true and
   // direct colour, each channel's values scaled to 8 bits by a table made
   // once a grab; anything else goes through the colour map.
   const unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
   const bool masked = masks[0] && masks[1] && masks[2];
   int shift[3] = {0, 0, 0}, bits[3] = {0, 0, 0};
   std::vector<std::uint32_t> scaled[3];
   for (int c = 0; c < 3 && masked; ++c) {
      unsigned long m = masks[c];
      while (!(m & 1)) { m >>= 1; ++shift[c]; }
      while (m & 1) { m >>= 1; ++bits[c]; }
      const unsigned long max = (1ul << bits[c]) - 1;
      scaled[c].resize(max + 1);
      for (unsigned long v = 0; v <= max; ++v)
         scaled[c][v] = static_cast<std::uint32_t>((v * 255 + max / 2) / max);
   }
   const bool in_place = img->format == ZPixmap && img->byte_order == LSBFirst &&
                         std::endian::native == std::endian::little &&
                         (img->bits_per_pixel == 32 || img->bits_per_pixel == 16);
   Colormap cmap = DefaultColormap(dpy, DefaultScreen(dpy));
   for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
         const unsigned long p = raw_pixel(img, in_place, i, j);
         std::uint32_t rgb = 0;
         if (masked) {
            for (int c = 0; c < 3; ++c)
               rgb = (rgb << 8) | scaled[c][(p & masks[c]) >> shift[c]];
         } else {
            XColor xc;
            xc.pixel = p;
            XQueryColor(dpy, cmap, &xc);
            rgb = static_cast<std::uint32_t>(((xc.red >> 8) << 16) | ((xc.green >> 8) << 8) | (xc.blue >> 8));
         }
         out.pixels[static_cast<size_t>(j) * w + i] = rgb;
      }
   }
   XDestroyImage(img);
   return true;
}

// Asks windows to close the way a window manager does and returns how many were asked. Only direct
// children of the root are considered, and 0 also covers a failed query.
int send_close_request(Display* dpy)
{
   const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
   const Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
   Window root_return, parent;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count))
      return 0;
   int asked = 0;
   for (unsigned i = 0; i < count; ++i) {
      Atom* taken = nullptr;
      int n = 0;
      if (!XGetWMProtocols(dpy, children[i], &taken, &n))
         continue;
      // Only a window that lists WM_DELETE_WINDOW expects this message, so others are passed over.
      if (std::find(taken, taken + n, delete_window) != taken + n) {
         XEvent e{};
         e.xclient.type = ClientMessage;
         e.xclient.window = children[i];
         e.xclient.message_type = protocols;
         e.xclient.format = 32;
         // The message carries the chosen protocol in its first item and a time in its second.
         e.xclient.data.l[0] = static_cast<long>(delete_window);
         e.xclient.data.l[1] = CurrentTime;
         // With an empty event mask the server sends the event to the client that created the
         // window.
         XSendEvent(dpy, children[i], False, NoEventMask, &e);
         ++asked;
      }
      XFree(taken);
   }
   if (children)
      XFree(children);
   // Makes sure the requests have reached the server; it does not wait for the programs to close.
   XSync(dpy, False);
   return asked;
}

// Sends the keys in the order given, all down or all up. A key symbol is turned into its key code
// only, so a shifted symbol needs its modifier in the list.
void press_keys(Display* dpy, const std::vector<KeySym>& keys, bool down)
{
   for (KeySym k : keys)
      XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), down ? True : False, CurrentTime);
   // Without this the events could stay in Xlib's buffer, and the sleep in hold_keys would pass
   // before the press was sent.
   XSync(dpy, False);
}

// Blocks for the whole hold. The keys are released in the order they were pressed.
void hold_keys(Display* dpy, const std::vector<KeySym>& keys, int hold_ms)
{
   press_keys(dpy, keys, true);
   sleep_ms(hold_ms);
   press_keys(dpy, keys, false);
}

bool read_video_mode(Display* dpy, video_mode& mode)
{
   int event_base = 0, error_base = 0;
   if (!XF86VidModeQueryExtension(dpy, &event_base, &error_base))
      return false;
   int dotclock = 0;
   XF86VidModeModeLine line{};
   if (!XF86VidModeGetModeLine(dpy, DefaultScreen(dpy), &dotclock, &line))
      return false;
   if (line.privsize > 0 && line.c_private)
      XFree(line.c_private);
   mode.w = line.hdisplay;
   mode.h = line.vdisplay;
   mode.dotclock = dotclock;
   mode.htotal = line.htotal;
   mode.vtotal = line.vtotal;
   return true;
}

std::string describe_mode(const video_mode& mode)
{
   return std::to_string(mode.w) + " x " + std::to_string(mode.h) + " (" + std::to_string(mode.dotclock) +
          " kHz, " + std::to_string(mode.htotal) + " x " + std::to_string(mode.vtotal) + ")";
}

std::ostream& operator<<(std::ostream& out, const video_mode& mode)
{
   return out << describe_mode(mode);
}

void sleep_ms(int ms)
{
   std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A steady clock does not jump when the system time is set, so deadlines hold. Its zero point is
// arbitrary: only differences between two calls mean anything.
long long now_ms()
{
   using namespace std::chrono;
   return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
