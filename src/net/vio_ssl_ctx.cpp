/*
 * The contexts of the TLS channel: the client context a login builds from
 * its certificate folder (with the user-name check of the certificate),
 * the encryption-only context, the one server context of a host, the
 * HTTPS client context, and the set-up and teardown of the process side.
 * Every client context refuses protocols below TLS 1.2.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"

namespace {

/* A certificate's common name is at most this long. */
constexpr int kCommonNameMax = 128;

// Returns a context that the caller must free, or nullptr after the error queue has been reported.
// It sets only the method and the client's floor; the CA, certificate, key and verification are
// added by the callers.
void* new_ctx(bool server)
{
    // The TLS_* methods negotiate the version but are optional bindings, so they may be null; the
    // TLSv1_* ones are required bindings and can be used without a further check.
    const auto method = server ? (g_ssl_lib.TLS_server_method != nullptr ? g_ssl_lib.TLS_server_method
                                                                         : g_ssl_lib.TLSv1_server_method)
                               : (g_ssl_lib.TLS_client_method != nullptr ? g_ssl_lib.TLS_client_method
                                                                         : g_ssl_lib.TLSv1_client_method);
    void* ctx = g_ssl_lib.SSL_CTX_new(method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return nullptr;
    }
    // A client refuses anything below TLS 1.2 whatever the system's
    // OpenSSL configuration allows; a library that cannot keep that floor
    // gives no client context. A host sets the server's own floor.
    if (!server &&
        g_ssl_lib.SSL_CTX_ctrl(ctx, VIO_SSL_CTRL_MIN_PROTO, VIO_TLS1_2_VERSION, nullptr) < 1) {
        vio_ssl_report_errors();
        g_ssl_lib.SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Common exit of the client start-ups: frees a half-built context, stores the start-up code and
// gives nullptr, so a caller can return the call itself. ctx is nullptr while no context exists
// yet; code must not be null.
void* fail_ctx(void* ctx, int32_t* code, int32_t value)
{
    if (ctx != nullptr)
        g_ssl_lib.SSL_CTX_free(ctx);
    *code = value;
    return nullptr;
}

/* 0 when the subject's common name of the certificate file is the user's,
   else the start-up code. */
int32_t check_common_name(const char* cert_file, const char* user, int32_t case_sensitive)
{
    void* bio = g_ssl_lib.BIO_new_file(cert_file, "r");
    if (bio == nullptr) {
        vio_ssl_report_errors();
        return VIO_SSL_NO_CERT;
    }
    void* x509 = g_ssl_lib.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    g_ssl_lib.BIO_free(bio);
    if (x509 == nullptr) {
        vio_ssl_report_errors();
        return VIO_SSL_NO_CERT;
    }
    // The extra byte holds the terminator: 128 characters need 129 bytes. OpenSSL cuts a longer
    // name to fit.
    char cn[kCommonNameMax + 1] = "";
    const int n = g_ssl_lib.X509_NAME_get_text_by_NID(g_ssl_lib.X509_get_subject_name(x509),
                                                      VIO_NID_COMMON_NAME, cn, sizeof cn);
    // The subject name belongs to the certificate, so x509 can go only once the text has been
    // copied into cn.
    g_ssl_lib.X509_free(x509);
    // A negative count means that the subject has no common name, which then compares as the empty
    // string.
    if (n < 0)
        cn[0] = '\0';
    // With case_sensitive 0 a certificate for "ALICE" passes for the user "alice"; with any other
    // value it ends in VIO_SSL_USER_MISMATCH.
    if (case_sensitive != 0) {
        if (strcmp(cn, user) != 0) {
            aq_fprintf_inner(stderr, "case sense user compare fail.\n");
            return VIO_SSL_USER_MISMATCH;
        }
    } else if (strcasecmp(cn, user) != 0) {
        aq_fprintf_inner(stderr, "case insense user compare fail.\n");
        return VIO_SSL_USER_MISMATCH;
    }
    return 0;
}

/* The CA file of a context. A file that exists but does not load is an
   error: the system's trust store never stands in for the deployment's
   own CA. */
bool load_ca(void* ctx, const char* ca_file)
{
    if (g_ssl_lib.SSL_CTX_load_verify_locations(ctx, ca_file, nullptr) == 1)
        return true;
    aq_fprintf_inner(stderr, "SSL_CTX_set_default_verify_paths fail.\n");
    vio_ssl_report_errors();
    return false;
}

}  // namespace

extern "C" {

// OpenSSL calls this while it walks the peer's chain; 1 lets the walk go on, 0 refuses the peer.
// An expired certificate at depth 0 (the peer's own) gives 1, while the same error at depth 1 (its
// issuer) gives 0.
int vio_ssl_verify_callback(int verdict, void* store)
{
    if (verdict > 0)
        return verdict;
    if (g_ssl_lib.X509_STORE_CTX_get_error_depth(store) != 0)
        return 0;
    // The dates of the peer's own certificate are left to the login check,
    // which reports them as such.
    switch (g_ssl_lib.X509_STORE_CTX_get_error(store)) {
    case VIO_X509_NOT_YET_VALID:
    case VIO_X509_EXPIRED:
    case VIO_X509_BAD_NOT_BEFORE:
    case VIO_X509_BAD_NOT_AFTER:
        return 1;
    default:
        return 0;
    }
}

// Gives 1 when ready and 0 on failure. Once the flag is set, later calls return 1 at once and
// their folder has no effect.
int32_t vio_ssl_client_init(const char* folder)
{
    if (ssl_client_init_flag == 1)
        return 1;
    if (vio_load_ssl_lib_client(folder) != 1)
        return 0;
    if (vio_ssl_init_once() != 1)
        return 0;
    // Set last, so that after a failed load or initialisation the start-up functions still answer
    // VIO_SSL_NOT_INIT.
    ssl_client_init_flag = 1;
    return 1;
}

void vio_ssl_client_destroy(void)
{
    if (ssl_client_init_flag != 1)
        return;
    // Cleared before the test for other users: the server and HTTPS teardowns read this flag to
    // learn whether they are the last one and must unload.
    ssl_client_init_flag = 0;
    // A host's server or HTTPS context keeps the libraries.
    if (ssl_server_ctx != nullptr || sslctx_http != nullptr)
        return;
    // The locks go before the libraries, because their callbacks are unregistered through the
    // function table, which the unload clears.
    vio_ssl_free_locks();
    vio_close_ssl_lib();
}

// Judges the folder and its files and checks the common name before it creates a context, then
// loads CA, certificate and key in that order. On success *code is 0 and the caller owns the
// context, to be released with vio_ssl_client_close; otherwise the result is nullptr and *code
// names the first step that failed.
void* vio_ssl_client_startup(const char* user, int32_t case_sensitive, int32_t* code,
                             const char* folder, const char* key_password, int32_t security_level)
{
    if (ssl_client_init_flag != 1)
        return fail_ctx(nullptr, code, VIO_SSL_NOT_INIT);
    const char* name = vio_ssl_user_name(user != nullptr ? user : "");
    // Must live until the last file is loaded: ca, cert and key lead to descriptors that this
    // object holds open and closes when it is destroyed.
    vio_cert_folder dir;
    char ca[ZQ_PATH_BUF_LEN];
    char cert[ZQ_PATH_BUF_LEN];
    char key[ZQ_PATH_BUF_LEN];
    if (!dir.open_client("./client_ssl", name, folder) || !dir.file("ca-cert.pem", ca))
        return fail_ctx(nullptr, code,
                        vio_ssl_folder_failure(dir, VIO_SSL_NO_CA, "stat private key fail.\n"));
    if (!dir.file("client-cert.pem", cert))
        return fail_ctx(nullptr, code,
                        vio_ssl_folder_failure(dir, VIO_SSL_NO_CERT, "stat private cert fail.\n"));
    const int32_t name_rc = check_common_name(cert, name, case_sensitive);
    if (name_rc != 0)
        return fail_ctx(nullptr, code, name_rc);
    if (!dir.file("client-key.pem", key))
        return fail_ctx(nullptr, code,
                        vio_ssl_folder_failure(dir, VIO_SSL_NO_KEY, "stat key file fail.\n"));
    void* ctx = new_ctx(false);
    if (ctx == nullptr)
        return fail_ctx(nullptr, code, VIO_SSL_NO_CTX);
    g_ssl_lib.SSL_CTX_set_verify(ctx, VIO_SSL_VERIFY_PEER,
                                 reinterpret_cast<vio_ssl_verify_fn>(vio_ssl_verify_callback));
    // Set before any key is read, since OpenSSL's default callback would ask for a pass phrase on
    // the terminal.
    g_ssl_lib.SSL_CTX_set_default_passwd_cb(ctx, get_password_cb);
    if (!load_ca(ctx, ca))
        return fail_ctx(ctx, code, VIO_SSL_BAD_CA);
    // Comes before the certificate, because OpenSSL applies the level while loading it and refuses
    // one that is too weak for it.
    g_ssl_lib.SSL_CTX_set_security_level(ctx, security_level);
    if (g_ssl_lib.SSL_CTX_use_certificate_chain_file(ctx, cert) < 1) {
        aq_fprintf_inner(stderr, "SSL_CTX_use_certificate_chain_file fail.\n");
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_BAD_CHAIN);
    }
    // Only a non-empty password takes the path through PEM_read_bio_PrivateKey. Otherwise OpenSSL
    // reads the file itself and get_password_cb supplies no pass phrase, so an encrypted key ends
    // in VIO_SSL_BAD_KEY.
    if (key_password != nullptr && key_password[0] != '\0') {
        if (vio_ssl_ctx_use_privatekey_file_pass(ctx, key, key_password) < 0) {
            aq_fprintf_inner(stderr, "vio_ssl_ctx_use_privatekey_file_pass fail.\n");
            return fail_ctx(ctx, code, VIO_SSL_BAD_KEY);
        }
    } else if (g_ssl_lib.SSL_CTX_use_PrivateKey_file(ctx, key, VIO_SSL_FILETYPE_PEM) < 1) {
        aq_fprintf_inner(stderr, "SSL_CTX_use_PrivateKey_file fail.\n");
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_BAD_KEY);
    }
    // Needs both certificate and key in the context, so it comes after the two loads.
    if (g_ssl_lib.SSL_CTX_check_private_key(ctx) == 0) {
        aq_fprintf_inner(stderr, "SSL_CTX_check_private_key fail.\n");
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_KEY_MISMATCH);
    }
    *code = 0;
    return ctx;
}

