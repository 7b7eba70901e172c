/* Stored-record fields: hand-typed field bytes for every fixed form and the
   string padding rules, the refusals of the writer, roll-record cutting,
   the local-time-zone shift both ways, LOB payloads to fields and back,
   sizes, and reading: nulls, the exact widths a field must have, and the
   checking mode. */
#include "types/dop_rec_fld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fake_dta_host.h"
#include "value_node.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "types/dta_var.h"
#include "types/nstr.h"

namespace {



// The fixture adds nothing of its own. The statement s(), the memory object mem_, the block blk(),
// the error stack stk_ and top_code() used below are all inherited.
class RecFld : public ziz_test::ValueTest {};


// Fills a node through the member for integers. The tests hand the same node over as &node.d, so
// the flag set here has to be the one seen through d. BIT, TINYINT, SMALLINT and BOOLEAN values
// use this member too.
ziz_test::ValueNode rec_fld_int(int32_t v)
{
    ziz_test::ValueNode n{};
    n.i.flag = DOP_FLAG_VALUE;
    n.i.val = v;
    return n;
}

// Parses the decimal from text. The check is an EXPECT and not an ASSERT because a fatal gtest
// assertion cannot be used in a function that returns a value; on a parse failure the node is
// still returned.
ziz_test::ValueNode rec_fld_dec(const char* text)
{
    ziz_test::ValueNode n{};
    n.x.flag = DOP_FLAG_VALUE;
    EXPECT_EQ(xdec_from_char(&n.x.val, text, static_cast<uint32_t>(std::strlen(text))), 0);
    return n;
}

// The third part is 64 bits wide here, but the field has room for only 6 bytes of it: 2 + 4 + 6 =
// 12. So 0x0000112233445566 is stored as 112233445566, and -1 as six ff bytes.
ziz_test::ValueNode rec_fld_rowid(uint16_t a, uint32_t b, int64_t c)
{
    ziz_test::ValueNode n{};
    n.id.flag = DOP_FLAG_VALUE;
    n.id.val = zqrd{a, b, c};
    return n;
}

// One row of the writer's table. A negative rc is expected twice, as the return value and as the
// code on top of the error stack, and such a row's hex is not looked at.
struct RecFldCase {
    const char* what;
    ntype type;
    ziz_test::ValueNode node;
    int32_t rc;
    const char* hex;
};

// Each row that succeeds is written, sized, read back and written again, and all steps must agree.
// CHAR and BINARY fill up to the declared length, with blanks and zero bytes. VARCHAR keeps the
// value's own blanks but cuts them at the declared length, so "ab" and 4 blanks in VARCHAR(5)
// gives 5 bytes. VARCHAR2 drops them. Only bytes that are not blanks can make a string too long.
TEST_F(RecFld, WritesEveryFixedFormAndPadsStrings)
{
    // BIGINT, REAL and DOUBLE values each sit in a node member of their own, so the integer helper
    // cannot build them.
    ziz_test::ValueNode big{};
    big.b.flag = DOP_FLAG_VALUE;
    big.b.val = 1;
    ziz_test::ValueNode real{};
    real.r.flag = DOP_FLAG_VALUE;
    real.r.val = 1.0f;
    ziz_test::ValueNode dbl{};
    dbl.f.flag = DOP_FLAG_VALUE;
    dbl.f.val = -2.0;
    // Integers and scaled decimals are stored low byte first, ROWID parts high byte first. A
    // scaled decimal is the value times ten to the scale: 1.25 at scale 2 is 125, hex 7d, and -2.5
    // at scale 3 is -2500, stored as 3c f6 and six ff bytes. 12.5 at scale 2 is 1250, four digits
    // where DEC(3,2) has three, so it overflows.
    const std::vector<RecFldCase> cases = {
        {"CHAR(5) ab", ziz_test::value_type(NTYPE_CHAR, 5), ziz_test::value_str("ab"), 0, "6162202020"},
        {"CHAR(5) six bytes", ziz_test::value_type(NTYPE_CHAR, 5), ziz_test::value_str("abcdef"),
         ZQERR_STR_TRUNCATED, ""},
        {"VARCHAR(5) ab and 4 blanks", ziz_test::value_type(NTYPE_VARCHAR, 5), ziz_test::value_str("ab", 4), 0,
         "6162202020"},
        {"VARCHAR(5) ab and 1 blank", ziz_test::value_type(NTYPE_VARCHAR, 5), ziz_test::value_str("ab", 1), 0,
         "616220"},
        {"varying CHAR keeps no blanks", ziz_test::value_type(NTYPE_VARCHAR2, 5), ziz_test::value_str("ab", 3), 0,
         "6162"},
        {"BINARY(4) 01 02", ziz_test::value_type(NTYPE_BINARY, 4), ziz_test::value_str("\x01\x02"), 0,
         "01020000"},
        {"VARBINARY(4) 01 02", ziz_test::value_type(NTYPE_VARBINARY, 4), ziz_test::value_str("\x01\x02"), 0,
         "0102"},
        {"VARBINARY(1) too long", ziz_test::value_type(NTYPE_VARBINARY, 1), ziz_test::value_str("\x01\x02"),
         ZQERR_STR_TRUNCATED, ""},
        {"BIT 7", ziz_test::value_type(NTYPE_BIT), rec_fld_int(7), 0, "01"},
        {"BIT 0", ziz_test::value_type(NTYPE_BIT), rec_fld_int(0), 0, "00"},
        {"TINYINT -1", ziz_test::value_type(NTYPE_TINYINT), rec_fld_int(-1), 0, "ff"},
        {"TINYINT 300", ziz_test::value_type(NTYPE_TINYINT), rec_fld_int(300), ZQERR_DATA_OVERFLOW, ""},
        {"SMALLINT -2", ziz_test::value_type(NTYPE_SMALLINT), rec_fld_int(-2), 0, "feff"},
        {"SMALLINT 40000", ziz_test::value_type(NTYPE_SMALLINT), rec_fld_int(40000),
         ZQERR_DATA_OVERFLOW, ""},
        {"INTEGER", ziz_test::value_type(NTYPE_INT), rec_fld_int(0x01020304), 0, "04030201"},
        {"BIGINT 1", ziz_test::value_type(NTYPE_BIGINT), big, 0, "0100000000000000"},
        {"REAL 1", ziz_test::value_type(NTYPE_REAL), real, 0, "0000803f"},
        {"DOUBLE -2", ziz_test::value_type(NTYPE_DOUBLE), dbl, 0, "00000000000000c0"},
        {"BOOLEAN true", ziz_test::value_type(NTYPE_BOOLEAN), rec_fld_int(1), 0, "01"},
        {"BOOLEAN false", ziz_test::value_type(NTYPE_BOOLEAN), rec_fld_int(0), 0, "00"},
        {"ROWID 1 2 3", ziz_test::value_type(NTYPE_ROWID), rec_fld_rowid(1, 2, 3), 0,
         "000100000002000000000003"},
        {"ROWID high parts", ziz_test::value_type(NTYPE_ROWID), rec_fld_rowid(0x0A0B, 0x01020304,
                                                                        0x0000112233445566),
         0, "0a0b01020304112233445566"},
        {"undefined ROWID", ziz_test::value_type(NTYPE_ROWID), rec_fld_rowid(0xFFFF, 0xFFFFFFFF, -1), 0,
         "ffffffffffffffffffffffff"},
        {"DEC(5,2) as 32 bits", ziz_test::value_type(NTYPE_DEC_INT32, 5, 2), rec_fld_dec("1.25"), 0,
         "7d000000"},
        {"DEC(5,2) as 32 bits, negative", ziz_test::value_type(NTYPE_DEC_INT32, 5, 2),
         rec_fld_dec("-1.25"), 0, "83ffffff"},
        {"DEC(12,3) as 64 bits", ziz_test::value_type(NTYPE_DEC_INT64, 12, 3), rec_fld_dec("-2.5"), 0,
         "3cf6ffffffffffff"},
        {"DEC(3,2) as 32 bits too big", ziz_test::value_type(NTYPE_DEC_INT32, 3, 2), rec_fld_dec("12.5"),
         ZQERR_DATA_OVERFLOW, ""},
    };
    for (const RecFldCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t dst[64];
        // The 0xEE filling shows a write past the end of the field, and the odd start value of len
        // shows whether a failed call touched it.
        std::memset(dst, 0xEE, sizeof dst);
        uint16_t len = 0xABCD;
        EXPECT_EQ(dop_to_rec_fld_inner(s(), dst, &c.node.d, &c.type, &len, 0), c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(len, 0xABCD) << "no length after a failure";
            EXPECT_EQ(top_code(), c.rc);
            continue;
        }
        const std::vector<uint8_t> want = ziz_test::value_hex(c.hex);
        // The length has to match first: it decides which byte is checked as the first one behind
        // the field.
        ASSERT_EQ(len, want.size());
        EXPECT_EQ(ziz_test::value_show(dst, len), c.hex);
        EXPECT_EQ(dst[len], 0xEE) << "nothing past the field";

        // Sizing goes without a buffer, so it has to reach the writer's length on its own, padding
        // and cut blanks included.
        uint16_t sized = 0;
        EXPECT_EQ(dop_get_rec_len(&c.node.d, &c.type, &sized), 0);
        EXPECT_EQ(sized, len);

        /* Read back and written again: the same bytes. */
        ziz_test::ValueNode back{};
        // The bytes are compared and not the nodes, since a node may change on the way: BIT 7 is
        // stored as 01 and comes back as 1, which is written as 01 again.
        ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), dst, len, &back.d, &c.type), 0);
        uint8_t again[64];
        uint16_t again_len = 0;
        ASSERT_EQ(dop_to_rec_fld_inner(s(), again, &back.d, &c.type, &again_len, 0), 0);
        EXPECT_EQ(ziz_test::value_show(again, again_len), c.hex);
        if (ntype_represent_nstr_flag_arr[c.type.code])
            nstr_clear(s(), mem_.get(), &back.s);
    }
}

