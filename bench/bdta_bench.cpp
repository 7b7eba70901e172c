/* Unpacking packed batch blocks of N rows by C columns of one type, in the
   plain extended layout, compressed and adaptive, beside a memcpy of the
   payload and zlib's uncompress alone; and the trailing-blank scan beside
   a byte loop. The blocks are written here from the field tables. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "common/compress.h"
#include "os/mem_obj.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

// Measures how fast packed column blocks are turned back into batches, and how fast trailing
// blanks are counted. payload_of lays out the columns from value, block_of puts a 15-byte header
// before that payload, compressed or not, and BM_Unpack times the unpacker on the finished block
// or a reference on the same bytes. Building the input happens before the timed loop. The blank
// benchmarks stand apart and share their argument pairs, so their rows can be read side by side.
constexpr uint32_t kCols = 8;

// A request for zero bytes is raised to one, because malloc(0) may return null and a caller could
// take that for a failed allocation.
void* bench_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n ? n : 1); }
void bench_free(mem_ctx*, void*, void* p) { std::free(p); }

rt_memobj memobj()
{
    rt_memobj m{};
    m.alloc = &bench_alloc;
    m.free = &bench_free;
    m.target = &m;
    m.kind = RT_MEMOBJ_POOL;
    return m;
}

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* One value of the type in its plain (and, for these types, extended) form. */
void value(std::vector<uint8_t>& b, uint16_t type, uint32_t row, uint32_t text_len)
{
    // Values depend on the row alone, so a block is the same in each run. INT row 999 is 6993;
    // BIGINT puts row * 7 in the low half and the row in the high half.
    switch (type) {
    case NTYPE_INT:
        put32(b, row * 7);
        break;
    case NTYPE_BIGINT:
        put32(b, row * 7);
        put32(b, row);
        break;
    case NTYPE_DEC: /* extended: u32 length, stored form */
        // The length counts the three bytes that follow. Row 205 gives the two digit bytes 205 %
        // 100 + 1 = 6 and 205 % 97 + 1 = 12.
        put32(b, 3);
        b.push_back(0xC2);
        b.push_back(static_cast<uint8_t>(row % 100 + 1));
        b.push_back(static_cast<uint8_t>(row % 97 + 1));
        break;
    case NTYPE_DATETIME2:
        for (int i = 0; i < 13; ++i)
            b.push_back(static_cast<uint8_t>(row + i));
        break;
    default: /* VARCHAR */
        put32(b, 0);
        put32(b, text_len);
        for (uint32_t i = 0; i < text_len; ++i)
            b.push_back(static_cast<uint8_t>('a' + (row + i) % 26));
        break;
    }
}

// The plain layout has a two-byte type and four zero bytes per column, then a 32-bit 1 before each
// column's values; the adaptive one has a one-byte type and a one-byte flag. Eight INT columns of
// 1000 rows take 16 + 32 + 8 * 4004 = 32080 bytes plain and 8 + 8 * 4001 = 32016 adaptive.
std::vector<uint8_t> payload_of(uint16_t type, uint32_t rows, uint32_t text_len, bool adaptive)
{
    std::vector<uint8_t> p;
    for (uint32_t c = 0; c < kCols; ++c) {
        if (adaptive) {
            p.push_back(static_cast<uint8_t>(type));
        } else {
            p.push_back(static_cast<uint8_t>(type));
            p.push_back(0);
        }
    }
    if (!adaptive)
        for (uint32_t c = 0; c < kCols; ++c)
            put32(p, 0);
    for (uint32_t c = 0; c < kCols; ++c) {
        if (adaptive)
            p.push_back(BDTA_COLF_ALL_PRESENT);
        else
            put32(p, 1);
        for (uint32_t r = 0; r < rows; ++r)
            value(p, type, r, text_len);
    }
    return p;
}

