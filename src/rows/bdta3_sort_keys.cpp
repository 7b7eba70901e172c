/* Multi-key batch sorts. Every key level splits NULL rows off, orders the
   values by the key's comparator, then sorts the NULL group and each run of
   equal values by the remaining keys; the last key is where uniqueness is
   tested and duplicates dropped. Items and the row list stay aligned over
   the active range; removed rows leave it for the tail of the list. */
#include "rows/bdta3_sort_keys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/checksum.h"
#include "base/event_log.h"
#include "batch/bdta3_mem.h"
#include "os/thread.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "rows/bdta3_bucket.h"
#include "rows/rows_local.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_rows::kInternal;
using ziz_rows::kNoMemory;

constexpr const char* kSortKeysFile = "bdta3_sort_keys.cpp";
// Returned for BDTA3_DISTINCT_MODEL, where two equal values of the last key or more than one NULL
// row in it count as a repeat; kNotUnique is the answer of BDTA3_DISTINCT_UNIQUE.
constexpr int32_t kModelNotUnique = -2369;
constexpr int32_t kTooDeep = -3528;
constexpr int32_t kNotUnique = -6612;
// Entries handled between two calls of os_thread_suspend_if_necessary in the duplicate removal
// loop.
constexpr uint32_t kPauseEvery = 500;

// The keys still to be sorted by, as a view into the caller's parallel arrays; element 0 of each
// array belongs to the current key. The view owns nothing, so the arrays must outlive the sort.
struct Keys {
    uint16_t n;
    const uint16_t* cols;
    const uint8_t* orders;
    const uint8_t* null_pos;
    const uint16_t* flags;
    const sort2_cmp_fun* cmps;
    // Steps past the current key. Optional arrays that are null stay null instead of being
    // advanced. The count is unsigned 16-bit, so calling this with n at 0 would wrap to 65535;
    // drive_key returns before that point when no key is left.
    Keys next() const
    {
        return Keys{uint16_t(n - 1), cols + 1, orders + 1, null_pos ? null_pos + 1 : nullptr,
                    flags ? flags + 1 : nullptr, cmps ? cmps + 1 : nullptr};
    }
};

// What stays the same through the recursion: session, memory object, batch, and the address of a
// local variable in the entry function, from which stack use is measured. Only stats differs
// further down, in the copy that drive_key makes for its sub-sorts.
struct Ctx {
    void* s;
    rt_memobj* m;
    bdta* b;
    const void* stack_base;
    uint32_t options;
    bool nullex;
    bool stats; /* the outer key level of an entry feeds the host's statistics */
    const char* name() const { return nullex ? "bdta3_sort_low_nullex" : "bdta3_sort_low"; }
};

/* n items from the memory object, freed with the scope. */
class Items {
public:
    // A request for 0 items still allocates one slot, so a null get() means a failed allocation
    // and not an empty batch. Users must test get() before the first access.
    Items(void* s, rt_memobj* m, uint32_t n) : s_(s), m_(m)
    {
        p_ = static_cast<sort_item*>(
            ziz_batch::mo_alloc(s, m, uint64_t(n > 0 ? n : 1) * sizeof(sort_item), kSortKeysFile, __LINE__));
    }
    ~Items() { ziz_batch::mo_free(s_, m_, p_); }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    sort_item* get() const { return p_; }

private:
    void* s_;
    rt_memobj* m_;
    sort_item* p_;
};

// Checked at the head of every key level, because drive, drive_key and runs call each other once
// more for each further key. base is the address of a local in the entry function.
bool stack_too_deep(const void* base)
{
    // No limit set (no host start-up): nothing to test against.
    if (__atomic_load_n(&global_ini_info.work_thrd_stack_limit, __ATOMIC_RELAXED) == 0)
        return false;
    return ini_check_work_thrd_stack_overflow(base) == 1;
}

// Compatibility modes in which the uniqueness test accepts repeated rows that hold a NULL in one
// of the tested keys.
bool lenient_nulls(void* s)
{
    const uint32_t c = ini_get_value2(s, INI_PARA_COMPATIBLE_MODE);
    return c == 4 || c == 7;
}

// Copies row numbers for positions [from, to), with the same index on both sides, to bring the row
// list back in line after the items were permuted.
void rows_from_items(uint32_t* rows, const sort_item* items, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i)
        rows[i] = items[i].row;
}

/* The key's comparator: the caller's, else chosen by type. */
sort2_cmp_fun key_cmp_fun(const Ctx& c, const Keys& k, uint16_t type, uint32_t mode)
{
    // A caller's array may hold a null entry for a single key; that key then falls through to the
    // choice by type, as if no array had been given.
    if (k.cmps != nullptr && k.cmps[0] != nullptr)
        return k.cmps[0];
    sort2_cmp_fun f = c.nullex || mode == 0 ? sort2_simple_fun_search(c.s, type)
                                            : sort2_simple_fun_search_2(c.s, type);
    // The NULL type holds 32-bit cells that are never values.
    return f != nullptr || type != NTYPE_NULL ? f : sort2_cmp_simple_int;
}

// Logs the failing place and answers kInternal. The failure goes on the session's stack only when
// push is set; drive_key passes nullex there, so the plain variant returns the code with just the
// log entry.
int32_t bad_key_at(const Ctx& c, const char* func, int line, bool push)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", func, line);
    if (push)
        zqerr_stk_push_failure(c.s, kInternal, func);
    return kInternal;
}

// Declared ahead because runs sorts each run of equal values by calling back into the driver with
// the next key.
int32_t drive(const Ctx& c, uint32_t n, uint32_t* rows, int32_t top, int32_t null_before,
              const Keys& k, uint32_t mode, uint32_t* out);

// Bit k sits in byte k / 8, lowest bit first: k = 10 reads bit 2 of byte 1. A set bit says that
// value k equals value k - 1.
bool same_bit(const uint8_t* bits, uint32_t k)
{
    return (bits[k >> 3] >> (k & 7)) & 1u;
}

