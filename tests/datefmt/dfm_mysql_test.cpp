/* MySQL %-formats converted to model texts, and the process-wide default
   models compiled from the NLS formats or the built-in texts. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datefmt/dfm_mysql.h"
#include "datefmt/dfm_nls.h"
#include "dfm_print_support.h"

namespace {

using ziz_dfm_test::info_of;
using ziz_dfm_test::ModeScope;
using ziz_dfm_test::value_of;

TEST(DfmMysql, Conversions)
{
    const struct {
        const char* mysql;
        const char* model;
    } cases[] = {
        {"%Y-%m-%d %H:%i:%s", "YYYY\"-\"MM\"-\"DD\" \"HH24\":\"MI\":\"SS"},
        {"Year %Y", "\"Year \"YYYY"},
        {"%", "\"%\""},
        {"%%", "%"},
        {"%Y%", "YYYY\"%\""},
        {"%T", "hh24:mi:ss"},
        {"%r", "hh12:mi:ss AM"},
        {"%q", "q"}, /* copied as it stands; the compiler reads it as Q */
        {"%Z", "Z"},
        {"%a%b%c%D%d%e%f%H%h%I%i%j%k%l%M%m%p%S%s%U%u%V%v%W%w%X%x%y",
         "DYMONMM2DD4DDDD3FFHH24HH12HH12MIDDDHHKHHLMONTHMMAMSSSSW1W2W3W4DAYD2Y2Y3YY"},
        {"at %k o'clock", "\"at \"HHK\" o'clock\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[ZQTIME_CONVERT_FMT_BUF_SIZE];
        EXPECT_EQ(zqtime_convert_fmt(c.mysql, out), static_cast<int32_t>(std::strlen(c.model)))
            << c.mysql;
        EXPECT_STREQ(out, c.model) << c.mysql;
    }
    char out[ZQTIME_CONVERT_FMT_BUF_SIZE];
    EXPECT_EQ(zqtime_convert_fmt(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    char first[ZQTIME_CONVERT_FMT_BUF_SIZE];
    EXPECT_EQ(zqtime_convert_fmt("%Y-%m-%d %H:%i:%s", first), 31);
}

TEST(DfmMysql, LongResultsAreRefusedWithinTheArea)
{
    /* 18 times %r is 18 * 13 characters; 25 times %Y exactly 100. */
    const struct {
        std::string mysql;
        int32_t expected;
    } cases[] = {
        {std::string(73, 'x'), 75},                      /* quoted: 73 + 2 */
        {std::string(74, 'x'), -1},                      /* 76 */
        {"%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", 72},     /* 18 x 4 */
        {"%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%y%%", 75}, /* 72 + 2 + 1 */
        {"%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", -1},   /* 76 */
        {"%r%r%r%r%r%r%r%r%r%r%r%r%r%r%r%r%r%r", -1},
        {"%r%r%r%r%r-", 68},                             /* 5 x 13 + 3 */
    };
    for (const auto& c : cases) {
        unsigned char area[ZQTIME_CONVERT_FMT_BUF_SIZE + 16];
        std::memset(area, 0xA5, sizeof area);
        char* out = reinterpret_cast<char*>(area);
        EXPECT_EQ(zqtime_convert_fmt(c.mysql.c_str(), out), c.expected) << c.mysql;
        for (size_t i = ZQTIME_CONVERT_FMT_BUF_SIZE; i < sizeof area; ++i)
            ASSERT_EQ(area[i], 0xA5u) << "written past the 76 bytes for " << c.mysql;
        if (c.expected >= 0) {
            EXPECT_EQ(std::strlen(out), static_cast<size_t>(c.expected));
        }
    }
}

TEST(DfmMysql, CopySplitQuotesAndAdvances)
{
    char out[32] = "YYYY";
    int32_t length = 4;
    zqtime_copy_split("ab-cd", out, &length, 2, 4);
    out[length] = '\0';
    EXPECT_STREQ(out, "YYYY\"-c\"");
    EXPECT_EQ(length, 8);
}

/* The converted text compiles with the MySQL function type and prints what
   MySQL's DATE_FORMAT writes. */
TEST(DfmMysql, ConvertedTextPrints)
{
    char text[ZQTIME_CONVERT_FMT_BUF_SIZE];
    ASSERT_GT(zqtime_convert_fmt("%Y-%m-%d %H:%i:%s %p, %W %D of %M, day %j", text), 0);
    ziz_dfm_test::ModelOptions opts;
    opts.fun_type = DFM_FUN_MYSQL;
    ziz_dfm_test::Model model(text, opts);
    EXPECT_EQ(ziz_dfm_test::to_char(model, value_of(2024, 3, 5, 13, 8, 9), info_of(NTYPE_DATETIME, 4)),
              "2024-03-05 13:08:09 PM, TUESDAY 5th of MARCH, day 065");
}

class DfmNls : public ::testing::Test {
protected:
    void SetUp() override { zqtime_init_date_str(); }
    void TearDown() override { zqtime_fmts_deinit(nullptr); }
};

TEST_F(DfmNls, FunctionTypesByIndex)
{
    const uint16_t expected[] = {DFM_FUN_DATE, DFM_FUN_TIME, DFM_FUN_TIMESTAMP,
                                 DFM_FUN_TIMESTAMP_TZ, DFM_FUN_TIME_TZ};
    for (int32_t i = 0; i < ZQTIME_FMT_COUNT; ++i)
        EXPECT_EQ(zqtime_get_fun_type_by_idx(i), expected[i]) << i;
    EXPECT_EQ(zqtime_get_fun_type_by_idx(5), DFM_FUN_DATE);
    EXPECT_EQ(zqtime_get_fun_type_by_idx(-1), DFM_FUN_DATE);
}

TEST_F(DfmNls, BuiltInModelsCompileWithoutFastKinds)
{
    /* Fast kinds exist only in the Oracle mode, so look there. */
    ModeScope oracle(2);
    EXPECT_EQ(zqtime_fmt_get(0, 0), nullptr);
    ASSERT_EQ(zqtime_fmts_init(nullptr, "", "", "", "", "", ".,"), 0);
    for (int32_t i = 0; i < ZQTIME_FMT_COUNT; ++i) {
        for (int32_t lang = 0; lang <= 1; ++lang) {
            const dfm* model = zqtime_fmt_get(i, lang);
            ASSERT_NE(model, nullptr) << i << " " << lang;
            EXPECT_EQ(model->fun_type, zqtime_get_fun_type_by_idx(i));
            EXPECT_EQ(model->origin, DFM_ORIGIN_DEFAULT);
            EXPECT_EQ(model->lang, lang);
            EXPECT_EQ(model->fast_kind, DFM_FAST_NONE) << i;
        }
    }
    EXPECT_EQ(zqtime_fmt_get(5, 0), nullptr);
    EXPECT_EQ(zqtime_fmt_get(0, 2), nullptr);

    dfm* english = zqtime_fmt_get(2, 1);
    dfm_set_msec(english, 3);
    const zqtime v = value_of(2024, 3, 5, 13, 8, 9, 123456789);
    const zqtime_info info = info_of(NTYPE_DATETIME, 2);
    char out[128];
    ASSERT_EQ(dfm_char_get(nullptr, &info, &v, english, out), 0);
    EXPECT_STREQ(out, "05-MAR-24 01.08.09.123 PM");
    dfm* native = zqtime_fmt_get(2, 0);
    dfm_set_msec(native, 3);
    ASSERT_EQ(dfm_char_get(nullptr, &info, &v, native, out), 0);
    /* 3月 and 下午 in GB18030, the slot of the process's character set. */
    EXPECT_STREQ(out, "05-3\xD4\xC2-24 01.08.09.123 \xCF\xC2\xCE\xE7");
}

TEST_F(DfmNls, GivenTextsDecimalCharacterAndFailures)
{
    /* The TIME text is refused (a date element in a TIME model): its slots
       stay empty while the others compile; only index 4's result comes back. */
    EXPECT_EQ(zqtime_fmts_init(nullptr, "YYYY-MM-DD", "YYYY HH24", "", "", "HH24XFF TZH", ",."), 0);
    EXPECT_EQ(zqtime_fmt_get(1, 0), nullptr);
    EXPECT_EQ(zqtime_fmt_get(1, 1), nullptr);
    ASSERT_NE(zqtime_fmt_get(0, 1), nullptr);
    EXPECT_EQ(zqtime_fmt_get(0, 1)->node_count, 3);
    const dfm* tz = zqtime_fmt_get(4, 1);
    ASSERT_NE(tz, nullptr);
    const zqtime v = value_of(1900, 1, 1, 7, 8, 9, 250000000, 90);
    const zqtime_info info = info_of(NTYPE_TIME_TZ);
    dfm_set_msec(const_cast<dfm*>(tz), 2);
    char out[64];
    ASSERT_EQ(dfm_char_get(nullptr, &info, &v, tz, out), 0);
    EXPECT_STREQ(out, "07,25 +01");

    /* The result is that of the last format. */
    EXPECT_EQ(zqtime_fmts_init(nullptr, "", "", "", "", "HH24 AM", "."), DFM_ERR_HH24_MERIDIAN);
    EXPECT_EQ(zqtime_fmt_get(4, 0), nullptr);
    EXPECT_NE(zqtime_fmt_get(3, 0), nullptr);

    zqtime_fmts_deinit(nullptr);
    for (int32_t i = 0; i < ZQTIME_FMT_COUNT; ++i)
        EXPECT_EQ(zqtime_fmt_get(i, 1), nullptr);
    EXPECT_EQ(global_ora_dfms[0], nullptr);
    zqtime_fmts_deinit(nullptr); /* without a heap: nothing */
}

}  // namespace
