/* Certificates made with `openssl req` and `openssl x509`: verification
   against the authority file of the installation's key folders, the
   common name, and the public key of RSA, EC and SM2 certificates against
   what `openssl rsa` and `openssl pkey` print. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "crypto/cyt_cert.h"
#include "crypto/cyt_lib.h"
#include "cyt_test_util.h"
#include "os/mem_obj.h"

namespace {

using ziz_test::Bytes;
using ziz_test::run_command;
using ziz_test::to_hex;

/* Keys and certificates made once for the suite. */
class Made {
public:
    // Builds one shell script whose steps are joined with &&, so the final "ok" appears just when
    // every step before it worked. A missing openssl or an unsupported algorithm therefore leaves
    // ok_ false.
    Made()
    {
        const std::string d = dir_.path() + "/";
        const std::string q = " 2>/dev/null";
        // A self-signed authority with an unencrypted key, so that signing below needs no pass
        // phrase.
        auto ca = [&](const std::string& name) {
            return "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + name + ".key -out " + d +
                   name + ".pem -subj '/CN=" + name + "' -days 2" + q;
        };
        // Makes a request and has the named authority sign it. key_opts either creates a key or
        // names an existing one. The result is DER because the tests hand raw bytes to the
        // library, and the common name becomes, for example, "rsa leaf".
        auto leaf = [&](const std::string& name, const std::string& key_opts, const std::string& ca_name) {
            return "openssl req -new " + key_opts + " -out " + d + name + ".csr -subj '/CN=" + name +
                   " leaf'" + q + " && openssl x509 -req -in " + d + name + ".csr -CA " + d + ca_name +
                   ".pem -CAkey " + d + ca_name + ".key -CAcreateserial -outform DER -out " + d + name +
                   ".der -days 2" + q;
        };
        // "ca" signs rsa, ec and sm2, and "foreign" signs stranger. The SM2 key is generated in a
        // step of its own before the request that uses it.
        const std::string script =
            ca("ca") + " && " + ca("foreign") + " && " +
            leaf("rsa", "-newkey rsa:2048 -nodes -keyout " + d + "rsa.key", "ca") + " && " +
            leaf("stranger", "-newkey rsa:2048 -nodes -keyout " + d + "stranger.key", "foreign") + " && " +
            leaf("ec", "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "ec.key", "ca") +
            " && openssl genpkey -algorithm SM2 -out " + d + "sm2.key" + q + " && " +
            leaf("sm2", "-key " + d + "sm2.key -sm3", "ca") + " && echo ok";
        ok_ = run_command(script) == "ok";
    }
    bool ok() const { return ok_; }
    std::string path(const std::string& name) const { return dir_.file(name); }
    Bytes bytes(const std::string& name) const
    {
        const std::string s = ziz_test::read_file(path(name));
        return Bytes(s.begin(), s.end());
    }
    /* What openssl prints for a command, as hexadecimal. */
    std::string openssl_hex(const std::string& cmd) const
    {
        // The -v option makes od write repeated rows in full instead of a star; tr then removes
        // blanks and line ends, leaving one run of digits to compare with to_hex.
        return run_command(cmd + " 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'");
    }

private:
    ziz_test::TempDir dir_;
    bool ok_ = false;
};

class CytCert : public ::testing::Test {
protected:
    // The keys are made once and shared by the suite, while each test has its own home folder and
    // so its own authority files.
    static void SetUpTestSuite() { made_ = new Made; }
    static void TearDownTestSuite()
    {
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override
    {
        // The check stands here because a failed openssl run should fail each test with this
        // message rather than with missing files later.
        ASSERT_TRUE(made_->ok()) << "openssl could not make the certificates";
        ASSERT_TRUE(service_.started());
    }

    /* The installation's key folder with the given authority file. */
    void install(const std::string& folder, const std::string& ca)
    {
        // Results of mkdir are ignored, so a folder that already exists is fine. The copy
        // overwrites ca-cert.pem, which lets a test change the authority by calling this again.
        const std::string bin = home_.path() + "/bin";
        mkdir(bin.c_str(), 0700);
        mkdir((bin + "/" + folder).c_str(), 0700);
        ASSERT_EQ(run_command("cp " + made_->path(ca + ".pem") + " " + bin + "/" + folder +
                              "/ca-cert.pem && echo ok"),
                  "ok");
    }

    // Parses one of the made certificates and returns the answer of cyt_verify_cert: 0 when the
    // authority vouches for it, -1 otherwise. The certificate is released before returning.
    static int32_t verify(const std::string& der_name)
    {
        const Bytes der = made_->bytes(der_name);
        // d2i_X509 moves the pointer it is given past what it has read, so it gets a separate
        // variable.
        const uint8_t* p = der.data();
        const cyt_lib* lib = cyt_get_ssl_lib();
        void* cert = lib->d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        EXPECT_NE(cert, nullptr);
        const int32_t r = cyt_verify_cert(cert);
        lib->X509_free(cert);
        return r;
    }

    static Made* made_;
    ziz_test::CytService service_;
    ziz_test::TempDir home_;
    // Declared after home_ because its initializer uses that path. Members are destroyed in
    // reverse order, so the variable is restored before the folder object goes.
    ziz_test::ScopedEnv env_{"ZQ_HOME", home_.path().c_str()};
};

Made* CytCert::made_ = nullptr;

TEST_F(CytCert, VerifiesAgainstTheInstallationsAuthorityOnly)
{
    // No authority file anywhere yet.
    EXPECT_EQ(verify("rsa.der"), -1);
    EXPECT_EQ(cyt_verify_cert(nullptr), -1);

    // One in the working directory's key folder is not looked at.
    {
        ziz_test::TempDir work;
        mkdir((work.path() + "/server_ukey").c_str(), 0700);
        ASSERT_EQ(run_command("cp " + made_->path("ca.pem") + " " + work.path() + "/server_ukey/ca-cert.pem && echo ok"),
                  "ok");
        // Declared after work, so the working directory is restored before the temporary folder
        // object is destroyed.
        ziz_test::ScopedCwd cwd(work.path());
        EXPECT_EQ(verify("rsa.der"), -1);
    }

    install("server_ssl", "ca");
    EXPECT_EQ(verify("rsa.der"), 0) << "server_ssl serves when server_ukey has none";
    // The EC and SM2 certificates carry other key types but are signed by the same RSA authority,
    // so one authority file covers all three.
    EXPECT_EQ(verify("ec.der"), 0);
    EXPECT_EQ(verify("sm2.der"), 0);
    EXPECT_EQ(verify("stranger.der"), -1);

    // server_ukey comes first.
    install("server_ukey", "foreign");
    // server_ssl still holds the authority that signed this certificate. The failure shows that
    // once server_ukey has a file, the second folder is not tried.
    EXPECT_EQ(verify("rsa.der"), -1);
    EXPECT_EQ(verify("stranger.der"), 0);

    // The matching authority is still in place under home_, yet without ZQ_HOME it is not found.
    ziz_test::ScopedEnv no_home("ZQ_HOME", nullptr);
    EXPECT_EQ(verify("stranger.der"), -1);
}

TEST_F(CytCert, RsaCertificateGivesItsNameAndPkcs1PublicKey)
{
    install("server_ukey", "ca");
    const Bytes der = made_->bytes("rsa.der");
    const std::string expected =
        made_->openssl_hex("openssl rsa -in " + made_->path("rsa.key") + " -RSAPublicKey_out -outform DER");
    // 30 opens a DER sequence and 82 announces a two-byte length, as a 2048-bit key needs. This
    // also catches an openssl command that printed nothing.
    ASSERT_EQ(expected.substr(0, 4), "3082");

    // No buffer: one comes from the memory.
    char name[CYT_CERT_NAME_LEN];
    uint8_t* key = nullptr;
    uint32_t key_len = 0;
    // key and key_len go both ways: buffer and capacity in, key and length out. A null buffer
    // makes the call allocate one, which the caller then frees with the same memory object.
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 1);
    EXPECT_STREQ(name, "rsa leaf");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(to_hex(key, key_len), expected);
    mem_free(nullptr, key);

