/* The client helpers beside references in the same program on the same
   data: the numeric structure to text and back for 1 to 38 digits (an
   unsigned __int128 conversion), floating-point text (std::to_chars and
   snprintf "%.15E"), hexadecimal text from 16 B to 16 MiB (a table loop)
   and UTF-8 character counting (a lead-byte loop). */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_helpers.h"
#include "client/zpi_strings.h"

namespace {

// Times each client helper in a benchmark of its own and the plain alternatives in neighbours that
// take the same argument or the same values. Inputs are pseudo-random with fixed seeds and are
// made before the timed loop, so both sides of a comparison read identical data. Numeric
// structures feed the text-writing rows, and the texts made from them feed the reading rows. The
// registrations at the end choose digit counts, modes and sizes, and the digit counts must stay
// within the tables that cache the fixtures.
constexpr size_t kCount = 1024;

/* Numeric structures of the given digit count, scale 2. */
const std::vector<zpi_numeric>& numerics(int digits)
{
    // The index is the digit count itself, so 1 to 38 are the usable values. Each vector is filled
    // on its first request and the returned reference stays valid for the whole run.
    static std::vector<zpi_numeric> by_digits[39];
    std::vector<zpi_numeric>& v = by_digits[digits];
    if (v.empty()) {
        std::mt19937_64 rng(static_cast<uint64_t>(digits));
        for (size_t i = 0; i < kCount; ++i) {
            // A first digit of 1 to 9 makes the digit count exact. Even 38 digits stay below
            // 2^128, about 3.4 x 10^38.
            unsigned __int128 x = 1 + rng() % 9;
            for (int k = 1; k < digits; ++k) {
                x = x * 10 + rng() % 10;
            }
            zpi_numeric n{};
            n.precision = 38;
            n.scale = static_cast<int8_t>(digits > 2 ? 2 : 0);
            n.sign = static_cast<uint8_t>(rng() % 2);
            for (int k = 0; k < 16; ++k) {
                // The value is stored lowest byte first: 300 gives val[0] = 44 and val[1] = 1.
                n.val[k] = static_cast<uint8_t>(x >> (8 * k));
            }
            v.push_back(n);
        }
    }
    return v;
}

const std::vector<std::string>& numeric_texts(int digits)
{
    static std::vector<std::string> by_digits[39];
    std::vector<std::string>& v = by_digits[digits];
    if (v.empty()) {
        // n is a copy, so the call cannot alter the shared structures.
        for (zpi_numeric n : numerics(digits)) {
            char t[ZPI_NUMERIC_TEXT_MAX];
            zpi_numeric_to_string(&n, t);
            v.emplace_back(t);
        }
    }
    return v;
}

/* The reference: the same structure through a 128-bit integer. */
void int128_to_text(const zpi_numeric& n, char* out)
{
    unsigned __int128 x = 0;
    // Reads from the highest byte down, undoing the lowest-first layout.
    for (int k = 15; k >= 0; --k) {
        x = x << 8 | n.val[k];
    }
    char rev[48];
    int len = 0;
    // The digits come out last first. The do loop runs at least once, so zero still yields a
    // digit.
    do {
        rev[len++] = static_cast<char>('0' + static_cast<int>(x % 10));
        x /= 10;
    } while (x != 0);
    // Pads until one digit stands before the point: 5 at scale 2 becomes 500 in reversed order and
    // is written as 0.05. At scale 0 the test for the point below does not match, so none is
    // written.
    while (len < n.scale + 1) {
        rev[len++] = '0';
    }
    char* p = out;
    // A sign of 0 marks a negative number.
    if (n.sign == 0) {
        *p++ = '-';
    }
    for (int i = len - 1; i >= 0; --i) {
        if (i == n.scale - 1) {
            *p++ = '.';
        }
        *p++ = rev[i];
    }
    *p = '\0';
}

void text_to_int128(const std::string& t, uint8_t* val, int scale)
{
    unsigned __int128 x = 0;
    // -1 means that no point has been seen; from the point on, frac counts the fraction digits.
    int frac = -1;
    // A minus sign matches neither branch and is skipped, so val receives the magnitude alone.
    for (char c : t) {
        if (c == '.') {
            frac = 0;
        } else if (c >= '0' && c <= '9') {
            x = x * 10 + static_cast<unsigned>(c - '0');
            frac += frac >= 0 ? 1 : 0;
        }
    }
    // Supplies the fraction digits the text lacks: "1.5" at scale 2 gives 15 and then 150, and "7"
    // without a point gives 700.
    for (int f = frac < 0 ? 0 : frac; f < scale; ++f) {
        x *= 10;
    }
    for (int k = 0; k < 16; ++k) {
        val[k] = static_cast<uint8_t>(x >> (8 * k));
    }
}

void BM_NumericToText(benchmark::State& st)
{
    const auto& v = numerics(static_cast<int>(st.range(0)));
    char t[ZPI_NUMERIC_TEXT_MAX];
    size_t i = 0;
    for (auto _ : st) {
        // The helper gets a fresh copy each time, and making it is part of the measured time.
        zpi_numeric n = v[i++ % kCount];
        benchmark::DoNotOptimize(zpi_numeric_to_string(&n, t));
        // Makes the compiler treat the text in t as read, so the writes to it are kept.
        benchmark::ClobberMemory();
    }
}

void BM_NumericToText_Int128(benchmark::State& st)
{
    const auto& v = numerics(static_cast<int>(st.range(0)));
    char t[ZPI_NUMERIC_TEXT_MAX];
    size_t i = 0;
    for (auto _ : st) {
        int128_to_text(v[i++ % kCount], t);
        benchmark::DoNotOptimize(t);
        benchmark::ClobberMemory();
    }
}

void BM_TextToNumeric(benchmark::State& st)
{
    const int digits = static_cast<int>(st.range(0));
    const auto& v = numeric_texts(digits);
    size_t i = 0;
    for (auto _ : st) {
        zpi_numeric n{};
        n.precision = 38;
        // The scale follows the same rule as in numerics(), so the target has the scale the text
        // was made with. The reference below repeats the rule for the same reason.
        n.scale = static_cast<int8_t>(digits > 2 ? 2 : 0);
        benchmark::DoNotOptimize(zpi_string_to_numeric(v[i++ % kCount].c_str(), ZPI_NTS, &n));
        benchmark::DoNotOptimize(n);
    }
}

void BM_TextToNumeric_Int128(benchmark::State& st)
{
    const int digits = static_cast<int>(st.range(0));
    const auto& v = numeric_texts(digits);
    size_t i = 0;
    for (auto _ : st) {
        uint8_t val[16];
        text_to_int128(v[i++ % kCount], val, digits > 2 ? 2 : 0);
        benchmark::DoNotOptimize(val);
    }
}

const std::vector<double>& doubles()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> mant(1.0, 10.0);
        std::vector<double> out;
        for (size_t i = 0; i < kCount; ++i) {
            // The mantissa is multiplied by 2^-100 to 2^99, which gives positive values from about
            // 7.9e-31 to 6.3e30, so decimal exponents have two digits at most.
            out.push_back(std::ldexp(mant(rng), static_cast<int>(rng() % 200) - 100));
        }
        return out;
    }();
    return v;
}

