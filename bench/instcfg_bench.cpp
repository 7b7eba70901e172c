/* The instance configuration files at their largest: the network-service
   block of 894 servers of 16 users packed and merged beside a memcpy of
   its bytes, the timers' cluster message at 1 to 1,000 timers beside a
   memcpy of its bytes, and the crash-safe rewrite of zqnetsvr.ini beside
   fopen, fputs and fclose of the same text. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tests/instcfg/netsvr_network.h"
#include "../tests/instcfg/timer_hooks.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/netsvr_cfg_low.h"
#include "instcfg/timer_cfg.h"
#include "os/os_memory.h"

namespace {

std::string temp_folder()
{
    char tmpl[] = "/tmp/ziz_instcfg_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d != nullptr ? d : "/tmp";
}

void write_text(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f != nullptr) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

// The largest network, written once; self is S1.
const std::string& network_path()
{
    static const std::string path = [] {
        const std::string text = ziz_test::largest_network_text();
        const std::string p = temp_folder() + "/zqnetsvr.ini";
        write_text(p, text);
        return p;
    }();
    return path;
}

void load_network() { netsvr_cfg_sys_init(nullptr, "S1", network_path().c_str()); }

void BM_NetsvrPack(benchmark::State& state)
{
    load_network();
    std::vector<uint8_t> block(netsvr_cfg_sys_len_calc());
    for (auto _ : state) {
        uint32_t offset = 0;
        netsvr_cfg_sys_pack(block.data(), &offset);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
    netsvr_cfg_sys_destroy(nullptr);
}

void BM_NetsvrMerge(benchmark::State& state)
{
    load_network();
    std::vector<uint8_t> block(netsvr_cfg_sys_len_calc());
    uint32_t offset = 0;
    netsvr_cfg_sys_pack(block.data(), &offset);
    for (auto _ : state) {
        int32_t changed = 0;
        netsvr_cfg_sys_unpack(nullptr, nullptr, block.data(), offset, &changed);
        benchmark::DoNotOptimize(changed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
    netsvr_cfg_sys_destroy(nullptr);
}

void BM_NetsvrBlockMemcpy(benchmark::State& state)
{
    load_network();
    std::vector<uint8_t> block(netsvr_cfg_sys_len_calc()), copy(block.size());
    netsvr_cfg_sys_destroy(nullptr);
    for (auto _ : state) {
        memcpy(copy.data(), block.data(), block.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_NetsvrSafeRewrite(benchmark::State& state)
{
    load_network();
    for (auto _ : state)
        benchmark::DoNotOptimize(netsvr_cfg_sys_write_to_file(nullptr, nullptr));
    netsvr_cfg_sys_destroy(nullptr);
}

void BM_NetsvrPlainWrite(benchmark::State& state)
{
    load_network();
    const std::string text = ziz_instcfg::netsvr_file_text(netsvr_cfg_sys_get());
    const std::string path = network_path() + ".plain";
    netsvr_cfg_sys_destroy(nullptr);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
}

void load_timers(int n)
{
    static ziz_test::TimerHooks hooks;
    std::string text;
    for (int i = 0; i < n; i++)
        text += "[timer" + std::to_string(i) + "]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
            "FREQ_MINUTE_INTERVAL = 0\nDESCRIBE = daily timer\n";
    const std::string path = temp_folder() + "/zqtimer.ini";
    write_text(path, text);
    ntimer_cfg_sys_destroy();
    ziz_instcfg::timer_init_from(nullptr, path.c_str(), 1);
}

void BM_TimerMessage(benchmark::State& state)
{
    load_timers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint8_t* buf = nullptr;
        benchmark::DoNotOptimize(ntimer_build_timer_msg_for_zsc(nullptr, &buf));
        os_free(buf);
    }
    ntimer_cfg_sys_destroy();
}

void BM_TimerMessageMemcpy(benchmark::State& state)
{
    load_timers(static_cast<int>(state.range(0)));
    uint8_t* buf = nullptr;
    const uint32_t n = ntimer_build_timer_msg_for_zsc(nullptr, &buf);
    ntimer_cfg_sys_destroy();
    for (auto _ : state) {
        auto* copy = static_cast<uint8_t*>(os_malloc(n));
        memcpy(copy, buf, n);
        benchmark::DoNotOptimize(copy);
        os_free(copy);
    }
    os_free(buf);
}

} // namespace

BENCHMARK(BM_NetsvrPack);
BENCHMARK(BM_NetsvrMerge);
BENCHMARK(BM_NetsvrBlockMemcpy);
BENCHMARK(BM_NetsvrSafeRewrite);
BENCHMARK(BM_NetsvrPlainWrite);
BENCHMARK(BM_TimerMessage)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_TimerMessageMemcpy)->Arg(1)->Arg(100)->Arg(1000);
