/*
 * The cipher registry: the constant built-in rows, lookups by id and by
 * name, the predicates on a row, the login cipher suites, the password-hash
 * choice, the AES names of the configuration and the name lists that
 * configuration tools show.
 */
#include "crypto/cyt.h"

#include <array>
#include <cstring>
#include <string_view>

#include "base/event_log.h"
#include "crypto/cyt_ext.h"

namespace {

// Fields come in the order of cyt_cipher_info. The library is always null, which is what marks a
// row as built-in.
constexpr cyt_cipher_info row(uint32_t id, const char* name, uint8_t kind, uint32_t block,
                              uint32_t key, uint32_t extend, uint8_t mode)
{
    return cyt_cipher_info{id, name, kind, block, key, extend, mode, nullptr};
}

/* The order is the order of every name list. */
constexpr std::array<cyt_cipher_info, CYT_SYSCIPS_COUNT> zq_syscips = {{
    row(65, "SM4_ECB", 1, 16, 16, 16, 1),
    row(66, "SM4_CBC", 1, 16, 16, 16, 2),
    row(68, "SM4_CFB", 1, 16, 16, 0, 4),
    row(72, "SM4_OFB", 1, 16, 16, 0, 8),
    row(96, "SM4_ECB_NOPAD", 1, 16, 16, 0, 32),
    row(80, "SM4_CBC_NOPAD", 1, 16, 16, 0, 16),
    row(129, "DES_ECB", 1, 8, 8, 8, 1),
    row(130, "DES_CBC", 1, 8, 8, 8, 2),
    row(132, "DES_CFB", 1, 8, 8, 0, 4),
    row(136, "DES_OFB", 1, 8, 8, 0, 8),
    row(257, "DESEDE_ECB", 1, 8, 16, 8, 1),
    row(258, "DESEDE_CBC", 1, 8, 16, 8, 2),
    row(260, "DESEDE_CFB", 1, 8, 16, 0, 4),
    row(264, "DESEDE_OFB", 1, 8, 16, 0, 8),
    row(4865, "DESEDE_3KEY_ECB", 1, 8, 24, 8, 1),
    row(4866, "DESEDE_3KEY_CBC", 1, 8, 24, 8, 2),
    row(4868, "DESEDE_3KEY_CFB", 1, 8, 24, 0, 4),
    row(4872, "DESEDE_3KEY_OFB", 1, 8, 24, 0, 8),
    row(513, "AES128_ECB", 1, 16, 16, 16, 1),
    row(514, "AES128_CBC", 1, 16, 16, 16, 2),
    row(516, "AES128_CFB", 1, 16, 16, 0, 4),
    row(517, "AES128_CFB1", 1, 16, 16, 0, 5),
    row(518, "AES128_CFB8", 1, 16, 16, 0, 6),
    row(520, "AES128_OFB", 1, 16, 16, 0, 8),
    row(1025, "AES192_ECB", 1, 16, 24, 16, 1),
    row(1026, "AES192_CBC", 1, 16, 24, 16, 2),
    row(1028, "AES192_CFB", 1, 16, 24, 0, 4),
    row(1029, "AES192_CFB1", 1, 16, 24, 0, 5),
    row(1030, "AES192_CFB8", 1, 16, 24, 0, 6),
    row(1032, "AES192_OFB", 1, 16, 24, 0, 8),
    row(2049, "AES256_ECB", 1, 16, 32, 16, 1),
    row(2050, "AES256_CBC", 1, 16, 32, 16, 2),
    row(2052, "AES256_CFB", 1, 16, 32, 0, 4),
    row(2053, "AES256_CFB1", 1, 16, 32, 0, 5),
    row(2054, "AES256_CFB8", 1, 16, 32, 0, 6),
    row(2056, "AES256_OFB", 1, 16, 32, 0, 8),
    row(4096, "RC4", 2, 0, 16, 0, 0),
    row(4352, "MD5", 4, 0, 16, 0, 0),
    row(4608, "SHA1", 4, 0, 20, 0, 0),
    row(2176, "SHA224", 4, 0, 28, 0, 0),
    row(2304, "SHA256", 4, 0, 32, 0, 0),
    row(2432, "SHA384", 4, 0, 48, 0, 0),
    row(2560, "SHA512", 4, 0, 64, 0, 0),
    row(160, "DES_ECB_NOPAD", 1, 8, 8, 0, 32),
    row(144, "DES_CBC_NOPAD", 1, 8, 8, 0, 16),
    row(288, "DESEDE_ECB_NOPAD", 1, 8, 16, 0, 32),
    row(272, "DESEDE_CBC_NOPAD", 1, 8, 16, 0, 16),
    row(4896, "DESEDE_3KEY_ECB_NOPAD", 1, 8, 24, 0, 32),
    row(4880, "DESEDE_3KEY_CBC_NOPAD", 1, 8, 24, 0, 16),
    row(544, "AES128_ECB_NOPAD", 1, 16, 16, 0, 32),
    row(528, "AES128_CBC_NOPAD", 1, 16, 16, 0, 16),
    row(1056, "AES192_ECB_NOPAD", 1, 16, 24, 0, 32),
    row(1040, "AES192_CBC_NOPAD", 1, 16, 24, 0, 16),
    row(2080, "AES256_ECB_NOPAD", 1, 16, 32, 0, 32),
    row(2064, "AES256_CBC_NOPAD", 1, 16, 32, 0, 16),
    row(2688, "SM3", 4, 0, 32, 0, 0),
}};

// The position is what cyt_get_login_cipher_suite_id selects by, so reordering these entries would
// change the suite that each index stands for.
constexpr std::array<uint32_t, 2> zq_login_cipher_suite_arr = {CYT_DES_CFB, CYT_AES256_CFB};

/* Copies a name into a slot, cut at the longest name a row may have. */
void copy_name(char* slot, const char* name)
{
    // The slot must hold CYT_NAME_SLOT bytes. A name of 130 characters is cut to 128 and its zero
    // goes into slot[128], the last byte.
    size_t n = std::strlen(name);
    if (n > CYT_NAME_MAX)
        n = CYT_NAME_MAX;
    std::memcpy(slot, name, n);
    slot[n] = '\0';
}

// Most row predicates go through here, and this null test is what lets them take the result of a
// failed lookup directly.
bool mode_is(const cyt_cipher_info* info, std::initializer_list<uint8_t> modes)
{
    if (info == nullptr)
        return false;
    for (uint8_t m : modes)
        if (info->work_mode == m)
            return true;
    return false;
}

}  // namespace

