/* Literal-to-parameter rewriting: the rewritten texts, the descriptions
   and the values (integers and doubles as Python's struct packs them,
   decimals read back and compared with Python's decimal), the literals
   that stay text, the statements that are not rewritten, the rebuild
   modes, column encryption's markers and the value errors. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page_ids.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "statement/zpi_c2p.h"

namespace {

// Each test feeds SQL to zpi_gen_c2p_sql on one shared state and then reads three results from it:
// the rewritten text, the descriptions and the packed values of the literals taken out. The state
// owns these buffers and counts how much of each is used, so reset comes before each new statement
// to start the counts at zero, and TearDown releases the last set.
class Rewrite : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { zpi_free_c2p_ptrs(&st); }
    // The order of the parameters differs from zpi_init_c2p_info_low, which takes the server page,
    // lex, fe, as_dec and then mode. The defaults are the plain case: source layout kept, no
    // encryption marks, no numbers as decimals, no escape option, UTF-8 on both sides.
    void reset(int32_t mode = -1, uint8_t fe = 0, uint8_t as_dec = 0, uint8_t lex = 0,
               int32_t server = PG_UTF8)
    {
        zpi_free_c2p_ptrs(&st);
        zpi_init_c2p_info_low(&st, PG_UTF8, server, lex, fe, as_dec, mode);
    }
    static std::string hex(const uint8_t* p, uint32_t n)
    {
        static const char d[] = "0123456789abcdef";
        std::string out;
        // Bytes are written in memory order with the high half first, so the four-byte integer 5
        // reads 05000000.
        for (uint32_t i = 0; i < n; i++) {
            out += d[p[i] >> 4];
            out += d[p[i] & 15];
        }
        return out;
    }
    std::string descs() const { return hex(st.descs, st.descs_used); }
    std::string vals() const { return hex(st.vals, st.vals_used); }
    // Built from the recorded length, so a wrong text_len fails the comparison even if the
    // terminator is right. A missing text reads as empty.
    std::string text() const { return st.text != nullptr ? std::string(st.text, st.text_len) : ""; }

    // Zeroed here because the first reset frees the pointers before anything has set them.
    zpi_c2p_info st{};
};

TEST_F(Rewrite, LiteralsBecomeTypedValues)
{
    // A value is a two-byte length, low byte first, followed by its bytes: 0400 and then 05000000
    // for 5. A minus is folded into the value after an operator or an opening parenthesis, but
    // stays in the text as a subtraction after a column, as in "a - 5". The value -2147483648
    // still takes four bytes and -2147483649 takes eight.
    const struct {
        const char* sql;
        const char* text;
        const char* descs;
        const char* vals;
    } cases[] = {
        {"select * from t where a = 5 and b = 'x'", "select * from t where a = ? and b = ?",
         "00070000000400000000000000"
         "0002000000fc1f000000000000",
         "040005000000"
         "010078"},
        {"select * from t where a = -5", "select * from t where a = ?",
         "00070000000400000000000000", "0400fbffffff"},
        {"select a - 5 from t", "select a - ? from t", "00070000000400000000000000",
         "040005000000"},
        {"select * from t where a=(-2147483648)", "select * from t where a=(?)",
         "00070000000400000000000000", "040000000080"},
        {"update t set a = 3000000000", "update t set a = ?", "00080000000800000000000000",
         "0800005ed0b200000000"},
        {"delete from t where a <= -2147483649", "delete from t where a <= ?",
         "00080000000800000000000000", "0800ffffff7fffffffff"},
        {"insert into t values (1.5e-3, -2.5e10)", "insert into t values (?, ?)",
         "000b0000000800000000000000"
         "000b0000000800000000000000",
         "0800fa7e6abc7493583f"
         "0800000000e8764817c2"},
        {"call p(0x1F, X'20')", "call p(?, X'20')", "0012000000fc1f000000000000", "01001f"},
        {"select 'it''s', q'[a]b]' from t", "select ?, ? from t",
         "0002000000fc1f000000000000"
         "0002000000fc1f000000000000",
         "0400697427730300615d62"},
        {"select * from t where d = date '2020-01-01' order by 1",
         "select * from t where d = ? order by 1", "0002000000fc1f000000000000",
         "1300"},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(zpi_gen_c2p_sql(&st, c.sql), 0) << c.sql;
        EXPECT_EQ(text(), c.text) << c.sql;
        EXPECT_EQ(descs(), c.descs) << c.sql;
        // Only the beginning is compared, because the typed date case lists just its length, 0x13.
        // That is the 19 characters of the text compared in full after the loop.
        EXPECT_EQ(vals().substr(0, std::string(c.vals).size()), c.vals) << c.sql;
        EXPECT_EQ(st.minus, 0) << c.sql;
    }
    /* The typed literal: its four words joined by single blanks. */
    EXPECT_EQ(std::string(reinterpret_cast<char*>(st.vals) + 2, st.vals_used - 2),
              "date ' 2020-01-01 '");
    // The 1 behind ORDER BY is a column position and was not counted.
    EXPECT_EQ(st.n_lits, 1u);
}

