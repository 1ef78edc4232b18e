// Decoding a BMP image held in memory with the library's own BMP reader,
// through a packfile that reads from the bytes.
#ifndef APP_MEMORY_BMP_H
#define APP_MEMORY_BMP_H

#include <allegro.h>

#include <vector>

// Decodes the BMP in `bmp` as load_bmp decodes a file, in the current colour
// depth; the palette goes into pal. Null when the library cannot (out of
// memory, or bytes it does not read).
BITMAP* load_bmp_from_memory(const std::vector<unsigned char>& bmp, RGB* pal);

#endif
