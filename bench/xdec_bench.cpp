/* Decimal add, multiply and divide on 10-, 20- and 38-digit operands (half
   of the digits after the point), beside the same operations on the scaled
   integers: __int128 where the result fits, GMP's mpz always. Division
   produces 40 significant digits on both sides: mpz divides the dividend
   scaled by 10^40. */
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

#include "scalar/xdec.h"
#include "scalar/xdec_arith.h"

namespace {

// Times one arithmetic operation per loop pass over a ring of prepared operand pairs, so that the
// decimal code and its integer references work on the same numbers. data() builds the pairs for a
// digit count on first use, in each form the benchmarks need, and they fetch them before their
// timed loops begin. Both operands of a pair carry the same scale, which lets the references use
// the bare integers. The pair count is a power of two, so wrapping the index costs little.
constexpr int kPairs = 256;

/* The record of digits x 10^-scale, built from the stored-form rules. */
xdec make(const std::string& digits, int scale)
{
    std::string d = digits;
    int exp = -scale;
    // Trailing zeros move into the exponent; the size check leaves at least one digit.
    while (d.size() > 1 && d.back() == '0') {
        d.pop_back();
        exp++;
    }
    const int adj = exp + static_cast<int>(d.size()) - 1;
    // This is adj / 2 rounded down, which plain integer division would not give below zero: adj =
    // -1 gives -1 and adj = -3 gives -2.
    const int w = adj >= 0 ? adj / 2 : -((1 - adj) / 2);
    // Digits are paired outward from the decimal point, so a first digit at an even power is the
    // low half of its pair and needs a zero before it; the next check fills up the last pair.
    // "1234567890" at scale 5 becomes "123456789" with exp -4, adj 4 and w 2, then 01 23 45 67 89,
    // stored as 195, 2, 24, 46, 68, 90.
    if (adj % 2 == 0) {
        d = "0" + d;
    }
    if ((exp % 2 + 2) % 2 != 0) {
        d += "0";
    }
    uint8_t b[XDEC_REC_MAX_LEN];
    uint32_t n = 0;
    b[n++] = static_cast<uint8_t>(193 + w);
    for (size_t i = 0; i < d.size(); i += 2) {
        b[n++] = static_cast<uint8_t>((d[i] - '0') * 10 + (d[i + 1] - '0') + 1);
    }
    xdec x;
    xdec_move_from_nrec(nullptr, &x, b, n);
    return x;
}

struct operands {
    std::vector<xdec> xa, xb;
    std::vector<std::string> sa, sb;
    std::vector<__int128> ia, ib;
    // mpz_t is an array type and cannot be copied into a vector with push_back, so data()
    // allocates plain arrays.
    mpz_t* za;
    mpz_t* zb;
    mpz_t* za_scaled;
};

std::string random_digits(std::mt19937_64& rng, int n)
{
    std::string s(1, static_cast<char>('1' + rng() % 9));
    for (int i = 1; i < n; i++) {
        s += static_cast<char>('0' + rng() % 10);
    }
    return s;
}

__int128 to_int128(const std::string& s)
{
    // 38 digits are the limit: 10^38 - 1 is below 2^127, about 1.7 x 10^38, while 39 digits can
    // overflow.
    __int128 v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
    }
    return v;
}

const operands& data(int digits)
{
    static operands sets[3];
    // Any count other than 10 and 20 lands in the third set, and the first such count fills it, so
    // one run can use a single count of that kind.
    const int k = digits == 10 ? 0 : (digits == 20 ? 1 : 2);
    operands& o = sets[k];
    if (o.xa.empty()) {
        std::mt19937_64 rng(static_cast<uint64_t>(digits));
        o.za = new mpz_t[kPairs];
        o.zb = new mpz_t[kPairs];
        o.za_scaled = new mpz_t[kPairs];
        for (int i = 0; i < kPairs; i++) {
            o.sa.push_back(random_digits(rng, digits));
            o.sb.push_back(random_digits(rng, digits));
            o.xa.push_back(make(o.sa.back(), digits / 2));
            o.xb.push_back(make(o.sb.back(), digits / 2));
            o.ia.push_back(digits <= 38 ? to_int128(o.sa.back()) : 0);
            o.ib.push_back(digits <= 38 ? to_int128(o.sb.back()) : 0);
            mpz_init_set_str(o.za[i], o.sa.back().c_str(), 10);
            mpz_init_set_str(o.zb[i], o.sb.back().c_str(), 10);
            mpz_init(o.za_scaled[i]);
            // Scaling here keeps its cost out of the timed division. Both operands have the same
            // digit count, so a / b lies between 0.1 and 10 and the scaled quotient has 40 or 41
            // digits.
            mpz_ui_pow_ui(o.za_scaled[i], 10, 40);
            mpz_mul(o.za_scaled[i], o.za_scaled[i], o.za[i]);
        }
    }
    return o;
}

