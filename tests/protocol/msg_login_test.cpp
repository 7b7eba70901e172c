/* The LOGIN exchange: the golden requests (plain and under both login
   suites), login fields that openssl deciphers (suites and the login
   certificate, read from the descriptor that was judged and refused when
   another user could have planted it), the refusal of a login that would
   send the password in clear, OS authentication and the token field; the
   golden answers with every field they fill, warnings, the RADIUS
   challenge, malformed answers through the validator and the reader, and
   the KW profile's hardware key. */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/module.h"
#include "client/zpi_type_maps.h"
#include "datefmt/dfm_model.h"
#include "ext_cipher_fixture.h"
#include "protocol/msg_login.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"
#include "seam.h"
#include "session_fixture.h"

namespace {

using ziz_test::Bytes;
using ziz_test::DiagRec;
using ziz_test::from_hex;
using ziz_test::get_u32;
using ziz_test::protocol_fixture;
using ziz_test::put_u16;
using ziz_test::put_u32;

/* The fields of a LOGIN request body, in order. */
struct LoginFields {
    // The first five fields are present in each LOGIN request and carry no tags, so their order on
    // the wire is the one thing that tells them apart.
    Bytes user, pwd, app, os_user, host;
    bool has_token = false;
    Bytes token;
    Bytes tail;  // standby byte and login option
};

// Reads the four-byte length at off, copies that many bytes after it and moves off past both. For
// a six-byte user at 64 the length is bytes 64 to 67, the text 68 to 73, and off becomes 74. off
// must stand on a length word whose text lies inside req.
Bytes field(const Bytes& req, size_t& off)
{
    const uint32_t n = get_u32(req, off);
    Bytes out(req.begin() + static_cast<long>(off + 4), req.begin() + static_cast<long>(off + 4 + n));
    off += 4 + n;
    return out;
}

// Reads the fields in wire order through field(), which moves off along. The caller has to say
// whether the request carries a token: nothing in the body marks it, and an unannounced token
// would end up at the front of the tail.
LoginFields split(const Bytes& req, bool token)
{
    LoginFields f;
    // The body starts after the 64-byte header; a request with nothing written is just those 64
    // bytes.
    size_t off = 64;
    f.user = field(req, off);
    f.pwd = field(req, off);
    f.app = field(req, off);
    f.os_user = field(req, off);
    f.host = field(req, off);
    if (token) {
        f.has_token = true;
        f.token = field(req, off);
    }
    // What is left is the standby byte, a two-byte option length and the option text. With no
    // option set that makes three zero bytes.
    f.tail.assign(req.begin() + static_cast<long>(off), req.end());
    return f;
}

// The text without its terminating zero, which is how field() returns it.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds the pieces the request and answer tests share: a way to mark the session as past STARTUP,
// the plain call of the request writer, and the last recorded code.
class LoginTest : public ziz_test::SessionTest {
protected:
    /* The session after a STARTUP that agreed the golden key without a
       message cipher, under the given suite. */
    void marked(uint16_t suite)
    {
        golden_session_key();
        // This flag is what has the login fields enciphered; the suite set below then picks the
        // cipher. Without the flag the suite has no part in the request.
        port().startup_flag = 1;
        key().login_cipher_suite = suite;
    }

    // Builds a LOGIN with no token and a standby byte of 0. Tests that need either of them call
    // zpi_req_login themselves.
    int32_t login() { return zpi_req_login(con_.get(), buf_.get(), nullptr, 0); }

    // Gives 0 when nothing was recorded, so it can be printed in a failed assertion without a
    // check for an empty list.
    int32_t last_code() const
    {
        auto r = records();
        return r.empty() ? 0 : r.back().code;
    }
};

TEST_F(LoginTest, GoldenRequests)
{
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(request(), protocol_fixture("login_req_plain.hex"));

    // The plain request has to be built before this setting: with login_encrypt 1 and nothing to
    // protect the password, the writer refuses with -70029, as the table in
    // PasswordLeavesInClearOnlyWhenAllowed shows.
    con_->conf.login_encrypt = 1;
    marked(1);
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(request(), protocol_fixture("login_req_suite1.hex"));
    // The buffer is not reset between the three requests, and each still equals its fixture
    // exactly, so the writer starts a new message instead of appending to the last one.
    marked(0);
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(request(), protocol_fixture("login_req_suite0.hex"));
    EXPECT_TRUE(records().empty());
}

TEST_F(LoginTest, SuiteFieldsDecipherWithOpenssl)
{
    ziz_test::TempDir dir;
    const Bytes session = ziz_test::pattern(64, 11);
    // Filling the port's key from a known pattern lets the test derive the cipher key on its own
    // below, without asking the code under test for it.
    std::memcpy(port().session_key, session.data(), session.size());
    port().startup_flag = 1;
    // key_len counts the bytes taken from the session key, not the size of the cipher's own key.
    // legacy is set for single DES, which OpenSSL 3 keeps in its legacy provider.
    struct Row {
        uint16_t suite;
        const char* cipher;
        size_t key_len;
        size_t iv_len;
        bool legacy;
    };
    for (const Row& row : {Row{1, "aes-256-cfb", 16, 16, false}, Row{0, "des-cfb", 8, 8, true}}) {
        SCOPED_TRACE(row.cipher);
        key().login_cipher_suite = row.suite;
        ASSERT_EQ(login(), 0);
        const LoginFields f = split(request(), false);
        // The key is the session key's first block-length bytes, zero-filled
        // to the cipher's key size; the IV the default one.
        Bytes k(session.begin(), session.begin() + static_cast<long>(row.key_len));
        // AES-256 needs 32 key bytes while the suite takes 16 from the session key, so the other
        // 16 are zeros. For DES the 8 bytes taken are already the whole key.
        if (row.suite == 1)
            k.resize(32, 0);
        const std::string iv_text = "Zoquen zizorevu default data IV.";
        // The IV is the text cut to the cipher's block: its first 16 characters, ending in the
        // space after the second word, for AES, and "Zoquen z" for DES.
        const Bytes iv(iv_text.begin(), iv_text.begin() + static_cast<long>(row.iv_len));
        EXPECT_EQ(ziz_test::openssl_enc(dir, row.cipher, k, iv, false, row.legacy, f.user, true),
                  ziz_test::to_hex(bytes("SYSDBA")));
        // The password deciphers from the same key and the same IV as the user, so the cipher
        // starts afresh for each field; a state carried over from the user would make this fail.
        EXPECT_EQ(ziz_test::openssl_enc(dir, row.cipher, k, iv, false, row.legacy, f.pwd, true),
                  ziz_test::to_hex(bytes("Secret#2026")));
        // The application name is readable as it stands under both suites; the key is not applied
        // to it.
        EXPECT_EQ(f.app, bytes("zqtest"));
    }
}

TEST_F(LoginTest, CipherTextOver256BytesFailsBeforeAnythingIsWritten)
{
    marked(1);
    // A pending challenge puts challenge_ans into the password field, which gives the test a text
    // long enough to reach the limit.
    con_->challenge_pending = 1;
    std::string answer(256, 'x');
    std::strcpy(key().challenge_ans, answer.c_str());
    ASSERT_EQ(login(), 0);
    const Bytes before = request();
    // The cipher text is as long as the plain text, so 256 characters give a field of 256 bytes,
    // the longest that passes.
    EXPECT_EQ(split(before, false).pwd.size(), 256u);

    // One byte more makes 257 and the request fails. The buffer must then still hold the earlier
    // message unchanged, which shows that the length is judged before the first byte is written.
    answer += "y";
    std::strcpy(key().challenge_ans, answer.c_str());
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-70082, "Message encrypt error"}}));
    EXPECT_EQ(request(), before);
}

