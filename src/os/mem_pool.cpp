/* Guarded memory pools: creation over an OS block or a caller's buffer,
   allocation through the segregated-fit allocator with a 56-byte header and
   a canary per block, growth by doubling extensions, dedicated blocks and
   the backup pool as fallbacks, the free path with its damage checks, and
   the accounting of a pool's memory to its session and owner. */
#include "os/mem_pool.h"
#include "base/sanitizers.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "os/os_local.h"
#include "os/os_memory.h"
#include "os/share_pool.h"
#include "os/thread.h"
#include "os/tlsf.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#define POOL_POISON(a, n) ASAN_POISON_MEMORY_REGION((a), (n))
#define POOL_UNPOISON(a, n) ASAN_UNPOISON_MEMORY_REGION((a), (n))
#else
// Without the address sanitizer the macros still use both arguments, so the range variables
// computed for them are not reported as unused.
#define POOL_POISON(a, n) ((void)(a), (void)(n))
#define POOL_UNPOISON(a, n) ((void)(a), (void)(n))
#endif

// These checks pin the layouts at compile time. Block header and extension node are both 56 bytes
// and keep dedicated and key at the same offsets, so code can step over either one with kHdr.
static_assert(sizeof(mem2_blk_hdr) == 56);
static_assert(offsetof(mem2_blk_hdr, dedicated) == 8);
static_assert(offsetof(mem2_blk_hdr, key) == 16);
static_assert(offsetof(mem2_blk_hdr, leak_rec) == 24);
static_assert(offsetof(mem2_blk_hdr, pool) == 32);
static_assert(offsetof(mem2_blk_hdr, magic) == 40);
static_assert(offsetof(mem2_blk_hdr, leak_slot) == 44);
static_assert(offsetof(mem2_blk_hdr, n) == 48);
static_assert(sizeof(mem2_ext_node) == 56);
static_assert(offsetof(mem2_ext_node, dedicated) == 8);
static_assert(offsetof(mem2_ext_node, key) == 16);
static_assert(offsetof(mem2_ext_node, prev) == 24);
static_assert(offsetof(mem2_ext_node, next) == 32);
static_assert(offsetof(mem2_ext_node, zero) == 40);
static_assert(sizeof(mem2_pool) == MEM2_POOL_SIZE);
static_assert(offsetof(mem2_pool, reg_flag) == 16);
static_assert(offsetof(mem2_pool, hard_target) == 21);
static_assert(offsetof(mem2_pool, org_size) == 24);
static_assert(offsetof(mem2_pool, area_total) == 72);
static_assert(offsetof(mem2_pool, n_alloc) == 80);
static_assert(offsetof(mem2_pool, n_dedicated) == 92);
static_assert(offsetof(mem2_pool, key) == 96);
static_assert(offsetof(mem2_pool, regsys) == 104);
static_assert(offsetof(mem2_pool, extend_list_len) == 112);
static_assert(offsetof(mem2_pool, ext_first) == 120);
static_assert(offsetof(mem2_pool, peak_size) == 136);
static_assert(offsetof(mem2_pool, tlsf) == 144);
static_assert(offsetof(mem2_pool, prev) == 152);
static_assert(offsetof(mem2_pool, name) == 168);
static_assert(offsetof(mem2_pool, is_shared) == 201);
static_assert(offsetof(mem2_pool, magic_checked) == 202);
static_assert(offsetof(mem2_pool, file) == 208);
static_assert(offsetof(mem2_pool, line) == 216);
static_assert(offsetof(mem2_pool, host_data) == 224);
static_assert(offsetof(mem2_pool, thread_id) == 232);
static_assert(offsetof(mem2_pool, mutex) == 240);
static_assert(offsetof(mem2_pool, session) == 296);
static_assert(offsetof(mem2_pool, n_mp) == 304);
static_assert(offsetof(mem2_pool, mp_arr) == 312);
static_assert(offsetof(mem2_pool, extend_mode) == 320);
static_assert(offsetof(mem2_leak_rec_head, generation) == 16);

mem2_hook g_mem2_hook;
mem_hook global_mem_hook;

namespace {

constexpr uint64_t kHdr = MEM2_BLK_HDR_SIZE;
// Upper bound on the doubling step when a pool grows. A pool whose extend_size is larger still
// grows by extend_size, because that floor is applied after the cap.
constexpr uint64_t kMaxStep = 64ull << 20;
// Extension sizes below this limit are rounded up to a power of two; from 128 MiB on the computed
// size is used as it is, so a huge request does not nearly double.
constexpr uint64_t kRoundLimit = 128ull << 20;
constexpr uint16_t kPoolWaitKind = 11;
constexpr const char* kDefaultDumpPath = "/tmp/vidudiraze.dmp";

char g_dump_path[4096] = "/tmp/vidudiraze.dmp";

/* Counters written under the pool's lock but read without it (getters,
   the hard-target test, target changes) go through relaxed atomics. */
using ziz_os::ld;
inline void st(uint64_t& x, uint64_t v) { __atomic_store_n(&x, v, __ATOMIC_RELAXED); }
// A separate load and store, not one atomic step: two writers at once could lose an update, so
// writers of a shared pool must hold its lock. A negative d works by unsigned wraparound, so
// adding -8 to 100 gives 92.
inline void add_relaxed(uint64_t& x, int64_t d) { st(x, ld(x) + static_cast<uint64_t>(d)); }

using ziz_os::bytes;
// Expects the raw block address just behind the header. A pointer that still has the protect
// prefix in front of it must go through mem2_blk_get instead.
inline mem2_blk_hdr* hdr_of(void* blk) { return reinterpret_cast<mem2_blk_hdr*>(bytes(blk) - kHdr); }

// Smallest power of two not below x, except that 1 gives 2 and 0 stays 0. For x = 5, x - 1 = 4 has
// 61 leading zeros, so the shift is 3 and the result 8; x = 8 also gives 8. x must not exceed
// 2^63, since a shift by 64 is undefined.
uint64_t next_pow2(uint64_t x)
{
    if (x <= 2)
        return x == 0 ? 0 : 2;
    return 1ull << (64 - __builtin_clzll(x - 1));
}

// The canary comes from bits 8 to 23 of the header's address, so it differs between distant blocks
// and needs no stored secret: a header at 0x12345678 contributes 0x3456. Headers within the same
// 256-byte stretch share a value. A magic field of zero means that the block carries no canary.
int32_t magic_of(const void* hdr)
{
    return static_cast<int32_t>((reinterpret_cast<uintptr_t>(hdr) >> 8) & 0xFFFF) + MEM2_MAGIC_BASE;
}

/* Bytes between the end of the caller's part and the end of the block:
   the canary copy and the slack, never the caller's to touch. */
void guard_poison(mem2_blk_hdr* h)
{
    uint8_t* start = bytes(h) + kHdr + h->n;
    uint8_t* end = bytes(h) + h->blk_size;
    if (end > start)
        POOL_POISON(start, static_cast<size_t>(end - start));
}

// Works out the range again from n and blk_size, so neither may change between poisoning and this
// call, or part of the guard would stay closed.
void guard_unpoison(mem2_blk_hdr* h)
{
    uint8_t* start = bytes(h) + kHdr + h->n;
    uint8_t* end = bytes(h) + h->blk_size;
    if (end > start)
        POOL_UNPOISON(start, static_cast<size_t>(end - start));
}

// Tells the pool's owner about a change in bytes, negative when memory goes back. A pool without
// host_data, or a process without the hook, is not accounted here; the session's count is kept
// separately by mem2_pool_adjust_sess_mem_used.
void account(mem2_pool* p, int64_t bytes_changed)
{
    if (p->host_data != nullptr && g_mem2_hook.mem_account != nullptr)
        g_mem2_hook.mem_account(p->host_data, bytes_changed);
}

// Must run after total_size has been raised, as it compares the current total with the old peak.
void update_peak(mem2_pool* p)
{
    uint64_t t = ld(p->total_size);
    if (t > ld(p->peak_size))
        st(p->peak_size, t);
}

void ext_list_append(mem2_pool* p, mem2_ext_node* node)
{
    mem2_dlist_append(p->ext_first, p->ext_last, p->extend_list_len, node);
}

void ext_list_unlink(mem2_pool* p, mem2_ext_node* node)
{
    mem2_dlist_unlink(p->ext_first, p->ext_last, p->extend_list_len, node);
}

// A block that already has a key is left alone, so calling this twice does not register it twice.
// The hook receives the address of the header's key field to fill in.
void register_block(mem2_blk_hdr* h)
{
    if (global_mem_hook.reg != nullptr && h->key == 0)
        global_mem_hook.reg(h, h->blk_size, &h->key);
}

}  // namespace

