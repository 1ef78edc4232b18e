// Reading the image file: only a regular file is read, nothing blocks, the
// size is capped, and each refusal says why.
#include "image_file.h"
#include "bmp_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class setup { missing, folder, fifo, dev_zero, dev_null, dangling_link, oversized, empty, picture };

struct read_case {
   const char* name;
   setup kind;
   const char* reason;   // what read_checked_bmp says; nullptr: it reads
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class ImageFile : public testing::TestWithParam<read_case> {
protected:
   void SetUp() override
   {
      char tmpl[] = "/tmp/car-image-XXXXXX";
      ASSERT_TRUE(mkdtemp(tmpl));
      dir = tmpl;
      path = dir + "/autko.bmp";
   }

   void TearDown() override
   {
      std::remove(path.c_str());
      rmdir(path.c_str());
      rmdir(dir.c_str());
   }

   std::string dir, path;
};

const std::string PICTURE = encode_bmp(bmp_form::rgb24, 3, 2, std::vector<std::uint32_t>(6, 0x123456));

TEST_P(ImageFile, ReadsOnlyARegularFileOfASaneSize)
{
   const read_case& c = GetParam();
   switch (c.kind) {
   case setup::missing:
      break;
   case setup::folder:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
   case setup::fifo:   // no writer: a blocking open would wait for ever
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
   case setup::dev_zero:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
      break;
   case setup::dev_null:
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
      break;
   case setup::dangling_link:
      ASSERT_EQ(symlink((dir + "/nowhere").c_str(), path.c_str()), 0);
      break;
   case setup::oversized:   // sparse: nothing is written
      ASSERT_TRUE(write_bytes(path, PICTURE));
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(MAX_IMAGE_FILE_BYTES + 1)), 0);
      break;
   case setup::empty:
      ASSERT_TRUE(write_bytes(path, ""));
      break;
   case setup::picture:
      ASSERT_TRUE(write_bytes(path, PICTURE));
      break;
   }

   file_bytes read_bytes;
   std::string reason;
   const bool read = read_image_file(path.c_str(), read_bytes, reason);
   const std::vector<unsigned char> file(read_bytes.data.get(), read_bytes.data.get() + read_bytes.size);
   std::vector<unsigned char> bmp;
   std::string checked_reason;
   const bool ok = read_checked_bmp(path.c_str(), bmp, checked_reason);
   if (!c.reason) {
      EXPECT_TRUE(read && ok) << reason << checked_reason;
      EXPECT_EQ(file, std::vector<unsigned char>(PICTURE.begin(), PICTURE.end()));
      EXPECT_EQ(bmp, file);
      return;
   }
   EXPECT_FALSE(ok);
   EXPECT_EQ(checked_reason, c.reason);
   if (!read) {
      EXPECT_TRUE(file.empty());
   }
}

const std::string TOO_LARGE = "too large (" + std::to_string(MAX_IMAGE_FILE_BYTES + 1) +
                              " bytes; at most " + std::to_string(MAX_IMAGE_FILE_BYTES) + ")";

const read_case READS[] = {
    {"Picture", setup::picture, nullptr},
    {"Missing", setup::missing, "No such file or directory"},
    {"DanglingLink", setup::dangling_link, "No such file or directory"},
    {"Folder", setup::folder, "it is a folder, not a file"},
    {"Fifo", setup::fifo, "a FIFO or device, not a file"},
    {"LinkToDevZero", setup::dev_zero, "a FIFO or device, not a file"},
    {"LinkToDevNull", setup::dev_null, "a FIFO or device, not a file"},
    {"Oversized", setup::oversized, TOO_LARGE.c_str()},
    {"Empty", setup::empty, "the file is empty"},
};

INSTANTIATE_TEST_SUITE_P(Setups, ImageFile, testing::ValuesIn(READS),
                         [](const testing::TestParamInfo<read_case>& info) {
                            return std::string(info.param.name);
                         });

// A file longer than its size says (the kernel's files say 0) is read whole:
// the room for it grows.
TEST(ImageFileRead, ReadsAFileLongerThanItsStatedSize)
{
   const char* const LONGER = "/proc/self/cmdline";   // this test's own command line
   std::ifstream in(LONGER, std::ios::binary);
   const std::vector<unsigned char> expected((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
   struct stat st;
   ASSERT_EQ(stat(LONGER, &st), 0);
   ASSERT_GT(expected.size(), static_cast<std::size_t>(st.st_size) + 1);
   file_bytes bytes;
   std::string reason;
   ASSERT_TRUE(read_image_file(LONGER, bytes, reason)) << reason;
   EXPECT_EQ(std::vector<unsigned char>(bytes.data.get(), bytes.data.get() + bytes.size), expected);
}

}  // namespace
