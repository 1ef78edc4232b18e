// The checked image as the library's reader decodes it from memory, with the
// library up but no display: every form gives the picture pixel for pixel in
// the program's 16-bit depth, the mask colour included, and the forms the
// reader already knew decode as they do straight from the file.
#include "bmp_check.h"
#include "bmp_files.h"
#include "memory_bmp.h"
#include "settings.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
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

class Decode : public testing::TestWithParam<decode_case> {
protected:
   static void SetUpTestSuite()
   {
      ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
      set_color_depth(COLOR_DEPTH);
   }

   // Pixels differing from the picture; -1 if the size is wrong.
   static int mismatches(BITMAP* image)
   {
      if (image->w != PICTURE_W || image->h != PICTURE_H)
         return -1;
      int bad = 0;
      for (int y = 0; y < PICTURE_H; ++y)
         for (int x = 0; x < PICTURE_W; ++x) {
            const std::uint32_t p = PICTURE[static_cast<std::size_t>(y) * PICTURE_W + x];
            bad += getpixel(image, x, y) != makecol((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
         }
      return bad;
   }
};

TEST_P(Decode, GivesThePicture)
{
   const decode_case& c = GetParam();
   const std::string file = encode_bmp(c.form, PICTURE_W, PICTURE_H, PICTURE);
   std::vector<unsigned char> checked;
   std::string reason;
   ASSERT_TRUE(check_bmp(std::vector<unsigned char>(file.begin(), file.end()), checked, reason))
       << reason;

   PALETTE pal;
   BITMAP* image = load_bmp_from_memory(checked, pal);
   ASSERT_TRUE(image);
   EXPECT_EQ(bitmap_color_depth(image), COLOR_DEPTH);
   EXPECT_EQ(mismatches(image), 0);
   EXPECT_EQ(getpixel(image, 0, 2), MASK_COLOR_16);   // magenta stays the mask
   destroy_bitmap(image);

   if (c.reader_knew_it) {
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
                    decode_case{"Rgb16", bmp_form::rgb16, true},
                    decode_case{"Bitfields565", bmp_form::bitfields16_565, true},
                    decode_case{"Bitfields32", bmp_form::bitfields32, true},
                    decode_case{"V5Bitfields32", bmp_form::v5_bitfields32, false},
                    decode_case{"TopDownBitfields32", bmp_form::top_down_bitfields32, false}),
    [](const testing::TestParamInfo<decode_case>& info) { return std::string(info.param.name); });

}  // namespace
