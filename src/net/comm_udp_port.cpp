/*
 * Plain datagram ports of a host: resolution of numeric addresses, the
 * 1-second time-outs, multicast time-to-live and group membership, and
 * single sends and receives.
 */
#include "net/comm_udp_port.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/vio_socket.h"

namespace {

// Host texts are resolved as numeric addresses only and kept with the descriptor in the caller's
// comm_udp_port, which the later calls read back. One of the three initialisers must succeed
// before anything is sent or received. The send initialiser and the address-bound receive
// initialiser share open_for, while the third builds an IPv4 any-address itself and may join a
// group. Sends go to the stored address, receives report the sender instead, and
// comm_udp_port_destory leaves the group and closes the socket. kSecond bounds a blocking send or
// receive, so a quiet network returns control after about a second with -1.
const timeval kSecond{1, 0};

/* The first datagram address of a numeric host and port: the socket (or
   -1) with the address in the record. */
int open_for(comm_udp_port* p, const char* host, uint16_t port_no, const char* resolve_fail,
             const char* create_fail)
{
    // AI_NUMERICHOST keeps getaddrinfo from asking a name service, so a host name fails here at
    // once instead of blocking. The family stays unspecified, so the text decides between IPv4 and
    // IPv6.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    // Five digits of the largest port, 65535, and the NUL fit in eight bytes.
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port_no));
    addrinfo* list = nullptr;
    const int rc = ziz_sys.getaddrinfo(host, service, &hints, &list);
    if (rc != 0 || list == nullptr) {
        aq_fprintf_inner(stdout, resolve_fail, rc);
        return -1;
    }
    const int fd = ziz_sys.socket(list->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // errno is read before the list is freed, as later calls may change it.
        aq_fprintf_inner(stdout, create_fail, errno);
        ziz_sys.freeaddrinfo(list);
        return -1;
    }
    // The whole field is cleared first because an IPv4 address fills only its start; addr_len
    // later reads the family from these bytes.
    memset(p->addr, 0, sizeof p->addr);
    memcpy(p->addr, list->ai_addr, list->ai_addrlen);
    ziz_sys.freeaddrinfo(list);
    // The descriptor is stored before the caller's further steps, so it is in the record even when
    // one of those makes the initialiser answer 1.
    p->fd = fd;
    return fd;
}

// Answers 0 for success and 1 for failure, the same sense as the initialisers that pass it on. The
// value limits how many routers a multicast datagram may cross.
int set_ttl(int fd, uint8_t ttl)
{
    if (ziz_sys.setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0)
        return 0;
    aq_fprintf_inner(stdout, "Set MULTICAST TTL failed!\n");
    aq_perror_inner("Set MULTICAST TTL failed!");
    return 1;
}

// Gives the length that bind and sendto need for the stored address. The family is copied out with
// memcpy because addr is a plain byte array without the alignment of a sockaddr. Any family other
// than AF_INET6 is measured as IPv4.
socklen_t addr_len(const comm_udp_port* p)
{
    sa_family_t family;
    memcpy(&family, p->addr, sizeof family);
    return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace

extern "C" {

// Opens the socket through open_for, which leaves the remote address in the record for
// comm_udp_sendto. The socket is not connected, so that address is passed again with each
// datagram.
int32_t comm_udp_send_port_init(comm_udp_port* udp_port, const char* host, uint16_t port_no,
                                uint16_t multicast, uint8_t ttl)
{
    if (udp_port == nullptr)
        return 1;
    const int fd = open_for(udp_port, host, port_no, "Can not get the remote address information\n",
                            "UDP send socket create error:%d\n");
    if (fd < 0)
        return 1;
    // The result is not checked: without the time-out the port still sends, but a send may block
    // for longer.
    ziz_sys.setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSecond, sizeof kSecond);
    sa_family_t family;
    memcpy(&family, udp_port->addr, sizeof family);
    // The time-to-live is an IPv4 option.
    if (family == AF_INET && multicast == 1 && set_ttl(fd, ttl) != 0)
        return 1;
    udp_port->multicast = multicast;
    return 0;
}

// Binds to the one local address given by host, so datagrams sent to the machine's other addresses
// do not arrive here. No group is joined on this path.
int32_t comm_udp_recv_port_init_not_null(comm_udp_port* udp_port, const char* host, uint16_t port_no)
{
    if (udp_port == nullptr)
        return 1;
    const int fd = open_for(udp_port, host, port_no, "Can not get the local address information: %d\n",
                            "UDP recv socket create error:%d\n");
    if (fd < 0)
        return 1;
    // A failure here is only a warning: the port still receives, but a receive may then wait
    // without limit.
    if (ziz_sys.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSecond, sizeof kSecond) != 0)
        aq_fprintf_inner(stdout, "warning: Couldn't set socket option for set timeout.\n");
    // open_for has stored the local address in addr, and bind takes it from there with the length
    // that fits its family.
    if (ziz_sys.bind(fd, reinterpret_cast<sockaddr*>(udp_port->addr), addr_len(udp_port)) != 0) {
        aq_fprintf_inner(stdout, "UDP recv can not bind port %d!\n", port_no);
        aq_perror_inner("Err:");
        return 1;
    }
    return 0;
}

