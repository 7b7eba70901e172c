/* Region heaps: the block-size rule, bump allocation and growth, marks,
   caller buffers and buffer pages, owner charges, the canary frames and
   their stops, AddressSanitizer poisoning, the registry of live heaps, and
   a randomized run against a model of live allocations. */
#include <gtest/gtest.h>
#include "base/sanitizers.h"
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "log_capture.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "os/share_pool.h"
#include "wait.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Exercises the region heap through its C interface, checking addresses and counters exactly
// instead of only success. A typical test creates a heap, allocates, sometimes takes a mark and
// gives memory back to it, then compares the heap's fields with numbers worked out from the
// block-size rule and the header length. Small fakes stand in for the surroundings: a session that
// turns canaries on, a source with a byte budget, and a host for buffer pages. The hooks, the
// charge list and the page counters are process-wide, so tests that use them save, clear or reset
// them first. The closing model test mixes the operations at random and rechecks the block chain
// after each one.
constexpr uint32_t kHdr = MEM_HEAP_HDR_SIZE;

/* Guard bytes are poisoned under AddressSanitizer; the tests read and damage
   them past it, as a stray write from uninstrumented code would. */
__attribute__((no_sanitize_address, noinline)) uint32_t raw32(const void* p)
{
    // The guarded bytes are loaded one by one into a local array because AddressSanitizer's memcpy
    // interceptor would still check a direct copy from p. Byte loads also allow any alignment,
    // which the trailing canary at p + n needs.
    const volatile uint8_t* q = static_cast<const uint8_t*>(p);
    uint8_t b[4] = {q[0], q[1], q[2], q[3]};
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}

__attribute__((no_sanitize_address, noinline)) void raw_poke(void* p, uint8_t v)
{
    *static_cast<volatile uint8_t*>(p) = v;
}

// Recomputes the canary expected for a frame from bits 8 to 23 of its address. A frame at
// 0x12345678 gives 0x3456 + 0x2D9507B3 = 0x2D953C09. Frames within the same 256-byte stretch
// therefore share a value, and a frame's canary depends on where it lies, not on its contents.
uint32_t canary_at(const void* frame)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(frame) >> 8) & 0xFFFF) + 0x2D9507B3u;
}

/* A caller context whose session turns canaries on (check level 2). */
struct CheckingCtx {
    // The three records point at one another inside this object, so it must be used in place: a
    // copy would still point at the original's settings and session.
    mem_sess_settings settings{};
    mem_sess sess{};
    mem_ctx ctx{};
    explicit CheckingCtx(uint32_t level = 2)
    {
        settings.heap_check_level = level;
        sess.settings = &settings;
        ctx.session = &sess;
    }
};

/* A source memory object over the process heap with a byte budget, so that
   growth can be made to fail; it has a free function, so blocks go back. */
struct BudgetSource {
    rt_memobj obj{};
    // Upper limit on the sum of the lengths handed out and not yet returned. A budget of 0 refuses
    // any block of nonzero length.
    uint64_t budget;
    uint64_t outstanding = 0;
    // Length of each block still out, keyed by address. It lets release credit the right amount
    // and lets a test see at the end whether a block stayed behind.
    std::map<void*, uint64_t> live;

    explicit BudgetSource(uint64_t limit) : budget(limit)
    {
        obj.alloc = &BudgetSource::alloc;
        obj.free = &BudgetSource::release;
        // The object passes this pointer back as the callbacks' target argument, so the source
        // must stay at one address while a heap uses it.
        obj.target = this;
        obj.kind = RT_MEMOBJ_HEAP;
    }
    static void* alloc(mem_ctx*, void* target, uint64_t length, const char*, uint32_t)
    {
        auto* self = static_cast<BudgetSource*>(target);
        if (self->outstanding + length > self->budget)
            return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment, so 212 is rounded to 224
        // here. The budget is still charged with the 212 asked for, which lets a test compare
        // outstanding with the heap's own total.
        void* p = aligned_alloc(16, (length + 15) & ~uint64_t{15});
        self->outstanding += length;
        self->live[p] = length;
        return p;
    }
    static void release(mem_ctx*, void* target, void* p)
    {
        auto* self = static_cast<BudgetSource*>(target);
        auto it = self->live.find(p);
        // A failed assertion returns from this function, so a foreign or twice-freed pointer is
        // reported and neither the accounting nor free() touches it.
        ASSERT_NE(it, self->live.end()) << "freed a block the source never gave";
        self->outstanding -= it->second;
        self->live.erase(it);
        free(p);
    }
};

/* Saves the pool hooks and the buffer-page size, puts them back after. */
struct HookGuard {
    // Both values are copied when the guard is constructed, so it must be declared before the test
    // changes a hook or the page size. The destructor then restores them even when an ASSERT
    // leaves the test early.
    mem2_hook saved = g_mem2_hook;
    uint64_t page_size = g_buf_page_size;
    ~HookGuard()
    {
        g_mem2_hook = saved;
        g_buf_page_size = page_size;
    }
};

// Log of every accounting call in order. It outlives a single test, so a test clears it before
// counting.
std::vector<std::pair<void*, int64_t>> g_charges;
void record_charge(void* owner, int64_t bytes) { g_charges.emplace_back(owner, bytes); }

// Adds up the charges and credits of one owner; 0 means that everything charged to it was credited
// again.
int64_t net_charge(void* owner)
{
    int64_t sum = 0;
    for (auto& [o, b] : g_charges)
        if (o == owner)
            sum += b;
    return sum;
}

/* A host handing out buffer pages of g_buf_page_size bytes. */
struct PageHost {
    // Static because the hooks are plain function pointers with no object behind them. The counts
    // carry over between uses until a test resets them.
    static inline int got = 0;
    static inline int freed = 0;
    static void* get(mem_ctx*)
    {
        ++got;
        // The page size must be set before the first call, to a multiple of 4096 as aligned_alloc
        // requires; the test uses 8192.
        return aligned_alloc(4096, g_buf_page_size);
    }
    static void put(mem_ctx*, void* page)
    {
        ++freed;
        free(page);
    }
};

