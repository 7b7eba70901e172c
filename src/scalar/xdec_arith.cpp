/*
 * Decimal arithmetic: addition, subtraction, multiplication and the
 * normalisation with calculation-length rounding that every result passes
 * through. Work happens on stored positive bytes (group + 1) in stack
 * buffers; nothing allocates. Division and remainder are in xdec_div.cpp,
 * rounding, truncation and powers in xdec_round.cpp.
 */
#include "scalar/xdec_arith.h"

#include <cstring>

#include "common/err_catalog.h"
#include "scalar/xdec_groups.h"

namespace {

constexpr xdec_digit_tables make_tables()
{
    xdec_digit_tables t{};
    for (int a = 0; a < 102; a++) {
        for (int b = 0; b < 102; b++) {
            if (a == 0 || b == 0) {
                t.add[a][b][0] = static_cast<uint8_t>(a == 0 ? b : a);
                t.add[a][b][1] = 1;
            } else {
                const int s = (a - 1) + (b - 1);
                t.add[a][b][0] = static_cast<uint8_t>(s % 100 + 1);
                t.add[a][b][1] = static_cast<uint8_t>(s / 100 + 1);
            }
            t.sub[a][b][0] = static_cast<uint8_t>(((a - b) % 100 + 100) % 100 + 1);
            t.sub[a][b][1] = static_cast<uint8_t>(a < b ? 2 : 1);
        }
    }
    for (int a = 1; a < 101; a++) {
        for (int b = 1; b < 101; b++) {
            const int p = (a - 1) * (b - 1);
            t.mul[a][b][0] = static_cast<uint8_t>(p % 100 + 1);
            t.mul[a][b][1] = static_cast<uint8_t>(p / 100 + 1);
        }
    }
    return t;
}

/* |a| against |b| for non-zero values given as stored positive bytes. */
int32_t cmp_abs(const uint8_t* pa, int32_t na, int32_t wa, const uint8_t* pb, int32_t nb, int32_t wb)
{
    if (wa != wb) {
        return wa < wb ? -1 : 1;
    }
    const int32_t n = na < nb ? na : nb;
    const int r = std::memcmp(pa + 1, pb + 1, static_cast<size_t>(n));
    if (r != 0) {
        return r < 0 ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

/* Magnitude of x as stored positive bytes in p[1..n]: a positive value's
   own bytes, a negative one's converted into a local copy. */
struct mag {
    uint8_t own[XDEC_WORK_BYTES];
    const uint8_t* p;
    int32_t n;
    int32_t w;
    explicit mag(const xdec* x) : w(x->weight)
    {
        if (x->sign == XDEC_SIGN_NEG) {
            n = xdec_get_abs_bytes(x, own);
            p = own;
        } else {
            n = xdec_group_count(x);
            p = x->value;
        }
    }
};

/* |big| + |small| or |big| - |small| (|big| >= |small|, both non-zero). */
int32_t add_sub_mag(const mag& big, const mag& small, bool subtract, int32_t neg, xdec* out)
{
    const int32_t L = g_xdec_calcing_len;
    const int32_t f = big.w - small.w;
    if (f >= L) {
        /* The smaller operand lies wholly below the rounding group. The
           bytes may be the result record's own: copy them first. */
        uint8_t copy[XDEC_WORK_BYTES];
        std::memcpy(copy, big.p, XDEC_MAX_GROUPS + 1);
        return xdec_build_abs(out, copy, big.n, big.w, neg);
    }
    int32_t ns = small.n;
    if (f + ns > L) {
        ns = L - f;
    }
    /* buf[1] is a carry slot at weight big.w + 1; result group i is buf[i + 1]. */
    uint8_t buf[XDEC_WORK_BYTES];
    int32_t n = big.n > f + ns ? big.n : f + ns;
    buf[1] = 1;
    std::memcpy(buf + 2, big.p + 1, XDEC_MAX_GROUPS);
    for (int32_t i = big.n + 1; i <= n; i++) {
        buf[i + 1] = 1;
    }
    const uint8_t* sm = small.p - f;  /* sm[i] is the small group at result index i */
    int carry = 0;
    if (!subtract) {
        for (int32_t i = f + ns; i > f; i--) {
            const int v = buf[i + 1] + sm[i] - 2 + carry;
            carry = v >= 100;
            buf[i + 1] = static_cast<uint8_t>(v - (carry ? 100 : 0) + 1);
        }
        for (int32_t i = f; i >= 1 && carry; i--) {
            carry = buf[i + 1] == 100;
            buf[i + 1] = carry ? 1 : static_cast<uint8_t>(buf[i + 1] + 1);
        }
        if (carry) {
            buf[1] = 2;
            /* A full buffer loses its last group to the shift. */
            n = n + 1 > L ? L : n + 1;
            return xdec_finish(buf, n, big.w + 1, neg, out);
        }
    } else {
        for (int32_t i = f + ns; i > f; i--) {
            const int v = buf[i + 1] - sm[i] - carry;
            carry = v < 0;
            buf[i + 1] = static_cast<uint8_t>(v + (carry ? 100 : 0) + 1);
        }
        for (int32_t i = f; i >= 1 && carry; i--) {
            carry = buf[i + 1] == 1;
            buf[i + 1] = carry ? 100 : static_cast<uint8_t>(buf[i + 1] - 1);
        }
    }
    return xdec_finish(buf + 1, n, big.w, neg, out);
}

/* Sum of the magnitudes with the sign neg, or their difference with the sign
   of the larger one flipped by neg. */
int32_t add_or_sub(const xdec* a, const xdec* b, bool subtract, int32_t neg, xdec* out)
{
    const mag ma(a);
    const mag mb(b);
    if (!subtract) {
        return ma.w >= mb.w ? add_sub_mag(ma, mb, false, neg, out) : add_sub_mag(mb, ma, false, neg, out);
    }
    const int32_t c = cmp_abs(ma.p, ma.n, ma.w, mb.p, mb.n, mb.w);
    if (c == 0) {
        xdec_fill_zero(out);
        return 0;
    }
    return c > 0 ? add_sub_mag(ma, mb, true, neg, out) : add_sub_mag(mb, ma, true, !neg, out);
}

}  // namespace

const xdec_digit_tables xdec_digit_tab = make_tables();

int32_t xdec_finish(uint8_t* buf, int32_t n, int32_t weight, int32_t neg, xdec* out)
{
    while (n > 0 && buf[1] == 1) {
        buf++;
        n--;
        weight--;
    }
    if (n >= g_xdec_calcing_len) {
        n = xdec_abs_calc_over(buf, n, &weight);
    }
    return xdec_build_abs(out, buf, n, weight, neg);
}

extern "C" int32_t xdec_abs_calc_over(uint8_t* buf, int32_t n_groups, int32_t* weight)
{
    const int32_t L = g_xdec_calcing_len;
    int32_t n = n_groups;
    bool up = false;
    if (n_groups < L) {
        /* Nothing too many: only the trailing zero groups go. */
    } else if (L == XDEC_CALCING_LEN_PLAIN && buf[1] - 1 < 10) {
        /* 38 digits: the twentieth group keeps its tens digit, rounded on
           its units digit. */
        const int g = buf[L] - 1;
        const int kept = g - g % 10 + (g % 10 >= 5 ? 10 : 0);
        up = kept == 100;
        buf[L] = static_cast<uint8_t>(up ? 1 : kept + 1);
        n = up ? L - 1 : L;
    } else {
        up = buf[L] - 1 >= 50;
        n = L - 1;
    }
    int32_t i = n;
    while (up && i >= 1) {
        if (buf[i] == 100) {
            buf[i] = 1;
            i--;
        } else {
            buf[i]++;
            up = false;
        }
    }
    if (up) {
        /* Every group was 99: the value becomes one group 1, a weight up. */
        buf[1] = 2;
        n = 1;
        (*weight)++;
    }
    while (n > 0 && buf[n] == 1) {
        n--;
    }
    return n;
}

extern "C" int32_t xdec_abs_move_over(const xdec* x, int32_t n_groups, xdec* out)
{
    uint8_t buf[XDEC_WORK_BYTES];
    int32_t n = xdec_get_abs_bytes(x, buf);
    if (n > n_groups) {
        n = n_groups < 0 ? 0 : n_groups;
    }
    return xdec_build_abs(out, buf, n, x->weight, 0);
}

extern "C" int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* out)
{
    if (a->sign == XDEC_SIGN_ZERO) {
        return xdec_abs(b, out);
    }
    if (b->sign == XDEC_SIGN_ZERO) {
        return xdec_abs(a, out);
    }
    return add_or_sub(a, b, false, 0, out);
}

extern "C" int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* out)
{
    if (b->sign == XDEC_SIGN_ZERO) {
        return xdec_abs(a, out);
    }
    if (a->sign == XDEC_SIGN_ZERO) {
        const int32_t rc = xdec_abs(b, out);
        return rc != 0 ? rc : xdec_neg(out, out);
    }
    return add_or_sub(a, b, true, 0, out);
}

