/* Fitting batch columns to column definitions, for the executor and the
   bulk loader: strings in bytes, in UTF-8 characters and in GB18030
   characters as iconv writes them, under each compatibility and
   fault-tolerance setting, BFILE, BIT, fractions of
   seconds, the failing row that stops the walk, and the loader's pushes. */
#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "../scalar/charset_state.h"
#include "base/code_page_ids.h"
#include "batch/bdta3_fit.h"
#include "batch_test_util.h"
#include "scalar/zqtime.h"
#include "types/dop_data.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

// Fields not given stay zero, so a plain byte-length type has scale 0 and char_len 0. For VARCHAR
// the tests pass scale 7 (varying) or 8 (fixed) together with char_len to count in characters; for
// DATETIME, scale is the number of fraction digits.
ntype fit_typ(uint16_t code, uint16_t len, uint16_t scale = 0, uint16_t char_len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    t.scale = scale;
    t.char_len = char_len;
    return t;
}

/* One string column of texts, each with its blank count. */
struct TextColumn {
    // The descriptors in the column point into the strings of texts, which is sized once and never
    // grown. Copying a TextColumn or resizing texts would leave them pointing at the old strings.
    TextColumn(uint16_t code, const std::vector<std::pair<std::string, uint32_t>>& values)
        : one(code, uint32_t(values.size())), texts(values.size())
    {
        for (size_t r = 0; r < values.size(); ++r) {
            // The string must be in its final place before its data pointer is taken on the next
            // lines.
            texts[r] = values[r].first;
            one.b->cols[0].data->states[r] = 1;
            static_cast<colstr*>(one.b->cols[0].data->values)[r] =
                colstr{uint32_t(texts[r].size()), values[r].second,
                       reinterpret_cast<const uint8_t*>(texts[r].data())};
        }
    }
    // A reference to the descriptor in the column, so a test reads what the fit changed in place.
    colstr& at(uint32_t r) { return static_cast<colstr*>(one.b->cols[0].data->values)[r]; }
    ziz_test::OneColumn one;
    std::vector<std::string> texts;
};

class Fit : public ziz_scalar_test::CharsetState {
protected:
    void SetUp() override
    {
        CharsetState::SetUp();
        // UTF-8 is the default for these tests; the GB18030 test switches the set itself.
        use_set(PG_UTF8);
        // Both parameters are read before a test can change them, so TearDown can put back the
        // values found here.
        saved_compat_ = ini_get_value2(nullptr, INI_PARA_COMPATIBLE_MODE);
        saved_strict_ = ini_get_value2(nullptr, INI_PARA_MY_STRICT_TABLES);
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        // Ties the error stack to the session, which lets a test read the entries a refused load
        // pushes.
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
    }
    void TearDown() override
    {
        // loader_tolerant changes live server parameters, which would otherwise carry over into
        // later tests.
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, saved_compat_);
        ziz_test::set_live(INI_PARA_MY_STRICT_TABLES, saved_strict_);
        CharsetState::TearDown();
    }
    // Sets the globals that steer bdta3_col_adjust_values. The loader's tolerance is set apart
    // from them, through loader_tolerant.
    void modes(uint32_t compat, uint32_t tolerant)
    {
        global_dta_var.compatible_mode = compat;
        global_dta_var.my_fault_tolerant = tolerant;
    }
    /* The loader's fault-tolerant mode from the server parameters. */
    void loader_tolerant(bool on)
    {
        // Tolerance needs compatible mode 4 and strict tables 0 together. Switching it off changes
        // only the mode; strict tables stay 0 in both cases.
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, on ? 4 : 0);
        ziz_test::set_live(INI_PARA_MY_STRICT_TABLES, 0);
    }
    void* s() { return &host_; }
    ziz_test::DtaVarGuard guard_;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    uint32_t saved_compat_ = 0;
    uint32_t saved_strict_ = 0;
};

