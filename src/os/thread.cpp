/* Threads of the system. Creation picks the stack size and CPU placement by
   the thread's kind, retries while the system is short of resources, and
   stops the process or reports on failure. The host wrappers only forward
   to their hook slots, answering fixed values without a host; the per-
   thread record hangs from the host's thread-specific key. */
#include "os/thread.h"

#include <errno.h>
#include <stddef.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string_view>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/os_settings.h"

namespace {

// Starts detached and joinable threads through one shared routine, create_thread; the public
// creation calls differ in the Placement they pass, in whether a failure halts the process and in
// how it is logged. The host wrappers read global_os_hook when called and reach session fields
// through the accessors in g_sess_access. The thrd functions work on a caller-owned record that
// thrd_info_init installs and thrd_info_lookup finds again, and they act only while the switch set
// by thrd_enable is on.
constexpr uint64_t kOtherStackBytes = 1048576;
constexpr int kCreateRetries = 50;
constexpr uint32_t kCreateRetryMs = 10;
constexpr int32_t kMsgCreateFailed = 318;
constexpr int kCpuSetCpus = 1024;

constexpr std::array<std::string_view, 5> kWorkerNames = {
    "uthr_worker_thread", "uthr_task_thread", "uthr_db_thread", "lthd_worker_thread",
    "thrd_worker_thread"};

/* Placement state of one creation family. Updated without a lock, as the
   counters are only a spread: racing creators may share a CPU. */
struct Placement {
    // Zero or less means not known yet; choose_cpu then asks cpu_get_cpu_num and keeps the answer.
    std::atomic<int32_t> cpu_count{0};
    // Workers rotate on a counter of their own, while choose_cpu adds up io and other, so those
    // two share one rotation.
    std::atomic<uint32_t> workers{0};
    std::atomic<uint32_t> io{0};
    std::atomic<uint32_t> other{0};

