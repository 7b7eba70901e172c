/*
 * Date-time values and intervals together: a year-month or day-time
 * interval added to or subtracted from a date-time value (with the two
 * month-end rules), and the difference of two date-time values as an
 * interval of a requested qualifier, plain and across time zones.
 */
#ifndef ZIZ_SCALAR_DATETIME_INTERVAL_H
#define ZIZ_SCALAR_DATETIME_INTERVAL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/interval.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Year and month moved; a day past the new month's end becomes its last. */
int32_t datetime_add_interval_ym(void* ctx, const zqtime* value, const interval_ym* iv,
                                 zqtime* out);
int32_t datetime_sub_interval_ym(void* ctx, const zqtime* value, const interval_ym* iv,
                                 zqtime* out);
/* As datetime_add_interval_ym, but a month's last day stays a month's last day. */
int32_t zqtime_date_add_iv_ym(void* ctx, const zqtime* value, const interval_ym* iv,
                              zqtime* out);

/* Time fields carried into days, then the days added; a TIME or TIME WITH
   TIME ZONE (dtype 15, 22) keeps its date, so that it wraps around midnight. */
int32_t zqtime_add_interval_dt(void* ctx, const zqtime* value, const interval_dt* iv,
                               zqtime* out, int32_t dtype);
int32_t zqtime_sub_interval_dt(void* ctx, const zqtime* value, const interval_dt* iv,
                               zqtime* out, int32_t dtype);
/* The same for TIMESTAMP. */
int32_t datetime_add_interval_dt(void* ctx, const zqtime* value, const interval_dt* iv,
                                 zqtime* out);
int32_t datetime_sub_interval_dt(void* ctx, const zqtime* value, const interval_dt* iv,
                                 zqtime* out);

/* a - b as an interval of the kind of qua, counted by the rounded
   difference in the qualifier's smallest unit; -6115 for a kind of the
   other family, -6117 for a count beyond the qualifier. */
int32_t datetime_sub_datetime_into_interval_ym(void* ctx, const zqtime* a, const zqtime* b,
                                               interval_ym* out, uint32_t qua);
int32_t datetime_sub_datetime_into_interval_dt(void* ctx, const zqtime* a, const zqtime* b,
                                               interval_dt* out, uint32_t qua);
/* DAY TO SECOND with the output's own word. */
int32_t datetime_sub_datetime_into_ivdt(void* ctx, const zqtime* a, const zqtime* b,
                                        interval_dt* out);
/* Both values moved to UTC first (zone 1000 read as the session's zone). */
int32_t datetime_sub_datetime_into_interval_dttz(void* ctx, const zqtime* a, const zqtime* b,
                                                 interval_dt* out, uint32_t qua);
/* For TIME WITH TIME ZONE: both times moved to UTC on their own date. */
int32_t time_sub_time_into_interval_dttz(void* ctx, const zqtime* a, const zqtime* b,
                                         interval_dt* out, uint32_t qua);

ZQ_END_DECLS

#endif
