/* String cells and request values: texts split into bytes and trailing
   blanks, the empty-is-null rule of the Oracle mode, binary order, and
   one request value into one cell per type code with its refusals. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_str.h"
#include "batch_test_util.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime_rec.h"
#include "types/ntype.h"
#include "types/nstr.h"

namespace {

using ziz_test::CountingObj;
using ziz_test::DtaVarGuard;

using Batch = ziz_test::OneColumn;

// Trailing blanks leave the bytes and are counted instead: "abc  " becomes 3 bytes and 2 blanks.
// In mode 2 an empty text becomes NULL, but four blanks stay a value with length 0 and a count of
// 4. A null pointer is NULL in mode 0 as well.
TEST(StrCells, TextsLoseTheirTrailingBlanksToTheCount)
{
    // The mode is a global shared by all tests, so each test that changes it takes a guard first.
    DtaVarGuard guard;
    struct Row {
        uint32_t mode;
        const char* text;
        uint8_t state;
        // Length and blanks are compared only when the row is present; for a NULL row the zeros in
        // the table are not checked.
        uint32_t len;
        uint32_t blanks;
    };
    const Row rows[] = {{0, "abc  ", 1, 3, 2}, {0, "    ", 1, 0, 4}, {0, "", 1, 0, 0},
                        {2, "", 0, 0, 0},      {2, "    ", 1, 0, 4}, {0, nullptr, 0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + (r.text ? std::string(" '") + r.text + "'" : " null"));
        global_dta_var.compatible_mode = r.mode;
        // A new batch for each case, so that no state or entry is carried over from the one
        // before.
        Batch t(NTYPE_VARCHAR);
        ASSERT_EQ(bdta3_set_str_from_str(nullptr, t.mem.get(), t.col(), 1, r.text), 0);
        EXPECT_EQ(t.state(1), r.state);
        if (r.state == 1) {
            EXPECT_EQ(t.entry(1).len, r.len);
            EXPECT_EQ(t.entry(1).blanks, r.blanks);
        }
    }
}

TEST(StrCells, ByteLimitKeepsWholeCharactersOnly)
{
    Batch t(NTYPE_VARCHAR);
    /* "abc" then a two-byte character (GB18030 and UTF-8 alike: C3 A9). */
    ASSERT_EQ(bdta3_set_str_from_str_ex(nullptr, t.mem.get(), t.col(), 0, "abc\xc3\xa9", 4), 0);
    // The limit of 4 ends between C3 and A9. Half a character may not be stored, so C3 is dropped
    // too and 3 bytes remain.
    EXPECT_EQ(ziz_test::text_of(t.entry(0)), "abc");
    // The first 3 bytes are "ab ", whose last byte has become a trailing blank through the cut.
    ASSERT_EQ(bdta3_set_str_from_str_ex(nullptr, t.mem.get(), t.col(), 1, "ab cd", 3), 0);
    EXPECT_EQ(ziz_test::text_of(t.entry(1)), "ab");
    EXPECT_EQ(t.entry(1).blanks, 1u) << "blanks counted again at the end of the prefix";
    t.mem.fail_after(0);
    ASSERT_EQ(bdta3_set_str_from_str_ex(nullptr, t.mem.get(), t.col(), 2, std::string(300, 'q').c_str(), 300), -503);
    // After the refused allocation the row is NULL, so no reader meets an entry without bytes.
    EXPECT_EQ(t.state(2), 0);
}

