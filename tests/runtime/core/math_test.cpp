// Math: the runtime's own special cases, and the elementary functions against
// Java's StrictMath (fdlibm by definition) bit for bit.
#include "runtime/core/tnr_math.h"
#include "runtime/core/fdlibm/velmora_fdlibm.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>

// POSIX leaves the declaration to the program. The spawned oracle inherits this environment.
extern char **environ;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Same double, bit for bit; any NaN matches any NaN (payloads differ between
// implementations and carry no meaning for scripts).
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

// Units in the last place between two finite doubles of the same sign.
uint64_t ulps(double a, double b) {
    // Maps doubles to integers in numeric order, neighbours one apart. Negative doubles have bits
    // that grow with magnitude, so they are mirrored: -0.0 becomes 0, the same as 0.0, and -5e-324
    // becomes -1.
    auto key = [](double d) {
        const int64_t i = std::bit_cast<int64_t>(d);
        return i < 0 ? INT64_MIN - i : i;
    };
    const int64_t ka = key(a), kb = key(b);
    // Subtracts as unsigned: the distance between two huge values of opposite sign does not fit a
    // signed 64-bit integer.
    return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                   : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

struct Expect1 {
    double x, want;
};
struct Expect2 {
    double a, b, want;
};

// Uses same() because == would accept -0.0 for 0.0 and reject NaN for NaN. The last argument is
// pasted without parentheses, so a caller can pass a chain such as "min " << c.a.
#define EXPECT_SAME(got, want, what) \
    EXPECT_TRUE(same(got, want)) << what << ": got " << std::hexfloat << (got) << ", want " << (want)

TEST(MathMinMax, ZerosAndNaN) {
    // The two zeros compare equal, so a plain a < b would return either one depending on argument
    // order; -0.0 has to count as the smaller. A NaN on either side wins, where C's fmin would
    // drop it.
    const Expect2 min_cases[] = {
        {0.0, -0.0, -0.0}, {-0.0, 0.0, -0.0}, {0.0, 0.0, 0.0}, {1, nan_, nan_}, {nan_, 1, nan_},
        {-inf, 5, -inf}, {3, 2, 2}, {-1, 1, -1},
    };
    for (const auto &c : min_cases) EXPECT_SAME(tnr_math_min(c.a, c.b), c.want, "min " << c.a << "," << c.b);
    const Expect2 max_cases[] = {
        {0.0, -0.0, 0.0}, {-0.0, 0.0, 0.0}, {-0.0, -0.0, -0.0}, {nan_, 1, nan_}, {1, nan_, nan_},
        {inf, 5, inf}, {3, 2, 3}, {-1, 1, 1},
    };
    for (const auto &c : max_cases) EXPECT_SAME(tnr_math_max(c.a, c.b), c.want, "max " << c.a << "," << c.b);
}

TEST(MathRound, Table) {
    // Halves go up, so 2.5 gives 3 but -2.5 gives -2, and results that round to zero from below
    // keep the minus sign. floor(x + 0.5) would fail for 0.49999999999999994, where the sum rounds
    // to 1, and for 9007199254740991, where it rounds to the next even number.
    const Expect1 cases[] = {
        {2.5, 3}, {-2.5, -2}, {-0.4, -0.0}, {-0.5, -0.0}, {0.49999999999999994, 0}, {-0.0, -0.0}, {0.0, 0.0},
        {0.5, 1}, {-0.50000000000000011, -1}, {1.5, 2}, {-1.5, -1}, {4503599627370495.5, 4503599627370496.0},
        {9007199254740991.0, 9007199254740991.0}, {1e300, 1e300}, {-5e-324, -0.0}, {5e-324, 0.0},
        {inf, inf}, {-inf, -inf}, {nan_, nan_},
    };
    for (const auto &c : cases) EXPECT_SAME(tnr_math_round(c.x), c.want, "round " << std::hexfloat << c.x);
}

TEST(MathPow, RuntimeSpecialCases) {
    // A zero exponent gives 1 even for NaN, but 1 or -1 to an infinite power, and 1 to NaN, give
    // NaN where C's pow returns 1. The last two rows test parity at the edge: 2^53 - 1 is odd,
    // 2^53 is even.
    const Expect2 cases[] = {
        {nan_, 0.0, 1}, {nan_, -0.0, 1}, {inf, 0.0, 1}, {2, -0.0, 1},
        {1, inf, nan_}, {-1, -inf, nan_}, {1, -inf, nan_}, {-1, inf, nan_}, {1, nan_, nan_}, {nan_, 1, nan_},
        {2, 10, 1024}, {-2, 3, -8}, {-2, -3, -0.125}, {-0.0, 3, -0.0}, {-0.0, -3, -inf}, {-inf, 3, -inf},
        {-inf, -3, -0.0}, {-8, 1.0 / 3, nan_}, {0.5, inf, 0}, {2, -inf, 0}, {-1, 9007199254740991.0, -1},
        {-1, 9007199254740992.0, 1},
    };
    for (const auto &c : cases) EXPECT_SAME(tnr_math_pow(c.a, c.b), c.want, "pow " << c.a << "," << c.b);
    // A negative base with an odd integer exponent is odd: pow(-x, y) = -pow(x, y).
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // Keeps 53 random bits and scales them below 2^-7, so x stays under about 1.008.
        const double x = 1.0 + static_cast<double>(rng() >> 11) * 0x1p-60;  // just above 1
        // At most 2^53 - 1, so the conversion to double is exact and y is still odd afterwards.
        const double y = static_cast<double>((rng() >> 11) | 1);            // odd, up to 2^53
        ASSERT_EQ(bits(tnr_math_pow(-x, y)), bits(-tnr_math_pow(x, y))) << std::hexfloat << x << " " << y;
    }
}

TEST(MathHyperbolic, InverseSpecialCases) {
    // acosh is defined from 1 upwards, so everything below is NaN, and acosh(1) must be a positive
    // zero.
    const Expect1 acosh_cases[] = {{1, 0.0}, {0.5, nan_}, {inf, inf}, {nan_, nan_}, {-inf, nan_}, {0.0, nan_}};
    for (const auto &c : acosh_cases) EXPECT_SAME(tnr_math_acosh(c.x), c.want, "acosh " << c.x);
    // Poles at 1 and -1 give infinities, anything beyond them NaN. The function is odd, so a zero
    // keeps its sign.
    const Expect1 atanh_cases[] = {{1, inf}, {-1, -inf}, {2, nan_}, {-2, nan_}, {-0.0, -0.0}, {0.0, 0.0},
                                   {nan_, nan_}, {inf, nan_}};
    for (const auto &c : atanh_cases) EXPECT_SAME(tnr_math_atanh(c.x), c.want, "atanh " << c.x);
    const Expect1 asinh_cases[] = {{-0.0, -0.0}, {0.0, 0.0}, {-inf, -inf}, {inf, inf}, {nan_, nan_}};
    for (const auto &c : asinh_cases) EXPECT_SAME(tnr_math_asinh(c.x), c.want, "asinh " << c.x);
}

// The formulas stay within a few units of the C library's over every branch
// (tiny, ordinary and huge arguments), so no branch is plainly wrong. The one
// exception is by design: acosh just above 1 (x - 1 below 1e-8) is
// sqrt(2 (x - 1)), the first term of its series, good to (x - 1) / 12
// relative, about 1e-9.
TEST(MathHyperbolic, InverseFormulasAreAccurate) {
    std::mt19937_64 rng(3);
    // These are exponents, not values. Spreading them evenly gives tiny and huge arguments as many
    // samples as ordinary ones, which a uniform draw over the values would not.
    std::uniform_int_distribution<int> wide(-40, 1020), below_one(-60, -1);
    uint64_t worst_asinh = 0, worst_acosh = 0, worst_atanh = 0;
    double worst_acosh_near_one = 0;
    for (int i = 0; i < 30000; ++i) {
        const double m = 1.0 + static_cast<double>(rng() >> 11) * 0x1p-53;
        const double t = std::ldexp(m, wide(rng));
        const double s = (rng() & 1) ? -t : t;
        worst_asinh = std::max(worst_asinh, ulps(tnr_math_asinh(s), std::asinh(s)));
        const double a = 1.0 + t;
        if (std::isfinite(a) && a > 1.0) {
            // A relative error of 1e-9 is millions of units in the last place, so these arguments
            // would swamp the bound of 4 and are judged by relative error. At the limit the series
            // error is 1e-8 / 12, about 8.3e-10, just within the bound.
            if (a - 1.0 < 1e-8) {
                const double rel = std::fabs(tnr_math_acosh(a) / std::acosh(a) - 1.0);
                worst_acosh_near_one = std::max(worst_acosh_near_one, rel);
            } else {
                worst_acosh = std::max(worst_acosh, ulps(tnr_math_acosh(a), std::acosh(a)));
            }
        }
        const double h = std::ldexp(m, below_one(rng)) * ((rng() & 1) ? -1 : 1);  // |h| < 1
        worst_atanh = std::max(worst_atanh, ulps(tnr_math_atanh(h), std::atanh(h)));
    }
    EXPECT_LE(worst_asinh, 4u) << "asinh";
    EXPECT_LE(worst_acosh, 4u) << "acosh";
    EXPECT_LE(worst_acosh_near_one, 1e-9) << "acosh near 1";
    EXPECT_LE(worst_atanh, 4u) << "atanh";
}

TEST(MathMisc, ExpImulLog2) {
    EXPECT_EQ(bits(tnr_math_exp(1)), bits(2.718281828459045));
    // Why the runtime decides it: fdlibm's own exp(1) is one unit above.
    EXPECT_EQ(bits(velmora_fdlibm_exp(1)), bits(std::nextafter(2.718281828459045, inf)));
    EXPECT_EQ(tnr_math_exp(0), 1.0);
    EXPECT_SAME(tnr_math_exp(-inf), 0.0, "exp -inf");
    // The largest argument with a finite result is about 709.78, so 710 overflows.
    EXPECT_SAME(tnr_math_exp(710), inf, "exp 710");
    EXPECT_SAME(tnr_math_exp(nan_), nan_, "exp nan");

    // Both arguments are reduced to 32-bit integers and the low 32 bits of the product are read as
    // signed. 4294967295 becomes -1, so times 5 it gives -5; 65535 * 65537 is 2^32 - 1, so -1. NaN
    // and infinity count as 0, 0.9 is cut to 0, and a zero result is positive.
    const Expect2 imul_cases[] = {{4294967295.0, 5, -5},   {2147483648.0, 2, 0}, {3, 4, 12},
                                  {-1, 8, -8},             {nan_, 3, 0},         {inf, 3, 0},
                                  {65535, 65537, -1},      {2147483647, 2147483647, 1},
                                  {0.9, 7, 0},             {-0.0, -3, 0}};
    for (const auto &c : imul_cases) EXPECT_SAME(tnr_math_imul(c.a, c.b), c.want, "imul " << c.a << "," << c.b);

    // Powers of two must come out exactly, with no rounding error. The range starts at the
    // smallest subnormal, 2^-1074, so the first few steps also cover arguments below the normal
    // range.
    for (int k = -1074; k <= 1023; k += 7) EXPECT_EQ(tnr_math_log2(std::ldexp(1.0, k)), k);
    EXPECT_SAME(tnr_math_log2(0.0), -inf, "log2 0");
    EXPECT_SAME(tnr_math_log2(-1), nan_, "log2 -1");
    EXPECT_SAME(tnr_math_log2(inf), inf, "log2 inf");
}

TEST(MathRandom, RangeAndGrid) {
    // lo and hi start at the opposite ends, so the first sample replaces both.
    double sum = 0, lo = 1, hi = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double r = tnr_math_random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // Scaling by 2^53 is exact, so a multiple of 2^-53 becomes a whole number and anything
        // finer leaves a fraction.
        ASSERT_EQ(std::ldexp(r, 53), std::trunc(std::ldexp(r, 53))) << "not a multiple of 2^-53: " << r;
        sum += r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // Mean of n uniforms: standard deviation 1 / sqrt(12 n) ~ 0.0009.
    EXPECT_NEAR(sum / n, 0.5, 0.01);
    // The chance that none of 100000 samples falls below 0.001 is about e^-100, and the same holds
    // for the upper end.
    EXPECT_LT(lo, 0.001);
    EXPECT_GT(hi, 0.999);
}

TEST(MathAudioPath, AllocatesNothing) {
    double acc = 0;
    // Counting starts here, so only the loop is measured.
    testsupport::AllocScope scope;
    for (int i = 1; i < 200; ++i) {
        const double x = i * 0.37;
        // The sine of x * 1e200 forces the reduction of a huge argument, a separate path that must
        // not allocate either.
        acc += tnr_math_sin(x) + tnr_math_cos(x) + tnr_math_exp(-x) + tnr_math_pow(x, 1.5) + tnr_math_random() +
               tnr_math_min(x, 1) + tnr_math_max(x, 1) + tnr_math_round(x) + tnr_math_sin(x * 1e200);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    // Reading the sum also keeps the calls from being dropped as unused.
    EXPECT_TRUE(std::isfinite(acc));
}

// --- Against StrictMath ------------------------------------------------------

using Fn1 = double (*)(double);
using Fn2 = double (*)(double, double);

// The names are those that appear in the oracle's lines. atan2 and pow take two arguments and are
// handled in check_oracle. A function added here also needs oracle lines, or the count in
// expect_fdlibm fails.
const std::map<std::string, Fn1> &unary_functions() {
    static const std::map<std::string, Fn1> m = {
        {"sin", tnr_math_sin},     {"cos", tnr_math_cos},   {"tan", tnr_math_tan},     {"asin", tnr_math_asin},
        {"acos", tnr_math_acos},   {"atan", tnr_math_atan}, {"sinh", tnr_math_sinh},   {"cosh", tnr_math_cosh},
        {"tanh", tnr_math_tanh},   {"cbrt", tnr_math_cbrt}, {"exp", tnr_math_exp},     {"expm1", tnr_math_expm1},
        {"log", tnr_math_log},     {"log1p", tnr_math_log1p}, {"log10", tnr_math_log10},
    };
    return m;
}

struct OracleTally {
    // differ counts every mismatch, beyond_one_ulp those further off than one unit or with NaN on
    // one side. A function without mismatches has no entry in either.
    std::map<std::string, size_t> cases, differ, beyond_one_ulp;
    size_t lines = 0, bad_lines = 0;
};

// Reads "<fn> <arg> [<arg>] <result>" lines (hexadecimal bit patterns) and
// compares every function of the runtime with the expected bits.
OracleTally check_oracle(std::istream &in) {
    OracleTally t;
    std::string line;
    while (std::getline(in, line)) {
        char name[16];
        unsigned long long a = 0, b = 0, c = 0;
        // The width 15 leaves room for the terminator in name. The return value counts the name
        // too: 3 for one argument and a result, 4 for two arguments and a result.
        const int got = std::sscanf(line.c_str(), "%15s %llx %llx %llx", name, &a, &b, &c);
        // On an empty line sscanf fills nothing and name is uninitialized, so it is read only when
        // enough fields were found.
        const std::string fn = got >= 3 ? name : "";
        double result, want;
        if (got == 4 && fn == "atan2") {
            result = tnr_math_atan2(std::bit_cast<double>(uint64_t{a}), std::bit_cast<double>(uint64_t{b}));
            want = std::bit_cast<double>(uint64_t{c});
        } else if (got == 4 && fn == "pow") {
            result = tnr_math_pow(std::bit_cast<double>(uint64_t{a}), std::bit_cast<double>(uint64_t{b}));
            want = std::bit_cast<double>(uint64_t{c});
        } else if (got == 3 && unary_functions().count(fn)) {
            const double x = std::bit_cast<double>(uint64_t{a});
            result = unary_functions().at(fn)(x);
            want = std::bit_cast<double>(uint64_t{b});
            if (fn == "exp" && x == 1.0) want = 2.718281828459045;  // decided by the runtime
        } else {
            // Unknown names and wrong field counts are tallied rather than skipped silently;
            // expect_fdlibm demands that there be none.
            ++t.bad_lines;
            continue;
        }
        ++t.lines;
        ++t.cases[fn];
        if (same(result, want)) continue;
        ++t.differ[fn];
        // The NaN checks come first because a distance in units means nothing for a NaN.
        if (std::isnan(result) || std::isnan(want) || ulps(result, want) > 1) {
            // Only the first five are reported per function, but the count goes on.
            if (++t.beyond_one_ulp[fn] <= 5)
                ADD_FAILURE() << fn << ": " << line << " -> got " << std::hex << bits(result);
        }
    }
    return t;
}

// newlib carries fdlibm 5.1's tan; a JDK whose StrictMath follows 5.3 may
// differ from it in the last bit for a few percent of arguments, so tan is
// allowed one unit. Every other function must match bit for bit.
void expect_fdlibm(const OracleTally &t, size_t per_function) {
    EXPECT_EQ(t.bad_lines, 0u);
    // The two extra are atan2 and pow. Only known names reach the tally, so equal counts mean that
    // every function was tested.
    EXPECT_EQ(t.cases.size(), unary_functions().size() + 2);
    for (const auto &[fn, n] : t.cases) {
        // Guards against an oracle that stopped early: too few lines would otherwise pass without
        // a mismatch.
        EXPECT_GE(n, per_function) << fn;
        const size_t differ = t.differ.count(fn) ? t.differ.at(fn) : 0;
        const size_t far = t.beyond_one_ulp.count(fn) ? t.beyond_one_ulp.at(fn) : 0;
        EXPECT_EQ(far, 0u) << fn << " differs by more than one unit";
        if (fn == "tan") {
            // Under 5 percent: for 20000 arguments, at most 999 may differ.
            EXPECT_LT(differ, n / 20) << "tan: " << differ << " of " << n << " differ in the last bit";
        } else {
            EXPECT_EQ(differ, 0u) << fn << ": " << differ << " of " << n << " differ";
        }
    }
    if (t.differ.count("tan"))
        std::printf("tan: %zu of %zu arguments one unit from StrictMath\n", t.differ.at("tan"), t.cases.at("tan"));
}

TEST(MathStrictMath, CommittedArguments) {
    std::ifstream in(VELMORA_TEST_DATA "/strictmath.txt");
    ASSERT_TRUE(in) << "missing " VELMORA_TEST_DATA "/strictmath.txt";
    expect_fdlibm(check_oracle(in), 1500);
}

// A larger run with fresh arguments when a JDK is installed: the oracle runs
// as a single-file Java program and writes into a private temporary file.
TEST(MathStrictMath, FreshArgumentsWhenJavaIsPresent) {
    const char *java = "/usr/bin/java";
    if (access(java, X_OK) != 0) GTEST_SKIP() << "no JDK at " << java;
    // An array and not a pointer, because mkstemp writes the chosen name over the X's in place.
    char path[] = "/tmp/velmora-strictmath-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the temporary file, so no shell or pipe is needed.
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    const std::string source = VELMORA_TEST_TOOLS "/StrictMathOracle.java";
    // Setting the lowest bit makes the seed odd and so never 0. It is passed to the oracle and
    // printed on failure, so the run can be repeated.
    const std::string seed = std::to_string(std::random_device{}() | 1u);
    char *argv[] = {const_cast<char *>(java), const_cast<char *>(source.c_str()), const_cast<char *>(seed.c_str()),
                    const_cast<char *>("20000"), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, java, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    int status = 0;
    // The file is complete only once the child has ended. Without a successful spawn pid is still
    // -1, and waitpid would wait for any child.
    if (rc == 0) waitpid(pid, &status, 0);
    std::ifstream in(path);
    // The result is computed before the file is removed and before any assertion: a failed ASSERT
    // returns from the test at once and would leave the file behind.
    const OracleTally t = [&] {
        // After a failed run the output may be cut short, so it is not compared; the assertions
        // below report the failure instead.
        if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return OracleTally{};
        return check_oracle(in);
    }();
    unlink(path);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "oracle failed, seed " << seed;
    SCOPED_TRACE("seed " + seed);
    expect_fdlibm(t, 20000);
}

}  // namespace
