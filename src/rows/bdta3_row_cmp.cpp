/* Row comparison and group generation over column batches. The row
   comparisons read cells through each column's pointer operation (the row
   selector applied, absent cells answered as none); the order checks and
   the group cutting read state bytes and value arrays directly. */
#include "rows/bdta3_row_cmp.h"

#include <algorithm>
#include <cstring>

#include "base/event_log.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_mem.h"
#include "rows/rows_local.h"
#include "scalar/hex_text.h"
#include "scalar/xdec.h"
#include "scalar/zqtime_cmp.h"
#include "types/ntype.h"

namespace {

using ziz_rows::kInternal;
using ziz_rows::kNoMemory;

constexpr const char* kRowCmpFile = "bdta3_row_cmp.cpp";

// 'L' is not among them: where the letters also place absent cells, 'L' means ascending and 'l'
// descending, both with absent cells last.
bool desc_char(uint32_t o) { return o == 'D' || o == 'd' || o == 'l'; }

/* How one key of a row comparison treats absent cells. */
enum class Absent { first, last, equal };

// One key worked out in full, so that cmp_rows can serve all the entry points, which differ only
// in how they fill this in.
struct KeyRule {
    uint16_t lc, rc;
    sort2_cmp_fun cmp;
    uint32_t flags;
    // Turns round the result of two present cells only; where an absent cell goes is settled by
    // absent alone.
    bool desc;
    Absent absent;
    bool mark_both;  // two absent cells set the out flag
};

// row is a logical row: the pointer operation applies the selector, so a position already taken
// through phys must not be passed.
const void* cell(bdta_col* col, uint32_t row) { return col->data->funs->ptr(col, row); }

// Walks the keys and returns at the first one that decides, with the comparator's own result or
// its negation; 0 means that no key told the rows apart. key(i) is asked for its rule only when
// the walk gets there. null_met may be null.
template <typename KeyAt>
int32_t cmp_rows(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr, uint16_t n, KeyAt key,
                 int32_t* null_met, bool flag2)
{
    // Cleared before the walk, so it speaks only of the keys visited. It can be 1 beside a nonzero
    // result, when a later key decided after absent cells had met.
    if (null_met != nullptr)
        *null_met = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const KeyRule k = key(uint16_t(i));
        bdta_col* lc = &l->cols[k.lc];
        bdta_col* rc = &r->cols[k.rc];
        if (flag2) {
            const bool a2 = lc->data->states[lr] == DOP_FLAG_NOVALUE;
            const bool b2 = rc->data->states[rr] == DOP_FLAG_NOVALUE;
            // A row standing for no value comes after any other, whatever the key's rule for
            // absent cells or its direction says.
            if (a2 != b2)
                return a2 ? 1 : -1;
            if (a2) {
                // Both rows stand for no value: the last key decides, and at
                // the last key itself the rows are equal.
                if (i == 0 || i + 1 == n)
                    return 0;
                // The loop's own ++i then lands on the last key: with n = 5 and both without value
                // at key 2, i becomes 3 here and 4 on the next turn. At key 0 the rows have
                // already been called equal above.
                i = uint32_t(n) - 2;
                continue;
            }
        }
        const void* x = cell(lc, lr);
        const void* y = cell(rc, rr);
        if (x != nullptr && y != nullptr) {
            const int32_t c = k.cmp(s, x, y, k.flags);
            if (c != 0)
                return k.desc ? -c : c;
            continue;
        }
        // One absent cell is enough here, and mark_both has no say: the key counts as equal and
        // the flag is set. A result of 0 with the flag at 0 thus means that every key matched by
        // value.
        if (k.absent == Absent::equal) {
            if (null_met != nullptr)
                *null_met = 1;
            continue;
        }
        // Two absent cells do not decide the order, so the next key is tried; whether the caller
        // hears of them depends on the rule.
        if (x == nullptr && y == nullptr) {
            if (k.mark_both && null_met != nullptr)
                *null_met = 1;
            continue;
        }
        // Exactly one cell is absent. If it is the left one, side is -1: the left row comes first
        // under Absent::first, and the result becomes 1 under Absent::last.
        const int32_t side = x == nullptr ? -1 : 1;
        return k.absent == Absent::last ? -side : side;
    }
    return 0;
}

