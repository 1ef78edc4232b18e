// The frame loop (see frame_loop.h). Left and Right are sampled once per
// frame, before the update. Esc is looked at after the frame is presented:
// a press since the last look counts, however short (end_key.h). A stop
// request (close button or signal) is taken at the same place as Esc.
#include "frame_loop.h"

#include "car.h"
#include "draw_frame.h"
#include "end_key.h"
#include "stop_request.h"

unsigned long run_frames(BITMAP* buffer, BITMAP* sprite)
{
   unsigned long frames = 0;
   if (end_key_pressed() || stop_requested())
      return frames;

   car_state car = car_start();
   do {
      const bool left = key[KEY_LEFT];
      const bool right = key[KEY_RIGHT];
      car_update(car, left, right);
      draw_frame(buffer, sprite, car);
      ++frames;
   } while (!end_key_pressed() && !stop_requested());
   return frames;
}
