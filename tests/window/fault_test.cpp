// The real program under made faults (tests/fault_inject/, put in its
// LD_PRELOAD): out of memory at each step before the frame loop, under the
// injector and under a real limit on address space; the X image, and so the
// graphics mode, refused; a thread refused as a container refuses clone3;
// the library's exit race widened; an X error while it runs and in its
// shut-down; a second stop signal while the shut-down hangs; a drive that
// outlasts the start's bound; and no shared memory for the screen.
//
// The exit race runs EXIT_RACE_SHARDS tests of a few Esc ends each, so that
// they run side by side; CAR_EXIT_RACE_ENDS=N runs N ends in each.
#include "car_window.h"

#include "bmp_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* REFUSAL =
    "car: cannot read the car image: m/autko.bmp (read relative to the working directory): ";

constexpr long long MIB = 1024 * 1024;

// The image file is read into room of whole 64 KiB chunks: for the test car,
// one such allocation, the first this large in main.
constexpr long long READ_ROOM = 64 * 1024;
// The 800 x 600 frame buffer's pixels at 16 bits. On a 24-bit screen the
// library's X11 driver takes as much first, for the 16-bit screen it
// converts from.
constexpr long long FRAME_BUFFER_BYTES = 800LL * 600 * 2;
constexpr long long BEFORE_FRAME_BUFFER = 1;
constexpr int VIEW_PIXELS = 800 * 600;

// The largest image the check accepts, 4096 x 4096 at 32 bits: reading it
// takes 64 MiB, checking it as much again.
constexpr int LARGEST_SIDE = 4096;
constexpr long long LARGE_FILE_ROOM = 64 * MIB;
// The same size in RLE8 whose data is only its end marker: a file of a few
// bytes that the library decodes into 16 MiB at 8 bits, then 32 MiB at 16.
constexpr long long LARGE_DECODE_BYTES = 16 * MIB;

// The injector in the program's LD_PRELOAD with `settings` (VAR=value). One
// malloc arena, as under a limit on address space (below): an arena of its
// own for each thread reserves 64 MiB, whenever that thread first allocates.
std::vector<std::string> injected(const std::vector<std::string>& settings)
{
   std::vector<std::string> runner = {"env", "MALLOC_ARENA_MAX=1", std::string("LD_PRELOAD=") + FAULT_INJECT};
   runner.insert(runner.end(), settings.begin(), settings.end());
   return runner;
}

enum class image_kind { test_car, largest_32_bit, largest_rle8 };

std::string image_bytes(image_kind kind)
{
   bmp_fields f;
   f.width = LARGEST_SIDE;
   f.height = LARGEST_SIDE;
   switch (kind) {
   case image_kind::test_car:
      return "";
   case image_kind::largest_32_bit:
      f.bits = 32;
      f.data.assign(static_cast<std::size_t>(LARGEST_SIDE) * LARGEST_SIDE * 4, '\x40');
      break;
   case image_kind::largest_rle8:
      f.bits = 8;
      f.compression = BI_RLE8;
      f.palette = {0x400000};
      f.data = std::string("\x00\x01", 2);   // the end of the picture at once
      break;
   }
   return make_bmp(f);
}

