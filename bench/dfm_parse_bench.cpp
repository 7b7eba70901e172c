/* Cost of reading "YYYY-MM-DD HH24:MI:SS.FF6" text: a compiled model on the
   fast road and, with the fast kind dropped, element by element; the
   literal parser of the same form; strptime with the fraction read after
   it; and a hand-written std::from_chars reader of this one layout, the
   practical limit. The same million texts (1583 .. 9999) for all. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_to_date.h"
#include "iso_texts.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

// The timed loops wrap their index with & (kValues - 1), which walks through all texts in turn
// only while this is a power of two.
constexpr size_t kValues = ziz_bench::kIsoValues;
using ziz_bench::Iso;
using ziz_bench::iso_from_chars;

// An array rather than a pointer, so that sizeof kFormat - 1 is the length of the text, 25
// characters.
constexpr char kFormat[] = "YYYY-MM-DD HH24:MI:SS.FF6";

const std::vector<std::string>& texts() { return ziz_bench::iso_texts(); }

/* strptime has no fraction: the six digits after it are read by hand. */
bool iso_strptime(const std::string& t, Iso* out)
{
    // strptime sets only the fields its format names, so the rest start from zero.
    tm f{};
    const char* rest = strptime(t.c_str(), "%Y-%m-%d %H:%M:%S", &f);
    if (rest == nullptr || *rest != '.')
        return false;
    char* end = nullptr;
    // The number can be taken as microseconds only because the texts carry exactly six digits:
    // ".000123" gives 123.
    out->us = static_cast<int>(std::strtol(rest + 1, &end, 10));
    // tm counts years from 1900 and months from 0, so 1583 arrives as -317 and January as 0.
    out->y = f.tm_year + 1900;
    out->mo = f.tm_mon + 1;
    out->d = f.tm_mday;
    out->h = f.tm_hour;
    out->mi = f.tm_min;
    out->s = f.tm_sec;
    // Anything left after the digits refuses the text, and the range check comes from the same
    // header as the from_chars reader.
    return *end == '\0' && ziz_bench::iso_in_range(*out);
}

/* One compiled model for the run; the element road gets its own copy
   without the fast kind. */
struct Models {
    mem_heap* heap;
    dfm* fast = nullptr;
    dfm* slow = nullptr;
    Models()
        : heap(mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                                   __LINE__, 0))
    {
        // This is a process-wide setting, so it also holds for the literal parser once models()
        // has run.
        global_calc_var.compatible_mode = 2;
        zqtime_init_date_str();
        // The format is compiled twice, so that changing the fast kind of one model below leaves
        // the other as compiled.
        for (dfm** m : {&fast, &slow}) {
            if (parse_date_fmt_lang_with_len(nullptr, kFormat, sizeof kFormat - 1, heap,
                                             DFM_LANG_ENGLISH, DFM_SLOT_GB18030, DFM_MSEC_UNSET,
                                             '.', DFM_FUN_TIMESTAMP, DFM_ORIGIN_CLIENT, m) != 0) {
                std::fprintf(stderr, "the model does not compile\n");
                std::abort();
            }
        }
        slow->fast_kind = DFM_FAST_NONE;
    }
};

const Models& models()
{
    // Built on the first call and kept for the whole run, so compiling happens once however many
    // benchmarks ask for a model.
    static const Models m;
    return m;
}

zqtime_info settings()
{
    zqtime_info info;
    zqtime_info_set(nullptr, &info, NTYPE_DATETIME);
    return info;
}

bool same(const zqtime& v, const Iso& r)
{
    // The fraction getter is compared in nanoseconds, whatever its name suggests: 123456
    // microseconds must read back as 123456000.
    return zqtime_get_year(&v) == r.y && zqtime_get_month(&v) == r.mo && v.day == r.d &&
           v.hour == r.h && v.minute == r.mi && v.second == r.s &&
           zqtime_get_msec(&v) == r.us * 1000;
}

/* Every side reads sampled texts to the same fields, or the figures would
   compare different work. */
void check_sides_agree()
{
    // The static result makes the comparison run once per process; later calls only look at the
    // stored answer.
    static const bool agree = [] {
        zqtime_info info = settings();
        // A step of 997 samples about a thousand of the million texts, spread over the whole set.
        for (size_t k = 0; k < kValues; k += 997) {
            const std::string& t = texts()[k];
            const uint32_t n = static_cast<uint32_t>(t.size());
            Iso ref, st;
            zqtime a, b, c;
            uint32_t flags = 0, prec = 0;
            // The return values have opposite senses: the model readers give 0 on success, while
            // zqtime_from_char_ex_new2 gives 0 on failure. The memcmp compares raw bytes, so it
            // relies on Iso having no padding.
            if (!iso_from_chars(t, &ref) || !iso_strptime(t, &st) ||
                std::memcmp(&ref, &st, sizeof ref) != 0 ||
                char_to_date_simple_with_alen(nullptr, t.data(), n, models().fast, &info, &a) != 0 ||
                char_to_date_simple_with_alen(nullptr, t.data(), n, models().slow, &info, &b) != 0 ||
                zqtime_from_char_ex_new2(nullptr, t.data(), n, &info, &c, &flags, &prec,
                                         nullptr) == 0 ||
                !same(a, ref) || !same(b, ref) || !same(c, ref))
                return false;
        }
        return true;
    }();
    if (!agree) {
        std::fprintf(stderr, "the sides disagree\n");
        std::abort();
    }
}

void run_model(benchmark::State& state, const dfm* model)
{
    // Runs before the timed loop, so neither the check nor the building of the texts enters the
    // figures.
    check_sides_agree();
    const auto& v = texts();
    zqtime_info info = settings();
    size_t i = 0;
    zqtime out;
    for (auto _ : state) {
        const std::string& t = v[i++ & (kValues - 1)];
        int32_t rc = char_to_date_simple_with_alen(nullptr, t.data(),
                                                   static_cast<uint32_t>(t.size()), model, &info,
                                                   &out);
        // The return code is not tested in the loop; it is only kept alive, with the value, so
        // that the call cannot be optimized away.
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument is evaluated before run_model starts, so the model is compiled outside the timing.
void BM_Model_FastRoad(benchmark::State& state) { run_model(state, models().fast); }
BENCHMARK(BM_Model_FastRoad);

void BM_Model_ElementRoad(benchmark::State& state) { run_model(state, models().slow); }
BENCHMARK(BM_Model_ElementRoad);

void BM_LiteralParser(benchmark::State& state)
{
    // Besides comparing the sides, this call reaches models(), which sets the compatible mode
    // before the literal parser is timed.
    check_sides_agree();
    const auto& v = texts();
    zqtime_info info = settings();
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
BENCHMARK(BM_LiteralParser);

// The reader is a template argument, not a run-time pointer, so the compiler can call it directly
// or inline it and the loop adds little of its own.
template <bool (*Read)(const std::string&, Iso*)>
void reference(benchmark::State& state)
{
    check_sides_agree();
    const auto& v = texts();
    size_t i = 0;
    Iso out;
    for (auto _ : state) {
        bool ok = Read(v[i++ & (kValues - 1)], &out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Reference_Strptime(benchmark::State& state) { reference<iso_strptime>(state); }
BENCHMARK(BM_Reference_Strptime);

// The same loop with the from_chars reader, so its difference from the strptime figure comes from
// the readers alone.
void BM_Reference_FromChars(benchmark::State& state) { reference<iso_from_chars>(state); }
BENCHMARK(BM_Reference_FromChars);

}  // namespace
