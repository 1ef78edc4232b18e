// Stand-ins for what a platform without POSIX signals and X11 (Windows) does
// not have (see platform.h): the library's own handling is all there is.
#include "platform.h"

void hold_stop_signals(void (*)(int)) {}
void arm_start_watchdog(const char*) {}
void disarm_start_watchdog() {}
void take_over_signals() {}
void end_by_stop_signal(int (*)()) {}
const char* thread_refusal_reason() { return nullptr; }
void watch_display_connection() {}
void name_window() {}
void set_window_icon() {}
void set_window_argb_icon() {}
void skip_compose_table() {}
void arm_timer_wake() {}
void wake_timer_for_exit() {}
