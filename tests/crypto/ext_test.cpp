/* External cipher libraries: the folder search and the owner rule on each
   library and its folder, the checks of libraries and rows with their
   event-log texts, lookups, and every operation on ids from 5000 forwarded
   to the library (compared with the openssl command line and published
   vectors). */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_modes.h"
#include "crypto/cyt_rand.h"
#include "cyt_test_util.h"
#include "ext_cipher_fixture.h"
#include "library_placements.h"

using namespace ziz_test;

namespace {

// Copies the first count slots into strings so that a whole list can be compared at once. Each
// slot must hold a terminated name; slots beyond count are not read and may be left over from an
// earlier call.
std::vector<std::string> names_of(uint16_t count, char (*slots)[CYT_NAME_SLOT])
{
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i)
        out.emplace_back(slots[i]);
    return out;
}

}  // namespace

// Planting a file is not enough: its rows appear in the registry with start(). From then on
// lookups by id and name find them, and the ordinary cipher calls reach the library through the
// row.
TEST_F(ExtLibTest, RowsJoinTheRegistryAndCipherOperationsAreForwarded)
{
    std::string lib = plant("libfake.so");
    EXPECT_EQ(cyt_find_cipher_by_id(6000), nullptr) << "nothing before the start";
    start();
    ASSERT_EQ(cyt_external_loaded(), 1);
    EXPECT_EQ(dll_cyt_get_crypto_len(), 1);
    const cyt_cipher_info* row = cyt_find_cipher_by_id(6000);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "FAKE_AES128_CBC");
    EXPECT_EQ(row->kind, CYT_KIND_BLOCK);
    EXPECT_EQ(row->extend_size, 16u);
    ASSERT_NE(row->lib, nullptr);
    EXPECT_STREQ(row->lib->file_name, "libfake.so");
    // Lookup by name ignores case: the lower-case spelling finds the very row that id 6002 has.
    EXPECT_EQ(cyt_find_cipher_by_name("fake_sha256"), cyt_find_cipher_by_id(6002));
    EXPECT_EQ(cyt_find_cipher_by_name("AES128_CBC")->id, 514u) << "built-in rows stay first";
    EXPECT_EQ(cyt_find_cipher_by_id(4999), nullptr);

    // AES-128-CBC with a zero IV, as openssl enc computes it.
    TempDir dir;
    Bytes key = pattern(16, 9);
    Bytes plain = pattern(37, 1);
    EXPECT_EQ(cyt_get_cipher_text_size(6000, 37), 48);
    Bytes sealed(64);
    // The library counts its own cleanup calls. Taking the count beforehand lets the test ask for
    // exactly two more, one for the encryption and one for the decryption.
    int cleanups = count(lib, "cleanup");
    ASSERT_EQ(cyt_do_encrypt(nullptr, 6000, key.data(), 16, plain.data(), 37, sealed.data(), 64), 48);
    sealed.resize(48);
    EXPECT_EQ(to_hex(sealed), openssl_enc(dir, "aes-128-cbc", key, Bytes(16, 0), false, false, plain));
    Bytes opened(64);
    ASSERT_EQ(cyt_do_decrypt(nullptr, 6000, key.data(), 16, sealed.data(), 48, opened.data(), 64), 37);
    opened.resize(37);
    EXPECT_EQ(opened, plain);
    EXPECT_EQ(count(lib, "cleanup"), cleanups + 2) << "each call releases its handle";
    // The library's own refusal (output room too small) is handed back.
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6000, key.data(), 16, plain.data(), 37, sealed.data(), 40), -1);

    // A stored-value context under an external id uses its key bytes.
    cyt_cipher_ctx cc{};
    // No prepared key sets are given here. For a built-in id that would fail, but an external
    // library takes the raw key, so key_bytes and key_len have to be filled in.
    cc.cipher_id = 6000;
    cc.key_len = 16;
    std::memcpy(cc.key_bytes, key.data(), 16);
    Bytes again(64);
    ASSERT_EQ(cyt_do_encrypt_ex(&cc, plain.data(), 37, again.data(), 64), 48);
    again.resize(48);
    // The refused call with 40 bytes of room also had this buffer as its output, so the comparison
    // holds only if that call left the 48 bytes as they were.
    EXPECT_EQ(again, sealed);
}

