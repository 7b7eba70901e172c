/*
 * Date-time record forms: the date part (year, month, day in 24 bits), the
 * time part (hour, minute, second and a 20-bit microsecond or 30-bit
 * nanosecond fraction), the zone word, and the older 12-byte layout. Every
 * field is put in and taken out with shifts and masks, byte by byte.
 */
#include "scalar/zqtime_rec.h"

#include "scalar/zqtime_fields.h"

using namespace ziz_zqtime;

namespace {

constexpr uint32_t kYearMask = (1u << ZQDT_YEAR_BITS) - 1;
constexpr uint32_t kMonthMask = (1u << ZQDT_MONTH_BITS) - 1;
constexpr uint32_t kDayMask = (1u << ZQDT_DAY_BITS) - 1;
constexpr uint32_t kHourMask = (1u << ZQDT_HOUR_BITS) - 1;
constexpr uint32_t kMinMask = (1u << ZQDT_MIN_BITS) - 1;
constexpr uint32_t kSecMask = (1u << ZQDT_SEC_BITS) - 1;
constexpr uint64_t kUsecMask = (1ull << ZQDT_USEC_BITS) - 1;
constexpr uint64_t kNsecMask = (1ull << ZQDT_NSEC_BITS) - 1;
/* A 15-bit year above this is a negative year stored as year + 32768. */
constexpr int32_t kYearStoredMax = 9999;
constexpr int32_t kYearWrap = 1 << ZQDT_YEAR_BITS;
constexpr int32_t kUnitsPerMicro = 1000;

void put_date_part(const zqtime* v, uint8_t* out)
{
    const uint32_t d = (static_cast<uint32_t>(v->year) & kYearMask) |
                       (static_cast<uint32_t>(v->month) & kMonthMask) << ZQDT_MONTH_BIT |
                       (static_cast<uint32_t>(v->day) & kDayMask) << ZQDT_DAY_BIT;
    out[0] = static_cast<uint8_t>(d);
    out[1] = static_cast<uint8_t>(d >> 8);
    out[2] = static_cast<uint8_t>(d >> 16);
}

void get_date_part(const uint8_t* in, zqtime* out)
{
    const uint32_t d = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                       static_cast<uint32_t>(in[2]) << 16;
    int32_t year = static_cast<int32_t>(d & kYearMask);
    if (year > kYearStoredMax)
        year -= kYearWrap;
    set_date(out, year, (d >> ZQDT_MONTH_BIT) & kMonthMask, (d >> ZQDT_DAY_BIT) & kDayMask);
}

/* Writes 5 bytes (microseconds) or 6 (nanoseconds); the bits after the
   fraction are 0. */
void put_time_part(const zqtime* v, int32_t nanosecond, uint8_t* out)
{
    const uint64_t f = nanosecond ? (fraction(v) & kNsecMask) : ((fraction(v) / kUnitsPerMicro) & kUsecMask);
    const uint64_t t = (static_cast<uint64_t>(v->hour) & kHourMask) |
                       (static_cast<uint64_t>(v->minute) & kMinMask) << ZQDT_MIN_BIT |
                       (static_cast<uint64_t>(v->second) & kSecMask) << ZQDT_SEC_BIT |
                       f << ZQDT_FRAC_BIT;
    out[0] = static_cast<uint8_t>(t);
    out[1] = static_cast<uint8_t>(t >> 8);
    out[2] = static_cast<uint8_t>(t >> 16);
    out[3] = static_cast<uint8_t>(t >> 24);
    out[4] = static_cast<uint8_t>(t >> 32);
    if (nanosecond)
        out[5] = static_cast<uint8_t>(t >> 40);
}

void get_time_part(const uint8_t* in, int32_t nanosecond, zqtime* out)
{
    uint64_t t = static_cast<uint64_t>(in[0]) | static_cast<uint64_t>(in[1]) << 8 |
                 static_cast<uint64_t>(in[2]) << 16 | static_cast<uint64_t>(in[3]) << 24 |
                 static_cast<uint64_t>(in[4]) << 32;
    if (nanosecond)
        t |= static_cast<uint64_t>(in[5]) << 40;
    const uint64_t f = t >> ZQDT_FRAC_BIT;
    set_time(out, static_cast<uint32_t>(t & kHourMask),
             static_cast<uint32_t>((t >> ZQDT_MIN_BIT) & kMinMask),
             static_cast<uint32_t>((t >> ZQDT_SEC_BIT) & kSecMask),
             nanosecond ? static_cast<uint32_t>(f & kNsecMask)
                        : static_cast<uint32_t>(f & kUsecMask) * kUnitsPerMicro);
}

void put_zone(int32_t zone, uint8_t* out)
{
    const auto z = static_cast<uint16_t>(zone);
    out[0] = static_cast<uint8_t>(z);
    out[1] = static_cast<uint8_t>(z >> 8);
}

int16_t get_zone(const uint8_t* in)
{
    return static_cast<int16_t>(static_cast<uint16_t>(in[0] | in[1] << 8));
}

/* What a form without a date reads as: 1900-01-01. */
void set_time_date(zqtime* out)
{
    set_date(out, ZQTIME_EMPTY_YEAR, 1, 1);
}

}  // namespace

