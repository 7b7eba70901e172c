/*
 * Decimal division and remainder by long division in base 100. Divisors of
 * up to three groups divide in 32-bit integers, up to eight in 64-bit ones;
 * longer divisors keep the remainder as groups and estimate each quotient
 * group from the leading groups. All three give the same digits.
 */
#include "scalar/xdec_arith.h"

#include <cstring>

#include "common/err_catalog.h"
#include "scalar/xdec_groups.h"

namespace {

/* Group values (not stored bytes) of |x| into g[0..n-1]. */
int32_t get_groups(const xdec* x, uint8_t* g)
{
    uint8_t b[XDEC_WORK_BYTES];
    const int32_t n = xdec_get_abs_bytes(x, b);
    for (int32_t i = 0; i < n; i++) {
        g[i] = static_cast<uint8_t>(b[i + 1] - 1);
    }
    return n;
}

/* Long division of the groups a[0..na-1] (then zeros) by a machine-integer
   divisor of nb groups: quotient groups into buf[1..] as stored bytes. Each
   group is (remainder * 100 + next group) / divisor, found by multiplying
   with the divisor's reciprocal and correcting the estimate, which is never
   above the quotient and at most two below it. */
int32_t div_by_int(const uint8_t* a, int32_t na, uint64_t d, int32_t nb, int32_t w0, uint8_t* buf,
                   int32_t* weight)
{
    const int32_t L = g_xdec_calcing_len;
    const uint64_t inv = UINT64_MAX / d;
    uint64_t r = 0;
    int32_t nq = 0;
    for (int32_t j = 0;; j++) {
        const uint64_t x = r * 100 + (j < na ? a[j] : 0);
        uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * inv) >> 64);
        r = x - q * d;
        while (r >= d) {
            r -= d;
            q++;
        }
        if (nq == 0) {
            if (q == 0) {
                continue;
            }
            /* The quotient group of step j stands at weight w0 + nb - 1 - j. */
            *weight = w0 + nb - 1 - j;
        }
        buf[++nq] = static_cast<uint8_t>(q + 1);
        if (nq == L || (r == 0 && j >= na - 1)) {
            return nq;
        }
    }
}

/* Leading three groups of a divisor as one number. */
uint32_t top3(const uint8_t* d, int32_t n)
{
    return d[0] * 10000u + (n > 1 ? d[1] * 100u : 0) + (n > 2 ? d[2] : 0);
}

/* One step of the long division with a group divisor: rem[0..nb] (nb + 1
   groups, below 100 times the divisor) gives its quotient group and keeps
   the remainder in rem[1..nb]. */
int32_t div_step_ex(uint8_t* rem, const uint8_t* d, int32_t nb, uint32_t div_top)
{
    const uint64_t rem_top = rem[0] * 1000000ull + rem[1] * 10000ull + rem[2] * 100ull + rem[3];
    int32_t low = 0;
    int32_t high = 0;
    xdec_div_get_high_low(rem_top, div_top, &low, &high);
    if (high > 99) {
        high = 99;
    }
    /* The bounds are at most two apart: try from the top down. */
    int32_t q = high;
    while (q > low && xdec_div_get_sub_count(rem, d, nb + 1, q) != 0) {
        q--;
    }
    if (q == low && q > 0) {
        xdec_div_get_sub_count(rem, d, nb + 1, q);
    }
    return q;
}

/* The divisor aligned on nb + 1 remainder groups: a leading zero group. */
struct ex_divisor {
    uint8_t d[XDEC_MAX_GROUPS + 2];
    int32_t nb;
    uint32_t top;
    ex_divisor(const uint8_t* g, int32_t n) : nb(n), top(top3(g, n))
    {
        d[0] = 0;
        std::memcpy(d + 1, g, static_cast<size_t>(n));
    }
};

/* r[0..n] -= q * d[0..n-1] where the result is known not to be negative. */
void sub_mul(uint64_t* r, const uint64_t* d, int32_t n, uint64_t q)
{
    uint64_t borrow = 0;
    for (int32_t i = 0; i <= n; i++) {
        const uint64_t p = (i < n ? q * d[i] : 0) + borrow;
        const uint64_t hi = p / XDEC_LIMB_BASE;
        const uint64_t lo = p - hi * XDEC_LIMB_BASE;
        if (r[i] >= lo) {
            r[i] -= lo;
            borrow = hi;
        } else {
            r[i] = r[i] + XDEC_LIMB_BASE - lo;
            borrow = hi + 1;
        }
    }
}