// Digests, HMACs, random bytes and key ids each take their own way into the library. They are
// checked against known values, and the library's call counters show whether it was really asked.
TEST_F(ExtLibTest, DigestsHmacsRandomBytesAndKeyIdsAreForwarded)
{
    std::string lib = plant("libfake.so");
    start();
    const char* fox = "The quick brown fox jumps over the lazy dog";
    uint8_t out[64];
    // SHA-256 of "abc" (FIPS 180-2) and HMAC-SHA256 with key "key" (RFC 4231 style vector).
    ASSERT_EQ(cyt_hash_gen_digest(6002, "abc", 3, out, 64), 32);
    EXPECT_EQ(to_hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string hmac = "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8";
    ASSERT_EQ(cyt_hash_mac_gen_digest(6001, "key", 3, fox, 43, out, 64), 32);
    EXPECT_EQ(to_hex(out, 32), hmac);
    ASSERT_EQ(cyt_hash_gen_digest_ex(6001, "key", 3, fox, 43, out, 64), 32);
    EXPECT_EQ(to_hex(out, 32), hmac);
    EXPECT_EQ(cyt_hash_gen_digest_ex2(6001, "key", 3, fox, 43, out, 64, 0), 32);
    // The check returns 1 for a match and 0 for a mismatch; changing one letter of the key is
    // enough to get 0.
    EXPECT_EQ(cyt_hash_check_digest_ex(6001, "key", 3, fox, 43, from_hex(hmac).data(), 32), 1);
    EXPECT_EQ(cyt_hash_check_digest_ex(6001, "kez", 3, fox, 43, from_hex(hmac).data(), 32), 0);
    // A too small output, a digest id asked for an HMAC and the reverse fail.
    int cleanups = count(lib, "cleanup");
    // The digest has 32 bytes, so room for 31 is one short. The handle was already open by then
    // and must still be released, which the cleanup count shows.
    EXPECT_EQ(cyt_hash_mac_gen_digest(6001, "key", 3, fox, 43, out, 31), -1);
    EXPECT_EQ(count(lib, "cleanup"), cleanups + 1) << "a failed HMAC still releases its handle";
    EXPECT_EQ(cyt_hash_mac_gen_digest(6002, "key", 3, fox, 43, out, 64), -1);
    EXPECT_EQ(cyt_hash_gen_digest(6001, fox, 43, out, 64), -1);
    EXPECT_EQ(cyt_hash_gen_digest(6999, fox, 43, out, 64), -1);

    // The provider's generator, found by name whatever the case; other names use libcrypto.
    uint8_t drawn[6] = {};
    ASSERT_EQ(cyt_rand_bytes("fakecrypt", drawn, 6), 1);
    // The fake generator yields 0xA5 XOR the position, so six bytes are a5, a4, a7, a6, a1, a0.
    // Such a fixed sequence proves where the bytes came from.
    EXPECT_EQ(to_hex(drawn, 6), "a5a4a7a6a1a0");
    EXPECT_EQ(cyt_check_random_crypto("FAKECRYPT"), 1);
    EXPECT_EQ(cyt_check_random_crypto("OTHER"), 0);
    EXPECT_EQ(cyt_check_random_crypto(""), 0);
    // An unknown provider name is no error: the call still succeeds, and the unchanged counter
    // shows that the loaded library was not asked.
    int draws = count(lib, "random");
    ASSERT_EQ(cyt_rand_bytes("OTHER", drawn, 6), 1);
    EXPECT_EQ(count(lib, "random"), draws);
    char text[12];
    ASSERT_EQ(cyt_gen_rand_str("FakeCrypt", text, 12), 1);
    EXPECT_GT(count(lib, "random"), draws);

    // Key ids of work mode 'C' come from the library and go back to it.
    const cyt_cipher_info* kid_row = cyt_find_cipher_by_id(6003);
    ASSERT_NE(kid_row, nullptr);
    uint8_t kid[128];
    uint32_t kid_len = 0;
    // For a row of this work mode, making a key means asking the library for an id: the buffer
    // receives the 16-byte id and kid_len its length.
    ASSERT_EQ(cyt_generate_key(nullptr, kid_row, kid, sizeof kid, &kid_len), 0);
    ASSERT_EQ(kid_len, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kid), 4), "KID-");
    int freed = count(lib, "free_kid");
    EXPECT_EQ(cyt_free_kid(kid_row, kid, kid_len), 0);
    EXPECT_EQ(count(lib, "free_kid"), freed + 1);
    // An id of the wrong length is given back and fails; a failed release says so.
    set_answer(lib, "kid_length", 12);
    // The library now hands out a 12-byte id. It is refused with -2295, yet it exists in the
    // library, so it must be released first; hence the second free_kid call.
    EXPECT_EQ(cyt_generate_kid(kid_row, kid, sizeof kid, &kid_len), -2295);
    EXPECT_EQ(count(lib, "free_kid"), freed + 2);
    set_answer(lib, "free_kid", -7);
    // The id length is still 12, so this call has to release the id again, and now the release
    // fails as well. The failed release decides the result: -2294 instead of -2295.
    EXPECT_EQ(cyt_generate_kid(kid_row, kid, sizeof kid, &kid_len), -2294);
    EXPECT_EQ(cyt_free_kid(kid_row, kid, 16), -2294);
    // The release is still set to fail, so -2295 here, not -2294, shows that a buffer too small
    // for an id is refused without a release being attempted.
    EXPECT_EQ(cyt_generate_kid(kid_row, kid, 8, &kid_len), -2295) << "no room for an id";
}

