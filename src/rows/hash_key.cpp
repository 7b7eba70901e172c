/* Key folds: the folds of a key's columns combined per row. The column
   folds come from the batch fold members the caller chose; this module
   only walks the keys, keeps the later columns' folds in a scratch array
   (on the stack up to 1,000 rows) and combines them, classic or FNV-1a. */
#include "rows/hash_key.h"

#include <cstring>

#include "base/clock.h"
#include "common/err_catalog.h"
#include "rows/hash_fold.h"
#include "rows/rows_local.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"

namespace {

using ziz_fold::kFnvPrime;
using ziz_rows::kInternal;
using ziz_rows::kNoMemory;
using ziz_rows::memobj_of;
using ziz_rows::session_of;

/* Memory of one call: the frame's own area up to N elements, else a block
   of the memory object, given back on the way out when the object can. */
template <typename T, uint32_t N>
class CallArea {
public:
    // Nothing is allocated until take, and a null memobj is accepted as long as the count fits the
    // local area.
    CallArea(void* session, rt_memobj* memobj) : session_(session), memobj_(memobj) {}
    ~CallArea()
    {
        // A block exists only if memobj_ was not null, so the test of block_ has to come first.
        // Without a target or a free function the block stays with the memory object.
        if (block_ != nullptr && memobj_->target != nullptr && memobj_->free != nullptr)
            memobj_->free(static_cast<mem_ctx*>(session_), memobj_->target, block_);
    }
    // A copy would give the same block back twice and could point into another object's local
    // area.
    CallArea(const CallArea&) = delete;
    CallArea& operator=(const CallArea&) = delete;

    bool take(uint32_t n)
    {
        if (n <= N) {
            p_ = local_;
            return true;
        }
        if (memobj_ == nullptr || memobj_->alloc == nullptr)
            return false;
        // On failure p_ stays null and take answers false; the caller turns that into its error.
        // The memory is not cleared in either case, and the pointer from get is valid only while
        // this object lives.
        block_ = memobj_->alloc(static_cast<mem_ctx*>(session_), memobj_->target,
                                uint64_t{n} * sizeof(T), __FILE__, __LINE__);
        p_ = static_cast<T*>(block_);
        return p_ != nullptr;
    }
    T* get() const { return p_; }

private:
    void* session_;
    rt_memobj* memobj_;
    void* block_ = nullptr;
    T* p_ = nullptr;
    T local_[N];
};

using Scratch = CallArea<uint32_t, HC_STACK_ROWS>;
using Keep = CallArea<uint8_t, HC_STACK_ROWS>;

inline bool row_absent(const bdta_col* slot, uint32_t r)
{
    // A selector maps the row to its stored position; without one the two are the same.
    const uint32_t p = slot->selector != nullptr ? slot->selector[r] : r;
    // Bit 3 is masked out, so states 0 and 8 both count as absent.
    return (slot->data->states[p] & ~8u) == 0;
}

inline void combine(uint32_t* key, const uint32_t* f, uint32_t n)
{
    // The running fold is multiplied before the next column enters, so column order counts: folds
    // 1 then 2 give 16777619 ^ 2 = 16777617, while 2 then 1 give 33555238 ^ 1 = 33555239.
    for (uint32_t r = 0; r < n; ++r)
        key[r] = (key[r] * kFnvPrime) ^ f[r];
}

inline void combine_fnv(uint32_t* key, const uint32_t* f, uint32_t n)
{
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t h = key[r];
        // The column's fold is fed as four bytes, lowest first, with the row's running fold as the
        // FNV-1a basis.
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((f[r] >> (8 * b)) & 0xFF)) * kFnvPrime;
        key[r] = h;
    }
}

/* ---- Batch key folds ---- */

