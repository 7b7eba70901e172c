/* Encryption of stored column values: stored forms against OpenSSL's
   command line, manual keys from the host's session record, the checks of
   decrypted bytes, damaged stored bytes read within their bounds, the
   column-value form, the trace switch and the record writers' slot. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/console.h"
#include "base/ini_para_no.h"
#include "common/err_catalog.h"
#include "crypto/cyt.h"
#include "crypto/cyt_col.h"
#include "crypto/cyt_modes.h"
#include "cyt_test_util.h"
#include "ext_cipher_fixture.h"
#include "hex_fixture.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_cipher_slot.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "scalar/interval.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"

namespace {

using ziz_test::Bytes;

// Parses the fixture file on the first call and keeps the map for the whole run. An unknown name
// records a failure through EXPECT_NE and gives back an empty value, so the caller goes on with no
// bytes instead of reading through end().
const Bytes& col_golden(const std::string& name)
{
    static const std::map<std::string, Bytes> all =
        ziz_test::named_hex_fixtures("crypto/col_cipher.hex");
    static const Bytes none;
    auto it = all.find(name);
    EXPECT_NE(it, all.end()) << name;
    return it != all.end() ? it->second : none;
}

/* The golden key: bytes 00 .. 1F. */
Bytes col_key(uint8_t first = 0)
{
    Bytes k(32);
    // Each byte is first + i, so col_key(0x40) is 40 .. 5F: a key of the same length that shares
    // no byte with the golden one.
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(first + i);
    return k;
}

// The value-initialised ntype leaves whatever is not set here at zero, so a test names only the
// parts that matter to it.
ntype col_type(uint16_t code, uint16_t len = 0, uint16_t scale = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    t.scale = scale;
    return t;
}

// Stored low byte first, so a field written under this id ends in 44 33 22 11.
constexpr int32_t kColKeyId = 0x11223344;

// The defaults give a bare 32-byte key with no digest and no mode: hash -1 means that no digest is
// stored. hash and digest_len have to be given together, as with CYT_SHA1 and 20. In mode 'M' a
// key_len of 0 leaves the column without a key of its own, and the session's key is taken.
cyt_col_cipher make_cipher(uint32_t id, int32_t hash = -1, uint16_t digest_len = 0, char mode = 0,
                           uint16_t key_len = 32)
{
    cyt_col_cipher c{};
    c.cipher_id = id;
    c.key_mode = mode;
    const Bytes k = col_key();
    // All 32 key bytes are copied whatever key_len says; a 16-byte cipher uses the first half of
    // the same golden key.
    std::memcpy(c.key_bytes, k.data(), k.size());
    c.key_len = key_len;
    c.hash_id = hash;
    c.digest_len = digest_len;
    c.key_id = kColKeyId;
    return c;
}

// The INT value 7 as its four bytes, low byte first.
const Bytes kInt7 = {0x07, 0x00, 0x00, 0x00};