// The four states here carry no value to store. The record writer reports success with length 0
// and leaves the buffer alone, so a caller has to look at the node's flag to tell a null from an
// empty string.
TEST_F(RecFld, NullAndBoundStatesWriteNothing)
{
    for (uint16_t code = 0; code <= NTYPE_ROWID; ++code) {
        if (code == 4)
            continue;
        for (uint32_t flag : {DOP_FLAG_NULL, DOP_FLAG_NULL_EX, DOP_FLAG_MIN, DOP_FLAG_MAX}) {
            SCOPED_TRACE("code " + std::to_string(code) + " state " + std::to_string(flag));
            ziz_test::ValueNode n{};
            n.d.flag = flag;
            const ntype t = ziz_test::value_type(code, 8);
            // Four bytes are enough for types of any width, because nothing may be written.
            uint8_t dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            uint16_t len = 77;
            EXPECT_EQ(dop_to_rec_fld_inner(s(), dst, &n.d, &t, &len, 0), 0);
            EXPECT_EQ(len, 0);
            EXPECT_EQ(dst[0], 0xEE);
            // The two answers -1 and 0xFFFF mean different things here, so the result must not be
            // narrowed to 16 bits before it is compared. BOOLEAN gives 0xFFFF for a null just as
            // it does for a value in the next test.
            EXPECT_EQ(dop_to_urec_fld(s(), dst, &n.d, &t), code == NTYPE_BOOLEAN ? 0xFFFF : -1);
        }
    }
}