/* r[0..n] >= d[0..n-1]. */
bool not_below(const uint64_t* r, const uint64_t* d, int32_t n)
{
    if (r[n] != 0) {
        return true;
    }
    for (int32_t i = n - 1; i >= 0; i--) {
        if (r[i] != d[i]) {
            return r[i] > d[i];
        }
    }
    return true;
}

/* Long division on base 10^8 limbs for divisors of any length: the dividend
   is extended by zero groups until the quotient has at least L groups (they
   are the exact leading groups of the true quotient, the L-th the rounding
   one), each quotient limb is estimated in floating point from below and
   corrected upwards. */
int32_t div_limbs(const uint8_t* a, int32_t na, const uint8_t* b, int32_t nb, int32_t w0, uint8_t* buf,
                  int32_t* weight)
{
    const int32_t L = g_xdec_calcing_len;
    const int32_t s = L - na + nb > 0 ? L - na + nb : 0;
    uint8_t ext[2 * XDEC_MAX_GROUPS + 4];
    std::memcpy(ext, a, static_cast<size_t>(na));
    std::memset(ext + na, 0, static_cast<size_t>(s));
    uint64_t la[XDEC_MAX_LIMBS];
    uint64_t lb[XDEC_MAX_LIMBS];
    const int32_t nla = xdec_groups_to_limbs(ext, na + s, 0, la);
    const int32_t nlb = xdec_groups_to_limbs(b, nb, 0, lb);
    /* The estimate divides the remainder's top three limbs by the divisor's
       top two, rounded up past the limbs below them and enlarged a little
       more, so that it never passes the quotient limb and falls short of it
       by a step or two at most. */
    const double base = static_cast<double>(XDEC_LIMB_BASE);
    const double top = nlb == 1 ? static_cast<double>(lb[0])
                                : static_cast<double>(lb[nlb - 1]) * base + static_cast<double>(lb[nlb - 2]) +
                                      (nlb > 2 ? 1 : 0);
    const double bd = top * (1 + 0x1p-40);
    uint64_t r[XDEC_MAX_LIMBS + 1] = {0};
    uint64_t q[XDEC_MAX_LIMBS] = {0};
    /* The top nlb - 1 limbs are below the divisor: they start the remainder. */
    for (int32_t i = 0; i < nlb - 1; i++) {
        r[i] = la[nla - nlb + 1 + i];
    }
    for (int32_t k = nla - nlb; k >= 0; k--) {
        std::memmove(r + 1, r, static_cast<size_t>(nlb) * sizeof r[0]);
        r[0] = la[k];
        const double rd = nlb == 1 ? static_cast<double>(r[1]) * base + static_cast<double>(r[0])
                                   : (static_cast<double>(r[nlb]) * base + static_cast<double>(r[nlb - 1])) * base +
                                         static_cast<double>(r[nlb - 2]);
        uint64_t qk = static_cast<uint64_t>(rd / bd);
        if (qk != 0) {
            sub_mul(r, lb, nlb, qk);
        }
        while (not_below(r, lb, nlb)) {
            sub_mul(r, lb, nlb, 1);
            qk++;
        }
        q[k] = qk;
    }
    uint8_t qb[4 * XDEC_MAX_LIMBS + 1];
    const int32_t nqb = xdec_limbs_to_bytes(q, nla, qb);
    /* The last quotient group stands at the weight of the extended
       dividend's last group less the divisor's. */
    const int32_t last = (w0 - na + 1 - s) - (-nb + 1);
    int32_t first = 1;
    while (first <= nqb && qb[first] == 1) {
        first++;
    }
    int32_t n = nqb - first + 1;
    *weight = last + n - 1;
    bool exact = true;
    for (int32_t i = 0; i <= nlb && exact; i++) {
        exact = r[i] == 0;
    }
    /* An exact quotient ends on its last non-zero group, as long division
       stops there; an inexact one has L groups, zeros included. */
    if (exact) {
        while (n > 0 && qb[first + n - 1] == 1) {
            n--;
        }
    }
    if (n > L || !exact) {
        n = L;
    }
    std::memcpy(buf + 1, qb + first, static_cast<size_t>(n));
    return n;
}

}  // namespace

