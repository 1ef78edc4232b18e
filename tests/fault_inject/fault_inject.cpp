// A fault injector for the window tests: a shared library that the tests
// put in LD_PRELOAD of the program, configured by environment variables.
// Nothing happens before the program's main begins (the C++ runtime's own
// start-up allocations are left alone), and only what a variable asks for:
//
//   CAR_FAULT_ALLOC_MIN=N     malloc, calloc and realloc (so also operator
//   CAR_FAULT_ALLOC_MAX=N     new, which throws std::bad_alloc) fail for
//   CAR_FAULT_ALLOC_SKIP=K    requests of N bytes or more (and at most MAX,
//   CAR_FAULT_ALLOC_TIMES=T   when given), after letting the first K such
//                             through; T of them fail (default 1, 0: all)
//   CAR_FAULT_THREADS_ALLOWED=K  pthread_create starts K threads, then
//                             refuses every other with EPERM, as a
//                             container that refuses clone3 does
//   CAR_FAULT_THREADS_REFUSED=R  only R are refused (default 0: all), and
//   CAR_FAULT_THREADS_ERROR=EAGAIN  with EAGAIN, as when there is no room
//                             for the thread's stack, instead of EPERM
//   CAR_FAULT_THREADS_MARKER=PATH  created when the first refusal begins,
//   CAR_FAULT_THREADS_HELD_KEY=K  which then waits (up to 10 s) until the
//                             library's key[K] is down: a key is held as
//                             the start fails
//   CAR_FAULT_XIMAGE_MIN_PIXELS=N  XShmCreateImage and XCreateImage give no
//                             image of N pixels or more, so the library's
//                             X11 driver says "Can not create XImage"
//   CAR_FAULT_NO_SHM=1        XShmCreateImage gives no image, as on a remote
//                             display or with no shared memory segment
//                             left: the library's X11 driver makes an
//                             ordinary XImage and puts it with XPutImage
//   CAR_FAULT_MODE_GAP_SLEEP_MS=N  set_gfx_mode sleeps N ms between its
//                             driver's start and its first clear of the
//                             screen (as it reads disable_vsync), where
//                             the library's input thread may redraw the
//                             window from the screen not yet written
//   CAR_FAULT_PACKFILE=1      pack_fopen_vtable gives no packfile, as when
//                             its allocation fails (the one it makes is
//                             too small and common to aim at by size)
//   CAR_FAULT_KEYBUF_SLEEP_MS=A-B  clear_keybuf sleeps A to B ms (a random
//                             span) when it is called with the keyboard
//                             driver already cleared: inside remove_keyboard,
//                             between clearing keyboard_driver and clearing
//                             key[], the library's exit race's window
//   CAR_FAULT_READ_SLEEP_MS=N the first read() of a regular file (the
//                             image file's) sleeps N ms before it reads
//   CAR_FAULT_READ_MARKER=PATH  created when the first such read begins,
//                             before its sleep: the read is under way
//   CAR_FAULT_VM_REPORT=PATH  written with the process's virtual size in
//   CAR_FAULT_VM_REPORT_MIN=N bytes at its first allocation of N bytes or
//                             more: what a limit on address space (prlimit
//                             --as) must leave room for before that one
//   CAR_FAULT_X_ERROR=run     the first XChangeProperty of several 32-bit
//                             CARDINALs (the program's _NET_WM_ICON, once
//                             the mode is set) goes to window None, which
//                             the X server refuses (BadWindow)
//   CAR_FAULT_X_ERROR=exit    XCloseDisplay (the library's, at the end of
//                             allegro_exit) first changes a property of
//                             window None, refused as above
//   CAR_FAULT_X_ERROR=restore XF86VidModeSwitchToMode in a process forked
//                             from the program (its mode watcher) asks for
//                             a screen the server does not have (BadValue)
//   CAR_FAULT_EXIT_HANG=PATH  XCloseDisplay (the library's, at the end of
//                             allegro_exit) creates PATH and never returns,
//                             as on a display that does not answer
//   CAR_FAULT_FRAME_SLEEP_US=N  the library's blit to the screen (the
//                             program's present, once a frame) first
//                             sleeps N us: at most 1e6 / N frames a second,
//                             however fast the machine draws
//   CAR_FAULT_FRAME_MARKER=PATH  created at the first such sleep: the
//                             frames are paced
//
// It allocates nothing itself once armed: the C library's own allocator is
// called by its internal names, and the functions it wraps are found with
// dlsym as main begins, before the faults are armed.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {

