/* The lock layer: mutual exclusion through every enter form, recovery of a
   robust mutex whose holder process died, the stops (real failures where
   the system produces them, the call table elsewhere) read back from the
   event log, the session-aware enter against a fake host, the counted
   start and stop, the mutex shared with forked children and the
   readers-writer lock. */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/event_log.h"
#include "command.h"
#include "fake_elog_host.h"
#include "fake_os_host.h"
#include "log_capture.h"
#include "os/mutex.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"


namespace {

using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::failing;
using Sys = ziz_sys_table;

/* Memory shared with forked children, unmapped at the end of the test. */
template <typename T>
class SharedMap {
public:
    // Anonymous pages start zeroed and no constructor of T runs, so the atomic flags kept here
    // begin at 0. MAP_SHARED lets parent and child see each other's writes after a fork, where an
    // ordinary local would be copied.
    SharedMap()
    {
        void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not null. It is turned into null here because that
        // is what the destructor tests for.
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "mmap: " << strerror(errno);
            p = nullptr;
        }
        p_ = static_cast<T*>(p);
    }
    // Unmaps the bytes without running T's destructor, so a mutex placed inside has to be freed
    // before the map leaves scope.
    ~SharedMap()
    {
        if (p_ != nullptr)
            munmap(p_, sizeof(T));
    }
    // A copy would unmap the same region a second time.
    SharedMap(const SharedMap&) = delete;
    SharedMap& operator=(const SharedMap&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_;
};

using ziz_test::run_child;

/* A child that takes the mutex raw and dies holding it. */
void die_holding(pthread_mutex_t* mutex)
{
    // The child's exit status is 0 only if it got the lock. The raw call bypasses the lock layer,
    // so the owner mark stays untouched and a later check of it sees what the parent's enter
    // wrote. A failed ASSERT here returns from this helper, not from the calling test.
    ASSERT_EQ(run_child([mutex] { return pthread_mutex_lock(mutex) == 0 ? 0 : 1; }), 0);
}


// Probes with a try-enter on another thread, so the answer does not depend on how the mutex treats
// a holder that asks again. A successful try is undone at once, leaving the mutex as it was found.
// Only a definite 0 counts as held; the initial -1 does not.
bool held_elsewhere(os_mutex2* m)
{
    int32_t got = -1;
    ziz_test::finishes("a try-enter from another thread", [&] {
        got = os_mutex2_try_enter(m);
        if (got)
            os_mutex2_exit(m);
    });
    return got == 0;
}

// Pairs an enter with its matching exit so that one test body can run over the different forms.
// Both return void, which is why the ext pair is wrapped in lambdas that check its result of 1
// themselves.
struct EnterForm {
    const char* name;
    std::function<void(os_mutex2*)> enter;
    std::function<void(os_mutex2*)> exit;
};

TEST(MutexTest, EveryEnterFormExcludesAndMarksTheOwner)
{
    const std::vector<EnterForm> forms = {
        {"inline", os_mutex2_enter_inline, os_mutex2_exit_inline},
        {"exported", os_mutex2_enter, os_mutex2_exit},
        {"ext", [](os_mutex2* m) { EXPECT_EQ(os_mutex_enter_ext(m), 1); },
         [](os_mutex2* m) { EXPECT_EQ(os_mutex_exit_ext(m), 1); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        os_mutex2 m;
        // Filled with a nonzero pattern, so the level of 0 expected below must have been written
        // by the create and is not left over from the stack.
        memset(&m, 0x5A, sizeof m);
        ASSERT_EQ(os_mutex2_create(&m), 1);
        EXPECT_EQ(m.level, 0);
        // Setting a level is accepted but is expected to leave the field at 0.
        os_mutex2_set_level(&m, OS_MUTEX_LEVEL_MODULE);
        EXPECT_EQ(m.level, 0);

        form.enter(&m);
        // A blocking enter leaves -1 as the owner mark, while a try-enter leaves the field as it
        // was. Later tests use this difference to tell which path took the mutex.
        EXPECT_EQ(m.owner, -1);
        EXPECT_TRUE(held_elsewhere(&m));
        form.exit(&m);
        EXPECT_FALSE(held_elsewhere(&m));

        /* A read-modify-write that tears without exclusion. */
        constexpr int kThreads = 4, kRounds = 20000;
        int64_t counter = 0;
        std::vector<ziz_test::Thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back("counter " + std::to_string(t), [&] {
                for (int i = 0; i < kRounds; i++) {
                    form.enter(&m);
                    // Load and store are kept apart on a plain integer. If two threads both read
                    // 41, both write 42 and one round is lost, so the total would fall short of 4
                    // * 20000 = 80000.
                    int64_t v = counter;
                    counter = v + 1;
                    form.exit(&m);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
        EXPECT_EQ(os_mutex2_free(&m), 1);
    }
}

TEST(MutexTest, TryEnterAnswersAtOnceAndLeavesTheOwnerMark)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    // Any value other than -1 serves here: it shows afterwards that the try did not write the
    // mark.
    m.owner = 7;
    ASSERT_EQ(os_mutex2_try_enter(&m), 1);
    EXPECT_EQ(m.owner, 7);
    // The time measured includes running the probe on its own thread. This thread holds the mutex
    // throughout, so a try that waited could not get it.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(held_elsewhere(&m));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ziz_test::kPromptMs));
    os_mutex2_exit(&m);
    os_mutex2_free(&m);
}

TEST(MutexTest, LiveCountFollowsEveryCreationAndFree)
{
    // The counter is global and other mutexes may already be counted in it, so the checks are
    // relative to this starting value.
    int32_t base = global_n_mutexes;
    SharedMap<os_smutex> shared;
    os_mutex2 plain;
    os_mutex2* heap = nullptr;
    os_shared_mutex forked{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];

    ASSERT_EQ(os_mutex2_create(&plain), 1);
    ASSERT_EQ(os_smutex_create(shared.get()), 1);
    ASSERT_EQ(os_mutex_create_ext(&heap), 1);
    ASSERT_NE(heap, nullptr);
    ASSERT_EQ(os_shared_mutex_create(&forked, err, sizeof err), 1);
    // Four creations through four different functions add one each.
    EXPECT_EQ(global_n_mutexes, base + 4);

    os_mutex2_enter(heap);
    os_mutex2_exit(heap);
    // Opening a mutex that already exists is not a creation, and neither is entering one, so the
    // count stays at base + 4.
    EXPECT_EQ(os_smutex_open(shared.get()), 1);
    EXPECT_EQ(global_n_mutexes, base + 4);

    EXPECT_EQ(os_mutex2_free(&plain), 1);
    EXPECT_EQ(os_smutex_free(shared.get()), 1);
    EXPECT_EQ(os_mutex_free_ext(heap), 1);
    EXPECT_EQ(os_shared_mutex_free(&forked), 1);
    EXPECT_EQ(global_n_mutexes, base);
}

TEST(MutexTest, RobustMutexRecoversFromADeadHolderProcess)
{
    using Create = int32_t (*)(os_mutex2*);
    // Both creators have the same signature, so one body checks that each makes a robust mutex.
    for (Create create : {os_mutex2_create_share, os_smutex_create}) {
        LogCapture log;
        SharedMap<os_smutex> m;
        ASSERT_EQ(create(m.get()), 1);
        EXPECT_EQ(m->level, 0);
        die_holding(&m->mutex);

        // This is the first lock after the holder died, so the system answers EOWNERDEAD and the
        // enter has to make the mutex consistent. Without that, the exit below would leave it
        // unrecoverable and the next enter would stop the process.
        os_mutex2_enter(m.get());
        EXPECT_EQ(m->owner, -1);
        EXPECT_TRUE(held_elsewhere(m.get()));
        os_mutex2_exit(m.get());
        // Further rounds after the recovery: together with the single log line expected below,
        // they show that the repair lasts and is not repeated at each enter.
        for (int i = 0; i < 3; i++) {
            os_mutex2_enter_inline(m.get());
            os_mutex2_exit_inline(m.get());
        }
        auto lines = log.lines_with("os_mutex2_enter return EOWNERDEAD");
        // Fatal on purpose, since the next line indexes the first entry.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[INFO]"), std::string::npos) << lines[0];
        os_smutex_free(m.get());
    }
}

TEST(MutexTest, RobustMutexIsSharedWithAnotherProcess)
{
    struct Shared {
        os_smutex m;
        std::atomic<int> child_ready;
    };
    SharedMap<Shared> s;
    ASSERT_EQ(os_smutex_create(&s->m), 1);
    os_mutex2_enter(&s->m);
    // The lambda's result comes back from run_child, so 0 means that the child found the mutex
    // held by its parent.
    EXPECT_EQ(run_child([&] { return os_mutex2_try_enter(&s->m); }), 0);
    os_mutex2_exit(&s->m);
    // With the parent's hold gone the child's try succeeds. The child must exit the mutex before
    // it ends, or it would leave a robust mutex with a dead holder.
    EXPECT_EQ(run_child([&] {
                  int got = os_mutex2_try_enter(&s->m);
                  if (got)
                      os_mutex2_exit(&s->m);
                  return got;
              }),
              1);
    os_smutex_free(&s->m);
}

TEST(MutexDeathTest, EnterOfAnUnrecoverableMutexStops)
{
    LogCapture log;
    SharedMap<os_smutex> m;
    ASSERT_EQ(os_smutex_create(m.get()), 1);
    die_holding(&m->mutex);
    /* Released without being made consistent: unusable from now on. */
    ASSERT_EQ(pthread_mutex_lock(&m->mutex), EOWNERDEAD);
    ASSERT_EQ(pthread_mutex_unlock(&m->mutex), 0);
    log.expect_halt([&] { os_mutex2_enter(m.get()); },
                    "os_mutex_enter failure, code = " + std::to_string(ENOTRECOVERABLE));
}

TEST(MutexDeathTest, ExitOfARobustMutexNotHeldStops)
{
    LogCapture log;
    SharedMap<os_smutex> m;
    ASSERT_EQ(os_smutex_create(m.get()), 1);
    // No call is replaced here: a robust mutex records its holder, so the system itself answers
    // EPERM to an unlock by a thread that does not hold it.
    log.expect_halt([&] { os_mutex2_exit_inline(m.get()); },
                    "os_mutex_exit failure, code = " + std::to_string(EPERM));
}

TEST(MutexDeathTest, SharedMutexFreeWhileHeldStops)
{
    LogCapture log;
    os_shared_mutex m{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    ASSERT_EQ(os_shared_mutex_create(&m, err, sizeof err), 1);
    os_shared_mutex_enter(&m);
    /* glibc refuses to destroy a locked mutex that is not robust. */
    log.expect_halt([&] { os_shared_mutex_free(&m); }, "os_shared_mutex_free failure");
    // The halting free ran in a child process, so this process still holds its mutex and has to
    // release it before the real free.
    os_shared_mutex_exit(&m);
    os_shared_mutex_free(&m);
}

// One stop to provoke: the replaced call makes the action fail, and the text must then be found in
// the log.
struct HaltCase {
    const char* text;
    std::function<void(ScopedSeam&)> fail; /* replaces a call of the table */
    std::function<void()> action;
};

TEST(MutexDeathTest, FailingCallsStopWithTheirTexts)
{
    // The actions run in a child, so these two objects stay untouched in the parent between cases.
    // Each action therefore has to create what it uses.
    os_mutex2 m;
    os_shared_mutex sm{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    // Only one call fails per case, so the steps before it work normally: with the unlock
    // replaced, the create and the enter still succeed and the exit is what stops. Both shared
    // creators stop with the same text. The codes 22 and 16 are EINVAL and EBUSY on Linux.
    const std::vector<HaltCase> cases = {
        {"mutex_init failure in os_mutex_create",
         failing<&Sys::pthread_mutex_init, EINVAL>, [&] { os_mutex2_create(&m); }},
        {"mutex_init failure in os_shared_mutex_create",
         failing<&Sys::pthread_mutex_init, EINVAL>, [&] { os_mutex2_create_share(&m); }},
        {"mutex_init failure in os_shared_mutex_create",
         failing<&Sys::pthread_mutex_init, EINVAL>, [&] { os_smutex_create(&m); }},
        {"os_mutex_free failure", failing<&Sys::pthread_mutex_destroy, EBUSY>,
         [&] { os_mutex2_create(&m); os_mutex2_free(&m); }},
        {"os_mutex_free failure", failing<&Sys::pthread_mutex_destroy, EBUSY>,
         [&] { os_smutex_create(&m); os_smutex_free(&m); }},
        {"os_mutex_free failure", failing<&Sys::pthread_mutex_destroy, EBUSY>,
         [&] {
             os_mutex2* heap = nullptr;
             os_mutex_create_ext(&heap);
             os_mutex_free_ext(heap);
         }},
        {"os_shared_mutex_enter failure, code = 22",
         failing<&Sys::pthread_mutex_lock, EINVAL>,
         [&] { os_shared_mutex_create(&sm, err, sizeof err); os_shared_mutex_enter(&sm); }},
        {"os_shared_mutex_exit failure, code = 16",
         failing<&Sys::pthread_mutex_unlock, EBUSY>,
         [&] {
             os_shared_mutex_create(&sm, err, sizeof err);
             os_shared_mutex_enter(&sm);
             os_shared_mutex_exit(&sm);
         }},
        {"os_shared_mutex_free failure", failing<&Sys::pthread_mutex_destroy, EBUSY>,
         [&] { os_shared_mutex_create(&sm, err, sizeof err); os_shared_mutex_free(&sm); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        ScopedSeam seam;
        // The replacement is installed before the child is started, so the child inherits it.
        c.fail(seam);
        log.expect_halt(c.action, c.text);
    }
}

TEST(MutexTest, AttributeFailuresAreLoggedAndAnswerZero)
{
    struct Case {
        const char* text;
        std::function<void(ScopedSeam&)> fail;
    };
    // Unlike a failing pthread_mutex_init, which stops the process, a failing attribute call makes
    // the creator log an INFO line and answer 0. Two calls and two creators give four runs.
    const std::vector<Case> cases = {
        {"pthread_mutexattr_setpshared failed, errno:22",
         failing<&Sys::pthread_mutexattr_setpshared, EINVAL>},
        {"pthread_mutexattr_setrobust failed, errno:22",
         failing<&Sys::pthread_mutexattr_setrobust, EINVAL>},
    };
    using Create = int32_t (*)(os_mutex2*);
    for (const auto& c : cases) {
        for (Create create : {os_mutex2_create_share, os_smutex_create}) {
            SCOPED_TRACE(c.text);
            LogCapture log;
            ScopedSeam seam;
            c.fail(seam);
            int32_t base = global_n_mutexes;
            os_mutex2 m;
            // A failed creation leaves the live count alone, so there is no matching free.
            EXPECT_EQ(create(&m), 0);
            EXPECT_EQ(global_n_mutexes, base);
            auto lines = log.lines_with(c.text);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);
        }
    }
}

/* The session-aware enter against a fake host: which slots it reaches. */
struct WevtCase {
    const char* name;
    bool held;
    uint16_t wait_kind;
    int32_t report_flag;
    // Passed back through slot 23 when it is not 0; a 0 means there is nothing to end.
    int64_t token; /* slot 22's answer */
    // Covers slot 23 only. Slot 22 can be called without it, as in the "held, no token" row, so
    // its expectation is worked out separately below.
    bool begin_end_called;
};

TEST(MutexTest, SessionAwareEnterReportsOnlyARealWait)
{
    // The second row meets every condition for the full report, and each later row takes away one
    // of them: the kind, the flag or the token.
    const std::vector<WevtCase> cases = {
        {"free mutex", false, 11, 1, 77, false},
        {"held, reported", true, 11, 1, 77, true},
        {"held, kind none", true, OS_WAIT_KIND_NONE, 1, 77, false},
        {"held, flag 0", true, 11, 0, 77, false},
        {"held, no token", true, 11, 1, 0, false},
    };
    int session = 0, context = 0;
    // The fake host records arguments as 64-bit integers, so pointers are converted the same way
    // before they are compared.
    const auto addr = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ziz_test::FakeOsHost host;
        os_mutex2 m;
        os_mutex2_create(&m);
        // Different from -1, so the worker can tell whether it got the mutex by the try or by a
        // blocking enter.
        m.owner = 5;
        std::atomic<bool> waiting{false};
        host.set_answer(22, c.token);
        // Slot 31 is reached once the session's try has failed, which makes it the signal that the
        // wait has begun. The 555 answered here is expected back as the second argument of slot
        // 32.
        host.set_handler(31, [&](const ziz_test::FakeOsHost::Call&) {
            waiting = true;
            return int64_t{555};
        });
        // Taken before the worker starts, so that its first try is certain to fail.
        if (c.held)
            os_mutex2_enter(&m);
        ziz_test::Thread worker("the session's enter", [&] {
            EXPECT_EQ(os_mutex_enter_sess_wevt(&session, &m, &context, c.wait_kind, c.report_flag), 1);
            /* Taken at once, it is taken by the try, which leaves the mark. */
            EXPECT_EQ(m.owner, c.held ? -1 : 5);
            os_mutex2_exit(&m);
        });
        if (c.held) {
            // Releasing any sooner could let the worker's try succeed, and then no wait would be
            // reported at all.
            ziz_test::await("the session to report its wait", [&] { return waiting.load(); });
            os_mutex2_exit(&m);
        }
        // The end of the wait is reported from the worker, so the calls are counted only after it
        // has finished.
        worker.join();

        // Slots 31 and 32 follow every real wait, whatever the kind, the flag or the token.
        int64_t waits = c.held ? 1 : 0;
        EXPECT_EQ(host.calls(31), waits);
        EXPECT_EQ(host.calls(32), waits);
        if (c.held) {
            EXPECT_EQ(host.last(31).args,
                      (std::vector<uint64_t>{addr(&session), c.wait_kind,
                                             static_cast<uint64_t>(c.report_flag)}));
            EXPECT_EQ(host.last(32).args, (std::vector<uint64_t>{addr(&session), 555}));
        }
        // Slot 22 depends on the kind and the flag but not on its own answer. In the "held, no
        // token" row it is called once, answers 0, and slot 23 is then not called.
        bool begin_called = c.held && c.report_flag != 0 && c.wait_kind != OS_WAIT_KIND_NONE;
        EXPECT_EQ(host.calls(22), begin_called ? 1 : 0);
        if (begin_called) {
            EXPECT_EQ(host.last(22).args,
                      (std::vector<uint64_t>{addr(&session), c.wait_kind, addr(&context)}));
        }
        EXPECT_EQ(host.calls(23), c.begin_end_called ? 1 : 0);
        if (c.begin_end_called) {
            EXPECT_EQ(host.last(23).args,
                      (std::vector<uint64_t>{addr(&session), static_cast<uint64_t>(c.token)}));
        }
        os_mutex2_free(&m);
    }
}

TEST(MutexTest, CountedStartCreatesTheInterlockMutexOnce)
{
    /* The library starts itself when it is loaded and holds the layer; give
       its holds back for the test and take them again at the end. */
    const uint32_t held = os_mutex_init_cnt;
    for (uint32_t i = 0; i < held; ++i) {
        os_mutex2_deinit();
    }
    ASSERT_EQ(os_mutex_init_cnt, 0u);
    // Read after the holds are given back, so the interlock mutex is not part of the base.
    int32_t base = global_n_mutexes;
    // A start answers the new count, and only the step from 0 to 1 creates the mutex.
    EXPECT_EQ(os_mutex2_init(), 1u);
    EXPECT_EQ(global_n_mutexes, base + 1);
    EXPECT_EQ(os_mutex2_init(), 2u);
    EXPECT_EQ(global_n_mutexes, base + 1);
    os_mutex2_enter(&interlock_mutex);
    os_mutex2_exit(&interlock_mutex);

    // The answer is not simply the count that remains: going from 2 to 1 and from 1 to 0 both
    // answer 1, while a stop at 0 answers 0. The counter is therefore checked on its own below.
    EXPECT_EQ(os_mutex2_deinit(), 1u);
    EXPECT_EQ(global_n_mutexes, base + 1);
    EXPECT_EQ(os_mutex2_deinit(), 1u); /* this one freed the mutex */
    EXPECT_EQ(os_mutex_init_cnt, 0u);
    EXPECT_EQ(global_n_mutexes, base);

    /* An unmatched stop leaves the count alone. */
    EXPECT_EQ(os_mutex2_deinit(), 0u);
    EXPECT_EQ(os_mutex_init_cnt, 0u);
    // Shows that the unmatched stop did not wrap the unsigned counter. Had it gone below 0, this
    // start would have brought it back to 0 instead of 1.
    EXPECT_EQ(os_mutex2_init(), 1u);
    EXPECT_EQ(global_n_mutexes, base + 1);
    EXPECT_EQ(os_mutex2_deinit(), 1u);
    EXPECT_EQ(global_n_mutexes, base);

    for (uint32_t i = 0; i < held; ++i) {
        os_mutex2_init();
    }
}

TEST(SharedMutexTest, ForkedChildBlocksWhileTheParentHolds)
{
    // The handshake between the two processes: the parent holds, the child has seen that and is
    // about to block, the child got in. It must live in shared memory, since each process has its
    // own copy of the locals.
    struct Flags {
        std::atomic<int> parent_holds;
        std::atomic<int> child_entering;
        std::atomic<int> child_entered;
    };
    SharedMap<Flags> flags;
    os_shared_mutex m{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    ASSERT_EQ(os_shared_mutex_create(&m, err, sizeof err), 1) << err;
    // Success leaves an empty reason.
    EXPECT_EQ(err[0], 0);
    EXPECT_EQ(m.state, 0);

    /* The child exists before the parent takes the mutex, so each process
       takes it only in its own right. */
    pid_t pid = fork();
    if (pid == 0) {
        // The child reports by exit status, because a failed expectation recorded in its own
        // memory would not reach the parent. It leaves with _exit so that it does not run the exit
        // handlers or flush the buffers inherited from the parent. Status 2 means that the
        // parent's hold was never seen.
        if (!ziz_test::wait_until([&] { return flags->parent_holds.load() != 0; }))
            _exit(2);
        int busy = os_shared_mutex_try_enter(&m) == 0;
        flags->child_entering = 1;
        os_shared_mutex_enter(&m);
        flags->child_entered = 1;
        os_shared_mutex_exit(&m);
        _exit(busy ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    os_shared_mutex_enter(&m);
    flags->parent_holds = 1;
    /* Asleep in the kernel after saying it enters: blocked on the mutex. */
    ziz_test::await("the child to block on the held mutex", [&] {
        // A child that got in too early also ends the wait, so the check below reports the real
        // failure instead of a timeout.
        return flags->child_entered.load() != 0 ||
               (flags->child_entering.load() != 0 && ziz_test::sleeps_in_kernel(pid));
    });
    EXPECT_EQ(flags->child_entered.load(), 0);
    os_shared_mutex_exit(&m);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "the child that enters"), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's try-enter did not see the parent's hold";
    EXPECT_EQ(flags->child_entered.load(), 1);
    // The child has released the mutex as well, so it is free again for this process.
    EXPECT_EQ(os_shared_mutex_try_enter(&m), 1);
    os_shared_mutex_exit(&m);
    EXPECT_EQ(os_shared_mutex_free(&m), 1);
    EXPECT_EQ(m.mutex, nullptr);
}

TEST(SharedMutexTest, CreationFailuresLeaveTheReason)
{
    struct Case {
        const char* name;
        std::function<void(ScopedSeam&)> fail;
        // The expected form is the call, then the error number and its text, for example "sys
        // error:mmap(12:Cannot allocate memory)".
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"mmap", failing<&Sys::mmap, ENOMEM>,
         "sys error:mmap(" + std::to_string(ENOMEM) + ":" + strerror(ENOMEM) + ")"},
        {"init", failing<&Sys::pthread_mutex_init, EBUSY>,
         "sys error:pthread_mutex_init(" + std::to_string(EBUSY) + ":" + strerror(EBUSY) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSeam seam;
        c.fail(seam);
        int32_t base = global_n_mutexes;
        os_shared_mutex m{};
        char err[OS_SHARED_MUTEX_ERR_SIZE];
        // Prefilled so that a missing terminator would show up as trailing x characters in the
        // comparison.
        memset(err, 'x', sizeof err);
        EXPECT_EQ(os_shared_mutex_create(&m, err, sizeof err), 0);
        EXPECT_EQ(std::string(err), c.reason);
        // Also holds in the init case, where the mapping itself had succeeded before the failure.
        EXPECT_EQ(m.mutex, nullptr);
        EXPECT_EQ(global_n_mutexes, base);
        // Freeing a handle whose creation failed is accepted and must not lower the live count.
        EXPECT_EQ(os_shared_mutex_free(&m), 1);
        EXPECT_EQ(global_n_mutexes, base);

        /* A short buffer gets as much of the reason as it holds. */
        char small[12];
        memset(small, 'x', sizeof small);
        EXPECT_EQ(os_shared_mutex_create(&m, small, sizeof small), 0);
        // Eleven characters and the terminator fit into 12 bytes, so the mmap reason is cut to
        // "sys error:m".
        EXPECT_EQ(std::string(small), c.reason.substr(0, sizeof small - 1));
    }
}

TEST(RwlockTest, ReadersShareAndAWriterExcludes)
{
    os_rwlock rw;
    // The readers-writer calls answer 0 on success, where the mutex creators answer 1.
    ASSERT_EQ(os_rwlock_create(&rw), 0);

    EXPECT_EQ(os_rwlock_s_lock(&rw), 0);
    int other_reader = -1;
    // The raw try gives an answer even if readers excluded each other, where a plain lock would
    // wait. It is undone on the same thread, since a read lock belongs to the thread that took it.
    ziz_test::finishes("a second reader's try", [&] {
        other_reader = pthread_rwlock_tryrdlock(&rw.rwlock);
        if (other_reader == 0)
            pthread_rwlock_unlock(&rw.rwlock);
    });
    EXPECT_EQ(other_reader, 0);
    EXPECT_EQ(os_rwlock_s_unlock(&rw), 0);

    EXPECT_EQ(os_rwlock_x_lock(&rw), 0);
    std::atomic<bool> reader_locking{false};
    std::atomic<bool> reader_in{false};
    ziz_test::Thread reader("the reader", [&] {
        reader_locking = true;
        os_rwlock_s_lock(&rw);
        reader_in = true;
        os_rwlock_s_unlock(&rw);
    });
    /* Asleep in the kernel after saying it locks: blocked by the writer. */
    ziz_test::await("the reader to block on the writer's lock", [&] {
        // Getting in also ends the wait, so a writer that fails to exclude is caught by the check
        // that follows.
        return reader_in.load() || (reader_locking.load() && reader.sleeping());
    });
    // Has to be read before the writer unlocks, since the reader may get in at any moment after
    // that.
    EXPECT_FALSE(reader_in.load());
    EXPECT_EQ(os_rwlock_x_unlock(&rw), 0);
    reader.join();
    EXPECT_TRUE(reader_in.load());
    EXPECT_EQ(os_rwlock_free(&rw), 0);
}

TEST(RwlockDeathTest, FailuresLogMessage289AndStop)
{
    // Each failure leaves two traces: a line naming the pthread call with its code, and the text
    // of the wrapper that stopped. Both unlock wrappers share one pthread call, so only the second
    // text tells them apart.
    struct Case {
        const char* call;
        const char* text;
        std::function<void(ScopedSeam&)> fail;
        std::function<void(os_rwlock*)> action;
    };
    const std::vector<Case> cases = {
        {"pthread_rwlock_init", "rwlock_init failure in os_rwlock_create",
         failing<&Sys::pthread_rwlock_init, EINVAL>, [](os_rwlock* rw) { os_rwlock_create(rw); }},
        {"pthread_rwlock_destroy", "os_rwlock_free failure",
         failing<&Sys::pthread_rwlock_destroy, EINVAL>, [](os_rwlock* rw) { os_rwlock_free(rw); }},
        {"pthread_rwlock_rdlock", "os_rwlock_s_lock failure",
         failing<&Sys::pthread_rwlock_rdlock, EINVAL>, [](os_rwlock* rw) { os_rwlock_s_lock(rw); }},
        {"pthread_rwlock_unlock", "os_rwlock_s_unlock failure",
         failing<&Sys::pthread_rwlock_unlock, EINVAL>,
         [](os_rwlock* rw) { os_rwlock_s_lock(rw); os_rwlock_s_unlock(rw); }},
        {"pthread_rwlock_wrlock", "os_rwlock_x_lock failure",
         failing<&Sys::pthread_rwlock_wrlock, EINVAL>, [](os_rwlock* rw) { os_rwlock_x_lock(rw); }},
        {"pthread_rwlock_unlock", "os_rwlock_x_unlock failure",
         failing<&Sys::pthread_rwlock_unlock, EINVAL>,
         [](os_rwlock* rw) { os_rwlock_x_lock(rw); os_rwlock_x_unlock(rw); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        ScopedSeam seam;
        os_rwlock rw;
        // Created before the replacement is installed; otherwise the case with the failing init
        // would stop the test process itself.
        os_rwlock_create(&rw);
        c.fail(seam);
        log.expect_halt([&] { c.action(&rw); }, c.text);
        auto lines = log.lines_with(std::string(c.call) + " failed! code = " + std::to_string(EINVAL));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[FATAL]"), std::string::npos);
        // The real calls must be back before the free, or the case with the failing destroy would
        // stop this process too.
        seam.restore();
        os_rwlock_free(&rw);
    }
}

TEST(RwlockDeathTest, WriterThatLocksAgainStops)
{
    LogCapture log;
    os_rwlock rw;
    os_rwlock_create(&rw);
    /* glibc answers EDEADLK to a writer that asks again; both locks are
       taken in the child, where the writer's thread id is its own. */
    log.expect_halt([&] { os_rwlock_x_lock(&rw); os_rwlock_x_lock(&rw); },
                    "os_rwlock_x_lock failure");
    // Exactly one line is expected, because the first lock succeeds and only the second is
    // refused.
    EXPECT_EQ(log.lines_with("pthread_rwlock_wrlock failed! code = " + std::to_string(EDEADLK)).size(),
              1u);
    // The locks were taken on the child's copy, so the lock in this process is unheld and can be
    // freed.
    os_rwlock_free(&rw);
}

}  // namespace
