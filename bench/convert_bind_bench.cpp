/* Binding values as execution does, through the dispatcher: SLONG and DOUBLE
   values into a VARCHAR column beside snprintf and std::to_chars printing
   the same values, and GBK text into a UTF-8 server's VARCHAR beside glibc's
   iconv converting the same bytes. */
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "convert/cnvt_frame.h"

namespace {

// Values converted per benchmark iteration; the item counts multiply by it, so it must match the
// length of the vectors built below.
constexpr int kValues = 4096;
constexpr uint32_t kVarchar = 2; /* server type code */

// The settings a conversion call needs for a given pair of code pages. zone.cnvt_info points at
// the cnvt member of the same object, so a copied Zone would still refer to the original's cnvt.
struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    Zone(int32_t app, int32_t server)
    {
        cnvt.client_code = app;
        cnvt.server_code = server;
        // Comes after both code pages are stored, because the call is handed cnvt itself to work
        // from.
        cnvt.cnvt_to_svr = zpi_need_cnvt(&cnvt, ZPI_CNVT_DIR_TO_SVR);
        // Three bytes: the two characters and the terminating zero.
        std::memcpy(zone.nls_chars, ".,", 3);
        zone.cnvt_info = &cnvt;
        zone.local_code = app;
        zone.space_trunc = 1;
        zone.nul_term = 1;
    }
};

// The seed is fixed, so the adapter and both reference printers see the same numbers. The varying
// right shift spreads the digit counts: shift 0 keeps the full 32-bit range, while shift 27 leaves
// -16 to 15.
std::vector<int32_t> slongs()
{
    std::mt19937 gen(7);
    std::vector<int32_t> v(kValues);
    for (int32_t& x : v)
        x = static_cast<int32_t>(gen()) >> (gen() % 28);
    return v;
}

std::vector<double> doubles()
{
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(kValues);
    for (double& x : v)
        x = d(gen);
    return v;
}

