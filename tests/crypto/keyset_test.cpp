/* Key sets: the DES, two- and three-key DESEDE, AES and RC4 forms and the
   generic-path form, zero-filled short keys, the default key and IV, the
   stored-value cipher context and the external key references. */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "cyt_test_util.h"
#include "os/mem_heap.h"
#include <zizorevu/zq_host.h>

namespace {

using ziz_test::Bytes;
using ziz_test::CytService;
using ziz_test::ForcedPath;
using ziz_test::pattern;
// Builds key sets in the low-level and the generic form and compares them whole, by schedule or by
// the ciphertext they produce. The fixture's low and generic helpers produce the two forms, and a
// ForcedPath object selects the path for calls that choose between them, for as long as it is in
// scope. Output structures are often filled with a marker first, so a zero or an unchanged value
// afterwards proves something. Default key and IV are process-wide settings, so the test that
// changes them also puts them back.
constexpr auto keyset_same = ziz_test::same_key_set;

class CytKeySet : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a service that
    // did not start.
    void SetUp() override { ASSERT_TRUE(service_.started()); }

    static cyt_key_set low(uint32_t id, const Bytes& key, int32_t direction, int32_t whole = 0)
    {
        cyt_key_set ks;
        // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that
        // returns a value.
        EXPECT_EQ(cyt_gen_key_set(nullptr, id, key.data(), key.size(), &ks, direction, whole), 1)
            << id;
        return ks;
    }

    // Takes no direction, since the generic form stores the key bytes and not a schedule.
    static cyt_key_set generic(uint32_t id, const Bytes& key)
    {
        cyt_key_set ks;
        EXPECT_EQ(cyt_encrypt_init_evp(id, key.data(), key.size(), &ks), 1) << id;
        return ks;
    }

    CytService service_;
};

TEST_F(CytKeySet, DesedeTakesTwoKeysAndDesede3Three)
{
    // The two keys agree in bytes 0 to 15 and differ in bytes 16 to 23, which is the third DES
    // key.
    Bytes a = pattern(24, 0x21), b = a;
    for (size_t i = 16; i < 24; ++i)
        b[i] ^= 0xFF;
    for (uint32_t id : {257u, 258u, 260u, 264u, 272u, 288u}) {
        EXPECT_TRUE(keyset_same(low(id, a, 1), low(id, b, 1))) << id;
        EXPECT_TRUE(keyset_same(generic(id, a), generic(id, b))) << id;
    }
    // These ids use the third key, so the same change must now show in both forms.
    for (uint32_t id : {4865u, 4866u, 4868u, 4872u, 4880u, 4896u}) {
        EXPECT_FALSE(keyset_same(low(id, a, 1), low(id, b, 1))) << id;
        EXPECT_FALSE(keyset_same(generic(id, a), generic(id, b))) << id;
    }
    /* Two keys: the first key's schedule again in the third place; three
       keys: a schedule of its own; single DES: the first 8 bytes only. */
    cyt_key_set two = low(258, a, 1), three = low(4866, a, 1), one = low(130, a, 1);
    EXPECT_EQ(0, std::memcmp(&two.u.des[2], &two.u.des[0], sizeof two.u.des[0]));
    EXPECT_NE(0, std::memcmp(&three.u.des[2], &three.u.des[0], sizeof three.u.des[0]));
    EXPECT_EQ(0, std::memcmp(&one.u.des[0], &three.u.des[0], sizeof one.u.des[0]));
    // Bytes 8 to 15 give the second schedule in both the two-key and the three-key form.
    EXPECT_EQ(0, std::memcmp(&two.u.des[1], &three.u.des[1], sizeof two.u.des[1]));
}

