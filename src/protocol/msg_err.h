/* The error block that begins the body of a failed answer (and of the
   STARTUP and LOGIN answers): four texts, each a u32 length and its bytes,
   the fourth shown to the user. The client's reader converts that text by
   the connection's answer mode; the server-side writers and reader serve a
   host process and the test peer. Also the server warnings. */
#ifndef ZIZ_PROTOCOL_MSG_ERR_H
#define ZIZ_PROTOCOL_MSG_ERR_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_cnvt_info;
struct zpi_diag;

/* Limits of the four texts. */
#define MSG_ERR_TEXT_MAX 128
#define MSG_ERR_MSG_MAX 2048
/* The client's buffer for the fourth text, terminator included. */
#define ZPI_ERR_MSG_BUF 4096
/* The server-side reader's buffer, terminator included. */
#define NMSG_ERR_MSG_BUF (MSG_ERR_MSG_MAX + 1)
/* The raft prefix goes only before fourth texts shorter than this. */
#define MSG_ERR_RAFT_TEXT_LIMIT 1800

/* Reads the error block at answer offset 64, puts the fourth text
   (converted, terminated, at most 4,095 bytes) into text, and answers the
   offset behind the block; -1 when the block overruns the received bytes
   (text is then empty). */
int32_t zpi_resp_get_err_msg(const msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text);
/* 1 for the server warning codes 102, 117, 119, 125-128, else 0. */
int32_t zpi_is_valid_warn_code(int32_t code);
/* Writes the four terminated texts from offset 64 of an answer of capacity
   bytes; the total message length, or -1 when the block does not fit. */
int32_t msg_set_errmsg(uint8_t* answer, uint32_t capacity, const char* text1,
                       const char* text2, const char* text3, const char* text4);
/* The same with "[raft:R, inst:I]" before a fourth text of 1 to 1,799 bytes. */
int32_t msg_set_errmsg_with_raft_info(uint8_t* answer, uint32_t capacity, const char* text1,
                                      const char* text2, const char* text3, const char* text4,
                                      int16_t raft, int16_t inst);
/* Copies the fourth text of an answer of len bytes into out (2,049 bytes),
   at most 2,048 bytes, unconverted, terminated; its length, or -1 when the
   block overruns the answer. */
int32_t nmsg_resp_get_err_msg(const uint8_t* answer, uint32_t len, char* out);

ZQ_END_DECLS

/* The readers' handling of an answer's return code: a negative code adds a
   record with the server's code and text to diag and answers -1; a warning
   code adds a record without text and answers 1; anything else answers 0. */
int32_t zpi_resp_rcode(struct zpi_diag* diag, const msgbuf* buf, const struct zpi_cnvt_info* cnvt);

#endif
