/* Object keys (golden bytes from the key layout: kind, object number and
   block number, little-endian), the user checks of an external library and
   the printing variants, which show lengths and results but never the
   plain text or the key. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_objkey.h"
#include "cyt_test_util.h"
#include "ext_cipher_fixture.h"

using namespace ziz_test;

namespace {

// Checks the keys built from an object's kind, number and block, the user checks passed on to an
// external library, and the calls that print lengths and results. Key buffers are filled with 0xEE
// beforehand, so a byte written past the key shows up in the hex comparison. The ExtLibTest cases
// plant a library before they call start, and one of them reads the library's trace to see which
// calls reached it. The printing cases compare the whole captured text, and upper brings hex into
// the capitals that the console prints.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The first part is shifted by 48 bits, the second by 32, and the third is added, so {1, 2, 3}
// gives 0x0001000200000003. The cases with high bits set need unsigned 64-bit arithmetic: 0x8000
// must land in bit 63 and change nothing else.
TEST(CytObjKey, BlockNumbersJoinTheThreeParts)
{
    struct Case {
        cyt_enc_blk_addr addr;
        uint64_t expected;
    } cases[] = {
        {{1, 2, 3}, (uint64_t{1} << 48) + 2 * (uint64_t{1} << 32) + 3},
        {{0, 0, 0}, 0},
        {{0xFFFF, 0xFFFF, 0xFFFFFFFFu}, UINT64_MAX},
        {{0x8000, 0, 1}, 0x8000000000000001ull},
        {{0, 0xFFFF, 0}, 0x0000FFFF00000000ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyt_get_enc_blkno(&c.addr), c.expected);
}

TEST(CytObjKey, KeysOfObjectsHaveTheirKindNumberAndBlock)
{
    const cyt_cipher_info* row = cyt_find_cipher_by_id(CYT_AES128_ECB);
    // The block number is written low half first: {1, 2, 3} gives 03000000, then 02000100. Tables
    // and table parts use their id as object number, while index and lob join the next two fields
    // as high and low 16 bits, so 7 and 9 make 0x00070009, written 09000700. Type 99 falls back to
    // kind 1 with number 0; table 12 is also kind 1 but keeps its number.
    struct Case {
        const char* what;
        cyt_enc_obj_desc desc;
        const char* key_hex;  // the 16 bytes written
        uint32_t kind;
    } cases[] = {
        {"user table", {CYT_OBJ_TYPE_TABLE, 5000, 0, 0, {1, 2, 3}},
         "02000000" "88130000" "03000000" "02000100", 2},
        {"table part", {CYT_OBJ_TYPE_TABLE_PART, 0x01020304, 9, 9, {0, 0, 0x10}},
         "02000000" "04030201" "10000000" "00000000", 2},
        {"index", {CYT_OBJ_TYPE_INDEX, 77, 7, 9, {0, 1, 0}},
         "03000000" "09000700" "00000000" "01000000", 3},
        {"lob", {CYT_OBJ_TYPE_LOB, 0, 0xABCD, 0x1234, {0xFFFF, 0, 0}},
         "04000000" "3412cdab" "00000000" "0000ffff", 4},
        {"temp", {CYT_OBJ_TYPE_TEMP, 0, 0, 1, {0, 0, 0xFFFFFFFFu}},
         "05000000" "01000000" "ffffffff" "00000000", 5},
        {"unknown type", {99, 5000, 1, 1, {0, 0, 1}},
         "01000000" "00000000" "01000000" "00000000", 1},
        {"system table", {CYT_OBJ_TYPE_TABLE, 12, 0, 0, {0, 0, 2}},
         "01000000" "0c000000" "02000000" "00000000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t kind = 0, number = 0;
        EXPECT_EQ(cyt_get_enc_obj(&c.desc, &kind, &number), c.desc.type_code);
        EXPECT_EQ(kind, c.kind);
        // The key takes 16 bytes; the four behind it must still read ee afterwards.
        Bytes key(20, 0xEE);
        EXPECT_EQ(cyt_generate_kwmm_key(row, &c.desc, key.data(), nullptr), 0);
        EXPECT_EQ(to_hex(key), std::string(c.key_hex) + "eeeeeeee");
        // Starting at -1 proves that the call stores the flag for user objects (0) as well as for
        // system objects (1).
        int32_t sys = -1;
        Bytes flagged(16, 0xEE);
        EXPECT_EQ(cyt_generate_kwmm_key(row, &c.desc, flagged.data(), &sys), 0);
        EXPECT_EQ(sys, c.kind == 1 ? 1 : 0);
        // A system object with the flag asked for gets no key at all.
        EXPECT_EQ(to_hex(flagged), c.kind == 1 ? std::string(32, 'e') : std::string(c.key_hex));
    }
}

TEST(CytObjKey, WithoutAnObjectTheKeyIsTheRowsSizeOfZeros)
{
    // The three rows have keys of 16, 32 and 8 bytes, so in 40 bytes at least eight stay 0xEE
    // behind the zeros.
    for (uint32_t id : {CYT_AES128_ECB, CYT_AES256_CBC, CYT_DES_ECB}) {
        const cyt_cipher_info* row = cyt_find_cipher_by_id(id);
        Bytes key(40, 0xEE);
        EXPECT_EQ(cyt_generate_kwmm_key(row, nullptr, key.data(), nullptr), 0);
        EXPECT_EQ(to_hex(key), std::string(2 * row->key_size, '0') +
                                   std::string(2 * (40 - row->key_size), 'e'));
    }
    // The log key is eight zero bytes followed by the 64-bit number in little-endian order; the
    // 17th byte guards the end.
    Bytes log_key(17, 0xEE);
    EXPECT_EQ(cyt_generate_kwmm_rlogkey(log_key.data(), 0x0102030405060708ull), 0);
    EXPECT_EQ(to_hex(log_key), "0000000000000000" "0807060504030201" "ee");
}

TEST_F(ExtLibTest, UserChecksAskTheLibraryOfTheRow)
{
    std::string lib = plant("libfake.so");
    start();
    char handle[] = "KH1";
    // The refusals all share the result -200: a wrong password, a longer user name, a null
    // argument, a built-in row and an id without a row. A caller therefore cannot tell them apart
    // by the result.
    struct Case {
        uint32_t id;
        const char* user;
        const char* password;
        int32_t expected;
    } cases[] = {
        {6000, "alice", "secret", 0},
        {6002, "alice", "secret", 0},
        {6000, "alice", "Secret", -200},
        {6000, "alicex", "secret", -200},
        {6000, nullptr, "secret", -200},
        {6000, "alice", nullptr, -200},
        {CYT_AES128_CBC, "alice", "secret", -200},
        {6999, "alice", "secret", -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyt_enc_obj_user_check(c.id, c.user, c.password, handle), c.expected)
            << c.id << " " << (c.user ? c.user : "(none)") << " " << (c.password ? c.password : "(none)");
    EXPECT_NE(trace(lib).find("verify KH1 alice;"), std::string::npos) << trace(lib);
    // A null user is not refused before the call: the library is still asked, with an empty name,
    // and it is the library that says no.
    EXPECT_NE(trace(lib).find("verify KH1 ;"), std::string::npos) << "no user: length 0";

    EXPECT_EQ(cyt_enc_obj_user_free(6000, handle), 0);
    EXPECT_EQ(count(lib, "destroy_key"), 1);
    // For a built-in row or an unknown id there is no library to ask, so freeing reports success
    // and the count of destroy_key stays at 1.
    EXPECT_EQ(cyt_enc_obj_user_free(CYT_AES128_CBC, handle), 0);
    EXPECT_EQ(cyt_enc_obj_user_free(6999, handle), 0);
    EXPECT_EQ(count(lib, "destroy_key"), 1);
}

TEST(CytEval, EncryptionPrintsLengthsAndCipherTextOnly)
{
    CytService service;
    ASSERT_TRUE(service.started());
    TempDir dir;
    const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = from_hex("5a5b5c5d5e");
    uint8_t out[64];
    int32_t n;
    std::string printed;
    {
        // The inner scope ends the capture before the results are compared; the printed text is
        // taken out first because it is needed afterwards.
        PrintedConsole console(PrintedConsole::kOut);
        n = cyt_do_encrypt_for_eval(nullptr, CYT_AES128_ECB, key.data(), 16, plain.data(), 5, out, 64);
        printed = console.take();
    }
    ASSERT_EQ(n, 16);
    // The openssl command serves as an independent reference. Five bytes are padded to one block,
    // hence the length of 16.
    const std::string sealed = openssl_enc(dir, "aes-128-ecb", key, {}, false, false, plain);
    EXPECT_EQ(to_hex(out, 16), sealed);
    EXPECT_EQ(printed, "plain text: length: 5\ncipher text: length: 16, data: " + upper(sealed) + "\n");
    // Both sides are brought to capitals, so a leak would be found in either letter case.
    EXPECT_EQ(upper(printed).find(upper(to_hex(plain))), std::string::npos);
    EXPECT_EQ(upper(printed).find(upper(to_hex(key))), std::string::npos);

    // A failure prints nothing; without the console switch nothing is shown.
    {
        PrintedConsole console(PrintedConsole::kOut);
        EXPECT_EQ(cyt_do_encrypt_for_eval(nullptr, 6999, key.data(), 16, plain.data(), 5, out, 64), -1);
        EXPECT_EQ(console.take(), "");
    }
    testing::internal::CaptureStdout();
    // The switch is a global shared with other tests, so its value is put back straight after the
    // call. Encryption itself must not depend on it: the result is still 16.
    const int32_t saved = enable_aq_print;
    enable_aq_print = 0;
    EXPECT_EQ(cyt_do_encrypt_for_eval(nullptr, CYT_AES128_ECB, key.data(), 16, plain.data(), 5, out, 64), 16);
    enable_aq_print = saved;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ExtLibTest, HmacsPrintTheirLengthAndValueAndDigestsNothing)
{
    plant("libfake.so");
    start();
    // The well-known HMAC-SHA256 of the fox sentence under the key "key", in capitals as the
    // console prints it; 64 digits for 32 bytes.
    const std::string hmac = "F7BC83F430538424B13298E6AA6FB143EF4D59A14946175997479DBC2D1A3CD8";
    uint8_t out[64];
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; what
        // differs between them is the entry point, the text, the room for output and the print
        // switch.
        int32_t (*call)(uint32_t id, const char* key, uint8_t* out);
        uint32_t id;
        int32_t expected;
        std::string printed;
    } cases[] = {
        {"hmac", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex_for_eval(id, key, 3, "The quick brown fox jumps over the lazy dog", 43, o, 64);
         }, 6001, 32, "data: length: 43\nHMAC : length: 32, data: " + hmac + "\n"},
        {"hmac through ex2", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex2(id, key, 3, "The quick brown fox jumps over the lazy dog", 43, o, 64, 1);
         }, 6001, 32, "data: length: 43\nHMAC : length: 32, data: " + hmac + "\n"},
        {"ex2 without printing", [](uint32_t id, const char* key, uint8_t* o) {
             // The last argument decides about printing: with 0 the HMAC is still computed and 32
             // returned, but the console stays empty.
             return cyt_hash_gen_digest_ex2(id, key, 3, "The quick brown fox jumps over the lazy dog", 43, o, 64, 0);
         }, 6001, 32, ""},
        {"digest", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex_for_eval(id, key, 3, "abc", 3, o, 64);
         }, CYT_SHA256, 32, ""},
        {"external digest", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex_for_eval(id, key, 3, "abc", 3, o, 64);
         }, 6002, 32, ""},
        {"a cipher id", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex_for_eval(id, key, 3, "abc", 3, o, 64);
         }, 6000, -1, ""},
        {"no row", [](uint32_t id, const char* key, uint8_t* o) {
             return cyt_hash_gen_digest_ex_for_eval(id, key, 3, "abc", 3, o, 64);
         }, 6999, -1, ""},
        {"hmac output too small", [](uint32_t id, const char* key, uint8_t* o) {
             // An HMAC of 32 bytes does not fit into 16, and the failed call must not even print
             // the data length.
             return cyt_hash_gen_digest_ex2(id, key, 3, "The quick brown fox jumps over the lazy dog", 43, o, 16, 1);
         }, 6001, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps the text of one call out of the comparison for the
        // next.
        PrintedConsole console(PrintedConsole::kOut);
        EXPECT_EQ(c.call(c.id, "key", out), c.expected);
        EXPECT_EQ(console.take(), c.printed);
    }
}
