/* Decimal conversions. Every conversion into a decimal ends in one builder
   that pairs decimal digits into base-100 groups aligned on the point,
   applies the calculation-length rounding and the weight limits, and fills
   the record; every conversion out of one starts from the digit string of
   its magnitude. */
#include "scalar/xdec_conv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "scalar/float_text.h"
#include "scalar/scalar_local.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_groups.h"

namespace {

using ziz_scalar::is_digit;

int32_t overflow_code(int32_t mode, bool negative)
{
    if (mode != XDEC_FROM_CHAR_DIRECT) {
        return ZQERR_DATA_OVERFLOW;
    }
    return negative ? ZQERR_DATA_OVERFLOW_NEG : ZQERR_DATA_OVERFLOW_POS;
}

/* The length-limit count of a mantissa that holds other characters than
   digits and one point, counted on the raw characters: with a point that
   trailing zeros do not reach, those before it; else those from the first
   to the last character other than "0" before it. */
int32_t limit_count(const char* body, uint32_t len, const char* point)
{
    const uint32_t int_end = point != nullptr ? static_cast<uint32_t>(point - body) : len;
    for (uint32_t k = int_end + 1; point != nullptr && k < len; ++k) {
        if (body[k] != '0') {
            return static_cast<int32_t>(int_end);
        }
    }
    int32_t first = -1;
    int32_t last = -1;
    for (uint32_t k = 0; k < int_end; ++k) {
        if (body[k] != '0') {
            first = first < 0 ? static_cast<int32_t>(k) : first;
            last = static_cast<int32_t>(k);
        }
    }
    return first < 0 ? 0 : last + 1 - first;
}

/* Digits of a 64-bit magnitude, most significant first; the count. */
int32_t u64_digits(uint64_t v, char* out)
{
    char tmp[20];
    int32_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int32_t i = 0; i < n; ++i) {
        out[i] = tmp[n - 1 - i];
    }
    return n;
}

/* The integer part of 0.d x 10^point and the digit after it; false when
   the integer does not fit 64 bits. */
bool integer_part(const char* d, int32_t n, int32_t point, uint64_t* value, int32_t* next)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < point; ++i) {
        const uint32_t digit = i < n ? static_cast<uint32_t>(d[i] - '0') : 0;
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
    }
    *value = v;
    *next = point >= 0 && point < n ? d[point] - '0' : 0;
    return true;
}

} // namespace

/* ---- shared digit helpers ---- */

int32_t xdec_get_digits(const xdec* x, char* digits, int32_t* point)
{
    uint8_t bytes[XDEC_WORK_BYTES];
    const int32_t ng = xdec_get_abs_bytes(x, bytes);
    if (ng == 0) {
        *point = 0;
        return 0;
    }
    int32_t n = 0;
    const int32_t first = bytes[1] - 1;
    if (first >= 10) {
        digits[n++] = static_cast<char>('0' + first / 10);
    }
    digits[n++] = static_cast<char>('0' + first % 10);
    *point = 2 * x->weight + n;
    for (int32_t i = 2; i <= ng; ++i) {
        digits[n++] = static_cast<char>('0' + (bytes[i] - 1) / 10);
        digits[n++] = static_cast<char>('0' + (bytes[i] - 1) % 10);
    }
    while (n > 1 && digits[n - 1] == '0') {
        --n;
    }
    return n;
}

int32_t xdec_from_digits(xdec* x, const char* digits, int32_t n, int32_t point, int32_t negative,
                         int32_t mode)
{
    while (n > 0 && digits[0] == '0') {
        ++digits;
        --n;
        --point;
    }
    while (n > 0 && digits[n - 1] == '0') {
        --n;
    }
    if (n == 0) {
        xdec_fill_zero(x);
        return 0;
    }
    /* The first digit stands at 10^e; its group is floor(e / 2), and it is
       the group's tens digit when e is odd. */
    const int32_t e = point - 1;
    int32_t weight = e >= 0 ? e / 2 : -((1 - e) / 2);
    const int32_t max_weight = negative != 0 ? XDEC_WEIGHT_MAX - 1 : XDEC_WEIGHT_MAX;
    if (weight < XDEC_WEIGHT_MIN) {
        if (mode == XDEC_FROM_CHAR_CHECK) {
            return ZQERR_DATA_OVERFLOW;
        }
        xdec_fill_zero(x);
        return 0;
    }
    if (weight > max_weight) {
        return overflow_code(mode, negative != 0);
    }
    /* Groups past one beyond the calculation length never reach the value:
       its rounding looks at that one group only. */
    const int32_t limit = g_xdec_calcing_len;
    uint8_t buf[XDEC_WORK_BYTES] = {};
    const int32_t lead = (e - 2 * weight == 0) ? 1 : 0;
    const int32_t ng = (lead + n + 1) / 2;
    const int32_t kept = ng < limit ? ng : limit;
    for (int32_t g = 0; g < kept; ++g) {
        const int32_t hi = 2 * g - lead;
        const int32_t tens = hi >= 0 && hi < n ? digits[hi] - '0' : 0;
        const int32_t units = hi + 1 < n ? digits[hi + 1] - '0' : 0;
        buf[g + 1] = static_cast<uint8_t>(tens * 10 + units + 1);
    }
    /* Rounding can still carry past the top weight of the sign. */
    const int32_t rc = xdec_finish(buf, kept, weight, negative, x);
    return rc == ZQERR_DATA_OVERFLOW ? overflow_code(mode, negative != 0) : rc;
}

