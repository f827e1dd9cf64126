// Buffer operations. See tnr_buffer.h.

#include "runtime/host/tnr_buffer.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_encoding.h"
#include "runtime/host/tnr_hostarg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Runs the buffer operations by viewing an array as raw bytes, checking the double arguments, and
// only then touching memory. Offsets pass tnr_bytes_validate_off or check_bounds before they
// become sizes, so a failed check leaves a pending exception, a neutral result and an untouched
// target. The two index forms share search, the three fill forms share fill_core, and the number
// reads and writes share check_bounds with load_uint or store_uint. Nothing is kept between calls
// here. Since 0 can be both a real result and the error result, a caller has to look at the
// pending exception to tell them apart.
struct mspan {
    uint8_t *data;
    size_t length;
};

// Casts the const away so that readers and writers can use one helper. The span borrows b's
// storage, so it must not be used after b is released.
mspan span_of(tnr_bytes *b) {
    const tnr_byte_span s = tnr_bytes_span(b);
    return {const_cast<uint8_t *>(s.data), s.length};
}

// An integer double known to lie in [0, limit] as a size.
size_t as_size(double d) noexcept { return static_cast<size_t>(tnr_f64_to_u64_sat(d)); }

void number_text(char *out, double d) noexcept { tnr_f64_to_str(out, d); }

}  // namespace

// ---- Range checks ----------------------------------------------------------------

bool tnr_bytes_validate_off(const char *name, double value, double max) {
    // Integrality is tested before the range, so 2.5 against a maximum of 2 is reported as not an
    // integer rather than as too large.
    if (!tnr_host_is_int(value)) {
        tnr_host_throw_range(name, "an integer", value);
        return false;
    }
    // An accepted value may lie far past the array in this mode. The caller has to clamp or
    // compare it before using it as an index, as tnr_bytes_copy_into does.
    if (max < 0.0) {
        if (value < 0.0) {
            tnr_host_throw_range(name, ">= 0", value);
            return false;
        }
        return true;
    }
    // Both ends are inclusive: with a maximum of 10, the value 10 passes. This lets an end offset
    // equal the length of the array.
    if (value < 0.0 || value > max) {
        char limit[tnr_num_buffer_size];
        number_text(limit, max);
        // The fixed text before the number takes 11 characters, so the 16 extra ones hold it.
        char must[tnr_num_buffer_size + 16];
        std::snprintf(must, sizeof must, ">= 0 && <= %s", limit);
        tnr_host_throw_range(name, must, value);
        return false;
    }
    return true;
}

// Picks one of three messages: not an integer, item larger than the whole array (negative max), or
// outside the printed range. It raises in all three cases, so callers just return their error
// result afterwards. A null name is shown as "offset".
void tnr_bytes_bounds_error(const char *name, double value, double max) {
    const bool integer = std::isinf(value) || tnr_host_is_int(value);  // infinities count as integers here
    const char *shown = name != nullptr ? name : "offset";
    if (!integer) {
        tnr_host_throw_range(shown, "an integer", value);
        return;
    }
    // The callers pass length minus item size, so a 4-byte access to a 2-byte array arrives as -2.
    // No offset could be valid then, and printing a range would make no sense.
    if (max < 0.0) {
        static const char k_msg[] = "Attempt to access memory outside buffer bounds";
        tnr_throw_error_msg_code(tnr_error_kind_range, reinterpret_cast<const uint8_t *>(k_msg), sizeof k_msg - 1,
                                 "ERR_BUFFER_OUT_OF_BOUNDS");
        return;
    }
    char limit[tnr_num_buffer_size];
    number_text(limit, max);
    char must[tnr_num_buffer_size + 16];
    // A byteLength starts at 1 and an offset at 0, so the lower limit follows from the name.
    std::snprintf(must, sizeof must, ">= %d and <= %s", std::strcmp(shown, "byteLength") == 0 ? 1 : 0, limit);
    tnr_host_throw_range(shown, must, value);
}

