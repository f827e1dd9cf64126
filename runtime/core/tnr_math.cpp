// Math over fdlibm: a few comparisons in front of each library call.
#include "runtime/core/tnr_math.h"

#include "runtime/core/fdlibm/velmora_fdlibm.h"
#include "runtime/core/tnr_num.h"

#include <cmath>
#include <cstdlib>  // arc4random_buf (glibc 2.36)
#include <limits>

namespace {

constexpr double ln2 = 0.6931471805599453;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
// Above this the inverse hyperbolics' t * t would overflow; log(2t) is exact
// to the last bit there anyway.
constexpr double hyperbolic_large = 1e154;

// An odd integer: finite, below 2^53 in magnitude (every double from 2^53 up
// is even) and with a set lowest bit.
bool odd_integer(double y) {
    if (!(std::fabs(y) < 9007199254740992.0) || std::trunc(y) != y) return false;
    return (tnr_f64_to_i64_sat(y) & 1) != 0;
}

}  // namespace

TNR_API double tnr_math_min(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return nan_value;
    if (a == 0.0 && b == 0.0) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

TNR_API double tnr_math_max(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return nan_value;
    if (a == 0.0 && b == 0.0) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

TNR_API double tnr_math_round(double x) noexcept {
    if (!std::isfinite(x) || x == 0.0) return x;
    // x - floor(x) is compared, never x + 0.5, which rounds
    // 0.49999999999999994 up to 1.
    const double f = std::floor(x);
    const double r = x - f < 0.5 ? f : f + 1.0;
    if (r == 0.0 && x < 0) return -0.0;
    return r;
}

TNR_API double tnr_math_random(void) noexcept {
    uint64_t u;
    arc4random_buf(&u, sizeof u);
    return static_cast<double>(u >> 11) * 0x1p-53;
}

TNR_API double tnr_math_imul(double a, double b) noexcept {
    const uint32_t p = tnr_to_uint32(a) * tnr_to_uint32(b);  // unsigned: wraps modulo 2^32
    return static_cast<double>(static_cast<int32_t>(p));
}

TNR_API double tnr_math_sin(double x) noexcept { return velmora_fdlibm_sin(x); }
TNR_API double tnr_math_cos(double x) noexcept { return velmora_fdlibm_cos(x); }
TNR_API double tnr_math_tan(double x) noexcept { return velmora_fdlibm_tan(x); }
TNR_API double tnr_math_asin(double x) noexcept { return velmora_fdlibm_asin(x); }
TNR_API double tnr_math_acos(double x) noexcept { return velmora_fdlibm_acos(x); }
TNR_API double tnr_math_atan(double x) noexcept { return velmora_fdlibm_atan(x); }
TNR_API double tnr_math_atan2(double y, double x) noexcept { return velmora_fdlibm_atan2(y, x); }
TNR_API double tnr_math_sinh(double x) noexcept { return velmora_fdlibm_sinh(x); }
TNR_API double tnr_math_cosh(double x) noexcept { return velmora_fdlibm_cosh(x); }
TNR_API double tnr_math_tanh(double x) noexcept { return velmora_fdlibm_tanh(x); }
TNR_API double tnr_math_cbrt(double x) noexcept { return velmora_fdlibm_cbrt(x); }
TNR_API double tnr_math_expm1(double x) noexcept { return velmora_fdlibm_expm1(x); }
TNR_API double tnr_math_log(double x) noexcept { return velmora_fdlibm_log(x); }
TNR_API double tnr_math_log1p(double x) noexcept { return velmora_fdlibm_log1p(x); }
TNR_API double tnr_math_log10(double x) noexcept { return velmora_fdlibm_log10(x); }

// fdlibm has no log2; the C library's is correctly rounded in practice and
// exact at powers of two.
TNR_API double tnr_math_log2(double x) noexcept { return std::log2(x); }

TNR_API double tnr_math_exp(double x) noexcept {
    if (x == 1.0) return 2.718281828459045;
    return velmora_fdlibm_exp(x);
}

TNR_API double tnr_math_pow(double x, double y) noexcept {
    if (y == 0.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return nan_value;
    if (std::fabs(x) == 1.0 && std::isinf(y)) return nan_value;
    // fdlibm's pow can lose the sign of a negative base raised to a large
    // odd integer; the magnitude does not depend on the sign, so compute it
    // from -x and put the sign back.
    if (x < 0 && odd_integer(y)) return -velmora_fdlibm_pow(-x, y);
    return velmora_fdlibm_pow(x, y);
}

TNR_API double tnr_math_asinh(double x) noexcept {
    if (x == 0.0 || !std::isfinite(x)) return x;
    const double t = std::fabs(x);
    const double w = t > hyperbolic_large ? velmora_fdlibm_log(t) + ln2
                                          : velmora_fdlibm_log1p(t + t * t / (std::sqrt(t * t + 1.0) + 1.0));
    return x < 0 ? -w : w;
}

TNR_API double tnr_math_acosh(double x) noexcept {
    if (std::isnan(x) || x < 1.0) return nan_value;
    if (x == 1.0) return 0.0;
    if (x == inf_value) return inf_value;
    const double c = x - 1.0;
    if (c < 1e-8) return std::sqrt(2.0 * c);
    if (x > hyperbolic_large) return velmora_fdlibm_log(x) + ln2;
    return velmora_fdlibm_log1p(c + std::sqrt(c * (x + 1.0)));
}

TNR_API double tnr_math_atanh(double x) noexcept {
    if (x == 0.0 || std::isnan(x)) return x;
    if (x == 1.0) return inf_value;
    if (x == -1.0) return -inf_value;
    const double t = std::fabs(x);
    if (t > 1.0) return nan_value;
    const double w = 0.5 * velmora_fdlibm_log1p(2.0 * t / (1.0 - t));
    return x < 0 ? -w : w;
}
