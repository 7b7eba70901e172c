/*
 * libcrypto bound at run time: one table of entry points, filled by name
 * when the service starts, checked against what the service requires and
 * read by everything that calls libcrypto. The service also starts and
 * stops here under a count, and installs the thread callbacks that
 * OpenSSL 1.0 needs.
 */
#ifndef ZIZ_CRYPTO_CYT_LIB_H
#define ZIZ_CRYPTO_CYT_LIB_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

/* The interface is plain C, and cyt_lib.cpp defines the functions inside extern "C". A caller
   starts the service with cyt_sys_init or cyt_load_external_libs, takes the table from
   cyt_get_ssl_lib, calls libcrypto through its fields and finishes with the matching stop. Before
   the library is bound, and after the last stop, the function fields are null. */
ZQ_BEGIN_DECLS

/* Codes of the table. */
#define CYT_ERR_NO_LIBRARY (-115)
#define CYT_ERR_MISSING_FUNCTION (-116)
#define CYT_ERR_OUT_OF_MEMORY (-503)

/* Values of cyt_enc_type. */
#define CYT_ENC_LOW_LEVEL 0
#define CYT_ENC_GENERIC 1

/* Low-level states as libcrypto lays them out on 64-bit Linux, so that
   callers need not include OpenSSL's headers. */
typedef struct cyt_aes_key {
    /* Room for the longest key schedule. AES uses four words for each round plus four more at the
       start, and a 256-bit key has 14 rounds: 4 * (14 + 1) = 60. A 128-bit key has 10 rounds and
       fills only the first 44 words, a 192-bit key has 12 and fills 52. The array cannot shrink,
       because libcrypto writes into it without knowing its size. */
    uint32_t rd_key[60];
    /* Written by AES_set_encrypt_key or AES_set_decrypt_key as 10, 12 or 14, and read back by
       AES_ecb_encrypt to know how much of the schedule to walk. It must stay directly behind the
       60 words, at byte 240, where libcrypto looks for it. */
    int32_t rounds;
} cyt_aes_key;

/* Filled by DES_set_key_unchecked and then passed to DES_ecb_encrypt. One schedule serves both
   directions, because the enc argument of that call chooses between encryption and decryption. It
   holds key material, so its lifetime is a concern of whoever declares it. */
typedef struct cyt_des_key_schedule {
    /* Two 32-bit words for each of the 16 DES rounds, 16 * 2 * 4 = 128 bytes in all. Triple DES
       needs a separate schedule for each of its single DES keys. */
    uint32_t ks[16][2];
} cyt_des_key_schedule;

/* State of one RC4 stream. RC4_set_key sets it up and each call of RC4 changes it, so consecutive
   calls continue the same key stream, and data split over several calls gives the same output as
   one long call. Two streams must not share a state, and decryption has to start from a freshly
   set key. */
typedef struct cyt_rc4_key {
    /* The two running indices into the permutation. They precede the array in libcrypto's layout,
       so the order of the fields matters as much as their sizes. */
    uint32_t x, y;
    /* The permutation of the values 0 to 255, with each one held in a 32-bit word. With the two
       indices the structure takes (2 + 256) * 4 = 1032 bytes. Narrowing the elements to bytes
       would make libcrypto write past the end. */
    uint32_t data[256];
} cyt_rc4_key;

/* Room for the largest low-level digest state (SHA-512's). */
typedef union cyt_hash_ctx {
    /* 27 * 8 = 216 bytes, the same size as the byte view below. The 64-bit words are there for
       alignment as well: SHA-512 keeps 64-bit values in its state, and a plain byte array would
       not promise an address suitable for them. The smaller digests, such as MD5 and SHA-1, use
       only the beginning. */
    uint64_t words[27];
    /* The same storage seen as bytes. The digest functions take the state as void*, so the
       compiler does not check what is passed; a buffer smaller than this union would be overrun by
       SHA512_Init without any warning. */
    uint8_t bytes[216];
} cyt_hash_ctx;

/* libcrypto's password callback of the PEM readers and writers. */
typedef int (*cyt_pem_password_cb)(char* buf, int size, int rwflag, void* user);

