/* Tick counts against the platform clocks, intervals across wrap-around,
   time-out tests, the local zone offset and local time against `date`,
   duration texts, CPU time per thread and per process. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "base/clock.h"
#include "command.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

/* `date +%z` prints [+-]hhmm. */
int32_t date_offset_minutes()
{
    std::string z = ziz_test::run_command("date +%z");
    EXPECT_EQ(z.size(), 5u) << z;
    if (z.size() != 5) {
        return INT32_MIN;
    }
    int32_t minutes = std::stoi(z.substr(1, 2)) * 60 + std::stoi(z.substr(3, 2));
    return z[0] == '-' ? -minutes : minutes;
}

int64_t read_ns(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/* Burns CPU in the calling thread for about ms milliseconds of its own
   CPU time. */
void burn_cpu(int64_t ms)
{
    int64_t until = read_ns(CLOCK_THREAD_CPUTIME_ID) + ms * 1000000;
    volatile uint64_t sink = 0;
    while (read_ns(CLOCK_THREAD_CPUTIME_ID) < until) {
        for (int i = 0; i < 10000; ++i) {
            sink = sink + static_cast<uint64_t>(i);
        }
    }
}

/* Sets TZ for the life of the object and re-reads the zone. */
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : env_("TZ", zone) { tzset(); }

private:
    struct Restore {
        ~Restore() { tzset(); }
    };
    Restore restore_;  // destroyed after env_ restored TZ
    ziz_test::ScopedEnv env_;
};

}  // namespace

TEST(ClockInterval, MillisecondTicksAllowOneWrap)
{
    struct Case {
        uint32_t start, end, expected;
    } cases[] = {
        {0xFFFFFFF0u, 16, 32}, {10, 30, 20}, {7, 7, 0}, {0xFFFFFFFFu, 0, 1}, {1, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zq_get_tick_count_interval(c.start, c.end), c.expected) << c.start << " -> " << c.end;
    }
}

TEST(ClockInterval, MicrosecondTicksAllowOneWrap)
{
    struct Case {
        int64_t start, end, expected;
    } cases[] = {
        {INT64_MAX - 15, INT64_MIN + 16, 32},
        {-5, 5, 10},
        {1000, 4000, 3000},
        {100, 50, -50},  // difference modulo 2^64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zq_get_usec_tick_count_interval(c.start, c.end), c.expected) << c.start << " -> " << c.end;
    }
}

TEST(ClockTimeout, OverlapAndTimeoutWithAndWithoutJumpBound)
{
    struct Case {
        int64_t start, now, limit;
        int32_t overlap, timeout, overlap_ex, timeout_ex;
    } cases[] = {
        {100, 2600, 10, 1, 0, 0, 1},       // a jump beyond 2400 is untrustworthy
        {100, 90, 0, 1, 0, 1, 0},          // the counter went backwards
        {100, 2500, 2400, 0, 0, 0, 0},     // exactly 2400 is still trusted
        {100, 2500, 2399, 0, 1, 0, 1},
        {100, 2501, 0, 1, 0, 0, 1},
        {100, 110, 10, 0, 0, 0, 0},        // more than the limit is needed
        {100, 111, 10, 0, 1, 0, 1},
        {-50, 50, 99, 0, 1, 0, 1},
        {INT64_MIN, INT64_MAX, 0, 1, 0, 0, 1},
        {INT64_MIN, INT64_MAX, INT64_MAX, 1, 0, 0, 1},
        {5, 5, -1, 0, 1, 0, 1},            // a negative limit has always passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.now << ", " << c.limit);
        EXPECT_EQ(zq_tc_is_overlap(c.start, c.now), c.overlap);
        EXPECT_EQ(zq_is_timeout(c.start, c.now, c.limit), c.timeout);
        EXPECT_EQ(zq_tc_is_overlap_ex(c.start, c.now), c.overlap_ex);
        EXPECT_EQ(zq_is_timeout_ex(c.start, c.now, c.limit), c.timeout_ex);
    }
}

