/*
 * Date-time values and intervals together: intervals added to values, and
 * differences of values as intervals. The counts of a difference come from
 * the rounded date difference in the qualifier's smallest unit; the inputs
 * are copied first, since that difference may move a gap date of 1582.
 */
#include "scalar/datetime_interval.h"

#include <limits>

#include "scalar/interval_parse.h"
#include "scalar/scalar_local.h"
#include "scalar/zqtime_diff.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::fits32;
using ziz_scalar::floor_div;
using ziz_scalar::floor_mod;
using ziz_scalar::kMicros;
using ziz_scalar::kNanos;

constexpr int64_t kMicrosPerMinute = 60 * kMicros;
// An hour is already 3,600,000,000 microseconds, past the 32-bit range, so these units and the
// arithmetic on them stay in int64_t.
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

/* Moves year and month by whole months; the day is kept unless it passes
   the new month's end, or (month_end) follows its own month's end. */
int32_t add_interval_months(void* ctx, const zqtime* value, int64_t years, int64_t months,
                            bool month_end, zqtime* out)
{
    // Only year, month and day are changed below; the time of day, fraction and zone go from
    // decode to encode as they are.
    int32_t y, m, d, h, mi, s, f;
    int16_t zone;
    zqtime_decode(value, &y, &m, &d, &h, &mi, &s, &f, &zone);
    // Summed in 64 bits, so that an extreme interval is refused with an overflow code rather than
    // wrapping in the narrowing casts.
    const int64_t ny = y + years;
    const int64_t nm = m + months;
    if (!fits32(ny) || !fits32(nm)) {
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    }
    int32_t year = static_cast<int32_t>(ny);
    int32_t month = static_cast<int32_t>(nm);
    // The month may lie outside 1 to 12 here, as 11 + 3 = 14 or 2 - 5 = -3. Year and month have to
    // be a real calendar pair before the month's last day is looked up.
    zqtime_format_date_sign(&year, &month);
    zqtime_format_date(&year, &month, 0);
    const int32_t last = zqtime_month_end_day(ctx, year, month);
    // The second test uses the original y and m. 31 January 2023 plus one month gives 28 February
    // under both rules; 28 February 2023 plus one month gives 28 March, or 31 March with
    // month_end.
    if (d > last || (month_end && d == zqtime_month_end_day(ctx, y, m))) {
        d = last;
    }
    return zqtime_encode(ctx, out, year, month, d, h, mi, s, f, zone);
}

// Adds (sign 1) or subtracts (sign -1) all fields of the interval in one pass, from the fraction
// up to the days. The interval's fraction is in microseconds and the value's in nanoseconds, hence
// the factor 1000.
int32_t add_day_time(void* ctx, const zqtime* value, const interval_dt* iv, int sign,
                     zqtime* out, int32_t dtype)
{
    int32_t y, m, d, h, mi, s, f;
    int16_t zone;
    zqtime_decode(value, &y, &m, &d, &h, &mi, &s, &f, &zone);
    /* The time of day with floor carries, each step in 64 bits. */
    int64_t ns = f + sign * int64_t{iv->fraction} * 1000;
    // Floor division makes the carry negative when a field falls below zero: 00:00:00 minus one
    // second gives sec -1, then min -1, hour -1 and days -1, and the floor remainders below read
    // 23:59:59.
    int64_t sec = s + sign * int64_t{iv->seconds} + floor_div(ns, kNanos);
    int64_t min = mi + sign * int64_t{iv->minutes} + floor_div(sec, 60);
    int64_t hour = h + sign * int64_t{iv->hours} + floor_div(min, 60);
    const int64_t days = floor_div(hour, 24) + sign * int64_t{iv->days};
    // The hours carry and the interval's days can together pass 32 bits even though each field
    // fits.
    if (!fits32(days)) {
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    }
    // Moves y, m and d in place, so the encode below sees the new date. A failure here is returned
    // for time types too, although they drop the date change afterwards.
    int32_t rc = zqtime_date_add(ctx, &y, &m, &d, static_cast<int32_t>(days));
    if (rc != 0) {
        return rc;
    }
    rc = zqtime_encode(ctx, out, y, m, d, static_cast<int32_t>(floor_mod(hour, 24)),
                       static_cast<int32_t>(floor_mod(min, 60)),
                       static_cast<int32_t>(floor_mod(sec, 60)),
                       static_cast<int32_t>(floor_mod(ns, kNanos)), zone);
    // Runs after the encode because it works on the finished value: 23:00 plus two hours has
    // become 01:00 of the next day, and the reset leaves 01:00 as a plain time of day.
    if (rc == 0 && (dtype == NTYPE_TIME || dtype == NTYPE_TIME_TZ)) {
        zqtime_reset(ctx, out, dtype);
    }
    return rc;
}

