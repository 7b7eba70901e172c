/* Length checks of received answers before any reader looks at them: the
   message length against the header's body length for every command, then
   the command's own validator, which walks the body and refuses any length
   that reaches past the received bytes. */
#ifndef ZIZ_PROTOCOL_MSG_VALIDATE_H
#define ZIZ_PROTOCOL_MSG_VALIDATE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_stmt;

#define ZPI_MSG_VALID 70000
#define ZPI_EINVALID_MSG (-70101)

/* The answer in buf to a request of the given code: 70000 or -70101. */
int32_t zpi_msg_validate(uint16_t code, msgbuf* buf, struct zpi_con* con);
/* A negative return code needs a valid error block. */
int32_t zpi_validate_nsimple(msgbuf* buf);
/* The error block of an answer of len received bytes (the header's body
   length bounds it too): the offset behind the fourth text, or -1. */
int32_t zpi_validate_err_msg(const uint8_t* answer, uint32_t len);
/* One column or parameter description within avail bytes; *out_len gets
   its whole size. */
int32_t zpi_validate_desc_id_common(const uint8_t* desc, uint32_t avail, int32_t base_name_flag,
                                    uint32_t* out_len);
/* Packed batch blocks of blocks_len bytes at blocks_off of a body of
   body_len bytes. */
int32_t zpi_validate_resp_rs_bdta_data(struct zpi_stmt* stmt, const uint8_t* blocks,
                                       uint32_t blocks_len, uint32_t blocks_off, uint32_t body_len);
int32_t zpi_validate_startup(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_login(msgbuf* buf, struct zpi_con* con);

ZQ_END_DECLS

#endif
