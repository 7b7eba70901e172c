/* The comparators of index keys built from stored records taken as outside
   input. The first byte picks an index descriptor; then come up to three
   records, each a u16 length and its bytes, held in buffers of exactly
   their size. Keys are made from the records the hooks read honestly.
   Invariants: a key equals itself; the order of two keys is antisymmetric
   and agrees with the key-against-record comparison of the other record;
   three keys order transitively; a prefix that differs decides the whole
   order and whole keys that are equal are equal on every prefix; the
   statistics form counts no more equal fields than it looks at and
   decides as the prefix of those fields does; every key is freed. */
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_key_hooks.h"
#include "rows/tuple4_key_cmp.h"
#include "rows/tuple4_key_nrec.h"

namespace {

int32_t kc_sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

struct KcRec {
    std::vector<uint8_t> bytes;
    tuple4_key* key = nullptr;
};

/* The hooks read within the record at hand. */
void kc_reading(const KcRec& r)
{
    g_host.rec = r.bytes.data();
    g_host.room = static_cast<uint32_t>(r.bytes.size());
    g_host.lie = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 3 * (NREC_MAX_LEN + 2) + 1)
        return 0;
    kr_install();
    const KrDesc f = kr_desc(data[0]);
    const nrec_desc* d = &f.d;
    std::vector<KcRec> recs;
    for (size_t pos = 1; recs.size() < 3 && pos + 2 <= size;) {
        const size_t n = data[pos] | (size_t{data[pos + 1]} << 8);
        if (n < 2 || n > NREC_MAX_LEN || pos + 2 + n > size)
            break;
        KcRec r;
        r.bytes.assign(data + pos + 2, data + pos + 2 + n);
        /* A record's length word never claims more than its buffer, as on
           a page. */
        if (nrec_get_len(r.bytes.data()) > r.bytes.size())
            break;
        recs.push_back(std::move(r));
        pos += 2 + n;
    }
    KrMem mem;
    for (KcRec& r : recs) {
        kc_reading(r);
        r.key = tuple4_key_from_nrec(nullptr, &mem.obj, r.bytes.data(), d);
        if (r.key == nullptr)
            break;
    }
    const bool all = !recs.empty() && recs.back().key != nullptr;
    const size_t n = all ? recs.size() : 0;
    int32_t order[3][3] = {};
    for (size_t i = 0; i < n; ++i) {
        tuple4_key* a = recs[i].key;
        FUZZ_CHECK(tuple4_key_cmp(nullptr, a, a) == 0);
        for (size_t j = 0; j < n; ++j)
            order[i][j] = kc_sign(tuple4_key_cmp(nullptr, a, recs[j].key));
    }
    for (size_t i = 0; i < n; ++i) {
        tuple4_key* a = recs[i].key;
        for (size_t j = 0; j < n; ++j) {
            tuple4_key* b = recs[j].key;
            FUZZ_CHECK(order[i][j] == -order[j][i]);
            /* The key against the other record: the same order. */
            kc_reading(recs[j]);
            int32_t result = 9;
            if (tuple4_key_cmp_with_rec(nullptr, &mem.obj, recs[j].bytes.data(), d, a, &result) == 0)
                FUZZ_CHECK(kc_sign(result) == order[i][j]);
            /* Prefixes: one that differs decides; equal keys are equal on
               every prefix. */
            for (uint16_t m = 0; m <= a->n_flds; ++m) {
                const int32_t p = kc_sign(tuple4_prefix_key_cmp(nullptr, a, b, m));
                FUZZ_CHECK(m != 0 || p == 0);
                if (p != 0)
                    FUZZ_CHECK(order[i][j] == p);
                if (order[i][j] == 0)
                    FUZZ_CHECK(p == 0);
            }
            int16_t eq = 99;
            const int32_t stat = kc_sign(tuple4_key_cmp_for_stat(nullptr, a, b, &eq));
            const uint16_t looked = a->n_flds > 0 ? static_cast<uint16_t>(a->n_flds - 1) : 0;
            FUZZ_CHECK(eq >= -1 && eq < static_cast<int16_t>(looked));
            FUZZ_CHECK(stat == kc_sign(tuple4_prefix_key_cmp(nullptr, a, b, looked)));
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            for (size_t k = 0; k < n; ++k)
                if (order[i][j] <= 0 && order[j][k] <= 0)
                    FUZZ_CHECK(order[i][k] <= 0);
    for (KcRec& r : recs)
        if (r.key != nullptr)
            tuple4_key_free(nullptr, &mem.obj, r.key, d);
    FUZZ_CHECK(mem.live == 0);
    return 0;
}
