/* Fetched LOB values kept outside the row. Get data and the bound buffers
   receive such a value in pieces: GET DATA answers up to 31,616 bytes at
   a time into the column's LOB information, whose inline buffer keeps
   what the application's buffer could not take for the next call. With a
   fetch package size, one GET DATA ARRAY exchange first brings the values
   of the following rows and columns of the block, within that budget, into
   the cursor's LOB result set, and the values are converted from there. */
#include "statement/zpi_lob_fetch.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "batch/bdta3_funs.h"
#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "convert/cnvt_frame.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_hdr.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_fill_bdta.h"
#include "statement/zpi_lob_lctr.h"
#include "statement/zpi_stmt_diag.h"
#include "types/ntype.h"

namespace {

using ziz::stmt::kInvalidBuffer;
using ziz::stmt::kInvalidMsg;
using ziz::stmt::kRowTooLong;
using ziz::stmt::kTruncated;

// Both ends are inclusive: the fill functions compare the C type with >= kObjFirst and <= kObjLast
// and send a match to the object path, which needs the whole value at once.
constexpr int16_t kObjFirst = 31; /* ZSQL_C_CLASS .. ZSQL_C_SARRAY */
constexpr int16_t kObjLast = 34;
constexpr uint32_t kRefGrowth = 100;
// The count of references is cast to uint16_t for the GET DATA ARRAY request, so 65535 is the
// largest count that survives the cast.
constexpr uint32_t kMaxRefs = 65535;
// The fields that every out-of-row image must hold: kind 1, LOB id 8, 32-bit length 4, then the
// head address as 2 + 2 + 4 bytes, which makes 21.
constexpr uint32_t kSimpleHead = 21;

/* A record on the statement with the row shown 1-based (-1 stays). */
void add_rec_1based(zpi_stmt* stmt, int32_t code, int32_t column, int64_t row)
{
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, column, row < 0 ? -1 : row + 1, nullptr, c.lang_id, c.client_code);
}

// The length is tested before the first byte is read, so a null image with a length of 0 or less
// is accepted and gives false.
bool out_of_row(const uint8_t* image, int32_t len) { return len > 0 && (image[0] == 2 || image[0] == 4); }

/* Bytes a terminator takes at the end of a character buffer. */
int64_t terminator(int16_t ctype, const zpi_dtype_info* type, const zpi_zone_info* zone)
{
    // Wide characters take their two bytes whatever nul_term says; the zone's switch counts only
    // for the character types below.
    if (ctype == ZSQL_C_WCHAR)
        return 2;
    const bool chars = ctype == ZSQL_C_NCHAR || (ctype == ZSQL_C_DEFAULT && type->type == NTYPE_CLOB);
    if (!chars || zone->nul_term == 0)
        return 0;
    // One code unit of the client's code page: 2 bytes for UTF-16, otherwise 1. With a 10-byte
    // UTF-16 buffer the fill loop therefore stops asking for pieces once 8 bytes are written.
    return zone->local_code == PG_UTF16 ? 2 : 1;
}

/* One conversion of source bytes into the buffer from `at` on. */
struct Piece {
    // Negative is an error code, ZPI_RC_OK a complete conversion, and above it a warning such as
    // kTruncated.
    int32_t rc = 0;
    // Source bytes taken, which may be fewer than were offered when a character is cut at the end;
    // the callers use it to work out what stays pending.
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
};

// Sets up and releases the dynamic zone information around one converter call, so the two stay
// paired on every result, errors included. A null buffer is passed on as null, never as null plus
// `at`, and the converter sees only the room left behind `at`.
Piece convert(zpi_stmt* stmt, const zpi_dtype_info* type, int16_t ctype, zpi_zone_info* zone, const uint8_t* src,
              uint32_t n, void* buf, int64_t buf_len, int64_t at)
{
    Piece p;
    zpi_set_dynamic_zone_info(zone, stmt->con, nullptr);
    p.rc = zpi_dtype2ctype(type, src, n, ctype, buf != nullptr ? static_cast<uint8_t*>(buf) + at : nullptr,
                           buf_len - at, zone, 0, &p.used, &p.written, &p.full);
    zpi_release_dynamic_zone_info(zone, stmt->con);
    return p;
}

/* The image's ids on first use: 0, or -1 with a record. */
int32_t describe(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, const uint8_t* image, uint32_t image_len,
                 int32_t column, int64_t row)
{
    // Later calls for the same value must leave the information alone: data_len and last_piece
    // hold how far a piecewise read has come, and starting over would lose that position.
    if (info->described != 0)
        return 0;
    const int32_t rc = zpi_read_outrow_lob_info(stmt->con, info, image, image_len, with_rowid);
    if (rc < 0) {
        add_rec_1based(stmt, rc, column, row);
        return -1;
    }
    // Nothing pending and last piece not seen is the state that makes the fill loop begin with an
    // exchange.
    info->data_len = 0;
    info->last_piece = 0;
    info->pending_local = 0;
    return 0;
}

/* Keeps the unconverted tail of the inline buffer at its start. */
void keep_tail(zpi_lob_info* info, uint32_t from, uint32_t end)
{
    // With 12 bytes in the buffer and 10 used, from = 10 and end = 12, so 2 bytes move to the
    // front and data_len becomes 2. A caller passes end equal to from to drop the tail.
    const uint32_t n = end - from;
    // The two ranges may overlap, which memmove allows and memcpy does not.
    if (n > 0 && from > 0)
        std::memmove(info->data, info->data + from, n);
    info->data_len = static_cast<int32_t>(n);
}

constexpr uint32_t kWholeStack = 32768;

/* A whole value read for an object type: 32 KiB of the stack, else a heap
   block sized for the value and grown while the pieces go beyond it. Every
   copy into it follows a reserve() of its length, so the stack part's size
   is tied to no other buffer (the inline one, a piece's). */
