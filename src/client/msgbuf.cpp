/* The message buffer's life: set up once, reset before every request so
   that the blocks a large request chained serve the next one without
   allocating, and its heap parts freed when the buffer is discarded. */
#include "client/msgbuf.h"

#include <string.h>

#include "client/mem_mgmt.h"

namespace {

/* A heap receive area goes back to the memory manager. */
void release_recv(msgbuf* buf)
{
    if (buf->recv != buf->recv_area)
        di_free(&zpi_mem_mgmt, buf->recv);
    buf->recv = buf->recv_area;
}

}  // namespace

void msgbuf_init(msgbuf* buf, uint16_t origin)
{
    buf->origin = origin;
    buf->svr_index = -1;
    buf->login_gen = 0;
    buf->svr = nullptr;
    buf->stmt = nullptr;
    buf->total_len = MSGBUF_HDR_LEN;
    buf->send_capacity = MSGBUF_SEND_AREA;
    buf->first.data = buf->send_area;
    buf->first.capacity = MSGBUF_SEND_AREA;
    buf->first.used = MSGBUF_HDR_LEN;
    buf->first.next = nullptr;
    buf->cur = &buf->first;
    memset(buf->send_area, 0, MSGBUF_HDR_LEN);
    buf->recv = buf->recv_area;
    buf->recv_len = 0;
    buf->second = nullptr;
    buf->second_len = 0;
    buf->next = nullptr;
    buf->prev = nullptr;
    buf->status = 0;
    buf->hdr_only = 0;
}

void msgbuf_reset(msgbuf* buf)
{
    memset(buf->send_area, 0, MSGBUF_HDR_LEN);
    for (msgbuf_block* block = &buf->first; block != nullptr; block = block->next)
        block->used = 0;
    buf->first.used = MSGBUF_HDR_LEN;
    buf->svr_index = -1;
    buf->login_gen = 0;
    buf->svr = nullptr;
    buf->stmt = nullptr;
    buf->total_len = MSGBUF_HDR_LEN;
    buf->cur = &buf->first;
    buf->second = nullptr;
    buf->second_len = 0;
    buf->status = 0;
    buf->hdr_only = 0;
    release_recv(buf);
}

void msgbuf_free_tail(msgbuf* buf)
{
    msgbuf_block* block = buf->first.next;
    while (block != nullptr) {
        msgbuf_block* next = block->next;
        di_free(&zpi_mem_mgmt, block);
        block = next;
    }
    /* The chain is cut and the capacity is the inline area's again, so a
       reset or a writer that meets the buffer afterwards never walks freed
       blocks. */
    buf->first.next = nullptr;
    buf->send_capacity = MSGBUF_SEND_AREA;
    buf->cur = &buf->first;
    release_recv(buf);
}
