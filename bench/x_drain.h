// Emptying the graphics library's queue of X requests: everything it has
// asked the X server to do is sent and done when this returns.
#ifndef BENCH_X_DRAIN_H
#define BENCH_X_DRAIN_H

// Only with the library's X11 graphics mode set.
void drain_x_queue();

#endif
