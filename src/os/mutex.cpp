/* The lock layer behind mutex.h. The enter and exit steps live in line in
   the header; this file holds their exported forms, the cold paths that
   recover a dead owner or stop the process, creation and release of every
   kind of lock. */
#include "os/mutex.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <cstdio>

#include "base/event_log.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/interlock.h"
#include "os/os_settings.h"
#include "os/thread.h"

// Wraps pthread mutexes and readers-writer locks so that a caller gets either a working lock or a
// stopped process. Locking normally runs through the header's inline steps, which come here only
// when pthread reports an error: a dead owner is repaired, any other code halts. Successful
// creation of a mutex raises one shared live count and release lowers it, whichever kind it is.
// The layer itself is started and stopped by counted calls, and interlock_mutex exists only
// between the first start and the last stop.
int32_t global_n_mutexes = 0;
uint32_t os_mutex_init_cnt = 0;
os_mutex2 interlock_mutex;

namespace {

/* The count is a statistic, but several threads create mutexes at once:
   a relaxed atomic add keeps it free of data races at no real cost. */
void live_count_add(int32_t delta)
{
    __atomic_fetch_add(&global_n_mutexes, delta, __ATOMIC_RELAXED);
}

// The buffer must hold the longest format used here: the os_shared_mutex_enter text has 38
// characters before the number, an int adds at most 11, and the NUL makes 50 of the 64 bytes.
[[noreturn]] void halt_with_code(const char* format, int code)
{
    char text[64];
    snprintf(text, sizeof text, format, code);
    zq_sys_halt(text, -1);
}

/* Creation shared by the robust process-shared forms. */
int32_t create_robust_shared(os_mutex2* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    int r = ziz_sys.pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setpshared failed, errno:%d", r);
        pthread_mutexattr_destroy(&attr);
        return 0;
    }
    // Robustness makes the next locker receive EOWNERDEAD when the holder dies, instead of waiting
    // for ever; os_mutex2_enter_failed relies on that result.
    r = ziz_sys.pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (r != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setrobust failed, errno:%d", r);
        pthread_mutexattr_destroy(&attr);
        return 0;
    }
    r = ziz_sys.pthread_mutex_init(&mutex->mutex, &attr);
    // The attributes are read only during initialisation, so they can go before the result is
    // examined, and one call serves both outcomes.
    pthread_mutexattr_destroy(&attr);
    if (r != 0)
        zq_sys_halt("mutex_init failure in os_shared_mutex_create", -1);
    mutex->level = 0;
    live_count_add(1);
    return 1;
}

/* The result of a readers-writer call: 0, or numbered message 289 and
   the stop. */
int32_t rwlock_checked(int r, const char* call, const char* halt_text)
{
    if (r != 0) {
        elog_st_report(289, 2, call, r);
        zq_sys_halt(halt_text, -1);
    }
    return 0;
}

}  // namespace

// With EOWNERDEAD the caller already holds the mutex, so returning lets os_mutex2_enter_inline
// carry on as after a normal lock. The mutex must be marked consistent before it is unlocked, or
// later lock attempts fail with ENOTRECOVERABLE. Only the lock is repaired: the data it guards may
// be half updated by the dead owner.
void os_mutex2_enter_failed(os_mutex2* mutex, int32_t result)
{
    if (result == EOWNERDEAD) {
        elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
        ziz_sys.pthread_mutex_consistent(&mutex->mutex);
        return;
    }
    halt_with_code("os_mutex_enter failure, code = %d", result);
}

void os_mutex2_exit_failed(int32_t result)
{
    halt_with_code("os_mutex_exit failure, code = %d", result);
}

// Null attributes give a mutex private to this process and without owner-death recovery. The
// answer is 1 or the process stops, so callers have no 0 to handle.
int32_t os_mutex2_create(os_mutex2* mutex)
{
    if (ziz_sys.pthread_mutex_init(&mutex->mutex, nullptr) != 0)
        zq_sys_halt("mutex_init failure in os_mutex_create", -1);
    mutex->level = 0;
    live_count_add(1);
    return 1;
}

int32_t os_mutex2_create_share(os_mutex2* mutex)
{
    return create_robust_shared(mutex);
}