constexpr long NS_PER_US = 1000;
constexpr long NS_PER_MS = 1000000;
constexpr long NS_PER_S = 1000000000;

// Read once main begins; before that no fault is made.
std::atomic<bool> armed{false};

std::size_t alloc_min = 0;   // 0: no allocation fault
std::size_t alloc_max = static_cast<std::size_t>(-1);
long alloc_skip = 0;
long alloc_times = 1;
std::atomic<long> alloc_seen{0};

long threads_allowed = -1;   // -1: no thread fault
long threads_refused = 0;    // 0: every one after the allowed
int thread_error = EPERM;
const char* thread_marker = nullptr;
long thread_held_key = -1;   // -1: no wait
std::atomic<bool> thread_marked{false};
const volatile char* library_keys = nullptr;   // the library's key[]
constexpr long KEY_WAIT_MS = 10000;
constexpr long KEY_POLL_MS = 5;
std::atomic<long> threads_started{0};

unsigned long ximage_min_pixels = 0;   // 0: no image fault
bool no_shm_image = false;
long mode_gap_sleep_ms = 0;

bool no_packfile = false;

long keybuf_sleep_min_ms = -1;   // -1: no sleep
long keybuf_sleep_max_ms = -1;
unsigned long long random_state = 0;

long read_sleep_ms = 0;
const char* read_marker = nullptr;
std::atomic<bool> read_marked{false};

const char* vm_report = nullptr;
std::size_t vm_report_min = 0;
std::atomic<bool> vm_reported{false};

bool x_error_at_run = false;
bool x_error_at_exit = false;
bool x_error_at_restore = false;
pid_t program_pid = 0;
constexpr int NO_SUCH_SCREEN = 99;
std::atomic<bool> x_error_made{false};
constexpr unsigned long CARDINAL_TYPE = 6;   // XA_CARDINAL
constexpr int CARDINAL_BITS = 32;
constexpr unsigned long NAME_PROPERTY = 39;   // XA_WM_NAME
constexpr unsigned long STRING_TYPE = 31;     // XA_STRING
constexpr int STRING_BITS = 8;
constexpr int REPLACE = 0;                    // PropModeReplace

const char* exit_hang_marker = nullptr;

long frame_sleep_us = 0;   // 0: frames at the machine's pace
const char* frame_marker = nullptr;
std::atomic<bool> frame_marked{false};

template <typename F>
F next(const char* name)
{
   return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What the wrappers below hand on to, found before the faults are armed
// (dlsym may allocate), or at a first call before main.
using read_fn = ssize_t (*)(int, void*, std::size_t);
using thread_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using image_fn = void* (*)(void*, void*, unsigned, int, int, char*, unsigned, unsigned, int, int);
using shm_image_fn = void* (*)(void*, void*, unsigned, int, char*, void*, unsigned, unsigned);
using packfile_fn = void* (*)(const void*, void*);
using clear_fn = void (*)();
using property_fn = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int,
                            const unsigned char*, int);
using close_fn = int (*)(void*);
using switch_fn = int (*)(void*, int, void*);
using blit_fn = void (*)(void*, void*, int, int, int, int, int, int);
using config_fn = const char* (*)(const char*, const char*, const char*);

read_fn real_read_fn = nullptr;
thread_fn real_pthread_create = nullptr;
image_fn real_XCreateImage = nullptr;
shm_image_fn real_XShmCreateImage = nullptr;
packfile_fn real_pack_fopen_vtable = nullptr;
clear_fn real_clear_keybuf = nullptr;
property_fn real_XChangeProperty = nullptr;
close_fn real_XCloseDisplay = nullptr;
switch_fn real_XF86VidModeSwitchToMode = nullptr;
blit_fn real_blit = nullptr;
void* const* library_screen = nullptr;    // the library's BITMAP* screen
config_fn real_get_config_string = nullptr;
void* const* keyboard_driver = nullptr;   // the library's KEYBOARD_DRIVER*

template <typename F>
F found(F& f, const char* name)
{
   if (!f)
      f = next<F>(name);
   return f;
}

