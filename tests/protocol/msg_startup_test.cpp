/* The STARTUP exchange: request bytes by compression, key exchange and
   hardware key against bytes written by hand, the golden requests and
   answers, every negotiated value the answer sets, the key agreed with the
   golden secret, malformed answers through the validator and the reader,
   and the failures of the hardware key and the external key exchange. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/module.h"
#include "crypto/cyt_ext.h"
#include "ext_cipher_fixture.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"
#include "session_fixture.h"

namespace {

using ziz_test::Bytes;
using ziz_test::DiagRec;
using ziz_test::from_hex;
using ziz_test::protocol_fixture;
using ziz_test::put_u16;
using ziz_test::put_u32;

/* The compressor id of the module for a scope. */
class ScopedCompressor {
public:
    // The id belongs to the whole module, so the old one is saved before the new one is set and
    // comes back even when an ASSERT leaves the test early.
    explicit ScopedCompressor(uint8_t id) : saved_(zpi_mdl_get_msgcpr_fun_id())
    {
        zpi_mdl_set_msgcpr_fun_id(id);
    }
    ~ScopedCompressor() { zpi_mdl_set_msgcpr_fun_id(saved_); }
    // A copy would restore the saved id a second time, possibly over a later setting.
    ScopedCompressor(const ScopedCompressor&) = delete;
    ScopedCompressor& operator=(const ScopedCompressor&) = delete;

private:
    uint8_t saved_;
};

void append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
// Low byte first: 7 becomes 07 00.
void append_u16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void append_u32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* ---- requests with the stand-in key libraries ---- */

class StartupLibTest : public ziz_test::ExtLibTest, public ziz_test::Session {
protected:
    // Plants one library registered as a cipher for the key exchange and one registered as an
    // authentication key. start() is left to the tests because some of them first drop a symbol
    // from the key library.
    void SetUp() override
    {
        kex_ = plant("libkex.so");
        configure(kex_, "FAKEKEX", CYT_EXT_TYPE_CIPHER, nullptr);
        ukey_ = plant("libukey.so");
        configure(ukey_, "FAKEUKEY", CYT_EXT_TYPE_AUTH, nullptr);
    }

    // Mode 0 clears the key name, so no key is used. Any other mode is what the library reports as
    // its type: 1 is a certificate key, 2 an authentication value, and 3 serves as an unknown
    // kind. The PIN is rewritten on each call, so a test that wants a wrong one must set it
    // afterwards.
    void use_ukey(int mode)
    {
        std::strcpy(key().ukey_name, mode == 0 ? "" : "FAKEUKEY");
        std::strcpy(key().ukey_pin, "1234");
        if (mode != 0)
            set_answer(ukey_, "auth_type", mode);
    }

    // Gives 0 when nothing was recorded, so it can be streamed into a failure message at any time.
    int32_t last_code() const
    {
        auto r = records();
        return r.empty() ? 0 : r.back().code;
    }

    std::string kex_;
    std::string ukey_;
};

// The ways to ask for a key exchange: the built-in one, switched on by login_encrypt; one by an
// external library, named in shake_crypto; or none.
enum class Kex { kLoginEncrypt, kShakeCrypto, kNone };

