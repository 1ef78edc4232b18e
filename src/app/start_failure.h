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

// For a failure once the library is up: shuts the library down (which
// leaves the graphics mode), then reports as above. The reason is copied first, since
// shutting down may overwrite the library's error text.
int shut_down_and_report(const char* what, const char* reason);

#endif
