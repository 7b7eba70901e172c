/*
 * The cipher registry: one numbering for every cipher, digest and MAC the
 * system uses. The 56 built-in rows are constant; rows of external cipher
 * libraries are added while the service starts and are seen by every
 * lookup here once loaded. Ids below 5000 are built-in, ids from 5000 up
 * belong to external libraries.
 */
#ifndef ZIZ_CRYPTO_CYT_H
#define ZIZ_CRYPTO_CYT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Row kinds. */
#define CYT_KIND_BLOCK 1
#define CYT_KIND_STREAM 2
#define CYT_KIND_HASH 4
#define CYT_KIND_HMAC 5

/* Id parts of a built-in encryption id: algorithm part and mode part. */
#define CYT_ALGO_MASK 0x1FFFFF80u
#define CYT_MODE_MASK 0x7Fu
#define CYT_ALGO_DES 0x80u
#define CYT_ALGO_DESEDE 0x100u
#define CYT_ALGO_DESEDE_3KEY 0x1300u
#define CYT_ALGO_AES128 0x200u
#define CYT_ALGO_AES192 0x400u
#define CYT_ALGO_AES256 0x800u
#define CYT_ALGO_RC4 0x1000u
/* SM4 ids are this value plus the mode part; their algorithm part under
   the mask is 0, so dispatch names the SM4 ids one by one. */
#define CYT_SM4_BASE 0x40u

/* Mode parts and the work modes of built-in rows. */
#define CYT_MODE_DEFAULT 0
#define CYT_MODE_ECB 1
#define CYT_MODE_CBC 2
#define CYT_MODE_CFB 4
#define CYT_MODE_CFB1 5
#define CYT_MODE_CFB8 6
#define CYT_MODE_OFB 8
#define CYT_MODE_CBC_NOPAD 0x10
#define CYT_MODE_ECB_NOPAD 0x20
/* Roles of external rows. */
#define CYT_MODE_EXTKEY '@'
#define CYT_MODE_STOREKEY 'A'
#define CYT_MODE_TRANS 'B'
#define CYT_MODE_KEY_ID 'C'
#define CYT_MODE_HASH_AUTH 'D'
#define CYT_MODE_UPDATE_KEY 'E'
#define CYT_MODE_KWMM 'F'

/* Built-in cipher ids. */
#define CYT_SM4_ECB 65
#define CYT_SM4_CBC 66
#define CYT_SM4_CFB 68
#define CYT_SM4_OFB 72
#define CYT_SM4_ECB_NOPAD 96
#define CYT_SM4_CBC_NOPAD 80
#define CYT_DES_ECB 129
#define CYT_DES_CBC 130
#define CYT_DES_CFB 132
#define CYT_DES_OFB 136
#define CYT_DESEDE_ECB 257
#define CYT_DESEDE_CBC 258
#define CYT_DESEDE_CFB 260
#define CYT_DESEDE_OFB 264
#define CYT_DESEDE_3KEY_ECB 4865
#define CYT_DESEDE_3KEY_CBC 4866
#define CYT_DESEDE_3KEY_CFB 4868
#define CYT_DESEDE_3KEY_OFB 4872
#define CYT_AES128_ECB 513
#define CYT_AES128_CBC 514
#define CYT_AES128_CFB 516
#define CYT_AES128_CFB1 517
#define CYT_AES128_CFB8 518
#define CYT_AES128_OFB 520
#define CYT_AES192_ECB 1025
#define CYT_AES192_CBC 1026
#define CYT_AES192_CFB 1028
#define CYT_AES192_CFB1 1029
#define CYT_AES192_CFB8 1030
#define CYT_AES192_OFB 1032
#define CYT_AES256_ECB 2049
#define CYT_AES256_CBC 2050
#define CYT_AES256_CFB 2052
#define CYT_AES256_CFB1 2053
#define CYT_AES256_CFB8 2054
#define CYT_AES256_OFB 2056
#define CYT_RC4 4096
#define CYT_MD5 4352
#define CYT_SHA1 4608
#define CYT_SHA224 2176
#define CYT_SHA256 2304
#define CYT_SHA384 2432
#define CYT_SHA512 2560
#define CYT_DES_ECB_NOPAD 160
#define CYT_DES_CBC_NOPAD 144
#define CYT_DESEDE_ECB_NOPAD 288
#define CYT_DESEDE_CBC_NOPAD 272
#define CYT_DESEDE_3KEY_ECB_NOPAD 4896
#define CYT_DESEDE_3KEY_CBC_NOPAD 4880
#define CYT_AES128_ECB_NOPAD 544
#define CYT_AES128_CBC_NOPAD 528
#define CYT_AES192_ECB_NOPAD 1056
#define CYT_AES192_CBC_NOPAD 1040
#define CYT_AES256_ECB_NOPAD 2080
#define CYT_AES256_CBC_NOPAD 2064
#define CYT_SM3 2688

