/*
 * Key sets: a key becomes the schedules or state that libcrypto's
 * single-block functions take, or, for its generic interface, the key bytes
 * cut and zero-filled to the cipher's key size. Low-level forms go through
 * the key cache when the service has one. Also the default key and IV and
 * the key references of external ciphers.
 */
#include "crypto/cyt_keyset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string.h>

#include "crypto/cyt.h"
#include "crypto/cyt_cache.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rand.h"
#include <zizorevu/zq_host.h>

namespace {

// The parameter type admits only literals of exactly 32 characters plus the terminator, so a text
// of another length does not compile. The terminator is not copied.
constexpr std::array<uint8_t, 32> text_bytes(const char (&text)[33])
{
    std::array<uint8_t, 32> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(text[i]);
    return out;
}

// Shared by the whole process and initialised at compile time, so it is valid even for code that
// runs during static initialisation.
constinit std::array<uint8_t, CYT_DEFAULT_KEY_LEN> g_default_key =
    text_bytes("Zoquen zizorevu default data key");
constinit std::array<uint8_t, CYT_DEFAULT_IV_LEN> g_default_iv =
    text_bytes("Zoquen zizorevu default data IV.");

// CFB and OFB run the block cipher forwards in both directions, so decrypting in them also needs
// the encrypt schedule. Decrypting in CFB8 therefore gives true, decrypting in CBC false.
bool aes_encrypt_schedule(uint32_t mode, int32_t direction)
{
    return direction == CYT_DIR_ENCRYPT || mode == CYT_MODE_CFB || mode == CYT_MODE_CFB1 ||
           mode == CYT_MODE_CFB8 || mode == CYT_MODE_OFB;
}

/* Derives the low-level form from a zero-filled key area; 0 for an id
   without one or an unbound library. */
int32_t derive(uint32_t id, const uint8_t* area, uint32_t key_len, cyt_key_set* ks,
               int32_t direction)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr)
        return 0;
    uint32_t algo = id & CYT_ALGO_MASK;
    switch (algo) {
    case CYT_ALGO_DES:
    case CYT_ALGO_DESEDE:
    case CYT_ALGO_DESEDE_3KEY:
        if (lib->DES_set_key_unchecked == nullptr)
            return 0;
        // The unchecked form accepts any 8 bytes, without testing parity or weak keys. Single DES
        // fills only the first of the three schedules.
        lib->DES_set_key_unchecked(area, &ks->u.des[0]);
        if (algo == CYT_ALGO_DES)
            return 1;
        // The area is read in steps of 8 bytes: 0 to 7, 8 to 15 and, for three keys, 16 to 23.
        // With two keys the first schedule serves again as the third. A 16-byte key under the
        // three-key id gets a third part of zeros.
        lib->DES_set_key_unchecked(area + 8, &ks->u.des[1]);
        if (algo == CYT_ALGO_DESEDE)
            ks->u.des[2] = ks->u.des[0];
        else
            lib->DES_set_key_unchecked(area + 16, &ks->u.des[2]);
        return 1;
    case CYT_ALGO_AES128:
    case CYT_ALGO_AES192:
    case CYT_ALGO_AES256: {
        // The size comes from the id, not from the length of the given key. AES-192 reads 24 bytes
        // of the area, so a 10-byte key is followed by 14 zeros.
        int bits = algo == CYT_ALGO_AES128 ? 128 : algo == CYT_ALGO_AES192 ? 192 : 256;
        if (aes_encrypt_schedule(id & CYT_MODE_MASK, direction)) {
            // libcrypto answers 0 for success here, the opposite of this function's own result.
            return lib->AES_set_encrypt_key != nullptr &&
                   lib->AES_set_encrypt_key(area, bits, &ks->u.aes) == 0;
        }
        return lib->AES_set_decrypt_key != nullptr &&
               lib->AES_set_decrypt_key(area, bits, &ks->u.aes) == 0;
    }
    case CYT_ALGO_RC4:
        if (lib->RC4_set_key == nullptr)
            return 0;
        // The one algorithm for which key_len matters, because the key setup repeats the key over
        // that length. It is never 0: cyt_gen_key_set turns an empty key into 16 zero bytes.
        lib->RC4_set_key(&ks->u.rc4, static_cast<int>(key_len), area);
        return 1;
    default:
        return 0;
    }
}