uint32_t* batch_fold(void* session, rt_memobj* memobj, bdta* batch, uint16_t n_keys,
                     const uint16_t* cols, const hc_col_fold_fn* funs, uint32_t* folds,
                     int32_t* err, bool xor_form)
{
    *err = 0;
    // With a column list at least one column is folded, even for n_keys 0. Without a list n_keys
    // is ignored, and funs needs a member for every column of the batch.
    const uint32_t n_fold = cols != nullptr ? (n_keys < 2 ? 1u : n_keys) : batch->n_cols;
    if (n_fold == 0)
        return folds;
    const uint32_t n = batch->n_rows;
    if (n > HC_MAX_ROWS) {
        *err = kInternal;
        return folds;
    }
    // All columns and members are checked before the first fold, so this error leaves folds
    // untouched.
    for (uint32_t i = 0; i < n_fold; ++i)
        if ((cols != nullptr ? cols[i] : i) >= batch->n_cols || funs[i] == nullptr) {
            *err = kInternal;
            return folds;
        }
    Scratch scratch(session, memobj);
    // A single column folds straight into folds and needs no scratch memory.
    if (n_fold > 1 && !scratch.take(n)) {
        *err = kNoMemory;
        return folds;
    }
    auto slot = [&](uint32_t i) { return &batch->cols[cols != nullptr ? cols[i] : i]; };
    // A failing first column leaves folds that are not valid: it is
    // reported like any later one.
    int32_t rc = funs[0](session, slot(0), n, folds);
    if (rc < 0) {
        *err = rc;
        return folds;
    }
    uint32_t* s = scratch.get();
    for (uint32_t i = 1; i < n_fold; ++i) {
        rc = funs[i](session, slot(i), n, s);
        // Stopping here leaves folds holding only the columns combined so far. The function
        // returns folds on failure too, so callers have to test *err and not the pointer.
        if (rc < 0) {
            *err = rc;
            break;
        }
        // The column number goes into the XOR so that two equal columns do not cancel out: f ^ (f
        // ^ 1) is 1 for any f, and a third equal column gives f ^ 3. Unlike combine, this form
        // ignores the order of the columns' folds.
        if (xor_form)
            for (uint32_t r = 0; r < n; ++r)
                folds[r] ^= s[r] ^ i;
        else
            combine(folds, s, n);
    }
    return folds;
}

/* ---- Operators ---- */

enum class Use { plain, fnv, bf, mark };

/* What one side of an operator folds. */
struct KeySide {
    const hc_key_ref* keys = nullptr;
    uint16_t n_keys = 0;
    // Indexed by key position, not by column number.
    const hc_col_fold_fn* funs = nullptr;
    bdta* batch = nullptr;
    const int16_t* null_eq = nullptr; /* only kinds that keep them */
};

/* The operator kinds' key references and batches by side, and which
   child folds serve which kind. False for a kind without keys. */
bool resolve(const hc_op* op, char side, Use use, KeySide* out)
{
    const hc_kind_desc* d = op->desc;
    if (d == nullptr)
        return false;
    const bool left = side == 'L' || side == 'l';
    const hc_key_ref* own = left ? d->l_keys : d->r_keys;
    const hc_key_ref* other = left ? d->r_keys : d->l_keys;
    // A missing child only leaves the batch null here; check_side turns that into an error if the
    // side is used.
    bdta* lb = op->left != nullptr ? op->left->batch : nullptr;
    bdta* rb = op->right != nullptr ? op->right->batch : nullptr;
    bdta* by_side = left ? lb : rb;
    // Each case starts from these defaults: own keys, own child's batch, marking allowed, no FNV
    // and no filter use. A case names only what differs.
    bool fnv = false, bf = false, mark = true, null_eq = false;
    const hc_key_ref* keys = own;
    bdta* batch = by_side;
    switch (op->kind) {
    case 199:
        fnv = bf = null_eq = true;
        break;
    case 221:
    case 268:
        fnv = null_eq = true;
        break;
    case 223:
        // The other side's key references are applied to this side's own batch.
        keys = other;
        fnv = null_eq = true;
        break;
    case 227:
        fnv = bf = true;
        break;
    case 228:
    case 229:
        fnv = true;
        break;
    case 230:
        // The reverse of kind 223: this side's own key references are read against the other
        // child's batch.
        batch = left ? rb : lb;
        fnv = null_eq = true;
        break;
    case 251:
    case 701:
        // Both sides use the left key references, each on its own child's batch.
        keys = d->l_keys;
        mark = false;
        break;
    case 252:
        // The left side reads op->extra, not the left child. The right side switches to right2
        // only for a plain fold with HC_DESC_RIGHT2 set; marking on the same operator still reads
        // the right child's batch.
        batch = left ? op->extra
                     : (use == Use::plain && (d->flags & HC_DESC_RIGHT2) != 0 ? op->right2 : rb);
        break;
    case 266:
        keys = d->l_keys;
        break;
    case 271:
    case 299:
        keys = d->l_keys;
        fnv = true;
        break;
    default:
        return false;
    }
    // Every kind listed above serves a plain fold; the other uses need their flag.
    const bool serves = use == Use::plain || (use == Use::fnv && fnv) || (use == Use::bf && bf) ||
                        (use == Use::mark && mark);
    if (!serves)
        return false;
    // Filter feeding takes the left key references whichever side is asked for, while the batch
    // still follows the side.
    if (use == Use::bf)
        keys = d->l_keys;
    out->keys = keys;
    out->n_keys = d->n_keys;
    // Only kind 199 has a separate set of FNV members here; the other kinds fold through d->folds
    // and differ from a plain call in how the columns are combined.
    out->funs = use == Use::fnv && op->kind == 199 ? d->fnv_folds : d->folds;
    out->batch = batch;
    out->null_eq = null_eq ? d->null_eq : nullptr;
    return true;
}

