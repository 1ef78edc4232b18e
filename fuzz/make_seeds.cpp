// Writes the fuzz target's seed corpus into the folder given: a small picture
// in every form tests/bmp_files writes, and each 40-byte-header form in 52-
// and 56-byte headers too, with alpha; RLE coded at the padded width (each
// row coded a multiple of 4 pixels wide, as ImageMagick writes it, so a row's
// last run goes past the image's width), RLE with jumps, bit fields in
// layouts the library's reader does not know (in a 40-byte header, the
// masks after it, and inside a V5 header, rows top-down), and the hostile
// files. The committed corpus in fuzz/corpus was written by this.
#include "bmp_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Odd sizes, so that every depth pads its rows.
constexpr int SMALL_W = 7, SMALL_H = 5;
constexpr int WIDE_W = 37, WIDE_H = 3;
constexpr int CODED_W = 40;   // WIDE_W rounded up to a multiple of 4
constexpr int PALETTE_COLOURS = 6;
constexpr int RLE8 = 8, RLE4 = 4;   // bits per pixel
const std::uint32_t COLOURS[PALETTE_COLOURS] = {0x000000, 0xFF0000, 0x00FF00,
                                                0x0000FF, 0xFFFFFF, 0xFF00FF};

struct form_name {
   bmp_form form;
   const char* name;
};

const form_name FORMS[] = {
    {bmp_form::rgb24, "rgb24"},
    {bmp_form::v4_rgb24, "v4_rgb24"},
    {bmp_form::v5_rgb24, "v5_rgb24"},
    {bmp_form::top_down24, "top_down24"},
    {bmp_form::os2_rgb24, "os2_rgb24"},
    {bmp_form::pal8, "pal8"},
    {bmp_form::os2_pal8, "os2_pal8"},
    {bmp_form::pal4, "pal4"},
    {bmp_form::pal1, "pal1"},
    {bmp_form::rle8, "rle8"},
    {bmp_form::rle4, "rle4"},
    {bmp_form::rgb16, "rgb16"},
    {bmp_form::bitfields16_565, "bitfields16_565"},
    {bmp_form::bitfields16_555, "bitfields16_555"},
    {bmp_form::rgb32, "rgb32"},
    {bmp_form::bitfields32, "bitfields32"},
    {bmp_form::v5_bitfields32, "v5_bitfields32"},
    {bmp_form::top_down_bitfields32, "top_down_bitfields32"},
    {bmp_form::bitfields32_red_on_top, "bitfields32_red_on_top"},
};

// The hostile files, but the 200 KB one 70000 pixels wide: a seed that large
// would make every mutated input as large.
const char* const HOSTILE_NAMES[] = {"wrapping_size", "rle8_overrun", "rle4_overrun",
                                     "int_min_height", "huge_claim",  "huge_offset",
                                     "truncated", "index_past_palette"};
const hostile_bmp HOSTILE[] = {hostile_bmp::wrapping_size, hostile_bmp::rle8_overrun,
                               hostile_bmp::rle4_overrun,  hostile_bmp::int_min_height,
                               hostile_bmp::huge_claim,    hostile_bmp::huge_offset,
                               hostile_bmp::truncated,     hostile_bmp::index_past_palette};

// Bit-field layouts the library's reader does not know: red, green and blue
// masks.
struct layout_name {
   int bits;
   std::uint32_t masks[3];
   const char* name;
};

const layout_name LAYOUTS[] = {
    {32, {0xFF000000, 0xFF0, 0xFF0000}, "bits32_888_unusual_order"},
    {32, {0xFF000000, 0xFF00, 0xFF}, "bits32_888_red_on_top"},
    {32, {0x3FF00000, 0xFFC00, 0x3FF}, "bits32_101010"},
    {32, {0xFE000000, 0x1FFFF80, 0x7F}, "bits32_7187"},
    {32, {0xFF00, 0xFFF0000, 0xFF}, "bits32_8128"},
    {16, {0x30, 0xE, 0x1}, "bits16_231"},
    {16, {0x38, 0xFFC0, 0x7}, "bits16_3103"},
    {16, {0xF00, 0xF0, 0xF}, "bits16_444"},
    {16, {0x800, 0x1FF, 0x600}, "bits16_192"},
};

// Pixel values in every bit of a `bits`-bit pixel, each different.
std::vector<std::uint32_t> stored_pixels(int bits, int w, int h)
{
   constexpr std::uint32_t MUL = 2654435761u;   // Knuth's multiplicative hash
   std::vector<std::uint32_t> p;
   for (int i = 0; i < w * h; ++i) {
      const std::uint32_t v = static_cast<std::uint32_t>(i + 1) * MUL;
      p.push_back(bits == 16 ? v >> 16 : v);
   }
   return p;
}

// In the six colours; for the 1-bit form in the first and the last.
std::vector<std::uint32_t> picture(bmp_form form, int w, int h)
{
   std::vector<std::uint32_t> p;
   for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
         const int c = (x / 3 + y * 2) % PALETTE_COLOURS;
         if (form != bmp_form::pal1)
            p.push_back(COLOURS[c]);
         else
            p.push_back(c < PALETTE_COLOURS / 2 ? COLOURS[0] : COLOURS[PALETTE_COLOURS - 1]);
      }
   return p;
}

