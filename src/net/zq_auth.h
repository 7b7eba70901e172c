/*
 * Kerberos logins over GSSAPI: libgssapi_krb5 bound by name at start-up,
 * the client's initial token for a server host, the server's acceptance of
 * such a token, and the user name of the credential behind a token.
 */
#ifndef ZIZ_NET_ZQ_AUTH_H
#define ZIZ_NET_ZQ_AUTH_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The only login type served. */
#define ZQ_AUTH_KERBEROS 2
/* The service part of the host-based service name, and the longest
   canonical host name. */
#define ZQ_AUTH_SERVICE "zqserver"
#define ZQ_AUTH_HOST_MAX 256

typedef struct auth_info {
    uint32_t token_len;
    uint8_t* token;
    void* cred;          /* server side: the acceptor's credential */
    void* ctx;           /* the GSSAPI security context */
    int32_t cred_held;
    int32_t ctx_held;
    void* peer_name;     /* server side: the client principal the token proved */
} auth_info;

int32_t zq_auth_init(void);
void zq_auth_destroy(void);
auth_info* auth_gen_client_auth_info(int32_t login_type, const char* host);
auth_info* auth_gen_server_auth_info(int32_t login_type, uint32_t token_len,
                                     const uint8_t* token);
int32_t auth_get_cred_user_name(auth_info* info, uint32_t max_len, char* out);
void auth_info_free(auth_info* info);

ZQ_END_DECLS

/* "zqserver@" and the canonical name of the host text (a numeric IPv4
   address is looked up in reverse first): true with the name in out. */
bool zq_auth_service_name(const char* host, char* out, size_t size);
/* The user part of a principal's display text: up to the first "@" or
   "/". False when it is longer than max_len; out holds max_len + 1 bytes. */
bool zq_auth_cut_user_name(const char* display, size_t len, uint32_t max_len, char* out);

#endif