/* Readings of one clock taken between two platform readings before and
   after, in nanoseconds; the millisecond tick may have wrapped. */
struct Window {
    int64_t before;
    int64_t after;

    void expect_ms(uint32_t ms) const
    {
        uint32_t first = static_cast<uint32_t>(before / 1000000);
        uint32_t last = static_cast<uint32_t>(after / 1000000);
        EXPECT_LE(zq_get_tick_count_interval(first, ms), zq_get_tick_count_interval(first, last));
    }
    void expect_us(int64_t us) const
    {
        EXPECT_GE(us, before / 1000);
        EXPECT_LE(us, after / 1000);
    }
};

TEST(ClockTicks, MonotonicTicksFollowTheMonotonicClock)
{
    Window w{read_ns(CLOCK_MONOTONIC), 0};
    uint32_t ms = zq_get_tick_count();
    int64_t us = zq_get_usec_tick_count();
    uint64_t ns = zq_get_nsec_tick_count();
    int64_t s = zq_get_sec_tick_count();
    w.after = read_ns(CLOCK_MONOTONIC);

    w.expect_ms(ms);
    w.expect_us(us);
    EXPECT_GE(ns, static_cast<uint64_t>(w.before));
    EXPECT_LE(ns, static_cast<uint64_t>(w.after));
    EXPECT_GE(s, w.before / 1000000000);
    EXPECT_LE(s, w.after / 1000000000);
}

TEST(ClockTicks, WallClockTicksFollowTheRealTimeClock)
{
    Window w{read_ns(CLOCK_REALTIME), 0};
    uint32_t ms = zq_get_tick_count_sys();
    int64_t us = zq_get_usec_tick_count_sys();
    timeval plain{};
    timeval zoned{};
    struct timezone zone {};
    int32_t plain_rc = utl_gettimeofday(&plain, nullptr);
    int32_t zoned_rc = utl_gettimeofday(&zoned, &zone);
    w.after = read_ns(CLOCK_REALTIME);

    w.expect_ms(ms);
    w.expect_us(us);
    EXPECT_EQ(plain_rc, 0);
    EXPECT_EQ(zoned_rc, 0);
    for (const timeval& tv : {plain, zoned}) {
        w.expect_us(static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec);
        EXPECT_LT(tv.tv_usec, 1000000);
    }
}

TEST(ClockTicks, SiteMagicIsTheCalendarTime)
{
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    uint32_t magic = utl_get_site_magic();
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    EXPECT_GE(magic, before);
    EXPECT_LE(magic, after);
}

TEST(ClockZone, LocalOffsetMatchesDate)
{
    struct Case {
        const char* zone;
        const char* zone_file;  // null for a POSIX rule that needs no file
        int32_t fixed;          // expected minutes where the offset never changes
    } cases[] = {
        {"UTC0", nullptr, 0},
        {"UTC-8", nullptr, 480},
        {"EST5", nullptr, -300},
        {"<+0530>-5:30", nullptr, 330},
        {"<-0330>3:30", nullptr, -210},
        {"<+1345>-13:45", nullptr, 825},
        {"EST5EDT,M3.2.0,M11.1.0", nullptr, INT32_MIN},
        {"CET-1CEST,M3.5.0,M10.5.0/3", nullptr, INT32_MIN},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", nullptr, INT32_MIN},
        {"UTC", "UTC", 0},
        {"Asia/Shanghai", "Asia/Shanghai", 480},
        {"Asia/Kolkata", "Asia/Kolkata", 330},
        {"America/New_York", "America/New_York", INT32_MIN},
        {"Europe/London", "Europe/London", INT32_MIN},
        {"Australia/Sydney", "Australia/Sydney", INT32_MIN},
        {"America/Sao_Paulo", "America/Sao_Paulo", -180},
    };
    int checked_files = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        if (c.zone_file != nullptr) {
            struct stat st {};
            std::string path = std::string("/usr/share/zoneinfo/") + c.zone_file;
            if (stat(path.c_str(), &st) != 0) {
                continue;
            }
            ++checked_files;
        }
        ScopedZone zone(c.zone);
        int32_t minutes = utl_get_local_tz();
        EXPECT_EQ(minutes, date_offset_minutes());
        if (c.fixed != INT32_MIN) {
            EXPECT_EQ(minutes, c.fixed);
        }
    }
    if (checked_files == 0) {
        std::printf("note: no zone files under /usr/share/zoneinfo; POSIX rules only\n");
    }
}

