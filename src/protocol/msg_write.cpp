/* Appending a request to the message buffer. The inline send area holds
   small requests; a larger one chains 65,536-byte blocks from the client
   memory manager, which stay chained across resets so that the next large
   request allocates nothing. */
#include "protocol/msg_write.h"

#include <string.h>

#include "client/mem_mgmt.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"

// Steps to the block behind the current one and allocates only at the end of the chain. A kept
// block is handed out with its used count as it stands, so that count has to be back at zero
// before the chain is walked again. When the allocation fails, cur stays put and the status stops
// the writers that follow.
msgbuf_block* msgbuf_get_new(msgbuf* buf)
{
    msgbuf_block* cur = buf->cur;
    if (cur->next != nullptr) {
        buf->cur = cur->next;
        return buf->cur;
    }
    // One allocation carries the block's own fields and, directly behind them, its data bytes, so
    // both live and are released together.
    auto* block = static_cast<msgbuf_block*>(
        di_malloc(&zpi_mem_mgmt, sizeof(msgbuf_block) + MSGBUF_BLOCK_DATA, __FILE__, __LINE__));
    if (block == nullptr) {
        buf->status = ZPI_EOUT_OF_MEMORY;
        return nullptr;
    }
    block->data = reinterpret_cast<uint8_t*>(block + 1);
    block->capacity = MSGBUF_BLOCK_DATA;
    block->used = 0;
    block->next = nullptr;
    cur->next = block;
    buf->cur = block;
    buf->send_capacity += MSGBUF_BLOCK_DATA;
    return block;
}

int32_t msgbuf_write(msgbuf* buf, const void* bytes, uint32_t n)
{
    /* After a failed allocation the request is lost anyway; writing on
       would only put bytes out of order. */
    if (buf->status != 0)
        return buf->status;
    const auto* src = static_cast<const uint8_t*>(bytes);
    uint32_t left = n;
    // With 10 bytes free and n = 25, the first pass copies 10 and moves on, and the second copies
    // 15. A block that becomes exactly full is left at once, so a failed allocation is reported
    // here even when the last byte was already copied.
    while (left > 0) {
        msgbuf_block* cur = buf->cur;
        uint32_t room = cur->capacity - cur->used;
        uint32_t take = left < room ? left : room;
        memcpy(cur->data + cur->used, src, take);
        cur->used += take;
        buf->total_len += take;
        src += take;
        left -= take;
        if (cur->used == cur->capacity && msgbuf_get_new(buf) == nullptr)
            return buf->status;
    }
    return 0;
}

namespace {

/* Room for a value of width bytes, whole, in the current or next block. */
uint8_t* fixed_slot(msgbuf* buf, uint32_t width)
{
    if (buf->status != 0)
        return nullptr;
    msgbuf_block* cur = buf->cur;
    // With 3 bytes free, a 4-byte value goes to the next block and the 3 bytes stay unused. They
    // are counted neither in used nor in total_len, so a block may end below its capacity.
    if (cur->capacity - cur->used < width) {
        cur = msgbuf_get_new(buf);
        if (cur == nullptr)
            return nullptr;
    }
    uint8_t* slot = cur->data + cur->used;
    cur->used += width;
    buf->total_len += width;
    return slot;
}

/* A fixed-width value written whole by its byte-order helper. */
template <typename T>
int32_t write_fixed(msgbuf* buf, T value, void (*put)(uint8_t*, T))
{
    uint8_t* p = fixed_slot(buf, sizeof(T));
    if (p == nullptr)
        return buf->status;
    put(p, value);
    return 0;
}

}  // namespace

int32_t msgbuf_write_1byte(msgbuf* buf, uint8_t value)
{
    return write_fixed(buf, value, msg_put_u8);
}

int32_t msgbuf_write_2bytes(msgbuf* buf, uint16_t value)
{
    return write_fixed(buf, value, msg_put_u16);
}

int32_t msgbuf_write_4bytes(msgbuf* buf, uint32_t value)
{
    return write_fixed(buf, value, msg_put_u32);
}

int32_t msgbuf_write_8bytes(msgbuf* buf, uint64_t value)
{
    return write_fixed(buf, value, msg_put_u64);
}

int32_t msgbuf_write_lob_len(msgbuf* buf, uint64_t length, int32_t long_lengths)
{
    if (long_lengths)
        return msgbuf_write_8bytes(buf, length);
    return msgbuf_write_4bytes(buf, (uint32_t)length);
}

int32_t msgbuf_write_fld_value(msgbuf* buf, const void* bytes, uint32_t n)
{
    int32_t rc;
    // A value of 65,533 bytes is the longest with the 2-byte prefix; from 65,534 on the prefix
    // takes 6 bytes.
    if (n < MSG_FLD_NULL) {
        rc = msgbuf_write_2bytes(buf, (uint16_t)n);
    } else {
        rc = msgbuf_write_2bytes(buf, MSG_FLD_LONG);
        if (rc == 0)
            rc = msgbuf_write_4bytes(buf, n);
    }
    if (rc != 0)
        return rc;
    return msgbuf_write(buf, bytes, n);
}

int32_t msgbuf_write_fld_null(msgbuf* buf)
{
    return msgbuf_write_2bytes(buf, MSG_FLD_NULL);
}

void msgbuf_set_stmt(msgbuf* buf, struct zpi_stmt* stmt)
{
    buf->stmt = stmt;
}

void msgbuf_set_ncmd(msgbuf* buf, uint16_t code)
{
    msg_put_u16(buf->send_area + MSG_HDR_CMD, code);
}

// The subtraction is unsigned, so total_len must already include the 64 header bytes. Bytes
// appended after this call would be missing from the stored length.
void msgbuf_set_nlen(msgbuf* buf)
{
    msg_put_u32(buf->send_area + MSG_HDR_BLEN, buf->total_len - MSG_HDR_SIZE);
}

int32_t msgbuf_status(const msgbuf* buf)
{
    return buf->status;
}

uint8_t* msgbuf_req_hdr(msgbuf* buf)
{
    return buf->send_area;
}

const uint8_t* msgbuf_answer(const msgbuf* buf)
{
    return buf->recv;
}

uint32_t msgbuf_answer_len(const msgbuf* buf)
{
    return buf->recv_len;
}

void msgbuf_switch_comm_svr(msgbuf* buf)
{
    buf->svr_index = buf->svr_index == 0 ? 1 : 0;
    // The id is looked up after the index has flipped, because a statement has a separate id for
    // each server. Without a statement the header keeps the id it had.
    if (buf->stmt != nullptr)
        msg_put_u32(buf->send_area + MSG_HDR_STMT_ID, zpi_stmt_get_stmtid(buf->stmt, buf->svr_index));
}
