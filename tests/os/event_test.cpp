/* Events and conditions: time-outs on the monotonic clock and their
   deadline arithmetic, one set waking every waiter, set_ex waking one,
   the shared event across fork with recovery from a process that died
   holding its mutex, the forced broadcast, the counted condition, and the
   stops read back from the event log. */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cond_counts.h"
#include "log_capture.h"
#include "os/event.h"
#include "seam.h"
#include "wait.h"


namespace {

using ziz_test::CondCounts;
using ziz_test::CountingCondCalls;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using Sys = ziz_sys_table;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A template over the argument list, so the same function can replace pthread calls of different
// signatures. The arguments are deduced from the type of the table entry it is assigned to.
template <typename... A>
int fail_einval(A...)
{
    return EINVAL;
}

/* Shared mapping of one T, zero-filled, unmapped at the end. */
template <typename T>
T* map_shared()
{
    // Shared and anonymous: after a fork, parent and child see the same memory, which a plain
    // object would not give. The zero filling also starts the counters kept in such a mapping at
    // 0. A failed mapping becomes a null pointer, which the callers test.
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

template <typename T>
struct Unmap {
    // Gives the memory back without running a destructor of T, so an event inside has to be freed
    // before the pointer goes. A null pointer never gets here, as unique_ptr does not call its
    // deleter for one.
    void operator()(T* p) const { munmap(p, sizeof(T)); }
};

template <typename T>
using SharedPtr = std::unique_ptr<T, Unmap<T>>;

/* Waits until as many waits as target have begun. */
void await_waits(const std::atomic<int>& waits, int target, const char* what)
{
    // At least the target, not exactly: a waiter that begins a second wait must not carry the
    // count past a value the poll was looking for.
    ziz_test::await(what, [&] { return waits.load() >= target; });
}

// Uses the steady clock, so a change of the wall clock cannot stretch or shrink the measured time.
int64_t ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

TEST(EventTest, TimedWaitAnswersAtOnceOrAfterItsTime)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_event2 ev;
    os_event2_create(&ev);
    EXPECT_EQ(ev.state, 0);

    auto start = Clock::now();
    // A time-out of 0 on an unset event still goes through the timed wait of the system, which is
    // why two waits are counted after the next call.
    EXPECT_EQ(os_event2_wait_timeout(&ev, 0), 0);
    EXPECT_LT(ms_since(start), ziz_test::kPromptMs);

    start = Clock::now();
    EXPECT_EQ(os_event2_wait_timeout(&ev, 120), 0);
    // The lower bound shows that the time was really waited out; the answer 0 alone would also fit
    // an immediate return.
    EXPECT_GE(ms_since(start), 120);
    EXPECT_EQ(counts.waits.load(), 2);

    os_event2_set(&ev);
    start = Clock::now();
    EXPECT_EQ(os_event2_wait_timeout(&ev, 0), 1);
    // A minute of time-out, but the event is set, so the answer must come long before it. The
    // elapsed time is checked below for all three waits together.
    EXPECT_EQ(os_event2_wait_timeout(&ev, 60000), 1);
    // Run through finishes(), because an untimed wait that wrongly blocked would otherwise hang
    // the whole test.
    ziz_test::finishes("a wait on the set event", [&] { os_event2_wait(&ev); });
    EXPECT_LT(ms_since(start), ziz_test::kPromptMs);
    EXPECT_EQ(counts.waits.load(), 2) << "a set event is answered without waiting";

    os_event2_reset(&ev);
    EXPECT_EQ(os_event2_wait_timeout(&ev, 0), 0);
    os_event2_free(&ev);
}

/* The deadline handed to the timed wait, from a fixed clock reading. */
timespec g_clock_now;
// These are globals because the replacements are plain function pointers and cannot capture
// anything from the test.
timespec g_deadline_seen;
int g_timedwait_answer;

int fixed_clock(clockid_t id, timespec* t)
{
    // Checks the clock as well: a deadline computed from another clock than the monotonic one
    // would fail here.
    EXPECT_EQ(id, CLOCK_MONOTONIC);
    *t = g_clock_now;
    return 0;
}

// Records the absolute deadline and returns at once with the chosen answer, so even the longest
// time-out is tested without waiting.
int recording_timedwait(pthread_cond_t*, pthread_mutex_t*, const timespec* t)
{
    g_deadline_seen = *t;
    return g_timedwait_answer;
}

TEST(EventTest, DeadlineIsNowPlusTheTimeOutWithCarry)
{
    struct Case {
        long now_ns;
        uint32_t ms;
        time_t add_s;
        long deadline_ns;
    };
    // The first row carries: 600000000 ns plus 1500 ms is 2100000000 ns, that is 2 s and 100000000
    // ns. In the fourth the sum is exactly 1000000000 ns, which must become 1 s and 0 ns, as
    // nanoseconds have to stay below that. The last is the largest 32-bit time-out: 4294967 s and
    // 295 ms, plus the 1 ns of the clock.
    const std::vector<Case> cases = {
        {600000000, 1500, 2, 100000000},
        {0, 0, 0, 0},
        {0, 999, 0, 999000000},
        {1000000, 999, 1, 0},
        {999999999, 1, 1, 999999},
        {1, 4294967295u, 4294967, 295000001},
    };
    os_event2 ev;
    os_event2_create(&ev);
    ScopedSeam seam;
    seam.set<&Sys::clock_gettime>(fixed_clock);
    seam.set<&Sys::pthread_cond_timedwait>(recording_timedwait);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now_ns << " ns + " << c.ms << " ms");
        // The seconds start at 1000, so that a deadline missing the current time would be told
        // apart from a correct one.
        g_clock_now = {1000, c.now_ns};
        // With ETIMEDOUT from the wait the event answers 0; the value is changed to 0 after the
        // loop for the other answer.
        g_timedwait_answer = ETIMEDOUT;
        EXPECT_EQ(os_event2_wait_timeout(&ev, c.ms), 0);
        EXPECT_EQ(g_deadline_seen.tv_sec, 1000 + c.add_s);
        EXPECT_EQ(g_deadline_seen.tv_nsec, c.deadline_ns);
    }
    /* A wake-up that is not a set still answers 1. */
    g_timedwait_answer = 0;
    EXPECT_EQ(os_event2_wait_timeout(&ev, 10), 1);
    EXPECT_EQ(os_sevent_wait_timeout(&ev, 0, 10), 1);
    seam.restore();
    os_event2_free(&ev);
}

