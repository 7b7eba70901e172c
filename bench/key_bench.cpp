/* Index keys: ordering 4,096 pairs of three-field keys (INTEGER, BIGINT,
   VARCHAR) with the bound comparators beside std::tie over the same
   values and memcmp over normalised byte keys; and a key against stored
   records field by field beside filling a second key from each record and
   comparing the two. The record hooks locate fields with the library's
   own record reader, for both sides. */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_key.h"
#include "rows/tuple4_key_cmp.h"
#include "rows/tuple4_key_nrec.h"
#include "rows/tuple4_nrec.h"
#include "rows/tuple4_space.h"
#include "types/dta_var.h"
#include "types/nstr.h"

namespace {

// Turns rows drawn from fixed seeds into library keys, byte strings and stored records, then times
// how fast item i of one side compares with item i of the other. The descriptor, the pairs and the
// records are function-local statics, built at first use ahead of the timed loops and shared after
// that. The descriptor must be laid out before a key or tuple is created from it, and the record
// hooks installed before a key meets a record. The records repeat the rows of the right-hand keys,
// so both groups of benchmarks work on the same pairs.
constexpr size_t kPairs = 4096;

void* kb_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n); }
void kb_free(mem_ctx*, void*, void* p) { std::free(p); }

rt_memobj* kb_mem()
{
    static rt_memobj obj = [] {
        rt_memobj m{};
        m.alloc = kb_alloc;
        m.free = kb_free;
        m.kind = RT_MEMOBJ_POOL;
        return m;
    }();
    return &obj;
}

/* INTEGER, BIGINT (both at fixed offsets), VARCHAR(40); keyed in order. */
struct KbDesc {
    // The descriptor points into this object's own arrays, so a copy would still refer to the
    // first object's fields; kb_desc therefore hands out a reference to one static instance. The
    // layout call comes last, once fields, positions, keys and node size are in place.
    KbDesc()
    {
        const uint16_t codes[3] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR};
        for (uint16_t i = 0; i < 3; ++i) {
            flds[i].type.code = codes[i];
            flds[i].type.len = 40;
            flds[i].rec_pos = i;
            flds[i].dflt_len = NREC_NO_DEFAULT;
            pos[i] = i;
            keys[i] = {'A', i};
        }
        // The INTEGER fills bytes 0 to 3, so the BIGINT starts at 4. The VARCHAR has no fixed
        // offset to give.
        flds[0].rec_off = 0;
        flds[1].rec_off = 4;
        flds[2].rec_off = NREC_NO_OFFSET;
        d.n_flds = d.n_napp = 3;
        d.flds = flds;
        d.pos_fld = pos;
        d.n_keys = 3;
        d.keys = keys;
        d.key_node_size = 8 + 16 + 80 + 24;
        tuple4_desc_layout(&d);
    }
    nrec_fld flds[3]{};
    uint16_t pos[3]{};
    nrec_key keys[3]{};
    nrec_desc d{};
};

KbDesc& kb_desc()
{
    static KbDesc d;
    return d;
}

struct KbRow {
    int32_t a;
    int64_t b;
    std::string c;
};

std::vector<KbRow> kb_rows(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<KbRow> rows(n);
    for (KbRow& r : rows) {
        /* Few distinct leading values, so that later fields decide often. */
        r.a = int32_t(gen() % 4);
        // The shift leaves the low 32 bits zero: a draw of 3 becomes 25769803776, so two unequal
        // values differ only in their upper half and a comparison of the low half would call them
        // equal.
        r.b = int64_t(gen() % 4) << 33;
        // The numbers are not padded, so the texts run from 5 to 7 bytes and order as text:
        // "key-10" comes before "key-9".
        r.c = "key-" + std::to_string(gen() % 1000);
    }
    return rows;
}

