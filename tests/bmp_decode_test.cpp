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

#include <bit>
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
                    decode_case{"TopDownBitfields32", bmp_form::top_down_bitfields32, false},
                    decode_case{"Bitfields32RedOnTop", bmp_form::bitfields32_red_on_top, false}),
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

// ---- bit fields in any layout -------------------------------------------------------

// ImageMagick 6's 8-bit value for a bit field `width` bits wide holding v in
// a pixel of `pixel_bits` bits, as measured with `convert f.bmp -depth 8
// rgb:-`: 8 bits as they are; in 16-bit pixels, narrower fields shifted up,
// a 5-bit field and a 6-bit green with their top bits repeated below; else
// the field as a 16-bit value (shifted up or down to 16 bits) times
// 255 / 65535, rounded down.
int imagemagick_value(std::uint32_t v, int width, int pixel_bits, bool green)
{
   if (width == 8)
      return static_cast<int>(v);
   if (pixel_bits == 16 && width < 8) {
      const bool repeated = width == 5 || (green && width == 6);
      return static_cast<int>(v << (8 - width) | (repeated ? v >> (2 * width - 8) : 0));
   }
   const std::uint64_t q = width <= 16 ? std::uint64_t{v} << (16 - width) : v >> (width - 16);
   return static_cast<int>(q * 255 / 65535);
}

// The file checked, and its rewrite decoded at 32 bits per pixel, where the
// library keeps 8 bits a channel.
BITMAP* decoded_at_32_bits(const std::string& file)
{
   set_color_depth(32);
   BITMAP* image = checked_and_decoded(file);
   set_color_depth(COLOR_DEPTH);
   return image;
}

// Pixels of `image` that differ from ImageMagick's values for the bit-field
// pixels `stored` (rows top first) under the masks.
int differ_from_imagemagick(BITMAP* image, int bits, const std::uint32_t (&masks)[3],
                            const std::vector<std::uint32_t>& stored)
{
   int bad = 0;
   for (int y = 0; y < image->h; ++y)
      for (int x = 0; x < image->w; ++x) {
         const std::uint32_t p = stored[static_cast<std::size_t>(y) * image->w + x];
         int want[3];
         for (int i = 0; i < 3; ++i) {
            const std::uint32_t m = masks[i];
            want[i] = imagemagick_value((p & m) >> std::countr_zero(m), std::popcount(m), bits, i == 1);
         }
         const int c = getpixel(image, x, y);
         bad += getr32(c) != want[0] || getg32(c) != want[1] || getb32(c) != want[2];
      }
   return bad;
}

