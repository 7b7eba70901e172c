/*
 * Date-time comparisons and hash folds: the comparators and folds with which
 * the data engine orders, tests and hashes DATE, TIME and TIMESTAMP values
 * in sorts, joins and groupings. Zoned values compare and fold as instants
 * in UTC, so equal instants written in different zones meet in one bucket.
 */
#ifndef ZIZ_SCALAR_ZQTIME_CMP_H
#define ZIZ_SCALAR_ZQTIME_CMP_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Field codes of zqtime_compare and zqtime_datediff_adjust. */
#define ZQTIME_FIELD_MONTH 2
#define ZQTIME_FIELD_DAY 3
#define ZQTIME_FIELD_HOUR 4
#define ZQTIME_FIELD_MINUTE 5
#define ZQTIME_FIELD_SECOND 6
#define ZQTIME_FIELD_FRACTION 7

/* The zone that stands for "no zone" (1000) in zoned comparisons and folds. */
#define ZQTIME_CMP_DEFAULT_TZ 480

/* -1, 0 or 1; zones ignored. */
int32_t zqtime_date_cmp(const zqtime* a, const zqtime* b);
int32_t zqtime_time_cmp(const zqtime* a, const zqtime* b);
int32_t zqtime_cmp(const zqtime* a, const zqtime* b);
/* Minutes in UTC without wrap at midnight, then second, then fraction; zone
   1000 counts as default_zone, and as 480 when that is 1000 too. */
int32_t zqtime_time_tz_cmp(const zqtime* a, const zqtime* b, int32_t default_zone);
/* The instant in UTC, zone 1000 counted as 480; equal zones compare the
   fields as they stand. */
int32_t zqtime_datetime_tz_cmp(const zqtime* a, const zqtime* b);

/* Compares second's fields with first's from field code down to the
   fraction: 1 when second's are greater, -1 smaller, 0 when equal or for a
   code outside 2..7. */
int32_t zqtime_compare(const zqtime* first, const zqtime* second, int32_t field);
/* Makes a count of whole units from a to b exact by the fields below them. */
void zqtime_datediff_adjust(const zqtime* a, const zqtime* b, int32_t field, int64_t* count);

/* 1 when the stored bytes of the fields the data type carries are equal. */
int32_t zqtime_is_equ_low(const zqtime* a, const zqtime* b, int32_t dtype);

/* Folds over whole microseconds of the instant in UTC (zone 1000 as 480);
   the _fnv1a forms serve the FNV-1a hashing family. */
uint32_t zqtime_datetime_tz_get_hash_fold(const zqtime* value);
uint32_t zqtime_datetime_tz_get_hash_fold_fnv1a(const zqtime* value);
uint32_t zqtime_time_tz_get_hash_fold(const zqtime* value);
uint32_t zqtime_time_tz_get_hash_fold_fnv1a(const zqtime* value);

ZQ_END_DECLS

#endif
