/*
 * The TLCP channel over GmSSL: libgmssl bound by name at run time, the
 * client context a login builds from its certificate folder, the server
 * context of a host's double certificate, the handshakes that switch a
 * connected TCP handle to transport type 7, and the operations of type 7.
 */
#ifndef ZIZ_NET_VIO_GMSSL_H
#define ZIZ_NET_VIO_GMSSL_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

/* TLCP, its one cipher suite (ECC_SM4_CBC_SM3) and the chain depth. */
#define VIO_GMSSL_PROTOCOL 0x0101
#define VIO_GMSSL_SUITE 0xE013
#define VIO_GMSSL_VERIFY_DEPTH 4
/* The largest piece one tls_send takes. */
#define VIO_GMSSL_SEND_PIECE 16352
/* Room given to GmSSL's context and connection records: at least the
   sizes its declarations give them. */
#define VIO_GMSSL_CTX_SIZE (64 * 1024)
#define VIO_GMSSL_CONN_SIZE (160 * 1024)

typedef struct gmssl_func_lib {
    void* handle;
    int (*tls_recv)(void* conn, uint8_t* out, size_t len, size_t* got);
    int (*tls_send)(void* conn, const uint8_t* in, size_t len, size_t* sent);
    int (*tls_ctx_init)(void* ctx, int protocol, int is_client);
    int (*tls_shutdown)(void* conn);
    int (*tls_init)(void* conn, const void* ctx);
    int (*tls_set_socket)(void* conn, int sock);
    int (*tls_do_handshake)(void* conn);
    int (*tls_ctx_set_cipher_suites)(void* ctx, const int* suites, size_t n);
    int (*tls_ctx_set_tlcp_server_certificate_and_keys)(void* ctx, const char* chain,
                                                         const char* sign_key, const char* sign_pass,
                                                         const char* enc_key, const char* enc_pass);
    int (*tls_ctx_set_ca_certificates)(void* ctx, const char* file, int depth);
    int (*tls_ctx_set_certificate_and_key)(void* ctx, const char* chain, const char* key,
                                           const char* pass);
    int (*gmssl_version_num)(void);
    void (*tls_ctx_cleanup)(void* ctx);
    void (*tls_cleanup)(void* conn);
} gmssl_func_lib;

extern gmssl_func_lib g_gmssl_lib;
extern int32_t gmssl_client_init_flag;
extern void* gmssl_server_ctx;

int32_t vio_gmssl_client_init(void);
void vio_gmssl_client_destroy(void);
int32_t vio_load_gmssl_lib(void);
void vio_close_gmssl_lib(void);
void* vio_gmssl_client_startup(const char* user, int32_t case_flag, int32_t* code,
                               const char* folder, const char* key_password);
void vio_gmssl_client_close(void* ctx);
int32_t vio_gmssl_client_connect(void* ctx, zq_vio* vio, uint32_t timeout_ms);
int32_t vio_gmssl_server_init(const char* sign_password, const char* enc_password);
int32_t vio_gmssl_server_destroy(void);
int32_t vio_gmssl_server_accept(zq_vio* vio, uint32_t timeout_ms);

int32_t vio_gmssl_errno(void);
int32_t vio_gmssl_recv(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t vio_gmssl_peek(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t vio_gmssl_send(zq_vio* vio, const uint8_t* buf, uint32_t n);
int32_t vio_gmssl_setkeepalive(zq_vio* vio, int32_t on);
int32_t vio_gmssl_setnodelay(zq_vio* vio);
int32_t vio_gmssl_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac);
int32_t vio_gmssl_close(zq_vio* vio);
int32_t vio_gmssl_settimeout(zq_vio* vio, int32_t which, uint32_t ms);
void vio_gmssl_free(zq_vio* vio);
int32_t vio_gmssl_reset_linger(zq_vio* vio);

ZQ_END_DECLS

class vio_cert_folder;

/* Opens the client certificate folder that vio_gmssl_client_startup would
   use for the user and folder: false when it is not found or is refused
   (dir tells which). */
bool vio_gmssl_client_folder(vio_cert_folder& dir, const char* user, const char* folder);
/* vio_gmssl_client_startup on a folder that vio_gmssl_client_folder opened,
   so that a caller that asks the folder something first builds the
   context from that same folder, never from a second lookup of its name.
   Its codes are those of vio_gmssl_client_startup. */
void* vio_gmssl_client_startup_in(vio_cert_folder& dir, int32_t* code, const char* key_password);

#endif
