/* FETCH answers of result forms 1 and 2. Form 1 keeps the server's blocks
   unchanged in a buffer that only grows; form 2 releases the previous
   batch and unpacks the body's blocks into a new one, the first block read
   with room for every row of the answer so that the others append to it. */
#include "statement/zpi_cursor_bdta.h"

#include <cstring>

#include "base/byte_order.h"
#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "os/mem_obj.h"
#include "protocol/msg_err.h"
#include "protocol/msg_fetch.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "statement/stmt_local.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_fill_bdta.h"
#include "scalar/hex_text.h"
#include "types/ntype.h"

namespace {

using ziz::stmt::fail;
using ziz::stmt::kInvalidBuffer;

constexpr int32_t kOutOfMemory = -70017;

}  // namespace

extern "C" {

int32_t zpi_realloc_bdta_rs_buf(uint8_t** buffer, uint32_t* capacity, uint32_t size)
{
    const uint64_t want = uint64_t{size} + ZPI_BDTA_BUF_EXTRA;
    if (want > UINT32_MAX)
        return kOutOfMemory;
    auto* p = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, want, __FILE__, __LINE__));
    if (p == nullptr)
        return kOutOfMemory;
    if (*buffer != nullptr)
        di_free(&zpi_mem_mgmt, *buffer);
    *buffer = p;
    *capacity = static_cast<uint32_t>(want);
    return 70000;
}

void zpi_init_bdta_rs(zpi_bdta_rs* rs)
{
    std::memset(rs, 0, sizeof *rs);
    rs->rowid_col = 0xFFFF;
    rs->svr_total_rows = ZPI_CURSOR_UNKNOWN_TOTAL;
}

void zpi_destroy_bdta_fldr(zpi_bdta_rs* rs)
{
    if (rs->buf != nullptr)
        di_free(&zpi_mem_mgmt, rs->buf);
    rs->buf = nullptr;
    rs->buf_cap = 0;
    rs->buf_len = 0;
}

void zpi_destroy_bdta_rs(zpi_bdta_rs* rs)
{
    if (rs->batch != nullptr)
        bdta3_free2(nullptr, rs->pool, rs->batch);
    rs->batch = nullptr;
    if (rs->pool != nullptr)
        rt_memobj_destroy(nullptr, rs->pool);
    rs->pool = nullptr;
    zpi_destroy_bdta_fldr(rs);
}

int32_t zpi_resp_rs_bdta_data(zpi_stmt* stmt, int64_t total_rows, uint32_t rows,
                              const uint8_t* blocks, uint32_t length)
{
    zpi_bdta_rs* rs = &stmt->cursor->bdta_rs;
    rs->svr_total_rows = total_rows;
    rs->latest_rows = rows;
    /* The first block is read with room for all the answer's rows. */
    if (rows > BDTA_MAX_ROWS || length < BDTA_PKG_HDR_LEN)
        return fail(stmt, ZPI_EINVALID_MSG);
    uint32_t len = zq_get_le32(blocks + 6);
    if (len < BDTA_PKG_HDR_LEN || len > length)
        return fail(stmt, ZPI_EINVALID_MSG);
    if (rs->pool == nullptr) {
        rs->pool = rt_memobj_vpool_create_ex(nullptr, nullptr, ZPI_BDTA_POOL_PAGE, __FILE__,
                                             __LINE__, 0);
        if (rs->pool == nullptr)
            return fail(stmt, kOutOfMemory);
    }
    int32_t code = 0;
    bdta* b = bdta3_unpack_low(nullptr, rs->pool, blocks, rows, 1, &code);
    if (b == nullptr)
        return fail(stmt, code < 0 ? code : kInvalidBuffer);
    rs->batch = b;
    uint32_t pos = len;
    while (pos < length) {
        if (length - pos < BDTA_PKG_HDR_LEN)
            return fail(stmt, ZPI_EINVALID_MSG);
        len = zq_get_le32(blocks + pos + 6);
        if (len < BDTA_PKG_HDR_LEN || len > length - pos)
            return fail(stmt, ZPI_EINVALID_MSG);
        const int32_t rc = bdta3_unpack_with_bdta_low(nullptr, rs->pool, b, blocks + pos, b->n_rows,
                                                      nullptr, rows, 1);
        if (rc < 0)
            return fail(stmt, rc);
        pos += len;
    }
    return 0;
}

}  // extern "C"

