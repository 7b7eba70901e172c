/* Casts between value nodes: integers, BIT, decimals and floats from
   every source they take, strings, binaries, LOBs, date-times and ROWIDs,
   the dispatcher's states and failures, the in-place numeric cast, the
   key bounds and the display text. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "scalar/xdec_fit.h"
#include "typ_fixture.h"
#include "types/dta_hook.h"
#include "types/nstr.h"
#include "types/typ_cast.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

/* Room for any value node. */
union TypCastNode {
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
    uint8_t raw[96];
};

class TypCast : public ziz_test::TypTest {
protected:
    void TearDown() override
    {
        for (TypCastNode* n : strings_)
            nstr_clear(s(), mem_.get(), &n->s);
        EXPECT_EQ(mem_.live(), 0u) << "every payload released";
        for (TypCastNode* n : owned_)
            delete n;
    }
    TypCastNode* node()
    {
        auto* n = new TypCastNode{};
        n->s.data = n->s.inline_data;
        owned_.push_back(n);
        return n;
    }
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
        if (ziz_types::has_nstr_payload(tt.code))
            strings_.push_back(*out);
        return dop_data_cast_ex(s(), mem_.get(), &st, &tt, &src->d, &(*out)->d);
    }
    static std::string bytes(const TypCastNode* n)
    {
        return std::string(reinterpret_cast<const char*>(n->s.data), n->s.len);
    }

    ziz_test::CountingObj mem_;
    std::vector<TypCastNode*> owned_;
    std::vector<TypCastNode*> strings_;
};

const ntype kV = typ_desc(NTYPE_VARCHAR, 100);
const ntype kI = typ_desc(NTYPE_INT, 4);
const ntype kB = typ_desc(NTYPE_BIGINT, 8);
const ntype kD = typ_desc(NTYPE_DOUBLE, 8);
const ntype kR = typ_desc(NTYPE_REAL, 4);
const ntype kDec = typ_desc(NTYPE_DEC, 0, 0);

TEST_F(TypCast, IntegersFromEverySource)
{
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        int64_t value;
    } cases[] = {
        {kV, str("12"), kI, 0, 12},
        {kV, str("-7"), typ_desc(5, 1), 0, -7},
        {kV, str("2.5"), kI, 0, 3},
        {kV, str("2147483648"), kI, -6102, 0},
        {kV, str("2147483648"), kB, 0, 2147483648LL},
        {kV, str("abc"), kI, -2004, 0},
        {kV, str("abc"), typ_desc(6, 2), -2004, 0},
        {kV, str("40000"), typ_desc(6, 2), -6102, 0},
        {kV, str("128"), typ_desc(5, 1), -6102, 0},
        {typ_desc(6, 2), i32(200), typ_desc(5, 1), -6102, 0},
        {typ_desc(6, 2), i32(-128), typ_desc(5, 1), 0, -128},
        {kB, i64(1LL << 40), kI, -6102, 0},
        {kB, i64(-32768), typ_desc(6, 2), 0, -32768},
        {kI, i32(-5), kB, 0, -5},
        {kDec, dec("-12.5"), kI, 0, -13},
        {kDec, dec("99999999999"), kI, -6102, 0},
        {kDec, dec("99999999999"), kB, 0, 99999999999LL},
        {kDec, dec("300"), typ_desc(5, 1), -6102, 0},
        {kD, dbl(-2.9), kI, 0, -2},
        {kD, dbl(2.9), kB, 0, 2},
        {kR, real(-1.5f), typ_desc(6, 2), 0, -1},
        {kD, dbl(1e20), kI, -6102, 0},
        {kD, dbl(1e20), typ_desc(6, 2), -6102, 0},
        {kD, dbl(1e19), kB, -6102, 0},
        {kD, dbl(9.2233720368547748e18), kB, 0, 9223372036854774784LL},
        {kD, dbl(std::nan("")), kI, -6102, 0},
        {kD, dbl(-std::numeric_limits<double>::infinity()), kB, -6102, 0},
        {kD, dbl(2147483647.9), kI, 0, 2147483647},
        {kD, dbl(-2147483648.9), kI, 0, -2147483648LL},
        {typ_desc(13, 4), i32(1), kI, -6119, 0},
        {typ_desc(14, 3), node(), kB, -6119, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(c.st, c.src, c.tt, &out), c.rc) << "case " << i;
        if (c.rc == 0) {
            const int64_t got = c.tt.code == NTYPE_BIGINT ? out->b.val : out->i.val;
            EXPECT_EQ(got, c.value) << "case " << i;
            EXPECT_EQ(out->d.flag, uint32_t{DOP_FLAG_VALUE});
        }
    }
}

