// Writing BMP files for the tests (see bmp_files.h).
#include "bmp_files.h"

#include "le_bytes.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr std::int64_t MAX_GAP = 1 << 16;   // larger offsets are left unfilled
constexpr std::uint32_t PIXELS_PER_METRE = 2835;
constexpr std::uint32_t SRGB = 0x73524742;   // "sRGB", the V4 colour space tag
constexpr std::uint32_t GM_IMAGES = 4;       // V5 rendering intent
// Nine 32-bit endpoint coordinates (36 bytes) and three 32-bit gammas (12 bytes), all written as
// zero.
constexpr std::size_t V4_ENDPOINTS_AND_GAMMA = 48;
// A run or literal length is stored in one byte, so longer stretches are split.
constexpr int MAX_RUN = 255;
// After a zero byte, the counts 0, 1 and 2 mean end of line, end of picture and a move, so a
// literal cannot have those lengths.
constexpr int MIN_ABSOLUTE = 3;              // shorter literals are escapes

// Takes 0xRRGGBB and appends blue, green, red, the order BMP uses for both palette entries and
// 24-bit pixels. Bits above 23 are dropped.
void put_colour(std::string& s, std::uint32_t rgb)
{
   s += static_cast<char>(rgb & 0xFF);
   s += static_cast<char>((rgb >> 8) & 0xFF);
   s += static_cast<char>((rgb >> 16) & 0xFF);
}

// Builds the header that follows the file header, with fields chosen by header_size alone. Values
// go in as given, without checks, so that tests can describe impossible pictures.
std::string info_header(const bmp_fields& f)
{
   std::string h;
   put32(h, f.header_size);
   if (f.header_size == OS2_HEADER) {
      put16(h, static_cast<std::uint32_t>(f.width));
      put16(h, static_cast<std::uint32_t>(f.height));
      put16(h, 1);
      put16(h, static_cast<std::uint32_t>(f.bits));
      return h;
   }
   // A negative height, which marks rows stored from the top down, wraps to its two's complement
   // form in this cast.
   put32(h, static_cast<std::uint32_t>(f.width));
   put32(h, static_cast<std::uint32_t>(f.height));
   put16(h, 1);
   put16(h, static_cast<std::uint32_t>(f.bits));
   put32(h, f.compression);
   put32(h, static_cast<std::uint32_t>(f.data.size()));
   put32(h, PIXELS_PER_METRE);
   put32(h, PIXELS_PER_METRE);
   put32(h, static_cast<std::uint32_t>(f.palette.size()));
   put32(h, 0);
   // Each larger header extends the smaller ones, so these size tests add up and must stay in
   // ascending order: a V5 header passes through all four blocks.
   if (f.header_size >= V2_HEADER)
      for (std::uint32_t m : f.masks)
         put32(h, m);
   if (f.header_size >= V3_HEADER)
      put32(h, f.alpha_mask);
   if (f.header_size >= V4_HEADER) {
      put32(h, SRGB);
      h.append(V4_ENDPOINTS_AND_GAMMA, '\0');
   }
   if (f.header_size >= V5_HEADER) {
      put32(h, GM_IMAGES);
      put32(h, 0);   // no profile
      put32(h, 0);
      put32(h, 0);
   }
   // Makes the length match the size field written first, whatever header_size was asked for:
   // fields are cut off for a short header and zeros added for a long one.
   h.resize(f.header_size, '\0');
   return h;
}