void find_real_functions()
{
   found(real_read_fn, "read");
   found(real_pthread_create, "pthread_create");
   found(real_XCreateImage, "XCreateImage");
   found(real_XShmCreateImage, "XShmCreateImage");
   found(real_pack_fopen_vtable, "pack_fopen_vtable");
   found(real_clear_keybuf, "clear_keybuf");
   found(real_XChangeProperty, "XChangeProperty");
   found(real_XCloseDisplay, "XCloseDisplay");
   found(real_XF86VidModeSwitchToMode, "XF86VidModeSwitchToMode");
   found(real_blit, "blit");
   library_screen = static_cast<void* const*>(dlsym(RTLD_DEFAULT, "screen"));
   found(real_get_config_string, "get_config_string");
   keyboard_driver = static_cast<void* const*>(dlsym(RTLD_DEFAULT, "keyboard_driver"));
   library_keys = static_cast<const volatile char*>(dlsym(RTLD_DEFAULT, "key"));
}

// The C library's read, past the wrapper below.
ssize_t real_read(int fd, void* buffer, std::size_t count)
{
   return found(real_read_fn, "read")(fd, buffer, count);
}

long number(const char* name, long otherwise)
{
   const char* text = std::getenv(name);
   return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

void sleep_ns(long long ns)
{
   timespec left{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
   while (nanosleep(&left, &left) != 0 && errno == EINTR) {
   }
}

// The whole of a number, written without allocating.
void write_number(int fd, unsigned long long n)
{
   char text[24];
   int at = sizeof text;
   do {
      text[--at] = static_cast<char>('0' + n % 10);
      n /= 10;
   } while (n > 0);
   const ssize_t written = write(fd, text + at, sizeof text - static_cast<std::size_t>(at));
   static_cast<void>(written);
}

void report_virtual_size()
{
   // /proc/self/statm's first field: the virtual size in pages.
   const int in = open("/proc/self/statm", O_RDONLY);
   if (in < 0)
      return;
   char text[64] = {};
   const ssize_t got = real_read(in, text, sizeof text - 1);
   close(in);
   if (got <= 0)
      return;
   const unsigned long long pages = std::strtoull(text, nullptr, 10);
   const int out = open(vm_report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
   if (out < 0)
      return;
   write_number(out, pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
   close(out);
}

// Whether this request of `size` bytes is to fail.
bool refuse_allocation(std::size_t size)
{
   if (!armed.load(std::memory_order_acquire))
      return false;
   if (vm_report && size >= vm_report_min && !vm_reported.exchange(true))
      report_virtual_size();
   if (alloc_min == 0 || size < alloc_min || size > alloc_max)
      return false;
   const long seen = alloc_seen.fetch_add(1);
   return seen >= alloc_skip && (alloc_times == 0 || seen < alloc_skip + alloc_times);
}

void read_settings()
{
   alloc_min = static_cast<std::size_t>(number("CAR_FAULT_ALLOC_MIN", 0));
   const long most = number("CAR_FAULT_ALLOC_MAX", -1);
   if (most >= 0)
      alloc_max = static_cast<std::size_t>(most);
   alloc_skip = number("CAR_FAULT_ALLOC_SKIP", 0);
   alloc_times = number("CAR_FAULT_ALLOC_TIMES", 1);
   threads_allowed = number("CAR_FAULT_THREADS_ALLOWED", -1);
   threads_refused = number("CAR_FAULT_THREADS_REFUSED", 0);
   const char* error = std::getenv("CAR_FAULT_THREADS_ERROR");
   thread_error = error && std::strcmp(error, "EAGAIN") == 0 ? EAGAIN : EPERM;
   thread_marker = std::getenv("CAR_FAULT_THREADS_MARKER");
   thread_held_key = number("CAR_FAULT_THREADS_HELD_KEY", -1);
   ximage_min_pixels = static_cast<unsigned long>(number("CAR_FAULT_XIMAGE_MIN_PIXELS", 0));
   no_packfile = number("CAR_FAULT_PACKFILE", 0) != 0;
   no_shm_image = number("CAR_FAULT_NO_SHM", 0) != 0;
   mode_gap_sleep_ms = number("CAR_FAULT_MODE_GAP_SLEEP_MS", 0);
   if (const char* span = std::getenv("CAR_FAULT_KEYBUF_SLEEP_MS")) {
      char* end = nullptr;
      keybuf_sleep_min_ms = std::strtol(span, &end, 10);
      keybuf_sleep_max_ms = *end == '-' ? std::strtol(end + 1, nullptr, 10) : keybuf_sleep_min_ms;
      random_state = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull ^
                     static_cast<unsigned long long>(time(nullptr));
   }
   read_sleep_ms = number("CAR_FAULT_READ_SLEEP_MS", 0);
   read_marker = std::getenv("CAR_FAULT_READ_MARKER");
   vm_report = std::getenv("CAR_FAULT_VM_REPORT");
   vm_report_min = static_cast<std::size_t>(number("CAR_FAULT_VM_REPORT_MIN", 0));
   if (const char* when = std::getenv("CAR_FAULT_X_ERROR")) {
      x_error_at_run = std::strcmp(when, "run") == 0;
      x_error_at_exit = std::strcmp(when, "exit") == 0;
      x_error_at_restore = std::strcmp(when, "restore") == 0;
   }
   exit_hang_marker = std::getenv("CAR_FAULT_EXIT_HANG");
   frame_sleep_us = number("CAR_FAULT_FRAME_SLEEP_US", 0);
   frame_marker = std::getenv("CAR_FAULT_FRAME_MARKER");
}

// The program's main, handed to the C library's start by the wrapper below.
int (*program_main)(int, char**, char**) = nullptr;

int main_with_faults(int argc, char** argv, char** envp)
{
   read_settings();
   find_real_functions();
   program_pid = getpid();
   armed.store(true, std::memory_order_release);
   return program_main(argc, argv, envp);
}

}  // namespace

extern "C" {

// The C library's start: main runs with the faults armed.
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end)
{
   using start_fn = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(),
                            void (*)(), void*);
   program_main = main;
   return next<start_fn>("__libc_start_main")(main_with_faults, argc, argv, init, fini, rtld_fini,
                                               stack_end);
}

void* malloc(std::size_t size)
{
   if (refuse_allocation(size)) {
      errno = ENOMEM;
      return nullptr;
   }
   return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
   // An overflowing product is the C library's to refuse.
   if (size != 0 && count <= static_cast<std::size_t>(-1) / size && refuse_allocation(count * size)) {
      errno = ENOMEM;
      return nullptr;
   }
   return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
   if (refuse_allocation(size)) {
      errno = ENOMEM;
      return nullptr;
   }
   return __libc_realloc(p, size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
   if (armed.load(std::memory_order_acquire) && threads_allowed >= 0) {
      const long n = threads_started.fetch_add(1);
      if (n >= threads_allowed && (threads_refused == 0 || n < threads_allowed + threads_refused)) {
         if (!thread_marked.exchange(true)) {
            if (thread_marker) {
               const int marker = open(thread_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
               if (marker >= 0)
                  close(marker);
            }
            for (long waited = 0; thread_held_key >= 0 && library_keys && !library_keys[thread_held_key] &&
                                  waited < KEY_WAIT_MS;
                 waited += KEY_POLL_MS)
               sleep_ns(KEY_POLL_MS * NS_PER_MS);
         }
         return thread_error;
      }
   }
   return found(real_pthread_create, "pthread_create")(thread, attr, start, arg);
}

// Xlib's and the XShm extension's image constructors; the types are only
// passed on, so they need no X11 headers here.
void* XCreateImage(void* display, void* visual, unsigned depth, int format, int offset, char* data,
                   unsigned width, unsigned height, int bitmap_pad, int bytes_per_line)
{
   if (armed.load(std::memory_order_acquire) && ximage_min_pixels > 0 &&
       static_cast<unsigned long>(width) * height >= ximage_min_pixels)
      return nullptr;
   return found(real_XCreateImage, "XCreateImage")(display, visual, depth, format, offset, data, width,
                                                   height, bitmap_pad, bytes_per_line);
}

void* XShmCreateImage(void* display, void* visual, unsigned depth, int format, char* data,
                      void* shminfo, unsigned width, unsigned height)
{
   if (armed.load(std::memory_order_acquire) &&
       (no_shm_image || (ximage_min_pixels > 0 && static_cast<unsigned long>(width) * height >= ximage_min_pixels)))
      return nullptr;
   return found(real_XShmCreateImage, "XShmCreateImage")(display, visual, depth, format, data, shminfo,
                                                         width, height);
}

// The library's configuration, read by set_gfx_mode for disable_vsync after
// its driver has started and before it clears the screen.
const char* get_config_string(const char* section, const char* name, const char* def)
{
   if (armed.load(std::memory_order_acquire) && mode_gap_sleep_ms > 0 && name &&
       std::strcmp(name, "disable_vsync") == 0)
      sleep_ns(static_cast<long long>(mode_gap_sleep_ms) * NS_PER_MS);
   return found(real_get_config_string, "get_config_string")(section, name, def);
}

// The library's packfile on callbacks of the caller's own.
void* pack_fopen_vtable(const void* vtable, void* userdata)
{
   if (armed.load(std::memory_order_acquire) && no_packfile)
      return nullptr;
   return found(real_pack_fopen_vtable, "pack_fopen_vtable")(vtable, userdata);
}

// The library's own: remove_keyboard calls it through the PLT right after
// it has cleared keyboard_driver, and only then clears key[].
void clear_keybuf()
{
   if (armed.load(std::memory_order_acquire) && keybuf_sleep_min_ms >= 0) {
      if (keyboard_driver && !*keyboard_driver) {
         random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
         const long span = keybuf_sleep_max_ms - keybuf_sleep_min_ms + 1;
         const long ms = keybuf_sleep_min_ms + (span > 1 ? static_cast<long>((random_state >> 33) %
                                                                             static_cast<unsigned long long>(span))
                                                         : 0);
         sleep_ns(static_cast<long long>(ms) * NS_PER_MS);
      }
   }
   found(real_clear_keybuf, "clear_keybuf")();
}

// Xlib's; the types are only passed on (Display*, Window, Atom, Atom).
int XChangeProperty(void* display, unsigned long window, unsigned long property, unsigned long type,
                    int format, int mode, const unsigned char* data, int count)
{
   if (armed.load(std::memory_order_acquire) && x_error_at_run && type == CARDINAL_TYPE &&
       format == CARDINAL_BITS && count > 1 && !x_error_made.exchange(true))
      window = 0;
   return found(real_XChangeProperty, "XChangeProperty")(display, window, property, type, format, mode,
                                                         data, count);
}

// XF86VidMode's (Display*, screen, XF86VidModeModeInfo*).
int XF86VidModeSwitchToMode(void* display, int screen, void* mode)
{
   if (armed.load(std::memory_order_acquire) && x_error_at_restore && getpid() != program_pid)
      screen = NO_SUCH_SCREEN;
   return found(real_XF86VidModeSwitchToMode, "XF86VidModeSwitchToMode")(display, screen, mode);
}

int XCloseDisplay(void* display)
{
   if (armed.load(std::memory_order_acquire) && x_error_at_exit) {
      static const unsigned char name[] = "x";
      found(real_XChangeProperty, "XChangeProperty")(display, 0, NAME_PROPERTY, STRING_TYPE, STRING_BITS,
                                                     REPLACE, name, 1);
   }
   if (armed.load(std::memory_order_acquire) && exit_hang_marker) {
      const int marker = open(exit_hang_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (marker >= 0)
         close(marker);
      for (;;)
         sleep_ns(NS_PER_S);
   }
   return found(real_XCloseDisplay, "XCloseDisplay")(display);
}

// The library's; the types are only passed on (BITMAP* source and
// destination, then source x, y, destination x, y, width, height).
void blit(void* source, void* destination, int source_x, int source_y, int x, int y, int w, int h)
{
   if (armed.load(std::memory_order_acquire) && frame_sleep_us > 0 && library_screen &&
       destination == *library_screen) {
      if (frame_marker && !frame_marked.exchange(true)) {
         const int marker = open(frame_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
         if (marker >= 0)
            close(marker);
      }
      sleep_ns(static_cast<long long>(frame_sleep_us) * NS_PER_US);
   }
   found(real_blit, "blit")(source, destination, source_x, source_y, x, y, w, h);
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
   struct stat st;
   if (armed.load(std::memory_order_acquire) && (read_sleep_ms > 0 || read_marker) &&
       fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // The first such read only: the library's own reads of its settings
      // files, later, go at their own pace.
      if (!read_marked.exchange(true)) {
         if (read_marker) {
            const int marker = open(read_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (marker >= 0)
               close(marker);
         }
         sleep_ns(static_cast<long long>(read_sleep_ms) * NS_PER_MS);
      }
   }
   return real_read(fd, buffer, count);
}

}  // extern "C"
