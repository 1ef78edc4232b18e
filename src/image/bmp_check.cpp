// Checking a BMP file and rewriting it into the 40-byte-header form (see
// bmp_check.h). The library's reader trusts every field: it sizes the bitmap
// from the header in int arithmetic, reads the palette up to the data offset
// a byte at a time, decodes runs without bounds, takes pixels from past the
// end of the file, and misreads negative heights. Everything it would trust
// is checked here first, what it would misread is rewritten, and compressed
// data is checked and passed on in runs that stay inside the image
// (rle_rewrite.h).
#include "bmp_check.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bmp_layout.h"
#include "le_bytes.h"
#include "rle_rewrite.h"

namespace {

// The bit masks the reader decodes: 16 bits as 5-5-5 or 5-6-5, 32 bits as
// 8-8-8 (the top bit or byte, alpha or unused, is ignored).
constexpr std::uint32_t MASKS_555[MASK_COUNT] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t MASKS_565[MASK_COUNT] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t MASKS_888[MASK_COUNT] = {0xFF0000, 0x00FF00, 0x0000FF};

constexpr int MAX_PALETTE_ENTRIES = 256;
constexpr int MAX_PALETTE_BITS = 8;
constexpr int TRUE_COLOUR_BITS = 32;
constexpr std::size_t PIXEL_BYTES_32 = 4;

constexpr int PLANES = 1;
constexpr long ROW_ALIGN_BYTES = 4;
constexpr long BITS_PER_BYTE = 8;

// What the checks need from the headers.
struct bmp_info {
   std::uint32_t header_size;
   long long width;
   long long height;          // negative: rows stored top-down
   int bits;
   std::uint32_t compression;
   std::uint32_t masks[MASK_COUNT];
   std::uint32_t x_per_metre;
   std::uint32_t y_per_metre;
   std::size_t palette_start;   // first byte after the headers (and masks)
   std::size_t entry_bytes;
   std::uint32_t data_offset;
};

bool refuse(std::string& reason, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool refuse(std::string& reason, const char* format, ...)
{
   constexpr int REASON_SIZE = 200;
   char text[REASON_SIZE];
   va_list args;
   va_start(args, format);
   std::vsnprintf(text, sizeof text, format, args);
   va_end(args);
   reason = text;
   return false;
}

bool refuse_short(std::string& reason, std::size_t size, unsigned long long needed, const char* what)
{
   return refuse(reason, "shorter than its header says (%llu bytes, but %s byte %llu)",
                 static_cast<unsigned long long>(size), what, needed);
}

const char* compression_name(std::uint32_t compression)
{
   switch (compression) {
   case BI_RGB: return "uncompressed";
   case BI_RLE8: return "RLE8";
   case BI_RLE4: return "RLE4";
   case BI_BITFIELDS: return "bit fields";
   case BI_JPEG: return "a JPEG inside";
   case BI_PNG: return "a PNG inside";
   default: return "an unknown compression";
   }
}

bool same_masks(const std::uint32_t* a, const std::uint32_t* b)
{
   for (std::size_t i = 0; i < MASK_COUNT; ++i)
      if (a[i] != b[i])
         return false;
   return true;
}

// The signature, the header kind, and the fields the rest needs.
bool read_headers(std::span<const unsigned char> f, bmp_info& info, std::string& reason)
{
   if (f.empty())
      return refuse(reason, "the file is empty");
   if (f.size() < 2 || f[0] != 'B' || f[1] != 'M')
      return refuse(reason, "not a BMP image (it does not begin with \"BM\")");
   if (f.size() < FILE_HEADER_BYTES + HEADER_SIZE_BYTES)
      return refuse_short(reason, f.size(), FILE_HEADER_BYTES + HEADER_SIZE_BYTES, "its header ends at");

   info.header_size = get32(f, AT_HEADER_SIZE);
   if (info.header_size != OS2_HEADER && info.header_size != INFO_HEADER &&
       info.header_size != V2_HEADER && info.header_size != V3_HEADER &&
       info.header_size != V4_HEADER && info.header_size != V5_HEADER)
      return refuse(reason,
                    "a BMP header kind that is not supported (%lu bytes; 12, 40, 52, 56, 108 and "
                    "124 are)",
                    static_cast<unsigned long>(info.header_size));
   const std::size_t headers_end = FILE_HEADER_BYTES + info.header_size;
   if (f.size() < headers_end)
      return refuse_short(reason, f.size(), headers_end, "its header ends at");

   info.data_offset = get32(f, AT_DATA_OFFSET);
   info.palette_start = headers_end;
   info.masks[0] = info.masks[1] = info.masks[2] = 0;
   if (info.header_size == OS2_HEADER) {
      info.width = get16(f, AT_OS2_WIDTH);
      info.height = get16(f, AT_OS2_HEIGHT);
      info.bits = static_cast<int>(get16(f, AT_OS2_BITS));
      info.compression = BI_RGB;
      info.x_per_metre = info.y_per_metre = 0;
      info.entry_bytes = OS2_ENTRY_BYTES;
      return true;
   }
   info.width = static_cast<std::int32_t>(get32(f, AT_WIDTH));
   info.height = static_cast<std::int32_t>(get32(f, AT_HEIGHT));
   info.bits = static_cast<int>(get16(f, AT_BITS));
   info.compression = get32(f, AT_COMPRESSION);
   info.x_per_metre = get32(f, AT_X_PER_METRE);
   info.y_per_metre = get32(f, AT_Y_PER_METRE);
   info.entry_bytes = ENTRY_BYTES;
   if (info.compression == BI_BITFIELDS) {
      // A 40-byte header is followed by the masks; the longer ones hold
      // them. An alpha mask (V3 to V5) is not read: the program draws
      // without alpha.
      if (info.header_size == INFO_HEADER) {
         info.palette_start += MASK_BYTES;
         if (f.size() < info.palette_start)
            return refuse_short(reason, f.size(), info.palette_start, "its bit masks end at");
      }
      for (std::size_t i = 0; i < MASK_COUNT; ++i)
         info.masks[i] = get32(f, AT_MASKS + 4 * i);
   }
   return true;
}

bool check_dimensions(const bmp_info& info, std::string& reason)
{
   if (info.width <= 0 || info.height == 0)
      return refuse(reason, "an invalid image size (%lld x %lld pixels)", info.width, info.height);
   const long long height = info.height < 0 ? -info.height : info.height;
   if (info.width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
      return refuse(reason, "too large (%lld x %lld pixels; at most %ld x %ld)", info.width, height,
                    MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
   return true;
}

bool check_pixel_format(const bmp_info& info, std::string& reason)
{
   bool known = false;
   switch (info.compression) {
   case BI_RGB:
      known = info.bits == 1 || info.bits == 4 || info.bits == 8 || info.bits == 16 ||
              info.bits == 24 || info.bits == 32;
      break;
   case BI_RLE8:   // compressed rows are always stored bottom-up
      known = info.bits == 8 && info.height > 0;
      break;
   case BI_RLE4:
      known = info.bits == 4 && info.height > 0;
      break;
   case BI_BITFIELDS:
      known = (info.bits == 16 && (same_masks(info.masks, MASKS_555) ||
                                   same_masks(info.masks, MASKS_565))) ||
              (info.bits == 32 && same_masks(info.masks, MASKS_888));
      if (!known && (info.bits == 16 || info.bits == 32))
         return refuse(reason,
                       "a pixel format that is not supported (%d bits per pixel, bit fields "
                       "with masks 0x%lX 0x%lX 0x%lX)",
                       info.bits, static_cast<unsigned long>(info.masks[0]),
                       static_cast<unsigned long>(info.masks[1]),
                       static_cast<unsigned long>(info.masks[2]));
      break;
   }
   if (!known)
      return refuse(reason, "a pixel format that is not supported (%d bits per pixel, %s%s)",
                    info.bits, compression_name(info.compression),
                    info.height < 0 ? ", top-down" : "");
   return true;
}

// How many palette entries the reader takes: as many as fit between the
// headers and the pixel data, at most 256. It reads the last entry of a
// 40-byte-header palette even without its unused fourth byte.
std::size_t palette_entries(const bmp_info& info)
{
   if (info.bits > MAX_PALETTE_BITS)
      return 0;
   const std::size_t room = info.data_offset - info.palette_start;
   const std::size_t entries = info.entry_bytes == ENTRY_BYTES ? (room + 1) / ENTRY_BYTES
                                                               : room / OS2_ENTRY_BYTES;
   return entries < MAX_PALETTE_ENTRIES ? entries : MAX_PALETTE_ENTRIES;
}

void write_headers(const bmp_info& info, std::size_t entries, std::size_t data_bytes,
                   std::vector<unsigned char>& out)
{
   const bool masks = info.compression == BI_BITFIELDS;
   const std::size_t offset =
       INFO_HEADER_END + (masks ? MASK_BYTES : 0) + entries * ENTRY_BYTES;
   const long long height = info.height < 0 ? -info.height : info.height;
   out.clear();
   out.reserve(offset + data_bytes);
   out.push_back('B');
   out.push_back('M');
   put32(out, static_cast<std::uint32_t>(offset + data_bytes));
   put32(out, 0);   // the two reserved words
   put32(out, static_cast<std::uint32_t>(offset));
   put32(out, INFO_HEADER);
   put32(out, static_cast<std::uint32_t>(info.width));
   put32(out, static_cast<std::uint32_t>(height));
   put16(out, PLANES);
   put16(out, static_cast<std::uint32_t>(info.bits));
   put32(out, info.compression);
   put32(out, static_cast<std::uint32_t>(data_bytes));
   put32(out, info.x_per_metre);
   put32(out, info.y_per_metre);
   put32(out, static_cast<std::uint32_t>(entries));   // colours used
   put32(out, 0);                                     // all of them important
   if (masks)
      for (std::uint32_t m : info.masks)
         put32(out, m);
}

void copy_palette(std::span<const unsigned char> f, const bmp_info& info, std::size_t entries,
                  std::vector<unsigned char>& out)
{
   for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = info.palette_start + i * info.entry_bytes;
      for (std::size_t c = 0; c < OS2_ENTRY_BYTES; ++c)
         out.push_back(f[at + c]);
      out.push_back(0);
   }
}

// Bytes one uncompressed row of `width` pixels at `bits` per pixel takes,
// padded to 4 bytes.
std::size_t bmp_row_bytes(long width, int bits)
{
   const long bytes = (width * bits + BITS_PER_BYTE - 1) / BITS_PER_BYTE;
   return static_cast<std::size_t>((bytes + ROW_ALIGN_BYTES - 1) / ROW_ALIGN_BYTES * ROW_ALIGN_BYTES);
}

// The fourth byte of a 32-bit pixel (alpha, or unused) means nothing to the
// program, which draws without alpha. The library's reader takes it as a
// signed char and shifts it left, which is undefined for values from 0x80
// up, so it is cleared. Rows of 4-byte pixels need no padding.
void clear_fourth_bytes(unsigned char* pixels, std::size_t bytes)
{
   for (std::size_t at = PIXEL_BYTES_32 - 1; at < bytes; at += PIXEL_BYTES_32)
      pixels[at] = 0;
}

}  // namespace

bool check_and_rewrite_bmp(std::span<const unsigned char> file, std::vector<unsigned char>& out,
                           std::string& reason)
{
   out.clear();
   bmp_info info{};
   if (!read_headers(file, info, reason) || !check_dimensions(info, reason) ||
       !check_pixel_format(info, reason))
      return false;

   if (info.data_offset < info.palette_start)
      return refuse(reason, "a corrupt header (the pixel data would begin at byte %lu, inside it)",
                    static_cast<unsigned long>(info.data_offset));
   if (info.data_offset > file.size())
      return refuse_short(reason, file.size(), info.data_offset, "its pixel data begins at");

   const std::size_t entries = palette_entries(info);
   const unsigned char* data = file.data() + info.data_offset;
   const std::size_t available = file.size() - info.data_offset;

   if (info.compression == BI_RLE8 || info.compression == BI_RLE4) {
      // The sizes are known once the runs are rewritten.
      write_headers(info, entries, 0, out);
      copy_palette(file, info, entries, out);
      const std::size_t start = out.size();
      if (!check_and_rewrite_rle(data, available, info.bits, static_cast<long>(info.width),
                                 static_cast<long>(info.height), out, reason)) {
         out.clear();
         return false;
      }
      set32(out, AT_FILE_SIZE, static_cast<std::uint32_t>(out.size()));
      set32(out, AT_DATA_SIZE, static_cast<std::uint32_t>(out.size() - start));
      return true;
   }

   // Both sides are at most 4096 and the depth at most 32: no overflow.
   const std::size_t row = bmp_row_bytes(static_cast<long>(info.width), info.bits);
   const std::size_t rows = static_cast<std::size_t>(info.height < 0 ? -info.height : info.height);
   const std::size_t data_bytes = row * rows;

   if (available < data_bytes)
      return refuse_short(reason, file.size(),
                          static_cast<unsigned long long>(info.data_offset) + data_bytes,
                          "its pixel data ends at");

   write_headers(info, entries, data_bytes, out);
   copy_palette(file, info, entries, out);
   if (info.height > 0) {
      out.insert(out.end(), data, data + data_bytes);
   } else {
      // Top-down: the last stored row is the bottom one, which goes first.
      for (std::size_t r = rows; r-- > 0;)
         out.insert(out.end(), data + r * row, data + (r + 1) * row);
   }
   if (info.bits == TRUE_COLOUR_BITS)
      clear_fourth_bytes(out.data() + out.size() - data_bytes, data_bytes);
   return true;
}