/* The bucket sort's record, its same-flag bitmap freed with the scope. */
class BucketRun {
public:
    // args is zero-initialised, so same_flags stays null until a bucket sort fills it and the
    // destructor has nothing to free before that. The bitmap dies with this object, so pointers
    // taken from it must not outlive the scope.
    BucketRun(void* s, rt_memobj* m) : s_(s), m_(m) {}
    ~BucketRun()
    {
        if (args.same_flags != nullptr)
            bdta3_sort_args_free_same_flags(s_, m_, &args);
    }
    BucketRun(const BucketRun&) = delete;
    BucketRun& operator=(const BucketRun&) = delete;
    bdta3_sort_args args{};

private:
    void* s_;
    rt_memobj* m_;
};

/* The bucket sort of the key's values when the sort method asks for it;
   on success the row list holds their order. A numeric key leaves its
   same-flag bitmap in the record for the run and distinct steps; without
   one the items are rebuilt to follow the rows, so those steps compare as
   after the comparison sort. */
bool bucket_sort(const Ctx& c, const Keys& k, sort2_cmp_fun cmp, uint16_t flags,
                 uint32_t mode, int32_t use_sel, uint32_t values, sort_item* items,
                 uint32_t* rows, BucketRun& run)
{
    // Bit 4 of the sort flag parameter asks for the bucket sort in both variants; the option bit
    // counts only in the plain one. Asking is not enough: bdta3_sort_need_bucket must also agree
    // for this key and number of values.
    const bool asked = (ini_get_value2(c.s, INI_PARA_SORT_FLAG) & 4u) != 0 ||
                       (!c.nullex && (c.options & BDTA3_SORT_OPT_BUCKET) != 0);
    if (!asked || bdta3_sort_need_bucket(c.s, c.b, k.cols, values, flags) != 1)
        return false;
    bdta3_sort_args& args = run.args;
    bdta3_sort_args_init(&args, c.b, k.cols, nullptr, cmp, k.orders, flags, k.n);
    // Any nonzero answer is treated as "not done" and not as an error: drive_key then orders the
    // same items with bdta3_sort_col.
    if (bdta3_bucket_sort_col(c.s, c.m, &args, values, items, mode, rows, use_sel) != 0)
        return false;
    const bdta_col* col = &c.b->cols[k.cols[0]];
    const auto* base = static_cast<const uint8_t*>(col->data->values);
    const uint64_t step = col->data->funs->step_len;
    // Finds the cell of a caller's row number. With the selector in use the row is first mapped to
    // its storage position: row 3 with selector[3] = 7 reads the cell at 7 * step bytes.
    auto cell = [&](uint32_t r) { return base + step * (use_sel ? col->selector[r] : r); };
    if (args.same_flags != nullptr) {
        const uint16_t type = c.b->types[k.cols[0]];
        // For the integer types equal values have equal bytes, so the bitmap can be used as it
        // came.
        if (type >= NTYPE_TINYINT && type <= NTYPE_BIGINT)
            return true;
        // Other keys can be equal with other bytes (-0.0 and 0.0, NaNs):
        // the neighbours the bytes split are asked of the comparator.
        uint8_t* bits = args.same_flags;
        // Starts at 1 because value 0 has no left neighbour. Bits are only added, never cleared,
        // so pairs already marked equal cost no comparison.
        for (uint32_t j = 1; j < values; ++j)
            if (!same_bit(bits, j) && cmp(c.s, cell(rows[j - 1]), cell(rows[j]), flags) == 0)
                bits[j >> 3] |= uint8_t(1u << (j & 7));
        return true;
    }
    // The row list is sorted here but the items are not. The later steps compare items[i].value at
    // sorted positions, so without this rebuild they would look for equal neighbours in the wrong
    // order.
    for (uint32_t j = 0; j < values; ++j) {
        const uint32_t r = rows[j];
        const uint32_t p = use_sel ? col->selector[r] : r;
        items[j] = sort_item{cell(r), r, col->data->states[p]};
    }
    return true;
}

/* Sorts the runs of equal values in [start, end) by the remaining keys;
   total (the active range) and end shrink by the rows the runs drop.
   same(s, j, removed) tells whether position j has the key of run start
   s; drop(total, end, start) moves the block [start, end) behind total. */
template <class Same, class Drop>
int32_t runs(const Ctx& c, uint32_t* rows, uint32_t& total, uint32_t start, uint32_t& end,
             int32_t null_before, const Keys& k, uint32_t mode, const char* name, Same same,
             Drop drop)
{
    // s is the start of the open run. removed_all counts the rows dropped so far, which lets a
    // reader of the original bitmap turn a current position back into the one it had before the
    // drops.
    uint32_t s = start, removed_all = 0;
    // The pass with j == end compares nothing and only closes the last run. Runs of one row need
    // no further sorting and are skipped.
    for (uint32_t j = s + 1; j <= end; ++j) {
        if (j < end && same(s, j, removed_all))
            continue;
        const uint32_t len = j - s;
        if (len >= 2) {
            uint32_t kept = len;
            // The run is sorted in place in the row list by the remaining keys. top is 0 here,
            // since the rows of a run share a value in this key and are no longer the outermost
            // range.
            if (const int32_t rc = drive(c, len, rows + s, 0, null_before, k.next(), mode, &kept);
                rc < 0)
                return rc;
            if (kept < len) {
                const uint32_t removed = len - kept;
                // Must run before total shrinks, because the dropped block [s + kept, j) is placed
                // at the end of the old active range.
                if (drop(total, j, s + kept) < 0) {
                    zqerr_stk_push_failure(c.s, kNoMemory, name);
                    return kNoMemory;
                }
                total -= removed;
                end -= removed;
                // The rows behind the run have moved down, so the scan steps back with them. For A
                // A B B B where the first run keeps one row, j goes from 2 to 1, end from 5 to 4,
                // and the next run starts at 1, where the first B now lies.
                j -= removed;
                removed_all += removed;
            }
        }
        s = j;
    }
    return 0;
}

