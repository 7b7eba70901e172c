/* The test peer over real sockets: in-process and as the zqpeer child, a
   client made of the library's connect and framing that sends the golden
   requests, and each scripted behaviour seen from the client's side. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/key_exchange.h"
#include "command.h"
#include "hex_fixture.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "os/mem_obj.h"
#include "peer.h"
#include "peer_golden.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "peer_child.h"
#include "wait.h"

namespace {

using ziz_peer::Bytes;
using ziz_test::protocol_fixture;

// The account that base_script gives the peer. The child program test spells out the same pair in
// its user= option, so the two have to be changed together.
constexpr char kPeerUser[] = "SYSDBA";
constexpr char kPeerPassword[] = "Secret#2026";

// The monotonic clock is read because the tests measure elapsed time, which a change of the system
// time must not disturb.
uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

/* A client port on the library's TCP connect and framing. */
class Client {
public:
    // A failed connect is recorded and not treated as a test failure here, because some tests
    // expect it, as when the child program has stopped.
    explicit Client(uint16_t port)
    {
        comm_port_init(&port_);
        connected_ = comm_server_connect_port(nullptr, &port_, "127.0.0.1", port) == 1;
    }
    ~Client()
    {
        // Runs after a failed connect as well; the port was initialised before the attempt, so it
        // is in a defined state.
        comm_server_disconnect_port(&port_);
        comm_port_deinit(nullptr, &port_);
    }
    bool connected() const { return connected_; }
    comm_port& port() { return port_; }
    // The message is taken by value because the buffer is enlarged here; the caller's request can
    // be sent again unchanged.
    bool send(Bytes msg)
    {
        const uint32_t n = static_cast<uint32_t>(msg.size());
        // The framing gets the length n but may write a CRC tail behind it, so the buffer must
        // have that much room beyond the message. Without the resize the tail would run past the
        // end.
        msg.resize(n + COMM_MSG_CRC_LEN);
        return comm_msg_send(nullptr, &port_, msg.data(), n) == 0;
    }
    /* The answer, or the receive's failure code in rc. */
    Bytes recv(int32_t* rc)
    {
        // Room for ordinary answers. comm_msg_recv gets the address of buf and may point it at a
        // larger block of its own.
        std::vector<uint8_t> area(32768);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        ziz_test::finishes("the client's receive", [&] {
            *rc = comm_msg_recv(nullptr, &port_, &len, &buf, static_cast<uint32_t>(area.size()));
        });
        Bytes out;
        // The bytes are copied out before a block from the receive is released. On failure the
        // result stays empty.
        if (*rc == 0)
            out.assign(buf, buf + len);
        // A changed pointer means the library allocated the block, and this caller has to free it.
        // The vector's own area must not go to mem_free.
        if (buf != area.data())
            mem_free(nullptr, buf);
        return out;
    }
    // A failed receive gives an empty answer and a recorded failure, but the calling test runs on.
    // That is why callers assert the size before they read header fields.
    Bytes exchange(const Bytes& msg)
    {
        int32_t rc = -1;
        EXPECT_TRUE(send(msg));
        Bytes a = recv(&rc);
        EXPECT_EQ(rc, 0);
        return a;
    }

private:
    comm_port port_{};
    bool connected_ = false;
};

// Builds a bare 64-byte header with a body length of 0. The statement id -1 goes with requests
// that concern no statement, and what field20 means depends on the command: SET_SESS_ISO has its
// isolation level there.
Bytes simple_request(uint16_t cmd, int32_t stmt = -1, uint32_t field20 = 0)
{
    Bytes m(64, 0);
    msg_put_u32(m.data(), static_cast<uint32_t>(stmt));
    msg_put_u16(m.data() + MSG_HDR_CMD, cmd);
    msg_put_u32(m.data() + 20, field20);
    return m;
}

ziz_peer::Script base_script()
{
    ziz_peer::Script s;
    s.users = {{kPeerUser, kPeerPassword}};
    return s;
}

/* A peer started in-process for one test. */
struct RunningPeer {
    // ASSERT cannot be used in a constructor, so a failed start is reported here and kept in
    // started for the test to check before it connects.
    explicit RunningPeer(ziz_peer::Script s) : peer(std::move(s))
    {
        std::string error;
        started = peer.start(&error);
        EXPECT_TRUE(started) << error;
        EXPECT_NE(peer.port(), 0);
    }
    ziz_peer::Peer peer;
    bool started = false;
};