/* The kind-1 TEXT field of the goldens: its head, then 100 data bytes. */
Bytes text_kind1_plain()
{
    // The head is 13 bytes, so the whole field is 113. The damage test depends on that 13: stored
    // cuts below it are refused, and so is room for only 12 bytes.
    Bytes p = {0x01, 0x00, 0x00, 0x00, 0x64, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes data = ziz_test::pattern(100);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

/* Hook slot 6 for the test's life: the calling session's manual key, or
   none after clear(). */
class SessionKeyHost {
public:
    // Keeps the slot's earlier pointer so that the destructor can put it back, whatever was
    // installed before.
    SessionKeyHost() : saved_(global_dta_hook[DTA_HOOK_SESS_KEY])
    {
        global_dta_hook[DTA_HOOK_SESS_KEY] = reinterpret_cast<void*>(&answer);
        // The hook is a plain function pointer and carries no object, so answer() finds the live
        // instance through this static. Only one host may therefore exist at a time.
        current_ = this;
    }
    ~SessionKeyHost()
    {
        global_dta_hook[DTA_HOOK_SESS_KEY] = saved_;
        current_ = nullptr;
    }
    // rec_.manual_key points into this same object, so a copy would refer to the key of the
    // original, and its destructor would write the hook slot a second time.
    SessionKeyHost(const SessionKeyHost&) = delete;
    SessionKeyHost& operator=(const SessionKeyHost&) = delete;

    // Replaces the session's key and id. The key must fit the array in cyt_manual_key, since its
    // full size is copied without a check.
    void set(int32_t id, const Bytes& key)
    {
        // Starting from a cleared key keeps the tail of a longer earlier key from staying behind a
        // shorter one.
        key_ = cyt_manual_key{};
        key_.key_id = id;
        key_.key_len = static_cast<uint16_t>(key.size());
        std::memcpy(key_.key, key.data(), key.size());
        rec_.manual_key = &key_;
    }
    // The session still has its record afterwards, only without a key in it; that is the state of
    // a session in which no key was opened.
    void clear() { rec_.manual_key = nullptr; }

private:
    // The session argument is ignored: each caller gets the record of the one live host. The
    // pointer is good only while that host lives.
    static const cyt_sess_key_rec* answer(int64_t) { return current_ != nullptr ? &current_->rec_ : nullptr; }
    static inline SessionKeyHost* current_ = nullptr;
    void* saved_;
    cyt_manual_key key_{};
    cyt_sess_key_rec rec_{};
};

// Gives each test a running cipher service and a host session with its own error stack. Calls get
// the session through s(), and what they push is read back with depth(), top() and top_func(). The
// encrypt() and decrypt() helpers turn the length markers of the field functions into empty
// vectors, so a test can compare whole values.
class ColCipher : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc_.started());
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        // Ties the stack to the session, so that errors pushed through s() land where depth() and
        // top() look.
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
    }
    void* s() { return &host_; }
    uint32_t depth() const { return stk_->count; }
    // An empty stack reads as 0, which lets a table of cases use 0 for "nothing pushed".
    int32_t top() const { return stk_->count == 0 ? 0 : stk_->entries[stk_->count - 1].code; }
    std::string top_func() const
    {
        return stk_->count == 0 ? "" : stk_->entries[stk_->count - 1].func;
    }

    /* The stored form, written into a buffer of exactly the room the
       writers give. */
    Bytes encrypt(const cyt_col_cipher& c, const ntype* t, const Bytes& plain, uint16_t* n)
    {
        Bytes out(plain.size() + NREC_CIPHER_GROWTH);
        nrec_encrypt_it(s(), &c, t, plain.data(), static_cast<uint16_t>(plain.size()), out.data(), n);
        // A length of 0xFFFF marks failure. It becomes an empty vector here, and *n keeps the
        // marker for tests that check it.
        out.resize(*n == 0xFFFF ? 0 : *n);
        return out;
    }
    /* Decrypts a copy of stored that is exactly its length, into exactly
       cap bytes. */
    int32_t decrypt(const cyt_col_cipher& c, const ntype* t, const Bytes& stored, uint16_t cap,
                    Bytes* plain)
    {
        auto in = std::make_unique<uint8_t[]>(stored.size() + 1);
        // data() of an empty vector may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (!stored.empty())
            std::memcpy(in.get(), stored.data(), stored.size());
        auto out = std::make_unique<uint8_t[]>(cap);
        // The length goes both ways: the room on entry, the plain length on return.
        uint16_t len = cap;
        const int32_t rc = nrec_decrypt_it_with_length(s(), &c, t, in.get(),
                                                       static_cast<uint16_t>(stored.size()), &len, out.get());
        // On refusal len holds 0xFFFE, far beyond cap, so the bytes are taken only when rc is 0.
        plain->assign(out.get(), out.get() + (rc == 0 ? len : 0));
        // Kept apart from the result so that tests can check the 0xFFFE marker after a refusal.
        last_len_ = len;
        return rc;
    }

    // Declared first and so destroyed last: the service outlives the session and the error stack.
    ziz_test::CytService svc_;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    uint16_t last_len_ = 0;
};