// Collects block lengths by following next from the first block, so index 0 is the block that
// carries the heap itself.
std::vector<uint32_t> block_lengths(mem_heap* heap)
{
    std::vector<uint32_t> lens;
    for (mem_heap* b = heap; b != nullptr; b = b->next)
        lens.push_back(b->len);
    return lens;
}

TEST(HeapBlockSize, FollowsTheRule)
{
    // Below about 1 GB the sizes are a power of two minus 300, the smallest that holds the request
    // plus the 128-byte header. So 84 + 128 = 212 still fits in 512 - 300, while 172 + 128 = 300
    // needs 1024 - 300 = 724. Once request plus header reaches 1 << 30, the block is exactly that
    // sum, as with 3000000000 giving 3000000128.
    const struct {
        uint64_t request, size;
    } cases[] = {
        {0, 212},        {64, 212},         {84, 212},     {172, 724},
        {424, 724},      {1448, 1748},      {1700, 3796},  {(1u << 29), (1u << 30) - 300},
        {(1u << 30) - 128, 1u << 30},       {(1u << 30) - 200, (1ull << 31) - 300},
        {3000000000u, 3000000128u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mem_heap_calc_block_size(c.request), c.size) << c.request;
}

TEST(HeapBlockSize, EveryBlockHoldsItsRequestBelowAPowerOfTwo)
{
    // The fixed seed makes the sequence repeatable. The random shift spreads requests over many
    // magnitudes; a plain modulus over the whole range would hardly ever pick a small one.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t r = 129 + rng() % (1u << (1 + rng() % 29));
        uint64_t size = mem_heap_calc_block_size(r);
        ASSERT_GE(size, ((r + 7) & ~uint64_t{7}) + kHdr) << r;
        // Sizes near and above 1 << 30 follow the exact-sum branch of the rule, so the
        // power-of-two form is checked only below it.
        if (size + 128 < (1u << 30)) {
            ASSERT_TRUE(std::has_single_bit(size + 300)) << r;
        }
    }
}

TEST(Heap, FirstSizeZeroGivesTheSmallestBlock)
{
    // After the context come the owner, the source object, the first size, the caller's buffer,
    // the file and line, and the zero-fill flag. This order holds for the create_low2 calls
    // throughout.
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->len, 212u);
    EXPECT_EQ(heap->used, kHdr);
    EXPECT_EQ(heap->n_blocks, 1);
    EXPECT_EQ(mem_heap_get_size(heap), 212u);
    EXPECT_EQ(mem_heap_get_used(heap), kHdr);
    /* 84 usable bytes, taken in steps of 8: 80 stay in the first block,
       the next byte makes the heap grow. */
    auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(nullptr, heap, 80, 0, "t", 2));
    EXPECT_EQ(p, reinterpret_cast<uint8_t*>(heap) + kHdr);
    memset(p, 0x5A, 80);
    EXPECT_EQ(heap->n_blocks, 1);
    // Used is now 128 + 80 = 208 of 212. The 4 bytes left cannot hold a step of 8, so even one
    // byte needs a second block.
    EXPECT_NE(mem_heap_alloc_low(nullptr, heap, 1, 0, "t", 3), nullptr);
    EXPECT_EQ(heap->n_blocks, 2);
    mem_heap_free(nullptr, heap);
}

TEST(Heap, ZeroLengthAllocationsAreDistinctSteps)
{
    CheckingCtx checking;
    // Runs once without canaries and once with them, because the frame changes the distance
    // between neighbouring allocations.
    for (mem_ctx* ctx : {static_cast<mem_ctx*>(nullptr), &checking.ctx}) {
        mem_heap* heap = mem_heap_create_low2(ctx, nullptr, nullptr, 1000, nullptr, "t", 1, 0, 0);
        ASSERT_NE(heap, nullptr);
        auto* a = static_cast<uint8_t*>(mem_heap_alloc_low(ctx, heap, 0, 0, "t", 1));
        auto* b = static_cast<uint8_t*>(mem_heap_alloc_low(ctx, heap, 0, 0, "t", 1));
        ASSERT_NE(a, nullptr);
        // A plain empty allocation still takes one step of 8. With canaries it also carries 12
        // bytes of frame, which round up to 16, so the two pointers differ in both modes.
        EXPECT_EQ(b - a, ctx == nullptr ? 8 : 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
        mem_heap_free(ctx, heap);
    }
}

TEST(Heap, GrowsByDoublingUpToTheCap)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    std::vector<void*> ptrs;
    // Two million bytes in pieces of 1000 force many growth steps. Each piece gets its own fill so
    // that the later check can tell whether growth disturbed earlier blocks.
    for (int i = 0; i < 2000; ++i) {
        void* p = mem_heap_alloc_low(nullptr, heap, 1000, 0, "t", 1);
        ASSERT_NE(p, nullptr);
        memset(p, i & 0xFF, 1000);
        ptrs.push_back(p);
    }
    std::vector<uint32_t> lens = block_lengths(heap);
    ASSERT_EQ(lens.size(), static_cast<size_t>(heap->n_blocks));
    uint64_t sum = 0;
    for (size_t i = 0; i < lens.size(); ++i) {
        sum += lens[i];
        if (i == 0)
            continue;
        // A new block is sized from twice the previous block's length, up to the cap. The first
        // step is the exception: 2 * 212 = 424 cannot hold 1000, so the request becomes 1000 + 128
        // = 1128 and the block 1748. The next request is 3496, giving 3796.
        uint64_t request = std::min<uint64_t>(2ull * lens[i - 1], MEM_HEAP_GROW_MAX);
        if (request < 1000)
            request = 1000 + kHdr;
        EXPECT_EQ(lens[i], mem_heap_calc_block_size(request)) << i;
    }
    EXPECT_EQ(mem_heap_get_size2(heap), sum);
    EXPECT_EQ(heap->total, sum);
    // Guards against growth by a fixed small amount, which would still pass for correct contents
    // but need far more blocks.
    EXPECT_LE(heap->n_blocks, 15);
    for (size_t i = 0; i < ptrs.size(); ++i) {
        ASSERT_TRUE(mem_heap_is_in_heap(heap, ptrs[i]));
        ASSERT_EQ(static_cast<uint8_t*>(ptrs[i])[999], i & 0xFF);
    }
    int local = 0;
    EXPECT_FALSE(mem_heap_is_in_heap(heap, &local));
    // The header is not heap memory in this sense: the heap's own address lies in its first block
    // but does not count as inside.
    EXPECT_FALSE(mem_heap_is_in_heap(heap, heap));
    mem_heap_free(nullptr, heap);
}

