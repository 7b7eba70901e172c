/*
 * Date-time record forms: the packed bit forms (rec4) in which DATE, TIME and
 * TIMESTAMP values, with or without zone, leave memory for stored records,
 * message values and column batches (3 to 11 bytes by data type), and the
 * older 12-byte layout of control files, wallets and row hashing. Server and
 * client read each other's bytes, so every bit position here is fixed.
 */
#ifndef ZIZ_SCALAR_ZQTIME_REC_H
#define ZIZ_SCALAR_ZQTIME_REC_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Lengths of the forms by data type. */
#define ZQTIME_REC_DATE_LEN 3         /* NTYPE_DATE */
#define ZQTIME_REC_TIME_LEN 5         /* NTYPE_TIME: time part, microseconds */
#define ZQTIME_REC_TIME_TZ_LEN 7      /* NTYPE_TIME_TZ */
#define ZQTIME_REC_DATETIME_LEN 8     /* NTYPE_DATETIME */
#define ZQTIME_REC_DATETIME2_LEN 9    /* NTYPE_DATETIME2: nanoseconds */
#define ZQTIME_REC_DATETIME_TZ_LEN 10 /* NTYPE_DATETIME_TZ */
#define ZQTIME_REC_DATETIME2_TZ_LEN 11 /* NTYPE_DATETIME2_TZ */
#define ZQTIME_REC_MAX_LEN 11
/* The time part alone, with microseconds or nanoseconds. */
#define ZQTIME_REC_TIME_PART_LEN 5
#define ZQTIME_REC_TIME2_PART_LEN 6
/* The older layout: zqtime's bytes 0-6 and 10-11, microseconds in 7-9. */
#define ZQTIME_ORG_LEN 12

/* Bit fields of the date part (3 bytes) and of the time part (from the
   fourth byte of a TIMESTAMP): first bit and width. */
#define ZQDT_YEAR_BIT 0
#define ZQDT_YEAR_BITS 15
#define ZQDT_MONTH_BIT 15
#define ZQDT_MONTH_BITS 4
#define ZQDT_DAY_BIT 19
#define ZQDT_DAY_BITS 5
#define ZQDT_HOUR_BIT 0
#define ZQDT_HOUR_BITS 5
#define ZQDT_MIN_BIT 5
#define ZQDT_MIN_BITS 6
#define ZQDT_SEC_BIT 11
#define ZQDT_SEC_BITS 6
#define ZQDT_FRAC_BIT 17
#define ZQDT_USEC_BITS 20
#define ZQDT_NSEC_BITS 30

/* ---- By data type ---- */

/* Writes the form of the data type and answers its length; 0 and nothing
   written for a type without one. TIMESTAMP (16, 26) with the shift flag set
   and minutes not 0 writes the value that many minutes later; when that sum
   leaves the valid years the value is written unshifted. */
int32_t zqtime_write_to_rec4(void* ctx, const zqtime* value, int32_t dtype, uint8_t* out,
                             int32_t shift_flag, int16_t minutes);
/* The value of the form of the data type; 13 zero bytes for a type without
   one. TIMESTAMP with the shift flag set and minutes not 0 gets the minutes
   added, and stays as read when that fails. */
zqtime zqtime_from_rec4(void* ctx, const uint8_t* bytes, int32_t dtype, int32_t shift_flag,
                        int16_t minutes);

/* ---- Per form: no checks either way ---- */

void zqdt_date_encode_fast(const zqtime* value, uint8_t* out);
void zqdt_time_encode_fast(const zqtime* value, uint8_t* out);
void zqdt_time_tz_encode_fast(const zqtime* value, uint8_t* out);
void zqdt_encode_fast(const zqtime* value, uint8_t* out);
void zqdt2_encode_fast(const zqtime* value, uint8_t* out);
void zqdt_tz_encode_fast(const zqtime* value, uint8_t* out);
void zqdt2_tz_encode_fast(const zqtime* value, uint8_t* out);
/* The shared TIMESTAMP writers: dtype 16 or 26, and 23 or 27. */
void zqdt_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out);
void zqdt_tz_encode_fast_low(const zqtime* value, int32_t dtype, uint8_t* out);

/* A DATE reads with time 00:00:00 and zone 1000; a TIME, with or without
   zone, with the date 1900-01-01; a TIMESTAMP without zone with zone 1000. */
void zq_date_decode_fast(const uint8_t* bytes, zqtime* out);
void zq_time_decode_fast(const uint8_t* bytes, zqtime* out);
void zq_time_tz_decode_fast(const uint8_t* bytes, zqtime* out);
void zqdt_decode_fast(const uint8_t* bytes, zqtime* out);
void zqdt2_decode_fast(const uint8_t* bytes, zqtime* out);
void zqdt_tz_decode_fast(const uint8_t* bytes, zqtime* out);
void zqdt2_tz_decode_fast(const uint8_t* bytes, zqtime* out);
/* The shared TIMESTAMP reader: date part and time part, zone 1000. */
void zqdt_decode_fast_low(const uint8_t* bytes, int32_t nanosecond, zqtime* out);

/* ---- The older 12-byte layout ---- */

/* Answer ZQTIME_ORG_LEN. The fraction travels as whole microseconds. */
int32_t zqtime_to_org_fmt(const zqtime* value, uint8_t* out);
int32_t zqtime_from_org_fmt(const uint8_t* bytes, zqtime* out);
void zqtime_org_construct(uint8_t* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                          int32_t minute, int32_t second, int32_t microseconds, int32_t zone);
void zqtime_org_deconstruct(const uint8_t* bytes, int32_t* year, int32_t* month, int32_t* day,
                            int32_t* hour, int32_t* minute, int32_t* second,
                            int32_t* microseconds, int32_t* zone);

ZQ_END_DECLS

#endif
