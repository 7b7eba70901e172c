/* Atomic operations (results and stored values of every member, checked
   against plain arithmetic), the word try-locks with their collision
   counter, mutual exclusion and exact counts under eight threads, and the
   bounded spin of spinp_enter. */
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/interlock.h"
#include "os/os_settings.h"
#include "wait.h"

namespace {

// Must be even, since the shared and exclusive test halves it, and changing it also means changing
// the literal 0xFF that CountsAreExactUnderContention expects, which holds one bit for each of the
// eight threads.
constexpr int kThreads = 8;

void run_threads(int n, const std::function<void(int)>& body)
{
    // The threads hold body by reference, which is sound only because they are all joined before
    // this function returns. The index i is copied, since the loop changes it while earlier
    // threads are already running.
    std::vector<ziz_test::Thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back("thread " + std::to_string(i), [&body, i] { body(i); });
    }
    for (auto& t : threads) {
        t.join();
    }
}

/* CPU time the thread has used, in milliseconds. */
int64_t cpu_ms(pthread_t thread)
{
    // A failed clock lookup or reading gives -1, which the caller has to tell apart from a real
    // time. The nanoseconds are cut down to whole milliseconds, so 1 s and 25900000 ns give 1025.
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return int64_t{used.tv_sec} * 1000 + used.tv_nsec / 1000000;
}

/* One operation on a word that starts at start: its result and what the
   word holds after it. */
template <typename T>
struct OpCase {
    const char* name;
    std::function<T(volatile T*)> op;
    T start;
    // Kept apart from stored because the two differ for operations that answer the old value:
    // "or_org" on 0x0F with 0xF0 answers 0x0F and leaves 0xFF.
    T result;
    T stored;
};

template <typename T>
void check_ops(const std::vector<OpCase<T>>& cases)
{
    for (const auto& c : cases) {
        // A new word for every case keeps the rows independent of their order, and the EXPECT
        // checks let the remaining rows run after one fails.
        volatile T word = c.start;
        EXPECT_EQ(c.op(&word), c.result) << c.name;
        EXPECT_EQ(word, c.stored) << c.name;
    }
}

TEST(InterlockTest, Operations32AnswerAndStore)
{
    // The numbers in a row are start, result and stored. inc, dec, add, or and and answer the new
    // value, while the _org forms, write and compare_and_swap answer the old one. In the "set" row
    // the lambda itself returns 0, so only the stored 9 says anything about os_interlock_set.
    check_ops<uint32_t>({
        {"inc", [](volatile uint32_t* w) { return os_interlock_inc(w); }, 41, 42, 42},
        {"inc wraps", [](volatile uint32_t* w) { return os_interlock_inc(w); }, 0xFFFFFFFFu, 0, 0},
        {"dec", [](volatile uint32_t* w) { return os_interlock_dec(w); }, 42, 41, 41},
        {"dec wraps", [](volatile uint32_t* w) { return os_interlock_dec(w); }, 0, 0xFFFFFFFFu,
         0xFFFFFFFFu},
        {"add", [](volatile uint32_t* w) { return os_interlock_add(w, 100); }, 5, 105, 105},
        {"or", [](volatile uint32_t* w) { return os_interlock_or(w, 0xF0); }, 0x0F, 0xFF, 0xFF},
        {"or_org", [](volatile uint32_t* w) { return os_interlock_or_org(w, 0xF0); }, 0x0F, 0x0F,
         0xFF},
        {"and", [](volatile uint32_t* w) { return os_interlock_and(w, 0x3C); }, 0xF0, 0x30, 0x30},
        {"and_org", [](volatile uint32_t* w) { return os_interlock_and_org(w, 0x3C); }, 0xF0, 0xF0,
         0x30},
        {"read", [](volatile uint32_t* w) { return os_interlock_read(w); }, 77, 77, 77},
        {"write", [](volatile uint32_t* w) { return os_interlock_write(w, 9); }, 77, 77, 9},
        {"set", [](volatile uint32_t* w) { os_interlock_set(w, 9); return 0u; }, 77, 0, 9},
        {"cas hit", [](volatile uint32_t* w) { return os_interlock_compare_and_swap(w, 7, 8); }, 7,
         7, 8},
        {"cas miss", [](volatile uint32_t* w) { return os_interlock_compare_and_swap(w, 6, 8); },
         7, 7, 7},
        {"bool cas hit",
         [](volatile uint32_t* w) {
             // The row expects exactly 1 for a swap, not just some nonzero value, and 0 for a
             // miss.
             return static_cast<uint32_t>(os_interlock_bool_compare_and_swap(w, 7, 8));
         },
         7, 1, 8},
        {"bool cas miss",
         [](volatile uint32_t* w) {
             return static_cast<uint32_t>(os_interlock_bool_compare_and_swap(w, 6, 8));
         },
         7, 0, 7},
        {"inc_atomic", [](volatile uint32_t* w) { return os_interlock_inc_atomic(w); }, 1, 2, 2},
        {"add_atomic", [](volatile uint32_t* w) { return os_interlock_add_atomic(w, 10); }, 1, 11,
         11},
        {"inc_seq_cst", [](volatile uint32_t* w) { return os_interlock_atomic_inc_seq_cst(w); }, 3,
         4, 4},
        {"inc_relaxed", [](volatile uint32_t* w) { return os_interlock_atomic_inc_relaxed(w, 0); },
         3, 4, 4},
        {"dec_relaxed", [](volatile uint32_t* w) { return os_interlock_atomic_dec_relaxed(w, 0); },
         3, 2, 2},
        {"read_relaxed",
         [](volatile uint32_t* w) { return os_interlock_atomic_read_relaxed(w, 0); }, 3, 3, 3},
    });
}

