#pragma once
// Argument checks and error texts shared by every family of the host library.
//
// Host-library failures take the two channels of the runtime: what a program
// can catch is a pending exception (kind 0 Error, 1 TypeError, 2 RangeError,
// with a message and mostly a code such as "ERR_OUT_OF_RANGE"), after which
// the operation returns 0, false or null; exhausted memory and broken
// invariants are traps.
//
// Numbers arrive as doubles. A double never meets a bare cast here: it is
// first validated, or taken through one of the checked conversions of
// tnr_base.h (tnr_f64_to_i32_sat and friends) or tnr_to_uint32.
//
// Texts handed to the system (paths, names, values) go through tnr_host_cstr:
// a runtime string may hold NUL bytes, and a path cut at its first NUL would
// name another file than the one the program shows, so such a string is
// refused before any call.
//
// Ownership: strings passed in are borrowed; nothing here returns a
// reference. tnr_host_text owns its heap block and frees it on destruction.

#include "runtime/core/tnr_base.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>

struct tnr_str;

// Room for a "Received" text: a Number text (at most 25 bytes) with up to
// eight group underscores, and the NUL.
inline constexpr size_t tnr_received_size = 48;

// Writes the "Received" text of value into out (tnr_received_size bytes) and
// returns its length: the Number text, and for a finite integer whose
// magnitude is above 2^32 an underscore before every group of three characters
// counted from the right, while at least one character (a leading minus sign
// not counting) stays in front: 4294967297 -> "4_294_967_297",
// 1e21 -> "1e_+21".
TNR_API size_t tnr_num_received(char *out, double value) noexcept;

// A growable byte text for building messages. Exhausted memory traps
// "tarnlex: out of memory\n". Always NUL-terminated after the first append.
struct tnr_host_text {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;

    tnr_host_text() = default;
    tnr_host_text(const tnr_host_text &) = delete;
    tnr_host_text &operator=(const tnr_host_text &) = delete;
    ~tnr_host_text();

    void reserve(size_t more);
    void put(const void *bytes, size_t count);
    void put(const char *text);
    void put_char(char c);
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char *format, va_list args);
    // The Received text of value.
    void put_received(double value);
    // bytes as the script's inspection shows a string: quoted (single quotes,
    // or double quotes / backticks when the text holds single quotes), with
    // control characters, the quote and the backslash escaped.
    void put_inspected(const uint8_t *bytes, size_t count);
    const uint8_t *bytes() const noexcept { return reinterpret_cast<const uint8_t *>(data); }
};

// Raises an error of kind with code (null for none) and a printf-formatted
// message sized exactly to its text.
TNR_API void tnr_host_throwf(int32_t kind, const char *code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// RangeError "ERR_OUT_OF_RANGE":
//   The value of "<name>" is out of range. It must be <must>. Received <text>
// where <text> is the Received text of value.
TNR_API void tnr_host_throw_range(const char *name, const char *must, double value);
// The same with the value's plain Number text (no group underscores).
TNR_API void tnr_host_throw_range_plain(const char *name, const char *must, double value);

// TypeError "ERR_INVALID_ARG_VALUE":
//   The argument '<name>' <what>. Received <inspected bytes>
// the inspection cut to 128 bytes (at a character boundary) followed by "...".
TNR_API void tnr_host_throw_arg_value(const char *name, const char *what, const uint8_t *bytes, size_t count);

// The string's NUL-terminated text for a system call (borrowed; valid while s
// lives), or null after raising the TypeError "ERR_INVALID_ARG_VALUE"
//   The argument '<name>' must be a string without null bytes. Received '...'
// when the text holds a NUL byte. A null string traps as an internal error.
TNR_API const char *tnr_host_cstr(const tnr_str *s, const char *name);

// The same check for a path argument: the message is the one the script's own
// file functions give,
//   The argument '<name>' must be a string, Uint8Array, or URL without null bytes. Received ...
TNR_API const char *tnr_host_path(const tnr_str *s, const char *name);

// True when d is finite and has no fractional part.
inline bool tnr_host_is_int(double d) noexcept { return std::isfinite(d) && std::trunc(d) == d; }

// True when value is an integer from lo to hi. Otherwise false after raising the
// RangeError "ERR_OUT_OF_RANGE" above for name, whose <must> is "an integer" when
// value is not one and range (the bounds as the message shows them) when it lies
// outside them.
inline bool tnr_host_int_in(const char *name, double value, double lo, double hi, const char *range) {
    if (!tnr_host_is_int(value)) {
        tnr_host_throw_range(name, "an integer", value);
        return false;
    }
    if (value < lo || value > hi) {
        tnr_host_throw_range(name, range, value);
        return false;
    }
    return true;
}
