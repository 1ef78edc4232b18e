// The BMP check on bytes, without the graphics library: which files pass and
// why the others are refused, and the 40-byte-header form each passing file
// is rewritten into; compressed files keep their runs, each inside its row.
#include "bmp_check.h"
#include "bmp_files.h"
#include "le_bytes.h"
#include "rle_reference.h"
#include "rle_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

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

// The picture in the form, its 40-byte header made `header` bytes long.
std::string form_in(bmp_form f, std::uint32_t header)
{
   return encode_bmp(f, PICTURE_W, PICTURE_H, picture(), header);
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

// A colour for every RLE4 index, and for the RLE8 indices the tests use.
const std::vector<std::uint32_t> RLE_PALETTE = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000,
                                                0x800080, 0x008080, 0x808080, 0xC0C0C0};

// Compressions the reader does not decode, besides those of bmp_files.h.
constexpr std::uint32_t BI_PNG = 5;
constexpr std::uint32_t FIRST_UNKNOWN_COMPRESSION = 6;

// An 8-bit RLE8 (or 4-bit RLE4) file of width x height with the given data.
std::string rle(int bits, int width, int height, const std::string& data,
                const std::vector<std::uint32_t>& palette = RLE_PALETTE,
                std::uint32_t header = INFO_HEADER)
{
   bmp_fields f;
   f.header_size = header;
   f.width = width;
   f.height = height;
   f.bits = bits;
   f.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
   f.palette = palette;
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
   const bool ok = check_and_rewrite_bmp(bytes(c.file), out, reason);
   if (!c.reason) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(reason, "");
   } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(reason, c.reason);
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

bmp_fields with_bits(int bits, std::uint32_t compression, std::uint32_t header = INFO_HEADER)
{
   bmp_fields f;
   f.header_size = header;
   f.bits = bits;
   f.compression = compression;
   return f;
}

bmp_fields with_masks(int bits, const std::uint32_t* masks, std::uint32_t header = INFO_HEADER)
{
   bmp_fields f = with_bits(bits, BI_BITFIELDS);
   f.header_size = header;
   for (int i = 0; i < 3; ++i)
      f.masks[i] = masks[i];
   f.data.assign(4, '\0');
   return f;
}

// A palette of `entries` grey colours.
std::vector<std::uint32_t> greys(int entries)
{
   constexpr std::uint32_t GREY_STEP = 0x010101;
   std::vector<std::uint32_t> palette;
   for (int i = 0; i < entries; ++i)
      palette.push_back(static_cast<std::uint32_t>(i) * GREY_STEP);
   return palette;
}

bmp_fields with_palette(bmp_fields f, int entries)
{
   f.palette = greys(entries);
   return f;
}

// A one-row file of `bits` (1, 4 or 8) bits per pixel, `width` pixels,
// with `entries` palette colours and the pixel data as stored.
std::string paletted(int bits, int width, int entries, const std::string& data,
                     std::uint32_t header = INFO_HEADER)
{
   bmp_fields f = with_palette(with_bits(bits, BI_RGB, header), entries);
   f.width = width;
   f.data = data;
   return make_bmp(f);
}

bmp_fields with_offset(std::int64_t offset)
{
   bmp_fields f;
   f.data_offset = offset;
   return f;
}

bmp_fields moved(bmp_fields f, std::int64_t offset)
{
   f.data_offset = offset;
   return f;
}

constexpr std::uint32_t MASKS_WRONG_GREEN[3] = {0xF800, 0x03E0, 0x001F};
constexpr std::uint32_t MASKS_BLUE_0[3] = {0xFF00, 0x00FF, 0};
constexpr std::uint32_t MASKS_RED_0[3] = {0, 0xFF00, 0xFF};
constexpr std::uint32_t MASKS_BLUE_PAST_16[3] = {0x7C00, 0x03E0, 0x1F0000};
constexpr std::uint32_t MASKS_BLUE_GAP[3] = {0xF800, 0x07E0, 0x001D};
constexpr std::uint32_t MASKS_GREEN_GAP[3] = {0xFF0000, 0xF0F0, 0x000F};
constexpr std::uint32_t MASKS_RED_GREEN_OVERLAP[3] = {0xFF0000, 0x1FF00, 0xFF};
constexpr std::uint32_t MASKS_GREEN_BLUE_OVERLAP[3] = {0xF800, 0x07E0, 0x003F};
constexpr std::uint32_t MASKS_444[3] = {0x0F00, 0x00F0, 0x000F};
constexpr std::uint32_t MASKS_2_3_1[3] = {0x30, 0x0E, 0x01};
constexpr std::uint32_t MASKS_RED_ON_TOP[3] = {0xFF000000, 0xFF00, 0xFF};
constexpr std::uint32_t MASKS_7_18_7[3] = {0xFE000000, 0x1FFFF80, 0x7F};
constexpr std::uint32_t MASKS_WIDEST[3] = {0x3FFFFFFF, 0x40000000, 0x80000000};   // 30-1-1
constexpr std::uint32_t MASKS_BGRA[3] = {0x0000FF00, 0x00FF0000, 0xFF000000};
constexpr std::uint32_t MASKS_GREEN_ON_TOP[3] = {0xFF0000, 0xFF000000, 0x0000FF};

