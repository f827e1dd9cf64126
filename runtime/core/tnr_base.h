#pragma once
// Common ground of the script-value runtime: fixed-width types, the export
// macro, and the checked conversions from double to integer.
//
// Every runtime function is a flat C function named tnr_<family>_<operation>.
// Declare it with TNR_API so that it keeps C linkage and leaves the module
// (the build hides everything else). Runtime code is C++ compiled with
// exceptions: a trap unwinds through runtime frames to the boundary of the
// exported function that was entered (tnr_trap.h), so no runtime function is
// declared noexcept unless it can never trap.
//
// Ownership, the one rule every header repeats at each function:
//   "new"       the function returns a new reference; the caller releases it.
//   "takes"     the function takes over the reference the caller hands it.
//   "borrowed"  the function only looks; the caller keeps its reference.
// Every heap value starts with a signed 64-bit reference count; -1 marks an
// immortal static that is never counted or freed.
//
// Double to integer: a bare cast of a NaN, an infinity or an out-of-range
// double is undefined behaviour in C++. Every conversion in the runtime goes
// through one of the helpers below, each of which defines all inputs.

#include <cstddef>
#include <cstdint>

#define TNR_API extern "C" __attribute__((visibility("default")))
#define TNR_NORETURN __attribute__((noreturn))

// Script numbers are doubles; integers from 0 to 2^53 are exact.
inline constexpr double tnr_max_safe_integer = 9007199254740991.0;  // 2^53 - 1

// Truncates toward zero; NaN gives 0; values beyond the int64 range saturate.
constexpr int64_t tnr_f64_to_i64_sat(double d) noexcept {
    if (!(d == d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;  // 2^63
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Truncates toward zero; NaN and everything below 1 give 0; 2^64 and above
// give UINT64_MAX.
constexpr uint64_t tnr_f64_to_u64_sat(double d) noexcept {
    if (!(d >= 1.0)) return 0;  // NaN, negatives and fractions below 1
    if (d >= 18446744073709551616.0) return UINT64_MAX;  // 2^64
    return static_cast<uint64_t>(d);
}

// Truncates toward zero; NaN gives 0; saturates at the int32 range.
constexpr int32_t tnr_f64_to_i32_sat(double d) noexcept {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Truncates toward zero; NaN and everything below 1 give 0; saturates at
// UINT32_MAX.
constexpr uint32_t tnr_f64_to_u32_sat(double d) noexcept {
    if (!(d >= 1.0)) return 0;
    if (d >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(d);
}

// True when d is an integer from 0 to 2^53 - 1 (an exact index or length,
// -0 counting as 0) and stores it in *out. NaN, infinities, fractions,
// negatives and larger values return false and leave *out alone.
constexpr bool tnr_f64_exact_index(double d, uint64_t *out) noexcept {
    if (!(d >= 0.0) || d > tnr_max_safe_integer) return false;
    const uint64_t u = static_cast<uint64_t>(d);
    if (static_cast<double>(u) != d) return false;
    *out = u;
    return true;
}

// Unsigned size arithmetic that reports overflow instead of wrapping.
constexpr bool tnr_size_add(size_t a, size_t b, size_t *out) noexcept {
    return !__builtin_add_overflow(a, b, out);
}
constexpr bool tnr_size_mul(size_t a, size_t b, size_t *out) noexcept {
    return !__builtin_mul_overflow(a, b, out);
}
