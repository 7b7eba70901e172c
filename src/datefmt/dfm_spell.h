/*
 * Numbers of the date-time format models that are not plain digits: years
 * and Julian days spelled in English words (YEAR, SYEAR, JSP), the Julian
 * day number itself (J), and a signed integer writer.
 */
#ifndef ZIZ_DATEFMT_DFM_SPELL_H
#define ZIZ_DATEFMT_DFM_SPELL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Widths of the spelled forms: a year, a signed year and a Julian day. */
#define DFM_YEAR_WORDS_MAX 34
#define DFM_SYEAR_WORDS_MAX 35
#define DFM_JSP_WORDS_MAX 78

/* The Julian day: 0 for a date of the 1582 gap (05..14 October). */
int32_t zqtime_calc_JDI(int32_t year, int32_t month, int32_t day);
/* The Julian day as seven digits ("%07d"); answers the characters written. */
int32_t dfm_dt2JDI(char* out, int32_t year, int32_t month, int32_t day);

/* The words of 0..99 into buf ("" for 0); answers their length. */
int32_t zqtime_year_num_to_str(int32_t n, char* buf);
/* The words of 0..999 ("" for 0; "FIVE HUNDRED " keeps its blank). */
int32_t zqtime_year_num_to_str_hundred(int32_t n, char* buf);
/* The words of h hundreds, 1..99 ("NINETEEN HUNDRED" is "ONE THOUSAND NINE
   HUNDRED"). */
int32_t zqtime_year_num_to_str_ex(int32_t h, char* buf);
/* The year spelled into out, '-' before a negative one and, with sign set,
   a blank before the others; adds the characters written to *length. */
void zqtime_syear_to_str(int32_t year, char* out, int32_t* length, int32_t sign);
/* The Julian day of the date spelled into out: in upper case for code
   DFM_JSP_UPPER, lower case for DFM_JSP_LOWER, capital initials for
   DFM_JSP_INITIAL; adds the characters written to
   *length. Answers 0. */
int32_t zqtime_jsp_to_str(void* env, int32_t year, int32_t month, int32_t day, uint16_t code,
                          char* out, int32_t* length);

/* Decimal text of n, '-' before a negative one, NUL-terminated; answers
   its length. */
int32_t zqtime_itoa(char* out, int32_t n);

ZQ_END_DECLS

#endif
