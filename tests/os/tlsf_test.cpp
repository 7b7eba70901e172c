/* Tests of the two-level segregated fit allocator: the list mapping, the
   block words and bitmaps after a few hand-followed steps, the split
   threshold, area independence, and a long randomized run checked against a
   model of the live blocks and against the allocator's own invariants. */
#include "os/tlsf.h"
#include "base/sanitizers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

/* The model checks millions of words and links: an assertion's result is
   built only for the one that fails. */
#define TLSF_MODEL_CHECK(ok) \
    if (ok) {                \
    } else

// Flags in the low bits of a size word. Block sizes are multiples of 8, so the model masks the
// flags off with ~3 and reads the size from the rest. 104 | kPrevFree is a used block of 104 bytes
// whose lower neighbour is free.
constexpr uint64_t kFree = MEM3_TLSF_FREE;
constexpr uint64_t kPrevFree = MEM3_TLSF_PREV_FREE;

/* Reads a word the allocator keeps poisoned under AddressSanitizer. */
uint64_t peek(const void* p)
{
#if defined(__SANITIZE_ADDRESS__)
    // p has to be 8-aligned: one shadow byte covers 8 bytes, so an aligned word can be opened and
    // closed without touching its neighbours.
    ASAN_UNPOISON_MEMORY_REGION(p, 8);
#endif
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__SANITIZE_ADDRESS__)
    // The word is left poisoned whatever its state was before, so this reader suits headers, links
    // and end markers. Used on a payload that is still to be written, it would make the next plain
    // access fail.
    ASAN_POISON_MEMORY_REGION(p, 8);
#endif
    return v;
}

// Offsets count from whatever base the caller passes, an area start or a block start. A first
// block starts 8 bytes before its area, so word(a, 16) and word(a - 8, 24) name the same size
// word.
uint64_t word(const void* base, int64_t offset)
{
    return peek(static_cast<const char*>(base) + offset);
}

// Addresses are compared as integers because the allocator's words hold them in that form, and
// because the model orders addresses across different blocks.
uintptr_t tlsf_addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

/* An 8-aligned buffer for a control block and its areas, unpoisoned again
   before it goes back to the heap. */
class Buffer {
public:
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 7504
    // bytes become 118 * 64 = 7552. The contents start out indeterminate.
    explicit Buffer(size_t n)
        : n_(n), p_(static_cast<char*>(std::aligned_alloc(64, (n + 63) / 64 * 64)))
    {
    }
    ~Buffer()
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(p_, n_);
#endif
        std::free(p_);
    }
    // The destructor frees p_, so a copy would free the same memory twice.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char* get() const { return p_; }

private:
    [[maybe_unused]] size_t n_;  /* only AddressSanitizer's unpoisoning reads it */
    char* p_;
};

// Allocates the way a caller of mem3_tlsf_malloc must: the search mapping rounds up to a list
// whose every block is long enough, and that list is passed along with the size. Gives null when
// neither that list nor a higher one has a block.
void* alloc(mem3_tlsf_control* c, uint64_t z)
{
    int32_t f;
    int32_t s;
    mem3_mapping_search(z, &f, &s);
    return mem3_tlsf_malloc(nullptr, c, z, f, s);
}

TEST(Tlsf, MappingInsertAndSearch)
{
    struct Case {
        uint64_t size;
        int32_t f, s;       /* insert */
        int32_t sf, ss;     /* search */
    };
    // Insertion rounds down to the class that contains the size, search rounds up to the next
    // class unless the size is exactly on a class start. 952 = 512 + 27 * 16 + 8 is therefore
    // stored in class 27 but searched from 28. At the top of a row the rounding carries over: 511
    // searches (2, 0), and 0xFFFFFFFF searches row 25, one past the last row.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {40, 0, 5, 0, 5},
        {248, 0, 31, 0, 31},
        {255, 0, 31, 0, 31},
        {256, 1, 0, 1, 0},
        {257, 1, 0, 1, 1},
        {264, 1, 1, 1, 1},
        {511, 1, 31, 2, 0},
        {512, 2, 0, 2, 0},
        {952, 2, 27, 2, 28},
        {1u << 20, 13, 0, 13, 0},
        {(1u << 20) + 1, 13, 0, 13, 1},
        {0x80000000ULL, 24, 0, 24, 0},
        {0xF8000000ULL, 24, 30, 24, 30},
        {0xF8000001ULL, 24, 30, 24, 31},
        {0xFFFFFFFFULL, 24, 31, 25, 0},
        {0x100000000ULL, 25, 0, 25, 0},
    };
    for (const Case& c : cases) {
        // Start values outside the table, so that a mapping that leaves an output unwritten shows
        // up in the first case.
        int32_t f = -1;
        int32_t s = -1;
        mem3_mapping_insert(c.size, &f, &s);
        EXPECT_EQ(f, c.f) << c.size;
        EXPECT_EQ(s, c.s) << c.size;
        mem3_mapping_search(c.size, &f, &s);
        EXPECT_EQ(f, c.sf) << c.size;
        EXPECT_EQ(s, c.ss) << c.size;
    }
}

/* One area of 1000 bytes followed by hand: first block 952 bytes in list
   (2, 27); a 40-byte block split off leaves 888 in (2, 23); frees coalesce
   back to the whole area. */
