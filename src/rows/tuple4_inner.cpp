/* Inner records and the sizes worked out from field lists and stored
   records. The inner writer reuses the record writer's base positions;
   the length from a stored record locates its key fields through the
   host's hooks as the fills do. */
#include "rows/tuple4_inner.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/halt.h"
#include "common/err_catalog.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_nrec.h"
#include "rows/tuple4_space.h"
#include "types/dop_rec_fld.h"

namespace {

using ziz_rows::kChildLen;
using ziz_rows::kTabnoLen;

// Builds B-tree inner records from inner tuples and adds up byte counts from stored records and
// field lists. The writer moves one position through the record: control bytes, key fields, an
// optional table number, the child pointer and the ROWID, with the length put in last. The count
// from a stored record starts at the fixed part below and locates each varying key field as the
// fills do. The functions share no state, and the writer is given no buffer size to check.
constexpr uint32_t kInnerFixed = 24;
constexpr uint32_t kKeyLenWord = 2;

}  // namespace

extern "C" {

uint8_t* tuple4_convert_to_inner_nrec(void* session, rt_memobj* memobj, const tuple4* t,
                                      const nrec_desc* d, uint8_t* rec)
{
    const uint32_t ctl = nrec_ctl_len(d->n_flds);
    // The first two bytes are left for the length, which is known only when the last part is
    // written.
    std::memset(rec + 2, 0, ctl);
    uint8_t* pos = rec + 2 + ctl;
    for (uint16_t p = 0; p < d->n_keys; ++p) {
        /* The key was built from a record that was written: failing now
           means the tuple or its descriptor is broken. */
        if (tuple4_write_data_to_nrec(session, memobj, t, d, rec, &pos, p) < 0)
            zq_sys_halt("tuple4_convert_to_inner_nrec failed.", -1);
    }
    const uint16_t n = t->n_flds;
    if (d->has_tabno_rec != 0) {
        // Counted from the tuple's end: of 6 fields the table number is slot 3, or slot 2 when a
        // tail value stands between it and the child pointer.
        const uint16_t slot = static_cast<uint16_t>(n - (d->has_tail_val != 0 ? 4 : 3));
        zq_put_le32(pos, static_cast<uint32_t>(reinterpret_cast<const dop_int*>(t->flds[slot])->val));
        pos += kTabnoLen;
    }
    // The node is the raw child pointer with no state word in front, so it is copied from its
    // first byte.
    std::memcpy(pos, t->flds[n - 2], kChildLen);
    pos += kChildLen;
    nrec_put_u48(pos, static_cast<uint64_t>(reinterpret_cast<const dop_rowid*>(t->flds[n - 1])->val.rowno));
    pos += NREC_U48_LEN;
    nrec_put_len(rec, static_cast<uint32_t>(pos - rec));
    return rec;
}

// A fixed 4-byte key, a null varying key and a varying key of 10 bytes give 24 + control bytes + 4
// + 2 + 12.
int32_t tuple4_inner_rec_len_by_nrec(void* session, const uint8_t* rec, const nrec_desc* d)
{
    static const char kFunc[] = "tuple4_inner_rec_len_by_nrec";
    uint32_t total = kInnerFixed + nrec_ctl_len(d->n_keys);
    uint8_t work[NREC_WORK_LEN];
    uint8_t area[NREC_WORK_LEN];
    // Starts empty and lives across the loop, so one key field's position can serve the next.
    uint16_t cache[3] = {0xFFFE, NREC_POS_NONE, NREC_POS_NONE};
    for (uint16_t k = 0; k < d->n_keys; ++k) {
        const uint16_t no = d->keys[k].fld_no;
        if (no >= d->n_flds) {
            zqerr_stk_push_failure(session, NREC_ERR_BAD_REC, kFunc);
            return NREC_ERR_BAD_REC;
        }
        const nrec_fld& f = d->flds[no];
        if (f.rec_off != NREC_NO_OFFSET) {
            const int32_t w = nrec_fld_stored_width(&f);
            if (w < 0) {
                zqerr_stk_push_failure(session, w, kFunc);
                return w;
            }
            total += static_cast<uint32_t>(w);
            continue;
        }
        uint16_t len = 0;
        int32_t outtext = 0;
        const uint8_t* p = tuple4_get_rec_nth_fld(session, d, rec, no, work, &len, &outtext, cache);
        // A null pointer is valid for a null or an empty field; with another length the locating
        // has failed.
        if (p == nullptr && len != NREC_LEN_NULL && len != 0) {
            zqerr_stk_push_failure(session, TUPLE4_ERR_HOOK, kFunc);
            return TUPLE4_ERR_HOOK;
        }
        if (len == NREC_LEN_NULL) {
            total += kKeyLenWord;
            continue;
        }
        uint32_t n = len;
        // The located bytes may lie in work, so the expansion goes to an area of its own.
        if (outtext == 1) {
            auto expand = ziz_types::hook<dta_hook_outtext_fn>(DTA_HOOK_OUTTEXT);
            if (expand == nullptr)
                return ziz_types::hook_missing(session, kFunc);
            uint16_t out = 0;
            const int32_t rc = expand(session, area, NREC_WORK_LEN, p, len, &out, f.cipher);
            if (rc < 0) {
                zqerr_stk_push_failure(session, rc, kFunc);
                return rc;
            }
            if (out > NREC_WORK_LEN) {
                zqerr_stk_push_failure(session, TUPLE4_ERR_HOOK, kFunc);
                return TUPLE4_ERR_HOOK;
            }
            // The larger form counts: 20 bytes stored and 300 expanded add 302, 20 stored and 12
            // expanded add 22.
            n = std::max<uint32_t>(n, out);
        }
        total += kKeyLenWord + n;
    }
    return static_cast<int32_t>(total);
}

int32_t tuple4_fillinfo_get_unfixed_size_for_nrec(const fillinfo* list,
                                                  const tuple4_fill_sort* order,
                                                  const nrec_desc* d)
{
    uint32_t total = 0;
    // The entries must be sorted with the fixed ones first, as the sum starts at n_fixed. A null
    // value adds nothing, not even a prefix.
    for (uint16_t i = order->n_fixed; i < order->n; ++i) {
        const uint16_t no = order->ents[i].fld_no;
        const uint16_t k = order->ents[i].pos;
        const bool manual = tuple4_fillinfo_cyt_manual_check(d, list, k) != 0;
        const dop_data* node = manual ? list->cyt_flds[k] : list->flds[k];
        if (DOP_FLAG_IS_NULL(node->flag))
            continue;
        uint32_t n = 0;
        if (no < d->n_flds) {
            const int32_t rc =
                tuple4_get_napp_unfixed_data_size_for_nrec_ex(&d->flds[no], node, manual ? 1 : 0);
            if (rc < 0)
                return rc;
            total += static_cast<uint32_t>(rc);
            continue;
        }
        /* The object id is its bytes; the row information its LOB field. */
        const auto* s = reinterpret_cast<const dop_nstr*>(node);
        // The prefix length depends on n, so n must be settled first.
        n = no == TUPLE4_FLD_ROWINFO ? dop_lob_size_calc_to_rec(s->data) : s->len;
        total += nrec_prefix_len(n) + n;
    }
    return static_cast<int32_t>(total);
}

}  // extern "C"