/* Gives an allocator extension back: its area leaves the allocator and the
   OS block that holds it is freed. Runs under the pool's lock. */
extern "C" void mem2_release_extend_blk(mem_ctx* ctx, mem2_pool* p, mem2_ext_node* node)
{
    // Read while the node is still valid: the counters below need the length, and the node's
    // memory is gone after the last step.
    uint64_t len = node->length;
    // The area has to leave the allocator before its memory is freed, otherwise a later allocation
    // could be served from it.
    mem3_tlsf_remove_eblk(ctx, p->tlsf, bytes(node) + kHdr);
    add_relaxed(p->total_size, -static_cast<int64_t>(len));
    add_relaxed(p->area_total, -static_cast<int64_t>(len));
    mem2_pool_adjust_sess_mem_used(p, -static_cast<int64_t>(len));
    p->n_ext--;
    account(p, -static_cast<int64_t>(len));
    ext_list_unlink(p, node);
    // The node sits at the start of a raw block taken from the OS without a protect prefix, hence
    // this variant of free. That block's header names no pool, so the nested call does not try to
    // enter this pool's lock again.
    mem2_free_without_protect(ctx, node);
}

namespace {

// The dump is written first because the halt does not return. A failed dump is ignored and the
// halt still happens.
[[noreturn]] void damaged(mem2_blk_hdr* h, const char* text)
{
    mem2_blk_dump_to_tmp(h);
    zq_sys_halt(text, -1);
}

// Declared ahead because the calls form a loop: dedicated_block uses it for the backup pool, and
// it leads back to dedicated_block through mem2_malloc_low and pool_block.
void* alloc_checked(mem_ctx* ctx, mem2_pool* p, uint64_t n, const char* file, uint32_t line,
                    int32_t extra);

void* os_block(mem_ctx* ctx, uint64_t n, const char* file, uint32_t line, int32_t extra)
{
    // The 60 extra bytes are the 56-byte header and the 4-byte canary. For n = 100 the OS gives
    // 160 bytes: the caller's part starts at 56 and the canary fills 156 to 159. The test keeps n
    // + 60 from wrapping round to a tiny request.
    void* raw = n <= UINT64_MAX - 60 ? os_malloc(n + 60) : nullptr;
    if (raw == nullptr) {
        elog_report_ex(ELOG_ERROR,
                       "mem_malloc_ex2(%d) out of memory!, fail to allocate memory from OS. "
                       "file: %s line: %d \n",
                       static_cast<int32_t>(n), file != nullptr ? file : "", static_cast<int32_t>(line));
        aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from OS\n");
        return nullptr;
    }
    auto* h = static_cast<mem2_blk_hdr*>(raw);
    memset(h, 0, kHdr);
    h->blk_size = n + 60;
    void* regsys = g_share_pool != nullptr ? g_share_pool->regsys : nullptr;
    // OS blocks get a canary whatever the checks of any pool say, and a leak record when the share
    // pool has a registration system. The null pool stored in the header is what later sends the
    // free to os_free.
    mem2_magic_leak_process(ctx, nullptr, regsys, 1, regsys != nullptr, h, n, file, line, extra);
    return bytes(h) + kHdr;
}

/* The pool could not grow: a block in an extension of its own, else the
   backup pool. */
void* dedicated_block(mem_ctx* ctx, mem2_pool* p, uint64_t n, const char* file, uint32_t line,
                      int32_t extra)
{
    // The outer block comes from a share pool where possible. A global share pool and the backup
    // pool go straight to the OS, so that they do not ask the share pools for their own growth.
    mem2_pool* source = nullptr;
    if (p->global_share == 0 && p != g_bak_pool)
        source = mem2_share_pool_get(ctx, n);
    // Two headers are nested here. With the canary on and n = 1000, inner is 1060 and the outer
    // request 1116: first the extension node, then the block header, then the caller's bytes and
    // the canary.
    uint64_t inner = n + kHdr + (p->magic_checked >= 1 ? 4 : 0);
    uint8_t* outer = static_cast<uint8_t*>(mem2_malloc_ex2(ctx, source, inner + kHdr, "POOL_EXTEND", 0));
    if (outer == nullptr) {
        // The backup pool is the last resort, so its own failure is final; falling back to it
        // again would recurse without end.
        if (p == g_bak_pool) {
            elog_report_ex(ELOG_ERROR, "mem2_malloc_ex2(%d) out of memory! file: %s line: %d",
                           static_cast<int32_t>(n), file != nullptr ? file : "",
                           static_cast<int32_t>(line));
            aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from mem pool: %s\n",
                             p->name);
            return nullptr;
        }
        // The flag records that this pool had to borrow. The block then belongs to the backup
        // pool, whose address is in its header, so this pool's counters stay as they are and the
        // free finds the right owner.
        __atomic_store_n(&p->overflow, 1, __ATOMIC_RELAXED);
        void* b = alloc_checked(ctx, g_bak_pool, n, file, line, extra);
        if (b != nullptr && p->key != 0)
            register_block(hdr_of(b));
        return b;
    }
    mem2_blk_hdr* oh = hdr_of(outer);
    if (p->key != 0)
        register_block(oh);
    auto* node = reinterpret_cast<mem2_ext_node*>(outer);
    memset(node, 0, kHdr);
    // The node's length includes the node itself, while the counters below and blk_size use inner
    // alone. The free path subtracts blk_size, so charging inner here is what makes both sides
    // balance.
    node->length = inner + kHdr;
    node->dedicated = 1;
    node->key = oh->key;
    auto* h = reinterpret_cast<mem2_blk_hdr*>(outer + kHdr);
    memset(h, 0, kHdr);
    h->blk_size = inner;
    h->dedicated = 1;
    // The inner header borrows the outer block's key. Deregistering is left to the free of the
    // outer block, which owns the registration.
    h->key = oh->key;
    account(p, static_cast<int64_t>(inner));
    // The new memory is prepared before the lock is taken, since no other thread can see it yet;
    // the shared counters and the extension list need the lock.
    mem2_pool_enter(ctx, p);
    add_relaxed(p->total_size, static_cast<int64_t>(inner));
    mem2_pool_adjust_sess_mem_used(p, static_cast<int64_t>(inner));
    update_peak(p);
    add_relaxed(p->reserved, static_cast<int64_t>(inner));
    add_relaxed(p->requested, static_cast<int64_t>(n));
    ext_list_append(p, node);
    p->n_dedicated++;
    mem2_magic_leak_process(ctx, p, p->regsys, p->magic_checked, p->leak_checked, h, n, file, line,
                            extra);
    p->n_alloc++;
    mem2_pool_exit(p);
    return bytes(h) + kHdr;
}