TEST(InterlockTest, Operations64UseAllBits)
{
    // The low half is all ones, so adding 1 has to carry into the high half and give 0x200000000.
    // An operation confined to 32 bits would leave 0x100000000 instead.
    constexpr uint64_t big = 0x00000001FFFFFFFFull;
    check_ops<uint64_t>({
        {"inc64 carries", [](volatile uint64_t* w) { return os_interlock_inc64(w); }, big,
         0x0000000200000000ull, 0x0000000200000000ull},
        {"add64", [](volatile uint64_t* w) { return os_interlock_add64(w, 1ull << 40); }, 5,
         (1ull << 40) + 5, (1ull << 40) + 5},
        {"add64 of a negative", [](volatile uint64_t* w) {
             // The cast turns -3 into 2^64 - 3, and adding that to 10 wraps around to 7, so the
             // unsigned add also serves for subtraction.
             return os_interlock_add64(w, static_cast<uint64_t>(-int64_t{3}));
         }, 10, 7, 7},
        {"read64", [](volatile uint64_t* w) { return os_interlock_read64(w); }, big, big, big},
        {"write64", [](volatile uint64_t* w) { return os_interlock_write64(w, 1ull << 63); }, big,
         big, 1ull << 63},
        {"cas64 hit",
         [](volatile uint64_t* w) { return os_interlock_compare_and_swap64(w, big, 1); }, big, big,
         1},
        {"cas64 miss high half differs",
         [](volatile uint64_t* w) {
             // This expected value equals the low half of big and differs only above it, so a
             // comparison of 32 bits would swap here by mistake.
             return os_interlock_compare_and_swap64(w, 0xFFFFFFFFull, 1);
         },
         big, big, big},
        {"bool cas64 hit",
         [](volatile uint64_t* w) {
             return static_cast<uint64_t>(os_interlock_bool_compare_and_swap64(w, big, 2));
         },
         big, 1, 2},
        {"bool cas64 miss",
         [](volatile uint64_t* w) {
             return static_cast<uint64_t>(os_interlock_bool_compare_and_swap64(w, 3, 2));
         },
         big, 0, big},
        {"inc64 seq_cst", [](volatile uint64_t* w) { return os_interlock_atomic_inc64_seq_cst(w); },
         big, big + 1, big + 1},
        {"inc64 relaxed",
         [](volatile uint64_t* w) { return os_interlock_atomic_inc64_relaxed(w, 0); }, big,
         big + 1, big + 1},
    });
}

TEST(InterlockTest, PointerWriteAnswersTheOldPointer)
{
    int a = 0;
    int b = 0;
    // The volatile belongs to the pointer itself, not to what it points at, because the slot is
    // the word being exchanged.
    void* volatile slot = &a;
    EXPECT_EQ(os_interlock_pointer_write(&slot, &b), &a);
    EXPECT_EQ(slot, &b);
    EXPECT_EQ(os_interlock_pointer_write(&slot, nullptr), &b);
    EXPECT_EQ(slot, nullptr);
}

