/* Writing rows as stored records and filling tuples back from them, beside
   a memcpy of the same records; the tuple writer beside the batch-row
   writer on the same rows. Three row shapes: 3 INTEGER fields, 20 mixed
   fields (INTEGER, VARCHAR of 0 to 60 bytes, BIGINT, DOUBLE; one value in
   eight NULL), and 10 base VARCHARs followed by 10 later-added ones, half
   of the rows leaving the later ones NULL. The fills locate fields
   through the test host's record hooks, as a host's own would. */
#include <benchmark/benchmark.h>

#include "nrec_bench_util.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "fake_dta_records.h"
#include "params/ini_info.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_nrec.h"
#include "rows/tuple4_space.h"
#include "types/nstr.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Rows in each set, and also the capacity of its batch; each pass of a timed loop handles all of
// them.
constexpr uint32_t kRows = 4096;

// Memory hooks for the library that ignore the context and the call-site arguments and go straight
// to malloc and free.
void* tb_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n); }
void tb_free(mem_ctx*, void*, void* p) { std::free(p); }

// The object is static because the sets hold memory obtained through it and stay alive until the
// program ends.
rt_memobj* tb_mem()
{
    static rt_memobj m = [] {
        rt_memobj o{};
        o.alloc = &tb_alloc;
        o.free = &tb_free;
        o.kind = RT_MEMOBJ_POOL;
        return o;
    }();
    return &m;
}

// One row shape with its data in three forms: tuples, a column batch and finished records. The set
// must not be copied and its vectors must not grow once built: d points into flds and pos, and the
// batch's strings point into texts.
struct TbSet {
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    nrec_desc d{};
    std::vector<tuple4*> tuples;
    bdta* batch = nullptr;
    std::vector<std::string> texts;
    std::vector<Bytes> recs;
};

// Stores one value in both the tuple and the batch, so that the two writers are given the same
// rows.
void tb_value(TbSet& s, uint32_t r, uint16_t c, std::mt19937& rng)
{
    dop_data* node = s.tuples[r]->flds[c];
    coldata* col = s.batch->cols[c].data;
    const uint16_t code = s.flds[c].type.code;
    const bool later = c >= s.d.n_napp;
    // Odd rows leave every later-added column NULL, and the random draw adds one in eight
    // elsewhere. For a later column that makes 1/2 + 1/2 * 1/8, or 9/16 of its values, NULL.
    if ((later && r % 2 == 1) || rng() % 8 == 0) {
        // Only the batch is marked here; the tuple's node keeps the state it had when the tuple
        // was created.
        col->states[r] = 0;
        return;
    }
    col->states[r] = 1;
    if (code == NTYPE_INT) {
        const int32_t v = int32_t(rng());
        reinterpret_cast<dop_int*>(node)->val = v;
        static_cast<int32_t*>(col->values)[r] = v;
    } else if (code == NTYPE_BIGINT) {
        // The shift takes a 32-bit draw to just under 2^52, so most values do not fit in an
        // INTEGER.
        const int64_t v = int64_t(rng()) << 20;
        reinterpret_cast<dop_bigint*>(node)->val = v;
        static_cast<int64_t*>(col->values)[r] = v;
    } else if (code == NTYPE_DOUBLE) {
        const double v = double(rng()) / 7.0;
        reinterpret_cast<dop_double*>(node)->val = v;
        static_cast<double*>(col->values)[r] = v;
    } else {
        // Texts are laid out row by row: with 20 fields, row 2, column 3 is entry 43.
        const std::string& t = s.texts[r * s.d.n_flds + c];
        nstr_assign_const_ex(nullptr, tb_mem(), reinterpret_cast<dop_nstr*>(node),
                             uint32_t(t.size()), reinterpret_cast<const uint8_t*>(t.data()));
        // The batch keeps a pointer to the text, not a copy. This branch returns early, leaving
        // the tuple node, flag included, to nstr_assign_const_ex.
        static_cast<colstr*>(col->values)[r] =
            colstr{uint32_t(t.size()), 0, reinterpret_cast<const uint8_t*>(t.data())};
        return;
    }
    node->flag = DOP_FLAG_VALUE;
}

