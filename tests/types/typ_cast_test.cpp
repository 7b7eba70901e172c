/* Casts between value nodes: integers, BIT, decimals and floats from
   every source they take, strings, binaries, LOBs, date-times and ROWIDs,
   the dispatcher's states and failures, the in-place numeric cast, the
   key bounds and the display text. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "scalar/xdec.h"
#include "scalar/xdec_fit.h"
#include "test_paths.h"
#include "typ_fixture.h"
#include "types/dta_hook.h"
#include "types/nstr.h"
#include "types/typ_cast.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

/* Room for any value node. */
union TypCastNode {
    // Every member begins with the same flag field, so tests may set or read the state through d
    // whichever member holds the value.
    dop_data d;
    dop_int i;
    dop_real r;
    dop_bigint b;
    dop_double f;
    dop_dec x;
    dop_time t;
    dop_ivym ym;
    dop_ivdt dt;
    dop_rowid rd;
    dop_nstr s;
    // Keeps the union at 96 bytes or more, however small the node types are.
    uint8_t raw[96];
};

// Fixture that builds source nodes, runs casts and frees everything afterwards. Every node comes
// from node() and is owned by owned_; a node that may hold a string, binary or LOB payload is
// listed in strings_ as well. A test that makes such a node by hand has to add it to strings_
// itself, or the live count in TearDown will not reach zero.
class TypCast : public ziz_test::TypTest {
protected:
    void TearDown() override
    {
        // The order matters: payloads go back to mem_ first, then the live count is checked, and
        // the nodes are deleted last because nstr_clear still reads them. Nodes in strings_ are
        // also in owned_, so they are deleted through owned_ alone.
        for (TypCastNode* n : strings_)
            nstr_clear(s(), mem_.get(), &n->s);
        EXPECT_EQ(mem_.live(), 0u) << "every payload released";
        for (TypCastNode* n : owned_)
            delete n;
    }
    TypCastNode* node()
    {
        // The node lives on the heap because s.data points into the node itself. Growing owned_
        // moves only the pointers, so that inner address stays valid; a copied node would still
        // point at the old one.
        auto* n = new TypCastNode{};
        n->s.data = n->s.inline_data;
        owned_.push_back(n);
        return n;
    }
    // Blanks are trailing blanks that are counted but not stored: str("ab", 2) has len 2 and
    // n_blank 2 and stands for four characters.
    TypCastNode* str(const std::string& text, uint32_t blanks = 0)
    {
        TypCastNode* n = node();
        EXPECT_EQ(nstr_assign_const_ex(s(), mem_.get(), &n->s, static_cast<uint32_t>(text.size()),
                                       reinterpret_cast<const uint8_t*>(text.data())),
                  0);
        n->s.n_blank = blanks;
        strings_.push_back(n);
        return n;
    }
    TypCastNode* i32(int32_t v)
    {
        TypCastNode* n = node();
        n->i.flag = DOP_FLAG_VALUE;
        n->i.val = v;
        return n;
    }
    TypCastNode* i64(int64_t v)
    {
        TypCastNode* n = node();
        n->b.flag = DOP_FLAG_VALUE;
        n->b.val = v;
        return n;
    }
    TypCastNode* dbl(double v)
    {
        TypCastNode* n = node();
        n->f.flag = DOP_FLAG_VALUE;
        n->f.val = v;
        return n;
    }
    TypCastNode* real(float v)
    {
        TypCastNode* n = node();
        n->r.flag = DOP_FLAG_VALUE;
        n->r.val = v;
        return n;
    }
    // A literal that does not parse is reported with its text, but the node is still returned, so
    // the test runs on.
    TypCastNode* dec(const char* text)
    {
        TypCastNode* n = node();
        n->x.flag = DOP_FLAG_VALUE;
        EXPECT_EQ(xdec_from_char_with_len_prec(nullptr, text, static_cast<uint32_t>(strlen(text)),
                                               0, 0, '.', &n->x.val),
                  0)
            << text;
        return n;
    }
    int32_t cast(const ntype& st, const TypCastNode* src, const ntype& tt, TypCastNode** out)
    {
        *out = node();
        // Registered before the cast runs, so that a payload is released even when the cast fails
        // half way or an ASSERT ends the test early. Each call also makes a fresh output node, so
        // results of earlier casts stay readable through saved pointers.
        if (ziz_types::has_nstr_payload(tt.code))
            strings_.push_back(*out);
        return dop_data_cast_ex(s(), mem_.get(), &st, &tt, &src->d, &(*out)->d);
    }
    // Takes exactly len bytes, so embedded zero bytes survive. Counted blanks are not included,
    // and for a LOB the result begins with its header.
    static std::string bytes(const TypCastNode* n)
    {
        return std::string(reinterpret_cast<const char*>(n->s.data), n->s.len);
    }

    ziz_test::CountingObj mem_;
    std::vector<TypCastNode*> owned_;
    std::vector<TypCastNode*> strings_;
};

const ntype kTcV = typ_desc(NTYPE_VARCHAR, 100);
const ntype kTcI = typ_desc(NTYPE_INT, 4);
const ntype kTcB = typ_desc(NTYPE_BIGINT, 8);
const ntype kTcD = typ_desc(NTYPE_DOUBLE, 8);
const ntype kTcR = typ_desc(NTYPE_REAL, 4);
// Serves mainly as a source type. The zero precision and scale do not cut the value: -12.5 under
// this descriptor still reaches the INT cast with its fraction and gives -13.
const ntype kTcDec = typ_desc(NTYPE_DEC, 0, 0);