// Goes through 2 * 3 * 3 = 18 combinations on one connection and compares the whole request each
// time, header and body, so a setting that leaks from one round into the next shows up.
TEST_F(StartupLibTest, RequestBytesByCompressionKeyExchangeAndUkey)
{
    start();
    // With id 1 the compressor byte of the header differs from both 0 and the 0xFF sent when
    // compression is off.
    ScopedCompressor snappy(1);
    for (int cpr : {0, 1}) {
        for (Kex kex : {Kex::kLoginEncrypt, Kex::kShakeCrypto, Kex::kNone}) {
            for (int ukey : {0, 1, 2}) {
                SCOPED_TRACE("COMPRESS_MSG " + std::to_string(cpr) + ", key exchange " +
                             std::to_string(static_cast<int>(kex)) + ", UKEY " +
                             std::to_string(ukey));
                key().cpr_mode = cpr ? 2 : 0;
                con_->conf.login_encrypt = kex == Kex::kLoginEncrypt ? 1 : 0;
                std::strcpy(con_->conf.shake_crypto, kex == Kex::kShakeCrypto ? "FAKEKEX" : "");
                use_ukey(ukey);
                // The key area and the library session are cleared so that the checks for a
                // non-zero public value and a non-null session can only be met by this request.
                std::memset(port().kex_area, 0, sizeof port().kex_area);
                port().ext_session = nullptr;
                ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0) << last_code();

                Bytes body;
                body.reserve(256); // the longest body, whole
                // The body opens with the version text behind a u32 length, 4 + 7 = 11 bytes, then
                // one byte for the kind of key, which is sent even when it is 0.
                append_u32(body, 7);
                append(body, "1.0.0.0");
                body.push_back(static_cast<uint8_t>(ukey));
                if (ukey != 0) {
                    append_u32(body, 8);
                    append(body, "FAKEUKEY");
                    // A certificate key sends its certificate, the other kind the value generated
                    // for the login; both stand behind a u32 length.
                    const std::string data = ukey == 1 ? "FAKE-CERTIFICATE" : "AUTH:SYSDBA";
                    append_u32(body, static_cast<uint32_t>(data.size()));
                    append(body, data);
                }
                if (kex == Kex::kLoginEncrypt) {
                    // The key pair is made anew by each request, so the expected public value has
                    // to be taken from the second half of kex_area after the call. The comparison
                    // with 64 zeros keeps an unfilled area from passing.
                    append_u32(body, 64);
                    body.insert(body.end(), port().kex_area + 64, port().kex_area + 128);
                    EXPECT_NE(Bytes(port().kex_area + 64, port().kex_area + 128), Bytes(64, 0));
                } else if (kex == Kex::kShakeCrypto) {
                    // The library name has a u16 length, unlike the other texts of this body,
                    // while the value that the library produced has a u32 length.
                    append_u16(body, 7);
                    append(body, "FAKEKEX");
                    append_u32(body, 32);
                    for (int i = 0; i < 32; ++i)
                        body.push_back(static_cast<uint8_t>(0xC0 + i));
                    EXPECT_NE(port().ext_session, nullptr);
                }
                // The login cipher suites on offer: a u16 count of 2, then suites 1 and 0 as u16
                // each. The request without cryptography below ends with a count of 0 instead.
                body.insert(body.end(), {0x02, 0x00, 0x01, 0x00, 0x00, 0x00});

                // The header is 64 bytes, and the u32 at offset 6 counts only the body behind it.
                // Bytes not set here must be 0.
                Bytes expect(64, 0);
                expect[4] = 0xC8;
                put_u32(expect, 6, static_cast<uint32_t>(body.size()));
                expect[24] = cpr ? 2 : 0;
                // Written low byte first: 0x0201 stands as 01 02 in bytes 28 and 29, and 0x0302 as
                // 02 03.
                const uint16_t kind = kex == Kex::kLoginEncrypt ? 0x0201
                                      : kex == Kex::kShakeCrypto ? 0x0302
                                                                 : 0;
                put_u16(expect, 28, kind);
                expect[30] = 0x02;
                // The compressor id goes out only when compression is asked for; 0xFF stands for
                // none.
                expect[31] = cpr ? 0x01 : 0xFF;
                expect[34] = 0x01;
                expect[35] = 0x15;
                expect.insert(expect.end(), body.begin(), body.end());
                EXPECT_EQ(request(), expect);
                // The kind is kept on the connection because the answer is read by it: it decides
                // how a challenge is laid out.
                EXPECT_EQ(con_->ukey_kind, ukey);
            }
        }
    }
}