// Adds key pairs made with the openssl command and kept in a temporary directory that lives as
// long as the test. The private half stays there so a field can be deciphered independently of the
// client.
class LoginCertTest : public LoginTest {
protected:
    // Writes name.pem and name.pub and returns the public path, the one that goes into login_cert.
    // A test finds the private key again through dir_.file(name + ".pem").
    std::string make_key(int bits, const std::string& name)
    {
        const std::string priv = dir_.file(name + ".pem");
        const std::string pub = dir_.file(name + ".pub");
        ziz_test::run_command("openssl genrsa -out " + priv + " " + std::to_string(bits) +
                              " 2>/dev/null && openssl rsa -in " + priv + " -pubout -out " + pub +
                              " 2>/dev/null");
        // Writable by this user alone, whatever the umask.
        EXPECT_EQ(::chmod(pub.c_str(), 0644), 0) << pub;
        return pub;
    }

    // The cipher bytes go through cipher.bin, which stays in the directory after the call. Error
    // output is dropped, so the returned text alone does not tell an empty plain text from a
    // failed run.
    std::string pkeyutl_decrypt(const std::string& priv, const Bytes& cipher)
    {
        const std::string in = dir_.write("cipher.bin", std::string(cipher.begin(), cipher.end()));
        return ziz_test::run_command("openssl pkeyutl -decrypt -inkey " + priv + " -in " + in +
                                     " -pkeyopt rsa_padding_mode:pkcs1 2>/dev/null");
    }

    ziz_test::TempDir dir_;
};

TEST_F(LoginCertTest, CertificateFieldsDecipherWithPkeyutl)
{
    const std::string pub = make_key(2048, "login");
    std::strcpy(con_->login_cert, pub.c_str());
    // A suite is marked as well, yet the fields come out as RSA blocks: a login certificate takes
    // precedence over the login suite.
    marked(1);
    ASSERT_EQ(login(), 0) << last_code();
    const LoginFields f = split(request(), false);
    // A 2048-bit key gives blocks of 2048 / 8 = 256 bytes. Under suite 1 the same user would take
    // only 6.
    ASSERT_EQ(f.user.size(), 256u);
    ASSERT_EQ(f.pwd.size(), 256u);
    EXPECT_EQ(pkeyutl_decrypt(dir_.file("login.pem"), f.user), "SYSDBA");
    EXPECT_EQ(pkeyutl_decrypt(dir_.file("login.pem"), f.pwd), "Secret#2026");
    EXPECT_NE(f.user, f.pwd);
}

TEST_F(LoginCertTest, NoTextIsEncipheredAsEmpty)
{
    std::strcpy(con_->login_cert, make_key(2048, "login").c_str());
    // The output buffer must hold one whole RSA block, 256 bytes for this key; the function
    // reports the length through n.
    Bytes out(256, 0);
    uint32_t n = 0;
    ASSERT_EQ(zpi_enc_with_login_cert(con_.get(), nullptr, out.data(), &n), 0);
    EXPECT_EQ(n, 256u);
    // pkeyutl prints nothing for an empty plain text, and fails on a bad one.
    EXPECT_EQ(pkeyutl_decrypt(dir_.file("login.pem"), out), "");
    // Runs once more on the cipher.bin that the call above left behind, this time for the exit
    // status: "ok" is printed only if the decryption itself succeeded.
    EXPECT_EQ(ziz_test::run_command("openssl pkeyutl -decrypt -inkey " + dir_.file("login.pem") +
                                    " -in " + dir_.file("cipher.bin") +
                                    " -pkeyopt rsa_padding_mode:pkcs1 >/dev/null 2>&1 && echo ok"),
              "ok");
    std::strcpy(con_->login_cert, dir_.file("missing.pub").c_str());
    EXPECT_EQ(zpi_enc_with_login_cert(con_.get(), "x", out.data(), &n), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-70082, "Message encrypt error"}}));
}