/* The slot of key i, or null when the operator's records do not hold it. */
const bdta_col* key_slot(const hc_op* op, const KeySide& k, uint32_t i)
{
    const hc_key_ref& ref = k.keys[i];
    // A nonzero source takes the column from the operator's output batch. The folds still run over
    // the row count of k.batch, so that column has to cover as many rows.
    const bdta* b = ref.source != 0 ? op->out : k.batch;
    if (b == nullptr || ref.col >= b->n_cols)
        return nullptr;
    return &b->cols[ref.col];
}

/* Checks what the folds read before anything is written: the batch,
   every key's slot and member, the row limit. */
int32_t check_side(const hc_op* op, const KeySide& k)
{
    // The context and the filter array are tested here because feed_filters uses them without a
    // check of its own.
    if (k.batch == nullptr || k.keys == nullptr || k.funs == nullptr ||
        k.batch->n_rows > HC_MAX_ROWS || op->ctx == nullptr ||
        (op->desc->n_bf > 0 && op->desc->bf == nullptr))
        return kInternal;
    for (uint32_t i = 0; i < k.n_keys; ++i)
        if (key_slot(op, k, i) == nullptr || k.funs[i] == nullptr)
            return kInternal;
    return 0;
}

int32_t op_fail(const hc_op* op, int32_t rc, const char* func)
{
    zqerr_stk_push_failure(session_of(op), rc, func);
    return rc;
}

/* Feeds the filters that watch key i's column with its single-column
   folds; each insertion holds the filter's own mutex. */
int32_t feed_filters(const hc_op* op, const KeySide& k, uint32_t i, const uint32_t* f,
                     uint32_t n, int64_t elapsed, const char* func)
{
    const hc_kind_desc* d = op->desc;
    for (uint32_t t = 0; t < d->n_bf; ++t) {
        // Matching goes by column number alone, so one key can feed several filters and a key
        // without a match feeds none.
        if (d->bf[t].col != k.keys[i].col)
            continue;
        auto get = ziz_types::hook<dta_hook_bf_get_fn>(DTA_HOOK_BF_GET);
        auto insert = ziz_types::hook<dta_hook_bf_insert_fn>(DTA_HOOK_BF_INSERT);
        auto end = ziz_types::hook<dta_hook_bf_end_fn>(DTA_HOOK_BF_END);
        auto time = ziz_types::hook<dta_hook_bf_time_fn>(DTA_HOOK_BF_TIME);
        // The hooks are looked up only after a filter has matched, so an operator whose keys match
        // no filter runs without them.
        if (get == nullptr || insert == nullptr || end == nullptr || time == nullptr)
            return ziz_types::hook_missing(session_of(op), func);
        hc_bf_filter* filter = get(op->ctx, d->bf[t].id1, d->bf[t].id2);
        // A filter that is not there or is switched off is skipped without an error, and the
        // remaining filters are still served.
        if (filter == nullptr || __atomic_load_n(&filter->enabled, __ATOMIC_RELAXED) == 0)
            continue;
        time(filter, elapsed);
        time(filter, elapsed);
        const int64_t t1 = zq_get_usec_tick_count();
        // Each row's fold goes in, absent values included; no state is read here.
        for (uint32_t r = 0; r < n; ++r) {
            os_mutex2_enter(&filter->mutex);
            insert(filter->handle, f[r]);
            os_mutex2_exit(&filter->mutex);
        }
        end(filter, t1);
    }
    return 0;
}