struct fault_case {
   const char* name;
   image_kind image;
   bool display;                        // under Xvfb, else with DISPLAY unset
   std::vector<std::string> faults;     // the injector's settings
   const char* line;                    // all the program prints
   // Then, when `room` is above 0, under a limit on address space instead:
   // the virtual size the injector saw at its first allocation of
   // `measured_at` bytes or more, plus `room`, and the line then.
   long long measured_at = 0;
   long long room = 0;
   const char* limited_line = nullptr;
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class Fault : public CarWindow, public testing::WithParamInterface<fault_case> {
protected:
   // Runs the program with `runner` before it and expects `line` alone on
   // its standard error stream, status 1 and no core dump, though one would
   // be written.
   void expect_only(const std::vector<std::string>& runner, const std::string& line)
   {
      rlimit kept;
      ASSERT_EQ(getrlimit(RLIMIT_CORE, &kept), 0);
      rlimit all = kept;
      all.rlim_cur = all.rlim_max;
      setrlimit(RLIMIT_CORE, &all);
      start_car(GetParam().display ? display_name(server).c_str() : nullptr, runner);
      setrlimit(RLIMIT_CORE, &kept);
      ASSERT_GT(program, 0);
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status))
          << "still running; its standard error stream: " << read_file(logdir + "/stderr");
      program = -1;
      const std::string err = read_file(logdir + "/stderr");
      ASSERT_TRUE(WIFEXITED(status)) << describe_status(status)
                                     << (WIFSIGNALED(status) && WCOREDUMP(status) ? ", core dumped" : "")
                                     << "; its standard error stream: \"" << err << "\"";
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(err, line);
      EXPECT_EQ(read_file(logdir + "/stdout"), "");
      EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"}));
   }
};

// Each step before the frame loop that cannot have what it needs says so in
// one line, in its own words, and the program ends with status 1: never an
// abort, a core or a second line.
TEST_P(Fault, GivesItsOneLineAndStatusOne)
{
   const fault_case& c = GetParam();
   if (c.image == image_kind::test_car) {
      ASSERT_TRUE(write_test_car(sprite_path()));
   } else {
      ASSERT_TRUE(write_bytes(sprite_path(), image_bytes(c.image)));
   }
   if (c.display) {
      ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   }
   std::vector<std::string> faults = c.faults;
   const std::string measured = logdir + "/virtual-size";
   if (c.room > 0) {
      faults.push_back("CAR_FAULT_VM_REPORT=" + measured);
      faults.push_back("CAR_FAULT_VM_REPORT_MIN=" + std::to_string(c.measured_at));
   }
   ASSERT_NO_FATAL_FAILURE(expect_only(injected(faults), c.line));
   if (c.room <= 0)
      return;
   const std::string size = read_file(measured);
   ASSERT_FALSE(size.empty()) << "the injector saw no allocation of " << c.measured_at << " bytes";
   const long long limit = std::stoll(size) + c.room;
   ASSERT_NO_FATAL_FAILURE(expect_only(
       {"prlimit", "--as=" + std::to_string(limit), "--", "env", "MALLOC_ARENA_MAX=1"}, c.limited_line));
}

std::string image_line(const char* why)
{
   return std::string(REFUSAL) + why + "\n";
}

const std::string NO_ROOM_TO_READ = image_line("not enough memory to read it");
const std::string NO_ROOM_TO_CHECK = image_line("not enough memory to check it");
const std::string NO_ROOM_TO_DECODE = image_line("not enough memory to decode it");
constexpr const char* REFUSED_THREAD = "the system would not start another thread (Operation not permitted)\n";
const std::string NO_LIBRARY_THREAD = std::string("car: cannot start the Allegro library: ") + REFUSED_THREAD;
const std::string NO_TIMER_THREAD = std::string("car: cannot install the timer: ") + REFUSED_THREAD;
// No room for the thread's stack: a limit on address space gives EAGAIN.
constexpr const char* NO_ROOM_FOR_THREAD =
    "the system would not start another thread (Resource temporarily unavailable: a limit on processes or on "
    "memory is reached)\n";
const std::string NO_ROOM_FOR_LIBRARY_THREAD = std::string("car: cannot start the Allegro library: ") + NO_ROOM_FOR_THREAD;
const std::string NO_ROOM_FOR_TIMER_THREAD = std::string("car: cannot install the timer: ") + NO_ROOM_FOR_THREAD;

