/* The break-point value form: hand-typed bytes, sizes equal to the bytes
   written, the shortened form around "...", and the display text of
   hand-typed break-point bytes with every refusal. */
#include "types/dop_bp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scalar/hex_text.h"
#include "value_node.h"

namespace {

// Checks the break-point form of values in both directions: packing whole values, packing them
// into a limited size, and turning bytes into display text. The cases stand in tables, and each
// runs under a trace that names its row. Output buffers and results are filled with marker values
// beforehand, so that a byte written too far or a result never set shows up. The text cases also
// look at the error stack, which is emptied before each one.
class BpForms : public ziz_test::ValueTest {};

// Text starts with its blank count in two bytes, low byte first, so "ab" with 2 blanks is 02 00 61
// 62. VARBINARY has no count, and a kind without a form must write nothing and report size 0.
TEST_F(BpForms, WholeValues)
{
    ziz_test::ValueNode word;
    word.i.flag = DOP_FLAG_VALUE;
    // 300 is 0x012C, stored as 2c 01 00 00. It does not fit in one byte, so the TINYINT row fails
    // if only the low byte is packed.
    word.i.val = 300;
    ziz_test::ValueNode yes = word;
    yes.i.val = 1;
    ziz_test::ValueNode rowid;
    rowid.id.flag = DOP_FLAG_VALUE;
    // The expected bytes hold the three parts in 2, 4 and 6 bytes, high byte first, unlike the
    // integers, which go low byte first.
    rowid.id.val = zqrd{1, 2, 3};
    const struct {
        const char* what;
        uint32_t code;
        ziz_test::ValueNode node;
        const char* hex;
    } cases[] = {
        {"VARCHAR ab and 2 blanks", NTYPE_VARCHAR, ziz_test::value_str("ab", 2), "02006162"},
        {"text kind", DOP_BP_TEXT, ziz_test::value_str("x"), "000078"},
        {"VARBINARY", NTYPE_VARBINARY, ziz_test::value_str("\x01\x02"), "0102"},
        {"TINYINT is the whole word", NTYPE_TINYINT, word, "2c010000"},
        {"BOOLEAN true", NTYPE_BOOLEAN, yes, "01000000"},
        {"ROWID", NTYPE_ROWID, rowid, "000100000002000000000003"},
        {"no form", NTYPE_MVCC, word, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        const uint32_t n = dop_data_pack_for_bp(out, &c.node.d, c.code);
        EXPECT_EQ(ziz_test::value_show(out, n), c.hex);
        // The first byte past the reported length must still be the filler, which catches a write
        // longer than the returned size.
        EXPECT_EQ(out[n], 0xEE);
        // The size function works without a buffer and has to agree with what the packer wrote,
        // also for the kind that writes nothing.
        EXPECT_EQ(dop_data_pack_calc_size_for_bp(&c.node.d, c.code), n);
    }
}

// The size limit includes the two count bytes of text. A limit of 9 leaves 7: three dots, two
// bytes from the front and two from the back. At 10 the odd byte goes to the back, giving
// "ab...hij". From 12 on, 2 + 10 bytes fit whole; at 5 only the dots fit, and at 4 not even those,
// so nothing is written. VARBINARY has no count, so 7 gives it the same text as 9 gives VARCHAR.
TEST_F(BpForms, ShortenedAroundAnEllipsis)
{
    const ziz_test::ValueNode ten = ziz_test::value_str("abcdefghij", 1);
    const struct {
        uint32_t code;
        uint32_t size;
        std::string want;  /* after the blank count for text */
        uint32_t written;
    } cases[] = {
        {NTYPE_VARCHAR, 9, "ab...ij", 9},
        {NTYPE_VARCHAR, 10, "ab...hij", 10},
        {NTYPE_VARCHAR, 5, "...", 5},
        {NTYPE_VARCHAR, 12, "abcdefghij", 12},
        {NTYPE_VARCHAR, 40, "abcdefghij", 12},
        {NTYPE_VARCHAR, 4, "", 0},
        {NTYPE_VARBINARY, 7, "ab...ij", 7},
        {NTYPE_VARBINARY, 3, "...", 3},
        {NTYPE_INT, 2, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " in " + std::to_string(c.size));
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        const uint32_t n = dop_data_pack_tail_for_bp(out, &ten.d, c.code, c.size);
        // An ASSERT, because n serves below as an index and as a length.
        ASSERT_EQ(n, c.written);
        EXPECT_EQ(out[n], 0xEE);
        if (n == 0)
            continue;
        // The INTEGER row has written nothing and was left above, so whatever is not VARBINARY
        // here is text with a count in front.
        const bool text = c.code != NTYPE_VARBINARY;
        if (text) {
            // The value's one blank is still counted when the text is shortened; it takes no part
            // in the cut.
            EXPECT_EQ(ziz_test::value_show(out, 2), "0100");
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + (text ? 2 : 0), n - (text ? 2 : 0)),
                  c.want);
    }
}

// One input and all its expected results. A row with a non-zero rc expects an empty text and 0
// blanks, so a refusal must clear its outputs too.
struct BpTextCase {
    const char* what;
    uint32_t code;
    const char* hex;
    int32_t rc;
    const char* text;
    uint32_t blanks;
};

TEST_F(BpForms, TextOfBreakPointBytes)
{
    /* Date-time bytes are the record bit fields, low byte first: DATE
       2024-02-29 is 2024 | 2 << 15 | 29 << 19 = e8 07 e9; the time
       13:05:09.5 is 13 | 5 << 5 | 9 << 11 | 500000 << 17 = ad 48 40 42 0f,
       with nanoseconds (500000000 << 17) ad 48 00 ca 9a 3b; +08:00 is
       e0 01. Interval words: DAY(2) TO SECOND(3) is 0x0623, YEAR(9) TO
       MONTH 0x0196. 1.25 as a stored decimal is c1 02 1a. */
    const std::vector<BpTextCase> cases = {
        {"VARCHAR and its blank count", NTYPE_VARCHAR, "0300616263", 0, "abc", 3},
        {"text kind", DOP_BP_TEXT, "000078", 0, "x", 0},
        {"a string needs 3 bytes", NTYPE_CHAR, "0000", -6111, "", 0},
        {"BIT", NTYPE_BIT, "01000000", 0, "1", 0},
        {"TINYINT -128", NTYPE_TINYINT, "80ffffff", 0, "-128", 0},
        {"TINYINT 300", NTYPE_TINYINT, "2c010000", ZQERR_DATA_OVERFLOW, "", 0},
        {"TINYINT in 3 bytes", NTYPE_TINYINT, "2c0100", -6128, "", 0},
        {"SMALLINT 258", NTYPE_SMALLINT, "02010000", 0, "258", 0},
        {"INTEGER max", NTYPE_INT, "ffffff7f", 0, "2147483647", 0},
        {"INTEGER min", NTYPE_INT, "00000080", 0, "-2147483648", 0},
        {"INTEGER in 8 bytes", NTYPE_INT, "0000000000000000", -6128, "", 0},
        {"BIGINT min", NTYPE_BIGINT, "0000000000000080", 0, "-9223372036854775808", 0},
        {"BIGINT in 4 bytes", NTYPE_BIGINT, "00000000", -6128, "", 0},
        {"BOOLEAN true", NTYPE_BOOLEAN, "01000000", 0, "1", 0},
        {"BOOLEAN false", NTYPE_BOOLEAN, "00000000", 0, "0", 0},
        {"BOOLEAN 2", NTYPE_BOOLEAN, "02000000", ZQERR_DATA_OVERFLOW, "", 0},
        {"REAL 1.5", NTYPE_REAL, "0000c03f", 0, "1.5E0", 0},
        {"REAL infinity", NTYPE_REAL, "0000807f", ZQERR_DATA_OVERFLOW, "", 0},
        {"REAL NaN", NTYPE_REAL, "0000c07f", ZQERR_DATA_OVERFLOW, "", 0},
        {"DOUBLE -2.5", NTYPE_DOUBLE, "00000000000004c0", 0, "-2.5E0", 0},
        {"DOUBLE in 4 bytes", NTYPE_DOUBLE, "000004c0", -6128, "", 0},
        {"DEC 1.25", NTYPE_DEC, "c1021a", 0, "1.25", 0},
        {"scaled decimal as DEC", NTYPE_DEC_INT64, "c1021a", 0, "1.25", 0},
        {"DEC in 23 bytes", NTYPE_DEC, "c102020202020202020202020202020202020202020202",
         -6111, "", 0},
        {"22 bytes are no stored decimal", NTYPE_DEC,
         "c1020202020202020202020202020202020202020202", -6151, "", 0},
        {"DATE", NTYPE_DATE, "e807e9", 0, "2024-02-29", 0},
        {"DATE 2023-02-29", NTYPE_DATE, "e707e9", -6123, "", 0},
        {"DATE in 4 bytes", NTYPE_DATE, "e807e900", -6118, "", 0},
        {"TIME", NTYPE_TIME, "ad4840420f", 0, "13:05:09.5", 0},
        {"TIME 25:00", NTYPE_TIME, "1900000000", -6123, "", 0},
        {"TIMESTAMP", NTYPE_DATETIME, "e807e9ad4840420f", 0, "2024-02-29 13:05:09.5", 0},
        {"TIMESTAMP in 9 bytes", NTYPE_DATETIME, "e807e9ad4840420f00", -6118, "", 0},
        {"nanosecond TIMESTAMP", NTYPE_DATETIME2, "e807e9ad4800ca9a3b", 0,
         "2024-02-29 13:05:09.5", 0},
        {"TIME WITH TIME ZONE", NTYPE_TIME_TZ, "ad4840420fe001", 0, "13:05:09.5 +08:00", 0},
        {"zone 900 minutes", NTYPE_TIME_TZ, "ad4840420f8403", -6118, "", 0},
        {"DATETIME WITH TIME ZONE", NTYPE_DATETIME_TZ, "e807e9ad4840420fe001", 0,
         "2024-02-29 13:05:09.5 +08:00", 0},
        {"nanosecond form with zone", NTYPE_DATETIME2_TZ, "e807e9ad4800ca9a3be001", 0,
         "2024-02-29 13:05:09.5 +08:00", 0},
        {"zoned form in 7 bytes", NTYPE_DATETIME2_TZ, "e807e9ad4800ca", -6118, "", 0},
        {"VARBINARY", NTYPE_VARBINARY, "0aff", 0, "0x0AFF", 0},
        {"empty VARBINARY", NTYPE_VARBINARY, "", -6111, "", 0},
        {"ROWID in 11 bytes", NTYPE_ROWID, "0001000000020000000000", -2300, "", 0},
        {"day-time kind", DOP_BP_IVDT_FIRST, "010000000200000003000000040000002" "0a1070023060000",
         0, "INTERVAL '1 2:3:4.500' DAY(2) TO SECOND(3)", 0},
        {"day-time kind with a year word", DOP_BP_IVDT_LAST,
         "010000000000000000000000000000000000000096000000", -6115, "", 0},
        {"day-time kind in 12 bytes", DOP_BP_IVDT_FIRST, "010000000200000096010000", -6115, "",
         0},
        {"year-month kind", DOP_BP_IVYM_FIRST, "010000000200000096010000", 0,
         "INTERVAL '1-2' YEAR(9) TO MONTH", 0},
        {"year-month kind with a day word", DOP_BP_IVYM_LAST, "010000000000000026030000", -6115,
         "", 0},
        {"a kind without text", NTYPE_MVCC, "01020304", 0, "", 0},
    };
    for (const BpTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = ziz_test::value_hex(c.hex);
        /* The reader gets exactly the bytes, so that a read past them
           shows. */
        std::vector<uint8_t> exact(bytes);
        char text[DOP_BP_TEXT_SIZE];
        // Filled so that a text the call never wrote cannot pass for an empty one.
        std::memset(text, '#', sizeof text);
        // Emptied so that the entry found on top after a refusal comes from this case and not from
        // an earlier row.
        stk_->count = 0;
        // No row expects 77, so both results have to be set by the call, on refusals as well.
        uint32_t len = 77, blanks = 77;
        /* No bytes at all are still an input, unlike a null pointer. */
        static const uint8_t bp_text_none = 0;
        // data() of an empty vector may be null, which the call treats as a missing input with
        // result 0; the empty VARBINARY row expects -6111 instead.
        const uint8_t* in = exact.empty() ? &bp_text_none : exact.data();
        ASSERT_EQ(dop_data_unpack_for_bp(s(), nullptr, in, c.code,
                                         static_cast<uint32_t>(exact.size()), text, &len,
                                         &blanks),
                  c.rc);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(len, std::strlen(c.text));
        EXPECT_EQ(blanks, c.blanks);
        if (c.rc < 0) {
            // A refusal has to leave the code it returns on top of the error stack, under the name
            // of the function called.
            EXPECT_EQ(top_code(), c.rc);
            EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "dop_data_unpack_for_bp");
        }
    }

    /* The ROWID text is its 18 characters, which read back to the bytes. */
    const std::vector<uint8_t> rowid = ziz_test::value_hex("000100000002000000000003");
    char text[DOP_BP_TEXT_SIZE];
    uint32_t len = 0, blanks = 0;
    ASSERT_EQ(dop_data_unpack_for_bp(s(), nullptr, rowid.data(), NTYPE_ROWID, 12, text, &len,
                                     &blanks),
              0);
    // The length is passed on to the decoder below, so a wrong one ends the test here.
    ASSERT_EQ(len, 18u);
    uint8_t back[12];
    // The decoder answers the number of bytes it wrote; all 12 must come back before they are
    // compared.
    ASSERT_EQ(zqrd_base64_to_zqrd_bin(text, len, back, sizeof back), 12);
    EXPECT_EQ(ziz_test::value_show(back, 12), "000100000002000000000003");

    /* A missing input is no text and no failure. */
    EXPECT_EQ(dop_data_unpack_for_bp(s(), nullptr, nullptr, NTYPE_INT, 4, text, &len, &blanks),
              0);
    // len and text still hold the ROWID result from above, so these checks show that the call
    // resets them for a null input.
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(text, "");
}

}  // namespace
