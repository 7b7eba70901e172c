/*
 * Counting the condition waits and wake-ups of the lock layer: wrappers in
 * its table of calls count every wait begun, the waits under way, and every
 * signal and broadcast. A test waits for its threads to be inside their
 * waits by these counts, never by sleeping. One installation at a time.
 */
#ifndef ZIZ_TESTS_SUPPORT_COND_COUNTS_H
#define ZIZ_TESTS_SUPPORT_COND_COUNTS_H

#include <pthread.h>
#include <time.h>

#include <atomic>

#include "os/mutex.h"

namespace ziz_test {

/* May sit in memory shared with a forked child; zero-filled to start. A
   wait is counted under the caller's mutex just before it is entered, so
   once another thread holds that mutex, every counted waiter is inside. */
struct CondCounts {
    std::atomic<int> waits;      /* waits begun */
    std::atomic<int> inside;     /* waits begun and not yet returned */
    std::atomic<int> broadcasts;
    std::atomic<int> signals;
};

inline CondCounts* g_cond_counts = nullptr;

/* The counts are taken once: a wait may outlast the installation. */
inline int counting_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    CondCounts* counts = g_cond_counts;
    counts->waits++;
    counts->inside++;
    int r = pthread_cond_wait(c, m);
    counts->inside--;
    return r;
}

inline int counting_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    CondCounts* counts = g_cond_counts;
    counts->waits++;
    counts->inside++;
    int r = pthread_cond_timedwait(c, m, t);
    counts->inside--;
    return r;
}

inline int counting_cond_broadcast(pthread_cond_t* c)
{
    g_cond_counts->broadcasts++;
    return pthread_cond_broadcast(c);
}

inline int counting_cond_signal(pthread_cond_t* c)
{
    g_cond_counts->signals++;
    return pthread_cond_signal(c);
}

/* Installs the counting wrappers over counts; the system's calls come back
   at the end. The counts must outlive every thread that waits meanwhile. */
class CountingCondCalls {
public:
    explicit CountingCondCalls(CondCounts* counts)
    {
        g_cond_counts = counts;
        os_lock_sys.cond_wait = counting_cond_wait;
        os_lock_sys.cond_timedwait = counting_cond_timedwait;
        os_lock_sys.cond_broadcast = counting_cond_broadcast;
        os_lock_sys.cond_signal = counting_cond_signal;
    }
    ~CountingCondCalls()
    {
        os_lock_calls_reset();
        g_cond_counts = nullptr;
    }
    CountingCondCalls(const CountingCondCalls&) = delete;
    CountingCondCalls& operator=(const CountingCondCalls&) = delete;
};

}  // namespace ziz_test

#endif
