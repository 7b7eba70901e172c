/* The RSA private key's byte form: the textbook key as hand-written bytes,
   a 2048-bit key of `openssl genrsa` against `openssl rsa -text`, the
   refusals, OpenSSL 1.0's object fields, and the number helpers. */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/cyt_lib.h"
#include "crypto/cyt_ossl10.h"
#include "crypto/cyt_rsa.h"
#include "crypto_stand_in.h"
#include "cyt_test_util.h"

namespace {

using ziz_test::Bytes;
using ziz_test::from_hex;
using ziz_test::to_hex;

/* n 3233, e 17, d 2753, p 61, q 53, dp 53, dq 49, qinv 38: each a
   little-endian length word and the big-endian number. */
const char* const kTextbook =
    "00000000"
    "02000000" "0ca1"
    "01000000" "11"
    "02000000" "0ac1"
    "01000000" "3d"
    "01000000" "35"
    "01000000" "35"
    "01000000" "31"
    "01000000" "26";

const cyt_lib& lib() { return *cyt_get_ssl_lib(); }

std::string bn_hex(const void* bn)
{
    if (bn == nullptr)
        return "none";
    Bytes b(static_cast<size_t>(cyt_BN_num_bytes(bn)));
    lib().BN_bn2bin(bn, b.data());
    return to_hex(b);
}

/* The eight numbers of an RSA object through OpenSSL's accessors. */
std::vector<std::string> numbers(const void* rsa)
{
    const void* bn[8] = {};
    lib().RSA_get0_key(rsa, &bn[0], &bn[1], &bn[2]);
    lib().RSA_get0_factors(rsa, &bn[3], &bn[4]);
    lib().RSA_get0_crt_params(rsa, &bn[5], &bn[6], &bn[7]);
    std::vector<std::string> out;
    for (const void* n : bn)
        out.push_back(bn_hex(n));
    return out;
}

/* The numbers of a written key, walked field by field here. */
std::vector<std::string> fields_of(const Bytes& key)
{
    std::vector<std::string> out;
    size_t off = 4;
    for (int i = 0; i < 8 && off + 4 <= key.size(); ++i) {
        const uint32_t n = key[off] | key[off + 1] << 8 | key[off + 2] << 16 | uint32_t(key[off + 3]) << 24;
        out.push_back(to_hex(key.data() + off + 4, n));
        off += 4 + n;
    }
    EXPECT_EQ(off, key.size());
    return out;
}

class RsaObject {
public:
    RsaObject() : rsa_(lib().RSA_new()) {}
    explicit RsaObject(void* rsa) : rsa_(rsa) {}
    ~RsaObject()
    {
        if (rsa_ != nullptr)
            lib().RSA_free(rsa_);
    }
    RsaObject(const RsaObject&) = delete;
    RsaObject& operator=(const RsaObject&) = delete;
    void* get() const { return rsa_; }

private:
    void* rsa_;
};

Bytes write_key(const void* rsa, uint32_t capacity = 4096)
{
    Bytes out(capacity);
    uint32_t n = 0;
    if (cyt_rsa_write_private_key(rsa, out.data(), capacity, &n) != 1)
        return {};
    out.resize(n);
    return out;
}

class CytRsaKey : public ::testing::Test {
protected:
    ziz_test::CytService service_;
};

TEST_F(CytRsaKey, TextbookKeyReadsAndWritesAsHandWrittenBytes)
{
    const Bytes golden = from_hex(kTextbook);
    ASSERT_EQ(golden.size(), 46u);
    RsaObject rsa;
    ASSERT_EQ(cyt_rsa_read_private_key(rsa.get(), golden.data(), 46), 1);
    EXPECT_EQ(numbers(rsa.get()),
              (std::vector<std::string>{"0ca1", "11", "0ac1", "3d", "35", "35", "31", "26"}));
    EXPECT_EQ(to_hex(write_key(rsa.get())), to_hex(golden));

    // Exactly the room the key needs, and one byte less.
    Bytes out(46, 0xEE);
    uint32_t n = 0;
    EXPECT_EQ(cyt_rsa_write_private_key(rsa.get(), out.data(), 46, &n), 1);
    EXPECT_EQ(n, 46u);
    n = 999;
    EXPECT_EQ(cyt_rsa_write_private_key(rsa.get(), out.data(), 45, &n), 0);
    EXPECT_EQ(n, 999u);
    EXPECT_EQ(cyt_rsa_write_private_key(rsa.get(), out.data(), 0, &n), 0);
}

TEST_F(CytRsaKey, RefusedForms)
{
    const Bytes golden = from_hex(kTextbook);
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.push_back({"35 bytes", Bytes(35, 0)});
    Bytes v1 = golden;
    v1[0] = 1;
    cases.push_back({"version 1", v1});
    Bytes past = golden;
    past[4] = 0x2B;  // n claims 43 bytes where 42 remain
    cases.push_back({"length past the end", past});
    Bytes huge = golden;
    huge[7] = 0x80;
    cases.push_back({"length near 2^32", huge});
    Bytes no_room = golden;
    no_room[4] = 0x20;  // n reaches into the length words still to come
    cases.push_back({"no room for the later lengths", no_room});
    for (size_t len = 36; len < golden.size(); ++len)
        cases.push_back({"cut to " + std::to_string(len), Bytes(golden.begin(), golden.begin() + len)});
    // Absent n and e: OpenSSL refuses to hold a key without them.
    cases.push_back({"eight absent numbers", Bytes(36, 0)});
    for (const auto& [what, bytes] : cases) {
        RsaObject rsa;
        EXPECT_EQ(cyt_rsa_read_private_key(rsa.get(), bytes.data(), static_cast<uint32_t>(bytes.size())), 0)
            << what;
        EXPECT_EQ(numbers(rsa.get())[0], "none") << what;
    }
    EXPECT_EQ(cyt_rsa_read_private_key(nullptr, golden.data(), 46), 0);
}

/* `openssl rsa -text` numbers by their labels, without leading zeros. */
std::vector<std::string> openssl_numbers(const std::string& pem)
{
    const std::string text = ziz_test::run_command("openssl rsa -in " + pem + " -noout -text");
    const char* labels[] = {"modulus",  "publicExponent", "privateExponent", "prime1",
                            "prime2",   "exponent1",      "exponent2",       "coefficient"};
    std::vector<std::string> out;
    for (const char* label : labels) {
        const size_t at = text.find(std::string(label) + ":");
        if (at == std::string::npos)
            return {};
        std::string line_rest = text.substr(at + std::strlen(label) + 1);
        std::string hex;
        std::smatch m;
        // publicExponent: 65537 (0x10001) stands on one line.
        if (std::regex_search(line_rest, m, std::regex("^ *[0-9]+ \\(0x([0-9a-f]+)\\)"))) {
            hex = m[1].str();
        } else {
            std::istringstream lines(line_rest);
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line) && line.rfind("    ", 0) == 0)
                for (char c : line)
                    if (std::isxdigit(static_cast<unsigned char>(c)))
                        hex += c;
        }
        while (hex.size() > 1 && hex.compare(0, 2, "00") == 0)
            hex.erase(0, 2);
        if (hex.size() % 2 != 0)
            hex = "0" + hex;
        out.push_back(hex);
    }
    return out;
}

