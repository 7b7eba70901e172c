/* Index keys: the comparator bound for each type and direction, the block
   layout of every creation, the filled creations with their value states,
   the size estimate against what is allocated, releases and predicates. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "tuple4_key_util.h"
#include "types/dta_cmp.h"

namespace {

using namespace ziz_test;
using ziz_rows::tuple4_key_cmp_choose;

// Fixture that starts each test with blank padding off and fails it if memory is still held at the
// end. A test must therefore release everything it took from mem, including the strings it made as
// input.
class Tuple4Key : public ::testing::Test {
protected:
    void SetUp() override { global_dta_var.blank_pad_mode = 0; }
    void TearDown() override { EXPECT_EQ(mem.live(), 0u); }
    DtaVarGuard guard;
    CountingObj mem;
};

// Shortens the call for the tables below. The arguments after the letter ask for the not-null
// form, the real ROWID comparison and blank padding; the unbound result is not looked at here.
tuple4_key_cmp_fun choose(uint16_t code, uint16_t order, bool nn = false, bool real = false,
                          bool pad = false)
{
    bool unbound = false;
    return tuple4_key_cmp_choose(code, order, nn, real, pad, &unbound);
}

// Checks the comparator chosen for each type code in both directions, then the padding and ROWID
// switches, then codes that must leave a key field alone.
TEST_F(Tuple4Key, ComparatorByTypeDirectionAndSwitches)
{
    // There is no column for descending not-null, because that request yields the ordinary
    // descending comparator.
    struct Row {
        uint16_t code;
        tuple4_key_cmp_fun asc, asc_nn, desc;
    };
    // Where asc and asc_nn are equal the type has no separate not-null form. BLOB and MVCC have no
    // comparator in either direction.
    const Row rows[] = {
        {NTYPE_CHAR, dta_cmp_str, ziz_rows::tuple4_key_nstr_cmp, dta_cmp_str_desc},
        {NTYPE_VARCHAR2, dta_cmp_str, ziz_rows::tuple4_key_nstr_cmp, dta_cmp_str_desc},
        {NTYPE_VARCHAR, dta_cmp_str, ziz_rows::tuple4_key_nstr_cmp, dta_cmp_str_desc},
        {NTYPE_BIT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_TINYINT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_SMALLINT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_INT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_BIGINT, dta_cmp_int64, dta_cmp_int64_not_null, dta_cmp_int64_desc},
        {NTYPE_DEC, dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc},
        {NTYPE_DEC_INT32, dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc},
        {NTYPE_DEC_INT64, dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc},
        {NTYPE_REAL, dta_cmp_float, dta_cmp_float, dta_cmp_float_desc},
        {NTYPE_DOUBLE, dta_cmp_double, dta_cmp_double, dta_cmp_double_desc},
        {NTYPE_DATE, dta_cmp_date, dta_cmp_date, dta_cmp_date_desc},
        {NTYPE_TIME, dta_cmp_time, dta_cmp_time, dta_cmp_time_desc},
        {NTYPE_DATETIME, dta_cmp_timestamp, dta_cmp_timestamp, dta_cmp_timestamp_desc},
        {NTYPE_DATETIME2, dta_cmp_timestamp, dta_cmp_timestamp, dta_cmp_timestamp_desc},
        {NTYPE_BINARY, dta_cmp_bin, ziz_rows::tuple4_key_nbin_cmp, dta_cmp_bin_desc},
        {NTYPE_VARBINARY, dta_cmp_bin, ziz_rows::tuple4_key_nbin_cmp, dta_cmp_bin_desc},
        {NTYPE_INTERVAL_YM, dta_cmp_ivym, dta_cmp_ivym, dta_cmp_ivym_desc},
        {NTYPE_INTERVAL_DT, dta_cmp_ivdt, dta_cmp_ivdt, dta_cmp_ivdt_desc},
        {NTYPE_TIME_TZ, dta_cmp_time_tz, dta_cmp_time_tz, dta_cmp_time_tz_desc},
        {NTYPE_DATETIME_TZ, dta_cmp_datetime_tz, dta_cmp_datetime_tz, dta_cmp_datetime_tz_desc},
        {NTYPE_DATETIME2_TZ, dta_cmp_datetime_tz, dta_cmp_datetime_tz,
         dta_cmp_datetime_tz_desc},
        {NTYPE_ROWID, dta_cmp_rowid, dta_cmp_rowid, dta_cmp_rowid_desc},
        {NTYPE_BTR_POINTER, ziz_rows::tuple4_key_child_ptr_cmp,
         ziz_rows::tuple4_key_child_ptr_cmp, ziz_rows::tuple4_key_child_ptr_cmp_desc},
        {NTYPE_BLOB, nullptr, nullptr, nullptr},
        {NTYPE_MVCC, nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // Upper-case L means ascending, but lower-case l is among the descending letters below, so
        // the letter must not be folded to one case.
        for (uint16_t letter : {'A', 'a', 'L'}) {
            EXPECT_EQ(choose(r.code, letter), r.asc);
            EXPECT_EQ(choose(r.code, letter, true), r.asc_nn);
        }
        // Anything outside the ascending letters counts as descending, even X and 0. The casts
        // give the list one element type, which the loop needs to deduce it.
        for (uint16_t letter : {uint16_t('D'), uint16_t('d'), uint16_t('l'), uint16_t('X'), uint16_t(0)}) {
            EXPECT_EQ(choose(r.code, letter), r.desc);
            EXPECT_EQ(choose(r.code, letter, true), r.desc) << "not-null only ascending";
        }
    }
    /* Trailing blanks of VARCHAR count only in blank-pad mode 1; never for
       CHAR and VARCHAR2. */
    EXPECT_EQ(choose(NTYPE_VARCHAR, 'A', false, false, true), dta_cmp_str_with_blank);
    EXPECT_EQ(choose(NTYPE_VARCHAR, 'A', true, false, true),
              ziz_rows::tuple4_key_nstr_cmp_with_blank);
    EXPECT_EQ(choose(NTYPE_VARCHAR, 'D', false, false, true), dta_cmp_str_desc_with_blank);
    EXPECT_EQ(choose(NTYPE_CHAR, 'A', false, false, true), dta_cmp_str);
    EXPECT_EQ(choose(NTYPE_VARCHAR2, 'D', false, false, true), dta_cmp_str_desc);
    // The fourth argument switches ROWID to the real ROWID comparators, the ones the key creations
    // below bind for a key's last field.
    EXPECT_EQ(choose(NTYPE_ROWID, 'A', false, true), dta_cmp_real_rowid);
    EXPECT_EQ(choose(NTYPE_ROWID, 'D', false, true), dta_cmp_real_rowid_desc);

    /* Codes that are never key fields leave the field as it was. */
    int sentinel = 0;
    for (uint16_t code : {4, 13, 19, 29, 30, 54, 200}) {
        tuple4_key_fld f{reinterpret_cast<dop_data*>(&sentinel), dta_cmp_int};
        uint8_t node[96];
        // A fill pattern other than zero shows whether the node was written, even if only to clear
        // it.
        std::memset(node, 0x5A, sizeof node);
        tuple4_key_data_and_func_asgn_low(code, 'A', &f, node, 0, 0);
        EXPECT_EQ(f.data, reinterpret_cast<dop_data*>(&sentinel)) << code;
        EXPECT_EQ(f.cmp, dta_cmp_int) << code;
        EXPECT_EQ(node[0], 0x5A) << code;
    }
}

