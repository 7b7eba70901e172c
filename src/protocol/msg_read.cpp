/* The bounded cursor that every answer reader and validator walks with. */
#include "protocol/msg_read.h"

#include "protocol/msg_hdr.h"

// Limits an answer to the bytes that belong to it and reads it piece by piece without leaving
// them. The typed reads all go through msg_rd_bytes, which marks the cursor bad on the first
// overrun; later reads then yield zero or null, so callers can check once after several reads.
uint32_t msg_answer_bound(const uint8_t* answer, uint32_t received)
{
    if (received < MSG_HDR_SIZE)
        return received;
    int32_t blen = msg_hdr_blen(answer);
    if (blen < 0)
        return MSG_HDR_SIZE;
    // Added in 64 bits, since a length near the top of its range could wrap 32.
    uint64_t whole = (uint64_t)blen + MSG_HDR_SIZE;
    return whole < received ? (uint32_t)whole : received;
}

int32_t msg_answer_body(const uint8_t* answer, uint32_t received, uint32_t* n)
{
    if (received < MSG_HDR_SIZE)
        return 0;
    const int32_t blen = msg_hdr_blen(answer);
    // Where msg_answer_bound cuts to what arrived, this refuses a body that is not complete.
    if (blen < 0 || (uint64_t)blen + MSG_HDR_SIZE > received)
        return 0;
    *n = (uint32_t)blen;
    return 1;
}

int32_t msg_answer_span(const uint8_t* answer, uint32_t received, const uint8_t** body,
                        uint32_t* n)
{
    if (msg_answer_body(answer, received, n) == 0)
        return 0;
    *body = answer + MSG_HDR_SIZE;
    return 1;
}

void msg_rd_init(msg_rd* rd, const uint8_t* msg, uint32_t len, uint32_t off)
{
    rd->msg = msg;
    rd->len = len;
    rd->off = off;
    rd->bad = off > len;
}

uint32_t msg_rd_left(const msg_rd* rd)
{
    return rd->bad ? 0 : rd->len - rd->off;
}

const uint8_t* msg_rd_bytes(msg_rd* rd, uint32_t n)
{
    // Comparing with the bytes left, not adding n to the offset, avoids overflow; a good cursor
    // keeps off at or below len.
    if (rd->bad || n > rd->len - rd->off) {
        rd->bad = 1;
        return nullptr;
    }
    const uint8_t* p = rd->msg + rd->off;
    rd->off += n;
    return p;
}

uint8_t msg_rd_u8(msg_rd* rd)
{
    const uint8_t* p = msg_rd_bytes(rd, 1);
    return p != nullptr ? p[0] : 0;
}

uint16_t msg_rd_u16(msg_rd* rd)
{
    const uint8_t* p = msg_rd_bytes(rd, 2);
    return p != nullptr ? msg_get_u16(p) : 0;
}

uint32_t msg_rd_u32(msg_rd* rd)
{
    const uint8_t* p = msg_rd_bytes(rd, 4);
    return p != nullptr ? msg_get_u32(p) : 0;
}

uint64_t msg_rd_u64(msg_rd* rd)
{
    const uint8_t* p = msg_rd_bytes(rd, 8);
    return p != nullptr ? msg_get_u64(p) : 0;
}

const uint8_t* msg_rd_text(msg_rd* rd, int width, uint32_t max, uint32_t* n)
{
    uint32_t len = 0;
    switch (width) {
    case 1: len = msg_rd_u8(rd); break;
    case 2: len = msg_rd_u16(rd); break;
    default: len = msg_rd_u32(rd); break;
    }
    *n = 0;
    if (rd->bad)
        return nullptr;
    // An overlong text spoils the cursor even if its bytes are there.
    if (len > max) {
        rd->bad = 1;
        return nullptr;
    }
    const uint8_t* p = msg_rd_bytes(rd, len);
    if (p != nullptr)
        *n = len;
    return p;
}

int32_t msg_rd_fld_value(msg_rd* rd, const uint8_t** bytes, uint32_t* n)
{
    *bytes = nullptr;
    *n = 0;
    uint16_t len = msg_rd_u16(rd);
    if (rd->bad)
        return -1;
    // Null gives 0, whereas an empty value of length 0 gives 1 with *n at 0.
    if (len == MSG_FLD_NULL)
        return 0;
    uint32_t whole = len;
    if (len == MSG_FLD_LONG)
        whole = msg_rd_u32(rd);
    const uint8_t* p = msg_rd_bytes(rd, whole);
    if (p == nullptr)
        return -1;
    *bytes = p;
    *n = whole;
    return 1;
}
