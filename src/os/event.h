/* Events and conditions: the manual-reset event through which threads wait
   for one another, its robust form for memory shared between processes
   (which recovers when a process dies holding it), and a condition
   variable with a signal counter. A failing pthread call stops the
   process. */
#ifndef ZIZ_OS_EVENT_H
#define ZIZ_OS_EVENT_H

#include <pthread.h>
#include <time.h>
#include <stddef.h>
#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A manual-reset event: set stays set until reset, and a set wakes every
   waiter. The condition runs on CLOCK_MONOTONIC. */
typedef struct os_event2 {
    int32_t state; /* 0 clear, 1 set */
    uint8_t pad_state[4];
    union {
        pthread_mutex_t mutex;
        uint8_t mutex_slot[OS_MUTEX_SLOT_SIZE];
    };
    pthread_cond_t cond;
} os_event2;

/* The event in memory that several processes map: process-shared, with a
   robust mutex. */
typedef os_event2 os_sevent;

typedef struct os_cond {
    pthread_cond_t cond;
    int32_t count; /* initial count plus every signal given */
    uint8_t pad_count[4];
} os_cond;

/* The absolute deadline ms milliseconds from now on the monotonic clock:
   seconds ms / 1000 and nanoseconds (ms % 1000) x 1,000,000, with a carry. */
void os_deadline_after_ms(uint32_t ms, struct timespec* deadline);

void os_event2_create(os_event2* event);
void os_event2_create_share(os_event2* event);
void os_event2_free(os_event2* event);
void os_event2_set(os_event2* event);
void os_event2_reset(os_event2* event);
/* Returns after the event is found set or after one wake-up; callers
   re-check their own condition. */
void os_event2_wait(os_event2* event);
/* 1 when the event was set or the wait was woken, 0 on time-out. */
int32_t os_event2_wait_timeout(os_event2* event, uint32_t ms);
int32_t os_event2_multiple_wait(void);

void os_sevent_create(os_sevent* event);
void os_sevent_open(os_sevent* event);
void os_sevent_free(os_sevent* event);
void os_sevent_set(os_sevent* event);
/* As os_sevent_set, but signals one waiter. */
void os_sevent_set_ex(os_sevent* event);
void os_sevent_reset(os_sevent* event);
void os_sevent_wait(os_sevent* event);
int32_t os_sevent_wait_timeout(os_sevent* event, int32_t unused, uint32_t ms);
/* Broadcasts without the mutex, then marks the event set; meant for shut
   down. 0, with the state unchanged, when the broadcast fails. */
int32_t os_sevent_force_broadcast(os_sevent* event);
/* Clears the event and gives it a new condition after a dead owner. */
void os_sevent_init(os_sevent* event);

void os_cond_create(os_cond* cond, int32_t count);
void os_cond_free(os_cond* cond);
/* The caller holds mutex; it is released before the signal. */
void os_cond_set(os_cond* cond, os_mutex2* mutex);
void os_cond_set_ex(os_cond* cond, os_mutex2* mutex, int32_t n);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(pthread_cond_t) == 48, "pthread_cond_t is 48 bytes on the target");
static_assert(offsetof(os_event2, state) == 0);
static_assert(offsetof(os_event2, mutex) == 8 && offsetof(os_event2, mutex_slot) == 8);
static_assert(offsetof(os_event2, cond) == 56);
static_assert(sizeof(os_event2) == 104);
static_assert(offsetof(os_cond, cond) == 0);
static_assert(offsetof(os_cond, count) == 48);
static_assert(sizeof(os_cond) == 56);
#endif

#endif