enum class KeyMix { classic, fnv };

/* Resolves the side, checks it and takes the scratch array: 1 to go on,
   else the answer to give (0 for a kind without keys). */
int32_t begin_side(hc_op* op, char side, Use use, const char* func, KeySide* k, Scratch* scratch)
{
    // Nothing has been written to the caller's folds at this point, and 0 is an answer and not an
    // error. A caller cannot tell from it that the folds were filled.
    if (!resolve(op, side, use, k) || k->n_keys == 0)
        return 0;
    if (int32_t rc = check_side(op, *k); rc < 0)
        return op_fail(op, rc, func);
    // Scratch memory is taken even for a single key, though fold_keys then leaves it unused.
    if (!scratch->take(k->batch->n_rows))
        return kNoMemory;
    return 1;
}

/* Folds the keys of a resolved side, key 0 into folds and the others into
   scratch; after(i, slot, its folds, fold time) sees each key's own folds
   before they are combined. */
template <typename After>
int32_t fold_keys(const hc_op* op, const KeySide& k, uint32_t* folds, uint32_t* scratch,
                  const char* func, KeyMix mix, bool timed, After&& after)
{
    void* session = session_of(op);
    const uint32_t n = k.batch->n_rows;
    int32_t rc = 0;
    for (uint32_t i = 0; i < k.n_keys; ++i) {
        const bdta_col* slot = key_slot(op, k, i);
        // Key 0 needs no combining, so it goes straight to the result; each later key overwrites
        // the scratch array.
        uint32_t* dst = i == 0 ? folds : scratch;
        const int64_t t0 = timed ? zq_get_usec_tick_count() : 0;
        rc = k.funs[i](session, slot, n, dst);
        int64_t elapsed = 0;
        if (timed) {
            elapsed = zq_get_usec_tick_count_interval(t0, zq_get_usec_tick_count());
            // A fold quicker than the clock's resolution is counted as one unit, so a timed call
            // does not report zero.
            if (elapsed < 1)
                elapsed = 1;
        }
        if (rc < 0)
            return op_fail(op, rc, func);
        // The callback has to run before combine: for key 0, dst is folds itself, which the next
        // key's combine changes. A negative answer stops the walk with folds only partly combined.
        if (int32_t arc = after(i, slot, dst, elapsed); arc < 0)
            return arc;
        if (i > 0)
            (mix == KeyMix::fnv ? combine_fnv : combine)(folds, dst, n);
    }
    // On success this is the last key's result, which may be above 0; callers test for a negative
    // value only.
    return rc;
}

}  // namespace

