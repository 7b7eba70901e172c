/* A million DEC(10,2) values into the numeric structure: our single road
   (one dispatcher call per stored value) and batch road (runs of 1,000 rows
   of a column of decimals) beside a direct build of the structure, whose
   16 value bytes come from the decimal's digits through an __int128; and
   number text read into a double, short and long, beside strtod and
   std::from_chars. */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "convert/cnvt_frame.h"
#include "scalar/float_text.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"

namespace {

// Values per column, and so the length of each output array in this file.
constexpr uint32_t kRun = 1000;
constexpr uint32_t kRuns = 1000;

// Holds the same 1,000 decimals twice: as xdec elements, read by the batch road and by direct, and
// as stored records, read by the single road. data and col point into the object's own vectors, so
// a copy would refer to the original's memory.
struct Decimals {
    std::vector<xdec> values;
    std::vector<std::vector<uint8_t>> stored;
    std::vector<uint8_t> states;
    coldata data{};
    bdta_col col{};

    Decimals()
    {
        std::mt19937_64 rng(27);
        for (uint32_t i = 0; i < kRun; ++i) {
            const int64_t cents = static_cast<int64_t>(rng() % 2000000000000ull) - 1000000000000;
            xdec x;
            // The scale of 2 places the decimal point, so 12345 cents become 123.45.
            xdec_from_dec_int64(&x, cents, 2);
            values.push_back(x);
            // Written into a buffer of the maximum size, then cut to the n bytes used, because the
            // single road passes the vector's size as the value's length.
            std::vector<uint8_t> rec(XDEC_REC_MAX_LEN + 2);
            uint32_t n = 0;
            xdec_write_to_rec(nullptr, &x, rec.data(), &n);
            rec.resize(n);
            stored.push_back(rec);
        }
        states.assign(kRun, BDTA_STATE_VALUE);
        data.capacity = kRun;
        data.states = states.data();
        // Taken after the loop, since each push_back may move the vector's storage.
        data.values = values.data();
        col.all_present = 1;
        col.data = &data;
    }
};

// Built on first use and then shared, so the three decimal benchmarks convert identical values.
// They call this before their timed loops, which keeps the building out of the measurement.
const Decimals& decimals()
{
    static const Decimals d;
    return d;
}

// zone.cnvt_info refers to this object's own cnvt, so a Zone must stay where it was built.
struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    Zone()
    {
        std::memcpy(zone.nls_chars, ".,", 3);
        zone.cnvt_info = &cnvt;
        zone.nul_term = 1;
    }
};

// The second and third numbers are the precision 10 and the scale 2.
const zpi_dtype_info kDec{9, 10, 2, nullptr, 0};

void BM_DecToNumericSingle(benchmark::State& state)
{
    const Decimals& d = decimals();
    Zone z;
    zpi_numeric out[kRun];
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            for (uint32_t i = 0; i < kRun; ++i) {
                // Outputs of the call, set afresh for each value and not read afterwards.
                int32_t used = 0;
                int64_t written = 0, full = 0;
                zpi_dtype2ctype(&kDec, d.stored[i].data(), static_cast<uint32_t>(d.stored[i].size()),
                                ZSQL_C_NUMERIC, &out[i], sizeof out[i], &z.zone, 1, &used,
                                &written, &full);
            }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}
BENCHMARK(BM_DecToNumericSingle)->Unit(benchmark::kMillisecond);

void BM_DecToNumericBatch(benchmark::State& state)
{
    const Decimals& d = decimals();
    Zone z;
    std::vector<zpi_numeric> out(kRun);
    std::vector<int64_t> ind(kRun);
    std::vector<uint8_t> flags(kRun);
    // One array serves both the second and third pointer places, and the last place is null.
    zpi_bind_buf buf{out.data(), sizeof(zpi_numeric), ind.data(), ind.data(), nullptr};
    // Zeroed except for the row flags with their capacity and the column number, so this run
    // passes no diagnostic area.
    zpi_row_err_info err{};
    err.err_flags = flags.data();
    err.err_flags_cap = kRun;
    err.col_no = -1;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            zpi_dtype2ctype_ex(&kDec, &d.col, 0, kRun, ZSQL_C_NUMERIC, &z.zone, nullptr, nullptr,
                               &buf, &err);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}
