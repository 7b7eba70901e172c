/* Atomic read-modify-write operations on 32-bit and 64-bit words, the
   never-blocking try-locks built on one 32-bit word, and the bounded-spin
   entry of a pthread spin lock. Every subsystem uses these for counters,
   flags and version numbers; the words may lie in shared memory. */
#ifndef ZIZ_OS_INTERLOCK_H
#define ZIZ_OS_INTERLOCK_H

#include <pthread.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Full ordering: the read-modify-write is followed by a full barrier. */
uint32_t os_interlock_inc(volatile uint32_t* word);
uint32_t os_interlock_dec(volatile uint32_t* word);
uint32_t os_interlock_add(volatile uint32_t* word, uint32_t n);
uint32_t os_interlock_or(volatile uint32_t* word, uint32_t mask);
uint32_t os_interlock_or_org(volatile uint32_t* word, uint32_t mask);   /* old value */
uint32_t os_interlock_and(volatile uint32_t* word, uint32_t mask);
uint32_t os_interlock_and_org(volatile uint32_t* word, uint32_t mask);  /* old value */
uint32_t os_interlock_read(volatile uint32_t* word);
uint32_t os_interlock_write(volatile uint32_t* word, uint32_t value);   /* old value */
void     os_interlock_set(volatile uint32_t* word, uint32_t value);
/* Both store value only when the word equals expected. */
uint32_t os_interlock_compare_and_swap(volatile uint32_t* word, uint32_t expected,
                                       uint32_t value);                 /* old value */
int32_t  os_interlock_bool_compare_and_swap(volatile uint32_t* word, uint32_t expected,
                                            uint32_t value);            /* 1 when stored */

uint64_t os_interlock_inc64(volatile uint64_t* word);
uint64_t os_interlock_add64(volatile uint64_t* word, uint64_t n);
uint64_t os_interlock_read64(volatile uint64_t* word);
uint64_t os_interlock_write64(volatile uint64_t* word, uint64_t value); /* old value */
void*    os_interlock_pointer_write(void* volatile* word, void* value); /* old pointer */
uint64_t os_interlock_compare_and_swap64(volatile uint64_t* word, uint64_t expected,
                                         uint64_t value);
int32_t  os_interlock_bool_compare_and_swap64(volatile uint64_t* word, uint64_t expected,
                                              uint64_t value);

/* Sequentially consistent, without the extra barrier. */
uint32_t os_interlock_inc_atomic(volatile uint32_t* word);
uint32_t os_interlock_add_atomic(volatile uint32_t* word, uint32_t n);
uint32_t os_interlock_atomic_inc_seq_cst(volatile uint32_t* word);
uint64_t os_interlock_atomic_inc64_seq_cst(volatile uint64_t* word);

/* Atomicity only, for statistics; the second argument is unused. */
uint32_t os_interlock_atomic_inc_relaxed(volatile uint32_t* word, uint32_t unused);
uint32_t os_interlock_atomic_dec_relaxed(volatile uint32_t* word, uint32_t unused);
uint32_t os_interlock_atomic_read_relaxed(volatile uint32_t* word, uint32_t unused);
uint64_t os_interlock_atomic_inc64_relaxed(volatile uint64_t* word, uint32_t unused);

/* Try-locks on one word: 1 when taken, 0 when not; none of them waits.
   A failed take adds 1 to the collision counter, when one is given, with a
   plain increment: the counter is a statistic owned by one caller. */
int32_t os_interlock_lock(volatile uint32_t* word, uint32_t* collisions, uint32_t unused);
int32_t os_interlock_lock_no_wait(volatile uint32_t* word, uint32_t unused);
/* Up to n tries in a row; a count of 0 tries nothing and answers 0. */
int32_t os_interlock_lock_times(volatile uint32_t* word, uint32_t n, uint32_t unused);
void    os_interlock_release(volatile uint32_t* word);
int32_t os_interlock_atomic_lock(volatile uint32_t* word, uint32_t* collisions,
                                 uint32_t unused1, uint32_t unused2);
void    os_interlock_atomic_release(volatile uint32_t* word, uint32_t unused1,
                                    uint32_t unused2);

/* Shared-or-exclusive: bit 31 is the writer, bits 0-30 count the readers. */
int32_t os_interlock_s_lock(volatile uint32_t* word, uint32_t* collisions);
void    os_interlock_s_unlock(volatile uint32_t* word);
int32_t os_interlock_x_lock_no_wait(volatile uint32_t* word);
void    os_interlock_x_unlock(volatile uint32_t* word);

/* Takes a spin lock: rounds of tries bounded by the spin count of the OS
   settings, a yield after each round; stops the process when a round ends
   on a failure other than EBUSY. */
void spinp_enter(pthread_spinlock_t* lock);

ZQ_END_DECLS

#endif
