/* Prepare without a server: keyword quoting of the stored text and its
   buffer, the quote replacement, the deferred description that counts
   markers into the IPD, the argument checks and the server choice of an
   execution. */
#include <gtest/gtest.h>

#include <string>

#include "client/module.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_state.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

// Most tests call the prepare steps directly on the fixture's statement and then look at its
// stored text, its IPD or its diagnostics.
class PrepareLocal : public StmtFixture {
protected:
    // The keyword list is set without a connection, so it does not belong to the fixture's
    // statement; left in place, words such as LEVEL would still be quoted in later tests.
    void TearDown() override
    {
        zpi_mdl_free_key_words_hash(nullptr, 1);
        StmtFixture::TearDown();
    }
    // Taken by length, so the comparison does not depend on a terminator.
    std::string stored() const { return std::string(s->sql, s->sql_len); }
    int32_t code() { return first_code(s->diag); }
};

TEST_F(PrepareLocal, ConfiguredKeywordsAreQuoted)
{
    // The list mixes case and has a blank after the comma. Words match in either case and are
    // stored in upper case inside the quotes.
    zpi_mdl_set_key_words(nullptr, "level, Size", 1);
    // Text inside quotes stays as it is, also past a doubled quote and when the quote never
    // closes. A keyword directly followed by a quote, or only part of a longer word, is no match.
    const struct {
        const char* sql;
        const char* stored;
    } cases[] = {
        {"select level from t", "select \"LEVEL\" from t"},
        {"select a from t order by size", "select a from t order by \"SIZE\""},
        {"select 'level', \"level\" from t", "select 'level', \"level\" from t"},
        {"select 'it''s level' from t where x=level", "select 'it''s level' from t where x=\"LEVEL\""},
        {"select level'x' from t", "select level'x' from t"},
        {"select levels, xlevel from t", "select levels, xlevel from t"},
        {"select 'open", "select 'open"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(zpi_stmt_cache_sql(s, c.sql), 70000) << c.sql;
        EXPECT_EQ(stored(), c.stored);
    }
    /* A word of 33 bytes is never looked up, one of 32 is. */
    const std::string w32(32, 'K');
    const std::string w33(33, 'K');
    // Both words are in the list, so only the length limit can keep the longer one unquoted.
    zpi_mdl_set_key_words(nullptr, (w32 + "," + w33).c_str(), 1);
    ASSERT_EQ(zpi_stmt_cache_sql(s, ("x " + w32 + " " + w33).c_str()), 70000);
    EXPECT_EQ(stored(), "x \"" + w32 + "\" " + w33);
}

TEST_F(PrepareLocal, SqlBufferHoldsOnePointThreeTimesTheText)
{
    // 2000 bytes * 1.3 gives a capacity of 2600, held outside the inline area.
    const std::string big(2000, 'x');
    ASSERT_EQ(zpi_stmt_cache_sql(s, big.c_str()), 70000);
    EXPECT_EQ(s->sql_cap, 2600u);
    EXPECT_NE(s->sql, s->sql_inline);
    EXPECT_EQ(stored(), big);
    /* A new prepare gives a large buffer back and uses the inline area. */
    stmt_reset_for_prepare(s);
    ASSERT_EQ(zpi_stmt_cache_sql(s, std::string(100, 'y').c_str()), 70000);
    EXPECT_EQ(s->sql, s->sql_inline);
}

TEST_F(PrepareLocal, DeferredDescriptionCountsMarkers)
{
    // With this option zpi_prepare describes the text itself, which prepared_local = 1 shows
    // below.
    con->conf.prepare_opt = 1;
    // In a block, equal names share one parameter whatever their case: :x, :X and :y give two. In
    // a plain select, :x twice gives two parameters. Markers in quotes or comments do not count,
    // while [?] does, and a plain ? has an empty name.
    const struct {
        const char* sql;
        std::vector<std::string> names;
        int kind; /* -1: a text without markers is not looked at */
    } cases[] = {
        {"insert into t values (?, :a, ?)", {"", "a", ""}, 2},
        {"begin update t set a = :x where b = :X or c = :y; end;", {"x", "y"}, 0},
        {"select * from t where a = :x or b = :x", {"x", "x"}, 1},
        {"select '?', \":\" /* ? */ from t where a = :\"nm\" and b = :1 and c = [?]",
         {"nm", "1", ""}, 1},
        {"delete from t where a = ?", {""}, 3},
        {"delete from t", {}, -1},
    };
    // One statement serves all cases, so a count that falls from 3 to 1 to 0 also shows that the
    // markers of the previous text are gone.
    for (const auto& c : cases) {
        ASSERT_EQ(zpi_prepare(s, const_cast<char*>(c.sql)), 0) << c.sql;
        EXPECT_EQ(s->prepared_local, 1);
        if (c.kind >= 0) {
            EXPECT_EQ(s->diag.fcode, c.kind) << c.sql;
        }
        ASSERT_EQ(zpi_get_desc_count(&s->ipd), c.names.size()) << c.sql;
        for (size_t i = 0; i < c.names.size(); i++) {
            const zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, static_cast<uint32_t>(i + 1));
            EXPECT_EQ(r->in_use, 1);
            EXPECT_STREQ(r->id.name, c.names[i].c_str()) << c.sql;
        }
    }
}

