/* The fake operator records and the filter-hook recorder. */
#include "fake_hash_op.h"

#include <pthread.h>

namespace ziz_test {

namespace {
// The hook functions are static and find their recorder here, without a null check, so hooks may
// run only while a recorder is alive.
FilterRecorder* g_recorder = nullptr;
}

FakeHashOp::FakeHashOp(uint16_t kind, void* session, rt_memobj* memobj)
{
    op.kind = kind;
    ctx.session = session;
    ctx.memobj = memobj;
    ctx.batch_size = 1000;
    ctx.buf_mb = 100;
    ctx.blk_mb = 10;
    sync();
}

// Points the descriptor at the vectors' current storage. Call it again after changing a vector,
// since growth can move the storage and the counts are taken here. The key count is the longer
// side's: 2 left keys and 1 right key give 2. An empty vector becomes a null pointer. The record
// points into this object, so it is usable only as long as the object lives and stays in place.
hc_op* FakeHashOp::sync()
{
    desc.n_keys = static_cast<uint16_t>(l_keys.size() > r_keys.size() ? l_keys.size() : r_keys.size());
    desc.n_bf = static_cast<uint16_t>(bf.size());
    desc.flags = flags;
    desc.l_keys = l_keys.empty() ? nullptr : l_keys.data();
    desc.r_keys = r_keys.empty() ? nullptr : r_keys.data();
    desc.key_types = key_types.empty() ? nullptr : key_types.data();
    desc.folds = folds.empty() ? nullptr : folds.data();
    desc.fnv_folds = fnv_folds.empty() ? nullptr : fnv_folds.data();
    desc.null_eq = null_eq.empty() ? nullptr : null_eq.data();
    desc.bf = bf.empty() ? nullptr : bf.data();
    desc.n_out = static_cast<uint16_t>(out_origin.size());
    desc.out_origin = out_origin.empty() ? nullptr : out_origin.data();
    desc.out_src = out_src.empty() ? nullptr : out_src.data();
    op.ctx = &ctx;
    op.desc = &desc;
    op.left = &left;
    op.right = &right;
    return &op;
}

// These go into the hook table as void pointers, so the compiler cannot check that their
// signatures match what callers expect.
struct FilterHooks {
    static void insert(void* handle, uint32_t fold)
    {
        FilterRecorder* r = g_recorder;
        const int i = r->index_of(handle);
        if (i >= 0) {
            // The caller holds the filter's mutex: a try from here fails.
            if (pthread_mutex_trylock(&r->filters_[i]->f.mutex.mutex) == 0) {
                // The try succeeded, so this thread now holds the mutex and must give it back;
                // unlocked_ stays set as evidence of the unguarded insert.
                pthread_mutex_unlock(&r->filters_[i]->f.mutex.mutex);
                r->unlocked_ = true;
            }
            r->filters_[i]->inserted++;
        }
        r->log(DTA_HOOK_BF_INSERT, i, fold);
    }
    static hc_bf_filter* get(void*, uint32_t id1, uint32_t id2)
    {
        FilterRecorder* r = g_recorder;
        int found = -1;
        // The search does not stop at a hit, so of two filters with the same ids the one added
        // last is answered.
        for (size_t i = 0; i < r->filters_.size(); ++i)
            if (r->filters_[i]->id1 == id1 && r->filters_[i]->id2 == id2)
                found = static_cast<int>(i);
        // Both ids share one value, id1 in the upper 32 bits: ids 2 and 5 are logged as
        // 8589934597. A miss is logged with filter -1.
        r->log(DTA_HOOK_BF_GET, found, int64_t{id1} << 32 | id2);
        return found >= 0 ? &r->filters_[found]->f : nullptr;
    }
    static void end(hc_bf_filter* f, int64_t tick)
    {
        g_recorder->log(DTA_HOOK_BF_END, g_recorder->index_of(f), tick);
    }
    static void time(hc_bf_filter* f, int64_t elapsed)
    {
        g_recorder->log(DTA_HOOK_BF_TIME, g_recorder->index_of(f), elapsed);
    }
};

FilterRecorder::FilterRecorder()
{
    // Saves the old hooks before they are replaced. The loop counts up from the insert slot, so
    // the four slot constants must be consecutive.
    for (int s = 0; s < 4; ++s)
        saved_[s] = global_dta_hook[DTA_HOOK_BF_INSERT + s];
    global_dta_hook[DTA_HOOK_BF_INSERT] = reinterpret_cast<void*>(&FilterHooks::insert);
    global_dta_hook[DTA_HOOK_BF_GET] = reinterpret_cast<void*>(&FilterHooks::get);
    global_dta_hook[DTA_HOOK_BF_END] = reinterpret_cast<void*>(&FilterHooks::end);
    global_dta_hook[DTA_HOOK_BF_TIME] = reinterpret_cast<void*>(&FilterHooks::time);
    g_recorder = this;
}

FilterRecorder::~FilterRecorder()
{
    // The earlier hooks go back first, so no new call arrives here while the mutexes are freed.
    for (int s = 0; s < 4; ++s)
        global_dta_hook[DTA_HOOK_BF_INSERT + s] = saved_[s];
    for (auto& f : filters_)
        os_mutex2_free(&f->f.mutex);
    g_recorder = nullptr;
}

FilterRecorder* FilterRecorder::current() { return g_recorder; }

int FilterRecorder::add(uint32_t id1, uint32_t id2, bool enabled)
{
    // Each filter is allocated on its own, so its address survives growth of filters_; the handle
    // set below and pointers given out by the get hook depend on that.
    auto s = std::make_unique<Slot>();
    s->id1 = id1;
    s->id2 = id2;
    os_mutex2_create(&s->f.mutex);
    s->f.enabled = enabled ? 1 : 0;
    filters_.push_back(std::move(s));
    const int i = static_cast<int>(filters_.size() - 1);
    // The handle is the filter's own index, as the host's would be its own.
    filters_[i]->f.handle = &filters_[i]->f;
    return i;
}

void FilterRecorder::set_enabled(int i, bool on)
{
    // Stored atomically so it can be switched while other threads read it atomically; relaxed
    // order means it publishes no other data.
    __atomic_store_n(&filters_[i]->f.enabled, on ? 1u : 0u, __ATOMIC_RELAXED);
}

std::vector<FilterCall> FilterRecorder::calls() const
{
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
}

void FilterRecorder::log(int slot, int filter, int64_t value)
{
    // With recording off no call is kept, but the insert hook still counts inserts and checks the
    // mutex.
    if (!record)
        return;
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back({slot, filter, value});
}

int FilterRecorder::index_of(const void* p) const
{
    // Works for a handle and for a filter pointer, as add makes them the same address. The list is
    // read without mu_, so add filters before threads start using the hooks.
    for (size_t i = 0; i < filters_.size(); ++i)
        if (&filters_[i]->f == p)
            return static_cast<int>(i);
    return -1;
}

}  // namespace ziz_test
