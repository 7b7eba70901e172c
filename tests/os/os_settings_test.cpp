/* Tests of the OS-layer settings and host hooks, NUMA placement through
   libnuma and a stand-in for it, and the processor counts over fixture
   trees of /proc and the control group. */
#include "os/os_settings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zizorevu/zq_host.h>

#include "command.h"
#include "fake_os_host.h"
#include "os/os_memory.h"
#include "seam.h"
#include "stand_in_library.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "wait.h"

namespace {

using ziz_test::FakeOsHost;
using ziz_test::TempDir;

using ziz_test::read_file;

/* What fn writes to standard error with console printing on. Runs in a
   child process, since printing cannot be switched off again. */
std::string stderr_of(const std::function<void()>& fn)
{
    // The folder is made before the fork, so both processes know the same path. The child leaves
    // through _exit, which runs no destructors, so only the parent's TempDir cleans up. A file,
    // unlike a pipe, also takes output of any length while nobody is reading.
    TempDir dir;
    std::string path = dir.file("stderr.txt");
    pid_t child = fork();
    if (child == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 2 reaches the parent's WEXITSTATUS check, so a failed redirection cannot pass
        // for a function that printed nothing.
        if (fd < 0 || dup2(fd, 2) < 0)
            _exit(2);
        aq_enable_print();
        fn();
        // _exit does not flush stdio buffers, so anything still held for stderr has to be pushed
        // out first.
        fflush(stderr);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(ziz_test::wait_child(child, &status, "the printing child"), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return read_file(path);
}

/* Keeps the settings record as it was before the test. */
class OsVarGuard {
public:
    // Copies the whole record, pointers included, and puts it back in the destructor. That also
    // covers a test that leaves early through a failed ASSERT, so later tests still start from the
    // defaults.
    OsVarGuard() : saved_(global_os_var) {}
    ~OsVarGuard() { global_os_var = saved_; }

private:
    os_var saved_;
};

TEST(OsSettings, DefaultsWithoutHost)
{
    const os_var* v = global_os_var_get();
    // The getter hands out the address of the global itself and not a copy, which is why other
    // tests may read global_os_var directly. It is an ASSERT because the lines below dereference
    // v.
    ASSERT_EQ(v, &global_os_var);
    EXPECT_EQ(v->page_size, 8192);
    EXPECT_EQ(v->io_batch_pages, 16);
    EXPECT_EQ(v->io_thread_count, 2);
    EXPECT_EQ(v->spin_count, 3000);
    EXPECT_EQ(v->worker_stack_size, 512);
    EXPECT_EQ(v->io_timeout, 60);
    EXPECT_EQ(v->direct_io, 0);
    EXPECT_EQ(v->zero_fill, 0);
    EXPECT_EQ(v->mem_check, 0);
    EXPECT_EQ(v->cpu_percent, 0);
    EXPECT_EQ(v->asm_con, nullptr);
    EXPECT_EQ(v->dfs_con, nullptr);
    EXPECT_EQ(v->numa_on, 0);
    EXPECT_EQ(v->numa_node_count, 0);
}

TEST(OsSettings, VarInitFollowsArgumentOrder)
{
    OsVarGuard guard;
    // Seventeen different values, so two swapped arguments cannot cancel out. Argument 14, for
    // example, is 114 and has to arrive in zss_env.
    os_dll_var_init(101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
                    116, 117);
    const os_var& v = global_os_var;
    // Fields 1-11, 13, 14, 24, 15, 23, 12 of the record, in that order.
    const std::pair<int32_t, int32_t> expected[] = {
        {v.direct_io, 101},       {v.zero_fill, 102},   {v.page_size, 103},
        {v.io_batch_pages, 104},  {v.trace_flag, 105},  {v.io_thread_count, 106},
        {v.spin_count, 107},      {v.worker_stack_size, 108}, {v.worker_index, 109},
        {v.thread_info_on, 110},  {v.mem_check, 111},   {v.cpu_percent, 112},
        {v.page_check, 113},      {v.zss_env, 114},     {v.fast_extend, 115},
        {v.io_timeout, 116},      {v.mem_stat, 117},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i].first, expected[i].second) << "argument " << i + 1;
    // region_mode has no argument of its own, so the call is expected to leave it at 0.
    EXPECT_EQ(v.region_mode, 0);
    EXPECT_EQ(os_dll_get_worker_index(), 109);
}

TEST(OsSettings, SettersChangeOneFieldEach)
{
    OsVarGuard guard;
    // Each setter's effect is repeated by hand on this copy, and the two records are then compared
    // byte by byte. A setter that also touched another field would make them differ, even though
    // its own field is right.
    os_var before = global_os_var;
    os_dll_set_direct_io(7);
    os_dll_set_page_check(8);
    os_dll_set_cpu_percent(9);
    os_dll_set_fast_extend_with_ds(10);
    os_set_region_mode(11);
    os_set_mem_check();
    before.direct_io = 7;
    before.page_check = 8;
    before.cpu_percent = 9;
    before.fast_extend = 10;
    before.region_mode = 11;
    before.mem_check = 1;
    EXPECT_EQ(std::memcmp(&before, &global_os_var, sizeof before), 0);
}

TEST(OsSettings, MakeMagicCountsUpModulo256)
{
    // Twelve bytes are prepared but only ten are requested. Byte i becomes (250 + i) modulo 256,
    // so i = 5 gives 255 and i = 6 wraps to 0. The last two keep 0xEE, which shows that nothing is
    // written past the length.
    uint8_t bytes[12];
    std::memset(bytes, 0xEE, sizeof bytes);
    os_make_magic(bytes, 250, 10);
    const uint8_t expected[12] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

/* Each slot called through the table reaches the fake under its own number
   with its arguments, which shows both installers fill the right slots. */
TEST(OsHooks, EverySlotReachesTheHostUnderItsNumber)
{
    FakeOsHost host;
    int ctx = 0;
    void* c = &ctx;
    os_hook& h = global_os_hook;
    // The position in this array is the slot number, so the order of the entries matters. Entry 7
    // differs from the rest: host_data is only checked for being set, and the hit is counted by
    // hand so that the loop below can treat slot 7 like the others.
    const std::function<void()> calls[OS_HOOK_SLOT_COUNT] = {
        [&] { h.io_complete(c, c, nullptr, 0); },
        [&] { h.page_put(c, nullptr, c); },
        [&] { h.page_need_put(c, nullptr); },
        [&] { h.page_pre_write(c, nullptr, c); },
        [&] { h.thread_reg(c, c, 4, "name", "description", "file.cpp", 4); },
        [&] { h.thread_info_remove(); },
        [&] { h.para_value(c, 0, 6); },
        [&] { EXPECT_NE(h.host_data, nullptr); host.hit(7, {}); },
        [&] { h.hash_create(8); },
        [&] { h.hash_free(c); },
        [&] { h.thread_reg_exe(c, c); },
        [&] { h.suspend_check_set(c, 1, 1, 11); },
        [&] { h.suspend_check_reset(c, 12); },
        [&] { h.n_threads_get(c, 'R', 13); },
        [&] { h.is_running_set(c, 14); },
        [&] { h.is_running_set_force(c); },
        [&] { h.is_running_reset(c, 16); },
        [&] { h.thread_type_get(c); },
        [&] { h.suspend_check_get(c); },
        [&] { h.rlog_check_get(c); },
        [&] { h.is_running_get(c); },
        [&] { h.running_threads_print(c, 21); },
        [&] { h.sess_wait_begin(c, 22, c); },
        [&] { h.sess_wait_end(c, 23); },
        [&] { h.feature_query(24); },
        [&] { h.cpu_group_get(c, "os_io_thread", 25); },
        [&] { h.hpc_status_get(); },
        [&] { h.hpc_sub_status_get(); },
        [&] { h.io_failure_notice(c, 28); },
        [&] { h.error_push(c, 29); },
        [&] { h.thread_state_count(c, 30, 0, 0); },
        [&] { h.waiting_set(c, 31, 1); },
        [&] { h.waiting_reset(c, 32); },
    };
    // After each single call the counters of all slots are looked at, not just the expected one. A
    // call that lands in a neighbouring slot, or in two slots, therefore fails. The reset keeps
    // earlier calls out of the count.
    for (int slot = 0; slot < OS_HOOK_SLOT_COUNT; ++slot) {
        host.reset();
        calls[slot]();
        for (int other = 0; other < OS_HOOK_SLOT_COUNT; ++other)
            EXPECT_EQ(host.calls(other), other == slot ? 1 : 0) << "calling slot " << slot;
    }
    // Arguments arrive in order, texts by value.
    host.reset();
    h.thread_reg(c, nullptr, 0x57, "uthr_worker_thread", "worker", "src.cpp", 42);
    FakeOsHost::Call last = host.last(4);
    // Texts take a place in args too, so the seventh argument, 42, is at index 6 although three
    // texts come before it. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(last.args.size(), 7u);
    EXPECT_EQ(last.args[0], reinterpret_cast<uintptr_t>(c));
    EXPECT_EQ(last.args[2], 0x57u);
    EXPECT_EQ(last.args[6], 42u);
    EXPECT_EQ(last.texts, (std::vector<std::string>{"uthr_worker_thread", "worker", "src.cpp"}));
}

TEST(OsHooks, FakeAnswersAndRestoresTheTable)
{
    // Taken before the fake exists and compared after the inner block has destroyed it, so the
    // fake has to put back every byte of the table, including the slot removed on the way.
    os_hook before = global_os_hook;
    {
        FakeOsHost host;
        // A fixed answer is returned whatever the arguments are, while a handler sees the recorded
        // call and can decide by it: 3 for the text "os_io_thread" and 0xFFFF for another one.
        host.set_answer(31, 0x1234);
        host.set_handler(25, [](const FakeOsHost::Call& call) -> int64_t {
            return call.texts.at(0) == "os_io_thread" ? 3 : 0xFFFF;
        });
        EXPECT_EQ(global_os_hook.waiting_set(nullptr, 11, 1), 0x1234);
        EXPECT_EQ(global_os_hook.cpu_group_get(nullptr, "os_io_thread", 0), 3);
        EXPECT_EQ(global_os_hook.cpu_group_get(nullptr, "other", 0), 0xFFFF);
        // Removing a slot leaves a null pointer in the table, the state of a host that does not
        // supply that hook. The neighbouring slot must stay filled.
        host.remove_slot(22);
        EXPECT_EQ(global_os_hook.sess_wait_begin, nullptr);
        EXPECT_NE(global_os_hook.sess_wait_end, nullptr);
    }
    EXPECT_EQ(std::memcmp(&before, &global_os_hook, sizeof before), 0);
}

TEST(OsHooks, FakeCountsCallsFromManyThreads)
{
    FakeOsHost host;
    std::vector<ziz_test::Thread> threads;
    // Four threads make 500 calls each, so exactly 2000 must be counted. An unguarded counter
    // could lose increments when calls overlap. The joins come before the counts are read.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back("caller " + std::to_string(t), [] {
            for (int i = 0; i < 500; ++i)
                global_os_hook.waiting_reset(nullptr, i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(host.calls(32), 2000);
    EXPECT_EQ(host.last(32).args.size(), 2u);
}

/* ---- NUMA ---- */

class Numa : public ::testing::Test {
protected:
    // Runs before guard_ is destroyed, so NUMA is shut down first and the settings are restored
    // afterwards. It also follows tests that already called os_numa_deinit themselves, so a
    // repeated call has to do no harm.
    void TearDown() override { os_numa_deinit(); }
    OsVarGuard guard_;
};

// Reads the 8 bytes in front of a block. They hold OS_NUMA_BLOCK_MARK alone for a block from
// os_malloc, and the mark plus the total length for one from libnuma: 100 bytes requested give the
// mark + 108.
uint64_t word_before(void* p)
{
    uint64_t word;
    std::memcpy(&word, static_cast<char*>(p) - 8, sizeof word);
    return word;
}

TEST_F(Numa, OffUnlessEveryCpuIsGiven)
{
    global_os_var.cpu_percent = 50;
    global_os_var.mem_check = 1;  // os_malloc blocks are then counted
    os_numa_init();
    EXPECT_EQ(global_os_var.numa_on, 0);
    EXPECT_EQ(global_os_var.numa_node_count, 0);
    EXPECT_EQ(g_os_numa_funs.handle, nullptr);

    // Only the growth from this point is compared, so memory reserved earlier does not matter.
    // Three blocks of 108 + 8 bytes make 348, and freeing them must bring the figure back to the
    // start.
    int64_t reserved = os_mem_reserved_size();
    void* blocks[3] = {os_numa_alloc(100), os_numa_alloc_onnode(100, 0),
                       os_numa_alloc_interleaved(100)};
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(word_before(p), OS_NUMA_BLOCK_MARK);
        std::memset(p, 0x5A, 100);
    }
    // Each came from os_malloc: 8 + 100 bytes and the os_malloc prefix.
    EXPECT_EQ(os_mem_reserved_size() - reserved, 3 * (108 + 8));
    for (void* p : blocks)
        os_numa_free(p);
    EXPECT_EQ(os_mem_reserved_size(), reserved);
    // A null pointer is accepted, as with free.
    os_numa_free(nullptr);
}

TEST_F(Numa, LoadsLibnumaWhenEveryCpuIsGiven)
{
    global_os_var.cpu_percent = 100;
    // The first start happens in a forked child just to catch its message. What it sets there is
    // lost with the child, so the parent has to call os_numa_init again.
    std::string printed = stderr_of([] { os_numa_init(); });
    os_numa_init();
    // Whether libnuma finds support depends on the machine, so the rest is skipped where it does
    // not.
    if (global_os_var.numa_on == 0)
        GTEST_SKIP() << "libnuma reports no NUMA support here";
    EXPECT_EQ(printed, "numa supported!\n");
    EXPECT_GE(global_os_var.numa_node_count, 1);
    EXPECT_NE(g_os_numa_funs.handle, nullptr);
    EXPECT_NE(g_os_numa_funs.numa_alloc, nullptr);

    struct Case {
        const char* what;
        std::function<void*()> alloc;
        bool from_numa;
    };
    // Node 5 is to be served by libnuma whatever the machine's node count, because numbers wrap:
    // with two nodes it becomes node 1. Numbers -1 and 257 are out of range and fall back to
    // os_malloc, so their mark carries no length.
    const Case cases[] = {
        {"local", [] { return os_numa_alloc(4000); }, true},
        {"on node", [] { return os_numa_alloc_onnode(4000, 5); }, true},
        {"interleaved", [] { return os_numa_alloc_interleaved(4000); }, true},
        {"node -1", [] { return os_numa_alloc_onnode(4000, -1); }, false},
        {"node 257", [] { return os_numa_alloc_onnode(4000, 257); }, false},
    };
    for (const Case& c : cases) {
        void* p = c.alloc();
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(word_before(p), c.from_numa ? OS_NUMA_BLOCK_MARK + 4008 : OS_NUMA_BLOCK_MARK)
            << c.what;
        std::memset(p, 0x11, 4000);
        os_numa_free(p);
    }

    // Binding changes the thread's placement, so it runs on a thread of
    // its own.
    ziz_test::finishes("a thread that binds itself", [] {
        // No result is checked for either node number; that both calls return and the thread ends
        // is the whole expectation.
        os_numa_bind(0);
        os_numa_bind(-1);
    });

    // Called explicitly, since TearDown comes too late for its effect to be checked.
    os_numa_deinit();
    EXPECT_EQ(global_os_var.numa_on, 0);
    EXPECT_EQ(g_os_numa_funs.handle, nullptr);
}

/* The entry points of a stand-in libnuma: what it answers is up to the
   test, and it records what it hands out and takes back. */
struct FakeNuma {
    // The library's entry points are plain functions without an object to work on, so the state is
    // static. It outlives a single test, and reset must therefore run before each use.
    static inline int available = 0;
    static inline int nodes = 2;
    static inline int local_allocs = 0;
    static inline std::vector<std::pair<size_t, int>> allocated;  // size, node (-1: local)
    static inline std::vector<size_t> freed;

    static int numa_available() { return available; }
    static int numa_num_configured_nodes() { return nodes; }
    static void* numa_alloc_local(size_t size)
    {
        allocated.emplace_back(size, -1);
        return std::malloc(size);
    }
    static void* numa_alloc_onnode(size_t size, int node)
    {
        allocated.emplace_back(size, node);
        return std::malloc(size);
    }
    static void numa_free(void* start, size_t size)
    {
        freed.push_back(size);
        std::free(start);
    }
    static void numa_set_localalloc() { ++local_allocs; }
    // Placed behind names that have to be found but are not meant to be called; reaching it fails
    // the running test.
    static void unused() { ADD_FAILURE() << "an entry point the test does not expect"; }

    static void reset(int answer_available, int answer_nodes)
    {
        available = answer_available;
        nodes = answer_nodes;
        local_allocs = 0;
        allocated.clear();
        freed.clear();
    }
    static std::map<std::string, void*> symbols()
    {
        std::map<std::string, void*> all = {
            {"numa_available", reinterpret_cast<void*>(&numa_available)},
            {"numa_num_configured_nodes", reinterpret_cast<void*>(&numa_num_configured_nodes)},
            {"numa_alloc_local", reinterpret_cast<void*>(&numa_alloc_local)},
            {"numa_alloc_onnode", reinterpret_cast<void*>(&numa_alloc_onnode)},
            {"numa_free", reinterpret_cast<void*>(&numa_free)},
            {"numa_set_localalloc", reinterpret_cast<void*>(&numa_set_localalloc)},
        };
        // These names are needed although nothing calls them, because the loader gives up on a
        // library that lacks an entry point, as the case that drops numa_alloc shows.
        for (const char* name : {"numa_bitmask_alloc", "numa_max_node", "numa_run_on_node",
                                 "numa_bitmask_setbit", "numa_set_membind", "numa_bitmask_free",
                                 "numa_alloc_interleaved", "numa_alloc"})
            all[name] = reinterpret_cast<void*>(&unused);
        return all;
    }
};

TEST_F(Numa, LibraryMissingIncompleteOrWithoutNodesLeavesNumaOff)
{
    struct Case {
        const char* what;
        bool absent;
        const char* dropped;
        int available;
        int nodes;
        int closes;
    };
    // With no library there is nothing to close, so closes is 0. In the other three cases the
    // library was opened before the start was given up, and it must be closed exactly once.
    const Case cases[] = {
        {"no library", true, nullptr, 0, 2, 0},
        {"an entry point missing", false, "numa_alloc", 0, 2, 1},
        {"not available", false, nullptr, -1, 2, 1},
        {"no nodes", false, nullptr, 0, 0, 1},
    };
    global_os_var.cpu_percent = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNuma::reset(c.available, c.nodes);
        ziz_test::StandInLibrary lib("libnuma.so", FakeNuma::symbols());
        if (c.absent)
            lib.make_absent();
        if (c.dropped != nullptr)
            lib.drop(c.dropped);
        // Printing runs in a child; the parent's own start is the one counted.
        EXPECT_EQ(stderr_of([] { os_numa_init(); }), "");
        os_numa_init();
        // A single entry means that no second library name is tried after a failure.
        EXPECT_EQ(lib.opened(), std::vector<std::string>{"libnuma.so"});
        EXPECT_EQ(lib.closes(), c.closes);
        // The thread's allocation policy must stay untouched when the start is given up.
        EXPECT_EQ(FakeNuma::local_allocs, 0);
        EXPECT_EQ(global_os_var.numa_on, 0);
        EXPECT_EQ(global_os_var.numa_node_count, 0);
        EXPECT_EQ(g_os_numa_funs.handle, nullptr);
        void* p = os_numa_alloc(100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(word_before(p), OS_NUMA_BLOCK_MARK);
        os_numa_free(p);
    }
}

TEST_F(Numa, BlocksComeFromTheLibraryWhileItIsOn)
{
    global_os_var.cpu_percent = 100;
    FakeNuma::reset(0, 2);
    ziz_test::StandInLibrary lib("libnuma.so", FakeNuma::symbols());
    EXPECT_EQ(stderr_of([] { os_numa_init(); }), "numa supported!\n");
    os_numa_init();
    EXPECT_EQ(global_os_var.numa_on, 1);
    EXPECT_EQ(global_os_var.numa_node_count, 2);
    // Only the parent's start is counted, since the child that printed the message increased its
    // own copy.
    EXPECT_EQ(FakeNuma::local_allocs, 1);

    // Each block carries its total length for numa_free; node numbers wrap
    // at the node count, and one out of range takes os_malloc.
    void* local = os_numa_alloc(100);
    // Node 3 wraps to 3 modulo 2 = 1, and 50 bytes plus the 8-byte mark make 58. That is the pair
    // {58, 1} expected below; the block for node -1 never reaches the library.
    void* on_node = os_numa_alloc_onnode(50, 3);
    void* outside = os_numa_alloc_onnode(50, -1);
    ASSERT_TRUE(local != nullptr && on_node != nullptr && outside != nullptr);
    EXPECT_EQ(word_before(local), OS_NUMA_BLOCK_MARK + 108);
    EXPECT_EQ(word_before(on_node), OS_NUMA_BLOCK_MARK + 58);
    EXPECT_EQ(word_before(outside), OS_NUMA_BLOCK_MARK);
    EXPECT_EQ(FakeNuma::allocated, (std::vector<std::pair<size_t, int>>{{108, -1}, {58, 1}}));
    for (void* p : {local, on_node, outside})
        os_numa_free(p);
    // numa_free needs the size that was allocated, so each length has to be recovered from the
    // word before the block. The third block is missing because it goes back to os_malloc.
    EXPECT_EQ(FakeNuma::freed, (std::vector<size_t>{108, 58}));

    os_numa_deinit();
    EXPECT_EQ(lib.closes(), 1);
    EXPECT_EQ(global_os_var.numa_on, 0);
}

/* ---- CPU counts ---- */

class CpuCounts : public ::testing::Test {
protected:
    // Makes a fixture folder the root for the files the counters read. A test that does not call
    // it sees the machine's own files.
    void use(const char* tree) { seam_.root(std::string(ZIZ_FIXTURES) + "/cpu/" + tree); }

    ziz_test::ScopedSeam seam_;
};

TEST_F(CpuCounts, RealCpuinfoAgreesWithGrep)
{
    std::string expected = ziz_test::run_command("grep -ci '^processor' /proc/cpuinfo");
    // std::stoi throws on an empty string, so a failed command has to stop the test first.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(cpu_get_cpu_num(), std::stoi(expected));
}

TEST_F(CpuCounts, FromCpuinfo)
{
    struct Case {
        const char* tree;
        int32_t cpus, cores, sockets;
    };
    // A tree without cpuinfo gives 1 for all three counts, although the low readers tested further
    // down answer 0 for a missing file.
    const Case cases[] = {
        {"two_sockets", 5, 2, 2},
        {"aarch64_no_ids", 2, 1, 1},
        {"list8_unlimited", 1, 1, 1},  // no cpuinfo at all
    };
    for (const Case& c : cases) {
        use(c.tree);
        EXPECT_EQ(cpu_get_cpu_num(), c.cpus) << c.tree;
        EXPECT_EQ(cpu_get_core_num(), c.cores) << c.tree;
        EXPECT_EQ(cpu_get_socket_num(), c.sockets) << c.tree;
    }
}

TEST_F(CpuCounts, InContainer)
{
    struct Case {
        const char* tree;
        int32_t cpus;
    };
    // The list 0-3,8-11 holds 4 + 4 = 8 CPUs, and a quota of 200000 / 100000 cuts that to 2. Half
    // a CPU divides to 0 in whole numbers and is raised to 1, so a caller never gets zero CPUs in
    // these cases.
    const Case cases[] = {
        {"list8_unlimited", 8},    // 0-3,8-11 and quota -1
        {"list8_quota2", 2},       // quota 200000 / period 100000
        {"single_quota_half", 1},  // 5 with half a CPU: 0 becomes 1
        {"list8_period0", 1},      // a period of 0 limits to 0
        {"cpuset_only", 5},        // no quota files: the cpuinfo count
        {"aarch64_no_ids", 2},
    };
    for (const Case& c : cases) {
        use(c.tree);
        EXPECT_EQ(cpu_get_in_containered(), c.cpus) << c.tree;
    }
}

TEST_F(CpuCounts, LowReadersOverAnyFile)
{
    TempDir dir;
    // No newline separates the x's from "processor : 1", so that text is in the middle of a line.
    // The count of 2 comes from "PROCESSOR : 0", matched regardless of case, and "processor : 2".
    std::string long_line(2048, 'x');
    std::string path = dir.write("info", "PROCESSOR : 0\n" + long_line + "processor : 1\n" +
                                             "processor : 2\ncpu cores : 6\ncpu cores : 9\n");
    // The continuation of an over-long line is not a line start.
    EXPECT_EQ(cpu_get_cpu_num_low(path.c_str(), "processor", 9), 2);
    // The first matching line decides: 6, not the 9 after it.
    EXPECT_EQ(cpu_get_core_num_low(path.c_str(), "cpu cores", 9), 6);
    EXPECT_EQ(cpu_get_socket_num_low(path.c_str(), "physical id", 11), 0);

    std::string missing = dir.file("missing");
    EXPECT_EQ(cpu_get_cpu_num_low(missing.c_str(), "processor", 9), 0);
    EXPECT_EQ(cpu_get_core_num_low(missing.c_str(), "cpu cores", 9), 0);
    // The forked child has its own copy of missing, so capturing it by reference works there as
    // well.
    std::string printed = stderr_of([&] { cpu_get_socket_num_low(missing.c_str(), "x", 1); });
    EXPECT_EQ(printed, "fopen error: No such file or directory\n");
}

TEST_F(CpuCounts, RangeSizesAndFileValues)
{
    // The size is last - first + 1, so 8-11 gives 4. A reversed range such as 3-1 gives 0 and not
    // a negative number.
    const std::pair<const char*, int32_t> ranges[] = {
        {"0-3", 4}, {"8-11", 4}, {"5", 1}, {"7-7", 1}, {"3-1", 0}};
    for (const auto& [text, size] : ranges)
        EXPECT_EQ(cpu_get_value_of_str(text, static_cast<uint32_t>(std::strlen(text))), size)
            << text;
    // Only the given length is looked at.
    EXPECT_EQ(cpu_get_value_of_str("4-9", 1), 1);

    TempDir dir;
    std::string path = dir.write("value", "0-3,8-11\nsecond line\n");
    char buffer[64];
    // Only the first line is read, and its newline is kept. A buffer of 4 bytes gets three
    // characters and the terminator, and the cut line still counts as success.
    EXPECT_EQ(cpu_get_file_val(path.c_str(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "0-3,8-11\n");
    char small[4];
    EXPECT_EQ(cpu_get_file_val(path.c_str(), small, sizeof small), 1);
    EXPECT_STREQ(small, "0-3");
    EXPECT_EQ(cpu_get_file_val(dir.file("none").c_str(), buffer, sizeof buffer), 0);
}

}  // namespace
