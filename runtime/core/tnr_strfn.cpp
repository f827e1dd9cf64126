// String methods. See tnr_strfn.h for the position rules, the sets, the
// results and the ownership.

#include "runtime/core/tnr_strfn.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_parse.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/core/tnr_utf16.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t k_fffd[3] = {0xEF, 0xBF, 0xBD};
constexpr char k_hex_upper[] = "0123456789ABCDEF";

// ToIntegerOrInfinity: -0 and NaN become +0.
double norm(double d) { return std::isnan(d) ? 0.0 : std::trunc(d) + 0.0; }

// True for the bytes 10xxxxxx, which continue a character and never start one in UTF-8.
bool is_cont(uint8_t c) { return (c & 0xC0) == 0x80; }

// Expected byte count judged from the lead alone. A continuation byte (0x80 to 0xBF) also answers
// 2 here, so char_at_byte rules those out with is_cont first.
size_t lead_len(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// One character at byte offset b (< s->len): its bytes up to the next
// boundary, its code point (U+FFFD when the bytes do not match the lead)
// and whether it counts as two units.
struct ch {
    uint32_t cp;
    size_t len;
    bool pair;
};

ch char_at_byte(const tnr_str *s, uint64_t b) {
    const uint8_t *p = s->bytes + b;
    size_t n = 1;
    while (b + n < s->len && is_cont(p[n])) ++n;
    // The loop above stops at s->len, so a character cut short at the end of the text gives a
    // small n rather than a read beyond it. The extent comes from the bytes found, not from what
    // the lead promises.
    const uint8_t c = p[0];
    // pair depends on the lead byte alone, so a malformed four-byte character still has pair set
    // while its cp stays U+FFFD. Callers that need a real pair therefore also test cp >= 0x10000.
    ch out{0xFFFD, n, c >= 0xF0};
    if (is_cont(c) || lead_len(c) != n) return out;
    switch (n) {
    case 1: out.cp = c; break;
    case 2: out.cp = (uint32_t{c & 0x1Fu} << 6) | (p[1] & 0x3Fu); break;
    case 3: out.cp = (uint32_t{c & 0x0Fu} << 12) | (uint32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu); break;
    default:
        out.cp = (uint32_t{c & 0x07u} << 18) | (uint32_t{p[1] & 0x3Fu} << 12) | (uint32_t{p[2] & 0x3Fu} << 6) |
                 (p[3] & 0x3Fu);
    }
    return out;
}

// In well-formed text two- and three-byte characters are one unit and four-byte ones are two, so
// both lengths agree only when each byte is ASCII. Unit indices and byte offsets are then the same
// number, and to_byte and to_unit can skip the index lookup.
bool is_ascii(tnr_str *s) { return tnr_str_utf16_len(s) == static_cast<double>(s->len); }

// Byte offset of UTF-16 index u (0 <= u <= the UTF-16 length).
uint64_t to_byte(tnr_str *s, double u, bool *inside) {
    *inside = false;
    const uint64_t idx = tnr_f64_to_u64_sat(u);
    if (is_ascii(s)) return idx < s->len ? idx : s->len;
    return tnr_u16_to_byte_c(s, tnr_sidx(s), idx, inside);
}

// Inverse of to_byte, used to report a byte offset found by a search as a UTF-16 index.
double to_unit(tnr_str *s, uint64_t b) {
    if (is_ascii(s)) return static_cast<double>(b);
    return static_cast<double>(tnr_byte_to_u16_c(s, tnr_sidx(s), b));
}

// Valid as a new reference although nothing is retained, because the empty string is immortal.
tnr_str *empty() { return tnr_str_empty(); }

// New: n bytes at p, the static string for one ASCII byte, the empty
// string for none.
tnr_str *piece(const uint8_t *p, size_t n) {
    if (n == 0) return empty();
    if (n == 1 && p[0] < 0x80) return tnr_str_ascii(p[0]);
    return tnr_str_new(p, n);
}

// False first-byte matches after which the forward search hands over to
// memmem, whose two-way search stays linear however often the first byte
// recurs; before that, memchr's scan for the first byte is the fast path.
constexpr int k_first_byte_misses = 16;

// First byte offset at or after from where sub occurs, or -1.
int64_t find_forward(const tnr_str *s, const tnr_str *sub, uint64_t from) {
    const size_t m = sub->len;
    // m is compared first so that s->len - m cannot wrap below zero. A from beyond the last
    // possible start means there is no match.
    if (m > s->len || from > s->len - m) return -1;
    // sub must not be empty: this reads its first byte, and m - 1 below would wrap. Callers deal
    // with an empty sub before searching.
    const uint8_t first = sub->bytes[0];
    const uint8_t *base = s->bytes;
    const uint8_t *p = base + from;
    // The last start at which sub still fits, inclusive; hence the + 1 in the memchr length.
    const uint8_t *last = base + (s->len - m);
    for (int misses = 0; p <= last; ++misses) {
        if (misses == k_first_byte_misses) {
            // The remaining haystack runs from p to the end of s: last - p further starts plus the
            // m bytes of a match at last. With 10 bytes, m = 3 and p at 4, last is 7 and the
            // length is 6.
            const void *q = memmem(p, static_cast<size_t>(last - p) + m, sub->bytes, m);
            return q == nullptr ? -1 : static_cast<const uint8_t *>(q) - base;
        }
        p = static_cast<const uint8_t *>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) return -1;
        if (std::memcmp(p + 1, sub->bytes + 1, m - 1) == 0) return p - base;
        ++p;
    }
    return -1;
}

