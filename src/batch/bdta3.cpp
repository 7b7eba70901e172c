/* The column batch and its column data: creation by storage class, the
   bump-allocated string space of string columns (frozen at its first
   overflow, after which texts come from the memory object one by one),
   borrowing, copying, appending, deleting the last row, clearing and
   freeing. */
#include "batch/bdta3.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/event_log.h"
#include "base/procinfo.h"
#include "batch/bdta3_mem.h"
#include "types/ntype.h"

using ziz_batch::hands_out_cleared;
using ziz_batch::kOutOfMemory;
using ziz_batch::mo_alloc;
using ziz_batch::mo_free;
using ziz_batch::push;

namespace {

// Manages column batches: one block holds a batch's header, types and columns, while each column's
// data has a header block followed in memory by its state bytes, plus a separate values block. For
// string columns the values block starts with one entry per row and continues with a space from
// which texts are taken upwards. Once a text does not fit, str_used is set to str_size and later
// non-empty texts come from the memory object. Appending, row deletion and freeing all read that
// mark to tell who owns a text. Freeing relies on texts having been taken in row order, so rows
// should be filled from first to last.
constexpr const char* kBdta3File = "bdta3.cpp";

// Rounds up to a multiple of 8: 13 becomes 16 and 16 stays 16.
constexpr uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Header, types and columns share one allocation, so a single mo_free releases them. With three
// columns the types take 6 bytes and the column array starts 8 bytes after them, which keeps its
// pointers aligned.
bdta* create_batch(void* session, rt_memobj* memobj, uint16_t n_cols, const uint16_t* types,
                   bool block_clear)
{
    const uint64_t types_at = align8(sizeof(bdta));
    const uint64_t cols_at = align8(types_at + 2ull * n_cols);
    const uint64_t size = cols_at + uint64_t{n_cols} * sizeof(bdta_col);
    auto* block = static_cast<uint8_t*>(mo_alloc(session, memobj, size, kBdta3File, __LINE__));
    if (block == nullptr)
        return nullptr;
    auto* b = reinterpret_cast<bdta*>(block);
    b->reserved = 0;
    b->n_cols = n_cols;
    b->n_rows = 0;
    b->types = reinterpret_cast<uint16_t*>(block + types_at);
    b->cols = reinterpret_cast<bdta_col*>(block + cols_at);
    if (n_cols > 0)
        std::memcpy(b->types, types, 2u * n_cols);
    // The two modes differ only in how the columns start out: cleared as a block, or four fields
    // set one by one. Clearing is skipped when the memory object already hands out zeroed memory.
    if (block_clear) {
        if (!hands_out_cleared(memobj))
            std::memset(b->cols, 0, uint64_t{n_cols} * sizeof(bdta_col));
    } else {
        for (uint32_t i = 0; i < n_cols; ++i) {
            b->cols[i].all_present = 0;
            b->cols[i].attached = 0;
            b->cols[i].selector = nullptr;
            b->cols[i].data = nullptr;
        }
    }
    return b;
}

/* The header with its state bytes, placed in the slot; null on failure. */
coldata* new_header(void* session, rt_memobj* memobj, bdta_col* col, uint32_t capacity)
{
    auto* d = static_cast<coldata*>(
        mo_alloc(session, memobj, sizeof(coldata) + uint64_t{capacity}, kBdta3File, __LINE__));
    // Stored before the null test, so a failed allocation leaves a null pointer in the slot rather
    // than a stale one.
    col->data = d;
    if (d == nullptr)
        return nullptr;
    col->all_present = 0;
    col->attached = 0;
    col->selector = nullptr;
    d->funs = nullptr;
    d->capacity = capacity;
    d->str_used = d->str_size = d->str_freed = d->str_start = 0;
    d->states = reinterpret_cast<uint8_t*>(d + 1);
    d->values = nullptr;
    d->recreated = 0;
    return d;
}

void clear_states(rt_memobj* memobj, coldata* d)
{
    if (!hands_out_cleared(memobj))
        std::memset(d->states, 0, d->capacity);
}

/* String class: entries, then extra bytes of string space. */
int32_t make_str_values(void* session, rt_memobj* memobj, coldata* d, uint64_t extra)
{
    const uint64_t start = uint64_t{d->capacity} * BDTA_STR_ENTRY_LEN;
    const uint64_t size = start + extra;
    // The offsets in coldata have 32 bits, so a larger block is reported as out of memory instead
    // of being cut down.
    if (size > UINT32_MAX)
        return kOutOfMemory;
    // Used space starts right behind the entries. With extra 0, str_used equals str_size at once:
    // the column is born frozen, and its non-empty texts come from the memory object.
    d->str_start = d->str_used = static_cast<uint32_t>(start);
    d->str_size = static_cast<uint32_t>(size);
    d->values = mo_alloc(session, memobj, size > 0 ? size : 1, kBdta3File, __LINE__);
    return d->values == nullptr ? kOutOfMemory : 0;
}

// On an error after new_header the header stays in the slot, so cleanup can still reach it there.
// With clear_str_states false, and for types outside the string class, the states are not cleared,
// so the caller must set a row's state before reading it.
int32_t create_low(void* session, rt_memobj* memobj, bdta_col* col, uint16_t type,
                   uint32_t capacity, bool clear_str_states, const char* name)
{
    coldata* d = new_header(session, memobj, col, capacity);
    if (d == nullptr)
        return kOutOfMemory;
    const coldata_funs* funs = ziz_batch::funs_of(type);
    // A type without functions keeps its header and states but gets no values; only NTYPE_CLASS is
    // an error.
    if (funs == nullptr) {
        if (type == NTYPE_CLASS) {
            push(session, BDTA_ERR_CLASS_FORBIDDEN, name);
            return BDTA_ERR_CLASS_FORBIDDEN;
        }
        return 0;
    }
    d->funs = funs;
    if (ziz_batch::is_str_class(funs)) {
        if (clear_str_states)
            clear_states(memobj, d);
        return make_str_values(session, memobj, d, uint64_t{capacity} * BDTA_STR_SPACE_PER_ROW);
    }
    d->values = mo_alloc(session, memobj, capacity > 0 ? uint64_t{capacity} * funs->step_len : 1,
                         kBdta3File, __LINE__);
    return d->values == nullptr ? kOutOfMemory : 0;
}

// The range starts at str_start, so addresses within the entry array do not count. A true result
// means the text must not be passed to mo_free on its own.
bool inside_space(const coldata* d, const uint8_t* p)
{
    const auto* v = static_cast<const uint8_t*>(d->values);
    return p >= v + d->str_start && p < v + d->str_size;
}

// Equality is an unambiguous mark because bdta3_col_space_alloc never fills the space exactly: it
// demands that str_used + length stay below str_size. Non-string columns have 0 in both fields and
// also answer true, so callers rule them out first.
bool frozen(const coldata* d) { return d->str_used == d->str_size; }

colstr* entries(coldata* d) { return static_cast<colstr*>(d->values); }

}  // namespace

