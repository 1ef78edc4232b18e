// Checking run-length encoded BMP pixel data (RLE8 and RLE4) against the
// image it must fill, walking it the way the library's decoder does.
#ifndef IMAGE_RLE_CHECK_H
#define IMAGE_RLE_CHECK_H

#include <cstddef>
#include <string>

// Walks the encoded data of a width x height image (bottom-up, 8 or 4 bits
// per pixel) as the decoder will. Every run and every jump must stay inside
// the image, and the data must reach the end of the picture (its marker, or
// the end of the last row) before it runs out. On success gives in `used` the
// number of bytes the decoder reads; otherwise returns false with `reason`.
bool check_rle(const unsigned char* data, std::size_t size, int bits, long width, long height,
               std::size_t& used, std::string& reason);

#endif
