/* Tests of the message language and local code page (LANG, the locale file
   and the service file through the override that start-up registers), the
   message tables per code page and the help texts. iconv is the reference
   for every Chinese text. */
#include "common/msg_lang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/svc_conf.h"
#include "base/console.h"
#include "common/hash_table.h"
#include "common/ucvt.h"
#include "scalar/code_page.h"
#include "seam.h"
#include "temp_dir.h"
#include "text_ref.h"

namespace {

using ziz_test::iconv_text;
using ziz_test::ScopedEnv;
using ziz_test::TempDir;

// Reference conversion from UTF-8 to GBK. A text that iconv cannot convert records a failure
// naming the text and gives an empty string; EXPECT is used because ASSERT macros only compile in
// functions returning void.
std::string gbk(const std::string& utf8)
{
    auto out = iconv_text("GBK", "UTF-8", utf8);
    EXPECT_TRUE(out.has_value()) << utf8;
    return out.value_or("");
}

// Meant for traditional texts: a simplified form such as 连 has no Big5 code, so converting it here
// would fail the expectation.
std::string big5(const std::string& utf8)
{
    auto out = iconv_text("BIG5", "UTF-8", utf8);
    EXPECT_TRUE(out.has_value()) << utf8;
    return out.value_or("");
}

/* Keeps the locale file and the service file inside a temporary tree. */
class MsgLangEnv : public ::testing::Test {
protected:
    // The seam is pointed at the temporary root before the test body runs, so a test may write its
    // files and query the language in any order after this.
    void SetUp() override { seam_.root(root_.path()); }
    // The parent folders come first; create_directories accepts folders that already exist.
    void write_i18n(const std::string& text)
    {
        std::filesystem::create_directories(root_.path() + "/etc/sysconfig");
        root_.write("etc/sysconfig/i18n", text);
    }
    void write_service_file(const std::string& text)
    {
        std::filesystem::create_directories(root_.path() + "/etc");
        root_.write("etc/zi_vir.conf", text);
    }

