// Maps and sets as arrays: adding an array's elements to a set, string keys
// in property order, and a set's keys as an array. See tnr_map.h.

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_map.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Largest array index: 2^32 - 2.
constexpr uint64_t k_max_array_index = 4294967294ull;
// Digits of the largest array index.
constexpr size_t k_index_digits_max = 10;

tnr_str *key_str(const tnr_map_entry &e) {
    return reinterpret_cast<tnr_str *>(static_cast<uintptr_t>(e.key));
}

// True when s is an array index ("0", or 1 to 10 digits without a leading
// zero, at most 2^32 - 2); stores its value.
bool array_index(const tnr_str *s, uint64_t *out) {
    if (s->len == 0 || s->len > k_index_digits_max) return false;
    if (s->bytes[0] == '0' && s->len > 1) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < s->len; ++i) {
        const uint8_t c = s->bytes[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > k_max_array_index) return false;
    *out = v;
    return true;
}

struct index_key {
    uint64_t value;
    tnr_str *key;
};

}  // namespace

TNR_API void tnr_set_add_all(tnr_map *set, const tnr_arr *array) {
    for (uint64_t i = 0; i < array->len; ++i) {
        const auto at = static_cast<double>(i);
        if (array->kind == tnr_arr_str) {
            auto *s = static_cast<tnr_str *>(tnr_arr_get_ref(array, at));
            tnr_map_set_str_f64(set, s, 0);
            tnr_str_release(s);
        } else if (set->key_kind == tnr_map_key_ref) {
            void *e = tnr_arr_get_ref(array, at);
            tnr_map_set_ref_f64(set, e, 0);
            if (set->key_release != nullptr) set->key_release(e);
        } else {
            tnr_map_set_f64_f64(set, tnr_arr_get_f64(array, at), 0);
        }
    }
}

TNR_API tnr_arr *tnr_map_keys_js_order(const tnr_map *map) {
    tnr_arr *out = tnr_arr_new(tnr_arr_str, map->size);
    // Array-index keys first, ascending by value. Values of distinct keys
    // differ, so any sort gives the one order; sorting once keeps large
    // listings at n log n.
    index_key *list = nullptr;
    size_t n = 0;
    if (map->size > 0) {
        size_t bytes = 0;
        if (!tnr_size_mul(map->size, sizeof(index_key), &bytes)) tnr_map_oom();
        list = static_cast<index_key *>(std::malloc(bytes));
        if (list == nullptr) tnr_map_oom();
    }
    for (uint64_t i = 0; i < map->used; ++i) {
        const tnr_map_entry &e = map->entries[i];
        uint64_t v = 0;
        if (e.live && array_index(key_str(e), &v)) list[n++] = index_key{v, key_str(e)};
    }
    std::sort(list, list + n, [](const index_key &a, const index_key &b) { return a.value < b.value; });
    struct freer {
        index_key *p;
        ~freer() { std::free(p); }
    } guard{list};
    for (size_t i = 0; i < n; ++i) tnr_arr_push_ref(out, tnr_str_retain(list[i].key));
    for (uint64_t i = 0; i < map->used; ++i) {
        const tnr_map_entry &e = map->entries[i];
        uint64_t v = 0;
        if (e.live && !array_index(key_str(e), &v)) tnr_arr_push_ref(out, tnr_str_retain(key_str(e)));
    }
    return out;
}

TNR_API tnr_arr *tnr_set_to_arr_f64(const tnr_map *set) {
    tnr_arr *out = tnr_arr_new(tnr_arr_f64, set->size);
    for (uint64_t i = 0; i < set->used; ++i) {
        const tnr_map_entry &e = set->entries[i];
        if (!e.live) continue;
        double x = 0;
        std::memcpy(&x, &e.key, sizeof x);
        tnr_arr_push_f64(out, x);
    }
    return out;
}

TNR_API tnr_arr *tnr_set_to_arr_str(const tnr_map *set) {
    tnr_arr *out = tnr_arr_new(tnr_arr_str, set->size);
    for (uint64_t i = 0; i < set->used; ++i)
        if (set->entries[i].live) tnr_arr_push_ref(out, tnr_str_retain(key_str(set->entries[i])));
    return out;
}

TNR_API tnr_arr *tnr_set_to_arr_ref(const tnr_map *set) {
    tnr_arr *out = tnr_arr_new_ref(set->key_retain, set->key_release, nullptr, set->size);
    for (uint64_t i = 0; i < set->used; ++i) {
        const tnr_map_entry &e = set->entries[i];
        if (!e.live) continue;
        void *k = reinterpret_cast<void *>(static_cast<uintptr_t>(e.key));
        tnr_arr_push_ref(out, set->key_retain != nullptr ? set->key_retain(k) : k);
    }
    return out;
}
