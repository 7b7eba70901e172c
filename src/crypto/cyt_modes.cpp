/*
 * Encryption modes of the built-in ciphers. The generic path hands a whole
 * range to libcrypto's EVP interface with a context of its own per call; the
 * low-level path chains libcrypto's single-block functions itself. Both
 * paths check padding the same strict way, in constant time, so that a wrong
 * key or a damaged text fails alike whichever path runs.
 */
#include "crypto/cyt_modes.h"

#include <climits>
#include <cstring>

#include "crypto/cyt.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"

namespace {

// Gates the low-level path and the size arithmetic to the ciphers block_op can run. SM4 is not
// among them, so low_dispatch can serve it only through evp_run, and cyt_get_cipher_text_size
// handles it in a branch of its own.
bool is_block_algo(uint32_t algo)
{
    switch (algo) {
    case CYT_ALGO_DES:
    case CYT_ALGO_DESEDE:
    case CYT_ALGO_DESEDE_3KEY:
    case CYT_ALGO_AES128:
    case CYT_ALGO_AES192:
    case CYT_ALGO_AES256:
        return true;
    default:
        return false;
    }
}

/* Constant-time helpers over values below 2^31: each answers 0 or 1. */
inline uint32_t ct_lt(uint32_t a, uint32_t b)
{
    // The subtraction wraps when a < b and so sets the top bit: 3 - 5 gives 0xFFFFFFFE, and the
    // shift yields 1, while 5 - 3 gives 2 and yields 0. With a value of 2^31 or more the top bit
    // would no longer tell the order.
    return (a - b) >> 31;
}

inline uint32_t ct_nonzero(uint32_t x)
{
    // For a nonzero x either x or its two's complement negation has the top bit set; for 0 neither
    // has.
    return (x | (0u - x)) >> 31;
}

/* The pad count of a decrypted last block when 1 <= count <= block size and
   every pad byte holds the count, else 0. Every byte of the block is read
   whatever it holds, so the time taken does not tell where the check failed. */
uint32_t pad_count(const uint8_t* last_block, uint32_t block)
{
    uint32_t pad = last_block[block - 1];
    // Starts at 1 when the last byte is 0 or exceeds the block size, the two counts that no valid
    // padding can hold.
    uint32_t bad = (1u ^ ct_nonzero(pad)) | ct_lt(block, pad);
    // Walks back from the last byte. For a block of 8 ending in 03 03 03 the first three steps
    // compare against 3 and the other five are masked out by in_pad. An ending of 02 03 03 sets
    // bad at i = 2. The bound is the block, not the count, so even a count of 200 reads nothing
    // outside the block.
    for (uint32_t i = 0; i < block; ++i) {
        uint32_t in_pad = ct_lt(i, pad);
        bad |= in_pad & ct_nonzero(static_cast<uint32_t>(last_block[block - 1 - i]) ^ pad);
    }
    // With bad = 0 the mask is all ones and the count passes through; with bad = 1 the mask is 0
    // and so is the result. This needs bad to be exactly 0 or 1, which holds because every term
    // joined into it is 0 or 1.
    return pad & (bad - 1u);
}

// Runs one block through the key schedule already expanded in ks and returns 1, or 0 when the
// library, the needed function, the key set or the algorithm is missing. Input and output may be
// the same buffer, which feedback relies on. Neither pointer is checked here, and both must cover
// a whole block.
int32_t block_op(uint32_t algo, const uint8_t* in, uint8_t* out, const cyt_key_set* ks, bool enc)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr || ks == nullptr)
        return 0;
    // libcrypto declares the schedule parameter without const although it only reads it, hence the
    // cast.
    auto* des = const_cast<cyt_des_key_schedule*>(ks->u.des);
    switch (algo) {
    case CYT_ALGO_DES:
        if (lib->DES_ecb_encrypt == nullptr)
            return 0;
        lib->DES_ecb_encrypt(in, out, &des[0], enc ? 1 : 0);
        return 1;
    case CYT_ALGO_DESEDE:
    case CYT_ALGO_DESEDE_3KEY: {
        if (lib->DES_ecb_encrypt == nullptr)
            return 0;
        /* Encrypt-decrypt-encrypt; a two-key set holds the first schedule
           again in the third place. */
        uint8_t a[8], b[8];
        if (enc) {
            lib->DES_ecb_encrypt(in, a, &des[0], 1);
            lib->DES_ecb_encrypt(a, b, &des[1], 0);
            lib->DES_ecb_encrypt(b, out, &des[2], 1);
        } else {
            // Decryption undoes the three steps in reverse order, so the schedules run 2, 1, 0 and
            // each direction flag is flipped. The DES schedules themselves serve both directions.
            lib->DES_ecb_encrypt(in, a, &des[2], 0);
            lib->DES_ecb_encrypt(a, b, &des[1], 1);
            lib->DES_ecb_encrypt(b, out, &des[0], 0);
        }
        // The half-way blocks are derived from the key and the text, so they are not left on the
        // stack.
        cyt_wipe(a, sizeof a);
        cyt_wipe(b, sizeof b);
        return 1;
    }
    case CYT_ALGO_AES128:
    case CYT_ALGO_AES192:
    case CYT_ALGO_AES256:
        if (lib->AES_ecb_encrypt == nullptr)
            return 0;
        // libcrypto expands AES keys differently for encryption and decryption. The schedule in ks
        // must therefore have been built for the direction asked for here; the flag alone does not
        // convert it.
        lib->AES_ecb_encrypt(in, out, &ks->u.aes, enc ? 1 : 0);
        return 1;
    default:
        return 0;
    }
}