// The order is decided by the first six bytes. With byte 5 at 1 against 2, a is smaller although
// its bytes 6 and 7 are 0xFF; once byte 5 is equal, the two compare as equal.
TEST_F(Tuple4Key, ChildPointerOrdersItsSixBytes)
{
    uint8_t a[8] = {0, 0, 0, 0, 0, 1, 0xFF, 0xFF}, b[8] = {0, 0, 0, 0, 0, 2, 0, 0};
    const auto* da = reinterpret_cast<const dop_data*>(a);
    const auto* db = reinterpret_cast<const dop_data*>(b);
    EXPECT_EQ(ziz_rows::tuple4_key_child_ptr_cmp(nullptr, da, db, 0), -1);
    EXPECT_EQ(ziz_rows::tuple4_key_child_ptr_cmp_desc(nullptr, da, db, 0), 1);
    b[5] = 1;
    EXPECT_EQ(ziz_rows::tuple4_key_child_ptr_cmp(nullptr, da, db, 0), 0) << "bytes 6, 7 unread";
}

/* Every node of both sets lies inside the block, the sets do not overlap,
   and each field's pair is temporary node first, then key node. */
void expect_layout(const tuple4_key* k, uint64_t block, bool own)
{
    const auto* base = reinterpret_cast<const uint8_t*>(k);
    std::set<const void*> seen;
    for (uint16_t i = 0; i < k->n_flds; ++i) {
        for (const tuple4_key_fld* f : {&k->tmp_vals[i], &k->key_vals[i]}) {
            // User key values of a key without data stay null until they are pointed at a tuple.
            if (f->data == nullptr)
                continue;
            const auto* p = reinterpret_cast<const uint8_t*>(f->data);
            // Nodes begin after the 32-byte header and the two field arrays, each of which takes
            // 16 bytes a field.
            EXPECT_GE(p, base + 32 + 32 * k->n_flds);
            EXPECT_LT(p, base + block);
            // Offsets are counted from the start of the key and must be multiples of 8.
            EXPECT_EQ((p - base) % 8, 0);
            // Insertion fails if the same address was seen before, in either set.
            EXPECT_TRUE(seen.insert(p).second) << "node shared, field " << i;
        }
        if (own) {
            EXPECT_LT(reinterpret_cast<const uint8_t*>(k->tmp_vals[i].data),
                      reinterpret_cast<const uint8_t*>(k->key_vals[i].data));
        }
    }
}