// Last byte offset where sub occurs, or -1. As in find_forward, sub must not be empty.
int64_t find_backward(const tnr_str *s, const tnr_str *sub) {
    const size_t m = sub->len;
    if (m > s->len) return -1;
    const uint8_t first = sub->bytes[0];
    size_t n = s->len - m + 1;  // candidate starts 0 .. len - m
    while (n > 0) {
        const auto *p = static_cast<const uint8_t *>(memrchr(s->bytes, first, n));
        if (p == nullptr) return -1;
        if (std::memcmp(p + 1, sub->bytes + 1, m - 1) == 0) return p - s->bytes;
        // Leaves the failed start out of the next scan. For "ab" in "abac", n is 3, the 'a' at 2
        // fails, n becomes 2, and the 'a' at 0 matches.
        n = static_cast<size_t>(p - s->bytes);
    }
    return -1;
}

// New string of exactly n bytes with its NUL already in place; the caller must fill all n bytes
// before handing it out.
tnr_str *alloc_exact(size_t n) {
    tnr_str *r = tnr_str_alloc_raw(n, n);
    r->bytes[n] = 0;
    return r;
}

// Writes one to four bytes and moves the caller's p past them. There is no bounds check and no
// surrogate check, so the caller provides the room and replaces lone surrogates by U+FFFD
// beforehand.
void put_utf8(uint8_t *&p, uint32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
        *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
        *p++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
        *p++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
}

// Narrows the byte range [a, b) from the requested sides, then copies it once. The end scan looks
// only at what the start scan left, so text that is all white space meets at a == b and gives the
// empty string.
tnr_str *trim_range(tnr_str *s, bool start, bool end) {
    size_t a = 0;
    size_t b = s->len;
    if (start)
        while (a < b) {
            const size_t k = tnr_space_at(s->bytes + a, b - a);
            if (k == 0) break;
            a += k;
        }
    if (end)
        while (b > a) {
            const size_t k = tnr_space_before(s->bytes + a, b - a);
            if (k == 0) break;
            b -= k;
        }
    return piece(s->bytes + a, b - a);
}

// The URI sets.
bool uri_unreserved(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating NUL of the set, so a zero byte has to be excluded
    // explicitly.
    return std::strchr("-_.!~*'()", c) != nullptr && c != 0;
}
bool uri_reserved(uint8_t c) { return c != 0 && std::strchr("#$&+,/:;=?@", c) != nullptr; }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte written as %XX at s[i], or -1.
int escaped_at(const tnr_str *s, size_t i) {
    // Three bytes must remain at i. The length is tested first because s->len - 3 would wrap for
    // shorter strings.
    if (s->len < 3 || i > s->len - 3) return -1;
    if (s->bytes[i] != '%') return -1;
    const int hi = hex_value(s->bytes[i + 1]);
    const int lo = hex_value(s->bytes[i + 2]);
    if (hi < 0 || lo < 0) return -1;
    // Either letter case is accepted: "%c3" and "%C3" both give 12 * 16 + 3 = 195.
    return hi * 16 + lo;
}

}  // namespace

