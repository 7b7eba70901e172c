/* The client's numeric, floating-point, hexadecimal and interval text
   helpers. The numeric structure is read in decimal digit arrays so that the
   text never depends on a wider integer type than the 16 value bytes; the
   reader of numeric text is strict about characters but, as applications
   expect, drops fraction digits beyond the scale without rounding. */
#include "client/zpi_helpers.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "scalar/float_text.h"
#include "scalar/xdec_text.h"

namespace {

/* Bytes needed for 10^p - 1: ceil(p * log2(10) / 8), computed exactly. */
constexpr uint8_t bytes_for_prec(int p)
{
    // Unsigned 128 bits are enough for every entry of the table below, since 10^38 is under 2^128
    // (about 3.4 * 10^38); p = 39 would wrap silently. For p = 2 the value 99 needs one byte, for
    // p = 3 the value 999 (0x3E7) needs two.
    unsigned __int128 v = 1;
    for (int i = 0; i < p; ++i) {
        v *= 10;
    }
    v -= 1;
    uint8_t n = 0;
    while (v != 0) {
        v >>= 8;
        ++n;
    }
    return n;
}

constexpr bool is_trim_char(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 7;
}

/* The value of each hexadecimal digit by character, -1 for the others. */
constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                               : -1);
    }
    return t;
}();

int hex_value(char c)
{
    // The cast matters where char is signed: a byte above 0x7F would otherwise become a negative
    // index into the table.
    return kHexValue[static_cast<unsigned char>(c)];
}

/* Adds byte times the power of 256 already multiplied into digits (Horner
   form): digits = digits * 256 + byte, base 10, least significant first. */
void multiply_byte(uint8_t* digits, int32_t* n_digits, uint8_t byte)
{
    // Each step leaves one decimal digit and carries the rest upwards. With 25 stored as {5, 2}
    // and byte 3: 5 * 256 + 3 = 1283 leaves 3 and carries 128, then 2 * 256 + 128 = 640 leaves 0
    // and carries 64, which the second loop appends as 4 and 6, giving 6403.
    uint32_t carry = byte;
    for (int32_t i = 0; i < *n_digits; ++i) {
        const uint32_t d = digits[i] * 256u + carry;
        digits[i] = static_cast<uint8_t>(d % 10);
        carry = d / 10;
    }
    // The count grows here without a bound check, so the caller's array must hold the longest
    // result; 16 value bytes make at most 39 digits.
    while (carry != 0) {
        digits[(*n_digits)++] = static_cast<uint8_t>(carry % 10);
        carry /= 10;
    }
}

/* Copies src into text of size bytes, cut to size - 1 with a NUL; answers
   the length written. */
int32_t put_bounded(char* text, int32_t size, const char* src)
{
    if (text == nullptr || size <= 0) {
        return 0;
    }
    // A cut is silent: the answer is the length after the cut, so a caller cannot tell a shortened
    // text from one that just fitted.
    size_t n = std::strlen(src);
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
    }
    std::memcpy(text, src, n);
    text[n] = '\0';
    return static_cast<int32_t>(n);
}

/* "Nan", "Inf" or "-Inf" for the values beyond the finite range; nullptr
   for the others. */
const char* special_word(double value, double max_finite)
{
    // NaN has to be tested by itself, because both comparisons below are false for it and it would
    // pass as an ordinary number.
    if (std::isnan(value)) {
        return "Nan";
    }
    if (value > max_finite) {
        return "Inf";
    }
    if (value < -max_finite) {
        return "-Inf";
    }
    return nullptr;
}

int32_t to_char_org(char* text, int32_t size, double value, int digits, bool strip_blanks)
{
    char buf[64];
    if (gcvt(value, digits, buf) == nullptr) {
        buf[0] = '\0';
    }
    // Where gcvt leaves a bare point after a whole number, the point is dropped, so that 100 never
    // reads "100.".
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '.') {
        buf[--n] = '\0';
    }
    const char* start = buf;
    if (strip_blanks) {
        while (*start == ' ') {
            ++start;
        }
    }
    return put_bounded(text, size, start);
}