// Finds the runs by comparing with the run's first item. Sorting a run permutes its rows but not
// its items, which does no harm: those items are equal in this key, and the items of later runs
// still match their rows.
int32_t next_key(const Ctx& c, sort_item* items, uint32_t* rows, sort2_cmp_fun cmp,
                 uint16_t flags, uint32_t& total, uint32_t start, uint32_t& end,
                 int32_t null_before, const Keys& k, uint32_t mode)
{
    return runs(
        c, rows, total, start, end, null_before, k, mode,
        c.nullex ? "bdta3_sort_next_key_nullex" : "bdta3_sort_next_key",
        [&](uint32_t s, uint32_t j, uint32_t) {
            return cmp(c.s, items[s].value, items[j].value, flags) == 0;
        },
        [&](uint32_t t, uint32_t e, uint32_t b) {
            return bdta3_cell_move(c.s, c.m, t, items, rows, e, b);
        });
}

/* As next_key with equality read from the bucket sort's bitmap, whose bit
   0 stands for position start; only the row list moves. */
int32_t next_key_same_flag(const Ctx& c, const uint8_t* bits, uint32_t* rows, uint32_t& total,
                           uint32_t start, uint32_t& end, int32_t null_before, const Keys& k,
                           uint32_t mode)
{
    return runs(
        c, rows, total, start, end, null_before, k, mode,
        c.nullex ? "bdta3_sort_next_key_nullex_with_same_flag"
                 : "bdta3_sort_next_key_with_same_flag",
        [&](uint32_t, uint32_t j, uint32_t removed) {
            // The bitmap is not moved when rows are dropped, so the removed count is added back.
            // In A A B B B with one A dropped, the second B is at position 2 and its bit is 2 + 1
            // = 3.
            return same_bit(bits, j - start + removed);
        },
        [&](uint32_t t, uint32_t e, uint32_t b) {
            // Brings [e, t) down to b and puts the dropped block [b, e) behind it, keeping the
            // order inside both parts.
            std::rotate(rows + b, rows + e, rows + t);
            return 0;
        });
}

/* Keeps the first of each run of equal entries at the front of v, in
   order, and the others behind them, in order; same(last kept, i) tells
   whether entry i repeats the last kept one. Answers the kept count. */
template <class T, class Same>
uint32_t keep_first_of_each(void* s, T* v, uint32_t n, T* dropped, Same same)
{
    // Entry 0 is kept without a test, so n must be at least 1; the callers return early below two
    // values. dropped needs room for the repeats. For 3 3 5 5 5 7 the result is 3 5 7 followed by
    // 3 5 5, and the answer is 3.
    uint32_t kept = 1, n_dropped = 0;
    for (uint32_t i = 1; i < n; ++i) {
        if (i % kPauseEvery == 0)
            os_thread_suspend_if_necessary(s);
        // kept never exceeds i, so writing to v[kept] cannot overwrite an entry that is still to
        // be read.
        if (same(kept - 1, i))
            dropped[n_dropped++] = v[i];
        else
            v[kept++] = v[i];
    }
    std::memcpy(v + kept, dropped, sizeof *dropped * n_dropped);
    return kept;
}

/* The distinct step over the row list by bitmap: the values at
   [first, first + values), bit k standing for value k. Removal keeps the
   dropped rows behind the kept ones, in order; kept gets their count. */
int32_t distinct_same_flag(void* s, rt_memobj* m, uint32_t* rows, uint32_t first,
                           uint32_t values, const uint8_t* bits, uint32_t mode,
                           int32_t null_before, uint32_t* kept, const char* name)
{
    *kept = values;
    if (mode == BDTA3_DISTINCT_NONE || values < 2)
        return 0;
    if (mode == BDTA3_DISTINCT_UNIQUE || mode == BDTA3_DISTINCT_MODEL) {
        // null_before says that an earlier key of these rows was NULL. In the lenient modes rows
        // such as (NULL, 1) and (NULL, 1) then do not break uniqueness.
        if (mode == BDTA3_DISTINCT_UNIQUE && null_before && lenient_nulls(s))
            return 0;
        for (uint32_t i = 1; i < values; ++i)
            if (same_bit(bits, i)) {
                const int32_t code = mode == BDTA3_DISTINCT_UNIQUE ? kNotUnique : kModelNotUnique;
                zqerr_stk_push_failure(s, code, name);
                return code;
            }
        return 0;
    }
    // Counting the set bits first gives the exact buffer size, and avoids the allocation and the
    // copy when nothing repeats.
    uint32_t n_dropped = 0;
    for (uint32_t i = 1; i < values; ++i)
        n_dropped += same_bit(bits, i) ? 1 : 0;
    if (n_dropped == 0)
        return 0;
    auto* dropped = static_cast<uint32_t*>(
        ziz_batch::mo_alloc(s, m, uint64_t(n_dropped) * sizeof(uint32_t), kSortKeysFile, __LINE__));
    if (dropped == nullptr) {
        zqerr_stk_push_failure(s, kNoMemory, name);
        return kNoMemory;
    }
    *kept = keep_first_of_each(s, rows + first, values, dropped,
                               [&](uint32_t, uint32_t i) { return same_bit(bits, i); });
    ziz_batch::mo_free(s, m, dropped);
    return 0;
}

