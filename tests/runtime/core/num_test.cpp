// Number text, predicates, ToUint32 and the 32-bit operators.
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace {

// Infinity and NaN lie outside the digit generator's domain, so the tables list them by name to
// cover the special-case branches as well as the numeric ones.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Returns exactly the n bytes the formatter reports. The checks are EXPECT because ASSERT can't be
// used in a function that returns a value; a failed one is recorded and the caller goes on.
std::string text(double x) {
    char buf[tnr_num_buffer_size];
    // With every byte set to 'x', a NUL at buf[n] must have been written by the call and can't be
    // a leftover zero on the stack.
    std::memset(buf, 'x', sizeof buf);
    const size_t n = tnr_f64_to_str(buf, x);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_LE(n, tnr_num_text_max);
    return std::string(buf, n);
}

// Takes the bit pattern, not the numeric value: 1 gives 5e-324, not 1.0.
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

struct TextCase {
    double x;
    const char *want;
};

// The rows sit on both sides of each layout switch: 1e-6 is written out while 1e-7 takes an
// exponent, and the double just below 1e21 is written out while 1e21 takes one. Negative zero
// loses its sign.
TEST(NumText, LayoutTable) {
    const TextCase cases[] = {
        {nan_, "NaN"}, {0.0, "0"}, {-0.0, "0"}, {inf, "Infinity"}, {-inf, "-Infinity"},
        {100, "100"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1.23e-18, "1.23e-18"},
        {1e21, "1e+21"}, {999999999999999868928.0, "999999999999999900000"},  // largest double below 1e21
        {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {0.000123, "0.000123"},
        {9007199254740992.0, "9007199254740992"},                   // 2^53
        {1152921504606846976.0, "1152921504606847000"},             // 2^60: shortest digits padded
        {18014398509481988.0, "18014398509481988"}, {18014398509481984.0, "18014398509481984"},
        {5e-324, "5e-324"}, {-5e-324, "-5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"}, {-DBL_MAX, "-1.7976931348623157e+308"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {-1.2345678901234567e-308, "-1.2345678901234567e-308"},
        {123456789012345680000.0, "123456789012345680000"}, {1.5, "1.5"}, {12.5, "12.5"},
        {1e300, "1e+300"}, {4.35, "4.35"}, {0.3, "0.3"}, {0.1 + 0.2, "0.30000000000000004"},
        {1, "1"}, {-1, "-1"}, {10, "10"}, {4294967295.0, "4294967295"}, {123e-20, "1.23e-18"},
    };
    // Hexfloat shows the exact double in the failure message, so neighbours that print alike in
    // decimal can be told apart.
    for (const auto &c : cases) EXPECT_EQ(text(c.x), c.want) << std::hexfloat << c.x;
}

// The value equals 0.digits times 10^point. For 0.015 that is 0.15 * 10^-1, so digits is "15" and
// point is -1; for 120 it is 0.12 * 10^3, trailing zero dropped.
struct DigitCase {
    double x;
    const char *digits;
    int32_t point;
};

TEST(NumText, DigitsAndPointPosition) {
    const DigitCase cases[] = {
        {1, "1", 1}, {100, "1", 3}, {120, "12", 3}, {0.1, "1", 0}, {0.015, "15", -1},
        {9007199254740991.0, "9007199254740991", 16}, {1152921504606846976.0, "1152921504606847", 19},
        {5e-324, "5", -323}, {DBL_MAX, "17976931348623157", 309}, {3.14159, "314159", 1},
    };
    for (const auto &c : cases) {
        char buf[tnr_num_digits_size];
        // No row expects 99, so a call that leaves point unwritten fails the comparison below.
        int32_t point = 99;
        const int32_t k = tnr_f64_digits(buf, &point, c.x);
        EXPECT_STREQ(buf, c.digits) << c.x;
        EXPECT_EQ(k, static_cast<int32_t>(std::strlen(c.digits))) << c.x;
        EXPECT_EQ(point, c.point) << c.x;
    }
    // Outside its domain it writes "0" and reports no digits.
    for (double x : {0.0, -0.0, -1.0, nan_, inf}) {
        char buf[tnr_num_digits_size];
        int32_t point = 99;
        // A return of 0 is the only sign of a rejected value, since the buffer still holds a
        // one-character string. Negative numbers are rejected too, so callers must pass the
        // magnitude and handle the sign themselves.
        EXPECT_EQ(tnr_f64_digits(buf, &point, x), 0);
        EXPECT_STREQ(buf, "0");
        EXPECT_EQ(point, 0);
    }
}

// Every line of the committed file is node's String(x) for a seeded random
// double (tests/tools/number_text_oracle.js).
TEST(NumText, MatchesNodeStringOverRandomDoubles) {
    std::ifstream in(VELMORA_TEST_DATA "/number_text.txt");
    ASSERT_TRUE(in) << "missing " VELMORA_TEST_DATA "/number_text.txt";
    std::string hex, want;
    size_t lines = 0, wrong = 0;
    // Reads pairs split by white space; a last hex word without its text ends the loop uncounted.
    while (in >> hex >> want) {
        ++lines;
        const double x = from_bits(std::strtoull(hex.c_str(), nullptr, 16));
        const std::string got = text(x);
        // The counter rises only on a mismatch, so ten are printed in detail while the final check
        // still sees the full number.
        if (got != want && ++wrong <= 10) ADD_FAILURE() << hex << ": got " << got << ", node " << want;
    }
    // Without this floor an empty or cut-off file would pass, as the loop would have compared
    // little or nothing.
    EXPECT_GE(lines, 10000u);
    EXPECT_EQ(wrong, 0u);
}

// Round trip and shortness over bit patterns no file lists: the text reads
// back to the same double, and one digit fewer never does.
TEST(NumText, RoundTripsAndIsShortest) {
    // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
    std::mt19937_64 rng(0x5eed);
    for (int i = 0; i < 200000; ++i) {
        // Random bits spread the exponent over its whole range, which a uniform distribution over
        // values would not.
        const double x = from_bits(rng());
        // Zeros must be skipped along with NaN and the infinities: they yield no digits, and the
        // check for k >= 1 would fail.
        if (!std::isfinite(x) || x == 0) continue;
        const std::string t = text(x);
        ASSERT_EQ(std::strtod(t.c_str(), nullptr), x) << t;
        char d[tnr_num_digits_size];
        int32_t n;
        const int32_t k = tnr_f64_digits(d, &n, std::fabs(x));
        ASSERT_GE(k, 1);
        ASSERT_LE(k, 17);
        // A trailing zero would mean that a shorter digit string has the same value.
        ASSERT_NE(d[k - 1], '0') << t;
        if (k > 1) {
            // k - 1 digits, rounded either way, give another double.
            uint64_t m = 0;
            // At most 16 digits are folded here, so m can't overflow 64 bits.
            for (int32_t j = 0; j < k - 1; ++j) m = m * 10 + static_cast<uint64_t>(d[j] - '0');
            for (uint64_t cand : {m, m + 1}) {
                // All k digits as an integer carry the exponent n - k; dropping one raises it by
                // 1. For 3.14159, k is 6 and n is 1, so the candidates are 31415e-4 and 31416e-4.
                // They enclose the number, so if neither reads back to it, no other text of k - 1
                // digits can.
                const std::string shorter = std::to_string(cand) + "e" + std::to_string(n - k + 1);
                ASSERT_NE(std::strtod(shorter.c_str(), nullptr), std::fabs(x)) << t << " vs " << shorter;
            }
        }
    }
}

TEST(NumText, AllocatesNothing) {
    char buf[tnr_num_buffer_size];
    testsupport::AllocScope scope;
    size_t total = 0;
    // Lengths are only summed inside the loop, which leaves the checks until after the conversions
    // being counted.
    for (double x : {0.1, 123.0, 1e21, 5e-324, -DBL_MAX, nan_}) total += tnr_f64_to_str(buf, x);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_GT(total, 0u);
}

TEST(NumText, ScriptStringHoldsTheText) {
    for (double x : {-0.0, 1e21, 0.1, -DBL_MAX}) {
        tnr_str *s = tnr_f64_to_scrstr(x);
        ASSERT_NE(s, nullptr);
        // The caller holds the sole reference and must release it, as the last line of the loop
        // does.
        EXPECT_EQ(s->rc, 1);
        EXPECT_EQ(s->cap, s->len);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->bytes), s->len), text(x));
        // The terminator lies one byte past len, and since cap equals len, neither field counts
        // it.
        EXPECT_EQ(s->bytes[s->len], 0);
        tnr_str_release(s);
    }
}

