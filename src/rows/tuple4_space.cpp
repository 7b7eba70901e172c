/* Tuples and field lists: slot layout, node preparation, the two tuple
   creation forms, field lists by number and their size estimate. */
#include "rows/tuple4_space.h"

#include "rows/tuple4_clear.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_mem.h"

#include <cstring>

#include "common/err_catalog.h"
#include "types/nstr.h"
#include "types/typ_comp.h"

namespace {

using ziz_rows::is_fback;
using ziz_rows::kConstFirst;
using ziz_rows::kConstLast;
using ziz_rows::kFbackFirst;
using ziz_rows::kFbackLast;
using ziz_rows::objtab_slots;
using ziz_rows::round8;

// Lays out and allocates the nodes that hold field values, for whole tuples and for lists of
// chosen fields. A tuple is one zeroed block: header, pointer array, optional second array, user
// nodes, pseudo nodes. tuple4_desc_layout stores the offsets in the descriptor and
// tuple4_space_create follows them, so the layout must be set first; tuple4_space_create_org works
// out its own offsets and needs only node_bytes. Both take the order of the trailing slots from
// pseudo_slots. A field list is built from separate allocations instead, one for each array and
// node, so a failure part-way has several pieces to free.
constexpr char kSpaceFile[] = "tuple4_space.cpp";
constexpr uint32_t kStrNodeLen = 80;
constexpr uint32_t kLongNodeLen = 16;
constexpr uint32_t kRowidNodeLen = 24;
constexpr uint32_t kIntNodeLen = 8;
/* Longest declared length that always fits a node's inline buffer. */
constexpr uint32_t kShortStrLen = 48;

// Indexed by kFbackLast - no, so entry 0 belongs to the highest field number. The final 80 is the
// size of a string node, and tuple4_fld_fback_data_alloc makes a string of kFbackFirst, so the
// lowest number has to map to that entry.
const uint32_t kFbackLen[7] = {20, 20, 16, 16, 16, 16, 80};

void* obj_alloc(void* session, rt_memobj* memobj, uint64_t n, uint32_t line)
{
    return ziz_rows::tuple4_obj_alloc(session, memobj, n, kSpaceFile, line);
}


// The flag says value, not null, so a reader cannot tell from it that the ROWID is unset. The
// all-ones parts and the row number -1 carry that information.
void undefined_rowid(dop_data* node)
{
    auto* r = reinterpret_cast<dop_rowid*>(node);
    r->flag = DOP_FLAG_VALUE;
    r->val.epno = 0xFFFF;
    r->val.hpno = 0xFFFFFFFFu;
    r->val.rowno = -1;
}

/* Prepares a fresh (zeroed) node of a user field. */
void prepare_user(dop_data* node, uint32_t code)
{
    // A plain flag is enough for the other types only because the memory is already zero; a string
    // node has to be set up by tuple4_str_reset.
    if (tuple4_type_is_str(code) != 0)
        ziz_rows::tuple4_str_reset(node, DOP_FLAG_NULL);
    else
        node->flag = DOP_FLAG_NULL;
}

/* Pseudo slots in order with their node bytes; kinds: 0 OID, 1 row
   information, 2 tail value, 3 row version, 4 ROWID. */
struct PseudoSlot {
    int kind;
    uint32_t size;
};

// Returns the number of slots written to out, which needs room for five. An object table with a
// stored OID and a tail value gives kinds 0, 1, 2, 3, 4; a descriptor with neither gives just 3
// and 4. Row version and ROWID come last in both cases, and code that counts back from the end of
// the slot array, such as last_shown_slot, depends on that.
uint32_t pseudo_slots(const nrec_desc* d, PseudoSlot* out)
{
    uint32_t n = 0;
    if (objtab_slots(d)) {
        if (d->oid_not_stored == 0)
            out[n++] = {0, kStrNodeLen};
        out[n++] = {1, kStrNodeLen};
    }
    if (d->has_tail_val != 0)
        out[n++] = {2, kLongNodeLen};
    out[n++] = {3, TUPLE4_MVCC_NODE_LEN};
    out[n++] = {4, kRowidNodeLen};
    return n;
}

// OID and row information start flagged as values here, while the same two kinds in a field list
// start as null.
void prepare_pseudo(dop_data* node, int kind)
{
    switch (kind) {
    case 0: case 1: ziz_rows::tuple4_str_reset(node, DOP_FLAG_VALUE); break;
    case 2: node->flag = DOP_FLAG_NULL; break;
    case 3: node->flag = 0; break;
    default: undefined_rowid(node); break;
    }
}

/* Node bytes of a field-list entry by number; 0 for numbers without one. */
uint32_t entry_node_size(const nrec_desc* d, uint16_t no)
{
    // A real column whose type has no node gives 0 too, just like an unknown number. A caller that
    // treats 0 as an error must first compare the number with n_flds, as
    // tuple4_fillinfo_space_create_low does.
    if (no < d->n_flds)
        return tuple4_fld_node_size(d->flds[no].type.code);
    switch (no) {
    case TUPLE4_FLD_ROWID: return kRowidNodeLen;
    case TUPLE4_FLD_TRXID: case TUPLE4_FLD_EXT_VAL: case TUPLE4_FLD_HOST_VAL:
    case TUPLE4_FLD_TAIL_VAL:
        return kLongNodeLen;
    case TUPLE4_FLD_TABNO: return kIntNodeLen;
    case TUPLE4_FLD_OID: case TUPLE4_FLD_ROWINFO: return kStrNodeLen;
    default: break;
    }
    if (is_fback(no))
        return kFbackLen[static_cast<uint16_t>(kFbackLast - no)];
    if (no >= kConstFirst && no <= kConstLast)
        return kIntNodeLen;
    return 0;
}

// Decides by declared length alone, not by the value: 0 for a type that is no string, 1 up to 48
// bytes, 2 above that. A VARCHAR declared with 48 gives 1, one with 49 gives 2.
uint8_t str_mark(const ntype& t)
{
    if (tuple4_type_is_str(t.code) == 0)
        return 0;
    return t.len <= kShortStrLen ? 1 : 2;
}

/* Points the slots at nodes inside block, user field i at user_off(i),
   the pseudo nodes from pseudo_off on in slot order, and prepares them. */
template <class UserOff>
void wire_tuple(tuple4* t, const nrec_desc* d, uint8_t* block, UserOff user_off,
                uint64_t pseudo_off)
{
    for (uint16_t i = 0; i < d->n_flds; ++i) {
        const uint32_t code = d->flds[i].type.code;
        // A type without a node keeps its slot with a null pointer, so slot numbers still equal
        // field numbers. user_off is not called for it, which is harmless to a running offset
        // because such a field takes no bytes.
        if (tuple4_fld_node_size(code) == 0) {
            t->flds[i] = nullptr;
            continue;
        }
        t->flds[i] = reinterpret_cast<dop_data*>(block + user_off(i));
        prepare_user(t->flds[i], code);
    }
    PseudoSlot ps[5];
    const uint32_t np = pseudo_slots(d, ps);
    // pseudo_off moves by the same rounded sizes that pseudo_bytes adds up. If the two ever
    // differed, the last nodes would land outside the room reserved for them.
    for (uint32_t k = 0; k < np; ++k) {
        auto* node = reinterpret_cast<dop_data*>(block + pseudo_off);
        prepare_pseudo(node, ps[k].kind);
        t->flds[d->n_flds + k] = node;
        pseudo_off += round8(ps[k].size);
    }
    // Both arrays start with the same nodes. They can part later, when tuple4_set_nth_fld is given
    // a separate stored node.
    if (t->flds2 != nullptr)
        std::memcpy(t->flds2, t->flds, sizeof(dop_data*) * t->n_flds);
    // The user nodes lie inside this block. tuple4_space_without_data_create sets 0 instead,
    // because its user slots are filled with nodes from elsewhere.
    t->own_data = 1;
    t->cyt_flds = nullptr;
}

uint64_t pseudo_bytes(const nrec_desc* d)
{
    PseudoSlot ps[5];
    const uint32_t np = pseudo_slots(d, ps);
    uint64_t n = 0;
    for (uint32_t k = 0; k < np; ++k)
        n += round8(ps[k].size);
    return n;
}

uint64_t header_len() { return round8(sizeof(tuple4)); }

}  // namespace