/* a - b in a unit, rounded by the next smaller field. */
int64_t diff(void* ctx, int32_t code, const zqtime* a, const zqtime* b)
{
    zqtime first = *b;
    zqtime second = *a;
    return zqtime_datediff(ctx, code, &first, &second);
}

/* Microseconds of a - b; with no fraction digits, rounded half away from
   zero to whole seconds, so that the carry reaches the leading field. */
int64_t diff_micros(void* ctx, const zqtime* a, const zqtime* b, uint32_t qua)
{
    const int64_t u = diff(ctx, ZQTIME_DIFF_MICROSECOND, a, b);
    if (iv_qua_frac(qua) != 0) {
        return u;
    }
    // Division truncates toward zero, so r has the sign of u and each side needs its own test.
    // 59,600,000 becomes 60,000,000, later split as one minute and no seconds; -1,500,000 becomes
    // -2,000,000.
    int64_t q = u / kMicros;
    const int64_t r = u % kMicros;
    if (r >= kMicros / 2) {
        q += 1;
    } else if (r <= -kMicros / 2) {
        q -= 1;
    }
    return q * kMicros;
}

// Splits by truncating division, so every non-zero field carries the sign of u. For u =
// -90,061,500,000 the result is -1 day, -1 hour (-25 + 24), -1 minute (-1501 + 1500), -1 second
// and a fraction of -500,000. The day count of a 64-bit microsecond number always fits 32 bits.
void day_to_second(int64_t u, interval_dt* out)
{
    const int64_t days = u / kMicrosPerDay;
    out->days = static_cast<int32_t>(days);
    out->hours = static_cast<int32_t>(u / kMicrosPerHour - days * 24);
    out->minutes = static_cast<int32_t>(u / kMicrosPerMinute - (u / kMicrosPerHour) * 60);
    out->seconds = static_cast<int32_t>(u / kMicros - (u / kMicrosPerMinute) * 60);
    out->fraction = static_cast<int32_t>(u % kMicros);
}

/* The fields of a difference by the kind of qua; 0, -6115 or -6117. */
int32_t fill_day_time(void* ctx, const zqtime* a, const zqtime* b, uint32_t qua,
                      interval_dt* out)
{
    switch (iv_qua_kind(qua)) {
    case IV_DAY:
        out->days = static_cast<int32_t>(diff(ctx, ZQTIME_DIFF_DAY, a, b));
        return 0;
    case IV_DAY_TO_HOUR: {
        const int64_t h = diff(ctx, ZQTIME_DIFF_HOUR, a, b);
        // Quotient and remainder share the sign: -25 hours are -1 day and -1 hour.
        out->days = static_cast<int32_t>(h / 24);
        out->hours = static_cast<int32_t>(h % 24);
        return 0;
    }
    case IV_DAY_TO_MINUTE: {
        const int64_t m = diff(ctx, ZQTIME_DIFF_MINUTE, a, b);
        // The limit applies to the total minute count, not to the days: more than 2,147,483,647
        // minutes, about 4,083 years, is an overflow here even though the days would fit.
        if (!fits32(m)) {
            return IV_ERR_OVERFLOW;
        }
        const int64_t days = m / 1440;
        out->days = static_cast<int32_t>(days);
        out->hours = static_cast<int32_t>(m / 60 - days * 24);
        out->minutes = static_cast<int32_t>(m % 60);
        return 0;
    }
    case IV_DAY_TO_SECOND:
        day_to_second(diff_micros(ctx, a, b, qua), out);
        return 0;
    case IV_HOUR:
        out->hours = static_cast<int32_t>(diff(ctx, ZQTIME_DIFF_HOUR, a, b));
        return 0;
    case IV_HOUR_TO_MINUTE: {
        const int64_t m = diff(ctx, ZQTIME_DIFF_MINUTE, a, b);
        if (!fits32(m)) {
            return IV_ERR_OVERFLOW;
        }
        out->hours = static_cast<int32_t>(m / 60);
        out->minutes = static_cast<int32_t>(m % 60);
        return 0;
    }
    case IV_HOUR_TO_SECOND: {
        const int64_t u = diff_micros(ctx, a, b, qua);
        // Hours lead here and are not reduced by 24, so a difference of 30 hours stays 30; only
        // minutes and seconds are taken modulo 60.
        out->hours = static_cast<int32_t>(u / kMicrosPerHour);
        out->minutes = static_cast<int32_t>((u / kMicrosPerMinute) % 60);
        out->seconds = static_cast<int32_t>((u / kMicros) % 60);
        out->fraction = static_cast<int32_t>(u % kMicros);
        return 0;
    }
    case IV_MINUTE: {
        const int64_t m = diff(ctx, ZQTIME_DIFF_MINUTE, a, b);
        if (!fits32(m)) {
            return IV_ERR_OVERFLOW;
        }
        out->minutes = static_cast<int32_t>(m);
        return 0;
    }
    case IV_MINUTE_TO_SECOND: {
        const int64_t u = diff_micros(ctx, a, b, qua);
        // The leading minutes take everything above the seconds, so this quotient is the one that
        // can outgrow its field.
        if (!fits32(u / kMicrosPerMinute)) {
            return IV_ERR_OVERFLOW;
        }
        out->minutes = static_cast<int32_t>(u / kMicrosPerMinute);
        out->seconds = static_cast<int32_t>((u / kMicros) % 60);
        out->fraction = static_cast<int32_t>(u % kMicros);
        return 0;
    }
    case IV_SECOND: {
        const int64_t u = diff_micros(ctx, a, b, qua);
        // With seconds alone the 32-bit limit is reached after about 68 years.
        if (!fits32(u / kMicros)) {
            return IV_ERR_OVERFLOW;
        }
        out->seconds = static_cast<int32_t>(u / kMicros);
        out->fraction = static_cast<int32_t>(u % kMicros);
        return 0;
    }
    default:
        return IV_ERR_INVALID;
    }
}