tuple4_key* kb_key(const KbRow& r)
{
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, kb_mem(), &kb_desc().d,
                                                        nullptr, 0);
    auto* i = reinterpret_cast<dop_int*>(k->key_vals[0].data);
    i->flag = DOP_FLAG_VALUE;
    i->val = r.a;
    auto* b = reinterpret_cast<dop_bigint*>(k->key_vals[1].data);
    b->flag = DOP_FLAG_VALUE;
    b->val = r.b;
    nstr_assign_const_ex(nullptr, kb_mem(), reinterpret_cast<dop_nstr*>(k->key_vals[2].data),
                         uint32_t(r.c.size()), reinterpret_cast<const uint8_t*>(r.c.data()));
    // The slot after the three key fields holds the row id. It is 1 in each key made here, so it
    // cannot separate two keys whose fields are equal.
    ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, 1);
    return k;
}

/* Big-endian with the sign bit flipped, then the text padded with zero
   bytes: memcmp orders these as the keys order. */
std::string kb_normalised(const KbRow& r)
{
    std::string out;
    // Flipping the sign bit makes unsigned order match signed order: -1 becomes 7FFFFFFF and 0
    // becomes 80000000, so -1 sorts first. The shifts then write the highest byte first, where
    // memcmp looks first.
    const uint32_t a = uint32_t(r.a) ^ 0x80000000u;
    for (int s = 24; s >= 0; s -= 8)
        out += char(a >> s);
    const uint64_t b = uint64_t(r.b) ^ 0x8000000000000000ull;
    for (int s = 56; s >= 0; s -= 8)
        out += char(b >> s);
    out += r.c;
    // 4 + 8 bytes of integers and 40 of text make 52 bytes for any row. The zero padding puts a
    // text before its own extensions, "key-1" before "key-10"; a text longer than 40 bytes would
    // be cut here.
    out.resize(12 + 40, '\0');
    return out;
}

struct KbPairs {
    KbPairs() : left(kb_rows(kPairs, 1)), right(kb_rows(kPairs, 2))
    {
        for (size_t i = 0; i < kPairs; ++i) {
            lk.push_back(kb_key(left[i]));
            rk.push_back(kb_key(right[i]));
            ln.push_back(kb_normalised(left[i]));
            rn.push_back(kb_normalised(right[i]));
        }
    }
    std::vector<KbRow> left, right;
    std::vector<tuple4_key*> lk, rk;
    std::vector<std::string> ln, rn;
};

KbPairs& kb_pairs()
{
    static KbPairs p;
    return p;
}

void BM_KeyCmp(benchmark::State& state)
{
    KbPairs& p = kb_pairs();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(tuple4_key_cmp(nullptr, p.lk[i], p.rk[i]));
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}
BENCHMARK(BM_KeyCmp);

void BM_StdTie(benchmark::State& state)
{
    KbPairs& p = kb_pairs();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i) {
            const KbRow& l = p.left[i];
            const KbRow& r = p.right[i];
            // The views need names because std::tie binds references to lvalues.
            const std::string_view lc(l.c), rc(r.c);
            benchmark::DoNotOptimize(std::tie(l.a, l.b, lc) < std::tie(r.a, r.b, rc));
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}
BENCHMARK(BM_StdTie);

void BM_MemcmpNormalised(benchmark::State& state)
{
    // Both sides are 52 bytes long, so the left length serves for the pair.
    KbPairs& p = kb_pairs();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(std::memcmp(p.ln[i].data(), p.rn[i].data(), p.ln[i].size()));
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}
BENCHMARK(BM_MemcmpNormalised);

/* ---- against stored records ---- */

const uint8_t* kb_locate(const nrec_desc* d, const uint8_t* rec, uint16_t no, uint16_t* len,
                         int32_t* state)
{
    nrec_fld_view v{};
    if (nrec_read_fld(rec, nrec_get_len(rec), d, no, &v) != 0) {
        *state = NREC_ERR_BAD_REC;
        return nullptr;
    }
    *state = 0;
    *len = v.data == nullptr ? NREC_LEN_NULL : uint16_t(v.len);
    // A NULL field also returns a null pointer, but with state 0 and the length NREC_LEN_NULL; the
    // bad-record path above is told apart by its state.
    return v.data;
}

