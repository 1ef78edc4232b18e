// The program in full screen on a real X.Org server (the dummy video
// driver): the mode it switches to, the black window over the desktop, the
// keyboard and the pointer it holds, and the desktop's mode after Esc. Run
// only under CAR_X_SESSION=xorg (tests/CMakeLists.txt, label xorg).
#include "car_window.h"

#include <X11/Xutil.h>

#include <cstdlib>

namespace {

// The mode the library switches to: the view's own, or the next larger
// one where the screen has no 800 x 600.
video_mode expected_switch()
{
   video_mode m;
   const bool without = xorg_screen_asked() == xorg_screen::without_800x600;
   m.w = without ? NEXT_MODE_W : VIEW_W;
   m.h = without ? NEXT_MODE_H : VIEW_H;
   return m;
}

// The mapped override-redirect top-level windows that cover the whole
// screen.
int covering_override_windows(Display* dpy)
{
   Window root = 0, parent = 0;
   Window* children = nullptr;
   unsigned count = 0;
   if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
      return 0;
   int covering = 0;
   for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          a.x <= 0 && a.y <= 0 && a.x + a.width >= DisplayWidth(dpy, DefaultScreen(dpy)) &&
          a.y + a.height >= DisplayHeight(dpy, DefaultScreen(dpy)))
         ++covering;
   }
   if (children)
      XFree(children);
   return covering;
}

// What this client's try to take the keyboard or the pointer gives:
// GrabSuccess (then given back at once), or AlreadyGrabbed while another
// client holds it.
int keyboard_grab(Display* dpy)
{
   const int r = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
   if (r == GrabSuccess)
      XUngrabKeyboard(dpy, CurrentTime);
   XSync(dpy, False);
   return r;
}

int pointer_grab(Display* dpy)
{
   const int r = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync,
                              GrabModeAsync, 0, 0, CurrentTime);
   if (r == GrabSuccess)
      XUngrabPointer(dpy, CurrentTime);
   XSync(dpy, False);
   return r;
}

// While it runs the screen is in the view's mode (or the next larger one,
// the view centred in it), under a black window over the whole desktop,
// and the keyboard and the pointer are the program's; after Esc the
// desktop's mode is back and both are free.
TEST_F(CarWindow, SwitchesToTheViewsModeAndBackOnEsc)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   video_mode desktop;
   ASSERT_TRUE(read_video_mode(dpy, desktop)) << "no XF86VidMode on the server";
   EXPECT_EQ(desktop.w, XORG_SCREEN_W);
   EXPECT_EQ(desktop.h, XORG_SCREEN_H);
   // The row's depth (tests/CMakeLists.txt), read here on its own.
   const char* row_depth = std::getenv("CAR_XORG_DEPTH");
   EXPECT_EQ(DefaultDepth(dpy, DefaultScreen(dpy)), row_depth ? std::atoi(row_depth) : DEEP_SCREEN);
   ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
   ASSERT_NO_FATAL_FAILURE(wait_for_view());
   EXPECT_EQ(view.x, expected_view().x);
   EXPECT_EQ(view.y, expected_view().y);
   wait_for_car_in_view();

   video_mode running;
   ASSERT_TRUE(read_video_mode(dpy, running));
   EXPECT_EQ(running.w, expected_switch().w) << running;
   EXPECT_EQ(running.h, expected_switch().h) << running;
   EXPECT_EQ(covering_override_windows(dpy), 1);
   // Around the view, in the mode's area and past it, the screen is black.
   rgb_image screen;
   ASSERT_TRUE(grab(dpy, 0, 0, XORG_SCREEN_W, XORG_SCREEN_H, screen));
   int lit_outside = 0;
   for (int y = 0; y < screen.h; ++y)
      for (int x = 0; x < screen.w; ++x) {
         const bool inside = x >= view.x && x < view.x + view.w && y >= view.y && y < view.y + view.h;
         lit_outside += !inside && screen.at(x, y) != 0;
      }
   EXPECT_EQ(lit_outside, 0);
   EXPECT_EQ(keyboard_grab(dpy), AlreadyGrabbed) << "the program does not hold the keyboard";
   EXPECT_EQ(pointer_grab(dpy), AlreadyGrabbed) << "the program does not hold the pointer";

   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   video_mode after;
   ASSERT_TRUE(read_video_mode(dpy, after));
   EXPECT_EQ(after, desktop) << "the desktop's mode is not back";
   EXPECT_EQ(keyboard_grab(dpy), GrabSuccess);
   EXPECT_EQ(pointer_grab(dpy), GrabSuccess);
}

}  // namespace
