/* The chained hash table: the cell-count rule against an independent prime
   check, the case-blind fold, creation in each kind of memory with its
   layout and clearing, fitting into given space, group-flag iteration, and
   the relatives (48-byte cells, arrays, conflict flags). */
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "common/chunk_array.h"
#include "common/hash_table.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"

namespace {

struct Rec {
    Rec* next;
    uint32_t key;
};

bool slow_prime(uint32_t v)
{
    if (v < 2)
        return false;
    for (uint32_t d = 2; d * d <= v; ++d)
        if (v % d == 0)
            return false;
    return true;
}

/* The rule written out a second way: the scaled count, then the next prime. */
uint32_t reference_prime(uint32_t n)
{
    double a = n + 100.0;
    double b = std::exp2(std::ceil(std::log2(a)) - 1);
    double c = 2 * b;
    if (a < 1.05 * b)
        a = std::floor(a * 1.0412321);
    if (a > 0.95 * c)
        a = std::floor(a * 1.1131347);
    if (a > c - 20)
        a += 30;
    auto i = static_cast<uint32_t>(std::floor(a * 1.0132677));
    while (!slow_prime(i))
        ++i;
    return i;
}

TEST(HashPrime, WorkedCounts)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 101},    {10, 149},    {100, 211},    {200, 307},       {1000, 1117},
        {1024, 1151}, {4096, 4441}, {10000, 10243}, {100000, 101429},
    };
    for (auto [n, want] : cases)
        EXPECT_EQ(zq_hash_find_prime(n), want) << n;
}

TEST(HashPrime, MatchesTheRuleAndIsAlwaysPrime)
{
    for (uint32_t n = 0; n < 20000; n += 7) {
        uint32_t got = zq_hash_find_prime(n);
        ASSERT_TRUE(slow_prime(got)) << n;
        ASSERT_EQ(got, reference_prime(n)) << n;
        ASSERT_GT(got, n);
    }
    for (uint32_t p = 8; p < 24; ++p) {
        uint32_t n = (1u << p) - 100;
        EXPECT_EQ(zq_hash_find_prime(n), reference_prime(n)) << n;
    }
}

/* Counts whose scaled value passes the largest 32-bit prime have no cell
   count: they are refused with 0, not wrapped into a small table or cast
   out of range. The last count the rule serves sits just below 0.95 of
   2^32 (after adding 100); the next one is scaled by 1.1131347. */
TEST(HashPrime, RefusesCountsBeyondTheLargestPrime)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {4080218831u, 4134354071u}, {4080218832u, 0}, {4200000000u, 0},
        {UINT32_MAX - 100, 0},      {UINT32_MAX - 99, 0}, {UINT32_MAX, 0},
    };
    for (auto [n, want] : cases)
        EXPECT_EQ(zq_hash_find_prime(n), want) << n;
    EXPECT_EQ(reference_prime(4080218831u), 4134354071u);

    /* Every count above 2^31 either gets a prime beyond it or is refused,
       and the refused ones are exactly those past the last served count. */
    for (uint64_t n = 1u << 31; n <= UINT32_MAX; n += 7919 * 1543) {
        uint32_t got = zq_hash_find_prime(static_cast<uint32_t>(n));
        if (n <= 4080218831u) {
            ASSERT_GT(got, n);
            ASSERT_EQ(got, reference_prime(static_cast<uint32_t>(n))) << n;
        } else {
            ASSERT_EQ(got, 0u) << n;
        }
    }
}

/* Each creator that takes its cell count from the rule answers NULL for a
   refused count, and the space calculation answers no bytes. */
