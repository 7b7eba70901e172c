/* Encryption modes on both paths against `openssl enc` and published
   vectors, the strict padding check, the sizes callers reserve, and the
   rules that every call restarts from the IV and leaves it unchanged. */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_modes.h"
#include "cyt_test_util.h"

namespace {

using ziz_test::Bytes;
using ziz_test::CytService;
using ziz_test::ForcedPath;
using ziz_test::from_hex;
using ziz_test::pattern;
using ziz_test::to_hex;

/* openssl's name of every encryption cipher of the registry; single DES
   and RC4 need the legacy provider. */
struct OpensslName {
    const char* name;
    bool legacy;
};

// The key is the cipher id of the registry. Two ids may share a name, such as 65 and 96 for
// sm4-ecb: openssl has one name for both, and the padding is switched off by a separate argument
// of openssl_enc.
const std::map<uint32_t, OpensslName>& openssl_names()
{
    static const std::map<uint32_t, OpensslName> names = {
        {65, {"sm4-ecb", false}},          {66, {"sm4-cbc", false}},
        {68, {"sm4-cfb", false}},          {72, {"sm4-ofb", false}},
        {96, {"sm4-ecb", false}},          {80, {"sm4-cbc", false}},
        {129, {"des-ecb", true}},          {130, {"des-cbc", true}},
        {132, {"des-cfb", true}},          {136, {"des-ofb", true}},
        {257, {"des-ede", false}},         {258, {"des-ede-cbc", false}},
        {260, {"des-ede-cfb", false}},     {264, {"des-ede-ofb", false}},
        {4865, {"des-ede3", false}},       {4866, {"des-ede3-cbc", false}},
        {4868, {"des-ede3-cfb", false}},   {4872, {"des-ede3-ofb", false}},
        {513, {"aes-128-ecb", false}},     {514, {"aes-128-cbc", false}},
        {516, {"aes-128-cfb", false}},     {517, {"aes-128-cfb1", false}},
        {518, {"aes-128-cfb8", false}},    {520, {"aes-128-ofb", false}},
        {1025, {"aes-192-ecb", false}},    {1026, {"aes-192-cbc", false}},
        {1028, {"aes-192-cfb", false}},    {1029, {"aes-192-cfb1", false}},
        {1030, {"aes-192-cfb8", false}},   {1032, {"aes-192-ofb", false}},
        {2049, {"aes-256-ecb", false}},    {2050, {"aes-256-cbc", false}},
        {2052, {"aes-256-cfb", false}},    {2053, {"aes-256-cfb1", false}},
        {2054, {"aes-256-cfb8", false}},   {2056, {"aes-256-ofb", false}},
        {4096, {"rc4", true}},             {160, {"des-ecb", true}},
        {144, {"des-cbc", true}},          {288, {"des-ede", false}},
        {272, {"des-ede-cbc", false}},     {4896, {"des-ede3", false}},
        {4880, {"des-ede3-cbc", false}},   {544, {"aes-128-ecb", false}},
        {528, {"aes-128-cbc", false}},     {1056, {"aes-192-ecb", false}},
        {1040, {"aes-192-cbc", false}},    {2080, {"aes-256-ecb", false}},
        {2064, {"aes-256-cbc", false}},
    };
    return names;
}

/* The low-level path serves neither SM4 nor the bit and byte feedback
   modes. */
bool low_level_serves(uint32_t id)
{
    // SM4 ids such as 65 have no bits under CYT_ALGO_MASK, so the first condition refuses them.
    // The two others refuse the feedback modes of one bit and one byte, whatever the algorithm.
    uint32_t mode = id & CYT_MODE_MASK;
    return (id & CYT_ALGO_MASK) != 0 && mode != CYT_MODE_CFB1 && mode != CYT_MODE_CFB8;
}

// Each test gets a bound libcrypto on the generic path and then switches paths itself with
// ForcedPath.
class CytModes : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body. The second check is needed because
        // the tests compare two paths, and a library without the generic one could not run half of
        // them.
        ASSERT_TRUE(service_.started()) << "libcrypto did not bind";
        ASSERT_EQ(service_.bound_type(), CYT_ENC_GENERIC);
    }

    /* Encrypts or decrypts through the entry point with an explicit IV. */
    static int32_t run(bool enc, uint32_t id, const Bytes& key, const Bytes& iv, const Bytes& in,
                       Bytes& out)
    {
        // The 64 extra bytes leave room for padding, which adds at most one block of 16. The
        // filler 0xEE is not zero, so bytes the call reports but did not write are likely to show
        // up in a comparison.
        out.assign(in.size() + 64, 0xEE);
        /* An empty range is still given: only its length is 0. */
        static const uint8_t none = 0;
        // data() of an empty vector may be null, and a null input would test something other than
        // length 0.
        const uint8_t* src = in.empty() ? &none : in.data();
        int32_t n = enc ? cyt_do_encrypt_with_iv(nullptr, id, key.data(), key.size(), src,
                                                 in.size(), out.data(), out.size(), iv.data(),
                                                 iv.size())
                        : cyt_do_decrypt_with_iv(nullptr, id, key.data(), key.size(), src,
                                                 in.size(), out.data(), out.size(), iv.data(),
                                                 iv.size());
        // A refusal with -1 and a valid result of 0 both leave the vector empty. Only the returned
        // number tells them apart.
        out.resize(n > 0 ? n : 0);
        return n;
    }

    CytService service_;
};

