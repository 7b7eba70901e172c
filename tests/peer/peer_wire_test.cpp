/* The test peer's own readers against the golden requests that the
   client's writers also meet, and its answers, byte for byte, against the
   golden answers that the client's readers meet. No socket: a session is
   fed the requests directly. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "peer_golden.h"
#include "peer_script.h"
#include "peer_session.h"
#include "peer_users.h"
#include "peer_wire.h"

namespace {

using ziz_peer::Bytes;
using ziz_test::protocol_fixture;

// Checks the peer's request readers and its answers against stored messages. The first group hands
// fixture bytes straight to read_startup, read_login and read_simple and compares the parsed
// fields. The second group turns a Script into a Fed, which joins user store, log and session, and
// feeds it requests in protocol order. The session keeps what STARTUP settled, such as key and
// suite, and uses it to read the LOGIN that follows, so a case that needs a clean start builds a
// new Fed. Answers are compared whole where a golden fixture exists, and otherwise by header
// bytes, lengths and log lines.
constexpr char kUser[] = "SYSDBA";
// The login fixtures carry this pair, Fed stores it and expect_no_password searches the log for
// it, so the three have to change together.
constexpr char kPassword[] = "Secret#2026";

TEST(PeerWire, ReadsStartupRequests)
{
    ziz_peer::StartupReq plain;
    const Bytes p = protocol_fixture("startup_req_plain.hex");
    ASSERT_TRUE(ziz_peer::read_startup(p.data(), p.size(), &plain));
    EXPECT_EQ(plain.release, "1.0.0.0");
    EXPECT_EQ(plain.compress, 0u);
    EXPECT_EQ(plain.kex_kind, 0);
    EXPECT_EQ(plain.compressor, 255);
    EXPECT_EQ(plain.b30, 2);
    EXPECT_EQ(plain.b34, 1);
    EXPECT_EQ(plain.b35, 21);
    EXPECT_EQ(plain.ukey_mode, 0);
    EXPECT_TRUE(plain.kex_value.empty());
    EXPECT_EQ(plain.suites, (std::vector<uint16_t>{1, 0}));

    ziz_peer::StartupReq dh;
    const Bytes d = protocol_fixture("startup_req_dh_zlib.hex");
    ASSERT_TRUE(ziz_peer::read_startup(d.data(), d.size(), &dh));
    EXPECT_EQ(dh.compress, 2u);
    EXPECT_EQ(dh.compressor, 0);
    EXPECT_EQ(dh.kex_kind, 0x0201);
    ASSERT_EQ(dh.kex_value.size(), 64u);
    // The key value starts 16 bytes into the body: 4 + 7 for the counted release text, 1 for the
    // UKEY mode and 4 in front of the value. With the 64-byte header that is offset 80, and 64 key
    // bytes end at 144.
    EXPECT_EQ(dh.kex_value, Bytes(d.begin() + 80, d.begin() + 144));
    EXPECT_EQ(dh.suites, (std::vector<uint16_t>{1, 0}));
}

TEST(PeerWire, ReadsPlainLoginRequest)
{
    const Bytes m = protocol_fixture("login_req_plain.hex");
    ziz_peer::LoginReq r;
    // No session key is passed, so user and password are taken from the message as they stand.
    ASSERT_TRUE(ziz_peer::read_login(m.data(), m.size(), nullptr, 0, &r));
    EXPECT_EQ(r.user, kUser);
    EXPECT_EQ(r.password, kPassword);
    EXPECT_EQ(r.app, "zqtest");
    EXPECT_EQ(r.os_user, "tester");
    EXPECT_EQ(r.host, "box1");
    EXPECT_EQ(r.isolation, 1u);
    EXPECT_EQ(r.language, 1u);
    EXPECT_EQ(r.time_zone, 480);
    EXPECT_EQ(r.conn_timeout, 10u);
    EXPECT_EQ(r.b41, 1);
    EXPECT_EQ(r.b43, 1);
    EXPECT_EQ(r.b44, 1);
    EXPECT_FALSE(r.token.has_value());
    EXPECT_EQ(r.standby, 0);
    EXPECT_EQ(r.option, "");
}

/* Every request cut short (body length kept true to the cut) or grown by
   a byte is refused: no field the request announces may be missing, and
   nothing may trail. */
