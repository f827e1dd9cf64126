// Number to text, the number predicates and the 32-bit operators.
#include "runtime/core/tnr_num.h"

#include "runtime/core/tnr_str.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr double two_pow_32 = 4294967296.0;
constexpr double two_pow_minus_32 = 1.0 / 4294967296.0;
constexpr int mantissa_bits = 52;
constexpr int exponent_bias = 1023;

uint64_t bits_of(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Decimal digits of v (1 <= v < 2^53) into out, most significant first; no
// trailing zeros: they are counted into *zeros instead. Returns the count.
int32_t integer_digits(char *out, uint64_t v, int32_t *zeros) {
    int32_t z = 0;
    while (v % 10 == 0) {
        v /= 10;
        ++z;
    }
    char tmp[20];
    int32_t k = 0;
    while (v != 0) {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    for (int32_t i = 0; i < k; ++i) out[i] = tmp[k - 1 - i];
    out[k] = '\0';
    *zeros = z;
    return k;
}

// The integer value of x when it is an integer from 1 to below 2^53, read
// from the bits: base-2 exponent 0..52 and no set mantissa bit below the
// radix point.
bool small_integer(double x, uint64_t *out) {
    const uint64_t u = bits_of(x);
    if (u >> 63) return false;
    const int e = static_cast<int>((u >> mantissa_bits) & 0x7ff) - exponent_bias;
    if (e < 0 || e > mantissa_bits) return false;
    const uint64_t m = (u & ((uint64_t{1} << mantissa_bits) - 1)) | (uint64_t{1} << mantissa_bits);
    const int frac = mantissa_bits - e;
    if (frac > 0 && (m & ((uint64_t{1} << frac) - 1)) != 0) return false;
    *out = m >> frac;
    return true;
}

char *put_uint(char *p, uint32_t v) {
    char tmp[10];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k > 0) *p++ = tmp[--k];
    return p;
}

char *put_text(char *p, const char *text) {
    const size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

double as_signed(uint32_t u) { return static_cast<double>(static_cast<int32_t>(u)); }

}  // namespace

TNR_API int32_t tnr_f64_digits(char *buffer, int32_t *point, double x) noexcept {
    if (!(x > 0.0) || !std::isfinite(x)) {
        buffer[0] = '0';
        buffer[1] = '\0';
        *point = 0;
        return 0;
    }
    uint64_t v;
    if (small_integer(x, &v)) {
        int32_t zeros;
        const int32_t k = integer_digits(buffer, v, &zeros);
        *point = k + zeros;
        return k;
    }
    // Shortest digits in scientific form: d[.ddd]e(+|-)XX. The form is fixed
    // by the standard, independent of the locale.
    char sci[32];
    const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    const char *p = sci;
    const char *end = res.ptr;
    int32_t k = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') buffer[k++] = *p;
    }
    int32_t exp10 = 0;
    bool negative = false;
    if (p < end) ++p;  // 'e'
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (negative) exp10 = -exp10;
    while (k > 1 && buffer[k - 1] == '0') --k;  // shortest digits carry none; keep it so
    buffer[k] = '\0';
    // x = d1.d2..dk * 10^exp10 = 0.d1..dk * 10^(exp10 + 1)
    *point = exp10 + 1;
    return k;
}

