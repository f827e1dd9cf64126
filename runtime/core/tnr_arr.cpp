// Arrays. See tnr_arr.h.

#include "runtime/core/tnr_arr.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Growable arrays of 64-bit slots, reached through a C interface that passes indices and lengths
// as doubles. Creation funnels through make, and growth at either end goes through grow into
// set_storage. Ownership rests on retain_elem and release_elem, which pick the counting function
// from the array's kind. A kind-5 array with a trace function lives on the collector's allocator,
// the rest on plain calloc, so code that counts or frees an array block must ask this test first.
// Kind and trace therefore have to stay as make set them for the array's whole life.
bool collectable(const tnr_arr *a) { return a->kind == tnr_arr_ref && a->trace != nullptr; }

// Adds one reference to an element of a's kind; returns the reference to
// store.
void *retain_elem(const tnr_arr *a, void *ref) {
    // Callers store the returned pointer, not the one they passed in, because a kind-5 callback
    // may hand back a different one. Scalars fall through unchanged.
    switch (a->kind) {
    case tnr_arr_str: return tnr_str_retain(static_cast<tnr_str *>(ref));
    case tnr_arr_arr: return tnr_arr_retain_v(ref);
    case tnr_arr_bytes: return tnr_bytes_retain_v(ref);
    case tnr_arr_ref: return a->retain != nullptr ? a->retain(ref) : ref;
    default: return ref;
    }
}

// Scalar kinds do nothing here, so tnr_arr_set_slot can call this on a replaced slot without
// checking the kind. Null is filtered out before a kind-5 callback sees it.
void release_elem(const tnr_arr *a, tnr_slot s) {
    switch (a->kind) {
    case tnr_arr_str: tnr_str_release(static_cast<tnr_str *>(s.ref)); return;
    case tnr_arr_arr: tnr_arr_release(static_cast<tnr_arr *>(s.ref)); return;
    case tnr_arr_bytes: tnr_bytes_release(static_cast<tnr_bytes *>(s.ref)); return;
    case tnr_arr_ref:
        if (a->release != nullptr && s.ref != nullptr) a->release(s.ref);
        return;
    default: return;
    }
}

// Relies on the kinds from string to ref being numbered without a gap. A scalar kind numbered
// inside that range would have its bits treated as a pointer.
bool holds_refs(const tnr_arr *a) { return a->kind >= tnr_arr_str && a->kind <= tnr_arr_ref; }

// Capacity for at least needed slots, doubling from `from` (4 when 0).
uint64_t grown_cap(uint64_t from, uint64_t needed) {
    // With from 4 and needed 9 this goes 4, 8, 16. A splice result holding 3 slots keeps its odd
    // size as the base: needed 5 gives 6.
    uint64_t cap = from != 0 ? from : tnr_arr_min_cap;
    while (cap < needed) {
        // Tested before doubling, so a power-of-two capacity ends at 2^60 at the latest, and the
        // multiplication cannot wrap to a small number and loop on.
        if (cap >= tnr_arr_max_cap) tnr_arr_oom();
        cap *= 2;
    }
    return cap;
}

void set_storage(tnr_arr *a, uint64_t cap) {
    // cap <= 2^60, so the byte count fits.
    void *items = std::realloc(a->items, static_cast<size_t>(cap) * sizeof(tnr_slot));
    // The array's fields change only after this check. A failed realloc leaves the old block
    // valid, so items and cap still describe it.
    if (items == nullptr) tnr_arr_oom();
    a->items = static_cast<tnr_slot *>(items);
    a->cap = cap;
}

void grow(tnr_arr *a, uint64_t extra) {
    uint64_t needed = 0;
    // A wrapped sum would look small, pass the capacity test below and let the caller write past
    // the storage.
    if (__builtin_add_overflow(a->len, extra, &needed)) tnr_arr_oom();
    if (a->cap >= needed) return;
    set_storage(a, grown_cap(a->cap, needed));
}

