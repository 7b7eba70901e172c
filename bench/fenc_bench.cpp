/* Column encryption and the credential wallet beside plain library calls,
   on the same data in one process: values of 32 B to 32 KiB sealed through
   a cached column key beside `cyt_do_encrypt` alone and EVP with a reused
   context; cache hits on 1 to 16 threads beside a std::shared_mutex over a
   std::unordered_map; wallet lookups with 1, 10 and 100 entries beside as
   many RSA_private_decrypt calls. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/client/mkstore_writer.h"
#include "client/mkstore.h"
#include "client/zpi_con.h"
#include "client/zpi_fenc.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_stmt.h"
#include "command.h"
#include "crypto/cyt_entry.h"
#include "temp_dir.h"
#include "text_ref.h"

// OpenSSL 3 keeps the RSA calls for callers like the wallet's reference.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

/* AES-128-CBC, as the column-encryption tests use it. */
constexpr uint32_t kAes128Cbc = 514;
// Must stay outside 1000 to 1998, the ids that the cache-hit benchmarks add beside it.
constexpr uint32_t kKeyId = 7;
// Sixteen characters, the key length of AES-128. The array's seventeenth byte is the terminator,
// which is why the length 16 is passed on its own below.
constexpr char kClearKey[] = "0123456789abcdef";
constexpr char kUser[] = "BENCH";
/* The default IV's first 16 bytes ("Zoquen zizorevu "). */
constexpr unsigned char kIv[] = "Zoquen zizorevu ";

// Repeatable test data: with seed 2 the bytes run 2, 15, 28 and so on, wrapping at 256, so index
// 20 gives 262 - 256 = 6. As 13 is odd, all 256 values occur before the pattern repeats.
std::vector<uint8_t> bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

/* The library started, and a statement on a connection made by hand whose
   server record names the user and scope of one cached column key. */
struct Local {
    // con is handed the addresses of env and svr, so the three must stay in place for as long as
    // the statement is used. They therefore live in one object that local() gives out by
    // reference.
    zpi_env env{};
    zpi_con con{};
    zpi_con_svr svr{};
    zpi_stmt* stmt = nullptr;
    // Filled from the statement in the constructor. The cache-hit benchmarks pass the same text
    // again, since a key is found by id, user and scope together.
    char scope[400] = {};
    bool ready = false;
    Local()
    {
        zpi_init();
        env.lang_id = 2;
        env.local_code = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        // Must be the same user that zpi_fenc_key_add gets below, or encryption through this
        // statement would not find the cached key. Host, port and instance name are just written
        // into the record; nothing here logs in.
        std::snprintf(svr.key.user, sizeof svr.key.user, "%s", kUser);
        std::snprintf(svr.key.host, sizeof svr.key.host, "127.0.0.1");
        svr.key.port = 5236;
        std::snprintf(svr.key.instance_name, sizeof svr.key.instance_name, "ZQSVR");
        // The record is filled and linked before the statement is made and its scope is read, as
        // the scope comes from the connection behind the statement.
        con.primary = &svr;
        stmt = zpi_alloc_stmt_low(&con);
        if (stmt == nullptr)
            return;
        zpi_fenc_scope_of(stmt, scope, sizeof scope);
        // ready turns true only if the key was really added. On the early return above it keeps
        // its false, and the benchmarks that need the key skip themselves.
        ready = zpi_fenc_key_add(kKeyId, kUser, scope, kClearKey, kAes128Cbc) == 1;
    }
};

Local& local()
{
    // Initialisation of a local static is thread-safe in C++, which matters because the cache
    // benchmarks call this from up to 16 threads at once.
    static Local l;
    return l;
}

/* 32 B to the largest value whose padded cipher text still fits 32,767
   bytes. */
