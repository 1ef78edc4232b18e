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
   ASSERT_NO_FATAL_FAILURE(expect_start_refused(std::string(REFUSAL) + c.reason));
}

// Every hostile file, then the files that are not regular ones.
std::vector<hostile_case> hostile_cases()
{
   std::vector<hostile_case> cases;
   for (const hostile_file& f : HOSTILE_FILES)
      cases.push_back({f.name, file_kind::bmp, f.kind, f.reason});
   cases.push_back({"Empty", file_kind::empty, {}, "the file is empty"});
   cases.push_back({"Fifo", file_kind::fifo, {}, "a FIFO or device, not a file"});
   cases.push_back({"LinkToDevZero", file_kind::link_to_dev_zero, {}, "a FIFO or device, not a file"});
   return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImage, testing::ValuesIn(hostile_cases()),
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
   ASSERT_NO_FATAL_FAILURE(wait_for_view()) << "stderr: " << read_file(logdir + "/stderr");

   // The whole car, nothing else, the mask colour left out, the front on top.
   const seen_car car = wait_for_car_in_view();
   EXPECT_EQ(car.pixels, TEST_CAR_W * TEST_CAR_H);
   EXPECT_EQ(car.front_pixels, TEST_CAR_H * TEST_FRONT_W);
   EXPECT_EQ(car.other_pixels, 0);
   EXPECT_EQ(car.magenta_pixels, 0);
   EXPECT_LT(car.fy, car.y - TEST_CAR_W / 3.0);

   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   expect_clean_end(status);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ImageForm,
    testing::Values(form_case{"V5", bmp_form::v5_rgb24}, form_case{"TopDown", bmp_form::top_down24},
                    form_case{"Rle8", bmp_form::rle8}, form_case{"Pal8", bmp_form::pal8},
                    form_case{"V5Rle8WideRows", bmp_form::v5_rle8_wide_rows},
                    form_case{"Rle4WideRows", bmp_form::rle4_wide_rows},
                    form_case{"Os2", bmp_form::os2_rgb24},
                    form_case{"Bitfields32", bmp_form::bitfields32},
                    form_case{"V5Bitfields32", bmp_form::v5_bitfields32},
                    form_case{"Bitfields32RedOnTop", bmp_form::bitfields32_red_on_top}),
    [](const testing::TestParamInfo<form_case>& info) { return std::string(info.param.name); });

}  // namespace
