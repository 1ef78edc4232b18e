// The reason a file is refused for a pixel whose colour index is past the
// palette the file gives: the library's reader would draw it in a colour of
// its own default palette, which the file does not give.
#ifndef IMAGE_PALETTE_REASON_H
#define IMAGE_PALETTE_REASON_H

#include <cstddef>
#include <string>

inline std::string colour_past_palette(unsigned index, std::size_t colours)
{
   return "a pixel uses colour " + std::to_string(index) + " of a " + std::to_string(colours) +
          "-colour palette";
}

#endif
