// Reading the car image file whole, safely (see image_file.h). It is opened
// without waiting (a FIFO would otherwise block until a writer comes), then
// only a regular file is read.
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "file_flags.h"

namespace {

// The room read into comes in whole chunks: some of the kernel's files (which
// say size 0) take only reads of whole records, such as 8 bytes.
constexpr std::size_t READ_CHUNK = 1u << 16;

const char* const FOLDER = "it is a folder, not a file";

bool too_large(std::string& reason, unsigned long long size)
{
   char text[120];
   std::snprintf(text, sizeof text, "too large (%llu bytes; at most %llu)", size,
                 static_cast<unsigned long long>(MAX_IMAGE_FILE_BYTES));
   reason = text;
   return false;
}

// Reads what is left of fd straight into `bytes`, with room for `expected`
// bytes and more, so that a file which has grown shows it; then, while it
// grows, with twice the room each time, until it holds more than `limit`
// bytes. The room is whole read chunks. False with errno on an error.
bool read_rest(int fd, std::size_t expected, std::size_t limit, file_bytes& bytes)
{
   const auto chunks = [](std::size_t n) { return (n + READ_CHUNK - 1) / READ_CHUNK * READ_CHUNK; };
   const std::size_t most = chunks(limit + 1);
   std::size_t room = chunks(expected + 1);
   bytes.data = std::make_unique_for_overwrite<unsigned char[]>(room);
   bytes.size = 0;
   for (;;) {
      if (bytes.size == room) {
         // More than its size said: a file of the kernel's (size 0; some,
         // like a process's page map, far longer than the limit), or one
         // written to while it is read.
         if (bytes.size > limit)   // refused by the caller
            return true;
         const std::size_t larger = 2 * room < most ? 2 * room : most;
         auto grown = std::make_unique_for_overwrite<unsigned char[]>(larger);
         std::memcpy(grown.get(), bytes.data.get(), bytes.size);
         bytes.data = std::move(grown);
         room = larger;
      }
      const auto got = read(fd, bytes.data.get() + bytes.size, static_cast<unsigned>(room - bytes.size));
      if (got == 0)
         return true;
      if (got < 0) {
         // GCOVR_EXCL_START: the file is read before the program handles any
         // signal, so none can interrupt the read
         if (errno == EINTR)
            continue;
         // GCOVR_EXCL_STOP
         return false;
      }
      bytes.size += static_cast<std::size_t>(got);
   }
}

// Reads the whole of fd, when it is a regular file of a size that may hold
// an image the check accepts.
bool read_open_file(int fd, file_bytes& bytes, std::string& reason)
{
   struct stat st;
   // GCOVR_EXCL_START: fstat does not fail on the descriptor just opened
   if (fstat(fd, &st) != 0) {
      reason = std::strerror(errno);
      return false;
   }
   // GCOVR_EXCL_STOP
   if (S_ISDIR(st.st_mode)) {
      reason = FOLDER;
      return false;
   }
   if (!S_ISREG(st.st_mode)) {
      reason = "a FIFO or device, not a file";
      return false;
   }
   const auto size = static_cast<unsigned long long>(st.st_size);
   if (size > MAX_IMAGE_FILE_BYTES)
      return too_large(reason, size);
   if (!read_rest(fd, static_cast<std::size_t>(size), MAX_IMAGE_FILE_BYTES, bytes)) {
      reason = std::strerror(errno);
      return false;
   }
   if (bytes.size > MAX_IMAGE_FILE_BYTES)   // it grew while being read
      return too_large(reason, bytes.size);
   return true;
}

}  // namespace

bool read_image_file(const char* path, file_bytes& bytes, std::string& reason)
{
   bytes = file_bytes{};
   const int fd = open(path, image_open_flags());
   if (fd < 0) {
      const int err = errno;
      // Windows refuses to open a folder at all.
      struct stat st;
      reason = stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? FOLDER : std::strerror(err);
      return false;
   }
   const bool ok = read_open_file(fd, bytes, reason);
   close(fd);
   if (!ok)
      bytes = file_bytes{};
   return ok;
}

bool read_checked_bmp(const char* path, std::vector<unsigned char>& bmp, std::string& reason)
{
   // Reading and checking take room in proportion to the file; a lack of it
   // is a reason like any other, never the end of the program. By the time
   // a reason is written, the room taken so far has been let go.
   const char* step = NO_MEMORY_TO_READ;
   try {
      file_bytes file;
      if (!read_image_file(path, file, reason))
         return false;
      step = NO_MEMORY_TO_CHECK;
      return check_and_rewrite_bmp(std::span<const unsigned char>(file.data.get(), file.size), bmp, reason);
   } catch (const std::bad_alloc&) {   // GCOVR_EXCL_BR_LINE: the try throws nothing else
      bmp = std::vector<unsigned char>();
      reason = step;
      return false;
   }
}