// Times one dispatcher call per value. ctype must describe T, since the value is passed as a bare
// pointer with sizeof(T) as its length.
template <typename T>
void bind_values(benchmark::State& state, const std::vector<T>& values, int16_t ctype)
{
    Zone z(PG_UTF8, PG_UTF8);
    const zpi_dtype_info type{kVarchar, 64, 0, nullptr, 0};
    char out[64];
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    // A trial bind of the first value before timing starts, so a setup that is rejected ends as a
    // skipped benchmark instead of a fast figure for failing calls.
    if (zpi_ctype2dtype(values.data(), sizeof(T), ctype, out, sizeof out, &type, &z.zone, &written,
                        &used, &taken) != 70000) {
        state.SkipWithError("the value does not bind");
        return;
    }
    for (auto _ : state) {
        for (const T& v : values) {
            const int32_t rc = zpi_ctype2dtype(&v, sizeof v, ctype, out, sizeof out, &type, &z.zone,
                                               &written, &used, &taken);
            benchmark::DoNotOptimize(rc);
            benchmark::DoNotOptimize(out);
        }
    }
    // One iteration covers the whole vector, so the rate is per value and not per pass.
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_BindSlongVarchar(benchmark::State& state)
{
    bind_values(state, slongs(), 3);
}

/* The reference printers over the same values. */
template <typename T, typename P>
void print_values(benchmark::State& state, const std::vector<T>& values, P print)
{
    char out[64];
    for (auto _ : state) {
        for (const T& v : values) {
            // The printer's own result is kept alive, whatever its type: a length from snprintf,
            // an end pointer from to_chars.
            benchmark::DoNotOptimize(print(out, v));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_SnprintfSlong(benchmark::State& state)
{
    print_values(state, slongs(),
                 [](char* out, int32_t v) { return std::snprintf(out, 64, "%d", v); });
}

void BM_ToCharsSlong(benchmark::State& state)
{
    print_values(state, slongs(),
                 [](char* out, int32_t v) { return std::to_chars(out, out + 64, v).ptr; });
}

void BM_BindDoubleVarchar(benchmark::State& state)
{
    bind_values(state, doubles(), 6);
}

void BM_SnprintfDouble(benchmark::State& state)
{
    // Prints at most 15 significant digits, whereas to_chars below writes the shortest text that
    // reads back to the same double, which may take 17. The two outputs can differ in length.
    print_values(state, doubles(),
                 [](char* out, double v) { return std::snprintf(out, 64, "%.15g", v); });
}

void BM_ToCharsDouble(benchmark::State& state)
{
    print_values(state, doubles(),
                 [](char* out, double v) { return std::to_chars(out, out + 64, v).ptr; });
}

/* GBK text of `size` bytes: ASCII letters between GB2312 ideographs. */
std::string gbk_text(int64_t size)
{
    std::mt19937 gen(11);
    std::string s;
    // A step adds one or two bytes, so stopping at size - 1 never splits a character. For size 64,
    // a text of 62 bytes ends at 63 or 64.
    while (static_cast<int64_t>(s.size()) < size - 1) {
        if (gen() % 2 == 0) {
            s.push_back(static_cast<char>('a' + gen() % 26));
        } else {
            // Lead bytes run from 0xB0 to 0xD6 and trail bytes from 0xA1 to 0xFE.
            s.push_back(static_cast<char>(0xB0 + gen() % 0x27));
            s.push_back(static_cast<char>(0xA1 + gen() % 0x5E));
        }
    }
    return s;
}

void BM_BindGbkToUtf8(benchmark::State& state)
{
    const std::string text = gbk_text(state.range(0));
    Zone z(PG_GBK, PG_UTF8);
    // A two-byte ideograph becomes three bytes in UTF-8 and a letter stays at one, so twice the
    // input is ample: 64 bytes need at most 96, and 144 are given.
    std::vector<char> out(text.size() * 2 + 16);
    const zpi_dtype_info type{kVarchar, static_cast<uint32_t>(out.size()), 0, nullptr, 0};
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    if (zpi_ctype2dtype(text.data(), static_cast<int64_t>(text.size()), 0, out.data(), out.size(),
                        &type, &z.zone, &written, &used, &taken) != 70000) {
        state.SkipWithError("the text does not bind");
        return;
    }
    for (auto _ : state) {
        const int32_t rc = zpi_ctype2dtype(text.data(), static_cast<int64_t>(text.size()), 0,
                                           out.data(), out.size(), &type, &z.zone, &written,
                                           &used, &taken);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the GBK input bytes, as the iconv benchmark does, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_IconvGbkToUtf8(benchmark::State& state)
{
    const std::string text = gbk_text(state.range(0));
    std::vector<char> out(text.size() * 2 + 16);
    // Opened once outside the loop, so the cost of finding the converter is not timed.
    iconv_t cd = iconv_open("UTF-8", "GBK");
    for (auto _ : state) {
        // A call without buffers puts the descriptor back into its initial state before the next
        // text.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and lowers both counts as it works, so all four are set again
        // on each pass. The cast is there because its signature takes a non-const input pointer;
        // the text itself is not written.
        char* ip = const_cast<char*>(text.data());
        size_t il = text.size();
        char* op = out.data();
        size_t ol = out.size();
        benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_BindSlongVarchar);
BENCHMARK(BM_SnprintfSlong);
BENCHMARK(BM_ToCharsSlong);
BENCHMARK(BM_BindDoubleVarchar);
BENCHMARK(BM_SnprintfDouble);
BENCHMARK(BM_ToCharsDouble);
// The lengths must stay the same as for the iconv run below: equal lengths give equal text, as the
// generator's seed is fixed.
BENCHMARK(BM_BindGbkToUtf8)->Arg(64)->Arg(4096)->Arg(32767);
BENCHMARK(BM_IconvGbkToUtf8)->Arg(64)->Arg(4096)->Arg(32767);
