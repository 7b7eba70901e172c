/* Tests of os_malloc and os_free: the block kinds and the checked-block
   layout, zero fill, the size-class counters, the reservation and its
   limit, the huge-page probe, and the stop on a damaged block. */
#include "os/os_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/event_log.h"
#include "fake_elog_host.h"
#include "os/os_settings.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

// Copies the bytes because the address may be unaligned: the tail word of a 20-byte checked block
// starts 44 bytes into it.
uint64_t word_at(const void* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* Keeps the settings, the memory record and the platform calls as they
   were before each test. */
class OsMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_var_ = global_os_var;
        saved_info_ = global_os_mem_info;
        saved_huge_ = os_mem_hugepage_size;
    }
    void TearDown() override
    {
        seam_.restore();
        global_os_var = saved_var_;
        // Puts back the reservation count along with the rest, so a checked block should be freed
        // inside the test that made it; freed later, it would be taken off a count that no longer
        // includes it.
        global_os_mem_info = saved_info_;
        os_mem_hugepage_size = saved_huge_;
    }
    os_var saved_var_;
    os_mem_info saved_info_;
    uint64_t saved_huge_;
    ziz_test::ScopedSeam seam_;
};

TEST_F(OsMemory, PlainBlocks)
{
    os_free(nullptr);
    // A non-zero start shows that the call itself writes the 0.
    int32_t flag = 7;
    char* p = static_cast<char*>(os_malloc_ex(100, &flag));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(flag, 0);
    // The kind is the first byte of the eight-byte prefix just before the caller's data; os_free
    // picks the way to release the block from it.
    EXPECT_EQ(p[-8], OS_MEM_KIND_PLAIN);
    std::memset(p, 0x33, 100);
    os_free(p);

    // Any kind byte other than 'E' and 'H' is freed as a plain block.
    char* q = static_cast<char*>(os_malloc_ex2(0));
    ASSERT_NE(q, nullptr);
    q[-8] = 'Z';
    EXPECT_EQ(os_chk_without_free(q), 1);
    os_free(q);
    EXPECT_EQ(os_mem_reserved_size(), saved_info_.reserved);
}

TEST_F(OsMemory, CheckedBlockLayoutAndReservation)
{
    global_os_var.mem_check = 1;
    int64_t before = os_mem_reserved_size();
    char* p = static_cast<char*>(os_malloc(20));
    ASSERT_NE(p, nullptr);
    // Three words precede the caller's data: the block's own address, the length L and the prefix.
    // For 20 bytes the data starts at raw + 24 and the tail word at raw + 44, which makes 52 bytes
    // in all.
    char* raw = p - 24;
    uint64_t start = reinterpret_cast<uintptr_t>(raw);
    EXPECT_EQ(p[-8], OS_MEM_KIND_CHECKED);
    EXPECT_EQ(word_at(raw), start);
    EXPECT_EQ(word_at(raw + 8), 28u);            // L = 20 + prefix
    EXPECT_EQ(word_at(raw + 16 + 28), start);    // tail word
    // The reservation grows by L, the 20 bytes and the prefix, not by the 52 bytes of the whole
    // block.
    EXPECT_EQ(os_mem_reserved_size() - before, 28);
    EXPECT_EQ(os_mem_alloced(), os_mem_reserved_size());
    EXPECT_EQ(os_chk_without_free(p), 1);
    os_free(p);
    EXPECT_EQ(os_mem_reserved_size(), before);

    // The raw form hands out the prefix position.
    int32_t flag = 9;
    char* visible = static_cast<char*>(os_malloc_with_chk(40, &flag));
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(flag, 0);
    // No prefix is added in this form, so L is the 40 bytes asked for, and the word just before
    // the visible start is the length.
    EXPECT_EQ(word_at(visible - 8), 40u);
    EXPECT_EQ(os_mem_reserved_size() - before, 40);
    // This form needs its own release call: os_free would read its kind byte from p[-8], where the
    // length word lies here.
    os_free_with_chk(visible);
    EXPECT_EQ(os_mem_reserved_size(), before);
}

