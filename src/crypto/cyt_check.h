/*
 * Checks a host runs on the cipher and hash names of its configuration and
 * of encryption clauses: a name must denote a row of the right kind whose
 * key or digest fits, an external row must not outgrow what stored values
 * allow, and a cipher chosen for page or value encryption must really
 * encrypt a test pattern and give it back. Reasons go to the console.
 */
#ifndef ZIZ_CRYPTO_CYT_CHECK_H
#define ZIZ_CRYPTO_CYT_CHECK_H

#include <stdint.h>

#include "crypto/cyt.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Codes of the error catalogue the checks answer. */
#define CYT_ERR_SEMANTIC (-2165)
#define CYT_ERR_INVALID_CIPHER_NAME (-2183)
#define CYT_ERR_MUST_NOPAD (-2276)
#define CYT_ERR_EXT_ENCRYPT_ALGO (-2277)
#define CYT_ERR_EXT_HASH_ALGO (-2278)

/* 1 with the outs written, else 0. */
int32_t cyt_check_encrypt_name_low(const char* name, uint32_t key_len, uint32_t* id,
                                   uint32_t* extend_size, int32_t nopad_allowed);
int32_t cyt_check_encrypt_name(const char* name, uint32_t key_len, uint32_t* id);
int32_t cyt_check_external_encrypt_name(const char* name, uint32_t key_len, uint32_t* id);
int32_t cyt_check_hash_name(const char* name, uint32_t digest_len, uint32_t* id,
                            uint32_t* digest_size);
int32_t cyt_check_external_encryption_algrorithm(mem_ctx* ctx, const cyt_cipher_info* row);
int32_t cyt_check_external_hash_algrorithm(mem_ctx* ctx, const cyt_cipher_info* row);
int32_t cyt_check_block_algrorithm(mem_ctx* ctx, const uint8_t* key, uint32_t key_len, uint32_t id,
                                   uint32_t slice_size, int32_t no_extension);
void cyt_check_encrypt_card(mem_ctx* ctx, const uint8_t* key, uint32_t key_len, uint32_t id,
                            uint32_t slice_size);

ZQ_END_DECLS

#endif