TEST(StrCells, AssigningAnEmptyValueInOracleModeNullsAPresentRow)
{
    DtaVarGuard guard;
    Batch t(NTYPE_VARCHAR);
    t.col()->all_present = 1;
    // The assign calls work on a row whose state is already set, so the test marks each row
    // present before it assigns.
    t.b->cols[0].data->states[0] = 1;
    ASSERT_EQ(bdta3_col_assign_str(nullptr, t.mem.get(), t.col(), 0, nullptr, 0, 0), 0);
    EXPECT_EQ(t.state(0), 1) << "only the Oracle mode nulls it";
    global_dta_var.compatible_mode = 2;
    ASSERT_EQ(bdta3_col_assign_str(nullptr, t.mem.get(), t.col(), 0, nullptr, 0, 0), 0);
    EXPECT_EQ(t.state(0), 0);
    // The flag has to fall together with the state, or it would claim that a column with a NULL
    // row is fully present.
    EXPECT_EQ(t.col()->all_present, 0u);
    /* Wire blanks fold into the count. */
    t.b->cols[0].data->states[1] = 1;
    const uint8_t text[] = "xy  ";
    // Four bytes arrive along with a count of 3 blanks. The two blanks at the end of the bytes
    // join that count, giving length 2 and 2 + 3 = 5 blanks.
    ASSERT_EQ(bdta3_col_assign_str(nullptr, t.mem.get(), t.col(), 1, text, 4, 3), 0);
    EXPECT_EQ(t.entry(1).len, 2u);
    EXPECT_EQ(t.entry(1).blanks, 5u);
    t.b->cols[0].data->states[2] = 1;
    ASSERT_EQ(bdta3_col_assign_bin(nullptr, t.mem.get(), t.col(), 2, text, 4), 0);
    EXPECT_EQ(t.entry(2).len, 4u) << "binary keeps its blanks as bytes";
    EXPECT_EQ(t.entry(2).blanks, 0u);
}

TEST(StrCells, IntegratedTextsAndReservedSpace)
{
    Batch t(NTYPE_VARCHAR);
    /* A text cut inside a two-byte character: mode 2 refuses it, mode 1
       drops the cut character. */
    const uint8_t cut[] = {'a', 'b', 0xc3};
    EXPECT_EQ(bdta3_col_assign_str_integrated(nullptr, t.mem.get(), 2, t.col(), 0, cut, 3, 0), -6819);
    ASSERT_EQ(bdta3_col_assign_str_integrated(nullptr, t.mem.get(), 1, t.col(), 0, cut, 3, 0), 0);
    EXPECT_EQ(ziz_test::text_of(t.entry(0)), "ab");
    // Sets up the entry for 5 bytes and 2 blanks and returns the place for the bytes. The caller
    // must fill them before anyone reads the entry.
    uint8_t* p = bdta3_colstr_assign_without_value(nullptr, t.mem.get(), t.b->cols[0].data, 1, 5, 2);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "hello", 5);
    EXPECT_EQ(ziz_test::text_of(t.entry(1)), "hello");
    EXPECT_EQ(t.entry(1).blanks, 2u);
}

TEST(StrCells, TextAsInRowLobPayload)
{
    Batch t(NTYPE_CLOB);
    const uint8_t text[] = "hello";
    ASSERT_EQ(bdta3_col_assign_text(nullptr, t.mem.get(), t.col(), 0, text, 5), 0);
    const colstr& e = t.entry(0);
    // A header of 47 bytes and the 5 bytes of text.
    ASSERT_EQ(e.len, 52u);
    // The text length stands at bytes 9 to 12, low byte first, as 05000000. The last five bytes
    // are "hello".
    const std::vector<uint8_t> want = ziz_test::hex(
        "01 ffffffffffffffff 05000000 0000 0000 00000000 ffffffff ffff"
        " ffff ffffffff ffffffffffff 0000000000000000 68656c6c6f");
    EXPECT_EQ(std::vector<uint8_t>(e.data, e.data + e.len), want);
}

