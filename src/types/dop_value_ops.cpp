/* Values against their types. Fitting reads the MySQL fault tolerance,
   COMPATIBLE_MODE and the session's two strictness switches per call;
   arithmetic works on copies and writes the left node only on success, so
   a failure leaves it as it was. */
#include "types/dop_value_ops.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/validate.h"
#include "common/err_catalog.h"
#include "params/ini_info.h"
#include "scalar/cur_time.h"
#include "scalar/datetime_interval.h"
#include "scalar/interval_arith.h"
#include "scalar/mb_string.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "scalar/zqtime_cmp.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"
#include "types/types_local.h"

namespace {

using ziz_types::as_int;
using ziz_types::as_nstr;
using ziz_types::kUnsupported;
using ziz_types::lob_check_fn;

// Returned bare by the integer and floating division workers; the floating ones also give it for a
// NaN divisor.
constexpr int32_t kDivideZero = -6103;
constexpr uint16_t kBfileLen = 512;
constexpr uint16_t kBfileScale = 6;
// Upper bound on the blanks a right operand may bring to dop_data_add_str; they become the pending
// blanks of the joined string.
constexpr uint32_t kMaxRightBlanks = 32767;

using vector_fit_fn = int32_t (*)(void* session, dop_data* node, const ntype* type);

// These accessors reinterpret the node without looking at its type, so the caller must already
// have chosen the layout from the type code.
dop_bigint* as_big(dop_data* n) { return reinterpret_cast<dop_bigint*>(n); }
const dop_bigint* as_big(const dop_data* n) { return reinterpret_cast<const dop_bigint*>(n); }
xdec* as_dec(dop_data* n) { return &reinterpret_cast<dop_dec*>(n)->val; }
const xdec* as_dec(const dop_data* n) { return &reinterpret_cast<const dop_dec*>(n)->val; }
zqtime* as_time(dop_data* n) { return &reinterpret_cast<dop_time*>(n)->val; }
const zqtime* as_time(const dop_data* n) { return &reinterpret_cast<const dop_time*>(n)->val; }

// Records the failure on the error stack and hands the same code back, so a caller can push and
// return in one expression. The fitting code uses it; the arithmetic below returns its codes
// without pushing them.
int32_t pushed(void* session, int32_t rc, const char* func)
{
    zqerr_stk_push_failure(session, rc, func);
    return rc;
}

bool tolerant(void* session) { return dta_var_get_my_fault_tolerant(session) != 0; }

bool oracle(void* session) { return dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_ORACLE; }

// A session without a block counts as having the switch off, so the null test must come before the
// read.
bool switch_a(void* session)
{
    const zq_dta_sess* s = ziz_types::sess_block(session);
    return s != nullptr && s->strict_a != 0;
}

// Character limits and VARBINARY ask for both switches, the VARCHAR byte limit only for strict_a,
// and BINARY for neither. Swapping one helper for the other changes which sessions get an error
// instead of a cut.
bool either_switch(void* session)
{
    const zq_dta_sess* s = ziz_types::sess_block(session);
    return s != nullptr && (s->strict_a != 0 || s->strict_b != 0);
}

// When this is on, the infinity and FLT_MAX checks of float_result and double_result are skipped.
bool float_mode(void* session) { return ini_get_value2(session, INI_PARA_FLOAT_MODE) != 0; }

// Rounds into a local and copies it back only after success, so a refused precision leaves the
// node's time as it was.
int32_t round_time(void* session, dop_data* node, int32_t precision)
{
    zqtime out{};
    const int32_t rc = zqtime_round_by_prec(session, as_time(node), precision, &out);
    if (rc < 0)
        return pushed(session, rc, "dop_adjust_value");
    *as_time(node) = out;
    return 0;
}

/* Zero bytes after a BINARY value up to its declared length. */
int32_t pad_binary(void* session, rt_memobj* memobj, dop_nstr* s, uint32_t len)
{
    // The caller guarantees that s->len is below len, which keeps the memset size from wrapping.
    // Bytes held elsewhere move into the inline buffer first, and s->len changes last because both
    // the move and the fill need the old length.
    if (len <= NSTR_INLINE_LEN) {
        if (s->data != s->inline_data)
            std::memmove(s->inline_data, s->data, s->len);
        std::memset(s->inline_data + s->len, 0, len - s->len);
        s->data = s->inline_data;
        s->len = len;
        return 0;
    }
    // The buffer starts as len zero bytes and the value is copied over its front, so the padding
    // is already in place when the whole is assigned to the node.
    std::vector<uint8_t> padded(len, 0);
    std::memcpy(padded.data(), s->data, s->len);
    const int32_t rc = binary_assign_const_ex(session, memobj, s, len, padded.data());
    return rc < 0 ? pushed(session, rc, "dop_adjust_value") : 0;
}

// The tests run in order: the BFILE shape, types with a fixed character length, the byte limit,
// then the character limit. The first two return at once, so the later limits never apply to them.
int32_t adjust_varchar(void* session, rt_memobj* memobj, const ntype* type, dop_nstr* s)
{
    if (type->len == kBfileLen && type->scale == kBfileScale) {
        // The helper takes a 16-bit length, so a longer value is capped first. A plain cast would
        // wrap: 65541 bytes would be seen as 5.
        uint16_t n = static_cast<uint16_t>(s->len > 0xFFFF ? 0xFFFF : s->len);
        const int32_t rc = utl_trunc_bfile_id_ex(reinterpret_cast<const char*>(s->data), &n);
        if (rc < 0)
            return pushed(session, rc, "dop_adjust_value");
        s->len = n;
        s->n_blank = 0;
        return 0;
    }
    if (ntype_is_fix_clen(session, type))
        return nstr_adjust_char_clen(session, memobj, s, type);

    // Real bytes and pending blanks are judged apart. Too many bytes is an error unless the
    // session is tolerant with strict_a off. Excess blanks are an error in Oracle mode and are
    // otherwise dropped: with len 10, 8 bytes and 5 blanks, n_blank becomes 2.
    if (s->len > type->len) {
        if (!tolerant(session) || switch_a(session))
            return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_value");
        nstr_trunc_value(session, memobj, s, type->len);
    } else if (s->len + s->n_blank > type->len) {
        if (oracle(session))
            return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_value");
        s->n_blank = type->len - s->len;
    }
    // A character takes at least one byte, so a value whose bytes and blanks are within char_len
    // cannot exceed it in characters. That spares the count; only longer values are scanned.
    if (ntype_is_clen(session, type) && s->len + s->n_blank > type->char_len) {
        uint32_t tail = 0;
        const uint32_t chars =
            zq_mbstrlen_end(reinterpret_cast<const char*>(s->data), s->len, &tail);
        // Each of the tail bytes left over by the count weighs as one character here, and
        // dop_adjust_clen_value uses the same measure.
        if (chars + s->n_blank + tail > type->char_len)
            return dop_adjust_clen_value(session, memobj, s, chars, tail, type->char_len);
    }
    return 0;
}

}  // namespace

