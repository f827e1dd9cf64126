// Date: the calendar arithmetic, Date.UTC, the ISO writer, the parser's
// subset and the UTC and local getters, as tables of edge cases and against
// node's answers for seeded inputs (tests/tools/date_oracle.js; the local
// getters in several zones through TZ).

#include "runtime/host/tnr_date.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/runtime/host/pending_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using htest::Str;
using htest::take_pending;
using htest::take_text;

// Checks the date functions with tables of edge cases and then with a recorded data file. Times
// are doubles in milliseconds since 1970, and NaN stands for an invalid date, so most comparisons
// go through same, which treats NaN and signed zero strictly. Local getters depend on the TZ
// variable; ZoneScope changes it for one block and then puts it back. The ISO writer is the
// function here that raises, and its error has to be taken before the test ends.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Clears a pending error before each test and fails the test if one remains, which also proves
// that invalid dates returned as NaN raise nothing.
class HostDate : public ::testing::Test {
protected:
    void SetUp() override {
        trap.install();
        tnr_exc_clear();
    }
    void TearDown() override { EXPECT_FALSE(tnr_exc_pending()); }
    rtest::TrapCapture trap;
};

// Same number, NaN equal to NaN and +0 apart from -0.
::testing::AssertionResult same(double expected, double actual) {
    // Plain == is not enough: it calls NaN different from itself and +0 equal to -0, and a time of
    // -0 would then pass unnoticed.
    if ((std::isnan(expected) && std::isnan(actual)) ||
        (expected == actual && std::signbit(expected) == std::signbit(actual))) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream m;
    // Seventeen digits tell any two different doubles apart in the failure text.
    m.precision(17);
    m << "expected " << expected << " got " << actual;
    return ::testing::AssertionFailure() << m.str();
}

double parse(const std::string &text) {
    Str s(text);
    return tnr_date_parse_get_time(s);
}

std::string iso(double t) { return take_text(tnr_date_to_iso(t)); }

