/* Casts beside PostgreSQL 15: the table that pg_cast_cases.py wrote from a
   live server (integer range edges, numeric rounding and overflow,
   numeric and float8 into integers, float8 into float4, leap days and
   month ends) read through this library's casts. A refusal there is a
   refusal here; a result there is the same value here. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "scalar/xdec.h"
#include "scalar/xdec_fit.h"
#include "typ_fixture.h"
#include "types/nstr.h"
#include "types/typ_cast.h"

namespace {

using ziz_test::typ_desc;

struct TypPgCase {
    char kind;
    const char* text;
    const char* target;
    const char* result;
};

const TypPgCase kTypPgCases[] = {
#include "pg_cast_cases.inc"
};

union TypPgNode {
    dop_data d;
    dop_int i;
    dop_real r;
    dop_bigint b;
    dop_double f;
    dop_dec x;
    dop_time t;
    dop_nstr s;
    uint8_t raw[96];
};

ntype typ_pg_target(const std::string& name)
{
    if (name == "int2")
        return typ_desc(NTYPE_SMALLINT, 2);
    if (name == "int4")
        return typ_desc(NTYPE_INT, 4);
    if (name == "int8")
        return typ_desc(NTYPE_BIGINT, 8);
    if (name == "float4")
        return typ_desc(NTYPE_REAL, 4);
    if (name == "date")
        return typ_desc(NTYPE_DATE, 3);
    if (name == "timestamp")
        return typ_desc(NTYPE_DATETIME, 8, 6);
    const int p = std::atoi(name.c_str() + 8);
    const int s = std::atoi(std::strchr(name.c_str(), ',') + 1);
    return typ_desc(NTYPE_DEC, static_cast<uint16_t>(p), static_cast<uint16_t>(s));
}

class TypCastPg : public ziz_test::TypTest {
protected:
    /* A text node kept inline: it points into itself, so it is filled
       where it lives. */
    static void text_node(TypPgNode* n, const char* text)
    {
        *n = TypPgNode{};
        n->s.flag = DOP_FLAG_VALUE;
        n->s.len = static_cast<uint32_t>(std::strlen(text));
        std::memcpy(n->s.inline_data, text, n->s.len);
        n->s.data = n->s.inline_data;
    }
};

TEST_F(TypCastPg, CastsAgreeWithPostgreSQL)
{
    const ntype vc = typ_desc(NTYPE_VARCHAR, 48);
    for (const auto& c : kTypPgCases) {
        const std::string what = std::string(1, c.kind) + " '" + c.text + "' -> " + c.target;
        TypPgNode src{};
        ntype st{};
        if (c.kind == 'T') {
            text_node(&src, c.text);
            st = vc;
        } else if (c.kind == 'N') {
            st = typ_desc(NTYPE_DEC);
            src.x.flag = DOP_FLAG_VALUE;
            ASSERT_EQ(xdec_from_char_with_len_prec(nullptr, c.text,
                                                   static_cast<uint32_t>(std::strlen(c.text)), 0,
                                                   0, '.', &src.x.val),
                      0)
                << what;
        } else {
            st = typ_desc(NTYPE_DOUBLE, 8);
            src.f.flag = DOP_FLAG_VALUE;
            src.f.val = std::strtod(c.text, nullptr);
        }
        const ntype tt = typ_pg_target(c.target);
        TypPgNode out{};
        out.s.data = out.s.inline_data;
        const int32_t rc = dop_data_cast_ex(s(), nullptr, &st, &tt, &src.d, &out.d);
        if (c.result == nullptr) {
            EXPECT_LT(rc, 0) << what;
            continue;
        }
        ASSERT_EQ(rc, 0) << what;
        switch (tt.code) {
        case NTYPE_SMALLINT: case NTYPE_INT:
            EXPECT_EQ(out.i.val, std::stoll(c.result)) << what;
            break;
        case NTYPE_BIGINT: EXPECT_EQ(out.b.val, std::stoll(c.result)) << what; break;
        case NTYPE_REAL: EXPECT_EQ(out.r.val, std::strtof(c.result, nullptr)) << what; break;
        case NTYPE_DEC: {
            xdec want{};
            ASSERT_EQ(xdec_from_char_with_len_prec(nullptr, c.result,
                                                   static_cast<uint32_t>(std::strlen(c.result)),
                                                   0, 0, '.', &want),
                      0);
            EXPECT_EQ(xdec_cmp(&out.x.val, &want), 0) << what << " gave PostgreSQL " << c.result;
            break;
        }
        default: {
            // PostgreSQL's text of the value reads back to the same date-time
            TypPgNode pg, back{};
            text_node(&pg, c.result);
            ASSERT_EQ(dop_data_cast_ex(s(), nullptr, &vc, &tt, &pg.d, &back.d), 0) << what;
            EXPECT_EQ(std::memcmp(&out.t.val, &back.t.val, sizeof out.t.val), 0) << what;
        }
        }
    }
}

}  // namespace