    // Members are destroyed in reverse order, so the seam and the environment are put back before
    // the temporary tree goes away.
    TempDir root_;
    // Unset for the whole test, so that a value in the environment of whoever runs the tests has
    // no part in the result.
    ScopedEnv no_vir_path_{"ZI_VIR_PATH", nullptr};
    ziz_test::ScopedSeam seam_;
};

// Expected answers of mout_get_os_code_ex for one LANG value. Codes are written as numbers: 1 is
// PG_UTF8, 2 PG_GBK, 3 PG_BIG5 and 10 PG_GB18030; languages are 0 simplified Chinese, 1 English
// and 2 traditional Chinese.
struct LangCase {
    const char* lang;
    int32_t code;
    int32_t language;
};

class MsgLangFromLang : public MsgLangEnv, public ::testing::WithParamInterface<LangCase> {};

TEST_P(MsgLangFromLang, GivesTheTableCodePageAndLanguage)
{
    const LangCase& c = GetParam();
    ScopedEnv lang("LANG", c.lang);
    // Starting from -1, which no row expects, makes a place that the call leaves unwritten fail
    // the comparison.
    int32_t code = -1;
    int32_t language = -1;
    mout_get_os_code_ex(&code, &language);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(language, c.language);

    /* The plain form reports GBK as GB18030 and answers the code page. */
    int32_t plain_code = -1;
    int32_t plain_lang = -1;
    const int32_t answer = mout_get_os_code(&plain_code, &plain_lang);
    // For "zh_CN.GBK" the extended form gives 2 while the plain form gives 10, both as its return
    // value and through the pointer. Other code pages, and the language in every case, are the
    // same in both forms.
    const int32_t expected = c.code == PG_GBK ? PG_GB18030 : c.code;
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(plain_code, expected);
    EXPECT_EQ(plain_lang, c.language);
}

// The rows pin three rules: case does not matter ("zh_cn.gbk" equals "zh_CN.GBK"), the whole name
// must match ("zh_C" and "zh_CN.UTF-8x" do not), and an unmatched or empty name gives GB18030 with
// English. The suffix alone is not used, so "en_GB.UTF-8" gives 10 and not 1.
INSTANTIATE_TEST_SUITE_P(
    MsgLang, MsgLangFromLang,
    ::testing::Values(LangCase{"zh_CN.GB2312", 2, 0}, LangCase{"zh_CN.GBK", 2, 0},
                      LangCase{"zh_cn.gbk", 2, 0}, LangCase{"zh_CN.GB18030", 10, 0},
                      LangCase{"zh_CN", 10, 0}, LangCase{"en_US", 4, 1},
                      LangCase{"en_US.en", 4, 1}, LangCase{"en_US.UTF-8", 1, 1},
                      LangCase{"EN_US.utf8", 1, 1}, LangCase{"zh_CN.UTF-8", 1, 0},
                      LangCase{"zh_CN.UTF8", 1, 0}, LangCase{"zh_en.utf8", 1, 0},
                      LangCase{"zh_HK", 3, 2}, LangCase{"zh_HK.big5hkscs", 3, 2},
                      LangCase{"zh_TW", 3, 2}, LangCase{"ZH_TW.BIG5", 3, 2},
                      LangCase{"zh_HK.utf-8", 1, 2}, LangCase{"zh_HK.utf8", 1, 2},
                      LangCase{"zh_TW.utf-8", 1, 2}, LangCase{"zh_TW.utf8", 1, 2},
                      /* Not in the table, also a prefix or an extension of a row. */
                      LangCase{"en_GB.UTF-8", 10, 1}, LangCase{"C", 10, 1},
                      LangCase{"", 10, 1}, LangCase{"zh_CN.UTF-8x", 10, 1},
                      LangCase{"zh_C", 10, 1}));

// One locale file and the answer it leads to. A NULL content differs from "": the first leaves the
// file out, the second writes an empty one, and both must end in the default 10 and 1.
struct I18nCase {
    const char* name;
    const char* content; /* NULL: no file */
    int32_t code;
    int32_t language;
};

class MsgLangFromI18n : public MsgLangEnv, public ::testing::WithParamInterface<I18nCase> {};

TEST_P(MsgLangFromI18n, ReadsTheFirstLangLineWithoutLang)
{
    const I18nCase& c = GetParam();
    // LANG has to be absent here, or the value set in the runner's environment would decide in
    // place of the file.
    ScopedEnv lang("LANG", nullptr);
    if (c.content != nullptr)
        write_i18n(c.content);
    int32_t code = -1;
    int32_t language = -1;
    mout_get_os_code_ex(&code, &language);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(language, c.language);
}

// The value is what stands between double quotes after an equals sign, so text behind the closing
// quote, a carriage return or a missing line end does no harm. A LANG line without quotes or
// without the equals sign gives the default, and the search does not go on: in "CommentFirst" the
// valid second line is never used.
INSTANTIATE_TEST_SUITE_P(
    MsgLang, MsgLangFromI18n,
    ::testing::Values(
        I18nCase{"Utf8", "LANG=\"zh_CN.UTF-8\"\n", 1, 0},
        I18nCase{"AfterOtherLines", "SYSFONT=\"latarcyrheb\"\nLANG=\"zh_TW.big5\"\n", 3, 2},
        I18nCase{"FirstLangLineWins", "LANG=\"en_US\"\nLANG=\"zh_CN\"\n", 4, 1},
        I18nCase{"NoEndOfLine", "LANG=\"zh_HK.utf8\"", 1, 2},
        I18nCase{"CrLf", "LANG=\"zh_CN.GBK\"\r\n", 2, 0},
        I18nCase{"QuotesAfterEquals", "LANG = \"en_US.UTF-8\" # comment\n", 1, 1},
        I18nCase{"NoQuote", "LANG=zh_CN.UTF-8\n", 10, 1},
        I18nCase{"NoEquals", "LANG \"zh_CN.UTF-8\"\n", 10, 1},
        /* The first line naming LANG decides, even a comment. */
        I18nCase{"CommentFirst", "# LANG setting\nLANG=\"zh_CN.UTF-8\"\n", 10, 1},
        I18nCase{"NoLangLine", "SYSFONT=\"x\"\n", 10, 1},
        I18nCase{"EmptyFile", "", 10, 1}, I18nCase{"NoFile", nullptr, 10, 1}),
    [](const ::testing::TestParamInfo<I18nCase>& info) { return info.param.name; });

// The two forms differ in two ways. The plain one reports GBK as GB18030, and it also falls back
// to English where the language does not suit the code page: traditional Chinese on 10, or
// simplified on 3. The extended form keeps those pairs but still gives English on the Latin code
// pages 4 and 8.
struct LocalCase {
    const char* name;
    const char* lang;
    const char* file; /* service-file text, NULL for none */
    int32_t code;      /* mout_get_local_code */
    int32_t language;
    int32_t code_ex;   /* mout_get_local_code_ex */
    int32_t language_ex;
};

class MsgLangLocal : public MsgLangEnv, public ::testing::WithParamInterface<LocalCase> {};

/* What both forms of the local code page answer. */
void expect_local_code(int32_t code, int32_t language, int32_t code_ex, int32_t language_ex)
{
    int32_t c = -1;
    int32_t l = -1;
    mout_get_local_code(&c, &l);
    EXPECT_EQ(c, code);
    EXPECT_EQ(l, language);
    mout_get_local_code_ex(&c, &l);
    EXPECT_EQ(c, code_ex);
    EXPECT_EQ(l, language_ex);
}

// No override is registered here: the test relies on the one start-up put in place, which is why
// the fixture that swaps it has to put it back.
TEST_P(MsgLangLocal, ServiceFileOverridesAndCodePageKeepsTheLanguage)
{
    const LocalCase& c = GetParam();
    // LANG supplies the starting pair; the service file then replaces only the parts it names.
    ScopedEnv lang("LANG", c.lang);
    if (c.file != nullptr)
        write_service_file(c.file);
    expect_local_code(c.code, c.language, c.code_ex, c.language_ex);
}

// "Big5ToGbk" traced: LANG gives 3 and 2, and the file changes the code page to 2. The extended
// form answers 2 and 2. The plain form turns 2 into 10, where traditional Chinese is not kept, and
// answers 10 and 1. A value that is not recognised, as in "RefusedValue", leaves the environment's
// answer standing.
INSTANTIATE_TEST_SUITE_P(
    MsgLang, MsgLangLocal,
    ::testing::Values(
        LocalCase{"Big5ToUtf8", "zh_TW.big5", "CHAR_CODE=(PG_UTF8)\n", 1, 2, 1, 2},
        LocalCase{"Big5ToGbk", "zh_TW.big5", "CHAR_CODE=(PG_GBK)\n", 10, 1, 2, 2},
        LocalCase{"GbkWithoutFile", "zh_CN.GBK", nullptr, 10, 0, 2, 0},
        LocalCase{"ChineseOnIso", "en_US", "LANGUAGE=(CN)\n", 4, 1, 4, 1},
        LocalCase{"ChineseOnUtf8", "en_US.UTF-8", "LANGUAGE=(cn)\n", 1, 0, 1, 0},
        LocalCase{"TraditionalOnUtf8", "zh_CN.UTF-8", "LANGUAGE=(CNT_HK)\n", 1, 2, 1, 2},
        LocalCase{"TraditionalOnGb18030", "zh_CN", "LANGUAGE=(CNT_HK)\n", 10, 1, 10, 2},
        LocalCase{"SimplifiedOnBig5", "zh_CN", "CHAR_CODE=(PG_BIG5)\n", 3, 1, 3, 0},
        LocalCase{"BothKeys", "en_US", "CHAR_CODE=(PG_BIG5)\nLANGUAGE=(CNT_HK)\n", 3, 2, 3, 2},
        LocalCase{"EnglishKeptOnLatin", "zh_HK", "CHAR_CODE=(PG_ISO_8859_1)\n", 8, 1, 8, 1},
        /* Keys inside a section are not file-wide. */
        LocalCase{"SectionIgnored", "zh_CN.UTF-8", "s1=(h:1)\n[s1]\nLANGUAGE=(EN)\n", 1, 0, 1, 0},
        LocalCase{"RefusedValue", "zh_CN.UTF-8", "LANGUAGE=(ENGLISH)\n", 1, 0, 1, 0}),
    [](const ::testing::TestParamInfo<LocalCase>& info) { return info.param.name; });

/* The message language reads no file of the client: what overrides the
   environment is whatever override is registered, and the language rule
   applies to its answer. */
struct OverrideCase {
    // The set_ fields drive the fake override; the last four are the expected answers, in the
    // order expect_local_code takes them.
    const char* name;
    const char* lang;
    bool registered;
    int32_t set_code; /* -1: the override leaves the code page */
    int32_t set_lang; /* -1: the override leaves the language */
    int32_t code, language, code_ex, language_ex;
};

// The override is a plain function pointer without a context argument, so the values it should set
// reach it through these globals. SetUp writes both for each case, so nothing carries over from
// the case before.
int32_t g_set_code = -1;
int32_t g_set_lang = -1;

// Writes only what the case asks for; a place left alone keeps the value taken from LANG. The test
// is >= 0 and not > 0 because 0 is a real language, simplified Chinese.
void fake_override(int32_t* code, int32_t* lang)
{
    if (g_set_code >= 0)
        *code = g_set_code;
    if (g_set_lang >= 0)
        *lang = g_set_lang;
}

class MsgLangOverride : public MsgLangEnv, public ::testing::WithParamInterface<OverrideCase> {
protected:
    void SetUp() override
    {
        MsgLangEnv::SetUp();
        const OverrideCase& c = GetParam();
        // The globals are filled before the override is registered, so it can never run with the
        // values of an earlier case.
        g_set_code = c.set_code;
        g_set_lang = c.set_lang;
        // Registration returns the override that was in force, kept for TearDown. Passing nullptr
        // registers none, and then LANG alone decides.
        saved_ = mout_set_local_override(c.registered ? fake_override : nullptr);
    }
    // Puts the start-up override back, since it is shared by the whole test program and the
    // service file tests need it.
    void TearDown() override
    {
        mout_set_local_override(saved_);
        MsgLangEnv::TearDown();
    }
    mout_local_override_fn saved_ = nullptr;
};

// Were the service file read, the answer would be code page 8 with English, and no row expects 8.
// Every row would therefore fail if the message language went to the file by itself.
TEST_P(MsgLangOverride, OnlyTheRegisteredOverrideReplacesTheEnvironment)
{
    const OverrideCase& c = GetParam();
    ScopedEnv lang("LANG", c.lang);
    /* A service file that would decide otherwise, were it read here. */
    write_service_file("CHAR_CODE=(PG_ISO_8859_1)\nLANGUAGE=(EN)\n");
    expect_local_code(c.code, c.language, c.code_ex, c.language_ex);
}

// "GbkCountsAsGb18030" follows the same language rule as the service file: the override sets 2
// over a traditional LANG, so the plain form gives 10 and 1 and the extended form 2 and 2.
INSTANTIATE_TEST_SUITE_P(
    MsgLang, MsgLangOverride,
    ::testing::Values(
        OverrideCase{"NoneRegistered", "zh_TW.big5", false, -1, -1, 3, 2, 3, 2},
        OverrideCase{"GivesNothing", "zh_CN.GBK", true, -1, -1, 10, 0, 2, 0},
        OverrideCase{"CodePageKeepsTheLanguage", "zh_TW.big5", true, PG_UTF8, -1, 1, 2, 1, 2},
        OverrideCase{"GbkCountsAsGb18030", "zh_TW.big5", true, PG_GBK, -1, 10, 1, 2, 2},
        OverrideCase{"LanguageOnLatin", "en_US", true, -1, MOUT_LANG_CN, 4, 1, 4, 1},
        OverrideCase{"Both", "en_US", true, PG_BIG5, MOUT_LANG_CNT, 3, 2, 3, 2}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return info.param.name; });

// Each output pointer is optional on its own, and the return value does not depend on either. The
// tree holds no service file, so LANG alone gives 1 and 2. The last two calls have nothing to
// compare; they only have to return.
TEST_F(MsgLangEnv, PlacesMayBeNull)
{
    ScopedEnv lang("LANG", "zh_TW.utf8");
    int32_t code = -1;
    int32_t language = -1;
    mout_get_local_code(&code, nullptr);
    mout_get_local_code(nullptr, &language);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(language, 2);
    EXPECT_EQ(mout_get_os_code(nullptr, nullptr), 1);
    mout_get_os_code_ex(nullptr, nullptr);
    mout_get_local_code_ex(nullptr, nullptr);
}

/* Rows of a message table; the Chinese texts are made GBK by iconv. */
struct RowText {
    int32_t id;
    int32_t n_args;
    std::string cn; /* UTF-8 */
    std::string cnt;
    std::string en;
};

// Id 7 checks that an empty Chinese text is answered as empty and is not replaced by the English
// one.
const std::vector<RowText> kRows = {
    {1, 0, "连接成功", "連接成功", "connected"},
    {2, 2, "文件%s第%d行错误", "文件%s第%d行錯誤", "file %s line %d is wrong"},
    /* 402 shares the cell of 1 in a table of 401 cells. */
    {402, 1, "用户%s不存在", "用戶%s不存在", "user %s does not exist"},
    {7, 0, "", "", "empty Chinese texts"},
};

class MsgLangTable : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        // All strings are stored before any c_str() is taken below. A later push_back could move
        // them and leave the pointers in rows_ dangling. Row i has its simplified text at 2*i and
        // its traditional text at 2*i + 1.
        for (const RowText& r : kRows) {
            gbk_.push_back(gbk(r.cn));
            gbk_.push_back(gbk(r.cnt));
        }
        rows_.resize(kRows.size());
        for (size_t i = 0; i < kRows.size(); ++i) {
            // Filling the row with a junk pattern shows that the table depends on nothing but the
            // five fields set below.
            memset(&rows_[i], 0xA5, sizeof rows_[i]);
            rows_[i].id = kRows[i].id;
            rows_[i].n_args = kRows[i].n_args;
            rows_[i].text_cn = gbk_[2 * i].c_str();
            rows_[i].text_cnt = gbk_[2 * i + 1].c_str();
            rows_[i].text_en = kRows[i].en.c_str();
        }
        mout_init(&table_, rows_.data(), static_cast<uint32_t>(rows_.size()), GetParam());
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override { mout_deinit(table_); }