// One key level: split the NULL rows off, order the values, bring the row list in line, then
// either run the distinct step on the last key or sort the NULL group and the runs of equal values
// by the next key. On success *out is the length of the active range; rows dropped by the distinct
// step lie behind it.
int32_t drive_key(const Ctx& c, uint32_t n, uint32_t* rows, int32_t top, int32_t null_before,
                  const Keys& k, uint32_t mode, uint32_t* out)
{
    // Tested before anything is allocated at this level, so a refusal leaves nothing to free here.
    if (stack_too_deep(c.stack_base)) {
        zqerr_stk_push_failure(c.s, kTooDeep, c.name());
        return kTooDeep;
    }
    *out = n;
    // With no key left there is nothing to order or to test, so the rows stay as they are and all
    // n are kept.
    if (k.n == 0)
        return 0;
    if (k.cols[0] >= c.b->n_cols)
        return bad_key_at(c, c.name(), __LINE__, c.nullex);
    const uint16_t type = c.b->types[k.cols[0]];
    const sort2_cmp_fun cmp = key_cmp_fun(c, k, type, mode);
    if (cmp == nullptr)
        return bad_key_at(c, c.name(), __LINE__, c.nullex);
    const uint16_t flags = k.flags != nullptr ? k.flags[0] : 0;
    const uint8_t order = k.orders[0];
    bdta_col* col = &c.b->cols[k.cols[0]];
    const bool last = k.n == 1;
    const bool null_last = c.nullex && k.null_pos != nullptr && k.null_pos[0] != 0;
    const zq_dta_sess* blk = ziz_types::sess_block(c.s);
    // Empty strings form a group of their own only under this session setting and only for types
    // up to NTYPE_VARCHAR; the split then reports how many there are.
    const bool group_empty = blk != nullptr && blk->empty_str_group == 3 && type <= NTYPE_VARCHAR;
    if (c.stats && c.s != nullptr) {
        if (const int32_t rc = bdta3_calc_stat_hll_register_if_necessary(c.s, col, c.b, type);
            rc < 0)
            return rc;
    }
    // Deeper levels (the NULL group, runs of equal values) see the same
    // column again: the statistics are fed once per entry.
    Ctx inner = c;
    inner.stats = false;

    Items hold(c.s, c.m, n);
    sort_item* items = hold.get();
    if (items == nullptr)
        return kNoMemory;
    // The option alone is not enough: a column without a selector is read directly by row number.
    const int32_t use_sel = (c.options & BDTA3_SORT_OPT_SELECTOR) != 0 && col->selector != nullptr;
    uint32_t nulls = 0, empties = 0;
    if (null_last)
        bdta3_split_null_null_last(items, col, rows, n, &nulls, &empties, group_empty, use_sel);
    else
        bdta3_split_null(items, col, rows, n, &nulls, &empties, group_empty, use_sel);
    // Values include the empty strings, which lie between the NULL rows and
    // the other values; only the others are ordered by this key.
    const uint32_t values = n - nulls;
    uint32_t total = n;

    // In this mode NULL rows count as equal to one another, so two of them already fail, before
    // any value is sorted.
    if (last && mode == BDTA3_DISTINCT_MODEL && nulls > 1) {
        zqerr_stk_push_failure(c.s, kModelNotUnique, c.name());
        return kModelNotUnique;
    }
    if (last && mode == BDTA3_DISTINCT_REMOVE && nulls >= 2) {
        // One NULL row stays; the others leave the active range.
        if (!null_last) {
            // The surplus NULL items are set aside, the values move down behind the first NULL,
            // and the surplus goes to the tail. N N N 4 5 becomes N 4 5 N N with total 3. With
            // NULLs last the surplus is at the tail already, and only total has to change.
            std::vector<sort_item> extra(items + 1, items + nulls);
            std::memmove(items + 1, items + nulls, sizeof *items * values);
            std::memcpy(items + 1 + values, extra.data(), sizeof *items * extra.size());
        }
        total = values + 1;
        nulls = 1;
    }
    // Positions of the parts, with vstart for all values and sstart for those still to be ordered.
    // With 10 rows, 2 NULLs first and 1 empty string: values is 8, vstart 2, sstart 3 and sorted
    // 7.
    const uint32_t vstart = null_last ? 0 : nulls;
    const uint32_t sorted = values - empties;
    const uint32_t sstart = null_last ? 0 : nulls + empties;
    BucketRun bucket(c.s, c.m);
    const bool bucket_done =
        sorted > 0 && bucket_sort(c, k, cmp, flags, mode, use_sel, sorted, items + sstart,
                                  rows + sstart, bucket);
    // Equality of neighbouring values from the bitmap, without comparisons
    // (numeric keys only, so never beside grouped empty strings).
    const uint8_t* bits = bucket_done ? bucket.args.same_flags : nullptr;
    if (sorted > 0 && !bucket_done)
        bdta3_sort_col(c.s, c.m, type, sorted, items + sstart, k.cols[0], cmp, order, flags);
    // The bucket sort wrote the order of the sorted part straight to the row list, so only the
    // parts before and behind it are copied from the items. Copying the whole range could put back
    // an older order there.
    if (bucket_done) {
        rows_from_items(rows, items, 0, sstart);
        rows_from_items(rows, items, sstart + sorted, n);
    } else {
        rows_from_items(rows, items, 0, n);
    }
    *out = total;

    if (last) {
        if (values < 2) {
            // top keeps the caller's value down a chain of NULL groups and becomes 0 inside a run
            // of equal values. From an entry with top 1, (NULL, NULL) twice therefore passes,
            // while (1, NULL) twice is refused unless the compatibility mode is lenient.
            if (mode == BDTA3_DISTINCT_UNIQUE && nulls > 1 && top != 1 && !lenient_nulls(c.s)) {
                zqerr_stk_push_failure(c.s, kNotUnique, c.name());
                return kNotUnique;
            }
            return 0;
        }
        int32_t rc;
        // With a bitmap only the row list is worked on; without one the items are compared. The
        // NULLs-last forms also bring the NULL rows down behind the kept values and set *out
        // themselves.
        if (bits != nullptr)
            rc = null_last ? bdta3_last_col_distinct_process_null_last_with_same_flag(
                                 c.s, c.m, rows, total, nulls, values, bits, mode, out,
                                 null_before)
                           : bdta3_last_col_distinct_process_with_same_flag(
                                 c.s, c.m, rows, total, nulls, values, bits, mode, out,
                                 null_before);
        else if (null_last)
            rc = bdta3_last_col_distinct_process_null_last(c.s, c.m, rows, total, nulls, values,
                                                          items, cmp, flags, mode, out,
                                                          null_before);
        else {
            uint32_t kept = values;
            rc = bdta3_last_col_distinct_process(c.s, c.m, items, vstart, values, cmp, flags,
                                                 mode, null_before, &kept);
            // This form of the step permutes the items only, so the row list is rebuilt here.
            // Without a drop it already matches.
            if (rc >= 0 && kept < values) {
                // Dropped values sit behind the kept ones.
                rows_from_items(rows, items, 0, total);
                *out = total - (values - kept);
            }
        }
        if (rc < 0) {
            zqerr_stk_push_failure(c.s, rc, c.name());
            return rc;
        }
        return 0;
    }

    // The range of values in the row list. It is kept in variables because drops in the NULL group
    // move it down.
    uint32_t vfirst = vstart, vend = vstart + values;
    if (nulls >= 2) {
        uint32_t* sub = rows + (null_last ? values : 0);
        uint32_t kept = nulls;
        // The NULL group is equal in this key, so the next key decides its order. null_before
        // becomes 1 for everything below, which is what the lenient uniqueness test looks at.
        if (const int32_t rc = drive(inner, nulls, sub, top, 1, k.next(), mode, &kept); rc < 0) {
            zqerr_stk_push_failure(c.s, rc, c.name());
            return rc;
        }
        if (kept < nulls) {
            if (!null_last) {
                // The values move down behind the kept NULL rows.
                if (bdta3_cell_move(c.s, c.m, total, items, rows, nulls, kept) < 0)
                    return kNoMemory;
                vfirst -= nulls - kept;
                vend -= nulls - kept;
            }
            total -= nulls - kept;
        }
    }
    // Runs after the NULL group, since it needs the shifted range and the reduced total. Bitmap
    // positions count from the first value, so they stay valid after the shift.
    if (vend - vfirst >= 2) {
        const int32_t rc =
            bits != nullptr
                ? next_key_same_flag(inner, bits, rows, total, vfirst, vend, null_before, k, mode)
                : next_key(inner, items, rows, cmp, flags, total, vfirst, vend, null_before, k,
                           mode);
        if (rc < 0) {
            zqerr_stk_push_failure(c.s, rc, c.name());
            return rc;
        }
    }
    *out = total;
    return 0;
}

