/* Tests of temporary allocations (pool path, buffer-page fallback, the
   fatal stop), page allocations, slice arrays with their cursor, and pool
   stacks with their smallest-value pop, lock reporting and threads. */
#include "os/mem_temp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fake_os_host.h"
#include "log_capture.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"
#include "os/share_pool.h"
#include "seam.h"
#include "wait.h"

namespace {

constexpr uint64_t kTempPage = 4096;

/* Buffer pages handed out by the fake host: each has two known words in
   front of it, as a host's page does. */
struct TempPageHost {
    // Counts the pages asked for and keeps the addresses given back, so a test can check that the
    // hook received the page address and not one shifted by a tag.
    int gets = 0;
    std::vector<void*> freed;
};
// The page hooks are plain functions with no argument for a test's own data, so they reach the
// current fixture's record through this pointer.
TempPageHost* g_pages = nullptr;

// Allocates 16 bytes more than a page, fills the first two words and answers the address behind
// them. It calls std::malloc directly, so pages can still be had while exhaust_memory makes the
// seam's malloc fail.
void* page_get(mem_ctx*)
{
    g_pages->gets++;
    auto* block = static_cast<uintptr_t*>(std::malloc(kTempPage + 16));
    block[0] = 0x1111;
    block[1] = 0x2222;
    return block + 2;
}

// Steps back over the two words to the address malloc gave; freeing the page address itself would
// be invalid.
void page_free(mem_ctx*, void* page)
{
    g_pages->freed.push_back(page);
    std::free(static_cast<uintptr_t*>(page) - 2);
}

void* no_malloc(size_t) { return nullptr; }

/* Saves the pool hooks, the page size and the seams, and puts them back. */
class MemTemp : public testing::Test {
protected:
    void SetUp() override
    {
        saved_hook_ = g_mem2_hook;
        saved_page_ = g_buf_page_size;
        g_buf_page_size = kTempPage;
        g_pages = &pages_;
    }
    void TearDown() override
    {
        // The real malloc returns first, before the hooks and the page size are put back.
        seam_.restore();
        g_mem2_hook = saved_hook_;
        g_buf_page_size = saved_page_;
        g_pages = nullptr;
    }
    // The page hooks are set on request, so that a test without them sees the pools alone.
    static void install_pages()
    {
        g_mem2_hook.buf_page_get = page_get;
        g_mem2_hook.buf_page_free = page_free;
    }
    // Makes allocations through the seam fail until seam_.restore() is called, which drives the
    // code under test to its fallback.
    void exhaust_memory() { seam_.set<&ziz_sys_table::malloc>(no_malloc); }
    mem2_hook saved_hook_{};
    uint64_t saved_page_ = 0;
    TempPageHost pages_;
    ziz_test::ScopedSeam seam_;
};

TEST_F(MemTemp, TemporaryMemoryComesFromThePoolsWithATag)
{
    install_pages();
    uint64_t usable = 0;
    auto* p = static_cast<uint8_t*>(mem2_talloc_with_flinfo(nullptr, 100, &usable, "t.c", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(usable, 100u);
    uint64_t tag = 99;
    // The eight bytes before the answer hold the tag that tells where the memory came from. They
    // are copied out with memcpy instead of being read through a cast pointer.
    std::memcpy(&tag, p - 8, 8);
    EXPECT_EQ(tag, MEM2_TALLOC_FROM_POOL);
    std::memset(p, 0x5A, 100);
    mem2_tfree(nullptr, p);
    mem2_tfree(nullptr, nullptr);
    // The page hook was installed but must not be asked while the pools can serve the request.
    EXPECT_EQ(pages_.gets, 0);
    EXPECT_TRUE(pages_.freed.empty());
}

TEST_F(MemTemp, ExhaustedPoolsFallBackToABufferPageWhileTheRequestFits)
{
    install_pages();
    exhaust_memory();
    struct Case {
        uint64_t n;
        bool page;
    };
    /* n + 8 must stay below the page size less 16. */
    const Case cases[] = {{0, true}, {1000, true}, {kTempPage - 25, true}, {kTempPage - 24, false}};
    // The limit is 4096 - 16 = 4080. A request of 4071 makes 4079 with its tag and fits; 4072
    // makes 4080, which is not below the limit, and the process stops.
    for (const Case& c : cases) {
        if (!c.page) {
            ziz_test::LogCapture log;
            log.expect_halt(
                [&] {
                    install_pages();
                    exhaust_memory();
                    mem2_talloc_with_flinfo(nullptr, c.n, nullptr, "t.c", 2);
                },
                "Out of memory at mem2_talloc");
            continue;
        }
        uint64_t usable = 0;
        auto* p = static_cast<uint8_t*>(mem2_talloc_with_flinfo(nullptr, c.n, &usable, "t.c", 2));
        ASSERT_NE(p, nullptr) << c.n;
        // The whole page is offered whatever was asked for: 4096 - 16 - 8 = 4072 bytes, even for a
        // request of 0.
        EXPECT_EQ(usable, kTempPage - 24) << c.n;
        uint64_t tag = 0;
        std::memcpy(&tag, p - 8, 8);
        EXPECT_EQ(tag, MEM2_TALLOC_FROM_PAGE);
        std::memset(p, 0x33, usable);
        mem2_tfree(nullptr, p);
        ASSERT_FALSE(pages_.freed.empty());
        // The free must undo the eight bytes of the tag and hand the hook the page address it gave
        // out.
        EXPECT_EQ(pages_.freed.back(), p - 8) << c.n;
    }
    EXPECT_EQ(pages_.gets, 3);
}

TEST_F(MemTemp, NoMemoryAndNoPageHookStopsTheProcess)
{
    ziz_test::LogCapture log;
    log.expect_halt(
        [] {
            // With neither pool memory nor a page hook there is nowhere left to turn, even for 16
            // bytes.
            g_mem2_hook.buf_page_get = nullptr;
            ziz_test::ScopedSeam seam;
            seam.set<&ziz_sys_table::malloc>(no_malloc);
            mem2_talloc_with_flinfo(nullptr, 16, nullptr, "t.c", 3);
        },
        "Out of memory at mem2_talloc");
}

TEST_F(MemTemp, ReallocationCopiesWhatFitsAndFreesTheOldBlock)
{
    const char text[] = "abcdefghijklmnop";
    // The three lengths shrink, keep and enlarge a block of 16 bytes.
    for (uint64_t new_len : {8u, 16u, 40u}) {
        auto* old = static_cast<char*>(mem2_talloc_with_flinfo(nullptr, 16, nullptr, "t.c", 4));
        std::memcpy(old, text, 16);
        uint64_t usable = 0;
        auto* fresh = static_cast<char*>(mem2_trealloc(nullptr, old, new_len, 16, &usable));
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(usable, new_len);
        // Only the shorter of the two lengths is compared: 8 characters for the shrunk block, 16
        // for the one of 40, whose remaining 24 bytes have no promised content.
        EXPECT_EQ(std::string(fresh, std::min<uint64_t>(new_len, 16)),
                  std::string(text, std::min<uint64_t>(new_len, 16)));
        mem2_tfree(nullptr, fresh);
    }
    // A null old block of length 0 turns the call into a plain allocation, and the usable length
    // may be left unasked.
    auto* from_null = mem2_trealloc(nullptr, nullptr, 8, 0, nullptr);
    ASSERT_NE(from_null, nullptr);
    mem2_tfree(nullptr, from_null);
}

TEST_F(MemTemp, PagesFromThePoolsAreAlignedOnRequest)
{
    struct Case {
        uint64_t length;
        int32_t aligned;
    };
    // The length 3000 shows that alignment means a multiple of the length, not a power of two. The
    // last case shows that a flag of 2 does not ask for alignment; the value 1 does.
    const Case cases[] = {{4096, 1}, {8192, 1}, {3000, 1}, {4096, 0}, {100, 2}};
    for (const Case& c : cases) {
        // The second word starts as 1 so that the check for null proves the call wrote it.
        void* pair[2] = {nullptr, reinterpret_cast<void*>(1)};
        auto* page = static_cast<uint8_t*>(mem2_page_alloc(nullptr, pair, c.length, c.aligned));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pair[1], nullptr);
        auto* block = static_cast<uint8_t*>(pair[0]);
        if (c.aligned == 1) {
            // These three checks leave one possible address: the first multiple of the length at
            // or after the block. With a block at 10000 and a length of 3000 that is 12000, which
            // lies 2000 bytes in.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % c.length, 0u) << c.length;
            EXPECT_GE(page, block);
            EXPECT_LT(page, block + c.length);
        } else {
            EXPECT_EQ(page, block);
        }
        std::memset(page, 0x77, c.length); /* the whole length is usable */
        mem2_page_free(nullptr, pair, page);
    }
}

TEST_F(MemTemp, PagesFromTheHostKeepTheirTwoWords)
{
    install_pages();
    void* pair[2] = {};
    // The answer is the address of the two words, 16 bytes before the page. Their values are saved
    // in the pair, so the caller may overwrite all 4096 + 16 bytes, as the memset below does.
    auto* answer = static_cast<uint8_t*>(mem2_page_alloc(nullptr, pair, kTempPage, 1));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pair[0]), 0x1111u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pair[1]), 0x2222u);
    std::memset(answer, 0, kTempPage + 16);
    mem2_page_free(nullptr, pair, answer);
    ASSERT_EQ(pages_.freed.size(), 1u);
    // The free adds the 16 bytes again, since the hook expects the page address.
    EXPECT_EQ(pages_.freed[0], answer + 16);

    void* big[2] = {};
    // One byte more than a page is refused before the hook is asked, so the number of gets stays
    // at 1.
    EXPECT_EQ(mem2_page_alloc(nullptr, big, kTempPage + 1, 0), nullptr);
    EXPECT_EQ(pages_.gets, 1);
}