// The flags array is optional in the callers; without it each compare gets 0.
uint32_t flag_at(const uint16_t* flags, uint32_t i) { return flags != nullptr ? flags[i] : 0; }

// The usual rule: ascending, absent cells first, and two absent cells reported. A single absent
// cell sets no flag, because it ends the walk with a result.
KeyRule plain_key(const uint16_t* lcols, const uint16_t* rcols, const sort2_cmp_fun* cmps,
                  const uint16_t* flags, uint16_t i)
{
    return KeyRule{lcols[i], rcols[i], cmps[i], flag_at(flags, i), false, Absent::first, true};
}

/* Cells of a row for the order checks and groups: state byte and element
   by physical position. */
uint32_t phys(const bdta_col* col, uint32_t r) { return col->selector != nullptr ? col->selector[r] : r; }
// p is a physical position, so a logical row has to go through phys first when the column has a
// selector.
const uint8_t* elem(const bdta_col* col, uint32_t p)
{
    return static_cast<const uint8_t*>(col->data->values) + col->data->funs->step_len * p;
}

// The range tests rest on the numeric order of the type codes. LOBs count as strings here, so
// cells_equ has to sort them out before it treats the cells as colstr.
bool is_string_type(uint16_t t)
{
    return t <= NTYPE_VARCHAR || t == NTYPE_BLOB || (t >= NTYPE_BINARY && t <= NTYPE_CLOB);
}
bool is_dec_type(uint16_t t) { return t == NTYPE_DEC || t == NTYPE_DEC_INT32 || t == NTYPE_DEC_INT64; }
bool is_time_type(uint16_t t)
{
    return (t >= NTYPE_DATE && t <= NTYPE_DATETIME) || t == NTYPE_TIME_TZ ||
           t == NTYPE_DATETIME_TZ || t == NTYPE_DATETIME2 || t == NTYPE_DATETIME2_TZ;
}

/* Two present cells of a column pair, the element size taken from the
   left column: equal under the compare flag. The right column's class
   decides the test. A row comparison over all columns (whole_row) takes a
   CLOB or BLOB on either side to the LOB compare and ROWIDs as values; a
   key comparison looks at the left side's code alone and at ROWIDs as
   bytes. */
bool cells_equ(void* s, uint16_t lt, uint16_t rt, const bdta_col* lc, const void* x, const void* y,
               uint32_t flag, bool whole_row)
{
    if (is_string_type(rt)) {
        // CLOB is looked for first, so in a whole-row comparison a CLOB against a BLOB takes the
        // CLOB compare.
        const bool clob = lt == NTYPE_CLOB || (whole_row && rt == NTYPE_CLOB);
        const bool blob = !clob && (lt == NTYPE_BLOB || (whole_row && rt == NTYPE_BLOB));
        if (clob || blob) {
            // A refused LOB compare is no match.
            int32_t refused = 0;
            const int32_t c = ziz_rows::lob_entry_cmp(s, x, y, clob ? 1 : 0, flag,
                                                      clob ? "sort2_cmp_clob" : "sort2_cmp_blob", &refused);
            return c == 0 && refused == 0;
        }
        // The compare function is chosen by both type codes, so two different string types can be
        // matched; only its zero result is of interest.
        return bdta3_get_cmp_str_fun(s, lt, rt)(s, static_cast<const colstr*>(x), static_cast<const colstr*>(y),
                                                flag) == 0;
    }
    if (is_dec_type(rt))
        return xdec_cmp(static_cast<const xdec*>(x), static_cast<const xdec*>(y)) == 0;
    if (is_time_type(rt))
        return zqtime_is_equ_low(static_cast<const zqtime*>(x), static_cast<const zqtime*>(y), rt) != 0;
    if (whole_row && rt == NTYPE_ROWID)
        return zqrd_is_equal(static_cast<const zqrd*>(x), static_cast<const zqrd*>(y)) != 0;
    // What is left is compared byte by byte over the left column's element size, so both columns
    // must hold the same representation.
    return std::memcmp(x, y, lc->data->funs->step_len) == 0;
}

/* Whether the pair (r, r + 1) is in order on every key; equal pairs are
   in order and leave *equal set. */
