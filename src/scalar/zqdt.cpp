/*
 * Packed date-time values worked on in their record bytes: bit fields, the
 * validators the data engine runs on packed batch columns, builders from
 * fields and from the clock, comparison, day and second counts, the text
 * forms and the format models of conversion styles.
 */
#include "scalar/zqdt.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "base/sys_calls.h"
#include "base/text_util.h"
#include "datefmt/dfm_literal.h"
#include "scalar/calc_var.h"
#include "scalar/cur_time.h"
#include "scalar/scalar_local.h"
#include "scalar/unix_time.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_local.h"
#include "scalar/zqtime_rec.h"

namespace {

using ziz_scalar::kSecondsPerDay;
using ziz_scalar::kYearStoredMax;
using ziz_scalar::kYearWrap;
using ziz_scalar::order;

constexpr uint32_t kMaxMicros = 999999;
constexpr uint32_t kMaxNanos = 999999999;

// The flag picks the width of the fraction field; both widths start at the same bit. The flag must
// therefore match the form of the record, since a nanosecond field reaches into a byte the shorter
// form lacks.
int32_t frac_bits(int32_t nanosecond)
{
    return nanosecond ? ZQDT_NSEC_BITS : ZQDT_USEC_BITS;
}

int32_t mode_of(void* ctx)
{
    return calc_var_get_compatible_mode(ctx);
}

// The month indexes the table unchecked, so the caller must have established 1..12 first.
// zqdt_date_validate does so by testing the month earlier in the same condition.
int32_t month_length(int32_t mode, int32_t year, int32_t month)
{
    return month == 2 ? zqtime_get_february_days_by_year(mode, year) : day_of_manth_array[month];
}

/* Days before the first of the month, the leap day counted from March. The
   fields are unchecked here: a month outside 1..12 counts no days. */
int32_t days_before_month(int32_t mode, int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        return 0;
    // The table is indexed from zero, so March reads entry 2; in a leap year one day is added,
    // which makes 60 days before 1 March.
    return global_days_befor_month[month - 1] + (month > 2 && zqtime_is_leap_year(mode, year) ? 1 : 0);
}

// The range is tested on the 64-bit value before the cast, because narrowing first would lose the
// high bits: 3000000000 answers 2147483647.
int32_t saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

/* Strips the fraction's trailing zeros, and the point with an all-zero one. */
void trim_fraction(char* text)
{
    char* point = strrchr(text, '.');
    // Text without a point is left as it is, so zeros that belong to whole seconds are not
    // touched.
    if (point == nullptr)
        return;
    char* end = text + strlen(text);
    // The scan stops just after the point: ".120000" becomes ".12", while "10:00:00.000000" ends
    // at the point, which the next test removes as well.
    while (end > point + 1 && end[-1] == '0')
        --end;
    if (end == point + 1)
        end = point;
    *end = '\0';
}

// Shared by both timestamp forms and does no validation. The fraction is padded with zeros to six
// or nine digits, so 5 microseconds print as .000005 and not as .5; trimming afterwards removes
// trailing zeros alone.
int32_t timestamp_to_char(const uint8_t* ts, int32_t nanosecond, char* text)
{
    const uint8_t* t = ts + ZQDT_TIME_OFFSET;
    const int32_t f = zq_time_get_msec_low(t, nanosecond);
    /* Unchecked fields can be wider than a valid value's: the text is made
       whole, then cut to the documented buffer size. */
    char whole[96];
    snprintf(whole, sizeof whole, nanosecond ? "%d-%02d-%02d %02d:%02d:%02d.%09d"
                                             : "%d-%02d-%02d %02d:%02d:%02d.%06d",
             zq_date_get_year(ts), zq_date_get_month(ts), zq_date_get_day(ts),
             zq_time_get_hour(t), zq_time_get_min(t), zq_time_get_sec(t), f);
    // The longest regular text is a negative four-digit year with nine fraction digits: 30
    // characters, and 31 bytes with the terminator. Trimming comes after the cut and can just
    // shorten the text.
    ziz::copy_text(text, ZQDT_TEXT_SIZE, whole);
    trim_fraction(text);
    return 1;
}

/* Days since 1970-01-01 of a proleptic Gregorian date (the calendar of the
   operating system's conversions). */
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the very end of its year.
    y -= m <= 2 ? 1 : 0;
    // Division in C++ truncates toward zero; taking 399 off a negative year makes it round down
    // instead. Year -1 gives era -1, which keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. The term with 153 gives the days before the month: 0
    // for March, 306 for January and 337 for February, so 29 February is day 365.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the count at the epoch. For 1970-01-01
    // the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is
    // 0.
    return era * 146097 + doe - 719468;
}

/* The local standard offset at an instant: the zone's offset less the
   daylight-saving hour when it is in force. */
