/* Per-value folds over value nodes. Bound nodes (key minimum and maximum)
   hold no value: the folds of the types that key ranges bound fold them
   like absent values, the others fold whatever bytes the node holds, as
   the hash tables built on these folds expect. */
#include "rows/hash_value.h"

#include <cstddef>
#include <cstring>

#include "common/err_catalog.h"
#include "rows/hash_fold.h"
#include "rows/hash_lob.h"
#include "rows/rows_local.h"
#include "scalar/zqtime_cmp.h"
#include "types/dop_data.h"
#include "types/dta_var.h"

namespace {

// Negative, as the LOB folds promise for errors, so a caller can tell it from the 0 of success.
constexpr int32_t kHandleShort = -9114;
// Offsets into the LOB handle: four length bytes at 9, or eight at 39 when the first byte holds
// the long kind.
constexpr uint32_t kHandleLenAt = 9;
constexpr uint32_t kHandleLen64At = 39;
constexpr uint8_t kHandleKindLong = 4;

using ziz_rows::absent;

// Used by the folds whose bounds argument is true: a key minimum or maximum then folds to the same
// number as an absent value.
inline bool absent_or_bound(const dop_data* n)
{
    return absent(n) || n->flag == DOP_FLAG_MIN || n->flag == DOP_FLAG_MAX;
}

inline const uint8_t* at(const dop_data* n, size_t offset)
{
    return reinterpret_cast<const uint8_t*>(n) + offset;
}

// Also serves the interval folds, which read past four bytes: g_ivym takes 12 and g_ivdt 24. Those
// node types must therefore keep their value at the same offset as dop_int.
inline const uint8_t* value4(const dop_data* n)
{
    return at(n, offsetof(dop_int, val));
}

// Shared by 64-bit integers and doubles, so dop_double has to place its value where dop_bigint
// does.
inline const uint8_t* value8(const dop_data* n)
{
    return at(n, offsetof(dop_bigint, val));
}

inline const uint8_t* time_bytes(const dop_data* n)
{
    return at(n, offsetof(dop_time, val));
}

inline const uint8_t* rowid_bytes(const dop_data* n)
{
    return at(n, offsetof(dop_rowid, val));
}

inline const xdec* dec_of(const dop_data* n)
{
    return &reinterpret_cast<const dop_dec*>(n)->val;
}

inline const uint8_t* str_bytes(const dop_nstr* s)
{
    // The length alone tells where the bytes are: up to NSTR_INLINE_LEN they sit in the node,
    // beyond that behind the data pointer. A wrong length would read the wrong place.
    return s->len <= NSTR_INLINE_LEN ? s->inline_data : s->data;
}

/* A fold with its rules for absent and bound nodes. */
template <uint32_t (*Fold)(const dop_data*), uint32_t None, bool BoundsAbsent>
uint32_t node_fold(void*, const dop_data* node, int32_t* err)
{
    *err = 0;
    // BoundsAbsent is a template argument, so each fold has its rule fixed when it is compiled.
    // The test must come before Fold, which reads the value bytes without looking at the flag.
    if (BoundsAbsent ? absent_or_bound(node) : absent(node))
        return None;
    return Fold(node);
}

template <uint32_t (*Fold)(const uint8_t*, uint32_t)>
uint32_t str_fold(const dop_data* node)
{
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    // An empty string folds to 0, the same as an absent node in the string folds, so the two share
    // a fold and only a later check of the nodes can separate them.
    return s->len == 0 ? 0 : Fold(str_bytes(s), s->len);
}

uint32_t f_le32(const dop_data* n) { return ziz_fold::le32(value4(n)); }
// Hands the eight-byte value to the same helper as f_le32, whereas g_int64 hashes all eight bytes.
uint32_t f_int64(const dop_data* n) { return ziz_fold::le32(value8(n)); }
uint32_t f_dec(const dop_data* n) { return bfd_calc_dec_fold_single(dec_of(n)); }
uint32_t f_double(const dop_data* n) { return ziz_fold::double8(value8(n)); }
uint32_t f_datetime(const dop_data* n) { return ziz_fold::timestamp(time_bytes(n)); }
uint32_t f_time(const dop_data* n) { return ziz_fold::time(time_bytes(n)); }
uint32_t f_time_tz(const dop_data* n)
{
    return zqtime_time_tz_get_hash_fold(&reinterpret_cast<const dop_time*>(n)->val);
}
uint32_t f_datetime_tz(const dop_data* n)
{
    return zqtime_datetime_tz_get_hash_fold(&reinterpret_cast<const dop_time*>(n)->val);
}
uint32_t f_ivym(const dop_data* n) { return ziz_fold::ivym(value4(n)); }
uint32_t f_ivdt(const dop_data* n) { return ziz_fold::ivdt(value4(n)); }
uint32_t f_rowid(const dop_data* n) { return bfd_calc_rowid_fold_single(rowid_bytes(n)); }

uint32_t g_int(const dop_data* n) { return ziz_fold::fnv_bytes(value4(n), 4); }
uint32_t g_int64(const dop_data* n) { return ziz_fold::fnv_bytes(value8(n), 8); }
uint32_t g_dec(const dop_data* n) { return ziz_fold::fnv_dec(dec_of(n)); }
uint32_t g_double(const dop_data* n) { return ziz_fold::fnv_double(value8(n)); }
uint32_t g_datetime(const dop_data* n) { return ziz_fold::fnv_bytes(time_bytes(n), 10); }
// The first four bytes of the time value are skipped, so two nodes that differ only there fold
// alike; g_datetime hashes all ten.
uint32_t g_time(const dop_data* n) { return ziz_fold::fnv_bytes(time_bytes(n) + 4, 6); }
uint32_t g_ivym(const dop_data* n)
{
    // Months, type word, years: the order peers hash these nodes in.
    const uint8_t* v = value4(n);
    // FNV depends on byte order, so the rearrangement is part of the result: value bytes 4 to 11
    // go first and bytes 0 to 3 last. Hashing the node in place would give other folds.
    uint8_t b[12];
    std::memcpy(b, v + 4, 8);
    std::memcpy(b + 8, v, 4);
    return ziz_fold::fnv_bytes(b, 12);
}
uint32_t g_ivdt(const dop_data* n) { return ziz_fold::fnv_bytes(value4(n), 24); }
uint32_t g_rowid(const dop_data* n)
{
    // The hash runs over a local copy in the byte order that rowid_be writes; the node itself
    // stays unchanged.
    uint8_t be[12];
    ziz_fold::rowid_be(rowid_bytes(n), be);
    return ziz_fold::fnv1a(be, 12, 0);
}
uint32_t g_time_tz(const dop_data* n)
{
    return zqtime_time_tz_get_hash_fold_fnv1a(&reinterpret_cast<const dop_time*>(n)->val);
}
uint32_t g_datetime_tz(const dop_data* n)
{
    return zqtime_datetime_tz_get_hash_fold_fnv1a(&reinterpret_cast<const dop_time*>(n)->val);
}

/* The fold of the m bytes read from a LOB, nothing trimmed. */
uint32_t lob_cs(const uint8_t* s, uint32_t m)
{
    // A single byte is its own fold, so a LOB holding just "A" folds to 65.
    return m == 1 ? s[0] : hc_get_varlen_fold_cs_low(s, m);
}

uint32_t lob_ncs(const uint8_t* s, uint32_t m)
{
    return hc_get_varlen_fold_ncs_low(s, m);
}

uint32_t lob_fnv_cs(const uint8_t* s, uint32_t m)
{
    return m == 1 ? s[0] : ziz_fold::blank_fnv(s, m, false);
}

uint32_t lob_fnv_ncs(const uint8_t* s, uint32_t m)
{
    // A single byte above 0x60 is lowered by 32, so "a" (0x61) and "A" (0x41) both fold to 0x41.
    // The test covers more than letters: 0x7B becomes 0x5B.
    return m == 1 ? (s[0] > 0x60 ? s[0] - 32u : s[0]) : ziz_fold::blank_fnv(s, m, true);
}

// Folds a LOB by its content: it checks the handle in the node, takes the length from it, reads
// the leading bytes into a reader's buffer and passes them to the given fold. Every failure
// returns fold 0 with a negative code or the reader's result in err, so err must be checked before
// the fold is used.
uint32_t lob_fold(void* session, uint8_t kind, const dop_data* node, int32_t* err,
                  uint32_t (*fold)(const uint8_t*, uint32_t))
{
    *err = 0;
    if (absent(node))
        return 0;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    // The length is tested before h[0] is read. A handle needs at least 13 bytes, and one of the
    // long kind 47, or the length fields would be read beyond its end.
    const uint8_t* h = str_bytes(s);
    // The length fields must lie inside the handle the node holds.
    if (s->len < kHandleLenAt + 4 || (h[0] == kHandleKindLong && s->len < kHandleLen64At + 8)) {
        *err = kHandleShort;
        return 0;
    }
    uint64_t length;
    if (h[0] == kHandleKindLong) {
        length = 0;
        // The eight bytes are little-endian: starting from the highest index leaves the byte at 39
        // lowest. Bytes 01 02 followed by six zeros give 513.
        for (int i = 7; i >= 0; --i)
            length = length << 8 | h[kHandleLen64At + i];
    } else {
        // Each byte is widened to unsigned before the shift, since shifting a promoted int by 24
        // could run into the sign bit. Bytes 10 27 00 00 (hex) give 10000.
        length = uint32_t{h[9]} | uint32_t{h[10]} << 8 | uint32_t{h[11]} << 16 | uint32_t{h[12]} << 24;
        // All ones is not used as a length: the read is tried up to the cap, and the count in got
        // decides how much is folded.
        if (length == 0xFFFFFFFFu)
            length = BFD_LOB_READ_MAX;
    }
    // An empty LOB folds to 0 like an absent one, and no reader is started for it.
    if (length == 0)
        return 0;
    // The cap is applied in 64 bits before narrowing; the other way round, a length of 0x100000005
    // would become 5. LOBs that differ only beyond the cap fold alike, so equal folds never prove
    // equal values.
    const auto n = static_cast<uint32_t>(length < BFD_LOB_READ_MAX ? length : BFD_LOB_READ_MAX);
    ziz_fold::LobReader r;
    r.session = session;
    r.kind = kind;
    bool buffer_refused = false;
    // The buffer is asked for one byte more than will be read. When this step fails the function
    // leaves without lob_reader_end, so the end call below pairs only with a begin that succeeded.
    if (const int32_t rc = ziz_fold::lob_reader_begin(&r, n + 1, &buffer_refused); rc < 0) {
        *err = rc;
        return 0;
    }
    uint32_t got = 0;
    uint32_t fold_value = 0;
    // A read that succeeds with no bytes gives 0 and does not call the fold, whose one-byte
    // shortcuts and helpers thus see at least one byte. After a failed read fold_value is still 0.
    if (ziz_fold::lob_reader_read(&r, h, const_cast<dop_data*>(node), n, &got))
        fold_value = got == 0 ? 0 : fold(r.buf, got);
    else
        *err = r.result;
    // Ends the reader after good and failed reads alike, and only once the fold is taken, because
    // the fold reads the reader's buffer.
    ziz_fold::lob_reader_end(&r);
    return fold_value;
}

}  // namespace

