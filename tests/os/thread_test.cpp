/* Threads: kinds and stack sizes seen from inside the new thread, CPU
   placement read back with pthread_getaffinity_np under faked CPU counts,
   the EAGAIN retry and the failure texts through the platform-call seam,
   sleeping, affinity queries, the host wrappers with and without a host,
   thread-local keys and the per-thread record. */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/event_log.h"
#include "fake_elog_host.h"
#include "fake_os_host.h"
#include "os/os_settings.h"
#include "os/thread.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts on the steady clock, so a change of the wall clock cannot bend a result. The cast drops
// fractions: 29.9 ms counts as 29, which makes the lower bounds in the sleep tests strict.
int64_t thread_ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Asks for the mask of whichever thread calls it. If the query fails the set stays empty;
// cpus_allowed then answers false for the lists used here, and the placement tests skip rather
// than compare against a wrong baseline.
std::set<int> affinity_of_self()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<int> cpus;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set)) {
                cpus.insert(i);
            }
        }
    }
    return cpus;
}

/* What a created thread saw of itself. */
struct Seen {
    int32_t tid = 0;
    std::set<int> cpus;
    // Stays 0 when pthread_getattr_np fails in the thread, so the check for a minimum stack size
    // then fails instead of passing on a missing value.
    size_t stack = 0;
};

/* The body of every created thread: reports what it sees, then ends. */
struct Probe {
    // Good for one report: a second get_future or set_value on the same promise throws. Each
    // created thread therefore needs a Probe of its own.
    std::promise<Seen> seen;
    // Optional work that runs after the thread has measured itself and before it reports. While it
    // blocks, the thread stays alive and seen_of keeps waiting, which is how
    // DetachedAndJoinableStates holds a thread in place.
    std::function<void()> extra;

    // Static, so that it has the plain signature a pthread start routine needs; the Probe comes in
    // through the argument. It is used without a null check: tests may pass nullptr only where the
    // creation is made to fail and the body never runs.
    static void* run(void* argument)
    {
        auto* probe = static_cast<Probe*>(argument);
        Seen s;
        s.tid = os_thread_self_id();
        s.cpus = affinity_of_self();
        pthread_attr_t attr;
        // The attributes are destroyed only when the query succeeded, because only then does attr
        // hold something to release.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &s.stack);
            pthread_attr_destroy(&attr);
        }
        if (probe->extra) {
            probe->extra();
        }
        // The report comes last, after the extra work, since it wakes the creator, which may then
        // go on to leave the scope that owns the Probe.
        probe->seen.set_value(s);
        return nullptr;
    }
};

// Takes the one future of the probe, so it can be called once per Probe. The wait has a limit of
// kWaitMs because a bare get() would block for good if the thread never reported.
Seen seen_of(Probe& probe)
{
    auto future = probe.seen.get_future();
    if (future.wait_for(std::chrono::milliseconds(ziz_test::kWaitMs)) != std::future_status::ready)
        ziz_test::stop_hung("the created thread to report what it sees", ziz_test::kWaitMs);
    return future.get();
}

/* Joins a joinable thread; a detached one leaves by itself. */
void finish(uint64_t id, bool joinable)
{
    // A joinable thread must be joined exactly once to release it, while joining a detached one is
    // not permitted. The join goes through finishes so that it is waited for under a name that
    // says what was going on.
    if (joinable) {
        ziz_test::finishes("the join of the created thread",
                           [id] { EXPECT_EQ(os_thread_join(id), 0); });
    }
}

// The baseline for "not bound": on Linux a new thread inherits the mask of its creator. The tests
// never bind the main test thread itself, so its mask stays what the process was given.
std::set<int> allowed_cpus() { return affinity_of_self(); }

// Lets a test skip where the process is confined to fewer CPUs, for example in a container.
// Binding to a CPU outside the mask would leave the thread unbound and make the expected sets
// wrong.
bool cpus_allowed(std::initializer_list<int> cpus)
{
    std::set<int> allowed = allowed_cpus();
    for (int c : cpus) {
        if (allowed.count(c) == 0) {
            return false;
        }
    }
    return true;
}

/* Saves the OS settings and the placement state; restores them after. */
class ThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The whole settings structure is copied before a test changes anything, so a test may set
        // cpu_percent or worker_stack_size freely without undoing it.
        saved_ = *global_os_var_get();
        os_thread_placement_reset(0);
    }
    void TearDown() override
    {
        // Platform calls, session accessors, placement counters and settings are shared by the
        // whole process. Each is put back here even after a failed check, as a leftover would
        // change what the next test sees.
        seam_.restore();
        os_thread_sess_access_set(nullptr);
        os_thread_placement_reset(0);
        *global_os_var_get() = saved_;
    }

    /* Creates one thread through the detached or joinable family and
       answers what it saw. */
    Seen create_and_see(const char* name, bool joinable = false,
                        uint16_t cpu = OS_THREAD_CPU_AUTO)
    {
        // The Probe lives in this frame and the thread writes to it, so the function must not
        // return before seen_of has the report. When creation fails no thread exists, and an empty
        // Seen is returned without waiting.
        Probe probe;
        int32_t out_id = 0;
        // The cpu argument reaches only the detached call; the joinable one takes no CPU, so
        // passing cpu together with joinable = true has no effect.
        uint64_t id = joinable ? os_thread_create_2_ex(Probe::run, &probe, &out_id, name)
                               : os_thread_create_low(Probe::run, &probe, &out_id, name, 0, cpu);
        EXPECT_NE(id, OS_THREAD_CREATE_FAILED) << name;
        if (id == OS_THREAD_CREATE_FAILED) {
            return {};
        }
        // The id handed out is the low 32 bits of the 64-bit thread handle, read as signed. A
        // handle 0x7F129ABCD700 gives 0x9ABCD700, which is negative, so the sign of out_id says
        // nothing about success.
        EXPECT_EQ(out_id, static_cast<int32_t>(static_cast<uint32_t>(id)));
        Seen s = seen_of(probe);
        finish(id, joinable);
        return s;
    }

    os_var saved_{};
    ziz_test::ScopedSeam seam_;
};

// The last size that recording_stacksize was given. It holds one value, so it has to be read
// before the next thread is created.
std::atomic<size_t> g_stack_given{0};

// Notes the size and then makes the real call, so the thread does run on a stack of that size and
// both the request and the result can be checked.
int recording_stacksize(pthread_attr_t* attr, size_t size)
{
    g_stack_given = size;
    return pthread_attr_setstacksize(attr, size);
}

/* The size asked for is exact; the thread may get more under a sanitizer,
   which enlarges small stacks. */