TEST_F(RecFld, RollRecordsCutWithoutChecks)
{
    uint8_t dst[32];
    const ntype tiny = ziz_test::value_type(NTYPE_TINYINT);
    // 300 is 0x12C and keeps only its low byte 0x2C, where the record writer refuses the same
    // value with an overflow. Likewise 0x12345 keeps 0x2345 as a SMALLINT, stored as 45 23.
    ziz_test::ValueNode v = rec_fld_int(300);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &tiny), 1);
    EXPECT_EQ(dst[0], 0x2C);
    const ntype small = ziz_test::value_type(NTYPE_SMALLINT);
    v = rec_fld_int(0x12345);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &small), 2);
    EXPECT_EQ(ziz_test::value_show(dst, 2), "4523");

    /* Strings keep every blank of the value, whatever the declared length. */
    const ntype ch = ziz_test::value_type(NTYPE_CHAR, 2);
    // Three letters and three counted blanks give 6 bytes although the type is CHAR(2). The same
    // node as VARCHAR2(2) loses its blanks but keeps all three letters, so a buffer must be sized
    // by the value and not by the declared length.
    v = ziz_test::value_str("abc", 3);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &ch), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 6), "abc   ");
    const ntype vc2 = ziz_test::value_type(NTYPE_VARCHAR2, 2);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &vc2), 3);

    const ntype boolean = ziz_test::value_type(NTYPE_BOOLEAN);
    v = rec_fld_int(1);
    // 0xFFFF is returned in place of a length and must be tested for before the result is used as
    // one.
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &boolean), 0xFFFF);
    const ntype scaled = ziz_test::value_type(NTYPE_DEC_INT32, 3, 2);
    v = rec_fld_dec("12.5");
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &scaled), 0xFFFF);
    const ntype rowid = ziz_test::value_type(NTYPE_ROWID);
    v = rec_fld_rowid(1, 2, 3);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &rowid), 12);
    // The node still holds the ROWID that was just written as 12 bytes. With this type it gives
    // 0xFFFF, so the type code decides and not the node.
    const ntype none = ziz_test::value_type(NTYPE_MVCC);
    EXPECT_EQ(dop_to_urec_fld(s(), dst, &v.d, &none), 0xFFFF);
}

TEST_F(RecFld, TruncatingWriterCutsStringsOnly)
{
    uint8_t dst[16] = {};
    uint16_t len = 0;
    // Six letters into VARCHAR(4) keep the first four and return 0, where the record writer
    // answers with ZQERR_STR_TRUNCATED. A caller that must know about the loss has to compare the
    // lengths itself.
    ziz_test::ValueNode v = ziz_test::value_str("abcdef");
    const ntype vc = ziz_test::value_type(NTYPE_VARCHAR, 4);
    EXPECT_EQ(dop_to_rec_fld_with_truncate(dst, &v.d, &vc, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 4), "abcd");
    const ntype wide = ziz_test::value_type(NTYPE_VARCHAR, 10);
    EXPECT_EQ(dop_to_rec_fld_with_truncate(dst, &v.d, &wide, &len), 0);
    EXPECT_EQ(len, 6);
    // For an INTEGER the call returns 0 but leaves len as it was. A caller must not take len as
    // set after success unless the type is a string.
    len = 99;
    ziz_test::ValueNode i = rec_fld_int(5);
    const ntype in = ziz_test::value_type(NTYPE_INT);
    EXPECT_EQ(dop_to_rec_fld_with_truncate(dst, &i.d, &in, &len), 0);
    EXPECT_EQ(len, 99);
}

// The bit 0x1000 in the scale marks the local-time-zone type; the low part, 6, is the fraction
// digits. Only with that bit is the value shifted between the session's zone and the database's.
TEST_F(RecFld, LocalTimeZoneTimestampIsStoredInTheDatabaseZone)
{
    zqtime ten{};
    zqtime_set_year(&ten, 2024);
    zqtime_set_month(&ten, 3);
    zqtime_set_day(nullptr, &ten, 15);
    zqtime_set_hour(&ten, 10);
    zqtime two = ten;
    zqtime_set_hour(&two, 2);

    // The database is at offset 0 and the session 480 minutes ahead, so 10:00 in the session is
    // 02:00 as stored.
    global_dta_var.db_time_zone = 0;
    blk().zone_minutes = 480;
    for (uint16_t code : {NTYPE_DATETIME, NTYPE_DATETIME2}) {
        SCOPED_TRACE(code);
        const ntype ltz = ziz_test::value_type(code, 0, 0x1000 | 6);
        const ntype plain = ziz_test::value_type(code, 0, 6);
        ziz_test::ValueNode v{};
        v.t.flag = DOP_FLAG_VALUE;
        v.t.val = ten;
        uint8_t got[16];
        uint8_t want[16];
        uint16_t len = 0;
        uint16_t want_len = 0;
        ASSERT_EQ(dop_to_rec_fld_inner(s(), got, &v.d, &ltz, &len, 0), 0);
        // The expected bytes come from writing 02:00 with the plain type, which does no shift. The
        // test therefore needs no knowledge of the byte layout of either datetime form.
        ziz_test::ValueNode w{};
        w.t.flag = DOP_FLAG_VALUE;
        w.t.val = two;
        ASSERT_EQ(dop_to_rec_fld_inner(s(), want, &w.d, &plain, &want_len, 0), 0);
        ASSERT_EQ(len, want_len);
        EXPECT_EQ(ziz_test::value_show(got, len), ziz_test::value_show(want, len)) << "stored as 02:00";
        uint16_t dt_len = 0;
        // This entry takes a bare time instead of a node and must apply the same shift. It reuses
        // the buffer want, whose earlier content has been compared by now.
        ASSERT_EQ(dop_dt_to_rec_fld(s(), want, &ten, &ltz, &dt_len), 0);
        EXPECT_EQ(ziz_test::value_show(want, dt_len), ziz_test::value_show(got, len));

        // The field does not record its zone. The same bytes read with the local type give hour 10
        // and with the plain type hour 2, so a field must be read with the type it was written
        // with.
        ziz_test::ValueNode back{};
        ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), got, len, &back.d, &ltz), 0);
        EXPECT_EQ(zqtime_get_hour(&back.t.val), 10);
        ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), got, len, &back.d, &plain), 0);
        EXPECT_EQ(zqtime_get_hour(&back.t.val), 2);
    }
}

