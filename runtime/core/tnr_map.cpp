// Maps and sets. See tnr_map.h for the layout, the invariants and the
// ownership.

#include "runtime/core/tnr_map.h"

#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// FNV-1a 64-bit parameters, shared by the byte and word hashes below.
constexpr uint64_t k_fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t k_fnv_prime = 0x100000001b3ull;

uint64_t bits_of(double x) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double from_bits(uint64_t b) {
    double x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

uint64_t ref_word(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
void *word_ref(uint64_t w) { return reinterpret_cast<void *>(static_cast<uintptr_t>(w)); }
tnr_str *word_str(uint64_t w) { return static_cast<tnr_str *>(word_ref(w)); }

// Recomputes a stored key's hash, since entries do not keep one. It must choose the same function
// as the public wrappers do for that key kind, or a key placed by rebuild would not be found
// again.
uint64_t entry_hash(const tnr_map *m, uint64_t key) {
    if (m->key_kind == tnr_map_key_str) {
        const tnr_str *s = word_str(key);
        return tnr_map_hash_bytes(s->bytes, s->len);
    }
    return tnr_map_hash_word(key);
}

// Equal words settle number and reference keys, because tnr_map_num_key has already given equal
// numbers one bit pattern. Two distinct string objects can still match by content.
bool keys_equal(const tnr_map *m, uint64_t stored, uint64_t key) {
    if (stored == key) return true;
    return m->key_kind == tnr_map_key_str && tnr_str_eq(word_str(stored), word_str(key));
}

// The live entry holding key, or -1.
int64_t find(const tnr_map *m, uint64_t hash, uint64_t key) {
    // A map that has never stored anything has no bucket array, so the mask below would be
    // meaningless.
    if (m->nbuckets == 0) return -1;
    const uint64_t mask = m->nbuckets - 1;
    // Linear probing; the mask wraps correctly only for power-of-two bucket counts. The loop ends
    // because tnr_map_set keeps at least half of the slots at -1.
    for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
        const int64_t at = m->buckets[i];
        if (at < 0) return -1;
        const tnr_map_entry &e = m->entries[at];
        // A dead entry keeps its bucket so that probes continue past it to later keys. live is
        // tested first because a dead entry's string key has been released and must not be read.
        if (e.live && keys_equal(m, e.key, key)) return at;
    }
}

// Takes the first free slot without looking for duplicates: the caller has already established
// that the key is absent and that a slot is free.
void place(int64_t *buckets, uint64_t count, uint64_t hash, int64_t index) {
    const uint64_t mask = count - 1;
    uint64_t i = hash & mask;
    while (buckets[i] >= 0) i = (i + 1) & mask;
    buckets[i] = index;
}

// Replaces the bucket array with one of count slots, a power of two, and reinserts the live
// entries. Dead entries drop out of the probe chains here, while entry positions stay as they are.
void rebuild(tnr_map *m, uint64_t count) {
    size_t bytes = 0;
    if (!tnr_size_mul(count, sizeof(int64_t), &bytes)) tnr_map_oom();
    auto *fresh = static_cast<int64_t *>(std::malloc(bytes));
    if (fresh == nullptr) tnr_map_oom();
    std::memset(fresh, 0xFF, bytes);  // every slot -1
    std::free(m->buckets);
    m->buckets = fresh;
    m->nbuckets = count;
    for (uint64_t i = 0; i < m->used; ++i)
        if (m->entries[i].live) place(fresh, count, entry_hash(m, m->entries[i].key), static_cast<int64_t>(i));
}

// Moves the live entries down over the dead ones, in order.
void compact(tnr_map *m) {
    // With four entries of which 1 and 3 are live, they move to 0 and 1 and used becomes 2.
    // References move with the copied entries, so no counts change. Positions do change, so
    // callers first check that iter_depth is 0.
    uint64_t to = 0;
    for (uint64_t i = 0; i < m->used; ++i)
        if (m->entries[i].live) m->entries[to++] = m->entries[i];
    m->used = to;
    // The buckets still hold the old positions, so they are rebuilt even though their number stays
    // the same.
    if (m->nbuckets != 0) rebuild(m, m->nbuckets);
}

void release_key(tnr_map *m, uint64_t key) {
    if (m->key_kind == tnr_map_key_str) tnr_str_release(word_str(key));
    else if (m->key_kind == tnr_map_key_ref && m->key_release != nullptr) m->key_release(word_ref(key));
}

void release_value(tnr_map *m, uint64_t value) {
    if (m->val_kind == tnr_map_val_ref && m->val_release != nullptr) m->val_release(word_ref(value));
}

// Marks entry i dead and releases what it owned.
void kill(tnr_map *m, uint64_t i) {
    tnr_map_entry &e = m->entries[i];
    // Both words are copied and the entry is marked dead before anything is released, because a
    // release callback can run further code; if that reaches this map, it finds the entry already
    // gone. used stays unchanged, which keeps iteration positions stable.
    const uint64_t key = e.key;
    const uint64_t value = e.val;
    e.live = 0;
    m->size -= 1;
    release_key(m, key);
    release_value(m, value);
}

// Leaves used, cap and nbuckets at their old values, so the map must not be looked up or stored
// into afterwards; callers go on to free it.
void free_storage(tnr_map *m) {
    std::free(m->entries);
    std::free(m->buckets);
    m->entries = nullptr;
    m->buckets = nullptr;
}

// Releases every live key and, when release_values, every reference value.
void release_owned(tnr_map *m, bool release_values) {
    for (uint64_t i = 0; i < m->used; ++i) {
        const tnr_map_entry &e = m->entries[i];
        if (!e.live) continue;
        // Keys are released in both modes because tnr_map_trace never reports them to the
        // collector.
        release_key(m, e.key);
        if (release_values) release_value(m, e.val);
    }
    free_storage(m);
}

// Rejects dead positions as well as out-of-range ones, so loops test tnr_map_iter_live before
// reading a key or value.
const tnr_map_entry &iter_entry(const tnr_map *m, double position) {
    uint64_t i = 0;
    if (!tnr_f64_exact_index(position, &i) || i >= m->used || !m->entries[i].live)
        tnr_trap("tarnlex: internal error: map iteration index out of range\n");
    return m->entries[i];
}

uint64_t str_hash(const tnr_str *s) { return tnr_map_hash_bytes(s->bytes, s->len); }

void *retain_value(const tnr_map *m, uint64_t value) {
    return m->val_retain != nullptr ? m->val_retain(word_ref(value)) : word_ref(value);
}

// Leaves the dead entry in place; its slot is reclaimed by a later compact, or by a clear outside
// iteration.
bool remove(tnr_map *m, uint64_t hash, uint64_t key) {
    const int64_t at = find(m, hash, key);
    if (at < 0) return false;
    kill(m, static_cast<uint64_t>(at));
    return true;
}

tnr_map *alloc_map(tnr_trace_fn trace) {
    tnr_map *m = nullptr;
    // A non-null trace decides the block's layout as well as its callbacks: only then is there a
    // collector header before the map. The collector is given the map's own trace and gcfree, not
    // the element's.
    if (trace != nullptr) {
        m = static_cast<tnr_map *>(tnr_cyc_alloc(sizeof(tnr_map), &tnr_map_trace_v, &tnr_map_gcfree));
    } else {
        m = static_cast<tnr_map *>(std::calloc(1, sizeof(tnr_map)));
        if (m == nullptr) tnr_map_oom();
    }
    m->rc = 1;
    // Retain and release later read this field to tell the two layouts apart, so it must not
    // change once the map exists.
    m->trace = trace;
    return m;
}

}  // namespace

