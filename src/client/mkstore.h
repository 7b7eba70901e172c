/*
 * The credential wallet reader: a login given no user name and password
 * takes them from the wallet file in the configured folder. The file's
 * heads, lengths and CRCs are checked, the body decrypted with a key
 * derived from the key time and the password digest, and every stored
 * password opened with the wallet's RSA key and checked against its digest.
 */
#ifndef ZIZ_CLIENT_MKSTORE_H
#define ZIZ_CLIENT_MKSTORE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define MKSTORE_FILE_NAME "zuzeviro.prikey"
#define MKSTORE_BAK_NAME "zuzeviro.prikey.bak"
#define MKSTORE_PATH_MAX 256
#define MKSTORE_NAME_MAX 256
#define MKSTORE_PWD_MAX 96
#define MKSTORE_HEAD_LEN 120
#define MKSTORE_BODY_MAX 0x4000000
#define MKSTORE_KEY_LEN 32
#define MKSTORE_RSA_CIPHER_LEN 256
#define MKSTORE_DEF_CIPHER 260u
#define MKSTORE_DEF_HASH 4608u
#define MKSTORE_KEY_HASH 2304u

/* Code pages of the texts. */
#define MKSTORE_CP_UTF8 1
#define MKSTORE_CP_GBK 2
#define MKSTORE_CP_GB18030 10

/* Conversions: none, GB18030 to UTF-8, UTF-8 to GB18030. */
#define MKSTORE_CVT_NONE 0
#define MKSTORE_CVT_GB_TO_UTF 1
#define MKSTORE_CVT_UTF_TO_GB 2

#define MKSTORE_EC_NO_DIR (-86504)
#define MKSTORE_EC_DIR_TOO_LONG (-86505)
#define MKSTORE_EC_NO_FILE (-86506)
#define MKSTORE_EC_OUT_OF_MEMORY (-86513)
#define MKSTORE_EC_OPEN_FILE (-86516)
#define MKSTORE_EC_GEN_DIGEST (-86521)
#define MKSTORE_EC_CHECK_DIGEST (-86522)
#define MKSTORE_EC_DECRYPT (-86524)
#define MKSTORE_EC_DUP_CMD (-86527)
#define MKSTORE_EC_CLOSE_FILE (-86528)
#define MKSTORE_EC_CHECK_FILE (-86529)
#define MKSTORE_EC_CRYPT_MODULE (-86530)
#define MKSTORE_EC_INVALID_MAC (-86531)
#define MKSTORE_EC_CONVERT (-86538)
#define MKSTORE_EC_LENGTH (-86539)
#define MKSTORE_EC_VERSION (-86540)
#define MKSTORE_EC_FIRST (-86500)
#define MKSTORE_EC_LAST (-86541)

typedef struct mkstore_service {
    int32_t entry_word;
    char name[MKSTORE_NAME_MAX + 1];
    char user[MKSTORE_NAME_MAX + 1];
    char password[MKSTORE_PWD_MAX + 1];
    uint8_t* protected_pwd;
    int32_t protected_len;
    struct mkstore_service* next;
    struct mkstore_service* prev;
} mkstore_service;

typedef struct mkstore_ctl_info {
    void* env;
    int32_t lang_id;
    int32_t client_code;
    int32_t file_code;
    int32_t cvt_to_client;
    int32_t cvt_to_file;
    int32_t interactive;
    const char* wallet_pwd;
    uint8_t* pwd_digest;
    int32_t pwd_digest_len;
    void* rsa;
    uint8_t* rsa_bytes;
    int32_t rsa_len;
    uint8_t* pem;
    int32_t pem_len;
    char folder[MKSTORE_PATH_MAX + 1];
    char file_path[MKSTORE_PATH_MAX + 1];
    char bak_path[MKSTORE_PATH_MAX + 1];
    int32_t version;
    uint32_t dec_crc;
    uint32_t stored_crc;
    int32_t dec_len;
    int32_t stored_len;
    uint8_t create_time[12];
    uint8_t key_time[12];
    uint8_t key[MKSTORE_KEY_LEN];
    uint32_t cipher_id;
    uint32_t hash_id;
    int32_t service_count;
    mkstore_service* first;
    mkstore_service* last;
} mkstore_ctl_info;

