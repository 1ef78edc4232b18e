// Checking a BMP file held in memory before the library's reader sees it, and
// rewriting it into the one form that reader handles correctly. Plain code on
// bytes, with no graphics dependency.
#ifndef IMAGE_BMP_CHECK_H
#define IMAGE_BMP_CHECK_H

#include <span>
#include <string>
#include <vector>

// The largest width and height accepted. The library's 16.16 sprite
// arithmetic overflows from 32768 pixels across; 4096 keeps every sum it
// forms far inside int, and a 4096 x 4096 image still decodes in a fraction
// of a second (64 MB at 32 bits per pixel).
constexpr long MAX_IMAGE_SIDE = 4096;

// Checks the BMP file in `file`: the "BM" signature, a header kind of
// HEADER_KINDS (bmp_layout.h), a size of at most MAX_IMAGE_SIDE each way, a
// bit depth and compression the reader decodes (bit fields: 16 or 32 bits,
// each of the red, green and blue masks non-zero, contiguous, inside the
// pixel and apart from the others), a file long enough for the palette and
// pixels its header claims, colour indices that each have their palette
// entry, and compressed data whose jumps stay inside the image and which
// reaches the end of the picture. Compressed runs that go past the end of a
// row are cut there.
//
// When it passes, writes into `out` the same image with a 40-byte header:
// rows bottom-up, the bit masks (16 and 32 bits with bit fields) or the
// palette right after the header, then the pixel data. Bit fields other
// than 5-5-5 and 5-6-5 at 16 bits and 8-8-8 at 32, which the reader decodes
// itself, become 24-bit pixels, each channel scaled to 8 bits as ImageMagick
// 6 scales it. RLE8 and RLE4 data stay compressed, in runs the library's
// decoder reads within the image (rle_rewrite.h). Otherwise returns false
// with `reason` saying what is wrong, and `out` is empty.
bool check_and_rewrite_bmp(std::span<const unsigned char> file, std::vector<unsigned char>& out,
                           std::string& reason);

#endif