/* A LOB payload of a kind, a LOB id, in-row data or the kind 4 length word. */
std::vector<uint8_t> rec_fld_lob(uint8_t kind, const std::string& data)
{
    // Every stretch gets its own run of byte values, so a piece copied from the wrong offset shows
    // up in the hex text: the id in 1-6, the data length in 9-12, then ad to b4 in 13-20 and c0 to
    // d9 in 21-46.
    std::vector<uint8_t> p(NBLOB_HDR_LEN, 0);
    p[0] = kind;
    for (int i = 0; i < 6; ++i)
        p[1 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    zq_put_le32(p.data() + 9, static_cast<uint32_t>(data.size()));
    for (int i = 13; i < 21; ++i)
        p[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 21; i < 47; ++i)
        p[i] = static_cast<uint8_t>(0xC0 + i - 21);
    // Only kind 1 carries its data behind the header. For the other kinds the payload ends with
    // the header, whatever length was put into bytes 9-12.
    if (kind == 1)
        p.insert(p.end(), data.begin(), data.end());
    return p;
}

TEST_F(RecFld, LobPayloadsToFieldsAndBack)
{
    // A field starts with the first 13 payload bytes, and the kind decides what follows. Kind 1
    // adds the data, so "hello" takes 18 bytes; kind 2 adds payload bytes 13-20, 21 in all; kind 4
    // also adds bytes 39-46, 29 in all.
    const struct {
        uint8_t kind;
        std::string data;
        const char* field;
    } cases[] = {
        {1, "hello", "01112233445566000005000000" "68656c6c6f"},
        {1, "", "01112233445566000000000000"},
        {2, "", "02112233445566000000000000" "adaeafb0b1b2b3b4"},
        {4, "", "04112233445566000000000000" "adaeafb0b1b2b3b4" "d2d3d4d5d6d7d8d9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::vector<uint8_t> payload = rec_fld_lob(c.kind, c.data);
        const std::vector<uint8_t> want = ziz_test::value_hex(c.field);
        // Both size functions work from the payload alone and must give the length the writer will
        // produce.
        EXPECT_EQ(dop_lob_size_calc_to_rec(payload.data()), want.size());
        EXPECT_EQ(nstr_lob_calc_rec_len(payload.data()), want.size());

        ziz_test::ValueNode node{};
        nstr_assign_fast(&node.s, static_cast<uint32_t>(payload.size()), payload.data());
        const ntype blob = ziz_test::value_type(NTYPE_BLOB);
        uint8_t dst[80];
        uint16_t len = 0;
        ASSERT_EQ(dop_to_rec_fld_inner(s(), dst, &node.d, &blob, &len, 0), 0);
        EXPECT_EQ(ziz_test::value_show(dst, len), c.field);
        EXPECT_EQ(dop_lob_is_in_row(&node.d), c.kind == 1 ? 1 : 0);

        /* Back: header bytes the field holds, 13-20 zero for in-row data,
           the extension invalid, kind 4's length word in its place. */
        ziz_test::ValueNode back{};
        ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), dst, len, &back.d, &blob), 0);
        ASSERT_EQ(back.s.len, NBLOB_HDR_LEN + c.data.size());
        // The first 13 bytes are in each field as they stand. The rest of the header is rebuilt,
        // since a field carries no more than 16 of its other 34 bytes.
        std::vector<uint8_t> expect(payload.begin(), payload.begin() + 13);
        for (int i = 13; i < 21; ++i)
            expect.push_back(c.kind == 1 ? 0 : payload[i]);
        // Bytes 21-38 are not in the field. Their last 12, bytes 27-38, are the place of a ROWID,
        // and all ff there is the undefined ROWID of the first table.
        for (int i = 21; i < 39; ++i)
            expect.push_back(0xFF);
        for (int i = 39; i < 47; ++i)
            expect.push_back(c.kind == 4 ? payload[i] : 0);
        expect.insert(expect.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(ziz_test::value_show(back.s.data, back.s.len), ziz_test::value_show(expect.data(), expect.size()));
        // Sized from the field, the answer is the payload length and not the field length: the 18
        // byte field of "hello" gives 47 + 5 = 52.
        EXPECT_EQ(dop_lob_size_calc_from_rec(dst, len), back.s.len);
        EXPECT_EQ(dop_lob_size_calc_from_rec_for_zqdul(dst, len), back.s.len);
        nstr_clear(s(), mem_.get(), &back.s);
    }

    /* Only the header of in-row data. */
    const std::vector<uint8_t> p = rec_fld_lob(1, "abc");
    uint8_t hdr[16];
    // Just the 13 header bytes are written. The length word still says 3, although no data
    // follows.
    nstr_lob_hdr_to_rec_fld(p.data(), hdr);
    EXPECT_EQ(ziz_test::value_show(hdr, 13), "01112233445566000003000000");
}

