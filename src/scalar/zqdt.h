/*
 * Packed date-time values: the bit fields of the DATE (3 bytes), TIME (5
 * bytes) and TIMESTAMP (8 bytes with microseconds, 9 with nanoseconds)
 * record forms worked on in place, without a zqtime: field access,
 * validation, building from fields or the clock, comparison, day and second
 * counts, text, and the format models of numbered conversion styles.
 */
#ifndef ZIZ_SCALAR_ZQDT_H
#define ZIZ_SCALAR_ZQDT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Every refusal of the validators: "Invalid date". */
#define ZQDT_ERR_INVALID_DATE (-6123)

/* The time part of a TIMESTAMP starts at this byte. */
#define ZQDT_TIME_OFFSET 3
#define ZQDT_DATE_LEN 3
#define ZQDT_TIME_LEN 5
#define ZQDT_LEN 8
#define ZQDT2_LEN 9

/* Room for the longest text with its terminator. */
#define ZQDT_TEXT_SIZE 31

/* The day difference beyond which zqdt_diff_sec saturates. */
#define ZQDT_DIFF_SEC_MAX_DAYS 24855

/* ---- Bit access ---- */

/* The unsigned value of a field of up to 30 bits starting at first_bit. */
uint32_t zqdt_getbit(const uint8_t* bytes, int32_t first_bit, int32_t width);
/* Stores the value's low bits in the field; bits outside it are kept. */
void zqdt_setbit(uint8_t* bytes, int32_t first_bit, int32_t width, uint32_t value);

/* ---- Date part (3 bytes) ---- */

/* The 15-bit year, read as negative above 9999. */
int32_t zqdt_getyear(const uint8_t* date);
int32_t zq_date_get_year(const uint8_t* date);
int32_t zq_date_get_month(const uint8_t* date);
int32_t zq_date_get_day(const uint8_t* date);
/* Setters write the value's low bits and keep the other fields. */
void zq_date_set_year(uint8_t* date, int32_t year);
void zq_date_set_month(uint8_t* date, int32_t month);
void zq_date_set_day(uint8_t* date, int32_t day);

/* ---- Time part (5 bytes, or 6 with nanoseconds) ---- */

int32_t zq_time_get_hour(const uint8_t* time);
int32_t zq_time_get_min(const uint8_t* time);
int32_t zq_time_get_sec(const uint8_t* time);
/* The fraction: microseconds, or nanoseconds with the flag. */
int32_t zq_time_get_msec(const uint8_t* time);
int32_t zq_time_get_msec_low(const uint8_t* time, int32_t nanosecond);
void zq_time_set_hour(uint8_t* time, int32_t hour);
void zq_time_set_min(uint8_t* time, int32_t minute);
void zq_time_set_sec(uint8_t* time, int32_t second);
void zq_time_set_msec(uint8_t* time, int32_t microseconds);
void zq_time_set_msec_low(uint8_t* time, int32_t nanosecond, int32_t fraction);

/* ---- TIMESTAMP (8 bytes; zqdt2_: 9 bytes) ---- */

uint8_t* zqdt_get_date_from_datetime(const uint8_t* timestamp);
uint8_t* zqdt_get_time_from_datetime(const uint8_t* timestamp);

int32_t zqdt_get_year_low(const uint8_t* timestamp);
int32_t zqdt_get_month_low(const uint8_t* timestamp);
int32_t zqdt_get_day_low(const uint8_t* timestamp);
int32_t zqdt_get_hour_low(const uint8_t* timestamp);
int32_t zqdt_get_min_low(const uint8_t* timestamp);
int32_t zqdt_get_sec_low(const uint8_t* timestamp);
int32_t zqdt_get_msec_low(const uint8_t* timestamp, int32_t nanosecond);
void zqdt_set_msec_low(uint8_t* timestamp, int32_t nanosecond, int32_t fraction);

int32_t zqdt_get_year(const uint8_t* timestamp);
int32_t zqdt_get_month(const uint8_t* timestamp);
int32_t zqdt_get_day(const uint8_t* timestamp);
int32_t zqdt_get_hour(const uint8_t* timestamp);
int32_t zqdt_get_min(const uint8_t* timestamp);
int32_t zqdt_get_sec(const uint8_t* timestamp);
int32_t zqdt_get_msec(const uint8_t* timestamp);
void zqdt_set_year(uint8_t* timestamp, int32_t year);
void zqdt_set_month(uint8_t* timestamp, int32_t month);
void zqdt_set_day(uint8_t* timestamp, int32_t day);
void zqdt_set_hour(uint8_t* timestamp, int32_t hour);
void zqdt_set_min(uint8_t* timestamp, int32_t minute);
void zqdt_set_sec(uint8_t* timestamp, int32_t second);
void zqdt_set_msec(uint8_t* timestamp, int32_t microseconds);

int32_t zqdt2_get_year(const uint8_t* timestamp);
int32_t zqdt2_get_month(const uint8_t* timestamp);
int32_t zqdt2_get_day(const uint8_t* timestamp);
int32_t zqdt2_get_hour(const uint8_t* timestamp);
int32_t zqdt2_get_min(const uint8_t* timestamp);
int32_t zqdt2_get_sec(const uint8_t* timestamp);
int32_t zqdt2_get_msec(const uint8_t* timestamp);
void zqdt2_set_msec(uint8_t* timestamp, int32_t nanoseconds);

/* ---- Validation: 0 or ZQDT_ERR_INVALID_DATE ---- */