TEST_F(CytModes, EveryCipherOnBothPathsGivesTheBytesOfOpensslEnc)
{
    ziz_test::TempDir dir;
    int32_t count = 0;
    const cyt_cipher_info* rows = cyt_get_syscips(&count);
    int checked = 0;
    for (int32_t r = 0; r < count; ++r) {
        const cyt_cipher_info& row = rows[r];
        if (!cyt_cipher_is_encrypt(&row))
            continue;
        auto it = openssl_names().find(row.id);
        // A cipher that is in the registry but not in the table above stops the test, so a new
        // cipher cannot go unchecked.
        ASSERT_NE(it, openssl_names().end()) << row.name;
        Bytes key = pattern(row.key_size, 0x11);
        /* CBC without padding chains from an IV too. */
        bool chained = cyt_cipher_need_iv(&row) || row.work_mode == CYT_MODE_CBC_NOPAD;
        // The IV is one block long, 8 bytes for DES and 16 for AES. Ciphers that do not chain get
        // an empty one.
        Bytes iv = chained ? pattern(row.block_size, 0x5A) : Bytes{};
        bool nopad = cyt_cipher_is_nopad(&row);
        // The lengths lie on, just below and just above a block boundary, with the empty input and
        // a longer one. Without padding only 0 and 16 pass the filter below, since 100 is a
        // multiple of neither 8 nor 16.
        for (size_t len : {0, 1, 15, 16, 17, 100}) {
            if (nopad && len % row.block_size != 0)
                continue;
            Bytes plain = pattern(len);
            std::string want = ziz_test::openssl_enc(dir, it->second.name, key, iv, nopad,
                                                     it->second.legacy, plain);
            ASSERT_NE(want, "openssl failed") << row.name;
            for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
                ForcedPath path(type);
                SCOPED_TRACE(std::string(row.name) + " length " + std::to_string(len) +
                             " path " + std::to_string(type));
                // A refusal is expected only when three things meet: the low-level path is forced,
                // cyt_cipher_is_supported accepts the id, and low_level_serves turns it down. An
                // id that cyt_cipher_is_supported does not accept must work under either setting.
                bool served = type == CYT_ENC_GENERIC || !cyt_cipher_is_supported(row.id) ||
                              low_level_serves(row.id);
                Bytes cipher, back;
                int32_t n = run(true, row.id, key, iv, plain, cipher);
                if (!served) {
                    EXPECT_EQ(n, -1);
                    continue;
                }
                // The result must agree with the size function that callers use to reserve space.
                // With padding, 17 bytes under AES become 32.
                EXPECT_EQ(n, cyt_get_cipher_text_size(row.id, len));
                EXPECT_EQ(to_hex(cipher), want);
                EXPECT_EQ(run(false, row.id, key, iv, cipher, back), static_cast<int32_t>(len));
                EXPECT_EQ(back, plain);
                ++checked;
            }
        }
    }
    // This guards against loops that skip too much and pass without checking. With one row for
    // each of the 49 ids above, 35 run six lengths and the 14 without padding run two, which makes
    // 238 per path. Leaving out SM4, CFB1 and CFB8 on the low-level path takes away 64, so 412
    // remain.
    EXPECT_GT(checked, 400);
}

