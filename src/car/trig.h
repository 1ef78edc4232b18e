// sin and cos for the motion model, the same on every platform to the last
// bit wherever possible. On Linux they are the C library's (glibc's, accurate
// to within an ulp). mingw-w64's own sin and cos, linked statically into a
// Windows program, use the x87 fsin and fcos instructions, whose reduction by
// a 66-bit pi is far off near multiples of pi (sin(pi) comes out as
// 1.2246063538223773e-16, not 1.2246467991473532e-16), and the C runtime
// DLL's depend on the Windows version (Wine's differ from glibc's too). So on
// Windows they are computed in quad precision and rounded once to double:
// correctly rounded, which glibc's are too except in rare last-bit cases.
#ifndef CAR_TRIG_H
#define CAR_TRIG_H

#ifdef _WIN32
#include <quadmath.h>

inline double car_sin(double r) { return static_cast<double>(sinq(r)); }
inline double car_cos(double r) { return static_cast<double>(cosq(r)); }
#else
#include <cmath>

inline double car_sin(double r) { return std::sin(r); }
inline double car_cos(double r) { return std::cos(r); }
#endif

#endif