TEST(HashPrime, CreatorsRefuseACountWithoutCells)
{
    const uint32_t huge = UINT32_MAX;
    uint32_t cells = 7;
    EXPECT_EQ(hash_space_calc(huge, &cells), 0u);
    EXPECT_EQ(cells, 0u);
    EXPECT_EQ(zq_hash_create(nullptr, huge, "owner.c", 1), nullptr);
    EXPECT_EQ(hash_create_from_os(huge), nullptr);
    std::vector<uint64_t> space(300);
    EXPECT_EQ(hash_create_ex(huge, space.data()), nullptr);
    EXPECT_EQ(zq_hash_create2(nullptr, huge), nullptr);
    EXPECT_EQ(hash_create3_ex(nullptr, nullptr, huge, 16, 8, "owner.c", 2), nullptr);

    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, "t.c", 1, 1);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(hash_create_in_heap(nullptr, heap, huge), nullptr);
    EXPECT_EQ(hash_create_in_heap_without_prime(nullptr, heap, 0), nullptr);
    mem_heap_free(nullptr, heap);

    rt_memobj* obj = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 0, "t.c", 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(hash_create_in_memobj(nullptr, obj, huge), nullptr);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, obj, huge, 1), nullptr);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, obj, huge, 8), nullptr);
    EXPECT_EQ(hash_create_in_memobj_after_dhash(nullptr, obj, 0), nullptr);
    rt_memobj_destroy(nullptr, obj);
}

TEST(HashFold, CaseBlindSignedSum)
{
    EXPECT_EQ(zq_hash_get_fold("abc"), 198u);
    EXPECT_EQ(zq_hash_get_fold("ABC"), 198u);
    EXPECT_EQ(zq_hash_get_fold(""), 0u);
    EXPECT_EQ(zq_hash_get_fold("Ab1_z"), zq_hash_get_fold("aB1_Z"));
    /* Bytes from 0x80 count negative: 0xFF is -1, 0x80 is -128. */
    const char high[] = {'\xff', '\x80', 'A', 0};
    EXPECT_EQ(zq_hash_get_fold(high), static_cast<uint32_t>(-1 - 128 + 65));
    const char with_nul[] = {'a', 0, 'b'};
    EXPECT_EQ(hash_get_fold_ex(with_nul, 3), 65u + 66u);
    EXPECT_EQ(hash_get_fold_ex("abc", 2), 65u + 66u);
    EXPECT_EQ(zq_hash_cell_of(7, 101), (7u ^ 0x62946a4fu) % 101u);
}

TEST(HashCreate, PoolAndOsTablesAreOneClearedBlock)
{
    zq_hash_table* t = zq_hash_create(nullptr, 100, "owner.c", 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 211u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t->cells), reinterpret_cast<uint8_t*>(t) + 72);
    EXPECT_EQ(t->counter1, 0u);
    EXPECT_EQ(t->group_flags, nullptr);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    zq_hash_table_free(nullptr, t);

    zq_hash_table* o = hash_create_from_os(1000);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->n_cells, 1117u);
    EXPECT_EQ(o->cells[1116].head, nullptr);
    hash_table_free_low(nullptr, o, 0);
    hash_table_free_low(nullptr, nullptr, 1);
    zq_hash_table_free(nullptr, nullptr);
    hash_table_free_from_os(nullptr);
}

TEST(HashCreate, OwnersChainRecordsThroughTheirNextFields)
{
    zq_hash_table* t = zq_hash_create(nullptr, 10, "owner.c", 1);
    ASSERT_NE(t, nullptr);
    std::vector<Rec> recs(500);
    for (uint32_t k = 0; k < recs.size(); ++k) {
        recs[k].key = k;
        auto& head = t->cells[zq_hash_cell_of(k, t->n_cells)].head;
        recs[k].next = static_cast<Rec*>(head);
        head = &recs[k];
    }
    for (uint32_t k = 0; k < recs.size(); ++k) {
        Rec* r = static_cast<Rec*>(t->cells[zq_hash_cell_of(k, t->n_cells)].head);
        while (r != nullptr && r->key != k)
            r = r->next;
        ASSERT_EQ(r, &recs[k]);
    }
    zq_hash_reset(t);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        ASSERT_EQ(t->cells[i].head, nullptr);
    zq_hash_table_free(nullptr, t);
}