TEST_F(CytKeySet, AesScheduleFollowsDirectionAndMode)
{
    // One 32-byte key serves every row; ids with 10, 12 or 14 rounds use its first 16, 24 or 32
    // bytes, as AES defines.
    Bytes key = pattern(32, 0x44);
    struct Case {
        uint32_t id;
        int32_t rounds;
        bool decrypt_schedule_differs;
    };
    // Rows marked false expect one schedule for both directions, which fits modes that run the
    // block cipher forwards even when decrypting.
    const Case cases[] = {
        {513, 10, true},  {514, 10, true},  {528, 10, true},  {544, 10, true},
        {516, 10, false}, {517, 10, false}, {518, 10, false}, {520, 10, false},
        {1026, 12, true}, {1032, 12, false}, {2050, 14, true}, {2052, 14, false},
    };
    for (const Case& c : cases) {
        cyt_key_set enc = low(c.id, key, CYT_DIR_ENCRYPT), dec = low(c.id, key, CYT_DIR_DECRYPT);
        EXPECT_EQ(enc.u.aes.rounds, c.rounds) << c.id;
        EXPECT_EQ(!keyset_same(enc, dec), c.decrypt_schedule_differs) << c.id;
    }
    /* The first round key of an encryption schedule is the key itself. */
    cyt_key_set enc = low(2050, key, 1);
    EXPECT_EQ(0, std::memcmp(enc.u.aes.rd_key, key.data(), 4));
}

TEST_F(CytKeySet, ShortKeysAreZeroFilled)
{
    Bytes short_key = {1, 2, 3, 4, 5}, long_key = short_key;
    long_key.resize(16, 0);
    EXPECT_TRUE(keyset_same(low(514, short_key, 1), low(514, long_key, 1)));
    // Single DES fills up to 8 bytes, so the 5-byte key gains three zeros here against eleven for
    // AES-128.
    EXPECT_TRUE(keyset_same(low(130, short_key, 1), low(130, Bytes(long_key.begin(), long_key.begin() + 8), 1)));
    cyt_key_set g = generic(514, short_key);
    // The generic form records the length as given, 5, although the key area behind it is
    // zero-filled.
    EXPECT_EQ(g.u.evp.key_len, 5);
    EXPECT_EQ(0, std::memcmp(g.u.evp.key, long_key.data(), 16));

    Bytes plain = pattern(30), iv = pattern(16, 9);
    // Repeats the check on real output, where both spellings of the key must encrypt to the same
    // bytes on either path.
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        uint8_t a[48], b[48];
        // 30 bytes are padded to the next multiple of 16, hence 32.
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 514, short_key.data(), 5, plain.data(), 30, a, 48,
                                         iv.data(), 16), 32);
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 514, long_key.data(), 16, plain.data(), 30, b, 48,
                                         iv.data(), 16), 32);
        EXPECT_EQ(0, std::memcmp(a, b, 32)) << type;
    }
}

TEST_F(CytKeySet, GenericFormCutsTheKeyToTheCipher)
{
    Bytes key = pattern(40, 0x10);
    struct Case {
        uint32_t id;
        uint32_t key_len;
        uint16_t used;
    };
    // The last column is the smaller of the given length and the cipher's key size: 40 bytes are
    // cut to 32, 16 or 24, while 10 and 0 stay as they are.
    const Case cases[] = {{2050, 40, 32}, {514, 40, 16}, {4866, 40, 24}, {65, 10, 10}, {258, 0, 0}};
    for (const Case& c : cases) {
        cyt_key_set ks;
        // The 0xAB fill ensures that the zeros checked below were written by the call.
        std::memset(&ks, 0xAB, sizeof ks);
        ASSERT_EQ(cyt_encrypt_init_evp(c.id, key.data(), c.key_len, &ks), 1);
        EXPECT_EQ(ks.u.evp.zero, 0u);
        EXPECT_EQ(ks.u.evp.key_len, c.used);
        EXPECT_EQ(0, std::memcmp(ks.u.evp.key, key.data(), c.used));
        for (size_t i = c.used; i < CYT_KEY_AREA; ++i)
            ASSERT_EQ(ks.u.evp.key[i], 0) << c.id << " byte " << i;
    }
    cyt_key_set ks;
    // An unknown id and a null output are both answered with 0.
    EXPECT_EQ(cyt_encrypt_init_evp(4999, key.data(), 16, &ks), 0);
    EXPECT_EQ(cyt_encrypt_init_evp(514, key.data(), 16, nullptr), 0);
}

