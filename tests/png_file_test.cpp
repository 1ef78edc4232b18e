// The PNG writer, read back by libpng: every pixel and its alpha survive,
// at sizes around the 64 KiB a stored deflate block holds (the writer's
// former form) and larger; the data are deflated, not stored; and it refuses
// sizes that do not match the pixels.
#include "png_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct png_case {
   const char* name;
   int w, h;
};

void PrintTo(const png_case& c, std::ostream* os) { *os << c.name; }

// Every byte of every pixel differs from its neighbours'.
std::uint32_t pattern(int x, int y)
{
   const std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
   return v * 2246822519u;
}

std::string temp_png()
{
   char name[] = "/tmp/car-png-XXXXXX";
   const int fd = mkstemp(name);
   if (fd >= 0)
      close(fd);
   return name;
}

class PngFile : public testing::TestWithParam<png_case> {
protected:
   void TearDown() override { unlink(path.c_str()); }
   std::string path = temp_png();
};

TEST_P(PngFile, ReadsBackPixelForPixel)
{
   const png_case c = GetParam();
   std::vector<std::uint32_t> argb;
   for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
         argb.push_back(pattern(x, y));
   ASSERT_TRUE(save_png(path.c_str(), c.w, c.h, argb));

   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
   ASSERT_EQ(image.width, static_cast<png_uint_32>(c.w));
   ASSERT_EQ(image.height, static_cast<png_uint_32>(c.h));
   image.format = PNG_FORMAT_RGBA;
   std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
   ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
   EXPECT_EQ(image.warning_or_error, 0u) << image.message;

   int wrong = 0;
   for (int i = 0; i < c.w * c.h; ++i) {
      const png_byte* p = &rgba[static_cast<size_t>(i) * 4];
      const std::uint32_t got = static_cast<std::uint32_t>(p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2]);
      wrong += got != argb[static_cast<size_t>(i)];
   }
   EXPECT_EQ(wrong, 0);
}

// A row is a filter byte and 4 bytes a pixel; a stored deflate block holds
// at most 65535 bytes, which 255 rows of 64 pixels fill exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, PngFile,
                         testing::Values(png_case{"OnePixel", 1, 1}, png_case{"Small", 7, 3},
                                         png_case{"OneFullBlock", 64, 255},
                                         png_case{"OneRowPastABlock", 64, 256},
                                         png_case{"SeveralBlocks", 300, 200}),
                         [](const testing::TestParamInfo<png_case>& info) {
                            return std::string(info.param.name);
                         });

// A flat image deflates to a sliver of its rows' bytes; stored, the file
// would be larger than them.
TEST(PngFileDeflates, TheRowsOfAFlatImageToASliverOfTheirSize)
{
   constexpr int SIZE = 256;
   constexpr std::uintmax_t ROW_BYTES = 1 + SIZE * 4;
   constexpr std::uintmax_t MOST_BYTES = ROW_BYTES * SIZE / 100;
   const std::string path = temp_png();
   ASSERT_TRUE(save_png(path.c_str(), SIZE, SIZE, std::vector<std::uint32_t>(SIZE * SIZE, 0xFF336699u)));
   EXPECT_LT(std::filesystem::file_size(path), MOST_BYTES);
   unlink(path.c_str());
}

TEST(PngFileRefuses, SizesThatDoNotMatchThePixelsAndUnwritablePaths)
{
   const std::vector<std::uint32_t> four(4);
   EXPECT_FALSE(save_png("/tmp/car-png-unused.png", 0, 4, four));
   EXPECT_FALSE(save_png("/tmp/car-png-unused.png", 2, -2, four));
   EXPECT_FALSE(save_png("/tmp/car-png-unused.png", 3, 2, four));
   EXPECT_FALSE(save_png("/nonexistent-folder/x.png", 2, 2, four));
}

}  // namespace