TEST(HashCreate, CallerSpace)
{
    std::vector<uint64_t> space(4000, ~uint64_t{0});
    uint32_t cells = 0;
    EXPECT_EQ(hash_space_calc(100, &cells), 211u * 16 + 80);
    EXPECT_EQ(cells, 211u);
    EXPECT_EQ(hash_space_calc(0, nullptr), 1696u);

    zq_hash_table* t = hash_create_ex(100, space.data());
    ASSERT_EQ(static_cast<void*>(t), space.data());
    EXPECT_EQ(t->n_cells, 211u);
    EXPECT_EQ(t->counter2, 0u);
    EXPECT_EQ(t->cells[210].head, nullptr);

    /* The exact form leaves the owner's counters alone. */
    t->counter1 = 5;
    t->counter2 = 9;
    t = hash_create_with_space(space.data(), 50);
    EXPECT_EQ(t->n_cells, 50u);
    EXPECT_EQ(t->counter1, 5u);
    EXPECT_EQ(t->counter2, 9u);

    space.assign(space.size(), ~uint64_t{0});
    t = hash_create_with_space_without_reset(space.data(), 30);
    EXPECT_EQ(t->n_cells, 30u);
    EXPECT_EQ(t->counter1, 0u);
    EXPECT_NE(t->cells[0].head, nullptr);
    EXPECT_EQ(hash_create_ex(1, nullptr), nullptr);
}

TEST(HashCreate, FittingIntoGivenSpace)
{
    std::vector<uint64_t> space(2000);
    /* The counts tried run from n down to 1, and 1 already gives 103 cells
       (1,728 bytes): 101 cells are never reached this way. */
    EXPECT_EQ(zq_hash_find_prime(1), 103u);
    EXPECT_EQ(hash_create_with_space2(space.data(), 100, 1695), nullptr);
    EXPECT_EQ(hash_create_with_space2(space.data(), 100, 1727), nullptr);
    zq_hash_table* t = hash_create_with_space2(space.data(), 100, 1728);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 103u);
    /* 3000 bytes: the largest n' <= 100 whose prime block fits. */
    t = hash_create_with_space2(space.data(), 100, 3000);
    ASSERT_NE(t, nullptr);
    EXPECT_LE(uint64_t{t->n_cells} * 16 + 80, 3000u);
    uint32_t next = 0;
    for (uint32_t n = 1; n <= 100; ++n) {
        uint32_t c = zq_hash_find_prime(n);
        if (uint64_t{c} * 16 + 80 <= 3000)
            next = c;
    }
    EXPECT_EQ(t->n_cells, next);
    EXPECT_EQ(hash_create_with_space2(space.data(), 0, 4000), nullptr);
}

/* The largest count n' <= n whose block fits, found by trying each count
   from the top as the rule states it. */
uint32_t fitting_cells_by_descent(uint32_t n, uint64_t bytes)
{
    for (uint32_t k = n; k >= 1; --k) {
        uint64_t c = zq_hash_find_prime(k);
        if (c != 0 && c * 16 + 80 <= bytes)
            return static_cast<uint32_t>(c);
    }
    return 0;
}

/* Sizes around the powers of two, where the cell count falls back as the
   count grows, and random sizes, each against the descent; the requested
   count caps the result. */
TEST(HashCreate, FittingIntoGivenSpaceMatchesTheDescent)
{
    std::vector<uint64_t> sizes;
    for (uint32_t p = 7; p <= 16; ++p) {
        for (double f : {0.97, 1.0, 1.03, 1.045, 1.055, 1.06, 1.09, 1.1, 1.12, 1.13, 1.2}) {
            uint64_t cells = static_cast<uint64_t>((1u << p) * f);
            for (uint64_t d : {0, 1, 15, 16, 17})
                sizes.push_back(cells * 16 + 80 + d);
        }
    }
    uint64_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        sizes.push_back(1696 + (seed >> 33) % (16 * 70000));
    }
    std::vector<uint64_t> space(*std::max_element(sizes.begin(), sizes.end()) / 8 + 1);
    for (uint64_t bytes : sizes) {
        for (uint32_t n : {UINT32_MAX, 5000u, 150u}) {
            uint64_t most = bytes >= 1696 ? (bytes - 80) / 16 - 100 : 0;
            uint32_t want = fitting_cells_by_descent(
                static_cast<uint32_t>(std::min<uint64_t>(most, n)), bytes);
            zq_hash_table* t = hash_create_with_space2(space.data(), n, bytes);
            if (want == 0) {
                ASSERT_EQ(t, nullptr) << bytes << " " << n;
            } else {
                ASSERT_NE(t, nullptr) << bytes << " " << n;
                ASSERT_EQ(t->n_cells, want) << bytes << " " << n;
            }
        }
    }
}

