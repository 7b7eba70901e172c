/* Two-level segregated fit: a first-level index by power of two, 32 classes
   per power, a bitmap per level and immediate coalescing, so that allocation
   and free are two bit scans and a few list operations. Block words are read
   and written through small accessors so that, under AddressSanitizer, every
   header word and every free block stays poisoned between calls. */
#include "os/tlsf.h"
#include "base/sanitizers.h"

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// Hands out and takes back blocks inside memory the caller supplies, with the control structure at
// the start of the first buffer. mem3_tlsf_add_eblk turns an area into one free block and a
// closing end block, mem3_tlsf_malloc unlinks a block and splits it, and mem3_tlsf_free merges it
// with free neighbours and links the result. The flags in the size words and the bitmaps must
// agree with the lists after each call, since they are relied on instead of a search. No lock is
// taken, so calls on one control must not overlap.
static_assert(offsetof(mem3_tlsf_control, sl_bitmap) == 4);
static_assert(offsetof(mem3_tlsf_control, blocks) == 104);
static_assert(sizeof(mem3_tlsf_control) == MEM3_TLSF_CONTROL_SIZE);
static_assert(offsetof(mem3_tlsf_block, key) == 8);
static_assert(offsetof(mem3_tlsf_block, info) == 16);
static_assert(offsetof(mem3_tlsf_block, size) == 24);
static_assert(offsetof(mem3_tlsf_block, next_free) == MEM3_TLSF_PTR_OFFSET);
static_assert(offsetof(mem3_tlsf_block, prev_free) == 40);