TEST_F(ThreadTest, KindAndStackSizeFollowTheName)
{
    seam_.set<&ziz_sys_table::pthread_attr_setstacksize>(recording_stacksize);
    // The setting counts in units of 1024 bytes: 768 stands for 786432 bytes. It differs from the
    // 512 expected at the end of the test, which shows that the setting is really read.
    global_os_var_get()->worker_stack_size = 768;
    // The kind is found from a part of the name, not the whole: my_uthr_task_thread_7 is 'W' with
    // text on both sides, and zq_os_io_worker is 'I'. A near miss such as uthr_worker falls
    // through to 'X'.
    struct Case {
        const char* name;
        uint8_t kind;
        size_t stack;
    } const cases[] = {
        {"uthr_worker_thread", 'W', 768 * 1024},
        {"my_uthr_task_thread_7", 'W', 768 * 1024},
        {"uthr_db_thread", 'W', 768 * 1024},
        {"lthd_worker_thread", 'W', 768 * 1024},
        {"thrd_worker_thread", 'W', 768 * 1024},
        {"os_io_thread", 'I', 1048576},
        {"zq_os_io_worker", 'I', 1048576},
        {"zpi_tcp_detect_thread", 'X', 1048576},
        {"vioudp_detect_thread", 'X', 1048576},
        {"uthr_worker", 'X', 1048576},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_thread_kind_from_name(c.name), c.kind) << c.name;
        EXPECT_EQ(os_thread_stack_size_of_kind(c.kind), c.stack) << c.name;
        for (bool joinable : {false, true}) {
            // Cleared before each creation, so that a creation which never asks for a stack size
            // leaves 0 and fails the check instead of passing on the value of the previous round.
            g_stack_given = 0;
            EXPECT_GE(create_and_see(c.name, joinable).stack, c.stack) << c.name;
            EXPECT_EQ(g_stack_given.load(), c.stack) << c.name;
        }
    }
    EXPECT_EQ(os_thread_kind_from_name(nullptr), 'X');
    // Back to the value found at the start of the test, for which 512 KB is expected. The check
    // therefore depends on the process still having its initial setting when the test begins.
    global_os_var_get()->worker_stack_size = saved_.worker_stack_size;
    EXPECT_EQ(os_thread_stack_size_of_kind('W'), 512u * 1024);
}

TEST_F(ThreadTest, EveryCreateFamilyStartsTheThread)
{
    // Families 0 and 1 create detached threads, 2 and 3 joinable ones. Family 3 repeats the call
    // of family 2 with a null id pointer, to show that the caller may leave the id out.
    for (int family = 0; family < 4; ++family) {
        Probe probe;
        int32_t out_id = -7;
        uint64_t id = OS_THREAD_CREATE_FAILED;
        switch (family) {
        case 0: id = os_thread_create(Probe::run, &probe, &out_id, "zpi_tcp_detect_thread"); break;
        case 1: id = os_thread_create_2(Probe::run, &probe, &out_id, "vioudp_detect_thread"); break;
        case 2: id = os_thread_create_2_ex(Probe::run, &probe, &out_id, "os_io_thread"); break;
        default: id = os_thread_create_2_ex(Probe::run, &probe, nullptr, "os_io_thread"); break;
        }
        ASSERT_NE(id, OS_THREAD_CREATE_FAILED) << family;
        // With a null pointer nothing is written to out_id, which would still be -7, so there is
        // nothing to compare.
        if (family != 3) {
            EXPECT_EQ(out_id, static_cast<int32_t>(static_cast<uint32_t>(id))) << family;
        }
        Seen s = seen_of(probe);
        EXPECT_NE(s.tid, os_thread_self_id()) << family;
        EXPECT_GT(s.tid, 0) << family;
        finish(id, family >= 2);
    }
}

// The thread is held by its extra work until go is set. A handle may only be queried while its
// thread exists, and a detached thread that had already ended would make both the attribute query
// and the alive check meaningless.
TEST_F(ThreadTest, DetachedAndJoinableStates)
{
    for (bool joinable : {false, true}) {
        std::atomic<bool> go{false};
        Probe probe;
        // The lambda refers to go by reference, and go lives in this loop round. It is set and the
        // report awaited before the round ends, so the thread is past this wait by then.
        probe.extra = [&] { ziz_test::wait_until([&] { return go.load(); }); };
        uint64_t id = joinable ? os_thread_create_2_ex(Probe::run, &probe, nullptr, "x")
                               : os_thread_create_2(Probe::run, &probe, nullptr, "x");
        ASSERT_NE(id, OS_THREAD_CREATE_FAILED);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(static_cast<pthread_t>(id), &attr), 0);
        int state = -1;
        pthread_attr_getdetachstate(&attr, &state);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(state, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
        EXPECT_EQ(os_thread_is_alive(id), 1);
        go = true;
        seen_of(probe);
        if (joinable) {
            /* An ended thread that is not yet joined is no longer alive. */
            ziz_test::wait_until([&] { return os_thread_is_alive(id) != 1; });
            // The wait above has its result ignored, so this line gives the verdict. It also
            // demands exactly 0, not merely something other than 1. The check is confined to
            // joinable threads, whose handle stays valid until the join.
            EXPECT_EQ(os_thread_is_alive(id), 0);
            finish(id, true);
        }
    }
}

/* Placement under a faked CPU count; the CPUs that the cases bind to must
   be allowed to this process. */
TEST_F(ThreadTest, WorkersAreSpreadRoundRobin)
{
    if (!cpus_allowed({0, 1, 2, 3})) {
        GTEST_SKIP() << "needs CPUs 0-3";
    }
    const std::set<int> all = allowed_cpus();
    // The faked count of 8 with a share of 50 % gives 8 * 50 / 100 = 4 CPUs for the round. The
    // fifth worker wraps: 4 % 4 = 0.
    os_thread_placement_reset(8);
    global_os_var_get()->cpu_percent = 50;  /* n = 4 */
    for (int expected : {0, 1, 2, 3, 0}) {
        EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, std::set<int>{expected});
    }
    /* The I/O and other threads share their own round. */
    EXPECT_EQ(create_and_see("os_io_thread").cpus, std::set<int>{0});
    EXPECT_EQ(create_and_see("zpi_tcp_detect_thread").cpus, std::set<int>{1});
    EXPECT_EQ(create_and_see("os_io_thread").cpus, std::set<int>{2});
    /* The joinable family keeps its own counters. */
    EXPECT_EQ(create_and_see("uthr_worker_thread", true).cpus, std::set<int>{0});
    EXPECT_EQ(create_and_see("os_io_thread", true).cpus, std::set<int>{0});
    // Five detached workers came before, so this one is number 5 counted from 0 and 5 % 4 = 1. Had
    // the joinable worker just created moved the same counter, CPU 2 would be seen here.
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, std::set<int>{1});

    // The reset also starts the rounds again: the next detached worker would have gone to CPU 2,
    // and after this call it goes to CPU 0.
    os_thread_placement_reset(8);
    global_os_var_get()->cpu_percent = 100;  /* n = m: only workers are bound */
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, std::set<int>{0});
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, std::set<int>{1});
    EXPECT_EQ(create_and_see("os_io_thread").cpus, all);
    EXPECT_EQ(create_and_see("zpi_tcp_detect_thread").cpus, all);
    EXPECT_EQ(create_and_see("os_io_thread", true).cpus, all);
}

// Each case works out to a share of one CPU: 4 * 30 / 100 is 1.2, cut to 1; 2 * 50 / 100 is 1; 1 *
// 100 / 100 is 1. A round of one CPU always lands on CPU 0, however far its counter has moved.
TEST_F(ThreadTest, SmallShareBindsEveryAutomaticThreadToCpuZero)
{
    if (!cpus_allowed({0, 3})) {
        GTEST_SKIP() << "needs CPUs 0 and 3";
    }
    struct Case {
        int32_t m;
        int32_t percent;
    } const cases[] = {{4, 30}, {2, 50}, {1, 100}};
    for (const auto& c : cases) {
        os_thread_placement_reset(c.m);
        global_os_var_get()->cpu_percent = c.percent;
        for (const char* name : {"uthr_worker_thread", "uthr_worker_thread", "os_io_thread",
                                 "vioudp_detect_thread", "os_io_thread"}) {
            std::set<int> expected = {0};
            // In the last case the share equals the full count, and then threads other than
            // workers are left alone. Workers are still bound, so for them CPU 0 remains the
            // expected answer.
            if (c.m == 1 && std::string(name) != "uthr_worker_thread") {
                expected = allowed_cpus();  /* n = m = 1: not bound */
            }
            EXPECT_EQ(create_and_see(name).cpus, expected) << c.m << " " << c.percent << name;
        }
        /* A given CPU wins over the round. */
        EXPECT_EQ(create_and_see("os_io_thread", false, 3).cpus,
                  c.m == 1 ? allowed_cpus() : std::set<int>{3});
        // A worker is bound in all three cases, including the one where the share equals the
        // count. CPU 3 lies beyond the faked counts 2 and 1, so the count limits the round but not
        // a CPU given by the caller.
        EXPECT_EQ(create_and_see("uthr_worker_thread", false, 3).cpus, std::set<int>{3});
    }
}

