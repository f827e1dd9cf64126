#pragma once
// Arrays: growable vectors of 64-bit slots that all hold one element kind.
//
// Layout:
//   rc       int64    reference count; -1 for immortal arrays
//   len      uint64   elements in use
//   cap      uint64   slots in items (0 when there is no storage)
//   kind     int32    0 number, 1 boolean, 2 string, 3 array, 4 typed array,
//                     5 any other program value (through the callbacks)
//   retain   fn       kind 5: adds one reference, returns the one to store
//   release  fn       kind 5: drops one reference
//   trace    fn       kind 5: non-null marks the array collectable
//   items    slot*    cap slots; [0, len) hold elements, the rest nothing
// Invariants:
//   - The array owns one reference to each element of kinds 2 to 5 in
//     [0, len); elements of kinds 2 to 4 are never null.
//   - Capacities are 0 or 4 doubled; no array holds more than 2^60 slots;
//     storage never shrinks. (Splice and slice results are the exception:
//     capacity max(count, 1).)
//   - A kind-5 array with a trace function is collectable: allocated behind
//     the collector's header with tnr_arr_trace_v / tnr_arr_gc_free. Tracing
//     always goes through tnr_arr_trace_v; the field is only the mark.
//   - Indices and lengths cross the interface as doubles. Every failure is a
//     trap; no array operation leaves an exception pending.
//
// Ownership (as in tnr_gc.h): storing an element (set, push, unshift) takes
// over the caller's reference; taking one out (pop, shift, splice) hands the
// array's reference to the receiver; reading by reference (get_ref) returns a
// new reference. Array arguments are borrowed unless a function says
// otherwise. Exhausted memory traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_gc.h"

#include <cstddef>

struct tnr_str;

union tnr_slot {
    double f64;
    uint64_t word;  // booleans: 0 or 1 when stored; any non-zero reads true
    void *ref;
};
static_assert(sizeof(tnr_slot) == 8);

struct tnr_arr {
    int64_t rc;
    uint64_t len;
    uint64_t cap;
    int32_t kind;
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;
    tnr_slot *items;
};
static_assert(offsetof(tnr_arr, rc) == 0);
static_assert(offsetof(tnr_arr, len) == 8);
static_assert(offsetof(tnr_arr, cap) == 16);
static_assert(offsetof(tnr_arr, kind) == 24);
static_assert(offsetof(tnr_arr, retain) == 32);
static_assert(offsetof(tnr_arr, release) == 40);
static_assert(offsetof(tnr_arr, trace) == 48);
static_assert(offsetof(tnr_arr, items) == 56);
static_assert(sizeof(tnr_arr) == 64);

inline constexpr int32_t tnr_arr_f64 = 0;
inline constexpr int32_t tnr_arr_bool = 1;
inline constexpr int32_t tnr_arr_str = 2;
inline constexpr int32_t tnr_arr_arr = 3;
inline constexpr int32_t tnr_arr_bytes = 4;
inline constexpr int32_t tnr_arr_ref = 5;

// Storage starts at 4 slots and doubles; a doubling from this many slots or
// more is refused as exhausted memory.
inline constexpr uint64_t tnr_arr_min_cap = 4;
inline constexpr uint64_t tnr_arr_max_cap = uint64_t{1} << 60;
// The join buffer starts at 64 bytes and doubles.
inline constexpr size_t tnr_arr_join_initial = 64;

// ---- Creation and lifetime ---------------------------------------------------

// New array of kind 0 to 4 (any other kind traps as an internal error).
TNR_API tnr_arr *tnr_arr_new(int32_t kind, uint64_t capacity);
// New kind-5 array; collectable when trace is non-null.
TNR_API tnr_arr *tnr_arr_new_ref(tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace, uint64_t capacity);
// Takes one reference (null and immortal ignored).
TNR_API void tnr_arr_release(tnr_arr *a);
TNR_API void tnr_arr_release_v(void *a);
// New: a with one reference added (coloured black when collectable).
TNR_API void *tnr_arr_retain_v(void *a) noexcept;
TNR_API double tnr_arr_len(const tnr_arr *a) noexcept;
// Collector callbacks of a collectable array. Borrowed: a.
TNR_API void tnr_arr_trace_v(void *a, tnr_visit_fn visit, void *context);
TNR_API void tnr_arr_gc_free(void *a);