void* pool_block(mem_ctx* ctx, mem2_pool* p, uint64_t n, const char* file, uint32_t line,
                 int32_t extra)
{
    // Block size with header and canary, rounded up to 8 and raised to the allocator's minimum.
    // With the canary on, n = 100 gives exactly 160 and n = 101 gives 161, rounded to 168, if the
    // minimum is not larger.
    uint64_t z = n + kHdr + (p->magic_checked >= 1 ? 4 : 0);
    z = std::max<uint64_t>((z + 7) & ~7ull, MEM3_TLSF_MIN_BLOCK);
    int32_t f = 0, s = 0;
    mem3_mapping_search(z, &f, &s);
    /* One retry after a successful growth is enough: the extension is sized
       so that a block of z surely fits. */
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The lock was released after the growth, so other threads may have raised requested since
        // alloc_checked looked. The hard target is tested again before the second try; a target of
        // zero means no limit.
        if (attempt == 1 && p->hard_target != 0) {
            uint64_t t = ld(p->size_target);
            if (t != 0 && t < ld(p->requested) + n)
                return nullptr;
        }
        mem2_pool_enter(ctx, p);
        void* q = mem3_tlsf_malloc(ctx, p->tlsf, z, f, s);
        if (q != nullptr) {
            auto* h = static_cast<mem2_blk_hdr*>(q);
            uint64_t akey = 0;
            uint64_t bs = mem3_tlsf_block_size(q, &akey);
            // The allocator may hand out more than z, so the real size is stored. reserved counts
            // that size and requested counts n, and the free path takes both back from the header.
            h->blk_size = bs;
            h->dedicated = 0;
            // A block in a registered extension uses that area's key; otherwise it takes the
            // pool's own, which is zero when nothing is registered.
            h->key = akey != 0 ? akey : p->key;
            add_relaxed(p->reserved, static_cast<int64_t>(bs));
            add_relaxed(p->requested, static_cast<int64_t>(n));
            mem2_magic_leak_process(ctx, p, p->regsys, p->magic_checked, p->leak_checked, h, n,
                                    file, line, extra);
            p->n_alloc++;
            mem2_pool_exit(p);
            return bytes(h) + kHdr;
        }
        // Grows while the lock is still held, so threads that run short together do not each add
        // an extension for the same shortage. The extra 100 bytes are headroom over the rounded
        // block size.
        int32_t grown = mem2_extend_if_necessary(ctx, p, z + 100);
        mem2_pool_exit(p);
        if (grown != 0)
            break;
    }
    // A pool laid in a caller's buffer may have tried an extension above, but it gets neither a
    // dedicated block nor the backup pool.
    if (p->caller_mem != 0)
        return nullptr;
    return dedicated_block(ctx, p, n, file, line, extra);
}

// Applies the hard target to the bytes requested, not to the memory the pool holds. With a target
// of 1000 and 900 requested, n = 100 passes and n = 101 is refused. The counter is read without
// the lock, which is why pool_block repeats the test after growing.
void* alloc_checked(mem_ctx* ctx, mem2_pool* p, uint64_t n, const char* file, uint32_t line,
                    int32_t extra)
{
    if (p != nullptr && p->hard_target != 0) {
        uint64_t t = ld(p->size_target);
        if (t != 0 && t < ld(p->requested) + n)
            return nullptr;
    }
    return mem2_malloc_low(ctx, p, n, file, line, extra);
}

// The pool record lies at the start of a block from mem2_malloc_ex, so that block's header can be
// found from the pool's address. A caller's buffer has no such header, hence the null.
mem2_blk_hdr* own_block(mem2_pool* p)
{
    return p->caller_mem != 0 ? nullptr : mem2_blk_get(p);
}

// Folds the slack into 64 bits by XOR: single bytes up to the aligned address, then whole words,
// then the remaining bytes. Saving and checking must pass the same three bounds, or intact slack
// would give a different value.
uint64_t fold_slack(const uint8_t* hash_start, const uint8_t* word_start, const uint8_t* end)
{
    uint64_t fold = 0x317372;
    for (const uint8_t* b = hash_start; b < word_start; ++b)
        fold ^= *b;
    const uint8_t* b = word_start;
    for (; end - b >= 8; b += 8) {
        uint64_t w;
        memcpy(&w, b, 8);
        fold ^= w;
    }
    for (; b < end; ++b)
        fold ^= *b;
    return fold;
}

}  // namespace

