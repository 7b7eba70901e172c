/* Tests of the chunked string builder: chunk layout after appends, reuse
   of spare chunks, joining, trimming, out-of-memory behaviour, and a
   random sequence of operations checked against std::string. */
#include "common/str_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "os/mem_obj.h"

namespace {

/* A memory object that counts allocations, frees what is left at the
   end and can refuse every allocation after a given number. */
class CountingBuilderObj {
public:
    // Wires the callbacks to this object through `target`, so the object must stay at one address
    // and outlive the builders that allocate through it.
    CountingBuilderObj()
    {
        obj_.alloc = &CountingBuilderObj::alloc;
        obj_.free = &CountingBuilderObj::release;
        obj_.target = this;
    }
    ~CountingBuilderObj()
    {
        for (void* p : live_)
            std::free(p);
    }
    rt_memobj* get() { return &obj_; }
    int64_t allocs() const { return allocs_; }
    size_t live() const { return live_.size(); }
    /* -1: never fail. */
    void fail_after(int64_t n) { budget_ = n; }

private:
    // Refuses with null once the budget is 0, otherwise spends one unit. A negative budget is
    // never counted down, so -1 means no limit. With fail_after(1) the first request succeeds and
    // the second gets null. Refused requests leave `allocs_` and `live_` alone.
    static void* alloc(mem_ctx*, void* target, uint64_t n, const char*, uint32_t)
    {
        auto* self = static_cast<CountingBuilderObj*>(target);
        if (self->budget_ == 0)
            return nullptr;
        if (self->budget_ > 0)
            --self->budget_;
        ++self->allocs_;
        void* p = std::malloc(n);
        self->live_.insert(p);
        return p;
    }
    // Erasing from `live_` gives 1 only for a pointer that is still out, so a second free or a
    // foreign pointer fails the test here.
    static void release(mem_ctx*, void* target, void* p)
    {
        auto* self = static_cast<CountingBuilderObj*>(target);
        EXPECT_EQ(self->live_.erase(p), 1u) << "freed twice or never allocated";
        std::free(p);
    }

