/*
 * Cipher name and suitability checks for a host: name lookups with the
 * kind and size rules of each use, the limits on external rows, and the
 * block check that runs a test pattern through a cipher chosen for pages
 * or values. A failed check of the configured page cipher stops the
 * process, since nothing encrypted under it could be read back.
 */
#include "crypto/cyt_check.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/console.h"
#include "base/halt.h"
#include "base/text_util.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_modes.h"
#include "crypto/cyt_objkey.h"

namespace {

constexpr uint32_t kNameLimit = 256;
// Size of each of the three text areas on the stack in cyt_check_block_algrorithm; check_limits
// and check_slice refuse a cipher whose test output would not fit.
constexpr uint32_t kWorkArea = 1024;
constexpr uint32_t kSliceTest = 512;
// Passed as the capacity of a key area of CYT_KEY_AREA bytes, so it must not exceed that size.
constexpr uint32_t kKeyIdCapacity = 128;

/* The row of a name with blanks trimmed, when its key (or digest) fits. */
const cyt_cipher_info* row_of_name(const char* name, uint32_t available)
{
    if (name == nullptr)
        return nullptr;
    const size_t n = std::strlen(name);
    // At most 255 characters pass, which leaves room for the terminating zero in trimmed. The
    // limit applies before trimming, so a short name with very many blanks is refused too.
    if (n >= kNameLimit)
        return nullptr;
    char trimmed[kNameLimit];
    uint32_t length = 0;
    utl_trunc_str_ex(name, trimmed, static_cast<uint32_t>(n), &length);
    if (length == 0 || length > CYT_NAME_MAX)
        return nullptr;
    const cyt_cipher_info* row = cyt_find_cipher_by_name(trimmed);
    // An exact fit is enough: a row of key size 32 passes with 32 bytes available and not with 16.
    // For hash rows the same field holds the digest size.
    return row != nullptr && row->key_size <= available ? row : nullptr;
}

bool mode_in(const cyt_cipher_info* row, std::initializer_list<uint8_t> modes)
{
    for (uint8_t m : modes)
        if (row->work_mode == m)
            return true;
    return false;
}

/* The limits of the slice-size branch; 0 or -2165. */
int32_t check_slice(const cyt_cipher_info* row, uint32_t id, uint32_t slice_size)
{
    if (row->work_mode == CYT_MODE_TRANS) {
        aq_fprintf_inner(stderr, "%s can not be used\n", row->name);
        return CYT_ERR_SEMANTIC;
    }
    // The extension must leave room for text, so equality is refused as well: an extension of 16
    // needs a slice of at least 17.
    if (slice_size <= row->extend_size) {
        aq_fprintf_inner(stderr,
                         "Because the extension length(%d) of the algorithm is greater than the "
                         "page slice size, the encryption algorithm %s can not be used.\n",
                         static_cast<int>(row->extend_size), row->name);
        return CYT_ERR_SEMANTIC;
    }
    // A negative size is an error from the lookup, and is tested before the cast would turn it
    // into a huge number.
    int32_t text = cyt_get_cipher_text_size(id, kSliceTest);
    if (text < 0 || static_cast<uint32_t>(text) > kWorkArea)
        return CYT_ERR_SEMANTIC;
    return 0;
}

/* The limits before the test; 0 with the test length, or the answer. */
int32_t check_limits(const cyt_cipher_info* row, uint32_t id, uint32_t slice_size,
                     int32_t no_extension, uint32_t* test_len)
{
    const uint32_t block = row->block_size;
    // One full block is the probe for padding. A cipher that turns 16 bytes into 32 grows; one
    // that gives back 16 does not. An error result differs from the block size too, so it also
    // counts as growing.
    const int32_t one_block = cyt_get_cipher_text_size(id, block);
    const bool grows = one_block != static_cast<int32_t>(block);
    // A slice size of 0 has limits of its own and returns from inside this branch; the checks
    // further down are for sliced pages only.
    if (slice_size == 0) {
        if (grows && block > CYT_MAX_BLOCK) {
            aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max block size is %d.\n",
                             row->name, static_cast<int>(CYT_MAX_BLOCK));
            return CYT_ERR_SEMANTIC;
        }
        // The extension may be as large as one block; a row with block size 0 is allowed 4 bytes.
        const uint32_t extend_limit = block == 0 ? 4 : block;
        if (row->extend_size > extend_limit) {
            aq_fprintf_inner(stderr,
                             "%s can not be used, corresponding algorithm max extend size is %d.\n",
                             row->name, static_cast<int>(extend_limit));
            return CYT_ERR_SEMANTIC;
        }
        if (row->work_mode == CYT_MODE_EXTKEY) {
            aq_fprintf_inner(stderr,
                             "%s can not be used for its work_mode is WORK_MODE_EXTKEY and "
                             "slice_size is 0.\n",
                             row->name);
            return CYT_ERR_SEMANTIC;
        }
        *test_len = cyt_cipher_is_nopad(row) ? 496 : 508;
        // The unpadded length, 496, is 31 whole blocks of 16. The other, 508, leaves 12 bytes
        // over, so a padding cipher with such blocks has to fill up its last one.
        int32_t text = cyt_get_cipher_text_size(id, *test_len);
        if (text < 0 || static_cast<uint32_t>(text) > kWorkArea)
            return CYT_ERR_SEMANTIC;
        return 0;
    }
    // With no room for an extension the cipher text must be exactly as long as the plain text. ECB
    // and CBC are refused here whatever the probe said, and so is a row that has an extension when
    // no_extension is 1.
    if (row->extend_size == 0 || no_extension == 1) {
        if (mode_in(row, {CYT_MODE_ECB, CYT_MODE_CBC}) || grows || row->extend_size != 0) {
            aq_fprintf_inner(stderr,
                             "Because the cipher text length is not equal to plain text length "
                             "and the extension length of the algorithm is 0,the encryption "
                             "algorithm %s cannot be used.\n",
                             row->name);
            return CYT_ERR_MUST_NOPAD;
        }
    }
    // Larger blocks are left to the three modes listed, and EXTKEY among them is held to 64.
    if (block > CYT_MAX_BLOCK) {
        if (!mode_in(row, {CYT_MODE_EXTKEY, CYT_MODE_STOREKEY, CYT_MODE_KWMM})) {
            aq_fprintf_inner(stderr,
                             "%s can not be used, because corresponding algorithm max block size "
                             "is %d.\n",
                             row->name, static_cast<int>(CYT_MAX_BLOCK));
            return CYT_ERR_SEMANTIC;
        }
        if (row->work_mode == CYT_MODE_EXTKEY && block > 64) {
            aq_fprintf_inner(stderr, "%s can not be used, because block size must be less than %d\n",
                             row->name, 64);
            return CYT_ERR_SEMANTIC;
        }
    }
    // Runs after the mode and block limits, so their more specific messages and codes come first.
    int32_t rc = check_slice(row, id, slice_size);
    if (rc != 0)
        return rc;
    *test_len = kSliceTest;
    return 0;
}

