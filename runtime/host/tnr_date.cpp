// Date services; the rules are in tnr_date.h.

#include "runtime/host/tnr_date.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/host/tnr_crypto.h"
#include "runtime/host/tnr_hostarg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>

namespace {

// The value handed back for an invalid date, in place of an error: failed parses, bad components
// and out-of-range times end in it, and valid() then turns it away, so it carries on through later
// calls.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t k_sec_per_day = 86400;

// Both limits are inclusive, and the infinities fail as well, so passing this test also proves t
// is finite.
bool valid(double t) { return std::fabs(t) <= tnr_date_max_ms; }  // false for NaN too

// Fractions are cut toward zero, so -1.5 becomes -1. NaN in gives NaN out, which lets callers pass
// on a failed tnr_date_make_ms without testing it first.
double time_clip(double t) {
    if (!valid(t)) return k_nan;
    return std::trunc(t) + 0.0;  // + 0.0 turns -0 into +0
}

// floor(a / b) and the matching non-negative remainder, for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }

// A calendar date with months counted from 1. split_utc takes 1 off when it fills tnr_date_parts,
// whose months run from 0.
struct civil {
    int64_t year;
    int32_t month;  // 1 to 12
    int32_t day;
};

// The inverse of tnr_days_from_civil over 400-year eras of 146097 days.
civil civil_from_days(int64_t z) {
    // Moves day 0 from 1970-01-01 to 0000-03-01, so that a leap day is the last day of its year.
    // Traced for z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1, year 369
    // + 1600 + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                    // [0, 146096]
    // Takes the leap days out before dividing by 365. The last term matters only for doe 146096,
    // the final day of an era, which would otherwise come out as year 400 instead of 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
    // Five months from March on have 31, 30, 31, 30 and 31 days, 153 together, and this pattern
    // repeats. The formula inverts (153 * mp + 2) / 5, the day of the year on which month mp
    // starts.
    const int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11], March first
    const int32_t day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began in the previous calendar
    // year, so they get one year more.
    return civil{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// UTC parts of a finite t whose day number fits; no range check, so local
// parts may shift a valid date just past the limit.
void split_utc(tnr_date_parts *out, double t) {
    t = std::trunc(t);
    // Floor, not truncation, keeps the time of day non-negative before 1970: t = -1 gives day -1
    // and in_day 86399999, which is 23:59:59.999.
    const double day_number = std::floor(t / tnr_date_ms_per_day);
    const int64_t days = tnr_f64_to_i64_sat(day_number);
    const int64_t in_day = tnr_f64_to_i64_sat(t - day_number * tnr_date_ms_per_day);  // [0, 86399999]
    const civil c = civil_from_days(days);
    out->year = c.year;
    out->month = c.month - 1;
    out->day = c.day;
    // Day 0 was a Thursday, number 4 with Sunday as 0. The remainder is negative for early days:
    // day -5 gives -1, corrected to 6, Saturday.
    const int64_t wd = (days + 4) % 7;
    out->weekday = static_cast<int32_t>(wd < 0 ? wd + 7 : wd);
    out->hours = static_cast<int32_t>(in_day / 3600000);
    out->minutes = static_cast<int32_t>(in_day / 60000 % 60);
    out->seconds = static_cast<int32_t>(in_day / 1000 % 60);
    out->ms = static_cast<int32_t>(in_day % 1000);
    out->tz_offset = 0.0;
}

// Hour 24 passes only as exactly 24:00:00.000, which the arithmetic turns into midnight of the
// next day. The day is held to 31 whatever the month, so February 30 of 2023 passes and is carried
// over to March 2.
bool components_ok(int32_t month, int32_t day, int32_t hours, int32_t minutes, int32_t seconds, int32_t ms) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (hours < 0 || hours > 24 || minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60 || ms < 0) return false;
    return hours < 24 || (minutes == 0 && seconds == 0 && ms == 0);
}

// ---- Parsing ------------------------------------------------------------------

struct cursor {
    // A read position over borrowed bytes, with i never beyond n. The parsers receive it by value,
    // so their progress does not reach the caller.
    const uint8_t *p;
    size_t n;
    size_t i = 0;

