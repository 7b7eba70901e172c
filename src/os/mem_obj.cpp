/* General allocation over the share pools (the OS path when a client has
   none) and memory objects: one handle type whose table of functions hides
   whether a region heap, a pool or a heap backed by a pool stands behind
   it. The stack of reusable pool objects hands cleared per-statement pools
   on instead of destroying them. */
#include "os/mem_obj.h"

#include <string.h>

#include <algorithm>

#include "os/os_local.h"
#include "os/os_memory.h"
#include "os/share_pool.h"

// Calls made through a memory object reach their heap or pool by way of function pointers that
// fill copies from one table, with obj->target as the handle. The creating functions place the
// object inside the very heap or pool it manages, so ending that memory ends the object too, and
// code that destroys or recycles an object reads its fields beforehand. General allocation skips
// objects and goes to a share pool picked by length. The stack in g_mem2_gsa is shared between
// threads: mem2_gsa_init must run before objects can be kept, a mutex guards its slots and count,
// and mem_pools_free tears it down ahead of the pools.
mem2_gsa g_mem2_gsa;

namespace {

using ziz_os::charge;
using ziz_os::kMem2File;

constexpr const char* kObjFile = "op/rt_mo";
// The size target of pools made by rt_memobj_vpool_create_ex: 32 * 1024 * 1024 bytes.
constexpr uint64_t kVpoolTarget = 33554432;
// A dual object does not offer longer requests to its heap; they can be met by its pool alone. The
// limit is below UINT32_MAX, so the cast to the heap's 32-bit length loses nothing.
constexpr uint64_t kDualHeapMax = 4294967293u;

int32_t heap_overflow(void* heap) { return mem_heap_mem_overflow(static_cast<mem_heap*>(heap)); }

int32_t pool_overflow(void* pool) { return mem2_pool_is_overflow(static_cast<mem2_pool*>(pool)); }

/* Moves a pool's charge to a new owner; the previous owner. */
void* pool_set_owner(mem2_pool* pool, void* owner)
{
    // Memory supplied by the creator is not charged to an owner. A pool with total_size 5000 that
    // began in a caller's buffer of org_size 1000 moves a charge of 4000.
    uint64_t size = pool->total_size - (pool->caller_mem ? pool->org_size : 0);
    void* previous = pool->host_data;
    pool->host_data = owner;
    // When the owner stays the same, both conditions fail and no charge moves; a null on either
    // side skips that side alone.
    if (previous != nullptr && previous != owner)
        charge(previous, -static_cast<int64_t>(size));
    if (owner != nullptr && owner != previous)
        charge(owner, static_cast<int64_t>(size));
    return previous;
}

bool is_heap_kind(uint32_t kind) { return kind == RT_MEMOBJ_HEAP || kind == RT_MEMOBJ_HEAP_FAST; }

// Sets the function pointers and the target for a kind without checking it, so callers must have
// ruled out kinds above RT_MEMOBJ_DUAL, which would index past the table.
void fill(rt_memobj* obj, uint32_t kind, void* target)
{
    const rt_memobj_fun& f = global_rt_memobj_fun_arr[kind];
    obj->alloc = f.alloc;
    obj->free = f.free;
    obj->overflow = f.overflow;
    obj->kind = kind;
    obj->pad = 0;
    if (kind == RT_MEMOBJ_DUAL) {
        auto* lender = static_cast<rt_memobj*>(target);
        // A dual object borrows the heap and pool of another dual object. With obj itself as
        // target, as rt_memobj_dual_init passes it, or with NULL, the heap and pool already in obj
        // stay as they are.
        if (lender != nullptr && lender != obj) {
            obj->heap = lender->heap;
            obj->pool = lender->pool;
        }
        // The dual functions need both heap and pool, so their handle is the object itself and not
        // the lender. A dual object must therefore not be moved by a plain copy, as target would
        // still point at the old place.
        obj->target = obj;
    } else {
        obj->heap = nullptr;
        obj->pool = nullptr;
        obj->target = target;
    }
}

/* Places a heap-kind object in its own heap, freeing the heap when the
   object does not fit. */
rt_memobj* place_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t line)
{
    // Takes the result of a heap creation directly, so a failed creation passes through as NULL.
    if (heap == nullptr)
        return nullptr;
    void* p = mem_heap_alloc_low(ctx, heap, sizeof(rt_memobj), 0, kObjFile, line);
    if (p == nullptr) {
        mem_heap_free(ctx, heap);
        return nullptr;
    }
    auto* obj = static_cast<rt_memobj*>(p);
    // The kind is RT_MEMOBJ_HEAP for all creators that come through here, the "fast" ones
    // included, so their later allocations still carry the caller's file and line.
    rt_memobj_init(obj, RT_MEMOBJ_HEAP, heap);
    return obj;
}

}  // namespace

