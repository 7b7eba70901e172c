/* Writers that append a request to the message buffer: raw bytes that fill
   each block to its end, fixed-width values that never straddle two blocks,
   and the header fields that every request writer sets. A block that cannot
   be allocated marks the buffer failed; the request writer answers
   msgbuf_status() last, so the request is refused before it is sent. */
#ifndef ZIZ_PROTOCOL_MSG_WRITE_H
#define ZIZ_PROTOCOL_MSG_WRITE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

/* Makes the next block current: a block kept from an earlier request, or a
   new one (send capacity + 65,536). Null when memory runs out. */
msgbuf_block* msgbuf_get_new(msgbuf* buf);
/* Appends n bytes, filling every block to its last byte. 0, or -70017. */
int32_t msgbuf_write(msgbuf* buf, const void* bytes, uint32_t n);
/* Append a little-endian value whole, in the next block when the current
   one has too few bytes free. 0, or -70017. */
int32_t msgbuf_write_1byte(msgbuf* buf, uint8_t value);
int32_t msgbuf_write_2bytes(msgbuf* buf, uint16_t value);
int32_t msgbuf_write_4bytes(msgbuf* buf, uint32_t value);
int32_t msgbuf_write_8bytes(msgbuf* buf, uint64_t value);
/* 8 bytes with the session's long-length flag, else the low 4 bytes. */
int32_t msgbuf_write_lob_len(msgbuf* buf, uint64_t length, int32_t long_lengths);
void msgbuf_set_stmt(msgbuf* buf, struct zpi_stmt* stmt);
/* Header bytes 4-5. */
void msgbuf_set_ncmd(msgbuf* buf, uint16_t code);
/* Header bytes 6-9: total length minus 64. Every writer calls it last. */
void msgbuf_set_nlen(msgbuf* buf);
/* Points the buffer at the other server session (index 0 becomes 1, any
   other 0) and stamps the statement's id on that server into the header. */
void msgbuf_switch_comm_svr(msgbuf* buf);

ZQ_END_DECLS

/* A length-prefixed value: a u16 length and the bytes, or 0xFFFF, a u32
   length and the bytes. A value of 65,534 bytes takes the long form too,
   since its short length would read as NULL. 0, or -70017. */
int32_t msgbuf_write_fld_value(msgbuf* buf, const void* bytes, uint32_t n);
/* NULL: the length 0xFFFE and no bytes. */
int32_t msgbuf_write_fld_null(msgbuf* buf);

/* 0, or -70017 when a block allocation failed since the last reset. */
int32_t msgbuf_status(const msgbuf* buf);
/* The request header (first 64 bytes of the send area), for the fields at
   bytes 20-63 that a command sets directly. */
uint8_t* msgbuf_req_hdr(msgbuf* buf);
/* The received answer and its length. */
const uint8_t* msgbuf_answer(const msgbuf* buf);
uint32_t msgbuf_answer_len(const msgbuf* buf);

#endif
