#pragma once
// Buffer operations on Uint8 byte arrays (tnr_bytes kind 0, tnr_bytes.h):
// building, equality and order, search, fill, copy, byte swap, string writes,
// concatenation, byte lengths of strings, and fixed- and variable-width
// number reads and writes in either byte order.
//
// Offsets and lengths arrive as doubles and are validated here; every
// failure is a pending exception (RangeError "ERR_OUT_OF_RANGE" or
// "ERR_BUFFER_OUT_OF_BOUNDS", TypeError "ERR_INVALID_ARG_VALUE", RangeError
// "ERR_INVALID_BUFFER_SIZE") whose "Received" text is tnr_num_received's
// (tnr_hostarg.h); the target is unchanged when one is raised, and the
// operation returns 0, false or null as each says.
//
// Number types of the fixed-width read and write (index: type, bytes):
//   0 u8 1, 1 i8 1, 2 u16 2, 3 i16 2, 4 u32 4, 5 i32 4, 6 f32 4, 7 f64 8;
//   any other index is 4 bytes wide, reads 0 and stores nothing.
// Byte order: non-zero little-endian, zero big-endian. Variable-width
// integers have 1 to 6 bytes.
//
// Ownership: byte arrays, strings and lists are borrowed; results that are
// arrays are new references (the fill and swap forms return the same buffer
// with one more reference). Exhausted memory traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

struct tnr_str;
struct tnr_bytes;
struct tnr_arr;

// New typed array of kind (0 Uint8, 1 Uint32, 2 Float32, 3 Int32, 4 Float64)
// from a number array; integer kinds take each number modulo 2^32.
TNR_API tnr_bytes *tnr_bytes_from_arr(int32_t kind, tnr_arr *numbers);
TNR_API bool tnr_bytes_equals(tnr_bytes *a, tnr_bytes *b);
// -1, 0 or 1 (0 also after an error); count (0 to 4) says how many of the
// optional bounds were given, in order.
TNR_API double tnr_bytes_compare(tnr_bytes *source, tnr_bytes *target, int32_t count, double target_start,
                                 double target_end, double source_start, double source_end);
// First (forward non-zero) or last match of needle, or -1; width 2 searches
// even positions only.
TNR_API double tnr_bytes_index_of(tnr_bytes *haystack, tnr_bytes *needle, int32_t forward, double byte_offset,
                                  int32_t width);
TNR_API double tnr_bytes_index_of_num(tnr_bytes *haystack, int32_t forward, double value, double byte_offset);
// New (buf itself) or null; count (0 to 2) says whether offset and end were given.
TNR_API tnr_bytes *tnr_bytes_fill(tnr_bytes *buf, tnr_bytes *value, int32_t count, double offset, double end);
TNR_API tnr_bytes *tnr_bytes_fill_num(tnr_bytes *buf, double value, int32_t count, double offset, double end);
TNR_API tnr_bytes *tnr_bytes_fill_str(tnr_bytes *buf, tnr_str *text, tnr_str *encoding, int32_t count, double offset,
                                      double end);
// Bytes copied; count (0 to 3) says how many of the optional bounds were given.
TNR_API double tnr_bytes_copy_into(tnr_bytes *source, tnr_bytes *target, int32_t count, double target_start,
                                   double source_start, double source_end);
// New (buf itself) or null; size 2, 4 or 8.
TNR_API tnr_bytes *tnr_bytes_swap(tnr_bytes *buf, double size);
// Bytes written.
TNR_API double tnr_bytes_write_str(tnr_bytes *buf, tnr_str *text, tnr_str *encoding, int32_t has_length,
                                   double offset, double length);
// New: every typed array of the list (an array of kind 4), in order.
TNR_API tnr_bytes *tnr_bytes_concat(tnr_arr *list);
// New: exactly total bytes (zero-filled past the arrays), or null.
TNR_API tnr_bytes *tnr_bytes_concat_len(tnr_arr *list, double total);
TNR_API double tnr_bytes_byte_length_str(tnr_str *text, tnr_str *encoding);
TNR_API double tnr_bytes_read_num(tnr_bytes *buf, int32_t type, int32_t little_endian, double offset);
// offset + size, or 0 after an error.
TNR_API double tnr_bytes_write_num(tnr_bytes *buf, int32_t type, int32_t little_endian, double value, double offset);
TNR_API double tnr_bytes_read_var(tnr_bytes *buf, int32_t is_signed, int32_t little_endian, double offset,
                                  double byte_length);
// offset + byteLength, or 0 after an error.
TNR_API double tnr_bytes_write_var(tnr_bytes *buf, int32_t is_signed, int32_t little_endian, double value,
                                   double offset, double byte_length);

// Shared range checks (hidden). validate_off: a negative max means no upper
// bound; false after raising. bounds_error raises the access-bounds form.
bool tnr_bytes_validate_off(const char *name, double value, double max);
void tnr_bytes_bounds_error(const char *name, double value, double max);