std::string alloc(const char* what, long long n)
{
   return std::string("CAR_FAULT_ALLOC_") + what + "=" + std::to_string(n);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Fault,
    testing::Values(
        // Before the library starts, so with no display.
        fault_case{"ReadingTheImage", image_kind::test_car, false, {alloc("MIN", READ_ROOM)},
                   NO_ROOM_TO_READ.c_str()},
        // The first allocation after the read's one.
        fault_case{"CheckingTheImage", image_kind::test_car, false, {alloc("MIN", 1), alloc("SKIP", 1)},
                   NO_ROOM_TO_CHECK.c_str()},
        // The largest image under a limit that leaves half its size free,
        // then one and a half times: the read, then the check, runs out.
        fault_case{"ReadingUnderAnAddressLimit", image_kind::largest_32_bit, false,
                   {alloc("MIN", LARGE_FILE_ROOM)}, NO_ROOM_TO_READ.c_str(), LARGE_FILE_ROOM,
                   LARGE_FILE_ROOM / 2, NO_ROOM_TO_READ.c_str()},
        fault_case{"CheckingUnderAnAddressLimit", image_kind::largest_32_bit, false,
                   {alloc("MIN", LARGE_FILE_ROOM)}, NO_ROOM_TO_READ.c_str(), LARGE_FILE_ROOM,
                   LARGE_FILE_ROOM * 3 / 2, NO_ROOM_TO_CHECK.c_str()},
        // With the library up.
        fault_case{"TheGraphicsMode", image_kind::test_car, true,
                   {"CAR_FAULT_XIMAGE_MIN_PIXELS=" + std::to_string(VIEW_PIXELS)},
                   "car: cannot set the 800x600 16-bit graphics mode: Can not create XImage\n"},
        fault_case{"TheFrameBuffer", image_kind::test_car, true,
                   {alloc("MIN", FRAME_BUFFER_BYTES), alloc("MAX", FRAME_BUFFER_BYTES),
                    alloc("SKIP", BEFORE_FRAME_BUFFER)},
                   "car: cannot create the 800x600 frame buffer: out of memory\n"},
        // The decode's 16 MiB, then under a limit that leaves half of it.
        fault_case{"DecodingTheImage", image_kind::largest_rle8, true, {alloc("MIN", LARGE_DECODE_BYTES)},
                   NO_ROOM_TO_DECODE.c_str(), LARGE_DECODE_BYTES, LARGE_DECODE_BYTES / 2,
                   NO_ROOM_TO_DECODE.c_str()},
        // The memory reader the checked image is decoded through.
        fault_case{"TheImagesReader", image_kind::test_car, true, {"CAR_FAULT_PACKFILE=1"},
                   NO_ROOM_TO_DECODE.c_str()},
        // The library's input thread (allegro_init), then its timer thread.
        fault_case{"TheLibrarysThread", image_kind::test_car, true, {"CAR_FAULT_THREADS_ALLOWED=0"},
                   NO_LIBRARY_THREAD.c_str()},
        fault_case{"TheTimerThread", image_kind::test_car, true, {"CAR_FAULT_THREADS_ALLOWED=1"},
                   NO_TIMER_THREAD.c_str()},
        // Only that one thread refused, as under a limit on address space
        // that the library's modules, loaded first and unloaded when its
        // start fails, had filled: a thread started afterwards would start.
        fault_case{"TheLibrarysThreadAlone", image_kind::test_car, true,
                   {"CAR_FAULT_THREADS_ALLOWED=0", "CAR_FAULT_THREADS_REFUSED=1", "CAR_FAULT_THREADS_ERROR=EAGAIN"},
                   NO_ROOM_FOR_LIBRARY_THREAD.c_str()},
        fault_case{"TheTimerThreadAlone", image_kind::test_car, true,
                   {"CAR_FAULT_THREADS_ALLOWED=1", "CAR_FAULT_THREADS_REFUSED=1", "CAR_FAULT_THREADS_ERROR=EAGAIN"},
                   NO_ROOM_FOR_TIMER_THREAD.c_str()},
        // An X error once the mode is set, before the first frame: the
        // program's own line, never Xlib's text.
        fault_case{"AnXErrorWhileItRuns", image_kind::test_car, true, {"CAR_FAULT_X_ERROR=run"},
                   "car: the X server refused a request: BadWindow (invalid Window parameter) "
                   "(request 18.0)\n"}),
    [](const testing::TestParamInfo<fault_case>& info) { return std::string(info.param.name); });