TNR_API double tnr_str_char_code_at(tnr_str *s, double position) {
    const double p = norm(position);
    // An early bound on the byte length, which also stops infinity before the integer conversion.
    // Non-ASCII text has fewer units than bytes, so an index can pass here and still lie after the
    // last unit; the test on b below covers that.
    if (p < 0 || p >= static_cast<double>(s->len)) return std::nan("");
    if (is_ascii(s)) return s->bytes[tnr_f64_to_u64_sat(p)];
    bool inside = false;
    const uint64_t b = to_byte(s, p, &inside);
    if (b >= s->len) return std::nan("");
    const ch c = char_at_byte(s, b);
    if (!c.pair) return c.cp;
    if (c.cp < 0x10000) return c.cp;  // an ill-formed four-byte character
    // Splits the code point into its surrogates. For U+1F600 the first index gives 0xD800 +
    // (0xF600 >> 10) = 0xD83D, and the second, with inside set, gives 0xDC00 + 0x200 = 0xDE00.
    return inside ? 0xDC00 + (c.cp & 0x3FF) : 0xD800 + ((c.cp - 0x10000) >> 10);
}

namespace {

// Shared by char_at and cp_at. whole decides what a position in a surrogate pair yields: the
// complete four-byte character, or U+FFFD for the half that cannot be stored.
tnr_str *char_or_cp(tnr_str *s, double position, bool whole) {
    const double p = norm(position);
    if (p < 0 || p >= static_cast<double>(s->len)) return empty();
    bool inside = false;
    const uint64_t b = to_byte(s, p, &inside);
    if (b >= s->len) return empty();
    const ch c = char_at_byte(s, b);
    if (c.len == 1 && s->bytes[b] < 0x80) return tnr_str_ascii(s->bytes[b]);
    // Either half gives the same U+FFFD. With whole set, even the index of the low half returns
    // the full character, since b is the pair's first byte in both cases.
    if (c.pair && c.cp >= 0x10000 && !whole) return tnr_str_new(k_fffd, 3);
    // Copies the character's bytes as they stand, so malformed bytes are passed on unchanged and
    // not replaced.
    return tnr_str_new(s->bytes + b, c.len);
}

}  // namespace

TNR_API tnr_str *tnr_str_char_at(tnr_str *s, double position) { return char_or_cp(s, position, false); }

TNR_API tnr_str *tnr_str_cp_at(tnr_str *s, double position) { return char_or_cp(s, position, true); }

TNR_API double tnr_str_index_of(tnr_str *s, const tnr_str *sub, double position) {
    const double L = tnr_str_utf16_len(s);
    double p = norm(position);
    if (p < 0) p = 0;
    if (p > L) p = L;
    // An empty sub is found at the clamped position itself, which may be the end of s. It must not
    // reach find_forward.
    if (sub->len == 0) return p;
    bool inside = false;
    uint64_t b = to_byte(s, p, &inside);
    // No match can begin at a low half. Looking for "a" from index 1 in U+1F600 followed by "a", b
    // moves from 0 to 4, and the match at byte 4 is reported as unit 2.
    if (inside) b += char_at_byte(s, b).len;  // past the whole pair
    const int64_t at = find_forward(s, sub, b);
    return at < 0 ? -1.0 : to_unit(s, static_cast<uint64_t>(at));
}

TNR_API double tnr_str_last_index_of(tnr_str *s, const tnr_str *sub) {
    // An empty sub occurs last at the very end, so the answer is the length in units.
    if (sub->len == 0) return tnr_str_utf16_len(s);
    const int64_t at = find_backward(s, sub);
    return at < 0 ? -1.0 : to_unit(s, static_cast<uint64_t>(at));
}