TEST_F(RecFld, LobFieldRefusals)
{
    uint8_t dst[64];
    int32_t code = 0;

    /* A field beyond what a record holds: refused before a byte is written,
       and never answered with the null marker. */
    const std::vector<uint8_t> big = rec_fld_lob(1, std::string(70000, 'x'));
    // The buffer is as large as the whole payload. The field would take 13 + 70000 bytes, more
    // than a 16-bit length can express.
    std::vector<uint8_t> out(big.size(), 0xEE);
    // This writer returns the length itself, so 0xFFFF stands for failure and the reason comes
    // through the last argument, which is set to 0 on success.
    EXPECT_EQ(nstr_lob_to_rec_fld(s(), big.data(), static_cast<uint32_t>(big.size()), out.data(),
                                  &code),
              0xFFFF);
    EXPECT_EQ(code, ZQERR_TOO_LONG_STRING);
    EXPECT_EQ(out[0], 0xEE);
    /* 65534 bytes is the longest field. */
    const std::vector<uint8_t> edge = rec_fld_lob(1, std::string(0xFFFE - 13, 'y'));
    out.assign(edge.size(), 0);
    EXPECT_EQ(nstr_lob_to_rec_fld(s(), edge.data(), static_cast<uint32_t>(edge.size()),
                                  out.data(), &code),
              0xFFFE);
    EXPECT_EQ(code, 0);

    /* Payloads that are no LOB payload. */
    std::vector<uint8_t> bad = rec_fld_lob(1, "abc");
    EXPECT_EQ(nstr_lob_to_rec_fld(s(), bad.data(), 46, dst, &code), 0xFFFF);
    EXPECT_EQ(code, -9114);
    EXPECT_EQ(nstr_lob_to_rec_fld(s(), bad.data(), 49, dst, &code), 0xFFFF) << "length disagrees";
    bad[0] = 3;
    EXPECT_EQ(nstr_lob_to_rec_fld(s(), bad.data(), 50, dst, &code), 0xFFFF);
    EXPECT_EQ(code, -9114);

    /* The host's refusal through slot 24, both ways. */
    {
        // The braces end the life of the fake host before the field cases below, which are meant
        // to fail on the bytes alone.
        ziz_test::FakeDtaHost host;
        host.lob_check_answer = -2301;
        const std::vector<uint8_t> good = rec_fld_lob(2, "");
        EXPECT_EQ(nstr_lob_to_rec_fld(s(), good.data(), 47, dst, &code), 0xFFFF);
        EXPECT_EQ(code, -2301);
        const std::vector<uint8_t> fld = ziz_test::value_hex("02112233445566000000000000adaeafb0b1b2b3b4");
        ziz_test::ValueNode n{};
        EXPECT_EQ(nstr_lob_assign_const_ex(s(), mem_.get(), &n.s, 21, fld.data()), -2301);
        EXPECT_EQ(n.s.flag, DOP_FLAG_NULL);
        // With the host's answer back at 0 the same payload passes with 21 bytes, which shows that
        // the refusal above came from the host and not from the payload.
        host.lob_check_answer = 0;
        EXPECT_EQ(nstr_lob_to_rec_fld(s(), good.data(), 47, dst, &code), 21);
    }

    /* Fields that do not match their kind. */
    const struct {
        // In turn: a length word of 5 with only 3 data bytes behind it; kind 2 with 2 of its 8
        // further bytes; kind 4 with 1 of its 16; kind 9, which has no form; and 2 bytes, less
        // than the 13 byte header.
        const char* hex;
    } fields[] = {
        {"01112233445566000005000000686568"},
        {"02112233445566000000000000adae"},
        {"0411223344556600000000000000"},
        {"09112233445566000000000000"},
        {"0111"},
    };
    const ntype blob = ziz_test::value_type(NTYPE_CLOB);
    for (const auto& f : fields) {
        SCOPED_TRACE(f.hex);
        const std::vector<uint8_t> fld = ziz_test::value_hex(f.hex);
        ziz_test::ValueNode n{};
        EXPECT_EQ(dop_from_rec_fld(s(), mem_.get(), fld.data(), static_cast<uint16_t>(fld.size()),
                                   &n.d, &blob),
                  ZQERR_FAIL);
        EXPECT_EQ(n.s.flag, DOP_FLAG_NULL);
        // This size function gives 0 for a field that does not fit its kind, but the bare header
        // length for the unknown kind 9. A size above 0 is therefore no proof that the field can
        // be read.
        EXPECT_EQ(dop_lob_size_calc_from_rec_for_zqdul(fld.data(), static_cast<uint32_t>(fld.size())),
                  fld[0] == 9 ? NBLOB_HDR_LEN : 0u);
    }
}

