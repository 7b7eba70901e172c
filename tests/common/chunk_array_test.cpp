/* Tests of the chunked array and its iterator, the bitmap run searches
   (checked against a bit-by-bit model) and the small text copies. */
#include "common/chunk_array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/mem_obj.h"

namespace {

/* Pool memory that refuses allocations once its budget is spent. */
struct BudgetObj {
    rt_memobj obj{};
    int budget;

    // The callbacks capture nothing, so that they convert to plain function pointers, and reach
    // the budget through target. As target holds this object's own address, a copy of the object
    // would still spend the budget of the first one, and the object must outlive every array built
    // on it.
    explicit BudgetObj(int n) : budget(n)
    {
        obj.alloc = [](mem_ctx* ctx, void* target, uint64_t n, const char* file,
                       uint32_t line) -> void* {
            auto* self = static_cast<BudgetObj*>(target);
            if (self->budget == 0)
                return nullptr;
            // Only successful requests are paid for, and freeing gives nothing back, so a budget
            // of n means n allocations in the object's whole life.
            --self->budget;
            return mem_malloc_ex(ctx, n, file, line);
        };
        obj.free = [](mem_ctx* ctx, void*, void* p) { mem_free(ctx, p); };
        obj.target = this;
    }
};

uint32_t value_at(void* element)
{
    // Copying the bytes out makes no demand on the alignment or the type of the slot.
    uint32_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
}

// Element i holds the value i, so later checks can tell a position from its content. The caller
// frees the array. A failed push is recorded but does not stop the loop, since the ASSERT macros
// cannot be used in a function that returns a value.
darr2* filled(uint32_t per, uint32_t count, rt_memobj* mobj = nullptr)
{
    darr2* arr = darr2_create_ex(nullptr, mobj, per, sizeof(uint32_t), 0, "t.c", 1);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(darr2_push_ex(nullptr, arr, &i, "t.c", 2), nullptr);
    return arr;
}

// Uses the iterator up: it runs until the first null, so another pass needs a new darr2_itr_init.
std::vector<uint32_t> visit(darr2_itr* itr)
{
    std::vector<uint32_t> out;
    while (void* e = darr2_itr_next(itr))
        out.push_back(value_at(e));
    return out;
}

TEST(ChunkArray, TrimKeepsChunksForLaterExtensions)
{
    darr2* arr = filled(4, 4);
    EXPECT_EQ(arr->n_nodes, 1u);
    // Four elements fill the only chunk, so the fifth opens a second one. Its address is kept to
    // recognise the slot when it is handed out again.
    void* slot2 = static_cast<uint8_t*>(darr2_extend_ex(nullptr, arr, "t.c", 3));
    EXPECT_EQ(arr->n_nodes, 2u);
    EXPECT_EQ(arr->cur, arr->last);
    darr2_node* second = arr->last;

    // Trimming to more than is there changes nothing and returns the count of 5; trimming to 2
    // moves cur back to the first chunk.
    EXPECT_EQ(darr2_trim(nullptr, arr, 9), 5u);
    EXPECT_EQ(darr2_trim(nullptr, arr, 2), 2u);
    EXPECT_EQ(arr->count, 2u);
    EXPECT_EQ(arr->cur, arr->first);
    uint8_t* base = reinterpret_cast<uint8_t*>(arr->first) + DARR2_NODE_HEADER_SIZE;
    EXPECT_EQ(darr2_extend_ex(nullptr, arr, "t.c", 4), base + 2 * sizeof(uint32_t));
    EXPECT_EQ(darr2_extend_ex(nullptr, arr, "t.c", 4), base + 3 * sizeof(uint32_t));
    // Slots 2 and 3 used up the first chunk. The next extension must step into the spare second
    // chunk, giving the old address and leaving n_nodes at 2, where a new allocation would give 3.
    EXPECT_EQ(darr2_extend_ex(nullptr, arr, "t.c", 4), slot2);
    EXPECT_EQ(arr->n_nodes, 2u);
    EXPECT_EQ(arr->cur, second);
    EXPECT_EQ(arr->count, 5u);

    // Clearing, unlike trimming, lets the chunks go, but the array itself stays usable and the
    // next push starts a first chunk again.
    darr2_clear(nullptr, arr);
    EXPECT_EQ(arr->count, 0u);
    EXPECT_EQ(arr->n_nodes, 0u);
    EXPECT_EQ(arr->first, nullptr);
    uint32_t seven = 7;
    ASSERT_NE(darr2_push_ex(nullptr, arr, &seven, "t.c", 5), nullptr);
    darr2_itr itr;
    darr2_itr_init(nullptr, &itr, arr);
    EXPECT_EQ(visit(&itr), std::vector<uint32_t>{7});
    darr2_free(nullptr, arr);
}

TEST(ChunkArray, ElementsNeverMoveAndLieByTheChunkRule)
{
    rt_memobj* heap = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 4096, nullptr, 0, "t.c", 1);
    ASSERT_NE(heap, nullptr);
    for (rt_memobj* mobj : {heap, static_cast<rt_memobj*>(nullptr)}) {
        darr2* arr = darr2_create_ex(nullptr, mobj, 7, sizeof(uint32_t), 0, "t.c", 1);
        ASSERT_NE(arr, nullptr);
        std::vector<void*> where;
        // The addresses are collected while the array grows and compared only afterwards, so an
        // element moved by a later push would be noticed.
        for (uint32_t i = 0; i < 100; ++i)
            where.push_back(darr2_push_ex(nullptr, arr, &i, "t.c", 2));
        // 14 chunks of 7 hold 98 elements, and the last two need a fifteenth.
        EXPECT_EQ(arr->n_nodes, 15u);
        darr2_node* node = arr->first;
        for (uint32_t i = 0; i < 100; ++i) {
            if (i > 0 && i % 7 == 0)
                node = node->next;
            // Element 16, for example, lies in the third chunk at slot 2, which is 8 bytes past
            // the chunk's header.
            uint8_t* expect = reinterpret_cast<uint8_t*>(node) + DARR2_NODE_HEADER_SIZE +
                              (i % 7) * sizeof(uint32_t);
            ASSERT_EQ(where[i], expect) << i;
            EXPECT_EQ(value_at(where[i]), i);
        }
        darr2_free(nullptr, arr);
    }
    rt_memobj_destroy(nullptr, heap);
}

