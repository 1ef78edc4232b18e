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

#include "file_flags.h"

namespace {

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

// Appends what is left of fd to bytes, stopping once it holds more than
// `limit`; false with errno on an error.
bool read_rest(int fd, std::size_t limit, std::vector<unsigned char>& bytes)
{
   std::vector<unsigned char> chunk(READ_CHUNK);
   while (bytes.size() <= limit) {
      const auto got = read(fd, chunk.data(), static_cast<unsigned>(chunk.size()));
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
      bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
   }
   return true;
}

// Reads the whole of fd, when it is a regular file of a size that may hold
// an image the check accepts.
bool read_open_file(int fd, std::vector<unsigned char>& bytes, std::string& reason)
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
   bytes.reserve(static_cast<std::size_t>(size));
   if (!read_rest(fd, MAX_IMAGE_FILE_BYTES, bytes)) {
      reason = std::strerror(errno);
      return false;
   }
   if (bytes.size() > MAX_IMAGE_FILE_BYTES)   // it grew while being read
      return too_large(reason, bytes.size());
   return true;
}

}  // namespace

bool read_image_file(const char* path, std::vector<unsigned char>& bytes, std::string& reason)
{
   bytes.clear();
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
      bytes.clear();
   return ok;
}

bool read_checked_bmp(const char* path, std::vector<unsigned char>& bmp, std::string& reason)
{
   std::vector<unsigned char> file;
   return read_image_file(path, file, reason) && check_and_rewrite_bmp(file, bmp, reason);
}
