/*
 * Day numbers and date arithmetic: every change of a date goes through one
 * day count from year zero, moved and turned back into a date under the
 * calendar of the compatibility mode, the ten lost days of October 1582
 * skipped in the switch modes. Amounts of one date part, days with a
 * fraction, and integers counted from 1900-01-01 are added on top of it.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "scalar/calc_var.h"
#include "scalar/scalar_local.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::floor_div;
using ziz_scalar::floor_mod;
using ziz_scalar::kGapDays;
using ziz_scalar::kNanos;

// Count of the first date after the gap. The ten missing dates keep their numbers, so 1582-10-04
// is kSwitchN - 11 and 1582-10-05 would be kSwitchN - 10; the crossing tests in zqtime_date_add
// rest on this.
constexpr int32_t kSwitchN = n_days_of_1582_10_15;

/* L(y') of year -4712, which its January and February keep so that the
   year has no 29 February. */
constexpr int64_t kLeapsOfFirstYear = -1177;

// Guards the narrowing casts: 64-bit sums are tested here before they are cut to 32 bits.
bool fits_i32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

/* Leap days counted up to and including year y': Julian below 1600,
   Gregorian from 1600, joined so that the count runs on without a step. */
int64_t leaps_through(int64_t y)
{
    // Year 0 counts as a leap year, hence the + 1, and floor division keeps negative years right:
    // year -1 gives 0, year 0 gives 1, year 1599 gives 400.
    if (y < 1600)
        return floor_div(y, 4) + 1;
    const int64_t q = y - 1600;
    // Year 1600 is itself a leap year, so it gives 401, one more than 1599; 1700 gives 401 + 25 -
    // 1 + 0 = 425.
    return 401 + floor_div(q, 4) - floor_div(q, 100) + floor_div(q, 400);
}

/* Days before 1 January of the year: N(year-01-01) - 1. */
int64_t days_before_year(int64_t year)
{
    // The general formula would give one leap day less here and make the first year 366 days long
    // in the count.
    if (year == ZQTIME_YEAR_MIN)
        return 365 * year + kLeapsOfFirstYear;
    return 365 * year + leaps_through(year - 1);
}

// The length depends on the mode, because the modes may disagree on which years are leap years.
int32_t year_length(int32_t mode, int64_t year)
{
    return zqtime_is_leap_year(mode, static_cast<int32_t>(year)) ? 366 : 365;
}

/* Fields being changed by an addition: written back only when it succeeds. */
struct Fields {
    // Held in 64 bits so that a 32-bit amount can be added first and the range checked afterwards.
    int64_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t fraction;
};

