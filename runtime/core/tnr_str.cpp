// String objects. See tnr_str.h for the layout, the invariants and the
// ownership rule.

#include "runtime/core/tnr_str.h"

#include "runtime/core/tnr_trap.h"
#include "runtime/core/tnr_utf16.h"

#include <cstdlib>
#include <cstring>

extern "C" {

// Stores strings as reference-counted blocks with a length, a capacity and NUL-terminated bytes,
// and creates, joins, compares and searches them. A count of -1 marks static strings, which
// tnr_str_release leaves alone. When another count drops to 0, the block is freed or, if large
// enough, parked in tnr_str_spare, from which spare_or_fresh serves later raw allocations and
// concatenations. The side index reached through tnr_sidx is purged before a block is released or
// regrown, and told when one grows in place.
#define TNR_A1(i) {-1, 1, 1, {static_cast<uint8_t>(i), 0}}
#define TNR_A4(i) TNR_A1(i), TNR_A1((i) + 1), TNR_A1((i) + 2), TNR_A1((i) + 3)
#define TNR_A16(i) TNR_A4(i), TNR_A4((i) + 4), TNR_A4((i) + 8), TNR_A4((i) + 12)
#define TNR_A64(i) TNR_A16(i), TNR_A16((i) + 16), TNR_A16((i) + 32), TNR_A16((i) + 48)
// Entry i is the static one-byte string of byte i. Each macro level repeats the one below four
// times, so two TNR_A64 cover 0 to 127.
const tnr_str_static<2> tnr_ascii1[128] = {TNR_A64(0), TNR_A64(64)};
#undef TNR_A64
#undef TNR_A16
#undef TNR_A4
#undef TNR_A1

const tnr_str_static<1> tnr_lit_empty = tnr_str_make("");
const tnr_str_static<5> tnr_lit_true = tnr_str_make("true");
const tnr_str_static<6> tnr_lit_false = tnr_str_make("false");
const tnr_str_static<4> tnr_lit_fffd = tnr_str_make("\xEF\xBF\xBD");

// At most one dead block, its count 0, waiting for reuse.
tnr_str *tnr_str_spare = nullptr;

}  // extern "C"