extern "C" {

// Binary and LOB codes count as strings because their values sit in the same kind of node. The
// first test takes in the whole low range of codes, not just the named ones.
int32_t tuple4_type_is_str(uint32_t code)
{
    return (code <= NTYPE_VARCHAR || code == NTYPE_BLOB || code == NTYPE_BINARY ||
            code == NTYPE_VARBINARY || code == NTYPE_CLOB)
               ? 1
               : 0;
}

// 0 means that the type has no node, which callers handle as a case of its own and not as a small
// size. The sizes are not rounded: code that packs nodes into one block must apply round8 itself,
// while single allocations use them as they are.
uint32_t tuple4_fld_node_size(uint32_t code)
{
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BLOB:
    case NTYPE_BINARY: case NTYPE_VARBINARY: case NTYPE_CLOB:
        return kStrNodeLen;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_REAL:
    case NTYPE_BOOLEAN:
        return kIntNodeLen;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: return kLongNodeLen;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: return 36;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        return 20;
    case NTYPE_INTERVAL_YM: return 16;
    case NTYPE_INTERVAL_DT: return 28;
    case NTYPE_ROWID: return kRowidNodeLen;
    case NTYPE_BTR_POINTER: return 6;
    case NTYPE_MVCC: return TUPLE4_MVCC_NODE_LEN;
    default: return 0;
    }
}

