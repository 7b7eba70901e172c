/* The statement's cursor in row-buffer form: the copied body of the
   latest answer, its per-row arrays built only after every row, offset and
   value has been found inside the body, row access that asks the server
   for a block it does not hold, the total row count and bookmarks. */
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"

#include <cstring>
#include <initializer_list>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_lob_rs.h"
#include "client/zpi_msg.h"
#include "protocol/msg_fetch.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "scalar/hex_text.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_stmt_diag.h"

namespace {

using ziz::stmt::kInvalidMsg;

// Two bytes of row length and then the row id, which takes 12 bytes from protocol 9 on and 8
// before: 14 or 10 in all.
uint32_t row_head(uint16_t proto) { return proto >= 9 ? 14u : 10u; }

void free_arrays(zpi_rowbuf_rs* rb)
{
    for (void** p : {reinterpret_cast<void**>(&rb->rows), reinterpret_cast<void**>(&rb->offsets),
                     reinterpret_cast<void**>(&rb->lengths)}) {
        if (*p != nullptr)
            di_free(&zpi_mem_mgmt, *p);
        *p = nullptr;
    }
    // Both capacities go to 0 together with the pointers, so they never promise room that is no
    // longer there.
    rb->row_cap = 0;
    rb->col_cap = 0;
}

/* A per-row array block: row pointers, then rows x cols slots. */
int32_t** alloc_slots(int64_t rows, uint16_t cols)
{
    // Each row takes an 8-byte pointer, 4 bytes per column and two spare slots: 10 rows of 3
    // columns need 10 * (8 + 20) = 280 bytes. Pointers and slots are one block, so a single
    // di_free returns both.
    const uint64_t bytes = static_cast<uint64_t>(rows) * (8u + 4u * (cols + 2u));
    return static_cast<int32_t**>(di_malloc(&zpi_mem_mgmt, bytes, __FILE__, __LINE__));
}

/* One value at offset o of a row of len bytes: its data offset and
   length; false when it leaves the row. */
bool decode_value(const uint8_t* row, uint32_t len, uint32_t o, int32_t* data_off, int32_t* vlen,
                  uint32_t* end)
{
    // The first test must come first: the numbers are unsigned, and len - o would wrap for an
    // offset beyond the row.
    if (o > len || len - o < 2)
        return false;
    const uint16_t l = msg_get_u16(row + o);
    // This mark stands for a value without data. Its length is reported as -2 and the next value
    // begins right after the two bytes.
    if (l == 0xFFFE) {
        *vlen = -2;
        *data_off = static_cast<int32_t>(o + 2);
        *end = o + 2;
        return true;
    }
    uint64_t n = l;
    uint32_t at = o + 2;
    // Long form: the real length follows as a u32. A value at offset 20 has its data at 22 in the
    // short form and at 26 in this one.
    if (l == 0xFFFF) {
        if (len - o < 6)
            return false;
        n = msg_get_u32(row + o + 2);
        at = o + 6;
        // Lengths are handed out as int32_t, where a negative number is a mark, so a larger length
        // cannot be represented.
        if (n > INT32_MAX)
            return false;
    }
    // at is no greater than len after the checks above, so this subtraction does not wrap.
    if (n > len - at)
        return false;
    *vlen = static_cast<int32_t>(n);
    *data_off = static_cast<int32_t>(at);
    *end = at + static_cast<uint32_t>(n);
    return true;
}

/* The length of the row at p with avail bytes left, walked when its
   first u16 is 0; 0 when it does not fit. */
uint32_t row_length(uint16_t proto, const uint8_t* p, uint64_t avail, uint16_t cols)
{
    // Smallest possible row: the head and two bytes per column, 14 + 6 = 20 for three columns at
    // protocol 9.
    const uint64_t head = row_head(proto) + 2ull * cols;
    if (avail < head)
        return 0;
    const uint16_t given = msg_get_u16(p);
    // A stated length below the smallest row would cut into the head or the column table, and one
    // above avail would leave the body; both count as not fitting.
    if (given != 0)
        return given >= head && given <= avail ? given : 0;
    return zpi_get_nth_rec_len_ex(proto, p, avail, cols);
}

zpi_cursor* cursor_of(zpi_stmt* stmt) { return stmt->cursor; }

}  // namespace