// Wraps a node_fold instance in a plain function with the hc_fold_fun signature, which the
// selectors below can return. The third argument is the fold of an absent node, the fourth whether
// bounds count as absent.
#define HC_FOLD_DEF(name, fold, none, bounds)                                \
    uint32_t name(void* session, const dop_data* node, int32_t* err)        \
    {                                                                       \
        return node_fold<fold, none, bounds>(session, node, err);           \
    }

// A type has the same bounds argument in both families, so switching family does not change how
// key bounds are treated. The FNV folds of fixed-size types give FOLD_FNV_NULL for absent nodes,
// but the FNV string folds keep 0.
HC_FOLD_DEF(hc_get_l4_fold, f_le32, 0, true)
HC_FOLD_DEF(hc_get_int_fold, f_le32, 0, true)
HC_FOLD_DEF(hc_get_int64_fold, f_int64, 0, true)
HC_FOLD_DEF(hc_get_dec_fold, f_dec, 0, true)
HC_FOLD_DEF(hc_get_double_fold, f_double, 0, false)
HC_FOLD_DEF(hc_get_datetime_fold, f_datetime, 0, true)
HC_FOLD_DEF(hc_get_time_fold, f_time, 0, false)
HC_FOLD_DEF(hc_get_time_with_tz_fold, f_time_tz, 0, false)
HC_FOLD_DEF(hc_get_datetime_with_tz_fold, f_datetime_tz, 0, false)
HC_FOLD_DEF(hc_get_ivym_fold, f_ivym, 0, false)
HC_FOLD_DEF(hc_get_ivdt_fold, f_ivdt, 0, false)
HC_FOLD_DEF(hc_get_rowid_fold, f_rowid, 0, false)
HC_FOLD_DEF(hc_get_varlen_cs_fold, str_fold<ziz_fold::str_cs>, 0, false)
HC_FOLD_DEF(hc_get_varlen_ncs_fold, str_fold<ziz_fold::str_ncs>, 0, false)
HC_FOLD_DEF(hc_get_binary_fold_in_sqlserver_mode, str_fold<ziz_fold::str_binary_mssql>, 0, false)
HC_FOLD_DEF(hc_get_int_fnv1_fold, g_int, FOLD_FNV_NULL, true)
HC_FOLD_DEF(hc_get_int64_fnv1_fold, g_int64, FOLD_FNV_NULL, true)
HC_FOLD_DEF(hc_get_dec_fnv1_fold, g_dec, FOLD_FNV_NULL, true)
HC_FOLD_DEF(hc_get_double_fnv1_fold, g_double, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_datetime_fnv1_fold, g_datetime, FOLD_FNV_NULL, true)
HC_FOLD_DEF(hc_get_time_fnv1_fold, g_time, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_ivym_fnv1_fold, g_ivym, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_ivdt_fnv1_fold, g_ivdt, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_rowid_fnv1_fold, g_rowid, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_time_with_tz_fnv1_fold, g_time_tz, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_datetime_with_tz_fnv1_fold, g_datetime_tz, FOLD_FNV_NULL, false)
HC_FOLD_DEF(hc_get_varlen_cs_fold_fnv1a, str_fold<bfd_varlen_low_cs_for_zqhash2>, 0, false)
HC_FOLD_DEF(hc_get_varlen_ncs_fold_fnv1a, str_fold<bfd_varlen_low_ncs_for_zqhash2>, 0, false)

