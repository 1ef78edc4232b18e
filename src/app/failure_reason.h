// The words of a start failure's line: what could not be done, and why.
#ifndef APP_FAILURE_REASON_H
#define APP_FAILURE_REASON_H

// The steps whose texts name the view's size and depth.
const char* mode_failure_what(int depth);   // "cannot set the 800x600 16-bit graphics mode"
const char* buffer_failure_what();   // "cannot create the 800x600 frame buffer"

// Why a library call failed; call right after it. The library's own reason
// when it gives one. Else, when the system refused to start a thread (the
// library starts its input and timer threads in allegro_init and
// install_timer, and gives no reason when it cannot), that. Else
// `otherwise`.
const char* library_failure_reason(const char* otherwise = "");

// Why the library could not start: library_failure_reason, else what the
// display setting says.
const char* library_start_failure_reason();

// Why the car image at path could not be read: the path, then `why`.
const char* sprite_failure_reason(const char* path, const char* why);

#endif