TEST(EventTest, OneSetWakesEveryWaiter)
{
    using Create = void (*)(os_event2*);
    // Both ways of creating an event must behave alike here, the one for a single process and the
    // shared one.
    for (Create create : {os_event2_create, os_event2_create_share}) {
        constexpr int kWaiters = 8;
        CondCounts counts{};
        CountingCondCalls calls(&counts);
        os_event2 ev;
        create(&ev);
        std::atomic<int> woken{0};
        std::vector<ziz_test::Thread> waiters;
        for (int i = 0; i < kWaiters; i++) {
            // Each waiter adds its answer, 1 when woken and 0 on a time-out. A sum of 8 thus
            // proves that none of them ran into its 20 seconds.
            waiters.emplace_back("waiter " + std::to_string(i),
                                 [&] { woken += os_event2_wait_timeout(&ev, 20000); });
        }
        /* Counted under the mutex just before each wait: once the set
           takes the mutex, every waiter is inside its wait. */
        await_waits(counts.waits, kWaiters, "every waiter to begin its wait");
        auto start = Clock::now();
        os_event2_set(&ev);
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(woken.load(), kWaiters);
        // Half of the time-out: it separates waiters woken by the set from waiters that only came
        // back by the clock.
        EXPECT_LT(ms_since(start), 10000);
        // A single broadcast for eight waiters, so they were not woken one by one.
        EXPECT_EQ(counts.broadcasts.load(), 1);
        os_event2_free(&ev);
    }
}

TEST(EventTest, SetOfASetEventWakesNobodyAndWaitsReturnUntilReset)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_event2 ev;
    os_event2_create(&ev);
    ziz_test::Thread first("the first waiter", [&] { os_event2_wait(&ev); });
    await_waits(counts.waits, 1, "the first waiter to begin its wait");
    os_event2_set(&ev);
    first.join();
    // The event is already set, so neither this call nor the next one may broadcast again; the
    // count stays at the 1 of the first set.
    os_event2_set(&ev);
    os_sevent_set(&ev);
    EXPECT_EQ(counts.broadcasts.load(), 1);

    ziz_test::finishes("a wait on the set event", [&] { os_event2_wait(&ev); });
    // Still the one wait of the first waiter: the wait just made was answered from the state and
    // never reached the condition.
    EXPECT_EQ(counts.waits.load(), 1);

    os_event2_reset(&ev);
    EXPECT_EQ(os_event2_wait_timeout(&ev, 30), 0);
    EXPECT_EQ(os_event2_multiple_wait(), 1);
    os_event2_free(&ev);
}

