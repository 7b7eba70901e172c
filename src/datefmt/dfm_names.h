/*
 * Month, day, meridian and era names of the date-time format models: one
 * native record per database character set, holding the names already
 * encoded in it, and one English record; lookups by number for printing and
 * prefix matchers for reading. The records are filled once at start-up.
 */
#ifndef ZIZ_DATEFMT_DFM_NAMES_H
#define ZIZ_DATEFMT_DFM_NAMES_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Language flags of a model. */
#define DFM_LANG_NATIVE 0
#define DFM_LANG_ENGLISH 1

/* Code-page slots (the database character set code). */
#define DFM_SLOT_GB18030 0
#define DFM_SLOT_UTF8 1
#define DFM_SLOT_EUC_KR 2
#define DFM_SLOT_BIG5 1000

#define DTFMT_NAME_SIZE 10
#define DTFMT_MERIDIAN_SIZE 7
#define DTFMT_UNIT_SIZE 4
#define DTFMT_ABBR_MON_SIZE 4

/* A native record: names NUL-terminated inside their fixed areas, lengths in
   bytes. Day names start at byte 154, the lengths at byte 236. */
typedef struct dtfmt_chars {
    char month[12][DTFMT_NAME_SIZE]; /* January first */
    char am[DTFMT_MERIDIAN_SIZE];
    char pm[DTFMT_MERIDIAN_SIZE];
    char bc[DTFMT_NAME_SIZE];
    char ad[DTFMT_NAME_SIZE];
    char day[7][DTFMT_NAME_SIZE]; /* Sunday first */
    char year_char[DTFMT_UNIT_SIZE];
    char month_char[DTFMT_UNIT_SIZE];
    char day_char[DTFMT_UNIT_SIZE];
    int32_t month_len[12];
    int32_t meridian_len; /* AM and PM alike */
    int32_t bc_len;
    int32_t ad_len;
    int32_t day_len; /* shared by all seven day names */
} dtfmt_chars;

/* The English record: full names at 0 and 168, three-letter ones at 120
   and 238. */
typedef struct dtfmt_en_chars {
    char month[12][DTFMT_NAME_SIZE];
    char mon[12][DTFMT_ABBR_MON_SIZE];
    char day[7][DTFMT_NAME_SIZE];
    char dy[7][DTFMT_NAME_SIZE];
    int32_t month_len[12];
    int32_t day_len[7];
} dtfmt_en_chars;

/* Slots 0, 1 and 2 in that order; Big5 apart. */
extern dtfmt_chars global_dtfmt_chars[3];
extern dtfmt_chars global_dtfmt_big5_chars;
extern dtfmt_en_chars global_dtfmt_en_chars;

/* Fills the five records once (later calls wait for the first and change
   nothing); answers the slot-0 record. */
dtfmt_chars* zqtime_init_date_str(void);
/* The native record of a slot; a slot other than 1, 2 and 1000 gets slot 0. */
dtfmt_chars* zqtime_get_global_dtfmt_chars(int32_t slot);

/* Names, NUL-terminated; a non-zero lang selects English. Native records
   have no abbreviations: MON and DY give the full native name. A month or
   weekday out of range gives "". */
const char* zqtime_dfm_get_month(int32_t lang, int32_t slot, int32_t month);
const char* zqtime_dfm_get_mon(int32_t lang, int32_t slot, int32_t month);
const char* zqtime_dfm_get_day(int32_t lang, int32_t slot, int32_t weekday);
const char* zqtime_dfm_get_dy(int32_t lang, int32_t slot, int32_t weekday);
/* The AM name for letter 'A', the PM name for any other letter. */
const char* zqtime_dfm_get_am_pm(int32_t lang, int32_t slot, char letter);
/* The BC name for a year of 0 or below, the AD name otherwise. */
const char* zqtime_dfm_get_ad_bc(int32_t lang, int32_t slot, int32_t year);

/* Output widths: 9, 2 and 2 in English; the native byte lengths otherwise. */
int32_t zqtime_dfm_get_day_len(int32_t lang, int32_t slot);
int32_t zqtime_dfm_get_am_pm_len(int32_t lang, int32_t slot);
int32_t zqtime_dfm_get_ad_bc_len(int32_t lang, int32_t slot);

/* Prefix matchers: the number found at the start of text (0 for none) and
   in *matched the bytes it took (0 for none). ASCII letters match without
   regard to case. The month matcher reads English when lang is 1, the day
   matchers read native names when lang is 0. */
int32_t zqtime_dfm_get_month_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                                uint32_t* matched);
int32_t zqtime_dfm_get_day_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                              uint32_t* matched);
int32_t zqtime_dfm_get_dy_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                             uint32_t* matched);

ZQ_END_DECLS

#endif
