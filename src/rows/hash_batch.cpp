/* The batch fold members: one row walk (all-present or null flags, with or
   without selector, the same-row shortcut of the case-sensitive string
   members) written once, and per member only the element it reads, the
   fold it applies and the fold of a row without value. */
#include "rows/hash_batch.h"

#include <cstring>

#include "common/err_catalog.h"
#include "os/os_memory.h"
#include "rows/hash_fold.h"
#include "rows/hash_walk.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_cmp.h"

using ziz_fold::WalkRule;
using ziz_fold::walk;

namespace {

// Element widths in bytes, given to walk as its step. The two interval widths are also the byte
// counts that fnv_ivym and fnv_ivdt fold, so changing one alters both the step and the fold.
constexpr uint32_t kZqtimeWidth = 13;
constexpr uint32_t kIvymWidth = 12;
constexpr uint32_t kIvdtWidth = 24;
constexpr uint32_t kRowidWidth = 16;

/* A member that cannot fail: fold(element) -> u32. */
template <typename Fold>
int32_t fixed(void* session, const bdta_col* col, uint32_t count, uint32_t* folds, uint64_t width,
              const WalkRule& rule, Fold&& fold)
{
    // The callback returns true for every element it gets, so walk's own result carries no news
    // here and is dropped.
    walk(session, col, count, folds, width, rule, [&](const uint8_t* e, uint32_t* out) {
        *out = fold(e);
        return true;
    });
    return 0;
}

// Reads the step from the column's data, which lets one member serve columns of different element
// widths. The column must have data with its function table set.
inline uint64_t element_size(const bdta_col* col)
{
    return col->data->funs->step_len;
}

// A string column's element is a colstr descriptor lying in place, so the reference points into
// the column and copies nothing.
inline const colstr& entry(const uint8_t* e)
{
    return *reinterpret_cast<const colstr*>(e);
}

// The fold is a template argument, so each string member gets its own row loop with a direct call
// in it. Only data and len reach the fold; the blanks count is not read, so a string folds the
// same whatever number of trailing blanks is kept beside it.
template <uint32_t (*Fold)(const uint8_t*, uint32_t)>
int32_t string_member(void* session, const bdta_col* col, uint32_t count, uint32_t* folds,
                      bool same_row)
{
    return fixed(session, col, count, folds, sizeof(colstr), {0, false, same_row},
                 [](const uint8_t* e) { return Fold(entry(e).data, entry(e).len); });
}

/* Trailing blanks kept apart count: n bytes and b blanks fold as one
   string, built in the call's buffer or, when longer, in a block of its
   own that goes right after the fold. */
int32_t blank_member(void* session, const bdta_col* col, uint32_t count, uint32_t* folds,
                     bool ncs, bool fnv, const char* name)
{
    // One buffer serves all rows of the call. It needs no clearing, because each use writes
    // exactly the bytes that are then folded.
    uint8_t buf[BFD_BLANK_BUF_SIZE];
    // Rows without value take FOLD_FNV_NULL in both fold families here, unlike string_member,
    // where they take 0. The same-row shortcut is on only for the case-sensitive members.
    const WalkRule rule{FOLD_FNV_NULL, false, !ncs};
    const bool ok = walk(session, col, count, folds, sizeof(colstr), rule,
                         [&](const uint8_t* e, uint32_t* out) {
        const colstr& s = entry(e);
        // Tested before the blanks count, so an entry with len 0 folds to 0 even when blanks is
        // above 0, and a null data pointer never reaches a fold or memcpy.
        if (s.data == nullptr || s.len == 0) {
            *out = 0;
            return true;
        }
        // Without kept blanks nothing is built, and the folds called are the very ones the plain
        // string members use, so such a string folds equally in both kinds of member.
        if (s.blanks == 0) {
            *out = fnv ? (ncs ? bfd_varlen_low_ncs_for_zqhash2(s.data, s.len)
                              : bfd_varlen_low_cs_for_zqhash2(s.data, s.len))
                       : (ncs ? ziz_fold::str_ncs(s.data, s.len) : ziz_fold::str_cs(s.data, s.len));
            return true;
        }
        // Widened before the addition so that the sum cannot wrap at 32 bits. A string of 2000
        // bytes with 48 blanks makes 2048 and still uses buf; one blank more needs a block of its
        // own.
        const uint64_t total = uint64_t{s.len} + s.blanks;
        uint8_t* work = buf;
        if (total > sizeof buf) {
            // The folds take a 32-bit length, so a total above UINT32_MAX cannot be passed on and
            // is handled like a failed allocation.
            work = total > UINT32_MAX ? nullptr : static_cast<uint8_t*>(os_malloc(total));
            if (work == nullptr) {
                *out = 0;
                // False marks the row as failed; the error itself is pushed once, after the walk.
                return false;
            }
        }
        // For example "ab" with 3 blanks becomes the bytes 61 62 20 20 20, and n is 5.
        std::memcpy(work, s.data, s.len);
        std::memset(work + s.len, 0x20, s.blanks);
        const auto n = static_cast<uint32_t>(total);
        *out = fnv ? ziz_fold::blank_fnv(work, n, ncs) : ziz_fold::blank_classic(work, n, ncs);
        // Released row by row, so one call holds at most one such block at a time; buf is on the
        // stack and must not reach os_free.
        if (work != buf)
            os_free(work);
        return true;
    });
    if (ok)
        return 0;
    // The name is that of the exported member, so the error stack shows which of the four callers
    // failed.
    zqerr_stk_push_failure(session, ZQERR_OUT_OF_MEMORY, name);
    return ZQERR_OUT_OF_MEMORY;
}

// An empty string folds as one blank, 0x20, the same as a string starting with a blank; "A" gives
// 0x41. The length is tested first, so data is not read for an empty entry.
uint32_t char1(const uint8_t* e)
{
    return entry(e).len == 0 ? 0x20u : entry(e).data[0];
}

// This and the following small functions only adapt typed folds to the byte pointer that walk
// hands out. Each cast relies on the member's width and column type matching the struct.
uint32_t dec_classic(const uint8_t* e)
{
    return bfd_calc_dec_fold_single(reinterpret_cast<const xdec*>(e));
}

uint32_t dec_fnv(const uint8_t* e)
{
    return ziz_fold::fnv_dec(reinterpret_cast<const xdec*>(e));
}

uint32_t time_tz(const uint8_t* e)
{
    return zqtime_time_tz_get_hash_fold(reinterpret_cast<const zqtime*>(e));
}

uint32_t datetime_tz(const uint8_t* e)
{
    return zqtime_datetime_tz_get_hash_fold(reinterpret_cast<const zqtime*>(e));
}

uint32_t time_tz_fnv(const uint8_t* e)
{
    return zqtime_time_tz_get_hash_fold_fnv1a(reinterpret_cast<const zqtime*>(e));
}

uint32_t datetime_tz_fnv(const uint8_t* e)
{
    return zqtime_datetime_tz_get_hash_fold_fnv1a(reinterpret_cast<const zqtime*>(e));
}

uint32_t rowid_classic(const uint8_t* e)
{
    return bfd_calc_rowid_fold_single(e);
}

/* fnv_bytes of a W-byte element, inlined into the row loop: the common
   element without trailing blanks takes one straight run of W steps. */
template <uint32_t W>
inline uint32_t fnv_fixed(const uint8_t* e)
{
    // The 32-bit FNV prime. The hash starts from 0 here, not from the standard FNV offset basis,
    // so results differ from a stock FNV-1a.
    constexpr uint32_t kPrime = 16777619u;
    uint32_t h = 0;
    if (e[W - 1] != 0x20) {
        for (uint32_t i = 0; i < W; ++i)
            h = (h ^ e[i]) * kPrime;
        return h;
    }
    // The last byte is already known to be blank, so trimming starts one before it. An element
    // made of blanks only ends with n at 0 and folds to 0.
    uint32_t n = W - 1;
    while (n > 0 && e[n - 1] == 0x20)
        --n;
    // Two remaining bytes are returned as a little-endian number without hashing: 41 42 20 20
    // gives 0x4241. With widths 4 and 8 this arises only after trimming.
    if (n == 2)
        return e[0] | static_cast<uint32_t>(e[1]) << 8;
    // One remaining byte takes a single step: 41 20 20 20 gives 0x41 times the prime, 1090545235.
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ e[i]) * kPrime;
    return h;
}

