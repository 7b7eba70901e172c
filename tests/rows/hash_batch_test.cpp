/* The batch fold members over hand-built columns: the fold of each row
   against the value folds (themselves held against the computed cases),
   the fold of rows without value per member, the all-present flag and the
   re-check under CAST_DIGIT_MODE, selectors, the same-row shortcut, the
   blank-significant work buffer and its refusal. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/ini_para_no.h"
#include "rows/hash_batch.h"
#include "rows/hash_fold.h"
#include "scalar/xdec.h"
#include "scalar/zqtime_cmp.h"
#include "seam.h"
#include "types/dop_data.h"

namespace {

/* A column of hand-laid elements: rows of width bytes, a state per row. */
struct HbColumn {
    // data points at funs and col at data, all inside this object, so a column must be used where
    // it was built and not copied.
    coldata_funs funs{};
    coldata data{};
    bdta_col col{};
    std::vector<uint8_t> values;
    std::vector<uint8_t> states;
    std::vector<uint16_t> sel;

    // The rows start as zero bytes with state 1, that is, present. The width becomes step_len,
    // which at() uses to find a row.
    HbColumn(uint32_t width, uint32_t rows) : values(uint64_t{width} * rows), states(rows, 1)
    {
        funs.step_len = width;
        data.funs = &funs;
        data.capacity = rows;
        col.data = &data;
        sync();
    }
    // Refreshes the raw pointers from the vectors. It has to run after sel is changed, because the
    // vector may have moved and because an empty sel means no selector at all, passed as null.
    void sync()
    {
        data.values = values.data();
        data.states = states.data();
        col.selector = sel.empty() ? nullptr : sel.data();
    }
    // Takes a physical row number and ignores the selector. With sel = {8, 4}, position 0 of the
    // result belongs to at(8).
    uint8_t* at(uint32_t row) { return values.data() + row * funs.step_len; }
};

struct HbMember {
    // The name also picks the expected fold in hb_fixed_fold, so a new table row needs a branch
    // there too.
    const char* name;
    bfd_fold_fun fun;
    uint32_t width;
    // The fold expected for a row without a value: 0 for the classic members, FOLD_FNV_NULL for
    // the fnv1a ones.
    uint32_t none;
    // True for members that still read the row states of a column marked all-present when
    // CAST_DIGIT_MODE is 1.
    bool recheck;
};

// Gives the fold that a fixed-width member should produce for one present element, using the
// per-value folds. A batch member is thus held against a separate path, not against itself.
uint32_t hb_fixed_fold(const std::string& name, const uint8_t* e)
{
    using namespace ziz_fold;
    // The integer members share one rule whatever their width, so a BIGINT folds by its low 32
    // bits and two values that differ only above them fold alike.
    if (name == "bfd_l4" || name == "bfd_ge4" || name == "bfd_int64")
        return le32(e);
    if (name == "bfd_double")
        return double8(e);
    if (name == "bfd_double_lpq")
        return double6(e);
    if (name == "bfd_date")
        return date(e);
    if (name == "bfd_time")
        return time(e);
    if (name == "bfd_datetime")
        return timestamp(e);
    if (name == "bfd_ivym")
        return ivym(e);
    if (name == "bfd_ivdt")
        return ivdt(e);
    if (name == "bfd_dec")
        return bfd_calc_dec_fold_single(reinterpret_cast<const xdec*>(e));
    if (name == "bfd_rowid")
        return bfd_calc_rowid_fold_single(e);
    const auto* t = reinterpret_cast<const zqtime*>(e);
    if (name == "bfd_time_with_tz")
        return zqtime_time_tz_get_hash_fold(t);
    if (name == "bfd_datetime_with_tz")
        return zqtime_datetime_tz_get_hash_fold(t);
    if (name == "bfd_time_with_tz_fnv1a")
        return zqtime_time_tz_get_hash_fold_fnv1a(t);
    if (name == "bfd_datetime_with_tz_fnv1a")
        return zqtime_datetime_tz_get_hash_fold_fnv1a(t);
    if (name == "bfd_l4_fnv1a")
        return fnv_bytes(e, 4);
    if (name == "bfd_int64_fnv1a")
        return fnv_bytes(e, 8);
    if (name == "bfd_double_fnv1a")
        return fnv_double(e);
    if (name == "bfd_date_fnv1a")
        return fnv_date(e);
    if (name == "bfd_time_fnv1a")
        return fnv_time(e);
    if (name == "bfd_datetime_fnv1a")
        return fnv_timestamp(e);
    // The interval elements fold as plain bytes over their full stored width, 12 here and 24 for
    // bfd_ivdt_fnv1a, matching the widths in the table.
    if (name == "bfd_ivym_fnv1a")
        return fnv_bytes(e, 12);
    if (name == "bfd_ivdt_fnv1a")
        return fnv_bytes(e, 24);
    if (name == "bfd_dec_fnv1a")
        return fnv_dec(reinterpret_cast<const xdec*>(e));
    if (name == "bfd_rowid_fnv1a")
        return fnv_rowid(e);
    // Reached when a table row has no branch above. The failure carries the name, so the 0 cannot
    // pass quietly as a real fold.
    ADD_FAILURE() << name;
    return 0;
}

