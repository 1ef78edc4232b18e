// Drawing one frame (see draw_frame.h).
#include "draw_frame.h"

#include <cmath>

#include "settings.h"

// Besides saving the work, leaving out a sprite that cannot be seen keeps
// rotate_sprite's 16.16 target point (px << 16 plus half the sprite) inside
// int: only positions near the view are ever shifted, so nothing wraps.
bool sprite_may_touch_view(car_pixel at, int w, int h)
{
   // No pixel of the turned sprite gets farther than this from its centre.
   const double reach = std::hypot(w, h) / 2;
   const double cx = at.px + w / 2.0;
   const double cy = at.py + h / 2.0;
   return cx >= -reach && cx <= VIEW_W + reach &&
          cy >= -reach && cy <= VIEW_H + reach;
}

void compose_frame(BITMAP* buffer, BITMAP* sprite, const car_state& car)
{
   clear_to_color(buffer, makecol(BACKGROUND_RGB.r, BACKGROUND_RGB.g, BACKGROUND_RGB.b));

   const car_pixel at = car_draw_position(car);
   const fixed angle = car_sprite_angle(car);
   if (sprite_may_touch_view(at, sprite->w, sprite->h))
      rotate_sprite(buffer, sprite, at.px, at.py, angle);
}

void present_frame(BITMAP* buffer)
{
   blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
}

void draw_frame(BITMAP* buffer, BITMAP* sprite, const car_state& car)
{
   compose_frame(buffer, sprite, car);
   present_frame(buffer);
}
