/* Atomic operations and word try-locks of the OS layer. The full members
   are a sequentially consistent read-modify-write plus a full fence, so
   they also order the plain accesses around them; the relaxed members are
   for statistics only. spinp_enter bounds its spinning by the OS settings. */
#include "os/interlock.h"

#include <errno.h>
#include <sched.h>

#include "base/halt.h"
#include "os/os_settings.h"
#include "os/thread.h"

namespace {

// Wraps the compiler's atomic builtins as C functions on 32-bit, 64-bit and pointer words, and
// builds try-locks from them. One kind of lock counts entrants and is won by the caller that moves
// the word from 0 to 1; the other keeps a writer bit above a reader count. A refused try takes
// back what it added and answers 0 without waiting, while spinp_enter loops until it has its
// pthread spin lock.
constexpr int kFull = __ATOMIC_SEQ_CST;
// Bit 31 marks a writer and the low 31 bits count readers, so the word read as int32_t is negative
// while the bit is set.
constexpr uint32_t kWriterBit = 0x80000000u;

/* The full members: the read-modify-write's result, after a full fence.
   ThreadSanitizer does not model fences and says so; the sequentially
   consistent operation before it already carries the ordering it checks. */
#ifdef __SANITIZE_THREAD__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
// The argument is evaluated before the body runs, so the atomic operation written inside the call
// comes first and the fence after it.
template <typename T>
inline T fenced(T value)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return value;
}
#ifdef __SANITIZE_THREAD__
#pragma GCC diagnostic pop
#endif

/* Answers the value found in the word; stores only when it was expected. */
template <typename T>
inline T cas_full(volatile T* word, T expected, T value)
{
    // On a mismatch the builtin stores the value it found into the local expected; on a match the
    // two are already equal, so expected is the answer either way. The false asks for the strong
    // form, which has no spurious failures, so callers can take an answer equal to expected as
    // proof of the swap.
    __atomic_compare_exchange_n(word, &expected, value, false, kFull, kFull);
    return fenced(expected);
}

}  // namespace

extern "C" {

uint32_t os_interlock_inc(volatile uint32_t* word)
{
    return fenced(__atomic_add_fetch(word, 1u, kFull));
}

uint32_t os_interlock_dec(volatile uint32_t* word)
{
    return fenced(__atomic_sub_fetch(word, 1u, kFull));
}

uint32_t os_interlock_add(volatile uint32_t* word, uint32_t n)
{
    return fenced(__atomic_add_fetch(word, n, kFull));
}

uint32_t os_interlock_or(volatile uint32_t* word, uint32_t mask)
{
    return fenced(__atomic_or_fetch(word, mask, kFull));
}

// Answers the word before the change, where os_interlock_or answers it after: word 5 with mask 2
// gives 5 here and 7 there.
uint32_t os_interlock_or_org(volatile uint32_t* word, uint32_t mask)
{
    return fenced(__atomic_fetch_or(word, mask, kFull));
}

uint32_t os_interlock_and(volatile uint32_t* word, uint32_t mask)
{
    return fenced(__atomic_and_fetch(word, mask, kFull));
}

uint32_t os_interlock_and_org(volatile uint32_t* word, uint32_t mask)
{
    return fenced(__atomic_fetch_and(word, mask, kFull));
}

// Reads by adding 0, which is still a read-modify-write, so the word must be in writable memory.
uint32_t os_interlock_read(volatile uint32_t* word)
{
    return fenced(__atomic_add_fetch(word, 0u, kFull));
}

uint32_t os_interlock_write(volatile uint32_t* word, uint32_t value)
{
    return fenced(__atomic_exchange_n(word, value, kFull));
}

void os_interlock_set(volatile uint32_t* word, uint32_t value)
{
    fenced(__atomic_exchange_n(word, value, kFull));
}

uint32_t os_interlock_compare_and_swap(volatile uint32_t* word, uint32_t expected, uint32_t value)
{
    return cas_full(word, expected, value);
}

int32_t os_interlock_bool_compare_and_swap(volatile uint32_t* word, uint32_t expected,
                                           uint32_t value)
{
    return cas_full(word, expected, value) == expected ? 1 : 0;
}

uint64_t os_interlock_inc64(volatile uint64_t* word)
{
    return fenced(__atomic_add_fetch(word, uint64_t{1}, kFull));
}

uint64_t os_interlock_add64(volatile uint64_t* word, uint64_t n)
{
    return fenced(__atomic_add_fetch(word, n, kFull));
}

uint64_t os_interlock_read64(volatile uint64_t* word)
{
    return fenced(__atomic_add_fetch(word, uint64_t{0}, kFull));
}

uint64_t os_interlock_write64(volatile uint64_t* word, uint64_t value)
{
    return fenced(__atomic_exchange_n(word, value, kFull));
}

void* os_interlock_pointer_write(void* volatile* word, void* value)
{
    return fenced(__atomic_exchange_n(word, value, kFull));
}

uint64_t os_interlock_compare_and_swap64(volatile uint64_t* word, uint64_t expected,
                                         uint64_t value)
{
    return cas_full(word, expected, value);
}

int32_t os_interlock_bool_compare_and_swap64(volatile uint64_t* word, uint64_t expected,
                                             uint64_t value)
{
    return cas_full(word, expected, value) == expected ? 1 : 0;
}

// Leaves out the trailing fence of os_interlock_inc; ordering comes from the sequentially
// consistent operation alone.
uint32_t os_interlock_inc_atomic(volatile uint32_t* word)
{
    return __atomic_add_fetch(word, 1u, __ATOMIC_SEQ_CST);
}

uint32_t os_interlock_add_atomic(volatile uint32_t* word, uint32_t n)
{
    return __atomic_add_fetch(word, n, __ATOMIC_SEQ_CST);
}

uint32_t os_interlock_atomic_inc_seq_cst(volatile uint32_t* word)
{
    return __atomic_add_fetch(word, 1u, __ATOMIC_SEQ_CST);
}

uint64_t os_interlock_atomic_inc64_seq_cst(volatile uint64_t* word)
{
    return __atomic_add_fetch(word, uint64_t{1}, __ATOMIC_SEQ_CST);
}

uint32_t os_interlock_atomic_inc_relaxed(volatile uint32_t* word, uint32_t)
{
    return __atomic_add_fetch(word, 1u, __ATOMIC_RELAXED);
}

uint32_t os_interlock_atomic_dec_relaxed(volatile uint32_t* word, uint32_t)
{
    return __atomic_sub_fetch(word, 1u, __ATOMIC_RELAXED);
}

uint32_t os_interlock_atomic_read_relaxed(volatile uint32_t* word, uint32_t)
{
    return __atomic_add_fetch(word, 0u, __ATOMIC_RELAXED);
}

uint64_t os_interlock_atomic_inc64_relaxed(volatile uint64_t* word, uint32_t)
{
    return __atomic_add_fetch(word, uint64_t{1}, __ATOMIC_RELAXED);
}

// With the word at 1, a second caller gets 2, steps back to 1 and answers 0. Until it steps back,
// others can be refused even if the holder has left, so 0 does not prove that the lock is held.
int32_t os_interlock_lock(volatile uint32_t* word, uint32_t* collisions, uint32_t)
{
    if (os_interlock_inc(word) == 1) {
        return 1;
    }
    os_interlock_dec(word);
    if (collisions != nullptr) {
        // A plain increment made without holding the lock, so a counter shared between threads
        // needs its own protection.
        ++*collisions;
    }
    return 0;
}

int32_t os_interlock_lock_no_wait(volatile uint32_t* word, uint32_t unused)
{
    return os_interlock_lock(word, nullptr, unused);
}

int32_t os_interlock_lock_times(volatile uint32_t* word, uint32_t n, uint32_t unused)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (os_interlock_lock_no_wait(word, unused) == 1) {
            return 1;
        }
    }
    return 0;
}

