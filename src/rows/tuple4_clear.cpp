/* Clearing and releasing tuples and field lists. Out-text nodes (a second
   pointer that differs from the first) were made by a fill and are always
   released first; nodes a tuple without data borrows are never freed. */
#include "rows/tuple4_clear.h"

#include <cstring>

#include "common/err_catalog.h"
#include "rows/tuple4_cyt.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_mem.h"
#include "rows/tuple4_space.h"
#include "types/dop_value_ops.h"
#include "types/nstr.h"

namespace {

using ziz_rows::is_fback;
using ziz_rows::objtab_slots;
using ziz_types::kBlankOnlyDiff;

bool is_pseudo(uint16_t no) { return no >= TUPLE4_FLD_PSEUDO_FIRST; }

/* Plain pseudo nodes: -3 to -1 and -27 to -12. */
bool plain_pseudo(uint16_t no)
{
    return no >= static_cast<uint16_t>(-3) ||
           (no >= static_cast<uint16_t>(-27) && no <= static_cast<uint16_t>(-12));
}

/* Frees every entry's node and the list's arrays; mark_types takes the
   node kind from the marks instead of the descriptor. */
void fillinfo_release(void* session, rt_memobj* memobj, fillinfo* list, const nrec_desc* d)
{
    tuple4_fillinfo_cyt_manual_free(session, memobj, nullptr, list);
    for (uint16_t k = 0; k < list->n_flds; ++k) {
        const uint16_t no = list->fld_nos[k];
        dop_data* node = list->flds[k];
        if (node == nullptr)
            continue;
        if (plain_pseudo(no)) {
            tuple4_fld_rowid_data_free(session, memobj, node);
        } else if (is_fback(no)) {
            tuple4_fld_fback_data_free(session, memobj, no, node);
        } else {
            ziz_rows::tuple4_release_outtext(session, memobj, list->flds, list->flds2, k);
            if (d != nullptr)
                tuple4_fld_data_free(session, memobj, node, &d->flds[no].type);
            else
                dop_data_free(session, memobj, node,
                              list->marks[k] != 0 ? NTYPE_VARCHAR : NTYPE_INT);
        }
    }
    ziz_rows::tuple4_obj_free(session, memobj, list->flds);
    ziz_rows::tuple4_obj_free(session, memobj, list->flds2);
    if (list->borrowed == 0)
        ziz_rows::tuple4_obj_free(session, memobj, list->fld_nos);
    ziz_rows::tuple4_obj_free(session, memobj, list->marks);
    ziz_rows::tuple4_obj_free(session, memobj, list);
}

/* Type code of a field-list entry's node. */
uint32_t entry_code(const nrec_desc* d, uint16_t no)
{
    if (no < d->n_flds)
        return d->flds[no].type.code;
    switch (no) {
    case TUPLE4_FLD_ROWID: return NTYPE_ROWID;
    case TUPLE4_FLD_OID: return NTYPE_VARBINARY;
    case TUPLE4_FLD_ROWINFO: return NTYPE_BLOB;
    case static_cast<uint16_t>(-4): case static_cast<uint16_t>(-5): return NTYPE_DATETIME;
    case static_cast<uint16_t>(-10): return NTYPE_VARCHAR;
    default: break;
    }
    if (no == TUPLE4_FLD_TABNO ||
        (no >= static_cast<uint16_t>(-26) && no <= static_cast<uint16_t>(-16)))
        return NTYPE_INT;
    return NTYPE_BIGINT;
}

/* The value a field list holds for entry k as the comparison sees it. */
const dop_data* shown_value(const fillinfo* list, uint16_t k)
{
    if (list->cyt_flds != nullptr && list->cyt_flds[k] != nullptr &&
        list->cyt_flds[k] != list->flds[k])
        return list->cyt_flds[k];
    if (list->flds2 != nullptr)
        return list->flds2[k];
    return list->flds[k];
}

}  // namespace