/* The first id of external cipher libraries. */
#define CYT_EXTERNAL_ID_MIN 5000u
#define CYT_SYSCIPS_COUNT 56
#define CYT_NAME_MAX 128
/* A name slot of the name lists: a name and its terminating zero. */
#define CYT_NAME_SLOT 129
/* Largest padding room of any row. */
#define CYT_EXTEND_MAX 256

/* Flags word of the name lists: pad filter above, list filter below. */
#define CYT_PAD_ANY 0
#define CYT_PAD_ONLY_NOPAD 1
#define CYT_PAD_ONLY_PADDED 2
#define CYT_LIST_BUILTIN 0
#define CYT_LIST_EXTERNAL 1
#define CYT_LIST_BOTH 2

/* The record of an external cipher library, kept by the external-library
   loader. */
typedef struct cyt_crypto_lib cyt_crypto_lib;

/* One registry row. */
typedef struct cyt_cipher_info {
    uint32_t id;
    const char* name;
    uint8_t kind;
    uint32_t block_size;
    /* Key bytes of a cipher; digest bytes of a hash or HMAC. */
    uint32_t key_size;
    /* The most bytes a cipher text can outgrow its plain text by. */
    uint32_t extend_size;
    uint8_t work_mode;
    /* The library that serves an external row; NULL for built-in rows. */
    cyt_crypto_lib* lib;
} cyt_cipher_info;

/* The built-in table; *count (may be NULL) receives 56. */
const cyt_cipher_info* cyt_get_syscips(int32_t* count);
int32_t cyt_get_syscips_length(void);
const cyt_cipher_info* cyt_find_cipher_by_id(uint32_t id);
/* Whole names, ASCII letter case ignored; built-in rows first. */
const cyt_cipher_info* cyt_find_cipher_by_name(const char* name);
const char* cyt_get_work_mode(uint8_t mode);
/* Index 0 or 1. */
uint32_t cyt_get_login_cipher_suite_id(int32_t index);
uint32_t cyt_get_user_passwd_def_hash_id(const char* name, uint32_t default_id);
/* The AES id of a libcrypto-style name such as "aes-256-cbc", or -1. */
int32_t cyt_get_aes_cipher(const char* text);
int32_t cyt_is_hash_inner(const char* text);

/* Predicates on a row: 1 or 0 (0 for NULL). */
int32_t cyt_cipher_is_encrypt(const cyt_cipher_info* info);
int32_t cyt_cipher_is_sym_block_encrypt(const cyt_cipher_info* info);
int32_t cyt_cipher_is_hash(const cyt_cipher_info* info);
int32_t cyt_cipher_is_hash_auth(const cyt_cipher_info* info);
int32_t cyt_cipher_is_hmac(const cyt_cipher_info* info);
int32_t cyt_cipher_is_nopad(const cyt_cipher_info* info);
int32_t cyt_cipher_is_ECB(const cyt_cipher_info* info);
int32_t cyt_cipher_need_iv(const cyt_cipher_info* info);
int32_t cyt_cipher_is_trans(const cyt_cipher_info* info);
int32_t cyt_cipher_is_extkey(const cyt_cipher_info* info);
int32_t cyt_cipher_is_storekey(const cyt_cipher_info* info);
int32_t cyt_check_update_key(const cyt_cipher_info* info);
int32_t cyt_cipher_is_kwmm(const cyt_cipher_info* info);
int32_t cyt_is_valid_on_pad(const cyt_cipher_info* info, uint16_t pad_filter);

int32_t cyt_cipherid_is_kwmm(uint32_t id);
/* Whether libcrypto's generic cipher interface serves the id: every id but
   single DES and RC4. */
int32_t cyt_cipher_is_supported(uint32_t id);

uint16_t cyt_get_pad_flag(uint32_t flags);
uint16_t cyt_get_list_flag(uint32_t flags);
int32_t dll_cyt_lst_len(uint32_t flags);
/* Each slot holds CYT_NAME_SLOT bytes; the caller gives as many slots as
   dll_cyt_lst_len (or dll_cyt_get_crypto_len) announces. */
void dll_cyt_get_cipher_name(uint16_t* count, char (*names)[CYT_NAME_SLOT], uint32_t flags);
void dll_cyt_get_hash_name(uint16_t* count, char (*names)[CYT_NAME_SLOT], uint16_t list_filter);
int32_t dll_cyt_get_crypto_len(void);
void dll_cyt_get_crypto_name(uint16_t* count, char (*names)[CYT_NAME_SLOT]);

/* 1 once the service start loaded at least one external library. */
int32_t cyt_external_loaded(void);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string_view>
/* Internal: whole names equal with ASCII letter case ignored, the rule of
   every name lookup of the service. */
bool cyt_name_equal(std::string_view a, std::string_view b);
#endif

#endif