bool pair_in_order(void* s, bdta* b, const uint16_t* cols, uint16_t n, const sort2_cmp_fun* cmps,
                   const uint8_t* orders, uint32_t row, bool* equal)
{
    *equal = true;
    // Keys are taken in order until one differs. row and row + 1 are used as positions in the
    // arrays as they are, with no selector applied.
    for (uint16_t i = 0; i < n; ++i) {
        const bdta_col* col = &b->cols[cols[i]];
        const bool desc = orders != nullptr && desc_char(orders[i]);
        const bool pa = col->data->states[row] != 0, pb = col->data->states[row + 1] != 0;
        if (pa && pb) {
            // The comparator must answer exactly -1, 0 or 1, because the direction test below
            // compares with 1 and -1 and would take a 2 as out of order.
            const int32_t c = cmps[i](s, elem(col, row), elem(col, row + 1), 0);
            if (c == 0)
                continue;
            *equal = false;
            return desc ? c == 1 : c == -1;
        }
        // An absent cell ranks lowest: ascending, the pair is in order when the first cell is the
        // absent one; descending, when the second is. Two absent cells are equal and leave it to
        // the next key.
        if (pa != pb) {
            *equal = false;
            return desc ? !pb : !pa;
        }
    }
    return true;
}

// Used when a key names a column beyond the batch: logs the place, pushes kInternal and returns
// it, so callers can return the result directly.
int32_t bad_key(void* s, const char* func, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", func, line);
    zqerr_stk_push_failure(s, kInternal, func);
    return kInternal;
}

// Declared ahead because gen_level and gen_low call each other, one key deeper each time.
int32_t gen_low(void* s, bdta* b, const sort2_equ_fun* equs, uint32_t first, uint32_t last,
                const uint16_t* cols, uint16_t n, uint32_t* groups, uint32_t* count, bool fast);

/* One level of several keys: group by the first key into the work list,
   then refine every group of more than one row by the remaining keys. */
int32_t gen_level(void* s, bdta* b, const sort2_equ_fun* equs, uint32_t first, uint32_t last,
                  const uint16_t* cols, uint16_t n, uint32_t* groups, uint32_t* count, bool fast,
                  uint32_t* work, const char* name)
{
    // out counts the group ends written to groups. Each end is the number of the group's last row,
    // inclusive, in the numbering of the batch.
    uint32_t wc = 0, out = 0;
    int32_t rc = bdta3_col_gen_group(s, &b->cols[cols[0]], equs[0], first, last, work, &wc);
    // As many groups as rows means that every row stands alone, so further keys cannot split
    // anything and the list is final. For rows 3..7 that is wc = 5.
    if (rc == 0 && wc == last - first + 1) {
        std::memcpy(groups, work, sizeof *work * wc);
        out = wc;
    } else if (rc == 0) {
        // a is the first row of the group at hand. With first = 0 and ends 2, 3, 5 in work, rows
        // 0..2 and 4..5 are refined and row 3 is copied.
        uint32_t a = first;
        for (uint32_t g = 0; g < wc && rc == 0; ++g) {
            const uint32_t h = work[g];
            if (h == a) {
                groups[out++] = h;
            } else {
                uint32_t sub = 0;
                // The finer ends go straight behind those already found. They are row numbers of
                // the batch, not counted from a, so nothing has to be shifted; sub tells how many
                // were added.
                rc = gen_low(s, b, equs + 1, a, h, cols + 1, uint16_t(n - 1), groups + out, &sub,
                             fast);
                if (rc < 0)
                    zqerr_stk_push_failure(s, rc, name);
                out += sub;
            }
            // Groups lie side by side without gaps, so the next one begins right after this end.
            a = h + 1;
        }
    }
    *count = out;
    return rc;
}

/* The work list of a level: on the stack for the fast path (at most one
   batch of rows), else from the heap. */
__attribute__((noinline)) int32_t gen_level_stack(void* s, bdta* b, const sort2_equ_fun* equs,
                                                  uint32_t first, uint32_t last,
                                                  const uint16_t* cols, uint16_t n,
                                                  uint32_t* groups, uint32_t* count)
{
    // Not inlined, so the array takes up stack only when this path runs; each further key on the
    // fast path adds another such frame.
    uint32_t work[BDTA3_GROUP_FAST_ROWS];
    return gen_level(s, b, equs, first, last, cols, n, groups, count, true, work,
                     "bdta3_gen_group_low_fast");
}

