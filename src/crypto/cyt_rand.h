/*
 * Random numbers for keys, key ids and session secrets: libcrypto's
 * generator, or that of a named external cipher provider when one is
 * loaded and brings its own; and random key texts of letters and digits.
 */
#ifndef ZIZ_CRYPTO_CYT_RAND_H
#define ZIZ_CRYPTO_CYT_RAND_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The generator's answer (libcrypto: 1 on success, 0 without libcrypto);
   1 for a length below 1, which draws nothing. */
int32_t cyt_rand_bytes(const char* provider, uint8_t* buffer, int32_t length);
/* Fills length bytes with letters and digits, no terminating zero. Each
   position is upper case, lower case or a digit with equal chance, and
   within its class every character equally likely. 1 on success; 0 when
   the generator failed, with the buffer cleared. */
int32_t cyt_gen_rand_str(const char* provider, char* buffer, int32_t length);
void cyt_rand_add(const void* bytes, int32_t length, double entropy);
void cyt_rand_seed(const void* bytes, int32_t length);
void cyt_rand_init(void);
void cyt_rand_destroy(void);
/* 1 when a loaded provider of that name has a generator, else 0. */
int32_t cyt_check_random_crypto(const char* provider);

ZQ_END_DECLS

#endif