bool in_forty_byte_header(bmp_form form)
{
   return std::any_of(FORTY_BYTE_FORMS.begin(), FORTY_BYTE_FORMS.end(),
                      [&](const named_form& f) { return f.form == form; });
}

std::string bytes(std::initializer_list<int> list)
{
   std::string s;
   for (int b : list)
      s += static_cast<char>(b);
   return s;
}

// The fields of a w x h RLE8 or RLE4 file with the seeds' palette, its data
// still to come.
bmp_fields rle_fields(int w, int h, int bits)
{
   bmp_fields f;
   f.width = w;
   f.height = h;
   f.bits = bits;
   f.compression = bits == RLE8 ? BI_RLE8 : BI_RLE4;
   f.palette.assign(COLOURS, COLOURS + PALETTE_COLOURS);
   return f;
}

// WIDE_W x WIDE_H, each row coded CODED_W pixels wide: a run, a literal, and a
// last run that ends past the image's right edge.
std::string padded_rle(int bits)
{
   bmp_fields f = rle_fields(WIDE_W, WIDE_H, bits);
   constexpr int FIRST_RUN = 20, LITERAL = 4;
   for (int r = 0; r < WIDE_H; ++r) {
      f.data += bytes({FIRST_RUN, bits == RLE8 ? 1 : 0x12});
      f.data += bytes({0, LITERAL});
      f.data += bits == RLE8 ? bytes({2, 3, 4, 5}) : bytes({0x23, 0x45});
      f.data += bytes({CODED_W - FIRST_RUN - LITERAL, bits == RLE8 ? 3 : 0x34});
      f.data += bytes({0, r + 1 == WIDE_H ? 1 : 0});
   }
   return make_bmp(f);
}

// SMALL_W x SMALL_H with a jump right and down, and an early end of picture.
std::string jumping_rle(int bits)
{
   bmp_fields f = rle_fields(SMALL_W, SMALL_H, bits);
   // A run, a jump right and down, a run to the edge, the end of the line,
   // a literal of five pixels (padded), the end of the picture.
   f.data = bits == RLE8 ? bytes({3, 1, 0, 2, 2, 1, 2, 2, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1})
                      : bytes({3, 0x11, 0, 2, 2, 1, 2, 0x22, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1});
   return make_bmp(f);
}

}  // namespace

int main(int argc, char** argv)
{
   if (argc != 2) {
      std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
      return 2;
   }
   const std::string dir = std::string(argv[1]) + "/";
   bool ok = true;
   for (const form_name& f : FORMS) {
      ok &= write_bytes(dir + f.name + "_small.bmp",
                        encode_bmp(f.form, SMALL_W, SMALL_H, picture(f.form, SMALL_W, SMALL_H)));
      ok &= write_bytes(dir + f.name + "_wide.bmp",
                        encode_bmp(f.form, WIDE_W, WIDE_H, picture(f.form, WIDE_W, WIDE_H)));
      if (!in_forty_byte_header(f.form))
         continue;
      for (const auto& [header, prefix] : {std::pair{V2_HEADER, "v2_"}, std::pair{V3_HEADER, "v3_"}}) {
         const std::string name = dir + prefix + f.name;
         ok &= write_bytes(name + "_small.bmp",
                           encode_bmp(f.form, SMALL_W, SMALL_H,
                                      with_alpha(picture(f.form, SMALL_W, SMALL_H)), header));
         ok &= write_bytes(name + "_wide.bmp",
                           encode_bmp(f.form, WIDE_W, WIDE_H,
                                      with_alpha(picture(f.form, WIDE_W, WIDE_H)), header));
      }
   }
   for (const layout_name& l : LAYOUTS) {
      ok &= write_bytes(dir + l.name + "_small.bmp",
                        encode_bit_fields(l.bits, l.masks, SMALL_W, SMALL_H, stored_pixels(l.bits, SMALL_W, SMALL_H)));
      ok &= write_bytes(dir + "v5_top_down_" + l.name + "_wide.bmp",
                        encode_bit_fields(l.bits, l.masks, WIDE_W, -WIDE_H, stored_pixels(l.bits, WIDE_W, WIDE_H),
                                          V5_HEADER));
   }
   ok &= write_bytes(dir + "rle8_padded_width.bmp", padded_rle(RLE8));
   ok &= write_bytes(dir + "rle4_padded_width.bmp", padded_rle(RLE4));
   ok &= write_bytes(dir + "rle8_jump.bmp", jumping_rle(RLE8));
   ok &= write_bytes(dir + "rle4_jump.bmp", jumping_rle(RLE4));
   for (std::size_t i = 0; i < std::size(HOSTILE); ++i)
      ok &= write_bytes(dir + "hostile_" + HOSTILE_NAMES[i] + ".bmp", make_hostile_bmp(HOSTILE[i]));
   if (!ok) {
      std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
      return 1;
   }
   return 0;
}