extern "C" {

// NULL brings back the default path. A path longer than 4095 bytes is cut to fit the buffer.
void mem2_set_dump_path(const char* path)
{
    const char* p = path != nullptr ? path : kDefaultDumpPath;
    snprintf(g_dump_path, sizeof g_dump_path, "%s", p);
}

// A pool that is not shared takes no lock at all. mem2_pool_exit tests the same flag, so is_shared
// must not change between the two calls. With a context the wait is reported against its session;
// without one the mutex is entered directly.
void mem2_pool_enter(mem_ctx* ctx, mem2_pool* pool)
{
    if (pool->is_shared == 0)
        return;
    if (ctx != nullptr) {
        mem_sess* s = ctx->session;
        int32_t report = (s != nullptr && s->settings != nullptr) ? s->settings->wait_report : 0;
        os_mutex_enter_sess_wevt(s, &pool->mutex, pool, kPoolWaitKind, report);
    } else {
        os_mutex2_enter_inline(&pool->mutex);
    }
    // Late registration for a shared pool that asked for it but has no key yet. It happens under
    // the lock, so two threads entering together cannot both register the pool.
    if (pool->reg_flag == 1 && pool->key == 0 && global_mem_hook.reg != nullptr)
        mem2_pool_rmda_mr_reg(pool);
}

void mem2_pool_exit(mem2_pool* pool)
{
    if (pool->is_shared != 0)
        os_mutex2_exit_inline(&pool->mutex);
}

mem2_pool* mem2_pool_create_low(mem_ctx* ctx, void* host_data, const char* name, uint64_t size,
                                uint64_t extend_size, uint64_t target, int32_t thread_safe,
                                int32_t reg_flag, int32_t hard_target, void* caller_buf,
                                const char* file, uint32_t line)
{
    if (name == nullptr)
        name = "";
    void* regsys = nullptr;
    if (g_mem2_hook.pool_create != nullptr)
        regsys = g_mem2_hook.pool_create(ctx, host_data, name, size, extend_size, target,
                                         thread_safe, reg_flag);
    extend_size = std::max<uint64_t>(extend_size, MEM2_MIN_EXTEND);
    mem2_pool* p;
    uint8_t* start;
    uint64_t len;
    if (caller_buf == nullptr) {
        len = std::max<uint64_t>(size, MEM2_MIN_EXTEND);
        // A target other than zero is raised to at least the size of the first area, so the pool
        // does not start out beyond it. Zero is kept, as it stands for no target.
        if (size < MEM2_MIN_EXTEND && target >= 1 && target < MEM2_MIN_EXTEND)
            target = MEM2_MIN_EXTEND;
        if (size >= MEM2_MIN_EXTEND && target != 0 && target < size)
            target = size;
        if (len > UINT64_MAX - 1024)
            return nullptr;
        // Record and first area share one OS block, so freeing the record at destruction frees the
        // area too. The earlier test on len keeps this sum from overflowing.
        void* b = mem2_malloc_ex(ctx, nullptr, len + MEM2_POOL_SIZE + 16, 0, file, line);
        if (b == nullptr)
            return nullptr;
        // Must come before mem2_pool_init, which copies the key from this block's header into the
        // pool and passes it on to the allocator.
        if (reg_flag == 1)
            register_block(mem2_blk_get(b));
        p = static_cast<mem2_pool*>(b);
        start = bytes(b) + MEM2_POOL_SIZE;
    } else {
        /* The record's atomics and mutex need natural alignment. */
        if (reinterpret_cast<uintptr_t>(caller_buf) % 8 != 0)
            return nullptr;
        p = static_cast<mem2_pool*>(caller_buf);
        // The area begins at the first multiple of 8 behind the record. What is left must exceed
        // the allocator's control structure, so a buffer that is too small is refused before
        // anything is written to it.
        uintptr_t first = (reinterpret_cast<uintptr_t>(caller_buf) + MEM2_POOL_SIZE + 7) & ~uintptr_t{7};
        uint64_t distance = first - reinterpret_cast<uintptr_t>(caller_buf);
        if (size <= distance + MEM3_TLSF_CONTROL_SIZE)
            return nullptr;
        start = reinterpret_cast<uint8_t*>(first);
        len = size - distance;
        if (target != 0 && target < size)
            target = size;
    }
    // Name, owner and session are filled in before mem2_pool_init runs: it charges the first area
    // to the owner and session, and it compares the name to choose extend_mode.
    memset(p, 0, MEM2_POOL_SIZE);
    snprintf(p->name, sizeof p->name, "%s", name);
    p->file = file;
    p->line = line;
    p->host_data = host_data;
    if (ctx != nullptr && (host_data != nullptr || strcasecmp(name, "VIRTUAL MACHINE") == 0 ||
                           strcasecmp(name, "SESSION") == 0))
        p->session = ctx->session;
    int32_t caller_mem = caller_buf != nullptr ? 1 : 0;
    if (mem2_pool_init(ctx, p, len, start, thread_safe, regsys, extend_size, target, 0, reg_flag,
                       caller_mem, 0, hard_target) < 0) {
        if (caller_mem == 0)
            mem2_free(ctx, p);
        return nullptr;
    }
    // Comes after the init, which resets magic_checked and derives leak_checked from regsys; the
    // share pool's settings would be lost if they were copied earlier.
    if (g_share_pool != nullptr) {
        p->leak_checked = g_share_pool->leak_checked;
        p->magic_checked = g_share_pool->magic_checked;
    }
    p->thread_id = os_thread_self_id();
    // Added last, so that the pool list receives a record whose setup is complete.
    mem2_pool_lst_add(p);
    return p;
}

// Shared by creation and mem2_pool_clear. Clearing passes keep_mutex as nonzero because it holds
// the mutex at that moment, and creating it anew would break the lock. The check flags are reset
// here, so a caller that wants to keep them must save them first. A negative result means the
// allocator could not be laid over the area.
int32_t mem2_pool_init(mem_ctx* ctx, mem2_pool* pool, uint64_t length, uint8_t* start,
                       int32_t thread_safe, void* regsys, uint64_t extend_size, uint64_t target,
                       int32_t unused, int32_t reg_flag, int32_t caller_mem, int32_t keep_mutex,
                       int32_t hard_target)
{
    (void)unused;
    mem2_pool* p = pool;
    p->buf = start;
    p->buf_org = nullptr;
    p->reg_flag = static_cast<uint8_t>(reg_flag);
    p->caller_mem = static_cast<uint8_t>(caller_mem != 0);
    p->hard_target = static_cast<uint8_t>(hard_target != 0);
    p->key = 0;
    if (reg_flag == 1) {
        mem2_blk_hdr* own = own_block(p);
        if (own != nullptr)
            p->key = own->key;
    }
    p->is_shared = static_cast<uint8_t>(thread_safe != 0);
    p->extend_size = next_pow2(extend_size);
    if (keep_mutex == 0)
        os_mutex2_create(&p->mutex);
    p->overflow = 0;
    p->magic_checked = 0;
    p->global_share = 0;
    p->regsys = regsys;
    p->leak_checked = regsys != nullptr ? 1 : 0;
    st(p->org_size, length);
    st(p->total_size, length);
    st(p->area_total, length);
    st(p->peak_size, length);
    st(p->requested, 0);
    st(p->size_target, target);
    p->n_alloc = p->n_free = p->n_ext = p->n_dedicated = 0;
    p->n_mp = 0;
    // The caller's buffer was not allocated by the pool, so its length is not charged to the
    // session or the owner.
    if (caller_mem == 0) {
        mem2_pool_adjust_sess_mem_used(p, static_cast<int64_t>(length));
        account(p, static_cast<int64_t>(length));
    }
    p->ext_first = p->ext_last = nullptr;
    p->extend_list_len = 0;
    uint64_t overhead = 0;
    p->tlsf = mem3_tlsf_create(ctx, start, length, &overhead, p->key, keep_mutex);
    if (p->tlsf == nullptr)
        return -1;
    // reserved starts at the allocator's own overhead instead of zero, since that part of the area
    // cannot be handed out.
    st(p->reserved, overhead);
    // This mode lets the pool grow past its size target with extensions marked as extra, which go
    // back to the OS as soon as they are empty.
    p->extend_mode = static_cast<uint8_t>(g_mem2_pool_extend_mode != 0 ||
                                          strcasecmp(p->name, "VIRTUAL MACHINE") == 0);
    return 0;
}

// Adds room for the protect prefix and returns the address behind it, so the result must be
// released with mem2_free. A length of zero still yields a block, because the prefix alone makes
// the inner request nonzero.
void* mem2_malloc_ex(mem_ctx* ctx, mem2_pool* pool, uint64_t n, int32_t unused, const char* file,
                     uint32_t line)
{
    (void)unused;
    if (pool != nullptr && n > MEM2_MAX_LEN)
        return nullptr;
    if (n > UINT64_MAX - 1024)
        return nullptr;
    void* blk = mem2_malloc_ex2(ctx, pool, n + MEM2_PROTECT_SIZE, file, line);
    return blk != nullptr ? mem2_protect(blk) : nullptr;
}

// Returns the raw block without a prefix. It pairs with mem2_free_without_protect; mem2_free would
// look for a prefix in front of it and halt on the mismatch.
void* mem2_malloc_ex2(mem_ctx* ctx, mem2_pool* pool, uint64_t n, const char* file, uint32_t line)
{
    return alloc_checked(ctx, pool, n, file, line, 0);
}

void* mem2_malloc_low(mem_ctx* ctx, mem2_pool* pool, uint64_t n, const char* file, uint32_t line,
                      int32_t extra)
{
    if (n == 0)
        return nullptr;
    if (pool == nullptr)
        return os_block(ctx, n, file, line, extra);
    if (n > MEM2_MAX_LEN)
        return nullptr;
    return pool_block(ctx, pool, n, file, line, extra);
}

// NULL is accepted and does nothing. The prefix is verified before the header is used, and a
// mismatch halts the system.
int32_t mem2_free(mem_ctx* ctx, void* p)
{
    if (p == nullptr)
        return 0;
    return mem2_free_without_protect(ctx, mem2_unprotect(p));
}

// The header decides the route: no pool means the OS, the dedicated flag means an extension
// holding this one block, and the rest goes back to the pool's allocator. The canary is checked
// first, while the block is still intact.
int32_t mem2_free_without_protect(mem_ctx* ctx, void* blk)
{
    if (blk == nullptr)
        return 0;
    mem2_magic_check2(ctx, blk);
    mem2_blk_hdr* h = hdr_of(blk);
    mem2_pool* p = h->pool;
    // Copied out now because the block is given away below, while its sizes are still needed for
    // the counters.
    uint64_t n = h->n;
    uint64_t bs = h->blk_size;
    if (h->leak_rec != nullptr && g_mem2_hook.leak_unreg != nullptr) {
        void* regsys = p != nullptr ? p->regsys
                                    : (g_share_pool != nullptr ? g_share_pool->regsys : nullptr);
        g_mem2_hook.leak_unreg(regsys, h->leak_rec, n, bs, h->leak_slot);
    }
    if (p == nullptr) {
        if (h->key != 0 && global_mem_hook.dereg != nullptr)
            global_mem_hook.dereg(h->key);
        mem2_pool* volatile again = h->pool;
        if (again != nullptr)
            zq_sys_halt("mem2_free local variable abnormal", -1);
        os_free(h);
        return 0;
    }
    // Mirrors dedicated_block: the node lies directly in front of this header, and the same two
    // sizes are taken off the counters. Once the node is unlinked and the lock released, the outer
    // block is freed as a block of its own, to a share pool or the OS.
    if (h->dedicated != 0) {
        auto* node = reinterpret_cast<mem2_ext_node*>(bytes(h) - kHdr);
        mem2_pool_enter(ctx, p);
        ext_list_unlink(p, node);
        add_relaxed(p->total_size, -static_cast<int64_t>(bs));
        mem2_pool_adjust_sess_mem_used(p, -static_cast<int64_t>(bs));
        p->n_free++;
        add_relaxed(p->reserved, -static_cast<int64_t>(bs));
        add_relaxed(p->requested, -static_cast<int64_t>(n));
        p->n_dedicated--;
        mem2_pool_exit(p);
        account(p, -static_cast<int64_t>(bs));
        // The magic check closed this guard again, and it lies inside the outer block's usable
        // bytes, so it is opened before that memory changes hands.
        guard_unpoison(h);
        mem2_free_without_protect(ctx, node);
        return 0;
    }
    mem2_pool_enter(ctx, p);
    add_relaxed(p->requested, -static_cast<int64_t>(n));
    mem2_free_low(ctx, p, h, bs);
    p->n_free++;
    mem2_pool_exit(p);
    return 0;
}

// Expects the pool's lock to be held and leaves requested and n_free to its caller; reserved is
// reduced here.
int32_t mem2_free_low(mem_ctx* ctx, mem2_pool* pool, mem2_blk_hdr* hdr, uint64_t blk_size)
{
    // Blocks of a pool with a key normally just borrow it, so deregistering through one of them
    // would pull it from under the others. A block's key is dropped here when the pool has none.
    if (hdr->key != 0 && pool->key == 0 && global_mem_hook.dereg != nullptr)
        global_mem_hook.dereg(hdr->key);
    POOL_UNPOISON(hdr, blk_size);
    void* merged = mem3_tlsf_free(ctx, pool->tlsf, hdr);
    add_relaxed(pool->reserved, -static_cast<int64_t>(blk_size));
    // When the free leaves a whole extension empty and that extension was marked extra, it goes
    // straight back to the OS. Ordinary extensions stay for reuse until the pool is cleared or
    // destroyed.
    if (merged != nullptr && mem3_tlsf_is_eblk_free(merged, 'p') &&
        mem3_tlsf_is_eblk_extra_share(merged, 'p')) {
        void* area = mem3_tlsf_extra_eblk_get(merged);
        if (area != nullptr)
            mem2_release_extend_blk(ctx, pool, reinterpret_cast<mem2_ext_node*>(bytes(area) - kHdr));
    }
    return 0;
}

// Makes a new block even when shrinking, copies, then frees the old one. If the new block cannot
// be had, the result is NULL and the old block remains valid. The old block goes back to the pool
// named in its own header, which may differ from the one passed in.
void* mem2_realloc_ex(mem_ctx* ctx, mem2_pool* pool, void* old, uint64_t new_len,
                      uint64_t old_len, const char* file, uint32_t line)
{
    if (old == nullptr)
        return mem2_malloc_ex(ctx, pool, new_len, 0, file, line);
    void* fresh = mem2_malloc_ex(ctx, pool, new_len, 0, file, line);
    if (fresh == nullptr)
        return nullptr;
    /* Never copy more than the old block holds, whatever the caller says. */
    uint64_t held = mem2_blk_get(old)->n - MEM2_PROTECT_SIZE;
    memcpy(fresh, old, static_cast<size_t>(std::min({old_len, new_len, held})));
    mem2_free(ctx, old);
    return fresh;
}

// Adds one extension large enough for need; the caller holds the pool's lock. Zero means the
// extension is in place, -1 that the pool may not or cannot grow, which pool_block answers with
// its fallbacks.
int32_t mem2_extend_if_necessary(mem_ctx* ctx, mem2_pool* pool, uint64_t need)
{
    mem2_pool* p = pool;
    if (p->extend_size == 0)
        return -1;
    // Doubling starts from the latest ordinary extension, or from the pool's total when there is
    // none. Dedicated blocks are passed over, so a single large request does not inflate later
    // steps.
    uint64_t newest = ld(p->total_size);
    for (mem2_ext_node* e = p->ext_last; e != nullptr; e = e->prev) {
        if (e->dedicated == 0) {
            newest = e->length;
            break;
        }
    }
    uint64_t step = std::max(std::min(2 * newest, kMaxStep), p->extend_size);
    // m is the position of need's highest bit, and the last term adds a margin of 1/32 of that
    // power of two. For need = 10000, m is 13 and want becomes 10000 + 4096 + 255 = 14351, before
    // the step and the rounding raise it.
    int m = 63 - __builtin_clzll(need | 1);
    uint64_t want = need + 4096 + (m >= 5 ? (1ull << (m - 5)) - 1 : 0);
    want = std::max(want, step);
    if (want < kRoundLimit)
        want = next_pow2(want);
    uint64_t ext_len = want + kHdr;
    uint64_t target = ld(p->size_target);
    // Growth past the target is refused unless the pool is a global share pool or in extend mode.
    // Such an extension carries the extra mark, which makes mem2_free_low release it once it is
    // empty.
    int32_t extra = (target != 0 && ld(p->total_size) + ext_len > target) ? 1 : 0;
    if (extra != 0 && p->global_share == 0 && p->extend_mode == 0)
        return -1;
    if (ext_len > 2147483647ull)
        return -1;
    void* blk = mem2_malloc_ex2(ctx, nullptr, ext_len, "POOL_EXTEND", 0);
    if (blk == nullptr)
        return -1;
    mem2_blk_hdr* oh = hdr_of(blk);
    if (p->key != 0)
        register_block(oh);
    return mem2_put_extend_blk(ctx, p, static_cast<mem2_ext_node*>(blk), want, oh->key, extra, 1);
}

int32_t mem2_put_extend_blk(mem_ctx* ctx, mem2_pool* pool, mem2_ext_node* node, uint64_t want,
                            uint64_t key, int32_t extra, int32_t account_it)
{
    mem2_pool* p = pool;
    // For a shared pool the caller already holds the mutex. For an unshared one mem2_pool_enter
    // takes nothing, so the mutex is entered here.
    bool lock_here = p->is_shared == 0;
    if (lock_here)
        os_mutex2_enter_inline(&p->mutex);
    // Wipes the links as well, so a caller walking a chain of nodes must read next beforehand.
    // Length and key survive because they arrive as arguments.
    memset(node, 0, kHdr);
    node->length = want;
    node->key = key;
    ext_list_append(p, node);
    mem3_tlsf_add_eblk(ctx, p->tlsf, bytes(node) + kHdr, want, extra, key);
    add_relaxed(p->total_size, static_cast<int64_t>(want));
    mem2_pool_adjust_sess_mem_used(p, static_cast<int64_t>(want));
    add_relaxed(p->area_total, static_cast<int64_t>(want));
    p->n_ext++;
    update_peak(p);
    if (account_it != 0)
        account(p, static_cast<int64_t>(want));
    if (lock_here)
        os_mutex2_exit_inline(&p->mutex);
    return 0;
}

// Empties the pool in place, so pointers to its blocks become invalid. Dedicated and extra
// extensions are freed, ordinary ones are kept for reuse unless g_mem2_pool_clear_flag is set, and
// the allocator is rebuilt over the first area.
int32_t mem2_pool_clear(mem_ctx* ctx, mem2_pool* pool)
{
    if (pool == nullptr)
        return 0;
    mem2_pool* p = pool;
    uint8_t leak = p->leak_checked;
    uint8_t magic = p->magic_checked;
    mem2_pool_mp_clear(p);
    mem2_pool_enter(ctx, p);
    mem2_ext_node* kept = nullptr;
    mem2_ext_node* e = p->ext_first;
    while (e != nullptr) {
        mem2_ext_node* next = e->next;
        bool drop = g_mem2_pool_clear_flag != 0 || e->dedicated != 0 ||
                    mem3_tlsf_is_eblk_extra_share(bytes(e) + kHdr, 'a') != 0;
        if (drop) {
            if (e->dedicated != 0)
                guard_unpoison(reinterpret_cast<mem2_blk_hdr*>(bytes(e) + kHdr));
            mem2_free_without_protect(ctx, e);
        } else {
            // Kept nodes are chained through next on a local list, in reverse order. The pool's
            // own list is not maintained in this loop because the init below empties it.
            e->next = kept;
            kept = e;
        }
        e = next;
    }
    // The total still contains the extensions just dropped. The whole sum is credited, then the
    // parts that remain are charged again. For a pool with its own block, 1 MiB first area, 2 MiB
    // kept and 4 MiB dropped give -7, +1 and +2, a net change of -4 MiB.
    uint64_t total = ld(p->total_size);
    mem2_pool_adjust_sess_mem_used(p, -static_cast<int64_t>(total));
    account(p, -static_cast<int64_t>(total));
    uint64_t org = ld(p->org_size);
    void* regsys = p->regsys;
    /* The allocator lays its blocks anew over memory whose guards we
       poisoned; hand it back clean. */
    POOL_UNPOISON(p->buf, static_cast<size_t>(org));
    for (mem2_ext_node* k = kept; k != nullptr; k = k->next)
        POOL_UNPOISON(bytes(k) + kHdr, static_cast<size_t>(k->length));
    /* The pool keeps the thread safety and hard target it was created
       with: clearing returns it to its just-created state. */
    mem2_pool_init(ctx, p, org, p->buf, p->is_shared, regsys, p->extend_size, ld(p->size_target), 0,
                   p->reg_flag, p->caller_mem, 1, p->hard_target);
    if (g_mem2_hook.pool_remove != nullptr)
        g_mem2_hook.pool_remove(regsys, p);
    /* Kept extensions are charged to the owner again, so that the owner's
       count keeps matching total_size, and counted again, so that a later
       trim cannot take the count below zero. */
    while (kept != nullptr) {
        // Read before the node is put back, since mem2_put_extend_blk clears it and links it into
        // the pool's list.
        mem2_ext_node* next = kept->next;
        mem2_put_extend_blk(ctx, p, kept, kept->length, kept->key, 0, 1);
        kept = next;
    }
    // The init reset both flags, so the saved values are put back before the lock is released and
    // new blocks are made.
    p->leak_checked = leak;
    p->magic_checked = magic;
    mem2_pool_exit(p);
    return 0;
}

// Takes no pool lock, so the caller must make sure that no other thread still uses the pool. It
// leaves the pool list first, then its extensions are freed, and the record goes last because the
// earlier steps still read it.
int32_t mem2_pool_destroy(mem_ctx* ctx, mem2_pool* pool)
{
    if (pool == nullptr)
        return 0;
    mem2_pool* p = pool;
    mem2_pool_lst_remove(p);
    mem2_pool_mp_clear(p);
    mem2_ext_node* e = p->ext_first;
    while (e != nullptr) {
        mem2_ext_node* next = e->next;
        if (e->dedicated != 0)
            guard_unpoison(reinterpret_cast<mem2_blk_hdr*>(bytes(e) + kHdr));
        mem2_free_without_protect(ctx, e);
        e = next;
    }
    p->ext_first = p->ext_last = nullptr;
    os_mutex2_free(&p->mutex);
    if (g_mem2_hook.pool_remove != nullptr)
        g_mem2_hook.pool_remove(p->regsys, p);
    if (p->mp_arr != nullptr) {
        os_free(p->mp_arr);
        p->mp_arr = nullptr;
    }
    // The buffer belongs to the caller and is not freed; its guards are opened so the caller can
    // use the memory again.
    if (p->caller_mem != 0) {
        POOL_UNPOISON(p->buf, static_cast<size_t>(ld(p->org_size)));
        return 0;
    }
    // Both values are copied because the record lies inside the block freed below, and the owner
    // is told afterwards. The session is credited before the free for the same reason: its pointer
    // is in the record.
    uint64_t total = ld(p->total_size);
    void* host_data = p->host_data;
    mem2_pool_adjust_sess_mem_used(p, -static_cast<int64_t>(total));
    POOL_UNPOISON(p->buf, static_cast<size_t>(ld(p->org_size)));
    mem2_free(ctx, p);
    if (host_data != nullptr && g_mem2_hook.mem_account != nullptr)
        g_mem2_hook.mem_account(host_data, -static_cast<int64_t>(total));
    return 0;
}

// Level 1 writes the canary and level 2 adds the record in the slack. Frees go by the pool's
// current level, so the level should not be raised to 2 while blocks made at a lower one are in
// use: the check would look for a record that was not written.
void mem2_pool_set_check(mem2_pool* pool, int32_t leak_flag, int32_t level)
{
    pool->leak_checked = static_cast<uint8_t>(leak_flag);
    pool->magic_checked = static_cast<uint8_t>(level);
}

int32_t mem2_pool_leak_checked(mem2_pool* pool) { return pool->leak_checked; }
int32_t mem2_pool_magic_checked(mem2_pool* pool) { return pool->magic_checked; }
int32_t mem2_pool_is_shared(mem2_pool* pool) { return pool->is_shared; }
int32_t mem2_pool_is_global_share(mem2_pool* pool) { return pool->global_share; }
// Set once a request had to go to the backup pool; it stays set until mem2_pool_init resets it.
int32_t mem2_pool_is_overflow(mem2_pool* pool)
{
    return __atomic_load_n(&pool->overflow, __ATOMIC_RELAXED);
}

// The mutex was created with the pool, so setting the flag is enough. It must happen before other
// threads use the pool and outside an enter and exit pair, or the exit would release a mutex that
// was not taken.
int32_t mem2_pool_set_shared(mem_ctx* ctx, mem2_pool* pool)
{
    (void)ctx;
    pool->is_shared = 1;
    return 1;
}

uint64_t mem2_pool_size_get(mem2_pool* pool) { return ld(pool->total_size); }
uint64_t mem2_pool_reserved_get(mem2_pool* pool) { return ld(pool->reserved); }

const char* mem2_pool_get_name(mem2_pool* pool)
{
    return pool == nullptr ? "NULL" : pool->name;
}

// List and count are read under one lock, so they belong together. Dedicated extensions are
// included with their node's 56 bytes, so the sum can exceed what total_size holds for them.
// Either output may be NULL.
int32_t mem2_pool_extended(mem_ctx* ctx, mem2_pool* pool, uint64_t* total, uint32_t* count)
{
    mem2_pool_enter(ctx, pool);
    uint64_t sum = 0;
    for (mem2_ext_node* e = pool->ext_first; e != nullptr; e = e->next)
        sum += e->length;
    uint32_t n = pool->extend_list_len;
    mem2_pool_exit(pool);
    if (total != nullptr)
        *total = sum;
    if (count != nullptr)
        *count = n;
    return 0;
}

// Without a registration system there is nowhere to record blocks, so NULL also switches leak
// checking off. Blocks freed later are unregistered with the new value, not the one they were
// recorded under.
int32_t mem2_pool_set_regsys(mem_ctx* ctx, mem2_pool* pool, void* regsys)
{
    mem2_pool_enter(ctx, pool);
    pool->regsys = regsys;
    if (regsys == nullptr)
        pool->leak_checked = 0;
    mem2_pool_exit(pool);
    return 0;
}

// Charges the pool's whole current size to the new session, which must therefore be set first. A
// session attached before is not credited here; mem2_pool_reset_env does that.
int32_t mem2_pool_set_env(mem_ctx* ctx, mem2_pool* pool)
{
    pool->session = ctx != nullptr ? ctx->session : nullptr;
    mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(ld(pool->total_size)));
    return 0;
}

