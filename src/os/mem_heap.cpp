/* Region heaps: bump allocation in a chain of blocks whose sizes double up
   to 64 MiB and stay 300 bytes under a power of two, so that they fill the
   pools' allocator classes. Marks give back everything allocated later; the
   registry of live heaps serves leak checks. Under AddressSanitizer the
   bytes of a block that are not handed out are poisoned. */
#include "os/mem_heap.h"
#include "base/sanitizers.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "base/console.h"
#include "base/halt.h"
#include "os/mem_obj.h"
#include "os/os_local.h"
#include "os/os_memory.h"
#include "os/share_pool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// Hands out memory from a heap by advancing an offset in its newest block, and gives it back only
// in bulk: down to a mark, down to the empty first block, or all at once. The heap is its own
// first block, whose header carries the chain, the owner to charge and the source of later blocks.
// A request that does not fit adds a block to the chain. With magic on, allocations sit in frames
// whose canaries later calls verify. Live heaps can be listed in hashed buckets, one mutex each.
mem_heap_info g_heap_info;

namespace {

using ziz_os::bytes;
using ziz_os::charge;

constexpr const char* kHeapFile = "pub/heap";
constexpr uint32_t kRegLine = 232;
constexpr uint32_t kHeaderSize = MEM_HEAP_HDR_SIZE;
/* Length of a block laid out in a caller buffer of unknown size. */
constexpr uint32_t kUnboundedLen = 4294967280u;
constexpr uint64_t kOneGiB = 1ull << 30;
constexpr uint32_t kRegistryMix = 0x62946A4Fu;

constexpr uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

/* The caller-buffer block of unknown length is never poisoned: its end is
   not ours to mark. */
[[maybe_unused]] bool poisonable(const mem_heap* b) { return !(b->is_caller_buf && b->len == kUnboundedLen); }

void poison(const mem_heap* b, void* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    if (n != 0 && poisonable(b))
        ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)b, (void)p, (void)n;
#endif
}

void unpoison(const mem_heap* b, void* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    if (n != 0 && poisonable(b))
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)b, (void)p, (void)n;
#endif
}

/* Canaries lie in poisoned bytes: they are read and written past the
   sanitizer, which guards them for the caller. */
__attribute__((no_sanitize_address, noinline)) uint32_t guard_read(const uint8_t* p)
{
    const volatile uint8_t* q = p;
    uint8_t raw[4] = {q[0], q[1], q[2], q[3]};
    uint32_t v;
    memcpy(&v, raw, sizeof v);
    return v;
}

__attribute__((no_sanitize_address, noinline)) void guard_write(uint8_t* p, uint32_t v)
{
    uint8_t raw[4];
    memcpy(raw, &v, sizeof v);
    volatile uint8_t* q = p;
    for (int i = 0; i < 4; ++i)
        q[i] = raw[i];
}

uint32_t canary_of(const void* frame)
{
    // The canary depends on bits 8 to 23 of the frame's address: a frame at 0x7f0000123458 adds
    // 0x1234 to the constant. It must therefore be computed from the frame's start, both when
    // writing and when checking.
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(frame) >> 8) & 0xFFFF) +
           static_cast<uint32_t>(MEM_HEAP_MAGIC);
}

[[noreturn]] void magic_failed(int32_t line)
{
    aq_fprintf_inner(stderr, "Server MAGIC check error at file :%s line:%d\n", kHeapFile, line);
    aq_fprintf_inner(stderr, "System Halt!\n");
    abort();
}

/* The block as its pool knows it (header + 56), for the slack record. Only
   blocks handed out by a pool have one. */
bool from_pool(mem_heap* b)
{
    // These flags are asked before the source, because a heap's first block carries the source for
    // growth even when it lies in a caller buffer or a host page.
    if (b->is_caller_buf || b->is_os || b->is_buf_page)
        return false;
    const rt_memobj* src = b->source;
    if (src == nullptr || src->kind == RT_MEMOBJ_POOL)
        return true;
    return src->kind == RT_MEMOBJ_DUAL && !mem_heap_is_in_heap(src->heap, b);
}

void check_word_verify(mem_heap* b)
{
    // A null check_word turns the check off for this block. With one set, a block that did not
    // come from a pool is compared against null and halts.
    if (b->check_word == nullptr)
        return;
    void* found = nullptr;
    if (from_pool(b))
        found = mem2_xcode_read(reinterpret_cast<uint8_t*>(mem2_blk_get(b)) + MEM2_BLK_HDR_SIZE);
    if (found != b->check_word)
        zq_sys_halt("mem_heap_xcode check failed!", -1);
}

