/* The database settings of the system page (page 4) in the host's record
   ini_sysinfo2, keys decrypted by host callbacks, and the one-time changes
   an upgrade start applies to the page before writing it back to the file
   and its mirror. */
#ifndef ZIZ_CTLFILE_SYS_INFO_H
#define ZIZ_CTLFILE_SYS_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "ctlfile/sys_page.h"
#include <zizorevu/zq_decls.h>

/* Moves settings between page 4 and the record in both directions. ini_sysinfo_read is the way in
   at startup: it finds the page size and check form on page 0, reads page 4 and decodes it with
   ini_fill_sysinfo2. On an upgrade start it first runs the pre-check and the one-time changes,
   which edit only the page buffer, and then writes the page once itself. ini_sysinfo_modify_para
   works the other way, from record to page, and does its own write when something changed;
   ini_sysinfo_modify_bp_from_mp wraps it with finding, opening and reading the files. */
ZQ_BEGIN_DECLS

#define SYS_KEY_MAX 128
#define SYS_HMAC_KEY_MAX 64
#define SYS_CRYPTO_NAME_MAX 131
#define SYS_TEXT_MAX 132
#define SYS_CODE_WRITE (-4548)
/* Byte 2373 once the release-package upgrade is applied. */
#define SYS_RPKG_DONE 0x11

typedef struct ini_sysinfo2 {
    /* Many fields are wider here than on the page, where this one is a single byte. Order and
       widths are the host's, so a field cannot be moved, resized or inserted freely. */
    uint32_t case_sensitive;
    uint8_t charset;
    uint32_t usbkey_flag;
    uint32_t ext_cipher_id;
    uint32_t ext_hash_id;
    /* One byte more than the longest name, for the terminator that the fill adds. */
    char ext_crypto_name[SYS_CRYPTO_NAME_MAX + 1];
    uint32_t priv_flag;
    uint8_t page_check;
    uint32_t blank_pad_mode;
    uint32_t char_fix_storage;
    uint32_t sql_log_forbid;
    uint32_t secur_flag;
    uint32_t page_check_id;
    uint16_t enc_extend_size;
    uint16_t page_check_hash_size;
    /* Holds 8 after a fill when the page stores zero. */
    uint16_t page_tail_size;
    uint32_t pmnt_magic;
    uint32_t db_magic;
    uint8_t svr_key[SYS_KEY_MAX];
    /* Bytes used in the key before it, at most SYS_KEY_MAX after a successful fill; the other key
       lengths follow the same rule with their own field size. */
    uint32_t svr_key_len;
    uint8_t db_key[SYS_KEY_MAX];
    uint32_t db_key_len;
    uint8_t rlog_key[SYS_KEY_MAX];
    uint32_t rlog_key_len;
    uint32_t rlog_cipher_id;
    uint8_t block_key[SYS_KEY_MAX];
    uint32_t block_key_len;
    uint32_t block_cipher_id;
    uint32_t page_enc_slice_size;
    uint32_t word1;
    uint32_t word2;
    /* Raw bytes without a terminator. */
    uint8_t text[SYS_TEXT_MAX];
    uint32_t word3;
    uint16_t time_zone;
    uint32_t restrict_dba;
    uint32_t length_in_char;
    uint32_t new_hash;
    uint8_t env_label;
    uint8_t audit;
    uint8_t huge_with_delta;
    uint8_t rlog_gen_for_huge;
    uint8_t seg_mode;
    uint8_t new_page_check;
    /* Bytes 2378 to 2388 of the page in the same order, so index 1 is byte 2379. */
    uint8_t sec_bytes[11];
    uint8_t zpc_mode;
    uint32_t zpc_magic;
    uint8_t svi;
    uint32_t raft_shadow;
    uint32_t pwd_verification;
    uint8_t hmac_key[SYS_HMAC_KEY_MAX];
    uint32_t hmac_key_len;
    uint8_t mac;
    uint8_t restrict_localhost;
    uint8_t tenancy;
    uint16_t chksum_form;
    uint8_t lockid_mode;
} ini_sysinfo2;

#ifdef __cplusplus
static_assert(sizeof(ini_sysinfo2) == 1008, "the host's record is 1,008 bytes");
/* The total size alone would miss two fields swapped or a change swallowed by padding, so single
   offsets are pinned as well. Here page_tail_size ends at 186, two bytes of padding follow, the
   two magic words take 188 to 195, and the key starts at 196. */
static_assert(offsetof(ini_sysinfo2, svr_key) == 196, "server key at 196");
static_assert(offsetof(ini_sysinfo2, text) == 744, "text at 744");
static_assert(offsetof(ini_sysinfo2, hmac_key) == 932, "HMAC key at 932");
static_assert(offsetof(ini_sysinfo2, chksum_form) == 1004, "check-code form at 1004");
#endif

/* Host callbacks that decrypt the page's keys (slots 12 to 15 and 31);
   0 when the key cannot be had. Key buffers hold 128 bytes (HMAC 64). */
typedef int32_t (*cfg_sys_svr_key_fn)(void* ctx, const uint8_t* page, uint8_t* key, int32_t a,
                                      int32_t b, uint32_t* key_len);
/* The fill passes the server key and its length in both pairs of key arguments. */
typedef int32_t (*cfg_sys_db_key_fn)(void* ctx, const uint8_t* page, const uint8_t* svr_key,
                                     uint32_t svr_key_len, const uint8_t* svr_key2,
                                     uint32_t svr_key_len2, uint8_t* key, uint32_t* key_len);
/* One signature serves the block, rlog and HMAC keys. The callback is not told the size of the key
   buffer; the fill compares the length only afterwards. */
typedef int32_t (*cfg_sys_sub_key_fn)(void* ctx, const uint8_t* page, const uint8_t* db_key,
                                      uint32_t db_key_len, uint8_t* key, uint32_t* key_len);
/* Slot 26 answers the host's storage read setting; slot 27 sets it (the
   read size of the probe, then the page size). */
typedef uint32_t (*cfg_sys_read_setting_get_fn)(void);
typedef void (*cfg_sys_read_setting_set_fn)(uint32_t setting);

int32_t ini_fill_sysinfo2_low(void* ctx, ini_sysinfo2* sysinfo, const uint8_t* page, int32_t a,
                              int32_t b);
int32_t ini_fill_sysinfo2(void* ctx, ini_sysinfo2* sysinfo, const uint8_t* page);
int32_t ini_pre_check_db_first_startup(void* ctx, const uint8_t* page, uint32_t db_version);
int32_t ini_sysinfo_modify_if_neccessary(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                         uint8_t* page, uint32_t size);
int32_t ini_sysinfo_modify_for_rpkg_upgrade(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                            uint8_t* page, uint32_t size, uint32_t rpkg_level,
                                            int32_t which);
int32_t ini_sysinfo_modify_for_secini(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                      uint8_t* page, uint32_t size);
/* The page buffer is modified even when the write then fails. */
int32_t ini_sysinfo_modify_para(os_file_handle h, os_file_handle h_mirror, uint8_t* page,
                                uint32_t size, const ini_sysinfo2* sysinfo);
int32_t ini_sysinfo_modify_bp_from_mp(void* ctx, uint32_t size, const ini_sysinfo2* sysinfo);
int32_t ini_sysinfo_read(void* ctx, const char* path, const char* mirror_path, sysinfo_hdr* hdr,
                         ini_sysinfo2* sysinfo, int32_t upgrade, uint32_t rpkg_level,
                         uint32_t db_version);

ZQ_END_DECLS

#endif