/* Each path decrypts what the other encrypted, on the default key and IV. */
TEST_F(CytModes, EachPathReadsWhatTheOtherWrote)
{
    Bytes plain = pattern(45);
    for (uint32_t id : {258u, 260u, 264u, 4866u, 4868u, 4872u, 513u, 514u, 1028u, 2056u, 2064u}) {
        SCOPED_TRACE(id);
        // 45 is a multiple of neither 8 nor 16, so it forces padding or a partial last block. 2064
        // has no padding and needs whole blocks, hence 32.
        uint32_t len = cyt_cipher_is_nopad(cyt_find_cipher_by_id(id)) ? 32 : 45;
        Bytes cipher(64), back(64);
        int32_t n;
        {
            // The inner block ends this forced path before the generic one is forced, so the two
            // do not overlap. Only the ciphertext and its length n are carried across.
            ForcedPath low(CYT_ENC_LOW_LEVEL);
            n = cyt_do_encrypt(nullptr, id, nullptr, 0, plain.data(), len, cipher.data(), 64);
            ASSERT_GT(n, 0);
        }
        ForcedPath generic(CYT_ENC_GENERIC);
        EXPECT_EQ(cyt_do_decrypt(nullptr, id, nullptr, 0, cipher.data(), n, back.data(), 64),
                  static_cast<int32_t>(len));
        EXPECT_EQ(0, std::memcmp(back.data(), plain.data(), len));
    }
}

struct Vector {
    const char* what;
    uint32_t id;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    // Where this is false, the low-level path must refuse the cipher with -1 instead of giving
    // other bytes.
    bool low_level;
};

TEST_F(CytModes, PublishedVectors)
{
    // Four blocks shared by the AES rows. The ECB and CBC rows use the ids without padding, 544
    // and 528, because a padded id would append a fifth block that the expected text does not
    // have.
    const char* nist_plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const char* nist_key = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* nist_iv = "000102030405060708090a0b0c0d0e0f";
    // The ECB row is given an IV as well, yet expects plain ECB bytes, so the IV must have no
    // effect there. The RC4 row encrypts 32 zero bytes, which makes the result the key stream
    // itself.
    const Vector vectors[] = {
        {"SP 800-38A F.1.1 ECB-AES128", 544, nist_key, nist_iv, nist_plain,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
         true},
        {"SP 800-38A F.2.1 CBC-AES128", 528, nist_key, nist_iv, nist_plain,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
         true},
        {"SP 800-38A F.3.13 CFB128-AES128", 516, nist_key, nist_iv, nist_plain,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6",
         true},
        {"SP 800-38A F.4.1 OFB-AES128", 520, nist_key, nist_iv, nist_plain,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
         "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e",
         true},
        {"GB/T 32907 SM4", 96, "0123456789abcdeffedcba9876543210", "",
         "0123456789abcdeffedcba9876543210", "681edf34d206965e86b3e94f536e4246", false},
        {"RFC 6229 RC4 key 01..10", 4096, "0102030405060708090a0b0c0d0e0f10", "",
         "0000000000000000000000000000000000000000000000000000000000000000",
         "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c", true},
    };
    for (const Vector& v : vectors) {
        for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
            SCOPED_TRACE(std::string(v.what) + " path " + std::to_string(type));
            ForcedPath path(type);
            Bytes out;
            int32_t n = CytModes::run(true, v.id, from_hex(v.key), from_hex(v.iv),
                                      from_hex(v.plain), out);
            if (type == CYT_ENC_LOW_LEVEL && !v.low_level) {
                EXPECT_EQ(n, -1);
                continue;
            }
            EXPECT_EQ(to_hex(out), v.cipher);
        }
    }
}

/* Decrypted last blocks that padded ECB and CBC must refuse: the count 0,
   a count above the block size, and a pad byte that differs from the count
   (first and last of the pad bytes). */
