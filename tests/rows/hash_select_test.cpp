/* The fold selectors cell by cell under the settings that steer them (the
   fold-family switch, the case setting and flags, the blank-pad mode, the
   SQL Server mode, DOUBLE_MODE), the length-aware selector's own rows, and
   the combination of column folds into key folds. */
#include <gtest/gtest.h>

#include <cstring>

#include "rows/hash_lob.h"
#include "rows/hash_select.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

enum HsSel { kF1, kF2, kF3 };

// One cell of the table: which selector to ask, the type code, the settings to put in place and
// the fold expected back. The rows are filled by position, so a field added or moved here shifts
// the meaning of each row below.
struct HsCase {
    HsSel sel;
    uint16_t code;
    // For strings, binary and LOBs, 1 makes the first selector answer the FNV fold and the other
    // two the classic one, and 0 does the reverse. Fixed-size types ignore it: code 3 under 1 is
    // still bfd_l4 from the first selector and bfd_l4_fnv1a from the second.
    uint8_t fam;
    uint32_t cs;     // case-sensitivity setting
    // For strings these override the case setting: 0x200 gives the case-insensitive fold although
    // the setting is 1, and 0x100 gives the case-sensitive one although it is 0.
    uint32_t flags;
    uint32_t pad;    // blank-pad mode
    uint32_t compat;
    // With 1 the first selector answers bfd_double_lpq for code 11 instead of bfd_double. The
    // other two keep bfd_double_fnv1a.
    uint32_t dbl;
    bfd_fold_fun want;
};

class HashSelect : public ::testing::Test {
protected:
    // The selectors read their settings from the process-wide global_dta_var, so it is saved whole
    // and put back after each test. Otherwise one test's settings would steer the next.
    void SetUp() override { saved_ = global_dta_var; }
    void TearDown() override { global_dta_var = saved_; }
    dta_var saved_{};
};

// Writes all five settings before asking, so a row depends on nothing an earlier row left behind
// and rows can be reordered freely. The flags travel as an argument, not through the globals.
bfd_fold_fun hs_pick(const HsCase& c)
{
    global_dta_var.fold_family = c.fam;
    global_dta_var.case_sensitive = c.cs;
    global_dta_var.blank_pad_mode = c.pad;
    global_dta_var.compatible_mode = c.compat;
    global_dta_var.double_mode = c.dbl;
    switch (c.sel) {
    case kF1: return bfd_get_fold_fun(nullptr, c.code, c.flags);
    case kF2: return bfd_get_fold_fun2(nullptr, c.code, c.flags);
    default: return bfd_get_fold_fun3(nullptr, c.code, c.flags);
    }
}