    rt_memobj obj_{};
    std::set<void*> live_;
    int64_t allocs_ = 0;
    int64_t budget_ = -1;
};

// Lists capacities, not bytes in use, and includes the spare chunks that lie after `cur`.
std::vector<uint32_t> chunk_sizes(const zqstr* s)
{
    std::vector<uint32_t> sizes;
    for (const zqstr_node* n = s->first; n != nullptr; n = n->next)
        sizes.push_back(n->size);
    return sizes;
}

/* The text read through the chunks, checking the structure on the way. */
std::string text_of(const zqstr* s)
{
    std::string out;
    uint32_t count = 0;
    const zqstr_node* prev = nullptr;
    // A builder without a current chunk has no text, so the walk then only checks links and counts
    // chunks.
    bool seen_cur = s->cur == nullptr;
    for (const zqstr_node* n = s->first; n != nullptr; prev = n, n = n->next) {
        EXPECT_EQ(n->prev, prev);
        ++count;
        // Chunks after `cur` are spare: they count towards `n_nodes`, but their bytes are not
        // text.
        if (seen_cur)
            continue;
        if (n == s->cur) {
            seen_cur = true;
            out.append(n->buf, s->cur_used);
            // The terminator is required only where a byte is left for it. A chunk made by
            // zqstr_node_append is full, for example 5 used of 5, and has none.
            if (s->cur_used < n->size) {
                EXPECT_EQ(n->buf[s->cur_used], '\0');
            }
        } else {
            // A chunk before `cur` counts as full over its whole `size`. An operation that leaves
            // a partly used chunk behind must therefore lower that chunk's size, or stale bytes
            // would show up in the text.
            out.append(n->buf, n->size);
        }
    }
    EXPECT_TRUE(seen_cur);
    // `prev` is now the last chunk visited, or null if there were none, so an empty list must also
    // have a null `last`.
    EXPECT_EQ(s->last, prev);
    EXPECT_EQ(count, s->n_nodes);
    EXPECT_EQ(out.size(), s->len);
    return out;
}

class StrBuilder : public ::testing::Test {
protected:
    // Must be declared before `m`, whose initialiser calls it. Each test gets a new fixture, so
    // the counts start at zero.
    CountingBuilderObj mem;
    rt_memobj* m = mem.get();
};

TEST_F(StrBuilder, FillingAChunkExactlyMovesTheEndToANewKilobyteChunk)
{
    zqstr* s = zqstr_create(nullptr, m, 16);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "0123456789abcde"), 0);
    // 15 of 16 bytes are used and the last one holds the terminator, so no second chunk is needed
    // yet.
    EXPECT_EQ(s->cur_used, 15u);
    EXPECT_EQ(s->first->buf[15], '\0');
    EXPECT_EQ(s->n_nodes, 1u);

    // The 16th character takes the terminator's place. The end of the text then needs a byte
    // elsewhere, so an empty chunk of 1024 becomes current with the terminator at its start.
    ASSERT_EQ(zqstr_append(nullptr, m, s, "f"), 0);
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{16, 1024}));
    // The filled chunk has no terminator of its own, so it must be read by length.
    EXPECT_EQ(std::string(s->first->buf, 16), "0123456789abcdef");
    EXPECT_EQ(s->cur, s->last);
    EXPECT_EQ(s->cur_used, 0u);
    EXPECT_EQ(s->cur->buf[0], '\0');
    EXPECT_EQ(s->len, 16u);
    zqstr_free(nullptr, m, s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, OverflowGetsTheRestPlusAKilobyte)
{
    zqstr* s = zqstr_create(nullptr, m, 100);
    ASSERT_EQ(zqstr_append_n_const_char(nullptr, m, s, 'x', 90), 0);
    std::string big(5000, 'y');
    ASSERT_EQ(zqstr_append(nullptr, m, s, big.c_str()), 0);
    // The first chunk has 10 bytes free, which leaves 5000 - 10 = 4990 characters, and 4990 + 1024
    // = 6014.
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{100, 6014}));
    EXPECT_EQ(text_of(s), std::string(90, 'x') + big);

    /* The empty builder's first chunk is the piece plus a kilobyte. */
    zqstr* e = zqstr_create_empty(nullptr, m);
    EXPECT_EQ(e->n_nodes, 0u);
    // A null text and a zero length both succeed without creating a chunk.
    EXPECT_EQ(zqstr_append(nullptr, m, e, nullptr), 0);
    EXPECT_EQ(zqstr_append_with_length(nullptr, m, e, "abc", 0), 0);
    EXPECT_EQ(e->n_nodes, 0u);
    ASSERT_EQ(zqstr_append(nullptr, m, e, "abc"), 0);
    EXPECT_EQ(chunk_sizes(e), (std::vector<uint32_t>{1027}));
    EXPECT_EQ(text_of(e), "abc");
    zqstr_free(nullptr, m, s);
    zqstr_free(nullptr, m, e);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, EmptiedBuilderReusesItsSpareChunks)
{
    zqstr* s = zqstr_create(nullptr, m, 10);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "0123456789"), 0);
    ASSERT_EQ(zqstr_append(nullptr, m, s, std::string(2000, 'a').c_str()), 0);
    // Ten digits fill the first chunk exactly and open one of 1024. Of the 2000 characters 1024 go
    // there, and the remaining 976 plus 1024 give a chunk of 2000.
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{10, 1024, 2000}));

    // Emptying keeps the three chunks and only moves the end back to the start of the first, which
    // is what makes the reuse below possible.
    zqstr_init(nullptr, m, s);
    EXPECT_EQ(s->len, 0u);
    EXPECT_EQ(s->cur, s->first);
    EXPECT_EQ(s->first->buf[0], '\0');
    EXPECT_EQ(text_of(s), "");

    int64_t before = mem.allocs();
    std::string text(3000, 'b');
    ASSERT_EQ(zqstr_append(nullptr, m, s, text.c_str()), 0);
    // The chunks hold 10 + 1024 + 2000 = 3034 bytes, so 3000 characters and the terminator fit
    // without an allocation.
    EXPECT_EQ(mem.allocs(), before);
    EXPECT_EQ(s->cur, s->last);
    EXPECT_EQ(text_of(s), text);

    /* Past the spare chunks a new one takes what is left plus a kilobyte. */
    ASSERT_EQ(zqstr_append(nullptr, m, s, std::string(100, 'c').c_str()), 0);
    // 34 bytes were still free in the last chunk, so 66 characters are left over, and 66 + 1024 =
    // 1090.
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{10, 1024, 2000, 1090}));
    EXPECT_EQ(text_of(s), text + std::string(100, 'c'));
    zqstr_free(nullptr, m, s);
}