TEST(PeerWire, RefusesCutAndGrownRequests)
{
    // The suite 1 login is read here without a key too. That is enough for this test, which looks
    // only at whether the fields fill the body exactly and not at what they contain.
    for (const char* name : {"startup_req_plain.hex", "startup_req_dh_zlib.hex",
                             "login_req_plain.hex", "login_req_suite1.hex"}) {
        SCOPED_TRACE(name);
        const Bytes whole = protocol_fixture(name);
        const bool startup = std::strncmp(name, "startup", 7) == 0;
        auto read = [&](const Bytes& m) {
            if (startup) {
                ziz_peer::StartupReq r;
                return ziz_peer::read_startup(m.data(), m.size(), &r);
            }
            ziz_peer::LoginReq r;
            return ziz_peer::read_login(m.data(), m.size(), nullptr, 0, &r);
        };
        // The whole message has to pass first, otherwise the refusals below would prove nothing
        // about the cuts.
        ASSERT_TRUE(read(whole));
        // The first cut leaves the bare header with an empty body, and the last one lacks a single
        // byte.
        for (size_t n = ziz_peer::kHdrLen; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            // The length is patched to match the cut. Left alone, it would disagree with the size,
            // and the reader could refuse for that reason without ever reaching the missing field.
            msg_put_u32(cut.data() + MSG_HDR_BLEN, static_cast<uint32_t>(n - ziz_peer::kHdrLen));
            EXPECT_FALSE(read(cut)) << "cut at " << n;
        }
        Bytes grown = whole;
        grown.push_back(0);
        msg_put_u32(grown.data() + MSG_HDR_BLEN,
                    static_cast<uint32_t>(grown.size() - ziz_peer::kHdrLen));
        EXPECT_FALSE(read(grown));
        /* A body length that disagrees with the bytes received. */
        Bytes lying = whole;
        // The bytes stay untouched and only the header claims one more than was received, so this
        // refusal rests on the length check alone.
        msg_put_u32(lying.data() + MSG_HDR_BLEN,
                    static_cast<uint32_t>(whole.size() - ziz_peer::kHdrLen + 1));
        EXPECT_FALSE(read(lying));
    }
}

TEST(PeerWire, SimpleRequests)
{
    Bytes iso(64, 0);
    msg_put_u16(iso.data() + MSG_HDR_CMD, CMD_SET_SESS_ISO);
    // The isolation level of this command travels in the header at offset 20, so the request needs
    // no body.
    msg_put_u32(iso.data() + 20, 3);
    ziz_peer::SimpleReq r;
    ASSERT_TRUE(ziz_peer::read_simple(iso.data(), iso.size(), &r));
    EXPECT_EQ(r.cmd, CMD_SET_SESS_ISO);
    EXPECT_EQ(r.level, 3u);
    Bytes commit(64, 0);
    msg_put_u16(commit.data() + MSG_HDR_CMD, CMD_COMMIT);
    // The statement number is the first four header bytes and is signed: all ones reads back as
    // -1.
    msg_put_u32(commit.data(), 0xFFFFFFFFu);
    ASSERT_TRUE(ziz_peer::read_simple(commit.data(), commit.size(), &r));
    EXPECT_EQ(r.stmt, -1);
    // r still held level 3 from the request before, so this also shows that the reader leaves no
    // old value behind.
    EXPECT_EQ(r.level, 0u);
    /* A header-only command with a body is malformed. */
    commit.push_back(1);
    // The length agrees with the added byte, so the refusal comes from the command's own rule and
    // not from a size mismatch.
    msg_put_u32(commit.data() + MSG_HDR_BLEN, 1);
    EXPECT_FALSE(ziz_peer::read_simple(commit.data(), commit.size(), &r));
}