// A file whose second byte is not 'M', such as an OS/2 bitmap array ("BA").
std::string signed_as(std::string file, char second)
{
   file[1] = second;
   return file;
}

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
    {"OneBit", fields(with_palette(with_bits(1, BI_RGB), 2)), nullptr},
    {"Rgb32", fields(with_bits(32, BI_RGB)), nullptr},
    {"WidestAllowed", fields(sized(4096, 1)) + std::string(4096 * 3, '\0'), nullptr},
    {"TallestAllowed", fields(sized(1, -4096)) + std::string(4096 * 4, '\0'), nullptr},
    {"GapBeforePixels", fields(with_offset(100)), nullptr},
    {"Rle8JumpInside", rle(8, 4, 3, std::string("\0\2\3\1" "\1\1" "\0\1", 8)), nullptr},
    {"Rle8LastRowEndsIt", rle(8, 2, 2, std::string("\2\1\0\0\2\1\0\0", 8)), nullptr},
    {"Rle8RowsEndEarly", rle(8, 4, 2, std::string("\1\1\0\0\0\1", 6)), nullptr},

    // The file and its headers.
    {"Empty", "", "the file is empty"},
    {"NotABmp", "GIF89a, not a BMP at all", "not a BMP image (it does not begin with \"BM\")"},
    {"OneByte", "B", "not a BMP image (it does not begin with \"BM\")"},
    {"BitmapArray", signed_as(form(bmp_form::rgb24), 'A'), "not a BMP image (it does not begin with \"BM\")"},
    {"EndsAfterFileHeader", cut(form(bmp_form::rgb24), 14),
     "shorter than its header says (14 bytes, but its header ends at byte 18)"},
    {"CutInHeaderSize", cut(form(bmp_form::rgb24), 17),
     "shorter than its header says (17 bytes, but its header ends at byte 18)"},
    {"CutInInfoHeader", cut(form(bmp_form::rgb24), 30),
     "shorter than its header says (30 bytes, but its header ends at byte 54)"},
    {"CutInOs2Header", cut(form(bmp_form::os2_rgb24), 20),
     "shorter than its header says (20 bytes, but its header ends at byte 26)"},
    {"Os2HeaderOneByteShort", cut(form(bmp_form::os2_rgb24), 25),
     "shorter than its header says (25 bytes, but its header ends at byte 26)"},
    {"CutInFileHeader", "BM\x10\x01\x02\x03", "shorter than its header says (6 bytes, but its header ends at byte 18)"},
    {"V2Header", with_header(V2_HEADER), nullptr},
    {"V3Header", with_header(V3_HEADER), nullptr},
    {"V4Header", with_header(V4_HEADER), nullptr},
    {"V5Header", with_header(V5_HEADER), nullptr},
    {"Os2V2Header", with_header(64),
     "a BMP header kind that is not supported (64 bytes; 12, 40, 52, 56, 108 and 124 are)"},
    {"CutInV2Header", cut(form_in(bmp_form::bitfields32, V2_HEADER), 65),
     "shorter than its header says (65 bytes, but its header ends at byte 66)"},
    {"CutInV3Header", cut(form_in(bmp_form::pal8, V3_HEADER), 60),
     "shorter than its header says (60 bytes, but its header ends at byte 70)"},
    {"CutInV5Header", cut(form(bmp_form::v5_rgb24), 100), "shorter than its header says (100 bytes, but its header ends at byte 138)"},
    {"CutInMasks", cut(form(bmp_form::bitfields32), 60),
     "shorter than its header says (60 bytes, but its bit masks end at byte 66)"},
    {"DataInsideHeader", fields(with_offset(20)), "a corrupt header (the pixel data would begin at byte 20, inside it)"},
    {"DataOneByteInsideHeader", fields(with_offset(53)),
     "a corrupt header (the pixel data would begin at byte 53, inside it)"},
    {"DataOneByteInsideV3Header", fields(moved(with_masks(32, MASK_888, V3_HEADER), 69)),
     "a corrupt header (the pixel data would begin at byte 69, inside it)"},

    // The size.
    {"ZeroWidth", fields(sized(0, 4)), "an invalid image size (0 x 4 pixels)"},
    {"ZeroHeight", fields(sized(4, 0)), "an invalid image size (4 x 0 pixels)"},
    {"NegativeWidth", fields(sized(-4, 4)), "an invalid image size (-4 x 4 pixels)"},
    {"OneTooWide", fields(sized(4097, 1)), "too large (4097 x 1 pixels; at most 4096 x 4096)"},
    {"OneTooTallTopDown", fields(sized(1, -4097)), "too large (1 x 4097 pixels; at most 4096 x 4096)"},
    {"WrappingSize", make_hostile_bmp(hostile_bmp::wrapping_size), "too large (65536 x 65536 pixels; at most 4096 x 4096)"},
    {"IntMinHeight", make_hostile_bmp(hostile_bmp::int_min_height), "too large (4 x 2147483648 pixels; at most 4096 x 4096)"},
    {"Wide70000", make_hostile_bmp(hostile_bmp::wide_70000), "too large (70000 x 1 pixels; at most 4096 x 4096)"},
    {"HugeClaim", make_hostile_bmp(hostile_bmp::huge_claim), "too large (20000 x 20000 pixels; at most 4096 x 4096)"},

    // The pixel format.
    {"TwoBits", fields(with_bits(2, BI_RGB)),
     "a pixel format that is not supported (2 bits per pixel, uncompressed)"},
    {"Rle8At24Bits", fields(with_bits(24, BI_RLE8)),
     "a pixel format that is not supported (24 bits per pixel, RLE8)"},
    {"Rle4At8Bits", fields(with_bits(8, BI_RLE4)), "a pixel format that is not supported (8 bits per pixel, RLE4)"},
    {"Jpeg", fields(with_bits(24, 4)), "a pixel format that is not supported (24 bits per pixel, a JPEG inside)"},
    {"Png", fields(with_bits(24, BI_PNG)), "a pixel format that is not supported (24 bits per pixel, a PNG inside)"},
    {"UnknownCompression", fields(with_bits(24, FIRST_UNKNOWN_COMPRESSION)),
     "a pixel format that is not supported (24 bits per pixel, an unknown compression)"},
    {"TopDownRle8", rle(8, 2, -2, std::string("\2\1\0\1", 4)),
     "a pixel format that is not supported (8 bits per pixel, RLE8, top-down)"},
    {"TopDownRle4", rle(4, 2, -2, std::string("\2\x11\0\1", 4)),
     "a pixel format that is not supported (4 bits per pixel, RLE4, top-down)"},
    {"BitfieldsAt24Bits", fields(with_masks(24, MASK_888)), "a pixel format that is not supported (24 bits per pixel, bit fields)"},
    {"Bitfields16With32BitMasks", fields(with_masks(16, MASK_888)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0xFF0000 0xFF00 0xFF: "
     "the red mask reaches past the 16-bit pixel)"},
    // Layouts the reader does not know, but masks that are each one run of
    // bits inside the pixel, apart from the others: drawn (widened).
    {"Bitfields16WrongGreen", fields(with_masks(16, MASKS_WRONG_GREEN, V5_HEADER)), nullptr},
    {"Bitfields32Bgra", fields(with_masks(32, MASKS_BGRA)), nullptr},
    {"Bitfields32GreenOnTop", fields(with_masks(32, MASKS_GREEN_ON_TOP, V5_HEADER)), nullptr},
    {"V2Bitfields16WrongGreen", fields(with_masks(16, MASKS_WRONG_GREEN, V2_HEADER)), nullptr},
    {"V3Bitfields32Bgra", fields(with_masks(32, MASKS_BGRA, V3_HEADER)), nullptr},
    {"Bitfields16Small", fields(with_masks(16, MASKS_2_3_1)), nullptr},
    {"V4Bitfields16Small", fields(with_masks(16, MASKS_2_3_1, V4_HEADER)), nullptr},
    {"Bitfields32RedOnTop", fields(with_masks(32, MASKS_RED_ON_TOP)), nullptr},
    {"V5Bitfields32Wide", fields(with_masks(32, MASKS_7_18_7, V5_HEADER)), nullptr},
    {"Bitfields32Widest", fields(with_masks(32, MASKS_WIDEST)), nullptr},
    // Masks that are 0, reach past the pixel, have a gap or overlap.
    {"Bitfields16BlueMask0", fields(with_masks(16, MASKS_BLUE_0)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0xFF00 0xFF 0x0: "
     "the blue mask is 0)"},
    {"V5Bitfields32RedMask0", fields(with_masks(32, MASKS_RED_0, V5_HEADER)),
     "a pixel format that is not supported (32 bits per pixel, bit fields with masks 0x0 0xFF00 0xFF: "
     "the red mask is 0)"},
    {"V4Bitfields16BluePastThePixel", fields(with_masks(16, MASKS_BLUE_PAST_16, V4_HEADER)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0x7C00 0x3E0 0x1F0000: "
     "the blue mask reaches past the 16-bit pixel)"},
    {"Bitfields16BlueGap", fields(with_masks(16, MASKS_BLUE_GAP)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0xF800 0x7E0 0x1D: "
     "the blue mask has a gap)"},
    {"V3Bitfields32GreenGap", fields(with_masks(32, MASKS_GREEN_GAP, V3_HEADER)),
     "a pixel format that is not supported (32 bits per pixel, bit fields with masks 0xFF0000 0xF0F0 0xF: "
     "the green mask has a gap)"},
    {"Bitfields32RedGreenOverlap", fields(with_masks(32, MASKS_RED_GREEN_OVERLAP)),
     "a pixel format that is not supported (32 bits per pixel, bit fields with masks 0xFF0000 0x1FF00 0xFF: "
     "the red and green masks overlap)"},
    {"V2Bitfields16GreenBlueOverlap", fields(with_masks(16, MASKS_GREEN_BLUE_OVERLAP, V2_HEADER)),
     "a pixel format that is not supported (16 bits per pixel, bit fields with masks 0xF800 0x7E0 0x3F: "
     "the green and blue masks overlap)"},
    // What stays refused in a 40-byte header stays refused in the longer
    // ones: compressions 3 and 4, which an OS/2 2.x header gives to Huffman
    // 1D and RLE24, are bit fields and JPEG here; RLE stays bottom-up only.
    {"V2OneBitBitfields", fields(with_bits(1, BI_BITFIELDS, V2_HEADER)),
     "a pixel format that is not supported (1 bits per pixel, bit fields)"},
    {"V3Jpeg24", fields(with_bits(24, BI_JPEG, V3_HEADER)),
     "a pixel format that is not supported (24 bits per pixel, a JPEG inside)"},
    {"V3TopDownRle8", rle(8, 2, -2, std::string("\2\1\0\1", 4), RLE_PALETTE, V3_HEADER),
     "a pixel format that is not supported (8 bits per pixel, RLE8, top-down)"},

    // Length against what the header claims.
    {"HugeOffset", make_hostile_bmp(hostile_bmp::huge_offset),
     "shorter than its header says (102 bytes, but its pixel data begins at byte 2147483632)"},
    {"DataBeginsOnePastTheEnd", cut(fields(with_offset(67)), 66),
     "shorter than its header says (66 bytes, but its pixel data begins at byte 67)"},
    {"Truncated", make_hostile_bmp(hostile_bmp::truncated),
     "shorter than its header says (1074 bytes, but its pixel data ends at byte 3222)"},
    {"OneByteShort", cut(form(bmp_form::rgb24), form(bmp_form::rgb24).size() - 1),
     "shorter than its header says (173 bytes, but its pixel data ends at byte 174)"},
    {"PalettedOneByteShort", cut(form(bmp_form::pal4), form(bmp_form::pal4).size() - 1),
     "shorter than its header says (97 bytes, but its pixel data ends at byte 98)"},

    // Compressed runs.
    {"Rle8Overrun", make_hostile_bmp(hostile_bmp::rle8_overrun),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle4Overrun", make_hostile_bmp(hostile_bmp::rle4_overrun),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8JumpBelowImage", rle(8, 4, 3, std::string("\0\2\0\3\1\1\0\1", 8)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8JumpPastRow", rle(8, 4, 3, std::string("\1\1\0\2\4\0\0\1", 8)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8SecondJumpBelowImage", rle(8, 4, 3, std::string("\0\2\0\1" "\0\2\0\2" "\1\1\0\1", 12)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle4SecondJumpBelowImage", rle(4, 4, 3, std::string("\0\2\0\1" "\0\2\0\2" "\1\x11\0\1", 12)),
     "corrupt compressed data (a jump leaves the image)"},
    {"Rle8NoEnd", rle(8, 4, 2, std::string("\4\1\0\0\4\1", 6)),
     "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8CutInAbsolute", rle(8, 8, 1, std::string("\0\5\1\1\1", 5)),
     "corrupt compressed data (it ends before the end of the image)"},
    {"Rle4CutInAbsolute", rle(4, 8, 1, std::string("\0\5\x11\x11", 4)),
     "corrupt compressed data (it ends before the end of the image)"},
    // Its 3 pixels take 2 bytes, of which the file holds 1.
    {"Rle4EndsOneByteIntoALiteral", rle(4, 8, 1, std::string("\0\3\x12", 3)),
     "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8CutInJump", rle(8, 4, 2, std::string("\0\2\1", 3)), "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8NoData", rle(8, 4, 2, ""), "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8CutInsideAPair", rle(8, 4, 2, "\4"), "corrupt compressed data (it ends before the end of the image)"},
    {"Rle8CutAfterAJumpsEscape", rle(8, 4, 2, std::string("\0\2", 2)),
     "corrupt compressed data (it ends before the end of the image)"},

    // Colour indices past the palette, at each depth and compression; the
    // last entry, padding bits and pixels cut at a row's end are no fault.
    {"Pal1PastPalette", paletted(1, 8, 1, "\x01\0\0\0"s), "a pixel uses colour 1 of a 1-colour palette"},
    {"Pal1FirstPixelPastPalette", paletted(1, 8, 1, "\x80\0\0\0"s), "a pixel uses colour 1 of a 1-colour palette"},
    {"Pal4HighNibblePastPalette", paletted(4, 2, 3, "\x31\0\0\0"s), "a pixel uses colour 3 of a 3-colour palette"},
    // Eight bytes are judged at once: a pixel past in the first, the last
    // and a middle one of them, at each depth, and in a row's remainder.
    {"Pal8PastPaletteFirstOfAWord", paletted(8, 12, 101, "\x65" + std::string(11, '\x64')),
     "a pixel uses colour 101 of a 101-colour palette"},
    {"Pal8PastPaletteLastOfAWord", paletted(8, 12, 101, std::string(7, '\0') + "\xFF" + std::string(4, '\0')),
     "a pixel uses colour 255 of a 101-colour palette"},
    {"Pal8PastPaletteAfterTheWords", paletted(8, 12, 101, std::string(9, '\0') + "\x66\0\0"s),
     "a pixel uses colour 102 of a 101-colour palette"},
    {"Pal8WordsInPalette", paletted(8, 12, 101, std::string(12, '\x64')), nullptr},
    {"Pal4PastPaletteInAWord", paletted(4, 24, 15, std::string(5, '\xEE') + "\xE\xF0" + std::string(5, '\xEE')),
     "a pixel uses colour 15 of a 15-colour palette"},
    {"Pal4LowNibblePastPaletteInAWord", paletted(4, 24, 15, std::string(6, '\xEE') + "\xEF" + std::string(5, '\xEE')),
     "a pixel uses colour 15 of a 15-colour palette"},
    {"Pal4WordsInPalette", paletted(4, 24, 15, std::string(12, '\xEE')), nullptr},
    {"Pal1PastPaletteInAWord", paletted(1, 80, 1, std::string(4, '\0') + "\x10" + std::string(7, '\0')),
     "a pixel uses colour 1 of a 1-colour palette"},
    {"Pal1WordsInPalette", paletted(1, 80, 1, std::string(12, '\0')), nullptr},
    {"Pal1PaddingBitsNoPixels", paletted(1, 7, 1, "\x01\xFF\xFF\xFF"s), nullptr},
    {"Pal4PastPalette", paletted(4, 3, 3, "\x12\x50\0\0"s), "a pixel uses colour 5 of a 3-colour palette"},
    {"Pal4LowNibblePastPalette", paletted(4, 2, 3, "\x13\0\0\0"s),
     "a pixel uses colour 3 of a 3-colour palette"},
    {"Pal4PaddingNibbleNoPixel", paletted(4, 1, 3, "\x2F\0\0\0"s), nullptr},
    {"Pal8PastPalette", paletted(8, 4, 101, "\0\x64\xC8\xFF"s), "a pixel uses colour 200 of a 101-colour palette"},
    {"Pal8LastEntry", paletted(8, 4, 101, "\0\x64\x64\x64"s), nullptr},
    {"V5Pal8PastPalette", paletted(8, 4, 101, "\x65\0\0\0"s, V5_HEADER),
     "a pixel uses colour 101 of a 101-colour palette"},
    {"Os2Pal8PastPalette", paletted(8, 4, 4, "\0\1\4\3"s, OS2_HEADER), "a pixel uses colour 4 of a 4-colour palette"},
    {"IndexPastPalette", make_hostile_bmp(hostile_bmp::index_past_palette),
     "a pixel uses colour 200 of a 101-colour palette"},
    {"Rle8RunPastPalette", rle(8, 4, 1, "\4\x10\0\1"s), "a pixel uses colour 16 of a 16-colour palette"},
    {"Rle8LiteralPastPalette", rle(8, 4, 1, "\0\3\1\2\x20\0" "\1\1\0\1"s),
     "a pixel uses colour 32 of a 16-colour palette"},
    {"Rle8RunPastRowEndNoPixels", rle(8, 2, 1, "\2\1" "\2\x30" "\0\1"s), nullptr},
    {"Rle8LiteralCutAtRowEnd", rle(8, 2, 1, "\0\3\1\2\x30\0" "\0\1"s), nullptr},
    {"Rle4RunHighNibblePastPalette", rle(4, 4, 1, "\4\x31\0\1"s, greys(3)),
     "a pixel uses colour 3 of a 3-colour palette"},
    {"Rle4RunLowNibblePastPalette", rle(4, 4, 1, "\4\x13\0\1"s, greys(3)),
     "a pixel uses colour 3 of a 3-colour palette"},
    {"Rle4OnePixelRunTakesTheHighNibble", rle(4, 4, 1, "\1\x13" "\3\x11" "\0\1"s, greys(3)), nullptr},
    {"Rle4LiteralPastPalette", rle(4, 4, 1, "\0\3\x12\x40" "\1\x11\0\1"s, greys(3)),
     "a pixel uses colour 4 of a 3-colour palette"},
    {"Rle4LiteralCutAtRowEnd", rle(4, 2, 1, "\0\3\x11\x50" "\0\1"s, greys(3)), nullptr},
    {"Pal8NoPalette", fields(with_bits(8, BI_RGB)), "a paletted image with no palette"},
    {"Rle4NoPalette", rle(4, 4, 1, "\0\2\4\0\0\1"s, {}), "a paletted image with no palette"},
};

INSTANTIATE_TEST_SUITE_P(Files, Verdict, testing::ValuesIn(VERDICTS),
                         [](const testing::TestParamInfo<verdict_case>& info) {
                            return std::string(info.param.name);
                         });

// The header sizes on each side of the known ones are refused, and the
// refusal names the known ones.
class UnknownHeader : public testing::TestWithParam<std::uint32_t> {};

TEST_P(UnknownHeader, IsRefusedNamingTheKnownOnes)
{
   std::vector<unsigned char> out;
   std::string reason;
   EXPECT_FALSE(check_and_rewrite_bmp(bytes(with_header(GetParam())), out, reason));
   EXPECT_EQ(reason, "a BMP header kind that is not supported (" + std::to_string(GetParam()) +
                         " bytes; 12, 40, 52, 56, 108 and 124 are)");
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnknownHeader,
                         testing::Values(0u, 11u, 13u, 39u, 41u, 51u, 53u, 55u, 57u, 107u, 109u,
                                         123u, 125u));

// The README's table of the image's reasons lists the header kinds of
// HEADER_KINDS, each with its name.
TEST(HeaderKinds, AreTheReadmesList)
{
   std::ifstream readme(CAR_README);
   ASSERT_TRUE(readme) << CAR_README;
   std::string kinds;
   constexpr std::size_t KINDS = std::size(HEADER_KINDS);
   for (std::size_t i = 0; i < KINDS; ++i) {
      if (i > 0)
         kinds += i + 1 < KINDS ? ", " : " or ";
      kinds += std::to_string(HEADER_KINDS[i].size) + " (" + HEADER_KINDS[i].name + ")";
   }
   const std::string row = "| `a BMP header kind that is not supported` | a header other than " + kinds + " bytes |";
   std::string line;
   int found = 0;
   while (std::getline(readme, line))
      found += line == row;
   EXPECT_EQ(found, 1) << "no line of README.md is\n" << row;
}

// ---- the rewritten form ------------------------------------------------------

std::vector<unsigned char> checked(const std::string& file)
{
   std::vector<unsigned char> out;
   std::string reason;
   EXPECT_TRUE(check_and_rewrite_bmp(bytes(file), out, reason)) << reason;
   return out;
}

// The same file with its pixels-per-metre fields cleared, as an OS/2 header
// has none.
std::string without_resolution(std::string file)
{
   constexpr std::size_t RESOLUTION_BYTES = 8;
   file.replace(AT_X_PER_METRE, RESOLUTION_BYTES, RESOLUTION_BYTES, '\0');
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

// A 2 x 1 32-bit file with the given pixel bytes (blue, green, red, fourth).
bmp_fields two_pixels_32(std::uint32_t compression, const std::string& data)
{
   bmp_fields f = compression == BI_BITFIELDS ? with_masks(32, MASK_888) : with_bits(32, BI_RGB);
   f.width = 2;
   f.height = 1;
   f.data = data;
   return f;
}

// A 2 x 1 one-bit file of two colours; with `short_last`, the last palette
// entry lacks its fourth byte, the pixel data beginning right after its red.
std::string two_colours(bool short_last)
{
   constexpr std::uint32_t FIRST = 0x102030, LAST = 0x405060;
   const std::string PIXELS("\x40\0\0\0", 4);   // pixel 0, then pixel 1
   constexpr std::size_t AT_DATA_OFFSET = 10;
   constexpr int LAST_ENTRY_BYTES = 3;
   bmp_fields f = with_bits(1, BI_RGB);
   f.width = 2;
   f.palette = {FIRST, LAST};
   f.data = PIXELS;
   if (!short_last)
      return make_bmp(f);
   // The last entry written as pixel data, and the offset moved onto it.
   f.palette = {FIRST};
   f.data = std::string("\x60\x50\x40", LAST_ENTRY_BYTES) + PIXELS;
   std::string file = make_bmp(f);
   file[AT_DATA_OFFSET] = static_cast<char>(file[AT_DATA_OFFSET] + LAST_ENTRY_BYTES);
   return file;
}

const std::string ALPHA_PIXELS("\1\2\3\xFF\4\5\6\x80", 8);
const std::string CLEARED_PIXELS("\1\2\3\0\4\5\6\0", 8);

const rewrite_case REWRITES[] = {
    // What the library's reader already handles comes out unchanged.
    {"Rgb24Unchanged", form(bmp_form::rgb24), form(bmp_form::rgb24)},
    {"Pal8Unchanged", form(bmp_form::pal8), form(bmp_form::pal8)},
    {"Pal4Unchanged", form(bmp_form::pal4), form(bmp_form::pal4)},
    {"Rgb16Unchanged", form(bmp_form::rgb16), form(bmp_form::rgb16)},
    {"Bitfields565Unchanged", form(bmp_form::bitfields16_565), form(bmp_form::bitfields16_565)},
    {"Bitfields32Unchanged", form(bmp_form::bitfields32), form(bmp_form::bitfields32)},
    // The rest becomes it.
    {"V4", form(bmp_form::v4_rgb24), form(bmp_form::rgb24)},
    {"V5", form(bmp_form::v5_rgb24), form(bmp_form::rgb24)},
    {"V5MasksAfterHeader", form(bmp_form::v5_bitfields32), form(bmp_form::bitfields32)},
    {"V2MasksAfterHeader", form_in(bmp_form::bitfields16_565, V2_HEADER), form(bmp_form::bitfields16_565)},
    {"V3PaletteAfterHeader", form_in(bmp_form::pal8, V3_HEADER), form(bmp_form::pal8)},
    {"V3AlphaCleared",
     encode_bmp(bmp_form::bitfields32, PICTURE_W, PICTURE_H, with_alpha(picture()), V3_HEADER),
     form(bmp_form::bitfields32)},
    {"TopDownFlipped", form(bmp_form::top_down24), form(bmp_form::rgb24)},
    {"TopDownBitfieldsFlipped", form(bmp_form::top_down_bitfields32), form(bmp_form::bitfields32)},
    {"Os2", form(bmp_form::os2_rgb24), without_resolution(form(bmp_form::rgb24))},
    {"Os2PaletteWidened", form(bmp_form::os2_pal8), without_resolution(form(bmp_form::pal8))},
    {"GapDropped", make_bmp(moved(gap_before_masks(), 80)), make_bmp(gap_before_masks())},
    // As the library's reader takes it: the last entry is kept.
    {"ThreeByteLastEntryKept", two_colours(true), two_colours(false)},
    // The fourth byte of 32-bit pixels, which the reader would shift as a
    // signed char, is cleared.
    {"Rgb32FourthBytesCleared", make_bmp(two_pixels_32(BI_RGB, ALPHA_PIXELS)),
     make_bmp(two_pixels_32(BI_RGB, CLEARED_PIXELS))},
    {"Bitfields32FourthBytesCleared", make_bmp(two_pixels_32(BI_BITFIELDS, ALPHA_PIXELS)),
     make_bmp(two_pixels_32(BI_BITFIELDS, CLEARED_PIXELS))},
    // Bit fields in layouts the reader does not know become 24-bit pixels,
    // each channel scaled to 8 bits as ImageMagick scales it; bits outside
    // the masks (alpha) are dropped, rows padded, top-down rows flipped.
    {"Bitfields444Widened", encode_bit_fields(16, MASKS_444, 2, 1, {0xFA5, 0x70F0}),
     encode_bmp(bmp_form::rgb24, 2, 1, {0xF0A050, 0x00F000})},
    {"V5TopDownBitfields32Widened", encode_bit_fields(32, MASKS_RED_ON_TOP, 1, -2, {0x12AB3456, 0xFF00FF00}, V5_HEADER),
     encode_bmp(bmp_form::rgb24, 1, 2, {0x123456, 0xFFFF00})},

};

INSTANTIATE_TEST_SUITE_P(Files, Rewrite, testing::ValuesIn(REWRITES),
                         [](const testing::TestParamInfo<rewrite_case>& info) {
                            return std::string(info.param.name);
                         });

// ---- 52- and 56-byte headers ------------------------------------------------

struct long_header_case {
   named_form form;
   std::uint32_t header;
};

void PrintTo(const long_header_case& c, std::ostream* os) { *os << c.form.name << ' ' << c.header; }

class LongHeader : public testing::TestWithParam<long_header_case> {};

// The picture with alpha, for the 1-bit form in two colours.
std::vector<std::uint32_t> picture_for(bmp_form f)
{
   std::vector<std::uint32_t> px = picture();
   if (f == bmp_form::pal1)
      for (std::uint32_t& p : px)
         p = p == 0xFF0000 || p == 0xFF00FF ? 0xFF00FF : 0x000000;
   return with_alpha(px);
}

// A V2 or V3 header holds what a 40-byte header and the masks after it
// hold: the file is rewritten as the same picture behind a 40-byte header
// is, alpha cleared from 32-bit pixels alike.
TEST_P(LongHeader, GivesTheFortyByteHeadersRewrite)
{
   const long_header_case& c = GetParam();
   const std::vector<std::uint32_t> px = picture_for(c.form.form);
   const std::string file = encode_bmp(c.form.form, PICTURE_W, PICTURE_H, px, c.header);
   ASSERT_EQ(get32(bytes(file), AT_HEADER_SIZE), c.header);
   EXPECT_EQ(checked(file), checked(encode_bmp(c.form.form, PICTURE_W, PICTURE_H, px)));
}

std::vector<long_header_case> long_header_cases()
{
   std::vector<long_header_case> cases;
   for (const named_form& f : FORTY_BYTE_FORMS)
      for (std::uint32_t header : {V2_HEADER, V3_HEADER})
         cases.push_back({f, header});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, LongHeader, testing::ValuesIn(long_header_cases()),
                         [](const testing::TestParamInfo<long_header_case>& info) {
                            return std::string(info.param.form.name) +
                                   (info.param.header == V2_HEADER ? "V2" : "V3");
                         });


// ---- compressed data: runs the library's decoder reads without a bound -------------

// What an RLE rewrite shows, decoded by the fuzz target's reference decoder
// (written from the format, apart from the check): palette indices, rows
// top first, one hex digit a pixel. Empty unless its data reaches the end of
// the picture with every run and jump inside the image.
std::vector<std::string> shown(const std::vector<unsigned char>& f)
{
   const long w = static_cast<long>(get32(f, AT_WIDTH));
   const long h = static_cast<long>(get32(f, AT_HEIGHT));
   const std::size_t data = get32(f, AT_DATA_OFFSET);
   rle_picture picture;
   if (!decode_rle_reference(f.data() + data, f.size() - data, get32(f, AT_COMPRESSION) == BI_RLE4, w, h,
                             picture) ||
       picture.clipped)
      return {};
   std::vector<std::string> rows;
   for (long y = 0; y < h; ++y) {
      std::string row;
      for (long x = 0; x < w; ++x)
         row += "0123456789abcdef"[picture.indices[static_cast<std::size_t>(y * w + x)] & 0xF];
      rows.push_back(row);
   }
   return rows;
}

struct recode_case {
   const char* name;
   std::string file;
   std::string expected;               // the rewrite it must become
   std::vector<std::string> picture;   // what the rewrite shows (see shown())
};

void PrintTo(const recode_case& c, std::ostream* os) { *os << c.name; }

class Recode : public testing::TestWithParam<recode_case> {};

TEST_P(Recode, GivesRunsInsideTheImageThatShowThePicture)
{
   const recode_case& c = GetParam();
   const std::vector<unsigned char> out = checked(c.file);
   EXPECT_EQ(out, bytes(c.expected));
   EXPECT_EQ(shown(out), c.picture);
   EXPECT_EQ(checked(std::string(out.begin(), out.end())), out);   // already in that form
}

// The picture's palette (black, red, green, blue, white, magenta: the order
// they first appear in) and its indices.
const std::vector<std::uint32_t> PICTURE_PALETTE = {0x000000, 0xFF0000, 0x00FF00,
                                                    0x0000FF, 0xFFFFFF, 0xFF00FF};
const std::vector<std::string> PICTURE_INDICES = {"0000000", "1231234", "5512355", "4044401", "3333215"};

// The picture's RLE8 and RLE4 rewrites: the runs tests/bmp_files wrote, but
// the top row's run of index 0 (black), which becomes a jump over it.
const std::string PICTURE_RLE8 = "\4\3" "\0\3\2\1\5\0" "\0\0"
                                 "\1\4" "\1\0" "\3\4" "\1\0" "\1\1" "\0\0"
                                 "\2\5" "\0\3\1\2\3\0" "\2\5" "\0\0"
                                 "\0\7\1\2\3\1\2\3\4\0" "\0\0"
                                 "\0\2\7\0" "\0\1"s;
const std::string PICTURE_RLE4 = "\4\x33" "\0\3\x21\x50" "\0\0"
                                 "\1\x44" "\1\0" "\3\x44" "\1\0" "\1\x11" "\0\0"
                                 "\2\x55" "\0\3\x12\x30" "\2\x55" "\0\0"
                                 "\0\7\x12\x31\x23\x40" "\0\0"
                                 "\0\2\7\0" "\0\1"s;
// Coded at the padded width (8 pixels), each row's last run comes out cut.
const std::string PICTURE_WIDE_RLE8 = "\4\3" "\1\2" "\1\1" "\1\5" "\0\0"
                                      "\1\4" "\1\0" "\3\4" "\1\0" "\1\1" "\0\0"
                                      "\2\5" "\0\3\1\2\3\0" "\2\5" "\0\0"
                                      "\0\6\1\2\3\1\2\3" "\1\4" "\0\0"
                                      "\0\2\7\0" "\0\1"s;
const std::string PICTURE_WIDE_RLE4 = "\4\x33" "\1\x22" "\1\x11" "\1\x55" "\0\0"
                                      "\1\x44" "\1\0" "\3\x44" "\1\0" "\1\x11" "\0\0"
                                      "\2\x55" "\0\3\x12\x30" "\2\x55" "\0\0"
                                      "\0\6\x12\x31\x23\0" "\1\x44" "\0\0"
                                      "\0\2\7\0" "\0\1"s;

std::string picture_rle(int bits, const std::string& data)
{
   return rle(bits, PICTURE_W, PICTURE_H, data, PICTURE_PALETTE);
}

// One RLE8 (or RLE4) row of a width-wide image, and what it must become.
recode_case row(const char* name, int bits, int width, const std::string& data,
                const std::string& expected, const std::string& picture)
{
   return {name, rle(bits, width, 1, data), rle(bits, width, 1, expected), {picture}};
}

const recode_case RECODES[] = {
    // The runs stay runs, at the same depth, behind a 40-byte header.
    {"Rle8", form(bmp_form::rle8), picture_rle(8, PICTURE_RLE8), PICTURE_INDICES},
    {"Rle4", form(bmp_form::rle4), picture_rle(4, PICTURE_RLE4), PICTURE_INDICES},
    {"BytesAfterRleEndDropped", form(bmp_form::rle8) + "trailing", picture_rle(8, PICTURE_RLE8),
     PICTURE_INDICES},
    {"Rle8WideRowsCut", form(bmp_form::rle8_wide_rows), picture_rle(8, PICTURE_WIDE_RLE8), PICTURE_INDICES},
    {"V5Rle8WideRowsCut", form(bmp_form::v5_rle8_wide_rows), picture_rle(8, PICTURE_WIDE_RLE8),
     PICTURE_INDICES},
    {"Rle4WideRowsCut", form(bmp_form::rle4_wide_rows), picture_rle(4, PICTURE_WIDE_RLE4), PICTURE_INDICES},
    {"V5Rle4WideRowsCut", form(bmp_form::v5_rle4_wide_rows), picture_rle(4, PICTURE_WIDE_RLE4),
     PICTURE_INDICES},
    // Runs and literals past the end of a row are cut there, and the next
    // row starts at its own first pixel; a literal cut to 1 or 2 pixels
    // becomes runs.
    {"Rle8RunsCutAtRowEnd",
     rle(8, 4, 3, "\3\1" "\0\3\2\3\4\0" "\0\0" "\0\2\2\0" "\4\5" "\0\0" "\0\2\3\0" "\1\6" "\0\1"s),
     rle(8, 4, 3, "\3\1" "\1\2" "\0\0" "\0\2\2\0" "\2\5" "\0\0" "\0\2\3\0" "\1\6" "\0\1"s),
     {"0006", "0055", "1112"}},
    {"Rle4RunsCutAtRowEnd", rle(4, 5, 2, "\6\x12\0\0" "\0\7\x34\x56\x70\0\0\1"s),
     rle(4, 5, 2, "\5\x12\0\0" "\0\5\x34\x56\x70\0\0\1"s), {"34567", "12121"}},
    row("Rle8LiteralCutToTwoRuns", 8, 4, "\2\1" "\0\3\2\3\4\0" "\0\1"s,
        "\2\1" "\1\2" "\1\3" "\0\1"s, "1123"),
    row("Rle4LiteralCutToOneRun", 4, 4, "\2\x11" "\0\3\x23\x40" "\0\1"s,
        "\2\x11" "\2\x23" "\0\1"s, "1123"),
    row("Rle4LiteralCutToOnePixel", 4, 4, "\3\x11" "\0\3\x23\x40" "\0\1"s,
        "\3\x11" "\1\x23" "\0\1"s, "1112"),
    row("Rle8RunPastRowEndDropped", 8, 2, "\2\1" "\3\1" "\0\1"s,
        "\2\1" "\0\1"s, "11"),
    row("Rle4LiteralPastRowEndDropped", 4, 2, "\2\x11" "\0\3\x23\x40" "\0\1"s,
        "\2\x11" "\0\1"s, "11"),
    // Runs of index 0 of 2 pixels or more are left to the bitmap, which the
    // library clears to index 0: a jump over them costs it no pixel. A lone
    // pixel stays a run.
    row("Rle8ZeroRunsJumpedOver", 8, 11, "\3\0" "\2\1" "\2\0" "\1\0" "\3\0" "\0\1"s,
        "\0\2\3\0" "\2\1" "\0\2\2\0" "\1\0" "\0\2\3\0" "\0\1"s, "00011000000"),
    row("Rle4ZeroRunsJumpedOver", 4, 10, "\4\0" "\3\x01" "\3\0" "\0\1"s,
        "\0\2\4\0" "\3\x01" "\0\2\3\0" "\0\1"s, "0000010000"),
    row("Rle4LiteralCutToTwoZerosJumpedOver", 4, 4, "\2\x11" "\0\3\x00\x40" "\0\1"s,
        "\2\x11" "\0\2\2\0" "\0\1"s, "1100"),
    // Literals padded to 16-bit words (RLE4: 5, 6, 9 and 10 pixels) and jumps
    // stay as they are.
    {"Rle4LiteralsPaddedToWords",
     rle(4, 16, 2, "\0\5\x12\x34\x50\0" "\0\x0A\x67\x89\xAB\xCD\xEF\0" "\0\0"
                   "\0\6\xFE\xDC\xBA\0" "\0\x09\x98\x76\x54\x32\x10\0" "\0\1"s),
     rle(4, 16, 2, "\0\5\x12\x34\x50\0" "\0\x0A\x67\x89\xAB\xCD\xEF\0" "\0\0"
                   "\0\6\xFE\xDC\xBA\0" "\0\x09\x98\x76\x54\x32\x10\0" "\0\1"s),
     {"fedcba9876543210", "123456789abcdef0"}},
    {"Rle8LiteralPaddingCleared", rle(8, 3, 1, "\0\3\1\2\3\x55" "\0\1"s),
     rle(8, 3, 1, "\0\3\1\2\3\0" "\0\1"s), {"123"}},
    // Two jumps in one row, each down the image; what they skip is index 0.
    {"Rle8TwoJumpsInARow",
     rle(8, 4, 4, "\1\1" "\0\2\1\1" "\1\2" "\0\2\0\1" "\1\3" "\0\0" "\1\4" "\0\1"s),
     rle(8, 4, 4, "\1\1" "\0\2\1\1" "\1\2" "\0\2\0\1" "\1\3" "\0\0" "\1\4" "\0\1"s),
     {"4000", "0003", "0020", "1000"}},
    {"Rle4TwoJumpsInARow",
     rle(4, 4, 4, "\1\x10" "\0\2\1\1" "\1\x20" "\0\2\0\1" "\1\x30" "\0\0" "\1\x40" "\0\1"s),
     rle(4, 4, 4, "\1\x10" "\0\2\1\1" "\1\x20" "\0\2\0\1" "\1\x30" "\0\0" "\1\x40" "\0\1"s),
     {"4000", "0003", "0020", "1000"}},
    row("Rle8JumpOfNothingDropped", 8, 2, "\0\2\0\0" "\2\1" "\0\1"s,
        "\2\1" "\0\1"s, "11"),
    {"Rle8EarlyEndsLeaveIndexZero", rle(8, 4, 3, "\1\1\0\0" "\2\2\0\1"s),
     rle(8, 4, 3, "\1\1\0\0" "\2\2\0\1"s), {"0000", "2200", "1000"}},
    // The last row's end of line ends the picture: the marker says so.
    {"Rle8LastRowEndMarked", rle(8, 2, 2, "\2\1\0\0\2\1\0\0"s),
     rle(8, 2, 2, "\2\1\0\0\2\1\0\1"s), {"11", "11"}},
};

INSTANTIATE_TEST_SUITE_P(Files, Recode, testing::ValuesIn(RECODES),
                         [](const testing::TestParamInfo<recode_case>& info) {
                            return std::string(info.param.name);
                         });

// ---- rows coded at the padded width ---------------------------------------------

// Runs of several lengths in six colours, different in every row.
std::vector<std::uint32_t> striped(int w, int h)
{
   const std::uint32_t COLOURS[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF00FF};
   constexpr int COLOUR_COUNT = 6;
   std::vector<std::uint32_t> px;
   for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
         px.push_back(COLOURS[(x * x / 7 + 3 * y) % COLOUR_COUNT]);
   return px;
}

struct wide_rows_case {
   bmp_form form;
   bmp_form plain;   // the uncompressed form with the same headers and palette
   int width;
};

void PrintTo(const wide_rows_case& c, std::ostream* os) { *os << c.width; }

class WideRows : public testing::TestWithParam<wide_rows_case> {};

// The headers and palette of a file, its size, compression and data size
// fields cleared.
std::vector<unsigned char> headers_but_sizes(std::vector<unsigned char> f)
{
   constexpr std::size_t FIELD = 4;
   f.resize(get32(f, AT_DATA_OFFSET));
   for (std::size_t at : {AT_FILE_SIZE, AT_COMPRESSION, AT_DATA_SIZE})
      std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), FIELD, 0);
   return f;
}

// The picture's palette indices (by the order colours first appear), rows
// top first, one hex digit a pixel.
std::vector<std::string> indices(const std::vector<std::uint32_t>& px, int w)
{
   std::vector<std::uint32_t> palette;
   std::vector<std::string> rows;
   for (std::size_t i = 0; i < px.size(); ++i) {
      if (i % static_cast<std::size_t>(w) == 0)
         rows.emplace_back();
      const auto at = std::find(palette.begin(), palette.end(), px[i]);
      rows.back() += "0123456789abcdef"[at - palette.begin()];
      if (at == palette.end())
         palette.push_back(px[i]);
   }
   return rows;
}

TEST_P(WideRows, CutAtTheImageWidth)
{
   constexpr int HEIGHT = 5;
   const wide_rows_case& c = GetParam();
   const std::vector<std::uint32_t> px = striped(c.width, HEIGHT);
   const std::string file = encode_bmp(c.form, c.width, HEIGHT, px);
   const std::vector<unsigned char> out = checked(file);
   EXPECT_EQ(headers_but_sizes(out), headers_but_sizes(bytes(encode_bmp(c.plain, c.width, HEIGHT, px))));
   EXPECT_EQ(get32(out, AT_COMPRESSION), get32(bytes(file), AT_COMPRESSION));
   EXPECT_EQ(shown(out), indices(px, c.width));
}

std::vector<wide_rows_case> wide_rows_cases()
{
   constexpr int WIDTHS[] = {1, 36, 37, 38, 39, 40, 41, 101};
   std::vector<wide_rows_case> cases;
   for (int w : WIDTHS) {
      cases.push_back({bmp_form::rle8_wide_rows, bmp_form::pal8, w});
      cases.push_back({bmp_form::v5_rle8_wide_rows, bmp_form::pal8, w});
      cases.push_back({bmp_form::rle4_wide_rows, bmp_form::pal4, w});
      cases.push_back({bmp_form::v5_rle4_wide_rows, bmp_form::pal4, w});
   }
   return cases;
}

std::string wide_rows_name(const testing::TestParamInfo<wide_rows_case>& info)
{
   const char* const FORM_NAMES[] = {"Rle8", "V5Rle8", "Rle4", "V5Rle4"};
   constexpr std::size_t FORM_COUNT = 4;
   return std::string(FORM_NAMES[info.index % FORM_COUNT]) + "Width" + std::to_string(info.param.width);
}

INSTANTIATE_TEST_SUITE_P(Widths, WideRows, testing::ValuesIn(wide_rows_cases()), wide_rows_name);

// Compressed data the check refuses, some of it after runs it has already
// rewritten: what was in the output before is all that is left there.
struct refused_rle_case {
   const char* name;
   int bits;
   std::string data;   // of a 4 x 3 image
};

void PrintTo(const refused_rle_case& c, std::ostream* os) { *os << c.name; }

class RefusedRle : public testing::TestWithParam<refused_rle_case> {};

TEST_P(RefusedRle, LeavesTheOutputAsItWas)
{
   constexpr long W = 4, H = 3;
   const refused_rle_case& c = GetParam();
   const std::vector<unsigned char> before = bytes("headers and palette, already written");
   std::vector<unsigned char> out = before;
   std::string reason;
   const std::size_t colours = std::size_t{1} << c.bits;   // every index has its colour
   EXPECT_FALSE(check_and_rewrite_rle(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(),
                                      c.bits, W, H, colours, out, reason));
   EXPECT_EQ(out, before);
   EXPECT_EQ(reason.rfind("corrupt compressed data (", 0), 0u) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Data, RefusedRle,
    testing::Values(refused_rle_case{"Rle8Empty", 8, ""},
                    refused_rle_case{"Rle8EndsInARun", 8, "\4\1\0\0\4"s},
                    refused_rle_case{"Rle8EndsAfterARow", 8, "\4\1\0\0"s},
                    refused_rle_case{"Rle8EndsInALiteral", 8, "\4\1\0\0\0\4\1\2"s},
                    refused_rle_case{"Rle8EndsInAJump", 8, "\4\1\0\2\1"s},
                    refused_rle_case{"Rle8JumpsPastTheRight", 8, "\2\1\0\2\3\0"s},
                    refused_rle_case{"Rle8JumpsPastTheTop", 8, "\4\1\0\0\0\2\0\2"s},
                    refused_rle_case{"Rle4EndsInALiteral", 4, "\4\x11\0\0\0\4\x12"s},
                    refused_rle_case{"Rle4JumpsPastTheTop", 4, "\4\x11\0\2\0\3"s}),
    [](const testing::TestParamInfo<refused_rle_case>& info) { return std::string(info.param.name); });

}  // namespace