// One update call becomes two calls in the library: the first two values go to its init function,
// the third and the further argument to its update function. The handle is released once at the
// end.
TEST_F(ExtLibTest, KeyUpdatesAreForwardedAndTheirStateIsCounted)
{
    std::string lib = plant("libfake.so");
    start();
    const uint8_t* a = reinterpret_cast<const uint8_t*>("abc");
    const uint8_t* d = reinterpret_cast<const uint8_t*>("de");
    const uint8_t* x = reinterpret_cast<const uint8_t*>("xyz");
    char further[] = "arg";
    int cleanups = count(lib, "cleanup");
    EXPECT_EQ(cyt_do_update(nullptr, 6004, a, 3, d, 2, x, 3, further), 1);
    EXPECT_EQ(trace(lib), "init abc de;update xyz arg;");
    EXPECT_EQ(count(lib, "cleanup"), cleanups + 1);

    // Each row sets what one library function answers and what the caller then gets. From the
    // update function 0 and 1 are passed on; other numbers such as 2 or -3 become -1, and so does
    // a failed init.
    struct Case {
        const char* what;
        int32_t value;
        int32_t expected;
    } cases[] = {{"update", 0, 0}, {"update", 2, -1}, {"update", -3, -1}, {"update_init", -1, -1}};
    for (const Case& c : cases) {
        set_answer(lib, c.what, c.value);
        EXPECT_EQ(cyt_do_update(nullptr, 6004, a, 3, d, 2, x, 3, further), c.expected)
            << c.what << " " << c.value;
    }
    EXPECT_EQ(cyt_do_update(nullptr, 4096, a, 3, d, 2, x, 3, further), -1) << "a built-in id";
    EXPECT_EQ(cyt_do_update(nullptr, 6999, a, 3, d, 2, x, 3, further), -1) << "no row";

    EXPECT_EQ(cyt_get_state(), 0);
    // Setting the state returns 1 when the value changes and 0 when it was already there, so the
    // second call with 3 gives 0 and the state stays 3.
    EXPECT_EQ(cyt_set_state(3), 1);
    EXPECT_EQ(cyt_set_state(3), 0);
    EXPECT_EQ(cyt_get_state(), 3);
    stop();
    start();
    EXPECT_EQ(cyt_get_state(), 0) << "a new start clears the state";
}

// The list functions take a selector for built-in rows, external rows or both. The totals 62 and 6
// leave 56 built-in rows, so adding a built-in cipher means changing the 62 here.
TEST_F(ExtLibTest, NameListsAndLookupsSeeTheLoadedLibraries)
{
    plant("libfake.so");
    start();
    EXPECT_EQ(dll_cyt_lst_len(CYT_LIST_EXTERNAL), 6);
    EXPECT_EQ(dll_cyt_lst_len(CYT_LIST_BOTH), 62);
    char slots[64][CYT_NAME_SLOT];
    uint16_t n = 0;
    dll_cyt_get_cipher_name(&n, slots, CYT_LIST_EXTERNAL);
    EXPECT_EQ(names_of(n, slots), (std::vector<std::string>{"FAKE_AES128_CBC", "FAKE_KEY_ID",
                                                             "FAKE_UPDATE", "FAKE_AES128_CTR"}));
    // The padding filter travels in the upper 16 bits of the selector and the list choice in the
    // lower ones, which is why the constant is widened to 32 bits before the shift.
    dll_cyt_get_cipher_name(&n, slots, (uint32_t{CYT_PAD_ONLY_NOPAD} << 16) | CYT_LIST_EXTERNAL);
    EXPECT_EQ(n, 0) << "external rows of work mode 0 pad";
    dll_cyt_get_hash_name(&n, slots, CYT_LIST_EXTERNAL);
    EXPECT_EQ(names_of(n, slots), std::vector<std::string>{"FAKE_SHA256"});
    dll_cyt_get_hash_name(&n, slots, CYT_LIST_BOTH);
    // Seven built-in hashes come first and the external one follows at index 7.
    EXPECT_EQ(n, 8);
    EXPECT_STREQ(slots[7], "FAKE_SHA256");
    dll_cyt_get_crypto_name(&n, slots);
    EXPECT_EQ(names_of(n, slots), std::vector<std::string>{"FAKECRYPT"});

    ASSERT_NE(cyt_find_crypto("fakeCRYPT", CYT_EXT_TYPE_CIPHER), nullptr);
    EXPECT_EQ(cyt_find_crypto("FAKECRYPT", CYT_EXT_TYPE_AUTH), nullptr);
    EXPECT_EQ(cyt_find_crypto("", CYT_EXT_TYPE_CIPHER), nullptr);
    EXPECT_EQ(cyt_find_crypto(nullptr, CYT_EXT_TYPE_CIPHER), nullptr);
    // The answer is 0 when a library of that name and type is loaded and 1 when not; an empty name
    // counts as not found.
    EXPECT_EQ(cyt_check_external_crypto_info("fakecrypt", 1), 0);
    EXPECT_EQ(cyt_check_external_crypto_info("fakecrypt", 2), 1);
    EXPECT_EQ(cyt_check_external_crypto_info("", 1), 1);
    EXPECT_EQ(cyt_get_external_ciphers(), cyp_get_external_ciphers());

    // Stopping must take away the rows, the names and the counters together, or a lookup could
    // hand out a row whose library is gone.
    stop();
    EXPECT_EQ(cyt_external_loaded(), 0);
    EXPECT_EQ(cyt_find_cipher_by_id(6000), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_name("FAKE_SHA256"), nullptr);
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
    EXPECT_EQ(cyt_get_external_ciphers()->rejected_count, 0);
}

