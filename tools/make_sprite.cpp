// Draws the car image, a top-down car 64 x 32 pixels with its front (bonnet
// and headlights) at the left edge, and writes it as a 24-bit BMP. The
// surround is the library's mask colour, magenta, so it is left out when the
// sprite is drawn. With --icon, --xpm, --ico or --net-wm-icon it writes one
// of the program's icons instead: the same car, front up as it starts, as
// long as the icon is high, on a transparent square; its edges are smoothed
// by drawing it four times larger and averaging each 4 x 4 block.
//
// Usage: make_sprite [output.bmp]                 (default: m/autko.bmp)
//        make_sprite --icon output.png [SIZE]     the desktop's icon, a PNG
//        make_sprite --xpm output.xpm [SIZE]      the X11 window's icon, as the
//                                                 XPM array car_icon_xpm
//        make_sprite --ico output.ico             the Windows program's icon at
//                                                 16, 32, 48 and 256 pixels
//        make_sprite --net-wm-icon output.h SIZE...
//                                                 the X11 window's _NET_WM_ICON at
//                                                 each SIZE, as the C array
//                                                 car_net_wm_icon
// SIZE: a multiple of 16 up to 1024, default 64.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ico_file.h"
#include "png_file.h"
#include "xpm_file.h"

namespace {

constexpr int SPRITE_W = 64;
constexpr int SPRITE_H = 32;
constexpr int SPRITE_DEPTH = 24;
constexpr const char* DEFAULT_OUTPUT = "m/autko.bmp";
constexpr const char* PNG_OPTION = "--icon";
constexpr const char* XPM_OPTION = "--xpm";
constexpr const char* ICO_OPTION = "--ico";
constexpr const char* NET_WM_ICON_OPTION = "--net-wm-icon";
constexpr const char* XPM_NAME = "car_icon_xpm";
constexpr const char* NET_WM_ICON_NAME = "car_net_wm_icon";
constexpr int NET_WM_ICON_LINE = 8;   // values a line of the array
// The sizes Windows shows a program's icon at most: lists and the taskbar,
// the window's title, Explorer's icon views.
constexpr int ICO_SIZES[] = {16, 32, 48, 256};
constexpr int DEFAULT_ICON_SIZE = 64;
constexpr int MAX_ICON_SIZE = 1024;
constexpr int SUPERSAMPLE = 4;   // the icon is drawn this many times larger, then averaged
// The car is as long as the icon is high, so a sprite pixel is this many
// icon pixels, drawn SUPERSAMPLE times larger.
constexpr int ICON_SIZE_STEP = SPRITE_W / SUPERSAMPLE;
constexpr int ALPHA_SHIFT = 24;
constexpr int ALPHA_MAX = 255;

int colour(int r, int g, int b)
{
   return makecol_depth(SPRITE_DEPTH, r, g, b);
}

// The car's drawing at `scale` screen pixels a sprite pixel: a sprite pixel
// (x, y) covers [x * scale, (x + 1) * scale) across and down.
struct pen {
   BITMAP* bmp;
   int scale;

