/* Partition lookup over bound batches. Every lookup first checks what the
   search relies on (rows, a key column, known bound kinds and lookup
   kinds, comparable key types): a batch that breaks it would make the
   search read outside the batch or compare the same row for ever, so it
   is answered with "no partition" before any row is read. */
#include "rows/part_lookup.h"

#include <cstring>

#include "batch/bdta3_funs.h"
#include "common/err_catalog.h"
#include "rows/sort2_cmp.h"
#include "rows/rows_local.h"
#include "types/ntype.h"

namespace {

using ziz_rows::fail;

// Marks both a missing cell and a row not chosen. A stored -1 reads as the same value and so
// counts as absent.
constexpr uint32_t kAbsent = ~0u;

uint8_t bound_state(const bdta* b, uint16_t col, uint32_t row)
{
    const bdta_col* c = &b->cols[col];
    // With a selector, the batch's row numbers are indirect: row 2 with selector[2] = 7 reads
    // state 7.
    return c->data->states[c->selector != nullptr ? c->selector[row] : row];
}

// Bit 8 is ignored, so states 0 and 8 both count as NULL.
bool is_null_state(uint8_t st) { return (st & ~8u) == 0; }

bool is_int_column(uint16_t t)
{
    return t == NTYPE_BIT || t == NTYPE_TINYINT || t == NTYPE_SMALLINT || t == NTYPE_INT ||
           t == NTYPE_BOOLEAN;
}

/* The 32-bit value of an integer cell, or kAbsent for an absent one. */
uint32_t int_cell(bdta* b, uint16_t col, uint32_t row)
{
    const void* p = bdta3_get_fld_ptr(b, row, col);
    if (p == nullptr)
        return kAbsent;
    uint32_t v;
    // Copied rather than dereferenced, so the cell's address needs no 4-byte alignment.
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* The key value in the form of a batch entry of the bound column's type,
   or none for a type the lookup does not compare. */
const void* key_entry(const dop_data* node, uint16_t type, colstr* text)
{
    // Text is rebuilt in the caller's colstr, so the answer lives only as long as that does. The
    // other types answer an address inside the node.
    switch (type) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR: {
        const auto* s = reinterpret_cast<const dop_nstr*>(node);
        *text = colstr{s->len, s->n_blank, s->data};
        return text;
    }
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        return &reinterpret_cast<const dop_int*>(node)->val;
    case NTYPE_BIGINT:
        return &reinterpret_cast<const dop_bigint*>(node)->val;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        return &reinterpret_cast<const dop_dec*>(node)->val;
    case NTYPE_REAL:
        return &reinterpret_cast<const dop_real*>(node)->val;
    case NTYPE_DOUBLE:
        return &reinterpret_cast<const dop_double*>(node)->val;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return &reinterpret_cast<const dop_time*>(node)->val;
    case NTYPE_ROWID:
        return &reinterpret_cast<const dop_rowid*>(node)->val;
    default:
        return nullptr;
    }
}

bool known_op(uint16_t op) { return op == 1 || (op >= 7 && op <= 10); }

/* What the search relies on, checked once before it reads a row. */
bool lookup_ok(bdta* b, uint16_t op)
{
    // Three columns are the minimum: one or more keys, then the partition number, then the bound
    // kind. An empty batch has no last row for the search to test.
    if (b == nullptr || b->n_rows == 0 || b->n_cols < 3 || !known_op(op))
        return false;
    const uint16_t c = b->n_cols;
    if (!is_int_column(b->types[c - 2]) || !is_int_column(b->types[c - 1]))
        return false;
    // Any node serves to ask whether the type has an entry form.
    const dop_nstr probe{};
    colstr text{};
    for (uint16_t i = 0; i + 2 < c; ++i)
        if (key_entry(reinterpret_cast<const dop_data*>(&probe), b->types[i], &text) == nullptr)
            return false;
    return true;
}

/* How a search ended: a row took the key, the key lies above the last
   row, or the range closed going up or going down. */
enum class End { found, above_last, past_up, past_down };

// Where the search stopped. row can be one above mid, because the comparison may move a found key
// to the next row; mid stays the row compared last.
struct Probe {
    End end;
    int64_t lo, mid;
    uint32_t row;
};

// Binary search over rows whose bounds must ascend. With bounds 10, 20, 30 and key 15 it compares
// row 1, then row 0, and closes going up with lo = 1, the row of the first bound above the key.
int32_t probe(void* s, dop_data* const* keys, bdta* b, uint32_t list_mode, uint16_t op,
              uint32_t null_mode, Probe* out)
{
    const int64_t n = b->n_rows;
    // hi starts at n, one past the last row, yet mid stays below n: a key above row n - 1 ends the
    // search before lo can reach n.
    int64_t lo = 0, hi = n, sum = n;
    for (;;) {
        const int64_t mid = sum / 2;
        uint32_t row = uint32_t(mid);
        int32_t cmp = 0, found = 0;
        if (const int32_t rc =
                tuple4_cmp_with_bdta(s, keys, b, &row, &cmp, &found, op, list_mode, null_mode);
            rc < 0)
            return rc;
        if (found != 0) {
            *out = Probe{End::found, lo, mid, row};
            return 0;
        }
        if (cmp > 0) {
            if (mid == n - 1) {
                *out = Probe{End::above_last, lo, mid, row};
                return 0;
            }
            lo = mid + 1;
            if (lo > hi) {
                *out = Probe{End::past_up, lo, mid, row};
                return 0;
            }
        } else if (cmp < 0) {
            // Becomes -1 when the key is below row 0, which is why the limits are signed.
            hi = mid - 1;
            if (lo > hi) {
                *out = Probe{End::past_down, lo, mid, row};
                return 0;
            }
        } else {
            // Equal without a resolution: the search would stand still.
            return PART_NOT_FOUND;
        }
        // The next middle is half of this sum; the first round used n, the same as 0 + n.
        sum = lo + hi;
    }
}

// An open bound in the first key column of the last row marks the partition that takes values not
// listed elsewhere.
bool last_is_default(const bdta* b) { return bound_state(b, 0, b->n_rows - 1) == PART_BOUND_OPEN; }

}  // namespace