namespace {

// True (and *at set) when size bytes at offset lie inside length bytes;
// otherwise raises the bounds error with max = length - size.
bool check_bounds(double offset, size_t length, size_t size, size_t *at) {
    uint64_t o = 0;
    // size <= length must be tested before the subtraction, which would wrap around for an array
    // shorter than the item. With length 10 and size 4, offset 6 passes and offset 7 fails with a
    // maximum of 6.
    if (tnr_f64_exact_index(offset, &o) && size <= length && o <= length - size) {
        *at = static_cast<size_t>(o);
        return true;
    }
    // Subtracting as doubles lets the maximum go negative, which is how tnr_bytes_bounds_error
    // recognises an array too short for the item.
    tnr_bytes_bounds_error("offset", offset, static_cast<double>(length) - static_cast<double>(size));
    return false;
}

// The value range of an n-byte integer write; false after raising.
bool check_int(size_t n, bool is_signed, double value) {
    const size_t bits = 8 * n;
    // The limits are exact doubles for the widths used here: two signed bytes give -32768 to
    // 32767, and six unsigned bytes give 0 to 2^48 - 1.
    const double lo = is_signed ? -std::ldexp(1.0, static_cast<int>(8 * n - 1)) : 0.0;
    const double hi = is_signed ? std::ldexp(1.0, static_cast<int>(8 * n - 1)) - 1.0 : std::ldexp(1.0, static_cast<int>(8 * n)) - 1.0;
    // Fractions are compared as they are, so for one unsigned byte 254.5 passes while 255.5 and
    // -0.5 are refused.
    if (!(value > hi) && !(value < lo)) return true;  // NaN passes
    char must[96];
    // Widths up to 4 bytes print plain numbers, wider ones powers of two: six signed bytes read
    // ">= -(2 ** 47) and < 2 ** 47".
    if (n <= 4) {
        char a[tnr_num_buffer_size], b[tnr_num_buffer_size];
        number_text(a, lo);
        number_text(b, hi);
        std::snprintf(must, sizeof must, ">= %s and <= %s", a, b);
    } else if (is_signed) {
        std::snprintf(must, sizeof must, ">= -(2 ** %zu) and < 2 ** %zu", bits - 1, bits - 1);
    } else {
        std::snprintf(must, sizeof must, ">= 0 and < 2 ** %zu", bits);
    }
    tnr_host_throw_range("value", must, value);
    return false;
}

// Byte i of the value, counted from the low end, goes to position i or to its mirror n - 1 - i:
// 0x1234 in two bytes becomes 34 12 little-endian and 12 34 big-endian. Going byte by byte makes
// p's alignment and the machine's own byte order irrelevant. Bits above n bytes are dropped, which
// turns a 64-bit -2 into FE FF for two little-endian bytes.
void store_uint(uint8_t *p, uint64_t v, size_t n, bool little) noexcept {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        p[little ? i : n - 1 - i] = byte;
    }
}

// The inverse of store_uint. Each byte is widened to 64 bits before the shift, because a shift by
// 32 or more would be undefined on an int. Bits above n bytes stay zero, so signed readers have to
// apply the sign themselves.
uint64_t load_uint(const uint8_t *p, size_t n, bool little) noexcept {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{p[little ? i : n - 1 - i]} << (8 * i);
    return v;
}

// Two's complement bits of a checked integer value (NaN writes 0).
uint64_t int_bits(double value) noexcept { return static_cast<uint64_t>(tnr_f64_to_i64_sat(value)); }

constexpr size_t k_type_size[8] = {1, 1, 2, 2, 4, 4, 4, 8};

}  // namespace

// ---- Building, equality, order -----------------------------------------------------

