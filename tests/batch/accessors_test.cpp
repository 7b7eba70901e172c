/* The per-class accessors: get through the selector, set at the physical
   row, what each class stores for the states without a value, the string
   class with its inline and borrowed texts, entry comparison and trimming,
   and the stop at a row beyond the capacity. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch_test_util.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;
using ziz_test::DtaVarGuard;

using Fixture = ziz_test::OneColumn;

// Reads and writes number rows differently once a selector is attached: a get or a field pointer
// maps the logical row through it, while a set takes its row as the physical one. Code that writes
// through a logical row number would hit the wrong cell.
TEST(Accessors, GetReadsThroughTheSelectorAndSetWritesThePhysicalRow)
{
    Fixture f(NTYPE_INT);
    for (int32_t r = 0; r < 4; ++r) {
        dop_int n{DOP_FLAG_VALUE, 100 + r};
        ASSERT_EQ(bdta3_put_fld_data(nullptr, f.b, reinterpret_cast<dop_data*>(&n), f.mem.get(), r, 0), 0);
    }
    // Logical row 0 now reads physical row 3, which holds 100 + 3 = 103, and logical row 2 reads
    // physical row 0.
    uint16_t sel[] = {3, 1, 0, 2};
    f.col()->selector = sel;
    dop_int got{};
    ASSERT_EQ(bdta3_get_fld_data(nullptr, f.b, f.mem.get(), reinterpret_cast<dop_data*>(&got), 0, 0), 0);
    EXPECT_EQ(got.val, 103);
    dop_int n{DOP_FLAG_VALUE, -5};
    ASSERT_EQ(bdta3_set_int(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&n)), 0);
    EXPECT_EQ(ziz_test::cell<int32_t>(f.b, 0, 0), -5);
    // The set above wrote physical row 0; selector[2] is 0, so logical row 2 shows the same -5.
    EXPECT_EQ(*static_cast<int32_t*>(bdta3_get_fld_ptr(f.b, 2, 0)), -5);
    // The array is a local declared after the fixture and so dies before it; detaching it keeps
    // the column from holding a dangling pointer while the fixture is torn down.
    f.col()->selector = nullptr;
}

// The pointer accessor returns null for a row whose state is 0, but the plain get does not protect
// the caller: it copies the cell anyway, so the flag has to be tested before the value is used.
TEST(Accessors, PointerAnswersPresentRowsOrEveryRowWhenAllPresent)
{
    Fixture f(NTYPE_BIGINT);
    dop_bigint v{DOP_FLAG_VALUE, 0, 42};
    dop_bigint null{DOP_FLAG_NULL, 0, 43};
    bdta3_set_int64(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&v));
    // Setting a null records state 0 and still writes 43 into the cell, which the get below
    // returns.
    bdta3_set_int64(nullptr, f.mem.get(), f.col(), 1, reinterpret_cast<dop_data*>(&null));
    EXPECT_NE(bdta3_ptr_int64(f.col(), 0), nullptr);
    EXPECT_EQ(bdta3_ptr_int64(f.col(), 1), nullptr);
    dop_bigint got{};
    bdta3_get_int64(nullptr, nullptr, f.col(), 1, reinterpret_cast<dop_data*>(&got));
    EXPECT_EQ(got.flag, 0u);
    EXPECT_EQ(got.val, 43) << "a null row still hands out its cell";
    // Only the column flag changes; the state of row 1 is still 0. The pointer accessor trusts
    // all_present over the states, so whoever stores a null must also clear that flag.
    f.col()->all_present = 1;
    EXPECT_NE(bdta3_ptr_int64(f.col(), 1), nullptr);
}

/* What a set stores per class and state: state 2 and the bounds. */
TEST(Accessors, SetStoresZeroOrTheValueByClassAndState)
{
    // One expectation: after a set of this state into a column of this type, the cell is all zero
    // bytes (zero is true) or holds the node's own value bytes.
    struct Row {
        uint16_t type;
        uint32_t state;
        bool zero;
    };
    // The integer classes zero the cell for the bounds and for state 2, while REAL, DOUBLE and
    // INTERVAL_YM keep the node's value for the bounds and zero it only for state 2. State 3 keeps
    // the value in an INT column.
    const Row rows[] = {
        {NTYPE_INT, DOP_FLAG_MIN, true},      {NTYPE_INT, DOP_FLAG_NOVALUE, true},
        {NTYPE_INT, DOP_FLAG_SPECIAL_NULL, false}, {NTYPE_BIGINT, DOP_FLAG_MAX, true},
        {NTYPE_REAL, DOP_FLAG_MIN, false},    {NTYPE_REAL, DOP_FLAG_NOVALUE, true},
        {NTYPE_DOUBLE, DOP_FLAG_MAX, false},  {NTYPE_INTERVAL_YM, DOP_FLAG_NOVALUE, true},
        {NTYPE_INTERVAL_YM, DOP_FLAG_MIN, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.state));
        Fixture f(r.type);
        // Filling the node with one repeated byte makes the expected cell 0x11 throughout,
        // whatever the width of the type or the place of the value in its node. The state then
        // overwrites the first four bytes, where the flag lies.
        uint8_t node[32];
        std::memset(node, 0x11, sizeof node);
        std::memcpy(node, &r.state, 4);
        ASSERT_EQ(bdta3_col_put_fld_data(nullptr, f.col(), reinterpret_cast<dop_data*>(node), f.mem.get(), 1), 0);
        EXPECT_EQ(f.state(1), r.state);
        const uint64_t w = f.col()->data->funs->step_len;
        // Row 1 starts one cell width into the values, since cells are packed at step_len bytes.
        const uint8_t* c = static_cast<uint8_t*>(f.col()->data->values) + w;
        bool zero = true;
        bool value = true;
        // Both patterns are tested over the full width, so a cell that was only partly written
        // matches neither.
        for (uint64_t i = 0; i < w; ++i) {
            zero = zero && c[i] == 0;
            value = value && c[i] == 0x11;
        }
        EXPECT_TRUE(r.zero ? zero : value);
    }
}