namespace {

/* Form 1: the body replaces the kept copy, which only grows. */
int32_t keep_blocks(zpi_stmt* stmt, int64_t total, uint32_t rows, const uint8_t* body, uint32_t len)
{
    zpi_bdta_rs* rs = &stmt->cursor->bdta_rs;
    if (len > rs->buf_cap) {
        const int32_t rc = zpi_realloc_bdta_rs_buf(&rs->buf, &rs->buf_cap, len);
        if (rc != 70000)
            return fail(stmt, rc);
    }
    if (len > 0)
        std::memcpy(rs->buf, body, len);
    rs->buf_len = len;
    rs->svr_total_rows = total;
    rs->latest_rows = rows;
    return 0;
}

}  // namespace

int32_t zpi_stmt_fill_bdta(zpi_stmt* stmt, int64_t total, uint32_t rows, const uint8_t* blocks,
                           uint32_t length)
{
    zpi_cursor* c = stmt->cursor;
    /* Form 1 is read by the loader's select from the kept copy. */
    if (stmt->result_form == 1)
        return keep_blocks(stmt, total, rows, blocks, length);
    zpi_bdta_rs* rs = &c->bdta_rs;
    if (rs->batch != nullptr)
        bdta3_free2(nullptr, rs->pool, rs->batch);
    rs->batch = nullptr;
    if (zpi_resp_rs_bdta_data(stmt, total, rows, blocks, length) < 0)
        return -1;
    /* Every block must have been read: the batch holds the answer's rows. */
    if (rs->batch->n_rows != rows)
        return fail(stmt, ZPI_EINVALID_MSG);
    c->block_first = 0;
    c->block_rows = rows;
    c->bdta_rs.rows_received += rows;
    return 0;
}

const bdta_col* zpi_bdta_rowid_col(const zpi_bdta_rs* rs)
{
    const bdta* b = rs->batch;
    if (b == nullptr || rs->rowid_col >= b->n_cols || b->types[rs->rowid_col] != NTYPE_ROWID)
        return nullptr;
    return &b->cols[rs->rowid_col];
}

void zpi_stmt_set_bdta_rowid_col(zpi_stmt* stmt, uint16_t col)
{
    if (stmt->cursor != nullptr)
        stmt->cursor->bdta_rs.rowid_col = col;
}