// New: an empty array of the kind and callbacks with exactly cap slots.
tnr_arr *make(int32_t kind, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace, uint64_t cap) {
    tnr_arr *a;
    // The same condition as collectable, spelled out because there is no array to ask yet. The two
    // must agree, or a block would be given back to the wrong allocator.
    if (kind == tnr_arr_ref && trace != nullptr) {
        a = static_cast<tnr_arr *>(tnr_cyc_alloc(sizeof(tnr_arr), &tnr_arr_trace_v, &tnr_arr_gc_free));
    } else {
        // The zeroed block already reads as an empty array: len 0, cap 0 and null items, which is
        // what a zero cap leaves in place.
        a = static_cast<tnr_arr *>(std::calloc(1, sizeof(tnr_arr)));
        if (a == nullptr) tnr_arr_oom();
    }
    a->rc = 1;
    a->kind = kind;
    a->retain = retain;
    a->release = release;
    a->trace = trace;
    if (cap != 0) {
        a->items = static_cast<tnr_slot *>(std::malloc(static_cast<size_t>(cap) * sizeof(tnr_slot)));
        if (a->items == nullptr) {
            // Give the block back before reporting.
            if (collectable(a)) {
                tnr_cyc_free(a);
            } else {
                std::free(a);
            }
            tnr_arr_oom();
        }
        a->cap = cap;
    }
    return a;
}

TNR_NORETURN void index_trap(double index, uint64_t length) {
    char number[tnr_num_buffer_size];
    // The index may be fractional, negative or NaN, so it goes through the runtime's number
    // formatter rather than an integer format.
    tnr_f64_to_str(number, index);
    tnr_trap_fmt("tarnlex: RangeError: array index %s out of bounds (length %zu)\n", number,
                 static_cast<size_t>(length));
}

uint64_t get_index(const tnr_arr *a, double index) {
    uint64_t i = 0;
    // The conversion is tested first because i means something only when it succeeds. With length
    // 3, index 2 passes, while 3, -1 and 1.5 trap.
    if (!tnr_f64_exact_index(index, &i) || i >= a->len) index_trap(index, a->len);
    return i;
}

// NaN 0, truncated, negatives from the end, clamped to [0, len].
uint64_t bound(double d, uint64_t length) {
    const double len = static_cast<double>(length);
    // The comparison of d with itself catches NaN. For length 5, -2.7 truncates to -2 and becomes
    // 3, -9 becomes -4 and then 0, and 8 becomes 5. Clamping happens before the integer
    // conversion, so infinities end at 0 or the length.
    double t = d != d ? 0.0 : std::trunc(d);
    if (t < 0) t += len;
    if (t < 0) t = 0;
    if (t > len) t = len;
    return tnr_f64_to_u64_sat(t);
}

tnr_slot slot_f64(double v) {
    tnr_slot s;
    s.f64 = v;
    return s;
}
tnr_slot slot_bool(bool v) {
    tnr_slot s;
    // Sets the whole word, since readers test all 64 bits and leftover bytes would turn false into
    // true.
    s.word = v ? 1 : 0;
    return s;
}
tnr_slot slot_ref(void *v) {
    tnr_slot s;
    s.ref = v;
    return s;
}

double push_slot(tnr_arr *a, tnr_slot v) {
    // Growing may move the storage, so items is read only afterwards. The slot is stored without a
    // retain: the caller's reference becomes the array's.
    grow(a, 1);
    a->items[a->len++] = v;
    return static_cast<double>(a->len);
}

tnr_slot pop_slot(tnr_arr *a) {
    if (a->len == 0) tnr_trap("tarnlex: RangeError: pop() on an empty array\n");
    // The slot keeps its old bits. Lowering len is what ends the array's ownership, because
    // release and tracing stop at len.
    return a->items[--a->len];
}

tnr_slot shift_slot(tnr_arr *a) {
    if (a->len == 0) tnr_trap("tarnlex: internal error: shift() on an empty array\n");
    const tnr_slot first = a->items[0];
    // Lowered first so that the move covers just the remaining elements: two slots for an array of
    // three. Each shift costs time in proportion to the length.
    a->len -= 1;
    std::memmove(a->items, a->items + 1, static_cast<size_t>(a->len) * sizeof(tnr_slot));
    return first;
}

