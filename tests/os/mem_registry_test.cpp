/* Tests of the allocation registry: sites counted by pool, file and line,
   case-blind file numbers, generations across the host's switch, a full
   registry, forgetting a pool, the printed reports and concurrent use. */
#include "os/mem_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "os/mem_pool.h"
#include "wait.h"

namespace {

// The registry is handed the address of switch_, so a test turns counting on or off by plain
// assignment. The two pools are zeroed structs that were never created by the pool layer: the
// registry needs them as keys and, in its report, for their name.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        // Eight names is the limit that AFullFileMapLeavesNewFilesUncounted fills up; sixteen
        // entries is the count from which the free_len figures below are worked out.
        ASSERT_EQ(imon_fmap_init(8), 0);
        ASSERT_NE(make(16), nullptr);
        std::strcpy(p1_.name, "POOL ONE");
        std::strcpy(p2_.name, "POOL TWO");
    }
    void TearDown() override
    {
        // Both destroys must bear a second call, since DestroyedRegistryAndMapAreGone has already
        // run them when this is reached.
        imon_regsys_destroy();
        imon_fmap_destroy();
    }
    // Replaces the current registry, so that a test can choose another capacity. Entries of the
    // former registry must not be used afterwards.
    imon_regsys* make(uint16_t capacity)
    {
        imon_regsys_destroy();
        reg_ = imon_regsys_init(nullptr, &switch_, capacity);
        return reg_;
    }
    // Registers one block and answers its site's entry, or null when the block is not counted. A
    // test that frees with 10 and 80 relies on the defaults here, because the free must take off
    // what was added.
    imon_entry* reg(mem2_pool* pool, const char* file, uint16_t line, uint64_t n = 10,
                    uint64_t size = 80)
    {
        return static_cast<imon_entry*>(imon_reg_it(reg_, pool, file, line, nullptr, n, size, 7));
    }
    int32_t switch_ = 1;
    imon_regsys* reg_ = nullptr;
    mem2_pool p1_{};
    mem2_pool p2_{};
};

/* The hooks of the pool layer must accept the registry's functions as they are. */
[[maybe_unused]] constexpr mem2_hook_leak_reg_fn kRegHook = imon_reg_it;
[[maybe_unused]] constexpr mem2_hook_leak_unreg_fn kUnregHook = imon_unreg_it;
[[maybe_unused]] constexpr mem2_hook_pool_remove_fn kPoolHook = imon_unreg_mem_pool;

TEST_F(Registry, OneSiteSharesOneEntryUntilItsLastBlockGoes)
{
    EXPECT_EQ(imon_regsys_get(), reg_);
    EXPECT_EQ(reg_->free_len, 16u);
    imon_entry* a = reg(&p1_, "knl/a.c", 120, 10, 80);
    imon_entry* b = reg(&p1_, "knl/a.c", 120, 30, 96);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a, b);
    // The second call adds to the same entry: 10 + 30 = 40 bytes asked for, 80 + 96 = 176 in
    // blocks. One entry of sixteen is taken, however many blocks the site has.
    EXPECT_EQ(a->refnum, 2);
    EXPECT_EQ(a->bytes, 40);
    EXPECT_EQ(a->blk_bytes, 176);
    EXPECT_EQ(a->pool, &p1_);
    EXPECT_EQ(a->line, 120);
    EXPECT_EQ(a->line2, 120);
    EXPECT_EQ(a->extra, 7);
    EXPECT_EQ(a->generation, g_imon_magic);
    EXPECT_EQ(reg_->free_len, 15u);

    EXPECT_EQ(imon_unreg_it(reg_, a, 10, 80, a->generation), 0);
    EXPECT_EQ(a->refnum, 1);
    EXPECT_EQ(a->bytes, 30);
    EXPECT_EQ(reg_->free_len, 15u);
    // The last reference goes, so the entry returns to the end of the free list, where free_last
    // points at it.
    EXPECT_EQ(imon_unreg_it(reg_, a, 30, 96, a->generation), 0);
    EXPECT_EQ(a->refnum, 0);
    EXPECT_EQ(reg_->free_len, 16u);
    EXPECT_EQ(reg_->free_last, a);

    /* The entry left its site chain: the same site now starts afresh. */
    imon_entry* c = reg(&p1_, "knl/a.c", 120, 5, 64);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refnum, 1);
    EXPECT_EQ(c->bytes, 5);
}