struct WholeValue {
    uint8_t stack[kWholeStack];
    uint8_t* heap = nullptr;
    // Points at the stack part until the first growth and at the heap block afterwards. reserve()
    // may change it, so an address computed from it must be taken again after each call.
    uint8_t* bytes = stack;
    uint64_t cap = kWholeStack;
    uint64_t len = 0;
    WholeValue() = default;
    // A copy would free the same heap block twice, and its `bytes` could point into the other
    // object's stack part.
    WholeValue(const WholeValue&) = delete;
    WholeValue& operator=(const WholeValue&) = delete;
    ~WholeValue()
    {
        if (heap != nullptr)
            di_free(&zpi_mem_mgmt, heap);
    }
    /* Room for more bytes behind len: false when out of memory. */
    bool reserve(uint64_t more)
    {
        if (len + more <= cap)
            return true;
        // At least doubles, so a long value read in pieces is not copied once per piece. With cap
        // 32768, len 32000 and 31616 more, the need is 63616 and the new size 65536.
        const uint64_t want = len + more > 2 * cap ? len + more : 2 * cap;
        auto* grown = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, want, __FILE__, __LINE__));
        if (grown == nullptr)
            return false;
        // The old block is freed only after its bytes are copied, because `bytes` may point into
        // it. When the allocation fails, the old contents and cap stay as they were.
        std::memcpy(grown, bytes, len);
        if (heap != nullptr)
            di_free(&zpi_mem_mgmt, heap);
        heap = bytes = grown;
        cap = want;
        return true;
    }
};

/* An object made from the value's bytes: 0 with lengths (8, 8), 1 after a
   warning, or -1 with the converter's record. */
int32_t fill_obj(zpi_stmt* stmt, const zpi_dtype_info* type, int16_t ctype, zpi_zone_info* zone,
                 const uint8_t* src, uint64_t n, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                 int64_t* written, int32_t column, int64_t row)
{
    // The converter takes a 32-bit source length; a larger value is refused here because the cast
    // below would silently shorten it.
    if (n > UINT32_MAX) {
        add_rec_1based(stmt, kRowTooLong, column, row);
        return ZSQL_ERROR;
    }
    const Piece p = convert(stmt, type, ctype, zone, src, static_cast<uint32_t>(n), buf, buf_len, 0);
    if (p.rc < 0) {
        add_rec_1based(stmt, p.rc, column, row);
        return ZSQL_ERROR;
    }
    // The lengths are set before the warning is looked at, so a result with a warning reports 8
    // and 8 as well.
    zpi_set_ind_oct_len(8, 8, ind, oct, written);
    if (p.rc == ZPI_RC_OK)
        return ZSQL_SUCCESS;
    add_rec_1based(stmt, p.rc, column, row);
    return ZSQL_SUCCESS_WITH_INFO;
}

zpi_lob_rs* lob_rs_of(zpi_stmt* stmt) { return stmt->cursor != nullptr ? stmt->cursor->lob_rs : nullptr; }

/* Appends a reference, growing the array by 100 entries: false when out
   of memory. */
bool push_ref(zpi_lob_ref** refs, uint32_t* cap, uint32_t count, const zpi_lob_ref& ref)
{
    // When the allocation fails, *refs and *cap are untouched, so the caller still owns the old
    // array and has to free it.
    if (count == *cap) {
        const uint32_t grown = *cap + kRefGrowth;
        auto* more = static_cast<zpi_lob_ref*>(
            di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(grown) * sizeof(zpi_lob_ref), __FILE__, __LINE__));
        if (more == nullptr)
            return false;
        if (*refs != nullptr) {
            std::memcpy(more, *refs, static_cast<size_t>(count) * sizeof(zpi_lob_ref));
            di_free(&zpi_mem_mgmt, *refs);
        }
        *refs = more;
        *cap = grown;
    }
    (*refs)[count] = ref;
    return true;
}

/* The image a batch element holds, or false for none. */
bool batch_image(const bdta_col* col, uint32_t row, const uint8_t** image, int32_t* len)
{
    // The batch element is a descriptor of length and pointer. Only that descriptor is copied out,
    // so the image returned still points at the bytes it names and is valid no longer than they
    // are.
    const void* at = bdta3_col_get_fld_ptr(const_cast<bdta_col*>(col), row);
    if (at == nullptr)
        return false;
    colstr e{};
    std::memcpy(&e, at, sizeof e);
    // Lengths are passed on as int32_t, where a larger one would turn negative.
    if (e.len > static_cast<uint32_t>(INT32_MAX))
        return false;
    *image = e.data;
    *len = static_cast<int32_t>(e.len);
    return true;
}

/* The length cells of element i of a run. */
struct RowCells {
    int64_t* ind;
    int64_t* oct;
    int64_t* written;
};

// A null base means that the application bound no such array; it has to stay null for every row
// instead of becoming a small invalid address.
int64_t* cell(int64_t* base, uint32_t i) { return base != nullptr ? base + i : nullptr; }

RowCells cells_of(const zpi_fill_info* info, uint32_t i)
{
    return RowCells{cell(info->ind, i), cell(info->oct_len, i), cell(info->written_len, i)};
}

/* A row's warning, as the converters count it. */
void mark_warning(zpi_row_err_info* err, uint32_t i)
{
    err->warn_count++;
    // The status array is optional, while the warning count is kept in either case.
    if (err->row_status != nullptr)
        err->row_status[i] = 6;
}

/* Row i of a LOB batch run that is neither failed nor NULL: its image
   and the column's LOB information made ready; false when the row is
   done (a NULL written, or its row error marked). */