std::uint32_t channel(std::uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// 5-6-5, or 5-5-5 with alpha's top bit as its own.
std::uint32_t pack16(std::uint32_t argb, bool green6)
{
   // With green6, 0x102030 gives red 2, green 8, blue 6, packed as 0x1106. Without it, 0xFF102030
   // gives alpha 1, red 2, green 4, blue 6, packed as 0x8886.
   const std::uint32_t r = channel(argb, 16) >> 3, b = channel(argb, 0) >> 3;
   return green6 ? r << 11 | (channel(argb, 8) >> 2) << 5 | b
                 : (channel(argb, 24) >> 7) << 15 | r << 10 | (channel(argb, 8) >> 3) << 5 | b;
}

// Splits a row of palette indices into runs of one colour (two or more) and
// literals (three or more), each at most MAX_RUN long; a run of 1 is given
// for a lone pixel between runs.
template <typename RUN, typename LITERAL>
void split_row(const std::vector<int>& idx, RUN run, LITERAL literal)
{
   const int w = static_cast<int>(idx.size());
   int i = 0;
   while (i < w) {
      int n = 1;
      while (i + n < w && n < MAX_RUN && idx[i + n] == idx[i])
         ++n;
      if (n >= 2) {
         run(n, idx[i]);
         i += n;
         continue;
      }
      int j = i;
      // Stops before a pixel that equals its right neighbour, leaving that pair for a run. For 1 2
      // 3 4 4 this gives a literal of three and then a run of two. Here pixel i differs from its
      // neighbour or is the last one, so j moves at least one step.
      while (j < w && j - i < MAX_RUN && !(j + 1 < w && idx[j] == idx[j + 1]))
         ++j;
      if (j - i >= MIN_ABSOLUTE) {
         literal(i, j - i);
         i = j;
      } else {
         // Only one pixel is consumed and the scan starts again, so 1 2 3 3 becomes runs of 1, 1
         // and 2.
         run(1, idx[i]);
         ++i;
      }
   }
}

// Rows of palette indices as RLE8 or RLE4 data; with wide_rows, each row
// coded at its width padded to 4 pixels, its last index repeated.
std::string encode_rle(const std::vector<std::vector<int>>& rows, int bits, bool wide_rows)
{
   constexpr std::size_t PAD_PIXELS = 4;
   std::string s;
   for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<int> idx = rows[r];
      // A width of 5 grows to 8. Rows must not be empty here, as back() needs an element.
      if (wide_rows)
         idx.resize((idx.size() + PAD_PIXELS - 1) / PAD_PIXELS * PAD_PIXELS, idx.back());
      split_row(
          idx,
          [&](int n, int c) {
             // A run is a count and a value byte. RLE4 alternates between the byte's two halves,
             // so the colour is put in both: colour 3 gives 0x33.
             s += static_cast<char>(n);
             s += static_cast<char>(bits == 8 ? c : (c << 4 | c));
          },
          [&](int at, int n) {
             // A zero where a run's count would be announces a literal, whose length comes next.
             s += '\0';
             s += static_cast<char>(n);
             std::string lit;
             // In RLE4 an even k opens a new byte with its high half and the following odd k fills
             // the low half, so 1 2 3 becomes 0x12 0x30.
             for (int k = 0; k < n; ++k) {
                if (bits == 8)
                   lit += static_cast<char>(idx[at + k]);
                else if (k % 2 == 0)
                   lit += static_cast<char>(idx[at + k] << 4);
                else
                   lit.back() = static_cast<char>(lit.back() | idx[at + k]);
             }
             // Literal data must end on a 16-bit boundary; the padding byte is not counted in the
             // length written before it.
             if (lit.size() % 2)
                lit += '\0';
             s += lit;
          });
      s += '\0';
      s += r + 1 == rows.size() ? '\1' : '\0';   // end of picture, else of line
   }
   return s;
}

}  // namespace

// Lays the file out as file header, info header, masks, palette, optional gap and pixel data. The
// offset can be overridden through data_offset, so a test can make it disagree with the real
// layout.
std::string make_bmp(const bmp_fields& f)
{
   const std::string header = info_header(f);
   const bool os2 = f.header_size == OS2_HEADER;
   std::string after;   // masks and palette
   // The masks follow the header where its kind says so (HEADER_KINDS).
   const header_kind* kind = find_header_kind(f.header_size);
   if (kind && kind->masks == mask_place::after_header && f.compression == BI_BITFIELDS)
      for (std::uint32_t m : f.masks)
         put32(after, m);
   for (std::uint32_t c : f.palette) {
      // OS/2 palette entries are three bytes; the other headers use four, the last being zero.
      put_colour(after, c);
      if (!os2)
         after += '\0';
   }
   // Where the pixel data really starts. With a 40-byte header and two colours this is 14 + 40 + 8
   // = 62.
   const std::int64_t natural = static_cast<std::int64_t>(FILE_HEADER_BYTES + header.size() + after.size());
   // A negative data_offset asks for the natural one; any other value is written as it stands,
   // even if it points into the headers.
   const std::int64_t offset = f.data_offset < 0 ? natural : f.data_offset;
   // Zeros fill a modest gap so that the offset holds true. Past MAX_GAP the offset is still
   // written but the file stays small.
   if (offset > natural && offset - natural <= MAX_GAP)
      after.append(static_cast<std::size_t>(offset - natural), '\0');

   std::string s = "BM";
   // The size counts the bytes actually produced, including any gap, not what the width and height
   // claim.
   put32(s, static_cast<std::uint32_t>(FILE_HEADER_BYTES + header.size() + after.size() + f.data.size()));
   put32(s, 0);
   put32(s, static_cast<std::uint32_t>(offset));
   return s + header + after + f.data;
}

