#pragma once
// Math: the script's Math functions that are not single instructions.
//
// Every function is a flat function over doubles: none allocates, throws,
// traps or keeps state (tnr_math_random draws from the platform on each call).
// All are reentrant and safe on the audio thread.
//
// The elementary functions are fdlibm's, bit for bit (compiled from Debian's
// newlib sources, runtime/core/fdlibm.cmake), because the instrument's audio
// depends on sin, cos, exp and pow giving exactly fdlibm's results on every
// machine. The runtime decides a few special cases itself before calling
// fdlibm: exp(1), and pow's cases listed at tnr_math_pow. The inverse
// hyperbolic functions are the runtime's own formulas over fdlibm's log and
// log1p. Two exceptions to "fdlibm": log2, which fdlibm lacks, is the C
// library's; and tan is fdlibm 5.1's as newlib carries it (5.3 changed its
// kernel), so an oracle built on 5.3 may differ from it in the last bit.
//
// Ownership: no values; doubles in, doubles out.

#include "runtime/core/tnr_base.h"

// Math.min / Math.max of two numbers: NaN wins; -0 is below +0.
TNR_API double tnr_math_min(double a, double b) noexcept;
TNR_API double tnr_math_max(double a, double b) noexcept;
// Math.round: halves round up; a zero result from a negative x is -0.
TNR_API double tnr_math_round(double x) noexcept;
// Math.random: a multiple of 2^-53 in [0, 1) from arc4random_buf.
TNR_API double tnr_math_random(void) noexcept;
// Math.imul: ToUint32 of both, product modulo 2^32, read as signed.
TNR_API double tnr_math_imul(double a, double b) noexcept;

TNR_API double tnr_math_sin(double x) noexcept;
TNR_API double tnr_math_cos(double x) noexcept;
TNR_API double tnr_math_tan(double x) noexcept;
TNR_API double tnr_math_asin(double x) noexcept;
TNR_API double tnr_math_acos(double x) noexcept;
TNR_API double tnr_math_atan(double x) noexcept;
TNR_API double tnr_math_atan2(double y, double x) noexcept;
TNR_API double tnr_math_sinh(double x) noexcept;
TNR_API double tnr_math_cosh(double x) noexcept;
TNR_API double tnr_math_tanh(double x) noexcept;
TNR_API double tnr_math_asinh(double x) noexcept;
TNR_API double tnr_math_acosh(double x) noexcept;
TNR_API double tnr_math_atanh(double x) noexcept;
TNR_API double tnr_math_cbrt(double x) noexcept;
// fdlibm exp, except that exactly 1 gives 2.718281828459045, the double
// nearest e (fdlibm's own result is one unit in the last place above).
TNR_API double tnr_math_exp(double x) noexcept;
TNR_API double tnr_math_expm1(double x) noexcept;
TNR_API double tnr_math_log(double x) noexcept;
TNR_API double tnr_math_log1p(double x) noexcept;
TNR_API double tnr_math_log2(double x) noexcept;
TNR_API double tnr_math_log10(double x) noexcept;
// Math.pow: y = +-0 gives 1 (even for a NaN x); then a NaN x or y gives NaN;
// x = +-1 with y = +-Infinity gives NaN; otherwise fdlibm pow.
TNR_API double tnr_math_pow(double x, double y) noexcept;
