/* The encryption entry points: built-in and external dispatch, RC4's key
   length rules, prepared key sets of a stored-value cipher context, the
   capacity that built-in ciphers honour and the guarded work buffer of the
   check switch, which stops the process when a cipher overruns it. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_modes.h"
#include "crypto_stand_in.h"
#include "cyt_test_util.h"
#include "log_capture.h"
#include "seam.h"

namespace {

using ziz_test::Bytes;
using ziz_test::CytService;
using ziz_test::ForcedPath;
using ziz_test::pattern;

// Holds the check switch at a value for a scope. The destructor sets it to 0 rather than to the
// value found on entry, so a nested scope would leave the outer one switched off.
class CheckSwitch {
public:
    explicit CheckSwitch(int32_t on) { cyt_set_check_flag(on); }
    ~CheckSwitch() { cyt_set_check_flag(0); }
};

// The service start is a member, so it is held from before SetUp until after the test body. A
// fatal failure in SetUp keeps the body from running, so no cipher call is made on a service that
// did not start.
class CytEntry : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service_.started()); }
    CytService service_;
};

// The plain call uses the first 16 of the 20 key bytes, so its output equals that of the
// explicit-IV call given 16 bytes. The explicit-IV call given all 20 must differ, even though its
// IV is null with length 0: the choice of entry point decides the key length, not the presence of
// an IV.
TEST_F(CytEntry, Rc4TakesSixteenKeyBytesExceptWithAnExplicitIv)
{
    Bytes key = pattern(20, 0x3C), plain = pattern(50);
    uint8_t plain_call[50], first16[50], whole[50];
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, key.data(), 20, plain.data(), 50, plain_call, 50), 50);
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, CYT_RC4, key.data(), 16, plain.data(), 50, first16, 50,
                                     nullptr, 0), 50);
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, CYT_RC4, key.data(), 20, plain.data(), 50, whole, 50,
                                     nullptr, 0), 50);
    EXPECT_EQ(0, std::memcmp(plain_call, first16, 50));
    EXPECT_NE(0, std::memcmp(plain_call, whole, 50));
    uint8_t back[50];
    // Text made with the full 20-byte key has to be opened through the explicit-IV call too, as
    // the plain call would cut the key to 16 bytes and produce another keystream.
    ASSERT_EQ(cyt_do_decrypt_with_iv(nullptr, CYT_RC4, key.data(), 20, whole, 50, back, 50, nullptr,
                                     0), 50);
    EXPECT_EQ(0, std::memcmp(back, plain.data(), 50));
}

// Cipher 2050 turns 20 bytes into 32, so both blocks depend on the IV. A 40-byte IV must give the
// same text as its own first 16 bytes, and a 5-byte IV the same as those 5 bytes followed by
// eleven zeros. Over-long and short IVs are thus accepted, not refused.
TEST_F(CytEntry, ExplicitIvIsCutToThirtyTwoBytesAndZeroFilled)
{
    Bytes key = pattern(32), plain = pattern(20), iv40 = pattern(40, 0x77), iv5 = pattern(5, 1);
    Bytes iv5_filled = iv5;
    iv5_filled.resize(16, 0);
    // Both cipher paths have to treat the IV alike, so the comparisons are repeated with each path
    // forced. ForcedPath puts the former path back at the end of each pass.
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        uint8_t a[32], b[32];
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, key.data(), 32, plain.data(), 20, a, 32,
                                         iv40.data(), 40), 32);
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, key.data(), 32, plain.data(), 20, b, 32,
                                         iv40.data(), 16), 32);
        EXPECT_EQ(0, std::memcmp(a, b, 32)) << type;
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, key.data(), 32, plain.data(), 20, a, 32,
                                         iv5.data(), 5), 32);
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, key.data(), 32, plain.data(), 20, b, 32,
                                         iv5_filled.data(), 16), 32);
        EXPECT_EQ(0, std::memcmp(a, b, 32)) << type;
    }
}

// Encrypting through a context with prepared key sets must give the same bytes as handing over the
// raw key. The context stores pointers to the two sets, so they have to outlive the calls made
// with it.
TEST_F(CytEntry, PreparedKeySetsOfACipherContext)
{
    Bytes key = pattern(32, 0x12), plain = pattern(37);
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        SCOPED_TRACE(type);
        ForcedPath path(type);
        for (uint32_t id : {2050u, 258u, 130u, 68u}) {
            // Id 68 is exercised on the generic path alone; the other three ids run on both.
            if (id == 68 && type == CYT_ENC_LOW_LEVEL)
                continue;
            SCOPED_TRACE(id);
            cyt_key_set enc, dec;
            ASSERT_EQ(cyt_encrypt_init(nullptr, id, key.data(), 32, &enc, 0), 1);
            ASSERT_EQ(cyt_decrypt_init(nullptr, id, key.data(), 32, &dec, 0), 1);
            cyt_cipher_ctx cc{};
            cc.cipher_id = id;
            cc.enc_key_set = &enc;
            cc.dec_key_set = &dec;
            uint8_t via_ctx[64], via_key[64], back[64];
            // The value has 37 bytes, which is no multiple of 8 or 16, so a block cipher has to
            // deal with a partial last block. The length returned here is the reference for the
            // raw-key call and the input length of the decryption.
            int32_t n = cyt_do_encrypt_ex(&cc, plain.data(), 37, via_ctx, 64);
            ASSERT_GT(n, 0);
            ASSERT_EQ(cyt_do_encrypt(nullptr, id, key.data(), 32, plain.data(), 37, via_key, 64), n);
            EXPECT_EQ(0, std::memcmp(via_ctx, via_key, n));
            ASSERT_EQ(cyt_do_decrypt_ex(&cc, via_ctx, n, back, 64), 37);
            EXPECT_EQ(0, std::memcmp(back, plain.data(), 37));
            // With its decryption set missing, the context fails with -1 although its encryption
            // set is still there: one direction does not stand in for the other.
            cc.dec_key_set = nullptr;
            EXPECT_EQ(cyt_do_decrypt_ex(&cc, via_ctx, n, back, 64), -1);
        }
    }
    EXPECT_EQ(cyt_do_encrypt_ex(nullptr, plain.data(), 37, nullptr, 64), -1);
}

// A stream cipher's state moves on with each byte, so a shared context has to leave its stored set
// untouched by a call. Two values encrypted one after the other must therefore each match a fresh
// encryption with the raw key, and the set must still equal the copy taken before.
TEST_F(CytEntry, Rc4ContextStartsEveryValueFromTheSameKeystream)
{
    Bytes key = pattern(16, 0x40), v1 = pattern(30, 1), v2 = pattern(30, 2);
    cyt_key_set ks;
    ASSERT_EQ(cyt_encrypt_init(nullptr, CYT_RC4, key.data(), 16, &ks, 0), 1);
    const cyt_key_set before = ks;
    cyt_cipher_ctx cc{};
    cc.cipher_id = CYT_RC4;
    // One set serves both directions, since RC4 applies the same keystream to encrypt and to
    // decrypt.
    cc.enc_key_set = cc.dec_key_set = &ks;
    uint8_t c1[30], c2[30], ref1[30], ref2[30];
    ASSERT_EQ(cyt_do_encrypt_ex(&cc, v1.data(), 30, c1, 30), 30);
    ASSERT_EQ(cyt_do_encrypt_ex(&cc, v2.data(), 30, c2, 30), 30);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, key.data(), 16, v1.data(), 30, ref1, 30), 30);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, key.data(), 16, v2.data(), 30, ref2, 30), 30);
    EXPECT_EQ(0, std::memcmp(c1, ref1, 30));
    EXPECT_EQ(0, std::memcmp(c2, ref2, 30));
    /* Same keystream: the XOR of the cipher texts is the XOR of the values. */
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(c1[i] ^ c2[i], v1[i] ^ v2[i]) << i;
    EXPECT_EQ(0, std::memcmp(&ks, &before, sizeof ks));
    /* cyt_encrypt itself advances the state it is given. */
    uint8_t once[30];
    // Callers of cyt_encrypt that want each value to start at the beginning of the keystream must
    // pass a copy of the set; after this call ks is no longer fit for that.
    ASSERT_EQ(cyt_encrypt(CYT_RC4, &ks, v1.data(), 30, once, 30), 30);
    EXPECT_NE(0, std::memcmp(&ks, &before, sizeof ks));
}

