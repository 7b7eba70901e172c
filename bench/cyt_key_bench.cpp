/*
 * The session key and the text form of cipher values beside libcrypto
 * used directly. Diffie-Hellman: key pairs and shared secrets per second
 * over the same 512-bit group, the service from its 64-byte areas and
 * libcrypto's EVP interface from the same bytes (EVP_PKEY_keygen,
 * EVP_PKEY_derive). The 7-in-8 packing beside base64 (EVP_EncodeBlock,
 * EVP_DecodeBlock) and memcpy from 64 bytes to 16 MiB.
 */
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_payload.h"
#include "crypto/cyt_text.h"
#include "crypto/key_exchange.h"

namespace {

/* A DH key of libcrypto from 64-byte areas: the group, the public key and
   the private key when given. */
EVP_PKEY* evp_key(const uint8_t* pub, const uint8_t* priv)
{
    // The builder keeps only pointers to the numbers pushed into it, so p, g, y and x must stay
    // alive until OSSL_PARAM_BLD_to_param has copied them out. That is why they are all freed at
    // the end.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // BN_bin2bn reads the area as a big-endian number, so zero bytes at its front do not change
    // the value.
    BIGNUM* p = BN_bin2bn(zq_DH_DEF_N, ZQ_DH_KEY_LEN, nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 5);
    BIGNUM* y = pub != nullptr ? BN_bin2bn(pub, ZQ_DH_KEY_LEN, nullptr) : nullptr;
    BIGNUM* x = priv != nullptr ? BN_bin2bn(priv, ZQ_DH_KEY_LEN, nullptr) : nullptr;
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g);
    if (y != nullptr)
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, y);
    if (x != nullptr)
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, x);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* key = nullptr;
    // The selection follows the most that was given: a private key asks for a full pair, a public
    // key alone for a peer key, and neither for bare parameters. The last form is what
    // dh_key_pair_evp uses as its template for key generation.
    const int selection = x != nullptr ? EVP_PKEY_KEYPAIR : y != nullptr ? EVP_PKEY_PUBLIC_KEY
                                                                         : EVP_PKEY_KEY_PARAMETERS;
    // A refusal does not return early: key becomes null and control still runs through the frees
    // below, so callers learn of it by a null result.
    if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, selection, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(p);
    BN_free(g);
    // y and x are null when their area was not given, which both free calls accept. BN_clear_free
    // also wipes the private value before releasing it.
    BN_free(y);
    BN_clear_free(x);
    return key;
}