TEST_F(StrBuilder, SameSizeGrowthAddsAsManyChunksAsNeeded)
{
    zqstr* s = zqstr_create(nullptr, m, 8);
    ASSERT_EQ(zqstr_append_ex(nullptr, m, s, "abc"), 0);
    ASSERT_EQ(zqstr_append_ex(nullptr, m, s, "defghijklmnopqrstuvw"), 0);
    // The text is 3 + 20 = 23 characters. Three chunks of 8 give 24 bytes, just enough with the
    // terminator.
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{8, 8, 8}));
    EXPECT_EQ(text_of(s), "abcdefghijklmnopqrstuvw");
    ASSERT_EQ(zqstr_append_n_const_char_ex(nullptr, m, s, '-', 9), 0);
    // Nine more characters make 32, which fills four chunks exactly. The fifth is there only for
    // the terminator.
    EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{8, 8, 8, 8, 8}));
    EXPECT_EQ(text_of(s), "abcdefghijklmnopqrstuvw---------");
    zqstr_free(nullptr, m, s);

    zqstr* e = zqstr_create_empty(nullptr, m);
    // With no chunk there is no size to copy. The text call answers 0 and adds nothing, while the
    // fill call answers -503.
    EXPECT_EQ(zqstr_append_ex(nullptr, m, e, "abc"), 0);
    EXPECT_EQ(e->n_nodes, 0u);
    EXPECT_EQ(zqstr_append_n_const_char_ex(nullptr, m, e, 'x', 3), -503);
    EXPECT_EQ(e->len, 0u);
    zqstr_free(nullptr, m, e);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, SingleQuotesAreDoubled)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"it's ok", "it''s ok"}, {"no quotes", "no quotes"}, {"'", "''"},
                 {"''x'", "''''x''"}, {"", ""}};
    for (const auto& c : cases) {
        zqstr* s = zqstr_create(nullptr, m, 4);
        // The leading character shifts the text against the 4-byte chunks. For "it's ok" the first
        // chunk becomes <it' and the second quote of the pair lands in the next chunk, so doubling
        // across a boundary is covered.
        ASSERT_EQ(zqstr_append(nullptr, m, s, "<"), 0);
        ASSERT_EQ(zqstr_append_with_process_single_quotes(nullptr, m, s, c.in), 0);
        EXPECT_EQ(text_of(s), std::string("<") + c.out) << c.in;
        zqstr_free(nullptr, m, s);
    }
}