dop_data* tuple4_fld_data_alloc(void* session, rt_memobj* memobj, const ntype* type)
{
    const uint32_t size = tuple4_fld_node_size(type->code);
    // Null here means a type without a node, and null further down means no memory. The caller
    // cannot tell them apart from the result, so one that cares must ask tuple4_fld_node_size
    // first.
    if (size == 0)
        return nullptr;
    auto* node = static_cast<dop_data*>(obj_alloc(session, memobj, size, __LINE__));
    if (node == nullptr)
        return nullptr;
    std::memset(node, 0, size);
    prepare_user(node, type->code);
    return node;
}

// The node is left all zero and does not get the undefined marks that the ROWID slot of a new
// tuple has.
dop_data* tuple4_fld_rowid_data_alloc(void* session, rt_memobj* memobj)
{
    auto* node = static_cast<dop_data*>(obj_alloc(session, memobj, kRowidNodeLen, __LINE__));
    if (node != nullptr)
        std::memset(node, 0, kRowidNodeLen);
    return node;
}

uint16_t tuple4_slot_count(const nrec_desc* d)
{
    PseudoSlot ps[5];
    return static_cast<uint16_t>(d->n_flds + pseudo_slots(d, ps));
}

// Must run again after a change to the fields, their types, using_outtext or the optional slots,
// since all of these move the offsets. With 8-byte pointers, an INT and a VARCHAR field and no
// optional slots there are 4 slots, so the array takes 32 bytes after the header. The INT node
// then starts at header + 32, the VARCHAR node 8 bytes later, and the row version node 80 bytes
// after that.
void tuple4_desc_layout(nrec_desc* d)
{
    const uint16_t n = tuple4_slot_count(d);
    uint64_t off = header_len();
    d->ptrs_off = off;
    off += round8(sizeof(dop_data*) * n);
    // 0 stands for no second array. It cannot be mistaken for a real offset, because the header
    // occupies the start of the block.
    d->ptrs2_off = 0;
    if (d->using_outtext != 0) {
        d->ptrs2_off = off;
        off += round8(sizeof(dop_data*) * n);
    }
    uint64_t nodes = 0;
    for (uint16_t i = 0; i < d->n_flds; ++i) {
        d->flds[i].node_off = off + nodes;
        nodes += round8(tuple4_fld_node_size(d->flds[i].type.code));
    }
    PseudoSlot ps[5];
    const uint32_t np = pseudo_slots(d, ps);
    for (uint32_t k = 0; k < np; ++k)
        nodes += round8(ps[k].size);
    // Counts user and pseudo nodes together. tuple4_space_create_org checks its needs against this
    // figure, while tuple4_space_create finds the pseudo nodes by stepping back from space_size.
    d->node_bytes = static_cast<uint32_t>(nodes);
    d->space_size = off + nodes;
}

const ntype* tuple4_get_nth_fld_ntype(const nrec_desc* d, uint16_t n)
{
    if (n < d->n_flds)
        return &d->flds[n].type;
    // The type table is a global pointer that may still be null, so a pseudo field's type can be
    // missing even for a known number. Real columns do not need the table and are answered before
    // this test.
    if (global_ntype_objtab_tp == nullptr)
        return nullptr;
    switch (n) {
    case TUPLE4_FLD_OID: return &global_ntype_objtab_tp[d->oid_not_stored != 0 ? 1 : 0];
    case TUPLE4_FLD_ROWINFO: return &global_ntype_objtab_tp[2];
    case TUPLE4_FLD_ROWID: return &global_ntype_objtab_tp[3];
    default: return nullptr;
    }
}