TEST_F(CytKeySet, Rc4WholeKeyFlag)
{
    Bytes key20 = pattern(20, 0x31);
    // The same 20 bytes are used at full length with the flag and cut to 16 without it.
    cyt_key_set whole = low(4096, key20, 1, 1), cut = low(4096, key20, 1, 0);
    EXPECT_FALSE(keyset_same(whole, cut));
    // A 16-byte key with the flag equals the cut one, which shows that cutting keeps the first 16
    // bytes.
    EXPECT_TRUE(keyset_same(cut, low(4096, Bytes(key20.begin(), key20.begin() + 16), 1, 1)));
    /* Without the flag a short key is zero-filled to 16 bytes; with it the
       key is taken at its own length. */
    Bytes key5 = {9, 8, 7, 6, 5}, key5_filled = key5;
    key5_filled.resize(16, 0);
    EXPECT_TRUE(keyset_same(low(4096, key5, 1, 0), low(4096, key5_filled, 1, 1)));
    // RC4 mixes the key in cyclically over its length, so 5 bytes and the same 5 followed by zeros
    // give different states.
    EXPECT_FALSE(keyset_same(low(4096, key5, 1, 1), low(4096, key5_filled, 1, 1)));
}

TEST_F(CytKeySet, IdsWithoutAFormOnThePathInUse)
{
    Bytes key = pattern(16);
    cyt_key_set ks;
    for (uint32_t id : {65u, 66u, 2304u, 2688u, 5000u, 0x281u, 0u})
        EXPECT_EQ(cyt_gen_key_set(nullptr, id, key.data(), 16, &ks, 1, 0), 0) << id;
    {
        // The inner block ends the forced low-level path before the generic one is forced below.
        ForcedPath low_path(CYT_ENC_LOW_LEVEL);
        EXPECT_EQ(cyt_encrypt_init(nullptr, 65, key.data(), 16, &ks, 0), 0);
        EXPECT_EQ(cyt_encrypt_init(nullptr, 514, key.data(), 16, nullptr, 0), 0);
    }
    ForcedPath generic_path(CYT_ENC_GENERIC);
    // Id 65 was refused on the low-level path above and is accepted here, so the answer depends on
    // the path as well as the id.
    EXPECT_EQ(cyt_encrypt_init(nullptr, 65, key.data(), 16, &ks, 0), 1);
    EXPECT_EQ(cyt_encrypt_init(nullptr, 4999, key.data(), 16, &ks, 0), 0);
    /* Single DES and RC4 keep their low-level form on the generic path. */
    cyt_key_set des;
    ASSERT_EQ(cyt_encrypt_init(nullptr, 130, key.data(), 8, &des, 0), 1);
    // The 8 bytes given above and the 16 passed to low agree, because single DES reads just the
    // first 8.
    EXPECT_TRUE(keyset_same(des, low(130, key, 1)));
}

TEST_F(CytKeySet, GenDesKeyFollowsThePath)
{
    Bytes key = pattern(24, 0x55);
    cyt_key_set ks;
    {
        ForcedPath low_path(CYT_ENC_LOW_LEVEL);
        ASSERT_EQ(cyt_gen_des_key(258, key.data(), 24, &ks), 1);
        cyt_key_set des = low(130, key, 1);
        // The first schedule of the two-key form comes from bytes 0 to 7, the same bytes that
        // single DES uses.
        EXPECT_EQ(0, std::memcmp(&ks.u.des[0], &des.u.des[0], sizeof des.u.des[0]));
    }
    ForcedPath generic_path(CYT_ENC_GENERIC);
    ASSERT_EQ(cyt_gen_des_key(258, key.data(), 24, &ks), 1);
    EXPECT_TRUE(keyset_same(ks, generic(258, key)));
    // Id 130 still gets a DES schedule although the generic path is forced, unlike 258 just above.
    ASSERT_EQ(cyt_gen_des_key(130, key.data(), 24, &ks), 1);
    cyt_key_set des = low(130, key, 1);
    EXPECT_EQ(0, std::memcmp(&ks.u.des[0], &des.u.des[0], sizeof des.u.des[0]));
}

