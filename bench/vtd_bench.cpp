/* The voting disk's costs: the strict checksum as the library's bit loop
   and as a 256-entry table (checked equal to it) beside zlib's crc32 and
   memcpy, 512 B to 4 MiB; sector writes and reads through the engine on 1,
   3 and 5 copies in tmpfs beside pwrite + fdatasync and pread of one file;
   and the per-sector choice over 8,200 sectors of 5 copies beside memcmp
   of the same bytes. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "os/file_check.h"

namespace {

// Times the checksum loops over one shared block of seeded bytes, the engine on copy sets built
// for the purpose, and the version choice over sectors held in memory. The block is made on first
// use and is 4 MiB, the largest length registered for the checksum runs. An engine run goes
// through make_set, vtd3_sys_open, the timed calls, vtd3_sys_close and remove_set, in that order.
// The plain file runs borrow a set of one copy and use its file directly. A setup step that fails
// a check aborts the process, so no figures come from a half-built set.
const std::vector<uint8_t>& data()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(4u << 20);
        std::mt19937 gen(42);
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(gen());
        return b;
    }();
    return bytes;
}

/* The strict checksum by a table of the reflected 0xA001 polynomial, bytes
   taken from the last to the first as the bit loop takes them. */
constexpr std::array<uint16_t, 256> kTable = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Each entry is the remainder after the eight shifts of one byte, so a lookup stands for
        // eight bit steps. Entry 1 goes 0xA001, 0xF001, 0xD801 and so on to 0xC0C1.
        uint32_t r = i;
        for (int b = 0; b < 8; ++b)
            r = (r & 1) != 0 ? (r >> 1) ^ 0xA001u : r >> 1;
        t[i] = static_cast<uint16_t>(r);
    }
    return t;
}();

uint32_t strict_table(const void* buffer, uint32_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t r = 0;
    // Counting i down from length and reading p[i - 1] keeps the unsigned index from wrapping at
    // zero.
    for (uint32_t i = length; i > 0; --i)
        r = (r >> 8) ^ kTable[(r ^ p[i - 1]) & 0xFF];
    // Bit 31 lies outside the 16-bit remainder and is set even for empty input, which gives
    // 0x80000000. The single byte 01 gives 0x8000C0C1.
    return r | 0x80000000u;
}

void check_equal()
{
    static bool done = false;
    if (done)
        return;
    // The lengths cover empty input, a single byte, one sector and an odd size past 4096.
    for (uint32_t n : {0u, 1u, 9u, 512u, 4099u})
        if (strict_table(data().data(), n) != os_file_calc_checksum_strict(data().data(), n)) {
            fprintf(stderr, "table form differs at %u bytes\n", n);
            abort();
        }
    done = true;
}