// The same level with its list on the heap, for ranges of any size; gen_level is told to stay off
// the fast path, so the levels below use the heap too.
__attribute__((noinline)) int32_t gen_level_heap(void* s, bdta* b, const sort2_equ_fun* equs,
                                                 uint32_t first, uint32_t last,
                                                 const uint16_t* cols, uint16_t n,
                                                 uint32_t* groups, uint32_t* count)
{
    const char* name = "bdta3_gen_group_low_normal";
    // One entry for each row of the whole batch and one more, which covers any range within it;
    // the size is worked out in 64 bits so that it cannot wrap.
    auto* work = static_cast<uint32_t*>(
        mem_malloc_ex(ziz_batch::ctx_of(s), (uint64_t(b->n_rows) + 1) * 4, kRowCmpFile, __LINE__));
    if (work == nullptr) {
        zqerr_stk_push_failure(s, kNoMemory, name);
        return kNoMemory;
    }
    const int32_t rc = gen_level(s, b, equs, first, last, cols, n, groups, count, false, work, name);
    // Freed whether the grouping succeeded or not; the ends have already gone to the caller's
    // groups array.
    mem_free(ziz_batch::ctx_of(s), work);
    return rc;
}

int32_t gen_low(void* s, bdta* b, const sort2_equ_fun* equs, uint32_t first, uint32_t last,
                const uint16_t* cols, uint16_t n, uint32_t* groups, uint32_t* count, bool fast)
{
    // Tested at each level for that level's key, so a later key is checked only once a group of
    // several rows gets to it. n must be at least 1.
    if (cols[0] >= b->n_cols)
        return bad_key(s, fast ? "bdta3_gen_group_low_fast" : "bdta3_gen_group_low_normal",
                       __LINE__);
    // The recursion ends here: the last key writes its groups directly and needs no work list.
    if (n == 1)
        return bdta3_col_gen_group(s, &b->cols[cols[0]], equs[0], first, last, groups, count);
    // The stack list holds BDTA3_GROUP_FAST_ROWS entries, so a longer range loses the fast path.
    // Once lost it is not regained further down, even for small groups.
    fast = fast && last - first + 1 <= BDTA3_GROUP_FAST_ROWS;
    return fast ? gen_level_stack(s, b, equs, first, last, cols, n, groups, count)
                : gen_level_heap(s, b, equs, first, last, cols, n, groups, count);
}

/* Groups of rows first..last by the key count's path; a range beyond the
   stack lists takes the heap. */
int32_t gen_range(void* s, bdta* b, const sort2_equ_fun* equs, const uint16_t* cols, uint16_t n,
                  uint32_t first, uint32_t last, uint32_t* groups, uint32_t* count)
{
    // This way round gen_low also skips its column check, so callers must have tested cols[0]
    // themselves.
    if (n == 1)
        return bdta3_col_gen_group(s, &b->cols[cols[0]], equs[0], first, last, groups, count);
    // At most 4 keys keeps the stack use bounded: the last key needs no list, so no more than 3
    // work lists are alive at once.
    const bool fast = n <= 4 && last - first + 1 <= BDTA3_GROUP_FAST_ROWS;
    return gen_low(s, b, equs, first, last, cols, n, groups, count, fast);
}

}  // namespace

extern "C" {

// Hands the cells to the comparators without a look for absent ones, so the caller must know that
// every key is present in both rows. The unnamed pointer is not used.
int32_t bdta3_row_cmp_with_key_all_not_null(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                            const uint16_t* lcols, const uint16_t* rcols,
                                            uint16_t n, const sort2_cmp_fun* cmps, const void*,
                                            const uint16_t* flags)
{
    for (uint16_t i = 0; i < n; ++i) {
        const int32_t c = cmps[i](s, cell(&l->cols[lcols[i]], lr), cell(&r->cols[rcols[i]], rr),
                                  flag_at(flags, i));
        if (c != 0)
            return c;
    }
    return 0;
}

// null_met becomes 1 when a key is absent on both sides, so a caller for whom NULL does not equal
// NULL can tell such a 0 from a true match.
int32_t bdta3_row_cmp_with_key_and_null_flag_ret(void* s, bdta* l, uint32_t lr, bdta* r,
                                                 uint32_t rr, const uint16_t* lcols,
                                                 const uint16_t* rcols, uint16_t n,
                                                 const sort2_cmp_fun* cmps, int32_t* null_met,
                                                 const uint16_t* flags)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) { return plain_key(lcols, rcols, cmps, flags, i); }, null_met,
                    false);
}

