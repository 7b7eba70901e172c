/*
 * UNIX time, day counts, change numbers and time texts. Values are built
 * through the date-time setters and the interval additions, so that every
 * result passes the same checks as any other date-time value; local time
 * comes from the operating system through the system-call table.
 */
#include "scalar/unix_time.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/clock.h"
#include "base/sys_calls.h"
#include "common/err_catalog.h"
#include "datefmt/dfm_literal.h"
#include "os/file_asm.h"
#include "os/file_base.h"
#include "scalar/cur_time.h"
#include "scalar/datetime_interval.h"
#include "scalar/interval_arith.h"
#include "scalar/scalar_local.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "scalar/xdec_text.h"
#include "scalar/zqdt.h"
#include "scalar/zqtime_diff.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::fits32;
using ziz_scalar::kNanos;
using ziz_scalar::local_fields;

// Converts between UNIX seconds, packed digits, change numbers, day counts and date-time values.
// Seconds become a date by adding an interval to the 1970 value of epoch(), and a date becomes
// seconds by a difference against the same start. The decimal variant splits off the fraction,
// passes whole seconds through the integer one and sets the fraction afterwards. File times take a
// longer way: seconds are printed as local time and that text is parsed back into a value.
constexpr int64_t kMsPerSecond = 1000;

void epoch(zqtime* value, int32_t zone)
{
    zqtime_encode_without_check(value, 1970, 1, 1, 0, 0, 0, 0, zone);
}

}  // namespace

// Puts the seconds above the low ten bits, which hold the milliseconds; 1024 leaves room for
// 0..999. The factor must stay in step with ZQTIME_ORASCN_MS_BITS, by which zqtime_orascn_decode
// splits the number.
extern "C" int64_t zqtime_get_orascn(void)
{
    const int64_t seconds = zq_local_time();
    const int32_t ms = zq_get_millisec();
    return (seconds - ZQTIME_ORASCN_EPOCH) * 1024 + ms;
}

extern "C" void zqtime_orascn_decode(int64_t number, int64_t* seconds, int32_t* milliseconds)
{
    *seconds = (number >> ZQTIME_ORASCN_MS_BITS) + ZQTIME_ORASCN_EPOCH;
    *milliseconds = static_cast<int32_t>(number & ((1 << ZQTIME_ORASCN_MS_BITS) - 1));
}

// Same layout as zqtime_get_orascn, for a given time: 1500 ms past ZQTIME_ORASCN_EPOCH gives 1 *
// 1024 + 500 = 1524.
extern "C" int64_t zqtime_get_orascn_by_unix_msec(int64_t milliseconds)
{
    return (milliseconds / kMsPerSecond - ZQTIME_ORASCN_EPOCH) * 1024 + milliseconds % kMsPerSecond;
}

// Splits a number of the form YYYYMMDD: 20240315 gives year 2024, month 202403 - 202400 = 3 and
// day 15. On failure, value may keep the parts already set.
extern "C" int32_t get_ymd_by_digit(void* ctx, int64_t number, zqtime* value)
{
    const int64_t y = number / 10000;
    const int64_t month = number / 100 - y * 100;
    const int64_t day = number % 100;
    // Years 0..69 fall in the 2000s and 70..99 in the 1900s, so 691231 is in 2069 and 700101 in
    // 1970. Years from 100 up are taken as written.
    const int64_t year = y < 70 ? 2000 + y : (y < 100 ? 1900 + y : y);
    if (!fits32(year)) {
        return ZQTIME_ERR_YEAR;
    }
    int32_t rc = zqtime_set_year(value, static_cast<int32_t>(year));
    if (rc == 0) {
        rc = zqtime_set_month(value, static_cast<int32_t>(month));
    }
    if (rc == 0) {
        // The day is set last, when the year and month it belongs to are already in value.
        rc = zqtime_set_day(ctx, value, static_cast<int32_t>(day));
    }
    return rc;
}