TEST_F(Fit, CharAndVarcharInBytes)
{
    // CHAR(5) with "ab" ends with 5 - 2 = 3 blanks, whether it came with 0 or 7; under compat 2
    // the surplus is refused instead. VARCHAR only trims: "abc" with 9 blanks in 10 bytes keeps 7.
    // "ab  cd" cut to 4 bytes leaves "ab  ", whose two trailing blanks move from the length to the
    // blank count, giving 2 and 2.
    const struct {
        uint16_t code, len;
        std::string text;
        uint32_t blanks, compat, tolerant;
        int32_t rc;
        // In the refused rows these equal the input, which checks that a refusal leaves the value
        // as it was.
        uint32_t len_after, blanks_after;
    } cases[] = {
        {NTYPE_CHAR, 5, "ab", 0, 0, 0, 0, 2, 3},
        {NTYPE_CHAR, 5, "ab", 7, 0, 0, 0, 2, 3},
        {NTYPE_CHAR, 5, "ab", 7, 2, 0, -6108, 2, 7},
        {NTYPE_CHAR, 3, "abcdef", 0, 0, 0, -6108, 6, 0},
        {NTYPE_CHAR, 3, "abcdef", 0, 0, 1, 0, 3, 0},
        {NTYPE_CHAR, 4, "ab  cd", 0, 0, 1, 0, 2, 2},
        {NTYPE_VARCHAR, 10, "abc", 2, 0, 0, 0, 3, 2},
        {NTYPE_VARCHAR, 10, "abc", 9, 0, 0, 0, 3, 7},
        {NTYPE_VARCHAR, 10, "abc", 9, 2, 0, -6108, 3, 9},
        {NTYPE_VARCHAR, 10, "abcdefghijkl", 0, 0, 0, -6108, 12, 0},
        {NTYPE_VARCHAR, 10, "abcdefghijkl", 0, 0, 1, 0, 10, 0},
        /* Lengths past 16 bits are compared whole, not wrapped. */
        {NTYPE_VARCHAR, 10, std::string(65539, 'x'), 0, 0, 0, -6108, 65539, 0},
        {NTYPE_CHAR, 10, std::string(65539, 'x'), 0, 0, 1, 0, 10, 0},
        {NTYPE_CHAR, 5, "ab", 65536, 2, 0, -6108, 2, 65536},
        {NTYPE_VARCHAR, 5, "ab", 65536, 0, 0, 0, 2, 3},
    };
    // 65539 is 65536 + 3, so a 16-bit length would read 3 and seem to fit 10 bytes; 65536 blanks
    // would read as 0. The long rows catch such a narrowing.
    for (const auto& c : cases) {
        modes(c.compat, c.tolerant);
        TextColumn col(c.code, {{c.text, c.blanks}});
        const ntype t = fit_typ(c.code, c.len);
        // Only the first 16 bytes and the size go into the label, so that a failing long row stays
        // readable.
        const std::string what = c.text.substr(0, 16) + "/" + std::to_string(c.text.size());
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, col.one.col(), 1, &t), c.rc) << what;
        EXPECT_EQ(col.at(0).len, c.len_after) << what;
        EXPECT_EQ(col.at(0).blanks, c.blanks_after) << what;
    }
}

