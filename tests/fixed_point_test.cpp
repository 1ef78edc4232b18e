// The model's own 16.16 conversion gives the library's ftofix bits.
#include "fixed_point.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ToFixed, SameBitsAsTheLibraryAcrossItsRange)
{
   const double step = 1.0 / FIXED_ONE;
   const double values[] = {
       0.0, -0.0, 1.0, -1.0, 0.1, -0.1, 64.0, 320.0, 255.999, -255.999,
       step / 2, -step / 2, 1.5 * step, -1.5 * step, 2.5 * step, -2.5 * step,
       100.0 + step / 2, -100.0 - step / 2, 12345.678901, -12345.678901,
       32766.5, -32766.5, 32767.0 - step / 2, -32767.0 + step / 2,
       32767.0, -32767.0, 1e-300, -1e-300, std::nextafter(32767.0, 0.0),
   };
   for (double u : values)
      EXPECT_EQ(to_fixed(u), ftofix(u)) << "u = " << u;

   // And a sweep of the whole range with an awkward stride.
   for (double u = -32767.0; u <= 32767.0; u += 0.37109375 + step / 3)
      ASSERT_EQ(to_fixed(u), ftofix(u)) << "u = " << u;
}

}  // namespace