int32_t bdta3_row_cmp_with_key(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                               const uint16_t* lcols, const uint16_t* rcols, uint16_t n,
                               const sort2_cmp_fun* cmps, const uint16_t* flags)
{
    return bdta3_row_cmp_with_key_and_null_flag_ret(s, l, lr, r, rr, lcols, rcols, n, cmps,
                                                    nullptr, flags);
}

// An absent cell matches anything here, even a present value, so null_met has to be read along
// with a result of 0.
int32_t bdta3_row_cmp_with_key_and_null_is_equ(void* s, bdta* l, uint32_t lr, bdta* r,
                                               uint32_t rr, const uint16_t* lcols,
                                               const uint16_t* rcols, uint16_t n,
                                               const sort2_cmp_fun* cmps, int32_t* null_met)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) {
                        return KeyRule{lcols[i], rcols[i], cmps[i], 0, false, Absent::equal, true};
                    },
                    null_met, false);
}

// The letter sets both direction and place: 'D' and 'd' descend with absent cells first, 'L'
// ascends and 'l' descends with them last, and any other value ascends with them first. orders
// must not be null.
int32_t bdta3_row_cmp_with_key_and_adflag(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                          const uint16_t* lcols, const uint16_t* rcols,
                                          const uint32_t* orders, uint16_t n,
                                          const sort2_cmp_fun* cmps)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) {
                        const bool last = orders[i] == 'L' || orders[i] == 'l';
                        return KeyRule{lcols[i], rcols[i], cmps[i], 0, desc_char(orders[i]),
                                       last ? Absent::last : Absent::first, false};
                    },
                    nullptr, false);
}

// Here the letter gives the direction only and nulls_last the place, so an 'l' with nulls_last 0
// descends with absent cells first.
int32_t bdta3_row_cmp_with_key_and_nulls_flag(void* s, bdta* l, uint32_t lr, bdta* r,
                                              uint32_t rr, const uint16_t* lcols,
                                              const uint16_t* rcols, uint16_t n,
                                              const uint8_t* orders, const uint8_t* nulls_last,
                                              const sort2_cmp_fun* cmps)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) {
                        return KeyRule{lcols[i], rcols[i], cmps[i], 0, desc_char(orders[i]),
                                       nulls_last[i] != 0 ? Absent::last : Absent::first, false};
                    },
                    nullptr, false);
}

// The one walk that looks at DOP_FLAG_NOVALUE: such rows are handled ahead of the ordinary absent
// cells, and two of them may skip keys in the middle.
int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(void* s, bdta* l, uint32_t lr, bdta* r,
                                                    uint32_t rr, const uint16_t* lcols,
                                                    const uint16_t* rcols, uint16_t n,
                                                    const sort2_cmp_fun* cmps, int32_t* null_met)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) { return plain_key(lcols, rcols, cmps, nullptr, i); },
                    null_met, true);
}

int32_t bdta3_row_cmp_with_key_ex(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                  const uint16_t* lcols, const uint16_t* rcols, uint16_t n,
                                  const sort2_cmp_fun* cmps)
{
    return bdta3_row_cmp_with_key_and_null_flag_ret_ex(s, l, lr, r, rr, lcols, rcols, n, cmps,
                                                       nullptr);
}

// Compares column by column at the same place, for as many columns as the left batch has; the
// right batch and cmps must have at least that many.
int32_t bdta3_row_cmp_with_null_flag_ret(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                         const sort2_cmp_fun* cmps, int32_t* null_met,
                                         const uint16_t* flags)
{
    return cmp_rows(s, l, lr, r, rr, l->n_cols,
                    [&](uint16_t i) {
                        return KeyRule{i, i, cmps[i], flag_at(flags, i), false, Absent::first, true};
                    },
                    null_met, false);
}

int32_t bdta3_row_cmp(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                      const sort2_cmp_fun* cmps, const uint16_t* flags)
{
    return bdta3_row_cmp_with_null_flag_ret(s, l, lr, r, rr, cmps, nullptr, flags);
}

// cmps and flags are indexed by column number here, not by key position as in the functions that
// take lcols and rcols: cols of 4 and 1 use cmps[4] and then cmps[1].
int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(uint16_t n, void* s, bdta* l, uint32_t lr,
                                                    bdta* r, uint32_t rr, const uint16_t* cols,
                                                    const sort2_cmp_fun* cmps, int32_t* null_met,
                                                    const uint16_t* flags)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) {
                        const uint16_t c = cols[i];
                        return KeyRule{c, c, cmps[c], flag_at(flags, c), false, Absent::first, true};
                    },
                    null_met, false);
}