tnr_bytes *tnr_bytes_from_arr(int32_t kind, tnr_arr *numbers) {
    // A wrong array here is a broken internal contract and not a user error, so it traps instead
    // of raising an exception.
    if (numbers == nullptr || numbers->kind != tnr_arr_f64)
        tnr_trap("tarnlex: internal error: typed array from a non-number array\n");
    tnr_bytes *b = tnr_bytes_new(kind, static_cast<double>(numbers->len));
    if (b == nullptr) return nullptr;
    for (uint64_t i = 0; i < numbers->len; ++i) {
        const double x = numbers->items[i].f64;
        // Integer kinds wrap instead of saturating: as Uint8, 300 becomes 44 and -1 becomes 255;
        // as Int32, 4294967295 becomes -1.
        switch (kind) {
        case tnr_bytes_u8: static_cast<uint8_t *>(b->data)[i] = static_cast<uint8_t>(tnr_to_uint32(x)); break;
        case tnr_bytes_u32: static_cast<uint32_t *>(b->data)[i] = tnr_to_uint32(x); break;
        case tnr_bytes_i32: static_cast<int32_t *>(b->data)[i] = static_cast<int32_t>(tnr_to_uint32(x)); break;
        case tnr_bytes_f32: static_cast<float *>(b->data)[i] = static_cast<float>(x); break;
        case tnr_bytes_f64: static_cast<double *>(b->data)[i] = x; break;
        default: break;
        }
    }
    return b;
}

// Lengths are compared first so that memcmp stays inside both arrays. Two empty arrays are equal
// without calling memcmp, which must not be given a null pointer even for zero bytes.
bool tnr_bytes_equals(tnr_bytes *a, tnr_bytes *b) {
    const mspan x = span_of(a), y = span_of(b);
    return x.length == y.length && (x.length == 0 || std::memcmp(x.data, y.data, x.length) == 0);
}

