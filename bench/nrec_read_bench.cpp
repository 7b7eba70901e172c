/* Reading stored records field by field beside a memcpy of the same
   records: 3 INTEGER fields, 20 mixed fields (INTEGER, BIGINT, DATE and
   VARCHARs of 0 to 60 bytes, some NULL), and 10 base fields followed by 10
   later-added ones, half of the records stopping early. */
#include <benchmark/benchmark.h>

#include "nrec_bench_util.h"

#include <cstring>
#include <random>
#include <vector>

#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRecs = 4096;

struct BenchSet {
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    nrec_desc d{};
    std::vector<Bytes> recs;
};

/* Records of the given types: fixed fields filled, varying ones of random
   length, NULL one time in eight; later-added fields stop at random. */
BenchSet make_set(const std::vector<uint16_t>& types, uint16_t n_napp)
{
    BenchSet s;
    for (uint16_t i = 0; i < types.size(); ++i) {
        nrec_fld f{};
        f.type.code = types[i];
        f.type.len = 100;
        f.rec_pos = i;
        f.rec_off = NREC_NO_OFFSET;
        f.dflt_len = NREC_NO_DEFAULT;
        s.flds.push_back(f);
        s.pos.push_back(i);
    }
    s.d.n_flds = static_cast<uint16_t>(types.size());
    s.d.n_napp = n_napp;
    s.d.flds = s.flds.data();
    s.d.pos_fld = s.pos.data();
    std::mt19937 rng(55);
    for (uint32_t r = 0; r < kRecs; ++r) {
        Bytes rec(4096, 0);
        uint32_t cur = 2 + nrec_ctl_len(n_napp);
        const uint32_t stop = n_napp + (r % 2 == 0 ? s.d.n_flds - n_napp : rng() % 4);
        for (uint16_t p = 0; p < stop && p < s.d.n_flds; ++p) {
            const bool fixed = nrec_type_is_fixed(types[p]) != 0;
            const bool null = rng() % 8 == 0;
            const uint32_t n = fixed ? nrec_fixed_width(&s.flds[p].type) : rng() % 61;
            if (p >= n_napp) {
                cur += static_cast<uint32_t>(nrec_put_app_hdr(rec.data() + cur, n, null ? 3 : 0));
                cur += null ? 0 : n;
                continue;
            }
            if (null)
                nrec_set_ctl(rec.data(), p, NREC_CTL_NULL);
            if (fixed)
                cur += n;
            else if (!null)
                cur += nrec_put_prefix(rec.data() + cur, n) + n;
        }
        cur += 2 * NREC_U48_LEN;
        rec.resize(cur);
        nrec_put_len(rec.data(), cur);
        s.recs.push_back(rec);
    }
    return s;
}

const BenchSet& set_of(int which)
{
    static const BenchSet three = make_set({NTYPE_INT, NTYPE_INT, NTYPE_INT}, 3);
    static const BenchSet mixed = [] {
        std::vector<uint16_t> t;
        for (int i = 0; i < 5; ++i)
            t.insert(t.end(), {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_DATE});
        return make_set(t, 20);
    }();
    static const BenchSet later = make_set(std::vector<uint16_t>(20, NTYPE_VARCHAR), 10);
    return which == 0 ? three : which == 1 ? mixed : later;
}

void BM_nrec_read_flds(benchmark::State& state)
{
    const BenchSet& s = set_of(static_cast<int>(state.range(0)));
    std::vector<nrec_fld_view> views(s.d.n_flds);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& rec : s.recs) {
            const int32_t rc =
                nrec_read_flds(rec.data(), static_cast<uint32_t>(rec.size()), &s.d, views.data());
            benchmark::DoNotOptimize(rc);
            benchmark::DoNotOptimize(views.data());
            bytes += rec.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_memcpy_records(benchmark::State& state)
{
    nrec_bench_memcpy(state, set_of(static_cast<int>(state.range(0))).recs);
}

}  // namespace

/* 0: 3 INTEGER, 1: 20 mixed, 2: 10 base and 10 later-added. */
BENCHMARK(BM_nrec_read_flds)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_memcpy_records)->Arg(0)->Arg(1)->Arg(2);
