// Makes an XPM image: C source text declaring the picture as an array of
// strings, which Xlib's XPM library turns into a pixmap and its mask. Used
// for the icon of the program's X11 window, compiled into the program.
#ifndef TOOLS_XPM_FILE_H
#define TOOLS_XPM_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// The XPM text of w x h pixels given as 0xAARRGGBB, rows top first, as the
// array `name`. XPM has no partial transparency: a pixel at least half
// opaque is drawn in its colour, any other is transparent. False if the
// size is not positive or does not match the pixels.
bool xpm_text(const char* name, int w, int h, const std::vector<std::uint32_t>& argb, std::string& out);

#endif
