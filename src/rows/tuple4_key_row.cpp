/* Keys from tuples, batch rows and field lists. Keys without data point
   at the row's own nodes and copy only the table number and the ROWID;
   every index into a tuple, a key or a batch is checked against its size
   first, since these numbers come from the host's descriptors and index
   objects. */
#include "rows/tuple4_key_row.h"

#include <cstring>

#include "batch/bdta3_funs.h"
#include "common/err_catalog.h"
#include "rows/tuple4_key.h"
#include "rows/tuple4_mem.h"
#include "rows/rows_local.h"
#include "rows/tuple4_space.h"
#include "types/dop_value_ops.h"
#include "types/dta_hook.h"

namespace {

using ziz_rows::fail;
using ziz_rows::kInternal;
using ziz_rows::kNoMemory;

// Index keys are built or refilled here from tuples, batch rows and fill lists, and turned back
// into inner tuples and fill lists. There are two ways of taking user fields: pointing the key at
// the row's nodes, which ties the key to the life of that row, or copying values into nodes the
// key holds. A key ends with an optional table number and the ROWID, and a tuple's ROWID is in its
// last slot, so most positions are counted from the end. Secondary keys follow the index's column
// references through one shared walk, and shape checks come before the slots are read.
constexpr uint32_t kChildPtrType = NTYPE_BTR_POINTER;
// The type under which an object id is copied into a fill list, where no table field type is
// looked up for it.
constexpr uint16_t kVarbinary = NTYPE_VARBINARY;
constexpr int kHookIndexTable = 1;
constexpr int kHookTabnoFlag = 22;

using IndexTableFn = const nrec_desc* (*)(const sec_index*);
using TabnoFlagFn = int32_t (*)(uint32_t);

// A key of five fields with a table number has three user fields. The key must be at least as long
// as its tail, as the result is unsigned.
uint16_t user_field_count(const tuple4_key* k) { return uint16_t(k->n_flds - 1 - (k->has_tabno ? 1 : 0)); }

// Null for a slot outside the tuple, which lets callers pass an out-of-range slot to say that
// there is no such field.
dop_data* node_at(const tuple4* t, uint32_t slot) { return slot < t->n_flds ? t->flds[slot] : nullptr; }

/* The table-number source of a tuple: c - 3, or c - 4 behind the 64-bit
   value slot. */
const dop_data* tabno_source(const tuple4* t, const nrec_desc* d)
{
    // In a tuple of eight fields this is slot 5, or slot 4 with the value slot present; a shorter
    // tuple gives null instead of a wrapped index.
    const uint32_t back = d->has_tail_val ? 4 : 3;
    return t->n_flds >= back ? t->flds[t->n_flds - back] : nullptr;
}

// Sets the flag as well as the number, so a null or bound mark left in a reused node does not
// survive.
void set_int(dop_data* node, int32_t v)
{
    auto* p = reinterpret_cast<dop_int*>(node);
    p->flag = DOP_FLAG_VALUE;
    p->val = v;
}

// Copies the row number and marks the node as holding a value, whatever flag the source carries.
void copy_rowid(dop_data* node, const dop_data* src)
{
    auto* r = reinterpret_cast<dop_rowid*>(node);
    r->val = reinterpret_cast<const dop_rowid*>(src)->val;
    r->flag = DOP_FLAG_VALUE;
}

/* The table number and the ROWID of a key: the key's own nodes written. */
void key_tail(tuple4_key* k, const dop_data* tabno_src, int32_t tabno, const dop_data* rowid_src)
{
    // A source node wins over the plain number. Both writes go to nodes the key must already have,
    // even when its user fields are borrowed, so the row's nodes are not changed.
    if (k->has_tabno)
        set_int(k->key_vals[k->n_flds - 2].data,
                tabno_src != nullptr ? reinterpret_cast<const dop_int*>(tabno_src)->val : tabno);
    copy_rowid(k->key_vals[k->n_flds - 1].data, rowid_src);
}

/* Whether every slot the key reads from the tuple is there. */
bool tuple_fits(const tuple4* t, const nrec_desc* d, const tuple4_key* k, bool by_key_order)
{
    if (t->n_flds == 0 || (k->has_tabno && tabno_source(t, d) == nullptr))
        return false;
    // An inner tuple holds its key fields in slots 0, 1, 2 and so on, any other tuple at their
    // table field numbers.
    for (uint16_t i = 0; i < d->n_keys; ++i)
        if ((by_key_order ? i : d->keys[i].fld_no) >= t->n_flds)
            return false;
    // Equal counts mean that pointing the key at the tuple fills all its user slots and does not
    // run into its tail.
    return d->n_keys == user_field_count(k);
}

// Call after tuple_fits has said yes, as nothing is tested here. The zero passed as table number
// goes unused, because that check also demands a source slot when the key has the field.
void point_at_tuple(tuple4* t, const nrec_desc* d, tuple4_key* k, bool by_key_order)
{
    for (uint16_t i = 0; i < d->n_keys; ++i)
        k->key_vals[i].data = t->flds[by_key_order ? i : d->keys[i].fld_no];
    key_tail(k, tabno_source(t, d), 0, t->flds[t->n_flds - 1]);
}

tuple4_key* key_over(void* s, rt_memobj* m, tuple4* t, const nrec_desc* d, bool by_key_order)
{
    tuple4_key* k = tuple4_key_space_without_data_create(s, m, d);
    if (k == nullptr)
        return nullptr;
    // The check needs the key's own layout, so it can come only after the key is made; on a misfit
    // the key is freed and the caller gets null.
    if (!tuple_fits(t, d, k, by_key_order)) {
        tuple4_key_free(s, m, k, d);
        return nullptr;
    }
    point_at_tuple(t, d, k, by_key_order);
    return k;
}

/* The column references, at most count of them, in order. */
template <typename Fn>
void each_ref(const sec_index* index, uint32_t count, Fn fn)
{
    // Ends at the shorter of the list and count. The callback cannot stop the walk, so callers
    // that may fail remember the failure and skip the remaining turns themselves.
    uint32_t i = 0;
    for (const sec_col_ref* r = index->cols; r != nullptr && i < count; r = r->next, ++i)
        fn(i, r->fld_no);
}

uint32_t ref_count(const sec_index* index)
{
    uint32_t n = 0;
    for (const sec_col_ref* r = index->cols; r != nullptr; r = r->next)
        ++n;
    return n;
}

// The caller keeps i below the descriptor's n_keys.
const ntype* key_field_type(const nrec_desc* d, uint16_t i) { return &d->flds[d->keys[i].fld_no].type; }

// The host's answer is dropped, and a missing hook is passed over.
void call_index_table(const sec_index* index)
{
    if (auto fn = ziz_types::hook<IndexTableFn>(kHookIndexTable))
        (void)fn(index);
}

/* Whether the index's records carry the table number. */
bool index_wants_tabno(const sec_index* index)
{
    const auto table_fn = ziz_types::hook<IndexTableFn>(kHookIndexTable);
    const nrec_desc* table = table_fn != nullptr ? table_fn(index) : nullptr;
    // The flag bits settle the question when set, and hook 22 is asked when they are not. Either
    // way the host must also name a table descriptor that carries the number; without hook 1 the
    // answer is no.
    bool asks = (index->flags & SEC_INDEX_FLAG_TABNO) != 0;
    if (!asks)
        if (auto fn = ziz_types::hook<TabnoFlagFn>(kHookTabnoFlag))
            asks = fn(index->flags) != 0;
    return asks && table != nullptr && table->has_tabno_rec == 1;
}

/* Cells are read into nodes of the key's types, the table number and the
   ROWID into scratch nodes: each column must have the node form it is
   read into. */
bool same_node_form(uint16_t a, uint16_t b)
{
    // Equal size is not enough, since a string node and a plain one may match in size but are
    // filled differently. A size of zero is refused.
    return tuple4_fld_node_size(a) == tuple4_fld_node_size(b) &&
           tuple4_type_is_str(a) == tuple4_type_is_str(b) && tuple4_fld_node_size(a) != 0;
}

bool batch_fits(const bdta* b, uint32_t row, const nrec_desc* d, const tuple4_key* k)
{
    const bool tabno = d->has_tabno_rec == 1 && k->has_tabno;
    // Three key fields with a table number need five columns. A batch may have more: the ROWID is
    // looked for in its last column, not right behind the others.
    const uint32_t need = d->n_keys + (tabno ? 1u : 0u) + 1u;
    if (row >= b->n_rows || b->n_cols < need || user_field_count(k) < d->n_keys ||
        b->types[b->n_cols - 1] != NTYPE_ROWID || (tabno && !same_node_form(b->types[d->n_keys], NTYPE_INT)))
        return false;
    // A key without data has no node to read a cell into, so it is refused here before anything is
    // written.
    for (uint16_t i = 0; i < d->n_keys; ++i)
        if (k->key_vals[i].data == nullptr ||
            !same_node_form(b->types[i], key_field_type(d, i)->code))
            return false;
    return true;
}

}  // namespace

