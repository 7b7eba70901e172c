/* Concatenation, truncation, fitting and comparison of string and binary
   payloads, against the settings that change them. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "../scalar/charset_state.h"
#include "scalar/calc_var.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"

namespace {

using ziz_test::CountingObj;
using ziz_test::DtaVarGuard;

// Exercises joining, truncating, fitting and comparing of payload nodes, largely as case tables
// that set the modes, build the nodes and check return code, length, blank count and top error.
// Operands come from str() and bin(), which allocate through one counting memory object and
// register the node, so that TearDown can clear them all and then demand that no buffer is live. A
// text node keeps trailing blanks as a count beside its length, while a binary node keeps them as
// data. The modes are process-wide settings, so the case loops set them before each call.
const uint8_t* ops_u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The operations run against host_, which has stk2_ attached as its error stack, so top() reports
// what was pushed through that session.
class StrOps : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, stk2_.get(), 1);
    }
    void TearDown() override
    {
        // Payloads go back before the live count is checked, and the nodes, which come from plain
        // new, are deleted last because clearing still reads them.
        for (dop_nstr* n : made_)
            nstr_clear(s(), mem.get(), n);
        EXPECT_EQ(mem.live(), 0u);
        for (dop_nstr* n : made_)
            delete n;
    }
    void* s() { return &host_; }
    int32_t top() const
    {
        return stk2_->count == 0 ? 0 : stk2_->entries[stk2_->count - 1].code;
    }
    /* A value node of the text (trailing blanks counted off), or null. */
    dop_nstr* str(const std::string& text, uint32_t state = 1)
    {
        auto* n = new dop_nstr{};
        n->data = n->inline_data;
        made_.push_back(n);
        EXPECT_EQ(nstr_assign_const_ex(s(), mem.get(), n, uint32_t(text.size()), ops_u8(text)), 0);
        // The state is written after the bytes, so a node can carry both a null state and a text.
        // Keep such texts within 48 bytes: clearing a node in state 0 or 8 frees nothing, and a
        // heap buffer would fail the live check in TearDown.
        n->flag = state;
        return n;
    }
    dop_nstr* bin(const std::string& bytes)
    {
        auto* n = str("");
        EXPECT_EQ(binary_assign_const_ex(s(), mem.get(), n, uint32_t(bytes.size()), ops_u8(bytes)), 0);
        return n;
    }
    static std::string text(const dop_nstr* n)
    {
        // One byte more than length plus blanks, for the NUL the reader writes; the resize then
        // drops it, as the returned count excludes it.
        std::string out(n->len + n->n_blank + 1, '\0');
        out.resize(nstr_set_str_value(out.data(), nullptr, n));
        return out;
    }
    // Sets the compatible mode in both the variable block and the live parameter, so that code
    // reading either one sees the same value.
    void mode(uint32_t compatible)
    {
        dta_dll_var_init(1000, 8912, 0, 1024, 1, 0, 0, 0, compatible, 0, 0, 0, 0);
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, compatible);
    }

    DtaVarGuard guard_;
    CountingObj mem;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk2_ = std::make_unique<zqerr_stk>();
    std::vector<dop_nstr*> made_;
};

