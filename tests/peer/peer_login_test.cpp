/* The client's own STARTUP and LOGIN writers and readers logging in to the
   test peer over a socket, in-process and as the zqpeer child: the plain,
   Diffie-Hellman and message-cipher sessions, refusals, a RADIUS challenge
   and a changed isolation level, each seen by both sides. Neither side's
   code is used by the other. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../protocol/session_fixture.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "os/mem_obj.h"
#include "peer.h"
#include "peer_child.h"
#include "protocol/msg_login.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"
#include "protocol/simple_cmds.h"
#include "wait.h"

namespace {

using ziz_test::Bytes;
using ziz_test::DiagRec;

// SessionsOfEveryProtection also searches the peer's log for this text, which must never appear
// there.
constexpr char kLoginPassword[] = "Secret#2026";

// Each exchange has three steps: a zpi_req function writes the request into buf_, round_trip
// carries it over the socket and puts the answer in its place, and a zpi_resp function reads that
// into con_. STARTUP has to come before LOGIN, and both before a commit.
class ClientLogin : public ziz_test::SessionTest {
protected:
    void SetUp() override { con_->conf.msg_validate = 1; }
    // Also covers a test that an ASSERT ended early. After a test's own end_session it finds
    // nothing connected and only renews the port.
    void TearDown() override { end_session(); }

    bool connect(uint16_t peer_port)
    {
        // 1 is the connect call's success value, unlike the other calls here, which return 0.
        connected_ = comm_server_connect_port(nullptr, &port(), "127.0.0.1", peer_port) == 1;
        return connected_;
    }

    /* Closes the connection and leaves a fresh port and no records for
       the next session of the test. */
    void end_session()
    {
        // The disconnect is only for a port that was connected; the deinit and init below run
        // either way.
        if (connected_)
            comm_server_disconnect_port(&port());
        connected_ = false;
        comm_port_deinit(nullptr, &port());
        comm_port_init(&port());
        zpi_diag_clear(&con_->diag);
    }

    // Set by connect and cleared by end_session, so the disconnect runs once for a connection.
    bool connected_ = false;

    /* Sends the buffer's request through the port and plants the answer;
       the validator's verdict on it. */
    int32_t round_trip(uint16_t code)
    {
        // As the round trip: the primary for a message without a server of
        // its own, and -1 as the statement id of one without a statement.
        if (buf_->svr_index == -1)
            buf_->svr_index = 0;
        // Works on a copy: the statement id and the room for the CRC are added there.
        Bytes req = request();
        if (buf_->stmt == nullptr)
            msg_put_u32(req.data() + MSG_HDR_STMT_ID, 0xFFFFFFFFu);
        const uint32_t n = static_cast<uint32_t>(req.size());
        // The send gets room for a CRC behind the message, while n stays the length without it.
        req.resize(n + COMM_MSG_CRC_LEN);
        EXPECT_EQ(comm_msg_send(nullptr, &port(), req.data(), n), 0);
        // An answer that does not fit may come back in another buffer, with got pointing to it. It
        // is copied by answer() first and then released, and only when it is not this area.
        std::vector<uint8_t> area(32768);
        uint8_t* got = area.data();
        uint32_t len = 0;
        int32_t rc = -1;
        ziz_test::finishes("the peer's answer", [&] {
            rc = comm_msg_recv(nullptr, &port(), &len, &got, static_cast<uint32_t>(area.size()));
        });
        EXPECT_EQ(rc, 0);
        if (rc != 0)
            return rc;
        answer(Bytes(got, got + len));
        if (got != area.data())
            mem_free(nullptr, got);
        return zpi_msg_validate(code, buf_.get(), con_.get());
    }

    // -100 means the request could not be written and -101 that no valid answer came. Anything
    // else is the reader's own result, so a failed test shows which step broke.
    int32_t startup()
    {
        if (zpi_req_startup(con_.get(), buf_.get(), 0) != 0)
            return -100;
        if (round_trip(CMD_STARTUP) != ZPI_MSG_VALID)
            return -101;
        return zpi_resp_startup(con_.get(), buf_.get());
    }

    // Uses the same two codes. The reader's results tested below are 0, 1 with a warning, -1 for a
    // refusal and 99 for a challenge.
    int32_t login()
    {
        if (zpi_req_login(con_.get(), buf_.get(), nullptr, 0) != 0)
            return -100;
        if (round_trip(CMD_LOGIN) != ZPI_MSG_VALID)
            return -101;
        return zpi_resp_login(con_.get(), buf_.get());
    }

    // Sent without a statement, so round_trip puts in the id -1 that the peer's log shows as
    // stmt=-1.
    int32_t commit()
    {
        zpi_req_nsimple(buf_.get(), CMD_COMMIT, nullptr);
        if (round_trip(CMD_COMMIT) != ZPI_MSG_VALID)
            return -101;
        return zpi_resp_commit(con_.get(), buf_.get());
    }
};

