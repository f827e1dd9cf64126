#pragma once
// Maps and sets: one insertion-ordered hash table value, the script's Map
// and Set.
//
// Layout, in field order:
//   rc           int64    reference count; -1 immortal
//   key_kind     uint32   0 number, 1 string, 2 reference
//   val_kind     uint32   0 number, 1 boolean, 2 reference
//   val_retain   fn       value kind 2: adds a reference for a reader
//   val_release  fn       value kind 2: drops the map's reference to a value
//   trace        fn|null  non-null marks the map collectable
//   key_retain   fn       key kind 2: adds a reference to a key
//   key_release  fn       key kind 2: drops a reference to a key
//   used         uint64   entries appended so far, dead ones included
//   size         uint64   live entries
//   cap          uint64   room in the entry array
//   entries      ptr      entries in insertion order
//   nbuckets     uint64   0 or a power of two
//   buckets      int64*   nbuckets slots: an entry index, or -1 (empty)
//   iter_depth   uint64   iterations in progress
// Entry: key word (a number's canonical bits, a tnr_str, or a reference),
// value word (the f64's bits, 0 or 1, or a reference), live flag.
//
// Invariants:
//   - Number keys are canonical: -0 is stored as +0 and every NaN as the one
//     quiet NaN 0x7FF8000000000000; keys are equal when their canonical bits
//     are. String keys compare by bytes, reference keys by identity.
//   - The map owns one reference to every live key of kinds 1 and 2 and to
//     every live value of kind 2. A dead entry owns nothing; its bucket slot
//     keeps its index (a tombstone) so probes pass over it.
//   - After every insertion nbuckets >= 2 * used, so a probe always meets an
//     empty slot.
//   - Entries move only in a compaction, and never while iter_depth > 0, so
//     positions stay valid through an iteration.
//   - A map made with a trace fn lives behind a collectable header
//     (tnr_cyc_alloc) with tnr_map_trace and tnr_map_gcfree as callbacks; its
//     trace visits the value of every live entry (keys are not traced).
// Hash: FNV-1a over 64 bits of the key word's eight bytes (least significant
// first) for numbers and references, over the bytes for strings; the first
// slot probed is hash & (nbuckets - 1), then the next ones, wrapping.
//
// Ownership: keys handed in are borrowed (the map retains a new key); values
// handed in are taken over; getters of references return a new reference;
// maps are retained and released as every value. Failures are traps:
// exhausted memory (and tables beyond 2^59 entries or 2^60 buckets) traps
// "tarnlex: out of memory\n"; an iteration read at a position outside
// [0, used) or of a dead entry traps "tarnlex: internal error: map iteration
// index out of range\n". Single-threaded.

#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_gc.h"

#include <cstddef>

struct tnr_str;
struct tnr_arr;

inline constexpr uint32_t tnr_map_key_num = 0;
inline constexpr uint32_t tnr_map_key_str = 1;
inline constexpr uint32_t tnr_map_key_ref = 2;
inline constexpr uint32_t tnr_map_val_num = 0;
inline constexpr uint32_t tnr_map_val_bool = 1;
inline constexpr uint32_t tnr_map_val_ref = 2;

inline constexpr uint64_t tnr_map_entries_initial = 8;
inline constexpr uint64_t tnr_map_buckets_initial = 16;
inline constexpr uint64_t tnr_map_entries_max = uint64_t{1} << 59;
inline constexpr uint64_t tnr_map_buckets_max = uint64_t{1} << 60;
// Ending an iteration compacts only tables of at least this many entries.
inline constexpr uint64_t tnr_map_exit_compact_min = 16;
inline constexpr uint64_t tnr_map_nan_bits = 0x7FF8000000000000ull;

struct tnr_map_entry {
    uint64_t key;
    uint64_t val;
    uint8_t live;
};
static_assert(offsetof(tnr_map_entry, val) == 8);
static_assert(offsetof(tnr_map_entry, live) == 16);
static_assert(sizeof(tnr_map_entry) == 24);

struct tnr_map {
    int64_t rc;
    uint32_t key_kind;
    uint32_t val_kind;
    tnr_retain_fn val_retain;
    tnr_release_fn val_release;
    tnr_trace_fn trace;
    tnr_retain_fn key_retain;
    tnr_release_fn key_release;
    uint64_t used;
    uint64_t size;
    uint64_t cap;
    tnr_map_entry *entries;
    uint64_t nbuckets;
    int64_t *buckets;
    uint64_t iter_depth;
};
static_assert(offsetof(tnr_map, key_kind) == 8);
static_assert(offsetof(tnr_map, val_kind) == 12);
static_assert(offsetof(tnr_map, val_retain) == 16);
static_assert(offsetof(tnr_map, trace) == 32);
static_assert(offsetof(tnr_map, key_release) == 48);
static_assert(offsetof(tnr_map, used) == 56);
static_assert(offsetof(tnr_map, entries) == 80);
static_assert(offsetof(tnr_map, buckets) == 96);
static_assert(offsetof(tnr_map, iter_depth) == 104);
static_assert(sizeof(tnr_map) == 112);

// Creation and lifetime.
// New: an empty map (count 1, no storage). No key callbacks: number and
// string keys. Collectable when trace is non-null.
TNR_API tnr_map *tnr_map_new(uint32_t key_kind, uint32_t val_kind, tnr_retain_fn val_retain,
                             tnr_release_fn val_release, tnr_trace_fn trace);
