// Stand-ins for what a platform without POSIX signals and X11 (Windows) does
// not have (see platform.h): the library's own handling is all there is.
#include "platform.h"

void hold_stop_signals() {}
bool stop_signalled() { return false; }
void arm_start_watchdog(const char*) {}
void disarm_start_watchdog() {}
void take_over_signals() {}
void end_by_stop_signal() {}
const char* thread_refusal_reason() { return nullptr; }
void watch_display_connection() {}
void start_mode_watch() {}
void watch_x_errors() {}
void x_errors_pass_from_now() {}
void name_window() {}
void set_window_icon() {}
void set_window_argb_icon() {}
void tie_screen_memory_to_program() {}
void skip_compose_table() {}
void arm_timer_wake() {}
void wake_timer_for_exit() {}
