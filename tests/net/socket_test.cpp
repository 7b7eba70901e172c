// TCP and Unix-domain connects and the socket operations, against loopback
// listeners, with failures injected through the system-call table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/comm_port.h"
#include "net/vio_socket.h"
#include "os/os_memory.h"
#include "log_capture.h"
#include "net_fixture.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using net_test::Listener;
using ziz_test::ScopedSeam;

// The value starts at -1 and the result of getsockopt is not looked at, so an option that cannot
// be read shows up as -1. None of the comparisons below expects -1, so a failed read cannot pass
// for a match.
int int_option(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}

TEST(NetTcpConnect, ConnectedSocketCarriesItsOptions)
{
    Listener listener;
    comm_port port;
    // The 9 counts seconds: it comes back below as TCP_USER_TIMEOUT, which the kernel keeps in
    // milliseconds, so 9 * 1000 = 9000.
    comm_port_init_with_ack_timeout(&port, 9);
    // Stale values are planted in the time-outs and the error fields, so that the zeros checked
    // after the connect prove that the connect cleared them.
    port.send_timeout = 77;
    port.recv_timeout = 88;
    strcpy(port.err_text, "old");
    port.err_no = 5;
    ASSERT_EQ(comm_inet_server_connect_port(nullptr, &port, "127.0.0.1", listener.port(), 1, 0,
                                            nullptr),
              1)
        << port.err_text;
    const int server = listener.accept_one();
    // The descriptor is copied now because the disconnect sets port.vio.fd to 0, and the last
    // check needs the old number to ask the kernel about it.
    const int fd = static_cast<int>(port.vio.fd);
    EXPECT_GT(fd, 2);
    EXPECT_EQ(port.vio.fd_copy, port.vio.fd);
    EXPECT_STREQ(port.server_name, "127.0.0.1");
    EXPECT_EQ(port.server_port, listener.port());
    // A successful connect clears the time-out settings and the errors.
    EXPECT_EQ(port.send_timeout, 0u);
    EXPECT_EQ(port.recv_timeout, 0u);
    EXPECT_EQ(port.err_no, 0);
    EXPECT_STREQ(port.err_text, "");
    // The connect time-out became the socket's send time-out.
    EXPECT_EQ(port.vio.sock_send_timeout, 5000u);

    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    // Linger switched on with 0 seconds makes a close drop unsent data and reset the connection.
    // viosocket_reset_linger below turns that off on the same socket, so it has to run before the
    // disconnect.
    linger l{};
    socklen_t length = sizeof l;
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 9000);

    EXPECT_EQ(viosocket_reset_linger(&port.vio), 0);
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length);
    EXPECT_EQ(l.l_onoff, 0);

    EXPECT_EQ(comm_server_disconnect_port(&port), 1);
    EXPECT_EQ(port.vio.type, COMM_VIO_CLOSED);
    EXPECT_EQ(port.vio.fd, 0);
    // F_GETFD fails on a number that is not open. The check must come straight after the
    // disconnect: a descriptor opened in between could be given the same number and make the
    // closed socket look open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the socket is closed";
    close(server);
}