// Twelve bytes is no multiple of eight, so an array that rounded its element size would fail the
// checks on capacity. The three fields hold 1, 2 and 3 times the running number, which exposes a
// partly copied element.
struct Elem {
    uint32_t a, b, c;
};
static_assert(sizeof(Elem) == 12);

// Slices of four elements keep the borders between slices within reach of a few pushes. pushed_
// runs on over several push_n calls and is not lowered by pops, so a value equals its position
// only until something has been popped.
class SliceArray : public MemTemp {
protected:
    void SetUp() override
    {
        // The page size must be set before the array is made, because page_elems is worked out
        // from it.
        MemTemp::SetUp();
        mem2_arr_init(nullptr, &arr_, 4, sizeof(Elem));
    }
    void TearDown() override
    {
        // The slices go while the page hooks are still in place, since some of them may be buffer
        // pages.
        mem2_arr_destroy(nullptr, &arr_);
        MemTemp::TearDown();
    }
    void push_n(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            const Elem e = {pushed_, pushed_ * 2, pushed_ * 3};
            ASSERT_EQ(mem2_arr_push(nullptr, &arr_, &e), 0);
            pushed_++;
        }
    }
    mem2_arr arr_{};
    uint32_t pushed_ = 0;
};

TEST_F(SliceArray, AFullSliceMakesTheNextAtOnceAndPopsComeBackReversed)
{
    EXPECT_EQ(arr_.elem_size, 12u);
    // (4096 - 56) / 12 gives 336 whole elements.
    EXPECT_EQ(arr_.page_elems, (kTempPage - 56) / 12);
    EXPECT_EQ(arr_.n_per_slice, 4);
    Elem out{};
    EXPECT_EQ(mem2_arr_pop(nullptr, &arr_, &out), MEM2_NO_DATA);

    push_n(4);
    // The fourth push fills the first slice and makes the second before it is needed, with the
    // cursor at index 0 there. A count of slices is therefore no count of slices with data.
    EXPECT_EQ(arr_.n_slices, 2u);
    EXPECT_EQ(arr_.first->capacity, 4u);
    EXPECT_EQ(arr_.cur, arr_.last);
    EXPECT_EQ(arr_.cur_idx, 0u);
    EXPECT_EQ(mem2_arr_last_slice(&arr_), arr_.last);
    // The elements start right behind a slice header of 32 bytes, in the same block.
    EXPECT_EQ(arr_.first->data, reinterpret_cast<uint8_t*>(arr_.first) + 32);
    EXPECT_EQ(arr_.first->next, arr_.last);
    EXPECT_EQ(arr_.last->prev, arr_.first);

    for (uint32_t i = 4; i-- > 0;) {
        ASSERT_EQ(mem2_arr_pop(nullptr, &arr_, &out), 0);
        EXPECT_EQ(out.a, i);
        EXPECT_EQ(out.c, i * 3);
    }
    EXPECT_EQ(mem2_arr_pop(nullptr, &arr_, &out), MEM2_NO_DATA);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr_), 1);
    /* Pushing again reuses the slices there are. */
    push_n(5);
    EXPECT_EQ(arr_.n_slices, 2u);
}