/* ECB and CBC encryption, with padding or without. */
int32_t chain_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                      uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv, bool pad)
{
    uint32_t block = cyt_get_block_size(algo);
    if (block == 0 || in == nullptr || out == nullptr || out_len == nullptr || ks == nullptr)
        return 0;
    if (!pad && len % block != 0)
        return 0;
    // Padding adds up to one block, so this keeps total from wrapping around 32 bits.
    if (pad && len > UINT32_MAX - block)
        return 0;
    uint8_t prev[CYT_MAX_BLOCK], x[CYT_MAX_BLOCK];
    if (iv != nullptr)
        std::memcpy(prev, iv, block);
    uint32_t full = len - len % block;
    int32_t ok = 1;
    for (uint32_t off = 0; off < full && ok; off += block) {
        std::memcpy(x, in + off, block);
        if (iv != nullptr)
            for (uint32_t i = 0; i < block; ++i)
                x[i] ^= prev[i];
        ok = block_op(algo, x, out + off, ks, true);
        // CBC mixes the cipher block just written into the next plain block, so prev must be taken
        // after block_op.
        if (iv != nullptr)
            std::memcpy(prev, out + off, block);
    }
    uint32_t total = full;
    // Padding is added even when nothing is left over, since decryption always expects a count.
    // With a block of 16, a length of 20 leaves rest = 4 and fill = 12 and gives 32 bytes; a
    // length of 16 leaves rest = 0 and fill = 16 and also gives 32; an empty input gives one block
    // of padding.
    if (ok && pad) {
        uint32_t rest = len - full;
        uint8_t fill = static_cast<uint8_t>(block - rest);
        std::memcpy(x, in + full, rest);
        // The fill value is both the byte written and the number of bytes, which is the form
        // pad_count verifies.
        std::memset(x + rest, fill, fill);
        if (iv != nullptr)
            for (uint32_t i = 0; i < block; ++i)
                x[i] ^= prev[i];
        ok = block_op(algo, x, out + full, ks, true);
        total += block;
    }
    cyt_wipe(x, sizeof x);
    cyt_wipe(prev, sizeof prev);
    if (!ok)
        return 0;
    *out_len = total;
    return 1;
}

/* ECB and CBC decryption; each cipher block is saved before its plain block
   is written, so that input and output may be one buffer. */