// Only A to Z are folded, by hand, so the result does not depend on the locale; bytes outside
// ASCII must match exactly. The sizes are compared first, so a prefix never matches and the loop
// can index both names.
bool cyt_name_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

extern "C" {

// The pointer leads into the constant table itself, so it stays valid for the whole run and must
// not be freed.
const cyt_cipher_info* cyt_get_syscips(int32_t* count)
{
    if (count != nullptr)
        *count = CYT_SYSCIPS_COUNT;
    return zq_syscips.data();
}

int32_t cyt_get_syscips_length(void) { return CYT_SYSCIPS_COUNT; }

// Built-in rows are searched first, so an external row with the same id could not hide one. An
// unknown id gets whatever cyt_ext_row_of returns.
const cyt_cipher_info* cyt_find_cipher_by_id(uint32_t id)
{
    for (const cyt_cipher_info& info : zq_syscips)
        if (info.id == id)
            return &info;
    return cyt_ext_row_of(id);
}

const cyt_cipher_info* cyt_find_cipher_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const cyt_cipher_info& info : zq_syscips)
        if (cyt_name_equal(name, info.name))
            return &info;
    // The external list is walked only once a library has been loaded. A built-in name has already
    // been returned by now and therefore wins over an external row of the same name.
    if (!cyt_external_loaded())
        return nullptr;
    for (const cyt_ext_row* node = cyt_get_external_ciphers()->accepted; node != nullptr;
         node = node->next)
        if (cyt_name_equal(name, node->name))
            return &node->info;
    return nullptr;
}

