/* Decimal text forms and integers. Every form starts from the digit string
   of the magnitude and the position of its point (xdec_get_digits), so the
   text, the integers and the extended sequence words agree on where each
   digit stands; rounding to a width or scale is the decimal rounding of the
   arithmetic module. */
#include "scalar/xdec_text.h"

#include <cstring>
#include <limits>

#include "common/err_catalog.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kTen18 = 1000000000000000000ull;
constexpr uint64_t kHighMask = (1ull << 60) - 1;
constexpr uint64_t kSignBit = 1ull << 63;

/* Room for the fixed-point text of any decimal: a sign, 126 integer digits
   or "0." and 128 fraction digits, a point and a terminator. */
constexpr int32_t kTextMax = 2 + 128 + 128 + 2;

/* Fixed-point text of x, unrounded; the length. *frac counts the digits
   after the decimal character, -1 when none was written. */
int32_t plain_text(const xdec* x, char decimal_char, bool trailing_point, char* out, int32_t* frac)
{
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t n = xdec_get_digits(x, d, &point);
    int32_t len = 0;
    *frac = -1;
    if (n == 0) {
        out[len++] = '0';
    } else {
        if (x->sign == XDEC_SIGN_NEG) {
            out[len++] = '-';
        }
        if (point <= 0) {
            out[len++] = '0';
            out[len++] = decimal_char;
            std::memset(out + len, '0', static_cast<size_t>(-point));
            len += -point;
            std::memcpy(out + len, d, static_cast<size_t>(n));
            len += n;
            *frac = n - point;
        } else if (n <= point) {
            std::memcpy(out + len, d, static_cast<size_t>(n));
            len += n;
            std::memset(out + len, '0', static_cast<size_t>(point - n));
            len += point - n;
        } else {
            std::memcpy(out + len, d, static_cast<size_t>(point));
            len += point;
            out[len++] = decimal_char;
            std::memcpy(out + len, d + point, static_cast<size_t>(n - point));
            len += n - point;
            *frac = n - point;
        }
    }
    if (trailing_point && *frac < 0) {
        out[len++] = decimal_char;
        *frac = 0;
    }
    out[len] = '\0';
    return len;
}

/* x fitted to (precision, scale): unchanged when it fits, else rounded to
   the scale; -6102 when its integer digits exceed the precision. */
int32_t fit_to_scale(void* session, const xdec* x, int32_t precision, int32_t scale, xdec* out)
{
    xdec_copy(out, x);
    int32_t err = 0;
    if (xdec_check_format(session, out, precision, scale, &err) == 1) {
        return 0;
    }
    if (err != 0) {
        return err;
    }
    return xdec_round(x, precision, scale, out);
}

/* The plain text of an already fitted value with the fraction padded to
   scale digits; -6111 when it needs more than size bytes. */
int32_t padded_text(const xdec* x, int32_t scale, char decimal_char, char* text, uint32_t size,
                    int32_t* out_len)
{
    char buf[kTextMax + XDEC_PAD_SCALE_MAX + 2];
    int32_t frac = -1;
    int32_t len = plain_text(x, decimal_char, false, buf, &frac);
    if (x->sign != XDEC_SIGN_ZERO && scale > 0) {
        if (frac < 0) {
            buf[len++] = decimal_char;
            frac = 0;
        }
        if (frac < scale) {
            std::memset(buf + len, '0', static_cast<size_t>(scale - frac));
            len += scale - frac;
        }
        buf[len] = '\0';
    }
    if (static_cast<uint32_t>(len) >= size) {
        return ZQERR_FAIL_TO_CAST_STRING;
    }
    std::memcpy(text, buf, static_cast<size_t>(len) + 1);
    if (out_len != nullptr) {
        *out_len = len;
    }
    return 0;
}

/* The integer part of |x| and its first fraction digit; false past 128
   bits. Sets *cut when a non-zero fraction digit lies beyond the point. */
bool magnitude_parts(const xdec* x, u128* integer, int32_t* first_fraction, bool* cut)
{
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t n = xdec_get_digits(x, d, &point);
    u128 v = 0;
    for (int32_t i = 0; i < point; ++i) {
        if (v > (~static_cast<u128>(0)) / 10 - 9) {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(i < n ? d[i] - '0' : 0);
    }
    *integer = v;
    *first_fraction = point >= 0 && point < n ? d[point] - '0' : 0;
    *cut = n > point && n > 0;
    return true;
}

/* |x| rounded half away from zero on its first fraction digit. */
bool rounded_magnitude(const xdec* x, u128* v)
{
    int32_t next = 0;
    bool cut = false;
    if (!magnitude_parts(x, v, &next, &cut)) {
        return false;
    }
    if (next >= 5) {
        ++*v;
    }
    return true;
}

int32_t from_u128(xdec* x, u128 v, bool negative)
{
    char tmp[40];
    int32_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + static_cast<uint32_t>(v % 10));
        v /= 10;
    } while (v != 0);
    char d[40];
    for (int32_t i = 0; i < n; ++i) {
        d[i] = tmp[n - 1 - i];
    }
    return xdec_from_digits(x, d, n, n, negative ? 1 : 0, XDEC_FROM_CHAR_CHECK);
}

} // namespace

