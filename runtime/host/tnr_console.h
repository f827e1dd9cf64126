#pragma once
// Console printing and raw writes to standard output and standard error.
//
// A console call receives a count and a contiguous run of tnr_console_arg
// records: an i32 tag (0 number, 1 string, 2 boolean) and one payload word
// (the double, a borrowed tnr_str reference, or a boolean in its low byte).
// Arguments are printed in order, separated by one space; a number prints as
// "-0" for negative zero and otherwise as its Number text, a string prints its
// bytes (all of its length, NUL bytes included), a boolean "true" or "false",
// and a record with any other tag prints nothing (its separating space is
// still written). Then a line feed and a flush.
//
// Ordering rule: whatever goes to standard error is written only after
// standard output has been flushed, so an error line never overtakes output
// written before it.
//
// Ownership: every string argument is borrowed. Nothing here traps; write
// failures show only in the returned flush result.

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;

inline constexpr int32_t tnr_console_number = 0;
inline constexpr int32_t tnr_console_string = 1;
inline constexpr int32_t tnr_console_boolean = 2;

struct tnr_console_arg {
    int32_t tag;
    union {
        double f64;
        tnr_str *str;  // borrowed
        uint64_t word;  // boolean: low byte
    } payload;
};
static_assert(offsetof(tnr_console_arg, payload) == 8);
static_assert(sizeof(tnr_console_arg) == 16);

// Prints the arguments to standard output, a line feed, and flushes.
TNR_API void tnr_console_log(double count, const tnr_console_arg *args);
// Flushes standard output, then prints the same way to standard error.
TNR_API void tnr_console_error(double count, const tnr_console_arg *args);

// Writes the bytes unchanged: fd 2 to standard error (after flushing standard
// output), any other fd to standard output. Length 0 writes nothing; the
// stream is flushed in every case and the flush result (0 or EOF) returned.
TNR_API int32_t tnr_stdio_write(int32_t fd, const uint8_t *data, uint64_t length);
// tnr_stdio_write of the string's bytes to fd 1 or 2; true.
TNR_API bool tnr_process_stdout_write(const tnr_str *text);
TNR_API bool tnr_process_stderr_write(const tnr_str *text);
// fd truncated to an integer: 2 means standard error, anything else standard
// output; true.
TNR_API bool tnr_proc_stream_write(const tnr_str *text, double fd);