TEST_F(ThreadTest, NoShareMeansNoAffinityUnlessACpuIsGiven)
{
    if (!cpus_allowed({0, 2})) {
        GTEST_SKIP() << "needs CPUs 0 and 2";
    }
    const std::set<int> all = allowed_cpus();
    os_thread_placement_reset(8);
    // A share of 0 % leaves no CPU for the round. Both kinds and both families are tried, as each
    // family has its own counters and could go wrong separately.
    global_os_var_get()->cpu_percent = 0;
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, all);
    EXPECT_EQ(create_and_see("os_io_thread").cpus, all);
    EXPECT_EQ(create_and_see("uthr_worker_thread", true).cpus, all);
    EXPECT_EQ(create_and_see("zpi_tcp_detect_thread", true).cpus, all);
    /* A given CPU takes a share of 1 %: n = 1, so even I/O threads bind. */
    EXPECT_EQ(create_and_see("os_io_thread", false, 2).cpus, std::set<int>{2});
    // The CPU is taken as given and not reduced to the share: with n = 1 the round itself could
    // only ever have answered CPU 0.
    EXPECT_EQ(create_and_see("uthr_worker_thread", false, 2).cpus, std::set<int>{2});
}

/* A CPU beyond the set, or one this process may not use, leaves the
   thread unbound instead of failing the creation. */
TEST_F(ThreadTest, UnusableCpuLeavesTheThreadUnbound)
{
    const std::set<int> all = allowed_cpus();
    global_os_var_get()->cpu_percent = 50;
    os_thread_placement_reset(2);
    // 1023 is the last index a cpu_set_t of 1024 bits can hold, so it can be asked for and is
    // refused where the machine has no such CPU. 4000 in the next line does not fit into the set
    // at all.
    EXPECT_EQ(create_and_see("uthr_worker_thread", false, 1023).cpus, all);
    EXPECT_EQ(create_and_see("uthr_worker_thread", false, 4000).cpus, all);
}

// Works without a faked count, so the expectation must hold on any machine. A share of 100 % does
// that, because the share then equals whatever count is found.
TEST_F(ThreadTest, CpuCountIsTakenOncePerFamily)
{
    global_os_var_get()->cpu_percent = 100;
    os_thread_placement_reset(0);
    /* The first creation counts the real CPUs; with n = m the I/O thread
       is then unbound, whatever the machine has. */
    EXPECT_EQ(create_and_see("os_io_thread").cpus, allowed_cpus());
    EXPECT_EQ(create_and_see("os_io_thread", true).cpus, allowed_cpus());
}

TEST_F(ThreadTest, HostChoosesTheCpuThroughSlot25)
{
    if (!cpus_allowed({1})) {
        GTEST_SKIP() << "needs CPU 1";
    }
    global_os_var_get()->cpu_percent = 50;
    os_thread_placement_reset(8);
    // Only its address matters: the test checks that the host gets the same pointer that the
    // caller passed in.
    int context = 0;
    {
        // The fake host serves for this inner block only. Its end takes the slots away, and the
        // second half of the test then runs without a host.
        ziz_test::FakeOsHost host;
        // Slot 25 answers the CPU to use. Without it the first thread of this round would go to
        // CPU 0, so seeing CPU 1 proves that the host was asked.
        host.set_answer(25, 1);
        Probe probe;
        int32_t out_id = 0;
        uint64_t id = os_thread_create_with_cpu_bind(&context, "zq_osio_thd", 7, Probe::run,
                                                     &probe, &out_id, "os_io_thread", 1);
        ASSERT_NE(id, OS_THREAD_CREATE_FAILED);
        Seen s = seen_of(probe);
        EXPECT_EQ(s.cpus, std::set<int>{1});
        ASSERT_EQ(host.calls(25), 1);
        auto call = host.last(25);
        EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(&context));
        // Text arguments are compared by content through texts, while args keeps the position of
        // each argument in the call; the 7 is therefore at index 2, behind the context and the
        // name.
        EXPECT_EQ(call.texts[0], "zq_osio_thd");
        EXPECT_EQ(call.args[2], 7u);
    }
    /* Without the slot the placement is automatic: n = 4, and the bound
       thread above counted in the I/O round. */
    Probe probe;
    ASSERT_NE(os_thread_create_with_cpu_bind(&context, "zq_osio_thd", 7, Probe::run, &probe,
                                             nullptr, "os_io_thread", 1),
              OS_THREAD_CREATE_FAILED);
    // The thread from the block above took position 0 of the I/O round although the host chose its
    // CPU. This one is at position 1, and 1 % 4 gives CPU 1.
    EXPECT_EQ(seen_of(probe).cpus, std::set<int>{1});
}

/* The seam's replacements; one test at a time uses them. */
std::atomic<int> g_create_calls{0};
// How many creations are still to be refused with EAGAIN. Each refusal takes one away, so 50 means
// that the call after the fiftieth refusal goes through.
std::atomic<int> g_eagain_left{0};
// Which step fails, in the order a creation takes them: 0 attribute init, 1 stack size, 2 detach
// state, 3 the creation itself. With -1 no step fails.
std::atomic<int> g_fail_step{-1};
// Given back as the return value of the failing call, the way pthread functions report errors, and
// not through errno.
std::atomic<int> g_fail_errno{0};

// Counts each attempt, refused ones included. The EAGAIN budget is used up first, then step 3 may
// fail, and only after that is a real thread created.
int counting_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                    void* argument)
{
    ++g_create_calls;
    if (g_eagain_left.load() > 0) {
        --g_eagain_left;
        return EAGAIN;
    }
    if (g_fail_step.load() == 3) {
        return g_fail_errno.load();
    }
    return pthread_create(thread, attr, start, argument);
}
int failing_attr_init(pthread_attr_t* attr)
{
    return g_fail_step.load() == 0 ? g_fail_errno.load() : pthread_attr_init(attr);
}
int failing_stacksize(pthread_attr_t* attr, size_t size)
{
    return g_fail_step.load() == 1 ? g_fail_errno.load() : pthread_attr_setstacksize(attr, size);
}
int failing_detach(pthread_attr_t* attr, int state)
{
    return g_fail_step.load() == 2 ? g_fail_errno.load() : pthread_attr_setdetachstate(attr, state);
}
// Refuses without looking at its arguments. It is installed alone, not by install_failing_calls,
// because an affinity failure must not stop the creation.
int failing_setaffinity(pthread_attr_t*, size_t, const cpu_set_t*) { return EINVAL; }
int failing_getattr(pthread_t, pthread_attr_t*) { return ENOMEM; }
int failing_getaffinity(const pthread_attr_t*, size_t, cpu_set_t*) { return EINVAL; }