void os_interlock_release(volatile uint32_t* word) { os_interlock_dec(word); }

int32_t os_interlock_atomic_lock(volatile uint32_t* word, uint32_t* collisions, uint32_t unused,
                                 uint32_t)
{
    if (os_interlock_atomic_inc_relaxed(word, unused) == 1) {
        return 1;
    }
    os_interlock_atomic_dec_relaxed(word, unused);
    if (collisions != nullptr) {
        ++*collisions;
    }
    return 0;
}

void os_interlock_atomic_release(volatile uint32_t* word, uint32_t unused, uint32_t)
{
    os_interlock_atomic_dec_relaxed(word, unused);
}

// With two readers the word goes from 2 to 3 and the lock is granted. Under a writer 0x80000000
// becomes 0x80000001, which is negative, so the reader takes its count off again.
int32_t os_interlock_s_lock(volatile uint32_t* word, uint32_t* collisions)
{
    if (static_cast<int32_t>(os_interlock_inc(word)) >= 0) {
        return 1;
    }
    os_interlock_dec(word);
    if (collisions != nullptr) {
        ++*collisions;
    }
    return 0;
}

void os_interlock_s_unlock(volatile uint32_t* word) { os_interlock_dec(word); }

int32_t os_interlock_x_lock_no_wait(volatile uint32_t* word)
{
    int32_t old = static_cast<int32_t>(os_interlock_or_org(word, kWriterBit));
    if (old == 0) {
        return 1;
    }
    if (old > 0) {
        /* Readers hold the word: take our bit back off. A negative old
           value is another writer's bit, which must stay. */
        os_interlock_and(word, ~kWriterBit);
    }
    return 0;
}

// Clears only the writer bit because a refused reader may still have its count in the word:
// 0x80000001 becomes 1, and that reader's decrement brings it to 0. Storing 0 instead would let
// the decrement wrap to 0xFFFFFFFF.
void os_interlock_x_unlock(volatile uint32_t* word) { os_interlock_and(word, ~kWriterBit); }

void spinp_enter(pthread_spinlock_t* lock)
{
    uint32_t i = 0;
    for (;;) {
        int r = pthread_spin_trylock(lock);
        if (r == 0) {
            return;
        }
        i = (i + 1) % 65536;
        // With spin_count 3, two failed tries loop straight back and the third goes on to the
        // sleep. Since i stays below 65536, a setting of 65536 or more spins without ever getting
        // past this test.
        if (static_cast<int64_t>(i) < global_os_var_get()->spin_count) {
            continue;
        }
        i = 0;
        // An error other than EBUSY is acted on only here, at the end of a spin round.
        if (r != EBUSY) {
            zq_sys_halt("spin2_enter ERROR", -1);
        }
        os_thread_sleep(0);
    }
}

}  // extern "C"
