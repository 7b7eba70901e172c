/* Weekdays and week numbers: every date from 1583 against Python's
   isocalendar and %U, the eight week modes against a reference written from
   their table, the weekday through the switch and back to -4712, and the
   names. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_week.h"
#include "datefmt/dfm_names.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::ModeScope;

zqtime day(int32_t y, int32_t m, int32_t d)
{
    zqtime v;
    zqtime_encode_without_check(&v, y, m, d, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    return v;
}

/* The next date under the session's calendar. Millions of dates pass
   here: a plain test keeps the assertion's cost to the failing date. */
zqtime next_day(const zqtime& v)
{
    int32_t y = v.year, m = v.month, d = v.day;
    const int32_t rc = zqtime_date_add(nullptr, &y, &m, &d, 1);
    if (rc != 0)
        ADD_FAILURE() << "zqtime_date_add(" << v.year << "-" << v.month << "-" << v.day
                      << ", 1) answered " << rc;
    return day(y, m, d);
}

std::string date_text(const zqtime& v)
{
    return std::to_string(v.year) + "-" + std::to_string(v.month) + "-" + std::to_string(v.day);
}

/* ---- Python's datetime over every date ---- */

/* The number in `width` digits, as "%0*d" writes one that fits; one that
   does not stands out in brackets. snprintf per day would cost more than
   the calls it reports on. */
void put_digits(std::string& line, int32_t n, int width)
{
    if (n < 0 || n >= (width == 1 ? 10 : 100)) {
        line += "<" + std::to_string(n) + ">";
        return;
    }
    if (width == 2)
        line += static_cast<char>('0' + n / 10);
    line += static_cast<char>('0' + n % 10);
}

/* One line of the script: six characters a day. */
std::string our_line(int32_t year)
{
    std::string line;
    line.reserve(366 * 6);
    zqtime v = day(year, 1, 1);
    const bool jan1_sunday = zqtime_day_of_week(nullptr, &v) == 0;
    while (v.year == year) {
        zqtime w = v;
        const int32_t weekday = zqtime_day_of_week(nullptr, &w);
        const int32_t iso_week = zqtime_week(nullptr, &v);
        int32_t iso_year = year;
        zqtime_year(nullptr, &v, &iso_year);
        /* %U counts the days before the first Sunday as week 0. */
        const int32_t sunday_week = zqtime_week_for_datepart(nullptr, &v) - (jan1_sunday ? 0 : 1);
        const char shift = iso_year == year - 1   ? '-'
                           : iso_year == year     ? '0'
                           : iso_year == year + 1 ? '+'
                                                  : '?';
        put_digits(line, weekday, 1);
        put_digits(line, iso_week, 2);
        line += shift;
        put_digits(line, sunday_week, 2);
        if (year == ZQTIME_YEAR_MAX && v.month == 12 && v.day == 31)
            break;
        v = next_day(v);
    }
    return line;
}