void value_sizes(benchmark::internal::Benchmark* b)
{
    // Padding brings a value up to the next multiple of 16 and adds at least one byte: 32 becomes
    // 48, and 32,751 becomes 32,752, which is 2047 * 16. One byte more would give 32,768 and pass
    // the limit.
    b->Arg(32)->Arg(512)->Arg(4096)->Arg(32751);
}

void BM_FencEncryptCachedKey(benchmark::State& state)
{
    Local& l = local();
    if (!l.ready) {
        state.SkipWithError("no cached key");
        return;
    }
    // Names the key by the id that Local cached, so that the loop measures encryption with a cache
    // hit.
    zpi_fenc_col_info info{};
    info.key_id = kKeyId;
    std::snprintf(info.key_name, sizeof info.key_name, "CEK1");
    const size_t len = static_cast<size_t>(state.range(0));
    const auto in = bytes(len, 2);
    // Allocated once at the largest size, so that neither allocation nor growth falls into the
    // timed loop.
    std::vector<uint8_t> out(ZPI_FENC_VALUE_MAX);
    for (auto _ : state) {
        uint32_t n = 0;
        if (zpi_fenc_encrypt(l.stmt, in.data(), static_cast<uint32_t>(len), &info, out.data(), &n) !=
            ZPI_FENC_OK) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    // Counts plain bytes and leaves the padding out, as the two reference benchmarks do, so the
    // three throughput figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_FencEncryptCachedKey)->Apply(value_sizes);

void BM_CytDoEncrypt(benchmark::State& state)
{
    // The key is passed directly below; local() is needed here because its constructor starts the
    // library.
    if (!local().ready) {
        state.SkipWithError("library not started");
        return;
    }
    const size_t len = static_cast<size_t>(state.range(0));
    const auto in = bytes(len, 2);
    std::vector<uint8_t> out(ZPI_FENC_VALUE_MAX);
    for (auto _ : state) {
        // Takes the clear key and its length of 16 in the call itself, so there is no cache lookup
        // in this figure. A negative return is treated as failure.
        const int32_t n = cyt_do_encrypt(nullptr, kAes128Cbc, reinterpret_cast<const uint8_t*>(kClearKey), 16,
                                         in.data(), static_cast<uint32_t>(len), out.data(), ZPI_FENC_VALUE_MAX);
        if (n < 0) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_CytDoEncrypt)->Apply(value_sizes);

void BM_EvpReusedContext(benchmark::State& state)
{
    const size_t len = static_cast<size_t>(state.range(0));
    const auto in = bytes(len, 2);
    // CBC padding adds between 1 and 16 bytes, so 16 spare bytes are enough for any length.
    std::vector<uint8_t> out(len + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Sets the cipher and expands the key once; the loop then reuses both.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kClearKey), kIv);
    for (auto _ : state) {
        int n1 = 0;
        int n2 = 0;
        // Null cipher and key keep those already in the context, and only the IV is set again.
        // This is needed after each EVP_EncryptFinal_ex, so that every iteration starts from the
        // same state.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kIv);
        EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(len));
        // The update writes the whole blocks and the final call the padded last one. For 32,751
        // bytes n1 is 32,736 and n2 is 16, together 32,752.
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
        benchmark::DoNotOptimize(n1 + n2);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_EvpReusedContext)->Apply(value_sizes);

/* Cache hits: the step every encryption takes with a cached key, on a
   cache of 1,000 keys of one user and scope. */
void BM_FencKeyHit(benchmark::State& state)
{
    Local& l = local();
    // The static's initialiser runs once however many threads arrive, and the others wait for it,
    // so no thread starts its lookups on a half-filled cache.
    static bool filled = [&] {
        // Adds the 999 ids from 1000 to 1998; with kKeyId, added by Local, that makes 1,000 keys.
        for (uint32_t id = 1000; id < 1999; ++id)
            zpi_fenc_key_add(id, kUser, l.scope, kClearKey, kAes128Cbc);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    // Starts the threads at different places, thread 3 at 291 for example, so that they do not
    // walk through the same keys in step.
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        // The test sees i before the increment and the remainder sees it after: i = 0 picks
        // kKeyId, the next round has i = 1 and picks 1000 + 2 = 1002. One lookup in 16 goes to
        // kKeyId, and every id is one that was added.
        const uint32_t id = (i++ % 16 == 0) ? kKeyId : 1000 + i % 999;
        benchmark::DoNotOptimize(zpi_fenc_key_hit(id, kUser, l.scope));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FencKeyHit)->ThreadRange(1, 16)->UseRealTime();

/* The reference: the same keys (id, user and scope) in an unordered map
   read under a shared lock, with a use count taken and given back. */
struct RefKey {
    uint32_t id;
    std::string user;
    std::string scope;
    // The id is compared first, so entries that differ there cost no string comparison.
    bool operator==(const RefKey& o) const { return id == o.id && user == o.user && scope == o.scope; }
};
struct RefHash {
    size_t operator()(const RefKey& k) const
    {
        // The different multipliers keep user and scope from cancelling each other in the XOR when
        // their texts are equal.
        return std::hash<uint32_t>()(k.id) ^ (std::hash<std::string>()(k.user) * 31) ^
               (std::hash<std::string>()(k.scope) * 131);
    }
};
struct RefEntry {
    char key[129];
    uint32_t cipher_id;
    // Atomic because threads change it while holding the lock only in shared mode. It also makes
    // the entry impossible to copy or move, which is why the map holds it through a unique_ptr.
    std::atomic<uint32_t> use_count{0};
};

void BM_SharedMutexMapHit(benchmark::State& state)
{
    static std::shared_mutex mutex;
    // Filled completely inside the initialiser and not changed afterwards, so readers need no more
    // than the shared lock.
    static std::unordered_map<RefKey, std::unique_ptr<RefEntry>, RefHash>* map = [] {
        auto* m = new std::unordered_map<RefKey, std::unique_ptr<RefEntry>, RefHash>;
        const std::string scope = local().scope;
        for (uint32_t id = 1000; id < 1999; ++id)
            (*m)[RefKey{id, kUser, scope}] = std::make_unique<RefEntry>();
        (*m)[RefKey{kKeyId, kUser, scope}] = std::make_unique<RefEntry>();
        return m;
    }();
    // Each thread builds its key once and changes just the id in the loop, so no strings are
    // allocated in the measured part.
    RefKey probe{0, kUser, local().scope};
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        // The same order of ids as in BM_FencKeyHit, so both caches answer the same requests.
        probe.id = (i++ % 16 == 0) ? kKeyId : 1000 + i % 999;
        // Held to the end of the iteration, over both the lookup and the change of the count.
        std::shared_lock<std::shared_mutex> lock(mutex);
        const auto it = map->find(probe);
        if (it != map->end()) {
            it->second->use_count.fetch_add(1, std::memory_order_relaxed);
            it->second->use_count.fetch_sub(1, std::memory_order_relaxed);
        }
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedMutexMapHit)->ThreadRange(1, 16)->UseRealTime();

/* Wallets of 1, 10 and 100 entries under one RSA key, written by the
   tests' own writer; the lookup finds the last entry. */
struct Wallets {
    // Must be declared before pem, whose initialiser already uses it: members are initialised in
    // the order of declaration.
    ziz_test::TempDir dir;
    std::string pem = dir.file("key.pem");
    bool made = false;
    Wallets()
    {
        // One 2048-bit key serves all three wallets and also BM_RsaPrivateDecrypt, so both sides
        // do private-key work of the same size.
        ziz_test::run_command("openssl genrsa -out " + pem + " 2048 2>/dev/null");
        const std::string writer = dir.write("writer.py", ziz_test::kMksWalletWriter);
        made = true;
        for (int n : {1, 10, 100}) {
            const std::string folder = folder_of(n);
            ziz_test::run_command("mkdir -p -m 700 " + folder);
            std::string lines;
            // One line per entry, its fields parted by tabs; entry 0 carries svc0, user0 and
            // Pass#0. The texts go in as hex, so no character of theirs can be taken for a
            // separator.
            for (int e = 0; e < n; ++e)
                lines += "0\t" + ziz_test::hex("svc" + std::to_string(e)) + "\t" +
                         ziz_test::hex("user" + std::to_string(e)) + "\t" +
                         ziz_test::hex("Pass#" + std::to_string(e)) + "\n";
            const std::string list = dir.write("entries" + std::to_string(n) + ".txt", lines);
            // The 2>&1 brings Python's error output into out, where the check below looks for
            // "Error". Empty output counts as failure too, and one failed wallet leaves made false
            // for good.
            const std::string out = ziz_test::run_command("python3 " + writer + " " + folder + " " + pem +
                                                          " 2 1 260 4608 'Wallet#Pass1' none " + list + " 2>&1");
            made = made && !out.empty() && out.find("Error") == std::string::npos;
        }
    }
    std::string folder_of(int n) const { return dir.file("w" + std::to_string(n)); }
};

Wallets& wallets()
{
    static Wallets w;
    return w;
}

void BM_WalletLookup(benchmark::State& state)
{
    // Both objects are built on first use, key generation and wallet writing included, so they are
    // touched here, ahead of the timed loop.
    if (!local().ready || !wallets().made) {
        state.SkipWithError("no wallets");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const std::string folder = wallets().folder_of(n);
    // Entries are numbered from 0, so the last of 100 is svc99, and a wallet of one entry is asked
    // for svc0.
    const std::string service = "svc" + std::to_string(n - 1);
    char user[MKSTORE_NAME_MAX + 1];
    char password[MKSTORE_NAME_MAX + 1];
    for (auto _ : state) {
        // Checks the user name as well as the return value, so that finding a wrong entry is not
        // timed as a success.
        if (mkstore_file_find_service(nullptr, 1, folder.c_str(), service.c_str(), user, password) != 1 ||
            std::strcmp(user, ("user" + std::to_string(n - 1)).c_str()) != 0) {
            state.SkipWithError("lookup failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WalletLookup)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

/* The reference: as many RSA_private_decrypt calls (PKCS #1 v1.5) as the
   wallet has entries, on passwords sealed under the same key. */
void BM_RsaPrivateDecrypt(benchmark::State& state)
{
    if (!wallets().made) {
        state.SkipWithError("no key");
        return;
    }
    FILE* f = std::fopen(wallets().pem.c_str(), "r");
    RSA* rsa = f != nullptr ? PEM_read_RSAPrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr)
        std::fclose(f);
    if (rsa == nullptr) {
        state.SkipWithError("no key");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    // Sealed before the loop, so that just the decryption is measured. With a 2048-bit key each
    // cipher text is 256 bytes, while the longest password, "Pass#99", has 7.
    std::vector<std::vector<uint8_t>> sealed;
    for (int e = 0; e < n; ++e) {
        const std::string pw = "Pass#" + std::to_string(e);
        std::vector<uint8_t> c(static_cast<size_t>(RSA_size(rsa)));
        RSA_public_encrypt(static_cast<int>(pw.size()), reinterpret_cast<const unsigned char*>(pw.data()),
                           c.data(), rsa, RSA_PKCS1_PADDING);
        sealed.push_back(std::move(c));
    }
    std::vector<uint8_t> out(static_cast<size_t>(RSA_size(rsa)));
    for (auto _ : state) {
        // One iteration opens all n passwords, so its time stands beside one lookup in a wallet of
        // n entries. That is also why the item count below is the number of iterations and not of
        // decryptions.
        for (const auto& c : sealed)
            benchmark::DoNotOptimize(RSA_private_decrypt(static_cast<int>(c.size()), c.data(), out.data(), rsa,
                                                         RSA_PKCS1_PADDING));
    }
    RSA_free(rsa);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RsaPrivateDecrypt)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
