/*
 * Interval arithmetic: sums and differences of two intervals, products and
 * quotients by a number, quotients of two intervals, and the year-month
 * variants that carry an exact fraction of a month beside the record. The
 * data engine calls these for its operators; the converters for quotients.
 */
#ifndef ZIZ_SCALAR_INTERVAL_ARITH_H
#define ZIZ_SCALAR_INTERVAL_ARITH_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/interval.h"
#include "scalar/xdec.h"

ZQ_BEGIN_DECLS

/* Type words of the intermediates of the products. */
#define IV_QUA_MONTH_9 0x290u
#define IV_QUA_YEAR_TO_MONTH_9 0x190u
#define IV_QUA_DAY_TO_SECOND_9_6 0x696u

/* Sums and differences; the output's word comes from get_interval_op_prec
   raised to leading precision 9. 0 or -6117. */
int32_t interval_ym_add(const interval_ym* a, const interval_ym* b, interval_ym* out);
int32_t interval_ym_sub(const interval_ym* a, const interval_ym* b, interval_ym* out);
int32_t interval_dt_add(const interval_dt* a, const interval_dt* b, interval_dt* out);
int32_t interval_dt_sub(const interval_dt* a, const interval_dt* b, interval_dt* out);

/* Products and quotients by x, cast without rounding into a's word raised
   to leading precision 9; -6117 beyond 2^63 or the leading precision (a
   zero divisor included), -6102 for years beyond 32 bits. */
int32_t interval_ym_mul(const interval_ym* a, interval_ym* out, double x);
int32_t interval_ym_div(const interval_ym* a, interval_ym* out, double x);
int32_t interval_dt_mul(const interval_dt* a, interval_dt* out, double x);
int32_t interval_dt_div(const interval_dt* a, interval_dt* out, double x);

/* a / b on the totals (months, whole seconds), truncated; -6103 for a zero
   b, -6102 for a quotient outside 32 bits. */
int32_t interval_ym_division(const interval_ym* a, const interval_ym* b, int32_t* quotient);
int32_t interval_dt_division(const interval_dt* a, const interval_dt* b, int32_t* quotient);

/* Year-month values with a fraction of a month beside them. */
int32_t interval_ym_add_with_pointpart(const interval_ym* a, const xdec* a_frac,
                                       const interval_ym* b, const xdec* b_frac,
                                       interval_ym* out, xdec* out_frac);
int32_t interval_ym_sub_with_pointpart(const interval_ym* a, const xdec* a_frac,
                                       const interval_ym* b, const xdec* b_frac,
                                       interval_ym* out, xdec* out_frac);
int32_t interval_ym_mul_with_pointpart(void* ctx, const interval_ym* a, const xdec* a_frac,
                                       interval_ym* out, xdec* out_frac, double x);
int32_t interval_ym_div_with_pointpart(void* ctx, const interval_ym* a, const xdec* a_frac,
                                       interval_ym* out, xdec* out_frac, double x);

ZQ_END_DECLS

#endif