/* The zone in minutes that a value's fields are written in. */
int32_t zone_of(void* ctx, const zqtime* v)
{
    return v->tz == ZQTIME_TZ_NONE ? zqtime_get_timezone(ctx) : v->tz;
}

int32_t to_utc(void* ctx, const zqtime* v, zqtime* out)
{
    // The zone is the offset from UTC, so it is subtracted: 10:00 at +480 minutes becomes 02:00.
    // This may change the date, which keeps differences across zones right.
    const int32_t rc = zqtime_add_by_fmt(ctx, v, ZQTIME_DP_MINUTE, -zone_of(ctx, v), out);
    out->tz = 0;
    return rc;
}

/* A time of day moved to UTC on its own date: the shift wraps by a day
   whichever way it would leave the date. */
int32_t time_to_utc(void* ctx, const zqtime* v, zqtime* out)
{
    const int32_t zone = zone_of(ctx, v);
    // Whole minutes suffice to find the wrap, since the shift never touches seconds or the
    // fraction.
    const int32_t utc = zqtime_get_hour(v) * 60 + zqtime_get_min(v) - zone;
    int32_t shift = -zone;
    if (utc < 0) {
        // 02:00 at +480 gives utc -360, so the shift becomes 960 and the result is 18:00 on the
        // same date. In the other direction, 22:00 at -300 gives 1620, a shift of -1140 and 03:00.
        shift += 1440;
    } else if (utc >= 1440) {
        shift -= 1440;
    }
    const int32_t rc = zqtime_add_by_fmt(ctx, v, ZQTIME_DP_MINUTE, shift, out);
    out->tz = 0;
    return rc;
}

}  // namespace

extern "C" int32_t datetime_add_interval_ym(void* ctx, const zqtime* value,
                                            const interval_ym* iv, zqtime* out)
{
    return add_interval_months(ctx, value, iv->years, iv->months, false, out);
}

extern "C" int32_t datetime_sub_interval_ym(void* ctx, const zqtime* value,
                                            const interval_ym* iv, zqtime* out)
{
    // Widened before the negation, since the smallest 32-bit value has no positive counterpart in
    // 32 bits.
    return add_interval_months(ctx, value, -int64_t{iv->years}, -int64_t{iv->months}, false, out);
}

extern "C" int32_t zqtime_date_add_iv_ym(void* ctx, const zqtime* value, const interval_ym* iv,
                                         zqtime* out)
{
    return add_interval_months(ctx, value, iv->years, iv->months, true, out);
}

