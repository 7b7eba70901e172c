/* Digests on both paths, each checked against published vectors, Python's
   hashlib and `openssl dgst`; capacities, the keyed and comparing forms,
   and what happens without libcrypto or with an incomplete one. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_lib.h"
#include "crypto_stand_in.h"
#include "temp_dir.h"

namespace {

// Each byte gives two lowercase digits, so the text compares directly with the published vectors
// and with what the reference tools print. No bytes give an empty string.
std::string hex(const uint8_t* p, size_t n)
{
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// Takes two digits at a time, so "ba78" gives 0xba and 0x78. Testing i + 1 against the size
// handles the empty string and leaves out an odd last digit. std::stoi throws when a pair does not
// start with a hex digit.
std::vector<uint8_t> unhex(const std::string& s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Hashes in one call and returns text for success and failure alike, so a test can compare either
// with one string. Zero counts as failure too, since the low-level path reports a digest that does
// not fit with 0: the result is then "failed 0". The capacity must not exceed the 64 bytes of the
// local buffer, which is just enough for SHA-512.
std::string digest_hex(uint32_t id, const std::string& data, uint32_t capacity = 64)
{
    uint8_t out[64];
    int32_t n = cyt_hash_gen_digest(id, data.data(), static_cast<uint32_t>(data.size()), out, capacity);
    return n > 0 ? hex(out, static_cast<size_t>(n)) : "failed " + std::to_string(n);
}

struct Algo {
    uint32_t id;
    const char* python;  // hashlib's name
    const char* openssl;
    // False means that the low-level path has to refuse this id; the tests then skip it there or
    // expect -1.
    bool low_level;
};

const Algo kAlgos[] = {
    {CYT_MD5, "md5", "md5", true},          {CYT_SHA1, "sha1", "sha1", true},
    {CYT_SHA224, "sha224", "sha224", true}, {CYT_SHA256, "sha256", "sha256", true},
    {CYT_SHA384, "sha384", "sha384", true}, {CYT_SHA512, "sha512", "sha512", true},
    {CYT_SM3, "sm3", "sm3", false},
};

const int32_t kPaths[] = {CYT_ENC_GENERIC, CYT_ENC_LOW_LEVEL};

// Tests switch the path through a setting that outlives them, so the fixture saves it before each
// test and puts it back afterwards.
class CytHashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(cyt_get_g_cyt_inited(), 0) << "the library starts the service at load";
        saved_ = cyt_get_enc_type();
    }
    // Runs also after a fatal assertion in the test body, so a failed test does not leave its path
    // to the next one.
    void TearDown() override { cyt_set_enc_type(saved_); }

private:
    int32_t saved_ = 0;
};

TEST_F(CytHashTest, PublishedVectors)
{
    // "abc" and the empty text (FIPS 180, RFC 1321, GB/T 32905).
    struct {
        uint32_t id;
        const char* data;
        const char* digest;
    } cases[] = {
        {CYT_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {CYT_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {CYT_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CYT_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {CYT_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {CYT_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {CYT_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {CYT_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {CYT_SM3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    };
    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        for (auto& c : cases) {
            if (c.id == CYT_SM3 && path == CYT_ENC_LOW_LEVEL)
                continue;
            EXPECT_EQ(digest_hex(c.id, c.data), c.digest) << c.id << " path " << path;
        }
    }
}

/* Lengths around the block edges of 64 and 128 bytes, and some longer. */
const size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 65537};

// Fills byte i with (i * 31 + 7) % 251, so the text starts 7, 38, 69 and byte 8 is 4. The pattern
// repeats after 251 bytes, which does not line up with blocks of 64 or 128, so swapped or repeated
// blocks would change the digest. The same length always gives the same bytes, so the files and
// the data hashed in memory agree.
std::string sample(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + 7) % 251);
    return s;
}

// Writes one file per length, has each reference tool hash all of them in one run per algorithm,
// then compares the library's digests on both paths. Paths go unquoted into the commands and are
// read back word by word, so they must hold no blanks.
TEST_F(CytHashTest, BothPathsEqualHashlibAndOpenssl)
{
    ziz_test::TempDir dir;
    std::string files;
    for (size_t n : kLengths)
        files += " " + dir.write("d" + std::to_string(n), sample(n));

    // name -> file -> digest, from each reference tool.
    std::map<std::string, std::map<std::string, std::string>> python, openssl;
    for (const Algo& a : kAlgos) {
        // After -c, Python puts the algorithm in sys.argv[1] and the files from sys.argv[2] on.
        // Each output line is the path, then the digest.
        std::istringstream py(ziz_test::run_command(
            std::string("python3 -c 'import sys,hashlib\nfor f in sys.argv[2:]: "
                        "print(f, hashlib.new(sys.argv[1], open(f,\"rb\").read()).hexdigest())' ") +
            a.python + files));
        std::string f, d;
        while (py >> f >> d)
            python[a.python][f] = d;
        // With -r, openssl prints the digest first and the path second, the reverse of the Python
        // line. The path may carry a leading '*', which is dropped so that the keys equal those of
        // the Python map.
        std::istringstream os(ziz_test::run_command(std::string("openssl dgst -") + a.openssl + " -r" + files));
        while (os >> d >> f)
            openssl[a.python][f.front() == '*' ? f.substr(1) : f] = d;
        // A missing tool or an unsupported digest leaves fewer entries than lengths. Stopping here
        // gives a clear message; later, operator[] would supply empty strings and each comparison
        // would fail.
        ASSERT_EQ(python[a.python].size(), std::size(kLengths)) << "python3 is needed for " << a.python;
        ASSERT_EQ(openssl[a.python].size(), std::size(kLengths)) << "openssl is needed for " << a.python;
    }

    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        for (const Algo& a : kAlgos) {
            for (size_t n : kLengths) {
                SCOPED_TRACE(testing::Message() << a.python << " of " << n << " bytes, path " << path);
                const std::string file = dir.file("d" + std::to_string(n));
                const std::string data = sample(n);
                if (!a.low_level && path == CYT_ENC_LOW_LEVEL) {
                    EXPECT_EQ(digest_hex(a.id, data), "failed -1");
                    continue;
                }
                const std::string got = digest_hex(a.id, data);
                EXPECT_EQ(got, python[a.python][file]);
                EXPECT_EQ(got, openssl[a.python][file]);
            }
        }
    }
}

