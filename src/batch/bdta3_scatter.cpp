/* Scatter copies between column batches. Each storage class has its own
   members so the inner loops move fixed-width elements without a per-row
   dispatch; strings are copied deep into the destination's string space,
   so neither batch shares bytes with the other. */
#include "batch/bdta3_scatter.h"

#include <cstring>
#include <initializer_list>

#include "base/event_log.h"
#include "batch/bdta3.h"
#include "batch/bdta3_mem.h"
#include "scalar/mb_string.h"
#include "types/ntype.h"

using ziz_batch::kInternal;

namespace {

// Moves chosen rows of one column batch into another. A batch-level call works out how many rows
// fit, a column-level call settles the all-present word and picks a member by type code, and that
// member runs the one shared loop. The flavour tells the loop how to leave the states when a row
// fails. The batch-level scatter calls raise the destination's row count after the last column has
// succeeded, so a failed call leaves the old count standing. The remaining functions drop leading
// rows, copy whole batches and compare types and strings.
enum class Flavour { copy, append, base };

// W is the element width in bytes and Str chooses the deep string copy at compile time, so the
// fixed-width members contain no string path. The caller must have made sure that the destination
// has room for pos + n rows, because nothing here checks the capacity.
template <size_t W, bool Str>
int32_t scatter(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos, const bdta_col* src,
                const uint32_t* sel, uint32_t base, uint32_t n, Flavour f, const char* name)
{
    coldata* d = dst->data;
    const coldata* sd = src->data;
    auto* dv = static_cast<uint8_t*>(d->values);
    const auto* sv = static_cast<const uint8_t*>(sd->values);
    auto phys = [&](uint32_t i) {
        // A selection entry is a logical row number counted from base, and the source's own
        // selector then maps it to a physical row. With base 1000 an entry of 1005 means logical
        // row 5; if selector[5] is 9, physical row 9 is read. Entries below base would wrap
        // around, so they must not occur.
        const uint32_t r = sel[i] - base;
        return src->selector != nullptr ? uint32_t(src->selector[r]) : r;
    };
    auto put = [&](uint32_t i, uint32_t p) -> int32_t {
        if constexpr (Str) {
            return bdta3_colstr_copy(s, m, d, reinterpret_cast<colstr*>(dv) + pos + i,
                                     reinterpret_cast<const colstr*>(sv) + p);
        } else {
            std::memcpy(dv + W * (pos + i), sv + W * p, W);
            return 0;
        }
    };
    const bool all = src->all_present != 0;
    // The states are written even though the source is all present. A later append from a source
    // with nulls turns the destination's all-present word off, and from then on the states of
    // these earlier rows count.
    if (all && n > 0)
        std::memset(d->states + pos, 1, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = phys(i);
        if (!all) {
            d->states[pos + i] = sd->states[p];
            // An absent row gets its state but no value, so the destination's element keeps
            // whatever bytes it had. Readers must look at the state first.
            if (sd->states[p] == 0)
                continue;
        }
        // Only the string branch can fail here, the fixed-width one returns 0.
        if (const int32_t rc = put(i, p); rc < 0) {
            if (f == Flavour::copy) {
                // Clears the failing row and those after it, so that no state claims a value that
                // was not stored. With n = 10 and a failure at i = 4, the six states from pos + 4
                // on become 0.
                std::memset(d->states + pos + i, 0, n - i);
                if (all)
                    ziz_batch::push(s, rc, name);
            } else {
                if (!all)
                    d->states[pos + i] = 0;
                ziz_batch::push(s, rc, name);
            }
            return rc;
        }
    }
    return 0;
}

/* Storage class of a type code: the member index, or -1 for none. */
int member_of(uint16_t t)
{
    // The result indexes kCopy, kAppend and kBase, so these numbers must follow the order of
    // BDTA3_SCATTER_ROW: 0 is str, 1 is int, and so on up to 9 for rowid. A new storage class
    // needs a change in both places and a BDTA3_SCATTER_DEFINE line.
    switch (t) {
    case 0: case 1: case 2: case 12: case 17: case 18: case 19: return 0;
    case 3: case 5: case 6: case 7: case 13: case 29: return 1;
    case 8: return 2;
    case 9: case 24: case 25: return 3;
    case 10: return 4;
    case 11: return 5;
    case 14: case 15: case 16: case 22: case 23: case 26: case 27: return 6;
    case 20: return 7;
    case 21: return 8;
    case 28: return 9;
    default: return -1;
    }
}

int32_t bad_limit(void* s, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d",
                   "bdta3_append_with_site_ex", line);
    ziz_batch::push(s, kInternal, "bdta3_append_with_site_ex");
    return kInternal;
}

