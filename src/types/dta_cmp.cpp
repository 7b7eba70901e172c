/* Value comparators and their tables. Each family is one value order
   (below) wrapped in the state test of its form: null before special null
   before any other state, the descending forms reversing the values only. */
#include "types/dta_cmp.h"

#include <cmath>
#include <cstring>

#include "batch/bdta_col.h"
#include "scalar/datetime_interval.h"
#include "scalar/interval_arith.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime_cmp.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/nstr_ops.h"
#include "types/ntype.h"

namespace {

using ziz_types::real_order;

// Three-way order built from two less-than tests rather than a subtraction, so integer extremes
// such as INT32_MIN against 1 give -1 without overflowing. order(3, 7) is -1 and order(7, 7) is 0.
template <typename T>
int32_t order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Library comparators are squeezed to -1, 0 or 1 here because the descending forms negate the
// result, and negating an arbitrary int32_t could overflow at INT32_MIN.
int32_t sign_of(int32_t r) { return r > 0 ? 1 : (r < 0 ? -1 : 0); }

/* 2 when both states hold a value to compare, else the order of states. */
int32_t state_order(const dop_data* l, const dop_data* r)
{
    // States are ranked 0 for null, 1 for special null and 2 for the rest. Null against special
    // null is 0 < 1 and gives -1, and two nulls tie at 0. The 2 returned for a pair of values lies
    // outside the -1..1 answers, so the wrappers can tell "go on to the values" from a finished
    // order.
    const uint32_t a = l->flag, b = r->flag;
    const int ra = DOP_FLAG_IS_NULL(a) ? 0 : (a == DOP_FLAG_SPECIAL_NULL ? 1 : 2);
    const int rb = DOP_FLAG_IS_NULL(b) ? 0 : (b == DOP_FLAG_SPECIAL_NULL ? 1 : 2);
    if (ra == 2 && rb == 2)
        return 2;
    return ra == rb ? 0 : (ra < rb ? -1 : 1);
}

// Reads a T at a byte offset with no check of its own. The caller must pass an address that is
// aligned for T and really holds one, so the offset has to match the layout of the node or batch
// element.
template <typename T>
const T& at(const void* base, size_t off)
{
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(base) + off);
}

/* Value orders over the value bodies (a node's value or a batch element). */
using value_fn = int32_t (*)(void* ctx, const void* a, const void* b, uint16_t flags);

int32_t v_int(void*, const void* a, const void* b, uint16_t) { return order(at<int32_t>(a, 0), at<int32_t>(b, 0)); }
int32_t v_int64(void*, const void* a, const void* b, uint16_t) { return order(at<int64_t>(a, 0), at<int64_t>(b, 0)); }
// The floats widen to double without loss, so FLOAT and DOUBLE share one rule for NaN.
int32_t v_float(void*, const void* a, const void* b, uint16_t) { return real_order(at<float>(a, 0), at<float>(b, 0)); }
int32_t v_double(void*, const void* a, const void* b, uint16_t) { return real_order(at<double>(a, 0), at<double>(b, 0)); }
int32_t v_dec(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(xdec_cmp(static_cast<const xdec*>(a), static_cast<const xdec*>(b)));
}
int32_t v_date(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(zqtime_date_cmp(static_cast<const zqtime*>(a), static_cast<const zqtime*>(b)));
}
int32_t v_time(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(zqtime_time_cmp(static_cast<const zqtime*>(a), static_cast<const zqtime*>(b)));
}
int32_t v_timestamp(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(zqtime_cmp(static_cast<const zqtime*>(a), static_cast<const zqtime*>(b)));
}
// The context is not passed on: the zone argument is the fixed default constant, so this order
// does not vary with the session given by the caller.
int32_t v_time_tz(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(zqtime_time_tz_cmp(static_cast<const zqtime*>(a), static_cast<const zqtime*>(b),
                                      ZQTIME_CMP_DEFAULT_TZ));
}
int32_t v_datetime_tz(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(
        zqtime_datetime_tz_cmp(static_cast<const zqtime*>(a), static_cast<const zqtime*>(b)));
}
int32_t v_ivym(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(
        interval_ym_cmp(static_cast<const interval_ym*>(a), static_cast<const interval_ym*>(b)));
}
int32_t v_ivdt(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(
        interval_dt_cmp(static_cast<const interval_dt*>(a), static_cast<const interval_dt*>(b)));
}
int32_t v_rowid(void*, const void* a, const void* b, uint16_t)
{
    return sign_of(zqrd_cmp(static_cast<const zqrd*>(a), static_cast<const zqrd*>(b)));
}
// Compares rowno alone. Two rowids that differ in another field but share a rowno tie here,
// whereas v_rowid hands the whole structure to zqrd_cmp.
int32_t v_real_rowid(void*, const void* a, const void* b, uint16_t)
{
    return order(static_cast<const zqrd*>(a)->rowno, static_cast<const zqrd*>(b)->rowno);
}

