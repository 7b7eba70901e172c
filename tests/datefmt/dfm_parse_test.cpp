/* The element road of the format-driven parser: case tables keyed by
   compatible mode, function type, model, input and operation mode, the
   separator rules on their own, and the one clock reading per settings
   record of the year elements. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/err_catalog.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_parse.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"
#include "dfm_parse_support.h"
#include "zqtime_support.h"

namespace {

using ziz_dfm_test::walk;

// The marker has to lie outside the values a case may expect; years go down to -4712 here, so
// small negative numbers would not do.
constexpr int32_t kAny = -99999;

/* What a case expects of the fields; kAny leaves a field out. */
struct Want {
    // With kAny as the default, an empty Want checks no field, which suits the refused cases where
    // only the code counts.
    int32_t year = kAny, month = kAny, day = kAny, hour = kAny, minute = kAny, second = kAny,
            fraction = kAny, tz = kAny, weekday = kAny, era = kAny;
};

// The mode goes into both the global settings used for compiling and the record used for parsing.
// The reference year comes last with a default, so only rows that depend on another year spell it
// out.
struct Case {
    int32_t mode;
    uint16_t fun;
    const char* model;
    const char* input;
    uint8_t op;
    int32_t rc;
    Want want;
    int32_t ref = 2026;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    // The cast makes the operation mode print as a number; a uint8_t would go to the stream as a
    // character.
    return os << "mode " << c.mode << " fun " << c.fun << " op " << int(c.op) << " model '"
              << c.model << "' input '" << c.input << "' ref " << c.ref;
}

// Each test gets its own heap and may change the global compatible mode; TearDown undoes both.
// Compiled models live in that heap, so a model must not be used after its test has ended.
class DfmParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before any compile call can change the mode, so that TearDown can put the whole
        // record back.
        saved_ = global_calc_var;
        zqtime_init_date_str();
        heap_ = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                                    __LINE__, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(nullptr, heap_);
        global_calc_var = saved_;
        // Called last, once the saved settings are back in place, so that it does not run under
        // the mode a test left behind.
        zq_init_mb_char_fun_ex();
    }

    // Compiles into the fixture's heap and leaves the global mode set to the given one. A refused
    // format is only a non-fatal failure here, so callers check the returned pointer before they
    // use it.
    dfm* compile(const std::string& text, uint16_t fun, int32_t mode)
    {
        global_calc_var.compatible_mode = mode;
        dfm* m = nullptr;
        const int32_t rc = parse_date_fmt_with_len(nullptr, text.data(),
                                                   static_cast<uint32_t>(text.size()), heap_,
                                                   DFM_MSEC_UNSET, '.', fun, DFM_ORIGIN_CLIENT, &m);
        EXPECT_EQ(rc, 0) << text;
        return m;
    }

    // A given reference year keeps the year windows independent of the day the test runs;
    // ZQTIME_CUR_YEAR_UNSET leaves the year to be taken from the clock. Fields not named here are
    // zero.
    static zqtime_info settings(int32_t mode, uint8_t op, int32_t ref)
    {
        zqtime_info info{};
        info.compatible_mode = mode;
        info.op = op;
        info.dtype = NTYPE_DATETIME;
        info.cur_year = ref;
        return info;
    }

    // Compiles the case's model, walks the input through it and compares the code first. A fatal
    // assertion leaves only this function, so the remaining rows of a table still run.
    void run(const Case& c)
    {
        SCOPED_TRACE(::testing::PrintToString(c));
        dfm* m = compile(c.model, c.fun, c.mode);
        ASSERT_NE(m, nullptr);
        zqtime_info info = settings(c.mode, c.op, c.ref);
        dfm_date_fields f{};
        uint32_t pos = 0;
        const int32_t rc = walk(&info, m, c.input, &f, &pos);
        ASSERT_EQ(rc, c.rc);
        // After a refusal the fields may be partly filled, so they are not compared.
        if (rc != 0)
            return;
        const Want& w = c.want;
        auto check = [](int32_t want, int32_t got, const char* what) {
            if (want != kAny) {
                EXPECT_EQ(got, want) << what;
            }
        };
        check(w.year, f.year, "year");
        check(w.month, f.month, "month");
        check(w.day, f.day, "day");
        check(w.hour, f.hour, "hour");
        check(w.minute, f.minute, "minute");
        check(w.second, f.second, "second");
        check(w.fraction, f.fraction, "fraction");
        check(w.weekday, f.weekday, "weekday");
        check(w.era, f.era, "era");
        if (w.tz != kAny) {
            // The sign is stored apart from the zone hour: hour 5 with DFM_TZ_MINUS compares as
            // -5. Any other sign state, including the DFM_TZ_NONE set by walk, compares as
            // positive.
            EXPECT_EQ(f.tzh_sign == DFM_TZ_MINUS ? -f.tzh : f.tzh, w.tz) << "zone hour";
        }
    }

    calc_var_t saved_{};
    mem_heap* heap_ = nullptr;
};