// The re-check flag is set for the integer, date and decimal members of both families and for none
// of the others. bfd_ge4_fnv1a is left out because its rule depends on the element size; it has
// its own test below.
const HbMember kHbFixed[] = {
    {"bfd_l4", bfd_l4, 4, 0, true},
    {"bfd_ge4", bfd_ge4, 8, 0, true},
    {"bfd_int64", bfd_int64, 8, 0, true},
    {"bfd_double", bfd_double, 8, 0, false},
    {"bfd_double_lpq", bfd_double_lpq, 8, 0, false},
    {"bfd_date", bfd_date, 13, 0, true},
    {"bfd_time", bfd_time, 13, 0, false},
    {"bfd_datetime", bfd_datetime, 13, 0, false},
    {"bfd_time_with_tz", bfd_time_with_tz, 13, 0, false},
    {"bfd_datetime_with_tz", bfd_datetime_with_tz, 13, 0, false},
    {"bfd_ivym", bfd_ivym, 12, 0, false},
    {"bfd_ivdt", bfd_ivdt, 24, 0, false},
    {"bfd_dec", bfd_dec, sizeof(xdec), 0, true},
    {"bfd_rowid", bfd_rowid, 16, 0, false},
    {"bfd_l4_fnv1a", bfd_l4_fnv1a, 4, FOLD_FNV_NULL, true},
    {"bfd_int64_fnv1a", bfd_int64_fnv1a, 8, FOLD_FNV_NULL, true},
    {"bfd_double_fnv1a", bfd_double_fnv1a, 8, FOLD_FNV_NULL, false},
    {"bfd_date_fnv1a", bfd_date_fnv1a, 13, FOLD_FNV_NULL, true},
    {"bfd_time_fnv1a", bfd_time_fnv1a, 13, FOLD_FNV_NULL, false},
    {"bfd_datetime_fnv1a", bfd_datetime_fnv1a, 13, FOLD_FNV_NULL, false},
    {"bfd_time_with_tz_fnv1a", bfd_time_with_tz_fnv1a, 13, FOLD_FNV_NULL, false},
    {"bfd_datetime_with_tz_fnv1a", bfd_datetime_with_tz_fnv1a, 13, FOLD_FNV_NULL, false},
    {"bfd_ivym_fnv1a", bfd_ivym_fnv1a, 12, FOLD_FNV_NULL, false},
    {"bfd_ivdt_fnv1a", bfd_ivdt_fnv1a, 24, FOLD_FNV_NULL, false},
    {"bfd_dec_fnv1a", bfd_dec_fnv1a, sizeof(xdec), FOLD_FNV_NULL, true},
    {"bfd_rowid_fnv1a", bfd_rowid_fnv1a, 16, FOLD_FNV_NULL, false},
};