TEST_F(StrOps, JoinNullAndEmptyOperands)
{
    // In null_mode 0 a null operand counts as empty and the result is null just when both are; in
    // null_mode 1 a single null operand is enough. In compatible mode 2 an empty result turns null
    // as well, but a lone blank does not count as empty.
    struct Case {
        bool left_null, right_null;
        const char *left, *right;
        int32_t null_mode;
        uint32_t compatible;
        bool result_null;
        const char* want;
    } cases[] = {
        {true, false, "", "x", 0, 0, false, "x"},
        {false, true, "x ", "", 0, 0, false, "x "},
        {true, false, "", "x", 1, 0, true, ""},
        {true, true, "", "", 0, 0, true, ""},
        {false, false, "", "", 0, 2, true, ""},
        {false, false, "", "", 0, 0, false, ""},
        {false, false, "", " ", 0, 2, false, " "},
        {false, false, "ab  ", "cd ", 0, 0, false, "ab  cd "},
    };
    for (const auto& c : cases) {
        mode(c.compatible);
        // The old content makes a join that leaves its result untouched show up as "stale".
        dop_nstr* r = str("stale");
        dop_nstr* l = str(c.left, c.left_null ? 0 : 1);
        dop_nstr* rt = str(c.right, c.right_null ? 0 : 1);
        ASSERT_EQ(nstr_add(s(), mem.get(), r, l, rt, c.null_mode), 0);
        EXPECT_EQ(DOP_FLAG_IS_NULL(r->flag), c.result_null) << c.left << "|" << c.right;
        if (!c.result_null) {
            EXPECT_EQ(text(r), c.want);
        }
        dop_nstr* rb = str("stale");
        ASSERT_EQ(nbin_add(s(), mem.get(), rb, l, rt, c.null_mode), 0);
        EXPECT_EQ(DOP_FLAG_IS_NULL(rb->flag), c.result_null);
    }
}

TEST_F(StrOps, JoinBeyondTheLimit)
{
    const std::string big(20000, 'g');
    dop_nstr* r = str("");
    zqerr_stk_clear(&host_.err);
    // 20000 + 20000 = 40000 bytes exceed the 32767 limit. Both joins return -6108 and leave the
    // result empty, but the text join also pushes the error while the binary join just returns it.
    EXPECT_EQ(nstr_add(s(), mem.get(), r, str(big), str(big), 0), -6108);
    EXPECT_EQ(r->len, 0u);
    EXPECT_EQ(top(), -6108);
    zqerr_stk_clear(&host_.err);
    dop_nstr* b = str("");
    EXPECT_EQ(nbin_add(s(), mem.get(), b, bin(big), bin(big), 0), -6108);
    EXPECT_EQ(b->len, 0u);
    EXPECT_EQ(top(), 0);
    /* Exactly 32767 joined bytes fit, and land on the heap once. */
    const int64_t before = mem.allocs();
    ASSERT_EQ(nstr_add(s(), mem.get(), r, str(std::string(16383, 'a')),
                       str(std::string(16384, 'b')), 0),
              0);
    EXPECT_EQ(r->len, 32767u);
    // Two allocations belong to the operands, built after the count was taken, and one to the
    // result.
    EXPECT_EQ(mem.allocs() - before, 3);
    ASSERT_EQ(nbin_add(s(), mem.get(), b, bin("\x01\x02"), bin(std::string(47, 'z')), 0), 0);
    EXPECT_EQ(b->len, 49u);
    EXPECT_TRUE(mem.owns(b->data));
    // Both operands (2 and 47 bytes) fit inline, so the refused allocation can be no other than
    // the one for the 49-byte result.
    mem.fail_after(0);
    EXPECT_EQ(nbin_add(s(), mem.get(), b, bin("\x01\x02"), bin(std::string(47, 'z')), 0), -503);
}

class StrOpsUtf8 : public StrOps {
protected:
    // The calculation variables and the character function table are globals, so they are saved
    // before being switched to UTF-8 and put back in TearDown for the tests that follow.
    void SetUp() override
    {
        StrOps::SetUp();
        saved_var_ = global_calc_var;
        saved_fun_ = zq_mb_char_fun;
        global_calc_var.char_code = CALC_CHAR_CODE_UTF8;
        zq_init_mb_char_fun(nullptr);
        zq_init_mb_char_fun_ex();
    }
    void TearDown() override
    {
        global_calc_var = saved_var_;
        zq_mb_char_fun = saved_fun_;
        ziz_test::set_live(INI_PARA_CHAR_CHECK_INTEGRATED, 1);
        StrOps::TearDown();
    }
    calc_var_t saved_var_{};
    zq_mb_char_fun_t saved_fun_{};
};