/* The all-zero date passes; February by the session's calendar. */
int32_t zqdt_date_validate(void* ctx, const uint8_t* date);
int32_t zqdt_time_validate(const uint8_t* time);
int32_t zqdt2_time_validate(const uint8_t* time);
int32_t zqdt_time_validate_low(const uint8_t* time, int32_t nanosecond);
int32_t zqdt_datetime_validate(void* ctx, const uint8_t* timestamp);
int32_t zqdt2_datetime_validate(void* ctx, const uint8_t* timestamp);
int32_t zqdt_datetime_validate_low(void* ctx, const uint8_t* timestamp, int32_t nanosecond);

/* ---- Building: no checks, a field is cut to its width; answer 0 ---- */

int32_t zqdt_encode(void* ctx, uint8_t* out, int32_t year, int32_t month, int32_t day,
                    int32_t hour, int32_t minute, int32_t second, int32_t microseconds);
int32_t zqdt2_encode(void* ctx, uint8_t* out, int32_t year, int32_t month, int32_t day,
                     int32_t hour, int32_t minute, int32_t second, int32_t nanoseconds);
int32_t zqdt_encode_low(void* ctx, uint8_t* out, int32_t nanosecond, int32_t year, int32_t month,
                        int32_t day, int32_t hour, int32_t minute, int32_t second,
                        int32_t fraction);
void zqdt_date_encode(uint8_t* out, int32_t year, int32_t month, int32_t day);
void zqdt_clear_dt_info(uint8_t* out, int32_t nanosecond);
void zqdt_clear_date_info(uint8_t* out);

/* The clock on the local calendar as the 8-byte TIMESTAMP, its bytes in the
   answer low byte first: fraction 0, or the clock's microseconds (_ex). */
int64_t zqdt_now(void* ctx);
int64_t zqdt_now_ex(void* ctx);
/* The local date and time of seconds since the epoch. */
void zqdt_from_time(void* ctx, int64_t seconds, uint8_t* out);
void zqdt_from_time_ex(void* ctx, int64_t seconds, int32_t microseconds, uint8_t* out);

/* ---- Taking apart ---- */

void zqdt_decode(const uint8_t* timestamp, int32_t* year, int32_t* month, int32_t* day,
                 int32_t* hour, int32_t* minute, int32_t* second, int32_t* microseconds);
void zqdt2_decode(const uint8_t* timestamp, int32_t* year, int32_t* month, int32_t* day,
                  int32_t* hour, int32_t* minute, int32_t* second, int32_t* nanoseconds);
void zq_date_decode(const uint8_t* date, int32_t* year, int32_t* month, int32_t* day);
void zq_time_decode_low(const uint8_t* time, int32_t nanosecond, int32_t* hour, int32_t* minute,
                        int32_t* second, int32_t* fraction);
void zq_time_decode(const uint8_t* time, int32_t* hour, int32_t* minute, int32_t* second,
                    int32_t* microseconds);

/* ---- Clock conversions ---- */

/* Seconds since the epoch of the fields read as local standard time
   (daylight saving off); the fraction is dropped. */
int64_t zqdt_to_time(void* ctx, const uint8_t* timestamp);
/* Date-time text read as a literal into the 8-byte form; the reader's code
   (109 for an empty text) is answered and nothing written when it is not 0. */
int32_t zqdt_from_char(void* ctx, const char* text, uint8_t* out);
/* The same text as a packed seconds-and-microseconds word of local time. */
int32_t char_to_time(void* ctx, const char* text, int64_t* out);
/* The text of a packed seconds-and-microseconds word; answers 1. */
int32_t time_to_char(void* ctx, int64_t word, char* text);

/* ---- Comparison: -1, 0 or 1, fields as signed numbers ---- */

int32_t zqdt_date_cmp(void* ctx, const uint8_t* a, const uint8_t* b);
int32_t zqdt_time_cmp(const uint8_t* a, const uint8_t* b);
int32_t zqdt2_time_cmp(const uint8_t* a, const uint8_t* b);
int32_t zqdt_time_cmp_low(const uint8_t* a, const uint8_t* b, int32_t nanosecond);
int32_t zqdt_cmp(void* ctx, const uint8_t* a, const uint8_t* b);

/* ---- Counting ---- */

/* Days from 1 January of base_year to the date; -1 when the date is earlier. */
int32_t zq_date_n_days_from_year(void* ctx, const uint8_t* date, int32_t base_year);
/* days(a) - days(b), both from the smaller year. */
int32_t zq_date_diff_day(void* ctx, const uint8_t* a, const uint8_t* b);
int32_t zqdt_diff_day(void* ctx, const uint8_t* a, const uint8_t* b);
/* Whole seconds since midnight; the fraction is ignored. */
int32_t zq_time_nsecs_from_midnight(const uint8_t* time);
int32_t zq_time_diff_sec(const uint8_t* a, const uint8_t* b);
/* Days and seconds apart, saturated to the 32-bit range. */
int32_t zqdt_diff_sec(void* ctx, const uint8_t* a, const uint8_t* b);

/* 0 Sunday .. 6 Saturday. */
int32_t zq_date_day_of_week(void* ctx, const uint8_t* date);
int32_t zqdt_day_of_week(void* ctx, const uint8_t* timestamp);

/* ---- Text; buffers of ZQDT_TEXT_SIZE bytes ---- */

/* No validation; answer 1. */
int32_t zqdt_to_char(void* ctx, const uint8_t* timestamp, char* text);
int32_t zqdt2_to_char(void* ctx, const uint8_t* timestamp, char* text);
/* 0 and nothing written for a value that fails validation, else 1. */
int32_t zq_date_to_char(void* ctx, const uint8_t* date, char* text);
int32_t zq_time_to_char(const uint8_t* time, char* text);

/* The format model of a numbered conversion style, the zoned variant for
   kind 3; a null pointer for a style without one. */
const char* zqdt_fmt_str_by_style(int32_t style, int32_t kind);

ZQ_END_DECLS

#endif