/* A key level; over a LOB key a compare the host refused on the way is
   the answer, not an order built on false ties. */
int32_t drive(const Ctx& c, uint32_t n, uint32_t* rows, int32_t top, int32_t null_before,
              const Keys& k, uint32_t mode, uint32_t* out)
{
    // The column number is tested before the type is read, because drive_key reports a bad column
    // only later. The mark is taken before the sort so that only refusals from this level and
    // those below it are seen.
    const bool lob = k.n > 0 && k.cols[0] < c.b->n_cols &&
                     (c.b->types[k.cols[0]] == NTYPE_BLOB || c.b->types[k.cols[0]] == NTYPE_CLOB);
    const uint64_t mark = lob ? ziz_rows::refusal_mark() : 0;
    const int32_t rc = drive_key(c, n, rows, top, null_before, k, mode, out);
    if (rc < 0 || !lob)
        return rc;
    return ziz_rows::refused_since(mark);
}

/* The comparison form of the distinct step over items [first, first +
   values); dropped values follow the kept ones, in order. */
int32_t distinct_cmp(void* session, rt_memobj* memobj, sort_item* items, uint32_t first,
                     uint32_t values, sort2_cmp_fun cmp, uint16_t flags, uint32_t mode,
                     int32_t null_before, uint32_t* out_count, const char* name)
{
    *out_count = values;
    if (mode == BDTA3_DISTINCT_NONE || values < 2)
        return 0;
    sort_item* v = items + first;
    if (mode == BDTA3_DISTINCT_UNIQUE || mode == BDTA3_DISTINCT_MODEL) {
        if (mode == BDTA3_DISTINCT_UNIQUE && null_before && lenient_nulls(session))
            return 0;
        // The values are sorted, so equal ones are neighbours and one pass over adjacent pairs
        // finds a repeat.
        for (uint32_t i = 1; i < values; ++i) {
            if (cmp(session, v[i - 1].value, v[i].value, flags) == 0) {
                const int32_t code = mode == BDTA3_DISTINCT_UNIQUE ? kNotUnique : kModelNotUnique;
                zqerr_stk_push_failure(session, code, name);
                return code;
            }
        }
        return 0;
    }
    // Removal: kept values stay in order at the front, the dropped behind.
    auto* dropped = static_cast<sort_item*>(ziz_batch::mo_alloc(
        session, memobj, uint64_t(values) * sizeof(sort_item), kSortKeysFile, __LINE__));
    if (dropped == nullptr) {
        zqerr_stk_push_failure(session, kNoMemory, name);
        return kNoMemory;
    }
    *out_count = keep_first_of_each(session, v, values, dropped, [&](uint32_t last, uint32_t i) {
        // Compares with the last kept value, whose slot is settled, and not with entry i - 1,
        // whose slot may have been overwritten by a kept one.
        return cmp(session, v[last].value, v[i].value, flags) == 0;
    });
    ziz_batch::mo_free(session, memobj, dropped);
    return 0;
}

// Reduces the state byte to three groups: 0 and 2 stand for themselves and any other state ranks
// 1, the group whose value cells are compared.
int32_t hp_rank(uint8_t s) { return s == 0 ? 0 : (s == 2 ? 2 : 1); }

}  // namespace

