/* Manual-encryption value slots of tuples and field lists, and the fill
   order of a field list. */
#include "rows/tuple4_cyt.h"

#include <cstdlib>
#include <cstring>

#include "common/err_catalog.h"
#include "rows/nrec_frame.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_mem.h"
#include "rows/tuple4_space.h"
#include "types/dta_hook.h"
#include "types/dop_rec_fld.h"

namespace {

using ziz_rows::kManualMode;

constexpr char kCytFile[] = "tuple4_cyt.cpp";
constexpr uint16_t kManualLen = 32767;
// Set before the locator is called, so that finding it still there afterwards shows that no offset
// was reported.
constexpr uint16_t kNoOffset = 0xFFFF;
constexpr uint16_t kLocateWorkLen = 0x80FF;
constexpr uint16_t kNullLen = 0xFFFE;
constexpr int32_t kInternalError = -543;
constexpr char kLocateName[] = "tuple4_nrec_get_nth_fld_cyt_manual";


// The helpers that fill, write, clear and free manual slots take their type from here, so one node
// is handled as the same VARBINARY from allocation to release, whatever the column's declared type
// is.
ntype manual_type()
{
    ntype t;
    tuple4_fillinfo_get_cyt_manual_ntype(&t);
    return t;
}

/* A value slot that differs from the plain node, for a field number. */
int32_t separate(const nrec_desc* d, const dop_data* cyt, const dop_data* plain, uint16_t no)
{
    /* An empty slot holds no value, whatever the column's cipher says:
       callers go on to use the slot's node. */
    if (cyt == plain || cyt == nullptr)
        return 0;
    // Without a descriptor the column's cipher cannot be looked up, so a non-null node that
    // differs from the plain one is itself taken as the sign of a manual value.
    if (d == nullptr)
        return 1;
    // Numbers from n_flds upward have no entry in d->flds and are answered 0 before the index
    // below. With n_flds 5, field 4 goes on and field 5 stops here.
    if ((d->is_objtab == 1 && no == d->n_flds) || no >= d->n_flds)
        return 0;
    const auto* c = static_cast<const nrec_cipher_info*>(d->flds[no].cipher);
    return c != nullptr && c->mode == kManualMode ? 1 : 0;
}

// Clears the contents but keeps the nodes, so a later tuple4_fill_from_nrec_cyt_manual reuses them
// instead of allocating.
void clear_slots(void* session, rt_memobj* memobj, dop_data** slots, uint32_t n)
{
    const ntype t = manual_type();
    for (uint32_t i = 0; i < n; ++i)
        if (slots[i] != nullptr)
            dop_data_clear(session, memobj, slots[i], &t);
}

void free_slots(void* session, rt_memobj* memobj, dop_data** slots, uint32_t n)
{
    const ntype t = manual_type();
    for (uint32_t i = 0; i < n; ++i) {
        if (slots[i] != nullptr)
            tuple4_fld_data_free(session, memobj, slots[i], &t);
        // The pointer is dropped with the node, so a second free or a clear passes over the slot
        // and a later fill allocates anew.
        slots[i] = nullptr;
    }
}

}  // namespace

