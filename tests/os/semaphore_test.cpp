/* Semaphores: the counting semaphore across threads, its timed take and the
   stops of failing pthread calls; the keyed System V semaphore between
   forked processes (a second holder steps back, a killed holder's unit is
   undone), its retries through a fake call table, and the robust mutex in
   a POSIX shared-memory object. */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cond_counts.h"
#include "log_capture.h"
#include "os/semaphore.h"
#include "seam.h"
#include "wait.h"

namespace {

using ziz_test::CondCounts;
using ziz_test::CountingCondCalls;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::failing;
using Sys = ziz_sys_table;
using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so a wait of 59.9 ms reads as 59. The check on the 60 ms wait
// therefore asks for 59.
int64_t sem_ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/* ---- counting semaphore ---- */

os_semaphore* g_sema = nullptr;
// Counts calls of whichever fake timed wait is installed. The tests set it to 0 before each use,
// since spurious_then_real acts by its value.
std::atomic<int> g_timedwaits{0};

// The first call answers 0 without waiting or giving up the mutex, which looks to the caller like
// a wake with no unit. Later calls wait for real on the same deadline.
int spurious_then_real(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline)
{
    if (g_timedwaits++ == 0)
        return 0;
    return pthread_cond_timedwait(cond, mutex, deadline);
}

/* A unit arrives just as the wait times out: the take must not see it. */
int unit_at_timeout(pthread_cond_t*, pthread_mutex_t*, const timespec*)
{
    ++g_timedwaits;
    // A plain write is enough: callers of a condition wait hold the mutex, and this fake never
    // lets go of it.
    g_sema->count = 1;
    // The pthread calls answer the error number as their result and do not report it through
    // errno.
    return ETIMEDOUT;
}

/* Tests that replace lock calls find the system's calls again after. */
class SemaphoreFakeTest : public ::testing::Test {
protected:
    // Runs also when a check ends the test early. g_sema points at a local of the test body, which
    // is gone by now, so it is cleared.
    void TearDown() override
    {
        seam_.restore();
        g_sema = nullptr;
    }

    ScopedSeam seam_;
};

// Takes the single unit of a new semaphore, then tries an empty one with no time, with a short
// time, and with a time long enough for a unit to arrive.
TEST(SemaphoreTest, TimedTakeAnswersByCountAndTime)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_semaphore s;
    os_semaphore_create(&s);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(os_semaphore_p_timeout(&s, 0), 1);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(os_semaphore_p_timeout(&s, 0), 0);

    auto start = Clock::now();
    EXPECT_EQ(os_semaphore_p_timeout(&s, 60), 0);
    // The lower bound shows that the take really waited; a failed take must also leave the count
    // at 0, not at -1.
    EXPECT_GE(sem_ms_since(start), 59);
    EXPECT_EQ(s.count, 0);

    /* The unit comes while the taker is inside its wait: the wait is
       counted under the semaphore's mutex, which the give takes. */
    ziz_test::Thread giver("the giver", [&] {
        ziz_test::await("the taker to be inside its timed wait",
                        [&] { return counts.inside.load() == 1; });
        os_semaphore_v(&s);
    });
    // The 10000 ms are only a limit. The giver ends the wait as soon as it sees the taker inside
    // it.
    EXPECT_EQ(os_semaphore_p_timeout(&s, 10000), 1);
    giver.join();
    EXPECT_EQ(s.count, 0);
    os_semaphore_free(&s);
}

// Covers both ways a timed wait can mislead the take: a return of 0 with no unit there, and a
// time-out with a unit there.
TEST_F(SemaphoreFakeTest, TimedTakeSurvivesSpuriousWakeAndEndsAtTimeOut)
{
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    g_sema = &s;

    g_timedwaits = 0;
    seam_.set<&Sys::pthread_cond_timedwait>(spurious_then_real);
    EXPECT_EQ(os_semaphore_p_timeout(&s, 20), 0);
    // The first wait returned at once with the count still 0, so the take had to wait again; the
    // second ran to the deadline. One call would mean the wake was taken for a unit or for the
    // time-out.
    EXPECT_EQ(g_timedwaits.load(), 2);

    g_timedwaits = 0;
    seam_.set<&Sys::pthread_cond_timedwait>(unit_at_timeout);
    EXPECT_EQ(os_semaphore_p_timeout(&s, 1000), 0);
    EXPECT_EQ(g_timedwaits.load(), 1);
    // The unit that came with the time-out stays in the count for the next taker, as the take
    // answered 0 and must not use it up.
    EXPECT_EQ(s.count, 1);
    seam_.restore();
    os_semaphore_free(&s);
}

