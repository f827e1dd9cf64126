#pragma once
// Boxes, closures, unions and class objects.
//
// Boxes, closures and unions are always collectable: each is allocated behind
// the collector's header (tnr_gc.h) and follows its retain and release rules.
// Static closures of the compiled program are immortal (count -1) and carry
// no header; retain, release and trace leave them alone.
//
// tnr_box, the cell of a captured variable:
//   rc, kind (int32), retain, release, trace (kind 5 only), payload (8 bytes)
//   kind  payload        traced                      released at death  by gcfree
//   0     double         no                          nothing            nothing
//   1     boolean (0/1)  no                          nothing            nothing
//   2     string         no                          string release     string release
//   3     array          no (an outside reference)   array release      array release
//   4     closure        yes                         closure release    nothing (the collector's edge)
//   5     object         when trace is non-null      release fn         release fn, only without trace
//   A null payload is never traced or released.
//
// tnr_closure, a function value:
//   rc, code pointer, capture count n, extra box (owned, never traced),
//   n captured boxes (owned, traced). The code is called with the closure as
//   its first argument.
//
// tnr_union, a value of a tagged union type:
//   rc, tag (int32, the compiler's; never read here), retain, release, trace,
//   payload. The functions are null for double and boolean variants.
//
// A class object is a static of the compiled program laid out as {count word,
// name string, ...}; the runtime reads only those two words.
//
// Ownership (as in tnr_gc.h): "new" returns a new reference; "takes" takes
// over the caller's reference; "borrowed" only looks. Exhausted memory traps
// "tarnlex: out of memory\n".

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_gc.h"

#include <cstddef>

struct tnr_str;

struct tnr_box {
    int64_t rc;
    int32_t kind;
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;
    tnr_slot payload;
};
static_assert(offsetof(tnr_box, kind) == 8);
static_assert(offsetof(tnr_box, retain) == 16);
static_assert(offsetof(tnr_box, release) == 24);
static_assert(offsetof(tnr_box, trace) == 32);
static_assert(offsetof(tnr_box, payload) == 40);

struct tnr_closure {
    int64_t rc;
    void *code;
    uint64_t n;
    tnr_box *extra;
    tnr_box *boxes[];  // n
};
static_assert(offsetof(tnr_closure, code) == 8);
static_assert(offsetof(tnr_closure, n) == 16);
static_assert(offsetof(tnr_closure, extra) == 24);
static_assert(offsetof(tnr_closure, boxes) == 32);

struct tnr_union {
    int64_t rc;
    int32_t tag;
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;
    tnr_slot payload;
};
static_assert(offsetof(tnr_union, tag) == 8);
static_assert(offsetof(tnr_union, payload) == 40);

struct tnr_classobj {
    int64_t rc;
    tnr_str *name;
};

inline constexpr int32_t tnr_box_f64 = 0;
inline constexpr int32_t tnr_box_bool = 1;
inline constexpr int32_t tnr_box_str = 2;
inline constexpr int32_t tnr_box_arr = 3;
inline constexpr int32_t tnr_box_closure = 4;
inline constexpr int32_t tnr_box_obj = 5;

// ---- Boxes -------------------------------------------------------------------

// New box of kind 0 to 4 (any other kind traps as an internal error) with a
// zero payload.
TNR_API tnr_box *tnr_box_new(int32_t kind);
// New kind-5 box with a null payload.
TNR_API tnr_box *tnr_box_new_obj(tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace);
TNR_API double tnr_box_get_f64(const tnr_box *box) noexcept;
TNR_API bool tnr_box_get_bool(const tnr_box *box) noexcept;
// New (kind 5: what the retain function returns; a null payload gives null).
// Kinds 0 and 1 trap "tarnlex: internal error: box_get_ref on a scalar box\n".
TNR_API void *tnr_box_get_ref(const tnr_box *box);
TNR_API void tnr_box_set_f64(tnr_box *box, double value) noexcept;
TNR_API void tnr_box_set_bool(tnr_box *box, bool value) noexcept;
// Takes: value. Stores it, then releases the previous payload by kind.
TNR_API void tnr_box_set_ref(tnr_box *box, void *value);
// Takes one reference.
TNR_API void tnr_box_release(tnr_box *box);
TNR_API void tnr_box_trace(void *box, tnr_visit_fn visit, void *context);
TNR_API void tnr_box_gcfree(void *box);

// ---- Closures ----------------------------------------------------------------

// New: count 1, n null capture slots and a null extra box for compiled code
// to fill (each slot it fills takes over a box reference).
TNR_API tnr_closure *tnr_closure_new(void *code, uint64_t n);
// Takes one reference; at zero releases the boxes in order, then the extra.
TNR_API void tnr_closure_release(tnr_closure *closure);
TNR_API void tnr_closure_release_v(void *closure);
// New: the closure with one reference added and coloured black (immortal
// statics untouched).
TNR_API void *tnr_closure_retain_v(void *closure) noexcept;
TNR_API void tnr_closure_trace(void *closure, tnr_visit_fn visit, void *context);
TNR_API void tnr_closure_trace_v(void *closure, tnr_visit_fn visit, void *context);
TNR_API void tnr_closure_gcfree(void *closure);

// ---- Unions ------------------------------------------------------------------

TNR_API tnr_union *tnr_union_new_f64(int32_t tag, double value);
TNR_API tnr_union *tnr_union_new_bool(int32_t tag, bool value);
// Takes: payload.
TNR_API tnr_union *tnr_union_new_ref(int32_t tag, void *payload, tnr_retain_fn retain, tnr_release_fn release,
                                     tnr_trace_fn trace);
TNR_API double tnr_union_get_f64(const tnr_union *u) noexcept;
TNR_API bool tnr_union_get_bool(const tnr_union *u) noexcept;
TNR_API void *tnr_union_retain_v(void *u) noexcept;
// Take one reference.
TNR_API void tnr_union_release(tnr_union *u);
TNR_API void tnr_union_release_v(void *u);
TNR_API void tnr_union_trace(void *u, tnr_visit_fn visit, void *context);
TNR_API void tnr_union_trace_v(void *u, tnr_visit_fn visit, void *context);
TNR_API void tnr_union_gcfree(void *u);

// ---- Class objects and fixed-shape records ---------------------------------------

TNR_API void *tnr_classobj_retain_v(void *cls) noexcept;
TNR_API void tnr_classobj_release_v(void *cls) noexcept;
// New: the class's name. Borrowed: cls.
TNR_API tnr_str *tnr_classobj_name(const void *cls) noexcept;
// Leaves the TypeError "Cannot add property '<key>' to a fixed-shape object"
// pending. Borrowed: key.
TNR_API void tnr_record_key_miss(const tnr_str *key);