TEST(InterlockTest, ExclusiveLockCountsCollisions)
{
    volatile uint32_t word = 0;
    uint32_t collisions = 0;
    // A successful lock moves the word from 0 to 1 and leaves the counter alone, which is why
    // collisions is only 1 after the failed attempt that follows.
    EXPECT_EQ(os_interlock_lock(&word, &collisions, 0), 1);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(os_interlock_lock(&word, &collisions, 0), 0);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(collisions, 1u);
    // The counter is optional: with a null pointer the failed attempt is simply not counted.
    EXPECT_EQ(os_interlock_lock(&word, nullptr, 0), 0);
    EXPECT_EQ(os_interlock_lock_no_wait(&word, 0), 0);
    EXPECT_EQ(os_interlock_lock_times(&word, 5, 0), 0);
    EXPECT_EQ(word, 1u);
    os_interlock_release(&word);
    EXPECT_EQ(word, 0u);
    // With zero attempts allowed the lock is not taken even though the word is free, so the caller
    // gets 0 and must not release it.
    EXPECT_EQ(os_interlock_lock_times(&word, 0, 0), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(os_interlock_lock_times(&word, 3, 0), 1);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(os_interlock_lock_no_wait(&word, 0), 0);
    os_interlock_release(&word);
    EXPECT_EQ(os_interlock_lock_no_wait(&word, 0), 1);
    os_interlock_release(&word);

    // The counter carries on from the 1 left by the calls above, so the single failure here brings
    // it to 2.
    EXPECT_EQ(os_interlock_atomic_lock(&word, &collisions, 0, 0), 1);
    EXPECT_EQ(os_interlock_atomic_lock(&word, &collisions, 0, 0), 0);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(collisions, 2u);
    os_interlock_atomic_release(&word, 0, 0);
    EXPECT_EQ(word, 0u);
}

TEST(InterlockTest, SharedAndExclusiveOnOneWord)
{
    volatile uint32_t word = 0;
    uint32_t collisions = 0;
    // Each reader adds 1 to the word, so two shared locks leave 2 and need two unlocks before a
    // writer can get in.
    EXPECT_EQ(os_interlock_s_lock(&word, &collisions), 1);
    EXPECT_EQ(os_interlock_s_lock(&word, &collisions), 1);
    EXPECT_EQ(word, 2u);
    /* Readers present: the writer's bit is taken back off. */
    EXPECT_EQ(os_interlock_x_lock_no_wait(&word), 0);
    EXPECT_EQ(word, 2u);
    os_interlock_s_unlock(&word);
    os_interlock_s_unlock(&word);
    EXPECT_EQ(word, 0u);

    // The writer takes the top bit, 0x80000000, which keeps it apart from the reader count in the
    // bits below.
    EXPECT_EQ(os_interlock_x_lock_no_wait(&word), 1);
    EXPECT_EQ(word, 0x80000000u);
    /* Another writer leaves the bit alone; a reader backs off. */
    EXPECT_EQ(os_interlock_x_lock_no_wait(&word), 0);
    EXPECT_EQ(word, 0x80000000u);
    EXPECT_EQ(os_interlock_s_lock(&word, &collisions), 0);
    EXPECT_EQ(word, 0x80000000u);
    EXPECT_EQ(collisions, 1u);
    // A reader turned away without a counter still has to take its own 1 back off, or the final
    // x_unlock would not bring the word to 0.
    EXPECT_EQ(os_interlock_s_lock(&word, nullptr), 0);
    EXPECT_EQ(collisions, 1u);
    os_interlock_x_unlock(&word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(collisions, 1u);
}

TEST(InterlockTest, CountsAreExactUnderContention)
{
    constexpr int kRounds = 20000;
    volatile uint32_t full = 0;
    volatile uint32_t seq = 0;
    volatile uint32_t relaxed = 0;
    // Starts with its low half full, so the first add of 3 already carries into the high half
    // while other threads are adding too.
    volatile uint64_t wide = 0xFFFFFFFFull;
    // Starts at 8 * 20000 = 160000, the exact number of decrements to come, so one lost decrement
    // leaves it above 0 and one too many wraps it.
    volatile uint32_t down = kThreads * kRounds;
    volatile uint32_t bits = 0;
    run_threads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            os_interlock_inc(&full);
            os_interlock_add_atomic(&seq, 2);
            os_interlock_atomic_inc_relaxed(&relaxed, 0);
            os_interlock_add64(&wide, 3);
            os_interlock_dec(&down);
        }
        // Each thread sets a bit of its own; an or that was not atomic could drop a neighbour's
        // bit and miss 0xFF.
        os_interlock_or(&bits, 1u << t);
    });
    EXPECT_EQ(full, uint32_t{kThreads * kRounds});
    EXPECT_EQ(seq, uint32_t{2 * kThreads * kRounds});
    EXPECT_EQ(relaxed, uint32_t{kThreads * kRounds});
    EXPECT_EQ(wide, 0xFFFFFFFFull + 3ull * kThreads * kRounds);
    EXPECT_EQ(down, 0u);
    EXPECT_EQ(bits, 0xFFu);
}