/* The pseudo nodes take the last bytes of the block, after every user
   node. */
tuple4* tuple4_space_create(void* session, rt_memobj* memobj, const nrec_desc* d)
{
    const uint16_t n = tuple4_slot_count(d);
    const uint64_t arrays = sizeof(dop_data*) * n;
    // Subtracted from space_size in the checks below. These are unsigned, so space_size >= tail
    // has to be tested first in the chain; otherwise the difference would wrap to a huge number
    // and the later tests would pass.
    const uint64_t tail = pseudo_bytes(d);
    /* A descriptor whose block cannot hold what it places there. */
    bool fits = d->space_size >= tail && d->ptrs_off >= header_len() &&
                d->ptrs_off + arrays <= d->space_size - tail &&
                (d->using_outtext == 0 || (d->ptrs2_off >= header_len() &&
                                           d->ptrs2_off + arrays <= d->space_size - tail));
    // Each user node must end before the pseudo nodes begin. The loop stops at the first field
    // that does not fit.
    for (uint16_t i = 0; fits && i < d->n_flds; ++i)
        fits = d->flds[i].node_off + tuple4_fld_node_size(d->flds[i].type.code) <=
               d->space_size - tail;
    if (!fits) {
        zqerr_stk_push_failure(session, -543, "tuple4_space_create");
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(obj_alloc(session, memobj, d->space_size, __LINE__));
    if (block == nullptr)
        return nullptr;
    // prepare_user and prepare_pseudo set little more than the flags and count on the rest of the
    // node being zero.
    std::memset(block, 0, d->space_size);
    auto* t = reinterpret_cast<tuple4*>(block);
    t->n_flds = n;
    t->flds = reinterpret_cast<dop_data**>(block + d->ptrs_off);
    t->flds2 = d->using_outtext != 0 ? reinterpret_cast<dop_data**>(block + d->ptrs2_off)
                                     : nullptr;
    wire_tuple(t, d, block, [d](uint16_t i) { return d->flds[i].node_off; },
               d->space_size - tail);
    return t;
}

// Does not read the offsets stored in the descriptor: user nodes are packed in field order behind
// the arrays and the pseudo nodes follow directly. When node_bytes is larger than needed, the
// spare room stays at the end of the block, whereas tuple4_space_create puts the pseudo nodes at
// the very end.
tuple4* tuple4_space_create_org(void* session, rt_memobj* memobj, const nrec_desc* d)
{
    const uint16_t n = tuple4_slot_count(d);
    const uint64_t arrays = round8(sizeof(dop_data*) * n) * (d->using_outtext != 0 ? 2 : 1);
    uint64_t user = 0;
    for (uint16_t i = 0; i < d->n_flds; ++i)
        user += round8(tuple4_fld_node_size(d->flds[i].type.code));
    /* node_bytes is the host's figure; never place nodes past it. */
    const uint64_t nodes = user + pseudo_bytes(d);
    if (nodes > d->node_bytes) {
        zqerr_stk_push_failure(session, -543, "tuple4_space_create_org");
        return nullptr;
    }
    const uint64_t size = header_len() + arrays + d->node_bytes;
    auto* block = static_cast<uint8_t*>(obj_alloc(session, memobj, size, __LINE__));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, size);
    auto* t = reinterpret_cast<tuple4*>(block);
    t->n_flds = n;
    t->flds = reinterpret_cast<dop_data**>(block + header_len());
    t->flds2 = d->using_outtext != 0
                   ? reinterpret_cast<dop_data**>(block + header_len() +
                                                  round8(sizeof(dop_data*) * n))
                   : nullptr;
    const uint64_t first = header_len() + arrays;
    // A running offset that the lambda advances on each call, so it gives right answers only while
    // wire_tuple asks once for each field in ascending order. Fields skipped there would have
    // added 0, so the last user node still ends at or before first + user.
    uint64_t at = first;
    wire_tuple(
        t, d, block,
        [d, &at](uint16_t i) {
            const uint64_t o = at;
            at += round8(tuple4_fld_node_size(d->flds[i].type.code));
            return o;
        },
        first + user);
    return t;
}

