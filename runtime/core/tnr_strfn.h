#pragma once
// String methods: character access, searching, slicing, repeating,
// trimming, filling to a length, building from UTF-16 code units, and URI
// encoding and decoding.
//
// Positions and counts arrive as doubles in UTF-16 code units and are
// normalised alike: NaN becomes 0, anything else is truncated toward zero.
// They are converted to byte offsets through the UTF-16 index cache
// (tnr_utf16.h): an index between the two units of a surrogate pair maps to
// the pair's first byte with the inside-pair flag set. A lone surrogate
// cannot be stored, so whatever would produce half a pair produces U+FFFD
// (EF BF BD) instead.
//
// The bytes may be ill-formed (files read raw, host input): every decoder
// here is bounded by the string's length, a character is a lead byte and the
// continuation bytes after it (the index cache's boundaries), and a
// character whose byte count does not match its lead byte decodes as U+FFFD.
//
// White space for trimming: U+0009 to U+000D, U+0020, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
//
// URI sets (bytes). Kept by every encoder: A-Z a-z 0-9 - _ . ! ~ * ' ( ).
// Kept also by tnr_encode_uri: # $ & + , / : ; = ? @. Every other byte
// becomes %XX with uppercase hexadecimal digits.
//
// Results: every operation returns a new reference. Empty results are
// tnr_lit_empty and one-byte ASCII results of character access, slicing and
// trimming and splitting the static tnr_ascii1 strings; other results are
// new strings.
// Ownership: string arguments are borrowed.
// Failures: exhausted memory and sizes beyond the address space trap
// "tarnlex: out of memory\n"; a negative or infinite repeat count traps
// "tarnlex: RangeError: Invalid count value\n"; malformed percent-encoding
// makes tnr_str_decode_uri_component throw a URIError ("URI malformed") and
// return null. Positions out of range are not errors.

#include "runtime/core/tnr_base.h"

struct tnr_str;
struct tnr_arr;
struct tnr_bytes;

// Largest pad target (in units) before the filler is refused as too large.
inline constexpr double tnr_pad_max_target = 4611686018427387904.0;  // 2^62
// Room a repeat must leave in a size_t beyond the result.
inline constexpr uint64_t tnr_repeat_headroom = 26;

// Character access. Borrowed: s.
TNR_API double tnr_str_char_code_at(tnr_str *s, double position);
TNR_API tnr_str *tnr_str_char_at(tnr_str *s, double position);
TNR_API tnr_str *tnr_str_cp_at(tnr_str *s, double position);

// Searching. Borrowed: s, sub.
TNR_API double tnr_str_index_of(tnr_str *s, const tnr_str *sub, double position);
TNR_API double tnr_str_last_index_of(tnr_str *s, const tnr_str *sub);

// Slicing, repeating, trimming, filling. Borrowed: every string.
TNR_API tnr_str *tnr_str_slice(tnr_str *s, double start, double end);
TNR_API tnr_str *tnr_str_substring(tnr_str *s, double a, double b);
TNR_API tnr_str *tnr_str_repeat(tnr_str *s, double count);
TNR_API tnr_str *tnr_str_trim(tnr_str *s);
TNR_API tnr_str *tnr_str_trim_start(tnr_str *s);
TNR_API tnr_str *tnr_str_trim_end(tnr_str *s);
TNR_API tnr_str *tnr_pad_impl(tnr_str *s, tnr_str *fill, bool at_start, double target);
TNR_API tnr_str *tnr_str_pad_start(tnr_str *s, tnr_str *fill, double target);
TNR_API tnr_str *tnr_str_pad_end(tnr_str *s, tnr_str *fill, double target);

// Splitting: a new string array (element kind 2). tnr_str_split passes the
// limit 4294967295; the limit goes through ToUint32. Borrowed: s, sep.
TNR_API tnr_arr *tnr_str_split(tnr_str *s, tnr_str *sep);
TNR_API tnr_arr *tnr_str_split_limit(tnr_str *s, tnr_str *sep, double limit);

// Building from n code units: unit(context, i) gives element i as a number,
// read through ToUint32 and then its low 16 bits. Borrowed: context.
typedef double (*tnr_unit_fn)(void *context, uint64_t index);
TNR_API tnr_str *tnr_str_from_units(uint64_t count, tnr_unit_fn unit, void *context);
// From the elements of a number array or of a typed array. Borrowed: units.
TNR_API tnr_str *tnr_str_from_char_code(const tnr_arr *units);
TNR_API tnr_str *tnr_str_from_char_code_bytes(const tnr_bytes *units);

// URI encoding and decoding. Borrowed: s.
TNR_API tnr_str *tnr_encode_uri_impl(tnr_str *s, bool keep_reserved);
TNR_API tnr_str *tnr_encode_uri_component(tnr_str *s);
TNR_API tnr_str *tnr_str_encode_uri_component(tnr_str *s);
TNR_API tnr_str *tnr_encode_uri(tnr_str *s);
// New string, or null when the input is malformed.
TNR_API tnr_str *tnr_str_decode_uri_component_try(tnr_str *s);
// New string, or null with a URIError pending.
TNR_API tnr_str *tnr_str_decode_uri_component(tnr_str *s);
