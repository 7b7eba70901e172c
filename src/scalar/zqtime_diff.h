/*
 * Date differences and the SQL date functions: day differences whole and
 * fractional, the rounded difference in a part behind date-time subtraction
 * into intervals, DATEDIFF and BIGDATEDIFF, months between two dates, the
 * last day of a month and the extraction of fields from dates and intervals.
 */
#ifndef ZIZ_SCALAR_ZQTIME_DIFF_H
#define ZIZ_SCALAR_ZQTIME_DIFF_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* "Invalid parameter value": a part code the function does not take. */
#define ZQTIME_ERR_INVALID_PARAM (-6803)

/* Part codes of zqtime_datediff_low (the DATEDIFF family uses ZQTIME_DP_*). */
#define ZQTIME_DIFF_YEAR 1
#define ZQTIME_DIFF_MONTH 2
#define ZQTIME_DIFF_DAY 3
#define ZQTIME_DIFF_HOUR 4
#define ZQTIME_DIFF_MINUTE 5
#define ZQTIME_DIFF_SECOND 6
#define ZQTIME_DIFF_MICROSECOND 7
#define ZQTIME_DIFF_WEEK 10
/* What zqtime_datediff_low answers for another code: -1 read as u32. */
#define ZQTIME_DIFF_BAD_CODE INT64_C(4294967295)

/* Part codes of the extract functions. */
#define ZQTIME_EXTRACT_YEAR 1
#define ZQTIME_EXTRACT_MONTH 2
#define ZQTIME_EXTRACT_DAY 3
#define ZQTIME_EXTRACT_HOUR 4
#define ZQTIME_EXTRACT_MINUTE 5
#define ZQTIME_EXTRACT_SECOND 6
#define ZQTIME_EXTRACT_FRACTION 7
#define ZQTIME_EXTRACT_WEEK 10
#define ZQTIME_EXTRACT_MICROSECOND 14

/* ---- Day differences ---- */

/* a - b in days; in a switch mode a gap date of either value becomes
   1582-10-15 in the caller's value, and the ten lost days are not counted. */
int32_t zqtime_diff_day(void* ctx, zqtime* a, zqtime* b);
int32_t zqtime_diff_day_low(int32_t mode, zqtime* a, zqtime* b);
/* The same with the time of day, as a double. */
double zqtime_diff_day_double(void* ctx, zqtime* a, zqtime* b);
double zqtime_diff_day_double_low(int32_t mode, zqtime* a, zqtime* b);

/* ---- Rounded difference ---- */

/* b - a in the part (ZQTIME_DIFF_*), rounded half away from zero by the next
   smaller field; seconds round by the fraction only when round_seconds is
   set. ZQTIME_DIFF_BAD_CODE for another code. */
int64_t zqtime_datediff_low(void* ctx, int32_t code, zqtime* a, zqtime* b,
                            int32_t round_seconds);
int64_t zqtime_datediff(void* ctx, int32_t code, zqtime* a, zqtime* b);

/* ---- DATEDIFF and BIGDATEDIFF ---- */

/* b - a in the date part (ZQTIME_DP_*), counting the boundaries crossed;
   with full_units a last unit that is not complete is not counted. mode is
   the compatible mode whose calendar counts. Answers 0 or -6803. */
int32_t zqtime_parse_bigdatediff(void* ctx, int32_t mode, int32_t code, zqtime* a, zqtime* b,
                                 int32_t full_units, int64_t* out);
/* The same without full units; -6102 for a count outside the 32-bit range. */
int32_t zqtime_parse_datediff(void* ctx, int32_t mode, int32_t code, zqtime* a, zqtime* b,
                              int32_t* out);

/* ---- Months between, last day ---- */

/* Months from b to a, the days counting in 31sts unless both are month
   ends; the time of day does not count. */
int32_t zqtime_parse_months_between(void* ctx, const zqtime* a, const zqtime* b, xdec* out);
/* a with its day moved to the last day of its month, time and zone kept. */
int32_t zqtime_parse_last_day(void* ctx, const zqtime* a, zqtime* out);
/* 1 when the value's day is the last of its month, else 0. */
int32_t zqtime_is_month_end_day(void* ctx, const zqtime* value);
/* Moves the value's day to the last of its month; 0 or the building code. */
int32_t zqtime_set_month_end_day(void* ctx, zqtime* value);

/* ---- Extract ---- */

/* A field of a DATE, TIME or TIMESTAMP value by ZQTIME_EXTRACT_*; the week
   (with week_mode) and the microseconds only in compatible mode 4. 0 or -6803. */
int32_t zqtime_parse_extract_date(void* ctx, int32_t code, const zqtime* value,
                                  int32_t week_mode, int32_t* out);
int32_t zqtime_parse_extract_time(void* ctx, int32_t code, const zqtime* value,
                                  int32_t week_mode, int32_t* out);
int32_t zqtime_parse_extract_datetime(void* ctx, int32_t code, const zqtime* value,
                                      int32_t week_mode, int32_t* out);
/* 1 when a compiled format model serves DATE or the first MySQL form
   (function type 1 or 2), else 0. */
typedef struct dfm dfm;
int32_t zqtime_dt_fmt_is_for_xdec_and_date(const dfm* fmt);
/* A field of text read as a date-time literal, as from a TIMESTAMP; the
   reader's code, 109 for an empty text among them, is answered unchanged. */
int32_t zqtime_parse_extract_str(void* ctx, int32_t code, const char* text, uint32_t length,
                                 int32_t week_mode, int32_t* out);
/* Fields of the interval records; 0 or -6803. */
int32_t zqtime_parse_extract_iv_ym(int32_t code, const interval_ym* value,
                                   int32_t* out);
int32_t zqtime_parse_extract_iv_dt(int32_t code, const interval_dt* value,
                                   int32_t* out);
/* Seconds with their fraction (code 6 only); 0 or -6803. */
int32_t zqtime_parse_extract_msec(int32_t code, const zqtime* value, double* out);
int32_t zqtime_parse_extract_ivdt_msec(int32_t code, const interval_dt* value,
                                       double* out);

/* Room for the date text of every value, its zero byte included. */
#define ZQTIME_DATE_TEXT_SIZE 16

/* The date as "%04d-%02d-%02d", terminated, into ZQTIME_DATE_TEXT_SIZE
   bytes; *length without the zero byte. */
void zqtime_parse_date_to_char(const zqtime* value, char* out, int32_t* length);

ZQ_END_DECLS

#endif