const uint8_t* kb_fixed(void*, const nrec_desc* d, const uint8_t* rec, uint16_t no, uint8_t*,
                        uint16_t* len, int32_t* state, void*)
{
    return kb_locate(d, rec, no, len, state);
}

const uint8_t* kb_walk(void*, const nrec_desc* d, const uint8_t* rec, uint16_t no, uint8_t*,
                       uint16_t* len, int32_t* state, void*, uint16_t*, uint16_t*, uint16_t)
{
    return kb_locate(d, rec, no, len, state);
}

struct KbRecords {
    KbRecords()
    {
        // The table holds untyped pointers, so the compiler cannot check that kb_fixed and kb_walk
        // keep the signatures their slots are called with. The table is global, and the entries
        // stay after this constructor returns.
        global_dta_hook[DTA_HOOK_FLD_FIXED] = reinterpret_cast<void*>(&kb_fixed);
        global_dta_hook[DTA_HOOK_FLD_WALK] = reinterpret_cast<void*>(&kb_walk);
        const nrec_desc* d = &kb_desc().d;
        const std::vector<KbRow> rows = kb_rows(kPairs, 2);
        for (const KbRow& r : rows) {
            tuple4* t = tuple4_space_create(nullptr, kb_mem(), d);
            reinterpret_cast<dop_int*>(t->flds[0])->flag = DOP_FLAG_VALUE;
            reinterpret_cast<dop_int*>(t->flds[0])->val = r.a;
            reinterpret_cast<dop_bigint*>(t->flds[1])->flag = DOP_FLAG_VALUE;
            reinterpret_cast<dop_bigint*>(t->flds[1])->val = r.b;
            nstr_assign_const_ex(nullptr, kb_mem(), reinterpret_cast<dop_nstr*>(t->flds[2]),
                                 uint32_t(r.c.size()), reinterpret_cast<const uint8_t*>(r.c.data()));
            // The record is written into a buffer of the largest size and then cut to the length
            // it states itself, so recs keeps just the bytes in use.
            std::vector<uint8_t> rec(NREC_MAX_LEN + 1);
            int32_t rc = 0;
            tuple4_convert_to_nrec(nullptr, kb_mem(), t, d, rec.data(), &rc);
            rec.resize(nrec_get_len(rec.data()));
            recs.push_back(rec);
            tuple4_free(nullptr, kb_mem(), t, d);
        }
        // One key is made here and refilled for each record, which keeps its creation out of the
        // timed loop of BM_DecodeThenCompare.
        other = tuple4_key_space_create_with_flinfo(nullptr, kb_mem(), d, nullptr, 0);
    }
    std::vector<std::vector<uint8_t>> recs;
    tuple4_key* other = nullptr;
};

KbRecords& kb_records()
{
    static KbRecords r;
    return r;
}

void BM_KeyVsRecord(benchmark::State& state)
{
    KbPairs& p = kb_pairs();
    KbRecords& r = kb_records();
    int32_t result = 0;
    uint16_t pos = 0;
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i) {
            tuple4_key_cmp_rec_with_prefix(nullptr, kb_mem(), r.recs[i].data(), &kb_desc().d,
                                           p.lk[i], 0, 1, &result, &pos);
            benchmark::DoNotOptimize(result);
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}
BENCHMARK(BM_KeyVsRecord);

void BM_DecodeThenCompare(benchmark::State& state)
{
    KbPairs& p = kb_pairs();
    KbRecords& r = kb_records();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i) {
            tuple4_key_from_nrec_with_space(nullptr, kb_mem(), r.recs[i].data(), r.other,
                                            &kb_desc().d);
            // The row id is left out: the comparison is meant to rest on the three fields, and
            // kb_key gives its keys a made-up one.
            benchmark::DoNotOptimize(tuple4_key_cmp_without_rowid(nullptr, p.lk[i], r.other));
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}
BENCHMARK(BM_DecodeThenCompare);

}  // namespace