TEST_F(CytModes, PaddingIsCheckedStrictlyOnBothPaths)
{
    // The blocks are laid out for 16 bytes. Ciphers with blocks of 8 take the second half, and the
    // positions that block() changes, 12 to 15, all lie in it.
    struct Case {
        const char* what;
        Bytes last_block;  /* of 16 bytes for AES, its last 8 for DESEDE */
        int32_t result;    /* of the decryption, -1 refused */
    };
    // Builds a block of 0x41 and then sets the listed positions. Bytes not listed stay 0x41, which
    // is no valid count, so they cannot pass for padding.
    auto block = [](std::initializer_list<std::pair<int, uint8_t>> tail) {
        Bytes b(16, 0x41);
        for (auto [pos, v] : tail)
            b[pos] = v;
        return b;
    };
    Bytes all16(16, 16);
    // The results are those of a 16-byte cipher, where the plaintext is 32 bytes and the count is
    // taken off: 32 - 1 = 31, 32 - 3 = 29 and 32 - 16 = 16.
    const Case cases[] = {
        {"count 0", block({{15, 0}}), -1},
        {"count above the block", block({{15, 17}}), -1},
        {"count 255", block({{15, 255}}), -1},
        {"first pad byte differs", block({{15, 3}, {14, 3}, {13, 2}}), -1},
        {"middle pad byte differs", block({{15, 4}, {14, 3}, {13, 4}, {12, 4}}), -1},
        {"count 1", block({{15, 1}}), 31},
        {"count 3", block({{15, 3}, {14, 3}, {13, 3}}), 29},
        {"a whole block of padding", all16, 16},
    };
    Bytes first = pattern(16);
    // Each padded id has a partner without padding that differs only in its mode bits. ECB id 513
    // gives 513 - 1 + 0x20 = 544, and CBC id 514 gives 514 - 2 + 0x10 = 528. A new id in this list
    // must be a padded ECB or CBC one, or the formula below yields nonsense.
    for (uint32_t id : {513u, 514u, 258u, 130u, 66u}) {
        const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
        uint32_t bs = row->block_size;
        /* The same id without padding writes the crafted blocks. */
        uint32_t nopad_id = (id & CYT_MODE_MASK) == CYT_MODE_ECB ? id - 1 + 0x20 : id - 2 + 0x10;
        Bytes key = pattern(row->key_size, 9), iv = pattern(bs, 1);
        for (const Case& c : cases) {
            Bytes plain = first;
            // Sixteen ordinary bytes come first, then one crafted block: 32 bytes in all for AES
            // and SM4, 24 for the DES family.
            plain.insert(plain.end(), c.last_block.end() - bs, c.last_block.end());
            // With blocks of 8 the plaintext is 8 bytes shorter, and so is the result. Count 3
            // gives 29 - 8 = 21, which is 24 - 3.
            int32_t want = c.result < 0 ? -1 : c.result - static_cast<int32_t>(16 - bs);
            // The whole block of sixteens is good padding for AES, but for a block of 8 the count
            // 16 is too large, so the expected result turns into a refusal.
            if (bs == 8 && c.last_block[15] > 8 && c.result > 0)
                want = -1;
            for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
                // The low-level path does not serve SM4, so even writing the crafted block would
                // fail there.
                if (id == 66 && type == CYT_ENC_LOW_LEVEL)
                    continue;
                SCOPED_TRACE(std::string(row->name) + ": " + c.what + " path " +
                             std::to_string(type));
                ForcedPath path(type);
                Bytes cipher, back;
                // The crafted ciphertext must exist before its decryption can say anything about
                // padding. The equal length also shows that this id added none of its own.
                ASSERT_EQ(CytModes::run(true, nopad_id, key, iv, plain, cipher),
                          static_cast<int32_t>(plain.size()));
                EXPECT_EQ(CytModes::run(false, id, key, iv, cipher, back), want);
                if (want > 0) {
                    EXPECT_EQ(0, std::memcmp(back.data(), plain.data(), want));
                }
            }
        }
    }
}

