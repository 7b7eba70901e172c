/* Tests of the listener side over loopback: the listen address check, the
   sockets bound per family, a busy port retried with the pauses faked,
   accepts and their failures, and the PROXY header of a real stream
   removed by the receive, written by hand and by haproxy's send-proxy and
   send-proxy-v2 in front of the listener. */
#include "net/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "log_capture.h"
#include "net/comm_stream.h"
#include "net_fixture.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::ScopedSeam;
using T = ziz_sys_table;

// Returns the port the kernel bound, which is the only way to learn it when a socket was created
// with port 0. The address family decides which structure the storage is read as, and ntohs gives
// the host order that dial() expects.
uint16_t bound_port(int fd)
{
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len), 0);
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

std::string bound_address(int fd)
{
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len), 0);
    char text[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
    return text;
}

int option(int fd, int level, int name)
{
    // Starting at -1 keeps a failed getsockopt from passing for the 0 or 1 that the callers
    // compare with.
    int value = -1;
    socklen_t n = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &n), 0);
    return value;
}

/* A client socket to 127.0.0.1:port, optionally from a given loopback
   address. */
int dial(uint16_t port, const char* from = nullptr)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
        // The port stays zero, so the kernel picks one and only the source address is fixed. The
        // bind must come before the connect, which would otherwise choose the source address
        // itself.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is answered with -1 and no test failure, because the haproxy start
    // polls with this function until the front port opens. Callers that need the connection assert
    // on the result.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A listener of this module on 127.0.0.1, listening. */
struct Lsnr {
    // A descriptor of -1 means that the family has no socket; the destructor relies on this to
    // close only what was opened.
    comm_lsnr l{-1, -1, 0, 0};
    uint16_t port = 0;
    Lsnr()
    {
        // Port 0 lets the kernel choose a free port, so tests do not depend on a fixed one being
        // available.
        EXPECT_EQ(comm_create_lsnr_sockets_low_ex("127.0.0.1", 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  0);
        EXPECT_GE(l.fd_v4, 0);
        EXPECT_EQ(comm_listen_one_sock(nullptr, l.fd_v4), 1);
        port = bound_port(l.fd_v4);
    }
    ~Lsnr()
    {
        if (l.fd_v4 >= 0)
            close(l.fd_v4);
        if (l.fd_v6 >= 0)
            close(l.fd_v6);
    }
    /* Accepts into the port, with PROXY handling when asked. */
    void accept(comm_port* port_out, bool proxy)
    {
        // The accept blocks until a client is there, so callers dial first. The kernel completes
        // the connection from the listen queue, which is why dial() can return before this accept
        // runs.
        ziz_test::finishes("the accept", [&] {
            ASSERT_EQ(comm_lsnr_accept_sock(&l.fd_v4, l.len_v4, port_out), 1);
        });
        // The state has to be set before the first receive on the port, since the header comes
        // ahead of the first message on the stream.
        if (proxy)
            port_out->vio.proxy_state = COMM_PROXY_EXPECTED;
    }
};

/* One receive of the stream side: 1 and the batch, or 0. */
struct Arrived {
    int32_t answer = 0;
    std::string bytes;
};

// Offers a 4096-byte area to one receive and copies the result out. The receive may point buf at
// another buffer; that one belongs to the caller and is freed here, after the bytes have been
// copied.
Arrived receive(comm_port* port)
{
    Arrived r;
    std::vector<uint8_t> area(4096);
    uint8_t* buf = area.data();
    uint32_t length = 0;
    ziz_test::finishes("the receive", [&] {
        r.answer = comm_inet_msg_recv(nullptr, nullptr, port, &length, &buf, 4096, 6, 64);
    });
    if (r.answer == 1)
        r.bytes.assign(reinterpret_cast<char*>(buf), length);
    if (buf != area.data())
        mem_free(nullptr, buf);
    return r;
}

TEST(Listener, CheckedListenAddresses)
{
    ziz_test::LogCapture log;
    const struct {
        const char* text;
        const char* want;  /* nullptr: every address */
    } cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"localhost", "127.0.0.1"},
        {"LocalHost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"198.51.100.4", "198.51.100.4"},
        {"::1", "::1"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"db.example", nullptr},
        {"1.2.3", nullptr},
    };
    for (const auto& c : cases) {
        // A null result stands for "listen on every address". EXPECT_STREQ takes two null pointers
        // as equal and a null against a text as different, so the rows without a wanted address
        // need no branch of their own.
        const char* got = comm_lsnr_check_ip(c.text);
        EXPECT_STREQ(got, c.want) << (c.text != nullptr ? c.text : "(null)");
    }
    EXPECT_EQ(log.lines_with("comm_lsnr_check_ip invalid ip [db.example]").size(), 1u);
    EXPECT_EQ(log.lines_with("comm_lsnr_check_ip invalid ip [1.2.3]").size(), 1u);