TEST_F(LoginCertTest, UnusableCertificatesAreRefused)
{
    // A 1024-bit key would give 128-byte blocks and a 3072-bit one 384-byte blocks. Both are
    // refused, while the 2048-bit keys of the other tests are accepted, so being a valid RSA key
    // is not enough.
    const std::string small = make_key(1024, "small");
    const std::string big = make_key(3072, "big");
    const std::string garbage = dir_.write("garbage.pub", "not a key\n");
    marked(1);
    for (const std::string& path : {small, big, garbage, dir_.file("missing.pub")}) {
        SCOPED_TRACE(path);
        std::strcpy(con_->login_cert, path.c_str());
        // Cleared for each path so that the comparison below sees the record of this login alone.
        zpi_diag_clear(&con_->diag);
        EXPECT_EQ(login(), -1);
        EXPECT_EQ(records(), (std::vector<DiagRec>{{-70082, "Message encrypt error"}}));
    }
}

TEST_F(LoginCertTest, KeyIsReadFromTheDescriptorThatWasJudged)
{
    const std::string pub = make_key(2048, "login");
    const std::string other = make_key(2048, "other");
    struct stat judged {};
    // Device and inode number identify the file itself. The hook below receives only a descriptor,
    // and the name will soon lead elsewhere.
    ASSERT_EQ(::stat(pub.c_str(), &judged), 0);
    // Once the file has been opened and is being judged, its name gets
    // the other key.
    bool swapped = false;
    ziz_test::ScopedSeam seam;
    // Calls the real fstat first and then, once, renames the other key over the certificate's
    // name. The swap thus falls between the open and the read, while the open descriptor still
    // refers to the original file.
    seam.replace<&ziz_sys_table::fstat>([&](int fd, struct stat* st) {
        const int rc = seam.real<&ziz_sys_table::fstat>()(fd, st);
        // Other files may pass through fstat too, so the swap waits for the certificate's own
        // inode. The flag keeps it to a single time; a second rename would find its source gone.
        if (rc == 0 && !swapped && st->st_dev == judged.st_dev && st->st_ino == judged.st_ino)
            swapped = std::rename(other.c_str(), pub.c_str()) == 0;
        // The caller gets the result for the original file, taken before the swap, so the
        // judgement itself is not disturbed.
        return rc;
    });
    std::strcpy(con_->login_cert, pub.c_str());
    marked(1);
    ASSERT_EQ(login(), 0) << last_code();
    // Without this the test would also pass if the hook had never met the certificate and no swap
    // had taken place.
    ASSERT_TRUE(swapped);
    const LoginFields f = split(request(), false);
    // login.pem belongs to the first key, although the name now leads to the second. A client that
    // opened the name again to read the key would have enciphered for other.pem and failed here.
    EXPECT_EQ(pkeyutl_decrypt(dir_.file("login.pem"), f.user), "SYSDBA");
    EXPECT_EQ(pkeyutl_decrypt(dir_.file("login.pem"), f.pwd), "Secret#2026");
}

TEST_F(LoginCertTest, PlantedLinkIsRefusedWithItsName)
{
    // The link leads to a key of the accepted size, made the same way as those that pass, so the
    // refusal can come only from the link.
    const std::string other = make_key(2048, "other");
    const std::string planted = dir_.file("planted.pub");
    ASSERT_EQ(::symlink(other.c_str(), planted.c_str()), 0);
    const std::vector<DiagRec> refused = {
        {-70082, "The login certificate is not trusted: '" + planted + "' is a symbolic link"}};
    marked(1);
    // This login has no certificate and succeeds; it leaves a known message in the buffer against
    // which the refused login can be compared.
    ASSERT_EQ(login(), 0);
    const Bytes before = request();
    std::strcpy(con_->login_cert, planted.c_str());
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(records(), refused);
    EXPECT_EQ(request(), before) << "a LOGIN was written";

    zpi_diag_clear(&con_->diag);
    Bytes out(256, 0);
    uint32_t n = 0;
    // Called directly, the encipherer records the same text, so the check and its message sit at
    // or below this function and not in the request writer.
    EXPECT_EQ(zpi_enc_with_login_cert(con_.get(), "x", out.data(), &n), -1);
    EXPECT_EQ(records(), refused);
}