// Brings a string down to limit characters, given its counted characters and leftover tail bytes.
// It expects chars, tail and n_blank together to exceed limit, as adjust_varchar checks; otherwise
// the last step would add blanks instead of removing them. Cutting bytes needs tolerance with both
// switches off, while dropping blanks depends on Oracle mode alone.
int32_t dop_adjust_clen_value(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t chars,
                              uint32_t tail, uint32_t limit)
{
    const bool may_cut = tolerant(session) && !either_switch(session);
    if (chars > limit) {
        if (!may_cut)
            return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_clen_value");
        // The tail is kept out of the search, so the offset falls within the counted characters.
        // Five characters of 3 bytes with a limit of 3 are cut at byte 9, never inside a
        // character.
        const uint32_t at = zq_mbget_byte_offset(reinterpret_cast<const char*>(node->data),
                                                 node->len - tail, limit);
        nstr_trunc_value(session, memobj, node, at);
        node->n_blank = 0;
        return 0;
    }
    if (chars + tail > limit) {
        if (!may_cut)
            return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_clen_value");
        // All counted characters stay and the tail fills the remaining room. With 12 bytes, 8
        // characters, a tail of 3 and a limit of 10, the cut is at 12 - 3 + 2 = 11 bytes.
        nstr_trunc_value(session, memobj, node, node->len - tail + (limit - chars));
        node->n_blank = 0;
        return 0;
    }
    if (oracle(session))
        return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_clen_value");
    // The content fits, so only blanks are in excess. With limit 10, 8 characters and a tail of 1,
    // a single blank remains. The subtraction cannot wrap because the case above has excluded
    // chars + tail > limit.
    node->n_blank = limit - chars - tail;
    return 0;
}

