/* The process-wide side of the memory pools: the share pools spread over by
   general allocations, the backup pool, the list of all pools under its
   mutex, size targets and the full test, the records of pages a host
   protected inside a pool, and the settings that a host makes. */
#include "os/share_pool.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>

#include "base/console.h"
#include "base/event_log.h"
#include "os/os_local.h"
#include "os/os_memory.h"
#include "os/tlsf.h"

// Carves a memory budget into equal pools, deals them out in rotation, and lets a size target trim
// or judge them later. Creating the share pools also starts the pool system: the list is emptied,
// its mutex made and g_mem2_pool_sys_inited set, and until then adding to or removing from the
// list does nothing. The globals below are shared by the whole process, and
// mem2_share_bak_pools_destroy takes the pools, the list and the mutex back to the unstarted
// state. The mp functions work on a single pool instead, under that pool's own lock, with records
// that the caller supplies.
mem2_pool_lst g_mem2_pool_lst;
os_mutex2 g_mem2_sys_mutex;
// Nonzero while g_mem2_sys_mutex exists; the list functions test it before they touch the mutex.
int32_t g_mem2_pool_sys_inited;

// Array of pool pointers, allocated by mem2_share_pool_create_2 and freed by
// mem2_share_bak_pools_destroy.
mem2_pool** g_share_pools;
uint32_t g_n_share_pools;
mem2_pool* g_share_pool;
volatile uint32_t g_n_share_index;
mem2_pool* g_bak_pool;

int32_t g_mem2_magic_check;
uint64_t g_mem2_page_size;
uint64_t g_buf_page_size;
int32_t g_mem2_pool_clear_flag;
int32_t g_mem2_pool_extend_mode;

namespace {

using ziz_os::kMiB;
using ziz_os::ld;

// A split into several pools must leave each with more than this many MB; a single pool may be
// smaller.
constexpr uint64_t kMinSharePerPoolMb = 29;

uint64_t pool_page_size()
{
    // The global stays 0 until mem2_sess_max_mem_set runs, so before that the system is asked here
    // and the answer is not stored.
    if (g_mem2_page_size == 0) {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<uint64_t>(s) : 4096;
    }
    return g_mem2_page_size;
}

/* Pools made by a share-pool creation, so that the array is what
   mem2_share_bak_pools_destroy walks even when a creation failed. */
uint32_t g_share_made;

}  // namespace