TEST(EventTest, SetExWakesOneOfTwoWaiters)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_sevent ev;
    os_sevent_create(&ev);
    os_sevent_open(&ev);
    // Each thread writes its own element and the vector is not resized, so no lock is needed, and
    // the values are read after the joins. An element left at -1 would show a waiter that stored
    // no answer.
    std::vector<int32_t> answers(2, -1);
    std::vector<ziz_test::Thread> waiters;
    for (int i = 0; i < 2; i++) {
        // The waiter that is not signalled has to run out its 1500 ms, so this time also sets how
        // long the test takes.
        waiters.emplace_back("waiter " + std::to_string(i),
                             [&, i] { answers[i] = os_sevent_wait_timeout(&ev, 0, 1500); });
    }
    await_waits(counts.waits, 2, "both waiters to begin their waits");
    os_sevent_set_ex(&ev);
    for (auto& t : waiters)
        t.join();
    std::sort(answers.begin(), answers.end());
    // Either waiter may be the one woken, hence the sort. The other answers 0 although the event
    // is set by then: its answer follows from the time-out, not from the state.
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(counts.signals.load(), 1);
    EXPECT_EQ(counts.broadcasts.load(), 0);
    EXPECT_EQ(os_sevent_wait_timeout(&ev, 0, 0), 1) << "the event stays set";
    os_sevent_reset(&ev);
    EXPECT_EQ(os_sevent_wait_timeout(&ev, 0, 0), 0);
    os_sevent_free(&ev);
}

// The counters lie in the same mapping as the event, so the parent can see that a wait has begun
// in the child.
struct SharedEvent {
    os_sevent ev;
    CondCounts counts;
};

TEST(SharedEventTest, AForkedChildWaitsForTheParentsSet)
{
    SharedPtr<SharedEvent> s(map_shared<SharedEvent>());
    ASSERT_NE(s, nullptr);
    os_sevent_create(&s->ev);
    // Installed before the fork, so the child inherits the counting calls together with the
    // pointer to the shared counters.
    CountingCondCalls calls(&s->counts);
    pid_t pid = fork();
    if (pid == 0) {
        os_sevent_open(&s->ev);
        // Passes the answer on as the exit status, 1 for woken and 0 for a time-out. _exit leaves
        // out the exit handlers and destructors that the child copied from the test process.
        _exit(os_sevent_wait_timeout(&s->ev, 0, 20000));
    }
    ASSERT_GT(pid, 0);
    // The set must come after the child has begun its wait; otherwise the child could find the
    // event set already and the wake-up between processes would go untested.
    await_waits(s->counts.waits, 1, "the child to begin its wait");
    auto start = Clock::now();
    os_sevent_set(&s->ev);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the waiting child"), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_LT(ms_since(start), 10000);
    os_sevent_free(&s->ev);
}

/* A shared event, set when asked, whose mutex a forked child took raw
   and died holding. */