TEST_F(ExtLibTest, RowsAreAcceptedOrRefusedWithTheirEventLogTexts)
{
    const std::string long_name(129, 'N');
    std::string first = plant("liba.so");
    // A row reads id, name, kind, block size, key or digest size, work mode and extend size. Of
    // these ten rows four are accepted: 6000, 6006, 6007 and 6008, the last with an extend size of
    // exactly 256, the largest allowed. The joined string is a temporary that lives until the call
    // returns, so its c_str() may be passed.
    configure(first, "FIRST", 1,
              ("6000,GOOD,1,16,16,0,16;"
               "6001,aes128_ecb,1,16,16,0,16;"
               "4999,LOWID,1,16,16,0,16;"
               "6002,WIDE,1,16,16,0,300;"
               "6003," + long_name + ",1,16,16,0,16;"
               "6004,TRANS,1,16,16,66,16;"
               "6005,BLK24,1,24,16,64,0;"
               "6006,BLK16,1,16,16,64,0;"
               "6007,STORE,1,16,16,65,16;"
               "6008,EXT256,1,16,16,0,256").c_str());
    // The expectations rest on liba.so being read before libb.so. The second library's 6000 then
    // clashes by id and its 'good' with GOOD by name, case ignored; only 6011 gets in. The id
    // clash between two libraries is logged with the text about the name, unlike 4999 with its
    // text about the id.
    std::string second = plant("libb.so");
    configure(second, "SECOND", 1, "6000,OTHER,1,16,16,0,16;6010,good,1,16,16,0,16;6011,FINE,4,0,32,0,0");
    // A key-exchange row needs both key functions.
    drop(first, "cipher_gen_common_key");
    start();

    struct Case {
        uint32_t id;
        const char* text;  // the event-log text; empty for an accepted row
    } cases[] = {
        {6000, ""},
        {6001, "Load external cipher 'aes128_ecb' (id:6001) in file 'liba.so' failed. Name has been used."},
        {4999, "Load external cipher 'LOWID' (id:4999) in file 'liba.so' failed. Id has been used."},
        {6002, "Load external cipher 'WIDE' (id:6002) in file 'liba.so' failed. Extend_size must be "
               "less than or equal to 256."},
        {6004, "Load external cipher 'TRANS' (id:6004) in file 'liba.so' failed. No necessary functions."},
        {6005, "load external cipher 'BLK24' (id:6005) in work mode(64) in file 'liba.so' fail, "
               "blk_size(24) error."},
        {6006, ""},
        {6007, ""},
        {6008, ""},
        {6010, "Load external cipher 'good' (id:6010) in file 'libb.so' failed. Name has been used."},
        {6011, ""},
    };
    // A refused row must be absent from the registry and leave exactly one error line; an accepted
    // row has to be found by its id.
    for (const Case& c : cases) {
        if (c.text[0] == '\0') {
            EXPECT_NE(cyt_find_cipher_by_id(c.id), nullptr) << c.id;
            continue;
        }
        EXPECT_EQ(cyt_find_cipher_by_id(c.id), nullptr) << c.id;
        auto lines = log_.lines_with(c.text);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(log_.lines_with("Load external cipher '" + long_name +
                              "' (id:6003) in file 'liba.so' failed. Cipher's name must be less "
                              "than or equal to 128.")
                  .size(),
              1u);
    // The second library's id 6000 meets the first's: message 14.
    EXPECT_EQ(log_.lines_with("Load external cipher 'OTHER' (id:6000) in file 'libb.so' failed. Name "
                              "has been used.")
                  .size(),
              1u);
    // The row that came first keeps the id; the later one does not replace it.
    EXPECT_STREQ(cyt_find_cipher_by_id(6000)->name, "GOOD");
    EXPECT_EQ(cyt_find_cipher_by_id(6010), nullptr);
    const zq_external_ciphers* ext = cyt_get_external_ciphers();
    // Thirteen rows are offered in all. Four of the first library and one of the second are
    // accepted; six and two are refused. A refused row does not unload its library, so both still
    // count.
    EXPECT_EQ(ext->accepted_count, 5);
    EXPECT_EQ(ext->rejected_count, 8);
    EXPECT_EQ(ext->lib_count, 2);
}

// liba.so loads in each case as a neighbour, so a total of 2 means that libz.so was kept and 1
// that it was left out. One bad library must not keep the other from loading.
TEST_F(ExtLibTest, LibrariesLackingFunctionsOrWithTakenNamesAreLeftOut)
{
    const std::string long_name(129, 'L');
    struct Case {
        const char* what;
        const char* dropped;      // exported name taken away, or ""
        const char* lib_name;     // library name offered
        bool loaded;              // the library stays loaded
        const char* log_text;     // a line that must be logged, or ""
    } cases[] = {
        {"no cleanup", "cipher_cleanup", "LIBX", false, ""},
        {"no info functions", "cipher_get_info_ex cipher_get_info", "LIBX", false, ""},
        {"only the plain info", "cipher_get_info_ex", "LIBX", true, ""},
        {"no name", "crypto_get_name", "LIBX", true, ""},
        {"name in use", "", "FAKECRYPT", false,
         "load external crypto 'FAKECRYPT' in file 'libz.so' fail, name or id has been used."},
        {"long name", "", long_name.c_str(), false, "in file 'libz.so' fail, name is too long."},
    };
    TempDir sites;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own per case: a loaded copy is never overwritten.
        std::string site = sites.path() + "/" + std::to_string(++n);
        std::filesystem::create_directories(site);
        ::chmod(site.c_str(), 0755);
        set_cipher_path(site);
        plant("liba.so", site);
        std::string path = plant("libz.so", site);
        configure(path, c.lib_name, 1, "6100,ZROW,1,16,16,0,16");
        std::string dropped = c.dropped;
        // Splits the space-separated names and drops each. For "cipher_get_info_ex
        // cipher_get_info" the first pass takes 18 characters and goes on at 19; the second finds
        // no further space, so substr takes the rest. An empty text skips the loop.
        for (size_t at = 0; !dropped.empty();) {
            size_t space = dropped.find(' ', at);
            drop(path, dropped.substr(at, space - at));
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
        start();
        EXPECT_EQ(dll_cyt_get_crypto_len(), c.loaded ? 2 : 1);
        EXPECT_EQ(cyt_find_cipher_by_id(6100) != nullptr, c.loaded);
        // A library without its needed functions disappears without a log line, whereas a taken or
        // too long library name is reported. Cases that load without trouble log nothing about the
        // file either.
        if (c.log_text[0] != '\0')
            EXPECT_EQ(log_.lines_with(c.log_text).size(), 1u);
        else
            EXPECT_TRUE(log_.lines_with("libz.so").empty()) << "dropped silently";
        if (std::string(c.what) == "no name") {
            // Loaded without a name: never found, its generator never used.
            EXPECT_EQ(cyt_find_crypto("LIBX", CYT_EXT_TYPE_CIPHER), nullptr);
            char slots[4][CYT_NAME_SLOT];
            uint16_t n = 0;
            dll_cyt_get_crypto_name(&n, slots);
            EXPECT_EQ(names_of(n, slots), std::vector<std::string>{"FAKECRYPT"});
        }
        stop();
    }
}

// The needed functions depend on the row's work mode, so a gap in the library costs it the rows
// concerned while 6000 goes on working. Both refusals are counted, though just one of them is
// logged.
TEST_F(ExtLibTest, RowsNeedTheFunctionsOfTheirWorkMode)
{
    std::string lib = plant("liba.so");
    drop(lib, "cipher_get_key_id");
    drop(lib, "cipher_encrypt_update");
    start();
    EXPECT_EQ(cyt_find_cipher_by_id(6000)->id, 6000u);
    EXPECT_EQ(cyt_find_cipher_by_id(6003), nullptr) << "key ids need both key-id functions";
    EXPECT_EQ(cyt_find_cipher_by_id(6004), nullptr);
    EXPECT_EQ(log_.lines_with("Load external cipher 'FAKE_UPDATE' (id:6004) in file 'liba.so' "
                              "failed. No necessary functions.")
                  .size(),
              1u);
    EXPECT_TRUE(log_.lines_with("FAKE_KEY_ID").empty()) << "refused without a message";
    EXPECT_EQ(cyt_get_external_ciphers()->rejected_count, 2);
}

// Three folders each hold a library with its own row id, so the id that is found tells which
// folder was searched: 6200 for CIPHER_PATH, 6300 for the installation and 6400 for the working
// directory.
TEST_F(ExtLibTest, TheFolderComesFromAnAbsoluteCipherPathOrTheInstallation)
{
    TempDir other;
    std::string site = other.path() + "/site";
    std::filesystem::create_directories(site);
    ::chmod(site.c_str(), 0755);
    plant("libsite.so", site);
    configure(site + "/libsite.so", "SITE", 1, "6200,SITE_ROW,1,16,16,0,16");
    plant("libhome.so");
    configure(folder() + "/libhome.so", "HOME", 1, "6300,HOME_ROW,1,16,16,0,16");
    // A planted library in the working directory is never a candidate.
    TempDir work;
    std::string cwd_folder = work.path() + "/external_crypto_libs";
    std::filesystem::create_directories(cwd_folder);
    plant("libcwd.so", cwd_folder);
    configure(cwd_folder + "/libcwd.so", "CWD", 1, "6400,CWD_ROW,1,16,16,0,16");
    // From here on the relative name external_crypto_libs would lead to the folder with row 6400,
    // so a relative CIPHER_PATH that was followed by mistake would be noticed.
    ScopedCwd in_work(work.path());

    // An absolute, existing folder is used, with or without a slash at its end. A missing folder,
    // a relative one, an empty setting and one of 301 characters all fall back to the
    // installation.
    struct Case {
        std::string cipher_path;
        uint32_t found;
    } cases[] = {
        {site, 6200},
        {site + "/", 6200},
        {other.path() + "/missing", 6300},
        {"external_crypto_libs", 6300},
        {"", 6300},
        {"/" + std::string(300, 'p'), 6300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher_path);
        set_cipher_path(c.cipher_path);
        start();
        // Exactly one library may be loaded: the folders are alternatives and are not searched
        // together.
        EXPECT_EQ(dll_cyt_get_crypto_len(), 1);
        EXPECT_NE(cyt_find_cipher_by_id(c.found), nullptr);
        EXPECT_EQ(cyt_find_cipher_by_id(6400), nullptr);
        stop();
    }
    // The log has been collected over all six cases, so a count of 1 means that the message came
    // for the relative path and for no other.
    EXPECT_EQ(log_.lines_with("CIPHER_PATH 'external_crypto_libs' is not an absolute path, ignore it.")
                  .size(),
              1u);
    EXPECT_EQ(log_.lines_with("CIPHER_PATH is longer than 256 characters, ignore it.").size(), 1u);

    // Without ZQ_HOME and without CIPHER_PATH nothing is searched.
    ScopedEnv no_home("ZQ_HOME", nullptr);
    set_cipher_path("");
    start();
    EXPECT_EQ(cyt_external_loaded(), 0);
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
}

// The rule is applied to the file itself and to the folder it lies in. A file refused for its own
// mode does not stop its neighbour, but a folder open to its group shuts out the libraries in it,
// even those whose own mode is in order.
TEST_F(ExtLibTest, FoldersAndFilesOthersMayWriteAreRefused)
{
    plant("libgood.so");
    std::string open_file = plant("libopen.so", "", 0666);
    configure(open_file, "OPEN", 1, "6500,OPEN_ROW,1,16,16,0,16");
    plant("libfake.so.bak");
    start();
    EXPECT_EQ(dll_cyt_get_crypto_len(), 1);
    EXPECT_EQ(cyt_find_cipher_by_id(6500), nullptr);
    EXPECT_EQ(log_.lines_with(library_refusal(open_file, "it is writable by group or others")).size(),
              1u);
    stop();

    ::chmod(folder().c_str(), 0775);
    // libgood.so is unchanged and was loaded a moment ago; the new mode of the folder is the sole
    // reason for its refusal, and the message says so.
    start();
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
    EXPECT_EQ(log_.lines_with(library_refusal(folder() + "/libgood.so",
                                              "its folder is writable by group or others"))
                  .size(),
              1u);
    ::chmod(folder().c_str(), 0755);
}

TEST_F(ExtLibTest, LibrariesAnotherUserCouldHavePlacedAreRefused)
{
    // Each placement knows how to spoil a folder or file and which reason must then be logged. An
    // empty reason marks an arrangement that has to be accepted. Both ways of finding the folder
    // are tried, as neither may skip the rule.
    for (const LibraryPlacement& c : library_placements()) {
        for (bool by_cipher_path : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (by_cipher_path ? " in CIPHER_PATH" : " in ZQ_HOME"));
            TempDir home;
            std::string site = home.path() + (by_cipher_path ? "/site" : "/bin/external_crypto_libs");
            std::filesystem::create_directories(site);
            ::chmod(site.c_str(), 0755);
            ScopedEnv env("ZQ_HOME", home.path().c_str());
            set_cipher_path(by_cipher_path ? site : "");
            std::string lib = plant("libone.so", site);
            // A log of its own per pass keeps the messages of earlier placements out of the counts
            // below.
            LogCapture log;
            ScopedSeam seam;
            // Spoiling comes after planting, because it works on the file that is already there,
            // and before start(), which judges it. The seam stays in place until the end of the
            // pass, so stop() runs under it too.
            c.spoil(seam, site, lib);
            start();
            EXPECT_EQ(dll_cyt_get_crypto_len(), c.reason.empty() ? 1 : 0);
            EXPECT_EQ(cyt_find_cipher_by_id(6000) != nullptr, c.reason.empty());
            if (!c.reason.empty()) {
                // A refusal leaves two lines, the reason and the general failure to load; an
                // accepted library must leave neither.
                EXPECT_EQ(log.lines_with(library_refusal(lib, c.reason)).size(), 1u);
                EXPECT_EQ(log.lines_with("fail to load " + lib).size(), 1u);
            } else {
                EXPECT_TRUE(log.lines_with("is not loaded").empty());
            }
            stop();
        }
    }
}