// Has the signature that Script::dh_keys expects. A fixed key pair makes the STARTUP answer and
// the shared secret the same on each run, which a byte-for-byte comparison needs.
bool golden_server_keys(uint8_t* priv, uint8_t* pub)
{
    return ziz_peer::golden_server_keys(protocol_fixture("startup_ans_dh_p16.hex"), priv, pub);
}

/* A session of a peer with the golden user, fed requests directly. */
struct Fed {
    // Members are built in the order of their declaration, not of this list: log takes script, and
    // session takes script, users and log, so session has to stay last. The final argument is the
    // connection number that the log lines show as conn=1.
    explicit Fed(ziz_peer::Script s) : script(std::move(s)), log(script), session(script, users, log, 1)
    {
        std::string error;
        // EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(users.open("", &error)) << error;
        EXPECT_TRUE(users.add(kUser, kPassword, &error)) << error;
    }
    ziz_peer::Outcome feed(const char* fixture) { return feed(protocol_fixture(fixture)); }
    // Session state carries over from call to call, so a STARTUP has to be fed before the LOGIN
    // that relies on it.
    ziz_peer::Outcome feed(const Bytes& m) { return session.handle(m.data(), m.size()); }
    ziz_peer::Script script;
    ziz_peer::Users users;
    ziz_peer::Log log;
    ziz_peer::Session session;
};

ziz_peer::Script p16_dh_script()
{
    ziz_peer::Script s;
    s.protocol = 16;
    s.server_version = "7.1.6.48";
    // With -1 the STARTUP answer leaves out its two suite bytes, as the "no suite" case below
    // shows, and the login fields are then read under suite 1.
    s.suite = -1;
    s.session_id = 0x1122334455667788ull;
    s.dh_keys = golden_server_keys;
    return s;
}

/* The LOGIN answer header fields both golden accepted answers share. */
void golden_login_header(ziz_peer::Script* s)
{
    s->stored24 = 5;
    s->ddl_autocommit = 1;
    s->server_mode = 1;
    s->server_status = 4;
    s->server_tz = 480;
    s->pwd_life = 30;
    s->lob_long_len = 1;
    s->want_session_id = 1;
}

// Compares the entire message, so a change in any header byte, length or field shows up. The
// checks are not fatal, and the test goes on to its later steps after a mismatch.
void expect_answer(const ziz_peer::Outcome& o, const char* fixture)
{
    EXPECT_EQ(o.what, ziz_peer::Outcome::What::Answer);
    EXPECT_EQ(o.answer, protocol_fixture(fixture)) << fixture;
}