TEST(Tlsf, BlockWordsAndBitmapsStepByStep)
{
    Buffer buf(MEM3_TLSF_CONTROL_SIZE + 1000);
    // Garbage in the control block makes sure the zero bitmaps checked below come from create and
    // not from fresh memory.
    std::memset(buf.get(), 0x5A, MEM3_TLSF_CONTROL_SIZE);
    uint64_t reserved = 0;
    mem3_tlsf_control* c = mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + 1000,
                                            &reserved, 0x1234, 0);
    ASSERT_EQ(static_cast<void*>(c), static_cast<void*>(buf.get()));
    EXPECT_EQ(reserved, 6504u);
    char* a = static_cast<char*>(mem3_tlsf_init_eblk_get(c));
    EXPECT_EQ(a, buf.get() + 6504);

    EXPECT_EQ(c->fl_bitmap, 1u << 2);
    EXPECT_EQ(c->sl_bitmap[2], 1u << 27);
    for (int f = 0; f < MEM3_TLSF_FL_COUNT; ++f) {
        if (f != 2) {
            EXPECT_EQ(c->sl_bitmap[f], 0u) << f;
        }
    }
    // The block pointer lies 8 bytes before the area, as a block begins with its previous-block
    // word. For the first block that word is outside the area, here on the last list head of the
    // control block, so it must not be written; the first block has no lower neighbour to record.
    EXPECT_EQ(tlsf_addr(c->blocks[2][27]), tlsf_addr(a - 8));
    EXPECT_EQ(word(a, 0), 0x1234u);                    /* key */
    EXPECT_EQ(word(a, 8), 952u);                       /* information word */
    EXPECT_EQ(word(a, 16), 952u | kFree);              /* size word */
    EXPECT_EQ(word(a, 24), 0u);                        /* next free */
    EXPECT_EQ(word(a, 32), 0u);                        /* previous free */
    // The end marker is a block header at a + 16 + 952 = a + 968. Its size word, 24 bytes further,
    // fills the last 8 of the 1000 bytes.
    EXPECT_EQ(word(a, 968), tlsf_addr(a - 8));              /* end marker: previous */
    EXPECT_EQ(word(a, 992), kPrevFree);                /* end marker: size word */
    // The letter tells what the pointer is: 'a' for an area start, 'p' for a payload as handed
    // out, which is 24 bytes further on for a first block.
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a, 'a'), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(a, 'a'), 0);

    char* p1 = static_cast<char*>(alloc(c, 40));
    ASSERT_EQ(p1, a + 24);
    EXPECT_EQ(word(a, 16), 40u);
    // The next block starts 24 + size after the block start: a - 8 + 24 + 40 = a + 56. The header
    // takes 24 bytes of the old block, so 952 - 40 - 24 = 888 remain.
    char* r = a + 56; /* remainder block start */
    // This word is also the last 8 bytes of p1's payload. It holds the link just because the split
    // wrote it and the test has written nothing through p1.
    EXPECT_EQ(word(r, 0), tlsf_addr(a - 8));
    EXPECT_EQ(word(r, 8), 0x1234u);
    EXPECT_EQ(word(r, 16), 952u);
    EXPECT_EQ(word(r, 24), 888u | kFree);
    // The marker must now point at the remainder, since that is the block it would merge with; a
    // link still naming a - 8 would skip the used block.
    EXPECT_EQ(word(a, 968), tlsf_addr(r));
    EXPECT_EQ(word(a, 992), kPrevFree);
    EXPECT_EQ(c->fl_bitmap, 1u << 2);
    EXPECT_EQ(c->sl_bitmap[2], 1u << 23);
    EXPECT_EQ(tlsf_addr(c->blocks[2][23]), tlsf_addr(r));
    EXPECT_EQ(c->blocks[2][27], nullptr);
    uint64_t key = 0;
    EXPECT_EQ(mem3_tlsf_block_size(p1, &key), 40u);
    EXPECT_EQ(key, 0x1234u);
    // p1 covers part of its area, so it does not count as a whole area and has no extra area to
    // give back.
    EXPECT_EQ(mem3_tlsf_is_eblk(p1), 0);
    EXPECT_EQ(mem3_tlsf_extra_eblk_get(p1), nullptr);

    // 104 maps to row 0, class 13, which is empty, so the search climbs to the 888-byte block in
    // row 2 and splits it: 888 - 104 - 24 = 760.
    char* p2 = static_cast<char*>(alloc(c, 104));
    ASSERT_EQ(p2, r + 32);
    char* r2 = r + 24 + 104;
    EXPECT_EQ(word(r, 24), 104u);
    EXPECT_EQ(word(r2, 24), 760u | kFree);
    EXPECT_EQ(c->sl_bitmap[2], 1u << 15); /* 760 = 512 + 15 * 16 + 8 */

    /* First block freed alone: its neighbour is in use, no merge. */
    EXPECT_EQ(mem3_tlsf_free(nullptr, c, p1), p1);
    EXPECT_EQ(word(a, 16), 40u | kFree);
    EXPECT_EQ(word(r, 0), tlsf_addr(a - 8));
    // The freed block marks its upper neighbour as having a free predecessor. From then on word 0
    // of that neighbour is a valid link; while the predecessor is in use it is payload.
    EXPECT_EQ(word(r, 24), 104u | kPrevFree);
    EXPECT_EQ(c->fl_bitmap, (1u << 0) | (1u << 2));
    EXPECT_EQ(c->sl_bitmap[0], 1u << 5);
    EXPECT_EQ(tlsf_addr(c->blocks[0][5]), tlsf_addr(a - 8));

    /* The middle block merges with both neighbours into the whole area. */
    EXPECT_EQ(mem3_tlsf_free(nullptr, c, p2), a + 24);
    EXPECT_EQ(word(a, 16), 952u | kFree);
    EXPECT_EQ(word(a, 968), tlsf_addr(a - 8));
    EXPECT_EQ(word(a, 992), kPrevFree);
    EXPECT_EQ(c->fl_bitmap, 1u << 2);
    EXPECT_EQ(c->sl_bitmap[0], 0u);
    EXPECT_EQ(c->sl_bitmap[2], 1u << 27);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a + 24, 'p'), 1);
    // Null is accepted by both calls: free returns null and the size is 0.
    EXPECT_EQ(mem3_tlsf_free(nullptr, c, nullptr), nullptr);
    EXPECT_EQ(mem3_tlsf_block_size(nullptr, &key), 0u);

    /* The whole area handed out in one piece (952 < 864 + 96). */
    void* whole = alloc(c, 864);
    ASSERT_EQ(whole, a + 24);
    EXPECT_EQ(mem3_tlsf_is_eblk(whole), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(whole, 'p'), 0);
    EXPECT_EQ(mem3_tlsf_extra_eblk_get(whole), a);
    // With the block in use the marker loses its previous-free flag, otherwise a later step could
    // treat the block as free.
    EXPECT_EQ(word(a, 992), 0u);
    EXPECT_EQ(c->fl_bitmap, 0u);
    EXPECT_EQ(alloc(c, 40), nullptr);
    mem3_tlsf_free(nullptr, c, whole);
    mem3_tlsf_destory(c);
}