/* Strings and binaries take the whole payload node. */
const dop_nstr* ns(const void* p) { return static_cast<const dop_nstr*>(p); }
int32_t v_str(void* c, const void* a, const void* b, uint16_t f) { return sign_of(nstr_cmp(c, ns(a), ns(b), f)); }
int32_t v_str_nn(void* c, const void* a, const void* b, uint16_t f) { return sign_of(nstr_cmp_no_nullflag(c, ns(a), ns(b), f)); }
int32_t v_str_wb(void* c, const void* a, const void* b, uint16_t f) { return sign_of(nstr_cmp_with_blank_no_nullflag(c, ns(a), ns(b), f)); }
int32_t v_bin(void* c, const void* a, const void* b, uint16_t) { return sign_of(nbin_cmp(c, ns(a), ns(b))); }

/* A batch string entry seen as a payload node (the bytes stay put). */
dop_nstr entry_node(const void* e)
{
    // The returned node borrows the batch bytes, so it is valid only while the batch entry's data
    // is. The const_cast is there because the node's data pointer is not const; the result must be
    // used for reading. The flag is set to a value state, so a null entry has to be dealt with
    // before this point.
    const auto* cs = static_cast<const colstr*>(e);
    dop_nstr n{};
    n.flag = DOP_FLAG_VALUE;
    n.len = cs->len;
    n.n_blank = cs->blanks;
    n.data = const_cast<uint8_t*>(cs->data);
    return n;
}

/* Binary order with full 32-bit lengths; trailing zero bytes do not count
   in MS SQL Server mode. */
int32_t bin_order32(void* c, const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb)
{
    // Trimming moves just the local lengths and leaves the bytes alone. In this mode 01 00 00
    // against 01 shrinks to one byte on both sides and ties; in the other modes the same pair
    // falls through to the length test and gives 1.
    if (dta_var_get_compatible_mode(c) == DTA_COMPATIBLE_MSSQL) {
        while (la > 0 && a[la - 1] == 0)
            --la;
        while (lb > 0 && b[lb - 1] == 0)
            --lb;
    }
    // The shared prefix decides first and the length breaks a tie, so 41 42 sorts before 41 42 43.
    // The n == 0 test keeps memcmp from being called with a null pointer for an empty value, which
    // is undefined even for zero bytes.
    const uint32_t n = la < lb ? la : lb;
    const int r = n == 0 ? 0 : std::memcmp(a, b, n);
    if (r != 0)
        return r < 0 ? -1 : 1;
    return order(la, lb);
}

const void* body(const dop_data* n, size_t off) { return reinterpret_cast<const uint8_t*>(n) + off; }

// V and Off are template arguments, so each pairing becomes its own function with the signature
// the tables need. V runs only when both states hold values, so a null node's body is not read.
template <value_fn V, size_t Off>
int32_t plain(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    const int32_t s = state_order(l, r);
    return s != 2 ? s : V(c, body(l, Off), body(r, Off), f);
}
// The order of states is returned before the negation, so nulls come first in descending sorts
// too. Negating V is exact because the value orders return -1, 0 or 1.
template <value_fn V, size_t Off>
int32_t desc(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    const int32_t s = state_order(l, r);
    return s != 2 ? s : -V(c, body(l, Off), body(r, Off), f);
}
// The caller must already have excluded nulls. The state is not tested here, so a null node would
// be ordered by whatever its body happens to hold.
template <value_fn V, size_t Off>
int32_t bare(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return V(c, body(l, Off), body(r, Off), f);
}
template <value_fn V, size_t Off>
int32_t bare_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return -V(c, body(l, Off), body(r, Off), f);
}
// Off applies to the left node alone, since e already points at the bare value of a batch element.
// Neither side's state is tested.
template <value_fn V, size_t Off>
int32_t ex(void* c, const dop_data* l, const void* e, uint16_t f)
{
    return V(c, body(l, Off), e, f);
}

// Distance from the start of a node to its value. The 8 is used for int64, double and rowid bodies
// and the 4 for the other fixed-size ones; a wrong choice compiles but reads the wrong bytes.
constexpr size_t kOff4 = 4, kOff8 = 8;

/* ---- percent helpers ---- */

double ratio(double n, double d) { return d == 0.0 ? 1.0 : n / d; }

// Gives the place of x between l and h as a fraction, with 1.0 as the answer whenever no usable
// fraction exists. A NaN bound passes the equality test, because NaN equals nothing, and is caught
// by the checks on the differences.
double real_ratio(double l, double x, double h, bool is_float)
{
    if (h == l)
        return 1.0;
    const double n = x - l, d = h - l;
    // The differences are taken in double, where two far-apart floats do not overflow, so a FLOAT
    // caller needs the narrower float test to have its own range applied.
    auto bad = [is_float](double v) {
        return std::isnan(v) || (is_float ? ntype_is_float_overflow(v) : ntype_is_double_overflow(v));
    };
    if (bad(n) || bad(d))
        return 1.0;
    return n / d;
}

