/* Stored encrypted values read back: any stored bytes under a cipher,
   digest, key mode and column type, decrypted in the field and the
   column-value form. Nothing is read outside the stored bytes (an exact
   copy) or written past the room (guard bytes), a failure has its length,
   whatever decrypts encrypts back to the stored bytes, and any plain value
   encrypts and decrypts to itself. */
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_col.h"
#include "crypto/cyt_lib.h"
#include "fuzz_check.h"
#include "rows/nrec_frame.h"
#include "types/dta_hook.h"

namespace {

constexpr uint8_t kRecGuard = 0x5C;
constexpr uint32_t kRecTail = 24;
// Lies within the int8_t range that c.key_id is drawn from, so an input can name the session key's
// id or miss it.
constexpr int32_t kSessionKeyId = 77;

const uint32_t kCiphers[] = {CYT_AES256_CFB, CYT_AES128_CBC, CYT_AES256_ECB, CYT_DESEDE_CBC,
                             CYT_AES192_OFB, CYT_AES128_CFB8};
// The id and its length in bytes stay paired; -1 with length 0 stands for no digest.
const struct {
    int32_t id;
    uint16_t len;
} kDigests[] = {{-1, 0}, {CYT_SHA1, 20}, {CYT_SHA256, 32}, {CYT_MD5, 16}};
const uint16_t kDecryptTypes[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BLOB, NTYPE_CLOB, NTYPE_DATE,
                           NTYPE_DEC, NTYPE_TIME, NTYPE_INTERVAL_YM};

// Both objects are static because the hook hands out a pointer to the record, which in turn points
// at the key.
cyt_manual_key g_session_key;
cyt_sess_key_rec g_session_rec;

const cyt_sess_key_rec* session_key(int64_t) { return &g_session_rec; }

/* A copy that is exactly n bytes, so that a read past it is caught. */
std::unique_ptr<uint8_t[]> exact_copy(const std::vector<uint8_t>& v)
{
    auto p = std::make_unique<uint8_t[]>(v.size() + 1);
    if (!v.empty())
        std::memcpy(p.get(), v.data(), v.size());
    return p;
}

// Returns the stored form, or an empty vector when the encryptor reports the failure length
// 0xFFFF. The buffer is the permitted room followed by kRecTail guard bytes.
std::vector<uint8_t> encrypt_field(const cyt_col_cipher& c, const ntype& t,
                                   const std::vector<uint8_t>& plain)
{
    std::vector<uint8_t> out(plain.size() + NREC_CIPHER_GROWTH + kRecTail, kRecGuard);
    uint16_t n = 0;
    auto in = exact_copy(plain);
    nrec_encrypt_it(nullptr, &c, &t, in.get(), static_cast<uint16_t>(plain.size()), out.data(), &n);
    // The guard is checked before the result is looked at, so a call that fails after writing too
    // far is caught as well.
    for (size_t i = plain.size() + NREC_CIPHER_GROWTH; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kRecGuard);
    if (n == 0xFFFF)
        return {};
    FUZZ_CHECK(n <= plain.size() + NREC_CIPHER_GROWTH);
    out.resize(n);
    return out;
}

/* 0 with the plain bytes, or -6153 with the failure length. */
int32_t decrypt_field(const cyt_col_cipher& c, const ntype& t, const std::vector<uint8_t>& stored,
                      uint16_t cap, std::vector<uint8_t>* plain)
{
    auto in = exact_copy(stored);
    std::vector<uint8_t> out(size_t{cap} + kRecTail, kRecGuard);
    // Goes in as the room available and comes out as the plain length or the failure length.
    uint16_t len = cap;
    const int32_t rc = nrec_decrypt_it_with_length(nullptr, &c, &t, in.get(),
                                                   static_cast<uint16_t>(stored.size()), &len,
                                                   out.data());
    for (size_t i = cap; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kRecGuard);
    FUZZ_CHECK(rc == 0 || rc == CYT_COL_ERR_DECRYPT);
    if (rc != 0) {
        // On failure the caller's plain vector is left as it was.
        FUZZ_CHECK(len == CYT_COL_FLD_BAD);
        return rc;
    }
    FUZZ_CHECK(len <= cap);
    plain->assign(out.begin(), out.begin() + len);
    return 0;
}

std::vector<uint8_t> encrypt_column(const cyt_col_cipher& c, const std::vector<uint8_t>& plain)
{
    // The permitted room is the plain length plus 88 bytes, so 300 plain bytes may fill at most
    // 388; the guard starts right after.
    const uint32_t room = static_cast<uint32_t>(plain.size()) + 16 + 72;
    std::vector<uint8_t> out(room + kRecTail, kRecGuard);
    uint32_t n = 0;
    auto in = exact_copy(plain);
    cyt_col_data_encrypt_it(nullptr, &c, nullptr, in.get(), static_cast<uint32_t>(plain.size()),
                            out.data(), &n);
    for (size_t i = room; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kRecGuard);
    if (n == CYT_COL_DATA_FAIL)
        return {};
    FUZZ_CHECK(n <= room);
    out.resize(n);
    return out;
}

// This form is given no capacity, so the stored length itself is the limit: the plain value may
// not be longer than what it was decrypted from.
bool decrypt_column(const cyt_col_cipher& c, const std::vector<uint8_t>& stored,
                    std::vector<uint8_t>* plain)
{
    auto in = exact_copy(stored);
    std::vector<uint8_t> out(stored.size() + kRecTail, kRecGuard);
    uint32_t n = 0;
    cyt_col_data_decrypt_it(nullptr, &c, nullptr, in.get(), static_cast<uint32_t>(stored.size()),
                            &n, out.data());
    for (size_t i = stored.size(); i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kRecGuard);
    // Either failure value counts as a refusal, and must be sorted out before the bound check
    // below, which is meant for real lengths.
    if (n == CYT_COL_DATA_FAIL || n == CYT_COL_FLD_BAD)
        return false;
    FUZZ_CHECK(n <= stored.size());
    plain->assign(out.begin(), out.begin() + n);
    return true;
}

/* The stored bytes that a field's plain value gives back: a LOB field of
   kind 2 or another kind is only its head, the rest is not read. */
std::vector<uint8_t> expected_stored(const cyt_col_cipher& c, const ntype& t,
                                     const std::vector<uint8_t>& stored)
{
    // The first byte of a LOB field is its kind. Kind 1 and the types that are not LOBs are
    // encrypted whole, so all their stored bytes must come back.
    if ((t.code != NTYPE_BLOB && t.code != NTYPE_CLOB) || stored.empty() || stored[0] == 1)
        return stored;
    // Call this only after the field has decrypted: the copy takes whole bytes without comparing
    // that with the stored size.
    const size_t whole = stored[0] == 2 ? CYT_COL_LOB_KIND2_LEN : CYT_COL_LOB_OTHER_LEN;
    std::vector<uint8_t> out(stored.begin(), stored.begin() + whole);
    // In mode 'M' the key id is the tail of the stored bytes, so it is taken from their end and
    // joined to the head, skipping what lies between.
    if (c.key_mode == 'M')
        out.insert(out.end(), stored.end() - CYT_COL_KEY_ID_LEN, stored.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process; if it fails, every input is skipped.
    static const bool started = cyt_sys_init(nullptr) == 0;
    if (!started || size > 2048)
        return 0;
    // Filled in on the first input only, and just when the slot is still empty, so a hook set by
    // the start-up above would be kept.
    if (global_dta_hook[DTA_HOOK_SESS_KEY] == nullptr) {
        g_session_key.key_id = kSessionKeyId;
        g_session_key.key_len = 24;
        for (uint32_t i = 0; i < 24; ++i)
            g_session_key.key[i] = static_cast<uint8_t>(0xA0 + i);
        g_session_rec.manual_key = &g_session_key;
        global_dta_hook[DTA_HOOK_SESS_KEY] = reinterpret_cast<void*>(&session_key);
    }
    // The order of the draws below decides what each input byte means; changing it gives saved
    // inputs another meaning.
    FuzzedDataProvider in(data, size);
    cyt_col_cipher c{};
    c.cipher_id = kCiphers[in.ConsumeIntegralInRange<size_t>(0, std::size(kCiphers) - 1)];
    const auto& dg = kDigests[in.ConsumeIntegralInRange<size_t>(0, std::size(kDigests) - 1)];
    c.hash_id = dg.id;
    c.digest_len = dg.len;
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    // Bit 0 wins over bit 1: flags 1 and 3 give 'M', 2 gives 'U' and 0 gives no mode.
    c.key_mode = (flags & 1) != 0 ? 'M' : (flags & 2) != 0 ? 'U' : 0;
    c.key_ready = (flags & 4) != 0 ? 1 : 0;
    // Only mode 'M' can get an empty key: flags 0x09 gives length 0, while 0x08 and 0x0A keep 32.
    c.key_len = (flags & 8) != 0 && c.key_mode == 'M' ? 0 : 32;
    for (uint32_t i = 0; i < 32; ++i)
        c.key_bytes[i] = static_cast<uint8_t>(i * 5 + 1);
    c.key_id = in.ConsumeIntegral<int8_t>();
    ntype t{};
    t.code = kDecryptTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kDecryptTypes) - 1)];
    // Ranges from far too small to ample, so decryption also meets a room that the value does not
    // fit.
    const auto cap = in.ConsumeIntegralInRange<uint16_t>(1, 600);
    std::vector<uint8_t> plain = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
    const std::vector<uint8_t> stored = in.ConsumeRemainingBytes<uint8_t>();

    /* Stored bytes from outside. */
    std::vector<uint8_t> back;
    // The comparison relies on encryption being repeatable: the same cipher settings and plain
    // bytes must give the same stored bytes.
    if (decrypt_field(c, t, stored, cap, &back) == 0)
        FUZZ_CHECK(encrypt_field(c, t, back) == expected_stored(c, t, stored));
    if (decrypt_column(c, stored, &back))
        FUZZ_CHECK(encrypt_column(c, back) == stored);

    /* A value of our own: what encrypts decrypts to itself, unless it is
       not a value of its type in mode 'M'. */
    const std::vector<uint8_t> field = encrypt_field(c, t, plain);
    // An empty result means the encryptor refused the value, or produced nothing, so there is
    // nothing to read back.
    if (!field.empty()) {
        // True when the validator returns 0 for the value in mode 'M'; the result of decrypting is
        // then not judged.
        const bool checked = c.key_mode == 'M' &&
                             cyt_data_validate(nullptr, &t, plain.data(),
                                               static_cast<uint16_t>(plain.size()), nullptr) == 0;
        const int32_t rc = decrypt_field(c, t, field, static_cast<uint16_t>(field.size()), &back);
        // Mode 'U' without a ready key may still encrypt, but reading the value back must fail.
        if (c.key_mode == 'U' && c.key_ready == 0) {
            FUZZ_CHECK(rc != 0);
        } else if (!checked) {
            FUZZ_CHECK(rc == 0);
            const bool whole_lob = (t.code == NTYPE_BLOB || t.code == NTYPE_CLOB) && plain[0] != 1;
            // A LOB of a kind other than 1 is stored as its head only, so what comes back need
            // only be a leading part of the plain value; everything else must match in full.
            FUZZ_CHECK(whole_lob ? back.size() <= plain.size() &&
                                       std::equal(back.begin(), back.end(), plain.begin())
                                 : back == plain);
        }
    }
    const std::vector<uint8_t> column = encrypt_column(c, plain);
    if (!column.empty()) {
        const bool ok = decrypt_column(c, column, &back);
        // The column form is given no type, so no value is exempt here: decryption must succeed
        // except in mode 'U' without a ready key, where it must fail.
        FUZZ_CHECK(ok == !(c.key_mode == 'U' && c.key_ready == 0));
        if (ok)
            FUZZ_CHECK(back == plain);
    }
    return 0;
}