void zqdt_date_encode_fast(const zqtime* value, uint8_t* out)
{
    put_date_part(value, out);
}

void zqdt_time_encode_fast(const zqtime* value, uint8_t* out)
{
    put_time_part(value, 0, out);
}

void zqdt_time_tz_encode_fast(const zqtime* value, uint8_t* out)
{
    put_time_part(value, 0, out);
    put_zone(value->tz, out + ZQTIME_REC_TIME_PART_LEN);
}

void zqdt_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out)
{
    put_date_part(value, out);
    put_time_part(value, dtype == NTYPE_DATETIME2, out + ZQTIME_REC_DATE_LEN);
}

void zqdt_tz_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out)
{
    const int32_t nanosecond = dtype == NTYPE_DATETIME2_TZ;
    put_date_part(value, out);
    put_time_part(value, nanosecond, out + ZQTIME_REC_DATE_LEN);
    put_zone(value->tz, out + ZQTIME_REC_DATE_LEN +
                            (nanosecond ? ZQTIME_REC_TIME2_PART_LEN : ZQTIME_REC_TIME_PART_LEN));
}

void zqdt_encode_fast(const zqtime* value, uint8_t* out)
{
    zqdt_encode_fast_low(value, NTYPE_DATETIME, out);
}

void zqdt2_encode_fast(const zqtime* value, uint8_t* out)
{
    zqdt_encode_fast_low(value, NTYPE_DATETIME2, out);
}

void zqdt_tz_encode_fast(const zqtime* value, uint8_t* out)
{
    zqdt_tz_encode_fast_low(value, NTYPE_DATETIME_TZ, out);
}

void zqdt2_tz_encode_fast(const zqtime* value, uint8_t* out)
{
    zqdt_tz_encode_fast_low(value, NTYPE_DATETIME2_TZ, out);
}

void zq_date_decode_fast(const uint8_t* bytes, zqtime* out)
{
    get_date_part(bytes, out);
    set_time(out, 0, 0, 0, 0);
    out->tz = ZQTIME_TZ_NONE;
}

void zq_time_decode_fast(const uint8_t* bytes, zqtime* out)
{
    set_time_date(out);
    get_time_part(bytes, 0, out);
    out->tz = ZQTIME_TZ_NONE;
}

void zq_time_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    set_time_date(out);
    get_time_part(bytes, 0, out);
    out->tz = get_zone(bytes + ZQTIME_REC_TIME_PART_LEN);
}

void zqdt_decode_fast_low(const uint8_t* bytes, int32_t nanosecond, zqtime* out)
{
    get_date_part(bytes, out);
    get_time_part(bytes + ZQTIME_REC_DATE_LEN, nanosecond, out);
    out->tz = ZQTIME_TZ_NONE;
}

void zqdt_decode_fast(const uint8_t* bytes, zqtime* out)
{
    zqdt_decode_fast_low(bytes, 0, out);
}

void zqdt2_decode_fast(const uint8_t* bytes, zqtime* out)
{
    zqdt_decode_fast_low(bytes, 1, out);
}

void zqdt_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    zqdt_decode_fast_low(bytes, 0, out);
    out->tz = get_zone(bytes + ZQTIME_REC_DATE_LEN + ZQTIME_REC_TIME_PART_LEN);
}

void zqdt2_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    zqdt_decode_fast_low(bytes, 1, out);
    out->tz = get_zone(bytes + ZQTIME_REC_DATE_LEN + ZQTIME_REC_TIME2_PART_LEN);
}

