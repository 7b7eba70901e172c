/* Default text forms of date-time values by data type, precision word,
   compatible mode and zone, with the calendar adjustment on and off. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datefmt/dfm_default.h"
#include "dfm_print_support.h"

namespace {

using ziz_dfm_test::ModeScope;
using ziz_dfm_test::value_of;

// Formats one value and also checks the return code and the buffer's end. EXPECT is used because
// the fatal ASSERT macros cannot appear in a function that returns a value.
std::string form(const zqtime& v, int32_t dtype, int32_t precision, bool adjust = true,
                 char decimal_char = '.')
{
    // The 8 spare bytes lie past the size promised to the formatter, so a small overrun lands in
    // this array and can be seen.
    char out[ZQTIME_TO_CHAR_BUF_SIZE + 8];
    std::memset(out, 0x55, sizeof out);
    // Must follow the memset, which would wipe it. If the call writes nothing, the caller gets
    // this word back and not stale bytes.
    std::strcpy(out, "untouched");
    EXPECT_EQ(zqtime_to_char_low(nullptr, &v, dtype, precision, adjust ? 1 : 0, decimal_char, out), 0);
    EXPECT_EQ(static_cast<unsigned char>(out[ZQTIME_TO_CHAR_BUF_SIZE]), 0x55u) << "past the buffer";
    return out;
}

TEST(DfmDefault, FormsByTypeAndPrecision)
{
    // The three values differ in their fraction: one with trailing zeros, one all nines to tell
    // cutting from rounding, and one with none.
    const zqtime stamp = value_of(2024, 3, 5, 7, 8, 9, 120000000, -330);
    const zqtime nines = value_of(2024, 3, 5, 7, 8, 9, 999999999, 0);
    const zqtime whole = value_of(2024, 3, 5, 7, 8, 9, 0, 0);
    // Precision -1 drops trailing zeros, so .120000000 prints as .12 and a zero fraction loses its
    // point as well. A fixed precision pads or cuts but never rounds up: nines at 3 gives .999.
    // The word 0x2006 prints the same six digits as 6. Zone -330 appears as -05:30, and only for
    // the zoned types.
    const struct {
        zqtime value;
        int32_t dtype;
        int32_t precision;
        const char* expected;
    } cases[] = {
        {stamp, NTYPE_DATETIME, -1, "2024-03-05 07:08:09.12"},
        {stamp, NTYPE_DATETIME, 6, "2024-03-05 07:08:09.120000"},
        {stamp, NTYPE_DATETIME, 0, "2024-03-05 07:08:09"},
        {stamp, NTYPE_DATETIME2, 1, "2024-03-05 07:08:09.1"},
        {stamp, NTYPE_DATETIME, 0x2006, "2024-03-05 07:08:09.120000"},
        {stamp, NTYPE_DATE, -1, "2024-03-05"},
        {stamp, NTYPE_TIME, -1, "07:08:09.12"},
        {whole, NTYPE_TIME, -1, "07:08:09"},
        {nines, NTYPE_TIME, 3, "07:08:09.999"},
        {nines, NTYPE_TIME, 9, "07:08:09.999999999"},
        {value_of(2024, 3, 5, 7, 8, 9, 5), NTYPE_TIME, -1, "07:08:09.000000005"},
        {stamp, NTYPE_DATETIME_TZ, -1, "2024-03-05 07:08:09.12 -05:30"},
        {whole, NTYPE_DATETIME_TZ, 3, "2024-03-05 07:08:09.000 +00:00"},
        {stamp, NTYPE_DATETIME2_TZ, 0, "2024-03-05 07:08:09 -05:30"},
        {value_of(2024, 3, 5, 23, 0, 0, 0, 840), NTYPE_TIME_TZ, -1, "23:00:00 +14:00"},
        {value_of(2024, 3, 5, 23, 0, 0, 0, -779), NTYPE_TIME_TZ, -1, "23:00:00 -12:59"},
        {value_of(5, 1, 1), NTYPE_DATE, -1, "5-01-01"},
        {value_of(-44, 3, 5), NTYPE_DATE, -1, "-44-03-05"},
        /* The longest form: 37 characters. */
        {value_of(-4712, 12, 31, 23, 59, 59, 123456789, -779), NTYPE_DATETIME_TZ, 9,
         "-4712-12-31 23:59:59.123456789 -12:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form(c.value, c.dtype, c.precision), c.expected) << c.expected;
}

