/*
 * Encryption entry points. Every built-in call prepares its own key set (or
 * copies a prepared RC4 state), checks the capacity against what the cipher
 * will write, and wipes the key set when done. With the check switch on the
 * cipher writes into a work buffer with a guard word behind the capacity; a
 * changed guard word means memory past the caller's buffer would have been
 * overwritten, and the process stops.
 */
#include "crypto/cyt_entry.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "base/halt.h"
#include "crypto/cyt.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_modes.h"
#include "os/mem_obj.h"

namespace {

// One switch for the whole process. Relaxed access is enough because no other data is published
// through it.
std::atomic<int32_t> g_check_flag{0};

// Encryption may grow the data, so the cipher text size is compared, not len: 20 bytes that become
// 32 do not fit a capacity of 24. Decryption asks for room for the full input length, and lengths
// must fit the signed result.
bool fits(bool enc, uint32_t id, uint32_t len, uint32_t capacity)
{
    if (!enc)
        return len <= capacity && len <= INT_MAX;
    int32_t need = cyt_get_cipher_text_size(id, len);
    return need >= 0 && static_cast<uint32_t>(need) <= capacity;
}

int32_t run_builtin(bool enc, uint32_t id, cyt_key_set* ks, const uint8_t* in, uint32_t len,
                    uint8_t* out, uint32_t capacity, const uint8_t* iv)
{
    if (!fits(enc, id, len, capacity))
        return -1;
    // Goes in as the capacity and comes back as the number of bytes written.
    uint32_t out_len = capacity;
    int32_t ok = enc ? cyt_encrypt_low(id, in, len, out, &out_len, ks, iv)
                     : cyt_decrypt_low(id, in, len, out, &out_len, ks, iv);
    // -1 is the one failure answer. A length above INT_MAX would turn negative in the cast, so it
    // counts as failure as well.
    return ok && out_len <= INT_MAX ? static_cast<int32_t>(out_len) : -1;
}

// rc4_whole_key is 0 from crypt_once and 1 from crypt_with_iv. For RC4 keys longer than 16 bytes
// the two therefore differ, and a text must be decrypted through the same family of calls that
// encrypted it.
int32_t init_key_set(bool enc, mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                     cyt_key_set* ks, int32_t rc4_whole_key)
{
    return enc ? cyt_encrypt_init(ctx, id, key, key_len, ks, rc4_whole_key)
               : cyt_decrypt_init(ctx, id, key, key_len, ks, rc4_whole_key);
}

/* An external id goes to the library of its row with a handle for this one
   call; the library's own negative answers are handed back. */
int32_t crypt_external(bool enc, uint32_t id, const uint8_t* key, uint32_t key_len,
                       const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    const cyt_cipher_info* row = cyt_ext_row_of(id);
    auto init = reinterpret_cast<cyt_ext_crypt_init_fn>(
        cyt_ext_func(row, enc ? CYT_EXT_CIPHER_ENCRYPT_INIT : CYT_EXT_CIPHER_DECRYPT_INIT));
    auto crypt = reinterpret_cast<cyt_ext_crypt_fn>(
        cyt_ext_func(row, enc ? CYT_EXT_CIPHER_ENCRYPT : CYT_EXT_CIPHER_DECRYPT));
    auto cleanup = reinterpret_cast<cyt_ext_cleanup_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_CLEANUP));
    // All three functions are required before init runs, so no handle is made that could not be
    // released.
    if (init == nullptr || crypt == nullptr || cleanup == nullptr)
        return -1;
    void* handle = nullptr;
    // 0 means init failed; no cleanup follows, as there is no handle to release.
    if (init(id, key, key_len, &handle) == 0)
        return -1;
    int32_t result = crypt(id, handle, in, len, out, capacity);
    // Runs whatever crypt answered, and the result is passed on unchanged.
    cleanup(id, handle);
    return result;
}

/* A built-in range under a key of its own; RC4 keys count their first 16
   bytes here. */
int32_t crypt_once(bool enc, mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                   const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    if (id >= CYT_EXTERNAL_ID_MIN)
        return crypt_external(enc, id, key, key_len, in, len, out, capacity);
    cyt_key_set ks;
    int32_t result = -1;
    if (init_key_set(enc, ctx, id, key, key_len, &ks, 0))
        result = run_builtin(enc, id, &ks, in, len, out, capacity, nullptr);
    // Wiped even when the preparation failed, since part of the key may already have been written
    // into the set.
    cyt_wipe(&ks, sizeof ks);
    return result;
}

int32_t do_crypt(bool enc, mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                 const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    if (out == nullptr)
        return -1;
    // Without the check the cipher writes straight into the caller's buffer.
    if (g_check_flag.load(std::memory_order_relaxed) == 0)
        return crypt_once(enc, ctx, id, key, key_len, in, len, out, capacity);

    // Added in 64 bits: a capacity of 0xFFFFFFFF plus the 4 guard bytes would wrap to 3 in 32
    // bits.
    uint64_t size = static_cast<uint64_t>(capacity) + sizeof(uint32_t);
    auto* work = static_cast<uint8_t*>(mem_malloc_ex(ctx, size, __FILE__, __LINE__));
    if (work == nullptr)
        zq_sys_halt("Out of memory!", -1);
    std::memset(work, 0, capacity);
    const uint32_t guard = CYT_GUARD_WORD;
    // Copied bytewise because work + capacity need not be aligned for a 32-bit word.
    std::memcpy(work + capacity, &guard, sizeof guard);
    int32_t result = crypt_once(enc, ctx, id, key, key_len, in, len, work, capacity);
    // On -1 nothing is copied and out keeps its old content. Other negative answers, which a
    // library may give, still have the guard compared but copy nothing either.
    if (result != -1) {
        if (std::memcmp(work + capacity, &guard, sizeof guard) != 0)
            zq_sys_halt(enc ? "ENCRYPT ERROR!" : "DECRYPT ERROR!", -1);
        if (result > 0)
            std::memcpy(out, work, static_cast<uint32_t>(result));
    }
    // The work buffer may hold plain bytes, so it is wiped before it goes back to the pool.
    cyt_wipe(work, size);
    mem_free(ctx, work);
    return result;
}