// A block is split when it is at least 96 bytes longer than the request; 24 of them become the new
// header, so the smallest remainder is 72. With anything less to spare the caller gets the whole
// block and a usable size above what it asked for.
TEST(Tlsf, SplitThreshold)
{
    struct Case {
        uint64_t request;
        uint64_t got;        /* usable size handed out */
        uint64_t remainder;  /* 0: no split */
    };
    /* One area whose block has 200 usable bytes. */
    const Case cases[] = {
        {104, 104, 72},  /* 200 = z + 96: split */
        {112, 200, 0},   /* 200 = z + 88: whole */
        {200, 200, 0},
        {40, 40, 136},
    };
    for (const Case& t : cases) {
        // An area loses 48 bytes to its headers and end marker: 248 - 48 = 200.
        Buffer buf(MEM3_TLSF_CONTROL_SIZE + 248);
        mem3_tlsf_control* c =
            mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + 248, nullptr, 7, 0);
        char* a = static_cast<char*>(mem3_tlsf_init_eblk_get(c));
        ASSERT_EQ(word(a, 16), 200u | kFree);
        void* p = alloc(c, t.request);
        ASSERT_EQ(p, a + 24) << t.request;
        EXPECT_EQ(mem3_tlsf_block_size(p, nullptr), t.got) << t.request;
        // The block starts at a - 8, so the next one is at a - 8 + 24 + got. For an undivided
        // block that is a + 216, the end marker.
        char* next = a + 16 + t.got; /* block after the one handed out */
        if (t.remainder != 0) {
            EXPECT_EQ(word(next, 24), t.remainder | kFree) << t.request;
            int32_t f;
            int32_t s;
            mem3_mapping_insert(t.remainder, &f, &s);
            EXPECT_EQ(tlsf_addr(c->blocks[f][s]), tlsf_addr(next));
        } else {
            EXPECT_EQ(word(next, 24), 0u) << "end marker, previous in use";
            EXPECT_EQ(c->fl_bitmap, 0u);
        }
        mem3_tlsf_free(nullptr, c, p);
        EXPECT_EQ(mem3_tlsf_is_eblk_free(a, 'a'), 1);
    }
}

// The reserved count is the control block plus the tail that was too short to become an area.
// Create turns a tail into an area from 161 bytes on, although mem3_tlsf_add_eblk accepts ranges
// down to 88.
TEST(Tlsf, CreateCutsTheBufferAndKeepsTheTail)
{
    struct Case {
        uint64_t extra;      /* bytes after the control block */
        uint64_t reserved;
        uint32_t fl;
        int32_t f, s;        /* list of the one area's block when fl != 0 */
    };
    const Case cases[] = {
        {160, 6504 + 160, 0, 0, 0},
        {161, 6504, 1, 0, 14},   /* (161 - 48) & ~7 = 112 */
        {88, 6504 + 88, 0, 0, 0},
        {0, 6504, 0, 0, 0},
    };
    for (const Case& t : cases) {
        Buffer buf(MEM3_TLSF_CONTROL_SIZE + t.extra + 8);
        uint64_t reserved = 0;
        mem3_tlsf_control* c = mem3_tlsf_create(
            nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + t.extra, &reserved, 1, 0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(reserved, t.reserved) << t.extra;
        EXPECT_EQ(c->fl_bitmap, t.fl) << t.extra;
        if (t.fl != 0) {
            EXPECT_EQ(c->sl_bitmap[t.f], 1u << t.s);
        }
    }
    Buffer buf(MEM3_TLSF_CONTROL_SIZE + 64);
    // An arbitrary value that has to survive both refused calls: the count is not written when
    // create returns null. The first buffer is misaligned by 4, the second 8 bytes shorter than
    // the control block.
    uint64_t reserved = 99;
    EXPECT_EQ(mem3_tlsf_create(nullptr, buf.get() + 4, MEM3_TLSF_CONTROL_SIZE, &reserved, 0, 0),
              nullptr);
    EXPECT_EQ(mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE - 8, &reserved, 0, 0),
              nullptr);
    EXPECT_EQ(reserved, 99u);
}

