/* Fetching row sets of a result into the bound buffers: the position
   arithmetic of every orientation against the cursor's total row count,
   the filling of the row-buffer form (the batch form has its own), and
   closing a result set on the client and, while the server still holds
   rows of it, on the server. Rows not in memory are asked for by the
   cursor's row access while the buffers are filled. */
#include "statement/zpi_fetch.h"

#include <cstring>

#include "client/api_trace.h"
#include "client/zpi_attr.h"
#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_frame.h"
#include "convert/conv_fetch_text.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_outparam.h"
#include "protocol/simple_cmds.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_col_enc.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_fill_bdta.h"
#include "statement/zpi_lob_fetch.h"
#include "statement/zpi_lob_lctr.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"
#include "types/ntype.h"

namespace {

using ziz::stmt::add_rec;
using ziz::stmt::bind_offset;
using ziz::stmt::is_lob;
using ziz::stmt::kBookmarkLen;
using ziz::stmt::kInvalidBuffer;
using ziz::stmt::kNoPair;
using ziz::stmt::kNullLen;

constexpr uint16_t kFcodeQuery = 1;
constexpr int32_t kInvalidOp = -70021;
constexpr int32_t kFetchType = -70055;
constexpr int32_t kBadBookmark = -70059;
constexpr int32_t kNotInBuf = -70061;
// Positive, unlike the negative error codes above: it is written as a warning record beside a row
// set that is still delivered, and turns plain success into success with info.
constexpr int32_t kCursorConflict = 70013;
constexpr int32_t kStackCols = 32;

/* A filled column as the row-buffer filling sees it, worked out once per
   filling: its records, and for a column whose values go straight through
   a converter (no LOB, no locator handle, no decryption) the converter
   picked for its types and the steps between its bound elements. */
struct ColPlan {
    zpi_ad_rec* rec;
    const zpi_ird_rec* ird;
    bool filled; /* bound, with a description */
    bool plain;
    /* Bound element 0 (bind offset added) of each array, none without the
       array; the steps of zpi_get_nth_row_ad_data_ptr. */
    uint8_t* data;
    uint8_t* ind;
    uint8_t* oct;
    uint8_t* written;
    bool one_cell; /* indicator and octet length in one cell */
    int64_t data_step;
    int64_t len_step;
    int64_t buf_len;
    // The record's own formats. ZoneHold passes the address of this member to the conversion
    // context, so the plans have to stay in place as long as a hold is in use.
    zpi_rec_dtfmt own;
    zpi_d2c_pick pick;
};

uint8_t* base_of(void* array, int64_t offset)
{
    // A missing array stays null whatever the offset; adding the offset to null would give an
    // address that passes the later null tests and gets written to.
    return array == nullptr ? nullptr : static_cast<uint8_t*>(array) + offset;
}

/* The plans of the filled columns, on the stack up to 32. */
struct ColPlans {
    ColPlan stack[kStackCols];
    // Points into the object itself until make() needs more room. A copied object would point into
    // the stack array of the other one, or free the same block twice, hence the deleted copies.
    ColPlan* col = stack;
    uint16_t n = 0;
    ColPlans() = default;
    ColPlans(const ColPlans&) = delete;
    ColPlans& operator=(const ColPlans&) = delete;
    ~ColPlans()
    {
        if (col != stack)
            di_free(&zpi_mem_mgmt, col);
    }
    // Works out one plan per column, numbered from 1 in the descriptors and from 0 in col. False
    // means that the memory for more than 32 plans was not to be had; the plans may not be used
    // then.
    bool make(zpi_stmt* stmt, uint16_t columns, int64_t offset)
    {
        n = columns;
        if (n > kStackCols) {
            col = static_cast<ColPlan*>(di_malloc(&zpi_mem_mgmt, n * sizeof *col, __FILE__, __LINE__));
            if (col == nullptr)
                return false;
        }
        const zpi_desc* ard = stmt->cur_ard;
        // Fenced columns leave the plain path only while the connection has this mode on. Without
        // it their stored bytes go straight through the converter like those of other columns.
        const bool decrypting = stmt->con->fe_mode != 0;
        for (uint16_t k = 1; k <= n; ++k) {
            ColPlan& c = col[k - 1];
            // Clears the plan first, since allocated memory holds arbitrary bytes. A column
            // skipped below thus keeps plain false, which is what makes ZoneHold pass over it and
            // its possibly missing record.
            c = ColPlan{};
            c.rec = zpi_desc_ad_rec(ard, k);
            c.ird = zpi_desc_ird_rec(&stmt->ird, k);
            c.filled = c.rec != nullptr && c.rec->bound == 1 && c.ird != nullptr;
            if (!c.filled)
                continue;
            const int16_t ctype = c.rec->desc_type.concise_type;
            // Decides which path each value takes: fill_plain with the converter picked here, or
            // fill_value, which may need the server, a locator or a key and works without the
            // hold.
            c.plain = ctype != ZSQL_C_LOB_HANDLE && !is_lob(c.ird) && !(c.ird->id.is_fenc != 0 && decrypting);
            c.buf_len = static_cast<int64_t>(c.rec->desc_type.octet_length);
            /* The steps of zpi_get_nth_row_ad_data_ptr. */
            if (ard->bind_type == 0) {
                // Column-wise binding: each array is packed by itself. With a 20-byte buffer, row
                // 3 has its data at base + 60 and its length at base + 24.
                c.data_step = c.buf_len;
                c.len_step = static_cast<int64_t>(sizeof(int64_t));
            } else {
                // Row-wise binding: bind_type is the size of the application's row structure. With
                // 48, row 3 has its data at base + 144, and its lengths too unless ind_bind_type
                // gives them a step of their own.
                c.data_step = static_cast<int64_t>(ard->bind_type);
                c.len_step = static_cast<int64_t>(ard->ind_bind_type != 0 ? ard->ind_bind_type : ard->bind_type);
            }
            c.data = base_of(c.rec->data_ptr, offset);
            c.ind = base_of(c.rec->indicator_ptr, offset);
            c.oct = base_of(c.rec->octet_length_ptr, offset);
            c.written = base_of(c.rec->written_len_ptr, offset);
            // The null test matters: two missing arrays also compare equal, but there is no cell
            // to write straight into.
            c.one_cell = c.ind != nullptr && c.ind == c.oct;
            c.own = zpi_rec_dtfmt{c.rec->dt_fmt.fmt, c.rec->dt_fmt2.fmt};
            // The choice of converter depends on the column type, the C type and the buffer
            // length, which stay the same for all rows of one filling, so it is made once here.
            zpi_dtype2ctype_pick(&c.ird->id.dtype, ctype, c.buf_len, &c.pick);
        }
        return true;
    }
};

/* The session's date-time formats attached to the conversion contexts of
   the plain columns, with the connection's format lock held for reading
   from the first plain conversion of a block of rows to the last: taken
   once for the block, not for every value. It is let go before anything
   that may exchange with the server (the next block of rows, a LOB, a
   locator, a column key) or attach the formats itself. */
class ZoneHold {
public:
    // Takes no lock yet. A filling whose values are all null or go through fill_value never
    // reaches take() and leaves the lock alone.
    ZoneHold(zpi_con* con, ColPlans& cols) : con_(con), cols_(cols) {}
    ZoneHold(const ZoneHold&) = delete;
    ZoneHold& operator=(const ZoneHold&) = delete;
    ~ZoneHold() { drop(); }
    void take()
    {
        // Called before each plain conversion, so from the second value of a block on it costs one
        // test.
        if (held_)
            return;
        zpi_rw_lock_r(&con_->fmt_lock);
        // Attaches all plain columns at once, not just the one about to be converted, because
        // held_ stands for the whole set and the next column will not attach itself.
        for (uint16_t k = 0; k < cols_.n; ++k) {
            ColPlan& c = cols_.col[k];
            if (c.plain)
                zpi_fill_dynamic_zone_info(&c.rec->zone, con_, &c.own);
        }
        held_ = true;
    }
    void drop()
    {
        if (!held_)
            return;
        // The contexts are emptied while the lock is still held; once it is released another
        // thread may change the formats they refer to.
        for (uint16_t k = 0; k < cols_.n; ++k)
            if (cols_.col[k].plain)
                zpi_clear_dynamic_zone_info(&cols_.col[k].rec->zone);
        zpi_rw_unlock_r(&con_->fmt_lock);
        held_ = false;
    }

private:
    zpi_con* con_;
    ColPlans& cols_;
    bool held_ = false;
};

/* Bound element r of an array, none without the array. */
template <typename T>
T* element_at(uint8_t* base, uint64_t r, int64_t step)
{
    // The step counts bytes and has nothing to do with the size of T: with row-wise binding it is
    // the size of a whole row structure.
    return base == nullptr ? nullptr : reinterpret_cast<T*>(base + static_cast<int64_t>(r) * step);
}

/* A value converted into its bound element by the picked converter, the
   record's context holding the session's formats, its lengths written by
   lengths(full, written): 0, 1 after a warning (its record written),
   or a negative row error whose record the caller writes. */
template <typename PutLengths>
[[gnu::always_inline]] inline int32_t convert_into(zpi_stmt* stmt, const zpi_d2c_pick& pick, const zpi_ird_rec* ird,
                                                   zpi_ad_rec* rec, const uint8_t* value, int32_t len, void* data,
                                                   int64_t buf_len, uint16_t column, int64_t row_pos,
                                                   PutLengths lengths)
{
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype_by_pick(&pick, &ird->id.dtype, value, static_cast<uint32_t>(len), data,
                                               buf_len, &rec->zone, &used, &written, &full);
    // A failed conversion leaves before lengths() is called, so the indicator and length cells of
    // the row keep what they held.
    if (rc < 0)
        return rc;
    lengths(full, written);
    // Both success codes count as clean. Every other code that gets here is positive, a warning
    // such as the converter reports with a delivered value, and is folded into 1 once recorded.
    if (rc == ZPI_RC_OK || rc == 0)
        return 0;
    add_rec(stmt, rc, column, row_pos);
    return 1;
}

/* The lengths of bound row r as zpi_set_ind_oct_len writes them, the
   usual binding (indicator and octet length in one cell) written
   straight. */
void plan_lengths(const ColPlan& c, uint64_t r, int64_t length, int64_t second)
{
    const int64_t at = static_cast<int64_t>(r) * c.len_step;
    if (!c.one_cell) {
        zpi_set_ind_oct_len(length, second, element_at<int64_t>(c.ind, r, c.len_step),
                            element_at<int64_t>(c.oct, r, c.len_step), element_at<int64_t>(c.written, r, c.len_step));
        return;
    }
    // Copied bytewise because the cell's address comes from the application's base, offset and
    // step, and need not be aligned for a 64-bit store.
    std::memcpy(c.ind + at, &length, sizeof length);
    if (c.written != nullptr)
        std::memcpy(c.written + at, &second, sizeof second);
}

/* One value of a plain column, as fill_value would fill it: 0, 1 after
   a warning (its record written), or a negative row error whose record
   the caller writes. */
int32_t fill_plain(zpi_stmt* stmt, const ColPlan& c, uint64_t r, const uint8_t* value, int32_t len, uint16_t column,
                   int64_t row_pos, ZoneHold& hold)
{
    // Nulls are settled before the data address is looked at: a null needs an indicator to be told
    // by, but no data buffer.
    if (len == kNullLen) {
        if (c.ind == nullptr)
            return ZPI_E_INDICATOR_PTR;
        plan_lengths(c, r, ZPI_NULL_DATA, 0);
        return 0;
    }
    if (c.data == nullptr) {
        // No data address but a buffer length is a binding mistake. With length 0 the application
        // asks for the length alone, and gets it with 0 bytes written.
        if (c.buf_len != 0)
            return kInvalidBuffer;
        plan_lengths(c, r, len, 0);
        return 0;
    }
    // Taken as late as possible, after the cases that convert nothing. The matching drop is made
    // by the row loop or by the destructor, not here, so that the next plain value finds the
    // formats attached.
    hold.take();
    return convert_into(stmt, c.pick, c.ird, c.rec, value, len, c.data + static_cast<int64_t>(r) * c.data_step,
                        c.buf_len, column, row_pos,
                        [&c, r](int64_t full, int64_t written) { plan_lengths(c, r, full, written); });
}

/* One column of one row: 0, 1 after a warning (its record written), or
   a negative row error whose record the caller writes (0 when this
   function wrote it already). */
int32_t fill_value(zpi_stmt* stmt, zpi_ad_rec* rec, const zpi_ird_rec* ird, uint64_t bound_row,
                   int64_t offset, const uint8_t* value, int32_t len, uint16_t column,
                   int64_t row_pos, const zpi_lob_block* block, int64_t row_at, bool* recorded)
{
    const zpi_desc* ard = stmt->cur_ard;
    void* data = nullptr;
    int64_t elem_len = 0;
    int64_t* oct = nullptr;
    int64_t* ind = nullptr;
    int64_t* written_at = nullptr;
    // Works out the same addresses as a ColPlan does, but anew for each value; the two must agree,
    // as columns of both kinds are filled side by side in one row.
    zpi_get_nth_row_ad_data_ptr(rec, ard->bind_type, ard->ind_bind_type, bound_row, offset, &data,
                                &elem_len, &oct, &ind, &written_at);
    // The address of a later row may come out non-null even though nothing is bound, so the tests
    // below rely on this reset.
    if (rec->data_ptr == nullptr)
        data = nullptr;
    const int64_t buf_len = static_cast<int64_t>(rec->desc_type.octet_length);
    const bool handle = rec->desc_type.concise_type == ZSQL_C_LOB_HANDLE;
    if (len == kNullLen && ind == nullptr)
        return ZPI_E_INDICATOR_PTR;
    if (handle && !is_lob(ird))
        return ZPI_E_INVALID_C_TYPE;
    // A null for a locator handle goes on, because the application's locator has to be filled with
    // the null as well, not just the indicator.
    if (len == kNullLen && !handle) {
        zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, ind, oct, written_at);
        return 0;
    }
    if (handle) {
        /* The data address holds the application's locator handle. */
        if (data == nullptr)
            return kInvalidBuffer;
        zhloblctr h = nullptr;
        // The bound element contains a handle, not the value: it is read out of the buffer, and
        // the locator it leads to is what gets filled.
        std::memcpy(&h, data, sizeof h);
        const int32_t rc = zpi_fill_loblctr_info(static_cast<zpi_lob_locator*>(h), &ird->id.dtype, value, len,
                                                 zpi_lob_row_ref(stmt), stmt->result_svr > 0 ? 1 : 0);
        // The particular failure is replaced by the invalid buffer code; the caller writes the
        // record for it.
        if (rc < 0)
            return kInvalidBuffer;
        if (len == kNullLen)
            zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, ind, oct, written_at);
        else
            zpi_set_ind_oct_len(8, 8, ind, oct, written_at);
        return 0;
    }
    if (data == nullptr && buf_len != 0)
        return kInvalidBuffer;
    if (is_lob(ird)) {
        // The first byte tells how the LOB is stored, so a value without any byte cannot be sorted
        // into either form.
        if (len < 1)
            return kNoPair;
        // Forms 2 and 4 are handed over whole, with the block of rows around this one. recorded is
        // set before the call, so the caller adds no record of its own whatever comes back.
        if (value[0] == 2 || value[0] == 4) {
            *recorded = true;
            return zpi_fill_outrow_lob_col(stmt, const_cast<zpi_ird_rec*>(ird), rec, block, value, len, data,
                                           buf_len, ind, oct, written_at, column, row_pos - 1, row_at);
        }
        zpi_lob_info head_info;
        zpi_init_lob_info(&head_info);
        const int32_t head = zpi_read_inrow_lob_info(stmt->con, &head_info, value,
                                                     static_cast<uint32_t>(len), zpi_lob_row_ref(stmt));
        if (head < 0)
            return head;
        // The reader returns how many bytes its header took. If it returns 13 and finds a length
        // of 100, value moves on by 13 and len becomes 100, and the rest is handled like an
        // ordinary column value.
        value += head;
        len = static_cast<int32_t>(head_info.length);
    }
    /* An encrypted column's value is opened before anything of it is
       reported; a failure fails its row and column. */
    ZpiFeClear clear;
    if (ird->id.is_fenc != 0 && stmt->con->fe_mode != 0) {
        if (const int32_t fe = zpi_fe_open_value(stmt, ird, value, static_cast<uint32_t>(len), &clear);
            fe != 0)
            return fe;
        // From here value points at the opened bytes reached through clear. That is why clear is
        // declared outside this branch: it has to live until the conversion below is done.
        value = clear.bytes;
        len = static_cast<int32_t>(clear.len);
    }
    // Only a buffer length of 0 gets here without data, the request for the length alone. The
    // length told is that of the LOB content or the opened value, not of the stored bytes.
    if (data == nullptr) {
        zpi_set_ind_oct_len(len, 0, ind, oct, written_at);
        return 0;
    }
    zpi_con* con = stmt->con;
    zpi_d2c_pick pick;
    zpi_dtype2ctype_pick(&ird->id.dtype, rec->desc_type.concise_type, buf_len, &pick);
    const zpi_rec_dtfmt own{rec->dt_fmt.fmt, rec->dt_fmt2.fmt};
    // Attaches the formats for this one value, together with the lock that ZoneHold otherwise
    // keeps for a block. The caller must have dropped its hold before; the release follows right
    // after the conversion, whatever its result.
    zpi_set_dynamic_zone_info(&rec->zone, con, &own);
    const int32_t rc = convert_into(stmt, pick, ird, rec, value, len, data, buf_len, column, row_pos,
                                    [=](int64_t full, int64_t written) {
                                        zpi_set_ind_oct_len(full, written, ind, oct, written_at);
                                    });
    zpi_release_dynamic_zone_info(&rec->zone, con);
    *recorded = rc > 0;
    // For a negative result recorded stays false and the caller writes the record; for a warning
    // convert_into has already written it.
    return rc;
}