// Sites in different cells would differ even if the comparison within a chain were broken. The
// case with the computed line therefore forces a collision, and the entries must still be told
// apart by their fields.
TEST_F(Registry, EachPartOfTheSiteTellsEntriesApart)
{
    /* Another line whose sites share the cell of the given one. */
    auto same_cell_line = [this](uint16_t line) {
        const uint32_t cells = reg_->site_hash.n_cells;
        // The search counts in 32 bits so that it does not wrap past 65535; the answer is narrowed
        // to the width of a line number at the end.
        for (uint32_t other = line + 1;; ++other)
            if (((other ^ IMON_HASH_MIX) % cells) == ((line ^ IMON_HASH_MIX) % cells))
                return static_cast<uint16_t>(other);
    };
    imon_entry* base = reg(&p1_, "a.c", 10);
    struct Case {
        mem2_pool* pool;
        const char* file;
        uint16_t line;
    };
    const Case cases[] = {
        {&p2_, "a.c", 10},  /* other pool */
        {&p1_, "b.c", 10},  /* other file */
        {&p1_, "a.c", 11},  /* other line */
        {&p1_, "a.c", same_cell_line(10)},
    };
    for (const Case& c : cases) {
        imon_entry* e = reg(c.pool, c.file, c.line);
        ASSERT_NE(e, nullptr) << c.file << ":" << c.line;
        EXPECT_NE(e, base) << c.file << ":" << c.line;
        EXPECT_EQ(e->refnum, 1);
    }
    // The count of 2 proves two things: the name in capitals found the base entry, and none of the
    // four cases before it had added to that entry.
    EXPECT_EQ(reg(&p1_, "A.C", 10), base);
    EXPECT_EQ(base->refnum, 2);
}

TEST_F(Registry, FileNamesAreNumberedOnceWhateverTheirCase)
{
    imon_fmap* fmap = imon_fmap_get();
    ASSERT_NE(fmap, nullptr);
    // Numbers are given in order of arrival from 0. The later spellings answer the number of the
    // first one, so the count of names stays at 2.
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "Knl/Mem2.c"), 0);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "other.c"), 1);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "KNL/MEM2.C"), 0);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "knl/mem2.c"), 0);
    EXPECT_EQ(fmap->n_fname, 2);

    imon_entry* upper = reg(&p1_, "SRC.C", 5);
    imon_entry* lower = reg(&p1_, "src.c", 5);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper->refnum, 2);
}

TEST_F(Registry, AFullFileMapLeavesNewFilesUncounted)
{
    imon_fmap* fmap = imon_fmap_get();
    const std::vector<std::string> names = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, names[i].c_str()), i);
    // The ninth name gets no number, while a name already in the map is still found, in either
    // case.
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "f8"), IMON_FNO_NONE);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(fmap, "F7"), 7);
    // Without a file number there is no site to count, so the registration answers null and takes
    // no entry; a file that has its number is counted as before.
    EXPECT_EQ(reg(&p1_, "f8", 1), nullptr);
    EXPECT_EQ(reg_->free_len, 16u);
    EXPECT_NE(reg(&p1_, "f3", 1), nullptr);
}

