/*
 * Default text forms of date-time values. Digits are written by hand rather
 * than through snprintf: these forms are printed once per fetched value and
 * per value cast to text, where the formatter's parsing would dominate.
 */
#include "datefmt/dfm_default.h"

#include <cstring>

#include "datefmt/dfm_digits.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime.h"

using ziz_dfm::put_int;
using ziz_dfm::put_padded;

namespace {

/* The date as "%d-%02d-%02d", or "%04d-%02d-%02d" in the MySQL mode. */
char* put_date(char* p, int32_t mode, int32_t year, int32_t month, int32_t day)
{
    // Width 1 means no padding: year 99 prints as 99, but as 0099 in mode 4. A minus sign takes
    // one place of the width, so -5 becomes -005 there.
    p = mode == 4 ? put_int(p, year, 4) : put_int(p, year, 1);
    *p++ = '-';
    p = put_padded(p, static_cast<uint32_t>(month), 2);
    *p++ = '-';
    return put_padded(p, static_cast<uint32_t>(day), 2);
}

char* put_clock(char* p, int32_t hour, int32_t minute, int32_t second)
{
    // The parts must not be negative: the cast would turn a negative one into a ten-digit number
    // and overrun the room the callers reserve.
    p = put_padded(p, static_cast<uint32_t>(hour), 2);
    *p++ = ':';
    p = put_padded(p, static_cast<uint32_t>(minute), 2);
    *p++ = ':';
    return put_padded(p, static_cast<uint32_t>(second), 2);
}

char* put_fraction(char* p, int32_t precision, int32_t nanos, char decimal_char)
{
    // The whole word is compared before the mask is applied. Masked first, -1 would look like a
    // request for 4095 digits and print all nine.
    if (precision == ZQTIME_PREC_AUTO) {
        if (nanos == 0)
            return p;
        *p++ = decimal_char;
        char* end = put_padded(p, static_cast<uint32_t>(nanos), 9);
        // Trailing zeros are cut: 120000000 prints as .12. The loop needs no lower bound, because
        // nanos is not zero here and some digit stops it before the decimal character.
        while (end[-1] == '0')
            --end;
        return end;
    }
    const int32_t digits = precision & ZQTIME_PREC_DIGITS_MASK;
    if (digits == 0)
        return p;
    /* The low 12 bits can hold more than 9; no more digits exist. */
    const int32_t shown = digits > 9 ? 9 : digits;
    *p++ = decimal_char;
    // Surplus digits are cut off, not rounded: 123456789 with 3 digits is divided by 10^6 and
    // prints 123. The padding keeps leading zeros, so 5000000 prints 005.
    return put_padded(p, static_cast<uint32_t>(nanos) / ziz_dfm::kPow10[9 - shown], shown);
}

char* put_zone(char* p, int32_t zone)
{
    *p++ = ' ';
    *p++ = zone < 0 ? '-' : '+';
    // The sign is already written, so only the magnitude is split. A zone of -30 therefore prints
    // as -00:30, where the hours alone would have lost the sign.
    const uint32_t minutes = static_cast<uint32_t>(zone < 0 ? -zone : zone);
    p = put_padded(p, minutes / 60, 2);
    *p++ = ':';
    return put_padded(p, minutes % 60, 2);
}

bool has_zone(int32_t data_type)
{
    return data_type == NTYPE_TIME_TZ || data_type == NTYPE_DATETIME_TZ ||
           data_type == NTYPE_DATETIME2_TZ;
}

}  // namespace

int32_t zqtime_to_char_low(void* env, const zqtime* value, int32_t data_type, int32_t precision,
                           int32_t adjust, char decimal_char, char* out)
{
    const bool is_date = data_type == NTYPE_DATE;
    const bool is_time = data_type == NTYPE_TIME || data_type == NTYPE_TIME_TZ;
    const bool is_stamp = data_type == NTYPE_DATETIME || data_type == NTYPE_DATETIME2 ||
                          data_type == NTYPE_DATETIME_TZ || data_type == NTYPE_DATETIME2_TZ;
    // An unknown type returns the same 0 as success and does not even write a terminator, so the
    // caller has to make sure of the type.
    if (!is_date && !is_time && !is_stamp)
        return 0;
    const int32_t mode = calc_var_get_compatible_mode(env);
    int32_t year, month, day, hour, minute, second, nanos;
    int16_t zone;
    zqtime_decode(value, &year, &month, &day, &hour, &minute, &second, &nanos, &zone);
    // Only the local day changes, never the value itself. Types without a date skip the step, as
    // their date part is not printed.
    if (adjust && !is_time)
        zqtime_glgl_adjust_day(mode, year, month, &day);

    char* p = out;
    if (!is_time)
        p = put_date(p, mode, year, month, day);
    // A plain date ends after the day. The blank belongs only between a date and a time, so pure
    // time types start straight with the hour.
    if (!is_date) {
        if (is_stamp)
            *p++ = ' ';
        p = put_clock(p, hour, minute, second);
        p = put_fraction(p, precision, nanos, decimal_char);
        if (has_zone(data_type))
            p = put_zone(p, zone);
    }
    *p = '\0';
    return 0;
}

int32_t zqtime_to_char(void* env, const zqtime* value, int32_t data_type, int32_t precision,
                       char* out)
{
    return zqtime_to_char_low(env, value, data_type, precision, 1, '.', out);
}

int32_t zqtime_to_char_without_adjust(void* env, const zqtime* value, int32_t data_type,
                                      int32_t precision, char* out)
{
    return zqtime_to_char_low(env, value, data_type, precision, 0, '.', out);
}

int32_t zqtime_to_char_with_nls(void* env, const zqtime* value, int32_t data_type,
                                int32_t precision, char decimal_char, char* out)
{
    return zqtime_to_char_low(env, value, data_type, precision, 1, decimal_char, out);
}

int32_t datetime_to_char(void* env, const zqtime* value, char* out)
{
    static constexpr char kHead[] = "DATETIME '";
    std::memcpy(out, kHead, sizeof kHead - 1);
    // The head is copied without its NUL, so the body starts right after the opening quote, at
    // offset 10.
    char* body = out + sizeof kHead - 1;
    zqtime_to_char(env, value, NTYPE_DATETIME, ZQTIME_PREC_AUTO, body);
    const size_t n = std::strlen(body);
    // The closing quote takes the place of the body's NUL and a new NUL follows it. strlen can be
    // relied on because NTYPE_DATETIME is one of the types that zqtime_to_char_low writes.
    body[n] = '\'';
    body[n + 1] = '\0';
    return 1;
}