// Reads the strings as base-256 numbers and places x between lo and hi. With lo "a", x "c" and hi
// "e", one byte is used: num is 2, den is 4, and the result is 0.5. The cap limits results above
// 1.0 and does nothing for an x below lo, which gives a negative fraction.
double bytes_ratio(const dop_nstr* lo, const dop_nstr* x, const dop_nstr* hi, bool cap)
{
    // Lengths include the held blanks, which have no stored bytes. Indexes below these totals may
    // therefore lie past len, and the byte helper must be used instead of data directly.
    const uint32_t ll = lo->len + lo->n_blank, xl = x->len + x->n_blank, hl = hi->len + hi->n_blank;
    auto byte = [](const dop_nstr* s, uint32_t i) -> double {
        return i < s->len ? s->data[i] : 0x20;  // held trailing blanks
    };
    uint32_t n = ll < xl ? ll : xl;
    n = n < hl ? n : hl;
    // At most 20 shared bytes enter this first pass. With the up to 20 added below, the sums stay
    // under about 256 to the 40th, roughly 2e96, well inside the range of a double. Precision is
    // 53 bits, so the leading differing bytes dominate the result.
    const uint32_t k = n < 20 ? n : 20;
    double num = 0, den = 0;
    for (uint32_t i = 0; i < k; ++i) {
        num = num * 256 + (byte(x, i) - byte(lo, i));
        den = den * 256 + (byte(hi, i) - byte(lo, i));
    }
    auto capped = [cap](double v) { return cap && v > 1.0 ? 1.0 : v; };
    if (k > 0 && den != 0)
        return capped(num / den);
    // Reached when hi and lo agree over the compared bytes, or when one of the three strings is
    // empty, so the prefix cannot separate the bounds and the lengths and remaining bytes must.
    if (hl == xl)
        return 1.0;
    // m counts the bytes that x and hi both have beyond the prefix. With lo "ab", x "ab" and hi
    // "abd" there are none, and x is placed at the lower end with 0.0.
    const uint16_t m = static_cast<uint16_t>((hl < xl ? hl : xl) - k);
    if (m == 0)
        return 0.0;
    // The second pass goes on from the sums of the first and no longer subtracts lo. With lo "a",
    // x "ab" and hi "adx", the prefix leaves both sums at 0, then one more byte gives 98 / 100, so
    // the result is 0.98.
    const uint32_t end = k + (m < 20 ? m : 20);
    for (uint32_t i = k; i < end; ++i) {
        num = num * 256 + byte(x, i);
        den = den * 256 + byte(hi, i);
    }
    // den can still be 0 when the extra bytes of hi are all zero, hence the guard before dividing.
    return den == 0 ? 1.0 : capped(num / den);
}

double time_ratio(void* c, const dop_data* lo, const dop_data* x, const dop_data* hi, uint32_t qua)
{
    const zqtime& l = reinterpret_cast<const dop_time*>(lo)->val;
    const zqtime& v = reinterpret_cast<const dop_time*>(x)->val;
    const zqtime& h = reinterpret_cast<const dop_time*>(hi)->val;
    // The zone of x alone selects the subtraction used for both differences, so lo and hi are
    // expected to be of the same kind as x.
    const bool zoned = v.tz != 1000;
    auto sub = zoned ? &datetime_sub_datetime_into_interval_dttz : &datetime_sub_datetime_into_interval_dt;
    interval_dt n{}, d{};
    // Both spans are measured from lo with the same qualifier, which keeps numerator and
    // denominator in the same unit. A failed subtraction gives 1.0 rather than an error.
    if (sub(c, &v, &l, &n, qua) < 0 || sub(c, &h, &l, &d, qua) < 0)
        return 1.0;
    const int64_t ds = zqtime_iv_dt_sum(&d);
    // The sums are integers and are converted before dividing; an integer division would turn
    // every fraction below one into 0.
    return ds == 0 ? 1.0 : double(zqtime_iv_dt_sum(&n)) / double(ds);
}

// Passes no refusal pointer, so a comparator built on this returns 0 for a failed compare just as
// for a tie. The difference shows in the error stack and in the per-thread refusal counter.
int32_t lob_node_cmp(void* c, const dop_data* l, const dop_data* r, uint32_t kind, uint16_t f,
                     bool json, const char* func)
{
    return ziz_types::lob_cmp(c, l, r, kind, f, json, func, nullptr);
}

}  // namespace