TEST(StrCells, EntriesAndNodes)
{
    const char* bytes = "some text";
    colstr e{};
    bdta3_colstr_assign_fast(&e, reinterpret_cast<const uint8_t*>(bytes), 9, 2);
    dop_nstr n{};
    bdta3_colstr_to_nstr_fast(&e, reinterpret_cast<dop_data*>(&n));
    // The nine bytes fit into the node itself, so they are found in inline_data, and the blank
    // count travels beside them.
    EXPECT_EQ(n.flag, 1u);
    EXPECT_EQ(n.n_blank, 2u);
    EXPECT_EQ(std::memcmp(n.inline_data, bytes, 9), 0);
    colstr back{};
    bdta3_colstr_from_nstr_fast(reinterpret_cast<dop_data*>(&n), &back);
    // The fast form does not copy: the entry points into the node and is valid only as long as the
    // node lives and keeps its value.
    EXPECT_EQ(back.data, n.inline_data);
    CountingObj mem;
    colstr copy{};
    ASSERT_EQ(bdta3_colstr_from_nstr(nullptr, mem.get(), reinterpret_cast<dop_data*>(&n), &copy), 0);
    // The other form takes memory for its bytes, so this entry does not depend on the node.
    EXPECT_TRUE(mem.owns(copy.data));
    EXPECT_EQ(bdta3_colstr_is_equ_cs(nullptr, &copy, &e), 1);
    // Has no blanks while e has 2. The comparison with 0x200 still finds them equal, so this form
    // leaves the blank counts out, unlike the one with blanks.
    const colstr upper{9, 0, reinterpret_cast<const uint8_t*>("SOME TEXT")};
    EXPECT_EQ(bdta3_colstr_is_equ_cs(nullptr, &upper, &e), 0);
    EXPECT_EQ(bdta3_colstr_is_equ(nullptr, &upper, &e, 0x200), 1);
    EXPECT_EQ(bdta3_colstr_is_equ(nullptr, &upper, &e, 0x100), 0);
}

TEST(StrCells, BinaryOrder)
{
    DtaVarGuard guard;
    const colstr a{2, 0, reinterpret_cast<const uint8_t*>("\x01\x02")};
    const colstr b{3, 0, reinterpret_cast<const uint8_t*>("\x01\x02\x00")};
    const colstr z1{1, 0, reinterpret_cast<const uint8_t*>("\0")};
    const colstr z2{2, 0, reinterpret_cast<const uint8_t*>("\0\0")};
    const colstr empty{0, 0, nullptr};
    // Where one value is the beginning of the other, the shorter one sorts first, even if the rest
    // is only zero bytes.
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &a, &b), -1);
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &z1, &z2), -1);
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &empty, &z1), -1);
    global_dta_var.compatible_mode = 3;
    // In mode 3 zero bytes at the end do not count, so 01 02 equals 01 02 00.
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &a, &b), 0);
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &z1, &z2), 0);
    // Mode 3 still keeps an empty value below a single zero byte; the two are not equal.
    EXPECT_EQ(bdta3_col_bin_cmp(nullptr, &empty, &z1), -1);
}

ntype type_of(uint16_t code, uint16_t len = 0, uint16_t scale = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    t.scale = scale;
    return t;
}

// Sends v as the request value for column 0. The length is cut to 16 bits, so v must stay short,
// and a size of 65534 would read as the null mark 0xFFFE. Tests of that mark call bdta3_from_msg
// directly.
int32_t put(Batch& t, const ntype& type, const std::vector<uint8_t>& v, uint32_t row = 0,
            int32_t empty_is_null = 0)
{
    return bdta3_from_msg(nullptr, t.mem.get(), v.data(), static_cast<uint16_t>(v.size()), t.b, row, 0,
                          &type, empty_is_null);
}