uint32_t fnv4(const uint8_t* e)
{
    return fnv_fixed<4>(e);
}

uint32_t fnv8(const uint8_t* e)
{
    return fnv_fixed<8>(e);
}

uint32_t fnv_ivym(const uint8_t* e)
{
    return ziz_fold::fnv_bytes(e, kIvymWidth);
}

uint32_t fnv_ivdt(const uint8_t* e)
{
    return ziz_fold::fnv_bytes(e, kIvdtWidth);
}

// The first field is the fold of a row without value, 0 for the classic family and FOLD_FNV_NULL
// for the other. The last field keeps the same-row shortcut off for all fixed-width members.
constexpr WalkRule kClassic{0, false, false};
constexpr WalkRule kClassicRecheck{0, true, false};
constexpr WalkRule kFnv{FOLD_FNV_NULL, false, false};
constexpr WalkRule kFnvRecheck{FOLD_FNV_NULL, true, false};

}  // namespace

// The width argument is expanded inside the function body, so element_size(column) below refers to
// the macro's own parameter name; renaming column here breaks those uses.
#define ZIZ_FIXED_MEMBER(name, width, rule, fold)                                           \
    int32_t name(void* session, const bdta_col* column, uint32_t count, uint32_t* folds)     \
    {                                                                                       \
        return fixed(session, column, count, folds, (width), (rule), (fold));               \
    }

