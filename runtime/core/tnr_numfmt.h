#pragma once
// Number methods that make new strings: toExponential(), toFixed(digits)
// and the en-US locale's default number format.
//
// Invariants of every result:
//   - ASCII except the en-US infinity sign (U+221E), NUL-terminated, written
//     without the C library's formatting, so the process locale never shows
//     and no rounding mode of printf applies.
//   - toExponential gives the shortest digits that read back to the same
//     double (tnr_f64_digits) as d[.ddd]e+N / e-N.
//   - toFixed works on the double's exact binary value; an exact half rounds
//     up in magnitude. toFixed(0) has a fast path of its own.
//   - en-US rounds the shortest digits (not the exact value) to at most three
//     fraction digits, halves up in magnitude, with "," between groups of
//     three integer digits.
//
// Ownership: every result is a new string (count 1). Failures: a digit count
// outside [0, 100] makes a RangeError pending and returns null; a string
// that cannot be allocated traps "tarnlex: out of memory\n". Reentrant.

#include "runtime/core/tnr_base.h"

struct tnr_str;

// Largest digit count toFixed accepts.
inline constexpr int32_t tnr_fixed_max_digits = 100;
// |x| from here on is written in its plain number text by toFixed.
inline constexpr double tnr_fixed_plain_limit = 1e21;

// New: toExponential() with no argument.
TNR_API tnr_str *tnr_num_to_exponential(double x);
// New: toFixed(0).
TNR_API tnr_str *tnr_num_to_fixed0(double x);
// New: toFixed(digits), or null with a RangeError pending.
TNR_API tnr_str *tnr_num_to_fixed(double x, double digits);
// New: Intl.NumberFormat("en-US").format(x).
TNR_API tnr_str *tnr_intl_num_format_en_us(double x);
