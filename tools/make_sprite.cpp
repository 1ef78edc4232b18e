// Draws the car image, a top-down car 64 x 32 pixels with its front (bonnet
// and headlights) at the left edge, and writes it as a 24-bit BMP. The
// surround is the library's mask colour, magenta, so it is left out when the
// sprite is drawn. With --icon it writes one of the program's icons instead:
// the same car, front up as it starts, as long as the icon is high, on a
// transparent square, as a PNG; its edges are smoothed by drawing it four
// times larger and averaging each 4 x 4 block.
//
// Usage: make_sprite [output.bmp]                 (default: m/autko.bmp)
//        make_sprite --icon output.png [SIZE]     (SIZE: a multiple of 16, default 64)
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png_file.h"

namespace {

constexpr int SPRITE_W = 64;
constexpr int SPRITE_H = 32;
constexpr int SPRITE_DEPTH = 24;
constexpr const char* DEFAULT_OUTPUT = "m/autko.bmp";
constexpr const char* ICON_OPTION = "--icon";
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

bool write_icon(const char* path, int size)
{
   const int scale = size / ICON_SIZE_STEP;
   BITMAP* car = create_bitmap_ex(SPRITE_DEPTH, SPRITE_W * scale, SPRITE_H * scale);
   if (!car)
      return false;
   draw_car(car, scale);
   const bool written = save_png(path, size, size, icon_pixels(car, size));
   destroy_bitmap(car);
   return written;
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
   const bool icon = argc > 1 && std::strcmp(argv[1], ICON_OPTION) == 0;
   const int size = !icon ? 0 : argc == 3 ? DEFAULT_ICON_SIZE : argc == 4 ? icon_size(argv[3]) : 0;
   if ((icon && size == 0) || (!icon && argc > 2)) {
      std::fprintf(stderr,
                   "usage: make_sprite [output.bmp] | make_sprite --icon output.png [SIZE]\n"
                   "       (SIZE: a multiple of %d up to %d, default %d)\n",
                   ICON_SIZE_STEP, MAX_ICON_SIZE, DEFAULT_ICON_SIZE);
      return 2;
   }
   const char* output = icon ? argv[2] : argc > 1 ? argv[1] : DEFAULT_OUTPUT;

   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      std::fprintf(stderr, "make_sprite: cannot start the Allegro library: %s\n", allegro_error);
      return 1;
   }
   if (!(icon ? write_icon(output, size) : write_sprite(output))) {
      std::fprintf(stderr, "make_sprite: cannot write %s\n", output);
      return 1;
   }
   return 0;
}
END_OF_MAIN()
