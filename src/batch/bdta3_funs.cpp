/* The per-class accessors of column data and the table that names them.
   The fixed-width classes follow one pattern (a state byte and a cell of
   the class's width) and differ only in how a set treats the states that
   carry no value; the string class keeps entries that point into the
   column's string space. */
#include "batch/bdta3_funs.h"

#include <array>
#include <cstring>

#include "base/event_log.h"
#include "base/halt.h"
#include "batch/bdta3.h"
#include "batch/bdta3_mem.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "scalar/mb_string.h"
#include "types/dta_var.h"
#include "types/ntype.h"

using ziz_batch::kOutOfMemory;
using ziz_batch::phys;

namespace {

// Reads, writes, copies and addresses single cells of column data through a table of four
// functions per storage class. A type code is mapped by kClassOf to a row of g_coldata_funs. The
// calls on batches and columns do not look at that map again but go through the funs pointer held
// by the column data. Reads and copy sources translate a logical row with phys, so a selector is
// honoured, while writes take the row as the physical index. String comparison, trimming and the
// integer array setters work beside the table on the same state bytes and cells.
constexpr const char* kFunsFile = "bdta3_funs.cpp";
constexpr int32_t kMsgRowBeyondSize = 46;

/* How a set treats the states without a value. */
enum class Kind { kInt, kFloat, kDec, kTime, kIv, kRowid };

// The row is a physical index. The product is taken in 64 bits, since 300 million rows of 16 bytes
// already exceed 32 bits.
uint8_t* value_cell(const coldata* d, uint32_t row, uint32_t width)
{
    return static_cast<uint8_t*>(d->values) + uint64_t{row} * width;
}

// W is the cell width and Off the place of the value inside the node. The state byte becomes the
// node's flag. Bytes are moved with memcpy because cells of 13 or 30 bytes do not keep the
// alignment of the types they hold.
template <uint32_t W, uint32_t Off, Kind K>
int32_t get_fixed(void* session, rt_memobj*, bdta_col* col, uint32_t row, dop_data* node)
{
    const coldata* d = col->data;
    const uint32_t p = phys(col, row);
    const uint8_t state = d->states[p];
    node->flag = state;
    auto* body = reinterpret_cast<uint8_t*>(node) + Off;
    // A null row identifier leaves the node's value bytes as they were. The other classes copy the
    // cell even for a null, so a reader must look at the flag first.
    if (K != Kind::kRowid || !DOP_FLAG_IS_NULL(state))
        std::memcpy(body, value_cell(d, p, W), W);
    if constexpr (K == Kind::kDec) {
        auto* x = reinterpret_cast<xdec*>(body);
        // Only a decimal that is not null and whose length lies outside 1 to XDEC_REC_MAX_LEN is
        // passed to the validation; the usual case costs two comparisons.
        if (!DOP_FLAG_IS_NULL(state) && (x->len == 0 || x->len > XDEC_REC_MAX_LEN))
            xdec_validate_for_calc(session, x, "bdta3_get_dec");
    }
    return 0;
}

// Writes to the physical row: the column's selector is not applied, unlike in get_fixed. The state
// is stored first and the cell then follows from it. The column's all_present mark is not changed
// here.
template <uint32_t W, uint32_t Off, Kind K>
int32_t set_fixed(void* session, rt_memobj*, bdta_col* col, uint32_t row, dop_data* node)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    const auto state = static_cast<uint8_t>(node->flag);
    d->states[row] = state;
    uint8_t* cell = value_cell(d, row, W);
    const auto* body = reinterpret_cast<const uint8_t*>(node) + Off;
    if constexpr (K == Kind::kRowid) {
        // Other states, null among them, leave the old bytes in the cell, matching get_fixed,
        // which does not read the cell of a null row identifier.
        if (state == DOP_FLAG_VALUE) {
            std::memcpy(cell, body, W);
        } else if (state == DOP_FLAG_NOVALUE) {
            const zqrd zero = zqrd_zero_create();
            std::memcpy(cell, &zero, W);
        }
        return 0;
    }
    // The node's bytes are copied whatever the state; the branches below then overwrite them for
    // states that carry no usable value.
    std::memcpy(cell, body, W);
    if constexpr (K == Kind::kInt) {
        // Integers are zeroed for the minimum and maximum markers too, whereas the floating and
        // interval classes do so for DOP_FLAG_NOVALUE alone.
        if (state == DOP_FLAG_NOVALUE || state == DOP_FLAG_MIN || state == DOP_FLAG_MAX)
            std::memset(cell, 0, W);
    } else if constexpr (K == Kind::kFloat || K == Kind::kIv) {
        if (state == DOP_FLAG_NOVALUE)
            std::memset(cell, 0, W);
    } else if constexpr (K == Kind::kTime) {
        if (state == DOP_FLAG_NOVALUE)
            zqtime_fill_empty(session, reinterpret_cast<zqtime*>(cell));
    } else if constexpr (K == Kind::kDec) {
        auto* x = reinterpret_cast<xdec*>(cell);
        if (state == DOP_FLAG_NOVALUE)
            xdec_fill_zero(x);
        // Runs after the zero fill, so for DOP_FLAG_NOVALUE it looks at the filled cell and not at
        // the bytes that came with the node.
        if (state != 0 && (x->len == 0 || x->len > XDEC_REC_MAX_LEN))
            xdec_validate_for_calc(session, x, "bdta3_set_dec");
    }
    return 0;
}

