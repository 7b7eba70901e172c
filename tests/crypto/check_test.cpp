/* Cipher name and suitability checks: names with blanks, sizes that do not
   fit, unpadded rows, digests; the block check over built-in and external
   ciphers with its console reasons; and the card check, which stops the
   process when the configured page cipher fails. */
#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "crypto/cyt.h"
#include "crypto/cyt_check.h"
#include "cyt_test_util.h"
#include "ext_cipher_fixture.h"
#include "log_capture.h"

using namespace ziz_test;

TEST(CytCheckName, EncryptionNamesAreTrimmedAndMustFit)
{
    // The key length has to suit the cipher: AES256_CBC passes with 32 and fails with 16. Padded
    // block modes report an extension of one block, 16, while RC4 and the unpadded row report 0.
    // Names are matched without regard to case.
    struct Case {
        const char* name;
        uint32_t key_len;
        int32_t nopad_allowed;
        int32_t expected;
        uint32_t id;
        uint32_t extend;
    } cases[] = {
        {" AES256_CBC ", 32, 0, 1, 2050, 16},
        {" AES256_CBC ", 16, 0, 0, 0, 0},
        {"aes128_cbc", 16, 0, 1, 514, 16},
        {"AES256_CBC_NOPAD", 32, 0, 0, 0, 0},
        {"AES256_CBC_NOPAD", 32, 1, 1, 2064, 0},
        {"RC4", 16, 0, 1, 4096, 0},
        {"SHA256", 64, 1, 0, 0, 0},
        {"AES256_CB", 32, 1, 0, 0, 0},
        {"", 32, 1, 0, 0, 0},
        {"     ", 32, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "' " + std::to_string(c.key_len));
        uint32_t id = 0, extend = 99;
        EXPECT_EQ(cyt_check_encrypt_name_low(c.name, c.key_len, &id, &extend, c.nopad_allowed),
                  c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(extend, c.extend);
        }
        // The shorter function must agree with the longer one when unpadded rows are not allowed.
        // A refusal leaves plain_id at its starting 0, which is what the refused rows of the table
        // expect.
        if (c.nopad_allowed == 0) {
            uint32_t plain_id = 0;
            EXPECT_EQ(cyt_check_encrypt_name(c.name, c.key_len, &plain_id), c.expected);
            EXPECT_EQ(plain_id, c.id);
        }
    }
    // Too long before or after trimming.
    const std::string padded = std::string(120, ' ') + "AES128_ECB" + std::string(125, ' ');
    // 120 blanks, the 10 letters of the name and 125 blanks make 255 characters. One more blank is
    // refused although the trimmed name is unchanged, so the limit also counts the blanks.
    uint32_t id = 0;
    EXPECT_EQ(cyt_check_encrypt_name(padded.c_str(), 16, &id), 1) << "255 characters";
    EXPECT_EQ(cyt_check_encrypt_name((padded + " ").c_str(), 16, &id), 0) << "256 characters";
    EXPECT_EQ(cyt_check_encrypt_name(nullptr, 16, &id), 0);
}

TEST(CytCheckName, HashNamesAndTheExternalEncryptionRule)
{
    // SHA512 yields 64 bytes, so a length of 32 is refused, and a cipher name is no hash even with
    // a sufficient length. Refused rows must leave id and size at 0.
    struct Case {
        const char* name;
        uint32_t length;
        int32_t expected;
        uint32_t id;
        uint32_t size;
    } hashes[] = {
        {"SHA512", 32, 0, 0, 0},
        {"SHA512", 64, 1, 2560, 64},
        {" sm3 ", 32, 1, 2688, 32},
        {"MD5", 16, 1, 4352, 16},
        {"AES128_CBC", 64, 0, 0, 0},
    };
    for (const Case& c : hashes) {
        SCOPED_TRACE(c.name);
        uint32_t id = 0, size = 0;
        EXPECT_EQ(cyt_check_hash_name(c.name, c.length, &id, &size), c.expected);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(size, c.size);
    }
    uint32_t id = 0;
    EXPECT_EQ(cyt_check_external_encrypt_name("AES256_CBC", 32, &id), 1);
    EXPECT_EQ(id, 2050u);
    // This check takes no flag for unpadded rows; it refuses them outright, and digests too.
    EXPECT_EQ(cyt_check_external_encrypt_name("AES256_CBC_NOPAD", 32, &id), 0);
    EXPECT_EQ(cyt_check_external_encrypt_name("SHA256", 32, &id), 0);
}