int32_t mem2_pool_reset_env(mem_ctx* ctx, mem2_pool* pool)
{
    (void)ctx;
    // Must precede clearing the pointer, as the adjustment does nothing for a pool without a
    // session.
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(ld(pool->total_size)));
    pool->session = nullptr;
    return 0;
}

void mem2_pool_adjust_sess_mem_used(mem2_pool* pool, int64_t bytes_changed)
{
    mem_sess* s = pool->session;
    // A limit of zero switches the count off altogether, so mem_used is maintained just for
    // sessions that have one.
    if (s == nullptr || s->settings == nullptr || s->settings->mem_limit_mb == 0)
        return;
    int64_t now;
    // Threads sharing the pool may change the session's count together, so that case uses an
    // atomic add; otherwise a plain one will do.
    if (pool->is_shared != 0)
        now = __atomic_add_fetch(&s->mem_used, bytes_changed, __ATOMIC_RELAXED);
    else
        now = s->mem_used = s->mem_used + bytes_changed;
    // The count is compared in whole MiB: with a limit of 100 the flag is set once mem_used
    // reaches 104857600 bytes. This function does not clear the flag when the use falls again.
    if (now / 1048576 >= static_cast<int64_t>(s->settings->mem_limit_mb))
        __atomic_store_n(&s->over_limit, 1, __ATOMIC_RELAXED);
}