// A descending INT and an ascending VARCHAR with the table number and the ROWID behind them make
// four fields. Both value sets must get the same comparators and start out null.
TEST_F(Tuple4Key, CreationLaysOutFieldsMarksAndNullNodes)
{
    // Set before the creation, since that is when the comparator is bound; the VARCHAR is expected
    // to get the one that counts blanks.
    global_dta_var.blank_pad_mode = 1;
    KeyDesc kd({{t4_type(NTYPE_INT), 'D'}, {t4_type(NTYPE_VARCHAR, 100), 'A'}}, true);
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(), "f.c", 9);
    ASSERT_NE(k, nullptr);
    const uint64_t block = mem.last_size();
    EXPECT_EQ(block, tuple4_key_space_calc(kd.get(), nullptr));
    // Two sets of 120 bytes, 32 bytes for each of the four fields, and 40 for header and marks:
    // 240 + 128 + 40 = 408.
    EXPECT_EQ(block, 2u * (8 + 80 + 8 + 24) + 32 * 4 + 40);
    EXPECT_EQ(k->n_flds, 4);
    EXPECT_EQ(k->own_data, 1);
    EXPECT_EQ(k->has_tabno, 1);
    EXPECT_EQ(k->blank_diff, 0);
    EXPECT_EQ(std::vector<uint8_t>(k->marks, k->marks + 4), (std::vector<uint8_t>{0, 2, 0, 0}));
    for (const tuple4_key_fld* set : {k->key_vals, k->tmp_vals}) {
        EXPECT_EQ(set[0].cmp, dta_cmp_int_desc);
        EXPECT_EQ(set[1].cmp, dta_cmp_str_with_blank);
        EXPECT_EQ(set[2].cmp, dta_cmp_int) << "table number";
        EXPECT_EQ(set[3].cmp, dta_cmp_real_rowid) << "ROWID ascending by row number";
        for (uint16_t i = 0; i < 4; ++i)
            EXPECT_EQ(set[i].data->flag, DOP_FLAG_NULL);
        const dop_nstr* s = t4_str(set[1].data);
        EXPECT_EQ(s->len, 0u);
        // An empty string points at the buffer inside its own node, so no separate allocation
        // stands behind it.
        EXPECT_EQ(s->data, s->inline_data);
    }
    expect_layout(k, block, true);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
}