// Runs init, update, final and cleanup by hand and expects the digest of the one-call form over
// the same bytes.
TEST_F(CytHashTest, PiecewiseUpdatesEqualOneRange)
{
    const std::string data = sample(3000);
    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        for (const Algo& a : kAlgos) {
            if (!a.low_level && path == CYT_ENC_LOW_LEVEL)
                continue;
            SCOPED_TRACE(testing::Message() << a.python << " path " << path);
            cyt_hash_ctx area;
            // Init takes the address of this pointer and may replace it, so the later calls must
            // use ctx and not &area.
            void* ctx = &area;
            ASSERT_EQ(cyt_hash_init(a.id, &ctx), 1);
            EXPECT_EQ(ctx == &area, path == CYT_ENC_LOW_LEVEL) << "the generic path hands out its own context";
            // Pieces grow as 1, 4, 13, 40, 121, 364 and 1093 bytes, which reaches offset 1636; the
            // next step of 3280 is cut to the remaining 1364. The pieces thus start and end inside
            // blocks as well as spanning several.
            for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
                cyt_hash_update(a.id, ctx, data.data() + at,
                                static_cast<uint32_t>(std::min(step, data.size() - at)));
            uint8_t out[64];
            int32_t n = cyt_hash_final(a.id, ctx, out, sizeof out);
            // Comes before the fatal assertion, so the context is cleaned up even when final
            // fails.
            cyt_cleanup(a.id, ctx);
            ASSERT_GT(n, 0);
            EXPECT_EQ(hex(out, size_t(n)), digest_hex(a.id, data));
        }
    }
}

TEST_F(CytHashTest, CapacityAndOtherIds)
{
    uint8_t out[64];
    // A digest that does not fit is refused, never cut: -1 generic, 0 low-level.
    struct {
        int32_t path;
        uint32_t capacity;
        int32_t result;
    } cases[] = {{CYT_ENC_GENERIC, 32, 32}, {CYT_ENC_GENERIC, 31, -1}, {CYT_ENC_GENERIC, 0, -1},
                 {CYT_ENC_LOW_LEVEL, 32, 32}, {CYT_ENC_LOW_LEVEL, 31, 0}, {CYT_ENC_LOW_LEVEL, 0, 0}};
    for (auto& c : cases) {
        cyt_set_enc_type(c.path);
        // The marker makes a stray write visible: this digest starts with e3 and ends with 55, so
        // neither byte could pass for 0xAA.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "", 0, out, c.capacity), c.result)
            << "path " << c.path << " capacity " << c.capacity;
        // Picks the refused cases. out[c.capacity] is the first byte beyond the limit: out[31] for
        // 31, out[0] for 0.
        if (c.result < 32) {
            EXPECT_EQ(out[c.capacity], 0xAA) << "nothing written past the capacity";
        }
    }
    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        for (uint32_t id : {0u, 2050u, 4096u, 129u, 4999u, 5000u, 6000u})
            EXPECT_EQ(cyt_hash_gen_digest(id, "abc", 3, out, sizeof out), -1) << id;
        void* none = nullptr;
        EXPECT_EQ(cyt_hash_init(CYT_SHA1, nullptr), 0);
        // Checked on this path only, because the generic one supplies its own context and does not
        // need an area.
        if (path == CYT_ENC_LOW_LEVEL) {
            EXPECT_EQ(cyt_hash_init(CYT_SHA1, &none), 0) << "the low-level path needs the caller's area";
        }
    }
    // SM3 exists on the generic path only.
    cyt_set_enc_type(CYT_ENC_LOW_LEVEL);
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SM3, "abc", 3, out, sizeof out), -1);
    cyt_set_enc_type(CYT_ENC_GENERIC);
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SM3, "abc", 3, out, sizeof out), 32);
}