// Pointers are overwritten and not freed, so this is for fresh memory or for a cursor whose
// buffers have been released.
void zpi_init_cursor(zpi_cursor* cursor, uint8_t form)
{
    (void)form;
    cursor->valid = 0;
    cursor->total_rows = 0;
    cursor->position = ZPI_CURSOR_BEFORE;
    cursor->rowset_size = 0;
    cursor->rowset_off = 0;
    cursor->block_first = 0;
    cursor->block_rows = 0;
    memset(&cursor->rb, 0, sizeof cursor->rb);
    cursor->lob_rs = nullptr;
    zpi_init_bdta_rs(&cursor->bdta_rs);
}

namespace {

// Pointers and capacities are reset along with the memory, because the cursor struct may live on
// and be filled again.
void release_rows(zpi_cursor* cursor)
{
    zpi_free_lob_rs(cursor->lob_rs);
    cursor->lob_rs = nullptr;
    if (cursor->rb.body != nullptr)
        di_free(&zpi_mem_mgmt, cursor->rb.body);
    cursor->rb.body = nullptr;
    cursor->rb.buf_cap = 0;
    cursor->rb.body_len = 0;
    free_arrays(&cursor->rb);
    zpi_destroy_bdta_rs(&cursor->bdta_rs);
    cursor->block_rows = 0;
    cursor->valid = 0;
}

}  // namespace

void zpi_deinit_cursor(zpi_cursor* cursor, uint8_t form)
{
    (void)form;
    // The struct itself stays allocated; only what it holds is given back, and the rows only while
    // the cursor is marked valid.
    if (cursor != nullptr && cursor->valid)
        release_rows(cursor);
    /* The LOB columns belong to the result: the next one lists its own. */
    if (cursor != nullptr) {
        zpi_free_lob_rs(cursor->lob_rs);
        cursor->lob_rs = nullptr;
    }
}

void zpi_destroy_cursor(zpi_cursor** cursor, uint8_t form)
{
    (void)form;
    if (*cursor == nullptr)
        return;
    // Runs whatever valid says, since the struct holding the pointers is freed next.
    release_rows(*cursor);
    di_free(&zpi_mem_mgmt, *cursor);
    *cursor = nullptr;
}

int32_t zpi_stmt_open_cursor(zpi_stmt* stmt, uint8_t form, int32_t svr)
{
    if (stmt->cursor == nullptr) {
        auto* c = static_cast<zpi_cursor*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_cursor), __FILE__, __LINE__));
        if (c == nullptr)
            return ZPI_E_OUT_OF_MEMORY;
        zpi_init_cursor(c, form);
        stmt->cursor = c;
    } else {
        // The old buffers must go first: zpi_init_cursor zeroes the pointers to them.
        zpi_deinit_cursor(stmt->cursor, stmt->result_form);
        zpi_init_cursor(stmt->cursor, form);
    }
    stmt->result_form = form;
    // Replaces the 0 set by zpi_init_cursor. With a total of 0, zpi_get_rec_arr_from_rowbuf would
    // take row 0 for the end of the result.
    stmt->cursor->total_rows = ZPI_CURSOR_UNKNOWN_TOTAL;
    stmt->cursor->valid = 1;
    stmt->cursor_open = 1;
    // Remembered so that later fetches go to the server that holds the result; see
    // zpi_fetch_exchange.
    stmt->result_svr = svr;
    return ZPI_RC_OK;
}

namespace {

/* The offsets and lengths of the n_cols values of the row at row, len
   bytes long: false when one leaves the row. */
bool row_values(uint16_t proto, const uint8_t* row, uint32_t len, uint16_t n_cols, int32_t* offsets,
                int32_t* lengths)
{
    const uint32_t head = row_head(proto);
    // A nonzero first u16 means the row carries a table with one u16 offset per column after the
    // head. With zero the values lie back to back, and each start is the end of the value before.
    const bool given = msg_get_u16(row) != 0;
    uint32_t walk = head + 2u * n_cols;
    for (uint16_t j = 0; j < n_cols; j++) {
        // With three columns at protocol 9 the table entries are at 14, 16 and 18, and a walked
        // row has its first value at 20.
        const uint32_t at = given ? msg_get_u16(row + head + 2u * j) : walk;
        uint32_t end = 0;
        if (!decode_value(row, len, at, &offsets[j], &lengths[j], &end))
            return false;
        walk = end;
    }
    return true;
}

}  // namespace