BENCHMARK(BM_DecToNumericBatch)->Unit(benchmark::kMillisecond);

/* The reference: the same structure straight from the decimal's digits,
   with no text between. */
void direct(const xdec& x, zpi_numeric* n)
{
    char digits[2 * XDEC_MAX_GROUPS + 2];
    int32_t point = 0;
    // point counts the digits before the decimal point. For 123.45 the digits are "12345" with
    // point 3, which gives v = 12345 and scale 2.
    const int32_t count = xdec_get_digits(&x, digits, &point);
    unsigned __int128 v = 0;
    for (int32_t i = 0; i < count; ++i)
        v = v * 10 + static_cast<unsigned>(digits[i] - '0');
    // With point beyond the last digit the scale is 0 and the loop below appends the missing
    // zeros: "12" with point 4 becomes 1200.
    const int32_t scale = count - point > 0 ? count - point : 0;
    for (int32_t i = count; i < point; ++i)
        v *= 10;
    // One is added when ndigits equals rscale: 2 and 2 give a precision of 3.
    n->precision = static_cast<uint8_t>(x.ndigits + (x.ndigits == x.rscale ? 1 : 0));
    n->scale = static_cast<int8_t>(scale);
    // 1 stands for plus and 0 for minus, and zero counts as plus.
    n->sign = x.sign == XDEC_SIGN_NEG ? 0 : 1;
    // The lowest byte goes first: 12345 is 0x3039, so val[0] is 0x39, val[1] is 0x30 and the rest
    // are 0.
    for (int k = 0; k < 16; ++k)
        n->val[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Starts from the xdec elements, as the batch road does, and so includes no decoding of stored
// records.
void BM_DecToNumericDirectInt128(benchmark::State& state)
{
    const Decimals& d = decimals();
    zpi_numeric out[kRun];
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            for (uint32_t i = 0; i < kRun; ++i)
                direct(d.values[i], &out[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}
BENCHMARK(BM_DecToNumericDirectInt128)->Unit(benchmark::kMillisecond);

/* ---- number text into a double ---- */

std::vector<std::string> texts(bool long_ones)
{
    // A fixed seed repeats the sequence, but the order of the rng() calls within one expression is
    // left to the compiler, so builds may produce different texts.
    std::mt19937_64 rng(38);
    std::vector<std::string> t;
    for (uint32_t i = 0; i < kRun; ++i) {
        // Short texts have at most 10 characters, such as "123456.789".
        std::string s = std::to_string(rng() % 1000000) + "." + std::to_string(rng() % 1000);
        // Long texts carry up to 49 digits and an exponent from -20 to 19. That is far more than
        // the 17 digits that identify a double, yet well inside its range.
        if (long_ones)
            s = std::to_string(rng()) + std::to_string(rng() % 1000000000) + "." +
                std::to_string(rng()) + "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
        t.push_back(s);
    }
    return t;
}

// Road picks the reader at compile time, so no branch on it remains in the loop: 0 is our reader,
// 1 strtod and 2 from_chars.
template <int Road>
void BM_TextToDouble(benchmark::State& state)
{
    const std::vector<std::string> t = texts(state.range(0) != 0);
    // Summing uses each result, so no conversion can be dropped. The addition costs all three
    // roads the same.
    double sum = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            for (const std::string& s : t) {
                double v = 0;
                if constexpr (Road == 0)
                    zq_double_from_char_with_nls(s.data(), static_cast<uint32_t>(s.size()), &v, 0,
                                                 '.');
                else if constexpr (Road == 1)
                    v = std::strtod(s.c_str(), nullptr);
                else
                    std::from_chars(s.data(), s.data() + s.size(), v);
                sum += v;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}
// The template argument is the road; Arg(0) gives short texts and Arg(1) long ones.
BENCHMARK_TEMPLATE(BM_TextToDouble, 0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TextToDouble, 1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TextToDouble, 2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