int64_t standard_offset(int64_t instant)
{
    const time_t t = static_cast<time_t>(instant);
    struct tm fields{};
    // When the instant cannot be converted, the offset falls back to 0 and the caller's time is in
    // effect read as UTC.
    if (ziz_sys.localtime_r(&t, &fields) == nullptr)
        return 0;
    // tm_gmtoff is in seconds east of UTC and includes daylight saving: 7200 with the flag set
    // gives 3600. A negative tm_isdst means unknown and takes nothing off.
    return fields.tm_gmtoff - (fields.tm_isdst > 0 ? 3600 : 0);
}

// One numbered style with its two format models. Styles that show just a date carry the same text
// in both.
struct StyleRow {
    int32_t style;
    const char* zoned;
    const char* plain;
};

// Several numbers share one pair of models, such as 0 with 100, or 8 with 24 and 108. Styles 1 to
// 7 and 10 to 12 write a two-digit year, and the same numbers plus 100 write four digits. The rows
// are not sorted, so a lookup has to scan them; a new row needs a style number not yet present,
// because the first match wins.
constexpr StyleRow kStyles[] = {
    {0, "mon dd yyyy hh:mi AM TZH:TZM", "mon dd yyyy hh:mi AM"},
    {100, "mon dd yyyy hh:mi AM TZH:TZM", "mon dd yyyy hh:mi AM"},
    {1, "mm/dd/yy", "mm/dd/yy"},
    {2, "yy.mm.dd", "yy.mm.dd"},
    {3, "dd/mm/yy", "dd/mm/yy"},
    {4, "dd.mm.yy", "dd.mm.yy"},
    {5, "dd-mm-yy", "dd-mm-yy"},
    {6, "dd mon yy", "dd mon yy"},
    {7, "Mon dd, yy", "Mon dd, yy"},
    {8, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
    {24, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
    {108, "hh24:mi:ss TZH:TZM", "hh24:mi:ss"},
    {9, "mon dd yyyy hh:mi:ss.ms AM TZH:TZM", "mon dd yyyy hh:mi:ss.ms AM"},
    {109, "mon dd yyyy hh:mi:ss.ms AM TZH:TZM", "mon dd yyyy hh:mi:ss.ms AM"},
    {10, "mm-dd-yy", "mm-dd-yy"},
    {11, "yy/mm/dd", "yy/mm/dd"},
    {12, "yymmdd", "yymmdd"},
    {13, "dd mon yyyy hh24:mi:ss.ms TZH:TZM", "dd mon yyyy hh24:mi:ss.ms"},
    {113, "dd mon yyyy hh24:mi:ss.ms TZH:TZM", "dd mon yyyy hh24:mi:ss.ms"},
    {14, "hh24:mi:ss.ms TZH:TZM", "hh24:mi:ss.ms"},
    {114, "hh24:mi:ss.ms TZH:TZM", "hh24:mi:ss.ms"},
    {20, "yyyy-mm-dd hh24:mi:ss TZH:TZM", "yyyy-mm-dd hh24:mi:ss"},
    {120, "yyyy-mm-dd hh24:mi:ss TZH:TZM", "yyyy-mm-dd hh24:mi:ss"},
    {21, "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM", "yyyy-mm-dd hh24:mi:ss.ms"},
    {25, "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM", "yyyy-mm-dd hh24:mi:ss.ms"},
    {121, "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM", "yyyy-mm-dd hh24:mi:ss.ms"},
    {22, "mm/dd/yy hh:mi:ss AM TZH:TZM", "mm/dd/yy hh:mi:ss AM"},
    {23, "yyyy-mm-dd", "yyyy-mm-dd"},
    {101, "mm/dd/yyyy", "mm/dd/yyyy"},
    {102, "yyyy.mm.dd", "yyyy.mm.dd"},
    {103, "dd/mm/yyyy", "dd/mm/yyyy"},
    {104, "dd.mm.yyyy", "dd.mm.yyyy"},
    {105, "dd-mm-yyyy", "dd-mm-yyyy"},
    {106, "dd mon yyyy", "dd mon yyyy"},
    {107, "Mon dd, yyyy", "Mon dd, yyyy"},
    {110, "mm-dd-yyyy", "mm-dd-yyyy"},
    {111, "yyyy/mm/dd", "yyyy/mm/dd"},
    {112, "yyyymmdd", "yyyymmdd"},
    {126, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"tzh:tzm\"", "yyyy-mm-dd\"T\"hh24:mi:ss.fftzh:tzm"},
    {127, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"Z\"", "yyyy-mm-dd\"T\"hh24:mi:ss.ff"},
    {130, "dd mon yyyy hh:mi:ss.ms AM TZH:TZM", "dd mon yyyy hh:mi:ss.ms AM"},
    {131, "dd/mm/yyyy hh:mi:ss.ms AM TZH:TZM", "dd/mm/yyyy hh:mi:ss.ms AM"},
};

constexpr int32_t kZonedKind = 3;

}  // namespace

/* ---- Bit access ---- */

uint32_t zqdt_getbit(const uint8_t* bytes, int32_t first_bit, int32_t width)
{
    // Just the bytes that hold part of the field are read, so a field at the end of a record does
    // not cause a read past it.
    const int32_t first = first_bit / 8;
    const int32_t last = (first_bit + width - 1) / 8;
    uint64_t word = 0;
    // The bytes are joined from the highest address down, which puts the first byte in the low
    // bits whatever the byte order of the machine. A 30-bit field with a shift of 7 spans 37 bits,
    // hence the 64-bit word.
    for (int32_t i = last; i >= first; --i)
        word = word << 8 | bytes[i];
    // The shift drops lower neighbours and the mask drops higher ones. A 4-bit field at bit 15
    // lies in bytes 1 and 2: the joined word is shifted by 7 and masked with 15.
    return static_cast<uint32_t>((word >> (first_bit % 8)) & ((1ull << width) - 1));
}

// Reads the bytes around the field, replaces the field's bits and writes the same bytes back.
// Neighbouring fields can share these bytes, so two threads setting different fields of one record
// need their own locking.
void zqdt_setbit(uint8_t* bytes, int32_t first_bit, int32_t width, uint32_t value)
{
    const int32_t first = first_bit / 8;
    const int32_t last = (first_bit + width - 1) / 8;
    const int32_t shift = first_bit % 8;
    const uint64_t mask = ((1ull << width) - 1) << shift;
    uint64_t word = 0;
    for (int32_t i = last; i >= first; --i)
        word = word << 8 | bytes[i];
    // The mask on the value stops an oversized number from spilling into the next field; its extra
    // high bits are lost without any report.
    word = (word & ~mask) | ((static_cast<uint64_t>(value) << shift) & mask);
    // Bytes go back in the order they were joined, low byte first, so that zqdt_getbit finds the
    // same value.
    for (int32_t i = first; i <= last; ++i) {
        bytes[i] = static_cast<uint8_t>(word);
        word >>= 8;
    }
}

/* ---- Date part ---- */

int32_t zqdt_getyear(const uint8_t* date)
{
    const auto y = static_cast<int32_t>(zqdt_getbit(date, ZQDT_YEAR_BIT, ZQDT_YEAR_BITS));
    // Negative years are held as the low bits of their two's complement form, which lie above
    // kYearStoredMax; subtracting kYearWrap restores the sign.
    return y > kYearStoredMax ? y - kYearWrap : y;
}

int32_t zq_date_get_year(const uint8_t* date)
{
    return zqdt_getyear(date);
}

int32_t zq_date_get_month(const uint8_t* date)
{
    return static_cast<int32_t>(zqdt_getbit(date, ZQDT_MONTH_BIT, ZQDT_MONTH_BITS));
}

int32_t zq_date_get_day(const uint8_t* date)
{
    return static_cast<int32_t>(zqdt_getbit(date, ZQDT_DAY_BIT, ZQDT_DAY_BITS));
}

// The cast turns a negative year into its two's complement pattern, of which the 15-bit field
// keeps the low part: -4 is stored as 32764. zqdt_getyear undoes this.
void zq_date_set_year(uint8_t* date, int32_t year)
{
    zqdt_setbit(date, ZQDT_YEAR_BIT, ZQDT_YEAR_BITS, static_cast<uint32_t>(year));
}

void zq_date_set_month(uint8_t* date, int32_t month)
{
    zqdt_setbit(date, ZQDT_MONTH_BIT, ZQDT_MONTH_BITS, static_cast<uint32_t>(month));
}

void zq_date_set_day(uint8_t* date, int32_t day)
{
    zqdt_setbit(date, ZQDT_DAY_BIT, ZQDT_DAY_BITS, static_cast<uint32_t>(day));
}

/* ---- Time part ---- */

int32_t zq_time_get_hour(const uint8_t* time)
{
    return static_cast<int32_t>(zqdt_getbit(time, ZQDT_HOUR_BIT, ZQDT_HOUR_BITS));
}

int32_t zq_time_get_min(const uint8_t* time)
{
    return static_cast<int32_t>(zqdt_getbit(time, ZQDT_MIN_BIT, ZQDT_MIN_BITS));
}

int32_t zq_time_get_sec(const uint8_t* time)
{
    return static_cast<int32_t>(zqdt_getbit(time, ZQDT_SEC_BIT, ZQDT_SEC_BITS));
}

// The answer is the raw field, which can exceed 999999 or 999999999 in a record that has not been
// validated.
int32_t zq_time_get_msec_low(const uint8_t* time, int32_t nanosecond)
{
    return static_cast<int32_t>(zqdt_getbit(time, ZQDT_FRAC_BIT, frac_bits(nanosecond)));
}

int32_t zq_time_get_msec(const uint8_t* time)
{
    return zq_time_get_msec_low(time, 0);
}

void zq_time_set_hour(uint8_t* time, int32_t hour)
{
    zqdt_setbit(time, ZQDT_HOUR_BIT, ZQDT_HOUR_BITS, static_cast<uint32_t>(hour));
}

void zq_time_set_min(uint8_t* time, int32_t minute)
{
    zqdt_setbit(time, ZQDT_MIN_BIT, ZQDT_MIN_BITS, static_cast<uint32_t>(minute));
}

void zq_time_set_sec(uint8_t* time, int32_t second)
{
    zqdt_setbit(time, ZQDT_SEC_BIT, ZQDT_SEC_BITS, static_cast<uint32_t>(second));
}

void zq_time_set_msec_low(uint8_t* time, int32_t nanosecond, int32_t fraction)
{
    zqdt_setbit(time, ZQDT_FRAC_BIT, frac_bits(nanosecond), static_cast<uint32_t>(fraction));
}

void zq_time_set_msec(uint8_t* time, int32_t microseconds)
{
    zq_time_set_msec_low(time, 0, microseconds);
}

/* ---- TIMESTAMP ---- */

uint8_t* zqdt_get_date_from_datetime(const uint8_t* timestamp)
{
    // The date part starts at the first byte of the timestamp, so the pointer comes back
    // unchanged. It aliases the caller's record rather than a copy: writing through it alters the
    // timestamp, and is allowed just when the record itself is not const.
    return const_cast<uint8_t*>(timestamp);
}

uint8_t* zqdt_get_time_from_datetime(const uint8_t* timestamp)
{
    return const_cast<uint8_t*>(timestamp) + ZQDT_TIME_OFFSET;
}

// The date getters take a timestamp directly because the date part comes first; the time getters
// below must step over it by ZQDT_TIME_OFFSET.
int32_t zqdt_get_year_low(const uint8_t* timestamp) { return zq_date_get_year(timestamp); }
int32_t zqdt_get_month_low(const uint8_t* timestamp) { return zq_date_get_month(timestamp); }
int32_t zqdt_get_day_low(const uint8_t* timestamp) { return zq_date_get_day(timestamp); }
int32_t zqdt_get_hour_low(const uint8_t* timestamp)
{
    return zq_time_get_hour(timestamp + ZQDT_TIME_OFFSET);
}
int32_t zqdt_get_min_low(const uint8_t* timestamp)
{
    return zq_time_get_min(timestamp + ZQDT_TIME_OFFSET);
}
int32_t zqdt_get_sec_low(const uint8_t* timestamp)
{
    return zq_time_get_sec(timestamp + ZQDT_TIME_OFFSET);
}
int32_t zqdt_get_msec_low(const uint8_t* timestamp, int32_t nanosecond)
{
    return zq_time_get_msec_low(timestamp + ZQDT_TIME_OFFSET, nanosecond);
}
void zqdt_set_msec_low(uint8_t* timestamp, int32_t nanosecond, int32_t fraction)
{
    zq_time_set_msec_low(timestamp + ZQDT_TIME_OFFSET, nanosecond, fraction);
}

int32_t zqdt_get_year(const uint8_t* timestamp) { return zqdt_get_year_low(timestamp); }
int32_t zqdt_get_month(const uint8_t* timestamp) { return zqdt_get_month_low(timestamp); }
int32_t zqdt_get_day(const uint8_t* timestamp) { return zqdt_get_day_low(timestamp); }
int32_t zqdt_get_hour(const uint8_t* timestamp) { return zqdt_get_hour_low(timestamp); }
int32_t zqdt_get_min(const uint8_t* timestamp) { return zqdt_get_min_low(timestamp); }
int32_t zqdt_get_sec(const uint8_t* timestamp) { return zqdt_get_sec_low(timestamp); }
// The zqdt_ names read the fraction as microseconds, the zqdt2_ names as nanoseconds. The other
// fields lie in the same place in both forms, so their getters share one body.
int32_t zqdt_get_msec(const uint8_t* timestamp) { return zqdt_get_msec_low(timestamp, 0); }

// These setters change one field and do not check the result; a record changed from 31 January to
// month 2 holds an impossible date until its day is set too.
void zqdt_set_year(uint8_t* timestamp, int32_t year) { zq_date_set_year(timestamp, year); }
void zqdt_set_month(uint8_t* timestamp, int32_t month) { zq_date_set_month(timestamp, month); }
void zqdt_set_day(uint8_t* timestamp, int32_t day) { zq_date_set_day(timestamp, day); }
void zqdt_set_hour(uint8_t* timestamp, int32_t hour)
{
    zq_time_set_hour(timestamp + ZQDT_TIME_OFFSET, hour);
}
void zqdt_set_min(uint8_t* timestamp, int32_t minute)
{
    zq_time_set_min(timestamp + ZQDT_TIME_OFFSET, minute);
}
void zqdt_set_sec(uint8_t* timestamp, int32_t second)
{
    zq_time_set_sec(timestamp + ZQDT_TIME_OFFSET, second);
}
void zqdt_set_msec(uint8_t* timestamp, int32_t microseconds)
{
    zqdt_set_msec_low(timestamp, 0, microseconds);
}

int32_t zqdt2_get_year(const uint8_t* timestamp) { return zqdt_get_year_low(timestamp); }
int32_t zqdt2_get_month(const uint8_t* timestamp) { return zqdt_get_month_low(timestamp); }
int32_t zqdt2_get_day(const uint8_t* timestamp) { return zqdt_get_day_low(timestamp); }
int32_t zqdt2_get_hour(const uint8_t* timestamp) { return zqdt_get_hour_low(timestamp); }
int32_t zqdt2_get_min(const uint8_t* timestamp) { return zqdt_get_min_low(timestamp); }
int32_t zqdt2_get_sec(const uint8_t* timestamp) { return zqdt_get_sec_low(timestamp); }
int32_t zqdt2_get_msec(const uint8_t* timestamp) { return zqdt_get_msec_low(timestamp, 1); }
void zqdt2_set_msec(uint8_t* timestamp, int32_t nanoseconds)
{
    zqdt_set_msec_low(timestamp, 1, nanoseconds);
}

/* ---- Validation ---- */

int32_t zqdt_date_validate(void* ctx, const uint8_t* date)
{
    const int32_t year = zq_date_get_year(date);
    const int32_t month = zq_date_get_month(date);
    const int32_t day = zq_date_get_day(date);
    // This test has to come before the range check, which would refuse month 0 and day 0. Zeros in
    // just some of the fields do not pass here.
    if (year == 0 && month == 0 && day == 0)
        return 0;
    // The month range is tested before the day, since month_length uses the month as a table index
    // and short-circuit evaluation keeps a bad one away from it.
    if (year < ZQTIME_YEAR_MIN || year > ZQTIME_YEAR_MAX || month < 1 || month > 12 || day < 1 ||
        day > month_length(mode_of(ctx), year, month))
        return ZQDT_ERR_INVALID_DATE;
    return 0;
}

int32_t zqdt_time_validate_low(const uint8_t* time, int32_t nanosecond)
{
    // The fields are read as unsigned numbers, so upper limits are enough. Second 60 is refused,
    // which leaves no room for a leap second.
    const auto f = static_cast<uint32_t>(zq_time_get_msec_low(time, nanosecond));
    if (zq_time_get_hour(time) >= 24 || zq_time_get_min(time) >= 60 || zq_time_get_sec(time) >= 60 ||
        f > (nanosecond ? kMaxNanos : kMaxMicros))
        return ZQDT_ERR_INVALID_DATE;
    return 0;
}

int32_t zqdt_time_validate(const uint8_t* time)
{
    return zqdt_time_validate_low(time, 0);
}

int32_t zqdt2_time_validate(const uint8_t* time)
{
    return zqdt_time_validate_low(time, 1);
}

// The date is checked first and its code returned at once; the time part is looked at just for a
// date that passes, the all-zero one included.
int32_t zqdt_datetime_validate_low(void* ctx, const uint8_t* timestamp, int32_t nanosecond)
{
    const int32_t rc = zqdt_date_validate(ctx, timestamp);
    if (rc != 0)
        return rc;
    return zqdt_time_validate_low(timestamp + ZQDT_TIME_OFFSET, nanosecond);
}

int32_t zqdt_datetime_validate(void* ctx, const uint8_t* timestamp)
{
    return zqdt_datetime_validate_low(ctx, timestamp, 0);
}

int32_t zqdt2_datetime_validate(void* ctx, const uint8_t* timestamp)
{
    return zqdt_datetime_validate_low(ctx, timestamp, 1);
}

/* ---- Building ---- */

void zqdt_clear_date_info(uint8_t* out)
{
    memset(out, 0, ZQDT_DATE_LEN);
}

void zqdt_clear_dt_info(uint8_t* out, int32_t nanosecond)
{
    // The length follows the form: 9 bytes with nanoseconds, 8 without. A wrong flag would leave
    // the last byte uncleared or write one byte past the record.
    memset(out, 0, nanosecond ? ZQDT2_LEN : ZQDT_LEN);
}

void zqdt_date_encode(uint8_t* out, int32_t year, int32_t month, int32_t day)
{
    // Clearing comes first because the setters keep every bit outside their own field; without it,
    // old contents of the buffer could survive in bits no field covers.
    zqdt_clear_date_info(out);
    zq_date_set_year(out, year);
    zq_date_set_month(out, month);
    zq_date_set_day(out, day);
}

// Builds either form from separate fields. Nothing is checked, and the answer 0 does not mean that
// the value is valid; a caller with unchecked input has to run the validator of the matching form
// on the result.
int32_t zqdt_encode_low(void* ctx, uint8_t* out, int32_t nanosecond, int32_t year, int32_t month,
                        int32_t day, int32_t hour, int32_t minute, int32_t second,
                        int32_t fraction)
{
    (void)ctx;
    zqdt_clear_dt_info(out, nanosecond);
    zqdt_set_year(out, year);
    zqdt_set_month(out, month);
    zqdt_set_day(out, day);
    zqdt_set_hour(out, hour);
    zqdt_set_min(out, minute);
    zqdt_set_sec(out, second);
    zqdt_set_msec_low(out, nanosecond, fraction);
    return 0;
}

int32_t zqdt_encode(void* ctx, uint8_t* out, int32_t year, int32_t month, int32_t day,
                    int32_t hour, int32_t minute, int32_t second, int32_t microseconds)
{
    return zqdt_encode_low(ctx, out, 0, year, month, day, hour, minute, second, microseconds);
}

int32_t zqdt2_encode(void* ctx, uint8_t* out, int32_t year, int32_t month, int32_t day,
                     int32_t hour, int32_t minute, int32_t second, int32_t nanoseconds)
{
    return zqdt_encode_low(ctx, out, 1, year, month, day, hour, minute, second, nanoseconds);
}

// The seconds are turned into calendar fields first, and the fraction is stored beside them as
// given. It is not carried into the seconds, so it should be within 0..999999.
void zqdt_from_time_ex(void* ctx, int64_t seconds, int32_t microseconds, uint8_t* out)
{
    const zqtime local = zqtime_from_unix_time_2(ctx, seconds, 0, 0);
    zqdt_encode(ctx, out, zqtime_get_year(&local), zqtime_get_month(&local),
                zqtime_get_day(&local), zqtime_get_hour(&local), zqtime_get_min(&local),
                zqtime_get_sec(&local), microseconds);
}

void zqdt_from_time(void* ctx, int64_t seconds, uint8_t* out)
{
    zqdt_from_time_ex(ctx, seconds, 0, out);
}

namespace {

// Joins the 8 bytes with byte 0 lowest, so the number does not depend on the machine's byte order.
// It includes every bit of the record, which is why the record must have been cleared before its
// fields were set.
int64_t packed_word(const uint8_t* form)
{
    uint64_t word = 0;
    for (int32_t i = ZQDT_LEN - 1; i >= 0; --i)
        word = word << 8 | form[i];
    return static_cast<int64_t>(word);
}

}  // namespace

int64_t zqdt_now(void* ctx)
{
    uint8_t form[ZQDT_LEN];
    zqdt_from_time(ctx, zq_local_time(), form);
    return packed_word(form);
}

int64_t zqdt_now_ex(void* ctx)
{
    int64_t seconds = 0;
    // Seconds and microseconds come from a single call and so belong to one reading of the clock;
    // two separate readings could straddle the change of a second.
    const int32_t micro = zq_get_micro_sec(&seconds);
    uint8_t form[ZQDT_LEN];
    zqdt_from_time_ex(ctx, seconds, micro, form);
    return packed_word(form);
}

/* ---- Taking apart ---- */

void zq_date_decode(const uint8_t* date, int32_t* year, int32_t* month, int32_t* day)
{
    *year = zq_date_get_year(date);
    *month = zq_date_get_month(date);
    *day = zq_date_get_day(date);
}

// The fields are handed out unvalidated, and each output pointer is written without a null test,
// so the caller must supply all of them.
void zq_time_decode_low(const uint8_t* time, int32_t nanosecond, int32_t* hour, int32_t* minute,
                        int32_t* second, int32_t* fraction)
{
    *hour = zq_time_get_hour(time);
    *minute = zq_time_get_min(time);
    *second = zq_time_get_sec(time);
    *fraction = zq_time_get_msec_low(time, nanosecond);
}

void zq_time_decode(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second,
                    int32_t* microseconds)
{
    zq_time_decode_low(time, 0, hour, minute, second, microseconds);
}

void zqdt_decode(const uint8_t* timestamp, int32_t* year, int32_t* month, int32_t* day,
                 int32_t* hour, int32_t* minute, int32_t* second, int32_t* microseconds)
{
    zq_date_decode(timestamp, year, month, day);
    zq_time_decode_low(timestamp + ZQDT_TIME_OFFSET, 0, hour, minute, second, microseconds);
}

void zqdt2_decode(const uint8_t* timestamp, int32_t* year, int32_t* month, int32_t* day,
                  int32_t* hour, int32_t* minute, int32_t* second, int32_t* nanoseconds)
{
    zq_date_decode(timestamp, year, month, day);
    zq_time_decode_low(timestamp + ZQDT_TIME_OFFSET, 1, hour, minute, second, nanoseconds);
}

/* ---- Clock conversions ---- */

int64_t zqdt_to_time(void* ctx, const uint8_t* timestamp)
{
    (void)ctx;
    // The fields are first counted as if they were UTC. With a fixed offset of one hour east,
    // 1970-01-02 00:00:00 gives 86400 here and 82800 after the offset is taken off.
    const int64_t wall = days_from_civil(zqdt_get_year(timestamp), zqdt_get_month(timestamp),
                                         zqdt_get_day(timestamp)) *
                             kSecondsPerDay +
                         int64_t{zqdt_get_hour(timestamp)} * 3600 + zqdt_get_min(timestamp) * 60 +
                         zqdt_get_sec(timestamp);
    /* The offset at the wall time read as UTC is near the one sought; one
       more step settles a change of offset between the two instants. */
    const int64_t first = standard_offset(wall);
    // The second lookup uses the instant corrected by the first offset, and its result alone is
    // subtracted, so the two offsets do not add up.
    const int64_t second = standard_offset(wall - first);
    return wall - second;
}

int32_t zqdt_from_char(void* ctx, const char* text, uint8_t* out)
{
    zqtime value;
    // A null text is passed on with length 0, because strlen must not be given a null pointer.
    const uint32_t len = text == nullptr ? 0 : static_cast<uint32_t>(strlen(text));
    // The text is parsed into a local value, so a refusal leaves the caller's record as it was.
    // After that, the code of the packing step is the answer.
    int32_t rc = zqtime_from_char_ex(ctx, text, len, &value);
    if (rc != 0)
        return rc;
    return zqtime_to_zqdt(ctx, &value, out);
}

// The word holds the seconds above bit 20 and the microseconds in the low 20 bits, where 999999
// fits below 1048576. One second and 5 microseconds give 1048581. The shift is done unsigned
// because seconds before the epoch are negative. On a refusal the output is not written.
int32_t char_to_time(void* ctx, const char* text, int64_t* out)
{
    uint8_t form[ZQDT_LEN];
    int32_t rc = zqdt_from_char(ctx, text, form);
    if (rc != 0)
        return rc;
    *out = static_cast<int64_t>(static_cast<uint64_t>(zqdt_to_time(ctx, form)) << 20) |
           zqdt_get_msec(form);
    return 0;
}

// Splits the word back into seconds and microseconds, builds the local record from them and prints
// that, so trailing zeros of the fraction are trimmed here too.
int32_t time_to_char(void* ctx, int64_t word, char* text)
{
    int64_t seconds = 0;
    int32_t micro = 0;
    zq_time_with_micro_split(word, &seconds, &micro);
    uint8_t form[ZQDT_LEN];
    zqdt_from_time_ex(ctx, seconds, micro, form);
    return zqdt_to_char(ctx, form, text);
}

/* ---- Comparison ---- */

int32_t zqdt_date_cmp(void* ctx, const uint8_t* a, const uint8_t* b)
{
    (void)ctx;
    // The first field that differs decides, from the largest unit down. Comparing the record bytes
    // directly would not do: the low bits come first, and a negative year is stored as a large
    // number.
    if (int32_t r = order(zq_date_get_year(a), zq_date_get_year(b)))
        return r;
    if (int32_t r = order(zq_date_get_month(a), zq_date_get_month(b)))
        return r;
    return order(zq_date_get_day(a), zq_date_get_day(b));
}

int32_t zqdt_time_cmp_low(const uint8_t* a, const uint8_t* b, int32_t nanosecond)
{
    if (int32_t r = order(zq_time_get_hour(a), zq_time_get_hour(b)))
        return r;
    if (int32_t r = order(zq_time_get_min(a), zq_time_get_min(b)))
        return r;
    if (int32_t r = order(zq_time_get_sec(a), zq_time_get_sec(b)))
        return r;
    return order(zq_time_get_msec_low(a, nanosecond), zq_time_get_msec_low(b, nanosecond));
}

int32_t zqdt_time_cmp(const uint8_t* a, const uint8_t* b)
{
    return zqdt_time_cmp_low(a, b, 0);
}

int32_t zqdt2_time_cmp(const uint8_t* a, const uint8_t* b)
{
    return zqdt_time_cmp_low(a, b, 1);
}

// Works on the 8-byte form, as it compares fractions as microseconds. Nanosecond records need
// zqdt_date_cmp on the date and zqdt2_time_cmp on the time part.
int32_t zqdt_cmp(void* ctx, const uint8_t* a, const uint8_t* b)
{
    if (int32_t r = zqdt_date_cmp(ctx, a, b))
        return r;
    return zqdt_time_cmp(a + ZQDT_TIME_OFFSET, b + ZQDT_TIME_OFFSET);
}

/* ---- Counting ---- */

int32_t zq_date_n_days_from_year(void* ctx, const uint8_t* date, int32_t base_year)
{
    const int32_t mode = mode_of(ctx);
    int32_t year, month, day;
    zq_date_decode(date, &year, &month, &day);
    if (year < base_year)
        return -1;
    int64_t n = int64_t{365} * (year - base_year);
    // Each full year is asked for its leap day in the session's mode, so the cost grows with the
    // distance from base_year. From base 2023, 2024-03-01 gives 365 + 0 + 60 + 1 - 1 = 425.
    for (int32_t y = base_year; y < year; ++y)
        n += zqtime_is_leap_year(mode, y);
    n += days_before_month(mode, year, month) + day - 1;
    return static_cast<int32_t>(n);
}

int32_t zq_date_diff_day(void* ctx, const uint8_t* a, const uint8_t* b)
{
    // Taking the smaller year as the base keeps either count from answering -1 for an earlier
    // date, which would spoil the difference. 2024-01-01 against 2023-12-31 gives 365 - 364 = 1.
    const int32_t base = zq_date_get_year(a) < zq_date_get_year(b) ? zq_date_get_year(a)
                                                                     : zq_date_get_year(b);
    return zq_date_n_days_from_year(ctx, a, base) - zq_date_n_days_from_year(ctx, b, base);
}

int32_t zqdt_diff_day(void* ctx, const uint8_t* a, const uint8_t* b)
{
    return zq_date_diff_day(ctx, a, b);
}

int32_t zq_time_nsecs_from_midnight(const uint8_t* time)
{
    return zq_time_get_hour(time) * 3600 + zq_time_get_min(time) * 60 + zq_time_get_sec(time);
}

// The result is signed and knows nothing of dates: for valid times it lies within -86399..86399,
// and a time after midnight is less than one before it.
int32_t zq_time_diff_sec(const uint8_t* a, const uint8_t* b)
{
    return zq_time_nsecs_from_midnight(a) - zq_time_nsecs_from_midnight(b);
}

int32_t zqdt_diff_sec(void* ctx, const uint8_t* a, const uint8_t* b)
{
    // 24855 days are 2147472000 seconds, just 11647 short of the 32-bit maximum. Beyond that many
    // days the answer is the limit itself, whatever the times of day.
    const int32_t days = zqdt_diff_day(ctx, a, b);
    if (days > ZQDT_DIFF_SEC_MAX_DAYS)
        return INT32_MAX;
    if (days < -ZQDT_DIFF_SEC_MAX_DAYS)
        return INT32_MIN;
    // At exactly 24855 days the time parts can still carry the sum over the limit, so it is formed
    // in 64 bits and clamped.
    return saturate(int64_t{days} * kSecondsPerDay +
                    zq_time_diff_sec(a + ZQDT_TIME_OFFSET, b + ZQDT_TIME_OFFSET));
}

int32_t zq_date_day_of_week(void* ctx, const uint8_t* date)
{
    int32_t year, month, day;
    zq_date_decode(date, &year, &month, &day);
    // A year of 365 days moves the weekday by one, so the count of earlier years plus their leap
    // days is enough. For 1970-01-01: 1969 + 492 - 19 + 4 + 0 + 1 = 2447, which leaves 4, a
    // Thursday.
    const int32_t y = year - 1;
    const int32_t sum =
        y + y / 4 - y / 100 + y / 400 + days_before_month(mode_of(ctx), year, month) + day;
    /* Years before 1 make the sum negative; the weekday stays in 0..6. */
    return ((sum % 7) + 7) % 7;
}

int32_t zqdt_day_of_week(void* ctx, const uint8_t* timestamp)
{
    return zq_date_day_of_week(ctx, timestamp);
}

/* ---- Text ---- */

int32_t zqdt_to_char(void* ctx, const uint8_t* timestamp, char* text)
{
    (void)ctx;
    return timestamp_to_char(timestamp, 0, text);
}

int32_t zqdt2_to_char(void* ctx, const uint8_t* timestamp, char* text)
{
    (void)ctx;
    return timestamp_to_char(timestamp, 1, text);
}

int32_t zq_date_to_char(void* ctx, const uint8_t* date, char* text)
{
    // Unlike the timestamp texts, this one refuses an invalid value and leaves the buffer alone,
    // so the caller must test the answer before using the text. The all-zero date passes and
    // prints as 0-00-00.
    if (zqdt_date_validate(ctx, date) != 0)
        return 0;
    snprintf(text, ZQDT_TEXT_SIZE, "%d-%02d-%02d", zq_date_get_year(date), zq_date_get_month(date),
             zq_date_get_day(date));
    return 1;
}

int32_t zq_time_to_char(const uint8_t* time, char* text)
{
    if (zqdt_time_validate(time) != 0)
        return 0;
    snprintf(text, ZQDT_TEXT_SIZE, "%02d:%02d:%02d.%06d", zq_time_get_hour(time),
             zq_time_get_min(time), zq_time_get_sec(time), zq_time_get_msec(time));
    // The fraction is printed in full and then shortened: 08:05:00.250000 becomes 08:05:00.25.
    trim_fraction(text);
    return 1;
}

// The answer points to a string constant that lives as long as the program, so it must not be
// freed or changed. A kind other than kZonedKind gets the plain model.
const char* zqdt_fmt_str_by_style(int32_t style, int32_t kind)
{
    for (const StyleRow& row : kStyles) {
        if (row.style == style)
            return kind == kZonedKind ? row.zoned : row.plain;
    }
    return nullptr;
}
