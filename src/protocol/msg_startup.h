/* The STARTUP exchange that opens every transport connection: the request
   announcing the client's release, compression wish, key exchange, login
   cipher suites and hardware key, and the reader of the answer that sets the
   port's compression, CRC mode, cipher, digest and session key and the
   session's negotiated values that LOGIN uses. */
#ifndef ZIZ_PROTOCOL_MSG_STARTUP_H
#define ZIZ_PROTOCOL_MSG_STARTUP_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_con;

/* Key-exchange kinds of the request (header bytes 28-29). */
#define MSG_KEX_REQ_NONE 0
#define MSG_KEX_REQ_DH 0x0201
#define MSG_KEX_REQ_EXTERNAL 0x0302
/* Key-exchange kinds of the answer (header byte 40). */
#define MSG_KEX_ANS_DH 1
#define MSG_KEX_ANS_EXTERNAL 2
/* Value lengths of the exchange. */
#define MSG_DH_KEY_LEN 64
#define MSG_EXT_KEX_MAX 128
#define MSG_UKEY_DATA_MAX 4096
#define MSG_UKEY_CHALLENGE_MODE1 16
/* A converted login text (user, password, application) and its terminator. */
#define MSG_LOGIN_TEXT_BUF 513
/* UKEY modes. */
#define MSG_UKEY_NONE 0
#define MSG_UKEY_CERT 1
#define MSG_UKEY_SIGN 2

/* Writes the request for the primary session, or the standby one when the
   flag is set: 0, or -1 with a diagnostic record on the connection. */
int32_t zpi_req_startup(struct zpi_con* con, msgbuf* buf, int32_t standby);
/* Reads the answer into the session of the buffer's server index (0 the
   primary, else the standby) and its port: 0, or -1 with a diagnostic. */
int32_t zpi_resp_startup(struct zpi_con* con, msgbuf* buf);

ZQ_END_DECLS

#ifdef __cplusplus
struct zpi_con_svr;
struct comm_port;
/* Internal, shared with the LOGIN exchange. */
namespace ziz::protocol {
/* Adds a client record without text to the connection; answers -1. */
int32_t con_error(zpi_con* con, int32_t code);
/* Adds the server's code with the fourth text of the answer's error block. */
int32_t con_server_error(zpi_con* con, const msgbuf* buf, int32_t code);
/* The session of the buffer's server index, or none. */
zpi_con_svr* answer_session(zpi_con* con, const msgbuf* buf);
/* The transport port of a session, or none. */
comm_port* session_port(zpi_con_svr* svr);
/* A login text converted whole by the request mode (1 UTF-8 to the server
   code page, 2 the client code page to UTF-8, 3 GBK to GB18030, others
   copy) into dst, terminated within cap bytes: 0 with *out_len, or -1 when
   it does not fit or does not convert. */
int32_t login_text(const zpi_con* con, const char* src, uint32_t len, char* dst, uint32_t cap,
                   uint32_t* out_len);
}  // namespace ziz::protocol
#endif

#endif