// STARTUP has to be answered before LOGIN is sent. The two count as the first two messages of the
// connection, which the scripts with drop_after and silent_from rely on. A failed ASSERT leaves
// this function alone, not the calling test.
void login_plain(Client& c)
{
    const Bytes st = c.exchange(protocol_fixture("startup_req_plain.hex"));
    ASSERT_GE(st.size(), 64u);
    ASSERT_EQ(msg_hdr_cmd(st.data()), MSG_ANS_STARTUP_OK);
    const Bytes lg = c.exchange(protocol_fixture("login_req_plain.hex"));
    ASSERT_GE(lg.size(), 64u);
    ASSERT_EQ(msg_hdr_cmd(lg.data()), MSG_ANS_LOGIN_OK);
}

TEST(Peer, LogsInAndServesSimpleCommands)
{
    RunningPeer r(base_script());
    ASSERT_TRUE(r.started);
    Client c(r.peer.port());
    ASSERT_TRUE(c.connected());
    login_plain(c);
    // The count is awaited because the peer keeps it on its own side of the socket, and the client
    // may have its answer before the number is up to date.
    ziz_test::await("the login to count", [&] { return r.peer.logins() == 1; });

    /* Statement ids count up per connection; the isolation request and the
       others are answered with return code 0 and logged. */
    const Bytes a1 = c.exchange(simple_request(CMD_STMT_ALLOCATE, -1, 1));
    const Bytes a2 = c.exchange(simple_request(CMD_STMT_ALLOCATE, -1, 1));
    ASSERT_EQ(a2.size(), 64u);
    EXPECT_EQ(msg_hdr_stmt_id(a1.data()), 1);
    EXPECT_EQ(msg_hdr_stmt_id(a2.data()), 2);
    // LOGOUT comes last in the list, yet the connection is still served: the unknown command below
    // gets its answer after it.
    for (uint16_t cmd : {CMD_STMT_FREE, CMD_CLOSE_STMT, CMD_COMMIT, CMD_ROLLBACK, CMD_ALIVE,
                         CMD_SET_SESS_ISO, CMD_LOGOUT}) {
        // Statement 2 is freed, and the rest go out with -1. The value 3 is sent with each command
        // but shows in the log for SET_SESS_ISO alone, as level=3.
        const Bytes a = c.exchange(simple_request(cmd, cmd == CMD_STMT_FREE ? 2 : -1, 3));
        ASSERT_EQ(a.size(), 64u) << cmd;
        EXPECT_EQ(msg_hdr_rcode(a.data()), 0) << cmd;
        EXPECT_EQ(msg_hdr_blen(a.data()), 0) << cmd;
    }
    /* A command the peer does not serve gets an error block. */
    const Bytes unknown = c.exchange(simple_request(CMD_XA));
    EXPECT_LT(msg_hdr_rcode(unknown.data()), 0);
    // An error answer is the 64-byte header, 16 bytes in front of the text, and the text without a
    // terminator. The redirect test below reads its text from offset 80 for the same reason.
    EXPECT_EQ(unknown.size(), 64u + 16u + std::strlen("Command not served by the test peer"));

    const auto lines = r.peer.log_lines();
    // The log is compared as a whole, so an extra line, a missing one or a change of order fails
    // the test as well as a changed field.
    const std::vector<std::string> want = {
        "conn=1 STARTUP release=1.0.0.0 compress=0 kex=0x0000 ukey=0 suites=1,0",
        "conn=1 LOGIN user=SYSDBA app=zqtest os_user=tester host=box1 iso=1 os_auth=0 standby=0 "
        "rw_separate=0 token=no protected=0",
        "conn=1 STMT_ALLOCATE stmt=-1 id=1",
        "conn=1 STMT_ALLOCATE stmt=-1 id=2",
        "conn=1 STMT_FREE stmt=2",
        "conn=1 CLOSE_STMT stmt=-1",
        "conn=1 COMMIT stmt=-1",
        "conn=1 ROLLBACK stmt=-1",
        "conn=1 ALIVE stmt=-1",
        "conn=1 SET_SESS_ISO stmt=-1 level=3",
        "conn=1 LOGOUT stmt=-1",
        "conn=1 UNKNOWN code=60",
    };
    EXPECT_EQ(lines, want);
}