TEST(DfmDefault, MysqlModePadsTheYear)
{
    // In mode 4 the year is padded to four places with the sign counted among them, so -44 becomes
    // -044 and 5 becomes 0005.
    ModeScope mysql(4);
    EXPECT_EQ(form(value_of(5, 1, 1), NTYPE_DATE, -1), "0005-01-01");
    EXPECT_EQ(form(value_of(-44, 3, 5), NTYPE_DATE, -1), "-044-03-05");
    EXPECT_EQ(form(value_of(5, 1, 1, 1, 2, 3), NTYPE_DATETIME, 0), "0005-01-01 01:02:03");
}

TEST(DfmDefault, GapDatesMoveOnlyWithTheAdjustmentOutsideProlepticModes)
{
    // October 5 to 14, 1582 were skipped when the Gregorian calendar came in. Modes 0 and 2 move
    // such a date to the 15th; modes 3, 4 and 7 print it as stored, and so does mode 0 with the
    // adjustment off.
    const zqtime gap = value_of(1582, 10, 10, 1, 2, 3);
    const struct {
        int32_t mode;
        bool adjust;
        const char* date;
    } cases[] = {
        {0, true, "1582-10-15"}, {2, true, "1582-10-15"}, {3, true, "1582-10-10"},
        {4, true, "1582-10-10"}, {7, true, "1582-10-10"}, {0, false, "1582-10-10"},
    };
    for (const auto& c : cases) {
        ModeScope scope(c.mode);
        EXPECT_EQ(form(gap, NTYPE_DATE, -1, c.adjust), c.date) << c.mode;
        // The date moves but the time of day stays. The std::string is needed because two
        // character pointers cannot be added.
        EXPECT_EQ(form(gap, NTYPE_DATETIME, 0, c.adjust), std::string(c.date) + " 01:02:03")
            << c.mode;
    }
    /* A time has no date to move. */
    EXPECT_EQ(form(gap, NTYPE_TIME, 0, true), "01:02:03");
}

TEST(DfmDefault, EntryPoints)
{
    // A gap date with half a second serves all three calls: the fraction shows the decimal
    // character, and the day shows whether the entry point adjusts.
    const zqtime half = value_of(1582, 10, 10, 7, 8, 9, 500000000);
    char out[ZQTIME_DATETIME_TEXT_BUF_SIZE];
    EXPECT_EQ(zqtime_to_char_with_nls(nullptr, &half, NTYPE_TIME, -1, ',', out), 0);
    EXPECT_STREQ(out, "07:08:09,5");
    EXPECT_EQ(zqtime_to_char(nullptr, &half, NTYPE_DATE, -1, out), 0);
    EXPECT_STREQ(out, "1582-10-15");
    EXPECT_EQ(zqtime_to_char_without_adjust(nullptr, &half, NTYPE_DATE, -1, out), 0);
    EXPECT_STREQ(out, "1582-10-10");
    const zqtime stamp = value_of(2024, 3, 5, 7, 8, 9, 120000000, 60);
    // This entry point returns 1 on success where the others return 0. It wraps the text as a
    // literal, 11 characters longer than the plain form, and leaves out the zone 60.
    EXPECT_EQ(datetime_to_char(nullptr, &stamp, out), 1);
    EXPECT_STREQ(out, "DATETIME '2024-03-05 07:08:09.12'");
    /* Another type writes nothing at all. */
    std::strcpy(out, "kept");
    // The return code is still 0, so it does not tell a caller that any text was written.
    EXPECT_EQ(zqtime_to_char(nullptr, &stamp, NTYPE_UNKNOWN, -1, out), 0);
    EXPECT_STREQ(out, "kept");
}

}  // namespace
