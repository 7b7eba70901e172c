/*
 * The RSA private key in the system's own byte form, as the credential
 * wallet keeps it: a u32 version 0, then n, e, d, p, q, d mod (p-1),
 * d mod (q-1) and q^-1 mod p, each a u32 byte count and the big-endian
 * number (count 0: absent); every u32 little-endian. Also the number
 * helpers that this form and the session key share.
 */
#ifndef ZIZ_CRYPTO_CYT_RSA_H
#define ZIZ_CRYPTO_CYT_RSA_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Version, then eight empty length words. */
#define CYT_RSA_KEY_MIN_LEN 36

/* 1 with the written length out, else 0; nothing counts as written on a
   failure. */
int32_t cyt_rsa_write_private_key(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                  uint32_t* length_out);
int32_t cyt_rsa_write_private_key_high(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                       uint32_t* length_out);
int32_t cyt_rsa_write_private_key_low(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                      uint32_t* length_out);
/* 1 when the RSA object holds the key read, else 0; numbers that the
   object did not take are freed. */
int32_t cyt_rsa_read_private_key(void* rsa, const uint8_t* bytes, uint32_t length);
int32_t cyt_rsa_read_private_key_high(void* rsa, const uint8_t* bytes, uint32_t length);
int32_t cyt_rsa_read_private_key_low(void* rsa, const uint8_t* bytes, uint32_t length);

/* One field: the offset behind it, or -1 when it does not fit (nothing of
   it written) or cannot be read. */
int32_t cyt_write_bn2bin(const void* bn, uint8_t* buffer, int32_t offset, uint32_t capacity);
int32_t cyt_read_bin2bin(const uint8_t* bytes, int32_t offset, uint32_t length, void** bn);
int32_t cyt_BN_num_bytes(const void* bn);
/* The number big-endian in exactly length bytes, zero-filled on the left:
   answers length, or -1 with nothing written when it needs more. */
int32_t cyt_BN_bn2binpad(const void* bn, uint8_t* buffer, int32_t length);

/* Frees a number that may hold a secret, wiping it; none is allowed. */
void cyt_bn_clear_free(void* bn);
/* 1 when libcrypto is bound and usable. */
int32_t cyt_bn_lib_bound(void);

ZQ_END_DECLS

#endif
