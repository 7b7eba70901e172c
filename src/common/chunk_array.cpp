/* Chunked array, bitmap runs and small text copies. Chunks stay in a
   doubly linked chain; a trim keeps the chunks past the new end as spares
   that later extensions enter before anything is allocated. */
#include "common/chunk_array.h"

#include <cstring>

#include "os/mem_obj.h"

namespace {

// Stores elements in equal chunks linked in a chain, so an element keeps its address while the
// array grows. Extending hands out the slot at next_free and enters the next chunk when the
// current one is full; cur, cur_used, next_free and count describe that one position and must
// change together. Iterators walk the same chain up to the count they saw at their start. The
// bitmap code finds runs of equal bits and can flip a run as it is found, and two helpers copy
// text. Elements begin right after the chunk header, which is why its size is pinned here.
static_assert(sizeof(darr2_node) == DARR2_NODE_HEADER_SIZE);

void* arr_alloc(mem_ctx* ctx, rt_memobj* mobj, uint64_t n, const char* file, uint32_t line)
{
    if (mobj == nullptr)
        return mem_malloc_ex(ctx, n, file, line);
    return mobj->alloc(ctx, mobj->target, n, file, line);
}

// The object must be the one the memory came from. If it has no free function, nothing is released
// here.
void arr_free(mem_ctx* ctx, rt_memobj* mobj, void* p)
{
    if (mobj == nullptr)
        mem_free(ctx, p);
    else if (mobj->free != nullptr)
        mobj->free(ctx, mobj->target, p);
}

uint8_t* elements(darr2_node* node)
{
    return reinterpret_cast<uint8_t*>(node) + DARR2_NODE_HEADER_SIZE;
}

uint64_t chunk_bytes(const darr2* arr)
{
    // Widened before multiplying, as 100000 elements of 100000 bytes would overflow 32 bits.
    return uint64_t{arr->per_node} * arr->elem_size;
}

// Makes a chunk the current one with no slots used. Clearing it here matters for spares too, which
// still hold the elements a trim cut off.
void enter(darr2* arr, darr2_node* node)
{
    arr->cur = node;
    arr->cur_used = 0;
    arr->next_free = elements(node);
    if (arr->zero_fill)
        std::memset(elements(node), 0, chunk_bytes(arr));
}

void free_chunks(mem_ctx* ctx, darr2* arr)
{
    for (darr2_node* node = arr->first; node != nullptr;) {
        // Read before the release, since the link lives inside the chunk being freed.
        darr2_node* next = node->next;
        arr_free(ctx, arr->mobj, node);
        node = next;
    }
    arr->first = arr->last = arr->cur = nullptr;
    arr->n_nodes = 0;
    arr->next_free = nullptr;
    arr->cur_used = 0;
    arr->count = 0;
}

// Bits count from the low end of each byte: offset 10 is bit 2 of byte 1.
bool bit_at(const uint8_t* map, uint32_t offset)
{
    return (map[offset >> 3] >> (offset & 7)) & 1;
}

/* First run of `run` bits equal to value wholly inside [start, end), as
   an offset from base; the caller has checked the range. */
uint32_t find_run(const uint8_t* map, uint32_t start, uint32_t end, uint32_t run, bool value)
{
    const uint8_t all = value ? 0xFF : 0x00;
    uint32_t have = 0;
    uint32_t b = start;
    while (b < end) {
        // Gives up once the bits left, added to the run so far, can't reach the wanted length.
        if (end - b + have < run)
            break;
        // Takes whole bytes at once when the position is byte-aligned and the byte is uniform; a
        // mixed byte falls through to the single-bit step.
        if ((b & 7) == 0 && end - b >= 8 && (map[b >> 3] == all || map[b >> 3] == (all ^ 0xFF))) {
            if (map[b >> 3] == all) {
                // The run began have bits back. With 10 wanted and bits 5 to 7 already matched, a
                // full byte at 8 makes 11, and the result is 5.
                if (have + 8 >= run)
                    return b - have;
                have += 8;
            } else {
                have = 0;
            }
            b += 8;
            continue;
        }
        if (bit_at(map, b) == value) {
            if (++have == run)
                return b + 1 - run;
        } else {
            have = 0;
        }
        ++b;
    }
    return BITMAP_NOT_FOUND;
}

/* The search within [start, end) in bit numbers; base is subtracted. */
uint32_t search(uint8_t* map, uint32_t start, uint32_t end, uint32_t run, int32_t value,
                int32_t flip, uint32_t base)
{
    /* Bits below the base are not in the map. */
    if (start < base)
        start = base;
    // The order of the tests matters: start >= end is ruled out before the unsigned subtraction,
    // which would otherwise wrap.
    if (run == 0 || start >= end || end - start < run)
        return BITMAP_NOT_FOUND;
    // The map's bit 0 stands for number base. With base 100, the range 105 to 120 is searched as
    // bits 5 to 20, and a hit at 8 returns 108.
    uint32_t at = find_run(map, start - base, end - base, run, value != 0);
    if (at == BITMAP_NOT_FOUND)
        return BITMAP_NOT_FOUND;
    // Writes the opposite value over the run found, so that a later search for the same value
    // passes it by.
    if (flip)
        bitmap_set_val(map, value == 0, at >> 3, at & 7, run);
    return at + base;
}

}  // namespace

