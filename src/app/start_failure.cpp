// Telling the user why the program cannot start (see start_failure.h).
#include "start_failure.h"

#include <allegro.h>
#ifdef _WIN32
#include <winalleg.h>   // windows.h, made to fit beside allegro.h
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included
#ifdef _WIN32
constexpr const char* MESSAGE_TITLE = "car";
#endif

char sprite_reason[REASON_SIZE];

}  // namespace

int report_start_failure(const char* what, const char* reason)
{
   const char* why = (reason && *reason) ? reason : "no reason given";
   std::fprintf(stderr, "car: %s: %s\n", what, why);
#ifdef _WIN32
   // A program started from Explorer has nowhere to show its standard error
   // stream: tell the user in a message box as well, as the library's own
   // message call does on Windows.
   char text[2 * REASON_SIZE];
   std::snprintf(text, sizeof text, "%s: %s", what, why);
   MessageBoxA(nullptr, text, MESSAGE_TITLE, MB_OK | MB_ICONERROR);
#endif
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
#ifdef _WIN32
   return "the library's Windows system driver could not start";
#else
   // The library says nothing when no display driver starts; on X11 that
   // means the display is missing or does not answer.
   const char* display = std::getenv("DISPLAY");
   if (!display || !*display)
      return "no display (DISPLAY is not set)";
   return "no display driver could start (is the X display named in DISPLAY running?)";
#endif
}

const char* sprite_failure_reason(const char* path)
{
   const int err = *allegro_errno;
   int attributes = 0;
   const char* why = "not a BMP image that can be read";
   if (file_exists(path, FA_ALL, &attributes) && (attributes & FA_DIREC))
      why = "it is a folder, not a file";
   else if (err != 0)
      why = std::strerror(err);
   std::snprintf(sprite_reason, sizeof sprite_reason,
                 "%s (read relative to the working directory): %s", path, why);
   return sprite_reason;
}
