// Number methods and the en-US format. See tnr_numfmt.h for the rules and
// the ownership.

#include "runtime/core/tnr_numfmt.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstring>


namespace {

constexpr int32_t k_range_error = 2;

tnr_str *make(const char *p, size_t n) { return tnr_str_new(reinterpret_cast<const uint8_t *>(p), n); }

template <size_t N>
tnr_str *make_lit(const char (&text)[N]) {
    return make(text, N - 1);
}

uint64_t bits_of(double x) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Writes v in decimal at p without leading zeros; returns the end.
char *put_u64(char *p, uint64_t v) {
    char tmp[20];
    size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = tmp[--n];
    return p;
}

// GCC at -O3 loses track of the words' initialisation once the shifts are
// inlined (every word is written before it is read: all start zeroed).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// An unsigned integer of 32-bit words, least significant first, large
// enough for m * 5^100 * 2^117 (53 + 233 + 117 bits; |x| < 1e21 < 2^70
// bounds the left shift).
struct fixed_big {
    static constexpr size_t cap = 16;
    uint32_t w[cap] = {};
    size_t n = 0;

    bool zero() const { return n == 0; }
    void trim() {
        while (n > 0 && w[n - 1] == 0) --n;
    }
    void mul_small(uint32_t m) {
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t t = uint64_t{w[i]} * m + carry;
            w[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) w[n++] = static_cast<uint32_t>(carry);
    }
    void add_one() {
        for (size_t i = 0; i < n; ++i)
            if (++w[i] != 0) return;
        w[n++] = 1;
    }
    bool bit(uint32_t k) const { return k / 32 < n && ((w[k / 32] >> (k % 32)) & 1u) != 0; }
    // In place, from the top down: every word read lies at or below the
    // word written.
    void shl(uint32_t s) {
        const size_t words = s / 32;
        const uint32_t rem = s % 32;
        size_t top = n + words + 1;
        if (top > cap) top = cap;
        for (size_t i = top; i-- > 0;) {
            const size_t from = i - words;  // wraps below words: reads nothing then
            uint32_t v = 0;
            if (i >= words && from < n) v = w[from] << rem;
            if (rem != 0 && i >= words + 1 && from - 1 < n) v |= w[from - 1] >> (32 - rem);
            w[i] = v;
        }
        n = top;
        trim();
    }
    // In place, from the bottom up: every word read lies at or above the
    // word written.
    void shr(uint32_t s) {
        const size_t words = s / 32;
        const uint32_t rem = s % 32;
        if (words >= n) {
            n = 0;
            return;
        }
        const size_t top = n - words;
        for (size_t i = 0; i < top && i + words < cap; ++i) {
            uint32_t v = w[i + words] >> rem;
            if (rem != 0 && i + words + 1 < n && i + words + 1 < cap) v |= w[i + words + 1] << (32 - rem);
            w[i] = v;
        }
        for (size_t i = top; i < n; ++i) w[i] = 0;
        n = top;
        trim();
    }
    // Divides by d and returns the remainder.
    uint32_t div_small(uint32_t d) {
        uint64_t rem = 0;
        for (size_t i = n; i-- > 0;) {
            const uint64_t cur = (rem << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<uint32_t>(rem);
    }
};

// Decimal digits of b (consumed) into out, most significant first; returns
// the count ("0" for zero).
size_t big_decimal(fixed_big &b, char *out) {
    uint32_t groups[fixed_big::cap * 2];
    size_t ng = 0;
    while (!b.zero()) groups[ng++] = b.div_small(1000000000u);
    if (ng == 0) {
        out[0] = '0';
        return 1;
    }
    char *p = put_u64(out, groups[ng - 1]);
    for (size_t g = ng - 1; g-- > 0;) {
        uint32_t v = groups[g];
        for (int i = 8; i >= 0; --i) {
            p[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += 9;
    }
    return static_cast<size_t>(p - out);
}

tnr_str *plain_text(double x) { return tnr_f64_to_scrstr(x); }

void raise_digits_error() {
    static constexpr char msg[] = "toFixed() digits argument must be between 0 and 100";
    tnr_throw_error_msg(k_range_error, reinterpret_cast<const uint8_t *>(msg), sizeof msg - 1);
}

// Room for the zeros that pad to 101 digits and the at most 122 digits of
// n (|x| < 1e21 times 10^100), a point and a sign.
constexpr size_t k_fixed_room = 101 + 122 + 8;
// Room for the en-US text of the largest double: 309 digits, 102 commas,
// a sign, a point and three fraction digits.
constexpr size_t k_en_us_room = 448;

}  // namespace

TNR_API tnr_str *tnr_num_to_exponential(double x) {
    if (std::isnan(x)) return make_lit("NaN");
    if (std::isinf(x)) return x > 0 ? make_lit("Infinity") : make_lit("-Infinity");
    if (x == 0.0) return make_lit("0e+0");
    char digits[tnr_num_digits_size];
    int32_t point = 0;
    const int32_t k = tnr_f64_digits(digits, &point, std::fabs(x));
    char buf[48];
    char *p = buf;
    if (x < 0) *p++ = '-';
    *p++ = digits[0];
    if (k > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, static_cast<size_t>(k - 1));
        p += k - 1;
    }
    const int32_t e = point - 1;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    p = put_u64(p, static_cast<uint64_t>(e < 0 ? -e : e));
    return make(buf, static_cast<size_t>(p - buf));
}

TNR_API tnr_str *tnr_num_to_fixed0(double x) {
    if (std::isnan(x)) return make_lit("NaN");
    const double a = std::fabs(x);
    if (a >= tnr_fixed_plain_limit) return plain_text(x);
    double r = std::floor(a);
    if (a - r >= 0.5) r += 1.0;  // exact: the fraction of a double is a double
    char buf[32];
    char *p = buf;
    if (x < 0) *p++ = '-';
    // r is an integer below 1e21 + 1. Split it at 10^19 exactly: fmod is
    // exact, r - low is a multiple k * 10^19 with k <= 100 (k * 5^19 fits in
    // 53 bits, so it is a double) and the quotient is the integer k.
    constexpr double k_e19 = 1e19;
    const double low_part = std::fmod(r, k_e19);
    const uint64_t high = tnr_f64_to_u64_sat((r - low_part) / k_e19);
    const uint64_t low = tnr_f64_to_u64_sat(low_part);
    if (high != 0) {
        p = put_u64(p, high);
        char tmp[19];
        uint64_t v = low;
        for (int i = 18; i >= 0; --i) {
            tmp[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        std::memcpy(p, tmp, sizeof tmp);
        p += sizeof tmp;
    } else {
        p = put_u64(p, low);
    }
    return make(buf, static_cast<size_t>(p - buf));
}

TNR_API tnr_str *tnr_num_to_fixed(double x, double digits) {
    const double t = std::isnan(digits) ? 0.0 : std::trunc(digits);
    if (!(t >= 0.0 && t <= tnr_fixed_max_digits)) {
        raise_digits_error();
        return nullptr;
    }
    const uint32_t f = tnr_f64_to_u32_sat(t);  // 0..100, checked above
    const double a = std::fabs(x);
    if (!std::isfinite(x) || a >= tnr_fixed_plain_limit) return plain_text(x);

    const uint64_t b = bits_of(a);
    const auto biased = static_cast<int32_t>(b >> 52);
    uint64_t m = b & ((uint64_t{1} << 52) - 1);
    int32_t e = -1074;
    if (biased != 0) {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    fixed_big n{};
    n.w[0] = static_cast<uint32_t>(m);
    n.w[1] = static_cast<uint32_t>(m >> 32);
    n.n = 2;
    n.trim();
    for (uint32_t i = 0; i < f; ++i) n.mul_small(5);
    const int32_t shift = e + static_cast<int32_t>(f);
    if (shift >= 0) {
        n.shl(static_cast<uint32_t>(shift));
    } else {
        const auto s = static_cast<uint32_t>(-shift);
        const bool half = n.bit(s - 1);
        n.shr(s);
        if (half) n.add_one();
    }

    // The digits of n, left-padded with zeros to at least f + 1 digits.
    char digs[k_fixed_room];
    const size_t nd = big_decimal(n, digs + f + 1);
    const size_t pad = nd < f + 1 ? f + 1 - nd : 0;
    char *all = digs + f + 1 - pad;
    std::memset(all, '0', pad);
    const size_t total = nd + pad;
    const size_t int_len = total - f;

    char buf[k_fixed_room + 2];
    char *p = buf;
    if (x < 0) *p++ = '-';
    std::memcpy(p, all, int_len);
    p += int_len;
    if (f > 0) {
        *p++ = '.';
        std::memcpy(p, all + int_len, f);
        p += f;
    }
    return make(buf, static_cast<size_t>(p - buf));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TNR_API tnr_str *tnr_intl_num_format_en_us(double x) {
    if (std::isnan(x)) return make_lit("NaN");
    if (std::isinf(x)) return x > 0 ? make_lit("\xE2\x88\x9E") : make_lit("-\xE2\x88\x9E");
    const bool negative = std::signbit(x);
    if (x == 0.0) return negative ? make_lit("-0") : make_lit("0");

    char d[tnr_num_digits_size + 1];
    int32_t n = 0;
    int32_t k = tnr_f64_digits(d, &n, std::fabs(x));
    int32_t keep = n + 3;
    if (k > keep) {
        if (n < -3) return negative ? make_lit("-0") : make_lit("0");
        if (d[keep] >= '5') {
            int32_t i = keep - 1;
            while (i >= 0 && d[i] == '9') d[i--] = '0';
            if (i >= 0) {
                d[i] += 1;
            } else {
                // Carry out of the first digit: one more integer digit, so
                // one more digit is kept.
                d[0] = '1';
                k = 1;
                n += 1;
                keep = n + 3;
            }
        }
        if (k > keep) k = keep;
        if (k <= 0) return negative ? make_lit("-0") : make_lit("0");
    }
    auto digit = [&](int32_t i) -> char { return i >= 0 && i < k ? d[i] : '0'; };

    char buf[k_en_us_room];
    char *p = buf;
    if (negative) *p++ = '-';
    if (n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) *p++ = ',';
            *p++ = digit(i);
        }
    } else {
        *p++ = '0';
    }
    char frac[3] = {digit(n), digit(n + 1), digit(n + 2)};
    int32_t nf = 3;
    while (nf > 0 && frac[nf - 1] == '0') --nf;
    if (nf > 0) {
        *p++ = '.';
        std::memcpy(p, frac, static_cast<size_t>(nf));
        p += nf;
    }
    return make(buf, static_cast<size_t>(p - buf));
}
