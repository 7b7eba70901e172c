/*
 * Interval values: the year-month and day-time records (also their stored
 * form), the type word that names the qualifier and its precisions, the
 * check against a precision, sign normalisation and carries, the result type
 * of an operation, casts between qualifiers and the unit-wise addition.
 */
#ifndef ZIZ_SCALAR_INTERVAL_H
#define ZIZ_SCALAR_INTERVAL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NTYPE_INTERVAL_YM 20
#define NTYPE_INTERVAL_DT 21

/* Kinds, bits 8-15 of the type word. */
#define IV_YEAR 0
#define IV_YEAR_TO_MONTH 1
#define IV_MONTH 2
#define IV_DAY 3
#define IV_DAY_TO_HOUR 4
#define IV_DAY_TO_MINUTE 5
#define IV_DAY_TO_SECOND 6
#define IV_HOUR 7
#define IV_HOUR_TO_MINUTE 8
#define IV_HOUR_TO_SECOND 9
#define IV_MINUTE 10
#define IV_MINUTE_TO_SECOND 11
#define IV_SECOND 12
#define IV_KIND_COUNT 13

/* The word that stands for the value's own word in the validators. */
#define IV_OWN_WORD 0xFFFFu

#define IV_ERR_OVERFLOW (-6117)      /* "Interval data overflow" */
#define IV_ERR_LEAD_OVERFLOW (-6126) /* "Interval day second leading precision overflow" */
#define IV_ERR_DAY_AMOUNT (-6134)

#define IV_YM_REC_SIZE 12
#define IV_DT_REC_SIZE 24

typedef struct interval_ym {
    int32_t years;
    int32_t months;
    uint32_t interval_qua;
} interval_ym;

typedef struct interval_dt {
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t fraction; /* microseconds */
    uint32_t interval_qua;
} interval_dt;

/* Parts of a type word. */
static inline uint32_t iv_qua_kind(uint32_t qua) { return (qua >> 8) & 0xFFu; }
static inline uint32_t iv_qua_lead(uint32_t qua) { return (qua >> 4) & 0xFu; }
static inline uint32_t iv_qua_frac(uint32_t qua) { return qua & 0xFu; }
static inline uint32_t iv_qua_make(uint32_t kind, uint32_t lead, uint32_t frac)
{
    return ((kind & 0xFFu) << 8) | ((lead & 0xFu) << 4) | (frac & 0xFu);
}

/* The largest leading value the text parsers accept, by leading precision. */
extern const int32_t max_lead[10];
/* max_lead of a precision, precisions above 9 read as 9. */
int32_t iv_max_lead_of(uint32_t lead);

/* Result kinds of an operation by the kinds of its operands; 0 across the
   two families. */
extern const uint8_t zqtime_interval_op_map[IV_KIND_COUNT][IV_KIND_COUNT];

/* ---- Records ---- */

void zq_interval_ym_write_to_rec(const interval_ym* source, uint8_t* target);
interval_ym zq_interval_ym_read_from_rec(const uint8_t* source);
void zq_interval_dt_write_to_rec(const interval_dt* source, uint8_t* target);
interval_dt zq_interval_dt_read_from_rec(const uint8_t* source);
void zqdt_clear_interval_ym_info(interval_ym* value);
void zqdt_clear_interval_dt_info(interval_dt* value);
/* value is an interval_ym for kinds 0..2 and an interval_dt for 3..12. */
void interval_set_useless_field_zero(int32_t kind, void* value);

/* ---- Checks and totals ---- */

int32_t interval_ym_validate(const interval_ym* value, uint32_t qua);
int32_t interval_dt_validate(const interval_dt* value, uint32_t qua);
int32_t zqtime_iv_ym_sum(const interval_ym* value);
int64_t zqtime_iv_dt_sum(const interval_dt* value);
/* The kind of the leading field alone; 13 for a kind above 12. */
int32_t get_lead_qua(int32_t kind);

/* ---- Normalisation ---- */

void zqtime_format_time_sign(interval_dt* value);
void zqtime_format_time_ex(interval_dt* value);

/* ---- Result type of an operation ---- */

void get_interval_op_prec(uint32_t qua_a, uint32_t qua_b, uint32_t* out);
uint32_t interval_expand_prec(uint32_t qua);

/* ---- Unit-wise addition and fraction rounding ---- */

int32_t zq_interval_add_by_fmt_inl(int32_t* days, int32_t* hours, int32_t* minutes,
                                   int32_t* seconds, int32_t* fraction, int32_t datepart,
                                   int64_t amount, int32_t lead_max, int32_t kind);
int32_t zq_interval_round(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds,
                          int32_t* fraction, int32_t source_digits, int32_t round_digit,
                          int32_t target_prec, int32_t lead_max, int32_t kind);

/* ---- Casts ---- */

/* The target word is the one already in out. */
int32_t cast_interval_ym(interval_ym* out, const interval_ym* source, int32_t rounding);
/* The target word is out's own when its kind is not 0, else the source's. */
int32_t cast_interval_dt(interval_dt* out, const interval_dt* source, int32_t rounding);

/* ---- Order of normalised values, type words ignored ---- */

int32_t interval_ym_cmp(const interval_ym* a, const interval_ym* b);
int32_t interval_dt_cmp(const interval_dt* a, const interval_dt* b);

ZQ_END_DECLS

#endif