int32_t crypt_with_iv(bool enc, mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                      const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity,
                      const uint8_t* iv, uint32_t iv_len)
{
    // The external functions take no start vector, so these ids are refused.
    if (id >= CYT_EXTERNAL_ID_MIN)
        return -1;
    uint8_t iv_area[CYT_DEFAULT_IV_LEN] = {};
    const uint8_t* chain_iv = cyt_get_default_iv();
    if (iv != nullptr) {
        // A shorter vector is filled up with zero bytes and a longer one is cut, so the cipher can
        // read the full length in either case. Without a vector the default one is used.
        std::memcpy(iv_area, iv, iv_len < sizeof iv_area ? iv_len : sizeof iv_area);
        chain_iv = iv_area;
    }
    cyt_key_set ks;
    int32_t result = -1;
    if (init_key_set(enc, ctx, id, key, key_len, &ks, 1))
        result = run_builtin(enc, id, &ks, in, len, out, capacity, chain_iv);
    cyt_wipe(&ks, sizeof ks);
    cyt_wipe(iv_area, sizeof iv_area);
    return result;
}

/* The prepared key set is only read: an RC4 state is copied so that every
   value starts from the same keystream. */
int32_t crypt_ex(bool enc, const cyt_cipher_ctx* cc, const uint8_t* in, uint32_t len,
                 uint8_t* out, uint32_t capacity)
{
    if (cc == nullptr)
        return -1;
    // External ids have no prepared set; the key bytes of the record are used for a handle of this
    // one call.
    if (cc->cipher_id >= CYT_EXTERNAL_ID_MIN)
        return crypt_external(enc, cc->cipher_id, cc->key_bytes, cyt_col_key_len(cc), in, len, out, capacity);
    cyt_key_set* ks = enc ? cc->enc_key_set : cc->dec_key_set;
    // There is no falling back to the raw key here. encrypt_exact and decrypt_into test for the
    // key set before they call, and use the raw key themselves when it is missing.
    if (ks == nullptr)
        return -1;
    if ((cc->cipher_id & CYT_ALGO_MASK) != CYT_ALGO_RC4)
        return run_builtin(enc, cc->cipher_id, ks, in, len, out, capacity, nullptr);
    cyt_key_set copy = *ks;
    int32_t result = run_builtin(enc, cc->cipher_id, &copy, in, len, out, capacity, nullptr);
    // The copy holds RC4 state derived from the key, so it is wiped like a key set of its own.
    cyt_wipe(&copy, sizeof copy);
    return result;
}

}  // namespace

int32_t cyt_get_check_flag(void)
{
    return g_check_flag.load(std::memory_order_relaxed);
}

extern "C" {

// Works on the caller's key set in place and leaves wiping it to the caller. An RC4 state is not
// copied here, so a second call under the same set goes on in the keystream where the first one
// stopped.
int32_t cyt_encrypt(uint32_t id, cyt_key_set* ks, const uint8_t* in, uint32_t len, uint8_t* out,
                    uint32_t capacity)
{
    return run_builtin(true, id, ks, in, len, out, capacity, nullptr);
}

// The same holds for decryption: an RC4 text written in several calls must be read back in the
// same order, starting from a freshly prepared set.
int32_t cyt_decrypt(uint32_t id, cyt_key_set* ks, const uint8_t* in, uint32_t len, uint8_t* out,
                    uint32_t capacity)
{
    return run_builtin(false, id, ks, in, len, out, capacity, nullptr);
}

int32_t cyt_do_encrypt(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                       const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    return do_crypt(true, ctx, id, key, key_len, in, len, out, capacity);
}

int32_t cyt_do_decrypt(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                       const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    return do_crypt(false, ctx, id, key, key_len, in, len, out, capacity);
}

int32_t cyt_do_encrypt_with_iv(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity,
                               const uint8_t* iv, uint32_t iv_len)
{
    return crypt_with_iv(true, ctx, id, key, key_len, in, len, out, capacity, iv, iv_len);
}

int32_t cyt_do_decrypt_with_iv(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity,
                               const uint8_t* iv, uint32_t iv_len)
{
    return crypt_with_iv(false, ctx, id, key, key_len, in, len, out, capacity, iv, iv_len);
}

int32_t cyt_do_encrypt_ex(const cyt_cipher_ctx* cipher_ctx, const uint8_t* in, uint32_t len,
                          uint8_t* out, uint32_t capacity)
{
    return crypt_ex(true, cipher_ctx, in, len, out, capacity);
}

int32_t cyt_do_decrypt_ex(const cyt_cipher_ctx* cipher_ctx, const uint8_t* in, uint32_t len,
                          uint8_t* out, uint32_t capacity)
{
    return crypt_ex(false, cipher_ctx, in, len, out, capacity);
}

// Any value but 0 turns the guard check on. Of the entry points here, cyt_do_encrypt and
// cyt_do_decrypt heed it; those with a start vector or a prepared key set do not. A call already
// running keeps the mode it began with.
void cyt_set_check_flag(int32_t flag)
{
    g_check_flag.store(flag, std::memory_order_relaxed);
}

}  // extern "C"