extern "C" {

void tuple4_fld_data_free(void* session, rt_memobj* memobj, dop_data* node, const ntype* type)
{
    dop_data_free(session, memobj, node, type->code);
}

void tuple4_fld_rowid_data_free(void* session, rt_memobj* memobj, dop_data* node)
{
    ziz_rows::tuple4_obj_free(session, memobj, node);
}

void tuple4_clear_cpr_fld_data(void* session, rt_memobj* memobj, tuple4* t, const nrec_desc* d)
{
    if (d->using_outtext == 0 || t->flds2 == nullptr)
        return;
    for (uint16_t i = 0; i < d->n_flds; ++i)
        ziz_rows::tuple4_release_outtext(session, memobj, t->flds, t->flds2, i);
}

void tuple4_clear_data(void* session, rt_memobj* memobj, tuple4* t, const nrec_desc* d)
{
    if (d->clear_mark == TUPLE4_CLEAR_MARK)
        return;
    if (d->has_cyt_manual == 1)
        tuple4_cyt_manual_clear(session, memobj, nullptr, t);
    for (uint16_t i = 0; i < d->n_flds; ++i)
        ziz_rows::tuple4_release_outtext(session, memobj, t->flds, t->flds2, i);
    for (uint16_t i = 0; i < d->n_flds; ++i) {
        dop_data* node = t->flds[i];
        if (node == nullptr)
            continue;
        if (t->own_data == 0 && tuple4_type_is_str(d->flds[i].type.code) != 0) {
            /* Borrowed: forget the value, free nothing. */
            auto* s = reinterpret_cast<dop_nstr*>(node);
            s->flag = DOP_FLAG_NULL;
            s->data = s->inline_data;
        } else {
            dop_data_clear(session, memobj, node, &d->flds[i].type);
        }
    }
    if (t->own_data == 0 && objtab_slots(d)) {
        uint16_t k = d->n_flds;
        if (d->oid_not_stored == 0)
            ziz_rows::tuple4_str_reset(t->flds[k++], DOP_FLAG_NULL);
        ziz_rows::tuple4_str_reset(t->flds[k], DOP_FLAG_NULL);
    }
}

void tuple4_free(void* session, rt_memobj* memobj, tuple4* t, const nrec_desc* d)
{
    if (d == nullptr || t == nullptr)
        return;
    if (d->clear_mark != TUPLE4_CLEAR_MARK && t->own_data != 0) {
        tuple4_cyt_manual_free(session, memobj, nullptr, t, 0);
        for (uint16_t i = 0; i < d->n_flds; ++i) {
            if (tuple4_type_is_str(d->flds[i].type.code) == 0 || t->flds[i] == nullptr)
                continue;
            ziz_rows::tuple4_release_outtext(session, memobj, t->flds, t->flds2, i);
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(t->flds[i]));
        }
    } else if (t->own_data == 0) {
        /* Its own pieces only: the manual values it was given. */
        tuple4_cyt_manual_free(session, memobj, nullptr, t, 0);
    }
    ziz_rows::tuple4_obj_free(session, memobj, t);
}

void tuple4_free_no_desc(void* session, rt_memobj* memobj, tuple4* t, uint32_t marker,
                         const uint8_t* slot_flags)
{
    if (t == nullptr)
        return;
    if (marker != TUPLE4_CLEAR_MARK && t->own_data != 0) {
        tuple4_cyt_manual_free(session, memobj, nullptr, t, 0);
        for (uint16_t i = 0; i < t->n_flds; ++i) {
            if (slot_flags == nullptr || slot_flags[i] == 0 || t->flds[i] == nullptr)
                continue;
            ziz_rows::tuple4_release_outtext(session, memobj, t->flds, t->flds2, i);
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(t->flds[i]));
        }
    }
    ziz_rows::tuple4_obj_free(session, memobj, t);
}

tuple4* tuple4_duplicate(void* session, rt_memobj* memobj, const nrec_desc* d, const tuple4* src)
{
    tuple4* t = tuple4_space_create(session, memobj, d);
    if (t == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < d->n_flds; ++i) {
        if (t->flds[i] == nullptr || src->flds[i] == nullptr)
            continue;
        if (dop_data_duplicate(session, memobj, t->flds[i], src->flds[i], d->flds[i].type.code) <
            0) {
            zqerr_stk_push_failure(session, -503, "tuple4_duplicate");
            tuple4_free(session, memobj, t, d);
            return nullptr;
        }
    }
    uint16_t k = d->n_flds;
    if (objtab_slots(d)) {
        if (d->oid_not_stored == 0) {
            (void)dop_data_duplicate(session, memobj, t->flds[k], src->flds[k], NTYPE_VARBINARY);
            ++k;
        }
        (void)dop_data_duplicate(session, memobj, t->flds[k], src->flds[k], NTYPE_BLOB);
        ++k;
    }
    if (d->has_tail_val != 0) {
        (void)dop_data_duplicate(session, memobj, t->flds[k], src->flds[k], NTYPE_BIGINT);
        ++k;
    }
    std::memcpy(t->flds[k], src->flds[k], TUPLE4_MVCC_NODE_LEN);
    std::memcpy(t->flds[k + 1], src->flds[k + 1], sizeof(dop_rowid));
    return t;
}