/* What the service requires of an entry point. Groups that must be bound
   whole once their leading entry is bound are checked beside this. */
#define CYT_REQ 0     /* required */
/* A missing optional entry does not by itself make the load fail, so a caller must test the field
   for null before using it. For a group it is enough to test the leader, because a library with a
   bound leader and an unbound member is rejected. cyt_multi_thread_setup shows the other case,
   where several single entries are tested one by one. */
#define CYT_OPT 1     /* optional, or part of a group */
/* One missing entry of this set does not reject the library but turns the whole service to the
   low-level path. A libcrypto built without EVP_sm4_ecb, for example, gives CYT_ENC_LOW_LEVEL even
   if all the AES and SHA entries are bound. Adding an entry with this mark therefore narrows the
   range of libraries on which the generic path is chosen. */
#define CYT_GEN 2     /* the generic set: all bound selects the generic path */
/* bind_all passes over these entries, so their fields stay null even if the library exports the
   symbol, and none of the checks asks for them. Code can name such a field and compile, but has to
   treat it as unavailable. Changing the mark to CYT_OPT is enough to have it looked up. */
#define CYT_NEVER 3   /* kept in the table, never bound */

/* Every entry of the table, in table order: X(requirement, result, name,
   parameters). Pointers to libcrypto's own structures are untyped. */
