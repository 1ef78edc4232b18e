// bare-car: the bare library calls that start, drive and end the same car on
// the same screen as the program, for start-bench to measure beside it: the
// library's own start-up in the program's order, the frame of
// clear_to_color, rotate_sprite and blit until Esc, and allegro_exit. Run
// from the folder that holds m/autko.bmp.
#include <allegro.h>

#include "settings.h"

int main(void)
{
   if (allegro_init() != 0)
      return 1;
   install_keyboard();
   set_color_depth(COLOR_DEPTH);
   if (set_gfx_mode(GFX_AUTODETECT, VIEW_W, VIEW_H, 0, 0) != 0)
      return 1;
   install_timer();
   BITMAP* buffer = create_bitmap(VIEW_W, VIEW_H);
   BITMAP* sprite = load_bmp(SPRITE_FILE, default_palette);
   if (!buffer || !sprite)
      return 1;
   const int background = makecol(BACKGROUND_RGB.r, BACKGROUND_RGB.g, BACKGROUND_RGB.b);
   // The car turning on the spot in the view's middle, a degree a frame.
   constexpr int FULL_TURN = 256;   // the library's fixed-point angles
   int angle = 0;
   while (!key[KEY_ESC]) {
      clear_to_color(buffer, background);
      rotate_sprite(buffer, sprite, (VIEW_W - sprite->w) / 2, (VIEW_H - sprite->h) / 2, itofix(angle));
      angle = (angle + 1) % FULL_TURN;
      blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
   }
   destroy_bitmap(sprite);
   destroy_bitmap(buffer);
   allegro_exit();
   return 0;
}
END_OF_MAIN()