TEST_F(SliceArray, SlicesOnBufferPagesHoldAWholePage)
{
    install_pages();
    exhaust_memory();
    push_n(1);
    seam_.restore();
    // A slice on a page takes all the room there is instead of the four elements asked for: 4096 -
    // 24 - 32 = 4040 bytes, enough for 336 elements.
    EXPECT_EQ(arr_.first->capacity, (kTempPage - 24 - 32) / 12);
    // Destroying here lets the freed page be counted. TearDown destroys the array again, which
    // must do nothing more.
    mem2_arr_destroy(nullptr, &arr_);
    EXPECT_EQ(pages_.freed.size(), 1u);
    EXPECT_EQ(arr_.n_slices, 0u);
    EXPECT_EQ(arr_.first, nullptr);
}

TEST_F(SliceArray, TheCursorReadsForwardAcrossSlices)
{
    push_n(10); /* slices of 4: 4, 4, 2 used */
    EXPECT_EQ(arr_.n_slices, 3u);
    // The check takes a position counted from the start of the array: two full slices and index 2
    // in the third make 10.
    EXPECT_EQ(mem2_arr_cur_check(&arr_, 10), 1);
    EXPECT_EQ(mem2_arr_cur_check(&arr_, 9), 0);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr_), 0);
    mem2_arr_rewind(&arr_);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr_), 1);

    Elem out{};
    // Reads the element at the cursor without moving it, as the check for position 0 confirms.
    mem2_arr_cur(nullptr, &arr_, &out);
    EXPECT_EQ(out.a, 0u);
    EXPECT_EQ(mem2_arr_cur_check(&arr_, 0), 1);
    for (uint32_t i = 0; i < 10; ++i) {
        // The fetch answers the index within the slice, not the position, and then moves on. At i
        // = 5 it answers 1, while out.b is 10.
        EXPECT_EQ(mem2_arr_fetch(nullptr, &arr_, &out), i % 4);
        EXPECT_EQ(out.b, i * 2);
    }
    EXPECT_EQ(mem2_arr_cur_check(&arr_, 10), 1);

    for (uint64_t pos : {0u, 5u, 9u}) {
        auto* e = static_cast<Elem*>(mem2_arr_get(&arr_, pos));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->a, pos);
    }
    // The lookup goes by the room in the slices, not by what was pushed: three slices of four
    // cover positions 0 to 11, although ten elements were written.
    EXPECT_NE(mem2_arr_get(&arr_, 11), nullptr);
    EXPECT_EQ(mem2_arr_get(&arr_, 12), nullptr);

    /* next stops at the last index of the last slice. */
    mem2_arr_rewind(&arr_);
    int moves = 0;
    while (mem2_arr_next(&arr_) == 1)
        moves++;
    // From position 0 to position 11 takes eleven moves; the twelfth call does not answer 1.
    EXPECT_EQ(moves, 11);
    EXPECT_EQ(mem2_arr_cur_check(&arr_, 11), 1);
    mem2_arr_cur(nullptr, &arr_, &out);
}