TNR_API uint64_t tnr_map_hash_bytes(const uint8_t *p, size_t n) noexcept {
    // XOR comes before the multiply, as FNV-1a requires. Empty input returns the offset unchanged.
    uint64_t h = k_fnv_offset;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= k_fnv_prime;
    }
    return h;
}

TNR_API uint64_t tnr_map_hash_word(uint64_t word) noexcept {
    uint64_t h = k_fnv_offset;
    // Feeds the bytes in from the lowest up by shifting, so the result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) {
        h ^= (word >> (8 * i)) & 0xFFu;
        h *= k_fnv_prime;
    }
    return h;
}

// Makes word comparison agree with key equality: every NaN becomes one pattern and matches itself,
// and -0.0, whose sign bit is set, becomes the same word 0 as +0.0.
TNR_API uint64_t tnr_map_num_key(double key) noexcept {
    if (std::isnan(key)) return tnr_map_nan_bits;
    if (key == 0.0) return 0;
    return bits_of(key);
}

TNR_API tnr_map *tnr_map_new(uint32_t key_kind, uint32_t val_kind, tnr_retain_fn val_retain,
                             tnr_release_fn val_release, tnr_trace_fn trace) {
    // The key callbacks stay null. String keys are counted through key_kind instead, while
    // reference keys in such a map are held without being counted.
    tnr_map *m = alloc_map(trace);
    m->key_kind = key_kind;
    m->val_kind = val_kind;
    m->val_retain = val_retain;
    m->val_release = val_release;
    return m;
}

