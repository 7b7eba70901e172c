/*
 * Date differences and the SQL date functions. Every count starts from the
 * day difference, which takes the ten lost days of 1582 out in the switch
 * modes; DATEDIFF counts the boundaries crossed, the internal difference
 * behind date-time subtraction rounds by the next smaller field, and the
 * extract functions take single fields out of date-time values.
 */
#include "scalar/zqtime_diff.h"

#include <cstdio>
#include <limits>

#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_model.h"
#include "scalar/calc_var.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime_cmp.h"
#include "scalar/zqtime_fields.h"
#include "scalar/zqtime_local.h"
#include "scalar/zqtime_week.h"

namespace {

using ziz_scalar::kGapDays;
using ziz_scalar::kNanos;
using ziz_scalar::session_mode;

/* The compatible mode in which EXTRACT knows weeks and microseconds. */
constexpr int32_t kMysqlMode = 4;

int64_t seconds_of_day(const zqtime* v)
{
    return int64_t{v->hour} * 3600 + int64_t{v->minute} * 60 + v->second;
}

// The fraction reader returns an unsigned 32-bit number. Widening it to a signed 64-bit one lets
// nanos(b) - nanos(a) go below zero instead of wrapping.
int64_t nanos(const zqtime* v) { return ziz_zqtime::fraction(v); }

/* Field differences b - a of the time of day. */
struct TimeDiff {
    // The fields are not normalised and may differ in sign: 10:50 to 12:10 gives hours 2 and
    // minutes -40. The counting helpers below recombine them, here 2 * 60 - 40 = 80 minutes.
    int64_t hours, minutes, seconds, nanos;
};

TimeDiff time_diff(const zqtime* a, const zqtime* b)
{
    return {int64_t{b->hour} - a->hour, int64_t{b->minute} - a->minute,
            int64_t{b->second} - a->second, nanos(b) - nanos(a)};
}

/* +1 above the upper bound, -1 below the lower, else 0: the rounding step
   of zqtime_datediff_low by the next smaller field. */
int64_t round_step(int64_t below, int64_t up_from, int64_t down_below)
{
    // The upper bound is inclusive and the lower one exclusive, so bounds such as 15 and -14 act
    // alike on both sides: 15 rounds up, 14 and -14 do nothing, -15 rounds down.
    if (below >= up_from)
        return 1;
    if (below < down_below)
        return -1;
    return 0;
}

/* Counts of b - a down to whole seconds, from a day difference. */
int64_t hours_of(int64_t days, const TimeDiff& t) { return days * 24 + t.hours; }
int64_t minutes_of(int64_t days, const TimeDiff& t) { return hours_of(days, t) * 60 + t.minutes; }
int64_t seconds_of(int64_t days, const TimeDiff& t) { return minutes_of(days, t) * 60 + t.seconds; }

/* Quarters from a to b by the quarter each month lies in. */
int64_t quarters_between(const zqtime* a, const zqtime* b, int32_t full_units)
{
    int64_t bm = b->month, by = b->year;
    if (full_units && bm < a->month) {
        bm += 12;
        by -= 1;
    }
    // (month - 1) / 3 numbers the quarters of a year 0 to 3, and each year adds four. November
    // 2023 to February 2024 gives 0 + 4 - 3 = 1.
    return (bm - 1) / 3 + (by - a->year) * 4 - (int64_t{a->month} - 1) / 3;
}

/* An extracted field: written, and success answered. */
int32_t answer(int32_t* out, int32_t field)
{
    *out = field;
    return 0;
}

bool same_day(const zqtime* a, const zqtime* b)
{
    return a->year == b->year && a->month == b->month && a->day == b->day;
}

/* A running day count under the mode, a gap date first moved to
   1582-10-15: the day number, less the ten lost days after the switch in a
   switch mode. Differences of two counts are the day differences. */
int64_t day_count(int32_t mode, zqtime* v)
{
    // This writes through v, so the caller's value may change. It has to come first, because the
    // day number and the side of the switch are both read from the adjusted fields.
    zqtime_glgl_adjust_ignore(mode, v);
    const int64_t n = zqtime_calc_n_days_from_zero(v->year, v->month, v->day);
    if (!zqtime_mode_is_proleptic(mode) &&
        zqtime_cmp_with_glgl(v->year, v->month, v->day) == ZQTIME_GLGL_AFTER)
        return n - kGapDays;
    return n;
}

/* 0 Sunday .. 6 Saturday of a day count; 1582-10-15 was a Friday. */
int32_t weekday_of_count(int32_t mode, int64_t count)
{
    // The reference Friday loses the same ten days as the counts after the switch, so the distance
    // between a count and this Friday stays right in both kinds of mode.
    const int64_t friday = n_days_of_1582_10_15 - (zqtime_mode_is_proleptic(mode) ? 0 : kGapDays);
    // Adding 5 puts the reference Friday at index 5. The remainder takes the sign of the dividend,
    // so earlier days can come out negative and need 7 added: six days before that Friday gives
    // (-6 + 5) % 7 = -1, which becomes 6, a Saturday.
    const int64_t r = (count - friday + 5) % 7;
    return static_cast<int32_t>(r < 0 ? r + 7 : r);
}

/* Sunday boundaries crossed from a to b. In a switch mode two dates on
   different sides of 1582-10-15 take the corrections of the week count of
   the older calendar; dates on one side count plainly. */
int64_t weeks_between(int32_t mode, zqtime* a, zqtime* b, int32_t full_units)
{
    if (same_day(a, b))
        return 0;
    // Both counts must be taken before the dates are placed before or after the switch further
    // down, since day_count may move a gap date in a or b.
    const int64_t ca = day_count(mode, a), cb = day_count(mode, b);
    const int64_t wa = weekday_of_count(mode, ca), wb = weekday_of_count(mode, cb);
    // Taking each date's weekday off its count leads back to the Sunday that opens its week, so l
    // is the distance between two Sundays and a multiple of 7. Saturday to the next day gives 1 +
    // 6 - 0 = 7, one boundary.
    const int64_t l = cb - ca + wa - wb;
    if (zqtime_mode_is_proleptic(mode) || full_units)
        return l / 7;
    const int32_t pa = zqtime_cmp_with_glgl(a->year, a->month, a->day);
    const int32_t pb = zqtime_cmp_with_glgl(b->year, b->month, b->day);
    // Here a precedes b, so l is not negative. As wa is at most 6 and l a multiple of 7, wa does
    // not change the quotient and the result is l / 7 + 2. The reversed case below gives l / 7 -
    // 2, so swapping the dates only flips the sign.
    if (pa == ZQTIME_GLGL_BEFORE && pb == ZQTIME_GLGL_AFTER)
        return (wa + l) / 7 + 2;
    if (pb == ZQTIME_GLGL_BEFORE && pa == ZQTIME_GLGL_AFTER)
        return (l - wb) / 7 - 2;
    return l / 7;
}

/* The field just below each counted part, for full units; 0 for parts
   that are never adjusted. */
int32_t full_unit_field(int32_t code)
{
    // Quarters, milliseconds and microseconds end in the default branch, so
    // zqtime_parse_bigdatediff leaves their counts as first computed.
    switch (code) {
    case ZQTIME_DP_YEAR:
        return ZQTIME_FIELD_MONTH;
    case ZQTIME_DP_MONTH:
        return ZQTIME_FIELD_DAY;
    case ZQTIME_DP_DAY:
    case ZQTIME_DP_DAYOFYEAR:
    case ZQTIME_DP_WEEKDAY:
    case ZQTIME_DP_WEEK:
        return ZQTIME_FIELD_HOUR;
    case ZQTIME_DP_HOUR:
        return ZQTIME_FIELD_MINUTE;
    case ZQTIME_DP_MINUTE:
        return ZQTIME_FIELD_SECOND;
    case ZQTIME_DP_SECOND:
        return ZQTIME_FIELD_FRACTION;
    default:
        return 0;
    }
}

int32_t week_of(void* ctx, const zqtime* value, int32_t week_mode, int32_t* out)
{
    // The week function gets a copy, so the caller's const value cannot change, and out is written
    // only when that function succeeds.
    zqtime v = *value;
    int32_t week = 0;
    const int32_t rc = zqtime_week_mysql_low(ctx, &v, week_mode, &week);
    if (rc == 0)
        *out = week;
    return rc;
}

}  // namespace