// An empty host and port 0 go to 127.0.0.1 port 5236, both recorded in the
// port; a refused connect leaves 2003 with that host and port.
TEST(NetTcpConnect, DefaultServerAndRefusedPort)
{
    ScopedSeam seam;
    std::string node, service;
    seam.replace<&ziz_sys_table::getaddrinfo>(
        [&](const char* n, const char* s, const addrinfo* hints, addrinfo** out) {
            node = n;
            service = s;
            EXPECT_EQ(hints->ai_flags, AI_NUMERICSERV);
            EXPECT_EQ(hints->ai_family, AF_UNSPEC);
            EXPECT_EQ(hints->ai_socktype, SOCK_STREAM);
            return seam.real<&ziz_sys_table::getaddrinfo>()(n, s, hints, out);
        });
    std::string target;
    seam.replace<&ziz_sys_table::connect>([&](int, const sockaddr* a, socklen_t) {
        char text[64];
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(a);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        target = std::string(text) + ":" + std::to_string(ntohs(in4->sin_port));
        errno = ECONNREFUSED;
        return -1;
    });
    seam.count<&ziz_sys_table::close>();
    for (const char* host : {static_cast<const char*>(nullptr), ""}) {
        comm_port port;
        comm_port_init(&port);
        EXPECT_EQ(comm_inet_server_connect_port(nullptr, &port, host, 0, 0, 0, nullptr), 0);
        EXPECT_EQ(node, "127.0.0.1");
        EXPECT_EQ(service, "5236");
        EXPECT_EQ(target, "127.0.0.1:5236");
        EXPECT_STREQ(port.server_name, "127.0.0.1");
        EXPECT_EQ(port.server_port, 5236);
        EXPECT_EQ(port.err_no, 2003);
        EXPECT_STREQ(port.err_text,
                     "Can't connect to ZQ server on '127.0.0.1' port(5236) errno(111)");
        // The failed attempt's socket is closed and the port with it.
        EXPECT_EQ(port.vio.type, COMM_VIO_CLOSED);
        EXPECT_EQ(port.vio.fd, 0);
    }
    EXPECT_EQ(seam.calls<&ziz_sys_table::close>(), 2);
}

TEST(NetTcpConnect, RealRefusalAndLookupAndSocketFailures)
{
    // A port nobody listens on: bind one, then close it.
    uint16_t free_port = 0;
    {
        Listener gone;
        free_port = gone.port();
    }
    comm_port port;
    comm_port_init(&port);
    {
        ziz_test::LogCapture log;
        EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", free_port), 0);
        EXPECT_EQ(port.err_no, 2003);
        const std::string text = "Can't connect to ZQ server on '127.0.0.1' port(" +
                                 std::to_string(free_port) + ") errno(111)";
        EXPECT_EQ(std::string(port.err_text), text);
        EXPECT_EQ(log.lines_with(text).size(), 1u) << "the ERROR event of a logged connect";
    }

    ScopedSeam seam;
    // The replaced lookup fails without touching its output pointer, so the connect has to give up
    // on the return code alone and must not walk or free a result list.
    seam.replace<&ziz_sys_table::getaddrinfo>(
        [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    seam.count<&ziz_sys_table::socket>();
    comm_port_init(&port);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "no.such.host", 1), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 0);
    EXPECT_EQ(port.vio.type, COMM_VIO_TCP) << "no socket was made, none closed";

    // Putting the real lookup back is what lets the next connect get as far as socket(). That call
    // then fails with EMFILE, 24 on Linux, which gives code 2004 and the 24 in the text.
    seam.restore();
    seam.fail<&ziz_sys_table::socket>(EMFILE);
    comm_port_init(&port);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", 1), 0);
    EXPECT_EQ(port.err_no, 2004);
    EXPECT_STREQ(port.err_text, "Can't create TCP/IP socket (24)");
}