TEST_F(CytKeySet, DefaultKeyAndIvServeCallsThatGiveNone)
{
    const std::string key_text = "Zoquen zizorevu default data key";
    const std::string iv_text = "Zoquen zizorevu default data IV.";
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(cyt_get_global_default_key()), 32),
              key_text);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(cyt_get_default_iv()), 32), iv_text);
    const auto* key = reinterpret_cast<const uint8_t*>(key_text.data());
    const auto* iv = reinterpret_cast<const uint8_t*>(iv_text.data());
    Bytes plain = pattern(40);
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        uint8_t none[48], given[48], both_given[48];
        // A null key of length 0 selects the default key, and this entry point takes no IV, so the
        // default IV applies. 40 bytes pad to 48.
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, nullptr, 0, plain.data(), 40, none, 48), 48);
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, key, 32, plain.data(), 40, given, 48), 48);
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, key, 32, plain.data(), 40, both_given, 48,
                                         iv, 32), 48);
        EXPECT_EQ(0, std::memcmp(none, given, 48)) << type;
        EXPECT_EQ(0, std::memcmp(none, both_given, 48)) << type;

        /* A process configured with another default reads none of it. */
        uint8_t other_key[32];
        std::memset(other_key, 7, sizeof other_key);
        zq_host_set_cipher_default_key(other_key);
        uint8_t changed[48];
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, nullptr, 0, plain.data(), 40, changed, 48), 48);
        // The key goes back before the IV is changed, so each comparison differs from the first
        // result in one setting.
        zq_host_set_cipher_default_key(key);
        EXPECT_NE(0, std::memcmp(none, changed, 48)) << type;
        zq_host_set_cipher_default_iv(other_key);
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, nullptr, 0, plain.data(), 40, changed, 48), 48);
        zq_host_set_cipher_default_iv(iv);
        EXPECT_NE(0, std::memcmp(none, changed, 48)) << type;
        // With both defaults restored the first ciphertext must come back, so the next path starts
        // from the same state.
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, nullptr, 0, plain.data(), 40, changed, 48), 48);
        EXPECT_EQ(0, std::memcmp(none, changed, 48)) << type;
    }
}

TEST_F(CytKeySet, ClearingACipherContextWipesItsKeys)
{
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    Bytes key = pattern(16, 0x61);
    // The flag decides how far the wipe goes: with 'M' the key bytes and their length are cleared
    // too, with 'N' they stay.
    for (char flag : {'M', 'N'}) {
        cyt_key_set* enc = cyt_malloc_key_sch(nullptr, heap);
        cyt_key_set* dec = cyt_malloc_key_sch(nullptr, heap);
        ASSERT_NE(enc, nullptr);
        // Two separate allocations, so a wipe of one can't pass for a wipe of both.
        ASSERT_NE(dec, enc);
        ASSERT_EQ(cyt_encrypt_init(nullptr, 514, key.data(), 16, enc, 0), 1);
        ASSERT_EQ(cyt_decrypt_init(nullptr, 514, key.data(), 16, dec, 0), 1);
        cyt_cipher_ctx cc{};
        cc.cipher_id = 514;
        cc.key_mode = flag;
        cc.key_len = 16;
        std::memcpy(cc.key_bytes, key.data(), 16);
        cc.enc_key_set = enc;
        cc.dec_key_set = dec;
        // Any nonzero value will do; it makes the reset to 0 visible.
        cc.ks_info = 77;
        cyt_clear_cache_info(&cc);
        const cyt_key_set zero{};
        // Clearing drops the context's pointers but does not free the key sets. The heap still
        // owns them, so they can be read here until mem_heap_free.
        EXPECT_TRUE(keyset_same(*enc, zero));
        EXPECT_TRUE(keyset_same(*dec, zero));
        EXPECT_EQ(cc.enc_key_set, nullptr);
        EXPECT_EQ(cc.dec_key_set, nullptr);
        EXPECT_EQ(cc.ks_info, 0);
        EXPECT_EQ(cc.key_len, flag == 'M' ? 0 : 16);
        EXPECT_EQ(cc.key_bytes[0], flag == 'M' ? 0 : key[0]);
    }
    mem_heap_free(nullptr, heap);
}