TEST_F(StrOpsUtf8, CutLastCharacterInAJoin)
{
    const std::string cut = "a\xE4\xB8";
    struct Case {
        uint32_t check, compatible;
        int32_t rc;
        // With the check on, mode 7 refuses the incomplete character and modes 0 and 2 drop its
        // two bytes; with the check off they are joined as they are. The last literal is split
        // because "\xB8b" would be read as one longer hex escape.
        const char* want;
    } cases[] = {{1, 7, -6819, ""}, {1, 0, 0, "ab"}, {1, 2, 0, "ab"},
                 {0, 7, 0, "a\xE4\xB8" "b"}};
    for (const auto& c : cases) {
        ziz_test::set_live(INI_PARA_CHAR_CHECK_INTEGRATED, c.check);
        mode(c.compatible);
        dop_nstr* r = str("");
        zqerr_stk_clear(&host_.err);
        EXPECT_EQ(nstr_add(s(), mem.get(), r, str(cut), str("b"), 0), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(text(r), c.want);
        } else {
            EXPECT_EQ(top(), -6819);
        }
    }
}

TEST_F(StrOps, TruncationMovesInlineAndRecountsBlanks)
{
    dop_nstr* n = str(std::string(30, 'x') + std::string(10, ' ') + std::string(20, 'y'));
    ASSERT_TRUE(mem.owns(n->data));
    // The first 40 bytes are 30 'x' and 10 blanks, so blanks that were inside the value become
    // trailing and move to the count. What is left fits inline and the heap buffer is released.
    nstr_trunc_value(s(), mem.get(), n, 40);
    EXPECT_EQ(n->data, n->inline_data);
    EXPECT_EQ(n->len, 30u);
    EXPECT_EQ(n->n_blank, 10u);
    EXPECT_EQ(mem.live(), 0u);
    nstr_trunc_value(s(), mem.get(), n, 0);
    EXPECT_EQ(n->len, 0u);
    EXPECT_EQ(n->n_blank, 0u);
    dop_nstr* b = bin(std::string(60, '\x20'));
    // 49 bytes stay on the heap and 48 move inline. Being binary, the 0x20 bytes remain data and
    // the blank count stays 0.
    nstr_trunc_value_for_binary(s(), mem.get(), b, 49);
    EXPECT_TRUE(mem.owns(b->data));
    EXPECT_EQ(b->len, 49u);
    nstr_trunc_value_for_binary(s(), mem.get(), b, 48);
    EXPECT_EQ(b->data, b->inline_data);
    EXPECT_EQ(b->len, 48u);
    EXPECT_EQ(b->n_blank, 0u);
}