    // A buffer large enough is used as it is.
    Bytes mine(600, 0xEE);
    key = mine.data();
    key_len = static_cast<uint32_t>(mine.size());
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 1);
    EXPECT_EQ(key, mine.data());
    EXPECT_EQ(to_hex(mine.data(), key_len), expected);
    // The byte right after the key still has its filler, so nothing was written past the reported
    // length.
    EXPECT_EQ(mine[key_len], 0xEE);

    // One byte short: a new buffer replaces it, the caller's is untouched.
    Bytes short_one(expected.size() / 2 - 1, 0xEE);
    // Two digits stand for one byte, so a 270-byte key is 540 digits and this buffer has 269
    // bytes. Since the call replaces the pointer, a caller must compare it with its own buffer to
    // know whether there is something to free.
    key = short_one.data();
    key_len = static_cast<uint32_t>(short_one.size());
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 1);
    EXPECT_NE(key, short_one.data());
    EXPECT_EQ(to_hex(key, key_len), expected);
    EXPECT_EQ(short_one, Bytes(short_one.size(), 0xEE));
    mem_free(nullptr, key);
}

TEST_F(CytCert, EcAndSm2CertificatesGiveTheirPublicPoint)
{
    install("server_ukey", "ca");
    for (const char* kind : {"ec", "sm2"}) {
        const Bytes der = made_->bytes(std::string(kind) + ".der");
        const std::string spki = made_->openssl_hex("openssl pkey -in " + made_->path(std::string(kind) + ".key") +
                                                    " -pubout -outform DER");
        ASSERT_GT(spki.size(), 130u);
        // The public key structure ends with the point itself: one byte 04 and two coordinates of
        // 32 bytes, 65 bytes or 130 digits.
        const std::string point = spki.substr(spki.size() - 130);
        ASSERT_EQ(point.substr(0, 2), "04") << "an uncompressed point";
        char name[CYT_CERT_NAME_LEN];
        // Exactly 65 bytes must be enough; the unchanged pointer below shows that no spare byte is
        // asked for.
        Bytes mine(65, 0xEE);
        uint8_t* key = mine.data();
        uint32_t key_len = 65;
        ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 1)
            << kind;
        EXPECT_EQ(std::string(name), std::string(kind) + " leaf");
        EXPECT_EQ(key, mine.data());
        EXPECT_EQ(to_hex(key, key_len), point) << kind;

        key = nullptr;
        key_len = 0;
        ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 1);
        EXPECT_EQ(to_hex(key, key_len), point) << kind;
        mem_free(nullptr, key);
    }
}