    bool at_end() const { return i == n; }
    bool peek(char c) const { return i < n && p[i] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i;
        return true;
    }
    // Exactly count digits.
    bool digits(size_t count, int64_t *out) {
        // A failed call leaves both the position and *out untouched, so a caller may try again
        // with another count, as parse_printed does for the day.
        if (n - i < count) return false;
        int64_t v = 0;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t c = p[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        i += count;
        *out = v;
        return true;
    }
};

// Folds ASCII letters only and does not depend on the locale.
char lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// "Mon DD HH:MM:SS YYYY GMT" as certificates print their times.
double parse_printed(cursor c) {
    // Reads three bytes without a length check; tnr_date_parse_get_time calls this only for texts
    // of at least four. Month names match in either case, while the closing " GMT" must match
    // exactly.
    int32_t month = 0;
    for (int32_t m = 0; m < 12 && month == 0; ++m) {
        const char *abbr = tnr_month_abbr[m];
        if (lower(c.p[0]) == lower(static_cast<uint8_t>(abbr[0])) && lower(c.p[1]) == lower(static_cast<uint8_t>(abbr[1])) &&
            lower(c.p[2]) == lower(static_cast<uint8_t>(abbr[2]))) {
            month = m + 1;
        }
    }
    if (month == 0) return k_nan;
    c.i = 3;
    // A one-digit day is padded to width two, as in "Jan  1", so a second space may come before
    // it.
    for (int k = 0; k < 2 && c.peek(' '); ++k) c.take(' ');
    int64_t day = 0, h = 0, mi = 0, s = 0, year = 0;
    // Two digits are tried first; with one alone, the first attempt fails without moving and the
    // second reads it.
    if (!c.digits(2, &day) && !c.digits(1, &day)) return k_nan;
    if (!c.take(' ') || !c.digits(2, &h) || !c.take(':') || !c.digits(2, &mi) || !c.take(':') || !c.digits(2, &s) ||
        !c.take(' ') || !c.digits(4, &year)) {
        return k_nan;
    }
    // The length test comes first, so memcmp stays inside the text and nothing may follow the
    // zone.
    if (c.n - c.i != 4 || std::memcmp(c.p + c.i, " GMT", 4) != 0) return k_nan;
    return tnr_date_ms_of(year, month, static_cast<int32_t>(day), static_cast<int32_t>(h), static_cast<int32_t>(mi),
                          static_cast<int32_t>(s));
}

double parse_iso(cursor c) {
    // Accepts a year, year-month or full date, alone or followed by a time. Missing month and day
    // count as 1, and a date alone means midnight UTC. A signed year needs six digits, an unsigned
    // one four.
    int64_t year = 0;
    if (c.peek('+') || c.peek('-')) {
        const bool negative = c.p[c.i] == '-';
        c.i += 1;
        if (!c.digits(6, &year)) return k_nan;
        if (negative && year == 0) return k_nan;  // "-000000" names no year
        if (negative) year = -year;
    } else if (!c.digits(4, &year)) {
        return k_nan;
    }
    int64_t month = 1, day = 1;
    if (c.take('-')) {
        if (!c.digits(2, &month)) return k_nan;
        if (c.take('-') && !c.digits(2, &day)) return k_nan;
    }
    // The range of the components is not tested while parsing; tnr_date_ms_of and tnr_date_make_ms
    // do it and yield NaN.
    if (c.at_end()) {
        return tnr_date_ms_of(year, static_cast<int32_t>(month), static_cast<int32_t>(day), 0, 0, 0);
    }
    int64_t h = 0, mi = 0, s = 0, ms = 0;
    if (!c.take('T') || !c.digits(2, &h) || !c.take(':') || !c.digits(2, &mi)) return k_nan;
    if (c.take(':')) {
        if (!c.digits(2, &s)) return k_nan;
        // A fraction must have exactly three digits, since the value is used directly as
        // milliseconds.
        if (c.take('.') && !c.digits(3, &ms)) return k_nan;
    }
    double offset_ms = 0.0;
    if (c.take('Z')) {
        // UTC
    } else if (c.peek('+') || c.peek('-')) {
        const double sign = c.p[c.i] == '-' ? -1.0 : 1.0;
        c.i += 1;
        int64_t oh = 0, om = 0;
        if (!c.digits(2, &oh) || !c.take(':') || !c.digits(2, &om) || oh > 23 || om >= 60) return k_nan;
        // The offset is how far local time runs ahead of UTC, so it is subtracted:
        // "2024-01-01T00:30+01:00" becomes 23:30 UTC on 2023-12-31.
        offset_ms = sign * static_cast<double>(oh * 3600000 + om * 60000);
    } else {
        return k_nan;  // a date-time without a zone designator
    }
    if (!c.at_end()) return k_nan;
    // The unclipped function is used because the local time may lie just outside the range while
    // the UTC instant lies within it. Only the final result is clipped.
    const double local = tnr_date_make_ms(year, static_cast<int32_t>(month), static_cast<int32_t>(day),
                                          static_cast<int32_t>(h), static_cast<int32_t>(mi), static_cast<int32_t>(s),
                                          static_cast<int32_t>(ms));
    return time_clip(local - offset_ms);
}

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- Getters ----------------------------------------------------------------------

enum class field { year, month, date, day, hours, minutes, seconds, ms, offset };

// Common body of the part getters. The whole set of parts is computed for a single field, and an
// invalid date gives NaN.
double get(bool utc, double t, field f) {
    tnr_date_parts parts;
    if (!(utc ? tnr_date_utc_parts(&parts, t) : tnr_date_local_parts(&parts, t))) return k_nan;
    switch (f) {
    case field::year: return static_cast<double>(parts.year);
    case field::month: return parts.month;
    case field::date: return parts.day;
    case field::day: return parts.weekday;
    case field::hours: return parts.hours;
    case field::minutes: return parts.minutes;
    case field::seconds: return parts.seconds;
    case field::ms: return parts.ms;
    case field::offset: return parts.tz_offset;
    }
    return k_nan;
}

}  // namespace

// ---- Calendar arithmetic ------------------------------------------------------------

int64_t tnr_days_from_civil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March here, so January and February go to the year before. The month
    // must be 1 to 12, but the day enters linearly and may run past the month's end.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;  // truncating division, shifted for negatives
    const int64_t yoe = y - era * 400;                  // [0, 399]
    // Days since March 1: April 1 gives (153 * 1 + 2) / 5 + 0 = 31. For 2000-03-01 the era is 5
    // and doe is 0, so the result is 5 * 146097 - 719468 = 11017.
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

double tnr_date_make_ms(int64_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes, int32_t seconds,
                        int32_t ms) {
    // Checked first because the month formula holds only for 1 to 12. The result may lie beyond
    // the date range; limiting it is left to the caller.
    if (!components_ok(month, day, hours, minutes, seconds, ms)) return k_nan;
    const double days = static_cast<double>(tnr_days_from_civil(year, month, day));
    return days * tnr_date_ms_per_day + hours * 3600000.0 + minutes * 60000.0 + seconds * 1000.0 + ms;
}

double tnr_date_ms_of(int64_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes, int32_t seconds) {
    return time_clip(tnr_date_make_ms(year, month, day, hours, minutes, seconds, 0));
}

bool tnr_date_utc_parts(tnr_date_parts *out, double t) {
    if (!valid(t)) return false;
    split_utc(out, t);
    return true;
}

// Finds the zone offset by reading the local clock fields back as if they were UTC and taking the
// difference in seconds. The offset is then added to t and split as UTC, so milliseconds and the
// true year come from t, not from struct tm.
bool tnr_date_local_parts(tnr_date_parts *out, double t) {
    if (!valid(t)) return false;
    t = std::trunc(t);
    // Floor assigns a time before 1970 to the second that contains it: -1 ms belongs to second -1.
    const int64_t asked = tnr_f64_to_i64_sat(std::floor(t / 1000.0));
    // POSIX does not require localtime_r to read the TZ setting, so it is loaded here.
    tzset();
    struct tm tm;
    time_t when = static_cast<time_t>(asked);
    int64_t asked_seconds = asked;
    if (localtime_r(&when, &tm) == nullptr) {
        // The same month, day and time in the year of the same place in the
        // 400-year cycle, which repeats the calendar exactly.
        tnr_date_parts u;
        split_utc(&u, t);
        // Maps the year into 2000 to 2399; the second + 400 and % 400 handle years before 2000.
        // Year 275760 becomes 2160, and year -1 becomes 2399.
        const int64_t eq_year = 2000 + ((u.year - 2000) % 400 + 400) % 400;
        // Replaced along with when, because the offset below must be measured against the instant
        // localtime_r was really given.
        asked_seconds = tnr_days_from_civil(eq_year, u.month + 1, u.day) * k_sec_per_day + u.hours * 3600 +
                        u.minutes * 60 + u.seconds;
        when = static_cast<time_t>(asked_seconds);
        if (localtime_r(&when, &tm) == nullptr) return false;
    }
    const int64_t as_utc = tnr_days_from_civil(int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday) * k_sec_per_day +
                           tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    const double offset = static_cast<double>(as_utc - asked_seconds);
    split_utc(out, t + offset * 1000.0);
    // Minutes with the sign reversed, positive west of Greenwich: one hour ahead of UTC gives -60.
    // Adding 0.0 turns the -0 of a zero offset into +0.
    out->tz_offset = std::trunc(offset / -60.0) + 0.0;
    return true;
}

// ---- Constructors ---------------------------------------------------------------

double tnr_date_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole milliseconds, rounded down.
    return std::floor(static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6);
}