TEST(NumPredicates, Table) {
    struct Case {
        double x;
        bool finite, isnan, integer, safe;
    };
    // 2^53 is an integer but not a safe one, because 2^53 + 1 rounds to the same double. The limit
    // is therefore 2^53 - 1, on both sides of zero.
    const Case cases[] = {
        {0.0, true, false, true, true},      {-0.0, true, false, true, true},
        {1.5, true, false, false, false},    {-7, true, false, true, true},
        {9007199254740991.0, true, false, true, true},
        {9007199254740992.0, true, false, true, false},
        {-9007199254740991.0, true, false, true, true},
        {1e300, true, false, true, false},   {5e-324, true, false, false, false},
        {inf, false, false, false, false},   {-inf, false, false, false, false},
        {nan_, false, true, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tnr_num_is_finite(c.x), c.finite) << c.x;
        EXPECT_EQ(tnr_num_is_nan(c.x), c.isnan) << c.x;
        EXPECT_EQ(tnr_num_is_integer(c.x), c.integer) << c.x;
        EXPECT_EQ(tnr_num_is_safe_integer(c.x), c.safe) << c.x;
    }
}

TEST(NumPredicates, SameValue) {
    // Differs from == in two ways: the zeros are told apart by sign, and NaN equals NaN whatever
    // its sign bit.
    EXPECT_FALSE(tnr_num_same_value(0.0, -0.0));
    EXPECT_FALSE(tnr_num_same_value(-0.0, 0.0));
    EXPECT_TRUE(tnr_num_same_value(-0.0, -0.0));
    EXPECT_TRUE(tnr_num_same_value(nan_, nan_));
    EXPECT_TRUE(tnr_num_same_value(nan_, -nan_));
    EXPECT_FALSE(tnr_num_same_value(nan_, 1.0));
    EXPECT_FALSE(tnr_num_same_value(1.0, nan_));
    EXPECT_TRUE(tnr_num_same_value(inf, inf));
    EXPECT_FALSE(tnr_num_same_value(1.0, 1.0000000000000002));
}