void dh_key_pair_service(benchmark::State& state)
{
    uint8_t priv[64], pub[64];
    int32_t len = 0;
    for (auto _ : state) {
        if (zq_dh_gen_respective_key(priv, pub, &len) != 1) {
            state.SkipWithError("key pair failed");
            break;
        }
        benchmark::DoNotOptimize(pub);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void dh_key_pair_evp(benchmark::State& state)
{
    // The group is built once, ahead of the loop, so the time per item covers a context, the
    // generation and their release, but no parsing of the parameters.
    EVP_PKEY* group = evp_key(nullptr, nullptr);
    if (group == nullptr) {
        state.SkipWithError("libcrypto refused the group");
        return;
    }
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(group, nullptr);
        EVP_PKEY* key = nullptr;
        if (EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
            state.SkipWithError("keygen failed");
            // The break skips the frees at the end of the loop body, so the context has to be
            // released here. The group is still freed after the loop.
            EVP_PKEY_CTX_free(ctx);
            break;
        }
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(group);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The two sides of one exchange, made before timing starts. If the first pair fails, the && leaves
// the second unmade, so the areas count as filled only when ok is true.
struct Pairs {
    uint8_t a_priv[64], a_pub[64], b_priv[64], b_pub[64];
    bool ok;
    Pairs()
    {
        int32_t len = 0;
        ok = zq_dh_gen_respective_key(a_priv, a_pub, &len) == 1 &&
             zq_dh_gen_respective_key(b_priv, b_pub, &len) == 1;
    }
};

void dh_secret_service(benchmark::State& state)
{
    const Pairs k;
    uint8_t shared[64];
    for (auto _ : state) {
        // ok is tested first, so the service is not called with areas that were never filled. Side
        // a brings its own pair and takes only the public key of b.
        if (!k.ok || zq_dh_gen_common_key(k.a_pub, k.a_priv, k.b_pub, shared) != 1) {
            state.SkipWithError("shared secret failed");
            break;
        }
        benchmark::DoNotOptimize(shared);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

/* The same work through EVP: both keys from the same bytes, then derive. */
void dh_secret_evp(benchmark::State& state)
{
    const Pairs k;
    uint8_t shared[64];
    for (auto _ : state) {
        // Both keys are rebuilt from bytes inside the timed loop because the service also starts
        // from raw areas on each call. Only the own key carries a private part.
        EVP_PKEY* own = evp_key(k.a_pub, k.a_priv);
        EVP_PKEY* peer = evp_key(k.b_pub, nullptr);
        EVP_PKEY_CTX* ctx = own != nullptr ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
        // EVP_PKEY_derive takes the room in len and writes the produced length back, so it is set
        // anew on every pass.
        size_t len = sizeof shared;
        // The chain stops at the first failing step, and a null own key ends it at once through
        // the null context.
        const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                        EVP_PKEY_derive_set_peer(ctx, peer) == 1 && EVP_PKEY_derive(ctx, shared, &len) == 1;
        // Everything is released before the result is tested, so the break below leaves nothing
        // behind.
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(peer);
        EVP_PKEY_free(own);
        if (!k.ok || !ok) {
            state.SkipWithError("derive failed");
            break;
        }
        benchmark::DoNotOptimize(shared);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Each size is 16 times the one before, apart from the last step from 4 MiB to 16 MiB.
    for (int64_t n : {64, 1024, 16 << 10, 256 << 10, 4 << 20, 16 << 20})
        b->Arg(n);
}

void pack_service(benchmark::State& state)
{
    const std::vector<uint8_t> in = payload(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(cyt_calc_encode_size(static_cast<uint32_t>(in.size())));
    uint32_t len = 0;
    for (auto _ : state) {
        cyt_encode_str(nullptr, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                       static_cast<uint32_t>(out.size()), &len);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts plain input bytes, not packed ones, so it can be set directly against the
    // base64 and memcpy figures.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void unpack_service(benchmark::State& state)
{
    const std::vector<uint8_t> plain = payload(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> packed(cyt_calc_encode_size(static_cast<uint32_t>(plain.size())));
    uint32_t len = 0;
    // Packing happens once, outside the timing. The decoder is then given len, the length actually
    // written, rather than the size of the buffer.
    cyt_encode_str(nullptr, plain.data(), static_cast<uint32_t>(plain.size()), packed.data(),
                   static_cast<uint32_t>(packed.size()), &len);
    std::vector<uint8_t> out(plain.size());
    uint32_t got = 0;
    for (auto _ : state) {
        cyt_decode_str(nullptr, packed.data(), len, out.data(), static_cast<uint32_t>(out.size()), &got);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void encode_base64(benchmark::State& state)
{
    const std::vector<uint8_t> in = payload(static_cast<size_t>(state.range(0)));
    // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // terminating zero. For 64 bytes that is 4 * 22 + 1 = 89.
    std::vector<uint8_t> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void decode_base64(benchmark::State& state)
{
    const std::vector<uint8_t> plain = payload(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> text(4 * ((plain.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(text.data(), plain.data(), static_cast<int>(plain.size()));
    // EVP_DecodeBlock writes 3 bytes for every 4 characters and counts the padding as data: 64
    // bytes become 88 characters and decode to 66 bytes. The 3 spare bytes cover that excess,
    // which is at most 2.
    std::vector<uint8_t> out(plain.size() + 3);
    for (auto _ : state) {
        EVP_DecodeBlock(out.data(), text.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void copy_memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> in = payload(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(in.size());
    // A plain copy of the same payload sizes gives the ceiling against which both encodings can be
    // read.
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(dh_key_pair_service);
BENCHMARK(dh_key_pair_evp);
BENCHMARK(dh_secret_service);
BENCHMARK(dh_secret_evp);
// Each packing benchmark is registered next to its base64 counterpart, so the two appear together
// in the results.
BENCHMARK(pack_service)->Apply(sizes);
BENCHMARK(encode_base64)->Apply(sizes);
BENCHMARK(unpack_service)->Apply(sizes);
BENCHMARK(decode_base64)->Apply(sizes);
BENCHMARK(copy_memcpy)->Apply(sizes);
