/*
 * Date-time comparisons and hash folds. Every field compares as a signed
 * number; zoned values reduce to their minute in UTC (64-bit, no wrap) and
 * then compare the second and the fraction, so that the folds, which take
 * the same minute, agree with equality.
 */
#include "scalar/zqtime_cmp.h"

#include <string.h>

#include "scalar/scalar_local.h"
#include "scalar/zqtime_fields.h"

using namespace ziz_zqtime;

namespace {

using ziz_scalar::floor_div;
using ziz_scalar::order;

constexpr int64_t kMinutesPerDay = 1440;
constexpr uint32_t kNanosPerMicro = 1000;

int32_t date_order(const zqtime* a, const zqtime* b)
{
    if (int32_t r = order<int32_t>(a->year, b->year))
        return r;
    if (int32_t r = order<int32_t>(a->month, b->month))
        return r;
    return order<int32_t>(a->day, b->day);
}

/* Second, then fraction: the tail of every comparison. */
int32_t second_order(const zqtime* a, const zqtime* b)
{
    if (int32_t r = order<int32_t>(a->second, b->second))
        return r;
    return order<int64_t>(fraction(a), fraction(b));
}

int32_t time_order(const zqtime* a, const zqtime* b)
{
    if (int32_t r = order<int32_t>(a->hour, b->hour))
        return r;
    if (int32_t r = order<int32_t>(a->minute, b->minute))
        return r;
    return second_order(a, b);
}

/* The minute of day in UTC, without wrap: hour * 60 + minute - zone. */
int64_t utc_minute_of_day(const zqtime* v, int32_t zone)
{
    return int64_t{v->hour} * 60 + v->minute - zone;
}

/* The minute since day 0 in UTC: N(date) * 1440 + minute of day. */
int64_t utc_minute(const zqtime* v)
{
    const int64_t days = zqtime_calc_n_days_from_zero(v->year, v->month, v->day);
    return days * kMinutesPerDay +
           utc_minute_of_day(v, zone_or_default(v->tz, ZQTIME_CMP_DEFAULT_TZ));
}

/* The UTC day and minute of day of a TIMESTAMP WITH TIME ZONE. */
void utc_day_and_minute(const zqtime* v, uint32_t* day, uint32_t* minute)
{
    const int64_t t = utc_minute_of_day(v, zone_or_default(v->tz, ZQTIME_CMP_DEFAULT_TZ));
    const int64_t carry = floor_div(t, kMinutesPerDay);
    *day = static_cast<uint32_t>(zqtime_calc_n_days_from_zero(v->year, v->month, v->day) + carry);
    *minute = static_cast<uint32_t>(t - carry * kMinutesPerDay);
}

/* The minute of day in UTC of a TIME WITH TIME ZONE, a negative one moved
   into the day; minutes past 1439 stay as they are. */
uint32_t utc_time_minute(const zqtime* v)
{
    const int64_t t = utc_minute_of_day(v, zone_or_default(v->tz, ZQTIME_CMP_DEFAULT_TZ));
    return static_cast<uint32_t>(t < 0 ? t + kMinutesPerDay : t);
}

uint32_t micros(const zqtime* v)
{
    return fraction(v) / kNanosPerMicro;
}

bool same_bytes(const zqtime* a, const zqtime* b, size_t from, size_t to)
{
    return memcmp(reinterpret_cast<const uint8_t*>(a) + from,
                  reinterpret_cast<const uint8_t*>(b) + from, to - from) == 0;
}

/* Byte ranges of zqtime: date 0-3, time 4-9, zone 10-11, fraction's top 12. */
constexpr size_t kDateBegin = 0;
constexpr size_t kTimeBegin = 4;
constexpr size_t kZoneBegin = 10;
constexpr size_t kHighBegin = 12;
constexpr size_t kEnd = ZQTIME_SIZE;

}  // namespace

int32_t zqtime_date_cmp(const zqtime* a, const zqtime* b)
{
    return date_order(a, b);
}

int32_t zqtime_time_cmp(const zqtime* a, const zqtime* b)
{
    return time_order(a, b);
}