TEST_F(TypCast, BitFromIntegersAndText)
{
    const ntype bit = typ_desc(NTYPE_BIT, 1);
    struct Case {
        ntype st;
        TypCastNode* src;
        int32_t rc, value;
    } cases[] = {
        {kI, i32(-5), 0, 1},   {kI, i32(0), 0, 0},     {kB, i64(1LL << 40), 0, 1},
        {kV, str("1"), 0, 1},  {kV, str("0"), 0, 0},   {kV, str("2"), -6102, 0},
        {kV, str("-1"), -6102, 0}, {kV, str("x"), -2004, 0}, {kD, dbl(1), -6119, 0},
    };
    for (const auto& c : cases) {
        TypCastNode* out = node();
        EXPECT_EQ(dop_data_cast_bit(s(), mem_.get(), &c.st, &bit, &c.src->d, &out->d), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(out->i.val, c.value);
    }
    EXPECT_EQ(depth(), 0u) << "the BIT cast pushes nothing itself";
}

TEST_F(TypCast, FloatsAndTheirRange)
{
    TypCastNode* out = nullptr;
    EXPECT_EQ(cast(kV, str("1e39"), kR, &out), -6102);
    EXPECT_EQ(cast(kV, str("1e39"), kD, &out), -6102) << "text into DOUBLE checks the REAL range";
    EXPECT_EQ(cast(kV, str("1.5"), kR, &out), 0);
    EXPECT_EQ(out->r.val, 1.5f);
    EXPECT_EQ(cast(kD, dbl(1e39), kR, &out), -6102);
    EXPECT_EQ(cast(kD, dbl(1e39), kD, &out), 0) << "same type: copied";
    set_live(INI_PARA_FLOAT_MODE, 1);
    ASSERT_EQ(cast(kV, str("1e39"), kR, &out), 0);
    EXPECT_TRUE(std::isinf(out->r.val));
    EXPECT_GT(out->r.val, 0);
    ASSERT_EQ(cast(kV, str("1e39"), kD, &out), 0);
    EXPECT_EQ(out->f.val, 1e39);
    ASSERT_EQ(cast(kD, dbl(-1e300), kR, &out), 0);
    EXPECT_TRUE(std::isinf(out->r.val) && out->r.val < 0);
    set_live(INI_PARA_FLOAT_MODE, 0);
    ASSERT_EQ(cast(kB, i64(1LL << 53), kD, &out), 0);
    EXPECT_EQ(out->f.val, 9007199254740992.0);
    ASSERT_EQ(cast(kDec, dec("0.125"), kD, &out), 0);
    EXPECT_EQ(out->f.val, 0.125);
    const ntype vb = typ_desc(NTYPE_VARBINARY, 8);
    TypCastNode* bin = node();
    strings_.push_back(bin);
    const uint8_t b2[] = {0x01, 0x00};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b2), 0);
    ASSERT_EQ(cast(vb, bin, kD, &out), 0);
    EXPECT_EQ(out->f.val, 256.0);
    EXPECT_EQ(cast(typ_desc(14, 3), i32(0), kR, &out), -2004);
    EXPECT_EQ(cast(typ_desc(14, 3), i32(0), kD, &out), -6119);
}

TEST_F(TypCast, DecimalsFromEverySource)
{
    struct Case {
        ntype st;
        TypCastNode* src;
        uint16_t p, sc;
        int32_t rc;
        double value;
    } cases[] = {
        {kV, str("123.456"), 6, 2, 0, 123.46},
        {kV, str("-0.005"), 6, 2, 0, -0.01},
        {kV, str(std::string(320, ' ') + "5"), 3, 0, 0, 5},
        {kV, str("12345"), 4, 0, -6102, 0},
        {kI, i32(-42), 5, 1, 0, -42},
        {kB, i64(123456789012LL), 12, 0, 0, 123456789012.0},
        {kD, dbl(2.25), 3, 1, 0, 2.3},
        {kD, dbl(std::nan("")), 3, 1, -6102, 0},
        {kR, real(0.25f), 4, 2, 0, 0.25},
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
        TypCastNode* back = nullptr;
        ASSERT_EQ(cast(tt, out, kD, &back), 0) << "case " << i;
        EXPECT_DOUBLE_EQ(back->f.val, c.value) << "case " << i;
    }
}