/* The login's entry: user and password (at least 257 bytes each) are set
   empty first; 1 when the wallet was read (an unknown service leaves them
   empty), 0 when it was not. */
int32_t mkstore_file_find_service(void* env, int32_t client_code, const char* folder,
                                  const char* service, char* user, char* password);

void mkstore_ctl_info_init(void* env, mkstore_ctl_info* ctx);
void mkstore_ctl_info_destroy(mkstore_ctl_info* ctx);
int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info* ctx, const char* folder);
int32_t mkstore_ctl_read_from_file(mkstore_ctl_info* ctx);

/* The readers of single parts work on the whole file's bytes (head and
   stored body), or on the decrypted body; offsets move past what was read. */
int32_t mkstore_ctl_read_header(mkstore_ctl_info* ctx, const uint8_t* head);
int32_t mkstore_ctl_read_wallet_pwd(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                    int32_t* offset);
int32_t mkstore_check_wallet_pwd(mkstore_ctl_info* ctx);
int32_t mkstore_create_encrypt_key(mkstore_ctl_info* ctx, int32_t create);
int32_t mkstore_ctl_decrypt_buf(mkstore_ctl_info* ctx, const uint8_t* body, int32_t field1_end,
                                uint8_t* out);
int32_t mkstore_ctl_read_rsa(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                             int32_t* offset);
int32_t mkstore_ctl_read_credential(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                    int32_t* offset);
int32_t mkstore_ctl_read_service(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                 int32_t* offset, mkstore_service** out);
int32_t mkstore_ctl_rsa_decrypt_service_pwd(mkstore_ctl_info* ctx, mkstore_service* service);
int32_t mkstore_ctl_read_rsa_pem(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                 int32_t* offset);
/* First entry whose name matches without regard to case, or NULL. */
mkstore_service* mkstore_find_service_by_name(mkstore_ctl_info* ctx, const char* name);
/* direction 1: towards the file, 0: towards the client. The length of the
   NUL-ended result, or -86538. */
int32_t mkstore_ctl_data_cvt(mkstore_ctl_info* ctx, const char* text, int32_t length,
                             int32_t direction, char* out, int32_t capacity);
void mkstore_ctl_destroy_service(mkstore_service* service);
void mkstore_ctl_destroy_service_lst(mkstore_ctl_info* ctx);
void* mkstore_mem_alloc(uint64_t size);
void mkstore_mem_free(void* p);

/* Messages: printed to standard error only in interactive use; every call
   answers the code. */
int32_t mkstore_report_error(mkstore_ctl_info* ctx, int32_t code, const char* argument);
int32_t mkstore_report_info(mkstore_ctl_info* ctx, int32_t code, int32_t newline);
int32_t mkstore_set_errinfo(mkstore_ctl_info* ctx, int32_t code, const char* argument,
                            int32_t with_prefix, int32_t newline);
void mkstore_print(const char* text, int32_t newline);
/* The English text of a code, or NULL. */
const char* mkstore_err_text(int32_t code);

ZQ_END_DECLS

#ifdef __cplusplus
/* What opening a secret's folder or file found. */
enum class mkstore_found : uint8_t {
    ok,
    missing,    /* no such name: nothing is logged */
    not_folder, /* a folder was wanted and something else is there */
    refused,    /* a link, another owner, open to others, or no open */
};

struct mkstore_secret {
    int fd; /* open, and judged, when found is ok; else -1 */
    mkstore_found found;
};

/* Secrets are read only from a folder and a file owned by this user or
   root that group and others cannot write, nor read (the file, which must
   be regular), in a folder whose own holder group and others cannot write
   unless it is sticky. Each is opened once without following a link and
   judged on its descriptor, and the file is read from that descriptor:
   another user who swaps names after the judgement changes nothing. A
   refusal other than a missing name is logged as a warning naming what
   (e.g. "wallet file"), the path and why. */
mkstore_secret mkstore_open_secret_folder(const char* path, const char* what);
/* The file name of a folder opened as above; path is its whole name, for
   the warning. */
mkstore_secret mkstore_open_secret_file(int folder_fd, const char* name, const char* path,
                                        const char* what);
/* Exactly n bytes from the descriptor into out. */
bool mkstore_read_exact(int fd, uint8_t* out, int64_t n);
#endif

#endif
