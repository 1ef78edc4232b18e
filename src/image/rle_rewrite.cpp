// Checking run-length encoded BMP pixel data and rewriting it into runs the
// library's decoder reads safely (see rle_rewrite.h). The library's decoders
// write each run where it lands without any bound, so they never see file
// data as it is: each command is checked here and passed on cut to the
// image. Passing runs on, rather than decoded rows, keeps the library's work
// what it would be on the file itself: it writes a run's pixels in a tight
// loop, but takes every byte of plain rows through a call of its own.
#include "rle_rewrite.h"

#include <cstdio>
#include <cstring>

namespace {

// The commands: a count byte, then a value byte. A count of 0 makes the
// value an escape.
constexpr int END_OF_LINE = 0;
constexpr int END_OF_PICTURE = 1;
constexpr int DELTA = 2;   // two more bytes: right by dx, down the image by dy
                           // (toward row 0, as rows are stored bottom-up)
constexpr int MIN_LITERAL = 3;   // shorter literals would read as escapes

// A run of index 0 (RLE4: both nibbles 0) this long or longer becomes a jump
// over pixels the library has cleared already. A lone pixel stays a run: its
// jump would cost the library more to read than the pixel costs it to write.
constexpr long MIN_JUMPED_RUN = 2;

constexpr int RLE8_BITS = 8;
constexpr int NIBBLE_BITS = 4;   // RLE4: the first pixel of a byte is its high nibble
constexpr int LOW_NIBBLE = 0xF;

// Bytes an absolute run of `pixels` pixels takes: RLE8 one a pixel, RLE4 two
// pixels a byte; both padded to a 16-bit word.
std::size_t absolute_bytes(int bits, long pixels)
{
   const long bytes = bits == RLE8_BITS ? pixels : (pixels + 1) / 2;
   return static_cast<std::size_t>(bytes + (bytes & 1));
}

bool refuse(std::string& reason, const char* what)
{
   reason = std::string("corrupt compressed data (") + what + ")";
   return false;
}

// The rewrite, into `w`, which has room for twice `size` bytes: no command
// comes out longer than twice its own bytes. `w` is moved past what it
// writes.
bool rewrite(const unsigned char* data, std::size_t size, int bits, long width, long height,
             std::size_t colours, unsigned char*& w, std::string& reason)
{
   std::size_t at = 0;
   const auto take = [&](int& byte) {
      if (at >= size)
         return false;
      byte = data[at++];
      return true;
   };
   const auto put = [&](long first, int second) {
      *w++ = static_cast<unsigned char>(first);
      *w++ = static_cast<unsigned char>(second);
   };
   // n pixels of a run's value (n > 0), or a jump over them when they are
   // index 0.
   const auto put_run = [&](long n, int value) {
      if (value == 0 && n >= MIN_JUMPED_RUN) {
         put(0, DELTA);
         put(n, 0);
      } else {
         put(n, value);
      }
   };
   // A pixel drawn must take its colour from the palette.
   const auto in_palette = [&](int index) {
      if (static_cast<std::size_t>(index) < colours)
         return true;
      say_colour_past_palette(reason, static_cast<unsigned>(index), colours);
      return false;
   };
   // RLE4: pixel j of the bytes from `bytes` on.
   const auto nibble = [](const unsigned char* bytes, long j) {
      return j % 2 ? bytes[j / 2] & LOW_NIBBLE : bytes[j / 2] >> NIBBLE_BITS;
   };
   const char* const ENDS_EARLY = "it ends before the end of the image";

   long line = height - 1;   // the image row being coded, counted from the top
   for (;;) {
      long pos = 0;          // the column; never past the width
      for (;;) {
         int count = 0, value = 0;
         if (!take(count) || !take(value))
            return refuse(reason, ENDS_EARLY);
         if (count > 0) {
            const long n = (pos + count < width ? pos + count : width) - pos;
            if (n > 0) {
               // RLE4: the run's pixels take its high and low nibbles in turn.
               const unsigned char byte = static_cast<unsigned char>(value);
               if (bits == RLE8_BITS ? !in_palette(value)
                                     : !in_palette(nibble(&byte, 0)) || (n > 1 && !in_palette(nibble(&byte, 1))))
                  return false;
               put_run(n, value);
            }
            pos += n;
         } else if (value == END_OF_LINE) {
            break;
         } else if (value == END_OF_PICTURE) {
            put(0, END_OF_PICTURE);
            return true;
         } else if (value == DELTA) {
            int dx = 0, dy = 0;
            if (!take(dx) || !take(dy))
               return refuse(reason, ENDS_EARLY);
            if (pos + dx > width || line - dy < 0)
               return refuse(reason, "a jump leaves the image");
            if (dx != 0 || dy != 0) {
               put(0, DELTA);
               put(dx, dy);
            }
            pos += dx;
            line -= dy;
         } else {
            const std::size_t bytes = absolute_bytes(bits, value);
            if (size - at < bytes)
               return refuse(reason, ENDS_EARLY);
            const unsigned char* literal = data + at;
            at += bytes;
            const long n = (pos + value < width ? pos + value : width) - pos;
            for (long j = 0; j < n; ++j)
               if (!in_palette(bits == RLE8_BITS ? literal[j] : nibble(literal, j)))
                  return false;
            if (n >= MIN_LITERAL) {
               // Its pixels, then zeros up to the word.
               put(0, static_cast<int>(n));
               const std::size_t kept = bits == RLE8_BITS ? static_cast<std::size_t>(n)
                                                          : static_cast<std::size_t>(n + 1) / 2;
               const std::size_t padded = absolute_bytes(bits, n);
               std::memcpy(w, literal, kept);
               std::memset(w + kept, 0, padded - kept);
               w += padded;
            } else if (bits == RLE8_BITS) {
               for (long j = 0; j < n; ++j)
                  put_run(1, literal[j]);
            } else if (n > 0) {
               put_run(n, literal[0]);   // RLE4: a run of one byte gives its two nibbles in turn
            }
            pos += n;
         }
      }
      // The library's decoder ends the picture after the end of its last
      // row; the rewrite says so with the marker.
      if (--line < 0) {
         put(0, END_OF_PICTURE);
         return true;
      }
      put(0, END_OF_LINE);
   }
}

}  // namespace

void say_colour_past_palette(std::string& reason, unsigned index, std::size_t colours)
{
   constexpr int REASON_SIZE = 80;
   char text[REASON_SIZE];
   std::snprintf(text, sizeof text, "a pixel uses colour %u of a %lu-colour palette", index,
                 static_cast<unsigned long>(colours));
   reason = text;
}

bool check_and_rewrite_rle(const unsigned char* data, std::size_t size, int bits, long width,
                           long height, std::size_t colours, std::vector<unsigned char>& out,
                           std::string& reason)
{
   const std::size_t start = out.size();
   out.resize(start + 2 * size);
   unsigned char* w = out.data() + start;
   const bool ok = rewrite(data, size, bits, width, height, colours, w, reason);
   out.resize(ok ? static_cast<std::size_t>(w - out.data()) : start);
   return ok;
}
