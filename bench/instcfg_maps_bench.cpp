/* The per-statement look-ups of the instance configuration: the SQL log's
   user filter over user names that are anagrams of one another (their
   folds are equal, so they share one cell), a table's logical logs and a
   destination table's read-only test over 10 to 100,000 maps in the
   records' 1,000 buckets, each beside std::unordered_map doing the same
   look-up. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/hash_table.h"
#include "instcfg/llog_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/rep_cfg.h"
#include "instcfg/slog_cfg.h"
#include "os/os_memory.h"
#include "params/cfg_hook.h"
#include "params/ini_default.h"
#include "params/ini_info.h"

namespace {

void maps_ready()
{
    static bool done = false;
    if (!done) {
        ini_mutex_create();
        ini_set_default_value_low(&global_ini_info, 0);
        mal_cfg_sys_pre_init();
        done = true;
    }
}

[[noreturn]] void maps_fail(const char* what, int32_t rc)
{
    fprintf(stderr, "%s failed: %d\n", what, rc);
    abort();
}

// n user names, all of the letters of "abcdefgh" in some order (or, for
// the contrast, names whose folds mostly differ).
std::vector<std::string> maps_user_names(int n, bool anagrams)
{
    std::vector<std::string> names;
    std::string letters = "abcdefgh";
    for (int i = 0; i < n; i++) {
        if (anagrams) {
            names.push_back(letters);
            std::next_permutation(letters.begin(), letters.end());
        } else {
            names.push_back("user" + std::to_string(i));
        }
    }
    return names;
}

// Runs the timed loop: one look-up per iteration, of entry k of n in a
// fixed random order, so that no cell stays warm from the probe before.
template <typename LookUp>
void maps_probe(benchmark::State& state, size_t n, LookUp look_up)
{
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; k++)
        order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(look_up(order[i]));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

// A record whose one mode records only the listed users, as the file's
// USERS lines would give it.
void maps_slog_load(slog_cfg* cfg, const std::vector<std::string>& names)
{
    slog_cfg_set_default(cfg);
    slog_mode* m = slog_cfg_new_mode(nullptr, cfg);
    if (m == nullptr)
        maps_fail("slog_cfg_new_mode", -503);
    strcpy(m->name, "ONLY");
    m->user_mode = 1;
    std::string list;
    for (const std::string& s : names)
        list += (list.empty() ? "" : ":") + s;
    auto* text = static_cast<char*>(os_malloc(list.size() + 1));
    memcpy(text, list.c_str(), list.size() + 1);
    m->users = text;
    slog_cfg_add_user(nullptr, cfg);
    // The last listed user must be found, or the table is not what is
    // being measured.
    if (slog_cfg_user_need_record(cfg, m, names.back().c_str()) != 1)
        maps_fail("the user filter", 0);
}

// range(0): users; range(1): 1 when the names are anagrams.
void BM_SlogUserNeedRecord(benchmark::State& state)
{
    maps_ready();
    const std::vector<std::string> names =
        maps_user_names(static_cast<int>(state.range(0)), state.range(1) != 0);
    slog_cfg cfg;
    maps_slog_load(&cfg, names);
    maps_probe(state, names.size(),
               [&](size_t k) { return slog_cfg_user_need_record(&cfg, cfg.first, names[k].c_str()); });
    slog_cfg_free(nullptr, &cfg);
}

// The same filter as a map from the lower-cased name to its mode; the
// probe is folded to lower case each time as the filter compares without
// case.
void BM_SlogUserUnorderedMap(benchmark::State& state)
{
    const std::vector<std::string> names =
        maps_user_names(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::unordered_map<std::string, std::string> users;
    for (const std::string& s : names)
        users.emplace(s, "ONLY");
    std::string probe;
    maps_probe(state, names.size(), [&](size_t k) {
        const std::string& name = names[k];
        probe.resize(name.size());
        std::transform(name.begin(), name.end(), probe.begin(),
                       [](char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); });
        const auto it = users.find(probe);
        return it != users.end() && strcasecmp(it->second.c_str(), "ONLY") == 0;
    });
}

zq_hash_table* maps_hash_create(void*, uint32_t n, const char*, uint32_t) { return hash_create_from_os(n); }
void maps_hash_free(void*, zq_hash_table* t) { hash_table_free_from_os(t); }

void maps_hooks()
{
    global_cfg_hook.hash_create = reinterpret_cast<cfg_hook_any_fn>(maps_hash_create);
    global_cfg_hook.hash_free = reinterpret_cast<cfg_hook_any_fn>(maps_hash_free);
}

// Table i: schema 150 + i / 1000, table 1001 + i.
int32_t maps_sch(size_t i) { return static_cast<int32_t>(150 + i / 1000); }
int32_t maps_tab(size_t i) { return static_cast<int32_t>(1001 + i); }

// One logical log recording n tables.
void maps_llog_load(size_t n)
{
    maps_ready();
    maps_hooks();
    int32_t rc = llog_sys_cfg_init(nullptr);
    if (rc == 0)
        rc = llog_sys_add_llog_low(1, "/llog1", 0, 0, "", "", "", nullptr);
    for (size_t i = 0; rc == 0 && i < n; i++)
        rc = llog_sys_add_tab_info_low(1, maps_sch(i), static_cast<uint32_t>(maps_tab(i)));
    if (rc != 0)
        maps_fail("loading the logical log's tables", rc);
}

void maps_llog_unload()
{
    llog_sys_unload_info();
    llog_sys_cfg_deinit(nullptr);
}

void BM_LlogFindTabInfo(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    maps_llog_load(n);
    maps_probe(state, n, [](size_t k) {
        return llog_sys_find_tab_info_by_tabid(maps_sch(k), static_cast<uint32_t>(maps_tab(k)));
    });
    if (llog_sys_find_tab_info_by_tabid(maps_sch(n - 1), static_cast<uint32_t>(maps_tab(n - 1))) == nullptr)
        maps_fail("finding the last table", 0);
    maps_llog_unload();
}

void BM_LlogUnorderedMap(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<llog_tab_info> tabs(n);
    std::unordered_map<uint64_t, llog_tab_info*> map;
    auto key = [](int32_t sch, int32_t tab) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(sch)) << 32) | static_cast<uint32_t>(tab);
    };
    for (size_t i = 0; i < n; i++)
        map.emplace(key(maps_sch(i), maps_tab(i)), &tabs[i]);
    maps_probe(state, n, [&](size_t k) {
        const auto it = map.find(key(maps_sch(k), maps_tab(k)));
        return it != map.end() ? it->second : nullptr;
    });
}

// One slave copying n source tables into destination tables; every
// second map is read-only, so half the probes also walk the cell of the
// maps that cover every table.
void maps_rep_load(size_t n)
{
    maps_ready();
    maps_hooks();
    int32_t rc = rep_sys_cfg_init(nullptr);
    if (rc == 0)
        rc = rep_sys_add_slave_low(7, "ZQ_B", 1);
    for (size_t i = 0; rc == 0 && i < n; i++) {
        auto* m = static_cast<rep_s_tab_map*>(os_malloc(sizeof(rep_s_tab_map)));
        memset(m, 0, sizeof *m);
        m->rep_id = 7;
        m->src_sch_id = maps_sch(i);
        m->src_tab_id = maps_tab(i);
        m->dst_sch_id = maps_sch(i);
        m->dst_tab_id = maps_tab(i);
        m->readonly = i % 2 == 0 ? 1 : 0;
        strcpy(m->src_sch_name, "S");
        rc = rep_sys_add_tab_map_low(m);
        if (rc != 0)
            os_free(m);
    }
    if (rc != 0)
        maps_fail("loading the table maps", rc);
    rep_sys_get()->readonly_switch = 1;
}

void maps_rep_unload()
{
    rep_sys_unload_info();
    rep_sys_cfg_deinit(nullptr);
}

void BM_RepTabIsReadonly(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    maps_rep_load(n);
    maps_probe(state, n, [](size_t k) { return rep_sys_tab_is_readonly(maps_tab(k), maps_sch(k)); });
    if (rep_sys_tab_is_readonly(maps_tab(0), maps_sch(0)) != 1
        || (n > 1 && rep_sys_tab_is_readonly(maps_tab(1), maps_sch(1)) != 0))
        maps_fail("the read-only test", 0);
    maps_rep_unload();
}

// The same test over a map from the destination table to its read-only
// flag: the table itself, then the entry covering every table.
void BM_RepUnorderedMap(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::unordered_map<int32_t, int32_t> map;
    for (size_t i = 0; i < n; i++)
        map.emplace(maps_tab(i), i % 2 == 0 ? 1 : 0);
    auto readonly = [&map](int32_t tab) {
        if (tab <= 998)
            return 0;
        auto it = map.find(tab);
        if (it != map.end() && it->second == 1)
            return 1;
        it = map.find(-1);
        return it != map.end() && it->second == 1 ? 1 : 0;
    };
    maps_probe(state, n, [&](size_t k) { return readonly(maps_tab(k)); });
}

} // namespace

// The users' text holds at most 32 KiB, some 3,600 names of 8 letters.
BENCHMARK(BM_SlogUserNeedRecord)->ArgsProduct({{10, 100, 1000, 3000}, {1, 0}});
BENCHMARK(BM_SlogUserUnorderedMap)->ArgsProduct({{10, 100, 1000, 3000}, {1, 0}});
BENCHMARK(BM_LlogFindTabInfo)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_LlogUnorderedMap)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_RepTabIsReadonly)->RangeMultiplier(10)->Range(10, 100000);
BENCHMARK(BM_RepUnorderedMap)->RangeMultiplier(10)->Range(10, 100000);
