/*
 * The TLCP channel over GmSSL. GmSSL takes caller-allocated records: the
 * context and connection records come from os_malloc. Every context speaks
 * TLCP with the one suite ECC_SM4_CBC_SM3 and a chain depth of 4. A GmSSL
 * that lacks one of the bound names counts as absent.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <array>

#include "base/console.h"
#include "base/dlload.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "net/dl_binding.h"
#include "net/vio_gmssl.h"
#include "net/vio_socket.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"
#include "os/os_memory.h"

// Binds GmSSL's functions into one table at run time, builds client and server TLCP contexts from
// certificate folders, and runs handshakes that turn a connected handle into an encrypted channel.
// Client and server share the table, so each side's teardown unloads the library only once the
// other side is gone. A handshake hangs its connection record on vio->tls_obj; receive and send
// work through that record, close shuts it down and free releases its memory. Load, client init
// and handshake answer 1 for success, while server init answers 0.
gmssl_func_lib g_gmssl_lib = {};
int32_t gmssl_client_init_flag = 0;
void* gmssl_server_ctx = nullptr;

using ziz::net::fd_of;

namespace {

// The field name doubles as the symbol name looked up in the library, so a table field must be
// spelled exactly like the GmSSL function it holds.
#define VIO_BIND(field) {#field, offsetof(gmssl_func_lib, field)}
constexpr std::array<ziz::net::DlBinding, 14> kGmsslBindings = {{
    VIO_BIND(tls_recv),
    VIO_BIND(tls_send),
    VIO_BIND(tls_ctx_init),
    VIO_BIND(tls_shutdown),
    VIO_BIND(tls_init),
    VIO_BIND(tls_set_socket),
    VIO_BIND(tls_do_handshake),
    VIO_BIND(tls_ctx_set_cipher_suites),
    VIO_BIND(tls_ctx_set_tlcp_server_certificate_and_keys),
    VIO_BIND(tls_ctx_set_ca_certificates),
    VIO_BIND(tls_ctx_set_certificate_and_key),
    VIO_BIND(gmssl_version_num),
    VIO_BIND(tls_ctx_cleanup),
    VIO_BIND(tls_cleanup),
}};
#undef VIO_BIND

constexpr int kSuites[1] = {VIO_GMSSL_SUITE};

// Stores the code and yields the null context in one expression, so the startup steps can fail
// with a single return.
void* fail_client(int32_t* code, int32_t value)
{
    *code = value;
    return nullptr;
}

/* Settings shared by both sides' contexts: the first failing step's index
   (1 init, 2 suites), or 0. */
int init_ctx(void* ctx, bool client)
{
    // The steps stop at the first failure, and both callers turn the returned index into their own
    // message. A new step needs its own index here and a case in both switches.
    if (g_gmssl_lib.tls_ctx_init(ctx, VIO_GMSSL_PROTOCOL, client ? 1 : 0) != 1)
        return 1;
    if (g_gmssl_lib.tls_ctx_set_cipher_suites(ctx, kSuites, 1) != 1)
        return 2;
    return 0;
}

/* The client's steps before any file is looked at: 0, or the code. */
int32_t client_refusal(const char* key_password)
{
    // The flag is checked first, so a missing vio_gmssl_client_init is reported even when the
    // password is empty too.
    if (gmssl_client_init_flag != 1)
        return VIO_SSL_NOT_INIT;
    if (key_password == nullptr || key_password[0] == '\0') {
        aq_fprintf_inner(stderr, "must provide ssl client key file password!\n");
        return VIO_SSL_BAD_KEY;
    }
    return 0;
}