extern "C" {

void tuple4_fillinfo_get_cyt_manual_ntype(ntype* out)
{
    std::memset(out, 0, sizeof(*out));
    out->code = NTYPE_VARBINARY;
    out->len = kManualLen;
}

// Puts stored bytes into slots[slot], reusing a node left from an earlier record and allocating
// one otherwise. A failed allocation gives -503 and leaves the slot null. If the decoding fails,
// the node stays in the slot and is released with the others.
int32_t tuple4_fill_from_nrec_cyt_manual(void* session, rt_memobj* memobj, uint16_t slot,
                                         const uint8_t* fld, uint16_t len, dop_data** slots)
{
    const ntype t = manual_type();
    if (slots[slot] != nullptr) {
        dop_data_clear(session, memobj, slots[slot], &t);
    } else {
        slots[slot] = tuple4_fld_data_alloc(session, memobj, &t);
        if (slots[slot] == nullptr)
            return -503;
    }
    return dop_from_rec_fld(session, memobj, fld, len, slots[slot], &t);
}

int32_t tuple4_set_cyt_manual_data_to_rec(void* session, uint8_t* dst, const dop_data* node,
                                          uint16_t* out_len)
{
    const ntype t = manual_type();
    return dop_to_rec_fld_inner(session, dst, node, &t, out_len, 0);
}

// Reads the length straight from the string layout, so the node must be non-null and of the kind
// that manual slots hold.
uint32_t tuple4_get_cyt_manual_len(const dop_data* node)
{
    return reinterpret_cast<const dop_nstr*>(node)->len;
}

// In a tuple the slot index is also the field number, so i serves for both.
int32_t tuple4_cyt_manual_check(const nrec_desc* d, const tuple4* t, uint16_t i)
{
    if (t->cyt_flds == nullptr)
        return 0;
    return separate(d, static_cast<dop_data* const*>(t->cyt_flds)[i], t->flds[i], i);
}

// In a list the slot k and the field number differ, so the number is taken from fld_nos[k] while
// the nodes are compared at k.
int32_t tuple4_fillinfo_cyt_manual_check(const nrec_desc* d, const fillinfo* list, uint16_t k)
{
    if (list->cyt_flds == nullptr)
        return 0;
    return separate(d, list->cyt_flds[k], list->flds[k], list->fld_nos[k]);
}

// Moves the caller's node into the manual slot and puts a new NULL node of the column's own type
// in the plain slot. On return *node is that plain node, and the list holds both. Nothing is freed
// here: pointers formerly in flds[k], flds2[k] and cyt_flds[k] are simply overwritten.
int32_t tuple4_fillinfo_set_cyt_manual(void* session, rt_memobj* memobj, const nrec_desc* d,
                                       uint16_t k, fillinfo* list, dop_data** node)
{
    const ntype* t = tuple4_get_nth_fld_ntype(d, list->fld_nos[k]);
    dop_data* fresh = t != nullptr ? tuple4_fld_data_alloc(session, memobj, t) : nullptr;
    // A field without a type and a failed allocation both end here, before a slot or *node has
    // changed.
    if (fresh == nullptr)
        return -503;
    fresh->flag = DOP_FLAG_NULL;
    list->flds[k] = fresh;
    if (list->flds2 != nullptr)
        list->flds2[k] = fresh;
    list->cyt_flds[k] = *node;
    *node = fresh;
    return 0;
}

void tuple4_cyt_manual_clear(void* session, rt_memobj* memobj, void*, tuple4* t)
{
    if (t->cyt_flds != nullptr)
        clear_slots(session, memobj, static_cast<dop_data**>(t->cyt_flds), t->n_flds);
}

void tuple4_fillinfo_cyt_manual_clear(void* session, rt_memobj* memobj, void*, fillinfo* list)
{
    if (list->cyt_flds != nullptr)
        clear_slots(session, memobj, list->cyt_flds, list->n_flds);
}

int32_t tuple4_cyt_manual_free(void* session, rt_memobj* memobj, void*, tuple4* t,
                               int32_t keep_array)
{
    if (t->cyt_flds == nullptr)
        return 0;
    free_slots(session, memobj, static_cast<dop_data**>(t->cyt_flds), t->n_flds);
    // With keep_array set, the array stays behind with null slots and can be filled again.
    // Otherwise it goes too, and the null pointer makes later checks, clears and frees do nothing.
    if (keep_array == 0) {
        ziz_rows::tuple4_obj_free(session, memobj, t->cyt_flds);
        t->cyt_flds = nullptr;
    }
    return 0;
}

int32_t tuple4_fillinfo_cyt_manual_free(void* session, rt_memobj* memobj, void*, fillinfo* list)
{
    if (list->cyt_flds == nullptr)
        return 0;
    free_slots(session, memobj, list->cyt_flds, list->n_flds);
    ziz_rows::tuple4_obj_free(session, memobj, list->cyt_flds);
    list->cyt_flds = nullptr;
    return 0;
}

int32_t tuple4_fld_cyt_manual_free(void* session, rt_memobj* memobj, void*, tuple4* t, uint16_t i)
{
    // Passing the address of slot i with a count of 1 frees just that node and nulls its slot. An
    // index past the end is ignored and still answers 0.
    if (t->cyt_flds != nullptr && i < t->n_flds)
        free_slots(session, memobj, static_cast<dop_data**>(t->cyt_flds) + i, 1);
    return 0;
}

int32_t tuple4_fill_sort_cmp(const void* a, const void* b)
{
    // Widening to 32 bits first keeps the sign right and rules out overflow: 3 against 65535 gives
    // -65532.
    return int32_t(static_cast<const tuple4_fill_sort_ent*>(a)->fld_no) -
           int32_t(static_cast<const tuple4_fill_sort_ent*>(b)->fld_no);
}

tuple4_fill_sort* tuple4_fill_sort_create(void* session, rt_memobj* memobj, const nrec_desc* d,
                                          const fillinfo* list)
{
    // Room for at least one entry is asked for, so an empty list still gets a valid block. Header
    // and entries share one allocation, with ents pointing just past the header, so a single free
    // releases both.
    const uint64_t n1 = list->n_flds > 0 ? list->n_flds : 1;
    const uint64_t size = sizeof(tuple4_fill_sort) + sizeof(tuple4_fill_sort_ent) * n1;
    auto* s = static_cast<tuple4_fill_sort*>(
        ziz_rows::tuple4_obj_alloc(session, memobj, size, kCytFile, __LINE__));
    if (s == nullptr) {
        zqerr_stk_push_failure(session, -503, "tuple4_fill_sort_create");
        return nullptr;
    }
    s->ents = reinterpret_cast<tuple4_fill_sort_ent*>(s + 1);
    s->n = list->n_flds;
    uint16_t front = 0;
    uint16_t back = list->n_flds;
    // Fixed-width fields fill the array from the front and the others from the back, so each entry
    // lands once and the two ends meet. For fld_nos {7, 2, 9, 4} with 2 and 9 fixed, the front
    // gets {2,1}, {9,2} and the back holds {4,3}, {7,0}, with n_fixed 2.
    for (uint16_t j = 0; j < list->n_flds; ++j) {
        const uint16_t no = list->fld_nos[j];
        const ntype* t = tuple4_get_nth_fld_ntype(d, no);
        // The code is compared with the table size before it is used as an index. A field of
        // unknown type counts as not fixed.
        const bool fixed = t != nullptr && t->code < NTYPE_FLAG_ARR_SIZE &&
                           ntype_represent_fixed_flag_arr[t->code] != 0;
        if (fixed)
            s->ents[front++] = {no, j};
        else
            s->ents[--back] = {no, j};
    }
    s->n_fixed = front;
    // Only the back part is sorted; the fixed-width fields keep the order of the list.
    if (list->n_flds - back >= 2)
        std::qsort(s->ents + back, list->n_flds - back, sizeof(tuple4_fill_sort_ent),
                   tuple4_fill_sort_cmp);
    return s;
}

const uint8_t* tuple4_nrec_get_nth_fld_cyt_manual(void* session, const nrec_desc* desc,
                                                  const uint8_t* rec, uint16_t fld_no,
                                                  uint8_t* work, int32_t* state,
                                                  void* caller_data, const uint8_t** out,
                                                  int16_t* out_len)
{
    *out = nullptr;
    *out_len = -1;
    auto locate = ziz_types::hook<dta_hook_fld_walk_fn>(DTA_HOOK_FLD_WALK);
    if (locate == nullptr) {
        ziz_types::hook_missing(session, kLocateName);
        return nullptr;
    }
    uint16_t offset = kNoOffset;
    uint16_t len = kLocateWorkLen;
    uint16_t pos_val = kNoOffset;
    // The locator runs before the field is examined, because its answer is returned for pseudo and
    // unencrypted fields as well. Those leave *out null and *out_len -1.
    const uint8_t* answer =
        locate(session, desc, rec, fld_no, work, &len, state, caller_data, &offset, &pos_val, 0);
    if (fld_no >= desc->n_flds)
        return answer;
    const nrec_fld& f = desc->flds[fld_no];
    const auto* c = static_cast<const nrec_cipher_info*>(f.cipher);
    if (c == nullptr || c->mode != kManualMode)
        return answer;
    /* A null field (0xFFFE) reads as -2 as well, without an offset. */
    if (len == 0 || len == kNullLen) {
        *out_len = -2;
        return answer;
    }
    // A fixed-width field may come back without an offset, so it is worked out from the
    // descriptor: two length bytes, then one control byte for every four of n_napp, rounded up.
    // With n_napp 5 and rec_off 10 this is 10 + 2 + 2 = 14.
    if (offset == kNoOffset && nrec_type_is_fixed(f.type.code))
        offset = static_cast<uint16_t>(f.rec_off + 2 + (desc->n_napp + 3) / 4);
    /* The host's answer is outside input: a field that is not inside the
       record is refused rather than pointed into. */
    const uint32_t rec_len = nrec_get_len(rec);
    // The sum is taken in 32 bits, so 65000 + 1000 is compared as 66000 and does not wrap. On
    // refusal *out and *out_len keep null and -1, and the error goes on the stack.
    if (offset == kNoOffset || uint32_t{offset} + len > rec_len) {
        zqerr_stk_push_failure(session, kInternalError, kLocateName);
        return answer;
    }
    *out_len = static_cast<int16_t>(len);
    *out = rec + offset;
    return answer;
}

}  // extern "C"