void check_frames(mem_heap* b, uint32_t from, uint32_t to)
{
    if (to > from)
        mem_heap_check_magic(bytes(b) + from, to - from);
}

/* Lays a block over a host buffer page spanning `span` bytes. */
mem_heap* lay_buf_page(void* page, uint64_t span, int32_t zero_fill, int32_t magic)
{
    auto* b = static_cast<mem_heap*>(page);
    uint32_t len = static_cast<uint32_t>((span - 9) & ~uint64_t{7});
    if (zero_fill)
        memset(page, 0, len);
    mem_heap_block_init_low(b, len, nullptr, zero_fill, magic);
    b->is_buf_page = 1;
    poison(b, bytes(b) + kHeaderSize, len - kHeaderSize);
    return b;
}

/* A buffer page for a need of w bytes, or NULL. */
mem_heap* buf_page_block(mem_ctx* ctx, uint64_t w, uint64_t reserve, int32_t zero_fill,
                         int32_t magic, bool must_fit)
{
    if (g_mem2_hook.buf_page_get == nullptr || g_buf_page_size < 144 || w > g_buf_page_size - 144)
        return nullptr;
    void* page = g_mem2_hook.buf_page_get(ctx);
    if (page == nullptr)
        return nullptr;
    uint64_t span = g_buf_page_size - reserve;
    uint64_t len = (span - 9) & ~uint64_t{7};
    /* A growth page must hold the need it was taken for, or the allocation
       would run past the page. */
    if (len < kHeaderSize + 8 || (must_fit && len - kHeaderSize < w)) {
        if (g_mem2_hook.buf_page_free != nullptr)
            g_mem2_hook.buf_page_free(ctx, page);
        return nullptr;
    }
    return lay_buf_page(page, span, zero_fill, magic);
}

void release_block(mem_ctx* ctx, mem_heap* b)
{
    unpoison(b, b, b->len);
    // Blocks from the OS and pages added by growth also have a null source, so their flags must be
    // tested before it; otherwise they would go to mem_free. A caller's buffer is not freed at
    // all.
    if (b->is_caller_buf)
        return;
    if (b->is_buf_page) {
        if (g_mem2_hook.buf_page_free != nullptr)
            g_mem2_hook.buf_page_free(ctx, b);
    } else if (b->is_os) {
        os_free(b);
    } else if (b->source == nullptr) {
        mem_free(ctx, b);
    } else if (b->source->free != nullptr) {
        rt_memobj* src = b->source;
        src->free(ctx, src->target, b);
    }
}

uint32_t bucket_of(const void* key)
{
    // Only the address goes into the hash, so registering, removing and searching a heap meet in
    // the same bucket.
    return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) ^ kRegistryMix) %
           MEM_HEAP_N_BUCKETS;
}