// The estimate must equal the size really asked for, because the creation lays out all arrays and
// nodes in that one block.
TEST_F(Tuple4Key, EstimateEqualsBlockAndFlagsLongStrings)
{
    struct Case {
        std::vector<KeyField> key;
        bool tabno;
        uint8_t long_flag;
    };
    std::vector<KeyField> nine(9, {t4_type(NTYPE_SMALLINT), 'A'});
    // The first two cases sit on either side of the limit: a length of 48 is not yet long, 49 is.
    // One long column is enough to raise the flag.
    const Case cases[] = {
        {{{t4_type(NTYPE_CHAR, 48)}, {t4_type(NTYPE_BIGINT)}}, false, 0},
        {{{t4_type(NTYPE_BINARY, 49)}}, false, 1},
        {{{t4_type(NTYPE_DEC)}, {t4_type(NTYPE_DATETIME_TZ)}, {t4_type(NTYPE_INTERVAL_DT)}},
         true, 0},
        {nine, true, 0}, /* 11 fields: 16 bytes of marks */
    };
    for (const Case& c : cases) {
        KeyDesc kd(c.key, c.tabno);
        uint8_t flag = 0;
        const uint32_t est = tuple4_key_space_calc(kd.get(), &flag);
        EXPECT_EQ(flag, c.long_flag);
        // The user key fields, the ROWID, and the table number if there is one.
        const uint32_t n = uint32_t(c.key.size()) + 1 + (c.tabno ? 1 : 0);
        // One byte of marks a field, rounded up to 8. With nine columns n is 11, and (11 + 7) / 8
        // * 8 gives 16.
        EXPECT_EQ(est, 2 * kd.get()->key_node_size + 32 * n + 32 + ((n + 7) / 8) * 8);
        tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(),
                                                            nullptr, 0);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(mem.last_size(), est);
        expect_layout(k, est, true);
        tuple4_key_free(nullptr, mem.get(), k, kd.get());
    }
    /* The flag is only ever set. */
    KeyDesc shorts({{t4_type(NTYPE_VARCHAR, 10)}});
    uint8_t flag = 1;
    tuple4_key_space_calc(shorts.get(), &flag);
    EXPECT_EQ(flag, 1);
}

// A key meant to point into a tuple: its user key values are null, but the table number, the ROWID
// and the whole temporary set have nodes in the block.
TEST_F(Tuple4Key, KeyWithoutDataHasOwnTailNodesOnly)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 60), 'A'}, {t4_type(NTYPE_INT), 'D'}}, true);
    // Asks for the not-null comparators. They are bound to the ascending VARCHAR and the table
    // number, but not to the descending INT or the ROWID.
    kd.get()->key_not_null = 1;
    tuple4_key* k = tuple4_key_space_without_data_create(nullptr, mem.get(), kd.get());
    ASSERT_NE(k, nullptr);
    const uint64_t block = mem.last_size();
    // Header, arrays and marks, then one full node set for the temporary values, then 24 and 8
    // bytes for the key's own ROWID and table number.
    EXPECT_EQ(block, 32u + 32 * 4 + 8 + kd.get()->key_node_size + 24 + 8);
    EXPECT_EQ(k->own_data, 0);
    EXPECT_EQ(k->key_vals[0].data, nullptr);
    EXPECT_EQ(k->key_vals[1].data, nullptr);
    EXPECT_EQ(k->key_vals[0].cmp, ziz_rows::tuple4_key_nstr_cmp);
    EXPECT_EQ(k->tmp_vals[0].cmp, ziz_rows::tuple4_key_nstr_cmp);
    EXPECT_EQ(k->key_vals[1].cmp, dta_cmp_int_desc);
    EXPECT_EQ(k->key_vals[2].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(k->tmp_vals[2].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(k->key_vals[3].cmp, dta_cmp_real_rowid);
    EXPECT_NE(k->key_vals[2].data, nullptr);
    EXPECT_NE(k->key_vals[3].data, nullptr);
    EXPECT_EQ(k->marks[0], 2);
    expect_layout(k, block, false);

    /* The user key values belong to a tuple: releasing leaves them alone. */
    dop_nstr borrowed{};
    // 60 characters are too long for the buffer inside the node, so this string has an allocation
    // of its own that the key must not release.
    key_str(mem, reinterpret_cast<dop_data*>(&borrowed), std::string(60, 'b'));
    k->key_vals[0].data = reinterpret_cast<dop_data*>(&borrowed);
    key_str(mem, k->tmp_vals[0].data, std::string(55, 't'));
    // Three allocations at this point: the borrowed string, the temporary string and the block.
    // Only the first may remain after the release.
    const size_t live = mem.live();
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
    EXPECT_EQ(mem.live(), live - 2) << "the temporary string and the block";
    // The borrowed string is still intact and is released by its owner, here the test.
    nstr_clear(nullptr, mem.get(), &borrowed);
}

// Only the first two fields count as leading, so only they can get a not-null comparator, and only
// if the descriptor says the key is not null. The last argument decides whether marks are written.
TEST_F(Tuple4Key, Csek2ChoosesNotNullForLeadingFieldsAndOptionalMarks)
{
    KeyDesc kd({{t4_type(NTYPE_CHAR, 100)}, {t4_type(NTYPE_INT)}, {t4_type(NTYPE_BIGINT)}});
    for (uint32_t not_null : {0u, 1u}) {
        kd.get()->key_not_null = not_null;
        for (uint8_t marks : {0, 1}) {
            tuple4_key* k =
                tuple4_key_space_create_for_csek2(nullptr, mem.get(), kd.get(), 2, marks);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->key_vals[0].cmp,
                      not_null ? ziz_rows::tuple4_key_nstr_cmp : dta_cmp_str);
            EXPECT_EQ(k->key_vals[1].cmp, not_null ? dta_cmp_int_not_null : dta_cmp_int);
            EXPECT_EQ(k->key_vals[2].cmp, dta_cmp_int64) << "beyond the leading count";
            EXPECT_EQ(k->key_vals[3].cmp, dta_cmp_real_rowid);
            EXPECT_EQ(k->marks[0], marks != 0 ? 2 : 0);
            EXPECT_EQ(k->own_data, 1);
            tuple4_key_free(nullptr, mem.get(), k, kd.get());
        }
    }
}

