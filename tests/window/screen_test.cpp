// draw_frame on a real display: with the program's own graphics mode set on a
// private X server, one frame of a known car state must reach the screen
// pixel for pixel as it was composed.
#include <gtest/gtest.h>

#include <allegro.h>

#include "draw_frame.h"
#include "seen_car.h"
#include "settings.h"
#include "x_session.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int X_SCREEN_W = 1024;
constexpr int X_SCREEN_H = 768;
constexpr int SCREEN_DEPTH = 16;   // as the program's, so pixels compare exactly
constexpr int SHOW_TIMEOUT_MS = 60000;   // only a broken library takes this long
constexpr int POLL_MS = 10;

// A 16-bit 5-6-5 pixel as 0xRRGGBB, scaled the way grab() scales the screen.
std::uint32_t rgb_of_565(int c)
{
   const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
   return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

class Screen : public testing::Test {
protected:
   void SetUp() override
   {
      std::string error;
      ASSERT_TRUE(start_xvfb(server, X_SCREEN_W, X_SCREEN_H, SCREEN_DEPTH, error)) << error;
      setenv("DISPLAY", display_name(server).c_str(), 1);
      ASSERT_EQ(allegro_init(), 0) << allegro_error;
      allegro_up = true;
      set_color_depth(COLOR_DEPTH);
      ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT, VIEW_W, VIEW_H, 0, 0), 0) << allegro_error;
      ASSERT_EQ(bitmap_color_depth(screen), COLOR_DEPTH);

      sprite_dir = make_temp_dir();
      ASSERT_TRUE(write_test_car(sprite_dir + "/car.bmp"));
      sprite = load_bmp((sprite_dir + "/car.bmp").c_str(), default_palette);
      buffer = create_bitmap(VIEW_W, VIEW_H);
      ASSERT_TRUE(sprite && buffer);
      dpy = open_display(server, SHOW_TIMEOUT_MS);
      ASSERT_TRUE(dpy);
   }

   void TearDown() override
   {
      if (dpy)
         XCloseDisplay(dpy);
      if (sprite)
         destroy_bitmap(sprite);
      if (buffer)
         destroy_bitmap(buffer);
      if (allegro_up)
         allegro_exit();
      stop_xvfb(server);
      remove_tree(sprite_dir);
   }

   // Pixels of the view on the X screen that differ from the buffer.
   int differences(const rgb_image& screen_image, const view_rect& view) const
   {
      int differ = 0;
      for (int y = 0; y < VIEW_H; ++y)
         for (int x = 0; x < VIEW_W; ++x)
            differ += screen_image.at(view.x + x, view.y + y) != rgb_of_565(getpixel(buffer, x, y));
      return differ;
   }

   xvfb_server server;
   bool allegro_up = false;
   std::string sprite_dir;
   BITMAP* sprite = nullptr;
   BITMAP* buffer = nullptr;
   Display* dpy = nullptr;
};

TEST_F(Screen, DrawFrameShowsTheComposedFramePixelForPixel)
{
   clear_to_color(screen, makecol(0, 0, 0));
   const car_state car{300.4, 250.6, 90.0};
   draw_frame(buffer, sprite, car);

   // The composed frame is the background with the upright test car, front
   // on top, its image's corner at (300, 251).
   const int image_w = TEST_CAR_W + 2 * TEST_MARGIN;
   const int image_h = TEST_CAR_H + 2 * TEST_MARGIN;
   const int cx = 300 + image_w / 2, cy = 251 + image_h / 2;
   EXPECT_EQ(getpixel(buffer, 0, 0), makecol(BACKGROUND_RGB.r, BACKGROUND_RGB.g, BACKGROUND_RGB.b));
   EXPECT_EQ(getpixel(buffer, cx, cy - TEST_CAR_W / 2), makecol(255, 255, 0));
   EXPECT_EQ(getpixel(buffer, cx, cy + TEST_CAR_W / 2 - 1), makecol(0, 0, 255));

   // The X server shows it once the library has passed it on.
   const long long deadline = now_ms() + SHOW_TIMEOUT_MS;
   int differ = -1;
   view_rect view;
   while (now_ms() < deadline) {
      rgb_image shot;
      ASSERT_TRUE(grab(dpy, 0, 0, X_SCREEN_W, X_SCREEN_H, shot));
      view = find_view(shot);
      if (view.w == VIEW_W && view.h == VIEW_H) {
         differ = differences(shot, view);
         if (differ == 0)
            break;
      }
      sleep_ms(POLL_MS);
   }
   EXPECT_EQ(view.w, VIEW_W) << "last seen a view of " << view.w << " x " << view.h;
   EXPECT_EQ(view.h, VIEW_H);
   EXPECT_EQ(differ, 0) << "pixels that differ from the composed frame, last seen";
}

}  // namespace