/* Rows of the range counted without writing anything: 0, 100 or the row
   access's failure. */
int32_t count_rows(zpi_stmt* stmt, zpi_fetch_range* range)
{
    // Moves on block by block. With count 10 and blocks of 7 rows, the first adds 7 and the second
    // only the 3 still wanted.
    while (range->fetched < range->count) {
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        const int32_t rc = zpi_get_rec_arr_from_rowbuf(
            stmt, static_cast<int64_t>(range->first_row + range->fetched), &rows, &offs, &lens, &avail);
        // The end of the rows is no failure here: what has been counted so far stands, and 100 is
        // returned only if that is nothing.
        if (rc == ZSQL_NO_DATA || (rc == 0 && avail <= 0))
            break;
        if (rc != 0)
            return rc;
        const uint64_t left = range->count - range->fetched;
        range->fetched += static_cast<uint64_t>(avail) < left ? static_cast<uint64_t>(avail) : left;
    }
    return range->fetched == 0 ? ZSQL_NO_DATA : 0;
}

uint64_t umin(uint64_t a, uint64_t b) { return a < b ? a : b; }

/* The row set chosen by an orientation. */
struct Pick {
    // 0-based, while the cursor's position counts from 1; fill_pick adds the 1.
    int64_t start = 0;
    int64_t count = 0;
};