    /* The form a Chinese text takes in a table of this charset. */
    std::string expected_cn(const std::string& utf8) const
    {
        // Simplified texts are stored as GBK for every charset except UTF-8, so even a Big5 table
        // answers them in GBK.
        return GetParam() == PG_UTF8 ? utf8 : gbk(utf8);
    }
    std::string expected_cnt(const std::string& utf8) const
    {
        // Traditional texts become Big5 in every table that is not UTF-8, the GBK and GB18030 ones
        // included.
        return GetParam() == PG_UTF8 ? utf8 : big5(utf8);
    }

    // Wraps the va_list form of the lookup so that tests can pass plain arguments. They must match
    // the format of the row found, for example a string and an int for id 2.
    std::string lookup(int32_t id, int32_t fallback, uint32_t size, int32_t lang, ...)
    {
        std::vector<char> buffer(size + 8, 'X');
        va_list args;
        va_start(args, lang);
        const int32_t n = mout_lookup(buffer.data(), table_, id, fallback, size, lang, args);
        va_end(args);
        // The returned count is the length actually written, after any cut, and not the length the
        // full text would have had.
        EXPECT_EQ(static_cast<size_t>(n), strlen(buffer.data()));
        return buffer.data();
    }

    std::vector<std::string> gbk_;
    std::vector<mout_msg> rows_;
    zq_hash_table* table_ = nullptr;
};