namespace ziz_batch {

// Does not touch the row's state; the caller sets it. On failure the entry has its length but a
// null data pointer, so the row must not be marked as holding a value.
int32_t store_entry(void* session, rt_memobj* memobj, coldata* data, colstr* entry,
                    const uint8_t* bytes, uint32_t length, uint32_t blanks)
{
    entry->len = length;
    entry->blanks = blanks;
    uint8_t* p = bdta3_col_space_alloc(session, memobj, data, length);
    entry->data = p;
    if (p == nullptr)
        return kOutOfMemory;
    if (length > 0)
        std::memmove(p, bytes, length);
    return 0;
}

}  // namespace ziz_batch

extern "C" {

bdta* bdta3_create(void* session, rt_memobj* memobj, uint16_t n_cols, const uint16_t* types)
{
    return create_batch(session, memobj, n_cols, types, true);
}

bdta* bdta3_create_without_zero_cols(void* session, rt_memobj* memobj, uint16_t n_cols,
                                     const uint16_t* types)
{
    return create_batch(session, memobj, n_cols, types, false);
}

bdta* bdta3_create_with_col_data(void* session, rt_memobj* memobj, uint16_t n_cols,
                                 const uint16_t* types, uint32_t capacity)
{
    // The columns are cleared first, so those not yet reached when a creation fails have null
    // data.
    bdta* b = bdta3_create(session, memobj, n_cols, types);
    if (b == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < n_cols; ++i) {
        if (bdta3_col_data_create_low(session, memobj, &b->cols[i], types[i], capacity) < 0)
            return nullptr;
    }
    return b;
}

int32_t bdta3_col_data_create_low(void* session, rt_memobj* memobj, bdta_col* col, uint16_t type,
                                  uint32_t capacity)
{
    return create_low(session, memobj, col, type, capacity, true, "bdta3_col_data_create_low");
}

int32_t bdta3_col_data_create_low2(void* session, rt_memobj* memobj, bdta_col* col,
                                   uint16_t type, uint32_t capacity)
{
    return create_low(session, memobj, col, type, capacity, false, "bdta3_col_data_create_low2");
}

// The type argument is ignored: every column is handled as VARCHAR, with a string space of fixed
// size whatever the capacity.
int32_t bdta3_col_data_create_for_fldr(void* session, rt_memobj* memobj, bdta_col* col,
                                       uint16_t, uint32_t capacity)
{
    coldata* d = new_header(session, memobj, col, capacity);
    if (d == nullptr)
        return kOutOfMemory;
    d->funs = ziz_batch::funs_of(NTYPE_VARCHAR);
    clear_states(memobj, d);
    // Must follow new_header, which resets all_present to 0.
    col->all_present = 1;
    return make_str_values(session, memobj, d, BDTA_FLDR_STR_SPACE);
}

// Reserves less than the low variants. String columns get entries but no space, and of the other
// types only the three named below get values; the rest succeed with values left null. The states
// are cleared in every case.
int32_t bdta3_col_data_shell_create(void* session, rt_memobj* memobj, bdta_col* col,
                                    uint16_t type, uint32_t capacity)
{
    coldata* d = new_header(session, memobj, col, capacity);
    if (d == nullptr)
        return kOutOfMemory;
    clear_states(memobj, d);
    const coldata_funs* funs = ziz_batch::funs_of(type);
    if (funs == nullptr) {
        if (type == NTYPE_CLASS) {
            push(session, BDTA_ERR_CLASS_FORBIDDEN, "bdta3_col_data_shell_create");
            return BDTA_ERR_CLASS_FORBIDDEN;
        }
        return 0;
    }
    d->funs = funs;
    if (ziz_batch::is_str_class(funs))
        return make_str_values(session, memobj, d, 0);
    if (type == NTYPE_DEC_INT32 || type == NTYPE_DEC_INT64 || type == NTYPE_ROWID) {
        d->values = mo_alloc(session, memobj, capacity > 0 ? uint64_t{capacity} * funs->step_len : 1,
                             kBdta3File, __LINE__);
        return d->values == nullptr ? kOutOfMemory : 0;
    }
    return 0;
}

// Shares the source's data without copying, so the source must outlive this column. The attached
// mark keeps bdta3_free2 and bdta3_clear from releasing it. The selector comes from the argument;
// the source's own is not taken over.
bdta_col* bdta3_col_attach(bdta* batch, uint16_t col_no, bdta_col* src, uint16_t* selector)
{
    bdta_col* col = &batch->cols[col_no];
    col->all_present = 0;
    col->attached = 1;
    col->selector = selector;
    col->data = src->data;
    const uint16_t type = batch->types[col_no];
    if (type == NTYPE_CLASS)
        return col;
    const coldata_funs* want = ziz_batch::funs_of(type);
    const coldata_funs* have = src->data != nullptr ? src->data->funs : nullptr;
    // Compares the get and cpy functions rather than the table addresses, so two types with
    // different tables but the same access functions are compatible. Missing functions on either
    // side count as a mismatch.
    if (want != nullptr && have != nullptr && want->get == have->get && want->cpy == have->cpy)
        return col;
    // A mismatch ends the process: it is logged, printed and flushed before err_none, and no
    // return value follows that call.
    elog_report_ex(ELOG_WARNING,
                   "unexpected datatype, expect datatype[%d], col_attached[%d], actual col step "
                   "len[%d]",
                   type, static_cast<int32_t>(src->attached),
                   have != nullptr ? static_cast<int32_t>(have->step_len) : 0);
    aq_fprintf_inner(stderr, "Server internal error at %s:%u\n", "dta/bdta3", 4001u);
    aq_fprintf_inner(stderr, "System Halt!\n");
    std::fflush(stderr);
    err_none();
}

// The destination must already have data. Plain columns are copied as blocks; attached or selected
// ones go through cpy, because their rows need not lie in storage order.
int32_t bdta3_col_copy(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                       uint32_t count)
{
    dst->all_present = src->all_present;
    coldata* dd = dst->data;
    coldata* sd = src->data;
    const coldata_funs* funs = dd->funs;
    if (src->attached != 0 || src->selector != nullptr)
        return funs->cpy(session, memobj, src, 0, dst, 0, nullptr, count);
    const bool str = ziz_batch::is_str_class(funs);
    // The block path takes count * BDTA_STR_ENTRY_LEN as the start of the string space, which
    // holds for both columns only when count equals both capacities.
    if (str && !(count == sd->capacity && count == dd->capacity))
        return funs->cpy(session, memobj, src, 0, dst, 0, nullptr, count);
    std::memcpy(dd->states, sd->states, count);
    // Columns without values carry only states, which are already copied.
    if (funs == nullptr || sd->values == nullptr || dd->values == nullptr)
        return 0;
    // For strings this copies the entries too, and their pointers still lead to the source's texts
    // until the loop below replaces them.
    std::memcpy(dd->values, sd->values, uint64_t{count} * funs->step_len);
    if (!str)
        return 0;
    /* Two standard string columns of one capacity: the used space moves as
       one block and the entries are rebased onto it. */
    const uint32_t start = count * BDTA_STR_ENTRY_LEN;
    auto* dv = static_cast<uint8_t*>(dd->values);
    const auto* sv = static_cast<const uint8_t*>(sd->values);
    // Taking over str_used needs a destination space of the same size: the bytes must fit, and a
    // frozen source then yields a frozen copy, which is what later makes its separate texts get
    // freed.
    if (sd->str_used > start)
        std::memcpy(dv + start, sv + start, sd->str_used - start);
    dd->str_used = sd->str_used;
    colstr* de = entries(dd);
    const colstr* se = entries(sd);
    for (uint32_t r = 0; r < count; ++r) {
        if (sd->states[r] != BDTA_STATE_VALUE)
            continue;
        if (inside_space(sd, se[r].data)) {
            // Keeps the distance from the start of the values block: a text 4100 bytes into the
            // source lies 4100 bytes into the copy.
            de[r].data = dv + (se[r].data - sv);
            continue;
        }
        // An empty text owns no memory, so it is pointed at the start of the space instead of
        // being allocated.
        if (se[r].len == 0) {
            de[r].data = dv + dd->str_start;
            continue;
        }
        // A text outside the space has its own allocation and gets a second one, so that each
        // column frees only its own.
        auto* p = static_cast<uint8_t*>(mo_alloc(session, memobj, se[r].len, kBdta3File, __LINE__));
        if (p == nullptr) {
            // Rows from r on may still point at the source's texts. Clearing their states keeps a
            // later free of the destination from releasing memory that the source owns.
            std::memset(dd->states + r, 0, dd->capacity - r);
            push(session, kOutOfMemory, "bdta3_col_copy");
            return kOutOfMemory;
        }
        std::memcpy(p, se[r].data, se[r].len);
        de[r].data = p;
    }
    return 0;
}

int32_t bdta3_col_append(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                         uint32_t count, uint32_t dst_row)
{
    return bdta3_col_append_ex(session, memobj, dst, src, count, 0, dst_row);
}

int32_t bdta3_col_append_ex(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                            uint32_t count, uint32_t src_row, uint32_t dst_row)
{
    // At row 0 the destination's old mark says nothing about the new content, so the source's is
    // taken; further on both parts must have it.
    dst->all_present = dst_row == 0 ? src->all_present : (dst->all_present & src->all_present);
    return dst->data->funs->cpy(session, memobj, src, src_row, dst, dst_row, nullptr, count);
}

// Repeats one source row count times, one cpy call per copy. After a failure the copies already
// made stay in place.
int32_t bdta3_col_append_from_one_row(void* session, rt_memobj* memobj, bdta_col* dst,
                                      bdta_col* src, uint32_t src_row, uint32_t count,
                                      uint32_t dst_row)
{
    dst->all_present = dst_row == 0 ? src->all_present : (dst->all_present & src->all_present);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t rc =
            dst->data->funs->cpy(session, memobj, src, src_row, dst, dst_row + i, nullptr, 1);
        if (rc < 0) {
            push(session, rc, "bdta3_col_append_from_one_row");
            return rc;
        }
    }
    return 0;
}