#define CYT_LIB_FUNCS(X)                                                                        \
    X(CYT_REQ, void, DES_set_key_unchecked, (const void* key, cyt_des_key_schedule* schedule))  \
    X(CYT_REQ, void, DES_ecb_encrypt,                                                            \
      (const void* input, void* output, cyt_des_key_schedule* schedule, int enc))               \
    X(CYT_REQ, int, AES_set_encrypt_key, (const unsigned char* key, int bits, cyt_aes_key* out))\
    X(CYT_REQ, int, AES_set_decrypt_key, (const unsigned char* key, int bits, cyt_aes_key* out))\
    X(CYT_REQ, void, AES_ecb_encrypt,                                                            \
      (const unsigned char* in, unsigned char* out, const cyt_aes_key* key, int enc))           \
    X(CYT_REQ, int, MD5_Init, (void* ctx))                                                       \
    X(CYT_REQ, int, MD5_Update, (void* ctx, const void* data, size_t length))                   \
    X(CYT_REQ, int, MD5_Final, (unsigned char* md, void* ctx))                                   \
    X(CYT_REQ, int, SHA1_Init, (void* ctx))                                                      \
    X(CYT_REQ, int, SHA1_Update, (void* ctx, const void* data, size_t length))                  \
    X(CYT_REQ, int, SHA1_Final, (unsigned char* md, void* ctx))                                  \
    X(CYT_OPT, int, SHA224_Init, (void* ctx))                                                    \
    X(CYT_OPT, int, SHA224_Update, (void* ctx, const void* data, size_t length))                \
    X(CYT_OPT, int, SHA224_Final, (unsigned char* md, void* ctx))                                \
    X(CYT_OPT, int, SHA256_Init, (void* ctx))                                                    \
    X(CYT_OPT, int, SHA256_Update, (void* ctx, const void* data, size_t length))                \
    X(CYT_OPT, int, SHA256_Final, (unsigned char* md, void* ctx))                                \
    X(CYT_OPT, int, SHA384_Init, (void* ctx))                                                    \
    X(CYT_OPT, int, SHA384_Update, (void* ctx, const void* data, size_t length))                \
    X(CYT_OPT, int, SHA384_Final, (unsigned char* md, void* ctx))                                \
    X(CYT_OPT, int, SHA512_Init, (void* ctx))                                                    \
    X(CYT_OPT, int, SHA512_Update, (void* ctx, const void* data, size_t length))                \
    X(CYT_OPT, int, SHA512_Final, (unsigned char* md, void* ctx))                                \
    X(CYT_REQ, void, RC4_set_key, (cyt_rc4_key* key, int length, const unsigned char* data))    \
    X(CYT_REQ, void, RC4,                                                                        \
      (cyt_rc4_key* key, size_t length, const unsigned char* in, unsigned char* out))           \
    X(CYT_REQ, void*, RSA_new, (void))                                                           \
    X(CYT_REQ, void*, RSA_generate_key,                                                          \
      (int bits, unsigned long e, void (*callback)(int, int, void*), void* arg))               \
    X(CYT_REQ, int, RSA_public_encrypt,                                                          \
      (int flen, const unsigned char* from, unsigned char* to, void* rsa, int padding))         \
    X(CYT_REQ, int, RSA_private_decrypt,                                                         \
      (int flen, const unsigned char* from, unsigned char* to, void* rsa, int padding))         \
    X(CYT_REQ, void, RSA_free, (void* rsa))                                                      \
    X(CYT_REQ, void*, RSAPublicKey_dup, (const void* rsa))                                       \
    X(CYT_REQ, int, RSA_generate_key_ex, (void* rsa, int bits, void* e, void* callback))         \
    X(CYT_OPT, int, RSA_set0_key, (void* rsa, void* n, void* e, void* d))                        \
    X(CYT_OPT, int, RSA_set0_factors, (void* rsa, void* p, void* q))                             \
    X(CYT_OPT, int, RSA_set0_crt_params, (void* rsa, void* dmp1, void* dmq1, void* iqmp))        \
    X(CYT_OPT, void, RSA_get0_key, (const void* rsa, const void** n, const void** e, const void** d)) \
    X(CYT_OPT, void, RSA_get0_factors, (const void* rsa, const void** p, const void** q))        \
    X(CYT_OPT, void, RSA_get0_crt_params,                                                        \
      (const void* rsa, const void** dmp1, const void** dmq1, const void** iqmp))               \
    X(CYT_REQ, void*, BIO_new, (const void* method))                                             \
    X(CYT_REQ, const void*, BIO_s_file, (void))                                                  \
    X(CYT_REQ, long, BIO_ctrl, (void* bio, int cmd, long larg, void* parg))                      \
    X(CYT_REQ, int, BIO_read, (void* bio, void* data, int length))                               \
    X(CYT_REQ, int, PEM_write_bio_RSA_PUBKEY, (void* bio, const void* rsa))                      \
    X(CYT_REQ, int, BIO_free, (void* bio))                                                       \
    X(CYT_REQ, void*, PEM_read_bio_RSA_PUBKEY,                                                   \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_REQ, int, PEM_write_bio_RSAPublicKey, (void* bio, const void* rsa))                    \
    X(CYT_REQ, void*, PEM_read_bio_RSAPublicKey,                                                 \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_REQ, int, PEM_write_bio_RSAPrivateKey,                                                 \
      (void* bio, const void* rsa, const void* cipher, const unsigned char* pass, int pass_len,  \
       cyt_pem_password_cb cb, void* user))                                                     \
    X(CYT_REQ, void*, PEM_read_bio_RSAPrivateKey,                                                \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_REQ, void*, PEM_read_bio_PrivateKey,                                                   \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_REQ, int, EVP_PKEY_set1_RSA, (void* pkey, void* rsa))                                  \
    X(CYT_REQ, int, PEM_write_bio_PKCS8PrivateKey,                                               \
      (void* bio, const void* pkey, const void* cipher, const char* pass, int pass_len,          \
       cyt_pem_password_cb cb, void* user))                                                     \
    X(CYT_REQ, void*, d2i_X509, (void** out, const unsigned char** in, long length))             \
    X(CYT_REQ, void*, d2i_X509_bio, (void* bio, void** out))                                     \
    X(CYT_REQ, void*, X509_get_subject_name, (const void* x509))                                 \
    X(CYT_REQ, int, X509_NAME_get_text_by_NID, (const void* name, int nid, char* buf, int len))  \
    X(CYT_REQ, void, X509_free, (void* x509))                                                    \
    X(CYT_OPT, void*, X509_get0_pubkey, (const void* x509))                                      \
    X(CYT_OPT, int, EVP_PKEY_id, (const void* pkey))                                             \
    X(CYT_OPT, const void*, EVP_PKEY_get0_RSA, (const void* pkey))                               \
    X(CYT_OPT, int, i2d_RSAPublicKey, (const void* rsa, unsigned char** out))                    \
    X(CYT_OPT, void, EVP_PKEY_free, (void* pkey))                                                \
    X(CYT_OPT, void*, EVP_PKEY_new, (void))                                                      \
    X(CYT_REQ, void*, EVP_PKEY_get1_EC_KEY, (void* pkey))                                        \
    X(CYT_REQ, const void*, EC_KEY_get0_public_key, (const void* key))                           \
    X(CYT_REQ, const void*, EC_KEY_get0_group, (const void* key))                                \
    X(CYT_REQ, char*, EC_POINT_point2hex,                                                        \
      (const void* group, const void* point, int form, void* bn_ctx))                           \
    X(CYT_REQ, void, CRYPTO_free, (void* ptr, const char* file, int line))                       \
    X(CYT_REQ, void*, BIO_new_mem_buf, (const void* buf, int length))                            \
    X(CYT_REQ, void*, X509_LOOKUP_hash_dir, (void))                                              \
    X(CYT_REQ, void*, X509_get0_pubkey_bitstr, (const void* x509))                               \
    X(CYT_REQ, const unsigned char*, ASN1_STRING_get0_data, (const void* str))                   \
    X(CYT_REQ, int, ASN1_STRING_length, (const void* str))                                       \
    X(CYT_REQ, int, X509_verify_cert, (void* store_ctx))                                         \
    X(CYT_REQ, const char*, X509_verify_cert_error_string, (long n))                             \
    X(CYT_REQ, int, X509_STORE_CTX_get_error, (const void* store_ctx))                           \
    X(CYT_REQ, void*, X509_STORE_new, (void))                                                    \
    X(CYT_REQ, void*, X509_STORE_CTX_new, (void))                                                \
    X(CYT_OPT, int, X509_STORE_add_cert, (void* store, void* x509))                              \
    X(CYT_REQ, int, X509_STORE_CTX_init, (void* store_ctx, void* store, void* x509, void* chain))\
    X(CYT_REQ, void, X509_STORE_CTX_cleanup, (void* store_ctx))                                  \
    X(CYT_REQ, void, X509_STORE_CTX_free, (void* store_ctx))                                     \
    X(CYT_REQ, void, X509_STORE_free, (void* store))                                             \
    X(CYT_REQ, int, X509_LOOKUP_ctrl,                                                            \
      (void* lookup, int cmd, const char* argc, long argl, char** ret))                         \
    X(CYT_REQ, void*, X509_STORE_add_lookup, (void* store, void* method))                        \
    X(CYT_REQ, void*, X509_LOOKUP_file, (void))                                                  \
    X(CYT_OPT, void*, X509_get_pubkey, (void* x509))                                             \
    X(CYT_OPT, void*, EVP_PKEY_get1_RSA, (void* pkey))                                           \
    X(CYT_REQ, void*, BN_new, (void))                                                            \
    X(CYT_REQ, void*, BN_bin2bn, (const unsigned char* s, int length, void* ret))                \
    X(CYT_REQ, int, BN_bn2bin, (const void* bn, unsigned char* to))                              \
    X(CYT_REQ, int, BN_num_bits, (const void* bn))                                               \
    X(CYT_REQ, void, BN_free, (void* bn))                                                        \
    X(CYT_OPT, void, BN_clear_free, (void* bn))                                                  \
    X(CYT_REQ, int, BN_set_word, (void* bn, unsigned long w))                                    \
    X(CYT_REQ, int, DH_generate_key, (void* dh))                                                 \
    X(CYT_REQ, int, DH_compute_key, (unsigned char* key, const void* pub_key, void* dh))         \
    X(CYT_REQ, int, DH_check, (const void* dh, int* codes))                                      \
    X(CYT_REQ, void*, DH_new, (void))                                                            \
    X(CYT_REQ, void, DH_free, (void* dh))                                                        \
    X(CYT_OPT, int, DH_set0_pqg, (void* dh, void* p, void* q, void* g))                          \
    X(CYT_OPT, int, DH_set0_key, (void* dh, void* pub_key, void* priv_key))                      \
    X(CYT_OPT, void, DH_get0_key, (const void* dh, const void** pub_key, const void** priv_key)) \
    X(CYT_REQ, void, RAND_seed, (const void* buf, int num))                                      \
    X(CYT_REQ, void, RAND_add, (const void* buf, int num, double entropy))                       \
    X(CYT_REQ, int, RAND_bytes, (unsigned char* buf, int num))                                   \
    X(CYT_OPT, void, RAND_cleanup, (void))                                                       \
    X(CYT_OPT, void, CRYPTO_set_locking_callback,                                                \
      (void (*callback)(int mode, int n, const char* file, int line)))                          \
    X(CYT_OPT, int, CRYPTO_num_locks, (void))                                                    \
    X(CYT_OPT, void, CRYPTO_set_id_callback, (unsigned long (*callback)(void)))                  \
    X(CYT_OPT, int, CRYPTO_THREADID_set_callback, (void (*callback)(void* id)))                  \
    X(CYT_OPT, void, CRYPTO_THREADID_set_numeric, (void* id, unsigned long value))               \
    X(CYT_REQ, void*, BIO_new_file, (const char* path, const char* mode))                        \
    X(CYT_REQ, const void*, BIO_s_mem, (void))                                                   \
    X(CYT_OPT, int, EVP_PKEY_set_alias_type, (void* pkey, int type))                             \
    X(CYT_OPT, void*, EC_KEY_new, (void))                                                        \
    X(CYT_OPT, int, EC_KEY_generate_key, (void* key))                                            \
    X(CYT_OPT, int, PEM_write_bio_ECPrivateKey,                                                  \
      (void* bio, const void* key, const void* cipher, const unsigned char* pass, int pass_len,  \
       cyt_pem_password_cb cb, void* user))                                                     \
    X(CYT_OPT, void, EC_KEY_free, (void* key))                                                   \
    X(CYT_OPT, void*, EC_GROUP_new_by_curve_name, (int nid))                                     \
    X(CYT_OPT, int, EC_KEY_set_group, (void* key, const void* group))                            \
    X(CYT_OPT, void, EC_GROUP_free, (void* group))                                               \
    X(CYT_OPT, int, PEM_write_bio_EC_PUBKEY, (void* bio, const void* key))                       \
    X(CYT_OPT, int, EVP_PKEY_set1_EC_KEY, (void* pkey, void* key))                               \
    X(CYT_OPT, void*, PEM_read_bio_EC_PUBKEY,                                                    \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_OPT, void*, EVP_PKEY_CTX_new, (void* pkey, void* engine))                              \
    X(CYT_OPT, void, EVP_PKEY_CTX_free, (void* ctx))                                             \
    X(CYT_OPT, int, EVP_PKEY_encrypt_init, (void* ctx))                                          \
    X(CYT_OPT, int, EVP_PKEY_decrypt_init, (void* ctx))                                          \
    X(CYT_OPT, int, EVP_PKEY_encrypt,                                                            \
      (void* ctx, unsigned char* out, size_t* out_len, const unsigned char* in, size_t in_len))  \
    X(CYT_OPT, int, EVP_PKEY_decrypt,                                                            \
      (void* ctx, unsigned char* out, size_t* out_len, const unsigned char* in, size_t in_len))  \
    X(CYT_OPT, void*, PEM_read_bio_PUBKEY,                                                       \
      (void* bio, void** out, cyt_pem_password_cb cb, void* user))                              \
    X(CYT_OPT, int, EVP_PKEY_is_a, (const void* pkey, const char* name))                         \
    X(CYT_GEN, const void*, EVP_sm3, (void))                                                     \
    X(CYT_GEN, void*, EVP_MD_CTX_new, (void))                                                    \
    X(CYT_GEN, int, EVP_DigestInit_ex, (void* ctx, const void* md, void* engine))                \
    X(CYT_GEN, int, EVP_DigestUpdate, (void* ctx, const void* data, size_t length))              \
    X(CYT_GEN, int, EVP_DigestFinal_ex, (void* ctx, unsigned char* md, unsigned int* length))    \
    X(CYT_GEN, void, EVP_MD_CTX_free, (void* ctx))                                               \
    X(CYT_GEN, void*, EVP_CIPHER_CTX_new, (void))                                                \
    X(CYT_GEN, int, EVP_EncryptInit_ex,                                                          \
      (void* ctx, const void* cipher, void* engine, const unsigned char* key,                    \
       const unsigned char* iv))                                                                \
    X(CYT_GEN, int, EVP_EncryptUpdate,                                                           \
      (void* ctx, unsigned char* out, int* out_len, const unsigned char* in, int in_len))        \
    X(CYT_GEN, int, EVP_EncryptFinal_ex, (void* ctx, unsigned char* out, int* out_len))          \
    X(CYT_GEN, int, EVP_DecryptInit_ex,                                                          \
      (void* ctx, const void* cipher, void* engine, const unsigned char* key,                    \
       const unsigned char* iv))                                                                \
    X(CYT_GEN, int, EVP_DecryptUpdate,                                                           \
      (void* ctx, unsigned char* out, int* out_len, const unsigned char* in, int in_len))        \
    X(CYT_GEN, int, EVP_DecryptFinal_ex, (void* ctx, unsigned char* out, int* out_len))          \
    X(CYT_GEN, int, EVP_CIPHER_CTX_set_padding, (void* ctx, int padding))                        \
    X(CYT_GEN, const void*, EVP_sm4_ecb, (void))                                                 \
    X(CYT_GEN, void, EVP_CIPHER_CTX_free, (void* ctx))                                           \
    X(CYT_GEN, const void*, EVP_sm4_cbc, (void))                                                 \
    X(CYT_GEN, const void*, EVP_sm4_cfb128, (void))                                              \
    X(CYT_GEN, const void*, EVP_sm4_ofb, (void))                                                 \
    X(CYT_GEN, const void*, EVP_aes_256_ecb, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_256_cbc, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_256_cfb1, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_256_cfb8, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_256_cfb128, (void))                                          \
    X(CYT_GEN, const void*, EVP_aes_256_ofb, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_192_ecb, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_192_cbc, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_192_cfb1, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_192_cfb8, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_192_cfb128, (void))                                          \
    X(CYT_GEN, const void*, EVP_aes_192_ofb, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_128_ecb, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_128_cbc, (void))                                             \
    X(CYT_GEN, const void*, EVP_aes_128_cfb1, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_128_cfb8, (void))                                            \
    X(CYT_GEN, const void*, EVP_aes_128_cfb128, (void))                                          \
    X(CYT_GEN, const void*, EVP_aes_128_ofb, (void))                                             \
    X(CYT_GEN, const void*, EVP_des_ede, (void))                                                 \
    X(CYT_GEN, const void*, EVP_des_ede_ecb, (void))                                             \
    X(CYT_GEN, const void*, EVP_des_ede_cfb64, (void))                                           \
    X(CYT_GEN, const void*, EVP_des_ede_ofb, (void))                                             \
    X(CYT_GEN, const void*, EVP_des_ede_cbc, (void))                                             \
    X(CYT_GEN, const void*, EVP_des_ede3, (void))                                                \
    X(CYT_GEN, const void*, EVP_des_ede3_ecb, (void))                                            \
    X(CYT_GEN, const void*, EVP_des_ede3_cfb64, (void))                                          \
    X(CYT_GEN, const void*, EVP_des_ede3_ofb, (void))                                            \
    X(CYT_GEN, const void*, EVP_des_ede3_cbc, (void))                                            \
    X(CYT_GEN, const void*, EVP_md5, (void))                                                     \
    X(CYT_GEN, const void*, EVP_md5_sha1, (void))                                                \
    X(CYT_GEN, const void*, EVP_sha1, (void))                                                    \
    X(CYT_GEN, const void*, EVP_sha224, (void))                                                  \
    X(CYT_GEN, const void*, EVP_sha256, (void))                                                  \
    X(CYT_GEN, const void*, EVP_sha384, (void))                                                  \
    X(CYT_GEN, const void*, EVP_sha512, (void))                                                  \
    X(CYT_GEN, const void*, EVP_sha512_224, (void))                                              \
    X(CYT_GEN, const void*, EVP_sha512_256, (void))                                              \
    X(CYT_NEVER, const void*, EVP_des_ecb, (void))                                               \
    X(CYT_NEVER, const void*, EVP_des_cbc, (void))                                               \
    X(CYT_NEVER, const void*, EVP_des_cfb64, (void))                                             \
    X(CYT_NEVER, const void*, EVP_des_ofb, (void))                                               \
    X(CYT_NEVER, const void*, EVP_rc4, (void))