TEST_F(StrBuilder, JoinCopiesOnceAndThenStaysJoined)
{
    zqstr* s = zqstr_create(nullptr, m, 4);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "abcd"), 0);
    ASSERT_EQ(zqstr_append(nullptr, m, s, std::string(1030, 'e').c_str()), 0);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "fg"), 0);
    // "abcd" fills the first chunk, 1024 of the 1030 characters fill the second, and the other 6
    // go into a third that also has room for "fg".
    ASSERT_EQ(s->n_nodes, 3u);
    std::string want = "abcd" + std::string(1030, 'e') + "fg";

    // The prefixed text is an allocation of its own that the caller must free through the same
    // memory object, as the end of the test does.
    char* prefixed = zqstr_getstr_with_prefix(nullptr, m, s, "P:", 2);
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(std::string(prefixed), "P:" + want);
    // The target needs room for `len` plus the terminator. The 'Z' fill means that a terminator
    // found there was written by the call.
    std::vector<char> copy(s->len + 1, 'Z');
    EXPECT_EQ(zqstr_getstr_without_memobj(nullptr, m, s, copy.data()), 0);
    EXPECT_EQ(std::string(copy.data()), want);

    char* joined = zqstr_getstr(nullptr, m, s);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(joined), want);
    EXPECT_EQ(s->n_nodes, 1u);
    // The joined chunk is cut to fit, 1036 characters and a terminator, so it has no spare room.
    EXPECT_EQ(s->first->size, want.size() + 1);
    EXPECT_EQ(s->cur_used, want.size());
    int64_t before = mem.allocs();
    // A builder that is already one chunk hands out that chunk's own buffer. The pointer belongs
    // to the builder and must not be freed separately.
    EXPECT_EQ(zqstr_getstr(nullptr, m, s), joined);
    EXPECT_EQ(mem.allocs(), before);
    /* Joining an empty builder gives an empty text. */
    zqstr* e = zqstr_create_empty(nullptr, m);
    char* empty = zqstr_getstr(nullptr, m, e);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    zqstr_free(nullptr, m, e);
    zqstr_free(nullptr, m, s);
    m->free(nullptr, m->target, prefixed);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, OutOfMemoryKeepsTheText)
{
    zqstr* s = zqstr_create(nullptr, m, 8);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "abcdef"), 0);
    size_t live = mem.live();
    /* Record allocated, buffer refused: the record goes back. */
    mem.fail_after(1);
    // Two of the six characters would fit in the first chunk. They must not stay there when the
    // second chunk cannot be had, which the text check further down confirms.
    EXPECT_EQ(zqstr_append(nullptr, m, s, "ghijkl"), -503);
    EXPECT_EQ(mem.live(), live);
    mem.fail_after(0);
    EXPECT_EQ(zqstr_append_n_const_char(nullptr, m, s, 'z', 100), -503);
    /* Same-size growth needs three chunks; the third is refused. */
    mem.fail_after(5);
    EXPECT_EQ(zqstr_append_ex(nullptr, m, s, std::string(20, 'q').c_str()), -503);
    EXPECT_EQ(mem.live(), live);
    EXPECT_EQ(text_of(s), "abcdef");
    EXPECT_EQ(s->n_nodes, 1u);

    // The budget has been used up by the call before, so these three calls fail at their first
    // allocation.
    EXPECT_EQ(zqstr_getstr_with_prefix(nullptr, m, s, "p", 1), nullptr);
    EXPECT_EQ(zqstr_node_append(nullptr, m, s, "xy", 2, 0), -503);
    EXPECT_EQ(zqstr_create(nullptr, m, 8), nullptr);
    // One allocation succeeds and the next is refused, so creation must release what it already
    // holds.
    mem.fail_after(1);
    EXPECT_EQ(zqstr_create(nullptr, m, 8), nullptr);
    EXPECT_EQ(mem.live(), live);
    mem.fail_after(-1);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "ghijkl"), 0);
    EXPECT_EQ(text_of(s), "abcdefghijkl");
    mem.fail_after(0);
    // Joining two chunks needs new memory. On refusal the answer is null and the chunks stay as
    // they were, so the text can still be read.
    EXPECT_EQ(zqstr_getstr(nullptr, m, s), nullptr);
    EXPECT_EQ(text_of(s), "abcdefghijkl");
    mem.fail_after(-1);
    zqstr_free(nullptr, m, s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, NodeAppendAddsAFullChunk)
{
    zqstr* s = zqstr_create(nullptr, m, 16);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "abc"), 0);
    // The last argument asks for three trailing spaces, so the chunk is 2 + 3 = 5 bytes and
    // completely full. The 16-byte chunk before it must shrink to its 3 used bytes, because
    // text_of reads it whole.
    ASSERT_EQ(zqstr_node_append(nullptr, m, s, "xy", 2, 3), 0);
    EXPECT_EQ(s->cur, s->last);
    EXPECT_EQ(s->cur->size, 5u);
    EXPECT_EQ(s->cur_used, 5u);
    EXPECT_EQ(text_of(s), "abcxy   ");
    // A piece of no length still adds a chunk, one without a buffer. The next append has to move
    // on to a new chunk, and the join has to pass over the empty one.
    ASSERT_EQ(zqstr_node_append(nullptr, m, s, nullptr, 0, 0), 0);
    EXPECT_EQ(s->cur->buf, nullptr);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "z"), 0);
    EXPECT_EQ(text_of(s), "abcxy   z");
    EXPECT_STREQ(zqstr_getstr(nullptr, m, s), "abcxy   z");

    /* Spare chunks after the current one go; the node is the last. */
    zqstr_init(nullptr, m, s);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "q"), 0);
    // The joined chunk has 10 bytes, of which "q" uses one. It is cut to that byte, and the new
    // node follows as the second chunk.
    ASSERT_EQ(zqstr_node_append(nullptr, m, s, "rs", 2, 0), 0);
    EXPECT_EQ(text_of(s), "qrs");
    EXPECT_EQ(s->n_nodes, 2u);
    zqstr_free(nullptr, m, s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, TrimmingBothEnds)
{
    zqstr* s = zqstr_create(nullptr, m, 4);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "abcd"), 0);
    ASSERT_EQ(zqstr_node_append(nullptr, m, s, "efgh", 4, 0), 0);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "ij"), 0);
    zqstr_trunc(nullptr, m, s, 1);
    EXPECT_EQ(text_of(s), "abcdefghi");
    zqstr_trunc(nullptr, m, s, 3);
    // Removing three characters takes "i" from the last chunk and "gh" from the one before, so the
    // current chunk moves back to the 4-byte node with two bytes used.
    EXPECT_EQ(text_of(s), "abcdef");
    EXPECT_EQ(s->cur->size, 4u);
    // Takes "ef" and then "cd", so the end moves back over whole chunks into the first one.
    zqstr_trunc(nullptr, m, s, 4);
    EXPECT_EQ(text_of(s), "ab");
    EXPECT_EQ(s->cur, s->first);
    // "XY" fills the first chunk again and "Z" goes into a later one, so the front cut below
    // starts with text in several chunks.
    ASSERT_EQ(zqstr_append(nullptr, m, s, "XYZ"), 0);
    EXPECT_EQ(text_of(s), "abXYZ");

    /* Several chunks are joined before the front goes. */
    ASSERT_EQ(zqstr_ltrunc(nullptr, m, s, 2), 0);
    EXPECT_EQ(text_of(s), "XYZ");
    EXPECT_EQ(s->n_nodes, 1u);
    ASSERT_EQ(zqstr_ltrunc(nullptr, m, s, 1), 0);
    EXPECT_EQ(text_of(s), "YZ");
    // Cutting more than the length empties the builder and still succeeds. zqstr_trunc below does
    // the same from the other end.
    ASSERT_EQ(zqstr_ltrunc(nullptr, m, s, 10), 0);
    EXPECT_EQ(text_of(s), "");
    ASSERT_EQ(zqstr_append(nullptr, m, s, "k"), 0);
    zqstr_trunc(nullptr, m, s, 10);
    EXPECT_EQ(text_of(s), "");
    zqstr_free(nullptr, m, s);
}