int32_t chain_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                      uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv, bool pad)
{
    uint32_t block = cyt_get_block_size(algo);
    if (block == 0 || in == nullptr || out == nullptr || out_len == nullptr || ks == nullptr)
        return 0;
    // Cipher text comes in whole blocks, and padded text has at least one, because encryption adds
    // a block even to empty input. The second test also keeps the last-block address taken below
    // from falling before the buffer.
    if (len % block != 0 || (pad && len == 0))
        return 0;
    uint8_t prev[CYT_MAX_BLOCK], saved[CYT_MAX_BLOCK], x[CYT_MAX_BLOCK];
    if (iv != nullptr)
        std::memcpy(prev, iv, block);
    int32_t ok = 1;
    for (uint32_t off = 0; off < len && ok; off += block) {
        std::memcpy(saved, in + off, block);
        ok = block_op(algo, saved, x, ks, false);
        if (iv != nullptr) {
            // The XOR uses the previous cipher block, or the IV for the first one. Only then does
            // the current cipher block, kept in saved, become prev for the next round.
            for (uint32_t i = 0; i < block; ++i)
                x[i] ^= prev[i];
            std::memcpy(prev, saved, block);
        }
        std::memcpy(out + off, x, block);
    }
    cyt_wipe(x, sizeof x);
    cyt_wipe(prev, sizeof prev);
    cyt_wipe(saved, sizeof saved);
    if (!ok)
        return 0;
    if (!pad) {
        *out_len = len;
        return 1;
    }
    // A length of 32 whose last block ends in five bytes of 05 gives count = 5 and *out_len = 27.
    // When the padding is rejected, *out_len is put back to the full length and the result is 0,
    // so callers must go by the result and not by the length.
    uint32_t count = pad_count(out + len - block, block);
    *out_len = len - count;
    if (count == 0) {
        *out_len = len;
        return 0;
    }
    return 1;
}

/* Full-block feedback and output feedback: one register, refreshed by a
   block encryption whenever its bytes are used up. */
int32_t feedback(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                 const cyt_key_set* ks, const uint8_t* iv, bool cfb, bool enc)
{
    uint32_t block = cyt_get_block_size(algo);
    if (block == 0 || in == nullptr || out == nullptr || ks == nullptr || iv == nullptr)
        return 0;
    uint8_t reg[CYT_MAX_BLOCK];
    std::memcpy(reg, iv, block);
    uint32_t n = 0;
    int32_t ok = 1;
    for (uint32_t i = 0; i < len && ok; ++i) {
        // A fresh key stream block is made only when one is needed: 20 bytes with a block of 16
        // take two encryptions, at i = 0 and i = 16, and the last one lends just four bytes.
        if (n == 0)
            ok = block_op(algo, reg, reg, ks, true);
        // The input byte is read before the output byte is written, so both may share one buffer.
        uint8_t p = in[i];
        uint8_t c = static_cast<uint8_t>(p ^ reg[n]);
        // In CFB the used register byte is replaced by the cipher byte, which is the output when
        // encrypting and the input when decrypting; after a block the register holds the last
        // cipher block. In OFB it keeps the key stream, which is then encrypted again.
        if (cfb)
            reg[n] = enc ? c : p;
        out[i] = c;
        n = (n + 1) % block;
    }
    cyt_wipe(reg, sizeof reg);
    return ok;
}

// All entry points are required together, so evp_run can call any of them, including the free,
// without further checks once it has created a context.
bool lib_has_generic(const cyt_lib* lib)
{
    return lib != nullptr && lib->EVP_CIPHER_CTX_new != nullptr &&
           lib->EVP_CIPHER_CTX_free != nullptr && lib->EVP_CIPHER_CTX_set_padding != nullptr &&
           lib->EVP_EncryptInit_ex != nullptr && lib->EVP_EncryptUpdate != nullptr &&
           lib->EVP_EncryptFinal_ex != nullptr && lib->EVP_DecryptInit_ex != nullptr &&
           lib->EVP_DecryptUpdate != nullptr && lib->EVP_DecryptFinal_ex != nullptr;
}

/* The generic path. Padded decryption runs with libcrypto's padding off and
   checks the padding here, the same way as the low-level path does. */