TEST_F(PrepareLocal, MalformedMarkersFailTheLocalDescription)
{
    // A marker name may have up to 128 bytes; one more is refused with another code than a syntax
    // error.
    const std::string long_name = "select :" + std::string(129, 'n');
    const std::string name128 = "select :" + std::string(128, 'n');
    // A colon needs a name right after it, so a blank, a ? or the end of the text fails. So do
    // brackets around anything but a marker, and an open quote once the text is scanned.
    const struct {
        std::string sql;
        int32_t rc;
    } cases[] = {
        {"select a from t where b = :", -70104},
        {"select a from t where b = :?", -70104},
        {"select a from t where b = : :c", -70104},
        {"select a from t where b = [x] and c = ?", -70104},
        {"select ? 'open", -70104},
        /* Without "?" and ":" the text is not scanned at all. */
        {"select 'open", 70000},
        {long_name, -70023},
        {name128, 70000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zpi_get_param_nums_by_parse(s, c.sql.c_str()), c.rc) << c.sql;

    // One marker and 65535 more make 65536, one past what a 16-bit parameter number can hold.
    std::string many = "select ?";
    for (int i = 1; i < 65536; i++)
        many += ",?";
    EXPECT_EQ(zpi_get_param_nums_by_parse(s, many.c_str()), -70045);
}

TEST_F(PrepareLocal, ArgumentsAndState)
{
    EXPECT_EQ(zpi_prepare(s, nullptr), -1);
    EXPECT_EQ(code(), -70023);
    // A statement with an open cursor cannot be prepared again.
    s->cursor_open = 1;
    EXPECT_EQ(zpi_prepare(s, const_cast<char*>("select 1")), -1);
    EXPECT_EQ(code(), -70027);
    s->cursor_open = 0;
    // A null handle or a handle of another kind answers -2, apart from the -1 of a failure
    // recorded in the statement's diagnostics.
    EXPECT_EQ(zpi_prepare(nullptr, const_cast<char*>("select 1")), -2);
    EXPECT_EQ(zpi_prepare(con, const_cast<char*>("select 1")), -2);

    int32_t idx = -9;
    zpi_diag_clear(&s->diag);
    // Prepared neither on a server nor locally, the statement has nothing to execute.
    EXPECT_EQ(stmt_prepare_if_necessary(s, &idx), -1);
    EXPECT_EQ(code(), -70026);
    s->prepared_local = 1;
    EXPECT_EQ(stmt_prepare_if_necessary(s, &idx), 0);
    EXPECT_EQ(idx, 0);
    // A locally prepared text is bound to no server yet, so with rw_separate on the connection's
    // current index decides.
    con->rw_separate = 1;
    con->svr_index = 1;
    EXPECT_EQ(stmt_prepare_if_necessary(s, &idx), 0);
    EXPECT_EQ(idx, 1);
    // Now only server 1 holds the prepared statement, so the index follows it.
    s->prepared_local = 0;
    s->prepared[1] = 1;
    s->diag.fcode = 1;
    EXPECT_EQ(stmt_prepare_if_necessary(s, &idx), 0);
    EXPECT_EQ(idx, 1);
    // With both servers prepared, index 0 is chosen although the connection stood at 1, and the
    // connection's own index moves along with it.
    s->prepared[0] = 1;
    EXPECT_EQ(stmt_prepare_if_necessary(s, &idx), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(con->svr_index, 0u);
    con->rw_separate = 0;
}

TEST_F(PrepareLocal, QuoteReplacementMakesStrings)
{
    // Double-quoted parts become string literals: a single quote inside is doubled, a doubled
    // double quote shrinks to one, and a part already in single quotes is left alone.
    ASSERT_EQ(zpi_sql_quote_replace(s, "select \"it's\", 'a''b', \"x\"\"y\" from t"), 0);
    EXPECT_STREQ(s->c2p->text, "select 'it''s', 'a''b', 'x\"y' from t");
    // A double quote that never closes fails the call.
    EXPECT_EQ(zpi_sql_quote_replace(s, "select \"open"), -1);
    EXPECT_EQ(code(), -70104);
}

} // namespace
