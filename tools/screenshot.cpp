// Takes the README's screenshot: runs the real program from the repository
// root on a private X server, lets the car drive up into the view, turns it
// a little with Right, grabs the program's view (VIEW_W x VIEW_H, its
// settings.h) and writes it as a PNG.
//
// Usage: screenshot CAR_BINARY REPOSITORY_ROOT OUTPUT.png
#include <X11/keysym.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "seen_car.h"
#include "settings.h"
#include "x_session.h"

namespace {

constexpr int X_SCREEN_W = 1024;
constexpr int X_SCREEN_H = 768;
constexpr int X_SCREEN_DEPTH = 24;
constexpr int TIMEOUT_MS = 15000;
// A row counted from the top of the view, so smaller means further up: in a view of 600 rows, 330
// is a little below the middle.
constexpr int CAR_TOP_WANTED = 330;   // how far up the car drives first
constexpr int TURN_MS = 250;

bool write_png(const std::string& path, const rgb_image& img)
{
   FILE* f = std::fopen(path.c_str(), "wb");
   if (!f)
      return false;
   png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
   png_infop info = png ? png_create_info_struct(png) : nullptr;
   // The order of the tests matters: png_jmpbuf needs a png struct that exists. libpng reports an
   // error by jumping back to this setjmp, which then returns nonzero and leads into the cleanup.
   if (!png || !info || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return false;
   }
   png_init_io(png, f);
   png_set_IHDR(png, info, static_cast<png_uint_32>(img.w), static_cast<png_uint_32>(img.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
   png_write_info(png, info);
   // One packed row, used again for each y: 800 pixels take 2400 bytes.
   std::vector<png_byte> row(static_cast<size_t>(img.w) * 3);
   for (int y = 0; y < img.h; ++y) {
      for (int x = 0; x < img.w; ++x) {
         const std::uint32_t p = img.at(x, y);
         const std::size_t at = static_cast<std::size_t>(x) * 3;
         // Each cast keeps the low eight bits, so 0x00336699 is stored as 33, 66, 99 and the top
         // byte is dropped.
         row[at] = static_cast<png_byte>(p >> 16);
         row[at + 1] = static_cast<png_byte>(p >> 8);
         row[at + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
   }
   png_write_end(png, nullptr);
   png_destroy_write_struct(&png, &info);
   // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
   return std::fclose(f) == 0;
}

// The top row of anything on the view that is not background, or -1.
int car_top(const rgb_image& view)
{
   // Rows are scanned from the top, so the first pixel that differs gives the topmost row.
   for (int y = 0; y < view.h; ++y)
      for (int x = 0; x < view.w; ++x)
         if (view.at(x, y) != SCREEN_BACKGROUND)
            return y;
   return -1;
}

int fail(const char* why)
{
   std::fprintf(stderr, "screenshot: %s\n", why);
   return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
   if (argc != 4)
      return fail("usage: screenshot CAR_BINARY REPOSITORY_ROOT OUTPUT.png");

   xvfb_server server;
   std::string error;
   if (!start_xvfb(server, X_SCREEN_W, X_SCREEN_H, X_SCREEN_DEPTH, error))
      return fail(error.c_str());
   Display* dpy = open_display(server, TIMEOUT_MS);
   const std::string logdir = make_temp_dir();
   pid_t car = start_program({argv[1]}, argv[2], display_name(server).c_str(), logdir);

   // Stays a failure until both the last grab and the PNG write succeed.
   int result = 1;
   view_rect view;
   rgb_image image;
   // Both loops below share this deadline: 5 seconds spent finding the view leave 10 for the
   // drive.
   const long long deadline = now_ms() + TIMEOUT_MS;
   while (dpy && now_ms() < deadline && view.w != VIEW_W) {
      grab(dpy, 0, 0, X_SCREEN_W, X_SCREEN_H, image);
      view = find_view(image);
   }
   if (view.w == VIEW_W && view.h == VIEW_H) {
      while (now_ms() < deadline && grab(dpy, view.x, view.y, VIEW_W, VIEW_H, image)) {
         // An empty view gives -1, which is below 330 too, hence the test for top >= 0. A top of
         // 330 keeps waiting, 329 stops.
         const int top = car_top(image);
         if (top >= 0 && top < CAR_TOP_WANTED)
            break;
      }
      hold_keys(dpy, {XK_Right}, TURN_MS);
      // Grabs again because the image from the loop was taken before the turn.
      if (grab(dpy, view.x, view.y, VIEW_W, VIEW_H, image) && write_png(argv[3], image))
         result = 0;
      hold_keys(dpy, {XK_Escape}, TURN_MS);
   }
   // Has to come before remove_tree, which takes the log directory away.
   if (result != 0)
      std::fprintf(stderr, "screenshot: no view to take; the program said: %s\n",
                   read_file(logdir + "/stderr").c_str());

   int status;
   if (!wait_for_exit(car, TIMEOUT_MS, status))
      kill_program(car);
   // Closed while the server still runs: Xlib's default handler for a lost connection exits the
   // process, which would skip the cleanup below.
   if (dpy)
      XCloseDisplay(dpy);
   stop_xvfb(server);
   remove_tree(logdir);
   return result;
}