#undef HC_FOLD_DEF

uint32_t hc_get_lob_cs_fold(void* session, uint8_t kind, const dop_data* node, int32_t* err)
{
    return lob_fold(session, kind, node, err, lob_cs);
}

uint32_t hc_get_lob_ncs_fold(void* session, uint8_t kind, const dop_data* node, int32_t* err)
{
    return lob_fold(session, kind, node, err, lob_ncs);
}

uint32_t hc_get_lob_cs_fold_fnv1a(void* session, uint8_t kind, const dop_data* node, int32_t* err)
{
    return lob_fold(session, kind, node, err, lob_fnv_cs);
}

uint32_t hc_get_lob_ncs_fold_fnv1a(void* session, uint8_t kind, const dop_data* node, int32_t* err)
{
    return lob_fold(session, kind, node, err, lob_fnv_ncs);
}

// hc_fold_fun has no room for the LOB kind, so each wrapper fixes it: 0 for BLOB, 1 for TEXT.
#define HC_LOB_DEF(name, worker, kind)                                      \
    uint32_t name(void* session, const dop_data* node, int32_t* err)        \
    {                                                                       \
        return worker(session, kind, node, err);                            \
    }

HC_LOB_DEF(hc_get_blob_cs_fold, hc_get_lob_cs_fold, 0)
HC_LOB_DEF(hc_get_clob_cs_fold, hc_get_lob_cs_fold, 1)
HC_LOB_DEF(hc_get_blob_ncs_fold, hc_get_lob_ncs_fold, 0)
HC_LOB_DEF(hc_get_clob_ncs_fold, hc_get_lob_ncs_fold, 1)
HC_LOB_DEF(hc_get_blob_cs_fold_fnv1a, hc_get_lob_cs_fold_fnv1a, 0)
HC_LOB_DEF(hc_get_clob_cs_fold_fnv1a, hc_get_lob_cs_fold_fnv1a, 1)
HC_LOB_DEF(hc_get_blob_ncs_fold_fnv1a, hc_get_lob_ncs_fold_fnv1a, 0)
HC_LOB_DEF(hc_get_clob_ncs_fold_fnv1a, hc_get_lob_ncs_fold_fnv1a, 1)