// Common worker of the double and float entries. Mode 2 and above writes the shortest decimal
// form, mode 1 the exponent form with its zeros trimmed, and every other mode, negative ones
// included, goes through gcvt. The special words are settled first and are the same in all modes.
int32_t to_char(int32_t mode, char* text, int32_t size, char decimal_char, double value,
                bool is_double)
{
    if (text == nullptr || size <= 0) {
        return 0;
    }
    const char* special = special_word(value, is_double ? DBL_MAX : FLT_MAX);
    if (special != nullptr) {
        return put_bounded(text, size, special);
    }
    char buf[64];
    if (mode >= 2) {
        // A float takes its own formatter, since the shortest text that identifies a float is
        // usually shorter than that of the same value widened to double: 0.1f should give 0.1, not
        // the digits of its double expansion.
        if (is_double) {
            zq_double_to_shortest_decimal_buf(decimal_char, buf, value);
        } else {
            zq_float_to_shortest_decimal_buf(decimal_char, buf, static_cast<float>(value));
        }
        return put_bounded(text, size, buf);
    }
    if (mode == 1) {
        // One digit stands before the point, so these formats give 16 significant digits for a
        // double and 8 for a float, while the gcvt branch asks for 15 and 8.
        std::snprintf(buf, sizeof buf, is_double ? "%.15E" : "%.7E", value);
        zpi_double_char_format(buf);
    } else {
        to_char_org(buf, sizeof buf, value, is_double ? 15 : 8, is_double);
    }
    // The replacement comes last because the trimming steps above look for a '.' and would miss
    // another decimal character. Mode 2 and above has already returned, having handed the
    // character to its formatter.
    if (decimal_char != '.') {
        num_str_replace_decimal_char(buf, decimal_char);
    }
    return put_bounded(text, size, buf);
}

/* Strips trailing zeros after a '.' and then a final '.'. */
size_t strip_fraction_zeros(char* text, size_t n)
{
    // Without this test the zeros of a whole number would go too, turning "100" into "1". With a
    // point, "2.500" becomes "2.5" and "3.000" becomes "3".
    if (std::memchr(text, '.', n) == nullptr) {
        return n;
    }
    while (n > 0 && text[n - 1] == '0') {
        --n;
    }
    if (n > 0 && text[n - 1] == '.') {
        --n;
    }
    text[n] = '\0';
    return n;
}

}  // namespace

