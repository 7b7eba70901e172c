/* Key batches and hash buffers: which key list and input batch each
   operator kind uses, key batches that borrow columns (a borrowed column
   is never freed through the borrower), the build side's rows appended
   batch after batch, the planned size of the hash buffer, and all-null key
   columns given back to the pool and to the join budget. */
#include "rows/hash_buf.h"

#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_scatter.h"
#include "common/err_catalog.h"
#include "rows/hash_quota.h"
#include "rows/rows_local.h"
#include "types/ntype.h"

namespace {

using ziz_rows::kInternal;
using ziz_rows::kNoMemory;
using ziz_rows::memobj_of;
using ziz_rows::session_of;

// Bytes per megabyte as a double, so sizes divided by it keep their fraction; it matches the
// shifts by 20 in hc_hash_buf_info_init.
constexpr double kMb = 1048576.0;

inline bdta* batch_of(const hc_child* c)
{
    return c != nullptr ? c->batch : nullptr;
}

// A missing batch counts as having no columns, so callers can test column numbers from a
// description without a null check first.
inline bool has_col(const bdta* b, uint32_t col)
{
    return b != nullptr && col < b->n_cols;
}

/* Borrows a source column with its row selector. */
inline void borrow(bdta* key, uint16_t i, bdta* src, uint16_t col)
{
    // The selector goes along so that the key reads the same rows as the source. The key holds the
    // source's column, not a copy, so the source batch must stay alive while the key is read.
    bdta3_col_attach(key, i, &src->cols[col], src->cols[col].selector);
}

// The bound is tested before the table is indexed; a type number past the table counts as no
// string.
inline bool is_str_type(uint16_t type)
{
    return type < NTYPE_FLAG_ARR_SIZE && ntype_represent_nstr_flag_arr[type] != 0;
}

/* The batch a kind 252 operator folds on its right side. */
bdta* right_input(const hc_op* op)
{
    // With the flag set, right2 is returned even when it is null; there is no fallback to the
    // right child.
    if (op->kind == 252 && op->desc != nullptr && (op->desc->flags & HC_DESC_RIGHT2) != 0)
        return op->right2;
    return batch_of(op->right);
}

/* A key batch over src: source-0 keys borrow src's columns with their
   selectors, computed keys the operator's output columns without. */
bdta* key_batch(hc_op* op, uint16_t n, const hc_key_ref* refs, const uint16_t* types, bdta* src)
{
    // All references are checked before the batch is created, so nothing has to be undone when one
    // is out of range. Computed keys are checked against the operator's output, the others against
    // src.
    for (uint16_t i = 0; i < n; ++i)
        if (!has_col(refs[i].source != 0 ? op->out : src, refs[i].col))
            return nullptr;
    bdta* key = bdta3_create(session_of(op), memobj_of(op), n, types);
    if (key == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < n; ++i) {
        if (refs[i].source != 0)
            bdta3_col_attach(key, i, &op->out->cols[refs[i].col], nullptr);
        else
            borrow(key, i, src, refs[i].col);
    }
    // The row count comes from src even when every key is computed, so the output batch must hold
    // the same rows.
    key->n_rows = src->n_rows;
    return key;
}

/* The keys of one side of kind 199 laid over batch as the dynamic-hash
   path lays them: source-0 keys at their own column, the j-th computed
   key right after the child's columns. */
bool dhhj_layout(hc_op* op, char side, bdta* key, bdta* batch)
{
    // Any side other than L or l is taken as the right one.
    const bool left = side == 'L' || side == 'l';
    const hc_key_ref* refs = left ? op->desc->l_keys : op->desc->r_keys;
    const bdta* child = batch_of(left ? op->left : op->right);
    if (child == nullptr || batch == nullptr || key->n_cols < op->desc->n_keys)
        return false;
    // The first pass only checks, so a false result leaves the key's columns and row count as they
    // were. With a child of 5 columns and sources 0, 1, 0, 1, the computed keys land on columns 5
    // and 6 of batch.
    uint32_t j = 0;
    for (uint16_t i = 0; i < op->desc->n_keys; ++i) {
        const uint32_t col = refs[i].source != 0 ? child->n_cols + j++ : refs[i].col;
        if (!has_col(batch, col))
            return false;
    }
    // Restarted so that the second pass gives each computed key the column the first pass checked.
    j = 0;
    for (uint16_t i = 0; i < op->desc->n_keys; ++i) {
        const uint32_t col = refs[i].source != 0 ? child->n_cols + j++ : refs[i].col;
        borrow(key, i, batch, static_cast<uint16_t>(col));
    }
    key->n_rows = batch->n_rows;
    return true;
}

// Attaches to the assembled batch those output columns that come from one child, named by origin,
// and gives each its own stretch of the selector area. Output columns of the other origin are left
// alone, so both children can be attached in separate calls.
void reattach_columns(hc_op* op, uint16_t* sel_area, bdta* src, char origin)
{
    const hc_kind_desc* d = op->desc;
    bdta* dst = op->assembled;
    if (d == nullptr || dst == nullptr || src == nullptr || d->out_origin == nullptr ||
        d->out_src == nullptr || op->ctx == nullptr)
        return;
    // Counts the columns attached, not the output position. With a batch size of 1000, matches at
    // outputs 0, 2 and 3 use the area from entries 0, 1000 and 2000. The area must hold batch_size
    // entries for each attached column.
    uint32_t k = 0;
    for (uint16_t i = 0; i < d->n_out && i < dst->n_cols; ++i) {
        if (d->out_origin[i] != origin || !has_col(src, d->out_src[i]))
            continue;
        bdta3_col_attach(dst, i, &src->cols[d->out_src[i]],
                         sel_area + uint64_t{k} * op->ctx->batch_size);
        ++k;
    }
}

/* Appends n rows of src (all, or the listed ones) to dst at row pos. */
int32_t append_rows(void* session, rt_memobj* memobj, bdta_col* dst, uint32_t pos, bdta_col* src,
                    uint16_t type, const uint32_t* rows, uint32_t n)
{
    // A null list means the first n rows in order. The two append functions take position and
    // count in different orders, which is easy to mix up.
    if (rows == nullptr)
        return bdta3_col_append(session, memobj, dst, src, n, pos);
    return bdta3_col_scatter_append(session, memobj, dst, pos, src, rows, n, type);
}

/* A batch of the input's column types plus extra INTEGER columns, without
   column data; none when out of memory. */
bdta* widened(void* session, rt_memobj* memobj, const bdta* in, uint16_t extra)
{
    const uint32_t n = uint32_t{in->n_cols} + extra;
    // The column count of a batch is 16 bits wide, so the sum is made in 32 bits and refused when
    // it would not fit.
    if (n > UINT16_MAX)
        return nullptr;
    // The input's types come first and the added INTEGER types last, so the extra columns start at
    // index in->n_cols.
    std::vector<uint16_t> types(in->types, in->types + in->n_cols);
    types.resize(n, NTYPE_INT);
    return bdta3_create(session, memobj, static_cast<uint16_t>(n), types.data());
}

/* A batch of the input's columns and types plus extra INTEGER columns,
   each with column data of capacity rows; none when out of memory. */
bdta* owned_like(void* session, rt_memobj* memobj, const bdta* in, uint16_t extra,
                 uint32_t capacity)
{
    bdta* b = widened(session, memobj, in, extra);
    if (b == nullptr)
        return nullptr;
    // If one column's data cannot be created, the whole batch is released, including the columns
    // already made.
    for (uint16_t i = 0; i < b->n_cols; ++i)
        if (bdta3_col_data_create_low(session, memobj, &b->cols[i], b->types[i], capacity) < 0) {
            bdta3_free2(session, memobj, b);
            return nullptr;
        }
    return b;
}

/* The build side's rows: the first n_in columns of acc take the input's
   rows (all or the listed ones); acc's all-present flags AND the input's. */
bool accumulate(void* session, rt_memobj* memobj, bdta* acc, bdta* in, uint16_t n_in,
                const uint32_t* rows, uint32_t n)
{
    // acc's n_rows is not moved here; the caller adds n once all columns have succeeded. After a
    // failure midway, some columns may have been written past n_rows, but the row count still
    // covers only the complete rows.
    for (uint16_t i = 0; i < n_in; ++i) {
        bdta_col* dst = &acc->cols[i];
        // The flag can only go from 1 to 0, so a new acc must be given the input's flags before
        // its first call.
        dst->all_present = dst->all_present != 0 && in->cols[i].all_present != 0 ? 1 : 0;
        if (append_rows(session, memobj, dst, acc->n_rows, &in->cols[i], in->types[i], rows, n) <
            0)
            return false;
    }
    return true;
}

// Tells whether n more rows fit each of the first n_cols columns. The sum is made in 64 bits so it
// cannot wrap. With capacity 1000 and 900 rows held, 100 more fit and 101 do not; a column without
// data never fits.
bool fits(const bdta* acc, uint16_t n_cols, uint32_t n)
{
    for (uint16_t i = 0; i < n_cols; ++i) {
        const coldata* d = acc->cols[i].data;
        if (d == nullptr || uint64_t{acc->n_rows} + n > d->capacity)
            return false;
    }
    return true;
}

/* The build-side keys of a kind (probe: the other list); none for kinds
   without build keys. */
void key_info(const hc_op* op, bool probe, uint16_t* count, const hc_key_ref** refs,
              const uint16_t** types)
{
    *count = 0;
    *refs = nullptr;
    *types = nullptr;
    // The outputs are already zeroed at this point, so a missing description or an unlisted kind
    // gives a count of 0 that callers can loop over.
    const hc_kind_desc* d = op->desc;
    if (d == nullptr)
        return;
    // The choice below flips with probe: kind 199 builds on the left, so its build keys are l_keys
    // and its probe keys r_keys, while for kind 252 it is the other way round.
    bool build_left;
    switch (op->kind) {
    case 199: case 221: case 268: case 227: case 228: case 229:
        build_left = true;
        break;
    case 223: case 230: case 252:
        build_left = false;
        break;
    default:
        return;
    }
    *refs = build_left != probe ? d->l_keys : d->r_keys;
    *count = d->n_keys;
    *types = d->key_types;
}

}  // namespace