struct layout_case {
   const char* name;
   int bits;
   std::uint32_t masks[3];   // red, green, blue
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class BitFields : public testing::TestWithParam<layout_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

// Pixels of every value the layout's bits can hold, at random, with all bits
// set and none set first, in every header kind that carries masks, rows
// bottom-up and top-down.
TEST_P(BitFields, GiveImageMagicksValuesInEveryHeaderKind)
{
   const layout_case& c = GetParam();
   lcg rng{static_cast<std::uint32_t>(c.masks[0] ^ c.masks[1] ^ c.masks[2])};
   std::vector<std::uint32_t> stored = {c.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu, 0};
   while (stored.size() < static_cast<std::size_t>(PICTURE_W) * PICTURE_H) {
      const std::uint32_t p = static_cast<std::uint32_t>(rng.below(1 << 16)) << 16 |
                              static_cast<std::uint32_t>(rng.below(1 << 16));
      stored.push_back(c.bits == 16 ? p & 0xFFFF : p);
   }
   for (const header_kind& kind : HEADER_KINDS) {
      if (kind.masks == mask_place::none)
         continue;
      for (int height : {PICTURE_H, -PICTURE_H}) {
         SCOPED_TRACE(testing::Message() << kind.name << (height < 0 ? ", top-down" : ""));
         BITMAP* image = decoded_at_32_bits(encode_bit_fields(c.bits, c.masks, PICTURE_W, height, stored, kind.size));
         ASSERT_TRUE(image);
         ASSERT_EQ(image->w, PICTURE_W);
         ASSERT_EQ(image->h, PICTURE_H);
         EXPECT_EQ(differ_from_imagemagick(image, c.bits, c.masks, stored), 0);
         destroy_bitmap(image);
      }
   }
}

// The layouts ImageMagick draws that the library's reader refuses (the
// first twelve), and others: a 6-bit red, 5-6-5 in 32 bits, the widest
// field there can be, and the three the reader decodes itself.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BitFields,
    testing::Values(layout_case{"Bits32Rgb888UnusualOrder", 32, {0xFF000000, 0xFF0, 0xFF0000}},
                    layout_case{"Bits32Rgb888TopBytes", 32, {0xFF000000, 0xFF0000, 0xFF00}},
                    layout_case{"Bits32Rgb888RedOnTop", 32, {0xFF000000, 0xFF00, 0xFF}},
                    layout_case{"Bits32Rgb101010", 32, {0x3FF00000, 0xFFC00, 0x3FF}},
                    layout_case{"Bits32Rgb111110", 32, {0xFFE00000, 0x1FFC00, 0x3FF}},
                    layout_case{"Bits32Rgb7187", 32, {0xFE000000, 0x1FFFF80, 0x7F}},
                    layout_case{"Bits32Rgb6175", 32, {0xFC00000, 0x3FFFE0, 0x1F}},
                    layout_case{"Bits32Rgb8128", 32, {0xFF00, 0xFFF0000, 0xFF}},
                    layout_case{"Bits16Rgb231", 16, {0x30, 0xE, 0x1}},
                    layout_case{"Bits16Rgb3103", 16, {0x38, 0xFFC0, 0x7}},
                    layout_case{"Bits16Rgb444", 16, {0xF00, 0xF0, 0xF}},
                    layout_case{"Bits16Rgb192", 16, {0x800, 0x1FF, 0x600}},
                    layout_case{"Bits16Red6", 16, {0x7E0, 0x1F, 0xF800}},
                    layout_case{"Bits16Green6Low", 16, {0x1F, 0xFC0, 0xF000}},
                    layout_case{"Bits16GreenShort", 16, {0xF800, 0x3E0, 0x1F}},
                    layout_case{"Bits32Rgb565", 32, {0xF800, 0x7E0, 0x1F}},
                    layout_case{"Bits32Red30", 32, {0x3FFFFFFF, 0x40000000, 0x80000000}},
                    layout_case{"Bits16Rgb555", 16, {0x7C00, 0x3E0, 0x1F}},
                    layout_case{"Bits16Rgb565", 16, {0xF800, 0x7E0, 0x1F}},
                    layout_case{"Bits32Rgb888", 32, {0xFF0000, 0xFF00, 0xFF}}),
    [](const testing::TestParamInfo<layout_case>& info) { return std::string(info.param.name); });

struct field_case {
   int bits;
   int channel;   // 0 red, 1 green, 2 blue
};

void PrintTo(const field_case& c, std::ostream* os) { *os << c.bits << " bits, channel " << c.channel; }

class EveryFieldValue : public testing::TestWithParam<field_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

// Each width a field can have beside two 1-bit ones (16-bit pixels: 1 to
// 14; 32-bit: to 18), every value it can hold.
TEST_P(EveryFieldValue, GivesImageMagicksValue)
{
   const field_case& c = GetParam();
   const int widest = c.bits == 16 ? 14 : 18;
   constexpr int MOST_ACROSS = 512;
   for (int width = 1; width <= widest; ++width) {
      SCOPED_TRACE(testing::Message() << width << " bits wide");
      // The field from bit 1 up; the other two at bit 0 and the top bit.
      std::uint32_t masks[3] = {1, 1, 1};
      masks[c.channel] = ((1u << width) - 1) << 1;
      masks[(c.channel + 1) % 3] = 1u << (c.bits - 1);
      masks[(c.channel + 2) % 3] = 1;
      const int values = 1 << width;
      const int across = values < MOST_ACROSS ? values : MOST_ACROSS;
      std::vector<std::uint32_t> stored;
      for (int v = 0; v < values; ++v)
         stored.push_back(static_cast<std::uint32_t>(v) << 1 | static_cast<std::uint32_t>(v & 1) << (c.bits - 1));
      BITMAP* image = decoded_at_32_bits(encode_bit_fields(c.bits, masks, across, values / across, stored));
      ASSERT_TRUE(image);
      EXPECT_EQ(differ_from_imagemagick(image, c.bits, masks, stored), 0);
      destroy_bitmap(image);
   }
}

