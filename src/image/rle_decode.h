// Decoding run-length encoded BMP pixel data (RLE8 and RLE4) into the
// uncompressed rows of the same image, refusing data that leaves the image.
#ifndef IMAGE_RLE_DECODE_H
#define IMAGE_RLE_DECODE_H

#include <cstddef>
#include <string>

// Bytes one uncompressed row of `width` pixels at `bits` per pixel takes in a
// BMP file, padded to 4 bytes.
std::size_t bmp_row_bytes(long width, int bits);

// Decodes the encoded data of a width x height image (rows bottom-up, 8 or 4
// bits per pixel) into `rows`: height rows of bmp_row_bytes(width, bits)
// bytes, bottom row first, at the same depth, as an uncompressed BMP stores
// them. `rows` must hold zeros; pixels that a jump or an early end of line or
// of picture skips keep index 0, as in the library's own decoder. Runs that
// go past the end of a row are cut there (common tools code each row at the
// padded width). A jump must stay inside the image, and the data must reach
// the end of the picture (its marker, or the end of the last row) before it
// runs out; otherwise returns false with `reason`.
bool decode_rle(const unsigned char* data, std::size_t size, int bits, long width, long height,
                unsigned char* rows, std::string& reason);

#endif