TEST_F(ColCipher, FieldsAreTheGoldenBytesAndComeBack)
{
    const ntype t_int = col_type(NTYPE_INT), t_text = col_type(NTYPE_CLOB);
    struct Case {
        const char* golden;
        cyt_col_cipher cipher;
        const ntype* type;
        Bytes plain;
    };
    // One case for each stored layout: cipher text alone, with a digest, with digest and key id,
    // padded blocks, and a CLOB with its head. With CFB the cipher text is as long as the value,
    // so the INT takes 4 bytes bare, 4 + 20 = 24 with SHA-1, and 28 with the key id.
    const Case cases[] = {
        {"int_cfb", make_cipher(CYT_AES256_CFB), &t_int, kInt7},
        {"int_cfb_sha1", make_cipher(CYT_AES256_CFB, CYT_SHA1, 20), &t_int, kInt7},
        {"int_cfb_sha1_m", make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'M'), &t_int, kInt7},
        {"int_cbc128", make_cipher(CYT_AES128_CBC, -1, 0, 0, 16), &t_int, kInt7},
        {"text_kind1", make_cipher(CYT_AES256_CFB), &t_text, text_kind1_plain()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const Bytes& want = col_golden(c.golden);
        uint16_t n = 0;
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(ziz_test::to_hex(encrypt(c.cipher, c.type, c.plain, &n)), ziz_test::to_hex(want));
        /* The writers' size functions agree with the bytes. */
        const int32_t size =
            c.type == &t_text
                ? cyt_get_lob_size(c.cipher.cipher_id, uint32_t(c.cipher.hash_id),
                                   uint32_t(c.plain.size()), c.plain.data(), c.cipher.key_mode)
                : cyt_get_cipher_hash_col_size(c.cipher.cipher_id, uint32_t(c.cipher.hash_id),
                                               uint32_t(c.plain.size()), c.cipher.key_mode);
        // The LOB size function is also given the plain bytes, because the stored size depends on
        // the kind in the first byte; the other one works from the length alone.
        EXPECT_EQ(size, int32_t(want.size()));
        Bytes back;
        ASSERT_EQ(decrypt(c.cipher, c.type, want, uint16_t(want.size()), &back), 0);
        EXPECT_EQ(back, c.plain);

        /* Prepared key sets give and take the same bytes. */
        cyt_key_set enc, dec;
        // The case is const, so the key sets go into a copy. They are locals of this pass of the
        // loop, and the copy holds only pointers to them.
        cyt_col_cipher with_sets = c.cipher;
        ASSERT_EQ(cyt_encrypt_init(nullptr, c.cipher.cipher_id, c.cipher.key_bytes,
                                   c.cipher.key_len, &enc, 0), 1);
        ASSERT_EQ(cyt_decrypt_init(nullptr, c.cipher.cipher_id, c.cipher.key_bytes,
                                   c.cipher.key_len, &dec, 0), 1);
        with_sets.enc_key_set = &enc;
        with_sets.dec_key_set = &dec;
        // Tests that the key sets change neither the cipher text nor the digest, so fields written
        // one way can be read the other way.
        EXPECT_EQ(encrypt(with_sets, c.type, c.plain, &n), want);
        ASSERT_EQ(decrypt(with_sets, c.type, want, uint16_t(want.size()), &back), 0);
        EXPECT_EQ(back, c.plain);
        /* nrec_decrypt_it takes the stored length as its room. */
        Bytes room(want);
        uint16_t len = 0;
        Bytes copy(want);
        EXPECT_EQ(nrec_decrypt_it(s(), &c.cipher, c.type, copy.data(), uint16_t(copy.size()), &len,
                                  room.data()),
                  room.data());
        EXPECT_EQ(Bytes(room.begin(), room.begin() + len), c.plain);
    }
    // None of the successful paths above may leave an entry on the error stack.
    EXPECT_EQ(depth(), 0u);
}

TEST_F(ColCipher, LobFieldsOfOtherKindsStayPlain)
{
    const ntype t_blob = col_type(NTYPE_BLOB);
    for (const char mode : {char(0), 'M'}) {
        for (const uint8_t kind : {uint8_t{2}, uint8_t{4}}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " kind " << int(kind));
            // The full length for the kind: 21 bytes for kind 2, 29 for kind 4.
            const uint32_t whole = kind == 2 ? 21 : 29;
            Bytes plain = ziz_test::pattern(whole);
            // The first byte selects the kind, so it replaces the pattern's own.
            plain[0] = kind;
            cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, mode);
            uint16_t n = 0;
            const Bytes stored = encrypt(c, &t_blob, plain, &n);
            Bytes want = plain;
            // Mode 'M' adds the column's key id even to a field that is not encrypted. The SHA-1
            // digest set in the cipher is not added in either mode, so kind 2 is stored as 21 or
            // 25 bytes.
            if (mode == 'M')
                want.insert(want.end(), {0x44, 0x33, 0x22, 0x11});
            EXPECT_EQ(stored, want);
            EXPECT_EQ(int32_t(stored.size()),
                      cyt_get_lob_size(c.cipher_id, CYT_SHA1, whole, plain.data(), mode));
            Bytes back;
            ASSERT_EQ(decrypt(c, &t_blob, stored, uint16_t(stored.size()), &back), 0);
            EXPECT_EQ(back, plain);
            /* A cipher the service does not know refuses the copy. */
            c.cipher_id = 4999;
            EXPECT_EQ(decrypt(c, &t_blob, stored, uint16_t(stored.size()), &back),
                      CYT_COL_ERR_DECRYPT);
            EXPECT_EQ(last_len_, 0xFFFE);
            /* A field shorter than its kind's head is not written. */
            const Bytes cut(plain.begin(), plain.end() - 1);
            EXPECT_TRUE(encrypt(c, &t_blob, cut, &n).empty());
            EXPECT_EQ(n, 0xFFFF);
        }
    }
}