extern "C" {

void mem2_pool_lst_add(mem2_pool* pool)
{
    // Without this test the call would lock a mutex that has not been created yet or has already
    // been freed.
    if (g_mem2_pool_sys_inited == 0)
        return;
    os_mutex2_enter_inline(&g_mem2_sys_mutex);
    mem2_dlist_append(g_mem2_pool_lst.first, g_mem2_pool_lst.last, g_mem2_pool_lst.count, pool);
    os_mutex2_exit_inline(&g_mem2_sys_mutex);
}

void mem2_pool_lst_remove(mem2_pool* pool)
{
    if (g_mem2_pool_sys_inited == 0)
        return;
    os_mutex2_enter_inline(&g_mem2_sys_mutex);
    /* A pool made before the pool system started is in no list. */
    if (pool->prev != nullptr || pool->next != nullptr || g_mem2_pool_lst.first == pool)
        mem2_dlist_unlink(g_mem2_pool_lst.first, g_mem2_pool_lst.last, g_mem2_pool_lst.count, pool);
    os_mutex2_exit_inline(&g_mem2_sys_mutex);
}

// Splits size_mb over at most count pools and returns the first one, or null. After a failure the
// pools already made stay in the array until mem2_share_bak_pools_destroy is called. Sizes are in
// MB here and turned into bytes for each pool.
mem2_pool* mem2_share_pool_create_2(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                    uint64_t extend_mb, uint64_t target_mb, uint32_t count)
{
    (void)unused;
    uint32_t k = count == 0 ? 1 : count;
    // Lowers the number of pools until each is large enough. With 100 MB and a count of 8, the
    // shares 12, 14, 16, 20 and 25 are too small, so 3 pools of 33 MB are made and the odd
    // megabyte is dropped.
    while (k > 1 && size_mb / k <= kMinSharePerPoolMb)
        k--;
    uint64_t per_mb = size_mb / k;
    // A pool's target is not set below its own starting size: a total of 90 over 3 pools of 33 MB
    // gives 30, raised to 33. A share that divides down to 0 stays 0, which means no target.
    uint64_t target_each = target_mb / k == 0 ? 0 : std::max(target_mb / k, per_mb);
    g_share_pools = static_cast<mem2_pool**>(os_malloc(sizeof(mem2_pool*) * k));
    if (g_share_pools == nullptr)
        return nullptr;
    // Null entries let the destroy loop skip slots that were not filled.
    memset(g_share_pools, 0, sizeof(mem2_pool*) * k);
    memset(&g_mem2_pool_lst, 0, sizeof g_mem2_pool_lst);
    os_mutex2_create(&g_mem2_sys_mutex);
    // Set after the list and mutex are ready and before the first pool is made, so that
    // mem2_pool_lst_add can register the new pools.
    g_mem2_pool_sys_inited = 1;
    g_share_made = 0;
    for (uint32_t i = 0; i < k; ++i) {
        char name[33];
        // mem2_pool_is_share_pool recognises a pool by the first ten characters of this name, so
        // the two must change together.
        snprintf(name, sizeof name, "SHARE POOL %03u", i);
        mem2_pool* p = mem2_pool_create_low(ctx, nullptr, name, per_mb * kMiB, extend_mb * kMiB,
                                            target_each * kMiB, 1, 0, 0, nullptr, __FILE__,
                                            __LINE__);
        if (p == nullptr) {
            g_n_share_pools = g_share_made;
            return nullptr;
        }
        p->global_share = 1;
        p->extend_mode = 1;
        g_share_pools[i] = p;
        g_share_made = i + 1;
    }
    g_n_share_pools = k;
    g_share_pool = g_share_pools[0];
    return g_share_pool;
}

mem2_pool* mem2_share_pool_create(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                  uint64_t extend_mb, uint64_t target_mb)
{
    return mem2_share_pool_create_2(ctx, size_mb, unused, extend_mb, target_mb, 1);
}

mem2_pool* mem2_bak_pool_create(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                uint64_t extend_mb, uint64_t target_mb)
{
    (void)unused;
    mem2_pool* p = mem2_pool_create_low(ctx, nullptr, "BACKUP POOL", size_mb * kMiB,
                                        extend_mb * kMiB, target_mb * kMiB, 1, 0, 0, nullptr,
                                        __FILE__, __LINE__);
    if (p == nullptr) {
        elog_report_ex(ELOG_ERROR, "mem2_bak_pool_create: fail to allocate memory");
        return nullptr;
    }
    p->extend_mode = 1;
    g_bak_pool = p;
    return p;
}

int32_t mem2_share_bak_pools_destroy(mem_ctx* ctx)
{
    if (g_bak_pool != nullptr) {
        // The global is cleared first, so mem2_is_from_bak_pool stops measuring addresses against
        // a pool that is being torn down.
        mem2_pool* b = g_bak_pool;
        g_bak_pool = nullptr;
        mem2_pool_destroy(ctx, b);
    }
    // After a complete creation both counts are equal; after one that stopped early, g_share_made
    // still covers the pools that exist.
    uint32_t n = g_share_pools != nullptr ? std::max(g_n_share_pools, g_share_made) : 0;
    // Counts down from n - 1 to 0 without the unsigned index going below zero inside the body; the
    // pool made last goes first.
    for (uint32_t i = n; i-- > 0;)
        if (g_share_pools[i] != nullptr)
            mem2_pool_destroy(ctx, g_share_pools[i]);
    if (g_share_pools != nullptr)
        os_free(g_share_pools);
    g_share_pools = nullptr;
    g_n_share_pools = 0;
    g_share_made = 0;
    g_share_pool = nullptr;
    // The mutex outlives the pools, so that removing them from the list can still lock it. The
    // flag drops before the mutex is freed, which turns later list calls into no-ops.
    if (g_mem2_pool_sys_inited != 0) {
        g_mem2_pool_sys_inited = 0;
        memset(&g_mem2_pool_lst, 0, sizeof g_mem2_pool_lst);
        os_mutex2_free(&g_mem2_sys_mutex);
    }
    return 0;
}

mem2_pool* mem2_share_pool_get(mem_ctx* ctx, uint64_t length)
{
    (void)ctx;
    (void)length;
    uint32_t n = g_n_share_pools;
    // With one pool there is nothing to rotate; with none this returns null.
    if (n < 2)
        return g_share_pool;
    // Relaxed order is enough, since the counter just spreads callers and guards no data. With 3
    // pools the first call gets index 1, then 2, then 0. When the counter wraps, the remainder
    // still stays below n.
    uint32_t i = __atomic_add_fetch(&g_n_share_index, 1, __ATOMIC_RELAXED);
    return g_share_pools[i % n];
}

int32_t mem2_target_adjust(mem_ctx* ctx, mem2_pool* pool, uint64_t target)
{
    uint64_t cur = ld(pool->size_target);
    if (target == cur)
        return 0;
    // A target of 0 lifts the limit: mem2_pool_is_full then reports the pool as not full whatever
    // its size.
    if (target == 0) {
        __atomic_store_n(&pool->size_target, 0, __ATOMIC_RELAXED);
        return 0;
    }
    if (cur == 0 || cur < target) {
        /* Another thread's change wins: then nothing more happens here. */
        if (!__atomic_compare_exchange_n(&pool->size_target, &cur, target, false, __ATOMIC_RELAXED,
                                         __ATOMIC_RELAXED))
            return 0;
    }
    uint64_t t = ld(pool->size_target);
    // Trimming is tried when the target lies between the pool's original size and its present
    // area. With an original size of 50 and an area of 120, a target of 80 trims, while 40 or 130
    // does not.
    if (ld(pool->org_size) < t && t < ld(pool->area_total))
        mem2_target_adjust_ex(ctx, pool);
    return 0;
}

// Walks the extents under the pool lock and gives back the wholly free ones until area_total is
// down to the target. Extents still in use or marked dedicated are passed over, so the pool can
// stay above its target.
int32_t mem2_target_adjust_ex(mem_ctx* ctx, mem2_pool* pool)
{
    mem2_pool* p = pool;
    mem2_pool_enter(ctx, p);
    uint64_t t = ld(p->size_target);
    mem2_ext_node* e = p->ext_first;
    while (e != nullptr && ld(p->area_total) > t) {
        // Read before the release, because the node sits in front of the very area that is being
        // given back.
        mem2_ext_node* next = e->next;
        uint8_t* area = reinterpret_cast<uint8_t*>(e) + MEM2_BLK_HDR_SIZE;
        if (e->dedicated == 0 && mem3_tlsf_is_eblk_free(area, 'a') != 0)
            mem2_release_extend_blk(ctx, p, e);
        e = next;
    }
    mem2_pool_exit(p);
    return 0;
}

int32_t mem2_share_pools_target_adjust(mem_ctx* ctx, uint64_t total_target)
{
    uint32_t n = g_n_share_pools;
    if (n == 0)
        return 0;
    // The total is in bytes and divided evenly, the remainder being dropped; a total smaller than
    // the number of pools gives 0 and so removes the targets.
    for (uint32_t i = 0; i < n; ++i)
        mem2_target_adjust(ctx, g_share_pools[i], total_target / n);
    return 0;
}

// Judges by the pool's present sizes; length is merely passed through to out_length. A null pool
// counts as full, and a pool without a target or within it does not.
int32_t mem2_pool_is_full(mem_ctx* ctx, mem2_pool* pool, uint64_t length, uint64_t* out_length)
{
    (void)ctx;
    if (out_length != nullptr)
        *out_length = length;
    if (pool == nullptr)
        return 1;
    uint64_t t = ld(pool->size_target);
    uint64_t total = ld(pool->total_size);
    if (t == 0 || total <= t)
        return 0;
    uint64_t r = ld(pool->reserved);
    // Being over target is not enough; much of the pool must also be reserved. With a target of
    // 100 MB and an original size of 50, a total of 130 with 80 reserved is full, as 130 exceeds
    // 125 and 80 reaches 75. A total of 120 with 80 reserved is not.
    if ((r > kMiB && r > ld(pool->org_size) / 10) || total >= 2 * t) {
        if (r >= t)
            return 1;
        if (total > t + (t >> 2) && r >= t - (t >> 2))
            return 1;
    }
    return 0;
}

int32_t mem2_pool_is_share_pool(mem2_pool* pool)
{
    return strncmp(pool->name, "SHARE POOL", 10) == 0 ? 1 : 0;
}

int32_t mem2_share_pool_magic(void)
{
    // The first share pool answers for the whole group; 0 when there is none.
    return g_share_pool != nullptr ? g_share_pool->magic_checked : 0;
}

int32_t mem2_pool_reset_peak_size(mem_ctx* ctx)
{
    // Peaks restart from the current total and not from zero, since memory already held counts
    // towards the new peak. The list lock keeps pools from being unlinked during the walk.
    mem2_pool_lst_enter(ctx);
    for (mem2_pool* p = g_mem2_pool_lst.first; p != nullptr; p = p->next)
        __atomic_store_n(&p->peak_size, ld(p->total_size), __ATOMIC_RELAXED);
    mem2_pool_lst_leave(ctx);
    return 0;
}

mem2_pool_lst* mem2_pool_lst_get(mem_ctx* ctx)
{
    (void)ctx;
    // Hands out the live list and not a copy, so a caller must walk it between mem2_pool_lst_enter
    // and mem2_pool_lst_leave.
    return &g_mem2_pool_lst;
}

void mem2_pool_lst_enter(mem_ctx* ctx)
{
    (void)ctx;
    // Enter and leave each test the flag, so the pool system must not start or stop between the
    // two.
    if (g_mem2_pool_sys_inited != 0)
        os_mutex2_enter_inline(&g_mem2_sys_mutex);
}

void mem2_pool_lst_leave(mem_ctx* ctx)
{
    (void)ctx;
    if (g_mem2_pool_sys_inited != 0)
        os_mutex2_exit_inline(&g_mem2_sys_mutex);
}

void mem2_pool_print(mem2_pool* pool)
{
    auto u = [](const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); };
    aq_fprintf_inner(stderr, "mem2_pool information: (0x%llx\n", u(pool));
    aq_fprintf_inner(stderr, "buf = 0x%llx, buf_org = 0x%llx\n", u(pool->buf), u(pool->buf_org));
    aq_fprintf_inner(stderr, "is_shared = %d, magic_checked = %d, leak_checked = %d\n",
                     pool->is_shared, pool->magic_checked, pool->leak_checked);
    aq_fprintf_inner(stderr, "org_size       = 0x%llx\n",
                     static_cast<unsigned long long>(ld(pool->org_size)));
    aq_fprintf_inner(stderr, "total_size     = 0x%llx\n",
                     static_cast<unsigned long long>(ld(pool->total_size)));
    aq_fprintf_inner(stderr, "reserved       = 0x%llx\n",
                     static_cast<unsigned long long>(ld(pool->reserved)));
    aq_fprintf_inner(stderr, "extend_size    = 0x%llx\n",
                     static_cast<unsigned long long>(pool->extend_size));
    aq_fprintf_inner(stderr, "size_target    = 0x%llx\n",
                     static_cast<unsigned long long>(ld(pool->size_target)));
    aq_fprintf_inner(stderr, "free_list =====> \n");
    aq_fprintf_inner(stderr, "extend_list_len = %d\n", static_cast<int32_t>(pool->extend_list_len));
}

