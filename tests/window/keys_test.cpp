// The keys that end the real program: Esc, pressed and released at once so
// that the library's input thread handles both together, ends every start
// while the machine is busy; Ctrl+Alt+End, the library's own combination
// for ending a program, leaves it driving. Run under Xvfb (a window) and
// on X.Org's server (full screen, tests/CMakeLists.txt).
#include "car_window.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int TAPPED_STARTS = 20;   // each missed tap fails the test
constexpr int LOAD_THREADS = 2;     // busy beside the program and its server

// Threads that keep cores busy until they are let go.
struct busy_load {
   std::atomic<bool> stop{false};
   std::vector<std::thread> threads;

   explicit busy_load(int n)
   {
      for (int i = 0; i < n; ++i)
         threads.emplace_back([this] {
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed))
               spin = spin + 1;
         });
   }
   ~busy_load()
   {
      stop = true;
      for (std::thread& t : threads)
         t.join();
   }
};

// Esc down and straight up, as soon as the view shows, start after start
// under load: each start ends on that one press, with status 0.
TEST_F(CarWindow, EscTappedAtOnceEndsEveryStartUnderLoad)
{
   ASSERT_TRUE(write_test_car(sprite_path()));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   const busy_load load(LOAD_THREADS);
   for (int i = 0; i < TAPPED_STARTS; ++i) {
      SCOPED_TRACE("start " + std::to_string(i));
      ASSERT_NO_FATAL_FAILURE(start_car(display_name(server).c_str()));
      ASSERT_NO_FATAL_FAILURE(wait_for_view());
      press_keys(dpy, {XK_Escape}, true);
      press_keys(dpy, {XK_Escape}, false);
      int status = 0;
      ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after the tap";
      program = -1;
      ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
      ASSERT_NO_FATAL_FAILURE(wait_for_view_gone());
   }
}

// Ctrl+Alt+End held and let go, then Right: keys are handled in order, so
// a turn drawn after it shows the combination was handled and the program
// drives on. Only that it turns is judged, not which way: on X.Org's fast
// 16- and 15-bit screens it can turn past half a circle between two grabs.
// Esc then ends it with status 0, not by a signal. Its frames are paced, as
// the steering tests' are: unpaced, the car can drive out of the view on
// such a screen before Right is pressed.
TEST_F(CarWindow, CtrlAltEndLeavesItDriving)
{
   ASSERT_NO_FATAL_FAILURE(start_driving_paced());
   wait_for_car_in_view();
   hold_keys(dpy, {XK_Control_L, XK_Alt_L, XK_End}, key_hold_ms);
   const steering_seen s = steer({XK_Right}, GIVE_UP_PX);
   ASSERT_FALSE(HasFailure()) << "after Ctrl+Alt+End";
   EXPECT_GE(std::abs(s.heading.turned), TURN_DEGREES) << "the car drove " << s.driven << " px with Right held";
   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
}

}  // namespace