// The output room of 64 bytes is ample for 16 bytes of input, so -1 comes from the id and not from
// the capacity. The result has to be the same with the check switch off and on.
TEST_F(CytEntry, ExternalIdsFailWhileNoLibraryIsLoaded)
{
    ASSERT_EQ(cyt_external_loaded(), 0);
    Bytes key = pattern(16), plain = pattern(16);
    uint8_t out[64];
    cyt_key_set ks{};
    cyt_cipher_ctx cc{};
    cc.cipher_id = 5000;
    cc.enc_key_set = cc.dec_key_set = &ks;
    for (int32_t check : {0, 1}) {
        CheckSwitch sw(check);
        // The last id is a test of unsigned comparison: read as a signed number, 0xFFFFFFFE would
        // be -2 and would fall below the external range that starts at 5000.
        for (uint32_t id : {5000u, 5001u, 0xFFFFFFFEu}) {
            EXPECT_EQ(cyt_do_encrypt(nullptr, id, key.data(), 16, plain.data(), 16, out, 64), -1);
            EXPECT_EQ(cyt_do_decrypt(nullptr, id, key.data(), 16, plain.data(), 16, out, 64), -1);
            EXPECT_EQ(cyt_do_encrypt_with_iv(nullptr, id, key.data(), 16, plain.data(), 16, out, 64,
                                             nullptr, 0), -1);
        }
        EXPECT_EQ(cyt_do_encrypt_ex(&cc, plain.data(), 16, out, 64), -1);
    }
}

