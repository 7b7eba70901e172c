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
#include "statement/zpi_cursor.h"

namespace {

constexpr int32_t kInvalidBuffer = -70001;
constexpr int32_t kOutOfMemory = -70017;

int32_t fail(zpi_stmt* stmt, int32_t code)
{
    const zpi_cnvt_info* cnvt = &stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, cnvt->lang_id, cnvt->client_code);
    return -1;
}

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

void zpi_release_bdta_rs(zpi_bdta_rs* rs)
{
    if (rs->batch != nullptr)
        bdta3_free2(nullptr, rs->pool, rs->batch);
    rs->batch = nullptr;
    if (rs->pool != nullptr)
        rt_memobj_destroy(nullptr, rs->pool);
    rs->pool = nullptr;
    if (rs->buf != nullptr)
        di_free(&zpi_mem_mgmt, rs->buf);
    rs->buf = nullptr;
    rs->buf_cap = 0;
    rs->buf_len = 0;
    rs->batch_rows = 0;
}

int32_t zpi_resp_rs_bdta_data(zpi_stmt* stmt, int64_t total_rows, uint32_t rows,
                              const uint8_t* blocks, uint32_t length)
{
    zpi_cursor* cursor = stmt->cursor;
    zpi_bdta_rs* rs = &cursor->bdta_rs;
    cursor->total_rows = total_rows;
    rs->batch_rows = rows;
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
    cursor->block_first = 0;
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

int32_t zpi_resp_fetch_bdta(zpi_stmt* stmt, msgbuf* buf)
{
    const uint32_t received = buf->recv_len;
    if (received < MSG_HDR_SIZE)
        return fail(stmt, ZPI_EINVALID_MSG);
    const uint8_t* ans = buf->recv;
    const int32_t code = msg_hdr_rcode(ans);
    const auto total = static_cast<int64_t>(msg_get_u64(ans + MSG_FETCH_ANS_TOTAL));
    if (code == MSG_FETCH_NO_MORE) {
        zpi_set_stmt_cursor_total_rows(stmt, total);
        return 100;
    }
    if (code != 0 && code != 100 && code != 126)
        return zpi_resp_rcode(&stmt->diag, buf, &stmt->con->cnvt_info);
    const uint32_t rows = msg_get_u32(ans + MSG_FETCH_ANS_ROWS);
    uint32_t body_len = static_cast<uint32_t>(msg_hdr_blen(ans) < 0 ? 0 : msg_hdr_blen(ans));
    if (body_len > received - MSG_HDR_SIZE)
        body_len = received - MSG_HDR_SIZE;
    zpi_cursor* cursor = stmt->cursor;
    zpi_bdta_rs* rs = &cursor->bdta_rs;
    if (stmt->result_form == 1) {
        if (body_len > rs->buf_cap) {
            const int32_t rc = zpi_realloc_bdta_rs_buf(&rs->buf, &rs->buf_cap, body_len);
            if (rc != 70000)
                return fail(stmt, rc);
        }
        if (body_len > 0)
            std::memcpy(rs->buf, ans + MSG_HDR_SIZE, body_len);
        rs->buf_len = body_len;
        cursor->total_rows = total;
        rs->batch_rows = rows;
        return 0;
    }
    if (rs->batch != nullptr)
        bdta3_free2(nullptr, rs->pool, rs->batch);
    rs->batch = nullptr;
    return zpi_resp_rs_bdta_data(stmt, total, rows, ans + MSG_HDR_SIZE, body_len);
}

}  // extern "C"
