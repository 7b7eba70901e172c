/* Packing batches of N rows by C columns of one type (INTEGER, DEC,
   TIMESTAMP, VARCHAR of 16 and 256 bytes) plain, compressed and adaptive,
   beside a memcpy of the same payload and zlib's compress of it; the
   adaptive packer's trial calls beside its steady ones; records from
   batch rows on both paths and their length prediction beside a memcpy of
   the cells; and 6-bit text packing of TPC-H words beside compress. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_pack.h"
#include "batch/dta_cpr.h"
#include "common/compress.h"
#include "os/mem_obj.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "rows/bdta3_nrec.h"
#include "rows/bdta3_nrec_len.h"
#include "rows/nrec_frame.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "types/ntype.h"

namespace {

// Measures packing of column batches into blocks, building of row records and 6-bit text packing,
// each beside a plain reference. PbBatch fills a batch of one column kind and works out the block
// size that its users allocate; run_pack and the two block references then work on such batches.
// RecRows does the same for the record benchmarks, with a mixed batch and a record descriptor.
// Random generators have fixed seeds, so repeated runs see the same data. Lengths passed by
// pointer carry the capacity in and the result out, and are set again before each call.
void* pb_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n ? n : 1); }
void pb_free(mem_ctx*, void*, void* p) { std::free(p); }

rt_memobj pb_mem()
{
    rt_memobj m{};
    m.alloc = &pb_alloc;
    m.free = &pb_free;
    m.target = &m;
    m.kind = RT_MEMOBJ_POOL;
    return m;
}

/* Kinds of column: INTEGER, DEC, TIMESTAMP, VARCHAR(16), VARCHAR(256). */
constexpr uint16_t kKindType[] = {NTYPE_INT, NTYPE_DEC, NTYPE_DATETIME, NTYPE_VARCHAR,
                                  NTYPE_VARCHAR};
// Runs parallel to kKindType and is indexed by the same kind; zero marks the kinds without text.
constexpr uint32_t kKindText[] = {0, 0, 0, 16, 256};

struct PbBatch {
    PbBatch(int kind, uint32_t rows, uint32_t cols)
    {
        // All columns of a batch share one type, so a result belongs to a single column kind.
        std::vector<uint16_t> types(cols, kKindType[kind]);
        b = bdta3_create_with_col_data(nullptr, &mem, uint16_t(cols), types.data(), rows);
        b->n_rows = rows;
        std::mt19937 rng(5);
        // One slot per cell, a byte longer than the longest text. The batch's strings point into
        // this buffer, so it gets its final size before any pointer is taken.
        text.resize(size_t{rows} * cols * (kKindText[kind] + 1));
        for (auto& ch : text)
            ch = "abcdefgh ijklmnop"[rng() % 17];
        for (uint32_t c = 0; c < cols; ++c) {
            coldata* d = b->cols[c].data;
            // Goes with the states below, which are set to 1 for each row of the column.
            b->cols[c].all_present = 1;
            for (uint32_t r = 0; r < rows; ++r) {
                d->states[r] = 1;
                // Cells lie step_len bytes apart, the width taken from the column's own function
                // table.
                auto* v = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
                switch (kind) {
                case 0: {
                    const int32_t x = int32_t(rng() % 100000);
                    std::memcpy(v, &x, 4);
                    break;
                }
                case 1: {
                    xdec x{};
                    x.sign = 0xC1;
                    x.ndigits = 6;
                    x.rscale = 2;
                    x.weight = 1;
                    x.len = 4;
                    x.value[0] = 0xC2;
                    // These two bytes vary between 1 and 99; the rest of the number is the same in
                    // each row.
                    x.value[1] = uint8_t(1 + rng() % 99);
                    x.value[2] = uint8_t(1 + rng() % 99);
                    x.value[3] = 102;
                    std::memcpy(v, &x, sizeof x);
                    break;
                }
                case 2: {
                    zqtime t{};
                    zqtime_set_year(&t, 2000 + int32_t(rng() % 30));
                    zqtime_set_month(&t, 1 + int32_t(rng() % 12));
                    // Days stop at 28 so that any month drawn above gives a valid date, February
                    // included.
                    zqtime_set_day_fast(&t, 1 + int32_t(rng() % 28));
                    std::memcpy(v, &t, sizeof t);
                    break;
                }
                default: {
                    // Reached by kinds 3 and 4, whose text length is not zero, so the modulus is
                    // valid. Lengths run from 1 to 16 or 1 to 256. With 1000 rows of VARCHAR(16),
                    // column 2, row 5 starts at (2 * 1000 + 5) * 17 = 34085 in text.
                    const uint32_t len = 1 + rng() % kKindText[kind];
                    const uint8_t* p =
                        reinterpret_cast<const uint8_t*>(text.data()) +
                        (uint64_t{c} * rows + r) * (kKindText[kind] + 1);
                    *reinterpret_cast<colstr*>(v) = colstr{len, 0, p};
                }
                }
            }
        }
        // Size for the whole batch, taken after the cells are filled. The benchmarks allocate
        // their blocks with it and pass it as the capacity.
        bound = bdta3_get_byte_len_low(b, 0, rows, nullptr);
    }
    // Runs before the members are destroyed, so mem and the text behind the strings still exist
    // while the batch is freed.
    ~PbBatch() { bdta3_free2(nullptr, &mem, b); }
    PbBatch(const PbBatch&) = delete;
    PbBatch& operator=(const PbBatch&) = delete;
    rt_memobj mem = pb_mem();
    bdta* b = nullptr;
    std::string text;
    uint32_t bound = 0;
};

