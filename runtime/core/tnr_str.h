#pragma once
// String objects.
//
// Layout (one block):
//   rc        int64   reference count; -1 for immortal statics
//   len       uint64  byte length of the text
//   cap       uint64  bytes available for text (cap >= len)
//   bytes[]   cap + 1 bytes: UTF-8 text, bytes[len] == 0 always
// Invariants:
//   - The bytes are well-formed UTF-8; a lone surrogate is stored as U+FFFD,
//     so every string is well formed.
//   - Positions that programs see are UTF-16 code units (tnr_utf16.h
//     converts); lengths and indices cross the interface as doubles.
//   - Strings are immutable except for the in-place append of
//     tnr_str_concat, which only changes a string holding exactly one
//     reference.
//   - Results that are empty, "true", "false" or one ASCII character come from
//     the immortal statics below wherever an operation says so.
//   - One released buffer of capacity 512 or more is kept as the spare and
//     reused by an allocation needing n bytes when n <= cap and cap / 4 <= n.
//
// Ownership (as in tnr_gc.h): "new" returns a new reference; "takes" takes
// over the caller's reference; "borrowed" only looks. Every function below
// says which applies to each string argument and result.
//
// Exhausted memory anywhere here traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str {
    int64_t rc;
    uint64_t len;
    uint64_t cap;
    uint8_t bytes[];  // cap + 1
};
static_assert(offsetof(tnr_str, rc) == 0);
static_assert(offsetof(tnr_str, len) == 8);
static_assert(offsetof(tnr_str, cap) == 16);
static_assert(offsetof(tnr_str, bytes) == 24);
static_assert(sizeof(tnr_str) == 24);

// The layout of an immortal string whose text is N - 1 bytes plus the NUL:
// what static strings (the core's and the compiled program's literals) are
// declared as. Use through tnr_str_lit.
template <size_t N>
struct tnr_str_static {
    int64_t rc;
    uint64_t len;
    uint64_t cap;
    uint8_t bytes[N];
};
static_assert(offsetof(tnr_str_static<1>, bytes) == offsetof(tnr_str, bytes));

// Builds an immortal static from a string literal (length = capacity = the
// literal's byte count):  static constinit auto k_name = tnr_str_make("name");
template <size_t N>
consteval tnr_str_static<N> tnr_str_make(const char (&text)[N]) {
    tnr_str_static<N> s{-1, N - 1, N - 1, {}};
    for (size_t i = 0; i < N; ++i) s.bytes[i] = static_cast<uint8_t>(text[i]);
    return s;
}

// Borrowed view of a static as a string (it never dies, so no count).
template <size_t N>
inline tnr_str *tnr_str_lit(const tnr_str_static<N> &s) noexcept {
    return reinterpret_cast<tnr_str *>(const_cast<tnr_str_static<N> *>(&s));
}

// Spare rule threshold: released buffers of at least this capacity are kept.
inline constexpr uint64_t tnr_str_spare_min = 512;

// The core's statics (immortal; using one needs no retain).
TNR_API const tnr_str_static<2> tnr_ascii1[128];  // code c: length 1, bytes {c, 0}
TNR_API const tnr_str_static<1> tnr_lit_empty;
TNR_API const tnr_str_static<5> tnr_lit_true;
TNR_API const tnr_str_static<6> tnr_lit_false;
TNR_API const tnr_str_static<4> tnr_lit_fffd;  // EF BF BD

// The spare buffer (count 0 while kept), or null.
TNR_API tnr_str *tnr_str_spare;

// Borrowed static for ASCII code c (0..127).
inline tnr_str *tnr_str_ascii(uint8_t c) noexcept { return tnr_str_lit(tnr_ascii1[c & 0x7F]); }
inline tnr_str *tnr_str_empty(void) noexcept { return tnr_str_lit(tnr_lit_empty); }

// Retain: count + 1 unless immortal; returns s (the new reference).
inline tnr_str *tnr_str_retain(tnr_str *s) noexcept {
    if (s != nullptr && s->rc != -1) s->rc += 1;
    return s;
}

// New: count 1, capacity = length, a copy of the bytes and the NUL. Never
// uses the spare. Borrowed: bytes (may be null when length is 0).
TNR_API tnr_str *tnr_str_new(const uint8_t *bytes, size_t length);
// New: count 1, the given length, room for at least capacity bytes under the
// spare rule; the bytes are not initialised: the caller writes them and the
// NUL at [length]. capacity below length counts as length.
TNR_API tnr_str *tnr_str_alloc_raw(size_t length, size_t capacity);
// Takes s (a heap string with count 1 and capacity >= its length; anything
// else traps as an internal error) and returns it, possibly moved, with the
// new capacity (at least its length). Purges its UTF-16 index entries first.
TNR_API tnr_str *tnr_str_regrow(tnr_str *s, size_t capacity);
// Takes: one reference. Null and immortal strings are ignored. At zero the
// index entries are purged and the buffer becomes the spare (capacity >= 512,
// replacing and freeing the previous spare) or is freed.
TNR_API void tnr_str_release(tnr_str *s);
// Callback-triple forms: retain returns its argument with one reference
// added; release = tnr_str_release.
TNR_API void *tnr_str_retain_v(void *s);
TNR_API void tnr_str_release_v(void *s);

// New: a's text followed by b's. Borrowed: a and b.
// In-place contract: when a is not b, a holds exactly one reference and its
// capacity fits the result, b is appended to a's own buffer, a's count
// becomes 2 and a itself is returned. The caller's old reference to a then
// names the new text: whoever takes that path gives up its old view of a
// (the previous length and contents), and normally releases the old
// reference right after. Hand-written callers must not keep a's old length
// or byte pointers across the call.
TNR_API tnr_str *tnr_str_concat(tnr_str *a, tnr_str *b);

// Borrowed: all arguments.
TNR_API bool tnr_str_eq(const tnr_str *a, const tnr_str *b);
TNR_API int32_t tnr_str_cmp(const tnr_str *a, const tnr_str *b);      // byte (code point) order
TNR_API int32_t tnr_str_cmp_u16(const tnr_str *a, const tnr_str *b);  // UTF-16 unit order
TNR_API bool tnr_str_includes(const tnr_str *s, const tnr_str *sub);
TNR_API bool tnr_str_starts_with(const tnr_str *s, const tnr_str *sub);
TNR_API bool tnr_str_ends_with(const tnr_str *s, const tnr_str *sub);
// UTF-16 length (cached in the index entry). Borrowed: s.
TNR_API double tnr_str_utf16_len(tnr_str *s);
TNR_API bool tnr_str_is_well_formed(const tnr_str *s);
// New: s with one reference added (unless immortal). Borrowed: s.
TNR_API tnr_str *tnr_str_to_well_formed(tnr_str *s);
// Borrowed static "true" or "false" (immortal, so it is also a valid new
// reference).
TNR_API tnr_str *tnr_bool_to_scrstr(bool value);
