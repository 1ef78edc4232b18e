// frame-bench: what one frame of the program costs, next to the bare library
// calls that draw the same picture, and whether the frame loop allocates.
//
//   frame-bench [--depth 16|24] [--seed N] [--rounds N]
//                                  wall-clock figures, allocations
//   frame-bench --instructions [--depth 16|24]
//                                  instructions per frame (callgrind)
//
// With DISPLAY unset it starts its own Xvfb at the given depth (default 16).
// --measure KIND FRAMES runs one kind for callgrind; --instructions uses it.
#include <allegro.h>
#include <valgrind/callgrind.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "bench_display.h"
#include "car.h"
#include "draw_frame.h"
#include "own_path.h"
#include "paired_stats.h"
#include "round_order.h"
#include "settings.h"
#include "x_drain.h"
#include "x_session.h"

namespace {

constexpr int X_SCREEN_W = 1024;
constexpr int X_SCREEN_H = 768;
constexpr int DEFAULT_DEPTH = 16;

// Every round runs each kind once, in balanced orders (shuffled from this
// seed), so no kind is favoured by its place or by the one before it.
// Ratios are taken within a round.
constexpr int DEFAULT_ROUNDS = 42;
constexpr unsigned DEFAULT_SEED = 1;
// The library presents frames from a thread of its own on a timer and the
// frame loop waits for it now and then, so a sample spans many of its
// periods: about this long.
constexpr double SAMPLE_US = 100000.0;
constexpr int MIN_FRAMES_PER_SAMPLE = 20;
constexpr int WARM_UP_FRAMES = 200;
constexpr int ALLOC_FRAMES = 500;      // allocations over N and 10 N frames

constexpr int SHORT_RUN = 100;         // callgrind: long run less short run
constexpr int LONG_RUN = 500;

// In view and turning, so the sprite is drawn at ever new angles.
constexpr car_state NEAR_CAR = {400.0, 300.0, 90.0};
// Far outside the view: the sprite is left out.
constexpr car_state FAR_CAR = {1e6, -1e6, 90.0};
// The turning car comes back to its start after one turn: 360 degrees at
// TURN_STEP a frame.
constexpr int STEPS_PER_TURN = 3600;

enum kind { FRAME, LITERAL, TWIN, FLOOR, COMPOSE, FAR, KINDS };
const char* const KIND_NAMES[KINDS] = {"frame", "literal", "twin", "floor", "compose", "far"};
static_assert(KINDS % 2 == 0, "a balanced order needs an even number of kinds");

// Where the turning car is drawn in one frame, worked out before measuring.
struct literal_step {
   int px;
   int py;
   fixed angle;
};

struct bench {
   BITMAP* buffer = nullptr;
   BITMAP* sprite = nullptr;
   int background = 0;
   car_state near_car = NEAR_CAR;
   car_state far_car = FAR_CAR;
   std::vector<literal_step> steps;   // one turn of NEAR_CAR's frames
   int next_step[KINDS] = {};         // each literal kind's place in steps
};

// The positions and angles the turning car is drawn at in frame kind's
// frames, so literal kinds draw the same pictures without calling our code.
std::vector<literal_step> literal_steps()
{
   std::vector<literal_step> steps;
   car_state car = NEAR_CAR;
   for (int i = 0; i < STEPS_PER_TURN; ++i) {
      car_update(car, false, true);
      const car_pixel at = car_draw_position(car);
      steps.push_back({at.px, at.py, car_sprite_angle(car)});
   }
   return steps;
}

// The program's own start-up, in its order.
bool set_up(bench& b)
{
   if (allegro_init() != 0) {
      std::fprintf(stderr, "frame-bench: cannot start the Allegro library\n");
      return false;
   }
   install_keyboard();
   set_color_depth(COLOR_DEPTH);
   if (set_gfx_mode(GFX_AUTODETECT, VIEW_W, VIEW_H, 0, 0) != 0) {
      std::fprintf(stderr, "frame-bench: cannot set the graphics mode: %s\n", allegro_error);
      return false;
   }
   install_timer();
   b.buffer = create_bitmap(VIEW_W, VIEW_H);
   b.sprite = load_bmp(BENCH_SPRITE, default_palette);
   if (!b.buffer || !b.sprite) {
      std::fprintf(stderr, "frame-bench: cannot create the buffer or read %s\n", BENCH_SPRITE);
      return false;
   }
   b.background = makecol(BACKGROUND_RGB.r, BACKGROUND_RGB.g, BACKGROUND_RGB.b);
   b.steps = literal_steps();
   return true;
}

void shut_down(bench& b)
{
   if (b.sprite)
      destroy_bitmap(b.sprite);
   if (b.buffer)
      destroy_bitmap(b.buffer);
   allegro_exit();
}

void run(bench& b, kind k, int frames)
{
   for (int i = 0; i < frames; ++i) {
      switch (k) {
      case FRAME:
         car_update(b.near_car, false, true);
         draw_frame(b.buffer, b.sprite, b.near_car);
         break;
      case LITERAL:
      case TWIN: {
         // The bare library frame: the same calls draw_frame makes.
         int& next = b.next_step[k];
         const literal_step s = b.steps[next];
         if (++next == STEPS_PER_TURN)
            next = 0;
         clear_to_color(b.buffer, b.background);
         rotate_sprite(b.buffer, b.sprite, s.px, s.py, s.angle);
         blit(b.buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
         break;
      }
      case FLOOR:
         clear_to_color(b.buffer, b.background);
         blit(b.buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
         break;
      case COMPOSE:
         car_update(b.near_car, false, true);
         compose_frame(b.buffer, b.sprite, b.near_car);
         break;
      case FAR:
         car_update(b.far_car, false, true);
         draw_frame(b.buffer, b.sprite, b.far_car);
         break;
      case KINDS:
         break;
      }
   }
}

// Microseconds per frame of one sample. The X queue is empty when it starts,
// and the sample's own X work is done before the clock stops.
double sample(bench& b, kind k, int frames)
{
   drain_x_queue();
   const auto start = std::chrono::steady_clock::now();
   run(b, k, frames);
   drain_x_queue();
   const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
   return spent.count() / frames;
}

// The median of the per-round ratios a / b, less one, in percent, and the
// interval around it.
void print_paired(const char* name, const std::vector<double>& a, const std::vector<double>& b)
{
   const median_interval m = median_with_interval(ratios(a, b));
   std::printf("%s: %.2f   (%.0f %% interval %.2f to %.2f)\n", name, (m.median - 1) * 100,
               MEDIAN_CONFIDENCE * 100, (m.low - 1) * 100, (m.high - 1) * 100);
}

int wall_clock(const std::string& where, unsigned seed, int rounds)
{
   bench b;
   if (!set_up(b)) {
      shut_down(b);
      return 1;
   }
   for (int k = 0; k < KINDS; ++k)
      run(b, static_cast<kind>(k), WARM_UP_FRAMES);
   drain_x_queue();
   const auto calibration = std::chrono::steady_clock::now();
   run(b, FLOOR, WARM_UP_FRAMES);
   drain_x_queue();
   const std::chrono::duration<double, std::micro> floor_time = std::chrono::steady_clock::now() - calibration;
   const int frames_per_sample = std::max(MIN_FRAMES_PER_SAMPLE,
                                          static_cast<int>(SAMPLE_US / (floor_time.count() / WARM_UP_FRAMES)));
   const std::vector<std::vector<int>> orders = balanced_rounds(KINDS, rounds, seed);
   std::printf("frame-bench: X screen depth %d (%s), mode depth %d, %u cores, "
               "%zu rounds of %d frames per kind, balanced order (seed %u)\n",
               desktop_color_depth(), where.c_str(), bitmap_color_depth(screen),
               std::thread::hardware_concurrency(), orders.size(), frames_per_sample, seed);

   std::vector<double> us[KINDS];
   for (const std::vector<int>& order : orders)
      for (int k : order)
         us[k].push_back(sample(b, static_cast<kind>(k), frames_per_sample));

   std::printf("%-8s %10s %10s %10s\n", "kind", "min_us", "median_us", "median_fps");
   for (int k = 0; k < KINDS; ++k) {
      const double m = median(us[k]);
      std::printf("%-8s %10.2f %10.2f %10.0f\n", KIND_NAMES[k],
                  *std::min_element(us[k].begin(), us[k].end()), m, 1e6 / m);
   }
   std::printf("paired per round (median of the rounds' ratios, less one):\n");
   print_paired("overhead_vs_literal_percent", us[FRAME], us[LITERAL]);
   print_paired("aa_control_percent", us[TWIN], us[LITERAL]);
   print_paired("overhead_vs_floor_percent", us[FRAME], us[FLOOR]);
   print_paired("far_vs_floor_percent", us[FAR], us[FLOOR]);

   // Allocations over N and over 10 N frames: whatever both have in common
   // (a one-off cost) cancels out. The loop's own thread is what counts; the
   // whole process adds the library's input thread, which allocates on a
   // timer of its own.
   const std::uint64_t t0 = thread_allocation_count(), a0 = allocation_count();
   run(b, FRAME, ALLOC_FRAMES);
   const std::uint64_t t1 = thread_allocation_count(), a1 = allocation_count();
   run(b, FRAME, 10 * ALLOC_FRAMES);
   const std::uint64_t t2 = thread_allocation_count(), a2 = allocation_count();
   auto per_frame = [](std::uint64_t x0, std::uint64_t x1, std::uint64_t x2) {
      return (static_cast<double>(x2 - x1) - static_cast<double>(x1 - x0)) / (9.0 * ALLOC_FRAMES);
   };
   std::printf("allocations_per_frame: %g   (%llu during %d frames, %llu during %d)\n",
               per_frame(t0, t1, t2), static_cast<unsigned long long>(t1 - t0), ALLOC_FRAMES,
               static_cast<unsigned long long>(t2 - t1), 10 * ALLOC_FRAMES);
   std::printf("allocations_per_frame_all_threads: %g   (%llu during %d frames, %llu during %d)\n",
               per_frame(a0, a1, a2), static_cast<unsigned long long>(a1 - a0), ALLOC_FRAMES,
               static_cast<unsigned long long>(a2 - a1), 10 * ALLOC_FRAMES);

   shut_down(b);
   return 0;
}

// One kind for callgrind, counted only around the measured loop.
int measure(const char* name, int frames)
{
   int k = 0;
   while (k < KINDS && std::strcmp(KIND_NAMES[k], name) != 0)
      ++k;
   if (k == KINDS || frames <= 0)
      return 2;
   bench b;
   if (!set_up(b)) {
      shut_down(b);
      return 1;
   }
   run(b, static_cast<kind>(k), WARM_UP_FRAMES / 10);
   CALLGRIND_TOGGLE_COLLECT;
   run(b, static_cast<kind>(k), frames);
   CALLGRIND_TOGGLE_COLLECT;
   shut_down(b);
   return 0;
}

std::string profile_path(const std::string& dir, const char* kind_name, int frames)
{
   return dir + "/callgrind." + kind_name + "." + std::to_string(frames);
}

// Runs `--measure kind frames` under callgrind: the profile's text, or "".
std::string callgrind_profile(const char* kind_name, int frames, const std::string& dir)
{
   const std::string out = profile_path(dir, kind_name, frames);
   const pid_t pid = start_program({"valgrind", "--tool=callgrind", "--collect-atstart=no",
                                    "--compress-strings=no", "--compress-pos=no",
                                    "--callgrind-out-file=" + out, own_path(), "--measure",
                                    kind_name, std::to_string(frames)},
                                   ".", std::getenv("DISPLAY"), dir);
   int status = 0;
   if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "frame-bench: callgrind run failed:\n%s\n", read_file(dir + "/stderr").c_str());
      return "";
   }
   return read_file(out);
}

// All instructions counted in a profile, or -1.
double total_instructions(const std::string& profile)
{
   const size_t at = profile.find("\ntotals: ");
   return at == std::string::npos ? -1 : std::atof(profile.c_str() + at + 9);
}

// The frame kind's long run is kept beside the benchmark, for
// callgrind_annotate to split by function.
std::string kept_profile_path()
{
   const std::string self = own_path();
   return self.substr(0, self.rfind('/') + 1) + "callgrind.frame.out";
}

int instructions(const std::string& where)
{
   const std::string dir = make_temp_dir();
   const kind kinds[] = {FRAME, LITERAL, FLOOR, FAR};
   double per_frame[KINDS] = {};
   for (kind k : kinds) {
      const std::string few = callgrind_profile(KIND_NAMES[k], SHORT_RUN, dir);
      const std::string many = callgrind_profile(KIND_NAMES[k], LONG_RUN, dir);
      const double few_total = total_instructions(few), many_total = total_instructions(many);
      if (few_total < 0 || many_total < 0) {
         std::fprintf(stderr, "frame-bench: no usable callgrind profile of %s\n", KIND_NAMES[k]);
         remove_tree(dir);
         return 1;
      }
      if (k == FRAME) {
         std::error_code ignored;   // the split is a help, not a figure
         std::filesystem::copy_file(profile_path(dir, KIND_NAMES[k], LONG_RUN), kept_profile_path(),
                                    std::filesystem::copy_options::overwrite_existing, ignored);
      }
      per_frame[k] = (many_total - few_total) / (LONG_RUN - SHORT_RUN);
   }
   remove_tree(dir);

   std::printf("frame-bench: instructions per frame under callgrind (%s), "
               "%d frames less %d frames\n", where.c_str(), LONG_RUN, SHORT_RUN);
   for (kind k : kinds)
      std::printf("instructions_%s: %.0f\n", KIND_NAMES[k], per_frame[k]);
   std::printf("instructions_frame_vs_literal: %.4f\n", per_frame[FRAME] / per_frame[LITERAL]);
   std::printf("instructions_frame_vs_floor: %.4f\n", per_frame[FRAME] / per_frame[FLOOR]);
   std::printf("instructions_far_vs_floor: %.4f\n", per_frame[FAR] / per_frame[FLOOR]);
   // literal draws the same pictures with the library alone, so the
   // difference is what the program's own code costs.
   std::printf("instructions_own_code_per_frame: %.0f\n", per_frame[FRAME] - per_frame[LITERAL]);
   std::printf("frame-bench: the frame run's profile is %s; "
               "callgrind_annotate splits it by function\n", kept_profile_path().c_str());
   return 0;
}

int usage()
{
   std::fprintf(stderr, "usage: frame-bench [--instructions] [--depth 16|24] [--seed N] [--rounds N]\n");
   return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
   if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
      return measure(argv[2], std::atoi(argv[3]));

   bool count_instructions = false;
   int depth = DEFAULT_DEPTH;
   unsigned seed = DEFAULT_SEED;
   int rounds = DEFAULT_ROUNDS;
   for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--instructions") == 0)
         count_instructions = true;
      else if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc)
         depth = std::atoi(argv[++i]);
      else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
         seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
         rounds = std::atoi(argv[++i]);
      else
         return usage();
   }

   // A display of our own unless one is given.
   xvfb_server server;
   std::string where;
   if (!bench_display(server, X_SCREEN_W, X_SCREEN_H, depth, "frame-bench", where))
      return 1;
   const int result = count_instructions ? instructions(where) : wall_clock(where, seed, rounds);
   stop_xvfb(server);
   return result;
}
END_OF_MAIN()