void pack_args(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 5; ++kind)
        for (int rows : {1000, 10000})
            for (int cols : {1, 8, 64}) {
                // Drops one case, 10000 rows by 64 columns of long text; 10000 * 8 is exactly
                // 80000 and stays. That leaves 29 argument sets per benchmark.
                if (kind == 4 && rows * cols > 80000)
                    continue;
                b->Args({kind, rows, cols});
            }
}

/* mode 0 plain, 1 zlib, 2 adaptive. */
void run_pack(benchmark::State& state, int mode)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    PbBatch pb(int(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)));
    std::vector<uint8_t> block(pb.bound);
    // Kept across iterations, so in the adaptive mode what the packer stores in it carries over
    // from call to call. Plain packing is given no holder.
    bdta_pkg_buf holder{};
    uint32_t len = 0;
    for (auto _ : state) {
        // The previous call left the packed length here; without the reset the next call would be
        // offered that smaller capacity.
        len = pb.bound;
        bdta3_package_with_buf(nullptr, &pb.mem, pb.b, 0, pb.b->n_rows, block.data(), &len,
                               pb.b->n_rows, mode, mode == 0 ? nullptr : &holder);
        benchmark::DoNotOptimize(block.data());
    }
    // Uses the length from the last iteration. A block of 25000 bytes against a bound of 100000
    // shows as 25.
    state.counters["ratio%"] = 100.0 * len / pb.bound;
    // Counts the unpacked bound and not the packed length, so the three modes report rates on the
    // same scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * pb.bound);
    std::free(holder.buf);
    std::free(holder.col_bitmap);
}

void BM_pack_plain(benchmark::State& s) { run_pack(s, 0); }
void BM_pack_zlib(benchmark::State& s) { run_pack(s, 1); }
void BM_pack_adaptive(benchmark::State& s) { run_pack(s, 2); }

/* References on the plain block's payload: a memcpy and zlib's own
   compress. */
