/* Cost of reading "YYYY-MM-DD HH24:MI:SS.FF6" text: a compiled model on the
   fast road and, with the fast kind dropped, element by element; the
   literal parser of the same form; strptime with the fraction read after
   it; and a hand-written std::from_chars reader of this one layout, the
   practical limit. The same million texts (1583 .. 9999) for all. */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_to_date.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

constexpr size_t kValues = 1 << 20;
constexpr char kFormat[] = "YYYY-MM-DD HH24:MI:SS.FF6";

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> v = [] {
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int> y(1583, 9999), mo(1, 12), d(1, 28), h(0, 23),
            mi(0, 59), s(0, 59), us(0, 999999);
        std::vector<std::string> out(kValues);
        char buf[64];
        for (auto& t : out) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y(rng), mo(rng),
                          d(rng), h(rng), mi(rng), s(rng), us(rng));
            t = buf;
        }
        return out;
    }();
    return v;
}

struct Iso {
    int y, mo, d, h, mi, s, us;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool in_range(const Iso& v)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (v.mo < 1 || v.mo > 12 || v.d < 1)
        return false;
    const int last = days[v.mo - 1] + (v.mo == 2 && leap(v.y) ? 1 : 0);
    return v.d <= last && v.h < 24 && v.mi < 60 && v.s < 60;
}

/* The limit: fixed positions, from_chars for every field, range checks. */
bool iso_from_chars(const std::string& t, Iso* out)
{
    if (t.size() != 26 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':' || t[19] != '.')
        return false;
    const char* p = t.data();
    auto field = [p](int at, int len, int* v) {
        auto r = std::from_chars(p + at, p + at + len, *v);
        return r.ec == std::errc() && r.ptr == p + at + len;
    };
    return field(0, 4, &out->y) && field(5, 2, &out->mo) && field(8, 2, &out->d) &&
           field(11, 2, &out->h) && field(14, 2, &out->mi) && field(17, 2, &out->s) &&
           field(20, 6, &out->us) && in_range(*out);
}

/* strptime has no fraction: the six digits after it are read by hand. */
bool iso_strptime(const std::string& t, Iso* out)
{
    tm f{};
    const char* rest = strptime(t.c_str(), "%Y-%m-%d %H:%M:%S", &f);
    if (rest == nullptr || *rest != '.')
        return false;
    char* end = nullptr;
    out->us = static_cast<int>(std::strtol(rest + 1, &end, 10));
    out->y = f.tm_year + 1900;
    out->mo = f.tm_mon + 1;
    out->d = f.tm_mday;
    out->h = f.tm_hour;
    out->mi = f.tm_min;
    out->s = f.tm_sec;
    return *end == '\0' && in_range(*out);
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
        global_calc_var.compatible_mode = 2;
        zqtime_init_date_str();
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
    return zqtime_get_year(&v) == r.y && zqtime_get_month(&v) == r.mo && v.day == r.d &&
           v.hour == r.h && v.minute == r.mi && v.second == r.s &&
           zqtime_get_msec(&v) == static_cast<uint32_t>(r.us) * 1000u;
}

/* Every side reads sampled texts to the same fields, or the figures would
   compare different work. */
void check_sides_agree()
{
    static const bool agree = [] {
        zqtime_info info = settings();
        for (size_t k = 0; k < kValues; k += 997) {
            const std::string& t = texts()[k];
            const uint32_t n = static_cast<uint32_t>(t.size());
            Iso ref, st;
            zqtime a, b, c;
            uint32_t flags = 0, prec = 0;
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
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Model_FastRoad(benchmark::State& state) { run_model(state, models().fast); }
BENCHMARK(BM_Model_FastRoad);

void BM_Model_ElementRoad(benchmark::State& state) { run_model(state, models().slow); }
BENCHMARK(BM_Model_ElementRoad);

void BM_LiteralParser(benchmark::State& state)
{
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

void BM_Reference_FromChars(benchmark::State& state) { reference<iso_from_chars>(state); }
BENCHMARK(BM_Reference_FromChars);

}  // namespace