// Another client holds the keyboard: the library's full-screen try fails
// for that, and the mode is set in a window, but its reason stays in
// allegro_error. It is not the reason the timer then cannot start.
TEST_F(CarWindow, TimerFailureIsNotBlamedOnAFailedFullScreenTry)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_EQ(XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime),
             GrabSuccess);
   XSync(dpy, False);
   start_car(display_name(server).c_str(),
             injected({"CAR_FAULT_THREADS_ALLOWED=1", "CAR_FAULT_THREADS_REFUSED=1", "CAR_FAULT_THREADS_ERROR=EAGAIN"}));
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running";
   program = -1;
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << describe_status(status);
   EXPECT_EQ(read_file(logdir + "/stderr"), NO_ROOM_FOR_TIMER_THREAD);
   XUngrabKeyboard(dpy, CurrentTime);
   XSync(dpy, False);
}

// The library's exit race (docs/testing.md): at allegro_exit the unmapped
// window's FocusOut makes the input thread release every key still down,
// through the keyboard driver that remove_keyboard clears a few
// instructions before it clears key[]. The injector holds remove_keyboard
// inside that window for 20 to 100 ms, so an end with Esc still held lands
// there nearly every time unless the keyboard has gone, and key[] been
// cleared, while the window was still mapped.
constexpr int EXIT_RACE_SHARDS = 5;
constexpr int EXIT_RACE_ENDS = 10;   // in each shard
constexpr const char* EXIT_RACE_WINDOW = "CAR_FAULT_KEYBUF_SLEEP_MS=20-100";

int exit_race_ends()
{
   const char* asked = std::getenv("CAR_EXIT_RACE_ENDS");
   const int n = asked ? std::atoi(asked) : 0;
   return n > 0 ? n : EXIT_RACE_ENDS;
}

class ExitRace : public CarWindow, public testing::WithParamInterface<int> {};

TEST_P(ExitRace, EscHeldToTheEndNeverEndsBySignal)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   const int ends = exit_race_ends();
   int by_signal = 0, other = 0;
   std::string first;
   for (int i = 0; i < ends; ++i) {
      ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), injected({EXIT_RACE_WINDOW})));
      ASSERT_NO_FATAL_FAILURE(wait_for_view());
      // Esc goes down once and stays down until the program has ended.
      int status = 0;
      press_keys(dpy, {XK_Escape}, true);
      const bool ended = wait_for_exit(program, wait_bound_ms, status);
      press_keys(dpy, {XK_Escape}, false);
      ASSERT_TRUE(ended) << "still running after Esc, end " << i;
      program = -1;
      const std::string err = read_file(logdir + "/stderr");
      if (WIFSIGNALED(status))
         ++by_signal;
      else if (WEXITSTATUS(status) != 0 || !err.empty())
         ++other;
      if (first.empty() && (WIFSIGNALED(status) || WEXITSTATUS(status) != 0 || !err.empty()))
         first = "end " + std::to_string(i) + ": " + describe_status(status) + ", \"" + err + "\"";
      // The next program's view must not be taken for this one's.
      const long long gone_by = now_ms() + wait_bound_ms;
      for (rgb_image screen;; sleep_ms(POLL_MS)) {
         ASSERT_TRUE(grab(dpy, 0, 0, SCREEN_W, SCREEN_H, screen));
         if (find_view(screen).w == 0)
            break;
         ASSERT_LT(now_ms(), gone_by) << "the view stayed after the program ended";
      }
      view_seen = false;
   }
   EXPECT_EQ(by_signal, 0) << "of " << ends << " ends; " << first;
   EXPECT_EQ(other, 0) << "of " << ends << " ends; " << first;
}