TEST(Heap, MarkAfterCreationFreesEveryLaterBlock)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 500, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    // The mark is taken with nothing allocated, so it points just behind the header and giving
    // back to it returns the heap to its fresh state.
    void* mark = mem_heap_get_heap_top(heap);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, heap, mark), 0u);
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(mem_heap_alloc_low(nullptr, heap, 333, 0, "t", 1), nullptr);
    ASSERT_GT(heap->n_blocks, 3);
    // Both sums must be taken before the give-back, which resets total and used.
    uint64_t later = heap->total - heap->len;
    uint64_t in_first = heap->used - kHdr;
    // The return value counts whole lengths of the blocks freed behind the marked one, headers
    // included, plus the used bytes after the mark in the marked block itself.
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, heap, mark), later + in_first);
    EXPECT_EQ(heap->n_blocks, 1);
    EXPECT_EQ(heap->current, heap);
    EXPECT_EQ(heap->next, nullptr);
    EXPECT_EQ(heap->used, kHdr);
    EXPECT_EQ(heap->total, heap->len);
    // Without canaries the next allocation begins exactly at the mark. Emptying the heap then
    // reports the same 8 bytes as given back.
    EXPECT_EQ(mem_heap_alloc_low(nullptr, heap, 8, 0, "t", 1), mark);
    EXPECT_EQ(mem_heap_empty(nullptr, heap), 8u);
    mem_heap_free(nullptr, heap);
}

TEST(Heap, MarkInAnOlderBlockKeepsWhatCameBefore)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* kept = static_cast<char*>(mem_heap_alloc_low(nullptr, heap, 40, 0, "t", 1));
    strcpy(kept, "kept before the mark");
    // Used is 128 + 40 = 168 here, so the mark lies inside the first block, which the loop then
    // fills before growing past it.
    void* mark = mem_heap_get_heap_top(heap);
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(mem_heap_alloc_low(nullptr, heap, 100, 0, "t", 1), nullptr);
    EXPECT_GT(heap->n_blocks, 2);
    mem_heap_free_heap_top(nullptr, heap, mark);
    EXPECT_EQ(heap->n_blocks, 1);
    EXPECT_STREQ(kept, "kept before the mark");
    EXPECT_EQ(mem_heap_get_heap_top(heap), mark);
    /* A mark that lies in no block changes nothing. */
    int outside = 0;
    // The address is looked up in the block chain, so a stack address matches no block and the
    // answer is 0 bytes, with the kept string untouched.
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, heap, &outside), 0u);
    EXPECT_STREQ(kept, "kept before the mark");
    mem_heap_free(nullptr, heap);
}

TEST(Heap, ZeroFillClearsBlocksAndGivenBackBytes)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 2000, nullptr, "t", 1, 1, 0);
    ASSERT_NE(heap, nullptr);
    void* mark = mem_heap_get_heap_top(heap);
    // The first round sees fresh blocks. Later rounds also see the first block's bytes that were
    // overwritten with 0xEE and given back, so clearing at creation alone would not pass. The
    // first block of 3796 bytes holds 18 allocations of 200, so each round of 40 grows the heap as
    // well.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(nullptr, heap, 200, 0, "t", 1));
            ASSERT_NE(p, nullptr);
            for (int k = 0; k < 200; ++k)
                ASSERT_EQ(p[k], 0) << round << " " << i;
            memset(p, 0xEE, 200);
        }
        mem_heap_free_heap_top(nullptr, heap, mark);
    }
    mem_heap_free(nullptr, heap);
}

TEST(Heap, StrdupCopiesIntoTheHeap)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    char* copy = mem_heap_strdup(nullptr, heap, "region heap");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "region heap");
    EXPECT_TRUE(mem_heap_is_in_heap(heap, copy));
    // A null string answers null instead of copying an empty one.
    EXPECT_EQ(mem_heap_strdup(nullptr, heap, nullptr), nullptr);
    mem_heap_free(nullptr, heap);
}