int32_t evp_run(bool enc, uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv)
{
    // The EVP update functions take a signed int length, so anything longer is refused before the
    // cast.
    if (ks == nullptr || in == nullptr || out == nullptr || out_len == nullptr || len > INT_MAX)
        return 0;
    const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
    const void* cipher = cyt_evp_get_cipher(id);
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (row == nullptr || cipher == nullptr || !lib_has_generic(lib))
        return 0;
    // Only these two modes carry padding. CFB and OFB rows set neither flag and leave libcrypto's
    // setting alone, as it has no effect on stream-like modes.
    bool padded = row->work_mode == CYT_MODE_ECB || row->work_mode == CYT_MODE_CBC;
    bool nopad = row->work_mode == CYT_MODE_CBC_NOPAD || row->work_mode == CYT_MODE_ECB_NOPAD;
    void* ctx = lib->EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return 0;
    if (iv == nullptr)
        iv = cyt_get_default_iv();
    int n1 = 0, n2 = 0;
    bool ok;
    if (enc) {
        // The order of the chain matters: the padding switch comes after init, as libcrypto
        // requires, and the final call writes right behind the n1 bytes of the update. Padded
        // encryption leaves libcrypto's padding on, which is its default and has the same form as
        // chain_encrypt's.
        ok = lib->EVP_EncryptInit_ex(ctx, cipher, nullptr, ks->u.evp.key, iv) == 1 &&
             (!nopad || lib->EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) &&
             lib->EVP_EncryptUpdate(ctx, out, &n1, in, static_cast<int>(len)) == 1 &&
             lib->EVP_EncryptFinal_ex(ctx, out + n1, &n2) == 1;
    } else {
        // With padding off libcrypto hands over the last block complete, pad bytes included, so
        // out needs room for the full input length and not just for the plain text.
        ok = lib->EVP_DecryptInit_ex(ctx, cipher, nullptr, ks->u.evp.key, iv) == 1 &&
             (!(nopad || padded) || lib->EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) &&
             lib->EVP_DecryptUpdate(ctx, out, &n1, in, static_cast<int>(len)) == 1 &&
             lib->EVP_DecryptFinal_ex(ctx, out + n1, &n2) == 1;
    }
    // The context holds the expanded key. It is released, and cleared by libcrypto, before the
    // outcome is looked at, so no return below can leak it.
    lib->EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return 0;
    uint32_t total = static_cast<uint32_t>(n1) + static_cast<uint32_t>(n2);
    if (!enc && padded) {
        uint32_t block = row->block_size;
        // pad_count reads a whole block ending at total, so total must be a nonzero multiple of
        // the block.
        if (total == 0 || block == 0 || block > CYT_MAX_BLOCK || total % block != 0)
            return 0;
        uint32_t count = pad_count(out + total - block, block);
        if (count == 0) {
            *out_len = total;
            return 0;
        }
        total -= count;
    }
    *out_len = total;
    return 1;
}

