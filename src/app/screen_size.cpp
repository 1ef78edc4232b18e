// Whether the screen can show the whole view (see screen_size.h).
#include "screen_size.h"

#include <allegro.h>

#include <cstdio>

#include "settings.h"

namespace {

constexpr int REASON_SIZE = 128;
char screen_reason[REASON_SIZE];

}  // namespace

const char* screen_size_failure_reason()
{
   // A smaller screen would still take the mode and crop the view, with the
   // car starting out of sight.
   int w = 0, h = 0;
   if (get_desktop_resolution(&w, &h) != 0 || (w >= VIEW_W && h >= VIEW_H))
      return nullptr;
   std::snprintf(screen_reason, sizeof screen_reason,
                 "the screen is %dx%d, smaller than the %dx%d view", w, h, VIEW_W, VIEW_H);
   return screen_reason;
}
