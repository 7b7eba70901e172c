/* The instance configuration files at their largest: the network-service
   block of 894 servers of 16 users packed and merged beside a memcpy of
   its bytes, the timers' cluster message at 1 to 1,000 timers beside a
   memcpy of its bytes, and the crash-safe rewrites of zqnetsvr.ini and of
   a full zqarch.ini beside fopen, fputs and fclose of the same text; the MAL look-ups at 16 to
   2,048 sites beside std::unordered_map, and validation at 2,048 sites. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/instcfg/netsvr_network.h"
#include "../tests/instcfg/timer_hooks.h"
#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/netsvr_cfg_low.h"
#include "instcfg/timer_cfg.h"
#include "os/os_memory.h"
#include "paramfiles/ini_text.h"
#include "params/ini_info.h"

namespace {

// mkdtemp replaces the X characters in place, so the template must be a writable array. Each
// successful call makes a new folder; on failure the files go straight into the shared temporary
// folder.
std::string temp_folder()
{
    char tmpl[] = "/tmp/ziz_instcfg_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d != nullptr ? d : "/tmp";
}

// Replaces any earlier content. A file that cannot be opened is passed over without a message, so
// a caller notices only when it loads the file.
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
    // The text is generated and written on the first call only; later calls return the same path.
    static const std::string path = [] {
        const std::string text = ziz_test::largest_network_text();
        const std::string p = temp_folder() + "/zqnetsvr.ini";
        write_text(p, text);
        return p;
    }();
    return path;
}

// Each user pairs this with netsvr_cfg_sys_destroy, so one benchmark's configuration does not
// carry over into the next.
void load_network() { netsvr_cfg_sys_init(nullptr, "S1", network_path().c_str()); }

void BM_NetsvrPack(benchmark::State& state)
{
    load_network();
    // The length is computed from the loaded configuration, so load_network must come first.
    std::vector<uint8_t> block(netsvr_cfg_sys_len_calc());
    for (auto _ : state) {
        // Packing starts at offset and moves it on, so it has to go back to 0 for each pass, or
        // the next one would start behind the first.
        uint32_t offset = 0;
        netsvr_cfg_sys_pack(block.data(), static_cast<uint32_t>(block.size()), &offset);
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
    netsvr_cfg_sys_pack(block.data(), static_cast<uint32_t>(block.size()), &offset);
    for (auto _ : state) {
        int32_t changed = 0;
        // The block was packed from the very configuration it is merged into, so each iteration
        // merges the same content. After packing, offset holds the packed length and is passed as
        // such.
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
    // Only the length is needed from the configuration, so it can go before the loop. The bytes
    // copied are the vector's zeros; the work of memcpy depends on their number, not their values.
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
    // The text has to be produced while the configuration is still loaded. It goes to a separate
    // file, so the one that load_network reads is left alone.
    const std::string text = ziz_instcfg::netsvr_file_text(netsvr_cfg_sys_get());
    const std::string path = network_path() + ".plain";
    netsvr_cfg_sys_destroy(nullptr);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
}

// A full archive file: 8 LOCAL folders, 8 REALTIME destinations of 16
// instances each, 3 REMOTE ones and the file-wide settings, in a folder of
// its own as CONFIG_PATH.
void load_archive()
{
    // Static, so repeated calls use the same folder and rewrite the same files instead of making a
    // new folder per run.
    static const std::string folder = temp_folder();
    ini_enter();
    ini_set_str_value(INI_PARA_CONFIG_PATH, folder.c_str());
    ini_leave();
    arch_cfg_sys_init_env();
    // Creates a named entry and then adds its keys to it in the order listed.
    auto add = [](const std::string& name, const std::vector<std::pair<const char*, std::string>>& keys) {
        arch_cfg* a = nullptr;
        arch_cfg_create(nullptr, name.c_str(), &a);
        for (const auto& k : keys)
            arch_cfg_add_value(nullptr, nullptr, a, k.first, k.second.c_str());
    };
    // With a null entry the value belongs to the whole file instead of to one destination.
    arch_cfg_add_value(nullptr, nullptr, nullptr, "ARCH_WAIT_APPLY", "0");
    arch_cfg_add_value(nullptr, nullptr, nullptr, "ARCH_RESERVE_TIME", "600");
    for (int i = 1; i <= 8; i++)
        add("ARCHIVE_LOCAL" + std::to_string(i), {{"ARCH_TYPE", "LOCAL"},
                                                  {"ARCH_DEST", "/data/zoquen/arch/local_" + std::to_string(i)},
                                                  {"ARCH_SPACE_LIMIT", "102400"}});
    for (int i = 1; i <= 8; i++) {
        std::string insts;
        // Joins 16 names with slashes and no leading one: i = 1 gives R100/R101 up to R115. The
        // step of 100 between destinations exceeds 16, so no instance appears twice.
        for (int j = 0; j < 16; j++)
            insts += (j ? "/R" : "R") + std::to_string(i * 100 + j);
        add("ARCHIVE_REALTIME" + std::to_string(i), {{"ARCH_TYPE", "REALTIME"}, {"ARCH_DEST", insts}});
    }
    for (int i = 1; i <= 3; i++)
        add("ARCH_REMOTE" + std::to_string(i), {{"ARCH_TYPE", "REMOTE"},
                                                {"ARCH_DEST", "E" + std::to_string(i)},
                                                {"ARCH_INCOMING_PATH", "/data/zoquen/arch/in_" + std::to_string(i)}});
}

void BM_ArchSafeRewrite(benchmark::State& state)
{
    load_archive();
    for (auto _ : state)
        benchmark::DoNotOptimize(arch_cfg_sys_write_to_file());
    arch_cfg_sys_destroy();
}

void BM_ArchPlainWrite(benchmark::State& state)
{
    load_archive();
    std::string text;
    ziz_instcfg::arch_file_text(&text);
    // The path is copied into a string, and like the text it is taken before the configuration is
    // destroyed. The plain file lies in the same folder, so both ways of writing use the same file
    // system.
    const std::string path = std::string(ini_get_str_value(nullptr, INI_PARA_CONFIG_PATH)) + "/zqarch.plain";
    arch_cfg_sys_destroy();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
}

void load_timers(int n)
{
    // Static, so the hooks are set up once and last until the program ends, across all timer runs.
    static ziz_test::TimerHooks hooks;
    std::string text;
    for (int i = 0; i < n; i++)
        text += "[timer" + std::to_string(i) + "]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
            "FREQ_MINUTE_INTERVAL = 0\nDESCRIBE = daily timer\n";
    const std::string path = temp_folder() + "/zqtimer.ini";
    write_text(path, text);
    // Clears timers left from an earlier load, since the library may call a benchmark function
    // several times.
    ntimer_cfg_sys_destroy();
    ziz_instcfg::timer_init_from(nullptr, path.c_str(), 1);
}

void BM_TimerMessage(benchmark::State& state)
{
    load_timers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The builder allocates the message and the caller frees it with os_free, so both costs
        // are in the measured time.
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
        // Allocates and frees a buffer per iteration as BM_TimerMessage does, so the difference
        // between the two is the building of the message.
        auto* copy = static_cast<uint8_t*>(os_malloc(n));
        memcpy(copy, buf, n);
        benchmark::DoNotOptimize(copy);
        os_free(copy);
    }
    os_free(buf);
}

// zqmal.ini of n sites, each on its own host, read without the self check.
void load_mal(int n)
{
    std::string text;
    for (int i = 0; i < n; i++) {
        // Gives each site a host of its own with a last part between 1 and 250: site 2,047 gets 8
        // as its third part and 48 as its last.
        const std::string host = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        text += "[mal_" + std::to_string(i) + "]\nMAL_INST_NAME = ZQ_" + std::to_string(i) + "\nMAL_HOST = " + host +
            "\nMAL_PORT = 5400\nMAL_INST_HOST = " + host + "\nMAL_INST_PORT = 5236\n";
    }
    const std::string path = temp_folder() + "/zqmal.ini";
    write_text(path, text);
    mal_cfg_sys_pre_init();
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    // Stops the program unless all n sites were loaded. Otherwise the look-ups would time misses,
    // and BM_MalLookupByInstInfo would read entries that do not exist.
    if (mal_cfg_sys_init(nullptr, path.c_str(), 0, err) != 0 || mal_cfg_get_n_site() != n) {
        fprintf(stderr, "zqmal.ini of %d sites refused: %s\n", n, err);
        abort();
    }
}

// Every site in turn by instance name, then by instance host and port.
void BM_MalLookupByInstName(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    load_mal(n);
    // The names are built ahead of the loop, which keeps string formatting out of the measurement.
    // They must match the MAL_INST_NAME values that load_mal writes.
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back("ZQ_" + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mal_cfg_get_seqno_by_inst_name(names[i].c_str()));
        // Wraps by comparison rather than by a division, which would weigh on such a short loop:
        // with 16 names, 15 is followed by 0.
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    mal_cfg_sys_destroy();
}

void BM_MalLookupByInstInfo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    load_mal(n);
    std::vector<std::string> hosts;
    for (int i = 0; i < n; i++)
        hosts.push_back(mal_cfg_get_by_seqno(static_cast<uint16_t>(i))->inst_host);
    size_t i = 0;
    for (auto _ : state) {
        // The port must equal the MAL_INST_PORT written by load_mal; the sites share it, so only
        // the host tells them apart.
        benchmark::DoNotOptimize(mal_cfg_get_seqno_by_inst_info(hosts[i].c_str(), 5236));
        i = i + 1 == hosts.size() ? 0 : i + 1;
    }
    mal_cfg_sys_destroy();
}

void BM_MalLookupUnorderedMap(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::unordered_map<std::string, int> map;
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
        names.push_back("ZQ_" + std::to_string(i));
        map.emplace(names.back(), i);
    }
    size_t i = 0;
    for (auto _ : state) {
        // Each name was inserted above, so find never returns end and the dereference is valid.
        benchmark::DoNotOptimize(map.find(names[i])->second);
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}

void BM_MalValidate(benchmark::State& state)
{
    load_mal(static_cast<int>(state.range(0)));
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    // load_mal skips the self check, so validation is first done here and its cost falls in the
    // timed loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(mal_cfg_sys_validate(nullptr, 0, "zqmal.ini", err));
    mal_cfg_sys_destroy();
}

} // namespace

BENCHMARK(BM_ArchSafeRewrite);
BENCHMARK(BM_ArchPlainWrite);
BENCHMARK(BM_NetsvrPack);
BENCHMARK(BM_NetsvrMerge);
BENCHMARK(BM_NetsvrBlockMemcpy);
BENCHMARK(BM_NetsvrSafeRewrite);
BENCHMARK(BM_NetsvrPlainWrite);
// The memcpy reference below uses the same timer counts, so each message size has its counterpart.
BENCHMARK(BM_TimerMessage)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_TimerMessageMemcpy)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_MalLookupByInstName)->Arg(16)->Arg(128)->Arg(2048);
BENCHMARK(BM_MalLookupByInstInfo)->Arg(16)->Arg(128)->Arg(2048);
BENCHMARK(BM_MalLookupUnorderedMap)->Arg(16)->Arg(128)->Arg(2048);
BENCHMARK(BM_MalValidate)->Arg(2048)->Unit(benchmark::kMillisecond);
