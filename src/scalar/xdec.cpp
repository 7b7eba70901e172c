/*
 * Exact decimals: module state, the stored form and the elementary operations
 * on one value. The stored form compares bytewise like the numbers, so copy,
 * compare and the moves to and from records stay plain byte operations.
 */
#include "scalar/xdec.h"

#include <cstdio>
#include <cstring>

#include "base/event_log.h"
#include "base/halt.h"
#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "scalar/xdec_groups.h"

// Builds, normalises, checks and converts base-100 decimals held as one exponent byte followed by
// a byte per two-digit group. Computed values go through xdec_build_abs, which strips zero groups,
// checks the weight, fills in the digit counts and leaves negative results to xdec_neg. Values
// read from records go through xdec_move_from_nrec instead, which derives sign and weight from the
// exponent byte and recounts the digits. xdec_sys_init sets the process-wide length limits and the
// currency symbol; the calculation length steers the rounding in the arithmetic module. When a
// value with a bad length is moved, the session's validation setting decides whether logging is
// followed by a halt.
int32_t g_xdec_calcing_len = XDEC_CALCING_LEN_ENHANCED;
int32_t g_xdec_max_len = XDEC_MAX_LEN_ENHANCED;
char local_currency[XDEC_LOCAL_CURRENCY_SIZE] = {0};

namespace {

// Evaluated at compile time, so the constants are ready before any dynamic initialiser runs.
// Nothing checks that the counts, weight and length agree with the bytes; whoever adds a constant
// must work them out, and rscale 0 limits it to integers.
constexpr xdec make_const(uint8_t sign, uint8_t ndigits, int16_t weight, uint8_t len,
                          const uint8_t (&bytes)[XDEC_VALUE_SIZE])
{
    xdec x{};
    x.sign = sign;
    x.ndigits = ndigits;
    x.rscale = 0;
    x.pad0 = 0;
    x.weight = weight;
    x.len = len;
    for (int i = 0; i < XDEC_VALUE_SIZE; i++) {
        x.value[i] = bytes[i];
    }
    return x;
}

constexpr uint8_t k_zero_bytes[XDEC_VALUE_SIZE] = {0x80};
// A negative form: 0x35 is 62 - 9 for weight 9, and 0x5C is 101 - 9 for the leading group 9. Ten
// groups, the exponent byte and the closing 0x66 (102) make length 12; the positive twin below
// needs only 11.
constexpr uint8_t k_int64_min_bytes[XDEC_VALUE_SIZE] = {0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62,
                                                        0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66};
constexpr uint8_t k_8000_bytes[XDEC_VALUE_SIZE] = {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04,
                                                   0x45, 0x37, 0x4E, 0x3B, 0x09};
constexpr uint8_t k_ulint64_max_bytes[XDEC_VALUE_SIZE] = {0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08,
                                                          0x26, 0x0A, 0x38, 0x11, 0x10};

// Setting 0 turns the check in xdec_validate_for_calc off, and 2 turns a detected bad length into
// a halt; other values only log and substitute zero.
int32_t data_validate(void* session)
{
    return calc_var_get_data_validate(session);
}

}  // namespace

const xdec xdec_const_zero = make_const(XDEC_SIGN_ZERO, 0, 0, 1, k_zero_bytes);
const xdec xdec_const_int64_min = make_const(XDEC_SIGN_NEG, 19, 9, 12, k_int64_min_bytes);
const xdec xdec_const_8000000000000000 = make_const(XDEC_SIGN_POS, 19, 9, 11, k_8000_bytes);
const xdec xdec_const_ulint64_max = make_const(XDEC_SIGN_POS, 20, 9, 11, k_ulint64_max_bytes);

// Indexed by the stored byte, not by the group: group 30 is looked up as byte 31. Entries 0 and
// 101 are no positive group bytes and answer 0.
const uint8_t xdec_low_zero_arr[102] = {
#define Z10 1, 0, 0, 0, 0, 0, 0, 0, 0, 0
    0, Z10, Z10, Z10, Z10, Z10, Z10, Z10, Z10, Z10, Z10, 0
#undef Z10
};
const char xdec_to_char_arr[100][2] = {
#define ROW(t) {t, '0'}, {t, '1'}, {t, '2'}, {t, '3'}, {t, '4'}, {t, '5'}, {t, '6'}, {t, '7'}, {t, '8'}, {t, '9'}
    ROW('0'), ROW('1'), ROW('2'), ROW('3'), ROW('4'), ROW('5'), ROW('6'), ROW('7'), ROW('8'), ROW('9')
#undef ROW
};