extern "C" {

// Moves block [start, end) of both arrays behind position total - 1 and closes the gap, keeping
// them aligned. With total 7, start 1 and end 3, a b c d e f g becomes a d e f g b c. end must not
// exceed total, as total - end is unsigned.
int32_t bdta3_cell_move(void* session, rt_memobj* memobj, uint32_t total, sort_item* items,
                        uint32_t* rows, uint32_t end, uint32_t start)
{
    if (end <= start)
        return 0;
    const uint32_t len = end - start;
    auto* bi = static_cast<sort_item*>(
        ziz_batch::mo_alloc(session, memobj, uint64_t(len) * sizeof(sort_item), kSortKeysFile, __LINE__));
    auto* br = static_cast<uint32_t*>(
        ziz_batch::mo_alloc(session, memobj, uint64_t(len) * sizeof(uint32_t), kSortKeysFile, __LINE__));
    // Both buffers are obtained before the first write, so on failure the items and rows are still
    // in their old order.
    if (bi == nullptr || br == nullptr) {
        ziz_batch::mo_free(session, memobj, bi);
        ziz_batch::mo_free(session, memobj, br);
        zqerr_stk_push_failure(session, kNoMemory, "bdta3_cell_move");
        return kNoMemory;
    }
    std::memcpy(bi, items + start, sizeof *bi * len);
    std::memcpy(br, rows + start, sizeof *br * len);
    // Source and destination can overlap when the part behind the block is longer than the block,
    // hence memmove; the copies through the buffers do not overlap.
    std::memmove(items + start, items + end, sizeof *items * (total - end));
    std::memmove(rows + start, rows + end, sizeof *rows * (total - end));
    std::memcpy(items + total - len, bi, sizeof *bi * len);
    std::memcpy(rows + total - len, br, sizeof *br * len);
    ziz_batch::mo_free(session, memobj, bi);
    ziz_batch::mo_free(session, memobj, br);
    return 0;
}

// Works on the items only and answers the count of kept values without the NULL rows. The caller
// has to bring the row list in line and add the NULL rows, as drive_key does.
int32_t bdta3_last_col_distinct_process(void* session, rt_memobj* memobj, sort_item* items,
                                        uint32_t first, uint32_t values, sort2_cmp_fun cmp,
                                        uint16_t flags, uint32_t mode, int32_t null_before,
                                        uint32_t* out_count)
{
    return distinct_cmp(session, memobj, items, first, values, cmp, flags, mode, null_before,
                        out_count, "bdta3_last_col_distinct_process");
}

int32_t bdta3_last_col_distinct_process_null_last(void* session, rt_memobj* memobj,
                                                  uint32_t* rows, uint32_t total,
                                                  uint32_t null_count, uint32_t values,
                                                  sort_item* items, sort2_cmp_fun cmp,
                                                  uint16_t flags, uint32_t mode,
                                                  uint32_t* out_count, int32_t null_before)
{
    static const char* const name = "bdta3_last_col_distinct_process_null_last";
    *out_count = null_count + values;
    uint32_t kept = values;
    if (const int32_t rc = distinct_cmp(session, memobj, items, 0, values, cmp, flags, mode,
                                        null_before, &kept, name);
        rc < 0)
        return rc;
    if (kept == values)
        return 0;
    // The NULL rows come down to follow the kept values.
    if (null_count > 0 && bdta3_cell_move(session, memobj, total, items, rows, values, kept) < 0) {
        zqerr_stk_push_failure(session, kNoMemory, name);
        return kNoMemory;
    }
    rows_from_items(rows, items, 0, total);
    *out_count = null_count + kept;
    return 0;
}

// The NULL rows lie in front, so the values start at null_count and the dropped ones end up at the
// tail without a further move.
int32_t bdta3_last_col_distinct_process_with_same_flag(void* session, rt_memobj* memobj,
                                                       uint32_t* rows, uint32_t,
                                                       uint32_t null_count, uint32_t values,
                                                       const uint8_t* same_flags, uint32_t mode,
                                                       uint32_t* out_count, int32_t null_before)
{
    *out_count = null_count + values;
    uint32_t kept = values;
    if (const int32_t rc =
            distinct_same_flag(session, memobj, rows, null_count, values, same_flags, mode,
                               null_before, &kept, "bdta3_last_col_distinct_process_with_same_flag");
        rc < 0)
        return rc;
    *out_count = null_count + kept;
    return 0;
}

int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(
    void* session, rt_memobj* memobj, uint32_t* rows, uint32_t total, uint32_t null_count,
    uint32_t values, const uint8_t* same_flags, uint32_t mode, uint32_t* out_count,
    int32_t null_before)
{
    *out_count = null_count + values;
    uint32_t kept = values;
    if (const int32_t rc = distinct_same_flag(
            session, memobj, rows, 0, values, same_flags, mode, null_before, &kept,
            "bdta3_last_col_distinct_process_null_last_with_same_flag");
        rc < 0)
        return rc;
    // Exchanges the dropped values [kept, values) with the NULL rows behind them. When nothing was
    // dropped the first part is empty and the list stays as it is.
    std::rotate(rows + kept, rows + values, rows + total);
    *out_count = null_count + kept;
    return 0;
}

// Entry for rows already ordered by cols[0]: n_keys still counts that key, and the sub-sorts begin
// at the one after it. The runs are looked for from start up to *total, which is lowered by the
// rows dropped.
int32_t bdta3_sort_next_key(void* session, rt_memobj* memobj, bdta* batch, sort_item* items,
                            sort2_cmp_fun cmp, uint32_t* total, uint32_t start, uint32_t* rows,
                            uint32_t, int32_t null_before, uint16_t n_keys, const uint16_t* cols,
                            const uint8_t* orders, const uint16_t* flags, uint32_t mode,
                            const sort2_cmp_fun* cmps, uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, false, false};
    uint32_t end = *total;
    return next_key(c, items, rows, cmp, flags ? flags[0] : 0, *total, start, end, null_before,
                    Keys{n_keys, cols, orders, nullptr, flags, cmps}, mode);
}

// As bdta3_sort_next_key for a caller that holds the equality bitmap, where bit 0 belongs to
// position start. No items are needed, since only the row list is read and permuted.
int32_t bdta3_sort_next_key_with_same_flag(void* session, rt_memobj* memobj, bdta* batch,
                                           const uint8_t* same_flags, uint32_t* total,
                                           uint32_t start, uint32_t* rows, uint32_t,
                                           int32_t null_before, uint16_t n_keys,
                                           const uint16_t* cols, const uint8_t* orders,
                                           const uint16_t* flags, uint32_t mode,
                                           const sort2_cmp_fun* cmps, uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, false, false};
    uint32_t end = *total;
    return next_key_same_flag(c, same_flags, rows, *total, start, end, null_before,
                              Keys{n_keys, cols, orders, nullptr, flags, cmps}, mode);
}

// The range ends at start + values and not at *total, because NULL rows may follow the values.
// Dropped rows still go behind *total, past those NULL rows.
int32_t bdta3_sort_next_key_nullex(void* session, rt_memobj* memobj, bdta* batch,
                                   sort_item* items, sort2_cmp_fun cmp, uint32_t* total,
                                   uint32_t start, uint32_t values, uint32_t* rows, uint32_t,
                                   int32_t null_before, uint16_t n_keys, const uint16_t* cols,
                                   const uint8_t* orders, const uint8_t* null_pos,
                                   const uint16_t* flags, uint32_t mode,
                                   const sort2_cmp_fun* cmps, uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, true, false};
    uint32_t end = start + values;
    return next_key(c, items, rows, cmp, flags ? flags[0] : 0, *total, start, end, null_before,
                    Keys{n_keys, cols, orders, null_pos, flags, cmps}, mode);
}