TEST_P(MsgLangTable, TextsAreInTheFormOfTheCodePage)
{
    for (const RowText& r : kRows) {
        // Adds the row id to any failure inside the loop, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(r.id);
        EXPECT_EQ(mout_lookup_str(table_, r.id, -1, MOUT_LANG_CN), expected_cn(r.cn));
        EXPECT_EQ(mout_lookup_str(table_, r.id, -1, MOUT_LANG_CNT), expected_cnt(r.cnt));
        EXPECT_STREQ(mout_lookup_str(table_, r.id, -1, MOUT_LANG_EN), r.en.c_str());
        // 9 is no known language; such a value is answered in English.
        EXPECT_STREQ(mout_lookup_str(table_, r.id, -1, 9), r.en.c_str());
        EXPECT_EQ(mout_lookup_inf_count(table_, r.id), r.n_args);
    }
}

// The order is the id, then the fallback id, then a fixed text: 999 with fallback 2 gives the text
// of row 2, and 999 with 998 finds neither. The fixed Chinese texts also come in the form of the
// table's code page, and a missing id counts as having no arguments.
TEST_P(MsgLangTable, MissingIdsFallBack)
{
    EXPECT_STREQ(mout_lookup_str(table_, 999, 2, MOUT_LANG_EN), "file %s line %d is wrong");
    EXPECT_EQ(mout_lookup_str(table_, 999, 1, MOUT_LANG_CN), expected_cn("连接成功"));
    EXPECT_EQ(mout_lookup_inf_count(table_, 999), 0);
    EXPECT_STREQ(mout_lookup_str(table_, 999, 998, MOUT_LANG_EN), "unkonwn error!");
    EXPECT_EQ(mout_lookup_str(table_, 999, 998, MOUT_LANG_CN), expected_cn("未知错误！"));
    EXPECT_EQ(mout_lookup_str(table_, 999, 998, MOUT_LANG_CNT), expected_cnt("未知錯誤！"));
}