// Fits a value to its declared type in place, by rounding, padding, cutting or refusing it. Nulls,
// the special null state and codes above 27 are accepted untouched, so 0 does not mean that a
// check took place.
int32_t dop_adjust_value(void* session, rt_memobj* memobj, const ntype* type, dop_data* node)
{
    const uint32_t code = type->code;
    if (DOP_FLAG_IS_NULL(node->flag) || node->flag == DOP_FLAG_SPECIAL_NULL || code > 27)
        return 0;
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
        return nstr_adjust_n_blanks(session, memobj, as_nstr(node), type);
    case NTYPE_VARCHAR:
        return adjust_varchar(session, memobj, type, as_nstr(node));
    // Any nonzero value becomes 1, so -5 and 7 are both stored as 1 and compare equal in
    // dop_is_same.
    case NTYPE_BIT:
        if (as_int(node)->val != 0)
            as_int(node)->val = 1;
        return 0;
    // The node holds a 32-bit integer whatever the declared width, and dop_data_add_int checks
    // only the 32-bit range, so the narrower ranges have to be tested here.
    case NTYPE_TINYINT:
        return ntype_is_tint_overflow(as_int(node)->val)
            ? pushed(session, ZQERR_DATA_OVERFLOW, "dop_adjust_value")
            : 0;
    case NTYPE_SMALLINT:
        return ntype_is_sint_overflow(as_int(node)->val)
            ? pushed(session, ZQERR_DATA_OVERFLOW, "dop_adjust_value")
            : 0;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64: {
        const int32_t rc = xdec_format(session, as_dec(node), type->len, type->scale);
        return rc < 0 ? pushed(session, rc, "dop_adjust_value") : 0;
    }
    // Both checks come from hooks and are skipped when none is installed. The vector fit runs only
    // for a BLOB whose low scale byte marks a vector, and only after the payload has passed the
    // LOB check.
    case NTYPE_BLOB:
    case NTYPE_CLOB: {
        const dop_nstr* s = as_nstr(node);
        if (auto check = ziz_types::hook<lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
            const int32_t rc = check(session, s->data, s->len, 0);
            if (rc < 0)
                return pushed(session, rc, "dop_adjust_value");
        }
        if (code == NTYPE_BLOB && (type->scale & 0xFF) == NTYPE_SCALE_VECTOR) {
            if (auto fit = ziz_types::hook<vector_fit_fn>(DTA_HOOK_VECTOR_FIT)) {
                const int32_t rc = fit(session, node, type);
                if (rc < 0)
                    return pushed(session, rc, "dop_adjust_value");
            }
        }
        return 0;
    }
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        return round_time(session, node, type->scale);
    // The precision is in the low 12 bits of scale; the higher bits must be masked off before the
    // comparison. From 9 up nothing is rounded, since a nanosecond value has no digits beyond the
    // ninth.
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ: {
        const int32_t precision = type->scale & 0xFFF;
        return precision <= 8 ? round_time(session, node, precision) : 0;
    }
    // A BINARY value that is accepted ends at its full declared length: shorter ones gain zero
    // bytes and longer ones are cut in a tolerant session. With length 4, two bytes become those
    // two followed by two zeros.
    case NTYPE_BINARY: {
        dop_nstr* s = as_nstr(node);
        if (s->len > type->len) {
            if (!tolerant(session))
                return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_value");
            nstr_trunc_value_for_binary(session, memobj, s, type->len);
            return 0;
        }
        return s->len < type->len ? pad_binary(session, memobj, s, type->len) : 0;
    }
    // A shorter value stays as it is, without padding. Cutting is stricter than for BINARY: either
    // session switch turns it into an error even when the session is tolerant.
    case NTYPE_VARBINARY: {
        dop_nstr* s = as_nstr(node);
        if (s->len <= type->len)
            return 0;
        if (!tolerant(session) || either_switch(session))
            return pushed(session, ZQERR_STR_TRUNCATED, "dop_adjust_value");
        nstr_trunc_value_for_binary(session, memobj, s, type->len);
        return 0;
    }
    default:
        return 0;
    }
}

// Tells from the type alone whether a value needs fitting. A decimal with neither length nor scale
// sets no limit, and a fraction of 6 digits, or 9 for the DATETIME2 codes, is already the finest.
// The answer 0 also covers codes such as TINYINT and BINARY, which dop_adjust_value does check or
// pad, so it is no general promise that fitting changes nothing.
int32_t dop_should_adjust_value_for_fbtr(const ntype* type)
{
    const uint32_t fraction = type->scale & 0xFFF;
    switch (type->code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BIT:
        return 1;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return type->len != 0 || type->scale != 0 ? 1 : 0;
    case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
        return fraction != 6 ? 1 : 0;
    case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        return fraction != 9 ? 1 : 0;
    default:
        return 0;
    }
}