extern "C" {

int32_t zpi_resp_fetch_bdta(zpi_stmt* stmt, msgbuf* buf)
{
    const uint32_t received = buf->recv_len;
    if (received < MSG_HDR_SIZE)
        return fail(stmt, ZPI_EINVALID_MSG);
    const uint8_t* ans = buf->recv;
    const int32_t code = msg_hdr_rcode(ans);
    const auto total = static_cast<int64_t>(msg_get_u64(ans + MSG_FETCH_ANS_TOTAL));
    zpi_bdta_rs* rs = &stmt->cursor->bdta_rs;
    if (code == MSG_FETCH_NO_MORE) {
        /* The rows in memory stay; none came with this answer. */
        rs->svr_total_rows = total;
        rs->latest_rows = 0;
        return 100;
    }
    if (code != 0 && code != 100 && code != 126)
        return zpi_resp_rcode(&stmt->diag, buf, &stmt->con->cnvt_info);
    const uint32_t rows = msg_get_u32(ans + MSG_FETCH_ANS_ROWS);
    uint32_t body_len = static_cast<uint32_t>(msg_hdr_blen(ans) < 0 ? 0 : msg_hdr_blen(ans));
    if (body_len > received - MSG_HDR_SIZE)
        body_len = received - MSG_HDR_SIZE;
    if (stmt->result_form == 1)
        return keep_blocks(stmt, total, rows, ans + MSG_HDR_SIZE, body_len);
    if (rs->batch != nullptr)
        bdta3_free2(nullptr, rs->pool, rs->batch);
    rs->batch = nullptr;
    return zpi_resp_rs_bdta_data(stmt, total, rows, ans + MSG_HDR_SIZE, body_len);
}

int32_t zpi_fetch_bdta_data(zpi_stmt* stmt, int64_t position, int64_t count)
{
    int32_t rc = 0;
    msgbuf* buf = zpi_fetch_exchange(stmt, position, count, &rc);
    if (buf == nullptr)
        return rc;
    rc = zpi_resp_fetch_bdta(stmt, buf);
    zpi_release_con_msgbuf(stmt->con, buf);
    return rc;
}

int32_t zpi_get_rs_bdta_by_row_pos(zpi_stmt* stmt, int64_t row, int64_t wanted, int64_t* available,
                                   int64_t* index)
{
    const auto capped = [wanted](int64_t n) { return wanted > 0 && wanted < n ? wanted : n; };
    zpi_cursor* c = stmt->cursor;
    zpi_bdta_rs* rs = &c->bdta_rs;
    *available = 0;
    *index = 0;
    const bool in_block = row >= c->block_first && row - c->block_first < c->block_rows;
    if (row != INT64_MAX && in_block) {
        *index = row - c->block_first;
        *available = capped(c->block_rows - *index);
        return 0;
    }
    int32_t rc;
    if (row == INT64_MAX) {
        rc = zpi_fetch_bdta_data(stmt, INT64_MAX, 1);
    } else {
        /* Everything the server has was sent: a row past the end is not
           asked for. A row before it that is no longer in memory is
           fetched again, or a scrollable cursor could never move back. */
        if (rs->svr_total_rows != ZPI_CURSOR_UNKNOWN_TOTAL && rs->rows_received >= rs->svr_total_rows &&
            row >= rs->svr_total_rows)
            return ZSQL_NO_DATA;
        rc = zpi_fetch_bdta_data(stmt, row, c->total_rows - row);
    }
    if (rc != 0 && rc != 1 && rc != ZSQL_NO_DATA)
        return rc;
    c->total_rows = rs->svr_total_rows;
    /* The answer to a question for the total brings no rows and leaves
       the batch as it was: its rows stay where they are, or they could
       never be reached again once every row has come. */
    if (row == INT64_MAX && rc == ZSQL_NO_DATA)
        return rc;
    c->block_first = row;
    c->block_rows = rs->batch != nullptr ? rs->batch->n_rows : 0;
    rs->rows_received += rs->latest_rows;
    if (rc == ZSQL_NO_DATA || row == INT64_MAX)
        return rc;
    if (c->block_rows == 0)
        return ZSQL_NO_DATA;
    *available = capped(c->block_rows);
    return rc;
}

int32_t zpi_pos_bookmark_from_bdta(zpi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    zpi_cursor* c = stmt->cursor;
    *row = 0;
    /* Without ROWIDs no row can carry the bookmark. */
    if (c->bdta_rs.rowid_col == 0xFFFF)
        return ZSQL_NO_DATA;
    for (int64_t r = 0; r < c->total_rows; ++r) {
        int64_t available = 0;
        int64_t at = 0;
        const int32_t rc = zpi_get_rs_bdta_by_row_pos(stmt, r, 1, &available, &at);
        if (rc != 0 && rc != 1)
            return rc == ZSQL_NO_DATA ? ZSQL_NO_DATA : -1;
        const bdta_col* ids = zpi_bdta_rowid_col(&c->bdta_rs);
        if (ids == nullptr)
            return ZSQL_NO_DATA;
        const coldata* d = ids->data;
        if (d == nullptr || d->values == nullptr || d->states[at] == 0)
            continue;
        zqrd v;
        std::memcpy(&v, static_cast<const uint8_t*>(d->values) + at * sizeof(zqrd), sizeof v);
        uint8_t packed[12];
        zpi_zqrd_to_bookmark(&v, packed);
        if (std::memcmp(packed, bookmark, 12) == 0) {
            *row = r;
            return 0;
        }
    }
    return ZSQL_NO_DATA;
}

}  // extern "C"