#undef HC_LOB_DEF

uint32_t hc_get_varlen_cs_fold_fnv1a_low(const uint8_t* bytes, uint32_t length)
{
    // Works on bare bytes and passes the length on as it is; the shortcut of str_fold that turns
    // an empty string into 0 is not applied here.
    return bfd_varlen_low_cs_for_zqhash2(bytes, length);
}

uint32_t hc_get_int_fnv1_fold_low(int32_t value)
{
    // Hashes the same four bytes in memory order as g_int does for a node, so a bare integer finds
    // the entries folded by hc_get_int_fnv1_fold.
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return ziz_fold::fnv_bytes(b, 4);
}

uint32_t hc_get_int64_fnv1_fold_low(int64_t value)
{
    // Hashes eight bytes where the 32-bit form hashes four, so the same number can fold
    // differently in the two widths. Widen an integer key first, as hc_int_put_int64 does, if it
    // is to meet 64-bit keys.
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    return ziz_fold::fnv_bytes(b, 8);
}

// Picks the per-value fold for a type code, or null when there is none. The settings are read at
// the time of the call, so a hash table should keep the function it got instead of asking again
// halfway. Unlike the batch selectors it takes no case flags: the server setting alone decides.
hc_fold_fun hc_get_fold_fun(void* session, uint32_t type)
{
    const bool cs = global_dta_var.case_sensitive != 0;
    const bool fam = global_dta_var.fold_family == 1;
    switch (static_cast<uint16_t>(type)) {
    case 0: case 1: case 2:
        if (fam)
            return cs ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_ncs_fold_fnv1a;
        return cs ? hc_get_varlen_cs_fold : hc_get_varlen_ncs_fold;
    // hc_get_l4_fold and hc_get_int_fold are built from the same f_le32 with the same rules, so
    // equal four-byte values of these codes and of codes 7 and 10 fold alike.
    case 3: case 5: case 6: case 29: return hc_get_l4_fold;
    case 7: case 10: return hc_get_int_fold;
    case 8: return hc_get_int64_fold;
    case 9: case 24: case 25: return hc_get_dec_fold;
    case 11: return hc_get_double_fold;
    case 12:
        if (fam)
            return cs ? hc_get_blob_cs_fold_fnv1a : hc_get_blob_ncs_fold_fnv1a;
        return cs ? hc_get_blob_cs_fold : hc_get_blob_ncs_fold;
    case 14: case 16: case 26: return hc_get_datetime_fold;
    case 15: return hc_get_time_fold;
    case 17: case 18:
        // Checked ahead of the family, as in the batch selectors. Outside this mode binaries fold
        // case-sensitively even when the server setting is insensitive, which matches the byte
        // compare in hc_get_cmp_fun.
        if (dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_MSSQL)
            return hc_get_binary_fold_in_sqlserver_mode;
        return fam ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_cs_fold;
    case 19:
        if (fam)
            return cs ? hc_get_clob_cs_fold_fnv1a : hc_get_clob_ncs_fold_fnv1a;
        return cs ? hc_get_clob_cs_fold : hc_get_clob_ncs_fold;
    case 20: return hc_get_ivym_fold;
    case 21: return hc_get_ivdt_fold;
    case 22: return hc_get_time_with_tz_fold;
    case 23: case 27: return hc_get_datetime_with_tz_fold;
    case 28: return hc_get_rowid_fold;
    default: return nullptr;
    }
}