/* ---- text to decimal ---- */

int32_t xdec_from_char_get_eeee(const char* text, uint32_t length, int32_t* exponent)
{
    uint32_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int32_t e = 0;
    for (; i < length; ++i) {
        if (!is_digit(text[i])) {
            return ZQERR_INVALID_NUMBER;
        }
        if (e <= XDEC_FROM_CHAR_MAX_EXP) {
            e = e * 10 + (text[i] - '0');
        }
    }
    if (e > XDEC_FROM_CHAR_MAX_EXP) {
        e = XDEC_FROM_CHAR_MAX_EXP + 1;
    }
    *exponent = negative ? -e : e;
    return 0;
}

int32_t xdec_from_char_with_nls_low(xdec* x, const char* text, uint32_t length,
                                    char decimal_char, int32_t mode)
{
    if (length == 0) {
        xdec_fill_zero(x);
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    }
    if (length > XDEC_FROM_CHAR_MAX_LEN) {
        return ZQERR_DATA_OVERFLOW;
    }
    uint32_t pos = 0;
    uint32_t end = length;
    while (pos < end && text[pos] == ' ') {
        ++pos;
    }
    while (end > pos && text[end - 1] == ' ') {
        --end;
    }
    if (pos == end) {
        xdec_fill_zero(x);
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    }
    /* Leading zeros, before the sign and after it; true when nothing but
       zeros is left. */
    uint32_t zeros = 0;
    auto only_zeros = [&]() {
        while (pos < end && text[pos] == '0') {
            ++pos;
            ++zeros;
        }
        return pos == end;
    };
    if (only_zeros()) {
        xdec_fill_zero(x);
        return 0;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        if (zeros > 0) {
            return ZQERR_INVALID_NUMBER;
        }
        negative = text[pos] == '-';
        ++pos;
        if (pos == end) {
            return ZQERR_INVALID_NUMBER;
        }
        if (only_zeros()) {
            xdec_fill_zero(x);
            return 0;
        }
    }

    /* The exponent letter: the first "e", else the first "E". */
    const char* body = text + pos;
    const uint32_t body_len = end - pos;
    const void* found = std::memchr(body, 'e', body_len);
    if (found == nullptr) {
        found = std::memchr(body, 'E', body_len);
    }
    const uint32_t mant_len =
        found != nullptr ? static_cast<uint32_t>(static_cast<const char*>(found) - body) : body_len;
    if (found != nullptr) {
        if (mant_len + 1 == body_len) {
            return ZQERR_INVALID_NUMBER;
        }
        if (mant_len == 0 && zeros == 0) {
            return ZQERR_INVALID_NUMBER;
        }
        if (mant_len == 1 && body[0] == decimal_char && zeros == 0) {
            return ZQERR_INVALID_NUMBER;
        }
    }
    /* The mantissa in two tight runs, integer digits then fraction digits:
       the significant digits, as many as can reach the value (the
       calculation-length rounding looks at one group past the kept ones
       and never further), the point, and the non-zero digits that bound
       the length limit. The zeros skipped above leave the integer run
       starting with a non-zero digit. */
    char digits[2 * XDEC_MAX_GROUPS + 8];
    constexpr int32_t kCap = static_cast<int32_t>(sizeof digits);
    int32_t n = 0;
    int32_t leading = 0;
    int32_t point = -1;
    int32_t last_nz = -1;
    bool fraction_nz = false;
    uint32_t i = 0;
    for (; i < mant_len; ++i) {
        const auto d = static_cast<uint32_t>(static_cast<unsigned char>(body[i]) - '0');
        if (d > 9) {
            break;
        }
        if (n < kCap) {
            digits[n++] = body[i];
        }
        last_nz = d != 0 ? static_cast<int32_t>(i) : last_nz;
    }
    const auto int_digits = static_cast<int32_t>(i);
    if (i < mant_len && body[i] == decimal_char) {
        point = static_cast<int32_t>(i);
        for (++i; i < mant_len; ++i) {
            const auto d = static_cast<uint32_t>(static_cast<unsigned char>(body[i]) - '0');
            if (d > 9) {
                break;
            }
            fraction_nz = fraction_nz || d != 0;
            if (n == 0 && d == 0) {
                ++leading;
            } else if (n < kCap) {
                digits[n++] = body[i];
            }
        }
    }
    const bool mantissa_valid = i == mant_len;
    const bool any_nonzero = n > 0;
    /* Trailing zeros and then a trailing point do not count against the
       length limit: with a point that stays, the characters before it
       count; otherwise those from the first to the last non-zero one. */
    int32_t counted = point >= 0 && fraction_nz ? point : last_nz + 1;
    if (!mantissa_valid) {
        const char* first_point = static_cast<const char*>(std::memchr(body, decimal_char, mant_len));
        if (first_point != nullptr &&
            std::memchr(first_point + 1, decimal_char,
                        mant_len - static_cast<uint32_t>(first_point - body) - 1) != nullptr) {
            return ZQERR_INVALID_NUMBER;
        }
        counted = limit_count(body, mant_len, first_point);
    }

    int32_t exponent = 0;
    if (found != nullptr) {
        const int32_t rc = xdec_from_char_get_eeee(body + mant_len + 1, body_len - mant_len - 1,
                                                   &exponent);
        if (rc != 0) {
            return rc;
        }
    }
    if (mantissa_valid && !any_nonzero && (zeros > 0 || mant_len > 1 || point < 0)) {
        xdec_fill_zero(x);
        return 0;
    }
    if (exponent > XDEC_FROM_CHAR_MAX_EXP || exponent < -XDEC_FROM_CHAR_MAX_EXP) {
        if (!mantissa_valid) {
            return ZQERR_INVALID_NUMBER;
        }
        if (exponent < 0) {
            if (mode == XDEC_FROM_CHAR_CHECK) {
                return ZQERR_DATA_OVERFLOW;
            }
            xdec_fill_zero(x);
            return 0;
        }
        return overflow_code(mode, negative);
    }

    if (counted > g_xdec_max_len) {
        return ZQERR_DEC_PREC_OUT_OF_LEN;
    }
    if (!mantissa_valid || !any_nonzero) {
        /* !any_nonzero: a lone decimal character with nothing skipped. */
        return ZQERR_INVALID_NUMBER;
    }
    return xdec_from_digits(x, digits, n, int_digits - leading + exponent, negative ? 1 : 0, mode);
}