TEST_F(SliceArray, PushWithoutACursorOverExistingSlicesFails)
{
    Elem out{1, 2, 3};
    EXPECT_EQ(mem2_arr_next(&arr_), 0);
    EXPECT_EQ(mem2_arr_fetch(nullptr, &arr_, &out), MEM2_ARR_NO_INDEX);
    // The new slice is linked in but the cursor stays null, so the push has no place to write and
    // answers -1. The rewind sets the cursor on the first slice and the same push succeeds.
    mem2_arr_slice_new(nullptr, &arr_);
    EXPECT_EQ(arr_.n_slices, 1u);
    EXPECT_EQ(arr_.cur, nullptr);
    EXPECT_EQ(mem2_arr_push(nullptr, &arr_, &out), -1);
    mem2_arr_rewind(&arr_);
    EXPECT_EQ(mem2_arr_push(nullptr, &arr_, &out), 0);
}

TEST_F(SliceArray, ShrinkStopsAtTheCursorSliceAndAtTheCount)
{
    push_n(15); /* four slices, cursor in the fourth */
    ASSERT_EQ(arr_.n_slices, 4u);
    Elem out{};
    for (int i = 0; i < 8; ++i)
        mem2_arr_pop(nullptr, &arr_, &out); /* cursor back in the second */
    // Fifteen pushes less eight pops leave position 7, which is index 3 of the second slice. The
    // third and fourth slices lie behind the cursor and can be given up.
    ASSERT_EQ(arr_.cur, arr_.first->next);

    // A count of 5 covers one slice of four but not two. The count of 100 would allow more, yet
    // the slice that holds the cursor has to stay, so two remain.
    EXPECT_EQ(mem2_arr_shrink(nullptr, &arr_, 5), 1);
    EXPECT_EQ(arr_.n_slices, 3u);
    EXPECT_EQ(mem2_arr_shrink(nullptr, &arr_, 100), 1);
    EXPECT_EQ(arr_.n_slices, 2u);
    EXPECT_EQ(arr_.last, arr_.cur);
    EXPECT_EQ(arr_.last->next, nullptr);
    // The first of these fills index 3 of the second slice, now the last one, so a new slice has
    // to be made.
    push_n(3);
    EXPECT_EQ(arr_.n_slices, 3u);
}

