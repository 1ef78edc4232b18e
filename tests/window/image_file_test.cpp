// The real program and its car image file: hostile files (made here from
// code) are refused with one line and status 1 before the screen is taken,
// and well-formed files in the forms common tools write are drawn. Run in
// the sanitizer build too, where any memory or undefined-behaviour report
// ends the program with a status of its own.
#include "car_window.h"

#include "bmp_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

constexpr const char* REFUSAL =
    "car: cannot read the car image: m/autko.bmp (read relative to the working directory): ";

// A sanitizer report must not pass for the program's own failure status.
constexpr const char* ASAN_SETTINGS = "halt_on_error=1:exitcode=86";
constexpr const char* UBSAN_SETTINGS = "halt_on_error=1:exitcode=87:print_stacktrace=1";

enum class file_kind { bmp, empty, fifo, link_to_dev_zero };

struct hostile_case {
   const char* name;
   file_kind kind;
   hostile_bmp bmp;    // for file_kind::bmp
   const char* reason;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

class HostileImage : public CarWindow, public testing::WithParamInterface<hostile_case> {
protected:
   static void SetUpTestSuite()
   {
      setenv("ASAN_OPTIONS", ASAN_SETTINGS, 1);
      setenv("UBSAN_OPTIONS", UBSAN_SETTINGS, 1);
   }
};

// With no display at all: a program that reached for the screen before
// checking the image would report the display instead.
TEST_P(HostileImage, RefusedBeforeTheScreenIsTaken)
{
   const hostile_case& c = GetParam();
   switch (c.kind) {
   case file_kind::bmp:
      ASSERT_TRUE(write_bytes(sprite_path(), make_hostile_bmp(c.bmp)));
      break;
   case file_kind::empty:
      ASSERT_TRUE(write_bytes(sprite_path(), ""));
      break;
   case file_kind::fifo:
      ASSERT_EQ(mkfifo(sprite_path().c_str(), 0644), 0);
      break;
   case file_kind::link_to_dev_zero:
      ASSERT_EQ(symlink("/dev/zero", sprite_path().c_str()), 0);
      break;
   }
   ASSERT_NO_FATAL_FAILURE(start_car(nullptr));
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, EXIT_TIMEOUT_MS, status)) << "still running";
   program = -1;
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   const std::string message = read_file(logdir + "/stderr");
   EXPECT_EQ(WEXITSTATUS(status), 1) << message;
   EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
   EXPECT_EQ(message.rfind(std::string(REFUSAL) + c.reason, 0), 0u) << message;
   EXPECT_EQ(read_file(logdir + "/stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImage,
    testing::Values(
        hostile_case{"WrappingSize", file_kind::bmp, hostile_bmp::wrapping_size,
                     "too large (65536 x 65536 pixels; at most 4096 x 4096)"},
        hostile_case{"Rle8Overrun", file_kind::bmp, hostile_bmp::rle8_overrun,
                     "corrupt compressed data (a run goes past the end of a row)"},
        hostile_case{"Rle4Overrun", file_kind::bmp, hostile_bmp::rle4_overrun,
                     "corrupt compressed data (a run goes past the end of a row)"},
        hostile_case{"IntMinHeight", file_kind::bmp, hostile_bmp::int_min_height,
                     "too large (4 x 2147483648 pixels"},
        hostile_case{"Wide70000", file_kind::bmp, hostile_bmp::wide_70000,
                     "too large (70000 x 1 pixels"},
        hostile_case{"HugeClaim", file_kind::bmp, hostile_bmp::huge_claim,
                     "too large (20000 x 20000 pixels"},
        hostile_case{"HugeOffset", file_kind::bmp, hostile_bmp::huge_offset,
                     "shorter than its header says (102 bytes, but its pixel data begins at byte"},
        hostile_case{"Truncated", file_kind::bmp, hostile_bmp::truncated,
                     "shorter than its header says (1074 bytes, but its pixel data ends at byte"},
        hostile_case{"Empty", file_kind::empty, {}, "the file is empty"},
        hostile_case{"Fifo", file_kind::fifo, {}, "a FIFO or device, not a file"},
        hostile_case{"LinkToDevZero", file_kind::link_to_dev_zero, {},
                     "a FIFO or device, not a file"}),
    [](const testing::TestParamInfo<hostile_case>& info) { return std::string(info.param.name); });

// ---- well-formed files --------------------------------------------------------

struct form_case {
   const char* name;
   bmp_form form;
};

void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

class ImageForm : public CarWindow, public testing::WithParamInterface<form_case> {};

TEST_P(ImageForm, DrawnAndDrivingUpFrontFirst)
{
   const form_case& c = GetParam();
   ASSERT_TRUE(write_bytes(sprite_path(),
                           encode_bmp(c.form, TEST_IMAGE_W, TEST_IMAGE_H, test_car_pixels())));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   const long long deadline = now_ms() + START_TIMEOUT_MS;
   rgb_image screen;
   while (now_ms() < deadline && (view.w != VIEW_W || view.h != VIEW_H)) {
      ASSERT_TRUE(grab(dpy, 0, 0, SCREEN_W, SCREEN_H, screen));
      view = find_view(screen);
      sleep_ms(20);
   }
   ASSERT_EQ(view.w, VIEW_W) << "no view; stderr: " << read_file(logdir + "/stderr");

   // The whole car, nothing else, the mask colour left out, the front on top.
   const seen_car car = wait_for_car_in_view();
   EXPECT_EQ(car.pixels, TEST_CAR_W * TEST_CAR_H);
   EXPECT_EQ(car.front_pixels, TEST_CAR_H * TEST_FRONT_W);
   EXPECT_EQ(car.other_pixels, 0);
   EXPECT_EQ(car.magenta_pixels, 0);
   EXPECT_LT(car.fy, car.y - TEST_CAR_W / 3.0);

   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
   EXPECT_EQ(WEXITSTATUS(status), 0);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ImageForm,
    testing::Values(form_case{"V5", bmp_form::v5_rgb24}, form_case{"TopDown", bmp_form::top_down24},
                    form_case{"Rle8", bmp_form::rle8}, form_case{"Pal8", bmp_form::pal8},
                    form_case{"Os2", bmp_form::os2_rgb24},
                    form_case{"Bitfields32", bmp_form::bitfields32},
                    form_case{"V5Bitfields32", bmp_form::v5_bitfields32}),
    [](const testing::TestParamInfo<form_case>& info) { return std::string(info.param.name); });

}  // namespace
