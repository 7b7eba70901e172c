/* Throughput of the code-page converters on the text paths of a connection:
   GBK to UTF-8, UTF-8 to GB18030, Big5 to UTF-8 and GB18030 to UTF-8, beside
   glibc's iconv and ICU on the same text, at 64 B, 4 KiB, 32 KiB and 1 MiB.
   The text is a third ASCII and two thirds characters drawn from the code
   page's table. */
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "scalar/code_page.h"

#ifdef ZIZ_HAVE_ICU
#include <unicode/ucnv.h>
#endif

namespace {

// Both the length that random_text fills up to and the largest size the benchmarks ask for. A
// larger argument would send prefix past the end of the text, so the two must grow together.
constexpr int64_t kBig = 1 << 20;

// The seed is fixed and the generator's sequence is set by the standard, so the same table gives
// the same text on every run. One draw in three adds a run of 1 to 8 ASCII characters; the others
// pick one table entry.
std::string random_text(const code_map_table& table, int32_t code, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s;
    // The length is tested before each step, so a run of 8 begun at kBig - 1 ends at kBig + 7; the
    // 8 spare bytes avoid a reallocation.
    s.reserve(kBig + 8);
    while (static_cast<int64_t>(s.size()) < kBig) {
        if (rng() % 3 == 0) {
            for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) {
                // 0x20 plus 0 to 0x5E gives 0x20 to 0x7E, the printable ASCII range.
                s.push_back(static_cast<char>(0x20 + rng() % 0x5F));
            }
            continue;
        }
        const code_map_pair& pair = table.pairs[rng() % table.count];
        uint32_t key = pair.key;
        uint32_t value = pair.value;
        /* Not the GBK byte 0x80 and user-defined codes, nor Big5's composed
           letters: iconv and ICU would refuse them. */
        if (key < 0x100 || (code == PG_GBK && key >= 0xFE50 && key <= 0xFEA0) ||
            (code == PG_BIG5 && value > 0xFFFFFF)) {
            continue;
        }
        // Writes the code high byte first without its leading zeros: 0xB0A1 yields nothing at
        // shifts 24 and 16, then B0 and A1. The test looks at the whole shifted key, so a zero
        // byte after the first written one would still be kept.
        for (int shift = 24; shift >= 0; shift -= 8) {
            if (key >> shift != 0) {
                s.push_back(static_cast<char>((key >> shift) & 0xFF));
            }
        }
    }
    return s;
}

struct Text {
    std::string bytes;
    int32_t code;  /* code page of the source text; PG_UTF8 for UTF-8 */

    /* The first whole characters within n bytes. */
    int64_t prefix(int64_t n) const
    {
        uint32_t chars = 0, len = 0;
        // Both branches return a length in bytes; the character count is dropped. Without this
        // trim a size that splits a character, such as 64 falling after a lead byte, would make
        // iconv fail on incomplete input.
        if (code == PG_UTF8) {
            uint64_t c = 0;
            int64_t l = 0;
            zq_utf8_char_number(bytes.data(), n, &c, &l);
            return l;
        }
        zq_get_valid_chars(bytes.data(), static_cast<int32_t>(n), code, &chars, &len);
        return len;
    }
};

const Text& gbk_text()
{
    // Built on the first call and kept, so the converters compared share one text. The benchmarks
    // ask for it before their timed loop.
    static const Text t{random_text(LUmapGBK, PG_GBK, 1), PG_GBK};
    return t;
}

const Text& big5_text()
{
    static const Text t{random_text(LUmapBIG5, PG_BIG5, 2), PG_BIG5};
    return t;
}

/* The GBK text read as GB18030: the two-byte codes that make up most
   Chinese text. */
const Text& gb18030_text()
{
    static const Text t{gbk_text().bytes, PG_GB18030};
    return t;
}

const Text& utf8_text()
{
    // Converted from the GBK text, so both directions work on the same characters.
    static const Text t = [] {
        const Text& g = gbk_text();
        // A two-byte GBK code takes at most three bytes in UTF-8 and ASCII stays at one, so double
        // the size is enough; the unused tail is cut off below.
        std::string out(g.bytes.size() * 2, '\0');
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        zq_LocalToUtf(g.bytes.data(), static_cast<int64_t>(g.bytes.size()), PG_GBK, out.data(),
                      static_cast<int64_t>(out.size()), &chars, &used, &written);
        out.resize(static_cast<size_t>(written));
        return Text{out, PG_UTF8};
    }();
    return t;
}

enum class Way { GbkToUtf8, Utf8ToGb18030, Big5ToUtf8, Gb18030ToUtf8 };

const Text& text_of(Way w)
{
    return w == Way::GbkToUtf8       ? gbk_text()
           : w == Way::Big5ToUtf8    ? big5_text()
           : w == Way::Gb18030ToUtf8 ? gb18030_text()
                                     : utf8_text();
}