// Two nulls are the same, and a null never equals a value. Codes outside the switch, BLOB and CLOB
// among them, give 0 even when a node is compared with itself, so 0 does not prove a difference
// for them.
int32_t dop_is_same(void* session, uint32_t code, const dop_data* a, const dop_data* b)
{
    const bool a_null = DOP_FLAG_IS_NULL(a->flag);
    const bool b_null = DOP_FLAG_IS_NULL(b->flag);
    if (a_null || b_null)
        return a_null && b_null ? 1 : 0;
    // The case rule comes from the global setting, not the session, and affects only the character
    // codes; binary values go through nbin_cmp without it.
    const uint16_t flags = global_dta_var.case_sensitive != 0 ? 0x100 : 0x200;
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2:
        return nstr_cmp_with_blank_no_nullflag(session, as_nstr(a), as_nstr(b), flags) == 0;
    case NTYPE_VARCHAR:
        return nstr_cmp(session, as_nstr(a), as_nstr(b), flags) == 0;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN:
        return as_int(a)->val == as_int(b)->val;
    case NTYPE_BIGINT:
        return as_big(a)->val == as_big(b)->val;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return xdec_cmp(as_dec(a), as_dec(b)) == 0;
    // By IEEE rules a NaN is unequal even to itself, so without the isnan test a NaN would never
    // match its own copy. Positive and negative zero count as the same through the plain
    // comparison.
    case NTYPE_REAL: {
        const float x = reinterpret_cast<const dop_real*>(a)->val;
        const float y = reinterpret_cast<const dop_real*>(b)->val;
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case NTYPE_DOUBLE: {
        const double x = reinterpret_cast<const dop_double*>(a)->val;
        const double y = reinterpret_cast<const dop_double*>(b)->val;
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case NTYPE_DATE:
        return zqtime_date_cmp(as_time(a), as_time(b)) == 0;
    case NTYPE_TIME:
        return zqtime_time_cmp(as_time(a), as_time(b)) == 0;
    case NTYPE_DATETIME: case NTYPE_DATETIME2:
        return zqtime_cmp(as_time(a), as_time(b)) == 0;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        return nbin_cmp(session, as_nstr(a), as_nstr(b)) == 0;
    case NTYPE_INTERVAL_YM:
        return interval_ym_cmp(&reinterpret_cast<const dop_ivym*>(a)->val,
                               &reinterpret_cast<const dop_ivym*>(b)->val) == 0;
    case NTYPE_INTERVAL_DT:
        return interval_dt_cmp(&reinterpret_cast<const dop_ivdt*>(a)->val,
                               &reinterpret_cast<const dop_ivdt*>(b)->val) == 0;
    // This comparison also takes the database time zone, cut to 16 bits; the two date-time forms
    // with zone below are compared without it.
    case NTYPE_TIME_TZ:
        return zqtime_time_tz_cmp(as_time(a), as_time(b),
                                  static_cast<int16_t>(global_dta_var.db_time_zone)) == 0;
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        return zqtime_datetime_tz_cmp(as_time(a), as_time(b)) == 0;
    case NTYPE_ROWID:
        return zqrd_is_equal(&reinterpret_cast<const dop_rowid*>(a)->val,
                             &reinterpret_cast<const dop_rowid*>(b)->val) == 1;
    default:
        return 0;
    }
}

/* ---- Workers: both nodes hold values; left is written only on success. ---- */

namespace {

// The caller computes in 64 bits, so overflow is still visible: 2147483647 + 1 arrives as
// 2147483648 and is refused. The output is untouched on failure, which lets the add and sub
// workers pass the left value itself as the target.
int32_t int32_result(int64_t v, int32_t* out)
{
    if (v < INT32_MIN || v > INT32_MAX)
        return ZQERR_DATA_OVERFLOW;
    *out = static_cast<int32_t>(v);
    return 0;
}

/* A quotient as the 32-bit result: floored, -6102 outside (or not a
   number). */
int32_t floored_quotient(double q, dop_int* result)
{
    // Flooring rounds towards minus infinity, so -3.5 gives -4, whereas the integer workers
    // truncate and give -3 for -7 / 2.
    const double f = std::floor(q);
    // Written as a negated range test on purpose of NaN: it fails both comparisons and so lands in
    // the error, where a test for being outside the range would let it through to the cast.
    if (!(f >= INT32_MIN && f <= INT32_MAX))
        return ZQERR_DATA_OVERFLOW;
    result->val = static_cast<int32_t>(f);
    return 0;
}

// The operands are combined as double, so 3e38 + 3e38 is seen as 6e38, above FLT_MAX, and refused
// before narrowing. NaN passes both tests and is stored whatever the mode.
int32_t float_result(void* session, double v, float* out)
{
    if (!float_mode(session) && (std::isinf(v) || std::fabs(v) > FLT_MAX))
        return ZQERR_DATA_OVERFLOW;
    *out = static_cast<float>(v);
    return 0;
}

// There is no wider type to compare against here, so overflow shows only as an infinity. An
// operand that was already infinite is refused in the same way.
int32_t double_result(void* session, double v, double* out)
{
    if (!float_mode(session) && std::isinf(v))
        return ZQERR_DATA_OVERFLOW;
    *out = v;
    return 0;
}

}  // namespace

int32_t dop_data_add_int(dop_data* left, const dop_data* right)
{
    // Widening the left operand makes the whole sum 64-bit. TINYINT and SMALLINT also arrive here,
    // and a sum beyond their own range succeeds as long as it fits 32 bits.
    return int32_result(int64_t{as_int(left)->val} + as_int(right)->val, &as_int(left)->val);
}

int32_t dop_data_sub_int(dop_data* left, const dop_data* right)
{
    return int32_result(int64_t{as_int(left)->val} - as_int(right)->val, &as_int(left)->val);
}

int32_t dop_data_add_int64(dop_data* left, const dop_data* right)
{
    // The builtin reports overflow but still writes the wrapped sum, so it goes to a local and
    // reaches the node only when it is exact.
    int64_t v = 0;
    if (__builtin_add_overflow(as_big(left)->val, as_big(right)->val, &v))
        return ZQERR_DATA_OVERFLOW;
    as_big(left)->val = v;
    return 0;
}

int32_t dop_data_sub_int64(dop_data* left, const dop_data* right)
{
    int64_t v = 0;
    if (__builtin_sub_overflow(as_big(left)->val, as_big(right)->val, &v))
        return ZQERR_DATA_OVERFLOW;
    as_big(left)->val = v;
    return 0;
}

// For a 32-bit right operand. The general BIGINT worker would read eight bytes from it, so the
// value is widened here first; the sum stays in the BIGINT node.
int32_t dop_data_add_int64_int(dop_data* big, const dop_data* small)
{
    int64_t v = 0;
    if (__builtin_add_overflow(as_big(big)->val, int64_t{as_int(small)->val}, &v))
        return ZQERR_DATA_OVERFLOW;
    as_big(big)->val = v;
    return 0;
}

int32_t dop_data_add_float(void* session, dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_real*>(left);
    return float_result(session,
                        double{l->val} + reinterpret_cast<const dop_real*>(right)->val, &l->val);
}

int32_t dop_data_sub_float(void* session, dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_real*>(left);
    return float_result(session,
                        double{l->val} - reinterpret_cast<const dop_real*>(right)->val, &l->val);
}

int32_t dop_data_add_double(void* session, dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_double*>(left);
    return double_result(session, l->val + reinterpret_cast<const dop_double*>(right)->val,
                         &l->val);
}

int32_t dop_data_sub_double(void* session, dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_double*>(left);
    return double_result(session, l->val - reinterpret_cast<const dop_double*>(right)->val,
                         &l->val);
}

// The sum is built apart, so an error cannot leave a half-written decimal on the left. Positive
// return codes count as success and are folded to 0; the decimal and interval add and sub workers
// all follow this pattern.
int32_t dop_data_add_dec(dop_data* left, const dop_data* right)
{
    xdec out{};
    const int32_t rc = xdec_add(as_dec(left), as_dec(right), &out);
    if (rc >= 0)
        *as_dec(left) = out;
    return rc < 0 ? rc : 0;
}

int32_t dop_data_sub_dec(dop_data* left, const dop_data* right)
{
    xdec out{};
    const int32_t rc = xdec_sub(as_dec(left), as_dec(right), &out);
    if (rc >= 0)
        *as_dec(left) = out;
    return rc < 0 ? rc : 0;
}

int32_t dop_data_add_ivym(dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_ivym*>(left);
    interval_ym out{};
    const int32_t rc = interval_ym_add(&l->val, &reinterpret_cast<const dop_ivym*>(right)->val, &out);
    if (rc >= 0)
        l->val = out;
    return rc < 0 ? rc : 0;
}

int32_t dop_data_sub_ivym(dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_ivym*>(left);
    interval_ym out{};
    const int32_t rc = interval_ym_sub(&l->val, &reinterpret_cast<const dop_ivym*>(right)->val, &out);
    if (rc >= 0)
        l->val = out;
    return rc < 0 ? rc : 0;
}

int32_t dop_data_add_ivdt(dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_ivdt*>(left);
    interval_dt out{};
    const int32_t rc = interval_dt_add(&l->val, &reinterpret_cast<const dop_ivdt*>(right)->val, &out);
    if (rc >= 0)
        l->val = out;
    return rc < 0 ? rc : 0;
}

int32_t dop_data_sub_ivdt(dop_data* left, const dop_data* right)
{
    auto* l = reinterpret_cast<dop_ivdt*>(left);
    interval_dt out{};
    const int32_t rc = interval_dt_sub(&l->val, &reinterpret_cast<const dop_ivdt*>(right)->val, &out);
    if (rc >= 0)
        l->val = out;
    return rc < 0 ? rc : 0;
}

// Joins in the left node's inline buffer and never allocates, so a total above NSTR_INLINE_LEN is
// refused. The left's pending blanks become real spaces while the right's stay pending: "ab" with
// 2 blanks plus "c" with 3 gives 5 bytes, "ab", two spaces and "c", with n_blank 3.
int32_t dop_data_add_str(dop_data* left, const dop_data* right)
{
    dop_nstr* l = as_nstr(left);
    const dop_nstr* r = as_nstr(right);
    // Summed in 64 bits because three 32-bit lengths could wrap and slip under the limit.
    const uint64_t total = uint64_t{l->len} + l->n_blank + r->len;
    if (total > NSTR_INLINE_LEN || r->n_blank > kMaxRightBlanks)
        return ZQERR_STR_TRUNCATED;
    /* A short value may be borrowed rather than inline; it moves in. */
    if (l->data != l->inline_data && l->len > 0)
        std::memmove(l->inline_data, l->data, l->len);
    l->data = l->inline_data;
    std::memset(l->inline_data + l->len, ' ', l->n_blank);
    if (r->len > 0)
        std::memmove(l->inline_data + l->len + l->n_blank, r->data, r->len);
    // The lengths change only now, since the offsets of the blanks and of the right part are
    // computed from the old ones.
    l->len = static_cast<uint32_t>(total);
    l->n_blank = r->n_blank;
    l->flag = DOP_FLAG_VALUE;
    return 0;
}

// The 64-bit divisor makes the division 64-bit. INT32_MIN / -1 therefore yields 2147483648, which
// int32_result refuses, instead of overflowing in the division itself.
int32_t dop_data_div_int(dop_data* left, const dop_data* right, dop_int* result)
{
    const int64_t d = as_int(right)->val;
    if (d == 0)
        return kDivideZero;
    return int32_result(as_int(left)->val / d, &result->val);
}

int32_t dop_data_div_int64(dop_data* left, const dop_data* right, dop_int* result)
{
    const int64_t n = as_big(left)->val;
    const int64_t d = as_big(right)->val;
    if (d == 0)
        return kDivideZero;
    // INT64_MIN / -1 has no 64-bit result and is undefined in C++, so this divisor is handled by
    // negation after that one dividend is excluded.
    if (d == -1) {
        if (n == INT64_MIN)
            return ZQERR_DATA_OVERFLOW;
        return int32_result(-n, &result->val);
    }
    /* The whole quotient must fit the 32-bit result, never only its low
       half. */
    return int32_result(n / d, &result->val);
}

// Divides as double, narrows to float, then floors. The float mode does not change the outcome for
// an infinite quotient: it is refused here or by the range test in floored_quotient, with the same
// code. A NaN dividend is stopped there too.
int32_t dop_data_div_float(void* session, dop_data* left, const dop_data* right, dop_int* result)
{
    const float d = reinterpret_cast<const dop_real*>(right)->val;
    if (d == 0 || std::isnan(d))
        return kDivideZero;
    float q = 0;
    if (int32_t rc = float_result(session, double{reinterpret_cast<dop_real*>(left)->val} / d, &q);
        rc < 0)
        return rc;
    return floored_quotient(q, result);
}

int32_t dop_data_div_double(void* session, dop_data* left, const dop_data* right,
                            dop_int* result)
{
    const double d = reinterpret_cast<const dop_double*>(right)->val;
    if (d == 0 || std::isnan(d))
        return kDivideZero;
    double q = 0;
    if (int32_t rc = double_result(session, reinterpret_cast<dop_double*>(left)->val / d, &q);
        rc < 0)
        return rc;
    return floored_quotient(q, result);
}

// Has no zero test of its own; whatever xdec_div reports is returned. The quotient passes through
// a double before flooring, and the conversion reports failure through err, not through its return
// value.
int32_t dop_data_div_dec(void* session, dop_data* left, const dop_data* right, dop_int* result)
{
    xdec q{};
    if (int32_t rc = xdec_div(as_dec(left), as_dec(right), &q); rc < 0)
        return rc;
    int32_t err = 0;
    const double v = xdec_get_double(session, &q, &err, 0);
    if (err < 0)
        return err;
    return floored_quotient(v, result);
}

int32_t dop_data_div_ivym(dop_data* left, const dop_data* right, dop_int* result)
{
    return interval_ym_division(&reinterpret_cast<dop_ivym*>(left)->val,
                                &reinterpret_cast<const dop_ivym*>(right)->val, &result->val);
}

int32_t dop_data_div_ivdt(dop_data* left, const dop_data* right, dop_int* result)
{
    return interval_dt_division(&reinterpret_cast<dop_ivdt*>(left)->val,
                                &reinterpret_cast<const dop_ivdt*>(right)->val, &result->val);
}

/* ---- Dispatchers ---- */

namespace {

enum class Op { add, sub, div };

bool is_char_or_clob(uint32_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
        code == NTYPE_CLOB;
}

bool is_datetime_operand(uint32_t code)
{
    return code == NTYPE_DATE || code == NTYPE_TIME || code == NTYPE_DATETIME ||
        code == NTYPE_DATETIME2;
}

/* A date-time left value moved by a year-month or day-time interval or by
   a number of days (DOUBLE); the result replaces the left value. Addition
   takes the four plain date-time codes, subtraction also the nanosecond
   form with zone. */
int32_t datetime_arith(void* session, Op op, dop_data* left, uint32_t lc, const dop_data* right,
                       uint32_t rc_code)
{
    if (op == Op::div || !(is_datetime_operand(lc) || (op == Op::sub && lc == NTYPE_DATETIME2_TZ)))
        return kUnsupported;
    // The result goes to a separate value, so a failing helper cannot disturb the left time while
    // it is also the input.
    const zqtime* value = as_time(left);
    zqtime out{};
    int32_t rc = 0;
    switch (rc_code) {
    case NTYPE_INTERVAL_YM: {
        const interval_ym* iv = &reinterpret_cast<const dop_ivym*>(right)->val;
        rc = op == Op::add ? datetime_add_interval_ym(session, value, iv, &out)
                           : datetime_sub_interval_ym(session, value, iv, &out);
        break;
    }
    case NTYPE_INTERVAL_DT: {
        const interval_dt* iv = &reinterpret_cast<const dop_ivdt*>(right)->val;
        const auto dtype = static_cast<int32_t>(lc);
        rc = op == Op::add ? zqtime_add_interval_dt(session, value, iv, &out, dtype)
                           : zqtime_sub_interval_dt(session, value, iv, &out, dtype);
        break;
    }
    case NTYPE_DOUBLE: {
        const double days = reinterpret_cast<const dop_double*>(right)->val;
        rc = op == Op::add ? datetime_add_number(session, value, &out, days)
                           : datetime_sub_number(session, value, &out, days);
        break;
    }
    default:
        return kUnsupported;
    }
    if (rc < 0)
        return rc;
    *as_time(left) = out;
    return 0;
}

/* An interval plus a date-time value: the date-time result goes into the
   left node's body, which must therefore have room for a date-time value
   (the node of the sum's type); only addition is defined. */
int32_t interval_plus_datetime(void* session, Op op, dop_data* left, uint32_t lc,
                               const dop_data* right, uint32_t rc_code)
{
    if (op != Op::add || !is_datetime_operand(rc_code))
        return kUnsupported;
    const zqtime* value = as_time(right);
    zqtime out{};
    // The value's own code, here the right operand's, is passed on as the type, because the sum is
    // a date-time of that type and not an interval.
    const int32_t rc = lc == NTYPE_INTERVAL_YM
        ? datetime_add_interval_ym(session, value, &reinterpret_cast<const dop_ivym*>(left)->val,
                                   &out)
        : zqtime_add_interval_dt(session, value, &reinterpret_cast<const dop_ivdt*>(left)->val,
                                 &out, static_cast<int32_t>(rc_code));
    if (rc < 0)
        return rc;
    // The body starts after the 4-byte flag. The interval stored there has been read by now, so
    // overwriting it is harmless to the computation.
    std::memcpy(reinterpret_cast<uint8_t*>(left) + sizeof(uint32_t), &out, sizeof out);
    return 0;
}

/* The worker of a pair, or the unsupported code. */
int32_t dispatch(void* session, Op op, dop_data* left, uint32_t lc, const dop_data* right,
                 uint32_t rc_code, dop_int* result)
{
    // The left code alone picks the row; the right code is consulted only for date-time and
    // interval operands. Elsewhere the right node is read in the left's layout, so callers must
    // have brought both to the same form: a BIGINT left with an INT right would be misread. The
    // result pointer is null for add and sub and is used only by division.
    switch (lc) {
    case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return op == Op::add ? dop_data_add_int(left, right)
            : op == Op::sub  ? dop_data_sub_int(left, right)
                             : dop_data_div_int(left, right, result);
    case NTYPE_BIGINT:
        return op == Op::add ? dop_data_add_int64(left, right)
            : op == Op::sub  ? dop_data_sub_int64(left, right)
                             : dop_data_div_int64(left, right, result);
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return op == Op::add ? dop_data_add_dec(left, right)
            : op == Op::sub  ? dop_data_sub_dec(left, right)
                             : dop_data_div_dec(session, left, right, result);
    case NTYPE_REAL:
        return op == Op::add ? dop_data_add_float(session, left, right)
            : op == Op::sub  ? dop_data_sub_float(session, left, right)
                             : dop_data_div_float(session, left, right, result);
    case NTYPE_DOUBLE:
        return op == Op::add ? dop_data_add_double(session, left, right)
            : op == Op::sub  ? dop_data_sub_double(session, left, right)
                             : dop_data_div_double(session, left, right, result);
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return datetime_arith(session, op, left, lc, right, rc_code);
    case NTYPE_INTERVAL_YM:
        // Two intervals of the same kind are added, subtracted or divided directly; with anything
        // else on the right, only a date-time value can follow, and only for addition.
        if (rc_code != NTYPE_INTERVAL_YM)
            return interval_plus_datetime(session, op, left, lc, right, rc_code);
        return op == Op::add ? dop_data_add_ivym(left, right)
            : op == Op::sub  ? dop_data_sub_ivym(left, right)
                             : dop_data_div_ivym(left, right, result);
    case NTYPE_INTERVAL_DT:
        if (rc_code != NTYPE_INTERVAL_DT)
            return interval_plus_datetime(session, op, left, lc, right, rc_code);
        return op == Op::add ? dop_data_add_ivdt(left, right)
            : op == Op::sub  ? dop_data_sub_ivdt(left, right)
                             : dop_data_div_ivdt(left, right, result);
    default:
        if (is_char_or_clob(lc) && op == Op::add)
            return dop_data_add_str(left, right);
        return kUnsupported;
    }
}

int32_t run(void* session, Op op, dop_data* left, const ntype* lt, const dop_data* right,
            const ntype* rt, dop_int* result)
{
    if (lt->code == NTYPE_NULL) {
        if (op == Op::add)
            return kUnsupported;
        left->flag = DOP_FLAG_NULL;
        return 0;
    }
    // The bits common to both flags. When either operand's flag is 0 nothing remains, and the
    // operation ends as null before a worker can read a body that holds no value.
    const uint32_t state = left->flag & right->flag;
    if (state == 0) {
        // For a division this marks the left operand null as well as the result, so a caller that
        // still needs the left value must keep its own copy.
        left->flag = DOP_FLAG_NULL;
        if (result != nullptr)
            result->flag = DOP_FLAG_NULL;
        return 0;
    }
    const int32_t rc = dispatch(session, op, left, lt->code, right, rt->code, result);
    if (rc < 0)
        return rc;
    // Flags are set only after the worker succeeds; on error the left keeps its old state. Strings
    // are left out because dop_data_add_str sets the flag itself.
    if (op == Op::div)
        result->flag = state;
    else if (!is_char_or_clob(lt->code))
        left->flag = state;
    return 0;
}

}  // namespace

int32_t dop_data_add(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type)
{
    return run(session, Op::add, left, left_type, right, right_type, nullptr);
}

int32_t dop_data_sub(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type)
{
    return run(session, Op::sub, left, left_type, right, right_type, nullptr);
}

// Whatever the operand type, the quotient is a 32-bit integer in result, which must not be null.
// The left value is not overwritten.
int32_t dop_data_div(void* session, dop_data* left, const ntype* left_type, const dop_data* right,
                     const ntype* right_type, dop_int* result)
{
    return run(session, Op::div, left, left_type, right, right_type, result);
}

int32_t dop_is_supstore(uint16_t code)
{
    return code == 419 || code == 420 ? 1 : 0;
}

int32_t dop_lea_need_rt_cls(uint16_t code)
{
    return code >= 441 && code <= 444 ? 1 : 0;
}