TEST_F(StartupLibTest, UkeyAndExternalKeyExchangeFailuresAreRecorded)
{
    struct Row {
        const char* what;
        std::function<void()> setup;
        int32_t code;
    };
    // A missing library, one registered under the wrong type, a key of unknown kind and a missing
    // authentication value share the code -70092. A wrong PIN and an unreadable certificate have
    // codes of their own. The PIN row changes the PIN after use_ukey, which would otherwise put
    // the right one back.
    const std::vector<Row> rows = {
        {"UKEY_LOGIN without a key name", [&] { con_->conf.ukey_login = 1; }, -70115},
        {"no library of that name", [&] { std::strcpy(key().ukey_name, "NOSUCHKEY"); }, -70092},
        {"a cipher library, not a key", [&] { std::strcpy(key().ukey_name, "FAKEKEX"); }, -70092},
        {"wrong PIN", [&] { use_ukey(1); std::strcpy(key().ukey_pin, "0000"); }, -70093},
        {"key of an unknown kind", [&] { use_ukey(3); }, -70092},
        {"certificate not read", [&] { use_ukey(1); set_answer(ukey_, "read_cert", 0); }, -70094},
        {"no authentication value", [&] { use_ukey(2); set_answer(ukey_, "gen_key", 0); }, -70092},
        {"key exchange library unknown",
         [&] { std::strcpy(con_->conf.shake_crypto, "NOSUCHKEX"); }, -70098},
        {"key exchange library that fails",
         [&] {
             std::strcpy(con_->conf.shake_crypto, "FAKEKEX");
             set_answer(kex_, "respective", 0);
         },
         -70019},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from settings that work, with no key and no exchange, and then breaks
        // one thing. The reset has to come before row.setup(), and the cleared diagnostics make
        // the count of one record below belong to this row.
        con_->conf.ukey_login = 0;
        con_->conf.shake_crypto[0] = '\0';
        use_ukey(0);
        set_answer(ukey_, "read_cert", 1);
        set_answer(ukey_, "gen_key", 1);
        set_answer(kex_, "respective", 1);
        zpi_diag_clear(&con_->diag);
        row.setup();
        EXPECT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), -1);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(last_code(), row.code);
    }
}

TEST_F(StartupLibTest, KeyLibraryWithoutLoginIsAnUnknownKey)
{
    // Dropped before start(), so the library is without this function from the beginning.
    drop(ukey_, "crypto_login");
    start();
    use_ukey(1);
    EXPECT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), -1);
    EXPECT_EQ(last_code(), -70092);
}

TEST_F(StartupLibTest, KeyWithoutAuthTypeIsACertificateKey)
{
    drop(ukey_, "cipher_get_auth_type");
    start();
    use_ukey(2);  // the library cannot say so
    // A library that cannot tell its type is no failure, unlike one that reports an unknown type:
    // the key is treated as kind 1.
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    EXPECT_EQ(con_->ukey_kind, 1);
    const Bytes req = request();
    // The kind byte follows the 64 bytes of header and the 11 bytes of the version text, at offset
    // 75.
    EXPECT_EQ(req[64 + 11], 1);
}

TEST_F(StartupLibTest, ExternalKeyExchangeAnswerReachesTheLibrary)
{
    start();
    std::strcpy(con_->conf.shake_crypto, "FAKEKEX");
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    // A p16 answer whose exchange is the library's, with the value "PEERVALUE".
    Bytes ans = protocol_fixture("startup_ans_dh_p16.hex");
    // Byte 40 names the kind of exchange, 2 being the external one. The built-in public value, a
    // u32 length and 64 bytes, starts at 92, right behind the 12 bytes of version text at 80.
    // These 68 bytes give way to the text of the library.
    ans[40] = 2;
    ziz_test::cut(ans, 92, 68);
    ziz_test::insert(ans, 92, ziz_test::text32("PEERVALUE"));
    answer(ans);
    EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
    buf_->svr_index = 0;  // as the round trip leaves it
    ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0) << last_code();
    // The trace shows that the library received both its own session from the request and the
    // value of the peer.
    EXPECT_EQ(trace(kex_), "common KEXSESS PEERVALUE;");
    EXPECT_EQ(port().startup_flag, 0);

    // The same answer is read again, first with a library that fails, then with no library
    // configured; the two cases are told apart by their codes.
    set_answer(kex_, "common", 0);
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70019);
    con_->conf.shake_crypto[0] = '\0';
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(last_code(), -70098);
}