const char xdec_to_div_arr[100] = {
#define ROW(t) t, t, t, t, t, t, t, t, t, t
    ROW('0'), ROW('1'), ROW('2'), ROW('3'), ROW('4'), ROW('5'), ROW('6'), ROW('7'), ROW('8'), ROW('9')
#undef ROW
};
const uint8_t xdec_char_to_digit_arr[100] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
    61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100,
};

extern "C" void xdec_init_rmb_flag(void)
{
    /* The full-width yuan sign in UTF-8 and GB18030, the won sign in EUC-KR. */
    static constexpr char utf8[] = "\xEF\xBF\xA5";
    static constexpr char gb18030[] = "\xA3\xA4";
    static constexpr char euc_kr[] = "\xA3\xDC";
    const char* symbol = euc_kr;
    if (global_calc_var.char_code == CALC_CHAR_CODE_UTF8) {
        symbol = utf8;
    } else if (global_calc_var.char_code == CALC_CHAR_CODE_GB18030) {
        symbol = gb18030;
    }
    // Clearing first keeps the text terminated when a shorter symbol replaces a longer one.
    std::memset(local_currency, 0, sizeof local_currency);
    std::memcpy(local_currency, symbol, std::strlen(symbol));
}

// Both limits must change together, since one counts stored bytes and the other decimal digits of
// the same mode. They are read from one session's setting but hold for the whole process.
extern "C" void xdec_sys_init(void* session)
{
    xdec_init_rmb_flag();
    if (calc_var_get_xdec_enhanced(session) != 0) {
        g_xdec_calcing_len = XDEC_CALCING_LEN_ENHANCED;
        g_xdec_max_len = XDEC_MAX_LEN_ENHANCED;
    } else {
        g_xdec_calcing_len = XDEC_CALCING_LEN_PLAIN;
        g_xdec_max_len = XDEC_MAX_LEN_PLAIN;
    }
}

extern "C" void xdec_fill_zero(xdec* x)
{
    std::memcpy(x, &xdec_const_zero, sizeof *x);
}

extern "C" void xdec_fill_one(xdec* x)
{
    std::memset(x, 0, sizeof *x);
    x->sign = XDEC_SIGN_POS;
    x->ndigits = 1;
    x->len = 2;
    // The exponent byte for weight 0 is 193, the same value as the positive sign byte; the group 1
    // is stored as 2.
    x->value[0] = XDEC_SIGN_POS;
    x->value[1] = 2;
}

// Writes the largest value of the given precision and scale by laying down groups of nines around
// the decimal point. Precision 5 and scale 2 give the bytes 10, 100, 100 at weight 1, that is
// groups 9, 99, 99 or 999.99. Arguments out of range are clamped, and a precision of zero or less
// gives zero.
extern "C" void xdec_fill_max_with_len_prec(xdec* x, int32_t prec, int32_t scale)
{
    if (prec > XDEC_MAX_LEN_ENHANCED) {
        prec = XDEC_MAX_LEN_ENHANCED;
    }
    if (scale < 0) {
        scale = 0;
    }
    if (scale > prec) {
        scale = prec;
    }
    if (prec <= 0) {
        xdec_fill_zero(x);
        return;
    }
    uint8_t buf[XDEC_WORK_BYTES] = {0};
    const int32_t int_digits = prec - scale;
    int32_t n = 0;
    // An odd count of integer digits puts the single 9 in the leading group, because groups are
    // aligned on the decimal point.
    if (int_digits % 2 != 0) {
        buf[++n] = 10;
    }
    for (int32_t i = 0; i < int_digits / 2; i++) {
        buf[++n] = 100;
    }
    // Taken before the fraction groups are added; with no integer digits it is -1, the weight of
    // the first group after the point.
    const int32_t weight = n - 1;
    for (int32_t i = 0; i < scale / 2; i++) {
        buf[++n] = 100;
    }
    // A single last fraction digit is the tens digit of its group, so 9 becomes group 90, stored
    // as 91.
    if (scale % 2 != 0) {
        buf[++n] = 91;
    }
    /* p = 40 with an odd scale needs 21 groups: the last fraction group goes. */
    if (n > XDEC_MAX_GROUPS) {
        n = XDEC_MAX_GROUPS;
    }
    xdec_build_abs(x, buf, n, weight, 0);
}

