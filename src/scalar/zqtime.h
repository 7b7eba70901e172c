/*
 * The date-time value: the one 13-byte in-memory form of every DATE, TIME
 * and TIMESTAMP (with or without zone), the calendar rules that hang on the
 * compatibility mode (the 1582 Julian-to-Gregorian switch or proleptic
 * Gregorian), validation with its codes, building and taking values apart.
 * Day numbers and date arithmetic (date_arith.cpp) are declared here too, so
 * that one header serves every user of the value.
 */
#ifndef ZIZ_SCALAR_ZQTIME_H
#define ZIZ_SCALAR_ZQTIME_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Data type codes of the date-time family. */
#define NTYPE_DATE 14
#define NTYPE_TIME 15
#define NTYPE_DATETIME 16
#define NTYPE_TIME_TZ 22
#define NTYPE_DATETIME_TZ 23
#define NTYPE_DATETIME2 26
#define NTYPE_DATETIME2_TZ 27
#define NTYPE_UNKNOWN 54

/* Result codes of validation and building. */
#define ZQTIME_ERR_DATA_OVERFLOW (-6102)     /* "Data overflow" */
#define ZQTIME_ERR_DATETIME_OVERFLOW (-6112) /* "Datetime overflow" */
#define ZQTIME_ERR_INVALID_DATETIME (-6118)  /* "Invalid datetime value" */
#define ZQTIME_ERR_CAST_FORBIDDEN (-6120)    /* "Type cast is forbidden" */
#define ZQTIME_ERR_DAY_CHECK (-6131)         /* "datetime parameter check failed" */
#define ZQTIME_ERR_YEAR (-6132)
#define ZQTIME_ERR_MONTH (-6133)
#define ZQTIME_ERR_DAY (-6134)
#define ZQTIME_ERR_HOUR (-6135)
#define ZQTIME_ERR_MINUTE (-6136)
#define ZQTIME_ERR_SECOND (-6137)
#define ZQTIME_ERR_FRACTION (-6138)
#define ZQTIME_ERR_ZONE (-6146) /* "time zone out of range" */

/* Field ranges. */
#define ZQTIME_YEAR_MIN (-4712)
#define ZQTIME_YEAR_MAX 9999
#define ZQTIME_FRACTION_MAX 999999999
#define ZQTIME_NANOS_PER_SECOND 1000000000
#define ZQTIME_TZ_MIN (-779)
#define ZQTIME_TZ_MAX 840
/* Zone of a value that has none. */
#define ZQTIME_TZ_NONE 1000

/* The empty value: 1900-01-01 00:00:00.000000000, no zone. */
#define ZQTIME_EMPTY_YEAR 1900

/* The three Julian-to-Gregorian switch positions of a date (zqtime_cmp_with_glgl). */
#define ZQTIME_GLGL_BEFORE (-1)
#define ZQTIME_GLGL_IN_GAP 0
#define ZQTIME_GLGL_AFTER 1

/* Byte length of the value; its bytes are copied as they stand into the
   older 12-byte stored layout, so every position is fixed. */
#define ZQTIME_SIZE 13

/* Bytes 0-1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7-9 fraction
   bits 0-23 (low byte first), 10-11 zone in minutes east of UTC, 12
   fraction bits 24-31; multi-byte fields in the machine's (little-endian)
   order. Read and write it through the accessors below. */
typedef struct __attribute__((packed)) zqtime {
    int16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t msec_low[3];
    int16_t tz;
    uint8_t msec_high;
} zqtime;

#ifdef __cplusplus
static_assert(sizeof(zqtime) == ZQTIME_SIZE, "zqtime is 13 bytes");
static_assert(offsetof(zqtime, year) == 0, "year at byte 0");
static_assert(offsetof(zqtime, month) == 2, "month at byte 2");
static_assert(offsetof(zqtime, day) == 3, "day at byte 3");
static_assert(offsetof(zqtime, hour) == 4, "hour at byte 4");
static_assert(offsetof(zqtime, minute) == 5, "minute at byte 5");
static_assert(offsetof(zqtime, second) == 6, "second at byte 6");
static_assert(offsetof(zqtime, msec_low) == 7, "fraction bits 0-23 at bytes 7-9");
static_assert(offsetof(zqtime, tz) == 10, "zone at bytes 10-11");
static_assert(offsetof(zqtime, msec_high) == 12, "fraction bits 24-31 at byte 12");
#endif

/* Month lengths by month number; index 0 is December of the year before. */
extern const int32_t global_day_by_month[13];
/* Days before the first of each month of a common year. */
extern const int32_t global_days_befor_month[12];
/* 0, then the twelve month lengths of a common year. */
extern const int32_t day_of_manth_array[13];

