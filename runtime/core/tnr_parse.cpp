// Text to number. See tnr_parse.h for the rules, the limits and the
// ownership.

#include "runtime/core/tnr_parse.h"

#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

// Converts text to doubles in two stages: a public entry point scans and validates bytes, then
// hands the accepted span to a converter. Decimal literals go to convert_literal and strtod; runs
// of radix digits go to tnr_digits_to_double, which picks exact_digits or fused_digits by radix.
// The scanners differ in tolerance: tnr_parse_int and tnr_parse_float stop at the first byte that
// does not fit and keep what came before, while tnr_string_to_number trims both ends and rejects
// the text unless all that remains matches. The only state kept between calls is the cached C
// locale.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// 1025 bits and one more word for the product that first passes them.
constexpr size_t k_big_words = (tnr_parse_inf_bits + 31) / 32 + 2;

bool is_cont(uint8_t c) { return c >= 0x80 && c < 0xC0; }

// A continuation byte would count as a two-byte lead here, so callers rule those out with is_cont.
size_t seq_len(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Reads n bytes unchecked, so n must come from seq_len and fit the buffer. E2 80 A8 gives (2 <<
// 12) | (0 << 6) | 0x28 = 0x2028.
uint32_t decode(const uint8_t *p, size_t n) {
    switch (n) {
    case 1: return p[0];
    case 2: return (uint32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3: return (uint32_t{p[0] & 0x0Fu} << 12) | (uint32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
        return (uint32_t{p[0] & 0x07u} << 18) | (uint32_t{p[1] & 0x3Fu} << 12) | (uint32_t{p[2] & 0x3Fu} << 6) |
               (p[3] & 0x3Fu);
    }
}

// strtod under the C locale, whatever the process locale is.
locale_t c_locale() {
    // Created on first use and kept for the life of the process. It is null if newlocale fails,
    // and convert_literal then falls back to plain strtod.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// strtod of n bytes that form a validated literal.
double convert_literal(const uint8_t *p, size_t n) {
    char stack[tnr_parse_stack_literal];
    char *buf = stack;
    // The terminator needs a byte too: 63 bytes still fit on the stack, 64 go to the heap.
    if (n >= sizeof stack) {
        size_t need = 0;
        if (!tnr_size_add(n, 1, &need)) tnr_oom();
        buf = static_cast<char *>(std::malloc(need));
        if (buf == nullptr) tnr_oom();
    }
    // The copy ends the text exactly where validation stopped. Without that cut strtod could read
    // further than the scanner did: parseFloat accepts only the "0" of "0x10", but strtod would
    // take the whole as hexadecimal 16.
    std::memcpy(buf, p, n);
    buf[n] = 0;
    const locale_t loc = c_locale();
    const double v = loc != static_cast<locale_t>(nullptr) ? strtod_l(buf, nullptr, loc) : std::strtod(buf, nullptr);
    if (buf != stack) std::free(buf);
    return v;
}

size_t skip_space(const uint8_t *p, size_t i, size_t end) {
    while (i < end) {
        const size_t k = tnr_space_at(p + i, end - i);
        if (k == 0) break;
        i += k;
    }
    return i;
}

bool is_dec(uint8_t c) { return c >= '0' && c <= '9'; }

// The length test comes first so that memcmp stays inside the text.
bool eight_infinity(const uint8_t *p, size_t avail) { return avail >= 8 && std::memcmp(p, "Infinity", 8) == 0; }

// A multi-word unsigned integer, 32-bit words least significant first, that
// only ever needs to reach tnr_parse_inf_bits.
struct big {
    // n counts the words in use and w[n - 1] is nonzero whenever n > 0. bit_length relies on this,
    // because __builtin_clz(0) is undefined.
    uint32_t w[k_big_words] = {};
    size_t n = 0;

    uint32_t bit_length() const {
        if (n == 0) return 0;
        return static_cast<uint32_t>(32 * (n - 1) + (32 - __builtin_clz(w[n - 1])));
    }
    // Computes value * m + a in place. The 64-bit t cannot overflow, since (2^32 - 1)^2 + (2^32 -
    // 1) is below 2^64. There is no capacity check here; the caller bounds the size.
    void mul_add(uint32_t m, uint32_t a) {
        uint64_t carry = a;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t t = uint64_t{w[i]} * m + carry;
            w[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) w[n++] = static_cast<uint32_t>(carry);
    }
    // Bits [s, s + 64) as an integer.
    uint64_t bits_from(uint32_t s) const {
        // Positions past the top word read as zero, so a value shorter than s + 64 bits is fine.
        uint64_t r = 0;
        for (uint32_t k = 0; k < 64; ++k) {
            const uint32_t b = s + k;
            if (b / 32 < n && ((w[b / 32] >> (b % 32)) & 1u)) r |= uint64_t{1} << k;
        }
        return r;
    }
    // Tells whether a bit under position s is set. It indexes w without looking at n, so s must
    // lie within the value.
    bool any_below(uint32_t s) const {
        for (uint32_t i = 0; i < s / 32; ++i)
            if (w[i] != 0) return true;
        const uint32_t rem = s % 32;
        return rem != 0 && (w[s / 32] & ((1u << rem) - 1u)) != 0;
    }
};

double exact_digits(const uint8_t *d, size_t count, uint32_t radix) {
    uint64_t v = 0;
    size_t i = 0;
    for (; i < count; ++i) {
        const uint64_t dig = tnr_digit_value(d[i]);
        // Tests for overflow before multiplying: v * radix + dig fits exactly when v is at most
        // this quotient. The digit that fails stays at index i and is the first one the multi-word
        // loop takes.
        if (v > (UINT64_MAX - dig) / radix) break;
        v = v * radix + dig;
    }
    if (i == count) return static_cast<double>(v);  // nearest, ties to even
    big b{};
    b.w[0] = static_cast<uint32_t>(v);
    b.w[1] = static_cast<uint32_t>(v >> 32);
    b.n = b.w[1] != 0 ? 2 : (b.w[0] != 0 ? 1 : 0);
    for (; i < count; ++i) {
        // Checking before the multiply bounds the storage: 1025 bits fill at most 33 words and one
        // product adds at most one more, within the 35 of k_big_words.
        if (b.bit_length() > tnr_parse_inf_bits) return k_inf;  // only grows from here
        b.mul_add(radix, tnr_digit_value(d[i]));
    }
    const uint32_t bl = b.bit_length();
    // The last multiply may have crossed the limit after the loop's own test. Exactly 1025 bits
    // still pass, and ldexp turns them into infinity.
    if (bl > tnr_parse_inf_bits) return k_inf;
    if (bl <= 64) return static_cast<double>(b.bits_from(0));
    const uint64_t top = b.bits_from(bl - 64);
    // 53 mantissa bits and one round bit. The ten bits dropped here and everything below them only
    // matter as sticky.
    const uint64_t top54 = top >> 10;
    uint64_t mant = top54 >> 1;
    const bool round_bit = (top54 & 1u) != 0;
    const bool sticky = (top & 0x3FFu) != 0 || b.any_below(bl - 64);
    int exp = static_cast<int>(bl) - 53;
    // Rounds to nearest, ties to even. 2^64 + 2^11 is an exact tie with an even mantissa and stays
    // 2^64; adding 1 sets sticky and it becomes 2^64 + 2^12.
    if (round_bit && (sticky || (mant & 1u) != 0)) {
        mant += 1;
        // An all-ones mantissa carried into a 54th bit; halving it and raising the exponent keeps
        // the value.
        if (mant == (uint64_t{1} << 53)) {
            mant = uint64_t{1} << 52;
            exp += 1;
        }
    }
    return std::ldexp(static_cast<double>(mant), exp);
}

// Between digits the value read so far is x * mult + chunk. In radix 36 a chunk holds five digits,
// as 36^5 = 60466176 is within the limit and 36^6 is not.
double fused_digits(const uint8_t *d, size_t count, uint32_t radix) {
    double x = 0.0;
    uint32_t chunk = 0;
    uint32_t mult = 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t dig = tnr_digit_value(d[i]);
        if (uint64_t{mult} * radix > tnr_parse_chunk_limit) {
            // One fma folds the full chunk with a single rounding; the digit that did not fit
            // starts the next chunk.
            x = std::fma(x, static_cast<double>(mult), static_cast<double>(chunk));
            chunk = dig;
            mult = radix;
        } else {
            chunk = chunk * radix + dig;
            mult *= radix;
        }
    }
    return std::fma(x, static_cast<double>(mult), static_cast<double>(chunk));
}

}  // namespace

TNR_API bool tnr_is_space_cp(uint32_t cp) noexcept {
    if (cp <= 0x20) return cp == 0x20 || (cp >= 9 && cp <= 13);
    if (cp < 0xA0) return false;
    return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

TNR_API size_t tnr_space_at(const uint8_t *p, size_t n) noexcept {
    if (n == 0 || is_cont(p[0])) return 0;
    const size_t k = seq_len(p[0]);
    if (k > n) return 0;  // cut short by the end
    return tnr_is_space_cp(decode(p, k)) ? k : 0;
}

TNR_API size_t tnr_space_before(const uint8_t *p, size_t n) noexcept {
    // n must not be 0, or this wraps. The walk passes at most three continuation bytes to reach a
    // lead, whose length must then end exactly at n: for E3 80 80 it stops at E3, and 3 matches.
    size_t j = n - 1;
    while (j > 0 && n - j < 4 && is_cont(p[j])) --j;
    if (is_cont(p[j]) || seq_len(p[j]) != n - j) return 0;
    return tnr_is_space_cp(decode(p + j, n - j)) ? n - j : 0;
}

TNR_API double tnr_digits_to_double(const uint8_t *digits, size_t count, uint32_t radix) {
    if (count == 0) return 0.0;
    if (radix == 10 || radix == 2 || radix == 4 || radix == 8 || radix == 16 || radix == 32)
        return exact_digits(digits, count, radix);
    return fused_digits(digits, count, radix);
}

TNR_API double tnr_parse_int(const tnr_str *text, double radix) {
    if (text == nullptr) return k_nan;
    const uint8_t *p = text->bytes;
    const size_t end = text->len;
    int32_t r = 0;
    // A NaN, infinite or zero radix leaves r at 0, which below means base 10 unless a 0x prefix
    // says otherwise.
    if (std::isfinite(radix) && radix != 0.0) r = static_cast<int32_t>(tnr_to_uint32(radix));
    size_t i = skip_space(p, 0, end);
    double sign = 1.0;
    if (i < end && (p[i] == '-' || p[i] == '+')) {
        if (p[i] == '-') sign = -1.0;
        ++i;
    }
    bool prefix = false;
    uint32_t base = 10;
    if (r == 0) {
        prefix = true;
    } else {
        if (r < 2 || r > 36) return k_nan;
        base = static_cast<uint32_t>(r);
        prefix = r == 16;
    }
    // Only an absent radix or 16 honours the prefix; in base 36 the "x" is an ordinary digit. A
    // bare "0x" leaves no digits and gives NaN.
    if (prefix && end - i >= 2 && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const size_t start = i;
    while (i < end && tnr_digit_value(p[i]) < base) ++i;
    if (i == start) return k_nan;
    size_t first = start;
    while (first < i && p[first] == '0') ++first;
    // Multiplying by the sign makes "-0" return negative zero.
    if (first == i) return sign * 0.0;
    return sign * tnr_digits_to_double(p + first, i - first, base);
}

TNR_API double tnr_parse_float(const tnr_str *text) {
    if (text == nullptr) return k_nan;
    const uint8_t *p = text->bytes;
    const size_t end = text->len;
    const size_t start = skip_space(p, 0, end);
    size_t i = start;
    bool negative = false;
    if (i < end && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    if (eight_infinity(p + i, end - i)) return negative ? -k_inf : k_inf;
    size_t int_digits = 0;
    while (i < end && is_dec(p[i])) ++i, ++int_digits;
    size_t frac_digits = 0;
    if (i < end && p[i] == '.') {
        size_t j = i + 1;
        while (j < end && is_dec(p[j])) ++j, ++frac_digits;
        // A point counts only with a digit on either side, so "5." and ".5" are taken whole.
        if (int_digits + frac_digits > 0) i = j;
    }
    if (int_digits + frac_digits == 0) return k_nan;
    if (i < end && (p[i] == 'e' || p[i] == 'E')) {
        size_t j = i + 1;
        if (j < end && (p[j] == '+' || p[j] == '-')) ++j;
        const size_t exp_start = j;
        while (j < end && is_dec(p[j])) ++j;
        // An exponent without digits is left out: "1e+" parses as 1.
        if (j > exp_start) i = j;
    }
    // The span includes the sign, so strtod applies it, negative zero included.
    return convert_literal(p + start, i - start);
}

TNR_API double tnr_string_to_number(const tnr_str *text) {
    if (text == nullptr) return k_nan;
    const uint8_t *p = text->bytes;
    size_t end = text->len;
    const size_t start = skip_space(p, 0, end);
    while (end > start) {
        const size_t k = tnr_space_before(p + start, end - start);
        if (k == 0) break;
        end -= k;
    }
    // Empty or all-blank text is 0 here, where tnr_parse_float gives NaN.
    if (start == end) return 0.0;
    size_t i = start;
    // Looked for before any sign, so "-0x10" falls to the decimal path, stops at the "x" and gives
    // NaN.
    if (end - i >= 2 && p[i] == '0') {
        uint32_t base = 0;
        const uint8_t c = p[i + 1];
        if (c == 'b' || c == 'B') base = 2;
        else if (c == 'o' || c == 'O') base = 8;
        else if (c == 'x' || c == 'X') base = 16;
        if (base != 0) {
            i += 2;
            if (i == end) return k_nan;
            // Every digit is checked first because tnr_digits_to_double requires valid ones.
            for (size_t j = i; j < end; ++j)
                if (tnr_digit_value(p[j]) >= base) return k_nan;
            while (i < end && p[i] == '0') ++i;
            if (i == end) return 0.0;
            return tnr_digits_to_double(p + i, end - i, base);
        }
    }
    bool negative = false;
    if (p[i] == '+' || p[i] == '-') {
        negative = p[i] == '-';
        ++i;
    }
    // Exactly eight bytes must remain; trailing text after "Infinity" is not accepted.
    if (end - i == 8 && eight_infinity(p + i, 8)) return negative ? -k_inf : k_inf;
    size_t digits = 0;
    while (i < end && is_dec(p[i])) ++i, ++digits;
    if (i < end && p[i] == '.') {
        ++i;
        while (i < end && is_dec(p[i])) ++i, ++digits;
    }
    if (digits == 0) return k_nan;
    if (i < end && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < end && (p[i] == '+' || p[i] == '-')) ++i;
        const size_t exp_start = i;
        while (i < end && is_dec(p[i])) ++i;
        // Unlike tnr_parse_float, a dangling exponent rejects the whole text.
        if (i == exp_start) return k_nan;
    }
    if (i != end) return k_nan;
    return convert_literal(p + start, end - start);
}
