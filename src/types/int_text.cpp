/* Integer text. Plain integers, the bulk of what a fetch or a literal
   brings, are read in one pass with no allocation and no decimal
   arithmetic; runs of blanks and of leading zeros are passed eight bytes at
   a time. Text with an exponent is handed whole to the exact decimal
   reader and rounded from there. The MySQL leniency and the empty-text
   modes come from the server parameters read at the call. */
#include "types/int_text.h"

#include <cstring>

#include <cmath>
#include <cfloat>

#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace {

constexpr uint64_t kPositiveLimit = 9223372036854775807ULL;
constexpr uint64_t kNegativeLimit = 9223372036854775808ULL;
constexpr int kMaxDigits = 19;

/* Index of the first byte from i on that is not c. */
uint32_t skip_run(const char* text, uint32_t i, uint32_t n, char c)
{
    uint64_t pattern;
    std::memset(&pattern, c, sizeof pattern);
    while (n - i >= 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (word != pattern)
            break;
        i += 8;
    }
    while (i < n && text[i] == c)
        ++i;
    return i;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* The integer digits from i on, after the leading zeros: false when there
   are more than 19 of them or the magnitude passes the sign's limit. */
bool read_integer_digits(const char* text, uint32_t* i, uint32_t n, bool negative,
                         uint64_t* magnitude)
{
    const uint64_t limit = negative ? kNegativeLimit : kPositiveLimit;
    int digits = 0;
    for (; *i < n && is_digit(text[*i]); ++*i) {
        if (++digits > kMaxDigits)
            return false;
        /* 19 digits stay below 2^64, so the sum cannot wrap before the
           test. */
        *magnitude = *magnitude * 10 + static_cast<uint64_t>(text[*i] - '0');
        if (*magnitude > limit)
            return false;
    }
    return true;
}

/* The end of a scan at i: an exponent letter hands over to the decimal
   route, any other byte is invalid, and the end of the text stores the
   value and answers code. */
int32_t finish_scan(const char* text, uint32_t i, uint32_t n, bool negative, uint64_t magnitude,
                    int32_t code, int64_t* value)
{
    if (i < n) {
        if (text[i] == 'E' || text[i] == 'e')
            return INT_TEXT_EXPONENT;
        return ZQERR_INVALID_NUMBER;
    }
    /* The negation goes through unsigned arithmetic so that a magnitude of
       2^63 gives the smallest integer without overflow. */
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return code;
}

}  // namespace

int32_t str2int64_low(const char* text, uint32_t length, char decimal_char, int64_t* value)
{
    *value = 0;
    if (length == 0)
        return ZQERR_INVALID_NUMBER;
    const uint32_t n = length;
    uint32_t i = skip_run(text, 0, n, ' ');
    if (i == n)
        return 0;

    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        if (++i == n)
            return ZQERR_INVALID_NUMBER;
    }
    i = skip_run(text, i, n, '0');
    if (i == n)
        return 0;

    const uint64_t limit = negative ? kNegativeLimit : kPositiveLimit;
    uint64_t magnitude = 0;
    if (!read_integer_digits(text, &i, n, negative, &magnitude))
        return ZQERR_DATA_OVERFLOW;

    if (i < n && text[i] == decimal_char) {
        ++i;
        bool first = true;
        for (; i < n && is_digit(text[i]); ++i) {
            if (first && text[i] >= '5') {
                if (++magnitude > limit)
                    return ZQERR_DATA_OVERFLOW;
            }
            first = false;
        }
        if (i < n && text[i] == decimal_char)
            return ZQERR_INVALID_NUMBER;
    }

    return finish_scan(text, i, n, negative, magnitude, 0, value);
}

namespace {

/* COMPATIBLE_MODE 3 and 4 read empty text as a plain zero. */
bool empty_is_zero()
{
    const uint32_t mode = ini_get_compatible_mode();
    return mode == 3 || mode == 4;
}

/* The decimal route's reading and rounding; lenient says whether the MySQL
   leniency may turn a failure into zero. */
int64_t decimal_route(const char* text, uint32_t length, char decimal_char, bool lenient,
                      bool mark_fraction, int32_t* code)
{
    /* The whole length goes to the reader, which refuses text beyond its
       limit: cutting the length to 16 bits would read a different, shorter
       number out of a long text. */
    xdec x;
    const int32_t rc = xdec_from_char_with_nls(&x, text, length, decimal_char);
    if (rc < 0) {
        *code = lenient && ini_is_mysql_illegal_varchar_cast_digit() ? 0 : rc;
        return 0;
    }
    if (rc == ZQERR_TRY_CONVERT_EMPTY_STRING) {
        *code = empty_is_zero() ? 0 : rc;
        return 0;
    }
    int64_t v = 0;
    const int32_t got = xdec_get_int64(&x, &v);
    if (got < 0) {
        *code = lenient && ini_is_mysql_illegal_varchar_cast_digit() ? 0 : got;
        return 0;
    }
    *code = rc;
    if (mark_fraction && rc == 0 && !xdec_is_integer(&x))
        *code = INT_TEXT_ROUNDED;
    return v;
}

}  // namespace

int64_t nstr_to_lint64_with_nls(const char* text, uint32_t length, char decimal_char,
                                int32_t* code)
{
    return decimal_route(text, length, decimal_char, true, false, code);
}

int64_t nstr_to_lint64(const char* text, uint32_t length, int32_t* code)
{
    return decimal_route(text, length, '.', true, false, code);
}

int64_t nstr_to_lint64_for_cmp(const char* text, uint32_t length, char decimal_char,
                               int32_t* code)
{
    return decimal_route(text, length, decimal_char, false, true, code);
}

