// What each platform gives the program beyond the library's own handling.
// CMake builds one set of files:
//
//   Linux (POSIX and X11)  posix.cpp  stop signals that end the program
//                                     cleanly, crash signals that end it at
//                                     once, and a bounded library start
//                          thread_refusal.cpp  why a thread would not
//                                     start, kept as the system refused it
//                          compose_table.cpp  a keyboard start without
//                                     the locale's Compose table
//                          timer_wake.cpp  the library's timer thread
//                                     woken for the shut-down
//                          x11.cpp    a lost display reported in the
//                                     program's own words, the window's name,
//                                     class and icon, and why the display did
//                                     not open
//                          x11_errors.cpp  X errors in the program's own
//                                     words
//                          x11_mode_watch.cpp  the screen's video mode put
//                                     back as it was, however the program
//                                     ends
//   Windows                windows.cpp the message box for a start failure
//                                     and the reason when the library does
//                                     not start; the library's END_OF_MAIN
//                                     gives the WinMain entry
//                          none.cpp   stand-ins for what it does not have:
//                                     POSIX signals and X11
//
// failure_line.cpp, for every platform: the program's name and its one
// failure line, which the watchdog and the lost-display handler write.
//
// Nothing here knows the program above it. A stop signal is the
// platform's to record (stop_signalled) and to end the program by
// (end_by_stop_signal); the program asks, and keeps only its own requests
// (the window's close button).
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

// Exit status when the display goes away while the program runs.
constexpr int DISPLAY_LOST = 1;
// Exit status when the X server refuses a request while the program runs.
constexpr int X_REQUEST_REFUSED = 1;

// The program's first step: holds the stop signals back until
// take_over_signals, so none takes its default action while the image is
// read (SIGQUIT's writes a core file) or lands in the library's start-up or
// its own handlers; they are then handled, not lost: recorded, for
// stop_signalled. A second stop signal, once one has been taken, ends the
// program at once by that signal, whatever it is waiting for.
void hold_stop_signals();

// Whether a stop signal has been taken (see hold_stop_signals). Safe in a
// signal handler and on any thread.
bool stop_signalled();

// Bounds the library's start: if it has not returned within the bound (a
// display that accepts the connection and never answers), prints
// "car: <what>: <reason>" and ends the program with status 1.
void arm_start_watchdog(const char* what);
void disarm_start_watchdog();

// Once the library is up: the stop signals are taken (see
// hold_stop_signals), the crash signals end the program at once, and signals
// held back since hold_stop_signals are let in.
void take_over_signals();

// After shut-down, or after a start failure has been reported: lets the
// mode watcher finish (start_mode_watch), then, if a stop signal was taken,
// or one is held back still, ends the program by that signal, as it would
// have ended without a handler. Returns otherwise. From its first step the
// stop signals have their default action again, so that one arriving later
// ends the program by itself.
void end_by_stop_signal();

// Why the system refused the latest thread start of the process (the
// library's input and timer threads among them), as it refused it; nullptr
// when it has refused none.
const char* thread_refusal_reason();

// From now on, a lost connection to the display prints one "car:" line and
// ends the program with status DISPLAY_LOST; unless a stop signal came
// first, which then ends it. A write to the lost connection fails rather
// than raising SIGPIPE.
void watch_display_connection();

// Before the library starts, while the program is one thread, once the
// display's connection is watched: starts the mode watcher, a process with
// a display connection of its own that reads the screen's video mode now
// and, once the program is gone however it ended, puts that mode back if
// the screen is in another (the library's full-screen driver switches it),
// and ends. It ignores the stop signals, which reach the whole process
// group, and holds none of the program's files. Where the mode cannot be
// switched (no display, no XF86VidMode, Xwayland) it ends at once. Every
// ending the program takes itself lets it finish first, so nothing is left
// running; a second stop signal waits for it briefly. Returns once the mode
// has been read, within the watcher's own bound on a display that does not
// answer.
void start_mode_watch();

// From now on an X error ends the program with the one line
// "car: the X server refused a request: <error> (request <major>.<minor>)"
// and status X_REQUEST_REFUSED (unless a stop signal came first, which then
// ends it), instead of Xlib's own text and exit().
void watch_x_errors();

// Once the shut-down begins: an X error then is let pass, and the shut-down
// goes on (the server refusing the library's restore of a mode that a RandR
// change made stale, say).
void x_errors_pass_from_now();

// Before the library starts: the windows it makes get the program's name as
// their name and class, which desktops match to the menu entry.
void name_window();

// Before the library starts: the windows it makes show the program's icon,
// the car, where a desktop shows windows' icons. (On Windows the icon is a
// resource of the exe, which the library's window class loads by itself.)
void set_window_icon();

// Once the graphics mode is set (the library's window exists), before the
// first frame: the window's _NET_WM_ICON, the car in ARGB at 16, 32 and 48
// pixels, which current docks and task switchers read before WM_HINTS'
// pixmap. (On Windows the exe's icon resource serves.)
void set_window_argb_icon();

// Once the graphics mode is set: the screen's shared memory, where the
// library keeps it, goes with the program however it ends, even killed.
// (Windows has no such memory.)
void tie_screen_memory_to_program();

// Before the library starts: its keyboard start parses no Compose table
// (the program reads key states, never composed text), unless the user
// names one in XCOMPOSEFILE. (Nothing to do on Windows.)
void skip_compose_table();

// Once the timer is installed, and at shut-down just before allegro_exit:
// the library's timer thread, which sleeps up to 27.5 ms between its looks
// at whether it is to end, is woken then, so allegro_exit's wait for it is
// short. While the program runs the thread sleeps as before. (Nothing to
// do on Windows.)
void arm_timer_wake();
void wake_timer_for_exit();

// Why the library could not start when it gives no reason itself.
const char* library_start_reason();

// Shows a start failure's text (the line less its "car: ") where a user who
// has no standard error stream sees it, and returns once it has been seen;
// does nothing where that stream is all there is.
void show_start_failure(const char* text);

#endif
