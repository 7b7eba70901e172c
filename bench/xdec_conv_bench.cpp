/* Number text on the value paths of a connection, beside references in the
   same program on the same data: decimal text to a decimal and back (GMP's
   integers on the digits as scaled integers, strtod and std::from_chars for
   the same text as a double), a decimal to a double (strtod of its text),
   the shortest text of a double and a float (std::to_chars, snprintf
   "%.17g") and the floating-point parser (strtod, std::from_chars). */
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scalar/float_text.h"
#include "scalar/xdec_conv.h"

namespace {

constexpr size_t kCount = 4096;

/* Decimal texts of about 20 significant digits with the point inside. */
const std::vector<std::string>& decimal_texts()
{
    static const std::vector<std::string> texts = [] {
        std::mt19937_64 rng(104);
        std::vector<std::string> v;
        for (size_t i = 0; i < kCount; ++i) {
            std::string t = rng() % 2 ? "-" : "";
            const int n = 16 + static_cast<int>(rng() % 8);
            const int point = 1 + static_cast<int>(rng() % (n - 1));
            for (int k = 0; k < n; ++k) {
                if (k == point) {
                    t += '.';
                }
                t += static_cast<char>((k == 0 ? '1' : '0') + rng() % (k == 0 ? 9 : 10));
            }
            v.push_back(t);
        }
        return v;
    }();
    return texts;
}

/* The same digits without the point, for the integer reference. */
const std::vector<std::string>& integer_texts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> v;
        for (const std::string& t : decimal_texts()) {
            std::string d;
            for (char c : t) {
                if (c != '.') {
                    d += c;
                }
            }
            v.push_back(d);
        }
        return v;
    }();
    return texts;
}

const std::vector<xdec>& decimals()
{
    static const std::vector<xdec> v = [] {
        std::vector<xdec> out(kCount);
        for (size_t i = 0; i < kCount; ++i) {
            const std::string& t = decimal_texts()[i];
            xdec_from_char(&out[i], t.data(), static_cast<uint32_t>(t.size()));
        }
        return out;
    }();
    return v;
}

const std::vector<double>& doubles()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(105);
        std::vector<double> out;
        while (out.size() < kCount) {
            uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (std::isfinite(d)) {
                out.push_back(d);
            }
        }
        return out;
    }();
    return v;
}

const std::vector<float>& floats()
{
    static const std::vector<float> v = [] {
        std::mt19937 rng(106);
        std::vector<float> out;
        while (out.size() < kCount) {
            const uint32_t bits = static_cast<uint32_t>(rng());
            float f;
            std::memcpy(&f, &bits, sizeof f);
            if (std::isfinite(f)) {
                out.push_back(f);
            }
        }
        return out;
    }();
    return v;
}

const std::vector<std::string>& double_texts()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (double d : doubles()) {
            char buf[32];
            /* Fifteen digits: the range where the parser's accumulation is
               exact is the common one on the wire. */
            std::snprintf(buf, sizeof buf, "%.15g", d);
            out.emplace_back(buf);
        }
        return out;
    }();
    return v;
}

/* ---- text to decimal ---- */

void BM_XdecFromChar(benchmark::State& state)
{
    const auto& texts = decimal_texts();
    size_t i = 0;
    xdec x;
    for (auto _ : state) {
        const std::string& t = texts[i++ % kCount];
        benchmark::DoNotOptimize(xdec_from_char(&x, t.data(), static_cast<uint32_t>(t.size())));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_XdecFromChar)->Name("text_to_decimal/xdec_from_char");

void BM_MpzSetStr(benchmark::State& state)
{
    const auto& texts = integer_texts();
    size_t i = 0;
    mpz_t z;
    mpz_init(z);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mpz_set_str(z, texts[i++ % kCount].c_str(), 10));
    }
    mpz_clear(z);
}
BENCHMARK(BM_MpzSetStr)->Name("text_to_decimal/gmp_mpz_set_str");

void BM_StrtodDecimal(benchmark::State& state)
{
    const auto& texts = decimal_texts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtod(texts[i++ % kCount].c_str(), nullptr));
    }
}
BENCHMARK(BM_StrtodDecimal)->Name("text_to_decimal/strtod");

