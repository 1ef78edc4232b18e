// The running benchmark's own path, read from /proc.
#include "own_path.h"

#include <unistd.h>

#include <climits>

std::string own_path()
{
   char self[PATH_MAX];
   const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
   if (n <= 0)
      return "";
   self[n] = '\0';
   return self;
}