TNR_API size_t tnr_f64_to_str(char *buffer, double x) noexcept {
    char *p = buffer;
    if (std::isnan(x)) {
        p = put_text(p, "NaN");
    } else if (x == 0.0) {
        *p++ = '0';
    } else if (std::isinf(x)) {
        p = put_text(p, x < 0 ? "-Infinity" : "Infinity");
    } else {
        if (x < 0) {
            *p++ = '-';
            x = -x;
        }
        char d[tnr_num_digits_size];
        int32_t n;
        const int32_t k = tnr_f64_digits(d, &n, x);
        if (k <= n && n <= 21) {
            std::memcpy(p, d, static_cast<size_t>(k));
            p += k;
            for (int32_t i = k; i < n; ++i) *p++ = '0';
        } else if (0 < n && n <= 21) {
            std::memcpy(p, d, static_cast<size_t>(n));
            p += n;
            *p++ = '.';
            std::memcpy(p, d + n, static_cast<size_t>(k - n));
            p += k - n;
        } else if (-6 < n && n <= 0) {
            *p++ = '0';
            *p++ = '.';
            for (int32_t i = 0; i < -n; ++i) *p++ = '0';
            std::memcpy(p, d, static_cast<size_t>(k));
            p += k;
        } else {
            *p++ = d[0];
            if (k > 1) {
                *p++ = '.';
                std::memcpy(p, d + 1, static_cast<size_t>(k - 1));
                p += k - 1;
            }
            *p++ = 'e';
            *p++ = n >= 1 ? '+' : '-';
            // n lies in -323..309, so |n - 1| fits any unsigned type.
            p = put_uint(p, static_cast<uint32_t>(n >= 1 ? n - 1 : 1 - n));
        }
    }
    *p = '\0';
    return static_cast<size_t>(p - buffer);
}

TNR_API tnr_str *tnr_f64_to_scrstr(double x) {
    char text[tnr_num_buffer_size];
    const size_t n = tnr_f64_to_str(text, x);
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text), n);
}

TNR_API bool tnr_num_is_finite(double x) noexcept { return std::isfinite(x); }

TNR_API bool tnr_num_is_nan(double x) noexcept { return std::isnan(x); }

TNR_API bool tnr_num_is_integer(double x) noexcept { return std::isfinite(x) && std::trunc(x) == x; }

TNR_API bool tnr_num_is_safe_integer(double x) noexcept {
    return tnr_num_is_integer(x) && std::fabs(x) <= tnr_max_safe_integer;
}

TNR_API bool tnr_num_same_value(double a, double b) noexcept {
    if (std::isnan(a)) return std::isnan(b);
    if (a == 0.0 && b == 0.0) return std::signbit(a) == std::signbit(b);
    return a == b;
}

TNR_API uint32_t tnr_to_uint32(double x) noexcept {
    if (!std::isfinite(x)) return 0;
    const double t = std::trunc(x);
    // r = t - trunc(t / 2^32) * 2^32, exactly, without a fused multiply-
    // subtract: scaling by a power of two is exact; below 2^53 both terms and
    // their difference are integers a double holds exactly, and above it
    // q * 2^32 lies between t / 2 and t, where a difference is exact.
    const double q = std::trunc(t * two_pow_minus_32);
    double r = t - q * two_pow_32;
    if (r < 0) r += two_pow_32;  // exact: r is an integer in (-2^32, 0)
    return tnr_f64_to_u32_sat(r);  // r in [0, 2^32), -0 included: no saturation
}

TNR_API double tnr_bit_and(double a, double b) noexcept { return as_signed(tnr_to_uint32(a) & tnr_to_uint32(b)); }

TNR_API double tnr_bit_or(double a, double b) noexcept { return as_signed(tnr_to_uint32(a) | tnr_to_uint32(b)); }

TNR_API double tnr_bit_xor(double a, double b) noexcept { return as_signed(tnr_to_uint32(a) ^ tnr_to_uint32(b)); }

TNR_API double tnr_bit_shl(double a, double b) noexcept {
    return as_signed(tnr_to_uint32(a) << (tnr_to_uint32(b) & 31));
}

TNR_API double tnr_bit_shr(double a, double b) noexcept {
    // C++20 defines >> of a negative int32_t as the arithmetic shift.
    return static_cast<double>(static_cast<int32_t>(tnr_to_uint32(a)) >> (tnr_to_uint32(b) & 31));
}

TNR_API double tnr_bit_ushr(double a, double b) noexcept {
    return static_cast<double>(tnr_to_uint32(a) >> (tnr_to_uint32(b) & 31));
}

TNR_API double tnr_bit_not(double x) noexcept { return as_signed(~tnr_to_uint32(x)); }