// Short names for the function types keep each case on one table row.
constexpr uint16_t D = DFM_FUN_DATE;
constexpr uint16_t TS = DFM_FUN_TIMESTAMP;
constexpr uint16_t TSZ = DFM_FUN_TIMESTAMP_TZ;
constexpr uint16_t TMZ = DFM_FUN_TIME_TZ;
constexpr uint16_t MY = DFM_FUN_MYSQL_SEP;

// Passing kAny for a part leaves it unchecked, as in ymd(2024, 5, kAny) for a format without a
// day.
Want ymd(int32_t y, int32_t m, int32_t d)
{
    Want w;
    w.year = y;
    w.month = m;
    w.day = d;
    return w;
}

Want year(int32_t y)
{
    Want w;
    w.year = y;
    return w;
}

Want hms(int32_t h, int32_t mi, int32_t s)
{
    Want w;
    w.hour = h;
    w.minute = mi;
    w.second = s;
    return w;
}

// The value is in nanoseconds whatever the element's digit count, so half a second is 500000000.
Want frac(int32_t ns)
{
    Want w;
    w.fraction = ns;
    return w;
}

// The two numbers are the clock's hour and minute, not the zone's; the zone cases set the expected
// zone hour in tz themselves.
Want zone(int32_t h, int32_t mi)
{
    Want w;
    w.hour = h;
    w.minute = mi;
    return w;
}