/* Re-initialisation clears the bitmaps and the rows the old first-level
   bitmap names, and nothing beyond: the other rows are empty already. */
TEST(Tlsf, ReinitialisationClearsOnlyTheMarkedRows)
{
    // The area's block has 4096 - 48 = 4048 bytes and sits in row 4. After the 600-byte split 4048
    // - 624 = 3424 remain, still in row 4, so the highest set bit is 4 and five rows get cleared.
    const uint64_t n = MEM3_TLSF_CONTROL_SIZE + 4096;
    Buffer buf(n);
    mem3_tlsf_control* c = mem3_tlsf_create(nullptr, buf.get(), n, nullptr, 3, 0);
    void* p = alloc(c, 600);
    ASSERT_NE(p, nullptr);
    const uint32_t old_fl = c->fl_bitmap; /* highest row: 4048 - 624 -> row 4 */
    ASSERT_EQ(32 - __builtin_clz(old_fl), 5);
    /* Marks a head of row 4 and one of row 5: only the row-5 head lies
       beyond the cleared range (104 + 5 * 256 bytes). */
    auto* sentinel = reinterpret_cast<mem3_tlsf_block*>(0x8);
    c->blocks[5][0] = sentinel;
    c->blocks[4][0] = sentinel;
    // The last argument 1 asks for re-initialisation, which relies on the old bitmap to know what
    // to clear. The block p is simply forgotten and must not be freed afterwards.
    mem3_tlsf_control* again = mem3_tlsf_create(nullptr, buf.get(), n, nullptr, 3, 1);
    ASSERT_EQ(again, c);
    EXPECT_EQ(c->blocks[4][0], nullptr);
    EXPECT_EQ(c->blocks[5][0], sentinel);
    // The planted head has to go before the control block is used again: a row without a bitmap
    // bit must have empty lists, and this address cannot be followed.
    c->blocks[5][0] = nullptr;
    /* The whole area is free again after re-initialisation. */
    EXPECT_EQ(mem3_tlsf_is_eblk_free(mem3_tlsf_init_eblk_get(c), 'a'), 1);

    /* With a full first-level bitmap every byte is cleared. */
    c->fl_bitmap = 1u << 24;
    c->blocks[24][31] = sentinel;
    mem3_tlsf_create(nullptr, buf.get(), n, nullptr, 3, 1);
    EXPECT_EQ(c->blocks[24][31], nullptr);
}

TEST(Tlsf, AreasNeverMergeAcrossTheirEnds)
{
    /* Two adjacent areas of one buffer: the first from create, the second
       added as an extra area right after it. */
    const uint64_t first = 512;
    const uint64_t second = 512;
    Buffer buf(MEM3_TLSF_CONTROL_SIZE + first + second);
    mem3_tlsf_control* c =
        mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + first, nullptr, 11, 0);
    char* a1 = static_cast<char*>(mem3_tlsf_init_eblk_get(c));
    // The areas touch, so the first block of the second one starts at a2 - 8, which is the size
    // word of the first area's end marker. Writing a previous-block link there would destroy the
    // marker that stops merging.
    char* a2 = a1 + first;
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, c, a2, second, 1, 22), second);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(a2, 'a'), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(a1, 'a'), 0);
    // An extra area carries both low bits in its information word; an ordinary one has them clear,
    // as the 952 of the step-by-step test shows.
    EXPECT_EQ(word(a2, 8), 464u | 3u);

    /* Both whole blocks handed out (464 each), then freed: each comes back
       alone, spanning its own area. */
    void* p1 = alloc(c, 464);
    void* p2 = alloc(c, 464);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    uint64_t k1 = 0;
    uint64_t k2 = 0;
    mem3_tlsf_block_size(p1, &k1);
    mem3_tlsf_block_size(p2, &k2);
    // Compared as a set because the order in which the two blocks come off their list is left
    // open.
    EXPECT_EQ(std::set<uint64_t>({k1, k2}), std::set<uint64_t>({11, 22}));
    void* m1 = mem3_tlsf_free(nullptr, c, p1);
    void* m2 = mem3_tlsf_free(nullptr, c, p2);
    EXPECT_EQ(m1, p1);
    EXPECT_EQ(m2, p2);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a1, 'a'), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a2, 'a'), 1);
    EXPECT_EQ(mem3_tlsf_block_size(a2 + 24, nullptr), 464u);

    /* The extra area is taken out; only the first area's block is left. */
    void* extra = mem3_tlsf_extra_eblk_get(k2 == 22 ? p2 : p1);
    EXPECT_EQ(extra, a2);
    mem3_tlsf_remove_eblk(nullptr, c, a2);
    int32_t f;
    int32_t s;
    mem3_mapping_insert(464, &f, &s);
    EXPECT_EQ(c->sl_bitmap[f], 1u << s);
    EXPECT_EQ(tlsf_addr(c->blocks[f][s]), tlsf_addr(a1 - 8));
    // The next-free link of the remaining block is cleared, so the list no longer leads into the
    // removed area.
    EXPECT_EQ(word(a1, 24), 0u);

    /* An area in use is not unlinked. */
    void* p = alloc(c, 464);
    ASSERT_EQ(p, a1 + 24);
    // The area's only block is handed out and in no list, so there is nothing to unlink, and the
    // free below must still put it back as usual.
    mem3_tlsf_remove_eblk(nullptr, c, a1);
    EXPECT_EQ(c->fl_bitmap, 0u);
    mem3_tlsf_free(nullptr, c, p);
    EXPECT_EQ(c->sl_bitmap[f], 1u << s);

    /* Ranges the allocator cannot manage are refused. */
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, c, a2, 87, 0, 0), 0u);
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, c, a2 + 4, 256, 0, 0), 0u);
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, c, a2, MEM3_TLSF_MAX_AREA + 8, 0, 0), 0u);
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, c, a2, 88, 0, 5), 88u);
    EXPECT_EQ(mem3_tlsf_block_size(a2 + 24, nullptr), 40u);
}