TEST(ChunkArray, ZeroFillAndInitialiser)
{
    darr2* arr = darr2_create_ex(nullptr, nullptr, 3, 8, 1, "t.c", 1);
    std::vector<void*> seen;
    int word = 0;
    // The initialiser runs on every extension, after the zero fill, and counts its calls through
    // the word pointer it is handed.
    darr2_init_fun(arr, [](void* e, void* w) {
        ++*static_cast<int*>(w);
        EXPECT_EQ(std::memcmp(e, "\0\0\0\0\0\0\0\0", 8), 0);
    }, &word);
    // Filling each slot with 0xAB after use makes it dirty, so the zero check would fail if a
    // reused slot came back as it was left.
    for (int i = 0; i < 5; ++i)
        std::memset(darr2_extend_ex(nullptr, arr, "t.c", 2), 0xAB, 8);
    EXPECT_EQ(word, 5);
    /* Trimmed slots come back cleared, in this chunk and the next. */
    darr2_trim(nullptr, arr, 1);
    // Starting from one element, these four take slots 1 and 2 of the first chunk and two slots of
    // the second, all of them dirty. With the 5 earlier calls the counter reaches 9.
    for (int i = 0; i < 4; ++i)
        darr2_extend_ex(nullptr, arr, "t.c", 3);
    EXPECT_EQ(word, 9);
    darr2_free(nullptr, arr);
}

