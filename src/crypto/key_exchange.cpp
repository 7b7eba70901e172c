/*
 * The Diffie-Hellman session key over a fixed 512-bit group without
 * authentication, as the server speaks it: both sides make a key pair,
 * swap public keys in the start-up exchange and compute the same secret,
 * which keys the login and transport encryption. Through the accessors of
 * OpenSSL 1.1 and later when bound, else OpenSSL 1.0's object fields.
 */
#include "crypto/key_exchange.h"

#include <cstring>

#include "crypto/cyt_lib.h"
#include "crypto/cyt_ossl10.h"
#include "crypto/cyt_rand.h"
#include "crypto/cyt_rsa.h"
#include <zizorevu/zq_host.h>

/* A 512-bit safe prime. */
const uint8_t zq_DH_DEF_N[ZQ_DH_KEY_LEN] = {
    0xC0, 0x09, 0xD8, 0x77, 0xBA, 0xF5, 0xFA, 0xF4, 0x16, 0xB7, 0xF7, 0x78, 0xE6, 0x11, 0x5D, 0xCB,
    0x90, 0xD6, 0x52, 0x17, 0xDC, 0xC2, 0xF0, 0x8A, 0x9D, 0xFC, 0xB5, 0xA1, 0x92, 0xC5, 0x93, 0xEB,
    0xAB, 0x02, 0x92, 0x92, 0x66, 0xB8, 0xDB, 0xFC, 0x20, 0x21, 0x03, 0x9F, 0xDB, 0xD4, 0xB7, 0xFD,
    0xE2, 0xB9, 0x96, 0xE0, 0x00, 0x08, 0xF5, 0x7A, 0xE6, 0xEF, 0xB4, 0xED, 0x3F, 0x17, 0xB6, 0xD3,
};

/* It only adds to the generator's entropy, so any fixed text serves. */
char zq_rnd_seed[ZQ_RND_SEED_LEN + 1] = "Zoquen zizorevu DH";
static_assert(sizeof "Zoquen zizorevu DH" == ZQ_RND_SEED_LEN + 1);

namespace {

constexpr unsigned long kGenerator = 5;

bool accessors(const cyt_lib* lib) { return lib->DH_set0_pqg != nullptr; }

/* A DH object holding the group, or none with nothing left over. */
void* new_group()
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    void* dh = lib->DH_new();
    void* p = lib->BN_bin2bn(zq_DH_DEF_N, ZQ_DH_KEY_LEN, nullptr);
    void* g = lib->BN_new();
    if (dh == nullptr || p == nullptr || g == nullptr || lib->BN_set_word(g, kGenerator) != 1) {
        if (p != nullptr)
            lib->BN_free(p);
        if (g != nullptr)
            lib->BN_free(g);
        if (dh != nullptr)
            lib->DH_free(dh);
        return nullptr;
    }
    if (accessors(lib)) {
        if (lib->DH_set0_pqg(dh, p, nullptr, g) < 1) {
            lib->BN_free(p);
            lib->BN_free(g);
            lib->DH_free(dh);
            return nullptr;
        }
    } else {
        auto* d = static_cast<cyt_ossl10_dh*>(dh);
        d->p = p;
        d->g = g;
    }
    return dh;
}

/* 2 <= key <= p - 2: a key of 0, 1 or p - 1 would force the secret. */
bool peer_key_in_range(const uint8_t* key)
{
    uint8_t p_minus_2[ZQ_DH_KEY_LEN];
    std::memcpy(p_minus_2, zq_DH_DEF_N, sizeof p_minus_2);
    p_minus_2[ZQ_DH_KEY_LEN - 1] -= 2;  // the prime ends in 0xD3: no borrow
    if (std::memcmp(key, p_minus_2, ZQ_DH_KEY_LEN) > 0)
        return false;
    for (int i = 0; i < ZQ_DH_KEY_LEN - 1; ++i)
        if (key[i] != 0)
            return true;
    return key[ZQ_DH_KEY_LEN - 1] >= 2;
}

}  // namespace

