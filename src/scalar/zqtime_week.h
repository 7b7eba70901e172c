/*
 * Weekdays and week numbers of date-time values: the weekday in its three
 * numberings, ISO weeks and the ISO week-numbering year, Sunday weeks, the
 * eight week modes of the MySQL compatible mode, week boundaries between two
 * dates and the English day and month names. All follow the calendar of the
 * session's compatible mode, the 1582 switch included.
 */
#ifndef ZIZ_SCALAR_ZQTIME_WEEK_H
#define ZIZ_SCALAR_ZQTIME_WEEK_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* "Invalid procedure parameter": a week mode outside 0..7. */
#define ZQTIME_ERR_WEEK_MODE (-3503)

/* Numberings of zqtime_weekday_in. */
#define ZQTIME_WEEKDAY_SUN0 0 /* 0 Sunday .. 6 Saturday */
#define ZQTIME_WEEKDAY_SUN1 1 /* 1 Sunday .. 7 Saturday */
#define ZQTIME_WEEKDAY_MON0 2 /* 0 Monday .. 6 Sunday */

/* Room that the name writers need: the longest name and its zero byte. */
#define ZQTIME_NAME_BUF_SIZE 10

/* ---- The 1582 gap ---- */

/* A date of 1582-10-05..14 becomes 1582-10-15 in place, in every mode. */
void zqtime_glgl_adjust(zqtime* value);
/* The same, except in the proleptic modes 3, 4 and 7, which keep the date. */
void zqtime_glgl_adjust_ignore(int32_t mode, zqtime* value);
/* 1 for a date of 1582-10-05..14, else 0. */
int32_t zqtime_glgl_need_adjust_by_zero(const zqtime* value);
/* 1 for a date of 1582-10-02..30, where the week of the month crosses the switch. */
int32_t zqtime_glgl_need_adjust_for_w(const zqtime* value);

/* ---- Weekdays ---- */

/* 0 Sunday .. 6 Saturday; a gap date in the caller's value becomes 1582-10-15. */
int32_t zqtime_day_of_week(void* ctx, zqtime* value);
/* The same under the given mode rather than the session's. Internal. */
int32_t zqtime_day_of_week_by_mode(int32_t mode, zqtime* value);
/* Weekdays of the previous year's 1 January and 31 December, and the leap
   flags of this year and the previous one. */
void zqtime_calc_begin_end_weekday_lastyear(void* ctx, const zqtime* value,
                                            int32_t* first_weekday, int32_t* last_weekday,
                                            int32_t* this_year_leap, int32_t* last_year_leap);
/* The weekday in numbering kind (ZQTIME_WEEKDAY_*) counted in days from a
   reference date; the caller's gap date is adjusted by the session mode.
   Answers 0, or -6803 for another kind. */
int32_t zqtime_weekday_in(void* ctx, zqtime* value, int32_t kind, int32_t* out);
/* 0 Sunday .. 6 Saturday with the gap handling and day difference of mode. */
int32_t zqtime_weekday_in_for_glgl_special(void* ctx, int32_t mode, zqtime* value,
                                           int32_t* out);
/* The same with the gap adjusted in every mode and the session's day difference. */
int32_t zqtime_weekday_in_for_glgl_special_old(void* ctx, zqtime* value, int32_t* out);

/* ---- Week numbers ---- */

/* ISO week, 1..53 (weeks start on Monday; week 1 holds the first Thursday). */
int32_t zqtime_week(void* ctx, const zqtime* value);
/* Moves *year, the value's year, to its ISO week-numbering year. */
void zqtime_year(void* ctx, const zqtime* value, int32_t* year);
/* Sunday weeks, 1..54: week 1 ends on the year's first Saturday. */
int32_t zqtime_week_for_datepart(void* ctx, const zqtime* value);
/* The week of week mode 0..7; the caller's gap date is adjusted first.
   Answers 0 or -3503 for another mode. */
int32_t zqtime_week_mysql_low(void* ctx, zqtime* value, int32_t week_mode, int32_t* week);
/* The week of a week mode, or -3503 for a mode outside 0..7. */
int32_t zqtime_get_week_mysql(void* ctx, zqtime* value, int32_t week_mode);
/* Week elements of the MySQL compatible mode: %U/%u (modes 0/1), %V/%v
   (modes 2/3) and the year of %X/%x (with modes 2/3); upper selects the
   upper-case element. */
int32_t zqtime_week_U(void* ctx, zqtime* value, int32_t upper);
int32_t zqtime_week_V(void* ctx, zqtime* value, int32_t upper);
int32_t zqtime_week_X(void* ctx, zqtime* value, int32_t upper);

/* Sunday-started week boundaries from second to first (negative when first
   is earlier). Answers 0. */
int32_t zqtime_parse_weeks_between(void* ctx, const zqtime* first, const zqtime* second,
                                   int32_t* out);

/* ---- English names ---- */

/* "Sunday".."Saturday" of the value's weekday, terminated, into a buffer of
   at least ZQTIME_NAME_BUF_SIZE bytes; *length without the zero byte. */
/* Weekday 0 (Sunday) to 6 of an English or native day name (native names
   of the code-page slot language), "Tues", "Thurs", or a leading number 1
   to 7; 8 for anything else. */
int32_t zqtime_convert_weekday(int32_t language, const char* text);
void zqtime_parse_dayname(void* ctx, const zqtime* value, char* out, int32_t* length);
/* "January".."December" likewise; a month outside 1..12 writes "". */
void zqtime_parse_monthname(const zqtime* value, char* out, int32_t* length);

ZQ_END_DECLS

#endif