int32_t build_key_set(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                      cyt_key_set* ks, int32_t rc4_whole_key, int32_t direction)
{
    if (ks == nullptr)
        return 0;
    // Only a null pointer selects the default key, and the given length is then replaced as well.
    // A non-null key of length 0 is kept and ends up as zeros.
    if (key == nullptr) {
        key = g_default_key.data();
        key_len = CYT_DEFAULT_KEY_LEN;
    }
    // The generic form is just key bytes, so it depends on neither the direction nor the RC4 flag,
    // and it bypasses the key cache.
    if (cyt_get_enc_type() == CYT_ENC_GENERIC && cyt_cipher_is_supported(id))
        return cyt_encrypt_init_evp(id, key, key_len, ks);
    return cyt_gen_key_set(ctx, id, key, key_len, ks, direction, rc4_whole_key);
}

}  // namespace

void cyt_wipe(void* p, uint64_t n)
{
    if (p != nullptr && n != 0)
        explicit_bzero(p, n);
}

const uint8_t* cyt_get_default_iv(void)
{
    // Points at the live setting, not a copy, so a later zq_host_set_cipher_default_iv shows
    // through the pointer.
    return g_default_iv.data();
}

extern "C" {

void zq_host_set_cipher_default_key(const uint8_t key[32])
{
    // Exactly 32 bytes are read, and null keeps the current key. Key sets already built from the
    // previous default are not rebuilt.
    if (key != nullptr)
        std::memcpy(g_default_key.data(), key, CYT_DEFAULT_KEY_LEN);
}

void zq_host_set_cipher_default_iv(const uint8_t iv[32])
{
    if (iv != nullptr)
        std::memcpy(g_default_iv.data(), iv, CYT_DEFAULT_IV_LEN);
}

const uint8_t* cyt_get_global_default_key(void)
{
    return g_default_key.data();
}

int32_t cyt_encrypt_init(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                         cyt_key_set* ks, int32_t rc4_whole_key)
{
    // The direction is the only difference from cyt_decrypt_init. It selects the AES schedule and
    // is part of the cache lookup.
    return build_key_set(ctx, id, key, key_len, ks, rc4_whole_key, CYT_DIR_ENCRYPT);
}

int32_t cyt_decrypt_init(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                         cyt_key_set* ks, int32_t rc4_whole_key)
{
    return build_key_set(ctx, id, key, key_len, ks, rc4_whole_key, CYT_DIR_DECRYPT);
}

int32_t cyt_gen_key_set(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                        cyt_key_set* ks, int32_t direction, int32_t rc4_whole_key)
{
    if (ks == nullptr)
        return 0;
    // Zeroed so that short keys are zero-filled. A null key is not replaced by the default here,
    // as it is in build_key_set, but gives an area of zeros.
    uint8_t area[CYT_KEY_AREA] = {};
    uint32_t n = std::min(key_len, CYT_KEY_AREA);
    if (key != nullptr && n != 0)
        std::memcpy(area, key, n);
    /* The cache is keyed by the bytes the schedule is made of: an RC4 key
       taken without the whole-key flag is its first 16 bytes, so the flag
       can never hand out the other form's state. */
    uint32_t used = n;
    // A 20-byte RC4 key uses 16 bytes without the flag and 20 with it; a 5-byte key without the
    // flag uses its 5 bytes and 11 zeros. An empty key counts as 16 zeros even with the flag.
    // Other algorithms keep the clipped length.
    if ((id & CYT_ALGO_MASK) == CYT_ALGO_RC4 && (rc4_whole_key == 0 || n == 0))
        used = 16;
    int32_t ok = cyt_cache_get_keyset(id, area, used, direction, ks);
    if (!ok) {
        // The forms share a union and most do not fill it, so the bytes a form leaves unused are
        // zero before the set goes into the cache.
        std::memset(ks, 0, sizeof *ks);
        ok = derive(id, area, used, ks, direction);
        if (ok)
            cyt_cache_insert_keyset(ctx, id, area, used, ks, direction);
        else
            cyt_wipe(ks, sizeof *ks);
    }
    // The area holds a plain copy of the key and is cleared whether or not a key set was made.
    cyt_wipe(area, sizeof area);
    return ok;
}

int32_t cyt_encrypt_init_evp(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* ks)
{
    const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
    if (row == nullptr || ks == nullptr)
        return 0;
    std::memset(ks, 0, sizeof *ks);
    // The smallest of the three limits wins: for a 32-byte cipher key, 40 given bytes are cut to
    // 32, while 10 stay 10 and the rest remains zero from the memset. The result is at most 256,
    // so it fits the 16-bit key_len, which records the bytes taken and not the cipher's key size.
    uint32_t n = std::min({key_len, row->key_size, CYT_KEY_AREA});
    if (key != nullptr && n != 0)
        std::memcpy(ks->u.evp.key, key, n);
    ks->u.evp.zero = 0;
    ks->u.evp.key_len = static_cast<uint16_t>(n);
    return 1;
}

// On the low-level path this makes one DES schedule whatever the algorithm in the id, which serves
// only to choose the path. Neither the default key nor the key cache is involved.
int32_t cyt_gen_des_key(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* ks)
{
    if (ks == nullptr)
        return 0;
    if (cyt_get_enc_type() == CYT_ENC_GENERIC && cyt_cipher_is_supported(id))
        return cyt_encrypt_init_evp(id, key, key_len, ks);
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr || lib->DES_set_key_unchecked == nullptr)
        return 0;
    // Shorter keys are zero-filled to the 8 bytes DES reads, longer ones cut.
    uint8_t area[8] = {};
    if (key != nullptr)
        std::memcpy(area, key, std::min<uint32_t>(key_len, sizeof area));
    std::memset(ks, 0, sizeof *ks);
    lib->DES_set_key_unchecked(area, &ks->u.des[0]);
    cyt_wipe(area, sizeof area);
    return 1;
}

