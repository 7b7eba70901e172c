/*
 * Defaults and cross-checks of the format-driven parser: the base value the
 * working fields start from, the zone of zoned results, and the checks of a
 * day of the year, a second of the day and a weekday against the fields
 * that a format may give beside them.
 */
#include "datefmt/dfm_check.h"

#include <cstdlib>

#include "datefmt/dfm_parse.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_week.h"

namespace {

using ziz_dfm::zoned_type;

// ZQTIME_TZ_NONE marks a zone nobody has set yet, so the session zone from info stands in; another
// value, 0 included, is kept as it is.
int32_t base_zone(const zqtime_info* info, int32_t zone)
{
    return zone == ZQTIME_TZ_NONE ? info->tz : zone;
}

// The month must already be in 1..12, because month - 1 indexes the table without a check. The
// table holds the days of a common year, so the leap day is added from March on: 1 March is 59 + 1
// = 60, or 61 in a leap year.
int32_t day_of_year_of(int32_t mode, int32_t year, int32_t month, int32_t day)
{
    int32_t n = global_days_befor_month[month - 1] + day;
    if (month >= 3 && zqtime_is_leap_year(mode, year))
        ++n;
    return n;
}

/* The whole date and the time of the fields under the mode's calendar. */
int32_t check_fields_date(int32_t mode, dfm_date_fields* f)
{
    // This call may write to the fields: a date of three zeros leaves here as today's date, and
    // the callers then go on with that date.
    const int32_t rc = dfm_check_date_or_today(mode, &f->year, &f->month, &f->day);
    if (rc < 0)
        return rc;
    return zqtime_time_validate(f->hour, f->minute, f->second, f->fraction);
}

}  // namespace

