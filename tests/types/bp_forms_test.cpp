/* The break-point value form: hand-typed bytes, sizes equal to the bytes
   written, and the shortened form around "...". */
#include "types/dop_bp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value_node.h"

namespace {

class BpForms : public ziz_test::ValueTest {};

TEST_F(BpForms, WholeValues)
{
    ziz_test::ValueNode word;
    word.i.flag = DOP_FLAG_VALUE;
    word.i.val = 300;
    ziz_test::ValueNode yes = word;
    yes.i.val = 1;
    ziz_test::ValueNode rowid;
    rowid.id.flag = DOP_FLAG_VALUE;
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
        EXPECT_EQ(out[n], 0xEE);
        EXPECT_EQ(dop_data_pack_calc_size_for_bp(&c.node.d, c.code), n);
    }
}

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
        ASSERT_EQ(n, c.written);
        EXPECT_EQ(out[n], 0xEE);
        if (n == 0)
            continue;
        const bool text = c.code != NTYPE_VARBINARY;
        if (text) {
            EXPECT_EQ(ziz_test::value_show(out, 2), "0100");
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + (text ? 2 : 0), n - (text ? 2 : 0)),
                  c.want);
    }
}

}  // namespace
