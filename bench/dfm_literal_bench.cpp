/* Cost of the literal parser beside a hand-written std::from_chars reader of
   the one ISO form, on the same million texts "YYYY-MM-DD HH:MI:SS.FFFFFF"
   (1583 .. 9999): the parser's settings filled per value as the converters
   do, the core alone with settings filled once, and the reference, which
   checks field ranges and month lengths but knows no other layout. */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "datefmt/dfm_literal.h"
#include "scalar/calc_var.h"

namespace {

constexpr size_t kValues = 1 << 20;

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

/* The reference: fixed positions, from_chars for every field, range checks. */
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
    if (!field(0, 4, &out->y) || !field(5, 2, &out->mo) || !field(8, 2, &out->d) ||
        !field(11, 2, &out->h) || !field(14, 2, &out->mi) || !field(17, 2, &out->s) ||
        !field(20, 6, &out->us))
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (out->mo < 1 || out->mo > 12 || out->d < 1)
        return false;
    const int last = days[out->mo - 1] + (out->mo == 2 && leap(out->y) ? 1 : 0);
    return out->d <= last && out->h < 24 && out->mi < 60 && out->s < 60;
}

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