// The acquire load pairs with the release store in mem_heap_lst_init: a thread that reads 1 also
// sees the bucket mutexes and lists made before it.
bool registry_up() { return __atomic_load_n(&g_heap_info.mutexes_made, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

extern "C" {

// Rounds the request to 8, adds the header and takes the next power of two, c. If the rounded
// request plus 428 is below c, the size is c - 300; otherwise it is 212 for a c up to 300, else 2c
// - 300. For c = 2048, a request of 1616 gives 1748 (2044 is below 2048), while 1624 gives 3796.
// From 1 GiB up, the sum is returned without this step.
uint64_t mem_heap_calc_block_size(uint64_t request)
{
    uint64_t b = round8(request);
    uint64_t s = b + kHeaderSize;
    if (s >= kOneGiB)
        return s;
    uint64_t c = std::bit_ceil(s);
    if (b + 428 < c)
        return c - 300;
    if (c <= 300)
        return 212;
    return 2 * c - 300;
}

// Offsets in a block count from its own address, header included, so an empty block has used equal
// to start. Only the header is written here; a caller that wants zeroed memory clears the block
// first, because clearing it afterwards would wipe these fields.
void mem_heap_block_init_low(mem_heap* block, uint32_t length, rt_memobj* source,
                             int32_t zero_fill, int32_t magic)
{
    memset(block, 0, sizeof *block);
    block->n_blocks = 1;
    block->first = block;
    block->current = block;
    block->len = length;
    block->used = kHeaderSize;
    block->last = kHeaderSize;
    block->start = kHeaderSize;
    block->zero_fill = zero_fill != 0;
    block->magic = magic != 0;
    block->source = source;
}

mem_heap* mem_heap_block_create_low(mem_ctx* ctx, rt_memobj* source, uint64_t request,
                                    int32_t zero_fill, int32_t magic)
{
    uint64_t size = mem_heap_calc_block_size(request);
    if (size > UINT32_MAX)
        return nullptr;
    void* p = source == nullptr
                  ? mem_malloc_ex(ctx, size, kHeapFile, __LINE__)
                  : source->alloc(ctx, source->target, size, kHeapFile, __LINE__);
    if (p == nullptr)
        return nullptr;
    auto* b = static_cast<mem_heap*>(p);
    if (zero_fill)
        memset(p, 0, size);
    mem_heap_block_init_low(b, static_cast<uint32_t>(size), source, zero_fill, magic);
    // Only memory from a pool can be asked for these two marks; a block that a dual source took
    // from its own heap is left out.
    if (source != nullptr && (source->kind == RT_MEMOBJ_POOL ||
                              (source->kind == RT_MEMOBJ_DUAL &&
                               !mem_heap_is_in_heap(source->heap, p)))) {
        mem2_pool* pool = nullptr;
        b->is_bak = mem2_is_from_bak_pool(p) != 0;
        b->is_extra = mem2_from_flag_get(p, &pool) == MEM2_FROM_EXTRA;
    }
    poison(b, bytes(b) + kHeaderSize, size - kHeaderSize);
    return b;
}

mem_heap* mem_heap_block_create_low_from_os(uint64_t request, int32_t zero_fill, int32_t magic)
{
    uint64_t size = mem_heap_calc_block_size(request);
    if (size > UINT32_MAX)
        return nullptr;
    void* p = os_malloc(size);
    if (p == nullptr)
        return nullptr;
    auto* b = static_cast<mem_heap*>(p);
    if (zero_fill)
        memset(p, 0, size);
    mem_heap_block_init_low(b, static_cast<uint32_t>(size), nullptr, zero_fill, magic);
    b->is_os = 1;
    poison(b, bytes(b) + kHeaderSize, size - kHeaderSize);
    return b;
}

mem_heap* mem_heap_create_low2(mem_ctx* ctx, void* owner, rt_memobj* source, uint32_t first_size,
                               void* caller_buf, const char* file, uint32_t line,
                               int32_t zero_fill, int32_t reg_flag)
{
    const mem_sess* sess = ctx != nullptr ? ctx->session : nullptr;
    // Frames are used only when the session's check level is above 1. The choice holds for the
    // heap's whole life, since blocks added later take it over from the heap.
    int32_t magic = sess != nullptr && sess->settings != nullptr &&
                    sess->settings->heap_check_level > 1;
    mem_heap* heap = nullptr;
    if (caller_buf != nullptr) {
        uintptr_t raw = reinterpret_cast<uintptr_t>(caller_buf);
        uintptr_t aligned = (raw + 7) & ~uintptr_t{7};
        uint64_t len = kUnboundedLen;
        if (first_size != 0) {
            /* A buffer too small for the header and one step is refused
               rather than written past. */
            if (first_size < 9 + kHeaderSize + 8)
                return nullptr;
            // Aligning the start can cost 7 bytes, which this length allows for: with first_size
            // 1000 it is 991 rounded down to 984, so the block ends at most 991 bytes into the
            // buffer.
            len = (first_size - 9) & ~uint64_t{7};
        }
        heap = reinterpret_cast<mem_heap*>(aligned);
        if (zero_fill && len != kUnboundedLen)
            memset(heap, 0, len);
        mem_heap_block_init_low(heap, static_cast<uint32_t>(len), nullptr, zero_fill, magic);
        heap->is_caller_buf = 1;
        poison(heap, bytes(heap) + kHeaderSize, len - kHeaderSize);
    } else {
        uint64_t request = first_size != 0 ? first_size : 64;
        heap = mem_heap_block_create_low(ctx, source, request, zero_fill, magic);
        if (heap == nullptr)
            heap = buf_page_block(ctx, request, 24, zero_fill, magic, false);
        if (heap == nullptr)
            return nullptr;
    }
    /* Growth runs the block step with the creator's source, whatever
       memory the first block lies in. */
    heap->source = source;
    heap->n_blocks = 1;
    heap->first = heap;
    heap->current = heap;
    heap->prev = heap->next = nullptr;
    heap->total = heap->len;
    heap->owner = owner;
    heap->ctx = ctx;
    heap->jump = nullptr;
    heap->no_growth = 0;
    // Growth may fall back on host pages only when the first block is one.
    heap->buf_page_allowed = heap->is_buf_page;
    if (!heap->is_caller_buf)
        charge(owner, heap->len);
    if (reg_flag)
        heap->reg = mem_heap_reg(ctx, file, line, heap);
    return heap;
}

mem_heap* mem_heap_create_low(mem_ctx* ctx, void* owner, rt_memobj* source, uint32_t first_size,
                              void* caller_buf, const char* file, uint32_t line,
                              int32_t zero_fill)
{
    return mem_heap_create_low2(ctx, owner, source, first_size, caller_buf, file, line,
                                zero_fill, 1);
}

// Builds a frame of opening canary, length, the caller's bytes and closing canary, 12 bytes more
// than asked: 10 bytes take 22, and the next frame starts 24 further on. The frame has to lie in
// the heap's current block, whose poison is lifted for the caller's bytes alone; a null heap skips
// that step.
void* mem_heap_make_magic(mem_heap* heap, void* frame, uint32_t length)
{
    auto* f = static_cast<uint8_t*>(frame);
    uint32_t canary = canary_of(f);
    guard_write(f, canary);
    guard_write(f + 4, length);
    guard_write(f + 8 + length, canary);
    if (heap != nullptr)
        unpoison(heap->current, f + 8, length);
    return f + 8;
}

// The range must begin at a frame and end where a frame's rounded size ends, because each stored
// length leads to the next frame. The function returns 1 or, on damage, not at all.
int32_t mem_heap_check_magic(void* start, uint64_t length)
{
    auto* p = static_cast<uint8_t*>(start);
    uint8_t* end = p + length;
    while (p < end) {
        uint32_t canary = canary_of(p);
        if (end - p < 12 || guard_read(p) != canary)
            magic_failed(537);
        uint64_t n = guard_read(p + 4);
        // The stored length is tested against the range before it is used to find the closing
        // canary, as a damaged length could point far outside the block.
        if (n > static_cast<uint64_t>(end - p) - 12 || guard_read(p + 8 + n) != canary)
            magic_failed(549);
        p += round8(n + 12);
    }
    return 1;
}

mem_heap* mem_heap_add_block_low(mem_ctx* ctx, mem_heap* heap, uint64_t need)
{
    mem_heap* cur = heap->current;
    // Doubles the newest block, not the heap's total: after a block of 1748 bytes the request is
    // 3496, up to the growth limit.
    uint64_t request = std::min<uint64_t>(2ull * cur->len, MEM_HEAP_GROW_MAX);
    if (request < need)
        request = need + kHeaderSize;
    mem_heap* b = mem_heap_block_create_low(ctx, heap->source, request, heap->zero_fill,
                                            heap->magic);
    if (b == nullptr && heap->buf_page_allowed) {
        b = buf_page_block(ctx, need, 16, heap->zero_fill, heap->magic, true);
        if (b != nullptr)
            b->owner = heap->owner;
    }
    // The chain, the totals and the charge are still unchanged here, so a failed growth leaves the
    // heap as it was.
    if (b == nullptr)
        return nullptr;
    b->prev = cur;
    cur->next = b;
    heap->current = b;
    heap->n_blocks += 1;
    heap->total += b->len;
    if (b->is_bak)
        heap->is_bak = 1;
    if (b->is_extra)
        heap->is_extra = 1;
    charge(heap->owner, b->len);
    return b;
}

void* mem_heap_alloc_low(mem_ctx* ctx, mem_heap* heap, uint32_t length, uint32_t unused,
                         const char* file, uint32_t line)
{
    (void)unused, (void)file, (void)line;
    if (heap == nullptr)
        return nullptr;
    // A length of 0 takes one byte, so that two such allocations still get different addresses.
    uint32_t n = length != 0 ? length : 1;
    uint64_t need = heap->magic ? round8(uint64_t{n} + 12) : round8(n);
    mem_heap* b = heap->current;
    if (b->used + need > MEM_HEAP_MAX_USED)
        return nullptr;
    if (heap->magic) {
        check_word_verify(b);
        // Only the newest frame is verified on each call, so the cost does not rise with the
        // number of frames. When the current block is empty, the newest frame of the block before
        // it is checked instead.
        if (b->used > b->start)
            check_frames(b, b->last, b->used);
        else if (b->prev != nullptr)
            check_frames(b->prev, b->prev->last, b->prev->used);
    }
    if (b->used + need > b->len) {
        b = heap->no_growth ? nullptr : mem_heap_add_block_low(ctx, heap, need);
        if (b == nullptr) {
            // longjmp does not come back here, so the function that filled the jump buffer must
            // still be running when an allocation fails.
            if (heap->jump != nullptr)
                longjmp(*static_cast<jmp_buf*>(heap->jump), MEM_HEAP_OOM_JUMP);
            return nullptr;
        }
    }
    uint8_t* at = bytes(b) + b->used;
    void* answer;
    if (heap->magic) {
        b->last = b->used;
        answer = mem_heap_make_magic(heap, at, n);
    } else {
        // Only the n bytes asked for are opened; the padding up to the next multiple of 8 stays
        // poisoned, so under the sanitizer a small overrun is reported.
        unpoison(b, at, n);
        answer = at;
    }
    b->used += static_cast<uint32_t>(need);
    return answer;
}

char* mem_heap_strdup(mem_ctx* ctx, mem_heap* heap, const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text) + 1;
    if (n > UINT32_MAX)
        return nullptr;
    auto* copy = static_cast<char*>(
        mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(n), 0, kHeapFile, __LINE__));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

// The answer serves as a mark for mem_heap_free_heap_top. It holds only until the heap is given
// back below it or freed.
void* mem_heap_get_heap_top(mem_heap* heap)
{
    mem_heap* b = heap->current;
    return bytes(b) + b->used;
}

// The block may be the heap itself, when mem_heap_free releases the first one. Everything that
// reads or writes the heap therefore comes before release_block, and in that case the caller must
// not touch the heap afterwards.
void mem_heap_block_free(mem_ctx* ctx, mem_heap* heap, mem_heap* block)
{
    if (block->prev != nullptr)
        block->prev->next = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;
    if (heap->current == block)
        heap->current = block->prev;
    heap->n_blocks -= 1;
    heap->total -= block->len;
    if (block->magic) {
        check_word_verify(block);
        check_frames(block, block->start, block->used);
    }
    charge(heap->owner, -static_cast<int64_t>(block->len));
    release_block(ctx, block);
}

// Answers the bytes given back: the full length of each released block, plus the part rewound in
// the block that holds the mark. A mark equal to the current top answers 0. In a heap with magic,
// the mark must be a frame boundary.
uint64_t mem_heap_free_heap_top(mem_ctx* ctx, mem_heap* heap, void* mark)
{
    auto* m = static_cast<uint8_t*>(mark);
    mem_heap* cur = heap->current;
    if (m == bytes(cur) + cur->used)
        return 0;
    // The upper bound is inclusive, because a mark taken just before the heap grew equals the old
    // block's top. The strict lower bound keeps out a block that happens to start at that same
    // address.
    auto contains = [m](mem_heap* b) { return m > bytes(b) && m <= bytes(b) + b->used; };
    /* A mark that lies in no block of the heap gives nothing back. */
    mem_heap* target = cur;
    while (target != nullptr && !contains(target))
        target = target->prev;
    if (target == nullptr)
        return 0;
    uint64_t answer = 0;
    for (mem_heap* b = cur; b != target;) {
        mem_heap* older = b->prev;
        check_word_verify(b);
        answer += b->len;
        mem_heap_block_free(ctx, heap, b);
        b = older;
    }
    check_word_verify(target);
    uint32_t off = static_cast<uint32_t>(m - bytes(target));
    uint32_t back = target->used - off;
    if (target->magic) {
        // The frames being given back are verified while used still covers them. Moving last to
        // the new top then leaves the next allocation no stale frame to check.
        check_frames(target, off, target->used);
        target->last = off;
    }
    target->used = off;
    // A later block left empty is released and counts with its full length. The first block stays,
    // because the heap's own header lies in it.
    if (target != heap && target->used == target->start) {
        answer += target->len;
        mem_heap_block_free(ctx, heap, target);
        return answer;
    }
    // Allocations are not cleared one by one, so the bytes given back must be zeroed here for
    // their next use. They are unpoisoned first, since padding and canaries among them are still
    // poisoned.
    if (target->zero_fill) {
        unpoison(target, m, back);
        memset(m, 0, back);
    }
    poison(target, m, back);
    return answer + back;
}

uint64_t mem_heap_empty(mem_ctx* ctx, mem_heap* heap)
{
    return mem_heap_free_heap_top(ctx, heap, bytes(heap) + heap->start);
}

void mem_heap_free(mem_ctx* ctx, mem_heap* heap)
{
    if (heap == nullptr)
        return;
    // The registry entry goes first, so that a walk over the live lists cannot meet a heap whose
    // blocks are already released.
    mem_heap_unreg(ctx, heap);
    while (heap->current != heap)
        mem_heap_block_free(ctx, heap, heap->current);
    // A first block in a caller's buffer bypasses mem_heap_block_free, since it was not charged
    // and its memory stays with the caller. The frame check done there is therefore made here.
    if (heap->is_caller_buf) {
        if (heap->magic)
            check_frames(heap, heap->start, heap->used);
        unpoison(heap, heap, heap->len);
        return;
    }
    mem_heap_block_free(ctx, heap, heap);
}

// Only bytes between start and used count, so a pointer to a block header or to space already
// given back answers 0.
int32_t mem_heap_is_in_heap(mem_heap* heap, const void* p)
{
    if (heap == nullptr)
        return 0;
    auto* q = static_cast<const uint8_t*>(p);
    for (mem_heap* b = heap->current; b != nullptr; b = b->prev)
        if (q >= bytes(b) + b->start && q < bytes(b) + b->used)
            return 1;
    return 0;
}

uint32_t mem_heap_get_size(mem_heap* heap) { return static_cast<uint32_t>(heap->total); }

uint64_t mem_heap_get_size2(mem_heap* heap) { return heap->total; }

uint64_t mem_heap_get_used(mem_heap* heap)
{
    // The sum includes each block's header, because used starts at the header size, and with magic
    // also the frames' extra bytes.
    uint64_t sum = 0;
    for (mem_heap* b = heap->current; b != nullptr; b = b->prev)
        sum += b->used;
    return sum;
}

int32_t mem_heap_mem_overflow(mem_heap* heap) { return heap->is_bak; }

void* mem_heap_set_stmt(mem_ctx* ctx, mem_heap* heap, void* owner)
{
    (void)ctx;
    // A caller's buffer was not charged and must not be moved either: with a buffer block of 984
    // bytes and one added block of 1748, total is 2732 and 1748 is moved.
    uint64_t size = heap->total - (heap->is_caller_buf ? heap->len : 0);
    void* previous = heap->owner;
    heap->owner = owner;
    /* Moving from one owner to another moves the charge too, so that the
       later frees credit the owner that was charged. */
    if (previous != nullptr && previous != owner)
        charge(previous, -static_cast<int64_t>(size));
    if (owner != nullptr && owner != previous)
        charge(owner, static_cast<int64_t>(size));
    return previous;
}

int32_t mem_heap_validate(mem_ctx* ctx, mem_heap* heap)
{
    (void)ctx;
    if (heap == nullptr || !heap->magic)
        return 1;
    for (mem_heap* b = heap->current; b != nullptr; b = b->prev)
        check_frames(b, b->start, b->used);
    return 1;
}

int32_t mem_heap_block_check(mem_heap* heap, int32_t unused)
{
    (void)unused;
    mem_heap* b = heap->current;
    // Looks at no more than the 11 newest blocks, i from 0 to 10; mem_heap_validate walks the
    // whole chain.
    for (int i = 0; i <= 10 && b != nullptr; ++i, b = b->prev) {
        check_word_verify(b);
        if (heap->magic)
            check_frames(b, b->start, b->used);
    }
    return 1;
}

void mem_heap_info_show(mem_heap* heap)
{
    uint64_t size = 0, free_bytes = 0, used = 0;
    int32_t number = 1;
    // Follows next from the block passed in, so the whole heap is shown only when that is the
    // first block. The value printed as blk_free is the offset where free space begins.
    for (mem_heap* b = heap; b != nullptr; b = b->next, ++number) {
        aq_fprintf_inner(stdout, "mem_blk info<%d>: blk_len = %d, blk_start = %d, blk_free = %d\n",
                         number, static_cast<int>(b->len), static_cast<int>(b->start),
                         static_cast<int>(b->used));
        size += b->len;
        free_bytes += b->len - b->used;
        used += b->used;
    }
    aq_fprintf_inner(stdout, "heap_size = %d, blk_cnt = %d, heap_free = %d; heap_used = %d\n",
                     static_cast<int>(size), heap->n_blocks, static_cast<int>(free_bytes),
                     static_cast<int>(used));
}

/* ---- the registry of live heaps ---- */

int32_t mem_heap_lst_init(mem_ctx* ctx, int32_t flag)
{
    (void)ctx;
    if (!registry_up()) {
        for (mem_heap_bucket& b : g_heap_info.buckets) {
            os_mutex2_create(&b.mutex);
            b.live = b.spare = nullptr;
            b.n_live = b.n_spare = 0;
        }
        __atomic_store_n(&g_heap_info.mutexes_made, 1, __ATOMIC_RELEASE);
    }
    if (flag == 1)
        mem_heap_info_reinit(ctx);
    return 1;
}

int32_t mem_heap_lst_deinit(mem_ctx* ctx)
{
    mem_heap_info_deinit(ctx);
    if (!registry_up())
        return 1;
    for (mem_heap_bucket& b : g_heap_info.buckets) {
        os_mutex2_enter_inline(&b.mutex);
        /* Live entries are detached from their heaps too, so that no heap
           keeps an entry that is gone. */
        mem_heap_node* lists[2] = {b.live, b.spare};
        // The lists are taken over under the lock and freed after it, so the memory calls run
        // without the bucket held.
        b.live = b.spare = nullptr;
        b.n_live = b.n_spare = 0;
        os_mutex2_exit_inline(&b.mutex);
        for (mem_heap_node* node : lists) {
            while (node != nullptr) {
                mem_heap_node* next = node->next;
                if (node->heap != nullptr && node->heap->reg == node)
                    node->heap->reg = nullptr;
                heap_node_free(ctx, node);
                node = next;
            }
        }
        os_mutex2_free(&b.mutex);
    }
    __atomic_store_n(&g_heap_info.mutexes_made, 0, __ATOMIC_RELEASE);
    return 1;
}

void mem_heap_info_reinit(mem_ctx* ctx)
{
    (void)ctx;
    __atomic_store_n(&g_heap_info.enabled, 1, __ATOMIC_RELAXED);
}

void mem_heap_info_deinit(mem_ctx* ctx)
{
    (void)ctx;
    __atomic_store_n(&g_heap_info.enabled, 0, __ATOMIC_RELAXED);
}

int32_t mem_heap_get_inited(mem_ctx* ctx)
{
    (void)ctx;
    return __atomic_load_n(&g_heap_info.enabled, __ATOMIC_RELAXED);
}

// A non-null key wins over the bucket number, which is otherwise reduced to the valid range.
// mem_heap_lst_exit must get the same arguments, or it would release another bucket's mutex.
void mem_heap_lst_enter(const void* key, uint32_t bucket)
{
    uint32_t i = key != nullptr ? bucket_of(key) : bucket % MEM_HEAP_N_BUCKETS;
    os_mutex2_enter_inline(&g_heap_info.buckets[i].mutex);
}

void mem_heap_lst_exit(const void* key, uint32_t bucket)
{
    uint32_t i = key != nullptr ? bucket_of(key) : bucket % MEM_HEAP_N_BUCKETS;
    os_mutex2_exit_inline(&g_heap_info.buckets[i].mutex);
}

// A null answer means the heap is not listed, because registration is off or there was no memory
// for an entry; the heap works without one. The file pointer is stored as given, so its string
// must outlive the entry.
mem_heap_node* mem_heap_reg(mem_ctx* ctx, const char* file, uint32_t line, mem_heap* heap)
{
    if (!mem_heap_get_inited(ctx) || !registry_up())
        return nullptr;
    mem_heap_bucket& b = g_heap_info.buckets[bucket_of(heap)];
    os_mutex2_enter_inline(&b.mutex);
    mem_heap_node* node = b.spare;
    if (node != nullptr) {
        b.spare = node->next;
        b.n_spare -= 1;
    } else {
        node = static_cast<mem_heap_node*>(mem_malloc_ex(ctx, sizeof *node, kHeapFile, kRegLine));
    }
    if (node != nullptr) {
        node->file = file;
        node->line = line;
        node->pad = 0;
        node->heap = heap;
        node->prev = nullptr;
        node->next = b.live;
        if (b.live != nullptr)
            b.live->prev = node;
        b.live = node;
        b.n_live += 1;
        heap->reg = node;
    }
    os_mutex2_exit_inline(&b.mutex);
    return node;
}

/* An entry is removed whenever its heap has one, also after the registry
   was switched off, so that no entry outlives its heap. */
void mem_heap_unreg(mem_ctx* ctx, mem_heap* heap)
{
    mem_heap_node* node = heap->reg;
    if (node == nullptr || !registry_up())
        return;
    mem_heap_bucket& b = g_heap_info.buckets[bucket_of(heap)];
    os_mutex2_enter_inline(&b.mutex);
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        b.live = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    b.n_live -= 1;
    node->heap = nullptr;
    // A limited number of removed entries stays in the bucket for reuse. A surplus one is freed
    // after the unlock, when no list holds it any more.
    bool keep = b.n_spare < MEM_HEAP_MAX_SPARES;
    if (keep) {
        node->prev = nullptr;
        node->next = b.spare;
        b.spare = node;
        b.n_spare += 1;
    }
    os_mutex2_exit_inline(&b.mutex);
    if (!keep)
        heap_node_free(ctx, node);
    heap->reg = nullptr;
}

// Compares addresses and does not read through heap, so it can also be asked about one already
// freed. A new heap registered at the same address answers 1 as well.
int32_t mem_heap_in_lst(mem_heap* heap)
{
    if (!registry_up())
        return 0;
    mem_heap_bucket& b = g_heap_info.buckets[bucket_of(heap)];
    int32_t found = 0;
    os_mutex2_enter_inline(&b.mutex);
    for (mem_heap_node* node = b.live; node != nullptr && !found; node = node->next)
        found = node->heap == heap;
    os_mutex2_exit_inline(&b.mutex);
    return found;
}

static mem_heap_node* node_out(mem_heap_node* node, const char** file, uint32_t* line,
                               mem_heap** heap)
{
    if (node != nullptr) {
        if (file != nullptr)
            *file = node->file;
        if (line != nullptr)
            *line = node->line;
        if (heap != nullptr)
            *heap = node->heap;
    }
    return node;
}

// Takes no lock itself: the caller holds the bucket through mem_heap_lst_enter from here to its
// last mem_heap_list_get_next, or an entry could be unlinked during the walk.
mem_heap_node* mem_heap_list_get_first(uint32_t bucket, const char** file, uint32_t* line,
                                       mem_heap** heap)
{
    if (bucket >= MEM_HEAP_N_BUCKETS)
        return nullptr;
    return node_out(g_heap_info.buckets[bucket].live, file, line, heap);
}

mem_heap_node* mem_heap_list_get_next(mem_heap_node* node, const char** file, uint32_t* line,
                                      mem_heap** heap)
{
    return node == nullptr ? nullptr : node_out(node->next, file, line, heap);
}

int32_t mem_heap_list_check(void)
{
    if (!registry_up())
        return 1;
    for (mem_heap_bucket& b : g_heap_info.buckets) {
        os_mutex2_enter_inline(&b.mutex);
        // mem_heap_unreg needs this same mutex, so mem_heap_free cannot release a listed heap
        // while its blocks are checked.
        for (mem_heap_node* node = b.live; node != nullptr; node = node->next)
            mem_heap_mem_blk_check(node->heap->ctx, node->heap);
        os_mutex2_exit_inline(&b.mutex);
    }
    return 1;
}

// Checks the blocks' check words, not their frames, and only in heaps with magic. The pool's own
// check is added for blocks taken from it directly, without a source.
int32_t mem_heap_mem_blk_check(mem_ctx* ctx, mem_heap* heap)
{
    if (heap == nullptr || !heap->magic)
        return 1;
    for (mem_heap* b = heap->current; b != nullptr; b = b->prev) {
        if (b->is_os)
            continue;
        check_word_verify(b);
        if (b->source == nullptr && !b->is_caller_buf && !b->is_buf_page)
            mem2_blk_xcode_check(ctx, b);
    }
    return 1;
}

void heap_node_free(mem_ctx* ctx, mem_heap_node* node) { mem_free(ctx, node); }

int32_t mem_heap_check(void) { return 1; }

}  // extern "C"