/* A client context from the files of an opened folder. */
void* client_context(vio_cert_folder& dir, int32_t* code, const char* key_password)
{
    // Each lookup fills its path buffer or ends the startup with a code of its own, so the caller
    // can tell a missing CA from a missing certificate or key. All three files are required, and
    // nothing is allocated until they have been found.
    char ca[ZQ_PATH_BUF_LEN];
    char cert[ZQ_PATH_BUF_LEN];
    char key[ZQ_PATH_BUF_LEN];
    if (!dir.file("rootcacert.pem", ca))
        return fail_client(code,
                           vio_ssl_folder_failure(dir, VIO_SSL_NO_CA, "stat private key fail.\n"));
    if (!dir.file("clientcert.pem", cert))
        return fail_client(code,
                           vio_ssl_folder_failure(dir, VIO_SSL_NO_CERT, "stat private cert fail.\n"));
    if (!dir.file("clientkey.pem", key))
        return fail_client(code,
                           vio_ssl_folder_failure(dir, VIO_SSL_NO_KEY, "stat key file fail.\n"));
    void* ctx = os_malloc(VIO_GMSSL_CTX_SIZE);
    if (ctx == nullptr) {
        aq_fprintf_inner(stderr, "GmSSL client malloc TLS_CTX fail.\n");
        return fail_client(code, VIO_SSL_NO_CTX);
    }
    // The record is zeroed because the failure path runs tls_ctx_cleanup even when tls_ctx_init
    // itself failed; without this, cleanup would work on uninitialised memory.
    memset(ctx, 0, VIO_GMSSL_CTX_SIZE);
    const char* failure = nullptr;
    switch (init_ctx(ctx, true)) {
    case 1:
        failure = "GmSSL tls_ctx_init fail.\n";
        break;
    case 2:
        failure = "GmSSL tls_ctx_set_cipher_suites fail.\n";
        break;
    default:
        if (g_gmssl_lib.tls_ctx_set_ca_certificates(ctx, ca, VIO_GMSSL_VERIFY_DEPTH) != 1)
            failure = "GmSSL tls_ctx_set_ca_certificates fail.\n";
        else if (g_gmssl_lib.tls_ctx_set_certificate_and_key(ctx, cert, key, key_password) != 1)
            failure = "GmSSL tls_ctx_set_certificate_and_key fail.\n";
    }
    // The failing steps meet here: cleanup releases what GmSSL holds inside the record, then
    // os_free returns the record. The reverse order would clean up freed memory.
    if (failure != nullptr) {
        aq_fprintf_inner(stderr, "%s", failure);
        g_gmssl_lib.tls_ctx_cleanup(ctx);
        os_free(ctx);
        return fail_client(code, VIO_SSL_NO_CTX);
    }
    *code = 0;
    return ctx;
}

// Switches the handle to the GmSSL type first and rolls back on failure: the connection record is
// released, tls_obj is cleared and the earlier type is restored. Returns 1 on success and 0 on
// failure, including a null context, which leaves the handle untouched.
int32_t gmssl_handshake(void* ctx, zq_vio* vio, uint32_t timeout_ms, bool server)
{
    if (ctx == nullptr)
        return 0;
    // Remembered before the reset, since both failure exits put this type back.
    const comm_vio_type before = zq_vio_type(vio);
    zq_vio_reset(vio, COMM_VIO_GMSSL);
    void* conn = os_malloc(VIO_GMSSL_CONN_SIZE);
    if (conn == nullptr) {
        aq_fprintf_inner(stderr, server ? "GmSSL malloc tls_conn failed\n" : "GmSSL malloc failure\n");
        zq_vio_reset(vio, before);
        return 0;
    }
    memset(conn, 0, VIO_GMSSL_CONN_SIZE);
    vio->tls_obj = conn;
    if (server)
        g_gmssl_lib.tls_cleanup(conn);
    const char* failure = nullptr;
    if (g_gmssl_lib.tls_init(conn, ctx) != 1)
        failure = "GmSSL tls_init failed\n";
    else if (g_gmssl_lib.tls_set_socket(conn, fd_of(vio)) != 1)
        failure = "GmSSL tls_set_socket failed\n";
    if (failure == nullptr) {
        // The limit is set on receive and send separately, so it bounds each wait on the socket
        // and not the handshake as a whole.
        vio->ops.settimeout(vio, COMM_VIO_TIMEOUT_RECV, timeout_ms);
        vio->ops.settimeout(vio, COMM_VIO_TIMEOUT_SEND, timeout_ms);
        if (g_gmssl_lib.tls_do_handshake(conn) != 1)
            failure = "GmSSL tls_do_handshake failed\n";
    }
    if (failure == nullptr) {
        // The limits served the handshake only; both go back to 0 before the channel carries data.
        vio->ops.settimeout(vio, COMM_VIO_TIMEOUT_RECV, 0);
        vio->ops.settimeout(vio, COMM_VIO_TIMEOUT_SEND, 0);
        return 1;
    }
    aq_fprintf_inner(stderr, "%s", failure);
    g_gmssl_lib.tls_cleanup(conn);
    os_free(conn);
    // Cleared so that vio_gmssl_free does not release the same record a second time.
    vio->tls_obj = nullptr;
    zq_vio_reset(vio, before);
    return 0;
}

}  // namespace