TEST_F(SliceArray, FillCountsAnswerEmptyFullAndSize)
{
    EXPECT_EQ(mem2_arr_is_empty(&arr_), 1);
    EXPECT_EQ(mem2_arr_get_size(&arr_), 0u);
    push_n(4);
    // The answers on fill are taken from n_used, which the test writes by hand here.
    arr_.first->n_used = 4;
    EXPECT_EQ(mem2_arr_is_empty(&arr_), 0);
    EXPECT_EQ(mem2_arr_is_full(&arr_), 0); /* the second slice is still empty */
    arr_.last->n_used = 4;
    EXPECT_EQ(mem2_arr_is_full(&arr_), 1);
    arr_.last->n_used = 3;
    // 4 in the first slice and 3 in the last make 7.
    EXPECT_EQ(mem2_arr_get_size(&arr_), 7u);

    // Clearing is not destroying: one slice is kept with its count at zero and the cursor at its
    // start.
    mem2_arr_clear(nullptr, &arr_);
    EXPECT_EQ(arr_.n_slices, 1u);
    EXPECT_EQ(arr_.first, arr_.last);
    EXPECT_EQ(arr_.first->n_used, 0u);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr_), 1);
    EXPECT_EQ(mem2_arr_get_size(&arr_), 0u);
}

TEST_F(SliceArray, FreeingAMiddleSliceRelinksAndRewindsItsCursor)
{
    push_n(9); /* three slices, cursor in the third */
    Elem out{};
    for (int i = 0; i < 4; ++i)
        mem2_arr_pop(nullptr, &arr_, &out);
    mem2_slice* first = arr_.first;
    mem2_slice* middle = first->next;
    mem2_slice* last = arr_.last;
    // Nine pushes less four pops leave position 5, which is index 1 of the middle slice. The slice
    // about to be freed is thus the one the cursor stands in.
    ASSERT_EQ(arr_.cur, middle);
    mem2_slice_free(nullptr, &arr_, middle);
    EXPECT_EQ(arr_.n_slices, 2u);
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(last->prev, first);
    // The cursor would otherwise point into freed memory, so it goes back to the start.
    EXPECT_EQ(mem2_arr_is_rewinded(&arr_), 1);
    // With the middle gone, position 4 is the first element of the former third slice, which holds
    // 8. Popping it had moved the cursor but left the value in place.
    EXPECT_EQ(static_cast<Elem*>(mem2_arr_get(&arr_, 4))->a, 8u);
}

using Entry = mem2_stack_entry;

Entry entry(uint16_t key, uint32_t value)
{
    Entry e{};
    e.key = key;
    e.value = value;
    return e;
}

// Two entries to a slice make a stack of three cross a slice border.
class Stack : public MemTemp {
protected:
    void SetUp() override
    {
        MemTemp::SetUp();
        mem2_stack_init(nullptr, &stack_, 2);
    }
    void TearDown() override
    {
        mem2_stack_destroy(nullptr, &stack_);
        MemTemp::TearDown();
    }
    void push(std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries)
            ASSERT_EQ(mem2_stack_push(nullptr, &stack_, &e), 0);
    }
    /* Pops everything: the entries from top to bottom. */
    std::vector<std::pair<uint16_t, uint32_t>> drain()
    {
        std::vector<std::pair<uint16_t, uint32_t>> out;
        Entry e{};
        while (mem2_stack_pop(nullptr, &stack_, &e) == 0)
            out.emplace_back(e.key, e.value);
        return out;
    }
    mem2_stack stack_{};
};