TEST(Tlsf, LastRowLastClassAnswersNullAndKeepsBitmaps)
{
    Buffer buf(MEM3_TLSF_CONTROL_SIZE + 4096);
    mem3_tlsf_control* c =
        mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + 4096, nullptr, 0, 0);
    // A copy of the whole control block, so that a failed request that alters a bitmap or list
    // head is caught wherever it does so.
    mem3_tlsf_control before;
    std::memcpy(&before, c, sizeof before);
    // (24, 31) is the last list of the table. When it is empty the search has to stop there and
    // not go on to a row 25.
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, c, 0xFC000000ULL, 24, 31), nullptr);
    EXPECT_EQ(alloc(c, 0xF8000001ULL), nullptr);
    EXPECT_EQ(alloc(c, 0xFFFFFFF8ULL), nullptr); /* searches row 25 */
    // 40 bytes would fit the free block, so these two nulls come from the list indices being out
    // of range, not from a lack of space.
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, c, 40, 25, 0), nullptr);
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, c, 40, 0, 32), nullptr);
    EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0);
    /* A list mapped without rounding whose first block is too short. */
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, c, 4048 + 8, 4, 31), nullptr);
    EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0);
}

/* An area of exactly 4 GiB and one more: create cuts the buffer at 2^32.
   Only the headers are touched, in pages reserved without backing; under
   AddressSanitizer poisoning 4 GiB would write half a gigabyte of shadow. */
TEST(Tlsf, CreateCutsAreasOfFourGiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "poisoning 4 GiB would write 512 MiB of shadow";
#else
    // The range is one maximum area followed by 1000 bytes, enough for a second area, so no tail
    // is left and the reserved count is the control block alone.
    const uint64_t n = MEM3_TLSF_CONTROL_SIZE + MEM3_TLSF_MAX_AREA + 1000;
    void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    uint64_t reserved = 0;
    mem3_tlsf_control* c = mem3_tlsf_create(nullptr, m, n, &reserved, 9, 0);
    EXPECT_EQ(reserved, 6504u);
    char* a1 = static_cast<char*>(mem3_tlsf_init_eblk_get(c));
    char* a2 = a1 + MEM3_TLSF_MAX_AREA;
    EXPECT_EQ(word(a1, 8), MEM3_TLSF_MAX_AREA - 48);
    EXPECT_EQ(word(a2, 8), 952u);
    EXPECT_EQ(c->fl_bitmap, (1u << 24) | (1u << 2));
    EXPECT_EQ(c->sl_bitmap[24], 1u << 31);
    // The remainder is far above the threshold, so the block is split, with a new header high up
    // in the mapping. The free has to join both parts across that distance.
    void* big = alloc(c, 0xF0000000ULL);
    ASSERT_EQ(big, a1 + 24);
    EXPECT_EQ(mem3_tlsf_free(nullptr, c, big), big);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a1, 'a'), 1);
    munmap(m, n);
#endif
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Tlsf, AddressSanitizerSeesOnlyHandedOutBytes)
{
    Buffer buf(MEM3_TLSF_CONTROL_SIZE + 1000);
    mem3_tlsf_control* c =
        mem3_tlsf_create(nullptr, buf.get(), MEM3_TLSF_CONTROL_SIZE + 1000, nullptr, 0, 0);
    char* a = static_cast<char*>(mem3_tlsf_init_eblk_get(c));
    // The query returns the first poisoned address, so getting a back means the area is closed
    // from its first byte.
    EXPECT_EQ(__asan_region_is_poisoned(a, 1000 - 8), a);
    char* p = static_cast<char*>(alloc(c, 104));
    EXPECT_EQ(__asan_region_is_poisoned(p, 104), nullptr);
    // The byte before p is in the block's size word, and p + 104 is the key word of the next
    // block, so an access just outside the payload on either side is reported.
    EXPECT_TRUE(__asan_address_is_poisoned(p - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 104));
    // The faulting write runs in a child process, so this process goes on with the header intact.
    EXPECT_DEATH(p[104] = 1, "AddressSanitizer");
    mem3_tlsf_free(nullptr, c, p);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
}
#endif

/* The randomized run: a model of live ranges against the allocator, with
   a full walk of every area at intervals. */
class TlsfModel {
public:
    // One range the allocator may manage. The flag added follows whether it is linked in at the
    // moment; the walks skip areas that are not.
    struct Area {
        char* start;
        uint64_t length;
        uint64_t key;
        bool extra;
        bool added;
    };
    // A handed-out block, keyed by payload address in live_. The stamp is the seed of the pattern
    // written into it.
    struct Live {
        uint64_t size;   /* usable size handed out */
        uint64_t asked;
        uint64_t stamp;
    };