namespace ziz_types {

namespace {
// Kept per thread, so concurrent sorts do not see each other's failures. The count only grows, and
// the last code stays in place after later successful compares.
thread_local uint64_t t_lob_refusals = 0;
thread_local int32_t t_lob_last_refusal = 0;
}  // namespace

// Useful as a before-and-after pair: read it ahead of a run of compares and again afterwards, and
// a changed count means at least one 0 was a failure and not a tie.
uint64_t lob_refusals() { return t_lob_refusals; }
int32_t lob_last_refusal() { return t_lob_last_refusal; }

// A total order that sorting can rely on: NaN ties with NaN and stands above every number, so
// real_order(NaN, 5.0) is 1. Plain less-than tests would make NaN tie with everything and break
// transitivity. Zero and negative zero tie.
int32_t real_order(double a, double b)
{
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Sends the compare to a host hook and turns a negative code into a pushed error, a counted
// refusal and a 0. refused may be null; when given, it is cleared first, so it is valid on every
// return path.
int32_t lob_cmp(void* ctx, const dop_data* a, const dop_data* b, uint32_t kind, uint32_t flags,
                bool json, const char* func, int32_t* refused)
{
    if (refused != nullptr)
        *refused = 0;
    // Without a session block or host object no hook is called. The answer is 0, with refused left
    // at 0 and the counter unchanged.
    zq_dta_sess* blk = sess_block(ctx);
    if (blk == nullptr || blk->host_obj == nullptr)
        return 0;
    int32_t result = 0;
    int32_t rc = 0;
    // The JSONB hook is used only if the caller allows it, the kind is 0 and the flag is set
    // together. result starts at 2 here, so a hook that succeeds without writing an answer yields
    // 2 and not a false tie.
    if (json && kind == 0 && (flags & DTA_CMP_FLAG_JSONB) != 0) {
        auto fn = hook<dta_hook_jsonb_cmp_fn>(DTA_HOOK_JSONB_CMP);
        result = 2;
        rc = fn != nullptr ? fn(ctx, a, b, &result) : hook_missing(ctx, func);
    } else {
        // A hook that is not installed follows the same path as one that fails: the code from
        // hook_missing becomes rc and is judged by the test below.
        auto fn = hook<dta_hook_lob_cmp_fn>(DTA_HOOK_LOB_CMP);
        rc = fn != nullptr ? fn(ctx, blk->host_obj, blk, a, b, DTA_LOB_CMP_ARG, 0, 0, kind, &result)
                           : hook_missing(ctx, func);
    }
    if (rc < 0) {
        // A refused compare is no answer: the caller's sort, grouping or
        // equality test must see the failure, not a tie.
        zqerr_stk_push_failure(ctx, rc, func);
        // Counted whether or not the caller passed refused, because the node comparators pass null
        // and have no other way to signal the failure through their return value.
        ++t_lob_refusals;
        t_lob_last_refusal = rc;
        if (refused != nullptr)
            *refused = 1;
        return 0;
    }
    return result;
}

}  // namespace ziz_types

extern "C" {

// Defines three C-linkage functions from one value order and one offset, so the state-tested,
// batch-element and state-free forms cannot drift apart. The _ex form takes a bare element on the
// right, not a node.
#define DTA_CMP_DEFINE_FAMILY(name, V, OFF)                                                   \
    int32_t dta_cmp_##name(void* c, const dop_data* l, const dop_data* r, uint16_t f)          \
    {                                                                                         \
        return plain<V, OFF>(c, l, r, f);                                                      \
    }                                                                                         \
    int32_t dta_cmp_##name##_ex(void* c, const dop_data* l, const void* r, uint16_t f)         \
    {                                                                                         \
        return ex<V, OFF>(c, l, r, f);                                                         \
    }                                                                                         \
    int32_t dta_cmp_##name##_without_nullflag(void* c, const dop_data* l, const dop_data* r,   \
                                              uint16_t f)                                     \
    {                                                                                         \
        return bare<V, OFF>(c, l, r, f);                                                       \
    }
// The descending pair is separate from the family macro because not each type needs both forms;
// rowid, for one, has a hand-written descending comparator and no state-free one.
#define DTA_CMP_DEFINE_DESC(name, V, OFF)                                                    \
    int32_t dta_cmp_##name##_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f)  \
    {                                                                                        \
        return desc<V, OFF>(c, l, r, f);                                                      \
    }                                                                                        \
    int32_t dta_cmp_##name##_desc_without_nullflag(void* c, const dop_data* l,               \
                                                   const dop_data* r, uint16_t f)            \
    {                                                                                        \
        return bare_desc<V, OFF>(c, l, r, f);                                                 \
    }

// The name in each row becomes part of the function name, and the tables further down refer to
// those names. A new type needs its row here as well as a place in the tables.
DTA_CMP_DEFINE_FAMILY(int, v_int, kOff4)
DTA_CMP_DEFINE_FAMILY(int64, v_int64, kOff8)
DTA_CMP_DEFINE_FAMILY(float, v_float, kOff4)
DTA_CMP_DEFINE_FAMILY(double, v_double, kOff8)
DTA_CMP_DEFINE_FAMILY(dec, v_dec, kOff4)
DTA_CMP_DEFINE_FAMILY(date, v_date, kOff4)
DTA_CMP_DEFINE_FAMILY(time, v_time, kOff4)
DTA_CMP_DEFINE_FAMILY(timestamp, v_timestamp, kOff4)
DTA_CMP_DEFINE_FAMILY(time_tz, v_time_tz, kOff4)
DTA_CMP_DEFINE_FAMILY(datetime_tz, v_datetime_tz, kOff4)
DTA_CMP_DEFINE_FAMILY(ivym, v_ivym, kOff4)
DTA_CMP_DEFINE_FAMILY(ivdt, v_ivdt, kOff4)
DTA_CMP_DEFINE_FAMILY(rowid, v_rowid, kOff8)

