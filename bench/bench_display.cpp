// The display a benchmark measures on (see bench_display.h).
#include "bench_display.h"

#include <cstdio>
#include <cstdlib>

bool bench_display(xvfb_server& server, int w, int h, int depth, const char* tool, std::string& where)
{
   const char* display = std::getenv("DISPLAY");
   // On this path server stays untouched, so the caller's later stop_xvfb gets one that was never
   // started.
   if (display && *display) {
      where = std::string("DISPLAY ") + display;
      return true;
   }
   std::string error;
   if (!start_xvfb(server, w, h, depth, error)) {
      std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
      return false;
   }
   // Must come before the library starts, which finds its display through this variable; the 1
   // lets it replace an empty DISPLAY.
   setenv("DISPLAY", display_name(server).c_str(), 1);
   where = "own Xvfb " + display_name(server) + " at depth " + std::to_string(depth);
   return true;
}