// The bytes run 0 to 255 and start again, so text that comes back shifted by less than 256 bytes
// does not compare equal.
void fill_pattern(uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i % 256);
}

}  // namespace

extern "C" {

// Accepts encrypting rows only, and those without padding only if nopad_allowed is set. The
// outputs are optional and are written only on success, so after a 0 the caller's values are
// unchanged.
int32_t cyt_check_encrypt_name_low(const char* name, uint32_t key_len, uint32_t* id,
                                   uint32_t* extend_size, int32_t nopad_allowed)
{
    const cyt_cipher_info* row = row_of_name(name, key_len);
    if (row == nullptr || !cyt_cipher_is_encrypt(row) || (!nopad_allowed && cyt_cipher_is_nopad(row)))
        return 0;
    if (id != nullptr)
        *id = row->id;
    if (extend_size != nullptr)
        *extend_size = row->extend_size;
    return 1;
}

int32_t cyt_check_encrypt_name(const char* name, uint32_t key_len, uint32_t* id)
{
    return cyt_check_encrypt_name_low(name, key_len, id, nullptr, 0);
}

// Stricter than cyt_check_encrypt_name: the four modes listed are refused as well as rows without
// padding.
int32_t cyt_check_external_encrypt_name(const char* name, uint32_t key_len, uint32_t* id)
{
    const cyt_cipher_info* row = row_of_name(name, key_len);
    if (row == nullptr || !cyt_cipher_is_encrypt(row) || cyt_cipher_is_nopad(row) ||
        mode_in(row, {CYT_MODE_STOREKEY, CYT_MODE_TRANS, CYT_MODE_UPDATE_KEY, CYT_MODE_KWMM}))
        return 0;
    if (id != nullptr)
        *id = row->id;
    return 1;
}

// Takes plain hashes and HMAC rows alike. digest_len is the room the caller has, and a digest of
// exactly that size fits.
int32_t cyt_check_hash_name(const char* name, uint32_t digest_len, uint32_t* id,
                            uint32_t* digest_size)
{
    const cyt_cipher_info* row = row_of_name(name, digest_len);
    if (row == nullptr || !(cyt_cipher_is_hash(row) || cyt_cipher_is_hmac(row)))
        return 0;
    if (id != nullptr)
        *id = row->id;
    if (digest_size != nullptr)
        *digest_size = row->key_size;
    return 1;
}

// Returns 0 for a null row and for kinds other than block and stream, so only those two are
// limited here.
int32_t cyt_check_external_encryption_algrorithm(mem_ctx* ctx, const cyt_cipher_info* row)
{
    (void)ctx;
    if (row == nullptr)
        return 0;
    bool fails = false;
    if (row->kind == CYT_KIND_BLOCK) {
        // The size is widened to a signed 64-bit value, so the subtraction cannot wrap. One block
        // of 16 that becomes 32 adds 16 and passes; one that becomes 40 adds 24 and fails.
        const int64_t text = cyt_get_cipher_text_size(row->id, row->block_size);
        fails = row->block_size > CYT_MAX_BLOCK || text - row->block_size > 16;
    } else if (row->kind == CYT_KIND_STREAM) {
        // The probe is 16 bytes, so more than 32 out means more than 16 added, the same limit as
        // for block ciphers.
        fails = cyt_get_cipher_text_size(row->id, 16) > 32;
    }
    if (!fails)
        return 0;
    aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max extended length is %d.\n",
                     row->name, 16);
    return CYT_ERR_EXT_ENCRYPT_ALGO;
}

