/* The monitor and watcher files: zqgrpmon.ini read at its limits (128 groups
   of 33 address lines, 4 addresses each) beside a bare fgets + strchr pass
   over the same file, and at 32, 64 and 128 groups so that the time per
   address shows whether the duplicate check grows with the file; the
   watcher's online change (a whole crash-safe rewrite) beside fopen, fwrite
   and fclose of the same bytes and beside write + fsync. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cluster/dw2_cfg.h"
#include "cluster/mon_cfg.h"

namespace {

constexpr int kLines = 33;
constexpr int kAddrs = 4;

std::string grpmon_text(int groups)
{
    std::string text = "MON_NAME = gm\nGMON_PORT = 9000\nGMON_STARTUP_CMD = zqmonitor\n";
    for (int g = 1; g <= groups; g++) {
        text += "[g" + std::to_string(g) + "]\nMON_INST_OGUID = " + std::to_string(g) + "\n";
        for (int l = 0; l < kLines; l++) {
            text += "MON_DW_IP = ";
            for (int a = 0; a < kAddrs; a++) {
                text += (a != 0 ? "/" : "") + std::string("10.") + std::to_string(g) + "." +
                        std::to_string(l) + "." + std::to_string(a) + ":5236";
            }
            text += "\n";
        }
    }
    return text;
}

/* A scratch folder for the files, removed at exit. */
const std::string& scratch()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/ziz-cfg-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::abort();
        }
        std::string d = tmpl;
        std::atexit([] { std::system(("rm -rf " + scratch()).c_str()); });
        return d;
    }();
    return dir;
}

std::string write_file(const std::string& name, const std::string& text)
{
    const std::string path = scratch() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

void BM_GrpmonRead(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const std::string path = write_file("zqgrpmon-" + std::to_string(groups) + ".ini", grpmon_text(groups));
    for (auto _ : state) {
        if (gmon_cfg_sys_init(nullptr, path.c_str()) != 0) {
            state.SkipWithError("the file was refused");
            break;
        }
        benchmark::DoNotOptimize(gmon_cfg_sys_get()->n_grp);
        gmon_cfg_sys_destroy(gmon_cfg_sys_get());
    }
    const int64_t addrs = int64_t{groups} * kLines * kAddrs;
    state.counters["ns_per_addr"] = benchmark::Counter(
        static_cast<double>(addrs) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrpmonRead)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

/* The floor: every line read, its key and value found, nothing checked. */
void BM_GrpmonFgets(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const std::string path = write_file("zqgrpmon-" + std::to_string(groups) + ".ini", grpmon_text(groups));
    char line[1024];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "r");
        size_t found = 0;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            const char* eq = std::strchr(line, '=');
            found += eq != nullptr ? static_cast<size_t>(eq - line) : 0;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GrpmonFgets)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

const char kWatcher[] =
    "[g_real]\n"
    "    DW_TYPE          = REALTIME\n"
    "    DW_MODE          = AUTO\n"
    "    INST_OGUID       = 453331\n"
    "    INST_INI         = /dbs/real/zq.ini\n"
    "    INST_STARTUP_CMD = /opt/bin/zqserver path=/dbs/real/zq.ini\n"
    "    INST_AUTO_RESTART = 1\n"
    "[g_local]\n"
    "    DW_TYPE          = LOCAL\n"
    "    INST_INI         = /dbs/local/zq.ini\n"
    "    RLOG_APPLY_THRESHOLD = 500\n";

void BM_WatcherAlter(benchmark::State& state)
{
    const std::string path = write_file("zqwatcher.ini", kWatcher);
    if (dw2_cfg_sys_init(nullptr, path.c_str(), 0) != 0) {
        state.SkipWithError("the watcher file was refused");
        return;
    }
    char msg[DW2_ALTER_MSG_SIZE];
    uint32_t value = 10;
    for (auto _ : state) {
        value = value == 10 ? 20 : 10;
        if (dw2_cfg_alter(path.c_str(), "g_real", "DW_ERROR_TIME", value, msg) != 0) {
            state.SkipWithError(msg);
            break;
        }
    }
    dw2_cfg_sys_destroy();
}
BENCHMARK(BM_WatcherAlter)->Unit(benchmark::kMicrosecond);

/* The same bytes, rewritten in place without a flush. */
void BM_WatcherFwrite(benchmark::State& state)
{
    const std::string path = write_file("plain.ini", kWatcher);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(kWatcher, 1, sizeof kWatcher - 1, f);
        std::fclose(f);
    }
}
BENCHMARK(BM_WatcherFwrite)->Unit(benchmark::kMicrosecond);

/* The same bytes, written and flushed to the disk. */
void BM_WatcherWriteFsync(benchmark::State& state)
{
    const std::string path = write_file("synced.ini", kWatcher);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (::write(fd, kWatcher, sizeof kWatcher - 1) < 0 || ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
        }
        ::close(fd);
    }
}
BENCHMARK(BM_WatcherWriteFsync)->Unit(benchmark::kMicrosecond);

} // namespace
