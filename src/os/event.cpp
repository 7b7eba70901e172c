/* Events and conditions behind event.h. The plain and the shared event run
   the same steps; the shared one takes its robust mutex through a step that
   recovers a dead owner (log, make consistent, clear the event and renew
   its condition) where the plain one stops the process. */
#include "os/event.h"

#include <errno.h>
#include <time.h>

#include "base/event_log.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/os_local.h"

namespace {

using ziz_os::check;

/* What a shared-event operation logs when the mutex's owner died. */
struct DeadOwnerTexts {
    const char* dead;
    const char* consistent; /* printf format with the consistent result */
};

constexpr DeadOwnerTexts kWaitDead{"os_event2_wait return EOWNERDEAD",
                                   "os_event2_wait->pthread_mutex_consistent return %d"};
constexpr DeadOwnerTexts kResetDead{"os_sevent_reset return EOWNERDEAD",
                                    "os_sevent_reset->pthread_mutex_consistent return %d"};
constexpr DeadOwnerTexts kSetDead{"os_sevent_set return EOWNERDEAD",
                                  "os_sevent_set->pthread_mutex_consistent return %d"};
constexpr DeadOwnerTexts kSetExDead{"os_sevent_set_ex return EOWNERDEAD",
                                    "os_sevent_set_ex->pthread_mutex_consistent return %d"};

constexpr const char* kWaitFailure = "os_event2_wait failure";

/* os_sevent_force_broadcast writes the state without the mutex, so every
   access is atomic; relaxed loads and stores cost what plain ones do. */
int32_t state_get(const os_event2* event)
{
    return __atomic_load_n(&event->state, __ATOMIC_RELAXED);
}

void state_set(os_event2* event, int32_t value)
{
    __atomic_store_n(&event->state, value, __ATOMIC_RELAXED);
}

/* A condition on CLOCK_MONOTONIC, process-shared when asked. */
void cond_create(pthread_cond_t* cond, bool shared, const char* halt_text)
{
    pthread_condattr_t attr;
    check(pthread_condattr_init(&attr), halt_text);
    if (shared)
        check(pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED), halt_text);
    check(pthread_condattr_setclock(&attr, CLOCK_MONOTONIC), halt_text);
    int r = ziz_sys.pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    check(r, halt_text);
}

void recover_dead_owner(os_event2* event, const DeadOwnerTexts& texts)
{
    elog_report_ex(ELOG_INFO, "%s", texts.dead);
    int c = ziz_sys.pthread_mutex_consistent(&event->mutex);
    if (c != 0)
        elog_report_ex(ELOG_INFO, texts.consistent, c);
    os_sevent_init(event);
}

/* Takes the event's mutex. With dead-owner texts (the shared event) an
   owner that died is recovered; any other failure stops the process. */
void event_lock(os_event2* event, const DeadOwnerTexts* dead, const char* halt_text)
{
    int r = ziz_sys.pthread_mutex_lock(&event->mutex);
    if (r == 0)
        return;
    if (r == EOWNERDEAD && dead != nullptr) {
        recover_dead_owner(event, *dead);
        return;
    }
    zq_sys_halt(halt_text, -1);
}

void event_unlock(os_event2* event, const char* halt_text)
{
    check(ziz_sys.pthread_mutex_unlock(&event->mutex), halt_text);
}

/* Steps after the lock. */
void set_locked(os_event2* event, bool broadcast, const char* halt_text)
{
    if (state_get(event) != 1) {
        state_set(event, 1);
        check(broadcast ? ziz_sys.pthread_cond_broadcast(&event->cond)
                        : ziz_sys.pthread_cond_signal(&event->cond),
              halt_text);
    }
    event_unlock(event, halt_text);
}

void reset_locked(os_event2* event, const char* halt_text)
{
    state_set(event, 0);
    event_unlock(event, halt_text);
}

/* A wait on a robust mutex also reacquires it, so for the shared event a
   holder that died meanwhile is recovered here as in the lock step. */
void wait_locked(os_event2* event, const DeadOwnerTexts* dead)
{
    if (state_get(event) == 1) {
        event_unlock(event, "pthread_mutex_unlock failure");
        return;
    }
    int r = ziz_sys.pthread_cond_wait(&event->cond, &event->mutex);
    if (r == EOWNERDEAD && dead != nullptr)
        recover_dead_owner(event, *dead);
    else
        check(r, kWaitFailure);
    event_unlock(event, kWaitFailure);
}

int32_t wait_timeout_locked(os_event2* event, uint32_t ms, const DeadOwnerTexts* dead)
{
    if (state_get(event) == 1) {
        event_unlock(event, kWaitFailure);
        return 1;
    }
    timespec deadline;
    os_deadline_after_ms(ms, &deadline);
    int r = ziz_sys.pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
    int32_t answer = 1;
    if (r == ETIMEDOUT) {
        answer = 0;
    } else if (r == EOWNERDEAD && dead != nullptr) {
        recover_dead_owner(event, *dead);
    } else {
        check(r, kWaitFailure);
    }
    event_unlock(event, kWaitFailure);
    return answer;
}

