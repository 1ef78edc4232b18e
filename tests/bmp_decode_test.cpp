// The checked image as the library's reader decodes it from memory, with the
// library up but no display: every form gives the picture pixel for pixel in
// the program's 16-bit depth, the mask colour included, and the forms the
// reader already knew decode as they do straight from the file. Compressed
// data the library's own run decoder reads safely decodes, from the check's
// rewrite of its runs, to the same pixels.
#include "bmp_check.h"
#include "bmp_files.h"
#include "memory_bmp.h"
#include "settings.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Lopsided, so flips and shifts show; odd width, so every depth pads rows;
// channels 0 or 255 only, which every depth keeps exactly.
constexpr int PICTURE_W = 7;
constexpr int PICTURE_H = 5;
const std::uint32_t K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF,
                    M = 0xFF00FF;
const std::vector<std::uint32_t> PICTURE = {
    K, K, K, K, K, K, K,
    R, G, B, R, G, B, W,
    M, M, R, G, B, M, M,
    W, K, W, W, W, K, R,
    B, B, B, B, G, R, M,
};

struct decode_case {
   const char* name;
   bmp_form form;
   bool reader_knew_it;   // the library's reader decodes the file as it is
};

void PrintTo(const decode_case& c, std::ostream* os) { *os << c.name; }

// The library with no display, in the program's colour depth, once for all
// the suites here.
void start_library()
{
   static bool started = false;
   if (started)
      return;
   ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
   set_color_depth(COLOR_DEPTH);
   started = true;
}