TEST_F(LoginTest, PasswordLeavesInClearOnlyWhenAllowed)
{
    // setup changes a freshly initialised port into the state that what describes. A code other
    // than 0 is the diagnostic expected with a return of -1.
    struct Row {
        const char* what;
        uint8_t login_encrypt;
        std::function<void(comm_port&)> setup;
        int32_t code;  // 0: written
    };
    const std::vector<Row> rows = {
        {"nothing protects it", 1, [](comm_port&) {}, -70029},
        {"a message cipher under a key never exchanged", 1,
         [](comm_port& p) { p.cipher_id = 2052; }, -70029},
        {"a message cipher under an exchanged key", 1,
         [](comm_port& p) {
             // The row above has the same cipher and is refused. The difference is one set byte of
             // the session key, and not its first, so a check of the leading byte alone would not
             // do.
             p.cipher_id = 2052;
             p.session_key[7] = 1;
         },
         0},
        {"a message cipher under an external library's key", 1,
         [](comm_port& p) {
             // No session key is set in this row. What separates it from the refused cipher row is
             // the other cipher number and the external session pointer.
             p.cipher_id = 6000;
             p.ext_session = &p;
         },
         0},
        {"TLS", 1, [](comm_port& p) { p.vio.type = COMM_VIO_SSL; }, 0},
        {"TLCP", 1, [](comm_port& p) { p.vio.type = COMM_VIO_GMSSL; }, 0},
        {"enciphered login fields", 1, [](comm_port& p) { p.startup_flag = 1; }, 0},
        {"LOGIN_ENCRYPT 0", 0, [](comm_port&) {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Returns the port to its initial state before setup runs, so that a cipher, TLS type or
        // startup flag from an earlier row cannot protect this one.
        comm_port_init(&port());
        con_->conf.login_encrypt = row.login_encrypt;
        row.setup(port());
        zpi_diag_clear(&con_->diag);
        // Empties the buffer so that the size check of a refused row measures this row and not a
        // request left by the one before.
        msgbuf_reset(buf_.get());
        const int32_t rc = login();
        if (row.code == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(records().empty());
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(records(), (std::vector<DiagRec>{{row.code, "Create encrypt data failure"}}));
            EXPECT_EQ(request().size(), 64u);  // nothing written
        }
    }
}

TEST_F(LoginTest, OsAuthenticationSendsNoPassword)
{
    for (int kind = 1; kind <= 5; ++kind) {
        for (bool enciphered : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (enciphered ? " enciphered" : " plain"));
            con_->auth_kind = kind;
            // The password has to be absent both ways: an enciphered one would still be a password
            // sent.
            port().startup_flag = enciphered ? 1 : 0;
            ASSERT_EQ(login(), 0);
            const Bytes req = request();
            EXPECT_EQ(req[42], kind);
            const LoginFields f = split(req, false);
            EXPECT_TRUE(f.pwd.empty());
            // "SYSDBA" takes 6 bytes in clear and also enciphered, since the login suites keep the
            // length.
            EXPECT_EQ(f.user.size(), 6u);
            EXPECT_EQ(f.app, bytes("zqtest"));
        }
    }
}

TEST_F(LoginTest, ThreeSlashesAddTheTokenField)
{
    // field tells whether the request should carry a token field at all; with_token tells whether
    // the caller passes one. The user name alone decides the former.
    struct Row {
        const char* user;
        bool with_token;
        bool field;
    };
    // The zero in the middle shows that the token is copied by its length and not as a C string.
    const uint8_t token_bytes[] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
    const zpi_login_token token = {token_bytes, sizeof token_bytes};
    // Three leading slashes ask for the field, even with nothing after them. Two slashes, or three
    // at the end, do not, and a token passed with such a user is left out.
    for (const Row& row : {Row{"///a", true, true}, Row{"///a", false, true}, Row{"///", true, true},
                           Row{"//a", true, false}, Row{"a///", true, false}}) {
        SCOPED_TRACE(std::string(row.user) + (row.with_token ? " with a token" : ""));
        std::strcpy(key().user, row.user);
        ASSERT_EQ(zpi_req_login(con_.get(), buf_.get(), row.with_token ? &token : nullptr, 0), 0);
        const LoginFields f = split(request(), row.field);
        EXPECT_EQ(f.user, bytes(row.user));
        // When the field is due but no token was passed, it is still written, with length 0. When
        // it is not due, the exact tail below proves its absence.
        if (row.field) {
            EXPECT_EQ(f.token, row.with_token ? Bytes(token_bytes, token_bytes + 5) : Bytes());
        }
        EXPECT_EQ(f.tail, (Bytes{0x00, 0x00, 0x00}));
    }
}

TEST_F(LoginTest, HeaderAndTailCarryTheSessionSettings)
{
    con_->login_ans_flag1 = 1;
    env_.login_hdr_value = 7;
    standby_.key.access_mode = 1;
    standby_.key.mpp_login = 1;
    standby_.key.iso_level = 3;
    con_->rw_separate = 2;
    con_->cnvt_info.lang_id = ZPI_LANG_CNT;
    con_->sess_info.time_zone = -300;
    std::strcpy(con_->login_opt, "opt=1");
    // The option's length is kept apart from its text, so both have to be set and have to agree.
    con_->login_opt_len = 5;
    con_->standby = &standby_;
    ASSERT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 1), 0);
    const Bytes req = request();
    EXPECT_EQ(get_u32(req, 20), 7u);
    EXPECT_EQ(get_u32(req, 24), 3u);
    EXPECT_EQ(get_u32(req, 28), 2u);
    EXPECT_EQ(req[32], 1);
    // The time zone is a signed 16-bit number, low byte first: 65536 - 300 = 65236 = 0xFED4, so
    // byte 33 is 0xD4 and byte 34 is 0xFE.
    EXPECT_EQ(req[33] | req[34] << 8, 0xFED4);  // -300
    EXPECT_EQ(req[39], 1);
    EXPECT_EQ(req[40], 2);
    // The standby byte is the last argument of the call, followed by the option length 5 as two
    // bytes, low one first, and the five characters.
    EXPECT_EQ(split(req, false).tail, (Bytes{0x01, 0x05, 0x00, 'o', 'p', 't', '=', '1'}));
}

TEST_F(LoginTest, PendingChallengeSendsTheAnswerInsteadOfThePassword)
{
    // The same flag that zpi_resp_login sets on a RADIUS challenge and clears on an accepted
    // login; while it is set, challenge_ans takes the password's place.
    con_->challenge_pending = 1;
    std::strcpy(key().challenge_ans, "482913");
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(split(request(), false).pwd, bytes("482913"));
}

TEST_F(LoginTest, TextsThatDoNotConvertAreRefused)
{
    con_->cnvt_info.client_code = PG_UTF8;
    con_->cnvt_info.server_code = PG_GBK;
    // The conversion mode is kept beside the two code pages and must be worked out again from them
    // when they change.
    con_->cnvt_info.cnvt_to_svr = zpi_get_cnvt_mode(PG_UTF8, PG_GBK);
    std::strcpy(key().user, "\xE4\xBD\xA0");  // a whole UTF-8 character
    ASSERT_EQ(login(), 0);
    // The three UTF-8 bytes become the two GBK bytes of the same character, so the field's length
    // is that of the converted text.
    EXPECT_EQ(split(request(), false).user, (Bytes{0xC4, 0xE3}));

    std::strcpy(key().user, "\xE4\xBD");  // cut
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(last_code(), -70096);
    // The user is made valid again first, so the failure that follows comes from the application
    // name. Each of the two fields has its own code.
    std::strcpy(key().user, "SYSDBA");
    std::strcpy(con_->app_name, "\xE4");
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(last_code(), -70053);
}