/* The count changes while the caller still holds its mutex; the signals
   follow the unlock so that a woken waiter does not block on it at once. */
void cond_signal_after_unlock(os_cond* cond, os_mutex2* mutex, int32_t n, const char* halt_text)
{
    cond->count += n;
    mutex->owner = -1;
    check(ziz_sys.pthread_mutex_unlock(&mutex->mutex), halt_text);
    for (int32_t i = 0; i < n; i++)
        check(ziz_sys.pthread_cond_signal(&cond->cond), halt_text);
}

}  // namespace

void os_event2_create(os_event2* event)
{
    constexpr const char* kText = "os_event2_create failure";
    state_set(event, 0);
    check(ziz_sys.pthread_mutex_init(&event->mutex, nullptr), kText);
    cond_create(&event->cond, false, kText);
}

void os_event2_create_share(os_event2* event)
{
    constexpr const char* kText = "os_event2_create_share failure";
    state_set(event, 0);
    pthread_mutexattr_t attr;
    check(pthread_mutexattr_init(&attr), kText);
    check(ziz_sys.pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED), kText);
    check(ziz_sys.pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST), kText);
    int r = ziz_sys.pthread_mutex_init(&event->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    check(r, kText);
    cond_create(&event->cond, true, kText);
}

void os_event2_free(os_event2* event)
{
    constexpr const char* kText = "os_event2_free failure";
    check(ziz_sys.pthread_mutex_destroy(&event->mutex), kText);
    check(ziz_sys.pthread_cond_destroy(&event->cond), kText);
}

void os_event2_set(os_event2* event)
{
    constexpr const char* kText = "os_event2_set failure";
    event_lock(event, nullptr, kText);
    set_locked(event, true, kText);
}

void os_event2_reset(os_event2* event)
{
    constexpr const char* kText = "os_event2_reset failure";
    event_lock(event, nullptr, kText);
    reset_locked(event, kText);
}

void os_event2_wait(os_event2* event)
{
    event_lock(event, nullptr, kWaitFailure);
    wait_locked(event, nullptr);
}

int32_t os_event2_wait_timeout(os_event2* event, uint32_t ms)
{
    event_lock(event, nullptr, kWaitFailure);
    return wait_timeout_locked(event, ms, nullptr);
}

int32_t os_event2_multiple_wait(void)
{
    return 1;
}

void os_sevent_create(os_sevent* event)
{
    os_event2_create_share(event);
}

void os_sevent_open(os_sevent*)
{
}

void os_sevent_free(os_sevent* event)
{
    os_event2_free(event);
}

void os_sevent_set(os_sevent* event)
{
    constexpr const char* kText = "os_event2_set failure";
    event_lock(event, &kSetDead, kText);
    set_locked(event, true, kText);
}

void os_sevent_set_ex(os_sevent* event)
{
    constexpr const char* kText = "os_event2_set failure";
    event_lock(event, &kSetExDead, kText);
    set_locked(event, false, kText);
}

void os_sevent_reset(os_sevent* event)
{
    constexpr const char* kText = "os_event2_reset failure";
    event_lock(event, &kResetDead, kText);
    reset_locked(event, kText);
}

void os_sevent_wait(os_sevent* event)
{
    event_lock(event, &kWaitDead, kWaitFailure);
    wait_locked(event, &kWaitDead);
}

int32_t os_sevent_wait_timeout(os_sevent* event, int32_t, uint32_t ms)
{
    event_lock(event, &kWaitDead, "os_event2_wait_timeout failure");
    return wait_timeout_locked(event, ms, &kWaitDead);
}

int32_t os_sevent_force_broadcast(os_sevent* event)
{
    if (ziz_sys.pthread_cond_broadcast(&event->cond) != 0)
        return 0;
    state_set(event, 1);
    return 1;
}

void os_sevent_init(os_sevent* event)
{
    state_set(event, 0);
    /* The old condition is not destroyed: waiters of a dead process may
       still be counted in it, and destroying it would wait for them. */
    cond_create(&event->cond, true, "os_event2_create_share failure");
}

void os_cond_create(os_cond* cond, int32_t count)
{
    check(ziz_sys.pthread_cond_init(&cond->cond, nullptr), "os_cond_create failure");
    cond->count = count;
}

void os_cond_free(os_cond* cond)
{
    check(ziz_sys.pthread_cond_destroy(&cond->cond), "os_cond_free failure");
}

void os_cond_set(os_cond* cond, os_mutex2* mutex)
{
    cond_signal_after_unlock(cond, mutex, 1, "os_cond_set failure");
}

void os_cond_set_ex(os_cond* cond, os_mutex2* mutex, int32_t n)
{
    cond_signal_after_unlock(cond, mutex, n, "os_cond_set_ex failure");
}

void os_deadline_after_ms(uint32_t ms, struct timespec* deadline)
{
    timespec t{};
    ziz_sys.clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec > 999999999L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    *deadline = t;
}