// Lays out a hint as 16-bit words: the number of codes, the leading count m, then the codes. The
// result points into buf, which must outlive it and must not be refilled while it is in use.
key_type_hint* make_hint(std::vector<uint16_t>& buf, uint16_t m, std::vector<uint16_t> codes)
{
    buf.assign(2 + codes.size(), 0);
    buf[0] = uint16_t(codes.size());
    buf[1] = m;
    std::copy(codes.begin(), codes.end(), buf.begin() + 2);
    return reinterpret_cast<key_type_hint*>(buf.data());
}

// Shows how a hint replaces column types when comparators are chosen, with and without pick, and
// that it does so only in blank-pad mode 1.
TEST_F(Tuple4Key, Csek2ExTakesComparisonTypesFromTheHint)
{
    KeyDesc kd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_CHAR, 10)}, {t4_type(NTYPE_INT)},
                {t4_type(NTYPE_VARCHAR, 70)}});
    kd.get()->key_not_null = 1;
    std::vector<uint16_t> buf;
    /* c = 6, m = 2: with pick 0, fields 2 and 3 take codes (6 - 2) / 2 + i = 4 and 5. */
    const key_type_hint* h = make_hint(buf, 2,
        {NTYPE_VARCHAR, NTYPE_UNKNOWN, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DEC, NTYPE_UNKNOWN});

    // The hint's codes are followed in this mode; with mode 0 further down the same hint gives
    // other comparators.
    global_dta_var.blank_pad_mode = 1;
    tuple4_key* k = tuple4_key_space_create_for_csek2_ex(nullptr, mem.get(), kd.get(), h, 0, 0);
    ASSERT_NE(k, nullptr);
    /* An INT column compared as VARCHAR gets a string node big enough for
       one, which the ASan build would catch otherwise. */
    EXPECT_EQ(k->key_vals[0].cmp, ziz_rows::tuple4_key_nstr_cmp_with_blank);
    EXPECT_EQ(t4_str(k->key_vals[0].data)->data, t4_str(k->key_vals[0].data)->inline_data);
    EXPECT_EQ(k->key_vals[1].cmp, ziz_rows::tuple4_key_nstr_cmp) << "54: own type, CHAR";
    EXPECT_EQ(k->key_vals[2].cmp, dta_cmp_dec) << "not-null only below m";
    EXPECT_EQ(k->key_vals[3].cmp, dta_cmp_str_with_blank) << "54 again: own VARCHAR";
    // INT columns have mark 0, the CHAR(10) has 1 and the VARCHAR(70) has 2. Field 0 stays 0
    // although it is compared as VARCHAR.
    EXPECT_EQ(std::vector<uint8_t>(k->marks, k->marks + 5),
              (std::vector<uint8_t>{0, 1, 0, 2, 0}))
        << "marks from the columns, switch unused";
    // Written into the node of an INT column; one sized for an INT would be overrun.
    key_str(mem, k->key_vals[0].data, std::string(48, 'x'));
    tuple4_key_free(nullptr, mem.get(), k, kd.get());

    /* With pick, field i takes code i; a code past the hint's end is the
       column's own type. */
    std::vector<uint16_t> buf3;
    // Kept in a buffer of its own because h is needed once more below.
    const key_type_hint* h3 = make_hint(buf3, 1, {NTYPE_DOUBLE, NTYPE_VARBINARY, NTYPE_INT});
    k = tuple4_key_space_create_for_csek2_ex(nullptr, mem.get(), kd.get(), h3, 1, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_vals[0].cmp, dta_cmp_double);
    // Field 1 lies at m = 1 and so is no longer leading; it gets the ordinary binary comparator.
    EXPECT_EQ(k->key_vals[1].cmp, dta_cmp_bin);
    EXPECT_EQ(k->key_vals[2].cmp, dta_cmp_int);
    // The hint has three codes, so field 3 has none and is compared as the VARCHAR it is.
    EXPECT_EQ(k->key_vals[3].cmp, dta_cmp_str_with_blank);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());

    /* Other modes: the plain leading-count form with its mark switch. */
    global_dta_var.blank_pad_mode = 0;
    // Of the hint only m = 2 still matters: fields 0 and 1 get not-null comparators of their own
    // types, the rest the ordinary ones, and the last argument now switches the marks off.
    k = tuple4_key_space_create_for_csek2_ex(nullptr, mem.get(), kd.get(), h, 0, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_vals[0].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(k->key_vals[1].cmp, ziz_rows::tuple4_key_nstr_cmp);
    EXPECT_EQ(k->key_vals[2].cmp, dta_cmp_int);
    EXPECT_EQ(k->key_vals[3].cmp, dta_cmp_str);
    EXPECT_EQ(k->marks[3], 0);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
}