TEST_F(Rewrite, DecimalsTravelInTheirStoredForm)
{
    /* Expected texts: format(Decimal(literal).normalize(), 'f') in Python. */
    const struct {
        const char* sql;
        const char* value;
    } cases[] = {
        {"select * from t where a = 12.50", "12.5"},
        {"select * from t where a = -12.50", "-12.5"},
        {"select * from t where a = 12345678901234567890", "12345678901234567890"},
        {"select * from t where a = -.001", "-0.001"},
    };
    // The values are decoded and compared as numbers, since 12.50 and 12.5 are equal but need not
    // look alike. The 20-digit case is there because it does not fit a signed 64-bit integer.
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(zpi_gen_c2p_sql(&st, c.sql), 0) << c.sql;
        EXPECT_EQ(descs(), "00090000000000000000000000") << c.sql;
        const uint32_t n = st.vals[0] | st.vals[1] << 8;
        // The length prefix and its bytes account for everything written, so exactly one value was
        // added.
        ASSERT_EQ(n + 2, st.vals_used);
        xdec x;
        ASSERT_EQ(xdec_move_from_nrec(nullptr, &x, st.vals + 2, n), 0) << c.sql;
        xdec expected;
        ASSERT_EQ(xdec_from_char(&expected, c.value, static_cast<uint32_t>(strlen(c.value))), 0);
        EXPECT_EQ(xdec_cmp(&x, &expected), 0) << c.sql;
    }
    /* Numbers as decimals: integers and doubles too. */
    reset(-1, 0, 1);
    // Without the option 7 would travel as an integer and 1e2 as a double; here both get the
    // decimal description.
    ASSERT_EQ(zpi_gen_c2p_sql(&st, "select * from t where a = 7 and b = 1e2"), 0);
    EXPECT_EQ(descs(), "00090000000000000000000000"
                       "00090000000000000000000000");
}

// These literals are part of the statement's shape: comparisons of two constants, row limits, and
// positions in ORDER BY and GROUP BY. Comparing with the input also checks that quoted and
// bracketed names come through unchanged.
TEST_F(Rewrite, LiteralsThatStayText)
{
    const char* const same[] = {
        "select * from t where 1 = 1",
        "select * from t where rownum < 10",
        "select * from t limit 10",
        "select * from t limit -10, 5",
        "select a from t order by 2",
        "select a from t group by a, 2 order by 'it''s'",
        "select \"A\", [b] from t",
        "select * from t where d = date '2020-01-01'",
    };
    for (const char* sql : same) {
        reset();
        ASSERT_EQ(zpi_gen_c2p_sql(&st, sql), 0) << sql;
        EXPECT_EQ(text(), sql);
        EXPECT_EQ(st.n_lits, 0u) << sql;
    }
    /* With the escape option the body comes unescaped and is doubled again. */
    reset(-1, 0, 0, 1);
    ASSERT_EQ(zpi_gen_c2p_sql(&st, "select a from t order by 'it''s'"), 0);
    EXPECT_EQ(text(), "select a from t order by 'it''s'");
    /* ... and its backslashes and NULs are escaped again. */
    reset(-1, 0, 0, 1);
    // After C++ unescaping the input holds two backslashes, a backslash with 0, and a backslash
    // with a quote. The first two come back as they were, but the quote comes back doubled instead
    // of with its backslash.
    ASSERT_EQ(zpi_gen_c2p_sql(&st, "select a from t order by 'a\\\\b\\0c\\'d'"), 0);
    EXPECT_EQ(text(), "select a from t order by 'a\\\\b\\0c''d'");
}

// The result -2 means that the statement is left alone, which a WITH after a semicolon causes as
// well as one at the start, and so does blank or empty input. An unfinished string is an error,
// -1. EXPLAIN is rewritten and also sets as_exec.
TEST_F(Rewrite, OnlyKnownStatementsAreRewritten)
{
    const struct {
        const char* sql;
        int32_t rc;
        uint8_t as_exec;
    } cases[] = {
        {"with x as (select 1) select * from x", -2, 0},
        {"select 1 from t; with y as (select 2) select 3", -2, 0},
        {"  ", -2, 0},
        {"", -2, 0},
        {"explain select * from t where a = 1", 0, 1},
        {"select 1 from t; select 2 from u", 0, 0},
        {"select 'abc", -1, 0},
    };
    for (const auto& c : cases) {
        reset();
        EXPECT_EQ(zpi_gen_c2p_sql(&st, c.sql), c.rc) << c.sql;
        EXPECT_EQ(st.as_exec, c.as_exec) << c.sql;
    }
}

