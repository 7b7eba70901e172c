/*
 * The encryption entry points the rest of the system calls: one call takes a
 * cipher id, a key and a byte range and hides whether the cipher is built in
 * or external, which path runs and how the key set is prepared and wiped.
 * An optional check switch runs every call in a guarded work buffer.
 */
#ifndef ZIZ_CRYPTO_CYT_ENTRY_H
#define ZIZ_CRYPTO_CYT_ENTRY_H

#include <stdint.h>

#include "crypto/cyt_keyset.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Results are the output length, or -1. Built-in ciphers never write past
   the capacity: encrypting needs cyt_get_cipher_text_size(id, len) bytes of
   it, decrypting len bytes, else the call fails. */
int32_t cyt_encrypt(uint32_t id, cyt_key_set* ks, const uint8_t* in, uint32_t len, uint8_t* out,
                    uint32_t capacity);
int32_t cyt_decrypt(uint32_t id, cyt_key_set* ks, const uint8_t* in, uint32_t len, uint8_t* out,
                    uint32_t capacity);
int32_t cyt_do_encrypt(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                       const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity);
int32_t cyt_do_decrypt(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                       const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity);
int32_t cyt_do_encrypt_with_iv(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity,
                               const uint8_t* iv, uint32_t iv_len);
int32_t cyt_do_decrypt_with_iv(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity,
                               const uint8_t* iv, uint32_t iv_len);
int32_t cyt_do_encrypt_ex(const cyt_cipher_ctx* cipher_ctx, const uint8_t* in, uint32_t len,
                          uint8_t* out, uint32_t capacity);
int32_t cyt_do_decrypt_ex(const cyt_cipher_ctx* cipher_ctx, const uint8_t* in, uint32_t len,
                          uint8_t* out, uint32_t capacity);
void cyt_set_check_flag(int32_t flag);

ZQ_END_DECLS

/* Internal: the check switch, and the word written behind the capacity of
   a guarded work buffer. */
int32_t cyt_get_check_flag(void);
#define CYT_GUARD_WORD 0x5AC3E17Du

#endif