extern "C" {

// Settles a key equal to a whole range bound. k is 2 when the bound belongs to its own row, 3 when
// it belongs to the next, and 4 when there is no next row to go to.
int32_t tuple4_cmp_with_bdta_low(int32_t* found, uint32_t* row, uint32_t k, uint16_t op)
{
    if (k < 1 || k > 4)
        return 0;
    switch (op) {
    case 1:
    case 9:
    case 7:
        if (k == 4)
            return PART_NOT_FOUND;
        *found = 1;
        // With bounds 10, 20, 30 of kind 0 and key 20, lookup kind 1 goes from row 1 to row 2;
        // with kind 1 bounds it stays at row 1. Lookup kind 7 moves on in both cases.
        if (k == 3 || op == 7)
            ++*row;
        return 0;
    case 8:
        *found = 1;
        return 0;
    case 10:
        *found = 1;
        // Unlike lookup kinds 1 and 9, this one stays on the last row for k = 4 instead of
        // failing.
        if (k == 3)
            ++*row;
        return 0;
    default:
        return 0;
    }
}

// Compares the key with one row, column by column until one differs. cmp is 1 when the key lies
// above the row and -1 when below; found is set when the row settles the lookup, and row may then
// have moved up by one. The caller clears cmp and found beforehand.
int32_t tuple4_cmp_with_bdta(void* session, dop_data* const* keys, bdta* bounds, uint32_t* row,
                             int32_t* cmp, int32_t* found, uint16_t op, uint32_t list_mode,
                             uint32_t null_mode)
{
    const uint16_t c = bounds->n_cols;
    if (c <= 2)
        return 0;
    const uint32_t r = *row;
    if (r >= bounds->n_rows)
        return PART_NOT_FOUND;
    const uint32_t kind = int_cell(bounds, c - 1, r);
    const uint32_t last = bounds->n_rows - 1;
    for (uint16_t i = 0; i + 2 < c; ++i) {
        const dop_data* key = keys[i];
        // In range mode a NULL key sorts above or below the bounds as null_mode says, and the
        // first NULL column decides.
        if (DOP_FLAG_IS_NULL(key->flag)) {
            *cmp = null_mode == PART_NULL_LAST ? 1 : -1;
            if (list_mode == 0)
                return 0;
            // In list mode row 0 tells whether a NULL entry exists. If not, the search is driven
            // upward until it meets an open bound; if so, it is driven down to row 0.
            if (!is_null_state(bound_state(bounds, i, 0))) {
                *cmp = 1;
                if (bound_state(bounds, i, r) == PART_BOUND_OPEN)
                    *found = 1;
            } else {
                *cmp = -1;
                if (r == 0) {
                    *cmp = 0;
                    *found = 1;
                }
            }
            return 0;
        }
        const uint8_t st = bound_state(bounds, i, r);
        // An open bound lies above any key that is not NULL, so this test must precede reading the
        // cell.
        if (st == PART_BOUND_OPEN) {
            *cmp = -1;
            return 0;
        }
        if (is_null_state(st)) {
            *cmp = 1;
            return 0;
        }
        // These flags stand for the ends of the value range, so the sign follows without looking
        // at the node's value.
        if (key->flag == DOP_FLAG_MAX || key->flag == DOP_FLAG_MIN) {
            *cmp = key->flag == DOP_FLAG_MAX ? 1 : -1;
            return 0;
        }
        colstr text{};
        const void* value = key_entry(key, bounds->types[i], &text);
        const sort2_cmp_fun f = sort2_simple_fun_search_ex(bounds->types[i]);
        const void* entry = bdta3_get_fld_ptr(bounds, r, i);
        if (value == nullptr || f == nullptr || entry == nullptr)
            return PART_NOT_FOUND;
        // The key is the first operand, so a positive result means it lies above the bound. Only
        // the sign is kept.
        const int32_t v = f(session, value, entry, 0);
        *cmp = v > 0 ? 1 : (v < 0 ? -1 : 0);
        // List mode decides on the first key column; the ones after it are not compared.
        if (list_mode != 0) {
            if (*cmp == 0)
                *found = 1;
            return 0;
        }
        if (*cmp != 0)
            return 0;
        // Reached only when each key column was equal. With four columns the last key is column 1,
        // and the bound kind now decides.
        if (i + 3 == c) {
            // Lookup kind 7 wants the following row, so on the last row it passes 4 and fails
            // rather than step outside the batch.
            if (kind == 1)
                return tuple4_cmp_with_bdta_low(found, row, r == last && op == 7 ? 4 : 2, op);
            if (kind == 0)
                return tuple4_cmp_with_bdta_low(found, row, r != last ? 3 : 4, op);
            return PART_NOT_FOUND;
        }
    }
    return 0;
}

// Answers the partition number stored in the bound row, not the row's index. NULL keys in range
// mode sort below the bounds here; the sibling lookup lets its caller choose.
int32_t tuple4_calc_list_and_range_ep_seqno(void* session, dop_data* const* keys, bdta* bounds,
                                            int32_t* seqno, uint32_t list_mode, uint16_t op)
{
    static const char* const kFunc = "tuple4_calc_list_and_range_ep_seqno";
    *seqno = -1;
    if (!lookup_ok(bounds, op))
        return fail(session, PART_NOT_FOUND, kFunc);
    Probe p{};
    if (const int32_t rc = probe(session, keys, bounds, list_mode, op, PART_NULL_FIRST, &p); rc < 0)
        return fail(session, rc, kFunc);
    const uint32_t n = bounds->n_rows;
    uint32_t row = kAbsent;
    switch (p.end) {
    case End::found:
        row = p.row;
        break;
    case End::above_last:
        // The key exceeds the last bound: lookup kinds 8 and 10 settle for the last row, the
        // others find nothing.
        if (op == 8 || op == 10)
            row = uint32_t(p.mid);
        break;
    case End::past_up:
    case End::past_down: {
        // Either way this is the first row whose bound lies above the key. For bounds 10, 20, 30,
        // key 15 ends going up with lo = 1, and key 25 ends going down with mid = 2.
        const int64_t at = p.end == End::past_up ? p.lo : p.mid;
        if (list_mode == 0)
            row = uint32_t(at);
        else if (last_is_default(bounds))
            row = n - 1;
        break;
    }
    }
    // Turns the row into the number held in the second-to-last column. A row not chosen and an
    // absent cell share one value, so a single test covers both.
    const uint32_t value = row != kAbsent ? int_cell(bounds, bounds->n_cols - 2, row) : kAbsent;
    if (value == kAbsent)
        return fail(session, PART_NOT_FOUND, kFunc);
    *seqno = int32_t(uint16_t(value));
    return 0;
}

int32_t tuple4_calc_sub_r_l_tab(void* session, dop_data* const* keys, bdta* bounds,
                                uint32_t list_mode, uint16_t* index, uint16_t op,
                                uint32_t null_mode)
{
    static const char* const kFunc = "tuple4_calc_sub_r_l_tab";
    *index = 0xFFFF;
    // Must come before lookup_ok, which would refuse 0xFFFF as an unknown lookup kind.
    if (op == 0xFFFF)
        op = 1;
    if (!lookup_ok(bounds, op))
        return fail(session, PART_NOT_FOUND, kFunc);
    Probe p{};
    if (const int32_t rc = probe(session, keys, bounds, list_mode, op, null_mode, &p); rc < 0)
        return fail(session, rc, kFunc);
    const int64_t last = int64_t(bounds->n_rows) - 1;
    const bool list = list_mode != 0;
    const bool wide = op == 8 || op == 10;
    // The row before the one compared last, held at 0 so that it never becomes the not-found
    // value.
    const int64_t below = p.mid == 0 ? 0 : p.mid - 1;
    int64_t row = -1;
    switch (p.end) {
    case End::found:
        // For ranges the comparison has already applied the lookup kind to row. For lists it has
        // not, so kind 8 steps down and kind 7 steps up here.
        if (!list)
            row = p.row;
        else if (op == 8)
            row = below;
        else if (op == 7) {
            // The next partition of the last one does not exist: the
            // caller's answer, not a failure of the lookup.
            if (p.mid == last)
                return PART_NOT_FOUND;
            row = p.mid + 1;
        } else
            row = p.mid;
        break;
    case End::above_last:
        if (wide)
            row = last;
        break;
    case End::past_up:
        // For ranges lo is the first bound above the key. For lists, kinds 1, 8 and 10 prefer the
        // default partition; without one, 8 and 10 take the entry just below the key and 1 finds
        // nothing.
        if (!list)
            row = p.lo;
        else if (op == 1 || wide)
            row = last_is_default(bounds) ? last : (wide ? p.mid : -1);
        else
            row = p.lo;
        break;
    case End::past_down:
        // Mirror of the case above, with the key just below mid. In a list 10, 20, 30 without a
        // default, key 25 stops at mid = 2: kinds 8 and 10 answer row 1, kinds 7 and 9 row 2.
        if (!list)
            row = p.mid;
        else if (op == 1 || wide)
            row = last_is_default(bounds) ? last : (wide ? below : -1);
        else
            row = p.mid;
        break;
    }
    // Row 0xFFFF is refused along with -1, because that index already means none in the answer.
    if (row < 0 || row >= 0xFFFF)
        return fail(session, PART_NOT_FOUND, kFunc);
    *index = uint16_t(row);
    return 0;
}

}  // extern "C"