TEST_F(ExtLibTest, LibrariesOfAnotherRealUserAreRefused)
{
    // Giving a file away takes root's rights, so for other users the test is skipped rather than
    // failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string reason = "it is owned by another user (uid 65534)";
    std::string lib = plant("libone.so");
    ASSERT_EQ(::chown(lib.c_str(), 65534, 65534), 0);
    start();
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
    EXPECT_EQ(log_.lines_with(library_refusal(lib, reason)).size(), 1u);
}

// If a library were judged by name and then opened by name again, another file could take its
// place in between. The test makes that exchange happen and expects the file that was judged to be
// the one that is loaded.
TEST_F(ExtLibTest, TheLibraryJudgedIsTheLibraryLoaded)
{
    // Right after the library is judged, a file the rule refuses
    // (group-writable, and no cipher library at all) is renamed over it:
    // when it is opened, or at the second look at its name (the folder's
    // listing is the first).
    TempDir home;
    std::string site = home.path() + "/site";
    std::filesystem::create_directories(site);
    ::chmod(site.c_str(), 0755);
    set_cipher_path(site);
    std::string lib = plant("liba.so", site);
    std::string other = home.path() + "/other.so";
    std::filesystem::copy_file(ZIZ_PROBE_TWO, other);
    ::chmod(other.c_str(), 0775);
    // The exchange is driven by static variables that both replaced system calls share through the
    // swap lambda. They are set anew here because statics keep their values when the test is
    // repeated in one process.
    static std::string swap_from, swap_to;
    static bool swapped;
    static int looks;
    swap_from = other;
    swap_to = lib;
    swapped = false;
    looks = 0;
    // Runs after each watched call and acts once. The first stat of liba.so raises looks to 1 and
    // returns; a second one makes it 2 and renames. A successful open renames at once, whatever
    // the count.
    auto swap = [](const char* name, bool opened) {
        if (swapped || !std::string(name).ends_with("liba.so") || (!opened && ++looks < 2))
            return;
        swapped = std::rename(swap_from.c_str(), swap_to.c_str()) == 0;
    };
    {
        ScopedSeam seam;
        auto real_stat = seam.real<&ziz_sys_table::stat>();
        // The real stat runs before the exchange, so its answer still describes the original file
        // and just the later steps meet the new one. The real function was fetched first, since
        // the replacement has to call it.
        seam.replace<&ziz_sys_table::stat>([real_stat, swap](const char* path, struct stat* st) {
            int rc = real_stat(path, st);
            swap(path, false);
            return rc;
        });
        auto real_openat = seam.real<&ziz_sys_table::openat>();
        seam.replace<&ziz_sys_table::openat>(
            [real_openat, swap](int dir_fd, const char* name, int flags, mode_t mode) {
                // The file is opened before the rename. The descriptor keeps pointing at the
                // original, because a rename changes what the name refers to and not a file that
                // is already open.
                int fd = real_openat(dir_fd, name, flags, mode);
                swap(name, fd >= 0);
                return fd;
            });
        start();
    }
    // Without this check the test could pass although no exchange had taken place, for instance if
    // the loader reached the file through other system calls.
    ASSERT_TRUE(swapped) << "the library was not replaced after it was looked at";
    EXPECT_EQ(dll_cyt_get_crypto_len(), 1);
    EXPECT_NE(cyt_find_cipher_by_id(6000), nullptr);
    stop();
    // The name now holds the other file, which is refused.
    start();
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
    EXPECT_EQ(log_.lines_with(library_refusal(lib, "it is writable by group or others")).size(), 1u);
}