extern "C" {

// Entry p - 1 belongs to precision p, so a precision of 0 must be replaced before the lookup.
// Precision 5 gives 3 bytes (99999 is 0x1869F), precision 38 all 16.
const uint8_t s_NumericBytesPerPrec[38] = {
#define P(i) bytes_for_prec(i)
    P(1),  P(2),  P(3),  P(4),  P(5),  P(6),  P(7),  P(8),  P(9),  P(10), P(11), P(12), P(13),
    P(14), P(15), P(16), P(17), P(18), P(19), P(20), P(21), P(22), P(23), P(24), P(25), P(26),
    P(27), P(28), P(29), P(30), P(31), P(32), P(33), P(34), P(35), P(36), P(37), P(38),
#undef P
};

// From entry 1 on, entry i is the largest number of i decimal digits; entry 0 holds 1.
const int32_t zpi_max_lead[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
const int32_t zpi_min_lead[10] = {1,        -9,        -99,        -999,        -9999,
                                  -99999,   -999999,   -9999999,   -99999999,   -999999999};

// Turns the value bytes into decimal digits and places the point by the scale: 1234 at scale 2
// gives "12.34". No size is passed, so text must have room for the longest result, 42 bytes: a
// sign, 39 digits, the point and the NUL.
int32_t zpi_numeric_to_string(zpi_numeric* numeric, char* text)
{
    if (numeric == nullptr || text == nullptr) {
        return ZPI_EC_GENERAL;
    }
    if (numeric->precision > 38) {
        return ZPI_EC_INVALID_PREC;
    }
    // The default is written back into the caller's record, and must be set before the scale check
    // and the table lookup, which both use it.
    if (numeric->precision == 0) {
        numeric->precision = 38;
    }
    if (numeric->scale > static_cast<int32_t>(numeric->precision)) {
        return ZPI_EC_INVALID_SCALE;
    }
    /* A negative scale neither appends nor removes digits. */
    const int32_t scale = numeric->scale > 0 ? numeric->scale : 0;
    uint8_t digits[48] = {};
    int32_t n_digits = 0;
    // val is little-endian, so the walk runs from the highest byte down as multiply_byte needs.
    // Only the bytes the precision calls for are read: at precision 5 these are val[2] to val[0],
    // and anything above them is ignored.
    for (int32_t i = s_NumericBytesPerPrec[numeric->precision - 1] - 1; i >= 0; --i) {
        multiply_byte(digits, &n_digits, numeric->val[i]);
    }
    // This guarantees a digit before the point: the value 5 at scale 2 has one digit, is widened
    // to three and prints as "0.05". A zero value prints its "0" the same way.
    if (n_digits < scale + 1) {
        n_digits = scale + 1; /* leading zeros, already 0 in the array */
    }
    char* p = text;
    if (numeric->sign == 0) {
        *p++ = '-';
    }
    for (int32_t i = n_digits - 1; i >= 0; --i) {
        // With scale 0 this compares with -1, which i never reaches in the loop, so no point is
        // written.
        if (i == scale - 1) {
            *p++ = '.';
        }
        *p++ = static_cast<char>('0' + digits[i]);
    }
    *p = '\0';
    return ZPI_EC_SUCCESS;
}

// Accepts blanks around an optional sign, digits and an optional fraction. The sign and value
// bytes are stored only once everything has passed, but a precision of 0 is replaced by 53 in the
// record even when the text is then refused.
int32_t zpi_string_to_numeric(const char* text, int16_t length, zpi_numeric* numeric)
{
    if (text == nullptr || numeric == nullptr) {
        return ZPI_EC_GENERAL;
    }
    // The text is measured in 64 bits, so a long one is not cut to the 16-bit range of the
    // parameter. Other negative lengths fall to the test below.
    int64_t len = length == ZPI_NTS ? static_cast<int64_t>(std::strlen(text)) : length;
    if (len < 1 || numeric->precision > 53) {
        return ZPI_EC_GENERAL;
    }
    if (numeric->precision == 0) {
        numeric->precision = 53;
    }
    const int32_t precision = numeric->precision;
    if (numeric->scale > precision) {
        return ZPI_EC_GENERAL;
    }
    const int32_t scale = numeric->scale > 0 ? numeric->scale : 0;
    int64_t b = 0;
    int64_t e = len;
    while (b < e && is_trim_char(text[b])) {
        ++b;
    }
    while (e > b && is_trim_char(text[e - 1])) {
        --e;
    }
    if (b == e) {
        return ZPI_EC_GENERAL;
    }
    uint8_t sign = 1;
    // Just one sign is taken and no blank may follow it: "+-5" and "- 5" both stop the digit scan
    // early and are refused below.
    if (text[b] == '+' || text[b] == '-') {
        sign = text[b] == '-' ? 0 : 1;
        ++b;
    }
    /* Integer digits, then the fraction, which must be digits too even
       where the scale keeps none of them: "1.2345679e+08" is no number. */
    int64_t int_b = b;
    int64_t i = b;
    while (i < e && zpi_is_char_digit(text[i])) {
        ++i;
    }
    const int64_t int_e = i;
    int64_t frac_b = i;
    int64_t frac_e = i;
    if (i < e && text[i] == '.') {
        frac_b = i + 1;
        i = frac_b;
        while (i < e && zpi_is_char_digit(text[i])) {
            ++i;
        }
        frac_e = i;
    }
    // Refuses leftover characters and a text without any digit, such as "-" or ".". One side of
    // the point may be empty, so ".5" and "5." are accepted.
    if (i != e || (int_e == int_b && frac_e == frac_b)) {
        return ZPI_EC_GENERAL;
    }
    // Leading zeros must not count against the precision: "000123" fits precision 3.
    while (int_b < int_e && text[int_b] == '0') {
        ++int_b;
    }
    // Digits past the scale are cut here: "1.239" at scale 2 keeps "23" and stores 123.
    const int64_t kept_frac = frac_e - frac_b < scale ? frac_e - frac_b : scale;
    /* The fraction counts at its padded width: 12.3 needs four digits at
       scale 2, so it does not fit precision 3. */
    if ((int_e - int_b) + scale > precision) {
        return ZPI_EC_GENERAL;
    }
    /* The first 19 digits always fit 64 bits; later ones are checked for
       overflow of the 128-bit value without a division per digit. The
       integer digits, the kept fraction digits and the zeros that pad the
       fraction to the scale each go in a loop of their own. */
    unsigned __int128 v = 0;
    uint64_t low = 0;
    int64_t taken = 0;
    bool overflow = false;
    // The 20th digit moves the running value from low to v. Up to 53 digits can arrive, while 128
    // bits hold any 38-digit value but only some of 39, hence the checks. Once overflow is set,
    // the short circuit leaves v alone and the flag stays set.
    const auto push = [&](uint32_t d) {
        if (taken < 19) {
            low = low * 10 + d;
        } else {
            if (taken == 19) {
                v = low;
            }
            overflow = overflow || __builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, d, &v);
        }
        ++taken;
    };
    for (int64_t k = int_b; k < int_e; ++k) {
        push(static_cast<uint32_t>(text[k] - '0'));
    }
    for (int64_t k = 0; k < kept_frac; ++k) {
        push(static_cast<uint32_t>(text[frac_b + k] - '0'));
    }
    for (int64_t k = kept_frac; k < scale; ++k) {
        push(0);
    }
    if (overflow) {
        return ZPI_EC_GENERAL;
    }
    // With 19 digits or fewer, push never copied low into v.
    if (taken <= 19) {
        v = low;
    }
    numeric->sign = sign;
    static_assert(ZPI_NUMERIC_VAL_LEN == 16, "two 64-bit halves");
    // Both halves are always written, low half first, so no bytes of an earlier value remain and
    // val[0] is the least significant, as zpi_numeric_to_string reads it.
    zq_put_le64(numeric->val, static_cast<uint64_t>(v));
    zq_put_le64(numeric->val + 8, static_cast<uint64_t>(v >> 64));
    return ZPI_EC_SUCCESS;
}

// Accepts digits alone: a sign, a point or a blank gives 0. An explicit length of 0 gives 1 if the
// first character is not NUL, since the loop then finds nothing to refuse.
int32_t zpi_is_valid_num_str(const char* text, int32_t length)
{
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    if (length == ZPI_NTS) {
        length = static_cast<int32_t>(std::strlen(text));
    }
    if (length < 0) {
        return 0;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (!zpi_is_char_digit(text[i])) {
            return 0;
        }
    }
    return 1;
}

int32_t zpi_is_char_digit(char c)
{
    return c >= '0' && c <= '9' ? 1 : 0;
}

// Tells whether a nonzero digit follows the first point: "12.00" gives 0 and "12.010" gives 1. The
// length is used as given, with no ZPI_NTS form.
int32_t zpi_has_dec_fraction(const char* text, int32_t length)
{
    if (text == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i + 1 < length; ++i) {
        if (text[i] != '.') {
            continue;
        }
        for (int32_t k = i + 1; k < length; ++k) {
            if (text[k] >= '1' && text[k] <= '9') {
                return 1;
            }
        }
        return 0;
    }
    return 0;
}

void zpi_xtoa(uint64_t value, char* text, uint32_t base, int32_t negative)
{
    if (text == nullptr) {
        return;
    }
    if (base < 2 || base > 36) {
        text[0] = '\0';
        return;
    }
    char* p = text;
    if (negative) {
        *p++ = '-';
        // A negative value arrives as its two's complement bits, so 2^64 - 5 becomes 5 and prints
        // as "-5". Unsigned arithmetic keeps this defined for the lowest 64-bit value too. The
        // text needs up to 66 bytes: sign, 64 binary digits and NUL.
        value = 0 - value;
    }
    char rev[65];
    int32_t n = 0;
    // The body runs at least once so that zero yields "0"; digits come out lowest first and are
    // reversed below.
    do {
        const uint32_t d = static_cast<uint32_t>(value % base);
        rev[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0);
    while (n > 0) {
        *p++ = rev[--n];
    }
    *p = '\0';
}

// Trims a number in place and answers its new length. Only a capital 'E' marks an exponent,
// matching the formats to_char prints with.
int32_t zpi_double_char_format(char* text)
{
    char* e = std::strchr(text, 'E');
    if (e == nullptr) {
        return static_cast<int32_t>(strip_fraction_zeros(text, std::strlen(text)));
    }
    const char* exp_digits = e + 1;
    if (*exp_digits == '+' || *exp_digits == '-') {
        ++exp_digits;
    }
    // An exponent of zero is dropped whole: "1.500E+00" becomes "1.5". The cut at 'E' must be made
    // here, because strip_fraction_zeros writes no NUL when there is no point.
    if (std::strspn(exp_digits, "0") == std::strlen(exp_digits)) {
        *e = '\0';
        return static_cast<int32_t>(strip_fraction_zeros(text, static_cast<size_t>(e - text)));
    }
    size_t m = static_cast<size_t>(e - text);
    if (std::memchr(text, '.', m) != nullptr) {
        while (m > 0 && text[m - 1] == '0') {
            --m;
        }
        // A mantissa keeps one zero after its point when an exponent follows: "2.000E+10" shrinks
        // to "2." and then becomes "2.0E+10".
        if (text[m - 1] == '.') {
            text[m++] = '0';
        }
        // The exponent moves left within the same buffer, and the ranges may overlap, which memcpy
        // does not allow.
        std::memmove(text + m, e, std::strlen(e) + 1);
    }
    return static_cast<int32_t>(std::strlen(text));
}

int32_t zpi_double_to_char_org(char* text, int32_t size, double value)
{
    // This skips to_char, so infinities and NaN appear as gcvt spells them and the decimal
    // character is always the one gcvt wrote.
    return to_char_org(text, size, value, 15, true);
}

int32_t zpi_float_to_char_org(char* text, int32_t size, float value)
{
    return to_char_org(text, size, value, 8, false);
}

int32_t zpi_double_to_char(int32_t mode, char* text, int32_t size, char decimal_char, double value)
{
    return to_char(mode, text, size, decimal_char, value, true);
}

int32_t zpi_float_to_char(int32_t mode, char* text, int32_t size, char decimal_char, float value)
{
    return to_char(mode, text, size, decimal_char, value, false);
}

// Writes two lowercase digits per byte and reports the characters written, without the NUL. Only a
// nul_flag of 1 ends the text with a NUL.
int32_t zpi_binary_to_char(const uint8_t* bytes, int64_t length, char* text, int64_t text_size,
                           int32_t nul_flag, int64_t* length_out)
{
    static const char kDigits[] = "0123456789abcdef";
    if (length_out != nullptr) {
        *length_out = 0;
    }
    if (text == nullptr || (bytes == nullptr && length != 0)) {
        return ZPI_EC_GENERAL;
    }
    if (length == ZPI_NTS) {
        length = static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(bytes)));
    }
    if (length < 0) {
        return ZPI_EC_GENERAL;
    }
    if (text_size <= 0) {
        return ZPI_EC_STR_TRUNC;
    }
    // Halving rounds down, so a byte is never split between its digits: a text_size of 6 with a
    // NUL holds two bytes as four digits and leaves one place unused.
    const int64_t room = (nul_flag == 1 ? text_size - 1 : text_size) / 2;
    const int64_t n = length < room ? length : room;
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    if (nul_flag == 1) {
        text[2 * n] = '\0';
    }
    if (length_out != nullptr) {
        *length_out = 2 * n;
    }
    return n < length ? ZPI_EC_STR_TRUNC : ZPI_EC_SUCCESS;
}