// Covers the three filled creations: values by argument list, values by array with a count, and a
// complete ROWID in place of a row number.
TEST_F(Tuple4Key, FilledCreationsCopyValuesAndStates)
{
    KeyDesc kd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_VARCHAR, 200)}, {t4_type(NTYPE_BIGINT)},
                {t4_type(NTYPE_DOUBLE)}, {t4_type(NTYPE_BLOB)}});
    dop_int i{DOP_FLAG_VALUE, 42};
    dop_nstr s{};
    key_str(mem, reinterpret_cast<dop_data*>(&s), std::string(70, 'v'), 2);
    // The state must reach the key as special null and not be folded into the ordinary null.
    dop_bigint special{DOP_FLAG_SPECIAL_NULL, 0, 99};
    // Carries 1.5 next to the MAX state, so the check below can tell that only the flag went over.
    dop_double top{DOP_FLAG_MAX, 0, 1.5};
    dop_nstr lob{};
    key_str(mem, reinterpret_cast<dop_data*>(&lob), "lob");
    // The values come as variable arguments, which carry no type or count. One pointer for each
    // key column is needed, in key order and of the column's type.
    tuple4_key* k = tuple4_key_create(nullptr, mem.get(), kd.get(), 8589934593ull, "x.c", 1,
                                      &i, &s, &special, &top, &lob);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(reinterpret_cast<dop_int*>(k->key_vals[0].data)->val, 42);
    EXPECT_EQ(k->key_vals[0].data->flag, DOP_FLAG_VALUE);
    const dop_nstr* ks = t4_str(k->key_vals[1].data);
    EXPECT_EQ(t4_get(k->key_vals[1].data), std::string(70, 'v'));
    EXPECT_EQ(ks->n_blank, 2u);
    EXPECT_NE(ks->data, s.data) << "a copy of its own";
    EXPECT_EQ(k->key_vals[2].data->flag, DOP_FLAG_SPECIAL_NULL) << "the state is kept";
    EXPECT_EQ(k->key_vals[3].data->flag, DOP_FLAG_MAX);
    EXPECT_EQ(reinterpret_cast<dop_double*>(k->key_vals[3].data)->val, 0.0) << "flag only";
    EXPECT_EQ(k->key_vals[4].data->flag, DOP_FLAG_NULL) << "LOBs are not copied";
    const auto* rid = reinterpret_cast<const dop_rowid*>(k->key_vals[5].data);
    EXPECT_EQ(rid->flag, DOP_FLAG_VALUE);
    EXPECT_EQ(rid->val.epno, 0);
    EXPECT_EQ(rid->val.hpno, 0u);
    // Larger than 32 bits, to catch a row number cut short on its way through the argument list.
    // The other two parts of the ROWID are zero.
    EXPECT_EQ(rid->val.rowno, 8589934593);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());

    /* create2 copies the first count fields; a whole ROWID goes in as given. */
    dop_data* vals[] = {reinterpret_cast<dop_data*>(&i), reinterpret_cast<dop_data*>(&s)};
    // The count of 1 stops after the INT, so the string in vals[1] is not copied and its field
    // remains null.
    k = tuple4_key_create2(nullptr, mem.get(), kd.get(), 5, vals, 1);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_vals[0].data->flag, DOP_FLAG_VALUE);
    EXPECT_EQ(k->key_vals[1].data->flag, DOP_FLAG_NULL);
    EXPECT_EQ(key_rowno(k), 5);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
    const zqrd whole{3, 4, 6};
    // This null state arrives in the key as the ordinary null, unlike the special null above, and
    // the 7 beside it does not matter.
    dop_int null_int{DOP_FLAG_NULL_EX, 7};
    k = tuple4_key_create_with_zqrd(nullptr, mem.get(), kd.get(), whole, &null_int, &s,
                                    &special, &top, &lob);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_vals[0].data->flag, DOP_FLAG_NULL);
    const auto* r2 = reinterpret_cast<const dop_rowid*>(k->key_vals[5].data);
    EXPECT_EQ(r2->val.epno, 3);
    EXPECT_EQ(r2->val.hpno, 4u);
    EXPECT_EQ(r2->val.rowno, 6);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
    // The keys held copies, so the input strings are still the test's to release.
    nstr_clear(nullptr, mem.get(), &s);
    nstr_clear(nullptr, mem.get(), &lob);
}

