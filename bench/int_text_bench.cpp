/* Integer and number text over one million texts: the scanner (str2int64),
   the blank-dropping reader, the decimal route and the direct reader
   beside std::from_chars and strtoll on the same integer texts, and
   nstr_to_digit beside std::from_chars and strtod on decimal texts with
   fractions and exponents. */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "types/int_text.h"

namespace {

// Times several integer readers over one shared set of integer texts, and three floating-point
// readers over a second set with fractions and exponents. Each benchmark hands its reader to run()
// as a lambda; run() makes one pass over all the texts per iteration and adds up the results. The
// text sets are built from fixed seeds on first use, before the timed loop starts, so the readers
// compared see identical input and generation is not measured.
constexpr size_t kTexts = 1000000;

/* Integers of 1 to 19 digits, half of them negative. */
const std::vector<std::string>& int_texts()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the static keeps those calls from building the million strings again.
    static const std::vector<std::string> texts = [] {
        std::mt19937_64 rng(47);
        std::vector<std::string> v;
        v.reserve(kTexts);
        for (size_t i = 0; i < kTexts; ++i) {
            // digits is 1 to 18 and x starts below 10^18, which fits int64_t. Each division drops
            // one digit: with digits = 3, x is divided 15 times and ends below 1000. Smaller
            // results can occur, and a negated zero still prints as "0".
            const int digits = 1 + static_cast<int>(rng() % 18);
            int64_t x = static_cast<int64_t>(rng() % 1000000000000000000ULL);
            for (int d = digits; d < 18; ++d)
                x /= 10;
            v.push_back(std::to_string(rng() % 2 ? -x : x));
        }
        return v;
    }();
    return texts;
}

/* Decimals with up to 6 fraction digits, a third with an exponent. */
const std::vector<std::string>& number_texts()
{
    static const std::vector<std::string> texts = [] {
        std::mt19937_64 rng(4747);
        std::vector<std::string> v;
        v.reserve(kTexts);
        for (size_t i = 0; i < kTexts; ++i) {
            std::string t = std::to_string(rng() % 10000000);
            // to_string writes no leading zeros, so a draw of 42 gives ".42" and not ".000042".
            t += "." + std::to_string(rng() % 1000000);
            // The exponent runs from -20 to 19 and carries no plus sign, giving texts such as
            // "1234567.42e-7" or "15.3e12".
            if (rng() % 3 == 0)
                t += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
            if (rng() % 2)
                t.insert(0, "-");
            v.push_back(std::move(t));
        }
        return v;
    }();
    return texts;
}

// Read is a template parameter rather than a std::function, so the lambda can be inlined and adds
// no indirect call to each text.
template <typename Read>
void run(benchmark::State& state, const std::vector<std::string>& texts, Read read)
{
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& t : texts)
            sum += read(t);
        // Without this use of sum the compiler could drop reads whose results go nowhere.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_str2int64(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        // v starts at zero, so a call that stored nothing would still add a defined value; the
        // call's own result is not checked.
        int64_t v = 0;
        str2int64(t.data(), static_cast<uint32_t>(t.size()), &v);
        return v;
    });
}

void BM_str2int64_with_blank(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        int64_t v = 0;
        str2int64_with_blank(t.data(), static_cast<uint32_t>(t.size()), '.', &v);
        return v;
    });
}

void BM_nstr_to_lint64(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        // The number is the return value here; code is reset for each text and not examined.
        int32_t code = 0;
        return nstr_to_lint64(t.data(), static_cast<uint32_t>(t.size()), &code);
    });
}

void BM_str2int64_directly(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        int64_t v = 0;
        // sign is a second output that stays out of the sum; only v is added.
        char sign = '+';
        str2int64_directly(t.data(), static_cast<uint32_t>(t.size()), '.', &v, &sign);
        return v;
    });
}

void BM_from_chars_int(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    });
}

void BM_strtoll(benchmark::State& state)
{
    run(state, int_texts(), [](const std::string& t) {
        // strtoll takes no length and stops at the first character that is not part of the number,
        // so it needs the terminator that c_str() guarantees.
        return static_cast<int64_t>(std::strtoll(t.c_str(), nullptr, 10));
    });
}

void BM_nstr_to_digit(benchmark::State& state)
{
    run(state, number_texts(), [](const std::string& t) {
        double d = 0;
        nstr_to_digit(t.data(), static_cast<uint32_t>(t.size()), &d);
        return static_cast<int64_t>(d);
    });
}

void BM_from_chars_double(benchmark::State& state)
{
    run(state, number_texts(), [](const std::string& t) {
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        return static_cast<int64_t>(d);
    });
}

void BM_strtod(benchmark::State& state)
{
    run(state, number_texts(), [](const std::string& t) {
        // strtod, unlike from_chars, takes its decimal point from the current C locale; these
        // texts need one that uses '.'.
        return static_cast<int64_t>(std::strtod(t.c_str(), nullptr));
    });
}

}  // namespace

// The time shown is for a whole pass of a million texts, so 1 ms means 1 ns per text.
BENCHMARK(BM_str2int64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_str2int64_with_blank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nstr_to_lint64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_str2int64_directly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_from_chars_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtoll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nstr_to_digit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_from_chars_double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtod)->Unit(benchmark::kMillisecond);
