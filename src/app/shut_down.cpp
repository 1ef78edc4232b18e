// Shutting the library down (see shut_down.h).
//
// allegro_exit takes the graphics mode down (unmapping the X11 window, which
// makes the X server send a FocusOut) before it removes the keyboard. The
// library's input thread answers a FocusOut by releasing every key still
// down in key[] through keyboard_driver, and remove_keyboard clears that
// pointer a few instructions before it clears key[]. A key held at the end
// (Esc, say) then crashes the input thread through a null pointer. Removed
// first, while the window is still mapped, the keyboard is gone and key[]
// cleared before any FocusOut can come.
//
// An X error from here on (the server refusing the library's restore of a
// mode that a RandR change made stale) lets the shut-down go on; the mode
// watcher puts the mode back.
#include "shut_down.h"

#include <allegro.h>

#include "platform.h"

void shut_down_library()
{
   x_errors_pass_from_now();
   remove_keyboard();
   // allegro_exit joins the library's timer thread, which otherwise sleeps
   // on for up to 27.5 ms before it ends.
   wake_timer_for_exit();
   allegro_exit();
}
