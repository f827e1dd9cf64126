/* Force-included (-include) into every fdlibm source compiled from Debian's
 * newlib tarball; see runtime/core/fdlibm.cmake.
 *
 * What it settles before the first line of a newlib file is read:
 *   - the C library's <math.h> comes first, so its declarations of sin, exp,
 *     ... are seen under their own names before the renames below start;
 *   - the double layout is IEEE 754 little endian (x86-64, aarch64);
 *   - the older fdlibm bodies of exp, log and pow are compiled
 *     (__OBSOLETE_MATH); the newer table-driven ones are a different
 *     algorithm whose bits differ from fdlibm's;
 *   - IEEE-only mode: no errno, no matherr wrappers (none are compiled);
 *   - every external name is mapped onto velmora_fdlibm_*, so nothing clashes
 *     with glibc's libm, which the runtime still uses for floor and log2;
 *   - the square root is the compiler's builtin: IEEE square root is
 *     correctly rounded, so it gives fdlibm's own __ieee754_sqrt bit for bit.
 */
#ifndef VELMORA_FDLIBM_CONFIG_H
#define VELMORA_FDLIBM_CONFIG_H

#include <math.h>
#include <stdint.h>

#define __IEEE_LITTLE_ENDIAN 1
#define __OBSOLETE_MATH 1
#define _IEEE_LIBM 1
#define WANT_ERRNO 0

/* Public fdlibm entry points. */
#define sin velmora_fdlibm_sin
#define cos velmora_fdlibm_cos
#define tan velmora_fdlibm_tan
#define atan velmora_fdlibm_atan
#define tanh velmora_fdlibm_tanh
#define cbrt velmora_fdlibm_cbrt
#define expm1 velmora_fdlibm_expm1
#define log1p velmora_fdlibm_log1p
#define scalbn velmora_fdlibm_scalbn

/* The IEEE cores, called without wrappers. */
#define __ieee754_asin velmora_fdlibm_asin
#define __ieee754_acos velmora_fdlibm_acos
#define __ieee754_atan2 velmora_fdlibm_atan2
#define __ieee754_sinh velmora_fdlibm_sinh
#define __ieee754_cosh velmora_fdlibm_cosh
#define __ieee754_exp velmora_fdlibm_exp
#define __ieee754_log velmora_fdlibm_log
#define __ieee754_log10 velmora_fdlibm_log10
#define __ieee754_pow velmora_fdlibm_pow
#define __ieee754_rem_pio2 velmora_fdlibm_rem_pio2
#define __ieee754_sqrt(x) __builtin_sqrt(x)

/* Kernels and error helpers shared between the files. */
#define __kernel_sin velmora_fdlibm_kernel_sin
#define __kernel_cos velmora_fdlibm_kernel_cos
#define __kernel_tan velmora_fdlibm_kernel_tan
#define __kernel_rem_pio2 velmora_fdlibm_kernel_rem_pio2
#define __math_uflow velmora_fdlibm_math_uflow
#define __math_may_uflow velmora_fdlibm_math_may_uflow
#define __math_oflow velmora_fdlibm_math_oflow
#define __math_divzero velmora_fdlibm_math_divzero
#define __math_invalid velmora_fdlibm_math_invalid
#define __math_check_uflow velmora_fdlibm_math_check_uflow
#define __math_check_oflow velmora_fdlibm_math_check_oflow

/* <math.h> declared the public functions under their own names before the
 * renames; the fdlibm files call some of them (expm1 from sinh, atan from
 * atan2), so declare them again under the new names. */
double sin(double);
double cos(double);
double tan(double);
double atan(double);
double tanh(double);
double cbrt(double);
double expm1(double);
double log1p(double);
double scalbn(double, int);

#endif