bool lob_image_of_row(zpi_ird_rec* ird, const bdta_col* col, uint32_t index, uint32_t i, int64_t* ind, int64_t* oct,
                      int64_t* written, zpi_row_err_info* err, const uint8_t** image, int32_t* len,
                      zpi_lob_info** lob)
{
    // A row marked as failed earlier keeps its first error and gets no lengths.
    if (err->err_flags[i] == 1)
        return false;
    // A NULL can be reported only through the indicator, so without one the row becomes an error
    // of its own and the other rows of the run go on.
    if (!zpi_bdta_col_present(col, index + i)) {
        if (ind == nullptr)
            zpi_set_err_info_code(err, ZPI_E_INDICATOR_PTR, i);
        else
            zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, ind, oct, written);
        return false;
    }
    *lob = zpi_lob_info_ready(&ird->id, 1);
    // The order of the tests matters: the batch is read only when the LOB information exists, and
    // the next line tells the two failures apart by the same null test. An image of length 0 is
    // refused because it lacks even its kind byte.
    if (*lob == nullptr || !batch_image(col, index + i, image, len) || *len < 1) {
        zpi_set_err_info_code(err, *lob == nullptr ? ZPI_E_OUT_OF_MEMORY : kInvalidMsg, i);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Each column descriptor keeps one LOB information block, allocated on first use and used again
// for later values. A non-zero reset starts a new value; 0 keeps the pending bytes and position of
// a read in progress. Null is returned only when memory runs out.
zpi_lob_info* zpi_lob_info_ready(zpi_desc_id* id, int32_t reset)
{
    if (id->lob_info == nullptr) {
        id->lob_info = static_cast<zpi_lob_info*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_info), __FILE__, __LINE__));
        if (id->lob_info == nullptr)
            return nullptr;
        zpi_init_lob_info(id->lob_info);
    } else if (reset != 0) {
        zpi_reset_lob_info(id->lob_info);
    }
    return id->lob_info;
}

// Can be called before every lookup: it does nothing once the result set exists. A return of 0
// does not promise a result set, since a missing cursor or a row without LOB columns gives 0 too,
// so callers test the pointer.
int32_t zpi_create_lob_rs_if_necessary(zpi_stmt* stmt)
{
    zpi_cursor* c = stmt->cursor;
    const uint16_t n = zpi_get_desc_count(&stmt->ird);
    if (c == nullptr || c->lob_rs != nullptr || n == 0)
        return 0;
    uint16_t count = 0;
    for (uint16_t k = 1; k <= n; k++)
        count += zpi_dtype_is_lob(zpi_desc_ird_rec(&stmt->ird, k)->id.dtype.type) != 0 ? 1 : 0;
    if (count == 0)
        return 0;
    auto* rs = static_cast<zpi_lob_rs*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_rs), __FILE__, __LINE__));
    uint16_t* cols = static_cast<uint16_t*>(di_malloc(&zpi_mem_mgmt, count * sizeof(uint16_t), __FILE__, __LINE__));
    // Both allocations are tried before the test, so whichever one succeeded has to be released
    // here.
    if (rs == nullptr || cols == nullptr) {
        if (rs != nullptr)
            di_free(&zpi_mem_mgmt, rs);
        if (cols != nullptr)
            di_free(&zpi_mem_mgmt, cols);
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    }
    zpi_init_lob_rs(rs);
    uint16_t at = 0;
    // Column numbers are 1-based and stored in ascending order; the block scan in
    // zpi_fetch_lob_data relies on that order when it treats a position in cols as a place within
    // the row.
    for (uint16_t k = 1; k <= n; k++)
        if (zpi_dtype_is_lob(zpi_desc_ird_rec(&stmt->ird, k)->id.dtype.type) != 0)
            cols[at++] = k;
    rs->cols = cols;
    rs->n_cols = count;
    // Attached only when complete, so the cursor never holds a result set without its column list.
    c->lob_rs = rs;
    return 0;
}

// Reads only what a GET DATA ARRAY reference needs, straight from the image and without touching a
// column's LOB information. The row, column and is_clob fields of the reference are left to the
// caller.
int32_t zpi_get_simple_outrow_lob_info(zpi_con* con, const uint8_t* image, uint32_t image_len, int32_t with_rowid,
                                       zpi_lob_ref* ref)
{
    if (image == nullptr || image_len < kSimpleHead)
        return kInvalidMsg;
    /* Kind 4 carries its 64-bit length behind the row reference, whose
       row id is 8 bytes below protocol 9 and 12 from it. */
    const uint32_t ref_end = con->sess_info.svr_version <= 8 ? 35u : 39u;
    const bool long_kind = image[0] != 2;
    // Kind 2 without a row reference needs no more than the head. Kind 4 needs its 8 length bytes
    // as well, 43 or 47 bytes in all, even when the row reference is not wanted.
    if ((long_kind || with_rowid != 0) && image_len < (long_kind ? ref_end + 8 : ref_end))
        return kInvalidMsg;
    ref->lob_id = static_cast<int64_t>(msg_get_u64(image + 1));
    ref->head_addr_file = msg_get_u16(image + 13);
    ref->head_addr_page_hi = msg_get_u16(image + 15);
    ref->head_addr_page = msg_get_u32(image + 17);
    if (long_kind) {
        ref->length = static_cast<int64_t>(msg_get_u64(image + ref_end));
    } else {
        const uint32_t len = msg_get_u32(image + 9);
        // All bits set marks an unknown length, passed on as -1; taken as a number it would look
        // like a value of nearly 4 GiB.
        ref->length = len == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(len);
    }
    ref->table_id = with_rowid != 0 ? static_cast<int32_t>(msg_get_u32(image + 21)) : -1;
    ref->column_id = with_rowid != 0 ? static_cast<int16_t>(msg_get_u16(image + 25)) : -1;
    return 0;
}