TEST(ChunkArray, OutOfMemoryAndBadShapes)
{
    BudgetObj none(0);
    EXPECT_EQ(darr2_create_ex(nullptr, &none.obj, 4, 4, 0, "t.c", 1), nullptr);
    EXPECT_EQ(darr2_create_ex(nullptr, nullptr, 0, 4, 0, "t.c", 1), nullptr);
    EXPECT_EQ(darr2_create_ex(nullptr, nullptr, 4, 0, 0, "t.c", 1), nullptr);

    // Two allocations pay for the array and its first chunk of two elements. The third push needs
    // another chunk, is refused, and must leave the count and both elements as they were.
    BudgetObj two(2);
    darr2* arr = filled(2, 2, &two.obj);
    uint32_t v = 9;
    EXPECT_EQ(darr2_push_ex(nullptr, arr, &v, "t.c", 3), nullptr);
    EXPECT_EQ(arr->count, 2u);
    darr2_itr itr;
    darr2_itr_init(nullptr, &itr, arr);
    EXPECT_EQ(visit(&itr), (std::vector<uint32_t>{0, 1}));
    darr2_free(nullptr, arr);
}

TEST(ChunkArray, IteratorFiltersAndStopsAtTheCountTakenAtSetUp)
{
    darr2* arr = filled(4, 10);
    darr2_itr itr;
    darr2_itr_init(nullptr, &itr, arr);
    // A nonzero answer skips the element, so the odd values drop out. The filter goes in after
    // darr2_itr_init, and the next set-up removes it: the pass after that returns all 10 elements.
    darr2_itr_init_fun(&itr, [](void* e) -> int32_t { return value_at(e) % 2; });
    EXPECT_EQ(visit(&itr), (std::vector<uint32_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(darr2_itr_next(&itr), nullptr);

    darr2_itr_init(nullptr, &itr, arr);
    uint32_t more = 10;
    // The array now has 11 elements, but the iterator was set up at 10 and stops there.
    darr2_push_ex(nullptr, arr, &more, "t.c", 3);
    EXPECT_EQ(visit(&itr).size(), 10u);

    /* After a trim the spare chunk is not visited. */
    darr2_trim(nullptr, arr, 5);
    // Set up anew, because the old iterator still carries the count from before the trim.
    darr2_itr_init(nullptr, &itr, arr);
    EXPECT_EQ(visit(&itr), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

    darr2* empty = darr2_create_ex(nullptr, nullptr, 4, 4, 0, "t.c", 1);
    darr2_itr_init(nullptr, &itr, empty);
    EXPECT_EQ(darr2_itr_next(&itr), nullptr);
    darr2_free(nullptr, empty);
    darr2_free(nullptr, arr);
}

TEST(ChunkArray, IteratorForward)
{
    darr2* arr = filled(4, 10);
    // The skips end inside a chunk (6), on a chunk border (8), just past a chunk already read to
    // its end (4 and then 1), and at the end of the array (10).
    const struct {
        uint32_t consume;
        uint32_t forward;
        std::vector<uint32_t> rest;
    } cases[] = {{0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                 {0, 6, {6, 7, 8, 9}},
                 {0, 8, {8, 9}},
                 {4, 1, {5, 6, 7, 8, 9}},
                 {0, 10, {}}};
    for (const auto& c : cases) {
        darr2_itr itr;
        darr2_itr_init(nullptr, &itr, arr);
        for (uint32_t i = 0; i < c.consume; ++i)
            darr2_itr_next(&itr);
        darr2_itr_forward(&itr, c.forward);
        EXPECT_EQ(visit(&itr), c.rest) << c.consume << "+" << c.forward;
    }
    darr2_free(nullptr, arr);
    EXPECT_EQ(darr_validate(), 1);
}

bool model_bit(const std::vector<uint8_t>& map, uint32_t b)
{
    // The lowest bit of a byte comes first: bit 10 is bit 2 of byte 1.
    return (map[b / 8] >> (b % 8)) & 1;
}

TEST(BitmapRuns, SetValAndForwardSearch)
{
    uint8_t map[3] = {0xFF, 0xFF, 0xFF};
    // The arguments are value, byte, bit and length: bits 6 to 15 are cleared, leaving the low six
    // bits of byte 0, which is 0x3F.
    bitmap_set_val(map, 0, 0, 6, 10);
    EXPECT_EQ(map[0], 0x3F);
    EXPECT_EQ(map[1], 0x00);
    EXPECT_EQ(map[2], 0xFF);
    bitmap_set_val(map, 1, 1, 9, 3);  /* bit 9 of byte 1 is bit 1 of byte 2 */
    EXPECT_EQ(map[2], 0xFF);
    bitmap_set_val(map, 1, 1, 2, 2);
    EXPECT_EQ(map[1], 0x0C);

    // 0xF1 has zeros at bits 1 to 3 only, so a run of 3 is found at 1 and a run of 4 is not. With
    // the sixth argument set, the run found is flipped as well, turning the byte into 0xFF.
    uint8_t f1[2] = {0xF1, 0xFF};
    EXPECT_EQ(bitmap_get_next_val_forward(f1, 0, 3, 16, 0, 0, 0), 1u);
    EXPECT_EQ(f1[0], 0xF1);
    EXPECT_EQ(bitmap_get_next_val_forward(f1, 0, 4, 16, 0, 0, 0), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_forward(f1, 0, 3, 16, 0, 1, 0), 1u);
    EXPECT_EQ(f1[0], 0xFF);
    /* Bit numbers from a base of 64. */
    uint8_t based[2] = {0xFF, 0x0F};
    // The zeros begin at bit 12 of the map, hence 64 + 12 = 76. The end is exclusive: a run of 4
    // ends exactly at 80 and fits, while a run of 5 would need 81.
    EXPECT_EQ(bitmap_get_next_val_forward(based, 64, 4, 80, 0, 0, 64), 76u);
    EXPECT_EQ(bitmap_get_next_val_forward(based, 64, 5, 80, 0, 0, 64), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_forward(based, 70, 2, 70, 1, 0, 64), BITMAP_NOT_FOUND);
    // Bits 70 to 72 are all set, so only the end at 72 keeps the run of 3 from being found.
    EXPECT_EQ(bitmap_get_next_val_forward(based, 70, 3, 72, 1, 0, 64), BITMAP_NOT_FOUND);
}

TEST(BitmapRuns, RandomMapsMatchABitByBitModel)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> map(12);
        int density = rng() % 4;
        for (auto& byte : map)
            byte = density == 0 ? 0 : density == 3 ? 0xFF : static_cast<uint8_t>(rng());
        // The furthest write starts at bit 31 and covers 39 bits, so it stays inside the 96 bits
        // of the map.
        for (int k = rng() % 4; k > 0; --k)
            bitmap_set_val(map.data(), rng() % 2, rng() % 4, rng() % 8, rng() % 40);
        std::vector<uint8_t> before = map;
        const uint32_t base = rng() % 2 ? 0 : 1000;
        // The end may fall before the start, in which case nothing must be found.
        uint32_t start = base + rng() % 96, end = base + rng() % 97, run = 1 + rng() % 20;
        int32_t value = rng() % 2;
        uint32_t want = BITMAP_NOT_FOUND;
        // The plain definition of the answer: the lowest position from start on where the whole
        // run has the wanted value and ends by end.
        for (uint32_t b = start; want == BITMAP_NOT_FOUND && b + run <= end; ++b) {
            uint32_t i = 0;
            while (i < run && model_bit(before, b - base + i) == (value != 0))
                ++i;
            if (i == run)
                want = b;
        }
        ASSERT_EQ(bitmap_get_next_val_forward(map.data(), start, run, end, value, 1, base), want)
            << "round " << round;
        for (uint32_t b = 0; b < 96; ++b) {
            bool flipped = want != BITMAP_NOT_FOUND && b + base >= want && b + base < want + run;
            // A bit must differ from its earlier state exactly when it belongs to the run found,
            // which also catches stray changes next to the run or after a failed search.
            ASSERT_EQ(model_bit(map, b), model_bit(before, b) != flipped) << b;
        }
    }
}

TEST(BitmapRuns, CyclicSearchWrapsAsItsRulesSay)
{
    /* Sixteen bytes of set bits with zero runs at 10..12 and 120..121. */
    const struct {
        uint32_t low, high, from, run;
        uint32_t want;
    } cases[] = {
        {0, 128, 100, 3, 10},                 /* found after wrapping */
        {0, 128, 5, 3, 10},                   /* found before the end */
        {0, 128, 100, 2, 120},                /* found ahead first */
        {0, 128, 127, 3, 10},                 /* run would pass high: only below */
        {0, 128, 500, 3, 10},                 /* from above high counts as high - 1 */
        {20, 128, 0, 3, BITMAP_NOT_FOUND},    /* from below low counts as low */
        {0, 128, 11, 3, BITMAP_NOT_FOUND},    /* run straddling from is not seen */
        {0, 128, 2, 3, 10},                   /* nothing to wrap to: ahead only */
        {0, 12, 11, 3, BITMAP_NOT_FOUND},     /* only [0, 11) and 10..12 does not fit */
        {126, 128, 0, 3, BITMAP_NOT_FOUND},   /* run longer than the range */
    };
    for (const auto& c : cases) {
        uint8_t map[16];
        std::memset(map, 0xFF, sizeof map);
        // Byte 1, bit 2 is bit 10, and byte 15, bit 0 is bit 120, which places the two runs.
        bitmap_set_val(map, 0, 1, 2, 3);
        bitmap_set_val(map, 0, 15, 0, 2);
        EXPECT_EQ(bitmap_get_next_val_cycle(map, c.low, c.high, c.from, c.run, 0, 0, 0), c.want)
            << c.low << " " << c.high << " " << c.from << " " << c.run;
    }
    uint8_t map[16];
    std::memset(map, 0xFF, sizeof map);
    bitmap_set_val(map, 0, 1, 2, 3);
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 128, 100, 3, 0, 1, 0), 10u);
    EXPECT_EQ(map[1], 0xFF);
    // The first search set bits 10 to 12, and the run left at 120 is only two long.
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 128, 100, 3, 0, 1, 0), BITMAP_NOT_FOUND);
}