void BM_DoubleText(benchmark::State& st)
{
    const auto& v = doubles();
    const auto mode = static_cast<int32_t>(st.range(0));
    char t[64];
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(zpi_double_to_char(mode, t, sizeof t, '.', v[i++ % kCount]));
    }
}

void BM_DoubleText_ToChars(benchmark::State& st)
{
    const auto& v = doubles();
    char t[64];
    size_t i = 0;
    for (auto _ : st) {
        const auto r = std::to_chars(t, t + sizeof t, v[i++ % kCount], std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
    }
}

void BM_DoubleText_Snprintf(benchmark::State& st)
{
    const auto& v = doubles();
    char t[64];
    size_t i = 0;
    for (auto _ : st) {
        // Prints 16 significant digits whatever the value: 0.1 becomes 1.000000000000000E-01.
        benchmark::DoNotOptimize(std::snprintf(t, sizeof t, "%.15E", v[i++ % kCount]));
    }
}

std::vector<uint8_t> random_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    // With a constant seed, the benchmarks that share a size convert the same bytes.
    std::mt19937 rng(5);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

void BM_HexText(benchmark::State& st)
{
    const auto bytes = random_bytes(static_cast<size_t>(st.range(0)));
    // Two characters for each byte and a terminating NUL: 16 bytes need 33.
    std::vector<char> text(2 * bytes.size() + 1);
    for (auto _ : st) {
        int64_t n = 0;
        benchmark::DoNotOptimize(zpi_binary_to_char(bytes.data(), static_cast<int64_t>(bytes.size()),
                                                    text.data(), static_cast<int64_t>(text.size()),
                                                    1, &n));
    }
    // The rate counts binary bytes, not characters of text. The reading benchmark does the same,
    // so the two directions can be compared.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_HexText_TableLoop(benchmark::State& st)
{
    const auto bytes = random_bytes(static_cast<size_t>(st.range(0)));
    std::vector<char> text(2 * bytes.size() + 1);
    static const char kDigits[] = "0123456789abcdef";
    for (auto _ : st) {
        char* p = text.data();
        for (uint8_t b : bytes) {
            *p++ = kDigits[b >> 4];
            *p++ = kDigits[b & 15];
        }
        *p = '\0';
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_HexRead(benchmark::State& st)
{
    const auto bytes = random_bytes(static_cast<size_t>(st.range(0)));
    std::vector<char> text(2 * bytes.size() + 1);
    int64_t n = 0;
    // The text to read is produced by the writer under test, outside the timing, and n carries its
    // length into the loop.
    zpi_binary_to_char(bytes.data(), static_cast<int64_t>(bytes.size()), text.data(),
                       static_cast<int64_t>(text.size()), 1, &n);
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : st) {
        int64_t m = 0;
        benchmark::DoNotOptimize(zpi_char_to_binary(text.data(), n, out.data(),
                                                    static_cast<int64_t>(out.size()), &m));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

/* Mixed UTF-8 of at most n bytes: one, two and three-byte characters. */
std::string utf8_text(size_t n)
{
    static const char* const kChars[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "z", " "};
    std::mt19937 rng(9);
    std::string s;
    for (;;) {
        const char* c = kChars[rng() % 5];
        // Stops at the first drawn character that does not fit, even if a shorter one would. With
        // n = 16 and 14 bytes written, a three-byte character ends the text at 14, so it falls at
        // most two bytes short.
        if (s.size() + std::strlen(c) > n) {
            break;
        }
        s += c;
    }
    return s;
}

void BM_CharCount(benchmark::State& st)
{
    const std::string s = utf8_text(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        int64_t chars = 0;
        int64_t bytes = 0;
        benchmark::DoNotOptimize(zpi_cacl_chars(s.data(), static_cast<int64_t>(s.size()), PG_UTF8,
                                                &chars, &bytes));
        benchmark::DoNotOptimize(chars);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_CharCount_LeadByteLoop(benchmark::State& st)
{
    const std::string s = utf8_text(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        int64_t chars = 0;
        for (char c : s) {
            // Continuation bytes have 10 as their top two bits and add 0, every other byte adds 1:
            // E4 B8 AD counts as one character.
            chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        benchmark::DoNotOptimize(chars);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

}  // namespace

// 9 digits fit in 32 bits, 19 fit in an unsigned 64-bit integer and 38 need the 128-bit type, so
// the counts cover each width.
BENCHMARK(BM_NumericToText)->Arg(1)->Arg(9)->Arg(19)->Arg(38);
BENCHMARK(BM_NumericToText_Int128)->Arg(1)->Arg(9)->Arg(19)->Arg(38);
BENCHMARK(BM_TextToNumeric)->Arg(1)->Arg(9)->Arg(19)->Arg(38);
BENCHMARK(BM_TextToNumeric_Int128)->Arg(1)->Arg(9)->Arg(19)->Arg(38);
// The argument is the mode handed to the helper; the two references have no mode and run once
// each.
BENCHMARK(BM_DoubleText)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DoubleText_ToChars);
BENCHMARK(BM_DoubleText_Snprintf);
// The sizes are 16, the powers of 64 in between and the upper end: 16, 64, 4096, 262144 and
// 16777216 bytes.
BENCHMARK(BM_HexText)->RangeMultiplier(64)->Range(16, 16 << 20);
BENCHMARK(BM_HexText_TableLoop)->RangeMultiplier(64)->Range(16, 16 << 20);
BENCHMARK(BM_HexRead)->RangeMultiplier(64)->Range(16, 16 << 20);
BENCHMARK(BM_CharCount)->RangeMultiplier(64)->Range(16, 16 << 20);
BENCHMARK(BM_CharCount_LeadByteLoop)->RangeMultiplier(64)->Range(16, 16 << 20);