extern "C" void xdec_div_get_high_low(uint64_t rem_top, uint32_t div_top, int32_t* low, int32_t* high)
{
    /* rem_top holds one group more than div_top, so the ratio is the group;
       the unseen lower groups move it by less than one step each way. */
    const uint64_t lo = rem_top / (div_top + 1ull);
    const uint64_t hi = rem_top / div_top + 1;
    *low = static_cast<int32_t>(lo > 100 ? 100 : lo);
    *high = static_cast<int32_t>(hi > 100 ? 100 : hi);
}

extern "C" int32_t xdec_div_get_sub_count(uint8_t* rem, const uint8_t* div, int32_t n, int32_t q)
{
    uint8_t t[XDEC_WORK_BYTES];
    int32_t borrow = 0;
    int32_t carry = 0;
    for (int32_t i = n - 1; i >= 0; i--) {
        const int32_t p = div[i] * q + carry;
        carry = p / 100;
        int32_t v = rem[i] - (p - carry * 100) - borrow;
        borrow = v < 0;
        t[i] = static_cast<uint8_t>(borrow ? v + 100 : v);
    }
    if (borrow != 0 || carry != 0) {
        return 1;
    }
    std::memcpy(rem, t, static_cast<size_t>(n));
    return 0;
}

/* Quotient groups with the divisor as one machine integer of at most
   max_groups groups; a longer divisor goes to the limb division, so that
   no call can overflow the integer. */
static int32_t quotient_by_int(const xdec* a, const xdec* b, int32_t max_groups, uint8_t* buf, int32_t* weight)
{
    uint8_t ga[XDEC_MAX_GROUPS];
    uint8_t gb[XDEC_MAX_GROUPS];
    const int32_t na = get_groups(a, ga);
    const int32_t nb = get_groups(b, gb);
    if (nb > max_groups) {
        return div_limbs(ga, na, gb, nb, a->weight - b->weight, buf, weight);
    }
    uint64_t d = 0;
    for (int32_t i = 0; i < nb; i++) {
        d = d * 100 + gb[i];
    }
    return div_by_int(ga, na, d, nb, a->weight - b->weight, buf, weight);
}

/* Divisors of up to three groups: every step stays below 10^8, 32 bits. */
extern "C" int32_t xdec_div_get_quotient_int(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight)
{
    return quotient_by_int(a, b, 3, buf, weight);
}

/* Up to eight groups: below 10^18, 64 bits. */
extern "C" int32_t xdec_div_get_quotient_int64(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight)
{
    return quotient_by_int(a, b, 8, buf, weight);
}

extern "C" int32_t xdec_div_get_quotient_ex(const xdec* a, const xdec* b, uint8_t* buf, int32_t* weight)
{
    uint8_t ga[XDEC_MAX_GROUPS];
    uint8_t gb[XDEC_MAX_GROUPS];
    const int32_t na = get_groups(a, ga);
    const int32_t nb = get_groups(b, gb);
    return div_limbs(ga, na, gb, nb, a->weight - b->weight, buf, weight);
}

static int32_t div_mag(const xdec* a, const xdec* b, int32_t neg, xdec* out)
{
    if (b->sign == XDEC_SIGN_ZERO) {
        return ZQERR_DIVIDE_ZERO;
    }
    if (a->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    uint8_t buf[XDEC_WORK_BYTES];
    int32_t weight = 0;
    int32_t n;
    const int32_t nb = xdec_group_count(b);
    if (nb <= 3) {
        n = xdec_div_get_quotient_int(a, b, buf, &weight);
    } else if (nb <= 8) {
        n = xdec_div_get_quotient_int64(a, b, buf, &weight);
    } else {
        n = xdec_div_get_quotient_ex(a, b, buf, &weight);
    }
    return xdec_finish(buf, n, weight, neg, out);
}

extern "C" int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* out)
{
    return div_mag(a, b, 0, out);
}