TNR_API tnr_str *tnr_str_slice(tnr_str *s, double start, double end) {
    const double L = tnr_str_utf16_len(s);
    // Negative bounds count from the end and stop at 0: with L = 5, -2 becomes 3 and -9 becomes 0.
    // Bounds above L, infinity included, become L.
    auto bound = [L](double v) {
        v = norm(v);
        if (v < 0) v = v + L < 0 ? 0 : v + L;
        return v > L ? L : v;
    };
    const double a = bound(start);
    const double z = bound(end);
    if (a >= z) return empty();
    bool in_a = false, in_z = false;
    uint64_t ba = to_byte(s, a, &in_a);
    const uint64_t bz = to_byte(s, z, &in_z);
    // The usual case, with no pair cut: a plain byte range, so empty and one-character ASCII
    // results come from the statics through piece.
    if (!in_a && !in_z) return piece(s->bytes + ba, bz > ba ? bz - ba : 0);
    if (in_a) {
        // Past the pair whose low half starts the slice (its byte count:
        // ill-formed text may cut a four-byte lead short).
        ba += char_at_byte(s, ba).len;
        if (ba > bz) ba = bz;
    }
    const size_t body = bz > ba ? bz - ba : 0;
    // Each cut pair contributes a three-byte U+FFFD. Slicing units 2 to 4 of "a", U+1F600, "b"
    // moves ba from 1 to 5 with bz at 6, so n is 1 + 3 and the result is U+FFFD followed by "b".
    const size_t n = body + (in_a ? 3 : 0) + (in_z ? 3 : 0);
    tnr_str *r = alloc_exact(n);
    uint8_t *p = r->bytes;
    if (in_a) std::memcpy(p, k_fffd, 3), p += 3;
    std::memcpy(p, s->bytes + ba, body);
    p += body;
    if (in_z) std::memcpy(p, k_fffd, 3);
    return r;
}

TNR_API tnr_str *tnr_str_substring(tnr_str *s, double a, double b) {
    const double L = tnr_str_utf16_len(s);
    // Unlike slice, negative values become 0 instead of counting from the end. Both bounds are
    // therefore within 0 to L when slice sees them, and its own handling of negatives has no
    // effect.
    auto clamp = [L](double v) {
        v = norm(v);
        return v < 0 ? 0 : (v > L ? L : v);
    };
    const double x = clamp(a);
    const double y = clamp(b);
    // Bounds in the wrong order are swapped: (4, 1) on "hello" gives "ell", where slice would give
    // the empty string.
    return tnr_str_slice(s, x < y ? x : y, x < y ? y : x);
}

TNR_API tnr_str *tnr_str_repeat(tnr_str *s, double count) {
    const double c = norm(count);
    // Tested after truncation, so -0.5 counts as 0 and NaN has already become 0; both give the
    // empty string.
    if (c < 0 || std::isinf(c)) tnr_trap("tarnlex: RangeError: Invalid count value\n");
    if (c == 0 || s->len == 0) return empty();
    // Done in doubles before the conversion to an integer, so a huge count is refused here and not
    // saturated. s->len is nonzero at this point, which the division needs.
    if (c > static_cast<double>((UINT64_MAX - tnr_repeat_headroom) / s->len)) tnr_oom();
    const uint64_t times = tnr_f64_to_u64_sat(c);
    size_t n = 0;
    if (!tnr_size_mul(s->len, times, &n)) tnr_oom();
    tnr_str *r = alloc_exact(n);
    std::memcpy(r->bytes, s->bytes, s->len);
    size_t filled = s->len;
    while (filled < n) {
        // Doubles the filled part each round, with a shorter last copy: "ab" five times grows 2,
        // 4, 8, 10. step never exceeds filled, so source and destination do not overlap, as memcpy
        // requires.
        const size_t step = filled <= n - filled ? filled : n - filled;
        std::memcpy(r->bytes + filled, r->bytes, step);
        filled += step;
    }
    return r;
}

TNR_API tnr_str *tnr_str_trim(tnr_str *s) { return trim_range(s, true, true); }
TNR_API tnr_str *tnr_str_trim_start(tnr_str *s) { return trim_range(s, true, false); }
TNR_API tnr_str *tnr_str_trim_end(tnr_str *s) { return trim_range(s, false, true); }

