/* Event-log lines per second: elog_report_ex at INFO into a private folder
   (one open, write and close per line) beside fprintf of the same line to a
   FILE that stays open, flushed after every line and not flushed at all. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/event_log.h"

namespace {

constexpr char kText[] = "checkpoint begin, lsn 4711, pages 128, %d";

std::string g_dir;

int32_t bench_exe_path(char* buffer)
{
    snprintf(buffer, ELOG_EXE_PATH_BUF_SIZE, "%s/bin/zqserver", g_dir.c_str());
    return 1;
}

// A private folder with a log folder, and the event log writing into it.
class LogFolder {
public:
    LogFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "elog_bench_XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr)
            g_dir = tmpl;
        mkdir((g_dir + "/log").c_str(), 0750);
        elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           bench_exe_path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
        elog_dll_var_init(1, 0, "zqbench", "bench", static_cast<int32_t>(getpid()), 0);
        elog_dll_set_elog_flag(1);
    }
    ~LogFolder()
    {
        elog_dll_var_init(0, 0, "unknown", "unknown", -1, 0);
        elog_sys_destroy();
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
    std::string file(const char* name) const { return g_dir + "/log/" + name; }
};

void BM_ElogReportEx(benchmark::State& state)
{
    LogFolder folder;
    int i = 0;
    for (auto _ : state)
        elog_report_ex(ELOG_INFO, kText, i++);
    state.SetItemsProcessed(state.iterations());
}

// The same line as the event log writes, prefix and all.
void fprintf_line(FILE* file, int i)
{
    int32_t y, mo, d, h, mi, s, ms;
    elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
    fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] %s %s%010u %s%019lld  ", y, mo, d, h, mi,
            s, ms, "INFO", "zqbench", "P", static_cast<uint32_t>(getpid()), "T",
            static_cast<long long>(elog_thread_self_id()));
    fprintf(file, kText, i);
    fputc('\n', file);
}

void fprintf_bench(benchmark::State& state, bool flush)
{
    LogFolder folder;
    FILE* file = fopen(folder.file("fprintf.log").c_str(), "a");
    if (file == nullptr) {
        state.SkipWithError("cannot open the file");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        fprintf_line(file, i++);
        if (flush)
            fflush(file);
    }
    fclose(file);
    state.SetItemsProcessed(state.iterations());
}

void BM_FprintfFlushedPerLine(benchmark::State& state) { fprintf_bench(state, true); }
void BM_FprintfNotFlushed(benchmark::State& state) { fprintf_bench(state, false); }

}  // namespace

BENCHMARK(BM_ElogReportEx);
BENCHMARK(BM_FprintfFlushedPerLine);
BENCHMARK(BM_FprintfNotFlushed);