// Sends one exchange for n references and stores the answer in the cursor's LOB result set, which
// must exist already. n must fit 16 bits; the caller's limit kMaxRefs sees to that.
int32_t zpi_fetch_lob_data_low(zpi_stmt* stmt, uint32_t n, const zpi_lob_ref* refs, uint32_t kib)
{
    zpi_con* con = stmt->con;
    zpi_lob_rs* rs = lob_rs_of(stmt);
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_get_data_arr(buf, static_cast<uint16_t>(n), refs, stmt, kib);
    if (rc == 0) {
        // A negative result_svr means that no server is set for the result, and the first one is
        // used.
        buf->svr_index = stmt->result_svr >= 0 ? stmt->result_svr : 0;
        rc = zpi_msg(con, buf);
    }
    if (rc < 0)
        rc = zpi_stmt_add_err(stmt, rc);
    else
        rc = zpi_resp_get_data_arr(buf, stmt, static_cast<uint16_t>(n), refs, rs);
    // Covers a failed request, exchange and response alike: elements stored before the error must
    // not be found by a later lookup.
    if (rc < 0)
        zpi_free_lob_rs_elmts(rs);
    zpi_release_con_msgbuf(con, buf);
    return rc < 0 ? ZSQL_ERROR : 0;
}

// Scans the block in row order, and within a row in LOB column order, from the wanted value on. It
// collects references until the next value would exceed the budget, then fetches them together.
// The range from first_row/first_pos up to, but not including, last_row/end_pos records which
// values were considered, whether or not an element exists for them.
int32_t zpi_fetch_lob_data(zpi_stmt* stmt, const zpi_lob_block* block, int64_t row, uint16_t column)
{
    zpi_lob_rs* rs = lob_rs_of(stmt);
    const int64_t budget = static_cast<int64_t>(stmt->fetch_pkg_size) * 1024;
    const int32_t with_rowid = zpi_lob_row_ref(stmt);
    // The elements of the previous range go first, so an element pointer handed out earlier must
    // not be used after this call.
    zpi_free_lob_rs_elmts(rs);
    const uint16_t p0 = zpi_colidx_in_lob_rs(rs, column);
    rs->first_row = row;
    rs->first_pos = p0;
    // A row outside the block or a column not in the list gives an empty range: start and end are
    // the same, no exchange takes place, and the value is read alone.
    if (row < block->base || row >= block->base + block->n_rows || p0 >= rs->n_cols) {
        rs->last_row = row;
        rs->end_pos = p0;
        return 0;
    }
    zpi_lob_ref* refs = nullptr;
    uint32_t cap = 0;
    uint32_t count = 0;
    int64_t total = 0;
    bool stopped = false;
    for (int64_t j = row - block->base; j < block->n_rows && !stopped; j++) {
        // Only the first row starts at the wanted column; the rows after it start at their first
        // LOB column.
        for (uint16_t p = j == row - block->base ? p0 : 0; p < rs->n_cols; p++) {
            const uint16_t k = rs->cols[p];
            // The block's arrays count rows and columns from 0, while k is the 1-based column
            // number.
            const int32_t len = block->lengths[j][k - 1];
            const uint8_t* image = len > 0 ? block->rows[j] + block->offsets[j][k - 1] : nullptr;
            // NULL and in-row values need no exchange and use no budget, yet they stay inside the
            // recorded range.
            if (!out_of_row(image, len))
                continue;
            zpi_lob_ref ref{};
            /* An image short of its fields is left to the value's own
               read, which reports it. */
            if (zpi_get_simple_outrow_lob_info(stmt->con, image, static_cast<uint32_t>(len), with_rowid, &ref) != 0)
                continue;
            ref.row = block->base + j;
            ref.column = k;
            ref.is_clob = zpi_desc_ird_rec(&stmt->ird, k)->id.dtype.type == NTYPE_CLOB ? 1 : 0;
            /* A value of unknown length cannot be bounded: it is read alone. */
            const int64_t size = ref.length < 0 ? budget + 1 : ref.length;
            // Comparing with the remainder avoids adding two 64-bit lengths that could overflow.
            // With a package size of 64 the budget is 65536: values of 40000 and 20000 are taken,
            // 5536 is left, and a third of 10000 ends the scan at its own position.
            if (size <= budget - total && count < kMaxRefs) {
                if (!push_ref(&refs, &cap, count, ref)) {
                    if (refs != nullptr)
                        di_free(&zpi_mem_mgmt, refs);
                    zpi_clear_lob_rs_data(rs);
                    return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
                }
                count++;
                total += size;
            } else if (count > 0) {
                // This position is the first one not covered, so asking for this value later
                // starts a new range there.
                rs->last_row = block->base + j;
                rs->end_pos = p;
                stopped = true;
                break;
            }
        }
    }
    if (!stopped) {
        // The whole block was scanned: the end is the first LOB column of the row behind it.
        rs->last_row = block->base + block->n_rows;
        rs->end_pos = 0;
    }
    int32_t rc = 0;
    if (count > 0) {
        // The size is given in KiB and always rounded up past the total: 60000 bytes give 58 + 1 =
        // 59.
        rc = zpi_fetch_lob_data_low(stmt, count, refs, static_cast<uint32_t>(total / 1024 + 1));
        /* Nothing cached after a failure: the values are read alone. */
        if (rc < 0)
            zpi_clear_lob_rs_data(rs);
    }
    if (refs != nullptr)
        di_free(&zpi_mem_mgmt, refs);
    return rc;
}