int32_t os_mutex2_free(os_mutex2* mutex)
{
    live_count_add(-1);
    if (ziz_sys.pthread_mutex_destroy(&mutex->mutex) != 0)
        zq_sys_halt("os_mutex_free failure", -1);
    return 1;
}

void os_mutex2_set_level(os_mutex2*, int16_t)
{
}

int32_t os_mutex2_try_enter(os_mutex2* mutex)
{
    return pthread_mutex_trylock(&mutex->mutex) == 0 ? 1 : 0;
}

void os_mutex2_enter(os_mutex2* mutex)
{
    os_mutex2_enter_inline(mutex);
}

void os_mutex2_exit(os_mutex2* mutex)
{
    os_mutex2_exit_inline(mutex);
}

// Answers 1 whenever it returns, because a failed lock is either recovered or halts inside the
// inline step.
int32_t os_mutex_enter_ext(os_mutex2* mutex)
{
    os_mutex2_enter_inline(mutex);
    return 1;
}

int32_t os_mutex_exit_ext(os_mutex2* mutex)
{
    os_mutex2_exit_inline(mutex);
    return 1;
}

int32_t os_mutex_create_ext(os_mutex2** out)
{
    auto* mutex = static_cast<os_mutex2*>(malloc(sizeof(os_mutex2)));
    *out = mutex;
    if (mutex == nullptr)
        return 0;
    return os_mutex2_create(mutex);
}

// Only for mutexes from os_mutex_create_ext, since the memory goes back to the heap; the mutex has
// to be destroyed before its storage is released.
int32_t os_mutex_free_ext(os_mutex2* mutex)
{
    int32_t r = os_mutex2_free(mutex);
    free(mutex);
    return r;
}

int32_t os_mutex_enter_sess_wevt(void* session, os_mutex2* mutex, void* wait_context,
                                 uint16_t wait_kind, int32_t report_flag)
{
    // An uncontended enter ends here, so neither the host hooks nor the thread's waiting state are
    // touched.
    if (os_mutex2_try_enter(mutex))
        return 1;
    int64_t token = 0;
    // A token of 0 stands for no reported wait, so sess_wait_end is skipped below when reporting
    // is off, the kind is OS_WAIT_KIND_NONE, or the begin hook itself answers 0.
    if (report_flag != 0 && wait_kind != OS_WAIT_KIND_NONE && global_os_hook.sess_wait_begin)
        token = global_os_hook.sess_wait_begin(session, wait_kind, wait_context);
    int64_t saved = os_thread_waiting_set(session, wait_kind, report_flag);
    os_mutex2_enter_inline(mutex);
    os_thread_waiting_reset(session, saved);
    // The end hook runs with the mutex already held, so it must not enter the same mutex again.
    if (token != 0 && global_os_hook.sess_wait_end)
        global_os_hook.sess_wait_end(session, token);
    return 1;
}

uint32_t os_mutex2_init(void)
{
    if (__atomic_load_n(&os_mutex_init_cnt, __ATOMIC_RELAXED) == 0) {
        os_mutex2_create(&interlock_mutex);
        os_mutex2_set_level(&interlock_mutex, OS_MUTEX_LEVEL_INTERLOCK);
    }
    return os_interlock_inc(&os_mutex_init_cnt);
}

// After two starts, the first stop leaves 1, answers 1 and keeps the mutex; the second reaches 0,
// frees it and answers the 1 of os_mutex2_free. An answer of 1 therefore does not tell whether the
// mutex is gone.
uint32_t os_mutex2_deinit(void)
{
    /* An unmatched stop must not wrap the count round and leave the next
       start without its mutex. */
    if (__atomic_load_n(&os_mutex_init_cnt, __ATOMIC_RELAXED) == 0)
        return 0;
    uint32_t n = os_interlock_dec(&os_mutex_init_cnt);
    if (n == 0)
        return static_cast<uint32_t>(os_mutex2_free(&interlock_mutex));
    return n;
}

int32_t os_smutex_create(os_smutex* mutex)
{
    return create_robust_shared(mutex);
}

// Nothing is needed per process: the mutex lives wholly in the shared memory, so a process that
// maps it can lock it directly.
int32_t os_smutex_open(os_smutex*)
{
    return 1;
}

