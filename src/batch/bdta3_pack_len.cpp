/* Size estimates of batches: the element sizes of a row, the bound of a
   packed block for a run of rows (which every packer checks its block
   against), the with-site length, the average row size and the rows that
   fit a memory budget. */
#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "scalar/xdec.h"
#include "types/ntype.h"

namespace {

using ziz_batch::PackRows;

/* Bytes per value of a fixed element form; 0 for the forms that depend on
   the value (strings, binaries, extended decimals). */
uint32_t fixed_wire_len(uint32_t code, uint32_t ex, uint32_t rowid_form, bool with_site)
{
    switch (code) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
    case NTYPE_BOOLEAN:
    case NTYPE_NULL:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 8;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        // In the extended form a decimal's size depends on its digits, so 0 sends column_len to
        // its per-value loop.
        return ex != 0 ? 0 : 28;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        return with_site ? 13 : 12;
    case NTYPE_INTERVAL_YM:
        return 12;
    case NTYPE_INTERVAL_DT:
    case NTYPE_MVCC:
        return 24;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return 13;
    case NTYPE_ROWID:
        return rowid_form == BDTA_ROWID_FORM_FULL ? 12 : 8;
    case NTYPE_BTR_POINTER:
        return 6;
    default:
        return 0;
    }
}

bool str_form(uint32_t code)
{
    /* Other codes without a fixed form carry no bytes. */
    return code <= NTYPE_VARCHAR || code == NTYPE_BLOB || code == NTYPE_BINARY ||
           code == NTYPE_VARBINARY || code == NTYPE_CLOB;
}

// Gives an upper bound, not the exact size. One flag byte per row is counted even for an
// all-present column, where the plain reader finds none. Ten INT rows, all present, count 4 + 10 +
// 40 = 54 bytes, although the plain layout needs 44.
uint64_t column_len(const bdta* batch, uint16_t c, uint32_t first, uint32_t n,
                    const uint32_t* list, uint32_t ex, uint32_t rowid_form, bool with_site)
{
    const bdta_col* col = &batch->cols[c];
    const uint32_t code = batch->types[c];
    uint64_t len = 4 + uint64_t{n};
    const PackRows rows{col, list, first};
    const uint32_t w = fixed_wire_len(code, ex, rowid_form, with_site);
    if (w != 0) {
        if (col->all_present != 0)
            return len + uint64_t{w} * n;
        for (uint32_t i = 0; i < n; ++i)
            len += rows.present(i) ? w : 0;
        return len;
    }
    const bool dec = code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
    // A code with neither a fixed nor a string form adds just its flags, and its values are not
    // touched.
    if (!dec && !str_form(code))
        return len;
    for (uint32_t i = 0; i < n; ++i) {
        if (!rows.present(i))
            continue;
        const uint32_t p = rows.phys(i);
        if (dec) {
            const auto* x = static_cast<const xdec*>(col->data->values) + p;
            // A length word and then the record bytes. Absent rows were skipped above because they
            // put nothing on the wire.
            len += 4 + uint64_t{x->len};
        } else {
            // A blank count and a length word come before the text. The blanks are sent as a
            // number, so they add no bytes of their own.
            len += 8 + uint64_t{static_cast<const colstr*>(col->data->values)[p].len};
        }
    }
    return len;
}

// Saturates instead of wrapping, so a batch past 4 GiB still compares as too large for a 32-bit
// limit.
uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

constexpr uint32_t kStrSpacePerRow = 48;
constexpr uint32_t kStrOverhead = 56;

}  // namespace

namespace ziz_batch {

bool pack_run_ok(const bdta* batch, uint32_t first, uint32_t n, const uint32_t* list)
{
    if (n > BDTA_PACK_MAX_ROWS)
        return false;
    // Without a list the rows are physical and contiguous. The sum is taken in 64 bits so that a
    // first near the 32-bit limit cannot wrap round and pass.
    if (list == nullptr)
        return uint64_t{first} + n <= batch->n_rows;
    // With a list, first is a position in the list and not a row number. The caller must supply at
    // least first + n entries; their contents are what is checked here.
    for (uint32_t i = 0; i < n; ++i)
        if (list[first + i] >= batch->n_rows)
            return false;
    return true;
}

}  // namespace ziz_batch

