// Number methods and the en-US format: tables of cases and node's results
// over seeded random doubles.

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_numfmt.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/periphery_data.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Takes s.
std::string text(tnr_str *s) {
    // A null result turns into a marker, so the caller's comparison fails with a readable message
    // instead of crashing.
    if (s == nullptr) return "<null>";
    std::string t(reinterpret_cast<const char *>(s->bytes), s->len);
    EXPECT_EQ(s->rc, 1);
    EXPECT_EQ(s->bytes[s->len], 0);
    // The bytes were copied into t above; s must not be used after this.
    tnr_str_release(s);
    return t;
}

struct fmt_case {
    double x;
    const char *expected;
};

class CoreNumFmt : public ::testing::Test {
protected:
    // Runs before each test, so every test has its own capture with its own call count.
    void SetUp() override { cap.install(); }
    rtest::TrapCapture cap;
};

TEST_F(CoreNumFmt, ToExponential) {
    // No digit count is passed, so the shortest digits that identify the double are used. Negative
    // zero prints without a sign.
    const fmt_case cases[] = {
        {123456, "1.23456e+5"}, {0.00015, "1.5e-4"}, {-0.0, "0e+0"}, {0.0, "0e+0"}, {1e21, "1e+21"},
        {5e-324, "5e-324"}, {k_nan, "NaN"}, {k_inf, "Infinity"}, {-k_inf, "-Infinity"}, {-1.5, "-1.5e+0"},
        {0x1p-1017, "7.120236347223045e-307"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(tnr_num_to_exponential(c.x)), c.expected) << c.x;
}

TEST_F(CoreNumFmt, ToFixedZero) {
    // Ties go away from zero: 2.5 gives 3 and -2.5 gives -3. The double just below 0.5 must give
    // 0, though adding 0.5 and flooring would round it up to 1. A negative number that rounds to
    // zero keeps its sign, but -0.0 itself does not.
    const fmt_case cases[] = {
        {2.5, "3"}, {-2.5, "-3"}, {0.49999999999999994, "0"}, {-0.4, "-0"}, {-0.0, "0"}, {1e21, "1e+21"},
        {k_nan, "NaN"}, {-k_inf, "-Infinity"}, {0x1p60, "1152921504606846976"},
        {999999999999999868928.0, "999999999999999868928"}, {4503599627370495.5, "4503599627370496"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(tnr_num_to_fixed0(c.x)), c.expected) << c.x;
        // Both entry points must agree when the digit count is 0.
        EXPECT_EQ(text(tnr_num_to_fixed(c.x, 0)), c.expected) << c.x;
    }
}

TEST_F(CoreNumFmt, ToFixedDigits) {
    struct digits_case {
        double x;
        double f;
        const char *expected;
    };
    // Rounding uses the exact binary value: 1.005 is stored slightly below the tie and gives 1.00,
    // while 1.125 is an exact tie and goes up to 1.13. The digit count is truncated, so 1.9 means
    // 1, and NaN means 0.
    const digits_case cases[] = {
        {1.005, 2, "1.00"}, {1.125, 2, "1.13"}, {-1e-10, 2, "-0.00"}, {123.456, 2, "123.46"},
        {-0.0001, 2, "-0.00"}, {0.5, 0, "1"}, {k_nan, 2, "NaN"}, {1e21, 5, "1e+21"}, {0.0, 3, "0.000"},
        {2.5, k_nan, "3"}, {5e-324, 3, "0.000"}, {1.45, 1.9, "1.4"}, {0.000001, 7, "0.0000010"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(tnr_num_to_fixed(c.x, c.f)), c.expected) << c.x << " " << c.f;
    EXPECT_EQ(text(tnr_num_to_fixed(1, 100)), "1." + std::string(100, '0'));
    EXPECT_EQ(text(tnr_num_to_fixed(5e-324, 100)),
              "0." + std::string(99, '0') + "0");
    EXPECT_EQ(cap.calls, 0);
}

TEST_F(CoreNumFmt, ToFixedRejectsDigitCounts) {
    for (double f : {101.0, -1.0, k_inf, -k_inf, 1e300}) {
        EXPECT_EQ(tnr_num_to_fixed(k_nan, f), nullptr) << f;  // the test comes before NaN's text
        ASSERT_TRUE(tnr_exc_pending());
        // Taking the exception clears the pending state, so the next round, and the check at the
        // end, see only what later calls raise.
        tnr_caught *c = tnr_exc_take();
        EXPECT_EQ(text(tnr_caught_to_string(c)), "RangeError: toFixed() digits argument must be between 0 and 100");
        tnr_caught_release(c);
    }
    // The count is truncated before the range test: -0.5 becomes 0 and 100.9 becomes 100, both
    // within limits.
    EXPECT_EQ(text(tnr_num_to_fixed(1, -0.5)), "1");
    EXPECT_EQ(text(tnr_num_to_fixed(1, 100.9)), "1." + std::string(100, '0'));
    EXPECT_FALSE(tnr_exc_pending());
}

TEST_F(CoreNumFmt, EnUs) {
    // At most three decimals, with trailing zeros dropped. Unlike toFixed, rounding follows the
    // shortest decimal text: 1.0005 is stored just below the tie yet gives 1.001. Grouping comes
    // after rounding, so 999.9999 gives 1,000.
    const fmt_case cases[] = {
        {1234567.891, "1,234,567.891"}, {1234.5, "1,234.5"}, {0.0005, "0.001"}, {0.0004, "0"}, {-0.0004, "-0"},
        {999.9999, "1,000"}, {1e21, "1,000,000,000,000,000,000,000"}, {1.0005, "1.001"}, {k_nan, "NaN"},
        {k_inf, "\xE2\x88\x9E"}, {-k_inf, "-\xE2\x88\x9E"}, {0.0, "0"}, {-0.0, "-0"}, {-12.3456, "-12.346"},
        {100, "100"}, {1000, "1,000"}, {0.1, "0.1"}, {0.00049, "0"}, {0.9995, "1"}, {5e-324, "0"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(tnr_intl_num_format_en_us(c.x)), c.expected) << c.x;
    const std::string big = text(tnr_intl_num_format_en_us(1.7976931348623157e308));
    // 309 digits need (309 - 1) / 3 = 102 commas.
    EXPECT_EQ(big.size(), 309u + 102u);
    EXPECT_EQ(big.substr(0, 8), "179,769,");
}

TEST_F(CoreNumFmt, MatchesNode) {
    const auto lines = ptest::read_lines(VELMORA_TEST_DATA "/periphery_fmt.txt");
    ASSERT_GT(lines.size(), 1000u);
    size_t failures = 0;
    for (const auto &f : lines) {
        ASSERT_EQ(f.size(), 5u);
        const double x = ptest::from_bits(f[2]);
        const std::string want = ptest::unhex(f[4]);
        std::string got;
        // Only FIX rows have their fourth field parsed as a digit count; a tag other than FIX or
        // EXP is formatted as en-US.
        if (f[1] == "FIX") got = text(tnr_num_to_fixed(x, std::stod(f[3])));
        else if (f[1] == "EXP") got = text(tnr_num_to_exponential(x));
        else got = text(tnr_intl_num_format_en_us(x));
        if (got != want && ++failures < 20) ADD_FAILURE() << f[1] << " " << x << " " << f[3] << ": " << got << " want " << want;
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