/* Copies cells even where the source has no value array when raw. */
template <uint32_t W, bool Raw>
int32_t cpy_fixed(void*, rt_memobj*, bdta_col* src, uint32_t first, bdta_col* dst,
                  uint32_t dst_row, const uint32_t* rows, uint32_t count)
{
    const coldata* sd = src->data;
    coldata* dd = dst->data;
    const bool values = Raw || sd->values != nullptr;
    // Without a row list and a selector the source rows lie side by side, so states and cells are
    // each moved as one block. The two ranges must not overlap, as memcpy requires.
    if (rows == nullptr && src->selector == nullptr) {
        std::memcpy(dd->states + dst_row, sd->states + first, count);
        if (values)
            std::memcpy(value_cell(dd, dst_row, W), value_cell(sd, first, W), uint64_t{count} * W);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The row list is applied first and the selector second. If rows[first + i] is 7 and the
        // selector maps 7 to 21, cell 21 is read. The target is always the physical row dst_row +
        // i.
        const uint32_t q = rows != nullptr ? rows[first + i] : first + i;
        const uint32_t p = phys(src, q);
        dd->states[dst_row + i] = sd->states[p];
        if (values)
            std::memcpy(value_cell(dd, dst_row + i, W), value_cell(sd, p, W), W);
    }
    return 0;
}

// Returns the address of the cell inside the column, not a copy, or null when the row has no
// value. With all_present set the state is not read at all, so code that stores a null must clear
// that mark.
template <uint32_t W>
void* ptr_fixed(bdta_col* col, uint32_t row)
{
    const uint32_t p = phys(col, row);
    if (col->all_present != 0 || col->data->states[p] == BDTA_STATE_VALUE)
        return value_cell(col->data, p, W);
    return nullptr;
}

/* B-tree pointers and row versions: raw bytes, no state word. */
template <uint32_t W>
int32_t get_raw(void*, rt_memobj*, bdta_col* col, uint32_t row, dop_data* node)
{
    // The bytes land at the very start of the node, over the place of its flag. The caller must
    // therefore not read a flag from a node filled this way.
    std::memcpy(node, value_cell(col->data, phys(col, row), W), W);
    return 0;
}

template <uint32_t W>
int32_t set_raw(void*, rt_memobj*, bdta_col* col, uint32_t row, dop_data* node)
{
    // The counterpart of get_raw: W bytes from the start of the node go to the physical row, and
    // the state array is not touched.
    std::memcpy(value_cell(col->data, row, W), node, W);
    return 0;
}

using ziz_batch::entry_of;