TEST(Heap, CallerBufferHoldsTheFirstBlockAndIsNeverFreed)
{
    alignas(8) static uint8_t buffer[1024 + 8];
    // The misaligned start makes the heap move up to the next multiple of 8. It must then shorten
    // its length so that the block still ends inside the caller's 1024 bytes.
    uint8_t* start = buffer + 3;
    memset(buffer, 0x77, sizeof buffer);
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 1024, start, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(heap), buffer + 8);
    // 1024 - 9 = 1015 rounds down to 1008. Starting at buffer + 8 the block ends at buffer + 1016,
    // before the caller's end at buffer + 1027.
    EXPECT_EQ(heap->len, (1024u - 9) & ~7u);
    EXPECT_TRUE(heap->is_caller_buf);
    EXPECT_LE(reinterpret_cast<uint8_t*>(heap) + heap->len, start + 1024);
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(mem_heap_alloc_low(nullptr, heap, 100, 0, "t", 1), nullptr);
    EXPECT_GT(heap->n_blocks, 1);
    // Only the first block uses the buffer; growth takes ordinary blocks, which the heap does own
    // and must free.
    EXPECT_FALSE(heap->next->is_caller_buf);
    mem_heap_free(nullptr, heap);
    EXPECT_EQ(buffer[0], 0x77);
    buffer[100] = 1; /* the buffer is the caller's again */

    // 100 bytes cannot hold even the 128-byte header, so creation answers null.
    EXPECT_EQ(mem_heap_create_low2(nullptr, nullptr, nullptr, 100, buffer, "t", 1, 0, 0), nullptr);

    /* A first size of 0 leaves the buffer unbounded. */
    alignas(8) static uint8_t big[4096];
    heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, big, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    // The value equals (0 - 9) & ~7 in 32-bit arithmetic, which wraps to 4294967280. The heap then
    // cannot notice the buffer's real end, so the caller must keep within it; here 128 + 3000
    // stays below 4096.
    EXPECT_EQ(heap->len, 4294967280u);
    EXPECT_NE(mem_heap_alloc_low(nullptr, heap, 3000, 0, "t", 1), nullptr);
    EXPECT_EQ(heap->n_blocks, 1);
    mem_heap_free(nullptr, heap);
}

TEST(Heap, OwnerIsChargedForEveryBlockAndCreditedOnFree)
{
    HookGuard guard;
    g_charges.clear();
    g_mem2_hook.mem_account = record_charge;
    int owner_a = 0, owner_b = 0;
    mem_heap* heap = mem_heap_create_low2(nullptr, &owner_a, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    ASSERT_EQ(g_charges.size(), 1u);
    // The charge is the full block length of 212, header included, not the bytes requested.
    EXPECT_EQ(g_charges[0], std::make_pair(static_cast<void*>(&owner_a), int64_t{212}));
    for (int i = 0; i < 20; ++i)
        mem_heap_alloc_low(nullptr, heap, 300, 0, "t", 1);
    EXPECT_EQ(net_charge(&owner_a), static_cast<int64_t>(heap->total));

    // Changing the owner returns the previous one and moves the whole total across: the old owner
    // is credited and the new one charged. With a null owner on either side, just the other half
    // takes place.
    EXPECT_EQ(mem_heap_set_stmt(nullptr, heap, &owner_b), &owner_a);
    EXPECT_EQ(net_charge(&owner_a), 0);
    EXPECT_EQ(net_charge(&owner_b), static_cast<int64_t>(heap->total));
    EXPECT_EQ(mem_heap_set_stmt(nullptr, heap, nullptr), &owner_b);
    EXPECT_EQ(net_charge(&owner_b), 0);
    EXPECT_EQ(mem_heap_set_stmt(nullptr, heap, &owner_a), nullptr);
    mem_heap_free(nullptr, heap);
    EXPECT_EQ(net_charge(&owner_a), 0);

    /* Caller memory is not charged. */
    g_charges.clear();
    // A buffer supplied by the caller costs the owner nothing at creation, even though an owner is
    // given.
    alignas(8) static uint8_t buffer[512];
    heap = mem_heap_create_low2(nullptr, &owner_a, nullptr, sizeof buffer, buffer, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(g_charges.empty());
    mem_heap_free(nullptr, heap);
}

TEST(Heap, SourceObjectServesBlocksAndTheyGoBack)
{
    BudgetSource source(1 << 20);
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, &source.obj, 100, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->source, &source.obj);
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(mem_heap_alloc_low(nullptr, heap, 500, 0, "t", 1), nullptr);
    // Each block is one allocation from the source, the first included, and the lengths asked for
    // are exactly the block lengths, so both counts must agree with the heap's own.
    EXPECT_EQ(source.live.size(), static_cast<size_t>(heap->n_blocks));
    EXPECT_EQ(source.outstanding, heap->total);
    mem_heap_free(nullptr, heap);
    EXPECT_TRUE(source.live.empty());
}

TEST(Heap, ExhaustionAnswersNullOrJumps)
{
    // The budget of 4000 admits the first block of 212 bytes but not one large enough for 5000. A
    // refused growth must leave the chain as it was, with one block.
    BudgetSource source(4000);
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, &source.obj, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(mem_heap_alloc_low(nullptr, heap, 5000, 0, "t", 1), nullptr);
    EXPECT_EQ(heap->n_blocks, 1);
    EXPECT_EQ(mem_heap_alloc_low(nullptr, heap, MEM_HEAP_MAX_USED, 0, "t", 1), nullptr);

    jmp_buf target;
    heap->jump = &target;
    // Volatile because a local changed between setjmp and longjmp is otherwise indeterminate
    // afterwards.
    volatile int jumped = 0;
    // setjmp answers 0 the first time, which runs the allocation. The heap's jump then returns
    // here a second time with its own code instead of answering null.
    int code = setjmp(target);
    if (code == 0)
        mem_heap_alloc_low(nullptr, heap, 5000, 0, "t", 1);
    else
        jumped = code;
    EXPECT_EQ(jumped, MEM_HEAP_OOM_JUMP);
    // Cleared so that the refusals below answer null again instead of jumping.
    heap->jump = nullptr;

    /* With growth refused the heap serves only its current block. */
    heap->no_growth = 1;
    // 128 + 80 = 208 fits in the first 212 bytes, and the second 80 does not. The source could
    // still afford a 724-byte block within its 4000, so the refusal comes from no_growth and not
    // from the budget.
    EXPECT_NE(mem_heap_alloc_low(nullptr, heap, 80, 0, "t", 1), nullptr);
    EXPECT_EQ(mem_heap_alloc_low(nullptr, heap, 80, 0, "t", 1), nullptr);
    EXPECT_EQ(heap->n_blocks, 1);
    mem_heap_free(nullptr, heap);
    EXPECT_TRUE(source.live.empty());
}

TEST(Heap, BufferPagesStandInWhenTheSourceIsExhausted)
{
    HookGuard guard;
    g_buf_page_size = 8192;
    g_mem2_hook.buf_page_get = PageHost::get;
    g_mem2_hook.buf_page_free = PageHost::put;
    PageHost::got = PageHost::freed = 0;
    // A budget of 0 makes the source refuse each block, so any heap that comes up must stand on a
    // buffer page.
    BudgetSource empty(0);

    /* Too big for a page: no heap. */
    EXPECT_EQ(mem_heap_create_low2(nullptr, nullptr, &empty.obj, 8192 - 143, nullptr, "t", 1, 0, 0),
              nullptr);
    // The size is judged before a page is fetched, so a refusal leaves no page to hand back.
    EXPECT_EQ(PageHost::got, 0);

    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, &empty.obj, 1000, nullptr, "t", 1, 1, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(heap->is_buf_page);
    EXPECT_TRUE(heap->buf_page_allowed);
    // In the first page 8192 - 24 - 9 = 8159 rounds down to 8152. Growth pages set aside 16 bytes
    // instead of 24, so 8167 rounds down to 8160.
    EXPECT_EQ(heap->len, (8192u - 24 - 9) & ~7u);
    std::vector<uint8_t*> ptrs;
    // Two allocations of 4000 plus the header take 8128 bytes, so a page holds two and the third
    // needs another page.
    for (int i = 0; i < 20; ++i) {
        auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(nullptr, heap, 4000, 0, "t", 1));
        ASSERT_NE(p, nullptr) << i;
        // The pages come from aligned_alloc with unspecified contents, so these zeros have to come
        // from the heap's zero fill.
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[3999], 0);
        memset(p, i, 4000);
        ptrs.push_back(p);
    }
    EXPECT_GT(heap->n_blocks, 2);
    EXPECT_EQ(heap->current->len, (8192u - 16 - 9) & ~7u);
    EXPECT_EQ(PageHost::got, heap->n_blocks);
    /* A need a growth page cannot hold fails rather than overrun it. */
    EXPECT_EQ(mem_heap_alloc_low(nullptr, heap, 8192 - 150, 0, "t", 1), nullptr);
    int pages = PageHost::got;
    mem_heap_free(nullptr, heap);
    EXPECT_EQ(PageHost::freed, pages);
}