// EINTR repeats the connect at once; EINPROGRESS is retried at most five
// more times, and only under bit 0 of the retry flag.
TEST(NetTcpConnect, InterruptedAndInProgressConnects)
{
    Listener listener;
    struct Case {
        int error;
        int failures;        // connects that fail with the error before the real one
        uint32_t retry_flag;
        int32_t connected;
        long connect_calls;
        const char* event;   // the INFO event of the EINPROGRESS outcome
    };
    // With bit 0 set there is one first attempt and up to five repeats. Five failures leave the
    // sixth call to connect; six failures use up the six calls and the connect fails. Flag 2 has
    // bit 0 clear, so EINPROGRESS ends after one call. EINTR needs no flag.
    const Case cases[] = {
        {EINTR, 3, 0, 1, 4, ""},
        {EINPROGRESS, 1, 0, 0, 1, ""},
        {EINPROGRESS, 2, 1, 1, 3, "connection success with EINPROGRESS. hndl["},
        {EINPROGRESS, 5, 1, 1, 6, "connection success with EINPROGRESS. hndl["},
        {EINPROGRESS, 6, 1, 0, 6, "connection fail because EINPROGRESS. hndl["},
        {EINPROGRESS, 6, 2, 0, 1, ""},
    };
    for (const Case& c : cases) {
        ScopedSeam seam;
        ziz_test::LogCapture log;
        // The first c.failures calls fail with the error and later ones reach the listener. The
        // seam is made anew for each case, so the call counts start at zero.
        seam.fail<&ziz_sys_table::connect>(c.error, 0, c.failures);
        comm_port port;
        comm_port_init(&port);
        EXPECT_EQ(comm_inet_server_connect_port(nullptr, &port, "127.0.0.1", listener.port(), 0,
                                                c.retry_flag, nullptr),
                  c.connected)
            << c.error << " x" << c.failures << " flag " << c.retry_flag;
        EXPECT_EQ(seam.calls<&ziz_sys_table::connect>(), c.connect_calls);
        const std::vector<std::string> events = log.lines_with("zq_connect_async");
        if (c.event[0] == '\0') {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_NE(events[0].find(c.event), std::string::npos) << events[0];
            const std::string retries = "n_retry[" + std::to_string(std::min(c.failures, 5)) + "]";
            EXPECT_NE(events[0].find(retries), std::string::npos) << events[0];
        }
        // A successful case leaves a connection waiting in the listener, which the next cases
        // share. It is accepted and closed here so that a later accept cannot pick up an earlier
        // case's connection.
        if (c.connected == 1) {
            close(listener.accept_one());
            comm_server_disconnect_port(&port);
        } else {
            EXPECT_EQ(port.err_no, 2003);
        }
    }
}

// A connect interrupted after the kernel has already connected the socket:
// the repeat finds it connected, which is success, not a failure.
TEST(NetTcpConnect, RepeatAfterEintrFindsTheSocketConnected)
{
    Listener listener;
    ScopedSeam seam;
    int calls = 0;
    // The real connect runs first, so the socket is truly connected when the first call reports
    // EINTR. The repeat then gets EISCONN from the kernel. If the code took that for an error, it
    // would drop a working connection.
    seam.replace<&ziz_sys_table::connect>([&](int fd, const sockaddr* a, socklen_t n) {
        const int rc = seam.real<&ziz_sys_table::connect>()(fd, a, n);
        if (++calls == 1 && rc == 0) {
            errno = EINTR;
            return -1;
        }
        return rc;
    });
    comm_port port;
    comm_port_init(&port);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", listener.port()), 1)
        << port.err_text;
    EXPECT_EQ(calls, 2);
    close(listener.accept_one());
    comm_server_disconnect_port(&port);
}

// A connect_timeout of 0 selects another path: the EINTR that is repeated when the setting of
// comm_port_init is kept is final here, so one interrupted call already fails the connect.
TEST(NetTcpConnect, WithoutAConnectTimeOutOnePlainConnect)
{
    Listener listener;
    ScopedSeam seam;
    seam.fail<&ziz_sys_table::connect>(EINTR, 0, 1);
    seam.count<&ziz_sys_table::setsockopt>();
    comm_port port;
    comm_port_init(&port);
    port.connect_timeout = 0;
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", listener.port()), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::connect>(), 1);
    EXPECT_EQ(seam.calls<&ziz_sys_table::setsockopt>(), 0) << "no send time-out was set";
}

// With the standard descriptors closed, the connection still ends up above
// 2, and the descriptors set aside on the way are closed afterwards. Run
// in a child, whose descriptors 0 to 2 may be closed.
TEST(NetTcpConnect, StandardDescriptorsAreSetAside)
{
    Listener listener;
    // The child cannot report through gtest with its output descriptors closed, so its exit code
    // carries the verdict: 10 for a failed connect, 11 for a descriptor of 2 or less, 12 to 14 for
    // a standard descriptor left open. It leaves with _exit, which skips the exit handlers and
    // buffered output inherited from the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        close(1);
        close(2);
        comm_port port;
        comm_port_init(&port);
        if (comm_server_connect_port(nullptr, &port, "127.0.0.1", listener.port()) != 1)
            _exit(10);
        if (port.vio.fd <= 2)
            _exit(11);
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                _exit(12 + fd);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(child, &status, "the connect with closed descriptors"), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(listener.accept_one());
}

