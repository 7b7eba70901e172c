/* Value casts, a million at a time: text to INTEGER and back, text to
   DEC(18,4), DOUBLE to DEC, DEC to text and text to TIMESTAMP through the
   cast dispatcher, beside the landed reader or printer alone and beside
   std::from_chars, std::to_chars and snprintf; and the comparison type of
   two descriptors beside a bare matrix lookup. */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datefmt/dfm_literal.h"
#include "os/mem_obj.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "types/int_text.h"
#include "types/nstr.h"
#include "types/typ_cast.h"
#include "types/typ_cmp.h"

namespace {

// Values in each prepared input. One benchmark iteration goes through all of them, and the item
// count makes the reported rate one per value.
constexpr int kValues = 1000;

// Storage for a value of whichever type a cast reads or writes, with d as the general view handed
// to the dispatcher. raw guarantees at least 96 bytes and gives byte access to a result of unknown
// type.
union Node {
    dop_data d;
    dop_int i;
    dop_double f;
    dop_dec x;
    dop_time t;
    dop_nstr s;
    uint8_t raw[96];
};

// Fields not given here are zeroed, so no descriptor carries stray values into a cast.
ntype desc(uint16_t code, uint16_t len = 0, uint16_t scale = 0)
{
    ntype d{};
    d.code = code;
    d.len = len;
    d.scale = scale;
    return d;
}

/* Strings kept inline: the texts are short. */
std::vector<Node> texts(const std::vector<std::string>& in)
{
    std::vector<Node> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out[i].s.flag = DOP_FLAG_VALUE;
        out[i].s.len = static_cast<uint32_t>(in[i].size());
        // There is no length check, so every text must fit in inline_data. The longest made here
        // are the timestamps, at 26 characters.
        std::memcpy(out[i].s.inline_data, in[i].data(), in[i].size());
        // The node points into itself. Copying a node, or growing the vector, would leave data
        // aimed at the old place; returning the vector is fine because its elements stay where
        // they are.
        out[i].s.data = out[i].s.inline_data;
    }
    return out;
}

// The cast of each draw to int32_t makes about half the values negative; the longest possible text
// has 11 characters, as in -2147483648.
std::vector<std::string> ints()
{
    std::mt19937 rng(5);
    std::vector<std::string> v;
    for (int i = 0; i < kValues; ++i)
        v.push_back(std::to_string(static_cast<int32_t>(rng())));
    return v;
}

// At most 14 digits before the point and 4 after it, which just fits DEC(18,4). The fraction is
// not padded: a remainder of 7 gives ".7", not ".0007", so the number of decimals varies.
std::vector<std::string> decs()
{
    std::mt19937_64 rng(7);
    std::vector<std::string> v;
    for (int i = 0; i < kValues; ++i)
        v.push_back(std::to_string(rng() % 100000000000000ull) + "." +
                    std::to_string(rng() % 10000));
    return v;
}

/* Casts every node of src from one type to another, a run at a time. */
void cast_all(benchmark::State& st, std::vector<Node>& src, const ntype& from, const ntype& to)
{
    Node out{};
    for (auto _ : st)
        for (auto& n : src) {
            // Set again before every cast, because out is reused and an earlier result may have
            // overwritten the pointer. No memory object is passed to the cast, so a text result
            // relies on this inline buffer.
            out.s.data = out.s.inline_data;
            dop_data_cast_ex(nullptr, nullptr, &from, &to, &n.d, &out.d);
            // Reading one byte of the result keeps the compiler from treating the cast's output as
            // unused.
            benchmark::DoNotOptimize(out.raw[8]);
        }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(src.size()));
}

// The full path: descriptors, dispatcher and nodes. The two benchmarks after it parse the same
// texts, since ints() starts from a fixed seed.
void BM_TextToIntCast(benchmark::State& st)
{
    auto src = texts(ints());
    const ntype v = desc(NTYPE_VARCHAR, 40), i4 = desc(NTYPE_INT, 4);
    cast_all(st, src, v, i4);
}

// Calls the number reader directly on the strings, so its distance from the cast figure is the
// cost of dispatch and of storing the result.
void BM_TextToIntReader(benchmark::State& st)
{
    auto src = ints();
    for (auto _ : st)
        for (auto& s : src) {
            int32_t code = 0;
            benchmark::DoNotOptimize(nstr_to_lint64(s.data(), static_cast<uint32_t>(s.size()), &code));
        }
    st.SetItemsProcessed(st.iterations() * kValues);
}