TEST(HeapMagic, FramesCarryCanariesAndLength)
{
    CheckingCtx checking;
    mem_heap* heap =
        mem_heap_create_low2(&checking.ctx, nullptr, nullptr, 4000, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(heap->magic);
    // A frame is a 4-byte canary, a 4-byte length, the n bytes and a second canary directly behind
    // them, unaligned if n is odd. The step n + 12 is rounded up to 8: 1 takes 16, 5 and 8 take
    // 24, 13 takes 32 and 100 takes 112. Together these stay in the first block, so the offset
    // read before each allocation belongs to the same block afterwards.
    for (uint32_t n : {1u, 5u, 8u, 13u, 100u}) {
        uint32_t before = heap->current->used;
        auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(&checking.ctx, heap, n, 0, "t", 1));
        ASSERT_NE(p, nullptr);
        uint8_t* frame = p - 8;
        EXPECT_EQ(frame, reinterpret_cast<uint8_t*>(heap->current) + before);
        EXPECT_EQ(raw32(frame), canary_at(frame));
        EXPECT_EQ(raw32(frame + 4), n);
        // The trailing canary is derived from the frame's start, not from its own address.
        EXPECT_EQ(raw32(p + n), canary_at(frame));
        EXPECT_EQ(heap->current->used - before, (n + 12 + 7) & ~7u);
        // The block remembers the offset of its newest frame.
        EXPECT_EQ(heap->current->last, before);
        memset(p, 0xCC, n);
    }
    EXPECT_EQ(mem_heap_validate(&checking.ctx, heap), 1);
    EXPECT_EQ(mem_heap_block_check(heap, 0), 1);
    EXPECT_EQ(mem_heap_validate(&checking.ctx, nullptr), 1);
    mem_heap_free(&checking.ctx, heap);

    // Check level 1 does not turn canaries on, so the same calls must give a plain heap.
    CheckingCtx level_one(1);
    heap = mem_heap_create_low2(&level_one.ctx, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(heap->magic);
    mem_heap_free(&level_one.ctx, heap);
}

/* Where an overrun of one byte is caught: each step runs in a child that
   must end abnormally with the two standard-error lines. */
TEST(HeapMagicDeathTest, OverrunIsCaughtByTheNextStepOverIt)
{
    // In this style the child starts the test binary afresh instead of continuing from a bare
    // fork, which matters once threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum Step { NextAlloc, GiveBack, HeapFree, Validate, LeadingCanary };
    const struct {
        Step step;
        // The number the stop prints in its message. A damaged trailing canary reports 549 and a
        // damaged leading one 537, so the pattern also proves which of the two was noticed.
        int line;
    } cases[] = {{NextAlloc, 549}, {GiveBack, 549},       {HeapFree, 549},
                 {Validate, 549},  {LeadingCanary, 537}};
    for (const auto& c : cases) {
        auto body = [step = c.step] {
            enable_aq_print = 1;
            CheckingCtx checking;
            mem_heap* heap =
                mem_heap_create_low2(&checking.ctx, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
            // Taken before both frames, so that giving back to it has to pass over the damaged
            // one.
            void* mark = mem_heap_get_heap_top(heap);
            mem_heap_alloc_low(&checking.ctx, heap, 16, 0, "t", 1);
            uint32_t n = 20;
            auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(&checking.ctx, heap, n, 0, "t", 1));
            if (step == LeadingCanary)
                raw_poke(p - 8, 0);
            else
                raw_poke(p + n, static_cast<uint8_t>(raw32(p + n) + 1));
            switch (step) {
            case NextAlloc:
            case LeadingCanary:
                // The two earlier frames take 32 bytes each, so used is 192 and this one's 16
                // bytes still fit into 212. The heap therefore continues in the block that holds
                // the damaged frame.
                mem_heap_alloc_low(&checking.ctx, heap, 4, 0, "t", 1);
                break;
            case GiveBack:
                mem_heap_free_heap_top(&checking.ctx, heap, mark);
                break;
            case HeapFree:
                mem_heap_free(&checking.ctx, heap);
                break;
            case Validate:
                mem_heap_validate(&checking.ctx, heap);
                break;
            }
            // Reached just when no check stopped the process. The normal exit status then fails
            // the expected SIGABRT.
            _exit(0);
        };
        std::string pattern = "Server MAGIC check error at file :pub/heap line:" +
                              std::to_string(c.line) + "\nSystem Halt!";
        EXPECT_EXIT(body(), testing::KilledBySignal(SIGABRT), pattern) << c.step;
    }
}

TEST(HeapMagicDeathTest, WrongCheckWordStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ziz_test::LogCapture log;
    log.expect_halt(
        [] {
            CheckingCtx checking;
            mem_heap* heap =
                mem_heap_create_low2(&checking.ctx, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
            // Replaces the heap's check word with a wrong value while the canaries stay intact, so
            // the following allocation must stop on this check and not on a frame.
            heap->check_word = heap;
            mem_heap_alloc_low(&checking.ctx, heap, 8, 0, "t", 1);
        },
        "mem_heap_xcode check failed!");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(HeapPoison, OnlyHandedOutBytesAreAddressable)
{
    CheckingCtx checking;
    for (mem_ctx* ctx : {static_cast<mem_ctx*>(nullptr), &checking.ctx}) {
        mem_heap* heap = mem_heap_create_low2(ctx, nullptr, nullptr, 2000, nullptr, "t", 1, 0, 0);
        ASSERT_NE(heap, nullptr);
        auto* base = reinterpret_cast<uint8_t*>(heap);
        EXPECT_FALSE(__asan_region_is_poisoned(base, kHdr));
        // The usable part of a block starts out poisoned, and an allocation opens just its own
        // bytes.
        EXPECT_TRUE(__asan_address_is_poisoned(base + kHdr));
        void* mark = mem_heap_get_heap_top(heap);
        // A first allocation puts a neighbour in front of p. The byte at p - 1 is then the
        // neighbour's rounding space in a plain heap, or part of p's own frame in a checked one,
        // and must be poisoned in both.
        mem_heap_alloc_low(ctx, heap, 13, 0, "t", 1);
        auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(ctx, heap, 13, 0, "t", 1));
        EXPECT_EQ(__asan_region_is_poisoned(p, 13), nullptr);
        // 13 is not a multiple of 8, so this checks that poisoning ends at the requested length
        // and not at the rounded step.
        EXPECT_TRUE(__asan_address_is_poisoned(p + 13));
        EXPECT_TRUE(__asan_address_is_poisoned(p - 1));
        mem_heap_free_heap_top(ctx, heap, mark);
        EXPECT_TRUE(__asan_address_is_poisoned(p));
        mem_heap_free(ctx, heap);
    }
}

TEST(HeapPoisonDeathTest, SanitizerCatchesTheOverrunItself)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* p = static_cast<volatile uint8_t*>(mem_heap_alloc_low(nullptr, heap, 20, 0, "t", 1));
    // Byte 20 lies in the rounding space up to 24, and this heap has no canaries, so the report
    // can come just from poisoning. The write runs in a child process, and the parent frees its
    // intact heap afterwards.
    EXPECT_DEATH(p[20] = 1, "use-after-poison");
    mem_heap_free(nullptr, heap);
}
#endif

TEST(Heap, InfoShowPrintsEveryBlock)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    mem_heap_alloc_low(nullptr, heap, 80, 0, "t", 1);
    mem_heap_alloc_low(nullptr, heap, 10, 0, "t", 1);
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    mem_heap_info_show(heap);
    // Text still held in the stdio buffer must reach the captured output before it is read back.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    // blk_free is the offset where free space begins: 128 + 80 = 208, and 128 + 16 = 144 in the
    // second block. The heap_free figure is (212 - 208) + (724 - 144) = 584, and heap_used is 208
    // + 144 = 352.
    EXPECT_EQ(out,
              "mem_blk info<1>: blk_len = 212, blk_start = 128, blk_free = 208\n"
              "mem_blk info<2>: blk_len = 724, blk_start = 128, blk_free = 144\n"
              "heap_size = 936, blk_cnt = 2, heap_free = 584; heap_used = 352\n");
    mem_heap_free(nullptr, heap);
}

