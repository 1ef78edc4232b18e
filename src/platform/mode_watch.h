// Between the platform's own files on X11: the mode watcher that
// start_mode_watch starts (see platform.h), let go of on the way out.
#ifndef PLATFORM_MODE_WATCH_H
#define PLATFORM_MODE_WATCH_H

// Lets the watcher end: closes the program's end of its socket, so that it
// puts the mode back if need be and ends, and waits up to bound_ms for that
// (for as long as the watcher takes when bound_ms is negative: its own
// bound), then reaps it. Does nothing when no watcher runs, or once called.
// Safe in a signal handler and on any thread.
void finish_mode_watch(int bound_ms);

// The wait for a watcher whose display may not answer (a second stop
// signal, which must end the program at once).
constexpr int MODE_WATCH_SHORT_WAIT_MS = 500;
// Its wait otherwise: as long as the watcher takes.
constexpr int MODE_WATCH_WHOLE_WAIT = -1;

#endif