// Lies apart from 0, from 100 and from the negative failures, so a caller can hand on any other
// result unchanged as the answer of the fetch.
constexpr int32_t kPicked = 1000;

int32_t outside(zpi_cursor* c, int64_t where)
{
    // A position outside the rows goes with an empty row set, so no row of the former set remains
    // current.
    c->position = where;
    c->rowset_size = 0;
    return ZSQL_NO_DATA;
}

int64_t rowset_size(const zpi_stmt* stmt)
{
    const uint64_t s = stmt->cur_ard->array_size;
    // The application's array size is unsigned. It is capped so that the signed arithmetic on
    // positions, including the negation in the relative case, cannot turn its sign.
    return s > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(s);
}

/* The total rows, asked of the server when not yet known: 0 or the
   failure. */
int32_t learn_total(zpi_stmt* stmt, int64_t* total)
{
    if (stmt->cursor->total_rows != ZPI_CURSOR_UNKNOWN_TOTAL) {
        *total = stmt->cursor->total_rows;
        return 0;
    }
    return zpi_get_resultset_row_num(stmt, total);
}

/* The range of ABSOLUTE n: kPicked with it, 100 outside (the cursor
   moved before or after), or a failure. */
int32_t locate(zpi_stmt* stmt, int64_t n, Pick* pick)
{
    zpi_cursor* c = stmt->cursor;
    int64_t total = 0;
    // Needed even for a positive n, since the clipping below and the test for a row past the end
    // both compare with the real total.
    if (const int32_t rc = learn_total(stmt, &total); rc != 0)
        return rc;
    const auto s = static_cast<uint64_t>(rowset_size(stmt));
    if (n == 0)
        return outside(c, ZPI_CURSOR_BEFORE);
    if (n > 0) {
        if (n > total)
            return outside(c, ZPI_CURSOR_AFTER);
        pick->start = n - 1;
        // The last row set may be short: with 10 rows in total, a row set of 4 and n = 9, start is
        // 8 and count is min(4, 2) = 2.
        pick->count = static_cast<int64_t>(umin(s, static_cast<uint64_t>(total - pick->start)));
        return kPicked;
    }
    // The magnitude is formed unsigned, because the smallest 64-bit value has no positive
    // counterpart and negating it would overflow.
    const uint64_t m = n == INT64_MIN ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(-n);
    if (m <= static_cast<uint64_t>(total)) {
        // Counts back from the end: with 10 rows in total, a row set of 4 and n = -3, start is 7
        // and count is min(4, 3) = 3, the rows 8 to 10.
        pick->start = total - static_cast<int64_t>(m);
        pick->count = static_cast<int64_t>(umin(s, m));
        return kPicked;
    }
    // Reaches back before row 1, but by no more than a row set: with 10 rows, a row set of 20 and
    // n = -12 the set starts at row 1 with all 10. With a row set of 11 the same n ends before the
    // first row.
    if (m <= s) {
        pick->start = 0;
        pick->count = static_cast<int64_t>(umin(s, static_cast<uint64_t>(total)));
        return kPicked;
    }
    return outside(c, ZPI_CURSOR_BEFORE);
}

