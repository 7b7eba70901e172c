/*
 * Loading OpenSSL for the TLS channel: libcrypto and libssl opened through
 * the library loader (never from the working folder), the table of their
 * functions bound by name, OpenSSL's initialisation with the lock array of
 * OpenSSL 1.0, the callbacks handed to it and its error queue reported to
 * the event log; and the certificate folders of the TLS and TLCP contexts,
 * found and judged before any of their files is read.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <array>

#include "base/console.h"
#include "base/dlload.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"
#include "os/file_open.h"
#include "os/os_memory.h"
#include "os/thread.h"

// Holds the state that the TLS channel's set-up and teardown share. Loading opens libcrypto and
// libssl and fills g_ssl_lib by name; vio_ssl_init_once then initialises OpenSSL and, where the
// library needs it, installs the locks. The flag and the two contexts show who still uses the
// libraries, and teardown runs the other way: contexts, locks, then the unload that clears the
// table. Certificate folders are separate objects that hand out paths only to files they have
// judged.
ssl_func_lib g_ssl_lib = {};
int32_t ssl_client_init_flag = 0;
void* ssl_server_ctx = nullptr;
void* sslctx_http = nullptr;

namespace {

// Null unless OpenSSL asked for locks; lock_count is the length of the array and bounds the index
// in the callback.
os_mutex2* lock_cs = nullptr;
int32_t lock_count = 0;

enum Which : uint8_t { kCrypto, kSsl };

// One row of the table: the symbol, the place of its pointer in ssl_func_lib and the library to
// search. When a required symbol is missing the load fails; an optional one leaves a null pointer
// that its users must test.
struct SslBinding {
    const char* name;
    size_t offset;
    Which lib;
    bool required;
};

// The field and the symbol are given apart because they can differ: SSL_CTX_ctrl2 is a second
// field bound to the symbol SSL_CTX_ctrl.
#define VIO_BIND(field, name, lib, req) {name, offsetof(ssl_func_lib, field), lib, req}

// The size must equal the number of rows. Too small does not compile; too large adds rows with a
// null name, which would reach zq_dlsym.
constexpr std::array<SslBinding, 65> kSslBindings = {{
    VIO_BIND(ERR_get_error_line_data, "ERR_get_error_line_data", kCrypto, true),
    VIO_BIND(ERR_error_string_n, "ERR_error_string_n", kCrypto, true),
    VIO_BIND(ERR_remove_state, "ERR_remove_state", kCrypto, true),
    VIO_BIND(BIO_new_file, "BIO_new_file", kCrypto, true),
    VIO_BIND(BIO_free, "BIO_free", kCrypto, true),
    VIO_BIND(PEM_read_bio_X509, "PEM_read_bio_X509", kCrypto, true),
    VIO_BIND(X509_STORE_CTX_get_current_cert, "X509_STORE_CTX_get_current_cert", kCrypto, true),
    VIO_BIND(X509_STORE_CTX_get_error, "X509_STORE_CTX_get_error", kCrypto, true),
    VIO_BIND(X509_STORE_CTX_get_error_depth, "X509_STORE_CTX_get_error_depth", kCrypto, true),
    VIO_BIND(X509_get_subject_name, "X509_get_subject_name", kCrypto, true),
    VIO_BIND(X509_NAME_oneline, "X509_NAME_oneline", kCrypto, true),
    VIO_BIND(X509_verify_cert_error_string, "X509_verify_cert_error_string", kCrypto, true),
    VIO_BIND(X509_get_issuer_name, "X509_get_issuer_name", kCrypto, true),
    VIO_BIND(X509_NAME_get_text_by_NID, "X509_NAME_get_text_by_NID", kCrypto, true),
    VIO_BIND(X509_free, "X509_free", kCrypto, true),
    VIO_BIND(CRYPTO_set_id_callback, "CRYPTO_set_id_callback", kCrypto, false),
    VIO_BIND(CRYPTO_set_locking_callback, "CRYPTO_set_locking_callback", kCrypto, false),
    VIO_BIND(CRYPTO_num_locks, "CRYPTO_num_locks", kCrypto, false),
    VIO_BIND(SSL_library_init, "SSL_library_init", kSsl, false),
    VIO_BIND(SSL_load_error_strings, "SSL_load_error_strings", kSsl, false),
    VIO_BIND(OPENSSL_init_ssl, "OPENSSL_init_ssl", kSsl, false),
    VIO_BIND(SSL_CTX_ctrl, "SSL_CTX_ctrl", kSsl, true),
    VIO_BIND(TLSv1_server_method, "TLSv1_server_method", kSsl, true),
    VIO_BIND(TLSv1_client_method, "TLSv1_client_method", kSsl, true),
    VIO_BIND(TLS_server_method, "TLS_server_method", kSsl, false),
    VIO_BIND(TLS_client_method, "TLS_client_method", kSsl, false),
    VIO_BIND(SSL_CTX_new, "SSL_CTX_new", kSsl, true),
    VIO_BIND(SSL_CTX_ctrl2, "SSL_CTX_ctrl", kSsl, true),
    VIO_BIND(SSL_CTX_set_verify, "SSL_CTX_set_verify", kSsl, true),
    VIO_BIND(SSL_CTX_load_verify_locations, "SSL_CTX_load_verify_locations", kSsl, true),
    VIO_BIND(SSL_CTX_set_default_verify_paths, "SSL_CTX_set_default_verify_paths", kSsl, true),
    VIO_BIND(SSL_CTX_free, "SSL_CTX_free", kSsl, true),
    VIO_BIND(SSL_CTX_use_certificate_chain_file, "SSL_CTX_use_certificate_chain_file", kSsl, true),
    VIO_BIND(SSL_CTX_use_PrivateKey_file, "SSL_CTX_use_PrivateKey_file", kSsl, true),
    VIO_BIND(SSL_CTX_check_private_key, "SSL_CTX_check_private_key", kSsl, true),
    VIO_BIND(SSL_new, "SSL_new", kSsl, true),
    VIO_BIND(SSL_clear, "SSL_clear", kSsl, true),
    VIO_BIND(SSL_get_session, "SSL_get_session", kSsl, true),
    VIO_BIND(SSL_SESSION_set_timeout, "SSL_SESSION_set_timeout", kSsl, true),
    VIO_BIND(SSL_set_fd, "SSL_set_fd", kSsl, true),
    VIO_BIND(SSL_set_accept_state, "SSL_set_accept_state", kSsl, true),
    VIO_BIND(SSL_set_connect_state, "SSL_set_connect_state", kSsl, true),
    VIO_BIND(SSL_do_handshake, "SSL_do_handshake", kSsl, true),
    VIO_BIND(SSL_connect, "SSL_connect", kSsl, true),
    VIO_BIND(SSL_free, "SSL_free", kSsl, true),
    VIO_BIND(SSL_read, "SSL_read", kSsl, true),
    VIO_BIND(SSL_peek, "SSL_peek", kSsl, true),
    VIO_BIND(SSL_write, "SSL_write", kSsl, true),
    VIO_BIND(SSL_set_shutdown, "SSL_set_shutdown", kSsl, true),
    VIO_BIND(SSL_shutdown, "SSL_shutdown", kSsl, true),
    VIO_BIND(SSL_get_error, "SSL_get_error", kSsl, true),
    VIO_BIND(SSL_get_verify_result, "SSL_get_verify_result", kSsl, true),
    VIO_BIND(PEM_read_bio_PrivateKey, "PEM_read_bio_PrivateKey", kCrypto, true),
    VIO_BIND(SSL_CTX_use_PrivateKey, "SSL_CTX_use_PrivateKey", kSsl, true),
    VIO_BIND(EVP_PKEY_free, "EVP_PKEY_free", kCrypto, true),
    VIO_BIND(SSL_set_not_resumable_session_callback, "SSL_set_not_resumable_session_callback",
             kSsl, false),
    VIO_BIND(SSL_CTX_set_default_passwd_cb, "SSL_CTX_set_default_passwd_cb", kSsl, true),
    VIO_BIND(SSL_CTX_set_security_level, "SSL_CTX_set_security_level", kSsl, true),
    VIO_BIND(SSL_set_verify, "SSL_set_verify", kSsl, false),
    VIO_BIND(SSL_set_num_tickets, "SSL_set_num_tickets", kSsl, false),
    VIO_BIND(SSL_get1_peer_certificate, "SSL_get1_peer_certificate", kSsl, false),
    VIO_BIND(SSL_get_peer_certificate, "SSL_get_peer_certificate", kSsl, false),
    VIO_BIND(X509_check_purpose, "X509_check_purpose", kCrypto, false),
    VIO_BIND(X509_check_host, "X509_check_host", kCrypto, false),
    VIO_BIND(X509_check_ip_asc, "X509_check_ip_asc", kCrypto, false),
}};

#undef VIO_BIND


/* Binds every name; false when a required one, or every initialiser,
   is missing. */