TEST_F(ColCipher, ManualKeysComeFromTheSessionAndMustMatchTheStoredId)
{
    SessionKeyHost host;
    const ntype t_int = col_type(NTYPE_INT), t_date = col_type(NTYPE_DATE);
    // Mode 'M' with key length 0: the key and the id that is stored both come from the session,
    // not from the column.
    cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'M', 0);
    host.set(5, col_key());
    uint16_t n = 0;
    const Bytes stored = encrypt(c, &t_int, kInt7, &n);
    // The session's key has the same bytes as the golden one, so cipher text and digest match the
    // golden field and only the four id bytes, here 5, are added.
    Bytes want = col_golden("int_cfb_sha1");
    want.insert(want.end(), {5, 0, 0, 0});
    EXPECT_EQ(stored, want);
    Bytes back;
    ASSERT_EQ(decrypt(c, &t_int, stored, 64, &back), 0);
    EXPECT_EQ(back, kInt7);

    /* Another session key id: refused, named, 0xFFFE. */
    host.set(6, col_key());
    EXPECT_EQ(decrypt(c, &t_int, stored, 64, &back), CYT_COL_ERR_DECRYPT);
    EXPECT_EQ(last_len_, 0xFFFE);
    EXPECT_EQ(top(), -6153);
    EXPECT_EQ(top_func(), "nrec_decrypt_it_with_length");

    /* The column's own key checks the column's key id. */
    cyt_col_cipher own = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'M');
    Bytes other_id = col_golden("int_cfb_sha1_m");
    // Turns the last id byte from 11 into 10 and leaves cipher text and digest whole.
    other_id.back() ^= 1;
    EXPECT_EQ(decrypt(own, &t_int, other_id, 64, &back), CYT_COL_ERR_DECRYPT);

    /* No key opened in the session: encryption fails with nothing pushed. */
    host.clear();
    // The refusals above have already pushed entries, so the depth is compared with this value and
    // not with zero.
    const uint32_t before = depth();
    EXPECT_TRUE(encrypt(c, &t_int, kInt7, &n).empty());
    EXPECT_EQ(n, 0xFFFF);
    EXPECT_EQ(depth(), before);
    EXPECT_EQ(decrypt(c, &t_int, stored, 64, &back), CYT_COL_ERR_DECRYPT);

    /* A wrong key under the right id gives bytes that are no DATE. */
    zqtime d{};
    Bytes date(3);
    zqtime_encode_without_check(&d, 2024, 2, 29, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    zqdt_date_encode_fast(&d, date.data());
    host.set(7, col_key());
    // No digest is stored, so nothing confirms the cipher text: 3 DATE bytes and 4 id bytes make
    // the 7 checked below.
    const Bytes stored_date = encrypt(make_cipher(CYT_AES256_CFB, -1, 0, 'M', 0), &t_date, date, &n);
    ASSERT_EQ(stored_date.size(), 7u);
    ASSERT_EQ(decrypt(make_cipher(CYT_AES256_CFB, -1, 0, 'M', 0), &t_date, stored_date, 16, &back), 0);
    EXPECT_EQ(back, date);
    // The id is still 7 and passes its check, so the wrong key is noticed only when the decrypted
    // bytes are checked as a DATE.
    host.set(7, col_key(0x40));
    EXPECT_EQ(decrypt(make_cipher(CYT_AES256_CFB, -1, 0, 'M', 0), &t_date, stored_date, 16, &back),
              CYT_COL_ERR_DECRYPT);
}

TEST_F(ColCipher, UnlockedColumnsNeedTheirKey)
{
    const ntype t_int = col_type(NTYPE_INT);
    // The right key is already in the cipher. In mode 'U' key_ready alone decides whether it may
    // be used, and the stored bytes have the same layout as with mode 0.
    cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'U');
    const Bytes& stored = col_golden("int_cfb_sha1");
    Bytes back;
    EXPECT_EQ(decrypt(c, &t_int, stored, 64, &back), CYT_COL_ERR_DECRYPT);
    EXPECT_EQ(last_len_, 0xFFFE);
    c.key_ready = 1;
    ASSERT_EQ(decrypt(c, &t_int, stored, 64, &back), 0);
    EXPECT_EQ(back, kInt7);
}

