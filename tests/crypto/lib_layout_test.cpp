/* The binding table must call libcrypto as libcrypto declares itself:
   every entry's parameters and result against OpenSSL's own headers (a
   pointer may stand for any pointer, an integer must keep its width and
   sign), and the low-level states laid out as libcrypto's. */
#define OPENSSL_API_COMPAT 0x10000000L
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/aes.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "crypto/cyt_lib.h"

/* What OpenSSL 1.0 and 1.1 declared and OpenSSL 3's headers keep only as
   macros or not at all, with their old declarations: only their types are
   used here. */
#undef RAND_cleanup
#undef CRYPTO_num_locks
#undef CRYPTO_set_locking_callback
#undef CRYPTO_set_id_callback
#undef CRYPTO_THREADID_set_callback
#undef CRYPTO_THREADID_set_numeric
struct crypto_threadid_st;
extern "C" {
void RAND_cleanup(void);
int CRYPTO_num_locks(void);
void CRYPTO_set_locking_callback(void (*func)(int mode, int type, const char* file, int line));
void CRYPTO_set_id_callback(unsigned long (*func)(void));
int CRYPTO_THREADID_set_callback(void (*threadid_func)(crypto_threadid_st*));
void CRYPTO_THREADID_set_numeric(crypto_threadid_st* id, unsigned long val);
int EVP_PKEY_set_alias_type(EVP_PKEY* pkey, int type);
}

namespace {

template <typename A, typename B>
constexpr bool same_value()
{
    using X = std::remove_cv_t<A>;
    using Y = std::remove_cv_t<B>;
    if constexpr (std::is_same_v<X, Y>)
        return true;
    else if constexpr (std::is_pointer_v<X> && std::is_pointer_v<Y>)
        return true;
    else if constexpr (std::is_enum_v<X> || std::is_enum_v<Y>)
        return sizeof(X) == sizeof(Y) && (std::is_integral_v<X> || std::is_integral_v<Y>);
    else
        return false;
}

template <typename F, typename G>
struct same_call : std::false_type {};

template <typename R, typename... A, typename S, typename... B>
struct same_call<R (*)(A...), S (*)(B...)> {
    static constexpr bool params()
    {
        if constexpr (sizeof...(A) != sizeof...(B))
            return false;
        else
            return (same_value<A, B>() && ...);
    }
    static constexpr bool value = same_value<R, S>() && params();
};

#define CYT_TEST_SAME_CALL(req, ret, name, params)                                           \
    static_assert(same_call<decltype(&::name), decltype(cyt_lib::name)>::value,                 \
                  #name " is not called as libcrypto declares it");
CYT_LIB_FUNCS(CYT_TEST_SAME_CALL)
#undef CYT_TEST_SAME_CALL

// The check itself tells a width or an arity apart.
static_assert(!same_call<long (*)(void*), int (*)(void*)>::value);
static_assert(!same_call<int (*)(void*, size_t), int (*)(void*, int)>::value);
static_assert(!same_call<int (*)(void*), int (*)(void*, int)>::value);
static_assert(same_call<int (*)(RSA*, const BIGNUM**), int (*)(void*, const void**)>::value);

static_assert(sizeof(cyt_aes_key) == sizeof(AES_KEY));
static_assert(offsetof(cyt_aes_key, rounds) == offsetof(AES_KEY, rounds));
static_assert(sizeof(cyt_des_key_schedule) == sizeof(DES_key_schedule));
static_assert(sizeof(cyt_rc4_key) >= sizeof(RC4_KEY));
static_assert(alignof(cyt_hash_ctx) >= alignof(SHA512_CTX));

TEST(CytLibLayout, DigestAreaHoldsEveryLowLevelState)
{
    EXPECT_EQ(sizeof(cyt_hash_ctx), sizeof(SHA512_CTX));
    for (size_t size : {sizeof(MD5_CTX), sizeof(SHA_CTX), sizeof(SHA256_CTX), sizeof(SHA512_CTX)})
        EXPECT_LE(size, sizeof(cyt_hash_ctx));
}

}  // namespace