extern "C" int32_t xdec_is_8000000000000000(const xdec* x)
{
    const xdec& c = xdec_const_8000000000000000;
    return x->sign == c.sign && x->ndigits == c.ndigits && x->rscale == 0 && x->weight == c.weight &&
           x->len == c.len && std::memcmp(x->value, c.value, c.len) == 0;
}

extern "C" int32_t xdec_in_ulint64(const xdec* x)
{
    if (x->sign != XDEC_SIGN_POS) {
        return 0;
    }
    // Weight 9 starts at 100^9 = 10^18, so a smaller weight is below the limit without comparing
    // bytes.
    if (x->weight < 9) {
        return 1;
    }
    return x->weight == 9 && xdec_cmp(x, &xdec_const_ulint64_max) <= 0;
}

extern "C" void xdec_copy(xdec* dst, const xdec* src)
{
    std::memmove(dst, src, sizeof *dst);
}

// Needs no look at the sign, as the exponent byte orders negative, zero and positive values.
// Negative groups are stored complemented and closed by 102, which is above any negative group
// byte: -1 is 62, 100, 102 and -1.5 is 62, 100, 51, 102, so -1 compares greater. This holds only
// for forms without leading or trailing zero groups.
extern "C" int32_t xdec_cmp(const xdec* a, const xdec* b)
{
    const uint32_t n = a->len < b->len ? a->len : b->len;
    const int r = std::memcmp(a->value, b->value, n);
    if (r != 0) {
        return r < 0 ? -1 : 1;
    }
    /* Equal prefixes: the shorter form meets its zero byte first. */
    return a->len == b->len ? 0 : (a->len < b->len ? -1 : 1);
}

// Complements the exponent byte to 255 and each group byte to 102, so 1 changes from 193, 2 to 62,
// 100, 102 and back. Weight and digit counts stay as they are. Only a positive input can fail; out
// then already holds the unchanged copy.
extern "C" int32_t xdec_neg(const xdec* x, xdec* out)
{
    if (out != x) {
        std::memcpy(out, x, sizeof *out);
    }
    if (out->sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    const int32_t n = xdec_group_count(out);
    if (out->sign == XDEC_SIGN_POS) {
        // Byte 255 means weight 62, whose complement 0 is not a valid exponent byte; negative
        // values end at weight 61.
        if (out->value[0] == 255) {
            return ZQERR_DATA_OVERFLOW;
        }
        out->sign = XDEC_SIGN_NEG;
        out->value[0] = static_cast<uint8_t>(255 - out->value[0]);
        for (int32_t i = 1; i <= n; i++) {
            out->value[i] = static_cast<uint8_t>(102 - out->value[i]);
        }
        // Twenty groups already fill the 21 bytes, so the longest negative form goes without a
        // terminator.
        if (out->len < XDEC_REC_MAX_LEN) {
            out->value[out->len++] = XDEC_NEG_END;
        }
    } else {
        out->sign = XDEC_SIGN_POS;
        out->value[0] = static_cast<uint8_t>(255 - out->value[0]);
        for (int32_t i = 1; i <= n; i++) {
            out->value[i] = static_cast<uint8_t>(102 - out->value[i]);
        }
        out->len = static_cast<uint8_t>(n + 1);
    }
    // Restores the zero byte after the form; on the way from negative to positive it also
    // overwrites the old terminator.
    out->value[out->len] = 0;
    return 0;
}

extern "C" int32_t xdec_abs(const xdec* x, xdec* out)
{
    // xdec_neg cannot overflow here, as only its positive branch reports an error.
    if (x->sign == XDEC_SIGN_NEG) {
        return xdec_neg(x, out);
    }
    xdec_copy(out, x);
    return 0;
}

extern "C" int32_t xdec_is_integer(const xdec* x)
{
    return x->sign == XDEC_SIGN_ZERO || x->rscale == 0;
}

/* Digit counts of n groups at weight w with the given first and last groups. */
static void set_counts(xdec* x, int32_t n, int32_t w, int32_t first, int32_t last)
{
    // A last group that is a multiple of ten ends in a zero digit, which does not count towards
    // the scale: 0.5 is stored as group 50 but has scale 1.
    const int32_t t = last % 10 == 0 ? 1 : 0;
    int32_t rscale;
    int32_t ndigits;
    // Below 1 the zeros after the point count as digits, so 0.0005 (one group, weight -2) gets 4
    // for both counts. From 1 up, 123.45 has three groups at weight 1, giving scale 2 and 2 + 2 +
    // 1 = 5 digits, with one more when the first group has two digits.
    if (w < 0) {
        rscale = 2 * (n - w - 1) - t;
        ndigits = rscale;
    } else {
        rscale = n > w + 1 ? 2 * (n - w - 1) - t : 0;
        ndigits = rscale + 2 * w + 1 + (first >= 10 ? 1 : 0);
    }
    x->rscale = static_cast<uint8_t>(rscale);
    x->ndigits = static_cast<uint8_t>(ndigits);
}

extern "C" void xdec_set_len_prec(xdec* x)
{
    const int32_t n = xdec_group_count(x);
    if (n == 0) {
        x->ndigits = 0;
        x->rscale = 0;
        return;
    }
    int32_t first = x->value[1] - 1;
    int32_t last = x->value[n] - 1;
    // A negative group g is stored as 101 - g, so the same subtraction recovers it.
    if (x->sign == XDEC_SIGN_NEG) {
        first = 101 - x->value[1];
        last = 101 - x->value[n];
    }
    set_counts(x, n, x->weight, first, last);
}

extern "C" int32_t xdec_to_char_len(const xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        return 1;
    }
    // Equal counts mean there are no integer digits, and the text needs a leading "0." as in 0.05,
    // four characters. Otherwise one character is added for the point, for integers too: 12
    // answers 3.
    const int32_t len = x->ndigits == x->rscale ? x->rscale + 2 : x->ndigits + 1;
    return x->sign == XDEC_SIGN_NEG ? len + 1 : len;
}