// The flags handed out are the descriptor's own array, not a copy: they last as long as the
// descriptor does, and a change made through them shows up for its other users. If creation fails,
// *flags is not touched.
tuple4* tuple4_space_create_with_str_flag(void* session, rt_memobj* memobj, const nrec_desc* d,
                                          uint8_t** flags)
{
    tuple4* t = tuple4_space_create(session, memobj, d);
    if (t != nullptr && flags != nullptr)
        *flags = d->str_flags;
    return t;
}

tuple4* tuple4_space_create_with_str_flag_org(void* session, rt_memobj* memobj,
                                              const nrec_desc* d, uint8_t** flags)
{
    tuple4* t = tuple4_space_create(session, memobj, d);
    // An array already in *flags is kept, so a caller making many tuples gets it built once. It
    // follows that *flags must be null, not unset, before the first call.
    if (t == nullptr || flags == nullptr || *flags != nullptr)
        return t;
    auto* arr = static_cast<uint8_t*>(obj_alloc(session, memobj, t->n_flds, __LINE__));
    if (arr == nullptr) {
        // Without its flags the tuple is not handed out, so it is freed here and the caller has
        // nothing to release.
        ziz_rows::tuple4_obj_free(session, memobj, t);
        return nullptr;
    }
    std::memset(arr, 0, t->n_flds);
    for (uint16_t i = 0; i < d->n_flds; ++i)
        arr[i] = str_mark(d->flds[i].type);
    // The array has one entry for each slot, and pseudo slots not marked here stay 0. With 3 user
    // fields and a stored OID, arr[3] becomes 1 for the OID and arr[4] becomes 2 for the row
    // information; without the OID, arr[3] is 2.
    if (objtab_slots(d)) {
        uint16_t k = d->n_flds;
        if (d->oid_not_stored == 0)
            arr[k++] = 1;
        arr[k] = 2;
    }
    *flags = arr;
    return t;
}

tuple4* tuple4_space_without_data_create(void* session, rt_memobj* memobj, uint16_t n,
                                         int32_t with_tail_val)
{
    // No slots are made for an OID or row information. With n = 3 and a tail value there are 6
    // slots: 0 to 2 for the user, 3 the tail value, 4 the row version, 5 the ROWID. The user slots
    // stay null until nodes are set in them.
    const uint16_t slots = static_cast<uint16_t>(n + 2 + (with_tail_val != 0 ? 1 : 0));
    const uint64_t ptrs = round8(sizeof(dop_data*) * slots);
    const uint64_t size = header_len() + ptrs + round8(kLongNodeLen) +
                          round8(TUPLE4_MVCC_NODE_LEN) + kRowidNodeLen;
    auto* block = static_cast<uint8_t*>(obj_alloc(session, memobj, size, __LINE__));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, size);
    auto* t = reinterpret_cast<tuple4*>(block);
    t->n_flds = slots;
    t->flds = reinterpret_cast<dop_data**>(block + header_len());
    uint64_t at = header_len() + ptrs;
    // Room for the tail value is set aside even when no slot will point to it, so the nodes behind
    // it have the same place relative to the array in both cases.
    auto* tail = reinterpret_cast<dop_data*>(block + at);
    tail->flag = DOP_FLAG_NULL;
    at += round8(kLongNodeLen);
    if (with_tail_val != 0)
        t->flds[n] = tail;
    t->flds[slots - 2] = reinterpret_cast<dop_data*>(block + at);
    at += round8(TUPLE4_MVCC_NODE_LEN);
    t->flds[slots - 1] = reinterpret_cast<dop_data*>(block + at);
    undefined_rowid(t->flds[slots - 1]);
    t->own_data = 0;
    return t;
}

// Gives a bare header and sets only cyt_flds, so that tuple4_cyt_manual_create does not take a
// stray pointer for an existing array. The caller has to set n_flds and the pointer arrays before
// the tuple is used.
tuple4* tuple4_heap_alloc(void* session, mem_heap* heap)
{
    auto* t = static_cast<tuple4*>(
        mem_heap_alloc_low(static_cast<mem_ctx*>(session), heap, sizeof(tuple4), 0, kSpaceFile, __LINE__));
    if (t != nullptr)
        t->cyt_flds = nullptr;
    return t;
}

// Unlike tuple4_heap_alloc this sets no member at all, so the caller must set cyt_flds as well.
tuple4* tuple4_memobj_alloc(void* session, rt_memobj* memobj)
{
    return static_cast<tuple4*>(obj_alloc(session, memobj, sizeof(tuple4), __LINE__));
}