// Returns 0 with *out null whenever the value has to be read on its own; ZSQL_ERROR is kept for
// real failures. An element found belongs to the result set and lasts until the next range is
// fetched.
int32_t zpi_get_lob_rs_elmt(zpi_stmt* stmt, const zpi_lob_block* block, int64_t row, uint16_t column,
                            const zpi_lob_rs_elmt** out)
{
    *out = nullptr;
    const zpi_con* con = stmt->con;
    // Without a block, or when the primary connection does not have fetch_pkg_size_ok set, no
    // prefetch is tried.
    if (con->primary == nullptr || con->primary->key.fetch_pkg_size_ok == 0 || block == nullptr)
        return 0;
    if (zpi_create_lob_rs_if_necessary(stmt) != 0)
        return ZSQL_ERROR;
    zpi_lob_rs* rs = lob_rs_of(stmt);
    if (rs == nullptr)
        return 0;
    // The exchange is made only when the range on hand does not cover the value. A value that is
    // covered but has no element does not cause another one.
    if (zpi_lob_in_cache(rs, row, column) == 0 && zpi_fetch_lob_data(stmt, block, row, column) != 0)
        return ZSQL_ERROR;
    for (uint32_t i = 0; i < rs->n_elmts; i++)
        if (rs->elmts[i].row == row && rs->elmts[i].column == column) {
            *out = &rs->elmts[i];
            break;
        }
    return 0;
}

// One GET DATA exchange for the next piece. `piece` is how much is asked for and `capacity` how
// much room buf has. The records go to the diag passed in, and the result is 0 or ZSQL_ERROR,
// never the inner code.
int32_t lob_get_data(zpi_lob_info* info, zpi_stmt* stmt, zpi_con* con, zpi_diag* diag, int64_t row, int32_t column,
                     uint8_t is_clob, uint32_t piece, uint8_t* buf, uint32_t capacity, uint32_t* out_len)
{
    const zpi_cnvt_info& c = con->cnvt_info;
    const int64_t shown = row < 0 ? -1 : row + 1;
    msgbuf* mb = zpi_alloc_con_msgbuf(con);
    if (mb == nullptr) {
        zpi_diag_add_rec(diag, ZPI_E_OUT_OF_MEMORY, column, shown, nullptr, c.lang_id, c.client_code);
        return ZSQL_ERROR;
    }
    int32_t rc = zpi_req_get_data(mb, info, stmt, is_clob, piece);
    if (rc == 0) {
        mb->svr_index = stmt->result_svr >= 0 ? stmt->result_svr : 0;
        rc = zpi_msg(con, mb);
    }
    if (rc < 0) {
        zpi_diag_add_rec(diag, rc, column, shown, nullptr, c.lang_id, c.client_code);
        rc = ZSQL_ERROR;
    } else {
        // The response is read with the LOB information at hand, because the callers' loops end on
        // its last_piece, which nothing else in those loops sets.
        rc = zpi_resp_get_data(diag, info, mb, buf, capacity, out_len, &c) < 0 ? ZSQL_ERROR : 0;
    }
    // Reached on success and failure alike, so the connection's message buffer is given back in
    // both cases.
    zpi_release_con_msgbuf(con, mb);
    return rc;
}

// Can be called again for the same value as long as info is not reset: each call goes on where the
// last one stopped, first with the bytes pending in the inline buffer and then with new pieces.
// The result is success when the value is finished, success with info when more remains, and no
// data once everything was delivered.
int32_t zpi_fill_lob_data(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, int64_t row, int32_t column,
                          int16_t ctype, const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                          uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                          int64_t* consumed, int64_t* written)
{
    *consumed = 0;
    if (describe(stmt, with_rowid, info, image, image_len, column, row) != 0)
        return ZSQL_ERROR;
    // A call without a buffer asks for the length only. Nothing is consumed, so the next call
    // still starts at the same byte.
    if (buf == nullptr || buf_len <= 0) {
        int64_t len = info->length;
        // UTF-16 output takes two bytes per unit of length, so a length of 100 is reported as 200.
        if ((ctype == ZSQL_C_NCHAR || ctype == ZSQL_C_DEFAULT) && zone->local_code == PG_UTF16)
            len *= 2;
        zpi_set_ind_oct_len(len, 0, ind, oct, written);
        add_rec_1based(stmt, kTruncated, column, row);
        return ZSQL_SUCCESS_WITH_INFO;
    }
    if (ctype >= kObjFirst && ctype <= kObjLast)
        return zpi_fill_lob_data_to_obj(stmt, with_rowid, info, row, column, ctype, type, zone, image, image_len,
                                        buf, buf_len, ind, oct, consumed, written);
    // Tested ahead of the no-data check and without an exchange, so an empty value succeeds with
    // lengths of 0.
    if (info->length == 0) {
        info->data_len = 0;
        info->last_piece = 1;
        zpi_set_ind_oct_len(0, 0, ind, oct, written);
        return ZSQL_SUCCESS;
    }
    if (info->last_piece != 0 && info->data_len == 0)
        return ZSQL_NO_DATA;
    const int64_t term = terminator(ctype, type, zone);
    const uint8_t clob = type->type == NTYPE_CLOB ? 1 : 0;
    int64_t at = 0;
    // True only when an earlier call left bytes behind. They are converted before any exchange;
    // from the second round on, remaining bytes are a cut character that needs the next piece.
    bool fresh_pending = info->data_len > 0;
    /* The pending bytes first, then pieces from the server behind any
       bytes a conversion left over (a character cut at a piece's end). */
    for (;;) {
        if (info->data_len == 0 || !fresh_pending) {
            // Room for nothing but the terminator counts as full; another piece would only have to
            // be kept.
            if (info->last_piece != 0 || at >= buf_len - term)
                break;
            const auto keep = static_cast<uint32_t>(info->data_len);
            uint32_t n = 0;
            // The piece lands behind the kept bytes, so the request shrinks with them; otherwise
            // the answer could run past the inline buffer.
            const uint32_t room = ZPI_LOB_INROW_SIZE - keep;
            if (lob_get_data(info, stmt, stmt->con, &stmt->diag, row, column, clob,
                             room < MSG_GET_DATA_PIECE ? room : MSG_GET_DATA_PIECE, info->data + keep, room, &n) != 0)
                return ZSQL_ERROR;
            /* A piece with nothing in it that is not the last would
               never end the value. */
            if (n == 0 && info->last_piece == 0) {
                add_rec_1based(stmt, kInvalidMsg, column, row);
                return ZSQL_ERROR;
            }
            info->data_len = static_cast<int32_t>(keep + n);
        }
        const bool was_pending = fresh_pending;
        fresh_pending = false;
        const auto n = static_cast<uint32_t>(info->data_len);
        const Piece p = convert(stmt, type, ctype, zone, info->data, n, buf, buf_len, at);
        if (p.rc < 0) {
            add_rec_1based(stmt, p.rc, column, row);
            return ZSQL_ERROR;
        }
        *consumed += p.used;
        at += p.written;
        const auto used = static_cast<uint32_t>(p.used);
        // The buffer is full in the middle of the piece. The bytes not taken move to the front for
        // the next call, and the indicator gets the length of the whole value, not that of this
        // part.
        if (p.rc > ZPI_RC_OK) {
            keep_tail(info, used, n);
            zpi_set_ind_oct_len(info->length, at, ind, oct, written);
            add_rec_1based(stmt, kTruncated, column, row);
            return ZSQL_SUCCESS_WITH_INFO;
        }
        // Before the last piece, leftover bytes are kept to be joined with what follows: 31614
        // used of 31616 leaves 2, and the next piece is written at offset 2. After the last piece
        // nothing can complete them, so end equals from and they are dropped.
        keep_tail(info, used, info->last_piece != 0 ? used : n);
        if (was_pending && term > 0 && buf_len - at == term)
            break;
    }
    // The value is finished, so both lengths are what this call wrote. The exit below is for a
    // buffer that filled first and reports the total length instead.
    if (info->last_piece != 0 && info->data_len == 0) {
        zpi_set_ind_oct_len(at, at, ind, oct, written);
        return ZSQL_SUCCESS;
    }
    zpi_set_ind_oct_len(info->length, at, ind, oct, written);
    add_rec_1based(stmt, kTruncated, column, row);
    return ZSQL_SUCCESS_WITH_INFO;
}