// These classes do not simply zero the cell for state 2: a decimal becomes a proper zero, a
// datetime becomes a fixed valid date, and a ROWID is cleared in state 2 but left untouched in
// state 3.
TEST(Accessors, DecimalDateAndRowidTreatStateTwoTheirOwnWay)
{
    {
        Fixture f(NTYPE_DEC);
        dop_dec n{};
        n.flag = DOP_FLAG_NOVALUE;
        // A leftover length in the node shows that the stored zero comes from the state and not
        // from the node's value.
        n.val.len = 7;
        bdta3_set_dec(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&n));
        const xdec x = ziz_test::cell<xdec>(f.b, 0, 0);
        EXPECT_EQ(x.sign, XDEC_SIGN_ZERO);
    }
    {
        Fixture f(NTYPE_DATETIME);
        dop_time n{};
        n.flag = DOP_FLAG_NOVALUE;
        bdta3_set_datetime(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&n));
        const zqtime t = ziz_test::cell<zqtime>(f.b, 0, 0);
        // State 2 stores 1900-01-01, so the cell still holds a real calendar date where zero bytes
        // would give month 0 and day 0.
        EXPECT_EQ(t.year, 1900);
        EXPECT_EQ(t.month, 1);
        EXPECT_EQ(t.day, 1);
        EXPECT_EQ(t.tz, 1000);
    }
    {
        Fixture f(NTYPE_ROWID);
        // A real ROWID goes in first so that the state 3 set has something to preserve; the later
        // state 2 set then has something to clear.
        dop_rowid n{DOP_FLAG_VALUE, 0, {7, 8, 9}};
        bdta3_set_rowid(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&n));
        dop_rowid three{DOP_FLAG_SPECIAL_NULL, 0, {1, 1, 1}};
        bdta3_set_rowid(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&three));
        EXPECT_EQ(ziz_test::cell<zqrd>(f.b, 0, 0).rowno, 9) << "state 3 keeps the previous ROWID";
        dop_rowid two{DOP_FLAG_NOVALUE, 0, {1, 1, 1}};
        bdta3_set_rowid(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&two));
        EXPECT_EQ(ziz_test::cell<zqrd>(f.b, 0, 0).hpno, 0u);
        // The node starts with values the column does not contain, so a field the get skips can be
        // told from one it writes. Here the flag changes from 5 to 0 and rowno stays 4, unlike the
        // BIGINT get, which copies the cell of a null row.
        dop_rowid got{5, 0, {4, 4, 4}};
        bdta3_set_rowid(nullptr, f.mem.get(), f.col(), 1, reinterpret_cast<dop_data*>(&three));
        f.col()->data->states[1] = 0;
        bdta3_get_rowid(nullptr, nullptr, f.col(), 1, reinterpret_cast<dop_data*>(&got));
        EXPECT_EQ(got.flag, 0u);
        EXPECT_EQ(got.val.rowno, 4) << "a null ROWID row leaves the node's value";
    }
}