// Both strings are too long to be held inside their nodes, so a complete creation needs three
// allocations: the block and two buffers.
TEST_F(Tuple4Key, RefusedMemoryLeavesNothing)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 200)}, {t4_type(NTYPE_VARCHAR, 200)}});
    dop_nstr a{}, b{};
    key_str(mem, reinterpret_cast<dop_data*>(&a), std::string(60, 'a'));
    key_str(mem, reinterpret_cast<dop_data*>(&b), std::string(60, 'b'));
    const size_t before = mem.live();
    // With 0 the block is refused, with 1 the first string, with 2 the second. In the last case
    // the first buffer and the block already exist and must both be given back.
    for (int64_t budget : {0, 1, 2}) {
        mem.fail_after(budget);
        EXPECT_EQ(tuple4_key_create(nullptr, mem.get(), kd.get(), 1, "x.c", 1, &a, &b), nullptr)
            << budget;
        EXPECT_EQ(mem.live(), before) << budget;
    }
    mem.fail_after(0);
    EXPECT_EQ(tuple4_key_space_without_data_create(nullptr, mem.get(), kd.get()), nullptr);
    mem.fail_after(-1);
    nstr_clear(nullptr, mem.get(), &a);
    nstr_clear(nullptr, mem.get(), &b);
}

// Compares the releases by what they leave behind. Each round refills both value sets and then
// counts the remaining allocations.
TEST_F(Tuple4Key, ReleasesChooseTheirFields)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 20)}, {t4_type(NTYPE_VARCHAR, 300)}, {t4_type(NTYPE_INT)}},
               true);
    // Fills the temporary set too, since the releases have to cover both. The 100-character
    // strings take a buffer each, "short" takes none, so a filled key counts as 3 with its block.
    auto fill = [&](tuple4_key* k) {
        for (tuple4_key_fld* set : {k->key_vals, k->tmp_vals}) {
            key_str(mem, set[0].data, "short");
            key_str(mem, set[1].data, std::string(100, 'L'));
            key_int(set[2].data, 5);
        }
    };
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(), nullptr, 0);
    ASSERT_NE(k, nullptr);
    fill(k);
    EXPECT_EQ(mem.live(), 3u);
    tuple4_key_free_ex(nullptr, mem.get(), k, kd.get());
    EXPECT_EQ(mem.live(), 1u) << "long buffers gone, block kept";
    // A short value lives in the block and can still be read after this release.
    EXPECT_EQ(t4_get(k->key_vals[0].data), "short");
    fill(k);
    tuple4_key_free_ex_no_desc(nullptr, mem.get(), k);
    EXPECT_EQ(mem.live(), 1u);
    fill(k);
    // Unlike the two calls before, this one is also checked for leaving the three user key values
    // null.
    tuple4_key_clear_data(nullptr, mem.get(), k, kd.get());
    EXPECT_EQ(mem.live(), 1u);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(k->key_vals[i].data->flag, DOP_FLAG_NULL);
    // Field 3 is the table number. It is set here to show that clearing stops after the user key
    // fields.
    key_int(k->key_vals[3].data, 9);
    tuple4_key_clear_data(nullptr, mem.get(), k, kd.get());
    EXPECT_EQ(k->key_vals[3].data->flag, DOP_FLAG_VALUE) << "table number untouched";
    fill(k);
    tuple4_key_free(nullptr, mem.get(), k, nullptr);
    EXPECT_EQ(mem.live(), 3u) << "no descriptor: nothing released";
    // This variant takes no descriptor and releases both buffers and the block; TearDown confirms
    // it.
    tuple4_key_free_no_desc(nullptr, mem.get(), k);

    /* A statistics key: separate nodes and array. */
    auto* st = static_cast<tuple4_key*>(std::calloc(1, sizeof(tuple4_key)));
    // A second counter keeps the pieces of this key apart from the ones above.
    CountingObj stat;
    st->n_flds = 4;
    st->key_vals = static_cast<tuple4_key_fld*>(
        stat.get()->alloc(nullptr, stat.get()->target, 4 * sizeof(tuple4_key_fld), "", 0));
    st->key_vals[0].data = tuple4_fld_data_alloc(nullptr, stat.get(), &kd.get()->flds[0].type);
    st->key_vals[1].data = tuple4_fld_data_alloc(nullptr, stat.get(), &kd.get()->flds[1].type);
    st->key_vals[2].data = tuple4_fld_data_alloc(nullptr, stat.get(), &kd.get()->flds[2].type);
    // Long enough for a buffer of its own, so the release must reach inside the node as well as
    // free it.
    key_str(stat, st->key_vals[1].data, std::string(90, 's'));
    auto* st_block = stat.get()->alloc(nullptr, stat.get()->target, sizeof(tuple4_key), "", 0);
    std::memcpy(st_block, st, sizeof(tuple4_key));
    std::free(st);
    // Has to give back the nodes, the string buffer, the array and the header, each a separate
    // allocation here and all taken from stat.
    tuple4_key_free_for_stat(nullptr, stat.get(), static_cast<tuple4_key*>(st_block), kd.get());
    EXPECT_EQ(stat.live(), 0u);
}

