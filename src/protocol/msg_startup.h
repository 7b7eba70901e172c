/* The STARTUP exchange that opens every transport connection: the request
   announcing the client's release, compression wish, key exchange, login
   cipher suites and hardware key, and the reader of the answer that sets the
   port's compression, CRC mode, cipher, digest and session key and the
   session's negotiated values that LOGIN uses. */
#ifndef ZIZ_PROTOCOL_MSG_STARTUP_H
#define ZIZ_PROTOCOL_MSG_STARTUP_H

#include <stddef.h>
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
struct zpi_key_info;
struct comm_port;
struct cyt_crypto_lib;
/* Internal, shared with the LOGIN exchange. */
namespace ziz::protocol {
/* The client codes of the two exchanges. */
constexpr int32_t kErrOutOfMemory = -70017;
constexpr int32_t kErrNetwork = -70019;
constexpr int32_t kErrAnswerKind = -70028;
constexpr int32_t kErrNoProtection = -70029;
constexpr int32_t kErrServerVersion = -70030;
constexpr int32_t kErrAttrValue = -70053;
constexpr int32_t kErrEncrypt = -70082;
constexpr int32_t kErrDecrypt = -70083;
constexpr int32_t kErrUkeyName = -70092;
constexpr int32_t kErrUkeyPin = -70093;
constexpr int32_t kErrUkeyCert = -70094;
constexpr int32_t kErrUserPwd = -70096;
constexpr int32_t kErrEngineName = -70098;
constexpr int32_t kErrDevice = -70102;
constexpr int32_t kErrUkeyNotConfigured = -70115;
/* A received answer with the session and port it is read into. */
struct answer_ctx {
    zpi_con_svr* svr;
    comm_port* port;
    const uint8_t* msg;
    uint32_t len;
};
/* The answer of the buffer's server index: 0, or -1 with -70019 (no
   session or port) or -70101 (no whole header) recorded. */
int32_t open_answer(zpi_con* con, const msgbuf* buf, answer_ctx* out);
/* A function of an external library by its index in the table, or none. */
void* ext_function(const cyt_crypto_lib* lib, int32_t index);
template <typename Fn>
Fn ext_func(const cyt_crypto_lib* lib, int32_t index)
{
    return reinterpret_cast<Fn>(ext_function(lib, index));
}
/* True when the n bytes are all zero. */
bool all_zero(const uint8_t* p, size_t n);
/* Keeps the server's version text (cut to its field) and its number: 0,
   or -70030 for a version not above 6.255.255.255. */
int32_t store_svr_version(zpi_key_info& key, const uint8_t* text, uint32_t len);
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
