// Start failures on Windows (see platform.h): the reason when the library
// does not start, and the message box that shows the failure line.
#include "platform.h"

#include <allegro.h>
#include <winalleg.h>   // windows.h, made to fit beside allegro.h

#include <cstdio>

#include "failure_line.h"

const char* library_start_reason()
{
   return "the library's Windows system driver could not start";
}

// A program started from Explorer has nowhere to show its standard error
// stream: the user is told in a message box as well, as the library's own
// message call does on Windows. The box has the program's name as its title.
void show_start_failure(const char* text)
{
   // The line out first (a redirected stream may be buffered), then the box
   // waits for the user.
   std::fflush(stderr);
   MessageBoxA(nullptr, text, PROGRAM_NAME, MB_OK | MB_ICONERROR);
}