extern "C" {

// Indexed by kind, so the rows must stay in the order of the RT_MEMOBJ_ values. The heap kinds
// have no free function because a heap gives memory back only in bulk; code calling obj->free
// directly must allow for NULL.
const rt_memobj_fun global_rt_memobj_fun_arr[4] = {
    {rt_mem_heap_alloc, nullptr, heap_overflow},
    {rt_mem_heap_alloc_fast, nullptr, heap_overflow},
    {rt_mem2_pool_new, rt_mem2_pool_ref_dec, pool_overflow},
    {rt_memobj_dual_alloc, rt_memobj_dual_free, rt_memobj_dual_is_overflow},
};

/* ---- general allocation ---- */

void* mem_malloc_ex(mem_ctx* ctx, uint64_t length, const char* file, uint32_t line)
{
    return mem2_malloc_ex(ctx, mem2_share_pool_get(ctx, length), length, 0, file, line);
}

// Accepts NULL as a no-op. No pool is named, so mem2_free has to work out from the block itself
// where it belongs.
void mem_free(mem_ctx* ctx, void* p)
{
    if (p != nullptr)
        mem2_free(ctx, p);
}

// The share pool handed on is chosen by new_len; where old was allocated plays no part in the
// choice made here.
void* mem_realloc_ex(mem_ctx* ctx, void* old, uint64_t new_len, uint64_t old_len,
                     const char* file, uint32_t line)
{
    return mem2_realloc_ex(ctx, mem2_share_pool_get(ctx, new_len), old, new_len, old_len, file,
                           line);
}

char* mem_strdup(mem_ctx* ctx, const char* text, const char* file, uint32_t line)
{
    // NULL comes back both for a NULL text and for a failed allocation, so a caller that must tell
    // them apart checks text first.
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(mem_malloc_ex(ctx, n, file, line));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

// Adds up the listed pools under the list lock. Each out pointer may be NULL. The OS figure is
// read before the lock is taken, so it need not match the same instant as the sums.
int32_t mem_pool_size(mem_ctx* ctx, uint64_t* total, uint64_t* reserved, uint64_t* os_bytes,
                      uint64_t* ext_part)
{
    if (os_bytes != nullptr)
        *os_bytes = static_cast<uint64_t>(os_mem_reserved_size());
    uint64_t sum_total = 0, sum_reserved = 0, sum_ext = 0;
    mem2_pool_lst_enter(ctx);
    for (mem2_pool* p = g_mem2_pool_lst.first; p != nullptr; p = p->next) {
        sum_total += p->org_size;
        sum_reserved += p->reserved;
        uint64_t top = p->total_size;
        // Outside extend mode, growth past the size target is left out of the extension part. With
        // org_size 100, total_size 180 and size_target 150, top becomes 150 and the pool adds 50;
        // with no target it adds 80.
        if (!p->extend_mode && p->size_target != 0)
            top = std::min(top, p->size_target);
        // A target below the original size would make the unsigned difference wrap. With org_size
        // 100 and top cut to 80, the maximum restores 100 and the pool adds 0.
        sum_ext += std::max(top, p->org_size) - p->org_size;
    }
    mem2_pool_lst_leave(ctx);
    if (total != nullptr)
        *total = sum_total + sum_ext;
    if (reserved != nullptr)
        *reserved = sum_reserved;
    if (ext_part != nullptr)
        *ext_part = sum_ext;
    return 0;
}

int32_t mem_pools_free(mem_ctx* ctx)
{
    // The stack goes first: its array came from mem_malloc_ex and may lie in a share pool, so it
    // has to be given back while the pools still exist.
    mem2_gsa_deinit(ctx);
    if (g_mem2_hook.pools_free != nullptr)
        g_mem2_hook.pools_free(ctx);
    mem2_share_bak_pools_destroy(ctx);
    return 1;
}

int32_t mem_sys_get_status_low(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6,
                               void* a7, void* a8)
{
    // Without a registered status function the answer is -1; otherwise the arguments and the
    // result pass through unchanged.
    if (global_mem_hook.status == nullptr)
        return -1;
    return global_mem_hook.status(a1, a2, a3, a4, a5, a6, a7, a8);
}

// Replaces all three hooks at once. Passing NULL for status turns mem_sys_get_status_low back to
// answering -1.
void mem_dll_hook_init(mem_hook_status_fn status, mem_hook_register_fn reg,
                       mem_hook_deregister_fn dereg)
{
    global_mem_hook.status = status;
    global_mem_hook.reg = reg;
    global_mem_hook.dereg = dereg;
}

// These entry points do no work and keep no state; their callers get the same fixed answer
// whatever the pools are doing.
int32_t mem_pool_free(void) { return 1; }
int32_t mem_pool_create(void) { return 1; }
int32_t mem_pools_create(void) { return 1; }
int32_t mem_pool_mon_collect_node(void) { return 100; }
int32_t mem_pools_get(void) { return 0; }
int32_t mem_is_overflow(void) { return 0; }
int32_t mem_pool_enable_mem_mon(void) { return 0; }
int32_t mem_pool_in_mon(void) { return 0; }
int32_t mem_pool_exist(void) { return 0; }
void mem_pool_print_info(void) {}

/* ---- the kinds' functions ---- */

void* rt_mem_heap_alloc(mem_ctx* ctx, void* heap, uint64_t length, const char* file,
                        uint32_t line)
{
    // Heap lengths are 32 bits wide. Without this test a request for 4294967312 bytes would be cut
    // to 16 and appear to succeed.
    if (length > UINT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(ctx, static_cast<mem_heap*>(heap), static_cast<uint32_t>(length), 0,
                              file, line);
}

void* rt_mem_heap_alloc_fast(mem_ctx* ctx, void* heap, uint64_t length, const char* file,
                             uint32_t line)
{
    (void)file, (void)line;
    // The caller's place is dropped for a fixed one, so allocations of this kind cannot be traced
    // to their callers by file and line.
    return rt_mem_heap_alloc(ctx, heap, length, kObjFile, 85);
}

void* rt_mem2_pool_new(mem_ctx* ctx, void* pool, uint64_t length, const char* file,
                       uint32_t line)
{
    return mem2_malloc_ex(ctx, static_cast<mem2_pool*>(pool), length, 0, file, line);
}

void rt_mem2_pool_ref_dec(mem_ctx* ctx, void* pool, void* p)
{
    (void)pool;
    mem2_free(ctx, p);
}

// Tries one side and falls back to the other, so NULL means that both refused. The heap's
// buf_page_allowed flag decides the order: set, the pool is asked first; clear, the heap is.
void* rt_memobj_dual_alloc(mem_ctx* ctx, void* target, uint64_t length, const char* file,
                           uint32_t line)
{
    auto* obj = static_cast<rt_memobj*>(target);
    auto from_heap = [&]() -> void* {
        if (length > kDualHeapMax)
            return nullptr;
        return mem_heap_alloc_low(ctx, obj->heap, static_cast<uint32_t>(length), 0, file, line);
    };
    if (obj->heap->buf_page_allowed) {
        void* p = mem2_malloc_ex(ctx, obj->pool, length, 0, file, line);
        return p != nullptr ? p : from_heap();
    }
    void* p = from_heap();
    return p != nullptr ? p : mem2_malloc_ex(ctx, obj->pool, length, 0, file, line);
}

void rt_memobj_dual_free(mem_ctx* ctx, void* target, void* p)
{
    auto* obj = static_cast<rt_memobj*>(target);
    // A piece from the heap stays where it is until the heap is emptied or freed. The heap test
    // has to come first, since mem2_free must be given only pieces that the pool served.
    if (p == nullptr || mem_heap_is_in_heap(obj->heap, p))
        return;
    mem2_free(ctx, p);
}

int32_t rt_memobj_dual_is_overflow(void* target)
{
    // The pool's answer stands for the whole object; the state of the heap is not consulted.
    return mem2_pool_is_overflow(static_cast<rt_memobj*>(target)->pool);
}

/* ---- memory objects ---- */

void rt_memobj_init(rt_memobj* obj, uint32_t kind, void* target)
{
    if (kind > RT_MEMOBJ_DUAL)
        return;
    // A pool object without a pool of its own gets a share pool. rt_memobj_destroy recognizes the
    // global share pools and leaves them standing. An unknown kind leaves obj untouched.
    if (kind == RT_MEMOBJ_POOL && target == nullptr)
        target = mem2_share_pool_get(nullptr, 0);
    fill(obj, kind, target);
}

void rt_memobj_init_for_vm(rt_memobj* obj, uint32_t kind, void* target)
{
    if (kind > RT_MEMOBJ_DUAL)
        return;
    fill(obj, kind, target);
    // The flag is set in the heap, not in the object, so it also holds for other objects that use
    // the same heap. Unlike rt_memobj_init, this function does not replace a NULL pool target with
    // a share pool.
    if (kind == RT_MEMOBJ_DUAL && obj->heap != nullptr)
        obj->heap->no_growth = 1;
}

void rt_memobj_dual_init(rt_memobj* obj, mem_heap* heap, mem2_pool* pool)
{
    obj->heap = heap;
    obj->pool = pool;
    fill(obj, RT_MEMOBJ_DUAL, obj);
}

// Allocates the object from its own target through the kind's function. For the dual kind, target
// is an existing dual object, so the new one may land in that object's heap or in its pool, and
// shares both with it.
rt_memobj* rt_memobj_create_ex(mem_ctx* ctx, uint32_t kind, void* target, const char* file,
                               uint32_t line)
{
    (void)file, (void)line;
    if (target == nullptr || kind > RT_MEMOBJ_DUAL)
        return nullptr;
    void* p = global_rt_memobj_fun_arr[kind].alloc(ctx, target, sizeof(rt_memobj), kObjFile, 338);
    if (p == nullptr)
        return nullptr;
    auto* obj = static_cast<rt_memobj*>(p);
    memset(obj, 0, sizeof *obj);
    rt_memobj_init(obj, kind, target);
    return obj;
}

// The heap is created with zero_fill and reg_flag both 1; the fast variant below passes reg_flag 0
// and leaves the zero filling to its caller.
rt_memobj* rt_memobj_heap_create_ex(mem_ctx* ctx, rt_memobj* source, uint32_t first_size,
                                    const char* file, uint32_t line)
{
    return place_in_heap(
        ctx, mem_heap_create_low2(ctx, nullptr, source, first_size, nullptr, file, line, 1, 1),
        240);
}

rt_memobj* rt_memobj_heap_create_fast_ex(mem_ctx* ctx, void* owner, uint32_t first_size,
                                         void* caller_buf, int32_t zero_fill, const char* file,
                                         uint32_t line)
{
    return place_in_heap(ctx,
                         mem_heap_create_low2(ctx, owner, nullptr, first_size, caller_buf, file,
                                              line, zero_fill, 0),
                         271);
}

rt_memobj* rt_memobj_heap_create_fast_from_memp_ex(mem_ctx* ctx, rt_memobj* source,
                                                   uint32_t first_size, void* caller_buf,
                                                   int32_t zero_fill, const char* file,
                                                   uint32_t line, int32_t reg_flag)
{
    return place_in_heap(ctx,
                         mem_heap_create_low2(ctx, nullptr, source, first_size, caller_buf, file,
                                              line, zero_fill, reg_flag),
                         309);
}

rt_memobj* rt_memobj_mem2_pool_create_hard_target_low(
    mem_ctx* ctx, void* host_data, const char* name, uint64_t size, uint64_t extend_size,
    uint64_t target, int32_t thread_safe, int32_t reg_flag, void* caller_buf, int32_t hard_target,
    const char* file, uint32_t line)
{
    // Mind the argument order: mem2_pool_create_low takes hard_target before caller_buf, while
    // this function takes them the other way round.
    mem2_pool* pool = mem2_pool_create_low(ctx, host_data, name, size, extend_size, target,
                                           thread_safe, reg_flag, hard_target, caller_buf, file,
                                           line);
    if (pool == nullptr)
        return nullptr;
    void* p = mem2_malloc_ex(ctx, pool, sizeof(rt_memobj), 0, file, line);
    if (p == nullptr) {
        // Nobody else holds the new pool yet, so it must be destroyed here or it would be lost.
        mem2_pool_destroy(ctx, pool);
        return nullptr;
    }
    auto* obj = static_cast<rt_memobj*>(p);
    rt_memobj_init(obj, RT_MEMOBJ_POOL, pool);
    return obj;
}

rt_memobj* rt_memobj_mem2_pool_create_low(mem_ctx* ctx, void* host_data, const char* name,
                                          uint64_t size, uint64_t extend_size, uint64_t target,
                                          int32_t thread_safe, int32_t reg_flag,
                                          void* caller_buf, const char* file, uint32_t line)
{
    return rt_memobj_mem2_pool_create_hard_target_low(ctx, host_data, name, size, extend_size,
                                                      target, thread_safe, reg_flag, caller_buf,
                                                      0, file, line);
}

// The size serves both as the first size and as the extension step: with 65536 the pool starts at
// that size and is asked to extend by the same amount.
rt_memobj* rt_memobj_vpool_create_ex(mem_ctx* ctx, void* host_data, uint64_t size,
                                     const char* file, uint32_t line, int32_t thread_safe)
{
    return rt_memobj_mem2_pool_create_low(ctx, host_data, "RT_MEMOBJ_VPOOL", size, size,
                                          kVpoolTarget, thread_safe, 0, nullptr, file, line);
}

// Ends the object together with the memory behind it. Dual objects made from one another share
// heap and pool, so only one of them may be destroyed.
void rt_memobj_destroy(mem_ctx* ctx, rt_memobj* obj)
{
    if (obj == nullptr)
        return;
    /* The object may live in what it manages: read it all first. */
    const rt_memobj copy = *obj;
    if (is_heap_kind(copy.kind)) {
        mem_heap_free(ctx, static_cast<mem_heap*>(copy.target));
        return;
    }
    mem2_pool* pool = copy.kind == RT_MEMOBJ_POOL ? static_cast<mem2_pool*>(copy.target)
                                                  : copy.pool;
    // The heap may have drawn its blocks from the pool, so it is freed while the pool still
    // exists.
    if (copy.kind == RT_MEMOBJ_DUAL)
        mem_heap_free(ctx, copy.heap);
    // A global share pool serves other users as well and outlives the object.
    if (pool != nullptr && !mem2_pool_is_global_share(pool))
        mem2_pool_destroy(ctx, pool);
}

void rt_memobj_clear(mem_ctx* ctx, rt_memobj* obj)
{
    if (obj == nullptr)
        return;
    if (is_heap_kind(obj->kind)) {
        mem_heap_empty(ctx, static_cast<mem_heap*>(obj->target));
    } else if (obj->kind == RT_MEMOBJ_POOL) {
        mem2_pool_clear(ctx, static_cast<mem2_pool*>(obj->target));
    } else {
        // The object may lie in the pool being cleared, so the heap pointer is fetched before that
        // and obj is not read again.
        mem_heap* heap = obj->heap;
        mem2_pool_clear(ctx, obj->pool);
        mem_heap_empty(ctx, heap);
    }
}

char* rt_memobj_strdup(mem_ctx* ctx, rt_memobj* obj, const char* text)
{
    if (text == nullptr)
        return nullptr;
    // Without an object the copy comes from general allocation and is released with mem_free, not
    // through an object.
    if (obj == nullptr)
        return mem_strdup(ctx, text, kObjFile, 389);
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(obj->alloc(ctx, obj->target, n, kObjFile, 389));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

void* rt_memobj_set_stmt(mem_ctx* ctx, rt_memobj* obj, void* owner)
{
    if (is_heap_kind(obj->kind))
        return mem_heap_set_stmt(ctx, static_cast<mem_heap*>(obj->target), owner);
    if (obj->kind == RT_MEMOBJ_POOL)
        return pool_set_owner(static_cast<mem2_pool*>(obj->target), owner);
    // Both parts move to the new owner, but only the pool's previous owner is returned; the heap's
    // is dropped.
    mem_heap_set_stmt(ctx, obj->heap, owner);
    return pool_set_owner(obj->pool, owner);
}

int32_t rt_memobj_has_enough_space(mem_ctx* ctx, rt_memobj* obj, uint64_t length,
                                   uint64_t* out_length)
{
    // Heap and dual objects answer 1 without looking at their memory, so the answer is no promise
    // that the allocation will succeed. Only the pool kind is really asked.
    if (obj->kind != RT_MEMOBJ_POOL) {
        if (out_length != nullptr)
            *out_length = length;
        return 1;
    }
    return !mem2_pool_is_full(ctx, static_cast<mem2_pool*>(obj->target), length, out_length);
}

void* rt_memobj_get_heap_top(rt_memobj* obj)
{
    // Only the heap kinds have a single position to return to. The result is a mark for
    // mem_heap_free_heap_top; NULL says that the kind has none.
    if (!is_heap_kind(obj->kind))
        return nullptr;
    return mem_heap_get_heap_top(static_cast<mem_heap*>(obj->target));
}

// Pools report their peak here and their present reserve in rt_memobj_current_size_used, while the
// heap part is the same in both. With 300 used in the heap, a pool peak of 5000 and 2000 reserved,
// a dual object gives 5300 here and 2300 there.
uint64_t rt_memobj_size_used(rt_memobj* obj)
{
    if (is_heap_kind(obj->kind))
        return mem_heap_get_used(static_cast<mem_heap*>(obj->target));
    if (obj->kind == RT_MEMOBJ_POOL)
        return static_cast<mem2_pool*>(obj->target)->peak_size;
    return mem_heap_get_used(obj->heap) + obj->pool->peak_size;
}

uint64_t rt_memobj_current_size_used(rt_memobj* obj)
{
    if (is_heap_kind(obj->kind))
        return mem_heap_get_used(static_cast<mem_heap*>(obj->target));
    if (obj->kind == RT_MEMOBJ_POOL)
        return static_cast<mem2_pool*>(obj->target)->reserved;
    return mem_heap_get_used(obj->heap) + obj->pool->reserved;
}

int32_t rt_memobj_is_zero_init(rt_memobj* obj)
{
    // A dual object answers 0 even if its heap fills with zeros, because a piece may equally come
    // from its pool.
    if (!is_heap_kind(obj->kind))
        return 0;
    return static_cast<mem_heap*>(obj->target)->zero_fill;
}

int32_t rt_memobj_validate(mem_ctx* ctx, rt_memobj* obj)
{
    // A missing object and a pool object pass without a check; for a dual object only the heap is
    // examined.
    if (obj == nullptr || obj->kind == RT_MEMOBJ_POOL)
        return 1;
    mem_heap* heap = obj->kind == RT_MEMOBJ_DUAL ? obj->heap : static_cast<mem_heap*>(obj->target);
    return mem_heap_validate(ctx, heap);
}

void rt_memobj_heap_show(rt_memobj* obj)
{
    mem_heap* heap = rt_mem_get_heap(obj);
    if (heap != nullptr)
        mem_heap_info_show(heap);
}

int32_t rt_mem_is_heap(rt_memobj* obj)
{
    // Judges by the allocation function and not by kind, so an object given some other alloc
    // pointer does not count as a heap, and neither does a dual object, although it has one. NULL
    // is allowed.
    return obj != nullptr && (obj->alloc == rt_mem_heap_alloc || obj->alloc == rt_mem_heap_alloc_fast);
}

mem_heap* rt_mem_get_heap(rt_memobj* obj)
{
    return rt_mem_is_heap(obj) ? static_cast<mem_heap*>(obj->target) : nullptr;
}

int32_t rt_memobj_is_public(void) { return 0; }
int32_t rt_memobj_create_for_heap_top_low(void) { return 0; }

/* ---- the stack of reusable pool objects ---- */

int32_t mem2_gsa_init(mem_ctx* ctx, uint32_t capacity)
{
    // A second call succeeds without changing anything, so the capacity of the first call stays in
    // force.
    if (g_mem2_gsa.on)
        return 1;
    if (capacity == 0)
        return 0;
    auto* arr = static_cast<rt_memobj**>(
        mem_malloc_ex(ctx, uint64_t{capacity} * sizeof(rt_memobj*), kMem2File, 3499));
    if (arr == nullptr)
        return 0;
    os_mutex2_create(&g_mem2_gsa.mutex);
    g_mem2_gsa.arr = arr;
    g_mem2_gsa.capacity = capacity;
    g_mem2_gsa.count = 0;
    // Set last, once array and mutex are ready, because the other functions test it before they
    // enter the mutex. Setup and teardown take no lock themselves and belong where no other thread
    // uses the stack.
    g_mem2_gsa.on = 1;
    return 1;
}

int32_t mem2_gsa_deinit(mem_ctx* ctx)
{
    if (!g_mem2_gsa.on)
        return 1;
    // Only the first count slots hold idle objects. Each lives in its own pool, so destroying it
    // gives back both, and the array can go afterwards.
    for (uint32_t i = 0; i < g_mem2_gsa.count; ++i)
        rt_memobj_destroy(ctx, g_mem2_gsa.arr[i]);
    mem_free(ctx, g_mem2_gsa.arr);
    os_mutex2_free(&g_mem2_gsa.mutex);
    g_mem2_gsa.arr = nullptr;
    g_mem2_gsa.capacity = g_mem2_gsa.count = 0;
    g_mem2_gsa.on = 0;
    return 1;
}

// Hands out the object returned last and charges its pool to owner. NULL means that the stack is
// off or empty, and the caller has to create a pool itself.
rt_memobj* mem2_memobj_alloc_from_gsa(mem_ctx* ctx, void* owner)
{
    if (!g_mem2_gsa.on)
        return nullptr;
    os_mutex2_enter_inline(&g_mem2_gsa.mutex);
    rt_memobj* obj = nullptr;
    if (g_mem2_gsa.count > 0) {
        obj = g_mem2_gsa.arr[--g_mem2_gsa.count];
        rt_memobj_set_stmt(ctx, obj, owner);
    }
    os_mutex2_exit_inline(&g_mem2_gsa.mutex);
    // By now the object is off the stack and belongs to this caller alone, so its environment can
    // be set outside the lock.
    if (obj != nullptr)
        mem2_pool_set_env(ctx, static_cast<mem2_pool*>(obj->target));
    return obj;
}

// On 1 the stack owns the object and the old pointer must no longer be used, since the kept copy
// may lie elsewhere in the pool. If the stack is off or full, or the object is not of the pool
// kind, 0 comes back with the object untouched.
int32_t mem2_memobj_free_to_gsa(mem_ctx* ctx, rt_memobj* obj)
{
    if (!g_mem2_gsa.on || obj == nullptr || obj->kind != RT_MEMOBJ_POOL)
        return 0;
    os_mutex2_enter_inline(&g_mem2_gsa.mutex);
    // Tested before the clearing, so that a refused object keeps its contents. The lock stays held
    // until the slot is filled; with capacity 2 and count 1 the object goes to slot 1, and the
    // next one is refused.
    if (g_mem2_gsa.count >= g_mem2_gsa.capacity) {
        os_mutex2_exit_inline(&g_mem2_gsa.mutex);
        return 0;
    }
    /* The object may live in its pool, which the clearing empties. */
    const rt_memobj saved = *obj;
    auto* pool = static_cast<mem2_pool*>(saved.target);
    mem2_pool_clear(ctx, pool);
    auto* copy = static_cast<rt_memobj*>(
        mem2_malloc_ex(ctx, pool, sizeof(rt_memobj), 0, kMem2File, 3634));
    int32_t kept = 0;
    if (copy != nullptr) {
        *copy = saved;
        // An idle pool is charged to nobody. This follows the clearing and the new allocation, so
        // the amount taken off the old owner is the pool's size as it now stands.
        rt_memobj_set_stmt(ctx, copy, nullptr);
        g_mem2_gsa.arr[g_mem2_gsa.count++] = copy;
        mem2_pool_reset_env(ctx, pool);
        kept = 1;
    }
    os_mutex2_exit_inline(&g_mem2_gsa.mutex);
    return kept;
}

mem2_gsa* mem2_gsa_sys_get(int32_t* inited)
{
    // Reports whether the pool system is set up, not whether the stack is on; for that, read the
    // on field of the result. The pointer is to the live stack, and no lock is held on return.
    if (inited != nullptr)
        *inited = g_mem2_pool_sys_inited;
    return &g_mem2_gsa;
}

}  // extern "C"