TEST_F(CytCert, RefusedCertificates)
{
    install("server_ukey", "ca");
    const Bytes stranger = made_->bytes("stranger.der");
    Bytes garbage = made_->bytes("rsa.der");
    garbage.resize(garbage.size() / 2);
    char name[CYT_CERT_NAME_LEN];
    // Three kinds of refusal: a sound certificate from another authority, one cut in half, and an
    // empty DER sequence. None may leave a key behind, so the caller has nothing to free.
    for (const Bytes& der : {stranger, garbage, Bytes{0x30, 0x00}}) {
        uint8_t* key = nullptr;
        uint32_t key_len = 0;
        EXPECT_EQ(cyt_cert_get_info(nullptr, der.data(), static_cast<uint32_t>(der.size()), name, &key, &key_len), 0);
        EXPECT_EQ(key, nullptr);
    }
    // Every key type is verified: a foreign EC certificate fails as well.
    install("server_ukey", "foreign");
    // Both certificates come from "ca", while the installed authority is now "foreign".
    const Bytes ec = made_->bytes("ec.der");
    uint8_t* key = nullptr;
    uint32_t key_len = 0;
    EXPECT_EQ(cyt_cert_get_info(nullptr, ec.data(), static_cast<uint32_t>(ec.size()), name, &key, &key_len), 0);
    const Bytes sm2 = made_->bytes("sm2.der");
    EXPECT_EQ(cyt_cert_get_info(nullptr, sm2.data(), static_cast<uint32_t>(sm2.size()), name, &key, &key_len), 0);
    EXPECT_EQ(key, nullptr);
}

TEST_F(CytCert, KeyWithoutAPointIsAMismatch)
{
    const Bytes der = made_->bytes("rsa.der");
    const uint8_t* p = der.data();
    const cyt_lib* lib = cyt_get_ssl_lib();
    void* cert = lib->d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(cert, nullptr);
    uint8_t* key = nullptr;
    uint32_t key_len = 0;
    // X509_get0_pubkey lends a key that stays the property of the certificate, so it is not freed
    // here. An RSA key has no curve point, which gives the same answer as a null key.
    EXPECT_EQ(cyt_sm2_cert_get_pubkey(nullptr, lib->X509_get0_pubkey(cert), &key, &key_len), -2421);
    EXPECT_EQ(cyt_sm2_cert_get_pubkey(nullptr, nullptr, &key, &key_len), -2421);
    EXPECT_EQ(cyt_sm2_cert_get_pubkey_for_KEYMGMT(nullptr, nullptr, &key, &key_len), -2421);
    EXPECT_EQ(key, nullptr);
    // The bit string of an RSA certificate is its PKCS#1 key.
    ASSERT_EQ(cyt_sm2_cert_get_pubkey_for_KEYMGMT(nullptr, cert, &key, &key_len), 0);
    EXPECT_EQ(to_hex(key, key_len),
              made_->openssl_hex("openssl rsa -in " + made_->path("rsa.key") + " -RSAPublicKey_out -outform DER"));
    mem_free(nullptr, key);
    lib->X509_free(cert);
}

}  // namespace