// Looks only at the lines logged so far, so call it after the last request of a test.
void expect_no_password(const ziz_peer::Log& log)
{
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST(PeerAnswers, DiffieHellmanStartupAndSuite1Login)
{
    ziz_peer::Script s = p16_dh_script();
    // This level belongs to the answer. The request brings its own, which the log line below shows
    // as iso=1.
    s.isolation = 3;
    golden_login_header(&s);
    s.instance = "ZQSVR02";
    s.last_ip = "10.0.0.7";
    s.last_time = "2026-12-15 08:30:00";
    s.catalog = "ZQDB";
    s.rw_partner = true;
    s.rw_addr = "192.168.0.12";
    s.rw_port = 5237;
    s.ora_date = 1;
    s.dt_formats[1] = "HH24:MI:SS";
    s.ora_date_mode = 1;
    s.rowid_layout[1] = 0;
    s.send_tail = false;
    Fed f(s);
    expect_answer(f.feed("startup_req_dh_zlib.hex"), "startup_ans_dh_p16.hex");
    /* The shared secret of the two golden key pairs. */
    Bytes secret;
    std::string error;
    ASSERT_TRUE(ziz_test::parse_hex_fixture(
        "a0 60 00 d8 91 97 0e 4d f7 c9 ea 90 e3 46 be 0f ca db f6 e4 ca 1d 52 93 9a 0f 5c 01 8e 8f d4 fa"
        " 56 1c 41 eb 3f 89 05 78 25 e2 f4 8b 54 58 8e 7d c8 e2 d7 f1 90 ae 63 3f 00 e9 49 c2 42 23 87 c2",
        secret, error))
        << error;
    // The key exists once STARTUP is answered. Comparing it before the LOGIN separates a wrong key
    // from a login that cannot be read for some other reason.
    EXPECT_EQ(Bytes(f.session.session_key(), f.session.session_key() + 64), secret);
    /* The client asks for read-write separation (header byte 40), so the
       answer names the standby. */
    Bytes login = protocol_fixture("login_req_suite1.hex");
    // The patched byte lies in the 64-byte header, so the protected body and its length remain
    // those of the fixture.
    login[40] = 1;
    expect_answer(f.feed(login), "login_ans_rwsep_p16.hex");
    EXPECT_TRUE(f.session.logged_in());
    const auto lines = f.log.lines();
    // One line per request: index 0 is the STARTUP and index 1 the LOGIN. The size is asserted
    // first because the next check indexes the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "conn=1 LOGIN user=SYSDBA app=zqtest os_user=tester host=box1 iso=1 "
                        "os_auth=0 standby=0 rw_separate=1 token=no protected=1");
    expect_no_password(f.log);
}

TEST(PeerAnswers, Suite0Login)
{
    ziz_peer::Script s = p16_dh_script();
    s.suite = 0;
    Fed f(s);
    ASSERT_EQ(f.feed("startup_req_dh_zlib.hex").what, ziz_peer::Outcome::What::Answer);
    const ziz_peer::Outcome o = f.feed("login_req_suite0.hex");
    ASSERT_EQ(o.what, ziz_peer::Outcome::What::Answer);
    EXPECT_EQ(msg_hdr_cmd(o.answer.data()), MSG_ANS_LOGIN_OK);
    EXPECT_EQ(msg_hdr_rcode(o.answer.data()), 0);
    /* The same cipher text read under suite 1 is not the golden user. */
    ziz_peer::Script s1 = p16_dh_script();
    // A second session is needed because the first has already settled on suite 0 and logged in.
    Fed g(s1);
    g.feed("startup_req_dh_zlib.hex");
    const ziz_peer::Outcome wrong = g.feed("login_req_suite0.hex");
    EXPECT_FALSE(g.session.logged_in());
    // Reading with the wrong suite may yield fields that do not parse or merely a wrong user, so
    // the outcome may be something other than an answer. If there is an answer it has to be -2501;
    // in either case nobody is logged in.
    if (wrong.what == ziz_peer::Outcome::What::Answer) {
        EXPECT_EQ(msg_hdr_rcode(wrong.answer.data()), -2501);
    }
}

