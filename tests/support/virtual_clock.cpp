/* The hand-moved clock of the tests. */
#include "virtual_clock.h"

#include <sched.h>

#include <atomic>
#include <mutex>

namespace ziz_test {

namespace {

// Runs test time as the real clock plus one offset shared by the whole process. Replaced sleeps
// and advance_ms move the offset forward, clock reads add it, and timed condition waits subtract
// it before they reach the real call. Constructing a clock resets the offset and the noted sleeps,
// so two clocks alive together would disturb each other.
std::atomic<int64_t> g_offset_ns{0};
std::mutex g_sleeps_lock;
std::vector<uint64_t> g_sleeps;

constexpr int64_t kNs = 1000000000;

void shift(timespec* ts, int64_t ns)
{
    int64_t total = static_cast<int64_t>(ts->tv_sec) * kNs + ts->tv_nsec + ns;
    // A negative total would leave a negative tv_nsec after the division, which is no valid
    // timespec.
    if (total < 0)
        total = 0;
    ts->tv_sec = static_cast<time_t>(total / kNs);
    ts->tv_nsec = static_cast<long>(total % kNs);
}

}  // namespace

VirtualClock::VirtualClock()
{
    g_offset_ns.store(0);
    clear_sleeps();
    // Fetched before the replacement goes in, so that the lambda can call on to it.
    auto real_now = seam_.real<&ziz_sys_table::clock_gettime>();
    seam_.replace<&ziz_sys_table::clock_gettime>([real_now](clockid_t id, timespec* now) {
        int r = real_now(id, now);
        if (r == 0)
            shift(now, g_offset_ns.load());
        return r;
    });
    seam_.replace<&ziz_sys_table::nanosleep>([](const timespec* length, timespec* left) {
        const int64_t ns = static_cast<int64_t>(length->tv_sec) * kNs + length->tv_nsec;
        {
            std::lock_guard<std::mutex> hold(g_sleeps_lock);
            g_sleeps.push_back(static_cast<uint64_t>(ns / 1000000));
        }
        g_offset_ns.fetch_add(ns);
        if (left != nullptr)
            *left = timespec{};
        // The call returns at once, so a loop that polls by sleeping would otherwise give other
        // threads no turn.
        sched_yield();
        return 0;
    });
    auto real_wait = seam_.real<&ziz_sys_table::pthread_cond_timedwait>();
    seam_.replace<&ziz_sys_table::pthread_cond_timedwait>(
        [real_wait](pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline) {
            timespec real_deadline = *deadline;
            // With an offset of 60 s, a deadline 5 s ahead of the moved clock lies 65 s ahead of
            // the real one; taking 60 s off leaves the 5 s.
            shift(&real_deadline, -g_offset_ns.load());
            return real_wait(cond, mutex, &real_deadline);
        });
}

VirtualClock::~VirtualClock()
{
    seam_.restore();
    g_offset_ns.store(0);
}

void VirtualClock::advance_ms(uint64_t ms) { g_offset_ns.fetch_add(static_cast<int64_t>(ms) * 1000000); }

std::vector<uint64_t> VirtualClock::sleeps() const
{
    std::lock_guard<std::mutex> hold(g_sleeps_lock);
    return g_sleeps;
}

void VirtualClock::clear_sleeps()
{
    std::lock_guard<std::mutex> hold(g_sleeps_lock);
    g_sleeps.clear();
}

}  // namespace ziz_test
