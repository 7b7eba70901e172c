/* A host's plain datagram ports: a datagram from a send port to a receive
   port with its sender, the multicast time-to-live for IPv4 only, no
   broadcast switch on a multicast port, a refused group membership, and
   the failure lines that reach the console only once a host enabled
   printing. */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "console_capture.h"
#include "net/comm_udp_port.h"
#include "seam.h"

namespace {

using ziz_test::ScopedSeam;

uint16_t udp_bound_port(const comm_udp_port& p)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(static_cast<int>(p.fd), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(UdpPort, ADatagramReachesTheReceivePortWithItsSender)
{
    comm_udp_port rx{}, tx{};
    ASSERT_EQ(comm_udp_recv_port_init_not_null(&rx, "127.0.0.1", 0), 0);
    ASSERT_EQ(comm_udp_send_port_init(&tx, "127.0.0.1", udp_bound_port(rx), 0, 0), 0);
    const uint8_t hello[] = "hello";
    EXPECT_EQ(comm_udp_sendto(&tx, hello, 5), 5);
    EXPECT_EQ(comm_udp_broadcast(&tx, hello, 3), 3);
    uint8_t buf[16];
    int32_t len = 0;
    uint32_t sender = 0;
    EXPECT_EQ(comm_udp_recvfrom_ret_ip(&rx, &len, &sender, buf, sizeof buf), 5);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(memcmp(buf, "hello", 5), 0);
    EXPECT_EQ(sender, 0x7F000001u);
    EXPECT_EQ(comm_udp_recvfrom(&rx, &len, buf, sizeof buf), 3);
    EXPECT_EQ(comm_udp_port_destory(&rx), 0);
    EXPECT_EQ(comm_udp_port_destory(&tx), 0);
    EXPECT_EQ(comm_udp_sendto(nullptr, hello, 1), -1);
    EXPECT_EQ(comm_udp_send_port_init(nullptr, "127.0.0.1", 1, 0, 0), 1);
}

std::atomic<int> g_ttl_calls{0};
std::atomic<int> g_broadcast_calls{0};

TEST(UdpPort, MulticastOptionsByFamilyAndKind)
{
    ScopedSeam seam;
    const auto real = seam.real<&ziz_sys_table::setsockopt>();
    g_ttl_calls = 0;
    g_broadcast_calls = 0;
    seam.replace<&ziz_sys_table::setsockopt>([real](int fd, int level, int name, const void* v, socklen_t n) {
        if (level == IPPROTO_IP && name == IP_MULTICAST_TTL)
            ++g_ttl_calls;
        if (level == SOL_SOCKET && name == SO_BROADCAST)
            ++g_broadcast_calls;
        if (level == IPPROTO_IP && name == IP_ADD_MEMBERSHIP) {
            errno = ENODEV;
            return -1;
        }
        return real(fd, level, name, v, n);
    });
    comm_udp_port v4{}, v6{};
    ASSERT_EQ(comm_udp_send_port_init(&v4, "127.0.0.1", 9, 1, 4), 0);
    EXPECT_EQ(g_ttl_calls.load(), 1);
    ASSERT_EQ(comm_udp_send_port_init(&v6, "::1", 9, 1, 4), 0);
    EXPECT_EQ(g_ttl_calls.load(), 1) << "no time-to-live for IPv6";
    const uint8_t b = 0;
    comm_udp_broadcast(&v4, &b, 1);
    EXPECT_EQ(g_broadcast_calls.load(), 0) << "a multicast port does not broadcast";
    comm_udp_port_destory(&v4);
    comm_udp_port_destory(&v6);

    // A group that cannot be joined fails the port and is not left later.
    comm_udp_port rx{};
    EXPECT_EQ(comm_udp_recv_port_init_null(&rx, "239.1.2.3", 0, 1, 1), 1);
    EXPECT_EQ(rx.multicast, 0);
    comm_udp_port_destory(&rx);
    comm_udp_port plain{};
    EXPECT_EQ(comm_udp_recv_port_init_null(&plain, "", 0, 0, 0), 0);
    EXPECT_EQ(plain.multicast, 0);
    comm_udp_port_destory(&plain);
}

/* A port already taken: the console line and the system error line of the
   failed bind appear only after the host enabled printing. */
TEST(UdpPort, ABindFailureIsPrintedOnlyOnceEnabled)
{
    comm_udp_port taken{};
    ASSERT_EQ(comm_udp_recv_port_init_not_null(&taken, "0.0.0.0", 0), 0);
    const uint16_t port = udp_bound_port(taken);
    for (const bool printing : {false, true}) {
        SCOPED_TRACE(printing);
        comm_udp_port p{};
        int32_t rc = 0;
        const ziz_test::ConsoleText text =
            ziz_test::console_of(printing, [&] { rc = comm_udp_recv_port_init_null(&p, "", port, 0, 0); });
        EXPECT_EQ(rc, 1);
        comm_udp_port_destory(&p);
        if (!printing) {
            EXPECT_EQ(text.out + text.err, "");
        } else {
            EXPECT_EQ(text.out, "UDP recv can not bind port: " + std::to_string(port) + "!\n");
            EXPECT_EQ(text.err, std::string("binding datagram socket err: ") + std::strerror(EADDRINUSE) + "\n");
        }
    }
    comm_udp_port_destory(&taken);
}

}  // namespace
