// The BMP check on bytes, without the graphics library: which files pass and
// why the others are refused, and the 40-byte-header form each passing file
// is rewritten into.
#include "bmp_check.h"
#include "bmp_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A small picture with no symmetry, so a flip or a shift shows; runs and
// literals for the compressed forms; channels 0 or 255 only.
constexpr int PICTURE_W = 7;
constexpr int PICTURE_H = 5;

std::vector<std::uint32_t> picture()
{
   const char* const rows[PICTURE_H] = {"KKKKKKK", "RGBRGBW", "MMRGBMM", "WKWWWKR", "BBBBGRM"};
   std::vector<std::uint32_t> px;
   for (const char* row : rows)
      for (const char* c = row; *c; ++c)
         switch (*c) {
         case 'K': px.push_back(0x000000); break;
         case 'R': px.push_back(0xFF0000); break;
         case 'G': px.push_back(0x00FF00); break;
         case 'B': px.push_back(0x0000FF); break;
         case 'W': px.push_back(0xFFFFFF); break;
         case 'M': px.push_back(0xFF00FF); break;
         }
   return px;
}

std::string form(bmp_form f)
{
   return encode_bmp(f, PICTURE_W, PICTURE_H, picture());
}

std::vector<unsigned char> bytes(const std::string& s)
{
   return std::vector<unsigned char>(s.begin(), s.end());
}

// A file of the given header fields, with a small 24-bit picture's worth of
// data unless the fields give their own.
std::string fields(bmp_fields f)
{
   if (f.data.empty() && f.compression == BI_RGB) {
      const std::int64_t h = f.height < 0 ? -f.height : f.height;
      if (f.width > 0 && f.width <= PICTURE_W && h <= PICTURE_H)
         f.data.assign(static_cast<std::size_t>((f.width * f.bits + 31) / 32 * 4 * h), '\0');
   }
   return make_bmp(f);
}

// An 8-bit RLE8 (or 4-bit RLE4) file of width x height with the given data.
std::string rle(int bits, int width, int height, const std::string& data)
{
   bmp_fields f;
   f.width = width;
   f.height = height;
   f.bits = bits;
   f.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
   f.palette = {0x000000, 0xFFFFFF};
   f.data = data;
   return make_bmp(f);
}

std::string with_header(std::uint32_t size)
{
   bmp_fields f;
   f.header_size = size;
   return fields(f);
}

std::string cut(const std::string& s, std::size_t n)
{
   return s.substr(0, n);
}

struct verdict_case {
   const char* name;
   std::string file;
   const char* reason;   // nullptr: it must pass
};

void PrintTo(const verdict_case& c, std::ostream* os) { *os << c.name; }

class Verdict : public testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, PassesOrIsRefusedForItsReason)
{
   const verdict_case& c = GetParam();
   std::vector<unsigned char> out;
   std::string reason;
   const bool ok = check_bmp(bytes(c.file), out, reason);
   if (!c.reason) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(reason, "");
   } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
      EXPECT_TRUE(out.empty());
   }
}

bmp_fields sized(std::int64_t w, std::int64_t h)
{
   bmp_fields f;
   f.width = w;
   f.height = h;
   return f;
}

bmp_fields with_bits(int bits, std::uint32_t compression)
{
   bmp_fields f;
   f.bits = bits;
   f.compression = compression;
   return f;
}

bmp_fields with_masks(int bits, const std::uint32_t* masks, std::uint32_t header = INFO_HEADER_SIZE)
{
   bmp_fields f = with_bits(bits, BI_BITFIELDS);
   f.header_size = header;
   for (int i = 0; i < 3; ++i)
      f.masks[i] = masks[i];
   f.data.assign(4, '\0');
   return f;
}

bmp_fields with_offset(std::int64_t offset)
{
   bmp_fields f;
   f.data_offset = offset;
   return f;
}

constexpr std::uint32_t MASKS_WRONG_GREEN[3] = {0xF800, 0x03E0, 0x001F};