/* Deterministic element bytes that differ by row; decimals get a valid
   stored length. */
void hb_fill(HbColumn& c, const HbMember& m, uint32_t rows)
{
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* e = c.at(r);
        // The sum wraps at 256 as a byte. Row 2, byte 1 is 74 + 11 + 3 = 88. As 37 is odd, the
        // nine rows differ in every byte position.
        for (uint32_t j = 0; j < m.width; ++j)
            e[j] = static_cast<uint8_t>(r * 37 + j * 11 + 3);
        // Replaces the pattern, whose bytes need not form a valid date. The formula holds for rows
        // 0 to 8: row 8 gives 2024-09-09 16:40:56 with zone 240, but row 9 would give 63 seconds
        // and a zone of 270, too big for its byte. Raise kRows only together with this.
        if (m.width == 13) {
            // A valid date-time: 2024-(r%12+1)-(r+1) (r*2):(r*5):(r*7), zone r*30 minutes.
            const uint8_t t[13] = {0xE8, 0x07, static_cast<uint8_t>(r % 12 + 1), static_cast<uint8_t>(r + 1),
                                   static_cast<uint8_t>(r * 2), static_cast<uint8_t>(r * 5),
                                   static_cast<uint8_t>(r * 7), static_cast<uint8_t>(r * 13), 0x10, 0,
                                   static_cast<uint8_t>(r * 30), 0, static_cast<uint8_t>(r)};
            std::memcpy(e, t, 13);
        }
        if (m.fun == bfd_dec || m.fun == bfd_dec_fnv1a) {
            auto* d = reinterpret_cast<xdec*>(e);
            // Overwrites the patterned length byte with one from 2 to 20, so that a fold which
            // walks the stored length stays within bounds. Nine rows use 2 to 10.
            d->len = static_cast<uint8_t>(2 + r % 19);
        }
    }
}

class HashBatch : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since set_live below changes a parameter that it has to
        // have set up.
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        ziz_test::set_live(INI_PARA_CAST_DIGIT_MODE, 0);
    }
    // The parameter outlives a single test object, so it is put back to 0 here even when a test
    // stops early on a failed assertion.
    void TearDown() override { ziz_test::set_live(INI_PARA_CAST_DIGIT_MODE, 0); }
    void* s() { return &host_; }
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
    ziz_types::host_sess host_{};
};

TEST_F(HashBatch, FixedMembersFoldRowsAndAbsentRowsPerMember)
{
    // Nine rows reach index 8, which the selector below uses, and are as many as hb_fill can give
    // valid times.
    constexpr uint32_t kRows = 9;
    for (const HbMember& m : kHbFixed) {
        SCOPED_TRACE(m.name);
        HbColumn c(m.width, kRows);
        hb_fill(c, m, kRows);
        c.states[4] = 0;
        c.states[6] = 2;  // only 1 counts as a value
        // A marker value, so that a row the member never stored stands out from a real fold and
        // from 0.
        std::vector<uint32_t> folds(kRows, 0xDEADBEEF);
        ASSERT_EQ(m.fun(s(), &c.col, kRows, folds.data()), 0);
        for (uint32_t r = 0; r < kRows; ++r) {
            const uint32_t want = r == 4 || r == 6 ? m.none : hb_fixed_fold(m.name, c.at(r));
            EXPECT_EQ(folds[r], want) << "row " << r;
        }
        // All present: flags unread unless CAST_DIGIT_MODE asks the re-check
        // members to read them.
        c.col.all_present = 1;
        // Row 4 still has state 0 although the column now claims that all rows are present. With
        // mode 0 its bytes are folded as if it had a value; with mode 1 the re-check members
        // notice the state. The loop leaves mode 1 set, which is harmless afterwards because
        // all_present goes back to 0 and the states are then read in either mode.
        for (uint32_t mode : {0u, 1u}) {
            ziz_test::set_live(INI_PARA_CAST_DIGIT_MODE, mode);
            ASSERT_EQ(m.fun(s(), &c.col, kRows, folds.data()), 0);
            const bool absent = mode == 1 && m.recheck;
            EXPECT_EQ(folds[4], absent ? m.none : hb_fixed_fold(m.name, c.at(4))) << "mode " << mode;
        }
        // A selector picks rows; one that names row 7 throughout copies it.
        c.col.all_present = 0;
        // The first and last entries are equal while the middle ones differ, so a same-row
        // shortcut that compared just the ends would get positions 1 and 2 wrong. Row 4 also shows
        // that states are looked up by selected row, not by position.
        c.sel = {8, 4, 0, 8};
        c.sync();
        ASSERT_EQ(m.fun(s(), &c.col, 4, folds.data()), 0);
        EXPECT_EQ(folds[0], hb_fixed_fold(m.name, c.at(8)));
        EXPECT_EQ(folds[1], m.none);
        EXPECT_EQ(folds[2], hb_fixed_fold(m.name, c.at(0)));
        // Five entries, all naming row 7, call for the shortcut: one fold repeated five times.
        // sync() is needed again because assign may move the vector.
        c.sel.assign(5, 7);
        c.sync();
        ASSERT_EQ(m.fun(s(), &c.col, 5, folds.data()), 0);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(folds[i], hb_fixed_fold(m.name, c.at(7)));
        // count 0 stores nothing.
        folds[0] = 0xDEADBEEF;
        // Position 0 was just set back to the marker, so a member that folds the first row before
        // looking at the count is caught.
        EXPECT_EQ(m.fun(s(), &c.col, 0, folds.data()), 0);
        EXPECT_EQ(folds[0], 0xDEADBEEFu);
    }
}