TEST(FromMsg, NullAndEmptyValues)
{
    Batch vc(NTYPE_VARCHAR);
    const ntype t = type_of(NTYPE_VARCHAR, 10);
    // The last argument decides what an empty text means: with 1 the row becomes NULL, with 0 it
    // is present with length 0.
    EXPECT_EQ(put(vc, t, {}, 0, 1), 0);
    EXPECT_EQ(vc.state(0), 0);
    EXPECT_EQ(put(vc, t, {}, 1, 0), 0);
    EXPECT_EQ(vc.state(1), 1);
    EXPECT_EQ(vc.entry(1).len, 0u);
    Batch bo(NTYPE_BOOLEAN);
    const ntype tb = type_of(NTYPE_BOOLEAN);
    EXPECT_EQ(bdta3_from_msg(nullptr, bo.mem.get(), nullptr, 0xFFFE, bo.b, 1, 0, &tb, 0), 0);
    // The length 0xFFFE marks a null and no bytes are read. A BOOLEAN row then gets state 2, while
    // the INT row further down gets 0.
    EXPECT_EQ(bo.state(1), 2);
    EXPECT_EQ(put(bo, tb, {0x00}, 2), 0);
    EXPECT_EQ(bo.state(2), 1) << "FALSE is a value, not a null";
    // One byte comes in, but the cell is a 4-byte integer.
    EXPECT_EQ(ziz_test::cell<int32_t>(bo.b, 0, 2), 0);
    EXPECT_EQ(put(bo, tb, {0x01}, 3), 0);
    EXPECT_EQ(ziz_test::cell<int32_t>(bo.b, 0, 3), 1);
    Batch in(NTYPE_INT);
    const ntype ti = type_of(NTYPE_INT);
    EXPECT_EQ(bdta3_from_msg(nullptr, in.mem.get(), nullptr, 0xFFFE, in.b, 0, 0, &ti, 1), 0);
    EXPECT_EQ(in.state(0), 0);
    // The empty-is-null argument is 1 here and does not help: a number needs its exact width.
    EXPECT_EQ(put(in, ti, {}, 1, 1), -6108) << "an empty INTEGER has the wrong width";
}

TEST(FromMsg, StringsCheckTheirDeclaredLength)
{
    Batch ch(NTYPE_CHAR);
    const std::vector<uint8_t> five = {'a', 'b', ' ', ' ', ' '};
    // The declared length is compared with all bytes sent, blanks included: 2 + 3 = 5 just fits,
    // six bytes do not.
    EXPECT_EQ(put(ch, type_of(NTYPE_CHAR, 5), five), 0);
    EXPECT_EQ(ch.entry(0).len, 2u);
    EXPECT_EQ(ch.entry(0).blanks, 3u);
    EXPECT_EQ(put(ch, type_of(NTYPE_CHAR, 5), {'a', 'b', 'c', 'd', 'e', 'f'}, 1), -6108);
    Batch v2(NTYPE_VARCHAR2);
    EXPECT_EQ(put(v2, type_of(NTYPE_VARCHAR2, 6), {'x', 'y'}), 0);
    // Two bytes for a declared length of 6 leave 6 - 2 = 4 blanks, which are counted and not
    // stored.
    EXPECT_EQ(v2.entry(0).blanks, 4u) << "a varying CHAR pads to its length";
    Batch bin(NTYPE_VARBINARY);
    EXPECT_EQ(put(bin, type_of(NTYPE_VARBINARY, 2), {1, 2, 3}), -6108);
    EXPECT_EQ(put(bin, type_of(NTYPE_VARBINARY, 3), {1, 0x20, 0x20}), 0);
    // The 0x20 bytes stay in the value, since binary data has no trailing blanks to take off.
    EXPECT_EQ(bin.entry(0).len, 3u);
    Batch blob(NTYPE_BLOB);
    /* A LOB payload with its data in the row: kind 1, the data length at
       bytes 9-12, the data from byte 47. */
    std::vector<uint8_t> big(5000, 7);
    std::memset(big.data(), 0, 47);
    big[0] = 1;
    // 5000 - 47 is 4953, or 0x1359, so 0x59 goes to byte 9 and 0x13 to byte 10. Bytes 11 and 12
    // stay 0 from the memset.
    big[9] = (5000 - 47) & 0xFF;
    big[10] = (5000 - 47) >> 8;
    // The BLOB type is built with length 0, which does not limit the 5000 bytes.
    EXPECT_EQ(put(blob, type_of(NTYPE_BLOB), big), 0);
    EXPECT_EQ(put(blob, type_of(NTYPE_BLOB), std::vector<uint8_t>(5000, 7), 1), -9114)
        << "bytes that are no LOB payload";
    // The refused value was meant for row 1, so row 0 still holds the first payload.
    EXPECT_EQ(blob.entry(0).len, 5000u);
}