TEST_F(Fit, CharactersAndTheLoader)
{
    /* Four UTF-8 characters into VARCHAR of 3 characters: refused in
       every mode by the executor. */
    const std::string four = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    for (uint32_t tolerant : {0u, 1u}) {
        modes(0, tolerant);
        TextColumn col(NTYPE_VARCHAR, {{four, 0}});
        // The 12 bytes would hold the 8 bytes of the text; it is the limit of 3 characters that
        // refuses it.
        const ntype t = fit_typ(NTYPE_VARCHAR, 12, 7, 3);
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, col.one.col(), 1, &t), -6108);
        EXPECT_EQ(col.at(0).len, 8u);
    }
    /* The loader cuts: 7 two-byte characters and 2 blanks into 5. */
    const std::string seven = four + "\xc3\xa9\xc3\xa9\xc3\xa9";
    for (bool tolerant : {false, true}) {
        loader_tolerant(tolerant);
        TextColumn col(NTYPE_VARCHAR, {{seven, 2}, {four, 3}});
        // Row 0 keeps 5 characters of two bytes, 10 bytes, with no room left for blanks. Row 1 has
        // 4 characters, so one of its 3 blanks fits. The 20-byte limit never comes into play.
        const ntype t = fit_typ(NTYPE_VARCHAR, 20, 7, 5);
        EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), col.one.col(), 2, &t), 0);
        EXPECT_EQ(col.at(0).len, 10u);
        EXPECT_EQ(col.at(0).blanks, 0u);
        EXPECT_EQ(col.at(1).len, 8u);
        EXPECT_EQ(col.at(1).blanks, 1u);
    }
    /* Fixed character length: three two-byte characters into 4 get one
       blank; six in the tolerant mode keep the bytes of the first four. */
    modes(0, 1);
    // The padding is counted in characters: 4 - 3 = 1 blank, not the 10 bytes left of 16. In the
    // second row 4 characters of two bytes make the 8 bytes kept.
    TextColumn fixed(NTYPE_VARCHAR, {{"\xc3\xa9\xc3\xa9\xc3\xa9", 0}, {seven.substr(0, 12), 0}});
    const ntype t4 = fit_typ(NTYPE_VARCHAR, 16, 8, 4);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, fixed.one.col(), 2, &t4), 0);
    EXPECT_EQ(fixed.at(0).blanks, 1u);
    EXPECT_EQ(fixed.at(1).len, 8u);
    EXPECT_EQ(fixed.at(1).blanks, 0u);
    /* An invalid byte counts as one character: the cut never passes the
       value's bytes. */
    TextColumn broken(NTYPE_VARCHAR, {{"\xff\xff\xc3", 0}});
    const ntype t2 = fit_typ(NTYPE_VARCHAR, 8, 8, 2);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, broken.one.col(), 1, &t2), 0);
    // The last byte opens a two-byte character whose second byte is not there. Only the upper
    // bound is checked, not the exact place of the cut.
    EXPECT_LE(broken.at(0).len, 3u);

    /* The loader's CHAR drops surplus blanks in every mode. */
    modes(2, 0);
    loader_tolerant(false);
    TextColumn c4(NTYPE_CHAR, {{"ab", 6}});
    // Compat 2 is the setting under which the executor refuses surplus blanks for CHAR. The loader
    // instead trims 6 blanks to 4 - 2 = 2.
    const ntype tc4 = fit_typ(NTYPE_CHAR, 4);
    EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), c4.one.col(), 1, &tc4), 0);
    EXPECT_EQ(c4.at(0).blanks, 2u);
}

TEST_F(Fit, LoaderBinariesAndTheNoTruncationFlag)
{
    const std::string six = "\x01\x02\x03\x04\x05\x06";
    const ntype vb4 = fit_typ(NTYPE_VARBINARY, 4);
    const ntype b4 = fit_typ(NTYPE_BINARY, 4);
    // Tolerant mode is on for the three blocks below, so the refusal in the second comes from the
    // session's flag alone.
    loader_tolerant(true);
    {
        TextColumn col(NTYPE_VARBINARY, {{six, 0}});
        EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), col.one.col(), 1, &vb4), 0);
        EXPECT_EQ(col.at(0).len, 4u);
    }
    {
        host_.blk.no_truncation = 1;
        TextColumn col(NTYPE_VARBINARY, {{six, 0}});
        EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), col.one.col(), 1, &vb4), -6108);
        EXPECT_EQ(col.at(0).len, 6u);
        // An ASSERT, since the entries read next exist only if both were pushed. The innermost
        // function comes first, then its caller.
        ASSERT_EQ(stk_->count, 2u);
        EXPECT_STREQ(stk_->entries[0].func, "bdta3_adjust_varbin_value_for_bldr");
        EXPECT_STREQ(stk_->entries[1].func, "bdta3_col_adjust_varbin_values_for_bldr");
        // Cleared so that the refusal of the BINARY row at the end comes from the mode and not
        // from a leftover flag.
        host_.blk.no_truncation = 0;
    }
    /* Without a session there is no flag: the value is cut. */
    {
        TextColumn col(NTYPE_VARBINARY, {{six, 0}});
        EXPECT_EQ(bdta3_col_adjust_values_for_bldr(nullptr, col.one.col(), 1, &vb4), 0);
        EXPECT_EQ(col.at(0).len, 4u);
    }
    loader_tolerant(false);
    // Row 0 is shorter than 4 bytes and keeps its length of 2; the call fails on the 6 bytes of
    // row 1.
    TextColumn bin(NTYPE_BINARY, {{six.substr(0, 2), 0}, {six, 0}});
    EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), bin.one.col(), 2, &b4), -6108);
    EXPECT_EQ(bin.at(0).len, 2u);
}

