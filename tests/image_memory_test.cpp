// Reading and checking the car image when memory runs out: the reason names
// the step that lacked room, nothing is kept, and no exception leaves. This
// test binary's operator new refuses large requests when told to, as a
// machine out of memory would.
#include "image_file.h"
#include "bmp_files.h"
#include "image_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The image's room is larger than this, the tests' own requests smaller.
constexpr std::size_t LARGE_REQUEST = 1u << 20;
constexpr int ALL_GRANTED = -1;
int large_requests_granted = ALL_GRANTED;   // how many more large requests succeed

// A picture whose bytes are more than LARGE_REQUEST, top-down so that the
// check writes it out again.
constexpr int PICTURE_W = 640, PICTURE_H = 600;

}  // namespace

// Every form that can meet this binary's delete is replaced here, so all of
// them take room from malloc and give it back with free. The nothrow forms
// too: GoogleTest 1.15 allocates with `new (std::nothrow)`, which under ASan
// would otherwise take ASan's own room and be freed here (a mismatch). The
// aligned forms stay the library's: an over-aligned new is always paired
// with an aligned delete, never with these.
//
// None inlined: where GCC sees a malloc inlined for a new and then a delete,
// it takes them for a mismatch (-Wmismatched-new-delete).
namespace {

// The room asked for, or nullptr where a large request is refused or malloc
// has none.
[[gnu::noinline]] void* take_room(std::size_t n) noexcept
{
   if (n >= LARGE_REQUEST && large_requests_granted != ALL_GRANTED) {
      if (large_requests_granted == 0)
         return nullptr;
      --large_requests_granted;
   }
   return std::malloc(n > 0 ? n : 1);
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n)
{
   if (void* p = take_room(n))
      return p;
   throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take_room(n); }
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take_room(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct memory_case {
   const char* name;
   int granted;          // large requests that succeed: the read takes one, the check one
   const char* reason;   // nullptr: read and checked
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

class ImageMemory : public ImageFolder, public testing::WithParamInterface<memory_case> {
protected:
   void SetUp() override
   {
      ASSERT_NO_FATAL_FAILURE(ImageFolder::SetUp());
      const std::string picture = encode_bmp(bmp_form::top_down24, PICTURE_W, PICTURE_H,
                                             std::vector<std::uint32_t>(PICTURE_W * PICTURE_H, 0x123456));
      ASSERT_GT(picture.size(), LARGE_REQUEST);
      ASSERT_TRUE(write_bytes(path, picture));
   }

   void TearDown() override
   {
      large_requests_granted = ALL_GRANTED;
      ImageFolder::TearDown();
   }
};

TEST_P(ImageMemory, ShortOfRoomSaysWhichStepAndKeepsNothing)
{
   const memory_case c = GetParam();
   std::vector<unsigned char> bmp(1, 0);   // a caller's earlier bytes
   std::string reason;
   large_requests_granted = c.granted;
   const bool ok = read_checked_bmp(path.c_str(), bmp, reason);
   large_requests_granted = ALL_GRANTED;
   if (!c.reason) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_GT(bmp.size(), static_cast<std::size_t>(PICTURE_W) * PICTURE_H);
      return;
   }
   EXPECT_FALSE(ok);
   EXPECT_EQ(reason, c.reason);
   EXPECT_TRUE(bmp.empty());
   EXPECT_EQ(bmp.capacity(), 0u) << "the room taken is let go";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ImageMemory,
    testing::Values(memory_case{"NoRoomToRead", 0, NO_MEMORY_TO_READ},
                    memory_case{"NoRoomToCheck", 1, NO_MEMORY_TO_CHECK},
                    memory_case{"RoomForBoth", 2, nullptr}),
    [](const testing::TestParamInfo<memory_case>& info) { return std::string(info.param.name); });

// The nothrow forms take the same room as the others: a plain delete frees
// what they gave (ASan reports a mismatch otherwise), and a large request
// refused to the throwing form is refused to them too.
TEST(ImageMemoryForms, NothrowNewTakesTheRoomEveryDeleteFrees)
{
   char* one = new (std::nothrow) char('x');
   ASSERT_NE(one, nullptr);
   delete one;
   char* many = new (std::nothrow) char[LARGE_REQUEST];
   ASSERT_NE(many, nullptr);
   delete[] many;

   large_requests_granted = 0;
   char* refused = new (std::nothrow) char[LARGE_REQUEST];
   char* refused_one = static_cast<char*>(operator new(LARGE_REQUEST, std::nothrow));
   large_requests_granted = ALL_GRANTED;
   EXPECT_EQ(refused, nullptr);
   EXPECT_EQ(refused_one, nullptr);
   delete[] refused;
   operator delete(refused_one, std::nothrow);
}

}  // namespace
