// A request to end the frame loop that does not come from the keyboard: the
// window's close button, or a stop signal. The loop ends on it as on Esc,
// after the frame in progress.
#ifndef APP_STOP_REQUEST_H
#define APP_STOP_REQUEST_H

// Records a stop request. cause is the signal number that asked, or
// STOP_BY_CLOSE for the close button. Safe to call from a signal handler and
// from the library's own thread.
constexpr int STOP_BY_CLOSE = -1;
void request_stop(int cause);

// Whether a stop has been requested.
bool stop_requested();

// The signal that asked the program to stop, or 0 when none did.
int stop_signal();

// Makes the window's close button request a stop. Call once the library is
// up; on a platform without a close button it does nothing.
void watch_close_button();

#endif
