/* Cost of the literal parser beside a hand-written std::from_chars reader of
   the one ISO form, on the same million texts "YYYY-MM-DD HH:MI:SS.FFFFFF"
   (1583 .. 9999): the parser's settings filled per value as the converters
   do, the core alone with settings filled once, and the reference, which
   checks field ranges and month lengths but knows no other layout. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datefmt/dfm_literal.h"
#include "iso_texts.h"
#include "scalar/calc_var.h"

namespace {

constexpr size_t kValues = ziz_bench::kIsoValues;
using ziz_bench::Iso;
using ziz_bench::iso_from_chars;

const std::vector<std::string>& texts() { return ziz_bench::iso_texts(); }

/* Both sides read every sampled text to the same fields, or the figures
   would compare different work. */
void check_sides_agree()
{
    static const bool agree = [] {
        global_calc_var.compatible_mode = 2;
        for (size_t k = 0; k < kValues; k += 997) {
            const std::string& t = texts()[k];
            Iso ref;
            zqtime out;
            uint32_t prec = 0;
            if (!iso_from_chars(t, &ref) ||
                zqtime_from_char_ex2(nullptr, t.data(), 26, NTYPE_DATETIME, &out, &prec) != 0 ||
                zqtime_get_year(&out) != ref.y || zqtime_get_month(&out) != ref.mo ||
                zqtime_get_day(&out) != ref.d || zqtime_get_sec(&out) != ref.s ||
                zqtime_get_msec(&out) != ref.us * 1000)
                return false;
        }
        return true;
    }();
    if (!agree) {
        std::fprintf(stderr, "the parser and the reference disagree\n");
        std::abort();
    }
}

void BM_Literal_EntryPoint(benchmark::State& state)
{
    check_sides_agree();
    const auto& v = texts();
    size_t i = 0;
    zqtime out;
    uint32_t prec = 0;
    for (auto _ : state) {
        const std::string& t = v[i++ & (kValues - 1)];
        int32_t rc = zqtime_from_char_ex2(nullptr, t.data(), static_cast<uint32_t>(t.size()),
                                          NTYPE_DATETIME, &out, &prec);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Literal_EntryPoint);

void BM_Literal_Core(benchmark::State& state)
{
    check_sides_agree();
    const auto& v = texts();
    zqtime_info info;
    zqtime_info_set(nullptr, &info, NTYPE_DATETIME);
    size_t i = 0;
    zqtime out;
    for (auto _ : state) {
        const std::string& t = v[i++ & (kValues - 1)];
        uint32_t flags = 0, prec = 0;
        int32_t ok = zqtime_from_char_ex_new2(nullptr, t.data(), static_cast<uint32_t>(t.size()),
                                              &info, &out, &flags, &prec, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Literal_Core);

void BM_Reference_FromChars(benchmark::State& state)
{
    check_sides_agree();
    const auto& v = texts();
    size_t i = 0;
    Iso out;
    for (auto _ : state) {
        bool ok = iso_from_chars(v[i++ & (kValues - 1)], &out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_FromChars);


}  // namespace
