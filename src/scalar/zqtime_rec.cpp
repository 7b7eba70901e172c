/*
 * Date-time record forms: the date part (year, month, day in 24 bits), the
 * time part (hour, minute, second and a 20-bit microsecond or 30-bit
 * nanosecond fraction), the zone word, and the older 12-byte layout. Every
 * field is put in and taken out with shifts and masks, and each form is
 * stored and loaded low byte first.
 */
#include "scalar/zqtime_rec.h"

#include <utility>

#include "scalar/zqtime_fields.h"
#include "scalar/zqtime_local.h"

using namespace ziz_zqtime;

namespace {

using ziz_scalar::kYearStoredMax;
using ziz_scalar::kYearWrap;

constexpr uint64_t kYearMask = (1u << ZQDT_YEAR_BITS) - 1;
constexpr uint64_t kMonthMask = (1u << ZQDT_MONTH_BITS) - 1;
constexpr uint64_t kDayMask = (1u << ZQDT_DAY_BITS) - 1;
constexpr uint64_t kHourMask = (1u << ZQDT_HOUR_BITS) - 1;
constexpr uint64_t kMinMask = (1u << ZQDT_MIN_BITS) - 1;
constexpr uint64_t kSecMask = (1u << ZQDT_SEC_BITS) - 1;
constexpr uint64_t kUsecMask = (1ull << ZQDT_USEC_BITS) - 1;
constexpr uint64_t kNsecMask = (1ull << ZQDT_NSEC_BITS) - 1;

constexpr uint32_t kUnitsPerMicro = 1000;
/* Bit position of the time part, and of the bits past the 5-byte part, in
   the word of a TIMESTAMP. */
constexpr int kTimeShift = 8 * ZQTIME_REC_DATE_LEN;
constexpr int kPartBits = 8 * ZQTIME_REC_TIME_PART_LEN;

/* N bytes of a word, low byte first, written out without a loop so that
   the compiler joins them into whole stores and loads. */
template <size_t... I>
inline void store_le_bytes(uint8_t* out, uint64_t v, std::index_sequence<I...>)
{
    ((out[I] = static_cast<uint8_t>(v >> (8 * I))), ...);
}

template <size_t... I>
inline uint64_t load_le_bytes(const uint8_t* in, std::index_sequence<I...>)
{
    return ((static_cast<uint64_t>(in[I]) << (8 * I)) | ...);
}

template <size_t N>
inline void store_le(uint8_t* out, uint64_t v)
{
    store_le_bytes(out, v, std::make_index_sequence<N>{});
}

template <size_t N>
inline uint64_t load_le(const uint8_t* in)
{
    return load_le_bytes(in, std::make_index_sequence<N>{});
}

/* The value's bytes 0-7 in one word: year, month, day, hour, minute,
   second and the fraction's low byte. */
inline uint64_t head_of(const zqtime* v)
{
    return load_le<8>(reinterpret_cast<const uint8_t*>(v));
}

inline uint64_t date_word(uint64_t head)
{
    return (head & kYearMask) | ((head >> 16) & kMonthMask) << ZQDT_MONTH_BIT |
           ((head >> 24) & kDayMask) << ZQDT_DAY_BIT;
}

/* The time part with microseconds (37 bits) or nanoseconds (47 bits). */
inline uint64_t time_word(const zqtime* v, uint64_t head, bool nanosecond)
{
    const uint64_t f = nanosecond ? (fraction(v) & kNsecMask) : ((fraction(v) / kUnitsPerMicro) & kUsecMask);
    return ((head >> 32) & kHourMask) | ((head >> 40) & kMinMask) << ZQDT_MIN_BIT |
           ((head >> 48) & kSecMask) << ZQDT_SEC_BIT | f << ZQDT_FRAC_BIT;
}

inline uint64_t zone_word(const zqtime* v)
{
    return static_cast<uint16_t>(v->tz);
}

void put_date_part(const zqtime* v, uint8_t* out)
{
    store_le<3>(out, date_word(head_of(v)));
}

/* Date part and time part of a TIMESTAMP: 8 bytes, or 9 with nanoseconds. */
void put_timestamp(const zqtime* v, bool nanosecond, uint8_t* out)
{
    const uint64_t head = head_of(v);
    const uint64_t t = time_word(v, head, nanosecond);
    store_le<8>(out, date_word(head) | t << kTimeShift);
    if (nanosecond)
        out[8] = static_cast<uint8_t>(t >> kPartBits);
}

/* A value in memory is written as three stores: bytes 0-7 (year to
   second and the fraction's low byte), 8-11 (fraction bits 8-23 and the
   zone) and 12. date4 holds bytes 0-3, hms bytes 4-6. */
void put_value(zqtime* out, uint64_t date4, uint64_t hms, uint32_t f, int32_t zone)
{
    auto* b = reinterpret_cast<uint8_t*>(out);
    store_le<8>(b, date4 | hms << 32 | static_cast<uint64_t>(f & 0xFF) << 56);
    store_le<4>(b + 8, ((f >> 8) & 0xFFFF) | static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 16);
    b[12] = static_cast<uint8_t>(f >> 24);
}

/* Bytes 0-3 of the value of a date part. */
uint64_t value_date(uint64_t d)
{
    int32_t year = static_cast<int32_t>(d & kYearMask);
    if (year > kYearStoredMax)
        year -= kYearWrap;
    return static_cast<uint16_t>(year) | ((d >> ZQDT_MONTH_BIT) & kMonthMask) << 16 |
           ((d >> ZQDT_DAY_BIT) & kDayMask) << 24;
}

/* Bytes 0-3 of 1900-01-01, the date of a value read from a time form. */
constexpr uint64_t kTimeDate = ZQTIME_EMPTY_YEAR | 1u << 16 | 1u << 24;

/* Bytes 4-6 of the value of a time part, and its fraction in nanoseconds. */
uint64_t value_hms(uint64_t t)
{
    return (t & kHourMask) | ((t >> ZQDT_MIN_BIT) & kMinMask) << 8 |
           ((t >> ZQDT_SEC_BIT) & kSecMask) << 16;
}

uint32_t value_fraction(uint64_t t, bool nanosecond)
{
    const uint64_t f = t >> ZQDT_FRAC_BIT;
    return nanosecond ? static_cast<uint32_t>(f & kNsecMask)
                      : static_cast<uint32_t>(f & kUsecMask) * kUnitsPerMicro;
}

/* The time part of a 5-byte form, its padding bits dropped by the masks. */
uint64_t time_part_of(const uint8_t* in)
{
    return load_le<ZQTIME_REC_TIME_PART_LEN>(in);
}

void get_timestamp(const uint8_t* in, bool nanosecond, int32_t zone, zqtime* out)
{
    const uint64_t w = load_le<8>(in);
    uint64_t t = w >> kTimeShift;
    if (nanosecond)
        t |= static_cast<uint64_t>(in[8]) << kPartBits;
    put_value(out, value_date(w), value_hms(t), value_fraction(t, nanosecond), zone);
}

int16_t get_zone(const uint8_t* in)
{
    return static_cast<int16_t>(static_cast<uint16_t>(load_le<2>(in)));
}

}  // namespace