TEST_F(TypCast, IntegersFromEverySource)
{
    // Text and decimals round half away from zero (2.5 gives 3, -12.5 gives -13), while floats are
    // truncated (-2.9 gives -2). Float range is judged on the truncated value, so 2147483647.9
    // still fits INT. 9223372036854774784 is 2^63 - 1024, the largest double below 2^63. -6102
    // means out of range, -2004 text that is no number, and -6119 a source type the cast does not
    // take.
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        int64_t value;
    } cases[] = {
        {kTcV, str("12"), kTcI, 0, 12},
        {kTcV, str("-7"), typ_desc(5, 1), 0, -7},
        {kTcV, str("2.5"), kTcI, 0, 3},
        {kTcV, str("2147483648"), kTcI, -6102, 0},
        {kTcV, str("2147483648"), kTcB, 0, 2147483648LL},
        {kTcV, str("abc"), kTcI, -2004, 0},
        {kTcV, str("abc"), typ_desc(6, 2), -2004, 0},
        {kTcV, str("40000"), typ_desc(6, 2), -6102, 0},
        {kTcV, str("128"), typ_desc(5, 1), -6102, 0},
        {typ_desc(6, 2), i32(200), typ_desc(5, 1), -6102, 0},
        {typ_desc(6, 2), i32(-128), typ_desc(5, 1), 0, -128},
        {kTcB, i64(1LL << 40), kTcI, -6102, 0},
        {kTcB, i64(-32768), typ_desc(6, 2), 0, -32768},
        {kTcI, i32(-5), kTcB, 0, -5},
        {kTcDec, dec("-12.5"), kTcI, 0, -13},
        {kTcDec, dec("99999999999"), kTcI, -6102, 0},
        {kTcDec, dec("99999999999"), kTcB, 0, 99999999999LL},
        {kTcDec, dec("300"), typ_desc(5, 1), -6102, 0},
        {kTcD, dbl(-2.9), kTcI, 0, -2},
        {kTcD, dbl(2.9), kTcB, 0, 2},
        {kTcR, real(-1.5f), typ_desc(6, 2), 0, -1},
        {kTcD, dbl(1e20), kTcI, -6102, 0},
        {kTcD, dbl(1e20), typ_desc(6, 2), -6102, 0},
        {kTcD, dbl(1e19), kTcB, -6102, 0},
        {kTcD, dbl(9.2233720368547748e18), kTcB, 0, 9223372036854774784LL},
        {kTcD, dbl(std::nan("")), kTcI, -6102, 0},
        {kTcD, dbl(-std::numeric_limits<double>::infinity()), kTcB, -6102, 0},
        {kTcD, dbl(2147483647.9), kTcI, 0, 2147483647},
        {kTcD, dbl(-2147483648.9), kTcI, 0, -2147483648LL},
        {typ_desc(13, 4), i32(1), kTcI, -6119, 0},
        {typ_desc(14, 3), node(), kTcB, -6119, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        // node() leaves the flag at 0, a state the dispatcher passes through with success and no
        // cast. Without this line the rows built from a bare node() would return 0 instead of
        // -6119.
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(c.st, c.src, c.tt, &out), c.rc) << "case " << i;
        if (c.rc == 0) {
            // The integer targets narrower than BIGINT share the 32-bit dop_int, so one read of
            // i.val serves all of them.
            const int64_t got = c.tt.code == NTYPE_BIGINT ? out->b.val : out->i.val;
            EXPECT_EQ(got, c.value) << "case " << i;
            EXPECT_EQ(out->d.flag, uint32_t{DOP_FLAG_VALUE});
        }
    }
}

TEST_F(TypCast, BitFromIntegersAndText)
{
    // Integers follow a non-zero rule, so -5 and 1LL << 40 both give 1. Text is stricter: it has
    // to be 0 or 1, and "2" or "-1" is out of range. The cast function is called directly here,
    // not through the dispatcher.
    const ntype bit = typ_desc(NTYPE_BIT, 1);
    struct Case {
        ntype st;
        TypCastNode* src;
        int32_t rc, value;
    } cases[] = {
        {kTcI, i32(-5), 0, 1},   {kTcI, i32(0), 0, 0},     {kTcB, i64(1LL << 40), 0, 1},
        {kTcV, str("1"), 0, 1},  {kTcV, str("0"), 0, 0},   {kTcV, str("2"), -6102, 0},
        {kTcV, str("-1"), -6102, 0}, {kTcV, str("x"), -2004, 0}, {kTcD, dbl(1), -6119, 0},
    };
    for (const auto& c : cases) {
        TypCastNode* out = node();
        EXPECT_EQ(dop_data_cast_bit(s(), mem_.get(), &c.st, &bit, &c.src->d, &out->d), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out->i.val, c.value);
        }
    }
    // Several rows above failed and the stack is still empty. This differs from the INT cast,
    // which pushes an entry of its own before the dispatcher adds another.
    EXPECT_EQ(depth(), 0u) << "the BIT cast pushes nothing itself";
}

TEST_F(TypCast, FloatsAndTheirRange)
{
    // With INI_PARA_FLOAT_MODE at 0, a value beyond the REAL range (about 3.4e38) fails with
    // -6102. With it at 1, the same value becomes an infinity of the matching sign in REAL, and
    // text into DOUBLE keeps 1e39.
    TypCastNode* out = nullptr;
    EXPECT_EQ(cast(kTcV, str("1e39"), kTcR, &out), -6102);
    EXPECT_EQ(cast(kTcV, str("1e39"), kTcD, &out), -6102) << "text into DOUBLE checks the REAL range";
    EXPECT_EQ(cast(kTcV, str("1.5"), kTcR, &out), 0);
    EXPECT_EQ(out->r.val, 1.5f);
    EXPECT_EQ(cast(kTcD, dbl(1e39), kTcR, &out), -6102);
    EXPECT_EQ(cast(kTcD, dbl(1e39), kTcD, &out), 0) << "same type: copied";
    set_live(INI_PARA_FLOAT_MODE, 1);
    ASSERT_EQ(cast(kTcV, str("1e39"), kTcR, &out), 0);
    EXPECT_TRUE(std::isinf(out->r.val));
    EXPECT_GT(out->r.val, 0);
    ASSERT_EQ(cast(kTcV, str("1e39"), kTcD, &out), 0);
    EXPECT_EQ(out->f.val, 1e39);
    ASSERT_EQ(cast(kTcD, dbl(-1e300), kTcR, &out), 0);
    EXPECT_TRUE(std::isinf(out->r.val) && out->r.val < 0);
    // The rest of the test expects the default mode again, so the setting goes back before the
    // next casts.
    set_live(INI_PARA_FLOAT_MODE, 0);
    // 2^53 is exactly representable in a double, so the comparison can be exact.
    ASSERT_EQ(cast(kTcB, i64(1LL << 53), kTcD, &out), 0);
    EXPECT_EQ(out->f.val, 9007199254740992.0);
    ASSERT_EQ(cast(kTcDec, dec("0.125"), kTcD, &out), 0);
    EXPECT_EQ(out->f.val, 0.125);
    const ntype vb = typ_desc(NTYPE_VARBINARY, 8);
    TypCastNode* bin = node();
    strings_.push_back(bin);
    // The bytes are read as a big-endian integer: 01 00 gives 1 * 256 + 0 = 256.
    const uint8_t b2[] = {0x01, 0x00};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b2), 0);
    ASSERT_EQ(cast(vb, bin, kTcD, &out), 0);
    EXPECT_EQ(out->f.val, 256.0);
    // The same refused source type answers differently by target: REAL says -2004 and DOUBLE says
    // -6119. Callers cannot rely on one code for a type refusal.
    EXPECT_EQ(cast(typ_desc(14, 3), i32(0), kTcR, &out), -2004);
    EXPECT_EQ(cast(typ_desc(14, 3), i32(0), kTcD, &out), -6119);
}