/* Built-in ciphers never write past the capacity, with or without the
   check switch: the call fails instead, and the bytes behind stay. */
TEST_F(CytEntry, CapacityIsHonouredWhateverTheCheckSwitch)
{
    // One call and its expected return value: the number of bytes produced, or -1 when the
    // capacity does not suffice. The text in what names the case in a failure message.
    struct Case {
        const char* what;
        bool enc;
        uint32_t id;
        uint32_t len;
        uint32_t capacity;
        int32_t result;
    };
    // Padding adds at least one byte, so 32767 bytes become 32768, 32 become 48 and 8 bytes of DES
    // become 16. CFB and RC4 keep the length. Decryption measures the room against the cipher
    // text: 48 bytes need 48 bytes of room although the value inside has 40.
    const Case cases[] = {
        {"padded 32767 bytes into 32767", true, 2050, 32767, 32767, -1},
        {"padded 32767 bytes into 32768", true, 2050, 32767, 32768, 32768},
        {"a whole block gains one", true, 514, 32, 32, -1},
        {"DES padding", true, 130, 8, 15, -1},
        {"CFB into exactly its length", true, 2052, 10, 10, 10},
        {"RC4 one byte short", true, 4096, 10, 9, -1},
        {"decrypting more than the capacity", false, 2050, 48, 47, -1},
        {"decrypting into exactly the length", false, 2050, 48, 48, 40},
    };
    Bytes key = pattern(32), plain = pattern(32767);
    for (int32_t check : {0, 1}) {
        CheckSwitch sw(check);
        for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
            ForcedPath path(type);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + " check " + std::to_string(check) + " path " +
                             std::to_string(type));
                Bytes in = plain;
                // A decryption case needs real cipher text, so 40 bytes are encrypted first and
                // padded to 48, the length that both decryption cases pass. This must succeed
                // before the capacity is put to the test.
                if (!c.enc) {
                    in.assign(64, 0);
                    ASSERT_EQ(cyt_do_encrypt(nullptr, c.id, key.data(), 32, plain.data(), 40,
                                             in.data(), 64), 48);
                }
                // The 64 marked bytes behind the capacity really belong to the vector, so a write
                // past the limit shows up as a changed byte instead of damaging other memory.
                Bytes out(c.capacity + 64, 0xEE);
                int32_t n = c.enc ? cyt_do_encrypt(nullptr, c.id, key.data(), 32, in.data(), c.len,
                                                   out.data(), c.capacity)
                                  : cyt_do_decrypt(nullptr, c.id, key.data(), 32, in.data(), c.len,
                                                   out.data(), c.capacity);
                EXPECT_EQ(n, c.result);
                for (size_t i = c.capacity; i < out.size(); ++i)
                    ASSERT_EQ(out[i], 0xEE) << "byte " << i << " behind the capacity";
                // The same limit is checked one level lower, on cyt_encrypt with a key set. The
                // set is made anew for each case because cyt_encrypt may advance its state, as it
                // does for RC4.
                cyt_key_set ks;
                ASSERT_EQ(cyt_encrypt_init(nullptr, c.id, key.data(), 32, &ks, 0), 1);
                if (c.enc) {
                    EXPECT_EQ(cyt_encrypt(c.id, &ks, in.data(), c.len, out.data(), c.capacity),
                              c.result);
                    for (size_t i = c.capacity; i < out.size(); ++i)
                        ASSERT_EQ(out[i], 0xEE) << "byte " << i << " behind the capacity";
                }
            }
        }
    }
}