TEST_F(StrOps, FittingToADeclaredLength)
{
    // CHAR and BINARY values are filled up by raising the blank count: "ab" in CHAR(5) becomes 2 +
    // 3. Surplus blanks are dropped in mode 0 but refused in mode 2. An overlong value is refused
    // unchanged, or cut in mode 4 with tolerance on: "abcd ef" is cut to "abcd ", hence 4 + 1.
    // VARCHAR is left as it is, even when too long.
    struct Case {
        const char* value;
        uint16_t code, len;
        uint32_t compatible, tolerant;
        int32_t rc;
        uint32_t len_after, blanks_after;
    } cases[] = {
        {"ab", NTYPE_CHAR, 5, 0, 0, 0, 2, 3},
        {"ab     ", NTYPE_CHAR, 5, 0, 0, 0, 2, 3},
        {"ab     ", NTYPE_CHAR, 5, 2, 0, -6108, 2, 5},
        {"ab   ", NTYPE_CHAR, 5, 2, 0, 0, 2, 3},
        {"abcdef", NTYPE_CHAR, 5, 0, 0, -6108, 6, 0},
        {"abcdef", NTYPE_CHAR, 5, 4, 1, 0, 5, 0},
        {"abcd ef", NTYPE_CHAR, 5, 4, 1, 0, 4, 1},
        {"abcdefgh", NTYPE_VARCHAR, 5, 0, 0, 0, 8, 0},
        {"ab", NTYPE_BINARY, 4, 0, 0, 0, 2, 2},
    };
    for (const auto& c : cases) {
        mode(c.compatible);
        global_dta_var.my_fault_tolerant = c.tolerant;
        dop_nstr* n = str(c.value);
        ntype t{};
        t.code = c.code;
        t.len = c.len;
        zqerr_stk_clear(&host_.err);
        EXPECT_EQ(nstr_adjust_n_blanks(s(), mem.get(), n, &t), c.rc) << c.value << " " << c.code;
        EXPECT_EQ(n->len, c.len_after) << c.value;
        EXPECT_EQ(n->n_blank, c.blanks_after) << c.value;
        EXPECT_EQ(top(), c.rc);
    }
    // The same eight bytes would be too long for CHAR(2) as a value; a null node is accepted
    // without a length check.
    dop_nstr* null_node = str("abcdefgh", 0);
    ntype t{};
    t.code = NTYPE_CHAR;
    t.len = 2;
    EXPECT_EQ(nstr_adjust_n_blanks(s(), mem.get(), null_node, &t), 0);
}

TEST_F(StrOpsUtf8, FittingToACharacterLength)
{
    const std::string two = "\xC3\xA9\xC3\xA9";  /* two characters, four bytes */
    // char_len counts characters and len limits bytes. Two characters padded to five need 4 + 3 =
    // 7 bytes, which fits 20 but not 6; in that failing case the node already carries the three
    // blanks. Cutting to one character leaves two bytes.
    struct Case {
        std::string value;
        uint16_t char_len, len;
        uint32_t compatible, tolerant;
        int32_t rc;
        uint32_t len_after, blanks_after;
    } cases[] = {
        {two, 5, 20, 0, 0, 0, 4, 3},
        {two, 5, 6, 0, 0, -6108, 4, 3},
        {two + "     ", 3, 20, 2, 0, -6108, 4, 5},
        {two + " ", 3, 20, 2, 0, 0, 4, 1},
        {two + "x", 2, 20, 0, 0, -6108, 5, 0},
        {two + "x", 1, 20, 4, 1, 0, 2, 0},
    };
    for (const auto& c : cases) {
        mode(c.compatible);
        global_dta_var.my_fault_tolerant = c.tolerant;
        dop_nstr* n = str(c.value);
        ntype t{};
        t.code = NTYPE_CHAR;
        t.scale = 8;
        t.len = c.len;
        t.char_len = c.char_len;
        zqerr_stk_clear(&host_.err);
        EXPECT_EQ(nstr_adjust_n_blanks(s(), mem.get(), n, &t), c.rc) << c.char_len;
        EXPECT_EQ(n->len, c.len_after) << c.char_len;
        EXPECT_EQ(n->n_blank, c.blanks_after) << c.char_len;
        EXPECT_EQ(top(), 0) << "the character fit pushes nothing";
    }
}

