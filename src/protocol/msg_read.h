/* A bounded cursor over a received answer. Every read checks that its bytes
   lie within the message; a read past the end yields zero and marks the
   cursor bad for good, so that a reader (or a validator running the same
   walk) tests once at the end rather than before each field. */
#ifndef ZIZ_PROTOCOL_MSG_READ_H
#define ZIZ_PROTOCOL_MSG_READ_H

#include <stdint.h>

typedef struct msg_rd {
    const uint8_t* msg; /* the message, header included */
    uint32_t len;       /* bytes that may be read */
    uint32_t off;       /* next byte to read */
    int32_t bad;        /* 1 once a read went past len or a limit */
} msg_rd;

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of an answer that may be read: those received, and no more
   than its header's body length and 64. */
uint32_t msg_answer_bound(const uint8_t* answer, uint32_t received);
/* 1 with the header's body length in *n when that body lies within the
   bytes received, else 0. */
int32_t msg_answer_body(const uint8_t* answer, uint32_t received, uint32_t* n);
/* The same, also pointing *body at the body; nothing is set when it answers
   0 (an answer may not have arrived at all). */
int32_t msg_answer_span(const uint8_t* answer, uint32_t received, const uint8_t** body,
                        uint32_t* n);
void msg_rd_init(msg_rd* rd, const uint8_t* msg, uint32_t len, uint32_t off);
/* Bytes left behind the cursor (0 once bad). */
uint32_t msg_rd_left(const msg_rd* rd);
uint8_t msg_rd_u8(msg_rd* rd);
uint16_t msg_rd_u16(msg_rd* rd);
uint32_t msg_rd_u32(msg_rd* rd);
uint64_t msg_rd_u64(msg_rd* rd);
/* The next n bytes, or null (and bad) when fewer remain. */
const uint8_t* msg_rd_bytes(msg_rd* rd, uint32_t n);
/* A length of the given width (1, 2 or 4 bytes) and that many bytes; the
   cursor turns bad when the length exceeds max or the bytes overrun. Answers
   the text (null when bad) and its length in *n. */
const uint8_t* msg_rd_text(msg_rd* rd, int width, uint32_t max, uint32_t* n);
/* A length-prefixed value: 1 with its bytes, 0 for NULL (no bytes), -1
   when it runs past the message (the cursor is then bad). */
int32_t msg_rd_fld_value(msg_rd* rd, const uint8_t** bytes, uint32_t* n);

#ifdef __cplusplus
}
#endif

#endif