const char* cyt_get_work_mode(uint8_t mode)
{
    switch (mode) {
    case CYT_MODE_DEFAULT: return "DEFAULT";
    case CYT_MODE_ECB: return "ECB";
    case CYT_MODE_CBC: return "CBC";
    case CYT_MODE_CFB: return "CFB";
    case CYT_MODE_CFB1: return "CFB1";
    case CYT_MODE_CFB8: return "CFB8";
    case CYT_MODE_OFB: return "OFB";
    case CYT_MODE_CBC_NOPAD: return "CBC_NOPAD";
    case CYT_MODE_ECB_NOPAD: return "ECB_NOPAD";
    case CYT_MODE_EXTKEY: return "EXTKEY";
    // These four roles share one word, so the text cannot be turned back into a mode.
    case CYT_MODE_STOREKEY:
    case CYT_MODE_TRANS:
    case CYT_MODE_HASH_AUTH:
    case CYT_MODE_UPDATE_KEY: return "SPECIAL";
    case CYT_MODE_KEY_ID: return "KEY_ID";
    case CYT_MODE_KWMM: return "KWMM";
    default: return "UNKNOWN";
    }
}

uint32_t cyt_get_login_cipher_suite_id(int32_t index)
{
    // Callers pass 0 or 1; anything else gets the first suite rather than
    // a read past the array.
    return zq_login_cipher_suite_arr[index == 1 ? 1 : 0];
}

// The configured name wins if it qualifies, then a nonzero default_id, then SHA512. An empty or
// null name is skipped without a warning.
uint32_t cyt_get_user_passwd_def_hash_id(const char* name, uint32_t default_id)
{
    if (name != nullptr && name[0] != '\0') {
        const cyt_cipher_info* info = cyt_find_cipher_by_name(name);
        // The row must carry the HASH_AUTH role, which no built-in row has. A name such as
        // "SHA256" is therefore found but not accepted, and the choice falls to default_id after
        // the warning. The digest may have at most 256 bytes.
        if (info != nullptr && info->kind == CYT_KIND_HASH && info->work_mode == CYT_MODE_HASH_AUTH &&
            info->key_size <= 256)
            return info->id;
        elog_report_ex(ELOG_WARNING, "Invalid AUTH_ENCRYPT_NAME, ignore it.\n");
    }
    // Zero means that the caller has no default.
    if (default_id != 0)
        return default_id;
    elog_report_ex(ELOG_INFO, "Using SHA512 as password hash!");
    return CYT_SHA512;
}

// The result is the algorithm part plus the mode part. For "aes-256-cbc" the first dash is at 3
// and the second at 7, so bits is "256" and mode is "cbc", which gives 2048 + 2 = 2050, the id of
// AES256_CBC.
int32_t cyt_get_aes_cipher(const char* text)
{
    if (text == nullptr)
        return -1;
    std::string_view s(text);
    size_t dash = s.find('-');
    // The length test must come before s[dash + 4] is read. "aes-256" has 7 characters and 3 + 4
    // is not below 7, so it is refused without reading past the end.
    if (dash == std::string_view::npos || dash + 4 >= s.size() || s[dash + 4] != '-')
        return -1;
    std::string_view bits = s.substr(dash + 1, 3);
    int32_t id;
    if (bits == "128")
        id = CYT_ALGO_AES128;
    else if (bits == "192")
        id = CYT_ALGO_AES192;
    else if (bits == "256")
        id = CYT_ALGO_AES256;
    else
        return -1;
    std::string_view mode = s.substr(dash + 5);
    struct Mode {
        const char* text;
        int32_t part;
    };
    // The parts equal the CYT_MODE values, since they are added to the algorithm part to form an
    // id. "cfb" and "cfb128" name the same mode and share 4.
    static constexpr Mode modes[] = {{"ecb", 1}, {"cbc", 2}, {"cfb", 4},  {"ofb", 8},
                                     {"cfb1", 5}, {"cfb8", 6}, {"cfb128", 4}};
    // The whole rest of the text must match, so the order of the table does not matter although
    // "cfb" is a prefix of others. An empty mode, as in "aes-256-", matches none.
    for (const Mode& m : modes)
        if (cyt_name_equal(mode, m.text))
            return id + m.part;
    return -1;
}

int32_t cyt_is_hash_inner(const char* text)
{
    return text != nullptr && cyt_name_equal(text, "INNER") ? 1 : 0;
}

