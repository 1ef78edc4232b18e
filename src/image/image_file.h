// Reading the car image file whole, safely: never blocking on a FIFO or a
// device, never reading more than any image the check accepts could need,
// and saying truly why a file cannot be read. Then checking it as a BMP.
#ifndef IMAGE_IMAGE_FILE_H
#define IMAGE_IMAGE_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bmp_check.h"

// The largest file read: the largest uncompressed image the check accepts
// (MAX_IMAGE_SIDE squared at 32 bits per pixel), with room for headers, a
// palette and anything stored after the pixels, such as a colour profile.
constexpr std::size_t MAX_IMAGE_FILE_BYTES =
    static_cast<std::size_t>(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE * 4 + (1u << 20);

// A file's bytes, read straight into storage that is not cleared first.
struct file_bytes {
   std::unique_ptr<unsigned char[]> data;
   std::size_t size = 0;
};

// Reads the regular file at path into `bytes`. Otherwise returns false with
// `reason`: the system's own text (strerror) when it cannot be opened or
// read, "it is a folder, not a file", "a FIFO or device, not a file", or too
// large (more than MAX_IMAGE_FILE_BYTES).
bool read_image_file(const char* path, file_bytes& bytes, std::string& reason);

// The reasons read_checked_bmp gives when there is not room enough to read
// the file or to check it.
constexpr const char* NO_MEMORY_TO_READ = "not enough memory to read it";
constexpr const char* NO_MEMORY_TO_CHECK = "not enough memory to check it";

// read_image_file, then check_and_rewrite_bmp: `bmp` receives the checked
// image in the form the library's reader knows. Out of memory, it returns
// false with NO_MEMORY_TO_READ or NO_MEMORY_TO_CHECK.
bool read_checked_bmp(const char* path, std::vector<unsigned char>& bmp, std::string& reason);

#endif
