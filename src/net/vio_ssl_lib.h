/*
 * The process-wide table of OpenSSL functions that the TLS channel binds by
 * name, shared by the library loading, the contexts and the handshakes.
 * OpenSSL's objects are opaque here: no OpenSSL header is needed.
 */
#ifndef ZIZ_NET_VIO_SSL_LIB_H
#define ZIZ_NET_VIO_SSL_LIB_H

#include <stddef.h>
#include <stdint.h>

#include "base/path.h"
#include "os/mutex.h"

struct os_trusted;

typedef int (*vio_ssl_verify_fn)(int, void*);
typedef int (*vio_ssl_passwd_fn)(char*, int, int, void*);

/* 58 names bound in this order; the ten spare slots hold the optional
   names this client binds beyond them. */
typedef struct ssl_func_lib {
    void* crypto;
    void* ssl;
    unsigned long (*ERR_get_error_line_data)(const char**, int*, const char**, int*);
    void (*ERR_error_string_n)(unsigned long, char*, size_t);
    void (*ERR_remove_state)(unsigned long);
    void* (*BIO_new_file)(const char*, const char*);
    int (*BIO_free)(void*);
    void* (*PEM_read_bio_X509)(void*, void**, vio_ssl_passwd_fn, void*);
    void* (*X509_STORE_CTX_get_current_cert)(void*);
    int (*X509_STORE_CTX_get_error)(void*);
    int (*X509_STORE_CTX_get_error_depth)(void*);
    void* (*X509_get_subject_name)(void*);
    char* (*X509_NAME_oneline)(void*, char*, int);
    const char* (*X509_verify_cert_error_string)(long);
    void* (*X509_get_issuer_name)(void*);
    int (*X509_NAME_get_text_by_NID)(void*, int, char*, int);
    void (*X509_free)(void*);
    void (*CRYPTO_set_id_callback)(unsigned long (*)(void));
    void (*CRYPTO_set_locking_callback)(void (*)(int, int, const char*, int));
    int (*CRYPTO_num_locks)(void);
    int (*SSL_library_init)(void);
    void (*SSL_load_error_strings)(void);
    int (*OPENSSL_init_ssl)(uint64_t, const void*);
    long (*SSL_CTX_ctrl)(void*, int, long, void*);
    const void* (*TLSv1_server_method)(void);
    const void* (*TLSv1_client_method)(void);
    const void* (*TLS_server_method)(void);
    const void* (*TLS_client_method)(void);
    void* (*SSL_CTX_new)(const void*);
    long (*SSL_CTX_ctrl2)(void*, int, long, void*);
    void (*SSL_CTX_set_verify)(void*, int, vio_ssl_verify_fn);
    int (*SSL_CTX_load_verify_locations)(void*, const char*, const char*);
    int (*SSL_CTX_set_default_verify_paths)(void*);
    void (*SSL_CTX_free)(void*);
    int (*SSL_CTX_use_certificate_chain_file)(void*, const char*);
    int (*SSL_CTX_use_PrivateKey_file)(void*, const char*, int);
    int (*SSL_CTX_check_private_key)(const void*);
    void* (*SSL_new)(void*);
    int (*SSL_clear)(void*);
    void* (*SSL_get_session)(const void*);
    long (*SSL_SESSION_set_timeout)(void*, long);
    int (*SSL_set_fd)(void*, int);
    void (*SSL_set_accept_state)(void*);
    void (*SSL_set_connect_state)(void*);
    int (*SSL_do_handshake)(void*);
    int (*SSL_connect)(void*);
    void (*SSL_free)(void*);
    int (*SSL_read)(void*, void*, int);
    int (*SSL_peek)(void*, void*, int);
    int (*SSL_write)(void*, const void*, int);
    void (*SSL_set_shutdown)(void*, int);
    int (*SSL_shutdown)(void*);
    int (*SSL_get_error)(const void*, int);
    long (*SSL_get_verify_result)(const void*);
    void* (*PEM_read_bio_PrivateKey)(void*, void**, vio_ssl_passwd_fn, void*);
    int (*SSL_CTX_use_PrivateKey)(void*, void*);
    void (*EVP_PKEY_free)(void*);
    /* Spare slots: per-connection verification, session tickets and the
       checks of a verified server's certificate (optional; the peer
       certificate under its OpenSSL 3 name and its older one). */
    void (*SSL_set_verify)(void*, int, vio_ssl_verify_fn);
    int (*SSL_set_num_tickets)(void*, size_t);
    void* (*SSL_get1_peer_certificate)(const void*);
    void* (*SSL_get_peer_certificate)(const void*);
    int (*X509_check_purpose)(void*, int, int);
    int (*X509_check_host)(void*, const char*, size_t, unsigned int, char**);
    int (*X509_check_ip_asc)(void*, const char*, unsigned int);
    void* spare[3];
    void (*SSL_set_not_resumable_session_callback)(void*, int (*)(void*, int));
    void (*SSL_CTX_set_default_passwd_cb)(void*, vio_ssl_passwd_fn);
    void (*SSL_CTX_set_security_level)(void*, int);
} ssl_func_lib;

