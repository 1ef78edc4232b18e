// start-bench: what the program's start-up and its end on Esc cost, next to
// bare-car, the bare library calls that start, drive and end the same car.
//
//   start-bench [--car PATH] [--depth 16|24] [--seed N] [--rounds N]
//                      wall-clock figures: the start-up (the process's start
//                      to its first frame on the screen) and Esc -> exit (the
//                      key press sent to the process's end)
//   start-bench --instructions [--car PATH] [--depth 16|24]
//                      the start-up's instructions (callgrind)
//
// With DISPLAY unset it starts its own 1024 x 768 Xvfb at the given depth
// (default 16). --car measures another build of the program (default: this
// build's).
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_display.h"
#include "paired_stats.h"
#include "x_session.h"

namespace {

constexpr int X_SCREEN_W = 1024;
constexpr int X_SCREEN_H = 768;
constexpr int DEFAULT_DEPTH = 16;
constexpr int DEFAULT_ROUNDS = 40;
constexpr unsigned DEFAULT_SEED = 1;
constexpr int INSTRUCTION_RUNS = 3;   // callgrind's counts vary a little

// A run that takes longer than this has failed.
constexpr int RUN_BOUND_MS = 60000;
constexpr int POLL_US = 200;
// Esc goes down this long after the first frame and a random part of two of
// the timer thread's 27.5 ms sleeps more, so that it lands at every phase
// of them alike.
constexpr int SETTLE_MS = 100;
constexpr int PHASE_SPAN_US = 55000;

constexpr double NS_PER_MS = 1e6;
constexpr double MS_PER_S = 1e3;

enum kind { CAR, BARE, KINDS };
const char* const KIND_NAMES[KINDS] = {"car", "bare"};

struct setup {
   std::string car = BENCH_CAR;
   std::string dir;   // the runs' logs and marks
};

long long monotonic_ns()
{
   timespec now{};
   clock_gettime(CLOCK_MONOTONIC, &now);
   return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::vector<std::string> command(const setup& s, kind k, const std::string& mark, bool end_at_first_frame)
{
   return {"env", std::string("LD_PRELOAD=") + BENCH_FIRST_FRAME, "START_BENCH_MARK=" + mark,
           std::string("START_BENCH_END=") + (end_at_first_frame ? "1" : "0"), k == CAR ? s.car : BENCH_BARE_CAR};
}

// The mark's time, once the program has written it, or -1.
long long wait_for_mark(const std::string& mark, pid_t pid)
{
   const long long deadline = monotonic_ns() + static_cast<long long>(RUN_BOUND_MS * NS_PER_MS);
   while (monotonic_ns() < deadline) {
      const std::string text = read_file(mark);
      if (!text.empty() && text.back() == '\n')
         return std::atoll(text.c_str());
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
         return -1;
      usleep(POLL_US);
   }
   return -1;
}

struct timed_run {
   double start_ms;
   double esc_ms;
};

// One start, a drive and an end on Esc: false if the run failed.
bool run_once(const setup& s, Display* dpy, kind k, std::mt19937& random, timed_run& out)
{
   const std::string mark = s.dir + "/mark";
   std::remove(mark.c_str());
   const long long started = monotonic_ns();
   pid_t pid = start_program(command(s, k, mark, false), BENCH_DIR, std::getenv("DISPLAY"), s.dir);
   const long long first_frame = wait_for_mark(mark, pid);
   if (first_frame < 0) {
      std::fprintf(stderr, "start-bench: %s showed no frame:\n%s\n", KIND_NAMES[k],
                   read_file(s.dir + "/stderr").c_str());
      kill_program(pid);
      return false;
   }
   out.start_ms = static_cast<double>(first_frame - started) / NS_PER_MS;
   std::uniform_int_distribution<int> phase(0, PHASE_SPAN_US);
   usleep(static_cast<useconds_t>(SETTLE_MS * 1000 + phase(random)));
   press_keys(dpy, {XK_Escape}, true);
   const long long pressed = monotonic_ns();
   int status = 0;
   const bool ended = waitpid(pid, &status, 0) == pid;
   const long long gone = monotonic_ns();
   press_keys(dpy, {XK_Escape}, false);
   if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "start-bench: %s did not end cleanly on Esc:\n%s\n", KIND_NAMES[k],
                   read_file(s.dir + "/stderr").c_str());
      return false;
   }
   out.esc_ms = static_cast<double>(gone - pressed) / NS_PER_MS;
   return true;
}

void print_kind(const char* what, const char* name, const std::vector<double>& v)
{
   const median_interval m = median_with_interval(v);
   std::printf("%-14s %-5s median %8.2f ms  (%.0f %% interval %.2f to %.2f; range %.2f to %.2f)\n", what, name,
               m.median, MEDIAN_CONFIDENCE * 100, m.low, m.high, *std::min_element(v.begin(), v.end()),
               *std::max_element(v.begin(), v.end()));
}