TEST_F(ColCipher, DamagedStoredFieldsAreRefusedWithinTheirBytes)
{
    const ntype t_int = col_type(NTYPE_INT), t_text = col_type(NTYPE_CLOB),
                t_blob = col_type(NTYPE_BLOB);
    struct Case {
        const char* what;
        cyt_col_cipher cipher;
        const ntype* type;
        Bytes stored;
        uint16_t cap;
    };
    // The LOB values here are stored plain, so they are built by hand: the first byte is the kind,
    // and the filler stands in for the rest of the field.
    Bytes kind2(21, 0x22);
    kind2[0] = 2;
    Bytes other_kind(29, 0x33);
    other_kind[0] = 5;
    const std::vector<Case> whole = {
        {"digest", make_cipher(CYT_AES256_CFB, CYT_SHA1, 20), &t_int, col_golden("int_cfb_sha1"), 64},
        {"key id", make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'M'), &t_int,
         col_golden("int_cfb_sha1_m"), 64},
        {"padded", make_cipher(CYT_AES128_CBC, -1, 0, 0, 16), &t_int, col_golden("int_cbc128"), 64},
        {"lob kind 1", make_cipher(CYT_AES256_CFB), &t_text, col_golden("text_kind1"), 200},
        {"lob kind 2", make_cipher(CYT_AES256_CFB), &t_blob, kind2, 64},
        {"lob other kind", make_cipher(CYT_AES256_CFB), &t_blob, other_kind, 64},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.what);
        Bytes back;
        // The undamaged value must decrypt first; otherwise the refusals below would prove nothing
        // about the damage.
        ASSERT_EQ(decrypt(c.cipher, c.type, c.stored, c.cap, &back), 0);
        /* Every shorter stored length is refused (a CFB cipher text cut
           short still decrypts, but its digest or check fails). */
        const bool checked = c.cipher.hash_id != -1 || c.cipher.key_mode == 'M' ||
                              c.type == &t_blob || c.cipher.cipher_id == CYT_AES128_CBC;
        for (size_t cut = 0; cut < c.stored.size(); ++cut) {
            // For the CLOB only cuts of 0 to 12 bytes are tried, as they break the 13-byte head.
            // From 13 on the rest decrypts to a shorter text, and there is nothing to refuse it.
            if (!checked && cut >= 13)
                break;
            SCOPED_TRACE(cut);
            // Cleared for each cut, so the depth of 1 below shows that one refusal pushes exactly
            // one entry.
            zqerr_stk_clear(&host_.err);
            EXPECT_EQ(decrypt(c.cipher, c.type, Bytes(c.stored.begin(), c.stored.begin() + cut),
                              c.cap, &back),
                      CYT_COL_ERR_DECRYPT);
            EXPECT_EQ(last_len_, 0xFFFE);
            EXPECT_EQ(depth(), 1u);
            EXPECT_EQ(top(), -6153);
        }
        /* Room below the plain head or value. */
        const uint16_t small = c.type == &t_int ? 3 : c.type == &t_text ? 12 : uint16_t(c.stored.size() - 5);
        EXPECT_EQ(decrypt(c.cipher, c.type, c.stored, small, &back), CYT_COL_ERR_DECRYPT);
        /* A changed cipher byte fails the digest. */
        if (c.cipher.hash_id != -1) {
            Bytes changed = c.stored;
            // Byte 0 belongs to the cipher text, which comes before the digest.
            changed[0] ^= 0x80;
            EXPECT_EQ(decrypt(c.cipher, c.type, changed, c.cap, &back), CYT_COL_ERR_DECRYPT);
        }
    }
}

