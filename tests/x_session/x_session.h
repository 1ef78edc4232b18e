// Test support for driving the real program under a private X server: start
// and stop Xvfb, weston (a Wayland compositor, headless) with its Xwayland,
// or X.Org's server with the dummy video driver, and the program; the
// screen's video mode; temporary folders and test images, screen
// grabs and XTEST keys. Finding the car in a grab is in seen_car.h.
#ifndef TESTS_X_SESSION_H
#define TESTS_X_SESSION_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// ---- processes -----------------------------------------------------------

// An X server of the test's own: Xvfb, weston with its Xwayland, or Xorg.
struct xvfb_server {
   pid_t pid = -1;            // Xvfb, weston or Xorg
   int display = -1;          // the N of ":N"
   std::string runtime_dir;   // weston's XDG_RUNTIME_DIR, its socket and log;
                              // Xorg's configuration, log and output
   Display* held = nullptr;   // weston's: keeps Xwayland up (it ends with its last client)
   bool own_group = false;    // Xorg's: leads a process group, stopped as a whole
};

// Starts Xvfb on a free display number with one screen of w x h x depth and
// waits until it accepts clients. False (and error filled in) on failure.
bool start_xvfb(xvfb_server& server, int w, int h, int depth, std::string& error);

// Starts weston headless with Xwayland on a free display number (a screen
// of w x h, 24 bits deep, as Xwayland's always is), its own runtime folder,
// and waits until Xwayland accepts clients and weston's window manager runs.
bool start_weston(xvfb_server& server, int w, int h, std::string& error);

// The screens start_xorg offers: a desktop of XORG_SCREEN_W x XORG_SCREEN_H
// whose modes include 800 x 600, or one whose monitor's ranges leave every
// 800 x 600 mode out (its smallest mode is then 1024 x 768).
enum class xorg_screen { with_800x600, without_800x600 };
constexpr int XORG_SCREEN_W = 1920;
constexpr int XORG_SCREEN_H = 1080;

// Starts Xorg with the dummy video driver and a configuration of its own
// (written into the server's own folder) on a free display number, a
// screen of XORG_SCREEN_W x XORG_SCREEN_H x depth (24, 16 or 15) of the
// given kind, and waits until it accepts clients. CI runs it as root; an
// ordinary user may need a virtual terminal it can open.
bool start_xorg(xvfb_server& server, int depth, xorg_screen screen, std::string& error);

// The X server the window tests run under: Xvfb; with CAR_X_SESSION=weston
// in the environment weston's Xwayland (the tests of the label wayland);
// with CAR_X_SESSION=xorg X.Org's server (the label xorg).
bool under_xwayland();
bool under_xorg();

// Under Xorg, the screen CAR_XORG_SCREEN names: "no-800x600" for one
// without 800 x 600, else (unset, empty or "800x600") one with it.
xorg_screen xorg_screen_asked();
// The depth a session started for `depth` gets: under Xorg CAR_XORG_DEPTH
// (24, 16 or 15) when set, else `depth`.
int session_depth(int depth);

// start_weston when under_xwayland(), where the depth must be 24;
// start_xorg when under_xorg(), with a desktop of its own size (w and h are
// not used), the screen of xorg_screen_asked() and session_depth(depth);
// else start_xvfb.
bool start_x_session(xvfb_server& server, int w, int h, int depth, std::string& error);

// Ends the server either of them started, and everything it started.
void stop_xvfb(xvfb_server& server);

std::string display_name(const xvfb_server& server);

// Starts the command (argv[0] is the program, found on PATH when it has no
// slash) in `workdir`, stdout and stderr to files in `logdir`.
// display: the DISPLAY to give it, or nullptr to leave DISPLAY unset.
// Children die with the test process, so a crashed test leaves none behind.
pid_t start_program(const std::vector<std::string>& argv, const std::string& workdir,
                    const char* display, const std::string& logdir);

// Waits up to timeout_ms for pid to end; true and the wait status if it did.
bool wait_for_exit(pid_t pid, int timeout_ms, int& status);

// Ends pid if it still runs and reaps it.
void kill_program(pid_t& pid);

// ---- files ---------------------------------------------------------------

std::string make_temp_dir();
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);
// Every path under dir, relative to it, sorted.
std::vector<std::string> list_tree(const std::string& dir);

// ---- the screen and the keyboard -------------------------------------------

Display* open_display(const xvfb_server& server, int timeout_ms);

struct rgb_image {
   int w = 0;
   int h = 0;
   std::vector<std::uint32_t> pixels;   // 0xRRGGBB, rows top first
   std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
};

// Grabs a rectangle of the screen: the root window's, or under Xwayland,
// whose root window cannot be read, what its mapped top-level windows show
// there (black where none is).
bool grab(Display* dpy, int x, int y, int w, int h, rgb_image& out);
// The same from any window or pixmap of the screen's depth.
bool grab_drawable(Display* dpy, Drawable d, int x, int y, int w, int h, rgb_image& out);

// Asks every top-level window that takes WM_DELETE_WINDOW to close, as a
// window manager's close button does. Gives how many were asked.
int send_close_request(Display* dpy);

// Presses the keys together (down) or releases them.
void press_keys(Display* dpy, const std::vector<KeySym>& keys, bool down);

// Presses the keys together, holds them for hold_ms, releases them.
void hold_keys(Display* dpy, const std::vector<KeySym>& keys, int hold_ms);

// ---- the video mode --------------------------------------------------------

// The screen's current video mode as XF86VidMode gives it (the mode the
// library's full-screen driver switches). Never run a RandR query (xrandr)
// while the program runs: on the dummy driver it resets this mode to the
// CRTC's, which the switch does not change.
struct video_mode {
   int w = 0, h = 0;
   int dotclock = 0;          // kHz
   int htotal = 0, vtotal = 0;
   bool operator==(const video_mode&) const = default;
};

// Reads the default screen's current mode; false when the server has no
// XF86VidMode or refuses.
bool read_video_mode(Display* dpy, video_mode& mode);
// "800 x 600 (40000 kHz, 1056 x 628)", also as GoogleTest prints a mode.
std::string describe_mode(const video_mode& mode);
std::ostream& operator<<(std::ostream& out, const video_mode& mode);

void sleep_ms(int ms);
long long now_ms();

#endif
