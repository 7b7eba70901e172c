/* Batch-entry comparators and their tables. Entries are compared where
   they lie in column data: 32/64-bit integers, floats, xdec, zqtime,
   interval records, zqrd and colstr entries. */
#include "rows/sort2_cmp.h"

#include <cstring>

#include "batch/bdta3_funs.h"
#include "batch/bdta3_str.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime_cmp.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

// Both values are copied out with memcpy because an entry lies in raw column data, where its
// address need not be aligned for T. The result comes from two comparisons, not a subtraction, so
// distant values cannot overflow: INT32_MIN against 1 gives -1.
template <typename T>
int32_t order(const void* a, const void* b)
{
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Folds a compare result of any size to the -1, 0 or 1 that sort2_cmp_fun promises, so 7 becomes 1
// and -3 becomes -1.
int32_t sign_of(int32_t r) { return r > 0 ? 1 : (r < 0 ? -1 : 0); }

const colstr* cs(const void* p) { return static_cast<const colstr*>(p); }
const zqtime* zt(const void* p) { return static_cast<const zqtime*>(p); }

// The range is half open: from 4 to 10 compares the six bytes 4 through 9.
bool same_bytes(const void* a, const void* b, size_t from, size_t to)
{
    return std::memcmp(static_cast<const uint8_t*>(a) + from, static_cast<const uint8_t*>(b) + from,
                       to - from) == 0;
}

// The global setting wins on its own; the session is consulted only when it is not 1 and
// with_session is true. That is why the selectors without a session can pass null here.
bool blank_mode_on(void* session, bool with_session)
{
    if (global_dta_var.blank_pad_mode == 1)
        return true;
    return with_session && dta_var_get_space_compare_mode(session) == 1;
}

}  // namespace

namespace ziz_rows {

// Each entry is first turned into a string descriptor on this frame, and the descriptors are what
// the LOB compare reads, so they serve for this one call only. kind is 0 from the blob comparators
// and 1 from the clob ones.
int32_t lob_entry_cmp(void* session, const void* a, const void* b, uint32_t kind, uint32_t flags,
                      const char* func, int32_t* refused)
{
    dop_nstr na{}, nb{};
    bdta3_colstr_to_nstr_fast(cs(a), reinterpret_cast<dop_data*>(&na));
    bdta3_colstr_to_nstr_fast(cs(b), reinterpret_cast<dop_data*>(&nb));
    return ziz_types::lob_cmp(session, reinterpret_cast<const dop_data*>(&na),
                              reinterpret_cast<const dop_data*>(&nb), kind, flags, true, func,
                              refused);
}

// The mark is simply the current refusal count, so it has to be taken before the first compare of
// the run it is meant to cover.
uint64_t refusal_mark() { return ziz_types::lob_refusals(); }

// Any change of the count since the mark yields the code of the latest refusal; after several
// refusals the earlier codes are not reported.
int32_t refused_since(uint64_t mark)
{
    return ziz_types::lob_refusals() != mark ? ziz_types::lob_last_refusal() : 0;
}

}  // namespace ziz_rows