void zqdt_date_encode_fast(const zqtime* value, uint8_t* out)
{
    put_date_part(value, out);
}

void zqdt_time_encode_fast(const zqtime* value, uint8_t* out)
{
    store_le<ZQTIME_REC_TIME_LEN>(out, time_word(value, head_of(value), false));
}

void zqdt_time_tz_encode_fast(const zqtime* value, uint8_t* out)
{
    store_le<ZQTIME_REC_TIME_TZ_LEN>(
        out, time_word(value, head_of(value), false) | zone_word(value) << kPartBits);
}

void zqdt_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out)
{
    put_timestamp(value, dtype == NTYPE_DATETIME2, out);
}

void zqdt_tz_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out)
{
    const bool nanosecond = dtype == NTYPE_DATETIME2_TZ;
    put_timestamp(value, nanosecond, out);
    store_le<2>(out + (nanosecond ? ZQTIME_REC_DATETIME2_LEN : ZQTIME_REC_DATETIME_LEN),
                zone_word(value));
}

void zqdt_encode_fast(const zqtime* value, uint8_t* out)
{
    put_timestamp(value, false, out);
}

void zqdt2_encode_fast(const zqtime* value, uint8_t* out)
{
    put_timestamp(value, true, out);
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
    put_value(out, value_date(load_le<ZQTIME_REC_DATE_LEN>(bytes)), 0, 0, ZQTIME_TZ_NONE);
}

