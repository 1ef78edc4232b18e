// Telling the user why the program cannot start. The message goes to the
// standard error stream once the library is shut down: with the library up,
// its own message call opens a window on X11 and waits for it to be closed.
#ifndef APP_START_FAILURE_H
#define APP_START_FAILURE_H

#include "failure_line.h"   // the line, its format and START_FAILED

// Prints the line format_failure_line writes and returns START_FAILED. On
// Windows it also shows the line, less its "car: ", in a message box titled
// "car", and returns once the user has closed it. A stop signal that came
// meanwhile then ends the program by that signal instead.
int report_start_failure(const char* what, const char* reason);

// For a failure once the library is up: leaves the graphics mode, shuts the
// library down, then reports as above. The reason is copied first, since
// shutting down may overwrite the library's error text.
int shut_down_and_report(const char* what, const char* reason);

// The steps whose texts name the view's size and depth.
const char* mode_failure_what(int depth);   // "cannot set the 800x600 16-bit graphics mode"
const char* buffer_failure_what();   // "cannot create the 800x600 frame buffer"

// Why a library call failed; call right after it. The library's own reason
// when it gives one. Else, when the system will not start another thread
// (the library starts its input and timer threads in allegro_init and
// install_timer, and gives no reason when it cannot), that. Else `otherwise`.
const char* library_failure_reason(const char* otherwise = "");

// Why the library could not start: library_failure_reason, else what the
// display setting says.
const char* library_start_failure_reason();

// With the library up, before the mode is set: why the screen cannot show
// the whole view (it is smaller, and both sizes are named), or nullptr when
// it can or its size is unknown.
const char* screen_size_failure_reason();

// Why the car image at path could not be read: the path, then `why`.
const char* sprite_failure_reason(const char* path, const char* why);

#endif
