/* The configuration line tools: reading lines out of a file image, the
   KEY = VALUE, section and word decoders, the integer test and the prime. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/ini_line.h"
#include "params_fixture.h"

namespace {

using ziz_test::ParamsTest;

// Every line of an image, as the readers walk it.
std::vector<std::string> lines_of(const std::string& image, uint32_t n = INI_LINE_MAX)
{
    std::vector<std::string> out;
    // The limit n counts text bytes only, so the buffer has one more byte for the terminator.
    std::vector<char> line(n + 1);
    uint32_t pos = 0;
    const auto total = static_cast<uint32_t>(image.size());
    while (pos < total) {
        uint32_t next = 0;
        // The reader takes the start, the limit and the image size, and reports through next where
        // the following line begins. That offset is the only thing that moves the loop on.
        ini_read_line(image.data(), pos, line.data(), n, &next, total);
        EXPECT_GT(next, pos);
        EXPECT_LE(next, total);
        // The expectations above record a failure but do not stop the loop. Without this break, a
        // reader that stood still would loop forever, and one that overran would leave pos outside
        // the image.
        if (next <= pos || next > total)
            break;
        out.emplace_back(line.data());
        pos = next;
    }
    return out;
}

TEST(ParamsLineTest, KeyValueLinesDecode)
{
    struct Case {
        const char* line;
        int32_t answer;
        const char* key;
        const char* value;
    };
    // Worth tracing: in 'a''b;c' tail the doubled quote gives one quote, the semicolon is kept
    // because it is quoted, and the closing quote ends the value, so tail is dropped. An unclosed
    // 'abc is refused, yet a lone quote is accepted as an empty value. Nothing after the equals
    // sign is refused, while a comment there makes an accepted empty value. Only the first equals
    // sign splits the line.
    const Case cases[] = {
        {"PORT_NUM = 5236   # listener", 1, "PORT_NUM", "5236"},
        {"NAME = 'a''b;c' tail", 1, "NAME", "a'b;c"},
        {"NAME = 'abc", 0, "", ""},
        {"NAME = '", 1, "NAME", ""},
        {"NAME = ; comment", 1, "NAME", ""},
        {"NAME =", 0, "", ""},
        {"NAME =  \t", 0, "", ""},
        {"= 5", 0, "", ""},
        {"NAME 5", 0, "", ""},
        {"", 0, "", ""},
        {"KEY\t=\tA B \t", 1, "KEY", "A B"},
        {"K=V#c", 1, "K", "V"},
        {"NAME = '#;'", 1, "NAME", "#;"},
        {"NAME = ''''", 1, "NAME", "'"},
        {"A = b = c", 1, "A", "b = c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both buffers start with text that no case expects, so a refusal passes only if the
        // decoder empties them itself.
        char key[64] = "junk";
        char value[64] = "junk";
        EXPECT_EQ(ini_decode_line(c.line, key, value), c.answer);
        EXPECT_STREQ(key, c.key);
        EXPECT_STREQ(value, c.value);
    }
}

/* A value written for the line reader: bare where the reader gives it
   back as it is, quoted where it would cut or trim it, and read back the
   same either way. */