    void reset(int32_t m)
    {
        cpu_count.store(m, std::memory_order_relaxed);
        workers.store(0, std::memory_order_relaxed);
        io.store(0, std::memory_order_relaxed);
        other.store(0, std::memory_order_relaxed);
    }
};

Placement g_detached;
Placement g_joinable;

// The values index kStepTexts, so both lists must keep the same order.
enum Step { kStepAttrInit, kStepStackSize, kStepDetach, kStepCreate };

struct StepTexts {
    const char* halt_format;
    const char* perror_text;
};

constexpr StepTexts kStepTexts[] = {
    {"pthread_attr_init error in os_thread_create with errno %d",
     "pthread_attr_init error in os_thread_create!"},
    {"pthread_attr_setstacksize error in os_thread_create with errno %d",
     "pthread_attr_setstacksize error in os_thread_create!"},
    {"pthread_attr_setdetachstate error in os_thread_create with errno %d",
     "pthread_attr_setdetachstate error in os_thread_create!"},
    {"pthread_create error in os_thread_create with errno %d",
     "pthread_create error in os_thread_create!"},
};

/* The CPU to bind a new thread to, or OS_THREAD_CPU_AUTO for none. */
uint16_t choose_cpu(Placement& state, uint8_t kind, uint16_t cpu, bool joinable)
{
    int32_t m = state.cpu_count.load(std::memory_order_relaxed);
    if (m <= 0) {
        m = cpu_get_cpu_num();
        state.cpu_count.store(m, std::memory_order_relaxed);
    }
    int64_t p = global_os_var_get()->cpu_percent;
    // With no percentage set, joinable threads and those without a requested CPU run unbound. A
    // detached thread with a requested CPU goes on, with p raised to 1.
    if (p == 0 && (joinable || cpu == OS_THREAD_CPU_AUTO)) {
        return OS_THREAD_CPU_AUTO;
    }
    if (p == 0) {
        p = 1;
    }
    // Rounds to the nearest whole CPU: 16 CPUs at 30 percent give (480 + 50) / 100 = 5, so threads
    // rotate over CPUs 0 to 4. With 4 CPUs at 10 percent the result is 90 / 100 = 0, which is
    // raised to 1 so that the modulo below cannot divide by zero.
    int64_t n = (int64_t{m} * p + 50) / 100;
    if (n < 1) {
        n = 1;
    }
    if (kind == OS_THREAD_KIND_WORKER) {
        // The counter moves even when the caller named a CPU. With n of 5, the sixth worker sees
        // placed as 5 and returns to CPU 0.
        uint32_t placed = state.workers.fetch_add(1, std::memory_order_relaxed);
        return cpu != OS_THREAD_CPU_AUTO ? cpu : static_cast<uint16_t>(placed % n);
    }
    // A spread over all CPUs restricts nothing, so the other kinds stay unbound here, even with a
    // requested CPU.
    if (n == m) {
        return OS_THREAD_CPU_AUTO;
    }
    uint32_t placed = state.io.load(std::memory_order_relaxed) +
                      state.other.load(std::memory_order_relaxed);
    (kind == OS_THREAD_KIND_IO ? state.io : state.other).fetch_add(1, std::memory_order_relaxed);
    return cpu != OS_THREAD_CPU_AUTO ? cpu : static_cast<uint16_t>(placed % n);
}

/* Ends with a stop (halt set) or a printed report (answer -1). */
uint64_t creation_failed(Step step, int e, bool halt, bool joinable, int32_t* out_errno)
{
    if (halt) {
        char text[160];
        snprintf(text, sizeof text, kStepTexts[step].halt_format, e);
        zq_sys_halt(text, -1);
    }
    if (out_errno != nullptr) {
        *out_errno = e;
    }
    // The pthread calls return their error rather than report it in errno, so it is stored for
    // callers that look there.
    errno = e;
    if (step == kStepCreate && joinable) {
        aq_fprintf_inner(stderr, "pthread_create error in os_thread create with %d!\n", e);
    } else {
        aq_fprintf_inner(stderr, "%s: %s\n", kStepTexts[step].perror_text, strerror(e));
    }
    return OS_THREAD_CREATE_FAILED;
}

/* The set of one CPU; empty for a CPU beyond the set's 1,024. */
void fill_one_cpu(cpu_set_t* set, uint16_t cpu)
{
    CPU_ZERO(set);
    if (cpu < kCpuSetCpus) {
        CPU_SET(cpu, set);
    }
}

/* The creation steps of both families. */
uint64_t create_thread(Placement& state, os_thread_func start, void* argument, int32_t* out_id,
                       uint8_t kind, int32_t halt, uint16_t cpu, bool joinable,
                       int32_t* out_errno)
{
    if (out_errno != nullptr) {
        *out_errno = 0;
    }
    uint64_t stack = os_thread_stack_size_of_kind(kind);
    uint16_t bind = choose_cpu(state, kind, cpu, joinable);
    /* A CPU beyond the set gives an empty set, which no thread can run
       on: such a thread runs unbound. */
    bool with_affinity = bind != OS_THREAD_CPU_AUTO && bind < kCpuSetCpus;

    pthread_attr_t attr;
    pthread_t thread{};
    int r = 0;
    // Runs at most twice: a pass with affinity may fail and clear with_affinity, and both branches
    // that continue need that flag set.
    for (;;) {
        r = ziz_sys.pthread_attr_init(&attr);
        if (r != 0) {
            return creation_failed(kStepAttrInit, r, halt != 0, joinable, out_errno);
        }
        if (with_affinity) {
            cpu_set_t set;
            fill_one_cpu(&set, bind);
            if (ziz_sys.pthread_attr_setaffinity_np(&attr, sizeof set, &set) != 0) {
                pthread_attr_destroy(&attr);
                with_affinity = false;
                continue;
            }
        }
        // A size below the system's minimum is refused with EINVAL, so a worker stack setting of 0
        // ends here as a failed creation.
        r = ziz_sys.pthread_attr_setstacksize(&attr, static_cast<size_t>(stack));
        if (r != 0) {
            pthread_attr_destroy(&attr);
            return creation_failed(kStepStackSize, r, halt != 0, joinable, out_errno);
        }
        r = ziz_sys.pthread_attr_setdetachstate(
            &attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
        if (r != 0) {
            pthread_attr_destroy(&attr);
            return creation_failed(kStepDetach, r, halt != 0, joinable, out_errno);
        }
        r = ziz_sys.pthread_create(&thread, &attr, start, argument);
        // Only EAGAIN, a shortage of resources, is worth waiting for; other results leave the loop
        // at once. With the first try this makes at most 51 calls over about half a second of
        // waiting.
        for (int retry = 0; r == EAGAIN && retry < kCreateRetries; ++retry) {
            os_thread_sleep(kCreateRetryMs);
            r = ziz_sys.pthread_create(&thread, &attr, start, argument);
        }
        pthread_attr_destroy(&attr);
        /* A CPU outside the process's allowed set fails the creation; the
           thread then starts unbound, as for any other affinity failure. */
        if (r == EINVAL && with_affinity) {
            with_affinity = false;
            continue;
        }
        break;
    }
    if (r != 0) {
        return creation_failed(kStepCreate, r, halt != 0, joinable, out_errno);
    }
    uint64_t id = static_cast<uint64_t>(thread);
    // Stored only after pthread_create, so the new thread may run before its id is written here.
    // The shortened value does not suit os_thread_join, which needs the full returned id.
    if (out_id != nullptr) {
        *out_id = static_cast<int32_t>(static_cast<uint32_t>(id));
    }
    return id;
}

// Zero gives up the processor instead of sleeping. A signal ends the sleep early and the rest is
// not made up, so callers must not count on the full time.
void sleep_ms(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{};
    // tv_nsec must stay below one second, hence the split: 1,500 ms become 1 s and 500,000,000 ns.
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (ziz_sys.nanosleep(&ts, nullptr) != 0 && errno == EINTR) {
        int e = errno;
        elog_report_ex(ELOG_ERROR, "nanosleep error! err no: %d, desc: %s", e, strerror(e));
    }
}

}  // namespace

extern "C" {

// Worker names are searched first, so a name that also contains os_io still counts as a worker.
// Matches may lie anywhere in the name and are case-sensitive.
uint8_t os_thread_kind_from_name(const char* name)
{
    if (name == nullptr) {
        return OS_THREAD_KIND_OTHER;
    }
    std::string_view text(name);
    for (std::string_view worker : kWorkerNames) {
        if (text.find(worker) != std::string_view::npos) {
            return OS_THREAD_KIND_WORKER;
        }
    }
    if (text.find("os_io") != std::string_view::npos) {
        return OS_THREAD_KIND_IO;
    }
    return OS_THREAD_KIND_OTHER;
}

uint64_t os_thread_stack_size_of_kind(uint8_t kind)
{
    if (kind == OS_THREAD_KIND_WORKER) {
        uint32_t kib = static_cast<uint32_t>(global_os_var_get()->worker_stack_size);
        // Widened before multiplying, so that a setting of 4,194,304 KiB gives 4 GiB instead of
        // wrapping to 0 in 32 bits.
        return uint64_t{kib} * 1024;
    }
    return kOtherStackBytes;
}

uint64_t os_thread_create_low2(os_thread_func start, void* argument, int32_t* out_id,
                               uint8_t kind, int32_t halt, uint16_t cpu, int32_t* out_errno)
{
    return create_thread(g_detached, start, argument, out_id, kind, halt, cpu, false, out_errno);
}

// The thread keeps its resources until os_thread_join is called on the returned id. No CPU can be
// requested, so a percentage setting of 0 leaves it unbound.
uint64_t os_thread_create_low2_ex(os_thread_func start, void* argument, int32_t* out_id,
                                  uint8_t kind, int32_t halt, int32_t* out_errno)
{
    return create_thread(g_joinable, start, argument, out_id, kind, halt, OS_THREAD_CPU_AUTO,
                         true, out_errno);
}

uint64_t os_thread_create_low(os_thread_func start, void* argument, int32_t* out_id,
                              const char* name, int32_t halt, uint16_t cpu)
{
    int32_t e = 0;
    return os_thread_create_low2(start, argument, out_id, os_thread_kind_from_name(name), halt,
                                 cpu, &e);
}

// Passes halt as 1, so a failed creation stops the process; os_thread_create_2 passes 0 and leaves
// the caller to test the answer.
uint64_t os_thread_create(os_thread_func start, void* argument, int32_t* out_id,
                          const char* name)
{
    return os_thread_create_low(start, argument, out_id, name, 1, OS_THREAD_CPU_AUTO);
}

uint64_t os_thread_create_2(os_thread_func start, void* argument, int32_t* out_id,
                            const char* name)
{
    int32_t e = 0;
    uint64_t id = os_thread_create_low2(start, argument, out_id, os_thread_kind_from_name(name), 0,
                                        OS_THREAD_CPU_AUTO, &e);
    if (id == OS_THREAD_CREATE_FAILED) {
        elog_report_ex(ELOG_ERROR, "Fail to create thread %s errno:%d", name != nullptr ? name : "",
                       e);
    }
    return id;
}

// thread_name goes only to the hook; stack size and placement counter follow from kind_name.
// Without a hook, or when it answers OS_THREAD_CPU_AUTO, choose_cpu decides.
uint64_t os_thread_create_with_cpu_bind(void* context, const char* thread_name, uint32_t value,
                                        os_thread_func start, void* argument, int32_t* out_id,
                                        const char* kind_name, int32_t halt)
{
    os_hook_cpu_group_get_fn group = global_os_hook.cpu_group_get;
    uint16_t cpu = group != nullptr ? group(context, thread_name, value) : OS_THREAD_CPU_AUTO;
    return os_thread_create_low(start, argument, out_id, kind_name, halt, cpu);
}

uint64_t os_thread_create_2_ex(os_thread_func start, void* argument, int32_t* out_id,
                               const char* name)
{
    int32_t e = 0;
    uint64_t id =
        os_thread_create_low2_ex(start, argument, out_id, os_thread_kind_from_name(name), 0, &e);
    if (id == OS_THREAD_CREATE_FAILED) {
        elog_st_report(kMsgCreateFailed, 2, name != nullptr ? name : "", e);
    }
    return id;
}

void os_thread_placement_reset(int32_t cpu_count)
{
    g_detached.reset(cpu_count);
    g_joinable.reset(cpu_count);
}

void os_thread_sleep(uint32_t ms) { sleep_ms(ms); }

void os_thread_sleep_low(uint32_t ms) { sleep_ms(ms); }

int32_t os_thread_sleep_us(uint32_t us)
{
    if (us == 0) {
        sched_yield();
        return 0;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    return ziz_sys.nanosleep(&ts, nullptr);
}

// This is the kernel's thread id, a different number from the pthread id that creation returns and
// os_thread_join takes.
int32_t os_thread_self_id(void) { return static_cast<int32_t>(syscall(SYS_gettid)); }

// Blocks until the thread ends and drops its return value. It takes only ids of joinable threads,
// each once, and answers 0 or pthread_join's error number.
int32_t os_thread_join(uint64_t thread)
{
    return pthread_join(static_cast<pthread_t>(thread), nullptr);
}

int32_t os_thread_is_alive(uint64_t thread)
{
    int policy = 0;
    sched_param param{};
    // The scheduling parameters are thrown away, as the call is only a probe. Anything but ESRCH,
    // another error included, counts as alive.
    return pthread_getschedparam(static_cast<pthread_t>(thread), &policy, &param) != ESRCH ? 1 : 0;
}

int32_t os_thread_sigmask(int32_t how, const sigset_t* set, sigset_t* old)
{
    pthread_sigmask(how, set, old);
    return 0;
}

int32_t os_thread_set_priority(void) { return 1; }

void os_thread_end(void) {}

int32_t os_thread_set_affinity(uint16_t cpu)
{
    // The automatic value changes nothing and is answered back as 65,535 rather than 0. A CPU of
    // 1,024 or more leaves the set empty, which the kernel refuses with EINVAL.
    if (cpu == OS_THREAD_CPU_AUTO) {
        return OS_THREAD_CPU_AUTO;
    }
    cpu_set_t set;
    fill_one_cpu(&set, cpu);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

uint16_t os_thread_getaffinity(void)
{
    pthread_t self = pthread_self();
    pthread_attr_t attr;
    if (ziz_sys.pthread_getattr_np(self, &attr) != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_getattr_np failed\n",
                         static_cast<long>(self));
        return OS_THREAD_CPU_AUTO;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int r = ziz_sys.pthread_attr_getaffinity_np(&attr, sizeof set, &set);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_attr_getaffinity_np failed\n",
                         static_cast<long>(self));
        return OS_THREAD_CPU_AUTO;
    }
    // Scans the mask as 16 words of 64 bits; the first word that is not empty decides the answer.
    // Empty ones must be skipped because __builtin_clzll is undefined for zero.
    for (int w = 0; w < kCpuSetCpus / 64; ++w) {
        uint64_t bits = 0;
        for (int b = 0; b < 64; ++b) {
            if (CPU_ISSET(w * 64 + b, &set)) {
                bits |= uint64_t{1} << b;
            }
        }
        if (bits == 0) {
            continue;
        }
        /* Two neighbours at the start of the word mean a thread allowed on
           many CPUs, not one bound to a single CPU. */
        if ((bits & 3) == 3) {
            return OS_THREAD_CPU_AUTO;
        }
        // Turns the highest set bit into a CPU number: for CPU 70, w is 1 and only bit 6 is set,
        // clz gives 57, and 64 + 63 - 57 = 70.
        return static_cast<uint16_t>(w * 64 + 63 - __builtin_clzll(bits));
    }
    return OS_THREAD_CPU_AUTO;
}

}  // extern "C"

namespace {

constexpr int32_t kTlsAllocFail = -119;
constexpr int32_t kTlsFreeFail = -120;
constexpr int32_t kTlsSetFail = -121;
constexpr int32_t kErrCrashRecv = -1513;

// Empty until os_thread_sess_access_set fills it. It is read without a lock, so install the
// accessors before other threads handle sessions. Each pointer is tested before use, as some may
// be null.
os_thread_sess_access g_sess_access{};

/* The record is the same on the target: fields in order, padded by hand. */
static_assert(offsetof(thrd, thread_id) == 0);
static_assert(offsetof(thrd, sessid) == 8);
static_assert(offsetof(thrd, host_area) == 16);
// With the 64-byte host area, mark lies at 80, local_time_zone at 82, pha at 88 and context at 96,
// for 104 bytes in all; a field change that moves them stops the build.
static_assert(offsetof(thrd, mark) == 16 + THRD_HOST_AREA_SIZE);
static_assert(offsetof(thrd, local_time_zone) == 18 + THRD_HOST_AREA_SIZE);
static_assert(offsetof(thrd, pha) == 24 + THRD_HOST_AREA_SIZE);
static_assert(offsetof(thrd, context) == 32 + THRD_HOST_AREA_SIZE);
static_assert(sizeof(thrd) == 40 + THRD_HOST_AREA_SIZE);

// THRD_NO_SESSION is not null, so a test for null alone would let it through to the accessors as
// if it were a session.
bool is_session(void* session) { return session != nullptr && session != THRD_NO_SESSION; }

// The key is kept in the settings field worker_index and only read here, so that field must hold a
// created key before thrd_enable is called.
pthread_key_t thrd_key() { return static_cast<pthread_key_t>(global_os_var_get()->worker_index); }

bool thrd_on() { return global_os_var_get()->thread_info_on != 0; }

}  // namespace

extern "C" {

// With a registration hook, its result is returned and, for a real session, also handed to the
// second hook, while the info record is tied to the session. Without one, the type stays in the
// caller's records for os_thread_thrd_type_get, and the answer is null.
void* os_thread_vtab_reg_ex(void* thread_record, void* info_record, uint64_t type,
                            const char* name, const char* description, void* session,
                            const char* file, int32_t line)
{
    if (name != nullptr) {
        // PR_SET_NAME acts on the calling thread, so registration must run on the thread being
        // registered, not on its creator.
        prctl(PR_SET_NAME, name, 0, 0, 0);
    }
    os_hook_thread_reg_fn reg = global_os_hook.thread_reg;
    if (reg != nullptr) {
        void* result = reg(thread_record, info_record, type, name, description, file, line);
        if (is_session(session)) {
            if (global_os_hook.thread_reg_exe != nullptr) {
                global_os_hook.thread_reg_exe(result, session);
            }
            if (g_sess_access.thread_info_set != nullptr) {
                g_sess_access.thread_info_set(session, info_record);
            }
        }
        return result;
    }
    auto* info = static_cast<os_thread_info*>(info_record);
    if (info != nullptr) {
        info->type = type;
    }
    if (thread_record != nullptr) {
        static_cast<os_thread_rec_head*>(thread_record)->info = info;
    }
    return nullptr;
}

void os_thread_info_remove(void)
{
    if (global_os_hook.thread_info_remove != nullptr) {
        global_os_hook.thread_info_remove();
    }
}

void os_thread_exit_ex(void) { os_thread_info_remove(); }

void os_thread_sys_suspend_check_set(void* context, uint8_t value1, uint8_t value2,
                                     uint32_t value3)
{
    if (global_os_hook.suspend_check_set != nullptr) {
        global_os_hook.suspend_check_set(context, value1, value2, value3);
    }
}

void os_thread_sys_suspend_check_reset(void* context, uint32_t value)
{
    if (global_os_hook.suspend_check_reset != nullptr) {
        global_os_hook.suspend_check_reset(context, value);
    }
}

// One hook counts both states, told apart by the letter: 'R' here and 'S' in
// os_thread_sys_n_suspend_get.
uint32_t os_thread_sys_n_running_get(void* context, uint32_t value)
{
    os_hook_n_threads_get_fn get = global_os_hook.n_threads_get;
    return get != nullptr ? get(context, 'R', value) : 0;
}

uint32_t os_thread_sys_n_suspend_get(void* context, uint32_t value)
{
    os_hook_n_threads_get_fn get = global_os_hook.n_threads_get;
    return get != nullptr ? get(context, 'S', value) : 0;
}

int32_t os_thread_is_running_set_inner(void* session, uint8_t state)
{
    os_hook_is_running_set_fn set = global_os_hook.is_running_set;
    return set != nullptr ? set(session, state) : 0;
}

int32_t os_thread_is_running_set_force_inner(void* session)
{
    os_hook_is_running_set_force_fn set = global_os_hook.is_running_set_force;
    return set != nullptr ? set(session) : 0;
}

int32_t os_thread_is_running_reset_inner(void* session, int8_t state)
{
    os_hook_is_running_reset_fn reset = global_os_hook.is_running_reset;
    return reset != nullptr ? reset(session, state) : 0;
}

uint64_t os_thread_thrd_type_get(void* thread_record)
{
    os_hook_thread_type_get_fn get = global_os_hook.thread_type_get;
    if (get != nullptr) {
        return get(thread_record);
    }
    if (thread_record == nullptr) {
        return 0;
    }
    // The record must begin with its info pointer, as os_thread_vtab_reg_ex leaves it when there
    // is no hook; another layout would have foreign bytes read as a pointer.
    const os_thread_info* info = static_cast<os_thread_rec_head*>(thread_record)->info;
    return info != nullptr ? info->type : 0;
}

int32_t os_thread_suspend_check_get(void* session)
{
    os_hook_session_state_get_fn get = global_os_hook.suspend_check_get;
    return get != nullptr ? get(session) : 0;
}

int32_t os_thread_rlog_check_get(void* session)
{
    os_hook_session_state_get_fn get = global_os_hook.rlog_check_get;
    return get != nullptr ? get(session) : 0;
}

int32_t os_thread_is_running_get(void* session)
{
    os_hook_session_state_get_fn get = global_os_hook.is_running_get;
    return get != nullptr ? get(session) : 'R';
}

int32_t os_thread_sys_running_thrd_print(void* context, uint32_t value)
{
    if (global_os_hook.running_threads_print != nullptr) {
        global_os_hook.running_threads_print(context, value);
    }
    return 0;
}

// The default 1 is not the 2 that os_thread_suspend_if_necessary tests for, so without this hook
// that method pushes no error.
int32_t os_thread_hpc_status_get(void)
{
    os_hook_hpc_status_get_fn get = global_os_hook.hpc_status_get;
    return get != nullptr ? get() : 1;
}

int32_t os_thread_hpc_sub_status_get(void)
{
    if (global_os_hook.hpc_status_get == nullptr || global_os_hook.hpc_sub_status_get == nullptr) {
        return 0;
    }
    return global_os_hook.hpc_sub_status_get();
}

void os_thread_dthrd_sysst_inc(void* context, uint32_t value1, uint32_t value2, uint32_t value3)
{
    if (global_os_hook.thread_state_count != nullptr) {
        global_os_hook.thread_state_count(context, value1, value2, value3);
    }
}

int64_t os_thread_waiting_set(void* session, uint16_t wait_kind, int32_t flag)
{
    os_hook_waiting_set_fn set = global_os_hook.waiting_set;
    return set != nullptr ? set(session, wait_kind, flag) : 0;
}

void os_thread_waiting_reset(void* session, int64_t saved)
{
    if (global_os_hook.waiting_reset != nullptr) {
        global_os_hook.waiting_reset(session, saved);
    }
}

// Goes on only when the rlog check answers 1 and the sub-status is 3 or less; without the rlog
// hook the check is 0 and the call returns at once. It then calls the reset hook with 'S' and the
// set hook with 2. Nothing here waits by itself, so a pause can only come from a hook.
void os_thread_suspend_if_necessary(void* session)
{
    if (os_thread_rlog_check_get(session) != 1) {
        return;
    }
    if (os_thread_hpc_sub_status_get() > 3) {
        return;
    }
    // Asks the hooks afresh, so a change since the tests above skips the error but not the two
    // calls below. is_session stands before the accessors because they are handed the session.
    if (os_thread_rlog_check_get(session) == 1 && os_thread_hpc_status_get() == 2 &&
        os_thread_hpc_sub_status_get() <= 3 && is_session(session) &&
        g_sess_access.is_attached != nullptr && g_sess_access.state_get != nullptr &&
        g_sess_access.is_attached(session) != 0 && g_sess_access.state_get(session) == 3 &&
        global_os_hook.error_push != nullptr) {
        global_os_hook.error_push(session, kErrCrashRecv);
    }
    os_thread_is_running_reset_inner(session, 'S');
    os_thread_is_running_set_inner(session, 2);
}

void os_thread_sess_access_set(const os_thread_sess_access* access)
{
    g_sess_access = access != nullptr ? *access : os_thread_sess_access{};
}

int32_t os_tls_alloc_key(uint32_t* key)
{
    pthread_key_t k{};
    // No destructor is given, so a value still set when a thread ends is not freed and remains the
    // caller's to release.
    if (pthread_key_create(&k, nullptr) != 0) {
        return kTlsAllocFail;
    }
    if (key != nullptr) {
        *key = static_cast<uint32_t>(k);
    }
    return 0;
}

int32_t os_tls_free_key(uint32_t key)
{
    return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0 ? 0 : kTlsFreeFail;
}

int32_t os_tls_set_value(uint32_t key, void* value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0 ? 0 : kTlsSetFail;
}

void* os_tls_get_value(uint32_t key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

void thrd_enable(void) { global_os_var_get()->thread_info_on = 1; }

void thrd_disable(void) { global_os_var_get()->thread_info_on = 0; }

// Must run on the thread that will own the record, as the id and the key's value are those of the
// calling thread. While the switch is off, the record is not even cleared. A null record installs
// null, like thrd_info_reset.
void thrd_info_init(void* context, thrd* record)
{
    if (!thrd_on()) {
        return;
    }
    if (record != nullptr) {
        memset(record, 0, sizeof *record);
        record->thread_id = os_thread_self_id();
        record->sessid = -1;
        record->mark = 'N';
        record->pha = nullptr;
        record->context = context;
    }
    // Only the pointer is stored, so the record must stay in place until thrd_info_reset or
    // another init on this thread.
    pthread_setspecific(thrd_key(), record);
}

// Call this before thrd_disable: with the switch off the pointer stays under the key and is found
// again after thrd_enable.
void thrd_info_reset(void)
{
    if (thrd_on()) {
        pthread_setspecific(thrd_key(), nullptr);
    }
}

thrd* thrd_info_lookup(void)
{
    return thrd_on() ? static_cast<thrd*>(pthread_getspecific(thrd_key())) : nullptr;
}

void thrd_set_sessid(void* session)
{
    thrd* record = thrd_info_lookup();
    if (record == nullptr) {
        return;
    }
    // Leaving a session sets only sessid to -1; the time zone of the last session stays in the
    // record.
    if (!is_session(session)) {
        record->sessid = -1;
        return;
    }
    record->sessid = g_sess_access.id_get != nullptr ? g_sess_access.id_get(session) : -1;
    if (g_sess_access.time_zone_get != nullptr) {
        record->local_time_zone = g_sess_access.time_zone_get(session);
    }
}

void thrd_reset_sessid(void) { thrd_set_sessid(THRD_NO_SESSION); }

// The answer -1 stands for no record, a switched-off record and no session alike.
int64_t thrd_get_sessid(void)
{
    const thrd* record = thrd_info_lookup();
    return record != nullptr ? record->sessid : -1;
}

void thrd_set_local_time_zone(int16_t minutes)
{
    thrd* record = thrd_info_lookup();
    if (record != nullptr) {
        record->local_time_zone = minutes;
    }
}

void* thrd_get_pha(void)
{
    const thrd* record = thrd_info_lookup();
    return record != nullptr ? record->pha : nullptr;
}

void thrd_set_pha(void* pha)
{
    thrd* record = thrd_info_lookup();
    if (record != nullptr) {
        record->pha = pha;
    }
}

}  // extern "C"
