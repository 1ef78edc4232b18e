// The failure line (see failure_line.h).
#include "failure_line.h"

#include <cstdio>

int format_message(char* out, std::size_t size, const char* what, const char* reason)
{
   const int n = std::snprintf(out, size, "%s: %s: %s\n", PROGRAM_NAME, what,
                               (reason && *reason) ? reason : "no reason given");
   if (n < 0)
      return 0;
   return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1;
}