extern "C" {

// Does nothing when the library is already loaded. Otherwise it needs all the names in
// kGmsslBindings: one missing symbol closes the library again and returns 0.
int32_t vio_load_gmssl_lib(void)
{
    if (g_gmssl_lib.handle != nullptr)
        return 1;
    // The working folder's "./lib/" copy is never loaded.
    void* h = zq_dlopen2("libgmssl.so");
    if (h == nullptr) {
        elog_report_dlerror("libgmssl.so");
        return 0;
    }
    // The pointers are collected in a local table and copied to the global one only when complete,
    // so a failed load leaves g_gmssl_lib without a handle or half-filled fields.
    gmssl_func_lib lib{};
    lib.handle = h;
    for (const ziz::net::DlBinding& b : kGmsslBindings) {
        void* fn = zq_dlsym(h, b.name);
        if (fn == nullptr) {
            zq_dlclose(h);
            return 0;
        }
        // Copies the pointer's bytes into the field at the bound offset, which avoids a cast from
        // void* to each function type. Every bound field must therefore be a plain function
        // pointer.
        memcpy(reinterpret_cast<char*>(&lib) + b.offset, &fn, sizeof fn);
    }
    g_gmssl_lib = lib;
    return 1;
}

void vio_close_gmssl_lib(void)
{
    if (g_gmssl_lib.handle != nullptr)
        zq_dlclose(g_gmssl_lib.handle);
    // Clearing the whole table matters as much as the unload: vio_gmssl_client_close,
    // vio_gmssl_close and vio_gmssl_free test its fields to see whether GmSSL can still be called.
    g_gmssl_lib = gmssl_func_lib{};
}

// Loads the library and raises the flag that client startups require. The flag is not a counter:
// repeated calls succeed, but a single destroy ends them all.
int32_t vio_gmssl_client_init(void)
{
    if (gmssl_client_init_flag == 1)
        return 1;
    if (vio_load_gmssl_lib() != 1)
        return 0;
    gmssl_client_init_flag = 1;
    return 1;
}

void vio_gmssl_client_destroy(void)
{
    if (gmssl_client_init_flag != 1)
        return;
    gmssl_client_init_flag = 0;
    // A live server context still needs the library for its cleanup and handshakes;
    // vio_gmssl_server_destroy then does the unload.
    if (gmssl_server_ctx == nullptr)
        vio_close_gmssl_lib();
}

// Checks flag and password before touching the file system, then opens the user's folder and
// builds the context from it. On failure it returns null with the reason in *code; on success the
// caller owns the context and releases it with vio_gmssl_client_close.
void* vio_gmssl_client_startup(const char* user, int32_t case_flag, int32_t* code,
                               const char* folder, const char* key_password)
{
    (void)case_flag;
    const int32_t refused = client_refusal(key_password);
    if (refused != 0)
        return fail_client(code, refused);
    vio_cert_folder dir;
    vio_gmssl_client_folder(dir, user, folder);
    return client_context(dir, code, key_password);
}

void vio_gmssl_client_close(void* ctx)
{
    if (ctx == nullptr)
        return;
    // After an unload this pointer is null, but the record came from os_malloc and can still be
    // freed.
    if (g_gmssl_lib.tls_ctx_cleanup != nullptr)
        g_gmssl_lib.tls_ctx_cleanup(ctx);
    os_free(ctx);
}

int32_t vio_gmssl_client_connect(void* ctx, zq_vio* vio, uint32_t timeout_ms)
{
    return gmssl_handshake(ctx, vio, timeout_ms, false);
}

// Builds the one server context from ./server_gmssl. Returns 0 on success and -1 when a password,
// the library, memory or a GmSSL step fails; folder problems return what
// vio_ssl_server_folder_failure gives.
int32_t vio_gmssl_server_init(const char* sign_password, const char* enc_password)
{
    if (sign_password == nullptr || sign_password[0] == '\0' || enc_password == nullptr ||
        enc_password[0] == '\0') {
        aq_fprintf_inner(stderr, "GmSSL: must provide password for signkey.pem and enckey.pem\n");
        return -1;
    }
    if (vio_load_gmssl_lib() != 1)
        return -1;
    // A second call keeps the existing context, so passwords or files changed since then take
    // effect only after vio_gmssl_server_destroy.
    if (gmssl_server_ctx != nullptr)
        return 0;
    vio_cert_folder dir;
    char certs[ZQ_PATH_BUF_LEN];
    char sign_key[ZQ_PATH_BUF_LEN];
    char enc_key[ZQ_PATH_BUF_LEN];
    char ca[ZQ_PATH_BUF_LEN];
    if (!dir.open("./server_gmssl") || !dir.file("double_certs.pem", certs) ||
        !dir.file("signkey.pem", sign_key) || !dir.file("enckey.pem", enc_key))
        return vio_ssl_server_folder_failure(dir);
    // The CA file is optional; without it no client certificate is asked.
    const bool with_ca = dir.file("cacert.pem", ca);
    // Separates a CA file that is absent, which is allowed, from one that was refused. Without
    // this test a refused file would silently switch off the client certificate check.
    if (dir.refused())
        return vio_ssl_server_folder_failure(dir);
    void* ctx = os_malloc(VIO_GMSSL_CTX_SIZE);
    if (ctx == nullptr) {
        aq_fprintf_inner(stderr, "GmSSL malloc TLS_CTX failed\n");
        return -1;
    }
    memset(ctx, 0, VIO_GMSSL_CTX_SIZE);
    gmssl_server_ctx = ctx;
    const char* failure = nullptr;
    switch (init_ctx(ctx, false)) {
    case 1:
        failure = "GmSSL tls_ctx_init failed\n";
        break;
    case 2:
        failure = "GmSSL tls_ctx_set_cipher_suites failed\n";
        break;
    default:
        if (g_gmssl_lib.tls_ctx_set_tlcp_server_certificate_and_keys(
                ctx, certs, sign_key, sign_password, enc_key, enc_password) != 1)
            failure = "GmSSL tls_ctx_set_tlcp_server_certificate_and_keys failed\n";
        else if (with_ca &&
                 g_gmssl_lib.tls_ctx_set_ca_certificates(ctx, ca, VIO_GMSSL_VERIFY_DEPTH) != 1)
            failure = "GmSSL tls_ctx_set_ca_certificates failed\n";
    }
    if (failure != nullptr) {
        aq_fprintf_inner(stderr, "%s", failure);
        g_gmssl_lib.tls_ctx_cleanup(ctx);
        os_free(ctx);
        // The global was set before the configuration steps, so it must be cleared here; otherwise
        // the next init would report success with a freed context.
        gmssl_server_ctx = nullptr;
        return -1;
    }
    return 0;
}

// Cleans up the context while the library is still loaded, then unloads it unless the client side
// is in use. Calling it without a server context is allowed.
int32_t vio_gmssl_server_destroy(void)
{
    if (gmssl_server_ctx != nullptr) {
        g_gmssl_lib.tls_ctx_cleanup(gmssl_server_ctx);
        os_free(gmssl_server_ctx);
        gmssl_server_ctx = nullptr;
    }
    if (gmssl_client_init_flag != 1)
        vio_close_gmssl_lib();
    return 0;
}

int32_t vio_gmssl_server_accept(zq_vio* vio, uint32_t timeout_ms)
{
    return gmssl_handshake(gmssl_server_ctx, vio, timeout_ms, true);
}

int32_t vio_gmssl_errno(void) { return errno; }

// Returns the decrypted byte count when tls_recv answers 1, otherwise GmSSL's own result
// unchanged. A handle without a connection record fails with ENOTCONN.
int32_t vio_gmssl_recv(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    if (vio->tls_obj == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    size_t got = 0;
    const int rc = g_gmssl_lib.tls_recv(vio->tls_obj, buf, n, &got);
    return rc == 1 ? static_cast<int32_t>(got) : rc;
}

// Sends the whole buffer in pieces: 40000 bytes go out as 16352, 16352 and 7296. If a later piece
// fails, GmSSL's result is returned and the bytes already sent are not reported.
int32_t vio_gmssl_send(zq_vio* vio, const uint8_t* buf, uint32_t n)
{
    if (vio->tls_obj == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    uint32_t total = 0;
    while (total < n) {
        const uint32_t piece = n - total < VIO_GMSSL_SEND_PIECE ? n - total : VIO_GMSSL_SEND_PIECE;
        size_t sent = 0;
        const int rc = g_gmssl_lib.tls_send(vio->tls_obj, buf + total, piece, &sent);
        if (rc != 1)
            return rc;
        // Advances by what GmSSL accepted, which may be less than the piece offered.
        total += static_cast<uint32_t>(sent);
    }
    return static_cast<int32_t>(total);
}

// Looks at the raw socket without waiting or consuming anything. The bytes are still encrypted, so
// they show whether something has arrived, not what the message says.
int32_t vio_gmssl_peek(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    if (zq_vio_fd(vio) == 0)
        return -1;
    return static_cast<int32_t>(ziz_sys.recv(fd_of(vio), buf, n, MSG_PEEK | MSG_DONTWAIT));
}

// Socket options, timeouts and the peer address belong to the TCP socket beneath the channel, so
// these operations are handed to the SSL transport's versions.
int32_t vio_gmssl_setkeepalive(zq_vio* vio, int32_t on) { return vio_ssl_setkeepalive(vio, on); }
int32_t vio_gmssl_setnodelay(zq_vio* vio) { return vio_ssl_setnodelay(vio); }
int32_t vio_gmssl_reset_linger(zq_vio* vio) { return vio_ssl_reset_linger(vio); }
int32_t vio_gmssl_settimeout(zq_vio* vio, int32_t which, uint32_t ms)
{
    return vio_ssl_settimeout(vio, which, ms);
}
int32_t vio_gmssl_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac)
{
    return vio_ssl_peer_addr(vio, text, port_out, with_mac);
}

int32_t vio_gmssl_close(zq_vio* vio)
{
    // The atomic exchange lets one caller do the closing; a later or concurrent call finds the
    // closed type and returns 0.
    if (__atomic_exchange_n(&vio->type, COMM_VIO_CLOSED, __ATOMIC_ACQ_REL) == COMM_VIO_CLOSED)
        return 0;
    int32_t rc = 0;
    // A library already unloaded leaves only the record to free.
    if (vio->tls_obj != nullptr && g_gmssl_lib.handle != nullptr) {
        rc = g_gmssl_lib.tls_shutdown(vio->tls_obj);
        if (rc != 1)
            aq_fprintf_inner(stderr, "gmssl shutdown failed\n");
        g_gmssl_lib.tls_cleanup(vio->tls_obj);
    }
    // Swapping in 0 takes the descriptor out of the handle before it is closed, and vio_gmssl_peek
    // treats 0 as having no socket. The TLS shutdown has to come earlier because it still sends
    // over this descriptor.
    const int64_t fd = __atomic_exchange_n(&vio->fd, int64_t{0}, __ATOMIC_ACQ_REL);
    vio->fd_copy = 0;
    if (fd > 0) {
        rc = ziz_sys.close(static_cast<int>(fd));
        if (rc < 0)
            aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
    }
    // A shutdown result of 1 counts as success, so only negative values reach the caller. When a
    // descriptor was closed, the result of close has replaced that of the shutdown.
    return rc < 0 ? rc : 0;
}

// Frees the connection record, which vio_gmssl_close leaves allocated. Clearing tls_obj makes a
// repeated call harmless.
void vio_gmssl_free(zq_vio* vio)
{
    if (vio->tls_obj != nullptr) {
        // A handle freed without a close still releases GmSSL's state.
        if (g_gmssl_lib.tls_cleanup != nullptr)
            g_gmssl_lib.tls_cleanup(vio->tls_obj);
        os_free(vio->tls_obj);
    }
    vio->tls_obj = nullptr;
}

}  // extern "C"

// A null user is passed on as an empty name.
bool vio_gmssl_client_folder(vio_cert_folder& dir, const char* user, const char* folder)
{
    // "/alice" names alice; "//alice" is kept whole.
    return dir.open_client("./client_gmssl", vio_gmssl_user_name(user != nullptr ? user : ""),
                           folder);
}

// Applies the same flag and password checks as vio_gmssl_client_startup but skips the folder
// lookup.
void* vio_gmssl_client_startup_in(vio_cert_folder& dir, int32_t* code, const char* key_password)
{
    const int32_t refused = client_refusal(key_password);
    if (refused != 0)
        return fail_client(code, refused);
    return client_context(dir, code, key_password);
}
