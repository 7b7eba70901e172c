/* The four fold selectors. The classic selector gives FNV string members
   when the fold-family switch is on; the FNV selectors read the same
   switch the other way round, giving classic string and LOB members when
   it is on. Fixed-size types never depend on the switch. */
#include "rows/hash_select.h"

#include "rows/hash_lob.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

/* A member pair: case-sensitive, case-insensitive. */
struct CasePair {
    bfd_fold_fun cs;
    bfd_fold_fun ncs;
    bfd_fold_fun pick(bool sensitive) const { return sensitive ? cs : ncs; }
};

// Each pair has an FNV twin in the same order, so a selector settles the family first and the case
// rule second through pick.
constexpr CasePair kVarlen{bfd_varlen_cs, bfd_varlen_ncs};
constexpr CasePair kVarlenFnv{bfd_varlen_cs_fnv1a, bfd_varlen_ncs_fnv1a};
constexpr CasePair kBlank{bfd_varlen_with_blank_cs, bfd_varlen_with_blank_ncs};
constexpr CasePair kBlankFnv{bfd_varlen_cs_with_blank_fnv1a, bfd_varlen_ncs_with_blank_fnv1a};
constexpr CasePair kBlob{bfd_blob_cs, bfd_blob_ncs};
constexpr CasePair kBlobFnv{bfd_blob_cs_fnv1a, bfd_blob_ncs_fnv1a};
constexpr CasePair kClob{bfd_clob_cs, bfd_clob_ncs};
constexpr CasePair kClobFnv{bfd_clob_cs_fnv1a, bfd_clob_ncs_fnv1a};

bool case_sensitive(uint32_t flags)
{
    // Both case flags lie in the low 16 bits, so whatever a caller keeps in the upper half has no
    // say here.
    flags &= 0xFFFF;
    // The insensitive flag only cancels the server setting, while the sensitive flag decides
    // alone. With 0x300 and the setting on, the first half is false and the second true, so the
    // sensitive member is picked; with no flags the setting decides.
    return (global_dta_var.case_sensitive != 0 && (flags & BFD_CASE_INSENSITIVE) == 0) ||
           (flags & BFD_CASE_SENSITIVE) != 0;
}

/* LOBs follow the setting alone. */
bool lob_sensitive()
{
    return global_dta_var.case_sensitive != 0;
}

// Only the value 1 turns the switch; any other value counts as off.
bool family_on()
{
    return global_dta_var.fold_family == 1;
}

bool mssql(void* session)
{
    return dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_MSSQL;
}

// The selector behind bfd_get_fold_fun and the fallback of bfd_get_fold_fun_with_len. An unlisted
// type code gives null, which callers must test before they fold.
bfd_fold_fun classic(void* session, uint16_t code, uint32_t flags)
{
    const bool fam = family_on();
    switch (code) {
    case 0: case 1: case 2:
        return (fam ? kVarlenFnv : kVarlen).pick(case_sensitive(flags));
    case 3: case 5: case 6: case 29:
        return bfd_l4;
    case 7: case 10: case 13:
        return bfd_ge4;
    case 8:
        return bfd_int64;
    case 9: case 24: case 25:
        return bfd_dec;
    case 11:
        // The double member depends on the session, so both sides of one join need the same double
        // mode to get the same fold.
        return dta_var_get_double_mode(session) != 0 ? bfd_double_lpq : bfd_double;
    case 12:
        return (fam ? kBlobFnv : kBlob).pick(lob_sensitive());
    case 14:
        return bfd_date;
    case 15:
        return bfd_time;
    case 16: case 26:
        return bfd_datetime;
    case 17: case 18:
        // The compatible mode is asked before the family, so in this mode binaries get one member
        // whatever the switch says. Otherwise they take a case-sensitive member, without looking
        // at the case flags or the setting.
        if (mssql(session))
            return bfd_get_binary_fold_in_sqlserver_mode;
        return fam ? bfd_varlen_cs_fnv1a : bfd_varlen_cs;
    case 19:
        return (fam ? kClobFnv : kClob).pick(lob_sensitive());
    case 20:
        return bfd_ivym;
    case 21:
        return bfd_ivdt;
    case 22:
        return bfd_time_with_tz;
    case 23: case 27:
        return bfd_datetime_with_tz;
    case 28:
        return bfd_rowid;
    default:
        return nullptr;
    }
}