TEST(FromMsg, FixedWidthValues)
{
    struct Row {
        uint16_t code;
        std::vector<uint8_t> bytes;
        int64_t want;
    };
    // BIT is widened without a sign and TINYINT with one, so the same byte 0xFF gives 255 and -1.
    // Wider values come low byte first: 00 80 is -32768.
    const Row rows[] = {{NTYPE_BIT, {0xFF}, 255},
                        {NTYPE_TINYINT, {0xFF}, -1},
                        {NTYPE_SMALLINT, {0x00, 0x80}, -32768},
                        {NTYPE_INT, {0x01, 0x02, 0x03, 0x04}, 0x04030201},
                        {NTYPE_BIGINT, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, INT64_MAX}};
    for (const Row& r : rows) {
        Batch t(r.code);
        ASSERT_EQ(put(t, type_of(r.code), r.bytes), 0) << r.code;
        // Only BIGINT has 8-byte cells; the narrower types in this table are all stored as 4-byte
        // integers.
        const int64_t got = r.code == NTYPE_BIGINT ? ziz_test::cell<int64_t>(t.b, 0, 0)
                                                   : ziz_test::cell<int32_t>(t.b, 0, 0);
        EXPECT_EQ(got, r.want) << r.code;
        // One byte more than the type's width must be refused, not cut off.
        std::vector<uint8_t> longer = r.bytes;
        longer.push_back(0);
        EXPECT_EQ(put(t, type_of(r.code), longer, 1), -6108) << r.code;
    }
}

TEST(FromMsg, FloatingValuesRefuseNanUnlessFloatMode)
{
    DtaVarGuard guard;
    Batch d(NTYPE_DOUBLE);
    std::vector<uint8_t> nan(8);
    const double q = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(nan.data(), &q, 8);
    EXPECT_EQ(put(d, type_of(NTYPE_DOUBLE), nan), -6102);
    std::vector<uint8_t> inf(4);
    const float fi = std::numeric_limits<float>::infinity();
    std::memcpy(inf.data(), &fi, 4);
    Batch r(NTYPE_REAL);
    // Infinity is refused with the same code as NaN, and a REAL column is checked like a DOUBLE
    // one.
    EXPECT_EQ(put(r, type_of(NTYPE_REAL), inf), -6102);
    // From here on the value is stored as it came, so the same NaN bytes that were refused above
    // are accepted.
    global_dta_var.float_mode = 1;
    EXPECT_EQ(put(d, type_of(NTYPE_DOUBLE), nan, 1), 0);
    EXPECT_TRUE(std::isnan(ziz_test::cell<double>(d.b, 0, 1)));
}