/* The runs on which the cell count does not decrease: each count's run
   holds the count before it unless the count starts it, the cell count
   grows along a run, and a power of two holds no more than three runs. */
TEST(HashPrime, RunsOfNonDecreasingCellCounts)
{
    const uint32_t top = 140000;
    std::vector<uint32_t> cells(top);
    for (uint32_t n = 0; n < top; ++n)
        cells[n] = zq_hash_find_prime(n);
    uint32_t previous_start = 0;
    std::set<uint32_t> starts;
    for (uint32_t n = 0; n < top; ++n) {
        uint32_t start = zq_hash_prime_run_start(n);
        ASSERT_LE(start, n);
        if (start != n) {
            ASSERT_EQ(start, previous_start) << n;
            ASSERT_LE(cells[n - 1], cells[n]) << n;
        }
        previous_start = start;
        starts.insert(start);
    }
    EXPECT_LE(starts.size(), 3u * 18);
    /* Near the top of the range a run still ends where the rule's path
       changes, and its cells grow. */
    uint32_t s = zq_hash_prime_run_start(4080218831u);
    EXPECT_GT(s, 2147483648u - 100);
    EXPECT_LE(zq_hash_find_prime(s), zq_hash_find_prime(4080218831u));
}

TEST(HashCreate, RegionHeapKeepsHeaderAndCellsApart)
{
    for (int32_t zero : {0, 1}) {
        mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, "t.c", 1, zero);
        ASSERT_NE(heap, nullptr);
        /* Dirty the heap's space so that a missing clear shows. */
        void* junk = mem_heap_alloc_low(nullptr, heap, 4000, 0, "t.c", 2);
        memset(junk, 0xA5, 4000);
        mem_heap_empty(nullptr, heap);
        zq_hash_table* t = hash_create_in_heap(nullptr, heap, 10);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->n_cells, 149u);
        EXPECT_TRUE(mem_heap_is_in_heap(heap, t));
        EXPECT_TRUE(mem_heap_is_in_heap(heap, t->cells));
        for (uint32_t i = 0; i < t->n_cells; ++i)
            ASSERT_EQ(t->cells[i].head, nullptr) << zero;
        zq_hash_table* e = hash_create_in_heap_without_prime(nullptr, heap, 64);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->n_cells, 64u);
        EXPECT_EQ(e->group_flags, nullptr);
        mem_heap_free(nullptr, heap);
    }
}

struct MemobjFixture : ::testing::Test {
    void SetUp() override
    {
        obj = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 0, "t.c", 1);
        ASSERT_NE(obj, nullptr);
    }
    void TearDown() override { rt_memobj_destroy(nullptr, obj); }
    rt_memobj* obj = nullptr;
};

TEST_F(MemobjFixture, CountsAndClearing)
{
    zq_hash_table* a = hash_create_in_memobj(nullptr, obj, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->n_cells, 211u);
    zq_hash_table* b = hash_create_in_memobj_ex(nullptr, obj, 100, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_cells, 100u);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, obj, 100, 1)->n_cells, 211u);
    zq_hash_table* d = hash_create_in_memobj_after_dhash(nullptr, obj, 65536);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->n_cells, 65536u);
    for (uint32_t i = 0; i < d->n_cells; ++i)
        ASSERT_EQ(d->cells[i].head, nullptr);
    /* A heap object has no free callback: freeing does nothing. */
    hash_table_free_by_memobj(nullptr, d, obj);
    hash_table_free_by_memobj(nullptr, nullptr, obj);
}

/* A memory object whose callbacks count what passes through them. */
struct Calls {
    static void* alloc(mem_ctx*, void*, uint64_t len, const char* file, uint32_t)
    {
        ++allocs;
        last_file = file;
        return ::operator new(len);
    }
    static void free(mem_ctx*, void*, void* p)
    {
        ++frees;
        ::operator delete(p);
    }
    static inline int allocs = 0;
    static inline int frees = 0;
    static inline const char* last_file = nullptr;
};

