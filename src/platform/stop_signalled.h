// Between the platform's own files on POSIX systems: whether a stop signal
// has asked the program to end, for a handler of an ending of its own (the
// lost display) that the signal must win over.
#ifndef PLATFORM_STOP_SIGNALLED_H
#define PLATFORM_STOP_SIGNALLED_H

// If a stop signal has been taken, or is sent and held back, ends the
// program by it (as end_by_stop_signal does). Returns otherwise. Safe in a
// signal handler and on any thread.
void end_if_stop_signalled();

#endif
