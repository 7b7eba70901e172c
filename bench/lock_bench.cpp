/* Cost of the lock layer on its hot paths: the in-line and the exported
   mutex enter and exit beside raw pthread_mutex_lock and unlock, alone and
   shared by 2, 4 and 8 threads; and a set/wait ping-pong between two
   threads on events beside the same exchange on a raw mutex and condition
   variable. */
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "os/event.h"
#include "os/mutex.h"

namespace {

/* glibc takes a cheaper, non-atomic path while a process has never had a
   second thread; the library always runs threaded, so every form is
   measured after a thread has existed. */
const bool g_threaded = [] {
    std::thread([] {}).join();
    return true;
}();

/* One mutex shared by every thread of a run, with the counter that its
   critical section updates (as in a handle or pool operation) on the same
   cache line in both forms. */
struct alignas(64) OsGuarded {
    os_mutex2 m;
    int64_t counter = 0;
    OsGuarded() { os_mutex2_create(&m); }
};

struct alignas(64) RawGuarded {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    int64_t counter = 0;
};

OsGuarded g_os;
RawGuarded g_raw;

void BM_MutexInline(benchmark::State& state)
{
    for (auto _ : state) {
        os_mutex2_enter_inline(&g_os.m);
        g_os.counter++;
        os_mutex2_exit_inline(&g_os.m);
    }
}

void BM_MutexExported(benchmark::State& state)
{
    for (auto _ : state) {
        os_mutex2_enter(&g_os.m);
        g_os.counter++;
        os_mutex2_exit(&g_os.m);
    }
}

void BM_MutexPthread(benchmark::State& state)
{
    for (auto _ : state) {
        pthread_mutex_lock(&g_raw.m);
        g_raw.counter++;
        pthread_mutex_unlock(&g_raw.m);
    }
}

BENCHMARK(BM_MutexInline)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexExported)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexPthread)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

/* The manual-reset event, as the layer builds it. */
struct OsEvent {
    os_event2 e;
    OsEvent() { os_event2_create(&e); }
    ~OsEvent() { os_event2_free(&e); }
    void set() { os_event2_set(&e); }
    void reset() { os_event2_reset(&e); }
    /* The wait returns after one wake-up; the state decides. */
    void wait()
    {
        do {
            os_event2_wait(&e);
        } while (__atomic_load_n(&e.state, __ATOMIC_RELAXED) == 0);
    }
};

/* The same event written directly on a mutex and a condition variable. */
struct RawEvent {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    bool state = false;
    void set()
    {
        pthread_mutex_lock(&m);
        if (!state) {
            state = true;
            pthread_cond_broadcast(&c);
        }
        pthread_mutex_unlock(&m);
    }
    void reset()
    {
        pthread_mutex_lock(&m);
        state = false;
        pthread_mutex_unlock(&m);
    }
    void wait()
    {
        pthread_mutex_lock(&m);
        while (!state)
            pthread_cond_wait(&c, &m);
        pthread_mutex_unlock(&m);
    }
};

/* One iteration is a round trip: ping set by this thread, answered by the
   partner with pong. */
template <typename Event>
void BM_PingPong(benchmark::State& state)
{
    Event ping, pong;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.wait();
            ping.reset();
            if (stop.load())
                break;
            pong.set();
        }
    });
    for (auto _ : state) {
        ping.set();
        pong.wait();
        pong.reset();
    }
    stop = true;
    ping.set();
    partner.join();
}

BENCHMARK(BM_PingPong<OsEvent>)->Name("BM_PingPongEvent")->UseRealTime();
BENCHMARK(BM_PingPong<RawEvent>)->Name("BM_PingPongRawCond")->UseRealTime();

}  // namespace