// Puts in the replacements once; afterwards the g_ variables steer them. With g_fail_step at -1
// and no EAGAIN budget they pass straight through to the real functions.
void install_failing_calls(ziz_test::ScopedSeam& seam)
{
    seam.set<&ziz_sys_table::pthread_attr_init>(failing_attr_init);
    seam.set<&ziz_sys_table::pthread_attr_setstacksize>(failing_stacksize);
    seam.set<&ziz_sys_table::pthread_attr_setdetachstate>(failing_detach);
    seam.set<&ziz_sys_table::pthread_create>(counting_create);
}

/* The event log of a private instance, switched on for the life of the
   object, which then puts the settings back; text() is everything its log
   files hold. */
class ElogCapture {
public:
    ElogCapture() : saved_(global_elog_var)
    {
        // The log is looked for in a log directory beside bin, so a made-up executable path inside
        // the temporary directory keeps it there. The path has to be in place before
        // elog_dll_var_init starts the log.
        host_.set_exe_path(dir_.path() + "/bin/zq");
        elog_dll_var_init(1, 0, "zq", "threads", static_cast<int32_t>(getpid()), 0);
    }
    // The body runs before the members are destroyed, so the global settings stop pointing at this
    // log before the fake host and the temporary directory go away.
    ~ElogCapture() { global_elog_var = saved_; }
    // A copy would put the saved settings back a second time, possibly in the middle of another
    // capture.
    ElogCapture(const ElogCapture&) = delete;
    ElogCapture& operator=(const ElogCapture&) = delete;

    // With the error code a missing log directory gives an empty text instead of an exception.
    // Files come in no fixed order, so callers should search for pieces of text and not compare
    // the whole.
    std::string text() const
    {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/log", ec)) {
            std::ifstream in(entry.path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

private:
    elog_var saved_;
    ziz_test::TempDir dir_;
    ziz_test::FakeElogHost host_;
};

/* Creation through the failing platform calls, with printing on. */
class LoggedThreadTest : public ThreadTest {
protected:
    void SetUp() override
    {
        // The base comes first, as it saves the settings. The g_ variables outlive a test and are
        // cleared before the replacements that read them are installed.
        ThreadTest::SetUp();
        g_create_calls = 0;
        g_eagain_left = 0;
        g_fail_step = -1;
        g_fail_errno = 0;
        install_failing_calls(seam_);
        aq_enable_print();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers everything
    // the test does in between.
    ElogCapture log_;
};

TEST_F(LoggedThreadTest, ReportingFamiliesLogTheFailure)
{
    // With the last step failing no thread ever starts, which is why the calls below can pass a
    // null argument to Probe::run.
    g_fail_step = 3;
    g_fail_errno = EPERM;
    int32_t out_id = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(os_thread_create_2(Probe::run, nullptr, &out_id, "zpi_tcp_detect_thread"),
              OS_THREAD_CREATE_FAILED);
    EXPECT_EQ(os_thread_create_2_ex(Probe::run, nullptr, &out_id, "os_io_thread"),
              OS_THREAD_CREATE_FAILED);
    EXPECT_EQ(os_thread_create_with_cpu_bind(nullptr, "t", 0, Probe::run, nullptr, &out_id,
                                             "vioudp_detect_thread", 0),
              OS_THREAD_CREATE_FAILED);
    std::string printed = testing::internal::GetCapturedStderr();
    // The id pointer is written on success only; after three failures the 5 is still there.
    EXPECT_EQ(out_id, 5);
    // The texts appear in call order. The middle one comes from the joinable family and carries no
    // error description.
    EXPECT_EQ(printed,
              "pthread_create error in os_thread_create!: Operation not permitted\n"
              "pthread_create error in os_thread create with 1!\n"
              "pthread_create error in os_thread_create!: Operation not permitted\n");
    std::string text = log_.text();
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find("Fail to create thread zpi_tcp_detect_thread errno:1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Fail to create thread os_io_thread errno:1\n"), std::string::npos)
        << text;
    // The variant with a CPU bind prints its failure but does not log the thread name, unlike the
    // two calls before it. The caller learns of it from the return value.
    EXPECT_EQ(text.find("vioudp_detect_thread"), std::string::npos) << text;
}

/* Each creation step made to fail, with what is printed without the halt
   flag and what the stop logs with it. */
struct StepFailure {
    int step;
    int e;
    const char* printed;
    const char* halted;
};
// The printed text ends in the system's description of the error, the halted one in its number,
// such as 12 for ENOMEM on Linux. Steps 1 and 2 share the number 22, so the name of the failing
// call tells them apart.
const StepFailure kStepFailures[] = {
    {0, ENOMEM, "pthread_attr_init error in os_thread_create!: Cannot allocate memory\n",
     "pthread_attr_init error in os_thread_create with errno 12"},
    {1, EINVAL, "pthread_attr_setstacksize error in os_thread_create!: Invalid argument\n",
     "pthread_attr_setstacksize error in os_thread_create with errno 22"},
    {2, EINVAL, "pthread_attr_setdetachstate error in os_thread_create!: Invalid argument\n",
     "pthread_attr_setdetachstate error in os_thread_create with errno 22"},
    {3, EPERM, "pthread_create error in os_thread_create!: Operation not permitted\n",
     "pthread_create error in os_thread_create with errno 1"},
};

TEST_F(LoggedThreadTest, HaltingFamiliesStopTheProcess)
{
    // The fast style forks the running process: the child inherits the installed replacements and
    // g_fail_step, and writes to the log directory that log_ reads afterwards. A child started
    // afresh would build a fixture and a log of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : kStepFailures) {
        g_fail_step = c.step;
        g_fail_errno = c.e;
        EXPECT_EXIT(os_thread_create(Probe::run, nullptr, nullptr, "zpi_tcp_detect_thread"),
                    testing::ExitedWithCode(255), "");
        EXPECT_NE(log_.text().find(c.halted), std::string::npos) << c.halted;
    }
    g_fail_step = 3;
    g_fail_errno = EAGAIN;
    // The refusals come from step 3 here and never run out, so no retry can succeed. The log must
    // then name errno 11, which is EAGAIN on Linux.
    g_eagain_left = 0;
    EXPECT_EXIT(os_thread_create_low2_ex(Probe::run, nullptr, nullptr, 'W', 1, nullptr),
                testing::ExitedWithCode(255), "");
    EXPECT_NE(log_.text().find("pthread_create error in os_thread_create with errno 11"),
              std::string::npos);
}

// Fifty refusals and one success make 51 calls. The lower bound of 500 ms means that the pauses
// between them average at least 10 ms; retrying in a tight loop would fail the test.
TEST_F(LoggedThreadTest, CreationRetriesWhileShortOfResources)
{
    g_eagain_left = 50;
    Probe probe;
    auto start = Clock::now();
    uint64_t id = os_thread_create_2(Probe::run, &probe, nullptr, "zpi_tcp_detect_thread");
    int64_t elapsed = thread_ms_since(start);
    ASSERT_NE(id, OS_THREAD_CREATE_FAILED);
    seen_of(probe);
    EXPECT_EQ(g_create_calls.load(), 51);
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 5000);
}