// Builds a string node in the given state. The length counts only the bytes of the text; trailing
// blanks are passed as a number in n_blank and are not part of those bytes.
dop_nstr nstr(uint32_t state, const std::string& text, uint32_t blanks = 0)
{
    dop_nstr n{};
    n.flag = state;
    n.len = static_cast<uint32_t>(text.size());
    n.n_blank = blanks;
    if (text.size() <= NSTR_INLINE_LEN) {
        std::memcpy(n.inline_data, text.data(), text.size());
        n.data = n.inline_data;
    } else {
        // A longer text is borrowed, not copied, so the caller's string must outlive the node. The
        // const_cast only satisfies the field's type.
        n.data = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    }
    return n;
}

// A string set reacts to the state in three ways: a value stores bytes and blank count, a null
// changes the state alone and leaves the old entry readable, and state 2 empties the entry to
// length 0 with a null pointer.
TEST(Accessors, StringSetByState)
{
    Fixture f(NTYPE_VARCHAR);
    dop_nstr v = nstr(DOP_FLAG_VALUE, "abc", 2);
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&v));
    const colstr* e = static_cast<const colstr*>(f.col()->data->values);
    EXPECT_EQ(ziz_test::text_of(e[0]), "abc");
    EXPECT_EQ(e[0].blanks, 2u);
    dop_nstr null = nstr(DOP_FLAG_NULL, "zz");
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&null));
    EXPECT_EQ(f.state(0), 0);
    EXPECT_EQ(ziz_test::text_of(e[0]), "abc") << "a null set leaves the entry";
    dop_nstr two = nstr(DOP_FLAG_NOVALUE, "zz");
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&two));
    EXPECT_EQ(f.state(0), 2);
    EXPECT_EQ(e[0].len, 0u);
    EXPECT_EQ(e[0].data, nullptr);
}

