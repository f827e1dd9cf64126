// Text to number: ToNumber, parseInt, parseFloat and the digit accumulator,
// from tables of cases, from node's results over seeded random texts, and on
// bytes that are not well-formed UTF-8.

#include "runtime/core/tnr_parse.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/periphery_data.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

struct owned {
    tnr_str *s;
    explicit owned(const std::string &t) : s(tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size())) {}
    ~owned() { tnr_str_release(s); }
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
};

double to_number(const std::string &t) { owned o(t); return tnr_string_to_number(o.s); }
double parse_int(const std::string &t, double r) { owned o(t); return tnr_parse_int(o.s, r); }
double parse_float(const std::string &t) { owned o(t); return tnr_parse_float(o.s); }

struct num_case {
    const char *text;
    double expected;
};

class CoreParse : public ::testing::Test {
protected:
    void SetUp() override { cap.install(); }
    rtest::TrapCapture cap;
};

TEST_F(CoreParse, ToNumberTable) {
    const num_case cases[] = {
        {"", 0},         {" \t\n", 0},     {" 12 ", 12},      {"0x1F", 31},     {"0b101", 5},
        {"0o17", 15},    {"0x", k_nan},    {"0b2", k_nan},    {"-0x10", k_nan}, {"012", 12},
        {"5.", 5},       {".5", 0.5},      {".", k_nan},      {"1e", k_nan},    {"1e3", 1000},
        {"-Infinity", -k_inf}, {"+Infinity", k_inf}, {"infinity", k_nan}, {"1 2", k_nan}, {"-0", -0.0},
        {"0x000", 0},    {"\xE3\x80\x80" "7\xEF\xBB\xBF", 7}, {"1e+2", 100}, {"1e-", k_nan}, {"+-1", k_nan},
        {"0X1f", 31},    {"1_000", k_nan}, {"Infinityx", k_nan},
    };
    for (const auto &c : cases) EXPECT_TRUE(ptest::same(to_number(c.text), c.expected)) << '"' << c.text << '"';
}

