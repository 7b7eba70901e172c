/* Key compares after a bucket match. Each walks the key columns in order
   and stops at the first that decides; the NULL rule is checked before a
   column's comparator so that no comparator sees an absent value. */
#include "rows/hash_cmp.h"

#include <cstring>
#include <utility>

#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "rows/rows_local.h"
#include "types/dop_data.h"

namespace {

using ziz_rows::absent;

// The node is addressed in place, offset bytes into the item's data area, so it lives only as long
// as that area.
inline const dop_data* node_of(const hc_item* item, uint16_t offset)
{
    return reinterpret_cast<const dop_data*>(item->data + offset);
}

/* Column k's pair through get(k); null_equ: two absent values are equal. */
template <typename Get>
int32_t cmp_cols(void* session, uint16_t count, const dta_cmp_fun cmps[], bool null_equ, Get&& get)
{
    for (uint16_t k = 0; k < count; ++k) {
        const auto [a, b] = get(k);
        const bool na = absent(a);
        const bool nb = absent(b);
        // One absent side decides the column before its comparator runs. With null_equ a pair of
        // absent values counts as equal and the walk goes on, while an absent value against a
        // present one still answers HC_CMP_NULL.
        if (na || nb) {
            if (null_equ && na && nb)
                continue;
            return HC_CMP_NULL;
        }
        if (const int32_t r = cmps[k](session, a, b, 0); r != 0)
            return r;
    }
    // Also the answer for a count of 0: a key without columns equals any other.
    return 0;
}

using Pair = std::pair<const dop_data*, const dop_data*>;

}  // namespace

int32_t hc_data_cmp(void* session, uint16_t count, dop_data* const a[], dop_data* const b[],
                    const dta_cmp_fun cmps[])
{
    return cmp_cols(session, count, cmps, false, [&](uint16_t k) { return Pair{a[k], b[k]}; });
}

int32_t hc_data_cmp_null_equ(void* session, uint16_t count, dop_data* const a[],
                             dop_data* const b[], const dta_cmp_fun cmps[])
{
    return cmp_cols(session, count, cmps, true, [&](uint16_t k) { return Pair{a[k], b[k]}; });
}

int32_t hc_item_item_cmp_for_key(void* session, const hc_item* a, const hc_item* b,
                                 uint16_t count, uint16_t first, const uint16_t offsets[],
                                 const dta_cmp_fun cmps[])
{
    return cmp_cols(session, count, cmps, false, [&](uint16_t k) {
        // first opens a window in offsets only; cmps counts from 0. With first 2 and count 3,
        // offsets 2 to 4 go with comparators 0 to 2.
        const uint16_t off = offsets[first + k];
        return Pair{node_of(a, off), node_of(b, off)};
    });
}

int32_t hc_mini_item_cmp_for_key(void* session, const hc_item* item, uint16_t first,
                                 uint16_t count, const uint16_t offsets[], dop_data* const keys[],
                                 const dta_cmp_fun cmps[])
{
    return cmp_cols(session, count, cmps, false,
                    [&](uint16_t k) { return Pair{node_of(item, offsets[first + k]), keys[k]}; });
}

int32_t hc_item_mini_cmp_mini(void* session, const hc_item* a, const hc_item* b, uint16_t count,
                              const uint16_t offsets[], const dta_cmp_fun cmps[])
{
    // There is no absent test here: each pair goes straight to its comparator, which has to cope
    // with whatever the nodes hold.
    for (uint16_t k = 0; k < count; ++k)
        if (const int32_t r = cmps[k](session, node_of(a, offsets[k]), node_of(b, offsets[k]), 0);
            r != 0)
            return r;
    return 0;
}

int32_t hc_item_is_probed(const hc_item* item)
{
    // Probing threads set the mark while others test it.
    const uint32_t header = __atomic_load_n(&item->header, __ATOMIC_RELAXED);
    // All four bits have to be set: 0xF3 counts as probed, 0x73 does not. The relaxed load orders
    // no other memory, so a set mark says nothing about further data the marking thread wrote.
    return (header & 0xF0u) == 0xF0u ? 1 : 0;
}

int32_t hc_set_key_null_equ_flag(void*, mem_heap* heap, const int16_t* flags, uint16_t count,
                                 int16_t** copy, int16_t* any)
{
    *copy = nullptr;
    *any = 0;
    // Without flags the call succeeds with a null copy and any at 0, so callers have to accept a
    // null array.
    if (flags == nullptr || count == 0)
        return 0;
    auto* out = static_cast<int16_t*>(
        mem_heap_alloc_low(nullptr, heap, count * sizeof(int16_t), 0, __FILE__, __LINE__));
    if (out == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    std::memcpy(out, flags, count * sizeof(int16_t));
    for (uint16_t k = 0; k < count; ++k)
        if (flags[k] != 0)
            *any = 1;
    *copy = out;
    return 0;
}

int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t option)
{
    return static_cast<int32_t>(option & 1u);
}

int32_t hc_cmp_is_opt_for_grp(uint32_t option)
{
    // Bits 2 and 3 are independent: option 12 answers 1 here and in hc_cmp_is_opt_for_disintct,
    // option 4 only here.
    return static_cast<int32_t>((option >> 2) & 1u);
}

int32_t hc_cmp_is_opt_for_disintct(uint32_t option)
{
    return static_cast<int32_t>((option >> 3) & 1u);
}