// Reading a string into a node copies up to 48 bytes into the node itself and allocates from the
// passed memory object beyond that. The column's own memory and the node's memory are kept in
// separate counters here, so node_mem counts only what the gets request.
TEST(Accessors, FortyEightBytesTravelInlineAndFortyNineNeedTheMemoryObject)
{
    Fixture f(NTYPE_VARCHAR);
    const std::string t48(48, 'k');
    const std::string t49(49, 'm');
    dop_nstr a = nstr(DOP_FLAG_VALUE, t48);
    dop_nstr b = nstr(DOP_FLAG_VALUE, t49);
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&a));
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 1, reinterpret_cast<dop_data*>(&b));
    CountingObj node_mem;
    dop_nstr got{};
    ASSERT_EQ(bdta3_get_str(nullptr, node_mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&got)), 0);
    EXPECT_EQ(got.data, got.inline_data);
    EXPECT_EQ(node_mem.allocs(), 0);
    ASSERT_EQ(bdta3_get_str(nullptr, node_mem.get(), f.col(), 1, reinterpret_cast<dop_data*>(&got)), 0);
    EXPECT_EQ(node_mem.allocs(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data), got.len), t49);
    const colstr* e = static_cast<const colstr*>(f.col()->data->values);
    dop_nstr borrowed{};
    // This get takes no memory object and copies nothing, so its result is valid only as long as
    // the column's bytes are.
    bdta3_col_get_fld_data2(nullptr, f.col(), reinterpret_cast<dop_data*>(&borrowed), 1);
    EXPECT_EQ(borrowed.data, e[1].data) << "the borrowing get hands out the column's bytes";
    // The node still points at the buffer from the earlier read, but the get asks for a new one
    // each time, so a failing allocation surfaces as -503.
    node_mem.fail_after(0);
    EXPECT_EQ(bdta3_get_str(nullptr, node_mem.get(), f.col(), 1, reinterpret_cast<dop_data*>(&got)), -503);
}

// The copy takes its source rows from a list: the number after the source column is a position in
// that list, and the number after the target column is the first target row.
TEST(Accessors, StringCopyOfAStateThreeRowClearsAllPresentAndKeepsTheEntry)
{
    Fixture src(NTYPE_VARCHAR);
    Fixture dst(NTYPE_VARCHAR);
    dop_nstr v = nstr(DOP_FLAG_VALUE, "one");
    dop_nstr s3 = nstr(DOP_FLAG_SPECIAL_NULL, "three");
    bdta3_set_str(nullptr, src.mem.get(), src.col(), 0, reinterpret_cast<dop_data*>(&v));
    bdta3_set_str(nullptr, src.mem.get(), src.col(), 1, reinterpret_cast<dop_data*>(&s3));
    dop_nstr old = nstr(DOP_FLAG_VALUE, "old");
    bdta3_set_str(nullptr, dst.mem.get(), dst.col(), 3, reinterpret_cast<dop_data*>(&old));
    // Set by hand, as only row 3 has a value, so that the clearing by the copy can be seen.
    dst.col()->all_present = 1;
    const uint32_t rows[] = {1, 0};
    // Position 0 of the list names source row 1, which is in state 3. Target row 3 takes over the
    // state but keeps its old text.
    ASSERT_EQ(bdta3_cpy_str(nullptr, dst.mem.get(), src.col(), 0, dst.col(), 3, rows, 1), 0);
    EXPECT_EQ(dst.col()->all_present, 0u);
    EXPECT_EQ(dst.state(3), 3);
    const colstr* e = static_cast<const colstr*>(dst.col()->data->values);
    EXPECT_EQ(ziz_test::text_of(e[3]), "old");
    // Position 1 names source row 0, so "one" arrives in target row 2.
    ASSERT_EQ(bdta3_cpy_str(nullptr, dst.mem.get(), src.col(), 1, dst.col(), 2, rows, 1), 0);
    EXPECT_EQ(ziz_test::text_of(e[2]), "one");
}

