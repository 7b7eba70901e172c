/*
 * The TLS channel over OpenSSL: libcrypto and libssl bound by name at run
 * time, the client, server and HTTPS contexts, the handshakes that switch a
 * connected TCP handle to transport type 1 (the client's, when it verifies,
 * also checking the server certificate's purpose and names), the login
 * checks of the peer certificate's dates, and the eleven transport
 * operations of type 1.
 */
#ifndef ZIZ_NET_VIO_SSL_H
#define ZIZ_NET_VIO_SSL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

/* TLS modes of a STARTUP answer. */
#define VIO_TLS_CERT 1       /* TLS with client certificates */
#define VIO_TLS_HANDSHAKE 2  /* a certificate handshake, then the plain socket */
#define VIO_TLS_TLCP 3
#define VIO_TLS_ENCRYPT 4    /* TLS without certificates */

/* Client start-up codes. */
#define VIO_SSL_NOT_INIT 2021
#define VIO_SSL_NO_CA 2022
#define VIO_SSL_NO_CERT 2023
#define VIO_SSL_USER_MISMATCH 2024
#define VIO_SSL_NO_KEY 2025
#define VIO_SSL_NO_CTX 2026
#define VIO_SSL_BAD_CA 2027
#define VIO_SSL_BAD_CHAIN 2028
#define VIO_SSL_BAD_KEY 2029
#define VIO_SSL_KEY_MISMATCH 2030
/* a certificate folder or file that another user could have put in place */
#define VIO_SSL_UNTRUSTED_FOLDER 2031

/* Login checks. */
#define VIO_SSL_CERT_EXPIRED (-990)
#define VIO_SSL_CERT_NOT_YET_VALID (-991)

/* Process set-up and teardown. */
int32_t vio_ssl_client_init(const char* folder);
void vio_ssl_client_destroy(void);
int32_t vio_ssl_server_init(int32_t min_version, int32_t security_level);
void vio_ssl_server_destroy(void);
int32_t vio_ssl_http_init(void);
int32_t vio_ssl_http_destroy(void);
void* vio_ssl_client_init_ex(int32_t* code);
int32_t vio_load_ssl_lib(void);
int32_t vio_load_ssl_lib_client(const char* folder);
int32_t vio_load_ssl_lib_with_path(const char* folder);
int32_t vio_load_ssl_lib_low(const char* folder);
void vio_close_ssl_lib(void);
int32_t vio_ssl_libray_init(void);
int32_t vio_ssl_load_error_strings(void);

/* Contexts. */
void* vio_ssl_client_startup(const char* user, int32_t case_sensitive, int32_t* code,
                             const char* folder, const char* key_password, int32_t security_level);
void* vio_ssl_client_startup_only_encryption(int32_t* code);
void vio_ssl_client_close(void* ctx);
int32_t vio_ssl_ctx_use_privatekey_file_pass(void* ctx, const char* key_file, const char* password);

/* Handshakes: 1 on success, 0 on failure with the former type restored. */
int32_t vio_ssl_client_connect(void* ctx, zq_vio* vio, uint32_t timeout_ms, int32_t mode);
/* The _ex and HTTPS handshakes verify the server's chain (against the
   system's trust store for the HTTPS context) but know no host name: they
   do not check that the certificate names the server, nor that it is a TLS
   server's. A caller that needs to know whom it talks to checks the peer
   certificate itself before it sends anything secret. */
int32_t vio_ssl_client_connect_ex(void* ctx, zq_vio* vio, uint32_t timeout_ms);
int32_t vio_ssl_http_connect(zq_vio* vio, uint32_t timeout_ms);
int32_t vio_ssl_server_accept(zq_vio* vio, uint32_t timeout_ms, int32_t mode);

/* 0, -990 or -991. */
int32_t vio_ssl_client_login_verify(zq_vio* vio, int32_t mode);
int32_t vio_ssl_server_login_verify(zq_vio* vio, int32_t mode);