double tnr_bytes_compare(tnr_bytes *source, tnr_bytes *target, int32_t count, double target_start,
                         double target_end, double source_start, double source_end) {
    const mspan s = span_of(source), t = span_of(target);
    double ts = 0, te = static_cast<double>(t.length), ss = 0, se = static_cast<double>(s.length);
    if (count >= 1) {
        // A start may lie beyond the array and simply makes its range empty, whereas an end must
        // not exceed the length. The same split applies to the source bounds below.
        if (!tnr_bytes_validate_off("targetStart", target_start, tnr_max_safe_integer)) return 0;
        ts = target_start;
    }
    if (count >= 2) {
        if (!tnr_bytes_validate_off("targetEnd", target_end, static_cast<double>(t.length))) return 0;
        te = target_end;
    }
    if (count >= 3) {
        if (!tnr_bytes_validate_off("sourceStart", source_start, tnr_max_safe_integer)) return 0;
        ss = source_start;
    }
    if (count >= 4) {
        if (!tnr_bytes_validate_off("sourceEnd", source_end, static_cast<double>(s.length))) return 0;
        se = source_end;
    }
    // Empty ranges are settled here: two empty ones are equal, and an empty one sorts before a
    // non-empty one. Past these two lines each start is below its end, and so inside its array.
    if (te <= ts) return se <= ss ? 0 : 1;
    if (se <= ss) return -1;
    const size_t t0 = as_size(std::fmin(ts, static_cast<double>(t.length)));
    const size_t s0 = as_size(std::fmin(ss, static_cast<double>(s.length)));
    const size_t t1 = as_size(te), s1 = as_size(se);
    const size_t tn = t1 > t0 ? t1 - t0 : 0, sn = s1 > s0 ? s1 - s0 : 0;
    const size_t n = tn < sn ? tn : sn;
    // memcmp orders by unsigned byte value, and its result is reduced to -1 or 1 because only its
    // sign is defined.
    if (n != 0) {
        const int c = std::memcmp(s.data + s0, t.data + t0, n);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    // With an equal common part the shorter range sorts first: 01 02 against 01 02 03 gives -1.
    if (sn == tn) return 0;
    return sn < tn ? -1 : 1;
}

// ---- Search ----------------------------------------------------------------------

namespace {

// Returns the byte position of the match as a double. A NaN offset means the whole array: from 0
// going forward, from the end going backward.
double search(const mspan h, const uint8_t *needle, size_t nlen, bool forward, double byte_offset, size_t w) {
    const double len = static_cast<double>(h.length);
    double start = std::isnan(byte_offset) ? (forward ? 0.0 : len) : std::trunc(byte_offset);
    // Negative offsets count from the end: in 10 bytes, -3 starts at 7. One before the beginning,
    // such as -12, is moved to 0 for a forward search and finds nothing in a backward one.
    if (start < 0) {
        start += len;
        if (start < 0) {
            // An empty needle is found at 0 from any start, as a string search finds it.
            if (!forward && nlen != 0) return -1;
            start = 0;
        }
    }
    // Handled before the loops, since an empty needle matches where the search starts. The
    // position is capped at the length: a start of 50 in 10 bytes gives 10.
    if (nlen == 0) return std::fmin(start, len);
    // The subtraction of nlen from the length further down relies on this test; without it the
    // unsigned result would wrap.
    if (nlen > h.length) return -1;
    if (forward) {
        // The clamp comes before the conversion, so an infinite or huge start becomes the length
        // and the loop ends at once.
        size_t pos = as_size(std::fmin(start, len));
        // With width 2 an odd start moves away from the bytes the search should skip: forward 3
        // becomes 4, backward 3 becomes 2.
        if (w == 2 && (pos & 1) != 0) pos += 1;
        for (; pos + nlen <= h.length; pos += w) {
            if (std::memcmp(h.data + pos, needle, nlen) == 0) return static_cast<double>(pos);
        }
        return -1;
    }
    // A backward search starts no later than the last place the needle fits, for example 7 for 3
    // bytes in 10.
    size_t pos = as_size(std::fmin(start, static_cast<double>(h.length - nlen)));
    if (w == 2) pos &= ~size_t{1};
    for (;;) {  // position 0 stays a candidate
        if (std::memcmp(h.data + pos, needle, nlen) == 0) return static_cast<double>(pos);
        // Tested before subtracting, because pos is unsigned and would wrap below zero.
        if (pos < w) return -1;
        pos -= w;
    }
}

}  // namespace

// A width other than 2 is searched byte by byte.
double tnr_bytes_index_of(tnr_bytes *haystack, tnr_bytes *needle, int32_t forward, double byte_offset,
                          int32_t width) {
    const mspan n = span_of(needle);
    return search(span_of(haystack), n.data, n.length, forward != 0, byte_offset, width == 2 ? 2 : 1);
}

// The number is reduced to its low byte, so 321 looks for 65 and -1 looks for 255.
double tnr_bytes_index_of_num(tnr_bytes *haystack, int32_t forward, double value, double byte_offset) {
    const uint8_t byte = static_cast<uint8_t>(tnr_to_uint32(value));
    return search(span_of(haystack), &byte, 1, forward != 0, byte_offset, 1);
}

// ---- Fill ------------------------------------------------------------------------

namespace {

// value/vlen: the fill pattern (vlen 0 fills zeros). what_empty: when the
// pattern came out empty from a non-empty string, that string (the fill is
// then refused once it would write anything).
tnr_bytes *fill_core(tnr_bytes *buf, const uint8_t *value, size_t vlen, const tnr_str *refused, int32_t count,
                     double offset, double end) {
    const mspan b = span_of(buf);
    double off = 0, e = static_cast<double>(b.length);
    if (count >= 1) {
        if (!tnr_bytes_validate_off("offset", offset, tnr_max_safe_integer)) return nullptr;
        off = offset;
    }
    if (count >= 2) {
        if (!tnr_bytes_validate_off("end", end, static_cast<double>(b.length))) return nullptr;
        e = end;
    }
    if (e > off) {
        // Comes after the offset checks and inside the non-empty range, so a bad offset is
        // reported first and an empty range returns the buffer even for a refused pattern.
        if (refused != nullptr) {
            tnr_host_throw_arg_value("value", "is invalid", refused->bytes, refused->len);
            return nullptr;
        }
        const size_t from = as_size(std::fmin(off, static_cast<double>(b.length)));
        const size_t to = as_size(e);
        if (vlen == 0) {
            std::memset(b.data + from, 0, to - from);
        } else if (vlen == 1) {
            std::memset(b.data + from, value[0], to - from);
        } else {
            // The pattern starts afresh at from, not at index 0, and its last repeat may be cut: a
            // 3-byte pattern over positions 2 to 6 writes its bytes 0, 1, 2, 0, 1.
            for (size_t i = from, k = 0; i < to; ++i) {
                b.data[i] = value[k];
                if (++k == vlen) k = 0;
            }
        }
    }
    // The caller gets its own reference to the same buffer and has to release it like a new array.
    return tnr_bytes_retain(buf);
}

}  // namespace

tnr_bytes *tnr_bytes_fill(tnr_bytes *buf, tnr_bytes *value, int32_t count, double offset, double end) {
    const mspan v = span_of(value);
    // An empty array is refused before the offsets are looked at, even when the range to fill is
    // empty.
    if (v.length == 0) {
        static const char k_msg[] = "The argument 'value' is invalid. Received <Buffer >";
        tnr_throw_error_msg_code(tnr_error_kind_type, reinterpret_cast<const uint8_t *>(k_msg), sizeof k_msg - 1,
                                 "ERR_INVALID_ARG_VALUE");
        return nullptr;
    }
    // The value may be the buffer itself: fill from a copy.
    const std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[v.length]);
    if (!copy) tnr_oom();
    std::memcpy(copy.get(), v.data, v.length);
    return fill_core(buf, copy.get(), v.length, nullptr, count, offset, end);
}