/* The 0-based row of a bookmark by the result form: 0, 100 when no row
   has it, or a failure. */
int32_t bookmark_row(zpi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    return stmt->result_form == 2 ? zpi_pos_bookmark_from_bdta(stmt, bookmark, row)
                                  : zpi_pos_bookmark_from_rowbuf(stmt, bookmark, row);
}

/* The row set of an orientation: kPicked with it (warned set after the
   70013 move to row 1), 100 with the cursor moved or left as the
   orientation says, or a failure with its record. */
int32_t pick_rowset(zpi_stmt* stmt, int16_t orientation, int64_t offset, Pick* pick, bool* warned)
{
    zpi_cursor* c = stmt->cursor;
    const int64_t s = rowset_size(stmt);
    // May still be the marker for an unknown total. NEXT and FIRST work with it as it is, so plain
    // forward fetching does not ask the server for a count; the filling then finds where the rows
    // end.
    int64_t total = c->total_rows;
    const int64_t p = c->position;
    const int64_t r = c->rowset_size;
    // Clips the row set at the total: from start 8 of 10 rows with a row set of 4, the count is 2.
    // Callers must pass a start that does not exceed the total.
    auto to_end = [&](int64_t start) {
        pick->start = start;
        pick->count = static_cast<int64_t>(
            umin(static_cast<uint64_t>(s), static_cast<uint64_t>(total - start)));
        return kPicked;
    };
    switch (orientation) {
    case ZSQL_FETCH_NEXT:
        if (p == ZPI_CURSOR_AFTER)
            return ZSQL_NO_DATA;
        if (p == ZPI_CURSOR_BEFORE)
            return to_end(0);
        // The next set starts after the rows really fetched last time, not after the array size.
        // With p = 5, r = 4 and 10 rows, start is 8, which is row 9; from there with r = 2, 10 <
        // 11 puts the cursor after the end.
        if (total < p + r)
            return outside(c, ZPI_CURSOR_AFTER);
        return to_end(p + r - 1);
    case ZSQL_FETCH_FIRST:
        return to_end(0);
    case ZSQL_FETCH_LAST:
        if (const int32_t rc = learn_total(stmt, &total); rc != 0)
            return rc;
        if (total < 1)
            return outside(c, ZPI_CURSOR_AFTER);
        // With 10 rows and a row set of 4 the start is 6, giving rows 7 to 10. A result shorter
        // than the row set is taken whole from row 1.
        return to_end(total >= s ? total - s : 0);
    case ZSQL_FETCH_PRIOR:
        if (p == ZPI_CURSOR_BEFORE)
            return ZSQL_NO_DATA;
        if (p == ZPI_CURSOR_AFTER) {
            if (const int32_t rc = learn_total(stmt, &total); rc != 0)
                return rc;
            if (total < 1)
                return outside(c, ZPI_CURSOR_AFTER);
            // Fewer rows than a row set: the set cannot end at the last row and begin a full set
            // earlier, so it is moved to row 1 with the warning.
            if (total < s) {
                *warned = true;
                return to_end(0);
            }
            return to_end(total - s);
        }
        if (p == 1)
            return outside(c, ZPI_CURSOR_BEFORE);
        // With a row set of 4, position 9 goes back to start 4, row 5, and position 5 to row 1
        // exactly. Position 3 has just two rows before it, so the set moves to row 1 with a
        // warning and overlaps the one before.
        if (p <= s) {
            *warned = true;
            return to_end(0);
        }
        return to_end(p - s - 1);
    case ZSQL_FETCH_ABSOLUTE:
        return locate(stmt, offset, pick);
    case ZSQL_FETCH_RELATIVE: {
        if (p == ZPI_CURSOR_BEFORE)
            return offset > 0 ? locate(stmt, offset, pick) : ZSQL_NO_DATA;
        if (p == ZPI_CURSOR_AFTER)
            return offset < 0 ? locate(stmt, offset, pick) : ZSQL_NO_DATA;
        int64_t target = 0;
        // Going back from the first row leaves the result, even where the row set is large enough
        // for the move to row 1 made further below.
        if (p == 1) {
            if (offset < 0)
                return outside(c, ZPI_CURSOR_BEFORE);
            if (__builtin_add_overflow(offset, 1, &target))
                return outside(c, ZPI_CURSOR_AFTER);
        } else if (__builtin_add_overflow(p, offset, &target)) {
            return outside(c, offset < 0 ? ZPI_CURSOR_BEFORE : ZPI_CURSOR_AFTER);
        }
        // With p = 3 and offset -4 the target is -1. A row set of 5 covers that distance and the
        // set moves to row 1, without a warning; with a row set of 3 the cursor goes before the
        // first row.
        if (target <= 0) {
            if (offset >= -s)
                return to_end(0);
            return outside(c, ZPI_CURSOR_BEFORE);
        }
        if (const int32_t rc = learn_total(stmt, &total); rc != 0)
            return rc;
        if (target > total)
            return outside(c, ZPI_CURSOR_AFTER);
        return to_end(target - 1);
    }
    case ZSQL_FETCH_BOOKMARK: {
        if (stmt->use_bookmarks == 0)
            return zpi_stmt_add_err(stmt, kFetchType);
        if (stmt->fetch_bookmark_ptr == nullptr)
            return zpi_stmt_add_err(stmt, kBadBookmark);
        int64_t b = 0;
        const int32_t rc = bookmark_row(stmt, static_cast<const uint8_t*>(stmt->fetch_bookmark_ptr), &b);
        // No row with this bookmark is an error here, with a record, not the end of the data.
        if (rc == ZSQL_NO_DATA)
            return zpi_stmt_add_err(stmt, kBadBookmark);
        if (rc != 0)
            return rc;
        if (const int32_t lt = learn_total(stmt, &total); lt != 0)
            return lt;
        int64_t target = 0;
        if (__builtin_add_overflow(b + 1, offset, &target))
            return outside(c, offset < 0 ? ZPI_CURSOR_BEFORE : ZPI_CURSOR_AFTER);
        // Must be caught before locate(), which takes 0 and negative numbers as places counted
        // from the end. With b = 6 and offset -2 the target is row 5; with offset -9 it is -2,
        // which locate() would read as the last row but one.
        if (target < 1)
            return outside(c, ZPI_CURSOR_BEFORE);
        if (target > total)
            return outside(c, ZPI_CURSOR_AFTER);
        return locate(stmt, target, pick);
    }
    default:
        return zpi_stmt_add_err(stmt, kInvalidOp);
    }
}

