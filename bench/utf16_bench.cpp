/* Throughput of the conversions into UTF-16 that the wide entry points and
   the value conversions run: UTF-8 and GBK text (half ASCII, half Chinese)
   at 64 B, 4 KiB and 16 MiB, beside glibc's iconv and ICU on the same
   bytes. */
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "scalar/code_page.h"
#include "scalar/code_utf16.h"

namespace {

// Builds one seeded text in UTF-8 and a GBK text by way of iconv, each on first use, then times
// their conversion into UTF-16 by the library, iconv and ICU. input() cuts the text to the
// requested size and pairs it with an output buffer large enough for it, so buffers are set up
// before the timed loops. finish() turns the round count into a rate over source bytes, not over
// the UTF-16 written. Converter handles are opened before timing and closed after it.
constexpr int64_t kLargest = int64_t{16} << 20;

// The byte order is named outright because glibc's iconv puts a byte order mark before plain
// "UTF-16" output; ICU's UChar is in host order as well.
const char* const kHostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

std::string iconv_all(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 2 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv lowers ol by the bytes it writes, so the size less ol is the length of the result.
    out.resize(out.size() - ol);
    return out;
}

/* UTF-8 text of at least `size` bytes: ASCII words between common
   ideographs (U+4E00..U+9FA5, all in GBK). */
std::string utf8_text(int64_t size)
{
    std::mt19937 gen(11);
    std::string s;
    // The last character can overshoot: at 63 of 64 bytes an ideograph brings the text to 66.
    while (static_cast<int64_t>(s.size()) < size) {
        if (gen() % 2 == 0) {
            s.push_back(static_cast<char>('a' + gen() % 26));
        } else {
            // The remainder stays below the span, so the highest value drawn is U+9FA4. Each takes
            // three bytes: U+4E00 becomes E4 B8 80.
            const uint32_t cp = 0x4E00 + gen() % (0x9FA5 - 0x4E00);
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

/* The longest prefix of whole characters within `size` bytes. */
std::string cut(const std::string& text, int32_t code, int64_t size)
{
    uint32_t chars = 0;
    uint32_t bytes = 0;
    const int64_t len = std::min<int64_t>(size, static_cast<int64_t>(text.size()));
    // Only the byte count is used. If a three-byte character starts at byte 62 of a 64-byte limit,
    // the cut keeps 62 bytes.
    zq_get_valid_chars(text.data(), static_cast<int32_t>(len), code, &chars, &bytes);
    return text.substr(0, bytes);
}

const std::string& utf8_source()
{
    static const std::string s = utf8_text(kLargest + 16);
    return s;
}

const std::string& gbk_source()
{
    // An ideograph shrinks from three bytes to two and ASCII keeps its one, so 24 MiB of UTF-8
    // gives at least 16 MiB of GBK whatever the mix.
    static const std::string s = iconv_all("GBK", "UTF-8", utf8_text(kLargest * 3 / 2));
    return s;
}

struct Input {
    std::string text;
    std::vector<char> out;
};

Input input(int32_t code, int64_t size)
{
    Input in;
    in.text = cut(code == PG_UTF8 ? utf8_source() : gbk_source(), code, size);
    // The worst case is ASCII, where one byte becomes two; 64 bytes of text get 144 of output.
    in.out.resize(in.text.size() * 2 + 16);
    return in;
}

void finish(benchmark::State& state, const Input& in)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.text.size()));
}

template <int32_t Code>
void BM_Ours(benchmark::State& state)
{
    Input in = input(Code, state.range(0));
    uint64_t chars;
    int64_t used;
    int64_t written;
    for (auto _ : state) {
        zq_LocalToUtf16(in.text.data(), static_cast<int64_t>(in.text.size()), Code, in.out.data(),
                        static_cast<int64_t>(in.out.size()), &chars, &used, &written);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    finish(state, in);
}

template <int32_t Code>
void BM_Iconv(benchmark::State& state)
{
    Input in = input(Code, state.range(0));
    iconv_t cd = iconv_open(kHostUtf16, Code == PG_UTF8 ? "UTF-8" : "GBK");
    for (auto _ : state) {
        // iconv moves the pointers and counts down as it converts, so they are set again each
        // round; otherwise the second round would find no input left.
        char* ip = in.text.data();
        size_t il = in.text.size();
        char* op = in.out.data();
        size_t ol = in.out.size();
        // The call with null buffers puts the descriptor back into its initial state before the
        // text starts over.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    finish(state, in);
}

void BM_IcuFromUtf8(benchmark::State& state)
{
    Input in = input(PG_UTF8, state.range(0));
    auto* out = reinterpret_cast<UChar*>(in.out.data());
    // ICU counts capacity in 16-bit units, hence half the byte size.
    const auto cap = static_cast<int32_t>(in.out.size() / 2);
    for (auto _ : state) {
        // ICU calls return at once when err already holds a failure, so it is cleared for each
        // round.
        UErrorCode err = U_ZERO_ERROR;
        int32_t len = 0;
        u_strFromUTF8(out, cap, &len, in.text.data(), static_cast<int32_t>(in.text.size()), &err);
        benchmark::DoNotOptimize(len);
        benchmark::ClobberMemory();
    }
    finish(state, in);
}

void BM_IcuGbk(benchmark::State& state)
{
    Input in = input(PG_GBK, state.range(0));
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GBK", &err);
    auto* out = reinterpret_cast<UChar*>(in.out.data());
    const auto cap = static_cast<int32_t>(in.out.size() / 2);
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucnv_toUChars(cnv, out, cap, in.text.data(),
                                               static_cast<int32_t>(in.text.size()), &err));
        benchmark::ClobberMemory();
    }
    ucnv_close(cnv);
    finish(state, in);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {int64_t{64}, int64_t{4} << 10, kLargest}) {
        b->Arg(n);
    }
}

} // namespace

BENCHMARK(BM_Ours<PG_UTF8>)->Name("utf8_to_utf16")->Apply(sizes);
BENCHMARK(BM_Iconv<PG_UTF8>)->Name("iconv_utf8_to_utf16")->Apply(sizes);
BENCHMARK(BM_IcuFromUtf8)->Name("icu_u_strFromUTF8")->Apply(sizes);
BENCHMARK(BM_Ours<PG_GBK>)->Name("gbk_to_utf16")->Apply(sizes);
BENCHMARK(BM_Iconv<PG_GBK>)->Name("iconv_gbk_to_utf16")->Apply(sizes);
BENCHMARK(BM_IcuGbk)->Name("icu_gbk_to_utf16")->Apply(sizes);