// bfd_l4 steps by a constant 4, while bfd_ge4 and bfd_int64 step by the column's own width; all
// three fold with le32.
ZIZ_FIXED_MEMBER(bfd_l4, 4, kClassicRecheck, ziz_fold::le32)
ZIZ_FIXED_MEMBER(bfd_ge4, element_size(column), kClassicRecheck, ziz_fold::le32)
ZIZ_FIXED_MEMBER(bfd_int64, element_size(column), kClassicRecheck, ziz_fold::le32)
ZIZ_FIXED_MEMBER(bfd_char1, sizeof(colstr), kClassic, char1)
ZIZ_FIXED_MEMBER(bfd_double, 8, kClassic, ziz_fold::double8)
ZIZ_FIXED_MEMBER(bfd_double_lpq, 8, kClassic, ziz_fold::double6)
ZIZ_FIXED_MEMBER(bfd_date, kZqtimeWidth, kClassicRecheck, ziz_fold::date)
ZIZ_FIXED_MEMBER(bfd_time, kZqtimeWidth, kClassic, ziz_fold::time)
ZIZ_FIXED_MEMBER(bfd_datetime, kZqtimeWidth, kClassic, ziz_fold::timestamp)
ZIZ_FIXED_MEMBER(bfd_time_with_tz, kZqtimeWidth, kClassic, time_tz)
ZIZ_FIXED_MEMBER(bfd_datetime_with_tz, kZqtimeWidth, kClassic, datetime_tz)
ZIZ_FIXED_MEMBER(bfd_ivym, kIvymWidth, kClassic, ziz_fold::ivym)
ZIZ_FIXED_MEMBER(bfd_ivdt, kIvdtWidth, kClassic, ziz_fold::ivdt)
ZIZ_FIXED_MEMBER(bfd_dec, sizeof(xdec), kClassicRecheck, dec_classic)
ZIZ_FIXED_MEMBER(bfd_rowid, kRowidWidth, kClassic, rowid_classic)
ZIZ_FIXED_MEMBER(bfd_l4_fnv1a, 4, kFnvRecheck, fnv4)
ZIZ_FIXED_MEMBER(bfd_int64_fnv1a, 8, kFnvRecheck, fnv8)
ZIZ_FIXED_MEMBER(bfd_double_fnv1a, 8, kFnv, ziz_fold::fnv_double)
ZIZ_FIXED_MEMBER(bfd_date_fnv1a, kZqtimeWidth, kFnvRecheck, ziz_fold::fnv_date)
ZIZ_FIXED_MEMBER(bfd_time_fnv1a, kZqtimeWidth, kFnv, ziz_fold::fnv_time)
ZIZ_FIXED_MEMBER(bfd_datetime_fnv1a, kZqtimeWidth, kFnv, ziz_fold::fnv_timestamp)
ZIZ_FIXED_MEMBER(bfd_time_with_tz_fnv1a, kZqtimeWidth, kFnv, time_tz_fnv)
ZIZ_FIXED_MEMBER(bfd_datetime_with_tz_fnv1a, kZqtimeWidth, kFnv, datetime_tz_fnv)
ZIZ_FIXED_MEMBER(bfd_ivym_fnv1a, kIvymWidth, kFnv, fnv_ivym)
ZIZ_FIXED_MEMBER(bfd_ivdt_fnv1a, kIvdtWidth, kFnv, fnv_ivdt)
ZIZ_FIXED_MEMBER(bfd_dec_fnv1a, sizeof(xdec), kFnvRecheck, dec_fnv)
ZIZ_FIXED_MEMBER(bfd_rowid_fnv1a, kRowidWidth, kFnv, ziz_fold::fnv_rowid)

