/*
 * Digests of the cryptography service beside libcrypto's generic interface
 * called with one reused context, on the same data: SHA-256 on the generic
 * and the low-level path, SM3 on the generic path. Small sizes show what a
 * call costs (a digest context is created per call on the generic path),
 * large ones the throughput.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_payload.h"
#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_lib.h"

namespace {

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {16, 64, 4096, 1 << 20})
        b->Arg(n);
}

/* The service on the path given; the library started it at load. */
void service(benchmark::State& state, uint32_t id, int32_t path)
{
    const std::vector<uint8_t> data = payload(static_cast<size_t>(state.range(0)));
    const int32_t saved = cyt_get_enc_type();
    cyt_set_enc_type(path);
    uint8_t out[64];
    for (auto _ : state) {
        int32_t n = cyt_hash_gen_digest(id, data.data(), static_cast<uint32_t>(data.size()), out, sizeof out);
        if (n != 32) {
            state.SkipWithError("digest failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    cyt_set_enc_type(saved);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

/* libcrypto's generic interface with one context for every digest. */
void evp_reused(benchmark::State& state, const void* (*cyt_lib::*md)(void))
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->EVP_MD_CTX_new == nullptr || lib->*md == nullptr) {
        state.SkipWithError("libcrypto's generic interface is not bound");
        return;
    }
    const std::vector<uint8_t> data = payload(static_cast<size_t>(state.range(0)));
    void* ctx = lib->EVP_MD_CTX_new();
    const void* type = (lib->*md)();
    uint8_t out[64];
    unsigned int n = 0;
    for (auto _ : state) {
        lib->EVP_DigestInit_ex(ctx, type, nullptr);
        lib->EVP_DigestUpdate(ctx, data.data(), data.size());
        lib->EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    lib->EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_sha256_generic(benchmark::State& s) { service(s, CYT_SHA256, CYT_ENC_GENERIC); }
void BM_sha256_low_level(benchmark::State& s) { service(s, CYT_SHA256, CYT_ENC_LOW_LEVEL); }
void BM_sha256_evp_reused(benchmark::State& s) { evp_reused(s, &cyt_lib::EVP_sha256); }
void BM_sm3_generic(benchmark::State& s) { service(s, CYT_SM3, CYT_ENC_GENERIC); }
void BM_sm3_evp_reused(benchmark::State& s) { evp_reused(s, &cyt_lib::EVP_sm3); }

BENCHMARK(BM_sha256_generic)->Apply(sizes);
BENCHMARK(BM_sha256_low_level)->Apply(sizes);
BENCHMARK(BM_sha256_evp_reused)->Apply(sizes);
BENCHMARK(BM_sm3_generic)->Apply(sizes);
BENCHMARK(BM_sm3_evp_reused)->Apply(sizes);

}  // namespace