extern "C" {

uint32_t bdta3_calc_single_row_size(const bdta* batch)
{
    uint32_t sum = 0;
    for (uint16_t c = 0; c < batch->n_cols; ++c)
        sum += ntype_get_bdta_len_low(batch->types[c]);
    return sum;
}

uint32_t bdta3_calc_size(const bdta* batch)
{
    return batch->n_rows * bdta3_calc_single_row_size(batch);
}

uint32_t bdta3_get_byte_len_low_ex(const bdta* batch, uint32_t first, uint32_t n,
                                   const uint32_t* list, uint32_t ex, uint32_t rowid_form)
{
    const uint64_t cols = batch->n_cols;
    // Header, a two-byte type code per column and, in the extended layout, a four-byte offset per
    // column.
    uint64_t len = BDTA_PKG_HDR_LEN + 2 * cols + (ex != 0 ? 4 * cols : 0);
    // An empty run still carries the four-byte all-present word of each column. Three plain
    // columns give the header plus 6 + 12 bytes.
    if (n == 0)
        return clamp32(len + 4 * cols);
    for (uint16_t c = 0; c < batch->n_cols; ++c)
        len += column_len(batch, c, first, n, list, ex, rowid_form, false);
    return clamp32(len);
}

uint32_t bdta3_get_byte_len_low(const bdta* batch, uint32_t first, uint32_t n,
                                const uint32_t* list)
{
    return bdta3_get_byte_len_low_ex(batch, first, n, list, 0, BDTA_ROWID_FORM_FULL);
}

uint32_t bdta3_get_byte_len(const bdta* batch)
{
    return batch == nullptr ? 0 : bdta3_get_byte_len_low(batch, 0, batch->n_rows, nullptr);
}

uint32_t bdta3_get_byte_len_with_site_ex(const bdta* batch, uint32_t first, uint32_t n,
                                         const uint32_t* list)
{
    // Unlike the plain length, which still counts header and column words for an empty run, this
    // answers 0.
    if (n == 0)
        return 0;
    uint64_t len = BDTA_PKG_HDR_LEN + 2 * uint64_t{batch->n_cols};
    for (uint16_t c = 0; c < batch->n_cols; ++c)
        len += column_len(batch, c, first, n, list, 0, BDTA_ROWID_FORM_FULL, true);
    return clamp32(len);
}

uint32_t bdta3_get_byte_len_with_site(const bdta* batch, uint32_t first, uint32_t n,
                                      uint32_t* out_rows)
{
    if (out_rows != nullptr)
        *out_rows = n;
    return bdta3_get_byte_len_with_site_ex(batch, first, n, nullptr);
}

uint32_t bdta3_calc_avg_row_size(const bdta* batch)
{
    if (batch == nullptr || batch->n_rows == 0 || batch->n_cols == 0)
        return 0;
    uint64_t sum = 0;
    for (uint16_t c = 0; c < batch->n_cols; ++c) {
        const bdta_col* col = &batch->cols[c];
        const coldata* d = col->data;
        if (d == nullptr)
            continue;
        const uint32_t code = batch->types[c];
        if (code > NTYPE_VARCHAR) {
            sum += ntype_get_bdta_len_low(code);
            continue;
        }
        const uint64_t s = d->str_size > d->str_start ? d->str_size - d->str_start : 0;
        // While the string space still has room, the average comes from the space and not from the
        // texts: s is split into slots of at least 48 bytes. With s = 100 there are k = 2 slots,
        // so 50 is added; below 48 nothing is.
        if (d->str_used < d->str_size) {
            const uint64_t k = s / kStrSpacePerRow;
            sum += k == 0 ? 0 : s / k;
            continue;
        }
        /* The space ran out: rows past it took their own allocations. */
        uint64_t bytes = 0;
        uint64_t extra = 0;
        bool over = false;
        const PackRows rows{col, nullptr, 0};
        for (uint32_t i = 0; i < batch->n_rows; ++i) {
            if (!rows.present(i))
                continue;
            const uint32_t len = static_cast<const colstr*>(d->values)[rows.phys(i)].len;
            // Texts count against the space until their running sum passes s. That text and the
            // later ones count as separate allocations with 56 bytes of overhead.
            if (!over) {
                bytes += len;
                if (bytes > s) {
                    over = true;
                    extra += len + kStrOverhead;
                }
            } else {
                extra += len + kStrOverhead;
            }
        }
        // Once over, the whole space is charged plus the extras. With s = 100 and lengths 60, 50
        // and 20, extra is 106 + 76 = 182 and the average (100 + 182) / 3 = 94.
        sum += over ? (s + extra) / batch->n_rows : bytes / batch->n_rows;
    }
    return clamp32(sum);
}

uint32_t bdta3_calc_rows_by_size(const void* desc, uint16_t n_cols, uint32_t row_size,
                                 uint64_t budget, uint32_t kind)
{
    if (desc == nullptr || n_cols == 0)
        return 0;
    // Fixed cost of a batch, with the two bytes per column rounded up to a multiple of 8. Three
    // columns give 40 + 8 + 240 = 288.
    const uint64_t fixed = 40 + ((2 * uint64_t{n_cols} + 7) & ~uint64_t{7}) + 80 * uint64_t{n_cols};
    const uint64_t row = uint64_t{row_size} + n_cols + (kind == 5 || kind == 11 ? 4 : 0);
    // A budget below the fixed cost must leave here, since the unsigned subtraction below would
    // wrap to a huge row count.
    if (row == 0 || budget < fixed)
        return 1;
    const uint64_t rows = (budget - fixed) / row;
    // At least one row is answered, so a caller can make progress with a tiny budget. With three
    // columns, a row size of 20 and a budget of 1000, the result is 712 / 23 = 30.
    return rows == 0 ? 1 : clamp32(rows);
}

}  // extern "C"