void BM_ref_memcpy(benchmark::State& state)
{
    PbBatch pb(int(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)));
    std::vector<uint8_t> block(pb.bound), copy(pb.bound);
    uint32_t len = pb.bound;
    // Packed once before timing; the loop below copies the finished block, header included.
    bdta3_package_with_buf(nullptr, &pb.mem, pb.b, 0, pb.b->n_rows, block.data(), &len,
                           pb.b->n_rows, 0, nullptr);
    for (auto _ : state) {
        std::memcpy(copy.data(), block.data(), len);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pb.bound);
}

void BM_ref_zlib_compress(benchmark::State& state)
{
    PbBatch pb(int(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)));
    std::vector<uint8_t> block(pb.bound), out(compressBound(pb.bound));
    uint32_t len = pb.bound;
    bdta3_package_with_buf(nullptr, &pb.mem, pb.b, 0, pb.b->n_rows, block.data(), &len,
                           pb.b->n_rows, 0, nullptr);
    uLongf n = 0;
    for (auto _ : state) {
        n = out.size();
        // Skips the 15-byte block header and compresses the payload alone.
        compress(out.data(), &n, block.data() + 15, len - 15);
        benchmark::DoNotOptimize(out.data());
    }
    // Adds the header back, so that the figure compares with the ratio of whole blocks in
    // run_pack.
    state.counters["ratio%"] = 100.0 * double(n + 15) / pb.bound;
    state.SetBytesProcessed(int64_t(state.iterations()) * pb.bound);
}

BENCHMARK(BM_pack_plain)->Apply(pack_args);
BENCHMARK(BM_pack_zlib)->Apply(pack_args);
BENCHMARK(BM_pack_adaptive)->Apply(pack_args);
BENCHMARK(BM_ref_memcpy)->Apply(pack_args);
BENCHMARK(BM_ref_zlib_compress)->Apply(pack_args);

/* The adaptive packer's trial calls (a fresh holder, call 1) beside its
   steady calls (calls 5 to 255 of a learnt stream) on 10,000 INTEGERs. */
void BM_adaptive_trial_vs_steady(benchmark::State& state)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    PbBatch pb(0, 10000, 8);
    std::vector<uint8_t> block(pb.bound);
    bdta_pkg_buf holder{};
    // Argument 0 starts each iteration with an empty holder. Argument 1 keeps the holder and
    // replaces it when the low byte of its call count reaches 250.
    const bool trial = state.range(0) == 0;
    for (auto _ : state) {
        uint32_t len = pb.bound;
        if (trial || (holder.calls & 0xFF) >= 250) {
            // Freeing and warming up a holder is kept out of the measured time.
            state.PauseTiming();
            std::free(holder.buf);
            std::free(holder.col_bitmap);
            // Follows the two frees, since clearing first would lose the pointers.
            holder = {};
            if (!trial)
                for (int i = 0; i < 5; ++i) {
                    // Each warm-up call changes len, so it is restored before the next one and
                    // once more before timing resumes.
                    len = pb.bound;
                    bdta3_package_with_buf_auto_mode(nullptr, &pb.mem, pb.b, 0, 10000,
                                                     block.data(), &len, &holder);
                }
            len = pb.bound;
            state.ResumeTiming();
        }
        bdta3_package_with_buf_auto_mode(nullptr, &pb.mem, pb.b, 0, 10000, block.data(), &len,
                                         &holder);
        benchmark::DoNotOptimize(block.data());
    }
    std::free(holder.buf);
    std::free(holder.col_bitmap);
}
BENCHMARK(BM_adaptive_trial_vs_steady)->Arg(0)->Arg(1);

/* Records of 10,000 rows of 4 INTEGERs and 2 VARCHAR(16): the plain path,
   the compressing path and the prediction, beside a memcpy of the cells. */