extern "C" {

// Allocates just the array header; the first chunk comes with the first extend. Zero sizes are
// refused, which the divisions by per_node rely on.
darr2* darr2_create_ex(mem_ctx* ctx, rt_memobj* mobj, uint32_t per_node, uint32_t elem_size,
                       uint32_t zero_fill, const char* file, uint32_t line)
{
    if (per_node == 0 || elem_size == 0)
        return nullptr;
    auto* arr = static_cast<darr2*>(arr_alloc(ctx, mobj, sizeof(darr2), file, line));
    if (arr == nullptr)
        return nullptr;
    std::memset(arr, 0, sizeof(darr2));
    arr->mobj = mobj;
    arr->per_node = per_node;
    arr->elem_size = elem_size;
    arr->zero_fill = zero_fill;
    return arr;
}

// Returns the address of a new slot, or null when the count is at its limit or memory runs out.
// Without zero_fill or an init function the slot's bytes are not set.
void* darr2_extend_ex(mem_ctx* ctx, darr2* arr, const char* file, uint32_t line)
{
    if (arr->count == UINT32_MAX)
        return nullptr;
    if (arr->cur == nullptr || arr->cur_used == arr->per_node) {
        // A chunk after the current one is a spare left by a trim, so it is reused before
        // allocating.
        if (arr->cur != nullptr && arr->cur->next != nullptr) {
            enter(arr, arr->cur->next);
        } else {
            auto* node = static_cast<darr2_node*>(
                arr_alloc(ctx, arr->mobj, DARR2_NODE_HEADER_SIZE + chunk_bytes(arr), file, line));
            // Nothing in the array has changed yet, so it stays usable after a failed allocation.
            if (node == nullptr)
                return nullptr;
            node->alloc_words[0] = node->alloc_words[1] = nullptr;
            node->next = nullptr;
            node->prev = arr->last;
            if (arr->last != nullptr)
                arr->last->next = node;
            else
                arr->first = node;
            arr->last = node;
            ++arr->n_nodes;
            enter(arr, node);
        }
    }
    void* element = arr->next_free;
    arr->next_free += arr->elem_size;
    ++arr->cur_used;
    ++arr->count;
    if (arr->init != nullptr)
        arr->init(element, arr->init_word);
    return element;
}

// The init function, if set, runs on the slot first, and the copy then overwrites what it wrote.
void* darr2_push_ex(mem_ctx* ctx, darr2* arr, const void* element, const char* file,
                    uint32_t line)
{
    void* slot = darr2_extend_ex(ctx, arr, file, line);
    if (slot != nullptr)
        std::memcpy(slot, element, arr->elem_size);
    return slot;
}

// Releases the spares as well, unlike a trim to 0, but the header and its settings remain, so the
// array can be extended again.
void darr2_clear(mem_ctx* ctx, darr2* arr)
{
    free_chunks(ctx, arr);
}

// Cuts the array to n elements and returns the resulting count; a larger n changes nothing. With 4
// per chunk and 10 elements, a trim to 6 makes the second chunk current with 2 slots used, and the
// third becomes a spare.
uint32_t darr2_trim(mem_ctx*, darr2* arr, uint32_t n)
{
    if (n >= arr->count)
        return arr->count;
    darr2_node* node = arr->first;
    for (uint32_t i = n / arr->per_node; i > 0; --i)
        node = node->next;
    uint32_t used = n % arr->per_node;
    arr->count = n;
    arr->cur = node;
    arr->cur_used = used;
    arr->next_free = elements(node) + uint64_t{used} * arr->elem_size;
    // Clears just the rest of this chunk; the spares are cleared when enter reaches them.
    if (arr->zero_fill)
        std::memset(arr->next_free, 0, uint64_t{arr->per_node - used} * arr->elem_size);
    return n;
}

void darr2_free(mem_ctx* ctx, darr2* arr)
{
    if (arr == nullptr)
        return;
    free_chunks(ctx, arr);
    // Goes last, because freeing the chunks reads the header.
    arr_free(ctx, arr->mobj, arr);
}

// Affects slots handed out from now on; existing elements are not touched.
void darr2_init_fun(darr2* arr, darr2_init_fn init, void* word)
{
    arr->init = init;
    arr->init_word = word;
}

void darr2_itr_init(mem_ctx*, darr2_itr* itr, darr2* arr)
{
    itr->arr = arr;
    // Fixed at this point, so elements added later are not visited.
    itr->total = arr->count;
    itr->returned = 0;
    itr->node = arr->first;
    itr->next = arr->first != nullptr ? elements(arr->first) : nullptr;
    itr->pos = 0;
    itr->pad = 0;
    itr->filter = nullptr;
}

void darr2_itr_init_fun(darr2_itr* itr, darr2_filter_fn filter)
{
    itr->filter = filter;
}

void* darr2_itr_next(darr2_itr* itr)
{
    const darr2* arr = itr->arr;
    while (itr->returned < itr->total && itr->node != nullptr) {
        // The move to the next chunk waits until another element is asked for, so pos may rest at
        // per_node between calls.
        if (itr->pos == arr->per_node) {
            itr->node = itr->node->next;
            if (itr->node == nullptr)
                return nullptr;
            itr->pos = 0;
            itr->next = elements(itr->node);
        }
        void* element = itr->next;
        itr->next += arr->elem_size;
        ++itr->pos;
        ++itr->returned;
        // A nonzero filter result skips the element, though it has already been counted in
        // returned.
        if (itr->filter == nullptr || itr->filter(element) == 0)
            return element;
    }
    return nullptr;
}

/* Counted from the iterator's place, which for an iterator at the start
   of a chunk is the chunk n / per-chunk further on at n % per-chunk. */
void darr2_itr_forward(darr2_itr* itr, uint32_t n)
{
    if (itr->node == nullptr)
        return;
    uint32_t per = itr->arr->per_node;
    // With 4 per chunk, pos 3 and n 6 the target is 9: two chunks on, at pos 1. The filter is not
    // consulted for the elements passed over.
    uint64_t target = uint64_t{itr->pos} + n;
    for (uint64_t i = target / per; i > 0 && itr->node != nullptr; --i)
        itr->node = itr->node->next;
    itr->pos = static_cast<uint32_t>(target % per);
    itr->next = itr->node != nullptr
                    ? elements(itr->node) + uint64_t{itr->pos} * itr->arr->elem_size
                    : nullptr;
    uint64_t returned = uint64_t{itr->returned} + n;
    // Capped, because a wrapped count could fall below total again and let the iteration go on.
    itr->returned = returned > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(returned);
}

// Sets single bits up to a byte boundary, fills whole bytes, then finishes bit by bit. Twelve bits
// from bit 6 are 6 and 7, the byte 8 to 15, then 16 and 17.
void bitmap_set_val(uint8_t* map, int32_t value, uint32_t byte, uint32_t bit, uint32_t count)
{
    uint64_t b = uint64_t{byte} * 8 + bit;
    const uint64_t end = b + count;
    while (b < end && (b & 7) != 0) {
        if (value)
            map[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
        else
            map[b >> 3] &= static_cast<uint8_t>(~(1u << (b & 7)));
        ++b;
    }
    if (end - b >= 8) {
        std::memset(map + (b >> 3), value ? 0xFF : 0x00, (end - b) >> 3);
        b += (end - b) & ~uint64_t{7};
    }
    for (; b < end; ++b) {
        if (value)
            map[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
        else
            map[b >> 3] &= static_cast<uint8_t>(~(1u << (b & 7)));
    }
}

uint32_t bitmap_get_next_val_forward(uint8_t* map, uint32_t start, uint32_t run, uint32_t end,
                                     int32_t value, int32_t flip, uint32_t base)
{
    return search(map, start, end, run, value, flip, base);
}

// Searches from the start position to high, then from low up to the start. A run lying across the
// start is not found: with from 10 and a run of 4, free bits 8 to 11 belong to neither part.
uint32_t bitmap_get_next_val_cycle(uint8_t* map, uint32_t low, uint32_t high, uint32_t from,
                                   uint32_t run, int32_t value, int32_t flip, uint32_t base)
{
    if (uint64_t{low} + run > high)
        return BITMAP_NOT_FOUND;
    uint32_t start = from < low ? low : (from >= high ? high - 1 : from);
    // The second part is worth searching just when a whole run fits below the start.
    const bool may_wrap = uint64_t{start} >= uint64_t{low} + run;
    if (uint64_t{start} + run > high)
        return may_wrap ? search(map, low, start, run, value, flip, base) : BITMAP_NOT_FOUND;
    uint32_t at = search(map, start, high, run, value, flip, base);
    if (at == BITMAP_NOT_FOUND && may_wrap)
        at = search(map, low, start, run, value, flip, base);
    return at;
}

/* The copy starts at the character after the start position, as the
   callers have always had it. */
int32_t zq_substr(const char* text, int32_t start, int32_t length, char* output)
{
    if (text == nullptr || output == nullptr || start == 0 || length < 0)
        return 0;
    const int64_t text_len = static_cast<int64_t>(std::strlen(text));
    int64_t from = start;
    // Negative starts count from the end: -2 in a text of 6 becomes 5.
    if (from < 0)
        from += text_len + 1;
    /* Counted back past the first character. */
    if (from < 1)
        return 0;
    int64_t count = length == 0 ? text_len : length;
    if (from + count > text_len + 1)
        return 0;
    int64_t n = 0;
    // An empty text can get here with from at 1; the test keeps the read from going past its
    // terminator, and the output is empty.
    if (from <= text_len) {
        // The range check allows one character more than remains: start 5 and length 2 in "abcdef"
        // pass, and the stop at the terminator leaves "f".
        for (const char* p = text + from; n < count && p[n] != '\0'; ++n)
            output[n] = p[n];
    }
    output[n] = '\0';
    return 1;
}

// A null text gives an empty string. The output needs room for the whole text and its terminator,
// and must not overlap it.
char* zq_strcpy_1(char* output, const char* text)
{
    if (text == nullptr) {
        output[0] = '\0';
        return output;
    }
    std::memcpy(output, text, std::strlen(text) + 1);
    return output;
}

int32_t darr_validate(void)
{
    return 1;
}

}  // extern "C"
