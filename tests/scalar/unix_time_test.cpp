/*
 * Tests of UNIX time, digit dates, day counts and change numbers: digit
 * dates with every refusal, timestamps both ways against std::chrono on
 * random instants, decimal seconds with their rounding, change numbers from
 * a fixed clock, UTC and the packed form, and the local-time texts under a
 * fixed clock and zone.
 */
#include "scalar/unix_time.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "common/err_catalog.h"
#include "interval_arith_support.h"
#include "scalar/zqdt.h"
#include "seam.h"
#include "xdec_ref.h"

namespace {

using namespace std::chrono;
using ziz_scalar_test::Fields;
using ziz_scalar_test::FixedClock;
using ziz_scalar_test::ModeScope;
using ziz_scalar_test::at;
using ziz_scalar_test::fields_of;
using ziz_scalar_test::fields_of_instant;
using ziz_scalar_test::value_of;

// The zone a value holds when it carries none. The tests use it both to build values without a
// zone and as the expected zone of local file times.
constexpr int32_t kUnixNoZone = ZQTIME_TZ_NONE;

// A refused row checks the return code alone. Fields are compared only after success, so the empty
// braces in those rows are not looked at.
TEST(UnixTime, DigitDates)
{
    struct Case {
        int64_t digits;
        int32_t rc;
        Fields want; /* the cleared value's zone is 0 */
    };
    // Six and twelve digits carry a two-digit year that turns at 70: 691231 reads as 2069-12-31
    // and 700101 as 1970-01-01. The largest fourteen-digit number passes the range check and fails
    // on month 99, while the next number up is refused as an argument.
    const Case cases[] = {
        {991231, 0, at(1999, 12, 31, 0, 0, 0, 0, 0)},
        {691231, 0, at(2069, 12, 31, 0, 0, 0, 0, 0)},
        {700101, 0, at(1970, 1, 1, 0, 0, 0, 0, 0)},
        {20240229, 0, at(2024, 2, 29, 0, 0, 0, 0, 0)},
        {20240229123456, 0, at(2024, 2, 29, 12, 34, 56, 0, 0)},
        {991231235959, 0, at(1999, 12, 31, 23, 59, 59, 0, 0)},
        {99999999999999, ZQTIME_ERR_MONTH, {}},
        {100000000000000, ZQTIME_ERR_INVALID_ARG, {}},
        {-1, ZQTIME_ERR_INVALID_ARG, {}},
        {20241301, ZQTIME_ERR_MONTH, {}},
        {20230229, ZQTIME_ERR_DAY, {}},
        {20240229240000, ZQTIME_ERR_HOUR, {}},
        {20240229126000, ZQTIME_ERR_MINUTE, {}},
        {20240229123460, ZQTIME_ERR_SECOND, {}},
    };
    for (const Case& c : cases) {
        zqtime v;
        // Filling the value with a non-zero pattern makes a field the call forgets to set show up
        // against the zero time, fraction and zone expected below.
        std::memset(&v, 0x5A, sizeof v);
        const int32_t rc = zqtime_unix_timestamp_low(nullptr, c.digits, &v);
        EXPECT_EQ(rc, c.rc) << c.digits;
        if (rc == 0) {
            EXPECT_EQ(fields_of(v), c.want) << c.digits;
        }
    }
}

TEST(UnixTime, TimestampsOfValues)
{
    struct Case {
        Fields value;
        int64_t plain, rounded;
        const char* decimal;
    };
    // A value before 1970 counts down to the second below it: 23:59:58.5 on 1969-12-31 is -1.5
    // seconds, so the plain count is -2 and the rounded one -1. The decimal form rounds to six
    // places first, which is why 0.499999999 gives "0.5" although its rounded count stays 0.
    const Case cases[] = {
        {at(1970, 1, 2), 86400, 86400, "86400"},
        {at(1970, 1, 1, 0, 0, 0, 600000000), 0, 1, "0.6"},
        {at(1970, 1, 1, 0, 0, 0, 499999999), 0, 0, "0.5"},
        {at(1969, 12, 31, 23, 59, 58, 500000000), -2, -1, "-1.5"},
        {at(1970, 1, 1, 0, 0, 1, 999999600), 1, 2, "2"}, /* the fraction rounds to a second */
        {at(2038, 1, 19, 3, 14, 8), 2147483648LL, 2147483648LL, "2147483648"},
        /* The fields count as they stand: the zone is not applied. */
        {at(1970, 1, 1, 8, 0, 0, 0, 480), 28800, 28800, "28800"},
    };
    for (const Case& c : cases) {
        const zqtime v = value_of(c.value);
        int64_t plain = 0, rounded = 0;
        // The last argument chooses the rule: 0 drops the fraction, 1 takes half a second or more
        // up to the next second.
        ASSERT_EQ(zqtime_unix_timestamp(nullptr, &v, &plain, 0), 0);
        ASSERT_EQ(zqtime_unix_timestamp(nullptr, &v, &rounded, 1), 0);
        EXPECT_EQ(plain, c.plain) << c.value;
        EXPECT_EQ(rounded, c.rounded) << c.value;
        xdec d;
        // The call takes the plain count, not the rounded one. For the value half a second after
        // -2 this gives -2 + 0.5 = -1.5.
        ASSERT_EQ(zqtime_unix_timestamp_num_to_dec(nullptr, &v, plain, &d), 0);
        EXPECT_EQ(xdec_ref::canon(d), xdec_ref::canon_text(c.decimal)) << c.value;
    }
}

/* Random instants: the value of a count of seconds and the count of a value
   against std::chrono's system clock, which counts UNIX time. */
TEST(UnixTime, BothWaysAgreeWithChrono)
{
    ModeScope scope(3);
    // The seed is fixed, so a failing instant comes back on the next run.
    std::mt19937_64 rng(61450);
    const sys_time<microseconds> epoch = sys_days{year{1970} / 1 / 1};
    for (int i = 0; i < 20000; ++i) {
        /* 1901-12-14 to 2038-01-19: what 32-bit decimal seconds reach. */
        const int64_t s = static_cast<int64_t>(rng() % 4294967296ull) - 2147483648LL;
        // Zones run from -779 to 840 minutes, that is from -12:59 to +14:00.
        const int32_t zone = static_cast<int32_t>(rng() % 1620) - 779;
        zqtime v;
        ASSERT_EQ(zqtime_from_unix_time(nullptr, zone, s, &v), 0) << s;
        // The zone moves the fields but is not kept in the value: with 480 the clock reads eight
        // hours later and the zone field is still 0.
        ASSERT_EQ(fields_of(v), fields_of_instant(epoch + seconds{s} + minutes{zone}, 0)) << s << " zone " << zone;

        const int64_t us = static_cast<int64_t>(rng() % 1000000);
        const zqtime w = value_of(fields_of_instant(epoch + seconds{s} + microseconds{us}, kUnixNoZone));
        int64_t back = 0;
        ASSERT_EQ(zqtime_unix_timestamp(nullptr, &w, &back, 0), 0);
        ASSERT_EQ(back, s) << fields_of(w);
        ASSERT_EQ(zqtime_unix_timestamp(nullptr, &w, &back, 1), 0);
        // The microseconds count forward from s even when s is negative, so one test serves both
        // sides of 1970: s = -2 with 500000 microseconds is -1.5 and rounds to -1.
        ASSERT_EQ(back, s + (us >= 500000 ? 1 : 0)) << fields_of(w);

        /* Decimal seconds with six places give the same instant. */
        char text[40];
        // Joining s and us as text would be wrong below zero. For s = -2 and us = 500000 the total
        // is -1500000, printed as -1.500000.
        const int64_t total = s * 1000000 + us;
        // The sign is printed on its own because the whole part can be zero: -500000 microseconds
        // must read -0.500000, and an integer 0 would lose the minus.
        std::snprintf(text, sizeof text, "%s%lld.%06lld", total < 0 ? "-" : "",
                      static_cast<long long>(std::llabs(total) / 1000000),
                      static_cast<long long>(std::llabs(total) % 1000000));
        const xdec d = xdec_ref::from_text(text);
        // The two end seconds of the 32-bit range are left out of the decimal check. The table in
        // ValuesOfSeconds covers 2147483647 itself and a value past each end.
        if (s >= -2147483647 && s <= 2147483646) {
            ASSERT_EQ(zqtime_from_unix_time_dec_to_dt(nullptr, &d, 0, &v), 0) << text;
            ASSERT_EQ(fields_of(v), fields_of_instant(epoch + microseconds{total}, 0)) << text;
        }
    }
}

TEST(UnixTime, ValuesOfSeconds)
{
    zqtime v;
    ASSERT_EQ(zqtime_from_unix_time(nullptr, 0, 86399, &v), 0);
    EXPECT_EQ(fields_of(v), at(1970, 1, 1, 23, 59, 59, 0, 0));
    // The same second at zone 480 crosses midnight: 23:59:59 plus eight hours is 07:59:59 on the
    // next day.
    ASSERT_EQ(zqtime_from_unix_time(nullptr, 480, 86399, &v), 0);
    EXPECT_EQ(fields_of(v), at(1970, 1, 2, 7, 59, 59, 0, 0));
    ASSERT_EQ(zqtime_from_unix_time(nullptr, 0, -1, &v), 0);
    EXPECT_EQ(fields_of(v), at(1969, 12, 31, 23, 59, 59, 0, 0));
    /* Days beyond 32 bits, and past the last year. */
    EXPECT_EQ(zqtime_from_unix_time(nullptr, 0, INT64_MAX, &v), ZQTIME_ERR_DATETIME_OVERFLOW);
    // This is 4629629 days, which fit in 32 bits, so it gets past a limit on the day count and
    // lands near the year 14645. Only a refusal is asked for, not a certain code.
    EXPECT_NE(zqtime_from_unix_time(nullptr, 0, 400000000000LL, &v), 0);

    struct Case {
        const char* seconds;
        int32_t zone;
        int32_t rc;
        Fields want;
    };
    // Seconds are rounded to six places before they are split. 0.9999996 becomes 1 and carries
    // into the next second, -0.9999996 becomes -1, and 0.0000004 becomes 0. A negative fraction
    // borrows from the second below, so -1.5 is 23:59:58 plus half a second.
    const Case cases[] = {
        {"1.5", 0, 0, at(1970, 1, 1, 0, 0, 1, 500000000, 0)},
        {"-1.5", 0, 0, at(1969, 12, 31, 23, 59, 58, 500000000, 0)},
        {"-0.000001", 0, 0, at(1969, 12, 31, 23, 59, 59, 999999000, 0)},
        {"0.9999996", 0, 0, at(1970, 1, 1, 0, 0, 1, 0, 0)},
        {"-0.9999996", 0, 0, at(1969, 12, 31, 23, 59, 59, 0, 0)},
        {"0.0000004", 0, 0, at(1970, 1, 1, 0, 0, 0, 0, 0)},
        {"86399.25", 480, 0, at(1970, 1, 2, 7, 59, 59, 250000000, 0)},
        {"2147483647", 0, 0, at(2038, 1, 19, 3, 14, 7, 0, 0)},
        {"3E9", 0, ZQERR_DATA_LOSE, {}},
        {"-2147483649", 0, ZQERR_DATA_LOSE, {}},
        {"1E100", 0, ZQERR_DATA_LOSE, {}},
    };
    for (const Case& c : cases) {
        const xdec d = xdec_ref::from_text(c.seconds);
        zqtime out;
        const int32_t rc = zqtime_from_unix_time_dec_to_dt(nullptr, &d, c.zone, &out);
        EXPECT_EQ(rc, c.rc) << c.seconds;
        if (rc == 0) {
            EXPECT_EQ(fields_of(out), c.want) << c.seconds;
        }
    }
}

TEST(UnixTime, ChangeNumbers)
{
    /* 2018-07-18 00:00:01.250 UTC is 1024 + 250. */
    EXPECT_EQ(zqtime_get_orascn_by_unix_msec(1531872001250LL), 1274);
    // The count starts at 1531872000 seconds of UNIX time, so that instant gives 0. Each later
    // second adds 1024 and the milliseconds fill the low part, where 999 still fits.
    EXPECT_EQ(zqtime_get_orascn_by_unix_msec(1531872000000LL), 0);
    EXPECT_EQ(zqtime_get_orascn_by_unix_msec(1700000000999LL), (1700000000LL - 1531872000LL) * 1024 + 999);
    int64_t s = 0;
    int32_t ms = 0;
    zqtime_orascn_decode(1274, &s, &ms);
    EXPECT_EQ(s, 1531872001);
    EXPECT_EQ(ms, 250);
    /* Before the epoch the high part is negative and shifts arithmetically. */
    zqtime_orascn_decode(zqtime_get_orascn_by_unix_msec(1531871998500LL), &s, &ms);
    // This instant is two seconds before the start plus 500 milliseconds: -2 * 1024 + 500 = -1548.
    // Shifting right by ten bits gives -2 again, and the low ten bits give 500.
    EXPECT_EQ(s, 1531871998);
    EXPECT_EQ(ms, 500);

    // The clock stands at the instant checked first, with a zone of +08:00. The answer is the same
    // 1274, so the local zone must not enter the number.
    FixedClock clock(1531872001, 250000000, 480);
    EXPECT_EQ(zqtime_get_orascn(), 1274);
    // 999999999 nanoseconds are cut to 999 milliseconds. Rounding them would give 1000 and a
    // number one higher.
    clock.set(1700000000, 999999999);
    EXPECT_EQ(zqtime_get_orascn(), (1700000000LL - 1531872000LL) * 1024 + 999);
}

TEST(UnixTime, DayCounts)
{
    for (const int32_t mode : {0, 1, 3, 4, 7}) {
        ModeScope scope(mode);
        const zqtime zero = value_of(at(0, 1, 1));
        // Starting from -1 tells a call that wrote 0 from one that wrote nothing.
        int32_t days = -1;
        ASSERT_EQ(zqtime_to_days(nullptr, &zero, &days), 0);
        EXPECT_EQ(days, 0) << "mode " << mode;
    }
    /* In the switch modes the count runs in the Julian calendar up to
       1582-10-04: from 1582-10-15 on it is the Julian Day Number less that
       of Julian 0000-01-01 (1721058), which is the proleptic Gregorian count
       (Python's date.toordinal() plus 365, year 0 having 366 days) plus 2. */
    ModeScope scope(0);
    std::mt19937_64 rng(61451);
    for (int i = 0; i < 5000; ++i) {
        // The days run from 1583-01-01 to within the year 9996. All lie after the calendar switch,
        // so one constant offset holds for them and no year passes 9999.
        const sys_days d = sys_days{year{1583} / 1 / 1} + days{static_cast<int>(rng() % 3073000)};
        const year_month_day ymd{d};
        // The time of 23:59 must not push the count to the next day.
        const zqtime v = value_of(at(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                     static_cast<unsigned>(ymd.day()), 23, 59));
        int32_t got = 0;
        ASSERT_EQ(zqtime_to_days(nullptr, &v, &got), 0);
        EXPECT_EQ(got, (d - sys_days{year{1} / 1 / 1}).count() + 1 + 365 + 2) << fields_of(v);
    }
    /* Python: date(2000, 1, 1).toordinal() is 730120. */
    const zqtime y2000 = value_of(at(2000, 1, 1));
    int32_t got = 0;
    ASSERT_EQ(zqtime_to_days(nullptr, &y2000, &got), 0);
    EXPECT_EQ(got, 730120 + 365 + 2);
    /* Julian 0004-02-29 exists: day 31 + 29 of year 4 after four years
       (366 + 365 + 365 + 365 days). */
    const zqtime leap4 = value_of(at(4, 2, 29));
    ASSERT_EQ(zqtime_to_days(nullptr, &leap4, &got), 0);
    // The count is of days gone by, so 29 February adds 31 + 28 and not 31 + 29: 1461 + 59 = 1520.
    EXPECT_EQ(got, 366 + 365 + 365 + 365 + 31 + 28);
}

TEST(UnixTime, UtcAndPackedForm)
{
    struct Case {
        Fields value;
        Fields utc;
    };
    // The offset is taken away, which can move the date either way: 00:30 at +01:00 falls into the
    // year before, and 20:00 at -05:00 on 28 February reaches the leap day. A value without a zone
    // comes back unchanged.
    const Case cases[] = {
        {at(2000, 1, 1, 8, 0, 0, 5, 480), at(2000, 1, 1, 0, 0, 0, 5, 0)},
        {at(2000, 1, 1, 0, 30, 0, 0, 60), at(1999, 12, 31, 23, 30, 0, 0, 0)},
        {at(2000, 2, 28, 20, 0, 0, 0, -300), at(2000, 2, 29, 1, 0, 0, 0, 0)},
        {at(2000, 1, 1, 12, 0, 0, 0, 0), at(2000, 1, 1, 12, 0, 0, 0, 0)},
        {at(2000, 1, 1, 12, 0, 0, 0, kUnixNoZone), at(2000, 1, 1, 12, 0, 0, 0, kUnixNoZone)},
    };
    for (const Case& c : cases) {
        zqtime v = value_of(c.value);
        ASSERT_EQ(zqtime_to_utc(nullptr, &v), 0) << c.value;
        EXPECT_EQ(fields_of(v), c.utc) << c.value;
    }
    // Two o'clock at +10:00 is 16:00 UTC on the day before the first one that can be held. The
    // conversion works in place, so the refusal has to come before the value is touched.
    zqtime first = value_of(at(-4712, 1, 1, 2, 0, 0, 0, 600));
    EXPECT_EQ(zqtime_to_utc(nullptr, &first), ZQTIME_ERR_YEAR) << "before the first day";
    EXPECT_EQ(fields_of(first), at(-4712, 1, 1, 2, 0, 0, 0, 600)) << "left as it was";

    const zqtime v = value_of(at(2024, 2, 29, 12, 34, 56, 123456789, 480));
    uint8_t packed[ZQDT_LEN];
    ASSERT_EQ(zqtime_to_zqdt(nullptr, &v, packed), 0);
    int32_t y, mo, d, h, mi, s, us;
    zqdt_decode(packed, &y, &mo, &d, &h, &mi, &s, &us);
    // Seven fields come back and the zone is not among them, so the 0 is filled in here. The hour
    // stays 12 although the zone was +08:00, and 123456789 nanoseconds are cut to 123456
    // microseconds, not rounded.
    EXPECT_EQ((Fields{y, mo, d, h, mi, s, us, 0}), (Fields{2024, 2, 29, 12, 34, 56, 123456, 0}));
}

/* The file's status as the fake stat answers it. */
struct FakeStat {
    // Static members let a plain function pointer reach the times without an object. They keep
    // their values between tests, so each test has to set them itself.
    static inline time_t ctime_s = 0;
    static inline time_t mtime_s = 0;
    static int stat(const char* path, struct stat* st)
    {
        // One path exists, and any other fails as a missing file does, with errno set and -1
        // returned.
        if (std::strcmp(path, "/data/t.dbf") != 0) {
            errno = ENOENT;
            return -1;
        }
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0600;
        st->st_ctime = ctime_s;
        st->st_mtime = mtime_s;
        return 0;
    }
};

TEST(UnixTime, FileTimesAreLocalValues)
{
    FixedClock clock(1709179506, 0, 330);
    ziz_test::ScopedSeam seam;
    seam.set<&ziz_sys_table::stat>(&FakeStat::stat);
    FakeStat::ctime_s = 1000000000; /* 2001-09-09 01:46:40 UTC */
    FakeStat::mtime_s = 0;
    ModeScope mode(2);
    zqtime out = value_of(at(1999, 1, 1));
    // The last argument picks the time: 0 reads the status change time, 1 the modification time.
    // 01:46:40 UTC becomes 07:16:40 at +05:30.
    ASSERT_EQ(zqtime_get_file_create_time(nullptr, "/data/t.dbf", &out, 0), 0);
    EXPECT_EQ(fields_of(out), (Fields{2001, 9, 9, 7, 16, 40, 0, kUnixNoZone}));
    ASSERT_EQ(zqtime_get_file_create_time(nullptr, "/data/t.dbf", &out, 1), 0);
    EXPECT_EQ(fields_of(out), (Fields{1970, 1, 1, 5, 30, 0, 0, kUnixNoZone}));

    // This copy is compared after the three refusals below, which must leave the caller's value as
    // it was.
    const zqtime before = out;
    EXPECT_EQ(zqtime_get_file_create_time(nullptr, "/data/t.dbf", &out, 2), -6803);
    EXPECT_EQ(zqtime_get_file_create_time(nullptr, "/data/other", &out, 0), -2405);
    /* No storage server is connected: its files count as missing. */
    EXPECT_EQ(zqtime_get_file_create_time(nullptr, "+DATA/t.dbf", &out, 0), -2405);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);

    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);
    // With a session the same failure is also put on its error stack, with the path inside the
    // text. The count is asserted first so that entry 0 exists before it is read.
    EXPECT_EQ(zqtime_get_file_create_time(&sess, "/data/other", &out, 1), -2405);
    ASSERT_EQ(stk->count, 1);
    EXPECT_EQ(stk->entries[0].code, -2405);
    ASSERT_NE(stk->entries[0].text, nullptr);
    EXPECT_STREQ(stk->entries[0].text, "File or Directory [/data/other] does not exist");
}

