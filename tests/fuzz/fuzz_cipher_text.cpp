/* Cipher text read back from storage or the wire, decrypted under every
   built-in cipher on both paths. A call fails or answers at most the input
   length, never writes past the capacity, both paths agree where both serve
   the cipher, and whatever decrypts encrypts back to exactly the input (so
   a padded text is accepted only with well-formed padding). */
#include <cstring>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_lib.h"
#include "fuzz_check.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr uint32_t kTail = 32;

struct Outcome {
    int32_t result;
    std::vector<uint8_t> bytes;
};

Outcome decrypt(uint32_t id, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                const std::vector<uint8_t>& text)
{
    uint32_t len = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> out(len + kTail, kSentinel);
    static const uint8_t none = 0;
    int32_t n = cyt_do_decrypt_with_iv(nullptr, id, key.data(), key.size(),
                                       text.empty() ? &none : text.data(), len, out.data(), len,
                                       iv.data(), iv.size());
    for (uint32_t i = len; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kSentinel);
    FUZZ_CHECK(n == -1 || (n >= 0 && static_cast<uint32_t>(n) <= len));
    out.resize(n > 0 ? n : 0);
    return {n, out};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = cyt_sys_init(nullptr) == 0;
    static const int32_t bound_type = cyt_get_enc_type();
    if (!started || size > 4096)
        return 0;
    FuzzedDataProvider in(data, size);
    int32_t count = 0;
    const cyt_cipher_info* rows = cyt_get_syscips(&count);
    const cyt_cipher_info& row = rows[in.ConsumeIntegralInRange<int32_t>(0, count - 1)];
    if (!cyt_cipher_is_encrypt(&row))
        return 0;
    std::vector<uint8_t> key = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
    std::vector<uint8_t> iv = in.ConsumeBytes<uint8_t>(16);
    std::vector<uint8_t> text = in.ConsumeRemainingBytes<uint8_t>();

    Outcome seen[2];
    bool served[2] = {false, false};
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        if (type == CYT_ENC_GENERIC && bound_type != CYT_ENC_GENERIC)
            continue;
        cyt_set_enc_type(type);
        Outcome o = decrypt(row.id, key, iv, text);
        seen[type] = o;
        served[type] = true;
        if (o.result < 0)
            continue;
        uint32_t len = static_cast<uint32_t>(text.size());
        bool padded = row.work_mode == CYT_MODE_ECB || row.work_mode == CYT_MODE_CBC;
        if (padded) {
            FUZZ_CHECK(len % row.block_size == 0 && len > 0);
            uint32_t pad = len - static_cast<uint32_t>(o.result);
            FUZZ_CHECK(pad >= 1 && pad <= row.block_size);
        } else {
            FUZZ_CHECK(static_cast<uint32_t>(o.result) == len);
        }
        std::vector<uint8_t> again(len + kTail);
        int32_t n = cyt_do_encrypt_with_iv(nullptr, row.id, key.data(), key.size(),
                                           o.bytes.empty() ? again.data() : o.bytes.data(),
                                           o.bytes.size(), again.data(), again.size(), iv.data(),
                                           iv.size());
        FUZZ_CHECK(n == static_cast<int32_t>(len));
        FUZZ_CHECK(len == 0 || std::memcmp(again.data(), text.data(), len) == 0);
    }
    cyt_set_enc_type(bound_type);
    /* Where both paths serve the cipher they agree. */
    if (served[0] && served[1] && seen[0].result != -1 && seen[1].result != -1) {
        FUZZ_CHECK(seen[0].result == seen[1].result);
        FUZZ_CHECK(seen[0].bytes == seen[1].bytes);
    }
    if (served[0] && served[1] && seen[0].result != seen[1].result) {
        /* Only a cipher the low-level path refuses may differ: SM4 and the
           bit and byte feedback modes. */
        uint32_t mode = row.id & CYT_MODE_MASK;
        FUZZ_CHECK(seen[0].result == -1 && cyt_cipher_is_supported(row.id) &&
                   ((row.id & CYT_ALGO_MASK) == 0 || mode == CYT_MODE_CFB1 ||
                    mode == CYT_MODE_CFB8));
    }
    return 0;
}