// Appends at most as many rows as fit below row_limit: with 90 rows, a limit of 100 and 25 wanted,
// 10 are taken. The count is not checked against the source's remaining rows, so wanted must not
// exceed them.
int32_t bdta3_append_low(void* session, rt_memobj* memobj, bdta* dst, uint32_t row_limit,
                         bdta* src, const uint16_t* col_map, uint32_t src_row, uint32_t wanted,
                         uint32_t* out_count)
{
    // Returns without writing out_count, so the caller should set it to 0 beforehand.
    if (src_row >= src->n_rows)
        return 0;
    const uint32_t room = row_limit > dst->n_rows ? row_limit - dst->n_rows : 0;
    const uint32_t k = wanted < room ? wanted : room;
    *out_count = k;
    for (uint32_t i = 0; i < dst->n_cols; ++i) {
        // The map is indexed by destination column and gives the source column; null pairs equal
        // positions.
        bdta_col* from = &src->cols[col_map != nullptr ? col_map[i] : i];
        const int32_t rc =
            bdta3_col_append_ex(session, memobj, &dst->cols[i], from, k, src_row, dst->n_rows);
        if (rc < 0) {
            push(session, rc, "bdta3_append_low");
            return rc;
        }
    }
    // Raised only after the last column succeeded, so a failed append leaves the row count as it
    // was.
    dst->n_rows += k;
    return 0;
}