/* Groups that must be bound whole once their leading entry is bound: each
   SHA-2 digest (leader Init), the RSA accessors of OpenSSL 1.1 (leader
   RSA_get0_key), the DH accessors (leader DH_set0_pqg) and the SM2 set
   (leader EVP_PKEY_set_alias_type, whose EVP_PKEY_is_a stays optional). */
#define CYT_LIB_GROUPS(G)                                                                      \
    G(SHA224_Init, (SHA224_Init, SHA224_Update, SHA224_Final))                                  \
    G(SHA256_Init, (SHA256_Init, SHA256_Update, SHA256_Final))                                  \
    G(SHA384_Init, (SHA384_Init, SHA384_Update, SHA384_Final))                                  \
    G(SHA512_Init, (SHA512_Init, SHA512_Update, SHA512_Final))                                  \
    G(RSA_get0_key, (RSA_set0_key, RSA_set0_factors, RSA_set0_crt_params, RSA_get0_key,         \
                     RSA_get0_factors, RSA_get0_crt_params))                                    \
    G(DH_set0_pqg, (DH_set0_pqg, DH_set0_key, DH_get0_key))                                     \
    G(EVP_PKEY_set_alias_type,                                                                  \
      (EC_KEY_new, EC_KEY_generate_key, PEM_write_bio_ECPrivateKey, EC_KEY_free,                \
       EC_GROUP_new_by_curve_name, EC_KEY_set_group, EC_GROUP_free, PEM_write_bio_EC_PUBKEY,    \
       EVP_PKEY_set1_EC_KEY, PEM_read_bio_EC_PUBKEY, EVP_PKEY_CTX_new, EVP_PKEY_CTX_free,       \
       EVP_PKEY_encrypt_init, EVP_PKEY_decrypt_init, EVP_PKEY_encrypt, EVP_PKEY_decrypt,        \
       PEM_read_bio_PUBKEY))