TEST_F(LoggedThreadTest, FailedStepsAreReportedWithTheirTexts)
{
    for (const auto& c : kStepFailures) {
        g_fail_step = c.step;
        g_fail_errno = c.e;
        // The -1 and the 77 below are marks: the error must replace the first, and a failed
        // creation must leave the second alone.
        int32_t e = -1;
        int32_t out_id = 77;
        testing::internal::CaptureStderr();
        uint64_t id = os_thread_create_low2(Probe::run, nullptr, &out_id, 'X', 0,
                                            OS_THREAD_CPU_AUTO, &e);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(id, OS_THREAD_CREATE_FAILED) << c.step;
        EXPECT_EQ(e, c.e) << c.step;
        EXPECT_EQ(errno, c.e) << c.step;
        EXPECT_EQ(out_id, 77) << c.step;
        EXPECT_EQ(printed, c.printed);

        /* The joinable family differs only in the text of the last step. */
        e = -1;
        testing::internal::CaptureStderr();
        // Asks for kind 'W' where the call above used 'X', so the steps are seen to fail alike for
        // both kinds. A null id pointer is accepted on the failure path too.
        id = os_thread_create_low2_ex(Probe::run, nullptr, nullptr, 'W', 0, &e);
        printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(id, OS_THREAD_CREATE_FAILED) << c.step;
        EXPECT_EQ(e, c.e) << c.step;
        EXPECT_EQ(printed, c.step == 3 ? "pthread_create error in os_thread create with 1!\n"
                                       : c.printed);
    }
}

TEST_F(LoggedThreadTest, RetriesGiveUpAfterFifty)
{
    // Far more refusals than can be used up: the first attempt and fifty retries make 51 calls and
    // leave 949. The caller then gets EAGAIN like any other error, since the halt flag is 0.
    g_eagain_left = 1000;
    int32_t e = 0;
    testing::internal::CaptureStderr();
    uint64_t id = os_thread_create_low2(Probe::run, nullptr, nullptr, 'X', 0, OS_THREAD_CPU_AUTO,
                                        &e);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(id, OS_THREAD_CREATE_FAILED);
    EXPECT_EQ(e, EAGAIN);
    EXPECT_EQ(g_create_calls.load(), 51);
    EXPECT_EQ(printed, "pthread_create error in os_thread_create!: Resource temporarily unavailable\n");
}

TEST_F(LoggedThreadTest, AffinityFailureStartsTheThreadUnbound)
{
    if (!cpus_allowed({0})) {
        GTEST_SKIP() << "needs CPU 0";
    }
    // Takes out the replacements that SetUp installed, so that setting the affinity is the one
    // call that fails.
    seam_.restore();
    seam_.set<&ziz_sys_table::pthread_attr_setaffinity_np>(failing_setaffinity);
    os_thread_placement_reset(2);
    global_os_var_get()->cpu_percent = 50;
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, allowed_cpus());
    seam_.restore();
    // The counterpart with the real call: 2 * 50 / 100 = 1, so the worker must be on CPU 0. This
    // shows that the settings do ask for binding and that the result above was due to the failure.
    EXPECT_EQ(create_and_see("uthr_worker_thread").cpus, std::set<int>{0});
}

TEST_F(ThreadTest, SleepsForTheGivenTime)
{
    // One start covers three sleeps of zero, which together must stay below the limit for a prompt
    // return.
    auto start = Clock::now();
    os_thread_sleep(0);
    os_thread_sleep_low(0);
    EXPECT_EQ(os_thread_sleep_us(0), 0);
    EXPECT_LT(thread_ms_since(start), ziz_test::kPromptMs);

    // The times lie on both sides of one second because nanosleep takes seconds and nanoseconds
    // apart, with the latter below 1000000000. 1050 ms has to become 1 s and 50000000 ns; 1200000
    // us becomes 1 s and 200000000 ns.
    struct Case {
        std::function<void()> sleep;
        int64_t at_least_ms;
    } const cases[] = {
        {[] { os_thread_sleep(1050); }, 1050},
        {[] { os_thread_sleep_low(30); }, 30},
        {[] { EXPECT_EQ(os_thread_sleep_us(1200000), 0); }, 1200},
        {[] { EXPECT_EQ(os_thread_sleep_us(20000), 0); }, 20},
    };
    for (const auto& c : cases) {
        start = Clock::now();
        c.sleep();
        int64_t elapsed = thread_ms_since(start);
        EXPECT_GE(elapsed, c.at_least_ms);
        EXPECT_LT(elapsed, c.at_least_ms + ziz_test::kPromptMs);
    }
}

// Does nothing, but has to exist: an ignored signal would not interrupt the sleep, and the default
// action of SIGUSR1 would end the process.
void on_signal(int) {}

TEST_F(ThreadTest, InterruptedSleepIsLoggedAndNotResumed)
{
    ElogCapture log;
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    std::atomic<bool> sleeping{false};
    auto start = Clock::now();
    ziz_test::Thread sleeper("the sleeper", [&] {
        sleeping = true;
        os_thread_sleep(5000);
    });
    /* A signal sent before it sleeps would be lost: sent once the sleeper
       is asleep in the kernel. */
    ziz_test::await("the sleeper to fall asleep",
                    [&] { return sleeping.load() && sleeper.sleeping(); });
    // Sent to this one thread. A signal to the process could be taken by any thread that does not
    // block it, and the sleeper might sleep on.
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    sleeper.join();
    // A sleep taken up again after the signal would last at least 5000 ms from start, so staying
    // under 4500 shows that the rest was dropped.
    EXPECT_LT(thread_ms_since(start), 4500);
    // The old handler comes back only after the join, when no signal meant for the sleeper can
    // still be under way.
    sigaction(SIGUSR1, &old, nullptr);
    std::string text = log.text();
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find("nanosleep error! err no: 4, desc: Interrupted system call\n"),
              std::string::npos)
        << text;
}

TEST_F(ThreadTest, SelfIdIsTheKernelThreadId)
{
    EXPECT_EQ(os_thread_self_id(), static_cast<int32_t>(syscall(SYS_gettid)));
    // On Linux the first thread of a process has the process id as its thread id, so this holds
    // only when the tests run on the main thread.
    EXPECT_EQ(os_thread_self_id(), static_cast<int32_t>(getpid()));  /* the main thread */
    int32_t other = 0;
    ziz_test::finishes("a thread asking its own id", [&] { other = os_thread_self_id(); });
    EXPECT_NE(other, os_thread_self_id());
    EXPECT_GT(other, 0);
}

TEST_F(ThreadTest, SmallOperations)
{
    EXPECT_EQ(os_thread_set_priority(), 1);
    // The test goes on after this call, so it returns to its caller and does not end the thread.
    os_thread_end();
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    EXPECT_EQ(os_thread_sigmask(SIG_BLOCK, &block, &old), 0);
    sigset_t now;
    // With a null new set the mask is only read. The plain pthread call is used so that the
    // wrapper is not checked against itself.
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGUSR2), 1);
    // Unblocks SIGUSR2 again. The mask belongs to the test thread and would otherwise carry over
    // into later tests and the threads they create.
    EXPECT_EQ(os_thread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    /* A bad "how" is not reported. */
    EXPECT_EQ(os_thread_sigmask(12345, &block, nullptr), 0);
}

