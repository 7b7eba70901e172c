/* Integer text. Plain integers, the bulk of what a fetch or a literal
   brings, are read in one pass with no allocation and no decimal
   arithmetic; runs of blanks and of leading zeros are passed eight bytes at
   a time. Text with an exponent is handed whole to the exact decimal
   reader and rounded from there. */
#include "scalar/int_text.h"

#include <cstring>

#include "common/err_catalog.h"
#include "scalar/calc_var.h"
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
    int digits = 0;
    for (; i < n && is_digit(text[i]); ++i) {
        if (++digits > kMaxDigits)
            return ZQERR_DATA_OVERFLOW;
        /* 19 digits stay below 2^64, so the sum cannot wrap before the
           test. */
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        if (magnitude > limit)
            return ZQERR_DATA_OVERFLOW;
    }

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

    if (i < n) {
        if (text[i] == 'E' || text[i] == 'e')
            return INT_TEXT_EXPONENT;
        return ZQERR_INVALID_NUMBER;
    }

    /* The negation goes through unsigned arithmetic so that a magnitude of
       2^63 gives the smallest integer without overflow. */
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return 0;
}

int64_t nstr_to_lint64_with_nls(const char* text, uint32_t length, char decimal_char,
                                int32_t* code)
{
    /* The whole length goes to the reader, which refuses text beyond its
       limit: cutting the length to 16 bits would read a different, shorter
       number out of a long text. */
    xdec x;
    int32_t rc = xdec_from_char_with_nls(&x, text, length, decimal_char);
    if (rc < 0) {
        *code = rc;
        return 0;
    }
    if (rc == ZQERR_TRY_CONVERT_EMPTY_STRING) {
        const int32_t mode = calc_var_get_compatible_mode(nullptr);
        *code = (mode == 3 || mode == 4) ? 0 : rc;
        return 0;
    }
    int64_t v = 0;
    const int32_t got = xdec_get_int64(&x, &v);
    if (got < 0) {
        *code = got;
        return 0;
    }
    *code = rc;
    return v;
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