int32_t zpi_fill_lob_data_to_obj(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, int64_t row, int32_t column,
                                 int16_t ctype, const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                 uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                                 int64_t* consumed, int64_t* written)
{
    *consumed = 0;
    if (describe(stmt, with_rowid, info, image, image_len, column, row) != 0)
        return ZSQL_ERROR;
    if (info->last_piece != 0 && info->data_len == 0)
        return ZSQL_NO_DATA;
    /* An object is made from the whole value: the bytes a piecewise read
       left pending, then every piece up to the last. */
    WholeValue v;
    // Reserving the described length up front avoids growing piece by piece. The pending bytes are
    // reserved for separately, because the length may be unknown or smaller than they are.
    if ((info->length > 0 && !v.reserve(static_cast<uint64_t>(info->length))) ||
        !v.reserve(static_cast<uint64_t>(info->data_len))) {
        add_rec_1based(stmt, ZPI_E_OUT_OF_MEMORY, column, row);
        return ZSQL_ERROR;
    }
    std::memcpy(v.bytes, info->data, static_cast<size_t>(info->data_len));
    v.len = static_cast<uint64_t>(info->data_len);
    // The pending bytes now belong to v; leaving the count would deliver them a second time.
    info->data_len = 0;
    const uint8_t clob = type->type == NTYPE_CLOB ? 1 : 0;
    while (info->last_piece == 0) {
        // Needed for each piece even after the reservation above, since the server may send more
        // than the described length. It also comes before v.bytes + v.len is computed, as growth
        // moves the block.
        if (!v.reserve(MSG_GET_DATA_PIECE)) {
            add_rec_1based(stmt, ZPI_E_OUT_OF_MEMORY, column, row);
            return ZSQL_ERROR;
        }
        uint32_t n = 0;
        if (lob_get_data(info, stmt, stmt->con, &stmt->diag, row, column, clob, MSG_GET_DATA_PIECE, v.bytes + v.len,
                         MSG_GET_DATA_PIECE, &n) != 0)
            return ZSQL_ERROR;
        // An empty piece that is not the last would keep this loop going forever.
        if (n == 0 && info->last_piece == 0) {
            add_rec_1based(stmt, kInvalidMsg, column, row);
            return ZSQL_ERROR;
        }
        v.len += n;
    }
    const int32_t rc = fill_obj(stmt, type, ctype, zone, v.bytes, v.len, buf, buf_len, ind, oct, written, column, row);
    // Counts the bytes left from earlier piecewise calls as well as those read here; after an
    // error it stays 0.
    if (rc >= 0)
        *consumed = static_cast<int64_t>(v.len);
    return rc;
}

int32_t zpi_fill_lob_data_to_obj_with_local_rs(zpi_stmt* stmt, int32_t with_rowid, const zpi_lob_rs_elmt* elmt,
                                               zpi_lob_info* info, int64_t row, int32_t column, int16_t ctype,
                                               const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                               uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind,
                                               int64_t* oct, int64_t* written, int64_t* consumed)
{
    *consumed = 0;
    if (describe(stmt, with_rowid, info, image, image_len, column, row) != 0)
        return ZSQL_ERROR;
    /* The prefetched element holds the whole value: nothing stays pending. */
    info->length = elmt->data_len;
    info->data_len = 0;
    info->last_piece = 1;
    const int32_t rc = fill_obj(stmt, type, ctype, zone, elmt->data, static_cast<uint64_t>(elmt->data_len), buf,
                                buf_len, ind, oct, written, column, row);
    if (rc >= 0)
        *consumed = elmt->data_len;
    return rc;
}