TEST_F(HashSelect, SelectorsAnswerEveryCell)
{
    const HsCase cases[] = {
        // Strings: the switch works one way in the classic selector and the
        // other way in the FNV ones; flags 0x100 beat 0x200.
        {kF1, 1, 1, 1, 0, 0, 2, 0, bfd_varlen_cs_fnv1a},
        {kF2, 1, 1, 1, 0, 0, 2, 0, bfd_varlen_cs},
        {kF1, 2, 0, 1, 0, 0, 2, 0, bfd_varlen_cs},
        {kF2, 2, 0, 1, 0, 0, 2, 0, bfd_varlen_cs_fnv1a},
        {kF1, 0, 0, 0, 0x300, 0, 2, 0, bfd_varlen_cs},
        {kF1, 0, 0, 1, 0x200, 0, 2, 0, bfd_varlen_ncs},
        {kF1, 0, 1, 0, 0, 0, 2, 0, bfd_varlen_ncs_fnv1a},
        {kF2, 0, 1, 0, 0, 0, 2, 0, bfd_varlen_ncs},
        {kF2, 0, 0, 0, 0x10100, 0, 2, 0, bfd_varlen_cs_fnv1a},
        {kF1, 0, 0, 1, 0x10200, 0, 2, 0, bfd_varlen_ncs},
        // Blank-significant members: VARCHAR under the blank-pad mode only,
        // every string type through the third selector.
        {kF2, 2, 0, 1, 0, 1, 2, 0, bfd_varlen_cs_with_blank_fnv1a},
        {kF2, 2, 1, 0, 0, 1, 2, 0, bfd_varlen_with_blank_ncs},
        {kF2, 1, 0, 1, 0, 1, 2, 0, bfd_varlen_cs_fnv1a},
        {kF2, 0, 0, 1, 0, 1, 2, 0, bfd_varlen_cs_fnv1a},
        {kF3, 0, 0, 1, 0, 0, 2, 0, bfd_varlen_cs_with_blank_fnv1a},
        {kF3, 1, 1, 1, 0, 0, 2, 0, bfd_varlen_with_blank_cs},
        {kF3, 2, 0, 0, 0, 0, 2, 0, bfd_varlen_ncs_with_blank_fnv1a},
        // Fixed-size types.
        {kF1, 3, 1, 0, 0, 0, 2, 0, bfd_l4},   {kF1, 5, 0, 0, 0, 0, 2, 0, bfd_l4},
        {kF1, 6, 0, 0, 0, 0, 2, 0, bfd_l4},   {kF1, 29, 0, 0, 0, 0, 2, 0, bfd_l4},
        {kF1, 7, 1, 0, 0, 0, 2, 0, bfd_ge4},  {kF1, 10, 0, 0, 0, 0, 2, 0, bfd_ge4},
        {kF1, 13, 0, 0, 0, 0, 2, 0, bfd_ge4}, {kF1, 8, 0, 0, 0, 0, 2, 0, bfd_int64},
        {kF1, 9, 0, 0, 0, 0, 2, 0, bfd_dec},  {kF1, 24, 0, 0, 0, 0, 2, 0, bfd_dec},
        {kF1, 25, 0, 0, 0, 0, 2, 0, bfd_dec},
        {kF1, 11, 0, 0, 0, 0, 2, 0, bfd_double}, {kF1, 11, 0, 0, 0, 0, 2, 1, bfd_double_lpq},
        {kF1, 14, 0, 0, 0, 0, 2, 0, bfd_date}, {kF1, 15, 0, 0, 0, 0, 2, 0, bfd_time},
        {kF1, 16, 0, 0, 0, 0, 2, 0, bfd_datetime}, {kF1, 26, 0, 0, 0, 0, 2, 0, bfd_datetime},
        {kF1, 20, 0, 0, 0, 0, 2, 0, bfd_ivym}, {kF1, 21, 0, 0, 0, 0, 2, 0, bfd_ivdt},
        {kF1, 22, 0, 0, 0, 0, 2, 0, bfd_time_with_tz},
        {kF1, 23, 0, 0, 0, 0, 2, 0, bfd_datetime_with_tz},
        {kF1, 27, 0, 0, 0, 0, 2, 0, bfd_datetime_with_tz},
        {kF1, 28, 0, 0, 0, 0, 2, 0, bfd_rowid},
        {kF2, 3, 1, 0, 0, 0, 2, 0, bfd_l4_fnv1a}, {kF2, 29, 0, 0, 0, 0, 2, 0, bfd_l4_fnv1a},
        {kF2, 7, 1, 0, 0, 0, 2, 0, bfd_ge4_fnv1a}, {kF2, 10, 0, 0, 0, 0, 2, 0, bfd_ge4_fnv1a},
        {kF2, 8, 0, 0, 0, 0, 2, 0, bfd_int64_fnv1a}, {kF2, 25, 0, 0, 0, 0, 2, 0, bfd_dec_fnv1a},
        {kF2, 11, 0, 0, 0, 0, 2, 1, bfd_double_fnv1a}, {kF2, 14, 0, 0, 0, 0, 2, 0, bfd_date_fnv1a},
        {kF2, 15, 0, 0, 0, 0, 2, 0, bfd_time_fnv1a}, {kF2, 26, 0, 0, 0, 0, 2, 0, bfd_datetime_fnv1a},
        {kF2, 20, 0, 0, 0, 0, 2, 0, bfd_ivym_fnv1a}, {kF2, 21, 0, 0, 0, 0, 2, 0, bfd_ivdt_fnv1a},
        {kF2, 22, 0, 0, 0, 0, 2, 0, bfd_time_with_tz_fnv1a},
        {kF2, 27, 0, 0, 0, 0, 2, 0, bfd_datetime_with_tz_fnv1a},
        {kF2, 28, 0, 0, 0, 0, 2, 0, bfd_rowid_fnv1a},
        {kF3, 8, 1, 0, 0, 0, 2, 0, bfd_int64_fnv1a}, {kF3, 16, 0, 0, 0, 0, 2, 0, bfd_datetime_fnv1a},
        {kF3, 11, 0, 0, 0, 0, 2, 1, bfd_double_fnv1a},
        // LOBs: the setting alone, never the flags.
        {kF1, 12, 0, 1, 0x200, 0, 2, 0, bfd_blob_cs}, {kF1, 12, 1, 0, 0x100, 0, 2, 0, bfd_blob_ncs_fnv1a},
        {kF1, 19, 0, 0, 0x100, 0, 2, 0, bfd_clob_ncs}, {kF1, 19, 1, 1, 0, 0, 2, 0, bfd_clob_cs_fnv1a},
        {kF2, 12, 1, 1, 0x200, 0, 2, 0, bfd_blob_cs}, {kF2, 12, 0, 0, 0x100, 0, 2, 0, bfd_blob_ncs_fnv1a},
        {kF2, 19, 1, 0, 0, 0, 2, 0, bfd_clob_ncs}, {kF3, 19, 0, 1, 0, 0, 2, 0, bfd_clob_cs_fnv1a},
        // Binary: SQL Server mode everywhere, else the switch.
        {kF1, 17, 1, 0, 0x200, 0, 3, 0, bfd_get_binary_fold_in_sqlserver_mode},
        {kF2, 18, 0, 0, 0, 0, 3, 0, bfd_get_binary_fold_in_sqlserver_mode},
        {kF3, 17, 1, 1, 0, 1, 3, 0, bfd_get_binary_fold_in_sqlserver_mode},
        {kF1, 17, 1, 0, 0x200, 0, 2, 0, bfd_varlen_cs_fnv1a}, {kF1, 18, 0, 0, 0, 0, 2, 0, bfd_varlen_cs},
        {kF2, 17, 1, 0, 0, 0, 2, 0, bfd_varlen_cs}, {kF2, 18, 0, 0, 0, 0, 2, 0, bfd_varlen_cs_fnv1a},
        {kF3, 17, 1, 0, 0, 0, 2, 0, bfd_varlen_with_blank_cs},
        {kF3, 18, 0, 0, 0, 0, 2, 0, bfd_varlen_cs_with_blank_fnv1a},
        // No member.
        {kF1, 4, 0, 0, 0, 0, 2, 0, nullptr}, {kF1, 30, 0, 0, 0, 0, 2, 0, nullptr},
        {kF2, 13, 0, 0, 0, 0, 2, 0, nullptr}, {kF3, 13, 1, 0, 0, 0, 2, 0, nullptr},
        {kF2, 4, 0, 0, 0, 0, 2, 0, nullptr},  {kF3, 31, 0, 0, 0, 0, 2, 0, nullptr},
    };
    // The message adds 1 to the enum value, so a failing row names its selector as 1, 2 or 3.
    for (const HsCase& c : cases)
        EXPECT_EQ(hs_pick(c), c.want) << "selector " << c.sel + 1 << " code " << c.code << " fam "
                                      << int{c.fam} << " cs " << c.cs << " flags " << c.flags;
    // The type code is read as its low 16 bits.
    global_dta_var.fold_family = 0;
    EXPECT_EQ(bfd_get_fold_fun(nullptr, 0x10008, 0), bfd_int64);
    // 0x1000D keeps 13 in its low half. The first selector folds that code with bfd_ge4, but the
    // FNV selectors have no member for it and answer null.
    EXPECT_EQ(bfd_get_fold_fun2(nullptr, 0x1000D, 0), nullptr);
}

