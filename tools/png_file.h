// Writes a PNG image: 8-bit RGBA, its pixel data deflated by zlib. Used for
// the desktop icons, and inside the Windows icon file.
#ifndef TOOLS_PNG_FILE_H
#define TOOLS_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// The PNG file of w x h pixels given as 0xAARRGGBB, rows top first, into
// out. False if the size is not positive or does not match the pixels, or
// zlib fails.
bool png_bytes(int w, int h, const std::vector<std::uint32_t>& argb, std::string& out);

// Writes w x h pixels given as 0xAARRGGBB, rows top first, to path. False if
// the size is not positive, does not match the pixels, or the file cannot be
// written.
bool save_png(const char* path, int w, int h, const std::vector<std::uint32_t>& argb);

#endif