void zq_time_decode_fast(const uint8_t* bytes, zqtime* out)
{
    const uint64_t t = time_part_of(bytes);
    put_value(out, kTimeDate, value_hms(t), value_fraction(t, false), ZQTIME_TZ_NONE);
}

void zq_time_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    const uint64_t t = time_part_of(bytes);
    put_value(out, kTimeDate, value_hms(t), value_fraction(t, false),
              get_zone(bytes + ZQTIME_REC_TIME_PART_LEN));
}

void zqdt_decode_fast_low(const uint8_t* bytes, int32_t nanosecond, zqtime* out)
{
    get_timestamp(bytes, nanosecond != 0, ZQTIME_TZ_NONE, out);
}

void zqdt_decode_fast(const uint8_t* bytes, zqtime* out)
{
    get_timestamp(bytes, false, ZQTIME_TZ_NONE, out);
}

void zqdt2_decode_fast(const uint8_t* bytes, zqtime* out)
{
    get_timestamp(bytes, true, ZQTIME_TZ_NONE, out);
}

void zqdt_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    get_timestamp(bytes, false, get_zone(bytes + ZQTIME_REC_DATETIME_LEN), out);
}

void zqdt2_tz_decode_fast(const uint8_t* bytes, zqtime* out)
{
    get_timestamp(bytes, true, get_zone(bytes + ZQTIME_REC_DATETIME2_LEN), out);
}

int32_t zqtime_write_to_rec4(void* ctx, const zqtime* value, int32_t dtype, uint8_t* out,
                             int32_t shift_flag, int16_t minutes)
{
    switch (dtype) {
    case NTYPE_DATE:
        put_date_part(value, out);
        return ZQTIME_REC_DATE_LEN;
    case NTYPE_TIME:
        zqdt_time_encode_fast(value, out);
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
    store_le<2>(out + 10, static_cast<uint16_t>(zone));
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

/* Bytes 0-6 (year to second) and 10-11 (zone) are those of zqtime; the
   layout is moved as two words with the microseconds put in between. */
int32_t zqtime_to_org_fmt(const zqtime* value, uint8_t* out)
{
    constexpr uint64_t kHeadMask = (1ull << 56) - 1;
    const uint64_t us = fraction(value) / kUnitsPerMicro;
    store_le<8>(out, (head_of(value) & kHeadMask) | (us & 0xFF) << 56);
    store_le<4>(out + 8, ((us >> 8) & 0xFFFF) | zone_word(value) << 16);
    return ZQTIME_ORG_LEN;
}

int32_t zqtime_from_org_fmt(const uint8_t* bytes, zqtime* out)
{
    constexpr uint64_t kHeadMask = (1ull << 56) - 1;
    const uint64_t head = load_le<8>(bytes);
    const uint64_t tail = load_le<4>(bytes + 8);
    const auto us = static_cast<uint32_t>(head >> 56 | (tail & 0xFFFF) << 8);
    put_value(out, head & kHeadMask & 0xFFFFFFFF, (head & kHeadMask) >> 32, us * kUnitsPerMicro,
              static_cast<int16_t>(static_cast<uint16_t>(tail >> 16)));
    return ZQTIME_ORG_LEN;
}
