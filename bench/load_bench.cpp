// load-bench: what reading the car image costs at start-up, the program's way
// (read the file, check and rewrite it, decode the rewrite from memory) next
// to the library alone (load_bmp of the same file), counted in instructions
// under callgrind.
//
//   load-bench [--keep DIR]    writes the car picture at 64 x 32, 512 x 512,
//                              2048 x 2048 and 4096 x 4096 as RLE8, RLE4,
//                              8-bit and 24-bit files, loads each both ways
//                              under callgrind and prints the counts and
//                              their ratios; --keep leaves files and
//                              profiles in DIR
//   load-bench --measure bare|ours FILE
//                              one load, counted only from the first byte
//                              read to the decoded bitmap; the above uses it
//
// Both load in the program's colour depth with the library up and no display.
#include <allegro.h>
#include <valgrind/callgrind.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "image_file.h"
#include "memory_bmp.h"
#include "own_path.h"
#include "settings.h"
#include "x_session.h"

namespace {

constexpr int CAR_DEPTH = 24;   // the committed car image's depth

struct size {
   int w;
   int h;
};

constexpr size SIZES[] = {{64, 32}, {512, 512}, {2048, 2048}, {4096, 4096}};

struct form {
   const char* name;
   bmp_form form;
};

constexpr form FORMS[] = {
    {"rle8", bmp_form::rle8},
    {"rle4", bmp_form::rle4},
    {"pal8", bmp_form::pal8},
    {"rgb24", bmp_form::rgb24},
};

const char* const BARE = "bare";
const char* const OURS = "ours";

// The committed car image, stretched to w x h (each pixel takes the car
// pixel it falls on), as 0xRRGGBB rows top first: a sprite's large areas of
// one colour, its mask colour around it.
bool car_picture(int w, int h, std::vector<std::uint32_t>& pixels)
{
   set_color_depth(CAR_DEPTH);
   PALETTE pal;
   BITMAP* car = load_bmp(BENCH_SPRITE, pal);
   if (!car)
      return false;
   pixels.clear();
   for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
         const int c = getpixel(car, x * car->w / w, y * car->h / h);
         pixels.push_back(static_cast<std::uint32_t>(getr_depth(CAR_DEPTH, c) << 16 |
                                                     getg_depth(CAR_DEPTH, c) << 8 |
                                                     getb_depth(CAR_DEPTH, c)));
      }
   destroy_bitmap(car);
   return true;
}

bool start_library()
{
   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      std::fprintf(stderr, "load-bench: the library did not start: %s\n", allegro_error);
      return false;
   }
   return true;
}

// One load of the file, the way named, counted by callgrind alone.
int measure(const char* way, const char* path)
{
   const bool bare = std::strcmp(way, BARE) == 0;
   if (!bare && std::strcmp(way, OURS) != 0)
      return 2;
   if (!start_library())
      return 1;
   set_color_depth(COLOR_DEPTH);
   PALETTE pal;
   BITMAP* image = nullptr;
   std::string reason;
   CALLGRIND_TOGGLE_COLLECT;
   if (bare) {
      image = load_bmp(path, pal);
   } else {
      // As the program does: the checked bytes are let go once decoded.
      std::vector<unsigned char> bmp;
      if (read_checked_bmp(path, bmp, reason))
         image = load_bmp_from_memory(bmp, pal);
   }
   CALLGRIND_TOGGLE_COLLECT;
   if (!image) {
      std::fprintf(stderr, "load-bench: %s: %s\n", path, reason.empty() ? "not decoded" : reason.c_str());
      return 1;
   }
   destroy_bitmap(image);
   return 0;
}

// All instructions counted in a profile, or -1.
double total_instructions(const std::string& profile)
{
   const std::size_t at = profile.find("\ntotals: ");
   return at == std::string::npos ? -1 : std::atof(profile.c_str() + at + 9);
}

// Runs `--measure way file` under callgrind: its count, or -1.
double counted(const char* way, const std::string& file, const std::string& dir)
{
   const std::string base = file.substr(file.rfind('/') + 1);
   const std::string out = dir + "/callgrind." + way + "." + base + ".out";
   const pid_t pid = start_program({"valgrind", "--tool=callgrind", "--collect-atstart=no",
                                    "--callgrind-out-file=" + out, own_path(), "--measure", way, file},
                                   ".", nullptr, dir);
   int status = 0;
   if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "load-bench: callgrind run failed:\n%s\n", read_file(dir + "/stderr").c_str());
      return -1;
   }
   return total_instructions(read_file(out));
}

int run_all(const std::string& keep)
{
   if (!start_library())
      return 1;
   const std::string dir = keep.empty() ? make_temp_dir() : keep;
   std::error_code made;
   std::filesystem::create_directories(dir, made);
   std::printf("load-bench: instructions from reading the file to the decoded %d-bit bitmap "
               "(callgrind), the car picture stretched\n", COLOR_DEPTH);
   std::printf("%-6s %-11s %14s %14s %8s\n", "form", "size", "bare", "ours", "ratio");
   int failures = 0;
   for (const size& s : SIZES) {
      std::vector<std::uint32_t> pixels;
      if (!car_picture(s.w, s.h, pixels)) {
         std::fprintf(stderr, "load-bench: cannot read %s\n", BENCH_SPRITE);
         return 1;
      }
      for (const form& f : FORMS) {
         const std::string file = dir + "/car_" + f.name + "_" + std::to_string(s.w) + "x" +
                                  std::to_string(s.h) + ".bmp";
         if (!write_bytes(file, encode_bmp(f.form, s.w, s.h, pixels))) {
            std::fprintf(stderr, "load-bench: cannot write %s\n", file.c_str());
            return 1;
         }
         const double bare = counted(BARE, file, dir);
         const double ours = counted(OURS, file, dir);
         if (bare <= 0 || ours <= 0) {
            ++failures;
            continue;
         }
         const std::string dims = std::to_string(s.w) + "x" + std::to_string(s.h);
         std::printf("%-6s %-11s %14.0f %14.0f %8.3f\n", f.name, dims.c_str(), bare, ours, ours / bare);
         std::fflush(stdout);
      }
   }
   if (keep.empty())
      remove_tree(dir);
   else
      std::printf("load-bench: files and profiles kept in %s\n", dir.c_str());
   return failures == 0 ? 0 : 1;
}

int usage()
{
   std::fprintf(stderr, "usage: load-bench [--keep DIR] | --measure bare|ours FILE\n");
   return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
   if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
      return measure(argv[2], argv[3]);
   if (argc == 3 && std::strcmp(argv[1], "--keep") == 0)
      return run_all(argv[2]);
   if (argc == 1)
      return run_all("");
   return usage();
}
END_OF_MAIN()