extern "C" int32_t xdec_div(const xdec* a, const xdec* b, xdec* out)
{
    return div_mag(a, b, a->sign != b->sign, out);
}

/* The remainder is found by an exact long division over the integer part of
   the quotient, not from a rounded quotient: a quotient of more than 40
   digits, or one that rounds up to the next integer, would otherwise give a
   remainder that is wrong or has the wrong sign. */
extern "C" int32_t xdec_mod(const xdec* a, const xdec* b, xdec* out)
{
    if (b->sign == XDEC_SIGN_ZERO) {
        return ZQERR_DIVIDE_ZERO;
    }
    if (a->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    uint8_t ga[XDEC_MAX_GROUPS];
    uint8_t gb[XDEC_MAX_GROUPS];
    const int32_t na = get_groups(a, ga);
    const int32_t nb = get_groups(b, gb);
    const int32_t wa = a->weight;
    const int32_t wb = b->weight;
    int32_t c = wa != wb ? (wa < wb ? -1 : 1) : std::memcmp(ga, gb, static_cast<size_t>(na < nb ? na : nb));
    if (c == 0) {
        c = na == nb ? 0 : (na < nb ? -1 : 1);
    }
    if (c == 0) {
        xdec_fill_zero(out);
        return 0;
    }
    if (c < 0) {
        xdec_copy(out, a);
        return 0;
    }
    /* Both as integers in units of the lower of the two last groups. */
    const int32_t la = wa - na + 1;
    const int32_t lb = wb - nb + 1;
    const int32_t unit = la < lb ? la : lb;
    const int32_t a_len = wa - unit + 1;
    uint8_t d[XDEC_MAX_GROUPS + 1] = {0};
    const int32_t d_len = wb - unit + 1;
    std::memcpy(d, gb, static_cast<size_t>(nb));
    uint8_t rem[XDEC_MAX_GROUPS + 4] = {0};
    if (d_len <= 8) {
        uint64_t dv = 0;
        for (int32_t i = 0; i < d_len; i++) {
            dv = dv * 100 + d[i];
        }
        uint64_t r = 0;
        for (int32_t j = 0; j < a_len; j++) {
            r = (r * 100 + (j < na ? ga[j] : 0)) % dv;
        }
        for (int32_t i = d_len; i >= 1; i--) {
            rem[i] = static_cast<uint8_t>(r % 100);
            r /= 100;
        }
    } else {
        const ex_divisor dv(d, d_len);
        for (int32_t j = 0; j < a_len; j++) {
            std::memmove(rem, rem + 1, static_cast<size_t>(d_len));
            rem[d_len] = j < na ? ga[j] : 0;
            if (rem[0] != 0 || std::memcmp(rem + 1, dv.d + 1, static_cast<size_t>(d_len)) >= 0) {
                div_step_ex(rem, dv.d, d_len, dv.top);
            }
        }
    }
    uint8_t buf[XDEC_WORK_BYTES];
    for (int32_t i = 1; i <= d_len; i++) {
        buf[i] = static_cast<uint8_t>(rem[i] + 1);
    }
    return xdec_finish(buf, d_len, unit + d_len - 1, a->sign == XDEC_SIGN_NEG, out);
}

extern "C" int32_t xdec_div_get_quotient_int_by_16(const xdec* x, xdec* out, int32_t* remainder)
{
    *remainder = 0;
    if (x->sign == XDEC_SIGN_ZERO || x->weight < 0) {
        xdec_fill_zero(out);
        return 0;
    }
    uint8_t g[XDEC_MAX_GROUPS];
    const int32_t n = get_groups(x, g);
    /* The integer part has up to 63 groups (weight 62). */
    uint8_t buf[XDEC_WEIGHT_MAX + 3];
    uint32_t r = 0;
    for (int32_t j = 0; j <= x->weight; j++) {
        r = r * 100 + (j < n ? g[j] : 0);
        buf[j + 1] = static_cast<uint8_t>((r >> 4) + 1);
        r &= 15;
    }
    *remainder = static_cast<int32_t>(r);
    return xdec_finish(buf, x->weight + 1, x->weight, 0, out);
}