bool bind_all()
{
    for (const SslBinding& b : kSslBindings) {
        void* handle = b.lib == kCrypto ? g_ssl_lib.crypto : g_ssl_lib.ssl;
        void* fn = zq_dlsym(handle, b.name);
        if (fn == nullptr && b.required)
            return false;
        // Copies the pointer's bytes to the field's offset, since the fields have different
        // function types and one loop fills them all. After a failure the table is partly filled,
        // and the caller clears it.
        memcpy(reinterpret_cast<char*>(&g_ssl_lib) + b.offset, &fn, sizeof fn);
    }
    // OPENSSL_init_ssl alone is enough (OpenSSL 1.1 and later); OpenSSL 1.0 needs both of the
    // older functions.
    return g_ssl_lib.OPENSSL_init_ssl != nullptr ||
           (g_ssl_lib.SSL_library_init != nullptr && g_ssl_lib.SSL_load_error_strings != nullptr);
}

/* The first of the names in the folder that opens; the path must fit. */
void* open_in(const char* folder, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        char path[ZQ_PATH_BUF_LEN];
        const int n = snprintf(path, sizeof path, "%s%s", folder, name);
        // A path that does not fit is skipped, not cut short. The next name may still fit:
        // "libcrypto.so" is two characters shorter than "libcrypto-3.so".
        if (n < 0 || n >= static_cast<int>(sizeof path))
            continue;
        if (void* h = zq_dlopen2(path))
            return h;
    }
    return nullptr;
}