TEST(HashMemobjPool, FreedThroughTheCallback)
{
    Calls::allocs = 0;
    Calls::frees = 0;
    rt_memobj obj;
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr);
    int target = 0;
    obj.alloc = Calls::alloc;
    obj.free = Calls::free;
    obj.target = &target;
    zq_hash_table* t = hash_create_in_memobj(nullptr, &obj, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(Calls::last_file, "pub/hash");
    zq_hash_arr5* a5 = hash_create_in_memobj_with_hash5(nullptr, &obj, 10);
    ASSERT_NE(a5, nullptr);
    EXPECT_EQ(a5->count, 10u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(a5->elems), reinterpret_cast<uint8_t*>(a5) + 16);
    a5->elems[9] = a5;
    zq_hash_arr6* a6 = hash_create_in_memobj_with_hash6(nullptr, &obj, 10);
    ASSERT_NE(a6, nullptr);
    a6->elems[9] = 7;
    uint8_t* flags = hash_cell_conflict_flag_create(nullptr, &obj, 5);
    ASSERT_NE(flags, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(flags[i], 0xFF);
    EXPECT_EQ(Calls::allocs, 4);
    hash_table_free_by_memobj(nullptr, t, &obj);
    hash_free5(nullptr, &obj, a5);
    hash_free6(nullptr, &obj, a6);
    obj.free(nullptr, &target, flags);
    EXPECT_EQ(Calls::frees, 4);
    obj.target = nullptr;
    hash_free5(nullptr, &obj, reinterpret_cast<zq_hash_arr5*>(&target));
    EXPECT_EQ(Calls::frees, 4);
}

TEST_F(MemobjFixture, GroupFlagsLayout)
{
    zq_hash_table* t = hash_create_in_memobj_v2(nullptr, obj, 100, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 211u);
    EXPECT_EQ(t->cells_per_group, 8u);
    EXPECT_EQ(t->n_groups, 27u);
    EXPECT_EQ(t->group_shift, 3u);
    EXPECT_EQ(t->group_bytes, 128u);
    ASSERT_NE(t->group_flags, nullptr);
    for (uint32_t g = 0; g < t->n_groups; ++g)
        EXPECT_EQ(t->group_flags[g], 0);

    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        /* group size, cells per group, shift, groups for 64 cells */
        {1, 1, 0, 65}, {2, 2, 1, 33}, {3, 2, 1, 33}, {10, 8, 3, 9}, {64, 64, 6, 2},
    };
    for (auto [g, per, shift, groups] : cases) {
        zq_hash_table* e = hash_create_in_memobj_v2_without_prime(nullptr, obj, 64, g);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->n_cells, 64u);
        EXPECT_EQ(e->cells_per_group, per) << g;
        EXPECT_EQ(e->group_shift, shift) << g;
        EXPECT_EQ(e->n_groups, groups) << g;
    }
    zq_hash_table* none = hash_create_in_memobj_v2(nullptr, obj, 100, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->group_flags, nullptr);
    EXPECT_EQ(none->cells_per_group, 0u);
    EXPECT_EQ(hash_cell_flag_get_first_nth(none), -1);
}

/* Puts a record in a cell and flags its group, as an owner does. */
void put(zq_hash_table* t, uint32_t cell, Rec* r)
{
    r->next = static_cast<Rec*>(t->cells[cell].head);
    t->cells[cell].head = r;
    if (t->group_flags != nullptr)
        t->group_flags[cell >> t->group_shift] = 1;
}

std::vector<void*> walk(zq_hash_table* t)
{
    std::vector<void*> heads;
    for (void* h = hash_get_first_cell_v2(t); h != nullptr; h = hash_get_next_cell_v2(t))
        heads.push_back(h);
    return heads;
}

