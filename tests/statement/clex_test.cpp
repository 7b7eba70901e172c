/* The client SQL lexer: the words and types of the scanner's rules, its
   errors with their lines, the partial lists and flags of the exported
   front ends, the back-quote rebuild and the round trip of a corpus. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/code_page_ids.h"
#include "statement/clex.h"

namespace {

using Words = std::vector<std::pair<std::string, int>>;

// Gives a test a scanner heap that starts in a buffer inside the fixture. The word lists come from
// calls that are handed this heap, and no test frees a list itself, so a list and its words must
// not be used once TearDown has run.
class Lexer : public ::testing::Test {
protected:
    void SetUp() override { heap = clex_mem_heap_create_fast(nullptr, sizeof(stack), stack); }
    void TearDown() override { clex_mem_heap_free(nullptr, heap); }

    // Copies the words out by length, so a result can be compared as plain values with a table
    // row. The walk follows only the next links; prev and count need checks of their own, as the
    // front-end test makes.
    static Words words_of(const sqlword_lst* lst)
    {
        Words out;
        for (const sqlword* w = lst->first; w != nullptr; w = w->next)
            out.emplace_back(std::string(w->text, w->len), w->type);
        return out;
    }
    /* Scans with the escape option as given; empty on failure. */
    bool scan(const std::string& text, int32_t escape, Words* out, uint32_t* consts = nullptr)
    {
        sqlword_lst* lst = nullptr;
        uint32_t n = 0;
        // This front end answers 1 for success, while clex_init and clex_scan_text answer 0. On
        // failure the function returns before touching out or consts, so callers pass a fresh
        // Words.
        if (clex_get_word_lst_without_escape_mark(nullptr, heap, text.c_str(), 0, escape,
                                                  PG_UTF8, &lst, &n) != 1)
            return false;
        *out = words_of(lst);
        if (consts != nullptr)
            *consts = n;
        return true;
    }

    // A char array by itself promises no more than one-byte alignment, and the heap is given this
    // memory to work in.
    alignas(16) char stack[8192];
    mem_heap* heap = nullptr;
};