void* open_by_name(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (void* h = zq_dlopen2(name))
            return h;
    return nullptr;
}

void close_handle(void** handle)
{
    if (*handle != nullptr)
        zq_dlclose(*handle);
    *handle = nullptr;
}

}  // namespace

extern "C" {

// Gives 1 with both libraries open and the table bound, or 0 with neither left open by a failed
// open or bind. The first successful load decides which libraries are used: later calls return 1
// whatever folder they name, until vio_close_ssl_lib.
int32_t vio_load_ssl_lib_low(const char* folder)
{
    if (g_ssl_lib.crypto != nullptr && g_ssl_lib.ssl != nullptr)
        return 1;
    char dir[ZQ_PATH_BUF_LEN] = "";
    // An empty folder counts as none, and the names are then left to the loader's own search.
    const bool with_folder = folder != nullptr && folder[0] != '\0';
    if (with_folder) {
        // A relative folder would load whatever the working folder holds.
        const size_t len = strlen(folder);
        // Leaves room for an added slash and the terminator: the longest folder accepted has
        // sizeof dir - 2 characters.
        if (folder[0] != '/' || len + 1 >= sizeof dir) {
            aq_fprintf_inner(stderr, "OpenSSL library folder '%s' is not an absolute path.\n",
                             folder);
            return 0;
        }
        // open_in joins folder and name without a separator, so the slash is added here:
        // "/opt/ssl" and "/opt/ssl/" both become "/opt/ssl/".
        snprintf(dir, sizeof dir, "%s%s", folder, folder[len - 1] == '/' ? "" : "/");
    }
    // Plain names only: the loader never looks in the working folder, so
    // the "./lib/" copies are not tried.
    if (g_ssl_lib.crypto == nullptr)
        g_ssl_lib.crypto = with_folder ? open_in(dir, {"libcrypto-3.so", "libcrypto.so"})
                                       : open_by_name({"libcrypto-3.so", "libcrypto.so"});
    if (g_ssl_lib.crypto == nullptr) {
        elog_report_dlerror("libcrypto.so");
        return 0;
    }
    if (g_ssl_lib.ssl == nullptr)
        g_ssl_lib.ssl = with_folder ? open_in(dir, {"libssl-3.so", "libssl.so"})
                                    : open_by_name({"libssl-3.so", "libssl.so"});
    if (g_ssl_lib.ssl == nullptr) {
        elog_report_dlerror("libssl.so");
        // Closed again so that no half-open pair remains.
        close_handle(&g_ssl_lib.crypto);
        return 0;
    }
    if (!bind_all()) {
        // Also wipes the pointers that bind_all stored before it met the missing name.
        vio_close_ssl_lib();
        return 0;
    }
    return 1;
}

int32_t vio_load_ssl_lib(void) { return vio_load_ssl_lib_low(nullptr); }
int32_t vio_load_ssl_lib_client(const char* folder) { return vio_load_ssl_lib_low(folder); }
int32_t vio_load_ssl_lib_with_path(const char* folder) { return vio_load_ssl_lib_low(folder); }

void vio_close_ssl_lib(void)
{
    // libssl goes first because it depends on libcrypto.
    close_handle(&g_ssl_lib.ssl);
    close_handle(&g_ssl_lib.crypto);
    // Nulls every function pointer, so the code that tests a pointer before calling it does
    // nothing after the unload.
    g_ssl_lib = ssl_func_lib{};
}

// Gives 0 on failure or when no initialiser is bound. OPENSSL_init_ssl is preferred, as libraries
// that have it no longer need the older call.
int32_t vio_ssl_libray_init(void)
{
    if (g_ssl_lib.OPENSSL_init_ssl != nullptr)
        return g_ssl_lib.OPENSSL_init_ssl(0, nullptr);
    return g_ssl_lib.SSL_library_init != nullptr ? g_ssl_lib.SSL_library_init() : 0;
}

int32_t vio_ssl_load_error_strings(void)
{
    if (g_ssl_lib.OPENSSL_init_ssl != nullptr)
        return g_ssl_lib.OPENSSL_init_ssl(0x200002, nullptr);
    if (g_ssl_lib.SSL_load_error_strings == nullptr)
        return 0;
    // The older function returns nothing, so 1 is given for it.
    g_ssl_lib.SSL_load_error_strings();
    return 1;
}

unsigned long vio_ssl_thread_id(void) { return static_cast<unsigned long>(os_thread_self_id()); }

// Called by OpenSSL 1.0 to take or release its lock number n. An index outside the array is
// ignored.
void vio_ssl_locking_callback(int mode, int n, const char* file, int line)
{
    (void)file;
    (void)line;
    if (lock_cs == nullptr || n < 0 || n >= lock_count)
        return;
    // Bit 0 of mode asks for the lock and its absence releases it. The read and write bits are not
    // looked at, so readers exclude one another too: mode 5 (lock and read) enters, mode 6 (unlock
    // and read) leaves.
    if ((mode & 1) != 0)
        os_mutex2_enter(&lock_cs[n]);
    else
        os_mutex2_exit(&lock_cs[n]);
}

// Supplies a pass phrase of length 0 in place of OpenSSL's default callback, which would prompt on
// the terminal and could block the process.
int get_password_cb(char* buf, int size, int rwflag, void* user_data)
{
    (void)buf;
    (void)size;
    (void)rwflag;
    (void)user_data;
    return 0;
}

// A non-zero answer tells OpenSSL that the session must not be resumed, so each new connection
// makes a full handshake.
int vio_ssl_set_not_resumable_session_callback(void* ssl, int is_forward_secure)
{
    (void)ssl;
    (void)is_forward_secure;
    return 1;
}

// Empties the calling thread's error queue, one event per entry. Entries left behind could be
// taken for the result of a later call, since SSL_get_error also looks at that queue. Does nothing
// while the table is unbound.
void vio_ssl_report_errors(void)
{
    if (g_ssl_lib.ERR_get_error_line_data == nullptr || g_ssl_lib.ERR_error_string_n == nullptr)
        return;
    const char* file = nullptr;
    const char* data = nullptr;
    int line = 0;
    int flags = 0;
    unsigned long e;
    while ((e = g_ssl_lib.ERR_get_error_line_data(&file, &line, &data, &flags)) != 0) {
        char text[512];
        g_ssl_lib.ERR_error_string_n(e, text, sizeof text);
        // Bit 1 (ERR_TXT_STRING) marks data as text.
        elog_st_report(233, 2, text, (flags & 2) != 0 && data != nullptr ? data : "");
    }
}

}  // extern "C"

