/* Tests of the one bounded conversion that the error catalogue and the
   message language share: what it hands the converter, what it keeps of
   the answer, and the case of no converter. */
#include "common/ucvt.h"

#include <gtest/gtest.h>

#include <string>

#include "scalar/code_page.h"

namespace {

int64_t g_report = 0;
int64_t g_seen_size = -1;

/* Reports whatever length the test chose, writing nothing. */
int32_t reporting(const char*, int64_t, int32_t, char*, int64_t dst_size, uint64_t*, int64_t*,
                  int64_t* n_written)
{
    g_seen_size = dst_size;
    *n_written = g_report;
    return 7;
}

TEST(Ucvt, KeepsOnlyALengthThatFitsWhatTheConverterWasGiven)
{
    struct Case {
        int64_t reported;
        size_t kept;
    } cases[] = {{0, 0}, {3, 3}, {7, 7}, {8, 0}, {1000, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        g_report = c.reported;
        char out[8] = "abcdefg";
        size_t len = 99;
        EXPECT_EQ(zqerr_ucvt_convert(reporting, "x", 1, PG_GBK, out, sizeof out, &len), 7)
            << "the converter's answer is passed on";
        EXPECT_EQ(g_seen_size, 7) << "one byte stays for the terminator";
        EXPECT_EQ(len, c.kept);
        EXPECT_EQ(out[c.kept], '\0');
    }
}

TEST(Ucvt, CutsOnACharacterBoundary)
{
    const std::string gb18030 = "\xBA\xBA\xD7\xD6"; /* 汉字 */
    char out[6];
    size_t len = 0;
    EXPECT_EQ(zqerr_ucvt_convert(zq_LocalToUtf, gb18030.data(), gb18030.size(), PG_GB18030, out,
                                 sizeof out, &len),
              ZQ_CVT_OUTPUT_FULL);
    EXPECT_EQ(len, 3u);
    EXPECT_STREQ(out, "\xE6\xB1\x89");
    char whole[7];
    EXPECT_EQ(zqerr_ucvt_convert(zq_LocalToUtf, gb18030.data(), gb18030.size(), PG_GB18030,
                                 whole, sizeof whole, &len),
              ZQ_CVT_OK);
    EXPECT_STREQ(whole, "\xE6\xB1\x89\xE5\xAD\x97");
}

TEST(Ucvt, NoConverterAnswersMissingWithAnEmptyText)
{
    char out[4] = "abc";
    size_t len = 99;
    EXPECT_EQ(zqerr_ucvt_convert(nullptr, "x", 1, PG_GBK, out, sizeof out, &len),
              ZQERR_CVT_MISSING);
    EXPECT_EQ(ZQERR_CVT_MISSING, -7124);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(out, "");
}

}  // namespace
