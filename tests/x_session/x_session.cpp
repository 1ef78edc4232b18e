// Test support for driving the real program under Xvfb (see x_session.h).
#include "x_session.h"

#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr int XVFB_START_TIMEOUT_MS = 60000;   // a bound for a busy machine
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
   prctl(PR_SET_PDEATHSIG, SIGKILL);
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
   std::string number;
   const long long deadline = now_ms() + XVFB_START_TIMEOUT_MS;
   while (number.find('\n') == std::string::npos && now_ms() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
         continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0)
         break;
      number.append(buf, static_cast<size_t>(n));
   }
   close(fds[0]);
   server.pid = pid;
   if (number.find('\n') == std::string::npos) {
      error = "Xvfb did not start (is the xvfb package installed?)";
      stop_xvfb(server);
      return false;
   }
   server.display = std::atoi(number.c_str());
   return true;
}

void stop_xvfb(xvfb_server& server)
{
   if (server.pid > 0) {
      kill(server.pid, SIGTERM);
      int status;
      if (!wait_for_exit(server.pid, 5000, status)) {
         kill(server.pid, SIGKILL);
         waitpid(server.pid, &status, 0);
      }
   }
   server.pid = -1;
   server.display = -1;
}

std::string display_name(const xvfb_server& server)
{
   return ":" + std::to_string(server.display);
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& workdir,
                    const char* display, const std::string& logdir)
{
   std::vector<char*> args;
   for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
   args.push_back(nullptr);

   const pid_t pid = fork();
   if (pid != 0)
      return pid;
   die_with_parent();
   const int out = open((logdir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   const int err = open((logdir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   const int in = open("/dev/null", O_RDONLY);
   dup2(in, STDIN_FILENO);
   dup2(out, STDOUT_FILENO);
   dup2(err, STDERR_FILENO);
   if (chdir(workdir.c_str()) != 0)
      _exit(126);
   if (display)
      setenv("DISPLAY", display, 1);
   else
      unsetenv("DISPLAY");
   execvp(args[0], args.data());
   _exit(127);
}

bool wait_for_exit(pid_t pid, int timeout_ms, int& status)
{
   const long long deadline = now_ms() + timeout_ms;
   for (;;) {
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
   if (pid > 0) {
      int status;
#ifdef CAR_COVERAGE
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
   return dir ? dir : "";
}

void remove_tree(const std::string& path)
{
   if (path.empty())
      return;
   std::error_code ignored;
   std::filesystem::remove_all(path, ignored);
}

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
   for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().lexically_relative(dir).generic_string());
   std::sort(out.begin(), out.end());
   return out;
}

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

bool grab(Display* dpy, int x, int y, int w, int h, rgb_image& out)
{
   return grab_drawable(dpy, DefaultRootWindow(dpy), x, y, w, h, out);
}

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
   // direct colour; anything else goes through the colour map.
   const unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
   const bool masked = masks[0] && masks[1] && masks[2];
   int shift[3] = {0, 0, 0}, bits[3] = {0, 0, 0};
   for (int c = 0; c < 3 && masked; ++c) {
      unsigned long m = masks[c];
      while (!(m & 1)) { m >>= 1; ++shift[c]; }
      while (m & 1) { m >>= 1; ++bits[c]; }
   }
   Colormap cmap = DefaultColormap(dpy, DefaultScreen(dpy));
   for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
         const unsigned long p = XGetPixel(img, i, j);
         std::uint32_t rgb = 0;
         if (masked) {
            for (int c = 0; c < 3; ++c) {
               const unsigned long v = (p & masks[c]) >> shift[c];
               const unsigned long max = (1ul << bits[c]) - 1;
               rgb = (rgb << 8) | static_cast<std::uint32_t>((v * 255 + max / 2) / max);
            }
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
      if (std::find(taken, taken + n, delete_window) != taken + n) {
         XEvent e{};
         e.xclient.type = ClientMessage;
         e.xclient.window = children[i];
         e.xclient.message_type = protocols;
         e.xclient.format = 32;
         e.xclient.data.l[0] = static_cast<long>(delete_window);
         e.xclient.data.l[1] = CurrentTime;
         XSendEvent(dpy, children[i], False, NoEventMask, &e);
         ++asked;
      }
      XFree(taken);
   }
   if (children)
      XFree(children);
   XSync(dpy, False);
   return asked;
}

void press_keys(Display* dpy, const std::vector<KeySym>& keys, bool down)
{
   for (KeySym k : keys)
      XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), down ? True : False, CurrentTime);
   XSync(dpy, False);
}

void hold_keys(Display* dpy, const std::vector<KeySym>& keys, int hold_ms)
{
   press_keys(dpy, keys, true);
   sleep_ms(hold_ms);
   press_keys(dpy, keys, false);
}

void sleep_ms(int ms)
{
   std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long now_ms()
{
   using namespace std::chrono;
   return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
