/* The cluster registry's costs on three ZCRV copies in files under a
   temporary folder: a group write beside one 4 KiB pwrite + fdatasync and
   beside a whole-area write; the opening of a five-copy set with 1-5
   copies present beside memcmp of as many areas; and a quorum load of a group block beside pread of the
   same 4 KiB from each copy. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "temp_dir.h"
#include "vtd_test_util.h"

namespace {

constexpr uint64_t kCopyArea = 17 * vtd_test::kMiB;

/* One set of three copies for the whole run, laid the way the tests lay it. */
struct Set {
    ziz_test::TempDir dir;
    std::string folder;
    std::vector<std::string> paths;
    Set()
    {
        folder = dir.file("set");
        paths = vtd_test::make_copy_set(folder, 3);
        for (const auto& p : paths)
            vtd_test::lay_registry(p);
    }
};

Set& set()
{
    static Set* s = new Set;
    return *s;
}

void open_or_die()
{
    if (zcr3_sys_init(nullptr, set().folder.c_str(), 0, 0, nullptr, nullptr) != 0) {
        fprintf(stderr, "cannot open the registry copies\n");
        abort();
    }
}

void BM_GroupWrite(benchmark::State& state)
{
    open_or_die();
    zcr_grp_info g{};
    if (zcr3_dll_get_grp_info(0, &g) != 0)
        abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(zcr3_dll_set_grp_info(0, &g));
    zcr3_sys_destroy(nullptr);
}
BENCHMARK(BM_GroupWrite)->UseRealTime();

void BM_WholeAreaWrite(benchmark::State& state)
{
    open_or_die();
    for (auto _ : state)
        zcr3_flush_to_disk(0, ZCR_AREA_SIZE);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZCR_AREA_SIZE * 3);
    zcr3_sys_destroy(nullptr);
}
BENCHMARK(BM_WholeAreaWrite)->UseRealTime();

void BM_PwriteFdatasync4K(benchmark::State& state)
{
    const int fd = ::open(set().dir.file("plain").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    std::vector<uint8_t> block(4096, 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pwrite(fd, block.data(), block.size(), 0));
        benchmark::DoNotOptimize(::fdatasync(fd));
    }
    ::close(fd);
}
BENCHMARK(BM_PwriteFdatasync4K)->UseRealTime();

/* Sets of five copies with only the first n present, so the opening
   compares n copies; made once per n and kept for the run. */
const std::string& five_copy_folder(int n)
{
    static std::string folders[6];
    if (folders[n].empty()) {
        folders[n] = set().dir.file("five" + std::to_string(n));
        const auto paths = vtd_test::make_copy_set(folders[n], n, "zcrv_au_g8_n5.hex", 5);
        for (int k = 0; k < n; ++k)
            vtd_test::lay_registry(paths[static_cast<size_t>(k)]);
    }
    return folders[n];
}

void BM_Open(benchmark::State& state)
{
    const std::string& folder = five_copy_folder(static_cast<int>(state.range(0)));
    int32_t r = 0;
    for (auto _ : state) {
        r = zcr3_sys_init(nullptr, folder.c_str(), 0, 0, nullptr, nullptr);
        zcr3_sys_destroy(nullptr);
    }
    // A minority of copies may be refused: the time is still the comparison's.
    state.counters["opened"] = r == 0 ? 1 : 0;
}
BENCHMARK(BM_Open)->DenseRange(1, 5)->UseRealTime();

/* The bytes the opening compares: each present copy's area, in memory. */
void BM_MemcmpAreas(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::vector<std::vector<uint8_t>> areas(static_cast<size_t>(n), std::vector<uint8_t>(ZCR_AREA_SIZE, 0x33));
    for (auto _ : state)
        for (size_t k = 1; k < areas.size(); ++k)
            benchmark::DoNotOptimize(std::memcmp(areas[0].data(), areas[k].data(), ZCR_AREA_SIZE));
}
BENCHMARK(BM_MemcmpAreas)->DenseRange(1, 5);

void BM_QuorumLoad(benchmark::State& state)
{
    open_or_die();
    zcr3_sys_set_cmd_flag(1);
    alignas(512) static uint8_t block[4096];
    for (auto _ : state)
        benchmark::DoNotOptimize(zcr3_load_from_disk(block, 0x1000, 4096, ZCR3_LOAD_GROUP));
    zcr3_sys_set_cmd_flag(0);
    zcr3_sys_destroy(nullptr);
}
BENCHMARK(BM_QuorumLoad)->UseRealTime();

void BM_Pread3x4K(benchmark::State& state)
{
    std::vector<int> fds;
    for (const auto& p : set().paths)
        fds.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    alignas(512) static uint8_t block[4096];
    for (auto _ : state)
        for (int fd : fds)
            benchmark::DoNotOptimize(::pread(fd, block, sizeof block, static_cast<off_t>(kCopyArea + 0x1000)));
    for (int fd : fds)
        ::close(fd);
}
BENCHMARK(BM_Pread3x4K)->UseRealTime();

}  // namespace