    /* A failed lookup of an IPv4 text, and one that gives another
       address, leave every address. */
    ScopedSeam seam;
    // The same text was accepted in the table above, so the null answer here comes from the failed
    // lookup alone.
    seam.fail<&T::getaddrinfo>(EAI_AGAIN);
    EXPECT_EQ(comm_lsnr_check_ip("198.51.100.4"), nullptr);
    seam.restore();
    seam.replace<&T::getaddrinfo>([&seam](const char*, const char* s, const addrinfo* h,
                                          addrinfo** out) {
        // Looks up a different address through the real function, so the lookup succeeds but its
        // result does not match the text that was asked for. Calling through seam.real keeps the
        // replacement from calling itself.
        return seam.real<&T::getaddrinfo>()("198.51.100.5", s, h, out);
    });
    EXPECT_EQ(comm_lsnr_check_ip("198.51.100.4"), nullptr);
    // Both bad lookups were made with this address, yet the line is expected once, so only one of
    // the two cases logs it.
    EXPECT_EQ(log.lines_with("comm_lsnr_check_ip invalid ip [198.51.100.4]").size(), 1u);
}

// The last argument of each creation call is the IPv6 switch. The blocks show how it combines with
// the address: a loopback name stays IPv4 even with the switch on, no address gives a single IPv6
// socket, and the switch off gives a single IPv4 one. The unused descriptor must still be -1 in
// each case checked.
TEST(Listener, SocketsPerFamily)
{
    {
        /* The loopback name binds the loopback address, IPv4 only. */
        comm_lsnr l{-1, -1, 0, 0};
        ASSERT_EQ(comm_create_lsnr_sockets_low_ex("localhost", 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  0);
        EXPECT_GE(l.fd_v4, 0);
        EXPECT_EQ(l.fd_v6, -1);
        EXPECT_EQ(l.len_v4, sizeof(sockaddr_in));
        EXPECT_EQ(bound_address(l.fd_v4), "127.0.0.1");
        EXPECT_EQ(option(l.fd_v4, SOL_SOCKET, SO_REUSEADDR), 1);
        close(l.fd_v4);
    }
    {
        /* No address: one dual-stack IPv6 socket that IPv4 clients reach. */
        comm_lsnr l{-1, -1, 0, 0};
        ASSERT_EQ(comm_create_lsnr_sockets_low_ex(nullptr, 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  0);
        ASSERT_GE(l.fd_v6, 0);
        EXPECT_EQ(l.fd_v4, -1);
        EXPECT_EQ(l.len_v6, sizeof(sockaddr_in6));
        EXPECT_EQ(bound_address(l.fd_v6), "::");
        // With IPV6_V6ONLY at 0 the socket also takes IPv4 connections, which is why no second
        // socket is needed for them.
        EXPECT_EQ(option(l.fd_v6, IPPROTO_IPV6, IPV6_V6ONLY), 0);
        // One bit for each descriptor, 4 words of 64 bits, so only descriptors below 256 fit; the
        // assertion on the next line guards that bound. Descriptor 70, for example, would set bit
        // 6 of word 1.
        uint64_t bits[4] = {0, 0, 0, 0};
        ASSERT_LT(l.fd_v6, 256);
        ASSERT_EQ(comm_listen_one_sock(bits, l.fd_v6), 1);
        EXPECT_EQ(bits[l.fd_v6 / 64], uint64_t{1} << (l.fd_v6 % 64));
        const int client = dial(bound_port(l.fd_v6));
        EXPECT_GE(client, 0);
        comm_port port;
        ziz_test::finishes("the accept", [&] {
            EXPECT_EQ(comm_lsnr_accept_sock(&l.fd_v6, l.len_v6, &port), 1);
        });
        EXPECT_EQ(check_new_connection(&port, 0, 0), 1);
        // An IPv4 client on an IPv6 socket appears as an IPv4-mapped address, so the recorded text
        // has the ::ffff: prefix.
        EXPECT_STREQ(port.vio.peer_addr, "::ffff:127.0.0.1");
        comm_server_disconnect_port(&port);
        close(client);
        close(l.fd_v6);
    }
    {
        /* Without the IPv6 switch: the IPv4 wildcard. */
        comm_lsnr l{-1, -1, 0, 0};
        ASSERT_EQ(comm_create_lsnr_sockets_low_ex("", 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 0),
                  0);
        EXPECT_EQ(l.fd_v6, -1);
        ASSERT_GE(l.fd_v4, 0);
        EXPECT_EQ(bound_address(l.fd_v4), "0.0.0.0");
        close(l.fd_v4);
    }
    {
        /* An IPv6 address: an IPv6-only socket on it. */
        comm_lsnr l{-1, -1, 0, 0};
        ASSERT_EQ(comm_create_lsnr_sockets_low_ex("::1", 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  0);
        ASSERT_GE(l.fd_v6, 0);
        EXPECT_EQ(bound_address(l.fd_v6), "::1");
        // Unlike the socket without an address, one bound to a given IPv6 address must refuse IPv4
        // traffic.
        EXPECT_EQ(option(l.fd_v6, IPPROTO_IPV6, IPV6_V6ONLY), 1);
        close(l.fd_v6);
    }
}

TEST(Listener, BusyPortRetriedSixTimes)
{
    // Holds the port for the whole test, so every attempt to bind it finds it busy.
    net_test::Listener blocker;
    ziz_test::LogCapture log;
    ScopedSeam seam;
    std::vector<long> pauses;
    seam.replace<&T::nanosleep>([&pauses](const timespec* t, timespec*) {
        // Records each pause in milliseconds and returns at once: 2 seconds and 0 nanoseconds
        // become 2 * 1000 + 0 = 2000.
        pauses.push_back(t->tv_sec * 1000 + t->tv_nsec / 1000000);
        return 0;
    });
    comm_lsnr l{-1, -1, 0, 0};
    EXPECT_EQ(comm_create_lsnr_sockets_low_ex("127.0.0.1", blocker.port(), &l.fd_v4, &l.fd_v6,
                                              &l.len_v4, &l.len_v6, SOCK_STREAM, 1),
              -2129);
    EXPECT_EQ(l.fd_v4, -1);
    EXPECT_EQ(l.fd_v6, -1);
    // Six pauses of 2000 ms would be 12 seconds of real waiting; the faked nanosleep makes them
    // immediate.
    EXPECT_EQ(pauses, std::vector<long>(6, 2000));
    /* Every attempt stays on the configured address. */
    EXPECT_EQ(seam.calls<&T::nanosleep>(), 6);
    // The failure is logged once after the retries have run out, not once for each attempt.
    const std::string text = "comm_create_lsnr_sockets_low failed to create socket or listen port:" +
                             std::to_string(blocker.port()) + ", errno:" +
                             std::to_string(EADDRINUSE) + ".";
    EXPECT_EQ(log.lines_with(text).size(), 1u);
}

TEST(Listener, BusyPortFreedDuringTheRetries)
{
    // Held by pointer so that the faked pause can destroy it, and so free the port, in the middle
    // of the creation call.
    auto blocker = std::make_unique<net_test::Listener>();
    const uint16_t busy = blocker->port();
    ziz_test::LogCapture log;
    ScopedSeam seam;
    int pauses = 0;
    seam.replace<&T::nanosleep>([&blocker, &pauses](const timespec*, timespec*) {
        // The port is released inside the third pause, so the attempt after it succeeds. That is
        // where the "times:3" of the expected log line comes from.
        if (++pauses == 3)
            blocker.reset();
        return 0;
    });
    comm_lsnr l{-1, -1, 0, 0};
    ASSERT_EQ(comm_create_lsnr_sockets_low_ex("127.0.0.1", busy, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                              &l.len_v6, SOCK_STREAM, 1),
              0);
    ASSERT_GE(l.fd_v4, 0);
    // The retry must end on the port that was asked for, not on some other free one.
    EXPECT_EQ(bound_port(l.fd_v4), busy);
    EXPECT_EQ(bound_address(l.fd_v4), "127.0.0.1");
    EXPECT_EQ(log.lines_with("comm_create_lsnr_sockets_low used to conflict with others port:" +
                             std::to_string(busy) + ", times:3")
                  .size(),
              1u);
    close(l.fd_v4);
}

TEST(Listener, CreationFailures)
{
    ziz_test::LogCapture log;
    // Shared by the blocks below, which works because a failed creation must leave both
    // descriptors at -1. Each block has its own seam, so a faked failure ends with its block.
    comm_lsnr l{-1, -1, 0, 0};
    {
        ScopedSeam seam;
        seam.fail<&T::getaddrinfo>(EAI_FAIL);
        EXPECT_EQ(comm_create_lsnr_sockets_low_ex(nullptr, 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  -2129);
        EXPECT_EQ(log.lines_with("Listener get address information (getaddrinfo) failed").size(), 1u);
    }
    {
        /* A socket whose options cannot be set is closed, not kept. */
        ScopedSeam seam;
        seam.fail<&T::setsockopt>(ENOPROTOOPT);
        // Counting both calls shows that the one socket created was also closed, and that a failed
        // option does not start another attempt.
        seam.count<&T::socket>();
        seam.count<&T::close>();
        EXPECT_EQ(comm_create_lsnr_sockets_low_ex("127.0.0.1", 0, &l.fd_v4, &l.fd_v6, &l.len_v4,
                                                  &l.len_v6, SOCK_STREAM, 1),
                  -2129);
        EXPECT_EQ(seam.calls<&T::socket>(), 1);
        EXPECT_EQ(seam.calls<&T::close>(), 1);
        EXPECT_EQ(l.fd_v4, -1);
    }
    {
        /* An address of another machine cannot be bound; no retries. */
        ScopedSeam seam;
        // The pauses are meant for a busy port only. An address that this machine does not have
        // fails at once, so no pause may be counted.
        seam.count<&T::nanosleep>();
        EXPECT_EQ(comm_create_lsnr_sockets_low_ex("198.51.100.4", 0, &l.fd_v4, &l.fd_v6,
                                                  &l.len_v4, &l.len_v6, SOCK_STREAM, 1),
                  -2129);
        EXPECT_EQ(seam.calls<&T::nanosleep>(), 0);
    }
    {
        ScopedSeam seam;
        seam.fail<&T::listen>(EBADF);
        // The bit of a descriptor may be set only after the listen succeeded, so the mask has to
        // stay zero here. The listen call is replaced, so descriptor 5 need not be a socket.
        uint64_t bits = 0;
        EXPECT_EQ(comm_listen_one_sock(&bits, 5), 0);
        EXPECT_EQ(bits, 0u);
        EXPECT_EQ(log.lines_with("ZQ Listener's unable to listen on socket, errno:" +
                                 std::to_string(EBADF))
                      .size(),
                  1u);
    }
}

TEST(Listener, AcceptFailures)
{
    Lsnr lsnr;
    ziz_test::LogCapture log;
    // Running out of descriptors, for the system or the process, is followed by one pause, which
    // keeps an accept loop from spinning while nothing can be opened. An aborted connection
    // concerns one client only and has no pause. The 103 in the last text is ECONNABORTED on
    // Linux.
    const struct {
        int error;
        const char* event;
        int pauses;
    } cases[] = {
        {ENFILE, "ENFILE error! The system limit on the total number of open files has been reached.", 1},
        {EMFILE, "EMFILE error! The per-process limit of open file descriptors has been reached.", 1},
        {ECONNABORTED, "comm_lsnr_accept_sock getsockname failed! error code [103]", 0},
    };
    for (const auto& c : cases) {
        ScopedSeam seam;
        // The accept fails without waiting, so no client has to be dialled for these cases.
        seam.fail<&T::accept>(c.error);
        seam.count<&T::nanosleep>();
        comm_port port;
        EXPECT_EQ(comm_lsnr_accept_sock(&lsnr.l.fd_v4, lsnr.l.len_v4, &port), 0);
        EXPECT_EQ(port.vio.fd, 0);
        EXPECT_EQ(seam.calls<&T::nanosleep>(), c.pauses);
        EXPECT_EQ(log.lines_with(c.event).size(), 1u) << c.event;
    }

    /* The new socket's own address cannot be read: it is closed. */
    const int client = dial(lsnr.port);
    ASSERT_GE(client, 0);
    ScopedSeam seam;
    // The client is already connected, so the accept itself succeeds and the failure comes after a
    // new descriptor exists, which then has to be released.
    seam.fail<&T::getsockname>(ENOBUFS);
    comm_port port;
    ziz_test::finishes("the accept", [&] {
        EXPECT_EQ(comm_lsnr_accept_sock(&lsnr.l.fd_v4, lsnr.l.len_v4, &port), 0);
    });
    // A read of 0 bytes is the end of the stream, which the client sees only if the accepted
    // socket was closed. Were it left open, this read would block.
    char byte = 0;
    ziz_test::finishes("the client's read", [&] { EXPECT_EQ(read(client, &byte, 1), 0); });
    close(client);
}

TEST(Listener, AcceptedConnection)
{
    Lsnr lsnr;
    const int client = dial(lsnr.port, "127.0.0.3");
    ASSERT_GE(client, 0);
    comm_port port;
    lsnr.accept(&port, false);
    EXPECT_EQ(port.kind, 'P');
    EXPECT_EQ(port.vio.type, COMM_VIO_TCP);
    EXPECT_GT(port.vio.fd, 2);
    // The second argument is in seconds while TCP_USER_TIMEOUT is in milliseconds, so 7 is read
    // back below as 7000.
    EXPECT_EQ(check_new_connection(&port, 7, 0), 1);
    EXPECT_STREQ(port.vio.peer_addr, "127.0.0.3");
    const int fd = static_cast<int>(port.vio.fd);
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 7000);

    /* A plain stream is read as it came. */
    port.vio.proxy_state = COMM_PROXY_EXPECTED;
    // A header is expected but the stream starts with an ordinary message. The bytes looked at
    // during the check must be handed on unchanged, the state must still move to done, and no
    // client address may be recorded.
    const std::string m = net_test::message(5, 100);
    ASSERT_TRUE(net_test::write_all(client, m));
    const Arrived r = receive(&port);
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.bytes, m);
    EXPECT_EQ(port.vio.proxy_state, COMM_PROXY_DONE);
    EXPECT_EQ(port.vio.real_client_addr, nullptr);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(client);

    /* A peer address that cannot be read fails the check. */
    const int second = dial(lsnr.port);
    comm_port other;
    lsnr.accept(&other, false);
    ScopedSeam seam;
    seam.fail<&T::getpeername>(ENOTCONN);
    EXPECT_EQ(check_new_connection(&other, 0, 0), 0);
    comm_server_disconnect_port(&other);
    close(second);
}

/* Headers written by hand before a message, in one write or split over
   two reads of the receive. */
TEST(Listener, ProxyHeadersRemovedByTheReceive)
{
    // The pieces are built with explicit lengths because they contain zero bytes, which would end
    // a plain C string early. They add up to 12 + 4 + 12 = 28 bytes, so a split at 9 falls in the
    // first piece and one at 20 in the last.
    const std::string v2_v4 = std::string("\r\n\r\n\0\r\nQUIT\n", 12) + std::string("\x21\x11\x00\x0c", 4) +
                              std::string("\xc0\x00\x02\x07\xc6\x33\x64\x01\x9c\x40\x14\x74", 12);
    // The line is 46 characters long. A split at 20 falls right after the client's address, and
    // one at size - 1 = 45 leaves only the LF for the second write.
    const std::string v1 = "PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\r\n";
    const struct {
        const char* name;
        std::string header;
        size_t split;  /* 0: one write */
        int32_t answer;
        // Compared only when the answer is 1; the refused rows leave it null.
        const char* address;
    } cases[] = {
        {"v1", v1, 0, 1, "192.0.2.7"},
        {"v1 split in the line", v1, 20, 1, "192.0.2.7"},
        {"v1 split before LF", v1, v1.size() - 1, 1, "192.0.2.7"},
        {"v2", v2_v4, 0, 1, "192.0.2.7"},
        {"v2 split in the signature", v2_v4, 9, 1, "192.0.2.7"},
        {"v2 split in the block", v2_v4, 20, 1, "192.0.2.7"},
        {"v1 CR without LF", "PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\rX", 0, 0, nullptr},
        {"v2 LOCAL", std::string(v2_v4).replace(12, 1, "\x20"), 0, 0, nullptr},
    };
    // One listener serves all the cases, but each has its own connection and port, so the header
    // state of one case cannot reach the next.
    Lsnr lsnr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int client = dial(lsnr.port);
        ASSERT_GE(client, 0);
        comm_port port;
        lsnr.accept(&port, true);
        const std::string m = net_test::message(5, 300);
        // Header and message go out back to back, so one read may return both. The receive must
        // then keep the bytes after the header as the start of the message.
        const std::string all = c.header + m;
        Arrived r;
        if (c.split == 0) {
            ASSERT_TRUE(net_test::write_all(client, all));
            r = receive(&port);
        } else {
            /* The second part is written once the receive has read the
               first and asks for more. */
            ScopedSeam seam;
            // Counting starts before anything is written, so that the writer thread can tell how
            // far the receive has come.
            seam.count<&T::read>();
            ASSERT_TRUE(net_test::write_all(client, all.substr(0, c.split)));
            // The receive blocks this thread until the whole message is there, so the rest has to
            // come from another one. Writing both parts straight away could let the kernel join
            // them, and the split would not be tested.
            std::thread writer([&] {
                // A second read means that the first has returned with the incomplete header, so
                // the remaining bytes cannot have been part of it.
                ziz_test::await("the receive to read again",
                                [&] { return seam.calls<&T::read>() >= 2; });
                net_test::write_all(client, all.substr(c.split));
            });
            r = receive(&port);
            // Joined inside the block because the thread uses the seam and the client descriptor,
            // which must both outlive it.
            writer.join();
        }
        EXPECT_EQ(r.answer, c.answer);
        if (c.answer == 1) {
            EXPECT_EQ(r.bytes, m);
            ASSERT_NE(port.vio.real_client_addr, nullptr);
            EXPECT_STREQ(port.vio.real_client_addr, c.address);
            EXPECT_EQ(port.vio.proxy_state, COMM_PROXY_DONE);
            /* Later messages are not examined again. */
            const std::string next = std::string("PROXY ") + net_test::message(6, 10).substr(6);
            ASSERT_TRUE(net_test::write_all(client, next));
            const Arrived again = receive(&port);
            EXPECT_EQ(again.answer, 1);
            EXPECT_EQ(again.bytes, next);
        }
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        close(client);
    }
}

/* haproxy in front of the listener: a client from 127.0.0.2 reaches the
   listener through haproxy (from 127.0.0.1), whose header carries the
   client's address. */
class HaproxyFront : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The shell prints the path of the program, or nothing when it is not found. The path is
        // kept because execl does not search PATH.
        haproxy_ = ziz_test::run_command("command -v haproxy");
        if (haproxy_.empty())
            GTEST_SKIP() << "haproxy is not installed (scripts/install-deps installs it)";
    }
    void TearDown() override
    {
        // The pid is still -1 when the test was skipped or the fork failed, and kill(-1) would
        // signal every process the user may signal. Waiting afterwards reaps the child, so none is
        // left behind between the parameterised runs.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            ziz_test::wait_child(pid_, &status, "haproxy to stop");
        }
    }

    /* Starts haproxy on a free loopback port towards the listener; the
       front port, once it accepts. */
    uint16_t start(uint16_t backend, const char* send_proxy)
    {
        uint16_t front = 0;
        {
            // The probe exists only to obtain a free port number. The inner block destroys it
            // before haproxy has to bind the same port.
            net_test::Listener probe;
            front = probe.port();
        }
        // The parameter is placed at the end of the server line, so the same configuration covers
        // both header versions.
        const std::string config = "global\n  maxconn 16\n"
                                   "defaults\n  mode tcp\n  timeout connect 5s\n"
                                   "  timeout client 30s\n  timeout server 30s\n"
                                   "frontend front\n  bind 127.0.0.1:" + std::to_string(front) +
                                   "\n  default_backend back\n"
                                   "backend back\n  server listener 127.0.0.1:" +
                                   std::to_string(backend) + " " + send_proxy + "\n";
        const std::string path = dir_.write("haproxy.cfg", config);
        pid_ = fork();
        if (pid_ == 0) {
            // With -db haproxy stays in the foreground, so pid_ is the process that serves the
            // port and the one that SIGTERM must reach.
            execl(haproxy_.c_str(), "haproxy", "-db", "-q", "-f", path.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when the exec failed. _exit leaves the child without running the exit
            // handlers it copied from the test process.
            _exit(127);
        }
        EXPECT_GT(pid_, 0);
        /* Ready once the front port takes a connection. */
        const bool up = ziz_test::wait_until([front] {
            // The successful probe is a real connection that haproxy may pass on to the listener
            // before it closes. The test that follows has to allow for it.
            const int fd = dial(front);
            if (fd < 0)
                return false;
            close(fd);
            return true;
        });
        EXPECT_TRUE(up) << "haproxy did not start";
        return front;
    }

    std::string haproxy_;
    ziz_test::TempDir dir_;
    pid_t pid_ = -1;
};

