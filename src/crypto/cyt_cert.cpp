/*
 * Certificates through libcrypto's binding table. The authority file is
 * taken only from the installation (ZQ_HOME/bin), never from the working
 * directory or the system's certificate folders, and every certificate is
 * verified before its name or key is handed out, whatever its key type.
 */
#include "crypto/cyt_cert.h"

#include <cstdio>
#include <cstring>

#include "base/path.h"
#include "common/err_catalog.h"
#include "crypto/cyt_lib.h"
#include "os/file_open.h"
#include "os/mem_obj.h"
#include "scalar/hex_text.h"

namespace {

// These numbers are passed to the loaded libcrypto or compared with its answers, so they must
// agree with that library's own numbering.
constexpr int kNidCommonName = 13;
constexpr int kKeyRsa = 6;
constexpr int kKeyEc = 408;
constexpr int kKeySm2 = 1172;
constexpr int kLookupFileLoad = 1;  // X509_L_FILE_LOAD
constexpr int kFiletypePem = 1;     // X509_FILETYPE_PEM
constexpr int kPointUncompressed = 4;

const char* const kKeyFolders[] = {"server_ukey", "server_ssl"};

/* The authority file of the first key folder that has one. */
bool find_authority_file(char (&path)[ZQ_PATH_BUF_LEN])
{
    char home[ZQ_PATH_BUF_LEN];
    if (!get_env_zqhome(home))
        return false;
    const size_t len = std::strlen(home);
    // Avoids a doubled slash: a home of /opt/zq and one of /opt/zq/ both lead to
    // /opt/zq/bin/server_ukey.
    const char* sep = len > 0 && home[len - 1] == '/' ? "" : "/";
    for (const char* folder : kKeyFolders) {
        char dir[ZQ_PATH_BUF_LEN];
        int n = std::snprintf(dir, sizeof dir, "%s%sbin/%s", home, sep, folder);
        // snprintf returns the length it needed, so a result of the buffer's size or more means a
        // cut path. That ends the search, as a cut path could name some other file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof dir)
            return false;
        n = std::snprintf(path, sizeof path, "%s%sca-cert.pem", dir, "/");
        if (n < 0 || static_cast<size_t>(n) >= sizeof path)
            return false;
        // Only existence is tested here; a file that exists but does not load makes
        // cyt_verify_cert fail, without a try of the second folder.
        if (os_file_is_exist(path))
            return true;
    }
    return false;
}

/* Hands out bytes in the caller's buffer when it is large enough, else in
   a new one from the memory that replaces the caller's reference. */
int32_t place_key(mem_ctx* ctx, const uint8_t* bytes, uint32_t count, uint8_t** key,
                  uint32_t* key_len)
{
    // A null *key makes *key_len irrelevant. With room for 64 bytes and a key of 65, a new buffer
    // is made; the caller's old one is not freed, so the caller must keep its own pointer to it if
    // it needs freeing.
    if (*key == nullptr || *key_len < count) {
        // At least one byte is requested, so an empty key still gets a buffer. On failure *key and
        // *key_len are left as they were.
        auto* buf = static_cast<uint8_t*>(mem_malloc_ex(ctx, count == 0 ? 1 : count, __FILE__, __LINE__));
        if (buf == nullptr)
            return ZQERR_OUT_OF_MEMORY;
        std::memcpy(buf, bytes, count);
        *key = buf;
    } else {
        std::memcpy(*key, bytes, count);
    }
    *key_len = count;
    return 0;
}

// Prefers the borrowed RSA object and falls back on get1, which hands over a reference that has to
// be given back. Returns 1 or 0, unlike the SM2 functions, whose success is 0.
int32_t rsa_public_key(mem_ctx* ctx, const void* pkey, uint8_t** key, uint32_t* key_len)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    const void* rsa = nullptr;
    void* owned = nullptr;
    if (lib->EVP_PKEY_get0_RSA != nullptr)
        rsa = lib->EVP_PKEY_get0_RSA(pkey);
    else if (lib->EVP_PKEY_get1_RSA != nullptr)
        rsa = owned = lib->EVP_PKEY_get1_RSA(const_cast<void*>(pkey));
    int32_t ok = 0;
    if (rsa != nullptr && lib->i2d_RSAPublicKey != nullptr) {
        // With a null output the call only reports the encoded length, which decides whether the
        // caller's buffer will do.
        const int n = lib->i2d_RSAPublicKey(rsa, nullptr);
        if (n > 0) {
            uint8_t* buf = *key;
            const bool fresh = buf == nullptr || *key_len < static_cast<uint32_t>(n);
            if (fresh)
                buf = static_cast<uint8_t*>(mem_malloc_ex(ctx, static_cast<uint64_t>(n), __FILE__, __LINE__));
            if (buf != nullptr) {
                // i2d advances the pointer it is given past the bytes written, so it works on a
                // copy and buf still marks the start.
                uint8_t* p = buf;
                if (lib->i2d_RSAPublicKey(rsa, &p) == n) {
                    *key = buf;
                    *key_len = static_cast<uint32_t>(n);
                    ok = 1;
                } else if (fresh) {
                    // Only a buffer allocated here is freed; the caller's own stays with the
                    // caller.
                    mem_free(ctx, buf);
                }
            }
        }
    }
    // Set only on the get1 path; the object from get0 belongs to pkey and must not be freed.
    if (owned != nullptr)
        lib->RSA_free(owned);
    return ok;
}