TEST_F(Fit, BitsFractionsAndTheFailingRow)
{
    ziz_test::OneColumn bits(NTYPE_BIT, 5);
    const int32_t in[5] = {0, 1, 7, -1, 9};
    for (uint32_t r = 0; r < 5; ++r) {
        // The last row is null, so its 9 must stay untouched, while in present rows any nonzero
        // value, -1 included, becomes 1.
        bits.b->cols[0].data->states[r] = r == 4 ? 0 : 1;
        static_cast<int32_t*>(bits.b->cols[0].data->values)[r] = in[r];
    }
    const ntype tb = fit_typ(NTYPE_BIT, 1);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, bits.col(), 5, &tb), 0);
    const int32_t want[5] = {0, 1, 1, 1, 9};
    for (uint32_t r = 0; r < 5; ++r)
        EXPECT_EQ(static_cast<int32_t*>(bits.b->cols[0].data->values)[r], want[r]);

    ziz_test::OneColumn ts(NTYPE_DATETIME, 2);
    auto* v = static_cast<zqtime*>(ts.b->cols[0].data->values);
    for (uint32_t r = 0; r < 2; ++r) {
        ts.b->cols[0].data->states[r] = 1;
        std::memset(&v[r], 0, sizeof v[r]);
        zqtime_set_year(&v[r], 2024);
        zqtime_set_month(&v[r], 12);
        zqtime_set_day(nullptr, &v[r], 31);
        zqtime_set_hour(&v[r], 23);
        zqtime_set_min(&v[r], 59);
        // Starting at 58 seconds lets the rounding of the second row carry into the seconds and
        // stop there, at 59, without rolling over the minute or the year.
        zqtime_set_sec(&v[r], 58);
    }
    // The value is in nanoseconds despite the function's name: 123500000 is 123.5 ms.
    zqtime_set_msec(&v[0], 123500000);
    zqtime_set_msec(&v[1], 999600000);
    const ntype t9 = fit_typ(NTYPE_DATETIME, 8, 9);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, ts.col(), 2, &t9), 0);
    EXPECT_EQ(zqtime_get_msec(&v[0]), 123500000);
    // The first pass, with 9 digits, changed nothing, so the same rows serve again. With 3 digits
    // 123.5 ms rounds up to 124 ms, and 999.6 ms becomes a whole second: fraction 0, seconds 59.
    const ntype t3 = fit_typ(NTYPE_DATETIME, 8, 3);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, ts.col(), 2, &t3), 0);
    EXPECT_EQ(zqtime_get_msec(&v[0]), 124000000);
    EXPECT_EQ(zqtime_get_msec(&v[1]), 0);
    EXPECT_EQ(zqtime_get_sec(&v[1]), 59);

    modes(0, 0);
    TextColumn three(NTYPE_VARCHAR, {{"abcd", 0}, {"abcdefghijk", 0}, {"xy", 9}});
    const ntype v5 = fit_typ(NTYPE_VARCHAR, 5);
    EXPECT_EQ(bdta3_col_adjust_values(nullptr, three.one.col(), 3, &v5), -6108);
    // Row 1 is refused and ends the walk. Had row 2 been reached, its 9 blanks would have been
    // trimmed to 5 - 2 = 3.
    EXPECT_EQ(three.at(2).blanks, 9u);
    // The definition's type decides whether there is anything to fit. For these the executor's
    // call leaves the column alone, even with a length of 2 against 11 bytes; VARBINARY is cut
    // only by the loader.
    for (uint16_t code : {NTYPE_DATE, NTYPE_INT, NTYPE_VARBINARY}) {
        const ntype other = fit_typ(code, 2);
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, three.one.col(), 3, &other), 0);
    }
    EXPECT_EQ(three.at(1).len, 11u);
}