TEST_F(LoginTest, PasswordChangeRequest)
{
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(zpi_req_passwd_chg(buf_.get(), data, sizeof data), 0);
    Bytes expect(64, 0);
    expect[4] = 0x19;
    // The body length in the header: 4 bytes of length word and 3 of data make 7.
    expect[6] = 0x07;
    expect.insert(expect.end(), {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(request(), expect);
}

/* ---- answers ---- */

TEST_F(LoginTest, AcceptedAnswerFillsEveryField)
{
    // The protocol version has to be known before the answer is read, since the fixtures for 21
    // and 16 differ in layout.
    con_->sess_info.svr_version = 21;
    answer(protocol_fixture("login_ans_ok_p21.hex"));
    EXPECT_EQ(zpi_validate_login(buf_.get(), con_.get()), ZPI_MSG_VALID);
    // Set by hand so that the check below can see the accepted answer clear it.
    con_->challenge_pending = 1;
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 0) << last_code();
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(con_->challenge_pending, 0);

    const zpi_key_info& k = key();
    EXPECT_EQ(k.max_row_size, 32767u);
    EXPECT_EQ(k.login_word24, 5u);
    EXPECT_EQ(k.ddl_autocommit, 1);
    EXPECT_EQ(k.iso_level, 1);
    EXPECT_EQ(k.str_case_sensitive, 1);
    EXPECT_EQ(k.lit2param_sess, 0);
    EXPECT_EQ(k.svr_mode, 1);
    EXPECT_EQ(k.svr_stat, 4);
    EXPECT_EQ(k.prepare_then_exec, 0);
    EXPECT_EQ(con_->sess_info.svr_time_zone, 480);
    EXPECT_EQ(con_->standby_active, 0);
    EXPECT_EQ(k.lob_row_ref, 1);
    EXPECT_EQ(k.fetch_pkg_size_ok, 1u);
    EXPECT_EQ(k.pwd_life_remaining, 30);
    EXPECT_EQ(k.ctrl_node, 1);
    EXPECT_EQ(k.lob_long_len, 1);
    EXPECT_EQ(k.svr_lag, 0);
    EXPECT_EQ(k.prepare_with_sess_id, 1);
    EXPECT_EQ(port().keepalive_sec, 0);
    EXPECT_STREQ(k.instance_name, "ZQSVR01");
    EXPECT_STREQ(k.cur_schema, "SALES");
    EXPECT_STREQ(k.last_login_ip, "127.0.0.1");
    EXPECT_STREQ(k.last_login_dt, "2026-12-16 17:00:00");
    EXPECT_EQ(k.failed_logins, 2u);
    EXPECT_EQ(k.login_word_body, 9u);
    EXPECT_EQ(k.pwd_grace_time, 7u);
    EXPECT_STREQ(k.svr_user, "SYSDBA");
    EXPECT_STREQ(k.cur_catalog, "ZQDB");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_DATE], "YYYY-MM-DD");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIME], "HH24:MI:SS");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIMESTAMP], "YYYY-MM-DD HH24:MI:SS.FF6");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIMESTAMP_TZ], "");
    EXPECT_NE(con_->dtfmts[ZPI_DTFMT_TIMESTAMP].fmt, nullptr);
    EXPECT_EQ(con_->sess_info.ora_fmt, 2);
    EXPECT_EQ(con_->sess_info.max_hp_no, 16383);  // 2^(16 - 2) - 1 for 4 nodes
    EXPECT_EQ(con_->sess_info.ep_bits, 2);
    EXPECT_EQ(con_->sess_info.row_bits, 48);
    // Two bits for the node number give 4 nodes, numbered 0 to 3.
    EXPECT_EQ(con_->sess_info.max_ep_no, 3);
    EXPECT_STREQ(con_->separators, ".,");
    EXPECT_EQ(con_->svr_compatible_mode, 2);
    EXPECT_STREQ(k.svr_version, "7.1.6.48");
    // One byte for each part of the version: 7, 1, 6 and 48, the last being 0x30.
    EXPECT_EQ(k.svr_version_no, 0x07010630u);
}

TEST_F(LoginTest, ChangedIsolationWarnsAndEmptySchemaBecomesTheUserInCapitals)
{
    con_->sess_info.svr_version = 16;
    // In small letters, so that the schema derived from it shows the change to capitals.
    std::strcpy(key().user, "sysdba_1");
    answer(protocol_fixture("login_ans_rwsep_p16.hex"));
    EXPECT_EQ(zpi_validate_login(buf_.get(), con_.get()), ZPI_MSG_VALID);
    // 1 means that the login succeeded with a warning; the reader fills the session as for 0.
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{70006, "Connection attribute changed"}}));
    EXPECT_EQ(key().iso_level, 3);
    EXPECT_STREQ(key().cur_schema, "SYSDBA_1");
    EXPECT_EQ(con_->standby_active, 1);
    EXPECT_STREQ(con_->standby_host, "192.168.0.12");
    EXPECT_EQ(con_->standby_port, 5237);
    // The flag's formats, the TIME text in place of its own.
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_DATE], "DD-MON-YY");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIME], "HH24:MI:SS");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIMESTAMP], "DD-MON-YY HH12.MI.SS.FF AM");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIMESTAMP_TZ], "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM");
    EXPECT_STREQ(con_->sess_info.fmt[ZPI_DTFMT_TIME_TZ], "HH12.MI.SS.FF AM TZH:TZM");
    EXPECT_EQ(con_->sess_info.ora_fmt, 2);
    // With no node bits the limit is 0xFFFE, one less than the formula for several nodes would
    // give: 2^16 - 1 = 0xFFFF.
    EXPECT_EQ(con_->sess_info.max_hp_no, 0xFFFE);
    EXPECT_EQ(con_->sess_info.ep_bits, 0);
    EXPECT_EQ(con_->sess_info.max_ep_no, 0);
    EXPECT_STREQ(key().svr_version, "");
}

TEST_F(LoginTest, SchemaCapitalsLeaveMultibyteCharactersAlone)
{
    con_->sess_info.svr_version = 16;
    con_->cnvt_info.client_code = PG_GBK;
    con_->cnvt_info.server_code = PG_GBK;
    // Raising each byte on its own would turn 0x61 into 0x41 and so make another character. The x
    // before it and the y after it must still become capitals.
    std::strcpy(key().user, "x\x81\x61y");  // a GBK character whose second byte is 'a'
    answer(protocol_fixture("login_ans_rwsep_p16.hex"));
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 1);
    EXPECT_STREQ(key().cur_schema, "X\x81\x61Y");

    // The server's user text takes the login user's place.
    key().iso_level = 1;
    Bytes ans = protocol_fixture("login_ans_rwsep_p16.hex");
    // The user text has a length of one byte, unlike the four-byte lengths in the rest of the
    // answer's texts checked here. The four characters go in right after it.
    ans[202] = 4;
    ziz_test::insert(ans, 203, bytes("zq_u"));
    answer(ans);
    // The 1 comes from the isolation warning again. It needs iso_level put back to 1 beforehand,
    // because the first read left it at the answer's 3.
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 1);
    EXPECT_STREQ(key().cur_schema, "ZQ_U");
}