int32_t bdta3_row_cmp_extend_key(uint16_t n, void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                 const uint16_t* cols, const sort2_cmp_fun* cmps,
                                 const uint16_t* flags)
{
    return bdta3_row_cmp_with_null_flag_ret_extend_key(n, s, l, lr, r, rr, cols, cmps, nullptr,
                                                       flags);
}

// null_equ does not change the result, which passes over two absent cells either way. A column
// whose entry is 0 also sets null_met, and that tells the caller not to take the 0 for a match.
int32_t bdta3_row_cmp_for_hj_key_null_equ(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                          const sort2_cmp_fun* cmps, const int16_t* null_equ,
                                          int32_t* null_met, const uint16_t* flags)
{
    return cmp_rows(s, l, lr, r, rr, l->n_cols,
                    [&](uint16_t i) {
                        return KeyRule{i, i, cmps[i], flag_at(flags, i), false, Absent::first,
                                       null_equ[i] == 0};
                    },
                    null_met, false);
}

// null_equ goes by key position here, like lcols and rcols, and the comparators get 0 as their
// flag.
int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(void* s, bdta* l, uint32_t lr, bdta* r,
                                                   uint32_t rr, const uint16_t* lcols,
                                                   const uint16_t* rcols, uint16_t n,
                                                   const sort2_cmp_fun* cmps,
                                                   const int16_t* null_equ, int32_t* null_met)
{
    return cmp_rows(s, l, lr, r, rr, n,
                    [&](uint16_t i) {
                        return KeyRule{lcols[i], rcols[i], cmps[i], 0, false, Absent::first,
                                       null_equ[i] == 0};
                    },
                    null_met, false);
}

// Answers 1 for equal and 0 for not, unlike the three-way comparisons. With null_equ at 0 any
// absent cell makes the rows unequal.
int32_t bdta3_row_is_equ_with_key(void* s, bdta* l, uint32_t lr, bdta* r, uint32_t rr,
                                  uint16_t n, const uint16_t* lcols, const uint16_t* rcols,
                                  int32_t null_equ)
{
    for (uint16_t i = 0; i < n; ++i) {
        bdta_col* lc = &l->cols[lcols[i]];
        bdta_col* rc = &r->cols[rcols[i]];
        const void* x = cell(lc, lr);
        const void* y = cell(rc, rr);
        if (x == nullptr || y == nullptr) {
            if (null_equ == 0 || x != nullptr || y != nullptr)
                return 0;
            // Both cells are absent, but they match only if they are absent in the same way, so
            // the state bytes must agree. They are read by physical position, hence phys.
            if (lc->data->states[phys(lc, lr)] != rc->data->states[phys(rc, rr)])
                return 0;
            continue;
        }
        if (!cells_equ(s, l->types[lcols[i]], r->types[rcols[i]], lc, x, y, 0, false))
            return 0;
    }
    return 1;
}

int32_t bdat3_row_is_equ(void* s, bdta* a, uint32_t ar, bdta* b, uint32_t br, const uint16_t* flags)
{
    // The left batch sets the number of columns: too few on the right is no match, while extra
    // ones on the right are not looked at.
    for (uint16_t i = 0; i < a->n_cols; ++i) {
        if (i >= b->n_cols)
            return 0;
        bdta_col* ac = &a->cols[i];
        bdta_col* bc = &b->cols[i];
        /* Nulls never match: only present cells are read. */
        const void* x = cell(ac, ar);
        const void* y = cell(bc, br);
        if (x == nullptr || y == nullptr)
            return 0;
        if (!cells_equ(s, a->types[i], b->types[i], ac, x, y, flag_at(flags, i), true))
            return 0;
    }
    return 1;
}