// A set is a map whose number values own nothing. It is never collectable, so its keys are held by
// plain counting alone.
TNR_API tnr_map *tnr_set_new_ref(tnr_retain_fn key_retain, tnr_release_fn key_release) {
    tnr_map *m = alloc_map(nullptr);
    m->key_kind = tnr_map_key_ref;
    m->val_kind = tnr_map_val_num;
    m->key_retain = key_retain;
    m->key_release = key_release;
    return m;
}

TNR_API tnr_map *tnr_map_retain(tnr_map *map) {
    if (map == nullptr || map->rc == -1) return map;
    // A collectable map must also be coloured black here, which tells the collector that it is in
    // use again.
    if (map->trace != nullptr) return static_cast<tnr_map *>(tnr_cyc_retain(map));
    map->rc += 1;
    return map;
}

TNR_API void *tnr_map_retain_v(void *map) { return tnr_map_retain(static_cast<tnr_map *>(map)); }

TNR_API void tnr_map_release(tnr_map *map) {
    if (map == nullptr || map->rc == -1) return;
    if (map->trace != nullptr) {
        // When the count stays above zero, this path may buffer the map as a possible cycle root.
        // At zero the map's contents go first, then the block together with its header.
        tnr_cyc_release(map, [](void *v) { release_owned(static_cast<tnr_map *>(v), true); });
        return;
    }
    if (--map->rc > 0) return;
    release_owned(map, true);
    // Valid only for the calloc layout; a collectable map's pointer lies 32 bytes into its block.
    std::free(map);
}

TNR_API void tnr_map_release_v(void *map) { tnr_map_release(static_cast<tnr_map *>(map)); }

TNR_API void tnr_map_trace(tnr_map *map, tnr_visit_fn visit, void *context) {
    // Only reference values are references; number and boolean words are not.
    if (map == nullptr || map->val_kind != tnr_map_val_ref) return;
    // Dead entries are skipped because their value was already released; reporting it would make
    // the collector subtract an edge that no longer exists.
    for (uint64_t i = 0; i < map->used; ++i)
        if (map->entries[i].live) visit(word_ref(map->entries[i].val), context);
}

TNR_API void tnr_map_trace_v(void *map, tnr_visit_fn visit, void *context) {
    tnr_map_trace(static_cast<tnr_map *>(map), visit, context);
}

TNR_API void tnr_map_gcfree(void *map) {
    // Passing false skips the traced values, whose edges the pass has already taken out of the
    // survivors' counts. Releasing them here would drop them twice.
    release_owned(static_cast<tnr_map *>(map), false);
    tnr_cyc_free(map);
}

TNR_API double tnr_map_size(const tnr_map *map) { return static_cast<double>(map->size); }

TNR_API void tnr_map_clear(tnr_map *map) {
    for (uint64_t i = 0; i < map->used; ++i)
        if (map->entries[i].live) kill(map, i);
    map->size = 0;
    // During iteration used is kept, so positions keep their meaning: after clearing three entries
    // inside a loop, the next insertion lands at position 3.
    if (map->iter_depth == 0) map->used = 0;
    if (map->nbuckets != 0) std::memset(map->buckets, 0xFF, map->nbuckets * sizeof(int64_t));
}

