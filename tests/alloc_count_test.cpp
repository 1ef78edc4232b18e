// The benchmark's allocation counter sees every way of allocating, and
// nothing else.
#include "alloc_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the compiler from dropping an allocation it can see is unused.
void* volatile sink;

TEST(AllocCount, CountsEachAllocationOnceAndNothingElse)
{
   const std::uint64_t start = thread_allocation_count();
   const std::uint64_t start_all = allocation_count();

   void* p = std::malloc(24);
   sink = p;
   EXPECT_EQ(thread_allocation_count() - start, 1u);
   p = std::realloc(p, 4096);
   sink = p;
   EXPECT_EQ(thread_allocation_count() - start, 2u);
   std::free(p);
   EXPECT_EQ(thread_allocation_count() - start, 2u);   // freeing is not counted

   sink = std::calloc(3, 8);
   std::free(sink);
   EXPECT_EQ(thread_allocation_count() - start, 3u);

   auto owned = std::make_unique<std::string>(100, 'x');   // new, and the string's buffer
   sink = owned.get();
   EXPECT_EQ(thread_allocation_count() - start, 5u);

   void* aligned = nullptr;
   ASSERT_EQ(posix_memalign(&aligned, 64, 100), 0);
   sink = aligned;
   std::free(aligned);
   sink = std::aligned_alloc(64, 128);
   std::free(sink);
   EXPECT_EQ(thread_allocation_count() - start, 7u);

   std::vector<int> reserved;
   reserved.reserve(10);
   const std::uint64_t before_pushes = thread_allocation_count();
   for (int i = 0; i < 10; ++i)
      reserved.push_back(i);   // within capacity: no allocation
   EXPECT_EQ(thread_allocation_count(), before_pushes);

   EXPECT_GE(allocation_count() - start_all, thread_allocation_count() - start);
}

}  // namespace