/* The binding table. */
typedef struct cyt_lib {
    /* The loader's handle of the bound library, owned by the table and closed by
       cyt_ssl_lib_destroy. It is stored only after the check has passed, so a handle that is not
       null means that the required entries and the groups are complete. cyt_load_ssl_lib relies on
       this when it returns early. */
    void* handle;
    /* 0, CYT_ERR_NO_LIBRARY or CYT_ERR_MISSING_FUNCTION. */
    int32_t err_code;
/* Turns a row of the list into a function pointer field. X(CYT_OPT, int, CRYPTO_num_locks, (void))
   becomes int (*CRYPTO_num_locks)(void), so a call through the table reads like a direct call and
   has its arguments checked against the list. The requirement is dropped here; only the entries
   array in cyt_lib.cpp keeps it. */
#define CYT_LIB_FIELD(req, ret, name, params) ret(*name) params;
    /* The fields and the entries array come from the same list, so a new row gives both the slot
       and its lookup with no further edit. A wrong parameter list still compiles, because symbols
       are found by name alone, and the call then goes wrong at run time. Inserting or moving a row
       shifts the offsets of later fields, so everything that includes this header must be rebuilt
       together. */
    CYT_LIB_FUNCS(CYT_LIB_FIELD)
#undef CYT_LIB_FIELD
} cyt_lib;