/* ---- Calendar rules ---- */

/* 1 for the proleptic Gregorian modes (3, 4, 7), 0 for the switch modes. */
int32_t zqtime_mode_is_proleptic(int32_t mode);
/* 1 when the year has a 29 February under the mode's calendar. */
int32_t zqtime_is_leap_year(int32_t mode, int32_t year);
int32_t zqtime_get_february_days_by_year(int32_t mode, int32_t year);
/* Length of the month under the mode; month 0 is December of the year
   before, and a month outside 0..12 has no days, so that no day passes a
   check against it. Internal. */
int32_t zqtime_month_days(int32_t mode, int32_t year, int32_t month);
/* Length of the month under the session's mode. */
int32_t zqtime_month_end_day(void* ctx, int32_t year, int32_t month);
/* ZQTIME_GLGL_BEFORE up to 1582-10-04, _IN_GAP for 1582-10-05..14, _AFTER from 1582-10-15. */
int32_t zqtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day);
/* In a switch mode a gap date becomes 1582-10-15 (answer 1); otherwise 0. */
int32_t zqtime_glgl_adjust_day(int32_t mode, int32_t year, int32_t month, int32_t* day);
/* -6131 when the day exceeds the month's length; the month is 1..12. */
int32_t dfm_day_check_by_month(int32_t mode, int32_t year, int32_t month, int32_t day);
/* Day of the year (1..366) after the gap adjustment; 1582-10-15 is day 288. */
int32_t zqtime_day_of_year(void* ctx, const zqtime* value);

/* ---- Validation ---- */

int32_t zqtime_date_validate(void* ctx, int32_t year, int32_t month, int32_t day);
int32_t zqtime_time_validate(int32_t hour, int32_t minute, int32_t second, int32_t fraction);
/* Date, then time; the zone is not checked. */
int32_t zqtime_datetime_validate(void* ctx, const zqtime* value);
/* 0 for -779..840 or ZQTIME_TZ_NONE, else -6146. */
int32_t zqtime_tz_validate(int32_t zone);

/* ---- Building ---- */

/* Checks year, month and day, time, zone in that order and writes only when
   all pass; a date of three zeros is today's local date. */
int32_t zqtime_encode(void* ctx, zqtime* out, int32_t year, int32_t month, int32_t day,
                      int32_t hour, int32_t minute, int32_t second, int32_t fraction, int32_t zone);
/* Builds what the data type carries; other types write nothing and answer 0. */
int32_t zqtime_encode_with_dtype(void* ctx, zqtime* out, int32_t year, int32_t month,
                                 int32_t day, int32_t hour, int32_t minute, int32_t second,
                                 int32_t fraction, int32_t zone, int32_t dtype);
void zqtime_encode_without_check(zqtime* out, int32_t year, int32_t month, int32_t day,
                                 int32_t hour, int32_t minute, int32_t second, int32_t fraction,
                                 int32_t zone);
/* Stores a value returned by value into a buffer of ZQTIME_SIZE bytes. */
void zqtime_assign(void* buffer, zqtime value);

/* ---- Taking apart ---- */

void zqtime_decode(const zqtime* value, int32_t* year, int32_t* month, int32_t* day,
                   int32_t* hour, int32_t* minute, int32_t* second, int32_t* fraction,
                   int16_t* zone);
void zqtime_decode_date(const zqtime* value, int32_t* year, int32_t* month, int32_t* day);
void zqtime_decode_time(const zqtime* value, int32_t* hour, int32_t* minute, int32_t* second,
                        int32_t* fraction);

/* ---- Fields ---- */

int32_t zqtime_get_year(const zqtime* value);
int32_t zqtime_get_month(const zqtime* value);
int32_t zqtime_get_day(const zqtime* value);
int32_t zqtime_get_hour(const zqtime* value);
int32_t zqtime_get_min(const zqtime* value);
int32_t zqtime_get_sec(const zqtime* value);
/* Nanoseconds from bytes 7-9 and 12. */
int32_t zqtime_get_msec(const zqtime* value);

/* Setters answer 0 or their code and leave the value unchanged when refused. */
int32_t zqtime_set_year(zqtime* value, int32_t year);
int32_t zqtime_set_month(zqtime* value, int32_t month);
int32_t zqtime_set_day(void* ctx, zqtime* value, int32_t day);
void zqtime_set_day_fast(zqtime* value, int32_t day);
int32_t zqtime_set_hour(zqtime* value, int32_t hour);
int32_t zqtime_set_min(zqtime* value, int32_t minute);
int32_t zqtime_set_sec(zqtime* value, int32_t second);
int32_t zqtime_set_msec(zqtime* value, int32_t fraction);