// Takes the value's reference but retains the key itself, and only when inserting. hash must be
// the one entry_hash would compute for key.
TNR_API void tnr_map_set(tnr_map *m, uint64_t hash, uint64_t key, uint64_t value) {
    const int64_t at = find(m, hash, key);
    if (at >= 0) {
        tnr_map_entry &e = m->entries[at];
        // The new value is stored before the old one is released, so a callback that reads the map
        // sees the replacement. The stored key stays, and the key passed in is not retained.
        const uint64_t old = e.val;
        e.val = value;
        release_value(m, old);
        return;
    }
    // Requiring 2 * used + 2 buckets keeps the table at most half full after the insertion. With
    // 16 buckets, used 7 needs 16 and fits; used 8 needs 18 and grows to 32.
    if (m->used == m->cap || m->nbuckets < 2 * m->used + 2) {
        // When at least half of the entries are dead, compacting may free enough room to avoid
        // growing, so both limits are tested again below. An active iteration forbids it, since
        // positions would shift.
        if (m->iter_depth == 0 && m->used > 0 && m->size <= m->used / 2) compact(m);
        if (m->used == m->cap) {
            uint64_t cap = m->cap != 0 ? m->cap : tnr_map_entries_initial;
            while (cap <= m->used) {
                if (cap >= tnr_map_entries_max) tnr_map_oom();
                cap *= 2;
            }
            size_t bytes = 0;
            if (!tnr_size_mul(cap, sizeof(tnr_map_entry), &bytes)) tnr_map_oom();
            // Growing may move the array but keeps each entry's position, so it is allowed during
            // iteration; pointers and references into entries do not survive it.
            auto *grown = static_cast<tnr_map_entry *>(std::realloc(m->entries, bytes));
            if (grown == nullptr) tnr_map_oom();
            m->entries = grown;
            m->cap = cap;
        }
        if (m->nbuckets < 2 * m->used + 2) {
            uint64_t count = m->nbuckets != 0 ? m->nbuckets : tnr_map_buckets_initial;
            while (count < 2 * m->used + 2) {
                if (count >= tnr_map_buckets_max) tnr_map_oom();
                count *= 2;
            }
            // Runs before the new entry is appended; otherwise rebuild would place it once and the
            // final place call a second time.
            rebuild(m, count);
        }
    }
    const uint64_t index = m->used;
    m->entries[index] = tnr_map_entry{key, value, 1};
    m->used += 1;
    m->size += 1;
    if (m->key_kind == tnr_map_key_str) tnr_str_retain(word_str(key));
    else if (m->key_kind == tnr_map_key_ref && m->key_retain != nullptr) m->key_retain(word_ref(key));
    place(m->buckets, m->nbuckets, hash, static_cast<int64_t>(index));
}

TNR_API bool tnr_map_has_f64(const tnr_map *map, double key) {
    const uint64_t k = tnr_map_num_key(key);
    return find(map, tnr_map_hash_word(k), k) >= 0;
}

TNR_API bool tnr_map_has_str(const tnr_map *map, const tnr_str *key) {
    return find(map, str_hash(key), ref_word(key)) >= 0;
}

TNR_API bool tnr_map_has_ref(const tnr_map *map, const void *key) {
    const uint64_t k = ref_word(key);
    return find(map, tnr_map_hash_word(k), k) >= 0;
}

// On a missing key, returns false and leaves out untouched.
TNR_API bool tnr_map_get_f64_f64(const tnr_map *map, double key, double *out) {
    const uint64_t k = tnr_map_num_key(key);
    const int64_t at = find(map, tnr_map_hash_word(k), k);
    if (at < 0) return false;
    *out = from_bits(map->entries[at].val);
    return true;
}

TNR_API bool tnr_map_get_f64_bool(const tnr_map *map, double key, bool *out) {
    const uint64_t k = tnr_map_num_key(key);
    const int64_t at = find(map, tnr_map_hash_word(k), k);
    if (at < 0) return false;
    *out = map->entries[at].val != 0;
    return true;
}

TNR_API bool tnr_map_get_str_f64(const tnr_map *map, const tnr_str *key, double *out) {
    const int64_t at = find(map, str_hash(key), ref_word(key));
    if (at < 0) return false;
    *out = from_bits(map->entries[at].val);
    return true;
}

TNR_API bool tnr_map_get_str_bool(const tnr_map *map, const tnr_str *key, bool *out) {
    const int64_t at = find(map, str_hash(key), ref_word(key));
    if (at < 0) return false;
    *out = map->entries[at].val != 0;
    return true;
}

// New: the reference is retained through val_retain, so it outlives a later overwrite or delete.
// Null for a missing key.
TNR_API void *tnr_map_get_f64_ref(const tnr_map *map, double key) {
    const uint64_t k = tnr_map_num_key(key);
    const int64_t at = find(map, tnr_map_hash_word(k), k);
    return at < 0 ? nullptr : retain_value(map, map->entries[at].val);
}

TNR_API void *tnr_map_get_str_ref(const tnr_map *map, const tnr_str *key) {
    const int64_t at = find(map, str_hash(key), ref_word(key));
    return at < 0 ? nullptr : retain_value(map, map->entries[at].val);
}