/* Service start and stop. The memory object is accepted for the key cache
   of a host; the client passes none. */
int32_t cyt_sys_init(void* mem_obj);
/* The counted start without the key cache. Returns 0 on success, unlike cyt_load_ssl_lib, which
   returns 1, and otherwise the negative code from the table, -115 or -116. Only the first start
   does any work; later ones raise the count and return 0. Three successful starts therefore need
   three stops before the library is released. A failed start is not counted and needs no stop of
   its own. */
int32_t cyt_load_external_libs(void);
/* Counterpart of cyt_sys_init. It drops one start and releases the key cache only when the count
   is at zero afterwards: with two starts outstanding, the first call leaves both cache and library
   alone, and the second releases the library and then the cache. The memory object of the last
   call is the one handed to the cache, so it should be the object the cache was set up with. */
void cyt_sys_destroy(void* mem_obj);
/* Counterpart of cyt_load_external_libs. With no start outstanding it does nothing, so the count
   cannot fall below zero. The last stop clears the table, and pointers copied out of it earlier
   must not be called after that. If the thread callbacks were installed, cyt_multi_thread_cleanup
   has to come first, since it still calls through the table. */
void cyt_unload_external_libs(void);

/* 1 when libcrypto is bound (also when it already was), else 0 with the
   code in the table. */
