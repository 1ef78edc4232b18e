// Telling the user why the program cannot start. The message goes to the
// standard error stream once the library is shut down: with the library up,
// its own message call opens a window on X11 and waits for it to be closed.
#ifndef APP_START_FAILURE_H
#define APP_START_FAILURE_H

// Exit status of a program that could not start.
constexpr int START_FAILED = 1;

// Prints one line, "car: <what>: <reason>", and returns START_FAILED.
// An empty reason is reported as "no reason given".
int report_start_failure(const char* what, const char* reason);

// For a failure once the library is up: leaves the graphics mode, shuts the
// library down, then reports as above. The reason is copied first, since
// shutting down may overwrite the library's error text.
int shut_down_and_report(const char* what, const char* reason);

// Why the library could not start; call right after it failed. Its own
// reason when it gives one, else what the display setting says.
const char* system_failure_reason();

// Why the car image at path could not be read: the path, then `why`.
const char* sprite_failure_reason(const char* path, const char* why);

#endif
