/*
 * Date-time values made from the clock: the clock primitives (every reading
 * goes through the system-call table), the current local time at a chosen
 * fraction precision, calendar fields from a count of seconds, the cached
 * current time that many threads read without a lock, and the rounding of a
 * fraction to the precision of a data type.
 */
#ifndef ZIZ_SCALAR_CUR_TIME_H
#define ZIZ_SCALAR_CUR_TIME_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

struct tm;

/* Precision word of a date-time type: the fraction digits, and the flag of
   an Oracle-style DATE whose fraction is always 0. */
#define ZQTIME_PREC_DIGITS_MASK 0xFFF
#define ZQTIME_PREC_ORA_DATE 0x2000

/* Packed seconds-and-microseconds word: seconds in bits 20-63. */
#define ZQTIME_MICRO_SHIFT 20
#define ZQTIME_MICRO_MASK 0xFFFFF

/* Text and code of the fatal stop for a clock before the epoch. */
#define ZQTIME_HALT_INVALID_LOCAL_TIME "Invalid local time"
#define ZQTIME_HALT_INVALID_LOCAL_TIME_CODE (-1)

/* ---- Clock primitives ---- */

/* Seconds since the epoch; a negative clock stops the process. */
int64_t zq_local_time(void);
/* Milliseconds within the current second. */
int32_t zq_get_millisec(void);
/* Stores the clock's seconds and answers its microseconds. */
int32_t zq_get_micro_sec(int64_t* seconds);
/* The clock as (seconds << 20) | microseconds. */
int64_t zq_get_time_with_micro(void);
void zq_time_with_micro_split(int64_t word, int64_t* seconds, int32_t* microseconds);

/* Local calendar date of seconds since the epoch, through the system-call
   table's conversion: 0, or -6112 when it cannot be converted. Internal. */
int32_t zqtime_local_ymd(int64_t seconds, int32_t* year, int32_t* month, int32_t* day);

/* ---- Fraction of the current time ---- */

/* Microseconds cut to the precision's digits, in nanoseconds. */
int32_t zqtime_get_prec_nanosec2(int32_t precision, int32_t microseconds);
/* Milliseconds cut to the precision's digits, in nanoseconds. */
int32_t zqtime_get_prec_nanosec1(int32_t precision, int32_t milliseconds);

/* ---- Current values ---- */

/* Local time, no zone; all zero bytes with zone 1000 if the fields fail the checks. */
zqtime zqtime_now(void* ctx, int32_t precision);
/* UTC shifted by zone minutes, carrying that zone. */
zqtime zqtime_now_ltz(void* ctx, int32_t precision, int32_t zone);
/* Local time carrying the operating system's offset. */
zqtime zqtime_now_os_tz(void* ctx, int32_t precision);

/* ---- Values from a clock reading ---- */

zqtime zqtime_from_unix_time_2(void* ctx, int64_t seconds, int32_t microseconds,
                               int32_t precision);
zqtime zqtime_cvt_rrec_time(void* ctx, int64_t word);
/* Calendar fields of seconds since the epoch shifted by zone minutes, without
   the operating system; tm_wday, tm_yday and tm_isdst are not set. */
void zqtime_fast_second_to_date(int64_t seconds, struct tm* out, int16_t zone);

/* ---- The cached current time ---- */

/* All zero until the first write. The counters change only by atomic
   increment, the start word before the copy and the end word after it, and
   a reader reads them fenced on either side of its copy; every access to
   the other words is atomic and relaxed. */
extern zqtime global_current_zqtime;
extern uint32_t global_cur_zqtime_start_word;
extern uint32_t global_cur_zqtime_end_word;
extern uint32_t global_cur_tick_count;
extern int64_t global_cur_local_time;
/* The cached value as text, "YYYY-MM-DD HH:MI:SS"; written after the
   counters, so a reader racing the writer may see a mixed text. */
#define ZQ_CUR_DT_STR_SIZE 32
extern char global_cur_dt_str[ZQ_CUR_DT_STR_SIZE];

/* The writer: one at a time, called by a host. Answers the value stored. */
zqtime zq_set_current_time(void* ctx, int64_t local_time);
/* A consistent copy of the cached value. */
zqtime zq_get_current_time_with_check(void);
/* The cached value itself, for callers that accept a torn read. */
zqtime* zq_get_current_time(void);
/* The value last handed to the writer. */
int64_t zq_get_current_local_time(void);

/* ---- Precision rounding ---- */

/* Rounds nanoseconds to digits, half up; may answer 1,000,000,000. */
int32_t zqtime_trunc_msec(int32_t nanoseconds, int32_t digits);
int32_t zqtime_round_by_dtype_prec(void* ctx, const zqtime* value, int32_t dtype,
                                   int32_t precision, zqtime* out);
int32_t zqtime_round_by_prec(void* ctx, const zqtime* value, int32_t precision, zqtime* out);

ZQ_END_DECLS

#endif