TEST_F(ExtLibTest, PathsLongerThan255CharactersAreSkipped)
{
    // A folder of exactly 250 characters: a 4-character file name fits
    // (folder, '/' and file make 255), a 10-character one does not.
    TempDir base;
    std::string deep = base.path() + "/";
    // Adds folder names of up to 60 characters until 250 is reached. From 204 characters, 46
    // letters and a slash make 251, and removing the slash leaves 250. From 189, 60 letters and a
    // slash make exactly 250, so 249 remain and the second loop adds one 'e'.
    while (deep.size() < 250)
        deep += std::string(std::min<size_t>(250 - deep.size(), 60), 'd') + "/";
    deep.pop_back();
    while (deep.size() < 250)
        deep += 'e';
    ASSERT_EQ(deep.size(), 250u);
    std::filesystem::create_directories(deep);
    ::chmod(deep.c_str(), 0755);
    plant("a.so", deep);
    configure(deep + "/a.so", "SHORT", 1, "6600,SHORT_ROW,1,16,16,0,16");
    // This name has 10 characters, so folder, slash and file come to 261, while a.so stays at the
    // limit of 255.
    plant("libxx12.so", deep);
    configure(deep + "/libxx12.so", "LONG", 1, "6601,LONG_ROW,1,16,16,0,16");
    set_cipher_path(deep);
    start();
    EXPECT_EQ(dll_cyt_get_crypto_len(), 1);
    EXPECT_NE(cyt_find_cipher_by_id(6600), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(6601), nullptr);
}