TEST_F(ExtLibTest, ExternalRowsPassTheNameChecksByTheirRole)
{
    plant("libfake.so");
    start();
    uint32_t id = 0, size = 0;
    // Names from an external library are trimmed and matched without regard to case, just like the
    // built-in ones.
    EXPECT_EQ(cyt_check_external_encrypt_name(" fake_aes128_cbc ", 16, &id), 1);
    EXPECT_EQ(id, 6000u);
    EXPECT_EQ(cyt_check_external_encrypt_name("FAKE_UPDATE", 16, &id), 0) << "a key-update row";
    // A keyed hash and a plain one both count as hash names, and each reports its digest size of
    // 32.
    EXPECT_EQ(cyt_check_hash_name("FAKE_HMAC_SHA256", 32, &id, &size), 1);
    EXPECT_EQ(id, 6001u);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(cyt_check_hash_name("FAKE_SHA256", 32, &id, &size), 1);
    EXPECT_EQ(id, 6002u);
}

TEST(CytCheckAlgorithm, ExternalRowsMustNotOutgrowStoredValues)
{
    CytService service;
    ASSERT_TRUE(service.started());
    // Each row borrows a built-in id but brings its own sizes, and it is measured against the
    // built-in cipher of that id. A 32-byte block under AES128_CBC exceeds the 16 bytes that
    // cipher can add, so it is refused with -2277.
    struct Case {
        cyt_cipher_info row;
        int32_t expected;
        const char* printed;
    } cases[] = {
        {{CYT_AES128_CBC, "AES_LIKE", 1, 16, 16, 16, 2, nullptr}, 0, ""},
        {{CYT_AES128_CBC, "WIDE_BLOCK", 1, 32, 16, 16, 2, nullptr}, -2277,
         "WIDE_BLOCK can not be used, corresponding algorithm max extended length is 16.\n"},
        {{CYT_RC4, "STREAM", 2, 0, 16, 0, 0, nullptr}, 0, ""},
        {{CYT_SHA512, "HASH", 4, 0, 64, 0, 0, nullptr}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.name);
        PrintedConsole console(PrintedConsole::kErr);
        EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, &c.row), c.expected);
        EXPECT_EQ(console.take(), c.printed);
    }
    // For a hash row key_size holds the digest size. 65 is one above the limit of 64 named in the
    // message.
    cyt_cipher_info big_hash{6000, "BIG_HASH", 4, 0, 65, 0, 0, nullptr};
    PrintedConsole console(PrintedConsole::kErr);
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, &big_hash), -2278);
    // The limit itself is allowed. The same console covers both calls, so the single message
    // expected below also shows that the accepted row printed nothing.
    big_hash.key_size = 64;
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, &big_hash), 0);
    EXPECT_EQ(console.take(), "BIG_HASH can not be used, corresponding algorithm max hash size is 64.\n");
}

TEST(CytCheckAlgorithm, TheBlockCheckRunsATestPatternThroughTheCipher)
{
    CytService service;
    ASSERT_TRUE(service.started());
    const Bytes key = pattern(32, 5);
    // With no_extension set, a cipher that pads fails because its output outgrows its input, while
    // unpadded and stream modes pass. A slice of 16 is refused for an extension of 16, so equality
    // is already too much; a slice of 0 skips that comparison. Digests and unknown ids answer
    // -2183 without a message.
    struct Case {
        uint32_t id;
        uint32_t slice;
        int32_t no_extension;
        int32_t expected;
        const char* printed;
    } cases[] = {
        {CYT_AES128_CFB, 0, 0, 0, ""},
        {CYT_AES128_CBC, 4096, 1, -2276,
         "Because the cipher text length is not equal to plain text length and the extension "
         "length of the algorithm is 0,the encryption algorithm AES128_CBC cannot be used.\n"},
        {CYT_AES128_CBC, 4096, 0, 0, ""},
        {CYT_AES128_CBC, 0, 0, 0, ""},
        {CYT_AES256_CBC_NOPAD, 0, 0, 0, ""},
        {CYT_AES256_CBC_NOPAD, 4096, 1, 0, ""},
        {CYT_DES_CBC, 0, 0, 0, ""},
        {CYT_DESEDE_3KEY_OFB, 4096, 1, 0, ""},
        {CYT_RC4, 4096, 1, 0, ""},
        {CYT_AES256_ECB, 16, 0, -2165,
         "Because the extension length(16) of the algorithm is greater than the page slice size, "
         "the encryption algorithm AES256_ECB can not be used.\n"},
        {CYT_SHA256, 0, 0, -2183, ""},
        {CYT_SHA256, 4096, 0, -2183, ""},
        {4999, 0, 0, -2183, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " slice " + std::to_string(c.slice) + " flag " +
                     std::to_string(c.no_extension));
        const cyt_cipher_info* row = cyt_find_cipher_by_id(c.id);
        PrintedConsole console(PrintedConsole::kErr);
        // An id such as 4999 has no row, so a key length of 16 stands in and the refusal comes
        // from the id itself.
        EXPECT_EQ(cyt_check_block_algrorithm(nullptr, key.data(), row ? row->key_size : 16, c.id,
                                             c.slice, c.no_extension),
                  c.expected);
        // Comparing the console for passing rows as well makes sure that a successful check stays
        // silent.
        EXPECT_EQ(console.take(), c.printed);
    }
}

