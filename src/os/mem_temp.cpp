/*
 * Temporary allocations, slice arrays and pool stacks of the pool module.
 * Temporary memory comes from the share pools and, as a last resort, from a
 * host buffer page; a tag in front of it tells the free where it came from.
 * Slice arrays and stacks are built from temporary slices.
 */
#include "os/mem_temp.h"

#include <string.h>

#include "base/event_log.h"
#include "base/halt.h"
#include "os/mem_obj.h"
#include "os/os_local.h"
#include "os/share_pool.h"

namespace {

using ziz_os::kMem2File;

// Fixed line numbers handed to the allocator with kMem2File, so these allocation sites keep their
// numbers when the code around them moves.
constexpr uint32_t kTreallocLine = 4114;
constexpr uint32_t kPageAlignedLine = 4176;
constexpr uint32_t kPageLine = 4189;
constexpr uint32_t kPopMinLine = 4989;

// Handed out by the stack pops before they look at the stack, so the caller's entry is overwritten
// even when the answer is MEM2_NO_DATA.
constexpr mem2_stack_entry kNoEntry = {0xFFFF, {0, 0}, 0xFFFFFFFFu};

uint8_t* elem_at(const mem2_slice* slice, uint32_t index, uint32_t elem_size)
{
    // Widening the index first keeps the product in 64 bits: index 70000 with 70000-byte elements
    // is 4.9e9, which would wrap in 32 bits.
    return slice->data + uint64_t{index} * elem_size;
}

/* Moves the cursor one element on, into the next slice (or none) past a
   slice's last index. */
void cursor_advance(mem2_arr* arr)
{
    if (++arr->cur_idx >= arr->cur->capacity) {
        arr->cur = arr->cur->next;
        arr->cur_idx = 0;
    }
}

void stack_enter(mem_ctx* ctx, mem2_stack* stack)
{
    // A null context, session or settings is accepted and simply gives a report value of 0.
    mem_sess* session = ctx != nullptr ? ctx->session : nullptr;
    const int32_t report =
        (session != nullptr && session->settings != nullptr) ? session->settings->wait_report : 0;
    os_mutex_enter_sess_wevt(session, &stack->mutex, &stack->mutex, MEM2_STACK_WAIT_KIND, report);
}

bool same_entry(const mem2_stack_entry& a, const mem2_stack_entry& b)
{
    // Compares field by field, so differing pad bytes do not make two entries unequal.
    return a.key == b.key && a.value == b.value;
}

}  // namespace