TEST_F(TypCast, DecimalsFromEverySource)
{
    // Ties round away from zero: -0.005 at scale 2 gives -0.01, and 2.25 at scale 1 gives 2.3,
    // where half-to-even would give 2.2. 2.25 is exact in binary, so it is a real tie. Precision
    // counts digits and not characters: 320 leading blanks before "5" still fit DEC(3,0), while
    // 12345 has one digit too many for DEC(4,0).
    struct Case {
        ntype st;
        TypCastNode* src;
        uint16_t p, sc;
        int32_t rc;
        double value;
    } cases[] = {
        {kTcV, str("123.456"), 6, 2, 0, 123.46},
        {kTcV, str("-0.005"), 6, 2, 0, -0.01},
        {kTcV, str(std::string(320, ' ') + "5"), 3, 0, 0, 5},
        {kTcV, str("12345"), 4, 0, -6102, 0},
        {kTcI, i32(-42), 5, 1, 0, -42},
        {kTcB, i64(123456789012LL), 12, 0, 0, 123456789012.0},
        {kTcD, dbl(2.25), 3, 1, 0, 2.3},
        {kTcD, dbl(std::nan("")), 3, 1, -6102, 0},
        {kTcR, real(0.25f), 4, 2, 0, 0.25},
        {typ_desc(14, 3), node(), 5, 0, -2004, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        const ntype tt = typ_desc(NTYPE_DEC, c.p, c.sc);
        EXPECT_EQ(cast(c.st, c.src, tt, &out), c.rc) << "case " << i;
        if (c.rc != 0)
            continue;
        // The decimal is checked by casting it on to DOUBLE, so each good row also exercises the
        // DEC source of the float cast.
        TypCastNode* back = nullptr;
        ASSERT_EQ(cast(tt, out, kTcD, &back), 0) << "case " << i;
        // Values such as 123.46 have no exact binary form, so the comparison allows a few units in
        // the last place.
        EXPECT_DOUBLE_EQ(back->f.val, c.value) << "case " << i;
    }
}

TEST_F(TypCast, StringsFromEverySource)
{
    // A result that is too long is refused with -6111 and never cut: 1234 needs VARCHAR(4). Floats
    // print with six decimals, while decimals print in exponent form without trailing zeros, so
    // 12.5 becomes 1.25E1.
    struct Case {
        ntype st;
        TypCastNode* src;
        uint16_t len;
        int32_t rc;
        const char* text;
    } cases[] = {
        {kTcI, i32(1234), 3, -6111, ""},
        {kTcI, i32(1234), 4, 0, "1234"},
        {kTcB, i64(-9000000000LL), 20, 0, "-9000000000"},
        {kTcD, dbl(1.5), 20, 0, "1.500000"},
        {kTcR, real(0.25f), 20, 0, "0.250000"},
        {kTcDec, dec("12.5"), 20, 0, "1.25E1"},
        {typ_desc(NTYPE_VARBINARY, 4), node(), 10, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(c.st, c.src, typ_desc(NTYPE_VARCHAR, c.len), &out), c.rc) << "case " << i;
        if (c.rc == 0) {
            EXPECT_EQ(bytes(out), c.text) << "case " << i;
        }
    }
    // blanks belong to the length; the count is kept
    TypCastNode* out = nullptr;
    ASSERT_EQ(cast(kTcV, str("ab", 2), typ_desc(NTYPE_CHAR, 4), &out), 0);
    EXPECT_EQ(bytes(out), "ab");
    EXPECT_EQ(out->s.n_blank, 2u);
    // Two stored bytes and two counted blanks need a length of 4. At 3 the cast fails rather than
    // drop a blank.
    EXPECT_EQ(cast(kTcV, str("ab", 2), typ_desc(NTYPE_CHAR, 3), &out), -6111);
    // binaries print as hexadecimal without a prefix
    TypCastNode* bin = node();
    strings_.push_back(bin);
    const uint8_t b[] = {0x0A, 0xFF};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b), 0);
    ASSERT_EQ(cast(typ_desc(NTYPE_VARBINARY, 4), bin, kTcV, &out), 0);
    EXPECT_EQ(bytes(out), "0AFF");
    // Each byte prints as two digits, so two bytes need four characters and VARCHAR(3) is one
    // short.
    EXPECT_EQ(cast(typ_desc(NTYPE_VARBINARY, 4), bin, typ_desc(NTYPE_VARCHAR, 3), &out), -6111);
}

