// What the README and the manual page say of the desktop, on the servers
// users run: a window instead of the full screen on request, through the
// library's configuration file wherever the library reads it (and not from
// the working folder), on X.Org's server; and under Xwayland the mode
// switched for the program alone. Run only under CAR_X_SESSION=xorg or
// weston (tests/CMakeLists.txt, labels xorg and wayland).
#include "car_window.h"
#include "window_icon.h"

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM_CLASS = "car";   // its windows' WM_CLASS
constexpr const char* PROGRAM_NAME = "car";    // and WM_NAME
constexpr const char* CONFIG_NAME = "allegro.cfg";
// The library's configuration that asks for its windowed X11 driver.
constexpr const char* WINDOW_CONFIG = "[graphics]\ngfx_card = XWIN\n";

// Where the configuration file is put, and how the program finds it.
enum class config_place {
   allegro_dir,      // $ALLEGRO/allegro.cfg
   home_cfg,         // ~/allegro.cfg
   home_rc,          // ~/.allegrorc
   beside_program,   // allegro.cfg in the program's folder
   working_folder,   // allegro.cfg in the working folder: not read
};

struct config_case {
   const char* name;
   config_place place;
   bool windowed;   // the program runs in a window, the mode untouched
};

void PrintTo(const config_case& c, std::ostream* os) { *os << c.name; }

bool write_text(const std::string& path, const char* text)
{
   FILE* f = std::fopen(path.c_str(), "w");
   if (!f)
      return false;
   const bool written = std::fputs(text, f) >= 0;
   return std::fclose(f) == 0 && written;
}

class WindowOnRequest : public CarWindow, public testing::WithParamInterface<config_case> {
protected:
   void SetUp() override
   {
      CarWindow::SetUp();
      configdir = make_temp_dir();
      ASSERT_FALSE(configdir.empty());
   }

   void TearDown() override
   {
      CarWindow::TearDown();
      remove_tree(configdir);
   }

   // The program's top-level window, viewable and not override-redirect:
   // an ordinary window, which a window manager decorates. 0 when none.
   Window ordinary_window()
   {
      for (const Window w : windows_named(dpy, PROGRAM_CLASS, PROGRAM_NAME)) {
         XWindowAttributes a;
         if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && !a.override_redirect)
            return w;
      }
      return 0;
   }

   std::string configdir;
};

TEST_P(WindowOnRequest, FromTheLibrarysConfigurationWithTheModeUntouched)
{
   const config_case c = GetParam();
   ASSERT_TRUE(under_xorg()) << "run under CAR_X_SESSION=xorg";
   const std::string home = configdir + "/home";
   const std::string allegro_dir = configdir + "/allegro";
   const std::string program_dir = configdir + "/bin";
   for (const std::string& dir : {home, allegro_dir, program_dir})
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
   // Only the case's file: no $ALLEGRO, and a home of the test's own.
   std::vector<std::string> runner = {"env", "-u", "ALLEGRO", "HOME=" + home};
   std::string config;
   switch (c.place) {
   case config_place::allegro_dir:
      config = allegro_dir + "/" + CONFIG_NAME;
      runner.push_back("ALLEGRO=" + allegro_dir);
      break;
   case config_place::home_cfg:
      config = home + "/" + CONFIG_NAME;
      break;
   case config_place::home_rc:
      config = home + "/.allegrorc";
      break;
   case config_place::beside_program: {
      // The library finds its folder from /proc/self/exe, which names the
      // emulator under one.
      if (!tested_runner().empty())
         GTEST_SKIP() << "the program runs under " << CAR_RUNNER;
      const std::string copy = program_dir + "/" + PROGRAM_NAME;
      std::error_code error;
      ASSERT_TRUE(std::filesystem::copy_file(binary, copy, error)) << error.message();
      binary = copy;
      config = program_dir + "/" + CONFIG_NAME;
      break;
   }
   case config_place::working_folder:
      config = workdir + "/" + CONFIG_NAME;
      break;
   }
   ASSERT_TRUE(write_text(config, WINDOW_CONFIG)) << config;

   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   ASSERT_TRUE(read_video_mode(dpy, desktop));
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str(), runner));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   wait_for_car_in_view();
   video_mode running;
   ASSERT_TRUE(read_video_mode(dpy, running));
   const Window window = ordinary_window();
   if (c.windowed) {
      EXPECT_NE(window, 0u) << "no ordinary window of the class " << PROGRAM_CLASS;
      EXPECT_EQ(running, desktop) << describe_mode(running) << ", not the desktop's " << describe_mode(desktop);
      // With no window manager on the test's server, the test gives the
      // window the keyboard, as a click on it would.
      if (window) {
         XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
         XSync(dpy, False);
      }
   } else {
      EXPECT_EQ(window, 0u) << "an ordinary window: the file in the working folder was read";
      EXPECT_NE(running, desktop) << "the mode stayed " << describe_mode(running);
   }
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   video_mode after;
   ASSERT_TRUE(read_video_mode(dpy, after));
   EXPECT_EQ(after, desktop) << describe_mode(after);
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowOnRequest,
    testing::Values(config_case{"AllegroDir", config_place::allegro_dir, true},
                    config_case{"HomeCfg", config_place::home_cfg, true},
                    config_case{"HomeRc", config_place::home_rc, true},
                    config_case{"BesideTheProgram", config_place::beside_program, true},
                    config_case{"WorkingFolderNotRead", config_place::working_folder, false}),
    [](const testing::TestParamInfo<config_case>& info) { return std::string(info.param.name); });

// Under Xwayland the library's mode switch is emulated for the program
// alone: its view is at the top left of an 800 x 600 mode, while every
// other client still sees the desktop's mode and size.
TEST_F(CarWindow, XwaylandSwitchesTheModeForItAlone)
{
   ASSERT_TRUE(under_xwayland()) << "run under CAR_X_SESSION=weston";
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   ASSERT_TRUE(read_video_mode(dpy, desktop)) << "no XF86VidMode on the server";
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   EXPECT_EQ(view.x, 0);
   EXPECT_EQ(view.y, 0);
   wait_for_car_in_view();
   video_mode running;
   ASSERT_TRUE(read_video_mode(dpy, running));
   EXPECT_EQ(running, desktop) << describe_mode(running) << ", not the desktop's " << describe_mode(desktop);
   EXPECT_EQ(running.w, SCREEN_W);
   EXPECT_EQ(running.h, SCREEN_H);
   Window root = 0;
   int x = 0, y = 0;
   unsigned w = 0, h = 0, border = 0, depth = 0;
   ASSERT_TRUE(XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &w, &h, &border, &depth));
   EXPECT_EQ(w, static_cast<unsigned>(SCREEN_W));
   EXPECT_EQ(h, static_cast<unsigned>(SCREEN_H));
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
}

}  // namespace