TEST_F(TypCast, StringsFromEverySource)
{
    struct Case {
        ntype st;
        TypCastNode* src;
        uint16_t len;
        int32_t rc;
        const char* text;
    } cases[] = {
        {kI, i32(1234), 3, -6111, ""},
        {kI, i32(1234), 4, 0, "1234"},
        {kB, i64(-9000000000LL), 20, 0, "-9000000000"},
        {kD, dbl(1.5), 20, 0, "1.500000"},
        {kR, real(0.25f), 20, 0, "0.250000"},
        {kDec, dec("12.5"), 20, 0, "1.25E1"},
        {typ_desc(NTYPE_VARBINARY, 4), node(), 10, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(c.st, c.src, typ_desc(NTYPE_VARCHAR, c.len), &out), c.rc) << "case " << i;
        if (c.rc == 0)
            EXPECT_EQ(bytes(out), c.text) << "case " << i;
    }
    // blanks belong to the length; the count is kept
    TypCastNode* out = nullptr;
    ASSERT_EQ(cast(kV, str("ab", 2), typ_desc(NTYPE_CHAR, 4), &out), 0);
    EXPECT_EQ(bytes(out), "ab");
    EXPECT_EQ(out->s.n_blank, 2u);
    EXPECT_EQ(cast(kV, str("ab", 2), typ_desc(NTYPE_CHAR, 3), &out), -6111);
    // binaries print as hexadecimal without a prefix
    TypCastNode* bin = node();
    strings_.push_back(bin);
    const uint8_t b[] = {0x0A, 0xFF};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b), 0);
    ASSERT_EQ(cast(typ_desc(NTYPE_VARBINARY, 4), bin, kV, &out), 0);
    EXPECT_EQ(bytes(out), "0AFF");
    EXPECT_EQ(cast(typ_desc(NTYPE_VARBINARY, 4), bin, typ_desc(NTYPE_VARCHAR, 3), &out), -6111);
}

TEST_F(TypCast, BinariesFromTextAndIntegers)
{
    const ntype vb4 = typ_desc(NTYPE_VARBINARY, 4);
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        std::string want;
    } cases[] = {
        {kV, str("0x1F"), vb4, 0, "\x1F"},
        {kV, str("1F"), vb4, 0, "\x1F"},
        {kV, str("0X1f2"), vb4, 0, std::string("\x01\xF2", 2)},
        {kI, i32(255), vb4, 0, std::string("\x02\x55", 2)},
        {kB, i64(123456789), typ_desc(NTYPE_VARBINARY, 5), 0,
         std::string("\x01\x23\x45\x67\x89", 5)},
        {kB, i64(123456789), vb4, -6111, ""},
        {kV, str("0102030405"), vb4, -6111, ""},
        {kV, str("zz"), vb4, -6129, ""},
        {kDec, dec("1"), vb4, -6105, ""},
        {typ_desc(NTYPE_BLOB), node(), vb4, -6105, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        c.src->d.flag = DOP_FLAG_VALUE;
        TypCastNode* out = nullptr;
        const int32_t rc = cast(c.st, c.src, c.tt, &out);
        if (c.rc == -6129) {
            EXPECT_LT(rc, 0) << "invalid hex digits fail";
            continue;
        }
        EXPECT_EQ(rc, c.rc) << "case " << i;
        if (c.rc == 0)
            EXPECT_EQ(bytes(out), c.want) << "case " << i;
    }
}