cyt_key_set* cyt_malloc_key_sch(mem_ctx* ctx, mem_heap* heap)
{
    if (heap == nullptr)
        return nullptr;
    // The set belongs to the heap; cyt_encrypt_init or cyt_decrypt_init has to fill it before use.
    return static_cast<cyt_key_set*>(
        mem_heap_alloc_low(ctx, heap, sizeof(cyt_key_set), 0, __FILE__, __LINE__));
}

/* The prepared key sets live in the engine's memory; releasing them means
   wiping them, since nothing else owns storage (a digest context is never
   among them). */
void cyt_clear_cache_info(cyt_cipher_ctx* cipher_ctx)
{
    if (cipher_ctx == nullptr)
        return;
    if (cipher_ctx->enc_key_set != nullptr)
        cyt_wipe(cipher_ctx->enc_key_set, sizeof(cyt_key_set));
    // Both pointers may name the same set, which then needs wiping only once.
    if (cipher_ctx->dec_key_set != nullptr && cipher_ctx->dec_key_set != cipher_ctx->enc_key_set)
        cyt_wipe(cipher_ctx->dec_key_set, sizeof(cyt_key_set));
    // The memory behind the pointers is now all zeros; clearing them keeps it from being taken for
    // a prepared key.
    cipher_ctx->enc_key_set = nullptr;
    cipher_ctx->dec_key_set = nullptr;
    cipher_ctx->ks_info = 0;
    // Only a manual key is dropped from the record. In the other modes the key bytes and their
    // length stay, so the sets can be prepared from them again.
    if (cipher_ctx->key_mode == 'M') {
        cyt_wipe(cipher_ctx->key_bytes, sizeof cipher_ctx->key_bytes);
        cipher_ctx->key_len = 0;
    }
}