TEST(SemaphoreTest, BatchReleaseIsTakenAtOnce)
{
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    // No batch take answers -1, so this value shows that the taker has not returned yet.
    std::atomic<int32_t> taken{-1};
    ziz_test::Thread taker("the batch taker", [&] { taken = os_semaphore_batch_p(&s); });
    ziz_test::await("the taker to be inside its wait", [&] { return counts.inside.load() == 1; });
    EXPECT_EQ(taken.load(), -1);
    // All 5 units go to the one waiting batch take, which answers 5 and leaves 0, where a plain
    // take would answer 1 and leave 4.
    EXPECT_EQ(os_semaphore_batch_v(&s, 5), 1);
    taker.join();
    EXPECT_EQ(taken.load(), 5);
    EXPECT_EQ(s.count, 0);
    os_semaphore_free(&s);
}

/* One batch of n units wakes n of the waiters, each with one unit; the
   rest wait on until the next batch. A batch that wakes fewer leaves a
   waiter behind, whose join then fails naming it. */
TEST(SemaphoreTest, BatchOfNUnitsWakesNWaiters)
{
    // With 6 waiters and a first batch of 4, 2 must stay asleep, and the second batch of 6 - 4 = 2
    // releases them.
    constexpr int kWaiters = 6;
    constexpr int kFirstBatch = 4;
    CondCounts counts{};
    CountingCondCalls calls(&counts);
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    std::atomic<int> woken{0};
    std::vector<ziz_test::Thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back("waiter " + std::to_string(i), [&] {
            EXPECT_EQ(os_semaphore_p(&s), 1);
            ++woken;
        });
    }
    ziz_test::await("every waiter to be inside its wait",
                    [&] { return counts.inside.load() == kWaiters; });

    EXPECT_EQ(os_semaphore_batch_v(&s, kFirstBatch), 1);
    ziz_test::await(std::to_string(kFirstBatch) + " waiters to take a unit each",
                    [&] { return woken.load() == kFirstBatch; });
    /* The others are back inside their waits with nothing left to take. */
    ziz_test::await("the others to wait again",
                    [&] { return counts.inside.load() == kWaiters - kFirstBatch; });
    // Read again once the other 2 have settled: a fifth waiter let through just after the earlier
    // look would show here as 5.
    EXPECT_EQ(woken.load(), kFirstBatch);
    EXPECT_EQ(s.count, 0);

    EXPECT_EQ(os_semaphore_batch_v(&s, kWaiters - kFirstBatch), 1);
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(s.count, 0);
    os_semaphore_free(&s);
}

// 4 takers of 500 units need 2000: 1000 are given one at a time while the takers run, the other
// 1000 in one batch. A lost unit or wake leaves a taker waiting, and its join does not succeed.
TEST(SemaphoreTest, EveryUnitGivenIsTakenOnceAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    os_semaphore s;
    os_semaphore_create2(&s, 0);
    std::atomic<int> done{0};
    std::vector<ziz_test::Thread> takers;
    for (int t = 0; t < kThreads; ++t) {
        takers.emplace_back("taker " + std::to_string(t), [&] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_EQ(os_semaphore_p(&s), 1);
                ++done;
            }
        });
    }
    for (int i = 0; i < kThreads * kPerThread / 2; ++i)
        os_semaphore_v(&s);
    os_semaphore_batch_v(&s, kThreads * kPerThread / 2);
    for (auto& t : takers)
        t.join();
    EXPECT_EQ(done.load(), kThreads * kPerThread);
    EXPECT_EQ(s.count, 0);
    // A take with no time to wait shows that no unit is left over beyond the 2000.
    EXPECT_EQ(os_semaphore_p_timeout(&s, 0), 0);
    os_semaphore_free(&s);
}

/* Each case runs in a child: a semaphore of the given count (none when
   negative), the failing call installed, then the operation. */
