// The frame loop (see frame_loop.h). Each key is sampled once per frame:
// Left and Right before the update, Esc after the frame is presented.
#include "frame_loop.h"

#include "car.h"
#include "draw_frame.h"

unsigned long run_frames(BITMAP* buffer, BITMAP* sprite)
{
   unsigned long frames = 0;
   if (key[KEY_ESC])
      return frames;

   car_state car = car_start();
   do {
      const bool left = key[KEY_LEFT];
      const bool right = key[KEY_RIGHT];
      car_update(car, left, right);
      draw_frame(buffer, sprite, car);
      ++frames;
   } while (!key[KEY_ESC]);
   return frames;
}
