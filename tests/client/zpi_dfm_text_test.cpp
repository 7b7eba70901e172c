/* Tests of the application date-time structures printed through compiled
   format models: dates, times on the server's TIME date, timestamps with
   their fraction, and values the date-time checks refuse. */
#include "client/zpi_dfm_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/zpi_helpers.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_nls.h"

namespace {

// Every test starts with the format texts compiled again and ends with them released. Index 0
// holds the date model, 1 the time model and 2 the timestamp model, which is how the tests ask for
// them through model().
class ZpiDfmText : public ::testing::Test {
protected:
    void SetUp() override
    {
        zqtime_init_date_str();
        ASSERT_EQ(zqtime_fmts_init(nullptr, "YYYY-MM-DD", "HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS.FF",
                                   "", "", "."),
                  0);
    }
    void TearDown() override { zqtime_fmts_deinit(nullptr); }
    static const dfm* model(int32_t index) { return zqtime_fmt_get(index, 1); }
};

TEST_F(ZpiDfmText, DateTimeAndTimestamp)
{
    char out[128];
    const zpi_c_date date{2024, 2, 29};
    ASSERT_EQ(zpi_dfm_date_char_get(&date, model(0), out), 0);
    EXPECT_STREQ(out, "2024-02-29");

    const zpi_c_time time{7, 8, 9};
    ASSERT_EQ(zpi_dfm_time_char_get(&time, model(1), out), 0);
    EXPECT_STREQ(out, "07:08:09");

    dfm* ts_model = zqtime_fmt_get(2, 1);
    ASSERT_NE(ts_model, nullptr);
    // The model is told to print six fraction digits. The fraction field counts nanoseconds, so
    // 5000 is five microseconds and comes out as .000005.
    dfm_set_msec(ts_model, 6);
    const zpi_c_timestamp ts{1999, 12, 31, 23, 59, 58, 5000};
    ASSERT_EQ(zpi_dfm_timestamp_char_get(&ts, ts_model, out), 0);
    EXPECT_STREQ(out, "1999-12-31 23:59:58.000005");
}

TEST_F(ZpiDfmText, RefusedValuesWriteNothing)
{
    struct Case {
        int16_t year;
        uint16_t month, day;
    };
    // Each date breaks one rule: 2023 is not a leap year, month 13 and month 0 do not exist, and
    // April has 30 days.
    const Case cases[] = {{2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 0, 5}};
    for (const Case& c : cases) {
        char out[32];
        // The buffer is filled anew for each case, so a single byte written before the refusal
        // would show.
        std::strcpy(out, "untouched");
        const zpi_c_date d{c.year, c.month, c.day};
        EXPECT_LT(zpi_dfm_date_char_get(&d, model(0), out), 0) << c.year << "-" << c.month;
        EXPECT_STREQ(out, "untouched");
    }
    char out[32];
    const zpi_c_time bad_time{24, 0, 0};
    EXPECT_LT(zpi_dfm_time_char_get(&bad_time, model(1), out), 0);
    const zpi_c_timestamp bad_ts{2024, 1, 1, 0, 60, 0, 0};
    EXPECT_LT(zpi_dfm_timestamp_char_get(&bad_ts, model(2), out), 0);
    const zpi_c_date date{2024, 1, 1};
    // The date is valid here, so the missing model alone causes the refusal, and the exact code is
    // checked.
    EXPECT_EQ(zpi_dfm_date_char_get(&date, nullptr, out), ZPI_EC_GENERAL);
}

}  // namespace