// ---- Element access ----------------------------------------------------------

// An index that is not an integer in [0, len) traps
// "tarnlex: RangeError: array index <i> out of bounds (length <n>)\n".
TNR_API double tnr_arr_get_f64(const tnr_arr *a, double index);
TNR_API bool tnr_arr_get_bool(const tnr_arr *a, double index);
// New (kind 5: what the retain function returns).
TNR_API void *tnr_arr_get_ref(const tnr_arr *a, double index);
// Set accepts [0, len]: len appends. Takes: value (the old element is
// released after the new one is stored).
TNR_API void tnr_arr_set_slot(tnr_arr *a, double index, tnr_slot value);
TNR_API void tnr_arr_set_f64(tnr_arr *a, double index, double value);
TNR_API void tnr_arr_set_bool(tnr_arr *a, double index, bool value);
TNR_API void tnr_arr_set_ref(tnr_arr *a, double index, void *value);

// ---- Growth and shrinking at the ends ------------------------------------------

// Each returns the new length. Takes: value.
TNR_API double tnr_arr_push_f64(tnr_arr *a, double value);
TNR_API double tnr_arr_push_bool(tnr_arr *a, bool value);
TNR_API double tnr_arr_push_ref(tnr_arr *a, void *value);
TNR_API double tnr_arr_unshift_slot(tnr_arr *a, tnr_slot value);
TNR_API double tnr_arr_unshift_f64(tnr_arr *a, double value);
TNR_API double tnr_arr_unshift_bool(tnr_arr *a, bool value);
TNR_API double tnr_arr_unshift_ref(tnr_arr *a, void *value);
// Puts source's elements (each retained by source's kind) in front; source
// may be a itself. Borrowed: source.
TNR_API double tnr_arr_unshift_spread(tnr_arr *a, const tnr_arr *source);
// An empty array traps (pop: RangeError; shift: internal error). The _ref
// forms hand the array's reference over.
TNR_API double tnr_arr_pop_f64(tnr_arr *a);
TNR_API bool tnr_arr_pop_bool(tnr_arr *a);
TNR_API void *tnr_arr_pop_ref(tnr_arr *a);
TNR_API double tnr_arr_shift_f64(tnr_arr *a);
TNR_API bool tnr_arr_shift_bool(tnr_arr *a);
TNR_API void *tnr_arr_shift_ref(tnr_arr *a);

// ---- Whole-array operations --------------------------------------------------

// Reverses in place. New: a itself.
TNR_API tnr_arr *tnr_arr_reverse(tnr_arr *a);
// New: the removed run [start, start + count); the removed references move
// into it. start: NaN 0, truncated, negatives from the end, clamped;
// deleteCount: NaN 0, truncated, capped at what remains.
TNR_API tnr_arr *tnr_arr_splice(tnr_arr *a, double start, double delete_count);
// New: copies of [start, end) (both bounds normalised like splice's start).
TNR_API tnr_arr *tnr_arr_slice(const tnr_arr *a, double start, double end);
// First index holding value, or -1. Borrowed: value.
TNR_API double tnr_arr_index_of_f64(const tnr_arr *a, double value);
TNR_API double tnr_arr_index_of_bool(const tnr_arr *a, bool value);
TNR_API double tnr_arr_index_of_ref(const tnr_arr *a, const void *value);
TNR_API bool tnr_arr_includes_f64(const tnr_arr *a, double value);
TNR_API bool tnr_arr_includes_bool(const tnr_arr *a, bool value);
TNR_API bool tnr_arr_includes_ref(const tnr_arr *a, const void *value);
// New: the elements' text joined by separator (kinds 0 to 2; a non-empty
// array of another kind traps as an internal error). Borrowed: separator.
TNR_API tnr_str *tnr_arr_join(const tnr_arr *a, const tnr_str *separator);
// New: strings[0] sub[0] strings[1] sub[1] ... (string arrays). Borrowed.
TNR_API tnr_str *tnr_str_raw(const tnr_arr *strings, const tnr_arr *substitutions);
// Math.max / Math.min over a number array.
TNR_API double tnr_math_max_arr(const tnr_arr *a) noexcept;
TNR_API double tnr_math_min_arr(const tnr_arr *a) noexcept;