TEST_F(DfmParse, NumericFieldsAndTheirLengthRules)
{
    // Two digits are the budget of DD and MM: "0105" splits into 01 and 05 without a separator,
    // but "015" leaves the month one digit and is refused. With a separator present "1-5" passes,
    // unless FX demands full width. A value out of range gives the element's own code, -6134 for
    // the day or -6135 for the 24-hour clock, while a wrong digit count gives -6185. In mode 7
    // with operation 2, a zero day or month is read as 1.
    const Case cases[] = {
        {2, D, "DD-MM", "1-5", 1, 0, ymd(kAny, 5, 1)},
        {2, D, "DD-MM", "0105", 1, 0, ymd(kAny, 5, 1)},
        {2, D, "DD-MM", "015", 1, -6185, {}},
        {2, D, "FXDD-MM", "1-05", 1, -6185, {}},
        {2, D, "DD-MM", "1-05", 1, 0, ymd(kAny, 5, 1)},
        {2, MY, "DD-MM", "123-05", 1, -6185, {}},
        {2, MY, "DD-MM", "12-05", 1, 0, ymd(kAny, 5, 12)},
        {7, TS, "HH24MI", "9", 1, -6185, {}},
        {2, D, "HH", "13", 1, -6168, {}},
        {2, D, "HH24", "24", 1, -6135, {}},
        {2, D, "HH", "0", 1, 0, hms(0, kAny, kAny)},
        {2, D, "HH24:MI:SS", "23:59:59", 1, 0, hms(23, 59, 59)},
        {2, D, "HH24:MI", "10:60", 1, -6136, {}},
        {2, D, "HH24:MI:SS", "10:20:60", 1, -6137, {}},
        {2, D, "DD", "32", 1, -6134, {}},
        {2, D, "DD", "00", 1, -6134, {}},
        {7, TS, "DD", "00", 2, 0, ymd(kAny, kAny, 1)},
        {2, D, "MM", "13", 1, -6186, {}},
        {4, TS, "MM", "13", 1, -6133, {}},
        {4, TS, "MM", "00", 1, -6133, {}},
        {7, TS, "MM", "00", 2, 0, ymd(kAny, 1, kAny)},
        {2, D, "D", "8", 1, -6145, {}},
        {2, D, "DDD", "367", 1, -6174, {}},
        {2, D, "SSSSS", "86400", 1, -6187, {}},
        {2, D, "SSSSS", "123456", 1, -6185, {}},
        {2, D, "MM", "x", 1, -6186, {}},
        {2, D, "HH24", "x", 1, -6135, {}},
        {2, D, "FXHH24", "x", 1, -6185, {}},
        {2, D, "FXHH24", "1", 1, -6185, {}},
        {3, TS, "DD-MM", "123-05", 1, -6185, {}},
        {3, TS, "DD-MM", "x-05", 1, -6134, {}},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, NamesInEnglishAndNative)
{
    Want may = ymd(kAny, 5, kAny);
    Want bc;
    bc.era = DFM_ERA_BC;
    Want ad;
    ad.era = DFM_ERA_AD;
    Want pm;
    // The hour stays 10 although the text says PM: the walk stores the elements as read and does
    // not combine the hour with the meridian.
    pm.hour = 10;
    Want fri;
    // Weekdays count from Sunday as 1, so Friday is 6.
    fri.weekday = 6;
    // An era element accepts either era, so AD reads "bc" as BC, and the dotted form also takes
    // "ad" without dots. The meridian is stricter: A.M. refuses "PM". MM accepts a month name as
    // well as digits. With the MySQL separators a meridian placed before its hour is refused with
    // -6127.
    const Case cases[] = {
        {2, D, "MONTH", "may", 1, 0, may},
        {2, D, "MON", "MAY", 1, 0, may},
        {2, D, "MM", "May", 1, 0, may},
        {2, D, "MON", "Mai", 1, -6186, {}},
        {2, D, "DAY", "friday", 1, 0, fri},
        {2, D, "DY", "FRI", 1, 0, fri},
        {2, D, "DY", "XYZ", 1, -6145, {}},
        {2, D, "AD", "bc", 1, 0, bc},
        {2, D, "BC", "AD", 1, 0, ad},
        {2, D, "B.C.", "B.C.", 1, 0, bc},
        {2, D, "A.D.", "ad", 1, 0, ad},
        {2, D, "YYYY AD", "2024 B", 1, -6118, {}},
        {2, D, "HH AM", "10 PM", 1, 0, pm},
        {2, D, "HH A.M.", "10 p.m.", 1, 0, pm},
        {2, D, "HH A.M.", "10 PM", 1, -6118, {}},
        {2, MY, "AM HH", "AM 10", 1, -6127, {}},
        {2, MY, "HH AM", "10 PM", 1, 0, pm},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, NativeNamesComeFromTheCodePageTable)
{
    dfm* m = compile("MONTH", D, 2);
    ASSERT_NE(m, nullptr);
    // The language and slot are changed on the compiled model, after which the names are read from
    // the native record instead of the English one.
    dfm_set_lang(m, DFM_LANG_NATIVE, DFM_SLOT_UTF8);
    const std::string name = zqtime_dfm_get_month(DFM_LANG_NATIVE, DFM_SLOT_UTF8, 11);
    zqtime_info info = settings(2, 1, 2026);
    dfm_date_fields f{};
    uint32_t pos = 0;
    ASSERT_EQ(walk(&info, m, name, &f, &pos), 0);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(pos, name.size());
    // English names are no fallback once the model is native. walk clears the fields and the
    // position at its start, so both can be reused from the call before.
    EXPECT_EQ(walk(&info, m, "November", &f, &pos), -6186);

    dfm* era = compile("AD", D, 2);
    ASSERT_NE(era, nullptr);
    dfm_set_lang(era, DFM_LANG_NATIVE, DFM_SLOT_UTF8);
    const dtfmt_chars* t = zqtime_get_global_dtfmt_chars(DFM_SLOT_UTF8);
    // The native BC name begins with the AD name: 9 bytes against 6 in UTF-8. Trying AD first
    // would accept the shorter word and report the wrong era.
    ASSERT_EQ(walk(&info, era, std::string(t->bc, t->bc_len), &f, &pos), 0);
    EXPECT_EQ(f.era, DFM_ERA_BC);
    EXPECT_EQ(walk(&info, era, "BC", &f, &pos), -6118);
}

TEST_F(DfmParse, FractionsAndTheirDigits)
{
    // Digits count from the left of the fraction: "5" under FF3 is 500000000, and "000123" under
    // FF6 is 123000. FX wants exactly the element's digits. Mode 2 lets a fraction without digits
    // pass, so "01.x 10" fails only at the hour with -6135; mode 7 refuses it at the fraction with
    // -6138.
    const Case cases[] = {
        {2, TS, "SS.FF3", "01.1234", 1, 0, frac(123000000)},
        {2, TS, "FF3", "5", 1, 0, frac(500000000)},
        {2, TS, "FF9", "000000001", 1, 0, frac(1)},
        {2, TS, "FF6", "000123", 1, 0, frac(123000)},
        {2, TS, "FF", "123456789", 1, 0, frac(123456789)},
        {2, TS, "FF", "1234567890", 1, -6130, {}},
        {2, TS, "SS.FF3 HH24", "01.x 10", 1, -6135, {}},
        {2, TS, "SS.FXFF3", "01.12", 1, -6130, {}},
        {2, TS, "SS.FXFF3", "01.x", 1, -6130, {}},
        {7, TS, "SS.FF3 HH24", "01.1234567890 10", 1, -6185, {}},
        {7, TS, "SS.FF3 HH24", "01.123 10", 1, 0, [] { Want w = frac(123000000); w.hour = 10; return w; }()},
        {7, TS, "SS.FF3 HH24", "01.x 10", 1, -6138, {}},
    };
    for (const Case& c : cases)
        run(c);

    int32_t ns = -1;
    // The arguments are the number and how many digits it was read from. With 1234, four digits
    // and FF3, three digits are kept: 123 milliseconds, or 123000000. DFM_STAR succeeds with 0,
    // and the -1 set above shows that the value is written.
    EXPECT_EQ(zqtime_fractional_seconds(1234, 4, DFM_FF3, &ns), 0);
    EXPECT_EQ(ns, 123000000);
    EXPECT_EQ(zqtime_fractional_seconds(7, 1, DFM_STAR, &ns), 0);
    EXPECT_EQ(ns, 0);
    EXPECT_EQ(zqtime_fractional_seconds(987654321, 9, DFM_FF9, &ns), 0);
    EXPECT_EQ(ns, 987654321);
}

TEST_F(DfmParse, FractionLeavesItsSurplusForTheSeparator)
{
    dfm* m = compile("FF3", TS, 2);
    ASSERT_NE(m, nullptr);
    zqtime_info info = settings(2, 1, 2026);
    dfm_date_fields f{};
    uint32_t pos = 0;
    ASSERT_EQ(walk(&info, m, "1234", &f, &pos), 0);
    EXPECT_EQ(f.fraction, 123000000);
    // FF3 takes three of the four digits and leaves the position on the last one. walk reports no
    // error for input left after the final node, so the position is what shows the surplus.
    EXPECT_EQ(pos, 3u);
}

TEST_F(DfmParse, JulianDaysAndTheShortAndLongDates)
{
    // Day 2299160 is 1582-10-04 and the next is 1582-10-15, the jump from the Julian to the
    // Gregorian calendar. The accepted range runs from 1, in year -4712, to 5373484, the last day
    // of 9999. DS reports a bad month or day with the codes of the single elements.
    const Case cases[] = {
        {2, D, "J", "2451545", 1, 0, ymd(2000, 1, 1)},
        {2, D, "J", "1", 1, 0, ymd(-4712, 1, 1)},
        {2, D, "J", "2299160", 1, 0, ymd(1582, 10, 4)},
        {2, D, "J", "2299161", 1, 0, ymd(1582, 10, 15)},
        {2, D, "J", "5373484", 1, 0, ymd(9999, 12, 31)},
        {2, D, "J", "5373485", 1, -6112, {}},
        {2, D, "J", "0", 1, -6112, {}},
        {2, D, "J", "0000001", 1, 0, ymd(-4712, 1, 1)},
        {2, D, "J", "x", 1, -6128, {}},
        {2, D, "DS", "2024-05-17", 1, 0, ymd(2024, 5, 17)},
        {2, D, "DS", "24-05-17", 1, 0, ymd(2024, 5, 17)},
        {2, D, "DS", "2024-13-17", 1, -6186, {}},
        {2, D, "DS", "2024-05-32", 1, -6134, {}},
    };
    for (const Case& c : cases)
        run(c);

    dfm* m = compile("DL", D, 2);
    ASSERT_NE(m, nullptr);
    // The unit characters come from the record of the slot the compiled model carries, so the text
    // fits whatever slot that is. The weekday is still given in English.
    const dtfmt_chars* t = zqtime_get_global_dtfmt_chars(m->slot);
    const std::string text = std::string("2024") + t->year_char + "05" + t->month_char + "17" +
                             t->day_char + " Friday";
    zqtime_info info = settings(2, 1, 2026);
    dfm_date_fields f{};
    uint32_t pos = 0;
    ASSERT_EQ(walk(&info, m, text, &f, &pos), 0);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 5);
    EXPECT_EQ(f.day, 17);
    EXPECT_EQ(f.weekday, 6);
    const std::string cut = std::string("2024") + t->year_char + "05" + t->month_char + "17" +
                            t->day_char + " ";
    // The input stops after the blank, so the weekday is missing and the long date is refused as
    // too short.
    EXPECT_EQ(walk(&info, m, cut, &f, &pos), -6184);
}

TEST_F(DfmParse, ZoneHourAndMinute)
{
    // The separator takes its character before the zone sees a sign. With -TZH, "10:20-05" spends
    // the minus as the separator and gives +5, while in "10:20 -05" the blank is the separator and
    // the minus makes it -5. Zone hour 15 and zone minute 60 are out of range.
    const Case cases[] = {
        {2, TMZ, "HH24:MI-TZH", "10:20-05", 1, 0, [] { Want w = zone(10, 20); w.tz = 5; return w; }()},
        {2, TMZ, "HH24:MI-TZH", "10:20 -05", 1, 0, [] { Want w = zone(10, 20); w.tz = -5; return w; }()},
        {2, TMZ, "HH24:MI TZH", "10:20 +05", 1, 0, [] { Want w = zone(10, 20); w.tz = 5; return w; }()},
        {2, TMZ, "HH24:MI TZH", "10:20 -15", 1, -6146, {}},
        {2, TMZ, "HH24:MI TZH:TZM", "10:20 -05:60", 1, -6146, {}},
        {2, TMZ, "HH24:MI TZH:TZM", "10:20 -05:30", 1, 0, [] { Want w = zone(10, 20); w.tz = -5; return w; }()},
        {2, TMZ, "HH24:MI TZH:TZM", "10:20 -05:-30", 1, 0, [] { Want w; w.tz = -5; return w; }()},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, YearElementsByModeAndOperation)
{
    // RR picks the century from both the digits and the reference year: for 2026, 49 is 2049 and
    // 50 is 1950; for 2060 they become 2149 and 2050. In mode 2 with operation 1, Y, YY and YYY
    // keep the leading digits of the reference year, so 5 is 2025 and 987 is 2987. Modes 4 and 7
    // turn YY at 70 and mode 3 at 50. Mode 7 with operation 2 turns YYY at 520: 519 is 2519, 520
    // is 1520.
    const Case cases[] = {
        {2, D, "RR", "49", 1, 0, year(2049)},
        {2, D, "RR", "50", 1, 0, year(1950)},
        {2, D, "RR", "99", 1, 0, year(1999)},
        {2, D, "RR", "00", 1, 0, year(2000)},
        {2, D, "RR", "49", 1, 0, year(2149), 2060},
        {2, D, "RR", "50", 1, 0, year(2050), 2060},
        {2, D, "RR", "0150", 1, 0, year(150)},
        {2, D, "RR", "150", 1, 0, year(150)},
        {2, D, "RR", "050", 1, 0, year(1950)},
        {2, D, "RRRR", "1999", 1, 0, year(1999)},
        {2, D, "RRRR", "0049", 1, 0, year(49)},
        {2, D, "RRRR", "49", 1, 0, year(2049)},
        {2, D, "FXRR", "5", 1, -6185, {}},
        {2, D, "YY", "07", 1, 0, year(2007)},
        {2, D, "YY", "99", 1, 0, year(2099)},
        {2, D, "YY-MM-DD", "2020-01-31", 1, 0, ymd(2020, 1, 31)},
        {2, D, "YY-MM-DD", "20-01-31", 1, 0, ymd(2020, 1, 31)},
        {2, D, "YYMMDD", "200131", 1, 0, ymd(2020, 1, 31)},
        {2, D, "Y", "5", 1, 0, year(2025)},
        {2, D, "Y", "9", 1, 0, year(2029)},
        {2, D, "YYY", "987", 1, 0, year(2987)},
        {2, D, "YYYY", "0", 1, -6132, {}},
        {2, D, "FXYYYY", "987", 1, -6185, {}},
        {2, D, "YYYY", "x", 1, -6132, {}},
        {2, D, "FXYYYY", "x", 1, -6185, {}},
        {4, TS, "YY", "69", 1, 0, year(2069)},
        {4, TS, "YY", "70", 1, 0, year(1970)},
        {4, TS, "YYYY", "0000", 1, 0, year(0)},
        {4, TS, "YYYY-MM", "12345-01", 1, -6185, {}},
        {4, TS, "YYYY-MM", "x-01", 1, -6132, {}},
        {3, TS, "YY", "49", 1, 0, year(2049)},
        {3, TS, "YY", "50", 1, 0, year(1950)},
        {3, TS, "YYY", "123", 1, -6101, {}},
        {7, TS, "YYY", "519", 2, 0, year(2519)},
        {7, TS, "YYY", "520", 2, 0, year(1520)},
        {7, TS, "Y-MM", "5-01", 2, 0, year(2005)},
        {7, TS, "YY", "69", 1, 0, year(2069)},
        {7, TS, "YYYY", "0", 1, 0, year(2000)},
        {7, TS, "YYYY", "0000", 1, -6132, {}},
        {7, TS, "YYYYMM", "202", 1, -6185, {}},
        {7, TS, "YYYYMM", "202405", 1, 0, ymd(2024, 5, kAny)},
        {2, D, "YY", "07", 3, 0, year(2007)},
        {2, D, "YY", "70", 3, 0, year(1970)},
        {2, D, "YYYY", "123", 3, 0, year(123)},
        {2, D, "Y,YYY", "2,020", 1, 0, year(2020)},
        {2, D, "Y,YYY", "2020", 1, 0, year(2020)},
        {2, D, "Y,YYY", "2,,020", 1, -6130, {}},
        {2, D, "Y,YYY", "20,200", 1, -6130, {}},
        {2, D, "FXY,YYY", "2020", 1, -6130, {}},
        {2, D, "Y,YYY", "x", 1, -6132, {}},
        {2, D, "SYYYY", "-0100", 1, 0, year(-100)},
        {2, D, "SYYYY", "+2024", 1, 0, year(2024)},
        {2, D, "FXSYYYY", "2024", 1, -6130, {}},
        {2, TS, "FXSYYYY", "+2024", 1, -6130, {}},
        {2, D, "SYYYY", "-4713", 1, -6132, {}},
    };
    // Only the rows with a last number replace the reference year 2026, and each row builds its
    // own settings record, so no window carries over.
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, YearTrialOfTimestampFormats)
{
    // Six digits under YYYYMMDD part by function type. TIMESTAMP leaves four for month and day and
    // keeps year 24, the zoned type widens it to 2024, and DATE takes 2405 as the year and then
    // refuses 17 as a month. YY takes four digits before a separator, as in "2020-1", but two when
    // MM follows directly, so "2001" is January 2020.
    const Case cases[] = {
        {2, TS, "YYYYMMDD", "20240517", 1, 0, ymd(2024, 5, 17)},
        {2, TS, "YYYYMMDD", "240517", 1, 0, ymd(24, 5, 17)},
        {2, TS, "YYYY-MM-DD", "2024-05-17", 1, 0, ymd(2024, 5, 17)},
        {2, TSZ, "YYYYMMDD", "240517", 1, 0, ymd(2024, 5, 17)},
        {2, TSZ, "YYYYMMDD", "20240517", 1, 0, ymd(2024, 5, 17)},
        {2, D, "YYYYMMDD", "240517", 1, -6186, {}},
        {2, D, "YYMM", "20201", 1, -6184, {}},
        {2, D, "YY-MM", "2020-1", 1, 0, ymd(2020, 1, kAny)},
        {2, D, "YYMM", "2001", 1, 0, ymd(2020, 1, kAny)},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, SeparatorRules)
{
    // Mode 2 lets '/' stand for '-', but not a letter; the MySQL separators skip blanks yet want
    // the same character in the same case. If the input ends early, missing date parts give -6184
    // in mode 2 with operation 1, while a missing time part is accepted unless FX is on. For
    // "DD-SYYYY", "05 -2024" spends the blank as the separator and reads -2024, but "05-2024"
    // spends the minus and reads 2024.
    const Case cases[] = {
        {2, D, "YYYY-MM-DD", "2024/05/06", 1, 0, ymd(2024, 5, 6)},
        {2, D, "YYYY-MM-DD", "2024a05", 1, -6186, {}},
        {2, D, "YYYY-MM", "2024--05", 1, -6186, {}},
        {2, MY, "YYYY-MM", "2024 - 05", 1, 0, ymd(2024, 5, kAny)},
        {2, MY, "YYYY-MM", "2024/05", 1, -6130, {}},
        {2, MY, "YYYY\"T\"MM", "2024t05", 1, -6130, {}},
        {2, D, "YYYY-MM-DD", "2024", 1, -6184, {}},
        {4, TS, "YYYY-MM-DD", "2024", 1, 0, year(2024)},
        {2, TS, "YYYY-MM-DD", "2024", 0, 0, year(2024)},
        {2, D, "YYYY-MM-DD HH24:MI", "2024-05-06", 1, 0, ymd(2024, 5, 6)},
        {2, D, "YYYY-MM-DD FXHH24:MI", "2024-05-06", 1, -6184, {}},
        {2, TS, "HH24:MI:SS", "+10:+20:+30", 1, 0, hms(10, 20, 30)},
        {2, TS, "HH24:FXMI", "10:+20", 1, -6185, {}},
        {2, TS, "DD-SYYYY", "05 -2024", 1, 0, ymd(-2024, kAny, 5)},
        {2, TS, "DD-SYYYY", "05-2024", 1, 0, ymd(2024, kAny, 5)},
        {2, TS, "DD \"-\"SYYYY", "05 -2024", 1, 0, ymd(2024, kAny, 5)},
        {2, D, "YYYY-MM-DD FXHH24:MI", "2024-05-06 10", 1, -6184, {}},
        {2, D, "YYYY-MM-DD HH24:MI", "2024-05-06 10", 1, 0, hms(10, kAny, kAny)},
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(DfmParse, SeparatorMatchersOnTheirOwn)
{
    uint32_t pos = 0;
    // Arguments are the separator and its length, then the text and its length. The position moves
    // past what was matched: two characters here, with the second blank of the input left over.
    EXPECT_EQ(dfm_date_check_split_same_for_ora(", ", 2, ",  x", 4, &pos), 0);
    EXPECT_EQ(pos, 2u);
    pos = 0;
    EXPECT_EQ(dfm_date_check_split_same_for_ora(", ", 2, ",x", 2, &pos), -6130);
    pos = 2;
    // At the end of the input the strict matcher reports text that is too short, not a mismatch.
    // An empty separator still succeeds there, as the next call shows.
    EXPECT_EQ(dfm_date_check_split_same_for_ora(", ", 2, ",x", 2, &pos), -6184);
    pos = 2;
    EXPECT_EQ(dfm_date_check_split_same_for_ora("", 0, ",x", 2, &pos), 0);
    EXPECT_EQ(pos, 2u);
    pos = 0;
    EXPECT_EQ(dfm_date_check_split_same_for_ora("t", 1, "T", 1, &pos), 0);
    pos = 0;
    // The lax matcher takes one input character for the single separator, so the second '-' is
    // left for the element after it.
    EXPECT_EQ(dfm_date_check_split_lax_for_ora("-", 1, "--05", 4, &pos), 0);
    EXPECT_EQ(pos, 1u);
    pos = 0;
    // A letter is no separator, so nothing is taken, yet the call still succeeds; it is left to
    // the next element to refuse the letter.
    EXPECT_EQ(dfm_date_check_split_lax_for_ora("--", 2, "a-", 2, &pos), 0);
    EXPECT_EQ(pos, 0u);
    pos = 0;
    // Blanks on both sides of the character are skipped: two, the '-' and two more put the
    // position at 5, on the 7.
    EXPECT_EQ(dfm_date_check_split_same_for_mysql("-", 1, "  -  7", 6, &pos), 0);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    EXPECT_EQ(dfm_date_check_split_same_for_mysql("T", 1, "t", 1, &pos), -6130);
    pos = 0;
    EXPECT_EQ(dfm_date_check_split_same_for_mysql("a b", 3, " ", 1, &pos), -6130);
    pos = 3;
    // Unlike the strict matcher above, this one succeeds at the end of the input and leaves the
    // position alone.
    EXPECT_EQ(dfm_date_check_split_same_for_mysql("-", 1, "abc", 3, &pos), 0);
    EXPECT_EQ(pos, 3u);
    // Blank, tab, carriage return and line feed are skipped, but the vertical tab at index 4 stops
    // the scan. Input made only of blanks gives its length.
    EXPECT_EQ(dfm_split_jump_ignore(" \t\r\n\v", 5, 0), 4u);
    EXPECT_EQ(dfm_split_jump_ignore("  ", 2, 0), 2u);
}

TEST_F(DfmParse, LeftoverNodesAndTheFastRoadsQuestion)
{
    dfm* m = compile("YYYY-MM-DD HH24:MI:SS.FF3", TS, 2);
    ASSERT_NE(m, nullptr);
    zqtime_info info = settings(2, 1, 2026);
    // Three steps lead from YYYY over MM and DD to the first time element; the assertion on its
    // code guards the count should the model be built differently.
    const dfm_node* hh = m->first->next->next->next;
    ASSERT_EQ(hh->code, DFM_HH24);
    EXPECT_EQ(dfm_date_check_remain_node(hh, &info), 0);
    // Input that ran out before the month is refused for a datetime, whereas the rest of the time
    // may be missing. A TIME target or operation mode 3 lifts the refusal.
    EXPECT_EQ(dfm_date_check_remain_node(m->first->next, &info), -6184);
    info.dtype = NTYPE_TIME;
    EXPECT_EQ(dfm_date_check_remain_node(m->first->next, &info), 0);
    info = settings(2, 3, 2026);
    EXPECT_EQ(dfm_date_check_remain_node(m->first->next, &info), 0);

    dfm* fx = compile("YYYY-MM-DD FXHH24", TS, 2);
    ASSERT_NE(fx, nullptr);
    info = settings(2, 1, 2026);
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, fx);
    // The answer depends on the state's current node: none is set right after the initialisation,
    // which gives 0, and once the first node is set the same settings give -6184. Mode 4 then
    // accepts the unchanged state.
    EXPECT_EQ(dfm_date_str_not_enough_for_digit(&info, &state), 0);
    zqtime_parse_info_set_dfm_node(&state, fx->first);
    EXPECT_EQ(dfm_date_str_not_enough_for_digit(&info, &state), -6184);
    info.compatible_mode = 4;
    EXPECT_EQ(dfm_date_str_not_enough_for_digit(&info, &state), 0);
}

TEST_F(DfmParse, ElementTables)
{
    struct Row {
        uint16_t code;
        int32_t width;
        int32_t supported;
    };
    // A width of -1 means the element has no fixed digit count in this table, as for years and
    // names; FF counts as nine digits, like FF9. The last column tells whether to_date can read
    // the element, so CC, IW, Q and SYEAR are 0.
    const Row rows[] = {
        {DFM_DD, 2, 1},   {DFM_MM, 2, 1},   {DFM_HH12, 2, 1}, {DFM_TZM, 2, 1},
        {DFM_FF1, 1, 1},  {DFM_FF9, 9, 1},  {DFM_SSSSS, 5, 1}, {DFM_FF, 9, 1},
        {DFM_YYYY, -1, 1}, {DFM_J, -1, 1},  {DFM_CC, -1, 0},  {DFM_IW, -1, 0},
        {DFM_Q, -1, 0},   {DFM_SYEAR, -1, 0}, {DFM_DAY, -1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(dfm_type_get_digit_len_for_year(r.code), r.width) << r.code;
        EXPECT_EQ(dfm_to_date_support(r.code), r.supported) << r.code;
    }
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, nullptr);
    // One hundred entries go past the end of the history; the count must stop at its capacity so
    // that later entries are not written beyond it.
    for (int i = 0; i < 100; ++i)
        zqtime_parse_info_set_split_check_type(&state, DFM_SPLIT_EMPTY);
    EXPECT_EQ(state.n_split, ZQTIME_SPLIT_HISTORY);
}

/* Counts how often the year elements ask the clock. */
std::atomic<int> g_clock_reads{0};

// Stands in for clock_gettime with a fixed time and returns 0 for success. The counter is atomic
// and lives outside the test because a plain function pointer can carry no state.
int parse_counting_clock(clockid_t, timespec* now)
{
    ++g_clock_reads;
    now->tv_sec = 1779000000; /* 2026-05-17 */
    now->tv_nsec = 0;
    return 0;
}

TEST_F(DfmParse, ReferenceYearIsReadOncePerSettingsRecord)
{
    ziz_test::ScopedSeam seam;
    seam.set<&ziz_sys_table::clock_gettime>(&parse_counting_clock);
    // Cleared before the model is compiled, so a clock reading made while compiling would show in
    // the count as well.
    g_clock_reads = 0;
    dfm* m = compile("YY", D, 2);
    ASSERT_NE(m, nullptr);
    zqtime_info info = settings(2, 1, ZQTIME_CUR_YEAR_UNSET);
    dfm_date_fields f{};
    uint32_t pos = 0;
    // The first walk finds no reference year, reads the clock and stores 2026 in the settings
    // record. The second walk uses the stored year, so 31 becomes 2031 with the count still at 1.
    ASSERT_EQ(walk(&info, m, "07", &f, &pos), 0);
    EXPECT_EQ(f.year, 2007);
    ASSERT_EQ(walk(&info, m, "31", &f, &pos), 0);
    EXPECT_EQ(f.year, 2031);
    EXPECT_EQ(info.cur_year, 2026);
    EXPECT_EQ(g_clock_reads.load(), 1);

    // A new record with no year set reads the clock again, which shows that the year is kept in
    // the record and not in the model or a global.
    zqtime_info fresh = settings(2, 1, ZQTIME_CUR_YEAR_UNSET);
    ASSERT_EQ(walk(&fresh, m, "31", &f, &pos), 0);
    EXPECT_EQ(g_clock_reads.load(), 2);
}

}  // namespace