/* Shared by the copying and the borrowing string get. */
int32_t get_str_low(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                    dop_data* node, bool borrow)
{
    // Fills a string node in one of three ways: short text goes into the node itself, long text is
    // either pointed to or copied into memory from memobj. A node filled by pointing is valid only
    // as long as the column keeps that text in place.
    auto* n = reinterpret_cast<dop_nstr*>(node);
    const uint32_t p = phys(col, row);
    const uint8_t state = col->data->states[p];
    n->flag = state;
    // For a null only the flag and the owner are set; length and data keep whatever the node held
    // before.
    if (DOP_FLAG_IS_NULL(state)) {
        n->owner = nullptr;
        return 0;
    }
    const colstr* e = entry_of(col->data, p);
    n->len = e->len;
    n->n_blank = e->blanks;
    if (e->len <= NSTR_INLINE_LEN) {
        // An empty entry may have a null data pointer, as bdta3_set_str leaves it for
        // DOP_FLAG_NOVALUE, and memcpy must not be given one even for zero bytes.
        if (e->len > 0)
            std::memcpy(n->inline_data, e->data, e->len);
        n->data = n->inline_data;
    } else if (borrow) {
        n->data = const_cast<uint8_t*>(e->data);
        return 0;
    } else {
        auto* buf = static_cast<uint8_t*>(ziz_batch::mo_alloc(session, memobj, e->len, kFunsFile, __LINE__));
        // The flag and length are already set at this point, so on failure the node must not be
        // used; the return code tells.
        if (buf == nullptr) {
            ziz_batch::push(session, kOutOfMemory, "bdta3_get_str");
            return kOutOfMemory;
        }
        std::memcpy(buf, e->data, e->len);
        n->data = buf;
    }
    n->owner = nullptr;
    return 0;
}

// Marks type codes without a storage class. It is far above the highest row number, 11, so it
// cannot be taken for one.
constexpr uint32_t kNoClass = 0xFF;

/* Row of g_coldata_funs by type code, for codes 0 to 53. */
constexpr std::array<uint8_t, 54> kClassOf = [] {
    // Filled at compile time. Each number is a row index of g_coldata_funs, so the two must be
    // changed together: codes 9, 24 and 25 give 3, the decimal row with its 30-byte cells. A new
    // type code needs an entry here and, past 53, a longer array.
    std::array<uint8_t, 54> a{};
    for (auto& v : a)
        v = kNoClass;
    for (int c : {3, 5, 6, 7, 13, 29})
        a[c] = 0;
    a[8] = 1;
    for (int c : {0, 1, 2, 12, 17, 18, 19})
        a[c] = 2;
    for (int c : {9, 24, 25})
        a[c] = 3;
    a[10] = 4;
    a[11] = 5;
    for (int c : {14, 15, 16, 22, 23, 26, 27})
        a[c] = 6;
    a[20] = 7;
    a[21] = 8;
    a[28] = 9;
    a[52] = 10;
    a[53] = 11;
    return a;
}();

}  // namespace