TEST_F(Registry, SwitchingOffStartsANewGenerationThatIgnoresOlderBlocks)
{
    imon_entry* old_entry = reg(&p1_, "a.c", 1);
    ASSERT_NE(old_entry, nullptr);
    // The generation is copied now because the entry may be reused later, and then carries the new
    // one.
    const int32_t old_gen = old_entry->generation;
    reg(&p1_, "b.c", 2);
    EXPECT_EQ(reg_->free_len, 14u);

    switch_ = 0;
    /* Off: a free changes nothing, a registration wipes the registry. */
    imon_unreg_it(reg_, old_entry, 10, 80, old_gen);
    EXPECT_EQ(old_entry->refnum, 1);
    // The first registration that finds the switch off gives both entries back and raises
    // g_imon_magic by one. The second finds the work done, so the number is not raised again.
    EXPECT_EQ(reg(&p1_, "a.c", 1), nullptr);
    EXPECT_EQ(reg_->free_len, 16u);
    EXPECT_EQ(g_imon_magic, old_gen + 1);
    EXPECT_EQ(reg(&p1_, "a.c", 1), nullptr);
    EXPECT_EQ(g_imon_magic, old_gen + 1);

    switch_ = 1;
    imon_entry* fresh = reg(&p1_, "a.c", 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->generation, old_gen + 1);
    EXPECT_EQ(fresh->refnum, 1);

    /* The block of the older generation goes: nothing changes, even when its
       entry was reused by the new generation. */
    imon_unreg_it(reg_, old_entry, 10, 80, old_gen);
    // This passes a live entry with an outdated generation. If the generation were not compared,
    // the count would fall from 1 to 0 and the entry would be freed under its present owner.
    imon_unreg_it(reg_, fresh, 10, 80, old_gen);
    EXPECT_EQ(fresh->refnum, 1);
    EXPECT_EQ(reg_->free_len, 15u);
    imon_unreg_it(reg_, fresh, 10, 80, fresh->generation);
    EXPECT_EQ(reg_->free_len, 16u);
}