extern "C" int32_t zqtime_add_interval_dt(void* ctx, const zqtime* value,
                                          const interval_dt* iv, zqtime* out, int32_t dtype)
{
    return add_day_time(ctx, value, iv, 1, out, dtype);
}

extern "C" int32_t zqtime_sub_interval_dt(void* ctx, const zqtime* value,
                                          const interval_dt* iv, zqtime* out, int32_t dtype)
{
    return add_day_time(ctx, value, iv, -1, out, dtype);
}

extern "C" int32_t datetime_add_interval_dt(void* ctx, const zqtime* value,
                                            const interval_dt* iv, zqtime* out)
{
    return add_day_time(ctx, value, iv, 1, out, NTYPE_DATETIME);
}

extern "C" int32_t datetime_sub_interval_dt(void* ctx, const zqtime* value,
                                            const interval_dt* iv, zqtime* out)
{
    return add_day_time(ctx, value, iv, -1, out, NTYPE_DATETIME);
}

extern "C" int32_t datetime_sub_datetime_into_interval_ym(void* ctx, const zqtime* a,
                                                          const zqtime* b, interval_ym* out,
                                                          uint32_t qua)
{
    // Cleared first, then given its qualifier, so fields that the kind does not fill hold no old
    // values. A day-time kind returns IV_ERR_INVALID with out already reset.
    zqdt_clear_interval_ym_info(out);
    out->interval_qua = qua;
    switch (iv_qua_kind(qua)) {
    case IV_YEAR:
        out->years = static_cast<int32_t>(diff(ctx, ZQTIME_DIFF_YEAR, a, b));
        return 0;
    case IV_YEAR_TO_MONTH: {
        const int64_t m = diff(ctx, ZQTIME_DIFF_MONTH, a, b);
        // -14 months become -1 year and -2 months.
        out->years = static_cast<int32_t>(m / 12);
        out->months = static_cast<int32_t>(m % 12);
        return 0;
    }
    case IV_MONTH:
        out->months = static_cast<int32_t>(diff(ctx, ZQTIME_DIFF_MONTH, a, b));
        return 0;
    default:
        return IV_ERR_INVALID;
    }
}

extern "C" int32_t datetime_sub_datetime_into_interval_dt(void* ctx, const zqtime* a,
                                                          const zqtime* b, interval_dt* out,
                                                          uint32_t qua)
{
    zqdt_clear_interval_dt_info(out);
    out->interval_qua = qua;
    const int32_t rc = fill_day_time(ctx, a, b, qua, out);
    if (rc != 0) {
        return rc;
    }
    // The fields are filled before they are checked, and the check's code is the result.
    return interval_dt_validate(out, IV_OWN_WORD);
}

extern "C" int32_t datetime_sub_datetime_into_ivdt(void* ctx, const zqtime* a, const zqtime* b,
                                                   interval_dt* out)
{
    // The caller must set out->interval_qua beforehand. It is read before the clear and put back
    // after it, so the clear cannot lose it. Its fraction digits decide the rounding; the split is
    // day to second whatever its kind.
    const uint32_t qua = out->interval_qua;
    zqdt_clear_interval_dt_info(out);
    out->interval_qua = qua;
    day_to_second(diff_micros(ctx, a, b, qua), out);
    return interval_dt_validate(out, IV_OWN_WORD);
}

extern "C" int32_t datetime_sub_datetime_into_interval_dttz(void* ctx, const zqtime* a,
                                                            const zqtime* b, interval_dt* out,
                                                            uint32_t qua)
{
    zqtime ua, ub;
    int32_t rc = to_utc(ctx, a, &ua);
    if (rc == 0) {
        rc = to_utc(ctx, b, &ub);
    }
    // On a failed conversion out is left untouched, as it is first written by the call below.
    if (rc != 0) {
        return rc;
    }
    return datetime_sub_datetime_into_interval_dt(ctx, &ua, &ub, out, qua);
}

extern "C" int32_t time_sub_time_into_interval_dttz(void* ctx, const zqtime* a, const zqtime* b,
                                                    interval_dt* out, uint32_t qua)
{
    zqtime ua, ub;
    // Each time stays on its own date, so for two values on the same date the difference stays
    // within a day, and its sign follows their UTC times of day.
    int32_t rc = time_to_utc(ctx, a, &ua);
    if (rc == 0) {
        rc = time_to_utc(ctx, b, &ub);
    }
    if (rc != 0) {
        return rc;
    }
    return datetime_sub_datetime_into_interval_dt(ctx, &ua, &ub, out, qua);
}