TEST_F(CytRsaKey, GeneratedKeyAgreesWithOpensslText)
{
    ziz_test::TempDir dir;
    const std::string pem = dir.file("key.pem");
    ASSERT_EQ(ziz_test::run_command("openssl genrsa -traditional -out " + pem + " 2048 2>/dev/null && echo ok"),
              "ok");
    const std::vector<std::string> expected = openssl_numbers(pem);
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_EQ(expected[1], "010001");

    void* bio = lib().BIO_new_file(pem.c_str(), "r");
    ASSERT_NE(bio, nullptr);
    RsaObject rsa(lib().PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr));
    lib().BIO_free(bio);
    ASSERT_NE(rsa.get(), nullptr);

    const Bytes key = write_key(rsa.get());
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(to_hex(key.data(), 4), "00000000");
    EXPECT_EQ(fields_of(key), expected);
    size_t counted = 36;
    for (const std::string& h : expected)
        counted += h.size() / 2;
    EXPECT_EQ(key.size(), counted);

    // Read back: the same numbers, the same bytes, and a working key.
    RsaObject back;
    ASSERT_EQ(cyt_rsa_read_private_key(back.get(), key.data(), static_cast<uint32_t>(key.size())), 1);
    EXPECT_EQ(numbers(back.get()), expected);
    EXPECT_EQ(write_key(back.get()), key);
    const uint8_t secret[] = "session secret";
    uint8_t sealed[256], opened[256];
    ASSERT_EQ(lib().RSA_public_encrypt(sizeof secret, secret, sealed, rsa.get(), 4 /* OAEP */), 256);
    ASSERT_EQ(lib().RSA_private_decrypt(256, sealed, opened, back.get(), 4), int(sizeof secret));
    EXPECT_EQ(std::memcmp(opened, secret, sizeof secret), 0);

    Bytes out(key.size() - 1);
    uint32_t n = 0;
    EXPECT_EQ(cyt_rsa_write_private_key(rsa.get(), out.data(), static_cast<uint32_t>(out.size()), &n), 0);
}

