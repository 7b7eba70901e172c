/* Fitting batch columns to column definitions, for the executor and for
   the bulk loader. Lengths are compared as 32-bit numbers, and a byte that
   does not start a valid character counts as one character, so that no
   cut ever reaches past a value's bytes. */
#include "batch/bdta3_fit.h"

#include "base/validate.h"
#include "batch/bdta3_mem.h"
#include "params/ini_getters.h"
#include "scalar/cur_time.h"
#include "scalar/mb_string.h"
#include "scalar/xdec_fit.h"
#include "scalar/zqtime.h"
#include "types/dop_data.h"
#include "types/dta_var.h"
#include "types/nstr.h"

using ziz_batch::oracle;
using ziz_batch::push;

namespace {

// Brings the values of one column within the length, precision or scale of a column definition,
// working in place on the cells. Two dispatchers switch on the type code, one for ordinary
// execution and one for the bulk loader. Most cases walk the rows through each, which skips rows
// whose state is 0 and stops at the first negative code, so rows already visited keep their
// changes. Ordinary execution takes leave to cut from the session's fault tolerance and refuses
// surplus blanks in Oracle mode. The loader asks the MySQL fault tolerance parameter instead,
// drops surplus blanks silently and pushes its errors onto the session.
constexpr int32_t kTruncated = -6108;
constexpr uint16_t kBfileLen = 512;
constexpr uint16_t kBfileScale = 6;
// Only the low twelve bits of a time type's scale are compared with the digit count; the higher
// bits are masked off for that test.
constexpr uint16_t kFracMask = 0x0FFF;
constexpr uint16_t kFullFraction = 9;

// Takes a logical row: phys turns it into the index of the cell, so a column with a selector
// changes the cells it selects.
colstr* entry(bdta_col* col, uint32_t row)
{
    return static_cast<colstr*>(col->data->values) + ziz_batch::phys(col, row);
}

// State 0 is the one state that is skipped. Every other state counts as occupied, including those
// that stand for something other than a plain value.
bool occupied(const bdta_col* col, uint32_t row)
{
    return col->data->states[ziz_batch::phys(col, row)] != 0;
}

bool tolerant(void* session) { return dta_var_get_my_fault_tolerant(session) == 1; }

// Length and scale must both match. A VARCHAR that has only the length 512 is fitted as ordinary
// text.
bool is_bfile(const ntype* t) { return t->len == kBfileLen && t->scale == kBfileScale; }

const char* text(const colstr* v) { return reinterpret_cast<const char*>(v->data); }

/* Bytes of the first n characters within len bytes. */
uint32_t prefix_bytes(const char* s, uint32_t len, uint32_t n)
{
    uint32_t i = 0;
    for (uint32_t k = 0; k < n && i < len; ++k) {
        const int32_t step = zq_mb_char_get_len_ex(s + i, len - i);
        // A step that is zero, negative or longer than the bytes left becomes 1. With 2 bytes left
        // and a step of 3, the index moves on by 1, so it cannot pass len and the loop always
        // ends.
        i += step > 0 && static_cast<uint32_t>(step) <= len - i ? static_cast<uint32_t>(step) : 1;
    }
    return i;
}

/* Characters of a value, an incomplete last character counting a byte
   each. */
uint32_t chars_of(const colstr* v)
{
    return v->len == 0 ? 0 : dop_data_get_clen(text(v), v->len, nullptr);
}

/* Pads to exactly `want` units: blanks beyond that are dropped, or
   refused under the Oracle mode when `strict`. */
int32_t pad_to(colstr* v, uint32_t units, uint32_t want, bool strict)
{
    // The caller must make sure that units is not above want, or the unsigned subtraction wraps.
    // With want 10 and units 7 the room is 3: 1 blank grows to 3, while 5 blanks shrink to 3 or,
    // when strict, give kTruncated.
    const uint32_t room = want - units;
    if (v->blanks > room && strict)
        return kTruncated;
    v->blanks = room;
    return 0;
}

// Fits a byte-length CHAR. After a cut, length and blanks add up to exactly len, so pad_to finds
// the blanks equal to the room and does not refuse a value that was just cut.
int32_t fit_char(void* session, colstr* v, uint32_t len)
{
    if (v->len > len) {
        if (!tolerant(session))
            return kTruncated;
        bdta3_trunc_value(v, static_cast<uint16_t>(len));
    }
    return pad_to(v, v->len, len, oracle(session));
}

// Unlike fit_char this never adds blanks: a value shorter than the limit stays as it is, and only
// the surplus is refused or dropped.
int32_t fit_varchar(void* session, colstr* v, uint32_t len)
{
    if (v->len > len) {
        if (!tolerant(session))
            return kTruncated;
        bdta3_trunc_value(v, static_cast<uint16_t>(len));
    }
    // The sum is taken in 64 bits, since two 32-bit counts could wrap and look short enough. With
    // len 10, 8 bytes and 5 blanks, the blanks drop to 2, or the value is refused in Oracle mode.
    if (uint64_t{v->len} + v->blanks > len) {
        if (oracle(session))
            return kTruncated;
        v->blanks = len - v->len;
    }
    return 0;
}

int32_t fit_bfile(colstr* v)
{
    // The length goes through a 16-bit variable, so it is capped at 0xFFFF first; a plain cast
    // would keep just the low bits of a longer one.
    uint16_t len = static_cast<uint16_t>(v->len > 0xFFFF ? 0xFFFF : v->len);
    const int32_t rc = utl_trunc_bfile_id_ex(text(v), &len);
    if (rc < 0)
        return rc;
    // The length is only ever lowered, whatever comes back, so the entry cannot claim bytes it did
    // not have.
    if (len < v->len)
        v->len = len;
    v->blanks = 0;
    return 0;
}

// Calls f with the entry and the logical row for rows first to first + n - 1. A negative code ends
// the walk and is returned; zero and positive codes both let it go on. The sum first + n must fit
// in 32 bits.
template <typename F>
int32_t each(bdta_col* col, uint32_t first, uint32_t n, F f)
{
    for (uint32_t r = first; r < first + n; ++r) {
        if (!occupied(col, r))
            continue;
        const int32_t rc = f(entry(col, r), r);
        if (rc < 0)
            return rc;
    }
    return 0;
}

// Each occupied cell is handed to xdec_format with the declared precision and scale. The first
// failure ends the loop, leaving later rows untouched.
int32_t fit_decimals(void* session, bdta_col* col, uint32_t n, const ntype* t)
{
    for (uint32_t r = 0; r < n; ++r) {
        if (!occupied(col, r))
            continue;
        auto* x = static_cast<xdec*>(col->data->values) + ziz_batch::phys(col, r);
        const int32_t rc = xdec_format(session, x, t->len, t->scale);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t fit_fractions(void* session, bdta_col* col, uint32_t n, const ntype* t)
{
    // Nine fraction digits or more need no rounding, so the whole column is passed over without
    // reading a row.
    if ((t->scale & kFracMask) >= kFullFraction)
        return 0;
    for (uint32_t r = 0; r < n; ++r) {
        if (!occupied(col, r))
            continue;
        auto* v = static_cast<zqtime*>(col->data->values) + ziz_batch::phys(col, r);
        // The input is copied out because the result is written to the same cell.
        const zqtime in = *v;
        const int32_t rc = zqtime_round_by_prec(session, &in, t->scale, v);
        if (rc < 0)
            return rc;
    }
    return 0;
}

/* The loader's rules. */
bool no_truncation(void* session)
{
    // A session without a session block counts as one that has not asked for this rule.
    const zq_dta_sess* s = ziz_types::sess_block(session);
    return s != nullptr && s->no_truncation != 0;
}

}  // namespace

extern "C" {

// Keeps at most len bytes and turns the blanks at their end into a count. For "ab  cd" and len 4,
// the kept bytes are "ab  ", giving length 2 and 2 blanks. The former blank count is overwritten,
// not added to, so callers here use this only on values that are too long.
void bdta3_trunc_value(colstr* value, uint16_t len)
{
    const uint32_t keep = len < value->len ? len : value->len;
    uint32_t b = 0;
    while (b < keep && value->data[keep - 1 - b] == ' ')
        ++b;
    value->len = keep - b;
    value->blanks = b;
}

int32_t bdta3_adjust_fix_clen_value(void* session, colstr* value, uint16_t n_chars)
{
    uint32_t chars = chars_of(value);
    if (chars > n_chars) {
        if (!tolerant(session))
            return kTruncated;
        bdta3_trunc_value(value,
                          static_cast<uint16_t>(prefix_bytes(text(value), value->len, n_chars)));
        // The count must be taken again, because the cut may also have moved trailing blanks out
        // of the length. "ab  cd" cut to 4 characters has 2 left, and pad_to needs that 2: with
        // the old 6 its subtraction would wrap.
        chars = chars_of(value);
    }
    return pad_to(value, chars, n_chars, oracle(session));
}

// Only checks: no length or blank count is changed, and a value with too many characters gives
// kTruncated whatever the session's mode.
int32_t bdta3_col_adjust_vclen_values(bdta_col* col, uint32_t first, uint32_t n,
                                      uint16_t n_chars)
{
    return each(col, first, n, [n_chars](colstr* v, uint32_t) {
        // A character takes at least one byte, so a value whose bytes and blanks fit has
        // characters that fit too, and the slower count is avoided.
        if (uint64_t{v->len} + v->blanks <= n_chars)
            return 0;
        uint32_t tail = 0;
        const uint32_t chars = v->len == 0 ? 0 : zq_mbstrlen_end(text(v), v->len, &tail);
        // The bytes in tail belong to an incomplete last character and count one each. With 4
        // whole characters, a tail of 2 and no blanks the total is 6.
        return uint64_t{chars} + tail + v->blanks > n_chars ? kTruncated : 0;
    });
}

int32_t bdta3_col_adjust_clen_values(void* session, bdta_col* col, uint32_t first, uint32_t n,
                                     const ntype* type)
{
    // Fixed-length types are padded or cut one by one; the others are merely checked.
    if (ntype_is_fix_clen(session, type))
        return each(col, first, n, [session, type](colstr* v, uint32_t) {
            return bdta3_adjust_fix_clen_value(session, v, type->char_len);
        });
    return bdta3_col_adjust_vclen_values(col, first, n, type->char_len);
}

int32_t bdta3_col_adjust_bfile_values(bdta_col* col, uint32_t first, uint32_t n)
{
    return each(col, first, n, [](colstr* v, uint32_t) { return fit_bfile(v); });
}

int32_t bdta3_col_adjust_bit_values(bdta_col* col, uint32_t n)
{
    for (uint32_t r = 0; r < n; ++r) {
        if (!occupied(col, r))
            continue;
        auto* v = static_cast<int32_t*>(col->data->values) + ziz_batch::phys(col, r);
        if (*v != 0)
            *v = 1;
    }
    return 0;
}

// Lengths of CHAR and VARCHAR2 are taken in bytes here. For VARCHAR the locator test comes first,
// then character lengths, then bytes. Types without a case are accepted unchanged. A truncation is
// reported only by the return code.
int32_t bdta3_col_adjust_values(void* session, bdta_col* col, uint32_t n, const ntype* type)
{
    switch (type->code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
        return each(col, 0, n,
                    [session, type](colstr* v, uint32_t) { return fit_char(session, v, type->len); });
    case NTYPE_VARCHAR:
        if (is_bfile(type))
            return bdta3_col_adjust_bfile_values(col, 0, n);
        if (ntype_is_clen(session, type))
            return bdta3_col_adjust_clen_values(session, col, 0, n, type);
        return each(col, 0, n, [session, type](colstr* v, uint32_t) {
            return fit_varchar(session, v, type->len);
        });
    case NTYPE_BIT:
        return bdta3_col_adjust_bit_values(col, n);
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        return fit_decimals(session, col, n, type);
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return fit_fractions(session, col, n, type);
    default:
        return 0;
    }
}

int32_t bdta3_col_adjust_char_clen_for_bldr(void* session, colstr* value, uint16_t n_chars)
{
    const uint32_t chars = chars_of(value);
    if (chars > n_chars) {
        if (ini_is_mysql_fault_tolerant(session) == 0)
            return kTruncated;
        // Blanks inside the kept bytes stay part of the length here, unlike in bdta3_trunc_value,
        // so the value has exactly n_chars characters and needs no padding.
        value->len = prefix_bytes(text(value), value->len, n_chars);
        value->blanks = 0;
        return 0;
    }
    // The old blank count is replaced whatever it was: with n_chars 5, "abc" followed by 9 blanks
    // ends with 2, and no error is raised.
    value->blanks = n_chars - chars;
    return 0;
}

// Applies the limits in a fixed order: locator, fixed character length, bytes, then characters. A
// fixed character length returns early, so the byte limit is not applied to it. The character step
// relies on the byte step having already bounded length plus blanks.
int32_t bdta3_adjust_varchar_value_for_bldr(void* session, colstr* value, const ntype* type)
{
    uint32_t len = type->len;
    if (is_bfile(type)) {
        const int32_t rc = fit_bfile(value);
        if (rc < 0) {
            push(session, rc, "bdta3_adjust_varchar_value_for_bldr");
            return rc;
        }
        len = kBfileLen;
    }
    if (ntype_is_fix_clen(session, type))
        return bdta3_col_adjust_char_clen_for_bldr(session, value, type->char_len);
    if (value->len > len) {
        if (ini_is_mysql_fault_tolerant(session) == 0)
            return kTruncated;
        bdta3_trunc_value(value, static_cast<uint16_t>(len));
    } else if (uint64_t{value->len} + value->blanks > len) {
        value->blanks = len - value->len;
    }
    if (!ntype_is_clen(session, type))
        return 0;
    const uint32_t n = type->char_len;
    if (uint64_t{value->len} + value->blanks <= n)
        return 0;
    uint32_t tail = 0;
    const uint32_t c = value->len == 0 ? 0 : zq_mbstrlen_end(text(value), value->len, &tail);
    if (uint64_t{c} + tail + value->blanks <= n)
        return 0;
    if (c > n) {
        // The incomplete tail is left out of the search, so the cut falls among the whole
        // characters.
        value->len = prefix_bytes(text(value), value->len - tail, n);
        value->blanks = 0;
    } else if (c + tail > n) {
        // Whole characters fit but the tail does not, so only part of the tail is kept. With n 5,
        // 4 whole characters and a tail of 2, one tail byte stays.
        value->len = (value->len - tail) + (n - c);
        value->blanks = 0;
    } else {
        // Only the blanks are too many. With n 5, 3 characters, no tail and 4 blanks, 2 blanks
        // remain.
        value->blanks = n - (c + tail);
    }
    return 0;
}

int32_t bdta3_col_adjust_values_for_bldr(void* session, bdta_col* col, uint32_t n,
                                         const ntype* type)
{
    // Read once for the column and captured by the row functions, so that these rows share one
    // answer.
    const bool ok_cut = ini_is_mysql_fault_tolerant(session) != 0;
    const char* name = nullptr;
    int32_t rc = 0;
    switch (type->code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
        name = "bdta3_col_adjust_fix_char_values_for_bldr";
        rc = each(col, 0, n, [session, type, ok_cut](colstr* v, uint32_t) {
            if (ntype_is_fix_clen(session, type))
                return bdta3_col_adjust_char_clen_for_bldr(session, v, type->char_len);
            if (v->len > type->len) {
                if (!ok_cut)
                    return kTruncated;
                bdta3_trunc_value(v, type->len);
            }
            // The length is within type->len by now, so the subtraction cannot wrap, and the value
            // is padded to its full width.
            v->blanks = type->len - v->len;
            return 0;
        });
        break;
    case NTYPE_VARCHAR:
        name = "bdta3_col_adjust_varchar_values_for_bldr";
        rc = each(col, 0, n, [session, type](colstr* v, uint32_t) {
            return bdta3_adjust_varchar_value_for_bldr(session, v, type);
        });
        break;
    case NTYPE_BINARY:
        name = "bdta3_col_adjust_fix_bin_values_for_bldr";
        // Binary values are never padded: a short one keeps its length, and a long one is cut by
        // bytes without looking for blanks.
        rc = each(col, 0, n, [type, ok_cut](colstr* v, uint32_t) {
            if (v->len <= type->len)
                return 0;
            if (!ok_cut)
                return kTruncated;
            v->len = type->len;
            v->blanks = 0;
            return 0;
        });
        break;
    case NTYPE_VARBINARY:
        name = "bdta3_col_adjust_varbin_values_for_bldr";
        rc = each(col, 0, n, [session, type, ok_cut](colstr* v, uint32_t) {
            if (v->len <= type->len)
                return 0;
            if (!ok_cut)
                return kTruncated;
            // This session rule overrides the tolerance for VARBINARY. The error is pushed here
            // for the value and once more below for the column.
            if (no_truncation(session)) {
                push(session, kTruncated, "bdta3_adjust_varbin_value_for_bldr");
                return kTruncated;
            }
            v->len = type->len;
            v->blanks = 0;
            return 0;
        });
        break;
    default:
        return 0;
    }
    // Row functions mostly return just a code; the push under the name chosen above tells which
    // kind of column failed.
    if (rc < 0)
        push(session, rc, name);
    return rc;
}

}  // extern "C"