TEST(SmallText, SubstrCopiesFromTheCharacterAfterTheStart)
{
    /* The copy is Python's text[start:start + length] after the checks. */
    const struct {
        // The rows fit one reading. A negative start becomes length of text + start + 1, so -3 on
        // six characters is 4 and gives "ef", and a start of 0 or less after that is refused. A
        // length of 0 stands for the whole text length. Start plus length may be at most one more
        // than the text length: 5 + 2 passes, 5 + 3 and 2 + 6 do not. The last row would overflow
        // a 32-bit sum and must still be refused.
        const char* text;
        int32_t start, length;
        int32_t ok;
        const char* out;
    } cases[] = {
        {"abcdef", 0, 2, 0, ""},     {"abcdef", 1, 3, 1, "bcd"},  {"abcdef", 1, 0, 1, "bcdef"},
        {"abcdef", 2, 0, 0, ""},     {"abcdef", -3, 2, 1, "ef"},  {"abcdef", -6, 0, 1, "bcdef"},
        {"abcdef", -7, 1, 0, ""},    {"abcdef", 5, 2, 1, "f"},    {"abcdef", 5, 3, 0, ""},
        {"abcdef", 6, 1, 1, ""},     {"abcdef", 1, -1, 0, ""},    {"", 1, 0, 1, ""},
        {"abc", 2147483647, 1, 0, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        // The marker shows that a refused call writes nothing to the output, not even an empty
        // string.
        std::strcpy(out, "untouched");
        EXPECT_EQ(zq_substr(c.text, c.start, c.length, out), c.ok)
            << c.text << " " << c.start << " " << c.length;
        EXPECT_STREQ(out, c.ok ? c.out : "untouched");
    }
    char buf[8];
    EXPECT_EQ(zq_strcpy_1(buf, "copy"), buf);
    EXPECT_STREQ(buf, "copy");
}

}  // namespace