tnr_bytes *tnr_bytes_fill_num(tnr_bytes *buf, double value, int32_t count, double offset, double end) {
    const uint8_t byte = static_cast<uint8_t>(tnr_to_uint32(value));
    return fill_core(buf, &byte, 1, nullptr, count, offset, end);
}

tnr_bytes *tnr_bytes_fill_str(tnr_bytes *buf, tnr_str *text, tnr_str *encoding, int32_t count, double offset,
                              double end) {
    // The encoded bytes are released with free, so they need this deleter instead of the default
    // delete.
    size_t n = 0;
    const std::unique_ptr<uint8_t, void (*)(void *)> raw(tnr_bytes_encode_raw(text, encoding, &n), std::free);
    // An empty string fills zeros; a non-empty one that gives no bytes ("zz"
    // as hex) is refused rather than silently zeroing the range.
    const tnr_str *refused = (n == 0 && text->len != 0) ? text : nullptr;
    return fill_core(buf, raw.get(), n, refused, count, offset, end);
}

// ---- Copy and swap -----------------------------------------------------------------

double tnr_bytes_copy_into(tnr_bytes *source, tnr_bytes *target, int32_t count, double target_start,
                           double source_start, double source_end) {
    const mspan s = span_of(source), t = span_of(target);
    // Truncated first (NaN reads as 0), then validated.
    auto trunc0 = [](double d) { return std::isnan(d) ? 0.0 : std::trunc(d); };
    // Bounds not given take their defaults and skip validation. Truncating first means 1.9 counts
    // as 1 and -0.5 passes as zero.
    const double ts = count >= 1 ? trunc0(target_start) : 0.0;
    const double ss = count >= 2 ? trunc0(source_start) : 0.0;
    const double se = count >= 3 ? trunc0(source_end) : static_cast<double>(s.length);
    // The limits differ on purpose: a targetStart past the target just copies nothing and a
    // sourceEnd past the source is clamped below, but a sourceStart past the source raises.
    if (count >= 1 && !tnr_bytes_validate_off("targetStart", ts, -1)) return 0;
    if (count >= 2 && !tnr_bytes_validate_off("sourceStart", ss, static_cast<double>(s.length))) return 0;
    if (count >= 3 && !tnr_bytes_validate_off("sourceEnd", se, -1)) return 0;
    const double send = std::fmin(se, static_cast<double>(s.length));
    // Besides covering the empty cases, this keeps t0 below the target length, so the room
    // computed next cannot wrap.
    if (ts >= static_cast<double>(t.length) || ss >= send) return 0;
    const size_t t0 = as_size(ts), s0 = as_size(ss), s1 = as_size(send);
    // The smaller of range and room wins: source bytes 2 to 8 are 6, but a 5-byte target written
    // from 1 has room for 4.
    size_t n = s1 - s0;
    if (t.length - t0 < n) n = t.length - t0;
    // Source and target may be the same array with overlapping ranges, which memcpy does not
    // allow.
    std::memmove(t.data + t0, s.data + s0, n);
    return static_cast<double>(n);
}