TNR_API void tnr_map_set_f64_f64(tnr_map *map, double key, double value) {
    const uint64_t k = tnr_map_num_key(key);
    tnr_map_set(map, tnr_map_hash_word(k), k, bits_of(value));
}

TNR_API void tnr_map_set_f64_bool(tnr_map *map, double key, bool value) {
    const uint64_t k = tnr_map_num_key(key);
    tnr_map_set(map, tnr_map_hash_word(k), k, value ? 1 : 0);
}

TNR_API void tnr_map_set_f64_ref(tnr_map *map, double key, void *value) {
    const uint64_t k = tnr_map_num_key(key);
    tnr_map_set(map, tnr_map_hash_word(k), k, ref_word(value));
}

TNR_API void tnr_map_set_str_f64(tnr_map *map, tnr_str *key, double value) {
    tnr_map_set(map, str_hash(key), ref_word(key), bits_of(value));
}

TNR_API void tnr_map_set_str_bool(tnr_map *map, tnr_str *key, bool value) {
    tnr_map_set(map, str_hash(key), ref_word(key), value ? 1 : 0);
}

TNR_API void tnr_map_set_str_ref(tnr_map *map, tnr_str *key, void *value) {
    tnr_map_set(map, str_hash(key), ref_word(key), ref_word(value));
}

TNR_API void tnr_map_set_ref_f64(tnr_map *map, void *key, double value) {
    const uint64_t k = ref_word(key);
    tnr_map_set(map, tnr_map_hash_word(k), k, bits_of(value));
}

// Returns whether the key was present. Usable during iteration, since no entry moves.
TNR_API bool tnr_map_delete_f64(tnr_map *map, double key) {
    const uint64_t k = tnr_map_num_key(key);
    return remove(map, tnr_map_hash_word(k), k);
}

TNR_API bool tnr_map_delete_str(tnr_map *map, const tnr_str *key) {
    return remove(map, str_hash(key), ref_word(key));
}

TNR_API bool tnr_map_delete_ref(tnr_map *map, const void *key) {
    const uint64_t k = ref_word(key);
    return remove(map, tnr_map_hash_word(k), k);
}

// While the depth is above zero, entries are neither compacted nor renumbered. It is a count so
// that nested loops over one map work; each enter needs its own exit.
TNR_API void tnr_map_iter_enter(tnr_map *map) { map->iter_depth += 1; }

TNR_API void tnr_map_iter_exit(tnr_map *map) {
    if (map->iter_depth > 0) map->iter_depth -= 1;
    // Only the outermost exit compacts, and only once used reaches the minimum. Above that, 100
    // entries with 50 live are compacted, with 51 they are not.
    if (map->iter_depth == 0 && map->used >= tnr_map_exit_compact_min && map->size <= map->used / 2) compact(map);
}

// Counts positions, dead ones included, so it can exceed tnr_map_size. A loop that reads it again
// at each step also reaches entries added meanwhile.
TNR_API double tnr_map_iter_count(const tnr_map *map) { return static_cast<double>(map->used); }

TNR_API bool tnr_map_iter_live(const tnr_map *map, double position) {
    uint64_t i = 0;
    return tnr_f64_exact_index(position, &i) && i < map->used && map->entries[i].live;
}

// A key stored as -0.0 comes back as +0.0, because tnr_map_num_key normalised it.
TNR_API double tnr_map_iter_key_f64(const tnr_map *map, double position) {
    return from_bits(iter_entry(map, position).key);
}

TNR_API tnr_str *tnr_map_iter_key_str(const tnr_map *map, double position) {
    return tnr_str_retain(word_str(iter_entry(map, position).key));
}

TNR_API void *tnr_map_iter_key_ref(const tnr_map *map, double position) {
    void *key = word_ref(iter_entry(map, position).key);
    // Without a key_retain callback the bare pointer is returned and no reference is added.
    return map->key_retain != nullptr ? map->key_retain(key) : key;
}

TNR_API double tnr_map_iter_val_f64(const tnr_map *map, double position) {
    return from_bits(iter_entry(map, position).val);
}

TNR_API bool tnr_map_iter_val_bool(const tnr_map *map, double position) {
    return iter_entry(map, position).val != 0;
}

// New where val_retain is set, so the value stays usable even if the loop body deletes its entry.
TNR_API void *tnr_map_iter_val_ref(const tnr_map *map, double position) {
    return retain_value(map, iter_entry(map, position).val);
}