// Gives 1 when OpenSSL is ready and 0 on failure. It may be called again: OpenSSL's initialisers
// allow that, and an existing lock array is kept.
int32_t vio_ssl_init_once(void)
{
    if (vio_ssl_libray_init() == 0)
        return 0;
    vio_ssl_load_error_strings();
    // From OpenSSL 1.1 on the library does its own locking and does not export these functions, so
    // it needs no array.
    if (lock_cs != nullptr || g_ssl_lib.CRYPTO_num_locks == nullptr ||
        g_ssl_lib.CRYPTO_set_id_callback == nullptr ||
        g_ssl_lib.CRYPTO_set_locking_callback == nullptr)
        return 1;
    const int n = g_ssl_lib.CRYPTO_num_locks();
    if (n <= 0)
        return 1;
    lock_cs = static_cast<os_mutex2*>(os_malloc(static_cast<uint64_t>(n) * sizeof(os_mutex2)));
    if (lock_cs == nullptr)
        return 0;
    for (int i = 0; i < n; ++i)
        os_mutex2_create(&lock_cs[i]);
    // The array is complete and its length set before the callbacks are installed, because OpenSSL
    // may call them from then on.
    lock_count = n;
    g_ssl_lib.CRYPTO_set_id_callback(vio_ssl_thread_id);
    g_ssl_lib.CRYPTO_set_locking_callback(vio_ssl_locking_callback);
    return 1;
}

