/* The control file and the system page: the page check code in both forms
   at 8, 16 and 32 KiB beside zlib's crc32 of the same bytes, the image's
   one-byte XOR up to 64 MiB beside a memcpy, and building, parsing and
   adding files to content of 1k to 100k files beside a memcpy of its
   image (the lists are walked per file, so a quadratic cost would show). */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/sys_page.h"
#include "params/ini_default.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

namespace {

void ready()
{
    static bool done = false;
    if (!done) {
        ini_mutex_create();
        ini_set_default_value_low(&global_ini_info, 0);
        done = true;
    }
}

std::vector<uint8_t> random_bytes(size_t n)
{
    std::vector<uint8_t> b(n);
    std::mt19937 gen(7);
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

// range(0): page size; range(1): the form (0 single, 1 sliced).
void BM_PageCheckCode(benchmark::State& state)
{
    ready();
    const auto size = static_cast<uint32_t>(state.range(0));
    ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, static_cast<uint32_t>(state.range(1)));
    ini_set_value(INI_PARA_DFS_INI, 0);
    std::vector<uint8_t> page = random_bytes(size);
    for (auto _ : state) {
        ini_set_check_code(page.data(), size);
        benchmark::DoNotOptimize(ini_check_code(page.data(), size));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto size = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> page = random_bytes(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, page.data(), size));
        benchmark::DoNotOptimize(crc32(0, page.data(), size));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
}

void BM_ImageXor(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> body = random_bytes(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(ctl_calc_chksum(0, body.data(), n));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Memcpy(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from = random_bytes(n);
    std::vector<uint8_t> to(n);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

ctl_info* content_with_files(uint32_t files)
{
    const zqtime t{};
    ctl_info* info = ctl_info_create();
    strcpy(info->db_name, "BENCH");
    info->global_version = 1;
    info->db_version = 0x7000B;
    // The image counts a tablespace's files in 16 bits: 1,000 per tablespace.
    for (uint32_t i = 0; i < files; i++) {
        const auto ts = static_cast<uint16_t>(4 + i / 1000);
        if (i % 1000 == 0) {
            const std::string name = "TS" + std::to_string(ts);
            ctl_add_table_space_low(info, ts, 0, 0, 0, name.c_str(), "", "", nullptr, 0, &t, &t, 0);
        }
        const std::string path = "/db/F" + std::to_string(i) + ".ZQF";
        ctl_add_file_low(info, ts, 0, i, path.c_str(), "", 0, 0, 0, &t, &t, 0);
    }
    info->next_tsid = static_cast<uint16_t>(5 + files / 1000);
    return info;
}

void BM_AddFiles(benchmark::State& state)
{
    const auto files = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        ctl_info* info = content_with_files(files);
        benchmark::DoNotOptimize(info);
        ctl_info_destory_low(info);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files);
}

void BM_BuildImage(benchmark::State& state)
{
    ctl_info* info = content_with_files(static_cast<uint32_t>(state.range(0)));
    uint32_t len = 0;
    for (auto _ : state) {
        uint8_t* image = nullptr;
        benchmark::DoNotOptimize(ziz_ctlfile::image_build(info, &image, &len));
        free(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    ctl_info_destory_low(info);
}

// The image of that many files (free()d by the caller); a refused build
// stops the run, as its figures would mean nothing.
uint8_t* image_of_files(uint32_t files, uint32_t* len)
{
    ctl_info* info = content_with_files(files);
    uint8_t* image = nullptr;
    const bool built = ziz_ctlfile::image_build(info, &image, len);
    ctl_info_destory_low(info);
    if (!built) {
        fprintf(stderr, "the image of %u files was not built\n", files);
        abort();
    }
    return image;
}

void BM_ParseImage(benchmark::State& state)
{
    const auto files = static_cast<uint32_t>(state.range(0));
    uint32_t len = 0;
    uint8_t* image = image_of_files(files, &len);
    const zqtime now{};
    ctl_info* first = ziz_ctlfile::image_parse("bench", image, image + CTL_HDR_SIZE, len - CTL_HDR_SIZE, &now);
    uint32_t read_back = 0;
    for (const ctl_ts* ts = first != nullptr ? first->ts_first : nullptr; ts != nullptr; ts = ts->next)
        read_back += ts->n_fil;
    if (read_back != files) {
        fprintf(stderr, "the image of %u files did not read back\n", files);
        abort();
    }
    ctl_info_destory_low(first);
    for (auto _ : state) {
        ctl_info* back = ziz_ctlfile::image_parse("bench", image, image + CTL_HDR_SIZE,
                                                  len - CTL_HDR_SIZE, &now);
        benchmark::DoNotOptimize(back);
        ctl_info_destory_low(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    free(image);
}

// The reference for build and parse: a copy of the image those files
// make, its size taken from the built image rather than estimated.
void BM_ImageMemcpy(benchmark::State& state)
{
    uint32_t len = 0;
    uint8_t* image = image_of_files(static_cast<uint32_t>(state.range(0)), &len);
    std::vector<uint8_t> to(len);
    for (auto _ : state) {
        memcpy(to.data(), image, len);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    free(image);
}

} // namespace

BENCHMARK(BM_PageCheckCode)->ArgsProduct({{8192, 16384, 32768}, {0, 1}});
BENCHMARK(BM_ZlibCrc32)->Arg(8192)->Arg(16384)->Arg(32768);
BENCHMARK(BM_ImageXor)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_AddFiles)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_BuildImage)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_ParseImage)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_ImageMemcpy)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000);
