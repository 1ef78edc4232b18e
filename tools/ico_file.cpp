// The icon file writer (see ico_file.h): the directory (ICONDIR), one
// 16-byte entry per image, then the images. A bitmap image is a
// BITMAPINFOHEADER whose height counts its two layers, the colours as
// 32-bit BGRA rows bottom first, then the AND mask, one bit a pixel (1:
// transparent), each row padded to 32 bits. All numbers little-endian.
#include "ico_file.h"

#include "le_bytes.h"
#include "png_file.h"

namespace {

constexpr int ICON_TYPE = 1;              // ICONDIR's type: an icon, not a cursor
constexpr int DIR_SIZE = 6;
constexpr int ENTRY_SIZE = 16;
constexpr int INFO_HEADER_SIZE = 40;      // BITMAPINFOHEADER
constexpr int BITS_PER_PIXEL = 32;
constexpr int PLANES = 1;
constexpr int PNG_SIZE = 256;             // stored as PNG from this size on
constexpr int MAX_SIZE = 256;             // an entry's size byte: 0 means 256
constexpr int SIZE_BYTE_MASK = 0xFF;
constexpr int MAX_IMAGES = 0xFFFF;        // ICONDIR's count is 16 bits
constexpr std::uint32_t ALPHA_SHIFT = 24;
constexpr int ROW_ALIGN_BITS = 32;
constexpr int BITS_PER_BYTE = 8;
constexpr unsigned FIRST_BIT = 0x80;      // the mask's leftmost pixel in a byte
// BITMAPINFOHEADER's last four 32-bit fields (resolution across and down,
// palette size, important colours), all zero.
constexpr int UNUSED_FIELD_BYTES = 4 * 4;

// One image as a bitmap with its mask.
std::string bitmap_image(const icon_image& image)
{
   const int n = image.size;
   const int mask_row = (n + ROW_ALIGN_BITS - 1) / ROW_ALIGN_BITS * (ROW_ALIGN_BITS / BITS_PER_BYTE);
   const auto side = static_cast<std::uint32_t>(n);
   const std::uint32_t colour_bytes = side * side * (BITS_PER_PIXEL / BITS_PER_BYTE);
   const std::uint32_t mask_bytes = static_cast<std::uint32_t>(mask_row) * side;
   std::string s;
   put32(s, INFO_HEADER_SIZE);
   put32(s, static_cast<std::uint32_t>(n));
   put32(s, static_cast<std::uint32_t>(2 * n));   // the colours and the mask
   put16(s, PLANES);
   put16(s, BITS_PER_PIXEL);
   put32(s, 0);                                   // BI_RGB: not compressed
   put32(s, colour_bytes + mask_bytes);
   s.append(UNUSED_FIELD_BYTES, '\0');
   for (int y = n - 1; y >= 0; --y)
      for (int x = 0; x < n; ++x)
         put32(s, image.argb[static_cast<size_t>(y * n + x)]);   // B, G, R, A in memory
   for (int y = n - 1; y >= 0; --y) {
      std::string row(static_cast<size_t>(mask_row), '\0');
      for (int x = 0; x < n; ++x)
         if (image.argb[static_cast<size_t>(y * n + x)] >> ALPHA_SHIFT == 0)
            row[static_cast<size_t>(x / BITS_PER_BYTE)] = static_cast<char>(
                static_cast<unsigned char>(row[static_cast<size_t>(x / BITS_PER_BYTE)]) |
                FIRST_BIT >> x % BITS_PER_BYTE);
      s += row;
   }
   return s;
}

}  // namespace

bool ico_bytes(const std::vector<icon_image>& images, std::string& out)
{
   if (images.empty() || images.size() > MAX_IMAGES)
      return false;
   std::vector<std::string> data;
   for (const icon_image& image : images) {
      if (image.size < 1 || image.size > MAX_SIZE ||
          image.argb.size() != static_cast<size_t>(image.size) * static_cast<size_t>(image.size))
         return false;
      std::string bytes;
      if (image.size >= PNG_SIZE) {
         if (!png_bytes(image.size, image.size, image.argb, bytes))
            return false;
      } else {
         bytes = bitmap_image(image);
      }
      data.push_back(bytes);
   }

   out.clear();
   put16(out, 0);
   put16(out, ICON_TYPE);
   put16(out, static_cast<std::uint32_t>(images.size()));
   std::uint32_t offset = DIR_SIZE + ENTRY_SIZE * static_cast<std::uint32_t>(images.size());
   for (size_t i = 0; i < images.size(); ++i) {
      const char size_byte = static_cast<char>(images[i].size & SIZE_BYTE_MASK);   // 256 is 0
      out += size_byte;                 // width
      out += size_byte;                 // height
      out += '\0';                      // colour count: not paletted
      out += '\0';                      // reserved
      put16(out, PLANES);
      put16(out, BITS_PER_PIXEL);
      put32(out, static_cast<std::uint32_t>(data[i].size()));
      put32(out, offset);
      offset += static_cast<std::uint32_t>(data[i].size());
   }
   for (const std::string& bytes : data)
      out += bytes;
   return true;
}