int32_t bdta3_append(void* session, rt_memobj* memobj, bdta* dst, uint32_t row_limit, bdta* src,
                     uint32_t src_row, uint32_t wanted, uint32_t* out_count)
{
    return bdta3_append_low(session, memobj, dst, row_limit, src, nullptr, src_row, wanted,
                            out_count);
}

// Releases the columns the batch owns and then its block. It needs the true n_rows, because that
// decides which separately allocated texts are found.
void bdta3_free2(void* session, rt_memobj* memobj, bdta* batch)
{
    if (batch == nullptr)
        return;
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        bdta_col* col = &batch->cols[i];
        if (col->attached != 0 || col->data == nullptr)
            continue;
        bdta3_coldata_free(session, memobj, col->data, batch->n_rows);
    }
    mo_free(session, memobj, batch);
}

// Releases only the batch block; column data is left alone and must be released elsewhere.
void bdta3_free(void* session, rt_memobj* memobj, bdta* batch)
{
    if (batch != nullptr)
        mo_free(session, memobj, batch);
}

// The order matters: separate texts are found through the entries in values, and values through
// the header.
void bdta3_coldata_free(void* session, rt_memobj* memobj, coldata* data, uint32_t n_rows)
{
    if (ziz_batch::is_str_class(data->funs))
        bdta3_coldata_str_free(session, memobj, data, n_rows);
    mo_free(session, memobj, data->values);
    mo_free(session, memobj, data);
}

