/*
 * The leading fields of OpenSSL 1.0's RSA and DH objects on 64-bit Linux,
 * which that version let its users read and set directly. Later versions
 * hide them behind accessors, which the callers prefer when bound.
 */
#ifndef ZIZ_CRYPTO_CYT_OSSL10_H
#define ZIZ_CRYPTO_CYT_OSSL10_H

#include <stddef.h>

typedef struct cyt_ossl10_rsa {
    int pad;
    long version;
    const void* meth;
    void* engine;
    void* n;
    void* e;
    void* d;
    void* p;
    void* q;
    void* dmp1;
    void* dmq1;
    void* iqmp;
} cyt_ossl10_rsa;

typedef struct cyt_ossl10_dh {
    int pad;
    int version;
    void* p;
    void* g;
    long length;
    void* pub_key;
    void* priv_key;
} cyt_ossl10_dh;

static_assert(offsetof(cyt_ossl10_rsa, version) == 8);
static_assert(offsetof(cyt_ossl10_rsa, n) == 32);
static_assert(offsetof(cyt_ossl10_rsa, iqmp) == 88);
static_assert(offsetof(cyt_ossl10_dh, p) == 8);
static_assert(offsetof(cyt_ossl10_dh, pub_key) == 32);
static_assert(offsetof(cyt_ossl10_dh, priv_key) == 40);

#endif