   int at(int v) const { return v * scale; }                  // first pixel of v
   int end(int v) const { return (v + 1) * scale - 1; }       // last pixel of v
   int mid(int v) const { return v * scale + (scale - 1) / 2; }  // centre of v
   int radius(int r) const { return r * scale + (scale - 1) / 2; }
};

// A filled rectangle over sprite pixels x1..x2, y1..y2.
void box(const pen& p, int x1, int y1, int x2, int y2, int c)
{
   rectfill(p.bmp, p.at(x1), p.at(y1), p.end(x2), p.end(y2), c);
}

// A filled rectangle with corners rounded to radius r.
void round_rect(const pen& p, int x1, int y1, int x2, int y2, int r, int c)
{
   box(p, x1 + r, y1, x2 - r, y2, c);
   box(p, x1, y1 + r, x2, y2 - r, c);
   circlefill(p.bmp, p.mid(x1 + r), p.mid(y1 + r), p.radius(r), c);
   circlefill(p.bmp, p.mid(x2 - r), p.mid(y1 + r), p.radius(r), c);
   circlefill(p.bmp, p.mid(x1 + r), p.mid(y2 - r), p.radius(r), c);
   circlefill(p.bmp, p.mid(x2 - r), p.mid(y2 - r), p.radius(r), c);
}

// A filled quadrilateral through the centres of four sprite pixels, given
// as x, y pairs.
void quad(const pen& p, const int (&points)[8], int c)
{
   int scaled[8];
   for (int i = 0; i < 8; ++i)
      scaled[i] = p.mid(points[i]);
   polygon(p.bmp, 4, scaled, c);
}

// The car on a bitmap SPRITE_W * scale x SPRITE_H * scale.
void draw_car(BITMAP* bmp, int scale)
{
   const pen p{bmp, scale};
   const int mask = colour(255, 0, 255);
   const int tyre = colour(25, 25, 25);
   const int body = colour(240, 196, 32);
   const int body_shade = colour(200, 150, 20);
   const int roof = colour(226, 178, 26);
   const int glass = colour(60, 90, 130);
   const int headlight = colour(255, 255, 210);
   const int taillight = colour(220, 20, 20);
   const int grille = colour(60, 60, 60);

   clear_to_color(bmp, mask);

   // Four tyres standing out of the body, front pair on the left.
   box(p, 9, 1, 19, 5, tyre);
   box(p, 9, 26, 19, 30, tyre);
   box(p, 45, 1, 55, 5, tyre);
   box(p, 45, 26, 55, 30, tyre);

   // Body with a darker rim, and the roof in the middle.
   round_rect(p, 1, 3, 62, 28, 6, body_shade);
   round_rect(p, 2, 4, 61, 27, 5, body);
   round_rect(p, 27, 7, 46, 24, 3, roof);

   // Windscreen (wide, slanted toward the bonnet) and rear window.
   quad(p, {18, 6, 26, 8, 26, 23, 18, 25}, glass);
   quad(p, {47, 8, 52, 7, 52, 24, 47, 23}, glass);

   // The front: grille between two headlights at the left edge.
   box(p, 1, 12, 2, 19, grille);
   box(p, 1, 6, 4, 10, headlight);
   box(p, 1, 21, 4, 25, headlight);

   // The back: two tail lights at the right edge.
   box(p, 60, 6, 62, 9, taillight);
   box(p, 60, 22, 62, 25, taillight);
}

// The icon, size x size, from the car drawn SUPERSAMPLE times larger than
// the icon (front at the left): turned a quarter clockwise (front up) and
// centred, each icon pixel the average of a SUPERSAMPLE x SUPERSAMPLE block.
// Its alpha is the share of the block the car covers, its colour the mean
// of the car's pixels there.
std::vector<std::uint32_t> icon_pixels(BITMAP* car, int size)
{
   const int mask = colour(255, 0, 255);
   const int big = size * SUPERSAMPLE;          // the supersampled square
   const int offset = (big - car->h) / 2;       // the car's left edge in it, turned
   constexpr int BLOCK = SUPERSAMPLE * SUPERSAMPLE;
   std::vector<std::uint32_t> icon(static_cast<size_t>(size * size), 0);
   for (int iy = 0; iy < size; ++iy)
      for (int ix = 0; ix < size; ++ix) {
         int covered = 0, r = 0, g = 0, b = 0;
         for (int by = 0; by < SUPERSAMPLE; ++by)
            for (int bx = 0; bx < SUPERSAMPLE; ++bx) {
               // Square pixel (qx, qy) shows car pixel (qy, offset + car->h - 1 - qx).
               const int qx = ix * SUPERSAMPLE + bx, qy = iy * SUPERSAMPLE + by;
               const int sx = qy, sy = offset + car->h - 1 - qx;
               if (sy < 0 || sy >= car->h)
                  continue;
               const int c = getpixel(car, sx, sy);
               if (c == mask)
                  continue;
               ++covered;
               r += getr_depth(SPRITE_DEPTH, c);
               g += getg_depth(SPRITE_DEPTH, c);
               b += getb_depth(SPRITE_DEPTH, c);
            }
         if (covered == 0)
            continue;
         // Rounded to nearest.
         const auto mean = [covered](int sum) { return static_cast<std::uint32_t>((sum + covered / 2) / covered); };
         const std::uint32_t alpha = static_cast<std::uint32_t>((covered * ALPHA_MAX + BLOCK / 2) / BLOCK);
         icon[static_cast<size_t>(iy * size + ix)] =
             alpha << ALPHA_SHIFT | mean(r) << 16 | mean(g) << 8 | mean(b);
      }
   return icon;
}

// The icon, size x size, as 0xAARRGGBB; empty if the drawing's bitmap
// cannot be made.
std::vector<std::uint32_t> drawn_icon(int size)
{
   const int scale = size / ICON_SIZE_STEP;
   BITMAP* car = create_bitmap_ex(SPRITE_DEPTH, SPRITE_W * scale, SPRITE_H * scale);
   if (!car)
      return {};
   draw_car(car, scale);
   std::vector<std::uint32_t> icon = icon_pixels(car, size);
   destroy_bitmap(car);
   return icon;
}

bool write_file(const char* path, const std::string& bytes)
{
   std::FILE* f = std::fopen(path, "wb");
   if (!f)
      return false;
   const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
   return std::fclose(f) == 0 && written;
}

// The C array `name` of _NET_WM_ICON's items, as Xlib takes a property of
// 32-bit items (longs): for each size its width, its height, then its pixels
// as 0xAARRGGBB, rows top first. False if a size cannot be drawn.
bool net_wm_icon_text(const char* name, const std::vector<int>& sizes, std::string& out)
{
   out = "// The car as a window's _NET_WM_ICON: at each size its width, its height and\n"
         "// its pixels as 0xAARRGGBB, rows top first. Drawn by tools/make_sprite.\n"
         "static const unsigned long ";
   out += name;
   out += "[] = {\n";
   char item[sizeof "0xAARRGGBB, "];
   for (const int n : sizes) {
      const std::vector<std::uint32_t> icon = drawn_icon(n);
      if (icon.empty())
         return false;
      out += "   " + std::to_string(n) + ", " + std::to_string(n) + ",\n";
      for (size_t i = 0; i < icon.size(); ++i) {
         std::snprintf(item, sizeof item, "0x%08X,", static_cast<unsigned>(icon[i]));
         out += (i % NET_WM_ICON_LINE == 0 ? "   " : " ") + std::string(item);
         if (i % NET_WM_ICON_LINE == NET_WM_ICON_LINE - 1 || i + 1 == icon.size())
            out += "\n";
      }
   }
   out += "};\n";
   return true;
}

enum class output_kind { sprite, png, xpm, ico, net_wm_icon };

// The icon of `kind` at `sizes` (one size but for _NET_WM_ICON's; the
// Windows icon has its own) written to path.
bool write_icon(output_kind kind, const char* path, const std::vector<int>& sizes)
{
   std::string bytes;
   if (kind == output_kind::ico) {
      std::vector<icon_image> images;
      for (const int n : ICO_SIZES) {
         images.push_back({n, drawn_icon(n)});
         if (images.back().argb.empty())
            return false;
      }
      return ico_bytes(images, bytes) && write_file(path, bytes);
   }
   if (kind == output_kind::net_wm_icon)
      return net_wm_icon_text(NET_WM_ICON_NAME, sizes, bytes) && write_file(path, bytes);
   const int size = sizes.front();
   const std::vector<std::uint32_t> icon = drawn_icon(size);
   if (kind == output_kind::xpm)
      return xpm_text(XPM_NAME, size, size, icon, bytes) && write_file(path, bytes);
   return save_png(path, size, size, icon);
}

bool write_sprite(const char* path)
{
   BITMAP* car = create_bitmap_ex(SPRITE_DEPTH, SPRITE_W, SPRITE_H);
   if (!car)
      return false;
   draw_car(car, 1);
   PALETTE palette;
   get_palette(palette);
   const bool written = save_bmp(path, car, palette) == 0;
   destroy_bitmap(car);
   return written;
}

// The icon size given, or 0 if it is not a positive multiple of
// ICON_SIZE_STEP up to MAX_ICON_SIZE.
int icon_size(const char* text)
{
   char* end = nullptr;
   const long size = std::strtol(text, &end, 10);
   if (*text == '\0' || *end != '\0' || size <= 0 || size > MAX_ICON_SIZE || size % ICON_SIZE_STEP != 0)
      return 0;
   return static_cast<int>(size);
}

}  // namespace

