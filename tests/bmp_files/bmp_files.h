// Writing BMP files for the tests: any header field by field (for broken and
// hostile files), and a picture encoded in each form the program reads.
#ifndef TESTS_BMP_FILES_H
#define TESTS_BMP_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_layout.h"   // the header kinds and compressions, with the check

constexpr std::uint32_t MASK_565[3] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t MASK_555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t MASK_888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr std::uint32_t MASK_888_RED_ON_TOP[3] = {0xFF000000, 0x00FF00, 0x0000FF};

// A BMP file described field by field. The headers are written as the
// header size says: 12 bytes (OS/2: 16-bit sizes, 3-byte palette entries),
// 40, 52 (masks inside), 56, 108 or 124 (an alpha mask too), or any other
// size, cut or padded with zeros.
struct bmp_fields {
   std::uint32_t header_size = INFO_HEADER;
   std::int64_t width = 1;
   std::int64_t height = 1;                  // negative: rows stored top-down
   int bits = 24;
   std::uint32_t compression = BI_RGB;
   std::uint32_t masks[3] = {0, 0, 0};       // red, green, blue
   std::uint32_t alpha_mask = 0;
   std::vector<std::uint32_t> palette;       // 0xRRGGBB
   std::int64_t data_offset = -1;            // -1: right after the palette
   std::string data;                         // the pixel data as stored
};

std::string make_bmp(const bmp_fields& f);

// The forms the program reads.
enum class bmp_form {
   rgb24,               // 40-byte header, 24 bits, bottom-up
   v4_rgb24,            // 108-byte header
   v5_rgb24,            // 124-byte header
   top_down24,          // negative height
   os2_rgb24,           // 12-byte OS/2 header
   pal8,                // 8 bits, palette
   os2_pal8,
   pal4,
   pal1,
   rle8,
   rle4,
   rle8_wide_rows,      // each row coded at the width padded to 4 pixels,
   v5_rle8_wide_rows,   // its last run longer by the padding, as ImageMagick
   rle4_wide_rows,      // writes RLE8
   v5_rle4_wide_rows,
   rgb16,               // 16 bits, uncompressed: 5-5-5
   bitfields16_565,
   bitfields16_555,
   rgb32,               // 32 bits, uncompressed
   bitfields32,
   v5_bitfields32,      // what common tools write for 32 bits
   top_down_bitfields32,
   bitfields32_red_on_top,   // 8-8-8 masks 0xFF000000 0xFF00 0xFF, alpha in
                             // the third byte: a layout the library's
                             // reader refuses, which the check widens
};

// The forms with a 40-byte header, all of which a 52- or 56-byte header
// holds as well, each with a name.
struct named_form {
   bmp_form form;
   const char* name;
};

inline const std::vector<named_form> FORTY_BYTE_FORMS = {
    {bmp_form::pal1, "Pal1"},
    {bmp_form::pal4, "Pal4"},
    {bmp_form::pal8, "Pal8"},
    {bmp_form::rle4, "Rle4"},
    {bmp_form::rle8, "Rle8"},
    {bmp_form::rle4_wide_rows, "Rle4WideRows"},
    {bmp_form::rle8_wide_rows, "Rle8WideRows"},
    {bmp_form::rgb16, "Rgb16"},
    {bmp_form::bitfields16_565, "Bitfields565"},
    {bmp_form::bitfields16_555, "Bitfields555"},
    {bmp_form::rgb24, "Rgb24"},
    {bmp_form::top_down24, "TopDown24"},
    {bmp_form::rgb32, "Rgb32"},
    {bmp_form::bitfields32, "Bitfields32"},
    {bmp_form::top_down_bitfields32, "TopDownBitfields32"},
    {bmp_form::bitfields32_red_on_top, "Bitfields32RedOnTop"},
};

// The picture (w x h pixels as 0xAARRGGBB, rows top first) in the form. The
// paletted forms take the picture's distinct colours as their palette (at
// most 16 for 4 bits, 2 for 1 bit); 16-bit forms keep the top bits of each
// channel. Alpha is stored where the pixels have room for it: as the fourth
// byte of 32-bit pixels, and its top bit as the top bit of 5-5-5 ones.
std::string encode_bmp(bmp_form form, int w, int h, const std::vector<std::uint32_t>& pixels);

// The same, the form's 40-byte header made `header_size` bytes long: 52
// (V2) or 56 (V3), the masks inside it; V3's alpha mask says where 32-bit
// and 5-5-5 pixels store alpha.
std::string encode_bmp(bmp_form form, int w, int h, const std::vector<std::uint32_t>& pixels,
                       std::uint32_t header_size);

// A w x |h| file of 16- or 32-bit bit-field pixels, each stored as given
// (rows top first), with the red, green and blue masks, in a header of
// `header_size` bytes (40: the masks right after it). A negative h stores
// the rows top-down.
std::string encode_bit_fields(int bits, const std::uint32_t (&masks)[3], int w, int h,
                              const std::vector<std::uint32_t>& stored,
                              std::uint32_t header_size = INFO_HEADER);

// The picture with an alpha that differs from pixel to pixel, from 0 to 255.
std::vector<std::uint32_t> with_alpha(std::vector<std::uint32_t> pixels);

// Files the library's reader would trust into a crash, a hang or a huge
// allocation, or into drawing colours the file does not give; each is small.
enum class hostile_bmp {
   wrapping_size,   // 65536 x 65536 at 8 bits: the size wraps a 32-bit int
   rle8_overrun,    // runs far longer than the rows, then a jump far below
                    // the image and a run there
   rle4_overrun,
   int_min_height,  // height -2147483648
   wide_70000,      // 70000 x 1, pixels all present
   huge_claim,      // 54 bytes claiming 20000 x 20000
   huge_offset,     // pixel data offset near 2 GB
   truncated,       // a third of a 24-bit file
   index_past_palette,   // 8 bits, a 101-colour palette, one pixel of colour 200
};

std::string make_hostile_bmp(hostile_bmp kind);

// Each hostile file, with how the program's refusal must begin.
struct hostile_file {
   const char* name;
   hostile_bmp kind;
   const char* reason;
};

inline const std::vector<hostile_file> HOSTILE_FILES = {
    {"WrappingSize", hostile_bmp::wrapping_size, "too large (65536 x 65536 pixels; at most 4096 x 4096)"},
    {"Rle8Overrun", hostile_bmp::rle8_overrun, "corrupt compressed data (a jump leaves the image)"},
    {"Rle4Overrun", hostile_bmp::rle4_overrun, "corrupt compressed data (a jump leaves the image)"},
    {"IntMinHeight", hostile_bmp::int_min_height, "too large (4 x 2147483648 pixels"},
    {"Wide70000", hostile_bmp::wide_70000, "too large (70000 x 1 pixels"},
    {"HugeClaim", hostile_bmp::huge_claim, "too large (20000 x 20000 pixels"},
    {"HugeOffset", hostile_bmp::huge_offset,
     "shorter than its header says (102 bytes, but its pixel data begins at byte"},
    {"Truncated", hostile_bmp::truncated,
     "shorter than its header says (1074 bytes, but its pixel data ends at byte"},
    {"IndexPastPalette", hostile_bmp::index_past_palette, "a pixel uses colour 200 of a 101-colour palette"},
};

// Writes bytes to path; false on failure.
bool write_bytes(const std::string& path, const std::string& bytes);

#endif