extern "C" {

int32_t zq_host_set_rnd_seed(const char* text)
{
    if (text == nullptr || std::strlen(text) != ZQ_RND_SEED_LEN)
        return -1;
    std::memcpy(zq_rnd_seed, text, ZQ_RND_SEED_LEN + 1);
    return 0;
}

int32_t zq_dh_gen_respective_key(uint8_t* private_key, uint8_t* public_key, int32_t* public_len)
{
    if (private_key == nullptr || public_key == nullptr)
        return 0;
    if (public_len != nullptr)
        *public_len = 0;
    if (!cyt_bn_lib_bound())
        return 0;
    const cyt_lib* lib = cyt_get_ssl_lib();
    cyt_rand_seed(zq_rnd_seed, ZQ_RND_SEED_LEN + 1);
    void* dh = new_group();
    if (dh == nullptr)
        return 0;
    int32_t ok = 0;
    if (lib->DH_generate_key(dh) != 0) {
        const void* pub = nullptr;
        const void* priv = nullptr;
        if (accessors(lib)) {
            lib->DH_get0_key(dh, &pub, &priv);
        } else {
            const auto* d = static_cast<const cyt_ossl10_dh*>(dh);
            pub = d->pub_key;
            priv = d->priv_key;
        }
        // The common-key step reads the private area back as 64 bytes.
        if (pub != nullptr && priv != nullptr &&
            cyt_BN_bn2binpad(priv, private_key, ZQ_DH_KEY_LEN) == ZQ_DH_KEY_LEN &&
            cyt_BN_bn2binpad(pub, public_key, ZQ_DH_KEY_LEN) == ZQ_DH_KEY_LEN) {
            ok = 1;
            if (public_len != nullptr)
                *public_len = ZQ_DH_KEY_LEN;
        } else {
            explicit_bzero(private_key, ZQ_DH_KEY_LEN);
        }
    }
    lib->DH_free(dh);
    return ok;
}

int32_t zq_dh_gen_common_key(const uint8_t* own_public, const uint8_t* own_private,
                             const uint8_t* peer_public, uint8_t* shared)
{
    if (own_public == nullptr || own_private == nullptr || peer_public == nullptr ||
        shared == nullptr || !cyt_bn_lib_bound())
        return 0;
    // A secret shorter than the area leaves zeros behind it, not what the
    // area held before.
    std::memset(shared, 0, ZQ_DH_KEY_LEN);
    if (!peer_key_in_range(peer_public))
        return 0;
    const cyt_lib* lib = cyt_get_ssl_lib();
    void* dh = new_group();
    if (dh == nullptr)
        return 0;
    void* pub = lib->BN_bin2bn(own_public, ZQ_DH_KEY_LEN, nullptr);
    void* priv = lib->BN_bin2bn(own_private, ZQ_DH_KEY_LEN, nullptr);
    void* peer = lib->BN_bin2bn(peer_public, ZQ_DH_KEY_LEN, nullptr);
    bool held = false;
    if (pub != nullptr && priv != nullptr && peer != nullptr) {
        if (accessors(lib)) {
            held = lib->DH_set0_key(dh, pub, priv) >= 1;
        } else {
            auto* d = static_cast<cyt_ossl10_dh*>(dh);
            d->pub_key = pub;
            d->priv_key = priv;
            held = true;
        }
    }
    int32_t ok = 0;
    if (held) {
        ok = lib->DH_compute_key(shared, peer, dh) >= 0 ? 1 : 0;
        if (!ok)
            std::memset(shared, 0, ZQ_DH_KEY_LEN);
    } else {
        if (pub != nullptr)
            lib->BN_free(pub);
        cyt_bn_clear_free(priv);
    }
    if (peer != nullptr)
        lib->BN_free(peer);
    lib->DH_free(dh);
    return ok;
}

}  // extern "C"
