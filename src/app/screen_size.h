// Whether the screen can show the whole view, measured before the mode is
// set.
#ifndef APP_SCREEN_SIZE_H
#define APP_SCREEN_SIZE_H

// With the library up, before the mode is set: why the screen cannot show
// the whole view (it is smaller, and both sizes are named), or nullptr when
// it can or its size is unknown.
const char* screen_size_failure_reason();

#endif