TEST_P(HaproxyFront, RealClientAddressKept)
{
    Lsnr lsnr;
    const uint16_t front = start(lsnr.port, GetParam());
    const int client = dial(front, "127.0.0.2");
    ASSERT_GE(client, 0);
    const std::string m = net_test::message(5, 1000, 'h');
    ASSERT_TRUE(net_test::write_all(client, m));
    /* The readiness probe of the start may reach the listener first: it
       ends without a message. */
    for (int accepted = 0; accepted < 3; ++accepted) {
        comm_port port;
        lsnr.accept(&port, true);
        // A forwarded probe ends without a message and gives answer 0, and the loop goes on to the
        // next connection. Only one probe succeeds in the start, so three accepts leave room to
        // spare.
        const Arrived r = receive(&port);
        if (r.answer == 1) {
            EXPECT_EQ(r.bytes, m);
            ASSERT_NE(port.vio.real_client_addr, nullptr);
            EXPECT_STREQ(port.vio.real_client_addr, "127.0.0.2");
            EXPECT_EQ(check_new_connection(&port, 0, 0), 1);
            EXPECT_STREQ(port.vio.peer_addr, "127.0.0.1");
        }
        // Each accepted port is released before the next accept, whether or not it carried the
        // message.
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        if (r.answer == 1) {
            close(client);
            return;
        }
    }
    close(client);
    ADD_FAILURE() << "the client's message never reached the listener";
}

// Runs the same test with the text header and with the binary one.
INSTANTIATE_TEST_SUITE_P(Listener, HaproxyFront, ::testing::Values("send-proxy", "send-proxy-v2"));

}  // namespace