void BM_TextToIntFromChars(benchmark::State& st)
{
    auto src = ints();
    for (auto _ : st)
        for (auto& s : src) {
            // Every text came from an int32_t, so from_chars meets no overflow and v is set each
            // time.
            int32_t v = 0;
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    st.SetItemsProcessed(st.iterations() * kValues);
}

void BM_IntToTextCast(benchmark::State& st)
{
    std::vector<Node> src(kValues);
    // The two reference benchmarks below start from this same seed, so all three print identical
    // numbers.
    std::mt19937 rng(9);
    for (auto& n : src) {
        n.i.flag = DOP_FLAG_VALUE;
        n.i.val = static_cast<int32_t>(rng());
    }
    const ntype v = desc(NTYPE_VARCHAR, 40), i4 = desc(NTYPE_INT, 4);
    cast_all(st, src, i4, v);
}

void BM_IntToTextToChars(benchmark::State& st)
{
    std::mt19937 rng(9);
    std::vector<int32_t> src(kValues);
    for (auto& v : src)
        v = static_cast<int32_t>(rng());
    // Ample for the longest INTEGER text, 11 characters, and for the terminating zero that
    // snprintf adds but to_chars does not.
    char buf[16];
    for (auto _ : st)
        for (int32_t v : src) {
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            // Only the end pointer is handed over, as to_chars returns the end of the text rather
            // than its length.
            benchmark::DoNotOptimize(r.ptr);
        }
    st.SetItemsProcessed(st.iterations() * kValues);
}

void BM_IntToTextSnprintf(benchmark::State& st)
{
    std::mt19937 rng(9);
    std::vector<int32_t> src(kValues);
    for (auto& v : src)
        v = static_cast<int32_t>(rng());
    char buf[16];
    // Here the format string is interpreted again for each value, a cost that to_chars does not
    // have.
    for (auto _ : st)
        for (int32_t v : src)
            benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%d", v));
    st.SetItemsProcessed(st.iterations() * kValues);
}

// The target's precision and scale match what decs() produces, so the values need no rounding.
void BM_TextToDecCast(benchmark::State& st)
{
    auto src = texts(decs());
    const ntype v = desc(NTYPE_VARCHAR, 40), d = desc(NTYPE_DEC, 18, 4);
    cast_all(st, src, v, d);
}

void BM_TextToDecReader(benchmark::State& st)
{
    auto src = decs();
    // One result object is overwritten by each text. Precision 18 and scale 4 are passed as plain
    // arguments here, where the cast takes them from the descriptor.
    xdec x;
    for (auto _ : st)
        for (auto& s : src)
            benchmark::DoNotOptimize(xdec_from_char_with_len_prec(
                nullptr, s.data(), static_cast<uint32_t>(s.size()), 18, 4, '.', &x));
    st.SetItemsProcessed(st.iterations() * kValues);
}

void BM_DoubleToDecCast(benchmark::State& st)
{
    std::vector<Node> src(kValues);
    std::mt19937_64 rng(11);
    for (auto& n : src) {
        n.f.flag = DOP_FLAG_VALUE;
        // Gives values from 0 to 999999.999: a draw of 123456789 becomes 123456.789. Most such
        // values have no exact binary form, so the conversion has to settle on a decimal result.
        n.f.val = static_cast<double>(rng() % 1000000000) / 1000.0;
    }
    const ntype dbl = desc(NTYPE_DOUBLE, 8), d = desc(NTYPE_DEC, 18, 4);
    cast_all(st, src, dbl, d);
}

void BM_DecToTextCast(benchmark::State& st)
{
    auto in = decs();
    std::vector<Node> src(kValues);
    for (int i = 0; i < kValues; ++i) {
        src[i].x.flag = DOP_FLAG_VALUE;
        // The texts are parsed into decimals before timing starts, so only the way back to text is
        // measured.
        xdec_from_char_with_len_prec(nullptr, in[i].data(), static_cast<uint32_t>(in[i].size()),
                                     18, 4, '.', &src[i].x.val);
    }
    const ntype d = desc(NTYPE_DEC, 18, 4), v = desc(NTYPE_VARCHAR, 60);
    cast_all(st, src, d, v);
}

void BM_DecToTextPrinter(benchmark::State& st)
{
    auto in = decs();
    std::vector<xdec> src(kValues);
    for (int i = 0; i < kValues; ++i)
        xdec_from_char_with_len_prec(nullptr, in[i].data(), static_cast<uint32_t>(in[i].size()),
                                     18, 4, '.', &src[i]);
    // Sized by the printer's own constant; each value overwrites the text of the one before.
    char buf[XDEC_TO_CHAR_SIZE];
    for (auto _ : st)
        for (auto& x : src) {
            uint32_t n = 0;
            benchmark::DoNotOptimize(xdec_to_char(&x, buf, sizeof buf, &n));
        }
    st.SetItemsProcessed(st.iterations() * kValues);
}

// Days stop at 28, so every month and year from 1900 to 2099 gives a valid date. The fields are
// zero-padded to a constant 26 characters, which leaves room in the 40-byte buffer.
std::vector<std::string> stamps()
{
    std::mt19937 rng(13);
    auto u = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::vector<std::string> v;
    char buf[40];
    for (int i = 0; i < kValues; ++i) {
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%06u", 1900 + u(200),
                      1 + u(12), 1 + u(28), u(24), u(60), u(60), u(1000000));
        v.push_back(buf);
    }
    return v;
}