TEST_F(CytHashTest, KeyedFormsAndNoHmacRows)
{
    uint8_t out[64];
    // A hash id ignores the key; a cipher id, an unknown id and any id of
    // an external library (none is loaded) give -1.
    EXPECT_EQ(cyt_hash_gen_digest_ex(CYT_SHA1, "key", 3, "abc", 3, out, sizeof out), 20);
    // The same digest as for "abc" without a key, which shows that the key does not enter the
    // result.
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(cyt_hash_gen_digest_ex2(CYT_MD5, "key", 3, "abc", 3, out, sizeof out, 1), 16);
    EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
    for (uint32_t id : {uint32_t(CYT_AES128_CBC), uint32_t(CYT_RC4), 4999u, 5000u}) {
        EXPECT_EQ(cyt_hash_gen_digest_ex(id, "key", 3, "abc", 3, out, sizeof out), -1) << id;
        EXPECT_EQ(cyt_hash_gen_digest_ex2(id, "key", 3, "abc", 3, out, sizeof out, 0), -1) << id;
        EXPECT_EQ(cyt_hash_mac_gen_digest(id, "key", 3, "abc", 3, out, sizeof out), -1) << id;
    }
}

// The checking forms return 1 for a match and 0 for everything else, so a bad id or a null digest
// gives 0 here and not the -1 of the generating forms.
TEST_F(CytHashTest, CheckDigest)
{
    const std::vector<uint8_t> sha256 =
        unhex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        SCOPED_TRACE(path);
        EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abc", 3, sha256.data(), 32), 1);
        EXPECT_EQ(cyt_hash_check_digest_ex(CYT_SHA256, "k", 1, "abc", 3, sha256.data(), 32), 1);
        EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abd", 3, sha256.data(), 32), 0);
        // First, middle and last byte: a comparison that stopped early or started late would miss
        // one of them.
        for (size_t at : {0u, 15u, 31u}) {
            std::vector<uint8_t> bad = sha256;
            bad[at] ^= 0x01;
            EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abc", 3, bad.data(), 32), 0) << at;
            EXPECT_EQ(cyt_hash_check_digest_ex(CYT_SHA256, "k", 1, "abc", 3, bad.data(), 32), 0) << at;
        }
        // The right bytes under a shorter or longer expected length never match.
        std::vector<uint8_t> longer = sha256;
        // Makes 33 bytes, so the longest length tried below stays inside the buffer.
        longer.push_back(0);
        for (uint32_t n : {0u, 20u, 31u, 33u})
            EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abc", 3, longer.data(), n), 0) << n;
        std::vector<uint8_t> huge(2048, 0);
        std::copy(sha256.begin(), sha256.end(), huge.begin());
        EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abc", 3, huge.data(), 1025), 0);
        EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, "abc", 3, nullptr, 32), 0);
        EXPECT_EQ(cyt_hash_check_digest(CYT_AES256_CBC, "abc", 3, sha256.data(), 32), 0);
        EXPECT_EQ(cyt_hash_check_digest_ex(5000, "k", 1, "abc", 3, sha256.data(), 32), 0);
    }
}

using CytHashLibTest = ziz_test::StoppedService;

TEST_F(CytHashLibTest, IncompleteLibraries)
{
    uint8_t out[64];
    {
        // A library without the SHA-384 functions and without SM3 takes the
        // low-level path, where SHA-384 then fails and the others work.
        ziz_test::StandInCrypto crypto;
        // Must precede the load, which settles the path according to the functions it finds.
        crypto.drop({"SHA384_Init", "SHA384_Update", "SHA384_Final", "EVP_sm3"});
        ASSERT_EQ(cyt_load_external_libs(), 0);
        ASSERT_EQ(cyt_get_enc_type(), CYT_ENC_LOW_LEVEL);
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA384, "abc", 3, out, sizeof out), -1);
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SM3, "abc", 3, out, sizeof out), -1);
        EXPECT_EQ(digest_hex(CYT_SHA256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // Forced onto the generic path, the generic digests still serve.
        cyt_set_enc_type(CYT_ENC_GENERIC);
        // The generic path does not need the dropped SHA384 functions, so this works again, while
        // SM3 still lacks EVP_sm3.
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA384, "abc", 3, out, sizeof out), 48);
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SM3, "abc", 3, out, sizeof out), -1);
        cyt_unload_external_libs();
    }
    // Stopped: every digest fails on either path.
    for (int32_t path : kPaths) {
        cyt_set_enc_type(path);
        for (const Algo& a : kAlgos) {
            EXPECT_EQ(cyt_hash_gen_digest(a.id, "abc", 3, out, sizeof out), -1) << a.python;
            cyt_hash_ctx area;
            void* ctx = &area;
            EXPECT_EQ(cyt_hash_init(a.id, &ctx), 0) << a.python;
        }
        const std::vector<uint8_t> md5 = unhex("900150983cd24fb0d6963f7d28e17f72");
        // The expected digest is right, yet the answer is 0, because no digest can be computed to
        // compare with it.
        EXPECT_EQ(cyt_hash_check_digest(CYT_MD5, "abc", 3, md5.data(), 16), 0);
    }
}

}  // namespace