namespace ziz_batch {

// Guards the setters of the fixed-width and string classes. A row equal to the capacity is already
// outside. Row and capacity are logged before the halt, since the halt message carries neither.
void check_row(const coldata* d, uint32_t row)
{
    if (row < d->capacity)
        return;
    elog_st_report(kMsgRowBeyondSize, 2, static_cast<int32_t>(row), static_cast<int32_t>(d->capacity));
    zq_sys_halt("bdta coldata access row beyond size", -1);
}

const coldata_funs* funs_of(uint32_t code)
{
    // The range test must come first, as it keeps larger codes from indexing past the table.
    // Callers have to expect null for a code without a class.
    if (code >= kClassOf.size() || kClassOf[code] == kNoClass)
        return nullptr;
    return &g_coldata_funs[kClassOf[code]];
}

// The class is recognised by its get function, so that function must stay unique to the string row
// of the table.
bool is_str_class(const coldata_funs* funs) { return funs != nullptr && funs->get == &bdta3_get_str; }

int32_t bin_cmp(void* session, const colstr* a, const colstr* b)
{
    uint32_t la = a->len;
    uint32_t lb = b->len;
    // An empty value sorts before any other, in each mode and before zero bytes are stripped. Even
    // under the MSSQL mode it is therefore less than a value made of a single zero byte.
    if (la == 0)
        return lb == 0 ? 0 : -1;
    if (lb == 0)
        return 1;
    if (dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_MSSQL) {
        // Trailing zero bytes do not count in this mode: 01 00 00 equals 01, and 00 equals 00 00.
        // Only the local lengths shrink; the entries stay as they are.
        while (la > 0 && a->data[la - 1] == 0)
            --la;
        while (lb > 0 && b->data[lb - 1] == 0)
            --lb;
        if (la == 0 || lb == 0)
            return la == lb ? 0 : (la == 0 ? -1 : 1);
    }
    const int r = std::memcmp(a->data, b->data, la < lb ? la : lb);
    if (r != 0)
        return r > 0 ? 1 : -1;
    // The common bytes are equal, so the shorter value comes first.
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

}  // namespace ziz_batch

extern "C" {

// Produces four ordinary functions per class that forward to the templates, so that the table and
// other code can name them. The name is pasted into each, and the width given here sets the stride
// used by the ptr function.
#define BDTA3_CLASS(name, get, set, cpy, width)                                                 \
    int32_t bdta3_get_##name(void* s, rt_memobj* m, bdta_col* c, uint32_t r, dop_data* n)       \
    {                                                                                           \
        return get(s, m, c, r, n);                                                              \
    }                                                                                           \
    int32_t bdta3_set_##name(void* s, rt_memobj* m, bdta_col* c, uint32_t r, dop_data* n)       \
    {                                                                                           \
        return set(s, m, c, r, n);                                                              \
    }                                                                                           \
    int32_t bdta3_cpy_##name(void* s, rt_memobj* m, bdta_col* x, uint32_t f, bdta_col* d,       \
                             uint32_t dr, const uint32_t* rows, uint32_t k)                     \
    {                                                                                           \
        return cpy(s, m, x, f, d, dr, rows, k);                                                 \
    }                                                                                           \
    void* bdta3_ptr_##name(bdta_col* c, uint32_t r) { return ptr_fixed<width>(c, r); }
// Template arguments contain commas, so each instantiation stands in parentheses; otherwise the
// preprocessor would split it into several macro arguments.
#define BDTA3_FIXED_CLASS(name, width, off, kind)                                               \
    BDTA3_CLASS(name, (get_fixed<width, off, kind>), (set_fixed<width, off, kind>),             \
                (cpy_fixed<width, false>), width)
#define BDTA3_RAW_CLASS(name, width)                                                            \
    BDTA3_CLASS(name, get_raw<width>, set_raw<width>, (cpy_fixed<width, true>), width)

// The numbers are cell width and value offset within the node: a datetime has 13 bytes from offset
// 4, a row identifier 16 bytes from offset 8. The widths must agree with the last member of the
// matching row in g_coldata_funs.
BDTA3_FIXED_CLASS(int, 4, 4, Kind::kInt)
BDTA3_FIXED_CLASS(int64, 8, 8, Kind::kInt)
BDTA3_FIXED_CLASS(dec, 30, 4, Kind::kDec)
BDTA3_FIXED_CLASS(float, 4, 4, Kind::kFloat)
BDTA3_FIXED_CLASS(double, 8, 8, Kind::kFloat)
BDTA3_FIXED_CLASS(datetime, 13, 4, Kind::kTime)
BDTA3_FIXED_CLASS(ivym, 12, 4, Kind::kIv)
BDTA3_FIXED_CLASS(ivdt, 24, 4, Kind::kIv)
BDTA3_FIXED_CLASS(rowid, 16, 8, Kind::kRowid)
BDTA3_RAW_CLASS(bt_p, 6)
BDTA3_RAW_CLASS(mvcc, 32)
#undef BDTA3_RAW_CLASS
#undef BDTA3_FIXED_CLASS
#undef BDTA3_CLASS

int32_t bdta3_get_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                      dop_data* node)
{
    return get_str_low(session, memobj, col, row, node, false);
}

int32_t bdta3_get_str2(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                       dop_data* node)
{
    return get_str_low(session, memobj, col, row, node, true);
}

// The row is physical and must be below the capacity. Its state is written before the text is
// stored, so after a failed store the row already carries the new state.
int32_t bdta3_set_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                      dop_data* node)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    const auto* n = reinterpret_cast<const dop_nstr*>(node);
    const auto state = static_cast<uint8_t>(n->flag);
    d->states[row] = state;
    colstr* e = entry_of(d, row);
    // A null keeps the old entry in place; its length and pointer are stale from then on and mean
    // nothing without a value state.
    if (state == DOP_FLAG_NULL || state == DOP_FLAG_NULL_EX)
        return 0;
    if (state == DOP_FLAG_NOVALUE) {
        e->len = e->blanks = 0;
        e->data = nullptr;
        return 0;
    }
    // The source follows the same length limit as get_str_low: up to NSTR_INLINE_LEN bytes are
    // taken from the node itself, longer text from its pointer.
    return ziz_batch::store_entry(session, memobj, d, e,
                                  n->len <= NSTR_INLINE_LEN ? n->inline_data : n->data, n->len,
                                  n->n_blank);
}

