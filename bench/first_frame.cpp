// A shim for start-bench, put in the LD_PRELOAD of the program it measures
// (the real program or bare-car): it notes when the first frame reaches the
// screen, the end of the start-up, and may end the program right there.
//
//   START_BENCH_MARK=PATH  at the first blit to the screen, PATH is written
//                          with CLOCK_MONOTONIC in nanoseconds
//   START_BENCH_END=1      then the program ends at once (_exit(0)), so that
//                          callgrind counts the start-up alone
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long long NS_PER_S = 1000000000LL;

struct BITMAP;
using blit_fn = void (*)(BITMAP*, BITMAP*, int, int, int, int, int, int);

std::atomic<bool> seen{false};

void mark()
{
   timespec now{};
   clock_gettime(CLOCK_MONOTONIC, &now);
   if (const char* path = std::getenv("START_BENCH_MARK")) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%lld\n",
                                  static_cast<long long>(now.tv_sec) * NS_PER_S + now.tv_nsec);
      const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
         const ssize_t written = write(out, text, static_cast<size_t>(n));
         static_cast<void>(written);
         close(out);
      }
   }
   const char* end = std::getenv("START_BENCH_END");
   if (end && std::strcmp(end, "1") == 0)
      _exit(0);
}

}  // namespace

extern "C" void blit(BITMAP* source, BITMAP* dest, int source_x, int source_y, int dest_x, int dest_y,
                     int width, int height)
{
   static const blit_fn next = reinterpret_cast<blit_fn>(dlsym(RTLD_NEXT, "blit"));
   static BITMAP* const* const screen = static_cast<BITMAP* const*>(dlsym(RTLD_DEFAULT, "screen"));
   next(source, dest, source_x, source_y, dest_x, dest_y, width, height);
   if (screen && dest == *screen && !seen.exchange(true))
      mark();
}
