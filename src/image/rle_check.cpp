// Checking run-length encoded BMP pixel data (see rle_check.h). The library's
// decoder writes each run where it lands without any bound, so this walks the
// same commands and refuses any that would write outside the image.
#include "rle_check.h"

namespace {

// The commands: a count byte, then a value byte. A count of 0 makes the
// value an escape.
constexpr int END_OF_LINE = 0;
constexpr int END_OF_PICTURE = 1;
constexpr int DELTA = 2;   // two more bytes: right by dx, down the image by dy
                           // (toward row 0, as rows are stored bottom-up)

constexpr int RLE8_BITS = 8;

// Bytes an absolute run of `pixels` pixels takes, padding included: RLE8
// pads to an even count; RLE4 packs two pixels a byte and pads to an even
// count of bytes, which its decoder reads as 16-bit words of four pixels.
std::size_t absolute_bytes(int bits, int pixels)
{
   if (bits == RLE8_BITS)
      return static_cast<std::size_t>(pixels + (pixels & 1));
   constexpr int PIXELS_PER_WORD = 4;
   constexpr int WORD_BYTES = 2;
   return static_cast<std::size_t>((pixels + PIXELS_PER_WORD - 1) / PIXELS_PER_WORD * WORD_BYTES);
}

bool refuse(std::string& reason, const char* what)
{
   reason = std::string("corrupt compressed data (") + what + ")";
   return false;
}

}  // namespace

bool check_rle(const unsigned char* data, std::size_t size, int bits, long width, long height,
               std::size_t& used, std::string& reason)
{
   std::size_t at = 0;
   const auto take = [&](int& byte) {
      if (at >= size)
         return false;
      byte = data[at++];
      return true;
   };
   const char* const ENDS_EARLY = "it ends before the end of the image";

   long line = height - 1;   // the row being written, counted from the bottom
   for (;;) {
      long pos = 0;          // the column
      for (;;) {
         int count = 0, value = 0;
         if (!take(count) || !take(value))
            return refuse(reason, ENDS_EARLY);
         if (count > 0) {
            if (pos + count > width)
               return refuse(reason, "a run goes past the end of a row");
            pos += count;
         } else if (value == END_OF_LINE) {
            break;
         } else if (value == END_OF_PICTURE) {
            used = at;
            return true;
         } else if (value == DELTA) {
            int dx = 0, dy = 0;
            if (!take(dx) || !take(dy))
               return refuse(reason, ENDS_EARLY);
            if (pos + dx > width || line - dy < 0)
               return refuse(reason, "a jump leaves the image");
            pos += dx;
            line -= dy;
         } else {
            if (pos + value > width)
               return refuse(reason, "a run goes past the end of a row");
            const std::size_t bytes = absolute_bytes(bits, value);
            if (size - at < bytes)
               return refuse(reason, ENDS_EARLY);
            at += bytes;
            pos += value;
         }
      }
      // The decoder ends the picture after the end of its last row.
      if (--line < 0) {
         used = at;
         return true;
      }
   }
}