// Splits HHMMSS: 235959 gives 23, then 2359 - 2300 = 59, then 59. zqtime_unix_timestamp_low passes
// at most 999999, so the hour stays below 100 before it is narrowed.
extern "C" int32_t get_hms_by_digit(int64_t number, zqtime* value)
{
    const int64_t hour = number / 10000;
    int32_t rc = zqtime_set_hour(value, static_cast<int32_t>(hour));
    if (rc == 0) {
        rc = zqtime_set_min(value, static_cast<int32_t>(number / 100 - hour * 100));
    }
    if (rc == 0) {
        rc = zqtime_set_sec(value, static_cast<int32_t>(number % 100));
    }
    return rc;
}

extern "C" int32_t zqtime_unix_timestamp_low(void* ctx, int64_t number, zqtime* out)
{
    // Clearing first gives a date-only number the time 00:00:00, and leaves no stale content when
    // the number is refused.
    std::memset(out, 0, sizeof *out);
    /* A negative number is no digit string either. */
    if (number < 0 || number > ZQTIME_DIGITS_MAX) {
        return ZQTIME_ERR_INVALID_ARG;
    }
    // Up to eight digits are a date alone. In a longer number the last six digits are the time:
    // 20240315123045 splits into 20240315 and 123045.
    if (number < 100000000) {
        return get_ymd_by_digit(ctx, number, out);
    }
    const int32_t rc = get_ymd_by_digit(ctx, number / 1000000, out);
    return rc != 0 ? rc : get_hms_by_digit(number % 1000000, out);
}

extern "C" void zqtime_unix_build_begin_dt(void* /*ctx*/, zqtime* value, int32_t zone)
{
    epoch(value, zone);
}

// The start carries no zone, unlike the one zqtime_from_unix_time uses. The answer is 0 in every
// case; rounding is handed on to the difference.
extern "C" int32_t zqtime_unix_timestamp(void* ctx, const zqtime* value, int64_t* seconds,
                                         int32_t rounding)
{
    zqtime begin;
    epoch(&begin, ZQTIME_TZ_NONE);
    zqtime v = *value;
    *seconds = zqtime_datediff_low(ctx, ZQTIME_DIFF_SECOND, &begin, &v, rounding);
    return 0;
}

// Joins whole seconds with the fraction held in value: 10 seconds and 500000000 ns give 10.5.
// Despite its name, zqtime_get_msec is used here as nanoseconds, hence the scale of 9.
extern "C" int32_t zqtime_unix_timestamp_num_to_dec(void* ctx, const zqtime* value,
                                                    int64_t seconds, xdec* out)
{
    xdec s;
    int32_t rc = xdec_from_int64(&s, seconds, XDEC_PREC_UNCHECKED);
    if (rc != 0) {
        return rc;
    }
    const int32_t ns = zqtime_get_msec(value);
    if (ns == 0) {
        xdec_copy(out, &s);
        return 0;
    }
    /* Rounded to six places without a precision, so that a fraction that
       rounds up to a whole second still counts. */
    xdec f;
    rc = xdec_from_dec_int(&f, ns, 9);
    if (rc == 0) {
        rc = xdec_format(ctx, &f, 0, 6);
    }
    if (rc == 0) {
        rc = xdec_add(&s, &f, out);
    }
    return rc;
}