std::vector<std::string> python_years()
{
    std::istringstream in(
        ziz_test::run_command(std::string("python3 ") + ZIZ_SCALAR_TEST_DIR "/gen_week_cases.py"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ZqtimeWeek, EveryDateFrom1583AgreesWithPython)
{
    std::vector<std::string> lines = python_years();
    ASSERT_EQ(lines.size(), 9999u - 1583u + 1u) << "python3 is needed for this test";
    /* Our calendar puts 1583-01-01 and 1583-01-02 into week 53 of 1582, as
       it does 1582-12-31; Python's proleptic calendar gives week 52. */
    ASSERT_EQ(lines[0].substr(0, 17), "1583 652-00052-01");
    lines[0].replace(6, 2, "53");
    lines[0].replace(12, 2, "53");
    for (int32_t mode : {0, 3}) {
        ModeScope m(mode);
        for (const std::string& line : lines) {
            const size_t space = line.find(' ');
            const int32_t year = std::stoi(line.substr(0, space));
            const std::string expected = line.substr(space + 1);
            const std::string ours = our_line(year);
            if (ours == expected)
                continue;
            size_t at = 0;
            while (at < ours.size() && at < expected.size() && ours[at] == expected[at])
                ++at;
            ADD_FAILURE() << "mode " << mode << ", year " << year << ", day of year "
                          << at / 6 + 1 << ": ours " << ours.substr(at / 6 * 6, 6) << ", Python "
                          << expected.substr(at / 6 * 6, 6) << " (weekday, ISO week, ISO year, %U)";
            return;
        }
    }
}

/* ---- The eight week modes ---- */

struct WeekRule {
    bool monday;     /* weeks start on Monday, else on Sunday */
    bool from_one;   /* range 1-53: early days belong to last year's week */
    bool four_days;  /* week 1 has four or more days in the year, else holds the first start day */
};

/* The week-mode table. */
constexpr WeekRule kWeekRules[8] = {
    {false, false, false}, {true, false, true}, {false, true, false}, {true, true, true},
    {false, false, true},  {true, false, false}, {false, true, true}, {true, true, false},
};

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year_month_day;

sys_days first_week_start(int32_t year, const WeekRule& rule)
{
    const unsigned start = rule.monday ? 1 : 0;
    if (rule.four_days) {
        /* The week that holds 4 January. */
        const sys_days jan4 = std::chrono::year{year} / 1 / 4;
        return jan4 - days{(weekday{jan4}.c_encoding() + 7 - start) % 7};
    }
    const sys_days jan1 = std::chrono::year{year} / 1 / 1;
    return jan1 + days{(start + 7 - weekday{jan1}.c_encoding()) % 7};
}

int32_t reference_week(sys_days date, const WeekRule& rule)
{
    const int32_t year = static_cast<int32_t>(year_month_day{date}.year());
    if (rule.from_one && rule.four_days && date >= first_week_start(year + 1, rule))
        return 1;
    sys_days start = first_week_start(year, rule);
    if (date < start) {
        if (!rule.from_one)
            return 0;
        start = first_week_start(year - 1, rule);
    }
    return static_cast<int32_t>((date - start).count() / 7 + 1);
}

TEST(ZqtimeWeek, WeekModesFollowTheirTable)
{
    ModeScope m(0);
    /* Every date from 1583, in a switch mode. */
    const sys_days last = std::chrono::year{9999} / 12 / 31;
    for (sys_days d = std::chrono::year{1583} / 1 / 1; d <= last; d += days{1}) {
        const year_month_day ymd{d};
        const zqtime v = day(static_cast<int32_t>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day()));
        for (int32_t mode = 0; mode < 8; ++mode) {
            zqtime w = v;
            int32_t week = -1;
            ASSERT_EQ(zqtime_week_mysql_low(nullptr, &w, mode, &week), 0);
            ASSERT_EQ(week, reference_week(d, kWeekRules[mode]))
                << date_text(v) << " in week mode " << mode;
        }
    }
}

TEST(ZqtimeWeek, WeekModeExamplesAndRefusals)
{
    ModeScope m(0);
    struct Case {
        zqtime value;
        int32_t mode, week;
    };
    const Case cases[] = {
        {day(2021, 1, 1), 0, 0},   {day(2021, 1, 1), 2, 52},  {day(2021, 1, 1), 3, 53},
        {day(2021, 1, 1), 5, 0},   {day(2021, 1, 1), 7, 52},  {day(2021, 1, 1), 1, 0},
        {day(2024, 12, 30), 3, 1}, {day(2024, 12, 30), 1, 53}, {day(2024, 12, 29), 3, 52},
        {day(2023, 1, 1), 0, 1},   {day(2023, 1, 1), 6, 1},   {day(2023, 1, 1), 3, 52},
    };
    for (const Case& c : cases) {
        zqtime v = c.value;
        EXPECT_EQ(zqtime_get_week_mysql(nullptr, &v, c.mode), c.week)
            << date_text(c.value) << " mode " << c.mode;
    }
    for (int32_t bad : {-1, 8, 100}) {
        zqtime v = day(2021, 1, 1);
        int32_t week = 77;
        EXPECT_EQ(zqtime_week_mysql_low(nullptr, &v, bad, &week), ZQTIME_ERR_WEEK_MODE);
        EXPECT_EQ(week, 77);
        EXPECT_EQ(zqtime_get_week_mysql(nullptr, &v, bad), -3503);
    }
    /* A gap date counts as 1582-10-15 in the caller's value. */
    for (int32_t mode = 0; mode < 8; ++mode) {
        zqtime gap = day(1582, 10, 9), friday = day(1582, 10, 15);
        const int32_t week = zqtime_get_week_mysql(nullptr, &gap, mode);
        EXPECT_EQ(gap.day, 15);
        EXPECT_EQ(week, zqtime_get_week_mysql(nullptr, &friday, mode)) << "week mode " << mode;
    }
}

TEST(ZqtimeWeek, MysqlWeekElements)
{
    ModeScope m(4);
    struct Case {
        zqtime value;
        int32_t u_upper, u_lower, v_upper, v_lower, x_upper, x_lower;
    };
    const Case cases[] = {
        /* Friday: before the first Sunday and Monday, in ISO week 53 of 2020. */
        {day(2021, 1, 2), 0, 0, 52, 53, 2020, 2020},
        {day(2021, 1, 4), 1, 1, 1, 1, 2021, 2021},
        /* Monday 30 December 2024 is ISO week 1 of 2025. */
        {day(2024, 12, 30), 52, 53, 52, 1, 2024, 2025},
        {day(2023, 1, 1), 1, 0, 1, 52, 2023, 2022},
    };
    for (const Case& c : cases) {
        zqtime v = c.value;
        EXPECT_EQ(zqtime_week_U(nullptr, &v, 1), c.u_upper) << date_text(c.value);
        EXPECT_EQ(zqtime_week_U(nullptr, &v, 0), c.u_lower) << date_text(c.value);
        EXPECT_EQ(zqtime_week_V(nullptr, &v, 1), c.v_upper) << date_text(c.value);
        EXPECT_EQ(zqtime_week_V(nullptr, &v, 0), c.v_lower) << date_text(c.value);
        EXPECT_EQ(zqtime_week_X(nullptr, &v, 1), c.x_upper) << date_text(c.value);
        EXPECT_EQ(zqtime_week_X(nullptr, &v, 0), c.x_lower) << date_text(c.value);
    }
}

/* ---- Weekdays ---- */

TEST(ZqtimeWeek, IsoWeeksAndYearsAtTheTurnOfTheYear)
{
    ModeScope m(0);
    struct Case {
        zqtime value;
        int32_t week, iso_year;
    };
    const Case cases[] = {
        {day(2021, 1, 1), 53, 2020}, {day(2024, 12, 30), 1, 2025}, {day(2020, 12, 31), 53, 2020},
        {day(1582, 12, 31), 53, 1582}, {day(1583, 1, 2), 53, 1582}, {day(1583, 1, 3), 1, 1583},
        {day(9999, 12, 31), 52, 9999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqtime_week(nullptr, &c.value), c.week) << date_text(c.value);
        int32_t y = c.value.year;
        zqtime_year(nullptr, &c.value, &y);
        EXPECT_EQ(y, c.iso_year) << date_text(c.value);
    }
}

TEST(ZqtimeWeek, WeekdaysAcrossTheSwitch)
{
    struct Case {
        int32_t mode;
        zqtime value;
        int32_t weekday, day_after;
    };
    const Case cases[] = {
        {0, day(2000, 1, 1), 6, 1},    {0, day(1582, 10, 15), 5, 15}, {0, day(1582, 10, 4), 4, 4},
        /* A gap date becomes 1582-10-15 in the switch modes only. */
        {0, day(1582, 10, 10), 5, 15}, {1, day(1582, 10, 5), 5, 15},
        /* Mode 3 keeps the date, and the year count still takes the Julian
           years up to 1582-10-15: four days after Thursday 1582-10-04. */
        {3, day(1582, 10, 10), 3, 10},  {3, day(1582, 10, 15), 5, 15},
        /* Julian: 1 January of year 1 was a Saturday. */
        {0, day(1, 1, 1), 6, 1},       {0, day(0, 12, 31), 5, 31},
    };
    for (const Case& c : cases) {
        ModeScope m(c.mode);
        zqtime v = c.value;
        EXPECT_EQ(zqtime_day_of_week(nullptr, &v), c.weekday) << date_text(c.value);
        EXPECT_EQ(v.day, c.day_after) << date_text(c.value);
    }
}

/* The closed formula of the weekday against a count of days from a fixed
   Sunday: every date from -4712 to 9999 in a switch mode, each weekday one
   after the day before's. */
TEST(ZqtimeWeek, WeekdayRunsOnThroughEveryDate)
{
    ModeScope m(0);
    zqtime v = day(ZQTIME_YEAR_MIN, 1, 1);
    zqtime w = v;
    int32_t previous = zqtime_day_of_week(nullptr, &w);
    int32_t checked = 0;
    while (!(v.year == ZQTIME_YEAR_MAX && v.month == 12 && v.day == 31)) {
        v = next_day(v);
        w = v;
        const int32_t weekday = zqtime_day_of_week(nullptr, &w);
        if (weekday != (previous + 1) % 7) {
            ASSERT_EQ(weekday, (previous + 1) % 7) << date_text(v);
        }
        if (v.day == 1 || v.year <= -4700 || (v.year == 1582 && v.month == 10)) {
            int32_t counted = -1;
            const int32_t rc = zqtime_weekday_in(nullptr, &w, ZQTIME_WEEKDAY_SUN0, &counted);
            if (rc != 0 || counted != weekday) {
                ASSERT_EQ(rc, 0) << date_text(v);
                ASSERT_EQ(counted, weekday) << date_text(v);
            }
            ++checked;
        }
        previous = weekday;
    }
    EXPECT_GT(checked, 170000);
}

TEST(ZqtimeWeek, WeekdayNumberings)
{
    ModeScope m(0);
    struct Case {
        zqtime value;
        int32_t sun0, sun1, mon0;
    };
    const Case cases[] = {
        {day(2000, 10, 8), 0, 1, 6}, {day(2000, 10, 2), 1, 2, 0}, {day(2000, 10, 7), 6, 7, 5},
        {day(1582, 10, 4), 4, 5, 3}, {day(1582, 10, 12), 5, 6, 4}, {day(2024, 2, 29), 4, 5, 3},
    };
    for (const Case& c : cases) {
        const int32_t kinds[3] = {ZQTIME_WEEKDAY_SUN0, ZQTIME_WEEKDAY_SUN1, ZQTIME_WEEKDAY_MON0};
        const int32_t want[3] = {c.sun0, c.sun1, c.mon0};
        for (int k = 0; k < 3; ++k) {
            zqtime v = c.value;
            int32_t out = -1;
            ASSERT_EQ(zqtime_weekday_in(nullptr, &v, kinds[k], &out), 0);
            EXPECT_EQ(out, want[k]) << date_text(c.value) << " kind " << kinds[k];
        }
    }
    zqtime v = day(2000, 10, 8);
    int32_t out = 77;
    EXPECT_EQ(zqtime_weekday_in(nullptr, &v, 3, &out), -6803);
    EXPECT_EQ(out, 77);

    /* The gap in a given mode, or in every mode. */
    zqtime gap = day(1582, 10, 10);
    EXPECT_EQ(zqtime_weekday_in_for_glgl_special(nullptr, 0, &gap, &out), 0);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(gap.day, 15);
    gap = day(1582, 10, 10);
    EXPECT_EQ(zqtime_weekday_in_for_glgl_special(nullptr, 3, &gap, &out), 0);
    EXPECT_EQ(gap.day, 10);
    EXPECT_EQ(out, 0); /* five days before the Friday 1582-10-15, no gap in mode 3 */
    ModeScope proleptic(3);
    gap = day(1582, 10, 10);
    EXPECT_EQ(zqtime_weekday_in_for_glgl_special_old(nullptr, &gap, &out), 0);
    EXPECT_EQ(gap.day, 15);
    EXPECT_EQ(out, 5);
}

TEST(ZqtimeWeek, LastYearsWeekdays)
{
    ModeScope m(0);
    struct Case {
        zqtime value;
        int32_t first, last, this_leap, last_leap;
    };
    const Case cases[] = {
        {day(2021, 6, 1), 3, 4, 0, 1},  /* 2020: Wednesday to Thursday, leap */
        {day(2024, 1, 1), 0, 0, 1, 0},  /* 2023: Sunday to Sunday */
        {day(1, 1, 1), 3, 4, 0, 1},     /* fixed for the first two days of year 1 */
        {day(1, 1, 3), 4, 5, 0, 1},     /* year 0 otherwise: Thursday to Friday */
        {day(1601, 3, 1), 6, 0, 0, 1},  /* 1600: Saturday to Sunday, leap */
        /* 1582 began on a Monday and, ten days short, ended on a Friday. */
        {day(1583, 6, 1), 1, 5, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t first = -1, last = -1, this_leap = -1, last_leap = -1;
        zqtime_calc_begin_end_weekday_lastyear(nullptr, &c.value, &first, &last, &this_leap,
                                               &last_leap);
        EXPECT_EQ(first, c.first) << date_text(c.value);
        EXPECT_EQ(last, c.last) << date_text(c.value);
        EXPECT_EQ(this_leap, c.this_leap) << date_text(c.value);
        EXPECT_EQ(last_leap, c.last_leap) << date_text(c.value);
    }
}

TEST(ZqtimeWeek, GapTests)
{
    struct Case {
        zqtime value;
        int32_t by_zero, for_w;
    };
    const Case cases[] = {
        {day(1582, 10, 1), 0, 0},  {day(1582, 10, 2), 0, 1},  {day(1582, 10, 4), 0, 1},
        {day(1582, 10, 5), 1, 1},  {day(1582, 10, 14), 1, 1}, {day(1582, 10, 15), 0, 1},
        {day(1582, 10, 30), 0, 1}, {day(1582, 10, 31), 0, 0}, {day(1583, 10, 10), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqtime_glgl_need_adjust_by_zero(&c.value), c.by_zero) << date_text(c.value);
        EXPECT_EQ(zqtime_glgl_need_adjust_for_w(&c.value), c.for_w) << date_text(c.value);
        zqtime every = c.value, switch_only = c.value, proleptic = c.value;
        zqtime_glgl_adjust(&every);
        zqtime_glgl_adjust_ignore(0, &switch_only);
        zqtime_glgl_adjust_ignore(7, &proleptic);
        EXPECT_EQ(every.day, c.by_zero ? 15 : c.value.day);
        EXPECT_EQ(switch_only.day, every.day);
        EXPECT_EQ(proleptic.day, c.value.day);
    }
}

TEST(ZqtimeWeek, WeeksBetween)
{
    ModeScope m(0);
    struct Case {
        zqtime first, second;
        int32_t weeks;
    };
    const Case cases[] = {
        {day(2024, 1, 7), day(2024, 1, 6), 1},   {day(2024, 1, 6), day(2024, 1, 1), 0},
        {day(2024, 1, 6), day(2024, 1, 7), -1},  {day(2024, 1, 13), day(2024, 1, 7), 0},
        {day(2024, 1, 14), day(2024, 1, 6), 2},  {day(2024, 1, 1), day(2024, 1, 1), 0},
        /* Sunday 1582-10-17 is the only Sunday after Thursday 1582-10-04. */
        {day(1582, 10, 17), day(1582, 10, 4), 1}, {day(1582, 10, 16), day(1582, 10, 4), 0},
    };
    for (const Case& c : cases) {
        int32_t out = 77;
        ASSERT_EQ(zqtime_parse_weeks_between(nullptr, &c.first, &c.second, &out), 0);
        EXPECT_EQ(out, c.weeks) << date_text(c.first) << " and " << date_text(c.second);
    }
}

TEST(ZqtimeWeek, EnglishNames)
{
    ModeScope m(0);
    const char* days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                           "Saturday"};
    for (int32_t d = 0; d < 7; ++d) {
        char out[ZQTIME_NAME_BUF_SIZE];
        std::memset(out, 'x', sizeof out);
        int32_t length = -1;
        const zqtime v = day(2024, 1, 7 + d); /* 2024-01-07 is a Sunday */
        zqtime_parse_dayname(nullptr, &v, out, &length);
        EXPECT_STREQ(out, days[d]);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(days[d])));
    }
    const char* months[12] = {"January", "February", "March",     "April",
                              "May",     "June",     "July",      "August",
                              "September", "October", "November", "December"};
    const int32_t lengths[12] = {7, 8, 5, 5, 3, 4, 4, 6, 9, 7, 8, 8};
    for (int32_t mo = 1; mo <= 12; ++mo) {
        char out[ZQTIME_NAME_BUF_SIZE];
        int32_t length = -1;
        const zqtime v = day(2024, mo, 1);
        zqtime_parse_monthname(&v, out, &length);
        EXPECT_STREQ(out, months[mo - 1]);
        EXPECT_EQ(length, lengths[mo - 1]);
    }
}

}  // namespace