TEST_F(StartupLibTest, AnHmacOrUnknownDigestIsRefused)
{
    start();
    for (uint32_t digest : {6001u, 12345u, 6002u}) {
        SCOPED_TRACE(digest);
        Bytes ans = protocol_fixture("startup_ans_cipher_p21.hex");
        // The offset is 152: 64 bytes of header, 16 of fixed fields, 4 of cipher id, and 68 for
        // the public value with its length.
        put_u32(ans, 64 + 16 + 4 + 68, digest);
        answer(ans);
        // Needed before each read, because reading a DH answer wipes kex_area and the next one
        // would fail for want of a private value.
        golden_key_pair();
        zpi_diag_clear(&con_->diag);
        const int32_t rc = zpi_resp_startup(con_.get(), buf_.get());
        if (digest == 6002u) {  // the library's plain SHA-256
            EXPECT_EQ(rc, 0) << last_code();
            EXPECT_EQ(port().digest_len, 32u);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(last_code(), -70083);
        }
    }
}

TEST_F(StartupLibTest, UkeyChallengeIsKeptByMode)
{
    struct Row {
        const char* what;
        uint8_t mode;
        const char* base;
        Bytes inserted;  // behind the version text, or the whole body when empty
        Bytes challenge;
    };
    const Bytes sixteen(16, 0x7E);
    // Mode 1 takes a bare 16 bytes, mode 2 a u16 length first. The last row has nothing behind the
    // fixed fields, and a challenge of length 0 is then accepted.
    const std::vector<Row> rows = {
        {"mode 1: 16 bytes", 1, "startup_ans_dh_p16.hex", sixteen, sixteen},
        {"mode 2: a u16 length and the bytes", 2, "startup_ans_dh_p16.hex",
         {5, 0, 'h', 'e', 'l', 'l', 'o'}, {'h', 'e', 'l', 'l', 'o'}},
        {"nothing left for it", 1, "startup_ans_cipher_p21.hex", {}, {}},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes ans = protocol_fixture(row.base);
        if (row.inserted.empty()) {
            // With bytes 40 and 41 cleared the answer calls for no exchange or cipher values, so
            // it stays valid when everything from offset 80 on is cut away.
            ans[40] = 0;
            ans[41] = 0;
            ziz_test::cut(ans, 80, ans.size() - 80);
        } else {
            // Offset 92 lies between the version text and the public value, so a challenge read
            // with the wrong length would also spoil the key exchange behind it.
            ziz_test::insert(ans, 92, row.inserted);
        }
        answer(ans);
        // Normally left by the request. It must be set before the validator runs, since the
        // validator measures the challenge by it too.
        con_->ukey_kind = row.mode;
        EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
        golden_key_pair();
        std::memset(key().ukey_challenge, 0, sizeof key().ukey_challenge);
        ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0) << last_code();
        EXPECT_EQ(Bytes(key().ukey_challenge, key().ukey_challenge + key().ukey_challenge_len),
                  row.challenge);
    }
}

/* ---- requests and answers with the service's own ciphers ---- */

using StartupTest = ziz_test::SessionTest;

TEST_F(StartupTest, GoldenRequests)
{
    ScopedCompressor zlib(0);
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    EXPECT_EQ(request(), protocol_fixture("startup_req_plain.hex"));

    key().cpr_mode = 2;
    con_->conf.login_encrypt = 1;
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    Bytes golden = protocol_fixture("startup_req_dh_zlib.hex");
    const Bytes own_public(port().kex_area + 64, port().kex_area + 128);
    // The key pair is new every time: the golden one is put in its place.
    Bytes req = request();
    ASSERT_EQ(req.size(), golden.size());
    // The public value starts at 64 + 11 + 1 + 4 = 80. It is checked against the connection's own
    // key first, because the next step overwrites it with the golden one.
    EXPECT_EQ(Bytes(req.begin() + 80, req.begin() + 144), own_public);
    std::copy(golden.begin() + 80, golden.begin() + 144, req.begin() + 80);
    EXPECT_EQ(req, golden);

    // A login certificate is announced in byte 32.
    std::strcpy(con_->login_cert, "/nonexistent/login.pub");
    // The path leads nowhere and the request still succeeds: it is enough here that a certificate
    // is named.
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    EXPECT_EQ(request()[32], 1);
}

TEST_F(StartupTest, TheStandbySessionWritesWithItsOwnSettings)
{
    // The last argument of zpi_req_startup selects whose settings are used: 1 takes the
    // compression mode of the standby, 0 that of the connection itself, which must be unchanged.
    con_->standby = &standby_;
    standby_.key.cpr_mode = 2;
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 1), 0);
    EXPECT_EQ(request()[24], 2);
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    EXPECT_EQ(request()[24], 0);
}