TEST_F(Stack, PopsInReverseAndAnEmptyPopLeavesTheSentinel)
{
    EXPECT_EQ(stack_.on, 1);
    EXPECT_EQ(stack_.arr.elem_size, 8u);
    Entry e = entry(5, 5);
    EXPECT_EQ(mem2_stack_pop(nullptr, &stack_, &e), MEM2_NO_DATA);
    // An empty pop overwrites the caller's entry with all bits set, so stale values cannot be
    // taken for an answer.
    EXPECT_EQ(e.key, 0xFFFF);
    EXPECT_EQ(e.value, 0xFFFFFFFFu);

    push({entry(1, 10), entry(2, 20), entry(3, 30)});
    EXPECT_EQ(mem2_stack_get_size(&stack_), 3u);
    using V = std::vector<std::pair<uint16_t, uint32_t>>;
    EXPECT_EQ(drain(), (V{{3, 30}, {2, 20}, {1, 10}}));
    EXPECT_EQ(mem2_stack_get_size(&stack_), 0u);

    push({entry(7, 1), entry(8, 2), entry(9, 3)});
    mem2_stack_clear(nullptr, &stack_);
    EXPECT_EQ(mem2_stack_get_size(&stack_), 0u);
    EXPECT_EQ(stack_.arr.n_slices, 1u);
    const Entry low = entry(4, 4);
    EXPECT_EQ(mem2_stack_push_low(nullptr, &stack_, &low), 0);
    EXPECT_EQ(drain(), (V{{4, 4}}));
}

TEST_F(Stack, SmallestPopTakesTheOneNearestTheTopAndDropsItsDuplicates)
{
    using V = std::vector<std::pair<uint16_t, uint32_t>>;
    struct Case {
        std::vector<Entry> bottom_to_top;
        std::pair<uint16_t, uint32_t> answer;
        V left_top_to_bottom;
    };
    const Case cases[] = {
        {{entry(1, 5), entry(2, 4), entry(3, 3), entry(4, 6)}, {3, 3}, {{1, 5}, {2, 4}, {4, 6}}},
        {{entry(1, 3), entry(2, 3), entry(1, 3)}, {1, 3}, {{2, 3}}},
        {{entry(1, 3), entry(2, 3)}, {2, 3}, {{1, 3}}},
        {{entry(6, 0)}, {6, 0}, {}},
        {{entry(1, 0xFFFFFFFF), entry(2, 0xFFFFFFFF)}, {2, 0xFFFFFFFF}, {{1, 0xFFFFFFFF}}},
    };
    // In the first case the smallest lies inside the stack and the others keep their order. In the
    // second the entry on top is taken and its twin at the bottom goes too, while key 2 with the
    // same value stays. The third settles a tie by nearness to the top.
    for (const Case& c : cases) {
        for (const Entry& e : c.bottom_to_top)
            mem2_stack_push(nullptr, &stack_, &e);
        Entry out{};
        ASSERT_EQ(mem2_stack_pop_min(nullptr, &stack_, &out), 0);
        EXPECT_EQ(std::make_pair(out.key, out.value), c.answer);
        EXPECT_EQ(mem2_stack_get_size(&stack_), c.left_top_to_bottom.size());
        EXPECT_EQ(drain(), c.left_top_to_bottom);
    }
    // The value 0xFFFFFFFF of the last case is also what an empty pop leaves behind, so a caller
    // has to go by the return code and not by the value.
    Entry out = entry(1, 1);
    EXPECT_EQ(mem2_stack_pop_min(nullptr, &stack_, &out), MEM2_NO_DATA);
    EXPECT_EQ(out.key, 0xFFFF);
    EXPECT_EQ(out.value, 0xFFFFFFFFu);
}

TEST_F(Stack, SmallestPopWithoutMemoryPopsTheTopAndWarns)
{
    ziz_test::LogCapture log;
    // The pushes come before memory runs out, because the second fills a slice and needs a new
    // one.
    push({entry(1, 1), entry(2, 9)});
    exhaust_memory();
    Entry out{};
    EXPECT_EQ(mem2_stack_pop_min(nullptr, &stack_, &out), 0);
    seam_.restore();
    // Entry 1 has the smaller value, but without working memory the search is given up and the top
    // is taken. The call still answers 0, so the warning is the sign that the order was not kept.
    EXPECT_EQ(out.key, 2);
    EXPECT_EQ(out.value, 9u);
    EXPECT_EQ(log.lines_with("mem2_stack_pop_min out of memory, pop stack top").size(), 1u);
    EXPECT_EQ(mem2_stack_get_size(&stack_), 1u);
}

