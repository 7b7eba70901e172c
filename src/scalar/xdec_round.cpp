/*
 * Rounding and truncation of decimals to a decimal position (ROUND(x, d)
 * and TRUNC(x, d)) and integer powers by squaring, in 64-bit integers while
 * the products fit and in decimals beyond.
 */
#include "scalar/xdec_arith.h"

#include <cstring>

#include "common/err_catalog.h"
#include "scalar/xdec_groups.h"

namespace {

int32_t floor_half(int32_t k)
{
    return k >= 0 ? k / 2 : -((1 - k) / 2);
}

/* Groups of |x| as values in g[1..n] below an extra leading zero group g[0]
   at weight w + 1. Returns n. */
int32_t load(const xdec* x, uint8_t* g)
{
    const int32_t n = xdec_get_abs_bytes(x, g);
    g[0] = 0;
    for (int32_t i = 1; i <= n; i++) {
        g[i] = static_cast<uint8_t>(g[i] - 1);
    }
    return n;
}

/* Builds |out| from the group values g[0..last] with g[0] at weight w. */
int32_t store(uint8_t* g, int32_t last, int32_t w, int32_t neg, xdec* out)
{
    for (int32_t i = 0; i <= last; i++) {
        g[i] = static_cast<uint8_t>(g[i] + 1);
    }
    /* xdec_build_abs reads from index 1. */
    return xdec_build_abs(out, g - 1, last + 1, w, neg);
}

/* |x| cut after the digit at 10^k, rounded half away from zero when round
   is set, with the sign of x. Nothing to cut leaves x as it is. */
int32_t cut_at(const xdec* x, int32_t k, bool round, xdec* out)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    const int32_t w = x->weight;
    const int32_t gk = floor_half(k);
    if (gk > w + 1) {
        /* Below a tenth of the unit: nothing survives, not even by rounding. */
        xdec_fill_zero(out);
        return 0;
    }
    uint8_t gbuf[XDEC_WORK_BYTES + 1];
    uint8_t* g = gbuf + 1;
    const int32_t n = load(x, g);
    const int32_t i = w + 1 - gk;
    const bool odd = k - 2 * gk == 1;
    if (i > n || (i == n && !odd)) {
        xdec_copy(out, x);
        return 0;
    }
    bool up;
    if (odd) {
        const int units = g[i] % 10;
        up = units >= 5;
        g[i] = static_cast<uint8_t>(g[i] - units);
    } else {
        up = g[i + 1] >= 50;
    }
    if (round && up) {
        int32_t j = i;
        g[j] = static_cast<uint8_t>(g[j] + (odd ? 10 : 1));
        while (g[j] >= 100) {
            g[j] = static_cast<uint8_t>(g[j] - 100);
            g[--j]++;
        }
    }
    return store(g, i, w + 1, x->sign == XDEC_SIGN_NEG, out);
}

}  // namespace

extern "C" int32_t xdec_round(const xdec* x, int32_t p, int32_t d, xdec* out)
{
    if (x->sign == XDEC_SIGN_ZERO || d >= x->rscale) {
        xdec_copy(out, x);
        return 0;
    }
    const int32_t rc = cut_at(x, -d, true, out);
    if (rc != 0) {
        return rc;
    }
    if (p != 0 && p - d < xdec_int_digits(out)) {
        return ZQERR_DATA_OVERFLOW;
    }
    return 0;
}

extern "C" int32_t xdec_round_subtmp(const xdec* x, int32_t d, xdec* out)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    const int32_t w = x->weight;
    const int32_t k = -d;
    const int32_t gk = floor_half(k);
    uint8_t gbuf[XDEC_WORK_BYTES + 1];
    uint8_t* g = gbuf + 1;
    const int32_t n = load(x, g);
    if (gk > w) {
        return store(g + 1, n - 1, w, 0, out);
    }
    const int32_t i = w + 1 - gk;
    if (i > n) {
        xdec_fill_zero(out);
        return 0;
    }
    if (k - 2 * gk == 1) {
        /* The cut falls inside group i: its units digit is below it. */
        g[i] = static_cast<uint8_t>(g[i] % 10);
        return store(g + i, n - i, gk, 0, out);
    }
    if (i == n) {
        xdec_fill_zero(out);
        return 0;
    }
    return store(g + i + 1, n - i - 1, gk - 1, 0, out);
}