TEST(PeerAnswers, CipherStartupAndPlainLogin)
{
    ziz_peer::Script s;
    s.protocol = 21;
    s.code_page = 0;
    s.cpr_mode = 1;
    s.cpr_alg = 0;
    s.case_sensitive = 0;
    // Cipher and digest are both set, the combination that the table in NegotiationChoices shows
    // as header byte 41 = 2 with two more 4-byte fields in the body.
    s.cipher_id = 2052;
    s.digest_id = 2304;
    s.rs_form = 1;
    s.crc_mode = 2;
    s.env_flag = 1;
    s.tls_option = 3;
    s.session_id = 0x0000000200000001ull;
    s.suite = 0;
    s.dh_keys = golden_server_keys;
    /* The LOGIN answer of protocol 21. */
    golden_login_header(&s);
    s.instance = "ZQSVR01";
    s.schema = "SALES";
    s.last_time = "2026-12-16 17:00:00";
    s.failed_logins = 2;
    s.stored_body = 9;
    s.grace_time = 7;
    s.server_user = "SYSDBA";
    s.catalog = "ZQDB";
    s.dt_formats[0] = "YYYY-MM-DD";
    s.dt_formats[1] = "HH24:MI:SS";
    s.dt_formats[2] = "YYYY-MM-DD HH24:MI:SS.FF6";
    s.rowid_layout[0] = 1;
    s.rowid_layout[1] = 4;
    s.rowid_layout[2] = 0;
    s.compatible = {2, 0};
    s.server_version = "7.1.6.48";
    s.login_case_sensitive = 1;
    Fed f(s);
    expect_answer(f.feed("startup_req_dh_zlib.hex"), "startup_ans_cipher_p21.hex");
    /* Under a message cipher the login fields come plain. */
    const ziz_peer::Outcome o = f.feed("login_req_plain.hex");
    // Fatal, unlike the check in expect_answer, so a dropped connection ends the test before an
    // empty answer is compared.
    ASSERT_EQ(o.what, ziz_peer::Outcome::What::Answer);
    EXPECT_EQ(o.answer, protocol_fixture("login_ans_ok_p21.hex"));
    expect_no_password(f.log);
}

// Each block builds its own peer, because a refusal or a pending challenge is session state that
// would leak into the next case.
TEST(PeerAnswers, RefusalsAndChallenge)
{
    {
        ziz_peer::Script s;
        s.startup_refuse_code = -2000;
        s.startup_refuse_cp = 2;
        s.startup_refuse_text = "Too many sessions";
        Fed f(s);
        expect_answer(f.feed("startup_req_plain.hex"), "startup_ans_refused.hex");
    }
    {
        /* A wrong password: the server's code and text. */
        ziz_peer::Script s;
        s.kex = 0;
        Fed f(s);
        std::string error;
        // Adding the same name again replaces the password the constructor stored, so the one in
        // the fixture no longer matches.
        ASSERT_TRUE(f.users.add(kUser, "another one", &error));
        f.feed("startup_req_plain.hex");
        expect_answer(f.feed("login_req_plain.hex"), "login_ans_refused.hex");
        EXPECT_FALSE(f.session.logged_in());
        expect_no_password(f.log);
    }
    {
        ziz_peer::Script s;
        s.kex = 0;
        s.server_mode = 1;
        s.server_status = 4;
        s.radius_challenge = "Enter the code sent to your phone";
        s.radius_response = "424242";
        Fed f(s);
        f.feed("startup_req_plain.hex");
        // The first LOGIN carries the right password and still gets the challenge instead of an
        // acceptance. The session remembers that it asked, and this changes how the next LOGIN is
        // judged.
        expect_answer(f.feed("login_req_plain.hex"), "login_ans_radius.hex");
        /* The password field of the next LOGIN carries the response; the
           golden one holds the password, which is not the response. */
        const ziz_peer::Outcome o = f.feed("login_req_plain.hex");
        // A wrong response is refused with the same code that the suite test accepts for a wrong
        // login.
        EXPECT_EQ(msg_hdr_rcode(o.answer.data()), -2501);
        EXPECT_FALSE(f.session.logged_in());
    }
}

/* Each STARTUP choice of a script as the answer's header byte and body
   layout; offsets from the answer table. */