TEST_F(ThreadTest, AffinityOfTheCallingThread)
{
    std::set<int> allowed = allowed_cpus();
    if (!cpus_allowed({0, 1, 2, 3, 5})) {
        GTEST_SKIP() << "needs CPUs 0-3 and 5";
    }
    // One CPU answers its own number. A set with both 0 and 1 counts as unbound and answers
    // 0xFFFF, even if more CPUs such as 5 are in it.
    struct Case {
        std::vector<int> cpus;
        uint16_t answer;
    } const cases[] = {
        {{3}, 3},
        {{0}, 0},
        {{1}, 1},
        {{0, 1}, 0xFFFF},
        {{0, 1, 5}, 0xFFFF},
        /* Not a single CPU, but not CPUs 0 and 1 either: the highest. */
        {{2, 5}, 5},
        {{1, 2}, 2},
    };
    for (const auto& c : cases) {
        // A thread of its own for each case, so that the mask of the test thread stays whole. It
        // is bound by the plain pthread call, which keeps the query under test apart from
        // os_thread_set_affinity.
        ziz_test::finishes("a thread bound to the case's CPUs", [&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : c.cpus) {
                CPU_SET(cpu, &set);
            }
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            EXPECT_EQ(os_thread_getaffinity(), c.answer) << c.cpus.size();
        });
    }
    ziz_test::finishes("a thread that binds itself", [&] {
        EXPECT_EQ(os_thread_getaffinity(), allowed.count(0) && allowed.count(1) ? 0xFFFF : 0);
        // 0xFFFF is the mark for "no CPU": it is handed straight back and the mask stays as it
        // was, which the next line confirms.
        EXPECT_EQ(os_thread_set_affinity(0xFFFF), 0xFFFF);
        EXPECT_EQ(affinity_of_self(), allowed);
        EXPECT_EQ(os_thread_set_affinity(2), 0);
        EXPECT_EQ(affinity_of_self(), std::set<int>{2});
        EXPECT_EQ(os_thread_getaffinity(), 2);
        /* An empty set is refused and changes nothing. */
        EXPECT_EQ(os_thread_set_affinity(1024), EINVAL);
        EXPECT_EQ(affinity_of_self(), std::set<int>{2});
    });
}

TEST_F(ThreadTest, AffinityQueryFailuresAnswerUnbound)
{
    aq_enable_print();
    for (int which = 0; which < 2; ++which) {
        // Takes out the failure of the previous round, so that each message is tied to one failing
        // call.
        seam_.restore();
        if (which == 0) {
            seam_.set<&ziz_sys_table::pthread_getattr_np>(failing_getattr);
        } else {
            seam_.set<&ziz_sys_table::pthread_attr_getaffinity_np>(failing_getaffinity);
        }
        ziz_test::finishes("a thread asking its affinity", [&] {
            // The thread is truly bound to CPU 0 first. A working query would answer 0, so 0xFFFF
            // can come only from the failure path.
            ASSERT_EQ(os_thread_set_affinity(0), 0);
            testing::internal::CaptureStderr();
            EXPECT_EQ(os_thread_getaffinity(), 0xFFFF);
            std::ostringstream expected;
            // Built inside the thread because the message contains the pthread id of the caller,
            // which is not known outside.
            expected << "pthread_id: " << static_cast<long>(pthread_self())
                     << (which == 0 ? ", pthread_getattr_np failed\n"
                                    : ", pthread_attr_getaffinity_np failed\n");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), expected.str());
        });
    }
}

// The name as the kernel holds it, without the line end. The entry exists only while the thread
// does; for one that has ended the result is empty, so callers ask from inside the thread.
std::string comm_of(int32_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST_F(ThreadTest, RegistrationWithoutHostKeepsTheType)
{
    // A record of the kind a user of the module declares, with the common head first and private
    // data behind it. The 5 in own shows whether registration writes beyond the head.
    struct ThreadRec {
        os_thread_rec_head head;
        int64_t own;
    } rec{{nullptr}, 5};
    os_thread_info info{0};
    std::string comm;
    // Starts as something other than null, so that the null expected below must have been written
    // by the call.
    void* answer = reinterpret_cast<void*>(1);
    ziz_test::finishes("a thread that registers without a host", [&] {
        answer = os_thread_vtab_reg_ex(&rec, &info, 0x4000000000ull, "vioudp_detect_thread",
                                       "Thread for vioudp detect", THRD_NO_SESSION, __FILE__,
                                       __LINE__);
        // Read before the thread leaves, while its entry under /proc still exists.
        comm = comm_of(os_thread_self_id());
        os_thread_exit_ex();
    });
    EXPECT_EQ(answer, nullptr);
    // Linux keeps 15 characters of a thread name, so the 20 of vioudp_detect_thread are cut to
    // vioudp_detect_t.
    EXPECT_EQ(comm, "vioudp_detect_t");
    EXPECT_EQ(info.type, 0x4000000000ull);
    EXPECT_EQ(rec.head.info, &info);
    EXPECT_EQ(rec.own, 5);
    // Without a host the type is reached through the head of the record, which registration made
    // point to info. A null record answers 0.
    EXPECT_EQ(os_thread_thrd_type_get(&rec), 0x4000000000ull);
    EXPECT_EQ(os_thread_thrd_type_get(nullptr), 0u);
}

/* The host's session record as the accessors see it. */
struct FakeSession {
    int64_t id = 0;
    int16_t time_zone = 0;
    void* thread_info = nullptr;
    int32_t attached = 0;
    int32_t state = 0;
};

// The entries are matched by position: id, time zone, thread info setter, attached, state.
// Exchanging the last two would still compile, as both return the same type. The lambdas capture
// nothing, which lets them serve as plain function pointers.
const os_thread_sess_access kSessAccess = {
    [](void* s) { return static_cast<FakeSession*>(s)->id; },
    [](void* s) { return static_cast<FakeSession*>(s)->time_zone; },
    [](void* s, void* info) { static_cast<FakeSession*>(s)->thread_info = info; },
    [](void* s) { return static_cast<FakeSession*>(s)->attached; },
    [](void* s) { return static_cast<FakeSession*>(s)->state; },
};

TEST_F(ThreadTest, RegistrationWithHost)
{
    ziz_test::FakeOsHost host;
    os_thread_sess_access_set(&kSessAccess);
    int registration = 0;
    // The fake host stores answers as 64-bit integers, so the pointer is converted here and comes
    // back as the registration.
    host.set_answer(4, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&registration)));
    os_thread_info info{0};
    int thread_rec = 0;
    FakeSession session;
    std::string comm;
    void* answer = nullptr;
    ziz_test::finishes("a thread that registers with the host", [&] {
        answer = os_thread_vtab_reg_ex(&thread_rec, &info, 0x4000000000ull, "zq_osio_thd",
                                       "os io thread", &session, "io.cpp", 42);
        comm = comm_of(os_thread_self_id());
        os_thread_exit_ex();
    });
    EXPECT_EQ(answer, &registration);
    EXPECT_EQ(comm, "zq_osio_thd");
    ASSERT_EQ(host.calls(4), 1);
    auto call = host.last(4);
    EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(&thread_rec));
    EXPECT_EQ(call.args[1], reinterpret_cast<uintptr_t>(&info));
    EXPECT_EQ(call.args[2], 0x4000000000ull);
    EXPECT_EQ(call.texts, (std::vector<std::string>{"zq_osio_thd", "os io thread", "io.cpp"}));
    EXPECT_EQ(call.args[6], 42u);
    ASSERT_EQ(host.calls(10), 1);
    // Slot 10 receives what slot 4 answered, followed by the session, so the registration must
    // exist before the session is tied to it.
    EXPECT_EQ(host.last(10).args,
              (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(&registration),
                                     reinterpret_cast<uintptr_t>(&session)}));
    EXPECT_EQ(session.thread_info, &info);
    EXPECT_EQ(info.type, 0u);  /* the host keeps it */
    // os_thread_exit_ex gives up the registration through slot 5, the same slot that
    // os_thread_info_remove uses.
    EXPECT_EQ(host.calls(5), 1);

    /* Without a session, slot 10 is not called. */
    host.reset();
    ziz_test::finishes("a thread that registers without a session", [&] {
        answer = os_thread_vtab_reg_ex(&thread_rec, &info, 1, "zq_other", "d", THRD_NO_SESSION,
                                       "f", 1);
    });
    // The reset cleared the counted calls but not the answers that were set, so slot 4 still
    // answers the same registration.
    EXPECT_EQ(answer, &registration);
    EXPECT_EQ(host.calls(4), 1);
    EXPECT_EQ(host.calls(10), 0);
}