extern "C" int32_t xdec_is_overflow(uint8_t sign, int32_t weight)
{
    if (sign == XDEC_SIGN_ZERO) {
        return 0;
    }
    // The unsigned cast folds both bounds into one comparison: weight -65 gives -2 and wraps to a
    // huge number, while 63 gives 254, above 253. Negative values stop one weight earlier, at 61.
    const uint32_t v = static_cast<uint32_t>(2 * weight + 128);
    return v > (sign == XDEC_SIGN_NEG ? 251u : 253u) ? 1 : 0;
}

// Takes stored positive bytes in buf[1..n] with the weight of buf[1], and expects at most 20
// groups to remain after stripping. Groups 0, 5, 0 at weight 1 become the single group 5 at weight
// 0. Stripping gives each number exactly one form, which xdec_cmp and the bytewise order depend
// on. If the weight is out of range, out is left untouched; if only the negation overflows, out
// holds the positive value.
int32_t xdec_build_abs(xdec* out, const uint8_t* buf, int32_t n, int32_t weight, int32_t neg)
{
    int32_t start = 1;
    while (start <= n && buf[start] == 1) {
        start++;
        weight--;
    }
    // Dropping trailing groups leaves the weight alone, since it belongs to the first group.
    while (n >= start && buf[n] == 1) {
        n--;
    }
    if (n < start) {
        xdec_fill_zero(out);
        return 0;
    }
    if (xdec_is_overflow(XDEC_SIGN_POS, weight)) {
        return ZQERR_DATA_OVERFLOW;
    }
    const int32_t groups = n - start + 1;
    out->sign = XDEC_SIGN_POS;
    out->pad0 = 0;
    out->weight = static_cast<int16_t>(weight);
    out->len = static_cast<uint8_t>(groups + 1);
    /* buf never lies inside out: clear the whole value, then copy. */
    std::memset(out->value, 0, XDEC_VALUE_SIZE);
    out->value[0] = static_cast<uint8_t>(193 + weight);
    std::memcpy(out->value + 1, buf + start, static_cast<size_t>(groups));
    set_counts(out, groups, weight, out->value[1] - 1, out->value[groups] - 1);
    return neg ? xdec_neg(out, out) : 0;
}

void xdec_build_int64(xdec* out, int64_t v)
{
    if (v == 0) {
        xdec_fill_zero(out);
        return;
    }
    // Negating in unsigned arithmetic keeps the smallest int64 defined, whose magnitude does not
    // fit the signed type.
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    uint8_t buf[XDEC_WORK_BYTES];
    int32_t n = 0;
    uint8_t rev[12];
    // Groups come out lowest first and are reversed below: 1234 yields 35, 13 and becomes 13, 35
    // at weight 1.
    while (m != 0) {
        rev[n++] = static_cast<uint8_t>(m % 100 + 1);
        m /= 100;
    }
    for (int32_t i = 0; i < n; i++) {
        buf[i + 1] = rev[n - 1 - i];
    }
    xdec_build_abs(out, buf, n, n - 1, v < 0);
}