tnr_bytes *tnr_bytes_swap(tnr_bytes *buf, double size) {
    const mspan b = span_of(buf);
    const size_t w = as_size(size);
    // The zero case is split off to avoid a division by zero; size 0 is accepted only for an empty
    // buffer.
    if (w == 0 ? b.length != 0 : b.length % w != 0) {
        tnr_host_throwf(tnr_error_kind_range, "ERR_INVALID_BUFFER_SIZE", "Buffer size must be a multiple of %zu-bits",
                        w * 8);
        return nullptr;
    }
    for (size_t i = 0; w > 1 && i < b.length; i += w) {
        // Reverses one group in place from both ends: for size 4 it exchanges bytes 0 and 3, then
        // 1 and 2. The multiple-of-size check above makes the last group complete.
        for (size_t a = i, z = i + w - 1; a < z; ++a, --z) {
            const uint8_t x = b.data[a];
            b.data[a] = b.data[z];
            b.data[z] = x;
        }
    }
    return tnr_bytes_retain(buf);
}

// ---- Strings ---------------------------------------------------------------------

double tnr_bytes_write_str(tnr_bytes *buf, tnr_str *text, tnr_str *encoding, int32_t has_length, double offset,
                           double length) {
    const mspan b = span_of(buf);
    const double blen = static_cast<double>(b.length);
    // An offset equal to the length is valid and leaves no room, so nothing is written and the
    // result is 0.
    if (!tnr_bytes_validate_off("offset", offset, blen)) return 0;
    const size_t off = as_size(offset);
    size_t room = b.length - off;
    if (has_length != 0) {
        // The length is checked against the whole buffer and then cut to the room behind the
        // offset: in 10 bytes, offset 8 with length 5 writes at most 2.
        if (!tnr_bytes_validate_off("length", length, blen)) return 0;
        const size_t l = as_size(length);
        if (l < room) room = l;
    }
    size_t n = 0;
    const std::unique_ptr<uint8_t, void (*)(void *)> raw(tnr_bytes_encode_raw(text, encoding, &n), std::free);
    size_t count = n < room ? n : room;
    if (count < n) {
        const tnr_enc e = tnr_enc_select(encoding);
        if (e == tnr_enc_utf16le) {
            // Keeps whole 2-byte units: room for 5 bytes takes 4.
            count &= ~size_t{1};
        } else if (e == tnr_enc_utf8) {
            // Leave out a character the room would cut.
            size_t lead = count;
            while (lead > 0 && (raw.get()[lead] & 0xC0) == 0x80) lead -= 1;
            // lead may still equal count here, which is a valid index because count is below n.
            const uint8_t c = raw.get()[lead];
            // The lead byte tells how long its character is; other values count as one byte.
            const size_t seq = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC0 && c <= 0xDF ? 2 : 1;
            // For the bytes 61 C3 A9 with room for 2, lead goes back to 1, the 2-byte character
            // would end at 3, and so only 61 is written. When the cut already falls between
            // characters, lead equals count and nothing changes.
            if (lead + seq > count) count = lead;
        }
    }
    if (count != 0) std::memcpy(b.data + off, raw.get(), count);
    return static_cast<double>(count);
}