// Takes the caller's pointer, behind the protect prefix. For an OS block *pool is left untouched,
// so the caller should look at the result first. The dedicated flag is tested before the address
// range and the extra mark because such a block lies outside the allocator's areas.
int32_t mem2_from_flag_get(void* p, mem2_pool** pool)
{
    mem2_blk_hdr* h = mem2_blk_get(p);
    mem2_pool* owner = h->pool;
    if (owner == nullptr)
        return MEM2_FROM_OS;
    if (pool != nullptr)
        *pool = owner;
    if (h->dedicated != 0)
        return MEM2_FROM_EXTEND;
    uint8_t* a = bytes(h);
    if (a >= owner->buf && a < owner->buf + ld(owner->org_size))
        return MEM2_FROM_FIRST;
    return mem3_tlsf_is_eblk_extra_share(h, 'p') != 0 ? MEM2_FROM_EXTRA : MEM2_FROM_EXTEND;
}

// True when p is the start of the first area or of the space behind an extension node. The list is
// walked without the lock, so the caller has to keep it from changing.
int32_t mem2_check_first_addr(mem2_pool* pool, void* p)
{
    if (p == pool->buf)
        return 1;
    for (mem2_ext_node* e = pool->ext_first; e != nullptr; e = e->next)
        if (p == bytes(e) + kHdr)
            return 1;
    return 0;
}