int32_t cyt_load_ssl_lib(void);
/* Judges the table as it stands and looks up nothing itself, so it is meaningful only after the
   entries have been filled. Returns 1 if every CYT_REQ entry is bound and no group is half bound,
   else 0. On success it also sets the encryption type, so calling it again discards a value given
   to cyt_set_enc_type. It leaves err_code to its caller. */
int32_t cyt_load_ssl_lib_check_funaddr(void);
/* Closes the library and empties the table at once, whatever the start count says. While the
   service is started it should be reached through cyt_unload_external_libs: called directly, it
   leaves the count above zero, and the next cyt_load_external_libs would only raise the count and
   not bind the library again. With nothing loaded it just resets the table. */
void cyt_ssl_lib_destroy(void);
/* Returns the address of the one table of the process, never null, even before a load or after a
   failed one. A pointer that is not null therefore says nothing about whether libcrypto is
   available; look at handle, or at the field to be called. The table is static storage and must
   not be freed. */
cyt_lib* cyt_get_ssl_lib(void);

/* Returns CYT_ENC_GENERIC or CYT_ENC_LOW_LEVEL as chosen by the last successful check, unless
   cyt_set_enc_type has changed it since. The initial value is CYT_ENC_GENERIC, and stopping the
   service does not reset it, so the answer describes the bound library only while one is loaded. */