int32_t zpi_fill_lob_data_with_local_rs(zpi_stmt* stmt, int32_t with_rowid, const zpi_lob_rs_elmt* elmt,
                                        zpi_lob_info* info, int64_t row, int32_t column, int16_t ctype,
                                        const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                                        uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind,
                                        int64_t* oct, int64_t* written, int64_t* consumed)
{
    *consumed = 0;
    // On the first call the whole element becomes pending. From then on data_len counts the bytes
    // of the element not yet delivered, and the inline buffer is not used.
    if (info->described == 0) {
        if (describe(stmt, with_rowid, info, image, image_len, column, row) != 0)
            return ZSQL_ERROR;
        info->length = elmt->data_len;
        info->data_len = static_cast<int32_t>(elmt->data_len);
        info->pending_local = 1;
    }
    const bool chars = ctype == ZSQL_C_NCHAR || ctype == ZSQL_C_DEFAULT;
    // Character types go on without a buffer, because their length in the client's code page is
    // known only from the conversion. For the others the stored length is the answer.
    if ((buf == nullptr || buf_len <= 0) && !chars) {
        zpi_set_ind_oct_len(info->length, 0, ind, oct, written);
        add_rec_1based(stmt, kTruncated, column, row);
        return ZSQL_SUCCESS_WITH_INFO;
    }
    info->last_piece = 1;
    if (ctype >= kObjFirst && ctype <= kObjLast)
        return zpi_fill_lob_data_to_obj_with_local_rs(stmt, with_rowid, elmt, info, row, column, ctype, type, zone,
                                                      image, image_len, buf, buf_len, ind, oct, written, consumed);
    if (info->length == 0) {
        zpi_set_ind_oct_len(0, 0, ind, oct, written);
        return ZSQL_SUCCESS;
    }
    const auto pending = static_cast<uint32_t>(info->data_len);
    // The pending bytes are the end of the element: with 1000 bytes and 600 pending, the
    // conversion starts at offset 400.
    const uint8_t* src = elmt->data + (elmt->data_len - pending);
    const Piece p = convert(stmt, type, ctype, zone, src, pending, buf, buf != nullptr ? buf_len : 0, 0);
    if (p.rc < 0) {
        add_rec_1based(stmt, p.rc, column, row);
        return ZSQL_ERROR;
    }
    *consumed = p.used;
    // A call that only asks for the length must not advance the position, or the data would be
    // missing from the next call.
    if (buf != nullptr && buf_len > 0)
        info->data_len = static_cast<int32_t>(pending - static_cast<uint32_t>(p.used));
    zpi_set_ind_oct_len(p.full, p.written, ind, oct, written);
    if (p.rc == kTruncated) {
        add_rec_1based(stmt, kTruncated, column, row);
        return ZSQL_SUCCESS_WITH_INFO;
    }
    return ZSQL_SUCCESS;
}

// Fills one bound column from one out-of-row value, from the prefetched element if there is one
// and otherwise by exchanges. `row` finds the value in the block and result set, while `msg_row`
// is only for the diagnostics.
int32_t zpi_fill_outrow_lob_col(zpi_stmt* stmt, zpi_ird_rec* ird, zpi_ad_rec* rec, const zpi_lob_block* block,
                                const uint8_t* image, int32_t image_len, void* data, int64_t buf_len, int64_t* ind,
                                int64_t* oct, int64_t* written, uint16_t column, int64_t msg_row, int64_t row)
{
    zpi_lob_info* info = zpi_lob_info_ready(&ird->id, 1);
    if (info == nullptr) {
        add_rec_1based(stmt, ZPI_E_OUT_OF_MEMORY, column, msg_row);
        return ZPI_E_OUT_OF_MEMORY;
    }
    const zpi_lob_rs_elmt* elmt = nullptr;
    if (zpi_get_lob_rs_elmt(stmt, block, row, column, &elmt) != 0)
        return ZSQL_ERROR;
    const int32_t row_ref = zpi_lob_row_ref(stmt);
    const int16_t ctype = rec->desc_type.concise_type;
    const auto n = static_cast<uint32_t>(image_len);
    int64_t used = 0;
    // The two functions take their last two pointers in opposite order, consumed before written in
    // zpi_fill_lob_data and written before consumed in the other. Both are int64_t*, so the
    // compiler does not notice a swap.
    const int32_t rc =
        elmt != nullptr
            ? zpi_fill_lob_data_with_local_rs(stmt, row_ref, elmt, info, msg_row, column, ctype, &ird->id.dtype,
                                              &rec->zone, image, n, data, buf_len, ind, oct, written, &used)
            : zpi_fill_lob_data(stmt, row_ref, info, msg_row, column, ctype, &ird->id.dtype, &rec->zone, image, n,
                                data, buf_len, ind, oct, &used, written);
    // A bound column gets one buffer per row; what did not fit is given up instead of staying
    // pending for the next row.
    zpi_reset_lob_info(info);
    // Any other result, no data included, counts as an error for a bound column.
    return rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO ? rc : ZSQL_ERROR;
}

// Used when only length arrays are bound. Failures are marked on their row and the run continues,
// so the return value is ZPI_RC_OK even when rows failed.
int32_t zpi_fill_outlen_from_dlob(zpi_stmt* stmt, zpi_ird_rec* ird, int32_t with_rowid, const bdta_col* col,
                                  uint32_t index, uint32_t n, const zpi_fill_info* info, zpi_row_err_info* err)
{
    for (uint32_t i = 0; i < n; i++) {
        const auto [ind, oct, written] = cells_of(info, i);
        const uint8_t* image = nullptr;
        int32_t len = 0;
        zpi_lob_info* lob = nullptr;
        if (!lob_image_of_row(ird, col, index, i, ind, oct, written, err, &image, &len, &lob))
            continue;
        /* The length the image carries: no exchange. */
        if (out_of_row(image, len)) {
            const int32_t rc = zpi_read_outrow_lob_info(stmt->con, lob, image, static_cast<uint32_t>(len), with_rowid);
            // An unknown length, -1, cannot be given to the application as a length, so that row
            // gets an error.
            if (rc < 0 || lob->length < 0)
                zpi_set_err_info_code(err, rc < 0 ? rc : kRowTooLong, i);
            else
                zpi_set_ind_oct_len(lob->length, 0, ind, oct, written);
            zpi_reset_lob_info(lob);
            continue;
        }
        // A non-negative result is the offset of the value's bytes within the image, which
        // zpi_fill_ard_for_dlob adds to its start; a negative one is an error code.
        const int32_t head = zpi_read_inrow_lob_info(stmt->con, lob, image, static_cast<uint32_t>(len), with_rowid);
        if (head < 0)
            zpi_set_err_info_code(err, head, i);
        else
            zpi_set_ind_oct_len(static_cast<uint32_t>(lob->length), 0, ind, oct, written);
    }
    return ZPI_RC_OK;
}