// The key values are the left side, so 1 on an ascending key means that the key is above the row.
// Only a key that differs ends the walk; orders may be null, which makes every key ascending.
int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(void* s, rt_memobj* memobj, bdta* batch,
                                                      uint32_t row, const uint16_t* cols,
                                                      uint16_t n, dop_data* const* keys,
                                                      const dta_cmp_fun* cmps,
                                                      const uint8_t* orders)
{
    for (uint16_t i = 0; i < n; ++i) {
        // The cell is fetched as a value node into a local buffer the size of a dop_nstr, cleared
        // for each key so that nothing is left from the one before.
        alignas(16) uint8_t buf[sizeof(dop_nstr)] = {};
        auto* node = reinterpret_cast<dop_data*>(buf);
        bdta3_get_fld_data2(s, batch, memobj, node, row, cols[i]);
        const bool desc = orders != nullptr && desc_char(orders[i]);
        const dop_data* key = keys[i];
        // A null pointer in keys counts as a NULL key, just like a node flagged as NULL.
        const bool has_key = key != nullptr && !DOP_FLAG_IS_NULL(key->flag);
        const bool has_cell = !DOP_FLAG_IS_NULL(node->flag);
        if (has_key && has_cell) {
            const int32_t c = cmps[i](s, key, node, 0);
            if (c != 0)
                return desc ? -c : c;
        } else if (has_key != has_cell) {
            // NULL is the lowest value, and the direction applies to it as well: a descending key
            // puts it last. In cmp_rows the direction leaves absent cells where they are.
            const int32_t c = has_key ? 1 : -1;
            return desc ? -c : c;
        }
    }
    return 0;
}

// Answers 1 if the batch is in order and 0 at the first pair that is not. Equal neighbours are
// allowed, and a batch of no rows or one row is in order.
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(void* s, bdta* batch,
                                                           const uint16_t* cols, uint16_t n,
                                                           const sort2_cmp_fun* cmps,
                                                           const uint8_t* orders)
{
    // Written as r + 1 < n_rows because n_rows - 1 would wrap for an empty batch.
    for (uint32_t r = 0; r + 1 < batch->n_rows; ++r) {
        bool equal = false;
        if (!pair_in_order(s, batch, cols, n, cmps, orders, r, &equal))
            return 0;
    }
    return 1;
}

// Asks for strictly ordered rows. A result of 0 has two meanings told apart by duplicate: 1 for
// two equal neighbours, 0 for a pair out of order, whichever comes first.
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(void* s, bdta* batch,
                                                              const uint16_t* cols, uint16_t n,
                                                              const sort2_cmp_fun* cmps,
                                                              const uint8_t* orders,
                                                              int32_t* duplicate)
{
    *duplicate = 0;
    for (uint32_t r = 0; r + 1 < batch->n_rows; ++r) {
        bool equal = false;
        const bool ok = pair_in_order(s, batch, cols, n, cmps, orders, r, &equal);
        // Has to come before the test of ok, since pair_in_order also reports an equal pair as in
        // order.
        if (equal) {
            *duplicate = 1;
            return 0;
        }
        if (!ok)
            return 0;
    }
    return 1;
}

// Goes by the type passed in, not by the column's own: codes 4, 30 to 51 and those above 53 get
// null.
void* bdta3_get_data_arr_by_type(const bdta_col* col, uint16_t type)
{
    const bool has = type <= 3 || (type >= 5 && type <= 29) || type == 52 || type == 53;
    return has ? col->data->values : nullptr;
}

// Cuts first..last into runs of equal neighbours and writes each run's last row. NULLs are looked
// for at the two ends only, so rows must come with NULLs first or last. NULL, NULL, 5, 5, 7, NULL
// in rows 0..5 gives 1, 3, 4, 5. groups needs room for one entry per row.
int32_t bdta3_col_gen_group(void* s, bdta_col* col, sort2_equ_fun equ, uint32_t first,
                            uint32_t last, uint32_t* groups, uint32_t* count)
{
    const uint8_t* st = col->data->states;
    const uint16_t step = uint16_t(col->data->funs->step_len);
    auto null_at = [&](uint32_t r) { return st[phys(col, r)] == 0; };
    uint32_t out = 0, a = first;
    // The leading NULLs form one group. If they fill the whole range, it is the only one, and no
    // value is ever read.
    if (null_at(first)) {
        while (a <= last && null_at(a))
            ++a;
        groups[out++] = a - 1;
        if (a > last) {
            *count = out;
            return 0;
        }
    }
    uint32_t t = last + 1;  // start of the trailing NULL run, or past the end
    // Walks back over the trailing NULLs, but not below a, which is the first row with a value.
    if (null_at(last)) {
        t = last;
        while (t > a && null_at(t - 1))
            --t;
    }
    // The equality functions can only say equal or not, so a refused LOB compare is found by
    // taking a mark before the loop and asking afterwards what was refused since.
    const bool lob = equ == sort2_equ_blob_cmp || equ == sort2_equ_clob_cmp;
    const uint64_t mark = lob ? ziz_rows::refusal_mark() : 0;
    // Each row is compared with its neighbour, not with the first of its group, and stops before t
    // so that no NULL element is read.
    for (uint32_t k = a; k + 1 < t; ++k)
        if (equ(s, elem(col, phys(col, k + 1)), elem(col, phys(col, k)), step) == 0)
            groups[out++] = k;
    // Closes the last run of values; a is below t here, so there is at least one such row. The
    // trailing NULLs then follow as a group of their own.
    groups[out++] = t - 1;
    if (t <= last)
        groups[out++] = last;
    *count = out;
    // A LOB compare the host refused split no group: the grouping failed.
    return lob ? ziz_rows::refused_since(mark) : 0;
}

