/* Encryption through the cryptography service beside libcrypto's EVP
   interface with one reused context, on the same data in one process:
   throughput of AES-256-CBC, SM4-CBC and DESEDE-CFB on both paths, calls
   per second on short values (where key preparation and the per-call
   context show), and key preparation with and without the key cache. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_cache.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_modes.h"

#include "cyt_bench_util.h"

namespace {

/* The service on the path given: with a key set prepared once, or with
   whole calls that prepare the key set, encrypt and wipe the key set. */
void service_encrypt(benchmark::State& state, uint32_t id, int32_t path, bool whole_call)
{
    if (!cyt_bench_started()) {
        state.SkipWithError("libcrypto did not bind");
        return;
    }
    int32_t saved = cyt_get_enc_type();
    cyt_set_enc_type(path);
    size_t len = static_cast<size_t>(state.range(0));
    auto key = cyt_bench_bytes(32, 1), in = cyt_bench_bytes(len, 2);
    std::vector<uint8_t> out(len + 32);
    cyt_key_set ks;
    if (!whole_call && cyt_encrypt_init(nullptr, id, key.data(), 32, &ks, 0) != 1)
        state.SkipWithError("no key set on this path");
    for (auto _ : state) {
        int32_t n = whole_call ? cyt_do_encrypt(nullptr, id, key.data(), 32, in.data(), len,
                                                out.data(), out.size())
                               : cyt_encrypt(id, &ks, in.data(), len, out.data(), out.size());
        benchmark::DoNotOptimize(n);
        if (n < 0) {
            state.SkipWithError("the path does not serve the cipher");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(saved);
}

void service_prepared(benchmark::State& state, uint32_t id, int32_t path)
{
    service_encrypt(state, id, path, false);
}

void service_full_call(benchmark::State& state, uint32_t id, int32_t path)
{
    service_encrypt(state, id, path, true);
}

/* The reference: libcrypto's EVP interface, called through the same bound
   table, with one context set up once and re-initialised with the IV per
   message as a caller that keeps it would do. */
void evp_reused(benchmark::State& state, uint32_t id)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (!cyt_bench_started() || cyt_evp_get_cipher(id) == nullptr) {
        state.SkipWithError("libcrypto has no generic interface");
        return;
    }
    size_t len = static_cast<size_t>(state.range(0));
    auto key = cyt_bench_bytes(32, 1), in = cyt_bench_bytes(len, 2), iv = cyt_bench_bytes(16, 3);
    std::vector<uint8_t> out(len + 32);
    void* ctx = lib->EVP_CIPHER_CTX_new();
    lib->EVP_EncryptInit_ex(ctx, cyt_evp_get_cipher(id), nullptr, key.data(), iv.data());
    for (auto _ : state) {
        int n1 = 0, n2 = 0;
        lib->EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        lib->EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(len));
        lib->EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
        benchmark::DoNotOptimize(n1 + n2);
    }
    lib->EVP_CIPHER_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void key_preparation(benchmark::State& state, uint32_t id, bool with_cache)
{
    if (!cyt_bench_started()) {
        state.SkipWithError("libcrypto did not bind");
        return;
    }
    static mem_ctx ctx{nullptr, nullptr};
    int32_t saved = cyt_get_enc_type();
    cyt_set_enc_type(CYT_ENC_LOW_LEVEL);
    if (with_cache)
        cyt_cache_init(&ctx);
    /* A working set of keys that the cache holds. */
    std::vector<std::vector<uint8_t>> keys;
    for (uint8_t i = 0; i < 64; ++i)
        keys.push_back(cyt_bench_bytes(32, i));
    cyt_key_set ks;
    size_t i = 0;
    for (auto _ : state) {
        const auto& key = keys[i++ & 63];
        benchmark::DoNotOptimize(cyt_decrypt_init(&ctx, id, key.data(), 32, &ks, 0));
    }
    if (with_cache)
        cyt_cache_deinit(&ctx);
    cyt_set_enc_type(saved);
    state.SetItemsProcessed(state.iterations());
}

void throughput_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(4096)->Arg(1 << 20);
}

void short_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16)->Arg(32)->Arg(64);
}

}  // namespace

BENCHMARK_CAPTURE(service_prepared, aes256_cbc_low, CYT_AES256_CBC, CYT_ENC_LOW_LEVEL)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(service_prepared, aes256_cbc_generic, CYT_AES256_CBC, CYT_ENC_GENERIC)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(evp_reused, aes256_cbc, CYT_AES256_CBC)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(service_prepared, sm4_cbc_generic, CYT_SM4_CBC, CYT_ENC_GENERIC)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(evp_reused, sm4_cbc, CYT_SM4_CBC)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(service_prepared, desede_cfb_low, CYT_DESEDE_CFB, CYT_ENC_LOW_LEVEL)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(service_prepared, desede_cfb_generic, CYT_DESEDE_CFB, CYT_ENC_GENERIC)->Apply(throughput_sizes);
BENCHMARK_CAPTURE(evp_reused, desede_cfb, CYT_DESEDE_CFB)->Apply(throughput_sizes);

BENCHMARK_CAPTURE(service_full_call, aes256_cbc_low, CYT_AES256_CBC, CYT_ENC_LOW_LEVEL)->Apply(short_sizes);
BENCHMARK_CAPTURE(service_full_call, aes256_cbc_generic, CYT_AES256_CBC, CYT_ENC_GENERIC)->Apply(short_sizes);
BENCHMARK_CAPTURE(service_full_call, sm4_cbc_generic, CYT_SM4_CBC, CYT_ENC_GENERIC)->Apply(short_sizes);
BENCHMARK_CAPTURE(service_full_call, desede_cfb_low, CYT_DESEDE_CFB, CYT_ENC_LOW_LEVEL)->Apply(short_sizes);
BENCHMARK_CAPTURE(service_full_call, desede_cfb_generic, CYT_DESEDE_CFB, CYT_ENC_GENERIC)->Apply(short_sizes);
BENCHMARK_CAPTURE(evp_reused, aes256_cbc_calls, CYT_AES256_CBC)->Apply(short_sizes);
BENCHMARK_CAPTURE(evp_reused, sm4_cbc_calls, CYT_SM4_CBC)->Apply(short_sizes);
BENCHMARK_CAPTURE(evp_reused, desede_cfb_calls, CYT_DESEDE_CFB)->Apply(short_sizes);

BENCHMARK_CAPTURE(key_preparation, aes256_cbc_no_cache, CYT_AES256_CBC, false);
BENCHMARK_CAPTURE(key_preparation, aes256_cbc_cache, CYT_AES256_CBC, true);
BENCHMARK_CAPTURE(key_preparation, desede3_cbc_no_cache, CYT_DESEDE_3KEY_CBC, false);
BENCHMARK_CAPTURE(key_preparation, desede3_cbc_cache, CYT_DESEDE_3KEY_CBC, true);