TEST_F(ColCipher, DecryptedBytesAreCheckedByType)
{
    zqtime d{};
    zqtime_encode_without_check(&d, 2024, 2, 29, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    Bytes date(3);
    zqdt_date_encode_fast(&d, date.data());
    zqtime bad_month{};
    // The encoder without checks is needed here, since month 13 has to get into the packed bytes
    // for the validator to find it.
    zqtime_encode_without_check(&bad_month, 2024, 13, 1, 0, 0, 0, 0, ZQTIME_TZ_NONE);
    Bytes date13(3);
    zqdt_date_encode_fast(&bad_month, date13.data());
    zqtime bad_hour{};
    zqtime_encode_without_check(&bad_hour, 2024, 1, 1, 25, 0, 0, 0, ZQTIME_TZ_NONE);
    Bytes time25(5);
    zqdt_time_encode_fast(&bad_hour, time25.data());
    Bytes dec_ok = {0xC1, 0x02};  /* 1 */
    Bytes dec_bad = {0xC1, 0xFF}; /* a digit byte out of range */
    Bytes ivym(12, 0);
    struct Case {
        const char* what;
        ntype type;
        Bytes bytes;
        int32_t valid;
        int32_t pushed;
    };
    // valid is the expected return value, pushed the expected code on top of the stack. A wrong
    // length is refused without an entry, while a value out of range also pushes the reason: the
    // 4-byte date leaves 0, month 13 leaves ZQTIME_ERR_MONTH.
    const Case cases[] = {
        {"date", col_type(NTYPE_DATE), date, 1, 0},
        {"4-byte date", col_type(NTYPE_DATE), Bytes{1, 2, 3, 4}, 0, 0},
        {"month 13", col_type(NTYPE_DATE), date13, 0, ZQTIME_ERR_MONTH},
        {"hour 25", col_type(NTYPE_TIME), time25, 0, ZQTIME_ERR_HOUR},
        {"decimal", col_type(NTYPE_DEC), dec_ok, 1, 0},
        {"bad decimal", col_type(NTYPE_DEC), dec_bad, 0, -6151},
        {"interval year to month", col_type(NTYPE_INTERVAL_YM), ivym, 1, 0},
        {"11-byte ROWID", col_type(NTYPE_ROWID), Bytes(11, 0), 0, 0},
        {"ROWID", col_type(NTYPE_ROWID), Bytes(12, 0), 1, 0},
        {"VARCHAR", col_type(NTYPE_VARCHAR, 10), Bytes{'a'}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zqerr_stk_clear(&host_.err);
        // One zeroed node large enough for each type in the table. The zero start matters for the
        // decimal check, where a refused value must leave the flag at 0.
        union {
            dop_time time;
            dop_dec dec;
            dop_ivym ym;
            dop_rowid rowid;
        } node{};
        EXPECT_EQ(cyt_data_validate(s(), &c.type, c.bytes.data(), uint16_t(c.bytes.size()),
                                    reinterpret_cast<dop_data*>(&node)),
                  c.valid);
        EXPECT_EQ(top(), c.pushed);
        if (c.pushed != 0) {
            EXPECT_EQ(top_func(), "cyt_data_validate");
        }
        if (c.type.code == NTYPE_DATE && c.valid == 1) {
            // The accepted date is also decoded into the node, not only checked.
            EXPECT_EQ(zqtime_get_year(&node.time.val), 2024);
            EXPECT_EQ(zqtime_get_month(&node.time.val), 2);
        }
        if (c.type.code == NTYPE_DEC) {
            EXPECT_EQ(node.dec.flag, c.valid == 1 ? uint32_t{DOP_FLAG_VALUE} : 0u);
        }
    }
    // With no type there is nothing to check against: the bytes are accepted, and no node is
    // needed.
    EXPECT_EQ(cyt_data_validate(s(), nullptr, date.data(), 3, nullptr), 1);
}

TEST_F(ColCipher, ColumnValuesCarryTheirCheck)
{
    SessionKeyHost host;
    const Bytes plain = {'S', 'a', 'l', 'a', 'r', 'y', ' ', '1', '2', '3', '4', '5'};
    const Bytes& want = col_golden("col_value");
    auto col_encrypt = [&](const cyt_col_cipher& c, const Bytes& p, uint32_t* n) {
        Bytes out(p.size() + 16 + 72);
        cyt_col_data_encrypt_it(s(), &c, nullptr, p.data(), uint32_t(p.size()), out.data(), n);
        out.resize(*n == CYT_COL_DATA_FAIL ? 0 : *n);
        return out;
    };
    auto col_decrypt = [&](const cyt_col_cipher& c, const Bytes& stored, uint32_t* n) {
        auto in = std::make_unique<uint8_t[]>(stored.size() + 1);
        if (!stored.empty())
            std::memcpy(in.get(), stored.data(), stored.size());
        Bytes out(stored.size() + 1);
        cyt_col_data_decrypt_it(s(), &c, nullptr, in.get(), uint32_t(stored.size()), n, out.data());
        // A failure marker such as 0xFFFE is larger than the stored values used here, so it gives
        // an empty result and does not stretch the buffer.
        out.resize(*n <= stored.size() ? *n : 0);
        return out;
    };
    const cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20);
    uint32_t n = 0;
    EXPECT_EQ(ziz_test::to_hex(col_encrypt(c, plain, &n)), ziz_test::to_hex(want));
    EXPECT_EQ(col_decrypt(c, want, &n), plain);

    /* Any changed byte, and every shorter length, fails the checks. */
    for (size_t i = 0; i < want.size(); ++i) {
        Bytes changed = want;
        changed[i] ^= 0x01;
        col_decrypt(c, changed, &n);
        EXPECT_EQ(n, CYT_COL_DATA_FAIL) << i;
        col_decrypt(c, Bytes(want.begin(), want.begin() + i), &n);
        EXPECT_EQ(n, CYT_COL_DATA_FAIL) << "cut " << i;
    }
    /* Without a digest the check value alone finds a changed cipher byte. */
    const cyt_col_cipher bare = make_cipher(CYT_AES256_CFB);
    Bytes stored = col_encrypt(bare, plain, &n);
    // 12 cipher bytes and a 4-byte check value.
    ASSERT_EQ(stored.size(), 16u);
    stored[0] ^= 0x04;
    col_decrypt(bare, stored, &n);
    EXPECT_EQ(n, CYT_COL_DATA_FAIL);

    /* Mode 'M' always takes the session's key and stores its id. */
    const cyt_col_cipher m = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'M');
    // No session key is set yet, so this fails although the cipher has a 32-byte key of its own.
    // The field form differs: there a column's own key is used in mode 'M'.
    col_encrypt(m, plain, &n);
    EXPECT_EQ(n, CYT_COL_DATA_FAIL);
    host.set(9, col_key());
    Bytes with_id = want;
    with_id.insert(with_id.end(), {9, 0, 0, 0});
    EXPECT_EQ(col_encrypt(m, plain, &n), with_id);
    EXPECT_EQ(col_decrypt(m, with_id, &n), plain);
    // Same key bytes under id 10: the stored id 9 no longer matches, and that alone refuses the
    // value.
    host.set(10, col_key());
    col_decrypt(m, with_id, &n);
    EXPECT_EQ(n, CYT_COL_DATA_FAIL);

    /* Mode 'U' without its key: 0xFFFE and nothing decrypted. */
    cyt_col_cipher u = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20, 'U');
    col_decrypt(u, want, &n);
    EXPECT_EQ(n, 0xFFFEu);
    u.key_ready = 1;
    EXPECT_EQ(col_decrypt(u, want, &n), plain);
    // Unlike the field functions, the column-value form reports its failures only through the
    // length: none of those above pushed an entry.
    EXPECT_EQ(depth(), 0u);
}