// Combines the bitmap form with an explicit number of values, so that NULL rows behind them are
// not taken for part of the last run.
int32_t bdta3_sort_next_key_nullex_with_same_flag(
    void* session, rt_memobj* memobj, bdta* batch, const uint8_t* same_flags, uint32_t* total,
    uint32_t start, uint32_t values, uint32_t* rows, uint32_t, int32_t null_before,
    uint16_t n_keys, const uint16_t* cols, const uint8_t* orders, const uint8_t* null_pos,
    const uint16_t* flags, uint32_t mode, const sort2_cmp_fun* cmps, uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, true, false};
    uint32_t end = start + values;
    return next_key_same_flag(c, same_flags, rows, *total, start, end, null_before,
                              Keys{n_keys, cols, orders, null_pos, flags, cmps}, mode);
}

// Plain entry, with no NULL positions passed on, so NULL rows come first in each key. It sets
// stats, so the first key's column may feed the statistics once.
int32_t bdta3_sort_low(void* session, rt_memobj* memobj, bdta* batch, uint32_t n, uint32_t* rows,
                       uint32_t, int32_t top, int32_t null_before, uint16_t n_keys,
                       const uint16_t* cols, const uint8_t* orders, const uint16_t* flags,
                       uint32_t mode, const sort2_cmp_fun* cmps, uint32_t* out_count,
                       uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, false, true};
    return drive(c, n, rows, top, null_before, Keys{n_keys, cols, orders, nullptr, flags, cmps},
                 mode, out_count);
}

// As bdta3_sort_low, but a nonzero null_pos entry puts the NULL rows of that key last. A null
// array leaves them first.
int32_t bdta3_sort_low_nullex(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                              uint32_t* rows, uint32_t, int32_t top, int32_t null_before,
                              uint16_t n_keys, const uint16_t* cols, const uint8_t* orders,
                              const uint8_t* null_pos, const uint16_t* flags, uint32_t mode,
                              const sort2_cmp_fun* cmps, uint32_t* out_count, uint32_t options)
{
    int base = 0;
    const Ctx c{session, memobj, batch, &base, options, true, true};
    return drive(c, n, rows, top, null_before, Keys{n_keys, cols, orders, null_pos, flags, cmps},
                 mode, out_count);
}

int32_t bdta3_sort(void* session, rt_memobj* memobj, bdta* batch, uint32_t n, uint32_t* rows,
                   uint32_t, uint16_t n_keys, const uint16_t* cols,
                   const uint8_t* orders, const uint8_t* null_pos, const uint16_t* flags,
                   uint32_t mode, const sort2_cmp_fun* cmps, uint32_t* out_count,
                   uint32_t two_extra_keys)
{
    // One driver call per pass, as bdta3_sort_low(_nullex) with top 1; only
    // the pass that leaves the final order feeds the host's statistics.
    auto run = [&](uint32_t count, uint16_t keys, uint32_t m, uint32_t* out, bool stats) {
        int base = 0;
        const Ctx c{session, memobj, batch, &base, 0, null_pos != nullptr, stats};
        return drive(c, count, rows, 1, 0, Keys{keys, cols, orders, null_pos, flags, cmps}, m,
                     out);
    };
    if (mode != BDTA3_DISTINCT_UNIQUE)
        return run(n, n_keys, mode, out_count, true);
    // The trailing key or keys only order the rows: the test covers the others.
    const uint16_t drop = two_extra_keys == 1 ? 2 : 1;
    const uint16_t tested = n_keys > drop ? uint16_t(n_keys - drop) : 0;
    uint32_t first = n;
    // The uniqueness test drops no rows, so on success first is still n. It must come before the
    // full sort, which orders by all keys and leaves the final row order.
    if (const int32_t rc = run(n, tested, BDTA3_DISTINCT_UNIQUE, &first, false); rc < 0) {
        zqerr_stk_push_failure(session, rc, "bdta3_sort");
        return rc;
    }
    return run(first, n_keys, BDTA3_DISTINCT_NONE, out_count, true);
}

int32_t bdta3_sort_with_selector(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                                 uint32_t* rows, uint32_t rows_len, uint16_t n_keys,
                                 const uint16_t* cols, const uint8_t* orders,
                                 const uint8_t* null_pos, uint32_t mode,
                                 const sort2_cmp_fun* cmps, uint32_t* out_count)
{
    // The selector is requested in any case and takes effect only for columns that have one. No
    // per-key flags are passed, so each comparator gets 0.
    const uint32_t options = (ini_get_value2(session, INI_PARA_SORT_FLAG) & 4u) != 0
                                 ? BDTA3_SORT_OPT_SELECTOR | BDTA3_SORT_OPT_BUCKET
                                 : BDTA3_SORT_OPT_SELECTOR;
    if (null_pos != nullptr)
        return bdta3_sort_low_nullex(session, memobj, batch, n, rows, rows_len, 1, 0, n_keys,
                                     cols, orders, null_pos, nullptr, mode, cmps, out_count,
                                     options);
    return bdta3_sort_low(session, memobj, batch, n, rows, rows_len, 1, 0, n_keys, cols, orders,
                          nullptr, mode, cmps, out_count, options);
}

// Sort by state byte and value in which no row is dropped, so *out_count is n from the start. cmps
// has to hold a comparator for each key, as there is no choice by type here.
int32_t bdta3_sort_for_hp(void* session, rt_memobj* memobj, bdta* batch, uint32_t n,
                          uint32_t* rows, uint16_t n_keys, const uint16_t* cols,
                          const uint8_t* orders, uint32_t, const sort2_cmp_fun* cmps,
                          uint32_t* out_count)
{
    *out_count = n;
    if (n_keys == 0)
        return 0;
    Items hold(session, memobj, n);
    sort_item* items = hold.get();
    if (items == nullptr)
        return kNoMemory;
    if (cols[0] >= batch->n_cols) {
        // Built just to report the bad column; bad_key_at reads only the session from it, so the
        // null stack base is never used.
        const Ctx c{session, memobj, batch, nullptr, 0, true, false};
        return bad_key_at(c, "bdta3_sort_for_hp", __LINE__, true);
    }
    uint32_t nulls = 0;
    // The split writes the state bytes that the heap sort and the later run search depend on, so
    // it has to come first.
    bdta3_split_null_with_null_flag(items, batch->cols[cols[0]].data, rows, n, &nulls);
    bdta3_heap_sort_col_with_null_flag(session, n, items, cmps[0], orders[0]);
    rows_from_items(rows, items, 0, n);
    // After the last key, or with fewer than two rows, there are no ties left to order.
    if (n_keys == 1 || n < 2)
        return 0;
    if (const int32_t rc =
            bdta3_sort_next_key_for_hp(session, memobj, batch, items, n, rows, n_keys, cols,
                                       orders, cmps);
        rc < 0) {
        zqerr_stk_push_failure(session, rc, "bdta3_sort_for_hp");
        return rc;
    }
    return 0;
}

