// Telling the user why the program cannot start (see start_failure.h).
#include "start_failure.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "failure_line.h"
#include "platform.h"
#include "settings.h"
#include "shut_down.h"

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included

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
   end_by_stop_signal();
   return START_FAILED;
}

int shut_down_and_report(const char* what, const char* reason)
{
   char copy[REASON_SIZE];
   std::snprintf(copy, sizeof copy, "%s", reason ? reason : "");
   // allegro_exit leaves the graphics mode; the keyboard goes first, for
   // the reason shut_down.cpp gives.
   shut_down_library();
   return report_start_failure(what, copy);
}