/* Fills heap blocks with a pattern and keeps a copy of what is freed. */
std::vector<unsigned char> g_freed;
// Holds the size of the latest allocation alone, so keeping_free copies the right amount just when
// the block being freed was the last one allocated.
size_t g_freed_size = 0;
void* dirty_malloc(size_t size)
{
    void* p = malloc(size);
    if (p != nullptr)
        std::memset(p, 0xAB, size);
    g_freed_size = size;
    return p;
}
// The copy has to be taken before free, since the bytes may not be read afterwards.
void keeping_free(void* p)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    g_freed.assign(bytes, bytes + g_freed_size);
    free(p);
}

TEST_F(OsMemory, ZeroFillClearsOnAllocationAndRelease)
{
    global_os_var.zero_fill = 1;  // makes checked blocks even without the check
    seam_.set<&ziz_sys_table::malloc>(dirty_malloc);
    seam_.set<&ziz_sys_table::free>(keeping_free);
    char* p = static_cast<char*>(os_malloc(64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[-8], OS_MEM_KIND_CHECKED);
    // dirty_malloc filled the block with 0xAB, so zeros here prove a clearing on allocation and
    // not a lucky fresh page.
    EXPECT_EQ(std::string(p, 64), std::string(64, '\0'));
    std::memset(p, 0x77, 64);
    os_free(p);
    // Raw block: self, length, prefix, 64 bytes, tail; the caller's part
    // (prefix included) was cleared before free.
    ASSERT_EQ(g_freed.size(), 24u + 72u);
    // L is 64 + 8 = 72, and it starts 16 bytes in, after the self and length words. Those two
    // words and the tail lie outside the range compared.
    EXPECT_EQ(std::string(g_freed.begin() + 16, g_freed.begin() + 16 + 72), std::string(72, '\0'));

    // Without zero fill the bytes stay as they were.
    global_os_var.zero_fill = 0;
    // Keeps the block a checked one, so that the missing zero fill is the difference under test.
    global_os_var.mem_check = 1;
    p = static_cast<char*>(os_malloc(64));
    ASSERT_NE(p, nullptr);
    // Where char is signed, 0xAB reads as a negative number; the cast makes the comparison hold
    // there too.
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 0xAB);
    os_free(p);
}

void* failing_os_malloc(size_t) { return nullptr; }

TEST_F(OsMemory, FailuresGiveNullAndReturnTheReservation)
{
    seam_.set<&ziz_sys_table::malloc>(failing_os_malloc);
    int64_t before = os_mem_reserved_size();
    EXPECT_EQ(os_malloc(100), nullptr);
    global_os_var.mem_check = 1;
    EXPECT_EQ(os_malloc(100), nullptr);
    EXPECT_EQ(os_malloc_with_chk(100, nullptr), nullptr);
    // A failed allocation must leave the reservation unchanged, otherwise repeated failures would
    // use up the limit without holding memory.
    EXPECT_EQ(os_mem_reserved_size(), before);
    seam_.restore();

    // Lengths that cannot be a heap block, in both kinds.
    for (int check = 0; check < 2; ++check) {
        global_os_var.mem_check = check;
        // Adding the eight-byte prefix wraps the first two lengths, to 7 and to 0, and a wrapped
        // sum would yield a tiny block for a huge request. INT64_MAX does not wrap but is more
        // than the heap can give.
        for (uint64_t n : {UINT64_MAX, UINT64_MAX - 7, static_cast<uint64_t>(INT64_MAX)})
            EXPECT_EQ(os_malloc(n), nullptr) << n;
    }
    EXPECT_EQ(os_mem_reserved_size(), before);
}