TEST_F(RecFld, ReadingNullsWidthsAndCheckingMode)
{
    /* 0xFFFE is null for every code. */
    for (uint16_t code = 0; code <= NTYPE_ROWID; ++code) {
        if (code == 4)
            continue;
        SCOPED_TRACE(code);
        // The node starts out holding a value, so the null state seen afterwards must come from
        // the read. The field pointer is null as well: with the null length it must not be
        // followed.
        ziz_test::ValueNode n = ziz_test::value_str("xyz");
        n.d.flag = DOP_FLAG_VALUE;
        const ntype t = ziz_test::value_type(code, 5);
        EXPECT_EQ(dop_from_rec_fld(s(), mem_.get(), nullptr, DOP_REC_FLD_NULL_LEN, &n.d, &t), 0);
        EXPECT_TRUE(DOP_FLAG_IS_NULL(n.d.flag));
    }

    /* Signedness of the one-byte forms. */
    const uint8_t ff = 0xFF;
    ziz_test::ValueNode n{};
    const ntype bit = ziz_test::value_type(NTYPE_BIT);
    ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), &ff, 1, &n.d, &bit), 0);
    EXPECT_EQ(n.i.val, 255);
    const ntype tiny = ziz_test::value_type(NTYPE_TINYINT);
    ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), &ff, 1, &n.d, &tiny), 0);
    EXPECT_EQ(n.i.val, -1);
    const uint8_t one = 1;
    const ntype boolean = ziz_test::value_type(NTYPE_BOOLEAN);
    // The node is emptied first, so that the VALUE flag checked below is set by this read and not
    // left over from the TINYINT.
    n = ziz_test::ValueNode{};
    ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), &one, 1, &n.d, &boolean), 0);
    EXPECT_EQ(n.i.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(n.i.val, 1);

    /* A fixed form must have its width; a decimal 1 to 21 bytes. */
    const uint8_t bytes[32] = {0xC1, 0x02};
    // BOOLEAN with 4 bytes is refused because its record form has one byte, although
    // dop_data_get_len gives 4 for the same type.
    for (const auto& [code, len] : std::vector<std::pair<uint16_t, uint16_t>>{
             {NTYPE_INT, 3}, {NTYPE_INT, 5}, {NTYPE_BIGINT, 4}, {NTYPE_ROWID, 8},
             {NTYPE_DATE, 0}, {NTYPE_INTERVAL_DT, 12}, {NTYPE_DEC, 0}, {NTYPE_DEC, 22},
             {NTYPE_DEC_INT64, 4}, {NTYPE_BOOLEAN, 4}}) {
        SCOPED_TRACE("code " + std::to_string(code) + " length " + std::to_string(len));
        const ntype t = ziz_test::value_type(code, 10);
        EXPECT_EQ(dop_from_rec_fld(s(), mem_.get(), bytes, len, &n.d, &t), ZQERR_FAIL);
    }

    /* Codes without a form: 0 and the node untouched, -1 when checking. */
    const ntype mvcc = ziz_test::value_type(NTYPE_MVCC);
    // The value 42 is there to be found again: return code 0 does not mean that the node was
    // filled when the type has no record form.
    n = rec_fld_int(42);
    EXPECT_EQ(dop_from_rec_fld(s(), mem_.get(), bytes, 4, &n.d, &mvcc), 0);
    EXPECT_EQ(n.i.val, 42);
    blk().check_a = 1;
    EXPECT_EQ(dop_from_rec_fld(s(), mem_.get(), bytes, 4, &n.d, &mvcc), ZQERR_FAIL);
    // The switch is taken back so that the read below runs in the ordinary mode.
    blk().check_a = 0;

    /* The varying CHAR gets the blanks up to its length back. */
    const ntype vc2 = ziz_test::value_type(NTYPE_VARCHAR2, 6);
    const uint8_t ab[] = {'a', 'b'};
    n = ziz_test::ValueNode{};
    // The writer drops the blanks of this type, so the reader works them out from the declared
    // length: 6 - 2 = 4. They are only counted in n_blank, and len stays 2.
    ASSERT_EQ(dop_from_rec_fld(s(), mem_.get(), ab, 2, &n.d, &vc2), 0);
    EXPECT_EQ(n.s.len, 2u);
    EXPECT_EQ(n.s.n_blank, 4u);
}

