/*
 * Defaults and cross-checks of the format-driven parser: the working fields
 * start from a base value of the compatible mode, and after the last element
 * the fields a format can give twice (day of year, seconds of day, weekday)
 * are reconciled and the zone of a zoned result is assembled.
 */
#ifndef ZIZ_DATEFMT_DFM_CHECK_H
#define ZIZ_DATEFMT_DFM_CHECK_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_parse.h"
#include "datefmt/zqtime_info.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

struct dfm_date_fields;


/* Fills fields with the base value of the settings' mode (the current
   local date-time, or 1900-01-01 in modes 3 and 7): year and month from
   it, day 1, midnight, nothing given. 0, -6132, -6133 or -6146. */
int32_t zqtime_dfm_default(void* ctx, struct dfm_date_fields* fields, const zqtime_info* info);

/* Zone of a zoned result from TZH, TZM and *zone (ZQTIME_TZ_NONE for the
   session zone): 0 with *zone set, or -6146. */
int32_t dfm_date_set_tz(const zqtime_info* info, int32_t* zone,
                        const struct dfm_date_fields* fields);

int32_t zqtime_dfm_calc_sec_of_day(const struct dfm_date_fields* fields);
void zqtime_dfm_calc_time_by_sec_of_day(int32_t seconds, int32_t* hour, int32_t* minute,
                                        int32_t* second);

/* Month and day of a day of the year under the mode's calendar: 0, or
   -6174 past the year's end. */
int32_t zqtime_info_from_day_of_year(int32_t compatible_mode, int32_t day_of_year, int32_t year,
                                     int32_t* month, int32_t* day);

/* Reconciles DDD with month and day: 0, -6131, -6132, -6133, -6134,
   -6135..-6138 or -6174. */
int32_t dfm_day_of_year_adjust_month_day(int32_t compatible_mode, struct dfm_date_fields* fields);
/* Reconciles SSSSS with hour, minute and second: 0 or -6131. */
int32_t dfm_sec_of_day_adjust_time(struct dfm_date_fields* fields);
/* The weekday read against the date: 0, -6145 or a date check's code. */
int32_t dfm_day_of_week_check(int32_t compatible_mode, struct dfm_date_fields* fields);

/* Year, month and day under the mode's calendar (-6132, -6133, -6134); a
   date of three zeros becomes today's local date. Internal. */
int32_t dfm_check_date_or_today(int32_t mode, int32_t* year, int32_t* month, int32_t* day);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_dfm {

/* Target types whose values carry a zone. */
inline bool zoned_type(uint16_t dtype)
{
    return dtype == NTYPE_TIME_TZ || dtype == NTYPE_DATETIME_TZ || dtype == NTYPE_DATETIME2_TZ;
}

}  // namespace ziz_dfm
#endif

#endif
