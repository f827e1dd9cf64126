#pragma once
// Typed arrays and DataView.
//
// Layout (field order is part of the interface: compiled code reads len and
// data directly for element access):
//   rc      int64   reference count; -1 for immortal statics
//   len     uint64  number of elements (a DataView: number of bytes)
//   kind    int32   0 Uint8, 1 Uint32, 2 Float32, 3 Int32, 4 Float64
//   data    void*   address of element 0
//   parent  tnr_bytes* or null: null means this value owns its storage;
//                   otherwise the owner whose storage it views (one reference
//                   held on it)
// Invariants:
//   - An owner's storage is one zero-filled block of max(len, 1) elements,
//     freed when the owner dies.
//   - A view's parent is always an owner, never a view, so storage outlives
//     every view of it.
//   - A DataView is a kind-0 view whose len counts bytes.
//   - Typed arrays hold no references to other values and are never
//     collectable.
//   - Element sizes: kind 0 is 1 byte, kind 4 is 8, every other kind 4.
//     A kind outside 0 to 4 reads 0 and stores nothing.
// Indices, lengths and offsets cross the interface as doubles and are checked
// here: bad lengths and offsets leave a RangeError pending (the operation
// returns null, 0 or nothing); bad element indices trap.
//
// Ownership (as in tnr_gc.h): "new" returns a new reference; "takes" takes
// over the caller's reference; "borrowed" only looks. Typed-array arguments
// are borrowed unless a function says otherwise. Exhausted memory traps
// "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;

struct tnr_bytes {
    int64_t rc;
    uint64_t len;
    int32_t kind;
    void *data;
    tnr_bytes *parent;
};
static_assert(offsetof(tnr_bytes, rc) == 0);
static_assert(offsetof(tnr_bytes, len) == 8);
static_assert(offsetof(tnr_bytes, kind) == 16);
static_assert(offsetof(tnr_bytes, data) == 24);
static_assert(offsetof(tnr_bytes, parent) == 32);
static_assert(sizeof(tnr_bytes) == 40);

inline constexpr int32_t tnr_bytes_u8 = 0;
inline constexpr int32_t tnr_bytes_u32 = 1;
inline constexpr int32_t tnr_bytes_f32 = 2;
inline constexpr int32_t tnr_bytes_i32 = 3;
inline constexpr int32_t tnr_bytes_f64 = 4;

// DataView type codes 0 to 9: u8, i8, u16, i16, u32, i32, f32, f64, u64, i64.
inline constexpr int32_t tnr_dataview_codes = 10;

TNR_API size_t tnr_bytes_elem_size(int32_t kind) noexcept;

// ---- Creation and lifetime ---------------------------------------------------

// New owner, zero-filled; null with a RangeError pending when the length is
// below 0 or above 2^53 - 1 (NaN counts as 0; fractions are truncated).
TNR_API tnr_bytes *tnr_bytes_new(int32_t kind, double length);
// New Uint8 owner holding a copy. Borrowed: bytes (null only with count 0;
// otherwise a trap).
TNR_API tnr_bytes *tnr_bytes_from_data(const void *bytes, uint64_t count);
// New owner of the same kind and length with a copy of the elements.
TNR_API tnr_bytes *tnr_bytes_copy(const tnr_bytes *b);
// Takes one reference (null and immortal ignored).
TNR_API void tnr_bytes_release(tnr_bytes *b);
TNR_API void tnr_bytes_release_v(void *b);
// New: b with one reference added (immortal untouched); returns b.
TNR_API void *tnr_bytes_retain_v(void *b) noexcept;
inline tnr_bytes *tnr_bytes_retain(tnr_bytes *b) noexcept {
    if (b != nullptr && b->rc != -1) b->rc += 1;
    return b;
}

// ---- Facts -------------------------------------------------------------------

TNR_API double tnr_bytes_len(const tnr_bytes *b) noexcept;
TNR_API double tnr_bytes_byte_len(const tnr_bytes *b) noexcept;
TNR_API double tnr_bytes_byte_offset(const tnr_bytes *b) noexcept;
TNR_API bool tnr_bytes_same_buffer(const tnr_bytes *a, const tnr_bytes *b) noexcept;

// ---- Elements ----------------------------------------------------------------

// An index that is not an integer in [0, len) traps
// "tarnlex: RangeError: typed array index <i> out of bounds (length <n>)\n".
TNR_API double tnr_bytes_get(const tnr_bytes *b, double index);
TNR_API void tnr_bytes_set(tnr_bytes *b, double index, double value);
// Stores value over [start, end) (normalised like slice). New: b itself.
TNR_API tnr_bytes *tnr_bytes_fill_elem(tnr_bytes *b, double value, double start, double end);
// Copies every element; kinds and lengths must match (else a trap).
TNR_API void tnr_bytes_copy_contents(tnr_bytes *destination, const tnr_bytes *source);
// Copies the source's elements into destination from the element offset,
// converting when the kinds differ; a bad offset leaves a RangeError
// pending and copies nothing.
TNR_API void tnr_bytes_set_from(tnr_bytes *destination, const tnr_bytes *source, double offset);

// ---- New arrays from ranges --------------------------------------------------

// Range rule: NaN is 0, fractions truncate, negatives count from the end,
// then clamp to [0, len]; an empty range when end <= start.
// New owner holding a copy of [start, end).
TNR_API tnr_bytes *tnr_bytes_slice(const tnr_bytes *b, double start, double end);
// New view of [begin, end) on the same storage (its parent is b's owner).
TNR_API tnr_bytes *tnr_bytes_subarray(tnr_bytes *b, double begin, double end);

// ---- DataView ----------------------------------------------------------------

// New DataView over the owner of buffer (offsets count from the owner's
// first byte); null with a RangeError pending on a bad offset or length.
TNR_API tnr_bytes *tnr_dataview_new(tnr_bytes *buffer, bool has_length, double byte_offset, double byte_length);
// Reads a value of the type code; 0 with a RangeError pending on a bad
// offset. A code outside 0 to 9 traps as an internal error.
TNR_API double tnr_dataview_get(const tnr_bytes *view, int32_t code, bool little_endian, double byte_offset);
// Writes a value of the type code (integer codes take the value modulo 2^width
// after truncation, NaN and infinities giving 0); nothing written with a
// RangeError pending on a bad offset. A code outside 0 to 9 traps.
TNR_API void tnr_dataview_set(tnr_bytes *view, int32_t code, bool little_endian, double byte_offset, double value);

// ---- Atomics -----------------------------------------------------------------

// New: "not-equal" when element index differs from ToInt32(value), else
// "timed-out" after sleeping timeout milliseconds (NaN and negatives: none;
// +Infinity, or a time-out beyond what the clock can count, waits for ever:
// nothing in the runtime notifies).
TNR_API tnr_str *tnr_atomics_wait(const tnr_bytes *b, double index, double value, double timeout_ms);