struct RecRows {
    RecRows()
    {
        /* Records are limited to half the page: 32 KB pages. */
        ziz_params::store_u32(zqini_alter_array_1[INI_PARA_GLOBAL_PAGE_SIZE].value, 32768);
        // Eight columns, of which the record descriptor below covers the first six; BIGINT and
        // ROWID are left out of it.
        std::vector<uint16_t> types = {NTYPE_INT,     NTYPE_INT,    NTYPE_VARCHAR, NTYPE_INT,
                                       NTYPE_VARCHAR, NTYPE_INT,    NTYPE_BIGINT,  NTYPE_ROWID};
        b = bdta3_create_with_col_data(nullptr, &mem, uint16_t(types.size()), types.data(), kRows);
        b->n_rows = kRows;
        std::mt19937 rng(2);
        // Sized before the cells are filled, because the VARCHAR cells keep pointers into it.
        text.assign(kRows * 2 * 17, 'x');
        for (auto& ch : text)
            ch = char('a' + rng() % 20);
        for (uint16_t c = 0; c < types.size(); ++c) {
            coldata* d = b->cols[c].data;
            b->cols[c].all_present = 1;
            for (uint32_t r = 0; r < kRows; ++r) {
                d->states[r] = 1;
                auto* v = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
                // Text lengths run from 1 to 16. ROWID cells carry the row number, and the other
                // types get a first byte below 250 with the remaining bytes zero.
                if (types[c] == NTYPE_VARCHAR)
                    *reinterpret_cast<colstr*>(v) = colstr{
                        uint32_t(1 + rng() % 16), 0,
                        reinterpret_cast<const uint8_t*>(text.data()) + (r * 2 + c % 2) * 17};
                else if (types[c] == NTYPE_ROWID)
                    *reinterpret_cast<zqrd*>(v) = zqrd{0, 0, int64_t(r)};
                else
                    for (uint64_t k = 0; k < d->funs->step_len; ++k)
                        v[k] = uint8_t(k == 0 ? rng() % 250 : 0);
            }
        }
        // Record position and column number are the same here, in the field and in the reverse
        // table pos. The declared length is 16 for VARCHAR and 0 for INTEGER.
        for (uint16_t i = 0; i < 6; ++i) {
            flds[i].type.code = types[i];
            flds[i].type.len = types[i] == NTYPE_VARCHAR ? 16 : 0;
            flds[i].rec_pos = i;
            pos[i] = i;
        }
        desc.n_flds = 6;
        desc.n_napp = 6;
        desc.flds = flds;
        desc.pos_fld = pos;
    }
    ~RecRows() { bdta3_free2(nullptr, &mem, b); }
    // desc points at flds and pos inside this same object, so a copy would refer to the arrays of
    // the original.
    RecRows(const RecRows&) = delete;
    RecRows& operator=(const RecRows&) = delete;
    static constexpr uint32_t kRows = 10000;
    rt_memobj mem = pb_mem();
    bdta* b = nullptr;
    std::string text;
    nrec_fld flds[6] = {};
    uint16_t pos[6] = {};
    nrec_desc desc{};
};

void BM_records(benchmark::State& state)
{
    RecRows rr;
    // Argument 1 marks the six fields as compressed, argument 0 leaves them plain; the conversion
    // call is the same for both.
    for (auto& f : rr.flds)
        f.compressed = state.range(0) == 1 ? 1 : 0;
    // As large as the page size that RecRows sets, and reused for each record.
    std::vector<uint8_t> rec(32768);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < RecRows::kRows; ++r) {
            int32_t code = 0;
            bdta3_convert_to_nrec(nullptr, &rr.mem, rr.b, r, 0, &rr.desc, rec.data(), nullptr, r,
                                  &code, 1, 0, 1, 0, nullptr);
            // Reads the length back from the finished record. The sum runs over all iterations,
            // which is why the counter divides by iterations times rows.
            bytes += nrec_get_len(rec.data());
        }
        benchmark::DoNotOptimize(rec.data());
    }
    state.counters["bytes/rec"] = double(bytes) / double(state.iterations() * RecRows::kRows);
}
BENCHMARK(BM_records)->Arg(0)->Arg(1);