// The day count must fit 32 bits before it is narrowed. Out is written only when every step
// succeeds.
extern "C" int32_t zqtime_from_unix_time(void* ctx, int32_t zone, int64_t seconds, zqtime* out)
{
    const int64_t days = seconds / 86400;
    if (!fits32(days)) {
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    }
    // Each field is what remains after the larger units: 90061 gives 1 day, 1 hour, 1 minute and 1
    // second. Division truncates towards zero, so for negative seconds no field is positive:
    // -90061 gives -1 in all four.
    interval_dt iv{};
    iv.days = static_cast<int32_t>(days);
    iv.hours = static_cast<int32_t>(seconds / 3600 - days * 24);
    iv.minutes = static_cast<int32_t>(seconds / 60 - (seconds / 3600) * 60);
    iv.seconds = static_cast<int32_t>(seconds % 60);
    iv.interval_qua = IV_QUA_DAY_TO_SECOND_9_6;
    zqtime begin;
    epoch(&begin, 0);
    zqtime v;
    int32_t rc = datetime_add_interval_dt(ctx, &begin, &iv, &v);
    // The zone is in minutes and shifts the clock reading; 0 needs no second addition.
    if (rc == 0 && zone != 0) {
        rc = zqtime_add_by_fmt(ctx, &v, ZQTIME_DP_MINUTE, zone, &v);
    }
    if (rc == 0) {
        *out = v;
    }
    return rc;
}

// Splits the number into whole seconds and a fraction that is never negative, since the fraction
// is stored as nanoseconds within a second.
extern "C" int32_t zqtime_from_unix_time_dec_to_dt(void* ctx, const xdec* seconds, int32_t zone,
                                                   zqtime* out)
{
    xdec whole_part;
    int64_t whole = 0;
    // Truncation is towards zero, so -1.25 gives -1 here; the borrow below corrects it. The order
    // matters, as each test uses the result of the one before.
    if (xdec_trunc_scale_with_pos(seconds, 0, &whole_part) != 0 ||
        xdec_get_int64(&whole_part, &whole) != 0 || !fits32(whole)) {
        return ZQERR_DATA_LOSE;
    }
    xdec frac;
    int64_t micros = 0;
    if (xdec_sub(seconds, &whole_part, &frac) != 0 || xdec_abs(&frac, &frac) != 0 ||
        xdec_get_dec_int64(&frac, 18, 6, &micros) != 0) {
        return ZQERR_DATA_LOSE;
    }
    int32_t ns = static_cast<int32_t>(micros * 1000);
    // A negative number borrows one second: -1.25 has whole -1 and 250000000 ns, and becomes -2
    // and 750000000. Without a fraction nothing is borrowed, so -5 stays -5.
    if (ns != 0 && seconds->sign == XDEC_SIGN_NEG) {
        whole -= 1;
        ns = kNanos - ns;
    }
    // A fraction that reads as 1000000 microseconds is a full second and is carried over, so the
    // stored nanoseconds stay below one second.
    if (ns == kNanos) {
        whole += 1;
        ns = 0;
    }
    zqtime v;
    const int32_t rc = zqtime_from_unix_time(ctx, zone, whole, &v);
    if (rc != 0) {
        return rc;
    }
    // Set after the conversion, because zqtime_from_unix_time handles whole seconds only.
    zqtime_set_msec(&v, ns);
    *out = v;
    return 0;
}