// The selector that gives FNV folds whatever the fold family is. Its string and LOB answers equal
// those of hc_get_fold_fun with the family on, but fixed-size types differ, so the two selectors
// must not feed one hash table.
hc_fold_fun hc_get_fold_fnv1_fun(void* session, uint32_t type)
{
    const bool cs = global_dta_var.case_sensitive != 0;
    switch (static_cast<uint16_t>(type)) {
    case 0: case 1: case 2: return cs ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_ncs_fold_fnv1a;
    case 3: case 5: case 6: case 29: case 7: case 10: return hc_get_int_fnv1_fold;
    case 8: return hc_get_int64_fnv1_fold;
    case 9: case 24: case 25: return hc_get_dec_fnv1_fold;
    case 11: return hc_get_double_fnv1_fold;
    case 12: return cs ? hc_get_blob_cs_fold_fnv1a : hc_get_blob_ncs_fold_fnv1a;
    case 14: case 16: case 26: return hc_get_datetime_fnv1_fold;
    case 15: return hc_get_time_fnv1_fold;
    case 17: case 18:
        if (dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_MSSQL)
            return hc_get_binary_fold_in_sqlserver_mode;
        return hc_get_varlen_cs_fold_fnv1a;
    case 19: return cs ? hc_get_clob_cs_fold_fnv1a : hc_get_clob_ncs_fold_fnv1a;
    case 20: return hc_get_ivym_fnv1_fold;
    case 21: return hc_get_ivdt_fnv1_fold;
    case 22: return hc_get_time_with_tz_fnv1_fold;
    case 23: case 27: return hc_get_datetime_with_tz_fnv1_fold;
    case 28: return hc_get_rowid_fnv1_fold;
    default: return nullptr;
    }
}