// A link-local server without a zone is tried with each zone id of the
// adapter in turn; the one that answered stays in the server name.
TEST(NetTcpConnect, LinkLocalServerTriedWithEachZoneId)
{
    Listener listener;
    comm_zid_adapt adapter;
    memset(&adapter, 0, sizeof adapter);
    ASSERT_EQ(os_mutex2_create(&adapter.mutex), 1);
    adapter.n_zid = 2;
    strcpy(adapter.zid[0], "eth9");
    strcpy(adapter.zid[1], "lo");

    ScopedSeam seam;
    std::vector<std::string> looked_up;
    seam.replace<&ziz_sys_table::getaddrinfo>(
        [&](const char* n, const char* s, const addrinfo* hints, addrinfo** out) {
            looked_up.emplace_back(n);
            // Every zone leads to the loopback listener here.
            return seam.real<&ziz_sys_table::getaddrinfo>()("127.0.0.1", s, hints, out);
        });
    // The first connect alone fails, which makes eth9 the zone without an answer and lo the one
    // that works. The socket count of 2 shows that the second zone gets a socket of its own.
    seam.fail<&ziz_sys_table::connect>(ENETUNREACH, 0, 1);
    seam.count<&ziz_sys_table::socket>();
    comm_port port;
    comm_port_init(&port);
    ASSERT_EQ(comm_server_connect_port_inner(nullptr, &port, "fe80::1", listener.port(), &adapter),
              1)
        << port.err_text;
    EXPECT_EQ(looked_up, (std::vector<std::string>{"fe80::1%eth9", "fe80::1%lo"}));
    EXPECT_STREQ(port.server_name, "fe80::1%lo");
    EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 2);
    close(listener.accept_one());
    comm_server_disconnect_port(&port);
    // The zone that worked is learnt for the address.
    ASSERT_EQ(adapter.n_node, 1u);
    EXPECT_STREQ(adapter.first->addr, "fe80::1");
    EXPECT_STREQ(adapter.first->zid, "lo");

    // A text that has its zone, and a server that is not link-local, are
    // used unchanged.
    for (const char* host : {"FE80::1%eth0", "127.0.0.1"}) {
        looked_up.clear();
        comm_port_init(&port);
        // With connect failing throughout, a host that went through the zones would be looked up
        // more than once. One lookup with the very same text, capitals included, shows that the
        // zone list was left alone.
        seam.fail<&ziz_sys_table::connect>(ECONNREFUSED);
        EXPECT_EQ(comm_server_connect_port_inner(nullptr, &port, host, 1, &adapter), 0);
        EXPECT_EQ(looked_up, std::vector<std::string>{host});
    }
    // The adapter lives on the stack but its learnt nodes do not, so they are freed here. next is
    // read before its node goes.
    for (comm_zid_node* node = adapter.first; node != nullptr;) {
        comm_zid_node* next = node->next;
        os_free(node);
        node = next;
    }
    os_mutex2_free(&adapter.mutex);
}

// The answer depends on the start of the text, not on a parsed address: fe80: in either case is
// enough, even with nothing behind it, while fe8::1 and fe90::1 do not match. A null text and an
// empty one count as not link-local.
TEST(NetTcpConnect, LinkLocalText)
{
    const struct {
        const char* text;
        int32_t link_local;
    } cases[] = {
        {"fe80::1", 1}, {"FE80::abcd", 1}, {"fe80:", 1},   {"fe8::1", 0},
        {"fe90::1", 0}, {"::1", 0},        {"127.0.0.1", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zq_vio_is_ipv6_link_local(c.text), c.link_local) << c.text;
    EXPECT_EQ(zq_vio_is_ipv6_link_local(nullptr), 0);
}

// Each test gets a listener on a socket file in its own temporary directory. No thread accepts:
// the backlog lets a connect complete on its own, and the test accepts afterwards if it wants the
// server end.
class NetUnixConnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("s");
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
    }
    void TearDown() override { close(listener_); }

    ziz_test::TempDir dir_;
    std::string path_;
    int listener_ = -1;
};

