/* The low-level states that the binding table hands to libcrypto must be
   laid out as libcrypto's own, which OpenSSL's headers tell. */
#include <gtest/gtest.h>

#include <openssl/aes.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstddef>

#include "crypto/cyt_lib.h"

namespace {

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