// Mode -1 keeps blanks, line breaks and comments of the source. Modes 0 and 1 drop them and join
// the words with single blanks, and mode 1 leaves one more blank at the end.
TEST_F(Rewrite, RebuildModes)
{
    const char* sql = "select  a /* c */ from t\nwhere b = - 5";
    const struct {
        int32_t mode;
        const char* text;
    } cases[] = {
        /* The blank after the dropped minus stays. */
        {-1, "select  a /* c */ from t\nwhere b =  ?"},
        {0, "select a from t where b = ?"},
        {1, "select a from t where b = ? "},
    };
    for (const auto& c : cases) {
        reset(c.mode);
        ASSERT_EQ(zpi_gen_c2p_sql(&st, sql), 0);
        EXPECT_EQ(text(), c.text) << c.mode;
        // The layout must not affect the value: "- 5" gives -5 in all three modes.
        EXPECT_EQ(vals(), "0400fbffffff") << c.mode;
    }
}

TEST_F(Rewrite, ColumnEncryptionMarksAndKeepsDecimalText)
{
    reset(-1, 1);
    ASSERT_EQ(zpi_gen_c2p_sql(&st, "insert into t values (1, -2.50, 'x')"), 0);
    EXPECT_EQ(text(), "insert into t values ( :<?> ,  :<?> ,  :<?> )");
    EXPECT_EQ(descs(), "00070000000400000000000000"
                       "0002000000fc1f000000000000"
                       "0002000000fc1f000000000000");
    // The decimal is sent as the five characters -2.50, sign and trailing zero included, under the
    // same description as the string 'x'. The integer is still packed as four bytes.
    EXPECT_EQ(vals(), "040001000000"
                      "05002d322e3530"
                      "010078");
}

TEST_F(Rewrite, ValuesAreConvertedToTheServerCodePage)
{
    reset(-1, 0, 0, 0, PG_GBK);
    ASSERT_EQ(zpi_gen_c2p_sql(&st, "select * from t where a = '\xe4\xb8\xad'"), 0);
    // Three UTF-8 bytes become two GBK bytes, and the length prefix counts the converted bytes.
    EXPECT_EQ(vals(), "0200d6d0");
    reset(-1, 0, 0, 0, PG_GBK);
    // The character lacks its third byte, so it cannot be converted.
    EXPECT_EQ(zpi_c2p_add_val(&st, "\xe4\xb8", 2, CLEX_STR), -70009);
}

TEST_F(Rewrite, ValueErrorsAndLimits)
{
    EXPECT_EQ(zpi_c2p_add_val(&st, "'", 1, CLEX_MARK), -70013);
    const std::string long_str(8189, 's');
    // 8188 bytes is the longest string accepted. The refused calls before it are not counted, so
    // n_lits is 1 afterwards.
    EXPECT_EQ(zpi_c2p_add_val(&st, long_str.data(), 8189, CLEX_STR), -70005);
    EXPECT_EQ(zpi_c2p_add_val(&st, long_str.data(), 8188, CLEX_STR), 0);
    EXPECT_EQ(st.n_lits, 1u);
    reset();
    // The same limit reached through a whole statement comes back as the general -1.
    EXPECT_EQ(zpi_gen_c2p_sql(&st, ("select '" + long_str + "'").c_str()), -1);

    /* 196,607 literals are the most one statement may carry. */
    for (uint32_t n : {0x2FFFFu, 0x30000u}) {
        std::string sql = "select 1";
        sql.reserve(n * 2 + 16);
        // The text already starts with one literal, so the loop adds n - 1 more to reach exactly
        // n.
        for (uint32_t i = 1; i < n; i++)
            sql += ",1";
        reset();
        EXPECT_EQ(zpi_gen_c2p_sql(&st, sql.c_str()), n <= 0x2FFFFu ? 0 : -1) << n;
    }
    // Read after the refused statement: the literal that went over the limit has been counted.
    EXPECT_EQ(st.n_lits, 0x30000u);
}

TEST_F(Rewrite, OperatorsAndConstants)
{
    EXPECT_TRUE(zpi_opt_node_is_op("<>", 2, CLEX_WORD));
    EXPECT_FALSE(zpi_opt_node_is_op("<>", 2, CLEX_MARK));
    EXPECT_FALSE(zpi_opt_node_is_op("+", 1, CLEX_WORD));
    // The length decides, not the terminator: two bytes starting with "<" do not form an operator.
    EXPECT_FALSE(zpi_opt_node_is_op("<", 2, CLEX_WORD));
}

} // namespace
