/*
 * Digests under a hash id on libcrypto's generic interface or on its
 * low-level functions, digests and HMACs of external cipher libraries
 * under ids from 5000, and the constant-time comparison of digests.
 */
#include "crypto/cyt_hash.h"

#include <cstring>

#include "crypto/cyt.h"
#include "crypto/cyt_objkey.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"

namespace {

using md_getter = const void* (*)(void);
using init_fn = int (*)(void*);
using update_fn = int (*)(void*, const void*, size_t);
using final_fn = int (*)(unsigned char*, void*);

// One row for each built-in hash. The functions are held as pointers to members of cyt_lib, so the
// table stays constant while the real function is read from the bound library at each call. Hence
// two tests before a call: a null member pointer means the digest has no such function, a null
// member means the library did not supply it.
struct Digest {
    uint32_t algo;
    uint32_t size;
    md_getter cyt_lib::*evp;
    init_fn cyt_lib::*init;
    update_fn cyt_lib::*update;
    final_fn cyt_lib::*final;
};

/* SM3 has no low-level functions. */
constexpr Digest digests[] = {
    {CYT_SHA224, 28, &cyt_lib::EVP_sha224, &cyt_lib::SHA224_Init, &cyt_lib::SHA224_Update,
     &cyt_lib::SHA224_Final},
    {CYT_SHA256, 32, &cyt_lib::EVP_sha256, &cyt_lib::SHA256_Init, &cyt_lib::SHA256_Update,
     &cyt_lib::SHA256_Final},
    {CYT_SHA384, 48, &cyt_lib::EVP_sha384, &cyt_lib::SHA384_Init, &cyt_lib::SHA384_Update,
     &cyt_lib::SHA384_Final},
    {CYT_SHA512, 64, &cyt_lib::EVP_sha512, &cyt_lib::SHA512_Init, &cyt_lib::SHA512_Update,
     &cyt_lib::SHA512_Final},
    {CYT_SM3, 32, &cyt_lib::EVP_sm3, nullptr, nullptr, nullptr},
    {CYT_MD5, 16, &cyt_lib::EVP_md5, &cyt_lib::MD5_Init, &cyt_lib::MD5_Update, &cyt_lib::MD5_Final},
    {CYT_SHA1, 20, &cyt_lib::EVP_sha1, &cyt_lib::SHA1_Init, &cyt_lib::SHA1_Update,
     &cyt_lib::SHA1_Final},
};

// Only the algorithm bits of the id count here; other bits are masked off. The result points into
// the static table, so nobody frees it, and it is null for an id that has no row.
const Digest* digest_of(uint32_t id)
{
    const uint32_t algo = id & CYT_ALGO_MASK;
    for (const Digest& d : digests)
        if (d.algo == algo)
            return &d;
    return nullptr;
}

// Init, update, final and cleanup each ask this anew, and nothing in the context records the
// answer. It must therefore stay the same for an id from init to cleanup, or a caller's area would
// be handed to functions that expect a created context, or the reverse.
bool generic_path(uint32_t id) { return cyt_get_enc_type() == CYT_ENC_GENERIC && cyt_cipher_is_supported(id); }


/* Equal bytes, in a time that depends on the length only. */
bool equal_in_constant_time(const uint8_t* a, const uint8_t* b, size_t n)
{
    // Volatile makes each step a real load and store, so the loop cannot be turned into one that
    // stops at the first difference. A set bit stays set: 0x12 against 0x13 gives 1, and later
    // equal bytes leave it at 1.
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

/* Computes a digest into a work area with the expected length as capacity
   and compares: equal lengths and equal bytes. The low-level path reports
   failure as length 0, so an empty expected digest never matches. */
template <typename Compute>
int32_t check_digest(const uint8_t* expected, uint32_t expected_length, Compute compute)
{
    // The expected length is also the capacity given to the computation, so it must fit the work
    // area.
    if (expected == nullptr || expected_length > CYT_HASH_CHECK_MAX)
        return 0;
    uint8_t work[CYT_HASH_CHECK_MAX];
    // A digest longer than expected does not fit the capacity: SHA-256 against 20 expected bytes
    // fails in the final step, as 20 is below 32. A shorter one is computed but rejected by
    // length: SHA-1 gives 20 against 32 expected.
    int32_t n = compute(work);
    // The bytes are compared last, because a failed computation may leave the work area unset.
    bool equal = n > 0 && static_cast<uint32_t>(n) == expected_length &&
                 equal_in_constant_time(work, expected, expected_length);
    // The area goes out of scope here, so a plain memset could be dropped as a dead store.
    explicit_bzero(work, sizeof work);
    return equal ? 1 : 0;
}

int32_t gen_builtin(uint32_t id, const void* data, uint32_t length, uint8_t* out, uint32_t capacity)
{
    // Serves as the context on the low-level path only. On the generic path init replaces ctx with
    // a created context, so the later calls must use ctx and not the address of the area.
    cyt_hash_ctx area;
    void* ctx = &area;
    if (!cyt_hash_init(id, &ctx)) {
        // A failed init hands out no context to free, but may have written to the area.
        explicit_bzero(&area, sizeof area);
        return -1;
    }
    cyt_hash_update(id, ctx, data, length);
    int32_t n = cyt_hash_final(id, ctx, out, capacity);
    // Must follow final, which still needs the context. It frees a created context and does
    // nothing for the stack area.
    cyt_cleanup(id, ctx);
    // The low-level state is derived from the data, so it is cleared before the stack is reused.
    explicit_bzero(&area, sizeof area);
    return n;
}

/* A digest or HMAC of an external row: start has the library hand out a
   handle, which is updated over the range, finished and released on every
   path once handed out. Only an HMAC's update answers whether it worked. */
template <typename Start>
int32_t external_digest(uint32_t id, int32_t update_index, int32_t final_index, bool checked_update,
                        const void* data, uint32_t length, uint8_t* out, uint32_t capacity,
                        Start start)
{
    const cyt_cipher_info* row = cyt_ext_row_of(id);
    auto update = reinterpret_cast<cyt_ext_hash_update_fn>(cyt_ext_func(row, update_index));
    auto final = reinterpret_cast<cyt_ext_hash_final_fn>(cyt_ext_func(row, final_index));
    auto cleanup = reinterpret_cast<cyt_ext_cleanup_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_CLEANUP));
    void* handle = nullptr;
    // All three functions are looked up before start runs, so no handle is handed out that could
    // not be finished and released. When start refuses, cleanup is not called.
    if (update == nullptr || final == nullptr || cleanup == nullptr || !start(row, &handle))
        return -1;
    // Remains the result when a checked update fails, since final is then skipped.
    int32_t n = -1;
    // Update is the left operand, so it runs in both cases; for a plain hash its answer is then
    // disregarded.
    if (update(id, handle, static_cast<const uint8_t*>(data), length) != 0 || !checked_update)
        n = final(id, handle, out, capacity);
    cleanup(id, handle);
    // Any negative answer from the library becomes -1, so callers have one failure value to test.
    return n < 0 ? -1 : n;
}

}  // namespace