TEST_F(TypCast, BinariesFromTextAndIntegers)
{
    // Text is read as hexadecimal with an optional 0x or 0X, and an odd digit count gets a leading
    // zero: 1f2 becomes 01 F2. Integers are stored by their decimal digits, two to a byte: 255
    // becomes 02 55, not FF. 123456789 has nine digits, so it takes five bytes and fails with
    // -6111 in VARBINARY(4).
    const ntype vb4 = typ_desc(NTYPE_VARBINARY, 4);
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        std::string want;
    } cases[] = {
        {kTcV, str("0x1F"), vb4, 0, "\x1F"},
        {kTcV, str("1F"), vb4, 0, "\x1F"},
        {kTcV, str("0X1f2"), vb4, 0, std::string("\x01\xF2", 2)},
        {kTcI, i32(255), vb4, 0, std::string("\x02\x55", 2)},
        {kTcB, i64(123456789), typ_desc(NTYPE_VARBINARY, 5), 0,
         std::string("\x01\x23\x45\x67\x89", 5)},
        {kTcB, i64(123456789), vb4, -6111, ""},
        {kTcV, str("0102030405"), vb4, -6111, ""},
        {kTcV, str("zz"), vb4, -6129, ""},
        {kTcDec, dec("1"), vb4, -6105, ""},
        {typ_desc(NTYPE_BLOB), node(), vb4, -6105, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        const int32_t rc = cast(c.st, c.src, c.tt, &out);
        // In this table -6129 only marks rows where any negative code will do, so it has to be
        // handled before the exact comparison below.
        if (c.rc == -6129) {
            EXPECT_LT(rc, 0) << "invalid hex digits fail";
            continue;
        }
        EXPECT_EQ(rc, c.rc) << "case " << i;
        if (c.rc == 0) {
            EXPECT_EQ(bytes(out), c.want) << "case " << i;
        }
    }
}

TEST_F(TypCast, LobsDateTimesAndRowids)
{
    TypCastNode* out = nullptr;
    // LOB payloads: the header, then the data (blanks written out)
    ASSERT_EQ(cast(kTcV, str("C0FFEE"), typ_desc(NTYPE_BLOB), &out), 0);
    // The header is skipped by its length because only the data after it is under test.
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "\xC0\xFF\xEE");
    ASSERT_EQ(cast(kTcV, str("text", 3), typ_desc(NTYPE_CLOB), &out), 0);
    // Unlike a cast into CHAR or VARCHAR, which keeps blanks as a count, the CLOB gets them as
    // real bytes: four letters and three blanks make seven.
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "text   ");
    ASSERT_EQ(cast(kTcI, i32(77), typ_desc(NTYPE_CLOB), &out), 0);
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "77");
    // An integer can become a CLOB, through its decimal text, but not a BLOB.
    EXPECT_EQ(cast(kTcI, i32(77), typ_desc(NTYPE_BLOB), &out), -6105);

    // date-times: text in, the same text out at the source's precision
    struct Case {
        // Each value is cast from text and back again, so an error in either direction shows
        // unless the two cancel out. The DATETIME row uses scale 3, which its .125 needs to
        // survive.
        uint16_t code, scale;
        const char* in;
        const char* out;
    } times[] = {
        {NTYPE_DATE, 0, "2024-02-29", "2024-02-29"},
        {NTYPE_DATETIME, 3, "2023-12-31 23:59:58.125", "2023-12-31 23:59:58.125"},
        {NTYPE_TIME, 0, "08:05:00", "08:05:00"},
    };
    for (const auto& t : times) {
        const ntype tt = typ_desc(t.code, 0, t.scale);
        ASSERT_EQ(cast(kTcV, str(t.in), tt, &out), 0) << t.in;
        TypCastNode* back = nullptr;
        ASSERT_EQ(cast(tt, out, kTcV, &back), 0) << t.in;
        EXPECT_EQ(bytes(back), t.out);
    }
    // February 2023 has 28 days. Only failure is asserted, not which code reports it.
    EXPECT_LT(cast(kTcV, str("2023-02-30"), typ_desc(NTYPE_DATE), &out), 0);
    EXPECT_EQ(cast(kTcD, dbl(1), typ_desc(NTYPE_DATE), &out), -6119);

    const ntype rowid = typ_desc(NTYPE_ROWID, 12);
    const std::string text = "AAAAAAAAAAAAAAAAAB";
    ASSERT_EQ(cast(kTcV, str(text), rowid, &out), 0);
    TypCastNode* back = nullptr;
    ASSERT_EQ(cast(rowid, out, kTcV, &back), 0);
    EXPECT_EQ(bytes(back), text);
    // Read before the next cast, because cast() replaces out with a new node. The final B of the
    // text stands for 1 and the A characters for 0, which gives row number 1.
    EXPECT_EQ(out->rd.val.rowno, 1);
    EXPECT_EQ(cast(kTcV, str(text, 1), rowid, &out), -2300) << "padded text";
    // ROWID text has to have the exact length: one counted blank too many or one character too few
    // gives -2300. A source that is not text gets the same code.
    EXPECT_EQ(cast(kTcV, str(text.substr(1)), rowid, &out), -2300);
    EXPECT_EQ(cast(kTcI, i32(1), rowid, &out), -2300);
}

TEST_F(TypCast, DispatcherStatesAndFailures)
{
    TypCastNode* src = i32(5);
    // These states carry no value, so nothing is converted: the call succeeds, the state moves to
    // the output, and the string comes back empty with data on its own inline buffer, where the 5
    // in the source never shows.
    for (uint32_t state : {0u, 8u, 3u, 5u, 6u}) {
        src->i.flag = state;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(kTcI, src, kTcV, &out), 0) << state;
        EXPECT_EQ(out->s.flag, state);
        EXPECT_EQ(out->s.len, 0u);
        EXPECT_EQ(out->s.data, out->s.inline_data);
    }
    TypCastNode* out = nullptr;
    // -6120 is the dispatcher's answer when the target has no cast at all, in contrast to -6119,
    // which comes from a cast that does not take the source type.
    EXPECT_EQ(cast(kTcI, i32(5), typ_desc(NTYPE_INTERVAL_DT, 24, 0x326), &out), -6120);
    EXPECT_EQ(top(), -6120);
    EXPECT_EQ(cast(kTcI, i32(5), typ_desc(NTYPE_ARR), &out), -6120);
    EXPECT_EQ(cast(kTcV, str("x"), kTcI, &out), -2004);
    ASSERT_GE(depth(), 2u);
    // The failing cast pushes first and the dispatcher after it, so the top entry is
    // dop_data_cast_ex and the one below names the real origin. Earlier failures may have left
    // entries underneath, so positions are counted back from depth().
    EXPECT_STREQ(tstk_->entries[depth() - 1].func, "dop_data_cast_ex");
    EXPECT_STREQ(tstk_->entries[depth() - 2].func, "dop_data_cast_int");
    // the same type is copied whole
    ASSERT_EQ(cast(kTcV, str("same"), kTcV, &out), 0);
    EXPECT_EQ(bytes(out), "same");
    EXPECT_EQ(dop_data_can_cast(s(), &kTcI, &kTcV), 1);
    const ntype iv = typ_desc(NTYPE_INTERVAL_YM, 12, 0x126);
    // INT into this interval type is not allowed, yet the interval into itself is, as an equal
    // pair needs no conversion.
    EXPECT_EQ(dop_data_can_cast(s(), &kTcI, &iv), 0);
    EXPECT_EQ(dop_data_can_cast(s(), &iv, &iv), 1);
}