using xdec_op = int32_t (*)(const xdec*, const xdec*, xdec*);

template <xdec_op Op>
void BM_Xdec(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    xdec out;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Op(&o.xa[i], &o.xb[i], &out));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kPairs;
    }
}

using quotient_way = int32_t (*)(const xdec*, const xdec*, uint8_t*, int32_t*);

/* One way of finding the quotient groups alone, on the same operands. */
template <quotient_way Way>
void BM_QuotientWay(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    uint8_t buf[XDEC_WORK_SIZE];
    int32_t weight = 0;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Way(&o.xa[i], &o.xb[i], buf, &weight));
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kPairs;
    }
}

void BM_Int128Add(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        __int128 r = o.ia[i] + o.ib[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
}

/* Products of two 10-digit integers fit; 20 digits do not. */
void BM_Int128Mul(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        __int128 r = o.ia[i] * o.ib[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
}

/* 10-digit dividend scaled by 10^28 stays inside 128 bits: a 28-digit
   quotient, the most the type gives. */
void BM_Int128Div(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    // 10^28 does not fit a 64-bit literal, so the factor is built by multiplication.
    __int128 scale = 1;
    for (int k = 0; k < 28; k++) {
        scale *= 10;
    }
    std::vector<__int128> a(kPairs);
    for (int k = 0; k < kPairs; k++) {
        a[k] = o.ia[k] * scale;
    }
    int i = 0;
    for (auto _ : state) {
        __int128 num = a[i];
        benchmark::DoNotOptimize(num);
        __int128 r = num / o.ib[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
}

void BM_MpzAdd(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    mpz_t r;
    // r keeps the limbs it has grown, so after the first passes the loop times arithmetic rather
    // than allocation.
    mpz_init(r);
    int i = 0;
    for (auto _ : state) {
        mpz_add(r, o.za[i], o.zb[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
    mpz_clear(r);
}

void BM_MpzMul(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    mpz_t r;
    mpz_init(r);
    int i = 0;
    for (auto _ : state) {
        mpz_mul(r, o.za[i], o.zb[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
    mpz_clear(r);
}

void BM_MpzDiv(benchmark::State& state)
{
    const operands& o = data(static_cast<int>(state.range(0)));
    mpz_t r;
    mpz_init(r);
    int i = 0;
    for (auto _ : state) {
        mpz_tdiv_q(r, o.za_scaled[i], o.zb[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
    mpz_clear(r);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Xdec, xdec_add)->Name("BM_XdecAdd")->Arg(10)->Arg(20)->Arg(38);
// There is no 38-digit run because two such integers can add up to almost 2 x 10^38, past the
// range of __int128.
BENCHMARK(BM_Int128Add)->Arg(10)->Arg(20);
BENCHMARK(BM_MpzAdd)->Arg(10)->Arg(20)->Arg(38);
BENCHMARK_TEMPLATE(BM_Xdec, xdec_mul)->Name("BM_XdecMul")->Arg(10)->Arg(20)->Arg(38);
BENCHMARK(BM_Int128Mul)->Arg(10);
BENCHMARK(BM_MpzMul)->Arg(10)->Arg(20)->Arg(38);
BENCHMARK_TEMPLATE(BM_Xdec, xdec_div)->Name("BM_XdecDiv")->Arg(10)->Arg(20)->Arg(38);
BENCHMARK(BM_Int128Div)->Arg(10);
BENCHMARK(BM_MpzDiv)->Arg(10)->Arg(20)->Arg(38);
BENCHMARK_TEMPLATE(BM_QuotientWay, xdec_div_get_quotient_int64)->Name("BM_QuotientInt64")->Arg(10);
BENCHMARK_TEMPLATE(BM_QuotientWay, xdec_div_get_quotient_ex)->Name("BM_QuotientLimbs")->Arg(10)->Arg(20)->Arg(38);