extern "C" int32_t xdec_add(const xdec* a, const xdec* b, xdec* out)
{
    if (a->sign == XDEC_SIGN_ZERO) {
        xdec_copy(out, b);
        return 0;
    }
    if (b->sign == XDEC_SIGN_ZERO) {
        xdec_copy(out, a);
        return 0;
    }
    const int32_t neg = a->sign == XDEC_SIGN_NEG;
    /* Differing signs: |a| - |b| carries a's sign, flipped when |b| is larger. */
    return add_or_sub(a, b, a->sign != b->sign, neg, out);
}

extern "C" int32_t xdec_sub(const xdec* a, const xdec* b, xdec* out)
{
    if (b->sign == XDEC_SIGN_ZERO) {
        xdec_copy(out, a);
        return 0;
    }
    if (a->sign == XDEC_SIGN_ZERO) {
        return xdec_neg(b, out);
    }
    const int32_t neg = a->sign == XDEC_SIGN_NEG;
    return add_or_sub(a, b, a->sign == b->sign, neg, out);
}

/* Product of the magnitudes; neg gives the result's sign. */
static int32_t mul_mag(const xdec* a, const xdec* b, int32_t neg, xdec* out)
{
    if (a->sign == XDEC_SIGN_ZERO || b->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    const int32_t w = a->weight + b->weight;
    /* A carry into a new top group can still lift -65 into range. */
    if (w > XDEC_WEIGHT_MAX || w < XDEC_WEIGHT_MIN - 1) {
        return ZQERR_DATA_OVERFLOW;
    }
    uint8_t pa[XDEC_WORK_BYTES];
    uint8_t pb[XDEC_WORK_BYTES];
    const int32_t na = xdec_get_abs_bytes(a, pa);
    const int32_t nb = xdec_get_abs_bytes(b, pb);
    /* Schoolbook on base 10^8 limbs: a column holds at most five products
       below 10^16, inside 64 bits. */
    uint64_t la[XDEC_MAX_LIMBS];
    uint64_t lb[XDEC_MAX_LIMBS];
    const int32_t nla = xdec_groups_to_limbs(pa + 1, na, 1, la);
    const int32_t nlb = xdec_groups_to_limbs(pb + 1, nb, 1, lb);
    uint64_t col[2 * XDEC_MAX_LIMBS] = {0};
    for (int32_t i = 0; i < nla; i++) {
        for (int32_t j = 0; j < nlb; j++) {
            col[i + j] += la[i] * lb[j];
        }
    }
    const int32_t nl = nla + nlb;
    uint64_t carry = 0;
    for (int32_t k = 0; k < nl; k++) {
        const uint64_t v = col[k] + carry;
        carry = v / XDEC_LIMB_BASE;
        col[k] = v - carry * XDEC_LIMB_BASE;
    }
    uint8_t buf[XDEC_WORK_BYTES];
    const int32_t n = xdec_limbs_to_bytes(col, nl, buf);
    /* The last group stands at the sum of the operands' last weights. */
    const int32_t low = (a->weight - na + 1) + (b->weight - nb + 1);
    return xdec_finish(buf, n, low + n - 1, neg, out);
}

extern "C" int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* out)
{
    return mul_mag(a, b, 0, out);
}

extern "C" int32_t xdec_mul(const xdec* a, const xdec* b, xdec* out)
{
    const int32_t neg = a->sign != b->sign;
    return mul_mag(a, b, neg, out);
}