DTA_CMP_DEFINE_DESC(int, v_int, kOff4)
DTA_CMP_DEFINE_DESC(int64, v_int64, kOff8)
DTA_CMP_DEFINE_DESC(float, v_float, kOff4)
DTA_CMP_DEFINE_DESC(double, v_double, kOff8)
DTA_CMP_DEFINE_DESC(dec, v_dec, kOff4)
DTA_CMP_DEFINE_DESC(date, v_date, kOff4)
DTA_CMP_DEFINE_DESC(time, v_time, kOff4)
DTA_CMP_DEFINE_DESC(timestamp, v_timestamp, kOff4)
DTA_CMP_DEFINE_DESC(time_tz, v_time_tz, kOff4)
DTA_CMP_DEFINE_DESC(datetime_tz, v_datetime_tz, kOff4)
DTA_CMP_DEFINE_DESC(ivym, v_ivym, kOff4)
DTA_CMP_DEFINE_DESC(ivdt, v_ivdt, kOff4)
#undef DTA_CMP_DEFINE_FAMILY
#undef DTA_CMP_DEFINE_DESC

int32_t dta_cmp_rowid_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return desc<v_rowid, kOff8>(c, l, r, f);
}
int32_t dta_cmp_real_rowid(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return plain<v_real_rowid, kOff8>(c, l, r, f);
}
int32_t dta_cmp_real_rowid_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return desc<v_real_rowid, kOff8>(c, l, r, f);
}
int32_t dta_cmp_int_not_null(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return bare<v_int, kOff4>(c, l, r, f);
}
int32_t dta_cmp_int64_not_null(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return bare<v_int64, kOff8>(c, l, r, f);
}

/* ---- strings and binaries ---- */

int32_t dta_cmp_str(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return plain<v_str, 0>(c, l, r, f); }
// Uses the comparator that ignores the node's own null flag, in keeping with the caller's promise
// that both sides hold values.
int32_t dta_cmp_str_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return bare<v_str_nn, 0>(c, l, r, f); }
// The blank-aware comparator does not look at null flags, so the state test in the wrapper is what
// orders nulls here.
int32_t dta_cmp_str_with_blank(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return plain<v_str_wb, 0>(c, l, r, f); }
int32_t dta_cmp_str_with_blank_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return bare<v_str_wb, 0>(c, l, r, f); }
int32_t dta_cmp_str_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return desc<v_str, 0>(c, l, r, f); }
int32_t dta_cmp_str_desc_with_blank(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return desc<v_str_wb, 0>(c, l, r, f); }
int32_t dta_cmp_str_desc_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return bare_desc<v_str_nn, 0>(c, l, r, f); }

int32_t dta_cmp_str_ex(void* c, const dop_data* l, const void* r, uint16_t f)
{
    // The temporary node lives on this stack frame and is gone on return. Only the right side gets
    // a value flag; the left node must be known to be non-null.
    const dop_nstr e = entry_node(r);
    return v_str_nn(c, l, &e, f);
}
int32_t dta_cmp_str_ex_with_blank(void* c, const dop_data* l, const void* r, uint16_t f)
{
    const dop_nstr e = entry_node(r);
    return v_str_wb(c, l, &e, f);
}

int32_t dta_cmp_bin(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return plain<v_bin, 0>(c, l, r, f); }
int32_t dta_cmp_bin_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return bare<v_bin, 0>(c, l, r, f); }
int32_t dta_cmp_bin_desc(void* c, const dop_data* l, const dop_data* r, uint16_t f) { return desc<v_bin, 0>(c, l, r, f); }
int32_t dta_cmp_bin_ex(void* c, const dop_data* l, const void* r, uint16_t)
{
    // Works from data and len alone, so blank counts on either side play no part. It calls
    // bin_order32 directly, which spares building a temporary node for the entry.
    const dop_nstr* a = ns(l);
    const auto* e = static_cast<const colstr*>(r);
    return bin_order32(c, a->data, a->len, e->data, e->len);
}

/* ---- LOBs ---- */