// Chooses the path for one call. The generic one runs when it is switched on and supports the id;
// otherwise the id is split into algorithm and mode parts for the functions below. The two paths
// read different forms of the key set, raw key bytes in evp_run and expanded schedules here, so ks
// must have been prepared for the path that will run.
int32_t low_dispatch(bool enc, uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                     uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv)
{
    if (ks == nullptr)
        return 0;
    if (cyt_get_enc_type() == CYT_ENC_GENERIC && cyt_cipher_is_supported(id))
        return evp_run(enc, id, in, len, out, out_len, ks, iv);
    // The CBC and feedback functions refuse a null IV, so the default is filled in first; evp_run
    // does this for itself.
    if (iv == nullptr)
        iv = cyt_get_default_iv();
    uint32_t algo = id & CYT_ALGO_MASK;
    uint32_t mode = id & CYT_MODE_MASK;
    if (is_block_algo(algo)) {
        int32_t ok;
        switch (mode) {
        case CYT_MODE_ECB:
            return enc ? cyt_ecb_encrypt(algo, in, len, out, out_len, ks)
                       : cyt_ecb_decrypt(algo, in, len, out, out_len, ks);
        case CYT_MODE_ECB_NOPAD:
            return enc ? cyt_ecb_encrypt_nopad(algo, in, len, out, out_len, ks)
                       : cyt_ecb_decrypt_nopad(algo, in, len, out, out_len, ks);
        case CYT_MODE_CBC:
            return enc ? cyt_cbc_encrypt(algo, in, len, out, out_len, ks, iv)
                       : cyt_cbc_decrypt(algo, in, len, out, out_len, ks, iv);
        case CYT_MODE_CBC_NOPAD:
            return enc ? cyt_cbc_encrypt_nopad(algo, in, len, out, out_len, ks, iv)
                       : cyt_cbc_decrypt_nopad(algo, in, len, out, out_len, ks, iv);
        case CYT_MODE_CFB:
            ok = enc ? cyt_cfb_encrypt(algo, in, len, out, ks, iv)
                     : cyt_cfb_decrypt(algo, in, len, out, ks, iv);
            break;
        case CYT_MODE_OFB:
            ok = enc ? cyt_ofb_encrypt(algo, in, len, out, ks, iv)
                     : cyt_ofb_decrypt(algo, in, len, out, ks, iv);
            break;
        // The one-bit and eight-bit CFB modes end here too, since feedback only works with
        // whole-block feedback.
        default:
            return 0;
        }
        // The feedback functions have no length parameter to fill, so it is set here. For these
        // modes out_len may be null, unlike for ECB, CBC and RC4.
        if (ok && out_len != nullptr)
            *out_len = len;
        return ok;
    }
    if (algo == CYT_ALGO_RC4) {
        const cyt_lib* lib = cyt_get_ssl_lib();
        if (lib == nullptr || lib->RC4 == nullptr || in == nullptr || out == nullptr ||
            out_len == nullptr || *out_len < len)
            return 0;
        // RC4 applies the same XOR in both directions, so enc plays no part. The call moves the
        // state in ks forward: a second call with the same key set continues the key stream
        // instead of restarting it, and decryption must start from a state equal to the one
        // encryption started from.
        lib->RC4(&ks->u.rc4, len, in, out);
        *out_len = len;
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

// Expects the algorithm part alone; an id with mode bits set falls to 0, which the chaining
// functions treat as an unsupported cipher.
uint32_t cyt_get_block_size(uint32_t algo)
{
    switch (algo) {
    case CYT_ALGO_DES:
    case CYT_ALGO_DESEDE:
    case CYT_ALGO_DESEDE_3KEY:
        return 8;
    case CYT_ALGO_AES128:
    case CYT_ALGO_AES192:
    case CYT_ALGO_AES256:
        return 16;
    default:
        return 0;
    }
}

// The triple DES sizes are multiples of the 8-byte DES key: 16 for two keys, 24 for three.
uint32_t cyt_get_key_size(uint32_t id)
{
    switch (id & CYT_ALGO_MASK) {
    case CYT_ALGO_DES:
        return 8;
    case CYT_ALGO_DESEDE:
    case CYT_ALGO_AES128:
    case CYT_ALGO_RC4:
        return 16;
    case CYT_ALGO_AES192:
    case CYT_ALGO_DESEDE_3KEY:
        return 24;
    case CYT_ALGO_AES256:
        return 32;
    default:
        return 0;
    }
}

const void* cyt_evp_get_cipher(uint32_t id)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr)
        return nullptr;
    using getter = const void* (*)(void);
    getter g = nullptr;
    // Padded and unpadded ids share a cipher, because padding is a setting of the context that
    // evp_run makes. Single DES and RC4 have no case and yield null, which makes evp_run refuse
    // them. For DES, cfb64 is feedback of the full 8-byte block, as cfb128 is for the 16-byte
    // ciphers.
    switch (id) {
    case CYT_SM4_ECB: case CYT_SM4_ECB_NOPAD: g = lib->EVP_sm4_ecb; break;
    case CYT_SM4_CBC: case CYT_SM4_CBC_NOPAD: g = lib->EVP_sm4_cbc; break;
    case CYT_SM4_CFB: g = lib->EVP_sm4_cfb128; break;
    case CYT_SM4_OFB: g = lib->EVP_sm4_ofb; break;
    case CYT_DESEDE_ECB: case CYT_DESEDE_ECB_NOPAD: g = lib->EVP_des_ede_ecb; break;
    case CYT_DESEDE_CBC: case CYT_DESEDE_CBC_NOPAD: g = lib->EVP_des_ede_cbc; break;
    case CYT_DESEDE_CFB: g = lib->EVP_des_ede_cfb64; break;
    case CYT_DESEDE_OFB: g = lib->EVP_des_ede_ofb; break;
    case CYT_DESEDE_3KEY_ECB: case CYT_DESEDE_3KEY_ECB_NOPAD: g = lib->EVP_des_ede3_ecb; break;
    case CYT_DESEDE_3KEY_CBC: case CYT_DESEDE_3KEY_CBC_NOPAD: g = lib->EVP_des_ede3_cbc; break;
    case CYT_DESEDE_3KEY_CFB: g = lib->EVP_des_ede3_cfb64; break;
    case CYT_DESEDE_3KEY_OFB: g = lib->EVP_des_ede3_ofb; break;
    case CYT_AES128_ECB: case CYT_AES128_ECB_NOPAD: g = lib->EVP_aes_128_ecb; break;
    case CYT_AES192_ECB: case CYT_AES192_ECB_NOPAD: g = lib->EVP_aes_192_ecb; break;
    case CYT_AES256_ECB: case CYT_AES256_ECB_NOPAD: g = lib->EVP_aes_256_ecb; break;
    case CYT_AES128_CBC: case CYT_AES128_CBC_NOPAD: g = lib->EVP_aes_128_cbc; break;
    case CYT_AES192_CBC: case CYT_AES192_CBC_NOPAD: g = lib->EVP_aes_192_cbc; break;
    case CYT_AES256_CBC: case CYT_AES256_CBC_NOPAD: g = lib->EVP_aes_256_cbc; break;
    case CYT_AES128_CFB: g = lib->EVP_aes_128_cfb128; break;
    case CYT_AES192_CFB: g = lib->EVP_aes_192_cfb128; break;
    case CYT_AES256_CFB: g = lib->EVP_aes_256_cfb128; break;
    case CYT_AES128_CFB1: g = lib->EVP_aes_128_cfb1; break;
    case CYT_AES192_CFB1: g = lib->EVP_aes_192_cfb1; break;
    case CYT_AES256_CFB1: g = lib->EVP_aes_256_cfb1; break;
    case CYT_AES128_CFB8: g = lib->EVP_aes_128_cfb8; break;
    case CYT_AES192_CFB8: g = lib->EVP_aes_192_cfb8; break;
    case CYT_AES256_CFB8: g = lib->EVP_aes_256_cfb8; break;
    case CYT_AES128_OFB: g = lib->EVP_aes_128_ofb; break;
    case CYT_AES192_OFB: g = lib->EVP_aes_192_ofb; break;
    case CYT_AES256_OFB: g = lib->EVP_aes_256_ofb; break;
    default: break;
    }
    // A getter that the loaded libcrypto lacks is null and is reported like an unknown id. The
    // returned cipher belongs to libcrypto and is not to be freed.
    return g != nullptr ? g() : nullptr;
}