TEST_F(StartupTest, DhAnswerAgreesTheGoldenKey)
{
    golden_key_pair();
    // A value other than the expected one, so that UTF-8 below can only have come from the answer.
    con_->cnvt_info.server_code = PG_GBK;
    answer(protocol_fixture("startup_ans_dh_p16.hex"));
    EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
    ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0);

    EXPECT_EQ(Bytes(port().session_key, port().session_key + 64), from_hex(ziz_test::kGoldenShared));
    // The flag is 1 when a key was agreed but no message cipher was negotiated; it stays 0 with a
    // cipher and with the external exchange.
    EXPECT_EQ(port().startup_flag, 1);
    // Both halves of the key pair are wiped once the shared secret has been derived.
    EXPECT_EQ(Bytes(port().kex_area, port().kex_area + 128), Bytes(128, 0));
    // -1 marks no cipher and no digest, and 255 below marks no compressor; 0 would not do there,
    // as it is a real compressor id.
    EXPECT_EQ(port().cipher_id, -1);
    EXPECT_EQ(port().digest_id, -1);
    EXPECT_EQ(port().crc_mode, 0);
    EXPECT_EQ(port().cpr_mode, 0);
    EXPECT_EQ(port().cpr_alg, 255);
    EXPECT_EQ(con_->sess_info.svr_version, 16);
    EXPECT_EQ(con_->cnvt_info.server_code, PG_UTF8);
    EXPECT_EQ(key().svr_code, PG_UTF8);
    EXPECT_EQ(con_->cnvt_info.cnvt_to_svr, 0);
    EXPECT_EQ(con_->cnvt_info.cnvt_from_svr, 0);
    EXPECT_STREQ(key().svr_version, "7.1.6.48");
    EXPECT_EQ(key().svr_version_no, 0x07010630u);
    EXPECT_EQ(key().sess_id, 0x1122334455667788);
    EXPECT_EQ(key().login_cipher_suite, 1);
    EXPECT_EQ(key().str_case_sensitive, 1);
    EXPECT_EQ(key().tls_kind, 0);
    EXPECT_TRUE(records().empty());
}

// The counterpart of the DH answer: cipher, digest, checksum and compression are all negotiated,
// and the server's code page needs conversion both ways.
TEST_F(StartupTest, CipherAnswerSetsThePort)
{
    golden_key_pair();
    answer(protocol_fixture("startup_ans_cipher_p21.hex"));
    EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
    ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0);

    EXPECT_EQ(Bytes(port().session_key, port().session_key + 64), from_hex(ziz_test::kGoldenShared));
    EXPECT_EQ(port().startup_flag, 0);  // the message cipher protects the login
    EXPECT_EQ(port().cipher_id, 2052);
    EXPECT_EQ(port().digest_id, 2304);
    EXPECT_EQ(port().digest_len, 32u);
    EXPECT_EQ(port().crc_mode, 2);
    EXPECT_EQ(port().cpr_mode, 1);
    EXPECT_EQ(port().cpr_alg, 0);
    EXPECT_EQ(con_->sess_info.svr_version, 21);
    EXPECT_EQ(con_->cnvt_info.server_code, PG_GB18030);
    EXPECT_EQ(con_->cnvt_info.cnvt_to_svr, 1);
    EXPECT_EQ(con_->cnvt_info.cnvt_from_svr, 2);
    EXPECT_EQ(con_->login_ans_flag1, 1);
    EXPECT_EQ(key().tls_option, 3);
    EXPECT_EQ(key().rs_form, 1);
    EXPECT_EQ(key().str_case_sensitive, 0);
    EXPECT_EQ(key().sess_id, 0x0000000200000001);
    EXPECT_EQ(key().login_cipher_suite, 0);
    EXPECT_EQ(key().svr_version[0], '\0');  // protocol 21 sends it with LOGIN
}

