/* A stand-in for GmSSL 3.1's TLS interface (tls.h), built over OpenSSL's
   TLS 1.2 with ordinary certificates: not TLCP, and no SM2 or SM4. It takes
   the caller's context and connection records of the sizes GmSSL declares
   and fills them whole, checks the TLCP protocol, suite and chain depth the
   channel must use, and records the size of every record it is given to
   send. Variants lack a name. */
#include <errno.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define FAKE_CTX_SIZE (48 * 1024)
#define FAKE_CONN_SIZE (140 * 1024)
#define FAKE_MAX_PLAIN 16352
#define FAKE_PIECES 64

typedef struct {
    SSL_CTX* ctx;
    int is_client;
    int ca_set;
} fake_ctx;

typedef struct {
    SSL* ssl;
    int is_client;
} fake_conn;

static size_t g_pieces[FAKE_PIECES];
static int g_n_pieces;

/* The sizes of the records sent since the last call, oldest first. */
int fake_gmssl_sent_pieces(size_t* out, int max)
{
    int n = g_n_pieces < max ? g_n_pieces : max;
    memcpy(out, g_pieces, (size_t)n * sizeof *out);
    g_n_pieces = 0;
    return n;
}

int gmssl_version_num(void) { return 30101; }

int tls_ctx_init(void* rec, int protocol, int is_client)
{
    memset(rec, 0, FAKE_CTX_SIZE);
    if (protocol != 0x0101)
        return -1;
    fake_ctx* c = rec;
    c->is_client = is_client;
    c->ctx = SSL_CTX_new(is_client ? TLS_client_method() : TLS_server_method());
    if (c->ctx == NULL)
        return -1;
    SSL_CTX_set_max_proto_version(c->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(c->ctx, is_client ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, NULL);
    return 1;
}

int tls_ctx_set_cipher_suites(void* rec, const int* suites, size_t n)
{
    (void)rec;
    return n == 1 && suites[0] == 0xE013 ? 1 : -1;
}

int tls_ctx_set_ca_certificates(void* rec, const char* file, int depth)
{
    fake_ctx* c = rec;
    if (depth != 4 || SSL_CTX_load_verify_locations(c->ctx, file, NULL) != 1)
        return -1;
    SSL_CTX_set_verify_depth(c->ctx, depth);
    if (!c->is_client)
        SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, NULL);
    c->ca_set = 1;
    return 1;
}

static int use_key(SSL_CTX* ctx, const char* file, const char* pass)
{
    BIO* bio = BIO_new_file(file, "r");
    if (bio == NULL)
        return -1;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, NULL, NULL, (void*)pass);
    BIO_free(bio);
    int ok = key != NULL && (ctx == NULL || SSL_CTX_use_PrivateKey(ctx, key) == 1);
    EVP_PKEY_free(key);
    return ok ? 1 : -1;
}

int tls_ctx_set_certificate_and_key(void* rec, const char* chain, const char* key,
                                    const char* pass)
{
    fake_ctx* c = rec;
    if (SSL_CTX_use_certificate_chain_file(c->ctx, chain) != 1 || use_key(c->ctx, key, pass) != 1)
        return -1;
    return SSL_CTX_check_private_key(c->ctx) == 1 ? 1 : -1;
}

int tls_ctx_set_tlcp_server_certificate_and_keys(void* rec, const char* chain,
                                                 const char* sign_key, const char* sign_pass,
                                                 const char* enc_key, const char* enc_pass)
{
    fake_ctx* c = rec;
    /* Signing with the chain's first certificate; the encryption key must
       open with its own password. */
    if (tls_ctx_set_certificate_and_key(rec, chain, sign_key, sign_pass) != 1)
        return -1;
    (void)c;
    return use_key(NULL, enc_key, enc_pass);
}

void tls_ctx_cleanup(void* rec)
{
    fake_ctx* c = rec;
    if (c->ctx != NULL)
        SSL_CTX_free(c->ctx);
    memset(rec, 0, FAKE_CTX_SIZE);
}

int tls_init(void* rec, const void* ctx_rec)
{
    const fake_ctx* c = ctx_rec;
    memset(rec, 0, FAKE_CONN_SIZE);
    fake_conn* t = rec;
    t->is_client = c->is_client;
    t->ssl = SSL_new(c->ctx);
    return t->ssl != NULL ? 1 : -1;
}

int tls_set_socket(void* rec, int sock)
{
    fake_conn* t = rec;
    return SSL_set_fd(t->ssl, sock) == 1 ? 1 : -1;
}

int tls_do_handshake(void* rec)
{
    fake_conn* t = rec;
    int rc = t->is_client ? SSL_connect(t->ssl) : SSL_accept(t->ssl);
    ERR_clear_error();
    return rc == 1 ? 1 : -1;
}

int tls_send(void* rec, const uint8_t* in, size_t len, size_t* sent)
{
    fake_conn* t = rec;
    if (len > FAKE_MAX_PLAIN)
        return -1;
    if (g_n_pieces < FAKE_PIECES)
        g_pieces[g_n_pieces++] = len;
    int rc = SSL_write(t->ssl, in, (int)len);
    if (rc <= 0)
        return -1;
    *sent = (size_t)rc;
    return 1;
}

int tls_recv(void* rec, uint8_t* out, size_t len, size_t* got)
{
    fake_conn* t = rec;
    int rc = SSL_read(t->ssl, out, (int)(len > FAKE_MAX_PLAIN ? FAKE_MAX_PLAIN : len));
    if (rc <= 0) {
        int err = SSL_get_error(t->ssl, rc);
        if (err == SSL_ERROR_WANT_READ)
            errno = EAGAIN;
        return rc == 0 && err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    *got = (size_t)rc;
    return 1;
}

#ifndef FAKE_GMSSL_NO_SHUTDOWN
int tls_shutdown(void* rec)
{
    fake_conn* t = rec;
    if (t->ssl != NULL)
        SSL_shutdown(t->ssl);
    return 1;
}
#endif

void tls_cleanup(void* rec)
{
    fake_conn* t = rec;
    if (t->ssl != NULL)
        SSL_free(t->ssl);
    t->ssl = NULL;
}
