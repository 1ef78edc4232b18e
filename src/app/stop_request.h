// A request to end the frame loop that does not come from the keyboard: the
// window's close button, or a stop signal. The loop ends on it as on Esc,
// after the frame in progress. A stop signal is the platform's to record
// and to end the program by (platform.h); the close request is kept here.
#ifndef APP_STOP_REQUEST_H
#define APP_STOP_REQUEST_H

// Records that the window's close button asked the program to end. Safe to
// call from the library's own thread.
void request_close();

// Whether a stop has been requested: a close request, or a stop signal.
bool stop_requested();

// Makes the window's close button request a stop. Call once the library is
// up; on a platform without a close button it does nothing.
void watch_close_button();

#endif