namespace {

// Room a concatenation must leave in a size_t, beyond the two lengths.
constexpr size_t k_concat_headroom = 26;

TNR_NORETURN void internal_error(const char *message) { tnr_trap(message); }

tnr_str *checked(const tnr_str *s) {
    if (s == nullptr) internal_error("tarnlex: internal error: null string\n");
    return const_cast<tnr_str *>(s);
}

// A fresh block with room for capacity bytes and the NUL.
tnr_str *fresh_block(size_t capacity) {
    size_t bytes = 0;
    // A size that would wrap traps instead of giving a block that is too small. Count, length and
    // bytes are left unset for the caller.
    if (!tnr_size_add(capacity, sizeof(tnr_str) + 1, &bytes)) tnr_oom();
    auto *s = static_cast<tnr_str *>(std::malloc(bytes));
    if (s == nullptr) tnr_oom();
    s->cap = capacity;
    return s;
}

// Takes the spare when it fits need (need <= cap and cap / 4 <= need);
// otherwise a fresh block of fresh_capacity (at least need).
tnr_str *spare_or_fresh(size_t need, size_t fresh_capacity) {
    tnr_str *spare = tnr_str_spare;
    // For a need of 1000 the spare serves if its capacity is 1000 to 4003; the upper bound keeps
    // short text from occupying a huge block. The block keeps its own cap, and its old count and
    // length must be overwritten.
    if (spare != nullptr && spare->cap >= need && spare->cap / 4 <= need) {
        tnr_str_spare = nullptr;
        return spare;
    }
    return fresh_block(fresh_capacity < need ? need : fresh_capacity);
}

// One character of a's or b's text for the UTF-16 order: its first unit and
// the code point (a sequence cut short by the end is decoded from what is
// there).
struct u16_char {
    uint32_t cp;
    uint32_t first_unit;
    // Bytes to advance, at least 1, so the comparison loop always moves on.
    size_t size;
    bool four_byte;
};

u16_char decode(const uint8_t *p, size_t avail) {
    const uint8_t c = p[0];
    size_t n = 1;
    uint32_t cp = c;
    if (c >= 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else if (c >= 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xC0) {
        n = 2;
        cp = c & 0x1F;
    }
    if (n > avail) n = avail;
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    const bool four = c >= 0xF0 && n == 4;
    // Above U+FFFF the first unit is the high surrogate: U+1F600 gives 0xD800 + (0xF600 >> 10) =
    // 0xD83D.
    const uint32_t unit = cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
    return u16_char{cp, unit, n, four};
}

}  // namespace

extern "C" {

// Copies the bytes into a fresh block of exact capacity, never the spare. Null bytes are accepted
// only with length 0.
tnr_str *tnr_str_new(const uint8_t *bytes, size_t length) {
    if (bytes == nullptr && length != 0) internal_error("tarnlex: internal error: null string bytes\n");
    tnr_str *s = fresh_block(length);
    s->rc = 1;
    s->len = length;
    if (length != 0) std::memcpy(s->bytes, bytes, length);
    s->bytes[length] = 0;
    return s;
}

// Neither the text nor the NUL is written: the caller must fill length bytes and the terminator.
// The capacity may exceed the request when the spare is used.
tnr_str *tnr_str_alloc_raw(size_t length, size_t capacity) {
    const size_t need = capacity < length ? length : capacity;
    tnr_str *s = spare_or_fresh(need, need);
    s->rc = 1;
    s->len = length;
    return s;
}

tnr_str *tnr_str_regrow(tnr_str *s, size_t capacity) {
    if (s == nullptr || s->rc != 1 || capacity < s->len) {
        internal_error("tarnlex: internal error: str_regrow needs an unshared string and room for its text\n");
    }
    size_t bytes = 0;
    if (!tnr_size_add(capacity, sizeof(tnr_str) + 1, &bytes)) tnr_oom();
    // Purged while the old address is still valid, as realloc may move the block. The caller must
    // go on with the returned pointer only.
    tnr_sidx_purge(s);
    auto *grown = static_cast<tnr_str *>(std::realloc(s, bytes));
    if (grown == nullptr) tnr_oom();
    grown->cap = capacity;
    grown->bytes[grown->len] = 0;
    return grown;
}

void tnr_str_release(tnr_str *s) {
    if (s == nullptr || s->rc == -1) return;
    if (s->rc <= 0) return;  // already dead (or the spare): never free twice
    if (--s->rc != 0) return;
    tnr_sidx_purge(s);
    // The newest large block replaces the older spare, which is freed; freeing a null spare does
    // nothing.
    if (s->cap >= tnr_str_spare_min) {
        std::free(tnr_str_spare);
        tnr_str_spare = s;
    } else {
        std::free(s);
    }
}

void *tnr_str_retain_v(void *s) { return tnr_str_retain(static_cast<tnr_str *>(s)); }
void tnr_str_release_v(void *s) { tnr_str_release(static_cast<tnr_str *>(s)); }

tnr_str *tnr_str_concat(tnr_str *a, tnr_str *b) {
    checked(a);
    checked(b);
    const size_t la = a->len;
    const size_t lb = b->len;
    size_t total = 0;
    size_t guard = 0;
    if (!tnr_size_add(la, lb, &total) || !tnr_size_add(total, k_concat_headroom, &guard)) tnr_oom();

    // Appends in place when a has a single reference and enough room. With a == b the append would
    // alter its own source, so that case copies.
    if (a != b && a->rc == 1 && a->cap >= total) {
        std::memcpy(a->bytes + la, b->bytes, lb);
        a->len = total;
        a->bytes[total] = 0;
        tnr_sidx_grew(a, la);
        // One reference is the caller's existing one to a, the other is the result. Both are the
        // same object, so a shows the joined text too.
        a->rc = 2;
        return a;
    }

    size_t capacity = total;
    // An unshared a is taken as a string being built up, so room grows by half plus 16: capacity
    // 100 and a total of 120 give 166. Repeated appends then rarely copy. Otherwise only large
    // totals get spare room, and small ones fit exactly.
    if (a->rc == 1) {
        size_t grown = 0;
        if (tnr_size_add(a->cap, a->cap / 2, &grown) && tnr_size_add(grown, 16, &grown) && grown > total) {
            capacity = grown;
        }
    } else if (total >= tnr_str_spare_min) {
        size_t grown = 0;
        if (tnr_size_add(total, total / 2, &grown)) capacity = grown;
    }
    tnr_str *s = spare_or_fresh(total, capacity);
    s->rc = 1;
    s->len = total;
    std::memcpy(s->bytes, a->bytes, la);
    std::memcpy(s->bytes + la, b->bytes, lb);
    s->bytes[total] = 0;
    return s;
}

bool tnr_str_eq(const tnr_str *a, const tnr_str *b) {
    // Comes before the null checks, so two null pointers compare equal while a single null traps.
    if (a == b) return true;
    checked(a);
    checked(b);
    return a->len == b->len && std::memcmp(a->bytes, b->bytes, a->len) == 0;
}

// Orders by unsigned bytes, a prefix before the longer string. For well-formed UTF-8 this is code
// point order.
int32_t tnr_str_cmp(const tnr_str *a, const tnr_str *b) {
    checked(a);
    checked(b);
    const size_t n = a->len < b->len ? a->len : b->len;
    const int d = n != 0 ? std::memcmp(a->bytes, b->bytes, n) : 0;
    if (d != 0) return d < 0 ? -1 : 1;
    if (a->len == b->len) return 0;
    return a->len < b->len ? -1 : 1;
}

// Differs from tnr_str_cmp above U+FFFF: U+FF5E sorts before U+1F600 by bytes, but after it here,
// since 0xFF5E is greater than the surrogate 0xD83D.
int32_t tnr_str_cmp_u16(const tnr_str *a, const tnr_str *b) {
    checked(a);
    checked(b);
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        if (i >= a->len) return j < b->len ? -1 : 0;
        if (j >= b->len) return 1;
        const u16_char x = decode(a->bytes + i, a->len - i);
        const u16_char y = decode(b->bytes + j, b->len - j);
        if (x.first_unit != y.first_unit) return x.first_unit < y.first_unit ? -1 : 1;
        // With equal high surrogates, the code points order the same way as the low surrogates.
        if (x.four_byte && y.four_byte && x.cp != y.cp) return x.cp < y.cp ? -1 : 1;
        i += x.size;
        j += y.size;
    }
}

bool tnr_str_includes(const tnr_str *s, const tnr_str *sub) {
    checked(s);
    checked(sub);
    if (sub->len == 0) return true;
    if (sub->len > s->len) return false;
    return memmem(s->bytes, s->len, sub->bytes, sub->len) != nullptr;
}

bool tnr_str_starts_with(const tnr_str *s, const tnr_str *sub) {
    checked(s);
    checked(sub);
    return sub->len <= s->len && std::memcmp(s->bytes, sub->bytes, sub->len) == 0;
}

bool tnr_str_ends_with(const tnr_str *s, const tnr_str *sub) {
    checked(s);
    checked(sub);
    return sub->len <= s->len && std::memcmp(s->bytes + (s->len - sub->len), sub->bytes, sub->len) == 0;
}

double tnr_str_utf16_len(tnr_str *s) {
    checked(s);
    tnr_sidx_entry *e = tnr_sidx(s);
    // A negative u16_len means the length is not known yet. The scan must reach the end of the
    // text before tnr_sidx_finish runs.
    if (e->u16_len < 0) {
        while (e->scan_bytes < s->len) tnr_sidx_extend_one(s, e);
        tnr_sidx_finish(s, e);
    }
    return static_cast<double>(e->u16_len);
}

bool tnr_str_is_well_formed(const tnr_str *) { return true; }

// Returns the same object with one more reference, not a copy.
tnr_str *tnr_str_to_well_formed(tnr_str *s) { return tnr_str_retain(s); }

tnr_str *tnr_bool_to_scrstr(bool value) { return value ? tnr_str_lit(tnr_lit_true) : tnr_str_lit(tnr_lit_false); }

}  // extern "C"