double tnr_date_new_ms(double t) { return time_clip(t); }
double tnr_date_get_time(double t) { return t; }

double tnr_date_utc(double year, double month, double day, double hours, double minutes, double seconds, double ms) {
    // One NaN or infinite argument makes the whole date invalid.
    for (double v : {year, month, day, hours, minutes, seconds, ms}) {
        if (!std::isfinite(v)) return k_nan;
    }
    // Truncation comes before the two-digit year test, so 99.9 counts as 99 and becomes 1999.
    year = std::trunc(year);
    month = std::trunc(month);
    day = std::trunc(day);
    hours = std::trunc(hours);
    minutes = std::trunc(minutes);
    seconds = std::trunc(seconds);
    ms = std::trunc(ms);
    // Bounds year and month so that the integer calendar arithmetic cannot overflow. The other
    // arguments stay doubles and need no such limit.
    if (std::fabs(year) > 1000000.0 || std::fabs(month) > 10000000.0) return k_nan;
    int64_t y = tnr_f64_to_i64_sat(year);
    const int64_t m = tnr_f64_to_i64_sat(month);
    // Applied before months are carried: year 99 with month 12 is January 2000.
    if (y >= 0 && y <= 99) y += 1900;
    // The month counts from 0 and may lie outside the year. 14 gives carry 1 and m0 2, March of
    // the next year; -1 gives carry -1 and m0 11, December of the year before.
    const int64_t carry = floor_div(m, 12);
    y += carry;
    const int64_t m0 = m - 12 * carry;  // 0 to 11
    // The day is added to the first of the month as a plain count, so day 0 is the last day of the
    // previous month.
    double t = (static_cast<double>(tnr_days_from_civil(y, m0 + 1, 1)) + day - 1.0) * tnr_date_ms_per_day +
               hours * 3600000.0;
    t = t + minutes * 60000.0;
    t = t + seconds * 1000.0;
    t = t + ms;
    // Also catches sums that grew to infinity or NaN. The parts were truncated above, so no
    // further rounding is done.
    if (!valid(t)) return k_nan;
    return t + 0.0;
}