TEST_F(StartupTest, RefusedAnswerSwitchesTheCodePageBeforeTheText)
{
    // Set to another page than the answer names, to show that the switch happens although the
    // login is refused.
    con_->cnvt_info.server_code = PG_GBK;
    answer(protocol_fixture("startup_ans_refused.hex"));
    // A refusal is a well-formed message: the validator passes it, and the reader turns it into -1
    // with the server's own code and text.
    EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-2000, "Too many sessions"}}));
    EXPECT_EQ(con_->cnvt_info.server_code, PG_UTF8);
    EXPECT_EQ(key().svr_code, PG_UTF8);
}

TEST_F(StartupTest, PositiveCodeOfAnAcceptedAnswerFails)
{
    Bytes ans = protocol_fixture("startup_ans_refused.hex");
    // Turns the refusal into an accepted answer, kind 228, that carries the code 5 at offset 10.
    // The 3 at offset 20 is the code page, which comes out as PG_EUC_KR below.
    put_u16(ans, 4, 228);
    put_u32(ans, 10, 5);
    put_u32(ans, 20, 3);
    answer(ans);
    EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
    // An accepted kind alone is not success: a positive code still fails the call and is recorded
    // unchanged, where a negative one counts as a malformed message.
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{5, "Too many sessions"}}));
    EXPECT_EQ(con_->cnvt_info.server_code, PG_EUC_KR);
}

TEST_F(StartupTest, SuiteByProtocolWhenTheAnswerNamesNone)
{
    struct Row {
        uint16_t proto;
        int suite_bytes;  // -1: none; else the u16 sent
        uint16_t expect;
    };
    // Without a suite in the answer, protocols 15 to 17 get suite 1 and the others tried here get
    // 0. A suite that is sent wins over this default in both directions, as the last two rows
    // show.
    const Row rows[] = {{16, -1, 1}, {15, -1, 1}, {17, -1, 1}, {14, -1, 0}, {18, -1, 0},
                        {20, -1, 0}, {21, -1, 0}, {16, 0, 0},  {21, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE("protocol " + std::to_string(row.proto) + " suite " +
                     std::to_string(row.suite_bytes));
        Bytes ans = protocol_fixture("startup_ans_dh_p16.hex");
        put_u16(ans, 48, row.proto);
        // Protocol 21 sends no version text at this point, so its 4 + 8 bytes are taken out; left
        // in, they would be read as the value that comes next.
        if (row.proto > 20)
            ziz_test::cut(ans, 80, 12);  // no version text
        // The suite is an optional u16 at the very end, behind the session id.
        if (row.suite_bytes >= 0)
            ziz_test::insert(ans, ans.size(), {static_cast<uint8_t>(row.suite_bytes), 0});
        answer(ans);
        EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), ZPI_MSG_VALID);
        golden_key_pair();
        // 7 is neither of the expected results, so a reader that leaves the field alone is caught.
        key().login_cipher_suite = 7;
        ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0);
        EXPECT_EQ(key().login_cipher_suite, row.expect);
    }
}

/* One rule per row: what the validator answers and what the reader
   records (0: it accepts). */