// The base for the tests with an in-process peer; each changes its copy before starting the peer.
ziz_peer::Script peer_script()
{
    ziz_peer::Script s;
    s.users = {{"SYSDBA", kLoginPassword}};
    s.instance = "ZQSVR01";
    s.catalog = "ZQDB";
    return s;
}

// A peer that lives as long as its scope, so each session gets a new port, log and login count.
struct Running {
    explicit Running(ziz_peer::Script s) : peer(std::move(s))
    {
        std::string error;
        // EXPECT because the fatal ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(peer.start(&error)) << error;
    }
    ziz_peer::Peer peer;
};

TEST_F(ClientLogin, SessionsOfEveryProtection)
{
    // One session a row: the client's settings, a change to the peer's script, and the text the
    // peer's LOGIN line must contain. The lambdas capture nothing, so they convert to plain
    // function pointers.
    struct Row {
        const char* what;
        uint8_t login_encrypt;
        uint8_t compress;
        void (*set)(ziz_peer::Script*);
        const char* protected_flag;
    };
    const Row rows[] = {
        {"plain", 0, 0, [](ziz_peer::Script* s) { s->kex = 0; }, "protected=0"},
        {"Diffie-Hellman, suite 1", 1, 0, [](ziz_peer::Script*) {}, "protected=1"},
        {"Diffie-Hellman, suite 0, protocol 16", 1, 0,
         [](ziz_peer::Script* s) {
             s->suite = 0;
             s->protocol = 16;
         },
         "protected=1"},
        {"message cipher, digest, CRC 2, compression", 1, 2,
         [](ziz_peer::Script* s) {
             s->cipher_id = 2052;
             s->digest_id = 2304;
             s->crc_mode = 2;
             s->cpr_mode = 1;
         },
         "protected=0"},
        {"CRC from the start", 1, 0, [](ziz_peer::Script* s) { s->crc_mode = 1; }, "protected=1"},
    };
    // Both settings are assigned in every row, so none is left over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ziz_peer::Script s = peer_script();
        row.set(&s);
        Running r(s);
        con_->conf.login_encrypt = row.login_encrypt;
        key().cpr_mode = row.compress;
        ASSERT_TRUE(connect(r.peer.port()));
        ASSERT_EQ(startup(), 0) << (records().empty() ? 0 : records().back().code);
        ASSERT_EQ(login(), 0) << (records().empty() ? 0 : records().back().code);
        EXPECT_STREQ(key().instance_name, "ZQSVR01");
        EXPECT_STREQ(key().cur_catalog, "ZQDB");
        /* The peer sent no schema: the user in capitals. */
        EXPECT_STREQ(key().cur_schema, "SYSDBA");
        EXPECT_STREQ(key().svr_version, "8.1.3.100");
        EXPECT_EQ(key().sess_id, 0x0102030405060708ll);
        /* A commit on the same session, through every transform. */
        EXPECT_EQ(commit(), 0);
        EXPECT_TRUE(records().empty());
        // Read without waiting, unlike in RadiusChallenge, because a whole COMMIT exchange has
        // followed the LOGIN.
        EXPECT_EQ(r.peer.logins(), 1u);
        const auto lines = r.peer.log_lines();
        // One line each for STARTUP, LOGIN and COMMIT. ASSERT, because the checks below index into
        // them.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[1].find(row.protected_flag), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], "conn=1 COMMIT stmt=-1");
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(kLoginPassword), std::string::npos) << line;
        end_session();
    }
}