int32_t zqtime_diff_day_low(int32_t mode, zqtime* a, zqtime* b)
{
    // The result is a minus b, while the DATEDIFF functions count b minus a. That is why they pass
    // b first; keep the order when adding a call.
    const int64_t ca = day_count(mode, a);
    return static_cast<int32_t>(ca - day_count(mode, b));
}

int32_t zqtime_diff_day(void* ctx, zqtime* a, zqtime* b)
{
    return zqtime_diff_day_low(session_mode(ctx), a, b);
}

double zqtime_diff_day_double_low(int32_t mode, zqtime* a, zqtime* b)
{
    // The three parts may differ in sign and are simply added. From 18:00 on one day to 06:00 on
    // the next, days is 1 and secs is (21600 - 64800) / 86400 = -0.5, which makes half a day.
    // 8.64e13 is the number of nanoseconds in a day.
    const double days = zqtime_diff_day_low(mode, a, b);
    const double secs = static_cast<double>(seconds_of_day(a) - seconds_of_day(b)) / 86400.0;
    const double ns = static_cast<double>(nanos(a) - nanos(b)) / 8.64e13;
    return days + secs + ns;
}

double zqtime_diff_day_double(void* ctx, zqtime* a, zqtime* b)
{
    return zqtime_diff_day_double_low(session_mode(ctx), a, b);
}

