#pragma once
// Numbers: the canonical number-to-text conversion, its digit generator, the
// number predicates, ToUint32 and the script's 32-bit bitwise operators.
//
// Every script number is an IEEE 754 double. Invariants of the text form:
//   - NaN is "NaN", both zeros are "0", the infinities "Infinity" and
//     "-Infinity"; every other value is written with the fewest significant
//     decimal digits that read back to the same double (digits 1 to 17), plain
//     when the decimal point position n lies in -6 < n <= 21, otherwise as
//     d[.ddd]e+N / e-N.
//   - The text is ASCII, at most tnr_num_text_max characters, NUL-terminated,
//     and independent of the process locale.
//   - Integers from 1 to below 2^53 take a fast path of plain integer digits;
//     everything else gets its shortest digits from std::to_chars in
//     scientific form (Ryu in libstdc++). The plain std::to_chars form is never
//     used: it writes exact digits for large integers, where the script pads
//     the shortest digits with zeros (2^60 is "1152921504606847000").
//
// 32-bit operators: operands go through ToUint32; results come back as
// doubles, read as signed 32-bit except for the logical right shift.
//
// Ownership: only tnr_f64_to_scrstr returns a value (new). Everything else
// works on doubles and on a caller's buffer, allocates nothing, never traps
// and is reentrant.

#include "runtime/core/tnr_base.h"

struct tnr_str;

// Longest text tnr_f64_to_str writes (e.g. "-1.2345678901234567e-308" is 24).
inline constexpr size_t tnr_num_text_max = 25;
// Room a caller gives tnr_f64_to_str (the text, its NUL and slack).
inline constexpr size_t tnr_num_buffer_size = 32;
// Room tnr_f64_digits needs: 17 digits and the NUL.
inline constexpr size_t tnr_num_digits_size = 18;

// For a positive, finite, non-zero x: writes its shortest decimal digits
// d1..dk (no trailing zeros, then a NUL) into buffer (at least
// tnr_num_digits_size bytes), stores the point position n with
// x = 0.d1..dk * 10^n, and returns k (1 to 17). Any other x writes "0",
// stores 0 and returns 0.
TNR_API int32_t tnr_f64_digits(char *buffer, int32_t *point, double x) noexcept;

// Writes the text of x into buffer (at least tnr_num_buffer_size bytes) with
// a NUL and returns its length without the NUL.
TNR_API size_t tnr_f64_to_str(char *buffer, double x) noexcept;

// New: a string holding the text of x (count 1, capacity = length).
// Traps "tarnlex: out of memory\n" when it cannot be allocated.
TNR_API tnr_str *tnr_f64_to_scrstr(double x);

// Predicates.
TNR_API bool tnr_num_is_finite(double x) noexcept;
TNR_API bool tnr_num_is_nan(double x) noexcept;
TNR_API bool tnr_num_is_integer(double x) noexcept;       // finite and == trunc(x)
TNR_API bool tnr_num_is_safe_integer(double x) noexcept;  // integer, |x| <= 2^53 - 1
// SameValue: NaN equals NaN, +0 and -0 differ, otherwise ==.
TNR_API bool tnr_num_same_value(double a, double b) noexcept;

// ToUint32: NaN and the infinities give 0; otherwise trunc(x) modulo 2^32.
// Reading the result as int32_t gives ToInt32.
TNR_API uint32_t tnr_to_uint32(double x) noexcept;

TNR_API double tnr_bit_and(double a, double b) noexcept;
TNR_API double tnr_bit_or(double a, double b) noexcept;
TNR_API double tnr_bit_xor(double a, double b) noexcept;
TNR_API double tnr_bit_shl(double a, double b) noexcept;   // a << (b & 31), signed
TNR_API double tnr_bit_shr(double a, double b) noexcept;   // signed a >> (b & 31)
TNR_API double tnr_bit_ushr(double a, double b) noexcept;  // unsigned a >>> (b & 31)
TNR_API double tnr_bit_not(double x) noexcept;             // ~a, signed
