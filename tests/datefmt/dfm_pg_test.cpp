/* TO_CHAR beside independent references: PostgreSQL 15's to_char on random
   timestamps from 1583 to 9999 for the elements both share (the case table
   is PostgreSQL's answer, checked again against a live server when one is
   installed), and Python's ISO calendar and day ordinals for IW, IYYY and J
   from the Gregorian switch to 9999. */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "command.h"
#include "dfm_print_support.h"

namespace {

using ziz_dfm_test::info_of;
using ziz_dfm_test::Model;
using ziz_dfm_test::to_char;
using ziz_dfm_test::value_of;

struct PgCase {
    int32_t year, month, day, hour, minute, second, micros;
    int32_t format;
    const char* text;
};

const PgCase kPgCases[] = {
#include "pg_to_char_cases.inc"
};

/* The left column of FORMATS in pg_to_char_cases.py. */
const char* const kFormats[] = {
    "YYYY-MM-DD HH24:MI:SS.FF6",
    "HH12 AM FF1 FF2 FF3 FF4 FF5",
    "DDD D Q W WW IW IYYY J",
    "CC Y,YYY MONTH MON DAY DY",
    "DDTH/MM/YYYY",
    "FMDD.MM.YYYY HH24:MI:SS DDD IW",
    "FMHH12 AM J W",
};

TEST(DfmPg, CaseTableMatchesTheServer)
{
    const std::string script = ZIZ_DATEFMT_TEST_DIR "/pg_to_char_cases.py";
    const std::string table = ZIZ_DATEFMT_TEST_DIR "/pg_to_char_cases.inc";
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' > /dev/null 2>&1; echo $?");
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently now: run " << script;
}

TEST(DfmPg, ToCharAgreesWithPostgres)
{
    const zqtime_info info = info_of(NTYPE_DATETIME);
    int32_t checked = 0;
    for (size_t f = 0; f < sizeof kFormats / sizeof kFormats[0]; ++f) {
        Model model(kFormats[f]);
        ASSERT_EQ(model.rc(), 0) << kFormats[f];
        for (const PgCase& c : kPgCases) {
            if (c.format != static_cast<int32_t>(f))
                continue;
            const zqtime v =
                value_of(c.year, c.month, c.day, c.hour, c.minute, c.second, c.micros * 1000);
            EXPECT_EQ(to_char(model, v, info), c.text) << kFormats[f];
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int32_t>(sizeof kPgCases / sizeof kPgCases[0]));
}

TEST(DfmPg, IsoWeeksAndJulianDaysAgreeWithPython)
{
    /* Python's date covers years 1 to 9999; the Gregorian calendar here
       starts on 1582-10-15, and ordinal + 1721425 is the Julian day. The
       ISO weeks of the switch year follow the calendar with its ten lost
       days (1582-12-31 to 1583-01-02 are week 53 of 1582), so Python's
       proleptic weeks are compared from 1583-01-03 on. */
    const std::string out = ziz_test::run_command(
        "python3 -c \""
        "import datetime, random\n"
        "r = random.Random(1582)\n"
        "lo = datetime.date(1582, 10, 15).toordinal()\n"
        "hi = datetime.date(9999, 12, 31).toordinal()\n"
        "ords = [r.randint(lo, hi) for _ in range(2000)] + [lo, hi]\n"
        "ords += [datetime.date(y, m, d).toordinal() for y in (1583, 2020, 2021, 2026, 9998)"
        " for m, d in ((1, 1), (1, 3), (12, 28), (12, 31))]\n"
        "for o in ords:\n"
        "    d = datetime.date.fromordinal(o)\n"
        "    y, w, _ = d.isocalendar()\n"
        "    print(d.year, d.month, d.day, '%02d %04d %07d' % (w, y, o + 1721425))\n"
        "\"");
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    Model weeks("IW IYYY");
    Model julian("J");
    const zqtime_info info = info_of(NTYPE_DATE);
    int32_t year, month, day, rows = 0, week_rows = 0;
    std::string iw, iyyy, j;
    while (lines >> year >> month >> day >> iw >> iyyy >> j) {
        const zqtime v = value_of(year, month, day);
        EXPECT_EQ(to_char(julian, v, info), j) << year << "-" << month << "-" << day;
        if (year > 1583 || (year == 1583 && (month > 1 || day >= 3))) {
            EXPECT_EQ(to_char(weeks, v, info), iw + " " + iyyy) << year << "-" << month << "-" << day;
            ++week_rows;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 2022);
    EXPECT_GT(week_rows, 1990);
}

}  // namespace
