// The words of a start failure's line (see failure_reason.h).
#include "failure_reason.h"

#include <allegro.h>

#include <cstdio>

#include "platform.h"
#include "settings.h"

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included
// Static storage keeps the returned text valid after the call, until the same function runs again;
// separate buffers let a step's text and its reason be held together.
char sprite_reason[REASON_SIZE];
char mode_what[REASON_SIZE];
char buffer_what[REASON_SIZE];

}  // namespace

const char* mode_failure_what(int depth)
{
   std::snprintf(mode_what, sizeof mode_what, "cannot set the %dx%d %d-bit graphics mode",
                 VIEW_W, VIEW_H, depth);
   return mode_what;
}

const char* buffer_failure_what()
{
   std::snprintf(buffer_what, sizeof buffer_what, "cannot create the %dx%d frame buffer", VIEW_W, VIEW_H);
   return buffer_what;
}

const char* library_failure_reason(const char* otherwise)
{
   // Text left by an earlier failed step would win here, so main empties allegro_error before
   // install_timer.
   if (allegro_error[0] != '\0')
      return allegro_error;
   if (const char* refused = thread_refusal_reason())
      return refused;
   return otherwise;
}

const char* library_start_failure_reason()
{
   // The argument is evaluated first, so library_start_reason runs even when its answer goes
   // unused.
   return library_failure_reason(library_start_reason());
}

const char* sprite_failure_reason(const char* path, const char* why)
{
   // An overlong path is cut to fit, and why, coming last, is lost first.
   std::snprintf(sprite_reason, sizeof sprite_reason,
                 "%s (read relative to the working directory): %s", path, why);
   return sprite_reason;
}