extern "C" {

/* ---- Key descriptions ---- */

void hc_get_key_info(const hc_op* op, uint16_t* count, const hc_key_ref** refs,
                     const uint16_t** types)
{
    key_info(op, false, count, refs, types);
}

// Gives the probe side's list, which is not always the right one: for kind 223 it is l_keys.
void hc_get_r_key_info(const hc_op* op, uint16_t* count, const hc_key_ref** refs,
                       const uint16_t** types)
{
    key_info(op, true, count, refs, types);
}

// Describes two neighbouring INTEGER keys starting at col, so 5 gives columns 5 and 6. The
// caller's refs and types must each have room for two entries.
void hc_get_key_info_for_opt(uint16_t col, int16_t* count, hc_key_ref* refs, uint16_t* types)
{
    *count = 2;
    refs[0] = hc_key_ref{0, col, 0};
    refs[1] = hc_key_ref{0, static_cast<uint16_t>(col + 1), 0};
    types[0] = types[1] = NTYPE_INT;
}

/* ---- Key batches ---- */

bdta* hc_create_key(hc_op* op, char side, void*, const uint16_t*)
{
    // Kinds other than 199 and 252 get an empty batch instead of null, so a null result means a
    // failure only.
    const hc_kind_desc* d = op->desc;
    if (d == nullptr || (op->kind != 199 && op->kind != 252)) {
        // A zero-length array is not allowed, so one unused entry supplies a valid pointer for a
        // batch of no columns.
        static const uint16_t kNoTypes[1] = {0};
        return bdta3_create(session_of(op), memobj_of(op), 0, kNoTypes);
    }
    const bool left = side == 'L' || side == 'l';
    // For kind 252 the left keys lie over op->extra, not over the left child's batch. A missing
    // type list is accepted only when there are no keys.
    bdta* src = left ? (op->kind == 252 ? op->extra : batch_of(op->left)) : batch_of(op->right);
    if (src == nullptr || (d->n_keys > 0 && d->key_types == nullptr))
        return nullptr;
    return key_batch(op, d->n_keys, left ? d->l_keys : d->r_keys, d->key_types, src);
}

// Builds the left or right keys of kind 199 over a batch the caller supplies, instead of over the
// child's own. The batch must have the child's columns first and the computed keys after them, as
// dhhj_layout expects.
bdta* hc_create_key_with_dhhj(hc_op* op, char side, bdta* batch, const uint16_t*)
{
    const hc_kind_desc* d = op->desc;
    if (d == nullptr || op->kind != 199 || (d->n_keys > 0 && d->key_types == nullptr))
        return nullptr;
    bdta* key = bdta3_create(session_of(op), memobj_of(op), d->n_keys, d->key_types);
    if (key == nullptr)
        return nullptr;
    // The new key is still held only here, so it has to be freed before null is returned.
    if (!dhhj_layout(op, side, key, batch)) {
        bdta3_free(session_of(op), memobj_of(op), key);
        return nullptr;
    }
    return key;
}

void hc_right_key_reattach_right_child(hc_op* op, bdta* key)
{
    if (op->desc == nullptr || key == nullptr || (op->kind != 199 && op->kind != 252))
        return;
    uint16_t n;
    const hc_key_ref* refs;
    const uint16_t* types;
    hc_get_r_key_info(op, &n, &refs, &types);
    bdta* src = batch_of(op->right);
    if (src == nullptr)
        return;
    // Computed keys are passed over and keep their columns from the operator's output; only keys
    // borrowed from the child need attaching again when its batch changes. References the child
    // cannot satisfy are skipped and keep their old column.
    for (uint16_t i = 0; i < n && i < key->n_cols; ++i)
        if (refs[i].source == 0 && has_col(src, refs[i].col))
            borrow(key, i, src, refs[i].col);
    key->n_rows = src->n_rows;
}

void hc_right_key_reattach_right_child_with_bdta(hc_op* op, char side, bdta* key, bdta* batch)
{
    if (op->desc == nullptr || key == nullptr || op->kind != 199)
        return;
    // When the batch does not fit the layout, the key keeps its earlier columns and row count,
    // because dhhj_layout checks everything before attaching.
    dhhj_layout(op, side, key, batch);
}

// Builds the block of build-side keys on the first call, when *block is null, and extends it on
// later ones. Source-0 keys borrow the columns of batch, while computed keys are copied from the
// operator's output into columns the block owns. Because of the borrowing, batch must outlive the
// block.
int32_t hc_create_blk_key(rt_memobj* memobj, hc_op* op, uint32_t capacity, bdta* batch,
                          bdta** block)
{
    static const char* const kFunc = "hc_create_blk_key";
    void* session = session_of(op);
    uint16_t n_keys;
    const hc_key_ref* refs;
    const uint16_t* types;
    hc_get_key_info(op, &n_keys, &refs, &types);
    // Without build keys the call succeeds and *block stays as it was, possibly null.
    if (n_keys == 0)
        return 0;
    bdta* in = op->kind == 252 ? right_input(op) : batch_of(op->left);
    // Pushes the code on the session's stack and returns it, so each failing path below reports
    // exactly once.
    auto fail = [&](int32_t rc) {
        zqerr_stk_push_failure(session, rc, kFunc);
        return rc;
    };
    if (in == nullptr || types == nullptr)
        return fail(kInternal);
    // The number of rows added comes from the operator's current input, not from batch, whose row
    // count is not read here.
    const uint32_t n = in->n_rows;
    bdta* blk = *block;
    // Computed keys are read on every call and so are always checked. The columns of batch are
    // read only when the block is created, so they are checked only then.
    for (uint16_t i = 0; i < n_keys; ++i)
        if (refs[i].source != 0 ? !has_col(op->out, refs[i].col)
                                : blk == nullptr && !has_col(batch, refs[i].col))
            return fail(kInternal);
    if (blk != nullptr) {
        if (blk->n_cols < n_keys)
            return fail(kInternal);
        // Appends past the block's capacity are refused, not written.
        for (uint16_t i = 0; i < n_keys; ++i)
            if (refs[i].source != 0 &&
                (blk->cols[i].data == nullptr || uint64_t{blk->n_rows} + n > blk->cols[i].data->capacity))
                return fail(kInternal);
        // A separate loop after the capacity check, so a lack of room in a later column is found
        // before any column is written.
        for (uint16_t i = 0; i < n_keys; ++i) {
            if (refs[i].source == 0)
                continue;
            const int32_t rc = bdta3_col_append(session, memobj, &blk->cols[i],
                                                &op->out->cols[refs[i].col], n, blk->n_rows);
            if (rc < 0)
                return fail(rc);
        }
        // Moved only after all appends have succeeded; rows written by a failed call stay beyond
        // n_rows.
        blk->n_rows += n;
        return 0;
    }
    blk = bdta3_create(session, memobj, n_keys, types);
    if (blk == nullptr)
        return fail(kNoMemory);
    for (uint16_t i = 0; i < n_keys; ++i) {
        if (refs[i].source == 0) {
            borrow(blk, i, batch, refs[i].col);
            continue;
        }
        // More rows than capacity are refused before any column data is created.
        int32_t rc = n > capacity ? kInternal
                                  : bdta3_col_data_create_low(session, memobj, &blk->cols[i],
                                                              types[i], capacity);
        if (rc >= 0)
            rc = bdta3_col_append(session, memobj, &blk->cols[i], &op->out->cols[refs[i].col], n,
                                  0);
        // *block has not been set yet, so after a failure the caller still sees null and holds no
        // pointer to the freed block.
        if (rc < 0) {
            bdta3_free2(session, memobj, blk);
            return fail(rc);
        }
    }
    blk->n_rows = n;
    *block = blk;
    return 0;
}

int32_t hc_create_blk_key_for_opt(rt_memobj* memobj, hc_op* op, void*, bdta* batch, bdta** block,
                                  const uint16_t* types)
{
    // For these cases the call reports success without making a block, so a caller has to test
    // *block too.
    if (op->kind != 199 || op->desc == nullptr || batch == nullptr)
        return 0;
    // The block borrows its columns, so on later calls only the row count has to follow batch;
    // nothing is attached again, even if another batch is passed.
    if (*block != nullptr) {
        (*block)->n_rows = batch->n_rows;
        return 0;
    }
    const hc_key_ref* refs = op->desc->l_keys;
    static const uint16_t kIntPair[2] = {NTYPE_INT, NTYPE_INT};
    bdta* blk = bdta3_create(session_of(op), memobj, 2, types != nullptr ? types : kIntPair);
    if (blk == nullptr)
        return kNoMemory;
    // At most the first two left keys are attached. Computed keys and references that batch cannot
    // satisfy leave their block column unattached.
    for (uint16_t i = 0; i < 2 && refs != nullptr && i < op->desc->n_keys; ++i)
        if (refs[i].source == 0 && has_col(batch, refs[i].col))
            borrow(blk, i, batch, refs[i].col);
    blk->n_rows = batch->n_rows;
    *block = blk;
    return 0;
}

/* ---- The assembled batch ---- */

void hc_bdta_reattach_right_child(hc_op* op, uint16_t* sel_area)
{
    reattach_columns(op, sel_area, batch_of(op->right), 'R');
}

// Same as above for a batch the caller supplies in place of the right child's own, such as rows
// that were read back.
void hc_bdta_reattach_right_child_with_rbdta(hc_op* op, uint16_t* sel_area, bdta* batch)
{
    reattach_columns(op, sel_area, batch, 'R');
}

void hc_bdta_reattach_left_child(hc_op* op, uint16_t* sel_area, bdta* batch)
{
    reattach_columns(op, sel_area, batch, 'L');
}

/* ---- The build side ---- */

bdta* hc_left_bdta_get(void* session, rt_memobj* memobj, uint32_t capacity, bdta* batch,
                       bdta* acc)
{
    // Appends batch to acc, or creates acc on the first call, and returns the batch to keep. Null
    // covers both a lack of room and a failure; an existing acc is then not freed and still
    // belongs to the caller, who must not overwrite the only pointer to it with the result.
    const uint32_t n = batch->n_rows;
    if (acc != nullptr) {
        if (acc->n_cols != batch->n_cols || !fits(acc, acc->n_cols, n) ||
            !accumulate(session, memobj, acc, batch, batch->n_cols, nullptr, n))
            return nullptr;
        acc->n_rows += n;
        return acc;
    }
    if (n > capacity)
        return nullptr;
    acc = owned_like(session, memobj, batch, 0, capacity);
    if (acc == nullptr)
        return nullptr;
    // Sets the starting flags for the AND in accumulate; without this the result would depend on
    // whatever value a new batch holds.
    for (uint16_t i = 0; i < batch->n_cols; ++i)
        acc->cols[i].all_present = batch->cols[i].all_present;
    if (!accumulate(session, memobj, acc, batch, batch->n_cols, nullptr, n)) {
        bdta3_free2(session, memobj, acc);
        return nullptr;
    }
    acc->n_rows = n;
    return acc;
}

bdta* hc_left_bdta_get_for_opt(void* session, rt_memobj* memobj, uint32_t capacity, bdta* batch,
                               bdta* acc, const int32_t* a, const int32_t* b,
                               const uint32_t* rows, uint32_t count)
{
    // When count equals the batch's row count the list is not read and rows are taken in batch
    // order, so rows may be null in that case.
    const bool all = count == batch->n_rows;
    if (!all && rows == nullptr)
        return nullptr;
    // Checked before anything is created or written, because these numbers index the input's
    // columns and also a and b below.
    if (!all)
        for (uint32_t k = 0; k < count; ++k)
            if (rows[k] >= batch->n_rows)
                return nullptr;
    // Remembered so that a failure frees only a batch made in this call and leaves the caller's
    // own alone.
    const bool created = acc == nullptr;
    if (created) {
        if (count > capacity)
            return nullptr;
        acc = owned_like(session, memobj, batch, 2, capacity);
        if (acc == nullptr)
            return nullptr;
        for (uint16_t i = 0; i < batch->n_cols; ++i)
            acc->cols[i].all_present = batch->cols[i].all_present;
        // The two added columns get a value in every row, so their flags start at 1, and
        // accumulate does not touch them since it stops at the input's columns.
        acc->cols[batch->n_cols].all_present = acc->cols[batch->n_cols + 1].all_present = 1;
    } else if (acc->n_cols != batch->n_cols + 2 || !fits(acc, acc->n_cols, count)) {
        return nullptr;
    }
    if (!accumulate(session, memobj, acc, batch, batch->n_cols, all ? nullptr : rows, count)) {
        if (created)
            bdta3_free2(session, memobj, acc);
        return nullptr;
    }
    // a and b are indexed by input row number, not by position in the list: with rows 3 and 7, acc
    // takes a[3] and a[7]. Both arrays must therefore reach as far as the highest row used.
    const int32_t* src[2] = {a, b};
    for (uint16_t c = 0; c < 2; ++c) {
        coldata* d = acc->cols[batch->n_cols + c].data;
        auto* v = static_cast<int32_t*>(d->values);
        for (uint32_t k = 0; k < count; ++k) {
            // Written past the current n_rows, which fits has covered for an existing acc and the
            // count test for a new one; the rows become visible when n_rows grows below.
            d->states[acc->n_rows + k] = BDTA_STATE_VALUE;
            v[acc->n_rows + k] = src[c][all ? k : rows[k]];
        }
    }
    acc->n_rows += count;
    return acc;
}

// Wraps batch so that it has two INTEGER columns more without copying its data. The wrapped
// columns are borrowed, so batch must outlive the result, while the two extra ones belong to the
// new batch.
bdta* hc_envelop_child_bdta_for_opt(void* session, rt_memobj* memobj, bdta* batch,
                                    uint32_t capacity)
{
    bdta* env = widened(session, memobj, batch, 2);
    if (env == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < batch->n_cols; ++i) {
        borrow(env, i, batch, i);
        env->cols[i].all_present = batch->cols[i].all_present;
    }
    for (uint16_t i = batch->n_cols; i < env->n_cols; ++i) {
        if (bdta3_col_data_create_low(session, memobj, &env->cols[i], NTYPE_INT, capacity) < 0) {
            bdta3_free2(session, memobj, env);
            return nullptr;
        }
        // The flag says every row has a value, but no values are written here; the caller fills
        // both columns before they are read.
        env->cols[i].all_present = 1;
    }
    env->n_rows = batch->n_rows;
    return env;
}

/* ---- Sizing ---- */

void hc_hash_buf_info_init(const hc_op* op, const bdta* rows, hc_hash_buf_info* info,
                           int32_t flag)
{
    // Without a context all three sizes are 0, which leads to a plan of 0 rows and not to a fault.
    const uint64_t c = op->ctx != nullptr ? op->ctx->batch_size : 0;
    const uint64_t d = op->ctx != nullptr ? op->ctx->buf_mb : 0;
    const uint64_t f = op->ctx != nullptr ? op->ctx->blk_mb : 0;
    uint64_t row_size = uint64_t{bdta3_calc_single_row_size(rows)} + HC_ROW_OVERHEAD;
    uint16_t n_keys;
    const hc_key_ref* refs;
    const uint16_t* types;
    hc_get_key_info(op, &n_keys, &refs, &types);
    // Computed keys are stored beside the row's own columns, so their length is added; source-0
    // keys are borrowed from those columns and cost nothing more.
    for (uint16_t i = 0; i < n_keys && types != nullptr; ++i)
        if (refs[i].source != 0)
            row_size += ntype_get_bdta_len_low(types[i]);
    if (row_size > UINT32_MAX)
        row_size = UINT32_MAX;
    // The rows that fit into buf_mb megabytes: 64 MB at 100 bytes a row gives 671088.
    uint64_t e = row_size != 0 ? (d << 20) / row_size : 0;
    uint64_t max_rows = e;
    double buf_mb;
    if (e < c) {
        // The plan holds at least one whole batch, even if that exceeds the configured size. With
        // 1 MB, 2000-byte rows and a batch size of 1000, only 524 rows fit, so 1000 are planned
        // and buf_mb becomes about 1.9.
        max_rows = c;
        buf_mb = static_cast<double>(row_size * c) / kMb;
        if (buf_mb < static_cast<double>(d))
            buf_mb = static_cast<double>(d);
    } else {
        // A batch size of 0 leaves the planned rows unrounded.
        if (c != 0) {
            // Only small plans, below ten batches, are rounded, and only upwards. With a batch
            // size of 1000, 2600 rows become 3000, while 2500 stay 2500 because the fraction must
            // exceed 0.5.
            const uint64_t q = e / c;
            if (q <= 9 && static_cast<double>(e) / static_cast<double>(c) - static_cast<double>(q) > 0.5) {
                e = c * (q + 1);
                max_rows = e;
            }
        }
        // The row cap applies to kind 252 and to any call with flag set.
        const bool capped = flag != 0 || op->kind == 252;
        if (capped && e > HC_CAPPED_ROWS) {
            e = HC_CAPPED_ROWS;
            max_rows = e;
        }
        buf_mb = static_cast<double>(row_size * e) / kMb;
        // The configured size is a lower bound except for kind 252, whose buffer may be planned
        // smaller when fewer rows are needed.
        if (buf_mb < static_cast<double>(d) && !(capped && op->kind == 252))
            buf_mb = static_cast<double>(d);
    }
    info->row_size = static_cast<uint32_t>(row_size);
    info->max_rows = max_rows > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(max_rows);
    info->buf_mb = buf_mb;
    info->used_rows = 0;
    // The rows that fit into blk_mb megabytes; the larger of this and e becomes the limit that
    // hc_left_buf_is_full tests.
    const uint64_t blk_rows = row_size != 0 ? (f << 20) / row_size : 0;
    info->cap_rows = blk_rows > e ? blk_rows : e;
}

int32_t hc_left_buf_is_full(const hc_hash_buf_info* info, const bdta* batch)
{
    // Tested first because the subtraction below is unsigned and would wrap to a huge free space.
    if (info->used_rows > info->cap_rows)
        return 1;
    // Full means that the next batch does not fit whole. With a limit of 1000 and 900 rows used, a
    // batch of 100 still fits and one of 101 does not.
    return info->cap_rows - info->used_rows < batch->n_rows ? 1 : 0;
}

int32_t hc_blk_is_not_full(uint32_t capacity, const bdta* block, const bdta* batch)
{
    // A block not yet created counts as empty, so the first batch is tested against the whole
    // capacity.
    const uint32_t used = block != nullptr ? block->n_rows : 0;
    if (used > capacity)
        return 0;
    return capacity - used >= batch->n_rows ? 1 : 0;
}

int32_t hc_free_null_coldata_if_necessary(void* session, rt_memobj* memobj,
                                          hc_hash_buf_info* info, bdta* batch)
{
    // Values are given back only to a pool; with any other memory object the call does nothing and
    // returns 0.
    if (memobj == nullptr || memobj->kind != RT_MEMOBJ_POOL || batch == nullptr ||
        batch->n_rows == 0 || batch->n_cols == 0)
        return 0;
    uint64_t freed = 0;
    for (uint16_t i = 0; i < batch->n_cols; ++i) {
        bdta_col* col = &batch->cols[i];
        coldata* d = col->data;
        // Borrowed columns and columns read through a selector are skipped, since their values may
        // belong to another batch. A column flagged all-present has values by definition, and one
        // already given back has none left to free.
        if (col->all_present != 0 || col->attached != 0 || col->selector != nullptr ||
            d == nullptr || d->values == nullptr)
            continue;
        const bool str = is_str_type(batch->types[i]);
        bool holds = false;
        // Stops at the first row with content. State 2 counts as content for string types only.
        for (uint32_t r = 0; r < batch->n_rows && r < d->capacity && !holds; ++r)
            holds = d->states[r] == BDTA_STATE_VALUE || (str && d->states[r] == 2);
        if (holds)
            continue;
        if (memobj->target != nullptr && memobj->free != nullptr)
            memobj->free(static_cast<mem_ctx*>(session), memobj->target, d->values);
        // Cleared so that a second call passes over this column and cannot free it twice. The
        // states stay, so its rows still read as null.
        d->values = nullptr;
        // Counted from the rows in use and the type's length per row, not from the capacity the
        // column was created with.
        freed += uint64_t{batch->n_rows} *
                 (str ? BDTA_STR_SPACE_PER_ROW : ntype_get_mem_len_low(batch->types[i]));
    }
    if (freed != 0) {
        hc_free_global_hj_buf(0, static_cast<double>(freed) / kMb);
        // The freed bytes turn into extra rows for the build side: 4000 bytes at a row size of 100
        // raise the limit by 40 rows. A row size of 0 is left out to avoid dividing by zero.
        if (info != nullptr && info->row_size != 0)
            info->cap_rows += freed / info->row_size;
    }
    return 0;
}

}  // extern "C"