/* Transport operations of type 1. */
int32_t vio_ssl_errno(void);
int32_t vio_ssl_recv(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t vio_ssl_peek(zq_vio* vio, uint8_t* buf, uint32_t n);
int32_t vio_ssl_send(zq_vio* vio, const uint8_t* buf, uint32_t n);
int32_t vio_ssl_setkeepalive(zq_vio* vio, int32_t on);
int32_t vio_ssl_setnodelay(zq_vio* vio);
int32_t vio_ssl_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac);
int32_t vio_ssl_close(zq_vio* vio);
int32_t vio_ssl_settimeout(zq_vio* vio, int32_t which, uint32_t ms);
void vio_ssl_free(zq_vio* vio);
int32_t vio_ssl_reset_linger(zq_vio* vio);
comm_vio_type vio_ssl_type(zq_vio* vio);
int64_t vio_ssl_fd(zq_vio* vio);

/* Callbacks given to OpenSSL, and its error queue to the event log. */
int vio_ssl_verify_callback(int verdict, void* store);
int get_password_cb(char* buf, int size, int rwflag, void* user_data);
int vio_ssl_set_not_resumable_session_callback(void* ssl, int is_forward_secure);
unsigned long vio_ssl_thread_id(void);
void vio_ssl_locking_callback(int mode, int n, const char* file, int line);
void vio_ssl_report_errors(void);

ZQ_END_DECLS

/* What a client handshake that verifies the server found wrong with the
   server's certificate. */
#define VIO_SSL_PEER_OK 0
#define VIO_SSL_PEER_UNTRUSTED 1 /* the chain does not verify */
#define VIO_SSL_PEER_PURPOSE 2   /* not a TLS server's certificate */
#define VIO_SSL_PEER_NAME 3      /* names none of the names asked for */
#define VIO_SSL_PEER_UNCHECKED 4 /* this OpenSSL lacks a function the checks need */
#define VIO_SSL_PEER_NAMES 2

/* The names a verified server's certificate must carry one of (host names
   or addresses; NULL or empty ones are unused), and the verdict on it.
   names[0] is the host the client connects to, names[1] a further name it
   was given (a service's). */
typedef struct vio_ssl_peer {
    const char* names[VIO_SSL_PEER_NAMES];
    int32_t verdict;
    long x509_error; /* OpenSSL's verification result of a refused chain */
} vio_ssl_peer;

/* The client handshake of a context that verifies the server (TLS modes 1
   and 2): as vio_ssl_client_connect, and the handshake counts as done
   only when the server's certificate is also for a TLS server (one
   without extended key usage counts as one) and names one of
   peer->names, as a DNS name or IP address of its subject alternative
   names, whole labels only (a name that the resolver reads as an
   address, "127.1" as well as "127.0.0.1", is that address); its common
   name names names[0] alone, only when it has no DNS names and never
   when names[0] is an address. A name that begins with "." is matched
   literally, so names nothing. 1, or 0 with the former type restored and
   peer->verdict saying why when the certificate was refused. */
int32_t vio_ssl_client_connect_peer(void* ctx, zq_vio* vio, uint32_t timeout_ms, int32_t mode,
                                    vio_ssl_peer* peer);
/* OpenSSL's text of a verification result ("" without one). */
const char* vio_ssl_verify_text(long result);
class vio_cert_folder;
/* Whether an opened client certificate folder holds the TLS CA file
   "ca-cert.pem", with which the client could verify a TLS server; false
   for a refused folder, which no context uses. */
bool vio_ssl_folder_verifies_tls(const vio_cert_folder& dir);
/* Which certificate folder or file the last client context of this
   thread (TLS or TLCP) refused with VIO_SSL_UNTRUSTED_FOLDER, and why:
   "'client_ssl/alice' is owned by another user (uid 1001)". */
const char* vio_ssl_folder_refusal(void);

#endif