TEST(ClockZone, LocalTimeTextMatchesDate)
{
    for (const char* zone : {"UTC-8", "<-0330>3:30", "UTC0"}) {
        SCOPED_TRACE(zone);
        ScopedZone scoped(zone);
        /* The library reads time(), which may lag a process's clock by a
           tick; the second is taken through the same call on both sides and
           date formats it, and a second boundary between them makes the
           round inconclusive and it is repeated. */
        bool compared = false;
        for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
            const time_t before = time(nullptr);
            char buffer[ZQ_LOCAL_TIME_STR_SIZE + 8];
            std::memset(buffer, '#', sizeof buffer);
            char* answer = zq_local_time_str(buffer);
            const time_t after = time(nullptr);
            ASSERT_EQ(answer, buffer);
            EXPECT_EQ(buffer[ZQ_LOCAL_TIME_STR_SIZE], '#');
            if (before == after) {
                EXPECT_EQ(std::string(buffer),
                          ziz_test::run_command("date -d @" + std::to_string(before) +
                                                " '+%Y-%m-%d %H:%M:%S'"));
                compared = true;
            }
        }
        EXPECT_TRUE(compared);
    }
}

TEST(ClockFormat, DurationAsHoursMinutesSeconds)
{
    struct Case {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},         {59, "00:00:59"},        {3725, "01:02:05"},
        {359999, "99:59:59"},    {360000, "100:00:00"},   {UINT32_MAX, "1193046:28:15"},
    };
    for (const Case& c : cases) {
        char buffer[UTL_FORMAT_SECONDS_SIZE + 4];
        std::memset(buffer, '#', sizeof buffer);
        int32_t n = utl_format_seconds(c.seconds, buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_EQ(buffer[UTL_FORMAT_SECONDS_SIZE], '#');
    }
}

TEST(ClockCpu, ThreadTimeCountsOnlyTheCallingThread)
{
    int64_t thread_before = utl_cpu_time_get('t');
    int64_t process_before = utl_cpu_time_get('p');
    int64_t reference_before = read_ns(CLOCK_THREAD_CPUTIME_ID) / 1000;

    /* Another thread burns CPU while this one waits for it. */
    ziz_test::finishes("another thread's burn", [] { burn_cpu(150); });
    int64_t thread_idle = utl_cpu_time_get('t');
    int64_t process_after_worker = utl_cpu_time_get(0);

    burn_cpu(150);
    int64_t thread_after = utl_cpu_time_get('t');
    int64_t reference_after = read_ns(CLOCK_THREAD_CPUTIME_ID) / 1000;

    EXPECT_GT(thread_before, 0);
    EXPECT_LT(thread_idle - thread_before, 75000);
    EXPECT_GE(process_after_worker - process_before, 100000);
    EXPECT_GE(thread_after - thread_idle, 100000);
    /* The thread's CPU clock is an independent reading of the same figure. */
    int64_t measured = thread_after - thread_before;
    int64_t reference = reference_after - reference_before;
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(reference), 50000.0);
}

TEST(ClockGlobalTimestamp, IncrementAnswersTheNewValue)
{
    uint32_t start = utl_get_global_ts();
    EXPECT_GE(start, 1u);
    EXPECT_EQ(utl_global_ts_inc(), start + 1);
    EXPECT_EQ(utl_global_ts_inc(), start + 2);
    EXPECT_EQ(utl_get_global_ts(), start + 2);
}
