/* Values in messages and logs: request values of every kind with their
   null, empty and refused cases, and the redo-log value form against
   hand-typed bytes. */
#include "types/dop_msg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fake_dta_host.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "value_node.h"

namespace {

// Checks dop_from_msg one message at a time for its return code, the flag it sets and the value it
// stores, then checks the opposite direction, in which nodes are packed into redo-log bytes. Most
// request tests go through read(), which turns hex text into a message; nulls and date-times call
// the reader directly. Nodes are often reused from one read to the next, and payloads that may sit
// on the heap are cleared with nstr_clear. The tests share the global float_mode, which SetUp puts
// back to 0.
class MsgForms : public ziz_test::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        global_dta_var.float_mode = 0;
    }
    // The length sent is the byte count, so an empty hex text means an empty value and not a null.
    // A null needs DOP_MSG_NULL_LEN and a direct call.
    int32_t read(const std::string& hex, const ntype& t, ziz_test::ValueNode* n,
                 int32_t empty_is_null = 0)
    {
        const std::vector<uint8_t> b = ziz_test::value_hex(hex);
        return dop_from_msg(s(), mem_.get(), b.data(), static_cast<uint16_t>(b.size()), &n->d, &t,
                            empty_is_null);
    }
};

TEST_F(MsgForms, RequestValuesOfFixedWidth)
{
    using ziz_test::value_type;
    struct Case {
        const char* what;
        ntype type;
        const char* hex;
        int32_t rc;
        int64_t value;  /* the value word (BIGINT: the 64-bit value) */
    };
    // Integers come low byte first: fe ff is 0xfffe, or -2, and the 01 at byte 5 of the BIGINT is
    // worth 1 << 40. The same ff reads as 255 for BIT and -1 for TINYINT. Refused rows carry 0 as
    // a filler value that is not compared.
    const std::vector<Case> cases = {
        {"BIT is unsigned", value_type(NTYPE_BIT), "ff", 0, 255},
        {"TINYINT is signed", value_type(NTYPE_TINYINT), "ff", 0, -1},
        {"SMALLINT", value_type(NTYPE_SMALLINT), "feff", 0, -2},
        {"INTEGER", value_type(NTYPE_INT), "05000000", 0, 5},
        {"BIGINT", value_type(NTYPE_BIGINT), "0000000000010000", 0, 1LL << 40},
        {"BOOLEAN true", value_type(NTYPE_BOOLEAN), "01", 0, 1},
        {"BOOLEAN false", value_type(NTYPE_BOOLEAN), "00", 0, 0},
        {"INTEGER of 3 bytes", value_type(NTYPE_INT), "050000", ZQERR_STR_TRUNCATED, 0},
        {"INTEGER of 5 bytes", value_type(NTYPE_INT), "0500000000", ZQERR_STR_TRUNCATED, 0},
        {"BIGINT of 4 bytes", value_type(NTYPE_BIGINT), "05000000", ZQERR_STR_TRUNCATED, 0},
        {"ROWID of 11 bytes", value_type(NTYPE_ROWID), "0001000000020000000000",
         ZQERR_STR_TRUNCATED, 0},
        {"no request form", value_type(NTYPE_MVCC), "00", -6119, 0},
        {"no request form, unknown code", value_type(200), "00", -6119, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziz_test::ValueNode n;
        EXPECT_EQ(read(c.hex, c.type, &n), c.rc);
        if (c.rc < 0) {
            // A refusal must also be recorded in the session with the same code. The node's
            // content is not checked after one.
            EXPECT_EQ(top_code(), c.rc);
            continue;
        }
        EXPECT_EQ(n.d.flag, DOP_FLAG_VALUE);
        EXPECT_EQ(c.type.code == NTYPE_BIGINT ? n.b.val : n.i.val, c.value);
    }

    ziz_test::ValueNode r;
    // Unlike the integers, the ROWID parts come high byte first, in 2, 4 and 6 bytes: 0001,
    // 00000002 and 000000000003.
    ASSERT_EQ(read("000100000002000000000003", value_type(NTYPE_ROWID), &r), 0);
    EXPECT_EQ(r.id.val.epno, 1);
    EXPECT_EQ(r.id.val.hpno, 2u);
    EXPECT_EQ(r.id.val.rowno, 3);
    ASSERT_EQ(read("ffffffffffffffffffffffff", value_type(NTYPE_ROWID), &r), 0);
    // The six-byte row number is sign-extended, so all ones give -1 and not a large positive
    // number.
    EXPECT_EQ(r.id.val.rowno, -1);
}

TEST_F(MsgForms, RequestNullsAndEmptyStrings)
{
    using ziz_test::value_type;
    const ntype vc = value_type(NTYPE_VARCHAR, 10);
    // The node starts with old content, so the checks show that the reader replaced it and did not
    // just leave an empty node alone.
    ziz_test::ValueNode n = ziz_test::value_str("old");
    ASSERT_EQ(read("", vc, &n), 0);
    EXPECT_EQ(n.s.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(n.s.len, 0u);
    n = ziz_test::value_str("old");
    ASSERT_EQ(read("", vc, &n, 1), 0);
    EXPECT_EQ(n.s.flag, DOP_FLAG_NULL);

    /* The flag makes only strings null. */
    const ntype bin = value_type(NTYPE_VARBINARY, 10);
    n = ziz_test::ValueNode();
    ASSERT_EQ(read("", bin, &n, 1), 0);
    EXPECT_EQ(n.s.flag, DOP_FLAG_VALUE);

    for (uint16_t code : {NTYPE_BOOLEAN, NTYPE_INT, NTYPE_CHAR, NTYPE_BLOB, NTYPE_DATE}) {
        SCOPED_TRACE(code);
        n = ziz_test::ValueNode();
        // The flag is set to a value first, so a reader that left it untouched would fail. The
        // null pointer passed below is allowed because the length already says null.
        n.d.flag = DOP_FLAG_VALUE;
        const ntype t = value_type(code, 4);
        ASSERT_EQ(dop_from_msg(s(), mem_.get(), nullptr, DOP_MSG_NULL_LEN, &n.d, &t, 0), 0);
        // BOOLEAN has a state of its own for null, DOP_FLAG_NOVALUE, where the other codes tried
        // here get DOP_FLAG_NULL.
        EXPECT_EQ(n.d.flag, code == NTYPE_BOOLEAN ? DOP_FLAG_NOVALUE : DOP_FLAG_NULL);
    }
}

TEST_F(MsgForms, RequestStringsAndLobs)
{
    using ziz_test::value_type;
    ziz_test::ValueNode n;
    /* 61 62 63 64 65 66 is "abcdef". */
    EXPECT_EQ(read("616263646566", value_type(NTYPE_CHAR, 5), &n), ZQERR_STR_TRUNCATED);
    ASSERT_EQ(read("616263646566", value_type(NTYPE_CHAR, 0), &n), 0) << "CHAR(0) takes any";
    EXPECT_EQ(n.s.len, 6u);
    ASSERT_EQ(read("61622020", value_type(NTYPE_CHAR, 5), &n), 0);
    // The two trailing blanks move from the data into n_blank. CHAR(5) is not filled up to its
    // declared length here: the count is the 2 blanks sent, not 3.
    EXPECT_EQ(n.s.len, 2u);
    EXPECT_EQ(n.s.n_blank, 2u);
    ASSERT_EQ(read("6162", value_type(NTYPE_VARCHAR2, 5), &n), 0);
    // VARCHAR2 does pad: 2 bytes in a declared length of 5 leave 5 - 2 = 3 blanks.
    EXPECT_EQ(n.s.n_blank, 3u);
    EXPECT_EQ(read("616263", value_type(NTYPE_VARBINARY, 2), &n), ZQERR_STR_TRUNCATED);
    ASSERT_EQ(read("010200", value_type(NTYPE_BINARY, 4), &n), 0);
    // Binary values are neither trimmed nor padded, so the final 00 counts and the length stays 3.
    EXPECT_EQ(n.s.len, 3u);
    nstr_clear(s(), mem_.get(), &n.s);

    /* LOB bytes must form a payload. */
    std::string lob = "01" "112233445566" "0000" "03000000" + std::string(68, '0') + "616263";
    ASSERT_EQ(read(lob, value_type(NTYPE_CLOB), &n), 0);
    // The stored value is the whole payload: 1 byte of kind, 8 of id, 4 of length and 34 zero
    // bytes make the 47-byte header, and 3 data bytes follow.
    EXPECT_EQ(n.s.len, 50u);
    nstr_clear(s(), mem_.get(), &n.s);
    const std::string wrong_len = "01" "112233445566" "0000" "04000000" + std::string(68, '0') +
        "616263";
    // The header announces 4 data bytes and only 3 follow.
    EXPECT_EQ(read(wrong_len, value_type(NTYPE_BLOB), &n), -9114);
    EXPECT_EQ(read("0111", value_type(NTYPE_BLOB), &n), -9114);
    // One kind byte and 46 zero bytes make a full header with length 0 and no data, so the kind
    // alone is left to be refused.
    const std::string kind3 = "03" + std::string(92, '0');
    EXPECT_EQ(read(kind3, value_type(NTYPE_BLOB), &n), -9114);
    {
        ziz_test::FakeDtaHost host;
        host.lob_check_answer = -2301;
        // The same bytes were accepted above; now the host's check refuses them, and its code must
        // reach the caller unchanged.
        EXPECT_EQ(read(lob, value_type(NTYPE_CLOB), &n), -2301);
        EXPECT_EQ(host.lob_check_const, 1);
    }
}

TEST_F(MsgForms, RequestNumbersAndDateTimes)
{
    using ziz_test::value_type;
    ziz_test::ValueNode n;
    /* REAL NaN (00 00 c0 7f) and DOUBLE infinity, refused unless FLOAT_MODE. */
    EXPECT_EQ(read("0000c07f", value_type(NTYPE_REAL), &n), ZQERR_DATA_OVERFLOW);
    EXPECT_EQ(read("000000000000f07f", value_type(NTYPE_DOUBLE), &n), ZQERR_DATA_OVERFLOW);
    global_dta_var.float_mode = 1;
    ASSERT_EQ(read("0000c07f", value_type(NTYPE_REAL), &n), 0);
    EXPECT_TRUE(std::isnan(n.r.val));
    // Set back at once, so that the reads below run under the default again.
    global_dta_var.float_mode = 0;
    ASSERT_EQ(read("0000c03f", value_type(NTYPE_REAL), &n), 0);
    EXPECT_EQ(n.r.val, 1.5f);

    /* Decimals: the stored form, fitted to the type. c1 02 is 1, c1 02 1a is
       1.25. */
    ASSERT_EQ(read("c1021a", value_type(NTYPE_DEC, 10, 1), &n), 0);
    xdec want{};
    // 1.25 does not fit scale 1 and is rounded, not refused: the expected value is 1.3.
    ASSERT_EQ(xdec_from_char(&want, "1.3", 3), 0);
    EXPECT_EQ(xdec_cmp(&n.x.val, &want), 0);
    EXPECT_EQ(read("c1021a", value_type(NTYPE_DEC_INT64, 1, 0), &n), 0);
    EXPECT_EQ(read("", value_type(NTYPE_DEC), &n), ZQERR_INVALID_DECIMAL);
    EXPECT_EQ(read(std::string(44, '1'), value_type(NTYPE_DEC), &n), ZQERR_INVALID_DECIMAL);

    /* Date-times: round trip through the record form, then the refusals. */
    zqtime t{};
    zqtime_set_year(&t, 2023);
    zqtime_set_month(&t, 2);
    zqtime_set_day(nullptr, &t, 28);
    uint8_t rec[16];
    const ntype date = value_type(NTYPE_DATE);
    ASSERT_EQ(zqtime_write_to_rec4(nullptr, &t, NTYPE_DATE, rec, 0, 0), 3);
    ASSERT_EQ(dop_from_msg(s(), mem_.get(), rec, 3, &n.d, &date, 0), 0);
    EXPECT_EQ(zqtime_get_day(&n.t.val), 28);
    /* 2023-02-29, set field by field past the setters' checks. */
    zqtime bad = t;
    bad.day = 29;
    ASSERT_EQ(zqtime_write_to_rec4(nullptr, &bad, NTYPE_DATE, rec, 0, 0), 3);
    // Reading the record back proves that the writer kept the 29th, so the refusal below comes
    // from the message reader's own date check.
    const zqtime probe = zqtime_from_rec4(nullptr, rec, NTYPE_DATE, 0, 0);
    ASSERT_EQ(zqtime_get_day(&probe), 29) << "the fixture must hold the 29th";
    EXPECT_LT(dop_from_msg(s(), mem_.get(), rec, 3, &n.d, &date, 0), 0);

    /* Zones: 900 minutes is out of range, 1000 means none. */
    zqtime z = t;
    const ntype dtz = value_type(NTYPE_DATETIME_TZ);
    // The pairs sit on both sides of the limits: -779 and 840 are the last zones accepted, and
    // -780 is one step too far. Only the zone changes, as the date is the valid one from above.
    for (const auto& [zone, rc] : std::vector<std::pair<int16_t, int32_t>>{
             {480, 0}, {-779, 0}, {840, 0}, {1000, 0}, {900, -6146}, {-780, -6146}}) {
        SCOPED_TRACE(zone);
        z.tz = zone;
        const int32_t len = zqtime_write_to_rec4(nullptr, &z, NTYPE_DATETIME_TZ, rec, 0, 0);
        // 3 bytes of date, 5 of time and 2 of zone.
        ASSERT_EQ(len, 10);
        EXPECT_EQ(dop_from_msg(s(), mem_.get(), rec, 10, &n.d, &dtz, 0), rc);
    }
}

TEST_F(MsgForms, RedoLogForm)
{
    using ziz_test::value_type;
    struct Case {
        const char* what;
        uint32_t code;
        ziz_test::ValueNode node;
        const char* hex;
    };
    ziz_test::ValueNode small;
    small.i.flag = DOP_FLAG_VALUE;
    small.i.val = 258;
    ziz_test::ValueNode null_small;
    ziz_test::ValueNode yes;
    yes.i.flag = DOP_FLAG_VALUE;
    yes.i.val = 1;
    ziz_test::ValueNode no;
    no.i.flag = DOP_FLAG_VALUE;
    ziz_test::ValueNode rowid;
    rowid.id.flag = DOP_FLAG_VALUE;
    rowid.id.val = zqrd{1, 2, 3};
    ziz_test::ValueNode dec;
    dec.x.flag = DOP_FLAG_VALUE;
    EXPECT_EQ(xdec_from_char(&dec.x.val, "1", 1), 0);
    ziz_test::ValueNode minbound;
    minbound.d.flag = DOP_FLAG_MIN;
    // The first byte is the type code, with 0x80 added when a value or bound is present: SMALLINT
    // 6 becomes 86 and its null stays 06. A bound has no value bytes. BOOLEAN puts its value in
    // that bit, so false and null look the same. CHAR leaves its blanks out, while VARCHAR writes
    // them and counts them, giving length 4 for "ab" and 2 blanks. DEC_INT64 is logged under the
    // DEC code, 89.
    const std::vector<Case> cases = {
        {"SMALLINT 258", NTYPE_SMALLINT, small, "860201"},
        {"null SMALLINT", NTYPE_SMALLINT, null_small, "06"},
        {"bound INTEGER", NTYPE_INT, minbound, "87"},
        {"INTEGER 258", NTYPE_INT, small, "8702010000"},
        {"BOOLEAN true", NTYPE_BOOLEAN, yes, "8d"},
        {"BOOLEAN false", NTYPE_BOOLEAN, no, "0d"},
        {"BOOLEAN null", NTYPE_BOOLEAN, null_small, "0d"},
        {"CHAR ab", NTYPE_CHAR, ziz_test::value_str("ab", 3), "8002006162"},
        {"VARCHAR ab and 2 blanks", NTYPE_VARCHAR, ziz_test::value_str("ab", 2), "820400616220" "20"},
        {"ROWID", NTYPE_ROWID, rowid, "9c000100000002000000000003"},
        {"scaled decimal as DEC", NTYPE_DEC_INT64, dec, "8902c102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[64];
        // The fill makes a write past the reported size visible: out[n] must still be 0xEE
        // afterwards.
        std::memset(out, 0xEE, sizeof out);
        const uint32_t n = dop_data_pack_for_rlog2(s(), out, &c.node.d, c.code);
        EXPECT_EQ(ziz_test::value_show(out, n), c.hex);
        // Size and bytes come from two separate functions, which must agree for each row.
        EXPECT_EQ(dop_data_size_calc_for_rlog2(&c.node.d, c.code), n);
        EXPECT_EQ(out[n], 0xEE);
    }

    uint8_t head[4];
    const uint32_t state = 1;
    const ntype ch = value_type(NTYPE_CHAR, 0x0102);
    // The length 0x0102 goes out low byte first, as 02 01. With state 1 and a last argument of 1
    // the two top bits of the first byte are set; INTEGER below, with neither, is its bare code
    // and has no length bytes.
    ASSERT_EQ(dop_ntype_pack_for_rlog2(head, &state, &ch, 1), 3u);
    EXPECT_EQ(ziz_test::value_show(head, 3), "c00201");
    const ntype in = value_type(NTYPE_INT);
    ASSERT_EQ(dop_ntype_pack_for_rlog2(head, nullptr, &in, 0), 1u);
    EXPECT_EQ(head[0], 0x07);
}

TEST_F(MsgForms, ValuesWithoutLength)
{
    const ziz_test::ValueNode empty = ziz_test::value_str("");
    const ziz_test::ValueNode blanks = ziz_test::value_str("", 2);
    // Blanks count as content for VARCHAR but not for VARBINARY, so the node holding only 2 blanks
    // gives 0 for one and 1 for the other. INTEGER gives 0 even with the empty node.
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &empty.d), 1);
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &blanks.d), 0);
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARBINARY, &blanks.d), 1);
    EXPECT_EQ(dop_data_without_alen(NTYPE_INT, &empty.d), 0);
}

}  // namespace
