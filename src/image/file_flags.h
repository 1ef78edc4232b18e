// How the car image file is opened on each platform: read only, without
// waiting (POSIX: a FIFO would otherwise block until a writer comes), not
// inherited by programs the library might start, and on Windows without
// newline translation. Each flag is used where the platform has it.
#ifndef IMAGE_FILE_FLAGS_H
#define IMAGE_FILE_FLAGS_H

#include <fcntl.h>

constexpr int image_open_flags()
{
   int flags = O_RDONLY;
#ifdef O_NONBLOCK
   flags |= O_NONBLOCK;
#endif
#ifdef O_CLOEXEC
   flags |= O_CLOEXEC;
#endif
#ifdef O_BINARY
   flags |= O_BINARY;
#endif
   return flags;
}

#endif