std::vector<uint8_t> block_of(const std::vector<uint8_t>& payload, uint32_t rows, bool zipped,
                              bool adaptive)
{
    std::vector<uint8_t> body = payload;
    if (zipped) {
        // n goes in as the capacity and comes back as the compressed size, to which body is then
        // cut.
        uLongf n = compressBound(payload.size());
        body.resize(n);
        compress(body.data(), &n, payload.data(), payload.size());
        body.resize(n);
    }
    std::vector<uint8_t> b;
    put32(b, rows);
    b.push_back(kCols);
    b.push_back(0);
    // The total length includes the header: 4 rows, 2 columns, 4 + 4 lengths and 1 flag byte make
    // 15. The second length is the bare payload size when zipped, otherwise the total again.
    put32(b, static_cast<uint32_t>(15 + body.size()));
    put32(b, static_cast<uint32_t>(zipped ? payload.size() : 15 + body.size()));
    b.push_back(static_cast<uint8_t>((zipped ? BDTA_PKG_COMPRESSED : 0) | (adaptive ? BDTA_PKG_ADAPTIVE : 0)));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

enum Layout { kPlain, kZlib, kAdaptive, kMemcpy, kUncompress };

/* Args: layout, type code, text length; 1000 rows. */
void BM_Unpack(benchmark::State& state)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    const auto layout = static_cast<Layout>(state.range(0));
    const auto type = static_cast<uint16_t>(state.range(1));
    const auto text_len = static_cast<uint32_t>(state.range(2));
    constexpr uint32_t rows = 1000;
    const bool adaptive = layout == kAdaptive;
    const std::vector<uint8_t> payload = payload_of(type, rows, text_len, adaptive);
    const std::vector<uint8_t> block =
        block_of(payload, rows, layout == kZlib || layout == kUncompress, adaptive);
    rt_memobj m = memobj();
    std::vector<uint8_t> out(payload.size());
    // Lives outside the loop, so the adaptive unpacker gets the same holder in each iteration.
    bdta_pkg_buf holder{};
    for (auto _ : state) {
        if (layout == kMemcpy) {
            std::memcpy(out.data(), payload.data(), payload.size());
            benchmark::DoNotOptimize(out.data());
        } else if (layout == kUncompress) {
            // uncompress overwrites n with the size it produced, so the capacity is set again each
            // time.
            uLongf n = out.size();
            uncompress(out.data(), &n, block.data() + 15, block.size() - 15);
            benchmark::DoNotOptimize(out.data());
        } else {
            int32_t code = 0;
            bdta* b = adaptive ? bdta3_unpack(nullptr, &m, block.data(), 0, &code, &holder)
                               : bdta3_unpack_low(nullptr, &m, block.data(), 0, 1, &code);
            if (b == nullptr)
                state.SkipWithError("block refused");
            bdta3_free2(nullptr, &m, b);
        }
    }
    // In the layouts that never pass the holder, buf is still null and free does nothing.
    std::free(holder.buf);
    // Counts unpacked bytes in each layout, which keeps the rates comparable between zipped and
    // plain blocks.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload.size());
    cpr_dll_deinit();
}

void unpack_args(benchmark::internal::Benchmark* b)
{
    const int64_t types[][2] = {{NTYPE_INT, 0},       {NTYPE_BIGINT, 0},   {NTYPE_DEC, 0},
                                {NTYPE_DATETIME2, 0}, {NTYPE_VARCHAR, 16}, {NTYPE_VARCHAR, 256}};
    for (const auto& t : types)
        for (int64_t layout : {kPlain, kZlib, kMemcpy, kUncompress})
            b->Args({layout, t[0], t[1]});
    // The adaptive layout runs for INT, BIGINT and both VARCHAR lengths. The listed rows decay to
    // pointers, so t[0] is the type and t[1] the text length.
    for (const auto& t : {types[0], types[1], types[4], types[5]})
        b->Args({kAdaptive, t[0], t[1]});
}
BENCHMARK(BM_Unpack)->Apply(unpack_args);

/* Args: body length, trailing blanks. */
void BM_BlankScan(benchmark::State& state)
{
    std::string s(static_cast<size_t>(state.range(0)), 'x');
    s += std::string(static_cast<size_t>(state.range(1)), ' ');
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(ziz_types::trailing_blanks(p, static_cast<uint32_t>(s.size())));
}
BENCHMARK(BM_BlankScan)->Args({16, 0})->Args({16, 16})->Args({16, 240})->Args({16, 4000});

void BM_BlankByteLoop(benchmark::State& state)
{
    std::string s(static_cast<size_t>(state.range(0)), 'x');
    s += std::string(static_cast<size_t>(state.range(1)), ' ');
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) {
        uint32_t n = static_cast<uint32_t>(s.size());
        uint32_t k = 0;
        // The bound on k comes first, so a text of nothing but blanks stops at n and does not read
        // before the buffer.
        while (k < n && p[n - 1 - k] == ' ')
            ++k;
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(BM_BlankByteLoop)->Args({16, 0})->Args({16, 16})->Args({16, 240})->Args({16, 4000});

}  // namespace