extern "C" {

// On success the caller owns the context in *ctx and gives it back through cyt_cleanup; on failure
// *ctx is left as it was.
int32_t cyt_hash_init_evp(uint32_t id, void** ctx)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    const Digest* d = digest_of(id);
    // d is tested before its member pointer is used. The free function is required up front too,
    // so that a context is never created without a way to release it.
    if (ctx == nullptr || d == nullptr || lib->EVP_MD_CTX_new == nullptr || lib->*d->evp == nullptr ||
        lib->EVP_DigestInit_ex == nullptr || lib->EVP_MD_CTX_free == nullptr)
        return 0;
    void* md_ctx = lib->EVP_MD_CTX_new();
    if (md_ctx == nullptr)
        return 0;
    const void* md = (lib->*d->evp)();
    if (md == nullptr || lib->EVP_DigestInit_ex(md_ctx, md, nullptr) <= 0) {
        // The caller has not received the pointer yet, so this is the last chance to free it.
        lib->EVP_MD_CTX_free(md_ctx);
        return 0;
    }
    *ctx = md_ctx;
    return 1;
}

void cyt_hash_update_evp(uint32_t id, void* ctx, const void* data, uint32_t length)
{
    (void)id;
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (ctx != nullptr && lib->EVP_DigestUpdate != nullptr)
        lib->EVP_DigestUpdate(ctx, data, length);
}

int32_t cyt_hash_final_evp(uint32_t id, void* ctx, uint8_t* out, uint32_t capacity)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    const Digest* d = digest_of(id);
    // EVP_DigestFinal_ex is not told the size of the output, so the capacity is checked against
    // the table first: SHA-512 needs 64 bytes.
    if (d == nullptr || ctx == nullptr || capacity < d->size || lib->EVP_DigestFinal_ex == nullptr)
        return -1;
    unsigned int n = 0;
    // This finishes the digest but does not free the context; cyt_cleanup still has to.
    if (lib->EVP_DigestFinal_ex(ctx, out, &n) != 1)
        return -1;
    return static_cast<int32_t>(n);
}

int32_t cyt_hash_init(uint32_t id, void** ctx)
{
    if (generic_path(id))
        return cyt_hash_init_evp(id, ctx);
    const cyt_lib* lib = cyt_get_ssl_lib();
    const Digest* d = digest_of(id);
    // Here *ctx must already point to an area, unlike on the generic path, which overwrites it.
    // SM3 stops at the null init pointer, so it works on the generic path only.
    if (ctx == nullptr || *ctx == nullptr || d == nullptr || d->init == nullptr || lib->*d->init == nullptr)
        return 0;
    return (lib->*d->init)(*ctx) == 1 ? 1 : 0;
}