TEST(ParamsLineTest, WrittenValuesReadBackTheSame)
{
    struct Case {
        const char* text;
        const char* written;
    };
    // Quotes are needed for a blank or tab at either end, for a semicolon or hash anywhere, and
    // for a leading quote. An inner quote is doubled only once the value is quoted: it's stays
    // bare, but with blanks around it becomes ' it''s '. The value 'q turns into '''q', which is
    // the opening quote, the doubled one, q and the closing quote.
    const Case cases[] = {
        {"plain", "plain"},     {"a b", "a b"},         {"it's", "it's"},
        {" a", "' a'"},         {"a ", "'a '"},         {" a ", "' a '"},
        {"\ta", "'\ta'"},       {"a\t", "'a\t'"},       {"\t a b \t", "'\t a b \t'"},
        {" ", "' '"},           {"a;b", "'a;b'"},       {"a#b", "'a#b'"},
        {"'q", "'''q'"},        {" it's ", "' it''s '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        const std::string w = ziz_params::ini_quote_value(c.text);
        EXPECT_EQ(w, c.written);
        // The comment put after the value makes the reader do its cutting: a bare value must lose
        // the blanks before the hash, and a quoted one must end at its own closing quote.
        const std::string line = "KEY = " + w + "   # comment";
        char key[64] = "junk";
        char value[64] = "junk";
        ASSERT_EQ(ini_decode_line(line.c_str(), key, value), 1);
        EXPECT_STREQ(key, "KEY");
        EXPECT_STREQ(value, c.text);
    }
    // Nothing to keep: an empty value stays empty.
    EXPECT_EQ(ziz_params::ini_quote_value(""), "");
}

// This decoder ends a value at a hash but gives semicolons and quotes back as plain text, so a;b
// stays whole where the other decoder would cut it. Trailing blanks are still trimmed, and a
// missing value is still refused.
TEST(ParamsLineTest, TimerVariantKeepsQuotesAndSemicolons)
{
    char key[64];
    char value[64];
    EXPECT_EQ(ini_decode_line_ex("DESCRIBE = a;b # x", key, value), 1);
    EXPECT_STREQ(key, "DESCRIBE");
    EXPECT_STREQ(value, "a;b");
    EXPECT_EQ(ini_decode_line_ex("D = 'q'  ", key, value), 1);
    EXPECT_STREQ(value, "'q'");
    EXPECT_EQ(ini_decode_line_ex("D = ", key, value), 0);
}

TEST(ParamsLineTest, SectionLines)
{
    struct Case {
        const char* line;
        int32_t answer;
        const char* name;
    };
    // The two names stand on either side of the limit. With 129 characters the line still counts
    // as a section line but the name comes back empty; with 128 it comes back whole, and the
    // blanks inside the brackets do not count towards the length.
    const std::string long_name(129, 'n');
    const std::string just_fits(128, 'm');
    const std::string long_line = "[" + long_name + "]";
    const std::string fit_line = "[ " + just_fits + " ]";
    // Only spaces are trimmed inside the brackets, so the tabs around G stay in the name. After
    // the closing bracket nothing but blanks and a comment may follow, which is why a stray x
    // refuses the line. Empty brackets are a section with an empty name, not a refusal.
    const Case cases[] = {{"[ GRP1 ]  ; c", 1, "GRP1"}, {"[GRP1] x", 0, ""}, {"[GR[P]", 0, ""},
        {"[]", 1, ""}, {"[GRP", 0, ""}, {"GRP]", 0, ""}, {"[\tG\t]", 1, "\tG\t"},
        {"[G] \t#x", 1, "G"}, {long_line.c_str(), 1, ""}, {fit_line.c_str(), 1, just_fits.c_str()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char name[INI_NAME_MAX + 1] = "junk";
        EXPECT_EQ(ini_decode_subname(c.line, name), c.answer);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(ParamsLineTest, OverlongLineKeepsItsHeadAndTheNextLineFollows)
{
    // The first line is longer than the default limit. Its first 4095 characters are kept and the
    // other 905 are skipped, not handed out as a second line.
    const std::string image = std::string(5000, 'x') + "\nNEXT = 1\n";
    const auto lines = lines_of(image);
    // The size is asserted because the next two checks index the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(4095, 'x'));
    EXPECT_EQ(lines[1], "NEXT = 1");
    // Leading blanks count against the limit and are not copied.
    EXPECT_EQ(lines_of("   abcdef\n", 5), std::vector<std::string>{"ab"});
    // Six blanks under a limit of 4 use it up before the line end is met, so the two left over are
    // read as a second empty line before X.
    EXPECT_EQ(lines_of("      \nX\n", 4), (std::vector<std::string>{"", "", "X"}));
}

TEST(ParamsLineTest, LineEndsReadAlike)
{
    const std::string lf = "A = 1\n\n  # c\nB = 2\nC";
    const std::string crlf = "A = 1\r\n\r\n  # c\r\nB = 2\r\nC";
    const std::string cr = "A = 1\r\r  # c\rB = 2\rC";
    // The same five lines are wanted from the three images. The comment line loses its leading
    // blanks, the empty line is kept as an entry, and C counts as a line although no line end
    // follows it.
    const std::vector<std::string> want = {"A = 1", "", "# c", "B = 2", "C"};
    EXPECT_EQ(lines_of(lf), want);
    EXPECT_EQ(lines_of(crlf), want);
    // A lone carriage return ends its line and nothing more.
    EXPECT_EQ(lines_of(cr), want);
    // A final carriage return is read within the image.
    EXPECT_EQ(lines_of("X\r"), std::vector<std::string>{"X"});
    EXPECT_EQ(lines_of("\r"), std::vector<std::string>{""});
    // The answer is the number of bytes the line end takes up: 1 for a line feed, 2 for the pair,
    // 0 when the text does not start with one.
    EXPECT_EQ(ini_is_newline("\n"), 1);
    EXPECT_EQ(ini_is_newline("\r\n"), 2);
    EXPECT_EQ(ini_is_newline("x"), 0);
}

TEST(ParamsLineTest, EmptyAndCommentLines)
{
    for (const char* yes : {"", "   ", "\t# c", ";x", "#"})
        EXPECT_EQ(ini_is_empty_line(yes), 1) << yes;
    // The first character that is not a blank or tab decides, so a hash later in the text does not
    // make the line a comment.
    for (const char* no : {"a", " a#", "\tK = V"})
        EXPECT_EQ(ini_is_empty_line(no), 0) << no;
}

// The word decoders push their refusals on an error stack and one of them reads a live parameter,
// so these tests need the prepared records and context.
class ParamsWordTest : public ParamsTest {};

TEST_F(ParamsWordTest, OneWordValues)
{
    struct Case {
        std::string text;
        int32_t answer;
        std::string word;
    };
    // A hash or semicolon starts a comment only after a blank: abc ;x gives abc, while abc; and
    // a#b are whole words. The longest word accepted is 127 characters. A second word or a 128th
    // character is refused with -803 and leaves the word empty, but blank text is accepted as an
    // empty word.
    const Case cases[] = {{"  abc  ", 0, "abc"}, {"abc # c", 0, "abc"}, {"abc ;x", 0, "abc"}, {"abc;", 0, "abc;"},
        {"   ", 0, ""}, {"a b", -803, ""}, {std::string(127, 'w'), 0, std::string(127, 'w')},
        {std::string(128, 'w'), -803, ""}, {"a#b", 0, "a#b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char word[INI_WORD_SIZE] = "junk";
        // Emptying the stack first makes the code read below belong to this call alone, and lets
        // an accepted text prove that nothing was pushed.
        stk_->count = 0;
        EXPECT_EQ(ini_decode_line_to_str(&env_, c.text.c_str(), word), c.answer);
        EXPECT_EQ(std::string(word), c.word);
        EXPECT_EQ(top_code(), c.answer);
    }
}

TEST_F(ParamsWordTest, RowsOfWords)
{
    struct Case {
        std::string text;
        uint32_t count;
        uint32_t llog_ini;
        int32_t answer;
    };
    // With four words asked for, three are enough but two are not, unless the live setting is 2. A
    // fifth word is refused, unless it stands behind a hash, where it is not counted. One overlong
    // word refuses the whole row.
    const Case cases[] = {{"a b c d", 4, 0, 0}, {"a b c", 4, 0, 0}, {"a b", 4, 0, -803},
        {"a b", 4, 2, 0}, {"a b c d e", 4, 0, -803}, {"a b c d # e", 4, 0, 0},
        {"a " + std::string(128, 'x') + " c d", 4, 0, -803}, {"a b # c d", 4, 0, -803}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each case, so that the 2 used by one of them does not reach the cases after
        // it.
        ziz_test::set_live(INI_PARA_LLOG_INI, c.llog_ini);
        char words[4][INI_WORD_SIZE] = {};
        stk_->count = 0;
        EXPECT_EQ(ini_decode_line_to_str_array(&env_, c.text.c_str(), c.count, words), c.answer);
        EXPECT_EQ(top_code(), c.answer);
        if (c.answer == 0) {
            EXPECT_STREQ(words[0], "a");
            EXPECT_STREQ(words[1], "b");
        }
    }
}

TEST(ParamsLineTest, UnsignedIntegers)
{
    struct Case {
        const char* text;
        int32_t answer;
        const char* after;
    };
    // A 0x prefix is accepted when decimal digits follow, so 0x12 passes while 0x1f and a bare 0x
    // do not. Trailing spaces are cut from the caller's own text, which is why 12 with two spaces
    // comes back as 12. A trailing tab is refused and left in place.
    const Case cases[] = {{"0x12", 1, "0x12"}, {"0x1f", 0, "0x1f"}, {"-1", 0, "-1"},
        {"12  ", 1, "12"}, {"", 0, ""}, {"   ", 0, ""}, {"0x", 0, "0x"}, {"0X9", 1, "0X9"},
        {"007", 1, "007"}, {"1 2", 0, "1 2"}, {"12\t", 0, "12\t"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The function shortens its argument in place, so it gets a writable copy and not the
        // string literal.
        char buf[16];
        strcpy(buf, c.text);
        EXPECT_EQ(ini_is_integer(buf), c.answer);
        EXPECT_STREQ(buf, c.after);
    }
}

TEST(ParamsLineTest, PrimesByTrialDivision)
{
    // A separate check by plain division, so the function is not judged by its own method. The
    // divisor is 64 bits wide because d * d would overflow 32 bits for values near the top of the
    // range.
    auto prime = [](uint32_t v) {
        if (v < 2)
            return false;
        for (uint64_t d = 2; d * d <= v; d++)
            if (v % d == 0)
                return false;
        return true;
    };
    // From 8 the search passes 8, 9 and 10 and stops at 11. A start that is already prime, such as
    // 3, is its own answer.
    EXPECT_EQ(ini_find_prime(8), 11u);
    EXPECT_EQ(ini_find_prime(3), 3u);
    EXPECT_EQ(ini_find_prime(0), 0u);
    for (uint32_t s = 4; s < 3000; s++) {
        const uint32_t p = ini_find_prime(s);
        ASSERT_GE(p, s);
        ASSERT_TRUE(prime(p)) << s;
        // Finding a prime is not enough: no number from s up to p may be prime, which makes p the
        // smallest one not below s.
        for (uint32_t v = s; v < p; v++)
            ASSERT_FALSE(prime(v)) << v;
    }
    EXPECT_EQ(ini_find_prime(4294967291u), 4294967291u);
    EXPECT_EQ(ini_find_prime(4294967292u), 0u); // no 32-bit prime above
}

TEST(ParamsLineTest, PathNames)
{
    char out[64];
    EXPECT_EQ(ini_path_get_name("/opt/zq/zq.ini", out), 0);
    // The copy starts at the last slash and includes it. A name without a slash is copied whole,
    // and a path ending in a slash gives just the slash.
    EXPECT_STREQ(out, "/zq.ini");
    ini_path_get_name("zq.ini", out);
    EXPECT_STREQ(out, "zq.ini");
    ini_path_get_name("/dir/", out);
    EXPECT_STREQ(out, "/");
}

} // namespace