// This read sizes its buffer by type: a long VARCHAR gets the fixed maximum of 32767 bytes, so the
// node can later hold any text up to that length, while CLOB and BLOB get exactly the length of
// the value.
TEST(Accessors, MaximumLengthReadHoldsEveryText)
{
    struct Row {
        uint16_t type;
        size_t len;
        uint64_t buffer;
    };
    // The last row expects size 0 because 20 bytes fit inside the node and nothing is requested.
    const Row rows[] = {{NTYPE_VARCHAR, 100, 32767}, {NTYPE_CLOB, 100, 100},
                        {NTYPE_BLOB, 40000, 40000}, {NTYPE_VARCHAR, 20, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        Fixture f(r.type);
        const std::string text(r.len, 'w');
        dop_nstr v = nstr(DOP_FLAG_VALUE, text);
        bdta3_set_str(nullptr, f.mem.get(), f.col(), 2, reinterpret_cast<dop_data*>(&v));
        CountingObj node_mem;
        dop_nstr got{};
        ASSERT_EQ(bdta3_get_str_data_with_max_len(nullptr, f.b, node_mem.get(),
                                                  reinterpret_cast<dop_data*>(&got), 2, 0),
                  reinterpret_cast<dop_data*>(&got));
        EXPECT_EQ(got.flag, 1u);
        EXPECT_EQ(node_mem.last_size(), r.buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data), got.len), text);
        dop_nstr none{};
        // The odd starting flag proves that the read writes it: row 1 was never set and must come
        // back as 0.
        none.flag = 9;
        bdta3_get_str_data_with_max_len(nullptr, f.b, node_mem.get(), reinterpret_cast<dop_data*>(&none), 1, 0);
        EXPECT_EQ(none.flag, 0u);
    }
}

// Makes a column entry that borrows its bytes. The length is given explicitly because some tests
// use bytes with embedded zeros, where strlen would stop early.
colstr entry(const char* bytes, uint32_t len, uint32_t blanks)
{
    return colstr{len, blanks, reinterpret_cast<const uint8_t*>(bytes)};
}

// The plain comparison ignores the blank counts by default, while the with_blank form ranks the
// value with more blanks higher. Setting blank_pad_mode to 1 makes the plain comparison look at
// blanks too.
TEST(Accessors, EntryComparisonWithAndWithoutTrailingBlanks)
{
    DtaVarGuard guard;
    const colstr ab1 = entry("ab", 2, 1);
    const colstr ab0 = entry("ab", 2, 0);
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &ab1, &ab0, 0x100), 0);
    EXPECT_EQ(bdta3_colstr_cmp_with_blank(nullptr, &ab1, &ab0, 0x100), 1);
    EXPECT_EQ(bdta3_colstr_cmp_with_blank(nullptr, &ab0, &ab1, 0x100), -1);
    const colstr abc = entry("abc", 3, 0);
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &ab1, &abc, 0x100), -1);
    const colstr b = entry("b", 1, 0);
    // The first differing byte decides before any length does, so the one-byte "b" beats "abc".
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &b, &abc, 0x100), 1);
    /* Blank-significant: the shorter value's blanks meet the longer's bytes. */
    global_dta_var.blank_pad_mode = 1;
    const colstr ab2 = entry("ab", 2, 2);
    const colstr ab_01 = entry("ab\x01", 3, 0);
    const colstr ab_x = entry("ab x", 4, 0);
    // After the common "ab", the blank 0x20 is compared with 0x01 and wins. In the next check the
    // first blank equals the blank in "ab x", and the second, 0x20, loses to 'x', 0x78.
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &ab2, &ab_01, 0x100), 1);
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &ab2, &ab_x, 0x100), -1);
    EXPECT_EQ(bdta3_colstr_cmp(nullptr, &ab_01, &ab2, 0x100), -1);
}

// By default a longer binary value with an equal prefix is greater, zeros included. In mode 3
// trailing zeros stop counting, so "a\0\0" equals "a", but an empty entry still ranks below one
// that holds a single zero.
TEST(Accessors, BinaryEntriesIgnoreTrailingZerosOnlyInMode3)
{
    DtaVarGuard guard;
    const colstr a00 = entry("a\0\0", 3, 0);
    const colstr a = entry("a", 1, 0);
    const colstr z = entry("\0", 1, 0);
    const colstr empty = entry("", 0, 0);
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &a00, &a, 0), 1);
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &empty, &z, 0), -1);
    global_dta_var.compatible_mode = 3;
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &a00, &a, 0), 0);
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &z, &a, 0), -1);
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &a, &z, 0), 1);
    EXPECT_EQ(bdta3_colbin_cmp(nullptr, &empty, &z, 0), -1) << "the empty test comes first";
}

