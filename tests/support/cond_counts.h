/*
 * Counting the condition waits and wake-ups of the lock layer: wrappers in
 * the system-call table count every wait begun, the waits under way, and
 * every signal and broadcast. A test waits for its threads to be inside their
 * waits by these counts, never by sleeping. One installation at a time.
 */
#ifndef ZIZ_TESTS_SUPPORT_COND_COUNTS_H
#define ZIZ_TESTS_SUPPORT_COND_COUNTS_H

#include <pthread.h>
#include <time.h>

#include <atomic>

#include "seam.h"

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
        seam.set<&ziz_sys_table::pthread_cond_wait>(counting_cond_wait);
        seam.set<&ziz_sys_table::pthread_cond_timedwait>(counting_cond_timedwait);
        seam.set<&ziz_sys_table::pthread_cond_broadcast>(counting_cond_broadcast);
        seam.set<&ziz_sys_table::pthread_cond_signal>(counting_cond_signal);
    }
    ~CountingCondCalls()
    {
        seam.restore();
        g_cond_counts = nullptr;
    }
    CountingCondCalls(const CountingCondCalls&) = delete;
    CountingCondCalls& operator=(const CountingCondCalls&) = delete;

    /* For a test that swaps one more call in the same scope. */
    ScopedSeam seam;
};

}  // namespace ziz_test

#endif