int typ_cast_tz_calls = 0;
int32_t typ_cast_tz(void*, rt_memobj*, const ntype*, const ntype* tt, const dop_data*, dop_data*)
{
    ++typ_cast_tz_calls;
    return tt->scale == 9 ? -6102 : 0;
}

TEST_F(TypCast, TimeZoneCastsGoToTheHost)
{
    // The hook table is global, so the old entry is saved here and put back at the end; otherwise
    // later tests would call this function. The checks in between use EXPECT, which carries on
    // after a mismatch, so the restore is reached.
    void* saved = global_dta_hook[DTA_HOOK_TZ_CAST];
    global_dta_hook[DTA_HOOK_TZ_CAST] = reinterpret_cast<void*>(&typ_cast_tz);
    TypCastNode* out = nullptr;
    // "x" is no date-time, so the result 0 shows that the library hands the source over without
    // parsing it first.
    EXPECT_EQ(cast(kTcV, str("x"), typ_desc(NTYPE_DATETIME_TZ, 10, 3), &out), 0);
    EXPECT_EQ(cast(kTcV, str("x"), typ_desc(NTYPE_TIME_TZ, 7, 9), &out), -6102);
    EXPECT_EQ(typ_cast_tz_calls, 2);
    global_dta_hook[DTA_HOOK_TZ_CAST] = saved;
}

TEST_F(TypCast, InPlaceNumericCasts)
{
    // dop_data_cast handles a narrower set than dop_data_cast_ex: a DEC source is refused, and so
    // is INT into INT, which the other function simply copies. 1 << 24 is exact in a REAL, whose
    // significand has 24 bits, so the results can be compared exactly.
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        double value;
    } cases[] = {
        {kTcI, i32(300), typ_desc(5, 1), -6102, 0},
        {kTcI, i32(-100), typ_desc(5, 1), 0, -100},
        {kTcB, i64(40000), typ_desc(6, 2), -6102, 0},
        {typ_desc(5, 1), i32(7), typ_desc(6, 2), 0, 7},
        {kTcB, i64(-5), kTcI, 0, -5},
        {kTcB, i64(1LL << 31), kTcI, -6102, 0},
        {kTcI, i32(-3), kTcB, 0, -3},
        {kTcB, i64(1 << 24), kTcR, 0, 16777216},
        {kTcD, dbl(1e39), kTcR, -6102, 0},
        {kTcD, dbl(0.5), kTcR, 0, 0.5},
        {kTcR, real(0.25f), kTcD, 0, 0.25},
        {kTcDec, dec("1"), kTcI, -6119, 0},
        {kTcI, i32(1), kTcI, -6119, 0},
        {kTcI, i32(1), kTcDec, -2004, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        TypCastNode* out = node();
        EXPECT_EQ(dop_data_cast(s(), nullptr, &c.st, &c.tt, &c.src->d, &out->d), c.rc)
            << "case " << i;
        if (c.rc != 0)
            continue;
        double got = 0;
        switch (c.tt.code) {
        case NTYPE_BIGINT: got = double(out->b.val); break;
        case NTYPE_REAL: got = out->r.val; break;
        case NTYPE_DOUBLE: got = out->f.val; break;
        default: got = out->i.val; break;
        }
        EXPECT_EQ(got, c.value) << "case " << i;
    }
    TypCastNode* null = i32(9);
    null->i.flag = DOP_FLAG_NULL;
    TypCastNode* out = node();
    EXPECT_EQ(dop_data_cast(s(), nullptr, &kTcI, &kTcB, &null->d, &out->d), 0);
    // A null source is not an error: the call returns 0 and the output flag is 0.
    EXPECT_EQ(out->b.flag, 0u);
}