// With the switch on, the cipher works in a buffer of its own and the result is copied out
// afterwards. The 20-byte value sits in 32 bytes of cipher text, so bytes 20 to 31 of the caller's
// buffer show which way was taken: still 0xEE with the switch, twelve padding bytes of value 12
// without it.
TEST_F(CytEntry, CheckSwitchHandsOverExactlyTheResultBytes)
{
    Bytes key = pattern(32), plain = pattern(20);
    uint8_t cipher[32];
    ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, key.data(), 32, plain.data(), 20, cipher, 32), 32);
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        Bytes out(32, 0xEE);
        {
            // The inner block ends the switch's scope, so that the second decryption below runs
            // without it.
            CheckSwitch sw(1);
            ASSERT_EQ(cyt_do_decrypt(nullptr, 2050, key.data(), 32, cipher, 32, out.data(), 32), 20);
        }
        EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), 20));
        EXPECT_EQ(Bytes(out.begin() + 20, out.end()), Bytes(12, 0xEE)) << type;
        /* Without the switch the cipher works in the caller's buffer, which
           holds the padding behind the value. */
        std::fill(out.begin(), out.end(), 0xEE);
        ASSERT_EQ(cyt_do_decrypt(nullptr, 2050, key.data(), 32, cipher, 32, out.data(), 32), 20);
        EXPECT_EQ(Bytes(out.begin() + 20, out.end()), Bytes(12, 12)) << type;
        /* A failure hands over nothing. */
        CheckSwitch sw(1);
        // Changing the last cipher byte spoils the padding, so decryption fails. Applying the same
        // XOR again at the end restores the byte, which the next path needs for its own first
        // decryption.
        cipher[31] ^= 0x55;
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(cyt_do_decrypt(nullptr, 2050, key.data(), 32, cipher, 32, out.data(), 32), -1);
        EXPECT_EQ(out, Bytes(32, 0xEE));
        cipher[31] ^= 0x55;
    }
}

TEST_F(CytEntry, CheckSwitchStopsTheProcessWithoutMemoryForItsWorkBuffer)
{
    ziz_test::LogCapture log;
    log.expect_halt(
        [] {
            Bytes key = pattern(32), plain = pattern(16);
            uint8_t out[32];
            cyt_set_check_flag(1);
            // The failing malloc is installed last, after the key, the value and the switch are in
            // place, so that the cipher call is what meets it.
            ziz_test::ScopedSeam seam;
            seam.fail<&ziz_sys_table::malloc>(ENOMEM);
            cyt_do_encrypt(nullptr, 2050, key.data(), 32, plain.data(), 16, out, 32);
        },
        "Out of memory!");
}