TEST_F(HashSelect, LengthAwareSelectorHasItsOwnRows)
{
    // DOUBLE_MODE is switched on deliberately: the length-aware selector must still answer
    // bfd_double for code 11, while the classic selector under the same settings answers
    // bfd_double_lpq.
    global_dta_var.fold_family = 0;
    global_dta_var.case_sensitive = 1;
    global_dta_var.double_mode = 1;
    global_dta_var.compatible_mode = 2;
    struct Row {
        uint16_t code;
        uint16_t len;
        bfd_fold_fun want;
    };
    // The length matters for code 0, where length 1 gives bfd_char1 and length 2 the ordinary
    // string fold; code 1 of length 1 gets the string fold as well. Codes 14, 22, 23 and 27 also
    // part from the classic selector: DATE becomes a plain 4-byte fold, and the time zone types
    // share the folds of the types without one.
    const Row rows[] = {
        {0, 1, bfd_char1},  {0, 2, bfd_varlen_cs},  {1, 1, bfd_varlen_cs}, {7, 4, bfd_ge4},
        {10, 4, bfd_ge4},   {14, 13, bfd_ge4},      {11, 8, bfd_double},   {13, 4, nullptr},
        {15, 13, bfd_time}, {22, 13, bfd_time},     {16, 13, bfd_datetime}, {23, 13, bfd_datetime},
        {26, 13, bfd_datetime}, {27, 13, bfd_datetime}, {8, 8, bfd_int64}, {12, 0, bfd_blob_cs},
        {4, 0, nullptr},
    };
    for (const Row& r : rows) {
        ntype t{};
        t.code = r.code;
        t.len = r.len;
        EXPECT_EQ(bfd_get_fold_fun_with_len(nullptr, &t, 0), r.want) << r.code << "/" << r.len;
    }
    EXPECT_EQ(bfd_get_fold_fun(nullptr, 11, 0), bfd_double_lpq);
    // DATE 2024-05-17 through each: its first 4 bytes, or the classic DATE fold.
    uint8_t date[13] = {0xE8, 0x07, 5, 17};
    // The year is stored low byte first: 0xE8, 0x07 is 0x07E8, or 2024. A column of one present
    // row is built around these 13 bytes so that the chosen folds can be run, not just compared as
    // pointers.
    coldata_funs funs{};
    funs.step_len = 13;
    uint8_t state = 1;
    coldata data{};
    data.funs = &funs;
    data.values = date;
    data.states = &state;
    bdta_col col{};
    col.all_present = 1;
    col.data = &data;
    ntype t{};
    t.code = 14;
    uint32_t fold = 0;
    ASSERT_EQ(bfd_get_fold_fun_with_len(nullptr, &t, 0)(nullptr, &col, 1, &fold), 0);
    // The four bytes E8 07 05 11 read as one little-endian number, 17 being 0x11.
    EXPECT_EQ(fold, 0x110507E8u);
    ASSERT_EQ(bfd_get_fold_fun(nullptr, 14, 0)(nullptr, &col, 1, &fold), 0);
    // The same DATE gives another number through the classic fold, so folds from the two selectors
    // cannot be compared with each other.
    EXPECT_EQ(fold, 0x01620011u);
}