int32_t os_smutex_free(os_smutex* mutex)
{
    return os_mutex2_free(mutex);
}

int32_t os_shared_mutex_create(os_shared_mutex* mutex, char* err, size_t err_size)
{
    if (err != nullptr && err_size > 0)
        err[0] = 0;
    // Children inherit this mapping across fork, so the mutex must be created before they are
    // forked. The kernel rounds the 48 bytes up to a whole page, and unmapping with the same
    // length removes that page.
    void* map = ziz_sys.mmap(nullptr, OS_MUTEX_SLOT_SIZE, PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        // Saved at once, because later library calls may change errno.
        int e = errno;
        // A null pointer marks the failed creation, which makes a later os_shared_mutex_free do
        // nothing and answer 1.
        mutex->mutex = nullptr;
        if (err != nullptr && err_size > 0)
            snprintf(err, err_size, "sys error:mmap(%d:%s)", e, strerror(e));
        return 0;
    }
    mutex->mutex = static_cast<pthread_mutex_t*>(map);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    ziz_sys.pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    int r = ziz_sys.pthread_mutex_init(mutex->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        /* The mapping would otherwise outlive the failed creation. */
        munmap(map, OS_MUTEX_SLOT_SIZE);
        mutex->mutex = nullptr;
        if (err != nullptr && err_size > 0)
            snprintf(err, err_size, "sys error:pthread_mutex_init(%d:%s)", r, strerror(r));
        return 0;
    }
    mutex->state = 0;
    live_count_add(1);
    return 1;
}

int32_t os_shared_mutex_try_enter(os_shared_mutex* mutex)
{
    return pthread_mutex_trylock(mutex->mutex) == 0 ? 1 : 0;
}

// This mutex is not created robust, so there is no owner-death result to recover and any error
// halts.
void os_shared_mutex_enter(os_shared_mutex* mutex)
{
    int r = ziz_sys.pthread_mutex_lock(mutex->mutex);
    if (r != 0)
        halt_with_code("os_shared_mutex_enter failure, code = %d", r);
}

void os_shared_mutex_exit(os_shared_mutex* mutex)
{
    int r = ziz_sys.pthread_mutex_unlock(mutex->mutex);
    if (r != 0)
        halt_with_code("os_shared_mutex_exit failure, code = %d", r);
}

int32_t os_shared_mutex_free(os_shared_mutex* mutex)
{
    if (mutex->mutex == nullptr)  /* never created, or freed already */
        return 1;
    live_count_add(-1);
    if (ziz_sys.pthread_mutex_destroy(mutex->mutex) != 0)
        zq_sys_halt("os_shared_mutex_free failure", -1);
    // Unmapping affects this process only, whereas the destroy above ends the mutex for every
    // process that shares it.
    munmap(mutex->mutex, OS_MUTEX_SLOT_SIZE);
    mutex->mutex = nullptr;
    return 1;
}

// Readers-writer locks are left out of global_n_mutexes, which counts mutexes only.
int32_t os_rwlock_create(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_init(&rwlock->rwlock, nullptr), "pthread_rwlock_init",
                          "rwlock_init failure in os_rwlock_create");
}

int32_t os_rwlock_free(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_destroy(&rwlock->rwlock), "pthread_rwlock_destroy",
                          "os_rwlock_free failure");
}

int32_t os_rwlock_s_lock(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_rdlock(&rwlock->rwlock), "pthread_rwlock_rdlock",
                          "os_rwlock_s_lock failure");
}

int32_t os_rwlock_s_unlock(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_unlock(&rwlock->rwlock), "pthread_rwlock_unlock",
                          "os_rwlock_s_unlock failure");
}

// A thread must give up its shared hold first, or it would wait for itself.
int32_t os_rwlock_x_lock(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_wrlock(&rwlock->rwlock), "pthread_rwlock_wrlock",
                          "os_rwlock_x_lock failure");
}

// The same pthread call releases both kinds of hold; only the halt text differs from
// os_rwlock_s_unlock.
int32_t os_rwlock_x_unlock(os_rwlock* rwlock)
{
    return rwlock_checked(ziz_sys.pthread_rwlock_unlock(&rwlock->rwlock), "pthread_rwlock_unlock",
                          "os_rwlock_x_unlock failure");
}