mem2_blk_hdr* mem2_blk_get(void* p) { return hdr_of(bytes(p) - MEM2_PROTECT_SIZE); }
mem2_blk_hdr* mem2_blk_get_ex(void* blk) { return hdr_of(blk); }

// Stores the block's length and its own address in front of the caller's part. n must already be
// in the header, and it counts the prefix too.
void* mem2_protect(void* blk)
{
    uint64_t n = hdr_of(blk)->n;
    memcpy(blk, &n, 8);
    memcpy(bytes(blk) + 8, &blk, sizeof blk);
    return bytes(blk) + MEM2_PROTECT_SIZE;
}

void* mem2_unprotect(void* p)
{
    uint8_t* blk = bytes(p) - MEM2_PROTECT_SIZE;
    uint64_t n;
    void* self;
    memcpy(&n, blk, 8);
    memcpy(&self, blk + 8, sizeof self);
    // Both stored values have to agree with the header and the position. The length catches a
    // damaged prefix or header, and the address catches a pointer that does not point just behind
    // a prefix written in place.
    if (n != hdr_of(blk)->n || self != blk)
        zq_sys_halt("memory block header is corrupted!", -1);
    return blk;
}

// Completes the header of a fresh block. blk_size must be set beforehand, because the guard runs
// from the end of the n bytes to the end of the block, and with level 1 or more the block must
// have four spare bytes there.
int32_t mem2_magic_leak_process(mem_ctx* ctx, mem2_pool* pool, void* regsys, int32_t level,
                                int32_t leak_flag, mem2_blk_hdr* hdr, uint64_t n,
                                const char* file, uint32_t line, int32_t extra)
{
    mem2_blk_hdr* h = hdr;
    h->n = n;
    h->pool = pool;
    h->leak_rec = nullptr;
    h->magic = 0;
    h->leak_slot = 0;
    uint8_t* blk = bytes(h) + kHdr;
    if (level >= 1) {
        int32_t m = magic_of(h);
        h->magic = m;
        // The memory may still be poisoned from earlier use, so it is opened for the canary and
        // the slack record, and closed again once both are written.
        guard_unpoison(h);
        memcpy(blk + n, &m, 4);
        if (level >= 2)
            mem2_xcode_process(ctx, h, blk + n + 4, bytes(h) + h->blk_size, 'S');
    }
    guard_poison(h);
    if (leak_flag != 0 && regsys != nullptr && line != 0 && g_mem2_hook.leak_reg != nullptr) {
        void* rec = g_mem2_hook.leak_reg(regsys, pool, file, static_cast<uint16_t>(line), h, n,
                                         h->blk_size, extra);
        h->leak_rec = rec;
        // The record's generation is kept beside its pointer, and the free path hands both to the
        // unregister hook.
        if (rec != nullptr)
            h->leak_slot = static_cast<mem2_leak_rec_head*>(rec)->generation;
    }
    return 0;
}

int32_t mem2_magic_check2(mem_ctx* ctx, void* blk)
{
    mem2_blk_hdr* h = hdr_of(blk);
    // Zero marks a block made without a canary, or one whose canary mem2_avaiable_size gave up, so
    // there is nothing to compare.
    if (h->magic == 0)
        return 0;
    guard_unpoison(h);
    int32_t tail;
    memcpy(&tail, bytes(blk) + h->n, 4);
    if (tail != h->magic)
        damaged(h, "mem2 magic check failed! system halt!");
    // The slack record is checked for pools at level 2. OS blocks have no pool, so for them the
    // canary is the whole check.
    if (h->pool != nullptr && h->pool->magic_checked == 2 &&
        mem2_xcode_process(ctx, h, bytes(blk) + h->n + 4, bytes(h) + h->blk_size, 'C') != 0)
        damaged(h, "mem2_free extra magic check failed!");
    // The check may run on a block that stays in use, so the guard is closed again.
    guard_poison(h);
    return 0;
}

int32_t mem2_magic_check_ex(mem_ctx* ctx, void* p)
{
    return mem2_magic_check2(ctx, bytes(p) - MEM2_PROTECT_SIZE);
}

