// Checking a BMP file and rewriting it into the 40-byte-header form (see
// bmp_check.h). The library's reader trusts every field: it sizes the bitmap
// from the header in int arithmetic, reads the palette up to the data offset
// a byte at a time, decodes runs without bounds, takes pixels from past the
// end of the file, and misreads negative heights. Everything it would trust
// is checked here first, what it would misread is rewritten, and compressed
// data is checked and passed on in runs that stay inside the image
// (rle_rewrite.h). Bit fields in layouts the reader does not know are
// widened to 24 bits, and colour indices past the palette are refused: the
// reader would draw them in colours of its own.
#include "bmp_check.h"

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bmp_layout.h"
#include "le_bytes.h"
#include "rle_rewrite.h"

namespace {

// The bit masks the reader decodes itself: 16 bits as 5-5-5 or 5-6-5, 32
// bits as 8-8-8 (the top bit or byte, alpha or unused, is ignored). Other
// layouts are widened to 24 bits (widen_bit_fields).
constexpr std::uint32_t MASKS_555[MASK_COUNT] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t MASKS_565[MASK_COUNT] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t MASKS_888[MASK_COUNT] = {0xFF0000, 0x00FF00, 0x0000FF};
const char* const CHANNEL_NAMES[MASK_COUNT] = {"red", "green", "blue"};
constexpr std::size_t GREEN = 1;

constexpr int MAX_PALETTE_ENTRIES = 256;
constexpr int MAX_PALETTE_BITS = 8;
constexpr int HIGH_COLOUR_BITS = 16;
constexpr int WIDENED_BITS = 24;   // blue, green, red: a byte each
constexpr int TRUE_COLOUR_BITS = 32;
constexpr std::size_t PIXEL_BYTES_16 = 2;
constexpr std::size_t PIXEL_BYTES_24 = 3;
constexpr std::size_t PIXEL_BYTES_32 = 4;

constexpr int PLANES = 1;
constexpr long ROW_ALIGN_BYTES = 4;
constexpr long BITS_PER_BYTE = 8;

// What the checks need from the headers.
struct bmp_info {
   std::uint32_t header_size;
   const header_kind* kind;   // of HEADER_KINDS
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

// The sizes of HEADER_KINDS as the refusal lists them: "12, 40, ... and 124".
std::string known_header_sizes()
{
   constexpr std::size_t KINDS = std::size(HEADER_KINDS);
   std::string list;
   for (std::size_t i = 0; i < KINDS; ++i) {
      if (i > 0)
         list += i + 1 < KINDS ? ", " : " and ";
      list += std::to_string(HEADER_KINDS[i].size);
   }
   return list;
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
   info.kind = find_header_kind(info.header_size);
   if (!info.kind)
      return refuse(reason, "a BMP header kind that is not supported (%lu bytes; %s are)",
                    static_cast<unsigned long>(info.header_size), known_header_sizes().c_str());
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
      // The masks follow the header or lie inside it, as its kind says. An
      // alpha mask (V3 to V5) is not read: the program draws without alpha.
      if (info.kind->masks == mask_place::after_header) {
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

// Bit fields the check draws: each of the red, green and blue masks
// non-zero, one run of set bits, inside the pixel, and apart from the other
// two. Otherwise the reason says which mask is not.
bool check_masks(const bmp_info& info, std::string& reason)
{
   const std::uint64_t pixel = (std::uint64_t{1} << info.bits) - 1;
   const std::uint32_t* m = info.masks;
   constexpr int FAULT_SIZE = 80;
   char fault[FAULT_SIZE] = "";
   for (std::size_t i = 0; i < MASK_COUNT && !*fault; ++i)
      if (m[i] == 0)
         std::snprintf(fault, sizeof fault, "the %s mask is 0", CHANNEL_NAMES[i]);
   for (std::size_t i = 0; i < MASK_COUNT && !*fault; ++i)
      if (m[i] & ~pixel)
         std::snprintf(fault, sizeof fault, "the %s mask reaches past the %d-bit pixel",
                       CHANNEL_NAMES[i], info.bits);
   for (std::size_t i = 0; i < MASK_COUNT && !*fault; ++i) {
      const std::uint32_t run = m[i] >> std::countr_zero(m[i]);
      if ((run & (run + 1)) != 0)
         std::snprintf(fault, sizeof fault, "the %s mask has a gap", CHANNEL_NAMES[i]);
   }
   for (std::size_t i = 0; i < MASK_COUNT && !*fault; ++i)
      for (std::size_t j = i + 1; j < MASK_COUNT && !*fault; ++j)
         if (m[i] & m[j])
            std::snprintf(fault, sizeof fault, "the %s and %s masks overlap", CHANNEL_NAMES[i],
                          CHANNEL_NAMES[j]);
   if (!*fault)
      return true;
   return refuse(reason,
                 "a pixel format that is not supported (%d bits per pixel, bit fields with masks "
                 "0x%lX 0x%lX 0x%lX: %s)",
                 info.bits, static_cast<unsigned long>(m[0]), static_cast<unsigned long>(m[1]),
                 static_cast<unsigned long>(m[2]), fault);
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
      if (info.bits == HIGH_COLOUR_BITS || info.bits == TRUE_COLOUR_BITS)
         return check_masks(info, reason);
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

// Whether the library's reader decodes the file's bit fields itself.
bool reader_knows_masks(const bmp_info& info)
{
   return (info.bits == HIGH_COLOUR_BITS &&
           (same_masks(info.masks, MASKS_555) || same_masks(info.masks, MASKS_565))) ||
          (info.bits == TRUE_COLOUR_BITS && same_masks(info.masks, MASKS_888));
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

// Whether a pixel of the eight bytes `word` (pixels of `bits` bits: 1, 4 or
// 8) has an index of `entries` (1 or more) or more, all at once: each pixel
// is put in a lane twice its width, where adding 2^bits - entries carries
// into the lane's upper half just when it is that large. `unit` has a 1 at
// the bottom of each lane.
bool word_has_index_past(std::uint64_t word, int bits, std::size_t entries, std::uint64_t unit)
{
   const std::uint64_t lanes = unit * ((std::uint64_t{1} << bits) - 1);
   const std::uint64_t add = unit * ((std::uint64_t{1} << bits) - entries);
   const std::uint64_t even = word & lanes, odd = (word >> bits) & lanes;
   return (((even + add) | (odd + add)) & unit << bits) != 0;
}

// The first pixel, in the stored order, whose colour index is not one of the
// palette's `entries`: false with the reason if there is one. Padding bits
// are no pixels. Eight bytes are judged at a time, and pixel by pixel where
// one of them is past.
bool check_indices(const unsigned char* data, std::size_t row, std::size_t rows, const bmp_info& info,
                   std::size_t entries, std::string& reason)
{
   if (info.bits > MAX_PALETTE_BITS || entries >> info.bits != 0)
      return true;   // every index has its entry
   constexpr std::size_t WORD_BYTES = 8;
   // A 1 every 2, 8 or 16 bits: the bottoms of the lanes.
   constexpr std::uint64_t UNIT_1 = 0x5555555555555555, UNIT_4 = 0x0101010101010101,
                           UNIT_8 = 0x0001000100010001;
   const std::uint64_t unit = info.bits == 1 ? UNIT_1 : info.bits == 4 ? UNIT_4 : UNIT_8;
   const int per_byte = static_cast<int>(BITS_PER_BYTE) / info.bits;
   const unsigned index_mask = (1u << info.bits) - 1;
   // Pixel j of a byte; the first is in its top bits.
   const auto index_at = [&](unsigned byte, int j) {
      return (byte >> (static_cast<int>(BITS_PER_BYTE) - info.bits * (j + 1))) & index_mask;
   };
   const auto past = [&](unsigned index) {
      say_colour_past_palette(reason, index, entries);
      return false;
   };
   const std::size_t whole = static_cast<std::size_t>(info.width) / static_cast<std::size_t>(per_byte);
   const int rest = static_cast<int>(info.width % per_byte);   // pixels in the row's last byte
   for (std::size_t r = 0; r < rows; ++r) {
      const unsigned char* at = data + r * row;
      std::size_t i = 0;
      for (; i + WORD_BYTES <= whole; i += WORD_BYTES) {
         std::uint64_t word;
         std::memcpy(&word, at + i, WORD_BYTES);
         if (word_has_index_past(word, info.bits, entries, unit))
            break;   // found below
      }
      for (; i < whole; ++i)
         for (int j = 0; j < per_byte; ++j)
            if (index_at(at[i], j) >= entries)
               return past(index_at(at[i], j));
      for (int j = 0; j < rest; ++j)
         if (index_at(at[whole], j) >= entries)
            return past(index_at(at[whole], j));
   }
   return true;
}

// ImageMagick 6's scaling of a bit field's value `v`, `width` bits wide, to
// 8 bits, found by experiment (ImageMagick 6.9.11 Q16, `convert f.bmp -depth
// 8 rgb:-`, over every value of each width from 1 to 18, 14 in 16-bit
// pixels, for each channel, at three places in the pixel):
//  - 8 bits wide: the value itself;
//  - in 16-bit pixels, a narrower channel shifted up to 8 bits, with its top
//    bits repeated below for a 5-bit channel and a 6-bit green (31 gives
//    255, as the library widens 5-5-5 and 5-6-5; a 6-bit red's 63 gives 252);
//  - otherwise shifted to 16 bits (down, if wider), and that 16-bit value q
//    gives floor(q / 257): 65535 gives 255, a 1-bit channel's 1 gives 127.
std::uint32_t imagemagick_8_bits(std::uint32_t v, int width, int pixel_bits, bool green)
{
   constexpr int BYTE_BITS = 8, QUANTUM_BITS = 16;
   constexpr std::uint32_t QUANTUM_PER_BYTE = 257;   // 65535 / 255
   constexpr int REPEATED_WIDTH = 5, REPEATED_GREEN_WIDTH = 6;
   if (width == BYTE_BITS)
      return v;
   if (pixel_bits == HIGH_COLOUR_BITS && width < BYTE_BITS) {
      std::uint32_t out = v << (BYTE_BITS - width);
      if (width == REPEATED_WIDTH || (green && width == REPEATED_GREEN_WIDTH))
         out |= v >> (2 * width - BYTE_BITS);
      return out;
   }
   const std::uint32_t q = width < QUANTUM_BITS ? v << (QUANTUM_BITS - width) : v >> (width - QUANTUM_BITS);
   return q / QUANTUM_PER_BYTE;
}

// Bit-field pixels (16 or 32 bits, masks checked) in `rows` rows of `row`
// bytes from `data`, as 24-bit rows of `out_row` bytes into `out`, bottom
// row first, each channel scaled as ImageMagick does. Alpha is dropped.
void widen_bit_fields(const unsigned char* data, std::size_t row, std::size_t rows, const bmp_info& info,
                      unsigned char* out, std::size_t out_row)
{
   int shift[MASK_COUNT], width[MASK_COUNT];
   for (std::size_t i = 0; i < MASK_COUNT; ++i) {
      shift[i] = std::countr_zero(info.masks[i]);
      width[i] = std::popcount(info.masks[i]);
   }
   const std::size_t pixel_bytes = info.bits == HIGH_COLOUR_BITS ? PIXEL_BYTES_16 : PIXEL_BYTES_32;
   const std::size_t pixels = static_cast<std::size_t>(info.width);
   const std::span<const unsigned char> f(data, row * rows);
   for (std::size_t r = 0; r < rows; ++r) {
      // Top-down files store the bottom row last.
      const std::size_t from = (info.height < 0 ? rows - 1 - r : r) * row;
      unsigned char* to = out + r * out_row;
      for (std::size_t x = 0; x < pixels; ++x) {
         const std::size_t at = from + x * pixel_bytes;
         const std::uint32_t p = pixel_bytes == PIXEL_BYTES_16 ? get16(f, at) : get32(f, at);
         for (std::size_t i = 0; i < MASK_COUNT; ++i)
            // Stored blue, green, red.
            to[x * PIXEL_BYTES_24 + MASK_COUNT - 1 - i] = static_cast<unsigned char>(
                imagemagick_8_bits((p & info.masks[i]) >> shift[i], width[i], info.bits, i == GREEN));
      }
   }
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
   if (info.bits <= MAX_PALETTE_BITS && entries == 0)
      return refuse(reason, "a paletted image with no palette");
   const unsigned char* data = file.data() + info.data_offset;
   const std::size_t available = file.size() - info.data_offset;

   if (info.compression == BI_RLE8 || info.compression == BI_RLE4) {
      // The runs first, then the headers, which give their size.
      std::vector<unsigned char> runs;
      if (!check_and_rewrite_rle(data, available, info.bits, static_cast<long>(info.width),
                                 static_cast<long>(info.height), entries, runs, reason))
         return false;
      write_headers(info, entries, runs.size(), out);
      copy_palette(file, info, entries, out);
      out.insert(out.end(), runs.begin(), runs.end());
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
   if (!check_indices(data, row, rows, info, entries, reason))
      return false;

   if (info.compression == BI_BITFIELDS && !reader_knows_masks(info)) {
      bmp_info widened = info;
      widened.bits = WIDENED_BITS;
      widened.compression = BI_RGB;
      const std::size_t widened_row = bmp_row_bytes(static_cast<long>(info.width), WIDENED_BITS);
      write_headers(widened, 0, widened_row * rows, out);
      const std::size_t start = out.size();
      out.resize(start + widened_row * rows);   // padding bytes 0
      widen_bit_fields(data, row, rows, info, out.data() + start, widened_row);
      return true;
   }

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