TEST_F(RecFld, StoredLengths)
{
    const ntype vc = ziz_test::value_type(NTYPE_VARCHAR, 5);
    // Two letters and nine blanks would be 11 bytes; the blanks are cut so that the length stops
    // at the declared 5.
    ziz_test::ValueNode v = ziz_test::value_str("ab", 9);
    uint16_t len = 0;
    EXPECT_EQ(dop_get_rec_len(&v.d, &vc, &len), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(dop_data_get_len(&v.d, &vc), 5);
    v = ziz_test::value_str("abcdef");
    EXPECT_EQ(dop_get_rec_len(&v.d, &vc, &len), ZQERR_STR_TRUNCATED);
    EXPECT_EQ(dop_data_get_len(&v.d, &vc), 5) << "no length check here";
    EXPECT_EQ(stk_->count, 0u) << "sizing pushes nothing";

    ziz_test::ValueNode b = rec_fld_int(0);
    const ntype boolean = ziz_test::value_type(NTYPE_BOOLEAN);
    EXPECT_EQ(dop_get_rec_len(&b.d, &boolean, &len), 0);
    EXPECT_EQ(len, 1);
    // The two functions measure different things: dop_get_rec_len gives the one byte of the record
    // form, dop_data_get_len gives 4. They differ for nulls too, where the first succeeds with
    // length 0 and the second returns -1.
    EXPECT_EQ(dop_data_get_len(&b.d, &boolean), 4);
    b.d.flag = DOP_FLAG_NOVALUE;
    EXPECT_EQ(dop_data_get_len(&b.d, &boolean), -1);
    b.d.flag = DOP_FLAG_NULL;
    EXPECT_EQ(dop_data_get_len(&b.d, &boolean), -1);
    EXPECT_EQ(dop_get_rec_len(&b.d, &boolean, &len), 0);
    EXPECT_EQ(len, 0);

    const ntype scaled = ziz_test::value_type(NTYPE_DEC_INT64, 12, 2);
    // The length comes from the 64-bit form and not from the digits: 1.5 takes 8 bytes like any
    // other value of this type.
    ziz_test::ValueNode d = rec_fld_dec("1.5");
    EXPECT_EQ(dop_get_rec_len(&d.d, &scaled, &len), 0);
    EXPECT_EQ(len, 8);
    ziz_test::ValueNode i = rec_fld_int(1);
    const ntype mvcc = ziz_test::value_type(NTYPE_MVCC);
    EXPECT_EQ(dop_data_get_len(&i.d, &mvcc), 14);

    const std::vector<uint8_t> lob = rec_fld_lob(1, "hello");
    ziz_test::ValueNode l{};
    nstr_assign_fast(&l.s, static_cast<uint32_t>(lob.size()), lob.data());
    const ntype blob = ziz_test::value_type(NTYPE_BLOB);
    // Both functions count the payload here, 47 + 5 = 52, and not the 18 bytes the same LOB takes
    // as a record field. For a type that is no LOB the blob length is 0.
    EXPECT_EQ(dop_data_get_blob_len(&l.d, &blob), 52u);
    EXPECT_EQ(dop_data_get_len(&l.d, &blob), 52);
    EXPECT_EQ(dop_data_get_blob_len(&i.d, &mvcc), 0u);

    // The 26 entries belong to codes 3 to 28 in order. The loop also probes codes on both sides of
    // that range, which must give 0 as the codes without a fixed width do.
    const uint32_t widths[] = {1, 0, 1, 2, 4, 8, 22, 4, 8, 0, 0, 3, 5, 8,
                               0, 0, 0, 12, 24, 7, 10, 22, 22, 9, 11, 12};
    for (uint32_t code = 0; code < 40; ++code)
        EXPECT_EQ(dop_data_calc_fix_len(code), code >= 3 && code <= 28 ? widths[code - 3] : 0u)
            << code;
}

TEST_F(RecFld, ReadBackCheck)
{
    using ziz_test::value_type;
    // The answer 1 does not prove equal values: an INTEGER field of 2 passes for a node of 1, and
    // mode 3 lets a differing VARCHAR pass. BIT 7 fails because it is stored as 1 and 1 is what
    // comes back. Strings that differ in trailing blanks alone count as the same.
    const struct {
        const char* what;
        ntype type;
        ziz_test::ValueNode node;
        // Fields with zero bytes are built with an explicit length, since the text constructor
        // would stop at the first zero.
        std::string field;
        int32_t mode;
        int32_t same;
    } cases[] = {
        {"CHAR as written", value_type(NTYPE_CHAR, 5), ziz_test::value_str("ab", 3), "ab   ", 0, 1},
        {"CHAR differing in blanks only", value_type(NTYPE_CHAR, 5), ziz_test::value_str("ab"),
         "ab ", 0, 1},
        {"VARCHAR differs", value_type(NTYPE_VARCHAR, 5), ziz_test::value_str("ab"), "ac", 0, 0},
        {"VARCHAR differs, mode 3 skips", value_type(NTYPE_VARCHAR, 5), ziz_test::value_str("ab"),
         "ac", 3, 1},
        {"INTEGER is kept bit for bit", value_type(NTYPE_INT), rec_fld_int(1),
         std::string("\x02\0\0\0", 4), 0, 1},
        {"BIT read back differs", value_type(NTYPE_BIT), rec_fld_int(7), std::string("\x01", 1), 0,
         0},
        {"BIT 1 agrees", value_type(NTYPE_BIT), rec_fld_int(1), std::string("\x01", 1), 0, 1},
        {"ROWID agrees", value_type(NTYPE_ROWID), rec_fld_rowid(1, 2, 3),
         std::string("\0\x01\0\0\0\x02\0\0\0\0\0\x03", 12), 0, 1},
        {"ROWID of the wrong width", value_type(NTYPE_ROWID), rec_fld_rowid(1, 2, 3),
         std::string("\0\x01", 2), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs with the bit 0x400 clear and set. The answer must not depend on it, and
        // the flag word must be the same after the call, also when the check fails.
        for (uint64_t bit : {uint64_t{0}, uint64_t{0x400}}) {
            blk().flag_word = bit;
            EXPECT_EQ(dop_to_rec_fld_validate(s(), &c.type, &c.node.d,
                                              reinterpret_cast<const uint8_t*>(c.field.data()),
                                              static_cast<uint16_t>(c.field.size()), c.mode),
                      c.same);
            EXPECT_EQ(blk().flag_word, bit) << "the blank-only bit is as it was";
        }
    }
}

// The host hook is a plain function pointer and can carry no state, so what it received and what
// it should answer are kept at file level.
zqrd rec_fld_seen_rowid{};
int32_t rec_fld_pack_answer = 0;
int32_t rec_fld_pack_rowid(void*, const zqrd* rowid, uint8_t* out)
{
    // The ROWID is copied, not its address kept, because the test looks at it after the call is
    // over.
    rec_fld_seen_rowid = *rowid;
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(0xA1 + i);
    return rec_fld_pack_answer;
}

TEST_F(RecFld, LobImageForRecords)
{
    ziz_test::FakeDtaHost host;
    // The cast to void* drops the signature, so the compiler cannot check it. The parameters of
    // rec_fld_pack_rowid have to match what the caller of slot 21 passes.
    global_dta_hook[21] = reinterpret_cast<void*>(&rec_fld_pack_rowid);
    rec_fld_pack_answer = 0;
    const std::vector<uint8_t> payload = rec_fld_lob(1, "hello");
    ziz_test::ValueNode node;
    nstr_assign_fast(&node.s, static_cast<uint32_t>(payload.size()), payload.data());
    const ntype blob = ziz_test::value_type(NTYPE_BLOB);
    uint8_t dst[80];
    uint32_t len = 99;

    // With both switches at 1 the payload goes out unchanged, all 52 bytes of it.
    ASSERT_EQ(dop_to_rec_blob_fld(s(), dst, &node.d, &blob, 1, 1, &len), 0);
    EXPECT_EQ(ziz_test::value_show(dst, len), ziz_test::value_show(payload.data(), payload.size()));

    /* The ROWID of bytes 27-38 goes to the host and comes back in 8 bytes;
       the kind 4 length word and the data move up behind it. */
    std::memset(dst, 0xEE, sizeof dst);
    ASSERT_EQ(dop_to_rec_blob_fld(s(), dst, &node.d, &blob, 1, 0, &len), 0);
    // The 12 byte ROWID shrinks to 8: 27 bytes before it, 8 from the host, 8 for the length word
    // and 5 of data make 48.
    ASSERT_EQ(len, 48u);
    // The parts are read high byte first from bytes 27-38: c6 c7, then four bytes, then six.
    EXPECT_EQ(rec_fld_seen_rowid.epno, 0xC6C7);
    EXPECT_EQ(rec_fld_seen_rowid.hpno, 0xC8C9CACBu);
    EXPECT_EQ(rec_fld_seen_rowid.rowno, 0xCCCDCECFD0D1);
    EXPECT_EQ(ziz_test::value_show(dst, 27), ziz_test::value_show(payload.data(), 27));
    EXPECT_EQ(ziz_test::value_show(dst + 27, 21),
              "a1a2a3a4a5a6a7a8" "d2d3d4d5d6d7d8d9" "68656c6c6f");

    // With the first switch at 0 the result is the ordinary record field, 13 + 5 bytes.
    ASSERT_EQ(dop_to_rec_blob_fld(s(), dst, &node.d, &blob, 0, 0, &len), 0);
    EXPECT_EQ(ziz_test::value_show(dst, len), "01112233445566000005000000" "68656c6c6f");

    rec_fld_pack_answer = -5;
    // A refusal by the host is passed on with its own code.
    EXPECT_EQ(dop_to_rec_blob_fld(s(), dst, &node.d, &blob, 1, 0, &len), -5);

    ziz_test::ValueNode short_node;
    // One byte short of a header. This writer sets the length to 0 on failure, unlike
    // dop_to_rec_fld_inner, which leaves it alone.
    nstr_assign_fast(&short_node.s, 46, payload.data());
    EXPECT_EQ(dop_to_rec_blob_fld(s(), dst, &short_node.d, &blob, 1, 1, &len), ZQERR_FAIL);
    EXPECT_EQ(len, 0u);
    ziz_test::ValueNode null_node;
    // A null is a success with length 0, so the return code alone does not tell whether bytes were
    // written.
    EXPECT_EQ(dop_to_rec_blob_fld(s(), dst, &null_node.d, &blob, 1, 0, &len), 0);
    EXPECT_EQ(len, 0u);
}

TEST_F(RecFld, OutOfRowTextFieldsAreKeptAsBinaryBytes)
{
    /* The stored bytes come back as they are, whatever the column type:
       short ones inline, long ones in a buffer of the memory object,
       trailing blanks and zero bytes kept as bytes. */
    const ntype clob = ziz_test::value_type(NTYPE_CLOB);
    const ntype vc = ziz_test::value_type(NTYPE_VARCHAR, 8000);
    // The sizes 48 and 49 lie on either side of the inline limit, where the reader has to change
    // from the node's own space to an allocated buffer.
    struct {
        const char* what;
        const ntype* type;
        std::vector<uint8_t> fld;
    } cases[] = {
        {"empty", &vc, {}},
        {"blanks kept as bytes", &vc, {0x61, 0x20, 0x20}},
        {"48 bytes inline", &clob, std::vector<uint8_t>(48, 0x00)},
        {"49 bytes in a buffer", &clob, std::vector<uint8_t>(49, 0xA5)},
        {"5000 bytes", &vc, std::vector<uint8_t>(5000, 0x20)},
    };
    ziz_test::ValueNode n;
    // The reader gives back whatever the node held before, so the node must be in a valid, empty
    // state before the first read.
    nstr_clear(s(), mem_.get(), &n.s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        /* Each read replaces the value before it, long ones included. */
        ASSERT_EQ(dop_from_outtext_fld(s(), mem_.get(), c.fld.data(),
                                       static_cast<uint16_t>(c.fld.size()), &n.d, c.type),
                  0);
        EXPECT_EQ(n.s.flag, DOP_FLAG_VALUE);
        EXPECT_EQ(n.s.n_blank, 0u);
        ASSERT_EQ(n.s.len, c.fld.size());
        EXPECT_EQ(std::vector<uint8_t>(n.s.data, n.s.data + n.s.len), c.fld);
        EXPECT_EQ(n.s.data == n.s.inline_data, c.fld.size() <= NSTR_INLINE_LEN);
        // At most one buffer may be alive: a read that kept the former buffer would leave two
        // after the 5000 byte case.
        EXPECT_EQ(mem_.live(), c.fld.size() > NSTR_INLINE_LEN ? 1u : 0u);
    }

    /* The null length clears the node and gives its buffer back. */
    ASSERT_EQ(dop_from_outtext_fld(s(), mem_.get(), nullptr, DOP_REC_FLD_NULL_LEN, &n.d, &vc), 0);
    EXPECT_EQ(n.s.flag, DOP_FLAG_NULL);
    EXPECT_EQ(n.s.len, 0u);
    EXPECT_EQ(mem_.live(), 0u);

    /* Without memory: -503 pushed under the reader's name, node null. */
    const std::vector<uint8_t> long_fld(100, 0x42);
    mem_.fail_after(0);
    EXPECT_EQ(dop_from_outtext_fld(s(), mem_.get(), long_fld.data(), 100, &n.d, &vc), -503);
    EXPECT_EQ(top_code(), -503);
    // The entry at count - 1 is the newest one on the stack.
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "dop_from_outtext_fld");
    EXPECT_EQ(n.s.flag, DOP_FLAG_NULL);
    EXPECT_EQ(mem_.live(), 0u);
}

}  // namespace