int32_t mem2_blk_xcode_check(mem_ctx* ctx, void* p) { return mem2_magic_check_ex(ctx, p); }

// Mode 'S' writes a 24-byte record behind the canary: check value, context and header address,
// followed by filler. Other modes verify it and return -1 on a mismatch. The check value is the
// XOR of the two addresses and the folded filler, so a changed filler byte shows up too.
int32_t mem2_xcode_process(mem_ctx* ctx, mem2_blk_hdr* hdr, uint8_t* slack, uint8_t* end,
                           int32_t mode)
{
    uint8_t* rec_end = slack + 24;
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rec_end) + 7) & ~uintptr_t{7});
    // Too little slack for the record means none is written and none is expected. With slack
    // ending in 0x04 the record ends at 0x1C and the aligned filler starts at 0x20, so the block
    // must reach at least that far.
    if (slack >= end || aligned > end)
        return 0;
    POOL_UNPOISON(slack, static_cast<size_t>(end - slack));
    if (mode == 'S') {
        memset(rec_end, '#', static_cast<size_t>(aligned - rec_end));
        memset(aligned, 0xAB, static_cast<size_t>(end - aligned));
        uint64_t fold = fold_slack(rec_end, aligned, end);
        uint64_t c = reinterpret_cast<uintptr_t>(ctx);
        uint64_t a = reinterpret_cast<uintptr_t>(hdr);
        uint64_t check = c ^ a ^ fold;
        memcpy(slack, &check, 8);
        memcpy(slack + 8, &c, 8);
        memcpy(slack + 16, &a, 8);
        return 0;
    }
    uint64_t check, c, a;
    memcpy(&check, slack, 8);
    memcpy(&c, slack + 8, 8);
    memcpy(&a, slack + 16, 8);
    // Uses the context stored in the record, not the one passed in, so a block may be freed under
    // another context than the one it was made with.
    uint64_t fold = fold_slack(rec_end, aligned, end);
    if (check != (fold ^ c ^ a))
        return -1;
    if (hdr != nullptr && a != reinterpret_cast<uintptr_t>(hdr))
        return -1;
    return 0;
}

// Returns the header address saved in the slack record, or NULL when the pool is not at level 2 or
// the slack was too short to hold one. The size test must stay the same as in mem2_xcode_process,
// or other bytes would be read as an address.
void* mem2_xcode_read(void* blk)
{
    mem2_blk_hdr* h = hdr_of(blk);
    if (h->pool == nullptr || h->pool->magic_checked != 2)
        return nullptr;
    uint8_t* slack = bytes(blk) + h->n + 4;
    uint8_t* end = bytes(h) + h->blk_size;
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(slack + 24) + 7) & ~uintptr_t{7});
    if (slack >= end || aligned > end)
        return nullptr;
    guard_unpoison(h);
    void* a;
    memcpy(&a, slack + 16, sizeof a);
    guard_poison(h);
    return a;
}

/* The dump may hold anything the block held: created for the owner only,
   never through a link, and only ever a regular file of ours. */
int32_t mem2_blk_dump_to_tmp(mem2_blk_hdr* hdr)
{
    // O_NONBLOCK keeps the open from hanging when the path names a pipe without a reader, which
    // matters because the process is about to halt.
    int fd = open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
    if (fd < 0)
        return -1;
    struct stat sb;
    // Examines the opened descriptor instead of the path, so the answer holds for the very file
    // that is written below.
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    // The mode given to open applies when the file is created; one that already existed keeps its
    // old mode until this call.
    fchmod(fd, 0600);
    POOL_UNPOISON(hdr, hdr->blk_size);
    const uint8_t* b = bytes(hdr);
    uint64_t left = hdr->blk_size;
    // write may take part of the data or be interrupted by a signal, so the loop carries on from
    // where it stopped, with at most 1 GiB per call. The result is 0 when the whole block was
    // written.
    while (left > 0) {
        ssize_t w = write(fd, b, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        b += w;
        left -= static_cast<uint64_t>(w);
    }
    close(fd);
    return left == 0 ? 0 : -1;
}

// Lets the caller use the block up to its end. As that overwrites the canary, the magic is set to
// zero so that later checks skip the block, and the guard is opened. A second call finds the magic
// gone and reports four bytes more.
uint64_t mem2_avaiable_size(void* p)
{
    if (p == nullptr)
        return 0;
    mem2_blk_hdr* h = mem2_blk_get(p);
    /* Counted from the caller's pointer: the protect prefix is not the
       caller's to write. */
    uint64_t overhead = kHdr + MEM2_PROTECT_SIZE;
    if (h->magic != 0) {
        overhead += 4;
        h->magic = 0;
    }
    guard_unpoison(h);
    return h->blk_size > overhead ? h->blk_size - overhead : 0;
}

// Plain stores without a lock, so this belongs before other threads work with pools. The pool code
// here tests a hook for NULL before calling it, so one that is not needed may be NULL.
void mem2_dll_hook_init(mem2_hook_leak_reg_fn leak_reg, mem2_hook_leak_unreg_fn leak_unreg,
                        mem2_hook_pool_create_fn pool_create,
                        mem2_hook_pool_remove_fn pool_remove, mem2_hook_pools_free_fn pools_free,
                        mem2_hook_mem_account_fn mem_account, void* value,
                        mem2_hook_buf_page_get_fn buf_page_get,
                        mem2_hook_buf_page_free_fn buf_page_free, int32_t ivalue, void* host)
{
    g_mem2_hook.leak_reg = leak_reg;
    g_mem2_hook.leak_unreg = leak_unreg;
    g_mem2_hook.pool_create = pool_create;
    g_mem2_hook.pool_remove = pool_remove;
    g_mem2_hook.pools_free = pools_free;
    g_mem2_hook.mem_account = mem_account;
    g_mem2_hook.value = value;
    g_mem2_hook.buf_page_get = buf_page_get;
    g_mem2_hook.buf_page_free = buf_page_free;
    g_mem2_hook.ivalue = ivalue;
    g_mem2_hook.host = host;
}

// A pool with its own block is registered through that block's header, which leaves an existing
// key in place and lets the pool copy it. In a caller's buffer there is no header, so the stretch
// from the record to the end of the first area is registered directly.
int32_t mem2_pool_rmda_mr_reg(mem2_pool* pool)
{
    if (global_mem_hook.reg == nullptr)
        return 0;
    mem2_blk_hdr* own = own_block(pool);
    if (own != nullptr) {
        register_block(own);
        pool->key = own->key;
    } else if (pool->key == 0) {
        global_mem_hook.reg(pool, static_cast<uint64_t>(pool->buf - bytes(pool)) + ld(pool->org_size),
                            &pool->key);
    }
    return 0;
}

uint32_t mem2_pool_struct_size(void) { return MEM2_POOL_SIZE; }

/* Answers kept for callers of checks and settings this build leaves out. */
void mem2_pool_set_thread_id(mem2_pool*, int32_t) {}
void vm_set_mem_pool_extend_mode2(mem2_pool*, int32_t) {}
int32_t mem2_pool_get_thread_id(mem2_pool*) { return 0; }
// Unlike mem2_magic_check2 this inspects nothing; it gives the same 0 that the real check returns
// for an intact block.
int32_t mem2_magic_check(mem_ctx*, void*) { return 0; }
int32_t mem2_protect_chk(void*) { return 1; }
int32_t mem2_pool_protect_chk(mem2_pool*) { return 1; }
int32_t mem_blk_validate(void*) { return 1; }
int32_t mem2_pool_validate(mem2_pool*) { return 1; }
int32_t mem2_pool_validate_low(mem2_pool*) { return 1; }
int32_t mem2_pool_validate_low2(mem2_pool*) { return 1; }

}  // extern "C"