TEST_F(ClientLogin, RefusalsAndWarnings)
{
    {
        SCOPED_TRACE("refused STARTUP");
        ziz_peer::Script s = peer_script();
        s.startup_refuse_code = -2000;
        s.startup_refuse_cp = 2;
        s.startup_refuse_text = "Too many sessions";
        Running r(s);
        ASSERT_TRUE(connect(r.peer.port()));
        EXPECT_EQ(startup(), -1);
        // The code and text of the refusal have to reach the application unchanged, as the only
        // record.
        EXPECT_EQ(records(), (std::vector<DiagRec>{{-2000, "Too many sessions"}}));
        end_session();
    }
    /* Logins the server refuses: each gets the server's answer, never a
       dropped connection. */
    struct Refused {
        const char* what;
        const char* user;
        const char* password;
        // Sets both sides: the peer's key exchange and the client's login encryption. With 0 the
        // name and password travel in clear.
        uint8_t kex;
    };
    const Refused refused[] = {
        {"wrong password", "SYSDBA", "not this one", 1},
        {"empty user name, enciphered", "", kLoginPassword, 1},
        {"empty user name, in clear", "", kLoginPassword, 0},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.what);
        ziz_peer::Script s = peer_script();
        s.kex = row.kex;
        Running r(s);
        con_->conf.login_encrypt = row.kex;
        std::strcpy(key().user, row.user);
        std::strcpy(key().pwd, row.password);
        ASSERT_TRUE(connect(r.peer.port()));
        ASSERT_EQ(startup(), 0);
        EXPECT_EQ(login(), -1);
        // All three rows expect the same record, so an unknown user looks no different from a
        // wrong password.
        EXPECT_EQ(records(), (std::vector<DiagRec>{{-2501, "Invalid user name or password"}}));
        EXPECT_EQ(r.peer.logins(), 0u);
        const auto lines = r.peer.log_lines();
        ASSERT_EQ(lines.size(), 2u);
        // rfind with position 0 tests the start of the line. An empty name must show as "user=
        // app=", which proves that the peer read it as empty.
        EXPECT_EQ(lines[1].rfind(std::string("conn=1 LOGIN user=") + row.user + " app=", 0), 0u)
            << lines[1];
        end_session();
    }
    // The rows above overwrote the user and password, and end_session does not bring them back.
    std::strcpy(key().user, "SYSDBA");
    std::strcpy(key().pwd, kLoginPassword);
    {
        SCOPED_TRACE("changed isolation level");
        ziz_peer::Script s = peer_script();
        s.isolation = 3;
        Running r(s);
        con_->conf.login_encrypt = 1;
        ASSERT_TRUE(connect(r.peer.port()));
        ASSERT_EQ(startup(), 0);
        // The login succeeds with a warning: the session takes the level the server reports, and
        // one record tells of it.
        EXPECT_EQ(login(), 1);
        EXPECT_EQ(key().iso_level, 3);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0].code, 70006);
        end_session();
    }
}

TEST_F(ClientLogin, RadiusChallenge)
{
    ziz_peer::Script s = peer_script();
    s.radius_challenge = "Enter the code sent to your phone";
    s.radius_response = "424242";
    Running r(s);
    con_->conf.login_encrypt = 1;
    ASSERT_TRUE(connect(r.peer.port()));
    ASSERT_EQ(startup(), 0);
    // 99 is neither success nor failure: the connection stays open, and the challenge text arrives
    // as a record.
    EXPECT_EQ(login(), 99);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0], (DiagRec{70016, "Enter the code sent to your phone"}));
    EXPECT_EQ(con_->challenge_pending, 1);
    /* The next LOGIN carries the answer in place of the password. */
    std::strcpy(key().challenge_ans, "424242");
    zpi_diag_clear(&con_->diag);
    // A second LOGIN on the same connection, with no new STARTUP.
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(con_->challenge_pending, 0);
    /* The peer counts a login after its answer has left. */
    ziz_test::await("the login to count", [&] { return r.peer.logins() == 1; });
}

TEST_F(ClientLogin, LogsInToTheChildProgram)
{
    // The arguments take the place of peer_script(). The instance name differs from the one there,
    // so the check below shows that they took effect.
    ziz_test::PeerChild child(ZIZ_ZQPEER, {"user=SYSDBA:Secret#2026", "instance=CHILD"});
    ASSERT_NE(child.port(), 0);
    con_->conf.login_encrypt = 1;
    ASSERT_TRUE(connect(child.port()));
    ASSERT_EQ(startup(), 0);
    ASSERT_EQ(login(), 0);
    EXPECT_STREQ(key().instance_name, "CHILD");
    EXPECT_EQ(commit(), 0);
    end_session();
    EXPECT_EQ(child.stop(), 0);
}

}  // namespace