/* Moves the cursor to the picked row set and fills it at bound row
   target: the filling's result, rows fetched in *fetched. */
int32_t fill_pick(zpi_stmt* stmt, const Pick& pick, uint64_t target, uint64_t* fetched)
{
    zpi_cursor* c = stmt->cursor;
    c->position = pick.start + 1;
    c->rowset_size = pick.count;
    zpi_reset_desc_ids_for_fetch(&stmt->ird);
    zpi_fetch_range range{static_cast<uint64_t>(pick.start), static_cast<uint64_t>(pick.count), 0};
    const int32_t rc = zpi_fill_ard(stmt, &range, target);
    *fetched = range.fetched;
    if (range.fetched > 0) {
        // The filling may bring fewer rows than were picked, above all while the total is unknown.
        // NEXT adds this number to the position, so it has to be what was really fetched.
        c->rowset_size = static_cast<int64_t>(range.fetched);
        c->position = pick.start + 1;
    } else if (rc == ZSQL_NO_DATA) {
        /* The total was not known and the rows ended before the row set:
           the cursor stands after the last row. */
        outside(c, ZPI_CURSOR_AFTER);
    }
    // Any new row set starts at its first row, also when the filling failed.
    c->rowset_off = 0;
    return rc;
}

/* The checks shared by both public fetch calls: 0 to go on, else the
   answer. */