extern "C" {

uint32_t hc_calc_fold_value(void* session, uint16_t n_keys, const dop_data* const* nodes,
                            const hc_fold_fun* funs, int32_t* err)
{
    *err = 0;
    uint32_t h = 0;
    for (uint32_t i = 0; i < n_keys; ++i) {
        // Errors return 0, which can also be a proper fold, so *err has to be tested.
        if (nodes[i] == nullptr || funs[i] == nullptr) {
            *err = kInternal;
            return 0;
        }
        // MIN and MAX bounds stand for no single value, so they are refused before a fold member
        // sees them.
        if (nodes[i]->flag == DOP_FLAG_MIN || nodes[i]->flag == DOP_FLAG_MAX) {
            *err = HC_ERR_BOUND;
            return 0;
        }
        const uint32_t f = funs[i](session, nodes[i], err);
        if (*err < 0)
            return 0;
        // Column folds 5 and 7 give 5 * 4 + 7 = 27. The batch functions combine differently, so
        // folds of more than one key from here and from there are not interchangeable.
        h = h * 4 + f;
    }
    return h;
}

uint32_t* hc_batch_calc_fold(void* session, rt_memobj* memobj, bdta* batch, uint16_t n_keys,
                             const uint16_t* cols, const hc_col_fold_fn* funs, uint32_t* folds,
                             int32_t* err)
{
    return batch_fold(session, memobj, batch, n_keys, cols, funs, folds, err, false);
}

uint32_t* hc_batch_calc_fold_xor(void* session, rt_memobj* memobj, bdta* batch, uint16_t n_keys,
                                 const uint16_t* cols, const hc_col_fold_fn* funs,
                                 uint32_t* folds, int32_t* err)
{
    return batch_fold(session, memobj, batch, n_keys, cols, funs, folds, err, true);
}

int32_t hc_batch_calc_child_fold(hc_op* op, uint32_t* folds, char side)
{
    static const char* const kFunc = "hc_batch_calc_child_fold";
    KeySide k;
    Scratch scratch(session_of(op), memobj_of(op));
    if (int32_t go = begin_side(op, side, Use::plain, kFunc, &k, &scratch); go <= 0)
        return go;
    const bool spread = op->kind == 251 && (op->desc->flags & HC_DESC_NULL_SPREAD) != 0;
    bool spread_done = false;
    return fold_keys(op, k, folds, scratch.get(), kFunc, KeyMix::classic, false,
                     [&](uint32_t, const bdta_col* slot, uint32_t* f, int64_t) {
                         // Only the first key that may hold absent values is spread; later ones
                         // keep 0 for them. It has to happen on the key's own folds, before
                         // combining, as only there does a 0 hint at an absent value.
                         if (spread && !spread_done && slot->all_present == 0) {
                             hc_batch_calc_child_fold_for_null_random_opt(
                                 slot->selector, slot->data, f, k.batch->n_rows);
                             spread_done = true;
                         }
                         return 0;
                     });
}

int32_t hc_batch_calc_child_fold_and_bf(hc_op* op, uint32_t* folds, char side)
{
    static const char* const kFunc = "hc_batch_calc_child_fold_and_bf";
    KeySide k;
    Scratch scratch(session_of(op), memobj_of(op));
    if (int32_t go = begin_side(op, side, Use::bf, kFunc, &k, &scratch); go <= 0)
        return go;
    // Timing is switched on here because feed_filters passes each key's fold time to the filters.
    return fold_keys(op, k, folds, scratch.get(), kFunc, KeyMix::classic, true,
                     [&](uint32_t i, const bdta_col*, uint32_t* f, int64_t elapsed) {
                         return feed_filters(op, k, i, f, k.batch->n_rows, elapsed, kFunc);
                     });
}

int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_op* op, uint32_t* folds, char side,
                                                        uint32_t* has_null, uint8_t* null_flags)
{
    static const char* const kFunc = "hc_batch_calc_child_fold_and_mark_key_null_flag";
    *has_null = 0;
    // This way out also serves kinds 251 and 701, which refuse marking. *has_null stays 0 whatever
    // the keys hold.
    if (null_flags == nullptr)
        return hc_batch_calc_child_fold(op, folds, side);
    KeySide k;
    // The whole HC_MAX_ROWS bytes are cleared, not just the batch's rows, so the caller's array
    // needs that size. Resolving first leaves the array untouched for a kind that cannot mark; a
    // failure in a later check still finds it cleared.
    if (resolve(op, side, Use::mark, &k))
        std::memset(null_flags, 0, HC_MAX_ROWS);
    Scratch scratch(session_of(op), memobj_of(op));
    if (int32_t go = begin_side(op, side, Use::mark, kFunc, &k, &scratch); go <= 0)
        return go;
    const uint32_t n = k.batch->n_rows;
    return fold_keys(op, k, folds, scratch.get(), kFunc, KeyMix::classic, false,
                     [&](uint32_t, const bdta_col* slot, uint32_t* f, int64_t) {
                         // Classic members fold an absent value to 0: only those rows are read.
                         if (slot->all_present == 0)
                             for (uint32_t r = 0; r < n; ++r)
                                 if (f[r] == 0 && null_flags[r] == 0 && row_absent(slot, r)) {
                                     // One absent key is enough to mark the row, and a marked row
                                     // is not tested again for later keys.
                                     null_flags[r] = 1;
                                     *has_null = 1;
                                 }
                         return 0;
                     });
}