// Pixels differing from the picture (its colours; alpha is not drawn); -1
// if the size is wrong.
int mismatches(BITMAP* image, const std::vector<std::uint32_t>& picture = PICTURE)
{
   if (image->w != PICTURE_W || image->h != PICTURE_H)
      return -1;
   int bad = 0;
   for (int y = 0; y < PICTURE_H; ++y)
      for (int x = 0; x < PICTURE_W; ++x) {
         const std::uint32_t p = picture[static_cast<std::size_t>(y) * PICTURE_W + x];
         bad += getpixel(image, x, y) != makecol((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
   return bad;
}

// The file checked, then its rewrite decoded by the library: nullptr, with
// a failure, when the check refuses it.
BITMAP* checked_and_decoded(const std::string& file)
{
   std::vector<unsigned char> checked;
   std::string reason;
   if (!check_and_rewrite_bmp(std::vector<unsigned char>(file.begin(), file.end()), checked, reason)) {
      ADD_FAILURE() << reason;
      return nullptr;
   }
   PALETTE pal;
   return load_bmp_from_memory(checked, pal);
}

class Decode : public testing::TestWithParam<decode_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

TEST_P(Decode, GivesThePicture)
{
   const decode_case& c = GetParam();
   const std::string file = encode_bmp(c.form, PICTURE_W, PICTURE_H, PICTURE);
   BITMAP* image = checked_and_decoded(file);
   ASSERT_TRUE(image);
   EXPECT_EQ(bitmap_color_depth(image), COLOR_DEPTH);
   EXPECT_EQ(mismatches(image), 0);
   EXPECT_EQ(getpixel(image, 0, 2), MASK_COLOR_16);   // magenta stays the mask
   destroy_bitmap(image);

   if (c.reader_knew_it) {
      PALETTE pal;
      BITMAP* direct = load_bmp_from_memory(std::vector<unsigned char>(file.begin(), file.end()), pal);
      ASSERT_TRUE(direct);
      EXPECT_EQ(mismatches(direct), 0);
      destroy_bitmap(direct);
   }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Decode,
    testing::Values(decode_case{"Rgb24", bmp_form::rgb24, true},
                    decode_case{"V4", bmp_form::v4_rgb24, false},
                    decode_case{"V5", bmp_form::v5_rgb24, false},
                    decode_case{"TopDown", bmp_form::top_down24, false},
                    decode_case{"Os2", bmp_form::os2_rgb24, true},
                    decode_case{"Pal8", bmp_form::pal8, true},
                    decode_case{"Os2Pal8", bmp_form::os2_pal8, true},
                    decode_case{"Pal4", bmp_form::pal4, true},
                    decode_case{"Rle8", bmp_form::rle8, true},
                    decode_case{"Rle4", bmp_form::rle4, true},
                    decode_case{"Rle8WideRows", bmp_form::rle8_wide_rows, false},
                    decode_case{"V5Rle8WideRows", bmp_form::v5_rle8_wide_rows, false},
                    decode_case{"Rle4WideRows", bmp_form::rle4_wide_rows, false},
                    decode_case{"V5Rle4WideRows", bmp_form::v5_rle4_wide_rows, false},
                    decode_case{"Rgb16", bmp_form::rgb16, true},
                    decode_case{"Bitfields565", bmp_form::bitfields16_565, true},
                    decode_case{"Bitfields32", bmp_form::bitfields32, true},
                    decode_case{"V5Bitfields32", bmp_form::v5_bitfields32, false},
                    decode_case{"TopDownBitfields32", bmp_form::top_down_bitfields32, false}),
    [](const testing::TestParamInfo<decode_case>& info) { return std::string(info.param.name); });

// ---- every 40-byte-header form, and in 52- and 56-byte headers ---------------------

struct header_case {
   named_form form;
   std::uint32_t header;
};

void PrintTo(const header_case& c, std::ostream* os) { *os << c.form.name << ' ' << c.header; }

class InEachHeader : public testing::TestWithParam<header_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

// The picture with alpha in every pixel, which the program does not draw;
// for the 1-bit form in two colours (magenta, the mask, and black).
std::vector<std::uint32_t> picture_for(bmp_form f)
{
   std::vector<std::uint32_t> px = PICTURE;
   if (f == bmp_form::pal1)
      for (std::uint32_t& p : px)
         p = p == M || p == R ? M : K;
   return with_alpha(px);
}

TEST_P(InEachHeader, GivesThePictureWithoutAlpha)
{
   const header_case& c = GetParam();
   const std::vector<std::uint32_t> px = picture_for(c.form.form);
   BITMAP* image = checked_and_decoded(encode_bmp(c.form.form, PICTURE_W, PICTURE_H, px, c.header));
   ASSERT_TRUE(image);
   EXPECT_EQ(mismatches(image, px), 0);
   EXPECT_EQ(getpixel(image, 0, 2), MASK_COLOR_16);
   destroy_bitmap(image);
}

std::vector<header_case> header_cases()
{
   std::vector<header_case> cases;
   for (const named_form& f : FORTY_BYTE_FORMS)
      for (std::uint32_t header : {INFO_HEADER, V2_HEADER, V3_HEADER})
         cases.push_back({f, header});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, InEachHeader, testing::ValuesIn(header_cases()),
                         [](const testing::TestParamInfo<header_case>& info) {
                            const std::uint32_t h = info.param.header;
                            return std::string(info.param.form.name) +
                                   (h == INFO_HEADER ? "" : h == V2_HEADER ? "V2" : "V3");
                         });

// ---- compressed data: the check's rewrite against the original -------------------

// A small generator, so every run gives the same files.
struct lcg {
   std::uint32_t state;
   int below(int n)
   {
      constexpr std::uint32_t MUL = 1664525, ADD = 1013904223;
      constexpr int SHIFT = 8;
      state = state * MUL + ADD;
      return static_cast<int>((state >> SHIFT) % static_cast<std::uint32_t>(n));
   }
};

// Well-formed RLE8 or RLE4 data for width x height, every run and jump inside
// the image: runs, literals of 3 to 12 pixels, a few jumps down and right,
// ends of line before the row's end, and now and then an early end of the
// picture.
std::string well_formed_rle(int bits, int width, int height, lcg& rng)
{
   constexpr int MAX_SHORT = 12;
   constexpr int MIN_LITERAL = 3;
   constexpr int JUMPS = 2;
   constexpr int EARLY_END_ONE_IN = 40;
   const int values = bits == 8 ? 256 : 16;
   const auto byte = [](int v) { return static_cast<char>(v); };
   std::string s;
   int jumps = JUMPS;
   for (int line = height - 1; line >= 0; --line) {
      int pos = 0;
      for (;;) {
         const int room = width - pos;
         const int pick = rng.below(10);
         if (room == 0 || pick == 9) {
            s += std::string("\0\0", 2);
            break;
         }
         if (rng.below(EARLY_END_ONE_IN * 10) < 10) {
            s += std::string("\0\1", 2);
            return s;
         }
         if (pick < 4) {
            const int n = 1 + rng.below(room < MAX_SHORT ? room : MAX_SHORT);
            s += byte(n);
            s += byte(bits == 8 ? rng.below(values) : rng.below(256));
            pos += n;
         } else if (pick < 7 && room >= MIN_LITERAL) {
            const int most = room < MAX_SHORT ? room : MAX_SHORT;
            const int n = MIN_LITERAL + rng.below(most - MIN_LITERAL + 1);
            s += '\0';
            s += byte(n);
            const int stored = bits == 8 ? n : (n + 1) / 2;
            for (int k = 0; k < stored; ++k)
               s += byte(rng.below(256) % (bits == 8 ? values : 256));
            if (stored % 2)
               s += '\0';
            pos += n;
         } else if (pick == 8 && jumps > 0) {
            --jumps;
            const int dx = rng.below(room + 1), dy = rng.below(line + 1);
            s += std::string("\0\2", 2);
            s += byte(dx);
            s += byte(dy);
            pos += dx;
            line -= dy;
         }
      }
   }
   return s;
}

// 256 colours that stay distinct in 16 bits.
std::vector<std::uint32_t> distinct_palette(int entries)
{
   std::vector<std::uint32_t> pal;
   for (int i = 0; i < entries; ++i)
      pal.push_back(static_cast<std::uint32_t>((i & 7) << 21 | ((i >> 3) & 7) << 13 | ((i >> 6) & 3) << 6));
   return pal;
}

class SameAsLibraryDecoder : public testing::TestWithParam<int> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

TEST_P(SameAsLibraryDecoder, PixelForPixel)
{
   const int bits = GetParam();
   constexpr int WIDTHS[] = {1, 2, 3, 5, 7, 8, 9, 16, 17, 36, 37, 38, 39, 40, 41, 64, 255, 256, 300};
   constexpr int HEIGHTS[] = {1, 2, 7};
   constexpr int SEEDS = 4;
   for (int w : WIDTHS)
      for (int h : HEIGHTS)
         for (int seed = 0; seed < SEEDS; ++seed) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", seed " << seed);
            lcg rng{static_cast<std::uint32_t>(seed * 7919 + w * 31 + h)};
            bmp_fields f;
            f.width = w;
            f.height = h;
            f.bits = bits;
            f.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
            f.palette = distinct_palette(bits == 8 ? 256 : 16);
            f.data = well_formed_rle(bits, w, h, rng);
            const std::string file = make_bmp(f);
            std::vector<unsigned char> checked;
            std::string reason;
            ASSERT_TRUE(check_and_rewrite_bmp(std::vector<unsigned char>(file.begin(), file.end()), checked, reason))
                << reason;
            ASSERT_EQ(checked[AT_COMPRESSION], f.compression);   // the library's run decoder reads it

            PALETTE pal;
            BITMAP* mine = load_bmp_from_memory(checked, pal);
            BITMAP* theirs = load_bmp_from_memory(std::vector<unsigned char>(file.begin(), file.end()), pal);
            ASSERT_TRUE(mine && theirs);
            ASSERT_EQ(mine->w, theirs->w);
            ASSERT_EQ(mine->h, theirs->h);
            int differ = 0;
            for (int y = 0; y < h; ++y)
               for (int x = 0; x < w; ++x)
                  differ += getpixel(mine, x, y) != getpixel(theirs, x, y);
            EXPECT_EQ(differ, 0);
            destroy_bitmap(mine);
            destroy_bitmap(theirs);
         }
}

INSTANTIATE_TEST_SUITE_P(Depths, SameAsLibraryDecoder, testing::Values(8, 4),
                         [](const testing::TestParamInfo<int>& info) {
                            return std::string(info.param == 8 ? "Rle8" : "Rle4");
                         });

// ---- the memory reader ---------------------------------------------------------

class MemoryReader : public testing::TestWithParam<decode_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

// The bytes end for the library's reader as a file does: pixel data cut
// anywhere gives it the end of file there, never a byte from past the end
// (the sanitize build checks each read), and the image keeps its size.
TEST_P(MemoryReader, CutPixelDataEndsAtTheEndOfTheBytes)
{
   constexpr std::size_t AT_DATA_OFFSET = 10;
   const std::string file = encode_bmp(GetParam().form, PICTURE_W, PICTURE_H, PICTURE);
   std::size_t data_offset = 0;
   for (std::size_t i = 4; i-- > 0;)
      data_offset = data_offset << 8 | static_cast<unsigned char>(file[AT_DATA_OFFSET + i]);
   ASSERT_LT(data_offset, file.size());
   for (std::size_t n = data_offset; n < file.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "cut at byte " << n << " of " << file.size());
      const std::vector<unsigned char> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      PALETTE pal;
      BITMAP* image = load_bmp_from_memory(cut, pal);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->w, PICTURE_W);
      EXPECT_EQ(image->h, PICTURE_H);
      destroy_bitmap(image);
   }
}

// The forms the library reads row by row; its run decoder is never given
// data the check has not decoded.
INSTANTIATE_TEST_SUITE_P(
    Forms, MemoryReader,
    testing::Values(decode_case{"Rgb24", bmp_form::rgb24, true}, decode_case{"Os2", bmp_form::os2_rgb24, true},
                    decode_case{"Pal8", bmp_form::pal8, true}, decode_case{"Pal4", bmp_form::pal4, true},
                    decode_case{"Rgb16", bmp_form::rgb16, true},
                    decode_case{"Bitfields32", bmp_form::bitfields32, true}),
    [](const testing::TestParamInfo<decode_case>& info) { return std::string(info.param.name); });

}  // namespace