// Steps one key through the null and boundary states and watches both predicates after each
// change.
TEST_F(Tuple4Key, Predicates)
{
    KeyDesc kd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_DATE)}});
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(), nullptr, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(tuple4_key_is_null(k), 1);
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1);
    // Both other null states count as null here, just as the ordinary one does.
    k->key_vals[0].data->flag = DOP_FLAG_SPECIAL_NULL;
    k->key_vals[1].data->flag = DOP_FLAG_NULL_EX;
    EXPECT_EQ(tuple4_key_is_null(k), 1);
    ziz_rows::tuple4_key_set_rowid(k->key_vals[2].data, 3);
    EXPECT_EQ(tuple4_key_is_null(k), 0) << "the ROWID counts";
    // The two user key values are still null, although the key as a whole no longer is.
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1);
    key_int(k->key_vals[0].data, 1);
    k->key_vals[1].data->flag = DOP_FLAG_VALUE;
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 0);
    // Each of these states in one field is enough, even with a real value in the other.
    for (uint32_t f : {DOP_FLAG_MIN, DOP_FLAG_MAX, DOP_FLAG_SPECIAL_NULL}) {
        k->key_vals[1].data->flag = f;
        EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1) << f;
    }
    EXPECT_EQ(tuple4_key_has_nstr_type(kd.get()), 0);
    KeyDesc with_bin({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_VARBINARY, 8)}});
    // VARBINARY counts as a string type for this question, while INT and DATE do not.
    EXPECT_EQ(tuple4_key_has_nstr_type(with_bin.get()), 1);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
    tuple4_key empty{};
    // A key without fields counts as null.
    EXPECT_EQ(tuple4_key_is_null(&empty), 1);
}

// Prints a key with one plain value and one MIN state; the descending order of the first column
// does not change the output.
TEST_F(Tuple4Key, PrintShowsTheUserKeyValuesInKeyOrder)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 10), 'D'}, {t4_type(NTYPE_INT)}}, true);
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(), nullptr, 0);
    ASSERT_NE(k, nullptr);
    key_str(mem, k->key_vals[0].data, "ab");
    k->key_vals[1].data->flag = DOP_FLAG_MIN;
    key_int(k->key_vals[2].data, 31);
    ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, 9);
    // Printing depends on this global switch, so the old setting is kept and put back after the
    // check.
    const int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    // Empties the buffer before capturing starts, so that earlier output does not end up in the
    // captured text.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    tuple4_key_print_simple(k, kd.get());
    // Pushes out what the print left in the buffer, or the captured text could be incomplete.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ab  SQL_MIN \n")
        << "no table number, no ROWID";
    enable_aq_print = saved;
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
}

}  // namespace
