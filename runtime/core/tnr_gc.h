#pragma once
// Reference counts, the callback triple, the collectable header and the
// generational trial-deletion cycle collector.
//
// Every heap value starts with a signed 64-bit reference count (tnr_obj). A
// new value has count 1, owned by its creator; -1 marks an immortal static,
// which retain, release, trace and free all leave untouched and which never
// carries a collectable header.
//
// Ownership rule (every function below says which applies):
//   "new"       returns a new reference; the caller releases it.
//   "takes"     takes over the caller's reference.
//   "borrowed"  only looks; the caller keeps its reference.
// A function that returns a value hands over a reference; one that stores a
// value handed to it takes it over unless it says that it retains.
//
// Callback triple: a container holding a reference of a kind only compiled
// code knows stores {retain, release, trace} with it. A non-null trace marks
// the referenced value collectable: the container's trace reports it to the
// collector and the container's gcfree does not release it.
//
// Collectable layout. tnr_cyc_alloc returns one zeroed block
//     [ tnr_cyc_header (32 bytes) ][ value: count word, fields ... ]
//                                  ^ the value pointer everyone uses
// so ordinary code sees a plain value and the collector finds the header at
// a fixed distance before it (tnr_cyc_hdr).
//
// Collector invariants:
//   - A value is in at most one root buffer, the one of its generation, with
//     buffered == 1 and root_index its slot there; removal moves the last
//     entry into the hole (constant time).
//   - Generations only grow (0 nursery -> 1 mature).
//   - Passes never nest: tnr_collecting is set for a pass's whole run; a
//     release inside a gcfree only buffers.
//   - gcfree releases only untraced references: the pass already removed the
//     traced edges from the survivors' counts.
// Process-wide and single-threaded, like the whole runtime.

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_obj {
    int64_t rc;  // -1 immortal
};

typedef void (*tnr_visit_fn)(void *child, void *context);
// Calls visit(child, context) for each traced child reference, null children
// included. Borrowed: the value and its children.
typedef void (*tnr_trace_fn)(void *value, tnr_visit_fn visit, void *context);
// Releases the value's untraced references, then calls tnr_cyc_free.
typedef void (*tnr_gcfree_fn)(void *value);
// Adds one reference and returns the reference to store.
typedef void *(*tnr_retain_fn)(void *value);
// Drops one reference.
typedef void (*tnr_release_fn)(void *value);

struct tnr_callbacks {
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;  // null: the referenced value is not collectable
};

// Colours.
inline constexpr uint32_t tnr_colour_black = 0;    // in use
inline constexpr uint32_t tnr_colour_purple = 1;   // possible cycle root
inline constexpr uint32_t tnr_colour_grey = 2;     // under trial deletion
inline constexpr uint32_t tnr_colour_white = 3;    // garbage candidate
inline constexpr uint32_t tnr_colour_freeing = 4;  // being freed

struct tnr_cyc_header {
    tnr_trace_fn trace;
    tnr_gcfree_fn gcfree;
    uint32_t colour;
    uint16_t buffered;    // 1 while in a root buffer
    uint16_t generation;  // 0 nursery, 1 mature
    int64_t root_index;   // slot in its generation's root buffer while buffered
};
static_assert(offsetof(tnr_cyc_header, trace) == 0);
static_assert(offsetof(tnr_cyc_header, gcfree) == 8);
static_assert(offsetof(tnr_cyc_header, colour) == 16);
static_assert(offsetof(tnr_cyc_header, buffered) == 20);
static_assert(offsetof(tnr_cyc_header, generation) == 22);
static_assert(offsetof(tnr_cyc_header, root_index) == 24);
static_assert(sizeof(tnr_cyc_header) == 32);

// Growable pointer list: root buffers and pass lists. Starts with room for
// 64 when it first receives an entry, doubles when full, never shrinks.
struct tnr_ptr_list {
    void **items;
    size_t len;
    size_t cap;
};

inline constexpr size_t tnr_cyc_list_initial = 64;
// Default bufferings between passes when TNR_CYCLE_THRESHOLD is not a
// positive number.
inline constexpr size_t tnr_cyc_default_threshold = 256;
// Full passes are rationed by live-count growth over this floor ...
inline constexpr uint64_t tnr_cyc_live_floor = 4096;
// ... and by the mature buffer reaching this many values (or a quarter of
// the live count, whichever is larger).
inline constexpr uint64_t tnr_cyc_mature_floor = 256;