// The caller vouches for i. The node that was in the slot is not freed, and with no separate
// stored node the second array gets the same pointer, so it does not go on pointing at the old
// one.
void tuple4_set_nth_fld_without_check(tuple4* t, const nrec_desc*, uint16_t i, dop_data* node,
                                      dop_data* stored)
{
    t->flds[i] = node;
    if (t->flds2 != nullptr)
        t->flds2[i] = stored != nullptr ? stored : node;
}

void tuple4_set_nth_fld(tuple4* t, const nrec_desc* d, uint16_t i, dop_data* node,
                        dop_data* stored)
{
    // A slot number out of range is ignored without a report, and the caller keeps the node it
    // tried to set.
    if (i >= t->n_flds)
        return;
    tuple4_set_nth_fld_without_check(t, d, i, node, stored);
}

int32_t tuple4_check_outtext(void) { return 1; }

const uint32_t* fback_get_pseudo_col_len_arr(void) { return kFbackLen; }

int32_t tuple4_fld_fback_data_alloc(void* session, rt_memobj* memobj, uint16_t no,
                                    dop_data** out)
{
    // 0 covers both a number outside this group and a failed allocation, and *out is not written
    // in either case, so the caller should preset it.
    if (!is_fback(no))
        return 0;
    const uint32_t size = kFbackLen[static_cast<uint16_t>(kFbackLast - no)];
    auto* node = static_cast<dop_data*>(obj_alloc(session, memobj, size, __LINE__));
    if (node == nullptr)
        return 0;
    std::memset(node, 0, size);
    if (no == kFbackFirst) {
        /* The operation column: "N" until a version says otherwise. */
        ziz_rows::tuple4_str_reset(node, DOP_FLAG_NULL);
        if (nstr_assign_const_ex(session, memobj, reinterpret_cast<dop_nstr*>(node), 1,
                                 reinterpret_cast<const uint8_t*>("N")) < 0) {
            ziz_rows::tuple4_obj_free(session, memobj, node);
            return 0;
        }
    }
    *out = node;
    return 1;
}

int32_t tuple4_fld_fback_data_free(void* session, rt_memobj* memobj, uint16_t no,
                                   dop_data* node)
{
    if (!is_fback(no))
        return 0;
    // This is the one field of the group that is built as a string. nstr_clear works on the node
    // itself, so it must run before the node is freed.
    if (no == kFbackFirst)
        nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(node));
    ziz_rows::tuple4_obj_free(session, memobj, node);
    return 1;
}

int32_t tuple4_fillinfo_cyt_manual_create(void* session, rt_memobj* memobj, uint16_t count,
                                          fillinfo* list)
{
    // A count of 0 still asks for one entry, so a valid empty list does not turn into a request
    // for zero bytes whose result might look like a failure.
    auto* arr = static_cast<dop_data**>(
        obj_alloc(session, memobj, sizeof(dop_data*) * (count > 0 ? count : 1), __LINE__));
    if (arr == nullptr)
        return -503;
    std::memset(arr, 0, sizeof(dop_data*) * (count > 0 ? count : 1));
    list->cyt_flds = arr;
    return 0;
}

int32_t tuple4_cyt_manual_create(void* session, rt_memobj* memobj, tuple4* t)
{
    // An existing array is kept and reported as success, so the call can be repeated.
    // tuple4_fillinfo_cyt_manual_create has no such test and sets the pointer each time.
    if (t->cyt_flds != nullptr)
        return 0;
    const uint64_t n = sizeof(dop_data*) * (t->n_flds > 0 ? t->n_flds : 1);
    void* arr = obj_alloc(session, memobj, n, __LINE__);
    if (arr == nullptr)
        return -503;
    std::memset(arr, 0, n);
    t->cyt_flds = arr;
    return 0;
}

// An estimate that adds node sizes without rounding. An INT, a VARCHAR and a ROWID entry without
// using_outtext give 56 + 3 * 10 + 8 + 80 + 24 = 198. *long_str is set to 1 when a listed column
// is a string declared longer than 48 bytes but is not cleared otherwise, so the caller must start
// it at 0.
uint64_t tuple4_fillinfo_space_calc(const nrec_desc* d, const uint16_t* nos, uint16_t count,
                                    int32_t* long_str)
{
    uint64_t size = 56 + uint64_t(count) * (d->using_outtext != 0 ? 18 : 10);
    for (uint16_t k = 0; k < count; ++k) {
        size += entry_node_size(d, nos[k]);
        if (nos[k] < d->n_flds && str_mark(d->flds[nos[k]].type) == 2 && long_str != nullptr)
            *long_str = 1;
    }
    return size;
}