/* OpenSSL's constants used by the channel. */
#define VIO_SSL_CTRL_SESS_CACHE_SIZE 42
#define VIO_SSL_CTRL_MIN_PROTO 123
#define VIO_TLS1_2_VERSION 0x0303
#define VIO_X509_PURPOSE_SSL_SERVER 2
#define VIO_X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS 0x4
#define VIO_X509_CHECK_FLAG_NEVER_CHECK_SUBJECT 0x20
#define VIO_SSL_VERIFY_NONE 0
#define VIO_SSL_VERIFY_PEER 1
#define VIO_SSL_VERIFY_FAIL_NO_CERT 2
#define VIO_SSL_FILETYPE_PEM 1
#define VIO_SSL_ERROR_SSL 1
#define VIO_SSL_ERROR_WANT_READ 2
#define VIO_SSL_ERROR_WANT_WRITE 3
#define VIO_SSL_ERROR_SYSCALL 5
#define VIO_SSL_ERROR_ZERO_RETURN 6
#define VIO_SSL_SENT_AND_RECEIVED_SHUTDOWN 3
#define VIO_NID_COMMON_NAME 13
#define VIO_X509_NOT_YET_VALID 9
#define VIO_X509_EXPIRED 10
#define VIO_X509_BAD_NOT_BEFORE 13
#define VIO_X509_BAD_NOT_AFTER 14
#define VIO_X509_INVALID_PURPOSE 26

extern ssl_func_lib g_ssl_lib;
extern int32_t ssl_client_init_flag;
extern void* ssl_server_ctx;
extern void* sslctx_http;

/* Initialises OpenSSL and, for OpenSSL 1.0, the lock array: 1 or 0. */
int32_t vio_ssl_init_once(void);
/* Frees the lock array where one exists. */
void vio_ssl_free_locks(void);
/* The user a client certificate folder is named after: "//alice" and
   "/alice" name alice, "//" stays as it is. */
const char* vio_ssl_user_name(const char* user);
/* The same for TLCP: "/alice" names alice, "//alice" is kept whole. */
const char* vio_gmssl_user_name(const char* user);
/* base, "/" and the name into out (ZQ_PATH_BUF_LEN bytes); false when the
   path would be longer than ZQ_PATH_MAX_LEN. */
bool vio_ssl_default_folder(const char* base, const char* name, char* out);
/* A certificate folder, found whole in the order the documentation gives
   (the folder as named when it exists, else under the installation's bin
   folder: zq_get_valid_file_name) and opened. It is used only when no
   other user than the effective user and root can have put it or its
   files in place: the folder and each file used are owned by one of them
   and writable by neither group nor others, never symbolic links, and the
   folder that holds it is owned likewise and writable by nobody else
   unless sticky. Folders further up are not judged: they only lead to a
   folder that passed these checks, and what is read is what was judged.
   The files go to OpenSSL or GmSSL, which open by name, under the names
   "/proc/self/fd/N" of the judged descriptors, so that no change of a
   path between the check and the read can put another file in place.
   The descriptors close with the object. */
class vio_cert_folder {
public:
    vio_cert_folder() = default;
    ~vio_cert_folder();
    vio_cert_folder(const vio_cert_folder&) = delete;
    vio_cert_folder& operator=(const vio_cert_folder&) = delete;

    /* false when it is not found (or its name is too long) or is
       refused; refused() tells which. */
    bool open(const char* folder);
    /* A client's folder: the folder given, or when it is empty (or NULL)
       base joined with the user's name. */
    bool open_client(const char* base, const char* name, const char* folder);
    /* The file's name for the libraries into out (ZQ_PATH_BUF_LEN bytes):
       false when it is missing or is refused. */
    bool file(const char* name, char* out);
    /* Whether the folder has an entry of that name, whatever it is. */
    bool has(const char* name) const;
    bool refused() const { return why_[0] != '\0'; }
    /* Which folder or file was refused and why; "" when none was. */
    const char* why() const { return why_; }

private:
    void refuse(const os_trusted& t, const char* lead, const char* name, bool folder);

    static constexpr int kMaxFiles = 6;
    int fd_ = -1;
    int files_[kMaxFiles] = {};
    int n_files_ = 0;
    char path_[ZQ_PATH_BUF_LEN] = "";
    char why_[2 * ZQ_PATH_BUF_LEN] = "";
};

/* The start-up code of a client folder or file that could not be had:
   VIO_SSL_UNTRUSTED_FOLDER for a refused one (its reason kept as this
   thread's and written on the console), else missing_code after the
   console text. */
int32_t vio_ssl_folder_failure(const vio_cert_folder& folder, int32_t missing_code,
                               const char* text);
/* A server's folder or file that could not be had: -1, with the reason
   of a refused one on the console. */
int32_t vio_ssl_server_folder_failure(const vio_cert_folder& folder);

#endif