int32_t hc_batch_calc_child_fnv1a_fold(hc_op* op, uint32_t* folds, char side, uint32_t* rows,
                                       uint32_t* n_rows)
{
    static const char* const kFunc = "hc_batch_calc_child_fnv1a_fold";
    KeySide k;
    Scratch scratch(session_of(op), memobj_of(op));
    if (int32_t go = begin_side(op, side, Use::fnv, kFunc, &k, &scratch); go <= 0) {
        // A side without keys selects no rows. On an error *n_rows is not written.
        if (go == 0 && rows != nullptr && n_rows != nullptr)
            *n_rows = 0;
        return go;
    }
    const uint32_t n = k.batch->n_rows;
    auto null_equal = [&](uint32_t i) { return k.null_eq != nullptr && k.null_eq[i] != 0; };
    const bdta_col* first = key_slot(op, k, 0);
    // One key needs no keep array: the selection is read straight from the column's states, or
    // takes all rows when NULL equals NULL for that key.
    if (rows != nullptr && k.n_keys == 1) {
        const int32_t rc = fold_keys(op, k, folds, scratch.get(), kFunc, KeyMix::fnv, false,
                                     [](uint32_t, const bdta_col*, uint32_t*, int64_t) { return 0; });
        if (rc < 0)
            return rc;
        if (null_equal(0))
            hc_set_all_selector(n, rows, n_rows);
        else
            hc_set_all_not_null_selector(n, first->data->states, first->selector, rows, n_rows);
        return rc;
    }
    Keep keep(session_of(op), memobj_of(op));
    if (rows != nullptr) {
        if (!keep.take(n))
            return op_fail(op, kNoMemory, kFunc);
        // Rows start as kept, and each key can only clear them, so a row survives only if no key
        // rejects it.
        std::memset(keep.get(), 1, n);
    }
    const int32_t rc = fold_keys(
        op, k, folds, scratch.get(), kFunc, KeyMix::fnv, false,
        [&](uint32_t i, const bdta_col* slot, uint32_t* f, int64_t) {
            // A key under which NULLs are equal never removes a row, and a column marked all
            // present has nothing to look for.
            if (rows == nullptr || slot->all_present != 0 || null_equal(i))
                return 0;
            // Absent values fold to 0 or FOLD_FNV_NULL, so the cheap compare picks candidates and
            // the state settles them; a present value with such a fold stays.
            for (uint32_t r = 0; r < n; ++r)
                if ((f[r] == 0 || f[r] == FOLD_FNV_NULL) && row_absent(slot, r))
                    keep.get()[r] = 0;
            return 0;
        });
    // keep is already indexed by row, so no selector is passed. With keep 1, 0, 1 the result is
    // rows 0 and 2, and *n_rows is 2.
    if (rc >= 0 && rows != nullptr)
        hc_set_all_not_null_selector(n, keep.get(), nullptr, rows, n_rows);
    return rc;
}

void hc_batch_calc_child_fold_for_null_random_opt(const uint16_t* selector, const coldata* data,
                                                  uint32_t* folds, uint32_t count)
{
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t p = selector != nullptr ? selector[r] : r;
        // An absent value gets its row number as fold, so rows 1, 2 and 3 no longer gather in the
        // bucket of fold 0. A present value that folds to 0 must keep it, or it would miss its
        // equals on the other side.
        if (folds[r] == 0 && (data->states[p] & ~8u) == 0)
            folds[r] = r;
    }
}

void hc_set_all_not_null_selector(uint32_t count, const uint8_t* flags, const uint16_t* selector,
                                  uint32_t* rows, uint32_t* selected)
{
    uint32_t k = 0;
    // The output holds row numbers, not stored positions: with selector 5, 2 and only flags[2]
    // set, rows[0] is 1 and one row is selected. rows needs space for count entries.
    for (uint32_t i = 0; i < count; ++i)
        if (flags[selector != nullptr ? selector[i] : i] != 0)
            rows[k++] = i;
    *selected = k;
}

void hc_set_all_selector(uint32_t count, uint32_t* rows, uint32_t* selected)
{
    for (uint32_t i = 0; i < count; ++i)
        rows[i] = i;
    *selected = count;
}

}  // extern "C"