TEST(Uint32, Table) {
    struct Case {
        double x;
        uint32_t want;
    };
    // The fraction is cut toward zero before the modulo: -3.99 becomes -3, then 2^32 - 3 =
    // 4294967293. Rounding down first would give 4294967292. DBL_MAX is a multiple of 2^32, hence
    // 0.
    const Case cases[] = {
        {-1, 4294967295u}, {4294967296.5, 0}, {-0.5, 0}, {-0.0, 0}, {nan_, 0}, {inf, 0}, {-inf, 0},
        {4294967295.0, 4294967295u}, {4294967297.0, 1}, {-4294967297.0, 4294967295u},
        {2147483648.0, 2147483648u}, {-2147483649.0, 2147483647u}, {3.99, 3}, {-3.99, 4294967293u},
        {9007199254740991.0, 4294967295u}, {-9007199254740991.0, 1},
        {18446744073709551616.0, 0},        // 2^64
        {1e20, 1661992960u},                 // 100000000000000000000 mod 2^32
        {-1e20, 2632974336u},
        {DBL_MAX, 0}, {5e-324, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(tnr_to_uint32(c.x), c.want) << std::hexfloat << c.x;
}

// Against a model in integers: for |x| < 2^63, trunc(x) as int64 modulo 2^32.
TEST(Uint32, MatchesIntegerModelOverRandomValues) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> exp_dist(-10, 62);
    for (int i = 0; i < 100000; ++i) {
        const double m = std::ldexp(static_cast<double>(rng() >> 11), -53) + 1.0;
        const double x = std::ldexp(m, exp_dist(rng)) * ((rng() & 1) ? -1 : 1);
        const int64_t t = static_cast<int64_t>(std::trunc(x));
        // The unsigned cast is itself a modulo 2^32, so a negative t wraps just as ToUint32
        // requires.
        ASSERT_EQ(tnr_to_uint32(x), static_cast<uint32_t>(t)) << std::hexfloat << x;
    }
}

TEST(BitOps, Table) {
    // Operands wrap to 32 bits and the result is read as signed, so 2^31 comes back as -2^31. Only
    // ushr reads its result as unsigned.
    EXPECT_EQ(tnr_bit_or(2147483648.0, 0), -2147483648.0);
    EXPECT_EQ(tnr_bit_ushr(-1, 0), 4294967295.0);
    EXPECT_EQ(tnr_bit_shr(-8, 1), -4.0);
    // Shift counts are taken modulo 32, so 33 shifts by 1.
    EXPECT_EQ(tnr_bit_shl(1, 33), 2.0);
    EXPECT_EQ(tnr_bit_not(0), -1.0);
    EXPECT_EQ(tnr_bit_shl(1, 31), -2147483648.0);
    EXPECT_EQ(tnr_bit_shl(1, -1), -2147483648.0);  // -1 & 31 = 31
    EXPECT_EQ(tnr_bit_shr(-1, 31), -1.0);
    EXPECT_EQ(tnr_bit_shr(2147483648.0, 31), -1.0);
    EXPECT_EQ(tnr_bit_ushr(-8, 1), 2147483644.0);
    EXPECT_EQ(tnr_bit_ushr(1, 32), 1.0);
    EXPECT_EQ(tnr_bit_and(-1, 4294967296.0 + 5), 5.0);
    EXPECT_EQ(tnr_bit_and(nan_, -1), 0.0);
    EXPECT_EQ(tnr_bit_xor(0xff00, 0x0ff0), static_cast<double>(0xf0f0));
    EXPECT_EQ(tnr_bit_xor(-1, inf), -1.0);
    EXPECT_EQ(tnr_bit_not(4294967295.0), 0.0);
    EXPECT_EQ(tnr_bit_not(2147483647.0), -2147483648.0);
    // Results are never -0.
    EXPECT_FALSE(std::signbit(tnr_bit_and(-0.0, -0.0)));
    // Needs signbit, since -0.0 == 0.0 would let a negative zero through EXPECT_EQ.
    EXPECT_FALSE(std::signbit(tnr_bit_shr(-0.0, 0)));
}

}  // namespace