// One growing text buffer for join and the raw concatenation.
struct text_buffer {
    char *bytes = nullptr;
    size_t len = 0;
    size_t cap = 0;
    ~text_buffer() { std::free(bytes); }

    void append(const void *p, size_t n) {
        // Also keeps null pointers away from memcpy, as bytes is still null until the first
        // non-empty append.
        if (n == 0) return;
        size_t needed = 0;
        if (!tnr_size_add(len, n, &needed)) tnr_oom();
        if (needed > cap) {
            // With 60 bytes used and 100 more to add, needed is 160 and the capacity goes 64, 128,
            // 256.
            size_t next = cap != 0 ? cap : tnr_arr_join_initial;
            while (next < needed) {
                if ((next >> (sizeof(size_t) * 8 - 1)) != 0) tnr_oom();  // doubling would pass the top bit
                next *= 2;
            }
            void *grown = std::realloc(bytes, next);
            if (grown == nullptr) tnr_oom();
            bytes = static_cast<char *>(grown);
            cap = next;
        }
        std::memcpy(bytes + len, p, n);
        len += n;
    }
    void append(const tnr_str *s) {
        // A null string adds nothing, so join with a null separator runs the elements together.
        if (s != nullptr) append(s->bytes, s->len);
    }
    // The buffer still owns its bytes afterwards and frees them in its destructor. If nothing was
    // appended, the pointer passed is null with length 0.
    tnr_str *take() const { return tnr_str_new(reinterpret_cast<const uint8_t *>(bytes), len); }
};

}  // namespace