int32_t cyt_encrypt_single_block(uint32_t algo, const uint8_t* in, uint8_t* out,
                                 const cyt_key_set* ks)
{
    return block_op(algo, in, out, ks, true);
}

int32_t cyt_decrypt_single_block(uint32_t algo, const uint8_t* in, uint8_t* out,
                                 const cyt_key_set* ks)
{
    return block_op(algo, in, out, ks, false);
}

// The null IV passed on is what makes the chaining function skip the XOR and work as ECB.
int32_t cyt_ecb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks)
{
    return chain_encrypt(algo, in, len, out, out_len, ks, nullptr, true);
}

int32_t cyt_ecb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks)
{
    return chain_decrypt(algo, in, len, out, out_len, ks, nullptr, true);
}

int32_t cyt_ecb_encrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks)
{
    return chain_encrypt(algo, in, len, out, out_len, ks, nullptr, false);
}

int32_t cyt_ecb_decrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks)
{
    return chain_decrypt(algo, in, len, out, out_len, ks, nullptr, false);
}

// A null IV must be stopped here, since chain_encrypt would take it as a request for ECB and
// quietly drop the chaining. The other CBC wrappers guard against the same.
int32_t cyt_cbc_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv)
{
    return iv != nullptr && chain_encrypt(algo, in, len, out, out_len, ks, iv, true);
}

int32_t cyt_cbc_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv)
{
    return iv != nullptr && chain_decrypt(algo, in, len, out, out_len, ks, iv, true);
}

int32_t cyt_cbc_encrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv)
{
    return iv != nullptr && chain_encrypt(algo, in, len, out, out_len, ks, iv, false);
}

int32_t cyt_cbc_decrypt_nopad(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                              uint32_t* out_len, const cyt_key_set* ks, const uint8_t* iv)
{
    return iv != nullptr && chain_decrypt(algo, in, len, out, out_len, ks, iv, false);
}

