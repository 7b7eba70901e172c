/*
 * Digits of an exact decimal for number formatting, taken from the
 * decimal's digit text (xdec_to_char2_without_dot) so that rounding at any
 * fraction digit, the scientific mantissa and the fill rules work on text
 * the formats can index; hexadecimal digits come from decimal division.
 */
#include "common/err_catalog.h"
#include "scalar/num_fmt_digits.h"

#include <cstring>

#include "scalar/xdec_arith.h"
#include "scalar/xdec_text.h"

namespace {

int32_t first_significant(const NumDigits& d)
{
    const int32_t total = d.n_int + d.n_frac;
    int32_t i = 0;
    while (i < total && d.digit[i] == '0')
        ++i;
    return i;
}

/* The digit text with f fraction digits, split; the leading "-" and a lone
   leading "0" are no digits. */
int32_t split(void* session, const xdec* x, int32_t f, NumDigits* d)
{
    char text[NUM_DIGITS_MAX];
    int32_t last = -1;
    d->n_int = 0;
    d->n_frac = 0;
    /* Room for every integer digit a decimal can have, its sign, a lone
       zero and the terminator beside the f fraction digits. */
    constexpr int32_t kIntDigitsMax = 2 * (XDEC_WEIGHT_MAX + 1);
    if (f < 0 || f + kIntDigitsMax + 3 > NUM_DIGITS_MAX)
        return ZQERR_FAIL_TO_CAST_STRING;
    const int32_t rc = xdec_to_char2_without_dot(session, x, text, f, &last);
    if (rc != 0)
        return rc;
    const char* p = text;
    int32_t n = last + 1;
    if (n > 0 && *p == '-') {
        ++p;
        --n;
    }
    int32_t n_int = n - f;
    while (n_int > 0 && *p == '0') {
        ++p;
        --n;
        --n_int;
    }
    std::memcpy(d->digit, p, static_cast<size_t>(n));
    d->n_int = n_int;
    d->n_frac = f;
    return 0;
}

}  // namespace

int32_t num_digits_of(void* session, const xdec* x, NumDigits* d)
{
    return split(session, x, x->sign == XDEC_SIGN_ZERO ? 0 : x->rscale, d);
}

int32_t num_digits_fit(void* session, const xdec* x, int32_t f, NumDigits* d)
{
    int32_t rc = num_digits_of(session, x, d);
    if (rc != 0 || d->n_frac == f)
        return rc;
    if (d->n_frac < f) {
        while (d->n_frac < f)
            d->digit[d->n_int + d->n_frac++] = '0';
        return 0;
    }
    const char dropped = d->digit[d->n_int + f];
    d->n_frac = f;
    if (dropped < '5')
        return 0;
    const int32_t kept = d->n_int + f;
    if (kept > 0 && d->digit[kept - 1] != '9') {
        ++d->digit[kept - 1];
        return 0;
    }
    /* The carry runs on: round the value itself and take its digits. */
    xdec rounded;
    rc = xdec_round(x, 0, f, &rounded);
    if (rc != 0)
        return rc;
    return split(session, &rounded, f, d);
}

bool num_digits_is_zero(const NumDigits& d)
{
    return first_significant(d) == d.n_int + d.n_frac;
}

int32_t num_digits_exponent(const NumDigits& d)
{
    if (num_digits_is_zero(d))
        return 0;
    return d.n_int - 1 - first_significant(d);
}

int32_t num_digits_significant(const NumDigits& d, char* out)
{
    const int32_t first = first_significant(d);
    int32_t n = d.n_int + d.n_frac - first;
    if (n <= 0) {
        out[0] = '0';
        return 1;
    }
    std::memcpy(out, d.digit + first, static_cast<size_t>(n));
    /* Trailing zeros of the integer part are no significant digits. */
    while (n > 1 && out[n - 1] == '0')
        --n;
    return n;
}

int32_t num_digits_mantissa(const NumDigits& d, int32_t n, char* out)
{
    if (num_digits_is_zero(d)) {
        std::memset(out, '0', static_cast<size_t>(n));
        return 0;
    }
    const int32_t first = first_significant(d);
    const int32_t avail = d.n_int + d.n_frac - first;
    int32_t exponent = num_digits_exponent(d);
    for (int32_t i = 0; i < n; ++i)
        out[i] = i < avail ? d.digit[first + i] : '0';
    if (avail > n && d.digit[first + n] >= '5') {
        int32_t i = n - 1;
        for (; i >= 0 && out[i] == '9'; --i)
            out[i] = '0';
        if (i >= 0) {
            ++out[i];
        } else {
            out[0] = '1';
            ++exponent;
        }
    }
    return exponent;
}

int32_t num_digits_hex(const xdec* x, bool upper, char* out, int32_t* count, bool* negative)
{
    const char* letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    xdec value;
    int32_t rc = xdec_round(x, 0, 0, &value);
    if (rc != 0)
        return rc;
    *negative = value.sign == XDEC_SIGN_NEG;
    char rev[NUM_DIGITS_MAX];
    int32_t h = 0;
    int64_t small = 0;
    if (xdec_get_int64(&value, &small) == 0) {
        auto u = static_cast<uint64_t>(small < 0 ? -(small + 1) : small) + (small < 0 ? 1u : 0u);
        do {
            rev[h++] = letters[u & 15u];
            u >>= 4;
        } while (u != 0);
    } else {
        /* Beyond 64 bits: repeated decimal division by 16. */
        while (value.sign != XDEC_SIGN_ZERO && h < NUM_DIGITS_MAX) {
            xdec quotient;
            int32_t remainder = 0;
            rc = xdec_div_get_quotient_int_by_16(&value, &quotient, &remainder);
            if (rc != 0)
                return rc;
            rev[h++] = letters[remainder & 15];
            value = quotient;
        }
    }
    for (int32_t i = 0; i < h; ++i)
        out[i] = rev[h - 1 - i];
    *count = h;
    return 0;
}
