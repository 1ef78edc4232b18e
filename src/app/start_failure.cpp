// Telling the user why the program cannot start (see start_failure.h).
#include "start_failure.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "failure_line.h"
#include "platform.h"
#include "settings.h"
#include "shut_down.h"
#include "stop_request.h"

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included
char sprite_reason[REASON_SIZE];
char mode_what[REASON_SIZE];
char buffer_what[REASON_SIZE];
char screen_reason[REASON_SIZE];

}  // namespace

int report_start_failure(const char* what, const char* reason)
{
   char line[2 * REASON_SIZE];
   format_failure_line(line, sizeof line, what, reason);
   std::fputs(line, stderr);
   // The rest of the line, less its "car: ", for a platform that also
   // shows it elsewhere.
   char* text = line + std::strlen(PROGRAM_NAME) + 2;
   text[std::strcspn(text, "\n")] = '\0';
   show_start_failure(text);
   // A stop signal that came meanwhile ends the program now, by that signal.
   end_by_stop_signal(stop_signal);
   return START_FAILED;
}

int shut_down_and_report(const char* what, const char* reason)
{
   char copy[REASON_SIZE];
   std::snprintf(copy, sizeof copy, "%s", reason ? reason : "");
   // The keyboard goes before the mode does, for the reason shut_down.cpp
   // gives.
   remove_keyboard();
   set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
   shut_down_library();
   return report_start_failure(what, copy);
}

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
   if (allegro_error[0] != '\0')
      return allegro_error;
   if (const char* refused = thread_refusal_reason())
      return refused;
   return otherwise;
}

const char* library_start_failure_reason()
{
   return library_failure_reason(library_start_reason());
}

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

const char* sprite_failure_reason(const char* path, const char* why)
{
   std::snprintf(sprite_reason, sizeof sprite_reason,
                 "%s (read relative to the working directory): %s", path, why);
   return sprite_reason;
}
