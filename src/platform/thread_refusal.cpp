// Why the system refused to start a thread, as seen when it refused (see
// platform.h).
//
// The library gives no reason when it cannot start its input or timer
// thread, and a thread started afterwards to ask may well start: allegro_init
// loads the library's modules (its ALSA and DGA2 drivers) before it starts
// its input thread, and unloads them when that fails, so under a limit on
// address space the room the thread's stack lacked is free again by then.
// So every thread start of the process goes through this file's
// pthread_create, which the executable defines and so the library's calls
// reach first, and the refusal is kept as it happened.
#include "platform.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using thread_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The error of the latest refused start, or 0.
std::atomic<int> refused_error{0};

constexpr int REASON_SIZE = 256;
char reason[REASON_SIZE];

}  // namespace

// The C library's own, found at the first call.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg)
{
   // The guard's branch for two first calls at once is never taken: the
   // first thread start comes before any other thread runs.
   static const auto next = reinterpret_cast<thread_fn>(dlsym(RTLD_NEXT, "pthread_create"));   // GCOVR_EXCL_BR_LINE
   const int error = next(thread, attr, start, arg);
   if (error != 0)
      refused_error.store(error);
   return error;
}

const char* thread_refusal_reason()
{
   const int error = refused_error.load();
   if (error == 0)
      return nullptr;
   // EAGAIN is what both a process limit and too little memory for the
   // thread's stack give; a container that refuses clone3 gives EPERM.
   std::snprintf(reason, sizeof reason, "the system would not start another thread (%s%s)",
                 std::strerror(error), error == EAGAIN ? ": a limit on processes or on memory is reached" : "");
   return reason;
}