/* Every wrapper: what it answers without a host, and what the host slot
   receives and answers with one. */
TEST_F(ThreadTest, HostWrappersForwardOrAnswerFixedValues)
{
    /* Also a thread record without registration, for slot 17. */
    os_thread_rec_head ctx_object{nullptr};
    // The record has a null info, so the wrapper for slot 17 finds no type without a host and
    // answers 0.
    void* ctx = &ctx_object;
    const uint64_t c = reinterpret_cast<uintptr_t>(ctx);
    // Wrappers that return nothing are wrapped to return 0, so one loop can check them all.
    // answers is false for these and for slot 21, whose host answer is not passed on.
    struct Case {
        int slot;
        std::function<int64_t()> call;
        int64_t without_host;
        std::vector<uint64_t> args;
        bool answers;
    };
    // The arguments are what the slot gets, not always what the caller passed: slot 13 serves two
    // wrappers that add 'R' or 'S'. Negative numbers arrive widened with their sign, so -3 is
    // 0xFFFFFFFFFFFFFFFD.
    const std::vector<Case> cases = {
        {11, [&] { os_thread_sys_suspend_check_set(ctx, 1, 2, 3); return 0; }, 0, {c, 1, 2, 3}, false},
        {12, [&] { os_thread_sys_suspend_check_reset(ctx, 9); return 0; }, 0, {c, 9}, false},
        {13, [&] { return os_thread_sys_n_running_get(ctx, 4); }, 0, {c, 'R', 4}, true},
        {13, [&] { return os_thread_sys_n_suspend_get(ctx, 4); }, 0, {c, 'S', 4}, true},
        {14, [&] { return os_thread_is_running_set_inner(ctx, 2); }, 0, {c, 2}, true},
        {15, [&] { return os_thread_is_running_set_force_inner(ctx); }, 0, {c}, true},
        {16, [&] { return os_thread_is_running_reset_inner(ctx, 'S'); }, 0, {c, 'S'}, true},
        {16, [&] { return os_thread_is_running_reset_inner(ctx, -3); }, 0,
         {c, static_cast<uint64_t>(-3)}, true},
        {18, [&] { return os_thread_suspend_check_get(ctx); }, 0, {c}, true},
        {19, [&] { return os_thread_rlog_check_get(ctx); }, 0, {c}, true},
        {20, [&] { return os_thread_is_running_get(ctx); }, 'R', {c}, true},
        {21, [&] { return os_thread_sys_running_thrd_print(ctx, 6); }, 0, {c, 6}, false},
        {26, [&] { return os_thread_hpc_status_get(); }, 1, {}, true},
        {27, [&] { return os_thread_hpc_sub_status_get(); }, 0, {}, true},
        {30, [&] { os_thread_dthrd_sysst_inc(ctx, 1, 2, 3); return 0; }, 0, {c, 1, 2, 3}, false},
        {31, [&] { return os_thread_waiting_set(ctx, 0x1234, -2); }, 0,
         {c, 0x1234, static_cast<uint64_t>(-2)}, true},
        {32, [&] { os_thread_waiting_reset(ctx, -77); return 0; }, 0,
         {c, static_cast<uint64_t>(-77)}, false},
        {5, [&] { os_thread_info_remove(); return 0; }, 0, {}, false},
        {17, [&] { return static_cast<int64_t>(os_thread_thrd_type_get(ctx)); }, 0, {c}, true},
    };
    // Has to run before the fake host below exists, since these are the fixed answers given
    // without one.
    for (const auto& k : cases) {
        EXPECT_EQ(k.call(), k.without_host) << "slot " << k.slot;
    }
    ziz_test::FakeOsHost host;
    for (const auto& k : cases) {
        host.reset();
        host.set_answer(k.slot, 55);
        int64_t answer = k.call();
        EXPECT_EQ(answer, k.answers ? 55 : 0) << "slot " << k.slot;
        EXPECT_EQ(host.calls(k.slot), 1) << "slot " << k.slot;
        EXPECT_EQ(host.last(k.slot).args, k.args) << "slot " << k.slot;
        // Set back to 0 because a reset keeps answers, and a wrapper such as the sub-status one
        // depends on a second slot as well.
        host.set_answer(k.slot, 0);
    }
    /* The sub-status is asked only when the status slot is there. */
    host.reset();
    host.set_answer(27, 9);
    host.remove_slot(26);
    EXPECT_EQ(os_thread_hpc_sub_status_get(), 0);
    EXPECT_EQ(host.calls(27), 0);
}

TEST_F(ThreadTest, SuspensionPointPushesOnlyInTheCrashRecoveryState)
{
    ziz_test::FakeOsHost host;
    os_thread_sess_access_set(&kSessAccess);
    // The first two rows stop early, on a zero rlog check or a sub-status of 4. Status 1, an
    // unattached session or state 2 each still report but do not push. The push takes status 2, a
    // sub-status of 0 or 3, an attached session and state 3 together.
    struct Case {
        int32_t rlog;
        int32_t status;
        int32_t sub_status;
        int32_t attached;
        int32_t state;
        bool reports;  /* slots 16 and 14 */
        bool pushes;   /* slot 29 with -1513 */
    } const cases[] = {
        {0, 2, 0, 1, 3, false, false},
        {1, 2, 4, 1, 3, false, false},
        {1, 2, 3, 1, 3, true, true},
        {1, 2, 0, 1, 3, true, true},
        {1, 1, 0, 1, 3, true, false},
        {1, 2, 0, 0, 3, true, false},
        {1, 2, 0, 1, 2, true, false},
    };
    for (const auto& c : cases) {
        host.reset();
        host.set_answer(19, c.rlog);
        host.set_answer(26, c.status);
        host.set_answer(27, c.sub_status);
        FakeSession session;
        session.attached = c.attached;
        session.state = c.state;
        os_thread_suspend_if_necessary(&session);
        const uint64_t s = reinterpret_cast<uintptr_t>(&session);
        EXPECT_EQ(host.calls(29), c.pushes ? 1 : 0) << c.rlog << c.status << c.sub_status;
        if (c.pushes) {
            EXPECT_EQ(host.last(29).args, (std::vector<uint64_t>{s, static_cast<uint64_t>(-1513)}));
        }
        EXPECT_EQ(host.calls(16), c.reports ? 1 : 0);
        EXPECT_EQ(host.calls(14), c.reports ? 1 : 0);
        // Slot 16 resets the running state with 'S' and slot 14 sets it with 2. Counts and
        // arguments are checked here, not which of the two came first.
        if (c.reports) {
            EXPECT_EQ(host.last(16).args, (std::vector<uint64_t>{s, 'S'}));
            EXPECT_EQ(host.last(14).args, (std::vector<uint64_t>{s, 2}));
        }
    }
    /* Without session accessors the session never counts as attached. */
    os_thread_sess_access_set(nullptr);
    host.reset();
    host.set_answer(19, 1);
    host.set_answer(26, 2);
    host.set_answer(27, 0);
    // These values would push if the record were read directly. The session is known only through
    // the accessors, so without them the point reports and goes on.
    FakeSession session{0, 0, nullptr, 1, 3};
    os_thread_suspend_if_necessary(&session);
    EXPECT_EQ(host.calls(29), 0);
    EXPECT_EQ(host.calls(14), 1);
}

