// The failure line (see failure_line.h).
#include "failure_line.h"

#include <cstdio>

int format_failure_line(char* out, std::size_t size, const char* what, const char* reason)
{
   const int n = std::snprintf(out, size, "%s: %s: %s\n", PROGRAM_NAME, what,
                               (reason && *reason) ? reason : "no reason given");
   // snprintf fails only for a bad format or a line over INT_MAX.
   if (n < 0)   // GCOVR_EXCL_BR_LINE: see above
      return 0;   // GCOVR_EXCL_LINE: see above
   return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1;
}