TEST(Peer, DiffieHellmanAndMessageCipherOverTheWire)
{
    /* The golden server key pair makes the session key the shared secret
       of the golden files, which the client side sets up by hand. */
    ziz_peer::Script s = base_script();
    // Replaces the peer's choice of key pair with the golden one. With any other pair the session
    // key would differ from the one the recorded login fields were made with.
    s.dh_keys = [](uint8_t* priv, uint8_t* pub) {
        return ziz_peer::golden_server_keys(protocol_fixture("startup_ans_dh_p16.hex"), priv, pub);
    };
    {
        /* Diffie-Hellman without a message cipher: suite 1 login fields. */
        ziz_peer::Script dh = s;
        // The golden key pair comes from an answer recorded at protocol 16, and this part runs the
        // peer at the same protocol.
        dh.protocol = 16;
        RunningPeer r(dh);
        Client c(r.peer.port());
        ASSERT_TRUE(c.connected());
        const Bytes st = c.exchange(protocol_fixture("startup_req_dh_zlib.hex"));
        ASSERT_GE(st.size(), 64u);
        EXPECT_EQ(st[40], 1);
        // The recorded login is tied to the golden session key, so its acceptance shows that the
        // peer arrived at the same shared secret from its side.
        const Bytes lg = c.exchange(protocol_fixture("login_req_suite1.hex"));
        ASSERT_GE(lg.size(), 64u);
        EXPECT_EQ(msg_hdr_cmd(lg.data()), MSG_ANS_LOGIN_OK);
    }
    {
        /* A message cipher with a digest, CRC mode 2 and compression: the
           client port takes the same settings from the answer. */
        ziz_peer::Script mc = s;
        mc.cipher_id = 2052;
        mc.digest_id = 2304;
        mc.crc_mode = 2;
        mc.cpr_mode = 1;
        RunningPeer r(mc);
        Client c(r.peer.port());
        ASSERT_TRUE(c.connected());
        const Bytes st = c.exchange(protocol_fixture("startup_req_dh_zlib.hex"));
        ASSERT_GE(st.size(), 64u);
        ASSERT_EQ(st[41], 2);
        uint8_t xc[64];
        // The client's private key is simply the bytes 1 to 64. It has to be the partner of the
        // public key in the recorded STARTUP request, or the two sides would compute different
        // secrets.
        for (int i = 0; i < 64; ++i)
            xc[i] = static_cast<uint8_t>(i + 1);
        const Bytes req = protocol_fixture("startup_req_dh_zlib.hex");
        comm_port& p = c.port();
        // Combines the client's public key at offset 80 of the request, its private key and the
        // server's public key at offset 88 of the answer, and stores the result in the port.
        ASSERT_EQ(zq_dh_gen_common_key(req.data() + 80, xc, st.data() + 88, p.session_key), 1);
        // The settings go into the port after the STARTUP exchange, which travels unprotected, and
        // before the login, the first message under the cipher. They have to equal the ones
        // scripted for the peer above.
        p.cipher_id = 2052;
        p.digest_id = 2304;
        p.digest_len = 32;
        // The CRC is marked as pending and not as active because the login itself still goes
        // without a tail; the tails begin with the messages after it.
        p.crc_mode = COMM_CRC_PENDING;
        comm_port_set_msg_cpr(&p, COMM_CPR_ALL, 0);
        const Bytes lg = c.exchange(protocol_fixture("login_req_plain.hex"));
        ASSERT_GE(lg.size(), 64u);
        EXPECT_EQ(msg_hdr_cmd(lg.data()), MSG_ANS_LOGIN_OK);
        /* From here on with CRC tails both ways. */
        const Bytes a = c.exchange(simple_request(CMD_COMMIT));
        ASSERT_EQ(a.size(), 64u);
        EXPECT_EQ(msg_hdr_rcode(a.data()), 0);
        EXPECT_EQ(r.peer.logins(), 1u);
    }
}

