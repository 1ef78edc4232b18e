// Deciding whether the library's reader may read a file directly (see
// direct_read.h). This is written from the reader's own code, apart from the
// check, so that a fault in the check does not hide itself here: the reader
// takes the palette up to the data offset, the bit-field masks right after a
// 40-byte header and then the pixels at once, and it decodes RLE commands
// without any bound.
#include "direct_read.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t AT_DATA_OFFSET = 10;
constexpr std::size_t AT_HEADER_SIZE = 14;
constexpr std::size_t AT_WIDTH = 18;
constexpr std::size_t AT_HEIGHT = 22;
constexpr std::size_t AT_COMPRESSION = 30;
constexpr std::size_t INFO_HEADER_END = 54;
constexpr std::size_t MASKS_END = INFO_HEADER_END + 12;

constexpr std::uint32_t INFO_HEADER = 40;
constexpr std::uint32_t OS2_HEADER = 12;

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

constexpr int END_OF_LINE = 0;
constexpr int END_OF_PICTURE = 1;
constexpr int DELTA = 2;
constexpr int RLE4_PIXELS_PER_WORD = 4;
constexpr std::size_t WORD_BYTES = 2;

std::uint32_t get16(const std::vector<unsigned char>& f, std::size_t at)
{
   return static_cast<std::uint32_t>(f[at]) | static_cast<std::uint32_t>(f[at + 1]) << 8;
}

std::uint32_t get32(const std::vector<unsigned char>& f, std::size_t at)
{
   return get16(f, at) | get16(f, at + 2) << 16;
}

// Walks RLE data as the reader's decoder does and says whether every write
// lands inside the width x height image and the picture ends before the data
// does.
bool rle_stays_inside(const std::vector<unsigned char>& f, std::size_t at, bool rle4, long width,
                      long height)
{
   const auto take = [&](int& byte) {
      if (at >= f.size())
         return false;
      byte = f[at++];
      return true;
   };
   for (long line = height - 1; line >= 0; --line) {
      long pos = 0;
      for (;;) {
         int count = 0, value = 0;
         if (!take(count) || !take(value))
            return false;
         if (count > 0) {
            pos += count;
            if (pos > width)
               return false;
            continue;
         }
         if (value == END_OF_LINE)
            break;
         if (value == END_OF_PICTURE)
            return true;
         if (value == DELTA) {
            int dx = 0, dy = 0;
            if (!take(dx) || !take(dy))
               return false;
            pos += dx;
            line -= dy;
            if (pos > width || line < 0)
               return false;
            continue;
         }
         pos += value;
         if (pos > width)
            return false;
         // RLE8 pads a literal to an even count of bytes; RLE4 reads it as
         // 16-bit words of four pixels each.
         const std::size_t bytes =
             rle4 ? (static_cast<std::size_t>(value) + RLE4_PIXELS_PER_WORD - 1) /
                        RLE4_PIXELS_PER_WORD * WORD_BYTES
                  : static_cast<std::size_t>(value + (value & 1));
         if (f.size() - at < bytes)
            return false;
         at += bytes;
      }
   }
   return true;
}

}  // namespace

bool reader_can_read_directly(const std::vector<unsigned char>& f)
{
   if (f.size() < AT_HEADER_SIZE + 4)
      return false;
   const std::uint32_t header = get32(f, AT_HEADER_SIZE);
   if (header == OS2_HEADER)
      return true;   // no compression, and its 16-bit height is never top-down
   if (header != INFO_HEADER || f.size() < INFO_HEADER_END)
      return false;
   const auto height = static_cast<std::int32_t>(get32(f, AT_HEIGHT));
   const auto width = static_cast<std::int32_t>(get32(f, AT_WIDTH));
   if (height <= 0 || width <= 0)
      return false;
   const std::size_t data = get32(f, AT_DATA_OFFSET);
   const std::uint32_t compression = get32(f, AT_COMPRESSION);
   switch (compression) {
   case BI_RGB:
      return true;
   case BI_BITFIELDS:
      return data == MASKS_END;
   case BI_RLE8:
   case BI_RLE4:
      return data <= f.size() &&
             rle_stays_inside(f, data, compression == BI_RLE4, width, height);
   default:
      return false;
   }
}