int32_t xdec_from_char(xdec* x, const char* text, uint32_t length)
{
    return xdec_from_char_with_nls_low(x, text, length, '.', XDEC_FROM_CHAR_PLAIN);
}

int32_t xdec_from_char_with_nls(xdec* x, const char* text, uint32_t length, char decimal_char)
{
    return xdec_from_char_with_nls_low(x, text, length, decimal_char, XDEC_FROM_CHAR_PLAIN);
}

int32_t xdec_from_char_with_check(xdec* x, const char* text, uint32_t length)
{
    return xdec_from_char_with_nls_low(x, text, length, '.', XDEC_FROM_CHAR_CHECK);
}

int32_t xdec_from_char_with_nls_direct(xdec* x, const char* text, uint32_t length,
                                       char decimal_char)
{
    return xdec_from_char_with_nls_low(x, text, length, decimal_char, XDEC_FROM_CHAR_DIRECT);
}

/* ---- decimal to text ---- */

int32_t xdec_to_char(const xdec* x, char* buf, uint32_t size, uint32_t* out_len)
{
    char text[XDEC_TO_CHAR_SIZE + 8];
    uint32_t n = 0;
    char digits[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    int32_t nd = xdec_get_digits(x, digits, &point);
    if (nd == 0) {
        text[n++] = '0';
    } else {
        if (x->sign == XDEC_SIGN_NEG) {
            text[n++] = '-';
        }
        /* A first group of two digits (an odd decimal exponent) keeps both,
           "1.0E1" for 10. */
        const int32_t first = (point - 1) % 2 != 0 ? 2 : 1;
        if (nd == 1 && first == 2) {
            digits[1] = '0';
            nd = 2;
        }
        text[n++] = digits[0];
        if (nd > 1) {
            text[n++] = '.';
            std::memcpy(text + n, digits + 1, static_cast<size_t>(nd - 1));
            n += static_cast<uint32_t>(nd - 1);
        }
        int32_t exponent = point - 1;
        if (exponent != 0) {
            text[n++] = 'E';
            if (exponent < 0) {
                text[n++] = '-';
                exponent = -exponent;
            }
            if (exponent >= 100) {
                text[n++] = static_cast<char>('0' + exponent / 100);
            }
            if (exponent >= 10) {
                text[n++] = static_cast<char>('0' + exponent / 10 % 10);
            }
            text[n++] = static_cast<char>('0' + exponent % 10);
        }
    }
    if (size == 0) {
        if (out_len != nullptr) {
            *out_len = 0;
        }
        return n == 0 ? 0 : ZQERR_STR_TRUNCATED;
    }
    const uint32_t written = n < size ? n : size - 1;
    std::memcpy(buf, text, written);
    buf[written] = '\0';
    if (out_len != nullptr) {
        *out_len = written;
    }
    return written == n ? 0 : ZQERR_STR_TRUNCATED;
}

/* ---- integers ---- */

int32_t xdec_from_ulint64(xdec* x, uint64_t value)
{
    char d[20];
    const int32_t n = u64_digits(value, d);
    return xdec_from_digits(x, d, n, n, 0, XDEC_FROM_CHAR_CHECK);
}

int32_t xdec_from_int64(xdec* x, int64_t value, int32_t precision)
{
    if (value == std::numeric_limits<int64_t>::min()) {
        if (precision != XDEC_PREC_UNCHECKED && precision < 19) {
            return ZQERR_DATA_LOSE;
        }
        xdec_copy(x, &xdec_const_int64_min);
        return 0;
    }
    const uint64_t magnitude =
        value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    char d[20];
    const int32_t n = u64_digits(magnitude, d);
    const int32_t rc = xdec_from_digits(x, d, n, n, value < 0 ? 1 : 0, XDEC_FROM_CHAR_CHECK);
    if (rc != 0) {
        return rc;
    }
    if (precision != XDEC_PREC_UNCHECKED && value != 0 && n > precision) {
        return ZQERR_DATA_LOSE;
    }
    return 0;
}

int32_t xdec_from_dec_int64(xdec* x, int64_t value, uint16_t scale)
{
    /* The magnitude of the smallest integer is 2^63, which a 64-bit
       unsigned number holds: every scale of it is exact. */
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char d[20];
    const int32_t n = u64_digits(magnitude, d);
    return xdec_from_digits(x, d, n, n - static_cast<int32_t>(scale), value < 0 ? 1 : 0,
                            XDEC_FROM_CHAR_CHECK);
}

int32_t xdec_from_dec_int(xdec* x, int32_t value, uint16_t scale)
{
    return xdec_from_dec_int64(x, value, scale);
}

int32_t xdec_get_dec_int64(const xdec* x, int32_t precision, int32_t scale, int64_t* out)
{
    *out = 0;
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    const int32_t int_digits = x->ndigits - x->rscale;
    if (int_digits > precision - scale) {
        return ZQERR_DATA_OVERFLOW;
    }
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t n = xdec_get_digits(x, d, &point);
    uint64_t magnitude = 0;
    int32_t next = 0;
    if (!integer_part(d, n, point + scale, &magnitude, &next)) {
        return ZQERR_DATA_OVERFLOW;
    }
    const bool negative = x->sign == XDEC_SIGN_NEG;
    const uint64_t room = negative ? (1ull << 63) : (1ull << 63) - 1;
    if (next >= 5) {
        if (magnitude >= room) {
            return ZQERR_DATA_OVERFLOW;
        }
        ++magnitude;
    }
    if (magnitude > room) {
        return ZQERR_DATA_OVERFLOW;
    }
    /* 10^precision fits 64 bits up to precision 19. */
    if (precision <= 19) {
        uint64_t bound = 1;
        for (int32_t i = 0; i < precision; ++i) {
            bound *= 10;
        }
        if (magnitude >= bound) {
            return ZQERR_DATA_OVERFLOW;
        }
    }
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return 0;
}

int32_t xdec_get_dec_int(const xdec* x, int32_t precision, int32_t scale, int32_t* out)
{
    *out = 0;
    int64_t v = 0;
    const int32_t rc = xdec_get_dec_int64(x, precision, scale, &v);
    if (rc != 0) {
        return rc;
    }
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return ZQERR_DATA_OVERFLOW;
    }
    *out = static_cast<int32_t>(v);
    return 0;
}