TEST(Peer, ScriptedFaults)
{
    {
        /* Errors, a -613 redirect text and a SWITCH block on chosen
           requests; a late answer waits its time. */
        ziz_peer::Script s = base_script();
        s.server_mode = 2;
        // The fields are command, occurrence, act, code, text and delay. Occurrence 1 limits the
        // rule to the first COMMIT, and the second one below is served normally.
        s.rules.push_back({CMD_COMMIT, 1, ziz_peer::Rule::Act::Error, -613, "moved_127.0.0.1:5237", 0});
        s.rules.push_back({CMD_ROLLBACK, 0, ziz_peer::Rule::Act::Switch, 0, "10.1.1.1:5236", 0});
        s.rules.push_back({CMD_ALIVE, 0, ziz_peer::Rule::Act::Late, 0, "", 300});
        RunningPeer r(s);
        Client c(r.peer.port());
        login_plain(c);
        const Bytes e = c.exchange(simple_request(CMD_COMMIT));
        ASSERT_GE(e.size(), 80u);
        EXPECT_EQ(msg_hdr_rcode(e.data()), -613);
        EXPECT_EQ(std::string(e.begin() + 80, e.end()), "moved_127.0.0.1:5237");
        /* Only the first COMMIT. */
        EXPECT_EQ(msg_hdr_rcode(c.exchange(simple_request(CMD_COMMIT)).data()), 0);

        const Bytes sw = c.exchange(simple_request(CMD_ROLLBACK));
        ASSERT_GE(sw.size(), 64u);
        // The header gives the offset of the block at 16 and the server mode at 14, here the 2
        // scripted above. The block is a length and the word SWITCH, then a length and the target:
        // 4 + 6 + 4 + 13 = 27 bytes, so the whole answer has 91.
        const uint16_t at = msg_get_u16(sw.data() + 16);
        EXPECT_EQ(msg_get_u16(sw.data() + 14), 2);
        ASSERT_EQ(at, 64);
        ASSERT_EQ(sw.size(), 64u + 4 + 6 + 4 + 13);
        EXPECT_EQ(msg_get_u32(sw.data() + at), 6u);
        EXPECT_EQ(std::string(sw.begin() + at + 4, sw.begin() + at + 10), "SWITCH");
        EXPECT_EQ(msg_get_u32(sw.data() + at + 10), 13u);
        EXPECT_EQ(std::string(sw.begin() + at + 14, sw.end()), "10.1.1.1:5236");

        const uint64_t t0 = now_ms();
        c.exchange(simple_request(CMD_ALIVE));
        // Just a lower bound is checked. An upper one would fail now and then on a busy machine.
        EXPECT_GE(now_ms() - t0, 300u);
    }
    {
        /* The connection goes after two answered messages. */
        ziz_peer::Script s = base_script();
        // STARTUP and LOGIN use up the two answers, so the login succeeds and the COMMIT is the
        // message that finds the connection gone.
        s.drop_after = 2;
        RunningPeer r(s);
        Client c(r.peer.port());
        login_plain(c);
        ASSERT_TRUE(c.send(simple_request(CMD_COMMIT)));
        // Starts at 0, the success value, so the check below passes only if the receive really
        // stored a failure.
        int32_t rc = 0;
        c.recv(&rc);
        EXPECT_EQ(rc, COMM_ERR_NET);
    }
    {
        /* Silence from the third message: the client's receive times out
           while the connection stays open. */
        ziz_peer::Script s = base_script();
        s.silent_from = 3;
        RunningPeer r(s);
        Client c(r.peer.port());
        login_plain(c);
        // The limit of 300 ms is set after the login, so that it governs this one wait and cannot
        // make a slow login fail.
        c.port().vio.ops.settimeout(&c.port().vio, COMM_VIO_TIMEOUT_RECV, 300);
        ASSERT_TRUE(c.send(simple_request(CMD_COMMIT)));
        const uint64_t t0 = now_ms();
        int32_t rc = 0;
        c.recv(&rc);
        EXPECT_EQ(rc, COMM_ERR_NET);
        // 250 and not 300 leaves some slack for timer rounding, while still ruling out a receive
        // that gave up at once.
        EXPECT_GE(now_ms() - t0, 250u);
        // The return code is the same COMM_ERR_NET that a dropped connection gives. The error
        // number is what tells a timeout from a closed connection.
        EXPECT_EQ(c.port().err_no, ETIMEDOUT);
        ziz_test::await("the silent COMMIT in the log", [&] {
            const auto l = r.peer.log_lines();
            return !l.empty() && l.back() == "conn=1 COMMIT silent";
        });
    }
    {
        /* The first connection is reset; the next one is served. */
        ziz_peer::Script s = base_script();
        s.refuse_connections = 1;
        RunningPeer r(s);
        {
            Client c(r.peer.port());
            // The reset can reach the client while it connects, while it sends or while it waits.
            // The failure code is checked if the first two got through; otherwise the refusal has
            // already shown itself.
            if (c.connected() && c.send(protocol_fixture("startup_req_plain.hex"))) {
                int32_t rc = 0;
                c.recv(&rc);
                EXPECT_EQ(rc, COMM_ERR_NET);
            }
        }
        Client c2(r.peer.port());
        ASSERT_TRUE(c2.connected());
        login_plain(c2);
        // The refused connection is counted and numbered too, so the one that is served is the
        // second.
        EXPECT_EQ(r.peer.connections(), 2u);
        EXPECT_EQ(r.peer.log_lines().front(), "conn=1 refused");
    }
}