// Listens on a port number across all local IPv4 interfaces. The group text and the time-to-live
// are used only when multicast is 1; with any other value the work ends after the bind.
int32_t comm_udp_recv_port_init_null(comm_udp_port* udp_port, const char* group, uint16_t port_no,
                                     uint16_t multicast, uint8_t ttl)
{
    if (udp_port == nullptr)
        return 1;
    const int fd = ziz_sys.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_fprintf_inner(stdout, "UDP recv socket create error:%d\n", errno);
        return 1;
    }
    udp_port->fd = fd;
    if (ziz_sys.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSecond, sizeof kSecond) != 0)
        aq_fprintf_inner(stdout, "warning: Couldn't set socket option for set timeout.\n");
    // The same any-address goes into the record and to bind, so addr describes the bound endpoint
    // here as it does on the other receive path.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port_no);
    memset(udp_port->addr, 0, sizeof udp_port->addr);
    memcpy(udp_port->addr, &any, sizeof any);
    if (ziz_sys.bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        aq_fprintf_inner(stdout, "UDP recv can not bind port: %d!\n", port_no);
        aq_perror_inner("binding datagram socket err");
        return 1;
    }
    if (multicast != 1)
        return 0;
    if (set_ttl(fd, ttl) != 0)
        return 1;
    ip_mreq req{};
    inet_pton(AF_INET, group, &req.imr_multiaddr);
    // INADDR_ANY leaves the choice of interface to the kernel, which normally follows the routing
    // table; hence the advice about the route in the messages below.
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    if (ziz_sys.setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
        // errno is saved first because the printing calls that follow may overwrite it.
        const int e = errno;
        aq_fprintf_inner(stdout, "setsockopt IP_ADD_MEMBERSHIP(%d) error! desc: %s, code: %d\n", IP_ADD_MEMBERSHIP,
                         strerror(e), e);
        aq_fprintf_inner(stdout, "ADD to MULTICAST group %s failed!!\n", group);
        aq_perror_inner("ADD to MULTICAST group failed");
        aq_fprintf_inner(stdout, "Please check multicast address 224.0.0.0 in route table!\n");
        elog_report_ex(ELOG_ERROR, "Please check multicast address 224.0.0.0 in route table!\n");
        return 1;
    }
    // The request is kept because leaving the group needs the same group and interface. The flag
    // is set only after the join succeeded, and comm_udp_port_destory tests it.
    memcpy(udp_port->mreq, &req, sizeof req);
    udp_port->multicast = 1;
    return 0;
}

// A null port counts as already closed and answers 0. The result of leaving the group is ignored,
// so the socket is closed whatever that step answers, and the answer is that of vio_close_sock.
int32_t comm_udp_port_destory(comm_udp_port* udp_port)
{
    if (udp_port == nullptr)
        return 0;
    if (udp_port->multicast == 1)
        ziz_sys.setsockopt(static_cast<int>(udp_port->fd), IPPROTO_IP, IP_DROP_MEMBERSHIP, udp_port->mreq,
                           sizeof udp_port->mreq);
    return vio_close_sock(udp_port->fd);
}

// Answers the number of bytes sent, or -1 for a null port or a failed send, with errno left by the
// system call in the second case.
int32_t comm_udp_sendto(comm_udp_port* udp_port, const uint8_t* data, uint32_t length)
{
    if (udp_port == nullptr)
        return -1;
    return static_cast<int32_t>(sendto(static_cast<int>(udp_port->fd), data, length, 0,
                                       reinterpret_cast<sockaddr*>(udp_port->addr), addr_len(udp_port)));
}

int32_t comm_udp_broadcast(comm_udp_port* udp_port, const uint8_t* data, uint32_t length)
{
    if (udp_port == nullptr)
        return -1;
    // The system refuses a send to an IPv4 broadcast address unless SO_BROADCAST is on. Multicast
    // ports need no such permission and skip it. The option is set again on each call, which is
    // harmless.
    if (udp_port->multicast != 1) {
        const int on = 1;
        ziz_sys.setsockopt(static_cast<int>(udp_port->fd), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return comm_udp_sendto(udp_port, data, length);
}

// Takes one datagram and answers its length, also stored in length_out; both are -1 after a
// time-out or another failure. A datagram longer than size is cut and its rest is lost, as usual
// for datagram sockets.
int32_t comm_udp_recvfrom_ret_ip(comm_udp_port* udp_port, int32_t* length_out, uint32_t* sender_out,
                                 uint8_t* buffer, uint32_t size)
{
    if (udp_port == nullptr)
        return 1;
    sockaddr_storage from{};
    // recvfrom reads len as the room in from and writes back the length used, so it must be set
    // before the call.
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(static_cast<int>(udp_port->fd), buffer, size, 0, reinterpret_cast<sockaddr*>(&from),
                               &len);
    *length_out = static_cast<int32_t>(n);
    if (sender_out != nullptr && n >= 0 && from.ss_family == AF_INET)
        *sender_out = ntohl(reinterpret_cast<sockaddr_in*>(&from)->sin_addr.s_addr);
    return static_cast<int32_t>(n);
}

int32_t comm_udp_recvfrom(comm_udp_port* udp_port, int32_t* length_out, uint8_t* buffer, uint32_t size)
{
    return comm_udp_recvfrom_ret_ip(udp_port, length_out, nullptr, buffer, size);
}

}  // extern "C"