bfd_fold_fun fnv(void* session, uint16_t code, uint32_t flags)
{
    const bool fam = family_on();
    switch (code) {
    case 2:
        // Code 2 takes the blank members only under pad mode 1; in other modes it falls through
        // and folds like codes 0 and 1.
        if (global_dta_var.blank_pad_mode == 1)
            return (fam ? kBlank : kBlankFnv).pick(case_sensitive(flags));
        [[fallthrough]];
    case 0: case 1:
        return (fam ? kVarlen : kVarlenFnv).pick(case_sensitive(flags));
    case 3: case 5: case 6: case 29:
        return bfd_l4_fnv1a;
    // Code 13 is not listed here, so it ends in the null default, although classic gives it
    // bfd_ge4.
    case 7: case 10:
        return bfd_ge4_fnv1a;
    case 8:
        return bfd_int64_fnv1a;
    case 9: case 24: case 25:
        return bfd_dec_fnv1a;
    case 11:
        return bfd_double_fnv1a;
    case 12:
        return (fam ? kBlob : kBlobFnv).pick(lob_sensitive());
    case 14:
        return bfd_date_fnv1a;
    case 15:
        return bfd_time_fnv1a;
    case 16: case 26:
        return bfd_datetime_fnv1a;
    case 17: case 18:
        if (mssql(session))
            return bfd_get_binary_fold_in_sqlserver_mode;
        return fam ? bfd_varlen_cs : bfd_varlen_cs_fnv1a;
    case 19:
        return (fam ? kClob : kClobFnv).pick(lob_sensitive());
    case 20:
        return bfd_ivym_fnv1a;
    case 21:
        return bfd_ivdt_fnv1a;
    case 22:
        return bfd_time_with_tz_fnv1a;
    case 23: case 27:
        return bfd_datetime_with_tz_fnv1a;
    case 28:
        return bfd_rowid_fnv1a;
    default:
        return nullptr;
    }
}

}  // namespace

bfd_fold_fun bfd_get_fold_fun(void* session, uint32_t type, uint32_t case_flags)
{
    // The cast keeps the low 16 bits as the type code: 0x10008 selects like 8.
    return classic(session, static_cast<uint16_t>(type), case_flags);
}

bfd_fold_fun bfd_get_fold_fun_with_len(void* session, const ntype* type, uint32_t case_flags)
{
    // Types settled in this switch can get another member than from bfd_get_fold_fun: code 14 gets
    // bfd_ge4 instead of bfd_date, code 11 ignores the double mode and code 13 has no fold. Folds
    // that are to meet must therefore come from the same selector.
    switch (type->code) {
    case 0:
        // A one-character string is settled by its declared length, before the case flags and the
        // family switch are read.
        if (type->len == 1)
            return bfd_char1;
        break;
    case 7: case 10: case 14:
        return bfd_ge4;
    case 11:
        return bfd_double;
    case 13:
        return nullptr;
    case 15: case 22:
        return bfd_time;
    case 16: case 23: case 26: case 27:
        // Zoned values fold unnormalised, as the peers that place rows by
        // these folds do.
        return bfd_datetime;
    default:
        break;
    }
    return classic(session, type->code, case_flags);
}

bfd_fold_fun bfd_get_fold_fun2(void* session, uint32_t type, uint32_t case_flags)
{
    return fnv(session, static_cast<uint16_t>(type), case_flags);
}

bfd_fold_fun bfd_get_fold_fun3(void* session, uint32_t type, uint32_t case_flags)
{
    const auto code = static_cast<uint16_t>(type);
    const bool fam = family_on();
    switch (code) {
    case 0: case 1: case 2:
        // All three string codes take the blank members here whatever the pad mode, which is the
        // difference from bfd_get_fold_fun2. Other codes, binaries aside, are passed on to fnv.
        return (fam ? kBlank : kBlankFnv).pick(case_sensitive(case_flags));
    case 17: case 18:
        if (mssql(session))
            return bfd_get_binary_fold_in_sqlserver_mode;
        return fam ? bfd_varlen_with_blank_cs : bfd_varlen_cs_with_blank_fnv1a;
    default:
        return fnv(session, code, case_flags);
    }
}

void bfd_makeup_folds(const uint32_t* const row_folds[], uint16_t columns, uint32_t key_folds[],
                      uint32_t count)
{
    if (columns == 0)
        return;
    for (uint32_t r = 0; r < count; ++r) {
        // The old key fold is the seed, so the caller must fill key_folds beforehand. With seed 1
        // and column folds 5 and 7 the key goes 1, 9, 43. Sums wrap at 32 bits, and a column
        // followed by 16 or more others is shifted out entirely.
        uint32_t h = key_folds[r];
        for (uint16_t c = 0; c < columns; ++c)
            h = (h << 2) + row_folds[r][c];
        key_folds[r] = h;
    }
}
