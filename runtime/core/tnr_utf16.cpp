// The UTF-16 index cache. See tnr_utf16.h for the model and the invariants.

#include "runtime/core/tnr_utf16.h"

#include "runtime/core/tnr_trap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {

tnr_sidx_entry tnr_sidx_cursor_tab[tnr_sidx_slots] = {};
tnr_sidx_entry tnr_sidx_sparse_tab[tnr_sidx_slots] = {};
uint32_t tnr_sidx_cursor_clock = 0;
uint32_t tnr_sidx_sparse_clock = 0;
uint8_t tnr_sidx_cleanup_registered = 0;

}  // extern "C"

namespace {

constexpr uint64_t k_high_bits = 0x8080808080808080ULL;
// Below this distance in units a walk steps character by character.
constexpr uint64_t k_span_min = 16;

inline bool is_continuation(uint8_t c) { return (c & 0xC0) == 0x80; }
inline uint64_t lead_units(uint8_t c) { return is_continuation(c) ? 0 : (c >= 0xF0 ? 2 : 1); }
// Start of the character after the one at pos: past the lead byte and its
// continuation bytes. For well-formed text this is 1, 2, 3 or 4 bytes as the
// lead byte says; for bytes that are not (a host can hand any), it keeps the
// walk on the same boundaries, and the same units, as the scan.
inline uint64_t next_boundary(const tnr_str *s, uint64_t pos) {
    ++pos;
    while (pos < s->len && is_continuation(s->bytes[pos])) ++pos;
    return pos;
}

// Units of the eight bytes at p: in a word with a high bit set, 8 minus its
// continuation bytes (10xxxxxx) plus its bytes of 0xF0 and above (1111xxxx).
// Each test lands on bit 7 of the byte it examines.
inline uint64_t word_units(uint64_t w) {
    const uint64_t h = w & k_high_bits;
    if (h == 0) return 8;
    const uint64_t cont = h & ~(w << 1);
    const uint64_t four = h & (w << 1) & (w << 2) & (w << 3);
    return 8 - static_cast<uint64_t>(__builtin_popcountll(cont)) + static_cast<uint64_t>(__builtin_popcountll(four));
}

inline uint64_t load_word(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Units of n bytes and whether they are all ASCII, eight bytes at a time.
uint64_t count_units(const uint8_t *p, size_t n, bool *ascii) {
    uint64_t units = 0;
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = load_word(p + i);
        high |= w & k_high_bits;
        units += word_units(w);
    }
    for (; i < n; ++i) {
        high |= p[i] & 0x80;
        units += lead_units(p[i]);
    }
    if (ascii != nullptr) *ascii = high == 0;
    return units;
}

void clear_entry(tnr_sidx_entry &e) {
    std::free(e.points);
    e = tnr_sidx_entry{};
}

void claim(tnr_sidx_entry &e, tnr_str *s) {
    clear_entry(e);
    e.str = s;
    e.u16_len = -1;
}

tnr_sidx_entry *find(tnr_sidx_entry *table, const tnr_str *s) {
    for (size_t i = 0; i < tnr_sidx_slots; ++i) {
        if (table[i].str == s) return &table[i];
    }
    return nullptr;
}

// End of the chunk that starts at from: 4096 bytes on, then forward over
// continuation bytes to a character boundary (or the string's end).
uint64_t chunk_end(const tnr_str *s, uint64_t from) {
    uint64_t end = s->len - from > tnr_sidx_chunk ? from + tnr_sidx_chunk : s->len;
    while (end < s->len && is_continuation(s->bytes[end])) ++end;
    return end;
}

// Room for the first checkpoints; false (and the entry disabled) when the
// allocation fails. Registers the reset hook with the first array.
bool start_points(tnr_sidx_entry &e) {
    auto *p = static_cast<tnr_sidx_point *>(std::malloc(tnr_sidx_points_initial * sizeof(tnr_sidx_point)));
    if (p == nullptr) {
        e.disabled = 1;
        return false;
    }
    e.points = p;
    e.points_cap = tnr_sidx_points_initial;
    e.npoints = 0;
    if (!tnr_sidx_cleanup_registered) {
        tnr_sidx_cleanup_registered = 1;
        tnr_library_register_reset(tnr_sidx_reset_all);
    }
    return true;
}

// Appends a checkpoint unless the last one has the same byte offset. A full
// array doubles; when that size overflows or the allocation fails the entry
// is disabled and keeps what it has. Returns false once disabled.
bool add_point(tnr_sidx_entry &e, uint64_t units, uint64_t bytes) {
    if (e.disabled) return false;
    if (e.npoints != 0 && e.points[e.npoints - 1].bytes == bytes) return true;
    if (e.npoints == e.points_cap) {
        size_t cap = 0;
        size_t size = 0;
        if (!tnr_size_mul(e.points_cap, 2, &cap) || !tnr_size_mul(cap, sizeof(tnr_sidx_point), &size)) {
            e.disabled = 1;
            return false;
        }
        void *grown = std::realloc(e.points, size);
        if (grown == nullptr) {
            e.disabled = 1;
            return false;
        }
        e.points = static_cast<tnr_sidx_point *>(grown);
        e.points_cap = cap;
    }
    e.points[e.npoints++] = tnr_sidx_point{units, bytes};
    return true;
}

void drop_points(tnr_sidx_entry &e) {
    std::free(e.points);
    e.points = nullptr;
    e.npoints = 0;
    e.points_cap = 0;
    e.dense = 0;
}

inline uint64_t distance(uint64_t x, uint64_t y) { return x > y ? x - y : y - x; }

struct position {
    uint64_t units;
    uint64_t bytes;
};

// The known point nearest to target, measured on the bytes field (by_units
// false) or the units field (by_units true).
position nearest(const tnr_str *s, const tnr_sidx_entry &e, uint64_t target, bool by_units) {
    auto key = [by_units](uint64_t units, uint64_t bytes) { return by_units ? units : bytes; };
    position best{0, 0};
    uint64_t best_d = target;
    if (e.npoints != 0) {
        size_t lo = 0;
        size_t hi = e.npoints;  // first point whose key is at least target
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (key(e.points[mid].units, e.points[mid].bytes) < target) lo = mid + 1;
            else hi = mid;
        }
        if (lo < e.npoints) {
            const tnr_sidx_point &p = e.points[lo];
            const uint64_t d = key(p.units, p.bytes) - target;
            if (d < best_d) {
                best = {p.units, p.bytes};
                best_d = d;
            }
        }
        if (lo > 0) {
            const tnr_sidx_point &p = e.points[lo - 1];
            const uint64_t d = target - key(p.units, p.bytes);
            if (d < best_d) {
                best = {p.units, p.bytes};
                best_d = d;
            }
        }
    }
    if (e.cur_bytes <= s->len) {
        const uint64_t d = distance(key(e.cur_units, e.cur_bytes), target);
        if (d < best_d) {
            best = {e.cur_units, e.cur_bytes};
            best_d = d;
        }
    }
    if (e.u16_len >= 0) {
        const uint64_t end_units = static_cast<uint64_t>(e.u16_len);
        const uint64_t d = distance(key(end_units, s->len), target);
        if (d < best_d) best = {end_units, s->len};
    }
    return best;
}