int32_t cyt_get_enc_type(void);
/* Stores the value as given, without comparing it with the two constants or with what is bound.
   Selecting CYT_ENC_GENERIC by hand is only sound when the whole CYT_GEN set is bound. The store
   is atomic but relaxed: other threads see either the old or the new value, and gain no ordering
   for other data from it. */
void cyt_set_enc_type(int32_t value);
/* The start count itself, not a flag: 0 when stopped, 2 after two starts and no stop. A library
   bound directly through cyt_load_ssl_lib does not show here. */
int32_t cyt_get_g_cyt_inited(void);

/* The thread callbacks of OpenSSL 1.0. */
int32_t cyt_multi_thread_setup(void);
/* Takes back the callbacks and frees the mutexes. It must run while the library is still bound,
   because it calls through the table, and when no other thread is inside libcrypto, because a
   mutex might still be held. If the setup installed nothing there is no lock array, and the call
   returns at once. Setup and cleanup are not counted, so each setup needs one cleanup before the
   next setup. */
void cyt_multi_thread_cleanup(void);
/* Called by libcrypto, not by the service. n is the index of one of the locks whose number
   CRYPTO_num_locks reported; an index outside 0 to that number minus one is ignored, as is a call
   made while no array exists. The file and line of the caller are accepted only because the
   callback type demands them. */
void cyt_set_locking_fun_callback(int mode, int n, const char* file, int line);
/* Called by libcrypto to learn which thread is running. The answer goes into the opaque id object
   through CRYPTO_THREADID_set_numeric, which is why the setup chooses this callback only if that
   entry is bound along with CRYPTO_THREADID_set_callback. */
void cyt_threadid_fun_callback(void* id);
/* The older form, which returns the thread number directly and needs no table entry while it runs.
   The setup falls back to it when the pair of THREADID entries is incomplete. Both forms report
   the same number for a thread, and it must differ between running threads, since libcrypto uses
   it to tell them apart. */
unsigned long cyt_threadid_fun_callback_deprecated(void);

ZQ_END_DECLS

#endif