/* Brings the registry up for one test and down again. */
struct RegistryScope {
    RegistryScope() { mem_heap_lst_init(nullptr, 1); }
    ~RegistryScope() { mem_heap_lst_deinit(nullptr); }
};

TEST(HeapRegistry, RecordsLiveHeapsWithTheirSource)
{
    // Created before the registry is up, so it gets no entry and must still be freeable while the
    // registry runs.
    mem_heap* unregistered =
        mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "before.c", 1, 0);
    ASSERT_NE(unregistered, nullptr);
    EXPECT_EQ(unregistered->reg, nullptr);
    RegistryScope scope;
    EXPECT_EQ(mem_heap_get_inited(nullptr), 1);
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "leaky.c", 77, 0);
    // create_low2 makes a heap without registering it, unlike create_low, even while the registry
    // is up.
    mem_heap* quiet = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "q.c", 5, 0, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(mem_heap_in_lst(heap));
    EXPECT_FALSE(mem_heap_in_lst(quiet));
    EXPECT_FALSE(mem_heap_in_lst(unregistered));

    int found = 0;
    for (uint32_t bucket = 0; bucket < MEM_HEAP_N_BUCKETS; ++bucket) {
        // Enter and exit bracket the whole walk of a bucket, since the next step is taken from the
        // node just visited.
        mem_heap_lst_enter(nullptr, bucket);
        const char* file = nullptr;
        uint32_t line = 0;
        mem_heap* h = nullptr;
        for (mem_heap_node* n = mem_heap_list_get_first(bucket, &file, &line, &h); n != nullptr;
             n = mem_heap_list_get_next(n, &file, &line, &h)) {
            ++found;
            EXPECT_EQ(h, heap);
            EXPECT_STREQ(file, "leaky.c");
            EXPECT_EQ(line, 77u);
        }
        mem_heap_lst_exit(nullptr, bucket);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(mem_heap_list_check(), 1);

    // Switching the registry off stops new entries, so registering answers null, but the entry
    // already made for heap must remain removable.
    mem_heap_info_deinit(nullptr);
    EXPECT_EQ(mem_heap_reg(nullptr, "x.c", 1, quiet), nullptr);
    /* Freed after the switch-off, the heap still leaves the registry. */
    mem_heap_free(nullptr, heap);
    mem_heap_info_reinit(nullptr);
    // After the switch-on, empty buckets show that the free above unlinked its entry. The output
    // pointers may be null when the caller wants just the node.
    for (uint32_t bucket = 0; bucket < MEM_HEAP_N_BUCKETS; ++bucket)
        EXPECT_EQ(mem_heap_list_get_first(bucket, nullptr, nullptr, nullptr), nullptr);
    mem_heap_free(nullptr, quiet);
    mem_heap_free(nullptr, unregistered);
}