// Start of the character before pos (pos > 0).
inline uint64_t previous_lead(const tnr_str *s, uint64_t pos) {
    uint64_t q = pos - 1;
    while (q > 0 && is_continuation(s->bytes[q])) --q;
    return q;
}

// Known to be pure ASCII: every conversion is the identity. (Equal lengths
// alone are not proof for bytes that are not UTF-8, hence the wide flag.)
inline bool is_ascii(const tnr_str *s, const tnr_sidx_entry &e) {
    return e.u16_len == static_cast<int64_t>(s->len) && !e.wide;
}

void maybe_start_ascii_points(tnr_str *s, tnr_sidx_entry &e) {
    if (e.npoints == 0 && e.scan_bytes != 0 && !e.wide) tnr_sidx_prepare_points(s, &e);
}

}  // namespace

extern "C" {

uint64_t tnr_utf16_count(const uint8_t *p, size_t n) { return n == 0 ? 0 : count_units(p, n, nullptr); }

tnr_sidx_entry *tnr_sidx(tnr_str *s) {
    if (s->len < tnr_sidx_large) {
        if (tnr_sidx_entry *e = find(tnr_sidx_cursor_tab, s)) return e;
        tnr_sidx_entry &e = tnr_sidx_cursor_tab[tnr_sidx_cursor_clock % tnr_sidx_slots];
        tnr_sidx_cursor_clock += 1;
        claim(e, s);
        return &e;
    }
    if (tnr_sidx_entry *e = find(tnr_sidx_sparse_tab, s)) return e;
    tnr_sidx_entry &e = tnr_sidx_sparse_tab[tnr_sidx_sparse_clock % tnr_sidx_slots];
    tnr_sidx_sparse_clock += 1;
    if (tnr_sidx_entry *small = find(tnr_sidx_cursor_tab, s)) {
        // Grown past 64 KiB by in-place appends: keep its scan state.
        clear_entry(e);
        e = *small;
        *small = tnr_sidx_entry{};
        return &e;
    }
    claim(e, s);
    return &e;
}

void tnr_sidx_extend_one(tnr_str *s, tnr_sidx_entry *e) {
    if (e->scan_bytes >= s->len) return;
    const uint64_t from = e->scan_bytes;
    const uint64_t end = chunk_end(s, from);
    bool ascii = true;
    const uint64_t units = count_units(s->bytes + from, end - from, &ascii);
    if (!ascii && e->npoints == 0) tnr_sidx_prepare_points(s, e);
    if (!ascii) e->wide = 1;
    e->scan_units += units;
    e->scan_bytes = end;
    if (e->npoints != 0) add_point(*e, e->scan_units, e->scan_bytes);
}

void tnr_sidx_prepare_points(tnr_str *s, tnr_sidx_entry *e) {
    if (s->len < tnr_sidx_large || e->disabled || e->npoints != 0) return;
    if (e->points == nullptr && !start_points(*e)) return;
    add_point(*e, 0, 0);
    const bool ascii_prefix = !e->wide;
    if (e->scan_bytes > tnr_sidx_chunk && ascii_prefix) {
        for (uint64_t k = tnr_sidx_chunk; k < e->scan_bytes; k += tnr_sidx_chunk) {
            if (!add_point(*e, k, k)) break;
        }
    }
    add_point(*e, e->scan_units, e->scan_bytes);
    e->dense = ascii_prefix ? 1 : 0;
}

void tnr_sidx_finish(tnr_str *s, tnr_sidx_entry *e) {
    if (e->scan_bytes != s->len) return;
    e->u16_len = static_cast<int64_t>(e->scan_units);
    if (is_ascii(s, *e)) {
        drop_points(*e);  // pure ASCII: every conversion is the identity
        return;
    }
    if (s->len < tnr_sidx_large || e->dense || e->disabled) return;
    drop_points(*e);
    if (!start_points(*e)) return;
    add_point(*e, 0, 0);
    uint64_t units = 0;
    for (uint64_t at = 0; at < s->len;) {
        const uint64_t end = chunk_end(s, at);
        units += count_units(s->bytes + at, end - at, nullptr);
        at = end;
        if (!add_point(*e, units, at)) return;  // disabled: keeps what it has
    }
    e->dense = 1;
}

uint64_t tnr_byte_to_u16_c(tnr_str *s, tnr_sidx_entry *e, uint64_t b) {
    if (b > s->len) b = s->len;
    if (is_ascii(s, *e)) return b;
    if (b > e->scan_bytes) {
        while (e->scan_bytes < b) tnr_sidx_extend_one(s, e);
        tnr_sidx_finish(s, e);
        if (is_ascii(s, *e)) return b;
    }
    maybe_start_ascii_points(s, *e);
    const position start = nearest(s, *e, b, false);
    uint64_t pos = start.bytes;
    uint64_t units = start.units;
    // Both walks end at the smallest character boundary at or after b, so an
    // offset inside a character gives the index after it from either side.
    // Between two boundaries the units are the lead bytes' units, counted a
    // word at a time.
    uint64_t target = b;
    while (target < s->len && is_continuation(s->bytes[target])) ++target;
    if (pos < target) units += count_units(s->bytes + pos, target - pos, nullptr);
    else if (pos > target) units -= count_units(s->bytes + target, pos - target, nullptr);
    pos = target;
    e->cur_units = units;
    e->cur_bytes = pos;
    return units;
}

uint64_t tnr_u16_to_byte_c(tnr_str *s, tnr_sidx_entry *e, uint64_t u, bool *inside_pair) {
    bool inside = false;
    if (is_ascii(s, *e)) {
        if (inside_pair != nullptr) *inside_pair = false;
        return u < s->len ? u : s->len;
    }
    if (u > e->scan_units) {
        while (e->scan_units < u && e->scan_bytes < s->len) {
            const uint64_t before = e->scan_units;
            tnr_sidx_extend_one(s, e);
            if (e->scan_units == before) break;
        }
        tnr_sidx_finish(s, e);
        if (is_ascii(s, *e)) {
            if (inside_pair != nullptr) *inside_pair = false;
            return u < s->len ? u : s->len;
        }
    }
    if (u == 0) {  // the start, even when the bytes open with a stray continuation byte
        e->cur_units = 0;
        e->cur_bytes = 0;
        if (inside_pair != nullptr) *inside_pair = false;
        return 0;
    }
    maybe_start_ascii_points(s, *e);
    const position start = nearest(s, *e, u, true);
    uint64_t pos = start.bytes;
    uint64_t units = start.units;
    // Far from u, whole spans are counted a word at a time. No byte counts
    // more than 2 units, and moving a span's end to a character boundary
    // passes only continuation bytes (0 units) and, backwards, one lead byte;
    // so spans of half the distance in units (less that one lead) never carry
    // the walk past u, whatever the bytes. The last few units are stepped one
    // character at a time.
    while (units > u && units - u >= k_span_min) {
        uint64_t from = pos - std::min<uint64_t>((units - u - 2) / 2, pos);
        while (from > 0 && is_continuation(s->bytes[from])) --from;
        units -= count_units(s->bytes + from, pos - from, nullptr);
        pos = from;
    }
    while (units > u && pos > 0) {
        const uint64_t q = previous_lead(s, pos);
        units -= lead_units(s->bytes[q]);
        pos = q;
    }
    while (units < u && u - units >= k_span_min && pos < s->len) {
        uint64_t to = pos + std::min<uint64_t>((u - units) / 2, s->len - pos);
        while (to < s->len && is_continuation(s->bytes[to])) ++to;
        units += count_units(s->bytes + pos, to - pos, nullptr);
        pos = to;
    }
    while (units < u && pos < s->len) {
        const uint64_t cu = lead_units(s->bytes[pos]);
        if (units + cu > u) {
            inside = true;  // u falls between the two units of a pair
            break;
        }
        units += cu;
        pos = next_boundary(s, pos);
    }
    e->cur_units = units;
    e->cur_bytes = pos;
    if (inside_pair != nullptr) *inside_pair = inside;
    return pos;
}

void tnr_sidx_purge(tnr_str *s) {
    for (tnr_sidx_entry *table : {tnr_sidx_cursor_tab, tnr_sidx_sparse_tab}) {
        for (size_t i = 0; i < tnr_sidx_slots; ++i) {
            if (table[i].str == s) clear_entry(table[i]);
        }
    }
}

void tnr_sidx_grew(tnr_str *s, uint64_t old_len) {
    for (tnr_sidx_entry *table : {tnr_sidx_cursor_tab, tnr_sidx_sparse_tab}) {
        for (size_t i = 0; i < tnr_sidx_slots; ++i) {
            tnr_sidx_entry &e = table[i];
            if (e.str != s) continue;
            e.u16_len = -1;
            // The old end stays a character boundary, and with it the scan,
            // the cursor and the checkpoints, unless the appended bytes open
            // with continuation bytes (not UTF-8, but a host can hand any);
            // an entry that scanned past the old end cannot be trusted
            // either. Such an entry starts its scan over.
            const bool end_moved = old_len < s->len && is_continuation(s->bytes[old_len]);
            if (e.scan_bytes > old_len || end_moved) claim(e, s);
        }
    }
}

void tnr_sidx_reset_all(void) {
    for (tnr_sidx_entry *table : {tnr_sidx_cursor_tab, tnr_sidx_sparse_tab}) {
        for (size_t i = 0; i < tnr_sidx_slots; ++i) clear_entry(table[i]);
    }
    tnr_sidx_cursor_clock = 0;
    tnr_sidx_sparse_clock = 0;
}

}  // extern "C"
