/* The fake host of the memory pools: recording callbacks for the pool
   hooks and the memory-registration hooks (see fake_mem_host.h). */
#include "fake_mem_host.h"

#include <cstdlib>

#include "os/share_pool.h"

namespace ziz_test {
namespace {

// The instance the callbacks below forward to. They use it without a null check, so the hooks may
// be called only while a FakeMemHost exists.
FakeMemHost* g_mem_host = nullptr;

void* cb_leak_reg(void* regsys, mem2_pool* pool, const char* file, uint16_t line,
                  mem2_blk_hdr*, uint64_t n, uint64_t blk_size, int32_t extra)
{
    return g_mem_host->leak_reg(regsys, pool, file, line, n, blk_size, extra);
}

int32_t cb_leak_unreg(void*, void* rec, uint64_t n, uint64_t blk_size, int32_t slot)
{
    g_mem_host->leak_unreg(rec, n, blk_size, slot);
    return 0;
}

void* cb_pool_create(mem_ctx*, void*, const char* name, uint64_t, uint64_t, uint64_t, int32_t,
                     int32_t)
{
    return g_mem_host->pool_create(name);
}

int32_t cb_pool_remove(void*, mem2_pool* pool)
{
    g_mem_host->pool_remove(pool);
    return 0;
}

void cb_pools_free(mem_ctx*) { g_mem_host->hit(FakeMemHost::PoolsFree); }

void cb_account(void* owner, int64_t bytes) { g_mem_host->account(owner, bytes); }

void* cb_page_get(mem_ctx*) { return g_mem_host->page_get(); }

void cb_page_free(mem_ctx*, void* page) { g_mem_host->page_free(page); }

int32_t cb_register(void* hdr, uint64_t length, uint64_t* key)
{
    *key = g_mem_host->reg(hdr, length);
    return 0;
}

int32_t cb_deregister(uint64_t key)
{
    g_mem_host->dereg(key);
    return 0;
}

}  // namespace

// The initialiser list saves the old tables before the body overwrites them. The instance is
// published first, because a callback may need it as soon as the hooks are in place.
FakeMemHost::FakeMemHost(bool registration)
    : saved_pool_hooks_(g_mem2_hook), saved_mem_hooks_(global_mem_hook)
{
    g_mem_host = this;
    mem2_dll_hook_init(cb_leak_reg, cb_leak_unreg, cb_pool_create, cb_pool_remove, cb_pools_free,
                       cb_account, nullptr, cb_page_get, cb_page_free, 0, nullptr);
    global_mem_hook.status = nullptr;
    global_mem_hook.reg = registration ? cb_register : nullptr;
    global_mem_hook.dereg = registration ? cb_deregister : nullptr;
}

// Frees the pages that were never given back. The tables are restored before the pointer is
// cleared, so that the callbacks are out of the tables by the time it is null.
FakeMemHost::~FakeMemHost()
{
    for (void* page : pages_)
        free(page);
    g_mem2_hook = saved_pool_hooks_;
    global_mem_hook = saved_mem_hooks_;
    g_mem_host = nullptr;
}

FakeMemHost* FakeMemHost::current() { return g_mem_host; }

void FakeMemHost::set_regsys(void* handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    regsys_ = handle;
}

void FakeMemHost::set_generation(int32_t generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    generation_ = generation;
}

int64_t FakeMemHost::calls(Hook hook) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[hook];
}

// Looks the owner up without adding it; one that was never charged gives 0.
int64_t FakeMemHost::charged(void* owner) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = charged_.find(owner);
    return it == charged_.end() ? 0 : it->second;
}

size_t FakeMemHost::live_leaks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

uint64_t FakeMemHost::live_leak_bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t sum = 0;
    for (const LeakRec* r : live_)
        sum += r->n;
    return sum;
}

int64_t FakeMemHost::stale_removals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stale_;
}

std::vector<mem2_pool*> FakeMemHost::removed_pools() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return removed_;
}

std::set<uint64_t> FakeMemHost::live_keys() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
}

std::string FakeMemHost::last_created_name() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_name_;
}

// Counts a call that leaves nothing else to keep. The other callback methods raise their counter
// themselves; calling this while they hold the lock would block, as the mutex is not recursive.
void FakeMemHost::hit(Hook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[hook]++;
}

// Returns the record as the handle that leak_unreg later receives. records_ owns it until the host
// is destroyed, while live_ holds only the records not yet removed.
void* FakeMemHost::leak_reg(void* regsys, mem2_pool* pool, const char* file, uint16_t line,
                            uint64_t n, uint64_t blk_size, int32_t extra)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[LeakReg]++;
    auto rec = std::make_unique<LeakRec>();
    rec->head = {};
    rec->head.pool = pool;
    rec->head.line = line;
    rec->head.line2 = line;
    rec->head.generation = generation_;
    rec->regsys = regsys;
    rec->file = file != nullptr ? file : "";
    rec->n = n;
    rec->blk_size = blk_size;
    rec->extra = extra;
    LeakRec* raw = rec.get();
    records_.push_back(std::move(rec));
    live_.insert(raw);
    return raw;
}

// rec must come from leak_reg; its memory outlives its removal, so a late call can still read it.
// The record leaves the live set only when the generation and both sizes agree: one made in
// generation 1 and removed with slot 2 raises the stale count and stays live.
void FakeMemHost::leak_unreg(void* rec, uint64_t n, uint64_t blk_size, int32_t slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[LeakUnreg]++;
    auto* r = static_cast<LeakRec*>(rec);
    if (r->head.generation != slot || r->n != n || r->blk_size != blk_size) {
        stale_++;
        return;
    }
    live_.erase(r);
}

void* FakeMemHost::pool_create(const char* name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[PoolCreate]++;
    last_name_ = name != nullptr ? name : "";
    return regsys_;
}

// The pool's records leave the live set without counting as LeakUnreg calls. The pool is compared
// by address and never read.
void FakeMemHost::pool_remove(mem2_pool* pool)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[PoolRemove]++;
    removed_.push_back(pool);
    for (auto it = live_.begin(); it != live_.end();) {
        if ((*it)->head.pool == pool)
            it = live_.erase(it);
        else
            ++it;
    }
}

// A new owner starts at 0 and bytes is signed: 4096 followed by -1024 leaves 3072.
void FakeMemHost::account(void* owner, int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[Account]++;
    charged_[owner] += bytes;
}

// Keys count up from 0x1000 and a deregistered one is not handed out again, so a late use of an
// old key cannot hit a newer registration.
uint64_t FakeMemHost::reg(void*, uint64_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[Register]++;
    uint64_t key = next_key_++;
    keys_.insert(key);
    return key;
}

void FakeMemHost::dereg(uint64_t key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[Deregister]++;
    keys_.erase(key);
}

void* FakeMemHost::page_get()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[PageGet]++;
    void* page = malloc(g_buf_page_size != 0 ? g_buf_page_size : 8192);
    if (page != nullptr)
        pages_.insert(page);
    return page;
}

void FakeMemHost::page_free(void* page)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[PageFree]++;
    // A pointer that is not in the set, such as a page freed twice in a row, is only counted;
    // passing it to free could corrupt the heap.
    if (pages_.erase(page) == 0) {
        bad_page_frees_++;
        return;
    }
    free(page);
}

size_t FakeMemHost::live_pages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.size();
}

int64_t FakeMemHost::bad_page_frees() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_page_frees_;
}

}  // namespace ziz_test