// The last entry is a real row number here, not BDTA3_GROUP_END, and last is inclusive. Ranges
// beyond the stack list still go to the heap.
int32_t bdta3_gen_group_low_fast(void* s, bdta* batch, const sort2_equ_fun* equs, uint32_t first,
                                 uint32_t last, const uint16_t* cols, uint16_t n,
                                 uint32_t* groups, uint32_t* count)
{
    return gen_low(s, batch, equs, first, last, cols, n, groups, count, true);
}

int32_t bdta3_gen_group_low_normal(void* s, bdta* batch, const sort2_equ_fun* equs,
                                   uint32_t first, uint32_t last, const uint16_t* cols,
                                   uint16_t n, uint32_t* groups, uint32_t* count)
{
    return gen_low(s, batch, equs, first, last, cols, n, groups, count, false);
}

// Groups the whole batch. With keys given, the batch must have at least one row, because n_rows -
// 1 is used as the last row.
int32_t bdta3_gen_group_fast(void* s, bdta* batch, const sort2_equ_fun* equs,
                             const uint16_t* cols, uint16_t n, uint32_t* groups, uint32_t* count)
{
    *count = 0;
    if (batch->n_rows == 1 || n == 0) {
        groups[0] = BDTA3_GROUP_END;
        *count = 1;
        return 0;
    }
    // Needed here because a single key goes past the check in gen_low.
    if (cols[0] >= batch->n_cols)
        return bad_key(s, "bdta3_gen_group_fast", __LINE__);
    const int32_t rc = gen_range(s, batch, equs, cols, n, 0, batch->n_rows - 1, groups, count);
    if (rc < 0) {
        zqerr_stk_push_failure(s, rc, "bdta3_gen_group_fast");
        return rc;
    }
    // The last group always ends at the batch's last row, so its end is replaced by the mark: 1,
    // 3, 4, 5 becomes 1, 3, 4, BDTA3_GROUP_END, with the count unchanged.
    groups[*count - 1] = BDTA3_GROUP_END;
    return 0;
}

int32_t bdta3_gen_group(void* s, bdta* batch, const sort2_equ_fun* equs, const uint16_t* cols,
                        uint16_t n, uint32_t first, uint32_t* groups, uint32_t* count,
                        int32_t one_per_row)
{
    // In this mode first and the keys are ignored, and the last entry stays a plain row number
    // without the end mark.
    if (one_per_row == 1) {
        for (uint32_t r = 0; r < batch->n_rows; ++r)
            groups[r] = r;
        *count = batch->n_rows;
        return 0;
    }
    // No keys, or at most one row left from first on: a single group up to the end. The sum on the
    // left also covers an empty batch, so n_rows - 1 below cannot wrap.
    if (n == 0 || first + 1 >= batch->n_rows) {
        groups[0] = BDTA3_GROUP_END;
        *count = 1;
        return 0;
    }
    if (cols[0] >= batch->n_cols)
        return bad_key(s, "bdta3_gen_group", __LINE__);
    const int32_t rc = gen_range(s, batch, equs, cols, n, first, batch->n_rows - 1, groups, count);
    if (rc < 0) {
        zqerr_stk_push_failure(s, rc, "bdta3_gen_group");
        return rc;
    }
    groups[*count - 1] = BDTA3_GROUP_END;
    return 0;
}

}  // extern "C"