/* ---- text forms ---- */

int32_t xdec_to_char2_low(const xdec* x, char* text, int32_t width, char decimal_char,
                          int32_t trailing_point, int32_t* out_len, int32_t* out_frac_len)
{
    const int32_t bound = xdec_to_char_len(x);
    xdec rounded;
    const xdec* v = x;
    if (bound > width) {
        const int32_t int_part = bound - (x->sign == XDEC_SIGN_ZERO ? 0 : x->rscale) - 1;
        if (width < int_part) {
            return ZQERR_FAIL_TO_CAST_STRING;
        }
        const int32_t keep = width > int_part ? width - int_part - 1 : 0;
        const int32_t rc = xdec_round(x, 0, keep, &rounded);
        if (rc != 0) {
            return rc;
        }
        v = &rounded;
    }
    char buf[kTextMax];
    int32_t frac = -1;
    const int32_t len = plain_text(v, decimal_char, trailing_point != 0, buf, &frac);
    /* Rounding up can add an integer digit (99.6 in two places). */
    if (len > width) {
        return ZQERR_FAIL_TO_CAST_STRING;
    }
    std::memcpy(text, buf, static_cast<size_t>(len) + 1);
    if (out_len != nullptr) {
        *out_len = len;
    }
    if (out_frac_len != nullptr && frac >= 0) {
        *out_frac_len = frac;
    }
    return 0;
}

int32_t xdec_to_char2(const xdec* x, char* text, int32_t width, int32_t* out_len)
{
    return xdec_to_char2_low(x, text, width, '.', 0, out_len, nullptr);
}

int32_t xdec_to_char2_with_nls(const xdec* x, char* text, int32_t width, char decimal_char,
                               int32_t* out_len)
{
    return xdec_to_char2_low(x, text, width, decimal_char, 0, out_len, nullptr);
}

int32_t xdec_to_char3(const xdec* x, char* text, int32_t width, int32_t* out_len)
{
    return xdec_to_char2_low(x, text, width, '.', 1, out_len, nullptr);
}

int32_t xdec_to_char_with_zero(void* session, const xdec* x, char* text, uint32_t size,
                               int32_t precision, int32_t scale, char decimal_char,
                               int32_t* out_len)
{
    if (size == 0) {
        return ZQERR_FAIL_TO_CAST_STRING;
    }
    if (scale == XDEC_SCALE_FLOAT || (precision == 0 && scale == 0)) {
        return xdec_to_char2_low(x, text, static_cast<int32_t>(size) - 1, decimal_char, 0,
                                 out_len, nullptr);
    }
    if (scale < 0 || scale > XDEC_PAD_SCALE_MAX) {
        return ZQERR_FAIL_TO_CAST_STRING;
    }
    xdec fitted;
    const int32_t rc = fit_to_scale(session, x, precision, scale, &fitted);
    if (rc != 0) {
        return rc;
    }
    return padded_text(&fitted, scale, decimal_char, text, size, out_len);
}

int32_t xdec_to_char2_without_dot(void* session, const xdec* x, char* digits,
                                  int32_t frac_digits, int32_t* last_index)
{
    (void)session;
    if (frac_digits < 0 || frac_digits > XDEC_PAD_SCALE_MAX) {
        return ZQERR_FAIL_TO_CAST_STRING;
    }
    xdec rounded;
    int32_t rc = xdec_round(x, 0, frac_digits, &rounded);
    if (rc != 0) {
        return rc;
    }
    char buf[kTextMax + XDEC_PAD_SCALE_MAX + 2];
    int32_t len = 0;
    rc = padded_text(&rounded, frac_digits, '.', buf, sizeof buf, &len);
    if (rc != 0) {
        return rc;
    }
    int32_t w = 0;
    for (int32_t i = 0; i < len; ++i) {
        if (buf[i] != '.') {
            digits[w++] = buf[i];
        }
    }
    digits[w] = '\0';
    if (last_index != nullptr) {
        *last_index = w - 1;
    }
    return 0;
}

void num_str_replace_decimal_char(char* text, char c)
{
    if (c == '.') {
        return;
    }
    char* p = std::strchr(text, '.');
    if (p != nullptr) {
        *p = c;
    }
}

/* ---- integers ---- */

int32_t xdec_get_int64(const xdec* x, int64_t* out)
{
    *out = 0;
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    u128 v = 0;
    if (!rounded_magnitude(x, &v)) {
        return ZQERR_DATA_OVERFLOW;
    }
    const bool negative = x->sign == XDEC_SIGN_NEG;
    const u128 room = negative ? (static_cast<u128>(1) << 63) : (static_cast<u128>(1) << 63) - 1;
    if (v > room) {
        return ZQERR_DATA_OVERFLOW;
    }
    *out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
    return 0;
}

