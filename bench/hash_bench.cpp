/* Hashing for joins and aggregations, beside the references on the same
   data: the fold kernels beside xxHash's XXH3, MurmurHash3, zlib's crc32, a
   plain FNV-1a loop and memcpy; batch members and key folds beside a
   summing loop; a 1M-row join through the chained table beside
   std::unordered_map and absl::flat_hash_map, with the chi-square of the
   bucket counts and the longest chain of each hash; runtime filters fed
   from 1, 4 and 16 threads; the join budget beside one std::atomic.
   References that are not installed are left out. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hash_rule.h"
#include "common/hash_table.h"
#include "batch/bdta3.h"
#include "os/mem_obj.h"
#include "os/mutex.h"
#include "rows/hash_batch.h"
#include "rows/hash_fold.h"
#include "rows/hash_key.h"
#include "rows/hash_quota.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

#ifdef ZIZ_HAVE_XXHASH
#include <xxhash.h>
#endif
#ifdef ZIZ_HAVE_MURMUR
#include <murmurhash.h>
#endif
#ifdef ZIZ_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#endif

namespace {

/* ---- Kernels ---- */

std::vector<uint8_t> bytes_of(size_t n)
{
    std::vector<uint8_t> v(n);
    // The fixed seed gives the same lower-case letters for a given length on each call, so the
    // kernels are compared on equal input.
    std::mt19937 rnd(57);
    for (auto& b : v)
        b = static_cast<uint8_t>('a' + rnd() % 26);
    return v;
}