TEST_F(OsMemory, SizeClassCounters)
{
    global_os_var.mem_stat = 1;
    // Starts the counters at zero, which the exact count for class 63 below relies on.
    os_mem_info_ini();
    struct Case {
        uint64_t n;
        int32_t c;  // floor(log2(n + 7)): the n + 8 bytes lie in (2^c, 2^(c+1)]
    };
    // The pairs sit on class edges: n = 8 gives 15, class 3, while n = 9 gives 16, class 4. In the
    // same way 24 and 25 part classes 4 and 5.
    const Case cases[] = {{0, 2}, {1, 3}, {8, 3}, {9, 4}, {24, 4}, {25, 5}, {1000, 9},
                          {4089, 12}, {65529, 16}};
    for (int check = 0; check < 2; ++check) {
        global_os_var.mem_check = check;
        for (const Case& k : cases) {
            ASSERT_GT(k.n + 8, uint64_t{1} << k.c);
            ASSERT_LE(k.n + 8, uint64_t{1} << (k.c + 1));
            // Several sizes share a class and the loop runs twice, so the checks look at the
            // change and not at the running count.
            int64_t allocs = global_os_mem_info.alloc_count[k.c];
            int64_t frees = global_os_mem_info.free_count[k.c];
            void* p = os_malloc(k.n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(global_os_mem_info.alloc_count[k.c] - allocs, 1) << k.n;
            os_free(p);
            // Frees are counted for checked blocks only.
            EXPECT_EQ(global_os_mem_info.free_count[k.c] - frees, check) << k.n;
        }
    }
    // A request too large for any block still counts, in the last class.
    EXPECT_EQ(os_malloc(UINT64_MAX), nullptr);
    // UINT64_MAX + 7 would wrap to 6 and land in class 2; the count has to show up in the top
    // class instead.
    EXPECT_EQ(global_os_mem_info.alloc_count[63], 1);

    // Without the switch nothing is counted.
    global_os_var.mem_stat = 0;
    os_mem_info_ini();
    os_free(os_malloc(100));
    for (int c = 0; c < 64; ++c)
        EXPECT_EQ(global_os_mem_info.alloc_count[c], 0);
}

TEST_F(OsMemory, CountersAndReservationUnderConcurrency)
{
    global_os_var.mem_check = 1;
    global_os_var.mem_stat = 1;
    os_mem_info_ini();
    int64_t before = os_mem_reserved_size();
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back("allocator " + std::to_string(t), [] {
            for (int i = 0; i < 1000; ++i) {
                // 100 + 7 = 107 lies between 64 and 127, hence class 6.
                void* p = os_malloc(100);  // class 6
                // A fatal assertion returns from the lambda, so it ends this thread's loop but not
                // the test; the totals below would then fall short as well.
                ASSERT_NE(p, nullptr);
                os_free(p);
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads of 1000 rounds. An update lost between threads would leave a counter below 4000
    // or the reservation away from its start.
    EXPECT_EQ(global_os_mem_info.alloc_count[6], 4000);
    EXPECT_EQ(global_os_mem_info.free_count[6], 4000);
    EXPECT_EQ(os_mem_reserved_size(), before);
}

std::vector<std::pair<void*, size_t>> g_unmapped;
std::vector<unsigned char> g_unmapped_bytes;
// Saves the contents before the real munmap, because reading the range afterwards would fault.
int recording_munmap(void* address, size_t length)
{
    g_unmapped.emplace_back(address, length);
    const auto* bytes = static_cast<const unsigned char*>(address);
    g_unmapped_bytes.assign(bytes, bytes + length);
    return munmap(address, length);
}

// Builds the block by hand on ordinary pages, so the machine needs no huge pages set up. The
// prefix alone tells os_free to unmap and how much.
TEST_F(OsMemory, HugePageBlocksFromAHost)
{
    global_os_var.zero_fill = 1;
    seam_.set<&ziz_sys_table::munmap>(recording_munmap);
    const size_t length = 2 * 4096;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::memset(map, 0x5C, length);
    // The length sits above the kind byte: 8192 << 8 is 0x200000, plus 0x48 for 'H' gives
    // 0x200048, so the first byte in memory is the kind.
    uint64_t prefix = 'H' + (uint64_t{length} << 8);  // little-endian: 'H' first
    std::memcpy(map, &prefix, 8);
    // os_free will take the length off the reservation; a block not made by os_malloc has to be
    // entered first, or the count would end too low.
    os_mem_reserve(length);
    int64_t before = os_mem_reserved_size();

    EXPECT_EQ(os_chk_without_free(static_cast<char*>(map) + 8), 1);
    g_unmapped.clear();
    os_free(static_cast<char*>(map) + 8);
    ASSERT_EQ(g_unmapped.size(), 1u);
    EXPECT_EQ(g_unmapped[0].first, map);
    EXPECT_EQ(g_unmapped[0].second, length);
    // Zero fill must wipe the whole mapping, prefix included, before it is given up.
    EXPECT_EQ(g_unmapped_bytes, std::vector<unsigned char>(length, 0));
    EXPECT_EQ(before - os_mem_reserved_size(), static_cast<int64_t>(length));
}

/* A huge-page probe over stand-ins: munmap succeeds only with a multiple
   of 2 MiB, as for a mapping of 2 MiB huge pages. */
void* g_probe_map = nullptr;
bool g_probe_fails = false;
// Checks that huge pages are asked for but maps ordinary memory, so the probe gets a usable
// address on any machine.
void* probe_mmap(void*, size_t length, int, int flags, int, off_t)
{
    EXPECT_TRUE(flags & MAP_HUGETLB);
    if (g_probe_fails)
        return MAP_FAILED;
    g_probe_map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return g_probe_map;
}
int probe_munmap(void* address, size_t length)
{
    if (length % (2u << 20) != 0)
        return -1;
    return munmap(address, 10);
}

TEST_F(OsMemory, HugePageProbe)
{
    seam_.set<&ziz_sys_table::mmap>(probe_mmap);
    seam_.set<&ziz_sys_table::munmap>(probe_munmap);
    // Starts from a value other than the expected one, so the 2 below must come from the probe;
    // the size is kept in MiB.
    os_mem_hugepage_size = 1;
    os_mem_set_hugeage_threshold(1 << 20);
    EXPECT_EQ(global_os_mem_info.hugepage_threshold, 1 << 20);
    EXPECT_EQ(os_mem_hugepage_size, 2u);

    // When the mapping fails the threshold must become 0, replacing the value stored by the
    // successful probe above.
    g_probe_fails = true;
    os_mem_set_hugeage_threshold(1 << 20);
    EXPECT_EQ(global_os_mem_info.hugepage_threshold, 0);
    g_probe_fails = false;
}

// Total RAM and swap in bytes, from /proc/meminfo.
double meminfo_total()
{
    std::ifstream in("/proc/meminfo");
    double total = 0;
    for (std::string key; in >> key;) {
        double kib;
        in >> kib;
        if (key == "MemTotal:" || key == "SwapTotal:")
            total += kib * 1024;
        // Drops the unit and the rest of the line, so the next read starts at a key. Lines that
        // have no unit work as well, because the newline is still there to stop at.
        in.ignore(1 << 10, '\n');
    }
    return total;
}

TEST_F(OsMemory, ReservationLimit)
{
    global_os_var.mem_check = 0;
    global_os_var.zero_fill = 0;
    os_mem_init(100);
    // At 100 percent the limit is 0, which means no limit: the largest request passes the check,
    // and block checking is not switched on.
    EXPECT_EQ(global_os_mem_info.limit, 0);
    EXPECT_EQ(global_os_var.mem_check, 0);
    EXPECT_EQ(os_mem_is_overflow(), 0);
    EXPECT_EQ(os_mem_reserve_check(UINT64_MAX), 1);

    global_os_mem_info.alloc_count[5] = 3;
    os_mem_init(50);
    // A real limit switches block checking on, and the same call clears the counters, as the 3
    // planted above shows.
    EXPECT_EQ(global_os_var.mem_check, 1);
    EXPECT_NEAR(static_cast<double>(global_os_mem_info.limit), meminfo_total() / 2, 4096.0);
    EXPECT_EQ(global_os_mem_info.alloc_count[5], 0);

    // The limit is advisory: the host asks before and after.
    global_os_mem_info.limit = os_mem_reserved_size() + 1000;
    EXPECT_EQ(os_mem_reserve_check(1000), 1);
    // Reaching the limit exactly is allowed and one byte more is not. The check reserves nothing,
    // so the 1000 bytes are still open for os_mem_reserve.
    EXPECT_EQ(os_mem_reserve_check(1001), 0);
    EXPECT_EQ(os_mem_reserve(1000), 1);
    EXPECT_EQ(os_mem_is_overflow(), 0);
    void* p = os_malloc(0);  // 8 more bytes: over the limit, still given
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(os_mem_is_overflow(), 1);
    // Once over the limit, even a request for 0 bytes is refused.
    EXPECT_EQ(os_mem_reserve_check(0), 0);
    os_free(p);
    os_mem_release(1000);
    EXPECT_EQ(os_mem_is_overflow(), 0);
}

TEST_F(OsMemory, InfoClearAndDeinit)
{
    os_mem_info* m = global_os_mem_info_get();
    ASSERT_EQ(m, &global_os_mem_info);
    // Gives the fields different values, so a failed check shows which one was cleared or kept by
    // mistake.
    m->limit = 11;
    m->hugepage_threshold = 12;
    m->unused = 13;
    m->alloc_count[0] = 14;
    m->free_count[62] = 15;
    // Read and not set, because this count must keep matching the blocks in use.
    int64_t reserved = m->reserved;
    os_mem_info_ini();  // words 3 to 130
    EXPECT_EQ(m->limit, 11);
    EXPECT_EQ(m->reserved, reserved);
    EXPECT_EQ(m->hugepage_threshold, 12);
    EXPECT_EQ(m->unused, 0);
    EXPECT_EQ(m->alloc_count[0], 0);
    EXPECT_EQ(m->free_count[62], 0);

    global_os_var.zero_fill = 1;
    global_os_var.mem_check = 1;
    m->alloc_count[3] = 1;
    os_mem_deinit();
    const os_mem_info zero{};
    // Unlike os_mem_info_ini, the shutdown call clears the limit, the reservation and the
    // threshold too, so the whole record must compare equal to zero.
    EXPECT_EQ(std::memcmp(m, &zero, sizeof zero), 0);
    EXPECT_EQ(global_os_var.zero_fill, 0);
    EXPECT_EQ(global_os_var.mem_check, 0);
}

using ziz_test::read_file;

// In a death-test child: the event log on, without host callbacks, with
// its folder under root whatever earlier tests left behind.
void start_log(const std::string& root)
{
    *global_elog_hook_get() = elog_hook{};
    // Runs in the forked child, so the parent's log settings are not touched. The name "mem" given
    // here reappears in the log file name that the test reads.
    elog_dll_var_init(1, 0, "os_memory_test", "mem", static_cast<int32_t>(getpid()), 0);
    std::snprintf(global_elog_var_get()->log_path, ELOG_LOG_PATH_SIZE, "%s", root.c_str());
}

TEST_F(OsMemory, DamagedBlockStopsTheProcess)
{
    // The fast style forks without starting the program afresh, so the child inherits mem_check
    // and the folder made above.
    GTEST_FLAG_SET(death_test_style, "fast");
    ziz_test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("log").c_str(), 0700), 0);
    global_os_var.mem_check = 1;

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and must work from
        // p alone.
        void (*damage_and_use)(char* p);
    };
    // For a 20-byte block p[20] is the first byte of the tail word and p[-24] the first of the
    // self word. Flipping one bit is certain to change the value, whatever address is stored
    // there.
    const Case cases[] = {
        {"tail word, os_free", [](char* p) { p[20] ^= 1; os_free(p); }},
        {"self word, os_chk_without_free", [](char* p) { p[-24] ^= 1; os_chk_without_free(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        // Taken before the child runs, so a run that crosses the end of a month still looks into
        // both months' files.
        const std::string before = ziz_test::log_month();
        EXPECT_EXIT(
            {
                start_log(dir.path());
                char* p = static_cast<char*>(os_malloc(20));
                c.damage_and_use(p);
            },
            testing::ExitedWithCode(255), "");
        std::string text;
        for (const std::string& month : ziz_test::log_months_since(before)) {
            const std::string name = dir.file("log/zq_mem_" + month + ".log");
            text += read_file(name);
            // Removes the log once read; otherwise the second case could pass on the text left by
            // the first.
            std::remove(name.c_str());
        }
        EXPECT_NE(text.find("mem2 magic check failed in os_free_with_check, system halt!"),
                  std::string::npos)
            << text;
        // The logged code -1 and the exit status 255 agree, since a process status keeps just the
        // low eight bits.
        EXPECT_NE(text.find("code = -1, zq_sys_halt now!!!"), std::string::npos);
    }
}

}  // namespace
