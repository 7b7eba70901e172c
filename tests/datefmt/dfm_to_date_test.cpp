/* The parse entry points: the two roads and their own codes, leftover
   input by mode, era and meridian, the defaults and cross-checks as a
   format reaches them, zoned and local-zone results, and the text-format
   entry points that push their failures on the session error stack. */
#include <gtest/gtest.h>

#include <memory>

#include "common/err_catalog.h"
#include "dfm_fast_support.h"

namespace {

using namespace ziz_dfm_test;
using ziz_scalar_test::FixedClock;

// One parse and its expected outcome. fields and zone count only when rc is 0, so failing rows
// leave fields as {}; zone needs a value only where the result carries one.
struct EntryCase {
    int32_t mode;
    uint16_t fun_type;
    int32_t dtype;
    const char* model;
    const char* input;
    int32_t rc;
    Seven fields;
    int32_t zone = ZQTIME_TZ_NONE;
};

// Compiles the model under the case's mode, parses the input and checks code, fields and zone.
// drop_fast forces the element road even for a model that has a fast kind, so one input can be
// checked on both roads.
void run_entry(const EntryCase& c, bool drop_fast, uint8_t op = 1)
{
    ModeScope mode(c.mode);
    ModelOptions opts;
    opts.fun_type = c.fun_type;
    Model m(c.model, opts);
    ASSERT_EQ(m.rc(), 0) << c.model;
    if (drop_fast)
        m.get()->fast_kind = DFM_FAST_NONE;
    zqtime_info info = oracle_info(c.dtype);
    // The mode goes in twice, through ModeScope and in the info handed to the parse; the two must
    // agree.
    info.compatible_mode = c.mode;
    info.op = op;
    Seven got;
    int32_t zone = 0;
    const int32_t rc = typed_parse(m.get(), c.input, info, &got, &zone);
    EXPECT_EQ(rc, c.rc) << "mode " << c.mode << " " << c.model << " <" << c.input << ">";
    // Values are compared only when both codes are 0. An unexpected success has no value to
    // compare with, and the code check above already reports it.
    if (rc == 0 && c.rc == 0) {
        EXPECT_EQ(got, c.fields) << c.model << " <" << c.input << "> got " << show(got);
        EXPECT_EQ(zone, c.zone) << c.model << " <" << c.input << ">";
    } else if (rc != 0) {
        // These fields are the mark of an untouched output: a failed parse must leave them as they
        // were.
        EXPECT_EQ(got, Seven({1111, 1, 1, 1, 1, 1, 1})) << "value written on failure";
    }
}

constexpr int32_t kToDateD = NTYPE_DATE;
constexpr int32_t T = NTYPE_TIME;
constexpr int32_t kToDateTS = NTYPE_DATETIME;
constexpr int32_t kToDateTSZ = NTYPE_DATETIME_TZ;
constexpr uint16_t FD = DFM_FUN_DATE;
constexpr uint16_t FT = DFM_FUN_TIMESTAMP;
constexpr uint16_t FTZ = DFM_FUN_TIMESTAMP_TZ;

TEST(DfmToDate, EachRoadKeepsItsOwnCodes)
{
    FixedClock clock(kClockFriday, 0, 0);
    // The same input may end differently by road. 2023-02-29 gives ZQTIME_ERR_DAY on the fast road
    // but ZQTIME_ERR_DAY_CHECK on the element road. With a date-only model, the fast road accepts
    // a time after the date and returns midnight, while the element road reports DFM_ERR_LEFTOVER.
    // For 10:75:99 both report the minute, the first field out of range.
    const struct {
        EntryCase c;
        bool drop_fast;
    } cases[] = {
        {{2, FD, kToDateD, "YYYY-MM-DD", "2023-02-29", ZQTIME_ERR_DAY, {}}, false},
        {{2, FD, kToDateD, "YYYY-MM-DD", "2023-02-29", ZQTIME_ERR_DAY_CHECK, {}}, true},
        {{2, FT, kToDateTS, "YYYY-MM-DD", "2024-03-15 10:20:30", 0, {2024, 3, 15, 0, 0, 0, 0}}, false},
        {{2, FT, kToDateTS, "YYYY-MM-DD", "2024-03-15 10:20:30", DFM_ERR_LEFTOVER, {}}, true},
        {{2, FT, kToDateTS, "HH24:MI:SS", "10:75:99", ZQTIME_ERR_MINUTE, {}}, false},
        {{2, FT, kToDateTS, "HH24:MI:SS", "10:75:99", ZQTIME_ERR_MINUTE, {}}, true},
        {{2, FT, kToDateTS, "YYYY-MM-DD HH24:MI:SS.FF6", "2024-03-15 10:20:30.123456", 0,
          {2024, 3, 15, 10, 20, 30, 123456000}},
         false},
        {{2, FT, kToDateTS, "YYYY-MM-DD HH24:MI:SS.FF6", "2024-03-15 10:20:30.123456", 0,
          {2024, 3, 15, 10, 20, 30, 123456000}},
         true},
        /* A fast zoned result keeps the session zone. */
        {{2, FTZ, kToDateTSZ, "YYYY-MM-DD HH24:MI:SS", "2024-03-15 10:20:30", 0,
          {2024, 3, 15, 10, 20, 30, 0}, 480},
         false},
        {{2, FT, T, "HH24:MI:SS", "10:20:30", 0, {1900, 1, 1, 10, 20, 30, 0}}, false},
        {{2, FT, T, "HH24:MI:SS", "24:20:30", ZQTIME_ERR_HOUR, {}}, false},
    };
    for (const auto& k : cases)
        run_entry(k.c, k.drop_fast);
}

TEST(DfmToDate, ElementRoadSettlesTheFields)
{
    // The rows without a date depend on this clock: mode 2 takes its year and month with day 1,
    // hence 2024-05-01, while modes 3 and 7 take 1900-01-01.
    FixedClock clock(kClockFriday, 0, 0);
    // Worked values: day 060 is February 29 in 2024 (31 + 29) but March 1 in 2023 (31 + 28 + 1).
    // 3661 seconds are 01:01:01, so hour 02 beside them is a contradiction. 2000-01-01 was a
    // Saturday, which is weekday 7 when Sunday is 1. Zones are in minutes: -05:30 is -330, and TZM
    // 30 alone keeps the session's hours, 480 + 30 = 510.
    const EntryCase cases[] = {
        /* Leftover input by mode. */
        {2, FT, kToDateTS, "YYYY-MM-DD", "2024-05-17 ", 0, {2024, 5, 17, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY-MM-DD", "2024-05-17x", DFM_ERR_LEFTOVER, {}},
        {4, FT, kToDateTS, "YYYY-MM-DD", "2024-05-17x", 0, {2024, 5, 17, 0, 0, 0, 0}},
        {4, FT, kToDateTS, "YYYY-MM-DD", "2024-05-176", DFM_ERR_LEFTOVER, {}},
        {7, FT, kToDateTS, "YYYY-MM-DD", "2024-05-17 6", 0, {2024, 5, 17, 0, 0, 0, 0}},
        /* Meridian. */
        {2, FT, kToDateTS, "HH:MI AM", "12:30 AM", 0, {2024, 5, 1, 0, 30, 0, 0}},
        {2, FT, kToDateTS, "HH:MI AM", "12:30 PM", 0, {2024, 5, 1, 12, 30, 0, 0}},
        {2, FT, kToDateTS, "HH:MI AM", "01:30 PM", 0, {2024, 5, 1, 13, 30, 0, 0}},
        {2, FT, kToDateTS, "HH:MI AM", "13:30 PM", DFM_ERR_HOUR12, {}},
        /* Era. */
        {2, FT, kToDateTS, "YYYY-MM-DD BC", "0100-01-01 BC", 0, {-100, 1, 1, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY-MM-DD AD", "0100-01-01 AD", 0, {100, 1, 1, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY-MM-DD BC", "5000-01-01 BC", ZQTIME_ERR_YEAR, {}},
        /* Defaults by mode. */
        {2, FT, kToDateTS, "HH24:MI", "10:20", 0, {2024, 5, 1, 10, 20, 0, 0}},
        {3, FT, kToDateTS, "HH24:MI", "10:20", 0, {1900, 1, 1, 10, 20, 0, 0}},
        {7, FT, kToDateTS, "HH24:MI", "10:20", 0, {1900, 1, 1, 10, 20, 0, 0}},
        {2, FD, kToDateD, "DD", "9", 0, {2024, 5, 9, 0, 0, 0, 0}},
        /* Fields given twice. */
        {2, FT, kToDateTS, "YYYY DDD", "2024 060", 0, {2024, 2, 29, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY DDD", "2023 060", 0, {2023, 3, 1, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY DDD", "2023 366", DFM_ERR_DAY_OF_YEAR, {}},
        {2, FT, kToDateTS, "YYYY-MM-DD DDD", "2024-02-01 032", 0, {2024, 2, 1, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY-MM-DD DDD", "2024-02-02 032", ZQTIME_ERR_DAY_CHECK, {}},
        {2, FT, kToDateTS, "SSSSS", "3661", 0, {2024, 5, 1, 1, 1, 1, 0}},
        {2, FT, kToDateTS, "HH24 SSSSS", "02 3661", ZQTIME_ERR_DAY_CHECK, {}},
        {2, FT, kToDateTS, "YYYY-MM-DD D", "2000-01-01 7", 0, {2000, 1, 1, 0, 0, 0, 0}},
        {2, FT, kToDateTS, "YYYY-MM-DD D", "2000-01-01 1", DFM_ERR_WEEKDAY, {}},
        /* Zone of zoned results, session +08:00. */
        {2, FTZ, kToDateTSZ, "YYYY-MM-DD HH24:MI TZH:TZM", "2024-01-01 10:00 -05:30", 0,
         {2024, 1, 1, 10, 0, 0, 0}, -330},
        {2, FTZ, kToDateTSZ, "YYYY-MM-DD HH24:MI", "2024-01-01 10:00", 0, {2024, 1, 1, 10, 0, 0, 0}, 480},
        {2, FTZ, kToDateTSZ, "YYYY-MM-DD TZH", "2024-01-01 -05", 0, {2024, 1, 1, 0, 0, 0, 0}, -300},
        {2, FTZ, kToDateTSZ, "YYYY-MM-DD TZM", "2024-01-01 30", 0, {2024, 1, 1, 0, 0, 0, 0}, 510},
        {2, FTZ, kToDateTSZ, "YYYY-MM-DD TZH:TZM", "2024-01-01 +14:01", ZQTIME_ERR_ZONE, {}},
        /* An incomplete MySQL-form date. */
        {2, DFM_FUN_MYSQL_SEP, kToDateD, "HH24:MI", "10:20", ZQTIME_ERR_INVALID_DATETIME, {}},
        {2, DFM_FUN_MYSQL_SEP, T, "HH24:MI", "10:20", 0, {1900, 1, 1, 10, 20, 0, 0}},
    };
    // Always the element road, since a fast kind would return other codes for some of these rows,
    // such as the leftover ones.
    for (const auto& c : cases)
        run_entry(c, true);
}

TEST(DfmToDate, PgModeWithoutAYearTakesYearMinusOne)
{
    FixedClock clock(kClockFriday, 0, 0);
    // The last argument is op 2 in place of the default 1. The missing year becomes -1 here,
    // whereas the mode 7 row with only a time, run with op 1, gets 1900.
    run_entry({7, FT, kToDateTS, "MM-DD", "03-04", 0, {-1, 3, 4, 0, 0, 0, 0}}, true, 2);
}

TEST(DfmToDate, LocalZoneShiftsIntoTheSessionZone)
{
    FixedClock clock(kClockFriday, 0, 0);
    ModeScope mode(2);
    ModelOptions opts;
    opts.fun_type = FTZ;
    Model m("YYYY-MM-DD HH24:MI TZH:TZM", opts);
    ASSERT_EQ(m.rc(), 0);
    zqtime_info info = oracle_info(kToDateTSZ);
    // Midnight at offset zero is 08:00 in the session zone of +08:00.
    const std::string in = "2024-01-01 00:00 +00:00";
    zqtime v;
    ASSERT_EQ(zqtime_ltz_from_char_with_fmt(nullptr, in.data(), static_cast<uint32_t>(in.size()),
                                            m.get(), &info, &v, 9),
              0);
    // The date and time fields move to the session zone, while the zone field keeps the offset
    // read from the text, here 0.
    EXPECT_EQ(ziz_scalar_test::fields_of(v),
              (ziz_scalar_test::Fields{2024, 1, 1, 8, 0, 0, 0, 0}));
    /* Rounded to two fraction digits; the flag bit 0x1000 is not a digit. */
    const std::string frac = "2023-12-31 23:59 -01:00";
    Model mf("YYYY-MM-DD HH24:MI TZH:TZM", opts);
    ASSERT_EQ(zqtime_ltz_from_char_with_fmt(nullptr, frac.data(),
                                            static_cast<uint32_t>(frac.size()), mf.get(), &info,
                                            &v, 0x1002),
              0);
    // 23:59 at -01:00 is 00:59 at offset zero on the next day, and eight hours more give 08:59;
    // the shift carries over day, month and year. The zone field stays -60.
    EXPECT_EQ(ziz_scalar_test::fields_of(v),
              (ziz_scalar_test::Fields{2024, 1, 1, 8, 59, 0, 0, -60}));
}

TEST(DfmToDate, TextFormatEntryPointsPushTheirFailures)
{
    // The error system is set up first, then the stack is attached to the session; the entry
    // points below push through that session.
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);
    FixedClock clock(kClockFriday, 0, 0);
    ModeScope mode(2);
    zqtime v = value_of(1111, 1, 1);

    const std::string ok = "2024-03-15 10:20:30";
    EXPECT_EQ(char_to_date(&sess, ok.data(), static_cast<uint32_t>(ok.size()),
                           "YYYY-MM-DD HH24:MI:SS", NTYPE_DATETIME, &v),
              0);
    EXPECT_EQ(ziz_scalar_test::fields_of(v),
              (ziz_scalar_test::Fields{2024, 3, 15, 10, 20, 30, 0, ZQTIME_TZ_NONE}));
    // A successful call must leave the stack empty.
    EXPECT_EQ(stk->count, 0);

    /* A format that does not compile: its code under the entry's name. */
    EXPECT_EQ(char_to_date(&sess, ok.data(), 10, "YYYY-MM-DD QQQQQ", NTYPE_DATE, &v),
              DFM_ERR_INVALID_FORMAT);
    // A failed compile may push more than one entry, so only the last one, at count - 1, is
    // checked for the entry point's code and name.
    ASSERT_GE(stk->count, 1);
    EXPECT_EQ(stk->entries[stk->count - 1].code, DFM_ERR_INVALID_FORMAT);
    EXPECT_STREQ(stk->entries[stk->count - 1].func, "char_to_date");

    // Cleared so that the next failure can be checked as the only entry, at index 0.
    zqerr_stk_clear(&sess);
    zqtime_info info = oracle_info(NTYPE_DATE);
    // February 2024 has 29 days. The code expected is ZQTIME_ERR_DAY, the one the fast road gives
    // for a bad day with this model.
    const std::string bad = "2024-02-30";
    EXPECT_EQ(char_to_date_with_alen(&sess, DFM_LANG_ENGLISH, DFM_SLOT_GB18030, bad.data(),
                                     static_cast<uint32_t>(bad.size()), "YYYY-MM-DD", 10, &info,
                                     '.', &v, DFM_FUN_DATE, DFM_ORIGIN_ARG),
              ZQTIME_ERR_DAY);
    ASSERT_EQ(stk->count, 1);
    EXPECT_EQ(stk->entries[0].code, ZQTIME_ERR_DAY);
    EXPECT_STREQ(stk->entries[0].func, "char_to_date_with_alen");

    zqerr_stk_clear(&sess);
    info = oracle_info(NTYPE_DATETIME_TZ);
    // Beyond the zone range; +14:01 is already refused in the element road test.
    const std::string tz = "2024-01-01 10:00 +15:00";
    // An array and not a pointer, so that sizeof fmt - 1 gives the length without the terminating
    // null.
    const char fmt[] = "YYYY-MM-DD HH24:MI TZH:TZM";
    EXPECT_EQ(char_to_datetime_tz_with_alen(&sess, DFM_LANG_ENGLISH, DFM_SLOT_GB18030, tz.data(),
                                            static_cast<uint32_t>(tz.size()), fmt,
                                            sizeof fmt - 1, &info, '.', DFM_ORIGIN_ARG, &v),
              ZQTIME_ERR_ZONE);
    ASSERT_EQ(stk->count, 1);
    EXPECT_STREQ(stk->entries[0].func, "char_to_datetime_tz_with_alen");
    const std::string tz_ok = "2024-01-01 10:00 -03:30";
    EXPECT_EQ(char_to_datetime_tz_with_alen(&sess, DFM_LANG_ENGLISH, DFM_SLOT_GB18030,
                                            tz_ok.data(), static_cast<uint32_t>(tz_ok.size()),
                                            fmt, sizeof fmt - 1, &info, '.', DFM_ORIGIN_ARG, &v),
              0);
    // Unlike the local-zone entry point, this one does not shift: 10:00 stays 10:00, and -03:30 is
    // stored as -(3 * 60 + 30) = -210.
    EXPECT_EQ(ziz_scalar_test::fields_of(v),
              (ziz_scalar_test::Fields{2024, 1, 1, 10, 0, 0, 0, -210}));
}

}  // namespace