// Each step xors one byte in and then multiplies, so it has to wait for the previous h and the
// loop handles one byte at a time. The product wraps modulo 2^32, and n = 0 returns the starting
// value 2166136261.
uint32_t plain_fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Times fn over one buffer of range(0) bytes. The buffer is filled before the timed loop, and
// DoNotOptimize keeps the result alive so that the compiler cannot drop the call. Bytes processed
// are iterations times length, which the library turns into a throughput.
template <typename Fn>
void kernel(benchmark::State& state, Fn&& fn)
{
    const auto data = bytes_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_KernelClassic(benchmark::State& s)
{
    kernel(s, [](const uint8_t* p, size_t n) {
        return hc_get_varlen_fold_cs_low(p, static_cast<uint32_t>(n));
    });
}
void BM_KernelFnv(benchmark::State& s)
{
    kernel(s, [](const uint8_t* p, size_t n) {
        return ziz_fold::fnv1a(p, static_cast<uint32_t>(n), 0);
    });
}
void BM_RefPlainFnv1a(benchmark::State& s) { kernel(s, plain_fnv1a); }
void BM_RefCrc32(benchmark::State& s)
{
    kernel(s, [](const uint8_t* p, size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}
void BM_RefMemcpy(benchmark::State& s)
{
    // Sized from the same range(0) that kernel uses for its data, so the copy of n bytes fits
    // exactly.
    std::vector<uint8_t> dst(static_cast<size_t>(s.range(0)));
    kernel(s, [&](const uint8_t* p, size_t n) {
        std::memcpy(dst.data(), p, n);
        // Makes the compiler treat the whole destination as read; otherwise only dst[0] would be
        // needed and the copy could be shortened.
        benchmark::ClobberMemory();
        return dst[0];
    });
}
#ifdef ZIZ_HAVE_XXHASH
void BM_RefXxh3(benchmark::State& s)
{
    kernel(s, [](const uint8_t* p, size_t n) { return XXH3_64bits(p, n); });
}
BENCHMARK(BM_RefXxh3)->RangeMultiplier(4)->Range(1, 64 << 10);
#endif
#ifdef ZIZ_HAVE_MURMUR
void BM_RefMurmur3(benchmark::State& s)
{
    kernel(s, [](const uint8_t* p, size_t n) {
        // The 32-bit result comes back through the pointer, so one word is enough here.
        uint32_t out[1];
        lmmh_x86_32(p, static_cast<unsigned>(n), 0, out);
        return out[0];
    });
}
BENCHMARK(BM_RefMurmur3)->RangeMultiplier(4)->Range(1, 64 << 10);
#endif
// The range gives the lengths 1, 4, 16 and so on in powers of four up to 65,536; the three extra
// arguments add lengths that fall between those powers.
BENCHMARK(BM_KernelClassic)->RangeMultiplier(4)->Range(1, 64 << 10)->Arg(65)->Arg(128)->Arg(512);
BENCHMARK(BM_KernelFnv)->RangeMultiplier(4)->Range(1, 64 << 10);
BENCHMARK(BM_RefPlainFnv1a)->RangeMultiplier(4)->Range(1, 64 << 10);
BENCHMARK(BM_RefCrc32)->RangeMultiplier(4)->Range(1, 64 << 10);
BENCHMARK(BM_RefMemcpy)->RangeMultiplier(4)->Range(1, 64 << 10);

/* ---- Members and key folds ---- */

/* A memory object over malloc for the benchmarks' batches. */
void* bench_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n); }
void bench_free(mem_ctx*, void*, void* p) { std::free(p); }
rt_memobj* bench_mem()
{
    // The initialiser of a local static runs once even when threads arrive together, as those of
    // BM_FilterFeed do.
    static rt_memobj obj = [] {
        rt_memobj o{};
        o.alloc = bench_alloc;
        o.free = bench_free;
        o.target = &o;
        o.kind = RT_MEMOBJ_POOL;
        return o;
    }();
    return &obj;
}

/* rows x cols INT batch, every value present. */
bdta* int_batch(uint32_t rows, uint16_t cols, uint32_t seed)
{
    // One type entry per column. The caller owns the returned batch and gives it back with
    // bdta3_free2 on the same memory object.
    std::vector<uint16_t> types(cols, NTYPE_INT);
    bdta* b = bdta3_create_with_col_data(nullptr, bench_mem(), cols, types.data(), rows);
    b->n_rows = rows;
    std::mt19937 rnd(seed);
    for (uint16_t c = 0; c < cols; ++c) {
        // Presence is recorded twice, as a flag for the column and as one state byte per row, and
        // the two must agree.
        b->cols[c].all_present = 1;
        std::memset(b->cols[c].data->states, 1, rows);
        auto* v = static_cast<int32_t*>(b->cols[c].data->values);
        // The columns draw in turn from one generator, so they differ from each other while the
        // whole batch repeats for a given seed.
        for (uint32_t r = 0; r < rows; ++r)
            v[r] = static_cast<int32_t>(rnd());
    }
    return b;
}

// Times one fold function by itself on a single INT column. It writes one 32-bit fold per row, so
// folds must hold at least rows entries.
void BM_Member(benchmark::State& state, bfd_fold_fun member)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    bdta* b = int_batch(rows, 1, 1);
    std::vector<uint32_t> folds(rows);
    for (auto _ : state) {
        member(nullptr, &b->cols[0], rows, folds.data());
        benchmark::DoNotOptimize(folds.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
    bdta3_free2(nullptr, bench_mem(), b);
}

/* The reference: one pass that reads every value and writes one word per row. */
void BM_RefSumLoop(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    const auto keys = static_cast<uint16_t>(state.range(1));
    bdta* b = int_batch(rows, keys, 1);
    std::vector<uint32_t> out(rows);
    for (auto _ : state) {
        // Works column by column, as the batch is laid out. Column 0 starts from 0 and so
        // overwrites the sums of the previous iteration: with two keys holding 5 and 7 in a row,
        // out becomes 5 and then 12.
        for (uint16_t c = 0; c < keys; ++c) {
            // The INT values are read as unsigned, so that the sums wrap modulo 2^32 instead of
            // overflowing a signed type.
            const auto* v = static_cast<const uint32_t*>(b->cols[c].data->values);
            for (uint32_t r = 0; r < rows; ++r)
                out[r] = (c == 0 ? 0 : out[r]) + v[r];
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts values rather than rows, which keeps the rates comparable between one, two and four
    // keys.
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * keys);
    bdta3_free2(nullptr, bench_mem(), b);
}

void BM_KeyFold(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    const auto keys = static_cast<uint16_t>(state.range(1));
    bdta* b = int_batch(rows, keys, 1);
    std::vector<uint32_t> folds(rows);
    // One fold function per key column; they are all bfd_l4 because int_batch makes INT columns
    // only.
    std::vector<hc_col_fold_fn> funs(keys, bfd_l4);
    int32_t err = 0;
    for (auto _ : state) {
        hc_batch_calc_fold(nullptr, bench_mem(), b, keys, nullptr, funs.data(), folds.data(), &err);
        benchmark::DoNotOptimize(folds.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * keys);
    bdta3_free2(nullptr, bench_mem(), b);
}

BENCHMARK_CAPTURE(BM_Member, L4, bfd_l4)->Arg(256)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_Member, L4Fnv, bfd_l4_fnv1a)->Arg(256)->Arg(1000)->Arg(10000);
// Three row counts times three key counts give nine runs, the same nine as for BM_KeyFold below,
// so each fold run has a reference of equal shape.
BENCHMARK(BM_RefSumLoop)->ArgsProduct({{256, 1000, 10000}, {1, 2, 4}});
BENCHMARK(BM_KeyFold)->ArgsProduct({{256, 1000, 10000}, {1, 2, 4}});

/* ---- A 1M-row join ---- */

constexpr uint32_t kJoinRows = 1000000;
// Divides kJoinRows exactly, so a full pass over the join rows is 1,000 full batches.
constexpr uint32_t kBatch = 1000;

// The values double as benchmark arguments: DenseRange(kInt, kPair) runs 0 to 3, so a new kind has
// to go between these two, or the ranges must change with it.
enum KeyKind { kInt, kBigint, kVarchar, kPair };

// Parallel vectors indexed by build row: entry r of each key vector is the key of row r in that
// kind, and each has kJoinRows entries.
struct JoinData {
    std::vector<int32_t> i32;
    std::vector<int64_t> i64;
    std::vector<std::string> str;
    std::vector<std::pair<int32_t, int32_t>> pair;
    std::vector<uint32_t> probe;  // build rows in probe order
};

// Built on the first call and shared read-only by the join and spread benchmarks, which call it
// ahead of their timed loops. The strings must stay unchanged, because KeyBatch points straight at
// their bytes.
const JoinData& join_data()
{
    static const JoinData d = [] {
        JoinData j;
        std::mt19937_64 rnd(121);
        j.i32.resize(kJoinRows);
        j.i64.resize(kJoinRows);
        j.str.resize(kJoinRows);
        j.pair.resize(kJoinRows);
        for (uint32_t r = 0; r < kJoinRows; ++r) {
            // The largest key is 999,999 * 7 + 3 = 6,999,996, well inside an int32_t.
            j.i32[r] = static_cast<int32_t>(r * 7 + 3);  // distinct keys, dense-ish as ids are
            j.i64[r] = static_cast<int64_t>(rnd());
            // The text is 4 + 8 + 1 + 6 = 19 characters and a terminator, so 24 bytes suffice as
            // long as row numbers stay within eight digits. The row number alone makes each string
            // distinct; the random tail only varies the bytes.
            char buf[24];
            std::snprintf(buf, sizeof buf, "CUST%08u-%06u", r, static_cast<unsigned>(rnd() % 1000000));
            j.str[r] = buf;
            // Row 123,456 becomes the pair (123, 456). Each half takes only 1,000 different
            // values, so neither column identifies a row and a fold has to combine both.
            j.pair[r] = {static_cast<int32_t>(r / 1000), static_cast<int32_t>(r % 1000)};
        }
        j.probe.resize(kJoinRows);
        for (uint32_t r = 0; r < kJoinRows; ++r)
            j.probe[r] = r;
        // A permutation of the build rows: each one is probed exactly once, in an order unrelated
        // to the order of insertion.
        std::shuffle(j.probe.begin(), j.probe.end(), rnd);
        return j;
    }();
    return d;
}

/* One batch column of a key kind over rows [first, first + n) of the data. */
struct KeyBatch {
    // The batch is wired up by hand from members of this one object: batch points at cols, cols at
    // data, and data at funs, states and the value vectors. It must therefore be used where it was
    // built; a copy would still point into the source object.
    uint16_t n_cols = 1;
    // Which vectors are filled depends on the kind: a for INT and for the first half of a pair, b
    // for the second half, w for BIGINT and s for VARCHAR. The others stay empty.
    std::vector<int32_t> a, b;
    std::vector<int64_t> w;
    std::vector<colstr> s;
    // One byte per row, all 1. Both columns of a pair share it, as no value is missing in either.
    std::vector<uint8_t> states;
    coldata_funs funs[2]{};
    coldata data[2]{};
    bdta_col cols[2]{};
    uint16_t types[2]{};
    bdta batch{};

    // Gathers the keys of the n build rows listed in rows, which may be in any order but must all
    // be below kJoinRows.
    KeyBatch(KeyKind kind, const JoinData& d, const uint32_t* rows, uint32_t n) : states(n, 1)
    {
        void* values[2]{};
        // Four bytes suits kInt and both halves of kPair; the other two kinds set their own width.
        uint64_t width = 4;
        switch (kind) {
        case kInt:
            for (uint32_t i = 0; i < n; ++i)
                a.push_back(d.i32[rows[i]]);
            // The address is taken only after the last push_back, since a growing vector moves its
            // values and would leave an earlier pointer dangling. The other kinds keep the same
            // order.
            values[0] = a.data();
            types[0] = NTYPE_INT;
            break;
        case kBigint:
            for (uint32_t i = 0; i < n; ++i)
                w.push_back(d.i64[rows[i]]);
            values[0] = w.data();
            width = 8;
            types[0] = NTYPE_BIGINT;
            break;
        case kVarchar:
            for (uint32_t i = 0; i < n; ++i) {
                const std::string& t = d.str[rows[i]];
                // Only the length and a pointer go into the batch; the bytes stay in the JoinData
                // string, which has to outlive the batch.
                s.push_back({static_cast<uint32_t>(t.size()), 0,
                             reinterpret_cast<const uint8_t*>(t.data())});
            }
            values[0] = s.data();
            width = sizeof(colstr);
            types[0] = NTYPE_VARCHAR;
            break;
        case kPair:
            for (uint32_t i = 0; i < n; ++i) {
                a.push_back(d.pair[rows[i]].first);
                b.push_back(d.pair[rows[i]].second);
            }
            values[0] = a.data();
            values[1] = b.data();
            types[0] = types[1] = NTYPE_INT;
            n_cols = 2;
            break;
        }
        // Fills just the columns in use. For the single-column kinds the second entry of each
        // array stays zeroed and lies outside n_cols.
        for (uint16_t c = 0; c < n_cols; ++c) {
            funs[c].step_len = width;
            data[c].funs = &funs[c];
            data[c].capacity = n;
            data[c].states = states.data();
            data[c].values = values[c];
            cols[c].all_present = 1;
            cols[c].data = &data[c];
        }
        batch.n_cols = n_cols;
        batch.n_rows = n;
        batch.types = types;
        batch.cols = cols;
    }
};

// The functions must fit the column types that KeyBatch sets for the same kind. The arrays are
// static because a pointer to them is returned, and l4 has two entries so that it serves both
// kInt, which uses one, and kPair.
const hc_col_fold_fn* members_of(KeyKind kind)
{
    static const hc_col_fold_fn l4[2] = {bfd_l4, bfd_l4};
    static const hc_col_fold_fn i64[1] = {bfd_int64};
    static const hc_col_fold_fn vc[1] = {bfd_varlen_cs};
    return kind == kBigint ? i64 : kind == kVarchar ? vc : l4;
}

// Compares the real keys of two rows. The join needs this after a fold match because different
// keys can share a fold.
bool same_key(KeyKind kind, const JoinData& d, uint32_t x, uint32_t y)
{
    switch (kind) {
    case kInt: return d.i32[x] == d.i32[y];
    case kBigint: return d.i64[x] == d.i64[y];
    case kVarchar: return d.str[x] == d.str[y];
    case kPair: return d.pair[x] == d.pair[y];
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

/* Folds of rows in batches of a thousand, as an operator folds them. */
void fold_rows(KeyKind kind, const JoinData& d, const uint32_t* rows, uint32_t n, uint32_t* out)
{
    int32_t err = 0;
    for (uint32_t at = 0; at < n; at += kBatch) {
        // The last batch takes what is left: n = 2,500 gives batches of 1,000, 1,000 and 500. Both
        // rows and out advance by at, so out[i] is the fold of rows[i].
        const uint32_t m = std::min(kBatch, n - at);
        // A new KeyBatch per batch means that gathering the keys is timed as part of the chained
        // join.
        KeyBatch kb(kind, d, rows + at, m);
        hc_batch_calc_fold(nullptr, bench_mem(), &kb.batch, kb.n_cols, nullptr, members_of(kind),
                           out + at, &err);
    }
}

// One build row in a cell's chain. Keeping the fold here lets the probe reject most other rows
// without touching their keys; row is an index into JoinData.
struct JoinRec {
    JoinRec* next;
    uint32_t fold;
    uint32_t row;
};

// Joins in two passes: fold all build rows and link them into cells, then fold the probe rows and
// walk the chains. Creating and freeing the table falls inside the timed loop.
void BM_JoinChained(benchmark::State& state)
{
    const auto kind = static_cast<KeyKind>(state.range(0));
    const JoinData& d = join_data();
    std::vector<uint32_t> ids(kJoinRows), folds(kJoinRows), pfolds(kJoinRows);
    for (uint32_t r = 0; r < kJoinRows; ++r)
        ids[r] = r;
    // The cells point into this vector, so it must not be resized while a table is in use. It is
    // reused between iterations, which is fine because the build rewrites each record in full.
    std::vector<JoinRec> recs(kJoinRows);
    uint64_t matched = 0;
    for (auto _ : state) {
        zq_hash_table* t = hash_create_from_os(kJoinRows);
        fold_rows(kind, d, ids.data(), kJoinRows, folds.data());
        for (uint32_t r = 0; r < kJoinRows; ++r) {
            // Build and probe must pick the cell by the same rule and the same n_cells, or a row
            // would be looked for in the wrong chain.
            zq_hash_cell& c = t->cells[zq_hash_cell_of(folds[r], t->n_cells)];
            // The old head goes into next before the head is replaced; the other way round would
            // lose the chain. Later rows thus come first, and the probe relies on the heads of a
            // new table being null to find the end.
            recs[r] = {static_cast<JoinRec*>(c.head), folds[r], r};
            c.head = &recs[r];
        }
        fold_rows(kind, d, d.probe.data(), kJoinRows, pfolds.data());
        // Reset in each iteration, so the counter reports a single join. Each probe key exists on
        // the build side, so it should come out as 1,000,000, a check on the folds as well as on
        // the table.
        matched = 0;
        for (uint32_t i = 0; i < kJoinRows; ++i) {
            const uint32_t f = pfolds[i];
            // The cheap fold comparison comes before same_key, and the walk ends at the first
            // match, so a probe row counts at most once.
            for (auto* p = static_cast<JoinRec*>(t->cells[zq_hash_cell_of(f, t->n_cells)].head);
                 p != nullptr; p = p->next)
                if (p->fold == f && same_key(kind, d, p->row, d.probe[i])) {
                    ++matched;
                    break;
                }
        }
        hash_table_free_from_os(t);
    }
    state.counters["matched"] = double(matched);
    // The factor 2 counts each build row and each probe row as one item; join_map does the same.
    state.SetItemsProcessed(int64_t(state.iterations()) * kJoinRows * 2);
}

// The same build and probe against a map type. The map is created and destroyed within the
// iteration, so its allocation and clean-up are timed as the chained table's are.
template <typename Map, typename Key>
void join_map(benchmark::State& state, const std::vector<Key>& keys)
{
    const JoinData& d = join_data();
    uint64_t matched = 0;
    for (auto _ : state) {
        Map m;
        m.reserve(kJoinRows);
        // The space is reserved beforehand, so the inserts cause no rehash. The map stores copies
        // of its keys, strings included, whereas a JoinRec holds only a row number.
        for (uint32_t r = 0; r < kJoinRows; ++r)
            m.emplace(keys[r], r);
        matched = 0;
        for (uint32_t i = 0; i < kJoinRows; ++i)
            matched += m.find(keys[d.probe[i]]) != m.end();
    }
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(int64_t(state.iterations()) * kJoinRows * 2);
}

// The standard library has no hash for std::pair, so both halves are packed into 64 bits. Each is
// cast to uint32_t first, since a negative second half would otherwise sign-extend over the first:
// (1, -1) packs to 0x00000001FFFFFFFF.
struct PairHash {
    size_t operator()(const std::pair<int32_t, int32_t>& p) const
    {
        return std::hash<uint64_t>()(uint64_t(uint32_t(p.first)) << 32 | uint32_t(p.second));
    }
};

void BM_JoinStdMap(benchmark::State& state)
{
    const JoinData& d = join_data();
    switch (static_cast<KeyKind>(state.range(0))) {
    case kInt: return join_map<std::unordered_map<int32_t, uint32_t>>(state, d.i32);
    case kBigint: return join_map<std::unordered_map<int64_t, uint32_t>>(state, d.i64);
    case kVarchar: return join_map<std::unordered_map<std::string, uint32_t>>(state, d.str);
    case kPair:
        return join_map<std::unordered_map<std::pair<int32_t, int32_t>, uint32_t, PairHash>>(
            state, d.pair);
    }
}

#ifdef ZIZ_HAVE_ABSL
// Abseil hashes pairs itself, so PairHash is not needed here.
void BM_JoinAbslFlat(benchmark::State& state)
{
    const JoinData& d = join_data();
    switch (static_cast<KeyKind>(state.range(0))) {
    case kInt: return join_map<absl::flat_hash_map<int32_t, uint32_t>>(state, d.i32);
    case kBigint: return join_map<absl::flat_hash_map<int64_t, uint32_t>>(state, d.i64);
    case kVarchar: return join_map<absl::flat_hash_map<std::string, uint32_t>>(state, d.str);
    case kPair:
        return join_map<absl::flat_hash_map<std::pair<int32_t, int32_t>, uint32_t>>(state, d.pair);
    }
}
BENCHMARK(BM_JoinAbslFlat)->DenseRange(kInt, kPair)->Unit(benchmark::kMillisecond);
#endif

/* Chi-square of the bucket counts against the uniform expectation, and
   the longest chain, of each hash over the chained table's cell count. */
void spread(benchmark::State& state, const std::function<uint64_t(uint32_t)>& hash)
{
    const uint32_t cells = zq_hash_find_prime(kJoinRows);
    std::vector<uint32_t> count(cells);
    for (auto _ : state) {
        // Cleared on each pass, or a second iteration would double the counts and distort both
        // figures.
        std::fill(count.begin(), count.end(), 0u);
        for (uint32_t r = 0; r < kJoinRows; ++r)
            ++count[hash(r) % cells];
    }
    // The average number of rows per cell if they were spread evenly.
    const double expect = double(kJoinRows) / cells;
    double chi = 0;
    uint32_t longest = 0;
    for (uint32_t c : count) {
        // The subtraction is done in double, so an empty cell does not wrap around. With an
        // expectation of 1, a cell of three rows adds 4 and an empty one adds 1.
        chi += (c - expect) * (c - expect) / expect;
        longest = std::max(longest, c);
    }
    // Degrees of freedom cells - 1: a fair hash gives chi2/df near 1.
    state.counters["chi2_per_df"] = chi / (cells - 1);
    state.counters["longest"] = longest;
}

void BM_SpreadFold(benchmark::State& state)
{
    const auto kind = static_cast<KeyKind>(state.range(0));
    const JoinData& d = join_data();
    std::vector<uint32_t> ids(kJoinRows), folds(kJoinRows);
    for (uint32_t r = 0; r < kJoinRows; ++r)
        ids[r] = r;
    // Folded once ahead of the loop; spread then only reads the results by row number.
    fold_rows(kind, d, ids.data(), kJoinRows, folds.data());
    const uint32_t cells = zq_hash_find_prime(kJoinRows);
    // The table's own cell rule rather than a plain modulo.
    spread(state, [&](uint32_t r) { return zq_hash_cell_of(folds[r], cells); });
}

void BM_SpreadStdHash(benchmark::State& state)
{
    const JoinData& d = join_data();
    switch (static_cast<KeyKind>(state.range(0))) {
    case kInt: return spread(state, [&](uint32_t r) { return std::hash<int32_t>()(d.i32[r]); });
    case kBigint: return spread(state, [&](uint32_t r) { return std::hash<int64_t>()(d.i64[r]); });
    case kVarchar:
        return spread(state, [&](uint32_t r) { return std::hash<std::string>()(d.str[r]); });
    case kPair: return spread(state, [&](uint32_t r) { return PairHash()(d.pair[r]); });
    }
}

#ifdef ZIZ_HAVE_ABSL
// Abseil does not promise equal hash values from one program run to the next, so these counters
// may vary between runs.
void BM_SpreadAbslHash(benchmark::State& state)
{
    const JoinData& d = join_data();
    switch (static_cast<KeyKind>(state.range(0))) {
    case kInt: return spread(state, [&](uint32_t r) { return absl::Hash<int32_t>()(d.i32[r]); });
    case kBigint:
        return spread(state, [&](uint32_t r) { return absl::Hash<int64_t>()(d.i64[r]); });
    case kVarchar:
        return spread(state, [&](uint32_t r) { return absl::Hash<std::string>()(d.str[r]); });
    case kPair:
        return spread(state, [&](uint32_t r) {
            return absl::Hash<std::pair<int32_t, int32_t>>()(d.pair[r]);
        });
    }
}
BENCHMARK(BM_SpreadAbslHash)->DenseRange(kInt, kPair)->Iterations(1);
#endif

BENCHMARK(BM_JoinChained)->DenseRange(kInt, kPair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinStdMap)->DenseRange(kInt, kPair)->Unit(benchmark::kMillisecond);
// One iteration is enough, as the counters come from the counts of a single pass and not from its
// time.
BENCHMARK(BM_SpreadFold)->DenseRange(kInt, kPair)->Iterations(1);
BENCHMARK(BM_SpreadStdHash)->DenseRange(kInt, kPair)->Iterations(1);

/* ---- Runtime filters from several threads ---- */

struct BenchFilter {
    hc_bf_filter f{};
    // 16,384 words of 64 bits, which is 1,048,576 bits. The mask in bf_insert repeats this size,
    // so the two must change together.
    std::vector<uint64_t> bits = std::vector<uint64_t>(1 << 14);
};

// A single filter for the whole process. Its handle points back at the enclosing object, which is
// how bf_insert reaches the bits, so the object must stay at one address; it is created once and
// kept to the end.
BenchFilter& bench_filter()
{
    static BenchFilter* bf = [] {
        auto* b = new BenchFilter;
        os_mutex2_create(&b->f.mutex);
        b->f.enabled = 1;
        b->f.handle = b;
        return b;
    }();
    return *bf;
}

void bf_insert(void* handle, uint32_t fold)
{
    auto* b = static_cast<BenchFilter*>(handle);
    // Bits 0 to 5 of the fold choose the bit and bits 6 to 19 the word: fold 1000 sets bit 40 of
    // word 15. Folds that differ only above bit 19 share a bit. The update is a plain read and
    // write, so calls must not overlap.
    b->bits[(fold >> 6) & ((1 << 14) - 1)] |= uint64_t{1} << (fold & 63);
}
// Ignores its arguments and hands out the same filter to all callers, so the threads compete for
// one object.
hc_bf_filter* bf_get(void*, uint32_t, uint32_t) { return &bench_filter().f; }
void bf_end(hc_bf_filter*, int64_t) {}
void bf_time(hc_bf_filter*, int64_t) {}

void BM_FilterFeed(benchmark::State& state)
{
    static std::once_flag hooks;
    // The hook table is global and this function runs once per thread and again for each thread
    // count. call_once installs the hooks a single time and holds other threads back until they
    // are in place.
    std::call_once(hooks, [] {
        global_dta_hook[DTA_HOOK_BF_INSERT] = reinterpret_cast<void*>(bf_insert);
        global_dta_hook[DTA_HOOK_BF_GET] = reinterpret_cast<void*>(bf_get);
        global_dta_hook[DTA_HOOK_BF_END] = reinterpret_cast<void*>(bf_end);
        global_dta_hook[DTA_HOOK_BF_TIME] = reinterpret_cast<void*>(bf_time);
        bench_filter();
    });
    // Each thread feeds a batch of its own with a different seed, 7 for thread 0 and 10 for thread
    // 3, so the folds inserted differ between threads.
    bdta* b = int_batch(kBatch, 1, 7 + uint32_t(state.thread_index()));
    static const hc_key_ref keys[1] = {{0, 0, 0}};
    static const hc_col_fold_fn funs[1] = {bfd_l4};
    static const hc_bf_target targets[1] = {{0, 0, 1, 2}};
    hc_kind_desc desc{};
    desc.n_keys = 1;
    desc.n_bf = 1;
    desc.l_keys = desc.r_keys = keys;
    desc.folds = funs;
    desc.bf = targets;
    hc_exec_ctx ctx{};
    ctx.memobj = bench_mem();
    hc_child child{b, nullptr};
    hc_op op{};
    op.kind = 227;
    op.ctx = &ctx;
    op.desc = &desc;
    // Both sides share one child and one key list; the call below asks for side 'L'.
    op.left = op.right = &child;
    std::vector<uint32_t> folds(kBatch);
    for (auto _ : state)
        benchmark::DoNotOptimize(hc_batch_calc_child_fold_and_bf(&op, folds.data(), 'L'));
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    bdta3_free2(nullptr, bench_mem(), b);
}
// Rates are taken from wall-clock time, which is what shows the waiting between threads.
BENCHMARK(BM_FilterFeed)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

/* ---- The join budget beside one atomic counter ---- */

void BM_QuotaGrantReturn(benchmark::State& state)
{
    static std::once_flag once;
    std::call_once(once, [] { hc_init_hj_buf(1u << 20); });
    // A unit is returned only if it was granted, which keeps the budget balanced when a request is
    // refused.
    for (auto _ : state)
        if (hc_alloc_global_hj_buf(0, 1.0) == 1)
            hc_free_global_hj_buf(0, 1.0);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

std::atomic<int64_t> g_ref_used{0};

void BM_RefAtomicGrantReturn(benchmark::State& state)
{
    const int64_t limit = int64_t{1} << 40;
    for (auto _ : state) {
        // A failed exchange reloads cur, so the limit is tested against the fresh value on each
        // retry, and spurious failures of the weak form just loop again. At most 16 threads hold
        // one unit each, so the limit of 2^40 is never reached and the subtraction always follows
        // a successful add.
        int64_t cur = g_ref_used.load(std::memory_order_relaxed);
        while (cur + 1 <= limit &&
               !g_ref_used.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel)) {
        }
        g_ref_used.fetch_sub(1, std::memory_order_acq_rel);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_QuotaGrantReturn)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_RefAtomicGrantReturn)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace
