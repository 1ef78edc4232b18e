// Whether the library's own BMP reader may read a file as it is, without the
// check's rewrite, and still decode it correctly and within bounds. The fuzz
// target then compares that decoding with the decoding of the rewrite.
#ifndef FUZZ_DIRECT_READ_H
#define FUZZ_DIRECT_READ_H

#include <vector>

// True for a file the check accepted that the reader handles safely in its
// original form: a 40-byte or 12-byte header, rows bottom-up, bit-field masks
// right before the pixels, and RLE runs and jumps that stay inside the image
// and reach its end, walked the way the reader's decoder walks them.
bool reader_can_read_directly(const std::vector<unsigned char>& file);

#endif
