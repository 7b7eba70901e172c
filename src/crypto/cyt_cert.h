/*
 * Certificates: verification against the installation's authority file
 * ("ca-cert.pem" of ZQ_HOME/bin/server_ukey, else of server_ssl), and the
 * common name and public key of a certificate, for RSA, EC and SM2 keys.
 */
#ifndef ZIZ_CRYPTO_CYT_CERT_H
#define ZIZ_CRYPTO_CYT_CERT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "os/mem_pool.h"

ZQ_BEGIN_DECLS

/* "UKEY authentication mismatch": a key without the parts asked for. */
#define CYT_ERR_UKEY_MISMATCH (-2421)
/* The common name out holds this much, its terminating zero included. */
#define CYT_CERT_NAME_LEN 129

/* 0 when the certificate (an X509 object) verifies, else -1. */
int32_t cyt_verify_cert(void* cert);
/* From a DER certificate that verifies: its common name and its public
   key (RSA: the PKCS#1 form; EC and SM2: the uncompressed point). *key
   holds *key_len bytes; a larger key comes in a new buffer from the
   memory (mem_malloc_ex) that replaces *key. 1, else 0. */
int32_t cyt_cert_get_info(mem_ctx* ctx, const uint8_t* der, uint32_t length, char* name,
                          uint8_t** key, uint32_t* key_len);
/* The uncompressed point of an EC key object, placed as above: 0, or
   CYT_ERR_UKEY_MISMATCH, ZQERR_OUT_OF_MEMORY or the hexadecimal
   conversion's code. */
int32_t cyt_sm2_cert_get_pubkey(mem_ctx* ctx, void* pkey, uint8_t** key, uint32_t* key_len);
/* The public-key bit string of a certificate, placed as above. */
int32_t cyt_sm2_cert_get_pubkey_for_KEYMGMT(mem_ctx* ctx, void* cert, uint8_t** key,
                                            uint32_t* key_len);

ZQ_END_DECLS

#endif