extern "C" {

void* mem2_talloc_with_flinfo(mem_ctx* ctx, uint64_t n, uint64_t* usable, const char* file,
                              uint32_t line)
{
    uint64_t* block = nullptr;
    // A length within 8 bytes of the 64-bit maximum would wrap to a tiny request once the tag is
    // added, so such a length skips the pool.
    if (n <= UINT64_MAX - MEM2_TALLOC_TAG_SIZE)
        block = static_cast<uint64_t*>(mem_malloc_ex(ctx, n + MEM2_TALLOC_TAG_SIZE, file, line));
    if (block != nullptr) {
        *block = MEM2_TALLOC_FROM_POOL;
        if (usable != nullptr)
            *usable = n;
        // The caller's memory starts 8 bytes into the block; mem2_tfree steps back by the same
        // amount to find the tag.
        return block + 1;
    }
    if (g_buf_page_size > 16 && n < g_buf_page_size - 16 - MEM2_TALLOC_TAG_SIZE &&
        g_mem2_hook.buf_page_get != nullptr) {
        block = static_cast<uint64_t*>(g_mem2_hook.buf_page_get(ctx));
        if (block != nullptr) {
            *block = MEM2_TALLOC_FROM_PAGE;
            // A page may offer far more than was asked for. With 8192-byte pages the caller learns
            // of 8168 usable bytes, whereas a pool block reports exactly n.
            if (usable != nullptr)
                *usable = g_buf_page_size - 24;
            return block + 1;
        }
    }
    zq_sys_halt("Out of memory at mem2_talloc", -1);
}

void mem2_tfree(mem_ctx* ctx, void* p)
{
    if (p == nullptr)
        return;
    // Only pointers from the temporary allocators may come here, because the word in front decides
    // which allocator gets the block back.
    uint64_t* block = static_cast<uint64_t*>(p) - 1;
    if (*block == MEM2_TALLOC_FROM_POOL)
        mem_free(ctx, block);
    else if (g_mem2_hook.buf_page_free != nullptr)
        g_mem2_hook.buf_page_free(ctx, block);
}

void* mem2_trealloc(mem_ctx* ctx, void* old, uint64_t new_len, uint64_t old_len,
                    uint64_t* usable)
{
    // The new block is obtained before the old one is released, so both exist during the copy. No
    // null check is needed, since the allocation either succeeds or halts.
    void* fresh = mem2_talloc_with_flinfo(ctx, new_len, usable, kMem2File, kTreallocLine);
    if (old != nullptr) {
        memcpy(fresh, old, old_len < new_len ? old_len : new_len);
        mem2_tfree(ctx, old);
    }
    return fresh;
}

void* mem2_page_alloc(mem_ctx* ctx, void** pair, uint64_t length, int32_t aligned)
{
    if (g_mem2_hook.buf_page_get != nullptr) {
        /* A page holds g_buf_page_size bytes after the two words. */
        if (length > g_buf_page_size)
            return nullptr;
        auto* page = static_cast<void**>(g_mem2_hook.buf_page_get(ctx));
        if (page == nullptr)
            return nullptr;
        // The returned area starts at the two words in front of the page, so the caller will
        // overwrite them. They are saved in pair and mem2_page_free puts them back. The aligned
        // argument plays no part on this path.
        pair[0] = page[-2];
        pair[1] = page[-1];
        return page - 2;
    }
    // A zero length counts as unaligned, which also keeps it out of the division below.
    const bool align = aligned == 1 && length > 0;
    if (align && length > UINT64_MAX / 2)
        return nullptr;
    auto* block = static_cast<uint8_t*>(mem_malloc_ex(ctx, align ? 2 * length : length, kMem2File,
                                                      align ? kPageAlignedLine : kPageLine));
    if (block == nullptr)
        return nullptr;
    // pair[0] keeps the start of the block, because the pointer returned may lie inside it and
    // could not be passed to mem_free.
    pair[0] = block;
    pair[1] = nullptr;
    if (!align)
        return block;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    // Rounds up to a multiple of length, which need not be a power of two. For a block at 1000 and
    // length 512, (1000 + 511) / 512 * 512 is 1024, an offset of 24. The offset is always below
    // length, so doubling the request leaves room for the full length.
    const uintptr_t rounded = (at + length - 1) / length * length;
    return block + (rounded - at);
}

void mem2_page_free(mem_ctx* ctx, void** pair, void* page)
{
    // The allocation chose its path by buf_page_get and this function chooses by buf_page_free, so
    // both hooks must be present or absent together, and stay so while a page is out.
    if (g_mem2_hook.buf_page_free == nullptr) {
        mem_free(ctx, pair[0]);
        return;
    }
    auto* words = static_cast<void**>(page);
    words[0] = pair[0];
    words[1] = pair[1];
    g_mem2_hook.buf_page_free(ctx, words + 2);
}

void mem2_arr_init(mem_ctx* /*ctx*/, mem2_arr* arr, int32_t n_per_slice, uint32_t elem_size)
{
    memset(arr, 0, sizeof *arr);
    arr->elem_size = elem_size;
    // The 56 bytes are the 24 that a page-backed temporary allocation loses plus the 32 of the
    // slice header. With 8192-byte pages and 8-byte elements this gives 1017.
    arr->page_elems = (elem_size != 0 && g_buf_page_size > 56)
                          ? static_cast<uint32_t>((g_buf_page_size - 56) / elem_size)
                          : 0;
    arr->n_per_slice = n_per_slice;
}

mem2_slice* mem2_arr_slice_new(mem_ctx* ctx, mem2_arr* arr)
{
    /* A slice holds at least one element, so that appending always moves. */
    const uint64_t wanted = arr->n_per_slice > 0 ? static_cast<uint64_t>(arr->n_per_slice) : 1;
    // Stands in for a zero element size so that the capacity division below is defined.
    const uint64_t elem_size = arr->elem_size != 0 ? arr->elem_size : 1;
    uint64_t usable = 0;
    auto* slice = static_cast<mem2_slice*>(mem2_talloc_with_flinfo(
        ctx, wanted * elem_size + MEM2_SLICE_HDR_SIZE, &usable, kMem2File, __LINE__));
    // Capacity follows the memory actually received, not the request. A pool block yields exactly
    // the wanted count, while a page-backed slice can hold more, so slices of one array may differ
    // in capacity.
    const uint64_t capacity = (usable - MEM2_SLICE_HDR_SIZE) / elem_size;
    slice->n_used = 0;
    slice->capacity = capacity > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(capacity);
    slice->data = reinterpret_cast<uint8_t*>(slice) + MEM2_SLICE_HDR_SIZE;
    slice->next = nullptr;
    // The new slice is linked behind the newest one; the cursor is left for the caller to move.
    slice->prev = arr->last;
    if (arr->last != nullptr)
        arr->last->next = slice;
    else
        arr->first = slice;
    arr->last = slice;
    arr->n_slices++;
    return slice;
}

int32_t mem2_arr_push(mem_ctx* ctx, mem2_arr* arr, const void* elem)
{
    if (arr->cur == nullptr) {
        // No cursor is fine only for an array without slices. If slices exist, reading has run the
        // cursor off the end and the push is refused.
        if (arr->cur_idx != 0 || arr->n_slices != 0)
            return -1;
        arr->cur = mem2_arr_slice_new(ctx, arr);
    }
    memcpy(elem_at(arr->cur, arr->cur_idx, arr->elem_size), elem, arr->elem_size);
    cursor_advance(arr);
    // A slice is added as soon as the last one fills, so after a successful push the cursor stands
    // on a free position. After pops, the cursor moves into slices that are still linked and
    // nothing is allocated.
    if (arr->cur == nullptr)
        arr->cur = mem2_arr_slice_new(ctx, arr);
    return 0;
}

int32_t mem2_arr_pop(mem_ctx* /*ctx*/, mem2_arr* arr, void* elem)
{
    if (arr->cur == nullptr)
        return MEM2_NO_DATA;
    if (arr->cur_idx == 0) {
        if (arr->cur->prev == nullptr)
            return MEM2_NO_DATA;
        // Stepping back sets the index one past the end, and the decrement below brings it to the
        // last element. The slice left behind stays linked for later pushes.
        arr->cur = arr->cur->prev;
        arr->cur_idx = arr->cur->capacity;
    }
    arr->cur_idx--;
    memcpy(elem, elem_at(arr->cur, arr->cur_idx, arr->elem_size), arr->elem_size);
    return 0;
}

void mem2_arr_rewind(mem2_arr* arr)
{
    arr->cur = arr->first;
    arr->cur_idx = 0;
}

int32_t mem2_arr_is_rewinded(mem2_arr* arr)
{
    return arr->cur == arr->first && arr->cur_idx == 0 ? 1 : 0;
}

uint32_t mem2_arr_fetch(mem_ctx* /*ctx*/, mem2_arr* arr, void* elem)
{
    if (arr->cur == nullptr)
        return MEM2_ARR_NO_INDEX;
    // The answer is the index within the current slice, so it restarts at 0 in each slice. Reading
    // runs to the slice's capacity, not to its fill count, and passing the last slice leaves no
    // cursor.
    const uint32_t index = arr->cur_idx;
    memcpy(elem, elem_at(arr->cur, index, arr->elem_size), arr->elem_size);
    cursor_advance(arr);
    return index;
}

void mem2_arr_cur(mem_ctx* /*ctx*/, mem2_arr* arr, void* elem)
{
    if (arr->cur != nullptr)
        memcpy(elem, elem_at(arr->cur, arr->cur_idx, arr->elem_size), arr->elem_size);
}

int32_t mem2_arr_next(mem2_arr* arr)
{
    // Refuses to leave the last position of the last slice, so unlike a fetch this step never
    // loses the cursor.
    if (arr->cur == nullptr ||
        (arr->cur->next == nullptr && arr->cur_idx + 1 >= arr->cur->capacity))
        return 0;
    cursor_advance(arr);
    return 1;
}

int32_t mem2_arr_cur_check(mem2_arr* arr, uint64_t position)
{
    if (arr->cur == nullptr)
        return 0;
    uint64_t before = 0;
    // Adds up the capacities in front of the cursor slice: with slices of 10, index 4 in the third
    // slice is position 24.
    for (const mem2_slice* s = arr->first; s != nullptr && s != arr->cur; s = s->next)
        before += s->capacity;
    return before + arr->cur_idx == position ? 1 : 0;
}

void* mem2_arr_get(mem2_arr* arr, uint64_t position)
{
    for (const mem2_slice* s = arr->first; s != nullptr; s = s->next) {
        // Each slice passed takes its capacity off the position: with slices of 10, position 23
        // becomes 13, then 3, and lands in the third slice.
        if (position < s->capacity)
            return elem_at(s, static_cast<uint32_t>(position), arr->elem_size);
        position -= s->capacity;
    }
    return nullptr;
}

int32_t mem2_arr_shrink(mem_ctx* ctx, mem2_arr* arr, uint64_t count)
{
    // count is the number of elements to give up, and only whole slices go, newest first, stopping
    // at the cursor slice. With four slices of 10, the cursor in the first and a count of 25, two
    // are freed and the remaining 5 are ignored.
    while (arr->last != nullptr && arr->last != arr->cur && count >= arr->last->capacity) {
        count -= arr->last->capacity;
        mem2_slice_free(ctx, arr, arr->last);
    }
    return 1;
}

void mem2_slice_free(mem_ctx* ctx, mem2_arr* arr, mem2_slice* slice)
{
    if (slice->prev != nullptr)
        slice->prev->next = slice->next;
    else
        arr->first = slice->next;
    if (slice->next != nullptr)
        slice->next->prev = slice->prev;
    else
        arr->last = slice->prev;
    arr->n_slices--;
    // The slice is already unlinked here, so the rewind picks the new first slice, or none, and
    // not the one about to be freed.
    if (arr->cur == slice)
        mem2_arr_rewind(arr);
    mem2_tfree(ctx, slice);
}

void mem2_arr_clear(mem_ctx* ctx, mem2_arr* arr)
{
    // The oldest slice is kept for reuse, and the cursor ends at its start.
    while (arr->last != nullptr && arr->last != arr->first)
        mem2_slice_free(ctx, arr, arr->last);
    if (arr->first != nullptr)
        arr->first->n_used = 0;
    mem2_arr_rewind(arr);
}

void mem2_arr_destroy(mem_ctx* ctx, mem2_arr* arr)
{
    while (arr->last != nullptr)
        mem2_slice_free(ctx, arr, arr->last);
    // With the last slice gone, the cursor, index and slice count are all back to zero, which lets
    // a later push start afresh.
    mem2_arr_rewind(arr);
}

mem2_slice* mem2_arr_last_slice(mem2_arr* arr) { return arr->last; }

int32_t mem2_arr_is_empty(mem2_arr* arr)
{
    // Goes by n_used, which push and pop do not change, so it reflects only what the array's user
    // recorded. An array without slices is both empty and full.
    for (const mem2_slice* s = arr->first; s != nullptr; s = s->next)
        if (s->n_used != 0)
            return 0;
    return 1;
}

int32_t mem2_arr_is_full(mem2_arr* arr)
{
    for (const mem2_slice* s = arr->first; s != nullptr; s = s->next)
        if (s->n_used != s->capacity)
            return 0;
    return 1;
}

uint64_t mem2_arr_get_size(mem2_arr* arr)
{
    uint64_t size = 0;
    for (const mem2_slice* s = arr->first; s != nullptr; s = s->next)
        size += s->n_used;
    return size;
}

void mem2_stack_init(mem_ctx* ctx, mem2_stack* stack, int32_t n_per_slice)
{
    stack->count = 0;
    mem2_arr_init(ctx, &stack->arr, n_per_slice, sizeof(mem2_stack_entry));
    os_mutex2_create(&stack->mutex);
    os_mutex2_set_level(&stack->mutex, MEM2_STACK_MUTEX_LEVEL);
    // Set last, once the array and the mutex are ready, because the other stack calls test it
    // before they lock.
    stack->on = 1;
}

void mem2_stack_destroy(mem_ctx* ctx, mem2_stack* stack)
{
    if (stack->on == 0)
        return;
    // Clearing the flag first makes a repeated destroy do nothing and turns later pushes and pops
    // away before they touch the freed mutex.
    stack->on = 0;
    mem2_arr_destroy(ctx, &stack->arr);
    os_mutex2_free(&stack->mutex);
}

void mem2_stack_clear(mem_ctx* ctx, mem2_stack* stack)
{
    mem2_arr_clear(ctx, &stack->arr);
    stack->count = 0;
}

uint32_t mem2_stack_get_size(mem2_stack* stack)
{
    if (stack->on == 0)
        return 0;
    os_mutex2_enter_inline(&stack->mutex);
    const uint32_t count = stack->count;
    os_mutex2_exit_inline(&stack->mutex);
    return count;
}

int32_t mem2_stack_push_low(mem_ctx* ctx, mem2_stack* stack, const mem2_stack_entry* entry)
{
    // Does no locking: the caller holds the stack's mutex, as push and the smallest pop do. The
    // count rises only if the entry was stored.
    const int32_t result = mem2_arr_push(ctx, &stack->arr, entry);
    if (result == 0)
        stack->count++;
    return result;
}

int32_t mem2_stack_push(mem_ctx* ctx, mem2_stack* stack, const mem2_stack_entry* entry)
{
    // A push to a stack that is off drops the entry and still answers 0.
    if (stack->on == 0)
        return 0;
    stack_enter(ctx, stack);
    mem2_stack_push_low(ctx, stack, entry);
    os_mutex2_exit_inline(&stack->mutex);
    return 0;
}

int32_t mem2_stack_pop(mem_ctx* ctx, mem2_stack* stack, mem2_stack_entry* entry)
{
    *entry = kNoEntry;
    if (stack->on == 0)
        return MEM2_NO_DATA;
    stack_enter(ctx, stack);
    int32_t result = MEM2_NO_DATA;
    if (stack->count != 0) {
        stack->count--;
        result = mem2_arr_pop(ctx, &stack->arr, entry);
    }
    os_mutex2_exit_inline(&stack->mutex);
    return result;
}

int32_t mem2_stack_pop_min(mem_ctx* ctx, mem2_stack* stack, mem2_stack_entry* entry)
{
    *entry = kNoEntry;
    if (stack->on == 0)
        return MEM2_NO_DATA;
    stack_enter(ctx, stack);
    const uint32_t count = stack->count;
    if (count == 0) {
        os_mutex2_exit_inline(&stack->mutex);
        return MEM2_NO_DATA;
    }
    auto* all = static_cast<mem2_stack_entry*>(
        mem_malloc_ex(ctx, uint64_t{count} * sizeof(mem2_stack_entry), kMem2File, kPopMinLine));
    if (all == nullptr) {
        // The plain pop takes the mutex itself, so it is released first. Another thread may empty
        // the stack in between, and then the fallback answers MEM2_NO_DATA.
        os_mutex2_exit_inline(&stack->mutex);
        elog_report_ex(ELOG_WARNING, "mem2_stack_pop_min out of memory, pop stack top");
        return mem2_stack_pop(ctx, stack, entry);
    }
    /* Top first; the strictly smallest wins, so the one nearest the top
       among equal values. */
    uint32_t popped = 0;
    uint32_t chosen = 0;
    while (popped < count && mem2_arr_pop(ctx, &stack->arr, &all[popped]) == 0) {
        if (all[popped].value < all[chosen].value)
            chosen = popped;
        popped++;
    }
    *entry = all[chosen];
    // The array has been drained, and each push below counts its entry again. The pushes refill
    // slices that are still linked.
    stack->count = 0;
    for (uint32_t i = 0; i < popped; ++i)
        if (!same_entry(all[i], *entry))
            mem2_stack_push_low(ctx, stack, &all[i]);
    os_mutex2_exit_inline(&stack->mutex);
    mem_free(ctx, all);
    return 0;
}

}  // extern "C"