void cyt_hash_update(uint32_t id, void* ctx, const void* data, uint32_t length)
{
    if (generic_path(id)) {
        cyt_hash_update_evp(id, ctx, data, length);
        return;
    }
    const cyt_lib* lib = cyt_get_ssl_lib();
    const Digest* d = digest_of(id);
    // A digest without a low-level update, such as SM3, leaves the context untouched.
    if (ctx != nullptr && d != nullptr && d->update != nullptr && lib->*d->update != nullptr)
        (lib->*d->update)(ctx, data, length);
}

int32_t cyt_hash_final(uint32_t id, void* ctx, uint8_t* out, uint32_t capacity)
{
    if (generic_path(id))
        return cyt_hash_final_evp(id, ctx, out, capacity);
    const cyt_lib* lib = cyt_get_ssl_lib();
    const Digest* d = digest_of(id);
    if (ctx == nullptr || d == nullptr || d->final == nullptr || capacity < d->size ||
        lib->*d->final == nullptr)
        return 0;
    // The low-level functions answer 1 rather than a length, so the length comes from the table,
    // for example 48 for SHA-384.
    return (lib->*d->final)(out, ctx) == 1 ? static_cast<int32_t>(d->size) : 0;
}

void cyt_cleanup(uint32_t id, void* ctx)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    // On the low-level path ctx is the caller's own memory and must not be freed; clearing it is
    // left to the caller.
    if (ctx != nullptr && generic_path(id) && digest_of(id) != nullptr && lib->EVP_MD_CTX_free != nullptr)
        lib->EVP_MD_CTX_free(ctx);
}

int32_t cyt_hash_gen_digest(uint32_t id, const void* data, uint32_t length, uint8_t* out,
                            uint32_t capacity)
{
    if (id < CYT_EXTERNAL_ID_MIN)
        return gen_builtin(id, data, length, out, capacity);
    return external_digest(id, CYT_EXT_CIPHER_HASH_UPDATE, CYT_EXT_CIPHER_HASH_FINAL, false, data,
                           length, out, capacity, [id](const cyt_cipher_info* row, void** handle) {
                               auto init = reinterpret_cast<cyt_ext_hash_init_fn>(
                                   cyt_ext_func(row, CYT_EXT_CIPHER_HASH_INIT));
                               // A zero answer counts as refusal, and external_digest then returns
                               // -1.
                               return init != nullptr && init(id, handle) != 0;
                           });
}

int32_t cyt_hash_mac_gen_digest(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                uint32_t length, uint8_t* out, uint32_t capacity)
{
    // Every HMAC is an external row of kind 5.
    return external_digest(id, CYT_EXT_CIPHER_HASH_MAC_UPDATE, CYT_EXT_CIPHER_HASH_MAC_FINAL, true,
                           data, length, out, capacity,
                           [&](const cyt_cipher_info* row, void** handle) {
                               // The key reaches the library only in this call; update and final
                               // work on the handle alone.
                               auto init = reinterpret_cast<cyt_ext_mac_init_fn>(
                                   cyt_ext_func(row, CYT_EXT_CIPHER_HASH_MAC_INIT));
                               return init != nullptr &&
                                      init(id, static_cast<const uint8_t*>(key), key_length,
                                           handle) != 0;
                           });
}

int32_t cyt_hash_gen_digest_ex(uint32_t id, const void* key, uint32_t key_length, const void* data,
                               uint32_t length, uint8_t* out, uint32_t capacity)
{
    // The row's kind decides, not the range of the id. The key is ignored for a plain hash, and an
    // unknown id or a row of another kind, such as a cipher, gives -1.
    const cyt_cipher_info* info = cyt_find_cipher_by_id(id);
    if (info == nullptr)
        return -1;
    if (info->kind == CYT_KIND_HMAC)
        return cyt_hash_mac_gen_digest(id, key, key_length, data, length, out, capacity);
    if (info->kind == CYT_KIND_HASH)
        return cyt_hash_gen_digest(id, data, length, out, capacity);
    return -1;
}

int32_t cyt_hash_gen_digest_ex2(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                uint32_t length, uint8_t* out, uint32_t capacity, int32_t print)
{
    if (print)
        return cyt_hash_gen_digest_ex_for_eval(id, key, key_length, data, length, out, capacity);
    return cyt_hash_gen_digest_ex(id, key, key_length, data, length, out, capacity);
}

int32_t cyt_hash_check_digest(uint32_t id, const void* data, uint32_t length, const uint8_t* expected,
                              uint32_t expected_length)
{
    return check_digest(expected, expected_length, [&](uint8_t* work) {
        return cyt_hash_gen_digest(id, data, length, work, expected_length);
    });
}

int32_t cyt_hash_check_digest_ex(uint32_t id, const void* key, uint32_t key_length, const void* data,
                                 uint32_t length, const uint8_t* expected, uint32_t expected_length)
{
    // Goes through the lookup by kind, so the same call checks plain hashes and HMACs.
    return check_digest(expected, expected_length, [&](uint8_t* work) {
        return cyt_hash_gen_digest_ex(id, key, key_length, data, length, work, expected_length);
    });
}

}  // extern "C"
