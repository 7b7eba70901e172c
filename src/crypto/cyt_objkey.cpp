/*
 * Object keys of work-mode 'F' ciphers, the user checks of external
 * libraries that protect objects by user, and the printing variants of
 * encryption and HMAC that a host under test uses: they print lengths and
 * results only, never the plain text or the key.
 */
#include "crypto/cyt_objkey.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_hash.h"

namespace {

// Shifting instead of copying memory gives the same key bytes on a host of either byte order:
// 0x00020005 becomes 05 00 02 00.
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_le64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

/* One result line: the label, the length and every byte in hexadecimal,
   written under the standard-output lock together with the line before. */
void print_result(const char* input_label, uint32_t input_length, const char* label,
                  const uint8_t* bytes, int32_t length)
{
    // The lock spans all the calls, so stdio output of other threads cannot fall between the two
    // lines or among the hex digits. It counts per thread, so stdio calls made here while holding
    // it do not block.
    flockfile(stdout);
    aq_fprintf_inner(stdout, "%s: length: %u\n", input_label, input_length);
    aq_fprintf_inner(stdout, "%s: length: %d, data: ", label, length);
    for (int32_t i = 0; i < length; ++i)
        aq_fprintf_inner(stdout, "%02X", bytes[i]);
    aq_fprintf_inner(stdout, "\n");
    funlockfile(stdout);
}

}  // namespace

