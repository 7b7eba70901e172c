/* The fixed-layout parsers in Oracle mode: every kind, the element rules of
   the fast road (two-digit fields without range checks, month names, the
   signed year, fractions), the trailing time of kind 1 under
   DATETIME_FAST_RESTRICT, and the leftover and short-input codes. */
#include <gtest/gtest.h>

#include "dfm_fast_support.h"

namespace {

using namespace ziz_dfm_test;
using ziz_scalar_test::FixedClock;

// Feeds short texts to the fast road's layout parsers and checks the return code together with the
// seven fields. run_cases opens Oracle mode and a fixed clock for a whole table, then takes each
// row through the same path: compile the model, check which layout kind it received, parse with
// fresh state, compare. The mode scope is opened before any model is compiled, so compiling and
// parsing see the same mode. The last test keeps its own loop because all its layouts share one
// expected date.
struct FastCase {
    const char* model;
    // The fast_kind the compiled model must carry, which ties a row to one layout parser.
    // YYYY-MM-DD has kind 1, while the same fields without separators have kind 11.
    int16_t kind;
    const char* input;
    int32_t fast_restrict;
    int32_t rc;
    // Year, month, day, hour, minute, second and the fraction in nanoseconds, so .5 is 500000000.
    // It is compared only after a successful parse, and rows that expect an error leave it as {}.
    Seven fields;
};

constexpr int32_t kLeft = DFM_ERR_LEFTOVER;
constexpr int32_t kShort = DFM_ERR_NOT_LONG_ENOUGH;
// Expected where some other character stands in a number's place, as the a in 2024-01-1a.
constexpr int32_t kDigits = DFM_ERR_LENGTH;

void run_cases(const FastCase* cases, size_t n, uint16_t fun_type)
{
    ModeScope mode(2);
    // 2024, 5, 1 in the time-only rows comes from this clock. With the real clock those rows would
    // hold during a single month.
    FixedClock clock(kClockFriday, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        const FastCase& c = cases[i];
        ModelOptions opts;
        opts.fun_type = fun_type;
        Model m(c.model, opts);
        // Fatal, because the next check reads through m.get(). It ends run_cases, so the rows
        // after a model that does not compile are not run.
        ASSERT_EQ(m.rc(), 0) << c.model;
        ASSERT_EQ(m.get()->fast_kind, c.kind) << c.model;
        Seven got;
        const int32_t rc =
            fast_parse(m.get(), c.input, oracle_info(NTYPE_DATETIME, c.fast_restrict), &got);
        EXPECT_EQ(rc, c.rc) << c.model << " <" << c.input << "> restrict " << c.fast_restrict;
        // When a row expects an error but the parse succeeds, the code check above reports it and
        // the fields are left alone, since the row has none to compare.
        if (rc == 0 && c.rc == 0) {
            EXPECT_EQ(got, c.fields) << c.model << " <" << c.input << "> got " << show(got);
        } else if (rc != 0) {
            // fast_parse presets all seven fields to -77, so finding them unchanged shows that a
            // failed parse leaves no partial result, even for 2024-01-1a, where the year and month
            // are readable.
            EXPECT_EQ(got, Seven({-77, -77, -77, -77, -77, -77, -77})) << "outputs written";
        }
    }
}

// With fast_restrict 0, kind 1 reads a time after the date, checks it and drops it: 10:20:30
// leaves the time fields at 0, yet 24:00:00 is an hour error. With 1 the same tail is kLeft,
// though trailing blanks still pass. Kind 11 answers kLeft under either setting. The minute check
// needs seconds to follow: 10:61:30 fails, while 10:61 passes.
TEST(DfmFast, DateLayoutsAndTheTrailingTime)
{
    // The day is not held against the month, so 2024-02-31 and 2024-01-00 come back as written.
    // The month is checked, and 13 gives the month-name code because that place also takes names
    // such as JAN. Year 0000 is refused, while a signed model reads -0044 as -44.
    const FastCase cases[] = {
        {"YYYY-MM-DD", 1, "2024-03-15", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-3-5", 0, 0, {2024, 3, 5, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024/03/15", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30", 1, kLeft, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 24:00:00", 0, ZQTIME_ERR_HOUR, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:61:30", 0, ZQTIME_ERR_MINUTE, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:61", 0, ZQTIME_ERR_SECOND, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:61", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10::20", 0, DFM_ERR_LITERAL, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:+20", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10+:20", 0, DFM_ERR_LITERAL, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:+:20", 0, DFM_ERR_LITERAL, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30 x", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30.123456789", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30.1234567890", 0, kLeft, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30.", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30.x", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 10:20:30:", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15 ab", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 :", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-03-15x", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-03-15x", 1, kLeft, {}},
        {"YYYY-MM-DD", 1, "2024-03-15 \t ", 1, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024", 0, kShort, {}},
        {"YYYY-MM-DD", 1, "", 0, kShort, {}},
        {"YYYY-MM-DD", 1, "   ", 0, kShort, {}},
        {"YYYY-MM-DD", 1, "2024-JAN-15", 0, 0, {2024, 1, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-january-15", 0, 0, {2024, 1, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-XYZ-15", 0, DFM_ERR_MONTH_NAME, {}},
        {"YYYY-MM-DD", 1, "2024-13-01", 0, DFM_ERR_MONTH_NAME, {}},
        {"YYYY-MM-DD", 1, "2024-02-31", 0, 0, {2024, 2, 31, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-01-00", 0, 0, {2024, 1, 0, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "2024-01-", 0, kShort, {}},
        {"YYYY-MM-DD", 1, "2024-01-1a", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-01-\x01", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-01-\xc3\xa9", 0, kDigits, {}},
        {"YYYY-MM-DD", 1, "2024-01-;", 0, ZQTIME_ERR_DAY, {}},
        {"SYYYY-MM-DD", 1, "-0044-03-15", 0, 0, {-44, 3, 15, 0, 0, 0, 0}},
        {"SYYYY-MM-DD", 1, "+2024-03-15", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD", 1, "0000-03-15", 0, ZQTIME_ERR_YEAR, {}},
        {"YYYYMMDD", 11, "20240315", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYYMMDD", 11, "20240315 10:20:30", 0, kLeft, {}},
        {"YYYYMMDD", 11, "20240315 10:20:30", 1, kLeft, {}},
        {"YYYY-DD-MM", 2, "2024-15-03", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"MM/DD/YYYY", 3, "03/15/2024", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"MM-YYYY-DD", 4, "03-2024-15", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"DD.MM.YYYY", 5, "15.03.2024", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"DD.MM.YYYY", 5, "15.03.2024 10:20", 0, kLeft, {}},
        {"DD-YYYY-MM", 6, "15-2024-03", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
    };
    run_cases(cases, std::size(cases), DFM_FUN_TIMESTAMP);
}

// Parts missing at the end become 0, so 10:20 gives second 0, but an FX model answers kShort. Only
// the hour is range-checked: 24:00:00 fails and 10:75:99 is kept as it stands. Fields take two
// digits at most, which is how 1203:45 becomes 12, 3, 45. Under FF6 a seventh fraction digit is
// left over, and the .* model accepts nine digits but leaves the fraction at 0.
TEST(DfmFast, TimeAndDateTimeLayouts)
{
    /* The time-only kinds take the date from the defaults: the first of
       the clock's month in Oracle mode. */
    const FastCase cases[] = {
        {"HH24:MI:SS", 7, "10:20", 0, 0, {2024, 5, 1, 10, 20, 0, 0}},
        {"HH24:MI:SS", 7, "10", 0, 0, {2024, 5, 1, 10, 0, 0, 0}},
        {"FXHH24:MI:SS", 7, "10:20", 0, kShort, {}},
        {"HH24:MI:SS", 7, "24:00:00", 0, ZQTIME_ERR_HOUR, {}},
        {"HH24:MI:SS", 7, "10:75:99", 0, 0, {2024, 5, 1, 10, 75, 99, 0}},
        {"HH24:MI:SS", 7, "12:3:45", 0, 0, {2024, 5, 1, 12, 3, 45, 0}},
        {"HH24:MI:SS", 7, "123:45", 0, kDigits, {}},
        {"HH24:MI:SS", 7, "1203:45", 0, 0, {2024, 5, 1, 12, 3, 45, 0}},
        {"HH24:MI:SS", 7, "10:20:30:40", 0, kLeft, {}},
        {"HH24:MI:SS", 7, "10:x", 0, kDigits, {}},
        {"HH24:MI:SS", 7, ":20", 0, ZQTIME_ERR_HOUR, {}},
        {"HH:MI:SS", 7, "13:00:00", 0, DFM_ERR_HOUR12, {}},
        {"HH:MI:SS", 7, "00:30:00", 0, 0, {2024, 5, 1, 0, 30, 0, 0}},
        {"HH12:MI:SS", 7, "12:00:00", 0, 0, {2024, 5, 1, 12, 0, 0, 0}},
        {"SS:MI:HH24", 8, "30:20:10", 0, 0, {2024, 5, 1, 10, 20, 30, 0}},
        {"SS:MI:HH24", 8, "30:20:25", 0, ZQTIME_ERR_HOUR, {}},
        {"SS:MI:HH24", 8, "30", 0, 0, {2024, 5, 1, 0, 0, 30, 0}},
        {"YYYY-MM-DD HH24:MI:SS", 9, "2024-03-15 10:20:30", 0, 0, {2024, 3, 15, 10, 20, 30, 0}},
        {"YYYY-MM-DD HH24:MI:SS", 9, "2024-03-15", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
        {"YYYY-MM-DD HH24:MI:SS", 9, "2024-03-15 10", 0, 0, {2024, 3, 15, 10, 0, 0, 0}},
        {"YYYY-MM-DD HH24:MI:SS", 9, "2024-03-15 10:20:30.5", 0, kLeft, {}},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.123456", 0, 0,
         {2024, 3, 15, 10, 20, 30, 123456000}},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.5", 0, 0,
         {2024, 3, 15, 10, 20, 30, 500000000}},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.1234567", 0, kLeft, {}},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30", 0, 0, {2024, 3, 15, 10, 20, 30, 0}},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.", 0, 0,
         {2024, 3, 15, 10, 20, 30, 0}},
        {"FXYYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.123", 0, DFM_ERR_LITERAL, {}},
        {"FXYYYY-MM-DD HH24:MI:SS.FF6", 10, "2024-03-15 10:20:30.123456", 0, 0,
         {2024, 3, 15, 10, 20, 30, 123456000}},
        {"YYYY-MM-DD HH24:MI:SS.*", 10, "2024-03-15 10:20:30.123456789", 0, 0,
         {2024, 3, 15, 10, 20, 30, 0}},
        {"YYYYMMDD HH24:MI:SS", 12, "20240315 10:20:30", 0, 0, {2024, 3, 15, 10, 20, 30, 0}},
        {"YYYYMMDD HH24:MI:SS", 12, "20240315", 0, 0, {2024, 3, 15, 0, 0, 0, 0}},
    };
    run_cases(cases, std::size(cases), DFM_FUN_TIMESTAMP);
}

// Month 7 and day 9 are each valid in the other's place, so a parser that swapped them would still
// succeed and only the field comparison would show it.
TEST(DfmFast, EveryParserKeepsTheFieldsOfItsOrder)
{
    /* One value through each layout, printed in that layout's order. */
    const struct {
        const char* model;
        int16_t kind;
        const char* input;
    } cases[] = {
        {"YYYY-MM-DD", 1, "2031-07-09"}, {"YYYY-DD-MM", 2, "2031-09-07"},
        {"MM-DD-YYYY", 3, "07-09-2031"}, {"MM-YYYY-DD", 4, "07-2031-09"},
        {"DD-MM-YYYY", 5, "09-07-2031"}, {"DD-YYYY-MM", 6, "09-2031-07"},
        {"YYYYMMDD", 11, "20310709"},
    };
    // No clock is fixed here, since each of these models spells out year, month and day. A
    // time-only layout added to the table would need one.
    ModeScope mode(2);
    for (const auto& c : cases) {
        ModelOptions opts;
        opts.fun_type = DFM_FUN_DATE;
        Model m(c.model, opts);
        ASSERT_EQ(m.get()->fast_kind, c.kind) << c.model;
        Seven got;
        ASSERT_EQ(fast_parse(m.get(), c.input, oracle_info(NTYPE_DATE), &got), 0) << c.model;
        // A single expected record serves all seven layouts: whatever the order in the text, the
        // fields come back as year, month, day.
        EXPECT_EQ(got, Seven({2031, 7, 9, 0, 0, 0, 0})) << c.model;
    }
}

}  // namespace