extern "C" void xdec_remove_zero(xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        return;
    }
    uint8_t buf[XDEC_WORK_BYTES];
    const int32_t n = xdec_get_abs_bytes(x, buf);
    // Read before the rebuild, which overwrites the sign of the same record.
    const int32_t neg = x->sign == XDEC_SIGN_NEG;
    if (xdec_build_abs(x, buf, n, x->weight, neg) != 0) {
        /* Below the smallest weight the value has no stored form. */
        xdec_fill_zero(x);
    }
}

// Cuts towards zero for both signs: -123.45 has weight 1, keeps its first weight + 1 = 2 groups
// and becomes -123.
extern "C" void xdec_trunc_scale(xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO || x->rscale == 0) {
        return;
    }
    if (x->weight < 0) {
        xdec_fill_zero(x);
        return;
    }
    uint8_t buf[XDEC_WORK_BYTES];
    int32_t n = xdec_get_abs_bytes(x, buf);
    if (n > x->weight + 1) {
        n = x->weight + 1;
    }
    xdec_build_abs(x, buf, n, x->weight, x->sign == XDEC_SIGN_NEG);
}

extern "C" int32_t xdec_compress(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t* out_len)
{
    // The bytes are passed through unchanged; memmove lets source and destination overlap.
    std::memmove(dst, src, len);
    *out_len = len;
    return 0;
}

extern "C" int32_t xdec_decompress(void* unused1, void* unused2, const uint8_t* src, uint32_t len,
                                   uint8_t* dst, uint32_t* out_len)
{
    (void)unused1;
    (void)unused2;
    return xdec_compress(src, len, dst, out_len);
}

extern "C" char* xdec_dump(const xdec* x, char* buf)
{
    int pos = std::snprintf(buf, XDEC_DUMP_SIZE, "sign:%d, ndigits:%d, rscale:%d, weight:%d, len:%d, value:{",
                            x->sign, x->ndigits, x->rscale, x->weight, x->len);
    const int n = x->len < XDEC_REC_MAX_LEN ? x->len : XDEC_REC_MAX_LEN;
    for (int i = 0; i < n; i++) {
        pos += std::snprintf(buf + pos, XDEC_DUMP_SIZE - static_cast<size_t>(pos), "%d, ", x->value[i]);
    }
    std::snprintf(buf + pos, XDEC_DUMP_SIZE - static_cast<size_t>(pos), "%s",
                  x->len <= XDEC_REC_MAX_LEN ? "0}" : "...}");
    return buf;
}

// Bytes are printed as signed numbers here, so the exponent byte 193 shows as -63, whereas
// xdec_dump prints 193. A negative length prints no bytes.
extern "C" char* xdec_value_dump(const uint8_t* bytes, int32_t len, char* buf)
{
    int pos = std::snprintf(buf, XDEC_DUMP_SIZE, "len:%d, value:{", len);
    const int n = len < 0 ? 0 : (len < XDEC_REC_MAX_LEN ? len : XDEC_REC_MAX_LEN);
    for (int i = 0; i < n; i++) {
        pos += std::snprintf(buf + pos, XDEC_DUMP_SIZE - static_cast<size_t>(pos), "%d, ",
                             static_cast<int8_t>(bytes[i]));
    }
    std::snprintf(buf + pos, XDEC_DUMP_SIZE - static_cast<size_t>(pos), "%s",
                  len <= XDEC_REC_MAX_LEN ? "0}" : "...}");
    return buf;
}

// Answers 0 even for a bad length, in which case a one-byte zero is stored instead, so callers
// learn of it only from the log. The destination needs room for 21 bytes.
extern "C" int32_t xdec_write_to_rec(void* session, const xdec* x, uint8_t* dst, uint32_t* out_len)
{
    if (x->len >= 1 && x->len <= XDEC_REC_MAX_LEN) {
        std::memcpy(dst, x->value, x->len);
        if (out_len != nullptr) {
            *out_len = x->len;
        }
        return 0;
    }
    char text[XDEC_DUMP_SIZE];
    elog_report_ex(ELOG_ERROR, "xdec_write_to_rec error. %s", xdec_dump(x, text));
    if (data_validate(session) == 2) {
        zq_sys_halt("xdec_check_format error", -1);
    }
    dst[0] = XDEC_SIGN_ZERO;
    if (out_len != nullptr) {
        *out_len = 1;
    }
    return 0;
}

