/* The MPP hash map on the hot path and off it: MAL sites of row folds
   through mpp_cfg_get_mal_site_arr_by_hash_map beside a bare
   out[i] = map[fold[i] % 10000], and the rebuild of the old map without
   1 to 1,024 error sites beside a plain 20 KB copy of the map per pass. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "instcfg/mal_cfg.h"
#include "instcfg/mpp_cfg.h"

namespace {

std::vector<mal_cfg> g_mal(MPP_CFG_MAX_SITES);

// n EPs of sites 0 to n - 1, each with a MAL site, the first map over them.
void setup(uint16_t n)
{
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    mpp_cfg_sys_clear();
    std::vector<uint16_t> seqs(n), scratch(MPP_CFG_HASH_SIZE);
    for (uint16_t s = 0; s < n; s++) {
        mpp_cfg_init(&r->sites[s], ("ep" + std::to_string(s)).c_str());
        r->sites[s].ep_seqno = s;
        g_mal[s].seqno = static_cast<uint16_t>(s + 3);
        r->sites[s].mal_site = &g_mal[s];
        r->order[s] = s;
        seqs[s] = s;
    }
    r->n_site = n;
    mpp_cfg_hash_map_init(n, seqs.data(), MPP_CFG_HASH_SIZE, scratch.data(), r->hash_map);
    std::memcpy(r->old_hash_map, r->hash_map, sizeof r->hash_map);
}

std::vector<uint32_t> folds(size_t n)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> f(n);
    for (auto& v : f)
        v = rng();
    return f;
}

void BM_MalSitesByFold(benchmark::State& state)
{
    setup(16);
    const auto f = folds(static_cast<size_t>(state.range(0)));
    std::vector<uint16_t> out(f.size());
    for (auto _ : state) {
        mpp_cfg_get_mal_site_arr_by_hash_map(0, static_cast<uint32_t>(f.size()), f.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MalSitesByFold)->RangeMultiplier(10)->Range(1000, 10000000);

void BM_BareMapIndex(benchmark::State& state)
{
    setup(16);
    const auto f = folds(static_cast<size_t>(state.range(0)));
    std::vector<uint16_t> out(f.size());
    const uint16_t* map = mpp_cfg_sys_get()->hash_map;
    for (auto _ : state) {
        for (size_t i = 0; i < f.size(); i++)
            out[i] = map[f[i] % MPP_CFG_HASH_SIZE];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareMapIndex)->RangeMultiplier(10)->Range(1000, 10000000);

// The last k of 1,024 EPs are out of service; one always stays OK.
void BM_RebuildWithoutErrorSites(benchmark::State& state)
{
    const uint16_t k = static_cast<uint16_t>(state.range(0));
    setup(1024);
    for (uint16_t e = 0; e < k && e < 1023; e++)
        mpp_cfg_add_err_site(nullptr, static_cast<uint16_t>(1023 - e));
    for (auto _ : state) {
        mpp_cfg_hashmap_delete_err_sites(nullptr);
        benchmark::DoNotOptimize(mpp_cfg_sys_get()->old_hash_map);
    }
}
BENCHMARK(BM_RebuildWithoutErrorSites)->RangeMultiplier(4)->Range(1, 1023);

void BM_RebuildStepwise(benchmark::State& state)
{
    const uint16_t k = static_cast<uint16_t>(state.range(0));
    setup(1024);
    for (uint16_t e = 0; e < k && e < 1023; e++)
        mpp_cfg_add_err_site(nullptr, static_cast<uint16_t>(1023 - e));
    for (auto _ : state) {
        mpp_cfg_recv_fast_hashmap_ex();
        benchmark::DoNotOptimize(mpp_cfg_sys_get()->old_hash_map);
    }
}
BENCHMARK(BM_RebuildStepwise)->RangeMultiplier(4)->Range(1, 1023);

void BM_MapCopy(benchmark::State& state)
{
    setup(1024);
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    for (auto _ : state) {
        std::memcpy(r->old_hash_map, r->hash_map, sizeof r->hash_map);
        benchmark::DoNotOptimize(r->old_hash_map);
    }
}
BENCHMARK(BM_MapCopy);

} // namespace