// Moves the date through zqtime_date_add, which writes month and day only on success; the year
// goes through a local because its type differs.
int32_t add_days(void* ctx, Fields& f, int64_t amount)
{
    if (!fits_i32(amount))
        return ZQTIME_ERR_DAY;
    if (f.year < ZQTIME_YEAR_MIN || f.year > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_YEAR;
    int32_t y = static_cast<int32_t>(f.year);
    int32_t rc = zqtime_date_add(ctx, &y, &f.month, &f.day, static_cast<int32_t>(amount));
    if (rc == 0)
        f.year = y;
    return rc;
}

/* Adds amount units to a field of `base` units per next larger one, the
   carry going to the next field by floor division. */
__int128 carry(int32_t& field, __int128 amount, int32_t base)
{
    // The sum is 128 bits wide because a field plus a 64-bit amount may not fit in 64 bits.
    const __int128 t = field + amount;
    __int128 q = t / base;
    // Division truncates toward zero, so a negative remainder needs one step down: hour 1 minus 2
    // gives t = -1, q = -1 and hour 23, which borrows a day. The field ends in 0 .. base - 1.
    if (t % base != 0 && t < 0)
        --q;
    field = static_cast<int32_t>(t - q * base);
    return q;
}

int32_t add_hours(void* ctx, Fields& f, __int128 amount)
{
    const __int128 days = carry(f.hour, amount, 24);
    // Without a day carry the date is left alone, so neither the calendar nor the year check in
    // add_days is reached.
    if (days == 0)
        return 0;
    // Tested in the wide type, before the value is narrowed for add_days.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
        return ZQTIME_ERR_DAY;
    return add_days(ctx, f, static_cast<int64_t>(days));
}

// Carries seconds to minutes to hours and stops at the first carry of zero, since the larger
// fields then cannot change.
int32_t add_seconds(void* ctx, Fields& f, __int128 amount)
{
    __int128 minutes = carry(f.second, amount, 60);
    if (minutes == 0)
        return 0;
    __int128 hours = carry(f.minute, minutes, 60);
    if (hours == 0)
        return 0;
    return add_hours(ctx, f, hours);
}

/* Milli- and microseconds: the fraction takes the sub-second part, the
   whole seconds go on as a second amount. */
int32_t add_subseconds(void* ctx, Fields& f, int64_t amount, int64_t per_second)
{
    // Nanoseconds in one unit of the amount: 1,000,000 for milliseconds, 1,000 for microseconds.
    const int64_t unit = kNanos / per_second;
    // Splitting by floor keeps the sub-second part non-negative. Minus 1 millisecond on a fraction
    // of 0 becomes 999,000,000 nanoseconds and a whole-second amount of -1.
    const __int128 v = static_cast<__int128>(floor_mod(amount, per_second)) * unit + f.fraction;
    const __int128 seconds = floor_div(amount, per_second) + static_cast<int64_t>(v / kNanos);
    f.fraction = static_cast<int32_t>(v % kNanos);
    if (seconds == 0)
        return 0;
    return add_seconds(ctx, f, seconds);
}

// Moves by months and cuts the day to the new month's length, so 31 January plus one month is the
// last day of February. The cut is not undone by moving back.
int32_t add_field_months(int32_t mode, Fields& f, int64_t months)
{
    const int64_t t = f.month + months;
    f.year += t / 12;
    int64_t m = t % 12;
    // A remainder of 0 or less belongs to the year before. January minus 1 gives t = 0, hence
    // month 12 and one year less; December plus 12 gives t = 24, two years on, then one back.
    if (m < 1) {
        m += 12;
        f.year -= 1;
    }
    f.month = static_cast<int32_t>(m);
    // Must come before the year is narrowed and handed to the month table.
    if (f.year < ZQTIME_YEAR_MIN || f.year > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_YEAR;
    const int32_t last = zqtime_month_days(mode, static_cast<int32_t>(f.year), f.month);
    if (f.day > last)
        f.day = last;
    return 0;
}

// Each unit refuses an oversized amount with its own error code. On failure the fields may already
// be partly changed, so the caller must drop them.
int32_t apply_datepart(void* ctx, int32_t mode, Fields& f, int32_t datepart, int64_t amount)
{
    switch (datepart) {
    case ZQTIME_DP_YEAR:
        if (!fits_i32(amount))
            return ZQTIME_ERR_YEAR;
        f.year += amount;
        if (f.year < ZQTIME_YEAR_MIN || f.year > ZQTIME_YEAR_MAX)
            return ZQTIME_ERR_YEAR;
        // 29 February moved to a common year becomes 28 February; no other day needs a cut after a
        // year step.
        if (f.month == 2 && f.day == 29 && !zqtime_is_leap_year(mode, static_cast<int32_t>(f.year)))
            f.day = 28;
        return 0;
    case ZQTIME_DP_MONTH:
        if (!fits_i32(amount))
            return ZQTIME_ERR_MONTH;
        return add_field_months(mode, f, amount);
    case ZQTIME_DP_QUARTER:
        // The first test keeps the multiplication by 3 within 64 bits; the second tests the
        // product itself.
        if (!fits_i32(amount) || !fits_i32(amount * 3))
            return ZQTIME_ERR_MONTH;
        return add_field_months(mode, f, amount * 3);
    case ZQTIME_DP_DAY:
    case ZQTIME_DP_DAYOFYEAR:
    case ZQTIME_DP_WEEKDAY:
        return add_days(ctx, f, amount);
    case ZQTIME_DP_WEEK:
        if (!fits_i32(amount) || !fits_i32(amount * 7))
            return ZQTIME_ERR_INVALID_DATETIME;
        return add_days(ctx, f, amount * 7);
    case ZQTIME_DP_HOUR:
        return add_hours(ctx, f, amount);
    case ZQTIME_DP_MINUTE: {
        __int128 hours = carry(f.minute, amount, 60);
        return hours == 0 ? 0 : add_hours(ctx, f, hours);
    }
    case ZQTIME_DP_SECOND:
        return add_seconds(ctx, f, amount);
    case ZQTIME_DP_MILLISECOND:
        return add_subseconds(ctx, f, amount, 1000);
    case ZQTIME_DP_MICROSECOND:
        return add_subseconds(ctx, f, amount, 1000000);
    // An unknown date part changes nothing and reports success.
    default:
        return 0;
    }
}

/* The whole-day and time-of-day parts of x days, signed alike. */
struct DayParts {
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    // Rounded to the nearest nanosecond, so it can reach a full 1,000,000,000; format_time carries
    // that into the seconds.
    int32_t nanos;
};

bool split_days(double x, DayParts& p)
{
    /* A NaN passes no range check of its own; it is refused with the same code. */
    if (!(x <= ZQTIME_ADD_DAYS_MAX && x >= -ZQTIME_ADD_DAYS_MAX))
        return false;
    const double whole = std::trunc(x);
    // Each step takes the whole units and scales what is left: 1.75 gives 1 day and 0.75 * 24 = 18
    // hours, and -1.75 gives -1 and -18.
    double rest = (x - whole) * 24;
    p.days = static_cast<int32_t>(whole);
    p.hours = static_cast<int32_t>(std::trunc(rest));
    rest = (rest - p.hours) * 60;
    p.minutes = static_cast<int32_t>(std::trunc(rest));
    rest = (rest - p.minutes) * 60;
    p.seconds = static_cast<int32_t>(std::trunc(rest));
    rest = rest - p.seconds;
    p.nanos = static_cast<int32_t>(std::trunc(rest * 1e9 + 0.5));
    return true;
}

// Shared body of adding and subtracting; sign is 1 or -1 and applies to every part of x.
int32_t add_number(void* ctx, const zqtime* value, zqtime* out, double x, int32_t sign)
{
    DayParts p{};
    if (!split_days(x, p))
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    zqtime_decode(value, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
    h += sign * p.hours;
    mi += sign * p.minutes;
    s += sign * p.seconds;
    ns += sign * p.nanos;
    // format_time brings the time back into range and answers the days it carried. 06:00 minus 0.5
    // gives hour -6, which becomes 18:00 with a carry of -1 day.
    const int64_t days = static_cast<int64_t>(format_time(&h, &mi, &s, &ns)) + sign * p.days;
    if (days != 0) {
        if (!fits_i32(days))
            return ZQTIME_ERR_DATETIME_OVERFLOW;
        int32_t rc = zqtime_date_add(ctx, &y, &mo, &d, static_cast<int32_t>(days));
        if (rc != 0)
            return rc;
    }
    return zqtime_encode(ctx, out, y, mo, d, h, mi, s, ns, zone);
}

// Counts n from midnight of the base date: days in mode 3, seconds in the others. So 1 is
// 1900-01-02 in mode 3, while the others need 86400 to get there.
int32_t from_long(void* ctx, int64_t n, zqtime* out)
{
    if (!fits_i32(n))
        return ZQTIME_ERR_DATA_OVERFLOW;
    zqtime base;
    zqtime_encode_without_check(&base, ZQTIME_EMPTY_YEAR, 1, 1, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    const int32_t unit = calc_var_get_compatible_mode(ctx) == 3 ? ZQTIME_DP_DAY : ZQTIME_DP_SECOND;
    return zqtime_add_by_fmt(ctx, &base, unit, n, out);
}

}  // namespace

extern "C" {

// 1 January of year 0 is day 1. The day is not checked against its month: 31 February 2001 gets
// the number of 3 March.
int32_t zqtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day)
{
    // The 0 for a bad month or day is also the number of 31 December of year -1, so callers cannot
    // tell them apart.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    const int64_t y = year;
    // A year's own leap day counts from March on; January and February take the leap days through
    // the year before.
    const int64_t leaps = (year == ZQTIME_YEAR_MIN && month <= 2)
                              ? kLeapsOfFirstYear
                              : leaps_through(month >= 3 ? y : y - 1);
    return static_cast<int32_t>(day + 365 * y + global_days_befor_month[month - 1] + leaps);
}

// Inverse of the day count: estimates the year, corrects it by whole years, then finds the month
// from the day of the year.
int32_t zqtime_get_date_by_ndays_from_zero(void* ctx, int32_t n, int32_t* year, int32_t* month,
                                           int32_t* day)
{
    // The outputs are overwritten with 99 on this error, so callers pass locals or check the code
    // before using them.
    if (n < ZQTIME_N_DAYS_MIN || n > ZQTIME_N_DAYS_MAX) {
        *year = *month = *day = 99;
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    }
    const int32_t mode = calc_var_get_compatible_mode(ctx);
    // The average Julian year of 365.25 days gives a first guess. Day 719541 gives 1969 with rest
    // 366; that year has 365 days, so the loop below moves to 1970 with rest 1, which is 1
    // January.
    int64_t y = static_cast<int64_t>(n) * 100 / 36525;
    int64_t rest = n - days_before_year(y);
    while (rest < 1)
        rest += year_length(mode, --y);
    while (rest > year_length(mode, y))
        rest -= year_length(mode, y++);
    /* A month has at most 31 days, so the day of the year lies in month
       rest / 31 or later; one or two steps find it. */
    const int32_t leap = zqtime_is_leap_year(mode, static_cast<int32_t>(y));
    /* Days of the year through the end of month (0 .. 12). */
    auto days_through = [leap](int32_t month) {
        return month == 12 ? 365 + leap : global_days_befor_month[month] + (month >= 2 ? leap : 0);
    };
    // Day 60 starts at month 2. In a common year February ends at day 59, so it becomes 1 March;
    // in a leap year it ends at 60 and the day is 29 February.
    int32_t m = static_cast<int32_t>((rest + 30) / 31);
    while (rest > days_through(m))
        ++m;
    rest -= days_through(m - 1);
    *year = static_cast<int32_t>(y);
    *month = m;
    *day = static_cast<int32_t>(rest);
    return 0;
}

// Moves a date by k days. The three fields are written only on success, and k = 0 returns before
// any check or calendar adjustment.
int32_t zqtime_date_add(void* ctx, int32_t* year, int32_t* month, int32_t* day, int32_t k)
{
    if (k == 0)
        return 0;
    if (k < -ZQTIME_ADD_DAYS_MAX || k > ZQTIME_ADD_DAYS_MAX)
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    const int32_t mode = calc_var_get_compatible_mode(ctx);
    int32_t d = *day;
    int64_t n;
    if (zqtime_mode_is_proleptic(mode)) {
        n = static_cast<int64_t>(zqtime_calc_n_days_from_zero(*year, *month, d)) + k;
    } else {
        zqtime_glgl_adjust_day(mode, *year, *month, &d);
        const int64_t f = zqtime_calc_n_days_from_zero(*year, *month, d);
        n = f + k;
        // Crossing the switch steps over the missing numbers. 15 October 1582 minus 1 gives
        // kSwitchN - 1, then kSwitchN - 11, the 4th; the 4th plus 1 gives kSwitchN - 10, then
        // kSwitchN, the 15th.
        if (k <= 0 && f >= kSwitchN && n < kSwitchN)
            n -= kGapDays;
        else if (k > 0 && f < kSwitchN && n >= kSwitchN - kGapDays)
            n += kGapDays;
    }
    int32_t y, m;
    if (!fits_i32(n))
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    int32_t rc = zqtime_get_date_by_ndays_from_zero(ctx, static_cast<int32_t>(n), &y, &m, &d);
    if (rc != 0)
        return rc;
    *year = y;
    *month = m;
    *day = d;
    return 0;
}

// Normalizes a time whose fields may be negative or too large and answers the whole days carried
// out. 00:-1:00 becomes 23:59:00 with -1.
int32_t format_time(int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* nanoseconds)
{
    int64_t ns = *nanoseconds;
    int64_t s = *seconds + floor_div(ns, kNanos);
    int64_t mi = *minutes + floor_div(s, 60);
    int64_t h = *hours + floor_div(mi, 60);
    *nanoseconds = static_cast<int32_t>(floor_mod(ns, kNanos));
    *seconds = static_cast<int32_t>(floor_mod(s, 60));
    *minutes = static_cast<int32_t>(floor_mod(mi, 60));
    *hours = static_cast<int32_t>(floor_mod(h, 24));
    return static_cast<int32_t>(floor_div(h, 24));
}

// Gives years and months of an interval one sign by going through total months: 1 year and -1
// month become 0 and 11, -2 years and 5 months become -1 and -7.
void zqtime_format_date_sign(int32_t* years, int32_t* months)
{
    if ((*years < 0 && *months > 0) || (*years > 0 && *months < 0)) {
        const int64_t total = static_cast<int64_t>(*years) * 12 + *months;
        *years = static_cast<int32_t>(total / 12);
        *months = static_cast<int32_t>(total % 12);
    }
}

void zqtime_format_date(int32_t* years, int32_t* months, int32_t interval_flag)
{
    // An interval keeps the sign of its months and may have 0 of them; a calendar month must end
    // in 1 .. 12.
    if (interval_flag != 0) {
        *years += *months / 12;
        *months %= 12;
        return;
    }
    if (*months >= 1) {
        *years += *months / 12;
        *months %= 12;
        // Month 24 divides into 2 years and 0 months, which as a date is month 12 one year on.
        if (*months == 0) {
            *months = 12;
            *years -= 1;
        }
    } else {
        *years -= -*months / 12 + 1;
        *months = *months % 12 + 12;
    }
}

// Adds to a copy of the fields, so an error leaves the caller's values as they were. An amount of
// 0 returns them unchecked.
int32_t zqtime_add_by_fmt_inl(void* ctx, int32_t* year, int32_t* month, int32_t* day,
                              int32_t* hour, int32_t* minute, int32_t* second,
                              int32_t* fraction, int32_t datepart, int64_t amount)
{
    if (amount == 0)
        return 0;
    const int32_t mode = calc_var_get_compatible_mode(ctx);
    Fields f{*year, *month, *day, *hour, *minute, *second, *fraction};
    int32_t rc = apply_datepart(ctx, mode, f, datepart, amount);
    if (rc != 0)
        return rc;
    // Amounts that stay within the day never reach the year check in add_days, so the year is
    // tested here for every unit.
    if (f.year < ZQTIME_YEAR_MIN || f.year > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_YEAR;
    // A month or year step can land in the gap, as 10 September 1582 plus one month does, so the
    // day is adjusted to the mode's calendar last.
    zqtime_glgl_adjust_day(mode, static_cast<int32_t>(f.year), f.month, &f.day);
    *year = static_cast<int32_t>(f.year);
    *month = f.month;
    *day = f.day;
    *hour = f.hour;
    *minute = f.minute;
    *second = f.second;
    *fraction = f.fraction;
    return 0;
}

int32_t zqtime_add_by_fmt(void* ctx, const zqtime* value, int32_t datepart, int64_t amount,
                          zqtime* out)
{
    // The value is copied as it stands, without the checks of the encoder.
    if (amount == 0) {
        *out = *value;
        return 0;
    }
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    zqtime_decode(value, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
    int32_t rc = zqtime_add_by_fmt_inl(ctx, &y, &mo, &d, &h, &mi, &s, &ns, datepart, amount);
    if (rc != 0)
        return rc;
    return zqtime_encode(ctx, out, y, mo, d, h, mi, s, ns, zone);
}

// Adds whole days and keeps the time of day: the fraction of x is dropped toward zero, so 1.9 adds
// 1 and -1.9 takes 1 away.
int32_t zqtime_date_add_number(void* ctx, const zqtime* value, zqtime* out, double x)
{
    if (!(x <= ZQTIME_ADD_DAYS_MAX && x >= -ZQTIME_ADD_DAYS_MAX))
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    zqtime_decode(value, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
    int32_t rc = zqtime_date_add(ctx, &y, &mo, &d, static_cast<int32_t>(std::trunc(x)));
    if (rc != 0)
        return rc;
    return zqtime_encode(ctx, out, y, mo, d, h, mi, s, ns, zone);
}

int32_t datetime_add_number(void* ctx, const zqtime* value, zqtime* out, double x)
{
    return add_number(ctx, value, out, x, 1);
}

int32_t datetime_sub_number(void* ctx, const zqtime* value, zqtime* out, double x)
{
    return add_number(ctx, value, out, x, -1);
}

int32_t zqtime_diff_day_without_glgl_adjust(void* ctx, const zqtime* a, const zqtime* b)
{
    int32_t diff = zqtime_calc_n_days_from_zero(a->year, a->month, a->day) -
                   zqtime_calc_n_days_from_zero(b->year, b->month, b->day);
    if (zqtime_mode_is_proleptic(calc_var_get_compatible_mode(ctx)))
        return diff;
    const int32_t pa = zqtime_cmp_with_glgl(a->year, a->month, a->day);
    const int32_t pb = zqtime_cmp_with_glgl(b->year, b->month, b->day);
    // The raw difference spans the ten missing numbers when the dates lie on opposite sides: 4
    // October minus 15 October 1582 is -11 + 10 = -1.
    if (pa == ZQTIME_GLGL_BEFORE && pb == ZQTIME_GLGL_AFTER)
        diff += kGapDays;
    else if (pa == ZQTIME_GLGL_AFTER && pb == ZQTIME_GLGL_BEFORE)
        diff -= kGapDays;
    return diff;
}

// Here n counts days in every mode that allows the cast, unlike from_long, which counts seconds in
// those modes.
int32_t date_from_long(void* ctx, int64_t n, zqtime* out)
{
    if (calc_var_get_compatible_mode(ctx) == 3)
        return ZQTIME_ERR_CAST_FORBIDDEN;
    if (!fits_i32(n))
        return ZQTIME_ERR_DATA_OVERFLOW;
    int32_t y = ZQTIME_EMPTY_YEAR, m = 1, d = 1;
    int32_t rc = zqtime_date_add(ctx, &y, &m, &d, static_cast<int32_t>(n));
    if (rc != 0)
        return rc;
    return zqtime_encode(ctx, out, y, m, d, 0, 0, 0, 0, ZQTIME_TZ_NONE);
}

int32_t datetime_from_long(void* ctx, int64_t n, zqtime* out) { return from_long(ctx, n, out); }

// Mode 3 is refused first, so from_long counts seconds here.
int32_t time_from_long(void* ctx, int64_t n, zqtime* out)
{
    if (calc_var_get_compatible_mode(ctx) == 3)
        return ZQTIME_ERR_CAST_FORBIDDEN;
    return from_long(ctx, n, out);
}

}  // extern "C"