int32_t bdta3_cpy_str(void* session, rt_memobj* memobj, bdta_col* src, uint32_t first,
                      bdta_col* dst, uint32_t dst_row, const uint32_t* rows, uint32_t count)
{
    const coldata* sd = src->data;
    coldata* dd = dst->data;
    // Entries hold pointers to text, so they cannot be moved as a block as in cpy_fixed. Each one
    // is stored anew for the target column. If a row fails, the rows before it remain copied.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t q = rows != nullptr ? rows[first + i] : first + i;
        const uint32_t p = phys(src, q);
        const uint8_t state = sd->states[p];
        dd->states[dst_row + i] = state;
        // States other than these two copy no entry. The target's all_present mark is cleared, or
        // bdta3_ptr_str would hand out the stale entry as a value.
        if (state != DOP_FLAG_VALUE && state != DOP_FLAG_NOVALUE) {
            dst->all_present = 0;
            continue;
        }
        const colstr* se = entry_of(sd, p);
        colstr* de = entry_of(dd, dst_row + i);
        // A failed store matters only when there was text to keep; for an empty source the loop
        // simply goes on.
        if (ziz_batch::store_entry(session, memobj, dd, de, se->data, se->len, se->blanks) < 0 &&
            se->len > 0)
            return kOutOfMemory;
    }
    return 0;
}

void* bdta3_ptr_str(bdta_col* col, uint32_t row) { return ptr_fixed<BDTA_STR_ENTRY_LEN>(col, row); }

// The position of a row is its class number in kClassOf, so rows must not be reordered alone. Each
// holds get, set, copy, pointer and cell width. The address of a row also serves as the identity
// of its class.
extern const coldata_funs g_coldata_funs[BDTA_N_CLASSES] = {
    {&bdta3_get_int, &bdta3_set_int, &bdta3_cpy_int, &bdta3_ptr_int, 4},
    {&bdta3_get_int64, &bdta3_set_int64, &bdta3_cpy_int64, &bdta3_ptr_int64, 8},
    {&bdta3_get_str, &bdta3_set_str, &bdta3_cpy_str, &bdta3_ptr_str, 16},
    {&bdta3_get_dec, &bdta3_set_dec, &bdta3_cpy_dec, &bdta3_ptr_dec, 30},
    {&bdta3_get_float, &bdta3_set_float, &bdta3_cpy_float, &bdta3_ptr_float, 4},
    {&bdta3_get_double, &bdta3_set_double, &bdta3_cpy_double, &bdta3_ptr_double, 8},
    {&bdta3_get_datetime, &bdta3_set_datetime, &bdta3_cpy_datetime, &bdta3_ptr_datetime, 13},
    {&bdta3_get_ivym, &bdta3_set_ivym, &bdta3_cpy_ivym, &bdta3_ptr_ivym, 12},
    {&bdta3_get_ivdt, &bdta3_set_ivdt, &bdta3_cpy_ivdt, &bdta3_ptr_ivdt, 24},
    {&bdta3_get_rowid, &bdta3_set_rowid, &bdta3_cpy_rowid, &bdta3_ptr_rowid, 16},
    {&bdta3_get_bt_p, &bdta3_set_bt_p, &bdta3_cpy_bt_p, &bdta3_ptr_bt_p, 6},
    {&bdta3_get_mvcc, &bdta3_set_mvcc, &bdta3_cpy_mvcc, &bdta3_ptr_mvcc, 32},
};

int32_t bdta3_put_fld_data(void* session, bdta* batch, dop_data* node, rt_memobj* memobj,
                           uint32_t row, uint16_t col_no)
{
    return bdta3_col_put_fld_data(session, &batch->cols[col_no], node, memobj, row);
}

int32_t bdta3_col_put_fld_data(void* session, bdta_col* col, dop_data* node, rt_memobj* memobj,
                               uint32_t row)
{
    // The row goes to the setter unchanged and so means the physical row, even if the column has a
    // selector.
    return col->data->funs->set(session, memobj, col, row, node);
}