void BM_StrictBitLoop(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_calc_checksum_strict(data().data(), n));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_StrictTable(benchmark::State& state)
{
    // Runs before the timed loop and stops the process on a mismatch, so a table that computes
    // something else gets no figure.
    check_equal();
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(strict_table(data().data(), n));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto n = static_cast<uInt>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data().data(), n));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Memcpy(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        memcpy(out.data(), data().data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The sizes are 512, 4096, 32768, 262144 and 2097152, then the upper bound 4194304, which is no
// power of 8. It must not pass the size of data().
BENCHMARK(BM_StrictBitLoop)->RangeMultiplier(8)->Range(512, 4 << 20);
BENCHMARK(BM_StrictTable)->RangeMultiplier(8)->Range(512, 4 << 20);
BENCHMARK(BM_ZlibCrc32)->RangeMultiplier(8)->Range(512, 4 << 20);
BENCHMARK(BM_Memcpy)->RangeMultiplier(8)->Range(512, 4 << 20);

/* ---- the engine on tmpfs ---- */

constexpr uint64_t kMiB = 1048576;

void put(int fd, uint64_t at, const std::vector<uint8_t>& b)
{
    // A short write counts as a failure too.
    if (pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(b.size()))
        abort();
}

/* A copy set of n copies in a fresh folder of tmpfs (/dev/shm), named
   through a link in /tmp, since folders below "/dev" hold raw devices; the
   link's path. */
std::string make_set(int n)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a literal.
    char real[] = "/dev/shm/vtd_bench_XXXXXX";
    if (mkdtemp(real) == nullptr)
        abort();
    // Skips the nine characters of "/dev/shm/", so the link carries the same name as the folder.
    const std::string dir = std::string("/tmp/") + (real + 9);
    if (symlink(real, dir.c_str()) != 0)
        abort();
    // All paths are ready before the first copy is written, because each copy stores the paths of
    // the whole set.
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k)
        paths.push_back(dir + "/c" + std::to_string(k) + ".asm");
    for (int k = 0; k < n; ++k) {
        const int fd = open(paths[k].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // Extending the file fills it with zeros, so only blocks with other content are written
        // below. The 17 MiB also hold the plain file runs, which work at 16 MiB + 8192.
        if (fd < 0 || ftruncate(fd, 17 * kMiB) != 0)
            abort();
        std::vector<uint8_t> head(512), au(512), dir_entry(512), desc(32);
        vtd::put16(head.data(), 0, 1);
        // The index k at byte 2 is the one field set differently from copy to copy in the head;
        // the count n goes into the second block.
        vtd::put16(head.data(), 2, static_cast<uint16_t>(k));
        vtd::put32(head.data(), 8, ZCRV_HEAD_VERSION);
        vtd::put32(head.data(), 12, ZCRV_HEAD_MAGIC);
        vtd::put16(head.data(), 16, VTD_DISK_TYPE_ZCR);
        vtd::put32(head.data(), 18, 0x1234);
        vtd::put16(head.data(), 110, 1);
        vtd::seal(head.data(), 252);
        vtd::put16(au.data(), 0, VTD_DISK_TYPE_ZCR);
        vtd::put32(au.data(), 2, 0x1234);
        vtd::put32(au.data(), 6, 1);
        vtd::put16(au.data(), 10, 2);
        vtd::put16(au.data(), 44, 1);
        vtd::put16(au.data(), 52, static_cast<uint16_t>(n));
        vtd::put32(au.data(), 58, 2);
        vtd::seal(au.data(), 508);
        vtd::put16(dir_entry.data(), 0, 13);
        vtd::put32(dir_entry.data(), 265, 16);
        vtd::seal(dir_entry.data(), 508);
        vtd::put16(desc.data(), 24, 13);
        // The sum covers the 30 bytes before its own slot. Its low 16 bits get 0x1111 added and
        // wrap: 0xF000 would become 0x0111.
        vtd::put16(desc.data(), 30,
                   static_cast<uint16_t>(((os_file_calc_checksum_strict(desc.data(), 30) & 0xFFFF) + 0x1111) % 65536));
        put(fd, 0, head);
        put(fd, kMiB, au);
        put(fd, 2 * kMiB + 6144, dir_entry);
        put(fd, 512, desc);
        // Slot j lies j * 512 bytes into the table and holds the path through the /tmp link,
        // closed by a zero byte.
        for (int j = 0; j < n; ++j) {
            std::vector<uint8_t> e(paths[j].begin(), paths[j].end());
            e.push_back(0);
            put(fd, ZCRV_PATH_TABLE + j * 512, e);
        }
        close(fd);
    }
    return dir;
}

/* Removes a set of make_set: its copies, its folder and the link. */
void remove_set(const std::string& dir)
{
    char real[4096] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    const ssize_t n = readlink(dir.c_str(), real, sizeof real - 1);
    // Tries all five names whatever the set's size, as unlink on a missing file merely fails. A
    // set of more than five copies would need a higher bound here.
    for (int k = 0; k < 5; ++k)
        unlink((dir + "/c" + std::to_string(k) + ".asm").c_str());
    // rmdir takes only an empty folder, so the copies go first. They are reached through the link,
    // so the link goes last.
    if (n > 0)
        rmdir(real);
    unlink(dir.c_str());
}

void BM_EngineWrite(benchmark::State& state)
{
    const std::string dir = make_set(static_cast<int>(state.range(0)));
    if (vtd3_sys_open(dir.c_str(), 0, 0xFFFF, 0, 0, 0) != 0)
        abort();
    // The first argument is the number of copies, the second the bytes per call, which must fit
    // the 64 KiB buffer.
    const auto n = static_cast<uint32_t>(state.range(1));
    alignas(512) static uint8_t buffer[65536];
    for (auto _ : state)
        if (vtd3_write_buf(8192, buffer, n, 0, nullptr) != 0)
            abort();
    // The engine is closed before the files under it are removed.
    vtd3_sys_close();
    remove_set(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_EngineRead(benchmark::State& state)
{
    const std::string dir = make_set(static_cast<int>(state.range(0)));
    if (vtd3_sys_open(dir.c_str(), 0, 0xFFFF, 0, 0, 0) != 0)
        abort();
    const auto n = static_cast<uint32_t>(state.range(1));
    alignas(512) static uint8_t buffer[65536];
    // Fills the range once before timing, so the reads cover sectors that the engine has written.
    vtd3_write_buf(8192, buffer, n, 0, nullptr);
    for (auto _ : state)
        if (vtd3_read_buf(8192, buffer, n) != 0)
            abort();
    vtd3_sys_close();
    remove_set(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_PwriteFdatasync(benchmark::State& state)
{
    const std::string dir = make_set(1);
    const int fd = open((dir + "/c0.asm").c_str(), O_RDWR);
    const auto n = static_cast<size_t>(state.range(1));
    alignas(512) static uint8_t buffer[65536];
    // The sync is inside the timed condition, so a round ends only after fdatasync has returned.
    for (auto _ : state)
        if (pwrite(fd, buffer, n, 16 * kMiB + 8192) != static_cast<ssize_t>(n) || fdatasync(fd) != 0)
            abort();
    close(fd);
    remove_set(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Pread(benchmark::State& state)
{
    const std::string dir = make_set(1);
    const int fd = open((dir + "/c0.asm").c_str(), O_RDWR);
    const auto n = static_cast<size_t>(state.range(1));
    alignas(512) static uint8_t buffer[65536];
    for (auto _ : state)
        if (pread(fd, buffer, n, 16 * kMiB + 8192) != static_cast<ssize_t>(n))
            abort();
    close(fd);
    remove_set(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Rates use wall time, so time spent waiting off the CPU is counted. The file runs keep a first
// argument of 1 so that the size stays the second.
BENCHMARK(BM_EngineWrite)->ArgsProduct({{1, 3, 5}, {512, 4096}})->UseRealTime();
BENCHMARK(BM_EngineRead)->ArgsProduct({{1, 3, 5}, {512, 4096}})->UseRealTime();
BENCHMARK(BM_PwriteFdatasync)->ArgsProduct({{1}, {512, 4096}})->UseRealTime();
BENCHMARK(BM_Pread)->ArgsProduct({{1}, {512, 4096}})->UseRealTime();

/* ---- the per-sector choice ---- */

constexpr int kSectors = 8200;

const std::vector<std::vector<uint8_t>>& copies()
{
    static const std::vector<std::vector<uint8_t>> c = [] {
        // Five copies of 4,198,400 bytes each, all zero except for the eight version bytes that
        // start a sector.
        std::vector<std::vector<uint8_t>> v(5, std::vector<uint8_t>(kSectors * 512));
        std::mt19937 gen(7);
        for (int s = 0; s < kSectors; ++s) {
            const uint64_t version = gen() % 1000;
            // The copy that differs moves on with the sector: sector 7 has it at copy 2, sector 10
            // at copy 0.
            for (int k = 0; k < 5; ++k) {
                // One copy in five carries an older version.
                vtd::put64(v[k].data() + s * 512, 0, k == s % 5 ? version - 1 : version);
            }
        }
        return v;
    }();
    return c;
}

void BM_SectorChoice(benchmark::State& state)
{
    const auto& c = copies();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int s = 0; s < kSectors; ++s) {
            // Only pointers are gathered, so the timing covers the choice and the address
            // arithmetic but no copying of sectors.
            const uint8_t* sectors[5];
            for (int k = 0; k < 5; ++k)
                sectors[k] = c[k].data() + s * 512;
            sum += vtd::most_ver(5, sectors);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSectors);
}

void BM_SectorMemcmp(benchmark::State& state)
{
    const auto& c = copies();
    for (auto _ : state) {
        uint32_t sum = 0;
        // Copy 0 is compared with the other four. Where s % 5 is 0 none match, elsewhere three do,
        // so a round sums to 6560 * 3 = 19680.
        for (int s = 0; s < kSectors; ++s)
            for (int k = 1; k < 5; ++k)
                sum += memcmp(c[0].data() + s * 512, c[k].data() + s * 512, 512) == 0;
        benchmark::DoNotOptimize(sum);
    }
    // An item is a sector, which here stands for four comparisons.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSectors);
}

BENCHMARK(BM_SectorChoice);
BENCHMARK(BM_SectorMemcmp);

}  // namespace