fillinfo* tuple4_fillinfo_space_without_data_create(void* session, rt_memobj* memobj,
                                                    uint16_t count, int32_t with_flds2,
                                                    int32_t with_cyt)
{
    auto* list = static_cast<fillinfo*>(obj_alloc(session, memobj, sizeof(fillinfo), __LINE__));
    if (list == nullptr)
        return nullptr;
    std::memset(list, 0, sizeof(fillinfo));
    // The count is set at once although the entries are still number 0 with null nodes. Until the
    // caller fills them in, a search for field 0 finds the first entry and its null node.
    list->n_flds = count;
    list->tabno = -1;
    const uint64_t ptrs = sizeof(dop_data*) * (count > 0 ? count : 1);
    list->fld_nos = static_cast<uint16_t*>(
        obj_alloc(session, memobj, sizeof(uint16_t) * (count > 0 ? count : 1), __LINE__));
    list->flds = static_cast<dop_data**>(obj_alloc(session, memobj, ptrs, __LINE__));
    if (with_flds2 != 0)
        list->flds2 = static_cast<dop_data**>(obj_alloc(session, memobj, ptrs, __LINE__));
    // The result can be ignored because the test below looks at cyt_flds itself.
    if (with_cyt != 0 && list->flds != nullptr)
        (void)tuple4_fillinfo_cyt_manual_create(session, memobj, count, list);
    if (list->fld_nos == nullptr || list->flds == nullptr ||
        (with_flds2 != 0 && list->flds2 == nullptr) ||
        (with_cyt != 0 && list->cyt_flds == nullptr)) {
        // The list was zeroed right after its allocation, so members that were not made are null
        // here and do not hold stray pointers.
        ziz_rows::tuple4_obj_free(session, memobj, list->fld_nos);
        ziz_rows::tuple4_obj_free(session, memobj, list->flds);
        ziz_rows::tuple4_obj_free(session, memobj, list->flds2);
        ziz_rows::tuple4_obj_free(session, memobj, list->cyt_flds);
        ziz_rows::tuple4_obj_free(session, memobj, list);
        return nullptr;
    }
    std::memset(list->fld_nos, 0, sizeof(uint16_t) * count);
    std::memset(list->flds, 0, ptrs);
    if (list->flds2 != nullptr)
        std::memset(list->flds2, 0, ptrs);
    return list;
}