TEST_F(CoreParse, ParseIntTable) {
    struct pi_case {
        const char *text;
        double radix;
        double expected;
    };
    const pi_case cases[] = {
        {"  -0", 0, -0.0},      {"0x1A", 0, 26},        {"0x1A", 16, 26},     {"0x1A", 10, 0},
        {"12abc", 10, 12},      {"z", 36, 35},          {"Z", 36, 35},        {"5", 1, k_nan},
        {"5", 37, k_nan},       {"12", k_nan, 12},      {"12", 0, 12},        {"0x", 0, k_nan},
        {"0x", 16, k_nan},      {"9007199254740993", 10, 9007199254740992.0}, {"", 10, k_nan},
        {"-ff", 16, -255},      {"+11", 2, 3},          {"12", 4294967306.0, 12}, {"12", -4294967286.0, 12},
        {"7", k_inf, 7},        {"0x10", 16.9, 16},     {"\xC2\xA0" "42", 10, 42},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(ptest::same(parse_int(c.text, c.radix), c.expected)) << '"' << c.text << "\" radix " << c.radix;
    EXPECT_EQ(parse_int(std::string(400, '9'), 10), k_inf);
    EXPECT_EQ(parse_int("1" + std::string(308, '0'), 10), 1e308);
}

TEST_F(CoreParse, ParseFloatTable) {
    const num_case cases[] = {
        {"3.14abc", 3.14}, {"-.5", -0.5},  {"Infinityx", k_inf}, {"-Infinity", -k_inf}, {"1e", 1},
        {"0x10", 0},       {".", k_nan},   {"\xE3\x80\x80" "2", 2}, {"\xEF\xBB\xBF" "2", 2}, {"1.5e+", 1.5},
        {"1.e2", 100},     {"-", k_nan},   {"", k_nan},          {"  -0", -0.0},        {"1e400", k_inf},
    };
    for (const auto &c : cases) EXPECT_TRUE(ptest::same(parse_float(c.text), c.expected)) << '"' << c.text << '"';
}

// Radix 10 and the powers of two round exactly, ties to even; the other
// radices fold chunks with one rounding each.
TEST_F(CoreParse, DigitAccumulator) {
    auto dd = [](const std::string &d, uint32_t r) {
        return tnr_digits_to_double(reinterpret_cast<const uint8_t *>(d.data()), d.size(), r);
    };
    EXPECT_EQ(dd("9007199254740993", 10), 9007199254740992.0);  // tie, even below
    EXPECT_EQ(dd("9007199254740995", 10), 9007199254740996.0);  // tie, even above
    EXPECT_EQ(dd("18446744073709551617", 10), 18446744073709551616.0);
    // 2^64 + 2^11 + 1: just above the tie between 2^64 and 2^64 + 2^12.
    EXPECT_EQ(dd("18446744073709553665", 10), 18446744073709555712.0);
    EXPECT_EQ(dd("18446744073709553664", 10), 18446744073709551616.0);  // the tie itself: even
    EXPECT_EQ(dd(std::string(16, 'f'), 16), 18446744073709551615.0);
    EXPECT_EQ(dd("1" + std::string(256, '0'), 16), k_inf);  // 2^1024
    EXPECT_EQ(dd(std::string(256, 'f'), 16), k_inf);         // rounds up to 2^1024
    EXPECT_EQ(dd("f" + std::string(255, '0'), 16), 0xFp1020);
    // Radix 3: the first chunk holds 17 digits (3^17 = 129140163 > 119304647
    // stops it at 16); 3^40 is folded as 3^16 * 3^16 * 3^8, every step exact.
    EXPECT_EQ(dd("1" + std::string(40, '0'), 3), 12157665459056928801.0);
}

TEST_F(CoreParse, ShortTextsTouchNoHeap) {
    owned a("  -123.5e2 "), b("0x7fffffff"), c("123456789012345678901234567890");
    testsupport::AllocScope scope;
    EXPECT_EQ(tnr_string_to_number(a.s), -12350);
    EXPECT_EQ(tnr_parse_int(b.s, 0), 2147483647);
    EXPECT_EQ(tnr_parse_int(c.s, 10), 1.2345678901234568e29);
    EXPECT_EQ(tnr_parse_float(a.s), -12350);
    EXPECT_EQ(scope.allocations(), 0u);
}

// Raw bytes: the decoders stop at the length; a truncated sequence or a
// stray continuation byte is not white space.
TEST_F(CoreParse, MalformedBytesAreNotSpace) {
    const num_case cases[] = {
        {"\xE3\x80", k_nan},       // the first two bytes of U+3000
        {"7\xE3\x80", k_nan},      // the same at the end
        {"\xE3" "7", k_nan},       // a lead byte swallowing the digit
        {"\x82\xA0" "7", k_nan},   // continuation bytes that would decode as U+00A0
        {"7\xBF", k_nan},
        {"\xC2\xA0" "7\xC2\xA0", 7},
    };
    for (const auto &c : cases) EXPECT_TRUE(ptest::same(to_number(c.text), c.expected)) << c.text;
    EXPECT_TRUE(std::isnan(parse_float("\xE3\x80" "7")));
    EXPECT_TRUE(std::isnan(parse_int("\xE3\x80" "7", 10)));
    // A string whose length ends inside a multi-byte character: nothing past
    // the length is read (the NUL and the bytes behind it never count).
    tnr_str *s = tnr_str_new(reinterpret_cast<const uint8_t *>("5\xE3\x80\x80"), 4);
    s->len = 3;
    s->bytes[3] = 0;
    EXPECT_TRUE(std::isnan(tnr_string_to_number(s)));
    tnr_str_release(s);
}

TEST_F(CoreParse, LocaleDoesNotMatter) {
    const char *previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (previous == nullptr) GTEST_SKIP() << "no de_DE locale on this machine";
    EXPECT_EQ(to_number("1.5"), 1.5);
    EXPECT_EQ(parse_float("2.25x"), 2.25);
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(CoreParse, HugeDigitStringsStayFinite) {
    std::string digits(1 << 20, '7');
    EXPECT_EQ(parse_int(digits, 10), k_inf);
    EXPECT_EQ(parse_int(digits, 8), k_inf);
    EXPECT_EQ(parse_int(digits, 9), k_inf);
    EXPECT_EQ(to_number(digits), k_inf);
    EXPECT_EQ(parse_float(digits), k_inf);
    EXPECT_EQ(parse_int(std::string(1 << 20, '0') + "12", 10), 12);
    EXPECT_EQ(cap.calls, 0);
}

TEST_F(CoreParse, MatchesNode) {
    const auto lines = ptest::read_lines(VELMORA_TEST_DATA "/periphery_num.txt");
    ASSERT_GT(lines.size(), 1000u);
    size_t failures = 0;
    for (const auto &f : lines) {
        ASSERT_EQ(f.size(), 4u);
        const std::string text = ptest::unhex(f[2]);
        const double want = ptest::from_bits(f[3]);
        double got = 0;
        if (f[1] == "N") got = to_number(text);
        else if (f[1] == "PF") got = parse_float(text);
        else got = parse_int(text, std::stod(f[1].substr(2)));
        if (!ptest::same(got, want) && ++failures < 20)
            ADD_FAILURE() << f[1] << " \"" << text.substr(0, 80) << "\" gave " << got << " want " << want;
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