// Looks for runs of rows equal in cols[0] and sorts each by the remaining keys through
// bdta3_sort_for_hp, which calls back here. One key is used up per round, so the depth is bounded
// by n_keys. No rows are dropped, so positions need no correction.
int32_t bdta3_sort_next_key_for_hp(void* session, rt_memobj* memobj, bdta* batch,
                                   sort_item* items, uint32_t n, uint32_t* rows,
                                   uint16_t n_keys, const uint16_t* cols, const uint8_t* orders,
                                   const sort2_cmp_fun* cmps)
{
    auto same = [&](const sort_item& a, const sort_item& b) {
        const int ra = hp_rank(a.state), rb = hp_rank(b.state);
        if (ra != rb)
            return false;
        // Rows in group 0 or 2 are equal by state alone. Their cells are not compared, since a
        // NULL row has no value cell set.
        return ra != 1 || cmps[0](session, a.value, b.value, 0) == 0;
    };
    uint32_t s = 0;
    for (uint32_t j = 1; j <= n; ++j) {
        if (j < n && same(items[s], items[j]))
            continue;
        if (j - s >= 2) {
            uint32_t sub_out = 0;
            if (const int32_t rc = bdta3_sort_for_hp(session, memobj, batch, j - s, rows + s,
                                                     uint16_t(n_keys - 1), cols + 1, orders + 1,
                                                     0, cmps + 1, &sub_out);
                rc < 0) {
                zqerr_stk_push_failure(session, rc, "bdta3_sort_next_key_for_hp");
                return rc;
            }
        }
        s = j;
    }
    return 0;
}

// Folds the first n_rows stored cells of a column into 256 one-byte registers, which the caller
// must provide. Cells are read in storage order, without row list or selector. Types in neither
// group leave the registers unchanged and still answer 0.
int32_t bdta3_calc_stat_hll_register_low(uint8_t* registers, const bdta_col* col, uint16_t type,
                                         uint32_t n_rows)
{
    const coldata* d = col->data;
    const bool text = type <= NTYPE_VARCHAR || type == NTYPE_BLOB ||
                      (type >= NTYPE_BINARY && type <= NTYPE_CLOB);
    const bool fixed = type == NTYPE_BIT || (type >= NTYPE_TINYINT && type <= NTYPE_DOUBLE) ||
                       (type >= NTYPE_DATE && type <= NTYPE_DATETIME) ||
                       (type >= NTYPE_INTERVAL_YM && type <= NTYPE_ROWID);
    if (!text && !fixed)
        return 0;
    const uint64_t step = d->funs->step_len;
    for (uint32_t r = 0; r < n_rows; ++r) {
        if (d->states[r] == 0)
            continue;
        const uint8_t* cell = static_cast<const uint8_t*>(d->values) + step * r;
        uint64_t h;
        // Text cells hold a colstr, so the bytes it points to are hashed and not the cell itself;
        // equal strings stored in different places then give the same hash. The copy avoids
        // relying on the cell's alignment.
        if (text) {
            colstr e;
            std::memcpy(&e, cell, sizeof e);
            h = utl_murmurhash64a(e.data, e.len, BDTA3_HLL_SEED);
        } else {
            h = utl_murmurhash64a(cell, uint32_t(step), BDTA3_HLL_SEED);
        }
        const uint64_t rest = h >> 8;
        // The low 8 bits of the hash pick the register and the other 56 give the rank, the
        // trailing zeros plus one. For h = 0x0C05 that is register 5, rest 12 with 2 trailing
        // zeros, rank 3. A rest of 0 gives 57.
        uint32_t rank = 1 + (rest == 0 ? 56u : uint32_t(__builtin_ctzll(rest)));
        rank = rank > 57 ? 57 : rank;
        uint8_t& reg = registers[h & 0xFF];
        // Only the maximum is kept, so a repeated value, or the same column fed twice, leaves the
        // registers as they were.
        reg = uint8_t(rank) > reg ? uint8_t(rank) : reg;
    }
    return 0;
}

// Does nothing and answers 0 unless the session runs in statistics mode, its execution is of the
// statistics kind and this worker has a register array of its own.
int32_t bdta3_calc_stat_hll_register_if_necessary(void* session, const bdta_col* col,
                                                  const bdta* batch, uint16_t type)
{
    const zq_dta_sess* blk = ziz_types::sess_block(session);
    if (blk == nullptr || blk->stat_mode != 2 || blk->exec_ref == nullptr ||
        blk->exec_ref->kind != ZQ_EXEC_KIND_STAT)
        return 0;
    zq_stat_hll* stat = blk->exec_ref->stat;
    // worker_no is compared with n_workers before it indexes the array of register pointers, so
    // the order of these tests matters.
    if (stat == nullptr || stat->mode != 2 || stat->registers == nullptr ||
        blk->worker_no >= stat->n_workers || stat->registers[blk->worker_no] == nullptr)
        return 0;
    const int32_t rc = bdta3_calc_stat_hll_register_low(stat->registers[blk->worker_no], col,
                                                        type, batch->n_rows);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "bdta3_calc_stat_hll_register_if_necessary");
        return rc;
    }
    stat->updated = 1;
    // Adds the rows of the whole batch, not just those being sorted. Unlike the registers this sum
    // grows with each call, so feeding a column twice would count its rows twice.
    stat->row_total += batch->n_rows;
    return 0;
}

}  // extern "C"