int32_t mem2_is_from_bak_pool(void* p)
{
    mem2_pool* b = g_bak_pool;
    if (b == nullptr || p == nullptr)
        return 0;
    auto* a = static_cast<uint8_t*>(p);
    // The range is half open: with buf at 0x1000 and org_size 0x100, address 0x10FF belongs to the
    // pool and 0x1100 does not.
    return (a >= b->buf && a < b->buf + ld(b->org_size)) ? 1 : 0;
}

uint64_t mem2_size_adjusted(uint64_t length)
{
    if (length < 65536)
        return length;
    // Finds the power of two from the bit length of length - 1: 100,000 needs 17 bits, so p is
    // 131,072 and the result 130,996.
    uint64_t p = 1ull << (64 - __builtin_clzll(length - 1));
    return p - 76;
}

void mem2_set_pool_extend_mode(int32_t flag) { g_mem2_pool_extend_mode = flag != 0 ? 1 : 0; }

void mem2_sess_max_mem_set(mem_ctx* ctx, int32_t unused, int32_t check_level,
                           uint64_t buf_page_size, int32_t clear_flag)
{
    (void)ctx;
    (void)unused;
    g_mem2_magic_check = check_level;
    g_buf_page_size = buf_page_size;
    g_mem2_pool_clear_flag = clear_flag;
    long s = sysconf(_SC_PAGESIZE);
    g_mem2_page_size = s > 0 ? static_cast<uint64_t>(s) : 4096;
}