void BM_record_prediction(benchmark::State& state)
{
    RecRows rr;
    std::vector<uint32_t> lens(RecRows::kRows);
    // Four length and four offset arrays with an entry per row, handed over as plain pointer
    // tables. The vectors must outlive the loop that uses those pointers.
    std::vector<std::vector<uint16_t>> l(4, std::vector<uint16_t>(RecRows::kRows)),
        o(4, std::vector<uint16_t>(RecRows::kRows));
    uint16_t* lp[4] = {l[0].data(), l[1].data(), l[2].data(), l[3].data()};
    uint16_t* op[4] = {o[0].data(), o[1].data(), o[2].data(), o[3].data()};
    const nrec_desc* holder = &rr.desc;
    rr.desc.ext_rec = 1;
    for (auto _ : state) {
        // The clearing is inside the loop, so its cost is part of the measured time.
        std::fill(lens.begin(), lens.end(), 0);
        bdta3_calc_rec_len_arr(nullptr, rr.b, 0, RecRows::kRows, &holder, lens.data(), nullptr,
                               nullptr, lp, op, 0, 0);
        benchmark::DoNotOptimize(lens.data());
    }
}
BENCHMARK(BM_record_prediction);

void BM_records_ref_memcpy(benchmark::State& state)
{
    RecRows rr;
    // Enough for a row: four INTEGERs and two texts of at most 16 bytes need 48 bytes.
    std::vector<uint8_t> rec(256);
    for (auto _ : state) {
        for (uint32_t r = 0; r < RecRows::kRows; ++r) {
            uint8_t* p = rec.data();
            // Stops before the BIGINT and ROWID columns, so a cell that is not VARCHAR is an
            // INTEGER and four bytes are right.
            for (uint16_t c = 0; c < 6; ++c) {
                const void* cell = bdta3_get_fld_ptr(rr.b, r, c);
                if (rr.b->types[c] == NTYPE_VARCHAR) {
                    const auto* s = static_cast<const colstr*>(cell);
                    std::memcpy(p, s->data, s->len);
                    p += s->len;
                } else {
                    std::memcpy(p, cell, 4);
                    p += 4;
                }
            }
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_records_ref_memcpy);

/* 6-bit packing of the TPC-H words, one value per word, beside zlib's
   compress of the same words. */
void BM_sixbit_tpch(benchmark::State& state)
{
    uint8_t out[256];
    uint64_t in_bytes = 0, out_bytes = 0;
    for (auto _ : state)
        for (const char* w : dta_cpr_tpch_strs) {
            uint16_t n = 0, form = 0;
            const auto len = uint16_t(std::strlen(w));
            dta_compress(reinterpret_cast<const uint8_t*>(w), len, out, &n, &form);
            in_bytes += len;
            out_bytes += n;
            benchmark::DoNotOptimize(out);
        }
    // Both sums grow with the iterations, so their quotient does not depend on how many there
    // were.
    state.counters["ratio%"] = 100.0 * double(out_bytes) / double(in_bytes);
}
BENCHMARK(BM_sixbit_tpch);

void BM_sixbit_ref_zlib(benchmark::State& state)
{
    uint8_t out[256];
    uint64_t in_bytes = 0, out_bytes = 0;
    for (auto _ : state)
        for (const char* w : dta_cpr_tpch_strs) {
            // compress reads n as the capacity and overwrites it with the result, so it is set for
            // each word. Every word becomes a zlib stream of its own with header and checksum,
            // which can make short words longer than they were.
            uLongf n = sizeof out;
            const auto len = uLong(std::strlen(w));
            compress(out, &n, reinterpret_cast<const Bytef*>(w), len);
            in_bytes += len;
            out_bytes += n;
            benchmark::DoNotOptimize(out);
        }
    state.counters["ratio%"] = 100.0 * double(out_bytes) / double(in_bytes);
}
BENCHMARK(BM_sixbit_ref_zlib);

}  // namespace