SharedPtr<os_sevent> event_of_a_dead_holder(bool set)
{
    SharedPtr<os_sevent> ev(map_shared<os_sevent>());
    if (ev == nullptr) {
        ADD_FAILURE() << "mmap: " << strerror(errno);
        return ev;
    }
    os_sevent_create(ev.get());
    // Done before the fork, while the mutex is still usable, because any operation after the death
    // of the child would already trigger the recovery.
    if (set)
        os_sevent_set(ev.get());
    pid_t pid = fork();
    // The child exits without unlocking. The shared event has a robust mutex, so the next lock
    // reports EOWNERDEAD instead of blocking for good. Exit status 1 would mean that the lock
    // itself failed.
    if (pid == 0)
        _exit(pthread_mutex_lock(&ev->mutex) == 0 ? 0 : 1);
    int status = 0;
    // The child must be gone before the function returns, or the next lock of the caller would
    // meet a living holder.
    EXPECT_EQ(ziz_test::wait_child(pid, &status, "the child that takes the mutex"), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ev;
}

TEST(SharedEventTest, NextOperationRecoversFromADeadHolder)
{
    // Each case starts from a set event whose holder died. The recovery clears the state to 0, and
    // then the operation has its own effect: both sets bring it to 1, while the reset and the
    // timed wait leave 0.
    struct Case {
        const char* text;
        std::function<void(os_sevent*)> op;
        int32_t state_after;
    };
    const std::vector<Case> cases = {
        {"os_sevent_set return EOWNERDEAD", os_sevent_set, 1},
        {"os_sevent_set_ex return EOWNERDEAD", os_sevent_set_ex, 1},
        {"os_sevent_reset return EOWNERDEAD", os_sevent_reset, 0},
        {"os_event2_wait return EOWNERDEAD",
         [](os_sevent* ev) { EXPECT_EQ(os_sevent_wait_timeout(ev, 0, 10), 0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        auto ev = event_of_a_dead_holder(true); /* the recovery clears it */
        ASSERT_NE(ev, nullptr);

        c.op(ev.get());
        EXPECT_EQ(os_sevent_wait_timeout(ev.get(), 0, 0), c.state_after);
        // The operation is repeated, followed by a set and a reset, to show that the mutex is
        // sound again: the log must still hold a single line of the recovery.
        c.op(ev.get());
        os_sevent_set(ev.get());
        os_sevent_reset(ev.get());
        auto lines = log.lines_with(c.text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[INFO]"), std::string::npos) << lines[0];
        // Restoring the mutex worked, so nothing is logged about it; only its failure gives a
        // line, as AFailedConsistentIsLoggedToo checks.
        EXPECT_TRUE(log.lines_with("pthread_mutex_consistent").empty());
        os_sevent_free(ev.get());
    }
}

TEST(SharedEventTest, UntimedWaitRecoversAndTheEventWorksAgain)
{
    LogCapture log;
    // Created unset, so the waiter has to go on into its wait after the recovery instead of
    // returning at once.
    auto ev = event_of_a_dead_holder(false);
    ASSERT_NE(ev, nullptr);
    ziz_test::Thread waiter("the waiter", [&] { os_sevent_wait(ev.get()); });
    /* The line is written under the mutex, so the set below comes once the
       waiter waits on the renewed condition. */
    ziz_test::await("the waiter to recover the mutex",
                    [&] { return !log.lines_with("os_event2_wait return EOWNERDEAD").empty(); });
    os_sevent_set(ev.get());
    waiter.join();
    // One line in total: the set that follows the recovery finds an ordinary mutex and reports
    // nothing.
    EXPECT_EQ(log.lines_with("EOWNERDEAD").size(), 1u);
    os_sevent_free(ev.get());
}

TEST(SharedEventTest, AFailedConsistentIsLoggedToo)
{
    LogCapture log;
    auto ev = event_of_a_dead_holder(false);
    ASSERT_NE(ev, nullptr);
    {
        // The inner block limits the failing call to this one set, so the real function is back
        // before the event is freed.
        ScopedSeam seam;
        seam.set<&Sys::pthread_mutex_consistent>(fail_einval);
        os_sevent_set(ev.get());
    }
    EXPECT_EQ(log.lines_with("os_sevent_set return EOWNERDEAD").size(), 1u);
    // The number is the value of EINVAL on Linux, which the replacement returns.
    auto lines = log.lines_with("os_sevent_set->pthread_mutex_consistent return 22");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);
    os_sevent_free(ev.get());
}

/* A timed wait whose time-out does not come while its mutex is still free:
   one that ends so is made again, briefly, until another process has taken
   the mutex and died holding it, so that a child slow to run cannot lose
   its race with the clock. Counted as one wait. */
int timedwait_outlasting_a_free_mutex(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    // Only this first call goes through the counter. The repeats below call pthread directly, so
    // the child, which watches the count, and the test see one wait.
    int r = ziz_test::counting_cond_timedwait(c, m, t);
    // Each try lasts about 10 ms, so kWaitMs / 10 of them bound the whole to roughly kWaitMs. Any
    // result other than ETIMEDOUT ends the loop, in particular the EOWNERDEAD it is waiting for.
    for (int tries = 0; r == ETIMEDOUT && tries < ziz_test::kWaitMs / 10; ++tries) {
        timespec soon{};
        clock_gettime(CLOCK_MONOTONIC, &soon);
        soon.tv_nsec += 10 * 1000 * 1000;
        // The nanoseconds must stay below one second or the wait is refused: 995000000 + 10000000
        // = 1005000000 becomes one second more and 5000000 ns.
        if (soon.tv_nsec >= 1000 * 1000 * 1000) {
            soon.tv_sec++;
            soon.tv_nsec -= 1000 * 1000 * 1000;
        }
        // Waiting again releases the mutex each time, which gives the child its chance to take it.
        r = pthread_cond_timedwait(c, m, &soon);
    }
    return r;
}

/* A holder that dies while a waiter is inside its timed wait: the wait
   gets the mutex back with EOWNERDEAD and recovers as the lock step does. */
TEST(SharedEventTest, TimedWaitRecoversWhenTheHolderDiesDuringIt)
{
    LogCapture log;
    SharedPtr<SharedEvent> s(map_shared<SharedEvent>());
    os_sevent_create(&s->ev);
    CountingCondCalls calls(&s->counts);
    pid_t pid = fork();
    // The child waits for the count to reach 1 before it locks. The counter is raised while the
    // parent holds the mutex, so the lock succeeds only after the parent has let go of it inside
    // its wait. Status 2 tells a parent that never waited from a failed lock, status 1.
    if (pid == 0) {
        /* Free only once the parent is inside its wait. */
        if (!ziz_test::wait_until([&] { return s->counts.waits.load() >= 1; }))
            _exit(2);
        _exit(pthread_mutex_lock(&s->ev.mutex) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    // Set after the fork and therefore in the parent alone, in place of the plain counting
    // version.
    calls.seam.set<&Sys::pthread_cond_timedwait>(timedwait_outlasting_a_free_mutex);
    // Nobody set the event, yet the answer is 1: a wait that ends with EOWNERDEAD is no time-out
    // and counts as a wake-up.
    EXPECT_EQ(os_sevent_wait_timeout(&s->ev, 0, 300), 1);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the child that dies holding the mutex"), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(log.lines_with("os_event2_wait return EOWNERDEAD").size(), 1u);
    // Shows that the recovery left a usable event, whose mutex can be taken and whose state can be
    // set.
    os_sevent_set(&s->ev);
    EXPECT_EQ(os_sevent_wait_timeout(&s->ev, 0, 0), 1);
    os_sevent_free(&s->ev);
}

TEST(SharedEventTest, ForcedBroadcastWakesWaitersThenMarksTheEventSet)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_sevent ev;
    os_sevent_create(&ev);
    std::vector<ziz_test::Thread> waiters;
    for (int i = 0; i < 3; i++)
        waiters.emplace_back("waiter " + std::to_string(i), [&] { os_sevent_wait(&ev); });
    await_waits(counts.waits, 3, "every waiter to begin its wait");
    /* Each waiter released the mutex inside its wait; taking it once
       makes sure the last one got there. */
    os_sevent_reset(&ev);
    EXPECT_EQ(os_sevent_force_broadcast(&ev), 1);
    for (auto& t : waiters)
        t.join();
    // The state was 0 before the broadcast, so the answer 1 without any waiting shows that the
    // broadcast also set the event.
    EXPECT_EQ(os_sevent_wait_timeout(&ev, 0, 0), 1);

    os_sevent_reset(&ev);
    // With the system call failing, the answer must be 0 and the event must stay reset, which the
    // wait below confirms.
    calls.seam.set<&Sys::pthread_cond_broadcast>(fail_einval);
    EXPECT_EQ(os_sevent_force_broadcast(&ev), 0);
    // Puts the counting version back instead of restoring the whole seam, so the other counting
    // calls stay installed.
    calls.seam.set<&Sys::pthread_cond_broadcast>(ziz_test::counting_cond_broadcast);
    EXPECT_EQ(os_sevent_wait_timeout(&ev, 0, 0), 0) << "a failed broadcast leaves the state";
    os_sevent_free(&ev);
}

TEST(CondTest, SetsCountReleaseTheMutexAndSignal)
{
    struct Case {
        const char* name;
        // A negative number selects os_cond_set, which takes no count; the others are handed to
        // os_cond_set_ex, including 0, which must add nothing and signal nobody.
        int32_t n; /* -1: os_cond_set */
        int32_t added;
    };
    const std::vector<Case> cases = {
        {"set", -1, 1}, {"set_ex 3", 3, 3}, {"set_ex 0", 0, 0}, {"set_ex 1", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CondCounts counts{};
        CountingCondCalls calls(&counts);
        os_cond cond;
        os_mutex2 m;
        // Starts at 5 rather than 0, so that adding to the count differs from overwriting it:
        // set_ex with 3 must give 8.
        os_cond_create(&cond, 5);
        EXPECT_EQ(cond.count, 5);
        os_mutex2_create(&m);
        // Both functions expect the caller to hold the mutex and release it themselves, so there
        // is no exit before the checks.
        os_mutex2_enter(&m);
        // Written by hand so that the change is visible: the owner must be back at -1 once the
        // mutex has been released.
        m.owner = 9;
        if (c.n < 0)
            os_cond_set(&cond, &m);
        else
            os_cond_set_ex(&cond, &m, c.n);
        EXPECT_EQ(cond.count, 5 + c.added);
        // One signal for each count added, so a call with 3 can wake three waiters and a call with
        // 0 none.
        EXPECT_EQ(counts.signals.load(), c.added);
        EXPECT_EQ(m.owner, -1);
        EXPECT_EQ(os_mutex2_try_enter(&m), 1) << "the caller's mutex is released";
        os_mutex2_exit(&m);
        os_mutex2_free(&m);
        os_cond_free(&cond);
    }
}

TEST(CondTest, ThreeSignalsWakeThreeWaiters)
{
    os_cond cond;
    os_mutex2 m;
    os_cond_create(&cond, 0);
    os_mutex2_create(&m);
    std::atomic<int> waiting{0};
    std::vector<ziz_test::Thread> waiters;
    for (int i = 0; i < 3; i++) {
        waiters.emplace_back("waiter " + std::to_string(i), [&] {
            os_mutex2_enter(&m);
            // Counted while holding the mutex, which is released only inside the wait. Once the
            // test has seen 3 and then takes the mutex itself, all three threads must be waiting.
            waiting++;
            // The count is tested again after each wake-up, under the mutex, so a waiter that
            // wakes without a count left simply waits again.
            while (cond.count == 0)
                pthread_cond_wait(&cond.cond, &m.mutex);
            cond.count--;
            os_mutex2_exit(&m);
        });
    }
    await_waits(waiting, 3, "every waiter to hold the mutex once");
    os_mutex2_enter(&m);
    // Also releases the mutex taken above, which the waiters need in order to leave their waits; a
    // further exit here would release it twice.
    os_cond_set_ex(&cond, &m, 3);
    for (auto& t : waiters)
        t.join();
    // Three counts were added and each waiter took one, so nothing may be left. Read without the
    // mutex because all the threads have ended.
    EXPECT_EQ(cond.count, 0);
    os_mutex2_free(&m);
    os_cond_free(&cond);
}

/* What a stop case works on: created in this process, then used in the
   child of the death test. */
struct Subjects {
    os_sevent ev;
    os_cond cond;
    os_mutex2 m;
};

TEST(EventDeathTest, FailingCallsStopWithTheirTexts)
{
    // A case names the text expected at the stop, installs one failing system call and then runs
    // the operation that meets it. Several cases share a text because different calls inside one
    // operation stop with the same words.
    struct Case {
        const char* text;
        std::function<void()> fail;
        std::function<void(Subjects*)> action;
    };
    // Declared before the cases, whose functions capture it by reference, and restored at the end
    // of each round, so one failure does not carry over into the next case.
    ScopedSeam seam;
    const std::vector<Case> cases = {
        {"os_event2_create failure", [&] { seam.set<&Sys::pthread_mutex_init>(fail_einval); },
         [](Subjects* s) { os_event2_create(&s->ev); }},
        {"os_event2_create failure", [&] { seam.set<&Sys::pthread_cond_init>(fail_einval); },
         [](Subjects* s) { os_event2_create(&s->ev); }},
        {"os_event2_create_share failure",
         [&] { seam.set<&Sys::pthread_mutexattr_setrobust>(fail_einval); },
         [](Subjects* s) { os_event2_create_share(&s->ev); }},
        {"os_event2_create_share failure", [&] { seam.set<&Sys::pthread_mutex_init>(fail_einval); },
         [](Subjects* s) { os_sevent_create(&s->ev); }},
        {"os_event2_create_share failure", [&] { seam.set<&Sys::pthread_cond_init>(fail_einval); },
         [](Subjects* s) { os_sevent_init(&s->ev); }},
        {"os_event2_free failure", [&] { seam.set<&Sys::pthread_mutex_destroy>(fail_einval); },
         [](Subjects* s) { os_event2_free(&s->ev); }},
        {"os_event2_free failure", [&] { seam.set<&Sys::pthread_cond_destroy>(fail_einval); },
         [](Subjects* s) { os_sevent_free(&s->ev); }},
        {"os_event2_set failure", [&] { seam.set<&Sys::pthread_mutex_lock>(fail_einval); },
         [](Subjects* s) { os_event2_set(&s->ev); }},
        {"os_event2_set failure", [&] { seam.set<&Sys::pthread_cond_broadcast>(fail_einval); },
         [](Subjects* s) { os_event2_set(&s->ev); }},
        {"os_event2_set failure", [&] { seam.set<&Sys::pthread_mutex_lock>(fail_einval); },
         [](Subjects* s) { os_sevent_set(&s->ev); }},
        {"os_event2_set failure", [&] { seam.set<&Sys::pthread_cond_signal>(fail_einval); },
         [](Subjects* s) { os_sevent_set_ex(&s->ev); }},
        {"os_event2_reset failure", [&] { seam.set<&Sys::pthread_mutex_unlock>(fail_einval); },
         [](Subjects* s) { os_event2_reset(&s->ev); }},
        {"os_event2_reset failure", [&] { seam.set<&Sys::pthread_mutex_lock>(fail_einval); },
         [](Subjects* s) { os_sevent_reset(&s->ev); }},
        {"os_event2_wait failure", [&] { seam.set<&Sys::pthread_mutex_lock>(fail_einval); },
         [](Subjects* s) { os_event2_wait(&s->ev); }},
        {"os_event2_wait failure", [&] { seam.set<&Sys::pthread_cond_wait>(fail_einval); },
         [](Subjects* s) { os_sevent_wait(&s->ev); }},
        {"pthread_mutex_unlock failure", [&] { seam.set<&Sys::pthread_mutex_unlock>(fail_einval); },
         [](Subjects* s) {
             // The state is set by hand so that the wait returns without touching the condition.
             // The unlock is then the call that fails, and it has a text of its own.
             s->ev.state = 1;
             os_event2_wait(&s->ev);
         }},
        {"os_event2_wait failure", [&] { seam.set<&Sys::pthread_cond_timedwait>(fail_einval); },
         [](Subjects* s) { os_event2_wait_timeout(&s->ev, 10); }},
        {"os_event2_wait failure", [&] { seam.set<&Sys::pthread_cond_timedwait>(fail_einval); },
         [](Subjects* s) { os_sevent_wait_timeout(&s->ev, 0, 10); }},
        {"os_event2_wait_timeout failure", [&] { seam.set<&Sys::pthread_mutex_lock>(fail_einval); },
         [](Subjects* s) { os_sevent_wait_timeout(&s->ev, 0, 10); }},
        {"os_cond_create failure", [&] { seam.set<&Sys::pthread_cond_init>(fail_einval); },
         [](Subjects* s) { os_cond_create(&s->cond, 0); }},
        {"os_cond_free failure", [&] { seam.set<&Sys::pthread_cond_destroy>(fail_einval); },
         [](Subjects* s) { os_cond_free(&s->cond); }},
        {"os_cond_set failure", [&] { seam.set<&Sys::pthread_mutex_unlock>(fail_einval); },
         [](Subjects* s) { os_mutex2_enter(&s->m); os_cond_set(&s->cond, &s->m); }},
        {"os_cond_set failure", [&] { seam.set<&Sys::pthread_cond_signal>(fail_einval); },
         [](Subjects* s) { os_mutex2_enter(&s->m); os_cond_set(&s->cond, &s->m); }},
        {"os_cond_set_ex failure", [&] { seam.set<&Sys::pthread_cond_signal>(fail_einval); },
         [](Subjects* s) { os_mutex2_enter(&s->m); os_cond_set_ex(&s->cond, &s->m, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        Subjects s;
        // The subjects are created before the failing call is installed; otherwise their own
        // creation would already stop, outside the checked action.
        os_sevent_create(&s.ev);
        os_cond_create(&s.cond, 0);
        os_mutex2_create(&s.m);
        c.fail();
        // The action runs in the child of the death test. What it does to the subjects, such as
        // entering the mutex, does not reach the objects of this process, so they can be freed
        // normally below.
        log.expect_halt([&] { c.action(&s); }, c.text);
        // Must precede the frees, since some cases make the destroy calls fail and the cleanup
        // would then stop the test process itself.
        seam.restore();
        os_mutex2_free(&s.m);
        os_cond_free(&s.cond);
        os_sevent_free(&s.ev);
    }
}

}  // namespace