// Needs vio_ssl_client_init but no certificate folder: the context carries just the method and the
// version floor of new_ctx.
void* vio_ssl_client_startup_only_encryption(int32_t* code)
{
    if (ssl_client_init_flag != 1)
        return fail_ctx(nullptr, code, VIO_SSL_NOT_INIT);
    void* ctx = new_ctx(false);
    if (ctx == nullptr)
        return fail_ctx(nullptr, code, VIO_SSL_NO_CTX);
    *code = 0;
    return ctx;
}

void vio_ssl_client_close(void* ctx)
{
    // The function pointer is null once the libraries are closed, so a late call does nothing.
    if (ctx != nullptr && g_ssl_lib.SSL_CTX_free != nullptr)
        g_ssl_lib.SSL_CTX_free(ctx);
}

int32_t vio_ssl_ctx_use_privatekey_file_pass(void* ctx, const char* key_file, const char* password)
{
    void* bio = g_ssl_lib.BIO_new_file(key_file, "r");
    if (bio == nullptr)
        return -1;
    // Without a callback OpenSSL takes the user data as the pass phrase.
    void* pkey = g_ssl_lib.PEM_read_bio_PrivateKey(bio, nullptr, nullptr,
                                                   const_cast<char*>(password));
    int rc = -1;
    if (pkey != nullptr) {
        // The context takes its own reference to the key, so the one held here is released whether
        // or not the call succeeds.
        rc = g_ssl_lib.SSL_CTX_use_PrivateKey(ctx, pkey) < 1 ? -1 : 0;
        g_ssl_lib.EVP_PKEY_free(pkey);
    }
    g_ssl_lib.BIO_free(bio);
    if (rc != 0)
        vio_ssl_report_errors();
    return rc;
}

