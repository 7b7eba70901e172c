/* Properties on random values (the seed is printed): what TO_CHAR prints
   with a model reads back to the value in the fields that the model
   carries, and a model with a fast kind reads the same on both roads. */
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>

#include "dfm_fast_support.h"

namespace {

using namespace ziz_dfm_test;
using ziz_scalar_test::FixedClock;

/* Field mask bits: year, month, day, hour, minute, second, fraction. */
constexpr int kDate = 0x07;
// Bit k stands for element k of Seven, so hour, minute and second are bits 3 to 5; a model that
// carries only hour and minute uses 0x18.
constexpr int kTime = 0x38;
constexpr int kFrac = 0x40;

// One model and what the tests expect of it. kind is the fast_kind that compiling must give, or -1
// for a model without a fast road; mask names the fields that survive a round trip.
struct TripModel {
    const char* text;
    int16_t kind;
    uint16_t fun_type;
    int32_t dtype;
    int mask;
    int32_t frac_digits;
};

// The mask of a row covers what the model determines, not only what it spells out: YYYY DDD SSSSS
// has the full date and time mask, because the day of the year gives month and day, and the second
// of the day gives the time.
const TripModel kModels[] = {
    {"YYYY-MM-DD", 1, DFM_FUN_DATE, NTYPE_DATE, kDate, 0},
    {"DD/MM/YYYY", 5, DFM_FUN_DATE, NTYPE_DATE, kDate, 0},
    {"YYYYMMDD", 11, DFM_FUN_DATE, NTYPE_DATE, kDate, 0},
    {"HH24:MI:SS", 7, DFM_FUN_TIME, NTYPE_TIME, kTime, 0},
    {"YYYY-MM-DD HH24:MI:SS", 9, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime, 0},
    {"YYYY-MM-DD HH24:MI:SS.FF6", 10, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime | kFrac, 6},
    {"YYYY-MM-DD HH24:MI:SS.FF9", 10, DFM_FUN_TIMESTAMP, NTYPE_DATETIME2, kDate | kTime | kFrac, 9},
    {"YYYYMMDD HH24:MI:SS", 12, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime, 0},
    {"DD-MON-YYYY HH24:MI:SS", -1, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime, 0},
    {"YYYY-MM-DD HH:MI:SS AM", -1, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime, 0},
    {"DD.MM.YYYY HH24:MI", -1, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | 0x18, 0},
    {"YYYY-MM-DD\"T\"HH24:MI:SS.FF3", -1, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime | kFrac,
     3},
    {"YYYY DDD SSSSS", -1, DFM_FUN_TIMESTAMP, NTYPE_DATETIME, kDate | kTime, 0},
};

// The seed comes from the clock, so runs draw different values. To repeat a failing run, return
// the printed number here in place of the clock count.
uint64_t seed_of()
{
    const uint64_t seed =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::cout << "[ seed ] " << seed << std::endl;
    return seed;
}

Seven random_value(std::mt19937_64& rng)
{
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    Seven v{};
    v[0] = pick(1600, 9999);
    v[1] = pick(1, 12);
    // Drawn after year and month because they set the upper bound: February allows 29 in 2024 but
    // 28 in 2023.
    v[2] = pick(1, zqtime_month_days(2, v[0], v[1]));
    v[3] = pick(0, 23);
    v[4] = pick(0, 59);
    v[5] = pick(0, 59);
    v[6] = pick(0, 999999999);
    return v;
}

/* The value cut to what the model carries; other fields as the parse
   fills them are not compared. */
Seven masked(Seven v, int mask, int32_t frac_digits)
{
    // With 6 digits unit becomes 1000 and 123456789 is cut to 123456000; with 9 it stays 1; with 0
    // it reaches 1000000000, which still fits int32_t and clears the fraction.
    int32_t unit = 1;
    for (int32_t k = frac_digits; k < 9; ++k)
        unit *= 10;
    v[6] = v[6] / unit * unit;
    for (int k = 0; k < 7; ++k) {
        if ((mask & (1 << k)) == 0)
            v[k] = 0;
    }
    return v;
}

TEST(DfmRoundTrip, ParsingWhatToCharPrintedGivesTheValueBack)
{
    std::mt19937_64 rng(seed_of());
    ModeScope mode(2);
    FixedClock clock(kClockFriday, 0, 0);
    for (const TripModel& tm : kModels) {
        ModelOptions opts;
        opts.fun_type = tm.fun_type;
        Model m(tm.text, opts);
        ASSERT_EQ(m.rc(), 0) << tm.text;
        // Pins the road: a model that lost its fast kind could still parse correctly on the
        // element road, and the loop below would not show it.
        ASSERT_EQ(m.get()->fast_kind, tm.kind) << tm.text;
        Model printer(tm.text);
        ASSERT_EQ(printer.rc(), 0) << tm.text;
        for (int i = 0; i < 300; ++i) {
            const Seven v = random_value(rng);
            const zqtime value = value_of(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            const std::string text = to_char(printer, value, info_of(tm.dtype, 2));
            ASSERT_NE(text[0], '#') << tm.text << " " << show(v);
            Seven got;
            ASSERT_EQ(typed_parse(m.get(), text, oracle_info(tm.dtype), &got), 0)
                << tm.text << " <" << text << ">";
            // got keeps all nine fraction digits while v is cut to the printed ones, so stray
            // digits after the sixth of FF6 show as a difference. The cut truncates, so a printer
            // that rounded up would fail here too.
            EXPECT_EQ(masked(got, tm.mask, 9), masked(v, tm.mask, tm.frac_digits))
                << tm.text << " <" << text << ">";
        }
    }
}

TEST(DfmRoundTrip, FastRoadEqualsTheElementRoadOnValidText)
{
    std::mt19937_64 rng(seed_of());
    ModeScope mode(2);
    FixedClock clock(kClockFriday, 0, 0);
    /* Valid variants beside TO_CHAR's own: short fields, other marks,
       trailing blanks. */
    auto variant = [&](const Seven& v, const TripModel& tm, int style) {
        char buf[96];
        const char* sep = style == 1 ? "/" : "-";
        switch (tm.kind) {
        case 1:
            if (style == 2)
                std::snprintf(buf, sizeof buf, "%04d-%d-%d  ", v[0], v[1], v[2]);
            else
                std::snprintf(buf, sizeof buf, "%04d%s%02d%s%02d", v[0], sep, v[1], sep, v[2]);
            break;
        case 5:
            std::snprintf(buf, sizeof buf, "%d/%d/%04d", v[2], v[1], v[0]);
            break;
        case 7:
            std::snprintf(buf, sizeof buf, "%d:%d:%d", v[3], v[4], v[5]);
            break;
        case 9:
        // For 2024-03-05 07:08:09, kind 12 gets "20240305 7:08:9" and the others "2024-03-05
        // 07.08.09". Kind 10 gets no fraction, so its text ends before its model does.
        case 12:
        case 10:
            if (tm.kind == 12)
                std::snprintf(buf, sizeof buf, "%04d%02d%02d %d:%02d:%d", v[0], v[1], v[2], v[3],
                              v[4], v[5]);
            else
                std::snprintf(buf, sizeof buf, "%04d%s%02d%s%02d %02d.%02d.%02d", v[0], sep, v[1],
                              sep, v[2], v[3], v[4], v[5]);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", v[0], v[1], v[2]);
        }
        return std::string(buf);
    };
    for (const TripModel& tm : kModels) {
        if (tm.kind < 0)
            continue;
        ModelOptions opts;
        opts.fun_type = tm.fun_type;
        Model fast(tm.text, opts);
        Model slow(tm.text, opts);
        ASSERT_EQ(fast.get()->fast_kind, tm.kind);
        // Both objects compile the same model; clearing fast_kind afterwards sends this one down
        // the element road.
        slow.get()->fast_kind = DFM_FAST_NONE;
        Model printer(tm.text);
        for (int i = 0; i < 200; ++i) {
            const Seven v = random_value(rng);
            const zqtime value = value_of(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            const std::string texts[] = {to_char(printer, value, info_of(tm.dtype, 2)),
                                         variant(v, tm, i % 3)};
            for (const std::string& text : texts) {
                Seven a, b;
                const int32_t ra = typed_parse(fast.get(), text, oracle_info(tm.dtype), &a);
                const int32_t rb = typed_parse(slow.get(), text, oracle_info(tm.dtype), &b);
                // Without this check, two roads failing with the same code would pass the next
                // one.
                EXPECT_EQ(ra, 0) << tm.text << " <" << text << ">";
                EXPECT_EQ(ra, rb) << tm.text << " <" << text << ">";
                // Unmasked, so fields that the model does not carry must be filled alike too.
                EXPECT_EQ(a, b) << tm.text << " <" << text << ">";
            }
        }
    }
}

}  // namespace