    TlsfModel() : buf_(kFirst + kSecond + kExtra)
    {
        char* base = buf_.get();
        // Create makes the first area itself, which is why that entry starts as added and the
        // other two go through add().
        control_ = mem3_tlsf_create(nullptr, base, kFirst, nullptr, 101, 0);
        areas_.push_back({base + MEM3_TLSF_CONTROL_SIZE, kFirst - MEM3_TLSF_CONTROL_SIZE, 101,
                          false, true});
        areas_.push_back({base + kFirst, kSecond, 202, false, false});
        areas_.push_back({base + kFirst + kSecond, kExtra, 303, true, false});
        add(1);
        add(2);
    }

    void add(size_t i)
    {
        Area& a = areas_[i];
        EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, control_, a.start, a.length, a.extra, a.key),
                  a.length);
        a.added = true;
    }

    /* The words stamped into a block: all of a small one, else the first
       and last four, where a wrong split or a stray link would land. */
    template <typename F>
    static void each_stamped_word(uint64_t n, F&& f)
    {
        // The ends are where the allocator writes in a free block: the two list links go into the
        // first 16 bytes, and the last 8 are the next block's previous-block word. For n = 104 the
        // offsets are 0 to 24 and 72 to 96.
        if (n <= 64) {
            for (uint64_t i = 0; i < n; i += 8) {
                f(i);
            }
            return;
        }
        for (uint64_t i = 0; i < 32; i += 8) {
            f(i);
        }
        for (uint64_t i = (n - 32 + 7) & ~uint64_t{7}; i < n; i += 8) {
            f(i);
        }
    }

    static void fill(char* p, uint64_t n, uint64_t stamp)
    {
        each_stamped_word(n, [&](uint64_t i) {
            // Mixing in the offset makes the words of a block differ, so data moved within the
            // block is noticed too.
            const uint64_t v = stamp ^ i;
            std::memcpy(p + i, &v, 8);
        });
    }

    static bool intact(const char* p, uint64_t n, uint64_t stamp)
    {
        bool ok = true;
        each_stamped_word(n, [&](uint64_t i) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            ok = ok && v == (stamp ^ i);
        });
        return ok;
    }

    // Allocates and checks the result against the model before recording it. The assertions return
    // from this function alone, so the caller has to look for a fatal failure afterwards.
    void malloc_one(uint64_t asked)
    {
        int32_t f;
        int32_t s;
        mem3_mapping_search(asked, &f, &s);
        char* p = static_cast<char*>(mem3_tlsf_malloc(nullptr, control_, asked, f, s));
        if (p == nullptr) {
            ++failures_;
            /* No list at or above the searched one may hold a block. */
            for (int32_t r = f; r < MEM3_TLSF_FL_COUNT; ++r) {
                // In the first row the classes below s may hold blocks, as they can be too short
                // for the request; higher rows are checked from class 0.
                for (int32_t k = (r == f ? s : 0); k < MEM3_TLSF_SL_COUNT; ++k) {
                    TLSF_MODEL_CHECK(control_->blocks[r][k] == nullptr)
                        ASSERT_EQ(control_->blocks[r][k], nullptr) << r << "," << k;
                }
            }
            return;
        }
        const uint64_t size = mem3_tlsf_block_size(p, nullptr);
        TLSF_MODEL_CHECK(size >= asked) ASSERT_GE(size, asked);
        // A block with 96 or more bytes to spare should have been split, so the usable size may
        // exceed the request by 88 at most.
        TLSF_MODEL_CHECK(size < (asked + MEM3_TLSF_SPLIT_THRESHOLD))
            ASSERT_LT(size, asked + MEM3_TLSF_SPLIT_THRESHOLD);
        TLSF_MODEL_CHECK((tlsf_addr(p) % 8) == 0u) ASSERT_EQ(tlsf_addr(p) % 8, 0u);
        const uintptr_t lo = tlsf_addr(p);
        auto after = live_.lower_bound(lo);
        if (after != live_.end()) {
            // The next payload begins at least one 24-byte header after this one ends. An address
            // handed out twice fails here as well, since lower_bound then finds the same key.
            TLSF_MODEL_CHECK((lo + size + 24) <= after->first)
                ASSERT_LE(lo + size + 24, after->first) << "overlaps the next live block";
        }
        if (after != live_.begin()) {
            auto before = std::prev(after);
            TLSF_MODEL_CHECK((before->first + before->second.size + 24) <= lo)
                ASSERT_LE(before->first + before->second.size + 24, lo) << "overlaps the previous";
        }
        TLSF_MODEL_CHECK(inside_an_area(lo, size)) ASSERT_TRUE(inside_an_area(lo, size));
        // The multiplier is odd, so different counter values give different stamps.
        const uint64_t stamp = ++stamp_ * 0x9E3779B97F4A7C15ULL;
        // Fills the usable size and not just the requested one, as the surplus belongs to the
        // caller too.
        fill(p, size, stamp);
        live_.emplace(lo, Live{size, asked, stamp});
        keys_.push_back(lo);
    }

    void free_one(size_t index)
    {
        const uintptr_t lo = keys_[index];
        // Moves the last key into the gap, which makes removal constant-time; the order of keys_
        // carries no meaning.
        keys_[index] = keys_.back();
        keys_.pop_back();
        auto it = live_.find(lo);
        TLSF_MODEL_CHECK(it != live_.end()) ASSERT_NE(it, live_.end());
        // Has to run before the free, which writes list links over the start of the payload.
        TLSF_MODEL_CHECK(intact(reinterpret_cast<char*>(lo), it->second.size, it->second.stamp))
            ASSERT_TRUE(intact(reinterpret_cast<char*>(lo), it->second.size, it->second.stamp));
        live_.erase(it);
        void* merged = mem3_tlsf_free(nullptr, control_, reinterpret_cast<void*>(lo));
        TLSF_MODEL_CHECK(merged != nullptr) ASSERT_NE(merged, nullptr);
        /* As the pool does: an extra area that is wholly free again leaves. */
        if (mem3_tlsf_is_eblk_free(merged, 'p') && mem3_tlsf_is_eblk_extra_share(merged, 'p')) {
            void* start = mem3_tlsf_extra_eblk_get(merged);
            TLSF_MODEL_CHECK(start == areas_[2].start) ASSERT_EQ(start, areas_[2].start);
            mem3_tlsf_remove_eblk(nullptr, control_, start);
            areas_[2].added = false;
            ++releases_;
        }
    }

    bool inside_an_area(uintptr_t lo, uint64_t size) const
    {
        for (const Area& a : areas_) {
            // Payloads lie between 24 bytes after the area start and 24 before its end: in an area
            // of 1000 bytes, 24 + 952 = 976 = 1000 - 24.
            if (a.added && lo >= tlsf_addr(a.start) + 24 && lo + size <= tlsf_addr(a.start) + a.length - 24) {
                return true;
            }
        }
        return false;
    }

    /* Walks every area block by block and every free list, and checks both
       against each other and against the model. */
    void check()
    {
        std::set<uintptr_t> free_walked;
        size_t used_walked = 0;
        for (const Area& a : areas_) {
            if (!a.added) {
                continue;
            }
            const uint64_t c = (a.length - 48) & ~uint64_t{7};
            const uint64_t info = c | (a.extra ? 3 : 0);
            // From the first block, 8 bytes before the area, to the end marker. A correct chain of
            // sizes lands exactly on end.
            char* b = a.start - 8;
            char* end = a.start + 16 + c;
            bool prev_free = false;
            char* prev = nullptr;
            while (b != end) {
                TLSF_MODEL_CHECK(b < end) ASSERT_LT(b, end);
                TLSF_MODEL_CHECK(word(b, 8) == a.key) ASSERT_EQ(word(b, 8), a.key);
                TLSF_MODEL_CHECK(word(b, 16) == info) ASSERT_EQ(word(b, 16), info);
                const uint64_t w = word(b, 24);
                const uint64_t size = w & ~uint64_t{3};
                // Also keeps the walk finite: each step moves forward by at least 64 bytes, and
                // the check against end catches a size that jumps past it.
                TLSF_MODEL_CHECK(size >= 40u) ASSERT_GE(size, 40u);
                TLSF_MODEL_CHECK((size % 8) == 0u) ASSERT_EQ(size % 8, 0u);
                TLSF_MODEL_CHECK(((w & kPrevFree) != 0) == prev_free)
                    ASSERT_EQ((w & kPrevFree) != 0, prev_free);
                const bool is_free = (w & kFree) != 0;
                if (prev_free) {
                    TLSF_MODEL_CHECK(!is_free)
                        ASSERT_FALSE(is_free) << "two adjacent free blocks";
                    // Word 0 is read only after a free block. After a used one it is the tail of
                    // live payload, which peek would leave poisoned.
                    TLSF_MODEL_CHECK(word(b, 0) == tlsf_addr(prev))
                        ASSERT_EQ(word(b, 0), tlsf_addr(prev));
                }
                if (is_free) {
                    free_walked.insert(tlsf_addr(b));
                } else {
                    auto it = live_.find(tlsf_addr(b) + 32);
                    TLSF_MODEL_CHECK(it != live_.end())
                        ASSERT_NE(it, live_.end()) << "a used block the model does not know";
                    TLSF_MODEL_CHECK(it->second.size == size) ASSERT_EQ(it->second.size, size);
                    TLSF_MODEL_CHECK(intact(b + 32, size, it->second.stamp))
                        ASSERT_TRUE(intact(b + 32, size, it->second.stamp));
                    ++used_walked;
                }
                prev_free = is_free;
                prev = b;
                b += 24 + size;
            }
            TLSF_MODEL_CHECK(word(end, 24) == (prev_free ? kPrevFree : 0u))
                ASSERT_EQ(word(end, 24), prev_free ? kPrevFree : 0u);
            if (prev_free) {
                TLSF_MODEL_CHECK(word(end, 0) == tlsf_addr(prev))
                    ASSERT_EQ(word(end, 0), tlsf_addr(prev));
            }
        }
        // Each used block was found in live_ and no address is visited twice, so equal counts mean
        // that every live block was reached.
        TLSF_MODEL_CHECK(used_walked == live_.size()) ASSERT_EQ(used_walked, live_.size());

        std::set<uintptr_t> listed;
        uint32_t fl = 0;
        for (int32_t f = 0; f < MEM3_TLSF_FL_COUNT; ++f) {
            // The bitmaps are rebuilt from the list heads and then compared, which catches a bit
            // left set on an empty list as well as one missing.
            uint32_t sl = 0;
            for (int32_t s = 0; s < MEM3_TLSF_SL_COUNT; ++s) {
                const char* b = reinterpret_cast<const char*>(control_->blocks[f][s]);
                if (b != nullptr) {
                    sl |= 1u << s;
                    TLSF_MODEL_CHECK(word(b, 40) == 0u)
                        ASSERT_EQ(word(b, 40), 0u) << "list head with a predecessor";
                }
                const char* back = nullptr;
                for (; b != nullptr; b = reinterpret_cast<const char*>(word(b, 32))) {
                    int32_t bf;
                    int32_t bs;
                    // A block must be in the list its present size maps to; one that was split or
                    // merged without being moved fails here.
                    mem3_mapping_insert(word(b, 24) & ~uint64_t{3}, &bf, &bs);
                    TLSF_MODEL_CHECK(bf == f) ASSERT_EQ(bf, f);
                    TLSF_MODEL_CHECK(bs == s) ASSERT_EQ(bs, s);
                    TLSF_MODEL_CHECK(word(b, 40) == tlsf_addr(back))
                        ASSERT_EQ(word(b, 40), tlsf_addr(back));
                    // Inserted outside the check, whose condition is evaluated a second time when
                    // it fails. A list that loops back on itself also ends here at the latest.
                    const bool first_listing = listed.insert(tlsf_addr(b)).second;
                    TLSF_MODEL_CHECK(first_listing)
                        ASSERT_TRUE(first_listing) << "block listed twice";
                    back = b;
                }
            }
            TLSF_MODEL_CHECK(control_->sl_bitmap[f] == sl)
                ASSERT_EQ(control_->sl_bitmap[f], sl) << f;
            if (sl != 0) {
                fl |= 1u << f;
            }
        }
        TLSF_MODEL_CHECK(control_->fl_bitmap == fl) ASSERT_EQ(control_->fl_bitmap, fl);
        // Both directions matter: a free block missing from the lists is lost memory, and a listed
        // block the walk did not find free could be handed out while in use.
        TLSF_MODEL_CHECK(listed == free_walked) ASSERT_EQ(listed, free_walked);
    }

    static constexpr uint64_t kFirst = MEM3_TLSF_CONTROL_SIZE + (3u << 20);
    static constexpr uint64_t kSecond = 1u << 20;
    static constexpr uint64_t kExtra = 512u << 10;

    // Declared before control_, which points into it.
    Buffer buf_;
    mem3_tlsf_control* control_;
    std::vector<Area> areas_;
    std::map<uintptr_t, Live> live_;
    std::vector<uintptr_t> keys_;
    uint64_t stamp_ = 0;
    uint64_t failures_ = 0;
    uint64_t releases_ = 0;
};