int32_t fetch_begin(zpi_stmt* stmt, ulength* rows_fetched)
{
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    // Zeroed before the cursor state is checked, so the application reads 0 rows after a call
    // refused for its state.
    if (rows_fetched != nullptr)
        *rows_fetched = 0;
    if (!stmt->cursor_open || stmt->cursor == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    return 0;
}

}  // namespace

// Delivers a single value to addresses the caller has worked out, writing its own records: 0, 1
// after a warning, or -1 after a failure. Unlike the row filling it hands the full length to both
// length arguments, not the number of bytes written.
int32_t zpi_deliver_value(zpi_stmt* stmt, int32_t column, int64_t row, const zpi_dtype_info* type,
                          zpi_ad_rec* rec, const uint8_t* value, int32_t len, void* data,
                          int64_t buf_len, int64_t* ind, int64_t* oct_len, int64_t* len2)
{
    if (len == kNullLen) {
        if (ind == nullptr) {
            add_rec(stmt, ZPI_E_INDICATOR_PTR, column, row);
            return -1;
        }
        zpi_set_ind_oct_len(ZPI_NULL_DATA, ZPI_NULL_DATA, ind, oct_len, len2);
        return 0;
    }
    zpi_con* con = stmt->con;
    const zpi_rec_dtfmt own{rec->dt_fmt.fmt, rec->dt_fmt2.fmt};
    zpi_set_dynamic_zone_info(&rec->zone, con, &own);
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(type, value, static_cast<uint32_t>(len),
                                       rec->desc_type.concise_type, data, buf_len, &rec->zone, 0,
                                       &used, &written, &full);
    // Released before the result is looked at, so the early return below cannot leave the format
    // lock held.
    zpi_release_dynamic_zone_info(&rec->zone, con);
    if (rc < 0) {
        add_rec(stmt, rc, column, row);
        return -1;
    }
    // Lengths are also set after a warning, so the application can see from the full length how
    // much a cut value would have needed.
    zpi_set_ind_oct_len(full, full, ind, oct_len, len2);
    if (rc == ZPI_CNVT_OK)
        return 0;
    add_rec(stmt, rc, column, row);
    return 1;
}

