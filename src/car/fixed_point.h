// Conversion of a double to 16.16 fixed point, rounding to the nearest
// 1/65536 with halves away from zero: the same bits as the graphics library's
// ftofix for every value in its range, without depending on the library.
#ifndef CAR_FIXED_POINT_H
#define CAR_FIXED_POINT_H

#include <cstdint>

constexpr double FIXED_ONE = 65536.0;   // 1.0 in 16.16
constexpr double FIXED_MAX = 32767.0;   // largest whole value the library converts

// Defined for |u| <= FIXED_MAX only; the caller keeps u in that range.
std::int32_t to_fixed(double u);

#endif