// The direction is a template argument, so each one is registered as a benchmark of its own.
template <Way W>
void BM_Ours(benchmark::State& state)
{
    const Text& t = text_of(W);
    const int64_t n = t.prefix(state.range(0));
    // Two input bytes become at most four output bytes in these directions, so the buffer never
    // has to grow inside the loop.
    std::vector<char> out(static_cast<size_t>(n) * 2 + 16);
    for (auto _ : state) {
        uint64_t chars;
        int64_t used, written;
        // From UTF-8 the code page names the target; otherwise t.code names the source, which is
        // all that separates the GB18030 run from the GBK one.
        int32_t rc = W == Way::Utf8ToGb18030
                         ? zq_UtfToLocal(t.bytes.data(), n, PG_GB18030, out.data(),
                                         static_cast<int64_t>(out.size()), &chars, &used, &written)
                         : zq_LocalToUtf(t.bytes.data(), n, t.code, out.data(),
                                         static_cast<int64_t>(out.size()), &chars, &used, &written);
        if (rc != 0) {
            state.SkipWithError("conversion failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Input bytes are counted, not output, so the converters' rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

const char* iconv_from(Way w)
{
    return w == Way::GbkToUtf8       ? "GBK"
           : w == Way::Big5ToUtf8    ? "BIG5-HKSCS"
           : w == Way::Gb18030ToUtf8 ? "GB18030"
                                     : "UTF-8";
}

const char* iconv_to(Way w)
{
    return w == Way::Utf8ToGb18030 ? "GB18030" : "UTF-8";
}

template <Way W>
void BM_Iconv(benchmark::State& state)
{
    const Text& t = text_of(W);
    const int64_t n = t.prefix(state.range(0));
    std::vector<char> out(static_cast<size_t>(n) * 2 + 16);
    // iconv_open takes the target first and the source second.
    iconv_t h = iconv_open(iconv_to(W), iconv_from(W));
    for (auto _ : state) {
        // The handle is reused, so this call puts it back in its initial state before each pass.
        iconv(h, nullptr, nullptr, nullptr, nullptr);
        // iconv advances the pointers and lowers the counts, so all four are set afresh each pass.
        // The cast only suits its signature; the input is not written.
        char* in = const_cast<char*>(t.bytes.data());
        size_t in_left = static_cast<size_t>(n);
        char* o = out.data();
        size_t o_left = out.size();
        if (iconv(h, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

#ifdef ZIZ_HAVE_ICU
const char* icu_from(Way w)
{
    return w == Way::GbkToUtf8       ? "windows-936"
           : w == Way::Big5ToUtf8    ? "Big5-HKSCS"
           : w == Way::Gb18030ToUtf8 ? "gb18030"
                                     : "UTF-8";
}

template <Way W>
void BM_Icu(benchmark::State& state)
{
    const Text& t = text_of(W);
    const int64_t n = t.prefix(state.range(0));
    std::vector<char> out(static_cast<size_t>(n) * 2 + 16);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* from = ucnv_open(icu_from(W), &err);
    UConverter* to = ucnv_open(W == Way::Utf8ToGb18030 ? "gb18030" : "UTF-8", &err);
    // ICU converts by way of UTF-16; this buffer holds one chunk at a time, so it need not grow
    // with the text.
    std::vector<UChar> pivot(1024);
    for (auto _ : state) {
        char* o = out.data();
        const char* in = t.bytes.data();
        // Equal source and target pointers mark the pivot as empty at the start.
        UChar* ps = pivot.data();
        UChar* pt = pivot.data();
        // ICU calls return at once when handed a failure code, so it is cleared before each pass.
        err = U_ZERO_ERROR;
        // The two true arguments reset both converters and mark the input as complete.
        ucnv_convertEx(to, from, &o, out.data() + out.size(), &in, in + n, pivot.data(), &ps,
                       &pt, pivot.data() + pivot.size(), true, true, &err);
        if (U_FAILURE(err)) {
            state.SkipWithError("ICU failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(from);
    ucnv_close(to);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
#endif

// The same sizes for every converter, so that rows can be compared; none may exceed kBig.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(4 << 10)->Arg(32 << 10)->Arg(kBig);
}

BENCHMARK(BM_Ours<Way::GbkToUtf8>)->Apply(sizes);
BENCHMARK(BM_Iconv<Way::GbkToUtf8>)->Apply(sizes);
BENCHMARK(BM_Ours<Way::Utf8ToGb18030>)->Apply(sizes);
BENCHMARK(BM_Iconv<Way::Utf8ToGb18030>)->Apply(sizes);
BENCHMARK(BM_Ours<Way::Big5ToUtf8>)->Apply(sizes);
BENCHMARK(BM_Iconv<Way::Big5ToUtf8>)->Apply(sizes);
BENCHMARK(BM_Ours<Way::Gb18030ToUtf8>)->Apply(sizes);
BENCHMARK(BM_Iconv<Way::Gb18030ToUtf8>)->Apply(sizes);
#ifdef ZIZ_HAVE_ICU
BENCHMARK(BM_Icu<Way::GbkToUtf8>)->Apply(sizes);
BENCHMARK(BM_Icu<Way::Utf8ToGb18030>)->Apply(sizes);
BENCHMARK(BM_Icu<Way::Big5ToUtf8>)->Apply(sizes);
BENCHMARK(BM_Icu<Way::Gb18030ToUtf8>)->Apply(sizes);
#endif

}  // namespace
