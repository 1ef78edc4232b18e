// Decoding run-length encoded BMP pixel data, bounded (see rle_decode.h).
// The library's own decoders write each run where it lands without any
// bound, so they never see file data: this decodes it, with every write
// inside the image, and the library gets plain rows.
#include "rle_decode.h"

#include <cstring>

namespace {

// The commands: a count byte, then a value byte. A count of 0 makes the
// value an escape.
constexpr int END_OF_LINE = 0;
constexpr int END_OF_PICTURE = 1;
constexpr int DELTA = 2;   // two more bytes: right by dx, down the image by dy
                           // (toward row 0, as rows are stored bottom-up)

constexpr int RLE8_BITS = 8;
constexpr int NIBBLE_BITS = 4;
constexpr unsigned NIBBLE = 0x0F;
constexpr int ROW_ALIGN_BYTES = 4;
constexpr int BITS_PER_BYTE = 8;

// Bytes an absolute run of `pixels` pixels takes: RLE8 one a pixel, RLE4 two
// pixels a byte; both padded to a 16-bit word.
std::size_t absolute_bytes(int bits, int pixels)
{
   const int bytes = bits == RLE8_BITS ? pixels : (pixels + 1) / 2;
   return static_cast<std::size_t>(bytes + (bytes & 1));
}

// Sets pixel x of a 4-bit row to a palette index: the high nibble for even
// x, the low one for odd x.
void set_nibble(unsigned char* row, long x, unsigned index)
{
   unsigned char& b = row[x / 2];
   const int shift = x % 2 ? 0 : NIBBLE_BITS;
   b = static_cast<unsigned char>((b & ~(NIBBLE << shift)) | (index & NIBBLE) << shift);
}

bool refuse(std::string& reason, const char* what)
{
   reason = std::string("corrupt compressed data (") + what + ")";
   return false;
}

}  // namespace

std::size_t bmp_row_bytes(long width, int bits)
{
   const long bytes = (width * bits + BITS_PER_BYTE - 1) / BITS_PER_BYTE;
   return static_cast<std::size_t>((bytes + ROW_ALIGN_BYTES - 1) / ROW_ALIGN_BYTES * ROW_ALIGN_BYTES);
}

bool decode_rle(const unsigned char* data, std::size_t size, int bits, long width, long height,
                unsigned char* rows, std::string& reason)
{
   std::size_t at = 0;
   const auto take = [&](int& byte) {
      if (at >= size)
         return false;
      byte = data[at++];
      return true;
   };
   const char* const ENDS_EARLY = "it ends before the end of the image";
   const std::size_t row_bytes = bmp_row_bytes(width, bits);

   long line = height - 1;   // the image row being written, counted from the top
   for (;;) {
      // Stored rows are bottom-up: image row `line` is stored row height-1-line.
      unsigned char* row = rows + static_cast<std::size_t>(height - 1 - line) * row_bytes;
      long pos = 0;          // the column; never past the width
      for (;;) {
         int count = 0, value = 0;
         if (!take(count) || !take(value))
            return refuse(reason, ENDS_EARLY);
         if (count > 0) {
            const long end = pos + count < width ? pos + count : width;
            if (bits == RLE8_BITS) {
               std::memset(row + pos, value, static_cast<std::size_t>(end - pos));
               pos = end;
            }
            // RLE4 runs alternate the value's high and low nibbles.
            for (long j = 0; pos < end; ++pos, ++j)
               set_nibble(row, pos, static_cast<unsigned>(value) >> (j % 2 ? 0 : NIBBLE_BITS));
         } else if (value == END_OF_LINE) {
            break;
         } else if (value == END_OF_PICTURE) {
            return true;
         } else if (value == DELTA) {
            int dx = 0, dy = 0;
            if (!take(dx) || !take(dy))
               return refuse(reason, ENDS_EARLY);
            if (pos + dx > width || line - dy < 0)
               return refuse(reason, "a jump leaves the image");
            pos += dx;
            line -= dy;
            row = rows + static_cast<std::size_t>(height - 1 - line) * row_bytes;
         } else {
            const std::size_t bytes = absolute_bytes(bits, value);
            if (size - at < bytes)
               return refuse(reason, ENDS_EARLY);
            const unsigned char* literal = data + at;
            at += bytes;
            const long end = pos + value < width ? pos + value : width;
            if (bits == RLE8_BITS) {
               std::memcpy(row + pos, literal, static_cast<std::size_t>(end - pos));
               pos = end;
            }
            for (long j = 0; pos < end; ++pos, ++j)
               set_nibble(row, pos, static_cast<unsigned>(literal[j / 2]) >> (j % 2 ? 0 : NIBBLE_BITS));
         }
      }
      // The library's decoder ends the picture after the end of its last row.
      if (--line < 0)
         return true;
   }
}