extern "C" {

// ---- Creation and lifetime ---------------------------------------------------

tnr_arr *tnr_arr_new(int32_t kind, uint64_t capacity) {
    // Kind 5 is refused here because it needs the callbacks that tnr_arr_new_ref takes. Capacity 0
    // allocates no slots until the first insertion, and 5 is rounded up to 8.
    if (kind < tnr_arr_f64 || kind > tnr_arr_bytes) tnr_trap_fmt("tarnlex: internal error: array kind %d\n", static_cast<int>(kind));
    return make(kind, nullptr, nullptr, nullptr, capacity != 0 ? grown_cap(0, capacity) : 0);
}

tnr_arr *tnr_arr_new_ref(tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace, uint64_t capacity) {
    return make(tnr_arr_ref, retain, release, trace, capacity != 0 ? grown_cap(0, capacity) : 0);
}

void tnr_arr_release(tnr_arr *a) {
    if (a == nullptr || a->rc == -1) return;
    // Drops the elements and the storage but not the block itself, which the two paths below give
    // back differently. Clearing the fields leaves an empty array, so a later tnr_arr_gc_free
    // would free only a null items pointer.
    auto release_owned = [](void *p) {
        auto *arr = static_cast<tnr_arr *>(p);
        if (holds_refs(arr)) {
            for (uint64_t i = 0; i < arr->len; ++i) release_elem(arr, arr->items[i]);
        }
        std::free(arr->items);
        arr->items = nullptr;
        arr->len = arr->cap = 0;
    };
    if (collectable(a)) {
        tnr_cyc_release(a, release_owned);
        return;
    }
    if (--a->rc > 0) return;
    release_owned(a);
    std::free(a);
}

void tnr_arr_release_v(void *a) { tnr_arr_release(static_cast<tnr_arr *>(a)); }

void *tnr_arr_retain_v(void *p) noexcept {
    auto *a = static_cast<tnr_arr *>(p);
    if (a == nullptr || a->rc == -1) return p;
    // The collector does its own counting for these arrays, so rc must not be raised here as well.
    if (collectable(a)) return tnr_cyc_retain(a);
    a->rc += 1;
    return p;
}

double tnr_arr_len(const tnr_arr *a) noexcept { return static_cast<double>(a->len); }

void tnr_arr_trace_v(void *p, tnr_visit_fn visit, void *context) {
    auto *a = static_cast<tnr_arr *>(p);
    // Reads each slot as a pointer without looking at the kind, which holds because only kind-5
    // arrays are allocated with this callback. Null elements are passed on to visit.
    for (uint64_t i = 0; i < a->len; ++i) visit(a->items[i].ref, context);
}

void tnr_arr_gc_free(void *p) {
    auto *a = static_cast<tnr_arr *>(p);
    // Unlike tnr_arr_release, this leaves the elements' counts alone. The storage goes first
    // because its pointer lives in the block freed last.
    std::free(a->items);
    a->items = nullptr;
    tnr_cyc_free(a);
}

// ---- Element access ----------------------------------------------------------

double tnr_arr_get_f64(const tnr_arr *a, double index) { return a->items[get_index(a, index)].f64; }

bool tnr_arr_get_bool(const tnr_arr *a, double index) { return a->items[get_index(a, index)].word != 0; }

void *tnr_arr_get_ref(const tnr_arr *a, double index) {
    const uint64_t i = get_index(a, index);
    if (!holds_refs(a)) tnr_trap("tarnlex: internal error: get_ref on a scalar array\n");
    // The array keeps its own reference, so the receiver needs a separate one to release.
    return retain_elem(a, a->items[i].ref);
}

void tnr_arr_set_slot(tnr_arr *a, double index, tnr_slot value) {
    uint64_t i = 0;
    // Uses > where get_index uses >=: with length 3, index 3 appends and 4 traps, so a write can
    // never leave a gap.
    if (!tnr_f64_exact_index(index, &i) || i > a->len) index_trap(index, a->len);
    if (i == a->len) {
        push_slot(a, value);
        return;
    }
    const tnr_slot old = a->items[i];
    a->items[i] = value;  // stored first: the old element may be the last hold on something
    release_elem(a, old);
}

void tnr_arr_set_f64(tnr_arr *a, double index, double value) { tnr_arr_set_slot(a, index, slot_f64(value)); }
void tnr_arr_set_bool(tnr_arr *a, double index, bool value) { tnr_arr_set_slot(a, index, slot_bool(value)); }
void tnr_arr_set_ref(tnr_arr *a, double index, void *value) { tnr_arr_set_slot(a, index, slot_ref(value)); }

// ---- Growth and shrinking at the ends ------------------------------------------

double tnr_arr_push_f64(tnr_arr *a, double value) { return push_slot(a, slot_f64(value)); }
double tnr_arr_push_bool(tnr_arr *a, bool value) { return push_slot(a, slot_bool(value)); }
double tnr_arr_push_ref(tnr_arr *a, void *value) { return push_slot(a, slot_ref(value)); }

double tnr_arr_unshift_slot(tnr_arr *a, tnr_slot value) {
    grow(a, 1);
    // Needs the extra slot from grow, and memmove because the source and target ranges overlap.
    std::memmove(a->items + 1, a->items, static_cast<size_t>(a->len) * sizeof(tnr_slot));
    a->items[0] = value;
    a->len += 1;
    return static_cast<double>(a->len);
}

double tnr_arr_unshift_f64(tnr_arr *a, double value) { return tnr_arr_unshift_slot(a, slot_f64(value)); }
double tnr_arr_unshift_bool(tnr_arr *a, bool value) { return tnr_arr_unshift_slot(a, slot_bool(value)); }
double tnr_arr_unshift_ref(tnr_arr *a, void *value) { return tnr_arr_unshift_slot(a, slot_ref(value)); }

double tnr_arr_unshift_spread(tnr_arr *a, const tnr_arr *source) {
    // Read once up front, because when source is a itself its length changes at the end.
    const uint64_t n = source->len;
    if (n == 0) return static_cast<double>(a->len);
    const bool self = source == a;
    // Must come before source->items is read, since spreading an array into itself may move that
    // very storage. For [1, 2] onto itself, the elements move to slots 2 and 3 and are copied back
    // to 0 and 1, giving [1, 2, 1, 2].
    grow(a, n);
    std::memmove(a->items + n, a->items, static_cast<size_t>(a->len) * sizeof(tnr_slot));
    // From itself, the copies come from the elements just moved up.
    const tnr_slot *from = self ? a->items + n : source->items;
    const bool refs = holds_refs(source);
    for (uint64_t i = 0; i < n; ++i) {
        // Retains by source's kind, while a will later release by its own, so both arrays must
        // hold the same kind.
        a->items[i] = refs ? slot_ref(retain_elem(source, from[i].ref)) : from[i];
    }
    a->len += n;
    return static_cast<double>(a->len);
}

double tnr_arr_pop_f64(tnr_arr *a) { return pop_slot(a).f64; }
bool tnr_arr_pop_bool(tnr_arr *a) { return pop_slot(a).word != 0; }
void *tnr_arr_pop_ref(tnr_arr *a) { return pop_slot(a).ref; }
double tnr_arr_shift_f64(tnr_arr *a) { return shift_slot(a).f64; }
bool tnr_arr_shift_bool(tnr_arr *a) { return shift_slot(a).word != 0; }
void *tnr_arr_shift_ref(tnr_arr *a) { return shift_slot(a).ref; }

// ---- Whole-array operations --------------------------------------------------

tnr_arr *tnr_arr_reverse(tnr_arr *a) {
    // Keeps len - 1 from wrapping around on an empty array.
    if (a->len > 1) {
        for (uint64_t i = 0, j = a->len - 1; i < j; ++i, --j) {
            const tnr_slot t = a->items[i];
            a->items[i] = a->items[j];
            a->items[j] = t;
        }
    }
    return static_cast<tnr_arr *>(tnr_arr_retain_v(a));
}

tnr_arr *tnr_arr_splice(tnr_arr *a, double start, double delete_count) {
    const uint64_t from = bound(start, a->len);
    const double dc = delete_count != delete_count ? 0.0 : std::trunc(delete_count);
    uint64_t count = 0;
    if (dc > 0) {
        const uint64_t rest = a->len - from;
        // Compared as doubles before converting, so an infinite count simply takes the rest. With
        // length 5, start -2 and count 10, from is 3, rest is 2 and two elements go.
        count = dc >= static_cast<double>(rest) ? rest : tnr_f64_to_u64_sat(dc);
    }
    // Allocated before a is touched, so running out of memory here leaves a whole.
    tnr_arr *out = make(a->kind, a->retain, a->release, a->trace, count > 0 ? count : 1);
    if (count != 0) {
        // References move with their slots: no retain or release is needed, because both lengths
        // change to match and each element still has one owner.
        std::memcpy(out->items, a->items + from, static_cast<size_t>(count) * sizeof(tnr_slot));
        std::memmove(a->items + from, a->items + from + count,
                     static_cast<size_t>(a->len - from - count) * sizeof(tnr_slot));
        out->len = count;
        a->len -= count;
    }
    return out;
}

tnr_arr *tnr_arr_slice(const tnr_arr *a, double start, double end) {
    const uint64_t from = bound(start, a->len);
    const uint64_t to = bound(end, a->len);
    // The comparison guards the unsigned subtraction: bounds 3 and 1 give an empty result instead
    // of a huge count.
    const uint64_t count = to > from ? to - from : 0;
    tnr_arr *out = make(a->kind, a->retain, a->release, a->trace, count > 0 ? count : 1);
    const bool refs = holds_refs(a);
    for (uint64_t i = 0; i < count; ++i) {
        const tnr_slot s = a->items[from + i];
        // The source keeps its elements, so unlike splice each reference copied here needs its own
        // retain.
        out->items[i] = refs ? slot_ref(retain_elem(a, s.ref)) : s;
        out->len = i + 1;  // a trap in a retain leaves a consistent result to release
    }
    return out;
}

double tnr_arr_index_of_f64(const tnr_arr *a, double value) {
    for (uint64_t i = 0; i < a->len; ++i) {
        // Plain equality: NaN is not found, and 0 matches -0.
        if (a->items[i].f64 == value) return static_cast<double>(i);
    }
    return -1;
}

double tnr_arr_index_of_bool(const tnr_arr *a, bool value) {
    for (uint64_t i = 0; i < a->len; ++i) {
        if ((a->items[i].word != 0) == value) return static_cast<double>(i);
    }
    return -1;
}

double tnr_arr_index_of_ref(const tnr_arr *a, const void *value) {
    // Strings match by content, other references by identity. A null value is compared as a
    // pointer even in a string array.
    const bool strings = a->kind == tnr_arr_str && value != nullptr;
    for (uint64_t i = 0; i < a->len; ++i) {
        const void *e = a->items[i].ref;
        if (strings ? tnr_str_eq(static_cast<const tnr_str *>(e), static_cast<const tnr_str *>(value)) : e == value) {
            return static_cast<double>(i);
        }
    }
    return -1;
}

bool tnr_arr_includes_f64(const tnr_arr *a, double value) {
    const bool nan = value != value;
    for (uint64_t i = 0; i < a->len; ++i) {
        const double e = a->items[i].f64;
        // Differs from tnr_arr_index_of_f64 in finding NaN, so this cannot be written as an index
        // test like the two below.
        if (e == value || (nan && e != e)) return true;
    }
    return false;
}

bool tnr_arr_includes_bool(const tnr_arr *a, bool value) { return tnr_arr_index_of_bool(a, value) >= 0; }

bool tnr_arr_includes_ref(const tnr_arr *a, const void *value) { return tnr_arr_index_of_ref(a, value) >= 0; }

tnr_str *tnr_arr_join(const tnr_arr *a, const tnr_str *separator) {
    // The length test comes first, so an empty array of any kind joins to an empty string.
    if (a->len != 0 && a->kind != tnr_arr_f64 && a->kind != tnr_arr_bool && a->kind != tnr_arr_str) {
        tnr_trap("tarnlex: internal error: join on a ref-element array\n");
    }
    text_buffer out;
    char number[tnr_num_buffer_size];
    for (uint64_t i = 0; i < a->len; ++i) {
        if (i != 0) out.append(separator);
        const tnr_slot s = a->items[i];
        switch (a->kind) {
        // The formatter runs while the arguments are evaluated, so number is filled before append
        // copies from it.
        case tnr_arr_f64: out.append(number, tnr_f64_to_str(number, s.f64)); break;
        case tnr_arr_bool: s.word != 0 ? out.append("true", 4) : out.append("false", 5); break;
        default: out.append(static_cast<const tnr_str *>(s.ref)); break;
        }
    }
    return out.take();
}

tnr_str *tnr_str_raw(const tnr_arr *strings, const tnr_arr *substitutions) {
    text_buffer out;
    for (uint64_t i = 0; i < strings->len; ++i) {
        // Strings a, b, c with substitutions 1, 2 give a1b2c. Missing substitutions are skipped
        // and surplus ones ignored. Slots are read as strings unchecked, so both arrays must be of
        // string kind.
        if (i != 0 && i - 1 < substitutions->len) out.append(static_cast<const tnr_str *>(substitutions->items[i - 1].ref));
        out.append(static_cast<const tnr_str *>(strings->items[i].ref));
    }
    return out.take();
}

double tnr_math_max_arr(const tnr_arr *a) noexcept {
    double result = -HUGE_VAL;
    for (uint64_t i = 0; i < a->len; ++i) {
        const double e = a->items[i].f64;
        if (e != e) return e;
        // Starting from minus infinity makes that the answer for an empty array. The second test
        // is needed because -0 and 0 compare equal: for [-0, 0] it replaces -0 with 0.
        if (e > result || (e == 0 && result == 0 && !std::signbit(e))) result = e;
    }
    return result;
}

double tnr_math_min_arr(const tnr_arr *a) noexcept {
    double result = HUGE_VAL;
    for (uint64_t i = 0; i < a->len; ++i) {
        const double e = a->items[i].f64;
        if (e != e) return e;
        // The mirror of the maximum: -0 counts as smaller, so [0, -0] gives -0, and an empty array
        // gives plus infinity.
        if (e < result || (e == 0 && result == 0 && std::signbit(e))) result = e;
    }
    return result;
}

}  // extern "C"
