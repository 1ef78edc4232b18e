// The frame loop (see frame_loop.h). Each key is sampled once per frame:
// Left and Right before the update, Esc after the frame is presented. A stop
// request (close button or signal) is taken at the same place as Esc.
#include "frame_loop.h"

#include "car.h"
#include "draw_frame.h"
#include "stop_request.h"

unsigned long run_frames(BITMAP* buffer, BITMAP* sprite)
{
   unsigned long frames = 0;
   if (key[KEY_ESC] || stop_requested())
      return frames;

   car_state car = car_start();
   do {
      const bool left = key[KEY_LEFT];
      const bool right = key[KEY_RIGHT];
      car_update(car, left, right);
      draw_frame(buffer, sprite, car);
      ++frames;
   } while (!key[KEY_ESC] && !stop_requested());
   return frames;
}