int32_t zqtime_cmp(const zqtime* a, const zqtime* b)
{
    if (int32_t r = date_order(a, b))
        return r;
    return time_order(a, b);
}

int32_t zqtime_time_tz_cmp(const zqtime* a, const zqtime* b, int32_t default_zone)
{
    const int32_t fallback = zone_or_default(default_zone, ZQTIME_CMP_DEFAULT_TZ);
    if (int32_t r = order(utc_minute_of_day(a, zone_or_default(a->tz, fallback)),
                          utc_minute_of_day(b, zone_or_default(b->tz, fallback))))
        return r;
    return second_order(a, b);
}

int32_t zqtime_datetime_tz_cmp(const zqtime* a, const zqtime* b)
{
    if (a->tz == b->tz)
        return zqtime_cmp(a, b);
    if (int32_t r = order(utc_minute(a), utc_minute(b)))
        return r;
    return second_order(a, b);
}

int32_t zqtime_compare(const zqtime* first, const zqtime* second, int32_t field)
{
    int32_t r = 0;
    switch (field) {
    case ZQTIME_FIELD_MONTH:
        if ((r = order<int32_t>(second->month, first->month)))
            return r;
        [[fallthrough]];
    case ZQTIME_FIELD_DAY:
        if ((r = order<int32_t>(second->day, first->day)))
            return r;
        [[fallthrough]];
    case ZQTIME_FIELD_HOUR:
        if ((r = order<int32_t>(second->hour, first->hour)))
            return r;
        [[fallthrough]];
    case ZQTIME_FIELD_MINUTE:
        if ((r = order<int32_t>(second->minute, first->minute)))
            return r;
        [[fallthrough]];
    case ZQTIME_FIELD_SECOND:
        if ((r = order<int32_t>(second->second, first->second)))
            return r;
        [[fallthrough]];
    case ZQTIME_FIELD_FRACTION:
        return order<int64_t>(fraction(second), fraction(first));
    default:
        return 0;
    }
}

void zqtime_datediff_adjust(const zqtime* a, const zqtime* b, int32_t field, int64_t* count)
{
    if (*count > 0 && zqtime_compare(a, b, field) == -1)
        --*count;
    else if (*count < 0 && zqtime_compare(a, b, field) == 1)
        ++*count;
}

int32_t zqtime_is_equ_low(const zqtime* a, const zqtime* b, int32_t dtype)
{
    bool equal;
    switch (dtype) {
    case NTYPE_DATE:
        equal = same_bytes(a, b, kDateBegin, kTimeBegin);
        break;
    case NTYPE_TIME:
        equal = same_bytes(a, b, kTimeBegin, kZoneBegin) && same_bytes(a, b, kHighBegin, kEnd);
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        equal = same_bytes(a, b, kDateBegin, kZoneBegin) && same_bytes(a, b, kHighBegin, kEnd);
        break;
    case NTYPE_TIME_TZ:
        equal = same_bytes(a, b, kTimeBegin, kEnd);
        break;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        equal = same_bytes(a, b, kDateBegin, kEnd);
        break;
    default:
        equal = true;
        break;
    }
    return equal ? 1 : 0;
}

uint32_t zqtime_datetime_tz_get_hash_fold(const zqtime* value)
{
    uint32_t day, minute;
    utc_day_and_minute(value, &day, &minute);
    return day + minute + value->second + micros(value);
}

uint32_t zqtime_datetime_tz_get_hash_fold_fnv1a(const zqtime* value)
{
    uint32_t day, minute;
    utc_day_and_minute(value, &day, &minute);
    return day + 3 * minute + 59u * value->second + micros(value) - 1;
}

uint32_t zqtime_time_tz_get_hash_fold(const zqtime* value)
{
    return utc_time_minute(value) + value->second + micros(value);
}

uint32_t zqtime_time_tz_get_hash_fold_fnv1a(const zqtime* value)
{
    return 3 * utc_time_minute(value) + 59u * value->second + micros(value) - 1;
}
