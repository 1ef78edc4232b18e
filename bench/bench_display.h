// The X display a benchmark measures on: the one DISPLAY names, or an Xvfb
// of its own when none is set.
#ifndef CAR_BENCH_DISPLAY_H
#define CAR_BENCH_DISPLAY_H

#include <string>

#include "x_session.h"

// Uses DISPLAY when it is set and not empty; else starts server (w x h at
// depth) and points DISPLAY at it. where tells which, for the report.
// False, with "TOOL: reason" on stderr, when the Xvfb does not start.
bool bench_display(xvfb_server& server, int w, int h, int depth, const char* tool, std::string& where);

#endif