TEST_F(Registry, ASwitchThatStaysOffRegistersNothing)
{
    switch_ = 0;
    ASSERT_NE(make(4), nullptr);
    EXPECT_EQ(reg(&p1_, "a.c", 1), nullptr);
    EXPECT_EQ(reg_->free_len, 4u);
    switch_ = 9; /* any non-zero value means on */
    EXPECT_NE(reg(&p1_, "a.c", 1), nullptr);
    // The registry keeps the switch as 0 or 1, so the 9 is remembered as 1.
    EXPECT_EQ(reg_->switch_seen, 1);
    // A null registry is accepted by both calls: a registration answers null and a free answers 0.
    EXPECT_EQ(imon_reg_it(nullptr, &p1_, "a.c", 1, nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(imon_unreg_it(nullptr, nullptr, 1, 1, 0), 0);
}

TEST_F(Registry, WithEveryEntryInUseANewSiteIsNotCounted)
{
    ASSERT_NE(make(2), nullptr);
    imon_entry* a = reg(&p1_, "a.c", 1);
    imon_entry* b = reg(&p1_, "a.c", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reg_->free_len, 0u);
    // The third site finds no free entry and is refused, but a known site needs none and goes on
    // counting.
    EXPECT_EQ(reg(&p1_, "a.c", 3), nullptr);
    EXPECT_EQ(reg(&p1_, "a.c", 1), a);
    EXPECT_EQ(a->refnum, 2);
    // Site b has one reference, so this single free empties it and its entry can serve the site
    // refused above.
    imon_unreg_it(reg_, b, 10, 80, b->generation);
    EXPECT_NE(reg(&p1_, "a.c", 3), nullptr);
}

TEST_F(Registry, ForgettingAPoolFreesOnlyItsEntries)
{
    imon_entry* a = reg(&p1_, "a.c", 1);
    imon_entry* b = reg(&p1_, "a.c", 2);
    reg(&p1_, "a.c", 2);
    imon_entry* c = reg(&p2_, "a.c", 1);
    EXPECT_EQ(reg_->free_len, 13u);

    // Both entries of the pool go at once, whatever their counts; b still had two references. That
    // brings the free entries from 13 to 15.
    EXPECT_EQ(imon_unreg_mem_pool(reg_, &p1_), 0);
    EXPECT_EQ(reg_->free_len, 15u);
    for (imon_entry* e : {a, b}) {
        EXPECT_EQ(e->refnum, 0);
        EXPECT_EQ(e->bytes, 0);
        EXPECT_EQ(e->blk_bytes, 0);
    }
    EXPECT_EQ(c->refnum, 1);
    /* A late free of a forgotten block leaves the free list alone. */
    imon_unreg_it(reg_, a, 10, 80, a->generation);
    EXPECT_EQ(reg_->free_len, 15u);
    EXPECT_EQ(reg(&p2_, "a.c", 1), c);
    imon_entry* again = reg(&p1_, "a.c", 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refnum, 1);
    EXPECT_EQ(imon_unreg_mem_pool(reg_, nullptr), 0);
    EXPECT_EQ(imon_unreg_mem_pool(nullptr, &p1_), 0);
}

// Runs a report with console printing switched on and answers what it wrote to stdout. The flush
// must come before the capture ends, or buffered text would be missing; the former print setting
// is put back.
std::string printed(void (*print)())
{
    const int32_t before = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    print();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = before;
    return out;
}

// Writes an address as the reports do, in lower case hex without padding. The form of %p differs
// between C libraries, so it cannot be used for an exact comparison.
std::string hex(const void* p)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buffer;
}

TEST_F(Registry, ReportsListFilesAndLiveSites)
{
    reg(&p1_, "knl/a.c", 12, 100, 160);
    // The sum 5000000100 does not fit in 32 bits, so a narrower counter or print format would show
    // up in the report.
    reg(&p1_, "knl/a.c", 12, 5000000000ull, 5000000064ull);
    // Its entry is freed at once, but the file keeps number 1 in the map. The later "knl/b.c" is
    // therefore reported under this first spelling.
    imon_entry* gone = reg(&p2_, "KNL/B.C", 7, 3, 64);
    imon_unreg_it(reg_, gone, 3, 64, gone->generation);
    reg(nullptr, "knl/b.c", 9, 4, 64);

    EXPECT_EQ(printed(imon_fmap_print),
              "===================== imon_fmap_info =======================\n"
              "g_imon_fmap = " + hex(imon_fmap_get()) + "\n"
              "n_fname         = 2\n"
              "n_max_fname     = 8\n"
              "0: (fno = 0, fname = knl/a.c)\n"
              "1: (fno = 1, fname = KNL/B.C)\n");
    const std::string regsys = printed([] { imon_regsys_print(imon_regsys_get()); });
    EXPECT_EQ(regsys,
              "imon_regsys_info ==>\n"
              "imon_regsys = " + hex(reg_) + "\n"
              "reg_max_num = 16\n"
              "free_len    = 14\n"
              "(refnum, fname, lineno, bytes, pool) = (2, knl/a.c, 12, 5000000100, POOL ONE)\n"
              "(refnum, fname, lineno, bytes, pool) = (1, KNL/B.C, 9, 4, NULL)\n");
    EXPECT_EQ(imon_leak_check(nullptr), 1);
    EXPECT_EQ(imon_leak_check_low(nullptr), 1);
    imon_report_flag_set();
}

TEST_F(Registry, DestroyedRegistryAndMapAreGone)
{
    imon_regsys_destroy();
    imon_fmap_destroy();
    EXPECT_EQ(imon_regsys_get(), nullptr);
    EXPECT_EQ(imon_fmap_get(), nullptr);
    EXPECT_EQ(imon_leak_check(nullptr), 1);
    EXPECT_EQ(imon_regsys_init(nullptr, nullptr, 4), nullptr);
}

TEST_F(Registry, ConcurrentBlocksBalanceOut)
{
    // Five lines in two pools make ten sites, fewer than the sixteen entries, so no registration
    // may fail for want of room.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back("registrar " + std::to_string(t), [this, t] {
            /* Two threads on each of ten sites. */
            mem2_pool* pool = (t % 2 == 0) ? &p1_ : &p2_;
            const char* file = "x.c";
            for (int i = 0; i < kRounds; ++i) {
                const auto line = static_cast<uint16_t>(i % 5);
                void* e = imon_reg_it(reg_, pool, file, line, nullptr, 8, 64, 0);
                ASSERT_NE(e, nullptr);
                // The generation can be read without a lock because this thread still holds a
                // reference, which keeps the entry from being given back.
                imon_unreg_it(reg_, e, 8, 64, static_cast<imon_entry*>(e)->generation);
            }
        });
    }
    for (ziz_test::Thread& t : threads)
        t.join();
    EXPECT_EQ(reg_->free_len, 16u);
    EXPECT_EQ(printed([] { imon_regsys_print(imon_regsys_get()); }).find("(refnum"),
              std::string::npos);
}