TEST_F(Stack, AStackThatIsOffTakesNothingAndGivesNothing)
{
    mem2_stack_destroy(nullptr, &stack_);
    EXPECT_EQ(stack_.on, 0);
    EXPECT_EQ(stack_.arr.n_slices, 0u);
    const Entry e = entry(1, 1);
    // A push on a stack that is off answers 0 although nothing is stored; success here does not
    // mean the entry can be popped.
    EXPECT_EQ(mem2_stack_push(nullptr, &stack_, &e), 0);
    Entry out{};
    EXPECT_EQ(mem2_stack_pop(nullptr, &stack_, &out), MEM2_NO_DATA);
    EXPECT_EQ(mem2_stack_pop_min(nullptr, &stack_, &out), MEM2_NO_DATA);
    EXPECT_EQ(stack_.arr.n_slices, 0u);
    // TearDown destroys the stack once more, so it is set up again first.
    mem2_stack_init(nullptr, &stack_, 2);
}

TEST_F(Stack, AWaitForTheLockIsReportedForTheSession)
{
    ziz_test::FakeOsHost host;
    const mem_sess_settings settings = {0, 0, 1, 0};
    mem_sess session{};
    session.settings = &settings;
    mem_ctx ctx = {&session, nullptr};

    // The lock is held here before the pusher starts, so its push is bound to wait.
    os_mutex2_enter(&stack_.mutex);
    ziz_test::Thread pusher("the pusher", [&] {
        const Entry e = entry(3, 3);
        mem2_stack_push(&ctx, &stack_, &e);
    });
    // The lock may be released only after the wait was reported; released earlier, the pusher
    // could get it at once and there would be nothing to report.
    ziz_test::await("the pusher to report its wait", [&] { return host.calls(22) != 0; });
    // This must come before the join, or both threads would wait for each other.
    os_mutex2_exit(&stack_.mutex);
    pusher.join();
    const auto call = host.last(22);
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(&session));
    EXPECT_EQ(call.args[1], 26u);
    EXPECT_EQ(call.args[2], reinterpret_cast<uintptr_t>(&stack_.mutex));
    EXPECT_EQ(mem2_stack_get_size(&stack_), 1u);
}

TEST_F(Stack, ThreadsPushAndPopEveryEntryOnce)
{
    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 500;
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back("pusher " + std::to_string(t), [this, t] {
            for (uint32_t i = 0; i < kEach; ++i) {
                // Key and value together are unique, with the thread as key and its round as
                // value. That matters below: the smallest pop drops duplicates, and equal entries
                // would be lost from the count.
                const Entry e = entry(static_cast<uint16_t>(t), i);
                mem2_stack_push(nullptr, &stack_, &e);
            }
        });
    for (ziz_test::Thread& t : threads)
        t.join();
    EXPECT_EQ(mem2_stack_get_size(&stack_), kThreads * kEach);

    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::mutex seen_lock;
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back("popper " + std::to_string(t), [&, t] {
            Entry e{};
            for (;;) {
                // Half the threads take the top and half the smallest, so both ways of removing an
                // entry run against each other on one stack.
                const int32_t r = (t % 2 == 0) ? mem2_stack_pop(nullptr, &stack_, &e)
                                               : mem2_stack_pop_min(nullptr, &stack_, &e);
                // Nobody pushes any more, so the first pop that fails means the stack is empty for
                // good.
                if (r != 0)
                    break;
                // The stack guards itself, but the lists in seen are shared by the poppers and
                // need a lock of their own.
                std::lock_guard<std::mutex> guard(seen_lock);
                seen[e.key].push_back(e.value);
            }
        });
    for (ziz_test::Thread& t : threads)
        t.join();
    for (auto& values : seen) {
        std::sort(values.begin(), values.end());
        // A size of 500 with the sorted values 0 to 499 rules out both a lost entry and one popped
        // twice. The size is asserted first because the loop below indexes up to it.
        ASSERT_EQ(values.size(), kEach);
        for (uint32_t i = 0; i < kEach; ++i)
            EXPECT_EQ(values[i], i);
    }
}

}  // namespace