TEST(HeapRegistry, KeepsAtMostAThousandSpareEntriesPerBucket)
{
    RegistryScope scope;
    /* Stand-in heap records: only their addresses and entry field are used. */
    std::vector<mem_heap> records(MEM_HEAP_N_BUCKETS * 1100);
    // Repeats the registry's mapping from heap address to bucket. The two must stay in step, or
    // the counters read below belong to another bucket.
    uint32_t bucket = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&records[0])) ^
                       0x62946A4Fu) % MEM_HEAP_N_BUCKETS;
    std::vector<mem_heap*> same;
    for (mem_heap& r : records) {
        r.reg = nullptr;
        if ((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&r)) ^ 0x62946A4Fu) %
                MEM_HEAP_N_BUCKETS == bucket &&
            same.size() < 1005)
            same.push_back(&r);
    }
    ASSERT_EQ(same.size(), 1005u);
    for (mem_heap* h : same)
        ASSERT_NE(mem_heap_reg(nullptr, "f.c", 1, h), nullptr);
    EXPECT_EQ(g_heap_info.buckets[bucket].n_live, 1005u);
    for (mem_heap* h : same) {
        mem_heap_unreg(nullptr, h);
        EXPECT_EQ(h->reg, nullptr);
    }
    EXPECT_EQ(g_heap_info.buckets[bucket].n_live, 0u);
    // Of the 1005 entries released, 1000 are kept for reuse and 5 go beyond the limit.
    EXPECT_EQ(g_heap_info.buckets[bucket].n_spare, 1000u);
    /* Spares are reused before new entries are made. */
    mem_heap_node* node = mem_heap_reg(nullptr, "g.c", 2, same[0]);
    EXPECT_EQ(g_heap_info.buckets[bucket].n_spare, 999u);
    EXPECT_EQ(node->heap, same[0]);
    // The records are destroyed before the registry scope ends, so no live entry may still point
    // at one.
    mem_heap_unreg(nullptr, same[0]);
}

TEST(HeapRegistry, ThreadsRegisterAndLeaveConcurrently)
{
    RegistryScope scope;
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back("heap user " + std::to_string(t), [] {
            // Each thread checks just its own heap, while the other threads add and remove entries
            // in the same buckets.
            for (int i = 0; i < 200; ++i) {
                mem_heap* h =
                    mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "thr.c", i, 0);
                ASSERT_TRUE(mem_heap_in_lst(h));
                mem_heap_alloc_low(nullptr, h, 50, 0, "thr.c", 1);
                mem_heap_free(nullptr, h);
            }
        });
    }
    // The threads must finish before the counters are read here without a lock, and before the
    // scope takes the registry down.
    for (ziz_test::Thread& t : threads)
        t.join();
    for (const mem_heap_bucket& b : g_heap_info.buckets)
        EXPECT_EQ(b.n_live, 0u);
}

TEST(HeapBlock, BlockFromTheOsGoesBackWithOsFree)
{
    mem_heap* heap = mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, "t", 1, 0, 0);
    ASSERT_NE(heap, nullptr);
    mem_heap* b = mem_heap_block_create_low_from_os(1000, 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->is_os);
    EXPECT_EQ(b->len, mem_heap_calc_block_size(1000));
    EXPECT_EQ(b->used, kHdr);
    // Links the block in by hand as growth would. The back link, the next link, current, the block
    // count and the total must agree, because allocation starts from current and the free walks
    // the chain.
    b->prev = heap;
    heap->next = b;
    heap->current = b;
    heap->n_blocks += 1;
    heap->total += b->len;
    auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(nullptr, heap, 500, 0, "t", 1));
    EXPECT_EQ(p, reinterpret_cast<uint8_t*>(b) + kHdr);
    EXPECT_EQ(p[499], 0);
    mem_heap_free(nullptr, heap);
}

/* Random allocations, marks, give-backs and empties against a model of the
   live allocations: each keeps its fill pattern, lies in the heap and
   overlaps no other; the block chain stays consistent with its counters. */