TEST_F(StartupTest, MalformedAnswersAreRefused)
{
    struct Row {
        const char* rule;
        const char* base;
        std::function<void(Bytes&)> mutate;
        int32_t validator;
        int32_t reader;
        // Stays 0 in the rows without a key, so that no challenge is looked for.
        uint8_t ukey_kind = 0;
    };
    const int32_t ok = ZPI_MSG_VALID;
    const int32_t bad = ZPI_EINVALID_MSG;
    const std::vector<Row> rows = {
        {"DH key length 63", "startup_ans_dh_p16.hex", [](Bytes& b) { put_u32(b, 92, 63); }, bad,
         bad},
        {"DH key length 65", "startup_ans_dh_p16.hex",
         [](Bytes& b) { put_u32(b, 92, 65); ziz_test::insert(b, 96, {0}); }, bad, bad},
        {"DH key cut short", "startup_ans_dh_p16.hex", [](Bytes& b) { ziz_test::cut(b, 100, 68); },
         bad, bad},
        {"accepted kind with a negative code", "startup_ans_dh_p16.hex",
         [](Bytes& b) { put_u32(b, 10, static_cast<uint32_t>(-7)); }, bad, -70028},
        {"refused kind with code 0", "startup_ans_dh_p16.hex", [](Bytes& b) { put_u16(b, 4, 187); },
         bad, -70028},
        {"error block past the end", "startup_ans_dh_p16.hex", [](Bytes& b) { put_u32(b, 76, 500); },
         bad, bad},
        {"version text over 128 bytes", "startup_ans_dh_p16.hex",
         [](Bytes& b) { put_u32(b, 80, 129); ziz_test::insert(b, 92, Bytes(121, ' ')); }, bad,
         -70030},
        {"version text past the end", "startup_ans_dh_p16.hex", [](Bytes& b) { put_u32(b, 80, 200); },
         bad, bad},
        {"cipher id cut short", "startup_ans_cipher_p21.hex",
         [](Bytes& b) { ziz_test::cut(b, 82, b.size() - 82); }, bad, bad},
        {"digest id missing", "startup_ans_cipher_p21.hex",
         [](Bytes& b) { ziz_test::cut(b, 152, b.size() - 152); }, bad, bad},
        {"session id of 7 bytes", "startup_ans_dh_p16.hex",
         [](Bytes& b) { ziz_test::cut(b, b.size() - 1, 1); }, bad, bad},
        {"suite of 1 byte", "startup_ans_dh_p16.hex",
         [](Bytes& b) { ziz_test::insert(b, b.size(), {1}); }, bad, bad},
        {"external value over 128 bytes", "startup_ans_dh_p16.hex",
         [](Bytes& b) {
             b[40] = 2;
             put_u32(b, 92, 129);
             ziz_test::insert(b, 96, Bytes(65, 1));
         },
         bad, bad},
        {"UKEY challenge over 128 bytes", "startup_ans_dh_p16.hex",
         [](Bytes& b) {
             Bytes c = {0x81, 0};
             c.resize(2 + 129, 'c');
             ziz_test::insert(b, 92, c);
         },
         bad, bad, 2},
        {"UKEY challenge of mode 1 cut short", "startup_ans_cipher_p21.hex",
         [](Bytes& b) {
             b[40] = 0;
             b[41] = 0;
             ziz_test::cut(b, 80, b.size() - 80);
             ziz_test::insert(b, 80, Bytes(15, 3));
         },
         bad, bad, 1},
        {"unknown cipher", "startup_ans_cipher_p21.hex", [](Bytes& b) { put_u32(b, 80, 7777); }, ok,
         -70083},
        {"unknown digest", "startup_ans_cipher_p21.hex", [](Bytes& b) { put_u32(b, 152, 7777); }, ok,
         -70083},
        {"server version 6.255.255.255", "startup_ans_dh_p16.hex",
         [](Bytes& b) {
             ziz_test::cut(b, 80, 12);
             ziz_test::insert(b, 80, ziz_test::text32("6.255.255.255"));
         },
         ok, -70030},
        {"server version 7.0.0.0", "startup_ans_dh_p16.hex",
         [](Bytes& b) {
             ziz_test::cut(b, 80, 12);
             ziz_test::insert(b, 80, ziz_test::text32("7.0.0.0"));
         },
         ok, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        Bytes ans = protocol_fixture(row.base);
        // Each row works on a fresh copy of its fixture, so the changes do not add up.
        row.mutate(ans);
        answer(ans);
        con_->ukey_kind = row.ukey_kind;
        EXPECT_EQ(zpi_validate_startup(buf_.get(), con_.get()), row.validator);
        // Without a key pair the reader would fail with -70019 and hide the code that the row is
        // about. It is set anew because a read may have wiped it.
        golden_key_pair();
        zpi_diag_clear(&con_->diag);
        const int32_t rc = zpi_resp_startup(con_.get(), buf_.get());
        if (row.reader == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(records().empty());
        } else {
            EXPECT_EQ(rc, -1);
            // Exactly one record: a failure must not be reported again on the way out of the
            // reader.
            ASSERT_EQ(records().size(), 1u);
            EXPECT_EQ(records()[0].code, row.reader);
        }
    }
}

TEST_F(StartupTest, DhAnswerWithoutAKeyPairOfOurOwnFails)
{
    // No golden_key_pair() here, so there is no private value to combine with the key of the peer,
    // and the session key must stay zero.
    answer(protocol_fixture("startup_ans_dh_p16.hex"));
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-70019, "Network communication failure"}}));
    EXPECT_EQ(Bytes(port().session_key, port().session_key + 64), Bytes(64, 0));
}