TEST_F(StrOps, CompareTrailingBlanks)
{
    host_.blk.flag_word = 0xABCD000000000001ull;
    dop_nstr* ab2 = str("ab  ");
    dop_nstr* ab = str("ab");
    EXPECT_EQ(nstr_cmp(s(), ab2, ab, 0x100), 0);
    // Values equal apart from their trailing blanks set bit 0x400 in the session's flag word and
    // leave its other bits alone. The no_nullflag variant and the blank-sensitive comparisons do
    // not touch the word, and a null session is accepted.
    EXPECT_EQ(host_.blk.flag_word, 0xABCD000000000401ull);
    host_.blk.flag_word = 0;
    EXPECT_EQ(nstr_cmp_no_nullflag(s(), ab2, ab, 0x100), 0);
    EXPECT_EQ(host_.blk.flag_word, 0u);
    EXPECT_EQ(nstr_cmp(nullptr, ab2, ab, 0x100), 0);
    EXPECT_EQ(nstr_cmp_with_blank(s(), ab2, ab, 0x100), 1);
    EXPECT_EQ(nstr_cmp_with_blank(s(), ab, ab2, 0x100), -1);
    EXPECT_EQ(nstr_cmp_with_blank_no_nullflag(s(), ab, ab, 0x100), 0);
    EXPECT_EQ(host_.blk.flag_word, 0u);
    // A null-state operand on either side gives 2, which is outside the -1, 0, 1 order, so callers
    // must test for it before using the sign.
    EXPECT_EQ(nstr_cmp(s(), str("x", 0), ab, 0x100), 2);
    EXPECT_EQ(nstr_cmp_with_blank(s(), ab, str("x", 8), 0x100), 2);
    EXPECT_EQ(nstr_cmp(s(), str("Ab"), ab, 0x100), -1);
    EXPECT_EQ(nstr_cmp(s(), str("Ab"), ab, 0x200), 0);
}

TEST_F(StrOps, SecondPhaseByBlankMode)
{
    // With blank mode off, "ab" is a prefix of the right value and sorts first. With it on, the
    // left blanks take part: against "ab\x01" the blank 0x20 is greater than 0x01 and the result
    // flips to 1, while 'x' and 'c' are still greater than a blank.
    struct Case {
        std::string right;
        int32_t off, on;
    } cases[] = {{std::string("ab\x01", 3), -1, 1}, {"ab x", -1, -1}, {"ab  x", -1, -1},
                 {"ab c", -1, -1}, {"abc", -1, -1}};
    dop_nstr* ab2 = str("ab  ");
    for (uint32_t on : {0u, 1u}) {
        dta_dll_var_init(1000, 8912, 0, 1024, 1, 0, 0, 0, 0, 0, on, 0, 0);
        for (const auto& c : cases) {
            dop_nstr* r = str(c.right);
            EXPECT_EQ(nstr_cmp(s(), ab2, r, 0x100), on ? c.on : c.off) << c.right << " " << on;
            EXPECT_EQ(nstr_cmp(s(), r, ab2, 0x100), -(on ? c.on : c.off)) << c.right;
        }
        /* Without trailing blanks the shorter value is the smaller. */
        EXPECT_EQ(nstr_cmp(s(), str("ab"), str("ab c"), 0x100), -1);
    }
    dta_dll_var_init(1000, 8912, 1, 1024, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(nstr_cmp(s(), ab2, str("ab x"), 0x100), -1);
}

TEST_F(StrOps, BinaryOrder)
{
    // Bytes compare unsigned and the first difference decides before length does, so 02 is above
    // 01 FF. A prefix sorts first, except in mode 3, where extra trailing zero bytes make no
    // difference. Values holding zero bytes need the explicit length, as a plain literal would end
    // at the first one.
    struct Case {
        std::string a, b;
        int32_t plain, mssql;
    } cases[] = {{std::string("\x01\x02", 2), std::string("\x01\x02\x00\x00", 4), -1, 0},
        {"", "", 0, 0}, {"", std::string("\0", 1), -1, 0}, {std::string("\0\0", 2), "\x01", -1, -1},
        {"\x02", "\x01\xFF", 1, 1}, {"\xFF", "\x01", 1, 1}, {"\x01", "", 1, 1}};
    for (uint32_t m : {0u, 3u}) {
        mode(m);
        for (const auto& c : cases) {
            const int32_t want = m == 3 ? c.mssql : c.plain;
            EXPECT_EQ(nbin_cmp(s(), bin(c.a), bin(c.b)), want) << m;
            EXPECT_EQ(nbin_cmp(s(), bin(c.b), bin(c.a)), -want) << m;
        }
    }
    EXPECT_EQ(nbin_cmp(s(), str("", 0), bin("\x01")), 2);
}

}  // namespace