// Must run while the table is still bound, hence before vio_close_ssl_lib. Without an array it
// does nothing, so each teardown can call it.
void vio_ssl_free_locks(void)
{
    if (lock_cs == nullptr)
        return;
    // The callbacks are withdrawn first, so that OpenSSL cannot enter a mutex that has been freed.
    if (g_ssl_lib.CRYPTO_set_id_callback != nullptr)
        g_ssl_lib.CRYPTO_set_id_callback(nullptr);
    if (g_ssl_lib.CRYPTO_set_locking_callback != nullptr)
        g_ssl_lib.CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < lock_count; ++i)
        os_mutex2_free(&lock_cs[i]);
    os_free(lock_cs);
    lock_cs = nullptr;
    lock_count = 0;
}

// Strips a leading "//" or "/": "//alice" and "/alice" both give "alice", while "//" stays as it
// is. The result points into the argument, so it lives only as long as that does.
const char* vio_ssl_user_name(const char* user)
{
    if (strncmp(user, "//", 2) == 0 && strcmp(user, "//") != 0)
        return user + 2;
    if (user[0] == '/' && user[1] != '/')
        return user + 1;
    return user;
}

// Strips a single slash only: "/alice" gives "alice", but "//alice" and "/" stay unchanged, unlike
// in vio_ssl_user_name.
const char* vio_gmssl_user_name(const char* user)
{
    return user[0] == '/' && user[1] != '\0' && user[1] != '/' ? user + 1 : user;
}

// Joins the two with a slash: "./client_ssl" and "alice" give "./client_ssl/alice". False when the
// path is longer than ZQ_PATH_MAX_LEN; out is not to be used then.
bool vio_ssl_default_folder(const char* base, const char* name, char* out)
{
    const int n = snprintf(out, ZQ_PATH_BUF_LEN, "%s%s%s", base, "/", name);
    return n >= 0 && n <= ZQ_PATH_MAX_LEN;
}

namespace {

/* This thread's last refused client folder. */
thread_local char t_refusal[2 * ZQ_PATH_BUF_LEN] = "";

}  // namespace

// Closing the files ends the use of the paths that file() gave out, so the object must outlive
// each load from them.
vio_cert_folder::~vio_cert_folder()
{
    for (int i = 0; i < n_files_; ++i)
        ziz_sys.close(files_[i]);
    if (fd_ >= 0)
        ziz_sys.close(fd_);
}

// Puts the reason together in why_ as lead, quoted path and words. With path_ "client_ssl/alice"
// and name "client-key.pem" the quoted part is 'client_ssl/alice/client-key.pem'; an empty name
// leaves out the slash and names the folder itself.
void vio_cert_folder::refuse(const os_trusted& t, const char* lead, const char* name, bool folder)
{
    char words[96];
    os_trust_words(t, folder, words, sizeof words);
    snprintf(why_, sizeof why_, "%s'%s%s%s' %s", lead, path_, name[0] != '\0' ? "/" : "", name,
             words);
}

