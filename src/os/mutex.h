/* The lock layer: the plain mutex that guards every shared structure, its
   robust process-shared forms, the mutex that a process shares with the
   children it forks, the session-aware enter of the memory pools and the
   readers-writer lock. A failing lock primitive is a broken invariant and
   stops the process; only a robust mutex whose owner died is recovered. */
#ifndef ZIZ_OS_MUTEX_H
#define ZIZ_OS_MUTEX_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes of a pthread mutex on the AArch64 target; the slot keeps that size
   here too so that records shared between processes have one layout. */
#define OS_MUTEX_SLOT_SIZE 48

/* Lock-order levels that callers assign; informational, never checked. */
#define OS_MUTEX_LEVEL_INTERLOCK (-11)
#define OS_MUTEX_LEVEL_FILE (-9)
#define OS_MUTEX_LEVEL_FILE_QUEUE (-31)
#define OS_MUTEX_LEVEL_MODULE (-51)

/* Wait kind that never reaches the host's session-wait hooks. */
#define OS_WAIT_KIND_NONE 0xFFFF

typedef struct os_mutex2 {
    union {
        pthread_mutex_t mutex;
        uint8_t mutex_slot[OS_MUTEX_SLOT_SIZE];
    };
    int16_t level;
    uint8_t pad_level[2];
    int32_t owner;
} os_mutex2;

/* An os_mutex2 in memory shared between processes, initialised
   process-shared and robust. */
typedef os_mutex2 os_smutex;

typedef struct os_shared_mutex {
    pthread_mutex_t* mutex; /* alone in a shared anonymous mapping */
    int16_t state;
    uint8_t pad_state[6];
} os_shared_mutex;

typedef struct os_rwlock {
    pthread_rwlock_t rwlock;
} os_rwlock;

/* Live mutexes: an approximate statistic for a host. */
extern int32_t global_n_mutexes;
/* os_mutex2_init calls not yet matched by os_mutex2_deinit. */
extern uint32_t os_mutex_init_cnt;
/* Created by the first os_mutex2_init, freed by the last os_mutex2_deinit. */
extern os_mutex2 interlock_mutex;

int32_t os_mutex2_create(os_mutex2* mutex);
/* Process-shared and robust; 0 when an attribute could not be set. */
int32_t os_mutex2_create_share(os_mutex2* mutex);
int32_t os_mutex2_free(os_mutex2* mutex);
void os_mutex2_set_level(os_mutex2* mutex, int16_t level);
/* 1 when the mutex was taken; the owner mark is not touched. */
int32_t os_mutex2_try_enter(os_mutex2* mutex);

/* The exported forms of the enter and exit steps. The library's own code
   uses os_mutex2_enter_inline and os_mutex2_exit_inline below, which keep
   the fast path at the call site. */
void os_mutex2_enter(os_mutex2* mutex);
void os_mutex2_exit(os_mutex2* mutex);
int32_t os_mutex_enter_ext(os_mutex2* mutex);
int32_t os_mutex_exit_ext(os_mutex2* mutex);

/* Allocates and creates a mutex; 0 and a null pointer when the heap is
   exhausted. */
int32_t os_mutex_create_ext(os_mutex2** out);
int32_t os_mutex_free_ext(os_mutex2* mutex);

/* Enter that reports the wait of a session to the host when the mutex is
   not free at once. */
int32_t os_mutex_enter_sess_wevt(void* session, os_mutex2* mutex, void* wait_context,
                                 uint16_t wait_kind, int32_t report_flag);

/* Counted start and stop of the lock layer. */
uint32_t os_mutex2_init(void);
uint32_t os_mutex2_deinit(void);

int32_t os_smutex_create(os_smutex* mutex);
int32_t os_smutex_open(os_smutex* mutex);
int32_t os_smutex_free(os_smutex* mutex);

/* Longest reason that os_shared_mutex_create writes, with its NUL. */
#define OS_SHARED_MUTEX_ERR_SIZE 256

/* Maps the mutex for sharing with children forked later. On failure
   answers 0 with the reason in err (at most err_size bytes, NUL included;
   OS_SHARED_MUTEX_ERR_SIZE always holds the whole reason). */
int32_t os_shared_mutex_create(os_shared_mutex* mutex, char* err, size_t err_size);
int32_t os_shared_mutex_try_enter(os_shared_mutex* mutex);
void os_shared_mutex_enter(os_shared_mutex* mutex);
void os_shared_mutex_exit(os_shared_mutex* mutex);
int32_t os_shared_mutex_free(os_shared_mutex* mutex);

/* Readers-writer lock; 0 on success, any failure stops the process. */
int32_t os_rwlock_create(os_rwlock* rwlock);
int32_t os_rwlock_free(os_rwlock* rwlock);
int32_t os_rwlock_s_lock(os_rwlock* rwlock);
int32_t os_rwlock_s_unlock(os_rwlock* rwlock);
int32_t os_rwlock_x_lock(os_rwlock* rwlock);
int32_t os_rwlock_x_unlock(os_rwlock* rwlock);

/* Off the fast path: recovers a lock result of EOWNERDEAD, stops the
   process on any other. */
void os_mutex2_enter_failed(os_mutex2* mutex, int32_t result) __attribute__((cold, noinline));
/* Stops the process with the unlock result. */
void os_mutex2_exit_failed(int32_t result) __attribute__((cold, noinline, noreturn));

static inline void os_mutex2_enter_inline(os_mutex2* mutex)
{
    int r = pthread_mutex_lock(&mutex->mutex);
    if (__builtin_expect(r != 0, 0))
        os_mutex2_enter_failed(mutex, r);
    mutex->owner = -1;
}

static inline void os_mutex2_exit_inline(os_mutex2* mutex)
{
    mutex->owner = -1;
    int r = pthread_mutex_unlock(&mutex->mutex);
    if (__builtin_expect(r != 0, 0))
        os_mutex2_exit_failed(r);
}

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(os_mutex2) == 56, "os_mutex2 keeps the target's 56 bytes");
static_assert(offsetof(os_mutex2, mutex) == 0 && offsetof(os_mutex2, mutex_slot) == 0);
static_assert(sizeof(pthread_mutex_t) <= OS_MUTEX_SLOT_SIZE);
static_assert(offsetof(os_mutex2, level) == 48);
static_assert(offsetof(os_mutex2, owner) == 52);
static_assert(sizeof(os_shared_mutex) == 16);
static_assert(offsetof(os_shared_mutex, mutex) == 0);
static_assert(offsetof(os_shared_mutex, state) == 8);
static_assert(sizeof(os_rwlock) == 56, "pthread_rwlock_t is 56 bytes on the target");
#endif

#endif