TEST_F(LoginTest, DecimalCommaRecompilesTheFormats)
{
    con_->sess_info.svr_version = 21;
    Bytes ans = protocol_fixture("login_ans_ok_p21.hex");
    // The decimal characters follow the ROWID layout: 2 bytes before the
    // values' count.
    const size_t at = ans.size() - 12 - 10 - 2;
    ASSERT_EQ(ans[at], '.');
    ans[at] = ',';
    ans[at + 1] = '.';
    answer(ans);
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 0);
    EXPECT_STREQ(con_->separators, ",.");
    ASSERT_NE(con_->dtfmts[ZPI_DTFMT_TIMESTAMP].fmt, nullptr);
    // The compiled format carries the comma, although the separators stand behind the format texts
    // in the answer, so the formats have to be compiled with the separators already known.
    EXPECT_EQ(con_->dtfmts[ZPI_DTFMT_TIMESTAMP].fmt->decimal_char, ',');
}

TEST_F(LoginTest, RefusedAnswerAndServerWarnings)
{
    answer(protocol_fixture("login_ans_refused.hex"));
    // A refusal is a well-formed message: the validator passes it, and it is the reader that turns
    // it into an error.
    EXPECT_EQ(zpi_validate_login(buf_.get(), con_.get()), ZPI_MSG_VALID);
    EXPECT_EQ(zpi_resp_login(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-2501, "Invalid user name or password"}}));

    con_->sess_info.svr_version = 21;
    // Of these three codes only 119 reaches the caller, as a record and a return of 1. The other
    // two leave no trace and the login counts as a plain success.
    for (int32_t code : {119, 121, 5}) {
        SCOPED_TRACE(code);
        Bytes ans = protocol_fixture("login_ans_ok_p21.hex");
        put_u32(ans, 10, static_cast<uint32_t>(code));
        answer(ans);
        zpi_diag_clear(&con_->diag);
        const int32_t rc = zpi_resp_login(con_.get(), buf_.get());
        if (code == 119) {
            EXPECT_EQ(rc, 1);
            ASSERT_EQ(records().size(), 1u);
            EXPECT_EQ(records()[0].code, 119);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(records().empty());
        }
    }
}

TEST_F(LoginTest, RadiusChallengeOfUpTo512Bytes)
{
    answer(protocol_fixture("login_ans_radius.hex"));
    EXPECT_EQ(zpi_validate_login(buf_.get(), con_.get()), ZPI_MSG_VALID);
    // 99 sets a challenge apart from success, warning and failure; the caller is to log in again
    // with the answer.
    EXPECT_EQ(zpi_resp_login(con_.get(), buf_.get()), 99);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{70016, "Enter the code sent to your phone"}}));
    EXPECT_EQ(con_->challenge_pending, 1);
    EXPECT_EQ(key().svr_mode, 1);
    EXPECT_EQ(key().svr_stat, 4);
    EXPECT_EQ(key().ctrl_node, 1);

    // 512 is the longest challenge accepted and 513 the first refused.
    for (uint32_t n : {512u, 513u}) {
        SCOPED_TRACE(n);
        Bytes ans = protocol_fixture("login_ans_radius.hex");
        // Drops the whole body behind the 64-byte header and puts one text of n characters in its
        // place.
        ziz_test::cut(ans, 64, ans.size() - 64);
        ziz_test::insert(ans, 64, ziz_test::text32(std::string(n, 'q')));
        answer(ans);
        // Put back to 0 so that the checks show what this answer did and not what the previous one
        // left.
        con_->challenge_pending = 0;
        zpi_diag_clear(&con_->diag);
        const int32_t rc = zpi_resp_login(con_.get(), buf_.get());
        ASSERT_EQ(records().size(), 1u);
        if (n == 512) {
            EXPECT_EQ(rc, 99);
            // Cut at a character boundary to the 511-byte buffer.
            EXPECT_EQ(records()[0], (DiagRec{70016, std::string(510, 'q')}));
            EXPECT_EQ(con_->challenge_pending, 1);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(records()[0].code, -70101);
            // A refused challenge must not leave the flag set, or the next LOGIN would send
            // challenge_ans in place of the password.
            EXPECT_EQ(con_->challenge_pending, 0);
        }
    }
}

TEST_F(LoginTest, IdleIntervalSetsTheReceiveTimeOut)
{
    // Static so that the lambda below can use it without a capture. It outlives the test body and
    // is therefore emptied first.
    static std::vector<std::pair<int32_t, uint32_t>> calls;
    calls.clear();
    port().vio.ops.settimeout = [](zq_vio*, int32_t which, uint32_t ms) -> int32_t {
        calls.emplace_back(which, ms);
        return 0;
    };
    // The detection setting belongs to the process and not to the session, so it is kept here and
    // put back at the end for the tests that follow.
    const uint8_t saved = zpi_mdl_get_tcp_detect();
    con_->sess_info.svr_version = 21;
    Bytes ans = protocol_fixture("login_ans_ok_p21.hex");
    ans[53] = 5;
    answer(ans);
    zpi_mdl_set_tcp_detect(0);
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 0);
    EXPECT_EQ(port().keepalive_sec, 5);
    // The interval arrives in seconds and the time-out is set in milliseconds: 5 becomes 5000.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, uint32_t>>{{COMM_VIO_TIMEOUT_RECV, 5000}}));

    calls.clear();
    ans[53] = 0;
    answer(ans);
    zpi_mdl_set_tcp_detect(1);
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 0);
    // With no interval from the server but TCP detection switched on, the one call made concerns
    // sending, with a time of 0, and the receive time-out is left alone.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, uint32_t>>{{COMM_VIO_TIMEOUT_SEND, 0}}));
    zpi_mdl_set_tcp_detect(saved);
}

