/*
 * Date-time values in other representations of time: dates written as
 * decimal digits, seconds since 1970-01-01 (the UNIX timestamp) both ways,
 * the day count from year 0, the 64-bit change number built from the clock,
 * zoned values moved to UTC or to the older packed form, and the text of
 * the current local time for logs.
 */
#ifndef ZIZ_SCALAR_UNIX_TIME_H
#define ZIZ_SCALAR_UNIX_TIME_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/xdec.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* 2018-07-18 00:00:00 UTC, the epoch of a change number's high part. */
#define ZQTIME_ORASCN_EPOCH INT64_C(1531872000)
/* Milliseconds sit in the low 10 bits. */
#define ZQTIME_ORASCN_MS_BITS 10

/* Fourteen digits at most: YYYYMMDDHHMMSS. */
#define ZQTIME_DIGITS_MAX INT64_C(99999999999999)
/* "Invalid argument value". */
#define ZQTIME_ERR_INVALID_ARG (-4702)

/* Buffers that always hold the texts of the local-time writers, whatever
   the fields the operating system answers. */
#define ZQTIME_LTIME_TEXT_SIZE 80
#define ZQTIME_NOW_TEXT_SIZE 96

/* ---- Change numbers ---- */

/* (seconds - ZQTIME_ORASCN_EPOCH) x 1024 + milliseconds of now. */
int64_t zqtime_get_orascn(void);
void zqtime_orascn_decode(int64_t number, int64_t* seconds, int32_t* milliseconds);
int64_t zqtime_get_orascn_by_unix_msec(int64_t milliseconds);

/* ---- Digit dates ---- */

/* Up to eight digits a date (YYMMDD or YYYYMMDD), nine to fourteen a date
   and HHMMSS; two-digit years below 70 are 20YY. The value is cleared
   first; -4702 past fourteen digits, else the field setters' codes. */
int32_t zqtime_unix_timestamp_low(void* ctx, int64_t number, zqtime* out);
int32_t get_ymd_by_digit(void* ctx, int64_t number, zqtime* value);
int32_t get_hms_by_digit(int64_t number, zqtime* value);

/* ---- UNIX timestamps ---- */

/* 1970-01-01 00:00:00 with the zone field given (1000 for none). */
void zqtime_unix_build_begin_dt(void* ctx, zqtime* value, int32_t zone);
/* Seconds from the epoch to the value's fields as they stand (no zone
   conversion); with rounding, half a second of fraction counts as one. */
int32_t zqtime_unix_timestamp(void* ctx, const zqtime* value, int64_t* seconds,
                              int32_t rounding);
/* The seconds (counted without rounding) plus the value's fraction rounded
   to six decimal places, as a decimal. */
int32_t zqtime_unix_timestamp_num_to_dec(void* ctx, const zqtime* value, int64_t seconds,
                                         xdec* out);
/* The epoch (zone field 0) plus the seconds, then plus zone minutes. */
int32_t zqtime_from_unix_time(void* ctx, int32_t zone, int64_t seconds, zqtime* out);
/* The same for decimal seconds, the fraction rounded to microseconds;
   -6149 when the whole seconds leave 32 bits. */
int32_t zqtime_from_unix_time_dec_to_dt(void* ctx, const xdec* seconds, int32_t zone,
                                        zqtime* out);

/* ---- Days, UTC and the packed form ---- */

/* Days from 0000-01-01 to the value under the session's calendar. */
int32_t zqtime_to_days(void* ctx, const zqtime* value, int32_t* days);
/* The 8-byte TIMESTAMP of the value's fields, microseconds truncated. */
int32_t zqtime_to_zqdt(void* ctx, const zqtime* value, uint8_t* out);
/* A zoned value moved to UTC with zone 0; a value without zone stays. */
int32_t zqtime_to_utc(void* ctx, zqtime* value);

/* The creation (status-change, which 0) or modification (which 1) time of
   a file as a local date-time value; -2405 when the file is missing, -6803
   for another which. */
#define ZQTIME_ERR_NO_FILE (-2405)
int32_t zqtime_get_file_create_time(void* session, const char* path, zqtime* out,
                                    int32_t which);

/* ---- Texts of local time ---- */

/* "%d-%02d-%02d %02d:%02d:%02d" of seconds since 1970 in local time, in a
   buffer of ZQTIME_LTIME_TEXT_SIZE bytes; 0, or -6112 when the operating
   system cannot convert the instant (text empty). */
int32_t zqtime_ltime_to_char(int64_t seconds, char* out);
/* Now as "YYYY-MM-DD HH:MM:SS:mmm" and "YYYY-MM-DD HH:MM:SS" in a buffer of
   ZQTIME_NOW_TEXT_SIZE bytes; both answer the text length. */
int32_t time_now_to_str(char* out);
int32_t time_now_to_str_sec(char* out);

ZQ_END_DECLS

#endif