/* ---- Resetting what a data type does not carry ---- */

void zqtime_reset_low(int32_t mode, zqtime* value, int32_t dtype, int32_t today);
/* The date of a time value: today's local date when today is 1 and the
   mode is 2 or 4, else 1900-01-01. */
void zqtime_reset_time_ymd_by_comp_mode(int32_t mode, zqtime* value, int32_t today);
void zqtime_reset(void* ctx, zqtime* value, int32_t dtype);
void zqtime_reset_ex(void* ctx, zqtime* value, int32_t dtype);

/* ---- The empty value and the zone default ---- */

void zqtime_fill_empty(void* ctx, zqtime* value);
int32_t zqtime_is_empty(const zqtime* value);
/* The default zone of the calculation settings in minutes, unset read as 480. */
int32_t zqtime_get_timezone(void* ctx);

/* ---- Day numbers and date arithmetic (date_arith.cpp) ---- */

/* Day number of 1582-10-15; N(0000-01-01) is 1. */
#define n_days_of_1582_10_15 578114
/* Day numbers a date can have, and the largest number of days added at once. */
#define ZQTIME_N_DAYS_MIN (-1721058)
#define ZQTIME_N_DAYS_MAX 3652437
#define ZQTIME_ADD_DAYS_MAX 5373483

/* Units of an amount added to a date; 9 and 11 act as days. */
#define ZQTIME_DP_YEAR 1
#define ZQTIME_DP_MONTH 2
#define ZQTIME_DP_DAY 3
#define ZQTIME_DP_HOUR 4
#define ZQTIME_DP_MINUTE 5
#define ZQTIME_DP_SECOND 6
#define ZQTIME_DP_MILLISECOND 7
#define ZQTIME_DP_QUARTER 8
#define ZQTIME_DP_DAYOFYEAR 9
#define ZQTIME_DP_WEEK 10
#define ZQTIME_DP_WEEKDAY 11
#define ZQTIME_DP_MICROSECOND 14

/* Day count from year zero, the same under every mode (Julian leap years
   before 1600, Gregorian from 1600, no gap); 0 for a month or day out of range. */
int32_t zqtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day);
/* The date of a day number under the session's mode; outside
   ZQTIME_N_DAYS_MIN..MAX the fields become 99 and the answer is -6112. */
int32_t zqtime_get_date_by_ndays_from_zero(void* ctx, int32_t n, int32_t* year, int32_t* month,
                                           int32_t* day);
/* Moves a date by k days, skipping the 1582 gap in the switch modes. */
int32_t zqtime_date_add(void* ctx, int32_t* year, int32_t* month, int32_t* day, int32_t k);
/* Brings a time of day into range with floor carries; answers the days carried. */
int32_t format_time(int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* nanoseconds);
void zqtime_format_date_sign(int32_t* years, int32_t* months);
void zqtime_format_date(int32_t* years, int32_t* months, int32_t interval_flag);

/* Adds an amount of one date part to decoded fields (fraction in ns). */
int32_t zqtime_add_by_fmt_inl(void* ctx, int32_t* year, int32_t* month, int32_t* day,
                              int32_t* hour, int32_t* minute, int32_t* second,
                              int32_t* fraction, int32_t datepart, int64_t amount);
int32_t zqtime_add_by_fmt(void* ctx, const zqtime* value, int32_t datepart, int64_t amount,
                          zqtime* out);
/* Adds whole days of x (|x| <= ZQTIME_ADD_DAYS_MAX). */
int32_t zqtime_date_add_number(void* ctx, const zqtime* value, zqtime* out, double x);
/* Adds or subtracts x days including its fraction of a day. */
int32_t datetime_add_number(void* ctx, const zqtime* value, zqtime* out, double x);
int32_t datetime_sub_number(void* ctx, const zqtime* value, zqtime* out, double x);
/* N(a) - N(b), counting the ten lost days of 1582 back in across the switch. */
int32_t zqtime_diff_day_without_glgl_adjust(void* ctx, const zqtime* a, const zqtime* b);

/* Integers counted from 1900-01-01: days, or seconds (days in mode 3). */
int32_t date_from_long(void* ctx, int64_t n, zqtime* out);
int32_t datetime_from_long(void* ctx, int64_t n, zqtime* out);
int32_t time_from_long(void* ctx, int64_t n, zqtime* out);

ZQ_END_DECLS

#endif
