// Telling the user why the program cannot start (see start_failure.h).
#include "start_failure.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included

char sprite_reason[REASON_SIZE];

}  // namespace

int report_start_failure(const char* what, const char* reason)
{
   std::fprintf(stderr, "car: %s: %s\n", what, (reason && *reason) ? reason : "no reason given");
   return START_FAILED;
}

int shut_down_and_report(const char* what, const char* reason)
{
   char copy[REASON_SIZE];
   std::snprintf(copy, sizeof copy, "%s", reason ? reason : "");
   set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
   allegro_exit();
   return report_start_failure(what, copy);
}

const char* system_failure_reason()
{
   if (allegro_error[0] != '\0')
      return allegro_error;
   // The library says nothing when no display driver starts; on X11 that
   // means the display is missing or does not answer.
   const char* display = std::getenv("DISPLAY");
   if (!display || !*display)
      return "no display (DISPLAY is not set)";
   return "no display driver could start (is the X display named in DISPLAY running?)";
}

const char* sprite_failure_reason(const char* path, const char* why)
{
   std::snprintf(sprite_reason, sizeof sprite_reason,
                 "%s (read relative to the working directory): %s", path, why);
   return sprite_reason;
}
