/* Cost of printing date-time values, per million values: TO_CHAR with a
   model compiled once («YYYY-MM-DD HH24:MI:SS.FF6» and «DD-MON-YY
   HH12.MI.SS.FF AM»), TO_CHAR with the format text compiled on every call
   (date_to_char_with_nls) and the compile alone, which is its share; the
   default text form; beside strftime with the same layouts and a
   hand-written snprintf ISO printer, all on the same million timestamps. */
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "datefmt/dfm_default.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_print.h"
#include "os/mem_heap.h"
#include "scalar/zqtime.h"

namespace {

constexpr size_t kValues = 1 << 20;
constexpr const char* kIso = "YYYY-MM-DD HH24:MI:SS.FF6";
constexpr const char* kOracle = "DD-MON-YY HH12.MI.SS.FF AM";

struct Sample {
    zqtime value;
    tm fields; /* the same instant for strftime */
    int32_t micros;
};

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> v = [] {
        std::mt19937_64 rng(7);
        std::vector<Sample> out(kValues);
        for (Sample& s : out) {
            const int32_t year = static_cast<int32_t>(rng() % 8400) + 1600;
            const int32_t month = static_cast<int32_t>(rng() % 12) + 1;
            const int32_t day = static_cast<int32_t>(rng() % 28) + 1;
            const int32_t hour = static_cast<int32_t>(rng() % 24);
            const int32_t minute = static_cast<int32_t>(rng() % 60);
            const int32_t second = static_cast<int32_t>(rng() % 60);
            s.micros = static_cast<int32_t>(rng() % 1000000);
            zqtime_encode_without_check(&s.value, year, month, day, hour, minute, second,
                                        s.micros * 1000, ZQTIME_TZ_NONE);
            s.fields = tm{};
            s.fields.tm_year = year - 1900;
            s.fields.tm_mon = month - 1;
            s.fields.tm_mday = day;
            s.fields.tm_hour = hour;
            s.fields.tm_min = minute;
            s.fields.tm_sec = second;
        }
        return out;
    }();
    return v;
}

zqtime_info stamp_info()
{
    zqtime_info info{};
    info.dtype = NTYPE_DATETIME;
    info.tz = ZQTIME_TZ_NONE;
    return info;
}

mem_heap* new_heap()
{
    return mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                               __LINE__, 0);
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

/* TO_CHAR with a model compiled once; FF prints six digits. */
void BM_ToCharCompiledOnce(benchmark::State& state, const char* format)
{
    zqtime_init_date_str();
    mem_heap* heap = new_heap();
    dfm* model = nullptr;
    if (parse_date_fmt_lang_with_len(nullptr, format, static_cast<uint32_t>(std::strlen(format)),
                                     heap, DFM_LANG_ENGLISH, 0, 6, '.', DFM_FUN_TO_CHAR,
                                     DFM_ORIGIN_CLIENT, &model) != 0) {
        state.SkipWithError("the format does not compile");
        return;
    }
    const zqtime_info info = stamp_info();
    const auto& in = samples();
    char out[64];
    for (auto _ : state) {
        for (const Sample& s : in) {
            dfm_char_get(nullptr, &info, &s.value, model, out);
            benchmark::DoNotOptimize(out);
        }
    }
    mem_heap_free(nullptr, heap);
    report(state);
}
BENCHMARK_CAPTURE(BM_ToCharCompiledOnce, iso, kIso)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToCharCompiledOnce, oracle, kOracle)->Unit(benchmark::kMillisecond);

/* TO_CHAR from the format text: a heap and a compile per value. */
void BM_DateToCharWithNls(benchmark::State& state, const char* format)
{
    zqtime_init_date_str();
    const zqtime_info info = stamp_info();
    const auto& in = samples();
    char out[64];
    for (auto _ : state) {
        for (const Sample& s : in) {
            date_to_char_with_nls(nullptr, &info, DFM_LANG_ENGLISH, 0, &s.value, format, 6, '.',
                                  DFM_FUN_TO_CHAR, DFM_ORIGIN_CLIENT, out);
            benchmark::DoNotOptimize(out);
        }
    }
    report(state);
}
BENCHMARK_CAPTURE(BM_DateToCharWithNls, iso, kIso)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DateToCharWithNls, oracle, kOracle)->Unit(benchmark::kMillisecond);

/* The share of date_to_char_with_nls that is not printing: a heap and a
   compile, as many times as there are values. */
void BM_CompileOnly(benchmark::State& state, const char* format)
{
    const uint32_t length = static_cast<uint32_t>(std::strlen(format));
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            mem_heap* heap = new_heap();
            dfm* model = nullptr;
            parse_date_fmt_lang_with_len(nullptr, format, length, heap, DFM_LANG_ENGLISH, 0, 6, '.',
                                         DFM_FUN_TO_CHAR, DFM_ORIGIN_CLIENT, &model);
            benchmark::DoNotOptimize(model);
            mem_heap_free(nullptr, heap);
        }
    }
    report(state);
}
BENCHMARK_CAPTURE(BM_CompileOnly, iso, kIso)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompileOnly, oracle, kOracle)->Unit(benchmark::kMillisecond);

void BM_DefaultTextForm(benchmark::State& state)
{
    const auto& in = samples();
    char out[ZQTIME_TO_CHAR_BUF_SIZE];
    for (auto _ : state) {
        for (const Sample& s : in) {
            zqtime_to_char(nullptr, &s.value, NTYPE_DATETIME, 6, out);
            benchmark::DoNotOptimize(out);
        }
    }
    report(state);
}
BENCHMARK(BM_DefaultTextForm)->Unit(benchmark::kMillisecond);

/* strftime has no fraction: the ISO layout gets its six digits through
   snprintf, the Oracle-like one as DD-Mon-YY with %I and %p. */
void BM_Strftime(benchmark::State& state, bool iso)
{
    const auto& in = samples();
    char out[64];
    for (auto _ : state) {
        for (const Sample& s : in) {
            if (iso) {
                const size_t n = strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &s.fields);
                snprintf(out + n, sizeof out - n, ".%06d", s.micros);
            } else {
                const size_t n = strftime(out, sizeof out, "%d-%b-%y %I.%M.%S", &s.fields);
                snprintf(out + n, sizeof out - n, ".%06d %s", s.micros,
                         s.fields.tm_hour < 12 ? "AM" : "PM");
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report(state);
}
BENCHMARK_CAPTURE(BM_Strftime, iso, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Strftime, oracle, false)->Unit(benchmark::kMillisecond);

void BM_SnprintfIso(benchmark::State& state)
{
    const auto& in = samples();
    char out[64];
    for (auto _ : state) {
        for (const Sample& s : in) {
            const tm& f = s.fields;
            snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%06d", f.tm_year + 1900,
                     f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, s.micros);
            benchmark::DoNotOptimize(out);
        }
    }
    report(state);
}
BENCHMARK(BM_SnprintfIso)->Unit(benchmark::kMillisecond);

}  // namespace