int32_t dta_cmp_blob(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    // States are settled first, so the host hook is not asked about nulls.
    const int32_t s = state_order(l, r);
    if (s != 2)
        return s;
    // The JSONB route reports a failure as 2, while the LOB route below reports it as 0. Without a
    // session block the flag is ignored and the LOB route gives 0.
    if ((f & DTA_CMP_FLAG_JSONB) != 0 && ziz_types::sess_block(c) != nullptr)
        return dta_cmp_jsonb(c, l, r, f);
    return lob_node_cmp(c, l, r, 0, f, false, "dta_cmp_blob");
}
int32_t dta_cmp_clob(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    const int32_t s = state_order(l, r);
    return s != 2 ? s : lob_node_cmp(c, l, r, 1, f, false, "dta_cmp_clob");
}
int32_t dta_cmp_blob_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    // The JSONB flag has no effect here, since the JSON argument is false and lob_cmp then takes
    // the LOB hook.
    return lob_node_cmp(c, l, r, 0, f, false, "dta_cmp_blob_without_nullflag");
}
int32_t dta_cmp_clob_without_nullflag(void* c, const dop_data* l, const dop_data* r, uint16_t f)
{
    return lob_node_cmp(c, l, r, 1, f, false, "dta_cmp_clob_without_nullflag");
}
int32_t dta_cmp_blob_ex(void* c, const dop_data* l, const void* r, uint16_t f)
{
    // The hook sees this stack node through a cast, so it is valid for the length of the call and
    // no longer.
    const dop_nstr e = entry_node(r);
    return lob_node_cmp(c, l, reinterpret_cast<const dop_data*>(&e), 0, f, false, "dta_cmp_blob_ex");
}
int32_t dta_cmp_clob_ex(void* c, const dop_data* l, const void* r, uint16_t f)
{
    const dop_nstr e = entry_node(r);
    return lob_node_cmp(c, l, reinterpret_cast<const dop_data*>(&e), 1, f, false, "dta_cmp_clob_ex");
}

int32_t dta_cmp_jsonb(void* c, const dop_data* l, const dop_data* r, uint16_t)
{
    // Answers 2 for a missing hook, a failed hook or one that writes no result, which keeps
    // failure apart from the orders -1, 0 and 1. Such failures do not go through lob_cmp, so the
    // refusal counters do not move.
    const int32_t s = state_order(l, r);
    if (s != 2)
        return s;
    auto fn = ziz_types::hook<dta_hook_jsonb_cmp_fn>(DTA_HOOK_JSONB_CMP);
    int32_t result = 2;
    if (fn == nullptr) {
        ziz_types::hook_missing(c, "dta_cmp_jsonb");
        return 2;
    }
    if (const int32_t rc = fn(c, l, r, &result); rc < 0) {
        zqerr_stk_push_failure(c, rc, "dta_cmp_jsonb");
        return 2;
    }
    return result;
}

/* ---- percent ---- */

double dta_cmp_percent_int(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    // A double holds every int32_t exactly, so even the full range from -2147483648 to 2147483647
    // subtracts without overflow. For lo 10, hi 30 and x 15 the result is 5 / 20 = 0.25. There is
    // no clamping: x 40 gives 1.5. States are not read.
    const double l = reinterpret_cast<const dop_int*>(lo)->val;
    const double h = reinterpret_cast<const dop_int*>(hi)->val;
    return h == l ? 1.0 : (reinterpret_cast<const dop_int*>(x)->val - l) / (h - l);
}
double dta_cmp_percent_int64(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    // Converting first avoids integer overflow in the differences but rounds beyond 2^53. Bounds
    // of 2^53 and 2^53 + 1 become the same double and give 1.0.
    const double l = double(reinterpret_cast<const dop_bigint*>(lo)->val);
    const double h = double(reinterpret_cast<const dop_bigint*>(hi)->val);
    return h == l ? 1.0 : (double(reinterpret_cast<const dop_bigint*>(x)->val) - l) / (h - l);
}
double dta_cmp_percent_float(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    return real_ratio(reinterpret_cast<const dop_real*>(lo)->val,
                      reinterpret_cast<const dop_real*>(x)->val,
                      reinterpret_cast<const dop_real*>(hi)->val, true);
}
double dta_cmp_percent_double(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    return real_ratio(reinterpret_cast<const dop_double*>(lo)->val,
                      reinterpret_cast<const dop_double*>(x)->val,
                      reinterpret_cast<const dop_double*>(hi)->val, false);
}
double dta_cmp_percent_dec(void* c, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    const xdec& l = reinterpret_cast<const dop_dec*>(lo)->val;
    xdec n{}, d{}, q{};
    // The range is computed and tested for zero before x is looked at, so the division below does
    // not meet a zero divisor.
    if (xdec_sub(&reinterpret_cast<const dop_dec*>(hi)->val, &l, &d) < 0 || d.sign == XDEC_SIGN_ZERO)
        return 1.0;
    if (xdec_sub(&reinterpret_cast<const dop_dec*>(x)->val, &l, &n) < 0 || xdec_div(&n, &d, &q) < 0)
        return 1.0;
    // The quotient is decimal until this last step. A failed conversion to double also ends in
    // 1.0.
    int32_t err = 0;
    const double v = xdec_get_double(c, &q, &err, 0);
    return err < 0 ? 1.0 : v;
}
double dta_cmp_percent_str(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    return bytes_ratio(ns(lo), ns(x), ns(hi), true);
}
double dta_cmp_percent_bin(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    // Uncapped, unlike the string form: with lo 10, hi 20 and x 30 in hexadecimal the result is 32
    // / 16 = 2.0, where the string form would give 1.0.
    return bytes_ratio(ns(lo), ns(x), ns(hi), false);
}
double dta_cmp_percent_date(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    // Turns a date into a day number, so month and year lengths are accounted for and the time of
    // day plays no part. Between the 1st and the 11th of a month, the 6th gives 5 / 10 = 0.5.
    auto days = [](const dop_data* n) {
        int32_t y = 0, m = 0, d = 0;
        zqtime_decode_date(&reinterpret_cast<const dop_time*>(n)->val, &y, &m, &d);
        return double(zqtime_calc_n_days_from_zero(y, m, d));
    };
    const double l = days(lo), h = days(hi);
    return h == l ? 1.0 : (days(x) - l) / (h - l);
}
double dta_cmp_percent_time(void* c, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    // Shares its work with the timestamp form; the two differ in the qualifier handed to the
    // interval subtraction.
    return time_ratio(c, lo, x, hi, 0x0990);
}
double dta_cmp_percent_timestamp(void* c, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    return time_ratio(c, lo, x, hi, 0x0690);
}
double dta_cmp_percent_ivym(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    const interval_ym& l = reinterpret_cast<const dop_ivym*>(lo)->val;
    interval_ym n{}, d{};
    // Both differences are taken from lo, and a failure in either gives 1.0. Equal bounds make the
    // second sum 0, which ratio also answers with 1.0.
    if (interval_ym_sub(&reinterpret_cast<const dop_ivym*>(x)->val, &l, &n) < 0 ||
        interval_ym_sub(&reinterpret_cast<const dop_ivym*>(hi)->val, &l, &d) < 0)
        return 1.0;
    return ratio(zqtime_iv_ym_sum(&n), zqtime_iv_ym_sum(&d));
}
double dta_cmp_percent_ivdt(void*, const dop_data* lo, const dop_data* x, const dop_data* hi)
{
    const interval_dt& l = reinterpret_cast<const dop_ivdt*>(lo)->val;
    interval_dt n{}, d{};
    if (interval_dt_sub(&reinterpret_cast<const dop_ivdt*>(x)->val, &l, &n) < 0 ||
        interval_dt_sub(&reinterpret_cast<const dop_ivdt*>(hi)->val, &l, &d) < 0)
        return 1.0;
    return ratio(double(zqtime_iv_dt_sum(&n)), double(zqtime_iv_dt_sum(&d)));
}