/* A libcrypto whose encryption writes one word past the padding block that
   its final step adds: every entry point resolves to the real library
   except EVP_EncryptUpdate. */
using update_fn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
update_fn g_real_update = nullptr;

// For 16 input bytes the output is one cipher block at 0 to 15 and one padding block at 16 to 31,
// so the extra four bytes land at 32 to 35. The real result is returned unchanged, so the caller
// sees a successful update.
int overrunning_update(void* ctx, unsigned char* out, int* out_len, const unsigned char* in,
                       int in_len)
{
    int r = g_real_update(ctx, out, out_len, in, in_len);
    std::memset(out + in_len + 16, 0xCC, 4);
    return r;
}

/* Tests that bind the service to a stand-in libcrypto. */
class CytStandIn : public ziz_test::StoppedService {};

TEST_F(CytStandIn, GuardWordStopsTheProcessWhenACipherOverruns)
{
    ziz_test::LogCapture log;
    log.expect_halt(
        [] {
            void* real = ziz_loader_default.open("libcrypto.so");
            ASSERT_NE(real, nullptr);
            g_real_update = reinterpret_cast<update_fn>(ziz_loader_default.sym(real, "EVP_EncryptUpdate"));
            ziz_test::StandInCrypto lib({{"EVP_EncryptUpdate", reinterpret_cast<void*>(&overrunning_update)}});
            ASSERT_EQ(cyt_sys_init(nullptr), 0);
            ASSERT_EQ(cyt_get_enc_type(), CYT_ENC_GENERIC);
            Bytes key = pattern(32), plain = pattern(64);
            uint8_t out[64];
            /* Without the switch nothing is checked: the bytes land in the
               caller's buffer, here one large enough to take them. */
            ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, key.data(), 32, plain.data(), 16, out, 64), 32);
            // The room is now given as 32 bytes, exactly what 16 padded bytes need, so the four
            // extra bytes fall on the guard behind the work buffer and the process stops.
            cyt_set_check_flag(1);
            cyt_do_encrypt(nullptr, 2050, key.data(), 32, plain.data(), 16, out, 32);
        },
        "ENCRYPT ERROR!");
}

// Even a failed start must leave the entry points callable. The cipher calls report -1, while
// cyt_gen_key_set reports 0, because key set functions use 1 for success.
TEST_F(CytStandIn, WithoutLibcryptoEveryCallFails)
{
    ziz_test::StandInCrypto lib;
    lib.make_absent();
    ASSERT_EQ(cyt_sys_init(nullptr), CYT_ERR_NO_LIBRARY);
    Bytes key = pattern(32), plain = pattern(16);
    uint8_t out[64];
    cyt_key_set ks;
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        for (uint32_t id : {2050u, 258u, 130u, 4096u, 66u}) {
            SCOPED_TRACE(std::to_string(id) + " path " + std::to_string(type));
            EXPECT_EQ(cyt_do_encrypt(nullptr, id, key.data(), 32, plain.data(), 16, out, 64), -1);
            EXPECT_EQ(cyt_do_decrypt(nullptr, id, key.data(), 32, plain.data(), 16, out, 64), -1);
            EXPECT_EQ(cyt_do_encrypt_with_iv(nullptr, id, key.data(), 32, plain.data(), 16, out, 64,
                                             nullptr, 0), -1);
            EXPECT_EQ(cyt_do_encrypt_evp(nullptr, id, key.data(), 32, plain.data(), 16, out), -1);
            EXPECT_EQ(cyt_gen_key_set(nullptr, id, key.data(), 32, &ks, 1, 0), 0);
        }
    }
}

}  // namespace