// Checks which function is chosen, by address, without comparing any strings. The choice depends
// on both column types and on two global modes.
TEST(Accessors, ComparatorChoiceByBlankPadMode)
{
    DtaVarGuard guard;
    struct Row {
        uint32_t pad;
        uint32_t space;
        uint16_t a;
        uint16_t b;
        bdta3_colstr_cmp_fun want;
    };
    // With blank_pad_mode 1, a VARCHAR on either side selects the blank-aware comparison, even
    // against BINARY; BINARY against CHAR goes to the binary one. With both modes 0 the plain
    // comparison is used, also for CHAR against VARBINARY, and space_compare_mode 1 brings the
    // blank-aware one back.
    const Row rows[] = {
        {1, 0, NTYPE_CHAR, NTYPE_VARCHAR, &bdta3_colstr_cmp_with_blank},
        {1, 0, NTYPE_CHAR, NTYPE_CHAR, &bdta3_colstr_cmp},
        {0, 0, NTYPE_VARCHAR, NTYPE_CHAR, &bdta3_colstr_cmp},
        {0, 1, NTYPE_VARCHAR, NTYPE_CHAR, &bdta3_colstr_cmp_with_blank},
        {1, 0, NTYPE_BINARY, NTYPE_CHAR, &bdta3_colbin_cmp},
        {1, 0, NTYPE_BINARY, NTYPE_VARCHAR, &bdta3_colstr_cmp_with_blank},
        {0, 0, NTYPE_CHAR, NTYPE_VARBINARY, &bdta3_colstr_cmp},
    };
    for (const Row& r : rows) {
        global_dta_var.blank_pad_mode = r.pad;
        global_dta_var.space_compare_mode = r.space;
        EXPECT_EQ(bdta3_get_cmp_str_fun(nullptr, r.a, r.b), r.want) << r.pad << r.space << " " << r.a << "/" << r.b;
    }
}

// Trimming moves trailing blanks out of the length and into the blank count, so the two always add
// up to the untrimmed length. Only the space character counts; a trailing tab stays in the text.
TEST(Accessors, TrimmingCountsTrailingBlanksAndMode2MakesEmptyNull)
{
    DtaVarGuard guard;
    struct Row {
        const char* text;
        uint32_t len;
        uint32_t blanks;
    };
    // The 17-byte text splits into 8 and 9, and the 16 blanks leave length 0, which covers inputs
    // longer than one machine word.
    const Row rows[] = {{"a  ", 1, 2}, {"   ", 0, 3}, {"", 0, 0}, {"a\t", 2, 0},
                        {"abcdefgh         ", 8, 9}, {"                ", 0, 16}};
    for (const Row& r : rows) {
        // The entry starts with length 0 because the trim takes the full length as its argument
        // and fills in both counts itself.
        colstr e = entry(r.text, 0, 0);
        bdta3_colstr_trim(&e, static_cast<uint32_t>(std::strlen(r.text)));
        EXPECT_EQ(e.len, r.len) << '"' << r.text << '"';
        EXPECT_EQ(e.blanks, r.blanks) << '"' << r.text << '"';
    }
    Fixture f(NTYPE_VARCHAR);
    dop_nstr v = nstr(DOP_FLAG_VALUE, "    ");
    bdta3_set_str(nullptr, f.mem.get(), f.col(), 0, reinterpret_cast<dop_data*>(&v));
    f.col()->all_present = 1;
    global_dta_var.compatible_mode = 2;
    // The last two arguments are the untrimmed length and the extra blanks. In mode 2 a row
    // becomes null only when both are 0, so that case runs last: it resets the state and
    // all_present that the earlier checks rely on.
    bdta3_colstr_trim_with_blank(nullptr, f.col(), 0, 4, 1);
    EXPECT_EQ(f.state(0), 1) << "an extra blank keeps the value";
    bdta3_colstr_trim_with_blank(nullptr, f.col(), 0, 4, 0);
    EXPECT_EQ(f.state(0), 1) << "four blanks are not empty";
    bdta3_colstr_trim_with_blank(nullptr, f.col(), 0, 0, 0);
    EXPECT_EQ(f.state(0), 0);
    EXPECT_EQ(f.col()->all_present, 0u);
}

