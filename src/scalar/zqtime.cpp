/*
 * The date-time value: calendar rules of the compatibility modes, the
 * validators with their codes, the builders that write a value only after
 * every check has passed, and the field accessors over the fixed 13 bytes.
 */
#include "scalar/zqtime.h"

#include <cstring>

#include "scalar/calc_var.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::kGapMonth;
using ziz_scalar::kGapYear;
using ziz_scalar::session_mode;

// The days left out of October 1582 run from the 5th to the 14th, both ends included. The 15th is
// where the switch modes resume, and a gap date is moved there.
constexpr int32_t kGapFirstDay = 5;
constexpr int32_t kGapLastDay = 14;
constexpr int32_t kGregorianFirstDay = 15;

// Both bounds fit the signed 16-bit year field, so a year that passes here survives the narrowing
// cast in put_date.
bool year_ok(int32_t year) { return year >= ZQTIME_YEAR_MIN && year <= ZQTIME_YEAR_MAX; }

/* The date check of the builders: year, month, then day under the mode. */
int32_t check_date(int32_t mode, int32_t year, int32_t month, int32_t day)
{
    // The order decides which code a caller sees when several fields are bad: year first, then
    // month, then day. The day can only be judged once the year and month are known to be good.
    if (!year_ok(year))
        return ZQTIME_ERR_YEAR;
    if (month < 1 || month > 12)
        return ZQTIME_ERR_MONTH;
    // dfm_day_check_by_month only tests the upper end, so zero and negative days are caught here.
    // Its own code, -6131, is replaced by ZQTIME_ERR_DAY.
    if (day < 1 || dfm_day_check_by_month(mode, year, month, day) != 0)
        return ZQTIME_ERR_DAY;
    return 0;
}

/* An all-zero date stands for today's local date; any other is checked. */
int32_t resolve_date(int32_t mode, int32_t* year, int32_t* month, int32_t* day)
{
    // All three must be zero. Year 0 alone is an ordinary year, so 0-01-01 goes straight to the
    // check, and 0-00-05 fails there with ZQTIME_ERR_MONTH.
    if (*year == 0 && *month == 0 && *day == 0) {
        int32_t rc = zqtime_local_ymd(zq_local_time(), year, month, day);
        if (rc != 0)
            return rc;
    }
    /* Today is checked too: a clock past 9999 is refused, not stored. */
    return check_date(mode, *year, *month, *day);
}

// Narrows without checking, so the caller answers for the ranges. The time and zone bytes are left
// alone, which zqtime_reset_time_ymd_by_comp_mode relies on.
void put_date(zqtime* value, int32_t year, int32_t month, int32_t day)
{
    value->year = static_cast<int16_t>(year);
    value->month = static_cast<uint8_t>(month);
    value->day = static_cast<uint8_t>(day);
}

void put_time(zqtime* value, int32_t hour, int32_t minute, int32_t second, int32_t fraction)
{
    value->hour = static_cast<uint8_t>(hour);
    value->minute = static_cast<uint8_t>(minute);
    value->second = static_cast<uint8_t>(second);
    // The largest fraction, 999999999, is 0x3B9AC9FF and needs 30 bits. It is stored as FF, C9, 9A
    // in msec_low and 3B in msec_high, which lies beyond the zone. zqtime_get_msec must mirror
    // this split.
    const auto f = static_cast<uint32_t>(fraction);
    value->msec_low[0] = static_cast<uint8_t>(f);
    value->msec_low[1] = static_cast<uint8_t>(f >> 8);
    value->msec_low[2] = static_cast<uint8_t>(f >> 16);
    value->msec_high = static_cast<uint8_t>(f >> 24);
}

void put_all(zqtime* out, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
             int32_t second, int32_t fraction, int32_t zone)
{
    /* Built aside and copied whole, so that out may alias nothing half-written. */
    zqtime v;
    // The date, time and zone writes together fill all 13 bytes of the packed struct.
    // zqtime_is_empty depends on this, because it compares raw bytes.
    put_date(&v, year, month, day);
    put_time(&v, hour, minute, second, fraction);
    v.tz = static_cast<int16_t>(zone);
    std::memcpy(out, &v, sizeof v);
}

