/* Cipher names from configuration values: the AES names that libcrypto
   spells ("aes-256-cbc") and registry names in any letter case. An AES id
   agrees with a parse kept here and names a registry row; a name lookup
   finds exactly the row whose name equals the text without regard to
   ASCII letter case. */
#include <cctype>
#include <cstring>
#include <string>

#include "crypto/cyt.h"
#include "fuzz_check.h"

namespace {

std::string upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

/* "<anything>-<bits>-<mode>", bits three characters, mode by its text. */
int32_t aes_model(const std::string& s)
{
    const size_t dash = s.find('-');
    if (dash == std::string::npos || dash + 4 >= s.size() || s[dash + 4] != '-')
        return -1;
    const std::string bits = s.substr(dash + 1, 3);
    const int32_t algo = bits == "128" ? 0x200 : bits == "192" ? 0x400 : bits == "256" ? 0x800 : 0;
    if (algo == 0)
        return -1;
    const std::string mode = upper(s.substr(dash + 5));
    if (mode == "ECB") return algo + 1;
    if (mode == "CBC") return algo + 2;
    if (mode == "CFB" || mode == "CFB128") return algo + 4;
    if (mode == "CFB1") return algo + 5;
    if (mode == "CFB8") return algo + 6;
    if (mode == "OFB") return algo + 8;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, std::strlen(text.c_str()));  // as a C string

    const int32_t aes = cyt_get_aes_cipher(text.c_str());
    FUZZ_CHECK(aes == aes_model(text));
    if (aes != -1) {
        const cyt_cipher_info* row = cyt_find_cipher_by_id(static_cast<uint32_t>(aes));
        FUZZ_CHECK(row != nullptr && cyt_cipher_is_sym_block_encrypt(row));
        FUZZ_CHECK(std::strncmp(row->name, "AES", 3) == 0);
    }

    const cyt_cipher_info* row = cyt_find_cipher_by_name(text.c_str());
    int32_t count = 0;
    const cyt_cipher_info* rows = cyt_get_syscips(&count);
    const cyt_cipher_info* expected = nullptr;
    for (int32_t i = 0; i < count && expected == nullptr; ++i)
        if (upper(text) == rows[i].name)
            expected = &rows[i];
    FUZZ_CHECK(row == expected);
    FUZZ_CHECK(cyt_is_hash_inner(text.c_str()) == (upper(text) == "INNER" ? 1 : 0));
    return 0;
}
