/*
 * Fitting decimals to DEC(p, s), NUMBER(p, s) and FLOAT(p): the one fitting
 * step and the constructors that end in it. Every entry builds its result in
 * a local value and copies it out only on success, so that a failed
 * conversion leaves the caller's value as it was.
 */
#include "scalar/xdec_fit.h"

#include "common/err_catalog.h"
#include "scalar/hex_text.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_groups.h"

namespace {

/* The integer-digit check that the constructors make before fitting. The
   FLOAT marker is no scale, so a FLOAT column is left to the fitting. The
   difference is compared unsigned, as the fitting's own check does. */
bool checks_int_digits(int32_t precision, int32_t scale)
{
    return precision != 0 && scale != 0 && scale != XDEC_SCALE_FLOAT;
}

bool too_many_int_digits(const xdec* x, int32_t precision, int32_t scale)
{
    return static_cast<uint32_t>(precision - scale) < static_cast<uint32_t>(xdec_int_digits(x));
}

/* Fits x (a local value) and copies it to out on success. */
int32_t fit_out(void* session, xdec* x, int32_t precision, int32_t scale, xdec* out)
{
    const int32_t rc = xdec_format(session, x, precision, scale);
    if (rc < 0) {
        return rc;
    }
    xdec_copy(out, x);
    return rc;
}

int32_t fit_from_char(void* session, const char* text, uint32_t length, int32_t precision,
                      int32_t scale, char decimal_char, xdec* out, bool keep_empty_notice)
{
    xdec x;
    int32_t rc = xdec_from_char_with_nls(&x, text, length, decimal_char);
    if (rc < 0) {
        return rc;
    }
    const int32_t notice = keep_empty_notice ? rc : 0;
    if (checks_int_digits(precision, scale) && too_many_int_digits(&x, precision, scale)) {
        return ZQERR_STR_TRUNCATED;
    }
    rc = fit_out(session, &x, precision, scale, out);
    return rc != 0 ? rc : notice;
}

/* The check of the floating-point and decimal constructors, then the fit;
   read is the code of the conversion that made x. */
int32_t check_lose_and_fit(void* session, int32_t read, xdec* x, int32_t precision,
                           int32_t scale, xdec* out)
{
    if (read != 0) {
        return read;
    }
    if (checks_int_digits(precision, scale) && too_many_int_digits(x, precision, scale)) {
        return ZQERR_DATA_LOSE;
    }
    return fit_out(session, x, precision, scale, out);
}

}  // namespace

extern "C" int32_t xdec_to_float_xdec(const xdec* x, int32_t binary_precision, xdec* out)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        xdec_fill_zero(out);
        return 0;
    }
    /* x = 0.d1d2... x 10^point: keeping k significant digits keeps k - point
       digits after the decimal point, a carry of the rounding included. */
    char digits[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    xdec_get_digits(x, digits, &point);
    const int32_t keep = binary_precision * 30103 / 100000 + 1;
    return xdec_round(x, 0, keep - point, out);
}

extern "C" int32_t xdec_format(void* session, xdec* x, int32_t precision, int32_t scale)
{
    int32_t err = 0;
    if (xdec_check_format(session, x, precision, scale, &err) == 1) {
        return 0;
    }
    if (err != 0) {
        return err;
    }
    xdec r;
    const int32_t rc = scale == XDEC_SCALE_FLOAT ? xdec_to_float_xdec(x, precision, &r)
                                                 : xdec_round(x, precision, scale, &r);
    if (rc != 0) {
        return rc;
    }
    xdec_copy(x, &r);
    return 0;
}

extern "C" int32_t xdec_move_to_nrec_fld(void* session, uint8_t* dst, const xdec* x,
                                         int32_t precision, int32_t scale, uint32_t* out_len)
{
    xdec copy;
    xdec_copy(&copy, x);
    const int32_t rc = xdec_format(session, &copy, precision, scale);
    if (rc != 0) {
        return rc;
    }
    return xdec_write_to_rec(session, &copy, dst, out_len);
}