TEST_F(NetUnixConnect, ConnectsThroughThePath)
{
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_UNIX);
    ASSERT_EQ(comm_server_connect_port(nullptr, &port, path_.c_str(), 0), 1) << port.err_text;
    const int server = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server, 0);
    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(port.vio.ops.send(&port.vio, hello, 5), 5);
    char got[5];
    EXPECT_EQ(ziz_test::read_within(server, got, sizeof got, "the bytes over the Unix socket"), 5);
    EXPECT_EQ(memcmp(got, hello, 5), 0);
    char text[COMM_ADDR_TEXT_LEN] = "";
    uint16_t peer_port = 0;
    EXPECT_EQ(port.vio.ops.peer_addr(&port.vio, text, &peer_port, 0), 1) << "no peer address";
    EXPECT_EQ(comm_server_disconnect_port(&port), 1);
    close(server);
}

TEST_F(NetUnixConnect, FailuresGive2002WithThePath)
{
    const std::string missing = dir_.file("missing");
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_UNIX);
    EXPECT_EQ(comm_unix_socket_server_connect(&port, missing.c_str(), 0), 0);
    EXPECT_EQ(port.err_no, 2002);
    EXPECT_EQ(std::string(port.err_text),
              "Can't connect to local ZQ server through socket '" + missing + "' (2)");

    // A path that does not fit the address is refused, not cut to the
    // name of another file.
    ScopedSeam seam;
    seam.count<&ziz_sys_table::socket>();
    // sun_path has 108 bytes on Linux, one of them for the terminator, so 1 + 106 = 107 characters
    // are the most that fit and one more is too long. The refusal carries 36, ENAMETOOLONG, and
    // shows the first 100 characters of the path.
    const std::string longest = "/" + std::string(106, 'a');
    const std::string too_long = longest + "b";
    comm_port_init_low(&port, COMM_VIO_UNIX);
    EXPECT_EQ(comm_unix_socket_server_connect(&port, too_long.c_str(), 0), 0);
    EXPECT_EQ(port.err_no, 2002);
    EXPECT_EQ(std::string(port.err_text), "Can't connect to local ZQ server through socket '" +
                                              too_long.substr(0, 100) + "' (36)");
    EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 0);
    // This path fits but names no file, so it gets past the length check to socket() and then
    // fails like the missing one.
    EXPECT_EQ(comm_unix_socket_server_connect(&port, longest.c_str(), 0), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 1) << "107 characters are tried";
    EXPECT_EQ(port.err_no, 2002);

    seam.fail<&ziz_sys_table::socket>(ENFILE);
    EXPECT_EQ(comm_unix_socket_server_connect(&port, path_.c_str(), 0), 0);
    EXPECT_EQ(port.err_no, 2001);
    EXPECT_STREQ(port.err_text, "Can't create UNIX socket (23)");
}

TEST(NetSocketOps, PollAnswersTimeOutDataAndShutdown)
{
    net_test::PairPort pair;
    zq_vio* vio = &pair.port()->vio;
    EXPECT_EQ(viosocket_poll(vio, 0, 20), COMM_POLL_TIMED_OUT);
    ASSERT_TRUE(net_test::write_all(pair.peer(), "x"));
    EXPECT_EQ(viosocket_poll(vio, 0, ziz_test::kWaitMs), 0);
    uint8_t b = 0;
    EXPECT_EQ(viosocket_recv(vio, &b, 1), 1);
    pair.close_peer();
    EXPECT_EQ(viosocket_poll(vio, 0, ziz_test::kWaitMs), 0) << "an orderly shutdown is readable";

    ScopedSeam seam;
    // An interrupted poll is not repeated, unlike an interrupted receive: the caller gets -6007,
    // the same code as for a zeroed handle.
    seam.fail<&ziz_sys_table::poll>(EINTR);
    EXPECT_EQ(viosocket_poll(vio, 0, 1), -6007);
    zq_vio none;
    memset(&none, 0, sizeof none);
    EXPECT_EQ(viosocket_poll(&none, 0, 1), -6007);
}