// Counts days from 1 January of year 0. The difference works on a copy, as value is const.
extern "C" int32_t zqtime_to_days(void* ctx, const zqtime* value, int32_t* days)
{
    zqtime zero;
    zqtime_encode_without_check(&zero, 0, 1, 1, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    zqtime v = *value;
    *days = zqtime_diff_day(ctx, &v, &zero);
    return 0;
}

// The fraction is cut to microseconds, not rounded: 123456789 ns gives 123456. The zone is not
// passed on.
extern "C" int32_t zqtime_to_zqdt(void* ctx, const zqtime* value, uint8_t* out)
{
    int32_t y, m, d, h, mi, s, ns;
    zqtime_decode_date(value, &y, &m, &d);
    zqtime_decode_time(value, &h, &mi, &s, &ns);
    return zqdt_encode(ctx, out, y, m, d, h, mi, s, ns / 1000);
}

// Takes the offset off the clock reading and leaves zone 0: 12:00 at +330 minutes becomes 06:30. A
// value without a zone is left alone with answer 0, and a failed addition leaves value unchanged.
extern "C" int32_t zqtime_to_utc(void* ctx, zqtime* value)
{
    const int32_t zone = value->tz;
    if (zone == ZQTIME_TZ_NONE) {
        return 0;
    }
    zqtime v = *value;
    v.tz = 0;
    const int32_t rc = zqtime_add_by_fmt(ctx, &v, ZQTIME_DP_MINUTE, -zone, &v);
    if (rc == 0) {
        *value = v;
    }
    return rc;
}

extern "C" int32_t zqtime_ltime_to_char(int64_t seconds, char* out)
{
    tm f;
    if (!local_fields(seconds, &f)) {
        // The text is ended here too, so a caller that ignores the status still reads an empty
        // string.
        out[0] = '\0';
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    }
    std::snprintf(out, ZQTIME_LTIME_TEXT_SIZE, "%d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900,
                  f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
    return 0;
}

namespace {

// Answers the length of the text, or 0 with an empty text when local time cannot be had. The
// buffer must hold ZQTIME_NOW_TEXT_SIZE bytes.
int32_t now_to_str(char* out, bool with_ms)
{
    timeval tv{};
    utl_gettimeofday(&tv, nullptr);
    tm f;
    if (!local_fields(tv.tv_sec, &f)) {
        out[0] = '\0';
        return 0;
    }
    const int n = with_ms ? std::snprintf(out, ZQTIME_NOW_TEXT_SIZE,
                                          "%04d-%02d-%02d %02d:%02d:%02d:%03d", f.tm_year + 1900,
                                          f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec,
                                          static_cast<int>(tv.tv_usec / 1000))
                          : std::snprintf(out, ZQTIME_NOW_TEXT_SIZE, "%04d-%02d-%02d %02d:%02d:%02d",
                                          f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                                          f.tm_min, f.tm_sec);
    // snprintf answers the length the full text would have had, so the result is capped at what
    // the buffer really holds.
    return n < ZQTIME_NOW_TEXT_SIZE ? n : ZQTIME_NOW_TEXT_SIZE - 1;
}

}  // namespace

extern "C" int32_t time_now_to_str(char* out)
{
    return now_to_str(out, true);
}

extern "C" int32_t time_now_to_str_sec(char* out)
{
    return now_to_str(out, false);
}

// A which of 0 asks for the creation time and 1 for the modification time; other values are
// refused before the path is looked at.
extern "C" int32_t zqtime_get_file_create_time(void* session, const char* path, zqtime* out,
                                               int32_t which)
{
    if (path == nullptr || out == nullptr || (which != 0 && which != 1))
        return ZQTIME_ERR_INVALID_PARAM;
    int64_t seconds = 0;
    bool found = false;
    if (os_file_path_is_asm(path) != 0) {
        uint64_t created = 0;
        uint64_t modified = 0;
        /* A server that cannot answer leaves both times unset: the file
           then counts as missing rather than dated by unset fields. */
        if (os_asm_get_file_create_time(path, &created, &modified) != 0) {
            seconds = static_cast<int64_t>(which == 0 ? created : modified);
            found = true;
        }
    } else {
        struct stat st;
        if (ziz_sys.stat(path, &st) == 0) {
            seconds = which == 0 ? st.st_ctime : st.st_mtime;
            found = true;
        }
    }
    if (!found) {
        zqerr_report_ex(static_cast<zqerr_sess*>(session), ZQERR_TYPE_ZQ, ZQTIME_ERR_NO_FILE,
                        "zqtime_get_file_create_time", nullptr, path);
        return ZQTIME_ERR_NO_FILE;
    }
    char text[ZQTIME_LTIME_TEXT_SIZE];
    // Going through text yields local time in whole seconds; a failed conversion returns before
    // the parser sees the empty text.
    int32_t rc = zqtime_ltime_to_char(seconds, text);
    if (rc != 0)
        return rc;
    return zqtime_from_char_ex(session, text, static_cast<uint32_t>(std::strlen(text)), out);
}