// Copies whole columns, so dst needs at least as many columns as src and room for its rows. The
// row count is set after the last column; on failure the columns already copied stay in dst for
// the caller to deal with.
int32_t copy_columns(void* s, rt_memobj* m, bdta* src, bdta* dst, const char* name)
{
    for (uint16_t i = 0; i < src->n_cols; ++i) {
        dst->cols[i].all_present = src->cols[i].all_present;
        dst->cols[i].attached = 0;
        if (const int32_t rc = bdta3_col_copy(s, m, &dst->cols[i], &src->cols[i], src->n_rows);
            rc < 0) {
            ziz_batch::push(s, rc, name);
            return rc;
        }
    }
    dst->n_rows = src->n_rows;
    return 0;
}

}  // namespace

namespace ziz_batch {

/* The rows are moved down inside the column's own allocations rather than
   by advancing its pointers: the header and the value array are freed by
   the addresses they were handed out at, so those must not change. Entries
   keep pointing at the same string bytes, so the string-space offsets stay
   as they are. The vacated tail is emptied so that no two rows name one
   text; a dropped row's text taken from the memory object has no other
   owner and is released here (only a memory object that frees can). */
void col_move_n_rows(void* s, rt_memobj* m, bdta_col* col, uint32_t n)
{
    coldata* d = col->data;
    if (d == nullptr || n == 0)
        return;
    const uint32_t cap = d->capacity;
    // Dropping more rows than the capacity empties the column: keep becomes 0 and the moves below
    // have no length.
    if (n > cap)
        n = cap;
    // The move covers the whole capacity because the column does not know how many rows are in
    // use. With capacity 100 and n = 30, rows 30 to 99 land at 0 to 69 and rows 70 to 99 are
    // cleared. These are physical rows; the selector and the batch's row count are left to the
    // caller.
    const uint32_t keep = cap - n;
    const coldata_funs* funs = d->values != nullptr ? d->funs : nullptr;
    if (is_str_class(funs)) {
        auto* e = static_cast<colstr*>(d->values);
        const auto* v = static_cast<const uint8_t*>(d->values);
        for (uint32_t r = 0; r < n; ++r) {
            // The string space lies in the same allocation as the entries, from str_start to
            // str_size. A text inside it is not a block of its own and must not be freed singly.
            const bool inside = e[r].data >= v + d->str_start && e[r].data < v + d->str_size;
            if (m != nullptr && d->states[r] != 0 && e[r].len != 0 && e[r].data != nullptr &&
                !inside)
                mo_free(s, m, e[r].data);
        }
    }
    // The ranges overlap whenever fewer than half of the rows are dropped, which memmove allows
    // and memcpy does not.
    std::memmove(d->states, d->states + n, keep);
    std::memset(d->states + keep, 0, n);
    if (funs != nullptr) {
        auto* v = static_cast<uint8_t*>(d->values);
        // The width is held in 64 bits so that the byte counts below are multiplied in 64 bits as
        // well.
        const uint64_t w = funs->step_len;
        std::memmove(v, v + w * n, w * keep);
        std::memset(v + w * keep, 0, w * n);
    }
}

}  // namespace ziz_batch