// Collector state, process-wide; all zero at load but tnr_gen_limit (1).
TNR_API tnr_ptr_list tnr_roots[2];  // possible roots, per generation
TNR_API tnr_ptr_list tnr_cands;
TNR_API tnr_ptr_list tnr_white;
TNR_API tnr_ptr_list tnr_xgen;
TNR_API tnr_ptr_list tnr_promote;
TNR_API uint64_t tnr_cyc_live;
TNR_API uint64_t tnr_cyc_live_after_full;
TNR_API uint64_t tnr_cyc_nbuffered;
TNR_API uint64_t tnr_cyc_trigger;
TNR_API bool tnr_collecting;
TNR_API uint32_t tnr_gen_limit;
TNR_API uint64_t tnr_xg_freed;
TNR_API uint64_t tnr_cyc_scheduled_mature_age;

inline tnr_cyc_header *tnr_cyc_hdr(void *value) noexcept {
    return reinterpret_cast<tnr_cyc_header *>(static_cast<char *>(value) - sizeof(tnr_cyc_header));
}
inline int64_t &tnr_rc(void *value) noexcept { return static_cast<tnr_obj *>(value)->rc; }

// Hooks the compiled program and the error code call after allocating and
// before freeing each record. Returns its argument (borrowed).
TNR_API void *tnr_obj_alloc_note(void *record);
TNR_API void tnr_obj_free_note(void);

// New: a zeroed collectable value of size bytes behind its header, black,
// unbuffered, in the nursery; live count + 1. The caller sets the count to 1.
// Exhausted memory traps.
TNR_API void *tnr_cyc_alloc(size_t size, tnr_trace_fn trace, tnr_gcfree_fn gcfree);
// Frees the block of a collectable value; live count - 1. Only gcfree
// functions and release paths at count zero call it. Takes: the value.
TNR_API void tnr_cyc_free(void *value);
// A collectable release that left the count above zero. Borrowed.
TNR_API void tnr_cyc_on_release(void *value);
// A collectable release that brought the count to zero, before its children
// are released. Borrowed.
TNR_API void tnr_cyc_on_dead(void *value);

// One pass over generations 0..limit (0 nursery, 1 full); returns the number
// of values freed; 0 at once when a pass is running.
TNR_API uint64_t tnr_cyc_pass(uint32_t limit);
// Full passes until one frees nothing or both root buffers are empty;
// returns the last pass's count.
TNR_API uint64_t tnr_collect_cycles(void);
// Safe point for compiled code.
TNR_API void tnr_cyc_collect_scheduled(void);
// The pass threshold: TNR_CYCLE_THRESHOLD when a positive number, else 256;
// read once.
TNR_API uint64_t tnr_cyc_nursery_threshold(void);

// Visitors the passes hand to trace functions. Borrowed: child.
TNR_API void tnr_mg_visit(void *child, void *context);
TNR_API void tnr_scan_visit(void *child, void *context);
TNR_API void tnr_sb_visit(void *child, void *context);
TNR_API void tnr_cw_visit(void *child, void *context);
TNR_API void tnr_xg_pin_visit(void *child, void *context);
TNR_API void tnr_xg_child_visit(void *child, void *context);

// The retain rule of a collectable value: count + 1 and colour black unless
// immortal (a buffered black value is dropped at the next pass). Returns the
// value (the new reference).
inline void *tnr_cyc_retain(void *value) noexcept {
    if (value != nullptr && tnr_rc(value) != -1) {
        tnr_rc(value) += 1;
        tnr_cyc_hdr(value)->colour = tnr_colour_black;
    }
    return value;
}

// The release rule of a collectable value. Takes: one reference. At zero,
// release_owned(value) must release every reference the value owns (traced
// and untraced alike) before the block is freed with tnr_cyc_free; program
// records also call tnr_obj_free_note there.
template <class ReleaseOwned>
inline void tnr_cyc_release(void *value, ReleaseOwned &&release_owned) {
    if (value == nullptr || tnr_rc(value) == -1) return;
    if (--tnr_rc(value) > 0) {
        tnr_cyc_on_release(value);
        return;
    }
    tnr_cyc_on_dead(value);
    release_owned(value);
    tnr_cyc_free(value);
}