// Block and stream ciphers count; digests and HMACs do not. The cipher name list uses this to
// leave them out.
int32_t cyt_cipher_is_encrypt(const cyt_cipher_info* info)
{
    return info != nullptr && (info->kind == CYT_KIND_BLOCK || info->kind == CYT_KIND_STREAM);
}

int32_t cyt_cipher_is_sym_block_encrypt(const cyt_cipher_info* info)
{
    return info != nullptr && info->kind == CYT_KIND_BLOCK;
}

// Rows with the HASH_AUTH role are excluded here, which also keeps them out of
// dll_cyt_get_hash_name.
int32_t cyt_cipher_is_hash(const cyt_cipher_info* info)
{
    return info != nullptr && info->kind == CYT_KIND_HASH && info->work_mode != CYT_MODE_HASH_AUTH;
}

// Looks at the kind alone. SHA512 passes both here and in cyt_cipher_is_hash, while a row with the
// HASH_AUTH role passes only here.
int32_t cyt_cipher_is_hash_auth(const cyt_cipher_info* info)
{
    return info != nullptr && info->kind == CYT_KIND_HASH;
}

int32_t cyt_cipher_is_hmac(const cyt_cipher_info* info)
{
    return info != nullptr && info->kind == CYT_KIND_HMAC;
}

// Rows with the EXTKEY role count as unpadded too, so the pad filter sorts them with the NOPAD
// modes.
int32_t cyt_cipher_is_nopad(const cyt_cipher_info* info)
{
    return mode_is(info, {CYT_MODE_CBC_NOPAD, CYT_MODE_ECB_NOPAD, CYT_MODE_EXTKEY});
}

int32_t cyt_cipher_is_ECB(const cyt_cipher_info* info)
{
    return mode_is(info, {CYT_MODE_ECB, CYT_MODE_ECB_NOPAD});
}

int32_t cyt_cipher_need_iv(const cyt_cipher_info* info)
{
    return mode_is(info, {CYT_MODE_CBC, CYT_MODE_CFB, CYT_MODE_CFB1, CYT_MODE_CFB8, CYT_MODE_OFB});
}

int32_t cyt_cipher_is_trans(const cyt_cipher_info* info) { return mode_is(info, {CYT_MODE_TRANS}); }

int32_t cyt_cipher_is_extkey(const cyt_cipher_info* info) { return mode_is(info, {CYT_MODE_EXTKEY}); }

int32_t cyt_cipher_is_storekey(const cyt_cipher_info* info) { return mode_is(info, {CYT_MODE_STOREKEY}); }

int32_t cyt_check_update_key(const cyt_cipher_info* info)
{
    return mode_is(info, {CYT_MODE_STOREKEY, CYT_MODE_UPDATE_KEY});
}

int32_t cyt_cipher_is_kwmm(const cyt_cipher_info* info) { return mode_is(info, {CYT_MODE_KWMM}); }

// The padded filter is simply the opposite of cyt_cipher_is_nopad, so AES256_CFB and RC4 pass it
// although their extend size is 0. A null row fails both filters, and any other filter value
// accepts everything, null included.
int32_t cyt_is_valid_on_pad(const cyt_cipher_info* info, uint16_t pad_filter)
{
    if (pad_filter == CYT_PAD_ONLY_NOPAD)
        return cyt_cipher_is_nopad(info);
    if (pad_filter == CYT_PAD_ONLY_PADDED)
        return info != nullptr && !cyt_cipher_is_nopad(info);
    return 1;
}

// An id that is not found becomes a null row and gives 0.
int32_t cyt_cipherid_is_kwmm(uint32_t id) { return cyt_cipher_is_kwmm(cyt_find_cipher_by_id(id)); }

int32_t cyt_cipher_is_supported(uint32_t id)
{
    // The mask drops the mode part, so one comparison covers all single DES ids: 132 and 160 both
    // give 128. Triple DES has other algorithm parts and passes. The id is not looked up, so one
    // without a row gives 1 as well.
    return (id & CYT_ALGO_MASK) != CYT_ALGO_DES && id != CYT_RC4;
}