// Sets TZ for one scope; the runtime calls tzset itself.
struct ZoneScope {
    std::optional<std::string> old;
    explicit ZoneScope(const std::string &zone) {
        // The old value is copied at once, since setenv may invalidate the pointer that getenv
        // returned.
        if (const char *v = std::getenv("TZ")) old = v;
        setenv("TZ", zone.c_str(), 1);
    }
    // Puts the old zone back, keeping an unset TZ distinct from an empty one. Scopes may be
    // nested: the inner one restores what the outer one had set.
    ~ZoneScope() {
        if (old) {
            setenv("TZ", old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Makes the C library read the restored zone now, for code that uses local time without
        // calling tzset first.
        tzset();
    }
};

TEST_F(HostDate, TimeClipAndCalendar) {
    // Truncating -0.5 gives -0, which must come out as +0.
    EXPECT_TRUE(same(0.0, tnr_date_new_ms(-0.5)));
    EXPECT_TRUE(same(0.0, tnr_date_new_ms(-0.0)));
    EXPECT_TRUE(same(8.64e15, tnr_date_new_ms(8.64e15)));
    EXPECT_TRUE(same(-8.64e15, tnr_date_new_ms(-8.64e15)));
    // Doubles of this size still represent whole milliseconds, so adding 1 really does step over
    // the limit.
    EXPECT_TRUE(same(kNaN, tnr_date_new_ms(8.64e15 + 1)));
    EXPECT_TRUE(same(kNaN, tnr_date_new_ms(kInf)));
    EXPECT_TRUE(same(-1.0, tnr_date_new_ms(-1.9)));
    // Reading a time returns it as given: 1.5 keeps its fraction, unlike the constructor above,
    // which cuts -1.9 to -1.
    EXPECT_TRUE(same(1.5, tnr_date_get_time(1.5)));

    // Months count from 1 here and the year 0 exists, so -1 is the year before it. The last dates
    // are the ends of the valid range, 100000000 days either side of 1970.
    struct Day {
        int64_t y, m, d, number;
    } days[] = {
        {1970, 1, 1, 0},        {1969, 12, 31, -1},    {2000, 3, 1, 11017},      {1600, 2, 29, -135081},
        {0, 1, 1, -719528},     {-1, 1, 1, -719893},   {-400, 3, 1, -865565},    {275760, 9, 13, 100000000},
        {-271821, 4, 20, -100000000}, {2024, 2, 30, 19783},  // a 30th of February runs into March
    };
    for (const Day &d : days) {
        EXPECT_EQ(tnr_days_from_civil(d.y, d.m, d.d), d.number) << d.y << "-" << d.m << "-" << d.d;
        // The way back is tested only for days up to 28: 2024-02-30 has day number 19783, which
        // reads back as the 1st of March.
        if (d.d <= 28) {
            tnr_date_parts p;
            ASSERT_TRUE(tnr_date_utc_parts(&p, double(d.number) * 86400000.0));
            EXPECT_EQ(p.year, d.y);
            // The parts count months from 0, the calendar function from 1.
            EXPECT_EQ(p.month + 1, d.m);
            EXPECT_EQ(p.day, d.d);
        }
    }
    // The first day of year -1, exactly.
    EXPECT_EQ(tnr_days_from_civil(-1, 1, 1) * 86400000, -62198755200000);

    // Component validation.
    EXPECT_TRUE(same(kNaN, tnr_date_make_ms(2024, 13, 1, 0, 0, 0, 0)));
    EXPECT_TRUE(same(kNaN, tnr_date_make_ms(2024, 1, 32, 0, 0, 0, 0)));
    EXPECT_TRUE(same(kNaN, tnr_date_make_ms(2024, 1, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(same(kNaN, tnr_date_make_ms(2024, 1, 1, 24, 0, 0, 1)));
    EXPECT_TRUE(same(kNaN, tnr_date_make_ms(2024, 1, 1, 0, 60, 0, 0)));
    EXPECT_TRUE(same(1704153600000.0, tnr_date_make_ms(2024, 1, 1, 24, 0, 0, 0)));
    EXPECT_TRUE(same(kNaN, tnr_date_ms_of(275760, 9, 13, 0, 0, 1)));  // valid fields, beyond the clip
}

TEST_F(HostDate, DateUtcCases) {
    // Arguments follow Date.UTC: months count from 0, years 0 to 99 mean 1900 to 1999, and months
    // outside the year carry into its neighbours. A NaN or infinite argument makes the whole
    // result NaN.
    struct Case {
        double y, mo, d, h, mi, s, ms;
        double expected;
    } cases[] = {
        {99, 0, 1, 0, 0, 0, 0, 915148800000.0},                // 1999
        {100, 0, 1, 0, 0, 0, 0, -59011459200000.0},           // the year 100 itself
        {2023, 12, 1, 0, 0, 0, 0, 1704067200000.0},           // month 12: January 2024
        {2024, -1, 1, 0, 0, 0, 0, 1701388800000.0},           // month -1: December 2023
        {1970, 0, 1, 0, 0, 0, -0.0, 0.0},                     // +0
        {1970, 0, 1, 0, 0, 0, -0.9, 0.0},                     // truncated toward zero, then +0
        {kNaN, 0, 1, 0, 0, 0, 0, kNaN},
        {2024, 0, kInf, 0, 0, 0, 0, kNaN},
        {1000001, 0, 1, 0, 0, 0, 0, kNaN},
        {2024, 10000001, 1, 0, 0, 0, 0, kNaN},
        {275760, 8, 13, 0, 0, 0, 0, 8.64e15},
        {275760, 8, 13, 0, 0, 0, 1, kNaN},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(same(c.expected, tnr_date_utc(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms))) << c.y << " " << c.mo;
    }
}

TEST_F(HostDate, IsoStrings) {
    EXPECT_EQ(iso(0), "1970-01-01T00:00:00.000Z");
    // Years outside 0 to 9999 are written with a sign and six digits; the year 0 itself keeps the
    // plain four.
    EXPECT_EQ(iso(-62198755200000.0), "-000001-01-01T00:00:00.000Z");
    EXPECT_EQ(iso(-62167219200000.0), "0000-01-01T00:00:00.000Z");
    // One millisecond before the year 0 must borrow through every field, down to the last day of
    // the year before.
    EXPECT_EQ(iso(-62167219200001.0), "-000001-12-31T23:59:59.999Z");
    EXPECT_EQ(iso(253402300800000.0), "+010000-01-01T00:00:00.000Z");
    EXPECT_EQ(iso(253402300799999.0), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(iso(8.64e15), "+275760-09-13T00:00:00.000Z");
    EXPECT_EQ(iso(-8.64e15), "-271821-04-20T00:00:00.000Z");
    for (double bad : {kNaN, kInf, 8.64e15 + 1}) {
        EXPECT_EQ(iso(bad), "<null>");
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "RangeError");
        EXPECT_EQ(p.message, "Invalid time value");
        // This error has a name and a message but no code.
        EXPECT_FALSE(p.has_code);
    }
}

TEST_F(HostDate, ParsingSubset) {
    const double may17 = 1715904000000.0;  // 2024-05-17T00:00:00Z
    // Offsets are subtracted: 12:00+02:00 and 08:30-01:30 are both 10:00 UTC, which is may17 plus
    // 36000000. A date alone is taken as UTC, while a time needs Z or an offset. The rows starting
    // with a month name use the form in which certificate dates are printed; the month's case
    // doesn't matter, but the zone must be GMT.
    struct Case {
        const char *text;
        double expected;
    } cases[] = {
        {"2024-02-30", 1709251200000.0},  // runs into March 1st
        {"2024-13-01", kNaN},
        {"2024-00-01", kNaN},
        {"2024-05-00", kNaN},
        {"2024-05-32", kNaN},
        {"2024", 1704067200000.0},
        {"2024-05", 1714521600000.0},
        {"2024-05-17", may17},
        {"2024-05-17T10:00", kNaN},  // no zone designator
        {"2024-05-17T10:00Z", may17 + 36000000.0},
        {"2024-05-17T12:00+02:00", may17 + 36000000.0},
        {"2024-05-17T08:30-01:30", may17 + 36000000.0},
        {"2024-05-17T24:00:00Z", may17 + 86400000.0},
        {"2024-05-17T24:01Z", kNaN},
        {"2024-05-17T24:00:00.001Z", kNaN},
        {"2024-05-17T10:00:00.5Z", kNaN},  // milliseconds need three digits
        {"2024-05-17T10:00:00.5000Z", kNaN},
        {"2024-05-17T10:00:00.123Z", may17 + 36000123.0},
        {"2024-05-17T10:00.123Z", kNaN},  // milliseconds only after seconds
        {"2024-05-17T10:00+24:00", kNaN},
        {"2024-05-17T10:00+23:60", kNaN},
        {"2024-05-17T10:00+0200", kNaN},
        {"2024-05-17T10:00Zjunk", kNaN},
        {"2024-05-17 10:00Z", kNaN},
        {"-000000-01-01", kNaN},
        {"+000000-01-01", -62167219200000.0},
        {"+002024-05-17", may17},
        {"-000001-01-01", -62198755200000.0},
        {"+275760-09-13T00:00:00.000Z", 8.64e15},
        {"+275760-09-13T00:00:00.001Z", kNaN},
        {"202-05-17", kNaN},
        {"2024-5-17", kNaN},
        {"", kNaN},
        {"Dec 31 23:59:59 2049 GMT", 2524607999000.0},
        {"DEC 31 23:59:59 2049 GMT", 2524607999000.0},
        {"dec 31 23:59:59 2049 GMT", 2524607999000.0},
        {"Dec 31 23:59:59 2049 UTC", kNaN},
        {"Jan  1 00:00:00 1950 GMT", -631152000000.0},
        {"Jan 1 00:00:00 1950 GMT", -631152000000.0},
        {"Jan   1 00:00:00 1950 GMT", kNaN},  // at most two spaces
        {"Jan 32 00:00:00 1950 GMT", kNaN},
        {"Foo 1 00:00:00 1950 GMT", kNaN},
        {"Dec 31 23:59:59 2049 GMT ", kNaN},
        {"Dec 31 23:59:59 49 GMT", kNaN},
    };
    for (const Case &c : cases) EXPECT_TRUE(same(c.expected, parse(c.text))) << '"' << c.text << '"';
    // A null string is accepted and reads as an invalid date.
    EXPECT_TRUE(same(kNaN, tnr_date_parse_get_time(nullptr)));
}

TEST_F(HostDate, GettersUtcAndLocal) {
    const double t = 1715941845123.0;  // 2024-05-17T10:30:45.123Z, a Friday
    struct Getter {
        // The first argument picks the clock: 1 for UTC, 0 for local time. The flagged form must
        // therefore agree with one of the two plain functions beside it.
        double (*flagged)(double, double);
        double (*utc)(double);
        double (*local)(double);
        double expected_utc;
    } getters[] = {
        {tnr_date_get_full_year, tnr_date_get_full_year_utc, tnr_date_get_full_year_local, 2024},
        {tnr_date_get_month, tnr_date_get_month_utc, tnr_date_get_month_local, 4},
        {tnr_date_get_date, tnr_date_get_date_utc, tnr_date_get_date_local, 17},
        {tnr_date_get_day, tnr_date_get_day_utc, tnr_date_get_day_local, 5},
        {tnr_date_get_hours, tnr_date_get_hours_utc, tnr_date_get_hours_local, 10},
        {tnr_date_get_minutes, tnr_date_get_minutes_utc, tnr_date_get_minutes_local, 30},
        {tnr_date_get_seconds, tnr_date_get_seconds_utc, tnr_date_get_seconds_local, 45},
    };
    ZoneScope zone("Asia/Kathmandu");  // +05:45
    // 10:30 UTC plus 5:45 is 16:15 on the same day, so only the hours and minutes differ from the
    // UTC column.
    const double local[] = {2024, 4, 17, 5, 16, 15, 45};
    for (size_t i = 0; i < std::size(getters); ++i) {
        const Getter &g = getters[i];
        EXPECT_EQ(g.utc(t), g.expected_utc) << i;
        EXPECT_EQ(g.flagged(1, t), g.expected_utc) << i;
        EXPECT_EQ(g.local(t), local[i]) << i;
        EXPECT_EQ(g.flagged(0, t), local[i]) << i;
        EXPECT_TRUE(std::isnan(g.utc(kNaN)));
        EXPECT_TRUE(std::isnan(g.local(8.64e15 + 1)));
        EXPECT_TRUE(std::isnan(g.flagged(1, kInf)));
    }
    EXPECT_EQ(tnr_date_get_milliseconds(t), 123);
    // 5 hours 45 minutes are 345 minutes. The sign is that of UTC minus local time.
    EXPECT_TRUE(same(-345.0, tnr_date_get_timezone_offset(t)));  // east of Greenwich: negative
    {
        // Nested inside the outer scope, which gets its zone back at the end of this block.
        ZoneScope utc("UTC");
        EXPECT_TRUE(same(0.0, tnr_date_get_timezone_offset(t)));
        EXPECT_EQ(tnr_date_get_hours_local(t), 10);
    }
    {
        ZoneScope ny("America/New_York");
        EXPECT_EQ(tnr_date_get_timezone_offset(t), 240.0);
        EXPECT_EQ(tnr_date_get_timezone_offset(1705485600000.0), 300.0);  // January: standard time
        // The local parts of the last valid instant stay readable.
        EXPECT_EQ(tnr_date_get_full_year_local(8.64e15), 275760);
        // The last valid instant is midnight UTC on the 13th, which is still the evening of the
        // 12th in New York.
        EXPECT_EQ(tnr_date_get_date_local(8.64e15), 12);
    }
    // Now: the real-time clock in whole milliseconds.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const double now = tnr_date_now();
    EXPECT_EQ(now, std::floor(now));
    // The reference uses whole seconds only and is taken first, so the result may be almost a
    // second ahead; 2000 ms leaves room for that and for the time between the calls.
    EXPECT_NEAR(now, double(ts.tv_sec) * 1000.0, 2000.0);
}

double from_bits(const std::string &h) {
    // The data file stores doubles as the hex of their 64 bits, which keeps NaN, -0 and the last
    // digit exact where decimal text might not.
    uint64_t u = std::stoull(h, nullptr, 16);
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

std::string unhex(const std::string &h) {
    // An empty text is written as a dash, because an empty field would vanish when the line is
    // split at spaces.
    if (h == "-") return "";
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

TEST_F(HostDate, AgreesWithNode) {
    std::ifstream f(VELMORA_TEST_DATA "/date_node.txt");
    ASSERT_TRUE(f.good()) << "missing " VELMORA_TEST_DATA "/date_node.txt";
    std::string line;
    // Counts the lines of each kind, so that the check at the end can tell whether a whole group
    // is absent.
    int counts[5] = {};
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::vector<std::string> w;
        for (std::string x; in >> x;) w.push_back(x);
        SCOPED_TRACE(line);
        if (kind == "utc") {
            ASSERT_EQ(w.size(), 8u);
            double a[7];
            for (int i = 0; i < 7; ++i) a[i] = from_bits(w[i]);
            EXPECT_TRUE(same(from_bits(w[7]), tnr_date_utc(a[0], a[1], a[2], a[3], a[4], a[5], a[6])));
            counts[0]++;
        } else if (kind == "iso") {
            ASSERT_EQ(w.size(), 2u);
            const std::string got = iso(from_bits(w[0]));
            // In these lines a dash means that the date was refused, not that the text is empty.
            if (w[1] == "-") {
                EXPECT_EQ(got, "<null>");
                // Taking the error is needed as well as checking it, since the next line must
                // start without one.
                EXPECT_EQ(take_pending().message, "Invalid time value");
            } else {
                EXPECT_EQ(got, unhex(w[1]));
            }
            counts[1]++;
        } else if (kind == "parse") {
            ASSERT_EQ(w.size(), 2u);
            EXPECT_TRUE(same(from_bits(w[1]), parse(unhex(w[0]))));
            counts[2]++;
        } else if (kind == "parts") {
            ASSERT_EQ(w.size(), 9u);
            tnr_date_parts p;
            ASSERT_TRUE(tnr_date_utc_parts(&p, from_bits(w[0])));
            const std::vector<std::string> got = {std::to_string(p.year),    std::to_string(p.month),
                                                  std::to_string(p.day),     std::to_string(p.weekday),
                                                  std::to_string(p.hours),   std::to_string(p.minutes),
                                                  std::to_string(p.seconds), std::to_string(p.ms)};
            // Skips the first field, the input time, and compares the remaining eight as text.
            EXPECT_EQ(got, std::vector<std::string>(w.begin() + 1, w.end()));
            counts[3]++;
        } else if (kind == "local") {
            ASSERT_EQ(w.size(), 11u);
            // The zone holds for this one line, so neighbouring lines may name different zones.
            ZoneScope zone(unhex(w[0]));
            const double t = from_bits(w[1]);
            const std::vector<double> got = {tnr_date_get_full_year_local(t), tnr_date_get_month_local(t),
                                             tnr_date_get_date_local(t),      tnr_date_get_day_local(t),
                                             tnr_date_get_hours_local(t),     tnr_date_get_minutes_local(t),
                                             tnr_date_get_seconds_local(t),   tnr_date_get_milliseconds(t),
                                             tnr_date_get_timezone_offset(t)};
            std::vector<double> want;
            for (size_t i = 2; i < w.size(); ++i) want.push_back(std::stod(w[i]));
            // Expected values are decimal here and compared with plain equality: +0 and -0 match,
            // and a NaN would never do so.
            EXPECT_EQ(got, want);
            counts[4]++;
        } else {
            // A line of unknown kind fails the test, so a change in the file's format can't go
            // unnoticed.
            ADD_FAILURE() << "unknown line";
        }
    }
    for (int c : counts) EXPECT_GT(c, 100);
}

}  // namespace