int32_t cyt_cfb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv)
{
    return feedback(algo, in, len, out, ks, iv, true, true);
}

// Needs the same encryption schedule as cyt_cfb_encrypt; only the choice of the byte fed back
// differs.
int32_t cyt_cfb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv)
{
    return feedback(algo, in, len, out, ks, iv, true, false);
}

int32_t cyt_ofb_encrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv)
{
    return feedback(algo, in, len, out, ks, iv, false, true);
}

// Does exactly what cyt_ofb_encrypt does, since feedback looks at the direction only for CFB.
int32_t cyt_ofb_decrypt(uint32_t algo, const uint8_t* in, uint32_t len, uint8_t* out,
                        const cyt_key_set* ks, const uint8_t* iv)
{
    return feedback(algo, in, len, out, ks, iv, false, false);
}

int32_t cyt_encrypt_low(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv)
{
    return low_dispatch(true, id, in, len, out, out_len, ks, iv);
}

int32_t cyt_decrypt_low(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                        uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv)
{
    return low_dispatch(false, id, in, len, out, out_len, ks, iv);
}

// Goes to the generic path whatever the configured encryption type is, so ks must hold the raw key
// form.
int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                            uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv)
{
    return evp_run(true, id, in, len, out, out_len, ks, iv);
}

int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t len, uint8_t* out,
                            uint32_t* out_len, cyt_key_set* ks, const uint8_t* iv)
{
    return evp_run(false, id, in, len, out, out_len, ks, iv);
}

}  // extern "C"

namespace {

/* The key goes through the generic-path form, which reads at most the
   key's own length and zero-fills the rest of what the cipher needs. */
int32_t do_evp(bool enc, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
               uint32_t len, uint8_t* out)
{
    cyt_key_set ks;
    // The result starts as failure because 0 is a valid length, as for an empty plain text.
    int32_t result = -1;
    uint32_t out_len = 0;
    // One key setup serves both directions, as the raw key is expanded only inside libcrypto's
    // init call. The limit matters for padded encryption: a length of 2147483647 passes evp_run
    // but grows to 2147483648, which a signed result cannot hold.
    if (cyt_encrypt_init_evp(id, key, key_len, &ks) &&
        evp_run(enc, id, in, len, out, &out_len, &ks, nullptr) && out_len <= INT_MAX)
        result = static_cast<int32_t>(out_len);
    // Runs on failure as well, because the key bytes may already have been copied in.
    cyt_wipe(&ks, sizeof ks);
    return result;
}

}  // namespace

