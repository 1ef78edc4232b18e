// The operating system hooks (see os_hooks.h) where there are no POSIX
// signals and no X11: the library's own handling is all there is.
#include "os_hooks.h"

void hold_stop_signals() {}
void arm_start_watchdog(const char*) {}
void disarm_start_watchdog() {}
void take_over_signals() {}
void watch_display_connection() {}
void end_by_stop_signal() {}