void tuple4_fillinfo_clear_data(void* session, rt_memobj* memobj, fillinfo* list,
                                const nrec_desc* d)
{
    if (d->has_cyt_manual == 1)
        tuple4_fillinfo_cyt_manual_clear(session, memobj, nullptr, list);
    for (uint16_t k = 0; k < list->n_flds; ++k)
        ziz_rows::tuple4_release_outtext(session, memobj, list->flds, list->flds2, k);
    for (uint16_t k = 0; k < list->n_flds; ++k) {
        const uint16_t no = list->fld_nos[k];
        dop_data* node = list->flds[k];
        if (node == nullptr)
            continue;
        if (no == TUPLE4_FLD_OID || no == TUPLE4_FLD_ROWINFO)
            ziz_rows::tuple4_str_reset(node, DOP_FLAG_NULL);
        else if (!is_pseudo(no))
            dop_data_clear(session, memobj, node, &d->flds[no].type);
        else if (no == static_cast<uint16_t>(-10))
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(node));
        else
            node->flag = DOP_FLAG_NULL;
    }
}

void tuple4_fillinfo_free_ex(void* session, rt_memobj* memobj, fillinfo* list,
                             const nrec_desc* d)
{
    if (d->has_cyt_manual == 1)
        tuple4_fillinfo_cyt_manual_clear(session, memobj, nullptr, list);
    for (uint16_t k = 0; k < list->n_flds; ++k) {
        const uint16_t no = list->fld_nos[k];
        if (is_pseudo(no) || list->flds[k] == nullptr)
            continue;
        ziz_rows::tuple4_release_outtext(session, memobj, list->flds, list->flds2, k);
        const ntype& t = d->flds[no].type;
        if (tuple4_type_is_str(t.code) != 0 && t.len > NSTR_INLINE_LEN)
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(list->flds[k]));
    }
}

void tuple4_fillinfo_free_ex_no_desc(void* session, rt_memobj* memobj, fillinfo* list)
{
    tuple4_fillinfo_cyt_manual_clear(session, memobj, nullptr, list);
    for (uint16_t k = 0; k < list->n_flds; ++k) {
        const uint16_t no = list->fld_nos[k];
        if (list->marks == nullptr || list->marks[k] == 0 || plain_pseudo(no) ||
            list->flds[k] == nullptr)
            continue;
        ziz_rows::tuple4_release_outtext(session, memobj, list->flds, list->flds2, k);
        nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(list->flds[k]));
    }
}

void tuple4_fillinfo_free(void* session, rt_memobj* memobj, fillinfo* list, const nrec_desc* d)
{
    if (list != nullptr)
        fillinfo_release(session, memobj, list, d);
}

void tuple4_fillinfo_free_no_desc(void* session, rt_memobj* memobj, fillinfo* list)
{
    if (list != nullptr)
        fillinfo_release(session, memobj, list, nullptr);
}

int32_t tuple4_fillinfo_is_same_for_assert(void* session, const nrec_desc* d, const fillinfo* a,
                                           const fillinfo* b)
{
    zq_dta_sess* s = ziz_types::sess_block(session);
    const uint64_t saved = s != nullptr ? s->flag_word & kBlankOnlyDiff : 0;
    if (s != nullptr)
        s->flag_word &= ~kBlankOnlyDiff;
    int32_t same = a->n_flds == b->n_flds ? 1 : 0;
    for (uint16_t k = 0; same != 0 && k < a->n_flds; ++k) {
        const uint16_t no = a->fld_nos[k];
        const uint32_t code = entry_code(d, no);
        if (code == NTYPE_BLOB || code == NTYPE_CLOB)
            continue;
        const dop_data* x = shown_value(a, k);
        const dop_data* y = shown_value(b, k);
        if (x == nullptr || y == nullptr) {
            same = x == y ? 1 : 0;
            continue;
        }
        if (dop_is_same(session, code, x, y) == 0 ||
            (s != nullptr && (s->flag_word & kBlankOnlyDiff) != 0))
            same = 0;
    }
    if (same != 0 && a->get_tabno == 1 && a->tabno != b->tabno)
        same = 0;
    if (s != nullptr)
        s->flag_word = (s->flag_word & ~kBlankOnlyDiff) | saved;
    return same;
}

}  // extern "C"
