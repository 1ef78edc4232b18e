// Counting heap allocations (see alloc_count.h). Each replacement counts the
// call, then hands it to the C library's own allocator.
#include "alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// Puts counting versions of the allocation calls in front of the C library's own. A replacement
// adds one to a shared atomic total and to the calling thread's counter through count_one, then
// forwards the request. Releases are not subtracted and failed requests count too, so callers read
// a counter before and after a stretch of work and take the difference.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> allocations{0};
thread_local std::uint64_t thread_allocations = 0;   // static TLS: allocates nothing

void count_one()
{
   allocations.fetch_add(1, std::memory_order_relaxed);
   ++thread_allocations;
}

}  // namespace

std::uint64_t allocation_count()
{
   return allocations.load(std::memory_order_relaxed);
}

std::uint64_t thread_allocation_count()
{
   return thread_allocations;
}

extern "C" {

void* malloc(std::size_t size)
{
   count_one();
   return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
   count_one();
   return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
   count_one();
   return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
   count_one();
   return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
   count_one();
   return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
   count_one();
   // The alignment must be a power of two no smaller than a pointer. With 8-byte pointers, 4 fails
   // the first test, 24 the second (24 & 23 is 16), and 16 passes.
   if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
      return EINVAL;
   void* p = __libc_memalign(alignment, size);
   if (!p)
      return ENOMEM;
   *out = p;
   return 0;
}

}  // extern "C"