/* Every 4-byte element over NUL, blank and 'A', and 8-byte ones with
   blank runs at either end, fold as the string kernel folds their bytes. */
TEST_F(HashBatch, FnvIntegerMembersTrimLikeTheStringKernel)
{
    const uint8_t alphabet[3] = {0x00, 0x20, 0x41};
    for (uint32_t width : {4u, 8u}) {
        // Three byte values in four places make 3^4 = 81 patterns, so the rows cover each of them
        // once. The 8-byte case also comes to 81.
        const uint32_t rows = width == 4 ? 81 : 9 * 9;
        HbColumn c(width, rows);
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t j = 0; j < width; ++j) {
                // The row number is read in base 3, lowest digit first, and each digit picks a
                // byte. Row 5 is 2 + 1 * 3, which gives 'A', blank, NUL, NUL; row 40 has four ones
                // and is all blanks.
                uint32_t digit = r;
                for (uint32_t k = 0; k < j % 4; ++k)
                    digit /= 3;
                // 8-byte rows: the same 4-byte pattern at the end, blanks or 'B' before.
                c.at(r)[j] = width == 8 && j < 4 ? (r % 2 ? 0x20 : 0x42) : alphabet[digit % 3];
            }
        std::vector<uint32_t> folds(rows);
        // The expected fold below goes over the same bytes as a string, so an integer whose last
        // bytes in memory are 0x20 has to lose them just as a text would.
        ASSERT_EQ((width == 4 ? bfd_l4_fnv1a : bfd_int64_fnv1a)(s(), &c.col, rows, folds.data()), 0);
        for (uint32_t r = 0; r < rows; ++r)
            EXPECT_EQ(folds[r], ziz_fold::fnv_bytes(c.at(r), width)) << width << " row " << r;
    }
}

// The same member takes over the INT rule for 4-byte elements and the DOUBLE rule for 8-byte ones.
// The element size in the column's funs is what tells it which to use.
TEST_F(HashBatch, Ge4FnvHandsOverByElementSize)
{
    for (uint32_t width : {4u, 8u}) {
        HbColumn c(width, 4);
        for (uint32_t i = 0; i < c.values.size(); ++i)
            c.values[i] = static_cast<uint8_t>(i * 7 + 1);
        // The absent row shows that the hand-over keeps the FNV fold for rows without value, at
        // both widths.
        c.states[2] = 0;
        std::vector<uint32_t> got(4), want(4);
        ASSERT_EQ(bfd_ge4_fnv1a(s(), &c.col, 4, got.data()), 0);
        ASSERT_EQ((width == 4 ? bfd_l4_fnv1a : bfd_double_fnv1a)(s(), &c.col, 4, want.data()), 0);
        EXPECT_EQ(got, want) << width;
        EXPECT_EQ(got[2], FOLD_FNV_NULL);
    }
}