// Only the length is checked; the rules for the bytes themselves are in xdec_validate. A bad
// length leaves zero in x and returns an error, unlike xdec_write_to_rec.
extern "C" int32_t xdec_move_from_nrec(void* session, xdec* x, const uint8_t* src, uint32_t len)
{
    if (len < 1 || len > XDEC_REC_MAX_LEN) {
        char text[XDEC_DUMP_SIZE];
        elog_report_ex(ELOG_ERROR, "xdec_move_from_nrec error. %s",
                       xdec_value_dump(src, static_cast<int32_t>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len), text));
        if (data_validate(session) == 2) {
            zq_sys_halt("xdec_move_from_nrec error", -1);
        }
        xdec_fill_zero(x);
        return ZQERR_DEC_PREC_OUT_OF_LEN;
    }
    std::memcpy(x->value, src, len);
    // Clears what an earlier, longer value left behind and supplies the zero byte after the form.
    std::memset(x->value + len, 0, XDEC_VALUE_SIZE - len);
    x->len = static_cast<uint8_t>(len);
    x->pad0 = 0;
    const uint8_t e = src[0];
    if (e == XDEC_SIGN_ZERO) {
        x->sign = XDEC_SIGN_ZERO;
        x->weight = 0;
    } else if (e & 0x80) {
        x->sign = XDEC_SIGN_POS;
        x->weight = static_cast<int16_t>(e - 193);
    } else {
        x->sign = XDEC_SIGN_NEG;
        x->weight = static_cast<int16_t>(62 - e);
    }
    // The digit counts are not part of the stored form; counting them needs the sign, weight and
    // length set above.
    xdec_set_len_prec(x);
    return 0;
}

// Accepts only the normalised form: a zero group at either end would give one number two encodings
// and break comparison. Inner zero groups are allowed.
extern "C" int32_t xdec_validate(const uint8_t* bytes, uint32_t len)
{
    if (len < 1 || len > XDEC_REC_MAX_LEN) {
        return ZQERR_INVALID_DECIMAL;
    }
    const uint8_t e = bytes[0];
    if (e == XDEC_SIGN_ZERO) {
        return len == 1 ? 0 : ZQERR_INVALID_DECIMAL;
    }
    // A non-zero value needs at least one group, and 0 and 127 lie just outside the negative
    // exponent range.
    if (len == 1 || e == 127 || e == 0) {
        return ZQERR_INVALID_DECIMAL;
    }
    if (e > XDEC_SIGN_ZERO) {
        if (bytes[1] < 2 || bytes[len - 1] == 1) {
            return ZQERR_INVALID_DECIMAL;
        }
        for (uint32_t i = 1; i < len; i++) {
            if (bytes[i] < 1 || bytes[i] > 100) {
                return ZQERR_INVALID_DECIMAL;
            }
        }
        return 0;
    }
    /* Negative: digits 2..101 and the terminator, which only a 21-byte form
       may leave out. The last digit is checked before the terminator too, as
       a trailing zero group there would break the byte order. */
    uint32_t end = len;
    if (bytes[len - 1] == XDEC_NEG_END) {
        end = len - 1;
    } else if (len != XDEC_REC_MAX_LEN) {
        return ZQERR_INVALID_DECIMAL;
    }
    // For negative values 101 stands for group 0. The test on end comes first, so that a form of
    // only exponent and terminator is refused.
    if (end < 2 || bytes[1] == 101 || bytes[end - 1] == 101) {
        return ZQERR_INVALID_DECIMAL;
    }
    for (uint32_t i = 1; i < end; i++) {
        if (bytes[i] < 2 || bytes[i] > 101) {
            return ZQERR_INVALID_DECIMAL;
        }
    }
    return 0;
}

// Looks at the length only. A bad value is replaced by zero in place and no code is returned, so
// the calculation goes on with zero unless the setting asks for a halt.
extern "C" void xdec_validate_for_calc(void* session, xdec* x, const char* name)
{
    if (data_validate(session) == 0 || (x->len >= 1 && x->len <= XDEC_REC_MAX_LEN)) {
        return;
    }
    char text[XDEC_DUMP_SIZE];
    elog_report_ex(ELOG_ERROR, "%s error. %s", name, xdec_dump(x, text));
    if (data_validate(session) == 2) {
        zq_sys_halt(name, -1);
    }
    xdec_fill_zero(x);
}