int32_t zpi_char_to_binary(const char* text, int64_t length, uint8_t* buffer, int64_t buffer_size,
                           int64_t* length_out)
{
    if (length_out != nullptr) {
        *length_out = 0;
    }
    // A buffer without room succeeds with length 0 before the text is looked at, so even a null or
    // malformed text is not reported here.
    if (buffer_size <= 0) {
        return ZPI_EC_SUCCESS;
    }
    if (text == nullptr || buffer == nullptr) {
        return ZPI_EC_GENERAL;
    }
    if (length == ZPI_NTS) {
        length = static_cast<int64_t>(std::strlen(text));
    }
    if (length < 0) {
        return ZPI_EC_GENERAL;
    }
    int64_t b = 0;
    // The prefix is optional; "0x" alone leaves no digits and succeeds with zero bytes.
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        b = 2;
    }
    /* The whole text is checked first so that a refused text leaves the
       buffer as it was. */
    for (int64_t i = b; i < length; ++i) {
        if (hex_value(text[i]) < 0) {
            return ZPI_EC_ILLEGAL_CHAR;
        }
    }
    const int64_t n_digits = length - b;
    const int64_t n_bytes = (n_digits + 1) / 2;
    const int64_t n = n_bytes < buffer_size ? n_bytes : buffer_size;
    /* An odd count reads as if a '0' led the digits. */
    int64_t pos = b - (n_digits % 2);
    // For "0xabc", b is 2 and pos starts at 1, before the digits, so the first high half is 0 and
    // the bytes are 0x0a and 0xbc. A short buffer keeps the leading bytes.
    for (int64_t k = 0; k < n; ++k, pos += 2) {
        const int hi = pos < b ? 0 : hex_value(text[pos]);
        buffer[k] = static_cast<uint8_t>(hi * 16 + hex_value(text[pos + 1]));
    }
    if (length_out != nullptr) {
        *length_out = n;
    }
    return n < n_bytes ? ZPI_EC_STR_TRUNC : ZPI_EC_SUCCESS;
}