// In these rows 1 is an integer, 2 a hex number, 3 a number with an exponent, 4 a decimal or an
// integer above 9223372036854775807, 5 a string body, 6 a delimiter and 7 a blank or comment. Type
// 0 takes the rest: names, operators, hints, joined phrases, bit and hex strings. Leading zeros go
// before the size is judged: 00012345678901234567890 becomes a 20-digit number of type 4, while 41
// digits come back as type 0.
TEST_F(Lexer, WordsAndTypesOfTheRules)
{
    const std::string digits41(41, '1');
    const struct {
        const char* text;
        int escape;
        Words words;
    } cases[] = {
        {"SELECT 1", 0, {{"SELECT", 0}, {" ", 7}, {"1", 1}}},
        {"007", 0, {{"7", 1}}},
        {"0", 0, {{"0", 1}}},
        {"9223372036854775807", 0, {{"9223372036854775807", 1}}},
        {"9223372036854775808", 0, {{"9223372036854775808", 4}}},
        {"00012345678901234567890", 0, {{"12345678901234567890", 4}}},
        {digits41.c_str(), 0, {{digits41, 0}}},
        {"0x1F", 0, {{"0x1F", 2}}},
        {"0x", 0, {{"0", 1}, {"x", 0}}},
        {"1..10", 0, {{"1", 1}, {"..", 0}, {"10", 1}}},
        {"1.5e-3", 0, {{"1.5e-3", 3}}},
        {"12.", 0, {{"12.", 4}}},
        {".5", 0, {{".5", 4}}},
        {"TOP 10 PERCENT", 0, {{"TOP 10 ", 0}, {"PERCENT", 0}}},
        {"START WITHIN", 0, {{"START WITH", 0}, {"IN", 0}}},
        {"fetch first 5", 0, {{"fetch first 5", 0}}},
        {"+--x", 0, {{"+", 0}, {"--x", 7}}},
        {"*/**/", 0, {{"*", 0}, {"/**/", 7}}},
        {"a<<=b>=c!", 0, {{"a", 0}, {"<<=", 0}, {"b", 0}, {">=", 0}, {"c", 0}, {"!", 0}}},
        {"x%rowtype", 0, {{"x", 0}, {"%rowtype", 0}}},
        {":new.id", 0, {{":new.id", 0}}},
        {"@@version", 0, {{"@@version", 0}}},
        {"a::b:=c", 0, {{"a", 0}, {"::", 0}, {"b", 0}, {":=", 0}, {"c", 0}}},
        {"q'[a]b]'", 0, {{"q'[", 6}, {"a]b", 5}, {"]'", 6}}},
        {"'it''s'", 0, {{"'", 6}, {"it''s", 5}, {"'", 6}}},
        {"'it''s'", 1, {{"'", 6}, {"it's", 5}, {"'", 6}}},
        {"'a\\'b'", 1, {{"'", 6}, {"a'b", 5}, {"'", 6}}},
        {"'\\n\\t\\q'", 1, {{"'", 6}, {"\n\tq", 5}, {"'", 6}}},
        {"''", 0, {{"'", 6}, {"", 5}, {"'", 6}}},
        {"'ab'\n  'cd'", 0, {{"'", 0}, {"ab'\n  'cd", 0}, {"'", 0}}},
        {"\"My \"\"x\"\"\"", 0, {{"\"", 6}, {"My \"\"x\"\"", 0}, {"\"", 6}}},
        {"[a b]", 0, {{"[", 6}, {"a b", 0}, {"]", 6}}},
        {"b'0101'", 0, {{"B'0101'", 0}}},
        {"x'1F'", 0, {{"X'1F'", 0}}},
        {"/*+ a * b */", 0, {{"/*+ a * b */", 0}}},
        {"/* a /* b */ c **/", 0, {{"/* a /* b */ c */", 7}}},
        {"`a`", 0, {{"`", 0}, {"a", 0}, {"`", 0}}},
        {"a\\b", 0, {{"a", 0}, {"\\", 0}, {"b", 0}}},
    };
    for (const auto& c : cases) {
        Words got;
        // A failed scan ends the test here, since there would be no words to compare; a mere
        // mismatch below lets the remaining rows run.
        ASSERT_TRUE(scan(c.text, c.escape, &got)) << c.text;
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST_F(Lexer, CountsConstantsOnly)
{
    // The count of 5 is made up of 'a', 0x1, 1e2, 2.5 and 3; the delimited name "d" adds nothing.
    // The string continued over a line break counts 0, in step with the type 0 its parts get in
    // the table of words.
    const struct {
        const char* text;
        uint32_t consts;
    } cases[] = {
        {"SELECT 1", 1},
        {"select 'a', 0x1, 1e2, 2.5, 3 from t where c = \"d\"", 5},
        {"'ab'\n 'cd'", 0},
        {"/* 1 */ -- 2\nx", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        Words got;
        uint32_t n = 99;
        ASSERT_TRUE(scan(c.text, 0, &got, &n)) << c.text;
        EXPECT_EQ(n, c.consts) << c.text;
    }
}

TEST_F(Lexer, DoubleQuoteModeOneMakesStrings)
{
    sqlword_lst* lst = nullptr;
    // The 1 after the text selects the mode. The delimiters come back as single quotes and the
    // doubled quote folds to one even with the escape option at 0; the body has type 0, not the 5
    // of an ordinary string. A null count pointer is accepted.
    ASSERT_EQ(clex_get_word_lst_without_escape_mark(nullptr, heap, "\"a\"\"b\"", 1, 0, 0, &lst,
                                                    nullptr),
              1);
    EXPECT_EQ(words_of(lst), (Words{{"'", 6}, {"a\"b", 0}, {"'", 6}}));
}

TEST_F(Lexer, ErrorsCarryTheLineOfTheEnd)
{
    const struct {
        const char* text;
        int32_t escape;
        int32_t code;
        int32_t line;
    } cases[] = {
        {"select\nb'0101", 0, -2, 2},
        {"x'1F\n\n", 0, -3, 3},
        {"'abc", 0, -4, 1},
        {"select\n'abc\n", 0, -4, 3},
        /* Without the escape option the string ends after the backslash; c
           is a name and the last quote opens a string. */
        {"'a\\'c'", 0, -4, 1},
        /* b and a quote open a bit string. */
        {"'a\\'b'", 0, -2, 1},
        {"q'[abc]", 0, -4, 1},
        {"\"\"", 0, -5, 1},
        {"`", 0, 0, 0},
        {"/* a\n*", 0, -6, 2},
        {"/*+ a", 0, -6, 1},
        {"\"abc", 0, -7, 1},
        {"[abc\n", 0, -7, 2},
    };
    for (const auto& c : cases) {
        // The error and the word list live in the context, so a new one per row keeps a result
        // from leaking into the next.
        auto ctx = std::make_unique<clex_context>();
        ASSERT_EQ(clex_init(nullptr, ctx.get(), heap, c.escape, 0, 1, 0, 0), 0);
        EXPECT_EQ(clex_scan_text(ctx.get(), c.text, std::strlen(c.text)), c.code) << c.text;
        EXPECT_EQ(ctx->err.code, c.code) << c.text;
        EXPECT_EQ(ctx->err.line, c.line) << c.text;
        sqlword_lst* lst = nullptr;
        // The same text goes through the front end, which reduces the code to 1 or 0. It has no
        // escape parameter, so the two calls can be compared because the rows keep escape at 0.
        EXPECT_EQ(clex_get_word_lst(nullptr, heap, c.text, &lst), c.code == 0 ? 1 : 0) << c.text;
    }
    auto ctx = std::make_unique<clex_context>();
    ASSERT_EQ(clex_init(nullptr, ctx.get(), heap, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(clex_scan_text(ctx.get(), "''", 2), 0);
    EXPECT_STREQ(ctx->err.msg, "");
    // Set by hand after a scan that succeeded, to see the message alone. The comparison is exact,
    // so the two spaces after "String" matter.
    clex_set_error(ctx.get(), CLEX_ERR_STRING, 1);
    EXPECT_STREQ(ctx->err.msg, "String  not terminated properly");
}

TEST_F(Lexer, IdentifierLengths)
{
    const std::string name128(128, 'n');
    const std::string name129(129, 'n');
    const std::string at127 = "@@" + std::string(126, 'v');
    const std::string at129 = "@@" + std::string(127, 'v');
    // The limit is 128 characters. Double quotes around a name don't count towards it, but the two
    // @ signs do: at127 is 2 + 126 = 128 characters and passes, at129 is 2 + 127 = 129 and fails.
    // A bracketed name of 129 is accepted.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"\"" + name128 + "\"", true}, {"\"" + name129 + "\"", false},
        {"[" + name129 + "]", true},   {at127, true},
        {at129, false},
    };
    for (const auto& c : cases) {
        sqlword_lst* lst = nullptr;
        EXPECT_EQ(clex_get_word_lst(nullptr, heap, c.text.c_str(), &lst), c.ok ? 1 : 0) << c.text;
    }
}

TEST_F(Lexer, TooLongTextIsRefusedBeforeReading)
{
    auto ctx = std::make_unique<clex_context>();
    ASSERT_EQ(clex_init(nullptr, ctx.get(), heap, 0, 0, 1, 0, 0), 0);
    const char text[] = "x";
    // The array holds two bytes, so the length given is far beyond it and the refusal must come
    // before the text is read. It also shows that the longest accepted text is shorter than
    // CLEX_MAX_TEXT_LEN - 9.
    EXPECT_EQ(clex_scan_text(ctx.get(), text, CLEX_MAX_TEXT_LEN - 9), CLEX_ERR_TOO_LONG);
    EXPECT_EQ(ctx->lst->count, 0u);
}

TEST_F(Lexer, ExportedFrontEndsGivePartialListsAndFlags)
{
    // Starting at 9 makes a flag that the call fails to write spoil the sum of 0 below.
    int32_t comment = 9, err = 9, str = 9, ident = 9;
    sqlword_lst* lst =
        clex_get_word_lst_ex(nullptr, heap, "SELECT /* c */ 1", &comment, &err, 1, &str, &ident);
    EXPECT_EQ(words_of(lst), (Words{{"SELECT", 0}, {"1", 1}}));
    EXPECT_EQ(lst->count, 2u);
    // Blanks and the comment are taken out after a successful scan, so the links must close over
    // the gap in both directions.
    EXPECT_EQ(lst->last->prev, lst->first);
    EXPECT_EQ(err + comment + str + ident, 0);

    /* After an error the blanks stay. */
    const struct {
        const char* text;
        int32_t nested;
        Words words;
        int32_t err, comment, str, ident;
    } cases[] = {
        {"SELECT 1 /* c", 1, {{"SELECT", 0}, {" ", 7}, {"1", 1}, {" ", 7}}, 1, 1, 0, 0},
        {"a 'b", 1, {{"a", 0}, {" ", 7}}, 1, 0, 1, 0},
        {"a \"\"", 1, {{"a", 0}, {" ", 7}}, 1, 0, 0, 1},
        {"a \"b", 1, {{"a", 0}, {" ", 7}}, 1, 0, 0, 0},
        /* Without nesting the inner opener is text and the first closer ends it. */
        {"/* a /* b */ c", 0, {{"c", 0}}, 0, 0, 0, 0},
        {"/* a /* b */ c", 1, {}, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // The flags still hold the previous row's values, so the call has to write all four, zeros
        // included.
        lst = clex_get_word_lst_ex(nullptr, heap, c.text, &comment, &err, c.nested, &str, &ident);
        EXPECT_EQ(words_of(lst), c.words) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
        EXPECT_EQ(comment, c.comment) << c.text;
        EXPECT_EQ(str, c.str) << c.text;
        EXPECT_EQ(ident, c.ident) << c.text;
    }
}

TEST_F(Lexer, BackQuotesBecomeDoubleQuotes)
{
    const std::string text = "select `a``b\"c`, 'x`y' from `t` -- `c`";
    // A double quote inside back quotes is written twice, so the output can outgrow the input; two
    // bytes per character plus the terminator is enough.
    std::vector<char> buf(text.size() * 2 + 1);
    ASSERT_EQ(clex_get_word_lst_with_bquote(text.c_str(), buf.data()), 1);
    // Within back quotes a doubled back quote becomes one, and a double quote is doubled. Back
    // quotes inside a string or a comment stay as they are.
    EXPECT_STREQ(buf.data(), "select \"a`b\"\"c\", 'x`y' from \"t\" -- `c`");
    EXPECT_EQ(clex_get_word_lst_with_bquote(text.c_str(), nullptr), 0);
    EXPECT_EQ(clex_get_word_lst_with_bquote("select ``", buf.data()), 0);
}

TEST_F(Lexer, EmptyTextGivesAnEmptyList)
{
    sqlword_lst* lst = nullptr;
    ASSERT_EQ(clex_get_word_lst(nullptr, heap, "", &lst), 1);
    EXPECT_EQ(lst->count, 0u);
    EXPECT_EQ(clex_get_first_noncomment_node(lst), nullptr);
    // The filler shows that the terminator is written even when there are no words.
    char buf[4] = "zzz";
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, buf), 1);
    EXPECT_STREQ(buf, "");
}

TEST_F(Lexer, WalkersPassOverCommentsAndSpace)
{
    sqlword_lst* lst = nullptr;
    ASSERT_EQ(clex_get_word_lst(nullptr, heap, " /*a*/ x -- b\n y ", &lst), 1);
    sqlword* x = clex_get_first_noncomment_node(lst);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->text, "x");
    sqlword* y = clex_get_next_noncomment_node(x);
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->text, "y");
    EXPECT_EQ(clex_get_next_noncomment_node(y), nullptr);
    EXPECT_EQ(clex_get_prev_noncomment_node(y), x);
    // Blanks and a comment stand before x, so the walk back passes over them and runs off the head
    // of the list.
    EXPECT_EQ(clex_get_prev_noncomment_node(x), nullptr);
}

/* Texts that come back byte for byte: none uses a normalised form. */
TEST_F(Lexer, WordsGiveTheTextBack)
{
    // The lengths exceed 65535 and 32767, so a word length cut to 16 bits, unsigned or signed,
    // would show.
    const std::string big_string = "'" + std::string(70000, 's') + "'";
    const std::string big_comment = "/*" + std::string(40000, '-') + "*/";
    const char* const corpus[] = {
        "SELECT a, b FROM t WHERE c = 'it''s' AND d <> 5 -- tail",
        "insert into \"T\"(\"A\") values (?, :b, :c) /* three */",
        "select /*+ index(t i) */ * from [dbo].[t] where x like '%\\_%'",
        "begin :x := :x + 1; dbms_output.put_line(:x); end;",
        "select q'[it's a ] test]' from dual",
        "update t set v = 1.5e10, w = .25, h = 0xDEADbeef where id in (1, 2, 3)",
        "select * from t start with id = 1 connect by prior id = pid",
        "/* outer /* inner */ still */ select 1\r\n\tfrom\fdual",
        "select @@rowcount, c%type, :new.x, n1..n2 from t order by 2 desc limit 10",
        "select X'0A0B', B'1010', N'abc' from t // slashes",
        "a+=b, c||d, e<<f, g>>=h, i&&j, k=>l, m!=n, o^=p, q==r",
        "\x01\x02\x7f\xc3\xa9t\xe4\xb8\xad",
    };
    std::vector<std::string> texts(std::begin(corpus), std::end(corpus));
    texts.push_back(big_string);
    texts.push_back(big_comment);
    for (const std::string& text : texts) {
        sqlword_lst* lst = nullptr;
        ASSERT_EQ(clex_get_word_lst(nullptr, heap, text.c_str(), &lst), 1) << text.substr(0, 60);
        // The rebuild is given no buffer size. One byte more than the text is exactly enough as
        // long as the words return unchanged, so a text whose words grow doesn't belong in this
        // corpus.
        std::string back(text.size() + 1, '\0');
        ASSERT_EQ(clex_get_sql_by_word_lst(lst, back.data()), 1);
        // Drops the spare terminator byte, which would otherwise make the strings differ in
        // length.
        back.resize(std::strlen(back.c_str()));
        EXPECT_EQ(back, text);
    }
}

TEST_F(Lexer, NormalisedFormsComeBackNormalised)
{
    const struct {
        const char* text;
        int32_t escape;
        const char* back;
    } cases[] = {
        {"select 007, 00, 0.5 from t", 0, "select 7, 0, 0.5 from t"},
        {"x'0a' || b'1' || Q'[a]]b]'", 0, "X'0a' || B'1' || q'[a]b]'"},
        {"/* a ***/x", 0, "/* a */x"},
        {"'it''s \\n'", 1, "'it's \n'"},
    };
    for (const auto& c : cases) {
        sqlword_lst* lst = nullptr;
        ASSERT_EQ(clex_get_word_lst_without_escape_mark(nullptr, heap, c.text, 0, c.escape, 0, &lst,
                                                        nullptr),
                  1);
        // The rebuild can't see this size; a longer row needs a larger buffer.
        char back[64];
        ASSERT_EQ(clex_get_sql_by_word_lst(lst, back), 1);
        EXPECT_STREQ(back, c.back) << c.text;
    }
}

} // namespace