int32_t str2int64_with_nls(const char* text, uint32_t length, char decimal_char, int64_t* value)
{
    const int32_t rc = str2int64_low(text, length, decimal_char, value);
    if (rc < 0)
        return rc;
    if (rc != INT_TEXT_EXPONENT)
        return 0;
    int32_t code = 0;
    *value = nstr_to_lint64_with_nls(text, length, decimal_char, &code);
    return code < 0 ? code : 0;
}

int32_t str2int64(const char* text, uint32_t length, int64_t* value)
{
    return str2int64_with_nls(text, length, '.', value);
}

int32_t str2int64_with_blank(const char* text, uint32_t length, char decimal_char,
                             int64_t* value)
{
    *value = 0;
    uint32_t begin = 0;
    uint32_t end = length;
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    if (begin == end)
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    return str2int64_with_nls(text + begin, end - begin, decimal_char, value);
}

int32_t str2int64_directly_low(const char* text, uint32_t length, char decimal_char,
                               int64_t* value, char* sign_char)
{
    *value = 0;
    *sign_char = '+';
    const uint32_t n = length;
    uint32_t i = skip_run(text, 0, n, ' ');
    if (i == n)
        return 0;

    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        if (negative)
            *sign_char = '-';
        ++i;
    }
    i = skip_run(text, i, n, '0');
    if (i == n)
        return 0;

    uint64_t magnitude = 0;
    if (!read_integer_digits(text, &i, n, negative, &magnitude))
        return negative ? ZQERR_DATA_OVERFLOW_NEG : ZQERR_DATA_OVERFLOW_POS;

    int32_t code = 0;
    if (i < n && text[i] == decimal_char) {
        for (++i; i < n && is_digit(text[i]); ++i)
            if (text[i] != '0')
                code = INT_TEXT_FRACTION_DROPPED;
        if (i < n && text[i] == decimal_char)
            return ZQERR_INVALID_NUMBER;
    }

    return finish_scan(text, i, n, negative, magnitude, code, value);
}

int32_t nstr_to_lint64_with_e_direct(const char* text, uint32_t length, char decimal_char,
                                     int64_t* value, char* sign_char)
{
    *value = 0;
    *sign_char = '+';
    /* The whole length, as on the rounding route. */
    xdec x;
    const int32_t rc = xdec_from_char_with_nls_direct(&x, text, length, decimal_char);
    if (rc < 0)
        return rc;
    if (rc == ZQERR_TRY_CONVERT_EMPTY_STRING)
        return 0;
    const int32_t got = xdec_get_int64_directly(&x, value, sign_char);
    if (got < 0)
        *value = 0;
    return got;
}

int32_t str2int64_directly(const char* text, uint32_t length, char decimal_char, int64_t* value,
                           char* sign_char)
{
    int32_t rc = str2int64_directly_low(text, length, decimal_char, value, sign_char);
    if (rc == INT_TEXT_EXPONENT)
        rc = nstr_to_lint64_with_e_direct(text, length, decimal_char, value, sign_char);
    if (rc >= 0)
        return rc;
    *value = 0;
    return ini_is_mysql_illegal_varchar_cast_digit() ? 0 : rc;
}

namespace {

/* Powers of ten that the text-to-double reader scales by directly; larger
   ones go through pow. */
constexpr double kTenPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr int32_t kMaxDigitExponent = 1000;

double ten_power(int32_t n)
{
    return n < 10 ? kTenPowers[n] : std::pow(10.0, n);
}

}  // namespace

int32_t nstr_to_digit(const char* text, uint32_t length, double* out)
{
    *out = 0;
    const uint32_t n = length;
    uint32_t i = skip_run(text, 0, n, ' ');
    if (i == n || text[i] == '\0')
        return ZQERR_TRY_CONVERT_EMPTY_STRING;

    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        if (++i == n) {
            *out = negative ? -0.0 : 0.0;
            return 0;
        }
    }

    double mantissa = 0;
    int32_t frac_digits = 0;
    int32_t exponent = 0;
    bool exp_negative = false;
    bool point = false;
    bool in_exponent = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            const int d = c - '0';
            if (in_exponent) {
                exponent = exponent * 10 + d;
                if (exponent > kMaxDigitExponent)
                    return ZQERR_INVALID_NUMBER;
                continue;
            }
            mantissa = mantissa * 10 + d;
            if (mantissa > DBL_MAX)
                return ZQERR_DATA_OVERFLOW;
            if (point)
                ++frac_digits;
        } else if (c == '.') {
            if (point || in_exponent)
                return ZQERR_INVALID_NUMBER;
            point = true;
        } else if (c == 'E' || c == 'e') {
            if (in_exponent)
                return ZQERR_INVALID_NUMBER;
            in_exponent = true;
            if (i + 1 < n && (text[i + 1] == '-' || text[i + 1] == '+'))
                exp_negative = text[++i] == '-';
        } else if (c == ' ') {
            if (skip_run(text, i, n, ' ') != n)
                return ZQERR_INVALID_NUMBER;
            break;
        } else if (c == '\0') {
            break;
        } else {
            return ZQERR_INVALID_NUMBER;
        }
    }

    const int32_t scale = frac_digits - (exp_negative ? -exponent : exponent);
    double d = mantissa;
    /* A zero mantissa stays zero: an exponent beyond the double range would
       otherwise make its power infinite and the product not a number. */
    if (mantissa != 0) {
        if (scale > 0)
            d = mantissa / ten_power(scale);
        else if (scale < 0)
            d = mantissa * ten_power(-scale);
    }
    if (std::isinf(d))
        return ZQERR_DATA_OVERFLOW;
    *out = negative ? -d : d;
    return 0;
}