/* ---- tables ---- */

#define DTA_CMP_ROWS(S, I, I64, DEC, FL, DBL, BLOB, DATE, TIME, TS, BIN, CLOB, YM, DT, TTZ, DTZ, RD) \
    {S, S, S, I, nullptr, I, I, I, I64, DEC, FL, DBL, BLOB, nullptr, DATE, TIME, TS, BIN, BIN,       \
     CLOB, YM, DT, TTZ, DTZ, DEC, DEC, TS, DTZ, RD, nullptr, S}

// Indexed directly by type code, so the position of an entry is its meaning. Codes 4, 13 and 29
// have no comparator. The shared row macro keeps the four comparator tables in the same order.
const dta_cmp_fun dta_cmp_fun_cluster[DTA_CMP_FUN_CLUSTER_SIZE] = DTA_CMP_ROWS(
    dta_cmp_str, dta_cmp_int, dta_cmp_int64, dta_cmp_dec, dta_cmp_float, dta_cmp_double,
    dta_cmp_blob, dta_cmp_date, dta_cmp_time, dta_cmp_timestamp, dta_cmp_bin, dta_cmp_clob,
    dta_cmp_ivym, dta_cmp_ivdt, dta_cmp_time_tz, dta_cmp_datetime_tz, dta_cmp_rowid);

// Differs from the default table in the string entries alone, at codes 0, 1, 2 and 30.
const dta_cmp_fun dta_cmp_with_blank_fun_cluster[DTA_CMP_FUN_CLUSTER_SIZE] = DTA_CMP_ROWS(
    dta_cmp_str_with_blank, dta_cmp_int, dta_cmp_int64, dta_cmp_dec, dta_cmp_float,
    dta_cmp_double, dta_cmp_blob, dta_cmp_date, dta_cmp_time, dta_cmp_timestamp, dta_cmp_bin,
    dta_cmp_clob, dta_cmp_ivym, dta_cmp_ivdt, dta_cmp_time_tz, dta_cmp_datetime_tz,
    dta_cmp_rowid);

const dta_cmp_ex_fun dta_cmp_fun_ex_cluster[DTA_CMP_FUN_CLUSTER_SIZE] = DTA_CMP_ROWS(
    dta_cmp_str_ex, dta_cmp_int_ex, dta_cmp_int64_ex, dta_cmp_dec_ex, dta_cmp_float_ex,
    dta_cmp_double_ex, dta_cmp_blob_ex, dta_cmp_date_ex, dta_cmp_time_ex, dta_cmp_timestamp_ex,
    dta_cmp_bin_ex, dta_cmp_clob_ex, dta_cmp_ivym_ex, dta_cmp_ivdt_ex, dta_cmp_time_tz_ex,
    dta_cmp_datetime_tz_ex, dta_cmp_rowid_ex);