extern "C" {

// The new key borrows the tuple's user nodes and must not be used after they are gone.
tuple4_key* tuple4_key_from_tuple(void* session, rt_memobj* memobj, tuple4* tuple,
                                  const nrec_desc* desc)
{
    return key_over(session, memobj, tuple, desc, false);
}

// On a misfit the key keeps the pointers and tail values it had, and nothing is reported.
void tuple4_key_from_tuple_fast(tuple4* tuple, const nrec_desc* desc, tuple4_key* key)
{
    if (tuple_fits(tuple, desc, key, false))
        point_at_tuple(tuple, desc, key, false);
}

tuple4_key* tuple4_key_from_inner_tuple(void* session, rt_memobj* memobj, tuple4* inner,
                                        const nrec_desc* desc)
{
    return key_over(session, memobj, inner, desc, true);
}

// Puts a child pointer node between the key's other fields and its ROWID: a key of four gives five
// slots, with key nodes in 0 to 2, the child in 3 and the ROWID in 4. A table number thus ends up
// third from the end, where tabno_source looks for it.
tuple4* tuple4_inner_from_key(void* session, tuple4_key* key, rt_memobj* memobj)
{
    tuple4* t = tuple4_memobj_alloc(session, memobj);
    if (t == nullptr)
        return nullptr;
    const uint16_t n = key->n_flds;
    auto** slots = static_cast<dop_data**>(ziz_rows::tuple4_obj_alloc(
        session, memobj, sizeof(dop_data*) * (n + 1u), __FILE__, __LINE__));
    ntype child{};
    child.code = kChildPtrType;
    // A failed slot array skips this allocation, so the one null test below covers both failures.
    dop_data* node = slots != nullptr ? tuple4_fld_data_alloc(session, memobj, &child) : nullptr;
    if (node == nullptr) {
        ziz_rows::tuple4_obj_free(session, memobj, slots);
        ziz_rows::tuple4_obj_free(session, memobj, t);
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    t->n_flds = uint16_t(n + 1);
    t->flds = slots;
    // These nodes still belong to the key, which must outlive the tuple.
    for (uint16_t i = 0; i + 1 < n; ++i)
        slots[i] = key->key_vals[i].data;
    // The node's pointer value is not written here; it is left for the caller to fill.
    slots[n - 1] = node;
    slots[n] = key->key_vals[n - 1].data;
    return t;
}

void tuple4_free_inner_from_key(void* session, rt_memobj* memobj, tuple4* inner)
{
    if (inner == nullptr)
        return;
    // Frees just what tuple4_inner_from_key allocated: the child node, the slot array and the
    // tuple. The other nodes are the key's. The child is reached through the array, so it has to
    // go first.
    if (inner->n_flds >= 2)
        ziz_rows::tuple4_obj_free(session, memobj, inner->flds[inner->n_flds - 2]);
    ziz_rows::tuple4_obj_free(session, memobj, inner->flds);
    ziz_rows::tuple4_obj_free(session, memobj, inner);
}

int32_t tuple4_key_sec_from_tuple(void* session, rt_memobj* memobj, tuple4* tuple,
                                  const nrec_desc* index_desc, const sec_index* index,
                                  tuple4_key* key)
{
    static const char* const kFunc = "tuple4_key_sec_from_tuple";
    const uint32_t c = tuple->n_flds;
    int32_t rc = 0;
    // Tested up front, so the walk below can write key values up to n_keys without running into
    // the tail.
    if (c == 0 || user_field_count(key) < index_desc->n_keys)
        return fail(session, kInternal, kFunc);
    each_ref(index, index_desc->n_keys, [&](uint32_t i, uint16_t f) {
        if (rc < 0)
            return;
        // The OID of an object table sits at c - 4.
        const dop_data* src = f != TUPLE4_FLD_OID ? node_at(tuple, f)
                              : c >= 4            ? tuple->flds[c - 4]
                                                  : nullptr;
        // Copies the value into the key's node instead of borrowing it, so the key does not depend
        // on the tuple afterwards. A slot the tuple lacks ends the fill with kInternal.
        rc = src == nullptr ? kInternal
                            : dop_assign(session, memobj, src, key->key_vals[i].data,
                                         key_field_type(index_desc, uint16_t(i)));
    });
    if (rc < 0)
        return fail(session, rc, kFunc);
    key_tail(key, nullptr, int32_t(index_desc->tabno), tuple->flds[c - 1]);
    return 0;
}

void tuple4_key_sec_from_tuple_fast(tuple4* tuple, uint16_t oid_slot, const sec_index* index,
                                    tuple4_key* key, dop_data* tabno_node)
{
    each_ref(index, user_field_count(key), [&](uint32_t i, uint16_t f) {
        // A field the tuple lacks leaves the key's former pointer in place.
        if (dop_data* n = node_at(tuple, f == TUPLE4_FLD_OID ? oid_slot : f))
            key->key_vals[i].data = n;
    });
    if (key->has_tabno && tabno_node != nullptr) {
        call_index_table(index);
        // The key points at the caller's node, which must live as long as the key is used.
        key->key_vals[key->n_flds - 2].data = tabno_node;
        set_int(tabno_node, index->tabno);
    }
    if (tuple->n_flds > 0)
        copy_rowid(key->key_vals[key->n_flds - 1].data, tuple->flds[tuple->n_flds - 1]);
}

void tuple4_key_sec_from_tuple_fast2(tuple4* tuple, const nrec_desc* table_desc,
                                     const sec_index* index, tuple4_key* key,
                                     dop_data* tabno_node)
{
    const uint32_t c = tuple->n_flds;
    // With ext_rec set the object id follows the table's fields; otherwise it is fourth from the
    // end. In a tuple too short for that, c itself is passed, a slot node_at answers with null.
    const uint32_t oid = table_desc->ext_rec ? table_desc->n_flds : (c >= 4 ? c - 4 : c);
    each_ref(index, user_field_count(key), [&](uint32_t i, uint16_t f) {
        if (dop_data* n = node_at(tuple, f == TUPLE4_FLD_OID ? oid : f))
            key->key_vals[i].data = n;
    });
    // The node is attached but not written, so the caller must have stored the table number in it.
    if (key->has_tabno)
        key->key_vals[key->n_flds - 2].data = tabno_node;
    if (c > 0)
        copy_rowid(key->key_vals[key->n_flds - 1].data, tuple->flds[c - 1]);
}

int32_t tuple4_key_sec_from_fillinfo(void* session, rt_memobj* memobj, const sec_index* index,
                                     const nrec_desc* index_desc, tuple4_key* key,
                                     const fillinfo* list, uint64_t row_no, int32_t* changed)
{
    static const char* const kFunc = "tuple4_key_sec_from_fillinfo";
    int32_t rc = 0;
    const uint32_t count = index_desc->n_keys < user_field_count(key) ? index_desc->n_keys : user_field_count(key);
    each_ref(index, count, [&](uint32_t i, uint16_t f) {
        if (rc < 0)
            return;
        uint16_t p = 0;
        // Looks up the indexed field in the list; a field that is not listed keeps the value the
        // key already has.
        while (p < list->n_flds && list->fld_nos[p] != f)
            ++p;
        if (p == list->n_flds)
            return;
        const ntype* type = key_field_type(index_desc, uint16_t(i));
        // A key made without data gets its node on first use. It stays attached to the key even if
        // the assignment after it fails.
        if (key->key_vals[i].data == nullptr) {
            key->key_vals[i].data = tuple4_fld_data_alloc(session, memobj, type);
            if (key->key_vals[i].data == nullptr) {
                rc = kNoMemory;
                return;
            }
        }
        rc = dop_assign(session, memobj, list->flds[p], key->key_vals[i].data, type);
        // Set to 1 on a change but not cleared otherwise, so the caller must start it at 0.
        if (rc >= 0)
            *changed = 1;
    });
    if (rc < 0)
        return fail(session, rc, kFunc);
    // Reached even when no listed field belongs to the index: the row number is then new although
    // changed is untouched.
    ziz_rows::tuple4_key_set_rowid(key->key_vals[key->n_flds - 1].data, row_no);
    return 0;
}

int32_t tuple4_key_from_bdta(void* session, rt_memobj* memobj, tuple4_key* key,
                             const nrec_desc* desc, void*, bdta* batch, uint32_t row)
{
    if (!batch_fits(batch, row, desc, key))
        return fail(session, kInternal, "tuple4_key_from_bdta");
    // Batch columns are in key order, so column i goes to key value i with no detour over field
    // numbers.
    for (uint16_t i = 0; i < desc->n_keys; ++i)
        bdta3_get_fld_data2(session, batch, memobj, key->key_vals[i].data, row, i);
    union {
        // Cells are read here first and their values then copied, which leaves the key's tail
        // nodes marked as holding a value.
        dop_int i;
        dop_rowid r;
    } scratch{};
    if (desc->has_tabno_rec == 1 && key->has_tabno) {
        bdta3_get_fld_data2(session, batch, memobj, reinterpret_cast<dop_data*>(&scratch), row,
                            desc->n_keys);
        set_int(key->key_vals[key->n_flds - 2].data, scratch.i.val);
    }
    // Cleared between the two uses, so nothing of the table number remains in the ROWID node.
    scratch = {};
    bdta3_get_fld_data2(session, batch, memobj, reinterpret_cast<dop_data*>(&scratch), row,
                        uint16_t(batch->n_cols - 1));
    copy_rowid(key->key_vals[key->n_flds - 1].data, reinterpret_cast<dop_data*>(&scratch));
    return 0;
}

fillinfo* tuple4_fillinfo_from_sec_key(void* session, rt_memobj* memobj, tuple4_key* key,
                                       const sec_index* index, const nrec_desc* table_desc)
{
    const uint32_t refs = ref_count(index);
    const uint16_t n = uint16_t(refs < user_field_count(key) ? refs : user_field_count(key));
    fillinfo* list = tuple4_fillinfo_space_without_data_create(session, memobj, n, 0, 0);
    if (list == nullptr)
        return nullptr;
    bool ok = true;
    each_ref(index, n, [&](uint32_t i, uint16_t f) {
        const ntype* t = f == TUPLE4_FLD_OID ? nullptr : tuple4_get_nth_fld_ntype(table_desc, f);
        list->fld_nos[i] = f;
        // The copies make the list independent of the key. After a failure copying stops while the
        // walk goes on, and the cleanup below tells copied slots from the rest by their null
        // pointers, so the list has to start with null slots.
        if (ok && (f == TUPLE4_FLD_OID || t != nullptr))
            list->flds[i] = dop_data_copy(session, memobj, t != nullptr ? t->code : kVarbinary,
                                          key->key_vals[i].data);
        ok = ok && list->flds[i] != nullptr;
    });
    if (ok)
        return list;
    for (uint16_t i = 0; i < n; ++i)
        if (list->flds[i] != nullptr) {
            const ntype* t = tuple4_get_nth_fld_ntype(table_desc, list->fld_nos[i]);
            dop_data_free(session, memobj, list->flds[i], t != nullptr ? t->code : kVarbinary);
        }
    ziz_rows::tuple4_obj_free(session, memobj, list->fld_nos);
    ziz_rows::tuple4_obj_free(session, memobj, list->flds);
    // Freed last, because it holds the pointers to the two arrays.
    ziz_rows::tuple4_obj_free(session, memobj, list);
    return nullptr;
}

int32_t tuple4_key_adjust_fbi(void* session, rt_memobj* memobj, tuple4_key* key,
                              const nrec_desc* desc)
{
    // Values are adjusted through the key's nodes, so a key that borrows them changes the row as
    // well. A failure stops the loop with the earlier fields already adjusted.
    for (uint16_t i = 0; i < desc->n_keys && i < user_field_count(key); ++i)
        if (const int32_t rc =
                dop_adjust_value(session, memobj, key_field_type(desc, i), key->key_vals[i].data);
            rc < 0)
            return fail(session, rc, "tuple4_key_adjust_fbi");
    return 0;
}

int32_t tuple4_tuple_sec_from_tuple_fast(tuple4* table_tuple, const nrec_desc* desc,
                                         const sec_index* index, tuple4* index_tuple,
                                         dop_data* int_node)
{
    const bool tabno = index_wants_tabno(index);
    // Two column references, one table key field and a table number need five slots, the ROWID
    // included.
    const uint32_t need = ref_count(index) + desc->n_keys + (tabno ? 1u : 0u) + 1u;
    const uint32_t c = table_tuple->n_flds;
    // All slots are checked before the first write, so a refusal leaves the index tuple as it was.
    // The last slot must already hold a node, as the row number is copied into it, not borrowed.
    bool fits = need <= index_tuple->n_flds && c > 0 &&
                index_tuple->flds[index_tuple->n_flds - 1] != nullptr;
    each_ref(index, ~0u, [&](uint32_t, uint16_t f) {
        fits = fits && (f == TUPLE4_FLD_OID ? desc->n_flds : f) < c;
    });
    for (uint16_t j = 0; j < desc->n_keys; ++j)
        fits = fits && desc->keys[j].fld_no < c;
    if (!fits)
        return kInternal;
    uint32_t slot = 0;
    each_ref(index, ~0u, [&](uint32_t, uint16_t f) {
        index_tuple->flds[slot++] = table_tuple->flds[f == TUPLE4_FLD_OID ? desc->n_flds : f];
    });
    // The table's own key fields follow the indexed columns; both are borrowed from the table
    // tuple.
    for (uint16_t j = 0; j < desc->n_keys; ++j)
        index_tuple->flds[slot++] = table_tuple->flds[desc->keys[j].fld_no];
    if (tabno) {
        set_int(int_node, index->tabno);
        index_tuple->flds[slot++] = int_node;
    }
    // Goes to the last slot, not the next free one, so a longer index tuple keeps the slots in
    // between unchanged.
    copy_rowid(index_tuple->flds[index_tuple->n_flds - 1], table_tuple->flds[c - 1]);
    return 0;
}

}  // extern "C"