int32_t xdec_get_ulint64(const xdec* x, uint64_t* out)
{
    *out = 0;
    if (x->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    if (x->sign == XDEC_SIGN_NEG) {
        return ZQERR_DATA_OVERFLOW;
    }
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t n = xdec_get_digits(x, d, &point);
    uint64_t v = 0;
    int32_t next = 0;
    if (!integer_part(d, n, point, &v, &next)) {
        return ZQERR_DATA_OVERFLOW;
    }
    if (next >= 5) {
        if (v == std::numeric_limits<uint64_t>::max()) {
            return ZQERR_DATA_OVERFLOW;
        }
        ++v;
    }
    *out = v;
    return 0;
}

/* ---- floating point ---- */

namespace {

int32_t from_binary(void* session, xdec* x, double value, bool is_float)
{
    if (std::isnan(value)) {
        xdec_fill_zero(x);
        return 0;
    }
    char text[64];
    const int32_t mask = calc_var_get_double_to_dec_mask(session);
    if (mask == 0) {
        std::snprintf(text, sizeof text, is_float ? "%.6g" : "%.15g", value);
    } else if (mask == 1) {
        const bool wide = value >= 1e15 || value <= -1e15 || (value > -1e-4 && value < 1e-4);
        std::snprintf(text, sizeof text, is_float ? "%.8e" : (wide ? "%.15e" : "%.15g"), value);
    } else if (is_float) {
        zq_float_to_shortest_decimal_buf('.', text, static_cast<float>(value));
    } else {
        zq_double_to_shortest_decimal_buf('.', text, value);
    }
    return xdec_from_char(x, text, static_cast<uint32_t>(std::strlen(text)));
}

} // namespace

int32_t xdec_from_double(void* session, xdec* x, double value)
{
    return from_binary(session, x, value, false);
}

int32_t xdec_from_float(void* session, xdec* x, float value)
{
    return from_binary(session, x, static_cast<double>(value), true);
}

double xdec_get_double_org(const xdec* x, int32_t* err, int32_t check)
{
    /* Up to 15 digits and a power of ten up to 10^22 are exact doubles, so
       one multiplication or division rounds once, as the text path would. */
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t nd = xdec_get_digits(x, d, &point);
    const int32_t k = point - nd;
    if (nd > 0 && nd <= 15 && k >= -22 && k <= 22) {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        int64_t m = 0;
        for (int32_t i = 0; i < nd; ++i) {
            m = m * 10 + (d[i] - '0');
        }
        double v = static_cast<double>(m);
        v = k >= 0 ? v * kPow10[k] : v / kPow10[-k];
        if (err != nullptr) {
            *err = 0;
        }
        return x->sign == XDEC_SIGN_NEG ? -v : v;
    }
    int32_t rc = 0;
    char text[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    xdec_to_char(x, text, sizeof text, &n);
    char* stop = nullptr;
    double v = std::strtod(text, &stop);
    if (stop != text + n) {
        /* A locale whose decimal point is not "." stops strtod early. */
        rc = zq_double_from_char(text, n, &v, check);
    }
    if (rc == 0 && check == 1 && std::isinf(v)) {
        rc = ZQERR_DATA_OVERFLOW;
        v = 0.0;
    }
    if (err != nullptr) {
        *err = rc;
    }
    return v;
}

double xdec_get_double(void* session, const xdec* x, int32_t* err, int32_t check)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        if (err != nullptr) {
            *err = 0;
        }
        return 0.0;
    }
    /* Read for the host's sake; every mode converts the same way. */
    (void)calc_var_get_xdec2double_mode(session);
    return xdec_get_double_org(x, err, check);
}

/* ---- precision checks ---- */

int32_t xdec_check_float_format(const xdec* x, int32_t precision)
{
    char d[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    const int32_t n = xdec_get_digits(x, d, &point);
    return n <= precision * 30103 / 100000 + 1 ? 1 : 0;
}

int32_t xdec_check_format(void* session, xdec* x, int32_t precision, int32_t scale,
                          int32_t* err)
{
    xdec_validate_for_calc(session, x, "xdec_check_format");
    *err = 0;
    if (x->sign == XDEC_SIGN_ZERO || (precision == 0 && scale == 0)) {
        return 1;
    }
    if (scale == XDEC_SCALE_FLOAT) {
        return xdec_check_float_format(x, precision);
    }
    const uint32_t int_digits = static_cast<uint32_t>(x->ndigits - x->rscale);
    if (precision == 0 || static_cast<uint32_t>(precision - scale) >= int_digits) {
        return scale >= x->rscale ? 1 : 0;
    }
    *err = ZQERR_DATA_OVERFLOW;
    return 0;
}