// For rows already located: each pointer must lie inside body, and offsets[i] and lengths[i] must
// already point to n_cols slots. It stops at the first bad row, leaving the later slots unset.
int32_t zpi_get_fld_offsetarr(uint16_t proto, uint8_t** rows, int64_t n_rows, uint16_t n_cols,
                              uint32_t body_len, const uint8_t* body, int32_t** offsets,
                              int32_t** lengths)
{
    for (int64_t i = 0; i < n_rows; i++) {
        const uint8_t* row = rows[i];
        const uint64_t avail = body_len - static_cast<uint64_t>(row - body);
        const uint32_t len = row_length(proto, row, avail, n_cols);
        if (len == 0 || !row_values(proto, row, len, n_cols, offsets[i], lengths[i]))
            return kInvalidMsg;
    }
    return ZPI_RC_OK;
}

int32_t zpi_get_rowbuf_rec_arr(zpi_con* con, zpi_rowbuf_rs* rb, int64_t rows, uint16_t n_cols)
{
    const uint16_t proto = con->sess_info.svr_version;
    const uint64_t min_row = row_head(proto) + 2ull * n_cols;
    /* The row count cannot exceed what the body can hold: checked before
       anything is allocated for it. */
    if (rows < 0 || static_cast<uint64_t>(rows) * min_row > rb->body_len)
        return kInvalidMsg;
    // Arrays with room for enough rows are reused, but only for the same number of columns;
    // otherwise all three are built anew.
    if (rb->row_cap < rows || rb->col_cap != n_cols) {
        free_arrays(rb);
        rb->rows = static_cast<uint8_t**>(
            di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(rows) * 8u + 8u, __FILE__, __LINE__));
        rb->offsets = alloc_slots(rows, n_cols);
        rb->lengths = alloc_slots(rows, n_cols);
        // One failed allocation gives back all three, so the arrays are either complete or absent.
        if (rb->rows == nullptr || rb->offsets == nullptr || rb->lengths == nullptr) {
            free_arrays(rb);
            return ZPI_E_OUT_OF_MEMORY;
        }
        rb->row_cap = rows;
        rb->col_cap = n_cols;
    }
    // The slots follow the pointers the block was allocated for, hence row_cap and not rows: a
    // block made for 100 rows and reused for 10 still has its slots after pointer 100.
    auto* off_slots = reinterpret_cast<int32_t*>(rb->offsets + rb->row_cap);
    auto* len_slots = reinterpret_cast<int32_t*>(rb->lengths + rb->row_cap);
    /* One walk over the body: each row's length, then its values (what
       zpi_get_fld_offsetarr finds for rows already laid out). */
    uint64_t pos = 0;
    for (int64_t i = 0; i < rows; i++) {
        uint8_t* row = rb->body + pos;
        const uint32_t len = row_length(proto, row, rb->body_len - pos, n_cols);
        if (len == 0)
            return kInvalidMsg;
        rb->rows[i] = row;
        // Row i owns the slots from i * n_cols on: with 3 columns row 2 uses slots 6 to 8.
        rb->offsets[i] = off_slots + i * n_cols;
        rb->lengths[i] = len_slots + i * n_cols;
        if (!row_values(proto, row, len, n_cols, rb->offsets[i], rb->lengths[i]))
            return kInvalidMsg;
        pos += len;
    }
    return ZPI_RC_OK;
}