double tnr_date_parse_get_time(const tnr_str *text) {
    if (text == nullptr) return k_nan;
    const cursor c{text->bytes, text->len};
    // The first byte picks the format. A shorter text starting with a letter goes to parse_iso,
    // which rejects it for want of a digit or sign, as it does an empty text.
    if (text->len >= 4 && is_letter(text->bytes[0])) return parse_printed(c);
    return parse_iso(c);
}

// ---- Text ---------------------------------------------------------------------------

tnr_str *tnr_date_to_iso(double t) {
    tnr_date_parts p;
    if (!tnr_date_utc_parts(&p, t)) {
        // An invalid date has no text form, so the caller gets null here and not an empty string.
        tnr_host_throwf(tnr_error_kind_range, nullptr, "Invalid time value");
        return nullptr;
    }
    char out[48];
    const unsigned long long mon = static_cast<unsigned long long>(p.month + 1);
    const unsigned long long day = static_cast<unsigned long long>(p.day);
    int n = 0;
    // Years of 0 to 9999 use four digits; others take a sign and six digits, the forms parse_iso
    // reads back. Year -1 is written "-000001", with the sign in the format and the number
    // negated.
    if (p.year >= 0 && p.year <= 9999) {
        n = std::snprintf(out, sizeof out, "%04lld-%02llu-%02lluT%02d:%02d:%02d.%03dZ", static_cast<long long>(p.year),
                          mon, day, p.hours, p.minutes, p.seconds, p.ms);
    } else if (p.year > 9999) {
        n = std::snprintf(out, sizeof out, "+%06lld-%02llu-%02lluT%02d:%02d:%02d.%03dZ", static_cast<long long>(p.year),
                          mon, day, p.hours, p.minutes, p.seconds, p.ms);
    } else {
        n = std::snprintf(out, sizeof out, "-%06lld-%02llu-%02lluT%02d:%02d:%02d.%03dZ", static_cast<long long>(-p.year),
                          mon, day, p.hours, p.minutes, p.seconds, p.ms);
    }
    return tnr_str_new(reinterpret_cast<const uint8_t *>(out), n > 0 ? static_cast<size_t>(n) : 0);
}

// ---- Part getters ----------------------------------------------------------------------

#define TNR_DATE_GETTER(NAME, FIELD)                                                                   \
    double tnr_date_get_##NAME(double flag, double t) { return get(flag != 0.0, t, field::FIELD); } \
    double tnr_date_get_##NAME##_local(double t) { return get(false, t, field::FIELD); }           \
    double tnr_date_get_##NAME##_utc(double t) { return get(true, t, field::FIELD); }

// Each use defines three functions: one choosing UTC when flag is non-zero and local time
// otherwise, one fixed to local time and one fixed to UTC.
TNR_DATE_GETTER(full_year, year)
TNR_DATE_GETTER(month, month)
TNR_DATE_GETTER(date, date)
TNR_DATE_GETTER(day, day)
TNR_DATE_GETTER(hours, hours)
TNR_DATE_GETTER(minutes, minutes)
TNR_DATE_GETTER(seconds, seconds)
#undef TNR_DATE_GETTER

double tnr_date_get_milliseconds(double t) { return get(true, t, field::ms); }
// Must take the local path, since split_utc alone leaves the offset at 0.
double tnr_date_get_timezone_offset(double t) { return get(false, t, field::offset); }