TEST(FromMsg, DecimalsDatesIntervalsAndRowids)
{
    Batch dec(NTYPE_DEC);
    ASSERT_EQ(put(dec, type_of(NTYPE_DEC, 10, 1), {0xC1, 0x0D, 0x23}), 0);
    xdec x = ziz_test::cell<xdec>(dec.b, 0, 0);
    int32_t err = 0;
    EXPECT_DOUBLE_EQ(xdec_get_double(nullptr, &x, &err, 0), 12.3) << "fitted to the scale";
    // An empty value is no valid decimal and is refused, not read as 0.
    EXPECT_LT(put(dec, type_of(NTYPE_DEC, 10, 2), {}, 1), 0);

    /* Date-times are checked as the node reader checks them. */
    zqtime v{};
    v.year = 2024;
    v.month = 2;
    v.day = 29;
    v.hour = 12;
    v.tz = 480;
    std::vector<uint8_t> rec(11);
    Batch ttz(NTYPE_TIME_TZ);
    // The writer returns the number of bytes it used, and the vector is cut to that size because
    // put sends the whole vector as the value.
    rec.resize(zqtime_write_to_rec4(nullptr, &v, NTYPE_TIME_TZ, rec.data(), 0, 0));
    ASSERT_EQ(rec.size(), 7u);
    ASSERT_EQ(put(ttz, type_of(NTYPE_TIME_TZ), rec), 0);
    EXPECT_EQ(ziz_test::cell<zqtime>(ttz.b, 0, 0).tz, 480);
    rec[5] = 0x84;  /* zone 900 minutes */
    rec[6] = 0x03;
    // The last two bytes hold the zone, low byte first: 84 03 is 0x0384 = 900 minutes, and a zone
    // of 15 hours is refused.
    EXPECT_EQ(put(ttz, type_of(NTYPE_TIME_TZ), rec, 1), -6146);
    Batch date(NTYPE_DATE);
    // The vector was cut to 7 bytes above, so it has to grow back before the writer uses it again.
    rec.resize(11);
    rec.resize(zqtime_write_to_rec4(nullptr, &v, NTYPE_DATE, rec.data(), 0, 0));
    ASSERT_EQ(put(date, type_of(NTYPE_DATE), rec), 0);
    EXPECT_EQ(ziz_test::cell<zqtime>(date.b, 0, 0).day, 29);
    // With the year 2023 the 29th of February does not exist. The bytes have the right width, so
    // it is the check of the date that refuses them.
    v.year = 2023;
    rec.resize(11);
    rec.resize(zqtime_write_to_rec4(nullptr, &v, NTYPE_DATE, rec.data(), 0, 0));
    EXPECT_LT(put(date, type_of(NTYPE_DATE), rec, 1), 0) << "2023-02-29";
    EXPECT_EQ(put(date, type_of(NTYPE_DATE), {1, 2, 3, 4}, 2), -6108);

    Batch rid(NTYPE_ROWID);
    // Twelve bytes, high byte first: 2 for epno, 4 for hpno and 6 for rowno. Six bytes of FF in
    // the last part give -1.
    ASSERT_EQ(put(rid, type_of(NTYPE_ROWID), std::vector<uint8_t>(12, 0xFF)), 0);
    zqrd r = ziz_test::cell<zqrd>(rid.b, 0, 0);
    EXPECT_EQ(r.epno, 0xFFFF);
    EXPECT_EQ(r.hpno, 0xFFFFFFFFu);
    EXPECT_EQ(r.rowno, -1) << "all 64 bits of the row number";
    ASSERT_EQ(put(rid, type_of(NTYPE_ROWID), {0, 1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1), 0);
    r = ziz_test::cell<zqrd>(rid.b, 0, 1);
    EXPECT_EQ(r.epno, 1);
    EXPECT_EQ(r.hpno, 2u);
    // One less than all FF is an ordinary number and is not extended with a sign, so only the full
    // FF pattern turns into -1.
    EXPECT_EQ(r.rowno, 0xFFFFFFFFFFFEll);

    Batch ym(NTYPE_INTERVAL_YM);
    // Three 4-byte integers, low byte first. The second, feffffff, shows that months keep their
    // sign.
    ASSERT_EQ(put(ym, type_of(NTYPE_INTERVAL_YM), ziz_test::hex("03000000 feffffff 26010000")), 0);
    const interval_ym iv = ziz_test::cell<interval_ym>(ym.b, 0, 0);
    EXPECT_EQ(iv.years, 3);
    EXPECT_EQ(iv.months, -2);
}

TEST(FromMsg, OtherCodesAreInvalidTypes)
{
    Batch t(NTYPE_INT);
    EXPECT_EQ(put(t, type_of(NTYPE_REF), {1, 2, 3, 4}), -6119);
    // The code is valid by itself, but the batch column was created as INT and cannot take a
    // string entry.
    EXPECT_EQ(put(t, type_of(NTYPE_VARCHAR, 5), {'a'}), -6119) << "a column of another class";
}

TEST(ClobCells, TextsBecomeInRowLobPayloads)
{
    DtaVarGuard guard;
    Batch t(NTYPE_CLOB, 4);
    const std::string text(30, 'c');
    ASSERT_EQ(bdta3_set_clob_from_str(nullptr, t.mem.get(), t.col(), 0, text.c_str()), 0);
    ASSERT_EQ(bdta3_set_clob_from_str(nullptr, t.mem.get(), t.col(), 1, nullptr), 0);
    ASSERT_EQ(bdta3_set_clob_from_str(nullptr, t.mem.get(), t.col(), 2, ""), 0);
    // Switches to the Oracle mode only after row 2 is written, so the same empty text is a present
    // value in row 2 and NULL in row 3.
    dta_dll_var_init(1000, 8912, 0, 1024, 1, 0, 0, 0, DTA_COMPATIBLE_ORACLE, 0, 0, 0, 0);
    ASSERT_EQ(bdta3_set_clob_from_str(nullptr, t.mem.get(), t.col(), 3, ""), 0);
    EXPECT_EQ(t.state(0), 1);
    EXPECT_EQ(t.state(1), 0);
    EXPECT_EQ(t.state(2), 1);
    EXPECT_EQ(t.state(3), 0);
    const colstr& e = t.entry(0);
    ASSERT_EQ(e.len, 47u + 30u);
    EXPECT_EQ(e.blanks, 0u);
    EXPECT_EQ(e.data[0], 1);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(e.data[k], 0xFF);
    EXPECT_EQ(e.data[9], 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data) + 47, 30), text);
    // An empty text that counts as a value is a payload with its 47-byte header and no data.
    EXPECT_EQ(t.entry(2).len, 47u);
    /* A refusing memory object leaves the row null. */
    t.mem.fail_after(0);
    EXPECT_EQ(bdta3_set_clob_from_str(nullptr, t.mem.get(), t.col(), 0, text.c_str()), -503);
    // Row 0 was present before this call. A failed assignment does not keep the old value but
    // leaves the row NULL.
    EXPECT_EQ(t.state(0), 0);
    t.mem.fail_after(-1);
}

