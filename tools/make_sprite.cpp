// Draws the car image, a top-down car 64 x 32 pixels with its front (bonnet
// and headlights) at the left edge, and writes it as a 24-bit BMP. The
// surround is the library's mask colour, magenta, so it is left out when the
// sprite is drawn. With --icon it writes the program's icon instead: the same
// car, front up as it starts, on a transparent 64 x 64 square, as a PNG.
//
// Usage: make_sprite [output.bmp]       (default: m/autko.bmp)
//        make_sprite --icon output.png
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
constexpr int ICON_SIZE = 64;
constexpr std::uint32_t OPAQUE = 0xFF000000u;
constexpr std::uint32_t TRANSPARENT = 0;

int colour(int r, int g, int b)
{
   return makecol_depth(SPRITE_DEPTH, r, g, b);
}

// A filled rectangle with corners rounded to radius r.
void round_rect(BITMAP* bmp, int x1, int y1, int x2, int y2, int r, int c)
{
   rectfill(bmp, x1 + r, y1, x2 - r, y2, c);
   rectfill(bmp, x1, y1 + r, x2, y2 - r, c);
   circlefill(bmp, x1 + r, y1 + r, r, c);
   circlefill(bmp, x2 - r, y1 + r, r, c);
   circlefill(bmp, x1 + r, y2 - r, r, c);
   circlefill(bmp, x2 - r, y2 - r, r, c);
}

void draw_car(BITMAP* bmp)
{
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
   rectfill(bmp, 9, 1, 19, 5, tyre);
   rectfill(bmp, 9, 26, 19, 30, tyre);
   rectfill(bmp, 45, 1, 55, 5, tyre);
   rectfill(bmp, 45, 26, 55, 30, tyre);

   // Body with a darker rim, and the roof in the middle.
   round_rect(bmp, 1, 3, 62, 28, 6, body_shade);
   round_rect(bmp, 2, 4, 61, 27, 5, body);
   round_rect(bmp, 27, 7, 46, 24, 3, roof);

   // Windscreen (wide, slanted toward the bonnet) and rear window.
   const int windscreen[] = {18, 6, 26, 8, 26, 23, 18, 25};
   polygon(bmp, 4, windscreen, glass);
   const int rear_window[] = {47, 8, 52, 7, 52, 24, 47, 23};
   polygon(bmp, 4, rear_window, glass);

   // The front: grille between two headlights at the left edge.
   rectfill(bmp, 1, 12, 2, 19, grille);
   rectfill(bmp, 1, 6, 4, 10, headlight);
   rectfill(bmp, 1, 21, 4, 25, headlight);

   // The back: two tail lights at the right edge.
   rectfill(bmp, 60, 6, 62, 9, taillight);
   rectfill(bmp, 60, 22, 62, 25, taillight);
}

// The car turned a quarter clockwise (front up), centred on a transparent
// square: sprite pixel (sx, sy) lands at (offset + SPRITE_H - 1 - sy, sx).
std::vector<std::uint32_t> icon_pixels(BITMAP* car)
{
   const int mask = colour(255, 0, 255);
   const int offset = (ICON_SIZE - SPRITE_H) / 2;
   std::vector<std::uint32_t> icon(static_cast<size_t>(ICON_SIZE) * ICON_SIZE, TRANSPARENT);
   for (int sy = 0; sy < SPRITE_H; ++sy)
      for (int sx = 0; sx < SPRITE_W; ++sx) {
         const int c = getpixel(car, sx, sy);
         if (c == mask)
            continue;
         const std::uint32_t rgb = static_cast<std::uint32_t>(
             (getr_depth(SPRITE_DEPTH, c) << 16) | (getg_depth(SPRITE_DEPTH, c) << 8) |
             getb_depth(SPRITE_DEPTH, c));
         icon[static_cast<size_t>(sx) * ICON_SIZE + offset + SPRITE_H - 1 - sy] = OPAQUE | rgb;
      }
   return icon;
}

bool write_icon(const char* path, BITMAP* car)
{
   return save_png(path, ICON_SIZE, ICON_SIZE, icon_pixels(car));
}

bool write_sprite(const char* path, BITMAP* car)
{
   PALETTE palette;
   get_palette(palette);
   return save_bmp(path, car, palette) == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
   const bool icon = argc > 1 && std::strcmp(argv[1], ICON_OPTION) == 0;
   if (icon && argc != 3) {
      std::fprintf(stderr, "usage: make_sprite [output.bmp] | make_sprite --icon output.png\n");
      return 2;
   }
   const char* output = icon ? argv[2] : argc > 1 ? argv[1] : DEFAULT_OUTPUT;

   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      std::fprintf(stderr, "make_sprite: cannot start the Allegro library: %s\n", allegro_error);
      return 1;
   }
   BITMAP* bmp = create_bitmap_ex(SPRITE_DEPTH, SPRITE_W, SPRITE_H);
   if (!bmp) {
      std::fprintf(stderr, "make_sprite: out of memory\n");
      return 1;
   }
   draw_car(bmp);

   const bool written = icon ? write_icon(output, bmp) : write_sprite(output, bmp);
   destroy_bitmap(bmp);
   if (!written) {
      std::fprintf(stderr, "make_sprite: cannot write %s\n", output);
      return 1;
   }
   return 0;
}
END_OF_MAIN()