std::string encode_bmp(bmp_form form, int w, int h, const std::vector<std::uint32_t>& pixels)
{
   return encode_bmp(form, w, h, pixels, INFO_HEADER);
}

// Takes w * h pixels as 0xAARRGGBB, top row first, and h as a positive number; the form decides
// the stored row order. A form that names its own header overrides header_size.
std::string encode_bmp(bmp_form form, int w, int h, const std::vector<std::uint32_t>& pixels,
                       std::uint32_t header_size)
{
   constexpr std::uint32_t ALPHA_32 = 0xFF000000, ALPHA_555 = 0x8000, ALPHA_THIRD_BYTE = 0xFF0000;
   bmp_fields f;
   f.header_size = header_size;
   f.width = w;
   f.height = h;
   bool top_down = false;
   switch (form) {
   case bmp_form::rgb24: break;
   case bmp_form::v4_rgb24: f.header_size = V4_HEADER; break;
   case bmp_form::v5_rgb24: f.header_size = V5_HEADER; break;
   case bmp_form::top_down24: top_down = true; break;
   case bmp_form::os2_rgb24: f.header_size = OS2_HEADER; break;
   case bmp_form::pal8: f.bits = 8; break;
   case bmp_form::os2_pal8: f.header_size = OS2_HEADER; f.bits = 8; break;
   case bmp_form::pal4: f.bits = 4; break;
   case bmp_form::pal1: f.bits = 1; break;
   case bmp_form::rle8: f.bits = 8; f.compression = BI_RLE8; break;
   case bmp_form::rle4: f.bits = 4; f.compression = BI_RLE4; break;
   case bmp_form::rle8_wide_rows: f.bits = 8; f.compression = BI_RLE8; break;
   case bmp_form::v5_rle8_wide_rows:
      f.header_size = V5_HEADER; f.bits = 8; f.compression = BI_RLE8; break;
   case bmp_form::rle4_wide_rows: f.bits = 4; f.compression = BI_RLE4; break;
   case bmp_form::v5_rle4_wide_rows:
      f.header_size = V5_HEADER; f.bits = 4; f.compression = BI_RLE4; break;
   case bmp_form::rgb16: f.bits = 16; break;
   case bmp_form::bitfields16_565:
   case bmp_form::bitfields16_555: f.bits = 16; f.compression = BI_BITFIELDS; break;
   case bmp_form::rgb32: f.bits = 32; break;
   case bmp_form::bitfields32: f.bits = 32; f.compression = BI_BITFIELDS; break;
   case bmp_form::v5_bitfields32:
      f.header_size = V5_HEADER; f.bits = 32; f.compression = BI_BITFIELDS; break;
   case bmp_form::top_down_bitfields32:
      top_down = true; f.bits = 32; f.compression = BI_BITFIELDS; break;
   case bmp_form::bitfields32_red_on_top: f.bits = 32; f.compression = BI_BITFIELDS; break;
   }
   const bool red_on_top = form == bmp_form::bitfields32_red_on_top;
   if (top_down)
      f.height = -h;
   const bool green6 = form == bmp_form::bitfields16_565;
   // Red on top is tested first because that form is also 32 bits deep and would otherwise get the
   // ordinary masks.
   if (f.compression == BI_BITFIELDS) {
      const std::uint32_t* masks = red_on_top ? MASK_888_RED_ON_TOP
                                   : f.bits == 32 ? MASK_888
                                   : green6       ? MASK_565
                                                  : MASK_555;
      std::copy(masks, masks + 3, f.masks);
   }
   // Only headers from V3 up to but not including V4 get an alpha mask here; larger ones keep the
   // default of bmp_fields.
   if (f.header_size >= V3_HEADER && f.header_size < V4_HEADER)
      f.alpha_mask = red_on_top ? ALPHA_THIRD_BYTE
                     : f.bits == 32 ? ALPHA_32
                     : f.bits == 16 && !green6 ? ALPHA_555 : 0;
   constexpr std::uint32_t RGB = 0xFFFFFF;   // a palette has no alpha
   // Colours enter the palette in order of first appearance. The caller must not pass more
   // distinct colours than the depth can index: 2, 16 or 256.
   if (f.bits <= 8)
      for (std::uint32_t p : pixels)
         if (std::find(f.palette.begin(), f.palette.end(), p & RGB) == f.palette.end())
            f.palette.push_back(p & RGB);

   // Rows in stored order, as palette indices or colours.
   std::vector<std::vector<int>> index_rows;
   for (int r = 0; r < h; ++r) {
      // With h = 3, bottom-up storage visits y = 2, 1, 0.
      const int y = top_down ? r : h - 1 - r;
      std::vector<int> idx;
      std::string row;
      for (int x = 0; x < w; ++x) {
         const std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
         if (f.bits <= 8) {
            // The search always succeeds, since the palette was gathered from these same pixels
            // with the same mask.
            idx.push_back(static_cast<int>(std::find(f.palette.begin(), f.palette.end(), p & RGB) -
                                           f.palette.begin()));
         } else if (f.bits == 16) {
            put16(row, pack16(p, green6));
         } else if (red_on_top) {
            // Swaps the places of red and alpha: 0x80102030 is stored as 0x10802030, in line with
            // ALPHA_THIRD_BYTE.
            put32(row, channel(p, 16) << 24 | channel(p, 24) << 16 | channel(p, 8) << 8 | channel(p, 0));
         } else {
            put_colour(row, p);
            if (f.bits == 32)
               row += static_cast<char>(channel(p, 24));
         }
      }
      // Compressed rows are kept back until all are known, because the last one ends with a
      // different marker, and they take no four-byte padding.
      if (f.compression == BI_RLE8 || f.compression == BI_RLE4) {
         index_rows.push_back(idx);
         continue;
      }
      if (f.bits <= 8) {
         const int per_byte = 8 / f.bits;
         row.assign(static_cast<std::size_t>((w + per_byte - 1) / per_byte), '\0');
         for (int x = 0; x < w; ++x) {
            // The leftmost pixel takes the highest bits: at 4 bits the shifts are 4 and 0, at 1
            // bit they run from 7 down to 0.
            const int shift = 8 - f.bits * (x % per_byte + 1);
            row[static_cast<std::size_t>(x / per_byte)] |= static_cast<char>(idx[x] << shift);
         }
      }
      // Rows are padded to a multiple of four bytes. The outer remainder keeps a row that already
      // fits from gaining four more: 15 bytes get 1, 12 get none.
      row.append((4 - row.size() % 4) % 4, '\0');
      f.data += row;
   }
   if (!index_rows.empty())
      f.data = encode_rle(index_rows, f.bits,
                          form == bmp_form::rle8_wide_rows || form == bmp_form::v5_rle8_wide_rows ||
                              form == bmp_form::rle4_wide_rows || form == bmp_form::v5_rle4_wide_rows);
   return make_bmp(f);
}