namespace {

using Block = mem3_tlsf_block;

// These flags share a word with the usable size, which is why block sizes must be multiples of
// eight.
constexpr uint64_t kFlagBits = MEM3_TLSF_FREE | MEM3_TLSF_PREV_FREE;
constexpr uint64_t kInfoSizeMask = ~uint64_t{7};
constexpr size_t kRowBytes = sizeof(Block*) * MEM3_TLSF_SL_COUNT;
constexpr size_t kBitmapBytes = offsetof(mem3_tlsf_control, blocks);

inline void hide(const void* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void show(const void* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

/* Every word these touch is one the allocator keeps poisoned: header words
   always, links and previous-physical words only while their block is
   free. */
template <typename T>
inline T load_field(const Block* b, size_t offset)
{
    const char* p = reinterpret_cast<const char*>(b) + offset;
    T v;
    show(p, sizeof v);
    std::memcpy(&v, p, sizeof v);
    hide(p, sizeof v);
    return v;
}

template <typename T>
inline void store_field(Block* b, size_t offset, T v)
{
    char* p = reinterpret_cast<char*>(b) + offset;
    show(p, sizeof v);
    std::memcpy(p, &v, sizeof v);
    hide(p, sizeof v);
}

inline uint64_t size_word(const Block* b) { return load_field<uint64_t>(b, offsetof(Block, size)); }
inline void set_size_word(Block* b, uint64_t v) { store_field(b, offsetof(Block, size), v); }
inline uint64_t usable(const Block* b) { return size_word(b) & ~kFlagBits; }
inline uint64_t info_word(const Block* b) { return load_field<uint64_t>(b, offsetof(Block, info)); }
inline uint64_t key_word(const Block* b) { return load_field<uint64_t>(b, offsetof(Block, key)); }
inline Block* prev_phys(const Block* b) { return load_field<Block*>(b, offsetof(Block, prev_phys)); }
inline void set_prev_phys(Block* b, Block* v) { store_field(b, offsetof(Block, prev_phys), v); }
inline Block* next_free(const Block* b) { return load_field<Block*>(b, offsetof(Block, next_free)); }
inline Block* prev_free(const Block* b) { return load_field<Block*>(b, offsetof(Block, prev_free)); }
inline void set_next_free(Block* b, Block* v) { store_field(b, offsetof(Block, next_free), v); }
inline void set_prev_free(Block* b, Block* v) { store_field(b, offsetof(Block, prev_free), v); }

inline Block* block_of(void* caller)
{
    // The caller's memory starts at the next_free field, 32 bytes into the block, so the two links
    // take up space that belongs to the caller while the block is in use.
    return reinterpret_cast<Block*>(static_cast<char*>(caller) - MEM3_TLSF_PTR_OFFSET);
}
inline void* caller_of(Block* b) { return reinterpret_cast<char*>(b) + MEM3_TLSF_PTR_OFFSET; }
/* The first block starts 8 bytes before its area so that its key word is
   the area's first word. */
inline Block* block_of_area(void* area)
{
    return reinterpret_cast<Block*>(static_cast<char*>(area) - 8);
}
inline Block* next_phys(Block* b, uint64_t size)
{
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + MEM3_TLSF_BLOCK_OVERHEAD + size);
}

inline int32_t highest_bit(uint64_t x) { return 63 - __builtin_clzll(x); }

void push_free(mem3_tlsf_control* control, Block* b, int32_t f, int32_t s)
{
    Block* head = control->blocks[f][s];
    set_next_free(b, head);
    set_prev_free(b, nullptr);
    if (head != nullptr) {
        set_prev_free(head, b);
    }
    control->blocks[f][s] = b;
    control->fl_bitmap |= 1U << f;
    control->sl_bitmap[f] |= 1U << s;
}

void push_free_mapped(mem3_tlsf_control* control, Block* b)
{
    int32_t f;
    int32_t s;
    mem3_mapping_insert(usable(b), &f, &s);
    push_free(control, b, f, s);
}

// Finds the list from the size word, so it must run before that size changes; otherwise the wrong
// head and bits are updated.
void remove_free_mapped(mem3_tlsf_control* control, Block* b)
{
    int32_t f;
    int32_t s;
    mem3_mapping_insert(usable(b), &f, &s);
    mem3_remove_free_block(control, b, f, s);
}

/* kind 'p': a caller's pointer; otherwise an area start. */
inline Block* block_of_kind(void* p, char kind)
{
    return kind == 'p' ? block_of(p) : block_of_area(p);
}

// info keeps the usable size of the whole area, so equality means that this block has absorbed all
// others except the end block.
inline bool spans_area(const Block* b) { return usable(b) == (info_word(b) & kInfoSizeMask); }

} // namespace

extern "C" {

void mem3_mapping_insert(uint64_t size, int32_t* f, int32_t* s)
{
    if (size < 256) {
        *f = 0;
        *s = static_cast<int32_t>(size >> 3);
        return;
    }
    // The top bit picks the row and the five bits after it the class. For 1,000 the top bit is 9,
    // so f is 2; 1,000 >> 4 is 62, and less 32 that gives s 30, the class of 992 to 1,007 bytes.
    const int32_t m = highest_bit(size);
    *f = m - 7;
    *s = static_cast<int32_t>((size >> (m - 5)) - MEM3_TLSF_SL_COUNT);
}

void mem3_mapping_search(uint64_t size, int32_t* f, int32_t* s)
{
    if (size >= 256) {
        /* Beyond 2^40 no row exists; stopping here keeps the sum from
           wrapping. */
        if (size >= (uint64_t{1} << 40)) {
            *f = MEM3_TLSF_FL_COUNT;
            *s = 0;
            return;
        }
        // Rounds up so that each block in the class found is large enough: 1,000 becomes 1,015,
        // which maps to s 31, where blocks start at 1,008. Unrounded, the class could offer a
        // block of 992.
        size += (uint64_t{1} << (highest_bit(size) - 5)) - 1;
    }
    mem3_mapping_insert(size, f, s);
}

mem3_tlsf_control* mem3_tlsf_create(void* context, void* buffer, uint64_t length,
                                    uint64_t* reserved, uint64_t key, int32_t reinit)
{
    if (buffer == nullptr || reinterpret_cast<uintptr_t>(buffer) % 8 != 0 ||
        length < MEM3_TLSF_CONTROL_SIZE) {
        return nullptr;
    }
    auto* control = static_cast<mem3_tlsf_control*>(buffer);
    size_t clear = MEM3_TLSF_CONTROL_SIZE;
    // The old bitmap is read, so the buffer must already hold a control structure. If its highest
    // set bit is 4, the bitmaps and five rows are cleared: 104 + 5 * 256 = 1,384 bytes.
    if (reinit) {
        /* Rows above the old first-level bitmap's highest bit hold only
           empty lists already. */
        const int32_t rows = control->fl_bitmap == 0 ? 0 : highest_bit(control->fl_bitmap) + 1;
        if (rows < MEM3_TLSF_FL_COUNT) {
            clear = kBitmapBytes + kRowBytes * static_cast<size_t>(rows);
        }
    }
    std::memset(buffer, 0, clear);

    char* area = static_cast<char*>(buffer) + MEM3_TLSF_CONTROL_SIZE;
    uint64_t left = length - MEM3_TLSF_CONTROL_SIZE;
    // Adjoining areas never merge, because each closes with its own end block. The tail left over
    // is not managed and is counted in reserved together with the control structure.
    while (left > MEM3_TLSF_MAX_TAIL) {
        const uint64_t d = left < MEM3_TLSF_MAX_AREA ? left : MEM3_TLSF_MAX_AREA;
        mem3_tlsf_add_eblk(context, control, area, d, 0, key);
        area += d;
        left -= d;
    }
    if (reserved != nullptr) {
        *reserved = MEM3_TLSF_CONTROL_SIZE + left;
    }
    return control;
}

uint64_t mem3_tlsf_add_eblk(void* /*context*/, mem3_tlsf_control* control, void* area,
                            uint64_t length, int32_t extra, uint64_t key)
{
    /* An area too short for one minimal block, or whose block would map
       beyond the last row, cannot be managed. */
    if (control == nullptr || area == nullptr || reinterpret_cast<uintptr_t>(area) % 8 != 0 ||
        length < MEM3_TLSF_AREA_OVERHEAD + MEM3_TLSF_MIN_BLOCK || length > MEM3_TLSF_MAX_AREA) {
        return 0;
    }
    // Rounds down to a multiple of eight: 1,003 bytes after the overhead give a c of 1,000, though
    // the full length is returned.
    const uint64_t c = (length - MEM3_TLSF_AREA_OVERHEAD) & kInfoSizeMask;
    const uint64_t info = c | (extra ? MEM3_TLSF_INFO_EXTRA : 0);
    Block* b = block_of_area(area);
    store_field(b, offsetof(Block, key), key);
    store_field(b, offsetof(Block, info), info);
    set_size_word(b, c | MEM3_TLSF_FREE);
    // The end block has a usable size of 0 and is not marked free, which stops mem3_tlsf_free from
    // merging beyond the area. Its previous-free flag is set because the block before it starts
    // out free.
    Block* end = next_phys(b, c);
    set_prev_phys(end, b);
    store_field(end, offsetof(Block, key), key);
    store_field(end, offsetof(Block, info), info);
    set_size_word(end, MEM3_TLSF_PREV_FREE);
    hide(area, c + MEM3_TLSF_AREA_OVERHEAD);
    push_free_mapped(control, b);
    return length;
}

void mem3_tlsf_remove_eblk(void* /*context*/, mem3_tlsf_control* control, void* area)
{
    /* Unlinking a block in use would corrupt the lists; only a wholly free
       area is taken out. */
    if (control == nullptr || area == nullptr || !mem3_tlsf_is_eblk_free(area, 'a')) {
        return;
    }
    remove_free_mapped(control, block_of_area(area));
}

// f and s must be the block's own class, as only that list's head is compared. Clearing the bits
// when a list empties keeps the rule that a set bit means a non-empty list, on which
// mem3_tlsf_malloc depends.
void mem3_remove_free_block(mem3_tlsf_control* control, mem3_tlsf_block* block, int32_t f,
                            int32_t s)
{
    Block* next = next_free(block);
    Block* prev = prev_free(block);
    if (next != nullptr) {
        set_prev_free(next, prev);
    }
    if (prev != nullptr) {
        set_next_free(prev, next);
    }
    if (control->blocks[f][s] == block) {
        control->blocks[f][s] = next;
        if (next == nullptr) {
            control->sl_bitmap[f] &= ~(1U << s);
            if (control->sl_bitmap[f] == 0) {
                control->fl_bitmap &= ~(1U << f);
            }
        }
    }
}

// f and s should come from mem3_mapping_search for the same size. size must be a multiple of eight
// with room for two links once freed, as it is not rounded here. When null is returned, the lists
// are unchanged.
void* mem3_tlsf_malloc(void* /*context*/, mem3_tlsf_control* control, uint64_t size, int32_t f,
                       int32_t s)
{
    if (control == nullptr || f < 0 || f >= MEM3_TLSF_FL_COUNT || s < 0 ||
        s >= MEM3_TLSF_SL_COUNT) {
        return nullptr;
    }
    // Drops the classes below s: with s 30 only bits 30 and 31 remain. If none is set, the lowest
    // class of the next non-empty row serves, since blocks there are larger.
    uint32_t sl = control->sl_bitmap[f] & (~0U << s);
    if (sl == 0) {
        const uint32_t fl = control->fl_bitmap & (~0U << (f + 1));
        if (fl == 0) {
            return nullptr;
        }
        f = __builtin_ctz(fl);
        sl = control->sl_bitmap[f];
    }
    s = __builtin_ctz(sl);
    Block* b = control->blocks[f][s];
    if (b == nullptr) {
        return nullptr;
    }
    const uint64_t word = size_word(b);
    const uint64_t have = word & ~kFlagBits;
    /* A list below the size asked for (the caller mapped without rounding)
       cannot serve it. */
    if (have < size) {
        return nullptr;
    }
    mem3_remove_free_block(control, b, f, s);

    // The remainder is too small to split off, so the caller gets all of it and
    // mem3_tlsf_block_size may report more than was asked.
    if (have < size + MEM3_TLSF_SPLIT_THRESHOLD) {
        Block* next = next_phys(b, have);
        set_size_word(next, size_word(next) & ~MEM3_TLSF_PREV_FREE);
        set_size_word(b, word & ~MEM3_TLSF_FREE);
        show(caller_of(b), have);
        return caller_of(b);
    }

    Block* rest = next_phys(b, size);
    const uint64_t rest_size = have - size - MEM3_TLSF_BLOCK_OVERHEAD;
    set_prev_phys(rest, b);
    store_field(rest, offsetof(Block, key), key_word(b));
    store_field(rest, offsetof(Block, info), info_word(b));
    set_size_word(rest, rest_size | (word & kFlagBits));
    Block* after = next_phys(rest, rest_size);
    set_prev_phys(after, rest);
    set_size_word(after, size_word(after) | MEM3_TLSF_PREV_FREE);
    push_free_mapped(control, rest);
    // b goes into use, so rest must not claim a free predecessor; mem3_tlsf_free would otherwise
    // merge into memory a caller holds.
    set_size_word(rest, size_word(rest) & ~MEM3_TLSF_PREV_FREE);
    set_size_word(b, (size | (word & kFlagBits)) & ~MEM3_TLSF_FREE);
    // Comes last, since the accessors above hide each word they touch and some of those words now
    // belong to the caller.
    show(caller_of(b), size);
    return caller_of(b);
}

void* mem3_tlsf_free(void* /*context*/, mem3_tlsf_control* control, void* p)
{
    if (p == nullptr || control == nullptr) {
        return nullptr;
    }
    Block* b = block_of(p);
    const uint64_t size = usable(b);
    hide(p, size);
    Block* next = next_phys(b, size);
    set_prev_phys(next, b);
    set_size_word(next, size_word(next) | MEM3_TLSF_PREV_FREE);
    set_size_word(b, size_word(b) | MEM3_TLSF_FREE);

    Block* work = b;
    // prev_phys may be read only while this flag is set; with the predecessor in use, that word
    // can hold its caller's data.
    if (size_word(b) & MEM3_TLSF_PREV_FREE) {
        Block* prev = prev_phys(b);
        // Unlinked under its old size before it grows. The sum leaves prev's flags as they are,
        // because what is added is a multiple of eight.
        remove_free_mapped(control, prev);
        set_size_word(prev, size_word(prev) + size + MEM3_TLSF_BLOCK_OVERHEAD);
        set_prev_phys(next, prev);
        work = prev;
    }
    Block* after = next_phys(work, usable(work));
    const uint64_t after_word = size_word(after);
    if (after_word & MEM3_TLSF_FREE) {
        remove_free_mapped(control, after);
        const uint64_t grown = usable(work) + (after_word & ~kFlagBits) + MEM3_TLSF_BLOCK_OVERHEAD;
        set_size_word(work, grown | (size_word(work) & kFlagBits));
        set_prev_phys(next_phys(work, grown), work);
    }
    push_free_mapped(control, work);
    // After a merge with the predecessor this lies below p. Passed to mem3_tlsf_is_eblk_free with
    // kind 'p', it tells whether the whole area is free.
    return caller_of(work);
}

uint64_t mem3_tlsf_block_size(void* p, uint64_t* key)
{
    if (p == nullptr) {
        if (key != nullptr) {
            *key = 0;
        }
        return 0;
    }
    Block* b = block_of(p);
    if (key != nullptr) {
        *key = key_word(b);
    }
    return usable(b);
}

int32_t mem3_tlsf_is_eblk(void* p)
{
    return p != nullptr && spans_area(block_of(p)) ? 1 : 0;
}

int32_t mem3_tlsf_is_eblk_free(void* p, char kind)
{
    if (p == nullptr) {
        return 0;
    }
    const Block* b = block_of_kind(p, kind);
    return (size_word(b) & MEM3_TLSF_FREE) && spans_area(b) ? 1 : 0;
}

int32_t mem3_tlsf_is_eblk_extra_share(void* p, char kind)
{
    if (p == nullptr) {
        return 0;
    }
    const uint64_t info = info_word(block_of_kind(p, kind));
    return (info & MEM3_TLSF_INFO_EXTRA) == MEM3_TLSF_INFO_EXTRA ? 1 : 0;
}

void* mem3_tlsf_extra_eblk_get(void* p)
{
    // The block starts 32 bytes before p and its area 8 bytes after that, so the area begins at p
    // - 24.
    return mem3_tlsf_is_eblk(p) ? static_cast<char*>(p) - (MEM3_TLSF_PTR_OFFSET - 8) : nullptr;
}

void* mem3_tlsf_init_eblk_get(mem3_tlsf_control* control)
{
    return reinterpret_cast<char*>(control) + MEM3_TLSF_CONTROL_SIZE;
}

// Nothing to release, as the control structure and the blocks live in the caller's memory.
void mem3_tlsf_destory(mem3_tlsf_control* /*control*/) {}

} // extern "C"