void mem2_set_g_buf_page(uint64_t size) { g_buf_page_size = size; }

uint64_t mem2_phy_size_in_M(void)
{
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    // totalram counts units of mem_unit bytes, so it is widened and multiplied before the
    // division: 4,194,304 units of 4,096 bytes give 16,384.
    return static_cast<uint64_t>(si.totalram) * si.mem_unit / kMiB;
}

// Files rec in the pool's array, which is allocated on first use. The record is stored by pointer
// and must stay alive until mem2_mp_dec or mem2_pool_mp_clear drops it. Returns 0 when the array
// cannot be allocated or is full.
int32_t mem2_mp_inc(mem2_pool* pool, mem2_mp_rec* rec)
{
    mem2_pool_enter(nullptr, pool);
    if (pool->mp_arr == nullptr) {
        pool->mp_arr = static_cast<mem2_mp_rec**>(os_malloc(sizeof(mem2_mp_rec*) * MEM2_MP_MAX));
        if (pool->mp_arr != nullptr)
            memset(pool->mp_arr, 0, sizeof(mem2_mp_rec*) * MEM2_MP_MAX);
        pool->n_mp = 0;
    }
    int32_t slot = -1;
    if (pool->mp_arr != nullptr) {
        // n_mp is one past the highest slot in use, not the number of records, so gaps left by
        // mem2_mp_dec are filled before the array grows.
        for (uint32_t i = 0; i < pool->n_mp; ++i) {
            if (pool->mp_arr[i] == nullptr) {
                slot = static_cast<int32_t>(i);
                break;
            }
        }
        if (slot < 0 && pool->n_mp < MEM2_MP_MAX)
            slot = static_cast<int32_t>(pool->n_mp++);
        if (slot >= 0)
            pool->mp_arr[slot] = rec;
    }
    // A slot of -1 marks a record that was not filed, and mem2_mp_dec then returns at once.
    rec->slot = slot;
    mem2_pool_exit(pool);
    return slot >= 0 ? 1 : 0;
}