TEST_F(TypCast, LobsDateTimesAndRowids)
{
    TypCastNode* out = nullptr;
    // LOB payloads: the header, then the data (blanks written out)
    ASSERT_EQ(cast(kV, str("C0FFEE"), typ_desc(NTYPE_BLOB), &out), 0);
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "\xC0\xFF\xEE");
    ASSERT_EQ(cast(kV, str("text", 3), typ_desc(NTYPE_CLOB), &out), 0);
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "text   ");
    ASSERT_EQ(cast(kI, i32(77), typ_desc(NTYPE_CLOB), &out), 0);
    EXPECT_EQ(bytes(out).substr(NBLOB_HDR_LEN), "77");
    EXPECT_EQ(cast(kI, i32(77), typ_desc(NTYPE_BLOB), &out), -6105);

    // date-times: text in, the same text out at the source's precision
    struct Case {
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
        ASSERT_EQ(cast(kV, str(t.in), tt, &out), 0) << t.in;
        TypCastNode* back = nullptr;
        ASSERT_EQ(cast(tt, out, kV, &back), 0) << t.in;
        EXPECT_EQ(bytes(back), t.out);
    }
    EXPECT_LT(cast(kV, str("2023-02-30"), typ_desc(NTYPE_DATE), &out), 0);
    EXPECT_EQ(cast(kD, dbl(1), typ_desc(NTYPE_DATE), &out), -6119);

    const ntype rowid = typ_desc(NTYPE_ROWID, 12);
    const std::string text = "AAAAAAAAAAAAAAAAAB";
    ASSERT_EQ(cast(kV, str(text), rowid, &out), 0);
    TypCastNode* back = nullptr;
    ASSERT_EQ(cast(rowid, out, kV, &back), 0);
    EXPECT_EQ(bytes(back), text);
    EXPECT_EQ(out->rd.val.rowno, 1);
    EXPECT_EQ(cast(kV, str(text, 1), rowid, &out), -2300) << "padded text";
    EXPECT_EQ(cast(kV, str(text.substr(1)), rowid, &out), -2300);
    EXPECT_EQ(cast(kI, i32(1), rowid, &out), -2300);
}

TEST_F(TypCast, DispatcherStatesAndFailures)
{
    TypCastNode* src = i32(5);
    for (uint32_t state : {0u, 8u, 3u, 5u, 6u}) {
        src->i.flag = state;
        TypCastNode* out = nullptr;
        EXPECT_EQ(cast(kI, src, kV, &out), 0) << state;
        EXPECT_EQ(out->s.flag, state);
        EXPECT_EQ(out->s.len, 0u);
        EXPECT_EQ(out->s.data, out->s.inline_data);
    }
    TypCastNode* out = nullptr;
    EXPECT_EQ(cast(kI, i32(5), typ_desc(NTYPE_INTERVAL_DT, 24, 0x326), &out), -6120);
    EXPECT_EQ(top(), -6120);
    EXPECT_EQ(cast(kI, i32(5), typ_desc(NTYPE_ARR), &out), -6120);
    EXPECT_EQ(cast(kV, str("x"), kI, &out), -2004);
    ASSERT_GE(depth(), 2u);
    EXPECT_STREQ(tstk_->entries[depth() - 1].func, "dop_data_cast_ex");
    EXPECT_STREQ(tstk_->entries[depth() - 2].func, "dop_data_cast_int");
    // the same type is copied whole
    ASSERT_EQ(cast(kV, str("same"), kV, &out), 0);
    EXPECT_EQ(bytes(out), "same");
    EXPECT_EQ(dop_data_can_cast(s(), &kI, &kV), 1);
    const ntype iv = typ_desc(NTYPE_INTERVAL_YM, 12, 0x126);
    EXPECT_EQ(dop_data_can_cast(s(), &kI, &iv), 0);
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
    void* saved = global_dta_hook[DTA_HOOK_TZ_CAST];
    global_dta_hook[DTA_HOOK_TZ_CAST] = reinterpret_cast<void*>(&typ_cast_tz);
    TypCastNode* out = nullptr;
    EXPECT_EQ(cast(kV, str("x"), typ_desc(NTYPE_DATETIME_TZ, 10, 3), &out), 0);
    EXPECT_EQ(cast(kV, str("x"), typ_desc(NTYPE_TIME_TZ, 7, 9), &out), -6102);
    EXPECT_EQ(typ_cast_tz_calls, 2);
    global_dta_hook[DTA_HOOK_TZ_CAST] = saved;
}