TEST_P(MsgLangTable, LookupFormatsWithinTheBuffer)
{
    EXPECT_EQ(lookup(2, -1, 100, MOUT_LANG_EN, "a.ini", 12), "file a.ini line 12 is wrong");
    EXPECT_EQ(lookup(2, -1, 100, MOUT_LANG_CN, "a.ini", 12), expected_cn("文件a.ini第12行错误"));
    EXPECT_EQ(lookup(402, -1, 100, MOUT_LANG_CNT, "bob"), expected_cnt("用戶bob不存在"));
    // The size includes the terminator, so 10 leaves nine characters, "file a.in", and a size of 1
    // leaves only the empty string.
    EXPECT_EQ(lookup(2, -1, 10, MOUT_LANG_EN, "a.ini", 12), "file a.in");
    EXPECT_EQ(lookup(2, -1, 1, MOUT_LANG_EN, "a.ini", 12), "");
}

INSTANTIATE_TEST_SUITE_P(MsgLang, MsgLangTable,
                         ::testing::Values(PG_UTF8, PG_GB18030, PG_GBK, PG_BIG5),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // Used as the suffix of the test name, for which gtest accepts only
                             // letters, digits and underscores.
                             return std::string(zq_get_code_str_by_id(info.param));
                         });

TEST(MsgLangTableLimits, LongTextsAreCutOnACharacterInTheirBuffers)
{
    std::string long_cn;
    // 400 characters take 800 bytes in GBK but 1,200 in UTF-8, so it is the converted text that
    // outgrows its buffer and not the one handed in.
    for (int i = 0; i < 400; ++i)
        long_cn += "汉";
    const std::string text = gbk(long_cn);
    mout_msg row;
    memset(&row, 0, sizeof row);
    row.id = 5;
    row.text_cn = text.c_str();
    row.text_cnt = text.c_str();
    row.text_en = "e";
    zq_hash_table* table = nullptr;
    mout_init(&table, &row, 1, PG_UTF8);
    ASSERT_NE(table, nullptr);
    // Copied into a std::string, so the comparison does not depend on the table, which is released
    // afterwards.
    const std::string got = mout_lookup_str(table, 5, -1, MOUT_LANG_CN);
    /* 341 whole characters of 3 bytes fit 1,023 bytes. */
    EXPECT_EQ(got, long_cn.substr(0, 341 * 3));
    mout_deinit(table);
}

// A null table skips the fallback id as well and goes straight to the fixed text. With no table to
// give a charset, the Chinese one comes in GBK.
TEST(MsgLangTableLimits, NoTableAnswersTheFixedTexts)
{
    EXPECT_STREQ(mout_lookup_str(nullptr, 1, 2, MOUT_LANG_EN), "unkonwn error!");
    EXPECT_EQ(mout_lookup_str(nullptr, 1, 2, MOUT_LANG_CN), gbk("未知错误！"));
    EXPECT_EQ(mout_lookup_inf_count(nullptr, 1), 0);
}

/* The Chinese texts go through the converter pair that start-up registers
   for the common services, and through nothing else. */