// Empties the string space and frees texts allocated outside it. Without a freeze every text lies
// in the space, so resetting the offsets is enough; states and entries then keep their old
// content.
void bdta3_coldata_str_free(void* session, rt_memobj* memobj, coldata* data, uint32_t n_rows)
{
    // A str_size of 0 marks a non-string column, so callers may pass any column that has data.
    if (data->str_size == 0 || data->values == nullptr)
        return;
    // Read before str_used is reset, since the reset normally removes the mark.
    const bool was_frozen = frozen(data);
    data->str_used = data->str_start;
    data->str_freed = 0;
    if (!was_frozen)
        return;
    /* Texts were taken in row order: the rows behind the last text inside
       the space are those whose texts came from the memory object. */
    uint32_t rows = n_rows != 0 ? n_rows
                                : (data->str_size - data->str_start) / BDTA_STR_SPACE_PER_ROW;
    if (rows > data->capacity)
        rows = data->capacity;
    colstr* e = entries(data);
    bool released = false;
    for (uint32_t r = rows; r-- > 0;) {
        /* An empty text in a frozen space points at the space's start
           without having been taken from it: it proves nothing about the
           rows before it. */
        if (data->states[r] == 0 || e[r].len == 0)
            continue;
        if (inside_space(data, e[r].data)) {
            // With a known count, the first text inside the space proves that earlier ones are
            // inside too. With an unknown count, rows past the filled ones may hold leftovers from
            // an earlier use, so the walk stops only after something was released.
            if (n_rows != 0 || released)
                break;
            continue;
        }
        mo_free(session, memobj, e[r].data);
        data->states[r] = 0;
        e[r].data = nullptr;
        released = true;
    }
}

// Makes the batch reusable while keeping its allocations. The strings must be released before
// n_rows is set to 0, as the count steers that release. Attached columns stay attached and their
// data is not touched.
void bdta3_clear(void* session, rt_memobj* memobj, bdta* batch)
{
    if (batch == nullptr)
        return;
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        bdta_col* col = &batch->cols[i];
        col->all_present = 0;
        if (col->attached == 0 && col->data != nullptr && col->data->str_size != 0)
            bdta3_coldata_str_free(session, memobj, col->data, batch->n_rows);
    }
    batch->reserved = 0;
    batch->n_rows = 0;
}