// Gives 0 on success and -1 on failure, unlike the client's 1 and 0. Once a server context exists,
// further calls return 0 and leave it as it is, whatever their arguments.
int32_t vio_ssl_server_init(int32_t min_version, int32_t security_level)
{
    if (vio_load_ssl_lib() != 1)
        return -1;
    if (ssl_server_ctx != nullptr)
        return 0;
    vio_cert_folder dir;
    char ca[ZQ_PATH_BUF_LEN];
    char cert[ZQ_PATH_BUF_LEN];
    char key[ZQ_PATH_BUF_LEN];
    // Stops at the first file that cannot be had; the failure function prints the reason for a
    // refused folder and gives -1.
    if (!dir.open("./server_ssl") || !dir.file("ca-cert.pem", ca) ||
        !dir.file("server-cert.pem", cert) || !dir.file("server-key.pem", key))
        return vio_ssl_server_folder_failure(dir);
    if (vio_ssl_init_once() != 1)
        return -1;
    void* ctx = new_ctx(true);
    if (ctx == nullptr)
        return -1;
    g_ssl_lib.SSL_CTX_ctrl2(ctx, VIO_SSL_CTRL_SESS_CACHE_SIZE, 128, nullptr);
    // The second flag matters on a server: with VERIFY_PEER alone, a client that sends no
    // certificate would pass.
    g_ssl_lib.SSL_CTX_set_verify(ctx, VIO_SSL_VERIFY_PEER | VIO_SSL_VERIFY_FAIL_NO_CERT,
                                 reinterpret_cast<vio_ssl_verify_fn>(vio_ssl_verify_callback));
    if (!load_ca(ctx, ca)) {
        g_ssl_lib.SSL_CTX_free(ctx);
        return -1;
    }
    g_ssl_lib.SSL_CTX_set_security_level(ctx, security_level);
    if (g_ssl_lib.SSL_CTX_use_certificate_chain_file(ctx, cert) < 1) {
        vio_ssl_report_errors();
        g_ssl_lib.SSL_CTX_free(ctx);
        return -1;
    }
    if (g_ssl_lib.SSL_CTX_use_PrivateKey_file(ctx, key, VIO_SSL_FILETYPE_PEM) < 1) {
        g_ssl_lib.SSL_CTX_free(ctx);
        aq_fprintf_inner(stderr, "get private key from '%s' fail.\n", key);
        return -1;
    }
    if (g_ssl_lib.SSL_CTX_check_private_key(ctx) == 0) {
        vio_ssl_report_errors();
        g_ssl_lib.SSL_CTX_free(ctx);
        return -1;
    }
    // Published only after CA, certificate and key have been loaded and matched; the failures
    // above free the local context and leave the global null.
    ssl_server_ctx = ctx;
    // A min_version of 0 keeps the library's own minimum.
    if (min_version != 0 &&
        g_ssl_lib.SSL_CTX_ctrl(ctx, VIO_SSL_CTRL_MIN_PROTO, min_version, nullptr) < 1) {
        aq_fprintf_inner(stderr,
                         "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade %s and "
                         "%s version\n",
                         static_cast<unsigned>(min_version), "libcrypto.so", "libssl.so");
        elog_report_ex(ELOG_WARNING,
                       "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade  %s and "
                       "%s version\n",
                       static_cast<unsigned>(min_version), "libcrypto.so", "libssl.so");
    }
    return 0;
}