TEST(ZqtimeWeek, WeekdayFromText)
{
    zqtime_init_date_str();
    struct Case {
        int32_t slot;
        const char* text;
        int32_t weekday;
    };
    const Case cases[] = {
        {0, "SUNDAY", 0},
        {0, "sun", 0},
        {0, "Monday", 1},
        {0, "tues", 2},
        {0, "TUE", 2},
        {0, "wednesday", 3},
        {0, "thurs", 4},
        {0, "Thu", 4},
        {0, "sat", 6},
        {0, "5", 4},
        {0, "05", 4},
        {0, "7th", 6},
        {0, "1", 0},
        {0, "0", 8},
        {0, "8", 8},
        {0, "12", 8},
        {0, "Funday", 8},
        {0, "Thursdays", 8},
        {0, "", 8},
        /* the native names of the slot's character set */
        {1, "\u661f\u671f\u56db", 4},
        {0, "\xD0\xC7\xC6\xDA\xCB\xC4", 4},
        {1, "\xD0\xC7\xC6\xDA\xCB\xC4", 8},
        {1, "Friday", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zqtime_convert_weekday(c.slot, c.text), c.weekday) << c.slot << " " << c.text;
    EXPECT_EQ(zqtime_convert_weekday(0, nullptr), 8);
}