// Answers the one registry whichever pool is asked about; the parameters are there to match the
// hook's type.
void* answer_registry(mem_ctx*, void*, const char*, uint64_t, uint64_t, uint64_t, int32_t,
                      int32_t)
{
    return imon_regsys_get();
}

/* The registry installed as the pool layer's hooks, as a host does. */
TEST_F(Registry, PoolBlocksAreCountedThroughTheHooks)
{
    // The hooks are global to the process, so the former set is kept and put back for the tests
    // that follow.
    const mem2_hook saved = g_mem2_hook;
    mem2_dll_hook_init(imon_reg_it, imon_unreg_it, answer_registry, imon_unreg_mem_pool, nullptr,
                       nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "LEAK POOL", 65536, 65536, 0, 0, 0,
                                           0, nullptr, "t.c", 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(mem2_pool_leak_checked(pool), 1);

    void* a = mem2_malloc_ex(nullptr, pool, 100, 0, "knl/x.c", 42);
    void* b = mem2_malloc_ex(nullptr, pool, 28, 0, "KNL/X.C", 42);
    void* c = mem2_malloc_ex(nullptr, pool, 8, 0, "knl/x.c", 43);
    auto* entry = static_cast<imon_entry*>(mem2_blk_get(a)->leak_rec);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(mem2_blk_get(b)->leak_rec, entry);
    // The block remembers the generation it was registered under, which is what a later free has
    // to present.
    EXPECT_EQ(mem2_blk_get(a)->leak_slot, g_imon_magic);
    EXPECT_EQ(entry->pool, pool);
    EXPECT_EQ(entry->refnum, 2);
    /* The callers' lengths as the headers hold them, protect prefix included. */
    EXPECT_EQ(entry->bytes, static_cast<int64_t>(mem2_blk_get(a)->n + mem2_blk_get(b)->n));
    // 100 + 28 = 128 bytes were asked for, and each of the two blocks adds one protect prefix.
    EXPECT_EQ(entry->bytes, 128 + 2 * MEM2_PROTECT_SIZE);
    EXPECT_EQ(entry->blk_bytes, static_cast<int64_t>(mem2_blk_get(a)->blk_size +
                                                     mem2_blk_get(b)->blk_size));
    EXPECT_EQ(reg_->free_len, 14u);

    mem2_free(nullptr, a);
    mem2_free(nullptr, b);
    EXPECT_EQ(reg_->free_len, 15u);
    /* Clearing the pool forgets its remaining site. */
    mem2_pool_clear(nullptr, pool);
    EXPECT_EQ(reg_->free_len, 16u);
    static_cast<void>(c);
    // The pool is destroyed while the registry's hooks are still in place; they are put back after
    // it.
    mem2_pool_destroy(nullptr, pool);
    g_mem2_hook = saved;
}

}  // namespace
