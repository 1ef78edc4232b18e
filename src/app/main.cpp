// The driving car: a car sprite on a dark red 800 x 600 view, always moving
// forward, steered with Left and Right. Esc, the window's close button or a
// stop signal ends the program.
#include <allegro.h>

#include <string>
#include <vector>

#include "end_key.h"
#include "failure_reason.h"
#include "frame_loop.h"
#include "image_file.h"
#include "memory_bmp.h"
#include "mode_depth.h"
#include "platform.h"
#include "screen_size.h"
#include "settings.h"
#include "shut_down.h"
#include "start_failure.h"
#include "stop_request.h"

int main(void)
{
   // From the first step a stop signal is held, not acted on, until the
   // program can end cleanly by it.
   hold_stop_signals();

   // The car image is read and checked first, so that a file which cannot be
   // drawn is refused before the screen is taken.
   std::vector<unsigned char> sprite_bmp;
   std::string sprite_problem;
   if (!read_checked_bmp(SPRITE_FILE, sprite_bmp, sprite_problem))
      return report_start_failure("cannot read the car image",
                                  sprite_failure_reason(SPRITE_FILE, sprite_problem.c_str()));

   // Set-up. A failure releases what was made before it, newest first, and
   // ends the program with a message.
   watch_display_connection();
   watch_x_errors();
   name_window();
   set_window_icon();
   skip_compose_table();
   arm_start_watchdog("cannot start the Allegro library");
   // Before the library can switch the screen's mode, which this puts back
   // whatever way the program ends; in the watchdog's bound.
   start_mode_watch();
   const int started = allegro_init();
   disarm_start_watchdog();
   if (started != 0)
      return report_start_failure("cannot start the Allegro library", library_start_failure_reason());
   take_over_signals();
   watch_close_button();
   // The library's X11 keyboard driver always starts (its start returns 0
   // whatever else fails), so no test here sees this failure.
   if (install_keyboard() != 0)   // GCOVR_EXCL_BR_LINE: see above
      return shut_down_and_report("cannot install the keyboard",   // GCOVR_EXCL_LINE
                                  library_failure_reason());       // GCOVR_EXCL_LINE
   watch_end_key();
   const int depth = mode_color_depth();
   set_color_depth(depth);
   if (const char* too_small = screen_size_failure_reason())
      return shut_down_and_report(mode_failure_what(depth), too_small);
   if (set_gfx_mode(GFX_AUTODETECT, VIEW_W, VIEW_H, 0, 0) != 0)
      return shut_down_and_report(mode_failure_what(depth), allegro_error);
   set_window_argb_icon();
   tie_screen_memory_to_program();
   // A full-screen try that failed before the mode was set in a window
   // leaves its reason behind; it is not the timer's.
   allegro_error[0] = '\0';
   if (install_timer() != 0)
      return shut_down_and_report("cannot install the timer", library_failure_reason());
   arm_timer_wake();

   BITMAP* buffer = create_bitmap(VIEW_W, VIEW_H);
   if (!buffer)
      return shut_down_and_report(buffer_failure_what(), "out of memory");
   // The checked image is decoded in the mode's pixel format, then its bytes
   // are let go.
   BITMAP* sprite = load_bmp_from_memory(sprite_bmp, default_palette);
   sprite_bmp = std::vector<unsigned char>();
   // The check passes only images the reader decodes (the fuzz target holds
   // it to that), so this is only out of memory.
   if (!sprite) {
      destroy_bitmap(buffer);
      return shut_down_and_report("cannot read the car image",
                                  sprite_failure_reason(SPRITE_FILE, "not enough memory to decode it"));
   }

   // The frame loop: update, then draw, until Esc or a stop request.
   run_frames(buffer, sprite);

   // Shut-down, in the reverse order of set-up; the mode watcher finishes,
   // and a stop signal then ends the program by that signal.
   destroy_bitmap(sprite);
   destroy_bitmap(buffer);
   shut_down_library();
   end_by_stop_signal();
   return 0;
}
END_OF_MAIN()
