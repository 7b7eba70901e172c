/*
 * Decimal arithmetic on base-100 digit groups: add, subtract, multiply,
 * divide, remainder, rounding and truncation to a position, and integer
 * powers. Results keep at most g_xdec_calcing_len - 1 groups, rounded on the
 * first dropped group, and fail with -6102 when the weight leaves -64..62.
 */
#ifndef ZIZ_SCALAR_XDEC_ARITH_H
#define ZIZ_SCALAR_XDEC_ARITH_H

#include <stdint.h>

#include "scalar/xdec.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Digit tables over stored positive bytes (group + 1): [a][b] gives the
   result byte at 0 and the carry or borrow byte (1 none, 2 one) at 1. */
typedef struct xdec_digit_tables {
    uint8_t add[102][102][2];
    uint8_t sub[102][102][2];
    uint8_t mul[101][101][2];
} xdec_digit_tables;
extern const xdec_digit_tables xdec_digit_tab;
#define xdec_add_arr (xdec_digit_tab.add)
#define xdec_sub_arr (xdec_digit_tab.sub)
#define xdec_mul_arr (xdec_digit_tab.mul)

/* Work buffers of stored positive bytes: index 0 is unused, index 1 holds
   the first group; room for a full product and a rounding group. */
#define XDEC_WORK_SIZE 48

/* Signed operations; out may be an operand. */
int32_t xdec_add(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_sub(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_mul(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_div(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_mod(const xdec* a, const xdec* b, xdec* out);

/* Operations on magnitudes: the signs of a and b are ignored; the result is
   positive, except xdec_sub_abs which is negative when |b| > |a|. */
int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* out);
int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* out);

/* Calculation-length rounding of buf[1..n_groups] (n_groups >= L); the
   weight rises by one when the carry leaves the first group. Returns the
   new group count, trailing zero groups dropped. */
int32_t xdec_abs_calc_over(uint8_t* buf, int32_t n_groups, int32_t* weight);
/* |x| cut to its first n_groups groups, trailing zero groups dropped. */
int32_t xdec_abs_move_over(const xdec* x, int32_t n_groups, xdec* out);

/* Quotient groups of |a| / |b| into buf[1..] (at most g_xdec_calcing_len,
   the last one the rounding group), by the divisor's size: up to three
   groups, up to eight (a longer divisor given to these two goes the third
   way), and any length. Each returns the group count and sets the weight
   of buf[1]. */
int32_t xdec_div_get_quotient_int(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight);
int32_t xdec_div_get_quotient_int64(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight);
int32_t xdec_div_get_quotient_ex(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight);
/* Bounds of the next quotient group from the remainder's leading four groups
   and the divisor's leading three; high is at most 100. */
void xdec_div_get_high_low(uint64_t rem_top, uint32_t div_top, int32_t* low, int32_t* high);
/* rem[0..n-1] -= q * div[0..n-1] (group values, most significant first, the
   divisor aligned on the remainder's last n groups); returns 1 when the
   product was larger (rem is then left unchanged), else 0. */
int32_t xdec_div_get_sub_count(uint8_t* rem, const uint8_t* div, int32_t n, int32_t q);
/* Integer part of |x| divided by 16: quotient to out, remainder 0..15. */
int32_t xdec_div_get_quotient_int_by_16(const xdec* x, xdec* out, int32_t* remainder);

/* Rounding to d digits after the point, half away from zero, then the check
   of precision p (0: none). */
int32_t xdec_round(const xdec* x, int32_t p, int32_t d, xdec* out);
/* The digits of |x| below 10^-d as a decimal of their own. */
int32_t xdec_round_subtmp(const xdec* x, int32_t d, xdec* out);

/* TRUNC(x, d). */
int32_t xdec_trunc_scale_with_pos(const xdec* x, int32_t d, xdec* out);
int32_t xdec_trunc_scale_with_pos_p(const xdec* x, int32_t d, xdec* out);
int32_t xdec_trunc_scale_with_pos_n(const xdec* x, int32_t d, xdec* out);

/* Integer powers by squaring. */
int32_t xdec_pow_abs_recursive(const xdec* x, int32_t n, xdec* out);
int32_t xdec_pow_int64_recursive(int64_t a, int32_t n, int32_t* is_int, int64_t* int_out, xdec* out);
int32_t xdec_pow_int64(int64_t a, int32_t n, xdec* out);

ZQ_END_DECLS

#endif
