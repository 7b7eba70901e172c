/*
 * Date-time values from the clock. Every reading of the clock and every
 * local-calendar conversion goes through the system-call table, so that
 * tests fix the instant and the zone. The cached current time is written by
 * one host thread and read by many without a lock: two counters around the
 * copy tell a reader that a write overlapped it.
 */
#include "scalar/cur_time.h"
#include "base/sanitizers.h"

#include <time.h>

#include <cstring>

#include "base/clock.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "datefmt/dfm_default.h"
#include "scalar/scalar_local.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_local.h"

namespace {

using ziz_scalar::floor_div;
using ziz_scalar::local_fields;

int64_t pow10(int32_t n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

/* A count of 10^-digits seconds cut to the precision's digits, in
   nanoseconds. A negative precision reads as a large unsigned one and
   keeps every digit. */
int32_t cut_to_precision(int32_t precision, int32_t count, int32_t digits, int64_t to_nanos)
{
    const auto p = static_cast<uint32_t>(precision);
    int64_t v = count;
    if (p < static_cast<uint32_t>(digits))
        v -= v % pow10(digits - static_cast<int32_t>(p));
    return static_cast<int32_t>(v * to_nanos);
}

/* The clock as seconds and nanoseconds. */
timespec read_clock()
{
    timespec ts{};
    ziz_sys.clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

/* Fields that fail the builder's checks give all zero bytes, zone 1000. */
zqtime build_or_zero(void* ctx, const tm& f, int32_t fraction, int32_t zone)
{
    zqtime v;
    if (zqtime_encode(ctx, &v, f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min,
                      f.tm_sec, fraction, zone) != 0) {
        std::memset(&v, 0, sizeof v);
        v.tz = ZQTIME_TZ_NONE;
    }
    return v;
}

zqtime zero_value()
{
    zqtime v;
    std::memset(&v, 0, sizeof v);
    v.tz = ZQTIME_TZ_NONE;
    return v;
}

/* Local time of a clock reading, no zone or the operating system's offset. */
zqtime local_value(void* ctx, int64_t seconds, int32_t fraction, bool with_os_zone)
{
    tm f;
    if (!local_fields(seconds, &f))
        return zero_value();
    int32_t zone = ZQTIME_TZ_NONE;
    if (with_os_zone)
        zone = static_cast<int32_t>(floor_div(f.tm_gmtoff, 60));
    return build_or_zero(ctx, f, fraction, zone);
}

/* The 13 bytes of the cache, each accessed atomically and relaxed: the
   counters around the copy order them, and no access is a data race. */
/* The copy's ordering against its two counters: fences around relaxed
   bytes. ThreadSanitizer does not model fences, so there the bytes carry
   the ordering themselves (release stores, acquire loads), which is
   stronger than the fences and checkable. */
#ifdef __SANITIZE_THREAD__
constexpr int kByteStore = __ATOMIC_RELEASE;
constexpr int kByteLoad = __ATOMIC_ACQUIRE;
inline void release_fence() {}
inline void acquire_fence() {}
#else
constexpr int kByteStore = __ATOMIC_RELAXED;
constexpr int kByteLoad = __ATOMIC_RELAXED;
inline void release_fence() { __atomic_thread_fence(__ATOMIC_RELEASE); }
inline void acquire_fence() { __atomic_thread_fence(__ATOMIC_ACQUIRE); }
#endif

void store_time_bytes(zqtime* to, const zqtime& from)
{
    auto* dst = reinterpret_cast<uint8_t*>(to);
    const auto* src = reinterpret_cast<const uint8_t*>(&from);
    for (size_t i = 0; i < sizeof(zqtime); ++i)
        __atomic_store_n(dst + i, src[i], kByteStore);
}

void load_time_bytes(zqtime* to, const zqtime* from)
{
    auto* dst = reinterpret_cast<uint8_t*>(to);
    const auto* src = reinterpret_cast<const uint8_t*>(from);
    for (size_t i = 0; i < sizeof(zqtime); ++i)
        dst[i] = __atomic_load_n(src + i, kByteLoad);
}

}  // namespace

extern "C" {

zqtime global_current_zqtime;
uint32_t global_cur_zqtime_start_word;
uint32_t global_cur_zqtime_end_word;
uint32_t global_cur_tick_count;
int64_t global_cur_local_time;
char global_cur_dt_str[ZQ_CUR_DT_STR_SIZE];

int64_t zq_local_time(void)
{
    const timespec ts = read_clock();
    if (ts.tv_sec < 0)
        zq_sys_halt(ZQTIME_HALT_INVALID_LOCAL_TIME, ZQTIME_HALT_INVALID_LOCAL_TIME_CODE);
    return ts.tv_sec;
}

int32_t zq_get_millisec(void) { return static_cast<int32_t>(read_clock().tv_nsec / 1000000); }

int32_t zq_get_micro_sec(int64_t* seconds)
{
    const timespec ts = read_clock();
    *seconds = ts.tv_sec;
    return static_cast<int32_t>(ts.tv_nsec / 1000);
}

int64_t zq_get_time_with_micro(void)
{
    int64_t seconds = 0;
    const int32_t micro = zq_get_micro_sec(&seconds);
    return static_cast<int64_t>(static_cast<uint64_t>(seconds) << ZQTIME_MICRO_SHIFT) | micro;
}

void zq_time_with_micro_split(int64_t word, int64_t* seconds, int32_t* microseconds)
{
    *seconds = word >> ZQTIME_MICRO_SHIFT;
    *microseconds = static_cast<int32_t>(word & ZQTIME_MICRO_MASK);
}

int32_t zqtime_local_ymd(int64_t seconds, int32_t* year, int32_t* month, int32_t* day)
{
    tm f;
    if (!local_fields(seconds, &f))
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    const int64_t y = static_cast<int64_t>(f.tm_year) + 1900;
    if (y < ZQTIME_YEAR_MIN || y > ZQTIME_YEAR_MAX)
        return ZQTIME_ERR_DATETIME_OVERFLOW;
    *year = static_cast<int32_t>(y);
    *month = f.tm_mon + 1;
    *day = f.tm_mday;
    return 0;
}

int32_t zqtime_get_prec_nanosec2(int32_t precision, int32_t microseconds)
{
    return cut_to_precision(precision, microseconds, 6, 1000);
}

int32_t zqtime_get_prec_nanosec1(int32_t precision, int32_t milliseconds)
{
    return cut_to_precision(precision, milliseconds, 3, 1000000);
}

zqtime zqtime_now(void* ctx, int32_t precision)
{
    int64_t seconds = 0;
    const int32_t micro = zq_get_micro_sec(&seconds);
    const int32_t fraction = precision != 0 ? zqtime_get_prec_nanosec2(precision, micro) : 0;
    return local_value(ctx, seconds, fraction, false);
}

zqtime zqtime_now_ltz(void* ctx, int32_t precision, int32_t zone)
{
    int64_t seconds = 0;
    const int32_t micro = zq_get_micro_sec(&seconds);
    const int32_t fraction =
        precision > 0 ? zqtime_get_prec_nanosec2(precision > 9 ? 9 : precision, micro) : 0;
    const time_t shifted = static_cast<time_t>(seconds + static_cast<int64_t>(zone) * 60);
    tm f{};
    if (gmtime_r(&shifted, &f) == nullptr)
        return zero_value();
    return build_or_zero(ctx, f, fraction, zone);
}

zqtime zqtime_now_os_tz(void* ctx, int32_t precision)
{
    int64_t seconds = 0;
    const int32_t micro = zq_get_micro_sec(&seconds);
    const int32_t fraction = precision != 0 ? zqtime_get_prec_nanosec2(precision, micro) : 0;
    return local_value(ctx, seconds, fraction, true);
}

zqtime zqtime_from_unix_time_2(void* ctx, int64_t seconds, int32_t microseconds,
                               int32_t precision)
{
    const int32_t fraction =
        precision != 0 ? zqtime_get_prec_nanosec2(precision, microseconds) : 0;
    return local_value(ctx, seconds, fraction, false);
}

zqtime zqtime_cvt_rrec_time(void* ctx, int64_t word)
{
    int64_t seconds = 0;
    int32_t micro = 0;
    zq_time_with_micro_split(word, &seconds, &micro);
    /* Twenty bits hold more than a second of microseconds: such a word fails
       the fraction check and gives the failed value. */
    return local_value(ctx, seconds, micro * 1000, false);
}

void zqtime_fast_second_to_date(int64_t seconds, struct tm* out, int16_t zone)
{
    /* Floor division throughout, so that an instant shortly before the epoch
       in a western zone still falls on the right day. */
    const int64_t total_minutes = floor_div(seconds, 60) + zone;
    const int64_t hours = floor_div(total_minutes, 60);
    const int64_t days = floor_div(hours, 24);
    out->tm_sec = static_cast<int>(seconds - floor_div(seconds, 60) * 60);
    out->tm_min = static_cast<int>(total_minutes - hours * 60);
    out->tm_hour = static_cast<int>(hours - days * 24);
    /* Julian Day Number to Gregorian date; 1970-01-01 is JDN 2,440,588. */
    const int64_t a = days + 2472632;
    const int64_t b = floor_div(4 * a + 3, 146097);
    const int64_t c = a - floor_div(146097 * b, 4);
    const int64_t e = floor_div(4 * c + 3, 1461);
    const int64_t g = c - floor_div(1461 * e, 4);
    const int64_t m = floor_div(5 * g + 2, 153);
    out->tm_mday = static_cast<int>(g - floor_div(153 * m + 2, 5) + 1);
    out->tm_mon = static_cast<int>(m + 2 - 12 * floor_div(m, 10));
    out->tm_year = static_cast<int>(100 * b + e - 6700 + floor_div(m, 10));
}

zqtime zq_set_current_time(void* ctx, int64_t local_time)
{
    __atomic_fetch_add(&global_cur_zqtime_start_word, 1, __ATOMIC_RELAXED);
    /* The start word is seen by any reader that sees one byte of the copy. */
    release_fence();
    const zqtime now = zqtime_now(ctx, 0);
    store_time_bytes(&global_current_zqtime, now);
    __atomic_fetch_add(&global_cur_zqtime_end_word, 1, __ATOMIC_RELEASE);
    /* The printer's buffer is larger than the cached text; the text of a
       timestamp without fraction always fits, and the copy is bounded. */
    char text[ZQTIME_TO_CHAR_BUF_SIZE] = {};
    zqtime_to_char(ctx, &now, NTYPE_DATETIME, -1, text);
    const size_t n = strnlen(text, ZQ_CUR_DT_STR_SIZE - 1);
    std::memcpy(global_cur_dt_str, text, n);
    global_cur_dt_str[n] = '\0';
    /* Outside the counters; atomic only so that readers on other threads are no race. */
    __atomic_store_n(&global_cur_tick_count, zq_get_tick_count(), __ATOMIC_RELAXED);
    __atomic_store_n(&global_cur_local_time, local_time, __ATOMIC_RELAXED);
    return now;
}

zqtime zq_get_current_time_with_check(void)
{
    zqtime copy;
    for (;;) {
        /* Acquire on both sides of the copy is all the two counters need:
           an end word read from a write brings that write's bytes, and a
           byte read from a later write brings that write's start word. */
        const uint32_t end = __atomic_load_n(&global_cur_zqtime_end_word, __ATOMIC_ACQUIRE);
        load_time_bytes(&copy, &global_current_zqtime);
        acquire_fence();
        const uint32_t start = __atomic_load_n(&global_cur_zqtime_start_word, __ATOMIC_RELAXED);
        if (start == end)
            return copy;
    }
}

zqtime* zq_get_current_time(void) { return &global_current_zqtime; }

int64_t zq_get_current_local_time(void)
{
    return __atomic_load_n(&global_cur_local_time, __ATOMIC_RELAXED);
}

int32_t zqtime_trunc_msec(int32_t nanoseconds, int32_t digits)
{
    const int64_t drop = 9 - static_cast<int64_t>(digits);
    if (drop <= 0)
        return nanoseconds;
    /* Beyond ten dropped digits every fraction rounds to 0 alike. */
    const int64_t unit = pow10(drop > 10 ? 10 : static_cast<int32_t>(drop));
    const int64_t f = nanoseconds;
    const int64_t r = f % unit;
    return static_cast<int32_t>(f - r + (r >= unit / 2 ? unit : 0));
}

int32_t zqtime_round_by_dtype_prec(void* ctx, const zqtime* value, int32_t dtype,
                                   int32_t precision, zqtime* out)
{
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    zqtime_decode(value, &y, &mo, &d, &h, &mi, &s, &ns, &zone);
    if ((precision & ZQTIME_PREC_ORA_DATE) != 0) {
        ns = 0;
    } else {
        ns = zqtime_trunc_msec(ns, precision & ZQTIME_PREC_DIGITS_MASK);
        if (ns >= ZQTIME_NANOS_PER_SECOND) {
            ns = 0;
            int32_t rc = zqtime_add_by_fmt_inl(ctx, &y, &mo, &d, &h, &mi, &s, &ns,
                                               ZQTIME_DP_SECOND, 1);
            if (rc != 0)
                return rc;
        }
    }
    if (dtype == NTYPE_UNKNOWN)
        return zqtime_encode(ctx, out, y, mo, d, h, mi, s, ns, zone);
    return zqtime_encode_with_dtype(ctx, out, y, mo, d, h, mi, s, ns, zone, dtype);
}

int32_t zqtime_round_by_prec(void* ctx, const zqtime* value, int32_t precision, zqtime* out)
{
    return zqtime_round_by_dtype_prec(ctx, value, NTYPE_UNKNOWN, precision, out);
}

}  // extern "C"