int32_t key_of_cert(mem_ctx* ctx, void* cert, const void* pkey, uint8_t** key, uint32_t* key_len)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    // Without EVP_PKEY_id the type is 0, which matches none of the branches below, so the key is
    // refused.
    const int type = lib->EVP_PKEY_id != nullptr ? lib->EVP_PKEY_id(pkey) : 0;
    // The SM2 function answers 0 on success, and this one 1, so the result is turned round here
    // and in the next branch.
    if (type == kKeyEc || type == kKeySm2)
        return cyt_sm2_cert_get_pubkey(ctx, const_cast<void*>(pkey), key, key_len) == 0 ? 1 : 0;
    // OpenSSL 3 reports keys of its providers only by name.
    if (type == -1)
        return lib->EVP_PKEY_is_a != nullptr && lib->EVP_PKEY_is_a(pkey, "SM2") == 1 &&
                       cyt_sm2_cert_get_pubkey_for_KEYMGMT(ctx, cert, key, key_len) == 0
                   ? 1
                   : 0;
    if (type == kKeyRsa)
        return rsa_public_key(ctx, pkey, key, key_len);
    return 0;
}

}  // namespace

extern "C" {

// Loads the authority file into a fresh store and checks the certificate against it. The result
// starts at -1 and only a completed verification changes it, so a missing file, a failed
// allocation or a failed load all count as not verified.
int32_t cyt_verify_cert(void* cert)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    char path[ZQ_PATH_BUF_LEN];
    if (cert == nullptr || lib->handle == nullptr || !find_authority_file(path))
        return -1;
    void* store = lib->X509_STORE_new();
    void* ctx = lib->X509_STORE_CTX_new();
    int32_t result = -1;
    if (store != nullptr && ctx != nullptr) {
        void* lookup = lib->X509_STORE_add_lookup(store, lib->X509_LOOKUP_file());
        // The last argument of the init call is the list of extra untrusted certificates. None is
        // given, so any issuer needed has to come from the authority file.
        if (lookup != nullptr &&
            lib->X509_LOOKUP_ctrl(lookup, kLookupFileLoad, path, kFiletypePem, nullptr) == 1 &&
            lib->X509_STORE_CTX_init(ctx, store, cert, nullptr) == 1)
            result = lib->X509_verify_cert(ctx) == 1 ? 0 : -1;
    }
    // The context refers to the store, so it goes first. Each is tested by itself because one may
    // have been created without the other. The lookup belongs to the store and goes with it.
    if (ctx != nullptr) {
        lib->X509_STORE_CTX_cleanup(ctx);
        lib->X509_STORE_CTX_free(ctx);
    }
    if (store != nullptr)
        lib->X509_STORE_free(store);
    return result;
}

