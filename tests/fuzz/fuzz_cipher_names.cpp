/* Cipher names from configuration values: the AES names that libcrypto
   spells ("aes-256-cbc") and registry names in any letter case. An AES id
   agrees with a parse kept here and names a registry row; a name lookup
   finds exactly the row whose name equals the text without regard to
   ASCII letter case; the name checks of a host accept exactly the names
   whose row, once blanks are trimmed, has the kind and the size asked for. */
#include <cctype>
#include <cstring>
#include <string>

#include "crypto/cyt.h"
#include "crypto/cyt_check.h"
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

/* The row of the name with its blanks trimmed, when its key fits. */
const cyt_cipher_info* checked_row(const std::string& text, uint32_t available)
{
    if (text.size() >= 256)
        return nullptr;
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return nullptr;
    const std::string name = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    if (name.size() > CYT_NAME_MAX)
        return nullptr;
    int32_t count = 0;
    const cyt_cipher_info* rows = cyt_get_syscips(&count);
    for (int32_t i = 0; i < count; ++i)
        if (upper(name) == rows[i].name)
            return rows[i].key_size <= available ? &rows[i] : nullptr;
    return nullptr;
}

void check_name_checks(const std::string& text, uint32_t available)
{
    const cyt_cipher_info* row = checked_row(text, available);
    const bool cipher = row != nullptr && (row->kind == 1 || row->kind == 2);
    const bool padded = cipher && row->work_mode != 16 && row->work_mode != 32;
    uint32_t id = 0, extend = 0, size = 0;
    FUZZ_CHECK(cyt_check_encrypt_name_low(text.c_str(), available, &id, &extend, 1) == (cipher ? 1 : 0));
    FUZZ_CHECK(!cipher || (id == row->id && extend == row->extend_size));
    FUZZ_CHECK(cyt_check_encrypt_name(text.c_str(), available, &id) == (padded ? 1 : 0));
    FUZZ_CHECK(cyt_check_external_encrypt_name(text.c_str(), available, &id) == (padded ? 1 : 0));
    const bool hash = row != nullptr && row->kind == 4;
    FUZZ_CHECK(cyt_check_hash_name(text.c_str(), available, &id, &size) == (hash ? 1 : 0));
    FUZZ_CHECK(!hash || (id == row->id && size == row->key_size));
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
    check_name_checks(text, static_cast<uint32_t>(size % 70));
    return 0;
}