extern "C" {

int32_t cyt_get_enc_obj(const cyt_enc_obj_desc* desc, uint32_t* kind, uint32_t* obj_number)
{
    // A null descriptor, or a type code without a case below, keeps these defaults and so counts
    // as a system object with number 0.
    uint32_t k = CYT_OBJ_KIND_SYSTEM;
    uint32_t number = 0;
    int32_t type = 0;
    if (desc != nullptr) {
        type = desc->type_code;
        // The cast comes before the shift because a 16-bit value would otherwise be promoted to a
        // signed int, which 0x8000 << 16 overflows. Numbers 2 and 5 give 0x00020005.
        const uint32_t pair = static_cast<uint32_t>(desc->number1) << 16 | desc->number2;
        switch (type) {
        case CYT_OBJ_TYPE_TABLE:
        case CYT_OBJ_TYPE_TABLE_PART:
            number = desc->table_id;
            // The limit itself is no longer a system table: 1023 stays system, 1024 is a table.
            // The number is handed out in both cases.
            k = number < CYT_OBJ_SYSTEM_TABLE_LIMIT ? CYT_OBJ_KIND_SYSTEM : CYT_OBJ_KIND_TABLE;
            break;
        case CYT_OBJ_TYPE_INDEX:
        case CYT_OBJ_TYPE_INDEX_PART:
            k = CYT_OBJ_KIND_INDEX;
            number = pair;
            break;
        case CYT_OBJ_TYPE_LOB:
            k = CYT_OBJ_KIND_LOB;
            number = pair;
            break;
        case CYT_OBJ_TYPE_TEMP:
            k = CYT_OBJ_KIND_TEMP;
            number = pair;
            break;
        default:
            break;
        }
    }
    if (kind != nullptr)
        *kind = k;
    if (obj_number != nullptr)
        *obj_number = number;
    return type;
}

uint64_t cyt_get_enc_blkno(const cyt_enc_blk_addr* addr)
{
    if (addr == nullptr)
        return 0;
    // Both 16-bit parts are widened to 64 bits before the shift, and the three ranges do not
    // overlap, so different addresses give different numbers: 1, 2, 3 becomes 0x0001000200000003.
    return static_cast<uint64_t>(addr->number1) << 48 | static_cast<uint64_t>(addr->number2) << 32 |
           addr->number3;
}

int32_t cyt_generate_kwmm_key(const cyt_cipher_info* row, const cyt_enc_obj_desc* desc,
                              uint8_t* key, int32_t* sys_flag)
{
    if (key == nullptr)
        return 0;
    // Here the row's key size decides how much is cleared, so the buffer must hold that many
    // bytes. Without a row the key stays as it was, and sys_flag is not set on this path.
    if (desc == nullptr) {
        if (row != nullptr)
            std::memset(key, 0, row->key_size);
        return 0;
    }
    uint32_t kind = 0, number = 0;
    cyt_get_enc_obj(desc, &kind, &number);
    // Only a caller that passes sys_flag gets the early return. With a null flag a system object
    // goes on and has a key of kind 1 written.
    if (sys_flag != nullptr) {
        *sys_flag = kind == CYT_OBJ_KIND_SYSTEM ? 1 : 0;
        if (*sys_flag)
            return 0;
    }
    // An index with numbers 2 and 5 starts its key with 03 00 00 00 05 00 02 00, and the block
    // number fills the last eight bytes.
    put_le32(key, kind);
    put_le32(key + 4, number);
    put_le64(key + 8, cyt_get_enc_blkno(&desc->blk));
    return 0;
}

int32_t cyt_generate_kwmm_rlogkey(uint8_t* key, uint64_t value)
{
    if (key != nullptr) {
        // Object kinds start at 1, so a block key never begins with four zero bytes; the zero
        // first half keeps these keys distinct from those of cyt_generate_kwmm_key.
        put_le64(key, 0);
        put_le64(key + 8, value);
    }
    return 0;
}

int32_t cyt_enc_obj_user_check(uint32_t id, const char* user, const char* password,
                               void* key_handle)
{
    auto verify = reinterpret_cast<cyt_ext_user_verify_fn>(
        cyt_ext_func(cyt_find_cipher_by_id(id), CYT_EXT_CIPHER_USER_AUTH_VERIFY));
    // A cipher whose library offers no verify function rejects every user.
    if (verify == nullptr)
        return CYT_ERR_USER_CHECK;
    const uint32_t user_len = user != nullptr ? static_cast<uint32_t>(std::strlen(user)) : 0;
    const uint32_t pass_len = password != nullptr ? static_cast<uint32_t>(std::strlen(password)) : 0;
    // The library answers nonzero for an accepted user, the reverse of this function's 0 for
    // success.
    return verify(0, key_handle, user, user_len, password, pass_len, nullptr, 0) != 0
               ? 0
               : CYT_ERR_USER_CHECK;
}

int32_t cyt_enc_obj_user_free(uint32_t id, void* key_handle)
{
    auto destroy = reinterpret_cast<cyt_ext_user_destroy_fn>(
        cyt_ext_func(cyt_find_cipher_by_id(id), CYT_EXT_CIPHER_USER_AUTH_DESTROY_KEY));
    // The destroy function is optional, and the answer is 0 with or without it.
    if (destroy != nullptr)
        destroy(0, key_handle);
    return 0;
}

int32_t cyt_do_encrypt_for_eval(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                                const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity)
{
    int32_t n = cyt_do_encrypt(ctx, id, key, key_len, in, len, out, capacity);
    // A negative count is a failure, and the output is then not read. A count of 0 still prints
    // both lines, the second without bytes.
    if (n >= 0)
        print_result("plain text", len, "cipher text", out, n);
    return n;
}

int32_t cyt_hash_gen_digest_ex_for_eval(uint32_t id, const void* key, uint32_t key_length,
                                        const void* data, uint32_t length, uint8_t* out,
                                        uint32_t capacity)
{
    const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
    if (row == nullptr)
        return -1;
    // A plain hash ignores the key and returns without printing; only the HMAC path below prints.
    if (row->kind == CYT_KIND_HASH)
        return cyt_hash_gen_digest(id, data, length, out, capacity);
    if (row->kind != CYT_KIND_HMAC)
        return -1;
    int32_t n = cyt_hash_mac_gen_digest(id, key, key_length, data, length, out, capacity);
    if (n >= 0)
        print_result("data", length, "HMAC ", out, n);
    return n;
}

}  // extern "C"