TEST_F(TypCast, KeyBoundsFromDecimals)
{
    // These functions turn a comparison of an integer key with a decimal into one with an integer
    // bound. key < x uses ceil(x) - 1, so 3 gives 2 and -2.4 gives -3; key <= x uses floor(x); key
    // > x uses floor(x) + 1, so 2.2 gives 3 and -2 gives -1; key >= x uses ceil(x). If every INT
    // satisfies the condition, the bound is clamped to the end of the range; if none can, the flag
    // is 0. Equality is valid only for a whole number within range.
    struct Case {
        void (*fn)(const dop_data*, dop_int*);
        const char* value;
        uint32_t valid;
        int32_t bound;
    } cases[] = {
        {dop_cvt_for_l_dec_to_le_int, "3", 1, 2},
        {dop_cvt_for_l_dec_to_le_int, "-2.4", 1, -3},
        {dop_cvt_for_l_dec_to_le_int, "-2.6", 1, -3},
        {dop_cvt_for_l_dec_to_le_int, "2.5", 1, 2},
        {dop_cvt_for_l_dec_to_le_int, "1e20", 1, INT32_MAX},
        {dop_cvt_for_l_dec_to_le_int, "-1e20", 0, 0},
        {dop_cvt_for_l_dec_to_le_int, "-2147483647.5", 1, INT32_MIN},
        {dop_cvt_for_l_dec_to_le_int, "-2147483648", 0, 0},
        {dop_cvt_for_le_dec_to_le_int, "2.7", 1, 2},
        {dop_cvt_for_le_dec_to_le_int, "-2.2", 1, -3},
        {dop_cvt_for_le_dec_to_le_int, "-2", 1, -2},
        {dop_cvt_for_le_dec_to_le_int, "-2147483648.5", 0, 0},
        {dop_cvt_for_le_dec_to_le_int, "1e30", 1, INT32_MAX},
        {dop_cvt_for_g_dec_to_ge_int, "2.2", 1, 3},
        {dop_cvt_for_g_dec_to_ge_int, "-2.7", 1, -2},
        {dop_cvt_for_g_dec_to_ge_int, "-2", 1, -1},
        {dop_cvt_for_g_dec_to_ge_int, "2147483647", 0, 0},
        {dop_cvt_for_g_dec_to_ge_int, "-1e20", 1, INT32_MIN},
        {dop_cvt_for_ge_dec_to_ge_int, "2.2", 1, 3},
        {dop_cvt_for_ge_dec_to_ge_int, "-2.7", 1, -2},
        {dop_cvt_for_ge_dec_to_ge_int, "0", 1, 0},
        {dop_cvt_for_ge_dec_to_ge_int, "2147483647.5", 0, 0},
        {dop_cvt_for_ge_dec_to_ge_int, "1e20", 0, 0},
        {dop_cvt_for_e_dec_to_e_int, "7", 1, 7},
        {dop_cvt_for_e_dec_to_e_int, "7.5", 0, 8},
        {dop_cvt_for_e_dec_to_e_int, "1e10", 0, 0},
    };
    for (const auto& c : cases) {
        dop_int out{};
        // 9 is neither of the expected flags, so a function that forgets to set the flag fails the
        // check.
        out.flag = 9;
        c.fn(&dec(c.value)->d, &out);
        EXPECT_EQ(out.flag, c.valid) << c.value;
        // Without a valid flag the bound means nothing, so the value is not compared; the 8 listed
        // for "7.5" is never checked.
        if (c.valid) {
            EXPECT_EQ(out.val, c.bound) << c.value;
        }
    }
    // The same rules at the 64-bit limits. key < 1e10 gives 9999999999. The floor of
    // -9223372036854775807.5 is exactly the smallest int64 and still valid, while the ceiling of
    // 9223372036854775807.5 is 2^63, one too large.
    struct Case64 {
        void (*fn)(const dop_data*, dop_bigint*);
        const char* value;
        uint32_t valid;
        int64_t bound;
    } wide[] = {
        {dop_cvt_for_g_dec_to_ge_int64, "-1e30", 1, std::numeric_limits<int64_t>::min()},
        {dop_cvt_for_g_dec_to_ge_int64, "1e30", 0, 0},
        {dop_cvt_for_l_dec_to_le_int64, "1e30", 1, std::numeric_limits<int64_t>::max()},
        {dop_cvt_for_l_dec_to_le_int64, "-1e30", 0, 0},
        {dop_cvt_for_l_dec_to_le_int64, "1e10", 1, 9999999999LL},
        {dop_cvt_for_ge_dec_to_ge_int64, "9223372036854775807.5", 0, 0},
        {dop_cvt_for_le_dec_to_le_int64, "-9223372036854775807.5", 1,
         std::numeric_limits<int64_t>::min()},
        {dop_cvt_for_e_dec_to_e_int64, "1e10", 1, 10000000000LL},
    };
    for (const auto& c : wide) {
        dop_bigint out{};
        c.fn(&dec(c.value)->d, &out);
        EXPECT_EQ(out.flag, c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(out.val, c.bound) << c.value;
        }
    }
}

TEST_F(TypCast, EqualityBoundsFromFloats)
{
    dop_int out{};
    // An equality key is usable only when the conversion loses nothing. 3.5 leaves the truncated 3
    // in val, but flag 0 says that no integer equals it, so callers have to test the flag first.
    dop_cvt_for_e_double_to_e_int(&dbl(3.5)->d, &out);
    EXPECT_EQ(out.flag, 0u);
    EXPECT_EQ(out.val, 3);
    dop_cvt_for_e_double_to_e_int(&dbl(-4.0)->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, -4);
    // Converting such a double to an integer is undefined in C++, so these values have to be
    // caught before the conversion. Each has to come back as "no match".
    for (double bad : {1e20, -1e20, std::nan(""), std::numeric_limits<double>::infinity()}) {
        dop_cvt_for_e_double_to_e_int(&dbl(bad)->d, &out);
        EXPECT_EQ(out.flag, 0u) << bad;
    }
    dop_cvt_for_e_float_to_e_int(&real(16.0f)->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, 16);
    // 2^31 is one above INT32_MAX, while -2^31 is exactly INT32_MIN, so only the second has an
    // equal INT key.
    dop_cvt_for_e_int64_to_e_int(&i64(1LL << 31)->d, &out);
    EXPECT_EQ(out.flag, 0u);
    dop_cvt_for_e_int64_to_e_int(&i64(-(1LL << 31))->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, INT32_MIN);
    dop_real r{};
    dop_cvt_for_e_double_to_e_float(&dbl(0.5)->d, &r);
    EXPECT_EQ(r.flag, 1u);
    // The double nearest 0.1 has more significant bits than a float holds, so no REAL key can
    // equal it. 0.5 is a power of two and passes unchanged.
    dop_cvt_for_e_double_to_e_float(&dbl(0.1)->d, &r);
    EXPECT_EQ(r.flag, 0u);
    dop_cvt_for_e_double_to_e_float(&dbl(1e300)->d, &r);
    EXPECT_EQ(r.flag, 0u) << "beyond the REAL range no key is equal";
    dop_cvt_for_e_dec_to_e_float(s(), &dec("0.25")->d, &r);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(r.val, 0.25f);
    // Decimal 0.1 has no finite binary form, whereas 0.25 does.
    dop_cvt_for_e_dec_to_e_float(s(), &dec("0.1")->d, &r);
    EXPECT_EQ(r.flag, 0u);
}