// Transfers and option settings answer -1 on a handle that has been reset but has no socket,
// whereas peer_addr answers 1. Close counts as success and still marks the handle closed, so
// cleanup can run on a port that did not get a socket.
TEST(NetSocketOps, WithoutASocket)
{
    zq_vio vio;
    memset(&vio, 0, sizeof vio);
    zq_vio_reset(&vio, COMM_VIO_TCP);
    uint8_t b[4];
    char text[COMM_ADDR_TEXT_LEN];
    uint16_t p = 0;
    EXPECT_EQ(viosocket_recv(&vio, b, 4), -1);
    EXPECT_EQ(viosocket_peek(&vio, b, 4), -1);
    EXPECT_EQ(viosocket_send(&vio, b, 4), -1);
    EXPECT_EQ(viosocket_setnodelay(&vio), -1);
    EXPECT_EQ(viosocket_setkeepalive(&vio, 1), -1);
    EXPECT_EQ(viosocket_peer_addr(&vio, text, &p, 0), 1);
    EXPECT_EQ(viosocket_close(&vio), 0);
    EXPECT_EQ(vio.type, COMM_VIO_CLOSED);
}

TEST(NetSocketOps, RecvRepeatsAfterEintrAndTimeOutsAreRecorded)
{
    net_test::PairPort pair;
    zq_vio* vio = &pair.port()->vio;
    ASSERT_TRUE(net_test::write_all(pair.peer(), "abc"));
    {
        ScopedSeam seam;
        seam.fail<&ziz_sys_table::read>(EINTR, 0, 2);
        uint8_t b[8];
        EXPECT_EQ(viosocket_recv(vio, b, sizeof b), 3);
        EXPECT_EQ(seam.calls<&ziz_sys_table::read>(), 3);
    }
    // 1500 ms has to be split for the kernel into 1 s and 500000 microseconds. Reading the option
    // back checks the split; sock_recv_timeout is the copy that the retry policy works with.
    EXPECT_EQ(viosocket_settimeout(vio, COMM_VIO_TIMEOUT_RECV, 1500), 0);
    EXPECT_EQ(vio->sock_recv_timeout, 1500u);
    timeval tv{};
    socklen_t length = sizeof tv;
    getsockopt(static_cast<int>(vio->fd), SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);

    ScopedSeam seam;
    seam.fail<&ziz_sys_table::setsockopt>(ENOPROTOOPT);
    EXPECT_EQ(viosocket_settimeout(vio, COMM_VIO_TIMEOUT_SEND, 300), -1);
    EXPECT_EQ(vio->sock_send_timeout, 0u) << "a failed setting is not recorded";
    // An IPC handle has no socket time-outs.
    vio->type = COMM_VIO_IPC;
    // setsockopt is still made to fail here, so the 0 shows that no call was made. The type goes
    // back to TCP afterwards so that the fixture's cleanup again sees a socket handle.
    EXPECT_EQ(viosocket_settimeout(vio, COMM_VIO_TIMEOUT_SEND, 300), 0);
    vio->type = COMM_VIO_TCP;
}

TEST(NetSocketOps, HostAddress)
{
    // The result is in network byte order, like that of inet_addr, for a dotted text as well as
    // for a name. A failed lookup gives 32 set bits.
    EXPECT_EQ(comm_get_host_addr("192.0.2.7"), inet_addr("192.0.2.7"));
    EXPECT_EQ(comm_get_host_addr("localhost"), inet_addr("127.0.0.1"));
    ScopedSeam seam;
    seam.replace<&ziz_sys_table::getaddrinfo>(
        [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    EXPECT_EQ(comm_get_host_addr("no.such.host"), 0xFFFFFFFFu);
}

}  // namespace
