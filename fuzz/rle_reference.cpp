// The reference RLE decoder (see rle_reference.h): each command as the BMP
// format defines it, one pixel at a time.
#include "rle_reference.h"

#include "bmp_layout.h"
#include "le_bytes.h"

#include <cstdint>

namespace {

constexpr int END_OF_LINE = 0;
constexpr int END_OF_PICTURE = 1;
constexpr int DELTA = 2;
constexpr int NIBBLE_BITS = 4;
constexpr unsigned NIBBLE = 0x0F;

constexpr std::uint32_t PLANES = 1;
constexpr std::uint32_t BITS = 8;
constexpr std::size_t ROW_ALIGN = 4;

// Pixel j of a run or literal: RLE4 takes the high nibble first.
unsigned char pixel(bool rle4, unsigned byte, long j)
{
   if (!rle4)
      return static_cast<unsigned char>(byte);
   // With byte 0x12, even j gives 1 and odd j gives 2, so an RLE4 run alternates the two colours.
   return static_cast<unsigned char>(j % 2 ? byte & NIBBLE : byte >> NIBBLE_BITS);
}

}  // namespace

bool decode_rle_reference(const unsigned char* data, std::size_t size, bool rle4, long width,
                          long height, rle_picture& out)
{
   const bool top_down = height < 0;
   const long rows = top_down ? -height : height;
   out.indices.assign(static_cast<std::size_t>(width * rows), 0);
   out.clipped = false;
   std::size_t at = 0;
   const auto take = [&](unsigned& byte) {
      if (at >= size)
         return false;
      byte = data[at++];
      return true;
   };
   // `coded` counts rows in the order they are coded.
   for (long coded = 0; coded < rows; ++coded) {
      long x = 0;
      for (;;) {
         // Worked out anew for each command, because a jump changes `coded`. With 5 rows coded
         // bottom-up, coded row 0 lands in picture row 4.
         const long y = top_down ? coded : rows - 1 - coded;
         const auto put = [&](unsigned char index) {
            if (x < width)
               out.indices[static_cast<std::size_t>(y * width + x)] = index;
            else
               out.clipped = true;
            // x advances even for a pixel that is cut, so it keeps the coded position, and a later
            // jump in an overrun row is refused by the check on x.
            ++x;
         };
         unsigned count = 0, value = 0;
         if (!take(count) || !take(value))
            return false;
         if (count > 0) {
            for (long j = 0; j < static_cast<long>(count); ++j)
               put(pixel(rle4, value, j));
            continue;
         }
         // Leaves only the inner loop. After the last row this ends the outer loop too, so a
         // picture closed by an end of line alone is still accepted.
         if (value == END_OF_LINE)
            break;
         if (value == END_OF_PICTURE)
            return true;
         if (value == DELTA) {
            unsigned dx = 0, dy = 0;
            if (!take(dx) || !take(dy))
               return false;
            x += dx;
            coded += dy;
            // Must come before the next y is computed, or a jump past the last row would index
            // outside the picture. x == width passes: a pixel put there is cut, not stored.
            if (x > width || coded >= rows)
               return false;
            continue;
         }
         // A literal of `value` pixels, padded to a 16-bit word.
         const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
         // Five RLE4 pixels take 3 bytes and are padded to 4.
         const std::size_t padded = bytes + (bytes & 1);
         // `at` never exceeds size, so the subtraction cannot wrap.
         if (size - at < padded)
            return false;
         for (long j = 0; j < static_cast<long>(value); ++j)
            put(pixel(rle4, data[at + static_cast<std::size_t>(rle4 ? j / 2 : j)], j));
         at += padded;
      }
   }
   return true;
}

std::vector<unsigned char> plain_bmp(const rle_picture& picture, long width,
                                     const std::vector<unsigned char>& palette)
{
   const std::size_t w = static_cast<std::size_t>(width);
   // The height comes from the number of indices; a zero width gives no rows instead of a division
   // by zero.
   const std::size_t rows = w ? picture.indices.size() / w : 0;
   // Rounds up to a multiple of 4: a width of 7 gives 8 bytes, 37 gives 40.
   const std::size_t row = (w + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN;
   const std::size_t offset = FILE_HEADER_BYTES + INFO_HEADER + palette.size();
   std::vector<unsigned char> out;
   out.push_back('B');
   out.push_back('M');
   put32(out, static_cast<std::uint32_t>(offset + row * rows));
   put32(out, 0);
   put32(out, static_cast<std::uint32_t>(offset));
   put32(out, INFO_HEADER);
   put32(out, static_cast<std::uint32_t>(w));
   put32(out, static_cast<std::uint32_t>(rows));
   put16(out, PLANES);
   put16(out, BITS);
   put32(out, BI_RGB);
   put32(out, static_cast<std::uint32_t>(row * rows));
   put32(out, 0);
   put32(out, 0);
   put32(out, static_cast<std::uint32_t>(palette.size() / ENTRY_BYTES));
   put32(out, 0);
   out.insert(out.end(), palette.begin(), palette.end());
   // The indices hold the top row first and the positive height means bottom-up, so rows are
   // written from the last to the first. Testing before the decrement lets the unsigned y reach 0
   // and stop.
   for (std::size_t y = rows; y-- > 0;) {
      const auto first = picture.indices.begin() + static_cast<std::ptrdiff_t>(y * w);
      out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(w));
      out.resize(out.size() + row - w, 0);
   }
   return out;
}