void bdta3_col_clear_ex(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                        uint32_t count)
{
    if (col->attached != 0 || col->data == nullptr)
        return;
    // Starting at row 0 resets the whole string space, so count must cover all rows in use; texts
    // of rows beyond it would lose their place.
    if (first == 0) {
        bdta3_coldata_str_free(session, memobj, col->data, count);
        return;
    }
    // Comparing r - first with count avoids the sum first + count, which could wrap in 32 bits.
    for (uint32_t r = first; r - first < count && r < col->data->capacity; ++r)
        bdta3_col_space_free(session, memobj, col->data, r);
}

void bdta3_delete_last_row(void* session, rt_memobj* memobj, bdta* batch)
{
    if (batch->n_rows == 0)
        return;
    const uint32_t r = batch->n_rows - 1;
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        coldata* d = batch->cols[i].data;
        if (!ziz_types::has_nstr_payload(batch->types[i]) || d == nullptr || d->values == nullptr ||
            d->states[r] == 0)
            continue;
        d->states[r] = 0;
        const colstr& e = entries(d)[r];
        // The last row's text was the last one taken, so giving back its length moves str_used to
        // where that text began.
        if (!frozen(d)) {
            if (d->str_used - d->str_start >= e.len)
                d->str_used -= e.len;
        } else if (inside_space(d, e.data)) {
            // The last row lies inside a frozen space, so no later text needs the mark any more.
            // Moving str_used back to the text's offset, say from 5200 to 5000, thaws the space.
            // An empty text is skipped because it points at str_start and would discard the texts
            // of earlier rows.
            if (e.len > 0)
                d->str_used =
                    static_cast<uint32_t>(e.data - static_cast<const uint8_t*>(d->values));
        } else if (e.len > 0) {
            mo_free(session, memobj, e.data);
        }
    }
    batch->n_rows = r;
}

int32_t bdta3_is_empty(const bdta* batch) { return batch->n_rows == 0 ? 1 : 0; }

// Returns the place for a text without writing it, or null when the memory object has no room. The
// caller stores length and pointer in the entry.
uint8_t* bdta3_col_space_alloc(void* session, rt_memobj* memobj, coldata* data, uint32_t length)
{
    auto* v = static_cast<uint8_t*>(data->values);
    // With str_size 1000 and str_used 990, a length of 9 fits and a length of 10 does not, as it
    // would reach str_size. The 64-bit sum cannot wrap.
    if (uint64_t{data->str_used} + length < data->str_size) {
        uint8_t* p = v + data->str_used;
        data->str_used += length;
        return p;
    }
    // An empty text needs no memory, so it neither freezes the space nor causes an allocation.
    if (length == 0)
        return v + data->str_start;
    // Freezing sends later short texts to the memory object even if they would fit in the
    // remainder. That keeps texts inside the space in front of those outside, the order
    // bdta3_coldata_str_free depends on.
    data->str_used = data->str_size;
    return static_cast<uint8_t*>(mo_alloc(session, memobj, length, kBdta3File, __LINE__));
}

// Releases one row's text in any order. The cleared state makes a second call for the same row do
// nothing.
void bdta3_col_space_free(void* session, rt_memobj* memobj, coldata* data, uint32_t row)
{
    if (data->str_used == 0 || data->states[row] == 0)
        return;
    colstr& e = entries(data)[row];
    if (!inside_space(data, e.data)) {
        if (e.len != 0 && e.data != nullptr)
            mo_free(session, memobj, e.data);
    } else if (!frozen(data)) {
        data->str_freed += e.len;
        // Single holes are not reused; only when everything taken has been freed does the space
        // start over. With str_start 1000 and texts of 10 and 20 bytes, str_used is 1030 and the
        // reset comes when str_freed reaches 30. In a frozen space nothing is counted.
        if (data->str_used == data->str_start + data->str_freed) {
            data->str_used = data->str_start;
            data->str_freed = 0;
        }
    }
    data->states[row] = 0;
    e.len = 0;
    e.data = nullptr;
}

// Empties the row's string entries but leaves n_rows and the other columns alone; a str_used of 0
// filters out non-string columns.
void bdta3_row_space_free(void* session, rt_memobj* memobj, bdta* batch, uint32_t row)
{
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        coldata* d = batch->cols[i].data;
        if (d != nullptr && d->str_used != 0)
            bdta3_col_space_free(session, memobj, d, row);
    }
}

}  // extern "C"