int64_t zqtime_datediff_low(void* ctx, int32_t code, zqtime* a, zqtime* b,
                            int32_t round_seconds)
{
    const TimeDiff t = time_diff(a, b);
    switch (code) {
    // Only the month decides the rounding. January to July 2020 is 0 years plus a step for 6
    // months, so 1; December 2020 to January 2021 is 1 year less a step for -11 months, so 0.
    case ZQTIME_DIFF_YEAR:
        return int64_t{b->year} - a->year +
               round_step(int64_t{b->month} - a->month, 6, -5);
    case ZQTIME_DIFF_MONTH:
        return (int64_t{b->year} - a->year) * 12 + b->month - a->month +
               round_step(int64_t{b->day} - a->day, 15, -14);
    case ZQTIME_DIFF_DAY:
        return zqtime_diff_day(ctx, b, a) + round_step(t.hours, 12, -11);
    // The days are rounded by the hours first, then the division cuts toward zero, so 13 days make
    // 1 week.
    case ZQTIME_DIFF_WEEK:
        return (zqtime_diff_day(ctx, b, a) + round_step(t.hours, 12, -11)) / 7;
    default:
        break;
    }
    // The year and month parts have returned by now without touching a or b. From here on the day
    // difference may move a gap date in the caller's values, even when the code turns out to be
    // unknown.
    const int64_t days = zqtime_diff_day(ctx, b, a);
    switch (code) {
    case ZQTIME_DIFF_HOUR:
        // The minute difference carries its sign into the rounding: 10:50 to 12:10 is 2 hours and
        // -40 minutes, and -40 is below -29, so the answer is 1.
        return hours_of(days, t) + round_step(t.minutes, 30, -29);
    case ZQTIME_DIFF_MINUTE:
        return minutes_of(days, t) + round_step(t.seconds, 30, -29);
    case ZQTIME_DIFF_SECOND:
        return seconds_of(days, t) +
               (round_seconds ? round_step(t.nanos, 500000000, -499999999) : 0);
    case ZQTIME_DIFF_MICROSECOND:
        // Division and remainder both cut toward zero and keep the sign, so they round together:
        // -1500 ns gives -1, a remainder of -500 and a step of -1, in total -2 microseconds.
        return seconds_of(days, t) * 1000000 + t.nanos / 1000 + round_step(t.nanos % 1000, 500, -499);
    default:
        return ZQTIME_DIFF_BAD_CODE;
    }
}

int64_t zqtime_datediff(void* ctx, int32_t code, zqtime* a, zqtime* b)
{
    return zqtime_datediff_low(ctx, code, a, b, 1);
}

