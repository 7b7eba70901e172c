/* Casts into numbers and the cast table: integers of every width, BIT,
   decimals, REAL and DOUBLE; the dispatcher that picks a target's cast,
   and the in-place cast between numeric nodes. Floating sources never
   reach an integer conversion out of its range: NaN, infinities and
   out-of-range values are overflows. */
#include "types/typ_cast.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "scalar/float_text.h"
#include "scalar/hex_text.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "scalar/xdec_text.h"
#include "types/int_text.h"
#include "types/typ_cast_util.h"
#include "types/typ_same.h"
#include "types/types_local.h"

using namespace ziz_types;

namespace ziz_types {

// Falls back to '.' both when the session has no block and when the block's character is still
// NUL, so the decimal parser is not handed a NUL separator.
char cast_decimal_char(void* session)
{
    const zq_dta_sess* blk = sess_block(session);
    return blk != nullptr && blk->decimal_char != '\0' ? blk->decimal_char : '.';
}

// When set, an out-of-range value cast to REAL becomes an infinity in dop_data_cast_float instead
// of an overflow error; it also changes the last argument given to xdec_get_double in
// source_double.
bool cast_float_mode(void* session) { return ini_get_value2(session, INI_PARA_FLOAT_MODE) != 0; }

// Hands the code back unchanged so that callers can record and return in one statement. Each level
// that calls it adds its own entry, so a cast failing under dop_data_cast_ex can leave one entry
// for the cast function and one for the dispatcher.
int32_t cast_fail(void* session, int32_t code, const char* func)
{
    zqerr_stk_push_failure(session, code, func);
    return code;
}

float cast_narrow(double d)
{
    // NaN goes first because the sign test below is false for it and could not tell it from a
    // negative overflow.
    if (std::isnan(d))
        return std::numeric_limits<float>::quiet_NaN();
    // Converting a double outside the float range is undefined in C++, so such values become a
    // signed infinity by hand: 1e300 gives +infinity, -1e300 gives -infinity.
    if (ntype_is_float_overflow(d) != 0)
        return d > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace ziz_types

namespace {

/* A floating value truncated toward zero into [lo, hi]; false for NaN,
   infinities and values outside. */
bool trunc_in(double d, int64_t lo, int64_t hi, int64_t* out)
{
    if (!std::isfinite(d))
        return false;
    // The fraction is dropped before the range test, so with the 32-bit limits 2147483647.9 still
    // passes as 2147483647 while 2147483648.0 fails. The 64-bit maximum itself rounds up to 2^63
    // as a double, so comparing with hi alone would let 2^63 through; that is why it has its own
    // test.
    const double t = std::trunc(d);
    /* 2^63 is the first double beyond the 64-bit range. */
    if (t < static_cast<double>(lo) || t >= 9223372036854775808.0 || t > static_cast<double>(hi))
        return false;
    *out = static_cast<int64_t>(t);
    // Repeats the limits in exact integers, since the comparisons above used bounds converted to
    // double.
    return *out >= lo && *out <= hi;
}

// Every code but REAL is read as a DOUBLE, so the caller must have established that the source is
// one of the two.
double float_of(uint32_t code, const dop_data* n)
{
    return code == NTYPE_REAL ? double{reinterpret_cast<const dop_real*>(n)->val}
                              : reinterpret_cast<const dop_double*>(n)->val;
}

/* The integer of a string source; -2004 when it does not read. */
int32_t parse_int(const dop_nstr* s, int64_t* out, int32_t* parser_code)
{
    int32_t code = 0;
    *out = nstr_to_lint64(reinterpret_cast<const char*>(s->data), cast_text_len(s, 65535), &code);
    *parser_code = code;
    // The parser's own code travels separately in parser_code, since the return value collapses
    // every parse failure into one code.
    return code < 0 ? kCastUnsupported : 0;
}

// Returns a negative code when v does not fit the target. BIGINT takes the default branch, as any
// int64_t fits it.
int32_t check_range(uint32_t target, int64_t v)
{
    switch (target) {
    case NTYPE_TINYINT: return ntype_is_tint_overflow(v);
    case NTYPE_SMALLINT: return ntype_is_sint_overflow(v);
    case NTYPE_INT: return ntype_is_lint_overflow(v);
    default: return 0;
    }
}

/* Casts into TINYINT, SMALLINT, INTEGER and BIGINT. */
int32_t cast_integer(void* session, uint32_t target, const ntype* st, const dop_data* src,
                     dop_data* dst, const char* func)
{
    const uint32_t sc = st->code;
    // Each source kind is first reduced to this 64-bit value; the target's width is checked once,
    // after the branches. A REAL of 300.7 cast to TINYINT thus becomes 300 here and is judged by
    // check_range.
    int64_t v = 0;
    int32_t rc = 0;
    if (cast_is_str_code(sc)) {
        int32_t parser = 0;
        rc = parse_int(cast_nstr(src), &v, &parser);
        if (rc < 0) {
            // The two narrowest targets record the parser's specific code as well, beneath the
            // general one pushed next.
            if (target == NTYPE_TINYINT || target == NTYPE_SMALLINT)
                zqerr_stk_push_failure(session, parser, func);
            return cast_fail(session, rc, func);
        }
    } else if (cast_is_int_code(sc)) {
        v = cast_int_of(sc, src);
    } else if (cast_is_dec_code(sc)) {
        if (target == NTYPE_BIGINT) {
            rc = xdec_get_int64(dec_of(src), &v);
        } else {
            // The narrower targets read the decimal as 32 bits, so a value beyond INTEGER already
            // fails here; TINYINT and SMALLINT are narrowed further by check_range.
            int32_t i = 0;
            rc = xdec_get_int(dec_of(src), &i);
            v = i;
        }
        if (rc < 0)
            return cast_fail(session, rc, func);
    } else if (sc == NTYPE_REAL || sc == NTYPE_DOUBLE) {
        // These limits only make the conversion from floating point well defined; for TINYINT and
        // SMALLINT they are wider than the target.
        const int64_t lo = target == NTYPE_BIGINT ? std::numeric_limits<int64_t>::min() : INT32_MIN;
        const int64_t hi = target == NTYPE_BIGINT ? std::numeric_limits<int64_t>::max() : INT32_MAX;
        if (!trunc_in(float_of(sc, src), lo, hi, &v))
            return cast_fail(session, kCastOverflow, func);
    } else {
        return cast_fail(session, kCastInvalidType, func);
    }
    rc = check_range(target, v);
    if (rc < 0)
        return cast_fail(session, rc, func);
    // BIGINT has its own node layout, while the three narrower types share the 32-bit dop_int. The
    // narrowing cast loses nothing because check_range has already passed.
    if (target == NTYPE_BIGINT)
        reinterpret_cast<dop_bigint*>(dst)->val = v;
    else
        reinterpret_cast<dop_int*>(dst)->val = static_cast<int32_t>(v);
    return 0;
}

/* The value of a BINARY or VARBINARY source read as a big-endian integer. */
int32_t binary_int(const dop_data* src, int64_t* v)
{
    const dop_nstr* s = cast_nstr(src);
    return nbin_to_lint64(s->data, s->len, v);
}

/* The double of a source for the REAL and DOUBLE casts; -2004 for a source
   without one. */
int32_t source_double(void* session, const ntype* st, const dop_data* src, double* d)
{
    // Failures are returned without being recorded, which leaves the caller free to replace the
    // code before it reaches the error stack.
    const uint32_t sc = st->code;
    if (cast_is_str_code(sc)) {
        const dop_nstr* s = cast_nstr(src);
        const int32_t rc = zq_double_from_char(reinterpret_cast<const char*>(s->data), s->len, d, 0);
        // Positive codes are folded into 0 because the callers run their range checks only when
        // the result equals 0.
        return rc < 0 ? rc : 0;
    }
    if (cast_is_int_code(sc)) {
        *d = static_cast<double>(cast_int_of(sc, src));
        return 0;
    }
    if (cast_is_dec_code(sc)) {
        int32_t err = 0;
        *d = xdec_get_double(session, dec_of(src), &err, cast_float_mode(session) ? 0 : 1);
        return err < 0 ? err : 0;
    }
    if (sc == NTYPE_REAL || sc == NTYPE_DOUBLE) {
        *d = float_of(sc, src);
        return 0;
    }
    if (ntype_is_binary(sc)) {
        int64_t v = 0;
        const int32_t rc = binary_int(src, &v);
        *d = static_cast<double>(v);
        return rc < 0 ? rc : 0;
    }
    // dop_data_cast_float reports this code as it is, while dop_data_cast_double turns it into the
    // invalid-type code.
    return kCastUnsupported;
}

}  // namespace

// The four integer entry points exist to fit the signature of the cast table. They ignore the
// memory object and the target type, and pass their own name for the error stack.
int32_t dop_data_cast_int64(void* s, rt_memobj*, const ntype* st, const ntype*, const dop_data* src,
                            dop_data* dst)
{
    return cast_integer(s, NTYPE_BIGINT, st, src, dst, "dop_data_cast_int64");
}

int32_t dop_data_cast_int(void* s, rt_memobj*, const ntype* st, const ntype*, const dop_data* src,
                          dop_data* dst)
{
    return cast_integer(s, NTYPE_INT, st, src, dst, "dop_data_cast_int");
}

int32_t dop_data_cast_smallint(void* s, rt_memobj*, const ntype* st, const ntype*,
                               const dop_data* src, dop_data* dst)
{
    return cast_integer(s, NTYPE_SMALLINT, st, src, dst, "dop_data_cast_smallint");
}

int32_t dop_data_cast_tinyint(void* s, rt_memobj*, const ntype* st, const ntype*,
                              const dop_data* src, dop_data* dst)
{
    return cast_integer(s, NTYPE_TINYINT, st, src, dst, "dop_data_cast_tinyint");
}

// Does not record its failures; it only returns the code, and dop_data_cast_ex pushes the entry.
int32_t dop_data_cast_bit(void*, rt_memobj*, const ntype* st, const ntype*, const dop_data* src,
                          dop_data* dst)
{
    const uint32_t sc = st->code;
    int32_t bit;
    if (cast_is_str_code(sc)) {
        int64_t v = 0;
        int32_t parser = 0;
        if (parse_int(cast_nstr(src), &v, &parser) < 0)
            return kCastUnsupported;
        // The unsigned conversion lets one comparison reject negatives too: -1 becomes 2^64 - 1,
        // which is above 1.
        if (static_cast<uint64_t>(v) > 1)
            return kCastOverflow;
        bit = static_cast<int32_t>(v);
    } else if (cast_is_int_code(sc)) {
        // Integers follow a looser rule than strings: 5 becomes 1 here, whereas the text '5' is an
        // overflow above.
        bit = cast_int_of(sc, src) != 0 ? 1 : 0;
    } else {
        return kCastInvalidType;
    }
    reinterpret_cast<dop_int*>(dst)->val = bit;
    return 0;
}

int32_t dop_data_cast_xdec(void* session, rt_memobj*, const ntype* st, const ntype* tt,
                           const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_xdec";
    const uint32_t sc = st->code;
    // The decimal is built directly in the target node, with the target type's len as precision
    // and its scale, so dst holds no dependable value after a failure.
    xdec* out = &reinterpret_cast<dop_dec*>(dst)->val;
    int32_t rc;
    if (cast_is_str_code(sc)) {
        const dop_nstr* s = cast_nstr(src);
        rc = xdec_from_char_with_len_prec(session, reinterpret_cast<const char*>(s->data), s->len,
                                          tt->len, tt->scale, cast_decimal_char(session), out);
    } else if (cast_is_int_code(sc)) {
        rc = xdec_from_int64_with_len_prec(cast_int_of(sc, src), tt->len, tt->scale, out);
    } else if (sc == NTYPE_REAL) {
        const float f = reinterpret_cast<const dop_real*>(src)->val;
        rc = ntype_is_float_overflow(f);
        if (rc == 0)
            rc = xdec_from_float_with_len_prec(session, tt->len, tt->scale, out, f);
    } else if (sc == NTYPE_DOUBLE) {
        const double d = reinterpret_cast<const dop_double*>(src)->val;
        // NaN is ruled out explicitly, and the conversion below runs only when rc is still 0.
        rc = std::isnan(d) ? kCastOverflow : ntype_is_double_overflow(d);
        if (rc == 0)
            rc = xdec_from_double_with_len_prec(session, tt->len, tt->scale, out, d);
    } else if (ntype_is_binary(sc)) {
        int64_t v = 0;
        rc = binary_int(src, &v);
        if (rc >= 0)
            rc = xdec_from_int64_with_len_prec(v, tt->len, tt->scale, out);
    } else {
        rc = kCastUnsupported;
    }
    // Only negative codes are failures; a positive code from a conversion is reported as success.
    return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
}

int32_t dop_data_cast_float(void* session, rt_memobj*, const ntype* st, const ntype*,
                            const dop_data* src, dop_data* dst)
{
    double d = 0;
    int32_t rc = source_double(session, st, src, &d);
    // With float mode on this test is skipped, and cast_narrow then stores an infinity for a value
    // too large for REAL.
    if (rc == 0 && !cast_float_mode(session) && ntype_is_float_overflow(d) != 0)
        rc = kCastOverflow;
    if (rc < 0)
        return cast_fail(session, rc, "dop_data_cast_float");
    reinterpret_cast<dop_real*>(dst)->val = cast_narrow(d);
    return 0;
}

int32_t dop_data_cast_double(void* session, rt_memobj*, const ntype* st, const ntype*,
                             const dop_data* src, dop_data* dst)
{
    double d = 0;
    int32_t rc = source_double(session, st, src, &d);
    if (rc == kCastUnsupported)
        rc = kCastInvalidType;
    if (rc == 0 && cast_is_str_code(st->code) && !cast_float_mode(session) &&
        ntype_is_float_overflow(d) != 0)
        rc = kCastOverflow;
    if (rc < 0)
        return cast_fail(session, rc, "dop_data_cast_double");
    reinterpret_cast<dop_double*>(dst)->val = d;
    return 0;
}

// The position in the table is the target's type code, so entries must keep the order of the
// codes. An empty slot makes dop_data_cast_ex fail as forbidden and dop_data_can_cast answer 0.
// Functions that fill several slots receive the target type and can tell the codes apart by it.
const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_COUNT] = {
    dop_data_cast_str,        dop_data_cast_str,      dop_data_cast_str,
    dop_data_cast_bit,        nullptr,                dop_data_cast_tinyint,
    dop_data_cast_smallint,   dop_data_cast_int,      dop_data_cast_int64,
    dop_data_cast_xdec,       dop_data_cast_float,    dop_data_cast_double,
    dop_data_cast_blob,       nullptr,                dop_data_cast_date,
    dop_data_cast_time,       dop_data_cast_datetime, dop_data_cast_binary,
    dop_data_cast_binary,     dop_data_cast_clob,     nullptr,
    nullptr,                  dop_data_cast_datetime_tz, dop_data_cast_datetime_tz,
    nullptr,                  nullptr,                dop_data_cast_datetime,
    dop_data_cast_datetime_tz, dop_data_cast_rowid,   nullptr,
};

int32_t dop_data_cast_ex(void* session, rt_memobj* mem, const ntype* st, const ntype* tt,
                         const dop_data* src, dop_data* dst)
{
    // A string-like target gets an empty header pointing at its inline buffer before any early
    // return, so even a null result has a valid data pointer. The old owner is overwritten, not
    // released, so a buffer dst still held must be dealt with by the caller beforehand.
    if (has_nstr_payload(tt->code)) {
        dop_nstr* n = cast_nstr(dst);
        n->flag = 0;
        n->len = 0;
        n->n_blank = 0;
        n->data = n->inline_data;
        n->owner = nullptr;
    } else {
        dst->flag = 0;
    }
    dst->flag = src->flag;
    /* Null, special null and the two key bounds carry no value. */
    if (DOP_FLAG_IS_NULL(src->flag) || src->flag == DOP_FLAG_SPECIAL_NULL ||
        src->flag == DOP_FLAG_MIN || src->flag == DOP_FLAG_MAX)
        return 0;
    // Types that match for assignment bypass the table, and the result of dop_assign is returned
    // without an entry being pushed here.
    if (ntype_is_same_for_assign(session, tt, st))
        return dop_assign(session, mem, src, dst, tt);
    // The bound is tested before indexing because the table has no slot for codes of 30 and above.
    const dop_data_cast_fn fn = tt->code < DOP_CAST_FUN_COUNT ? dop_data_cast_fun_arr[tt->code]
                                                              : nullptr;
    if (fn == nullptr)
        return cast_fail(session, kCastForbidden, "dop_data_cast_ex");
    const int32_t rc = fn(session, mem, st, tt, src, dst);
    return rc < 0 ? cast_fail(session, rc, "dop_data_cast_ex") : 0;
}

// Apart from the same-type case the answer depends on the target alone, so 1 does not promise
// success: DOUBLE to BIT is accepted here, yet dop_data_cast_bit refuses a DOUBLE source.
int32_t dop_data_can_cast(void* session, const ntype* st, const ntype* tt)
{
    if (ntype_is_same(session, st, tt))
        return 1;
    return tt->code < DOP_CAST_FUN_COUNT && dop_data_cast_fun_arr[tt->code] != nullptr;
}

int32_t dop_data_cast(void* session, rt_memobj*, const ntype* st, const ntype* tt,
                      const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast";
    // Only the flag is set up, with no string header, so this cast suits numeric nodes only. Each
    // branch reads the source value before writing the target, which lets src and dst be the same
    // node.
    dst->flag = src->flag;
    if (DOP_FLAG_IS_NULL(src->flag) || src->flag == DOP_FLAG_SPECIAL_NULL ||
        src->flag == DOP_FLAG_MIN || src->flag == DOP_FLAG_MAX)
        return 0;
    const uint32_t sc = st->code, tc = tt->code;
    const bool int_src = sc == NTYPE_TINYINT || sc == NTYPE_SMALLINT || sc == NTYPE_INT ||
                         sc == NTYPE_BIGINT;
    switch (tc) {
    case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: {
        // Equal types are refused rather than copied, so the caller has to handle that case before
        // calling.
        if (!int_src || sc == tc)
            return cast_fail(session, kCastInvalidType, kFunc);
        const int64_t v = cast_int_of(sc, src);
        const int32_t rc = check_range(tc, v);
        if (rc < 0)
            return cast_fail(session, rc, kFunc);
        reinterpret_cast<dop_int*>(dst)->val = static_cast<int32_t>(v);
        return 0;
    }
    // No range check is needed, since each accepted integer source fits in 64 bits.
    case NTYPE_BIGINT:
        if (!int_src || sc == tc)
            return cast_fail(session, kCastInvalidType, kFunc);
        reinterpret_cast<dop_bigint*>(dst)->val = cast_int_of(sc, src);
        return 0;
    case NTYPE_REAL:
        if (int_src) {
            // Large integers round to the nearest float: 16777217 is stored as 16777216.
            reinterpret_cast<dop_real*>(dst)->val = static_cast<float>(cast_int_of(sc, src));
            return 0;
        }
        if (sc == NTYPE_DOUBLE) {
            const double d = reinterpret_cast<const dop_double*>(src)->val;
            // Float mode plays no part here: a DOUBLE too large for REAL is an overflow whatever
            // the setting, unlike in dop_data_cast_float.
            if (ntype_is_float_overflow(d) != 0)
                return cast_fail(session, kCastOverflow, kFunc);
            reinterpret_cast<dop_real*>(dst)->val = cast_narrow(d);
            return 0;
        }
        return cast_fail(session, kCastInvalidType, kFunc);
    case NTYPE_DOUBLE:
        if (int_src) {
            // Exact up to 2^53 in magnitude; beyond that a BIGINT may round, as 9007199254740993
            // does to 9007199254740992.
            reinterpret_cast<dop_double*>(dst)->val = static_cast<double>(cast_int_of(sc, src));
            return 0;
        }
        if (sc == NTYPE_REAL) {
            reinterpret_cast<dop_double*>(dst)->val = reinterpret_cast<const dop_real*>(src)->val;
            return 0;
        }
        return cast_fail(session, kCastInvalidType, kFunc);
    // Targets such as decimals and strings end here even where the cast table has a function for
    // them; those go through dop_data_cast_ex.
    default: return cast_fail(session, kCastUnsupported, kFunc);
    }
}