TEST(PeerAnswers, NegotiationChoices)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*set)(ziz_peer::Script*);
        const char* request;
        std::vector<std::pair<int, uint32_t>> bytes;  /* header offset, byte value */
        uint32_t body_len;
    };
    // Sizes of the body parts, added up for each case. The defaults give 16 + 68 + 8 + 2 = 94
    // bytes, and a client without a key gets 26. Protocol 20 puts a counted text of nine
    // characters in as well: 16 + 13 + 68 + 8 + 2 = 107.
    const uint32_t err = 16, key = 4 + 64, sid = 8, suite = 2;
    const Case cases[] = {
        {"defaults", [](ziz_peer::Script*) {}, "startup_req_dh_zlib.hex",
         {{40, 1}, {41, 0}, {48, 21}, {28, 1}, {45, 0}}, err + key + sid + suite},
        {"no key exchange", [](ziz_peer::Script* s) { s->kex = 0; }, "startup_req_dh_zlib.hex",
         {{40, 0}}, err + sid + suite},
        {"client without a key", [](ziz_peer::Script*) {}, "startup_req_plain.hex", {{40, 0}},
         err + sid + suite},
        {"message cipher", [](ziz_peer::Script* s) { s->cipher_id = 2052; },
         "startup_req_dh_zlib.hex", {{40, 1}, {41, 1}}, err + 4 + key + sid + suite},
        {"cipher and digest", [](ziz_peer::Script* s) { s->cipher_id = 2052; s->digest_id = 2304; },
         "startup_req_dh_zlib.hex", {{41, 2}}, err + 4 + key + 4 + sid + suite},
        {"protocol 20 sends the version", [](ziz_peer::Script* s) { s->protocol = 20; },
         "startup_req_dh_zlib.hex", {{48, 20}}, err + 4 + 9 + key + sid + suite},
        {"compression", [](ziz_peer::Script* s) { s->cpr_mode = 2; s->cpr_alg = 1; },
         "startup_req_plain.hex", {{32, 2}, {43, 1}}, err + sid + suite},
        {"CRC", [](ziz_peer::Script* s) { s->crc_mode = 1; }, "startup_req_plain.hex", {{45, 1}},
         err + sid + suite},
        {"TLS", [](ziz_peer::Script* s) { s->tls_mode = 2; s->tls_option = 5; },
         "startup_req_plain.hex", {{20, 2}, {50, 5}}, err + sid + suite},
        {"code page", [](ziz_peer::Script* s) { s->code_page = 2; }, "startup_req_plain.hex",
         {{28, 2}}, err + sid + suite},
        {"environment flag", [](ziz_peer::Script* s) { s->env_flag = 1; }, "startup_req_plain.hex",
         {{47, 1}}, err + sid + suite},
        {"no suite", [](ziz_peer::Script* s) { s->suite = -1; }, "startup_req_plain.hex", {},
         err + sid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a default script, so a row states just what differs. dh_keys
        // stays unset here, and the checks cover the listed header bytes and the lengths, not the
        // key bytes.
        ziz_peer::Script s;
        c.set(&s);
        Fed f(s);
        const ziz_peer::Outcome o = f.feed(c.request);
        // A fatal failure leaves the whole test, not only this case, so the rows after it do not
        // run.
        ASSERT_EQ(o.what, ziz_peer::Outcome::What::Answer);
        ASSERT_GE(o.answer.size(), 64u);
        EXPECT_EQ(msg_hdr_cmd(o.answer.data()), MSG_ANS_STARTUP_OK);
        for (const auto& [off, value] : c.bytes)
            EXPECT_EQ(o.answer[static_cast<size_t>(off)], value) << "byte " << off;
        // The announced length and the real size are checked separately; a part that is written
        // but not counted would pass one of them and fail the other.
        EXPECT_EQ(msg_get_u32(o.answer.data() + MSG_HDR_BLEN), c.body_len);
        EXPECT_EQ(o.answer.size(), 64u + c.body_len);
    }
}