TEST_F(CytModes, LowLevelModesCheckTheirArguments)
{
    cyt_key_set ks;
    ForcedPath low(CYT_ENC_LOW_LEVEL);
    // The key set is prepared once, while the low-level path is forced, and then goes straight to
    // the mode functions. They return 1 for success and 0 for a refusal, unlike the entry points,
    // which return a length or -1.
    ASSERT_EQ(cyt_encrypt_init(nullptr, 514, nullptr, 0, &ks, 0), 1);
    uint8_t in[32] = {}, out[48];
    // A value that no call here would produce. The refused calls must leave it alone, which is
    // checked once after the last of them.
    uint32_t out_len = 99;
    /* Lengths the mode cannot take. */
    EXPECT_EQ(cyt_ecb_encrypt_nopad(0x200, in, 15, out, &out_len, &ks), 0);
    // Padded data is at least one block long, since even an empty text gets a full block of
    // padding. Length 0 is therefore as wrong for this decryption as 17, which is not a whole
    // number of blocks.
    EXPECT_EQ(cyt_cbc_decrypt(0x200, in, 0, out, &out_len, &ks, in), 0);
    EXPECT_EQ(cyt_cbc_decrypt(0x200, in, 17, out, &out_len, &ks, in), 0);
    /* Missing arguments. */
    EXPECT_EQ(cyt_cbc_encrypt(0x200, in, 16, out, &out_len, &ks, nullptr), 0);
    EXPECT_EQ(cyt_cfb_encrypt(0x200, in, 16, out, nullptr, in), 0);
    EXPECT_EQ(cyt_ecb_encrypt(0x200, in, 16, out, nullptr, &ks), 0);
    EXPECT_EQ(cyt_encrypt_low(514, in, 16, out, &out_len, nullptr, nullptr), 0);
    /* An algorithm part without block functions. */
    EXPECT_EQ(cyt_ecb_encrypt(0x1000, in, 16, out, &out_len, &ks), 0);
    EXPECT_EQ(cyt_encrypt_single_block(0, in, out, &ks), 0);
    EXPECT_EQ(out_len, 99u);
    /* Whole blocks without padding, and length 0. */
    EXPECT_EQ(cyt_cbc_encrypt_nopad(0x200, in, 0, out, &out_len, &ks, in), 1);
    // The empty input succeeds and writes 0, which sets it apart from a refusal, where the old
    // value stays.
    EXPECT_EQ(out_len, 0u);
    EXPECT_EQ(cyt_ecb_encrypt(0x200, in, 16, out, &out_len, &ks), 1);
    // The input fills its block exactly, so the padding takes another whole one: 16 + 16.
    EXPECT_EQ(out_len, 32u);
}

TEST_F(CytModes, EveryCallRestartsFromTheIvAndLeavesItUnchanged)
{
    Bytes key = pattern(32), iv = pattern(16, 0x70), iv_before = iv, plain = pattern(5);
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        Bytes whole, first, second;
        // CFB needs no padding, so 5 bytes give 5. The same text is then encrypted in parts of 3
        // and 2 to see whether the second part continues the first.
        ASSERT_EQ(CytModes::run(true, CYT_AES256_CFB, key, iv, plain, whole), 5);
        ASSERT_EQ(CytModes::run(true, CYT_AES256_CFB, key, iv, Bytes(plain.begin(), plain.begin() + 3),
                                first), 3);
        ASSERT_EQ(CytModes::run(true, CYT_AES256_CFB, key, iv, Bytes(plain.begin() + 3, plain.end()),
                                second), 2);
        first.insert(first.end(), second.begin(), second.end());
        // If a call carried on from where the last one stopped, the joined parts would equal the
        // whole. A caller therefore cannot encrypt a long text piece by piece and read it back
        // with one call.
        EXPECT_NE(first, whole);
        /* The second call starts from the IV again: its bytes are those of
           a one-call encryption of them. */
        Bytes alone;
        CytModes::run(true, CYT_AES256_CFB, key, iv, Bytes(plain.begin() + 3, plain.end()), alone);
        EXPECT_EQ(Bytes(first.begin() + 3, first.end()), alone);
        EXPECT_EQ(iv, iv_before);
    }
}

/* Every mode on the low-level path works in place: input and output one
   buffer. */
