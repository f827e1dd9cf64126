// Typed arrays and DataView. See tnr_bytes.h.

#include "runtime/core/tnr_bytes.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr double k_two64 = 18446744073709551616.0;

// Byte shift of each element kind; every kind outside 0 to 4 counts as 4
// bytes wide, like the element size.
int shift_of(int32_t kind) {
    // Must agree with tnr_bytes_elem_size: 1 shifted left by this value is the element size. Byte
    // lengths use the shift while copies and allocations use the size.
    switch (kind) {
    case tnr_bytes_u8: return 0;
    case tnr_bytes_f64: return 3;
    default: return 2;
    }
}

// DataView widths of codes 0 to 6; every higher code is 8 bytes wide.
constexpr uint32_t k_view_widths[7] = {1, 1, 2, 2, 4, 4, 4};

// Lets a unique_ptr own memory from calloc or malloc, so that a trap unwinding through the
// function still frees it.
struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

void throw_range(const char *text) {
    tnr_throw_error_msg(tnr_error_kind_range, reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

// RangeError "<before><x><after>" with x written as number text.
void throw_range_num(const char *before, double x, const char *after) {
    char number[tnr_num_buffer_size];
    const size_t n = tnr_f64_to_str(number, x);
    char message[128];
    // The number text is printed by its returned length, so it needs no terminator here.
    const int m = std::snprintf(message, sizeof message, "%s%.*s%s", before, static_cast<int>(n), number, after);
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // length is therefore cut to the 127 bytes really written, and a negative result gives an
    // empty message.
    const size_t length = m < 0 ? 0 : (static_cast<size_t>(m) < sizeof message ? static_cast<size_t>(m) : sizeof message - 1);
    tnr_throw_error_msg(tnr_error_kind_range, reinterpret_cast<const uint8_t *>(message), length);
}

// An index outside the array traps and does not return, unlike the range errors in this file that
// are left pending for the caller.
TNR_NORETURN void index_trap(double index, uint64_t length) {
    char number[tnr_num_buffer_size];
    tnr_f64_to_str(number, index);
    tnr_trap_fmt("tarnlex: RangeError: typed array index %s out of bounds (length %zu)\n", number,
                 static_cast<size_t>(length));
}

uint64_t checked_index(const tnr_bytes *b, double index) {
    uint64_t i = 0;
    // Refuses NaN, fractions and negatives as well as indexes at or past the end. With a length of
    // 4, the values 0 to 3 and -0 pass, while 1.5, -1 and 4 trap.
    if (!tnr_f64_exact_index(index, &i) || i >= b->len) index_trap(index, b->len);
    return i;
}

// NaN 0, else truncated toward zero.
double integer_of(double d) { return d != d ? 0.0 : std::trunc(d); }

// The shared range rule: negative counts from the end, clamped to [0, len].
uint64_t range_bound(double d, uint64_t length) {
    // With a length of 5, -2 becomes 3, -9 becomes -4 and then 0, and infinity becomes 5. NaN
    // counts as 0. The clamping is done in double, so infinities need no case of their own.
    const double len = static_cast<double>(length);
    double t = integer_of(d);
    if (t < 0) t += len;
    if (t < 0) t = 0;
    if (t > len) t = len;
    return tnr_f64_to_u64_sat(t);
}

// Does no bounds check; callers pass an index they have already checked. Each element type here
// fits a double exactly, so reading loses nothing.
double read_elem(int32_t kind, const void *data, uint64_t i) {
    switch (kind) {
    case tnr_bytes_u8: return static_cast<const uint8_t *>(data)[i];
    case tnr_bytes_u32: return static_cast<const uint32_t *>(data)[i];
    case tnr_bytes_f32: return static_cast<const float *>(data)[i];
    case tnr_bytes_i32: return static_cast<const int32_t *>(data)[i];
    case tnr_bytes_f64: return static_cast<const double *>(data)[i];
    // Such a kind still occupies 4 bytes per element, but it reads as 0 and store_elem ignores
    // writes to it.
    default: return 0;
    }
}

// The nearest single float (rounding to nearest, ties to even; beyond the
// float range an infinity, as IEEE conversion gives).
float to_f32(double v) { return static_cast<float>(v); }

void store_elem(int32_t kind, void *data, uint64_t i, double v) {
    switch (kind) {
    // Keeps the low 8 bits of the 32-bit result, so values wrap and do not saturate: 300 is stored
    // as 300 - 256 = 44.
    case tnr_bytes_u8: static_cast<uint8_t *>(data)[i] = static_cast<uint8_t>(tnr_to_uint32(v)); return;
    case tnr_bytes_u32: static_cast<uint32_t *>(data)[i] = tnr_to_uint32(v); return;
    case tnr_bytes_f32: static_cast<float *>(data)[i] = to_f32(v); return;
    case tnr_bytes_i32: static_cast<int32_t *>(data)[i] = static_cast<int32_t>(tnr_to_uint32(v)); return;
    case tnr_bytes_f64: static_cast<double *>(data)[i] = v; return;
    default: return;
    }
}

// New: a zero-filled owner of kind with length elements (a block of at least
// one element).
tnr_bytes *make_owner(int32_t kind, uint64_t length) {
    size_t bytes = 0;
    // An empty array still gets one element of storage, so data is never null and a null from
    // calloc can only mean exhausted memory. The recorded length stays 0.
    const uint64_t elems = length > 0 ? length : 1;
    if (elems > SIZE_MAX || !tnr_size_mul(static_cast<size_t>(elems), tnr_bytes_elem_size(kind), &bytes)) tnr_oom();
    // Held by a unique_ptr until the header exists, so that the trap on a failed second allocation
    // does not leak the storage.
    std::unique_ptr<void, free_deleter> storage(std::calloc(1, bytes));
    if (!storage) tnr_oom();
    auto *b = static_cast<tnr_bytes *>(std::calloc(1, sizeof(tnr_bytes)));
    if (b == nullptr) tnr_oom();
    b->rc = 1;
    b->len = length;
    b->kind = kind;
    b->data = storage.release();
    b->parent = nullptr;
    return b;
}

// One step is enough because views are linked straight to the owner of the storage, never to
// another view.
tnr_bytes *owner_of(tnr_bytes *b) { return b->parent != nullptr ? b->parent : b; }
const tnr_bytes *owner_of(const tnr_bytes *b) { return b->parent != nullptr ? b->parent : b; }

// New: a view of kind with length elements at data inside owner's storage.
tnr_bytes *make_view(tnr_bytes *owner, int32_t kind, uint64_t length, void *data) {
    // Allocated before the owner is retained, so a trap here leaves the owner's count unchanged.
    auto *v = static_cast<tnr_bytes *>(std::calloc(1, sizeof(tnr_bytes)));
    if (v == nullptr) tnr_oom();
    v->rc = 1;
    v->len = length;
    v->kind = kind;
    v->data = data;
    // This reference keeps the storage alive for as long as the view exists, even after the caller
    // has released the owner.
    v->parent = tnr_bytes_retain(owner);
    return v;
}

// Checked DataView access: the byte address of [offset, offset + width), or
// null with a RangeError pending.
uint8_t *view_span(const tnr_bytes *view, int32_t code, double byte_offset, uint32_t *width) {
    // A bad type code is a fault in the calling program and traps; a bad offset is a script error
    // and becomes a pending RangeError.
    if (code < 0 || code >= tnr_dataview_codes) {
        tnr_trap_fmt("tarnlex: internal error: DataView type code %d\n", static_cast<int>(code));
    }
    *width = code < 7 ? k_view_widths[code] : 8;
    const double offset = integer_of(byte_offset);
    // The view's length is in bytes. For a width of 4 in a view of 10 bytes, offset 6 passes
    // because 6 + 4 = 10, and offset 7 fails. An offset of -0.5 has already been truncated to zero
    // and passes.
    if (offset < 0 || offset > tnr_max_safe_integer || offset + *width > static_cast<double>(view->len)) {
        throw_range("Offset is outside the bounds of the DataView");
        return nullptr;
    }
    return static_cast<uint8_t *>(view->data) + tnr_f64_to_u64_sat(offset);
}

// ToUint64-style reduction of a number: truncated, modulo 2^64; NaN and
// infinities give 0.
uint64_t to_uint64(double v) {
    // Must come first, since fmod of an infinity gives NaN.
    if (!std::isfinite(v)) return 0;
    double t = std::fabs(std::trunc(v));
    if (t >= k_two64) t = std::fmod(t, k_two64);  // exact
    const uint64_t magnitude = tnr_f64_to_u64_sat(t);
    // Unsigned negation wraps modulo 2^64, which gives the two's-complement pattern: -1 becomes
    // 2^64 - 1.
    return v < 0 ? 0 - magnitude : magnitude;
}

void sleep_ms(double t) {
    // Splits milliseconds into seconds and nanoseconds: 1500.25 gives whole = 1 and nanos =
    // 500250000.
    const double whole = std::trunc(t / 1000.0);
    const double nanos = std::trunc((t - whole * 1000.0) * 1000000.0);
    // Beyond what the clock counts: no sleep could end, so wait for ever.
    if (whole > 9.0e15) {
        // An infinite timeout ends up here too. The single sleep is finite, so the loop starts it
        // again whenever it ends or a signal interrupts it.
        for (;;) {
            timespec forever{static_cast<time_t>(1) << 40, 0};
            nanosleep(&forever, nullptr);
        }
    }
    // nanosleep rejects a nanosecond field of 1000000000 or more, so rounding in the split must
    // not push it past 999999999.
    timespec request{static_cast<time_t>(tnr_f64_to_i64_sat(whole)),
                     static_cast<long>(nanos < 999999999.0 ? tnr_f64_to_i64_sat(nanos) : 999999999)};
    // When a signal interrupts the sleep, the loop goes on with the time left and not with the
    // full request, so signals do not lengthen the wait.
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

constinit auto k_not_equal = tnr_str_make("not-equal");
constinit auto k_timed_out = tnr_str_make("timed-out");

}  // namespace

extern "C" {

size_t tnr_bytes_elem_size(int32_t kind) noexcept {
    switch (kind) {
    case tnr_bytes_u8: return 1;
    case tnr_bytes_f64: return 8;
    default: return 4;
    }
}

// ---- Creation and lifetime ---------------------------------------------------

tnr_bytes *tnr_bytes_new(int32_t kind, double length) {
    // NaN gives an empty array, 3.7 gives 3 elements and -0.5 gives none, because the range is
    // tested after truncation.
    const double n = integer_of(length);
    if (n < 0 || n > tnr_max_safe_integer) {
        // The message shows the argument as given, as the script engine does.
        throw_range_num("Invalid typed array length: ", length, "");
        return nullptr;
    }
    // A length that passes the range test can still be too large for memory; make_owner then traps
    // and leaves no RangeError.
    return make_owner(kind, tnr_f64_to_u64_sat(n));
}

tnr_bytes *tnr_bytes_from_data(const void *bytes, uint64_t count) {
    // A null pointer with a count of 0 is accepted and gives an empty array.
    if (bytes == nullptr && count != 0) tnr_trap("tarnlex: native callback passed a NULL span with nonzero length\n");
    tnr_bytes *b = make_owner(tnr_bytes_u8, count);
    if (count != 0) std::memcpy(b->data, bytes, count);
    return b;
}

tnr_bytes *tnr_bytes_copy(const tnr_bytes *b) {
    // The copy owns its storage even when b is a view, and it holds only the elements b covers,
    // not the rest of the owner's block.
    tnr_bytes *c = make_owner(b->kind, b->len);
    if (b->len != 0) std::memcpy(c->data, b->data, b->len * tnr_bytes_elem_size(b->kind));
    return c;
}

void tnr_bytes_release(tnr_bytes *b) {
    // Immortal arrays must not be counted down, or their count would leave -1 and they would lose
    // that mark.
    if (b == nullptr || b->rc == -1) return;
    if (--b->rc > 0) return;
    if (b->parent != nullptr) {
        // A view's data points into the owner's block, so the view gives up its reference to the
        // owner and never frees data itself. The recursion goes one level deep, as an owner has no
        // parent.
        tnr_bytes_release(b->parent);
    } else {
        std::free(b->data);
    }
    std::free(b);
}

void tnr_bytes_release_v(void *b) { tnr_bytes_release(static_cast<tnr_bytes *>(b)); }

void *tnr_bytes_retain_v(void *b) noexcept { return tnr_bytes_retain(static_cast<tnr_bytes *>(b)); }

// ---- Facts -------------------------------------------------------------------

double tnr_bytes_len(const tnr_bytes *b) noexcept { return static_cast<double>(b->len); }

double tnr_bytes_byte_len(const tnr_bytes *b) noexcept {
    // Three elements of 8 bytes give 3 << 3 = 24.
    return static_cast<double>(b->len << shift_of(b->kind));
}

double tnr_bytes_byte_offset(const tnr_bytes *b) noexcept {
    if (b->parent == nullptr) return 0;
    // Measured from the start of the owner's storage. A view of a view therefore reports its full
    // distance: starting 2 elements into a 4-byte kind gives 8.
    return static_cast<double>(static_cast<const uint8_t *>(b->data) - static_cast<const uint8_t *>(b->parent->data));
}

// Compares owners and not data pointers, so two views count as sharing storage even where their
// ranges do not overlap.
bool tnr_bytes_same_buffer(const tnr_bytes *a, const tnr_bytes *b) noexcept { return owner_of(a) == owner_of(b); }

// ---- Elements ----------------------------------------------------------------

double tnr_bytes_get(const tnr_bytes *b, double index) { return read_elem(b->kind, b->data, checked_index(b, index)); }

void tnr_bytes_set(tnr_bytes *b, double index, double value) {
    store_elem(b->kind, b->data, checked_index(b, index), value);
}

tnr_bytes *tnr_bytes_fill_elem(tnr_bytes *b, double value, double start, double end) {
    const uint64_t from = range_bound(start, b->len);
    const uint64_t to = range_bound(end, b->len);
    // An end at or before the start leaves the array unchanged. Each store converts the value
    // again, which gives the same element each time.
    for (uint64_t i = from; i < to; ++i) store_elem(b->kind, b->data, i, value);
    // The result is b itself with one more reference, which the caller must release in addition to
    // its own.
    return tnr_bytes_retain(b);
}

void tnr_bytes_copy_contents(tnr_bytes *destination, const tnr_bytes *source) {
    // Equal kind and length are required because the copy is a plain move of bytes with no
    // conversion; a longer source would run past the destination.
    if (destination->kind != source->kind || destination->len != source->len) {
        tnr_trap("tarnlex: typed array snapshot shape changed\n");
    }
    // memmove and not memcpy, since both arrays may be overlapping views of one storage.
    if (source->len != 0) std::memmove(destination->data, source->data, source->len * tnr_bytes_elem_size(source->kind));
}

void tnr_bytes_set_from(tnr_bytes *destination, const tnr_bytes *source, double offset) {
    const double at = integer_of(offset);
    // With 5 elements in the destination and 3 in the source, offset 2 fits and offset 3 does not.
    // The test comes before the check for an empty source, so an empty source with offset 6 still
    // raises the error.
    if (at < 0 || at + static_cast<double>(source->len) > static_cast<double>(destination->len)) {
        throw_range("offset is out of bounds");
        return;
    }
    const uint64_t start = tnr_f64_to_u64_sat(at);
    const uint64_t n = source->len;
    if (n == 0) return;
    if (destination->kind == source->kind) {
        const size_t size = tnr_bytes_elem_size(source->kind);
        // Equal kinds need no conversion, so the bytes move in one step, and memmove copes with
        // overlapping ranges.
        std::memmove(static_cast<uint8_t *>(destination->data) + start * size, source->data, n * size);
        return;
    }
    // Different kinds: read each element and store it with the destination's
    // conversion. When both share storage, the writes could overrun source
    // elements not yet read, so the source is read from a copy.
    const void *from = source->data;
    std::unique_ptr<void, free_deleter> copy;
    // Writing a 4-byte element over the start of a 1-byte source in the same storage would cover
    // source elements 0 to 3 after only element 0 was read. The test goes by owner, so it also
    // copies when the ranges are merely in the same storage.
    if (tnr_bytes_same_buffer(destination, source)) {
        const size_t bytes = n * tnr_bytes_elem_size(source->kind);
        copy.reset(std::malloc(bytes));
        if (!copy) tnr_oom();
        std::memcpy(copy.get(), source->data, bytes);
        from = copy.get();
    }
    for (uint64_t i = 0; i < n; ++i) store_elem(destination->kind, destination->data, start + i, read_elem(source->kind, from, i));
}

// ---- New arrays from ranges --------------------------------------------------

tnr_bytes *tnr_bytes_slice(const tnr_bytes *b, double start, double end) {
    const uint64_t from = range_bound(start, b->len);
    const uint64_t to = range_bound(end, b->len);
    // A start past the end gives an empty result; without this test the unsigned difference would
    // wrap to a huge count.
    const uint64_t count = to > from ? to - from : 0;
    tnr_bytes *s = make_owner(b->kind, count);
    const size_t size = tnr_bytes_elem_size(b->kind);
    // The elements are copied, so later writes to either array do not show in the other.
    if (count != 0) std::memcpy(s->data, static_cast<const uint8_t *>(b->data) + from * size, count * size);
    return s;
}

tnr_bytes *tnr_bytes_subarray(tnr_bytes *b, double begin, double end) {
    const uint64_t from = range_bound(begin, b->len);
    const uint64_t to = range_bound(end, b->len);
    const uint64_t count = to > from ? to - from : 0;
    void *data = static_cast<uint8_t *>(b->data) + from * tnr_bytes_elem_size(b->kind);
    // Shares the storage with b. The view is tied to the owner behind b, so b itself may be
    // released first. When from equals the length, data points just past the elements, and the
    // count of 0 keeps it from being read.
    return make_view(owner_of(b), b->kind, count, data);
}

// ---- DataView ----------------------------------------------------------------

tnr_bytes *tnr_dataview_new(tnr_bytes *buffer, bool has_length, double byte_offset, double byte_length) {
    // Works on the whole storage behind buffer. When buffer is itself a view, the offset still
    // counts from the start of the owner, not from the start of that view.
    tnr_bytes *owner = owner_of(buffer);
    const double size = static_cast<double>(owner->len << shift_of(owner->kind));
    const double offset = integer_of(byte_offset);
    // An offset equal to the size is allowed and gives a view of no bytes.
    if (offset < 0 || offset > tnr_max_safe_integer || offset > size) {
        throw_range_num("Start offset ", offset, " is outside the bounds of the buffer");
        return nullptr;
    }
    // Without an explicit length the view runs to the end of the storage. In a storage of 16
    // bytes, offset 12 gives 4.
    double length = size - offset;
    if (has_length) {
        length = integer_of(byte_length);
        if (length < 0 || length > tnr_max_safe_integer || offset + length > size) {
            throw_range_num("Invalid DataView length ", length, "");
            return nullptr;
        }
    }
    void *data = static_cast<uint8_t *>(owner->data) + tnr_f64_to_u64_sat(offset);
    // Made as a byte array so that its length counts bytes, which is the unit view_span compares
    // with.
    return make_view(owner, tnr_bytes_u8, tnr_f64_to_u64_sat(length), data);
}

double tnr_dataview_get(const tnr_bytes *view, int32_t code, bool little_endian, double byte_offset) {
    uint32_t width = 0;
    const uint8_t *p = view_span(view, code, byte_offset, &width);
    // The 0 is only a filler; the caller has to look for the pending RangeError to tell it from a
    // stored zero.
    if (p == nullptr) return 0;
    uint64_t bits = 0;  // byte i of the value, least significant first
    for (uint32_t i = 0; i < width; ++i) {
        // Picking bytes from the far end turns big-endian input into the same order. The bytes 1,
        // 2 read as big-endian give 2 + 1 * 256 = 258.
        const uint8_t byte = little_endian ? p[i] : p[width - 1 - i];
        bits |= static_cast<uint64_t>(byte) << (8 * i);
    }
    switch (code) {
    case 0: return static_cast<double>(static_cast<uint8_t>(bits));
    // The narrowing cast restores the sign: a byte of 255 reads as -1 here and as 255 under code
    // 0.
    case 1: return static_cast<double>(static_cast<int8_t>(bits));
    case 2: return static_cast<double>(static_cast<uint16_t>(bits));
    case 3: return static_cast<double>(static_cast<int16_t>(bits));
    case 4: return static_cast<double>(static_cast<uint32_t>(bits));
    case 5: return static_cast<double>(static_cast<int32_t>(bits));
    case 6: {
        float f;
        const auto u = static_cast<uint32_t>(bits);
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    case 7: {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // 64-bit integers beyond 2^53 may be rounded to the nearest double, here and for the signed
    // code below.
    case 8: return static_cast<double>(bits);
    default: return static_cast<double>(static_cast<int64_t>(bits));
    }
}

void tnr_dataview_set(tnr_bytes *view, int32_t code, bool little_endian, double byte_offset, double value) {
    uint32_t width = 0;
    uint8_t *p = view_span(view, code, byte_offset, &width);
    if (p == nullptr) return;
    uint64_t bits = 0;
    if (code <= 5) {
        // Signed and unsigned codes share this step, since their bit patterns are equal. The
        // narrower widths then store only the low 1 or 2 bytes.
        bits = tnr_to_uint32(value);
    } else if (code == 6) {
        const float f = to_f32(value);
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        bits = u;
    } else if (code == 7) {
        std::memcpy(&bits, &value, sizeof bits);
    } else {
        bits = to_uint64(value);  // codes 8 and 9 share the two's-complement pattern
    }
    // Mirrors the loop in tnr_dataview_get: 258 with a width of 2 in big-endian order puts 2 in
    // p[1] and 1 in p[0].
    for (uint32_t i = 0; i < width; ++i) {
        const auto byte = static_cast<uint8_t>(bits >> (8 * i));
        if (little_endian) {
            p[i] = byte;
        } else {
            p[width - 1 - i] = byte;
        }
    }
}

// ---- Atomics -----------------------------------------------------------------

tnr_str *tnr_atomics_wait(const tnr_bytes *b, double index, double value, double timeout_ms) {
    // The read goes through the usual index check, so an index out of bounds traps before any
    // waiting.
    const double element = tnr_bytes_get(b, index);
    // The expected value is wrapped to a signed 32-bit integer before the comparison, so a 32-bit
    // result of 4294967295 is compared as -1.
    const auto expected = static_cast<int32_t>(tnr_to_uint32(value));
    if (element != static_cast<double>(expected)) return tnr_str_lit(k_not_equal);
    const double t = timeout_ms > 0 ? timeout_ms : 0;  // NaN and negatives: no wait
    if (t > 0) sleep_ms(t);
    return tnr_str_lit(k_timed_out);
}

}  // extern "C"