extern "C" {

// Fills bound rows from target on with rows of the range, asking the row access for one block
// after another. range->fetched is the running position as well as the result, so it is right at
// each return, also after a failure halfway.
int32_t zpi_fill_ard_from_rowbuf(zpi_stmt* stmt, zpi_fetch_range* range, uint64_t target)
{
    range->fetched = 0;
    zpi_desc* ard = stmt->cur_ard;
    const uint16_t n_ird = zpi_get_desc_count(&stmt->ird);
    // Bound columns beyond those of the result are ignored, as are result columns beyond the
    // descriptor's count.
    const uint16_t n_cols = ard->count < n_ird ? ard->count : n_ird;
    // A bound bookmark alone is enough to need the filling; with nothing bound at all, the rows
    // are merely counted and the cursor can still move over them.
    bool any_bound = ard->bookmark.bound == 1;
    for (uint16_t k = 1; k <= n_cols && !any_bound; ++k) {
        const zpi_ad_rec* rec = zpi_desc_ad_rec(ard, k);
        any_bound = rec != nullptr && rec->bound == 1;
    }
    if (!any_bound)
        return count_rows(stmt, range);
    const int64_t offset = bind_offset(ard);
    ColPlans cols;
    if (!cols.make(stmt, n_cols, offset))
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    const bool stop_at_error =
        zpi_is_oracle_client(stmt->con->env != nullptr ? stmt->con->env->login_hdr_value : 1) != 0;
    uint64_t failed = 0;
    uint64_t warned = 0;
    // Declared after cols, so it is destroyed first: its drop() goes through the plans, which must
    // still exist then. This also covers the returns from inside the loops.
    ZoneHold hold(stmt->con, cols);
    while (range->fetched < range->count) {
        uint8_t** rows = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t avail = 0;
        // The row access may exchange messages with the server, which must not happen under the
        // format lock. On the first pass nothing is held and this does nothing.
        hold.drop();
        const int32_t got = zpi_get_rec_arr_from_rowbuf(
            stmt, static_cast<int64_t>(range->first_row + range->fetched), &rows, &offs, &lens, &avail);
        if (got == ZSQL_NO_DATA || (got == 0 && avail <= 0))
            break;
        // Rows already filled from earlier blocks stay counted in range->fetched although the
        // failure is returned.
        if (got != 0)
            return got;
        for (int64_t i = 0; i < avail && range->fetched < range->count; ++i) {
            const uint64_t pos = range->fetched;
            // Counts from 1 within this row set, for the diagnostic records, while bound_row adds
            // the target to reach the application's array elements.
            const auto row_pos = static_cast<int64_t>(pos) + 1;
            const uint64_t bound_row = target + pos;
            uint16_t* status =
                stmt->ird.array_status_ptr != nullptr ? stmt->ird.array_status_ptr + pos : nullptr;
            bool row_error = false;
            bool row_warning = false;
            for (uint16_t k = 1; k <= n_cols && !row_error; ++k) {
                const ColPlan& c = cols.col[k - 1];
                if (!c.filled)
                    continue;
                const int32_t len = lens[i][k - 1];
                // A null's offset is not used; both filling functions settle the null by its
                // length before they read value.
                const uint8_t* value = len == kNullLen ? nullptr : rows[i] + offs[i][k - 1];
                bool recorded = false;
                int32_t rc = 0;
                if (c.plain) {
                    rc = fill_plain(stmt, c, bound_row, value, len, k, row_pos, hold);
                    recorded = rc > 0;
                } else {
                    // Let go for each such column, as fill_value attaches the formats itself. A
                    // plain column after it in the same row takes the hold again.
                    hold.drop();
                    const auto row_at = static_cast<int64_t>(range->first_row + pos);
                    // The block is cut to start at this row: with first_row 100, pos 3, i = 3 and
                    // 20 rows available, row_at is 103 and 17 rows are left from here.
                    const zpi_lob_block block{row_at, avail - i, rows + i, offs + i, lens + i};
                    rc = fill_value(stmt, c.rec, c.ird, bound_row, offset, value, len, k, row_pos, &block,
                                    row_at, &recorded);
                }
                if (rc == 1)
                    row_warning = true;
                if (rc < 0) {
                    if (!recorded)
                        add_rec(stmt, rc, k, row_pos);
                    // Ends the column loop, so the columns after the failing one are not filled
                    // for this row; the rows after it may still be.
                    row_error = true;
                }
            }
            // The bookmark comes last and just for a row whose columns all went well. Its own
            // failure counts as a row error.
            if (!row_error && ard->bookmark.bound == 1) {
                uint8_t id[kBookmarkLen];
                zpi_get_rowid(stmt->con, rows[i], id);
                row_error = zpi_fill_bookmark_with_zqrd_bin(stmt, id, bound_row, offset) != 0;
            }
            if (status != nullptr)
                *status = row_error ? 5 : row_warning ? 6 : 0;
            if (row_error)
                ++failed;
            else if (row_warning)
                ++warned;
            // In this mode the failing row is not counted. If the third row of ten fails, its
            // status is 5, fetched stays 2 and success with info is returned; if the first fails,
            // the call is an error.
            if (row_error && stop_at_error)
                return range->fetched == 0 ? ZSQL_ERROR
                       : ard->array_size == 1 ? ZSQL_ERROR
                                              : ZSQL_SUCCESS_WITH_INFO;
            // Reached by failed rows too when the filling goes on after errors: they take up a
            // bound row, and their status tells them apart.
            range->fetched += 1;
        }
    }
    if (range->fetched == 0)
        return failed != 0 ? ZSQL_ERROR : ZSQL_NO_DATA;
    // With an array of one row, its failure is the failure of the whole call; with a larger array
    // it is reported as info and through the row status.
    if (failed != 0 && ard->array_size == 1)
        return ZSQL_ERROR;
    return failed != 0 || warned != 0 ? ZSQL_SUCCESS_WITH_INFO : ZSQL_SUCCESS;
}

int32_t zpi_fill_ard(zpi_stmt* stmt, zpi_fetch_range* range, uint64_t target)
{
    if (stmt->result_form == 2)
        return zpi_fill_ard_from_bdta(stmt, range, target);
    return zpi_fill_ard_from_rowbuf(stmt, range, target);
}

// Works out the range of row n without filling anything. first_row and count are set only on 0;
// for a row outside, the cursor has been moved before or after and 100 is returned.
int32_t zpi_locate_abs(zpi_stmt* stmt, int64_t n, zpi_fetch_range* range)
{
    range->fetched = 0;
    Pick pick;
    const int32_t rc = locate(stmt, n, &pick);
    if (rc != kPicked)
        return rc;
    range->first_row = static_cast<uint64_t>(pick.start);
    range->count = static_cast<uint64_t>(pick.count);
    return 0;
}

int32_t zpi_fetch_cursor(zpi_stmt* stmt, int16_t orientation, int64_t offset, ulength* rows_fetched)
{
    if (rows_fetched != nullptr)
        *rows_fetched = 0;
    zpi_cursor* c = stmt->cursor;
    if (c->total_rows < 1)
        return outside(c, ZPI_CURSOR_AFTER);
    Pick pick;
    bool warned = false;
    const int32_t picked = pick_rowset(stmt, orientation, offset, &pick, &warned);
    // No row set was picked, so the bound buffers and the processed-rows cell are left untouched;
    // the cursor already stands where the orientation puts it.
    if (picked != kPicked)
        return picked;
    uint64_t fetched = 0;
    const int32_t rc = fill_pick(stmt, pick, 0, &fetched);
    if (rows_fetched != nullptr)
        *rows_fetched = fetched;
    if (stmt->ird.rows_processed_ptr != nullptr)
        *stmt->ird.rows_processed_ptr = fetched;
    // Written after the filling, with -1 for column and row because the warning belongs to the
    // call as a whole.
    if (warned)
        add_rec(stmt, kCursorConflict, -1, -1);
    // The filling's own answer goes first. It may already be success with info, and an error must
    // not be softened by the warning.
    if (rc != 0)
        return rc;
    return warned ? ZSQL_SUCCESS_WITH_INFO : ZSQL_SUCCESS;
}

int32_t zpi_fetch_bookmark(zpi_stmt* stmt, const uint8_t* bookmark, uint64_t index,
                           uint64_t rowset_size)
{
    int64_t b = 0;
    const int32_t found = bookmark_row(stmt, bookmark, &b);
    if (found == ZSQL_NO_DATA)
        return zpi_stmt_add_err(stmt, kNotInBuf);
    if (found != 0)
        return found;
    zpi_desc* ard = stmt->cur_ard;
    const uint64_t kept = ard->array_size;
    // rowset_size() and the filling both read the size from the descriptor, so the wanted one is
    // lent to it for this call. No return may come between here and the restoring below, or the
    // application's array size would be lost.
    ard->array_size = rowset_size;
    Pick pick;
    // The bookmark lookup gives a 0-based row, locate() wants it counted from 1. Bound rows are
    // filled from index on, not from the start of the arrays.
    int32_t rc = locate(stmt, b + 1, &pick);
    if (rc == kPicked) {
        uint64_t fetched = 0;
        rc = fill_pick(stmt, pick, index, &fetched);
    }
    ard->array_size = kept;
    return rc;
}

zreturn zpi_fetch(zhstmt handle, ulength* rows_fetched)
{
    return ZPI_STMT_TRACED("zpi_fetch", ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("ulength*", "%p"),
                           [&]() -> zreturn {
                               auto* stmt = static_cast<zpi_stmt*>(handle);
                               // The checks run inside the traced expression, so a refused call
                               // appears in the trace with its result too.
                               if (const int32_t rc = fetch_begin(stmt, rows_fetched); rc != 0)
                                   return rc;
                               return zpi_fetch_cursor(stmt, ZSQL_FETCH_NEXT, 0, rows_fetched);
                           }(),
                           handle, static_cast<void*>(rows_fetched));
}

zreturn zpi_fetch_scroll(zhstmt handle, szint2 orientation, slength offset, ulength* rows_fetched)
{
    return ZPI_STMT_TRACED(
        "zpi_fetch_scroll",
        ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("slength", "%lld")
            ZPI_TRC_ARG("ulength*", "%p"),
        [&]() -> zreturn {
            auto* stmt = static_cast<zpi_stmt*>(handle);
            if (const int32_t rc = fetch_begin(stmt, rows_fetched); rc != 0)
                return rc;
            // A forward cursor can do nothing but NEXT; the other orientations are refused here,
            // before the cursor is moved.
            if ((stmt->cursor_type == 0 || stmt->scrollable == 0) && orientation != ZSQL_FETCH_NEXT)
                return zpi_stmt_add_err(stmt, kFetchType);
            return zpi_fetch_cursor(stmt, orientation, offset, rows_fetched);
        }(),
        handle, static_cast<int>(orientation), zpi_trc_get_fetch_type(orientation),
        static_cast<long long>(offset), static_cast<void*>(rows_fetched));
}
int32_t zpi_close_cursor_low(zpi_stmt* stmt)
{
    zpi_stmt_restore_cursor_type(stmt);
    const zpi_cursor* c = stmt->cursor;
    // A message is needed only for a query whose total is still unknown. A known total means that
    // the end of the rows has been seen, and the client's state is all there is to reset.
    if (stmt->diag.fcode != kFcodeQuery || c == nullptr ||
        c->total_rows != ZPI_CURSOR_UNKNOWN_TOTAL) {
        stmt_reset_for_close_cursor(stmt);
        return 0;
    }
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_nsimple(buf, CMD_CLOSE_STMT, stmt);
    if (rc == 0) {
        // Sends the close to the server that holds this result: index 1 for a positive result_svr,
        // else 0.
        buf->svr_index = stmt->result_svr > 0 ? 1 : 0;
        rc = zpi_msg(con, buf);
    }
    // Covers both a request that could not be built and one that could not be exchanged. The
    // buffer is given back, and the statement is not reset, so its cursor state remains.
    if (rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        return zpi_stmt_add_err(stmt, rc);
    }
    // The answer is read out of the buffer before that is released; the diagnostics go into the
    // statement.
    rc = zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
    zpi_release_con_msgbuf(con, buf);
    // Done even if the server answered with a failure, so the client side is closed in either case
    // and the server's answer is still returned.
    stmt_reset_for_close_cursor(stmt);
    return rc;
}

zreturn zpi_close_cursor_inner(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    // Closing without an open cursor is an error at this level; zpi_close_cursor_low does not
    // check it and leaves that to its callers.
    if (!stmt->cursor_open)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    return zpi_close_cursor_low(stmt);
}

zreturn zpi_close_cursor(zhstmt stmt)
{
    return ZPI_STMT_TRACED("zpi_close_cursor", ZPI_TRC_ARG("zhstmt", "%p"),
                           zpi_close_cursor_inner(stmt), stmt);
}

}  // extern "C"