TEST_F(CytModes, InputAndOutputMayBeOneBuffer)
{
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        for (uint32_t id : {129u, 130u, 132u, 136u, 144u, 160u, 4866u, 2049u, 2050u, 2052u, 2056u,
                            2064u, 2080u, 4096u}) {
            SCOPED_TRACE(id);
            uint32_t len = cyt_cipher_is_nopad(cyt_find_cipher_by_id(id)) ? 48 : 45;
            // buf starts as a copy of the text and grows to 64 bytes, so that the padded result,
            // 48 bytes for an input of 45, still fits in place. plain keeps the original for the
            // comparisons.
            Bytes plain = pattern(len), buf = plain, separate(64);
            buf.resize(64);
            cyt_key_set ks, ks2;
            ASSERT_EQ(cyt_encrypt_init(nullptr, id, nullptr, 0, &ks, 0), 1);
            // The copy is taken before the first use, so that the second encryption starts from
            // the same state even if the first changes its key set.
            ks2 = ks;
            int32_t n = cyt_encrypt(id, &ks, buf.data(), len, buf.data(), 64);
            ASSERT_GT(n, 0);
            ASSERT_EQ(cyt_encrypt(id, &ks2, plain.data(), len, separate.data(), 64), n);
            EXPECT_EQ(0, std::memcmp(buf.data(), separate.data(), n));
            // The key set is prepared again for the other direction before the ciphertext is
            // decrypted, once more into the buffer it is read from.
            ASSERT_EQ(cyt_decrypt_init(nullptr, id, nullptr, 0, &ks, 0), 1);
            EXPECT_EQ(cyt_decrypt(id, &ks, buf.data(), n, buf.data(), 64),
                      static_cast<int32_t>(len));
            EXPECT_EQ(0, std::memcmp(buf.data(), plain.data(), len));
        }
    }
}

TEST_F(CytModes, WorkedExamples)
{
    for (int32_t type : {CYT_ENC_LOW_LEVEL, CYT_ENC_GENERIC}) {
        ForcedPath path(type);
        SCOPED_TRACE(type);
        Bytes key = pattern(16), iv, out, block;
        /* AES128_ECB over 16 bytes: 32 bytes, the last 16 of them sixteen
           bytes of 16 under the key. */
        ASSERT_EQ(CytModes::run(true, CYT_AES128_ECB, key, iv, pattern(16), out), 32);
        // Decrypting the last block under the id without padding makes the pad bytes visible. The
        // padded id would check them and strip them.
        ASSERT_EQ(CytModes::run(false, CYT_AES128_ECB_NOPAD, key, iv,
                                Bytes(out.begin() + 16, out.end()), block), 16);
        EXPECT_EQ(block, Bytes(16, 16));
        /* DES_CBC over nothing: one block; without padding: nothing. */
        EXPECT_EQ(CytModes::run(true, CYT_DES_CBC, pattern(8), pattern(8), Bytes{}, out), 8);
        EXPECT_EQ(CytModes::run(true, CYT_DES_CBC_NOPAD, pattern(8), pattern(8), Bytes{}, out), 0);
        /* A block decrypting to a last byte of 0. */
        Bytes zero_end(16, 0), cipher;
        // The id without padding has to write this block, because padded encryption ends its text
        // with a count from 1 to 16 and so can never produce a last byte of 0.
        ASSERT_EQ(CytModes::run(true, CYT_AES128_CBC_NOPAD, key, pattern(16), zero_end, cipher), 16);
        EXPECT_EQ(CytModes::run(false, CYT_AES128_CBC, key, pattern(16), cipher, out), -1);
        ASSERT_EQ(CytModes::run(true, CYT_AES128_ECB_NOPAD, key, iv, zero_end, cipher), 16);
        EXPECT_EQ(CytModes::run(false, CYT_AES128_ECB, key, iv, cipher, out), -1);
    }
}

/* One generic-path call with raw key bytes and the default IV; a short key
   is zero-filled, never read past its length. */
