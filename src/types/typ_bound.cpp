/* Key bounds: a comparison of an integer (or REAL) key against a decimal,
   floating or 64-bit constant becomes a bound on the key. The bounds come
   from the exact integral part of the constant and its sign, so a
   fraction never moves a bound past the values that satisfy the
   comparison; constants beyond the key's range clamp to its end or leave
   nothing to find. */
#include <cmath>
#include <limits>

#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"
#include "types/typ_cast.h"
#include "types/typ_cast_util.h"
#include "types/types_local.h"

using namespace ziz_types;

namespace {

enum class Cmp { lt, le, gt, ge };

/* The integer bound of `key op x` within [lo, hi]; false when no key can
   satisfy it. */
bool dec_bound(const xdec* x, Cmp op, int64_t lo, int64_t hi, int64_t* out)
{
    *out = 0;
    int64_t t = 0;
    char sign_char = '+';
    const int32_t rc = xdec_get_int64_directly(x, &t, &sign_char);
    const bool neg = x->sign == XDEC_SIGN_NEG;
    const bool upper = op == Cmp::lt || op == Cmp::le;
    if (rc < 0) {
        /* Beyond 64 bits: an upper bound holds every key when positive,
           a lower bound every key when negative. */
        if (upper == neg)
            return false;
        *out = upper ? hi : lo;
        return true;
    }
    const bool frac = rc > 0;
    const __int128 fl = __int128{t} - (neg && frac ? 1 : 0);
    const __int128 ce = __int128{t} + (!neg && frac ? 1 : 0);
    __int128 v = 0;
    switch (op) {
    case Cmp::lt: v = ce - 1; break;
    case Cmp::le: v = fl; break;
    case Cmp::gt: v = fl + 1; break;
    case Cmp::ge: v = ce; break;
    }
    if (v < lo) {
        if (upper)
            return false;
        v = lo;
    } else if (v > hi) {
        if (!upper)
            return false;
        v = hi;
    }
    *out = static_cast<int64_t>(v);
    return true;
}

void to_int(const dop_data* src, Cmp op, dop_int* out)
{
    int64_t v = 0;
    out->flag = dec_bound(dec_of(src), op, INT32_MIN, INT32_MAX, &v) ? 1 : 0;
    out->val = static_cast<int32_t>(v);
}

void to_int64(const dop_data* src, Cmp op, dop_bigint* out)
{
    int64_t v = 0;
    out->flag = dec_bound(dec_of(src), op, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), &v)
                    ? 1
                    : 0;
    out->val = v;
}

/* Equality with a floating constant: the truncated value, valid when it
   is the constant itself. */
void float_eq_int(double d, dop_int* out)
{
    out->flag = 0;
    out->val = 0;
    if (!std::isfinite(d) || std::trunc(d) < INT32_MIN || std::trunc(d) > INT32_MAX)
        return;
    out->val = static_cast<int32_t>(std::trunc(d));
    out->flag = static_cast<double>(out->val) == d ? 1 : 0;
}

}  // namespace

void dop_cvt_for_e_float_to_e_int(const dop_data* src, dop_int* out)
{
    float_eq_int(reinterpret_cast<const dop_real*>(src)->val, out);
}

void dop_cvt_for_e_double_to_e_int(const dop_data* src, dop_int* out)
{
    float_eq_int(reinterpret_cast<const dop_double*>(src)->val, out);
}

void dop_cvt_for_e_dec_to_e_int(const dop_data* src, dop_int* out)
{
    int32_t v = 0;
    const bool fits = xdec_get_int(dec_of(src), &v) >= 0;
    out->flag = xdec_is_integer(dec_of(src)) && fits ? 1 : 0;
    out->val = fits ? v : 0;
}

void dop_cvt_for_e_dec_to_e_int64(const dop_data* src, dop_bigint* out)
{
    int64_t v = 0;
    const bool fits = xdec_get_int64(dec_of(src), &v) >= 0;
    out->flag = xdec_is_integer(dec_of(src)) && fits ? 1 : 0;
    out->val = fits ? v : 0;
}

void dop_cvt_for_e_int64_to_e_int(const dop_data* src, dop_int* out)
{
    const int64_t v = reinterpret_cast<const dop_bigint*>(src)->val;
    const bool fits = ntype_is_lint_overflow(v) == 0;
    out->flag = fits ? 1 : 0;
    out->val = fits ? static_cast<int32_t>(v) : 0;
}

void dop_cvt_for_e_dec_to_e_float(void* session, const dop_data* src, dop_real* out)
{
    int32_t err = 0;
    const double d = xdec_get_double(session, dec_of(src), &err, 1);
    out->flag = 0;
    out->val = 0;
    if (err < 0)
        return;
    out->val = cast_narrow(d);
    out->flag = double{out->val} == d ? 1 : 0;
}

void dop_cvt_for_e_double_to_e_float(const dop_data* src, dop_real* out)
{
    const double d = reinterpret_cast<const dop_double*>(src)->val;
    out->val = cast_narrow(d);
    out->flag = double{out->val} == d ? 1 : 0;
}

void dop_cvt_for_l_dec_to_le_int(const dop_data* s, dop_int* o) { to_int(s, Cmp::lt, o); }
void dop_cvt_for_l_dec_to_le_int64(const dop_data* s, dop_bigint* o) { to_int64(s, Cmp::lt, o); }
void dop_cvt_for_le_dec_to_le_int(const dop_data* s, dop_int* o) { to_int(s, Cmp::le, o); }
void dop_cvt_for_le_dec_to_le_int64(const dop_data* s, dop_bigint* o) { to_int64(s, Cmp::le, o); }
void dop_cvt_for_g_dec_to_ge_int(const dop_data* s, dop_int* o) { to_int(s, Cmp::gt, o); }
void dop_cvt_for_g_dec_to_ge_int64(const dop_data* s, dop_bigint* o) { to_int64(s, Cmp::gt, o); }
void dop_cvt_for_ge_dec_to_ge_int(const dop_data* s, dop_int* o) { to_int(s, Cmp::ge, o); }
void dop_cvt_for_ge_dec_to_ge_int64(const dop_data* s, dop_bigint* o) { to_int64(s, Cmp::ge, o); }