/* A time field checked as unsigned, so that a negative one fails too. */
int32_t set_time_field(uint8_t* field, int32_t v, uint32_t max, int32_t code)
{
    // Callers pass a max of 23 or 59, so an accepted value fits the byte. A refused one returns
    // before the field is touched.
    if (static_cast<uint32_t>(v) > max)
        return code;
    *field = static_cast<uint8_t>(v);
    return 0;
}

}  // namespace

extern "C" {

const int32_t global_day_by_month[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Indexed by month - 1: March is entry 2, with 59 days before it. The leap day is not included, so
// zqtime_day_of_year adds it.
const int32_t global_days_befor_month[12] = {0,   31,  59,  90,  120, 151,
                                             181, 212, 243, 273, 304, 334};
const int32_t day_of_manth_array[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Any mode other than these three, even an unknown number, is handled as a switch mode.
int32_t zqtime_mode_is_proleptic(int32_t mode) { return mode == 3 || mode == 4 || mode == 7; }

int32_t zqtime_is_leap_year(int32_t mode, int32_t year)
{
    // The lowest year counts as a common year in every mode, although it is divisible by four.
    // This test has to come before the general rules.
    if (year == ZQTIME_YEAR_MIN)
        return 0;
    // Mode 4 has no 29 February in year 0. In modes 3 and 7 year 0 reaches the last line and is a
    // leap year, since 0 % 400 is 0.
    if (mode == 4 && year == 0)
        return 0;
    // The low two bits of a two's complement number also give divisibility by four below zero: -4
    // passes, -3 leaves 1 and is a common year.
    if ((static_cast<uint32_t>(year) & 3U) != 0)
        return 0;
    // In the switch modes each remaining year up to 1582 follows the Julian rule, with no
    // exception for centuries. So 1500 has a 29 February in mode 0 but not in mode 3.
    if (!zqtime_mode_is_proleptic(mode) && year <= kGapYear)
        return 1;
    /* Truncated remainders: -400 is a leap year, -100 is not. */
    return (year % 100 != 0 || year % 400 == 0) ? 1 : 0;
}

int32_t zqtime_get_february_days_by_year(int32_t mode, int32_t year)
{
    return zqtime_is_leap_year(mode, year) ? 29 : 28;
}

int32_t zqtime_month_days(int32_t mode, int32_t year, int32_t month)
{
    // Also guards the table index below. The length 0 makes every day from 1 upwards fail
    // dfm_day_check_by_month.
    if (month < 0 || month > 12)
        return 0;
    return month == 2 ? zqtime_get_february_days_by_year(mode, year) : global_day_by_month[month];
}

int32_t zqtime_month_end_day(void* ctx, int32_t year, int32_t month)
{
    return zqtime_month_days(session_mode(ctx), year, month);
}

// Compares from year down to day and does not validate: 1582-10-40 simply answers
// ZQTIME_GLGL_AFTER. Only days 5 to 14 of that one month answer ZQTIME_GLGL_IN_GAP.
int32_t zqtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day)
{
    if (year != kGapYear)
        return year < kGapYear ? ZQTIME_GLGL_BEFORE : ZQTIME_GLGL_AFTER;
    if (month != kGapMonth)
        return month < kGapMonth ? ZQTIME_GLGL_BEFORE : ZQTIME_GLGL_AFTER;
    if (day < kGapFirstDay)
        return ZQTIME_GLGL_BEFORE;
    return day <= kGapLastDay ? ZQTIME_GLGL_IN_GAP : ZQTIME_GLGL_AFTER;
}

// Both ends of the gap lie in the same month, so changing the day is enough. In mode 0, 1582-10-07
// becomes 1582-10-15, while 1582-10-04 stays as it is.
int32_t zqtime_glgl_adjust_day(int32_t mode, int32_t year, int32_t month, int32_t* day)
{
    if (zqtime_mode_is_proleptic(mode) || zqtime_cmp_with_glgl(year, month, *day) != ZQTIME_GLGL_IN_GAP)
        return 0;
    *day = kGregorianFirstDay;
    return 1;
}

int32_t dfm_day_check_by_month(int32_t mode, int32_t year, int32_t month, int32_t day)
{
    return day > zqtime_month_days(mode, year, month) ? ZQTIME_ERR_DAY_CHECK : 0;
}

int32_t zqtime_day_of_year(void* ctx, const zqtime* value)
{
    const int32_t mode = session_mode(ctx);
    int32_t day = value->day;
    const int32_t month = value->month;
    // Works on a local copy, so the stored value keeps its day. The ten lost days are not
    // subtracted: 1582-10-15 gives 15 + 273 = 288.
    zqtime_glgl_adjust_day(mode, value->year, month, &day);
    // An invalid stored month would index outside the table, so the day is returned alone.
    if (month < 1 || month > 12)
        return day;
    int32_t n = day + global_days_befor_month[month - 1];
    // Only dates from March onwards lie behind the leap day: 2024-03-01 is 1 + 59 + 1 = 61.
    if (month >= 3 && zqtime_is_leap_year(mode, value->year))
        ++n;
    return n;
}

// Three zeros do not mean today here. Year 0 passes and month 0 fails with ZQTIME_ERR_MONTH.
int32_t zqtime_date_validate(void* ctx, int32_t year, int32_t month, int32_t day)
{
    return check_date(session_mode(ctx), year, month, day);
}

int32_t zqtime_time_validate(int32_t hour, int32_t minute, int32_t second, int32_t fraction)
{
    /* Compared as unsigned, so a negative field fails too. */
    if (static_cast<uint32_t>(hour) > 23)
        return ZQTIME_ERR_HOUR;
    if (static_cast<uint32_t>(minute) > 59)
        return ZQTIME_ERR_MINUTE;
    if (static_cast<uint32_t>(second) > 59)
        return ZQTIME_ERR_SECOND;
    if (static_cast<uint32_t>(fraction) > ZQTIME_FRACTION_MAX)
        return ZQTIME_ERR_FRACTION;
    return 0;
}

int32_t zqtime_datetime_validate(void* ctx, const zqtime* value)
{
    int32_t rc = zqtime_date_validate(ctx, value->year, value->month, value->day);
    if (rc != 0)
        return rc;
    // The four fraction bytes can hold more than 999999999. With the top bit set zqtime_get_msec
    // answers a negative number, which the unsigned comparison refuses as well.
    return zqtime_time_validate(value->hour, value->minute, value->second, zqtime_get_msec(value));
}

// ZQTIME_TZ_NONE lies outside the valid range, so it cannot be mistaken for a real offset.
int32_t zqtime_tz_validate(int32_t zone)
{
    if (zone == ZQTIME_TZ_NONE || (zone >= ZQTIME_TZ_MIN && zone <= ZQTIME_TZ_MAX))
        return 0;
    return ZQTIME_ERR_ZONE;
}

int32_t zqtime_encode(void* ctx, zqtime* out, int32_t year, int32_t month, int32_t day,
                      int32_t hour, int32_t minute, int32_t second, int32_t fraction, int32_t zone)
{
    // The date parts are this function's own copies, so filling in today's date does not change
    // the caller's variables. Zeros with 10:30 build today at 10:30.
    int32_t rc = resolve_date(session_mode(ctx), &year, &month, &day);
    if (rc == 0)
        rc = zqtime_time_validate(hour, minute, second, fraction);
    if (rc == 0)
        rc = zqtime_tz_validate(zone);
    if (rc != 0)
        return rc;
    // Reached only after every check, so a refused call leaves out as it was.
    put_all(out, year, month, day, hour, minute, second, fraction, zone);
    return 0;
}

int32_t zqtime_encode_with_dtype(void* ctx, zqtime* out, int32_t year, int32_t month,
                                 int32_t day, int32_t hour, int32_t minute, int32_t second,
                                 int32_t fraction, int32_t zone, int32_t dtype)
{
    const int32_t mode = session_mode(ctx);
    int32_t rc = 0;
    // The date-only and time-only types finish inside their case. The timestamp types break out to
    // the shared tail, which checks and writes all the fields.
    switch (dtype) {
    case NTYPE_DATE:
        // The move must come before the check, which knows only month lengths. Three zeros pass
        // through it unchanged, because year 0 is outside the gap.
        zqtime_glgl_adjust_day(mode, year, month, &day);
        rc = resolve_date(mode, &year, &month, &day);
        if (rc == 0)
            put_all(out, year, month, day, 0, 0, 0, 0, ZQTIME_TZ_NONE);
        return rc;
    case NTYPE_TIME:
        rc = zqtime_time_validate(hour, minute, second, fraction);
        // The date arguments are neither checked nor used; the value gets 1900-01-01, the date of
        // the empty value.
        if (rc == 0)
            put_all(out, ZQTIME_EMPTY_YEAR, 1, 1, hour, minute, second, fraction, ZQTIME_TZ_NONE);
        return rc;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        // Replaced before the shared zone check, so a bad zone argument cannot fail a type that
        // carries no zone.
        zone = ZQTIME_TZ_NONE;
        break;
    case NTYPE_TIME_TZ:
        rc = zqtime_time_validate(hour, minute, second, fraction);
        if (rc == 0)
            rc = zqtime_tz_validate(zone);
        if (rc == 0)
            put_all(out, ZQTIME_EMPTY_YEAR, 1, 1, hour, minute, second, fraction, zone);
        return rc;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        break;
    default:
        return 0;
    }
    zqtime_glgl_adjust_day(mode, year, month, &day);
    rc = resolve_date(mode, &year, &month, &day);
    if (rc == 0)
        rc = zqtime_time_validate(hour, minute, second, fraction);
    if (rc == 0)
        rc = zqtime_tz_validate(zone);
    if (rc == 0)
        put_all(out, year, month, day, hour, minute, second, fraction, zone);
    return rc;
}

// The caller must supply fields in range, since each is cut to its width: an hour of 256 would be
// stored as 0.
void zqtime_encode_without_check(zqtime* out, int32_t year, int32_t month, int32_t day,
                                 int32_t hour, int32_t minute, int32_t second, int32_t fraction,
                                 int32_t zone)
{
    put_all(out, year, month, day, hour, minute, second, fraction, zone);
}

void zqtime_assign(void* buffer, zqtime value) { std::memcpy(buffer, &value, sizeof value); }

void zqtime_decode(const zqtime* value, int32_t* year, int32_t* month, int32_t* day,
                   int32_t* hour, int32_t* minute, int32_t* second, int32_t* fraction,
                   int16_t* zone)
{
    zqtime_decode_date(value, year, month, day);
    zqtime_decode_time(value, hour, minute, second, fraction);
    *zone = value->tz;
}

void zqtime_decode_date(const zqtime* value, int32_t* year, int32_t* month, int32_t* day)
{
    *year = value->year;
    *month = value->month;
    *day = value->day;
}

void zqtime_decode_time(const zqtime* value, int32_t* hour, int32_t* minute, int32_t* second,
                        int32_t* fraction)
{
    *hour = value->hour;
    *minute = value->minute;
    *second = value->second;
    *fraction = zqtime_get_msec(value);
}

int32_t zqtime_get_year(const zqtime* value) { return value->year; }
int32_t zqtime_get_month(const zqtime* value) { return value->month; }
int32_t zqtime_get_day(const zqtime* value) { return value->day; }
int32_t zqtime_get_hour(const zqtime* value) { return value->hour; }
int32_t zqtime_get_min(const zqtime* value) { return value->minute; }
int32_t zqtime_get_sec(const zqtime* value) { return value->second; }

int32_t zqtime_get_msec(const zqtime* value)
{
    // Each byte is widened to unsigned before shifting, so the top byte cannot shift into a sign
    // bit. FF, C9, 9A and 3B give back 999999999.
    const uint32_t f = static_cast<uint32_t>(value->msec_low[0]) |
                       static_cast<uint32_t>(value->msec_low[1]) << 8 |
                       static_cast<uint32_t>(value->msec_low[2]) << 16 |
                       static_cast<uint32_t>(value->msec_high) << 24;
    return static_cast<int32_t>(f);
}

// Only the year is judged, not whether the stored day still exists in it. To change a whole date,
// set year and month first and the day last, since zqtime_set_day checks against the stored year
// and month.
int32_t zqtime_set_year(zqtime* value, int32_t year)
{
    if (!year_ok(year))
        return ZQTIME_ERR_YEAR;
    value->year = static_cast<int16_t>(year);
    return 0;
}

int32_t zqtime_set_month(zqtime* value, int32_t month)
{
    if (month < 1 || month > 12)
        return ZQTIME_ERR_MONTH;
    value->month = static_cast<uint8_t>(month);
    return 0;
}

int32_t zqtime_set_day(void* ctx, zqtime* value, int32_t day)
{
    /* A stored year or month that is itself invalid leaves no month to check against. */
    if (check_date(session_mode(ctx), value->year, value->month, day) != 0)
        return ZQTIME_ERR_DAY;
    value->day = static_cast<uint8_t>(day);
    return 0;
}

// Keeps only the low eight bits and checks nothing, so the caller must already know that the day
// fits the month.
void zqtime_set_day_fast(zqtime* value, int32_t day) { value->day = static_cast<uint8_t>(day); }

int32_t zqtime_set_hour(zqtime* value, int32_t hour)
{
    return set_time_field(&value->hour, hour, 23, ZQTIME_ERR_HOUR);
}

int32_t zqtime_set_min(zqtime* value, int32_t minute)
{
    return set_time_field(&value->minute, minute, 59, ZQTIME_ERR_MINUTE);
}

int32_t zqtime_set_sec(zqtime* value, int32_t second)
{
    return set_time_field(&value->second, second, 59, ZQTIME_ERR_SECOND);
}

int32_t zqtime_set_msec(zqtime* value, int32_t fraction)
{
    if (static_cast<uint32_t>(fraction) > ZQTIME_FRACTION_MAX)
        return ZQTIME_ERR_FRACTION;
    // Hour, minute and second are written back unchanged, so that the byte split of the fraction
    // is done in put_time alone.
    put_time(value, value->hour, value->minute, value->second, fraction);
    return 0;
}

void zqtime_reset_time_ymd_by_comp_mode(int32_t mode, zqtime* value, int32_t today)
{
    int32_t year = ZQTIME_EMPTY_YEAR;
    int32_t month = 1;
    int32_t day = 1;
    // The clock is read only when both the flag and the mode ask for it. A failure is not
    // reported, unlike in resolve_date; the value falls back to 1900-01-01.
    if (today == 1 && (mode == 2 || mode == 4) &&
        zqtime_local_ymd(zq_local_time(), &year, &month, &day) != 0) {
        // All three parts are set again, so nothing a failed call may have left in them is stored.
        year = ZQTIME_EMPTY_YEAR;
        month = day = 1;
    }
    put_date(value, year, month, day);
}

// Clears the parts the type does not carry and keeps the others without validating them.
// Timestamps with a zone carry everything, so they reach the default and stay unchanged, as do
// unknown types.
void zqtime_reset_low(int32_t mode, zqtime* value, int32_t dtype, int32_t today)
{
    switch (dtype) {
    case NTYPE_DATE:
        put_time(value, 0, 0, 0, 0);
        value->tz = ZQTIME_TZ_NONE;
        break;
    case NTYPE_TIME:
        value->tz = ZQTIME_TZ_NONE;
        zqtime_reset_time_ymd_by_comp_mode(mode, value, today);
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        value->tz = ZQTIME_TZ_NONE;
        break;
    // Unlike NTYPE_TIME, the stored zone is kept; only the date is replaced.
    case NTYPE_TIME_TZ:
        zqtime_reset_time_ymd_by_comp_mode(mode, value, today);
        break;
    default:
        break;
    }
}

// Passes 0 for today, so a time value gets 1900-01-01 in every mode.
void zqtime_reset(void* ctx, zqtime* value, int32_t dtype)
{
    zqtime_reset_low(session_mode(ctx), value, dtype, 0);
}

// Passes 1, so in modes 2 and 4 a time value gets today's local date.
void zqtime_reset_ex(void* ctx, zqtime* value, int32_t dtype)
{
    zqtime_reset_low(session_mode(ctx), value, dtype, 1);
}

void zqtime_fill_empty(void* /*ctx*/, zqtime* value)
{
    put_all(value, ZQTIME_EMPTY_YEAR, 1, 1, 0, 0, 0, 0, ZQTIME_TZ_NONE);
}

// A byte comparison over the whole value, zone included: 1900-01-01 00:00 with zone 0 is not
// empty. A midnight NTYPE_TIME built by zqtime_encode_with_dtype has the same bytes as the empty
// value and answers 1.
int32_t zqtime_is_empty(const zqtime* value)
{
    zqtime empty;
    put_all(&empty, ZQTIME_EMPTY_YEAR, 1, 1, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    return std::memcmp(value, &empty, sizeof empty) == 0 ? 1 : 0;
}

int32_t zqtime_get_timezone(void* /*ctx*/) { return calc_var_get_default_tz_minutes(); }

}  // extern "C"
