// Telling the user why the program cannot start (see start_failure.h).
#include "start_failure.h"

#include <allegro.h>
#ifdef _WIN32
#include <winalleg.h>   // windows.h, made to fit beside allegro.h
#endif

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace {

constexpr int REASON_SIZE = 512;   // room for any reason, path included
#ifdef _WIN32
constexpr const char* MESSAGE_TITLE = "car";
#endif

char sprite_reason[REASON_SIZE];
char mode_what[REASON_SIZE];
char buffer_what[REASON_SIZE];
char screen_reason[REASON_SIZE];
char thread_reason[REASON_SIZE];

#ifndef _WIN32
void* do_nothing(void*)
{
   return nullptr;
}

// Starts and joins one thread, as the library starts its own. Why the system
// refused it, or nullptr when it started.
const char* thread_refusal()
{
   pthread_t thread;
   const int error = pthread_create(&thread, nullptr, do_nothing, nullptr);
   if (error == 0) {
      pthread_join(thread, nullptr);
      return nullptr;
   }
   // EAGAIN is what both a process limit and too little memory for the
   // thread's stack give.
   std::snprintf(thread_reason, sizeof thread_reason,
                 "the system would not start another thread (%s%s)", std::strerror(error),
                 error == EAGAIN ? ": a limit on processes or on memory is reached" : "");
   return thread_reason;
}
#endif

}  // namespace

int format_message(char* out, std::size_t size, const char* what, const char* reason)
{
   const int n = std::snprintf(out, size, "car: %s: %s\n", what,
                               (reason && *reason) ? reason : "no reason given");
   if (n < 0)
      return 0;
   return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

int report_start_failure(const char* what, const char* reason)
{
   char line[2 * REASON_SIZE];
   format_message(line, sizeof line, what, reason);
   std::fputs(line, stderr);
#ifdef _WIN32
   // Out before the box waits for the user (a redirected stream may be
   // buffered there).
   std::fflush(stderr);
   // A program started from Explorer has nowhere to show its standard error
   // stream: tell the user in a message box as well, as the library's own
   // message call does on Windows. The box has the program's name as its
   // title and says the rest of the line.
   const std::size_t prefix = std::strlen(MESSAGE_TITLE) + 2;   // "car: "
   char* text = line + prefix;
   text[std::strcspn(text, "\n")] = '\0';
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
#ifndef _WIN32
   if (const char* refused = thread_refusal())
      return refused;
#endif
   return otherwise;
}

const char* system_failure_reason()
{
#ifdef _WIN32
   return library_failure_reason("the library's Windows system driver could not start");
#else
   // Otherwise the library says nothing when no display driver starts; on
   // X11 that means the display is missing or does not answer.
   const char* display = std::getenv("DISPLAY");
   if (!display || !*display)
      return library_failure_reason("no display (DISPLAY is not set)");
   return library_failure_reason(
       "no display driver could start (is the X display named in DISPLAY running?)");
#endif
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