// The body is copied, so the message buffer it came from may be released afterwards, as
// zpi_fetch_data does.
int32_t zpi_fill_cursor(zpi_stmt* stmt, int64_t first_row, int64_t rows, const uint8_t* body,
                        uint32_t body_len)
{
    zpi_cursor* c = cursor_of(stmt);
    if (c == nullptr)
        return zpi_stmt_add_err(stmt, kInvalidMsg);
    c->block_first = first_row;
    c->block_rows = rows;
    c->rb.body_len = body_len;
    if (c->lob_rs != nullptr)
        zpi_clear_lob_rs_data(c->lob_rs);
    int32_t rc = ZPI_RC_OK;
    if (body_len != 0) {
        // The buffer only grows; a smaller block reuses it. The new one is allocated before the
        // old one is freed, so running out of memory does not lose the old buffer.
        if (c->rb.buf_cap < body_len) {
            auto* copy = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, body_len, __FILE__, __LINE__));
            if (copy == nullptr) {
                rc = ZPI_E_OUT_OF_MEMORY;
            } else {
                if (c->rb.body != nullptr)
                    di_free(&zpi_mem_mgmt, c->rb.body);
                c->rb.body = copy;
                c->rb.buf_cap = body_len;
            }
        }
        if (rc == ZPI_RC_OK) {
            memcpy(c->rb.body, body, body_len);
            // The column count comes from the IRD, which must therefore describe this result
            // before its rows are filled in.
            rc = zpi_get_rowbuf_rec_arr(stmt->con, &c->rb, rows, stmt->ird.count);
        }
    } else if (rows != 0) {
        // Rows without a body are refused, while no rows and no body make a valid empty block.
        rc = kInvalidMsg;
    }
    if (rc != ZPI_RC_OK) {
        // With block_rows at 0, zpi_row_in_rowbuf finds no row in the block, so arrays left half
        // built are not read.
        c->block_rows = 0;
        c->rb.body_len = 0;
        return zpi_stmt_add_err(stmt, rc);
    }
    return ZPI_RC_OK;
}

void zpi_set_stmt_cursor_total_rows(zpi_stmt* stmt, int64_t total)
{
    if (stmt->cursor != nullptr)
        stmt->cursor->total_rows = total;
}

int64_t zpi_row_in_rowbuf(const zpi_cursor* cursor, int64_t row)
{
    // The end is exclusive: a block of 50 rows from row 100 gives 0 for row 100, 49 for row 149
    // and -1 for row 150.
    if (row >= cursor->block_first && row < cursor->block_first + cursor->block_rows)
        return row - cursor->block_first;
    return -1;
}

// The buffer returned belongs to the caller, who must release it. On failure it has already been
// released, null comes back and rc holds the recorded error.
msgbuf* zpi_fetch_exchange(zpi_stmt* stmt, int64_t position, int64_t count, int32_t* rc)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        *rc = zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
        return nullptr;
    }
    *rc = zpi_req_fetch(stmt, position, count, buf);
    if (*rc == 0) {
        buf->svr_index = stmt->result_svr >= 0 ? stmt->result_svr : 0;
        *rc = zpi_msg(con, buf);
    }
    // Only negative codes end the exchange; a positive one still returns the answer.
    if (*rc < 0) {
        zpi_release_con_msgbuf(con, buf);
        *rc = zpi_stmt_add_err(stmt, *rc);
        return nullptr;
    }
    return buf;
}

int32_t zpi_fetch_data(zpi_stmt* stmt, int64_t position, int64_t count, int64_t* rows_out)
{
    *rows_out = 0;
    int32_t rc = 0;
    msgbuf* buf = zpi_fetch_exchange(stmt, position, count, &rc);
    if (buf == nullptr)
        return rc;
    rc = zpi_resp_fetch(stmt, position, buf, rows_out);
    zpi_release_con_msgbuf(stmt->con, buf);
    return rc;
}

// The pointers handed out lead into the cursor's own arrays, so they hold only until the next fill
// or release of the cursor.
int32_t zpi_get_rec_arr_from_rowbuf(zpi_stmt* stmt, int64_t row, uint8_t*** rows,
                                    int32_t*** offsets, int32_t*** lengths, int64_t* available)
{
    zpi_cursor* c = cursor_of(stmt);
    *available = 0;
    if (row == c->total_rows)
        return ZSQL_NO_DATA;
    int64_t at = zpi_row_in_rowbuf(c, row);
    if (at < 0) {
        // Asks for all that remains: with a total of 100 and row 60 that is 40 rows.
        const int64_t count = c->total_rows - row;
        int64_t got = 0;
        const int32_t rc = zpi_fetch_data(stmt, row, count, &got);
        if (rc != 0 && rc != 1)
            return rc;
        if (c->block_rows == 0)
            return ZSQL_NO_DATA;
        // The fetch was made for this very row, so reading starts at the beginning of the new
        // block.
        at = 0;
    }
    *rows = c->rb.rows + at;
    *offsets = c->rb.offsets + at;
    *lengths = c->rb.lengths + at;
    *available = c->block_rows - at;
    return 0;
}