void run_model(mem_ctx* ctx, int32_t zero_fill, uint32_t seed)
{
    // Names the seed in any failure message, so that a random run can be repeated.
    SCOPED_TRACE("seed " + std::to_string(seed) + " zero " + std::to_string(zero_fill));
    std::mt19937 rng(seed);
    mem_heap* heap = mem_heap_create_low2(ctx, nullptr, nullptr, rng() % 3000, nullptr, "m", 1,
                                          zero_fill, 0);
    ASSERT_NE(heap, nullptr);
    struct Live {
        uint8_t* p;
        uint32_t n;
        uint8_t fill;
    };
    // Kept in allocation order. A give-back then removes exactly a tail of this list, so a mark
    // needs to store just the list's length at that moment.
    std::vector<Live> live;
    struct Mark {
        void* at;
        size_t n_live;
    };
    std::vector<Mark> marks;
    // An ASSERT in this lambda returns from the lambda alone, so the main loop asks for a fatal
    // failure after each call.
    auto check = [&] {
        int count = 0;
        uint64_t total = 0;
        mem_heap* last = nullptr;
        for (mem_heap* b = heap; b != nullptr; b = b->next) {
            ++count;
            total += b->len;
            ASSERT_EQ(b->prev, last);
            ASSERT_LE(b->used, b->len);
            last = b;
        }
        ASSERT_EQ(last, heap->current);
        ASSERT_EQ(count, heap->n_blocks);
        ASSERT_EQ(total, heap->total);
        std::vector<std::pair<uint8_t*, uint8_t*>> ranges;
        for (const Live& l : live) {
            ASSERT_TRUE(mem_heap_is_in_heap(heap, l.p));
            // Samples about eight bytes instead of all of them to keep 3000 rounds quick; for n =
            // 64 the stride is 9. The last byte is checked separately, as an overrun by the next
            // allocation would reach it first.
            for (uint32_t k = 0; k < l.n; k += 1 + l.n / 8)
                ASSERT_EQ(l.p[k], l.fill);
            ASSERT_EQ(l.p[l.n - 1], l.fill);
            ranges.emplace_back(l.p, l.p + l.n);
        }
        std::sort(ranges.begin(), ranges.end());
        // Once sorted by start, comparing neighbours is enough to rule out any overlap.
        for (size_t i = 1; i < ranges.size(); ++i)
            ASSERT_LE(ranges[i - 1].second, ranges[i].first);
    };
    for (int op = 0; op < 3000; ++op) {
        // Out of 100, 70 allocate, 12 take a mark, 15 give back to a mark, 2 empty the heap and 1
        // validates it. With no mark to use, the give-back share falls through to emptying.
        uint32_t pick = rng() % 100;
        if (pick < 70) {
            uint32_t shape = rng() % 10;
            // Six in ten lengths are below 64, three below 2000 and one below 70000, so small
            // steps, ordinary growth and blocks made for one large request all occur.
            uint32_t n = shape < 6 ? rng() % 64 : shape < 9 ? rng() % 2000 : rng() % 70000;
            auto* p = static_cast<uint8_t*>(mem_heap_alloc_low(ctx, heap, n, 0, "m", 1));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            // A zero-length allocation is modelled as one usable byte, which also keeps the
            // last-byte check at n - 1 valid.
            uint32_t len = n == 0 ? 1 : n;
            if (zero_fill) {
                for (uint32_t k = 0; k < len; k += 1 + len / 16)
                    ASSERT_EQ(p[k], 0);
            }
            // The fill is 1 to 255, so leftover bytes cannot pass for zero-filled ones.
            auto fill = static_cast<uint8_t>(1 + rng() % 255);
            memset(p, fill, len);
            live.push_back({p, len, fill});
        } else if (pick < 82) {
            marks.push_back({mem_heap_get_heap_top(heap), live.size()});
        } else if (pick < 97 && !marks.empty()) {
            size_t i = rng() % marks.size();
            Mark m = marks[i];
            // Marks taken after the chosen one may point into memory about to be given back, so
            // they are dropped here. The chosen one itself goes after use.
            marks.resize(i + 1);
            mem_heap_free_heap_top(ctx, heap, m.at);
            live.resize(m.n_live);
            marks.pop_back();
            /* The next allocation starts at the mark when it fits. */
            mem_heap* cur = heap->current;
            if (reinterpret_cast<uint8_t*>(m.at) == reinterpret_cast<uint8_t*>(cur) + cur->used &&
                cur->used + 24 <= cur->len) {
                void* q = mem_heap_alloc_low(ctx, heap, 8, 0, "m", 1);
                // With canaries the frame starts at the mark and the caller's bytes follow 8 bytes
                // later.
                ASSERT_EQ(heap->magic ? static_cast<uint8_t*>(q) - 8 : q, m.at);
                memset(q, 0x11, 8);
                live.push_back({static_cast<uint8_t*>(q), 8, 0x11});
            }
        } else if (pick < 99) {
            mem_heap_empty(ctx, heap);
            live.clear();
            marks.clear();
            ASSERT_EQ(heap->n_blocks, 1);
            ASSERT_EQ(heap->used, kHdr);
        } else {
            ASSERT_EQ(mem_heap_validate(ctx, heap), 1);
        }
        check();
        if (testing::Test::HasFatalFailure())
            break;
    }
    mem_heap_free(ctx, heap);
}

TEST(HeapModel, RandomOperationsKeepTheModel)
{
    CheckingCtx checking;
    // A new base for each run varies the sequences. The offsets 0, 10 and 20 keep the nine seeds
    // apart, and the checked runs alternate zero fill through i % 2.
    uint32_t base = std::random_device{}();
    for (uint32_t i = 0; i < 3; ++i) {
        run_model(nullptr, 0, base + i);
        run_model(nullptr, 1, base + 10 + i);
        run_model(&checking.ctx, i % 2, base + 20 + i);
    }
}

}  // namespace