// Builds the filler from whole copies of fill plus a partial one, counting in UTF-16 units but
// copying bytes. When nothing needs adding, the result is s itself with one more reference, so
// callers may not assume a separate buffer.
TNR_API tnr_str *tnr_pad_impl(tnr_str *s, tnr_str *fill, bool at_start, double target) {
    const double t = norm(target);
    const double L = tnr_str_utf16_len(s);
    if (t <= L || fill->len == 0) return tnr_str_retain(s);
    if (t > tnr_pad_max_target) tnr_oom();
    const uint64_t need = tnr_f64_to_u64_sat(t - L);  // exact: both below 2^62
    const uint64_t F = tnr_f64_to_u64_sat(tnr_str_utf16_len(fill));
    // Bytes that hold no unit at all (stray continuation bytes) fill
    // nothing, like an empty fill.
    if (F == 0) return tnr_str_retain(s);
    // With fill "abc" and need 5, whole is 1 and rest is 2, so the filler is "abcab".
    const uint64_t whole = need / F;
    uint64_t rest = need % F;
    // The leading characters of fill that fit in the remaining units.
    size_t head = 0;
    bool half = false;
    while (rest > 0 && head < fill->len) {
        const ch c = char_at_byte(fill, head);
        const uint64_t units = c.pair ? 2 : 1;
        // Only a pair can overshoot, and only by one unit; its first half becomes U+FFFD. With
        // U+1F600 as fill and need 3, one whole copy is followed by U+FFFD, 7 bytes in all.
        if (units > rest) {
            half = true;
            break;
        }
        rest -= units;
        head += c.len;
    }
    size_t pad = 0, total = 0;
    // Every size is checked before the allocation, because the copies below rely on total being
    // exact.
    if (!tnr_size_mul(whole, fill->len, &pad) || !tnr_size_add(pad, head + (half ? 3 : 0), &pad) ||
        !tnr_size_add(pad, s->len, &total))
        tnr_oom();
    tnr_str *r = alloc_exact(total);
    uint8_t *p = r->bytes;
    if (!at_start) std::memcpy(p, s->bytes, s->len), p += s->len;
    for (uint64_t i = 0; i < whole; ++i) std::memcpy(p, fill->bytes, fill->len), p += fill->len;
    std::memcpy(p, fill->bytes, head);
    p += head;
    if (half) std::memcpy(p, k_fffd, 3), p += 3;
    if (at_start) std::memcpy(p, s->bytes, s->len);
    return r;
}

TNR_API tnr_str *tnr_str_pad_start(tnr_str *s, tnr_str *fill, double target) {
    return tnr_pad_impl(s, fill, true, target);
}

TNR_API tnr_str *tnr_str_pad_end(tnr_str *s, tnr_str *fill, double target) {
    return tnr_pad_impl(s, fill, false, target);
}

