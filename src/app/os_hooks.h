// What the operating system and the display system need from the program
// beyond the library's own handling: stop signals that end the program
// cleanly, crash signals that end it at once, a bounded library start, and
// a lost display reported in the program's own words. Platforms without
// signals or X11 get versions that do nothing.
#ifndef APP_OS_HOOKS_H
#define APP_OS_HOOKS_H

// Exit status when the display goes away while the program runs.
constexpr int DISPLAY_LOST = 1;

// Before the library starts: holds the stop signals back until
// take_over_signals, so none lands in the library's start-up or in its own
// handlers; they are then handled, not lost.
void hold_stop_signals();

// Bounds the library's start: if it has not returned within the bound (a
// display that accepts the connection and never answers), prints
// "car: <what>: <reason>" and ends the program with status 1.
void arm_start_watchdog(const char* what);
void disarm_start_watchdog();

// Once the library is up: the stop signals request a stop (see
// stop_request.h), the crash signals end the program at once, and signals
// held back since hold_stop_signals are let in.
void take_over_signals();

// From now on, a lost connection to the display prints one "car:" line and
// ends the program with status DISPLAY_LOST.
void watch_display_connection();

// After shut-down: if a stop signal ended the loop, ends the program by that
// signal, as it would have ended without a handler. Returns otherwise.
void end_by_stop_signal();

#endif