// A set at a row equal to the capacity terminates the process with code 255 instead of returning
// an error, so callers must check the row before they call.
TEST(AccessorsDeathTest, SetAtTheCapacityEndsTheProcess)
{
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a plain fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR};
    // Both a fixed-width and a string column are tried, as each class has its own set function.
    // Valid rows are 0 to 2, and row 3 is the first one outside. The exit with 0 inside the block
    // makes a set that returns show up as the wrong exit code.
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EXIT(
            {
                CountingObj mem;
                bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 2, types, 3);
                dop_nstr n{};
                n.flag = 1;
                bdta3_put_fld_data(nullptr, b, reinterpret_cast<dop_data*>(&n), mem.get(), 3, c);
                std::exit(0);
            },
            testing::ExitedWithCode(255), "");
    }
}

// Covers the three ways rows are addressed in bulk: a row list for the source, a selector on the
// source column, and an index list that scatters an array into a column.
TEST(Accessors, CopyFollowsTheRowListAndTheSelector)
{
    Fixture src(NTYPE_DOUBLE);
    Fixture dst(NTYPE_DOUBLE, 8);
    const double vals[] = {0.5, 1.5, 2.5, 3.5};
    for (uint32_t r = 0; r < 4; ++r) {
        // Row 2 is stored as a null, so the copy has to carry a state as well as values.
        dop_double n{r == 2 ? 0u : 1u, 0, vals[r]};
        bdta3_set_double(nullptr, src.mem.get(), src.col(), r, reinterpret_cast<dop_data*>(&n));
    }
    // Copying three rows from position 1 takes source rows 3, 2 and 0 into target rows 4, 5 and 6.
    // The 9 lies outside the source and must never be read.
    const uint32_t list[] = {9, 3, 2, 0};
    ASSERT_EQ(bdta3_cpy_double(nullptr, nullptr, src.col(), 1, dst.col(), 4, list, 3), 0);
    EXPECT_EQ(ziz_test::cell<double>(dst.b, 0, 4), 3.5);
    EXPECT_EQ(dst.state(5), 0);
    EXPECT_EQ(ziz_test::cell<double>(dst.b, 0, 6), 0.5);
    uint16_t sel[] = {1, 0, 3, 2};
    src.col()->selector = sel;
    // The single-row copy does go through the selector: logical row 0 is physical row 1, which
    // holds 1.5.
    ASSERT_EQ(bdta3_cpy_fld_data(nullptr, nullptr, src.col(), 0, dst.b, 7, 0), 0);
    EXPECT_EQ(ziz_test::cell<double>(dst.b, 0, 7), 1.5);
    src.col()->selector = nullptr;
    const uint32_t idx[] = {2, 0};
    const int32_t ints[] = {10, 20, 30};
    Fixture i(NTYPE_INT, 6);
    // Each index is used twice, to pick the array element and as an offset from the start row.
    // Index 2 puts ints[2] = 30 into row 3 + 2 = 5, index 0 puts 10 into row 3, and the 20 is not
    // used.
    bdta3_scatter_set_int_with_arr(nullptr, nullptr, i.col(), 3, idx, 2, ints);
    EXPECT_EQ(ziz_test::cell<int32_t>(i.b, 0, 5), 30);
    EXPECT_EQ(ziz_test::cell<int32_t>(i.b, 0, 3), 10);
    EXPECT_EQ(i.state(5), 1);
}

}  // namespace