extern "C" int32_t xdec_trunc_scale_with_pos_p(const xdec* x, int32_t d, xdec* out)
{
    if (x->sign == XDEC_SIGN_ZERO || d >= x->rscale) {
        xdec_copy(out, x);
        return 0;
    }
    return cut_at(x, -d, false, out);
}

extern "C" int32_t xdec_trunc_scale_with_pos_n(const xdec* x, int32_t d, xdec* out)
{
    if (-d >= xdec_int_digits(x)) {
        xdec_fill_zero(out);
        return 0;
    }
    return cut_at(x, -d, false, out);
}

extern "C" int32_t xdec_trunc_scale_with_pos(const xdec* x, int32_t d, xdec* out)
{
    if (d > 0) {
        return xdec_trunc_scale_with_pos_p(x, d, out);
    }
    if (d < 0) {
        return xdec_trunc_scale_with_pos_n(x, d, out);
    }
    xdec_copy(out, x);
    xdec_trunc_scale(out);
    return 0;
}

extern "C" int32_t xdec_pow_abs_recursive(const xdec* x, int32_t n, xdec* out)
{
    if (n <= 1) {
        xdec_copy(out, x);
        return 0;
    }
    xdec base;
    xdec_copy(&base, x);
    xdec half;
    int32_t rc = xdec_pow_abs_recursive(&base, n / 2, &half);
    if (rc == 0) {
        rc = xdec_mul_abs(&half, &half, out);
    }
    if (rc == 0 && n % 2 != 0) {
        rc = xdec_mul_abs(out, &base, out);
    }
    return rc;
}

namespace {

/* The largest base that is squared in 64-bit integers. */
constexpr int64_t k_int_base_max = 134217727;

/* value *= factor in integers when it fits, else in decimals from then on. */
int32_t pow_mul(int32_t* is_int, int64_t* iv, xdec* xv, int64_t ifactor, const xdec* xfactor)
{
    int64_t r;
    if (*is_int && xfactor == nullptr && !__builtin_mul_overflow(*iv, ifactor, &r)) {
        *iv = r;
        return 0;
    }
    xdec f;
    if (xfactor == nullptr) {
        xdec_build_int64(&f, ifactor);
        xfactor = &f;
    }
    if (*is_int) {
        xdec_build_int64(xv, *iv);
        *is_int = 0;
    }
    return xdec_mul(xv, xfactor, xv);
}

}  // namespace

extern "C" int32_t xdec_pow_int64_recursive(int64_t a, int32_t n, int32_t* is_int, int64_t* int_out,
                                            xdec* out)
{
    if (n < 0) {
        return ZQERR_FAIL;
    }
    if (n == 0) {
        *is_int = 1;
        *int_out = 1;
        return 0;
    }
    if (a > k_int_base_max || a < -k_int_base_max) {
        xdec x;
        xdec_build_int64(&x, a);
        xdec_abs(&x, &x);
        *is_int = 0;
        const int32_t rc = xdec_pow_abs_recursive(&x, n, out);
        return rc == 0 && a < 0 && n % 2 != 0 ? xdec_neg(out, out) : rc;
    }
    if (n == 1) {
        *is_int = 1;
        *int_out = a;
        return 0;
    }
    int32_t rc = xdec_pow_int64_recursive(a, n / 2, is_int, int_out, out);
    if (rc != 0) {
        return rc;
    }
    if (*is_int) {
        rc = pow_mul(is_int, int_out, out, *int_out, nullptr);
    } else {
        xdec half;
        xdec_copy(&half, out);
        rc = xdec_mul(out, &half, out);
    }
    if (rc == 0 && n % 2 != 0) {
        rc = pow_mul(is_int, int_out, out, a, nullptr);
    }
    return rc;
}

extern "C" int32_t xdec_pow_int64(int64_t a, int32_t n, xdec* out)
{
    if (a == 1) {
        xdec_fill_one(out);
        return 0;
    }
    int32_t is_int = 0;
    int64_t iv = 0;
    const int32_t rc = xdec_pow_int64_recursive(a, n, &is_int, &iv, out);
    if (rc == 0 && is_int) {
        xdec_build_int64(out, iv);
    }
    return rc;
}