// Column-wise fill of a run: each row is converted from its in-row bytes or read from the server
// by itself, without the cursor's LOB result set. Errors stay with their row, and the return value
// is ZPI_RC_OK.
int32_t zpi_fill_ard_for_dlob(zpi_stmt* stmt, zpi_ird_rec* ird, zpi_ad_rec* rec, int32_t with_rowid,
                              const bdta_col* col, uint32_t index, uint32_t n, int16_t ctype,
                              const zpi_fill_info* info, zpi_row_err_info* err)
{
    if (info->data == nullptr)
        return zpi_fill_outlen_from_dlob(stmt, ird, with_rowid, col, index, n, info, err);
    const int32_t column = err->col_no;
    for (uint32_t i = 0; i < n; i++) {
        const auto [ind, oct, written] = cells_of(info, i);
        const uint8_t* image = nullptr;
        int32_t len = 0;
        zpi_lob_info* lob = nullptr;
        if (!lob_image_of_row(ird, col, index, i, ind, oct, written, err, &image, &len, &lob))
            continue;
        // The application's array has buf_len bytes per row: with 100, row 3 of the run starts at
        // byte 300.
        void* data = static_cast<uint8_t*>(info->data) + i * info->buf_len;
        const auto row = static_cast<int64_t>(err->row_base + i);
        if (out_of_row(image, len)) {
            int64_t used = 0;
            const int32_t rc = zpi_fill_lob_data(stmt, with_rowid, lob, row, column, ctype, &ird->id.dtype, &rec->zone,
                                                 image, static_cast<uint32_t>(len), data, info->buf_len, ind, oct,
                                                 &used, written);
            zpi_reset_lob_info(lob);
            // zpi_fill_lob_data has already put its records on the statement, so what is passed
            // here is its return code and not a message code.
            zpi_set_err_info_code_ex(err, static_cast<int16_t>(rc), i);
            if (rc == ZSQL_SUCCESS_WITH_INFO)
                mark_warning(err, i);
            continue;
        }
        const int32_t head = zpi_read_inrow_lob_info(stmt->con, lob, image, static_cast<uint32_t>(len), with_rowid);
        if (head < 0) {
            zpi_set_err_info_code(err, head, i);
            continue;
        }
        const auto value_len = static_cast<uint32_t>(lob->length);
        const Piece p = convert(stmt, &ird->id.dtype, ctype, &rec->zone, image + head, value_len, data, info->buf_len, 0);
        // Warnings are passed on like errors, but the lengths below are still written for them,
        // since a truncated value is partly in the buffer.
        if (p.rc < 0 || p.rc > ZPI_RC_OK)
            zpi_set_err_info_code(err, p.rc, i);
        if (p.rc >= 0)
            zpi_set_ind_oct_len(p.full, p.written, ind, oct, written);
    }
    return ZPI_RC_OK;
}

// Fills locators instead of data: the application's array holds a handle per row, and the image is
// handed to the locator behind it. No value is fetched here.
int32_t zpi_dtype2cyte_clob_from_dlob(int32_t svr, const zpi_ird_rec* ird, int32_t with_rowid,
                                      const bdta_col* col, uint32_t index, uint32_t n, int16_t ctype,
                                      const zpi_fill_info* info, zpi_row_err_info* err)
{
    (void)ctype;
    // Each element is an 8-byte handle, so a smaller or zero buf_len, which would make
    // neighbouring handles overlap, is raised to 8.
    const int64_t step = info->buf_len >= 8 ? info->buf_len : 8;
    for (uint32_t i = 0; i < n; i++) {
        if (err->err_flags[i] == 1)
            continue;
        const auto [ind, oct, written] = cells_of(info, i);
        const bool present = zpi_bdta_col_present(col, index + i);
        if (!present && ind == nullptr) {
            zpi_set_err_info_code(err, ZPI_E_INDICATOR_PTR, i);
            continue;
        }
        const uint8_t* image = nullptr;
        // A NULL value reaches the locator as a null image with length -2, so the handle is
        // updated for it too and does not keep an earlier value.
        int32_t len = -2;
        if (present && !batch_image(col, index + i, &image, &len)) {
            zpi_set_err_info_code(err, kInvalidMsg, i);
            continue;
        }
        zhloblctr h = nullptr;
        // The handle is read from the application's buffer, not written to it, so it must be there
        // before the fetch. memcpy makes no demand on the alignment of that buffer.
        std::memcpy(&h, static_cast<const uint8_t*>(info->data) + i * step, sizeof h);
        if (zpi_fill_loblctr_info(static_cast<zpi_lob_locator*>(h), &ird->id.dtype, image, len, with_rowid, svr) < 0) {
            zpi_set_err_info_code(err, kInvalidBuffer, i);
            continue;
        }
        // The length reported is that of the handle, 8 bytes, and not that of the LOB.
        if (present)
            zpi_set_ind_oct_len(8, 8, ind, oct, written);
        else
            zpi_set_ind_oct_len(ZPI_NULL_DATA, 0, ind, oct, written);
    }
    return ZPI_RC_OK;
}

}  // extern "C"
