/* What several request writers and answer readers of this folder share:
   a client code, a name bound, the reader over an answer's body, the close
   of a request and the diagnostic records of a statement and of any area.
   C++ only. */
#ifndef ZIZ_PROTOCOL_MSG_LOCAL_H
#define ZIZ_PROTOCOL_MSG_LOCAL_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_write.h"

namespace ziz::protocol {

constexpr int32_t kErrGeneral = -70000;
/* The longest schema name an answer may carry. */
constexpr uint32_t kSchemaMax = 128;

inline msg_rd body_of(const msgbuf* buf)
{
    msg_rd rd;
    msg_rd_init(&rd, buf->recv, msg_answer_bound(buf->recv, buf->recv_len), MSG_HDR_SIZE);
    return rd;
}

/* Sets the request's length: 0, or the buffer's failure. */
inline int32_t finish(msgbuf* buf)
{
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

inline void add_rec(zpi_stmt* stmt, int32_t code, int64_t row = -1, const char* text = nullptr)
{
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, -1, row, text, c.lang_id, c.client_code);
}

/* A record of code on the area, with no column, row or text. */
inline void add_diag_rec(zpi_diag* diag, const zpi_cnvt_info* c, int32_t code)
{
    zpi_diag_add_rec(diag, code, -1, -1, nullptr, c->lang_id, c->client_code);
}

}  // namespace ziz::protocol

#endif