// New: an empty set of references (key kind 2, value kind 0), never
// collectable.
TNR_API tnr_map *tnr_set_new_ref(tnr_retain_fn key_retain, tnr_release_fn key_release);
// New reference to map (immortal untouched; a collectable map turns black).
TNR_API tnr_map *tnr_map_retain(tnr_map *map);
TNR_API void *tnr_map_retain_v(void *map);
// Takes one reference; null and immortal maps are left alone.
TNR_API void tnr_map_release(tnr_map *map);
TNR_API void tnr_map_release_v(void *map);
// Collector callbacks of a collectable map. Borrowed: map.
TNR_API void tnr_map_trace(tnr_map *map, tnr_visit_fn visit, void *context);
TNR_API void tnr_map_trace_v(void *map, tnr_visit_fn visit, void *context);
TNR_API void tnr_map_gcfree(void *map);
// Borrowed: map.
TNR_API double tnr_map_size(const tnr_map *map);
TNR_API void tnr_map_clear(tnr_map *map);

// Lookup. Borrowed: map and key. The f64 and bool getters write *out only
// when found; the ref getters return a new reference or null.
TNR_API bool tnr_map_has_f64(const tnr_map *map, double key);
TNR_API bool tnr_map_has_str(const tnr_map *map, const tnr_str *key);
TNR_API bool tnr_map_has_ref(const tnr_map *map, const void *key);
TNR_API bool tnr_map_get_f64_f64(const tnr_map *map, double key, double *out);
TNR_API bool tnr_map_get_f64_bool(const tnr_map *map, double key, bool *out);
TNR_API bool tnr_map_get_str_f64(const tnr_map *map, const tnr_str *key, double *out);
TNR_API bool tnr_map_get_str_bool(const tnr_map *map, const tnr_str *key, bool *out);
TNR_API void *tnr_map_get_f64_ref(const tnr_map *map, double key);
TNR_API void *tnr_map_get_str_ref(const tnr_map *map, const tnr_str *key);

// Insertion. Borrowed: key (retained when new). Takes: a reference value.
TNR_API void tnr_map_set_f64_f64(tnr_map *map, double key, double value);
TNR_API void tnr_map_set_f64_bool(tnr_map *map, double key, bool value);
TNR_API void tnr_map_set_f64_ref(tnr_map *map, double key, void *value);
TNR_API void tnr_map_set_str_f64(tnr_map *map, tnr_str *key, double value);
TNR_API void tnr_map_set_str_bool(tnr_map *map, tnr_str *key, bool value);
TNR_API void tnr_map_set_str_ref(tnr_map *map, tnr_str *key, void *value);
TNR_API void tnr_map_set_ref_f64(tnr_map *map, void *key, double value);
// The shared insertion: hash and key word as above, the value word.
TNR_API void tnr_map_set(tnr_map *map, uint64_t hash, uint64_t key, uint64_t value);

// Deletion: true when a live entry was removed. Borrowed: key.
TNR_API bool tnr_map_delete_f64(tnr_map *map, double key);
TNR_API bool tnr_map_delete_str(tnr_map *map, const tnr_str *key);
TNR_API bool tnr_map_delete_ref(tnr_map *map, const void *key);

// Iteration by entry position, 0 to used - 1, dead entries included.
TNR_API void tnr_map_iter_enter(tnr_map *map);
TNR_API void tnr_map_iter_exit(tnr_map *map);
TNR_API double tnr_map_iter_count(const tnr_map *map);
TNR_API bool tnr_map_iter_live(const tnr_map *map, double position);
// New references for strings and reference keys and values.
TNR_API double tnr_map_iter_key_f64(const tnr_map *map, double position);
TNR_API tnr_str *tnr_map_iter_key_str(const tnr_map *map, double position);
TNR_API void *tnr_map_iter_key_ref(const tnr_map *map, double position);
TNR_API double tnr_map_iter_val_f64(const tnr_map *map, double position);
TNR_API bool tnr_map_iter_val_bool(const tnr_map *map, double position);
TNR_API void *tnr_map_iter_val_ref(const tnr_map *map, double position);

// Listings (tnr_map_list.cpp).
// Inserts every element of array as a key with the value 0: a string array's
// elements as string keys, otherwise references when the set's keys are
// references, otherwise numbers. Borrowed: set's existing keys, array.
TNR_API void tnr_set_add_all(tnr_map *set, const tnr_arr *array);
// New string array of the live string keys in property order: array indices
// ("0" or 1 to 10 digits without a leading zero, at most 2^32 - 2) ascending
// by value, then every other key in entry order.
TNR_API tnr_arr *tnr_map_keys_js_order(const tnr_map *map);
// New arrays of the live keys in entry order: numbers, strings, or
// references (element kind 5 with the set's key callbacks, not collectable).
TNR_API tnr_arr *tnr_set_to_arr_f64(const tnr_map *set);
TNR_API tnr_arr *tnr_set_to_arr_str(const tnr_map *set);
TNR_API tnr_arr *tnr_set_to_arr_ref(const tnr_map *set);

// FNV-1a over bytes, and over the eight bytes of a word.
TNR_API uint64_t tnr_map_hash_bytes(const uint8_t *p, size_t n) noexcept;
TNR_API uint64_t tnr_map_hash_word(uint64_t word) noexcept;
// The canonical bits of a number key.
TNR_API uint64_t tnr_map_num_key(double key) noexcept;
