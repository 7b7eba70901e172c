/*
 * Digits of an exact decimal for number formatting: read straight from the
 * base-100 groups of the stored form, so that rounding at any fraction
 * digit, the scientific mantissa and the hexadecimal form work on text the
 * formats can index, with no arithmetic on the record itself.
 */
#include "scalar/num_fmt_digits.h"

#include <cstring>

namespace {

int32_t group_count(const xdec* x)
{
    int32_t n = x->len > 0 ? x->len - 1 : 0;
    if (x->sign == XDEC_SIGN_NEG && x->len < XDEC_REC_MAX_LEN && n > 0)
        --n;
    return n > XDEC_MAX_GROUPS ? XDEC_MAX_GROUPS : n;
}

int32_t group_value(const xdec* x, int32_t i)
{
    const int32_t b = x->value[1 + i];
    const int32_t g = x->sign == XDEC_SIGN_NEG ? 101 - b : b - 1;
    return g < 0 || g > 99 ? 0 : g;
}

void put_group(NumDigits* d, int32_t* n, int32_t g)
{
    if (*n + 2 <= NUM_DIGITS_MAX) {
        d->digit[(*n)++] = static_cast<char>('0' + g / 10);
        d->digit[(*n)++] = static_cast<char>('0' + g % 10);
    }
}

int32_t first_significant(const NumDigits& d)
{
    const int32_t total = d.n_int + d.n_frac;
    int32_t i = 0;
    while (i < total && d.digit[i] == '0')
        ++i;
    return i;
}

}  // namespace

void num_digits_of(const xdec* x, NumDigits* d)
{
    d->n_int = 0;
    d->n_frac = 0;
    if (x->sign != XDEC_SIGN_POS && x->sign != XDEC_SIGN_NEG)
        return;
    const int32_t groups = group_count(x);
    const int32_t w = x->weight < XDEC_WEIGHT_MIN   ? XDEC_WEIGHT_MIN
                      : x->weight > XDEC_WEIGHT_MAX ? XDEC_WEIGHT_MAX
                                                    : x->weight;
    int32_t n = 0;
    for (int32_t i = 0; i <= w; ++i)
        put_group(d, &n, i < groups ? group_value(x, i) : 0);
    int32_t lead = 0;
    while (lead < n && d->digit[lead] == '0')
        ++lead;
    std::memmove(d->digit, d->digit + lead, static_cast<size_t>(n - lead));
    n -= lead;
    d->n_int = n;
    for (int32_t i = w + 1; i < 0; ++i)
        put_group(d, &n, 0);
    for (int32_t i = w + 1 > 0 ? w + 1 : 0; i < groups; ++i)
        put_group(d, &n, group_value(x, i));
    while (n > d->n_int && d->digit[n - 1] == '0')
        --n;
    d->n_frac = n - d->n_int;
}

void num_digits_round(NumDigits* d, int32_t f)
{
    if (f < 0)
        f = 0;
    if (d->n_frac <= f) {
        while (d->n_frac < f && d->n_int + d->n_frac < NUM_DIGITS_MAX)
            d->digit[d->n_int + d->n_frac++] = '0';
        return;
    }
    const char dropped = d->digit[d->n_int + f];
    d->n_frac = f;
    if (dropped < '5')
        return;
    int32_t i = d->n_int + f - 1;
    for (; i >= 0; --i) {
        if (d->digit[i] != '9') {
            ++d->digit[i];
            return;
        }
        d->digit[i] = '0';
    }
    /* The carry leaves the first digit: one more integer digit. */
    const int32_t total = d->n_int + d->n_frac;
    if (total + 1 > NUM_DIGITS_MAX)
        return;
    std::memmove(d->digit + 1, d->digit, static_cast<size_t>(total));
    d->digit[0] = '1';
    ++d->n_int;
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

int32_t num_digits_to_hex(const NumDigits& d, bool upper, char* out)
{
    const char* letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char dec[NUM_DIGITS_MAX];
    int32_t n = d.n_int;
    std::memcpy(dec, d.digit, static_cast<size_t>(n));
    char rev[NUM_DIGITS_MAX];
    int32_t h = 0;
    /* Repeated division of the decimal digits by 16. */
    while (n > 0) {
        int32_t rem = 0;
        int32_t q = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t cur = rem * 10 + (dec[i] - '0');
            const int32_t digit = cur / 16;
            rem = cur % 16;
            if (q > 0 || digit > 0)
                dec[q++] = static_cast<char>('0' + digit);
        }
        rev[h++] = letters[rem];
        n = q;
    }
    if (h == 0)
        rev[h++] = '0';
    for (int32_t i = 0; i < h; ++i)
        out[i] = rev[h - 1 - i];
    return h;
}

int32_t num_digits_get_int(const xdec* x, int32_t* out)
{
    NumDigits d;
    num_digits_of(x, &d);
    num_digits_round(&d, 0);
    if (d.n_int > 10)
        return -6128;
    int64_t v = 0;
    for (int32_t i = 0; i < d.n_int; ++i)
        v = v * 10 + (d.digit[i] - '0');
    if (x->sign == XDEC_SIGN_NEG)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return -6128;
    *out = static_cast<int32_t>(v);
    return 0;
}