struct SemHaltCase {
    // Names the case in the trace of a failed check.
    const char* what;
    int32_t count;
    // A plain function pointer, filled from the failing template with the call to replace and the
    // error it answers.
    void (*install)(ScopedSeam&);
    void (*operation)(os_semaphore*);
    // The text the halt must carry. The batch operations share the texts of the plain ones, so
    // batch_p expects that of os_semaphore_p.
    const char* text;
};

TEST(SemaphoreTest, FailingPthreadCallsStopWithTheOperationsText)
{
    // The waiting operations start from a count of 0: with a unit present they could take it
    // without reaching the failing wait. Lambdas that capture nothing convert to function
    // pointers, which lets the table be constexpr.
    static constexpr SemHaltCase kCases[] = {
        {"create", -1, failing<&Sys::pthread_mutex_init, EAGAIN>, [](os_semaphore* s) { os_semaphore_create(s); },
         "os_semaphore_create failure"},
        {"create2", -1, failing<&Sys::pthread_cond_init, ENOMEM>,
         [](os_semaphore* s) { os_semaphore_create2(s, 3); }, "os_semaphore_create2 failure"},
        {"free", 1, failing<&Sys::pthread_cond_destroy, EBUSY>, [](os_semaphore* s) { os_semaphore_free(s); },
         "os_semaphore_free failure"},
        {"p", 0, failing<&Sys::pthread_cond_wait, EINVAL>, [](os_semaphore* s) { os_semaphore_p(s); },
         "os_semaphore_p failure"},
        {"batch_p", 0, failing<&Sys::pthread_cond_wait, EINVAL>, [](os_semaphore* s) { os_semaphore_batch_p(s); },
         "os_semaphore_p failure"},
        {"p_timeout", 0, failing<&Sys::pthread_cond_timedwait, EINVAL>,
         [](os_semaphore* s) { os_semaphore_p_timeout(s, 100); }, "os_semaphore_p_timeout failure"},
        {"v", 1, failing<&Sys::pthread_cond_signal, EINVAL>, [](os_semaphore* s) { os_semaphore_v(s); },
         "os_semaphore_v failure"},
        {"batch_v", 1, failing<&Sys::pthread_cond_signal, EINVAL>, [](os_semaphore* s) { os_semaphore_batch_v(s, 2); },
         "os_semaphore_v failure"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        log.expect_halt(
            [&c] {
                os_semaphore s;
                // The semaphore is made before the failing call is installed, so only the
                // operation under test can meet it. For the create cases the record stays unset,
                // as the operation itself fills it.
                if (c.count >= 0)
                    os_semaphore_create2(&s, c.count);
                ScopedSeam seam;
                c.install(seam);
                c.operation(&s);
            },
            c.text);
    }
}

/* ---- keys and names ---- */

TEST(Sema2KeyTest, KeysFollowTheTwoByteAndHashRules)
{
    // The top four bits of the key are the low four bits of the index: 17 is 0x11 and gives 1, so
    // "abc" has the same key for 1 and 17. A two-byte name is stored unhashed with its first byte
    // lowest: 'a' 0x61 and 'b' 0x62 give 0x6261. Its bytes count as unsigned, so "\xff\x01" gives
    // 0x01FF.
    struct Case {
        const char* name;
        uint32_t index;
        uint32_t key;
    };
    /* The hashed keys were computed with Python: FNV-1a from 0, low 28 bits. */
    const Case cases[] = {
        {"ab", 0, 0x6261u},        {"abc", 1, 0x16B4DA20u},     {nullptr, 3, 0x30000000u},
        {"", 2, 0x20000000u},      {"abc", 17, 0x16B4DA20u},    {"a", 5, 0x510098B3u},
        {"ZQSERVER", 0, 0x066B0EBAu}, {"instance_one", 7, 0x78644330u},
        {"abcd", 255, 0xF2B3990Cu}, {"\xff\x01", 0x1F, 0xF00001FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        EXPECT_EQ(os_sema2_key_get(c.name, c.index), c.key);
    }
}

TEST(Sema2KeyTest, NamesAreFormattedWithinTheRecord)
{
    // The 8 bytes past the record keep their filler unless the formatting writes too far.
    char buffer[OS_SEMA2_NAME_SIZE + 8];
    std::memset(buffer, 'x', sizeof buffer);
    os_sema2_name_get(buffer, "ZQ$INNER", 123);
    EXPECT_STREQ(buffer, "Global\\ZQ$INNER123");
    os_sema2_name_get(buffer, "P", -5);
    EXPECT_STREQ(buffer, "Global\\P-5");

    std::memset(buffer, 'x', sizeof buffer);
    std::string prefix(300, 'p');
    os_sema2_name_get(buffer, prefix.c_str(), 7);
    // Uncut, the text would have 7 + 300 + 1 = 308 characters. It must stop one short of the
    // record size to leave room for the terminator, and the first byte after the record must still
    // be 'x'.
    EXPECT_EQ(std::strlen(buffer), OS_SEMA2_NAME_SIZE - 1u);
    EXPECT_EQ(buffer[OS_SEMA2_NAME_SIZE], 'x');
}

/* ---- keyed System V semaphore ---- */

/* A name of this process and test, and removal of its set at the end. */
class Sema2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time apart, and the test name keeps
        // tests of one run apart.
        name_ = "zqsematest_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        key_ = os_sema2_key_get(name_.c_str(), 0);
        // A System V set outlives its processes, so one left under the same key by an earlier run
        // would give this test a wrong starting value.
        remove_set();
    }
    void TearDown() override
    {
        seam_.restore();
        remove_set();
    }
    void remove_set() const
    {
        // Without IPC_CREAT this only looks the set up, so an absent set is not made just to be
        // removed.
        int id = semget(static_cast<key_t>(key_), 1, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    // Reads the kernel's value directly, past any installed fake. The value counts holders: 1 is
    // held, 0 is there but free, and -1 means there is no set.
    int value() const
    {
        int id = semget(static_cast<key_t>(key_), 1, 0);
        return id < 0 ? -1 : semctl(id, 0, GETVAL);
    }
    /* Runs body in a child and answers its exit status. */
    static int in_child(const std::function<int()>& body)
    {
        pid_t pid = fork();
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent, and keeps the child from going on into the rest of the test.
        if (pid == 0)
            _exit(body());
        int status = 0;
        if (ziz_test::wait_child(pid, &status, "the child") != pid)
            return -1;
        // A child ended by a signal answers -1, so it cannot pass for one that returned 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    LogCapture log_;
    std::string name_;
    uint32_t key_ = 0;
    ScopedSeam seam_;
};

TEST_F(Sema2Test, FirstHolderWinsAndASecondStepsBack)
{
    os_sema2 first{};
    // Starts at a value the call would not give, so the check for 0 proves that the code was
    // written.
    int32_t code = 99;
    ASSERT_EQ(os_sema2_create(&first, name_.c_str(), 0, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(first.key, key_);
    EXPECT_EQ(std::string(first.name), "Global\\ZQ$INNER" + std::to_string(static_cast<int32_t>(key_)));
    EXPECT_EQ(value(), 1);

    semid_ds ds{};
    ASSERT_EQ(semctl(first.sem_id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0660u);
    // The kernel sets this time at a semop and leaves it 0 in a set that has had none. A value
    // near now shows that the create really did its increment; the 5 seconds allow for
    // whole-second times and slow runs.
    EXPECT_NEAR(static_cast<double>(os_sema2_otime_get(first.sem_id)),
                static_cast<double>(time(nullptr)), 5.0);

    std::string name = name_;
    int status = in_child([&] {
        os_sema2 second{};
        int32_t c = 99;
        int32_t r = os_sema2_create(&second, name.c_str(), 0, &c);
        // Being refused because another holds the semaphore is not an error: the answer is 0 and
        // so is the code.
        return r == 0 && c == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The child raised the value from 1 to 2, saw that it was not alone, and took its own unit
    // back, leaving 1. The line was written in the child, and the capture holds it too.
    EXPECT_EQ(log_.lines_with("os_sema2_create_low, exist other server is running, sema_value:2, "
                              "after dec:1, errno:")
                  .size(),
              1u);
    EXPECT_EQ(value(), 1);
}

TEST_F(Sema2Test, AKilledHoldersUnitIsUndone)
{
    // Tells the parent when the holder has finished its create. Without it the parent could read
    // the value too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string name = name_;
    pid_t holder = fork();
    if (holder == 0) {
        os_sema2 s{};
        int32_t c = 0;
        // A failed create is reported as 'n', so the parent fails at its check at once and does
        // not wait for a byte.
        char byte = os_sema2_create(&s, name.c_str(), 0, &c) == 1 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        // The holder has to stay alive, since its exit would already undo the unit.
        pause();
        _exit(0);
    }
    char byte = 0;
    EXPECT_EQ(ziz_test::read_within(ready[0], &byte, 1, "the holder to take the semaphore"), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(value(), 1);

    char text[OS_SEMA2_MSG_SIZE];
    EXPECT_EQ(os_sema2_is_exist(name_.c_str(), 0, 0, text), 1);
    EXPECT_NE(std::string(text).find("check sema is being used, sema_key:" + std::to_string(key_)),
              std::string::npos)
        << text;

    kill(holder, SIGKILL);
    // Waiting comes before reading the value: the kernel applies the undo while the process exits,
    // so it is done once the child can be collected. SIGKILL cannot be caught, so no code of the
    // holder could have given the unit back.
    ASSERT_EQ(ziz_test::wait_child(holder, nullptr, "the killed holder"), holder);
    // The answer is 0 and not -1: the set itself remains, and the next create takes it over.
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(os_sema2_is_exist(name_.c_str(), 0, 0, text), 0);
    EXPECT_NE(std::string(text).find("check sema is not being used"), std::string::npos) << text;

    os_sema2 next{};
    int32_t code = 99;
    EXPECT_EQ(os_sema2_create(&next, name_.c_str(), 0, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(value(), 1);
    // One line comes from the killed holder and one from the create just above.
    EXPECT_EQ(log_.lines_with("os_sema2_create_low, create and inc sema success, key:" +
                              std::to_string(key_))
                  .size(),
              2u);
}

TEST_F(Sema2Test, FreeRemovesTheSetAndClearsTheRecord)
{
    os_sema2 s{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&s, name_.c_str(), 0, &code), 1);
    // Kept from before the free, to look for it in the log and to ask about the removed set
    // afterwards.
    int id = s.sem_id;
    EXPECT_EQ(os_sema2_free(&s), 1);
    EXPECT_EQ(s.key, 0u);
    EXPECT_EQ(s.name[0], '\0');
    EXPECT_EQ(value(), -1);
    EXPECT_EQ(log_.lines_with("os_sema2_free, sema_id:" + std::to_string(id) + ", sema_value:1!")
                  .size(),
              1u);
    // Freeing a record that is already cleared answers 1 again.
    EXPECT_EQ(os_sema2_free(&s), 1);
    EXPECT_EQ(os_sema2_otime_get(id), -1);

    char text[OS_SEMA2_MSG_SIZE];
    EXPECT_EQ(os_sema2_is_exist(name_.c_str(), 0, 0, text), 0);
    EXPECT_EQ(std::string(text), "os_sema2_is_exist, semget failed, sem_key:" +
                                     std::to_string(key_) + ", errno:" + std::to_string(ENOENT) +
                                     "!\n");

    int32_t err = 0;
    // Looking up by key does not create a set, so it fails with ENOENT after the removal.
    EXPECT_EQ(os_sema2_id_get(&s, key_, &err), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(log_.lines_with("Get semaphore failed, key:" + std::to_string(key_)).size(), 1u);
}

TEST_F(Sema2Test, FreeOfAVanishedSetStillClearsTheRecord)
{
    os_sema2 s{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&s, name_.c_str(), 0, &code), 1);
    // Removes the set behind the record's back, so the free finds an id that is no longer valid.
    // It must still answer 1 and clear the key.
    remove_set();
    EXPECT_EQ(os_sema2_free(&s), 1);
    EXPECT_EQ(s.key, 0u);
    EXPECT_EQ(log_.lines_with("os_sema2_free, get sema value failed, sema_id:" +
                              std::to_string(s.sem_id))
                  .size(),
              1u);
}

// Shared by the fakes below; a test sets it to 0 before use, because some of them treat the first
// call differently.
std::atomic<int> g_calls{0};

// Fails once as if a signal had come, without touching the set, then passes the operation on to
// the kernel.
int semop_eintr_first(int id, sembuf* ops, size_t n)
{
    if (g_calls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return semop(id, ops, n);
}

TEST_F(Sema2Test, TakeRepeatsAfterASignalAndGiveDoesNot)
{
    os_sema2 s{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&s, name_.c_str(), 0, &code), 1);

    // Installed after the create, whose own semop would otherwise use up the one interrupted call.
    seam_.set<&Sys::semop>(semop_eintr_first);
    g_calls = 0;
    EXPECT_EQ(os_sema2_p(&s), 0);
    // One interrupted call and one repeat. The value falls from 1 to 0, so the unit was taken once
    // only.
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(value(), 0);

    g_calls = 0;
    // The give hands EINTR back after a single call and changes nothing; the caller may call it
    // again, as happens below with the real semop.
    EXPECT_EQ(os_sema2_v(&s), EINTR);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(value(), 0);
    seam_.restore();
    EXPECT_EQ(os_sema2_v(&s), 0);
    EXPECT_EQ(value(), 1);
}

// Passes the wanted error to the fake, which is installed as a plain function and cannot capture
// it.
int g_semget_errno = 0;

int semget_fails(key_t, int, int)
{
    ++g_calls;
    errno = g_semget_errno;
    return -1;
}

// Runs once for a full system and once for a refused access, which must give different codes after
// the same four attempts.
TEST_F(Sema2Test, CreateGivesUpAfterFourAttemptsWithTheCodeOfTheError)
{
    struct Case {
        int err;
        int32_t code;
    };
    for (const Case c : {Case{ENOSPC, OS_SEMA2_NO_SPACE}, Case{EACCES, OS_SEMA2_FAILED}}) {
        SCOPED_TRACE(c.err);
        g_semget_errno = c.err;
        g_calls = 0;
        seam_.set<&Sys::semget>(semget_fails);
        os_sema2 s{};
        int32_t code = 0;
        EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(s.key, 0u);
        EXPECT_EQ(g_calls.load(), 4);
        std::string tail = "key:" + std::to_string(key_) + ", code:" + std::to_string(c.code) +
                           ", errno:" + std::to_string(c.err);
        EXPECT_EQ(log_.lines_with("os_sema2_create_low semget failed, " + tail + ", try again!")
                      .size(),
                  3u);
        // The last of the four lines ends right after the error number. The search does not match
        // the other three, where ", try again!" follows the number. The code and errno in the text
        // also keep the two cases apart in the one log.
        EXPECT_EQ(log_.lines_with("os_sema2_create_low semget failed, " + tail + "!").size(), 1u);
    }
}

// Really removes the set before failing, so the caller's id is dead as if another process had
// freed the set between the lookup and the read. The next call reads the real value.
int getval_vanishes_first(int id)
{
    if (g_calls++ == 0) {
        semctl(id, 0, IPC_RMID);
        errno = EIDRM;
        return -1;
    }
    return semctl(id, 0, GETVAL);
}

int getval_zero(int)
{
    ++g_calls;
    return 0;
}

int getval_busy(int)
{
    ++g_calls;
    errno = EAGAIN;
    return -1;
}

int semop_fails(int, sembuf*, size_t)
{
    ++g_calls;
    errno = ERANGE;
    return -1;
}

// The first read finds the set gone, so the create has to start over from the lookup; reading the
// old id again could not succeed. The second read, on the new set, finds the one unit.
TEST_F(Sema2Test, CreateStartsAgainWhenTheSetVanishes)
{
    seam_.set<&Sys::semctl_getval>(getval_vanishes_first);
    g_calls = 0;
    os_sema2 s{};
    int32_t code = 99;
    EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(log_.lines_with("os_sema2_curval failed, key:" + std::to_string(key_) +
                              ", sem_id:")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("errno:" + std::to_string(EIDRM) + ", try again!").size(), 1u);
}

TEST_F(Sema2Test, CreateReadsFourTimesWithGrowingPauses)
{
    os_sema2 s{};
    int32_t code = 99;

    seam_.set<&Sys::semctl_getval>(getval_zero);
    g_calls = 0;
    auto start = Clock::now();
    EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 0);
    // Four reads have three pauses between them, which together must last at least 60 ms. There is
    // no upper bound, as a sleep may run longer than asked.
    EXPECT_GE(sem_ms_since(start), 60);
    // A value that stays 0 is taken as use by another process, so the create is refused with code
    // 0, unlike the read error below.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_calls.load(), 4);
    EXPECT_EQ(log_.lines_with("os_sema2_create_low, sema value is 0, get current value again!")
                  .size(),
              3u);
    EXPECT_EQ(log_.lines_with("os_sema2_create_low, sema value is still 0, it is being used by "
                              "other process!")
                  .size(),
              1u);

    seam_.set<&Sys::semctl_getval>(getval_busy);
    g_calls = 0;
    EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 0);
    EXPECT_EQ(code, OS_SEMA2_FAILED);
    EXPECT_EQ(g_calls.load(), 4);
    // The log still holds the 3 lines of the first half, and this half adds 3 more.
    EXPECT_EQ(log_.lines_with("get current value again!").size(), 3u + 3u);
    EXPECT_EQ(log_.lines_with("os_sema2_curval failed, key:" + std::to_string(key_) +
                              ", sem_id:" + std::to_string(s.sem_id) + ", errno:" +
                              std::to_string(EAGAIN) + "!")
                  .size(),
              1u);
}

TEST_F(Sema2Test, CreateGivesUpWhenTheIncrementKeepsFailing)
{
    seam_.set<&Sys::semop>(semop_fails);
    g_calls = 0;
    os_sema2 s{};
    int32_t code = 0;
    EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 0);
    EXPECT_EQ(code, OS_SEMA2_FAILED);
    EXPECT_EQ(g_calls.load(), 4);
    // Each of the four attempts logs its failed increment, but only one of those lines ends
    // directly after the error number.
    EXPECT_EQ(log_.lines_with("os_sema2_create_low os_sema2_inc failed").size(), 4u);
    EXPECT_EQ(log_.lines_with("errno:" + std::to_string(ERANGE) + "!").size(), 1u);
}

// Fills in the real state, then changes the creator. One more than the effective user id differs
// from the caller whoever runs the test, root included.
int stat_foreign_owner(int id, semid_ds* ds)
{
    int r = semctl(id, 0, IPC_STAT, ds);
    ds->sem_perm.cuid = geteuid() + 1;
    return r;
}

TEST_F(Sema2Test, ASetOfAnotherUserIsRefused)
{
    // Made directly, without the code under test, so the set exists with no holder and a value of
    // 0.
    ASSERT_GE(semget(static_cast<key_t>(key_), 1, IPC_CREAT | IPC_EXCL | 0600), 0);
    seam_.set<&Sys::semctl_stat>(stat_foreign_owner);

    os_sema2 s{};
    int32_t err = 0;
    EXPECT_EQ(os_sema2_id_get(&s, key_, &err), 0);
    EXPECT_EQ(err, EACCES);

    char text[OS_SEMA2_MSG_SIZE];
    // A set that may not be used still counts as existing, so the answer is 1 and the text tells
    // why.
    EXPECT_EQ(os_sema2_is_exist(name_.c_str(), 0, 0, text), 1);
    EXPECT_NE(std::string(text).find("semget denied"), std::string::npos) << text;

    int32_t code = 0;
    EXPECT_EQ(os_sema2_create_low(&s, key_, &code, 0), 0);
    EXPECT_EQ(code, OS_SEMA2_FAILED);
    // The refused create has not raised the value.
    EXPECT_EQ(value(), 0);

    seam_.restore();
    // The same set is accepted once its true creator is seen, so the refusal came from the owner
    // alone.
    EXPECT_EQ(os_sema2_id_get(&s, key_, &err), 1);
    EXPECT_EQ(s.key, key_);
}

/* ---- robust mutex in a shared-memory object ---- */

class Sema2ShmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name_ = "/zqsematest_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::snprintf(rec_.shm_name, sizeof rec_.shm_name, "%s", name_.c_str());
        // A shared-memory object stays until it is unlinked, and a leftover of this name would
        // make the create answer EEXIST.
        shm_unlink(name_.c_str());
    }
    void TearDown() override
    {
        seam_.restore();
        shm_unlink(name_.c_str());
    }
    bool object_exists() const
    {
        // Opens without O_CREAT, so the question does not bring the object into being.
        int fd = shm_open(name_.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    LogCapture log_;
    std::string name_;
    os_sema2 rec_{};
    ScopedSeam seam_;
};

TEST_F(Sema2ShmTest, MutexSurvivesAHolderThatDied)
{
    int32_t err = 0;
    ASSERT_EQ(os_sema2_create_low_ex(&rec_, &err), 1);
    ASSERT_NE(rec_.shm_mutex, nullptr);
    EXPECT_EQ(log_.lines_with("os_sema2_create_low_ex shm_open:" + name_ + ", size:104 success!")
                  .size(),
              1u);
    struct stat st{};
    int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_size, OS_SEMA2_SHM_SIZE);
    // Users outside the owner and group have no access to the object.
    EXPECT_EQ(st.st_mode & 0007, 0u);

    // Only the name is copied, so this record has no mapping of its own. Its create must fail on
    // the existing name and leave the object usable, as the child attaches to it next.
    os_sema2 again{};
    std::memcpy(again.shm_name, rec_.shm_name, sizeof again.shm_name);
    EXPECT_EQ(os_sema2_create_low_ex(&again, &err), 0);
    EXPECT_EQ(err, EEXIST);

    std::string name = name_;
    pid_t pid = fork();
    if (pid == 0) {
        // A new record makes the child attach by name, as an unrelated process would, and not use
        // the mapping inherited through fork.
        os_sema2 child{};
        std::snprintf(child.shm_name, sizeof child.shm_name, "%s", name.c_str());
        int32_t e = 0;
        if (os_sema2_id_get_ex(&child, &e) != 1)
            _exit(2);
        // The child exits with the mutex still locked. The codes 2 and 3 tell a failed attach from
        // a failed lock.
        _exit(pthread_mutex_lock(child.shm_mutex) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the child that dies holding the mutex"), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log_.lines_with("os_sema2_id_get_ex shm_open:" + name_ + " success!").size(), 1u);

    // A robust mutex whose owner died is still granted, with EOWNERDEAD as the answer. It must be
    // marked consistent before the unlock, or it can never be locked again.
    ASSERT_EQ(pthread_mutex_lock(rec_.shm_mutex), EOWNERDEAD);
    EXPECT_EQ(pthread_mutex_consistent(rec_.shm_mutex), 0);
    EXPECT_EQ(pthread_mutex_unlock(rec_.shm_mutex), 0);

    EXPECT_EQ(os_sema2_free_ex(&rec_), 1);
    EXPECT_EQ(rec_.shm_mutex, nullptr);
    EXPECT_FALSE(object_exists());
    EXPECT_EQ(log_.lines_with("os_sema2_free_ex " + name_ + " success!").size(), 1u);

    // The name in the record survives the free, so the same record can be used to show that the
    // object is gone.
    EXPECT_EQ(os_sema2_id_get_ex(&rec_, &err), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(log_.lines_with("shm_open: " + name_ + " failed, errno:" + std::to_string(ENOENT))
                  .size(),
              1u);
}

TEST_F(Sema2ShmTest, AttachRefusesAnObjectTooShortForTheMutex)
{
    // A new object has length 0. Mapping it and touching the mutex would raise SIGBUS, so the
    // attach has to check the length first and answer EINVAL.
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    int32_t err = 0;
    EXPECT_EQ(os_sema2_id_get_ex(&rec_, &err), 0);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(rec_.shm_mutex, nullptr);
}

int fail_setrobust(pthread_mutexattr_t*, int) { return ENOTSUP; }

TEST_F(Sema2ShmTest, FailedCreationLeavesNoObject)
{
    seam_.set<&Sys::pthread_mutexattr_setrobust>(fail_setrobust);
    int32_t err = 0;
    EXPECT_EQ(os_sema2_create_low_ex(&rec_, &err), 0);
    EXPECT_EQ(err, ENOTSUP);
    EXPECT_EQ(rec_.shm_mutex, nullptr);
    // An object left behind by the failed create would make every later one with this name answer
    // EEXIST.
    EXPECT_FALSE(object_exists());
    EXPECT_EQ(log_.lines_with("pthread_mutexattr_setrobust failed, errno:" +
                              std::to_string(ENOTSUP))
                  .size(),
              1u);
}

}  // namespace
