/* Declared types: precisions and lengths from a name and its numbers, the
   typed names printed back, character-to-byte lengths, canonical lengths
   and the descriptor of a value. Expectations are worked by hand from the
   declaration rules. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "typ_fixture.h"
#include "types/typ_decl.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

// Checks the declaration rules in both directions: a name and its numbers become the code, len and
// scale of an ntype, and such a descriptor is printed back as text or brought to its canonical
// length. The larger tests walk a table whose rows hold the inputs next to the expected return
// code and outputs; the smaller ones vary one parameter or one field between calls. The class adds
// nothing to TypTest, which supplies the session behind s() and the error stack behind depth(). A
// parameter changed with set_live holds for the later calls of the same test, so the order of
// steps matters.
class TypDecl : public ziz_test::TypTest {};

// Everything before rc is input. n says how many of prec and scale were written, star that the
// precision was left open (38 for NUMBER), and lob_ok that a LOB may keep its length. rc and the
// out_ members are compared for refused declarations too.
struct DeclCase {
    uint16_t code, scale_in;
    const char* name;
    int32_t lob_ok, prec, scale, n, star;
    int32_t rc;
    uint16_t out_code, out_len, out_scale;
    const char* out_name;
};

// A refused declaration may still have written the descriptor: DEC(39) leaves len 0, but DEC(39,2)
// leaves 39 and 2, and NUMBER with an open precision and scale 40 leaves 38 and 40. After a
// non-zero code the descriptor cannot be taken as unchanged.
TEST_F(TypDecl, PrecisionsAndLengthsFromDeclarations)
{
    // The scale is sometimes a packed value. VECTOR enters with 21, that is 0x15, and the second
    // number goes into the high byte: 2 gives 0x215, no second number gives 0x115, and 258 (0x102)
    // keeps only its low byte and gives 0x215 as well. A decimal declared FLOAT(53) gets 129 as a
    // marker, not as a count of places. CHAR(7) keeps code 0 while CHAR(8) moves to code 1.
    const DeclCase cases[] = {
        // date-times: fraction precision picks the width and the code
        {16, 0, "TIMESTAMP", 0, 6, 0, 1, 0, 0, 16, 8, 6, "TIMESTAMP"},
        {16, 0, "TIMESTAMP", 0, 7, 0, 1, 0, 0, 26, 9, 7, "TIMESTAMP"},
        {16, 0, "TIMESTAMP", 0, 9, 0, 1, 0, 0, 26, 9, 9, "TIMESTAMP"},
        {16, 0, "TIMESTAMP", 0, 0, 0, 1, 0, 0, 16, 8, 0, "TIMESTAMP"},
        {16, 0, "TIMESTAMP", 0, 10, 0, 1, 0, -6121, 16, 0, 0, "TIMESTAMP"},
        {15, 0, "TIME", 0, 6, 0, 1, 0, 0, 15, 5, 6, "TIME"},
        {15, 0, "TIME", 0, 7, 0, 1, 0, -6121, 15, 0, 0, "TIME"},
        // floats: FLOAT(p<=24) is REAL and its name is rewritten
        {11, 0, "FLOAT", 0, 24, 0, 1, 0, 0, 10, 4, 0, "REAL"},
        {11, 0, "FLOAT", 0, 1, 0, 1, 0, 0, 10, 4, 0, "REAL"},
        {11, 0, "FLOAT", 0, 25, 0, 1, 0, 0, 11, 8, 0, "FLOAT"},
        {11, 0, "DOUBLE", 0, 24, 0, 1, 0, 0, 11, 8, 0, "DOUBLE"},
        {11, 0, "FLOAT", 0, 126, 0, 1, 0, 0, 11, 8, 0, "FLOAT"},
        {11, 0, "FLOAT", 0, 127, 0, 1, 0, -6121, 11, 0, 0, "FLOAT"},
        // decimals
        {9, 0, "DEC", 0, 38, 38, 2, 0, 0, 9, 38, 38, "DEC"},
        {9, 0, "DEC", 0, 10, 11, 2, 0, -6144, 9, 10, 11, "DEC"},
        {9, 0, "DEC", 0, 39, 0, 1, 0, -6121, 9, 0, 0, "DEC"},
        {9, 0, "DEC", 0, 39, 2, 2, 0, -6121, 9, 39, 2, "DEC"},
        {9, 0, "DEC", 0, 0, 0, 1, 0, -6143, 9, 0, 0, "DEC"},
        {9, 0, "DEC", 0, 10, -1, 2, 0, -6143, 9, 0, 0, "DEC"},
        {9, 0, "DEC", 0, 12, 0, 1, 0, 0, 9, 12, 0, "DEC"},
        {9, 0, "NUMBER", 0, 0, 2, 2, 1, 0, 9, 38, 2, "NUMBER"},
        {9, 0, "NUMBER", 0, 0, 40, 2, 1, -6144, 9, 38, 40, "NUMBER"},
        {9, 0, "NUMBER", 0, 0, -1, 2, 1, -6143, 9, 0, 0, "NUMBER"},
        {9, 0, "NUMBER", 0, 0, 0, 1, 1, 0, 9, 38, 0, "NUMBER"},
        {9, 0, "FLOAT", 0, 0, 0, 1, 1, -6119, 9, 0, 0, "FLOAT"},
        {7, 0, "INT", 0, 0, 0, 1, 1, -6119, 7, 0, 0, "INT"},
        {9, 0, "FLOAT", 0, 53, 0, 1, 0, 0, 9, 53, 129, "FLOAT"},
        {9, 0, "float", 0, 127, 0, 1, 0, -6121, 9, 0, 0, "float"},
        {9, 0, "REAL", 0, 10, 0, 1, 0, -6119, 9, 0, 0, "REAL"},
        {9, 0, "FLOAT", 0, 10, 2, 2, 0, -6119, 9, 0, 0, "FLOAT"},
        // strings and binaries
        {0, 0, "CHAR", 0, 7, 0, 1, 0, 0, 0, 7, 0, "CHAR"},
        {0, 0, "CHAR", 0, 8, 0, 1, 0, 0, 1, 8, 0, "CHAR"},
        {2, 0, "VARCHAR", 0, 32767, 0, 1, 0, 0, 2, 32767, 0, "VARCHAR"},
        {2, 0, "VARCHAR", 0, 32768, 0, 1, 0, -6121, 2, 0, 0, "VARCHAR"},
        {18, 0, "VARBINARY", 0, 32768, 0, 1, 0, -6121, 18, 0, 0, "VARBINARY"},
        {17, 0, "BINARY", 0, 16, 0, 1, 0, 0, 17, 16, 0, "BINARY"},
        {2, 0, "VARCHAR", 0, 0, 0, 1, 0, -6143, 2, 0, 0, "VARCHAR"},
        {2, 0, "VARCHAR", 0, 10, 2, 2, 0, -6119, 2, 0, 0, "VARCHAR"},
        // LOBs keep a length only when allowed
        {12, 0, "BLOB", 1, 100, 0, 1, 0, 0, 12, 100, 0, "BLOB"},
        {12, 0, "BLOB", 0, 100, 0, 1, 0, 0, 12, 0, 0, "BLOB"},
        {7, 0, "INT", 0, 5, 0, 1, 0, -6119, 7, 0, 0, "INT"},
        {14, 0, "DATE", 0, 3, 0, 1, 0, -6119, 14, 0, 0, "DATE"},
        // intervals with two numbers are left to the qualifier parser
        {21, 0x326, "INTERVAL", 0, 5, 3, 2, 0, 0, 21, 0, 0x326, "INTERVAL"},
        // VECTOR: dimension 1-65535 and the element type in the high byte
        {12, 21, "VECTOR", 0, 0, 0, 1, 0, -15102, 12, 0, 21, "VECTOR"},
        {12, 21, "VECTOR", 0, 65536, 0, 1, 0, -15102, 12, 0, 21, "VECTOR"},
        {12, 21, "VECTOR", 0, 3, 0, 1, 0, 0, 12, 3, 0x115, "VECTOR"},
        {12, 21, "VECTOR", 0, 3, 2, 2, 0, 0, 12, 3, 0x215, "VECTOR"},
        {12, 21, "VECTOR", 0, 3, 258, 2, 0, 0, 12, 3, 0x215, "VECTOR"},
        // no numbers: nothing changes
        {9, 0, "DEC", 0, 99, 99, 0, 0, 0, 9, 0, 0, "DEC"},
    };
    for (const auto& c : cases) {
        // The length starts at 0 and only the scale is preset, because the VECTOR and INTERVAL
        // rows bring their element marker or qualifier in it before the numbers are applied.
        ntype d = typ_desc(c.code, 0, c.scale_in);
        char name[32];
        // The function may rewrite the name in place, as when FLOAT(24) becomes REAL, so it needs
        // a writable copy and not the literal from the table.
        std::strcpy(name, c.name);
        EXPECT_EQ(ntype_set_and_check_prec(s(), &d, name, c.lob_ok, c.prec, c.scale, c.n, c.star),
                  c.rc)
            << c.name << "(" << c.prec << "," << c.scale << ")";
        EXPECT_EQ(d.code, c.out_code) << c.name << "(" << c.prec << ")";
        EXPECT_EQ(d.len, c.out_len) << c.name << "(" << c.prec << ")";
        EXPECT_EQ(d.scale, c.out_scale) << c.name << "(" << c.prec << ")";
        EXPECT_STREQ(name, c.out_name);
    }
    // Checked once after the loop, so it covers the whole table: no refused row may have left an
    // entry on the session's error stack.
    EXPECT_EQ(depth(), 0u) << "precision rules return their codes unpushed";
}

TEST_F(TypDecl, CharStorageFollowsTheSetting)
{
    // Must be set before the call. In the table above CHAR(8) becomes code 1; with this parameter
    // at 1 the same declaration keeps NTYPE_CHAR.
    set_live(INI_PARA_CHAR_FIX_STORAGE, 1);
    ntype d = typ_desc(NTYPE_CHAR);
    char name[] = "CHAR";
    ASSERT_EQ(ntype_set_and_check_prec(s(), &d, name, 0, 8, 0, 1, 0), 0);
    EXPECT_EQ(d.code, NTYPE_CHAR);
    EXPECT_EQ(d.len, 8);
}

TEST_F(TypDecl, TypedNames)
{
    // For several codes the scale selects the name. Under code 12, 0x4000 prints JSONB, 0x2000
    // JSON, a low byte of 0x15 VECTOR, and 0 BLOB. Under code 16, 0x1003 splits into the local
    // time zone flag 0x1000 and precision 3, while 0x2000 turns the name into DATE. A VARCHAR of
    // length 512 and scale 6 prints as BFILE.
    struct Case {
        uint16_t code, len, scale;
        int32_t rc;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, "CHAR"},
        {0, 5, 0, 0, "CHAR(5)"},
        {1, 20, 0, 0, "CHAR(20)"},
        {2, 100, 0, 0, "VARCHAR(100)"},
        {2, 512, 6, 0, "BFILE"},
        {3, 1, 0, 0, "BIT"},
        {7, 4, 0, 0, "INTEGER"},
        {8, 8, 0, 0, "BIGINT"},
        {9, 0, 0, 0, "NUMBER"},
        {9, 10, 0, 0, "DEC(10)"},
        {9, 10, 2, 0, "DEC(10, 2)"},
        {9, 53, 129, 0, "FLOAT(53)"},
        {25, 19, 0, 0, "DEC(19)"},
        {10, 4, 0, 0, "REAL"},
        {11, 8, 0, 0, "DOUBLE"},
        {12, 0, 0x4000, 0, "JSONB"},
        {12, 0, 0x2000, 0, "JSON"},
        {12, 3, 0x115, 0, "VECTOR"},
        {12, 0, 0, 0, "BLOB"},
        {13, 0, 0, 0, "BOOLEAN"},
        {14, 3, 0, 0, "DATE"},
        {15, 5, 3, 0, "TIME(3)"},
        {16, 8, 0x1003, 0, "TIMESTAMP(3) WITH LOCAL TIME ZONE"},
        {16, 8, 0x2000, 0, "DATE"},
        {26, 9, 9, 0, "DATETIME(9)"},
        {17, 8, 0, 0, "BINARY(8)"},
        {18, 8, 0, 0, "VARBINARY(8)"},
        {19, 0, 0, 0, "TEXT"},
        {22, 7, 2, 0, "TIME(2) WITH TIME ZONE"},
        {27, 11, 7, 0, "DATETIME(7) WITH TIME ZONE"},
        {28, 12, 0, 0, "ROWID"},
        {4, 0, 0, -2004, "untouched"},
        {29, 0, 0, -2004, "untouched"},
        {121, 0, 0, -2004, "untouched"},
    };
    for (const auto& c : cases) {
        ntype d = typ_desc(c.code, c.len, c.scale);
        // Filled anew for each row: codes 4, 29 and 121 have no name here, and must return -2004
        // with the buffer left as it was.
        char out[NTYPE_TYPEDEF_NAME_SIZE] = "untouched";
        EXPECT_EQ(ntype_to_typedef_name(s(), &d, out), c.rc) << c.text;
        EXPECT_STREQ(out, c.text);
    }
    ntype real = typ_desc(NTYPE_REAL, 4);
    char out[NTYPE_TYPEDEF_NAME_SIZE];
    // Set only after the table, whose REAL row expects the name used without this mode.
    set_live(INI_PARA_NUMBER_MODE, 1);
    ASSERT_EQ(ntype_to_typedef_name(s(), &real, out), 0);
    EXPECT_STREQ(out, "BINARY_FLOAT");
}

TEST_F(TypDecl, IntervalNamesComeFromTheQualifier)
{
    // For an interval the scale is the qualifier that the name is built from. Only the two field
    // words are searched for, so the exact layout and any printed precision are left open.
    ntype d = typ_desc(NTYPE_INTERVAL_YM, 12, 0x0126);
    char out[NTYPE_TYPEDEF_NAME_SIZE] = "";
    ASSERT_EQ(ntype_to_typedef_name(s(), &d, out), 0);
    EXPECT_NE(std::string(out).find("YEAR"), std::string::npos) << out;
    EXPECT_NE(std::string(out).find("MONTH"), std::string::npos) << out;
}

TEST_F(TypDecl, SignatureNames)
{
    ntype_comp cls{};
    // Both names are set so that the result shows which one wins: a class prints sig_name, not
    // name.
    cls.name = "DISPLAY";
    cls.sig_name = "SCH.OBJ";
    cls.class_id = 9;
    ntype c = typ_desc(NTYPE_CLASS);
    c.comp = &cls;
    char out[NTYPE_TYPEDEF_NAME_SIZE];
    // Starts at -1, which no check below expects, so the first comparison fails unless the call
    // has stored the flag.
    int32_t composite = -1;
    ASSERT_EQ(ntype_get_para_type_str(s(), &c, out, &composite, 0, 0), 0);
    EXPECT_STREQ(out, "SCH.OBJ");
    EXPECT_EQ(composite, 1);
    // c.comp points at cls, so this change reaches the next call without a new descriptor.
    cls.class_id = 2;
    ASSERT_EQ(ntype_get_para_type_str(s(), &c, out, &composite, 0, 0), 0);
    EXPECT_EQ(composite, 0) << "a cursor class is not composite";

    ntype_comp rec{};
    // The record is given no sig_name, and its plain name is printed instead.
    rec.name = "MY_REC";
    ntype r = typ_desc(NTYPE_RECORD);
    r.comp = &rec;
    ASSERT_EQ(ntype_get_para_type_str(s(), &r, out, &composite, 0, 0), 0);
    EXPECT_STREQ(out, "MY_REC");
    EXPECT_EQ(composite, 1);

    // a VARCHAR prints the declared length, a character length divided back
    ntype v = typ_desc(NTYPE_VARCHAR, 400);
    // The last argument is the declared length and takes precedence over the descriptor: 100 is
    // printed although v.len is 400.
    ASSERT_EQ(ntype_get_para_type_str(s(), &v, out, &composite, 0, 100), 0);
    EXPECT_STREQ(out, "VARCHAR(100)");
    EXPECT_EQ(composite, 0);
    // With lengths counted in characters the byte length is divided by the width of a character:
    // 400 / 4 = 100 under charset 1, and 400 / 2 = 200 once the charset is 0.
    set_live(INI_PARA_LENGTH_IN_CHAR, 1);
    set_live(INI_PARA_GLOBAL_CHARSET, 1);
    ASSERT_EQ(ntype_get_para_type_str(s(), &v, out, &composite, 0, 400), 0);
    EXPECT_STREQ(out, "VARCHAR(100)");
    set_live(INI_PARA_GLOBAL_CHARSET, 0);
    ASSERT_EQ(ntype_get_para_type_str(s(), &v, out, &composite, 0, 400), 0);
    EXPECT_STREQ(out, "VARCHAR(200)");

    ntype dec = typ_desc(NTYPE_DEC, 10, 2);
    ASSERT_EQ(ntype_get_para_type_str(s(), &dec, out, &composite, 0, 0), 0);
    EXPECT_STREQ(out, "DEC(10, 2)");
    // A 1 as the fifth argument asks for the bare name, without precision and scale.
    ASSERT_EQ(ntype_get_para_type_str(s(), &dec, out, &composite, 1, 0), 0);
    EXPECT_STREQ(out, "DEC");

    ntype bad = typ_desc(4);
    std::strcpy(out, "kept");
    EXPECT_EQ(ntype_get_para_type_str(s(), &bad, out, &composite, 0, 0), -2004);
    EXPECT_STREQ(out, "kept");
}

TEST_F(TypDecl, CharactersToBytes)
{
    // A character takes 4 bytes under charset 1, 2 under charset 2, and under charset 0 either 2
    // or 4 depending on in_char. Lengths from 32767 / 4 = 8191 or 32767 / 2 = 16383 upward give
    // 32767 outright and not the product. Just below that, 8190 gives 32760 and 16382 gives 32764.
    struct Case {
        uint32_t charset, in_char, len;
        uint16_t bytes;
    } cases[] = {
        {1, 0, 8192, 32767}, {1, 0, 8190, 32760}, {1, 0, 8191, 32767}, {1, 0, 0x8001, 32767},
        {0, 1, 100, 200},    {0, 0, 100, 400},    {0, 1, 16383, 32767}, {0, 1, 16382, 32764},
        {2, 0, 100, 200},    {2, 0, 16382, 32764}, {2, 0, 16383, 32767},
    };
    for (const auto& c : cases) {
        // Both parameters are set for each row, since values from the row before would otherwise
        // still apply.
        set_live(INI_PARA_GLOBAL_CHARSET, c.charset);
        set_live(INI_PARA_LENGTH_IN_CHAR, c.in_char);
        EXPECT_EQ(ntype_length_char2byte(s(), c.len), c.bytes)
            << c.charset << "/" << c.in_char << "/" << c.len;
    }
}

TEST_F(TypDecl, CanonicalLengths)
{
    // Fixed-width types get their own length whatever came in, so code 5 with length 9 ends at 1.
    // An empty VARCHAR becomes length 1 and a stray scale of 3 is cleared, but scales 6 and 7 on a
    // VARCHAR survive, as do interval qualifiers and fraction precisions.
    struct Case {
        uint16_t code, len, scale, out_len, out_scale;
    } cases[] = {
        {2, 0, 3, 1, 0},    {2, 9, 3, 9, 0},     {5, 9, 1, 1, 0},    {6, 0, 0, 2, 0},
        {7, 0, 0, 4, 0},    {10, 0, 0, 4, 0},    {8, 0, 0, 8, 0},    {11, 0, 0, 8, 0},
        {14, 0, 0, 3, 0},   {28, 0, 0, 12, 0},   {16, 0, 6, 8, 6},   {26, 0, 9, 9, 9},
        {20, 0, 0x126, 12, 0x126}, {21, 0, 0x626, 24, 0x626}, {22, 0, 2, 7, 2},
        {23, 0, 2, 10, 2},  {27, 0, 2, 11, 2},   {15, 0, 3, 5, 3},   {9, 10, 2, 10, 2},
        {12, 5, 0x2000, 5, 0x2000}, {2, 512, 6, 512, 6}, {2, 40, 7, 40, 7},
        {17, 10, 3, 10, 0},
    };
    for (const auto& c : cases) {
        ntype d = typ_desc(c.code, c.len, c.scale);
        ntype_adjust(s(), &d);
        EXPECT_EQ(d.len, c.out_len) << c.code;
        EXPECT_EQ(d.scale, c.out_scale) << c.code;
    }
}

TEST_F(TypDecl, DescriptorOfAValue)
{
    dop_dec dec{};
    dec.flag = DOP_FLAG_VALUE;
    // A decimal that is present describes itself: the digit count becomes the length and rscale
    // the scale.
    dec.val.ndigits = 7;
    dec.val.rscale = 3;
    ntype d;
    ntype_get_data_ntype(NTYPE_DEC_INT64, reinterpret_cast<dop_data*>(&dec), &d);
    EXPECT_EQ(d.code, NTYPE_DEC_INT64);
    EXPECT_EQ(d.len, 7);
    EXPECT_EQ(d.scale, 3);
    // Only the flag changes, while the value still holds 7 and 3. A null must not pass those on,
    // so the descriptor falls back to plain NTYPE_DEC with length and scale 0.
    dec.flag = DOP_FLAG_NULL_EX;
    ntype_get_data_ntype(NTYPE_DEC_INT64, reinterpret_cast<dop_data*>(&dec), &d);
    EXPECT_EQ(d.code, NTYPE_DEC);
    EXPECT_EQ(d.len, 0);
    EXPECT_EQ(d.scale, 0);

    dop_ivdt iv{};
    iv.flag = DOP_FLAG_VALUE;
    // A present interval hands over its own qualifier; once the flag is null the fixed 0x626 is
    // used, although the field still holds 0x0C26.
    iv.val.interval_qua = 0x0C26;
    ntype_get_data_ntype(NTYPE_INTERVAL_DT, reinterpret_cast<dop_data*>(&iv), &d);
    EXPECT_EQ(d.scale, 0x0C26);
    iv.flag = DOP_FLAG_NULL;
    ntype_get_data_ntype(NTYPE_INTERVAL_DT, reinterpret_cast<dop_data*>(&iv), &d);
    EXPECT_EQ(d.scale, 0x626);
    // Neither flag nor qualifier is set on ym, and the descriptor still gets the year-month
    // qualifier 0x126.
    dop_ivym ym{};
    ntype_get_data_ntype(NTYPE_INTERVAL_YM, reinterpret_cast<dop_data*>(&ym), &d);
    EXPECT_EQ(d.scale, 0x126);

    dop_time t{};
    t.flag = DOP_FLAG_VALUE;
    ntype_get_data_ntype(NTYPE_DATETIME2, reinterpret_cast<dop_data*>(&t), &d);
    EXPECT_EQ(d.scale, 6);
    EXPECT_EQ(d.len, ntype_default_len_arr[NTYPE_DATETIME2]);
}

TEST_F(TypDecl, NumberModeAgreement)
{
    // Scale 129 marks a decimal declared as FLOAT. It agrees with that name only while NUMBER_MODE
    // is 1, whereas DOUBLE PRECISION agrees with NTYPE_DOUBLE only while it is not.
    ntype flt = typ_desc(NTYPE_DEC, 10, 129);
    ntype dbl = typ_desc(NTYPE_DOUBLE, 8);
    EXPECT_EQ(ntype_number_mode_match(s(), &flt, "FLOAT"), 0);
    EXPECT_EQ(ntype_number_mode_match(s(), &dbl, "DOUBLE PRECISION"), 1);
    set_live(INI_PARA_NUMBER_MODE, 1);
    EXPECT_EQ(ntype_number_mode_match(s(), &flt, "FLOAT"), 1);
    // The lower-case spelling shows that the name is compared without regard to case; plain DOUBLE
    // is not affected by the mode.
    EXPECT_EQ(ntype_number_mode_match(s(), &dbl, "double precision"), 0);
    EXPECT_EQ(ntype_number_mode_match(s(), &dbl, "DOUBLE"), 1);
}

}  // namespace