TEST(ThreadTlsTest, KeysHoldOneValuePerThread)
{
    uint32_t key = 0;
    ASSERT_EQ(os_tls_alloc_key(&key), 0);
    int a = 0;
    int b = 0;
    // A new key holds null until the thread sets a value; the second thread below finds null too,
    // although this one has stored a pointer by then.
    EXPECT_EQ(os_tls_get_value(key), nullptr);
    EXPECT_EQ(os_tls_set_value(key, &a), 0);
    ziz_test::finishes("a thread with its own keys", [&] {
        EXPECT_EQ(os_tls_get_value(key), nullptr);
        EXPECT_EQ(os_tls_set_value(key, &b), 0);
        EXPECT_EQ(os_tls_get_value(key), &b);
    });
    EXPECT_EQ(os_tls_get_value(key), &a);
    EXPECT_EQ(os_tls_free_key(key), 0);
    // A freed key is refused with a code of its own for each operation: -120 for freeing it again,
    // -121 for setting a value.
    EXPECT_EQ(os_tls_free_key(key), -120);
    EXPECT_EQ(os_tls_set_value(key, &a), -121);
}

TEST(ThreadTlsTest, RunningOutOfKeysAnswers119)
{
    std::vector<uint32_t> keys;
    uint32_t key = 0;
    int32_t r = 0;
    // Takes keys until the system has none left. The bound of 100000 ends the loop if the supply
    // never dries up, and the check for -119 then fails.
    while ((r = os_tls_alloc_key(&key)) == 0 && keys.size() < 100000) {
        keys.push_back(key);
    }
    EXPECT_EQ(r, -119);
    EXPECT_FALSE(keys.empty());
    // Keys are a resource of the whole process, so they must all go back, or later tests could not
    // get one. The allocation after the loop shows that freed keys can be used again.
    for (uint32_t k : keys) {
        EXPECT_EQ(os_tls_free_key(k), 0);
    }
    ASSERT_EQ(os_tls_alloc_key(&key), 0);
    EXPECT_EQ(os_tls_free_key(key), 0);
}

// Gives each test a fresh key in worker_index, the setting through which the thrd_ functions find
// the calling thread's record.
class ThrdTest : public ThreadTest {
protected:
    void SetUp() override
    {
        ThreadTest::SetUp();
        ASSERT_EQ(os_tls_alloc_key(&key_), 0);
        global_os_var_get()->worker_index = static_cast<int32_t>(key_);
    }
    void TearDown() override
    {
        // The record is taken out while its key is still valid. Only then is the key freed, and
        // the base puts worker_index back last.
        thrd_info_reset();
        os_tls_free_key(key_);
        ThreadTest::TearDown();
    }
    uint32_t key_ = 0;
};

TEST_F(ThrdTest, DisabledRecordDoesNothing)
{
    thrd_disable();
    thrd record;
    // A pattern that initialization would overwrite; finding 0x5A in mark afterwards shows that
    // the disabled call left the record alone.
    memset(&record, 0x5A, sizeof record);
    thrd_info_init(&record, &record);
    EXPECT_EQ(record.mark, 0x5A);
    EXPECT_EQ(os_tls_get_value(key_), nullptr);
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    EXPECT_EQ(thrd_get_sessid(), -1);
    EXPECT_EQ(thrd_get_pha(), nullptr);
    // While the record is off, the setters may still be called and have no effect, so callers need
    // not test the switch first.
    thrd_set_pha(&record);
    thrd_set_local_time_zone(60);
    EXPECT_EQ(record.mark, 0x5A);
    /* A record installed while on is not found while off. */
    thrd_enable();
    thrd_info_init(nullptr, &record);
    EXPECT_EQ(thrd_info_lookup(), &record);
    // Switching off hides the installed record from the lookup. The switch is the thread_info_on
    // setting, which is shared by all threads.
    thrd_disable();
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    EXPECT_EQ(global_os_var_get()->thread_info_on, 0);
    thrd_enable();
    EXPECT_EQ(global_os_var_get()->thread_info_on, 1);
}

TEST_F(ThrdTest, RecordCarriesSessionZoneAndPha)
{
    thrd_enable();
    os_thread_sess_access_set(&kSessAccess);
    int context = 0;
    thrd record;
    // Filled with junk so that the zeros and nulls checked below must have been written by
    // thrd_info_init.
    memset(&record, 0x5A, sizeof record);
    thrd_info_init(&context, &record);
    EXPECT_EQ(thrd_info_lookup(), &record);
    EXPECT_EQ(os_tls_get_value(key_), &record);
    EXPECT_EQ(record.thread_id, os_thread_self_id());
    EXPECT_EQ(record.sessid, -1);
    EXPECT_EQ(record.mark, 'N');
    EXPECT_EQ(record.local_time_zone, 0);
    EXPECT_EQ(record.pha, nullptr);
    EXPECT_EQ(record.context, &context);
    for (uint8_t byte : record.host_area) {
        EXPECT_EQ(byte, 0);
    }

    FakeSession session;
    // Needs more than 32 bits, so an id cut to an int32_t on the way would come out as 0x23456789.
    session.id = 0x123456789ll;
    session.time_zone = -330;
    thrd_set_sessid(&session);
    EXPECT_EQ(thrd_get_sessid(), 0x123456789ll);
    // Setting the session also copies its time zone into the record, through the accessors. A
    // later change of the zone affects the record alone.
    EXPECT_EQ(record.local_time_zone, -330);
    thrd_set_local_time_zone(480);
    EXPECT_EQ(record.local_time_zone, 480);
    thrd_reset_sessid();
    EXPECT_EQ(thrd_get_sessid(), -1);
    // Dropping the session clears the id only; the zone of 480 stays in the record.
    EXPECT_EQ(record.local_time_zone, 480);
    // A real session is set again first, so that THRD_NO_SESSION has an id to clear and the -1 is
    // not just left over from the reset.
    thrd_set_sessid(&session);
    thrd_set_sessid(THRD_NO_SESSION);
    EXPECT_EQ(thrd_get_sessid(), -1);

    int pha = 0;
    thrd_set_pha(&pha);
    EXPECT_EQ(thrd_get_pha(), &pha);
    EXPECT_EQ(record.pha, &pha);

    /* Each thread has its own record. */
    ziz_test::finishes("a thread with its own record", [&] {
        EXPECT_EQ(thrd_info_lookup(), nullptr);
        EXPECT_EQ(thrd_get_sessid(), -1);
        thrd other;
        thrd_info_init(nullptr, &other);
        thrd_set_sessid(&session);
        EXPECT_EQ(thrd_get_sessid(), 0x123456789ll);
        EXPECT_EQ(other.thread_id, os_thread_self_id());
        // The record lives on this thread's stack, so it is taken out before the lambda returns
        // and the stack frame goes.
        thrd_info_reset();
        EXPECT_EQ(thrd_info_lookup(), nullptr);
    });
    // What the other thread set and reset went to its own record; this one is still installed and
    // still has no session.
    EXPECT_EQ(thrd_info_lookup(), &record);
    EXPECT_EQ(thrd_get_sessid(), -1);

    // Initializing with a null record takes the installed one out. Setting pha after that goes
    // nowhere, and reading it answers null.
    thrd_info_init(&context, nullptr);
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    thrd_set_pha(&pha);
    EXPECT_EQ(thrd_get_pha(), nullptr);
}

}  // namespace