TEST_F(ColCipher, TraceShowsLengthsAndCipherTextOnly)
{
    const ntype t_vc = col_type(NTYPE_VARCHAR, 40);
    const Bytes plain = {'p', 'l', 'a', 'i', 'n', ' ', 's', 'e', 'c', 'r', 'e', 't'};
    const cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20);
    uint16_t n = 0;
    // Written with the trace off, as the reference: tracing must not change the stored bytes.
    const Bytes quiet = encrypt(c, &t_vc, plain, &n);
    ziz_test::set_live(INI_PARA_SHOW_ENCRYPT, 1);
    const int32_t printing = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    const Bytes traced = encrypt(c, &t_vc, plain, &n);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Both switches are put back before the checks, so a failing check cannot leave the trace on
    // for later tests.
    enable_aq_print = printing;
    ziz_test::set_live(INI_PARA_SHOW_ENCRYPT, 0);
    EXPECT_EQ(traced, quiet);
    // The trace prints hex in capitals, while to_hex is compared here after conversion. The cast
    // matters because toupper is undefined for negative char values.
    auto upper = [](std::string h) {
        for (char& ch : h)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return h;
    };
    // The first 12 stored bytes are the cipher text, as CFB keeps the length of the 12-byte value;
    // the digest follows them.
    EXPECT_NE(out.find(upper(ziz_test::to_hex(quiet.data(), 12))), std::string::npos) << out;
    EXPECT_NE(out.find("length: 12"), std::string::npos) << out;
    // Neither the value nor the key may appear as hex, in capitals or as to_hex writes it. The
    // last check looks for the value as readable text.
    for (const std::string& secret : {ziz_test::to_hex(plain), ziz_test::to_hex(col_key())}) {
        EXPECT_EQ(upper(out).find(upper(secret)), std::string::npos) << out;
        EXPECT_EQ(out.find(secret), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("plain secret"), std::string::npos) << out;
}

TEST_F(ColCipher, NoRoomForThePlainValueStopsTheProcess)
{
    // The threadsafe style runs the test program again for the child process instead of going on
    // in a forked copy, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ntype t_int = col_type(NTYPE_INT);
    const cyt_col_cipher c = make_cipher(CYT_AES256_CFB);
    const Bytes& stored = col_golden("int_cfb");
    // A room of 0 for the plain value ends the process. The print switch is set inside the
    // statement, so it changes only the child and lets the message out.
    EXPECT_DEATH(
        {
            uint8_t out[4];
            uint16_t len = 0;
            enable_aq_print = 1;
            nrec_decrypt_it_with_length(nullptr, &c, &t_int, stored.data(), 4, &len, out);
        },
        "rec decrypt error!!\nServer exit!!");
    /* An empty stored value read from a record is refused instead. */
    uint8_t out[4];
    uint16_t len = 0;
    // The output pointer comes back even on refusal, so a caller can tell failure only from the
    // length 0xFFFE.
    EXPECT_EQ(nrec_decrypt_it(s(), &c, &t_int, stored.data(), 0, &len, out), out);
    EXPECT_EQ(len, 0xFFFE);
    EXPECT_EQ(top(), -6153);
}