TEST(ClobCells, WalkingNodesSkipTheirOwnBytes)
{
    CountingObj mem;
    dop_nstr node{};
    // The node must point at its own inline bytes before the first call, since the conversions
    // look at data to see what the node holds.
    node.data = node.inline_data;
    const std::string long_text = std::string(60, 'w');
    colstr e{60, 2, reinterpret_cast<const uint8_t*>(long_text.data())};
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(nullptr, mem.get(), &e, &node), 0);
    EXPECT_EQ(node.len, 60u);
    EXPECT_EQ(node.n_blank, 2u);
    // 60 bytes do not fit into the node, so one buffer is taken from mem.
    EXPECT_EQ(mem.allocs(), 1);
    /* An entry that shows the node's own bytes changes nothing. */
    colstr own{node.len, 0, node.data};
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(nullptr, mem.get(), &own, &node), 0);
    EXPECT_EQ(mem.allocs(), 1);
    // The entry carried 0 blanks, yet the node still has 2: when the bytes are its own, the blank
    // count is not touched either.
    EXPECT_EQ(node.n_blank, 2u);
    /* Another entry replaces the value, releasing the old buffer. */
    colstr bin{3, 2, reinterpret_cast<const uint8_t*>("xyz")};
    ASSERT_EQ(bdta3_colstr_to_bin_for_trv(nullptr, mem.get(), &bin, &node), 0);
    EXPECT_EQ(mem.live(), 0u);
    // The binary form has no blank count, so the 2 blanks become real bytes after "xyz" and the
    // length is 3 + 2 = 5. That fits into the node, so no buffer remains.
    EXPECT_EQ(node.len, 5u);
    EXPECT_EQ(node.n_blank, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.data), 5), "xyz  ");
    colstr inline_own{node.len, 0, node.inline_data};
    ASSERT_EQ(bdta3_colstr_to_bin_for_trv(nullptr, mem.get(), &inline_own, &node), 0);
    EXPECT_EQ(node.len, 5u);
    colstr text{3, 1, reinterpret_cast<const uint8_t*>("ab ")};
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(nullptr, mem.get(), &text, &node), 0);
    // The blank at the end of "ab " moves from the bytes to the count, so length 3 with 1 blank
    // becomes length 2 with 2.
    EXPECT_EQ(node.len, 2u);
    EXPECT_EQ(node.n_blank, 2u);
}

}  // namespace