INSTANTIATE_TEST_SUITE_P(Shards, ExitRace, testing::Range(0, EXIT_RACE_SHARDS));

// The same race on a start that fails once the mode is set: the timer's
// thread is refused while Esc is held (the injector waits for the key to
// be down in key[]), and the shut-down that the failure makes must take
// the keyboard away, and key[] cleared, while the window is still mapped.
constexpr int FAILED_START_ENDS = 3;
constexpr int LIBRARY_KEY_ESC = 59;   // the library's KEY_ESC

TEST_F(CarWindow, EscHeldAsTheStartFailsAfterTheModeNeverEndsBySignal)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   const std::string refusing = logdir + "/refusing";
   for (int i = 0; i < FAILED_START_ENDS; ++i) {
      SCOPED_TRACE("end " + std::to_string(i));
      std::remove(refusing.c_str());
      start_car(display_name(server).c_str(),
                injected({EXIT_RACE_WINDOW, "CAR_FAULT_THREADS_ALLOWED=1", "CAR_FAULT_THREADS_REFUSED=1",
                          "CAR_FAULT_THREADS_MARKER=" + refusing,
                          "CAR_FAULT_THREADS_HELD_KEY=" + std::to_string(LIBRARY_KEY_ESC)}));
      const long long deadline = now_ms() + wait_bound_ms;
      while (access(refusing.c_str(), F_OK) != 0) {
         const std::string over = wait_over(deadline, "the timer's thread not asked for");
         if (!over.empty())
            FAIL() << over;
         sleep_ms(POLL_MS);
      }
      press_keys(dpy, {XK_Escape}, true);
      int status = 0;
      const bool ended = wait_for_exit(program, wait_bound_ms, status);
      press_keys(dpy, {XK_Escape}, false);
      ASSERT_TRUE(ended) << "still running";
      program = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << describe_status(status);
      EXPECT_EQ(read_file(logdir + "/stderr"), NO_TIMER_THREAD);
   }
}

// The start's bound (10 s, for a display that takes the connection and
// never answers) ends with the start: a drive that outlasts it goes on,
// still drawing and printing nothing, and Esc then ends it with status 0.
// The bound is a time, so this drive is timed: it holds Left (the car
// circles in view) from the view's first sight, which is after the bound
// was armed, until past the bound with a margin.
constexpr int START_BOUND_MS = 10000;
constexpr int PAST_THE_BOUND_MS = 2000;
constexpr double DRAWN_MOVE_PX = 2.0;

// A stop signal while the image is read, before the library is up, is
// held: the start goes on as far as it can (here to the image's refusal,
// whose line is still printed), then the signal ends the program, SIGQUIT
// without a core file. The read is slowed, and the signal sent once it has
// begun.
TEST_F(CarWindow, StopSignalDuringTheImageReadIsHeldThenEndsIt)
{
   constexpr int READ_SLOWED_MS = 2000;
   ASSERT_TRUE(write_bytes(sprite_path(), "not an image\n"));
   const std::string reading = logdir + "/reading";
   for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE("signal " + std::to_string(sig));
      std::remove(reading.c_str());
      rlimit kept;
      ASSERT_EQ(getrlimit(RLIMIT_CORE, &kept), 0);
      rlimit all = kept;
      all.rlim_cur = all.rlim_max;
      setrlimit(RLIMIT_CORE, &all);
      start_car(nullptr, injected({"CAR_FAULT_READ_SLEEP_MS=" + std::to_string(READ_SLOWED_MS),
                                   "CAR_FAULT_READ_MARKER=" + reading}));
      setrlimit(RLIMIT_CORE, &kept);
      const long long deadline = now_ms() + wait_bound_ms;
      while (access(reading.c_str(), F_OK) != 0) {
         const std::string over = wait_over(deadline, "the image's read not begun");
         if (!over.empty())
            FAIL() << over;
         sleep_ms(POLL_MS);
      }
      kill(program, sig);
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running";
      program = -1;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << describe_status(status);
      EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "it dumped core";
      EXPECT_EQ(list_tree(workdir), (std::vector<std::string>{"m", "m/autko.bmp"}));
      EXPECT_EQ(read_file(logdir + "/stderr"), image_line("not a BMP image (it does not begin with \"BM\")"));
      EXPECT_EQ(read_file(logdir + "/stdout"), "");
   }
}