TEST_F(StrBuilder, DupChrDoublesTheCharacter)
{
    zqstr* s = zqstr_create(nullptr, m, 4);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "a\"b\"\"c"), 0);
    uint32_t n = 0;
    char* out = zqstr_dup_chr(nullptr, m, s, '"', &n);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "a\"\"b\"\"\"\"c");
    // Six characters with three quotes among them give 6 + 3 = 9.
    EXPECT_EQ(n, 9u);
    char* same = zqstr_dup_chr(nullptr, m, s, '#', &n);
    // With nothing to double, the answer is the builder's own buffer and no copy. A caller must
    // compare the two pointers before freeing the result.
    EXPECT_EQ(same, s->first->buf);
    EXPECT_EQ(n, 6u);
    zqstr_free(nullptr, m, s);
    m->free(nullptr, m->target, out);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(StrBuilder, FirstNodeCanBeTakenAway)
{
    zqstr* s = zqstr_create(nullptr, m, 4);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "abcdef"), 0);
    zqstr_node* n = zqstr_get_first_node(nullptr, m, s);
    ASSERT_NE(n, nullptr);
    // The detached chunk belongs to the caller and has no terminator, so its size gives the
    // length.
    EXPECT_EQ(std::string(n->buf, n->size), "abcd");
    EXPECT_EQ(text_of(s), "ef");
    zqstr_free_data_node(m, n);

    n = zqstr_get_first_node(nullptr, m, s);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(s->len, 0u);
    // Taking the last chunk leaves a builder like one from zqstr_create_empty, which can be
    // appended to again.
    EXPECT_EQ(s->cur, nullptr);
    EXPECT_EQ(s->n_nodes, 0u);
    EXPECT_EQ(zqstr_get_first_node(nullptr, m, s), nullptr);
    zqstr_free_data_node(m, n);
    ASSERT_EQ(zqstr_append(nullptr, m, s, "new"), 0);
    EXPECT_EQ(text_of(s), "new");
    // Releases the chunks but not the builder itself, which still needs zqstr_free.
    zqstr_free_node(nullptr, m, s);
    EXPECT_EQ(s->n_nodes, 0u);
    zqstr_free(nullptr, m, s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(StrBuilderMemory, RegionHeapAndPoolMemory)
{
    rt_memobj* heap = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 4096, nullptr, 0, "t.c", 1);
    ASSERT_NE(heap, nullptr);
    // The null memory object is the second case. The pieces add up to 20 + 270 + 1600 = 1890
    // bytes, more than the first 32-byte chunk and the kilobyte chunk after it, so the join has
    // several chunks to gather.
    for (rt_memobj* obj : {heap, static_cast<rt_memobj*>(nullptr)}) {
        zqstr* s = zqstr_create(nullptr, obj, 32);
        ASSERT_NE(s, nullptr);
        std::string want;
        for (int i = 0; i < 500; ++i) {
            std::string piece = std::to_string(i) + ",";
            ASSERT_EQ(zqstr_append(nullptr, obj, s, piece.c_str()), 0);
            want += piece;
        }
        EXPECT_EQ(std::string(zqstr_getstr(nullptr, obj, s)), want);
        // Must come before the heap is destroyed, since the builder's memory was taken from it.
        zqstr_free(nullptr, obj, s);
    }
    rt_memobj_destroy(nullptr, heap);
}