int32_t cyt_cert_get_info(mem_ctx* ctx, const uint8_t* der, uint32_t length, char* name,
                          uint8_t** key, uint32_t* key_len)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    // BIO_new_mem_buf takes the length as an int, and a negative one would make it measure the
    // data as a string, hence the upper limit.
    if (der == nullptr || length == 0 || length > INT32_MAX || name == nullptr || key == nullptr ||
        key_len == nullptr || lib->handle == nullptr)
        return 0;
    void* bio = lib->BIO_new_mem_buf(der, static_cast<int>(length));
    if (bio == nullptr)
        return 0;
    void* cert = lib->d2i_X509_bio(bio, nullptr);
    // The BIO only reads der in place, while the parsed certificate has its own storage, so the
    // BIO can go at once.
    lib->BIO_free(bio);
    if (cert == nullptr)
        return 0;
    name[0] = '\0';
    // A subject without a common name gives -1; name is then the empty string and the key is still
    // looked for.
    if (lib->X509_NAME_get_text_by_NID(lib->X509_get_subject_name(cert), kNidCommonName, name,
                                       CYT_CERT_NAME_LEN) < 0)
        name[0] = '\0';
    void* pkey = nullptr;
    bool owned = false;
    // get0 lends the key that belongs to the certificate, while get_pubkey adds a reference; owned
    // records which, so that only the second kind is released.
    if (lib->X509_get0_pubkey != nullptr) {
        pkey = lib->X509_get0_pubkey(cert);
    } else if (lib->X509_get_pubkey != nullptr) {
        pkey = lib->X509_get_pubkey(cert);
        owned = true;
    }
    int32_t result = 0;
    // No key bytes are copied out unless verification has succeeded.
    if (pkey != nullptr && cyt_verify_cert(cert) == 0)
        result = key_of_cert(ctx, cert, pkey, key, key_len);
    if (owned && pkey != nullptr && lib->EVP_PKEY_free != nullptr)
        lib->EVP_PKEY_free(pkey);
    // Freed last, since a borrowed pkey lives inside the certificate. The key bytes handed out are
    // copies and outlast it.
    lib->X509_free(cert);
    return result;
}

// Gets the point as hexadecimal text and converts it back to bytes. On a 256-bit curve that is 130
// digits, which make 65 bytes: one for the form and 32 for each coordinate.
int32_t cyt_sm2_cert_get_pubkey(mem_ctx* ctx, void* pkey, uint8_t** key, uint32_t* key_len)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    void* ec = pkey != nullptr ? lib->EVP_PKEY_get1_EC_KEY(pkey) : nullptr;
    if (ec == nullptr)
        return CYT_ERR_UKEY_MISMATCH;
    int32_t result = CYT_ERR_UKEY_MISMATCH;
    const void* point = lib->EC_KEY_get0_public_key(ec);
    const void* group = lib->EC_KEY_get0_group(ec);
    char* hex = point != nullptr && group != nullptr
                    ? lib->EC_POINT_point2hex(group, point, kPointUncompressed, nullptr)
                    : nullptr;
    if (hex != nullptr) {
        const uint32_t count = static_cast<uint32_t>(std::strlen(hex) / 2);
        auto* buf = static_cast<uint8_t*>(mem_malloc_ex(ctx, count == 0 ? 1 : count, __FILE__, __LINE__));
        if (buf == nullptr) {
            result = ZQERR_OUT_OF_MEMORY;
        } else {
            uint32_t got = 0;
            result = nbin_from_char_low(hex, buf, &got);
            // The bytes are first converted into a buffer of their own, so a failed conversion
            // leaves the caller's buffer untouched. If the caller's is large enough it gets a copy
            // and the temporary one is freed; otherwise the temporary one becomes the result.
            if (result == 0 && *key != nullptr && *key_len >= got) {
                std::memcpy(*key, buf, got);
                mem_free(ctx, buf);
                *key_len = got;
            } else if (result == 0) {
                *key = buf;
                *key_len = got;
            } else {
                mem_free(ctx, buf);
            }
        }
        // The text was allocated by libcrypto, so it goes back through that library's own free
        // function.
        lib->CRYPTO_free(hex, __FILE__, __LINE__);
    }
    if (lib->EC_KEY_free != nullptr)
        lib->EC_KEY_free(ec);
    return result;
}

// Reads the key bits straight from the certificate, so no EC object has to be obtained from the
// key. The data pointer is borrowed from the certificate, and place_key copies the bytes out.
int32_t cyt_sm2_cert_get_pubkey_for_KEYMGMT(mem_ctx* ctx, void* cert, uint8_t** key,
                                            uint32_t* key_len)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    const void* bits = cert != nullptr ? lib->X509_get0_pubkey_bitstr(cert) : nullptr;
    const uint8_t* data = bits != nullptr ? lib->ASN1_STRING_get0_data(bits) : nullptr;
    const int n = bits != nullptr ? lib->ASN1_STRING_length(bits) : -1;
    if (data == nullptr || n < 0)
        return CYT_ERR_UKEY_MISMATCH;
    return place_key(ctx, data, static_cast<uint32_t>(n), key, key_len);
}

}  // extern "C"
