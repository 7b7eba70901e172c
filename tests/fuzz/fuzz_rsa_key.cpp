/* The RSA private key's byte form as read from a wallet. A form is
   accepted exactly when a walk of its fields written here finds it whole
   (version 0, every field inside, room for the later length words) and
   OpenSSL can hold the numbers (n, e, p, q and the CRT numbers present);
   an accepted key writes back as its fields without leading zero bytes,
   and not into one byte less. */
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"
#include "fuzz_check.h"

namespace {

/* The canonical form of a whole key, or empty when the walk fails; holds
   tells whether OpenSSL can hold its numbers. */
std::vector<uint8_t> walk_key(const uint8_t* data, size_t size, bool* holds)
{
    *holds = false;
    if (size < 36 || ziz_fuzz::le32(data) != 0)
        return {};
    std::vector<uint8_t> out(4, 0);
    size_t off = 4;
    bool present[8] = {};
    for (int i = 0; i < 8; ++i) {
        if (size - off < 4)
            return {};
        const uint32_t n = ziz_fuzz::le32(data + off);
        if (n > size - off - 4)
            return {};
        const uint8_t* num = data + off + 4;
        uint32_t skip = 0;
        while (skip < n && num[skip] == 0)
            ++skip;
        const uint32_t kept = n - skip;
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(kept >> (8 * k)));
        out.insert(out.end(), num + skip, num + n);
        present[i] = n > 0;
        off += 4 + n;
        if (size - off < 4u * static_cast<uint32_t>(7 - i))
            return {};
    }
    *holds = present[0] && present[1] && present[3] && present[4] && present[5] && present[6] && present[7];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = cyt_sys_init(nullptr) == 0;
    if (!started || size > 8192)
        return 0;
    const cyt_lib* lib = cyt_get_ssl_lib();
    bool holds = false;
    const std::vector<uint8_t> canonical = walk_key(data, size, &holds);
    void* rsa = lib->RSA_new();
    FUZZ_CHECK(rsa != nullptr);
    const int32_t read = cyt_rsa_read_private_key(rsa, data, static_cast<uint32_t>(size));
    FUZZ_CHECK(read == ((!canonical.empty() && holds) ? 1 : 0));
    if (read == 1) {
        std::vector<uint8_t> out(canonical.size() + 8, 0xA5);
        uint32_t n = 0;
        FUZZ_CHECK(cyt_rsa_write_private_key(rsa, out.data(), static_cast<uint32_t>(out.size()), &n) == 1);
        FUZZ_CHECK(n == canonical.size());
        FUZZ_CHECK(std::memcmp(out.data(), canonical.data(), n) == 0);
        FUZZ_CHECK(out[n] == 0xA5);
        FUZZ_CHECK(cyt_rsa_write_private_key(rsa, out.data(), n - 1, &n) == 0);
    }
    lib->RSA_free(rsa);
    return 0;
}