const verdict_case VERDICTS[] = {
    // Every form the program reads, and the edges of what is allowed.
    {"Rgb24", form(bmp_form::rgb24), nullptr},
    {"V4", form(bmp_form::v4_rgb24), nullptr},
    {"V5", form(bmp_form::v5_rgb24), nullptr},
    {"TopDown", form(bmp_form::top_down24), nullptr},
    {"Os2", form(bmp_form::os2_rgb24), nullptr},
    {"Pal8", form(bmp_form::pal8), nullptr},
    {"Os2Pal8", form(bmp_form::os2_pal8), nullptr},
    {"Pal4", form(bmp_form::pal4), nullptr},
    {"Rle8", form(bmp_form::rle8), nullptr},
    {"Rle4", form(bmp_form::rle4), nullptr},
    {"Rgb16", form(bmp_form::rgb16), nullptr},
    {"Bitfields565", form(bmp_form::bitfields16_565), nullptr},
    {"Bitfields555", fields(with_masks(16, MASK_555)), nullptr},
    {"Bitfields32", form(bmp_form::bitfields32), nullptr},
    {"V5Bitfields32", form(bmp_form::v5_bitfields32), nullptr},
    {"TopDownBitfields32", form(bmp_form::top_down_bitfields32), nullptr},
    {"OneBit", fields(with_bits(1, BI_RGB)), nullptr},
    {"Rgb32", fields(with_bits(32, BI_RGB)), nullptr},
    {"WidestAllowed", fields(sized(4096, 1)) + std::string(4096 * 3, '\0'), nullptr},
    {"TallestAllowed", fields(sized(1, -4096)) + std::string(4096 * 4, '\0'), nullptr},
    {"GapBeforePixels", fields(with_offset(100)), nullptr},
    {"Rle8JumpInside", rle(8, 4, 3, std::string("\0\2\3\1" "\1\1" "\0\1", 8)), nullptr},
    {"Rle8LastRowEndsIt", rle(8, 2, 2, std::string("\2\1\0\0\2\1\0\0", 8)), nullptr},
    {"Rle8RowsEndEarly", rle(8, 4, 2, std::string("\1\1\0\0\0\1", 6)), nullptr},

    // The file and its headers.
    {"Empty", "", "the file is empty"},
    {"NotABmp", "GIF89a, not a BMP at all", "not a BMP image"},
    {"OneByte", "B", "not a BMP image"},
    {"CutInFileHeader", "BM\x10\x01\x02\x03", "shorter than its header says (6 bytes"},
    {"Os2V2Header", with_header(64), "a BMP header kind that is not supported (64 bytes"},
    {"V3Header", with_header(56), "a BMP header kind that is not supported (56 bytes"},
    {"CutInV5Header", cut(form(bmp_form::v5_rgb24), 100), "shorter than its header says (100 bytes"},
    {"CutInMasks", cut(form(bmp_form::bitfields32), 60),
     "shorter than its header says (60 bytes, but its bit masks end at byte 66)"},
    {"DataInsideHeader", fields(with_offset(20)), "a corrupt header"},

    // The size.
    {"ZeroWidth", fields(sized(0, 4)), "an invalid image size (0 x 4"},
    {"ZeroHeight", fields(sized(4, 0)), "an invalid image size (4 x 0"},
    {"NegativeWidth", fields(sized(-4, 4)), "an invalid image size (-4 x 4"},
    {"OneTooWide", fields(sized(4097, 1)), "too large (4097 x 1 pixels; at most 4096 x 4096)"},
    {"OneTooTallTopDown", fields(sized(1, -4097)), "too large (1 x 4097 pixels"},
    {"WrappingSize", make_hostile_bmp(hostile_bmp::wrapping_size), "too large (65536 x 65536"},
    {"IntMinHeight", make_hostile_bmp(hostile_bmp::int_min_height), "too large (4 x 2147483648"},
    {"Wide70000", make_hostile_bmp(hostile_bmp::wide_70000), "too large (70000 x 1"},
    {"HugeClaim", make_hostile_bmp(hostile_bmp::huge_claim), "too large (20000 x 20000"},

    // The pixel format.
    {"TwoBits", fields(with_bits(2, BI_RGB)),
     "a pixel format that is not supported (2 bits per pixel, uncompressed)"},
    {"Rle8At24Bits", fields(with_bits(24, BI_RLE8)),
     "a pixel format that is not supported (24 bits per pixel, RLE8)"},
    {"Rle4At8Bits", fields(with_bits(8, BI_RLE4)), "a pixel format that is not supported (8 bits"},
    {"Jpeg", fields(with_bits(24, 4)), "a pixel format that is not supported (24 bits per pixel, a JPEG"},
    {"TopDownRle8", rle(8, 2, -2, std::string("\2\1\0\1", 4)),
     "a pixel format that is not supported (8 bits per pixel, RLE8, top-down)"},
    {"BitfieldsAt24Bits", fields(with_masks(24, MASK_888)), "a pixel format that is not supported (24"},
    {"Bitfields16With32BitMasks", fields(with_masks(16, MASK_888)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0xFF0000 0xFF00 0xFF)"},
    {"Bitfields16WrongGreen", fields(with_masks(16, MASKS_WRONG_GREEN, V5_HEADER_SIZE)),
     "a pixel format that is not supported (16 bits per pixel, bit fields"},

    // Length against what the header claims.
    {"HugeOffset", make_hostile_bmp(hostile_bmp::huge_offset),
     "shorter than its header says (102 bytes, but its pixel data begins at byte 2147483632)"},
    {"Truncated", make_hostile_bmp(hostile_bmp::truncated),
     "shorter than its header says (1074 bytes, but its pixel data ends at byte 3222)"},
    {"OneByteShort", cut(form(bmp_form::rgb24), form(bmp_form::rgb24).size() - 1),
     "shorter than its header says"},
    {"PalettedOneByteShort", cut(form(bmp_form::pal4), form(bmp_form::pal4).size() - 1),
     "shorter than its header says"},

    // Compressed runs.
    {"Rle8Overrun", make_hostile_bmp(hostile_bmp::rle8_overrun),
     "corrupt compressed data (a run goes past the end of a row)"},
    {"Rle4Overrun", make_hostile_bmp(hostile_bmp::rle4_overrun),
     "corrupt compressed data (a run goes past the end of a row)"},
    {"Rle8RunOneTooLong", rle(8, 4, 1, std::string("\3\1\2\1\0\1", 6)),
     "corrupt compressed data (a run goes past"},
    {"Rle8AbsoluteTooLong", rle(8, 4, 1, std::string("\1\1\0\4\1\1\1\1\0\1", 10)),
     "corrupt compressed data (a run goes past"},
    {"Rle4AbsoluteTooLong", rle(4, 4, 1, std::string("\1\x11\0\4\x11\x11\0\1", 8)),
     "corrupt compressed data (a run goes past"},
    {"Rle8JumpBelowImage", rle(8, 4, 3, std::string("\0\2\0\3\1\1\0\1", 8)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8JumpPastRow", rle(8, 4, 3, std::string("\1\1\0\2\4\0\0\1", 8)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8NoEnd", rle(8, 4, 2, std::string("\4\1\0\0\4\1", 6)),
     "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8CutInAbsolute", rle(8, 8, 1, std::string("\0\5\1\1\1", 5)),
     "corrupt compressed data (it ends before"},
    {"Rle4CutInAbsolute", rle(4, 8, 1, std::string("\0\5\x11\x11", 4)),
     "corrupt compressed data (it ends before"},
    {"Rle8CutInJump", rle(8, 4, 2, std::string("\0\2\1", 3)), "corrupt compressed data (it ends before"},
    {"Rle8NoData", rle(8, 4, 2, ""), "corrupt compressed data (it ends before"},
};

INSTANTIATE_TEST_SUITE_P(Files, Verdict, testing::ValuesIn(VERDICTS),
                         [](const testing::TestParamInfo<verdict_case>& info) {
                            return std::string(info.param.name);
                         });

// ---- the rewritten form ------------------------------------------------------

std::vector<unsigned char> checked(const std::string& file)
{
   std::vector<unsigned char> out;
   std::string reason;
   EXPECT_TRUE(check_bmp(bytes(file), out, reason)) << reason;
   return out;
}

// The same file with its pixels-per-metre fields cleared, as an OS/2 header
// has none.
std::string without_resolution(std::string file)
{
   constexpr std::size_t AT_RESOLUTION = 38;
   constexpr std::size_t RESOLUTION_BYTES = 8;
   file.replace(AT_RESOLUTION, RESOLUTION_BYTES, RESOLUTION_BYTES, '\0');
   return file;
}

struct rewrite_case {
   const char* name;
   std::string file;
   std::string expected;   // the 40-byte-header file it must become
};

void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

class Rewrite : public testing::TestWithParam<rewrite_case> {};

TEST_P(Rewrite, GivesTheFortyByteHeaderForm)
{
   const rewrite_case& c = GetParam();
   EXPECT_EQ(checked(c.file), bytes(c.expected));
}

bmp_fields gap_before_masks()
{
   // The 40-byte form with a gap between the masks and the pixels.
   bmp_fields f = with_masks(32, MASK_888);
   f.data.clear();
   f.width = 2;
   f.height = 1;
   f.data = std::string("\1\2\3\0\4\5\6\0", 8);
   return f;
}

bmp_fields moved(bmp_fields f, std::int64_t offset)
{
   f.data_offset = offset;
   return f;
}

const rewrite_case REWRITES[] = {
    // What the library's reader already handles comes out unchanged.
    {"Rgb24Unchanged", form(bmp_form::rgb24), form(bmp_form::rgb24)},
    {"Pal8Unchanged", form(bmp_form::pal8), form(bmp_form::pal8)},
    {"Pal4Unchanged", form(bmp_form::pal4), form(bmp_form::pal4)},
    {"Rle8Unchanged", form(bmp_form::rle8), form(bmp_form::rle8)},
    {"Rle4Unchanged", form(bmp_form::rle4), form(bmp_form::rle4)},
    {"Rgb16Unchanged", form(bmp_form::rgb16), form(bmp_form::rgb16)},
    {"Bitfields565Unchanged", form(bmp_form::bitfields16_565), form(bmp_form::bitfields16_565)},
    {"Bitfields32Unchanged", form(bmp_form::bitfields32), form(bmp_form::bitfields32)},
    // The rest becomes it.
    {"V4", form(bmp_form::v4_rgb24), form(bmp_form::rgb24)},
    {"V5", form(bmp_form::v5_rgb24), form(bmp_form::rgb24)},
    {"V5MasksAfterHeader", form(bmp_form::v5_bitfields32), form(bmp_form::bitfields32)},
    {"TopDownFlipped", form(bmp_form::top_down24), form(bmp_form::rgb24)},
    {"TopDownBitfieldsFlipped", form(bmp_form::top_down_bitfields32), form(bmp_form::bitfields32)},
    {"Os2", form(bmp_form::os2_rgb24), without_resolution(form(bmp_form::rgb24))},
    {"Os2PaletteWidened", form(bmp_form::os2_pal8), without_resolution(form(bmp_form::pal8))},
    {"GapDropped", make_bmp(moved(gap_before_masks(), 80)), make_bmp(gap_before_masks())},
    {"BytesAfterRleEndDropped", form(bmp_form::rle8) + "trailing", form(bmp_form::rle8)},
};

INSTANTIATE_TEST_SUITE_P(Files, Rewrite, testing::ValuesIn(REWRITES),
                         [](const testing::TestParamInfo<rewrite_case>& info) {
                            return std::string(info.param.name);
                         });

}  // namespace
