/* Stored decimals from outside: arbitrary bytes through xdec_validate and
   xdec_move_from_nrec. A form that validates reads into a whole record that
   writes back to the same bytes and negates there and back; two such values
   go through the arithmetic, whose results are valid forms again, agree with
   the byte order in sign, commute where they should and keep the remainder
   below the divisor. */
#include <cstring>
#include <vector>

#include "common/err_catalog.h"
#include "fuzz_check.h"
#include "scalar/xdec.h"
#include "scalar/xdec_arith.h"

namespace {

bool valid_record(const xdec& x)
{
    return x.len >= 1 && x.len <= XDEC_REC_MAX_LEN && xdec_validate(x.value, x.len) == 0 && x.value[x.len] == 0;
}

int sign_of(const xdec& x)
{
    return x.sign == XDEC_SIGN_ZERO ? 0 : (x.sign == XDEC_SIGN_POS ? 1 : -1);
}

/* Reads one stored form; true when it is valid. */
bool read_one(const std::vector<uint8_t>& b, xdec* x)
{
    const auto len = static_cast<uint32_t>(b.size());
    const int32_t valid = xdec_validate(b.data(), len);
    FUZZ_CHECK(valid == 0 || valid == ZQERR_INVALID_DECIMAL);
    const int32_t rc = xdec_move_from_nrec(nullptr, x, b.data(), len);
    if (len < 1 || len > XDEC_REC_MAX_LEN) {
        FUZZ_CHECK(valid != 0);
        FUZZ_CHECK(rc == ZQERR_DEC_PREC_OUT_OF_LEN);
        FUZZ_CHECK(x->len == 1 && x->value[0] == XDEC_SIGN_ZERO);
        return false;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(x->len == len && std::memcmp(x->value, b.data(), len) == 0 && x->value[len] == 0);
    if (valid != 0) {
        return false;
    }
    uint8_t out[XDEC_REC_MAX_LEN];
    uint32_t n = 0;
    FUZZ_CHECK(xdec_write_to_rec(nullptr, x, out, &n) == 0);
    FUZZ_CHECK(n == len && std::memcmp(out, b.data(), len) == 0);
    FUZZ_CHECK(xdec_cmp(x, x) == 0);

    /* A valid form has no zero groups to remove and its counts are stable. */
    xdec y;
    xdec_copy(&y, x);
    xdec_remove_zero(&y);
    FUZZ_CHECK(std::memcmp(&y, x, sizeof y) == 0);
    xdec_set_len_prec(&y);
    FUZZ_CHECK(std::memcmp(&y, x, sizeof y) == 0);

    if (x->value[0] == 0xFF) {
        FUZZ_CHECK(xdec_neg(x, &y) == ZQERR_DATA_OVERFLOW);
    } else {
        FUZZ_CHECK(xdec_neg(x, &y) == 0);
        FUZZ_CHECK(valid_record(y));
        FUZZ_CHECK(sign_of(y) == -sign_of(*x));
        xdec z;
        FUZZ_CHECK(xdec_neg(&y, &z) == 0);
        FUZZ_CHECK(std::memcmp(&z, x, sizeof z) == 0);
    }
    xdec_copy(&y, x);
    xdec_trunc_scale(&y);
    FUZZ_CHECK(valid_record(y));
    FUZZ_CHECK(y.rscale == 0);
    return true;
}

/* Rounding, truncation and the division by 16 of one valid value. */
void check_one(const xdec& x, int32_t d)
{
    xdec r;
    xdec ax;
    xdec ar;
    const bool has_abs = xdec_abs(&x, &ax) == 0;
    int32_t rc = xdec_trunc_scale_with_pos(&x, d, &r);
    FUZZ_CHECK(rc == 0 && valid_record(r));
    FUZZ_CHECK(r.sign == XDEC_SIGN_ZERO || r.sign == x.sign);
    if (has_abs) {
        FUZZ_CHECK(xdec_abs(&r, &ar) == 0 && xdec_cmp(&ar, &ax) <= 0);
    }
    rc = xdec_round(&x, 0, d, &r);
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc == 0) {
        FUZZ_CHECK(valid_record(r));
        FUZZ_CHECK(r.sign == XDEC_SIGN_ZERO || r.sign == x.sign);
        FUZZ_CHECK(d < 0 || r.rscale <= d);
    }
    int32_t rem = -1;
    FUZZ_CHECK(xdec_div_get_quotient_int_by_16(&x, &r, &rem) == 0);
    FUZZ_CHECK(valid_record(r) && r.sign != XDEC_SIGN_NEG);
    FUZZ_CHECK(rem >= 0 && rem <= 15);
}

void check_pair(const xdec& a, const xdec& b)
{
    xdec r;
    xdec s;
    const int32_t cmp = xdec_cmp(&a, &b);

    int32_t rc = xdec_add(&a, &b, &r);
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc == 0) {
        FUZZ_CHECK(valid_record(r));
        FUZZ_CHECK(xdec_add(&b, &a, &s) == 0 && xdec_cmp(&r, &s) == 0);
    }
    rc = xdec_sub(&a, &b, &r);
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc == 0) {
        FUZZ_CHECK(valid_record(r));
        FUZZ_CHECK(sign_of(r) == cmp);
    }
    rc = xdec_mul(&a, &b, &r);
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc == 0) {
        FUZZ_CHECK(valid_record(r));
        FUZZ_CHECK(sign_of(r) == sign_of(a) * sign_of(b));
        FUZZ_CHECK(xdec_mul(&b, &a, &s) == 0 && xdec_cmp(&r, &s) == 0);
    }
    rc = xdec_div(&a, &b, &r);
    if (b.sign == XDEC_SIGN_ZERO) {
        FUZZ_CHECK(rc == ZQERR_DIVIDE_ZERO);
        FUZZ_CHECK(xdec_mod(&a, &b, &r) == ZQERR_DIVIDE_ZERO);
        return;
    }
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc == 0) {
        FUZZ_CHECK(valid_record(r));
        FUZZ_CHECK(sign_of(r) == sign_of(a) * sign_of(b));
    }
    /* A remainder below the smallest weight has no form either. */
    rc = xdec_mod(&a, &b, &r);
    FUZZ_CHECK(rc == 0 || rc == ZQERR_DATA_OVERFLOW);
    if (rc != 0) {
        return;
    }
    FUZZ_CHECK(valid_record(r));
    FUZZ_CHECK(r.sign == XDEC_SIGN_ZERO || r.sign == a.sign);
    xdec ra;
    xdec rb;
    FUZZ_CHECK(xdec_abs(&r, &ra) == 0);
    /* At 38 digits a 40-digit remainder may round up to the divisor. */
    if (g_xdec_calcing_len == XDEC_CALCING_LEN_ENHANCED && xdec_abs(&b, &rb) == 0) {
        FUZZ_CHECK(xdec_cmp(&ra, &rb) < 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    g_xdec_calcing_len = in.ConsumeBool() ? XDEC_CALCING_LEN_PLAIN : XDEC_CALCING_LEN_ENHANCED;
    const auto d = in.ConsumeIntegralInRange<int32_t>(-130, 130);
    const std::vector<uint8_t> first = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 23));
    const std::vector<uint8_t> second = in.ConsumeRemainingBytes<uint8_t>();
    xdec a;
    xdec b;
    const bool va = read_one(first, &a);
    const bool vb = read_one(second, &b);
    if (va) {
        check_one(a, d);
    }
    if (va && vb) {
        check_pair(a, b);
    }
    return 0;
}