int32_t zqtime_parse_bigdatediff(void* /*ctx*/, int32_t mode, int32_t code, zqtime* a, zqtime* b,
                                 int32_t full_units, int64_t* out)
{
    const TimeDiff t = time_diff(a, b);
    int64_t n = 0;
    switch (code) {
    // Only the year fields are subtracted, so 2023-12-31 to 2024-01-01 counts as 1 year unless
    // full_units corrects it below.
    case ZQTIME_DP_YEAR:
        n = int64_t{b->year} - a->year;
        break;
    case ZQTIME_DP_MONTH:
        n = (int64_t{b->year} - a->year) * 12 + b->month - a->month;
        break;
    case ZQTIME_DP_DAY:
    case ZQTIME_DP_DAYOFYEAR:
    case ZQTIME_DP_WEEKDAY:
        n = zqtime_diff_day_low(mode, b, a);
        break;
    case ZQTIME_DP_HOUR:
        n = hours_of(zqtime_diff_day_low(mode, b, a), t);
        break;
    case ZQTIME_DP_MINUTE:
        n = minutes_of(zqtime_diff_day_low(mode, b, a), t);
        break;
    case ZQTIME_DP_SECOND:
        n = seconds_of(zqtime_diff_day_low(mode, b, a), t);
        break;
    case ZQTIME_DP_MILLISECOND:
        // The fraction difference may be negative and corrects the whole seconds: 10.6 s to 12.1 s
        // is 2 * 1000 - 500 = 1500.
        n = seconds_of(zqtime_diff_day_low(mode, b, a), t) * 1000 + t.nanos / 1000000;
        break;
    case ZQTIME_DP_MICROSECOND:
        // The product fits in 64 bits: ten thousand years are about 3.2e17 microseconds, well
        // below the limit of about 9.2e18.
        n = seconds_of(zqtime_diff_day_low(mode, b, a), t) * 1000000 + t.nanos / 1000;
        break;
    case ZQTIME_DP_QUARTER:
        n = quarters_between(a, b, full_units);
        break;
    case ZQTIME_DP_WEEK:
        n = weeks_between(mode, a, b, full_units);
        break;
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
    const int32_t field = full_unit_field(code);
    // The count so far ignores the smaller fields. From 2020-06-01 to 2021-03-01 the year count is
    // 1 although only nine months have passed, and this step takes the incomplete unit off.
    if (full_units && field != 0)
        zqtime_datediff_adjust(a, b, field, &n);
    *out = n;
    return 0;
}

int32_t zqtime_parse_datediff(void* ctx, int32_t mode, int32_t code, zqtime* a, zqtime* b,
                              int32_t* out)
{
    int64_t n = 0;
    const int32_t rc = zqtime_parse_bigdatediff(ctx, mode, code, a, b, 0, &n);
    if (rc != 0)
        return rc;
    // Fine parts reach this limit soon: about 68 years in seconds, 24.8 days in milliseconds or
    // 35.8 minutes in microseconds. The caller's out is then left unwritten.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return ZQTIME_ERR_DATA_OVERFLOW;
    *out = static_cast<int32_t>(n);
    return 0;
}

int32_t zqtime_parse_months_between(void* ctx, const zqtime* a, const zqtime* b, xdec* out)
{
    double x = (static_cast<double>(a->year) - b->year) * 12 + a->month - b->month;
    // Equal days or two month ends give a whole number, so 2024-03-31 and 2024-02-29 are exactly 1
    // month apart. Otherwise the day difference may pull the count back: March 1 against January
    // 31 is 2 - 30/31, about 1.03.
    if (a->day != b->day &&
        !(zqtime_is_month_end_day(ctx, a) && zqtime_is_month_end_day(ctx, b)))
        x += (static_cast<double>(a->day) - b->day) / 31.0;
    return xdec_from_double(ctx, out, x);
}

int32_t zqtime_parse_last_day(void* ctx, const zqtime* a, zqtime* out)
{
    *out = *a;
    out->day = static_cast<uint8_t>(zqtime_month_end_day(ctx, a->year, a->month));
    return 0;
}

int32_t zqtime_is_month_end_day(void* ctx, const zqtime* value)
{
    return value->day == zqtime_month_end_day(ctx, value->year, value->month) ? 1 : 0;
}

int32_t zqtime_set_month_end_day(void* ctx, zqtime* value)
{
    // The value is rebuilt through zqtime_encode, whose code is returned, whereas
    // zqtime_parse_last_day writes the day byte directly and answers 0.
    return zqtime_encode(ctx, value, value->year, value->month,
                         zqtime_month_end_day(ctx, value->year, value->month), value->hour,
                         value->minute, value->second, static_cast<int32_t>(nanos(value)),
                         value->tz);
}

int32_t zqtime_parse_extract_date(void* ctx, int32_t code, const zqtime* value,
                                  int32_t week_mode, int32_t* out)
{
    switch (code) {
    case ZQTIME_EXTRACT_YEAR:
        return answer(out, value->year);
    case ZQTIME_EXTRACT_MONTH:
        return answer(out, value->month);
    case ZQTIME_EXTRACT_DAY:
        return answer(out, value->day);
    case ZQTIME_EXTRACT_WEEK:
        if (session_mode(ctx) == kMysqlMode)
            return week_of(ctx, value, week_mode, out);
        return ZQTIME_ERR_INVALID_PARAM;
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
}

int32_t zqtime_parse_extract_time(void* ctx, int32_t code, const zqtime* value,
                                  int32_t week_mode, int32_t* out)
{
    // Seconds are not served here and get the invalid-parameter code; zqtime_parse_extract_msec
    // returns them with their fraction as a double.
    switch (code) {
    case ZQTIME_EXTRACT_HOUR:
        return answer(out, value->hour);
    case ZQTIME_EXTRACT_MINUTE:
        return answer(out, value->minute);
    case ZQTIME_EXTRACT_WEEK: {
        if (session_mode(ctx) != kMysqlMode)
            return ZQTIME_ERR_INVALID_PARAM;
        // A week needs a date, which a TIME does not carry. The reset for NTYPE_TIME therefore
        // runs on a copy before the week is counted, and the caller's value stays as it was.
        zqtime today = *value;
        zqtime_reset_ex(ctx, &today, NTYPE_TIME);
        return week_of(ctx, &today, week_mode, out);
    }
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
}

int32_t zqtime_parse_extract_datetime(void* ctx, int32_t code, const zqtime* value,
                                      int32_t week_mode, int32_t* out)
{
    switch (code) {
    // The week goes to the date function, not the time one, so it is counted from the value's own
    // date without a reset.
    case ZQTIME_EXTRACT_YEAR:
    case ZQTIME_EXTRACT_MONTH:
    case ZQTIME_EXTRACT_DAY:
    case ZQTIME_EXTRACT_WEEK:
        return zqtime_parse_extract_date(ctx, code, value, week_mode, out);
    case ZQTIME_EXTRACT_HOUR:
    case ZQTIME_EXTRACT_MINUTE:
        return zqtime_parse_extract_time(ctx, code, value, week_mode, out);
    case ZQTIME_EXTRACT_MICROSECOND:
        if (session_mode(ctx) != kMysqlMode)
            return ZQTIME_ERR_INVALID_PARAM;
        // Nanoseconds below a whole microsecond are cut off: 123456789 gives 123456.
        return answer(out, static_cast<int32_t>(nanos(value) / 1000));
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
}

int32_t zqtime_dt_fmt_is_for_xdec_and_date(const dfm* fmt)
{
    return (fmt->fun_type == 1 || fmt->fun_type == 2) ? 1 : 0;
}

int32_t zqtime_parse_extract_str(void* ctx, int32_t code, const char* text, uint32_t length,
                                 int32_t week_mode, int32_t* out)
{
    zqtime value;
    int32_t rc = zqtime_from_char_ex(ctx, text, length, &value);
    // value has no initial content, so it must not be read when the reader reports a failure.
    if (rc != 0)
        return rc;
    return zqtime_parse_extract_datetime(ctx, code, &value, week_mode, out);
}

int32_t zqtime_parse_extract_msec(int32_t code, const zqtime* value, double* out)
{
    if (code != ZQTIME_EXTRACT_SECOND)
        return ZQTIME_ERR_INVALID_PARAM;
    *out = value->second + static_cast<double>(nanos(value)) / static_cast<double>(kNanos);
    return 0;
}

int32_t zqtime_parse_extract_iv_ym(int32_t code, const interval_ym* value, int32_t* out)
{
    switch (code) {
    case ZQTIME_EXTRACT_YEAR:
        return answer(out, value->years);
    case ZQTIME_EXTRACT_MONTH:
        return answer(out, value->months);
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
}

int32_t zqtime_parse_extract_iv_dt(int32_t code, const interval_dt* value, int32_t* out)
{
    switch (code) {
    case ZQTIME_EXTRACT_DAY:
        return answer(out, value->days);
    case ZQTIME_EXTRACT_HOUR:
        return answer(out, value->hours);
    case ZQTIME_EXTRACT_MINUTE:
        return answer(out, value->minutes);
    case ZQTIME_EXTRACT_SECOND:
        return answer(out, value->seconds);
    case ZQTIME_EXTRACT_FRACTION:
        // The raw fraction is in microseconds, as the division by 1e6 in
        // zqtime_parse_extract_ivdt_msec shows, not in nanoseconds as in zqtime.
        return answer(out, value->fraction);
    default:
        return ZQTIME_ERR_INVALID_PARAM;
    }
}

int32_t zqtime_parse_extract_ivdt_msec(int32_t code, const interval_dt* value, double* out)
{
    if (code != ZQTIME_EXTRACT_SECOND)
        return ZQTIME_ERR_INVALID_PARAM;
    *out = value->seconds + value->fraction / 1e6;
    return 0;
}

void zqtime_parse_date_to_char(const zqtime* value, char* out, int32_t* length)
{
    // The longest text, a 16-bit year with its sign and two byte-sized fields of three digits,
    // takes 14 characters and the zero byte, so it fits and n is the real length. The width of 4
    // includes a minus sign: year -5 prints as -005.
    const int n = std::snprintf(out, ZQTIME_DATE_TEXT_SIZE, "%04d-%02d-%02d", value->year,
                                value->month, value->day);
    *length = n;
}
