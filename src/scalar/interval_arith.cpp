/*
 * Interval arithmetic. Sums and products are formed in 64-bit (or wider)
 * integers and checked before they are stored, so that no field wraps; the
 * result kind and precisions come from the interval module's rules, and the
 * products reach their output through its casts.
 */
#include "scalar/interval_arith.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "common/err_catalog.h"
#include "scalar/scalar_local.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"

namespace {

using ziz_scalar::fits32;

// A double holds 2^63 exactly but not INT64_MAX, which would round up to 2^63. That is why
// within_int64 compares with this constant and excludes the upper end.
constexpr double kTwo63 = 9223372036854775808.0;

// Overload for the 128-bit values of interval_dt_mul and interval_dt_division, which can lie
// outside 64 bits and so must be tested before any narrowing.
bool fits32(__int128 v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

/* -2^63 <= t < 2^63, so that the truncation is a 64-bit integer; NaN fails. */
bool within_int64(double t)
{
    // Both comparisons are false for NaN, and an infinity fails one of them, so a single call
    // covers every value whose conversion to int64_t would be undefined.
    return t >= -kTwo63 && t < kTwo63;
}

/* The word of a sum or difference: the operation's result type with its
   leading precision raised to 9. */
uint32_t op_word(uint32_t qa, uint32_t qb)
{
    // For example, a kind of 4 with fraction digit 6 comes out as 0x496 whatever leading precision
    // the operands had. The raised precision leaves room for a sum with more digits than either
    // operand.
    uint32_t w = 0;
    get_interval_op_prec(qa, qb, &w);
    return interval_expand_prec(w);
}

/* Stores a year-month sum or difference and normalises it. The leading
   field is checked once more after the carries, which can raise it past
   the precision that the check before them let through. */
int32_t ym_store(uint32_t qa, uint32_t qb, int64_t years, int64_t months, interval_ym* out)
{
    // The words and sums arrive by value, so out may be the same record as an operand. From here
    // on out is overwritten: a later error return leaves it holding the result word and possibly
    // partial fields.
    const uint32_t w = op_word(qa, qb);
    zqdt_clear_interval_ym_info(out);
    out->interval_qua = w;
    if (!fits32(years) || !fits32(months)) {
        return IV_ERR_OVERFLOW;
    }
    out->years = static_cast<int32_t>(years);
    out->months = static_cast<int32_t>(months);
    int32_t rc = interval_ym_validate(out, IV_OWN_WORD);
    if (rc != 0) {
        return rc;
    }
    zqtime_format_date_sign(&out->years, &out->months);
    // With MONTH on both sides the total stays in months, since that kind has no year field to
    // carry into. Any other pairing can have years, so surplus months are moved there.
    if (iv_qua_kind(qa) != IV_MONTH || iv_qua_kind(qb) != IV_MONTH) {
        zqtime_format_date(&out->years, &out->months, 1);
    }
    return interval_ym_validate(out, IV_OWN_WORD);
}

/* ym_store, then the fraction beside it, written only on success. */
int32_t ym_store_with_fraction(uint32_t qa, uint32_t qb, int64_t years, int64_t months,
                               const xdec* frac, interval_ym* out, xdec* out_frac)
{
    // On failure out has already been changed while out_frac still has its former content, so a
    // caller must look at the return code before using the pair.
    const int32_t rc = ym_store(qa, qb, years, months, out);
    if (rc == 0) {
        xdec_copy(out_frac, frac);
    }
    return rc;
}

// Widening both operands before the addition keeps the sum exact: INT32_MAX + 1 becomes 2147483648
// here and is then refused in ym_store instead of wrapping.
int32_t ym_add_sub(const interval_ym* a, const interval_ym* b, int sign, interval_ym* out)
{
    return ym_store(a->interval_qua, b->interval_qua,
                    int64_t{a->years} + sign * int64_t{b->years},
                    int64_t{a->months} + sign * int64_t{b->months}, out);
}

/* Signs and carries within the kind. A SECOND value's fraction is carried
   into its seconds as well, so that every result holds a fraction within
   its unit. */
void normalise(interval_dt* v)
{
    // The signs are aligned before the carries. The division and remainder below truncate toward
    // zero, so -2 seconds with a fraction of -1250000 becomes -3 seconds and -250000, with both
    // parts keeping one sign.
    zqtime_format_time_sign(v);
    zqtime_format_time_ex(v);
    if (iv_qua_kind(v->interval_qua) == IV_SECOND) {
        v->seconds += v->fraction / 1000000;
        v->fraction %= 1000000;
    }
}

int32_t dt_add_sub(const interval_dt* a, const interval_dt* b, int sign, interval_dt* out)
{
    // All five sums and the result word are taken before out is cleared, which lets out be the
    // same record as a or b.
    const int64_t f[5] = {
        int64_t{a->days} + sign * int64_t{b->days},
        int64_t{a->hours} + sign * int64_t{b->hours},
        int64_t{a->minutes} + sign * int64_t{b->minutes},
        int64_t{a->seconds} + sign * int64_t{b->seconds},
        int64_t{a->fraction} + sign * int64_t{b->fraction},
    };
    const uint32_t w = op_word(a->interval_qua, b->interval_qua);
    zqdt_clear_interval_dt_info(out);
    out->interval_qua = w;
    // All sums are tested before the first is stored, so an overflow leaves out cleared, with only
    // the result word set, and never half filled.
    for (const int64_t v : f) {
        if (!fits32(v)) {
            return IV_ERR_OVERFLOW;
        }
    }
    out->days = static_cast<int32_t>(f[0]);
    out->hours = static_cast<int32_t>(f[1]);
    out->minutes = static_cast<int32_t>(f[2]);
    out->seconds = static_cast<int32_t>(f[3]);
    out->fraction = static_cast<int32_t>(f[4]);
    // Validated twice, as in ym_store: the first pass looks at the raw sums, the second at the
    // fields after normalise has carried into the leading one.
    int32_t rc = interval_dt_validate(out, IV_OWN_WORD);
    if (rc != 0) {
        return rc;
    }
    normalise(out);
    return interval_dt_validate(out, IV_OWN_WORD);
}

/* Casts a total of months t (within 64 bits) into a's word raised to
   leading precision 9, through MONTH or, beyond 32 bits, YEAR TO MONTH. */
int32_t ym_from_total(uint32_t qa, double t, interval_ym* out)
{
    // The conversion drops the part of a month toward zero, so 27.9 becomes 27 and -27.9 becomes
    // -27. Callers must have passed t through within_int64 first.
    const int64_t m = static_cast<int64_t>(t);
    interval_ym mid{};
    if (fits32(m)) {
        mid.months = static_cast<int32_t>(m);
        mid.interval_qua = IV_QUA_MONTH_9;
    } else {
        // A total of 3000000000 months does not fit 32 bits, but 250000000 years and 0 months do.
        // Only when the years themselves exceed 32 bits is the total refused here.
        if (!fits32(m / 12)) {
            return ZQERR_DATA_OVERFLOW;
        }
        mid.years = static_cast<int32_t>(m / 12);
        mid.months = static_cast<int32_t>(m % 12);
        mid.interval_qua = IV_QUA_YEAR_TO_MONTH_9;
    }
    zqdt_clear_interval_ym_info(out);
    // The cast reads its target from out, so the word has to be in place before the call; clearing
    // out first would otherwise leave no kind to cast to.
    out->interval_qua = interval_expand_prec(qa);
    return cast_interval_ym(out, &mid, 0);
}

/* Carries a field of `unit` into the next larger one, only when it is out
   of its unit; both truncate toward zero. */
void carry_up(__int128& low, __int128& high, int64_t unit)
{
    // With a unit of 60, a low of -125 adds -2 to high and leaves -5. The 128-bit types matter
    // because high may already be close to the 64-bit limit when the carry arrives.
    if (low >= unit || low <= -unit) {
        high += low / unit;
        low %= unit;
    }
}

int32_t dt_negate(const interval_dt* a, interval_dt* out)
{
    // Negating in 64 bits makes INT32_MIN representable as 2147483648, which the loop then
    // rejects. Nothing has been written at that point, so out is untouched on this error.
    const int64_t f[5] = {-int64_t{a->days}, -int64_t{a->hours}, -int64_t{a->minutes},
                          -int64_t{a->seconds}, -int64_t{a->fraction}};
    for (const int64_t v : f) {
        if (!fits32(v)) {
            return IV_ERR_OVERFLOW;
        }
    }
    // Unlike the general product, a negation keeps the word of a unchanged, leading precision
    // included.
    const uint32_t w = a->interval_qua;
    out->days = static_cast<int32_t>(f[0]);
    out->hours = static_cast<int32_t>(f[1]);
    out->minutes = static_cast<int32_t>(f[2]);
    out->seconds = static_cast<int32_t>(f[3]);
    out->fraction = static_cast<int32_t>(f[4]);
    out->interval_qua = w;
    normalise(out);
    return 0;
}

}  // namespace

extern "C" int32_t interval_ym_add(const interval_ym* a, const interval_ym* b, interval_ym* out)
{
    return ym_add_sub(a, b, 1, out);
}

extern "C" int32_t interval_ym_sub(const interval_ym* a, const interval_ym* b, interval_ym* out)
{
    return ym_add_sub(a, b, -1, out);
}

extern "C" int32_t interval_dt_add(const interval_dt* a, const interval_dt* b, interval_dt* out)
{
    return dt_add_sub(a, b, 1, out);
}

extern "C" int32_t interval_dt_sub(const interval_dt* a, const interval_dt* b, interval_dt* out)
{
    return dt_add_sub(a, b, -1, out);
}

extern "C" int32_t interval_ym_mul(const interval_ym* a, interval_ym* out, double x)
{
    // Adds years * x * 12 and months * x in one total with a single final rounding. For 1 year 6
    // months and x = 1.5 this gives 18 + 9 = 27 months, and ym_from_total then casts that to the
    // kind of a.
    const double t = std::fma(static_cast<double>(a->years) * x, 12.0,
                              static_cast<double>(a->months) * x);
    if (!within_int64(t)) {
        return IV_ERR_OVERFLOW;
    }
    return ym_from_total(a->interval_qua, t, out);
}

extern "C" int32_t interval_ym_div(const interval_ym* a, interval_ym* out, double x)
{
    // A zero x makes the reciprocal infinite. The products are then infinite, or NaN for zero
    // fields, and within_int64 rejects both, so the caller gets IV_ERR_OVERFLOW and no separate
    // test for zero is needed.
    return interval_ym_mul(a, out, 1.0 / x);
}

extern "C" int32_t interval_dt_mul(const interval_dt* a, interval_dt* out, double x)
{
    // A factor of exactly 1 copies the record unchanged, with its own word and without validation
    // or carries.
    if (x == 1.0) {
        *out = *a;
        return 0;
    }
    if (x == -1.0) {
        return dt_negate(a, out);
    }
    const double d = a->days * x;
    const double h = a->hours * x;
    const double m = a->minutes * x;
    const double s = a->seconds * x;
    const double f = a->fraction * x;
    // This test comes before the truncations below because subtracting the truncated value of an
    // infinity would give NaN and hide which field overflowed.
    for (const double v : {d, h, m, s, f}) {
        if (!within_int64(v)) {
            return IV_ERR_OVERFLOW;
        }
    }
    /* Each field's fraction flows into the next smaller one. */
    const double hx = h + (d - std::trunc(d)) * 24;
    // Example: 1 day times 0.2578125 gives 6.1875 hours, hence 11.25 minutes, hence 15 seconds,
    // stored as 6 hours, 11 minutes and 15 seconds.
    const double mx = m + (hx - std::trunc(hx)) * 60;
    const double sx = s + (mx - std::trunc(mx)) * 60;
    const double fx = f + (sx - std::trunc(sx)) * 1000000;
    // Tested again because the part handed down was added to the smaller field after the first
    // check.
    for (const double v : {hx, mx, sx, fx}) {
        if (!within_int64(v)) {
            return IV_ERR_OVERFLOW;
        }
    }
    // Truncating loses nothing for days to seconds, as their fractions were passed down above;
    // only a part of a microsecond is dropped.
    __int128 days = static_cast<int64_t>(d);
    __int128 hours = static_cast<int64_t>(hx);
    __int128 minutes = static_cast<int64_t>(mx);
    __int128 seconds = static_cast<int64_t>(sx);
    __int128 fraction = static_cast<int64_t>(fx);
    // The order runs from the smallest unit up so that a carry can travel all the way: 1500
    // minutes become 25 hours, which the last call turns into 1 day and 1 hour.
    carry_up(fraction, seconds, 1000000);
    carry_up(seconds, minutes, 60);
    carry_up(minutes, hours, 60);
    carry_up(hours, days, 24);
    // Only days can still be large; the carries have brought the other fields below their units,
    // so they fit 32 bits.
    if (!fits32(days)) {
        return IV_ERR_OVERFLOW;
    }
    const interval_dt mid{static_cast<int32_t>(days),    static_cast<int32_t>(hours),
                          static_cast<int32_t>(minutes), static_cast<int32_t>(seconds),
                          static_cast<int32_t>(fraction), IV_QUA_DAY_TO_SECOND_9_6};
    // Read before out is cleared, since out and a may be the same record.
    const uint32_t w = interval_expand_prec(a->interval_qua);
    zqdt_clear_interval_dt_info(out);
    out->interval_qua = w;
    const int32_t rc = cast_interval_dt(out, &mid, 0);
    if (rc != 0) {
        return rc;
    }
    normalise(out);
    return 0;
}

extern "C" int32_t interval_dt_div(const interval_dt* a, interval_dt* out, double x)
{
    // The reciprocals of 1 and -1 are exact, so dividing by them takes the copy and negation paths
    // of interval_dt_mul.
    return interval_dt_mul(a, out, 1.0 / x);
}

extern "C" int32_t interval_ym_division(const interval_ym* a, const interval_ym* b,
                                        int32_t* quotient)
{
    // Held in 64 bits so that INT32_MIN divided by -1 yields 2147483648, which fits32 then
    // refuses. An ordinary case is 30 months over 7 months, which truncates to 4.
    const int64_t ta = zqtime_iv_ym_sum(a);
    const int64_t tb = zqtime_iv_ym_sum(b);
    if (tb == 0) {
        return ZQERR_DIVIDE_ZERO;
    }
    const int64_t q = ta / tb;
    if (!fits32(q)) {
        return ZQERR_DATA_OVERFLOW;
    }
    *quotient = static_cast<int32_t>(q);
    return 0;
}

extern "C" int32_t interval_dt_division(const interval_dt* a, const interval_dt* b,
                                        int32_t* quotient)
{
    const int64_t ta = zqtime_iv_dt_sum(a);
    const int64_t tb = zqtime_iv_dt_sum(b);
    if (tb == 0) {
        return ZQERR_DIVIDE_ZERO;
    }
    /* The one quotient that 64-bit division cannot form is INT64_MIN / -1. */
    const __int128 q = tb == -1 ? -static_cast<__int128>(ta) : static_cast<__int128>(ta / tb);
    if (!fits32(q)) {
        return ZQERR_DATA_OVERFLOW;
    }
    *quotient = static_cast<int32_t>(q);
    return 0;
}

extern "C" int32_t interval_ym_add_with_pointpart(const interval_ym* a, const xdec* a_frac,
                                                  const interval_ym* b, const xdec* b_frac,
                                                  interval_ym* out, xdec* out_frac)
{
    xdec frac;
    // Adds the fractions first because their sum decides the month count: 0.75 + 0.5 = 1.25 adds
    // one month and leaves 0.25. A single carry is enough as long as both fractions are below one.
    int32_t rc = xdec_add(a_frac, b_frac, &frac);
    if (rc != 0) {
        return rc;
    }
    int64_t months = int64_t{a->months} + b->months;
    xdec one;
    xdec_fill_one(&one);
    if (xdec_cmp(&frac, &one) >= 0) {
        months += 1;
        rc = xdec_sub(&frac, &one, &frac);
        if (rc != 0) {
            return rc;
        }
    }
    return ym_store_with_fraction(a->interval_qua, b->interval_qua, int64_t{a->years} + b->years,
                                  months, &frac, out, out_frac);
}

extern "C" int32_t interval_ym_sub_with_pointpart(const interval_ym* a, const xdec* a_frac,
                                                  const interval_ym* b, const xdec* b_frac,
                                                  interval_ym* out, xdec* out_frac)
{
    int64_t months = int64_t{a->months} - b->months;
    xdec frac;
    int32_t rc = 0;
    // Borrows a month when the fraction of a is the smaller: 0.25 - 0.5 takes one month and
    // becomes 1.25 - 0.5 = 0.75, so the fraction itself does not go negative.
    if (xdec_cmp(a_frac, b_frac) < 0) {
        months -= 1;
        xdec one;
        xdec_fill_one(&one);
        rc = xdec_add(a_frac, &one, &frac);
        if (rc == 0) {
            rc = xdec_sub(&frac, b_frac, &frac);
        }
    } else {
        rc = xdec_sub(a_frac, b_frac, &frac);
    }
    if (rc != 0) {
        return rc;
    }
    return ym_store_with_fraction(a->interval_qua, b->interval_qua, int64_t{a->years} - b->years,
                                  months, &frac, out, out_frac);
}

extern "C" int32_t interval_ym_mul_with_pointpart(void* ctx, const interval_ym* a,
                                                  const xdec* a_frac, interval_ym* out,
                                                  xdec* out_frac, double x)
{
    int32_t err = 0;
    const double fraction = xdec_get_double(ctx, a_frac, &err, 0);
    if (err != 0) {
        return err;
    }
    // One total in months, with the fraction of a month scaled along with the whole fields; the
    // record and the output fraction are both split from this same value.
    const double t = fraction * x + a->years * x * 12 + a->months * x;
    if (!within_int64(t)) {
        return IV_ERR_OVERFLOW;
    }
    xdec frac;
    const double whole = std::trunc(t);
    int32_t rc = 0;
    // A whole total gets an exact zero. Otherwise the remainder keeps the sign of t, so -2.5
    // months yields -2 in the record and -0.5 beside it.
    if (t == whole) {
        xdec_fill_zero(&frac);
    } else {
        rc = xdec_from_double(ctx, &frac, t - whole);
        if (rc != 0) {
            return rc;
        }
    }
    // The remainder was converted beforehand, so a failed conversion leaves out unchanged, and
    // out_frac is written only after the cast has succeeded.
    rc = ym_from_total(a->interval_qua, t, out);
    if (rc != 0) {
        return rc;
    }
    xdec_copy(out_frac, &frac);
    return 0;
}

extern "C" int32_t interval_ym_div_with_pointpart(void* ctx, const interval_ym* a,
                                                  const xdec* a_frac, interval_ym* out,
                                                  xdec* out_frac, double x)
{
    // As in interval_ym_div, a zero x turns into an infinite factor and ends as IV_ERR_OVERFLOW.
    return interval_ym_mul_with_pointpart(ctx, a, a_frac, out, out_frac, 1.0 / x);
}