TEST_F(MemobjFixture, IterationVisitsEveryChainOnce)
{
    zq_hash_table* t = hash_create_in_memobj_v2(nullptr, obj, 100, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(walk(t).empty());
    EXPECT_EQ(t->itr_rec, nullptr);

    Rec last{};
    put(t, 210, &last);
    EXPECT_EQ(walk(t), std::vector<void*>{&last});
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), 26);

    std::vector<Rec> recs(40);
    std::vector<void*> want;
    for (uint32_t k = 0; k < recs.size(); ++k) {
        uint32_t cell = (k * 37u + 3u) % 210u;
        put(t, cell, &recs[k]);
    }
    for (uint32_t c = 0; c < t->n_cells; ++c)
        if (t->cells[c].head != nullptr)
            want.push_back(t->cells[c].head);
    EXPECT_EQ(walk(t), want);

    uint32_t groups = 0;
    uint32_t set = 0;
    hash_get_flag_used_cells(t, &groups, &set);
    EXPECT_EQ(groups, 27u);
    std::set<uint32_t> flagged;
    for (uint32_t c = 0; c < t->n_cells; ++c)
        if (t->cells[c].head != nullptr)
            flagged.insert(c >> 3);
    EXPECT_EQ(set, flagged.size());
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, *flagged.rbegin()), static_cast<int32_t>(*flagged.rbegin()));
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 27), -1);

    /* A flag the owner left set on an emptied group is passed over. */
    t->group_flags[5] = 1;
    for (uint32_t c = 40; c < 48; ++c)
        t->cells[c].head = nullptr;
    want.clear();
    for (uint32_t c = 0; c < t->n_cells; ++c)
        if (t->cells[c].head != nullptr)
            want.push_back(t->cells[c].head);
    EXPECT_EQ(walk(t), want);

    /* A clear flag hides its group: the table never sets flags itself. */
    Rec hidden{};
    t->cells[100].head = &hidden;
    t->group_flags[100 >> 3] = 0;
    for (void* h : walk(t))
        EXPECT_NE(h, &hidden);

    hash_reset_v2(t);
    hash_get_flag_used_cells(t, &groups, &set);
    EXPECT_EQ(set, 0u);
    EXPECT_TRUE(walk(t).empty());
    EXPECT_NE(t->cells[210].head, nullptr);
}

TEST(HashIterate, TableWithoutFlagsScansEveryCell)
{
    zq_hash_table* t = zq_hash_create(nullptr, 0, "t.c", 1);
    ASSERT_NE(t, nullptr);
    Rec a{}, b{};
    put(t, 0, &a);
    put(t, 100, &b);
    EXPECT_EQ(walk(t), (std::vector<void*>{&a, &b}));
    hash_reset_v2(t);
    EXPECT_TRUE(walk(t).empty());
    uint32_t groups = 1, set = 1;
    hash_get_flag_used_cells(t, &groups, &set);
    EXPECT_EQ(groups, 0u);
    EXPECT_EQ(set, 0u);
    zq_hash_table_free(nullptr, t);
}

TEST(HashRelatives, WideCellTable)
{
    zq_hash_table2* t = zq_hash_create2(nullptr, 10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 149u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t->cells), reinterpret_cast<uint8_t*>(t) + 16);
    memset(t->cells, 0x5A, uint64_t{t->n_cells} * 48);
    zq_hash_reset2(t);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        for (uint8_t byte : t->cells[i].bytes)
            ASSERT_EQ(byte, 0);
    zq_hash_table_free2(nullptr, t);
    zq_hash_table_free2(nullptr, nullptr);
}

TEST(HashRelatives, CombinedTableWithArrayAndLock)
{
    zq_hash_table3* c = hash_create3_ex(nullptr, nullptr, 100, 16, 24, "owner.c", 3);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->table, nullptr);
    EXPECT_EQ(c->table->n_cells, 211u);
    EXPECT_EQ(c->count, 0);
    ASSERT_NE(c->arr, nullptr);
    EXPECT_EQ(c->arr->per_node, 16u);
    EXPECT_EQ(c->arr->elem_size, 24u);
    for (int i = 0; i < 40; ++i) {
        auto* e = static_cast<uint8_t*>(darr2_extend_ex(nullptr, c->arr, "owner.c", 4));
        ASSERT_NE(e, nullptr);
        for (int k = 0; k < 24; ++k)
            ASSERT_EQ(e[k], 0);
    }
    EXPECT_EQ(pthread_spin_lock(&c->lock), 0);
    EXPECT_EQ(pthread_spin_trylock(&c->lock), EBUSY);
    EXPECT_EQ(pthread_spin_unlock(&c->lock), 0);
    hash_free3(nullptr, c);
    hash_free3(nullptr, nullptr);
    /* An array whose chunk holds no element cannot be made: nothing stays. */
    EXPECT_EQ(hash_create3_ex(nullptr, nullptr, 100, 0, 24, "owner.c", 5), nullptr);
}

}  // namespace