int32_t bdta3_get_fld_data(void* session, bdta* batch, rt_memobj* memobj, dop_data* node,
                           uint32_t row, uint16_t col_no)
{
    bdta_col* col = &batch->cols[col_no];
    return col->data->funs->get(session, memobj, col, row, node);
}

dop_data* bdta3_get_fld_data2(void* session, bdta* batch, rt_memobj*, dop_data* node,
                              uint32_t row, uint16_t col_no)
{
    /* Nothing is copied, so nothing is allocated. */
    return bdta3_col_get_fld_data2(session, &batch->cols[col_no], node, row);
}

dop_data* bdta3_col_get_fld_data2(void* session, bdta_col* col, dop_data* node, uint32_t row)
{
    coldata_get_fun get = col->data->funs->get;
    // The borrowing variant takes the place of the copying one for strings. This is what allows
    // the null memory object below, as that variant does not allocate. Long text then points into
    // the column.
    if (get == &bdta3_get_str)
        get = &bdta3_get_str2;
    get(session, nullptr, col, row, node);
    return node;
}

int32_t bdta3_cpy_fld_data(void* session, rt_memobj* memobj, bdta_col* src, uint32_t src_row,
                           bdta* batch, uint32_t dst_row, uint16_t col_no)
{
    bdta_col* dst = &batch->cols[col_no];
    // The target's class decides how the cells are read, so source and target must be of the same
    // class. The source row goes through the source's selector; the target row does not.
    return dst->data->funs->cpy(session, memobj, src, src_row, dst, dst_row, nullptr, 1);
}

void* bdta3_get_fld_ptr(bdta* batch, uint32_t row, uint16_t col_no)
{
    return bdta3_col_get_fld_ptr(&batch->cols[col_no], row);
}

void* bdta3_col_get_fld_ptr(bdta_col* col, uint32_t row) { return col->data->funs->ptr(col, row); }

dop_data* bdta3_get_str_data_with_max_len(void* session, bdta* batch, rt_memobj* memobj,
                                          dop_data* node, uint32_t row, uint16_t col_no)
{
    auto* n = reinterpret_cast<dop_nstr*>(node);
    // The node starts out as an empty null, which is what a row without a value returns. A null
    // result thus means only that the buffer could not be allocated.
    n->flag = 0;
    n->len = 0;
    n->data = n->inline_data;
    n->owner = nullptr;
    const auto* e = static_cast<const colstr*>(bdta3_get_fld_ptr(batch, row, col_no));
    if (e == nullptr)
        return node;
    n->flag = DOP_FLAG_VALUE;
    n->len = e->len;
    n->n_blank = e->blanks;
    if (e->len > NSTR_INLINE_LEN) {
        /* Never smaller than the text: a long binary value would not fit
           the fixed buffer. */
        uint32_t size = batch->types[col_no] == NTYPE_CLOB ? e->len : BDTA_MAX_STR_BUF;
        if (size < e->len)
            size = e->len;
        n->data = static_cast<uint8_t*>(ziz_batch::mo_alloc(session, memobj, size, kFunsFile, __LINE__));
        if (n->data == nullptr)
            return nullptr;
    }
    // Copies only the text itself; the blanks remain a count in the node, and the rest of a larger
    // buffer is not filled.
    if (e->len > 0)
        std::memcpy(n->data, e->data, e->len);
    return node;
}

// Compares the bytes both values have, and only if these are equal and the lengths differ lets
// dta_str_cmp_phase2 decide with the blank counts. At equal lengths blanks are ignored: "ab"
// equals "ab" with 3 blanks.
int32_t bdta3_colstr_cmp(void* session, const colstr* a, const colstr* b, uint16_t flags)
{
    const uint32_t n = a->len < b->len ? a->len : b->len;
    const int32_t c = zq_mbsncmp_with_flag_f(session, reinterpret_cast<const char*>(a->data),
                                             reinterpret_cast<const char*>(b->data), n, flags);
    if (c != 0)
        return c > 0 ? 1 : -1;
    if (a->len == b->len)
        return 0;
    return dta_str_cmp_phase2(session, a->data, a->len, a->blanks, b->data, b->len, b->blanks);
}

