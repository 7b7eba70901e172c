/*
 * Tests of the literal parser: accepted texts per compatibility mode with the
 * fields, flags and zone they give, refused texts, the 127-byte limit, the
 * codes and adjustments of each entry point, the settings' sources, and the
 * date a time literal takes from the clock.
 */
#include "datefmt/dfm_literal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "scalar/calc_var.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::Fields;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;

// Drives the literal parser through its entry points and compares return codes, fields, flags,
// zone and precision with tables of expected values. Most tables go through parse, which fills the
// settings and calls the core function; the later tests call the outer entry points, whose codes
// and adjustments differ. Compatibility mode, fraction mode, clock and host hooks are process-wide
// state, so the tests change them through scope objects or save them first. A mode has to be set
// before the settings are filled, because zqtime_info_set copies it into the info that the parser
// then works from.
constexpr int32_t kOracle = 2;
constexpr int32_t kMsSql = 3;
constexpr int32_t kMySql = 4;
constexpr int32_t kPg = 7;
// Zone value of a result whose text named no zone. It differs from 0, which is what a trailing Z
// gives.
constexpr int32_t kNone = ZQTIME_TZ_NONE;

/* The fraction mode word, put back when the scope ends. */
class IfunScope {
public:
    explicit IfunScope(int32_t v) : saved_(global_calc_var.ifun_datetime_mode)
    {
        global_calc_var.ifun_datetime_mode = v;
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
    // failing row cannot leave its fraction mode to the next test.
    ~IfunScope() { global_calc_var.ifun_datetime_mode = saved_; }

private:
    int32_t saved_;
};

struct Parsed {
    // 1 for accepted and 0 for refused, unlike the entry points that return 0 for success and a
    // negative code for a refusal.
    int32_t ok = 0;
    uint32_t flags = 0;
    uint32_t prec = 0;
    int32_t state = 0;
    Fields f;
};

// Parses with a null session, so the settings come from the process and follow whatever ModeScope
// and IfunScope are open at the time of the call. The fields are filled in for a refused text as
// well, so check ok before relying on them.
Parsed parse(const std::string& text, uint16_t dtype = NTYPE_UNKNOWN, uint32_t flags = 0)
{
    zqtime_info info;
    zqtime_info_set(nullptr, &info, dtype);
    zqtime out{};
    Parsed p;
    // One word carries flags both ways: the caller's value goes in and the parser's marks come
    // back in it.
    p.flags = flags;
    p.ok = zqtime_from_char_ex_new2(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                    &info, &out, &p.flags, &p.prec, &p.state);
    p.f = fields_of(out);
    return p;
}

struct Accepted {
    int32_t mode;
    const char* text;
    Fields want;
    uint32_t flags;
};

// Two-digit years depend on the mode. MySQL and PostgreSQL turn 69 into 2069 and 70 into 1970, SQL
// Server splits between 49 and 50, and Oracle keeps 20 as year 20. In PostgreSQL mode the number
// of digits counts too: 5 is 2005, but 005 is year 5.
TEST(DfmLiteral, AcceptedTextsGiveTheirFieldsAndFlags)
{
    // Zones are minutes from UTC with the sign over the whole value: -05:30 is -(5 * 60 + 30) =
    // -330. A zone needs seconds before it, so in 10:20+08 the 08 is read as second 8 and no zone
    // is flagged. In Oracle mode and mode 0, the rows inside the 1582 calendar gap move to October
    // 15, while the other three modes keep October 10.
    const Accepted cases[] = {
        {kOracle, "2020-01-31", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "2020/1/31", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "2020 01 31", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "20200131", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "  2020-01-31  ", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "20200131103000", {2020, 1, 31, 10, 30, 0, 0, kNone}, 0},
        {kOracle, "20-01-01", {20, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kMySql, "69-01-01", {2069, 1, 1, 0, 0, 0, 0, kNone}, ZQTIME_LIT_DATE},
        {kMySql, "70-01-01", {1970, 1, 1, 0, 0, 0, 0, kNone}, ZQTIME_LIT_DATE},
        {kMySql, "0-01-01 1:2", {0, 1, 1, 1, 2, 0, 0, kNone}, 0},
        {kPg, "69-01-01", {2069, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kPg, "70-01-01", {1970, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kPg, "5-01-01", {2005, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kPg, "005-01-01", {5, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kMsSql, "49-01-01", {2049, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kMsSql, "50-01-01", {1950, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kMsSql, "2020", {2020, 1, 1, 0, 0, 0, 0, kNone}, 0},
        {kMySql, "200131", {2020, 1, 31, 0, 0, 0, 0, kNone}, ZQTIME_LIT_DATE},
        {kPg, "200131", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kMsSql, "200131", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "2020-02-29", {2020, 2, 29, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "1500-02-29", {1500, 2, 29, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "1582-10-10", {1582, 10, 15, 0, 0, 0, 0, kNone}, 0},
        {0, "1582-10-05", {1582, 10, 15, 0, 0, 0, 0, kNone}, 0},
        {kMySql, "1582-10-10", {1582, 10, 10, 0, 0, 0, 0, kNone}, ZQTIME_LIT_DATE},
        {kPg, "1582-10-10", {1582, 10, 10, 0, 0, 0, 0, kNone}, 0},
        {kMsSql, "1582-10-10", {1582, 10, 10, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "2020-01-31T10:20:30Z", {2020, 1, 31, 10, 20, 30, 0, 0}, ZQTIME_LIT_ZONE},
        {kOracle, "2020-01-31t10:20:30 z", {2020, 1, 31, 10, 20, 30, 0, 0}, ZQTIME_LIT_ZONE},
        {kOracle, "2020-01-31 T 10:20", {2020, 1, 31, 10, 20, 0, 0, kNone}, 0},
        {kOracle, "2020-01-31 10:20:30 +08:00", {2020, 1, 31, 10, 20, 30, 0, 480}, 8},
        {kOracle, "2020-01-31 10:20:30 +0800", {2020, 1, 31, 10, 20, 30, 0, 480}, 8},
        {kOracle, "2020-01-31 10:20:30 +8", {2020, 1, 31, 10, 20, 30, 0, 480}, 8},
        {kOracle, "2020-01-31 10:20:30+14:00", {2020, 1, 31, 10, 20, 30, 0, 840}, 8},
        {kOracle, "2020-01-31 10:20:30 -05:30", {2020, 1, 31, 10, 20, 30, 0, -330}, 8},
        {kOracle, "2020-01-31 10:20:30.5 -12:59", {2020, 1, 31, 10, 20, 30, 500000000, -779}, 8},
        {kOracle, "2020-01-31 10:20+08", {2020, 1, 31, 10, 20, 8, 0, kNone}, 0},
        {kOracle, "2020-01-31,10.20.30", {2020, 1, 31, 10, 20, 30, 0, kNone}, 0},
        {kOracle, "DATE '2020-01-31'", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "date'2020-01-31'", {2020, 1, 31, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "TIMESTAMP '2020-01-31 10:20:30'", {2020, 1, 31, 10, 20, 30, 0, kNone}, 0},
        {kOracle, "DateTime  ' 2020-01-31 10:20 '", {2020, 1, 31, 10, 20, 0, 0, kNone}, 0},
        {kOracle, "-0044-03-15", {-44, 3, 15, 0, 0, 0, 0, kNone}, 0},
        {kOracle, "+2020-03-15", {2020, 3, 15, 0, 0, 0, 0, kNone}, 0},
        {kMySql, "-/03/15 1:2", {0, 3, 15, 1, 2, 0, 0, kNone}, 0},
        {kPg, "+/03/15", {2000, 3, 15, 0, 0, 0, 0, kNone}, 0},
    };
    for (const Accepted& c : cases) {
        // Opened anew for each row and closed at its end, so neighbouring rows can use different
        // modes. It has to stand before parse, which reads the mode.
        ModeScope mode(c.mode);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 1) << c.mode << " " << c.text;
        EXPECT_EQ(p.f, c.want) << c.mode << " " << c.text;
        // The marks depend on the mode as well: a text with only a date carries ZQTIME_LIT_DATE in
        // the MySQL rows and no mark in the others.
        EXPECT_EQ(p.flags, c.flags) << c.mode << " " << c.text;
    }
}

// Many rows sit just past a limit whose near side is in the accepted table. +14:00 and -12:59 are
// the outermost zones, so +14:01 and -13:00 fail. 1500-02-29 passes in Oracle mode and fails in
// MySQL mode, and 20200131103000 does the same.
TEST(DfmLiteral, RefusedTexts)
{
    struct Refused {
        int32_t mode;
        const char* text;
    };
    const Refused cases[] = {
        {kOracle, "2020-01"},
        {kOracle, "2020"},
        {kOracle, "200131"},
        {kOracle, "00-01-01"},
        {kPg, "000-01-01"},
        {kOracle, "2021-02-29"},
        {kMySql, "1500-02-29"},
        {kOracle, "2020-13-01"},
        {kOracle, "2020-04-31"},
        {kOracle, "2020-01-31T10"},
        {kOracle, "2020-01-31T10:20:30+08:00Z"},
        {kOracle, "2020-01-31 10:20:30 +14:01"},
        {kOracle, "2020-01-31 10:20:30 -13:00"},
        {kOracle, "2020-01-31 10:20:30 +15"},
        {kOracle, "2020-01-31 10:20:30 08:00"},
        {kOracle, "2020-01-31 10:20 +08:00"},
        {kOracle, "2020-01-31 10:20:30 +08:60"},
        {kOracle, "2020-01-31 10:20:30.1234567890"},
        {kOracle, "2020-01-31 24:00:00"},
        {kOracle, "2020-01-31 10:60"},
        {kOracle, "DATE 2020-01-31"},
        {kOracle, "DATEX '2020-01-31'"},
        {kOracle, "DATE '2020-01-31"},
        {kOracle, "DATE '"},
        {kOracle, "2020-01-31X"},
        {kOracle, "2020--01-31"},
        {kOracle, "2020-01-31-10:20"},
        {kOracle, "/2020-01-31"},
        {kOracle, "2020-01-31TT10:20"},
        {kOracle, "2020-01-31 10:20:30.5.6"},
        {kMySql, "20200131103000"},
        {kMySql, "100:20:30"},
        {kMySql, "2020-1"},
        {kMsSql, "-0044-03-15"},
        {kMsSql, "202001"},
        {kOracle, "-"},
        {kOracle, "-10000-01-01"},
        /* a signed year runs on into the month */
        {kOracle, "-00440315"},
        {kOracle, "+20200131"},
        {kOracle, "2020-01-31 10:20:30 +08:00 -0044"},
    };
    for (const Refused& c : cases) {
        ModeScope mode(c.mode);
        // Only the refusal is checked here; the codes that callers see belong to the entry points
        // and are tested further down.
        EXPECT_EQ(parse(c.text).ok, 0) << c.mode << " " << c.text;
    }
}

// Mode 1 keeps nine digits and mode 0 keeps six. The extra digits are cut and not rounded:
// 123456789 becomes 123456000, where rounding would give 123457000.
TEST(DfmLiteral, FractionDigitsFollowTheFractionMode)
{
    ModeScope mode(kOracle);
    struct Case {
        int32_t ifun;
        const char* text;
        int32_t fraction;
        // Follows the decimal point, not the digits after it: a text ending in "30." already
        // reports 9 or 6, and one without a point reports 0.
        uint32_t prec;
    };
    const Case cases[] = {
        {1, "2020-01-31 10:20:30.123456789", 123456789, 9},
        {0, "2020-01-31 10:20:30.123456789", 123456000, 6},
        {1, "2020-01-31 10:20:30.5", 500000000, 9},
        {1, "2020-01-31 10:20:30.", 0, 9},
        {0, "2020-01-31 10:20:30.", 0, 6},
        {1, "2020-01-31 10:20:30", 0, 0},
        {1, "DATE '2020-01-31'", 0, 0},
    };
    for (const Case& c : cases) {
        // Must be open before parse runs, because the fraction mode is copied into the settings at
        // the start of each call.
        IfunScope ifun(c.ifun);
        Parsed p = parse(c.text);
        ASSERT_EQ(p.ok, 1) << c.text;
        EXPECT_EQ(p.f.fraction, c.fraction) << c.text;
        EXPECT_EQ(p.prec, c.prec) << c.text;
    }
}

// The date a bare time receives depends on both mode and target. Oracle and MySQL take the clock's
// date for a DATETIME, PostgreSQL uses 1900-01-01, and a TIME target gets 1900-01-01 in Oracle
// mode too. The fixed instant is 20:00 local time, so the UTC and local dates agree.
TEST(DfmLiteral, TimeLiteralsAndTheClock)
{
    /* 2021-06-15 12:00:00 UTC, local zone +08:00 */
    FixedClock clock(1623758400, 0, 480);
    struct Case {
        int32_t mode;
        const char* text;
        uint16_t dtype;
        Fields want;
        // ZQTIME_LIT_TIME marks a text that held only a time, joined by ZQTIME_LIT_ZONE when it
        // names a zone. The SQL Server row expects no mark, even with the TIME prefix.
        uint32_t flags;
    };
    const Case cases[] = {
        {kOracle, "10:20", NTYPE_DATETIME, {2021, 6, 15, 10, 20, 0, 0, kNone}, ZQTIME_LIT_TIME},
        {kMySql, "10:20", NTYPE_DATETIME, {2021, 6, 15, 10, 20, 0, 0, kNone}, ZQTIME_LIT_TIME},
        {kPg, "10:20", NTYPE_DATETIME, {1900, 1, 1, 10, 20, 0, 0, kNone}, ZQTIME_LIT_TIME},
        {kOracle, "10:20", NTYPE_TIME, {1900, 1, 1, 10, 20, 0, 0, kNone}, ZQTIME_LIT_TIME},
        {kOracle, "TIME '1:2:3.5'", NTYPE_TIME, {1900, 1, 1, 1, 2, 3, 500000000, kNone},
         ZQTIME_LIT_TIME},
        {kOracle, "10:20:30+05:30", NTYPE_TIME, {1900, 1, 1, 10, 20, 30, 0, 330},
         ZQTIME_LIT_TIME | ZQTIME_LIT_ZONE},
        {kMsSql, "TIME '10:20'", NTYPE_TIME, {1900, 1, 1, 10, 20, 0, 0, kNone}, 0},
    };
    for (const Case& c : cases) {
        ModeScope mode(c.mode);
        Parsed p = parse(c.text, c.dtype);
        ASSERT_EQ(p.ok, 1) << c.mode << " " << c.text;
        EXPECT_EQ(p.f, c.want) << c.mode << " " << c.text;
        EXPECT_EQ(p.flags, c.flags) << c.mode << " " << c.text;
    }
    /* A time literal refused by a DATE target, a date-only one by TIME. */
    ModeScope mode(kMySql);
    zqtime out{};
    uint32_t prec = 0;
    EXPECT_EQ(zqtime_from_char_ex2(nullptr, "10:20", 5, NTYPE_DATE, &out, &prec), -6118);
    EXPECT_EQ(zqtime_from_char_ex2(nullptr, "2020-01-31", 10, NTYPE_TIME, &out, &prec), -6118);
    // The text refused for a TIME target passes for a DATE, so the refusal above comes from the
    // target type and not from the text.
    EXPECT_EQ(zqtime_from_char_ex2(nullptr, "2020-01-31", 10, NTYPE_DATE, &out, &prec), 0);
}

TEST(DfmLiteral, LimitIs127BytesAfterTrimming)
{
    ModeScope mode(kOracle);
    // Pads between the date and the time, where trimming at the ends cannot remove the blanks. For
    // 127 bytes that is 127 - 10 - 8 = 109 blanks. The total must be at least 18, or the unsigned
    // subtraction wraps round.
    auto literal = [](size_t total) {
        const std::string date = "2020-01-31";
        const std::string time = "10:20:30";
        return date + std::string(total - date.size() - time.size(), ' ') + time;
    };
    const std::string fits = literal(127);
    const std::string over = literal(128);
    ASSERT_EQ(fits.size(), 127u);
    // The raw text is 133 bytes long and still passes, which shows that the outer blanks are
    // removed before the length is tested.
    Parsed p = parse("   " + fits + "   ");
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.f, (Fields{2020, 1, 31, 10, 20, 30, 0, kNone}));
    EXPECT_EQ(parse(over).ok, 0);
    // Longer than the limit, yet it counts as empty and not as too long, because nothing remains
    // after trimming.
    EXPECT_EQ(parse(std::string(500, ' ')).flags, uint32_t{ZQTIME_LIT_EMPTY});
}

TEST(DfmLiteral, EntryPointCodes)
{
    ModeScope mode(kOracle);
    zqtime out{};
    uint32_t prec = 0;
    zqtime_info info;
    // Refills info for each call, so the target type of one call does not carry over. It writes to
    // the enclosing out, which the checks after each call read.
    auto run = [&](const char* text, uint16_t dtype) {
        zqtime_info_set(nullptr, &info, dtype);
        return zqtime_from_char_ex2_with_info(nullptr, text,
                                              static_cast<uint32_t>(std::strlen(text)), &info,
                                              &out, &prec);
    };
    // A prefix with nothing but blanks between its quotes counts as empty, just like a text with
    // no characters at all.
    for (const char* empty : {"", "    ", "TIME ''", "TIMESTAMP ' '", "date'   '"}) {
        EXPECT_EQ(run(empty, NTYPE_DATETIME), ZQTIME_EMPTY_STRING) << empty;
        // The empty code still comes with a defined value, 1900-01-01 without a zone, so a caller
        // may go on with it.
        EXPECT_EQ(fields_of(out), (Fields{1900, 1, 1, 0, 0, 0, 0, kNone})) << empty;
    }
    EXPECT_EQ(run("2020-01-3x", NTYPE_DATETIME), -6118);
    /* A signed year whose digits run on into the month is refused. */
    EXPECT_EQ(run("-00440315", NTYPE_DATETIME), -6118);
    EXPECT_EQ(run("-0044-03-15", NTYPE_DATETIME), 0);
    EXPECT_EQ(fields_of(out), (Fields{-44, 3, 15, 0, 0, 0, 0, kNone}));
    /* No zone in the text: +08:00, kept only by a zoned type. */
    EXPECT_EQ(run("2020-01-31 10:20", NTYPE_DATETIME_TZ), 0);
    EXPECT_EQ(fields_of(out).zone, 480);
    EXPECT_EQ(run("2020-01-31 10:20", NTYPE_DATETIME), 0);
    EXPECT_EQ(fields_of(out).zone, kNone);
    EXPECT_EQ(run("2020-01-31 10:20:30 -02:00", NTYPE_DATETIME_TZ), 0);
    // A zone in the text wins over the +08:00 default: -02:00 is -120.
    EXPECT_EQ(fields_of(out).zone, -120);
    EXPECT_EQ(run("2020-01-31 10:20:30", NTYPE_DATE), 0);
    // A DATE target drops the time that was read, so 10:20:30 ends as zeros.
    EXPECT_EQ(fields_of(out), (Fields{2020, 1, 31, 0, 0, 0, 0, kNone}));

    /* ex3 assumes no zone. */
    zqtime_info_set(nullptr, &info, NTYPE_DATETIME_TZ);
    EXPECT_EQ(zqtime_from_char_ex3(nullptr, "2020-01-31", 10, &info, &out, &prec), 0);
    EXPECT_EQ(fields_of(out).zone, kNone);

    /* The plain forms. */
    EXPECT_EQ(zqtime_from_char(nullptr, "2020-01-31", 10, &out), 1);
    // Zero means refused for this function. In zqtime_from_char_ex below, zero means success, so
    // the two results cannot be tested the same way.
    EXPECT_EQ(zqtime_from_char(nullptr, "2020-01-32", 10, &out), 0);
    EXPECT_EQ(zqtime_from_char(nullptr, nullptr, 0, &out), 0);
    EXPECT_EQ(zqtime_from_char_ex(nullptr, "2020-01-31", 10, &out), 0);
    EXPECT_EQ(zqtime_from_char_ex(nullptr, "2020-01-32", 10, &out), -6118);
    // A null text of length 0 is reported as empty here, while zqtime_from_char above only answers
    // 0 for it.
    EXPECT_EQ(zqtime_from_char_ex(nullptr, nullptr, 0, &out), ZQTIME_EMPTY_STRING);
    EXPECT_EQ(zqtime_from_char_ex(nullptr, "  ", 2, &out), ZQTIME_EMPTY_STRING);
}

// In SQL Server mode the adjusting entry points accept an empty text as 1900-01-01 and return 0,
// giving zoned date-times zone 0. A TIME_TZ target is the exception and keeps the empty code with
// no zone.
TEST(DfmLiteral, EmptyLiteralInMsSqlModeUnderAdjust)
{
    ModeScope mode(kMsSql);
    zqtime out{};
    uint32_t prec = 0;
    uint16_t dtype = 0;
    zqtime_info info;
    struct Case {
        uint16_t dtype;
        int32_t rc;
        int32_t zone;
    };
    const Case cases[] = {
        {NTYPE_DATETIME, 0, kNone},
        {NTYPE_DATETIME_TZ, 0, 0},
        {NTYPE_DATETIME2_TZ, 0, 0},
        {NTYPE_TIME_TZ, ZQTIME_EMPTY_STRING, kNone},
    };
    for (const Case& c : cases) {
        zqtime_info_set(nullptr, &info, c.dtype);
        EXPECT_EQ(zqtime_from_char_ex2_with_adjust(nullptr, " ", 1, &info, &out, &prec), c.rc);
        EXPECT_EQ(fields_of(out), (Fields{1900, 1, 1, 0, 0, 0, 0, c.zone})) << c.dtype;
        // The variant that also reports a type must answer with the same code, here for a text of
        // length 0 in place of a single blank.
        EXPECT_EQ(zqtime_from_char_with_chg_dtype_with_adjust(nullptr, "", 0, &info, &out, &dtype,
                                                              &prec),
                  c.rc);
        // The same settings without the adjustment: the empty code comes back for every target in
        // the table, so the 0 above is the adjustment's work.
        EXPECT_EQ(zqtime_from_char_ex2_with_info(nullptr, " ", 1, &info, &out, &prec),
                  ZQTIME_EMPTY_STRING);
    }
}

// The reported type follows the literal and not the type asked for: a zone turns DATETIME or TIME
// into its zoned form, and a missing zone turns the zoned form back. The fraction mode picks
// between the two date-time families. For the same zoned text, mode 1 gives DATETIME2_TZ with
// precision 9 and mode 2 gives DATETIME_TZ with 6, while nine fraction digits under mode 2 lead to
// DATETIME2.
TEST(DfmLiteral, ChangedTypeAndPrecision)
{
    ModeScope mode(kOracle);
    struct Case {
        int32_t ifun;
        uint16_t dtype;
        const char* text;
        uint16_t want_dtype;
        uint32_t want_prec;
        Fields want;
    };
    const Case cases[] = {
        {1, NTYPE_DATETIME, "2020-01-31 10:20:30+08:00", NTYPE_DATETIME2_TZ, 9,
         {2020, 1, 31, 10, 20, 30, 0, 480}},
        {2, NTYPE_DATETIME, "2020-01-31 10:20:30+08:00", NTYPE_DATETIME_TZ, 6,
         {2020, 1, 31, 10, 20, 30, 0, 480}},
        {2, NTYPE_DATETIME_TZ, "2020-01-31 10:20:30.123456789", NTYPE_DATETIME2, 9,
         {2020, 1, 31, 10, 20, 30, 123456789, kNone}},
        {0, NTYPE_DATETIME2, "2020-01-31 10:20:30.123456789", NTYPE_DATETIME, 6,
         {2020, 1, 31, 10, 20, 30, 123456000, kNone}},
        {1, NTYPE_TIME, "10:20:30 -01:00", NTYPE_TIME_TZ, 6, {1900, 1, 1, 10, 20, 30, 0, -60}},
        {1, NTYPE_TIME_TZ, "10:20:30", NTYPE_TIME, 6, {1900, 1, 1, 10, 20, 30, 0, kNone}},
        {1, NTYPE_DATE, "2020-01-31", NTYPE_DATE, 0, {2020, 1, 31, 0, 0, 0, 0, kNone}},
    };
    for (const Case& c : cases) {
        IfunScope ifun(c.ifun);
        zqtime_info info;
        zqtime_info_set(nullptr, &info, c.dtype);
        zqtime out{};
        uint16_t dtype = 0;
        // No row expects 99, so a call that left the precision unwritten would fail the check. The
        // type starts at 0 above in the same way.
        uint32_t prec = 99;
        ASSERT_EQ(zqtime_from_char_with_chg_dtype(nullptr, c.text,
                                                  static_cast<uint32_t>(std::strlen(c.text)),
                                                  &info, &out, &dtype, &prec),
                  0)
            << c.text;
        EXPECT_EQ(dtype, c.want_dtype) << c.text;
        EXPECT_EQ(prec, c.want_prec) << c.text;
        EXPECT_EQ(fields_of(out), c.want) << c.text;
    }
}

/* A host that answers the four parameters and counts what it was asked. */
struct FakeHost {
    // Shared by the whole process because the hooks are plain functions without an object of their
    // own. It has to be cleared before each step that checks it.
    static inline std::vector<uint32_t> asked;
    static inline int32_t valid = 1;
    static int32_t get(void*, uint32_t para)
    {
        // Recorded before the answer is chosen, so an unexpected request shows up in the list too.
        asked.push_back(para);
        switch (para) {
        case CALC_PARA_COMPATIBLE_MODE:
            return kPg;
        case CALC_PARA_DATETIME_FAST_RESTRICT:
            // The answers differ from the values the test puts in the process settings, 11 against
            // 21 here, so a setting taken from the wrong source is noticed.
            return 11;
        case CALC_PARA_IFUN_DATETIME_MODE:
            return 0;
        case CALC_PARA_ORA_DATE_FMT:
            return 13;
        default:
            return -1;
        }
    }
    static int32_t is_valid(void*) { return valid; }
    static int32_t ready() { return 1; }
};

TEST(DfmLiteral, SettingsComeFromTheHostOrTheProcess)
{
    // Both globals are copied before the first change, since the test overwrites hooks and
    // settings that the rest of the process shares.
    const calc_hook_t saved_hook = global_calc_hook;
    const calc_var_t saved_var = global_calc_var;
    global_calc_var.compatible_mode = kMySql;
    global_calc_var.datetime_fast_restrict = 21;
    global_calc_var.ifun_datetime_mode = 1;
    global_calc_var.ora_date_fmt = 23;
    global_calc_var.default_tz = CALC_DEFAULT_TZ_UNSET;
    global_calc_hook.sess_para_get = &FakeHost::get;
    global_calc_hook.sess_para_valid = &FakeHost::is_valid;
    global_calc_hook.para_ready = &FakeHost::ready;
    // Only its address matters: it makes the session pointer non-null, and the fake host ignores
    // what it points to.
    int session = 0;

    zqtime_info info;
    FakeHost::asked.clear();
    FakeHost::valid = 1;
    zqtime_info_set(&session, &info, NTYPE_DATETIME);
    // Compares the whole list, so the order counts and a repeated or additional request fails as
    // well.
    EXPECT_EQ(FakeHost::asked, (std::vector<uint32_t>{508, 541, 772, 509}));
    EXPECT_EQ(info.compatible_mode, kPg);
    EXPECT_EQ(info.fast_restrict, 11);
    EXPECT_EQ(info.ifun_datetime_mode, 0);
    EXPECT_EQ(info.ora_date_fmt, 13);
    EXPECT_EQ(info.dtype, NTYPE_DATETIME);
    // DATETIME carries no zone, so none is set. The zoned type further down gets 480 while the
    // default zone is unset.
    EXPECT_EQ(info.tz, kNone);
    EXPECT_EQ(info.op, 1);
    EXPECT_EQ(info.inv, -1);
    EXPECT_EQ(info.cur_year, ZQTIME_CUR_YEAR_UNSET);

    /* The session cannot answer: all four from the process settings. */
    FakeHost::asked.clear();
    FakeHost::valid = 0;
    zqtime_info_set(&session, &info, NTYPE_DATETIME_TZ);
    // The session's validity is asked first: once it says no, not a single parameter is requested
    // from it.
    EXPECT_TRUE(FakeHost::asked.empty());
    EXPECT_EQ(info.compatible_mode, kMySql);
    EXPECT_EQ(info.fast_restrict, 21);
    EXPECT_EQ(info.ifun_datetime_mode, 1);
    EXPECT_EQ(info.ora_date_fmt, 23);
    EXPECT_EQ(info.tz, 480);

    global_calc_var.default_tz = -300;
    zqtime_info_set_with_tz(nullptr, &info, NTYPE_TIME_TZ, kNone);
    // Passing kNone means no zone was chosen, so the process default of -300 applies. The explicit
    // 60 below is taken as given, even for a type without a zone.
    EXPECT_EQ(info.tz, -300);
    zqtime_info_set_with_tz(nullptr, &info, NTYPE_DATETIME, 60);
    EXPECT_EQ(info.tz, 60);
    zqtime_info_set_op_inv(&info, 3, 7);
    EXPECT_EQ(info.op, 3);
    EXPECT_EQ(info.inv, 7);

    /* The year window follows the mode the host answered, not the process's. */
    FakeHost::valid = 1;
    // Fills info again, because the previous fill took MySQL mode from the process. The parse
    // below must see PostgreSQL mode, where year 5 means 2005.
    zqtime_info_set(&session, &info, NTYPE_DATE);
    zqtime out{};
    uint32_t flags = 0;
    uint32_t prec = 0;
    ASSERT_EQ(zqtime_from_char_ex_new2(&session, "5-01-01", 7, &info, &out, &flags, &prec, nullptr),
              1);
    EXPECT_EQ(fields_of(out).year, 2005);

    // With the fake host still in place, later tests in this process would get its settings in
    // place of their own.
    global_calc_hook = saved_hook;
    global_calc_var = saved_var;
}

// The caller's zone fills in when the text names none, and a zone in the text wins: 330 stays for
// a bare date and time, but -01:00 gives -60. The caller's zone has the same upper limit as a
// written one, 14 * 60 = 840, so 841 is refused with -6146, and so is kNone.
TEST(DfmLiteral, ZoneEntryPoints)
{
    ModeScope mode(kOracle);
    zqtime out{};
    zqtime_info info;
    struct Case {
        int16_t tz;
        const char* text;
        int32_t rc_info;
        // Zero is success here, the reverse of rc_info. Only this form tells the failures apart:
        // the blank text counts as accepted for the other two and returns the empty code from this
        // one.
        int32_t rc2;
        int32_t zone;
    };
    const Case cases[] = {
        {330, "2020-01-31 10:20", 1, 0, 330},
        {330, "2020-01-31 10:20:30 -01:00", 1, 0, -60},
        {330, "  ", 1, ZQTIME_EMPTY_STRING, 330},
        {330, "2020-01-32", 0, -6118, 0},
        {841, "2020-01-31", 0, -6146, 0},
        {kNone, "2020-01-31", 0, -6146, 0},
    };
    for (const Case& c : cases) {
        zqtime_info_set_with_tz(nullptr, &info, NTYPE_UNKNOWN, c.tz);
        const uint32_t len = static_cast<uint32_t>(std::strlen(c.text));
        EXPECT_EQ(zqtime_from_char_with_tz_info(nullptr, c.text, len, &info, &out), c.rc_info)
            << c.text;
        // Has to come before the next two calls, since they write to the same out.
        if (c.rc_info == 1) {
            EXPECT_EQ(fields_of(out).zone, c.zone) << c.text;
        }
        EXPECT_EQ(zqtime_from_char_with_tz(nullptr, c.text, len, c.tz, &out), c.rc_info);
        EXPECT_EQ(zqtime_from_char_with_tz2(nullptr, c.text, len, &info, &out), c.rc2) << c.text;
    }
}

// A refused literal is both returned as a code and pushed on the session's error stack, while an
// empty one is only returned.
TEST(DfmLiteral, ZoneAdjustPushesFailuresAndTakesTheSettingsZone)
{
    ModeScope mode(kOracle);
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);

    zqtime_info info;
    zqtime_info_set_with_tz(nullptr, &info, NTYPE_DATETIME_TZ, 330);
    zqtime out{};
    uint32_t prec = 0;
    EXPECT_EQ(zqtime_tz_from_char_with_dtype_adjust(&sess, "2020-01-31 10:20", 16, &info, &out,
                                                    &prec),
              0);
    // The zone comes from the settings, 330, and not from the +08:00 that other entry points
    // assume for a zoned type.
    EXPECT_EQ(fields_of(out), (Fields{2020, 1, 31, 10, 20, 0, 0, 330}));
    EXPECT_EQ(zqtime_tz_from_char_with_dtype_adjust(&sess, "2020-01-31 10:20 -01:00:00", 26,
                                                    &info, &out, &prec),
              -6118);
    // Fatal, because the lines below read entries[0]. A count of exactly 1 also shows that the
    // successful call before it pushed nothing.
    ASSERT_EQ(stk->count, 1);
    EXPECT_EQ(stk->entries[0].code, -6118);
    // The entry names the function the caller used, so this string must change along with the
    // function's name.
    EXPECT_STREQ(stk->entries[0].func, "zqtime_tz_from_char_with_dtype_adjust");
    EXPECT_EQ(zqtime_tz_from_char_with_dtype_adjust(&sess, "", 0, &info, &out, &prec),
              ZQTIME_EMPTY_STRING);
    EXPECT_EQ(stk->count, 1);
}

TEST(DfmLiteral, LocalZoneLiteralsMoveAndRound)
{
    ModeScope mode(kOracle);
    // Mode 1 lets all nine fraction digits reach the rounding step; mode 0 would cut them to six
    // first.
    IfunScope ifun(1);
    zqtime_info info;
    zqtime_info_set_with_tz(nullptr, &info, NTYPE_DATETIME, 480);
    zqtime out{};
    /* 00:00 at -01:00 is 09:00 at +08:00; the zone field stays the literal's. */
    ASSERT_EQ(zqtime_ltz_from_char(nullptr, "2020-12-31 23:30:00.123456789 -01:00", 36, &info,
                                   &out, 0x1000 | 3),
              0);
    // The move is 480 - (-60) = 540 minutes, so 23:30 on December 31 becomes 08:30 on January 1.
    // With 0x1000 | 3 as the last argument the fraction keeps three digits, and 123456789 becomes
    // 123000000.
    EXPECT_EQ(fields_of(out), (Fields{2021, 1, 1, 8, 30, 0, 123000000, -60}));
    ASSERT_EQ(zqtime_ltz_from_char(nullptr, "2020-12-31 23:30:00.9999", 24, &info, &out, 9), 0);
    // With no zone in the text the time does not move, and nine digits leave .9999 as it is.
    EXPECT_EQ(fields_of(out), (Fields{2020, 12, 31, 23, 30, 0, 999900000, kNone}));
    ASSERT_EQ(zqtime_ltz_from_char(nullptr, "2020-12-31 23:59:59.9999", 24, &info, &out, 2), 0);
    // Rounding .9999 to two digits gives a full second, and the carry runs through minute, hour,
    // day and month into the next year.
    EXPECT_EQ(fields_of(out), (Fields{2021, 1, 1, 0, 0, 0, 0, kNone}));
    EXPECT_EQ(zqtime_ltz_from_char(nullptr, "x", 1, &info, &out, 6), -6118);
    EXPECT_EQ(zqtime_ltz_from_char(nullptr, "", 0, &info, &out, 6), ZQTIME_EMPTY_STRING);
}

TEST(DfmLiteral, CoreHelpers)
{
    // A writable array, because the helper rewrites the text in place. The blank before the quote,
    // the quotes and the trailing blanks all go.
    char buf[32] = " 'ab  '";
    ASSERT_EQ(zqtime_cut_prefix(buf, 0), 1);
    EXPECT_STREQ(buf, "ab");
    std::strcpy(buf, "'   '");
    ASSERT_EQ(zqtime_cut_prefix(buf, 0), 1);
    // Of a quoted run of blanks one remains, so the result is not an empty string.
    EXPECT_STREQ(buf, " ");
    std::strcpy(buf, "x'a'");
    // Any other character ahead of the opening quote makes the helper refuse the text.
    EXPECT_EQ(zqtime_cut_prefix(buf, 0), 0);

    std::strcpy(buf, "10:20  Z");
    uint32_t len = 8;
    int32_t z = 0;
    // Removes the Z together with the blanks before it, ends the text there and shortens len from
    // 8 to 5 to match.
    zqtime_from_char_skip_end_z(buf, &len, &z);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ(buf, "10:20");

    zqtime out{};
    // The length is 3, so this is not the empty case: a null text is refused before the null info
    // and null outputs matter.
    EXPECT_EQ(zqtime_from_char_ex_new2(nullptr, nullptr, 3, nullptr, &out, nullptr, nullptr,
                                       nullptr),
              0);
}

} // namespace