std::string field_name(const testing::TestParamInfo<field_case>& info)
{
   const char* const CHANNELS[] = {"Red", "Green", "Blue"};
   return "Bits" + std::to_string(info.param.bits) + CHANNELS[info.param.channel];
}

INSTANTIATE_TEST_SUITE_P(Fields, EveryFieldValue,
                         testing::Values(field_case{16, 0}, field_case{16, 1}, field_case{16, 2},
                                         field_case{32, 0}, field_case{32, 1}, field_case{32, 2}),
                         field_name);

struct measured_case {
   int bits;
   int channel;
   int width;
   std::uint32_t value;
   int imagemagick;   // what ImageMagick 6.9.11 gave
};

void PrintTo(const measured_case& c, std::ostream* os)
{
   *os << c.bits << " bits, channel " << c.channel << ", " << c.width << " wide, " << c.value;
}

class MeasuredValue : public testing::TestWithParam<measured_case> {
protected:
   static void SetUpTestSuite() { start_library(); }
};

// Values ImageMagick gave for one-pixel files (the field from bit 0, the
// other two 1 bit each at the next bit and the top one), read off its
// output, so that the rule above stands on them.
TEST_P(MeasuredValue, IsDrawn)
{
   const measured_case& c = GetParam();
   std::uint32_t masks[3];
   masks[c.channel] = (1u << c.width) - 1;
   masks[(c.channel + 1) % 3] = 1u << c.width;
   masks[(c.channel + 2) % 3] = 1u << (c.bits - 1);
   std::vector<std::uint32_t> stored = {c.value};
   // The other two are 0 in the pixel.
   BITMAP* image = decoded_at_32_bits(encode_bit_fields(c.bits, masks, 1, 1, stored));
   ASSERT_TRUE(image);
   const int p = getpixel(image, 0, 0);
   const int got[3] = {getr32(p), getg32(p), getb32(p)};
   EXPECT_EQ(got[c.channel], c.imagemagick);
   EXPECT_EQ(imagemagick_value(c.value, c.width, c.bits, c.channel == 1), c.imagemagick);
   destroy_bitmap(image);
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagick, MeasuredValue,
    testing::Values(measured_case{32, 0, 1, 1, 127}, measured_case{32, 0, 2, 3, 191},
                    measured_case{32, 2, 5, 31, 247}, measured_case{32, 1, 8, 128, 128},
                    measured_case{32, 0, 9, 511, 254}, measured_case{32, 0, 9, 2, 0},
                    measured_case{32, 0, 9, 3, 1}, measured_case{32, 2, 10, 1023, 254},
                    measured_case{32, 1, 12, 17, 1}, measured_case{32, 0, 16, 65535, 255},
                    measured_case{32, 0, 16, 65534, 254}, measured_case{32, 1, 18, 262143, 255},
                    measured_case{32, 1, 18, 4, 0}, measured_case{16, 0, 1, 1, 128},
                    measured_case{16, 1, 3, 7, 224}, measured_case{16, 0, 4, 15, 240},
                    measured_case{16, 0, 5, 31, 255}, measured_case{16, 2, 5, 4, 33},
                    measured_case{16, 0, 6, 63, 252}, measured_case{16, 2, 6, 63, 252},
                    measured_case{16, 1, 6, 63, 255}, measured_case{16, 1, 6, 16, 65},
                    measured_case{16, 0, 7, 127, 254}, measured_case{16, 1, 10, 1023, 254},
                    measured_case{16, 1, 10, 3, 0}));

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