/* One rule per row: the validator's answer and the code the reader
   records (0: it accepts). Offsets are those of login_ans_ok_p21. */
TEST_F(LoginTest, MalformedAnswersAreRefused)
{
    struct Row {
        const char* rule;
        const char* base;
        uint16_t proto;
        std::function<void(Bytes&)> mutate;
        int32_t validator;
        int32_t reader;
    };
    const int32_t ok = ZPI_MSG_VALID;
    const int32_t bad = ZPI_EINVALID_MSG;
    // Raises the length at len_at to n and inserts the missing characters behind it, so the later
    // fields move along and stay readable. The 7-byte instance name grown to 129 gets 122. n must
    // not be below the old length, as the difference is unsigned.
    auto grow_text = [](size_t len_at, uint32_t n) {
        return [len_at, n](Bytes& b) {
            const uint32_t old = get_u32(b, len_at);
            put_u32(b, len_at, n);
            ziz_test::insert(b, len_at + 4, Bytes(n - old, 'A'));
        };
    };
    // The two checks do not share their limits. The reader accepts a 129-byte instance name that
    // the validator refuses, while a 66-byte standby address passes the validator and fails in the
    // reader, whose limit is 65.
    const std::vector<Row> rows = {
        {"refused kind with code 0", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) { put_u16(b, 4, 187); }, bad, bad},
        {"refused code with kind 163", "login_ans_refused.hex", 21,
         [](Bytes& b) { put_u16(b, 4, 163); }, bad, -2501},
        {"error block past the end", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) { put_u32(b, 64, 4000); }, bad, bad},
        {"instance name of 129 bytes", "login_ans_ok_p21.hex", 21, grow_text(80, 129), bad, 0},
        {"schema of 129 bytes", "login_ans_ok_p21.hex", 21, grow_text(91, 129), bad, 0},
        {"last login address of 65 bytes", "login_ans_ok_p21.hex", 21, grow_text(100, 65), bad, 0},
        {"last login time of 33 bytes", "login_ans_ok_p21.hex", 21, grow_text(113, 33), bad, 0},
        {"server user of 41 bytes", "login_ans_ok_p21.hex", 21, grow_text(148, 41), bad, 0},
        {"catalog of 129 bytes", "login_ans_ok_p21.hex", 21, grow_text(158, 129), bad, 0},
        {"catalog past the end", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) { put_u32(b, 158, 1000); }, bad, bad},
        {"login counts cut short", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) { ziz_test::cut(b, 136, b.size() - 136); }, bad, bad},
        {"standby address of 129 bytes", "login_ans_rwsep_p16.hex", 16, grow_text(156, 129), bad,
         bad},
        {"standby address of 66 bytes", "login_ans_rwsep_p16.hex", 16, grow_text(156, 66), ok, bad},
        {"standby address of 65 bytes", "login_ans_rwsep_p16.hex", 16, grow_text(156, 65), ok, 1},
        {"standby port 65536", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { put_u32(b, 172, 65536); }, ok, bad},
        {"standby port cut short", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { ziz_test::cut(b, 174, b.size() - 174); }, bad, bad},
        {"format text past the end", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { b[188] = 100; }, bad, bad},
        {"user text of 129 bytes", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) {
             b[202] = 129;
             ziz_test::insert(b, 203, Bytes(129, 'u'));
         },
         bad, bad},
        {"Oracle date mode missing", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { ziz_test::cut(b, 203, b.size() - 203); }, bad, bad},
        {"ROWID layout cut short", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { ziz_test::cut(b, b.size() - 1, 1); }, bad, bad},
        {"decimal characters of 1 byte", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { ziz_test::insert(b, b.size(), {'.'}); }, bad, bad},
        {"fewer values than counted", "login_ans_rwsep_p16.hex", 16,
         [](Bytes& b) { ziz_test::insert(b, b.size(), {'.', ',', 2, 0, 1, 0, 0, 0}); }, bad, bad},
        {"server version of 129 bytes", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) {
             // The fixture's version text has 8 characters; 121 more make the 129 announced here.
             put_u32(b, b.size() - 12, 129);
             ziz_test::insert(b, b.size(), Bytes(121, ' '));
         },
         bad, -70030},
        {"server version missing", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) { ziz_test::cut(b, b.size() - 12, 12); }, bad, bad},
        {"server version 6.255.255.255", "login_ans_ok_p21.hex", 21,
         [](Bytes& b) {
             // The new text is well formed, so the validator passes it; the reader alone looks at
             // the version it names and refuses.
             ziz_test::cut(b, b.size() - 12, 12);
             ziz_test::insert(b, b.size(), ziz_test::text32("6.255.255.255"));
         },
         ok, -70030},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        Bytes ans = protocol_fixture(row.base);
        row.mutate(ans);
        answer(ans);
        con_->sess_info.svr_version = row.proto;
        // Earlier rows may have left another level. Starting from 1, the version 16 answer changes
        // it to 3, which is what gives the accepted rows of that fixture their 1.
        key().iso_level = 1;
        EXPECT_EQ(zpi_validate_login(buf_.get(), con_.get()), row.validator);
        zpi_diag_clear(&con_->diag);
        const int32_t rc = zpi_resp_login(con_.get(), buf_.get());
        // 0 and 1 are return values of the reader; any other number in this column is the code of
        // its last record, with a return of -1.
        if (row.reader == 0 || row.reader == 1) {
            EXPECT_EQ(rc, row.reader);
        } else {
            EXPECT_EQ(rc, -1);
            ASSERT_FALSE(records().empty());
            EXPECT_EQ(records().back().code, row.reader);
        }
        // Every kept text ends inside its field.
        EXPECT_LT(::strnlen(key().instance_name, sizeof key().instance_name),
                  sizeof key().instance_name);
        // strnlen gives the full size when it finds no terminator, so a smaller result proves that
        // there is one. This matters most for the rows whose overlong text the reader accepts.
        EXPECT_LT(::strnlen(con_->standby_host, sizeof con_->standby_host),
                  sizeof con_->standby_host);
    }
}