// Three zeros return before the range checks. Otherwise the order of the checks matters: the day
// is tested last because the length of the month can only be looked up for a year and month
// already known to be valid. The pointers are read and, except for the three zeros, left as they
// were.
int32_t dfm_check_date_or_today(int32_t mode, int32_t* year, int32_t* month, int32_t* day)
{
    if (*year == 0 && *month == 0 && *day == 0)
        return zqtime_local_ymd(zq_local_time(), year, month, day);
    if (*year < ZQTIME_YEAR_MIN || *year > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_YEAR;
    if (*month < 1 || *month > 12)
        return ZQTIME_ERR_MONTH;
    if (*day < 1 || *day > zqtime_month_days(mode, *year, *month))
        return ZQTIME_ERR_DAY;
    return 0;
}

// The zone worked out here is only validated and never stored in fields; tzh_sign is set to
// DFM_TZ_NONE, so dfm_date_set_tz later sees no zone as given. The fields are filled before the
// checks, so they are overwritten even when an error code is returned.
int32_t zqtime_dfm_default(void* ctx, dfm_date_fields* fields, const zqtime_info* info)
{
    int32_t year = ZQTIME_EMPTY_YEAR;
    int32_t month = 1;
    int32_t zone = ZQTIME_TZ_NONE;
    const int32_t mode = info->compatible_mode;
    if (mode == 3 || mode == 7) {
        if (zoned_type(info->dtype))
            zone = mode == 3 ? 0 : info->tz;
    } else {
        // Only the year and month of the current time survive. The decoded day is dropped, since
        // the base date is the first of the month.
        const zqtime now = zqtime_now(ctx, 6);
        int32_t day = 0;
        zqtime_decode_date(&now, &year, &month, &day);
        zone = zoned_type(info->dtype) ? info->tz : ZQTIME_TZ_NONE;
    }
    *fields = dfm_date_fields{};
    fields->year = year;
    fields->month = month;
    fields->day = 1;
    fields->tzh_sign = DFM_TZ_NONE;
    if (year < ZQTIME_YEAR_MIN || year > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_YEAR;
    if (month < 1 || month > 12)
        return ZQTIME_ERR_MONTH;
    return zqtime_tz_validate(zone);
}

// Without TZH and TZM the zone is the base zone and is not range-checked. On an error *zone keeps
// its old value.
int32_t dfm_date_set_tz(const zqtime_info* info, int32_t* zone, const dfm_date_fields* fields)
{
    const bool tzh = fields->tzh_sign != DFM_TZ_NONE;
    const bool tzm = fields->tzm_given != 0;
    if (!tzh && !tzm) {
        *zone = base_zone(info, *zone);
        return 0;
    }
    const int32_t base = base_zone(info, *zone);
    int32_t result;
    if (!tzh) {
        // TZM alone replaces the minutes and keeps the hours and sign of the base zone. Working on
        // the magnitude keeps the minutes on the same side of zero: base -330 with TZM 15 gives
        // 300 + 15 = 315, hence -315.
        const int32_t magnitude = std::abs(base) / 60 * 60 + fields->tzm;
        result = base < 0 ? -magnitude : magnitude;
    } else {
        // The sign is held apart from the hours and applied last, so it covers the minutes too and
        // is not lost for zero hours: TZH -00 with TZM 30 gives 30, then -30.
        result = fields->tzh * 60 + (tzm ? fields->tzm : base % 60);
        if (fields->tzh_sign == DFM_TZ_MINUS)
            result = -result;
    }
    if (result < ZQTIME_TZ_MIN || result > ZQTIME_TZ_MAX)
        return ZQTIME_ERR_ZONE;
    *zone = result;
    return 0;
}

int32_t zqtime_dfm_calc_sec_of_day(const dfm_date_fields* fields)
{
    return fields->hour * 3600 + fields->minute * 60 + fields->second;
}

// The inverse of zqtime_dfm_calc_sec_of_day: 3723 splits into 1, 2 and 3. Nothing limits seconds
// to one day, so 86400 would give hour 24.
void zqtime_dfm_calc_time_by_sec_of_day(int32_t seconds, int32_t* hour, int32_t* minute,
                                        int32_t* second)
{
    *hour = seconds / 3600;
    *minute = seconds % 3600 / 60;
    *second = seconds % 60;
}

int32_t zqtime_info_from_day_of_year(int32_t compatible_mode, int32_t day_of_year, int32_t year,
                                     int32_t* month, int32_t* day)
{
    const int32_t leap = zqtime_is_leap_year(compatible_mode, year);
    if (day_of_year < 1 || day_of_year > 365 + leap)
        return DFM_ERR_DAY_OF_YEAR;
    // The search runs down from December to the last month that starts before the day; January
    // needs no test. Day 60 stops at March in a common year, as 60 > 59, and becomes 1 March. In a
    // leap year 60 <= 59 + 1 moves on to February, day 60 - 31 = 29.
    int32_t m = 12;
    while (m > 1 && day_of_year <= global_days_befor_month[m - 1] + (m >= 3 ? leap : 0))
        --m;
    *month = m;
    *day = day_of_year - global_days_befor_month[m - 1] - (m >= 3 ? leap : 0);
    return 0;
}

int32_t dfm_day_of_year_adjust_month_day(int32_t compatible_mode, dfm_date_fields* fields)
{
    // With both month and day given nothing is derived and DDD is only compared. check_fields_date
    // runs first, so the month is in range before day_of_year_of indexes with it, and a bad time
    // of day fails here as well.
    if (fields->month_given && fields->day_given) {
        int32_t rc = check_fields_date(compatible_mode, fields);
        if (rc < 0)
            return rc;
        // The day is adjusted before the comparison and stays adjusted in fields, so DDD has to
        // agree with the moved day.
        zqtime_glgl_adjust_day(compatible_mode, fields->year, fields->month, &fields->day);
        if (day_of_year_of(compatible_mode, fields->year, fields->month, fields->day) !=
            fields->day_of_year)
            return ZQTIME_ERR_DAY_CHECK;
        return 0;
    }
    int32_t month = 0;
    int32_t day = 0;
    int32_t rc =
        zqtime_info_from_day_of_year(compatible_mode, fields->day_of_year, fields->year, &month, &day);
    if (rc < 0)
        return rc;
    // A month or day given alone must match the derived one. Both tests come before the writes, so
    // a mismatch leaves fields unchanged.
    if (fields->month_given && fields->month != month)
        return ZQTIME_ERR_DAY_CHECK;
    if (fields->day_given && fields->day != day)
        return ZQTIME_ERR_DAY_CHECK;
    fields->month = month;
    fields->month_given = 1;
    fields->day = day;
    fields->day_given = 1;
    return 0;
}

int32_t dfm_sec_of_day_adjust_time(dfm_date_fields* fields)
{
    // With all three parts given they are only compared with the seconds of the day, and fields
    // stay as they are.
    if (fields->hour_elem != 0 && fields->minute_given && fields->second_given)
        return zqtime_dfm_calc_sec_of_day(fields) == fields->sec_of_day ? 0 : ZQTIME_ERR_DAY_CHECK;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    zqtime_dfm_calc_time_by_sec_of_day(fields->sec_of_day, &hour, &minute, &second);
    // A nonzero hour_elem means that an hour was read. A derived hour is on the 24-hour clock, so
    // it is recorded as DFM_HH24. The parts are settled one after another, so a mismatch in the
    // minute or second can leave the earlier parts already filled in.
    if (fields->hour_elem != 0) {
        if (fields->hour != hour)
            return ZQTIME_ERR_DAY_CHECK;
    } else {
        fields->hour = hour;
        fields->hour_elem = DFM_HH24;
    }
    if (fields->minute_given && fields->minute != minute)
        return ZQTIME_ERR_DAY_CHECK;
    fields->minute = minute;
    fields->minute_given = 1;
    if (fields->second_given && fields->second != second)
        return ZQTIME_ERR_DAY_CHECK;
    fields->second = second;
    fields->second_given = 1;
    return 0;
}

int32_t dfm_day_of_week_check(int32_t compatible_mode, dfm_date_fields* fields)
{
    int32_t rc = check_fields_date(compatible_mode, fields);
    if (rc < 0)
        return rc;
    // A day inside the calendar gap is moved to the 15th in fields itself, so the caller sees the
    // change, and the weekday is taken from the moved date.
    if (zqtime_cmp_with_glgl(fields->year, fields->month, fields->day) == ZQTIME_GLGL_IN_GAP)
        fields->day = 15;
    zqtime v;
    zqtime_encode_without_check(&v, fields->year, fields->month, fields->day, 0, 0, 0, 0,
                                ZQTIME_TZ_NONE);
    // The weekday in fields counts one higher than the function's result, hence the + 1.
    return zqtime_day_of_week_by_mode(compatible_mode, &v) + 1 == fields->weekday ? 0
                                                                                  : DFM_ERR_WEEKDAY;
}
