/* Clock reads and time arithmetic shared by every module: one clock read
   and integer arithmetic per call, no allocation and no lock, since the tick
   functions sit on the send, receive and page I/O paths. Only the global
   timestamp keeps state. */
#include "base/clock.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/sys_calls.h"

namespace {

constexpr int64_t kOverlapJump = 2400;

/* Starts at 1 when the library is loaded. */
alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t g_global_ts = 1;

timespec read_clock(clockid_t id)
{
    timespec ts{};
    ziz_sys.clock_gettime(id, &ts);
    return ts;
}

/* Distance from start to now for now >= start, exact over the whole range
   of int64_t. */
uint64_t forward_distance(int64_t start, int64_t now)
{
    return static_cast<uint64_t>(now) - static_cast<uint64_t>(start);
}

bool exceeds(uint64_t elapsed, int64_t limit)
{
    return limit < 0 || elapsed > static_cast<uint64_t>(limit);
}

}  // namespace

extern "C" {

uint32_t zq_get_tick_count(void)
{
    timespec ts = read_clock(CLOCK_MONOTONIC);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t zq_get_tick_count_sys(void)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u +
                                 static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

int64_t zq_get_usec_tick_count(void)
{
    timespec ts = read_clock(CLOCK_MONOTONIC);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t zq_get_usec_tick_count_sys(void)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

uint64_t zq_get_nsec_tick_count(void)
{
    timespec ts = read_clock(CLOCK_MONOTONIC);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int64_t zq_get_sec_tick_count(void)
{
    return static_cast<int64_t>(zq_get_nsec_tick_count() / 1000000000u);
}

uint32_t zq_get_tick_count_interval(uint32_t start, uint32_t end)
{
    /* Unsigned subtraction is the difference modulo 2^32. */
    return end - start;
}

int64_t zq_get_usec_tick_count_interval(int64_t start, int64_t end)
{
    return static_cast<int64_t>(static_cast<uint64_t>(end) - static_cast<uint64_t>(start));
}

int32_t zq_tc_is_overlap(int64_t start, int64_t now)
{
    if (now < start) {
        return 1;
    }
    return forward_distance(start, now) > static_cast<uint64_t>(kOverlapJump) ? 1 : 0;
}

int32_t zq_is_timeout(int64_t start, int64_t now, int64_t limit)
{
    if (zq_tc_is_overlap(start, now)) {
        return 0;
    }
    return exceeds(forward_distance(start, now), limit) ? 1 : 0;
}

int32_t zq_tc_is_overlap_ex(int64_t start, int64_t now)
{
    return now < start ? 1 : 0;
}

int32_t zq_is_timeout_ex(int64_t start, int64_t now, int64_t limit)
{
    if (zq_tc_is_overlap_ex(start, now)) {
        return 0;
    }
    return exceeds(forward_distance(start, now), limit) ? 1 : 0;
}

int32_t utl_gettimeofday(struct timeval* tv, void* zone)
{
    if (zone != nullptr) {
        return gettimeofday(tv, zone);
    }
    timespec ts = read_clock(CLOCK_REALTIME);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

int32_t utl_get_local_tz(void)
{
    time_t t = time(nullptr);
    tm broken{};
    gmtime_r(&t, &broken);
    /* mktime reads the UTC fields as local standard time, so t - t2 is the
       standard offset; daylight saving adds its hour on top. */
    time_t t2 = mktime(&broken);
    tm local{};
    localtime_r(&t2, &local);
    int64_t seconds = static_cast<int64_t>(t) - static_cast<int64_t>(t2);
    if (local.tm_isdst > 0) {
        seconds += 3600;
    }
    return static_cast<int32_t>(seconds / 60);
}

char* zq_local_time_str(char* buffer)
{
    time_t t = time(nullptr);
    if (t < 0) {
        t = 2147483647;
    }
    tm local{};
    /* The text has room for four-digit years only; a clock that far off
       leaves it empty rather than cut. */
    int n = -1;
    if (localtime_r(&t, &local) != nullptr) {
        n = std::snprintf(buffer, ZQ_LOCAL_TIME_STR_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    if (n < 0 || n >= ZQ_LOCAL_TIME_STR_SIZE) {
        buffer[0] = '\0';
    }
    return buffer;
}

int32_t utl_format_seconds(uint32_t seconds, char* buffer)
{
    int n = std::snprintf(buffer, UTL_FORMAT_SECONDS_SIZE, "%02u:%02u:%02u", seconds / 3600,
                          seconds % 3600 / 60, seconds % 60);
    return n < 0 ? 0 : n;
}

int64_t utl_cpu_time_get(int32_t who)
{
    rusage usage{};
    if (getrusage(who == 't' ? RUSAGE_THREAD : RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    return (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

uint32_t utl_global_ts_inc(void)
{
    /* A load and a store, not an atomic increment: callers serialise, but a
       concurrent reader must still see a whole value. */
    std::atomic_ref<uint32_t> ts(g_global_ts);
    uint32_t next = ts.load(std::memory_order_relaxed) + 1;
    ts.store(next, std::memory_order_relaxed);
    return next;
}

uint32_t utl_get_global_ts(void)
{
    return std::atomic_ref<uint32_t>(g_global_ts).load(std::memory_order_relaxed);
}

uint32_t utl_get_site_magic(void)
{
    return static_cast<uint32_t>(time(nullptr));
}

}  // extern "C"