int main(int argc, char* argv[])
{
   const char* option = argc > 1 ? argv[1] : "";
   const output_kind kind = std::strcmp(option, PNG_OPTION) == 0           ? output_kind::png
                            : std::strcmp(option, XPM_OPTION) == 0         ? output_kind::xpm
                            : std::strcmp(option, ICO_OPTION) == 0         ? output_kind::ico
                            : std::strcmp(option, NET_WM_ICON_OPTION) == 0 ? output_kind::net_wm_icon
                                                                           : output_kind::sprite;
   // The icons at one size take it, by default DEFAULT_ICON_SIZE;
   // _NET_WM_ICON's takes one or more; the Windows icon holds all of
   // ICO_SIZES.
   std::vector<int> sizes;
   bool usable = false;
   switch (kind) {
   case output_kind::sprite:
      usable = argc <= 2;
      break;
   case output_kind::ico:
      usable = argc == 3;
      break;
   case output_kind::png:
   case output_kind::xpm:
      sizes.push_back(argc == 3 ? DEFAULT_ICON_SIZE : argc == 4 ? icon_size(argv[3]) : 0);
      usable = sizes.front() != 0;
      break;
   case output_kind::net_wm_icon:
      for (int i = 3; i < argc; ++i)
         sizes.push_back(icon_size(argv[i]));
      usable = !sizes.empty() && std::find(sizes.begin(), sizes.end(), 0) == sizes.end();
      break;
   }
   if (!usable) {
      std::fprintf(stderr,
                   "usage: make_sprite [output.bmp] | make_sprite --icon output.png [SIZE]\n"
                   "       | make_sprite --xpm output.xpm [SIZE] | make_sprite --ico output.ico\n"
                   "       | make_sprite --net-wm-icon output.h SIZE...\n"
                   "       (SIZE: a multiple of %d up to %d, default %d)\n",
                   ICON_SIZE_STEP, MAX_ICON_SIZE, DEFAULT_ICON_SIZE);
      return 2;
   }
   const char* output = kind != output_kind::sprite ? argv[2] : argc > 1 ? argv[1] : DEFAULT_OUTPUT;

   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      std::fprintf(stderr, "make_sprite: cannot start the Allegro library: %s\n", allegro_error);
      return 1;
   }
   if (!(kind == output_kind::sprite ? write_sprite(output) : write_icon(kind, output, sizes))) {
      std::fprintf(stderr, "make_sprite: cannot write %s\n", output);
      return 1;
   }
   return 0;
}
END_OF_MAIN()