// With no library found, start() still completes and the calls that take an external id answer -1,
// the text size among them, so callers must test for a negative size. Lookups give null and the
// external list is empty.
TEST_F(ExtLibTest, WithoutLibrariesExternalIdsAnswerMinusOne)
{
    start();
    uint8_t out[64];
    const uint8_t key[16] = {};
    EXPECT_EQ(cyt_external_loaded(), 0);
    EXPECT_EQ(cyt_find_cipher_by_id(5000), nullptr);
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6000, key, 16, key, 16, out, 64), -1);
    EXPECT_EQ(cyt_get_cipher_text_size(6000, 16), -1);
    EXPECT_EQ(cyt_hash_gen_digest(6002, key, 16, out, 64), -1);
    EXPECT_EQ(cyt_hash_mac_gen_digest(6001, key, 16, key, 16, out, 64), -1);
    EXPECT_EQ(cyt_do_update(nullptr, 6004, key, 1, key, 1, key, 1, nullptr), -1);
    EXPECT_EQ(cyt_find_crypto("FAKECRYPT", 1), nullptr);
    EXPECT_EQ(dll_cyt_lst_len(CYT_LIST_EXTERNAL), 0);
}

// External rows must also be understood by the registry's other rules: the choice of the password
// hash, the size of a stored value and key references. The work mode in the row's sixth field
// decides which of them apply.
TEST_F(ExtLibTest, ExternalRowsServeTheRulesOfTheRegistry)
{
    std::string lib = plant("liba.so");
    configure(lib, "FAKECRYPT", 1,
              "6000,FAKE_AES128_CBC,1,16,16,0,16;"
              "6002,FAKE_SHA256,4,0,32,0,0;"
              "6800,FAKE_AUTH_HASH,4,0,48,68,0;"
              "6801,FAKE_STORE,1,16,16,65,16;"
              "6802,FAKE_EXTKEY,1,16,16,64,0");
    std::string empty = plant("libempty.so");
    configure(empty, "EMPTY", 1, "");
    start();
    // Only an external authentication hash can be the password hash.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("fake_auth_hash", 0), 6800u);
    // The second argument is the default. FAKE_SHA256 is a hash but not one for authentication, so
    // its name is passed over and 2304 comes back.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("FAKE_SHA256", 2304), 2304u);
    EXPECT_EQ(cyt_cipher_is_hash(cyt_find_cipher_by_id(6800)), 0);
    EXPECT_EQ(cyt_cipher_is_hash_auth(cyt_find_cipher_by_id(6800)), 1);
    // A stored value grows by the external digest's size.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(CYT_AES128_CBC, 6002, 10, 0), 16 + 32);
    // Sixteen bytes fill a block, so padding brings them to 32; the digest adds 48 and mode 'M'
    // another 4, together 84.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(6000, 6800, 16, 'M'), 32 + 48 + 4);
    // Key references belong to the rows that work on slices.
    cyt_ext_key_ref ref{};
    // The third of the numbers ends up in ref.value. Rows of work modes 65 and 64 accept a key
    // reference and return 1; row 6000 with work mode 0 returns 0.
    EXPECT_EQ(cyt_get_extkey(6801, 1, 2, 3, &ref), 1);
    EXPECT_EQ(ref.value, 3u);
    EXPECT_EQ(cyt_get_extkey(6802, 1, 2, 3, &ref), 1);
    EXPECT_EQ(cyt_get_extkey(6000, 1, 2, 3, &ref), 0);
    EXPECT_EQ(cyt_cipherid_is_kwmm(6000), 0);
    // A library that offers no row counts as loaded but is not named.
    EXPECT_EQ(dll_cyt_get_crypto_len(), 2);
    char slots[4][CYT_NAME_SLOT];
    uint16_t n = 0;
    dll_cyt_get_crypto_name(&n, slots);
    EXPECT_EQ(names_of(n, slots), std::vector<std::string>{"FAKECRYPT"});
}