int32_t mem2_mp_dec(mem2_pool* pool, mem2_mp_rec* rec)
{
    if (rec->slot < 0)
        return 0;
    mem2_pool_enter(nullptr, pool);
    uint32_t slot = static_cast<uint32_t>(rec->slot);
    // The slot must still hold this very record before it is cleared, or another record's entry
    // could be lost.
    if (pool->mp_arr != nullptr && slot < pool->n_mp && pool->mp_arr[slot] == rec) {
        pool->mp_arr[slot] = nullptr;
        // Trims empty slots off the end. With slots 0 and 2 in use and n_mp at 3, dropping slot 2
        // brings n_mp down to 1.
        while (pool->n_mp > 0 && pool->mp_arr[pool->n_mp - 1] == nullptr)
            pool->n_mp--;
    }
    rec->slot = -1;
    mem2_pool_exit(pool);
    return 0;
}

// Makes the recorded pages readable and writable again and forgets the records. The array itself
// stays allocated for later use.
int32_t mem2_pool_mp_clear(mem2_pool* pool)
{
    mem2_pool_enter(nullptr, pool);
    if (pool->mp_arr != nullptr) {
        uint64_t ps = pool_page_size();
        for (uint32_t i = 0; i < pool->n_mp; ++i) {
            mem2_mp_rec* rec = pool->mp_arr[i];
            if (rec == nullptr)
                continue;
            // A failure is logged and the walk goes on, so one bad page does not keep the others
            // protected.
            if (mprotect(rec->page, ps, PROT_READ | PROT_WRITE) != 0)
                elog_report_ex(ELOG_INFO, "mem2_heap_unprotect mprotect failed, errno: %d", errno);
            rec->slot = -1;
            pool->mp_arr[i] = nullptr;
        }
    }
    pool->n_mp = 0;
    mem2_pool_exit(pool);
    return 0;
}

}  // extern "C"
