// Deciding whether the library's reader may read a file directly (see
// direct_read.h). This is written from the reader's own code, apart from the
// check, so that a fault in the check does not hide itself here: the reader
// takes the palette up to the data offset, the bit-field masks right after a
// 40-byte header and then the pixels at once, and it decodes RLE commands
// without any bound (the reference decoder says where they land).
#include "direct_read.h"

#include <cstddef>
#include <cstdint>

#include "bmp_layout.h"
#include "le_bytes.h"
#include "rle_reference.h"

namespace {

constexpr std::size_t MASKS_END = AT_MASKS + MASK_BYTES;

// The reader takes bit fields only as 5-5-5 or 5-6-5 (by the red and blue
// masks; from those it reads 2 bytes a pixel, whatever the depth says) or
// 8-8-8 (4 bytes), and ignores the green mask: it draws the file as the
// check does only where the depth and all three masks are one of those.
bool reader_knows_masks(const std::vector<unsigned char>& f)
{
   constexpr std::uint32_t KNOWN[][MASK_COUNT + 1] = {
       {16, 0x7C00, 0x03E0, 0x001F}, {16, 0xF800, 0x07E0, 0x001F}, {32, 0xFF0000, 0x00FF00, 0x0000FF}};
   for (const auto& known : KNOWN) {
      bool same = get16(f, AT_BITS) == known[0];
      for (std::size_t i = 0; i < MASK_COUNT; ++i)
         same = same && get32(f, AT_MASKS + 4 * i) == known[i + 1];
      if (same)
         return true;
   }
   return false;
}

// The reader's 32-bit lines shift each pixel's fourth byte as a signed char:
// undefined from 0x80 up. The check clears those bytes; the original may
// be read directly only where none is set that high.
bool fourth_bytes_low(const std::vector<unsigned char>& f, std::size_t data)
{
   constexpr std::size_t PIXEL_BYTES = 4;
   constexpr unsigned char SIGN_BIT = 0x80;
   for (std::size_t at = data + PIXEL_BYTES - 1; at < f.size(); at += PIXEL_BYTES)
      if (f[at] & SIGN_BIT)
         return false;
   return true;
}

}  // namespace

bool reader_can_read_directly(const std::vector<unsigned char>& f)
{
   if (f.size() < AT_HEADER_SIZE + HEADER_SIZE_BYTES)
      return false;
   const std::uint32_t header = get32(f, AT_HEADER_SIZE);
   constexpr std::uint32_t TRUE_COLOUR_BITS = 32;
   const std::size_t data = get32(f, AT_DATA_OFFSET);
   const std::size_t at_bits = header == OS2_HEADER ? AT_OS2_BITS : AT_BITS;
   if (f.size() < at_bits + 2 ||
       (get16(f, at_bits) == TRUE_COLOUR_BITS && !fourth_bytes_low(f, data)))
      return false;
   if (header == OS2_HEADER)
      return true;   // no compression, and its 16-bit height is never top-down
   if (header != INFO_HEADER || f.size() < INFO_HEADER_END)
      return false;
   const auto height = static_cast<std::int32_t>(get32(f, AT_HEIGHT));
   const auto width = static_cast<std::int32_t>(get32(f, AT_WIDTH));
   if (height <= 0 || width <= 0)
      return false;
   const std::uint32_t compression = get32(f, AT_COMPRESSION);
   switch (compression) {
   case BI_RGB:
      return true;
   case BI_BITFIELDS:
      return data == MASKS_END && f.size() >= MASKS_END && reader_knows_masks(f);
   case BI_RLE8:
   case BI_RLE4: {
      // The reader's decoder has no bound, so nothing may need one.
      rle_picture picture;
      return data <= f.size() &&
             decode_rle_reference(f.data() + data, f.size() - data, compression == BI_RLE4, width,
                                  height, picture) &&
             !picture.clipped;
   }
   default:
      return false;
   }
}
