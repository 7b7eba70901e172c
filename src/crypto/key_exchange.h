/*
 * The Diffie-Hellman session key of a connection start: the client's key
 * pair and the shared secret over the fixed 512-bit group with generator
 * 5 that the server also uses. Every key area is 64 bytes, big-endian.
 */
#ifndef ZIZ_CRYPTO_KEY_EXCHANGE_H
#define ZIZ_CRYPTO_KEY_EXCHANGE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZQ_DH_KEY_LEN 64
/* The seed text's characters; it is mixed in with its terminating zero. */
#define ZQ_RND_SEED_LEN 18

/* The group prime. */
extern const uint8_t zq_DH_DEF_N[ZQ_DH_KEY_LEN];
/* Mixed into the generator before every key pair. */
extern char zq_rnd_seed[ZQ_RND_SEED_LEN + 1];

/* 1 with the private and public keys (each padded to 64 bytes) and the
   public length 64, else 0. */
int32_t zq_dh_gen_respective_key(uint8_t* private_key, uint8_t* public_key, int32_t* public_len);
/* 1 with the shared secret big-endian from the first byte of the 64-byte
   shared area, its unused tail zero; else 0. A peer key outside
   2 .. p - 2 is refused. */
int32_t zq_dh_gen_common_key(const uint8_t* own_public, const uint8_t* own_private,
                             const uint8_t* peer_public, uint8_t* shared);

ZQ_END_DECLS

#endif