extern "C" {

// The pool argument is ignored. No output capacity is passed, so out must have at least the room
// that cyt_get_cipher_text_size gives for the same id and length.
int32_t cyt_do_encrypt_evp(mem_ctx* /*ctx*/, uint32_t id, const uint8_t* key, uint32_t key_len,
                           const uint8_t* in, uint32_t len, uint8_t* out)
{
    return do_evp(true, id, key, key_len, in, len, out);
}

// out must have room for len bytes even though the result may be shorter, because padding is
// removed only after everything has been decrypted into it.
int32_t cyt_do_decrypt_evp(mem_ctx* /*ctx*/, uint32_t id, const uint8_t* key, uint32_t key_len,
                           const uint8_t* in, uint32_t len, uint8_t* out)
{
    return do_evp(false, id, key, key_len, in, len, out);
}

int32_t cyt_get_cipher_text_size(uint32_t id, uint32_t len)
{
    // External ciphers compute their own size; one that provides no such function gives -1.
    if (id >= CYT_EXTERNAL_ID_MIN) {
        auto size_fn = reinterpret_cast<cyt_ext_text_size_fn>(
            cyt_ext_func(cyt_ext_row_of(id), CYT_EXT_CIPHER_GET_CIPHER_TEXT_SIZE));
        return size_fn != nullptr ? size_fn(id, 0, len) : -1;
    }
    // Sizes are computed in 64 bits so that adding a block to a length near the 32-bit limit does
    // not wrap; the range is checked once at the end.
    uint64_t n = len;
    uint64_t size;
    uint32_t algo = id & CYT_ALGO_MASK;
    uint32_t mode = id & CYT_MODE_MASK;
    if (is_block_algo(algo)) {
        uint32_t block = cyt_get_block_size(algo);
        switch (mode) {
        case CYT_MODE_ECB:
        case CYT_MODE_CBC:
            // Rounds down to whole blocks and adds one, matching chain_encrypt: with a block of
            // 16, 20 becomes 32, 16 becomes 32 and 0 becomes 16.
            size = n - n % block + block;
            break;
        case CYT_MODE_CFB:
        case CYT_MODE_CFB1:
        case CYT_MODE_CFB8:
        case CYT_MODE_OFB:
        case CYT_MODE_CBC_NOPAD:
        case CYT_MODE_ECB_NOPAD:
            // Unpadded modes give the length back even when it is not a whole number of blocks,
            // although chain_encrypt refuses such input.
            size = n;
            break;
        default:
            return -1;
        }
    } else if (algo == CYT_ALGO_RC4) {
        size = n;
    } else if (algo == 0) {
        // These ids have no algorithm part to switch on, so the whole id is matched and the block
        // size of 16 is written out.
        switch (id) {
        case CYT_SM4_ECB:
        case CYT_SM4_CBC:
            size = n - n % 16 + 16;
            break;
        case CYT_SM4_CFB:
        case CYT_SM4_OFB:
        case CYT_SM4_CBC_NOPAD:
        case CYT_SM4_ECB_NOPAD:
            size = n;
            break;
        default:
            return -1;
        }
    } else {
        return -1;
    }
    return size <= INT_MAX ? static_cast<int32_t>(size) : -1;
}

// Adds the digest length and, for flag 'M', 4 more bytes to the cipher-text size. For 20 bytes
// under AES in CBC mode with SHA-256 and 'M' this is 32 + 32 + 4 = 68. An unknown hash id adds
// nothing and is not an error, whereas an unknown cipher gives -1.
int32_t cyt_get_cipher_hash_col_size(uint32_t cipher_id, uint32_t hash_id, uint32_t len,
                                     char flag)
{
    int32_t text = cyt_get_cipher_text_size(cipher_id, len);
    if (text < 0)
        return -1;
    uint64_t size = static_cast<uint64_t>(text);
    switch (hash_id) {
    case CYT_SHA512: size += 64; break;
    case CYT_SHA256: case CYT_SM3: size += 32; break;
    case CYT_SHA384: size += 48; break;
    case CYT_SHA224: size += 28; break;
    case CYT_MD5: size += 16; break;
    case CYT_SHA1: size += 20; break;
    default:
        if (hash_id >= CYT_EXTERNAL_ID_MIN && hash_id != UINT32_MAX && cyt_external_loaded()) {
            const cyt_cipher_info* row = cyt_find_cipher_by_id(hash_id);
            if (row != nullptr)
                size += row->key_size;
        }
        break;
    }
    if (flag == 'M')
        size += 4;
    return size <= INT_MAX ? static_cast<int32_t>(size) : -1;
}

// When the first byte of lob is 1, the first 13 bytes are left out of the cipher and hash
// calculation and added back afterwards. With the settings of the 68-byte example, a length of 33
// gives 33 - 13 = 20, then 68, then 81. The first byte is read before len is examined, so a
// non-null lob must have at least one byte.
int32_t cyt_get_lob_size(uint32_t cipher_id, uint32_t hash_id, uint32_t len, const uint8_t* lob,
                         char flag)
{
    constexpr uint32_t kClear = 13;
    if (lob != nullptr && lob[0] == 1) {
        if (len < kClear)
            return -1;
        int32_t stored = cyt_get_cipher_hash_col_size(cipher_id, hash_id, len - kClear, flag);
        // Compares against the limit less 13, so that the signed addition below cannot overflow.
        if (stored < 0 || stored > INT_MAX - static_cast<int32_t>(kClear))
            return -1;
        return stored + static_cast<int32_t>(kClear);
    }
    // With a null lob or another first byte, neither padding nor digest is counted, and the cipher
    // and hash ids are not looked at.
    uint64_t size = static_cast<uint64_t>(len) + (flag == 'M' ? 4 : 0);
    return size <= INT_MAX ? static_cast<int32_t>(size) : -1;
}

}  // extern "C"