TEST(InterlockTest, CompareAndSwapLoopsLoseNoUpdate)
{
    constexpr int kRounds = 5000;
    volatile uint32_t word = 0;
    volatile uint64_t wide = 0;
    run_threads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; ++i) {
            uint32_t seen = os_interlock_read(&word);
            // A 0 means the word no longer held seen. It has to be read again before the next try,
            // because comparing with the stale value would keep failing as the count only rises.
            while (os_interlock_bool_compare_and_swap(&word, seen, seen + 1) == 0) {
                seen = os_interlock_read(&word);
            }
            uint64_t old = os_interlock_read64(&wide);
            for (;;) {
                // The answer is the value found in the word: equal to old it means the swap was
                // done, otherwise it serves as the next expected value without another read. Steps
                // of 1ull << 33 leave the low half at 0 throughout, so a comparison of the low 32
                // bits alone would accept stale values and lose updates.
                uint64_t found = os_interlock_compare_and_swap64(&wide, old, old + (1ull << 33));
                if (found == old) {
                    break;
                }
                old = found;
            }
        }
    });
    EXPECT_EQ(word, uint32_t{kThreads * kRounds});
    EXPECT_EQ(wide, (1ull << 33) * kThreads * kRounds);
}

/* The try-locks publish what the holder wrote: the plain counter is only
   touched under the lock, so a lost update or a data race (under
   ThreadSanitizer) shows a broken exclusion. */
TEST(InterlockTest, ExclusiveTryLockExcludes)
{
    constexpr int kRounds = 3000;
    volatile uint32_t word = 0;
    int64_t guarded = 0;
    std::atomic<int32_t> inside{0};
    std::atomic<bool> overlap{false};
    // One counter per thread, so counting a collision, which happens without holding the lock,
    // does not touch memory shared with another thread.
    uint32_t collisions[kThreads] = {};
    run_threads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            while (os_interlock_lock(&word, &collisions[t], 0) == 0) {
                std::this_thread::yield();
            }
            // fetch_add answers the count before the addition, so anything but 0 means another
            // thread was inside at the same time.
            if (inside.fetch_add(1) != 0) {
                overlap = true;
            }
            guarded = guarded + 1;
            // Has to come before the release. Afterwards the next holder could enter while this
            // thread was still counted and report an overlap that did not happen.
            inside.fetch_sub(1);
            os_interlock_release(&word);
        }
    });
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(guarded, int64_t{kThreads} * kRounds);
    EXPECT_EQ(word, 0u);
}