/* GB18030 bytes of a UTF-8 text, as iconv writes them. */
std::string gb18030_of(const std::string& utf8)
{
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // A GB18030 character takes at most four bytes, so four for each input byte is always enough
    // room.
    std::string in = utf8, out(utf8.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1)) << utf8;
    iconv_close(cd);
    // iconv lowers ol by what it writes, so the difference is the length of the output.
    out.resize(out.size() - ol);
    return out;
}

TEST_F(Fit, Gb18030CharactersCountAsIconvWritesThem)
{
    use_set(CALC_CHAR_CODE_GB18030);
    /* One, two and four bytes a character in GB18030. */
    const char* const chars[] = {"a", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc3\xa9",
                                 "\xc3\x9f", "z", "\xe2\x82\xac"};
    std::vector<std::string> gb;
    std::string text;
    for (const char* c : chars) {
        // Each character is converted by itself, so the sizes in gb give the character boundaries
        // inside text.
        gb.push_back(gb18030_of(c));
        text += gb.back();
    }
    // The sample is only useful if it really holds a four-byte and a two-byte character; these
    // checks make sure of it before any limit is tried.
    ASSERT_EQ(gb[2].size(), 4u);
    ASSERT_EQ(gb[1].size(), 2u);
    const uint32_t n_chars = uint32_t(gb.size());
    for (uint32_t n = 1; n <= n_chars; ++n) {
        SCOPED_TRACE(n);
        // The bytes a cut after n characters must keep. For n = 3 that is 1 + 2 + 4 = 7.
        std::string prefix;
        for (uint32_t i = 0; i < n; ++i)
            prefix += gb[i];
        /* Varying length in characters: refused when longer, never cut. */
        modes(0, 1);
        TextColumn vary(NTYPE_VARCHAR, {{text, 0}});
        // Seven characters need at most 28 bytes, so the limit of 64 bytes never decides and n
        // alone does.
        const ntype tv = fit_typ(NTYPE_VARCHAR, 64, 7, uint16_t(n));
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, vary.one.col(), 1, &tv),
                  n < n_chars ? -6108 : 0);
        EXPECT_EQ(vary.at(0).len, text.size());
        /* Fixed length in characters: the tolerant mode keeps the first n. */
        TextColumn fixed(NTYPE_VARCHAR, {{text, 0}});
        const ntype tf = fit_typ(NTYPE_VARCHAR, 64, 8, uint16_t(n));
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, fixed.one.col(), 1, &tf), 0);
        EXPECT_EQ(fixed.at(0).len, prefix.size());
        modes(0, 0);
        TextColumn strict(NTYPE_VARCHAR, {{text, 0}});
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, strict.one.col(), 1, &tf),
                  n < n_chars ? -6108 : 0);
        /* The loader cuts at the same character. */
        loader_tolerant(false);
        TextColumn load(NTYPE_VARCHAR, {{text, 0}});
        // The type is the varying one the executor refused above, and tolerance is off, yet the
        // loader cuts.
        EXPECT_EQ(bdta3_col_adjust_values_for_bldr(s(), load.one.col(), 1, &tv), 0);
        EXPECT_EQ(load.at(0).len, prefix.size());
    }
    /* The bytes of a cut last character count one each. */
    modes(0, 0);
    // Seven whole characters and the first two bytes of a four-byte one count as 7 + 2 = 9, so a
    // limit of 8 refuses the value and 9 takes it.
    const std::string cut = text + gb[2].substr(0, 2);
    for (const auto& [limit, rc] : {std::pair{n_chars + 1, -6108}, std::pair{n_chars + 2, 0}}) {
        TextColumn col(NTYPE_VARCHAR, {{cut, 0}});
        const ntype t = fit_typ(NTYPE_VARCHAR, 64, 7, uint16_t(limit));
        EXPECT_EQ(bdta3_col_adjust_values(nullptr, col.one.col(), 1, &t), rc) << limit;
    }
}

}  // namespace