extern "C" {

// Stores the text through the destination column data, which provides the space for it, and
// carries the blank count along with the bytes.
int32_t bdta3_colstr_copy(void* s, rt_memobj* m, coldata* dst_data, colstr* dst,
                          const colstr* src)
{
    return ziz_batch::store_entry(s, m, dst_data, dst, src->data, src->len, src->blanks);
}

// Makes the three members of one class over the same loop. The copy writes from row 0, the append
// from pos, and the _ex3 form also subtracts base from each selection entry. The member's own name
// is passed along for the error stack.
#define BDTA3_SCATTER_DEFINE(cls, W, STR)                                                      \
    int32_t bdta3_col_scatter_copy_##cls(void* s, rt_memobj* m, bdta_col* dst,                 \
                                         const bdta_col* src, const uint32_t* sel, uint32_t n)  \
    {                                                                                          \
        return scatter<W, STR>(s, m, dst, 0, src, sel, 0, n, Flavour::copy,                    \
                               "bdta3_col_scatter_copy_" #cls);                                \
    }                                                                                          \
    int32_t bdta3_col_scatter_append_##cls(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos,  \
                                           const bdta_col* src, const uint32_t* sel,           \
                                           uint32_t n)                                         \
    {                                                                                          \
        return scatter<W, STR>(s, m, dst, pos, src, sel, 0, n, Flavour::append,                \
                               "bdta3_col_scatter_append_" #cls);                              \
    }                                                                                          \
    int32_t bdta3_col_scatter_append_##cls##_ex3(void* s, rt_memobj* m, bdta_col* dst,         \
                                                 uint32_t pos, const bdta_col* src,            \
                                                 const uint32_t* sel, uint32_t base,           \
                                                 uint32_t n)                                   \
    {                                                                                          \
        return scatter<W, STR>(s, m, dst, pos, src, sel, base, n, Flavour::base,               \
                               "bdta3_col_scatter_append_" #cls "_ex3");                       \
    }

// Each width must equal the distance between two elements in that class's value array, since the
// loop uses it both to find an element and to copy it.
BDTA3_SCATTER_DEFINE(str, sizeof(colstr), true)
BDTA3_SCATTER_DEFINE(int, 4, false)
BDTA3_SCATTER_DEFINE(int64, 8, false)
BDTA3_SCATTER_DEFINE(dec, 30, false)
BDTA3_SCATTER_DEFINE(float, 4, false)
BDTA3_SCATTER_DEFINE(double, 8, false)
BDTA3_SCATTER_DEFINE(datetime, 13, false)
BDTA3_SCATTER_DEFINE(iv_ym, 12, false)
BDTA3_SCATTER_DEFINE(iv_dt, 24, false)
BDTA3_SCATTER_DEFINE(rowid, 16, false)

typedef int32_t (*scatter_copy_fn)(void*, rt_memobj*, bdta_col*, const bdta_col*,
                                   const uint32_t*, uint32_t);
typedef int32_t (*scatter_append_fn)(void*, rt_memobj*, bdta_col*, uint32_t, const bdta_col*,
                                     const uint32_t*, uint32_t);
typedef int32_t (*scatter_base_fn)(void*, rt_memobj*, bdta_col*, uint32_t, const bdta_col*,
                                   const uint32_t*, uint32_t, uint32_t);

// The suffix names a helper macro rather than a function: copy_m with str becomes
// bdta3_col_scatter_copy_m(str), which expands on rescanning to bdta3_col_scatter_copy_str. The
// helpers can be defined further down because they are looked up when the row is used.
#define BDTA3_SCATTER_ROW(suffix)                                                             \
    {bdta3_col_scatter_##suffix(str), bdta3_col_scatter_##suffix(int),                         \
     bdta3_col_scatter_##suffix(int64), bdta3_col_scatter_##suffix(dec),                       \
     bdta3_col_scatter_##suffix(float), bdta3_col_scatter_##suffix(double),                    \
     bdta3_col_scatter_##suffix(datetime), bdta3_col_scatter_##suffix(iv_ym),                  \
     bdta3_col_scatter_##suffix(iv_dt), bdta3_col_scatter_##suffix(rowid)}
#define bdta3_col_scatter_copy_m(c) bdta3_col_scatter_copy_##c
#define bdta3_col_scatter_append_m(c) bdta3_col_scatter_append_##c
#define bdta3_col_scatter_base_m(c) bdta3_col_scatter_append_##c##_ex3

static const scatter_copy_fn kCopy[10] = BDTA3_SCATTER_ROW(copy_m);
static const scatter_append_fn kAppend[10] = BDTA3_SCATTER_ROW(append_m);
static const scatter_base_fn kBase[10] = BDTA3_SCATTER_ROW(base_m);

int32_t bdta3_col_scatter_copy(void* s, rt_memobj* m, bdta_col* dst, const bdta_col* src,
                               const uint32_t* sel, uint32_t n, uint16_t type)
{
    // A copy starts the column afresh, so the word is taken over from the source and the
    // destination's old value does not matter. A type without a member returns 0 with no row
    // copied, though the word has been set by then.
    dst->all_present = src->all_present;
    const int k = member_of(type);
    return k < 0 ? 0 : kCopy[k](s, m, dst, src, sel, n);
}

int32_t bdta3_col_scatter_append(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos,
                                 const bdta_col* src, const uint32_t* sel, uint32_t n,
                                 uint16_t type)
{
    // The column stays all present only if both the rows it has and the source are. One source
    // with nulls turns the word off, and later appends can't turn it on again.
    dst->all_present = dst->all_present != 0 && src->all_present != 0 ? 1 : 0;
    const int k = member_of(type);
    return k < 0 ? 0 : kAppend[k](s, m, dst, pos, src, sel, n);
}

int32_t bdta3_col_scatter_append_ex3(void* s, rt_memobj* m, bdta_col* dst, uint32_t pos,
                                     const bdta_col* src, const uint32_t* sel, uint32_t base,
                                     uint32_t n, uint16_t type)
{
    dst->all_present = dst->all_present != 0 && src->all_present != 0 ? 1 : 0;
    const int k = member_of(type);
    return k < 0 ? 0 : kBase[k](s, m, dst, pos, src, sel, base, n);
}

// Appends as many of the wanted rows as fit under limit and reports where the next call should go
// on in sel. With 900 rows present, 200 wanted and a limit of 1000, 100 rows are taken and
// next_start is start + 100. A full destination takes none and next_start equals start.
int32_t bdta3_append_with_site_ex(void* s, rt_memobj* m, bdta* src, uint32_t limit,
                                  uint32_t start, uint32_t wanted, const uint32_t* sel, bdta* dst,
                                  uint32_t* next_start)
{
    const uint64_t have = dst->n_rows;
    // The sum is formed in 64 bits so that it can't wrap. If the destination already holds more
    // rows than limit, the count turns negative and the call fails.
    const int64_t count = have + wanted > limit ? int64_t(limit) - int64_t(have) : int64_t(wanted);
    if (count < 0 || count > int64_t(limit))
        return bad_limit(s, __LINE__);
    const uint32_t n = uint32_t(count);
    *next_start = start + n;
    // Without source columns there is nothing to copy, but the row count still advances.
    if (n == 0 || src->n_cols == 0) {
        dst->n_rows += n;
        return 0;
    }
    for (uint16_t i = 0; i < src->n_cols; ++i) {
        // An empty destination uses the copy, which sets the all-present word from the source. An
        // append would combine it with a value left over from earlier rows.
        const int32_t rc =
            have == 0
                ? bdta3_col_scatter_copy(s, m, &dst->cols[i], &src->cols[i], sel + start, n,
                                         dst->types[i])
                : bdta3_col_scatter_append(s, m, &dst->cols[i], uint32_t(have), &src->cols[i],
                                           sel + start, n, dst->types[i]);
        if (rc < 0) {
            ziz_batch::push(s, rc, "bdta3_append_with_site_ex");
            return rc;
        }
    }
    dst->n_rows = uint32_t(have) + n;
    return 0;
}

int32_t bdta3_scatter_append(void* s, rt_memobj* m, bdta* src, uint32_t start, bdta* dst,
                             uint32_t pos, uint32_t limit, const uint32_t* sel, uint32_t sel_len,
                             uint32_t* out_count)
{
    // Returns before out_count is written, so the caller must give it a starting value.
    if (src->n_rows <= start)
        return 0;
    // Both differences are unsigned: start must not exceed sel_len, and dst must not hold more
    // rows than limit. With sel_len 50, start 20 and room for 10, n is 10. Room is measured from
    // the row count, not from pos, so the caller has to keep the two in step.
    const uint32_t left = sel_len - start, room = limit - dst->n_rows;
    const uint32_t n = left < room ? left : room;
    *out_count = n;
    for (uint16_t i = 0; i < dst->n_cols; ++i) {
        const int32_t rc = bdta3_col_scatter_append(s, m, &dst->cols[i], pos, &src->cols[i],
                                                    sel + start, n, dst->types[i]);
        if (rc < 0) {
            ziz_batch::push(s, rc, "bdta3_scatter_append");
            return rc;
        }
    }
    dst->n_rows += n;
    return 0;
}

// Works like bdta3_scatter_append but touches just the columns listed in cols, which are numbered
// alike in both batches. The row count grows for the whole batch, so the caller must fill the
// unlisted columns itself.
int32_t bdta3_scatter_append_for_model(void* s, rt_memobj* m, bdta* src, uint32_t start,
                                       bdta* dst, uint32_t pos, uint32_t limit,
                                       const uint32_t* sel, uint32_t sel_len,
                                       uint32_t* out_count, uint16_t n_cols,
                                       const uint16_t* cols)
{
    if (src->n_rows <= start)
        return 0;
    const uint32_t left = sel_len - start, room = limit - dst->n_rows;
    const uint32_t n = left < room ? left : room;
    *out_count = n;
    for (uint16_t k = 0; k < n_cols; ++k) {
        const uint16_t c = cols[k];
        if (const int32_t rc = bdta3_col_scatter_append(s, m, &dst->cols[c], pos, &src->cols[c],
                                                        sel + start, n, dst->types[c]);
            rc < 0)
            return rc;
    }
    dst->n_rows += n;
    return 0;
}

// The result is a logical row, found by mapping each row to its physical place before reading its
// state. It is n when no row has a value or n is 0.
uint32_t bdta3_col_get_first_not_null_line(void*, const bdta_col* col, uint32_t n)
{
    for (uint32_t r = 0; r < n; ++r)
        if (col->data->states[ziz_batch::phys(col, r)] != 0)
            return r;
    return n;
}

void bdta3_col_move_n_rows(bdta_col* col, uint16_t n)
{
    // No memory object is passed, so texts of dropped rows that lie outside the string space are
    // not freed by this call.
    ziz_batch::col_move_n_rows(nullptr, nullptr, col, n);
}

int32_t bdta3_copy(void* s, rt_memobj* m, bdta* src, bdta* dst)
{
    bdta3_clear(s, m, dst);
    return copy_columns(s, m, src, dst, "bdta3_copy");
}

// The capacity must be at least the source's row count, as that many rows are copied. A failure
// after the batch was created frees it again, and *out is written only on success.
int32_t bdta3_clone(void* s, rt_memobj* m, bdta* src, bdta** out, uint32_t capacity)
{
    bdta* b = bdta3_create(s, m, src->n_cols, src->types);
    if (b == nullptr) {
        ziz_batch::push(s, ziz_batch::kOutOfMemory, "bdta3_clone");
        return ziz_batch::kOutOfMemory;
    }
    for (uint16_t i = 0; i < src->n_cols; ++i) {
        if (const int32_t rc = bdta3_col_data_create_low(s, m, &b->cols[i], src->types[i], capacity);
            rc < 0) {
            bdta3_free2(s, m, b);
            ziz_batch::push(s, rc, "bdta3_clone");
            return rc;
        }
    }
    if (const int32_t rc = copy_columns(s, m, src, b, "bdta3_clone"); rc < 0) {
        bdta3_free2(s, m, b);
        return rc;
    }
    *out = b;
    return 0;
}

int32_t bdta3_fields_contain_blob(const bdta* batch, const uint16_t* cols, uint16_t n)
{
    // With a null cols the whole batch is examined and n is ignored.
    const uint16_t count = cols != nullptr ? n : batch->n_cols;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t t = batch->types[cols != nullptr ? cols[i] : i];
        if (t == NTYPE_BLOB || t == NTYPE_CLOB)
            return 1;
    }
    return 0;
}

int32_t bdta3_plsql_type_is_same(uint16_t a, uint16_t b)
{
    if (a == b)
        return 1;
    auto in = [](uint16_t t, std::initializer_list<uint16_t> set) {
        for (uint16_t x : set)
            if (x == t)
                return true;
        return false;
    };
    // The first family that contains a decides: b must be in the same one. A type outside these
    // families matches only itself, which the first test has handled.
    for (auto set : {std::initializer_list<uint16_t>{NTYPE_CHAR, NTYPE_VARCHAR2, NTYPE_VARCHAR},
                     {NTYPE_BINARY, NTYPE_VARBINARY},
                     {NTYPE_BIT, NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT},
                     {NTYPE_DEC, NTYPE_DEC_INT32, NTYPE_DEC_INT64},
                     {NTYPE_DATETIME, NTYPE_DATETIME2},
                     {NTYPE_DATETIME_TZ, NTYPE_DATETIME2_TZ}})
        if (in(a, set))
            return in(b, set) ? 1 : 0;
    return 0;
}

int32_t bdta3_colstr_is_equ_cs_with_blank(void*, const colstr* a, const colstr* b)
{
    // The blank count is part of the comparison, so the same three bytes with 0 and with 2 blanks
    // are unequal.
    if (a->len != b->len || a->blanks != b->blanks)
        return 0;
    // Empty texts are settled before memcmp, so their data pointers are not passed to it.
    return a->len == 0 || std::memcmp(a->data, b->data, a->len) == 0 ? 1 : 0;
}

int32_t bdta3_colstr_is_equ_with_blank(void* s, const colstr* a, const colstr* b, uint16_t flags)
{
    // The byte lengths must match before flags come into play, so texts of different length are
    // unequal whatever the flags say.
    if (a->len != b->len || a->blanks != b->blanks)
        return 0;
    if (a->len == 0)
        return 1;
    return zq_mbsncmp_with_flag_f(s, reinterpret_cast<const char*>(a->data),
                                  reinterpret_cast<const char*>(b->data), a->len, flags) == 0
               ? 1
               : 0;
}

}  // extern "C"