// Here blanks break the tie at equal lengths, so "ab" with 3 blanks is greater than plain "ab".
// Different lengths are left to bdta3_colstr_cmp, which passes the blank counts on.
int32_t bdta3_colstr_cmp_with_blank(void* session, const colstr* a, const colstr* b,
                                    uint16_t flags)
{
    if (a->len == b->len) {
        const int32_t c = zq_mbsncmp_with_flag_f(session, reinterpret_cast<const char*>(a->data),
                                                 reinterpret_cast<const char*>(b->data), a->len,
                                                 flags);
        if (c != 0)
            return c > 0 ? 1 : -1;
        return a->blanks == b->blanks ? 0 : (a->blanks > b->blanks ? 1 : -1);
    }
    return bdta3_colstr_cmp(session, a, b, flags);
}

int32_t bdta3_colbin_cmp(void* session, const colstr* a, const colstr* b, uint16_t)
{
    return ziz_batch::bin_cmp(session, a, b);
}

bdta3_colstr_cmp_fun bdta3_get_cmp_str_fun(void* session, uint16_t type_a, uint16_t type_b)
{
    const bool varchar = type_a == NTYPE_VARCHAR || type_b == NTYPE_VARCHAR;
    // Tested before the binary case, so where blanks are significant a VARCHAR on either side wins
    // over a binary type_a. For the binary comparison only type_a is looked at.
    if (varchar && ziz_types::blank_significant(session))
        return &bdta3_colstr_cmp_with_blank;
    if (type_a == NTYPE_BINARY || type_a == NTYPE_VARBINARY)
        return &bdta3_colbin_cmp;
    return &bdta3_colstr_cmp;
}

// The entry's data pointer must already be set, and length counts the bytes written there, blanks
// included. "ab" and 3 blanks with length 5 becomes length 2 and 3 blanks.
void bdta3_colstr_trim(colstr* entry, uint32_t length)
{
    const uint32_t blanks = length == 0 ? 0 : ziz_types::trailing_blanks(entry->data, length);
    entry->len = length - blanks;
    entry->blanks = blanks;
}

int32_t bdta3_colstr_trim_with_blank(void* session, bdta_col* col, uint32_t row, uint32_t length,
                                     uint32_t extra_blanks)
{
    coldata* d = col->data;
    colstr* e = entry_of(d, row);
    bdta3_colstr_trim(e, length);
    e->blanks += extra_blanks;
    // In Oracle mode an empty string is a null. A value made of blanks alone, such as length 0
    // with 3 blanks, stays a value. The all_present mark has to go with the state, because
    // ptr_fixed trusts it without reading the state.
    if (e->len == 0 && e->blanks == 0 &&
        dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_ORACLE &&
        d->states[row] == BDTA_STATE_VALUE) {
        d->states[row] = 0;
        col->all_present = 0;
    }
    return 0;
}

// Gathers: consecutive rows take the picked source elements. With first 10 and index 5, 2, row 10
// gets source[5] and row 11 gets source[2]. The caller must have room for count rows.
int32_t bdta3_set_int_with_arr(void*, rt_memobj*, bdta_col* col, uint32_t first,
                               const uint32_t* index, uint32_t count, const int32_t* source)
{
    coldata* d = col->data;
    for (uint32_t i = 0; i < count; ++i) {
        d->states[first + i] = BDTA_STATE_VALUE;
        std::memcpy(value_cell(d, first + i, 4), &source[index[i]], 4);
    }
    return 0;
}

// Scatters: each element keeps its own position. With base 10 and index 5, 2, row 15 gets
// source[5] and row 12 gets source[2]; rows not named by the index keep their state and value.
int32_t bdta3_scatter_set_int_with_arr(void*, rt_memobj*, bdta_col* col, uint32_t base,
                                       const uint32_t* index, uint32_t count,
                                       const int32_t* source)
{
    coldata* d = col->data;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = index[i];
        d->states[base + j] = BDTA_STATE_VALUE;
        std::memcpy(value_cell(d, base + j, 4), &source[j], 4);
    }
    return 0;
}

}  // extern "C"

bool bdta3_same_class(uint32_t a, uint32_t b)
{
    const coldata_funs* fa = ziz_batch::funs_of(a);
    // Codes without a class match nothing, not even themselves, because of the null test. Codes 3
    // and 13 both lead to row 0 and so match.
    return fa != nullptr && fa == ziz_batch::funs_of(b);
}