// Gives the compare that separates keys whose folds are equal. Its codes are not quite those of
// the fold selectors: 52 has a compare but no fold, 29 a fold but no compare, so each answer needs
// its own null test.
dta_cmp_fun hc_get_cmp_fun(void* session, uint32_t type)
{
    switch (static_cast<uint16_t>(type)) {
    case 0: case 1: case 52: return dta_cmp_str;
    /* Binaries compare byte for byte, as they fold: the string compare
       would match 'a' with 'A' in a case-insensitive server, keys that
       fold apart and so meet only by chance in one bucket. */
    case 17: case 18: return dta_cmp_bin;
    case 2:
        // Either the server's pad mode or the session's compare mode is enough to choose the blank
        // compare for code 2.
        if (global_dta_var.blank_pad_mode == 1 || dta_var_get_space_compare_mode(session) == 1)
            return dta_cmp_str_with_blank;
        return dta_cmp_str;
    case 3: case 5: case 6: case 7: return dta_cmp_int;
    case 8: return dta_cmp_int64;
    case 9: case 24: case 25: return dta_cmp_dec;
    // Code 10 shares the integer folds with code 7 but needs its own compare, since its bytes hold
    // a float.
    case 10: return dta_cmp_float;
    case 11: return dta_cmp_double;
    case 12: return dta_cmp_blob;
    case 14: return dta_cmp_date;
    case 15: return dta_cmp_time;
    case 16: case 26: return dta_cmp_timestamp;
    case 19: return dta_cmp_clob;
    case 20: return dta_cmp_ivym;
    case 21: return dta_cmp_ivdt;
    case 22: return dta_cmp_time_tz;
    case 23: case 27: return dta_cmp_datetime_tz;
    case 28: return dta_cmp_rowid;
    default: return nullptr;
    }
}

void hc_put_int(void*, dop_data* dst, const dop_data* src)
{
    // Copies the whole node, flag included, so an absent value stays absent in the slot. The put
    // functions check nothing: the slot must have room for the full node type, must not overlap
    // the source, and the function must match the column's type.
    std::memcpy(dst, src, sizeof(dop_int));
}

void hc_put_float(void*, dop_data* dst, const dop_data* src)
{
    std::memcpy(dst, src, sizeof(dop_real));
}

void hc_put_int64(void*, dop_data* dst, const dop_data* src)
{
    std::memcpy(dst, src, sizeof(dop_bigint));
}

void hc_put_double(void*, dop_data* dst, const dop_data* src)
{
    std::memcpy(dst, src, sizeof(dop_double));
}

void hc_put_rowid(void*, dop_data* dst, const dop_data* src)
{
    std::memcpy(dst, src, sizeof(dop_rowid));
}

void hc_put_dec(void*, dop_data* dst, const dop_data* src)
{
    // The xdec lies inside the node, as dec_of shows, so one copy of the node takes it along.
    std::memcpy(dst, src, sizeof(dop_dec));
}

void hc_int_put_int64(void*, dop_data* dst, const dop_data* src)
{
    auto* d = reinterpret_cast<dop_bigint*>(dst);
    // The flag is set, not copied, so call this only for a node that holds a value; an absent
    // source would come out as a present one. The assignment below widens the number itself, so -5
    // stays -5 in 64 bits.
    d->flag = DOP_FLAG_VALUE;
    d->val = reinterpret_cast<const dop_int*>(src)->val;
}