TEST_F(TypCast, InPlaceNumericCasts)
{
    struct Case {
        ntype st;
        TypCastNode* src;
        ntype tt;
        int32_t rc;
        double value;
    } cases[] = {
        {kI, i32(300), typ_desc(5, 1), -6102, 0},
        {kI, i32(-100), typ_desc(5, 1), 0, -100},
        {kB, i64(40000), typ_desc(6, 2), -6102, 0},
        {typ_desc(5, 1), i32(7), typ_desc(6, 2), 0, 7},
        {kB, i64(-5), kI, 0, -5},
        {kB, i64(1LL << 31), kI, -6102, 0},
        {kI, i32(-3), kB, 0, -3},
        {kB, i64(1 << 24), kR, 0, 16777216},
        {kD, dbl(1e39), kR, -6102, 0},
        {kD, dbl(0.5), kR, 0, 0.5},
        {kR, real(0.25f), kD, 0, 0.25},
        {kDec, dec("1"), kI, -6119, 0},
        {kI, i32(1), kI, -6119, 0},
        {kI, i32(1), kDec, -2004, 0},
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
    EXPECT_EQ(dop_data_cast(s(), nullptr, &kI, &kB, &null->d, &out->d), 0);
    EXPECT_EQ(out->b.flag, 0u);
}

TEST_F(TypCast, KeyBoundsFromDecimals)
{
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
        out.flag = 9;
        c.fn(&dec(c.value)->d, &out);
        EXPECT_EQ(out.flag, c.valid) << c.value;
        if (c.valid)
            EXPECT_EQ(out.val, c.bound) << c.value;
    }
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
        if (c.valid)
            EXPECT_EQ(out.val, c.bound) << c.value;
    }
}

TEST_F(TypCast, EqualityBoundsFromFloats)
{
    dop_int out{};
    dop_cvt_for_e_double_to_e_int(&dbl(3.5)->d, &out);
    EXPECT_EQ(out.flag, 0u);
    EXPECT_EQ(out.val, 3);
    dop_cvt_for_e_double_to_e_int(&dbl(-4.0)->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, -4);
    for (double bad : {1e20, -1e20, std::nan(""), std::numeric_limits<double>::infinity()}) {
        dop_cvt_for_e_double_to_e_int(&dbl(bad)->d, &out);
        EXPECT_EQ(out.flag, 0u) << bad;
    }
    dop_cvt_for_e_float_to_e_int(&real(16.0f)->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, 16);
    dop_cvt_for_e_int64_to_e_int(&i64(1LL << 31)->d, &out);
    EXPECT_EQ(out.flag, 0u);
    dop_cvt_for_e_int64_to_e_int(&i64(-(1LL << 31))->d, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.val, INT32_MIN);
    dop_real r{};
    dop_cvt_for_e_double_to_e_float(&dbl(0.5)->d, &r);
    EXPECT_EQ(r.flag, 1u);
    dop_cvt_for_e_double_to_e_float(&dbl(0.1)->d, &r);
    EXPECT_EQ(r.flag, 0u);
    dop_cvt_for_e_double_to_e_float(&dbl(1e300)->d, &r);
    EXPECT_EQ(r.flag, 0u) << "beyond the REAL range no key is equal";
    dop_cvt_for_e_dec_to_e_float(s(), &dec("0.25")->d, &r);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(r.val, 0.25f);
    dop_cvt_for_e_dec_to_e_float(s(), &dec("0.1")->d, &r);
    EXPECT_EQ(r.flag, 0u);
}

TEST_F(TypCast, DisplayText)
{
    char text[DOP_VALUE_STR_SIZE];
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
    EXPECT_EQ(std::string(text), std::string(125, 'k') + "..");
    TypCastNode* bin = node();
    strings_.push_back(bin);
    const uint8_t b[] = {0xAB, 0x01};
    ASSERT_EQ(binary_assign_const_ex(s(), mem_.get(), &bin->s, 2, b), 0);
    ASSERT_EQ(dop_value_to_str(s(), NTYPE_VARBINARY, &bin->d, text, 40), 0);
    EXPECT_STREQ(text, "0xAB01");
    std::strcpy(text, "kept");
    ASSERT_EQ(dop_value_to_str(s(), 4, &i32(1)->d, text, 40), 0);
    EXPECT_STREQ(text, "kept");
}

}  // namespace