// Builds the descriptor first, then the values, then a record from each tuple. The set is never
// freed; its callers keep it in a static pointer.
TbSet* make_set(const std::vector<uint16_t>& types, uint16_t n_napp)
{
    auto* s = new TbSet;
    uint32_t fixed_off = 0;
    bool walked = false;
    for (uint16_t i = 0; i < types.size(); ++i) {
        nrec_fld f{};
        f.type.code = types[i];
        f.type.len = 100;
        f.rec_pos = i;
        // A fixed offset is known only up to and including the first variable-length field, since
        // walked is set after that field has been given its own. With 4-byte INTEGERs, three of
        // them get 0, 4 and 8; in the mixed shape the VARCHAR in second place gets 4 and all later
        // fields get NREC_NO_OFFSET.
        f.rec_off = walked ? NREC_NO_OFFSET : uint16_t(fixed_off);
        f.dflt_len = 0;  // an empty default: both writers keep NULLs as E0
        // Static, as the descriptor keeps this address after the function returns.
        static const uint8_t empty = 0;
        f.dflt_val = &empty;
        if (nrec_type_is_fixed(types[i]) != 0)
            fixed_off += nrec_fixed_width(&f.type);
        else
            walked = true;
        s->flds.push_back(f);
        s->pos.push_back(i);
    }
    s->d.n_flds = uint16_t(types.size());
    s->d.n_napp = n_napp;
    // Taken only after the loop, because push_back may move the vector's storage. The layout call
    // needs the finished descriptor, and the tuples below are created from it.
    s->d.flds = s->flds.data();
    s->d.pos_fld = s->pos.data();
    tuple4_desc_layout(&s->d);
    std::mt19937 rng(55);
    // Every column gets an entry, even those that are not text, which keeps the index a plain row
    // * n_flds + column. A text is one letter repeated 0 to 60 times, within the declared length
    // of 100.
    s->texts.resize(size_t{kRows} * types.size());
    for (auto& t : s->texts)
        t.assign(rng() % 61, char('a' + rng() % 26));
    s->batch = bdta3_create_with_col_data(nullptr, tb_mem(), uint16_t(types.size()),
                                          types.data(), kRows);
    s->batch->n_rows = kRows;
    for (uint32_t r = 0; r < kRows; ++r) {
        s->tuples.push_back(tuple4_space_create(nullptr, tb_mem(), &s->d));
        for (uint16_t c = 0; c < s->d.n_flds; ++c)
            tb_value(*s, r, c, rng);
        // A tuple has two nodes beyond its user fields: the row-version data at index n_flds and
        // the row id at n_flds + 1. Both are filled before the tuple is turned into a record.
        reinterpret_cast<dop_rowid*>(s->tuples[r]->flds[s->d.n_flds + 1])->val = {0, 0, r};
        reinterpret_cast<tuple4_mvcc*>(s->tuples[r]->flds[s->d.n_flds])->word1 = 0;
        Bytes rec(NREC_MAX_LEN, 0);
        int32_t code = 0;
        if (tuple4_convert_to_nrec(nullptr, tb_mem(), s->tuples[r], &s->d, rec.data(), &code) ==
            nullptr)
            std::abort();
        // Cut to the length stored in the record, so the fill and memcpy runs count real record
        // bytes and not the full NREC_MAX_LEN buffer.
        rec.resize(nrec_get_len(rec.data()));
        s->recs.push_back(rec);
    }
    return s;
}

// The first call builds all three sets, whichever is asked for. It happens before the timed loops,
// and later calls share the same data.
TbSet& set_of(int which)
{
    static TbSet* three = make_set({NTYPE_INT, NTYPE_INT, NTYPE_INT}, 3);
    static TbSet* mixed = [] {
        std::vector<uint16_t> t;
        for (int i = 0; i < 5; ++i)
            t.insert(t.end(), {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_DOUBLE});
        return make_set(t, 20);
    }();
    static TbSet* later = make_set(std::vector<uint16_t>(20, NTYPE_VARCHAR), 10);
    return which == 0 ? *three : which == 1 ? *mixed : *later;
}

/* The batch writer sizes records by the page. */
void page_size_8k()
{
    // Must run before the first record is written from the batch.
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_GLOBAL_PAGE_SIZE].value, 8192);
}

// Each record overwrites the last in one buffer, so no allocation for the output is timed.
// Throughput is counted in record bytes, read back from the record just written.
void BM_tuple_write(benchmark::State& state)
{
    TbSet& s = set_of(int(state.range(0)));
    Bytes out(NREC_MAX_LEN);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const tuple4* t : s.tuples) {
            int32_t code = 0;
            benchmark::DoNotOptimize(
                tuple4_convert_to_nrec(nullptr, tb_mem(), t, &s.d, out.data(), &code));
            bytes += nrec_get_len(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// Works on the same rows and descriptor as BM_tuple_write, but takes them by row number from the
// column batch.
void BM_batch_write(benchmark::State& state)
{
    page_size_8k();
    TbSet& s = set_of(int(state.range(0)));
    Bytes out(NREC_MAX_LEN);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRows; ++r) {
            int32_t code = 0;
            benchmark::DoNotOptimize(bdta3_convert_to_nrec(nullptr, tb_mem(), s.batch, r, 0, &s.d,
                                                           out.data(), nullptr, r, &code, 0, 0, 1,
                                                           0, nullptr));
            bytes += nrec_get_len(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_tuple_fill(benchmark::State& state)
{
    TbSet& s = set_of(int(state.range(0)));
    // Not referred to again, yet needed: its record hooks have to be in place while the fills
    // below locate their fields.
    ziz_test::FakeRecordHost host;
    // One tuple serves all records; each fill replaces the values of the one before.
    tuple4* t = tuple4_space_create(nullptr, tb_mem(), &s.d);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& rec : s.recs) {
            benchmark::DoNotOptimize(
                tuple4_from_nrec_with_space(nullptr, tb_mem(), rec.data(), &s.d, t));
            bytes += rec.size();
        }
    }
    tuple4_free(nullptr, tb_mem(), t, &s.d);
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_memcpy_rows(benchmark::State& state)
{
    // Copies the very records that BM_tuple_fill reads, so the two byte rates compare directly.
    nrec_bench_memcpy(state, set_of(int(state.range(0))).recs);
}

}  // namespace

/* 0: 3 INTEGER, 1: 20 mixed, 2: 10 base and 10 later-added. */
BENCHMARK(BM_tuple_write)->Arg(0)->Arg(1)->Arg(2);
// The arguments select the same shapes as above, in the order set_of tests them.
BENCHMARK(BM_batch_write)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_tuple_fill)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_memcpy_rows)->Arg(0)->Arg(1)->Arg(2);