#undef ZIZ_FIXED_MEMBER

int32_t bfd_ge4_fnv1a(void* session, const bdta_col* column, uint32_t count, uint32_t* folds)
{
    // A step of 4 is folded as a 4-byte integer; any other step goes to the double member, which
    // walks in steps of 8.
    return element_size(column) == 4 ? bfd_l4_fnv1a(session, column, count, folds)
                                     : bfd_double_fnv1a(session, column, count, folds);
}

int32_t bfd_varlen_cs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds)
{
    // The last argument turns on the same-row shortcut; the ncs members pass false.
    return string_member<ziz_fold::str_cs>(session, column, count, folds, true);
}

int32_t bfd_varlen_ncs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds)
{
    return string_member<ziz_fold::str_ncs>(session, column, count, folds, false);
}

int32_t bfd_get_binary_fold_in_sqlserver_mode(void* session, const bdta_col* column,
                                              uint32_t count, uint32_t* folds)
{
    return string_member<ziz_fold::str_binary_mssql>(session, column, count, folds, true);
}

int32_t bfd_varlen_cs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                            uint32_t* folds)
{
    return string_member<bfd_varlen_low_cs_for_zqhash2>(session, column, count, folds, true);
}

int32_t bfd_varlen_ncs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                             uint32_t* folds)
{
    return string_member<bfd_varlen_low_ncs_for_zqhash2>(session, column, count, folds, false);
}

int32_t bfd_varlen_with_blank_cs(void* session, const bdta_col* column, uint32_t count,
                                 uint32_t* folds)
{
    // The two flags are ncs and then fnv; swapping them would still compile and silently pick
    // another fold.
    return blank_member(session, column, count, folds, false, false, "bfd_varlen_with_blank_cs");
}

int32_t bfd_varlen_with_blank_ncs(void* session, const bdta_col* column, uint32_t count,
                                  uint32_t* folds)
{
    return blank_member(session, column, count, folds, true, false, "bfd_varlen_with_blank_ncs");
}

int32_t bfd_varlen_cs_with_blank_fnv1a(void* session, const bdta_col* column, uint32_t count,
                                       uint32_t* folds)
{
    return blank_member(session, column, count, folds, false, true,
                        "bfd_varlen_cs_with_blank_fnv1a");
}

int32_t bfd_varlen_ncs_with_blank_fnv1a(void* session, const bdta_col* column, uint32_t count,
                                        uint32_t* folds)
{
    return blank_member(session, column, count, folds, true, true,
                        "bfd_varlen_ncs_with_blank_fnv1a");
}