double tnr_bytes_byte_length_str(tnr_str *text, tnr_str *encoding) {
    if (text == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    // Sizes are worked out from the text's length without encoding it, so the characters are not
    // checked for being valid hex or base64.
    switch (tnr_enc_select(encoding)) {
    // Two digits make one byte and an odd last digit is dropped: 5 units give 2.
    case tnr_enc_hex: return std::trunc(tnr_str_utf16_len(text) / 2);
    case tnr_enc_ascii:
    case tnr_enc_latin1: return tnr_str_utf16_len(text);
    case tnr_enc_utf16le: return 2 * tnr_str_utf16_len(text);
    case tnr_enc_base64:
    case tnr_enc_base64url: {
        double l = tnr_str_utf16_len(text);
        if (l != 0 && text->len != 0) {
            // Padding is looked for only at the end: a second "=" counts
            // only right in front of a final one (in "=a" both characters count).
            if (text->bytes[text->len - 1] == '=') {
                l -= 1;
                // The l > 1 test runs after the first subtraction, so text of just "==" loses one
                // character and not both.
                if (l > 1 && text->len > 1 && text->bytes[text->len - 2] == '=') l -= 1;
            }
        }
        // Four characters carry three bytes: "QQ==" leaves 2 characters, 1.5 rounded down to 1,
        // and "QUI=" leaves 3, giving 2.
        return std::trunc(3 * l / 4);
    }
    case tnr_enc_utf8: break;
    }
    // Strings are stored as UTF-8, so the stored length is already the answer.
    return static_cast<double>(text->len);
}

// ---- Concatenation -----------------------------------------------------------------

namespace {

// The cast relies on check_list having accepted the list. The pointer is borrowed from it.
const tnr_bytes *list_item(const tnr_arr *list, uint64_t i) {
    return static_cast<const tnr_bytes *>(list->items[i].ref);
}

// An empty list passes whatever its element kind, since there is no element to misread.
void check_list(const tnr_arr *list) {
    if (list == nullptr || (list->kind != tnr_arr_bytes && list->len != 0))
        tnr_trap("tarnlex: internal error: concat of a list that is not of typed arrays\n");
}

}  // namespace

tnr_bytes *tnr_bytes_concat(tnr_arr *list) {
    check_list(list);
    size_t total = 0;
    for (uint64_t i = 0; i < list->len; ++i) {
        // The first pass sizes the result and the second fills it. A total too large for size_t is
        // treated like exhausted memory.
        if (!tnr_size_add(total, tnr_bytes_span(list_item(list, i)).length, &total)) tnr_oom();
    }
    tnr_bytes *out = tnr_bytes_new(tnr_bytes_u8, static_cast<double>(total));
    if (out == nullptr) tnr_oom();
    size_t at = 0;
    for (uint64_t i = 0; i < list->len; ++i) {
        const tnr_byte_span s = tnr_bytes_span(list_item(list, i));
        if (s.length != 0) std::memcpy(static_cast<uint8_t *>(out->data) + at, s.data, s.length);
        at += s.length;
    }
    return out;
}

tnr_bytes *tnr_bytes_concat_len(tnr_arr *list, double total) {
    check_list(list);
    // Returns before total is validated, so an empty list gives an empty array even when total is
    // invalid.
    if (list->len == 0) return tnr_bytes_new(tnr_bytes_u8, 0);
    if (!tnr_bytes_validate_off("length", total, tnr_max_safe_integer)) return nullptr;
    tnr_bytes *out = tnr_bytes_new(tnr_bytes_u8, total);
    if (out == nullptr) return nullptr;
    const size_t want = static_cast<size_t>(out->len);
    size_t at = 0;
    // Stops once the result is full. Two arrays of 4 bytes with a total of 6 contribute 4 and 2
    // bytes; with a total of 10 the last 2 bytes stay zero.
    for (uint64_t i = 0; i < list->len && at < want; ++i) {
        const tnr_byte_span s = tnr_bytes_span(list_item(list, i));
        const size_t n = s.length < want - at ? s.length : want - at;
        if (n != 0) std::memcpy(static_cast<uint8_t *>(out->data) + at, s.data, n);
        at += n;
    }
    return out;
}

// ---- Numbers ---------------------------------------------------------------------

double tnr_bytes_read_num(tnr_bytes *buf, int32_t type, int32_t little_endian, double offset) {
    const mspan b = span_of(buf);
    const bool known = type >= 0 && type <= 7;
    // An unknown type still gets the bounds check for 4 bytes, so a bad offset raises before the
    // plain 0 is returned.
    const size_t size = known ? k_type_size[type] : 4;
    size_t at = 0;
    if (!check_bounds(offset, b.length, size, &at)) return 0;
    if (!known) return 0;
    const uint64_t v = load_uint(b.data + at, size, little_endian != 0);
    // The narrowing casts supply the sign: byte FE is 254 for type 0 and -2 for type 1.
    switch (type) {
    case 0: return static_cast<double>(static_cast<uint8_t>(v));
    case 1: return static_cast<double>(static_cast<int8_t>(v));
    case 2: return static_cast<double>(static_cast<uint16_t>(v));
    case 3: return static_cast<double>(static_cast<int16_t>(v));
    case 4: return static_cast<double>(static_cast<uint32_t>(v));
    case 5: return static_cast<double>(static_cast<int32_t>(v));
    case 6: {
        const uint32_t u = static_cast<uint32_t>(v);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules a
        // pointer cast would violate.
        std::memcpy(&f, &u, 4);
        return static_cast<double>(f);
    }
    default: {
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    }
}

double tnr_bytes_write_num(tnr_bytes *buf, int32_t type, int32_t little_endian, double value, double offset) {
    const mspan b = span_of(buf);
    const bool known = type >= 0 && type <= 7;
    const size_t size = known ? k_type_size[type] : 4;
    const bool integer = known && type <= 5;
    // The value is checked before the offset, so when both are bad the value is reported. Among
    // the integer types the odd indexes are the signed ones.
    if (integer && !check_int(size, (type & 1) != 0, value)) return 0;
    size_t at = 0;
    if (!check_bounds(offset, b.length, size, &at)) return 0;
    if (integer) {
        store_uint(b.data + at, int_bits(value), size, little_endian != 0);
    } else if (type == 6) {
        const float f = static_cast<float>(value);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        store_uint(b.data + at, u, 4, little_endian != 0);
    } else if (type == 7) {
        uint64_t u;
        std::memcpy(&u, &value, 8);
        store_uint(b.data + at, u, 8, little_endian != 0);
    }
    // An unknown type stores nothing but still advances by 4.
    return static_cast<double>(at + size);
}

namespace {

// The width of a variable-width access, or 0 after raising.
size_t var_width(double byte_length) {
    // NaN fails these comparisons too, so it takes the error path. Zero can signal failure because
    // valid widths start at 1.
    if (byte_length >= 1 && byte_length <= 6 && std::trunc(byte_length) == byte_length) return as_size(byte_length);
    tnr_bytes_bounds_error("byteLength", byte_length, 6);
    return 0;
}

}  // namespace

double tnr_bytes_read_var(tnr_bytes *buf, int32_t is_signed, int32_t little_endian, double offset,
                          double byte_length) {
    const mspan b = span_of(buf);
    const size_t n = var_width(byte_length);
    if (n == 0) return 0;
    size_t at = 0;
    if (!check_bounds(offset, b.length, n, &at)) return 0;
    const uint64_t v = load_uint(b.data + at, n, little_endian != 0);
    // At most 48 bits are read, which a double holds exactly.
    double d = static_cast<double>(v);
    // If the top bit of the n-byte value is set, subtracting 2^(8n) gives the negative number: FE
    // in one byte is 254 - 256 = -2.
    if (is_signed != 0 && ((v >> (8 * n - 1)) & 1) != 0) d -= std::ldexp(1.0, static_cast<int>(8 * n));
    return d;
}

double tnr_bytes_write_var(tnr_bytes *buf, int32_t is_signed, int32_t little_endian, double value, double offset,
                           double byte_length) {
    const mspan b = span_of(buf);
    const size_t n = var_width(byte_length);
    if (n == 0) return 0;
    // Width, value and offset are checked in this order, the first failure is the one reported,
    // and the store happens after all three pass.
    if (!check_int(n, is_signed != 0, value)) return 0;
    size_t at = 0;
    if (!check_bounds(offset, b.length, n, &at)) return 0;
    store_uint(b.data + at, int_bits(value), n, little_endian != 0);
    return static_cast<double>(at + n);
}
