// Reading the image file: only a regular file is read, nothing blocks, the
// size is capped, and each refusal says why.
#include "image_file.h"
#include "bmp_files.h"
#include "image_folder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class setup { missing, folder, fifo, dev_zero, dev_null, dangling_link, read_error, oversized, empty, picture };

struct read_case {
   const char* name;
   setup kind;
   const char* reason;   // what read_checked_bmp says; nullptr: it reads
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class ImageFile : public ImageFolder, public testing::WithParamInterface<read_case> {};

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
   case setup::read_error:   // a regular file whose read fails: the memory at address 0
      ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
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
    {"ReadFails", setup::read_error, "Input/output error"},
    {"Oversized", setup::oversized, TOO_LARGE.c_str()},
    {"Empty", setup::empty, "the file is empty"},
};

INSTANTIATE_TEST_SUITE_P(Setups, ImageFile, testing::ValuesIn(READS),
                         [](const testing::TestParamInfo<read_case>& info) {
                            return std::string(info.param.name);
                         });

// What comes back is the checked rewrite, not the file: a 56-byte header
// with alpha in its 32-bit pixels becomes the 40-byte form, alpha cleared.
TEST_F(ImageFolder, GivesTheRewriteOfAV3File)
{
   constexpr int W = 3, H = 2;
   const std::vector<std::uint32_t> px = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x123456};
   ASSERT_TRUE(write_bytes(path, encode_bmp(bmp_form::bitfields32, W, H, with_alpha(px), V3_HEADER)));
   std::vector<unsigned char> bmp;
   std::string reason;
   ASSERT_TRUE(read_checked_bmp(path.c_str(), bmp, reason)) << reason;
   const std::string expected = encode_bmp(bmp_form::bitfields32, W, H, px);
   EXPECT_EQ(bmp, std::vector<unsigned char>(expected.begin(), expected.end()));
}

// A file longer than its size says (the kernel's files say 0) is read whole.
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

// A file longer than its size says (the kernel's files say 0) is read only
// until it is past the bound, and refused as too large: here the page map
// of the process's address space, 256 GB long.
TEST_F(ImageFolder, FileLongerThanItsSizeIsReadOnlyPastTheBound)
{
   ASSERT_EQ(symlink("/proc/self/pagemap", path.c_str()), 0);
   file_bytes file{std::make_unique<unsigned char[]>(1), 1};
   std::string reason;
   EXPECT_FALSE(read_image_file(path.c_str(), file, reason));
   EXPECT_FALSE(file.data);
   EXPECT_EQ(file.size, 0u);
   unsigned long long read = 0, bound = 0;
   ASSERT_EQ(std::sscanf(reason.c_str(), "too large (%llu bytes; at most %llu)", &read, &bound), 2)
       << reason;
   EXPECT_EQ(bound, MAX_IMAGE_FILE_BYTES);
   EXPECT_GT(read, MAX_IMAGE_FILE_BYTES);
   EXPECT_LT(read, 2 * MAX_IMAGE_FILE_BYTES) << "read on far past the bound";
}

// A user id that no account has, for reading as a user without privileges.
constexpr unsigned long long UNUSED_UIDS = 3000000000ull;

// What its user may not open is refused with the system's own reason, or
// as a folder when it is one (which the system only says by the open's
// failure). Root may open anything, so as root the file is opened by a user
// of its own, in a child process that hands the reason back through a pipe.
struct access_case {
   const char* name;
   bool folder;
   const char* reason;
};

void PrintTo(const access_case& c, std::ostream* os) { *os << c.name; }

class NotForItsUser : public ImageFolder, public testing::WithParamInterface<access_case> {};

TEST_P(NotForItsUser, IsRefusedWithTheReason)
{
   const access_case& c = GetParam();
   if (c.folder)
      ASSERT_EQ(mkdir(path.c_str(), 0), 0);
   else
      ASSERT_TRUE(write_bytes(path, PICTURE) && chmod(path.c_str(), 0) == 0);
   ASSERT_EQ(chmod(dir.c_str(), 0755), 0);   // the other user may look into the folder
   int fds[2];
   ASSERT_EQ(pipe(fds), 0);
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      close(fds[0]);
      std::string said;
      if (geteuid() == 0) {
         const auto id = static_cast<uid_t>(UNUSED_UIDS + static_cast<unsigned long long>(getpid()));
         if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
            said = std::string("!") + std::strerror(errno);
      }
      if (said.empty()) {
         std::vector<unsigned char> bmp;
         if (read_checked_bmp(path.c_str(), bmp, said))
            said = "read it";
      }
      const ssize_t written = write(fds[1], said.data(), said.size());
      // exit rather than _exit: a coverage build writes its counts.
      std::exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
   }
   close(fds[1]);
   std::string said;
   char chunk[256];
   ssize_t got;
   while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
      said.append(chunk, static_cast<std::size_t>(got));
   close(fds[0]);
   int status = 0;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
   if (!said.empty() && said[0] == '!')
      GTEST_SKIP() << "as root, but could not become a user without privileges to open the file ("
                   << said.substr(1) << ")";
   EXPECT_EQ(said, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotForItsUser,
                         testing::Values(access_case{"File", false, "Permission denied"},
                                         access_case{"Folder", true, "it is a folder, not a file"}),
                         [](const testing::TestParamInfo<access_case>& info) {
                            return std::string(info.param.name);
                         });

}  // namespace
