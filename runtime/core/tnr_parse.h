#pragma once
// Text to number: ToNumber of a string, parseInt and parseFloat.
//
// Input: a tnr_str read as bytes up to its length. The bytes need not be
// well-formed UTF-8 (files read raw, host input): every decoder here stops at
// the string's length, and a sequence cut short by the end, or a stray
// continuation byte, is never white space.
//
// White space (for trimming, judged on decoded code points; a lead byte below
// 0x80 is one byte, below 0xE0 two, below 0xF0 three, otherwise four;
// continuation bytes are not validated): 9 to 13, 32, 0xA0, 0x1680, 0x2000 to
// 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000 and 0xFEFF.
//
// Digit values: "0"-"9" are 0-9, "a"-"z" and "A"-"Z" are 10-35.
//
// Decimal literals are validated here and converted by strtod under the C
// locale; digits in a radix go through tnr_digits_to_double:
//   - radix 10 and the powers of two: exact, nearest double, ties to even. A
//     64-bit accumulator covers short strings; longer ones continue in a
//     multi-word integer that stops growing once its bit length passes 1025
//     (the result is then certainly +Infinity), so any digit string costs
//     linear time and bounded memory.
//   - every other radix: chunks whose multiplier R^k stays at or below
//     119304647 are folded into a double with one fused multiply-add each.
//
// Ownership: every string argument is borrowed; nothing here returns a value.
// Malformed text gives NaN, never an error. The only failure is exhausted
// memory for the heap copy of a decimal literal of 64 bytes or more, which
// traps "tarnlex: out of memory\n". All functions are reentrant.

#include "runtime/core/tnr_base.h"

struct tnr_str;

// Literals shorter than this are copied to the stack for strtod.
inline constexpr size_t tnr_parse_stack_literal = 64;
// Past this many bits a digit string's value is beyond every finite double.
inline constexpr uint32_t tnr_parse_inf_bits = 1025;
// Largest chunk multiplier of the fused fold (fits its digit chunk in 32 bits
// for radix 36: 119304647 * 36 < 2^32).
inline constexpr uint32_t tnr_parse_chunk_limit = 119304647;

// ToNumber of a string. Borrowed: text.
TNR_API double tnr_string_to_number(const tnr_str *text);
// parseInt(text, radix). Borrowed: text.
TNR_API double tnr_parse_int(const tnr_str *text, double radix);
// parseFloat(text). Borrowed: text.
TNR_API double tnr_parse_float(const tnr_str *text);
// The value of count digit bytes, every one a valid digit of radix (2 to 36),
// no sign. Borrowed: digits.
TNR_API double tnr_digits_to_double(const uint8_t *digits, size_t count, uint32_t radix);

// The digit value of byte c (0 to 35), or 255.
inline uint8_t tnr_digit_value(uint8_t c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 10);
    return 255;
}
// True for the white-space code points above.
TNR_API bool tnr_is_space_cp(uint32_t cp) noexcept;
// Byte length of the white-space character starting at p[0] (n > 0 bytes
// available), or 0 when it is not white space.
TNR_API size_t tnr_space_at(const uint8_t *p, size_t n) noexcept;
// Byte length of the white-space character ending at p[n - 1] (n > 0), or 0.
TNR_API size_t tnr_space_before(const uint8_t *p, size_t n) noexcept;