TEST_F(TypCast, DisplayText)
{
    char text[DOP_VALUE_STR_SIZE];
    // REAL prints seven digits after the point and DOUBLE fifteen, both in exponent form.
    struct Case {
        uint32_t code;
        TypCastNode* n;
        const char* want;
    } cases[] = {
        {NTYPE_INT, i32(-12), "-12"},
        {NTYPE_BIGINT, i64(1LL << 40), "1099511627776"},
        {NTYPE_REAL, real(1.5f), "1.5000000E+00"},
        {NTYPE_DOUBLE, dbl(-0.25), "-2.500000000000000E-01"},
        {NTYPE_VARCHAR, str("hello"), "hello"},
    };
    for (const auto& c : cases) {
        // Overwrites the previous result, so a call that writes nothing cannot pass on old text,
        // and the terminator has to come from the call itself.
        std::memset(text, 'z', sizeof text);
        ASSERT_EQ(dop_value_to_str(s(), c.code, &c.n->d, text, 40), 0);
        EXPECT_STREQ(text, c.want);
    }
    TypCastNode* null = i32(1);
    null->i.flag = DOP_FLAG_NULL_EX;
    ASSERT_EQ(dop_value_to_str(s(), NTYPE_INT, &null->d, text, 40), 0);
    EXPECT_STREQ(text, "NULL");
    const std::string long_text(200, 'k');
    ASSERT_EQ(dop_value_to_str(s(), NTYPE_VARCHAR, &str(long_text)->d, text, 40), 0);
    // 125 bytes are kept and ".." marks the cut, 127 characters in all. The 40 passed as the last
    // argument does not shorten the text, so the buffer has to be sized by DOP_VALUE_STR_SIZE and
    // not by that argument.
    EXPECT_EQ(std::string(text), std::string(125, 'k') + "..");
    TypCastNode* bin = node();
    strings_.push_back(bin);
    const uint8_t b[] = {0xAB, 0x01};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b), 0);
    ASSERT_EQ(dop_value_to_str(s(), NTYPE_VARBINARY, &bin->d, text, 40), 0);
    // The display text carries a 0x prefix, unlike the cast of a binary into VARCHAR.
    EXPECT_STREQ(text, "0xAB01");
    // For a type code it does not print, the function returns 0 and leaves the buffer alone, so
    // callers have to fill it beforehand if they mean to show it.
    std::strcpy(text, "kept");
    ASSERT_EQ(dop_value_to_str(s(), 4, &i32(1)->d, text, 40), 0);
    EXPECT_STREQ(text, "kept");
}

}  // namespace

namespace {

/* Which sources each cast takes, by target code, as the cast rules list
   them (a same-type pair is copied before any cast runs). */
bool typ_cast_takes(uint32_t t, uint32_t s)
{
    // Groups the source codes so that each target below can be written as a sum of groups. Code 3
    // counts as an integer, but the date-time and binary targets exclude it again with s != 3.
    const bool str = s <= 2, ints = s == 3 || (s >= 5 && s <= 8), dec = s == 9 || s == 24 || s == 25;
    const bool flt = s == 10 || s == 11, bin = s == 17 || s == 18;
    const bool dt = s == 14 || s == 15 || s == 16 || s == 22 || s == 23 || s == 26 || s == 27;
    switch (t) {
    case 0: case 1: case 2: case 19:
        return str || ints || dec || flt || dt || bin || s == 20 || s == 21 || s == 28;
    case 3: return str || ints;
    case 5: case 6: case 7: case 8: return str || ints || dec || flt;
    case 9: case 10: case 11: return str || ints || dec || flt || bin;
    case 12: return str || bin;
    case 14: case 15: case 16: case 26: return str || (ints && s != 3);
    case 17: case 18: return str || (ints && s != 3) || bin;
    case 28: return str;
    // Targets without a rule take no source at all.
    default: return false;
    }
}

}  // namespace

TEST_F(TypCast, EveryAllowedPairAgainstTheCastRules)
{
    // The text from which a value of each source code is made, indexed by that code. "1" serves
    // the plain types; binaries need hex digits, and date-times and ROWIDs need their own formats.
    const char* text_for[30] = {};
    for (auto& t : text_for)
        t = "1";
    text_for[12] = text_for[17] = text_for[18] = "1F";
    text_for[14] = "2024-01-02";
    text_for[15] = "10:11:12";
    text_for[16] = text_for[26] = "2024-01-02 10:11:12";
    text_for[28] = "AAAAAAAAAAAAAAAAAB";
    /* One value of each source code. */
    auto value_of = [&](uint32_t sc) -> TypCastNode* {
        // Intervals are filled in by hand, since no cast leads into them. One day is enough, as
        // only the acceptance of the type is tested.
        if (sc == 20 || sc == 21) {
            TypCastNode* n = node();
            n->dt.flag = DOP_FLAG_VALUE;
            n->dt.val.days = 1;
            n->dt.val.interval_qua = sc == 20 ? 0x126 : 0x326;
            return n;
        }
        if (sc == 22 || sc == 23 || sc == 27 || sc == 13 || sc == 12 || sc == 19) {
            // Codes 12 and 19 get a real string node, so their payload pointer is valid and is
            // released in TearDown. The others only need to be flagged as a value, or the
            // dispatcher would pass them through without choosing a cast.
            TypCastNode* n = sc == 12 || sc == 19 ? str("1") : node();
            n->d.flag = DOP_FLAG_VALUE;
            return n;
        }
        TypCastNode* n = nullptr;
        // the two integer-backed decimals hold a decimal value as DEC does
        const uint16_t made = sc == 24 || sc == 25 ? NTYPE_DEC : static_cast<uint16_t>(sc);
        // This descriptor is the target of the cast from text, which makes the value that later
        // acts as a source.
        const ntype st = typ_desc(made, 100, sc == 16 || sc == 26 ? 6 : 0);
        EXPECT_EQ(cast(kTcV, str(text_for[sc]), st, &n), 0) << sc;
        return n;
    };
    std::string refused;
    for (uint32_t t = 0; t < 29; ++t) {
        if (t == 4 || t == 13 || t == 20 || t == 21 || t == 22 || t == 23 || t == 24 ||
            t == 25 || t == 27)
            continue; // no cast function, or the host's
        for (uint32_t sc = 0; sc < 29; ++sc) {
            if (sc == 4 || sc == t)
                continue;
            const ntype st = typ_desc(static_cast<uint16_t>(sc), 100, sc == 16 || sc == 26 ? 6 : 0);
            const ntype tt = typ_desc(static_cast<uint16_t>(t), 100, t == 16 || t == 26 ? 6 : 0);
            // Pairs refused by the type check or copied as equal types never reach a cast
            // function, so they say nothing about the rules under test.
            if (!ntype_check_cast(s(), &tt, &st, 0) || ntype_is_same_for_assign(s(), &tt, &st))
                continue;
            TypCastNode* out = nullptr;
            const int32_t rc = cast(st, value_of(sc), tt, &out);
            // -6119 and -6105 always count as a refusal by type. -2300 and -2004 are ambiguous:
            // from text they mean bad content, such as "1" into a ROWID, and from any other source
            // a type that is not taken. Hence the sc > 2 test. Any further failure, a range error
            // for example, still counts as taken.
            const bool by_type = rc == -6119 || rc == -6105 || (rc == -2300 && sc > 2) ||
                                 (rc == -2004 && sc > 2);
            EXPECT_EQ(!by_type, typ_cast_takes(t, sc)) << t << " <- " << sc << " answered " << rc;
            // Written as target<source with a closing blank, so that a search for "2<1 " does not
            // also match "2<19 ".
            if (by_type)
                refused += std::to_string(t) + "<" + std::to_string(sc) + " ";
        }
    }
    // allowed by the checks, refused by the casts: among them DEC into BIT
    // and BLOB into BINARY, TEXT into strings, DATE into TIMESTAMP
    for (const char* pair : {"3<9 ", "17<12 ", "2<19 ", "16<14 ", "7<13 "})
        EXPECT_NE(refused.find(pair), std::string::npos) << pair << " in " << refused;
    // Puts the full list of refused pairs into the test report, where a change of the rules can be
    // compared.
    RecordProperty("refused_pairs", refused);
}