TEST_F(ColCipher, RecordWritersEncryptThroughTheSlot)
{
    const cyt_col_cipher c = make_cipher(CYT_AES256_CFB, CYT_SHA1, 20);
    nrec_fld f{};
    f.type = col_type(NTYPE_INT);
    f.encrypted = 1;
    // The descriptor takes a non-const pointer. The cipher itself is const, so nothing reached
    // through the field may write to it.
    f.cipher = const_cast<cyt_col_cipher*>(&c);
    f.rec_off = NREC_NO_OFFSET;
    f.dflt_len = NREC_NO_DEFAULT;
    nrec_desc d{};
    d.n_flds = 1;
    d.n_napp = 1;
    d.flds = &f;
    // Maps the record's only position to field 0, the one described above.
    uint16_t pos_fld[1] = {0};
    d.pos_fld = pos_fld;
    d.max_rec_len = NREC_MAX_LEN;
    Bytes rec(256);
    int32_t seven = 7;
    // Writing starts three bytes into the record; the writer moves pos on past what it has
    // written.
    uint8_t* pos = rec.data() + 3;
    /* An empty slot writes nothing, never the clear value. */
    bdta3_nrec_set_encrypt(nullptr);
    EXPECT_EQ(bdta3_write_data_to_nrec(s(), nullptr, &seven, &d, rec.data(), &pos, 0, nullptr, 1,
                                       0, 0),
              BDTA_NREC_ERR_ENCRYPT);
    // The position has not moved, so a refused field takes up no room in the record.
    EXPECT_EQ(pos, rec.data() + 3);
    bdta3_nrec_set_encrypt(nrec_encrypt_it);
    ASSERT_EQ(bdta3_write_data_to_nrec(s(), nullptr, &seven, &d, rec.data(), &pos, 0, nullptr, 1,
                                       0, 0),
              0);
    // The slot is global, so it is emptied again for the tests that follow.
    bdta3_nrec_set_encrypt(nullptr);
    // pos now stands behind the field, so the range from offset 3 is the stored form: 4 cipher
    // bytes and the 20-byte digest.
    const Bytes field(rec.data() + 3, pos);
    EXPECT_EQ(field, col_golden("int_cfb_sha1"));
    /* The reader's width of the field is the same record's head. */
    EXPECT_EQ(nrec_fld_stored_width(&f), int32_t(field.size()));
    /* The readers decrypt through their own slot, filled the same way at
       start-up. */
    nrec_set_decrypt(nrec_decrypt_it);
    // Sized by the stored length, which is more than the 4 bytes the INT needs.
    Bytes plain(field.size());
    uint16_t plain_len = 0;
    EXPECT_EQ(nrec_decrypt_fld(s(), &c, &f.type, field.data(), uint16_t(field.size()), plain.data(),
                               &plain_len),
              0);
    nrec_set_decrypt(nullptr);
    ASSERT_EQ(plain_len, 4);
    int32_t back = 0;
    memcpy(&back, plain.data(), 4);
    EXPECT_EQ(back, 7);
}

/* A keyed digest from an external library (the stand-in's HMAC-SHA256,
   id 6001) after the cipher text. */
class ColCipherExt : public ziz_test::ExtLibTest {};

TEST_F(ColCipherExt, KeyedDigestsFromAnExternalLibrary)
{
    // The library has to be in place before start(), as the next check expects it to be loaded by
    // then.
    plant("libfake.so");
    start();
    ASSERT_EQ(cyt_external_loaded(), 1);
    const ntype t_int = col_type(NTYPE_INT);
    const cyt_col_cipher c = make_cipher(CYT_AES256_CFB, 6001, 32);
    const Bytes& want = col_golden("int_hmac");
    Bytes out(kInt7.size() + NREC_CIPHER_GROWTH);
    uint16_t n = 0;
    // No session is passed: the key is the column's own, so nothing has to be asked of the host.
    nrec_encrypt_it(nullptr, &c, &t_int, kInt7.data(), 4, out.data(), &n);
    out.resize(n == 0xFFFF ? 0 : n);
    EXPECT_EQ(ziz_test::to_hex(out), ziz_test::to_hex(want));
    // 4 cipher bytes and the 32-byte HMAC make 36.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(c.cipher_id, 6001, 4, 0), int32_t(want.size()));
    Bytes back(want.size());
    uint16_t len = uint16_t(back.size());
    ASSERT_EQ(nrec_decrypt_it_with_length(nullptr, &c, &t_int, want.data(), uint16_t(want.size()),
                                          &len, back.data()),
              0);
    // The buffer was sized for the stored form; it is cut to the returned length before the
    // comparison.
    back.resize(len);
    EXPECT_EQ(back, kInt7);
    /* Under another key the HMAC no longer confirms the value. */
    cyt_col_cipher other = c;
    // Changes the last key byte from 1F to 1E. CFB still decrypts to four bytes, and any four
    // bytes are a possible INT, so only the keyed digest can refuse the value.
    other.key_bytes[31] ^= 1;
    len = uint16_t(want.size());
    EXPECT_EQ(nrec_decrypt_it_with_length(nullptr, &other, &t_int, want.data(),
                                          uint16_t(want.size()), &len, back.data()),
              CYT_COL_ERR_DECRYPT);
}

}  // namespace
