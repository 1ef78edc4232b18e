// Esc remembered between the frame loop's looks (see end_key.h).
#include "end_key.h"

#include <allegro.h>

#include <atomic>

namespace {

// Set by the library's input thread, taken by the frame loop: lock-free, so
// neither ever waits for the other.
std::atomic<bool> esc_pressed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The library's low-level keyboard callback: the key's scancode on a press,
// with bit 7 set on a release, so a release never equals KEY_ESC.
void on_key(int scancode)
{
   if (scancode == KEY_ESC)
      esc_pressed.store(true);
}

}  // namespace

void watch_end_key()
{
   three_finger_flag = FALSE;
   keyboard_lowlevel_callback = on_key;
}

bool end_key_pressed()
{
   const bool pressed = esc_pressed.exchange(false);
   return pressed || key[KEY_ESC];
}