void BM_FromCharsDecimal(benchmark::State& state)
{
    const auto& texts = decimal_texts();
    size_t i = 0;
    double d = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % kCount];
        std::from_chars(t.data(), t.data() + t.size(), d);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_FromCharsDecimal)->Name("text_to_decimal/std_from_chars");

/* ---- decimal to text ---- */

void BM_XdecToChar(benchmark::State& state)
{
    const auto& v = decimals();
    size_t i = 0;
    char buf[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xdec_to_char(&v[i++ % kCount], buf, sizeof buf, &n));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_XdecToChar)->Name("decimal_to_text/xdec_to_char");

void BM_MpzGetStr(benchmark::State& state)
{
    const auto& texts = integer_texts();
    std::vector<mpz_t> zs(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        mpz_init_set_str(zs[k], texts[k].c_str(), 10);
    }
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mpz_get_str(buf, 10, zs[i++ % kCount]));
    }
    for (auto& z : zs) {
        mpz_clear(z);
    }
}
BENCHMARK(BM_MpzGetStr)->Name("decimal_to_text/gmp_mpz_get_str");

/* ---- decimal to double ---- */

void BM_XdecGetDouble(benchmark::State& state)
{
    const auto& v = decimals();
    size_t i = 0;
    int32_t err = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xdec_get_double(nullptr, &v[i++ % kCount], &err, 0));
    }
}
BENCHMARK(BM_XdecGetDouble)->Name("decimal_to_double/xdec_get_double");

void BM_StrtodOfDecimalText(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (const xdec& x : decimals()) {
        char buf[XDEC_TO_CHAR_SIZE];
        xdec_to_char(&x, buf, sizeof buf, nullptr);
        texts.emplace_back(buf);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtod(texts[i++ % kCount].c_str(), nullptr));
    }
}
BENCHMARK(BM_StrtodOfDecimalText)->Name("decimal_to_double/strtod_of_its_text");

/* ---- shortest double and float text ---- */

void BM_ShortestDouble(benchmark::State& state)
{
    const auto& v = doubles();
    size_t i = 0;
    char buf[ZQ_DOUBLE_SHORTEST_BUF_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(zq_double_to_shortest_decimal_buf('.', buf, v[i++ % kCount]));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_ShortestDouble)->Name("shortest_double/zq_double_to_shortest_decimal_buf");

void BM_ToCharsDouble(benchmark::State& state)
{
    const auto& v = doubles();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ % kCount], std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_ToCharsDouble)->Name("shortest_double/std_to_chars");

void BM_Snprintf17g(benchmark::State& state)
{
    const auto& v = doubles();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", v[i++ % kCount]));
    }
}
BENCHMARK(BM_Snprintf17g)->Name("shortest_double/snprintf_17g");

void BM_ShortestFloat(benchmark::State& state)
{
    const auto& v = floats();
    size_t i = 0;
    char buf[ZQ_FLOAT_SHORTEST_BUF_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(zq_float_to_shortest_decimal_buf('.', buf, v[i++ % kCount]));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_ShortestFloat)->Name("shortest_float/zq_float_to_shortest_decimal_buf");

void BM_ToCharsFloat(benchmark::State& state)
{
    const auto& v = floats();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ % kCount], std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_ToCharsFloat)->Name("shortest_float/std_to_chars");

/* ---- floating-point parser ---- */

void BM_ParseDouble(benchmark::State& state)
{
    const auto& texts = double_texts();
    size_t i = 0;
    double d = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % kCount];
        benchmark::DoNotOptimize(zq_double_from_char(t.data(), static_cast<uint32_t>(t.size()), &d, 0));
    }
}
BENCHMARK(BM_ParseDouble)->Name("parse_double/zq_double_from_char");

void BM_StrtodDouble(benchmark::State& state)
{
    const auto& texts = double_texts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtod(texts[i++ % kCount].c_str(), nullptr));
    }
}
BENCHMARK(BM_StrtodDouble)->Name("parse_double/strtod");

void BM_FromCharsDouble(benchmark::State& state)
{
    const auto& texts = double_texts();
    size_t i = 0;
    double d = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % kCount];
        std::from_chars(t.data(), t.data() + t.size(), d);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_FromCharsDouble)->Name("parse_double/std_from_chars");

}  // namespace