TEST(Peer, LogsToAFileAndACallback)
{
    ziz_test::TempDir dir;
    ziz_peer::Script s = base_script();
    s.log_path = dir.file("peer.log");
    // The list and its lock are declared outside the block that holds the peer, because the
    // callback refers to both and must not outlive them.
    std::vector<std::string> seen;
    std::mutex seen_lock;
    s.on_log = [&](const std::string& line) {
        // The lines are produced by the peer while the test runs, possibly on another thread, so
        // access to the list is locked here and when it is read at the end.
        std::lock_guard<std::mutex> g(seen_lock);
        seen.push_back(line);
    };
    {
        // The peer lives in this inner block so that it has stopped before the file is read and
        // its lines are complete.
        RunningPeer r(s);
        Client c(r.peer.port());
        login_plain(c);
        const Bytes a = c.exchange(simple_request(CMD_LOGOUT));
        EXPECT_EQ(a.size(), 64u);
    }
    const std::string text = ziz_test::read_file(s.log_path);
    EXPECT_EQ(text,
              "conn=1 STARTUP release=1.0.0.0 compress=0 kex=0x0000 ukey=0 suites=1,0\n"
              "conn=1 LOGIN user=SYSDBA app=zqtest os_user=tester host=box1 iso=1 os_auth=0 "
              "standby=0 rw_separate=0 token=no protected=0\n"
              "conn=1 LOGOUT stmt=-1\n");
    // The password must not reach the log, in whatever line it might turn up.
    EXPECT_EQ(text.find(kPeerPassword), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(s.log_path.c_str(), &st), 0);
    // The log file is to be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::lock_guard<std::mutex> g(seen_lock);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Peer, StopsWithClientsConnected)
{
    ziz_peer::Script s = base_script();
    // With silence from the first message on, the client is still waiting for an answer when the
    // peer is stopped, the case in which a stop could hang.
    s.silent_from = 1;
    // Held by pointer so that the peer can be destroyed in the middle of the test while the client
    // stays connected.
    auto r = std::make_unique<RunningPeer>(s);
    Client c(r->peer.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(protocol_fixture("startup_req_plain.hex")));
    // The log line proves that the peer has taken the message. Without the wait, the stop could
    // come before the connection was being served.
    ziz_test::await("the STARTUP in the log", [&] { return r->peer.log_lines().size() == 1; });
    ziz_test::finishes("the peer's stop", [&] { r.reset(); });
    int32_t rc = 0;
    // Stopping has to close the client's connection, so the receive fails instead of waiting on.
    c.recv(&rc);
    EXPECT_EQ(rc, COMM_ERR_NET);
}

TEST(Peer, RunsAsAChildProgram)
{
    // The options are passed as KEY=VALUE arguments, the form that apply_option takes in the tests
    // below. The port is read back from the child, since the test does not choose one.
    ziz_test::PeerChild child(ZIZ_ZQPEER, {"user=SYSDBA:Secret#2026", "protocol=16", "mode=1"});
    ASSERT_NE(child.port(), 0);
    {
        Client c(child.port());
        ASSERT_TRUE(c.connected());
        login_plain(c);
    }
    EXPECT_EQ(child.stop(), 0);
    /* Gone with its pid: nothing listens on the port any more. */
    Client late(child.port());
    EXPECT_FALSE(late.connected());

    /* A bad option ends the program before it prints a port. */
    int status = -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The complaint about the bad option is expected, so it is kept out of the test's output.
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        execl(ZIZ_ZQPEER, ZIZ_ZQPEER, "protocol=x", static_cast<char*>(nullptr));
        // Reached if the program could not be started. 127 differs from the expected 2, so that
        // case cannot pass for a refused option, and _exit keeps the forked copy from running the
        // test program's exit handlers.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(ziz_test::wait_child(pid, &status, "zqpeer with a bad option"), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

/* --help prints the usage with every option on standard output and
   ends at once; a bad option names the way to it. */
TEST(Peer, HelpListsTheOptions)
{
    std::string out;
    ziz_test::finishes("zqpeer --help", [&] { out = ziz_test::run_command(std::string(ZIZ_ZQPEER) + " --help"); });
    // A search with rfind limited to position 0 tests whether the text begins with the usage line.
    EXPECT_EQ(out.rfind("usage: zqpeer [KEY=VALUE]...\n", 0), 0u) << out;
    for (const char* line : {"  user=NAME:PASSWORD ", "  status=N ", "  sql_db=FILE ", "  protocol=N ",
                             "  rule=CMD:NTH:ACT ", "  log=FILE|- ", "  log_hex=CMD "})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    /* Every key listed is one the options take. */
    size_t listed = 0;
    // Option lines are indented by two spaces. The key starts 3 characters after the newline and
    // runs to the next equals sign, so a line "  user=NAME" gives user.
    for (size_t at = out.find("\n  "); at != std::string::npos; at = out.find("\n  ", at + 1)) {
        const size_t eq = out.find('=', at);
        const std::string key = out.substr(at + 3, eq - at - 3);
        // An indented line that only continues a description has blanks or a quote before the next
        // equals sign, and is skipped as no option.
        if (key.find(' ') != std::string::npos || key.find('"') != std::string::npos)
            continue;
        ziz_peer::Script s;
        std::string error;
        // The value is left empty, so many options will refuse it. What counts is that the message
        // is not the one for an unknown option.
        ziz_peer::apply_option(key + "=", &s, &error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << key;
        ++listed;
    }
    // Makes sure that the loop really found the options; with a changed layout it might match
    // nothing and still pass.
    EXPECT_GT(listed, 60u);

    /* The commands a rule, an answer file or a hex log names, each by
       number and name, and the numbers of the server modes, states and
       protections, which are found nowhere else but in the sources. */
    const struct {
        unsigned code;
        const char* name;
    } commands[] = {
        {1, "LOGIN"}, {2, "LOGOUT"}, {3, "STMT_ALLOCATE"}, {4, "STMT_FREE"}, {5, "PREPARE"},
        {6, "EXECUTE"}, {7, "FETCH"}, {8, "COMMIT"}, {9, "ROLLBACK"}, {13, "EXECUTE2"},
        {14, "PUT_DATA"}, {15, "GET_DATA"}, {17, "CLOSE_STMT"}, {21, "EXPLAIN"},
        {23, "CHECK_TAB_FAST_INS"}, {24, "GET_DATA_ARR"}, {25, "CHG_PASSWD"}, {26, "PUT_DATA2"},
        {27, "CURSOR_SET_NAME"}, {29, "GET_LOB_LEN"}, {30, "SET_LOB_DATA"}, {31, "LOB_TRUNCATE"},
        {32, "GET_LOB_DATA"}, {44, "MORE_RESULT"}, {52, "SET_SESS_ISO"},
        {53, "FLDR_GET_TABLE_INFO"}, {55, "FLDR_INSERT"}, {56, "FLDR_CLR"}, {57, "CLEAR_BLOB"},
        {62, "FLDR_LOB_PUT"}, {63, "FLDR_LOB_PUT2"}, {64, "FLDR_INTERVAL"}, {65, "RIO"},
        {70, "ALIVE"}, {71, "GET_TABLE_TS"}, {80, "FE_GET_KEY"}, {90, "PRE_EXEC"},
        {91, "PREPARE_EXECUTE"}, {93, "EXEC_DIRECT2"}, {111, "FLDR_SET2"},
        {112, "FLDR_GET_TABLE_MPP_INFO"}, {113, "FLDR_FRESH_IDENTITY"}, {118, "FLDR_SET_HUGE_SUB"},
        {120, "FLDR_GET_COL_INFO"}, {121, "FLDR_COL_FUN_INFO"}, {122, "FLDR_GET_INDEX_INFO"},
        {124, "FLDR_NSET"}, {125, "FLDR_NSET_HUGE_SUB"}, {130, "SET_SUBSCRIBE_LOG"},
        {131, "CLEAR_SUBSCRIBE"}, {132, "GET_SUBSCRIBE_ORDERLY"}, {133, "GET_SUBSCRIBE_SINGLELY"},
        {200, "STARTUP"},
    };
    const size_t section = out.find("\ncommands");
    ASSERT_NE(section, std::string::npos) << out;
    // The section runs from its heading to the next blank line. The search starts one character in
    // so that it moves past the newline the section begins with.
    const std::string listing = out.substr(section, out.find("\n\n", section + 1) - section);
    size_t pairs = 0;
    for (const auto& c : commands) {
        // The leading blank keeps a number from matching the end of a longer one, as 3 would in
        // 113.
        const std::string pair = " " + std::to_string(c.code) + " " + c.name;
        const size_t at = listing.find(pair);
        EXPECT_NE(at, std::string::npos) << pair;
        if (at == std::string::npos)
            continue;
        // The name has to end here, so a listed name that merely begins with the expected one is
        // not accepted.
        const char after = at + pair.size() < listing.size() ? listing[at + pair.size()] : '\n';
        EXPECT_TRUE(after == ' ' || after == '\n') << pair;
        ++pairs;
    }
    /* The listing holds those and nothing else: no number without its name. */
    size_t numbers = 0;
    // Counts digits that follow a blank, which is once for each number: in " 13 EXECUTE2" the 1
    // counts, while the 3 and the 2 follow other characters. A total equal to the pairs found
    // means no further command is listed.
    for (size_t i = 1; i < listing.size(); ++i)
        numbers += std::isdigit(static_cast<unsigned char>(listing[i])) != 0 && listing[i - 1] == ' ';
    EXPECT_EQ(numbers, pairs) << listing;
    /* Phrases may be broken over lines. */
    std::string flat;
    // Turns each run of whitespace into one blank and drops any at the start, so that a phrase is
    // found even where a line break splits it.
    for (char ch : out)
        if (!std::isspace(static_cast<unsigned char>(ch)) || (!flat.empty() && flat.back() != ' '))
            flat += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
    for (const char* words : {"0 single", "1 primary", "2 standby", "3 mount", "4 open", "5 suspend",
                              "0 none, 1 TLS with client certificates", "3 TLCP",
                              "4 TLS without client certificates", "$ZQ_HOME/bin/server_ssl",
                              "server_gmssl", "server-cert.pem", "server-key.pem", "ca-cert.pem",
                              "tests/support/tls_certs.sh"})
        EXPECT_NE(flat.find(words), std::string::npos) << words;
    /* The script it names to make a test set is where it says. */
    EXPECT_EQ(access((std::string(ZIZ_SOURCE_ROOT) + "/tests/support/tls_certs.sh").c_str(), R_OK), 0);
    std::string err;
    ziz_test::finishes("zqpeer with an unknown option", [&] {
        // The order of the redirections matters: standard error goes to the pipe first, and then
        // standard output alone is discarded, so the text read back is the error message.
        err = ziz_test::run_command(std::string(ZIZ_ZQPEER) + " --nothing 2>&1 >/dev/null");
    });
    EXPECT_EQ(err, "zqpeer: unknown option: --nothing (zqpeer --help lists the options)");
}

/* A command is given by number (0: any) or by name in any case, to rule=,
   answer= and log_hex= alike; a name the peer does not know is refused
   with what was wrong. */
TEST(PeerScript, CommandsByNameOrNumber)
{
    const std::string fixture = std::string(ZIZ_FIXTURES) + "/protocol/login_ans_ok_p21.hex";
    // The refused names cover one cut short, one with a character too many and an empty one. Of
    // the numbers, 999 has no name and is still accepted, while 70000 does not fit the 16-bit
    // command field. 0x0d is 13, the same as EXECUTE2.
    const struct {
        std::string option;
        uint16_t cmd;         /* the rule's or hex log's command */
        std::string refusal;  /* empty: accepted */
    } cases[] = {
        {"rule=FETCH:1:silent", 7, ""},
        {"rule=fetch:1:silent", 7, ""},
        {"rule=7:1:silent", 7, ""},
        {"rule=0:1:silent", 0, ""},
        {"rule=Startup:2:drop", 200, ""},
        {"rule=PREPARE_EXECUTE:0:error:-2106:bad", 91, ""},
        {"rule=999:1:silent", 999, ""},
        {"answer=GET_LOB_DATA:1:" + fixture, 32, ""},
        {"log_hex=EXECUTE2", 13, ""},
        {"log_hex=0x0d", 13, ""},
        {"rule=FETC:1:silent", 0, "bad value for rule: FETC:1:silent: no command is named FETC"},
        {"rule=FETCH_:1:silent", 0, "bad value for rule: FETCH_:1:silent: no command is named FETCH_"},
        {"rule=70000:1:silent", 0, "bad value for rule: 70000:1:silent: no command has the number 70000"},
        {"rule=:1:silent", 0, "bad value for rule: :1:silent: no command is named "},
        {"rule=FETCH:1:bogus", 0,
         "bad value for rule: FETCH:1:bogus: the act is error:CODE[:TEXT], switch:TARGET, late:MS, "
         "silent or drop"},
        {"answer=LOB:1:" + fixture, 0,
         "bad value for answer: LOB:1:" + fixture + ": no command is named LOB"},
        {"log_hex=SELECT", 0, "bad value for log_hex: SELECT: no command is named SELECT"},
        {"rule=FETCH:x:silent", 0, "bad value for rule: FETCH:x:silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ziz_peer::Script s;
        std::string error;
        const bool ok = ziz_peer::apply_option(c.option, &s, &error);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.refusal);
            // A refused option must leave the script as it was, with neither a rule nor a hex
            // command half entered.
            EXPECT_TRUE(s.rules.empty());
            EXPECT_TRUE(s.hex_cmds.empty());
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // log_hex fills a list of commands of its own. rule= and answer= both end up as one entry
        // in rules, which is why the check after this serves both.
        if (c.option.rfind("log_hex=", 0) == 0) {
            EXPECT_EQ(s.hex_cmds, std::vector<uint16_t>{c.cmd});
            continue;
        }
        ASSERT_EQ(s.rules.size(), 1u);
        EXPECT_EQ(s.rules[0].cmd, c.cmd);
    }
    /* The name gives the very rule the number gives. */
    ziz_peer::Script by_name;
    ziz_peer::Script by_number;
    std::string error;
    // The text after the code is moved:here. It may hold colons itself, so the option must not be
    // split any further there.
    ASSERT_TRUE(ziz_peer::apply_option("rule=COMMIT:2:error:-613:moved:here", &by_name, &error));
    ASSERT_TRUE(ziz_peer::apply_option("rule=8:2:error:-613:moved:here", &by_number, &error));
    ASSERT_EQ(by_name.rules.size(), 1u);
    ASSERT_EQ(by_number.rules.size(), 1u);
    const ziz_peer::Rule& a = by_name.rules[0];
    const ziz_peer::Rule& b = by_number.rules[0];
    // Compares the six fields as one tuple. A field added to Rule has to be added here as well to
    // be covered.
    EXPECT_EQ(std::tie(a.cmd, a.nth, a.act, a.code, a.text, a.ms),
              std::tie(b.cmd, b.nth, b.act, b.code, b.text, b.ms));
}

/* rule=FETCH:1:silent plays on the wire what rule=7:1:silent plays: the
   first FETCH of a connection goes unanswered, the second is served; the
   log names the command. */
TEST(Peer, RuleByNameActsAsByNumber)
{
    std::vector<std::vector<std::string>> logs;
    for (const char* option : {"rule=7:1:silent", "rule=FETCH:1:silent", "rule=fetch:1:silent"}) {
        SCOPED_TRACE(option);
        ziz_peer::Script s = base_script();
        std::string error;
        ASSERT_TRUE(ziz_peer::apply_option(option, &s, &error)) << error;
        RunningPeer r(s);
        Client c(r.peer.port());
        login_plain(c);
        ASSERT_TRUE(c.send(simple_request(CMD_FETCH, 1)));
        // STARTUP, LOGIN and the silent FETCH make three lines, so index 2 is safe to read after
        // this wait. No answer comes that could be waited for instead.
        ziz_test::await("the first FETCH in the log", [&] { return r.peer.log_lines().size() >= 3; });
        EXPECT_EQ(r.peer.log_lines()[2], "conn=1 FETCH silent");
        const Bytes second = c.exchange(simple_request(CMD_FETCH, 1));
        ASSERT_GE(second.size(), 64u);
        /* The answer that arrives is the second one's: the first never comes. */
        int32_t rc = 0;
        // The second FETCH has been answered, so nothing more should arrive. A short limit is
        // enough to show that the first answer was withheld and not merely late.
        c.port().vio.ops.settimeout(&c.port().vio, COMM_VIO_TIMEOUT_RECV, 200);
        c.recv(&rc);
        EXPECT_EQ(rc, COMM_ERR_NET);
        logs.push_back(r.peer.log_lines());
        ASSERT_EQ(logs.back().size(), 4u);
        EXPECT_NE(logs.back()[3].find("CMD_FETCH"), std::string::npos) << logs.back()[3];
    }
    // The first run uses the number, and the runs with the name in upper and lower case must leave
    // the same log line for line.
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(logs[2], logs[0]);
}

TEST(PeerScript, Options)
{
    // One script collects all the options, so the checks below also show that a later option does
    // not disturb an earlier one.
    ziz_peer::Script s;
    std::string error;
    for (const char* o : {"user=A:p:w", "rw=10.0.0.2:5237", "rule=8:2:error:-613:x_1:2",
                          "rule=9:0:switch:h:1", "rule=70:1:late:50", "compress=2:1",
                          "tls=4:3", "suite=-1", "cipher=0x804", "startup_refuse=-2000:2:busy",
                          "dt_format=2:YYYY-MM-DD HH24:MI:SS", "compatible_mode=2",
                          "session_id=0x1122334455667788"})
        EXPECT_TRUE(ziz_peer::apply_option(o, &s, &error)) << o << ": " << error;
    ASSERT_EQ(s.users.size(), 1u);
    // The user option is split at its first colon, so a password may contain colons.
    EXPECT_EQ(s.users[0].second, "p:w");
    EXPECT_TRUE(s.rw_partner);
    EXPECT_EQ(s.rw_addr, "10.0.0.2");
    EXPECT_EQ(s.rw_port, 5237u);
    ASSERT_EQ(s.rules.size(), 3u);
    EXPECT_EQ(s.rules[0].code, -613);
    // The text keeps its colon here too, while the rules stay in the order in which they were
    // given.
    EXPECT_EQ(s.rules[0].text, "x_1:2");
    EXPECT_EQ(s.rules[1].text, "h:1");
    EXPECT_EQ(s.rules[2].ms, 50u);
    EXPECT_EQ(s.cpr_mode, 2u);
    EXPECT_EQ(s.cpr_alg, 1);
    EXPECT_EQ(s.tls_mode, 4u);
    EXPECT_EQ(s.tls_option, 3);
    EXPECT_EQ(s.suite, -1);
    // The option was written in hexadecimal: 0x804 is 2052.
    EXPECT_EQ(s.cipher_id, 2052);
    EXPECT_EQ(s.startup_refuse_text, "busy");
    EXPECT_EQ(s.dt_formats[2], "YYYY-MM-DD HH24:MI:SS");
    EXPECT_EQ(s.compatible, (std::vector<uint32_t>{2}));
    // The value needs all 64 bits of the field, so it would show a number read into a smaller
    // type.
    EXPECT_EQ(s.session_id, 0x1122334455667788ull);
    // These are refused for different reasons, among them numbers out of range, a missing user
    // name, an address without a port and an option without an equals sign. The negative session
    // id is refused although suite accepts -1.
    for (const char* o : {"protocol=x", "crc=3", "suite=2", "nokey=1", "rule=8:1:bogus",
                          "user=:x", "rw=nohost", "startup_refuse=0:0:x", "mode", "kex=2",
                          "dt_format=5:x", "session_id=-1"})
        EXPECT_FALSE(ziz_peer::apply_option(o, &s, &error)) << o;
}

}  // namespace