class MsgLangConverters : public ::testing::Test {
protected:
    /* Tags the text with the direction and the code page. */
    static int32_t tag(const char* prefix, const char* src, int64_t src_len, int32_t code,
                       char* dst, int64_t dst_size, int64_t* n_written)
    {
        // The result shows which conversions ran and in what order: a text tagged by to_utf with
        // 10 and then by to_local with 3 reads "l3:u10:tw", the last step standing first.
        const std::string out = prefix + std::to_string(code) + ":" +
                                std::string(src, static_cast<size_t>(src_len));
        // Writes at most dst_size bytes and no terminator, reporting the length through n_written;
        // ending the string is left to the caller.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(out.size()), dst_size);
        memcpy(dst, out.data(), static_cast<size_t>(n));
        *n_written = n;
        return 0;
    }
    // Here code is the page the source text is in; in to_local it is the page to produce.
    static int32_t to_utf(const char* src, int64_t src_len, int32_t code, char* dst,
                          int64_t dst_size, uint64_t*, int64_t*, int64_t* n_written)
    {
        return tag("u", src, src_len, code, dst, dst_size, n_written);
    }
    static int32_t to_local(const char* src, int64_t src_len, int32_t code, char* dst,
                            int64_t dst_size, uint64_t*, int64_t*, int64_t* n_written)
    {
        return tag("l", src, src_len, code, dst, dst_size, n_written);
    }

    // The global must not keep pointing at fake_, which ends with this fixture object.
    void TearDown() override { g_ucvt = saved_; }

    // Builds and releases a one-row table on each call, so the answer reflects the converter pair
    // registered at that moment. The text is copied out before the table is released.
    std::string lookup(int32_t charset, int32_t lang)
    {
        mout_msg row;
        memset(&row, 0, sizeof row);
        row.id = 1;
        row.text_cn = "cn";
        row.text_cnt = "tw";
        row.text_en = "en";
        zq_hash_table* table = nullptr;
        mout_init(&table, &row, 1, charset);
        EXPECT_NE(table, nullptr);
        const std::string text = mout_lookup_str(table, 1, -1, lang);
        mout_deinit(table);
        return text;
    }

    // Read while the fixture is constructed, before the test body replaces g_ucvt, so it holds the
    // pair from start-up.
    zqerr_ucvt* saved_ = g_ucvt;
    // The order matters: the first member converts to UTF-8 and the second from it. Swapped, the
    // tags "u" and "l" would change places.
    zqerr_ucvt fake_{to_utf, to_local};
};

TEST_F(MsgLangConverters, TablesAndHelpConvertThroughTheRegisteredPair)
{
    g_ucvt = &fake_;
    EXPECT_EQ(lookup(PG_UTF8, MOUT_LANG_CN), "u10:cn");
    EXPECT_EQ(lookup(PG_UTF8, MOUT_LANG_CNT), "u10:tw");
    EXPECT_EQ(lookup(PG_BIG5, MOUT_LANG_CN), "cn");
    // Big5 is reached in two steps by way of UTF-8: from code page 10 to UTF-8, then from UTF-8 to
    // 3. The simplified text in the same table passes through neither.
    EXPECT_EQ(lookup(PG_BIG5, MOUT_LANG_CNT), "l3:u10:tw");
    char out[64];
    // The count is that of the converted text, 8 bytes for "u10:help", and out is terminated
    // although the fake converter adds no terminator.
    EXPECT_EQ(mout_build_help_info_with_local("help", out, sizeof out, PG_UTF8), 8);
    EXPECT_STREQ(out, "u10:help");
    mout_build_help_info_with_local("help", out, sizeof out, PG_BIG5);
    EXPECT_STREQ(out, "l3:u10:help");
}

// A text that needs converting becomes empty and is not handed out in the wrong code page. Texts
// that need no conversion still come through, such as English ones or help for GB18030, where
// "help" is copied and counted as 4.
TEST_F(MsgLangConverters, WithoutThePairConvertedTextsAreEmpty)
{
    g_ucvt = nullptr;
    EXPECT_EQ(lookup(PG_UTF8, MOUT_LANG_CN), "");
    EXPECT_EQ(lookup(PG_BIG5, MOUT_LANG_CNT), "");
    EXPECT_EQ(lookup(PG_BIG5, MOUT_LANG_CN), "cn") << "the stored text needs no converter";
    EXPECT_EQ(lookup(PG_UTF8, MOUT_LANG_EN), "en");
    char out[16];
    EXPECT_EQ(mout_build_help_info_with_local("help", out, sizeof out, PG_UTF8), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(mout_build_help_info_with_local("help", out, sizeof out, PG_GB18030), 4);
}

/* Help texts. */

std::string format_help(const char* tool, const char* syntax, const char* note, int32_t lang,
                        uint32_t size = 4096)
{
    // The fill leaves no zero byte in advance, so the terminator that strlen finds was written by
    // the builder.
    std::vector<char> buffer(size + 1, 'X');
    const int32_t n = mout_build_format_help_info(buffer.data(), size, tool, syntax, note, lang);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer.data()));
    return buffer.data();
}