void cyt_write_key(uint16_t number1, uint16_t number2, uint32_t value, cyt_ext_key_ref* ref)
{
    if (ref == nullptr)
        return;
    ref->number1 = number1;
    ref->number2 = number2;
    ref->value = value;
    // A reused reference must not carry over an earlier slice, so cyt_update_store_slice_id has to
    // be called after this function, not before.
    ref->slice_id = 0;
}

void cyt_update_store_slice_id(uint64_t slice_id, cyt_ext_key_ref* ref)
{
    if (ref != nullptr)
        ref->slice_id = slice_id;
}

int32_t cyt_get_extkey(uint32_t id, uint16_t number1, uint16_t number2, uint32_t value,
                       cyt_ext_key_ref* ref)
{
    const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
    // Only the two work modes that take key references are accepted; for other rows the reference
    // is left unchanged.
    if (row == nullptr || ref == nullptr ||
        (row->work_mode != CYT_MODE_EXTKEY && row->work_mode != CYT_MODE_STOREKEY))
        return 0;
    cyt_write_key(number1, number2, value, ref);
    return 1;
}

int32_t cyt_generate_rand_key(const char* provider, const cyt_cipher_info* row, uint8_t* key,
                              uint32_t capacity, uint32_t* key_len)
{
    // The size must fit the caller's buffer and also the signed 32-bit length passed to the
    // generator below.
    if (row == nullptr || key == nullptr || key_len == nullptr || row->key_size > capacity ||
        row->key_size > INT32_MAX)
        return CYT_ERR_GENERATE_KEY;
    if (cyt_gen_rand_str(provider, reinterpret_cast<char*>(key),
                         static_cast<int32_t>(row->key_size)) != 1)
        return CYT_ERR_GENERATE_KEY;
    *key_len = row->key_size;
    return 0;
}

int32_t cyt_free_kid(const cyt_cipher_info* row, const uint8_t* key, uint32_t key_len)
{
    auto release =
        reinterpret_cast<cyt_ext_free_key_id_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_FREE_KEY_ID));
    // A library without a release function counts as a failure, as does a negative answer.
    if (release == nullptr || release(row->id, key, key_len) < 0)
        return CYT_ERR_FREE_KEY;
    return 0;
}

int32_t cyt_generate_kid(const cyt_cipher_info* row, uint8_t* key, uint32_t capacity,
                         uint32_t* key_len)
{
    auto issue = reinterpret_cast<cyt_ext_get_key_id_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_GET_KEY_ID));
    if (issue == nullptr || key == nullptr || key_len == nullptr)
        return CYT_ERR_GENERATE_KEY;
    uint32_t n = 0;
    if (issue(row->id, key, capacity, &n) < 0)
        return CYT_ERR_GENERATE_KEY;
    // With a key size of 16 and an issued id of 20 bytes, the id is released with its real length
    // of 20. The caller gets -2295, or -2294 if the release failed too, and *key_len is not
    // written.
    if (n != row->key_size) {
        // An id of the wrong size is of no use: give it back.
        int32_t freed = cyt_free_kid(row, key, n);
        return freed != 0 ? freed : CYT_ERR_GENERATE_KEY;
    }
    *key_len = n;
    return 0;
}

int32_t cyt_generate_key(const char* provider, const cyt_cipher_info* row, uint8_t* key,
                         uint32_t capacity, uint32_t* key_len)
{
    if (row == nullptr)
        return CYT_ERR_GENERATE_KEY;
    // Here the library issues an id in place of key bytes, so the random provider is not used.
    if (row->work_mode == CYT_MODE_KEY_ID)
        return cyt_generate_kid(row, key, capacity, key_len);
    return cyt_generate_rand_key(provider, row, key, capacity, key_len);
}

}  // extern "C"