TEST_F(CytRsaKey, NumberHelpers)
{
    // A 63-byte number padded to 64 bytes gets one zero byte first.
    Bytes big(63, 0x5A);
    void* bn = lib().BN_bin2bn(big.data(), 63, nullptr);
    ASSERT_NE(bn, nullptr);
    EXPECT_EQ(cyt_BN_num_bytes(bn), 63);
    Bytes out(65, 0xEE);
    EXPECT_EQ(cyt_BN_bn2binpad(bn, out.data(), 64), 64);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 64), big);
    EXPECT_EQ(out[64], 0xEE);
    // Too long for the length: nothing written.
    Bytes small(62, 0xEE);
    EXPECT_EQ(cyt_BN_bn2binpad(bn, small.data(), 62), -1);
    EXPECT_EQ(small, Bytes(62, 0xEE));

    // One field: length word and bytes, or -1 with nothing written.
    Bytes area(80, 0xEE);
    EXPECT_EQ(cyt_write_bn2bin(bn, area.data(), 10, 77), 77);
    EXPECT_EQ(to_hex(area.data() + 10, 4), "3f000000");
    EXPECT_EQ(cyt_write_bn2bin(bn, area.data(), 10, 76), -1);
    EXPECT_EQ(cyt_write_bn2bin(nullptr, area.data(), 78, 80), -1);
    EXPECT_EQ(area[78], 0xEE);

    void* read = nullptr;
    EXPECT_EQ(cyt_read_bin2bin(area.data(), 10, 77, &read), 77);
    EXPECT_EQ(bn_hex(read), to_hex(big));
    lib().BN_free(read);
    EXPECT_EQ(cyt_read_bin2bin(area.data(), 10, 76, &read), -1);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(cyt_read_bin2bin(area.data(), 78, 80, &read), -1);
    // An absent number: a zero length word and nothing behind it.
    Bytes absent(6, 0xEE);
    EXPECT_EQ(cyt_write_bn2bin(nullptr, absent.data(), 2, 6), 6);
    EXPECT_EQ(to_hex(absent), "eeee00000000");
    read = &absent;
    EXPECT_EQ(cyt_read_bin2bin(absent.data(), 2, 6, &read), 6);
    EXPECT_EQ(read, nullptr);
    lib().BN_free(bn);
}

/* OpenSSL 1.0 has no accessors: the numbers sit in the object's fields. */
class CytRsaKeyOpenssl10 : public ziz_test::StoppedService {};

TEST_F(CytRsaKeyOpenssl10, FieldsOfTheObject)
{
    ziz_test::StandInCrypto crypto;
    crypto.drop({"RSA_get0_key", "RSA_get0_factors", "RSA_get0_crt_params", "RSA_set0_key",
                 "RSA_set0_factors", "RSA_set0_crt_params"});
    ASSERT_EQ(cyt_load_external_libs(), 0);
    ASSERT_EQ(lib().RSA_get0_key, nullptr);

    const Bytes golden = from_hex(kTextbook);
    cyt_ossl10_rsa rsa{};
    rsa.version = 7;
    rsa.n = lib().BN_new();  // replaced, and freed, by the read
    ASSERT_EQ(cyt_rsa_read_private_key(&rsa, golden.data(), 46), 1);
    EXPECT_EQ(rsa.version, 0);
    const void* fields[] = {rsa.n, rsa.e, rsa.d, rsa.p, rsa.q, rsa.dmp1, rsa.dmq1, rsa.iqmp};
    std::vector<std::string> got;
    for (const void* f : fields)
        got.push_back(bn_hex(f));
    EXPECT_EQ(got, (std::vector<std::string>{"0ca1", "11", "0ac1", "3d", "35", "35", "31", "26"}));
    EXPECT_EQ(to_hex(write_key(&rsa)), to_hex(golden));

    // The version word is the object's own; an absent number has length 0.
    rsa.version = 1;
    lib().BN_free(rsa.iqmp);
    rsa.iqmp = nullptr;
    Bytes expected = golden;
    expected[0] = 1;
    expected.resize(41);
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(to_hex(write_key(&rsa)), to_hex(expected));

    // A refused form leaves the fields alone.
    const void* n_before = rsa.n;
    EXPECT_EQ(cyt_rsa_read_private_key(&rsa, golden.data(), 45), 0);
    EXPECT_EQ(rsa.n, n_before);
    for (void* f : {rsa.n, rsa.e, rsa.d, rsa.p, rsa.q, rsa.dmp1, rsa.dmq1})
        lib().BN_free(f);
    cyt_unload_external_libs();
}

using CytRsaKeyStopped = ziz_test::StoppedService;

TEST_F(CytRsaKeyStopped, NothingWithoutLibcrypto)
{
    const Bytes golden = from_hex(kTextbook);
    cyt_ossl10_rsa rsa{};
    EXPECT_EQ(cyt_rsa_read_private_key(&rsa, golden.data(), 46), 0);
    EXPECT_EQ(rsa.n, nullptr);
    uint8_t out[64];
    uint32_t n = 0;
    EXPECT_EQ(cyt_rsa_write_private_key(&rsa, out, sizeof out, &n), 0);
}

}  // namespace