// The target descriptor has scale 6, matching the six fraction digits of every text.
void BM_TextToTimestampCast(benchmark::State& st)
{
    auto src = texts(stamps());
    const ntype v = desc(NTYPE_VARCHAR, 40), ts = desc(NTYPE_DATETIME, 8, 6);
    cast_all(st, src, v, ts);
}

void BM_TextToTimestampReader(benchmark::State& st)
{
    auto src = stamps();
    zqtime t{};
    for (auto _ : st)
        for (auto& s : src) {
            // The fraction comes back apart from the time itself, and is reset for each text so no
            // value carries over.
            uint32_t frac = 0;
            benchmark::DoNotOptimize(zqtime_from_char_ex2(
                nullptr, s.data(), static_cast<uint32_t>(s.size()), NTYPE_DATETIME, &t, &frac));
        }
    st.SetItemsProcessed(st.iterations() * kValues);
}

// Measures choosing a comparison type from two full descriptors, length and scale included.
void BM_CmpType(benchmark::State& st)
{
    const ntype pairs[][2] = {{desc(7, 4), desc(2, 10)}, {desc(9, 10, 2), desc(9, 12, 5)},
                              {desc(16, 8, 6), desc(14, 3)}, {desc(8, 8), desc(11, 8)}};
    ntype res;
    for (auto _ : st)
        for (auto& p : pairs)
            benchmark::DoNotOptimize(ntype_of_cmp(nullptr, &p[0], &p[1], &res));
    // The factor is the number of pairs in the array and has to change along with it.
    st.SetItemsProcessed(st.iterations() * 4);
}

void BM_CmpMatrixLookup(benchmark::State& st)
{
    // The same type codes in the same order as the pairs in BM_CmpType, without length and scale,
    // so the gap between the two figures is the work done beyond the table look-up.
    const uint16_t pairs[][2] = {{7, 2}, {9, 9}, {16, 14}, {8, 11}};
    for (auto _ : st)
        for (auto& p : pairs)
            benchmark::DoNotOptimize(ntype_cmp_map[p[0]][p[1]]);
    st.SetItemsProcessed(st.iterations() * 4);
}

}  // namespace

// Each cast is registered next to its direct counterparts, so the figures to be compared appear
// together in the output.
BENCHMARK(BM_TextToIntCast);
BENCHMARK(BM_TextToIntReader);
BENCHMARK(BM_TextToIntFromChars);
BENCHMARK(BM_IntToTextCast);
BENCHMARK(BM_IntToTextToChars);
BENCHMARK(BM_IntToTextSnprintf);
BENCHMARK(BM_TextToDecCast);
BENCHMARK(BM_TextToDecReader);
BENCHMARK(BM_DoubleToDecCast);
BENCHMARK(BM_DecToTextCast);
BENCHMARK(BM_DecToTextPrinter);
BENCHMARK(BM_TextToTimestampCast);
BENCHMARK(BM_TextToTimestampReader);
BENCHMARK(BM_CmpType);
BENCHMARK(BM_CmpMatrixLookup);
