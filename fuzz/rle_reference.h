// A plain RLE8/RLE4 decoder written from the BMP format, apart from the
// check's own, for the fuzz target to compare the check's result with, and
// for deciding whether the library's decoder may read a file directly.
#ifndef FUZZ_RLE_REFERENCE_H
#define FUZZ_RLE_REFERENCE_H

#include <cstddef>
#include <vector>

struct rle_picture {
   std::vector<unsigned char> indices;   // width x height palette indices, top row first
   bool clipped;                         // a run went past a row's end and was cut there
};

// Decodes the RLE data of a width x height image (height negative: coded
// top-down) into palette indices; pixels no command sets stay 0. Runs past a
// row's end are cut there. False when a jump leaves the image or the data
// ends before the picture does.
bool decode_rle_reference(const unsigned char* data, std::size_t size, bool rle4, long width,
                          long height, rle_picture& out);

// The decoded picture as an uncompressed 8-bit BMP file (40-byte header,
// bottom-up) with the palette entries given as stored (4 bytes each), which
// the library's reader decodes as it decodes any paletted file.
std::vector<unsigned char> plain_bmp(const rle_picture& picture, long width,
                                     const std::vector<unsigned char>& palette);

#endif