// For callers that have ruled out nulls beforehand; the entries do not test states.
const dta_cmp_fun dta_cmp_fun_without_nullflag_cluster[DTA_CMP_FUN_CLUSTER_SIZE] = DTA_CMP_ROWS(
    dta_cmp_str_without_nullflag, dta_cmp_int_without_nullflag, dta_cmp_int64_without_nullflag,
    dta_cmp_dec_without_nullflag, dta_cmp_float_without_nullflag,
    dta_cmp_double_without_nullflag, dta_cmp_blob_without_nullflag,
    dta_cmp_date_without_nullflag, dta_cmp_time_without_nullflag,
    dta_cmp_timestamp_without_nullflag, dta_cmp_bin_without_nullflag,
    dta_cmp_clob_without_nullflag, dta_cmp_ivym_without_nullflag, dta_cmp_ivdt_without_nullflag,
    dta_cmp_time_tz_without_nullflag, dta_cmp_datetime_tz_without_nullflag,
    dta_cmp_rowid_without_nullflag);
#undef DTA_CMP_ROWS

/* The percent table: no LOB, ROWID or row 30; zoned times share the plain
   time and timestamp members. */
const dta_cmp_percent_fun dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_CLUSTER_SIZE] = {
    dta_cmp_percent_str, dta_cmp_percent_str, dta_cmp_percent_str, dta_cmp_percent_int,
    nullptr, dta_cmp_percent_int, dta_cmp_percent_int, dta_cmp_percent_int,
    dta_cmp_percent_int64, dta_cmp_percent_dec, dta_cmp_percent_float, dta_cmp_percent_double,
    nullptr, nullptr, dta_cmp_percent_date, dta_cmp_percent_time, dta_cmp_percent_timestamp,
    dta_cmp_percent_bin, dta_cmp_percent_bin, nullptr, dta_cmp_percent_ivym,
    dta_cmp_percent_ivdt, dta_cmp_percent_time, dta_cmp_percent_timestamp, dta_cmp_percent_dec,
    dta_cmp_percent_dec, dta_cmp_percent_timestamp, dta_cmp_percent_timestamp, nullptr, nullptr};

/* ---- lookups ---- */

dta_cmp_fun dta_cmp_fun_search(void* ctx, uint16_t code)
{
    // The bound protects the table read, but a code inside it may still yield null, so the caller
    // must test the result before calling it.
    if (code >= DTA_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    // Blank handling is switched for NTYPE_VARCHAR alone; other string codes keep the table's
    // comparator whatever the session says.
    if (code == NTYPE_VARCHAR && ziz_types::blank_significant(ctx))
        return dta_cmp_str_with_blank;
    return dta_cmp_fun_cluster[code];
}

dta_cmp_fun dta_cmp_fun_search_ex(uint16_t code)
{
    if (code >= DTA_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    // With no context to ask, the choice follows the process-wide pad mode. Despite the suffix,
    // this returns a comparator of two nodes, not one that takes a batch element.
    if (code == NTYPE_VARCHAR && global_dta_var.blank_pad_mode == 1)
        return dta_cmp_str_with_blank;
    return dta_cmp_fun_cluster[code];
}

dta_cmp_fun dta_cmp_with_blank_fun_search(uint16_t code)
{
    return code >= DTA_CMP_FUN_CLUSTER_SIZE ? nullptr : dta_cmp_with_blank_fun_cluster[code];
}

dta_cmp_ex_fun dta_cmp_fun_ex_search(void* ctx, uint16_t code)
{
    if (code >= DTA_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    // Mirrors the choice made for node comparators, so a node against a batch entry and a node
    // against a node follow the same session blank rule.
    if (code == NTYPE_VARCHAR && ziz_types::blank_significant(ctx))
        return dta_cmp_str_ex_with_blank;
    return dta_cmp_fun_ex_cluster[code];
}

dta_cmp_ex_fun dta_cmp_fun_ex_search2(uint16_t code)
{
    if (code >= DTA_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    // Takes the blank-aware form for NTYPE_VARCHAR unconditionally, with neither session nor
    // global setting consulted.
    return code == NTYPE_VARCHAR ? dta_cmp_str_ex_with_blank : dta_cmp_fun_ex_cluster[code];
}

dta_cmp_fun dta_cmp_fun_without_nullflag_search(void* ctx, uint16_t code)
{
    if (code >= DTA_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    if (code == NTYPE_VARCHAR && ziz_types::blank_significant(ctx))
        return dta_cmp_str_with_blank_without_nullflag;
    return dta_cmp_fun_without_nullflag_cluster[code];
}

dta_cmp_percent_fun dta_cmp_percent_fun_search(uint16_t code)
{
    // This table has its own size, so its bound must not be swapped for that of the comparator
    // tables. Null comes back for types without a percent function as well as for codes out of
    // range.
    return code >= DTA_CMP_PERCENT_CLUSTER_SIZE ? nullptr : dta_cmp_percent_fun_cluster[code];
}

}  // extern "C"