fillinfo* tuple4_fillinfo_space_create_low(void* session, rt_memobj* memobj,
                                           const nrec_desc* d, uint16_t* nos, uint16_t count,
                                           int32_t borrow)
{
    // All numbers are checked before anything is allocated, and one bad number refuses the whole
    // list. A real column whose type has no node passes and later gets a null entry.
    for (uint16_t k = 0; k < count; ++k)
        if (nos[k] >= d->n_flds && entry_node_size(d, nos[k]) == 0) {
            /* Neither a field of this descriptor nor a pseudo field. */
            zqerr_stk_push_failure(session, -543, "tuple4_fillinfo_space_create_low");
            return nullptr;
        }
    auto* list = static_cast<fillinfo*>(obj_alloc(session, memobj, sizeof(fillinfo), __LINE__));
    if (list == nullptr)
        return nullptr;
    std::memset(list, 0, sizeof(fillinfo));
    const uint64_t n1 = count > 0 ? count : 1;
    // With borrow the list uses the caller's array as it is, so the array must outlive the list
    // and keep its contents; the borrowed mark records that it belongs to the caller. Otherwise
    // the numbers are copied and nos may go away after the call.
    if (borrow != 0) {
        list->borrowed = 1;
        list->fld_nos = nos;
    } else {
        list->fld_nos = static_cast<uint16_t*>(
            obj_alloc(session, memobj, sizeof(uint16_t) * n1, __LINE__));
        if (list->fld_nos == nullptr) {
            ziz_rows::tuple4_obj_free(session, memobj, list);
            return nullptr;
        }
        std::memcpy(list->fld_nos, nos, sizeof(uint16_t) * count);
    }
    list->flds = static_cast<dop_data**>(obj_alloc(session, memobj, sizeof(dop_data*) * n1,
                                                   __LINE__));
    list->marks = static_cast<uint8_t*>(obj_alloc(session, memobj, n1, __LINE__));
    if (d->using_outtext != 0)
        list->flds2 = static_cast<dop_data**>(
            obj_alloc(session, memobj, sizeof(dop_data*) * n1, __LINE__));
    if (list->flds == nullptr || list->marks == nullptr ||
        (d->using_outtext != 0 && list->flds2 == nullptr)) {
        // n_flds is still 0 from the memset, so no entry counts as made yet. That matters because
        // flds has not been zeroed at this point.
        tuple4_fillinfo_free(session, memobj, list, d);
        return nullptr;
    }
    std::memset(list->flds, 0, sizeof(dop_data*) * n1);
    std::memset(list->marks, 0, n1);
    if (list->flds2 != nullptr)
        std::memset(list->flds2, 0, sizeof(dop_data*) * n1);
    /* Entries get their numbers only as their nodes exist, so that a
       failure part-way frees exactly what was made. */
    list->n_flds = 0;
    for (uint16_t k = 0; k < count; ++k) {
        const uint16_t no = nos[k];
        dop_data* node = nullptr;
        uint8_t mark = 0;
        bool made = true;
        if (no < d->n_flds) {
            const ntype& t = d->flds[no].type;
            mark = str_mark(t);
            // For a type without a node, made stays true and the entry is null on purpose. Testing
            // the size first keeps this apart from a failed allocation, which also returns null.
            if (tuple4_fld_node_size(t.code) != 0) {
                node = tuple4_fld_data_alloc(session, memobj, &t);
                made = node != nullptr;
            }
        } else if (is_fback(no)) {
            made = tuple4_fld_fback_data_alloc(session, memobj, no, &node) == 1;
        } else {
            const uint32_t size = entry_node_size(d, no);
            node = static_cast<dop_data*>(obj_alloc(session, memobj, size, __LINE__));
            made = node != nullptr;
            if (made) {
                std::memset(node, 0, size);
                if (no == TUPLE4_FLD_OID || no == TUPLE4_FLD_ROWINFO)
                    ziz_rows::tuple4_str_reset(node, DOP_FLAG_NULL);
                // The marks use the scale of str_mark. A stored OID gets 1, an OID that is not
                // stored gets 2, and so does the row information.
                if (no == TUPLE4_FLD_OID)
                    mark = d->oid_not_stored != 0 ? 2 : 1;
                else if (no == TUPLE4_FLD_ROWINFO)
                    mark = 2;
            }
        }
        if (!made) {
            tuple4_fillinfo_free(session, memobj, list, d);
            return nullptr;
        }
        list->flds[k] = node;
        if (list->flds2 != nullptr)
            list->flds2[k] = node;
        list->marks[k] = mark;
        list->n_flds = static_cast<uint16_t>(k + 1);
    }
    list->get_tabno = d->has_tabno_rec;
    list->tabno = -1;
    // Made last, when n_flds already covers all entries, so a failure here frees every node
    // created above.
    if (d->has_cyt_manual == 1 &&
        tuple4_fillinfo_cyt_manual_create(session, memobj, count, list) != 0) {
        tuple4_fillinfo_free(session, memobj, list, d);
        return nullptr;
    }
    return list;
}

// A linear search in which the first match wins, so a number listed twice gives its first entry.
// Null means either that the number is absent or that its entry has no node;
// tuple4_colid_is_in_fillinfo tells the two apart.
dop_data* tuple4_fillinfo_get_nth_fld(const fillinfo* list, uint16_t no)
{
    for (uint16_t k = 0; k < list->n_flds; ++k)
        if (list->fld_nos[k] == no)
            return list->flds[k];
    return nullptr;
}

int32_t tuple4_colid_is_in_fillinfo(const fillinfo* list, uint16_t no, uint16_t* index)
{
    for (uint16_t k = 0; k < list->n_flds; ++k)
        if (list->fld_nos[k] == no) {
            // Written only on a match, so *index keeps its old value when the result is 0. A
            // caller that wants just yes or no passes null.
            if (index != nullptr)
                *index = k;
            return 1;
        }
    return 0;
}

// The same search over a bare array of numbers, for callers without a field list. With a count of
// 0 the array is not read and the answer is 0.
int32_t tuple4_exec_colid_exist_slct(const uint16_t* arr, uint16_t count, uint16_t no)
{
    for (uint16_t k = 0; k < count; ++k)
        if (arr[k] == no)
            return 1;
    return 0;
}

}  // extern "C"