/* A string column of texts with kept-apart blank counts. */
struct HbStrings : HbColumn {
    // Owns the bytes that the column entries point at, so it has to live as long as the column is
    // folded.
    std::vector<std::string> texts;
    explicit HbStrings(std::vector<std::pair<std::string, uint32_t>> rows)
        : HbColumn(sizeof(colstr), static_cast<uint32_t>(rows.size()))
    {
        // Without the reserve, growing the vector could move short strings, whose bytes lie inside
        // the string object, and the entries already laid down would point at freed memory.
        texts.reserve(rows.size());
        for (uint32_t r = 0; r < rows.size(); ++r) {
            texts.push_back(rows[r].first);
            colstr e{static_cast<uint32_t>(texts[r].size()), rows[r].second,
                     reinterpret_cast<const uint8_t*>(texts[r].data())};
            // Copied bytewise because the elements live in a plain byte vector. The entry holds
            // length, kept blank count and pointer, and the count is not part of the length.
            std::memcpy(at(r), &e, sizeof e);
        }
    }
};

TEST_F(HashBatch, StringMembersApplyTheirFoldsAndIgnoreKeptBlanks)
{
    struct Case {
        bfd_fold_fun fun;
        uint32_t (*fold)(const uint8_t*, uint32_t);
    };
    // Each member stands next to the value fold it must agree with. The value fold gets just the
    // bytes and their length, so "abc" with two kept blanks has to fold as "abc".
    const Case cases[] = {
        {bfd_varlen_cs, ziz_fold::str_cs},
        {bfd_varlen_ncs, ziz_fold::str_ncs},
        {bfd_get_binary_fold_in_sqlserver_mode, ziz_fold::str_binary_mssql},
        {bfd_varlen_cs_fnv1a, bfd_varlen_low_cs_for_zqhash2},
        {bfd_varlen_ncs_fnv1a, bfd_varlen_low_ncs_for_zqhash2},
    };
    // The rows cover an empty text, a real trailing blank, a single byte, and a NUL inside the
    // text. That last one needs the explicit length 4, or the string would end at the NUL.
    HbStrings c({{"abc", 2}, {"", 0}, {"Abc ", 0}, {"x", 0}, {std::string("ab\0 ", 4), 0}, {"zz", 0}});
    c.states[5] = 0;
    for (const Case& k : cases) {
        std::vector<uint32_t> folds(6);
        ASSERT_EQ(k.fun(s(), &c.col, 6, folds.data()), 0);
        for (uint32_t r = 0; r < 5; ++r)
            EXPECT_EQ(folds[r], k.fold(reinterpret_cast<const uint8_t*>(c.texts[r].data()),
                                       static_cast<uint32_t>(c.texts[r].size())))
                << r;
        // An absent string folds to 0 in all five members, the fnv1a ones included, unlike the
        // fixed-width fnv1a members with their FOLD_FNV_NULL.
        EXPECT_EQ(folds[5], 0u);
    }
    std::vector<uint32_t> folds(6);
    // This member gives the first byte alone: 'a' for "abc". An empty text counts as a blank,
    // 0x20, which keeps it apart from the 0 of an absent row.
    ASSERT_EQ(bfd_char1(s(), &c.col, 6, folds.data()), 0);
    EXPECT_EQ(folds[0], uint32_t{'a'});
    EXPECT_EQ(folds[1], 0x20u);
    EXPECT_EQ(folds[5], 0u);
}