// An X error in the shut-down (the server refusing the library's restore
// of a stale mode, say) lets the shut-down go on: Esc still ends the
// program with status 0 and nothing printed.
TEST_F(CarWindow, XErrorInTheShutDownLetsItEndAsAsked)
{
   ASSERT_NO_FATAL_FAILURE(start_driving(DEEP_SCREEN, injected({"CAR_FAULT_X_ERROR=exit"})));
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

// A second stop signal ends the program at once, by that signal, while the
// library hangs in its shut-down (allegro_exit, on a display that no
// longer answers), as while the frame loop waits on such a display.
TEST_F(CarWindow, SecondStopSignalEndsItAtOnceWhileTheShutDownHangs)
{
   const std::string hanging = logdir + "/hanging";
   ASSERT_NO_FATAL_FAILURE(start_driving(DEEP_SCREEN, injected({"CAR_FAULT_EXIT_HANG=" + hanging})));
   kill(program, SIGTERM);
   const long long deadline = now_ms() + wait_bound_ms;
   while (access(hanging.c_str(), F_OK) != 0) {
      const std::string over = wait_over(deadline, "the shut-down not hanging");
      ASSERT_EQ(over, "") << "after the first SIGTERM";
      sleep_ms(POLL_MS);
   }
   kill(program, SIGTERM);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after the second SIGTERM";
   program = -1;
   EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe_status(status);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

TEST_F(CarWindow, DrivesOnPastTheStartBound)
{
   ASSERT_NO_FATAL_FAILURE(start_driving());
   const long long seen_at = now_ms();
   const seen_car in_view = wait_for_car_in_view();
   ASSERT_FALSE(HasFailure());
   press_keys(dpy, {XK_Left}, true);
   while (now_ms() < seen_at + START_BOUND_MS + PAST_THE_BOUND_MS) {
      const std::string gone = program_gone();
      ASSERT_EQ(gone, "") << (now_ms() - seen_at) << " ms after the view was seen";
      sleep_ms(POLL_MS);
   }
   // Still drawing: the car is seen to move.
   const long long deadline = now_ms() + wait_bound_ms;
   seen_car before = look();
   for (;;) {
      const seen_car after = look();
      if (before.pixels == 0) {
         before = after;
      } else if (after.pixels > 0 &&
                 std::hypot(after.x - before.x, after.y - before.y) >= DRAWN_MOVE_PX) {
         break;
      }
      const std::string over = wait_over(deadline, where(before) + " then " + where(after));
      ASSERT_EQ(over, "") << "the car did not move past the bound; first seen " << where(in_view);
   }
   press_keys(dpy, {XK_Left}, false);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
}

// With no shared memory for its screen (a remote display, or none left),
// the library puts every frame through the socket, in parts of at most
// 256 KiB, between which a grab can fall: the view still shows the
// background with only the car on it, and Esc ends the program as ever.
TEST_F(CarWindow, DrivesWithoutSharedMemory)
{
   // Enough for the car to drive across several of the parts' borders
   // (every 81 rows at 24 bits) while it is watched.
   constexpr int WATCHED_GRABS = 300;
   ASSERT_NO_FATAL_FAILURE(start_driving(DEEP_SCREEN, injected({"CAR_FAULT_NO_SHM=1"})));
   ASSERT_NO_FATAL_FAILURE(expect_only_the_car_until_wholly_in(WATCHED_GRABS));
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
}

}  // namespace
