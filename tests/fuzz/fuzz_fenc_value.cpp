/* Client-side column decryption on arbitrary cipher text: the first byte
   picks the column cipher, the second the length of the column key, which
   the next bytes give; the rest is the value as a server sends it. The key
   sits in the column-key cache as a fetch leaves it, so no exchange is
   made. Invariants: decryption answers 70000 or -70110 and never writes
   past the value's room; what it gives is no longer than the cipher text,
   is what the fetch road opens too, and encrypts and decrypts back to
   itself; the input taken as a clear value encrypts within the room (or
   is refused as too long) and decrypts back to itself; a private key name
   from the server is accepted exactly when it is plain. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_fenc.h"
#include "client/zpi_stmt.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "fuzz_check.h"

namespace {

constexpr uint32_t kFencCiphers[] = {CYT_AES128_CBC, CYT_AES128_ECB, CYT_AES128_CFB, CYT_AES128_OFB,
                                     CYT_AES192_CBC, CYT_SM4_CBC,    CYT_SM4_ECB,    CYT_SM4_OFB};
constexpr uint32_t kFencRoom = ZPI_FENC_VALUE_MAX;
constexpr size_t kFencGuard = 8;

/* A statement of a logged-in connection whose column keys are cached. */
struct FencWorld {
    zpi_env env{};
    zpi_con con{};
    zpi_con_svr primary{};
    zpi_stmt stmt{};
    char scope[400] = {};
    FencWorld()
    {
        cyt_sys_init(nullptr);
        con.env = &env;
        con.primary = &primary;
        std::snprintf(primary.key.user, sizeof primary.key.user, "%s", "FUZZ");
        std::snprintf(primary.key.host, sizeof primary.key.host, "%s", "db1");
        stmt.con = &con;
        zpi_fenc_scope_of(&stmt, scope, sizeof scope);
        if (zpi_fenc_key_add(0, "FUZZ", scope, "k", CYT_AES128_CBC) == 0)
            zpi_fenc_init();
        /* The cipher work is there: a known key seals a value. */
        FUZZ_CHECK(zpi_fenc_key_add(0, "FUZZ", scope, "k", CYT_AES128_CBC) == 1);
        zpi_fenc_col_info col{};
        uint8_t out[64];
        uint32_t n = 0;
        FUZZ_CHECK(zpi_fenc_encrypt(&stmt, reinterpret_cast<const uint8_t*>("abc"), 3, &col, out, &n) ==
                   ZPI_FENC_OK);
        FUZZ_CHECK(n == 16);
    }
};

FencWorld& fenc_world()
{
    static FencWorld* w = new FencWorld();
    return *w;
}

/* The reference rule for private key names: letters, digits, '_', '$'
   and '#', 1 to 131 bytes. */
bool fenc_plain_ref(const std::string& name)
{
    if (name.empty() || name.size() > ZPI_FENC_NAME_MAX)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '$' || c == '#';
        if (!ok)
            return false;
    }
    return true;
}

/* An output of the value's room and a guard behind it. */
struct FencOut {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kFencRoom + kFencGuard, ziz_fuzz::kFill);
    bool guard_whole() const
    {
        for (size_t i = kFencRoom; i < bytes.size(); ++i)
            if (bytes[i] != ziz_fuzz::kFill)
                return false;
        return true;
    }
};

/* Encrypts clear and decrypts the result: the clear value again. */
void fenc_round_trip(zpi_stmt* stmt, const zpi_fenc_col_info* col, const uint8_t* clear, uint32_t n)
{
    FencOut sealed;
    uint32_t sealed_len = 0;
    const int32_t rc = zpi_fenc_encrypt(stmt, clear, n, col, sealed.bytes.data(), &sealed_len);
    FUZZ_CHECK(sealed.guard_whole());
    FUZZ_CHECK(rc == ZPI_FENC_OK || rc == ZPI_EFENC_OVERFLOW || rc == ZPI_EFENC_ENCRYPT);
    if (rc != ZPI_FENC_OK) {
        FUZZ_CHECK(sealed_len == 0);
        return;
    }
    FUZZ_CHECK(sealed_len <= kFencRoom && sealed_len >= n);
    FencOut opened;
    uint32_t opened_len = 0;
    FUZZ_CHECK(zpi_fenc_decrypt(stmt, sealed.bytes.data(), sealed_len, col, opened.bytes.data(), &opened_len) ==
               ZPI_FENC_OK);
    FUZZ_CHECK(opened.guard_whole());
    FUZZ_CHECK(opened_len == n);
    FUZZ_CHECK(n == 0 || std::memcmp(opened.bytes.data(), clear, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 40000)
        return 0;
    FencWorld& w = fenc_world();
    const uint32_t cipher = kFencCiphers[data[0] % std::size(kFencCiphers)];
    const size_t key_len = 1 + data[1] % 32;
    if (size < 2 + key_len)
        return 0;
    /* The cache keeps keys as texts: a NUL ends one. */
    std::string key(reinterpret_cast<const char*>(data + 2), key_len);
    key = key.substr(0, key.find('\0'));
    if (key.empty())
        key = "k";
    const auto key_id = static_cast<uint32_t>(1 + data[0]);
    FUZZ_CHECK(zpi_fenc_key_add(key_id, "FUZZ", w.scope, key.c_str(), cipher) == 1);
    zpi_fenc_col_info col{};
    col.key_id = static_cast<int32_t>(key_id);
    std::snprintf(col.key_name, sizeof col.key_name, "%s", "FEMK");

    const size_t n = size - 2 - key_len;
    std::unique_ptr<uint8_t[]> value(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0)
        std::memcpy(value.get(), data + 2 + key_len, n);
    const auto len = static_cast<uint32_t>(n);

    /* The value as cipher text. */
    FencOut clear;
    uint32_t clear_len = 0;
    const int32_t rc = zpi_fenc_decrypt(&w.stmt, value.get(), len, &col, clear.bytes.data(), &clear_len);
    FUZZ_CHECK(rc == ZPI_FENC_OK || rc == ZPI_EFENC_DECRYPT);
    FUZZ_CHECK(clear.guard_whole());
    if (rc == ZPI_FENC_OK) {
        FUZZ_CHECK(clear_len <= len && clear_len <= kFencRoom);
        ZpiFeClear opened;
        FUZZ_CHECK(zpi_fenc_open(&w.stmt, &col, value.get(), len, &opened) == 0);
        FUZZ_CHECK(opened.len == clear_len);
        FUZZ_CHECK(clear_len == 0 || std::memcmp(opened.bytes, clear.bytes.data(), clear_len) == 0);
        fenc_round_trip(&w.stmt, &col, clear.bytes.data(), clear_len);
    } else {
        FUZZ_CHECK(clear_len == 0);
        ZpiFeClear opened;
        FUZZ_CHECK(zpi_fenc_open(&w.stmt, &col, value.get(), len, &opened) == ZPI_EFENC_DECRYPT);
        FUZZ_CHECK(opened.len == 0);
    }

    /* The value as clear text. */
    fenc_round_trip(&w.stmt, &col, value.get(), len);

    /* The value as a private key name from the server. */
    const std::string name(reinterpret_cast<const char*>(value.get()), n < 200 ? n : 200);
    if (name.find('\0') == std::string::npos)
        FUZZ_CHECK(zpi_fenc_plain_name(name.c_str()) == fenc_plain_ref(name));
    return 0;
}