int32_t cyt_check_external_hash_algrorithm(mem_ctx* ctx, const cyt_cipher_info* row)
{
    (void)ctx;
    // key_size is the digest size in a hash row; 64 bytes still pass.
    if (row == nullptr || row->key_size <= 64)
        return 0;
    aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max hash size is %d.\n",
                     row->name, 64);
    return CYT_ERR_EXT_HASH_ALGO;
}

// Checks the limits first, then encrypts a known pattern and decrypts it again. Returns 0 only if
// the same text comes back, otherwise the code of the step that failed.
int32_t cyt_check_block_algrorithm(mem_ctx* ctx, const uint8_t* key, uint32_t key_len, uint32_t id,
                                   uint32_t slice_size, int32_t no_extension)
{
    const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
    if (row == nullptr || !cyt_cipher_is_encrypt(row))
        return CYT_ERR_INVALID_CIPHER_NAME;
    uint32_t test_len = 0;
    int32_t rc = check_limits(row, id, slice_size, no_extension, &test_len);
    if (rc != 0)
        return rc;

    // The key each work mode takes in a real use, so that the test runs the
    // path that use will run.
    uint8_t own_key[CYT_KEY_AREA] = {};
    const uint8_t* test_key = key;
    uint32_t test_key_len = key_len;
    uint32_t kid_len = 0;
    switch (row->work_mode) {
    case CYT_MODE_EXTKEY:
        // The first 8 bytes of the zeroed area serve as the key; the caller's key is not used for
        // this mode.
        test_key = own_key;
        test_key_len = 8;
        break;
    case CYT_MODE_STOREKEY:
        // A zeroed key reference: slice 0.
        test_key = own_key;
        test_key_len = 9;
        break;
    case CYT_MODE_KEY_ID:
        // The generated id must be given back with cyt_free_kid, so from here on the function has
        // to reach the release below. If generation fails it returns at once, before any text is
        // encrypted.
        rc = cyt_generate_kid(row, own_key, kKeyIdCapacity, &kid_len);
        if (rc != 0)
            return rc;
        test_key = own_key;
        test_key_len = kid_len;
        break;
    case CYT_MODE_KWMM:
        cyt_generate_kwmm_key(row, nullptr, own_key, nullptr);
        test_key = own_key;
        // The length follows the caller's key but is capped at the area that test_key points to.
        test_key_len = key_len < sizeof own_key ? key_len : sizeof own_key;
        break;
    default:
        break;
    }

    uint8_t plain[kWorkArea];
    uint8_t sealed[kWorkArea];
    fill_pattern(plain, test_len);
    // Assumed failed until the comparison succeeds, so an error in either direction or a wrong
    // text gives the same code.
    rc = CYT_ERR_SEMANTIC;
    int32_t n = cyt_do_encrypt(ctx, id, test_key, test_key_len, plain, test_len, sealed, kWorkArea);
    if (n >= 0) {
        // Decrypting takes room for the whole cipher text before the padding
        // comes off, so the plain text comes back into an area of its own.
        uint8_t opened[kWorkArea];
        int32_t m = cyt_do_decrypt(ctx, id, test_key, test_key_len, sealed,
                                   static_cast<uint32_t>(n), opened, kWorkArea);
        // The length is compared before the bytes; a negative error from decryption fails here
        // too, since it cannot equal test_len.
        if (m == static_cast<int32_t>(test_len) && std::memcmp(opened, plain, test_len) == 0)
            rc = 0;
    }
    // Done after both directions have used the id, and whether or not the test passed. A failed
    // release replaces even a successful result.
    if (row->work_mode == CYT_MODE_KEY_ID) {
        int32_t freed = cyt_free_kid(row, own_key, kid_len);
        if (freed != 0)
            rc = freed;
    }
    // Comes after the release, which still reads own_key, and clears any key material generated
    // for the test.
    cyt_wipe(own_key, sizeof own_key);
    return rc;
}

void cyt_check_encrypt_card(mem_ctx* ctx, const uint8_t* key, uint32_t key_len, uint32_t id,
                            uint32_t slice_size)
{
    // A null key, a length of 0 or a first byte of 0 is taken as no key configured, and the test
    // is skipped.
    if (key == nullptr || key_len == 0 || key[0] == '\0')
        return;
    // Only a negative result stops the process. The last argument leaves no_extension off, so the
    // row's own extension size decides.
    if (cyt_check_block_algrorithm(ctx, key, key_len, id, slice_size, 0) >= 0)
        return;
    aq_fprintf_inner(stderr, "Server block encrypt error!!\n");
    aq_fprintf_inner(stderr, "Server exit!!\n");
    zq_sys_halt("Server block encrypt error!", -1);
}

}  // extern "C"