TEST_F(StartupTest, DhAnswerWithAPeerKeyOutsideTheGroupFailsAndWipesTheSecret)
{
    Bytes ans = protocol_fixture("startup_ans_dh_p16.hex");
    // The public value fills bytes 96 to 159, behind its length at 92. All zeros with a final 1
    // replace it, while the length stays right, so only the value itself can be refused.
    std::fill(ans.begin() + 96, ans.begin() + 160, 0);
    ans[159] = 1;
    answer(ans);
    golden_key_pair();
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records().back().code, -70019);
    // The private value is wiped on the failing path too, not only after a key was agreed.
    EXPECT_EQ(Bytes(port().kex_area, port().kex_area + 128), Bytes(128, 0));
}

TEST_F(StartupTest, NoKeyExchangeClearsTheKeys)
{
    Bytes ans = protocol_fixture("startup_ans_dh_p16.hex");
    // No exchange: the kind is cleared and the public value goes with its length, 4 + 64 = 68
    // bytes.
    ans[40] = 0;
    ziz_test::cut(ans, 92, 68);
    answer(ans);
    // Filled with patterns first, since keys left from an earlier session must be overwritten and
    // zeros would prove nothing.
    std::memset(port().session_key, 0x55, sizeof port().session_key);
    std::memset(port().kex_area, 0x66, sizeof port().kex_area);
    ASSERT_EQ(zpi_resp_startup(con_.get(), buf_.get()), 0);
    EXPECT_EQ(Bytes(port().session_key, port().session_key + 128), Bytes(128, 0));
    EXPECT_EQ(Bytes(port().kex_area, port().kex_area + 128), Bytes(128, 0));
    EXPECT_EQ(port().startup_flag, 0);
}

TEST_F(StartupTest, ReaderKeepsWithinTheReceivedBytes)
{
    // The header announces more than arrived; the reader stops at what did.
    Bytes ans = protocol_fixture("startup_ans_dh_p16.hex");
    // resize() shortens only the bytes and leaves the body length in the header as it was.
    ans.resize(ans.size() - 20);
    answer(ans);
    golden_key_pair();
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records().back().code, -70101);
    // A header alone.
    answer(Bytes(ans.begin(), ans.begin() + 40));
    EXPECT_EQ(zpi_resp_startup(con_.get(), buf_.get()), -1);
    EXPECT_EQ(records().back().code, -70101);
}

/* Runs with the cryptography service stopped: no libcrypto to serve a
   suite or make a key pair. */
class StartupNoCryptoTest : public ::testing::Test, public ziz_test::Session {
protected:
    void SetUp() override
    {
        // The service counts its starts. The count is noted before it is brought down to 0,
        // because the library is destroyed only after the last unload.
        starts_ = cyt_get_g_cyt_inited();
        while (cyt_get_g_cyt_inited() > 0)
            cyt_unload_external_libs();
        cyt_ssl_lib_destroy();
    }
    void TearDown() override
    {
        // Loads as many times as SetUp found it loaded, so that later tests in the same process
        // see the same count.
        for (int32_t i = 0; i < starts_; ++i)
            EXPECT_EQ(cyt_load_external_libs(), 0);
    }

private:
    int32_t starts_ = 0;
};

TEST_F(StartupNoCryptoTest, NoSuiteIsOfferedAndNoKeyPairMade)
{
    // Missing cryptography is no error as long as no key exchange is asked for; the request just
    // offers nothing.
    ASSERT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), 0);
    const Bytes req = request();
    EXPECT_EQ(Bytes(req.end() - 2, req.end()), (Bytes{0x00, 0x00}));
    // Header, version text, kind of key and the u16 count of suites, which is 0: 64 + 11 + 1 + 2 =
    // 78 bytes.
    EXPECT_EQ(req.size(), 64u + 11 + 1 + 2);

    // Now a key pair is required, so the request itself fails and nothing can be sent without the
    // protection asked for.
    con_->conf.login_encrypt = 1;
    EXPECT_EQ(zpi_req_startup(con_.get(), buf_.get(), 0), -1);
    EXPECT_EQ(records(), (std::vector<DiagRec>{{-70019, "Network communication failure"}}));
}

}  // namespace