bool vio_cert_folder::open(const char* folder)
{
    why_[0] = '\0';
    // One object serves one folder: a second open on it fails.
    if (fd_ >= 0 || strlen(folder) > ZQ_PATH_MAX_LEN || zq_get_valid_file_name(folder, path_) != 1)
        return false;
    // The first place that has the folder is the one: a folder refused
    // there is not looked for further on.
    const os_trusted dir = os_open_trusted_folder(path_);
    if (dir.why != os_trust::ok) {
        refuse(dir, "", "", true);
        return false;
    }
    // Kept even if the holder is refused below: the destructor closes it, and file() tests
    // refused() as well as the descriptor.
    fd_ = dir.fd;
    // The folder's own owner and mode are not enough, because whoever can write to its parent
    // could rename it and put another in its place.
    const os_trusted holder = os_check_trusted_holder(fd_);
    if (holder.why == os_trust::ok)
        return true;
    refuse(holder, "the folder that holds ", "", true);
    // In a sticky parent other users cannot rename or remove entries that they do not own, so the
    // text names the missing bit as part of the reason.
    if (holder.why == os_trust::writable) {
        const size_t used = strlen(why_);
        snprintf(why_ + used, sizeof why_ - used, " and is not sticky");
    }
    return false;
}

// A given folder is used as it stands, without the user's name added; only a null or empty one
// leads to base/name.
bool vio_cert_folder::open_client(const char* base, const char* name, const char* folder)
{
    char dir[ZQ_PATH_BUF_LEN];
    if (folder == nullptr || folder[0] == '\0') {
        if (!vio_ssl_default_folder(base, name, dir))
            return false;
        folder = dir;
    }
    // A folder that does not fit is not cut short into another one.
    return open(folder);
}

// Opens and judges one file of the folder and writes to out a path to the open descriptor. That
// path holds only while this object lives.
bool vio_cert_folder::file(const char* name, char* out)
{
    if (fd_ < 0 || refused() || n_files_ == kMaxFiles)
        return false;
    const os_trusted f = os_open_trusted_file(fd_, name);
    // A missing file is not a refusal: why_ stays empty and the caller reports its own code for
    // the file.
    if (f.why == os_trust::missing)
        return false;
    if (f.why != os_trust::ok) {
        refuse(f, "", name, false);
        return false;
    }
    // Recorded before the path is made, so the destructor closes the descriptor even if the next
    // step fails.
    files_[n_files_++] = f.fd;
    // The libraries open the judged descriptor itself; a /proc that does
    // not show it (not mounted) refuses rather than falls back to the path.
    if (!os_fd_path(f.fd, out, ZQ_PATH_BUF_LEN)) {
        snprintf(why_, sizeof why_, "'%s/%s' cannot be handed to the TLS library: %s", path_, name,
                 "/proc/self/fd does not show it");
        return false;
    }
    return true;
}

// Tests the name only: nothing is opened or judged, and a symbolic link counts as present even if
// its target does not exist.
bool vio_cert_folder::has(const char* name) const
{
    struct stat st {};
    return fd_ >= 0 && ziz_sys.fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The text stays until the next refusal on this thread, and a later success does not clear it, so
// read it only after VIO_SSL_UNTRUSTED_FOLDER.
const char* vio_ssl_folder_refusal(void) { return t_refusal; }

// Tells a missing file from a refused folder: the first gives the caller's own code and text, the
// second VIO_SSL_UNTRUSTED_FOLDER whatever file was asked for.
int32_t vio_ssl_folder_failure(const vio_cert_folder& folder, int32_t missing_code,
                               const char* text)
{
    if (!folder.refused()) {
        aq_fprintf_inner(stderr, "%s", text);
        return missing_code;
    }
    // Copied to the thread's buffer because the folder object is a local of the start-up and is
    // gone when the caller asks for the reason.
    snprintf(t_refusal, sizeof t_refusal, "%s", folder.why());
    aq_fprintf_inner(stderr, "certificate folder not trusted: %s\n", folder.why());
    return VIO_SSL_UNTRUSTED_FOLDER;
}

// Gives -1 in both cases, the failure value of vio_ssl_server_init, so that function can return
// the call itself. Only a refusal is printed.
int32_t vio_ssl_server_folder_failure(const vio_cert_folder& folder)
{
    if (folder.refused())
        aq_fprintf_inner(stderr, "certificate folder not trusted: %s\n", folder.why());
    return -1;
}