TEST_F(CytModes, GenericCallWithRawKeyBytes)
{
    Bytes key = pattern(32, 4), short_key = {1, 2, 3, 4, 5}, plain = pattern(21);
    Bytes filled = short_key;
    filled.resize(32, 0);
    uint8_t raw[48], entry[48], back[48];
    // This call has no argument for the size of the output, so the buffer must hold the padded
    // length: 21 bytes become 32, and 48 are there. No path is forced around it, unlike the entry
    // point call below, whose bytes it must match.
    ASSERT_EQ(cyt_do_encrypt_evp(nullptr, 2050, key.data(), 32, plain.data(), 21, raw), 32);
    {
        ForcedPath generic(CYT_ENC_GENERIC);
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, key.data(), 32, plain.data(), 21, entry, 48), 32);
    }
    EXPECT_EQ(0, std::memcmp(raw, entry, 32));
    ASSERT_EQ(cyt_do_decrypt_evp(nullptr, 2050, key.data(), 32, raw, 32, back), 21);
    EXPECT_EQ(0, std::memcmp(back, plain.data(), 21));

    // The five key bytes alone and the same bytes extended to 32 with zeros must encrypt alike.
    // short_key really holds only 5 bytes, so a call that read 32 would run past the vector.
    ASSERT_EQ(cyt_do_encrypt_evp(nullptr, 2050, short_key.data(), 5, plain.data(), 21, raw), 32);
    ASSERT_EQ(cyt_do_encrypt_evp(nullptr, 2050, filled.data(), 32, plain.data(), 21, entry), 32);
    EXPECT_EQ(0, std::memcmp(raw, entry, 32));
    /* Single DES and RC4 have no generic cipher. */
    EXPECT_EQ(cyt_do_encrypt_evp(nullptr, 130, key.data(), 8, plain.data(), 21, raw), -1);
    EXPECT_EQ(cyt_do_encrypt_evp(nullptr, 4096, key.data(), 16, plain.data(), 21, raw), -1);
}

// A plain TEST without the service fixture: these functions are expected to answer without this
// test starting libcrypto.
TEST(CytSizes, CipherTextAndStoredValueSizes)
{
    struct Case {
        uint32_t id;
        uint32_t len;
        int32_t size;
    };
    // Padding always adds something: under 2050, 31 bytes give 32, but 32 give 48. The last two
    // rows mark the limit of the signed result. 0x7FFFFFF0 plus a block of padding would be
    // 0x80000000, one too many, so it gives -1, while 0x7FFFFFFF without padding still fits. Ids
    // such as 2560, 0x203 and 5000 have no size and give -1.
    const Case cases[] = {
        {2050, 31, 32}, {2050, 32, 48}, {65, 15, 16},  {4096, 7, 7},    {2560, 10, -1},
        {130, 0, 8},    {144, 0, 0},    {130, 8, 16},  {66, 16, 32},    {68, 5, 5},
        {96, 32, 32},   {517, 3, 3},    {4872, 9, 9},  {0x203, 1, -1},  {0x47, 1, -1},
        {5000, 1, -1},  {4352, 1, -1},  {2049, 0x7FFFFFF0u, -1},       {2052, 0x7FFFFFFFu, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyt_get_cipher_text_size(c.id, c.len), c.size) << c.id << " " << c.len;

    // 20 bytes encrypt to 32 and the hash adds 32, which makes the 64 of the second call; 'M'
    // takes 4 more. In the third call 3 bytes stay 3 under CFB and the hash adds 20. Without a
    // hash only the 3 remain.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(514, 2304, 20, 'M'), 68);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(514, 2304, 20, 'N'), 64);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2052, 4608, 3, 0), 23);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2052, 0, 3, 0), 3);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2560, 2304, 3, 0), -1);

    // The two heads differ in their first byte alone. With 1 the value is counted as partly clear,
    // encrypted and hashed. With 0 and 'M' the 20 bytes only grow by 4. A length of 12 is refused
    // with the first head, as it does not even cover the 13 clear bytes.
    uint8_t clear_head[20] = {1}, other[20] = {0};
    /* 13 bytes in clear, 7 encrypted under AES128_CBC with SHA1. */
    EXPECT_EQ(cyt_get_lob_size(514, 4608, 20, clear_head, 0), 13 + 16 + 20);
    EXPECT_EQ(cyt_get_lob_size(514, 4608, 20, other, 'M'), 24);
    EXPECT_EQ(cyt_get_lob_size(514, 4608, 12, clear_head, 0), -1);

    // The block size is asked for by algorithm part, such as 0x100, and a whole cipher id such as
    // 2050 gives 0. The key size is asked for by whole id: 24 bytes for 4866 and 16 for 4096.
    EXPECT_EQ(cyt_get_block_size(0x100), 8u);
    EXPECT_EQ(cyt_get_block_size(2050), 0u);
    EXPECT_EQ(cyt_get_key_size(4866), 24u);
    EXPECT_EQ(cyt_get_key_size(4096), 16u);
    EXPECT_EQ(cyt_get_key_size(65), 0u);
}

}  // namespace