void vio_ssl_server_destroy(void)
{
    if (ssl_server_ctx != nullptr && g_ssl_lib.SSL_CTX_free != nullptr)
        g_ssl_lib.SSL_CTX_free(ssl_server_ctx);
    ssl_server_ctx = nullptr;
    // Client flag, server context and HTTPS context together act as a count of users; whichever
    // teardown finds the other two gone unloads the libraries.
    if (ssl_client_init_flag == 1 || sslctx_http != nullptr)
        return;
    vio_ssl_free_locks();
    vio_close_ssl_lib();
}

// Gives 1 on success or when the context already exists, otherwise 0.
int32_t vio_ssl_http_init(void)
{
    if (sslctx_http != nullptr)
        return 1;
    // An existing server context shows that the libraries are loaded and initialised, so both
    // steps are skipped.
    if (ssl_server_ctx == nullptr && (vio_load_ssl_lib() != 1 || vio_ssl_init_once() != 1))
        return 0;
    void* ctx = new_ctx(false);
    if (ctx == nullptr)
        return 0;
    // No callback here, so OpenSSL's own verdict stands: an expired server certificate fails the
    // handshake instead of being left to a login check.
    g_ssl_lib.SSL_CTX_set_verify(ctx, VIO_SSL_VERIFY_PEER, nullptr);
    if (g_ssl_lib.SSL_CTX_set_default_verify_paths(ctx) != 1) {
        vio_ssl_report_errors();
        g_ssl_lib.SSL_CTX_free(ctx);
        return 0;
    }
    sslctx_http = ctx;
    return 1;
}

int32_t vio_ssl_http_destroy(void)
{
    if (sslctx_http != nullptr && g_ssl_lib.SSL_CTX_free != nullptr)
        g_ssl_lib.SSL_CTX_free(sslctx_http);
    sslctx_http = nullptr;
    if (ssl_server_ctx == nullptr && ssl_client_init_flag != 1) {
        vio_ssl_free_locks();
        vio_close_ssl_lib();
    }
    return 0;
}

// Unlike the start-ups above, it loads the libraries itself and does not need vio_ssl_client_init.
// It does not set the client flag either, so its context does not keep the libraries loaded: close
// it before the last teardown.
void* vio_ssl_client_init_ex(int32_t* code)
{
    if (vio_load_ssl_lib() != 1 || vio_ssl_init_once() != 1)
        return fail_ctx(nullptr, code, VIO_SSL_NOT_INIT);
    void* ctx = new_ctx(false);
    if (ctx == nullptr)
        return fail_ctx(nullptr, code, VIO_SSL_NO_CTX);
    // A verifying context: a bare method would accept any peer.
    g_ssl_lib.SSL_CTX_set_verify(ctx, VIO_SSL_VERIFY_PEER, nullptr);
    if (g_ssl_lib.SSL_CTX_set_default_verify_paths(ctx) != 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_NO_CTX);
    }
    *code = 0;
    return ctx;
}

}  // extern "C"

// has() tests only that the name exists, so the refusal must be tested as well.
bool vio_ssl_folder_verifies_tls(const vio_cert_folder& dir)
{
    return !dir.refused() && dir.has("ca-cert.pem");
}
