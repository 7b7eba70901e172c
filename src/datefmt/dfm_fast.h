/*
 * The fast road of the format-driven parser: a compiled model whose layout
 * is one of twelve fixed orders of numeric elements is read by a routine
 * specialised to that order, in one pass, yielding seven integers that the
 * entry points build and validate for the target type.
 */
#ifndef ZIZ_DATEFMT_DFM_FAST_H
#define ZIZ_DATEFMT_DFM_FAST_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_parse.h"
#include "datefmt/zqtime_info.h"

ZQ_BEGIN_DECLS

#define DFM_ERR_LEFTOVER (-6183)      /* "Date format picture ends before converting entire input string" */
#define DFM_FAST_WANTS_TIME (-6124)   /* kind 1 asks for the trailing time check */

/* Reads text with a model of a fast kind; parse_info is fresh on the model.
   0 with the seven outputs written, or a negative code with none written. */
int32_t char_to_date_fast(void* ctx, const char* text, uint32_t len, zqtime_info* info,
                          zqtime_parse_info* parse_info, int32_t* year, int32_t* month,
                          int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                          int32_t* nanoseconds);

/* Date layouts 1 (also 11) to 6, from *pos. The first may answer
   DFM_FAST_WANTS_TIME when kind 1 has text left after the day. */
int32_t char_to_date_fast_01_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_02_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_03_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_04_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_05_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_06_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day);
/* Time layouts 7 (hour, minute, second) and 8 (second, minute, hour). */
int32_t char_to_date_fast_07_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* hour, int32_t* minute, int32_t* second);
int32_t char_to_date_fast_08_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* hour, int32_t* minute, int32_t* second);
/* Date-time layouts 9, 10 and 12; nanoseconds is NULL except for kind 10. */
int32_t char_to_date_fast_09_with_alen(zqtime_info* info, zqtime_parse_info* parse_info,
                                       const char* text, uint32_t len, uint32_t* pos,
                                       int32_t* year, int32_t* month, int32_t* day,
                                       int32_t* hour, int32_t* minute, int32_t* second,
                                       int32_t* nanoseconds);
/* The hour element at *pos with its separator and range. */
int32_t dfm_date_fast_get_hour(zqtime_info* info, zqtime_parse_info* parse_info,
                               const char* text, uint32_t len, uint32_t* pos, int32_t* hour);
/* The time after the date of kind 1: checked, not kept. */
int32_t char_to_date_fast_07_with_alen_no_restrict(zqtime_info* info,
                                                   zqtime_parse_info* parse_info,
                                                   const char* text, uint32_t len,
                                                   uint32_t* pos);

ZQ_END_DECLS

#endif
