/*
 * Key sets: the prepared form of a key for one cipher id and direction (DES
 * and AES schedules or an RC4 state for libcrypto's single-block functions,
 * the key bytes themselves for its generic interface), the default key and
 * IV that serve calls which give none, the stored-value cipher context and
 * the 16-byte key references of external ciphers.
 */
#ifndef ZIZ_CRYPTO_CYT_KEYSET_H
#define ZIZ_CRYPTO_CYT_KEYSET_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/cyt.h"
#include "crypto/cyt_lib.h"
#include "os/mem_heap.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A key is first copied into a zeroed area of this size, so that short keys
   are zero-filled; longer keys keep their first 256 bytes, which is all any
   schedule reads (RC4's key setup cycles over at most 256 bytes). */
#define CYT_KEY_AREA 256u
#define CYT_DEFAULT_KEY_LEN 32u
#define CYT_DEFAULT_IV_LEN 32u

/* Directions of a key set. */
#define CYT_DIR_DECRYPT 0
#define CYT_DIR_ENCRYPT 1

/* "Failed to generate key", "Failed to free key". */
#define CYT_ERR_GENERATE_KEY (-2295)
#define CYT_ERR_FREE_KEY (-2294)

/* The generic-path form: a zero word, the key cut to the cipher's key size
   and zero-filled, and the count of key bytes taken. */
typedef struct cyt_evp_key {
    uint64_t zero;
    uint8_t key[CYT_KEY_AREA];
    uint16_t key_len;
} cyt_evp_key;

/* Room for the largest form, the RC4 state. */
typedef struct cyt_key_set {
    union {
        cyt_des_key_schedule des[3];
        cyt_aes_key aes;
        cyt_rc4_key rc4;
        cyt_evp_key evp;
        uint64_t align;
    } u;
} cyt_key_set;

/* Key bytes a column's cipher record holds; the key sets read the first
   CYT_KEY_AREA of them. */
#define CYT_COL_KEY_BYTES 257u

/* The cipher record of one encrypted column, owned by the data engine's
   column description and only read here: the cipher and digest, the key or
   where it comes from ('M' manual, 'U' usable only once key_ready is set),
   the key id stored after each value in mode 'M', and the prepared key
   sets. The record layer reads its head (up to key_id) through its own
   view of the same layout. */
typedef struct cyt_col_cipher {
    uint32_t cipher_id;
    char key_mode;
    uint8_t key_bytes[CYT_COL_KEY_BYTES];
    uint16_t key_len; /* 0 in mode 'M': the session's manual key */
    int32_t hash_id;  /* -1: no digest */
    uint16_t digest_len;
    uint8_t pad0[2];
    int32_t key_id;
    uint32_t pad1;
    cyt_key_set* enc_key_set;
    cyt_key_set* dec_key_set;
    uint8_t key_ready;
    uint8_t pad2[3];
    int32_t ks_info; /* the engine's word kept with the key sets */
} cyt_col_cipher;

/* The stored-value entry points' name for the same record. */
typedef cyt_col_cipher cyt_cipher_ctx;

/* The key reference of external ciphers that work on slices (work modes
   '@' and 'A'); the first three numbers mean what the library says. */
typedef struct cyt_ext_key_ref {
    uint16_t number1;
    uint16_t number2;
    uint32_t value;
    uint64_t slice_id;
} cyt_ext_key_ref;

int32_t cyt_encrypt_init(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                         cyt_key_set* ks, int32_t rc4_whole_key);
int32_t cyt_decrypt_init(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                         cyt_key_set* ks, int32_t rc4_whole_key);
/* The low-level form, through the key cache when there is one; 0 for an id
   without one (SM4, digests, external ids) or when libcrypto is not bound. */
int32_t cyt_gen_key_set(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                        cyt_key_set* ks, int32_t direction, int32_t rc4_whole_key);
int32_t cyt_encrypt_init_evp(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* ks);
int32_t cyt_gen_des_key(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* ks);
const uint8_t* cyt_get_global_default_key(void);
cyt_key_set* cyt_malloc_key_sch(mem_ctx* ctx, mem_heap* heap);
void cyt_clear_cache_info(cyt_cipher_ctx* cipher_ctx);

void cyt_write_key(uint16_t number1, uint16_t number2, uint32_t value, cyt_ext_key_ref* ref);
void cyt_update_store_slice_id(uint64_t slice_id, cyt_ext_key_ref* ref);
int32_t cyt_get_extkey(uint32_t id, uint16_t number1, uint16_t number2, uint32_t value,
                       cyt_ext_key_ref* ref);

/* Key generation for a cipher row: a random key of the row's key size in
   letters and digits from the named random provider (none: libcrypto).
   0 with the length written, or -2295 ("Failed to generate key"), also for
   a key size above the capacity. Rows whose library issues key ids
   (work mode 'C') take an id from it instead (cyt_generate_kid). */
int32_t cyt_generate_key(const char* provider, const cyt_cipher_info* row, uint8_t* key,
                         uint32_t capacity, uint32_t* key_len);
/* A key id from the row's library: 0 with the length written, or -2295
   (also for an id whose length is not the row's key size, which is given
   back, or -2294 when giving it back failed). */
int32_t cyt_generate_kid(const cyt_cipher_info* row, uint8_t* key, uint32_t capacity,
                         uint32_t* key_len);
/* Gives a key id back to the row's library: 0, or -2294. */
int32_t cyt_free_kid(const cyt_cipher_info* row, const uint8_t* key, uint32_t key_len);
int32_t cyt_generate_rand_key(const char* provider, const cyt_cipher_info* row, uint8_t* key,
                              uint32_t capacity, uint32_t* key_len);

ZQ_END_DECLS

/* Internal: the default IV. The two settings are set through the host
   entry points zq_host_set_cipher_default_key and _iv (zizorevu/zq_host.h),
   which also give their defaults. */
const uint8_t* cyt_get_default_iv(void);
/* Clears key material so that the compiler cannot drop the stores. */
void cyt_wipe(void* p, uint64_t n);
/* The key bytes a column's record gives: its length, never past the
   record's key area. */
static inline uint32_t cyt_col_key_len(const cyt_col_cipher* c)
{
    return c->key_len < CYT_COL_KEY_BYTES ? c->key_len : CYT_COL_KEY_BYTES;
}

#ifdef __cplusplus
static_assert(sizeof(cyt_key_set) == sizeof(cyt_rc4_key), "the RC4 state is the largest form");
static_assert(sizeof(cyt_ext_key_ref) == 16, "a key reference is 16 bytes");
static_assert(offsetof(cyt_col_cipher, key_bytes) == 5 && offsetof(cyt_col_cipher, key_len) == 262 &&
                  offsetof(cyt_col_cipher, hash_id) == 264 &&
                  offsetof(cyt_col_cipher, digest_len) == 268 &&
                  offsetof(cyt_col_cipher, key_id) == 272 &&
                  offsetof(cyt_col_cipher, enc_key_set) == 280 &&
                  offsetof(cyt_col_cipher, key_ready) == 296 && sizeof(cyt_col_cipher) == 304,
              "the column cipher record keeps its layout");
#endif

#endif
