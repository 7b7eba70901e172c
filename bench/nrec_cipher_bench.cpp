/* Encrypting a stored field through the record layer's cipher beside
   libcrypto's EVP interface on the same bytes in one process: AES-256-CFB
   at 4 bytes, 100 bytes and 32 KB, without a digest and with SHA1 (the
   reference computes HMAC-SHA1 beside its EVP call), and decryption with
   the checks back. The field cipher runs with the column's prepared key
   set, as the record writers call it. */
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_col.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "rows/nrec_frame.h"

#include "cyt_bench_util.h"

namespace {

/* A VARCHAR column under AES-256-CFB, with or without a SHA1 digest, its
   key sets prepared once. */
struct BenchColumn {
    explicit BenchColumn(bool digest)
    {
        const auto key = cyt_bench_bytes(32, 1);
        c.cipher_id = CYT_AES256_CFB;
        std::memcpy(c.key_bytes, key.data(), 32);
        c.key_len = 32;
        c.hash_id = digest ? CYT_SHA1 : -1;
        c.digest_len = digest ? 20 : 0;
        ok = cyt_encrypt_init(nullptr, c.cipher_id, key.data(), 32, &enc, 0) == 1 &&
             cyt_decrypt_init(nullptr, c.cipher_id, key.data(), 32, &dec, 0) == 1;
        c.enc_key_set = &enc;
        c.dec_key_set = &dec;
        t.code = NTYPE_VARCHAR;
        t.len = 32767;
    }
    cyt_col_cipher c{};
    cyt_key_set enc{}, dec{};
    ntype t{};
    bool ok = false;
};

/* Encrypting the value, or decrypting its stored form with the checks. */
void field_cipher(benchmark::State& state, bool digest, bool decrypt)
{
    BenchColumn col(digest);
    if (!cyt_bench_started() || !col.ok) {
        state.SkipWithError("libcrypto did not bind");
        return;
    }
    const auto len = static_cast<uint16_t>(state.range(0));
    const auto in = cyt_bench_bytes(len, 2);
    std::vector<uint8_t> stored(len + NREC_CIPHER_GROWTH), out(len + NREC_CIPHER_GROWTH);
    uint16_t n = 0;
    nrec_encrypt_it(nullptr, &col.c, &col.t, in.data(), len, stored.data(), &n);
    if (n == 0xFFFF)
        state.SkipWithError("encryption failed");
    for (auto _ : state) {
        int32_t rc;
        if (decrypt) {
            uint16_t back = static_cast<uint16_t>(out.size());
            rc = nrec_decrypt_it_with_length(nullptr, &col.c, &col.t, stored.data(), n, &back,
                                             out.data());
        } else {
            uint16_t m = 0;
            nrec_encrypt_it(nullptr, &col.c, &col.t, in.data(), len, out.data(), &m);
            rc = m == 0xFFFF ? -1 : 0;
        }
        benchmark::DoNotOptimize(rc);
        if (rc != 0) {
            state.SkipWithError("the cipher failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * len);
}

/* The reference: one reused EVP context set to the key and the IV for
   each value, and HMAC-SHA1 of the plain bytes beside it. */
void evp_encrypt(benchmark::State& state, bool digest)
{
    const auto len = static_cast<int>(state.range(0));
    const auto key = cyt_bench_bytes(32, 1), in = cyt_bench_bytes(size_t(len), 2);
    const uint8_t* iv = reinterpret_cast<const uint8_t*>("Zoquen zizorevu ");
    std::vector<uint8_t> out(size_t(len) + 64);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, tail = 0;
        if (EVP_EncryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv) != 1 ||
            EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), len) != 1 ||
            EVP_EncryptFinal_ex(ctx, out.data() + n, &tail) != 1) {
            state.SkipWithError("EVP failed");
            break;
        }
        if (digest) {
            unsigned int d = 0;
            HMAC(EVP_sha1(), key.data(), 32, in.data(), size_t(len), out.data() + n + tail, &d);
            benchmark::DoNotOptimize(d);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * len);
}

void bench_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(4)->Arg(100)->Arg(32768);
}

BENCHMARK_CAPTURE(field_cipher, encrypt, false, false)->Apply(bench_sizes);
BENCHMARK_CAPTURE(evp_encrypt, plain, false)->Apply(bench_sizes);
BENCHMARK_CAPTURE(field_cipher, encrypt_sha1, true, false)->Apply(bench_sizes);
BENCHMARK_CAPTURE(evp_encrypt, hmac_sha1, true)->Apply(bench_sizes);
BENCHMARK_CAPTURE(field_cipher, decrypt, false, true)->Apply(bench_sizes);
BENCHMARK_CAPTURE(field_cipher, decrypt_sha1, true, true)->Apply(bench_sizes);

}  // namespace