int32_t zpi_cinterval_to_char(const zpi_cinterval* iv, char* text)
{
    if (iv == nullptr || text == nullptr) {
        return ZPI_EC_GENERAL;
    }
    // The kind indexes kForms below, so it must be in range before anything is formatted.
    if (iv->kind < 1 || iv->kind > 13) {
        return ZPI_EC_INVALID_INTERVAL_TYPE;
    }
    // Checked for every kind, even those that print no fraction. The limit keeps the microseconds
    // under 1000000, so "%06u" never grows past six digits.
    if (iv->fraction > 999999999u) {
        return ZPI_EC_DATA_OUT_OF_RANGE;
    }
    /* Fields are unsigned: printing them as such keeps a large value from
       turning into a negative literal. */
    static const char* const kForms[13] = {
        "'%u' year",
        "'%u' month",
        "'%u' day",
        "'%u' hour",
        "'%u' minute",
        "'%u.%06u' second",
        "'%u-%u' year to month",
        "'%u %02u' day to hour",
        "'%u %02u:%02u' day to minute",
        "'%u %02u:%02u:%02u.%06u' day to second",
        "'%u:%02u' hour to minute",
        "'%02u:%02u:%02u.%06u' hour to second",
        "'%02u:%02u.%06u' minute to second",
    };
    // Nanoseconds are cut to microseconds, not rounded: 123456789 gives 123456.
    const uint32_t us = iv->fraction / 1000;
    const uint32_t a = iv->year_or_day;
    const uint32_t h = iv->month_or_hour;
    const uint32_t mi = iv->minute;
    const uint32_t s = iv->second;
    char body[96]; /* day to second with 10-digit fields stays under 80 */
    const char* f = kForms[iv->kind - 1];
    // Each case must pass exactly the values its kForms entry asks for, in that order, so the
    // table and this switch have to change together.
    switch (iv->kind) {
    case 1: case 3:
        std::snprintf(body, sizeof body, f, a);
        break;
    case 2: case 4:
        /* a month or hour interval keeps its value in the second field */
        std::snprintf(body, sizeof body, f, h);
        break;
    case 5:
        std::snprintf(body, sizeof body, f, mi);
        break;
    case 6:
        std::snprintf(body, sizeof body, f, s, us);
        break;
    case 7: case 8:
        std::snprintf(body, sizeof body, f, a, h);
        break;
    case 9:
        std::snprintf(body, sizeof body, f, a, h, mi);
        break;
    case 10:
        std::snprintf(body, sizeof body, f, a, h, mi, s, us);
        break;
    case 11:
        std::snprintf(body, sizeof body, f, h, mi);
        break;
    case 12:
        std::snprintf(body, sizeof body, f, h, mi, s, us);
        break;
    default:
        std::snprintf(body, sizeof body, f, mi, s, us);
        break;
    }
    // text must have ZPI_CINTERVAL_TEXT_MAX bytes. The minus stands outside the quotes, as in
    // "interval -'5' day", and only a sign of 1 produces it.
    std::snprintf(text, ZPI_CINTERVAL_TEXT_MAX, "interval %s%s", iv->sign == 1 ? "-" : "", body);
    return ZPI_EC_SUCCESS;
}

// Answers the leading digits of the fraction as a plain number, not as nanoseconds: 123456789 at
// precision 3 gives 123, and 12345678 gives 12, so a printer must pad it to the precision.
uint32_t zpi_trunc_msec(uint32_t nanoseconds, int32_t precision)
{
    // Negative precisions act as 0, where the divisor 10^9 still fits 32 bits; one more turn of
    // the loop would overflow it.
    if (precision < 0 || precision >= 9) {
        return precision < 0 ? nanoseconds / 1000000000u : nanoseconds;
    }
    uint32_t div = 1;
    for (int32_t i = precision; i < 9; ++i) {
        div *= 10;
    }
    return nanoseconds / div;
}

}  // extern "C"