void print_paired(const char* name, const std::vector<double>& a, const std::vector<double>& b)
{
   const median_interval m = median_with_interval(ratios(a, b));
   std::printf("%s: %.3f   (%.0f %% interval %.3f to %.3f)\n", name, m.median, MEDIAN_CONFIDENCE * 100, m.low,
               m.high);
}

int wall_clock(const setup& s, const std::string& where, unsigned seed, int rounds)
{
   Display* dpy = XOpenDisplay(nullptr);
   if (!dpy) {
      std::fprintf(stderr, "start-bench: cannot open the display\n");
      return 1;
   }
   std::mt19937 random(seed);
   std::printf("start-bench: %s, %s against bare-car, %d rounds, each kind once a round in a "
               "random order (seed %u)\n", where.c_str(), s.car.c_str(), rounds, seed);
   std::vector<double> start_ms[KINDS], esc_ms[KINDS];
   for (int r = 0; r < rounds; ++r) {
      const bool car_first = std::bernoulli_distribution(0.5)(random);
      for (int i = 0; i < KINDS; ++i) {
         const kind k = (i == 0) == car_first ? CAR : BARE;
         timed_run t{};
         if (!run_once(s, dpy, k, random, t)) {
            XCloseDisplay(dpy);
            return 1;
         }
         start_ms[k].push_back(t.start_ms);
         esc_ms[k].push_back(t.esc_ms);
      }
   }
   XCloseDisplay(dpy);
   for (int k = 0; k < KINDS; ++k)
      print_kind("start_ms", KIND_NAMES[k], start_ms[k]);
   for (int k = 0; k < KINDS; ++k)
      print_kind("esc_to_exit_ms", KIND_NAMES[k], esc_ms[k]);
   std::printf("paired per round (median of the rounds' ratios car / bare):\n");
   print_paired("start_car_vs_bare", start_ms[CAR], start_ms[BARE]);
   print_paired("esc_to_exit_car_vs_bare", esc_ms[CAR], esc_ms[BARE]);
   return 0;
}

// The start-up's instructions: the program under callgrind, ended at its
// first frame. -1 if the run failed.
double start_instructions(const setup& s, kind k)
{
   const std::string out = s.dir + "/callgrind." + KIND_NAMES[k];
   std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
   const std::vector<std::string> program = command(s, k, s.dir + "/mark", true);
   // valgrind first, the shim for the program under it.
   std::vector<std::string> run = {program[0], program[1], program[2], program[3]};
   run.insert(run.end(), argv.begin(), argv.end());
   run.push_back(program[4]);
   const pid_t pid = start_program(run, BENCH_DIR, std::getenv("DISPLAY"), s.dir);
   int status = 0;
   if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "start-bench: callgrind run of %s failed:\n%s\n", KIND_NAMES[k],
                   read_file(s.dir + "/stderr").c_str());
      return -1;
   }
   const std::string profile = read_file(out);
   const size_t at = profile.find("\ntotals: ");
   return at == std::string::npos ? -1 : std::atof(profile.c_str() + at + 9);
}

int instructions(const setup& s, const std::string& where)
{
   std::vector<double> counts[KINDS];
   for (int i = 0; i < INSTRUCTION_RUNS; ++i)
      for (int k = 0; k < KINDS; ++k) {
         const double n = start_instructions(s, static_cast<kind>(k));
         if (n < 0)
            return 1;
         counts[k].push_back(n);
      }
   std::printf("start-bench: the start-up's instructions under callgrind (%s), process start to the "
               "first frame, %d runs each; %s against bare-car\n", where.c_str(), INSTRUCTION_RUNS, s.car.c_str());
   for (int k = 0; k < KINDS; ++k)
      std::printf("start_instructions_%s: median %.0f  (range %.0f to %.0f)\n", KIND_NAMES[k], median(counts[k]),
                  *std::min_element(counts[k].begin(), counts[k].end()),
                  *std::max_element(counts[k].begin(), counts[k].end()));
   std::printf("start_instructions_car_vs_bare: %.3f\n", median(counts[CAR]) / median(counts[BARE]));
   return 0;
}

int usage()
{
   std::fprintf(stderr, "usage: start-bench [--instructions] [--car PATH] [--depth 16|24] [--seed N] "
                        "[--rounds N]\n");
   return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
   setup s;
   bool count_instructions = false;
   int depth = DEFAULT_DEPTH;
   unsigned seed = DEFAULT_SEED;
   int rounds = DEFAULT_ROUNDS;
   for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--instructions") == 0)
         count_instructions = true;
      else if (std::strcmp(argv[i], "--car") == 0 && i + 1 < argc)
         s.car = argv[++i];
      else if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc)
         depth = std::atoi(argv[++i]);
      else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
         seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
         rounds = std::atoi(argv[++i]);
      else
         return usage();
   }

   xvfb_server server;
   std::string where;
   if (!bench_display(server, X_SCREEN_W, X_SCREEN_H, depth, "start-bench", where))
      return 1;
   s.dir = make_temp_dir();
   const int result = count_instructions ? instructions(s, where) : wall_clock(s, where, seed, rounds);
   remove_tree(s.dir);
   stop_xvfb(server);
   return result;
}
