/*
 * Internal helpers of the decimal modules: reading the digit groups of a
 * value as stored positive bytes (group + 1) and building a value back from
 * such bytes. Not exported; the arithmetic and the stored-form code share them.
 */
#ifndef ZIZ_SCALAR_XDEC_GROUPS_H
#define ZIZ_SCALAR_XDEC_GROUPS_H

#include <stdint.h>

#include "scalar/xdec.h"

/* Room for a full product of two 20-group values and its rounding group. */
#define XDEC_WORK_BYTES 48

/* Digits before the point (0 for zero). */
static inline int32_t xdec_int_digits(const xdec* x)
{
    return x->sign == XDEC_SIGN_ZERO ? 0 : x->ndigits - x->rscale;
}

/* Digit groups of a value (0 for zero). A record whose len is out of range
   is read as no more than 20 groups, so that no buffer is overrun. */
static inline int32_t xdec_group_count(const xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO || x->len < 2) {
        return 0;
    }
    const int32_t len = x->len > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : x->len;
    if (x->sign == XDEC_SIGN_NEG && x->value[len - 1] == XDEC_NEG_END) {
        return len - 2;
    }
    return len - 1;
}

/* The magnitude's groups as stored positive bytes into buf[1..n]; returns n. */
static inline int32_t xdec_get_abs_bytes(const xdec* x, uint8_t* buf)
{
    const int32_t n = xdec_group_count(x);
    if (x->sign == XDEC_SIGN_NEG) {
        for (int32_t i = 1; i <= n; i++) {
            buf[i] = static_cast<uint8_t>(102 - x->value[i]);
        }
    } else {
        for (int32_t i = 1; i <= n; i++) {
            buf[i] = x->value[i];
        }
    }
    return n;
}

/* Builds |out| = buf[1..n] (stored positive bytes, n <= 20, at most leading
   and trailing zero groups to drop) at the weight of buf[1], negated when neg.
   Returns 0 or -6102 when the weight leaves the range. */
int32_t xdec_build_abs(xdec* out, const uint8_t* buf, int32_t n, int32_t weight, int32_t neg);

/* Normalisation of a result in buf[1..n] (stored positive bytes) whose first
   group stands at the weight given: leading zero groups go, the
   calculation-length rounding applies from g_xdec_calcing_len groups on,
   trailing zero groups go, the weight is checked and the sign applied.
   buf[1..n] is changed. Returns 0 or -6102. */
int32_t xdec_finish(uint8_t* buf, int32_t n, int32_t weight, int32_t neg, xdec* out);

/* The decimal of a 64-bit integer, for the arithmetic's own use. */
void xdec_build_int64(xdec* out, int64_t v);

/* Base 10^8 limbs, least significant first: four digit groups each, so that
   products and quotients take one machine operation per four groups. */
#define XDEC_LIMB_BASE 100000000ull
#define XDEC_MAX_LIMBS 12

/* The integer of the groups g[0..n-1] (most significant first, each bias
   above its value: 1 for stored positive bytes) as limbs; returns the limb
   count. */
static inline int32_t xdec_groups_to_limbs(const uint8_t* g, int32_t n, int32_t bias, uint64_t* limb)
{
    int32_t nl = 0;
    for (int32_t end = n; end > 0; end -= 4) {
        const int32_t start = end > 4 ? end - 4 : 0;
        uint64_t v = 0;
        for (int32_t i = start; i < end; i++) {
            v = v * 100 + static_cast<uint32_t>(g[i] - bias);
        }
        limb[nl++] = v;
    }
    return nl;
}

/* The limbs as 4 * nl stored positive bytes into buf[1..], most significant
   first (leading zero groups included); returns the group count. */
static inline int32_t xdec_limbs_to_bytes(const uint64_t* limb, int32_t nl, uint8_t* buf)
{
    const int32_t n = 4 * nl;
    for (int32_t k = 0; k < nl; k++) {
        uint32_t v = static_cast<uint32_t>(limb[k]);
        for (int32_t j = 0; j < 4; j++) {
            const uint32_t q = v / 100;
            buf[n - 4 * k - j] = static_cast<uint8_t>(v - q * 100 + 1);
            v = q;
        }
    }
    return n;
}

#endif