// Joins surrogate pairs while reading ahead by at most one unit. unit is called once for each
// index in ascending order, so a callback may depend on that order.
TNR_API tnr_str *tnr_str_from_units(uint64_t count, tnr_unit_fn unit, void *context) {
    size_t room = 0;
    // Three bytes per unit is the worst case: a unit outside a pair needs at most 3, and a pair
    // needs 4 for its two units. put_utf8 relies on this room.
    if (!tnr_size_mul(count, 3, &room)) tnr_oom();
    // Created with length 0 because the final byte count is known only after the loop, which then
    // sets len and the NUL.
    tnr_str *r = tnr_str_alloc_raw(0, room);
    uint8_t *p = r->bytes;
    bool have_next = false;
    uint32_t next = 0;
    for (uint64_t i = 0; i < count;) {
        const uint32_t u = have_next ? next : (tnr_to_uint32(unit(context, i)) & 0xFFFFu);
        have_next = false;
        ++i;
        if (u >= 0xD800 && u <= 0xDBFF && i < count) {
            next = tnr_to_uint32(unit(context, i)) & 0xFFFFu;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                put_utf8(p, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
            // The unit after an unpaired high surrogate may itself start a pair: D83D D83D DE00
            // gives U+FFFD and then U+1F600.
            have_next = true;  // read again as the next unit
            put_utf8(p, 0xFFFD);
            continue;
        }
        // Reached by ordinary units, by low surrogates with no high one before them, and by a high
        // surrogate in the last place.
        put_utf8(p, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    r->len = static_cast<uint64_t>(p - r->bytes);
    r->bytes[r->len] = 0;
    if (r->len == 0) {
        tnr_str_release(r);
        return empty();
    }
    return r;
}

// Two passes with the same test: the first measures, the second writes, so a change to the
// condition must be made in both. Work is per byte, so a two-byte character such as C3 A9 becomes
// %C3%A9.
TNR_API tnr_str *tnr_encode_uri_impl(tnr_str *s, bool keep_reserved) {
    size_t n = 0;
    for (size_t i = 0; i < s->len; ++i) {
        const uint8_t c = s->bytes[i];
        n += (uri_unreserved(c) || (keep_reserved && uri_reserved(c))) ? 1 : 3;
    }
    // Each escape adds two bytes, so an equal length means nothing needs escaping and s can be
    // shared.
    if (n == s->len) return tnr_str_retain(s);
    tnr_str *r = tnr_str_alloc_raw(n, n);
    uint8_t *p = r->bytes;
    for (size_t i = 0; i < s->len; ++i) {
        const uint8_t c = s->bytes[i];
        if (uri_unreserved(c) || (keep_reserved && uri_reserved(c))) {
            *p++ = c;
        } else {
            *p++ = '%';
            *p++ = static_cast<uint8_t>(k_hex_upper[c >> 4]);
            *p++ = static_cast<uint8_t>(k_hex_upper[c & 15]);
        }
    }
    r->bytes[n] = 0;
    return r;
}

TNR_API tnr_str *tnr_encode_uri_component(tnr_str *s) { return tnr_encode_uri_impl(s, false); }
TNR_API tnr_str *tnr_str_encode_uri_component(tnr_str *s) { return tnr_encode_uri_impl(s, false); }
TNR_API tnr_str *tnr_encode_uri(tnr_str *s) { return tnr_encode_uri_impl(s, true); }

TNR_API tnr_str *tnr_str_decode_uri_component_try(tnr_str *s) {
    // Decoding never lengthens the text, since three input bytes become one and others are copied
    // singly; s->len bytes are enough.
    tnr_str *r = tnr_str_alloc_raw(0, s->len);
    uint8_t *p = r->bytes;
    size_t i = 0;
    bool ok = true;
    while (i < s->len && ok) {
        if (s->bytes[i] != '%') {
            *p++ = s->bytes[i++];
            continue;
        }
        const int v = escaped_at(s, i);
        if (v < 0) {
            ok = false;
            break;
        }
        i += 3;
        if (v <= 0x7F) {
            *p++ = static_cast<uint8_t>(v);
            continue;
        }
        // more is the number of continuation bytes the lead calls for. Leads below 0xC2 or above
        // 0xF4 cannot begin a UTF-8 character and make the input malformed.
        size_t more = 0;
        int lo = 0x80, hi = 0xBF;
        if (v >= 0xC2 && v <= 0xDF) more = 1;
        else if (v >= 0xE0 && v <= 0xEF) more = 2;
        else if (v >= 0xF0 && v <= 0xF4) more = 3;
        else {
            ok = false;
            break;
        }
        // Some leads narrow the range of the second byte: E0 and F0 exclude overlong forms, ED
        // excludes surrogates, and F4 excludes code points above U+10FFFF.
        if (v == 0xE0) lo = 0xA0;
        else if (v == 0xED) hi = 0x9F;
        else if (v == 0xF0) lo = 0x90;
        else if (v == 0xF4) hi = 0x8F;
        uint8_t seq[4] = {static_cast<uint8_t>(v), 0, 0, 0};
        for (size_t k = 1; k <= more; ++k) {
            // Each continuation byte must be an escape too. For %E2%82%AC, 82 and AC are read
            // here; a missing or broken escape gives -1, which is below want_lo and fails the same
            // test.
            const int c = escaped_at(s, i);
            const int want_lo = k == 1 ? lo : 0x80;
            const int want_hi = k == 1 ? hi : 0xBF;
            if (c < want_lo || c > want_hi) {
                ok = false;
                break;
            }
            seq[k] = static_cast<uint8_t>(c);
            i += 3;
        }
        if (!ok) break;
        // Copied only once the whole sequence has passed, so escapes never add a partial
        // character.
        std::memcpy(p, seq, more + 1);
        p += more + 1;
    }
    if (!ok) {
        tnr_str_release(r);
        return nullptr;
    }
    r->len = static_cast<uint64_t>(p - r->bytes);
    r->bytes[r->len] = 0;
    if (r->len == 0) {
        tnr_str_release(r);
        return empty();
    }
    return r;
}

TNR_API tnr_str *tnr_str_decode_uri_component(tnr_str *s) {
    tnr_str *r = tnr_str_decode_uri_component_try(s);
    if (r != nullptr) return r;
    static constinit auto k_name = tnr_str_make("URIError");
    static constinit auto k_message = tnr_str_make("URI malformed");
    // The error is left pending and control comes back here, so null is what tells the caller to
    // look for it.
    tnr_throw_error_named(tnr_str_lit(k_name), tnr_str_lit(k_message));  // immortal: nothing to take over
    return nullptr;
}

TNR_API tnr_arr *tnr_str_split_limit(tnr_str *s, tnr_str *sep, double limit) {
    tnr_arr *out = tnr_arr_new(tnr_arr_str, 0);
    // The limit wraps as ToUint32 does: NaN gives 0 and an empty array, while -1 gives 4294967295.
    const uint32_t lim = tnr_to_uint32(limit);
    if (lim == 0) return out;
    if (sep->len != 0) {
        uint64_t p = 0;
        for (;;) {
            const int64_t at = find_forward(s, sep, p);
            if (at < 0) {
                // The text after the last separator is always a piece, even when empty: "a," gives
                // "a" and "", and an empty s gives one empty string.
                tnr_arr_push_ref(out, piece(s->bytes + p, s->len - p));
                return out;
            }
            const auto end = static_cast<uint64_t>(at);
            tnr_arr_push_ref(out, piece(s->bytes + p, end - p));
            // Stops as soon as the limit is reached and drops the remaining text: "a,b,c" with
            // limit 2 gives "a" and "b", not "b,c".
            if (out->len >= lim) return out;
            p = end + sep->len;
        }
    }
    // An empty separator splits into UTF-16 units, so here an empty s gives an empty array.
    for (uint64_t b = 0; b < s->len && out->len < lim;) {
        const ch c = char_at_byte(s, b);
        if (c.pair && c.cp >= 0x10000) {
            // Each half of the pair on its own is a lone surrogate.
            tnr_arr_push_ref(out, tnr_str_lit(tnr_lit_fffd));
            // The limit may fall between the two halves of a pair, so it is tested again before
            // the second one.
            if (out->len < lim) tnr_arr_push_ref(out, tnr_str_lit(tnr_lit_fffd));
        } else {
            tnr_arr_push_ref(out, piece(s->bytes + b, c.len));
        }
        b += c.len;
    }
    return out;
}

// The largest value ToUint32 can give, so it acts as no limit.
TNR_API tnr_arr *tnr_str_split(tnr_str *s, tnr_str *sep) { return tnr_str_split_limit(s, sep, 4294967295.0); }

namespace {

// Adapter for tnr_str_from_units: context is the array passed by tnr_str_from_char_code, cast back
// to const before it is read.
double arr_unit(void *context, uint64_t i) {
    return tnr_arr_get_f64(static_cast<const tnr_arr *>(context), static_cast<double>(i));
}

double bytes_unit(void *context, uint64_t i) {
    return tnr_bytes_get(static_cast<const tnr_bytes *>(context), static_cast<double>(i));
}

}  // namespace

TNR_API tnr_str *tnr_str_from_char_code(const tnr_arr *units) {
    // The cast only fits the callback's void pointer; arr_unit restores const, so the array is not
    // written through it.
    return tnr_str_from_units(units->len, arr_unit, const_cast<tnr_arr *>(units));
}

TNR_API tnr_str *tnr_str_from_char_code_bytes(const tnr_bytes *units) {
    return tnr_str_from_units(units->len, bytes_unit, const_cast<tnr_bytes *>(units));
}
