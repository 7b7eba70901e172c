/* Tests of the client memory and mutex manager: the pass-through with
   tracking off, the registry's buckets, growth and reuse, dropping tracking
   when the registry cannot grow, the leak file and its protection, and
   allocation from many threads. */
#include "client/mem_mgmt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::read_file;
using ziz_test::TempDir;

/* Heap calls that count and fail on request. */
std::atomic<int> g_mallocs{0};
// Calls are numbered from 1, so the resting value -1 matches none of them and every request goes
// through.
std::atomic<int> g_fail_at{-1};  // the number of the malloc call that fails

// Stands in for the library's malloc entry once SetUp installs it in the seam. The malloc it calls
// itself is the C library's, so it neither recurses nor counts twice. The count and the failing
// number are atomic because the threaded test enters here from eight threads.
void* counting_malloc(size_t size)
{
    // The increment and the read of its result are one atomic step: two threads never get the same
    // number, so at most one call can match g_fail_at.
    int n = ++g_mallocs;
    return n == g_fail_at.load() ? nullptr : malloc(size);
}

// Gives each test a manager of its own, zeroed and with tracking off, plus a temporary folder for
// the leak file and a seam that counts heap calls. A test turns tracking on itself, with track()
// or di_mem_init.
class MemMgmt : public ::testing::Test {
protected:
    // 4 KiB of buckets: kept off the stack and zeroed as a static record is.
    std::unique_ptr<di_mem_mgmt> owned{new di_mem_mgmt()};
    // Borrowed from owned, which must stay declared above it: members are initialised in
    // declaration order.
    di_mem_mgmt* m = owned.get();
    TempDir dir;
    ziz_test::ScopedSeam seam;

    void SetUp() override
    {
        // Both counters are globals that outlive a test, so they are set back before the counting
        // malloc goes in.
        g_mallocs = 0;
        g_fail_at = -1;
        seam.set<&ziz_sys_table::malloc>(counting_malloc);
    }
    void TearDown() override
    {
        // Runs while the folder still exists, because with tracking on it may write the leak file
        // there. Tests that already called it reach it a second time with tracking off.
        di_mem_deinit(m);
        seam.restore();
    }
    // Takes 256 counted mallocs, one entry array per bucket; tests that choose a failing call have
    // to reckon with them.
    void track() { di_mem_init(1, m, dir.file("leak.log").c_str()); }
    // Counts mutexes as well as blocks, since both sit in the same buckets. With tracking dropped
    // the capacities are 0, so the null entry arrays are not touched and the answer is 0.
    size_t live_entries() const
    {
        size_t n = 0;
        for (const di_mgmt_bucket& b : m->buckets)
            for (uint32_t i = 0; i < b.capacity; ++i)
                n += b.entries[i].address != nullptr;
        return n;
    }
};

/* An address with the given low 32 bits; the fold ignores the high ones. */
void* address(uint64_t high, uint32_t low)
{
    // For example address(1, 0x1000) is 0x100001000. Such pointers lead to no memory: they may be
    // registered and removed, but never read through or handed to di_free.
    return reinterpret_cast<void*>(static_cast<uintptr_t>((high << 32) | low));
}