TEST_F(HashBatch, BlankSignificantMembersFoldBytesAndBlanksAsOne)
{
    const std::string big(2000, 'q');
    // The kept blanks now count as bytes. The two long rows are 2000 + 49 = 2049 and 2000 + 48 =
    // 2048 bytes, one on either side of the work buffer's size.
    HbStrings c({{"", 3}, {"a", 1}, {"ab", 0}, {big, 49}, {big, 48}, {"x", 0}});
    c.states[5] = 0;
    std::vector<uint32_t> folds(6);
    ASSERT_EQ(bfd_varlen_with_blank_cs(s(), &c.col, 6, folds.data()), 0);
    EXPECT_EQ(folds[0], 0u);
    // Two bytes fold as a little-endian number: 'a' is 0x61 and the kept blank 0x20 goes above it,
    // giving 0x2061. Dropping the blank would leave 0x61.
    EXPECT_EQ(folds[1], 0x2061u);
    EXPECT_EQ(folds[2], 0x6261u);
    // 2,049 bytes through an allocated block, 2,048 through the call's.
    const std::string b2049 = big + std::string(49, ' ');
    const std::string b2048 = big + std::string(48, ' ');
    EXPECT_EQ(folds[3], hc_get_varlen_fold_cs_low(reinterpret_cast<const uint8_t*>(b2049.data()), 2049));
    EXPECT_EQ(folds[4], hc_get_varlen_fold_cs_low(reinterpret_cast<const uint8_t*>(b2048.data()), 2048));
    // Here the classic member also gives FOLD_FNV_NULL for an absent row, where the blank-ignoring
    // classic members give 0.
    EXPECT_EQ(folds[5], FOLD_FNV_NULL);
    ASSERT_EQ(bfd_varlen_ncs_with_blank_fnv1a(s(), &c.col, 6, folds.data()), 0);
    // Without case, 'a' folds as 'A', 0x41, while the blank stays as it is.
    EXPECT_EQ(folds[1], 0x2041u);
    EXPECT_EQ(folds[3], ziz_fold::blank_fnv(reinterpret_cast<const uint8_t*>(b2049.data()), 2049, true));
    EXPECT_EQ(folds[5], FOLD_FNV_NULL);
}

TEST_F(HashBatch, RefusedBlockStopsTheBlankMemberWithItsName)
{
    const std::string big(3000, 'q');
    // Row 1 comes to 3001 bytes and needs an allocated block. The short rows around it show what
    // happens before and after the refusal.
    HbStrings c({{"a", 1}, {big, 1}, {"b", 1}});
    struct Case {
        bfd_fold_fun fun;
        const char* name;
    };
    const Case cases[] = {
        {bfd_varlen_with_blank_cs, "bfd_varlen_with_blank_cs"},
        {bfd_varlen_with_blank_ncs, "bfd_varlen_with_blank_ncs"},
        {bfd_varlen_cs_with_blank_fnv1a, "bfd_varlen_cs_with_blank_fnv1a"},
        {bfd_varlen_ncs_with_blank_fnv1a, "bfd_varlen_ncs_with_blank_fnv1a"},
    };
    for (const Case& k : cases) {
        // The stack is emptied for each member so that the count of one below belongs to this call
        // alone.
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        std::vector<uint32_t> folds(3, 0xDEADBEEF);
        {
            // The refusal ends with this block, so the checks that follow can allocate as usual.
            ziz_test::ScopedSeam seam;
            seam.fail<&ziz_sys_table::malloc>(ENOMEM);
            EXPECT_EQ(k.fun(s(), &c.col, 3, folds.data()), -503) << k.name;
        }
        // Row 0 was folded before the refusal and keeps its result, the failing row is set to 0,
        // and row 2 still has the marker because the member stopped there.
        EXPECT_NE(folds[0], 0xDEADBEEFu);
        EXPECT_EQ(folds[1], 0u);
        EXPECT_EQ(folds[2], 0xDEADBEEFu);
        ASSERT_EQ(hstk_->count, 1u);
        EXPECT_EQ(hstk_->entries[0].code, -503);
        EXPECT_STREQ(hstk_->entries[0].func, k.name);
    }
}

}  // namespace