TEST(Tlsf, RandomizedRunAgainstAModel)
{
    // The generator's sequence is fixed by the standard, so the same seed repeats the same
    // operations, and the failure message needs just the seed and the operation number.
    const uint64_t seed = 20240611;
    std::mt19937_64 rng(seed);
    TlsfModel m;
    constexpr int kOps = 1000000;
    constexpr int kCheckEvery = 500;
    // Each target lasts 25000 operations. The low and zero phases empty the areas, which lets the
    // extra one become wholly free and leave; the phases of 1500 build up pressure again.
    constexpr size_t kTargets[] = {50, 1500, 0, 1500};
    size_t target = 0;
    for (int op = 0; op < kOps; ++op) {
        /* The live set swings between a few blocks, pressure and none. */
        if (op % 25000 == 0) {
            target = kTargets[(op / 25000) % 4];
        }
        const uint64_t r = rng();
        // Below the target 60 percent of the operations allocate, above it 40, so the count drifts
        // towards it. At target 0 everything is freed, and then single blocks come and go because
        // an empty model forces an allocation.
        const uint64_t alloc_share = target == 0 ? 0 : m.keys_.size() < target ? 600 : 400;
        const bool do_alloc = m.keys_.empty() || (r % 1000) < alloc_share;
        if (do_alloc) {
            const uint64_t kind = (r >> 10) % 100;
            uint64_t bytes;
            if (kind < 70) {
                // Three size ranges: 40 to 256, 256 to 4096, and 4096 to 65535 before rounding.
                // Requests are then rounded up to 8 and do not fall below the 40-byte minimum
                // block.
                bytes = 40 + (r >> 20) % 217;
            } else if (kind < 95) {
                bytes = 256 + (r >> 20) % 3841;
            } else {
                bytes = 4096 + (r >> 20) % (60 << 10);
            }
            m.malloc_one((bytes + 7) & ~uint64_t{7});
        } else {
            m.free_one((r >> 20) % m.keys_.size());
        }
        // A released extra area returns after about 64 operations on average, so the run covers
        // adding and removing it many times over.
        if (!m.areas_[2].added && (r >> 40) % 64 == 0) {
            m.add(2);
        }
        if (op % kCheckEvery == 0) {
            m.check();
        }
        // An assertion in a model method leaves just that method; without this test the run would
        // continue on a broken state.
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "seed " << seed << ", operation " << op;
        }
    }
    m.check();
    // Guards the test itself: a run without a failed allocation or a released area would pass
    // without having exercised those paths.
    EXPECT_GT(m.failures_, 0u) << "the run never reached exhaustion";
    EXPECT_GT(m.releases_, 0u) << "the extra area was never released";
    while (!m.keys_.empty()) {
        m.free_one(m.keys_.size() - 1);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    m.check();
    for (const TlsfModel::Area& a : m.areas_) {
        // The extra area leaves as soon as it is wholly free, so after the drain it may be
        // unlinked, and then its header is not examined.
        if (a.added) {
            EXPECT_EQ(mem3_tlsf_is_eblk_free(a.start, 'a'), 1);
        }
    }
}

} // namespace

#undef TLSF_MODEL_CHECK