// With tracking off the manager must build no registry and must still serve malloc and free,
// including for blocks it did not hand out.
TEST_F(MemMgmt, TrackingOffIsAPassThrough)
{
    di_mem_init(0, m, "unused.log");
    EXPECT_EQ(m->tracking, 0);
    // Still 0 after the init call: no entry arrays are made when tracking is off.
    EXPECT_EQ(g_mallocs, 0);
    EXPECT_EQ(m->buckets[0].entries, nullptr);

    auto* block = static_cast<char*>(di_malloc(m, 100, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    memset(block, 0x5A, 100);
    EXPECT_EQ(g_mallocs, 1);
    di_free(m, block);
    // A block that the manager never saw is simply freed.
    di_free(m, malloc(16));
    // Null must be accepted, as free accepts it.
    di_free(m, nullptr);
}

TEST_F(MemMgmt, SizeWithTheTopBitSetAnswersNoneWithoutMalloc)
{
    // Each of these sizes is negative when read as a signed 64-bit number, which is how an entry
    // keeps its size; there -1 is the mark of a mutex.
    for (uint64_t size : {1ull << 63, ~0ull, (1ull << 63) + 1}) {
        EXPECT_EQ(di_malloc(m, size, __FILE__, __LINE__), nullptr) << size;
    }
    // Zero heap calls shows that the size itself was refused, not that malloc failed on it.
    EXPECT_EQ(g_mallocs, 0);
    // No call has been counted yet, so the next one is number 1 and fails: an ordinary size also
    // answers null when the heap does.
    g_fail_at = 1;
    EXPECT_EQ(di_malloc(m, 8, __FILE__, __LINE__), nullptr);
}

TEST_F(MemMgmt, InitGivesEveryBucket256Entries)
{
    track();
    EXPECT_EQ(m->tracking, 1);
    // One array for each of the 256 buckets, and nothing else from the heap.
    EXPECT_EQ(g_mallocs, 256);
    EXPECT_STREQ(m->leak_file, dir.file("leak.log").c_str());
    for (const di_mgmt_bucket& b : m->buckets) {
        ASSERT_EQ(b.capacity, 256u);
        ASSERT_NE(b.entries, nullptr);
        // The last slot must already be empty, because a slot counts as free when its address is
        // null.
        EXPECT_EQ(b.entries[255].address, nullptr);
    }
}

TEST_F(MemMgmt, FailedInitClearsEverythingAndStaysOff)
{
    // The 100th array fails after 99 were made, so init has to undo a half-built registry rather
    // than leave some buckets usable.
    g_fail_at = 100;
    track();
    EXPECT_EQ(m->tracking, 0);
    for (const di_mgmt_bucket& b : m->buckets) {
        EXPECT_EQ(b.capacity, 0u);
        EXPECT_EQ(b.entries, nullptr);
    }
    // The count is already past 100, so this call is not the one that fails; it shows that
    // allocation goes on without tracking.
    void* block = di_malloc(m, 8, __FILE__, __LINE__);
    EXPECT_NE(block, nullptr);
    di_free(m, block);
}

// The bucket is the XOR of the address's four low bytes. For 0x12345678: 78 ^ 56 = 2E, 2E ^ 34 =
// 1A, 1A ^ 12 = 08. Four equal bytes cancel out to bucket 0.
TEST_F(MemMgmt, BucketIsTheFoldOfTheLow32Bits)
{
    track();
    struct Case {
        void* address;
        uint32_t bucket;
    };
    const Case cases[] = {
        {address(0, 0x1000), 0x10},
        {address(0, 0x12345678), 0x08},  // 78 ^ 56 ^ 34 ^ 12
        {address(0xABCD, 0x12345678), 0x08},
        {address(0, 0xFF), 0xFF},
        {address(0, 0x01010101), 0x00},
    };
    for (const Case& c : cases) {
        di_add_to_mgmt(m, c.address, 8, "a.cpp", 1);
        const di_mgmt_bucket& b = m->buckets[c.bucket];
        bool found = false;
        for (uint32_t i = 0; i < b.capacity; ++i)
            found = found || b.entries[i].address == c.address;
        EXPECT_TRUE(found) << c.address;
    }
    // Two of the addresses share bucket 8 and the same low half; both must be held, so entries are
    // told apart by the whole address.
    EXPECT_EQ(live_entries(), std::size(cases));
}

// The addresses differ only in their high half, so all 257 fold to bucket 0x10. The first 256 fill
// it and the 257th forces the growth to 512.
TEST_F(MemMgmt, FullBucketGrowsBy256KeepingItsEntries)
{
    track();
    const uint32_t bucket = 0x10;
    for (uint64_t k = 1; k <= 257; ++k)
        di_add_to_mgmt(m, address(k, 0x1000), static_cast<int64_t>(k), "grow.cpp",
                       static_cast<int32_t>(k));
    const di_mgmt_bucket& b = m->buckets[bucket];
    ASSERT_EQ(b.capacity, 512u);
    for (uint64_t k = 1; k <= 257; ++k) {
        // The entry for k sits at index k - 1: growing keeps both the contents and the order.
        const di_mgmt_entry& e = b.entries[k - 1];
        ASSERT_EQ(e.address, address(k, 0x1000)) << k;
        EXPECT_EQ(e.size, static_cast<int64_t>(k));
        EXPECT_EQ(e.line, static_cast<int32_t>(k));
        EXPECT_STREQ(e.file, "grow.cpp");
    }
    // Index 257 is the first slot after the 257 used ones; the added part must come up empty.
    EXPECT_EQ(b.entries[257].address, nullptr);
    for (uint32_t other = 0; other < 256; ++other) {
        if (other != bucket) {
            EXPECT_EQ(m->buckets[other].capacity, 256u);
        }
    }
}

// Addresses 1 to 5 take slots 0 to 4, so removing 4 and then 2 leaves slots 3 and 1 free.
TEST_F(MemMgmt, ClearedEntryIsReusedFirst)
{
    track();
    for (uint64_t k = 1; k <= 5; ++k)
        di_add_to_mgmt(m, address(k, 0x1000), 8, "reuse.cpp", 10);
    di_remove_from_mgmt(m, address(4, 0x1000));
    di_remove_from_mgmt(m, address(2, 0x1000));
    // Stays valid through the test because five entries never make the bucket grow, which would
    // replace the array.
    const di_mgmt_entry* e = m->buckets[0x10].entries;
    EXPECT_EQ(e[1].address, nullptr);
    EXPECT_EQ(e[1].size, 0);
    // A cleared entry has line -1, size 0 and an empty name, besides the null address that marks
    // it free.
    EXPECT_EQ(e[1].line, -1);
    EXPECT_STREQ(e[1].file, "");
    // An address that is not registered changes nothing.
    di_remove_from_mgmt(m, address(99, 0x1000));
    EXPECT_EQ(live_entries(), 3u);

    // Address 4 goes into slot 1, the lowest free one, not back into slot 3 where it was before.
    di_add_to_mgmt(m, address(4, 0x1000), 32, "again.cpp", 20);
    EXPECT_EQ(e[1].address, address(4, 0x1000));
    EXPECT_EQ(e[1].size, 32);
    EXPECT_EQ(e[3].address, nullptr);
}

// A block's entry keeps the caller's size, line and file name; a name too long for the field keeps
// its end, where the file's own name is.
TEST_F(MemMgmt, MallocRecordsFileLineAndSize)
{
    track();
    const std::string long_path = "/" + std::string(300, 'd') + "/tail_of_path.cpp";
    void* a = di_malloc(m, 48, "short.cpp", 7);
    void* b = di_malloc(m, 0, long_path.c_str(), 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Searches every bucket, because the address comes from the real heap and its bucket is not
    // known beforehand. Answers null when the block is not registered.
    auto entry_of = [&](void* p) -> const di_mgmt_entry* {
        for (const di_mgmt_bucket& bk : m->buckets)
            for (uint32_t i = 0; i < bk.capacity; ++i)
                if (bk.entries[i].address == p)
                    return &bk.entries[i];
        return nullptr;
    };
    const di_mgmt_entry* ea = entry_of(a);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->size, 48);
    EXPECT_EQ(ea->line, 7);
    EXPECT_STREQ(ea->file, "short.cpp");
    const di_mgmt_entry* eb = entry_of(b);
    ASSERT_NE(eb, nullptr);
    // The path has 318 characters (1 + 300 + 17) and the field holds 259 with its terminator
    // apart, so the first 59 are dropped.
    EXPECT_EQ(strlen(eb->file), 259u);
    EXPECT_EQ(std::string(eb->file), long_path.substr(long_path.size() - 259));

    di_free(m, a);
    EXPECT_EQ(entry_of(a), nullptr);
    di_free(m, b);
    EXPECT_EQ(live_entries(), 0u);
}

TEST_F(MemMgmt, RegistryThatCannotGrowDropsTrackingButTheAllocationSucceeds)
{
    track();
    for (uint64_t k = 1; k <= 256; ++k)
        di_add_to_mgmt(m, address(k, 0x1000), 8, "fill.cpp", 1);
    // The count is read just before the call that must grow the bucket, so the failing number is
    // exactly that growth's malloc.
    g_fail_at = g_mallocs + 1;  // the array for the 257th entry
    di_add_to_mgmt(m, address(257, 0x1000), 8, "fill.cpp", 1);
    // A registry that missed an entry could no longer be relied on, so the whole of it is given
    // up, not only the full bucket.
    EXPECT_EQ(m->tracking, 0);
    for (const di_mgmt_bucket& b : m->buckets) {
        EXPECT_EQ(b.capacity, 0u);
        EXPECT_EQ(b.entries, nullptr);
    }

    // Through di_malloc: with every bucket full, whichever bucket the block
    // falls in must grow; that fails, yet the block comes back.
    g_fail_at = -1;
    track();
    // An address below 0x100 folds to itself, so the inner loop reaches every bucket once per k:
    // 256 * 256 = 65536 entries. k starts at 1 because address(0, 0) would be null, the mark of a
    // free slot.
    for (uint64_t k = 1; k <= 256; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            di_add_to_mgmt(m, address(k, b), 8, "fill.cpp", 1);
    ASSERT_EQ(m->tracking, 1);
    g_fail_at = g_mallocs + 2;  // the block's own malloc succeeds, the growth fails
    void* kept = di_malloc(m, 8, "x.cpp", 1);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(m->tracking, 0);
    // The block outlives the registry that was to hold it and is released by the pass-through.
    di_free(m, kept);
}

// The size -1 sets a mutex apart from a block, whose size cannot be negative since di_malloc
// refuses such sizes.
TEST_F(MemMgmt, MutexesAreRegisteredWithSizeMinusOne)
{
    track();
    os_mutex2 mutex;
    di_create_mutex(m, &mutex, "mutex.cpp", 40);
    os_shared_mutex shared;
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    ASSERT_EQ(di_create_shared_mutex(m, &shared, err, sizeof err, "shared.cpp", 41), 1);
    EXPECT_EQ(live_entries(), 2u);
    for (const di_mgmt_bucket& b : m->buckets)
        for (uint32_t i = 0; i < b.capacity; ++i)
            if (b.entries[i].address != nullptr) {
                EXPECT_EQ(b.entries[i].size, -1);
                EXPECT_TRUE(b.entries[i].address == &mutex || b.entries[i].address == &shared);
            }
    // Entering and leaving shows that the registered mutex was really created, not only listed.
    os_mutex2_enter(&mutex);
    os_mutex2_exit(&mutex);
    // The registry holds the addresses of two local objects, so both are given back before the
    // test returns.
    di_free_mutex(m, &mutex);
    di_free_shared_mutex(m, &shared);
    EXPECT_EQ(live_entries(), 0u);
}

// Entries are added out of bucket order on purpose: the file must follow the buckets (0, 8, 16)
// and, within bucket 16, the slots. The one removed from bucket 32 must not appear.
TEST_F(MemMgmt, LeakFileListsLiveEntriesInBucketOrder)
{
    track();
    di_add_to_mgmt(m, address(0, 0x12345678), 24, "b8.cpp", 3);     // bucket 8
    di_add_to_mgmt(m, address(0, 0x1000), 16, "b16.cpp", 1);        // bucket 16
    di_add_to_mgmt(m, address(1, 0x1000), -1, "mutex.cpp", 2);      // bucket 16
    di_add_to_mgmt(m, address(0, 0x2000), 99, "gone.cpp", 9);       // bucket 32
    di_add_to_mgmt(m, address(0, 0x01010101), 0, "zero.cpp", 4);    // bucket 0
    di_remove_from_mgmt(m, address(0, 0x2000));
    // Writes the file and frees the registry; the entries were never real blocks, and it does not
    // free what they point to.
    di_mem_deinit(m);

    // The doubled 0x is part of the text the manager writes, and a mutex shows its size as -1.
    EXPECT_EQ(read_file(dir.file("leak.log")),
              "0x0x1010101 : 0 : (zero.cpp : 4)\n"
              "0x0x12345678 : 24 : (b8.cpp : 3)\n"
              "0x0x1000 : 16 : (b16.cpp : 1)\n"
              "0x0x100001000 : -1 : (mutex.cpp : 2)\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("leak.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(m->tracking, 0);
    for (const di_mgmt_bucket& b : m->buckets)
        EXPECT_EQ(b.entries, nullptr);
}

TEST_F(MemMgmt, LeakFileIsPrivateAndNeverFollowsALink)
{
    // An existing readable file is truncated and made private.
    std::string path = dir.write("leak.log", "old contents that are much longer\n");
    // Starts from a file that others may read and that is longer than the new text, so both a
    // missing truncation and a kept mode would show.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    track();
    di_add_to_mgmt(m, address(0, 0x1000), 16, "a.cpp", 1);
    di_mem_deinit(m);
    EXPECT_EQ(read_file(path), "0x0x1000 : 16 : (a.cpp : 1)\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A symbolic link in its place is left alone, and so is its target.
    std::string target = dir.write("target", "keep\n");
    // The file has to go first, since symlink fails on a name that exists.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    track();
    di_add_to_mgmt(m, address(0, 0x1000), 16, "a.cpp", 1);
    di_mem_deinit(m);
    // Had the link been followed, the target would now be truncated and hold the leak list.
    EXPECT_EQ(read_file(target), "keep\n");
    EXPECT_EQ(m->tracking, 0);

    // A file that cannot be opened is skipped; the registry is freed anyway.
    di_mem_init(1, m, dir.file("no/such/folder/leak.log").c_str());
    di_add_to_mgmt(m, address(0, 0x1000), 16, "a.cpp", 1);
    di_mem_deinit(m);
    EXPECT_EQ(m->tracking, 0);
    EXPECT_EQ(m->buckets[0x10].entries, nullptr);
}

/* A leak-file name of exactly the field's limit (259 characters and the
   terminator) is kept whole and written to; one character more does not
   fit and is never cut into the name of another file. */
TEST_F(MemMgmt, LeakFileNameAtTheLimit)
{
    // The field's last byte is the terminator, which leaves 259 characters.
    const size_t limit = DI_MGMT_NAME_SIZE - 1;
    const std::string folder = dir.path() + "/";
    // Keeps the subtraction below from wrapping round when the temporary folder's path is very
    // long.
    ASSERT_LT(folder.size() + 8, limit);
    const std::string exact = folder + std::string(limit - folder.size(), 'n');
    ASSERT_EQ(exact.size(), limit);
    di_mem_init(1, m, exact.c_str());
    EXPECT_EQ(std::string(m->leak_file), exact);
    di_add_to_mgmt(m, address(0, 0x1000), 16, "a.cpp", 1);
    di_mem_deinit(m);
    EXPECT_EQ(read_file(exact), "0x0x1000 : 16 : (a.cpp : 1)\n");

    const std::string longer = exact + "x";
    // Removes the file of the first half, so that one found under this name later could only come
    // from a cut name.
    ASSERT_EQ(unlink(exact.c_str()), 0);
    di_mem_init(1, m, longer.c_str());
    // Only the file is given up when its name does not fit: tracking still starts, with an empty
    // name.
    EXPECT_EQ(m->tracking, 1);
    EXPECT_STREQ(m->leak_file, "");
    di_add_to_mgmt(m, address(0, 0x1000), 16, "a.cpp", 1);
    di_mem_deinit(m);
    EXPECT_NE(access(exact.c_str(), F_OK), 0) << "the cut name was written";
    EXPECT_NE(access(longer.c_str(), F_OK), 0);
    EXPECT_EQ(m->tracking, 0);
}

// The name given to init is valid, so only the tracking flag can keep the file from being made.
TEST_F(MemMgmt, DeinitWithTrackingOffWritesNothing)
{
    di_mem_init(0, m, dir.file("leak.log").c_str());
    di_mem_deinit(m);
    EXPECT_NE(access(dir.file("leak.log").c_str(), F_OK), 0);
}

// Looks at the library's own manager, not the fixture's, so a test that turns its tracking on has
// to turn it off again.
TEST_F(MemMgmt, LibraryManagerStartsOff)
{
    EXPECT_EQ(zpi_mem_mgmt.tracking, 0);
    EXPECT_STREQ(DI_LEAK_FILE_NAME, "zpi_leak.log");
}

// Eight threads share one manager; a lost or doubled registration would show both in the count of
// live entries and in the lines of the leak file.
TEST_F(MemMgmt, EightThreadsAllocateAndFreeWhileTracking)
{
    track();
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    constexpr int kept_per_thread = 40;
    // Sized before the threads start and not resized after, so each worker appends to its own list
    // without a lock.
    std::vector<std::vector<void*>> kept(threads);
    std::vector<ziz_test::Thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back("worker " + std::to_string(t), [&, t] {
            for (int i = 0; i < rounds; ++i) {
                void* p = di_malloc(m, static_cast<uint64_t>(16 + i % 64), "worker.cpp", t);
                // A failed ASSERT leaves only this worker's function; the other workers and the
                // test go on.
                ASSERT_NE(p, nullptr);
                // 2000 / 40 is 50, so rounds 0, 50, ... 1950 keep their block: 40 in each thread,
                // 320 in all.
                if (i % (rounds / kept_per_thread) == 0)
                    kept[t].push_back(p);
                else
                    di_free(m, p);
            }
        });
    for (auto& w : workers)
        w.join();
    ASSERT_EQ(m->tracking, 1);
    EXPECT_EQ(live_entries(), static_cast<size_t>(threads * kept_per_thread));

    // Frees the registry and lists the 320 blocks, but the blocks themselves stay allocated until
    // the loop at the end.
    di_mem_deinit(m);
    std::istringstream lines(read_file(dir.file("leak.log")));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.find(" : (worker.cpp : "), std::string::npos) << line;
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(threads * kept_per_thread));
    for (auto& list : kept)
        for (void* p : list)
            di_free(m, p);
}

TEST(MemMgmtInterlock, IncrementAndDecrementAnswerTheNewValue)
{
    volatile uint32_t word = 0;
    EXPECT_EQ(di_interlock_inc(&word), 1u);
    EXPECT_EQ(di_interlock_inc(&word), 2u);
    EXPECT_EQ(di_interlock_dec(&word), 1u);
    EXPECT_EQ(di_interlock_dec(&word), 0u);
    // The word is unsigned, so one step below 0 wraps to the highest value.
    EXPECT_EQ(di_interlock_dec(&word), 0xFFFFFFFFu);

    word = 0;
    std::vector<ziz_test::Thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back("counter " + std::to_string(t), [&] {
            // Each round adds 2 and takes 1 away, so a thread leaves 10000 and eight leave 80000.
            // A step that was not atomic would lose some of them.
            for (int i = 0; i < 10000; ++i) {
                di_interlock_inc(&word);
                di_interlock_inc(&word);
                di_interlock_dec(&word);
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(word, 80000u);
}

}  // namespace