TEST_F(ExtLibTest, TheBlockCheckUsesTheKeyOfEachExternalWorkMode)
{
    std::string lib = plant("libfake.so");
    // The rows differ mainly in the sixth value, the work mode, so each way of handing over a key
    // is run once. The last row has a 32-byte block to reach the refusal for blocks above 16.
    configure(lib, "FAKECRYPT", 1,
              "6000,FAKE_AES128_CBC,1,16,16,0,16;"
              "6003,FAKE_KEY_ID,1,16,16,67,16;"
              "6005,FAKE_AES128_CTR,1,16,16,0,0;"
              "6006,FAKE_EXTKEY,1,16,16,64,0;"
              "6007,FAKE_KWMM,1,16,16,70,0;"
              "6008,FAKE_STORE,1,16,16,65,0;"
              "6009,FAKE_TRANS_WIDE,1,32,16,0,0");
    start();
    const Bytes key = pattern(16, 2);
    // FAKE_EXTKEY appears twice: it passes with a slice of 4096 and is refused with 0, since that
    // work mode needs a slice.
    struct Case {
        uint32_t id;
        uint32_t slice;
        int32_t expected;
        const char* printed;
    } cases[] = {
        {6000, 0, 0, ""},
        {6000, 4096, 0, ""},
        {6005, 4096, 0, ""},
        {6003, 4096, 0, ""},
        {6006, 4096, 0, ""},
        {6007, 4096, 0, ""},
        {6008, 4096, 0, ""},
        {6006, 0, -2165, "FAKE_EXTKEY can not be used for its work_mode is WORK_MODE_EXTKEY and slice_size is 0.\n"},
        {6009, 4096, -2165, "FAKE_TRANS_WIDE can not be used, because corresponding algorithm max block size is 16.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " slice " + std::to_string(c.slice));
        PrintedConsole console(PrintedConsole::kErr);
        EXPECT_EQ(cyt_check_block_algrorithm(nullptr, key.data(), 16, c.id, c.slice, 0), c.expected);
        EXPECT_EQ(console.take(), c.printed);
    }
    // The key id taken for the test goes back; a failing release is the answer.
    EXPECT_EQ(count(lib, "free_kid"), 1);
    // The cipher itself still works; the failing release alone turns the answer into -2294.
    set_answer(lib, "free_kid", -1);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, key.data(), 16, 6003, 4096, 0), -2294);
    // The release still answers -1 from the line above, so the path for a wrong id length ends
    // with the same code.
    set_answer(lib, "kid_length", 8);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, key.data(), 16, 6003, 4096, 0), -2294)
        << "an id of the wrong length is given back, and that fails too";
}

// The card check returns nothing, so in the first part merely getting past the calls is the proof.
TEST(CytCheckCard, AFailingPageCipherStopsTheProcess)
{
    CytService service;
    ASSERT_TRUE(service.started());
    const Bytes key = pattern(16, 4);
    // An empty key text checks nothing, even for an id that is no cipher.
    cyt_check_encrypt_card(nullptr, nullptr, 0, CYT_SHA256, 0);
    // A text that begins with a zero byte counts as empty even though its length is given as 1.
    const uint8_t empty[1] = {0};
    cyt_check_encrypt_card(nullptr, empty, 1, CYT_SHA256, 0);
    // A cipher that passes returns.
    cyt_check_encrypt_card(nullptr, key.data(), 16, CYT_AES128_CBC, 4096);

    LogCapture log;
    // A digest id with a real key does reach the check, in contrast to the empty keys above, and
    // stops the process.
    log.expect_halt(
        [&] {
            enable_aq_print = 1;
            cyt_check_encrypt_card(nullptr, key.data(), 16, CYT_SHA256, 4096);
        },
        "Server block encrypt error!");
    // The fast style forks the running test without starting the program again, so the service and
    // key set up above are there in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The statement runs in a child process, so its change to enable_aq_print does not reach this
    // one. A slice of 16 is too small for AES128_CBC's extension of 16. The pattern escapes the
    // literal parentheses and lets (.|\n)* span the lines between the reason and the halt message,
    // so both must appear in that order.
    EXPECT_DEATH(
        {
            enable_aq_print = 1;
            cyt_check_encrypt_card(nullptr, key.data(), 16, CYT_AES128_CBC, 16);
        },
        "Because the extension length\\(16\\)(.|\n)*Server block encrypt error!!\nServer exit!!\n");
}