int32_t zqtime_write_to_rec4(void* ctx, const zqtime* value, int32_t dtype, uint8_t* out,
                             int32_t shift_flag, int16_t minutes)
{
    switch (dtype) {
    case NTYPE_DATE:
        put_date_part(value, out);
        return ZQTIME_REC_DATE_LEN;
    case NTYPE_TIME:
        put_time_part(value, 0, out);
        return ZQTIME_REC_TIME_LEN;
    case NTYPE_TIME_TZ:
        zqdt_time_tz_encode_fast(value, out);
        return ZQTIME_REC_TIME_TZ_LEN;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2: {
        /* A shift past the valid years cannot be reported from here; the
           value is then written as it was given. */
        zqtime shifted;
        const zqtime* v = value;
        if (shift_flag != 0 && minutes != 0 &&
            zqtime_add_by_fmt(ctx, value, ZQTIME_DP_MINUTE, minutes, &shifted) == 0)
            v = &shifted;
        zqdt_encode_fast_low(v, dtype, out);
        return dtype == NTYPE_DATETIME ? ZQTIME_REC_DATETIME_LEN : ZQTIME_REC_DATETIME2_LEN;
    }
    case NTYPE_DATETIME_TZ:
        zqdt_tz_encode_fast_low(value, dtype, out);
        return ZQTIME_REC_DATETIME_TZ_LEN;
    case NTYPE_DATETIME2_TZ:
        zqdt_tz_encode_fast_low(value, dtype, out);
        return ZQTIME_REC_DATETIME2_TZ_LEN;
    default:
        return 0;
    }
}

zqtime zqtime_from_rec4(void* ctx, const uint8_t* bytes, int32_t dtype, int32_t shift_flag,
                        int16_t minutes)
{
    zqtime v{};
    switch (dtype) {
    case NTYPE_DATE:
        zq_date_decode_fast(bytes, &v);
        break;
    case NTYPE_TIME:
        zq_time_decode_fast(bytes, &v);
        break;
    case NTYPE_TIME_TZ:
        zq_time_tz_decode_fast(bytes, &v);
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        zqdt_decode_fast_low(bytes, dtype == NTYPE_DATETIME2, &v);
        if (shift_flag != 0 && minutes != 0) {
            zqtime shifted;
            if (zqtime_add_by_fmt(ctx, &v, ZQTIME_DP_MINUTE, minutes, &shifted) == 0)
                v = shifted;
        }
        break;
    case NTYPE_DATETIME_TZ:
        zqdt_tz_decode_fast(bytes, &v);
        break;
    case NTYPE_DATETIME2_TZ:
        zqdt2_tz_decode_fast(bytes, &v);
        break;
    default:
        break;
    }
    return v;
}

void zqtime_org_construct(uint8_t* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                          int32_t minute, int32_t second, int32_t microseconds, int32_t zone)
{
    const auto y = static_cast<uint16_t>(year);
    const auto us = static_cast<uint32_t>(microseconds);
    out[0] = static_cast<uint8_t>(y);
    out[1] = static_cast<uint8_t>(y >> 8);
    out[2] = static_cast<uint8_t>(month);
    out[3] = static_cast<uint8_t>(day);
    out[4] = static_cast<uint8_t>(hour);
    out[5] = static_cast<uint8_t>(minute);
    out[6] = static_cast<uint8_t>(second);
    out[7] = static_cast<uint8_t>(us);
    out[8] = static_cast<uint8_t>(us >> 8);
    out[9] = static_cast<uint8_t>(us >> 16);
    put_zone(zone, out + 10);
}

void zqtime_org_deconstruct(const uint8_t* bytes, int32_t* year, int32_t* month, int32_t* day,
                            int32_t* hour, int32_t* minute, int32_t* second,
                            int32_t* microseconds, int32_t* zone)
{
    *year = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    *month = bytes[2];
    *day = bytes[3];
    *hour = bytes[4];
    *minute = bytes[5];
    *second = bytes[6];
    *microseconds = static_cast<int32_t>(bytes[7] | bytes[8] << 8 | bytes[9] << 16);
    *zone = get_zone(bytes + 10);
}

int32_t zqtime_to_org_fmt(const zqtime* value, uint8_t* out)
{
    zqtime_org_construct(out, value->year, value->month, value->day, value->hour, value->minute,
                         value->second, static_cast<int32_t>(fraction(value) / kUnitsPerMicro),
                         value->tz);
    return ZQTIME_ORG_LEN;
}

int32_t zqtime_from_org_fmt(const uint8_t* bytes, zqtime* out)
{
    int32_t year, month, day, hour, minute, second, us, zone;
    zqtime_org_deconstruct(bytes, &year, &month, &day, &hour, &minute, &second, &us, &zone);
    set_date(out, year, static_cast<uint32_t>(month), static_cast<uint32_t>(day));
    set_time(out, static_cast<uint32_t>(hour), static_cast<uint32_t>(minute),
             static_cast<uint32_t>(second), static_cast<uint32_t>(us) * kUnitsPerMicro);
    out->tz = static_cast<int16_t>(zone);
    return ZQTIME_ORG_LEN;
}