// Without a syntax the builder supplies the keyword form and a line explaining the braces. That
// line is indented to the width of the label with its colon and space: 8 for "Format: ", and 10
// for the Chinese label, four GBK characters of 2 bytes plus 2. The texts stay in GBK here.
TEST(MsgLangHelp, FormatWithoutSyntaxShowsTheKeywordForm)
{
    EXPECT_EQ(format_help("zqtool", nullptr, nullptr, MOUT_LANG_EN),
              "Format: zqtool KEYWORD=<value> {KEYWORD=<value>}\n"
              "        {} means that there can be 0 or N keywords in {}, N is a positive "
              "integer, {} does not need to appear in the statement itself\n");
    const std::string label = gbk("书写格式");
    EXPECT_EQ(format_help("zqtool", nullptr, nullptr, MOUT_LANG_CN),
              label + ": zqtool KEYWORD=<value> {KEYWORD=<value>}\n" + std::string(10, ' ') +
                  gbk("其中{}表示大括号内的关键词可为0~N个，N为正整数，{}本身无需出现在语句中") +
                  "\n");
    EXPECT_EQ(format_help("zqtool", nullptr, nullptr, MOUT_LANG_CNT),
              gbk("書寫格式") + ": zqtool KEYWORD=<value> {KEYWORD=<value>}\n" +
                  std::string(10, ' ') +
                  gbk("其中{}表示大括號內的關鍵詞可爲0~N個，N爲正整數，{}本身無需出現在語句中") +
                  "\n");
}

TEST(MsgLangHelp, FormatWithSyntaxAndNote)
{
    EXPECT_EQ(format_help("zqdump", "FILE=<path>", "path of the dump", MOUT_LANG_EN),
              "Format: zqdump FILE=<path>\n        path of the dump\n");
    EXPECT_EQ(format_help("zqdump", "FILE=<path>", nullptr, MOUT_LANG_EN),
              "Format: zqdump FILE=<path>\n");
    // An empty note counts as no note, so no line of bare indentation appears.
    EXPECT_EQ(format_help("zqdump", "FILE=<path>", "", MOUT_LANG_EN),
              "Format: zqdump FILE=<path>\n");
    // A size of 12 leaves 11 characters: the 8 of "Format: " and "zqd".
    EXPECT_EQ(format_help("zqdump", "FILE=<path>", nullptr, MOUT_LANG_EN, 12), "Format: zqd");
}

TEST(MsgLangHelp, ExamplesWithAndWithoutNotes)
{
    // Examples and notes are passed as a pointer to the first row plus a count, so each row must
    // be exactly MOUT_EXAMPLE_SIZE wide for the builder to step to the next. Note i belongs to
    // example i, and an empty note adds no line.
    char examples[2][MOUT_EXAMPLE_SIZE] = {"PORT=5236", "PORT=5237 LOG=/tmp"};
    char notes[2][MOUT_EXAMPLE_SIZE] = {"first note", ""};
    char buffer[1024];
    int32_t n = mout_build_example_help_info(buffer, sizeof buffer, "zqtool", examples[0],
                                             notes[0], 2, MOUT_LANG_EN);
    EXPECT_STREQ(buffer,
                 "Example: zqtool PORT=5236\n"
                 "         first note\n"
                 "Example: zqtool PORT=5237 LOG=/tmp\n");
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));

    // The notes pointer may be null as a whole, when no example has one.
    mout_build_example_help_info(buffer, sizeof buffer, "zqtool", examples[0], nullptr, 1,
                                 MOUT_LANG_CN);
    EXPECT_EQ(std::string(buffer), gbk("使用示例") + ": zqtool PORT=5236\n");

    // With a count of 0 the examples pointer may be null too; one line with the tool name and a
    // trailing space is still written.
    mout_build_example_help_info(buffer, sizeof buffer, "zqtool", nullptr, nullptr, 0,
                                 MOUT_LANG_EN);
    EXPECT_STREQ(buffer, "Example: zqtool \n");

    n = mout_build_format_and_example_help_info(buffer, sizeof buffer, "zqtool", "A=<b>", nullptr,
                                                examples[0], notes[0], 1, MOUT_LANG_EN);
    EXPECT_STREQ(buffer,
                 "Format: zqtool A=<b>\n"
                 "Example: zqtool PORT=5236\n"
                 "         first note\n");
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));
    // Both parts share one limit: the format line takes 21 of the 24 usable bytes, leaving 3 for
    // "Exa".
    n = mout_build_format_and_example_help_info(buffer, 25, "zqtool", "A=<b>", nullptr,
                                                examples[0], notes[0], 1, MOUT_LANG_EN);
    EXPECT_STREQ(buffer, "Format: zqtool A=<b>\nExa");
    EXPECT_EQ(n, 24);
}

// Makes a row for the keyword table. Each text must fit its fixed-size field with the terminator;
// the zero fill leaves the rest of every field defined.
mout_keyword keyword(const char* name, const char* instruction, const char* value,
                     const char* required)
{
    mout_keyword k;
    memset(&k, 0, sizeof k);
    strcpy(k.keyword, name);
    strcpy(k.instruction, instruction);
    strcpy(k.default_value, value);
    strcpy(k.required, required);
    return k;
}

