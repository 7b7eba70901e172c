/* The LOGIN exchange that opens a session after STARTUP: the request with
   the user's credentials (plain, under the login cipher suite or under the
   login certificate's RSA key) and the session settings, the reader of the
   answer with the server's settings, formats, read-write partner and login
   history, the RADIUS challenge, and the password change of the KW profile. */
#ifndef ZIZ_PROTOCOL_MSG_LOGIN_H
#define ZIZ_PROTOCOL_MSG_LOGIN_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"

ZQ_BEGIN_DECLS

struct zpi_con;

/* The token of an external authentication (Kerberos) that the login walk
   hands over. */
typedef struct zpi_login_token {
    const uint8_t* data;
    uint32_t len;
} zpi_login_token;

/* Warning recorded with the challenge text. */
#define ZPI_WARN_CHALLENGE 70016
/* Warning recorded when the server applies another isolation level. */
#define ZPI_WARN_ATTR_CHANGED 70006
/* The longest RADIUS challenge, and the buffer its converted text gets. */
#define MSG_RADIUS_TEXT_MAX 512
#define MSG_RADIUS_TEXT_BUF 511
/* A cipher or RSA text of a login field. */
#define MSG_LOGIN_CIPHER_MAX 256
/* The deciphered body of an answer under the KW profile. */
#define MSG_KW_BODY_MAX 32704

/* 0, or -1 with a diagnostic record on the connection. */
int32_t zpi_req_login(struct zpi_con* con, msgbuf* buf, const zpi_login_token* token,
                      int32_t standby);
/* The text (terminated; none counts as empty) under the RSA public key of
   the LOGIN_CERTIFICATE file, read as msg_read_login_key reads it, 256
   bytes into out (which holds 256). 0, or -70082 recorded on the
   connection. */
int32_t zpi_enc_with_login_cert(struct zpi_con* con, const char* text, uint8_t* out,
                                uint32_t* out_len);
/* 0, 1 with a warning recorded, 99 for a RADIUS challenge, or -1. */
int32_t zpi_resp_login(struct zpi_con* con, msgbuf* buf);
/* 99 with the challenge text recorded as 70016, or -1. */
int32_t zpi_resp_radius_challenge(struct zpi_con* con, msgbuf* buf);
/* CMD_CHG_PASSWD with the key library's form of the new password: 0 or
   -70017. */
int32_t zpi_req_passwd_chg(msgbuf* buf, const uint8_t* data, uint32_t len);
/* 0, or -1 with a diagnostic record. */
int32_t zpi_resp_nsimple_for_kw(struct zpi_con* con, msgbuf* buf);
/* The layout of old-form ROWIDs from the server's MPP_INI, MAX_EP_SITES
   and ZPC_MODE, kept in the connection's session information. */
void zpi_set_rowid_layout(struct zpi_con* con, int32_t mpp_ini, int32_t max_ep_sites,
                          int32_t zpc_mode);
/* Compiles the connection's non-empty format texts again with its decimal
   character: 0, or the first failure. */
int32_t zpi_set_dtfmt(struct zpi_con* con);

ZQ_END_DECLS

/* The most a LOGIN_CERTIFICATE file may hold: a public key, with room for
   a certificate or two before it. */
#define MSG_LOGIN_KEY_MAX 16384

/* The bytes of the LOGIN_CERTIFICATE file as read from the descriptor that
   was judged; len 0 when the connection names none. */
struct msg_login_key {
    uint32_t len;
    uint8_t pem[MSG_LOGIN_KEY_MAX];
};

/* Reads the connection's LOGIN_CERTIFICATE file, which decides who can
   read the password: only a regular file, no symbolic link, owned by the
   effective user or root and writable by neither group nor others, in a
   folder owned likewise and writable by nobody else unless sticky, read
   from the descriptor that was judged. 0, or -1 with -70082 recorded: with
   the file and the reason when another user could have put it in place. */
int32_t msg_read_login_key(struct zpi_con* con, msg_login_key* key);
/* zpi_req_login sealing with the key that the login try read before
   anything was sent, so that the bytes judged are the bytes used. */
int32_t msg_req_login(struct zpi_con* con, msgbuf* buf, const zpi_login_token* token,
                      int32_t standby, const msg_login_key* key);

#endif