// Unlike encode_bmp, this takes pixel values already packed to suit the masks and writes them
// unchanged. A negative h goes into the header as it is and means that rows are stored top down;
// stored is top row first either way.
std::string encode_bit_fields(int bits, const std::uint32_t (&masks)[3], int w, int h,
                              const std::vector<std::uint32_t>& stored, std::uint32_t header_size)
{
   bmp_fields f;
   f.header_size = header_size;
   f.width = w;
   f.height = h;
   f.bits = bits;
   f.compression = BI_BITFIELDS;
   std::copy(masks, masks + 3, f.masks);
   const int rows = h < 0 ? -h : h;
   for (int r = 0; r < rows; ++r) {
      const int y = h < 0 ? r : rows - 1 - r;
      std::string row;
      for (int x = 0; x < w; ++x) {
         const std::uint32_t p = stored[static_cast<std::size_t>(y) * w + x];
         if (bits == 16)
            put16(row, p);
         else
            put32(row, p);
      }
      row.append((4 - row.size() % 4) % 4, '\0');
      f.data += row;
   }
   return make_bmp(f);
}

// Replaces each alpha with a value that depends on the pixel's position, keeping the colour. The
// values go 0x00, 0x25, 0x4A and wrap at pixel 7, where 259 becomes 3.
std::vector<std::uint32_t> with_alpha(std::vector<std::uint32_t> pixels)
{
   constexpr std::uint32_t STEP = 0x25;   // odd: every value in 256 pixels
   constexpr int ALPHA_SHIFT = 24;
   for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = (pixels[i] & 0xFFFFFF) | static_cast<std::uint32_t>(i * STEP & 0xFF) << ALPHA_SHIFT;
   return pixels;
}

