/*
 * Digests under a hash id: through libcrypto's generic digest interface
 * when the service chose it, else through the low-level Init, Update and
 * Final functions; and the comparison of a given digest with a computed
 * one, in constant time. Keyed digests (HMAC) come from external cipher
 * libraries only.
 */
#ifndef ZIZ_CRYPTO_CYT_HASH_H
#define ZIZ_CRYPTO_CYT_HASH_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Largest digest that cyt_hash_check_digest compares. */
#define CYT_HASH_CHECK_MAX 1024

/* ctx: on the low-level path *ctx is the caller's area (a cyt_hash_ctx),
   which is initialised; on the generic path a created context is written
   to *ctx, which cyt_cleanup frees. 1 on success, 0 on failure. */
int32_t cyt_hash_init(uint32_t id, void** ctx);
void cyt_hash_update(uint32_t id, void* ctx, const void* data, uint32_t length);
/* The digest length; on failure 0 on the low-level path, -1 on the generic. */
int32_t cyt_hash_final(uint32_t id, void* ctx, uint8_t* out, uint32_t capacity);
void cyt_cleanup(uint32_t id, void* ctx);

int32_t cyt_hash_init_evp(uint32_t id, void** ctx);
void cyt_hash_update_evp(uint32_t id, void* ctx, const void* data, uint32_t length);
int32_t cyt_hash_final_evp(uint32_t id, void* ctx, uint8_t* out, uint32_t capacity);

/* Digest length, or -1. */
int32_t cyt_hash_gen_digest(uint32_t id, const void* data, uint32_t length, uint8_t* out,
                            uint32_t capacity);
int32_t cyt_hash_gen_digest_ex(uint32_t id, const void* key, uint32_t key_length, const void* data,
                               uint32_t length, uint8_t* out, uint32_t capacity);
int32_t cyt_hash_mac_gen_digest(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                uint32_t length, uint8_t* out, uint32_t capacity);
int32_t cyt_hash_gen_digest_ex2(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                uint32_t length, uint8_t* out, uint32_t capacity, int32_t print);
/* 1 when the digest of the data equals the expected bytes, else 0. */
int32_t cyt_hash_check_digest(uint32_t id, const void* data, uint32_t length, const uint8_t* expected,
                              uint32_t expected_length);
int32_t cyt_hash_check_digest_ex(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                 uint32_t length, const uint8_t* expected, uint32_t expected_length);

ZQ_END_DECLS

#endif
