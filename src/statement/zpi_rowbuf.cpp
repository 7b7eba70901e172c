/* The conversion row buffer of a statement's parameter rows. */
#include "statement/zpi_rowbuf.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "protocol/msg_write.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"

namespace {

using ziz::stmt::kRowTooLong;

/* The next capacity step; 0 past the last one. */
uint32_t next_step(uint32_t capacity)
{
    // Capacities run 49152, 98304, 4227072, 67141632. The last of them has no case, so it takes
    // the default and cannot grow.
    switch (capacity) {
    case ZPI_ROWBUF_FIRST: return 98304u;
    case 98304u: return 4227072u;
    case 4227072u: return 67141632u;
    default: return 0;
    }
}

}  // namespace

// A statement that already has a buffer keeps it with its rows, so a repeated call is harmless.
int32_t zpi_alloc_cnvt_rowbuf(zpi_stmt* stmt)
{
    if (stmt->rowbuf != nullptr)
        return ZPI_RC_OK;
    auto* buf = static_cast<zpi_cnvt_rowbuf*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_cnvt_rowbuf), __FILE__, __LINE__));
    if (buf == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    buf->data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, ZPI_ROWBUF_FIRST, __FILE__, __LINE__));
    if (buf->data == nullptr) {
        di_free(&zpi_mem_mgmt, buf);
        return ZPI_E_OUT_OF_MEMORY;
    }
    buf->capacity = ZPI_ROWBUF_FIRST;
    buf->used = 0;
    buf->row_start = 0;
    stmt->rowbuf = buf;
    return ZPI_RC_OK;
}

void zpi_destroy_cnvt_rowbuf(zpi_stmt* stmt)
{
    zpi_cnvt_rowbuf* buf = stmt->rowbuf;
    if (buf == nullptr)
        return;
    if (buf->data != nullptr)
        di_free(&zpi_mem_mgmt, buf->data);
    di_free(&zpi_mem_mgmt, buf);
    stmt->rowbuf = nullptr;
}

// With the first capacity of 49152, 16382 used bytes leave exactly 32770 free and answer 0; one
// byte more answers 1. The subtraction is unsigned and relies on used never passing capacity.
int32_t zpi_cnvt_rowbuf_nearly_full(const zpi_cnvt_rowbuf* buf)
{
    return buf->capacity - buf->used < ZPI_ROWBUF_RESERVE ? 1 : 0;
}

// The pointer holds only until the next growth, which frees the block, or the next flush, which
// moves the open row to the front.
uint8_t* zpi_get_cnvt_rowbuf(zpi_cnvt_rowbuf* buf, uint32_t* free_bytes)
{
    *free_bytes = buf->capacity - buf->used;
    return buf->data + buf->used;
}

void zpi_add_cnvt_rowbuf(zpi_cnvt_rowbuf* buf, uint32_t n) { buf->used += n; }

void zpi_set_cnvt_rowbuf_row_off(zpi_cnvt_rowbuf* buf) { buf->row_start = buf->used; }

void zpi_reset_cnvt_buf_used_bytes(zpi_cnvt_rowbuf* buf) { buf->used = buf->row_start; }

// Adjusts the offsets only, so the open row must already have been moved to the front: used 1000
// with row start 700 becomes 300 and 0.
void zpi_reset_cnvt_rowbuf(zpi_cnvt_rowbuf* buf)
{
    buf->used -= buf->row_start;
    buf->row_start = 0;
}

int32_t zpi_inc_cnvt_rowbuf(zpi_cnvt_rowbuf* buf)
{
    const uint32_t next = next_step(buf->capacity);
    if (next == 0)
        return kRowTooLong;
    auto* data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, next, __FILE__, __LINE__));
    if (data == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    // The old block is freed only after the copy, so a failed allocation leaves the rows intact.
    memcpy(data, buf->data, buf->used);
    di_free(&zpi_mem_mgmt, buf->data);
    buf->data = data;
    buf->capacity = next;
    return ZPI_RC_OK;
}

int32_t zpi_flush_rowbuf(zpi_stmt* stmt, msgbuf* msg)
{
    zpi_cnvt_rowbuf* buf = stmt->rowbuf;
    if (buf == nullptr || buf->row_start == 0)
        return ZPI_RC_OK;
    if (msgbuf_write(msg, buf->data, buf->row_start) != 0)
        return ZPI_E_OUT_OF_MEMORY;
    // The open row may be longer than the rows sent, so the ranges can overlap and memmove is
    // needed.
    memmove(buf->data, buf->data + buf->row_start, buf->used - buf->row_start);
    zpi_reset_cnvt_rowbuf(buf);
    return ZPI_RC_OK;
}

int32_t zpi_cnvt_rowbuf_make_room(zpi_stmt* stmt, msgbuf* msg)
{
    zpi_cnvt_rowbuf* buf = stmt->rowbuf;
    if (!zpi_cnvt_rowbuf_nearly_full(buf))
        return ZPI_RC_OK;
    // Flushing comes first because it costs no memory. If the open row alone still leaves too
    // little space, the buffer grows by one step.
    if (buf->row_start > 0) {
        const int32_t rc = zpi_flush_rowbuf(stmt, msg);
        if (rc != ZPI_RC_OK || !zpi_cnvt_rowbuf_nearly_full(buf))
            return rc;
    }
    return zpi_inc_cnvt_rowbuf(buf);
}