extern "C" {

int32_t sort2_cmp_simple_int(void*, const void* a, const void* b, uint32_t) { return order<int32_t>(a, b); }
int32_t sort2_cmp_simple_ulint(void*, const void* a, const void* b, uint32_t) { return order<uint32_t>(a, b); }
int32_t sort2_cmp_simple_int64(void*, const void* a, const void* b, uint32_t) { return order<int64_t>(a, b); }

// Floats do not go through order<T>: there both tests are false for a NaN, which would make it
// equal to every number.
int32_t sort2_cmp_simple_float(void*, const void* a, const void* b, uint32_t)
{
    float x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return ziz_types::real_order(x, y);
}

int32_t sort2_cmp_simple_double(void*, const void* a, const void* b, uint32_t)
{
    double x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return ziz_types::real_order(x, y);
}

int32_t sort2_cmp_simple_dec(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(xdec_cmp(static_cast<const xdec*>(a), static_cast<const xdec*>(b)));
}

// Only the low 16 bits of flags reach the string compare: 0x10001 arrives as 1.
int32_t sort2_cmp_simple_str(void* s, const void* a, const void* b, uint32_t flags)
{
    return bdta3_colstr_cmp(s, cs(a), cs(b), static_cast<uint16_t>(flags));
}

int32_t sort2_cmp_simple_str_with_blank(void* s, const void* a, const void* b, uint32_t flags)
{
    return bdta3_colstr_cmp_with_blank(s, cs(a), cs(b), static_cast<uint16_t>(flags));
}

int32_t sort2_cmp_binary(void* s, const void* a, const void* b, uint32_t)
{
    return bdta3_col_bin_cmp(s, cs(a), cs(b));
}

// The date, time and datetime comparators take the same zqtime entry and differ only in which
// compare they apply to it.
int32_t sort2_cmp_simple_date(void*, const void* a, const void* b, uint32_t) { return sign_of(zqtime_date_cmp(zt(a), zt(b))); }
int32_t sort2_cmp_simple_time(void*, const void* a, const void* b, uint32_t) { return sign_of(zqtime_time_cmp(zt(a), zt(b))); }
int32_t sort2_cmp_simple_datetime(void*, const void* a, const void* b, uint32_t) { return sign_of(zqtime_cmp(zt(a), zt(b))); }
int32_t sort2_cmp_simple_time_tz(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(zqtime_time_tz_cmp(zt(a), zt(b), ZQTIME_CMP_DEFAULT_TZ));
}
int32_t sort2_cmp_simple_datetime_tz(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(zqtime_datetime_tz_cmp(zt(a), zt(b)));
}
int32_t sort2_cmp_simple_ivym(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(interval_ym_cmp(static_cast<const interval_ym*>(a), static_cast<const interval_ym*>(b)));
}
int32_t sort2_cmp_simple_ivdt(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(interval_dt_cmp(static_cast<const interval_dt*>(a), static_cast<const interval_dt*>(b)));
}
int32_t sort2_cmp_simple_rowid(void*, const void* a, const void* b, uint32_t)
{
    return sign_of(zqrd_cmp(static_cast<const zqrd*>(a), static_cast<const zqrd*>(b)));
}

// Passing null for refused means the return value alone cannot tell a refusal from a real order. A
// caller that needs to know takes refusal_mark() before the sort and asks refused_since() after
// it.
int32_t sort2_cmp_blob(void* s, const void* a, const void* b, uint32_t flags)
{
    return ziz_rows::lob_entry_cmp(s, a, b, 0, flags, "sort2_cmp_blob", nullptr);
}

int32_t sort2_cmp_clob(void* s, const void* a, const void* b, uint32_t flags)
{
    return ziz_rows::lob_entry_cmp(s, a, b, 1, flags, "sort2_cmp_clob", nullptr);
}

/* ---- equality ---- */

int32_t sort2_equ_normal_cmp(void*, const void* a, const void* b, uint16_t len)
{
    // len is the element width in bytes and must come from the caller; with len 0 every pair would
    // count as equal.
    return std::memcmp(a, b, len) == 0 ? 1 : 0;
}
int32_t sort2_equ_str_cmp(void* s, const void* a, const void* b, uint16_t)
{
    // Equality has no flags parameter, so the string compare runs with flags 0.
    return bdta3_colstr_cmp(s, cs(a), cs(b), 0) == 0 ? 1 : 0;
}
int32_t sort2_equ_str_cmp_with_blank(void* s, const void* a, const void* b, uint16_t)
{
    return bdta3_colstr_cmp_with_blank(s, cs(a), cs(b), 0) == 0 ? 1 : 0;
}
int32_t sort2_equ_binary_cmp(void* s, const void* a, const void* b, uint16_t)
{
    return bdta3_col_bin_cmp(s, cs(a), cs(b)) == 0 ? 1 : 0;
}
int32_t sort2_equ_xdec_cmp(void*, const void* a, const void* b, uint16_t)
{
    return xdec_cmp(static_cast<const xdec*>(a), static_cast<const xdec*>(b)) == 0 ? 1 : 0;
}
int32_t sort2_equ_rowid_cmp(void*, const void* a, const void* b, uint16_t)
{
    return zqrd_cmp(static_cast<const zqrd*>(a), static_cast<const zqrd*>(b)) == 0 ? 1 : 0;
}
/* A refused LOB compare is not equality: it answers 0 (unequal) with the
   host's code pushed. */
int32_t sort2_equ_blob_cmp(void* s, const void* a, const void* b, uint16_t)
{
    int32_t refused = 0;
    const int32_t r = ziz_rows::lob_entry_cmp(s, a, b, 0, 0, "sort2_cmp_blob", &refused);
    // Both tests are needed: a result of 0 with a refusal code set still answers 0, so two LOBs
    // are not merged on a compare that did not take place.
    return r == 0 && refused == 0 ? 1 : 0;
}
int32_t sort2_equ_clob_cmp(void* s, const void* a, const void* b, uint16_t)
{
    int32_t refused = 0;
    const int32_t r = ziz_rows::lob_entry_cmp(s, a, b, 1, 0, "sort2_cmp_clob", &refused);
    return r == 0 && refused == 0 ? 1 : 0;
}
int32_t sort2_equ_date_cmp(void*, const void* a, const void* b, uint16_t)
{
    // Only bytes 0 to 3 of the entry count; a differing time part leaves two dates equal.
    return same_bytes(a, b, 0, 4) ? 1 : 0;
}
int32_t sort2_equ_time_cmp(void*, const void* a, const void* b, uint16_t)
{
    // Bytes 4 to 9 and byte 12 decide. Bytes 10 and 11 are skipped, so entries that differ only
    // there are equal.
    return same_bytes(a, b, 4, 10) && same_bytes(a, b, 12, 13) ? 1 : 0;
}
int32_t sort2_equ_datetime_cmp(void*, const void* a, const void* b, uint16_t)
{
    return same_bytes(a, b, 0, 10) && same_bytes(a, b, 12, 13) ? 1 : 0;
}
int32_t sort2_equ_time_tz_cmp(void*, const void* a, const void* b, uint16_t)
{
    // Unlike the plain time test, this one runs through bytes 10 and 11 as well.
    return same_bytes(a, b, 4, 13) ? 1 : 0;
}
int32_t sort2_equ_datetime_tz_cmp(void*, const void* a, const void* b, uint16_t)
{
    return same_bytes(a, b, 0, 13) ? 1 : 0;
}

/* ---- tables ---- */

const sort2_cmp_fun sort2_cmp_fun_cluster[SORT2_CMP_FUN_CLUSTER_SIZE] = {
    sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_cmp_simple_int,
    nullptr, sort2_cmp_simple_int, sort2_cmp_simple_int, sort2_cmp_simple_int,
    sort2_cmp_simple_int64, sort2_cmp_simple_dec, sort2_cmp_simple_float,
    sort2_cmp_simple_double, sort2_cmp_blob, sort2_cmp_simple_int, sort2_cmp_simple_date,
    sort2_cmp_simple_time, sort2_cmp_simple_datetime, sort2_cmp_binary, sort2_cmp_binary,
    sort2_cmp_clob, sort2_cmp_simple_ivym, sort2_cmp_simple_ivdt, sort2_cmp_simple_time_tz,
    sort2_cmp_simple_datetime_tz, sort2_cmp_simple_dec, sort2_cmp_simple_dec,
    sort2_cmp_simple_datetime, sort2_cmp_simple_datetime_tz, sort2_cmp_simple_rowid, nullptr};

// The position in the row is the type code, so entries must keep their order. S fills the first
// three slots, the only ones in which the two tables differ. Slots 4, 13 and 29 are null, so a
// selector can answer null for a code below 30 too.
#define SORT2_EQU_ROW(S)                                                                          \
    {S, S, S, sort2_equ_normal_cmp, nullptr, sort2_equ_normal_cmp, sort2_equ_normal_cmp,          \
     sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_xdec_cmp, sort2_equ_normal_cmp,        \
     sort2_equ_normal_cmp, sort2_equ_blob_cmp, nullptr, sort2_equ_date_cmp, sort2_equ_time_cmp,   \
     sort2_equ_datetime_cmp, sort2_equ_binary_cmp, sort2_equ_binary_cmp, sort2_equ_clob_cmp,      \
     sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_time_tz_cmp, sort2_equ_datetime_tz_cmp, \
     sort2_equ_xdec_cmp, sort2_equ_xdec_cmp, sort2_equ_datetime_cmp, sort2_equ_datetime_tz_cmp,   \
     sort2_equ_rowid_cmp, nullptr}

const sort2_equ_fun sort2_equ_cmp_fun_cluster[SORT2_CMP_FUN_CLUSTER_SIZE] =
    SORT2_EQU_ROW(sort2_equ_str_cmp);
const sort2_equ_fun sort2_equ_cmp_fun_cluster_2[SORT2_CMP_FUN_CLUSTER_SIZE] =
    SORT2_EQU_ROW(sort2_equ_str_cmp_with_blank);
#undef SORT2_EQU_ROW

/* ---- selectors ---- */

sort2_cmp_fun sort2_simple_fun_search(void* session, uint16_t type)
{
    // The bound is checked before the table is indexed.
    if (type >= SORT2_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    // The settings are read when the comparator is chosen, so a pointer already handed out keeps
    // its behaviour if they change later. Only NTYPE_VARCHAR is switched; other codes keep their
    // table entry.
    if (type == NTYPE_VARCHAR && blank_mode_on(session, true))
        return sort2_cmp_simple_str_with_blank;
    return sort2_cmp_fun_cluster[type];
}

// With no session at hand only the global setting counts, so the answer can differ from
// sort2_simple_fun_search when just the session has the mode on.
sort2_cmp_fun sort2_simple_fun_search_ex(uint16_t type)
{
    if (type >= SORT2_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    if (type == NTYPE_VARCHAR && blank_mode_on(nullptr, false))
        return sort2_cmp_simple_str_with_blank;
    return sort2_cmp_fun_cluster[type];
}

sort2_cmp_fun sort2_simple_fun_search_2(void* session, uint16_t type)
{
    // Codes up to NTYPE_VARCHAR get the blank-aware compare whatever the settings say. Higher
    // codes go on to the session selector, which also does the range check.
    if (type <= NTYPE_VARCHAR)
        return sort2_cmp_simple_str_with_blank;
    return sort2_simple_fun_search(session, type);
}

// Switches under the same condition as sort2_simple_fun_search; if the two drifted apart, ordering
// and equality could disagree on the same pair of strings.
sort2_equ_fun sort2_equ_fun_search(void* session, uint16_t type)
{
    if (type >= SORT2_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    if (type == NTYPE_VARCHAR && blank_mode_on(session, true))
        return sort2_equ_str_cmp_with_blank;
    return sort2_equ_cmp_fun_cluster[type];
}

// The equality partner of sort2_simple_fun_search_ex, likewise bound to the global setting alone.
sort2_equ_fun sort2_equ_fun_search_ex(uint16_t type)
{
    if (type >= SORT2_CMP_FUN_CLUSTER_SIZE)
        return nullptr;
    if (type == NTYPE_VARCHAR && blank_mode_on(nullptr, false))
        return sort2_equ_str_cmp_with_blank;
    return sort2_equ_cmp_fun_cluster[type];
}

sort2_equ_fun sort2_equ_fun_search_2(void*, uint16_t type)
{
    // No setting is read: the second table already holds the blank-aware test in its string slots.
    return type >= SORT2_CMP_FUN_CLUSTER_SIZE ? nullptr : sort2_equ_cmp_fun_cluster_2[type];
}

}  // extern "C"
