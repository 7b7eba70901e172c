/* TO_CHAR of decimals with the model '9,999.99' beside snprintf("%'.2f") of
   the same values as doubles, one call each, compile included; the same
   with the model compiled once, to show what the per-call compile costs;
   and TO_NUMBER of the printed texts beside strtod. Values lie in
   0..9999.99999 with up to five fraction digits. */
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scalar/num_fmt.h"
#include "scalar/num_fmt_parse.h"
#include "scalar/num_fmt_print.h"
#include "scalar/xdec_conv.h"

namespace {

constexpr size_t kCount = 1024;
constexpr char kFormat[] = "9,999.99";
constexpr uint32_t kFormatLength = sizeof kFormat - 1;

struct Data {
    std::vector<xdec> decimals;
    std::vector<double> doubles;
    std::vector<std::string> printed;
};

const Data& data()
{
    static const Data d = [] {
        Data out;
        std::mt19937 rng(20261216);
        for (size_t i = 0; i < kCount; ++i) {
            const uint32_t v = rng() % 1000000000u;
            char text[32];
            std::snprintf(text, sizeof text, "%u.%05u", v / 100000u, v % 100000u);
            xdec x;
            xdec_from_char(&x, text, static_cast<uint32_t>(std::strlen(text)));
            out.decimals.push_back(x);
            out.doubles.push_back(std::strtod(text, nullptr));
            char printed[XDEC_TO_CHAR_FMT_OUT_SIZE];
            xdec_to_char_with_fmt(nullptr, &x, printed, kFormat, kFormatLength, nullptr);
            out.printed.emplace_back(printed);
        }
        return out;
    }();
    return d;
}

void BM_ToChar_9999_99(benchmark::State& state)
{
    const Data& d = data();
    char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
    size_t i = 0;
    for (auto _ : state) {
        xdec_to_char_with_fmt(nullptr, &d.decimals[i], out, kFormat, kFormatLength, nullptr);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToChar_9999_99);

void BM_ToChar_9999_99_Compiled(benchmark::State& state)
{
    const Data& d = data();
    mem_heap* heap = num_fmt_heap_create();
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    xdec_to_char_fmt_parse(nullptr, kFormat, kFormatLength, &model, &ctx, heap, nullptr);
    char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
    size_t i = 0;
    for (auto _ : state) {
        xdec_to_char_with_fmt_low(nullptr, &d.decimals[i], out, model, ctx);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kCount;
    }
    num_fmt_heap_free(heap);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToChar_9999_99_Compiled);

void BM_Snprintf_Grouped_2f(benchmark::State& state)
{
    const Data& d = data();
    /* The grouping flag groups only in a locale that has a thousands
       separator; the work of formatting is the same either way. */
    std::setlocale(LC_NUMERIC, "");
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        std::snprintf(out, sizeof out, "%'.2f", d.doubles[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kCount;
    }
    std::setlocale(LC_NUMERIC, "C");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snprintf_Grouped_2f);

void BM_ToNumber_9999_99(benchmark::State& state)
{
    const Data& d = data();
    xdec x;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = d.printed[i];
        char_to_dec_with_fmt(nullptr, t.data(), static_cast<uint32_t>(t.size()), kFormat,
                             kFormatLength, &x, nullptr);
        benchmark::DoNotOptimize(x);
        i = (i + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToNumber_9999_99);

void BM_Strtod_Printed(benchmark::State& state)
{
    /* strtod stops at the group separator, so it reads the texts without
       it: the reference does less than TO_NUMBER. */
    const Data& d = data();
    std::vector<std::string> plain;
    for (const std::string& t : d.printed) {
        std::string p;
        for (char c : t) {
            if (c != ',')
                p += c;
        }
        plain.push_back(p);
    }
    size_t i = 0;
    for (auto _ : state) {
        double v = std::strtod(plain[i].c_str(), nullptr);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Strtod_Printed);

}  // namespace
