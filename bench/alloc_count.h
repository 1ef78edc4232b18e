// Counts the heap allocations made anywhere in the process: our code, the
// graphics library, X and the C++ runtime. Linking this in replaces malloc,
// calloc, realloc and the aligned allocators with counting versions; the C++
// runtime's operator new allocates through malloc, so it is counted too.
// Not for builds with sanitizers, which bring their own allocator.
#ifndef BENCH_ALLOC_COUNT_H
#define BENCH_ALLOC_COUNT_H

#include <cstdint>

// Allocations made since the process started, by all threads.
std::uint64_t allocation_count();

// Allocations made by the calling thread since it started. The graphics
// library's input thread allocates on its own schedule, whatever the frame
// loop does; this count leaves it out.
std::uint64_t thread_allocation_count();

#endif
