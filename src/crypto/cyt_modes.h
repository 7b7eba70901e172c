/*
 * Encryption modes of the built-in ciphers: ECB, CBC, CFB and OFB with and
 * without padding, run either through libcrypto's generic cipher interface
 * or over its single-block functions (always so for single DES and RC4),
 * and the cipher-text sizes that callers size their buffers by.
 */
#ifndef ZIZ_CRYPTO_CYT_MODES_H
#define ZIZ_CRYPTO_CYT_MODES_H

#include <stdint.h>

#include "crypto/cyt_keyset.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The largest block of the built-in ciphers (AES); block buffers and checks
   are sized by it. */
#define CYT_MAX_BLOCK 16u

/* By algorithm part: 8 for the DES family, 16 for AES, else 0. */
uint32_t cyt_get_block_size(uint32_t algo);
/* By id (masked here): the key bytes the algorithm reads. */
uint32_t cyt_get_key_size(uint32_t id);
/* libcrypto's EVP_CIPHER for the id, or NULL. */
const void* cyt_evp_get_cipher(uint32_t id);

/* One block of the algorithm part; 1, or 0 for another part or an unbound
   library. */
int32_t cyt_encrypt_single_block(uint32_t algo, const uint8_t* in, uint8_t* out,
                                 const cyt_key_set* ks);
int32_t cyt_decrypt_single_block(uint32_t algo, const uint8_t* in, uint8_t* out,
                                 const cyt_key_set* ks);

int32_t cyt_ecb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks);
int32_t cyt_ecb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks);
int32_t cyt_ecb_encrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks);
int32_t cyt_ecb_decrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks);
int32_t cyt_cbc_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_cbc_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_cbc_encrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_cbc_decrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_cfb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_cfb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_ofb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_ofb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv);

/* One call: *out_len holds the output capacity on entry (examined for RC4)
   and the output length on success. The key set is changed only by RC4,
   whose state advances. No IV: the default IV. */
int32_t cyt_encrypt_low(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_decrypt_low(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                            uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv);
int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                            uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv);
/* One generic-path call with raw key bytes and the default IV: the output
   length, or -1. */
int32_t cyt_do_encrypt_evp(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                           const uint8_t* in, uint32_t len, uint8_t* out);
int32_t cyt_do_decrypt_evp(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                           const uint8_t* in, uint32_t len, uint8_t* out);

/* The cipher-text length, or -1 for an id that names no encryption cipher
   (or a length beyond what a signed 32-bit result holds). */
int32_t cyt_get_cipher_text_size(uint32_t id, uint32_t len);
int32_t cyt_get_cipher_hash_col_size(uint32_t cipher_id, uint32_t hash_id, uint32_t len,
                                     char flag);
int32_t cyt_get_lob_size(uint32_t cipher_id, uint32_t hash_id, uint32_t len, const uint8_t* lob,
                         char flag);

ZQ_END_DECLS

#endif
