// Drawing one frame (see draw_frame.h).
#include "draw_frame.h"

#include <cmath>

#include "settings.h"

namespace {

constexpr fixed FIXED_UNIT = 0x10000;   // 1.0 in 16.16: also the unscaled size
constexpr fixed FIXED_HALF = 0x8000;    // 0.5 in 16.16

// What rotate_sprite does: turn the sprite about its own centre and put the
// top-left corner of its unrotated box at `at`. The target point is formed by
// multiplying, because rotate_sprite shifts px left, which C++17 leaves
// undefined for a car partly off the left or top edge.
void draw_turned_sprite(BITMAP* buffer, BITMAP* sprite, car_pixel at, fixed angle)
{
   const fixed cx = sprite->w * FIXED_HALF;
   const fixed cy = sprite->h * FIXED_HALF;
   buffer->vtable->pivot_scaled_sprite_flip(buffer, sprite,
                                            at.px * FIXED_UNIT + cx,
                                            at.py * FIXED_UNIT + cy,
                                            cx, cy, angle, FIXED_UNIT, FALSE);
}

}  // namespace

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
      draw_turned_sprite(buffer, sprite, at, angle);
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