Bytes text32(const std::string& t)
{
    Bytes b(4);
    b.reserve(4 + t.size());
    msg_put_u32(b.data(), static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

TEST(PeerAnswers, UkeyChallengeAndMalformedStartup)
{
    /* A STARTUP with UKEY mode 1 gets the 16-byte challenge behind the
       error block. */
    Bytes m(64, 0);
    msg_put_u16(m.data() + MSG_HDR_CMD, CMD_STARTUP);
    for (const Bytes& part : {text32("1.0.0.0"), Bytes{1}, text32("KEY"), text32("CERT"), Bytes{0, 0}})
        m.insert(m.end(), part.begin(), part.end());
    // Filled in last, when the size is known: 11 + 1 + 7 + 8 + 2 = 29 body bytes.
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - 64));
    ziz_peer::Script s;
    Fed f(s);
    const ziz_peer::Outcome o = f.session.handle(m.data(), m.size());
    ASSERT_EQ(o.what, ziz_peer::Outcome::What::Answer);
    // Error block 16, challenge 16, session id 8 and suite 2 make 42. There is no key part, since
    // this request offered none (kex=0x0000 in the log).
    EXPECT_EQ(msg_get_u32(o.answer.data() + MSG_HDR_BLEN), 16u + 16u + 8u + 2u);
    EXPECT_EQ(f.log.lines().back(), "conn=1 STARTUP release=1.0.0.0 compress=0 kex=0x0000 ukey=1 suites=");

    /* UKEY mode 3 does not exist: the peer drops the connection. */
    m[64 + 11] = 3;
    Fed g(s);
    EXPECT_EQ(g.session.handle(m.data(), m.size()).what, ziz_peer::Outcome::What::Drop);
    EXPECT_EQ(g.log.lines().back(), "conn=1 STARTUP malformed");
}

/* The standby is named only when the script has one and the LOGIN
   request (header byte 40, the client's RW_SEPARATE) asks for read-write
   separation: a client splits its work whenever a standby is named. */
TEST(PeerAnswers, LoginFlagsOfTheScript)
{
    struct Case {
        uint8_t lag, ctrl, idle;
        bool partner;
        uint8_t rw_separate;
        bool named;
    };
    // The values 1 and 4 both count as asking for separation. The last two rows each take away one
    // of the two conditions, and either is enough to leave the standby unnamed.
    for (const Case& c : {Case{1, 0, 0, false, 0, false}, Case{0, 1, 30, true, 1, true},
                          Case{0, 1, 0, true, 4, true}, Case{0, 1, 0, true, 0, false},
                          Case{0, 1, 0, false, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "partner " << c.partner << ", RW_SEPARATE "
                                        << int{c.rw_separate});
        ziz_peer::Script s;
        s.kex = 0;
        s.lag_flag = c.lag;
        s.ctrl_node = c.ctrl;
        s.idle_seconds = c.idle;
        s.rw_partner = c.partner;
        // The address is set even where there is no partner, which shows that rw_partner decides
        // and not the presence of an address.
        s.rw_addr = "127.0.0.2";
        s.rw_port = 6000;
        s.server_mode = 3;
        s.server_status = 7;
        Fed f(s);
        f.feed("startup_req_plain.hex");
        Bytes login = protocol_fixture("login_req_plain.hex");
        login[40] = c.rw_separate;
        const ziz_peer::Outcome o = f.feed(login);
        // Fatal, because the lines below read header bytes by offset.
        ASSERT_GE(o.answer.size(), 64u);
        const uint8_t* h = o.answer.data();
        EXPECT_EQ(msg_hdr_cmd(h), MSG_ANS_LOGIN_OK);
        EXPECT_EQ(h[52], c.lag);
        EXPECT_EQ(h[50], c.ctrl);
        EXPECT_EQ(h[53], c.idle);
        EXPECT_EQ(h[42], c.named ? 1 : 0);
        // Mode and status are two-byte fields at odd offsets, so they are read through msg_get_u16
        // and not through a cast pointer.
        EXPECT_EQ(msg_get_u16(h + 35), 3);
        EXPECT_EQ(msg_get_u16(h + 37), 7);
        /* The standby's address follows the catalog only with the flag. */
        const std::string body(o.answer.begin(), o.answer.end());
        EXPECT_EQ(body.find("127.0.0.2") != std::string::npos, c.named);
        // The spaces on both sides make the match exact: a logged 10 would not pass for 1.
        EXPECT_NE(f.log.lines().back().find(" rw_separate=" + std::to_string(c.rw_separate) + " "),
                  std::string::npos)
            << f.log.lines().back();
    }
}

}  // namespace