// A column is as wide as its longest entry, label included, and 8 spaces separate neighbours. With
// three gaps the rule is 8 + 18 + 13 + 20 + 24 = 83 dashes. The last column is padded as well,
// hence the blanks after "optional".
TEST(MsgLangHelp, KeywordTableInCapitalsAndAlignedColumns)
{
    mout_keyword rows[2] = {keyword("port", "listening port", "5236", "optional"),
                            keyword("log_path", "folder of the logs", "", "required")};
    char buffer[2048];
    const int32_t n = mout_build_keyword_help_info(buffer, sizeof buffer, rows, 2, MOUT_LANG_EN);
    /* Widths: 8 (log_path), 18 (instruction), 13 (DEFAULT VALUE), 20. */
    const std::string rule = std::string(8 + 18 + 13 + 20 + 24, '-') + "\n";
    const std::string expected =
        rule +
        "KEYWORD         INSTRUCTION               DEFAULT VALUE        REQUIRED OR OPTIONAL\n" +
        rule +
        "PORT            listening port            5236                 optional            \n"
        "LOG_PATH        folder of the logs                             required            \n" +
        rule;
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(static_cast<size_t>(n), expected.size());
    // The capitals are written into the caller's rows, so the array passed in has to be writable.
    EXPECT_STREQ(rows[0].keyword, "PORT");
    EXPECT_STREQ(rows[1].keyword, "LOG_PATH");
}

// Widths are counted in bytes of GBK, where a Chinese character takes 2. The labels measure 17, 4,
// 6 and 10, all longer than the values, so the rule has 61 dashes and "PORT" is followed by 17 + 8
// - 4 = 21 spaces.
TEST(MsgLangHelp, KeywordTableInChineseUsesTheGbkLabels)
{
    mout_keyword rows[1] = {keyword("port", "p", "1", "y")};
    char buffer[2048];
    mout_build_keyword_help_info(buffer, sizeof buffer, rows, 1, MOUT_LANG_CNT);
    const std::string k = gbk("關鍵詞（KEYWORD）");
    const std::string i = gbk("說明");
    const std::string d = gbk("缺省值");
    const std::string r = gbk("是否必選項");
    const std::string rule =
        std::string(k.size() + i.size() + d.size() + r.size() + 24, '-') + "\n";
    const std::string header = k + std::string(8, ' ') + i + std::string(8, ' ') + d +
                               std::string(8, ' ') + r + "\n";
    const std::string line = "PORT" + std::string(k.size() + 8 - 4, ' ') + "p" +
                             std::string(i.size() + 8 - 1, ' ') + "1" +
                             std::string(d.size() + 8 - 1, ' ') + "y" +
                             std::string(r.size() - 1, ' ') + "\n";
    EXPECT_EQ(std::string(buffer), rule + header + rule + line + rule);
}

TEST(MsgLangHelp, KeywordTableIsCutAtTheBufferSize)
{
    mout_keyword rows[1] = {keyword("port", "p", "1", "y")};
    // The buffer is larger than the size passed, 30, so byte 30 can show that nothing is written
    // past the limit: 29 characters, the terminator at 29, and the fill untouched behind it.
    char buffer[40];
    memset(buffer, 'X', sizeof buffer);
    const int32_t n = mout_build_keyword_help_info(buffer, 30, rows, 1, MOUT_LANG_EN);
    EXPECT_EQ(n, 29);
    EXPECT_EQ(buffer[29], '\0');
    EXPECT_EQ(buffer[30], 'X');
}

// Help text comes in as GBK and leaves in the code page of the terminal. For GB18030 it is passed
// on unchanged, as GBK text is already valid there.
TEST(MsgLangHelp, HelpTextIsPreparedForTheTerminal)
{
    const std::string utf8 = "書寫格式: zqtool 使用示例\n";
    const std::string text = gbk(utf8);
    char out[256];
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, sizeof out, PG_UTF8),
              static_cast<int32_t>(utf8.size()));
    EXPECT_EQ(std::string(out), utf8);
    mout_build_help_info_with_local(text.c_str(), out, sizeof out, PG_BIG5);
    EXPECT_EQ(std::string(out), big5(utf8));
    mout_build_help_info_with_local(text.c_str(), out, sizeof out, PG_GB18030);
    EXPECT_EQ(std::string(out), text);
    /* A small output keeps whole characters. */
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, 8, PG_UTF8), 6);
    EXPECT_EQ(std::string(out), "書寫");
}

// enable_aq_print is a global switch, so its value is saved first and restored at the end. The
// checks are EXPECT, which do not leave the function on failure, so the restore is reached even
// when one fails.
TEST(MsgLangHelp, ShowPrintsOnlyWithConsoleOutputOn)
{
    const std::string text = gbk("使用示例\n");
    const int32_t saved = enable_aq_print;
    enable_aq_print = 0;
    ::testing::internal::CaptureStdout();
    mout_show_help_info_with_local(text.c_str(), PG_UTF8);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    enable_aq_print = 1;
    ::testing::internal::CaptureStdout();
    // With the switch on, the GBK text is converted before it is printed, so the captured output
    // is UTF-8.
    mout_show_help_info_with_local(text.c_str(), PG_UTF8);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "使用示例\n");
    enable_aq_print = saved;
}

}  // namespace