// The upper half holds the pad filter and the lower half the list filter: 0x00010002 means
// unpadded rows only, from both lists.
uint16_t cyt_get_pad_flag(uint32_t flags) { return static_cast<uint16_t>(flags >> 16); }

uint16_t cyt_get_list_flag(uint32_t flags) { return static_cast<uint16_t>(flags & 0xFFFF); }

// This is an upper limit for allocating slots and not the number of names. It counts all rows of
// the chosen lists, digests included, and ignores the pad filter, so the name functions may fill
// fewer slots.
int32_t dll_cyt_lst_len(uint32_t flags)
{
    const int32_t external = cyt_get_external_ciphers()->accepted_count;
    switch (cyt_get_list_flag(flags)) {
    case CYT_LIST_BUILTIN: return CYT_SYSCIPS_COUNT;
    case CYT_LIST_BOTH: return CYT_SYSCIPS_COUNT + external;
    case CYT_LIST_EXTERNAL: return external;
    // An unknown list filter gives 0, in step with the name functions, which then write nothing.
    default: return 0;
    }
}

// No slot count is passed in, so names must have the room that dll_cyt_lst_len gives for the same
// flags. Built-in names come first, in table order, followed by the external ones; *count receives
// the number of slots really filled.
void dll_cyt_get_cipher_name(uint16_t* count, char (*names)[CYT_NAME_SLOT], uint32_t flags)
{
    const uint16_t pad = cyt_get_pad_flag(flags);
    const uint16_t list = cyt_get_list_flag(flags);
    uint16_t n = 0;
    if (list == CYT_LIST_BUILTIN || list == CYT_LIST_BOTH)
        for (const cyt_cipher_info& info : zq_syscips)
            if (cyt_cipher_is_encrypt(&info) && cyt_is_valid_on_pad(&info, pad))
                copy_name(names[n++], info.name);
    if (list == CYT_LIST_EXTERNAL || list == CYT_LIST_BOTH)
        for (const cyt_ext_row* node = cyt_get_external_ciphers()->accepted; node != nullptr;
             node = node->next)
            if (cyt_cipher_is_encrypt(&node->info) && cyt_is_valid_on_pad(&node->info, pad))
                copy_name(names[n++], node->name);
    if (count != nullptr)
        *count = n;
}

// list_filter is the plain list value and not the combined flags word, so a caller with flags must
// take out the lower half first.
void dll_cyt_get_hash_name(uint16_t* count, char (*names)[CYT_NAME_SLOT], uint16_t list_filter)
{
    uint16_t n = 0;
    if (list_filter == CYT_LIST_BUILTIN || list_filter == CYT_LIST_BOTH)
        for (const cyt_cipher_info& info : zq_syscips)
            if (cyt_cipher_is_hash(&info))
                copy_name(names[n++], info.name);
    if (list_filter == CYT_LIST_EXTERNAL || list_filter == CYT_LIST_BOTH)
        for (const cyt_ext_row* node = cyt_get_external_ciphers()->accepted; node != nullptr;
             node = node->next)
            if (cyt_cipher_is_hash(&node->info))
                copy_name(names[n++], node->name);
    if (count != nullptr)
        *count = n;
}

// Counts every library, including those that dll_cyt_get_crypto_name passes over, so it is an
// upper limit for the slots.
int32_t dll_cyt_get_crypto_len(void) { return cyt_get_external_ciphers()->lib_count; }

void dll_cyt_get_crypto_name(uint16_t* count, char (*names)[CYT_NAME_SLOT])
{
    uint16_t n = 0;
    for (const cyt_crypto_lib* lib = cyt_get_external_ciphers()->libs; lib != nullptr;
         lib = lib->next) {
        // The table keeps its entries under another type, so the pointer must be cast back to the
        // real signature before the call. An entry may be null, which is why it is tested before
        // get_count is called.
        auto get_count = reinterpret_cast<cyt_ext_get_count_fn>(lib->funcs[CYT_EXT_CIPHER_GET_COUNT]);
        // A library is listed only if it has a name and reports at least one cipher.
        if (lib->has_name && get_count != nullptr && get_count() != 0)
            copy_name(names[n++], lib->name);
    }
    if (count != nullptr)
        *count = n;
}

}  // extern "C"
