// 16.16 fixed-point conversion (see fixed_point.h).
#include "fixed_point.h"

std::int32_t to_fixed(double u)
{
   return static_cast<std::int32_t>(u * FIXED_ONE + (u < 0 ? -0.5 : 0.5));
}