// The 20 bytes become 32, and the guarded call is told of exactly 32 bytes of room although its
// buffer has 64. The result must equal that of the unguarded call, and byte 32 must keep its mark.
TEST_F(ExtLibTest, TheCheckSwitchGuardsExternalCiphersToo)
{
    plant("libfake.so");
    start();
    const Bytes key = pattern(16, 3);
    const Bytes plain = pattern(20, 8);
    Bytes plain_out(64, 0), guarded_out(64, 0x77);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 6000, key.data(), 16, plain.data(), 20, plain_out.data(), 64), 32);
    cyt_set_check_flag(1);
    const int32_t n = cyt_do_encrypt(nullptr, 6000, key.data(), 16, plain.data(), 20, guarded_out.data(), 32);
    // The switch goes off before the result is asserted, so a failure that ends the test here
    // cannot leave it on for later tests.
    cyt_set_check_flag(0);
    ASSERT_EQ(n, 32);
    EXPECT_TRUE(std::equal(plain_out.begin(), plain_out.begin() + 32, guarded_out.begin()));
    EXPECT_EQ(guarded_out[32], 0x77) << "only the result's bytes reach the caller";
}

// The library is told to write beyond its output. The room given is 32 bytes, just what 20 padded
// bytes need, so the surplus reaches the guard and the process must stop rather than return a
// result.
TEST_F(ExtLibTest, TheCheckSwitchStopsTheProcessWhenALibraryOverruns)
{
    std::string lib = plant("libfake.so");
    set_answer(lib, "overrun", 1);
    start();
    log_.expect_halt(
        [] {
            const Bytes key = pattern(16, 3);
            const Bytes plain = pattern(20, 8);
            uint8_t out[64];
            cyt_set_check_flag(1);
            cyt_do_encrypt(nullptr, 6000, key.data(), 16, plain.data(), 20, out, 32);
        },
        "ENCRYPT ERROR!");
}