TEST(InterlockTest, SharedExclusiveTryLocksExclude)
{
    constexpr int kRounds = 3000;
    volatile uint32_t word = 0;
    int64_t guarded = 0;
    std::atomic<int32_t> readers{0};
    std::atomic<int32_t> writers{0};
    std::atomic<bool> broken{false};
    std::atomic<int64_t> reads{0};
    uint32_t collisions[kThreads] = {};
    run_threads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            // Even threads write and odd ones read, four of each, so both final counts are 4 *
            // 3000 = 12000.
            if (t % 2 == 0) {
                while (os_interlock_x_lock_no_wait(&word) == 0) {
                    std::this_thread::yield();
                }
                // Writer and reader both announce themselves before looking at the other side's
                // count. With these sequentially consistent atomics, two that are inside together
                // cannot both miss each other.
                if (writers.fetch_add(1) != 0 || readers.load() != 0) {
                    broken = true;
                }
                guarded = guarded + 1;
                writers.fetch_sub(1);
                os_interlock_x_unlock(&word);
            } else {
                while (os_interlock_s_lock(&word, &collisions[t]) == 0) {
                    std::this_thread::yield();
                }
                readers.fetch_add(1);
                if (writers.load() != 0) {
                    broken = true;
                }
                // Reads the plain counter under the shared lock, so a reader running beside a
                // writer would be a data race on guarded. The value is not negative, so each round
                // adds 1 to reads.
                reads += guarded >= 0 ? 1 : 0;
                readers.fetch_sub(1);
                os_interlock_s_unlock(&word);
            }
        }
    });
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(guarded, int64_t{kThreads / 2} * kRounds);
    EXPECT_EQ(reads.load(), int64_t{kThreads / 2} * kRounds);
    EXPECT_EQ(word, 0u);
}

// spin_count is global to the process, so the fixture puts the old value back after each test.
// Every test must leave lock_ unlocked, since TearDown destroys it.
class SpinTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = global_os_var_get()->spin_count;
        ASSERT_EQ(pthread_spin_init(&lock_, PTHREAD_PROCESS_PRIVATE), 0);
    }
    void TearDown() override
    {
        global_os_var_get()->spin_count = saved_;
        pthread_spin_destroy(&lock_);
    }
    pthread_spinlock_t lock_;
    int32_t saved_ = 0;
};

TEST_F(SpinTest, FreeLockIsTakenAtOnce)
{
    spinp_enter(&lock_);
    // pthread_spin_trylock returns its error number directly, so EBUSY here proves that
    // spinp_enter really took the lock.
    EXPECT_EQ(pthread_spin_trylock(&lock_), EBUSY);
    pthread_spin_unlock(&lock_);
}

/* The holder frees the lock once the waiter has spent a while trying;
   with spin counts of 0, 1 and the default the waiter spins, yields, and
   takes it as soon as it is free. */
TEST_F(SpinTest, WaitsForTheHolderWithEverySpinCount)
{
    for (int32_t spins : {0, 1, 3000}) {
        global_os_var_get()->spin_count = spins;
        pthread_spin_lock(&lock_);
        // -1 stands for a waiter that has not read its clock yet; the condition below does not
        // measure until a value of 0 or more appears.
        std::atomic<int64_t> cpu_before{-1};
        std::atomic<bool> taken{false};
        ziz_test::Thread waiter("the waiter", [&] {
            // Read just before spinp_enter, so the time spent starting the thread does not count
            // towards the 20 ms.
            cpu_before = cpu_ms(pthread_self());
            spinp_enter(&lock_);
            taken = true;
            pthread_spin_unlock(&lock_);
        });
        /* Only trying for the held lock spends the waiter's CPU time. */
        ziz_test::await("the waiter to spend 20 ms trying for the lock", [&] {
            int64_t before = cpu_before.load();
            // Testing taken first ends the wait at once if the lock was wrongly granted, and the
            // check below then reports it.
            return taken.load() || (before >= 0 && cpu_ms(waiter.native_handle()) - before >= 20);
        });
        // Not an ASSERT, because returning here would leave the lock held and the waiter spinning.
        // The unlock must also come before the join, which could not finish otherwise.
        EXPECT_FALSE(taken.load()) << spins;
        pthread_spin_unlock(&lock_);
        waiter.join();
        EXPECT_TRUE(taken.load()) << spins;
    }
}

TEST_F(SpinTest, EightThreadsCountExactly)
{
    // A short spin count under eight threads makes it likely that waiters use up their spins; the
    // total must still be 8 * 5000 = 40000.
    global_os_var_get()->spin_count = 100;
    constexpr int kRounds = 5000;
    int64_t guarded = 0;
    run_threads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; ++i) {
            spinp_enter(&lock_);
            guarded = guarded + 1;
            pthread_spin_unlock(&lock_);
        }
    });
    EXPECT_EQ(guarded, int64_t{kThreads} * kRounds);
}

}  // namespace