extern "C" int32_t xdec_from_int64_with_len_prec(int64_t value, int32_t precision,
                                                 int32_t scale, xdec* out)
{
    xdec x;
    /* Below ten integer digits the integer constructor makes the check. */
    const bool check = checks_int_digits(precision, scale) && precision - scale < 10;
    const int32_t rc = xdec_from_int64(&x, value, check ? precision - scale : XDEC_PREC_UNCHECKED);
    if (rc != 0) {
        return rc;
    }
    return fit_out(nullptr, &x, precision, scale, out);
}

extern "C" int32_t xdec_from_char_with_len_prec(void* session, const char* text,
                                                uint32_t length, int32_t precision,
                                                int32_t scale, char decimal_char, xdec* out)
{
    return fit_from_char(session, text, length, precision, scale, decimal_char, out, false);
}

extern "C" int32_t xdec_from_char_with_len_prec2(void* session, const char* text,
                                                 uint32_t length, int32_t precision,
                                                 int32_t scale, char decimal_char, xdec* out)
{
    return fit_from_char(session, text, length, precision, scale, decimal_char, out, true);
}

extern "C" int32_t xdec_from_char_with_len_prec3(void* session, const char* text,
                                                 uint32_t length, int32_t precision,
                                                 int32_t scale, char decimal_char, xdec* out)
{
    xdec x;
    const int32_t rc = xdec_from_char_with_nls_direct(&x, text, length, decimal_char);
    if (rc < 0) {
        return rc;
    }
    if (checks_int_digits(precision, scale) && too_many_int_digits(&x, precision, scale)) {
        if (x.weight <= 0) {
            return ZQERR_DATA_OVERFLOW;
        }
        return x.sign == XDEC_SIGN_NEG ? ZQERR_DATA_OVERFLOW_NEG : ZQERR_DATA_OVERFLOW_POS;
    }
    return fit_out(session, &x, precision, scale, out);
}

extern "C" int32_t xdec_from_double_with_len_prec(void* session, int32_t precision,
                                                  int32_t scale, xdec* out, double value)
{
    xdec x;
    return check_lose_and_fit(session, xdec_from_double(session, &x, value), &x, precision, scale,
                              out);
}

extern "C" int32_t xdec_from_float_with_len_prec(void* session, int32_t precision,
                                                 int32_t scale, xdec* out, float value)
{
    xdec x;
    return check_lose_and_fit(session, xdec_from_float(session, &x, value), &x, precision, scale,
                              out);
}

extern "C" int32_t xdec_from_xdec_with_len_prec(void* session, const xdec* value,
                                                int32_t precision, int32_t scale, xdec* out)
{
    xdec x;
    xdec_copy(&x, value);
    return check_lose_and_fit(session, 0, &x, precision, scale, out);
}

extern "C" int32_t xdec_from_binary_old(const uint8_t* bytes, uint32_t length,
                                        int32_t precision, int32_t scale, xdec* out)
{
    int64_t value = 0;
    const int32_t rc = nbin_to_lint64(bytes, length, &value);
    if (rc != 0) {
        return rc;
    }
    return xdec_from_int64_with_len_prec(value, precision, scale, out);
}

extern "C" int32_t xdec_from_binary_new(void* session, const uint8_t* bytes, uint32_t length,
                                        int32_t precision, int32_t scale, xdec* out)
{
    if (xdec_validate(bytes, length) != 0) {
        return ZQERR_INVALID_DECIMAL;
    }
    xdec x;
    const int32_t rc = xdec_move_from_nrec(session, &x, bytes, length);
    if (rc != 0) {
        return rc;
    }
    int32_t err = 0;
    if (xdec_check_format(session, &x, precision, scale, &err) != 1) {
        return ZQERR_INVALID_DECIMAL;
    }
    xdec_copy(out, &x);
    return 0;
}
