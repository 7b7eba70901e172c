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

// Measures each conversion by cycling through a fixed set of kCount inputs, one conversion per
// iteration. The inputs come from functions that build a static vector on first call from a fixed
// seed, so runs repeat and competing rows read the same data. Some sets derive from others: the
// integer texts and the decimals come from the decimal texts, and the parser's texts from the
// doubles. run_each() drives the loop, and its arguments are evaluated before timing starts, so
// building the inputs is not measured. The part of a benchmark name before the slash groups the
// rows to compare, and a filter on it runs one group.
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
            // The point goes before digit 1 to n - 1, so there is at least one digit on each side
            // of it. With n from 16 to 23, the longest text is 25 characters: sign, 23 digits and
            // point.
            const int point = 1 + static_cast<int>(rng() % (n - 1));
            for (int k = 0; k < n; ++k) {
                if (k == point) {
                    t += '.';
                }
                // The first digit is drawn from 1 to 9 and the others from 0 to 9, so no text
                // starts with a zero and n is the true count of digits.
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
                // Only the point is dropped. The minus sign stays, and mpz_set_str accepts it,
                // whereas it would reject the point. Entry i here matches entry i of
                // decimal_texts().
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

/* Money-like decimals of 6 to 15 digits with two fraction digits. */
const std::vector<xdec>& short_decimals()
{
    static const std::vector<xdec> v = [] {
        std::mt19937_64 rng(107);
        std::vector<xdec> out(kCount);
        for (size_t i = 0; i < kCount; ++i) {
            // m becomes a power of ten from 10^6 to 10^15 and the value is drawn below it, so
            // shorter numbers and zero can occur too. The unscaled integer stays under 2^53, hence
            // a double holds it exactly; 123456 stands for 1234.56.
            uint64_t m = 1;
            for (int k = 6 + static_cast<int>(rng() % 10); k > 0; --k) {
                m = m * 10;
            }
            xdec_from_dec_int64(&out[i], static_cast<int64_t>(rng() % m), 2);
        }
        return out;
    }();
    return v;
}

std::vector<std::string> texts_of(const std::vector<xdec>& values)
{
    std::vector<std::string> texts;
    for (const xdec& x : values) {
        char buf[XDEC_TO_CHAR_SIZE];
        // No length is asked for, so the string below is read up to the terminating NUL.
        xdec_to_char(&x, buf, sizeof buf, nullptr);
        texts.emplace_back(buf);
    }
    return texts;
}

const std::vector<double>& doubles()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(105);
        std::vector<double> out;
        while (out.size() < kCount) {
            // Random bit patterns spread the values over the whole exponent range, with both signs
            // and subnormals, where a uniform distribution would give almost only large
            // magnitudes. Patterns for infinity and NaN are discarded, so the loop runs until
            // enough finite values are found.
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
            // mt19937 yields 32 bits a call, exactly one float's pattern.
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
            // The longest result has 22 characters: sign, 15 digits, point and an exponent such as
            // e-308.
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

/* Runs f on the items in turn, one item an iteration. */
template <typename T, typename F>
void run_each(benchmark::State& state, const std::vector<T>& items, F f)
{
    size_t i = 0;
    for (auto _ : state) {
        // The modulo needs a non-empty vector. Its cost is in every row driven from here, so it
        // weighs on fast conversions but does not favour one side. f must return a value, which
        // DoNotOptimize keeps alive so that the work is not removed.
        benchmark::DoNotOptimize(f(items[i++ % items.size()]));
    }
}

/* ---- text to decimal ---- */

void BM_XdecFromChar(benchmark::State& state)
{
    xdec x;
    run_each(state, decimal_texts(), [&](const std::string& t) {
        xdec_from_char(&x, t.data(), static_cast<uint32_t>(t.size()));
        return x.len;
    });
}
BENCHMARK(BM_XdecFromChar)->Name("text_to_decimal/xdec_from_char");

void BM_MpzSetStr(benchmark::State& state)
{
    mpz_t z;
    mpz_init(z);
    run_each(state, integer_texts(), [&](const std::string& t) { return mpz_set_str(z, t.c_str(), 10); });
    mpz_clear(z);
}
BENCHMARK(BM_MpzSetStr)->Name("text_to_decimal/gmp_mpz_set_str");

double strtod_of(const std::string& t)
{
    return std::strtod(t.c_str(), nullptr);
}

double from_chars_of(const std::string& t)
{
    // from_chars leaves d untouched when it fails, so it needs a starting value. Unlike strtod it
    // takes a pointer range and ignores the locale.
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    return d;
}

void BM_StrtodDecimal(benchmark::State& state)
{
    run_each(state, decimal_texts(), strtod_of);
}
BENCHMARK(BM_StrtodDecimal)->Name("text_to_decimal/strtod");

void BM_FromCharsDecimal(benchmark::State& state)
{
    run_each(state, decimal_texts(), from_chars_of);
}
BENCHMARK(BM_FromCharsDecimal)->Name("text_to_decimal/std_from_chars");

/* ---- decimal to text ---- */

void BM_XdecToChar(benchmark::State& state)
{
    char buf[XDEC_TO_CHAR_SIZE];
    run_each(state, decimals(), [&](const xdec& x) {
        uint32_t n = 0;
        xdec_to_char(&x, buf, sizeof buf, &n);
        // The returned character depends on both the length and the text, so both results count as
        // used.
        return buf[n / 2];
    });
}
BENCHMARK(BM_XdecToChar)->Name("decimal_to_text/xdec_to_char");

void BM_MpzGetStr(benchmark::State& state)
{
    std::vector<mpz_t> zs(kCount);
    // run_each() hands out items of a vector, so it walks these indices and the lambda looks up
    // the integer, which is initialised and cleared outside the timing.
    std::vector<size_t> index(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        mpz_init_set_str(zs[k], integer_texts()[k].c_str(), 10);
        index[k] = k;
    }
    // mpz_get_str needs room for the digits, a sign and a NUL: at most 25 bytes here.
    char buf[64];
    run_each(state, index, [&](size_t k) { return mpz_get_str(buf, 10, zs[k]); });
    for (auto& z : zs) {
        mpz_clear(z);
    }
}
BENCHMARK(BM_MpzGetStr)->Name("decimal_to_text/gmp_mpz_get_str");

/* ---- decimal to double ---- */

void BM_XdecGetDouble(benchmark::State& state)
{
    int32_t err = 0;
    run_each(state, decimals(), [&](const xdec& x) { return xdec_get_double(nullptr, &x, &err, 0); });
}
BENCHMARK(BM_XdecGetDouble)->Name("decimal_to_double/xdec_get_double");

void BM_StrtodOfDecimalText(benchmark::State& state)
{
    // The text is written from the decimal itself, before timing, so both rows of this group
    // convert the same value.
    run_each(state, texts_of(decimals()), strtod_of);
}
BENCHMARK(BM_StrtodOfDecimalText)->Name("decimal_to_double/strtod_of_its_text");

void BM_XdecGetDoubleShort(benchmark::State& state)
{
    int32_t err = 0;
    run_each(state, short_decimals(),
             [&](const xdec& x) { return xdec_get_double(nullptr, &x, &err, 0); });
}
BENCHMARK(BM_XdecGetDoubleShort)->Name("decimal_to_double_15_digits/xdec_get_double");

void BM_StrtodOfShortText(benchmark::State& state)
{
    run_each(state, texts_of(short_decimals()), strtod_of);
}
BENCHMARK(BM_StrtodOfShortText)->Name("decimal_to_double_15_digits/strtod_of_its_text");

/* ---- shortest double and float text ---- */

template <typename T>
char* to_chars_of(char* buf, T v)
{
    // The buffer must hold 32 bytes, and no NUL is written; the result is the end pointer. T
    // selects the overload, which matters for the length: 0.1f gives 1e-01 as a float, but would
    // need 1.0000000149011612e-01 if widened to double.
    return std::to_chars(buf, buf + 32, v, std::chars_format::scientific).ptr;
}

void BM_ShortestDouble(benchmark::State& state)
{
    char buf[ZQ_DOUBLE_SHORTEST_BUF_SIZE];
    run_each(state, doubles(), [&](double v) { return zq_double_to_shortest_decimal_buf('.', buf, v); });
}
BENCHMARK(BM_ShortestDouble)->Name("shortest_double/zq_double_to_shortest_decimal_buf");

void BM_ToCharsDouble(benchmark::State& state)
{
    char buf[32];
    run_each(state, doubles(), [&](double v) { return to_chars_of(buf, v); });
}
BENCHMARK(BM_ToCharsDouble)->Name("shortest_double/std_to_chars");

void BM_Snprintf17g(benchmark::State& state)
{
    char buf[32];
    // 17 significant digits are enough to read any double back exactly, but they are not the
    // shortest: 0.1 prints as 0.10000000000000001.
    run_each(state, doubles(), [&](double v) { return std::snprintf(buf, sizeof buf, "%.17g", v); });
}
BENCHMARK(BM_Snprintf17g)->Name("shortest_double/snprintf_17g");

void BM_ShortestFloat(benchmark::State& state)
{
    char buf[ZQ_FLOAT_SHORTEST_BUF_SIZE];
    run_each(state, floats(), [&](float v) { return zq_float_to_shortest_decimal_buf('.', buf, v); });
}
BENCHMARK(BM_ShortestFloat)->Name("shortest_float/zq_float_to_shortest_decimal_buf");

void BM_ToCharsFloat(benchmark::State& state)
{
    char buf[32];
    run_each(state, floats(), [&](float v) { return to_chars_of(buf, v); });
}
BENCHMARK(BM_ToCharsFloat)->Name("shortest_float/std_to_chars");

/* ---- floating-point parser ---- */

void BM_ParseDouble(benchmark::State& state)
{
    run_each(state, double_texts(), [](const std::string& t) {
        double d = 0;
        zq_double_from_char(t.data(), static_cast<uint32_t>(t.size()), &d, 0);
        return d;
    });
}
BENCHMARK(BM_ParseDouble)->Name("parse_double/zq_double_from_char");

void BM_StrtodDouble(benchmark::State& state)
{
    run_each(state, double_texts(), strtod_of);
}
BENCHMARK(BM_StrtodDouble)->Name("parse_double/strtod");

void BM_FromCharsDouble(benchmark::State& state)
{
    run_each(state, double_texts(), from_chars_of);
}
BENCHMARK(BM_FromCharsDouble)->Name("parse_double/std_from_chars");

}  // namespace