/* The reference table written by gen_typ_dec_refs.py from Python's
   decimal module. */
TEST_F(TypCast, DecimalCastsAndBoundsAgreeWithPythonDecimal)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/types/typ_dec_refs.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        // Tab-separated cells in this order: the decimal text, precision, scale, the expected
        // result or the word overflow, then the floor and the ceiling of the text.
        std::string text, p, sc, want, fl, ce;
        std::getline(cells, text, '\t');
        std::getline(cells, p, '\t');
        std::getline(cells, sc, '\t');
        std::getline(cells, want, '\t');
        std::getline(cells, fl, '\t');
        std::getline(cells, ce, '\t');
        ++rows;
        const ntype tt = typ_desc(NTYPE_DEC, static_cast<uint16_t>(std::stoi(p)),
                                  static_cast<uint16_t>(std::stoi(sc)));
        TypCastNode* out = nullptr;
        const int32_t rc = cast(kTcV, str(text), tt, &out);
        if (want == "overflow") {
            // the decimal text reader tells too many integer digits as -6108
            EXPECT_TRUE(rc == -6102 || rc == -6108 || rc == -6164 || rc == -6165)
                << line << " answered " << rc;
        } else {
            ASSERT_EQ(rc, 0) << line;
            // The expected text is parsed and compared as a decimal, so its spelling need not
            // match what the cast would print.
            TypCastNode* ref = dec(want.c_str());
            EXPECT_EQ(xdec_cmp(&out->x.val, &ref->x.val), 0) << line;
        }
        // bounds: only where floor and ceiling are 64-bit integers
        const __int128 f = static_cast<__int128>(std::stold(fl)), c = static_cast<__int128>(std::stold(ce));
        // At most 18 characters keeps both numbers below 10^18, so floor + 1 and ceiling - 1 still
        // fit 64 bits and no bound is clamped.
        if (fl.size() > 18 || ce.size() > 18)
            continue;
        // The bounds start from the original text, not from the value rounded to the row's
        // precision and scale.
        TypCastNode* x = dec(text.c_str());
        dop_bigint b{};
        // For 2.5 the floor is 2 and the ceiling 3, so the four bounds are <= 2, >= 3, < as <= 2
        // and > as >= 3. For a whole 3 both are 3, and the strict bounds move one away, to 2 and
        // 4.
        dop_cvt_for_le_dec_to_le_int64(&x->d, &b);
        EXPECT_EQ(b.flag, 1u) << text;
        EXPECT_EQ(static_cast<__int128>(b.val), f) << "key <= " << text;
        dop_cvt_for_ge_dec_to_ge_int64(&x->d, &b);
        EXPECT_EQ(static_cast<__int128>(b.val), c) << "key >= " << text;
        dop_cvt_for_l_dec_to_le_int64(&x->d, &b);
        EXPECT_EQ(static_cast<__int128>(b.val), c - 1) << "key < " << text;
        dop_cvt_for_g_dec_to_ge_int64(&x->d, &b);
        EXPECT_EQ(static_cast<__int128>(b.val), f + 1) << "key > " << text;
    }
    // Guards against a table that is empty or cut short, which would otherwise pass without
    // checking anything.
    EXPECT_GT(rows, 100);
}

/* Written by gen_typ_time_refs.py from Python's datetime. */
struct TypCastTimeRef {
    // 'D' selects DATE as the target; any other letter selects DATETIME with no fraction digits.
    char kind;
    long long n;
    const char* text;
};

const TypCastTimeRef kTypCastTimeRefs[] = {
#include "typ_time_refs.inc"
};

TEST_F(TypCast, IntegersIntoDateTimesAgreeWithPythonDatetime)
{
    for (const auto& r : kTypCastTimeRefs) {
        const ntype tt = r.kind == 'D' ? typ_desc(NTYPE_DATE, 3) : typ_desc(NTYPE_DATETIME, 8, 0);
        TypCastNode* out = nullptr;
        ASSERT_EQ(cast(kTcB, i64(r.n), tt, &out), 0) << r.n;
        TypCastNode* text = nullptr;
        // The comparison is made on text, so each row covers the integer cast and the printing of
        // the date-time together.
        ASSERT_EQ(cast(tt, out, kTcV, &text), 0) << r.n;
        EXPECT_EQ(bytes(text), r.text) << r.kind << " " << r.n;
    }
    TypCastNode* out = nullptr;
    // 2147483648 is one above the largest signed 32-bit integer; it is refused, not wrapped to a
    // negative count.
    EXPECT_EQ(cast(kTcB, i64(1LL << 31), typ_desc(NTYPE_DATETIME, 8, 0), &out), -6102)
        << "seconds beyond 32 bits";
}