TEST(UnixTime, LocalTimeTexts)
{
    /* 2024-02-29 04:05:06.789 UTC, the local zone +05:30. */
    FixedClock clock(1709179506, 789000000, 330);
    char text[ZQTIME_LTIME_TEXT_SIZE];
    ASSERT_EQ(zqtime_ltime_to_char(1709179506, text), 0);
    EXPECT_STREQ(text, "2024-02-29 09:35:06");
    /* The year is not padded: 0999-03-04 05:06:07 UTC (Python's
       calendar.timegm gives -30636384833), at +05:30. */
    ASSERT_EQ(zqtime_ltime_to_char(-30636384833LL, text), 0);
    EXPECT_STREQ(text, "999-03-04 10:36:07");
    ASSERT_EQ(zqtime_ltime_to_char(0, text), 0);
    EXPECT_STREQ(text, "1970-01-01 05:30:00");
    char now[ZQTIME_NOW_TEXT_SIZE];
    // The text is 19 characters of date and time, then a colon and three digits of milliseconds,
    // 23 in all.
    EXPECT_EQ(time_now_to_str(now), 23);
    EXPECT_STREQ(now, "2024-02-29 09:35:06:789");
    // The shorter text goes into the same buffer, so its own terminator must cut off the old
    // ":789".
    EXPECT_EQ(time_now_to_str_sec(now), 19);
    EXPECT_STREQ(now, "2024-02-29 09:35:06");
}

}  // namespace