TEST_F(StrBuilder, RandomOperationsMatchAPlainString)
{
    // A fixed seed lets a failure at a given round and step be run again.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 20; ++round) {
        zqstr* s = zqstr_create(nullptr, m, 1 + rng() % 64);
        std::string model;
        for (int step = 0; step < 300; ++step) {
            // About one length in eight is drawn from 0 to 2999 and the others from 0 to 39, so
            // steps both stay inside a chunk and cross several. Length 0 is a valid draw.
            uint32_t len = rng() % (rng() % 8 == 0 ? 3000 : 40);
            std::string piece(len, '\0');
            for (char& c : piece)
                c = static_cast<char>('a' + rng() % 26);
            switch (rng() % 10) {
            case 0: case 1: case 2:
                ASSERT_EQ(zqstr_append_with_length(nullptr, m, s, piece.data(), len), 0);
                model += piece;
                break;
            case 3: case 4:
                ASSERT_EQ(zqstr_append_with_length_ex(nullptr, m, s, piece.data(), len), 0);
                model += piece;
                break;
            case 5:
                ASSERT_EQ(zqstr_append_n_const_char(nullptr, m, s, '#', len), 0);
                model.append(len, '#');
                break;
            case 6: {
                // Ranges from 0 to the whole length, so cutting nothing and cutting everything
                // both occur.
                uint32_t n = rng() % (model.size() + 1);
                zqstr_trunc(nullptr, m, s, n);
                model.resize(model.size() - n);
                break;
            }
            case 7:
                // Emptying happens in about one step of 80 and joining in one of 100. More often
                // would keep the builder short or in a single chunk, and chunk crossings would go
                // untested.
                if (rng() % 8 == 0) {
                    zqstr_init(nullptr, m, s);
                    model.clear();
                }
                break;
            case 8:
                if (rng() % 10 == 0) {
                    ASSERT_EQ(std::string(zqstr_getstr(nullptr, m, s)), model);
                }
                break;
            default:
                ASSERT_EQ(zqstr_append_n_const_char_ex(nullptr, m, s, '*', len), 0);
                model.append(len, '*');
                break;
            }
            ASSERT_EQ(text_of(s), model) << "round " << round << " step " << step;
        }
        zqstr_free(nullptr, m, s);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(StrCat, AppendsOnlyWithRoomForTwoMore)
{
    const struct {
        const char* dest;
        const char* text;
        uint32_t size;
        int32_t ok;
        const char* out;
    } cases[] = {{"ab", "cd", 6, 0, "ab"}, {"ab", "cd", 7, 1, "abcd"}, {"", "", 2, 0, ""},
                 {"", "", 3, 1, ""}, {"x", "", 4, 1, "x"}};
    for (const auto& c : cases) {
        char buf[16] = {};
        std::strcpy(buf, c.dest);
        // The size passed is the case's own and not that of the 16-byte buffer, which is larger
        // than each size in the table.
        EXPECT_EQ(zq_strcat_with_len(buf, c.text, c.size), c.ok) << c.dest << "+" << c.text;
        EXPECT_STREQ(buf, c.out);
    }
}

}  // namespace