// The row asked for lies beyond any real result; the fetch serves to have the total set in the
// cursor, and so ZSQL_NO_DATA counts as success.
int32_t zpi_get_resultset_row_num_from_rowbuf(zpi_stmt* stmt, int64_t* total)
{
    int64_t got = 0;
    const int32_t rc = zpi_fetch_data(stmt, INT64_MAX, 1, &got);
    if (rc != 0 && rc != 1 && rc != ZSQL_NO_DATA)
        return rc;
    *total = stmt->cursor->total_rows;
    return 0;
}

int32_t zpi_get_resultset_row_num(zpi_stmt* stmt, int64_t* total)
{
    if (stmt->result_form == 0)
        return zpi_get_resultset_row_num_from_rowbuf(stmt, total);
    int64_t available = 0;
    int64_t index = 0;
    const int32_t rc = zpi_get_rs_bdta_by_row_pos(stmt, INT64_MAX, 1, &available, &index);
    if (rc != 0 && rc != 1 && rc != ZSQL_NO_DATA)
        return rc;
    *total = stmt->cursor->total_rows;
    return 0;
}

// The row id starts right after the two length bytes. Before protocol 9 it is a single 8-byte
// word, which is expanded to 12 bytes with the session's bit widths and limits.
uint8_t* zpi_get_rowid(zpi_con* con, const uint8_t* row, uint8_t* out)
{
    if (con->sess_info.svr_version >= 9) {
        memcpy(out, row + 2, 12);
        return out;
    }
    const uint64_t word = msg_get_u64(row + 2);
    // There is no error return, so a word that cannot be converted gives 12 zero bytes.
    if (zqrd_bin_from_old_rowid(con->sess_info.ep_bits, con->sess_info.row_bits,
                                static_cast<uint32_t>(con->sess_info.max_hp_no),
                                con->sess_info.max_ep_no, word, out) < 0)
        memset(out, 0, 12);
    return out;
}

// A linear search from row 0. It may fetch block after block, and the block held at the start can
// be replaced on the way.
int32_t zpi_pos_bookmark_from_rowbuf(zpi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    for (int64_t r = 0;;) {
        uint8_t** rows = nullptr;
        int32_t** offsets = nullptr;
        int32_t** lengths = nullptr;
        int64_t available = 0;
        const int32_t rc = zpi_get_rec_arr_from_rowbuf(stmt, r, &rows, &offsets, &lengths, &available);
        if (rc != 0)
            return rc;
        if (available == 0)
            return ZSQL_NO_DATA;
        for (int64_t i = 0; i < available; i++) {
            uint8_t id[12];
            zpi_get_rowid(stmt->con, rows[i], id);
            // The two parts together cover all 12 bytes, so only an identical row id matches.
            if (memcmp(id, bookmark, 8) == 0 && memcmp(id + 8, bookmark + 8, 4) == 0) {
                *row = r + i;
                return 0;
            }
        }
        // Goes on behind the last row compared. available is above 0 here, so the loop moves
        // forward on each pass.
        r += available;
    }
}

void zpi_set_cursor_total_rows(zpi_cursor* cursor, int64_t total) { cursor->total_rows = total; }
int64_t zpi_get_cursor_total_rows(const zpi_cursor* cursor) { return cursor->total_rows; }

int64_t zpi_get_cursor_pos(const zpi_cursor* cursor)
{
    // The two markers are no row numbers, so they are returned before the arithmetic below could
    // alter them.
    if (cursor->position == ZPI_CURSOR_BEFORE || cursor->position == ZPI_CURSOR_AFTER)
        return cursor->position;
    // rowset_off counts from 1: position 20 with offset 3 is row 22, and offset 1 is the position
    // itself.
    return cursor->position + cursor->rowset_off - 1;
}

void zpi_set_cursor_rowset_off(zpi_cursor* cursor, int64_t off) { cursor->rowset_off = off; }
int64_t zpi_get_cursor_rowset_off(const zpi_cursor* cursor) { return cursor->rowset_off; }
int64_t zpi_get_cursor_rowset_sz(const zpi_cursor* cursor) { return cursor->rowset_size; }
// Sets the flag alone; no buffer is freed here.
void zpi_set_cursor_valid(zpi_cursor* cursor, uint8_t valid) { cursor->valid = valid; }
// Accepts a null cursor and answers 0, unlike the other getters here, which need one.
uint8_t zpi_get_cursor_valid(const zpi_cursor* cursor) { return cursor != nullptr ? cursor->valid : 0; }