TEST_F(CytKeySet, ExternalKeyReferences)
{
    cyt_ext_key_ref ref;
    // Filled with 0xFF so that the slice id of 0 checked below must have been set by
    // cyt_write_key.
    std::memset(&ref, 0xFF, sizeof ref);
    cyt_write_key(3, 4, 0xABCDEF01u, &ref);
    EXPECT_EQ(ref.number1, 3);
    EXPECT_EQ(ref.number2, 4);
    EXPECT_EQ(ref.value, 0xABCDEF01u);
    EXPECT_EQ(ref.slice_id, 0u);
    cyt_update_store_slice_id(0x1122334455667788ull, &ref);
    EXPECT_EQ(ref.slice_id, 0x1122334455667788ull);
    /* Only an external row of work mode '@' or 'A' takes a reference; with
       no external library loaded there is none. */
    for (uint32_t id : {2050u, 5000u, 0u})
        EXPECT_EQ(cyt_get_extkey(id, 1, 2, 3, &ref), 0) << id;
    // The refused calls passed 1 as the first number, so the 3 written earlier shows that they
    // left the reference alone.
    EXPECT_EQ(ref.number1, 3);
}

TEST_F(CytKeySet, GeneratedKeysAreLettersAndDigitsOfTheKeySize)
{
    const cyt_cipher_info* aes = cyt_find_cipher_by_id(2050);
    uint8_t a[40], b[40];
    // Cleared so that a[32] shows whether a byte was written past the 32 of the key.
    std::memset(a, 0, sizeof a);
    uint32_t len = 0;
    ASSERT_EQ(cyt_generate_key(nullptr, aes, a, 32, &len), 0);
    EXPECT_EQ(len, 32u);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_TRUE(std::isalnum(a[i])) << i;
    EXPECT_EQ(a[32], 0);
    // An unknown provider name does not make the call fail, and a buffer larger than the key is
    // accepted.
    ASSERT_EQ(cyt_generate_rand_key("no such provider", aes, b, 40, &len), 0);
    EXPECT_NE(0, std::memcmp(a, b, 32));

    // A marker value: the failing calls below must leave the length at 7.
    len = 7;
    // 31 bytes is one short of this cipher's 32-byte key, so the call fails instead of returning a
    // shorter key.
    EXPECT_EQ(cyt_generate_key(nullptr, aes, a, 31, &len), CYT_ERR_GENERATE_KEY);
    EXPECT_EQ(cyt_generate_key(nullptr, nullptr, a, 32, &len), CYT_ERR_GENERATE_KEY);
    // A copy is changed, since the row that was looked up is const and belongs to the cipher
    // table.
    cyt_cipher_info key_id_row = *aes;
    key_id_row.work_mode = CYT_MODE_KEY_ID;
    EXPECT_EQ(cyt_generate_key(nullptr, &key_id_row, a, 32, &len), CYT_ERR_GENERATE_KEY);
    EXPECT_EQ(len, 7u);
}

}  // namespace