std::string make_hostile_bmp(hostile_bmp kind)
{
   constexpr int RUNS = 64;
   constexpr std::int64_t WRAPPING_SIDE = 65536;
   constexpr std::int64_t WIDE = 70000;
   constexpr std::int64_t CLAIMED_SIDE = 20000;
   constexpr std::int64_t HUGE_OFFSET = 0x7FFFFFF0;
   constexpr int SMALL = 4;
   constexpr int RLE_W = 32, RLE_H = 64;   // a 2048-byte bitmap
   constexpr int PICTURE_W = 44, PICTURE_H = 24;

   bmp_fields f;
   switch (kind) {
   case hostile_bmp::wrapping_size:
      // 65536 * 65536 is 2^32, which becomes 0 in 32-bit arithmetic, while only 16 bytes of data
      // follow.
      f.width = f.height = WRAPPING_SIDE;
      f.bits = 8;
      f.palette = {0x000000, 0xFFFFFF};
      f.data.assign(SMALL * SMALL, '\1');
      break;
   case hostile_bmp::rle8_overrun:
   case hostile_bmp::rle4_overrun:
      // 64 runs of 255 are 16320 pixels with no end of line between them, far more than the whole
      // 32 by 64 picture.
      f.width = RLE_W;
      f.height = RLE_H;
      f.bits = kind == hostile_bmp::rle8_overrun ? 8 : 4;
      f.compression = kind == hostile_bmp::rle8_overrun ? BI_RLE8 : BI_RLE4;
      f.palette = {0x000000, 0xFFFFFF};
      // Runs of colour 1 (RLE4: 1 and 1), which the palette gives.
      for (int i = 0; i < RUNS; ++i)
         f.data += std::string(kind == hostile_bmp::rle8_overrun ? "\xFF\x01" : "\xFF\x11", 2);
      // The length is given because the string contains zero bytes and would otherwise end at the
      // first one. The move of 255 rows goes well past the 64 there are.
      f.data += std::string("\0\2\0\xFF" "\xFF\x11" "\0\1", 8);   // 255 rows down, a run
      break;
   case hostile_bmp::int_min_height:
      f.width = SMALL;
      // This height has no positive counterpart in 32 bits, so negating it to get a row count
      // overflows.
      f.height = INT32_MIN;
      f.data.assign(SMALL * SMALL * 4, '\x40');
      break;
   case hostile_bmp::wide_70000:
      // 70000 does not fit in 16 bits, where it would become 4464. The data is one row of 210000
      // bytes, which needs no padding.
      f.width = WIDE;
      f.data.assign(static_cast<std::size_t>(WIDE * 3 + (4 - WIDE * 3 % 4) % 4), '\x40');
      break;
   case hostile_bmp::huge_claim:
      // Claims 400 million pixels and supplies no pixel data at all.
      f.width = f.height = CLAIMED_SIDE;
      break;
   case hostile_bmp::huge_offset:
      f.width = f.height = SMALL;
      // Far beyond MAX_GAP, so make_bmp records the offset without filling up to it.
      f.data_offset = HUGE_OFFSET;
      f.data.assign(SMALL * SMALL * 3, '\x40');
      break;
   case hostile_bmp::index_past_palette: {
      constexpr int COLOURS = 101, PAST = 200, SIDE = 16;
      constexpr std::uint32_t GREY_STEP = 0x020202;
      f.width = f.height = SIDE;
      f.bits = 8;
      for (int i = 0; i < COLOURS; ++i)
         f.palette.push_back(static_cast<std::uint32_t>(i) * GREY_STEP);
      for (int i = 0; i < SIDE * SIDE; ++i)
         f.data += static_cast<char>(i % COLOURS);
      // Index 200 in a palette of 101, placed at the first pixel of the ninth stored row; every
      // other index is valid.
      f.data[SIDE * SIDE / 2] = static_cast<char>(PAST);
      break;
   }
   case hostile_bmp::truncated: {
      const std::string whole = encode_bmp(bmp_form::rgb24, PICTURE_W, PICTURE_H,
                                           std::vector<std::uint32_t>(PICTURE_W * PICTURE_H, 0x0000FF));
      // The whole file is 54 + 3168 = 3222 bytes, so 1074 remain: intact headers, seven full rows
      // of 132 bytes and part of an eighth.
      return whole.substr(0, whole.size() / 3);
   }
   }
   return make_bmp(f);
}

bool write_bytes(const std::string& path, const std::string& bytes)
{
   // Binary mode keeps bytes of value 10 from being expanded to line endings on Windows. If the
   // file cannot be opened, the write does nothing and the result is false.
   std::ofstream out(path, std::ios::binary);
   out << bytes;
   return static_cast<bool>(out);
}
