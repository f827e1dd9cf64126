#pragma once
// Date services. A date is a plain double: milliseconds since
// 1970-01-01T00:00:00Z in the proleptic Gregorian calendar, or NaN.
//
// Invariants:
//   - A time value is valid when finite and |t| <= 8.64e15 (100,000,000 days
//     either side of the epoch). The time clip turns an invalid value into
//     NaN, truncates a valid one toward zero, and makes -0 into +0.
//   - Day number = floor(t / 86400000); day 0 is 1970-01-01, a Thursday.
//     Civil dates follow the Gregorian rules for every year, negative years
//     included (400-year eras; the first day of year -1 is -62198755200000).
//   - Local parts come from the system's time zone at the moment of the call
//     (tzset, then localtime_r); UTC parts carry offset 0.
//
// Failures: invalid dates give NaN from every getter and constructor; only
// the ISO writer raises (RangeError "Invalid time value"). Exhausted memory
// traps.
//
// Ownership: strings passed in are borrowed; the ISO string is new.
// Stateless.

#include "runtime/core/tnr_base.h"

struct tnr_str;

inline constexpr double tnr_date_ms_per_day = 86400000.0;
inline constexpr double tnr_date_max_ms = 8.64e15;

struct tnr_date_parts {
    int64_t year;
    int32_t month;    // 0 = January
    int32_t day;      // 1 to 31
    int32_t weekday;  // 0 = Sunday
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t ms;
    double tz_offset;  // minutes, UTC minus local: east of Greenwich is negative
};

// ---- Constructors ---------------------------------------------------------------

TNR_API double tnr_date_now(void);
TNR_API double tnr_date_new_ms(double t);  // the time clip
TNR_API double tnr_date_get_time(double t);
TNR_API double tnr_date_utc(double year, double month, double day, double hours, double minutes, double seconds,
                            double ms);
// The ISO subset and the printed certificate form; NaN for anything else.
// Borrowed: text.
TNR_API double tnr_date_parse_get_time(const tnr_str *text);

// ---- Text ---------------------------------------------------------------------------

// New, or null with RangeError "Invalid time value" pending.
TNR_API tnr_str *tnr_date_to_iso(double t);

// ---- Part getters (NaN for an invalid date) --------------------------------------------

// flag non-zero: UTC parts; zero: local parts.
TNR_API double tnr_date_get_full_year(double flag, double t);
TNR_API double tnr_date_get_month(double flag, double t);
TNR_API double tnr_date_get_date(double flag, double t);
TNR_API double tnr_date_get_day(double flag, double t);
TNR_API double tnr_date_get_hours(double flag, double t);
TNR_API double tnr_date_get_minutes(double flag, double t);
TNR_API double tnr_date_get_seconds(double flag, double t);
TNR_API double tnr_date_get_full_year_local(double t);
TNR_API double tnr_date_get_month_local(double t);
TNR_API double tnr_date_get_date_local(double t);
TNR_API double tnr_date_get_day_local(double t);
TNR_API double tnr_date_get_hours_local(double t);
TNR_API double tnr_date_get_minutes_local(double t);
TNR_API double tnr_date_get_seconds_local(double t);
TNR_API double tnr_date_get_full_year_utc(double t);
TNR_API double tnr_date_get_month_utc(double t);
TNR_API double tnr_date_get_date_utc(double t);
TNR_API double tnr_date_get_day_utc(double t);
TNR_API double tnr_date_get_hours_utc(double t);
TNR_API double tnr_date_get_minutes_utc(double t);
TNR_API double tnr_date_get_seconds_utc(double t);
// Always the UTC parts.
TNR_API double tnr_date_get_milliseconds(double t);
// The local parts' offset in minutes.
TNR_API double tnr_date_get_timezone_offset(double t);

// ---- Calendar arithmetic ------------------------------------------------------------------

// Day number of a civil date (month 1 to 12); any day count is accepted.
TNR_API int64_t tnr_days_from_civil(int64_t year, int64_t month, int64_t day);
// Validated components (month 1-12, day 1-31, hours <= 24 and 24 only with
// every smaller field 0, minutes and seconds < 60) to a time-clipped value,
// or NaN.
TNR_API double tnr_date_ms_of(int64_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                              int32_t seconds);
// The same with milliseconds, without the clip.
TNR_API double tnr_date_make_ms(int64_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                                int32_t seconds, int32_t ms);
// False for an invalid date.
TNR_API bool tnr_date_utc_parts(tnr_date_parts *out, double t);
TNR_API bool tnr_date_local_parts(tnr_date_parts *out, double t);