TEST(HashMakeupFolds, CombinesColumnsIntoWhatIsAlreadyThere)
{
    const uint32_t r0[] = {1, 2};
    const uint32_t r1[] = {0xFFFFFFFF, 0x80000000};
    // Each entry points at the column folds of one key, not at one column over all keys: r0 holds
    // both column folds of keys[0].
    const uint32_t* rows[] = {r0, r1};
    uint32_t keys[] = {0, 1};
    // For each column the key is shifted left by two bits and the column's fold added. From 0 with
    // folds 1 and 2 that is (0 << 2) + 1 = 1, then (1 << 2) + 2 = 6.
    bfd_makeup_folds(rows, 2, keys, 1);
    EXPECT_EQ(keys[0], 6u);
    EXPECT_EQ(keys[1], 1u);  // only count rows
    keys[0] = 1;
    // The value already in the key takes part, so a caller wanting a fresh fold must clear it
    // first. Starting from 1 the steps are 4 + 1 = 5 and 20 + 2 = 22.
    bfd_makeup_folds(rows, 2, keys, 2);
    EXPECT_EQ(keys[0], 22u);
    // The sums wrap at 32 bits: 4 + 0xFFFFFFFF leaves 3, then 12 + 0x80000000 gives 0x8000000C.
    EXPECT_EQ(keys[1], ((((1u << 2) + 0xFFFFFFFFu) << 2) + 0x80000000u));
    // With no columns there is no shift either, so the keys stay as they were.
    bfd_makeup_folds(rows, 0, keys, 2);
    EXPECT_EQ(keys[0], 22u);
}

}  // namespace
