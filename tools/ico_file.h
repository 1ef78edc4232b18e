// Makes a Windows icon file (.ico) holding the same picture at several
// sizes: those under 256 pixels as 32-bit bitmaps with their transparency
// mask, as every Windows reads them, the 256-pixel one as a PNG image, as
// Windows stores its large icons. Used for the Windows program's icon.
#ifndef TOOLS_ICO_FILE_H
#define TOOLS_ICO_FILE_H

#include <cstdint>
#include <string>
#include <vector>

struct icon_image {
   int size;                            // size x size pixels
   std::vector<std::uint32_t> argb;     // 0xAARRGGBB, rows top first
};

// The icon file of the images, in the order given, into out. False if there
// are none or too many, if a size is not from 1 to 256 or does not match its
// pixels, or if a PNG image cannot be made.
bool ico_bytes(const std::vector<icon_image>& images, std::string& out);

#endif