int32_t xdec_get_int(const xdec* x, int32_t* out)
{
    *out = 0;
    int64_t v = 0;
    const int32_t rc = xdec_get_int64(x, &v);
    if (rc != 0) {
        return rc;
    }
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return ZQERR_DATA_OVERFLOW;
    }
    *out = static_cast<int32_t>(v);
    return 0;
}

int32_t xdec_get_int64_directly(const xdec* x, int64_t* out, char* sign_char)
{
    *out = 0;
    const bool negative = x->sign == XDEC_SIGN_NEG;
    *sign_char = negative ? '-' : '+';
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    u128 v = 0;
    int32_t next = 0;
    bool cut = false;
    const u128 room = negative ? (static_cast<u128>(1) << 63) : (static_cast<u128>(1) << 63) - 1;
    if (!magnitude_parts(x, &v, &next, &cut) || v > room) {
        return negative ? ZQERR_DATA_OVERFLOW_NEG : ZQERR_DATA_OVERFLOW_POS;
    }
    *out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
    return cut ? ZQERR_SCALE_TRUNCATED : 0;
}

/* ---- powers ---- */

int32_t xdec_pow_abs(const xdec* x, int32_t n, xdec* out)
{
    xdec base;
    xdec_abs(x, &base);
    /* Small integer bases square in machine integers first. */
    if (xdec_is_integer(&base) != 0 && base.ndigits <= 9) {
        int64_t a = 0;
        if (xdec_get_int64(&base, &a) == 0 && a < (1 << 27)) {
            return xdec_pow_int64(a, n, out);
        }
    }
    return xdec_pow_abs_recursive(&base, n, out);
}

int32_t xdec_pow(const xdec* x, int32_t n, xdec* out)
{
    if (n < 0) {
        return ZQERR_INVALID_NUMBER;
    }
    if (n == 0) {
        xdec_fill_one(out);
        return 0;
    }
    if (x->sign == XDEC_SIGN_ZERO || n == 1) {
        xdec_copy(out, x);
        return 0;
    }
    const int32_t rc = xdec_pow_abs(x, n, out);
    if (rc != 0) {
        return rc;
    }
    if (x->sign == XDEC_SIGN_NEG && n % 2 == 1) {
        return xdec_neg(out, out);
    }
    return 0;
}

/* ---- extended sequence values ---- */

int32_t xdec_to_extd_seq(const xdec* x, uint64_t* words)
{
    words[0] = 0;
    words[1] = 0;
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    /* The low part is rounded; a carry out of it goes into the high part
       instead of leaving the low part at 10^18. */
    u128 v = 0;
    if (!rounded_magnitude(x, &v)) {
        return ZQERR_DATA_OVERFLOW;
    }
    const u128 high = v / kTen18;
    if (high > kHighMask) {
        return ZQERR_DATA_OVERFLOW;
    }
    words[0] = static_cast<uint64_t>(high) | (x->sign == XDEC_SIGN_NEG ? kSignBit : 0);
    words[1] = static_cast<uint64_t>(v % kTen18);
    return 0;
}

int32_t xdec_from_extd_seq(uint64_t word0, uint64_t word1, xdec* out)
{
    if (word0 == XDEC_EXTD_SEQ_MARKER) {
        return xdec_from_int64(out, static_cast<int64_t>(word1), XDEC_PREC_UNCHECKED);
    }
    const u128 v = static_cast<u128>(word0 & kHighMask) * kTen18 + word1;
    return from_u128(out, v, (word0 & kSignBit) != 0);
}

/* ---- one unit in a decimal place ---- */

int32_t xdec_add_one_to_lowest_digit(const xdec* x, int32_t ignored, int32_t place,
                                     char sign_char, xdec* out)
{
    (void)ignored;
    const int32_t int_digits = x->sign == XDEC_SIGN_ZERO ? 1 : x->ndigits - x->rscale;
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t nd = xdec_get_digits(x, d, &point);
    /* Digits of the first group: two when the first digit's exponent is odd. */
    const int32_t first = nd > 0 && (point - 1) % 2 != 0 ? 2 : 1;
    /* The unit 10^-(place + int_digits - first) as 0.1 x 10^(1 - that). */
    xdec unit;
    const char one = '1';
    int32_t rc = xdec_from_digits(&unit, &one, 1, 1 - (place + int_digits - first), 0,
                                  XDEC_FROM_CHAR_CHECK);
    if (rc != 0) {
        return rc;
    }
    rc = xdec_add_abs(x, &unit, out);
    if (rc != 0) {
        return rc;
    }
    if (sign_char == static_cast<char>(XDEC_SIGN_NEG)) {
        return xdec_neg(out, out);
    }
    return 0;
}

int32_t xdec_get_max_def_len(void)
{
    return g_xdec_max_len;
}