/* ---- the hardware key ---- */

class LoginUkeyTest : public ziz_test::ExtLibTest, public ziz_test::Session {
protected:
    // Places the key's library and names it in the configuration but does not start the session.
    // Each test calls start() itself, so that it can first change the library.
    void SetUp() override
    {
        ukey_ = plant("libukey.so");
        configure(ukey_, "FAKEUKEY", CYT_EXT_TYPE_AUTH, nullptr);
    }

    /* The state a STARTUP with this key leaves: mode, key handles and the
       challenge "CHAL". */
    void after_startup(int mode)
    {
        std::strcpy(key().ukey_name, "FAKEUKEY");
        std::strcpy(key().ukey_pin, "1234");
        // The mode has to be set before the STARTUP request below, which is where the session asks
        // the key for it.
        set_answer(ukey_, "auth_type", mode);
        ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
        // The challenge is counted by its length and gets no terminator, so the length must be set
        // with it.
        std::memcpy(key().ukey_challenge, "CHAL", 4);
        key().ukey_challenge_len = 4;
    }

    // The key's field is the sixth, after the five common ones, which are read only to move off
    // past them. split() would leave it in the tail.
    Bytes ukey_field()
    {
        const Bytes req = request();
        size_t off = 64;
        for (int i = 0; i < 5; ++i)
            field(req, off);
        return field(req, off);
    }

    int32_t last_code() const
    {
        auto r = records();
        return r.empty() ? 0 : r.back().code;
    }

    // The path of the planted library; set_answer and drop use it to address this key.
    std::string ukey_;
};

TEST_F(LoginUkeyTest, CertificateKeySignsTheChallenge)
{
    start();
    after_startup(1);
    ASSERT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 0), 0) << last_code();
    // The reply names the function that was called and what it was given: the extended sign, over
    // the challenge.
    EXPECT_EQ(ukey_field(), bytes("SIGN-EX:CHAL"));

    // A key that fails to sign makes the whole request fail; the login is not sent with an empty
    // signature.
    set_answer(ukey_, "sign", 0);
    EXPECT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 0), -1);
    EXPECT_EQ(last_code(), -70094);
}

TEST_F(LoginUkeyTest, WithoutTheExtendedSignTheOldOneServes)
{
    // Has to come before start(), so that the library is already without the function when the
    // session loads it.
    drop(ukey_, "cipher_asym_sign_ex");
    start();
    after_startup(1);
    ASSERT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 0), 0) << last_code();
    EXPECT_EQ(ukey_field(), bytes("SIGN:CHAL"));
}

TEST_F(LoginUkeyTest, KwProfileSignsWithThePasswordAndSendsNoneInPlain)
{
    start();
    after_startup(2);
    // Exactly 12 bytes, a length this profile accepts; the same text without its last character is
    // refused below.
    std::strcpy(key().pwd, "Secret#2026!");  // 12 bytes
    ASSERT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 0), 0) << last_code();
    const LoginFields f = split(request(), false);
    EXPECT_TRUE(f.pwd.empty());
    // The password is handed to the key together with the challenge, which is why the field in the
    // request can stay empty.
    EXPECT_EQ(ukey_field(), bytes("USIGN:Secret#2026!:CHAL"));

    // 11 and 49 characters, one too short and one too long, fail with the same code.
    for (const std::string& pwd : {std::string("Secret#2026"), std::string(49, 'p')}) {
        SCOPED_TRACE(pwd.size());
        std::strcpy(key().pwd, pwd.c_str());
        zpi_diag_clear(&con_->diag);
        EXPECT_EQ(zpi_req_login(con_.get(), buf_.get(), nullptr, 0), -1);
        EXPECT_EQ(last_code(), -70096);
    }
}

TEST_F(LoginUkeyTest, KwAnswerIsDecipheredByTheKey)
{
    start();
    after_startup(2);
    con_->sess_info.svr_version = 21;
    buf_->svr_index = 0;
    Bytes ans = protocol_fixture("login_ans_ok_p21.hex");
    // Only the body is changed, from byte 64 on; the header stays readable.
    for (size_t i = 64; i < ans.size(); ++i)
        ans[i] ^= 0x5A;  // the stand-in's "cipher"
    answer(ans);
    ASSERT_EQ(zpi_resp_login(con_.get(), buf_.get()), 0) << last_code();
    EXPECT_STREQ(key().instance_name, "ZQSVR01");
    EXPECT_STREQ(key().svr_version, "7.1.6.48");
    EXPECT_EQ(zpi_resp_nsimple_for_kw(con_.get(), buf_.get()), 0);

    // A digest length this large is refused with -70101 by both readers of the KW profile.
    set_answer(ukey_, "check_digest_length", 32705);
    EXPECT_EQ(zpi_resp_login(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70101);
    EXPECT_EQ(zpi_resp_nsimple_for_kw(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70101);
    // The length is put back first, so that the next failures come from the digest itself and show
    // their own code, -70102.
    set_answer(ukey_, "check_digest_length", 0);
    set_answer(ukey_, "check_digest", 0);
    EXPECT_EQ(zpi_resp_login(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70102);
    EXPECT_EQ(zpi_resp_nsimple_for_kw(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70102);

    // A refusal is read from the answer as it came.
    answer(protocol_fixture("login_ans_refused.hex"));
    // The mode is still 2 and the digest still fails, yet the server's own code and text come
    // through, so a refusal has to be recognised before the key is asked to decipher.
    EXPECT_EQ(zpi_resp_login(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records().back(), (DiagRec{-2501, "Invalid user name or password"}));
    EXPECT_EQ(zpi_resp_nsimple_for_kw(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records().back(), (DiagRec{-2501, "Invalid user name or password"}));
}

}  // namespace
