/*
 * Listening sockets of a host process: the address to bind is checked,
 * resolved for every family, and one socket is bound per family chosen
 * (a dual-stack IPv6 socket when no address was given); a port that is in
 * use is retried a few times before the listener gives up. Accepted
 * connections are installed in a port as TCP transports.
 */
#include "net/listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/ip_text.h"
#include "net/vio_socket.h"

namespace {

// Turns a listen address text and a port number into bound sockets, listens on them and accepts
// connections into a comm_port. Binding runs from comm_lsnr_check_ip, where null means every
// address, through a getaddrinfo loop that picks a result per family, to comm_lsnr_create_sock. A
// bound descriptor then needs comm_listen_one_sock before comm_lsnr_accept_sock, and
// check_new_connection comes last, on the port that the accept filled. The retry of a busy port
// depends on errno, so cleanup after a failed bind has to preserve it.
constexpr int32_t kListenerFailed = -2129;

// The split keeps tv_nsec below one second, as nanosleep demands: 2000 ms gives 2 s and 0 ns, 1 ms
// gives 0 s and 1000000 ns. A signal can end the pause early.
void sleep_ms(uint32_t ms)
{
    timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    ziz_sys.nanosleep(&t, nullptr);
}

/* An IPv4 text counts only when a lookup of it gives it back. */
const char* confirmed_ipv4(const char* text)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* all = nullptr;
    const int rc = ziz_sys.getaddrinfo(text, nullptr, &hints, &all);
    if (rc != 0) {
        aq_printf_inner("comm_lsnr_check_ip gethostbyname failed,error desc[%s], return empty ip.\n",
                        gai_strerror(rc));
        return nullptr;
    }
    bool found = false;
    for (addrinfo* a = all; a != nullptr && !found; a = a->ai_next) {
        char dotted[INET_ADDRSTRLEN];
        if (a->ai_family == AF_INET &&
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, dotted,
                      sizeof dotted) != nullptr)
            found = strcmp(dotted, text) == 0;
    }
    ziz_sys.freeaddrinfo(all);
    if (found)
        return text;
    elog_report_ex(ELOG_ERROR, "comm_lsnr_check_ip invalid ip [%s]", text);
    return nullptr;
}

/* The results of a resolution that the listen address leaves, with that
   address written into them; the last IPv4 and IPv6 ones. */
void choose(addrinfo* all, const char* address, int32_t with_ipv6, addrinfo** v4, addrinfo** v6)
{
    *v4 = nullptr;
    *v6 = nullptr;
    // The resolution was made without a host, so the results already have the port and the
    // wildcard address; inet_pton replaces only the address part. A text of the other family does
    // not parse, so with a given address at most one of *v4 and *v6 is set.
    for (addrinfo* a = all; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            if (address != nullptr &&
                inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr) != 1)
                continue;
            *v4 = a;
        } else if (a->ai_family == AF_INET6) {
            if (address != nullptr &&
                inet_pton(AF_INET6, address,
                          &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr) != 1)
                continue;
            if (with_ipv6 == 1)
                *v6 = a;
        }
    }
}

/* Whether any result passed the address, whatever the IPv6 switch says. */
bool any_counts(addrinfo* all, const char* address)
{
    uint8_t scratch[sizeof(in6_addr)];
    for (addrinfo* a = all; a != nullptr; a = a->ai_next) {
        if ((a->ai_family == AF_INET && inet_pton(AF_INET, address, scratch) == 1) ||
            (a->ai_family == AF_INET6 && inet_pton(AF_INET6, address, scratch) == 1))
            return true;
    }
    return false;
}

// comm_create_lsnr_sockets_low_ex reads errno after a failed bind to tell a busy port from other
// causes, and close could overwrite it.
void close_quietly(int fd)
{
    const int saved = errno;
    ziz_sys.close(fd);
    errno = saved;
}

}  // namespace

// The answer is the caller's own pointer or a literal, so nothing is to be freed and text must
// live as long as the answer is used.
const char* comm_lsnr_check_ip(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    /* The loopback name binds the loopback address, never every address. */
    if (strcasecmp(text, "localhost") == 0 || strcmp(text, "127.0.0.1") == 0)
        return "127.0.0.1";
    if (ip_validate(text) != 0)
        return confirmed_ipv4(text);
    if (ipv6_validate(text) != 0)
        return text;
    elog_report_ex(ELOG_ERROR, "comm_lsnr_check_ip invalid ip [%s]", text);
    return nullptr;
}

// Answers 1 with a bound, not yet listening descriptor, or 0 with *fd_out at -1. text only decides
// about IPV6_V6ONLY; the address bound is the one already in the addrinfo.
int32_t comm_lsnr_create_sock(int32_t* fd_out, const void* address, int32_t port_no,
                              const char* text)
{
    (void)port_no;
    const auto* a = static_cast<const addrinfo*>(address);
    *fd_out = -1;
    const int fd = ziz_sys.socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0)
        return 0;
    const int on = 1;
    // SO_REUSEADDR lets a restarted listener bind while old connections of the port linger in
    // TIME_WAIT. IPV6_V6ONLY is set just for a configured address; otherwise the system default
    // stays, and where that is dual-stack the socket serves IPv4 peers too. Both options must
    // precede bind.
    if (ziz_sys.setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (a->ai_family == AF_INET6 && text != nullptr && text[0] != '\0' &&
         ziz_sys.setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)) {
        aq_printf_inner("ZQ Listener can not set the options of the socket:%d\n", errno);
        close_quietly(fd);
        return 0;
    }
    if (ziz_sys.bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
        close_quietly(fd);
        return 0;
    }
    *fd_out = fd;
    return 1;
}

int32_t comm_create_lsnr_sockets_low_ex(const char* text, int32_t port_no, int32_t* v4_out,
                                        int32_t* v6_out, uint32_t* v4_len_out,
                                        uint32_t* v6_len_out, int32_t socket_type,
                                        int32_t with_ipv6)
{
    *v4_out = -1;
    *v6_out = -1;
    const char* address = comm_lsnr_check_ip(text);
    char service[16];
    snprintf(service, sizeof service, "%d", port_no);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socket_type;
    int32_t busy_retries = 0;
    // Each pass resolves anew, because choose writes into the results and they are freed before
    // the next pass. Both outputs are still -1 when a pass repeats, so no socket is lost.
    for (;;) {
        addrinfo* all = nullptr;
        if (ziz_sys.getaddrinfo(nullptr, service, &hints, &all) != 0) {
            aq_printf_inner("Listener can not get the address information: %d\n", errno);
            elog_st_report(325, 2, "Listener get address information (getaddrinfo)", errno);
            return kListenerFailed;
        }
        addrinfo* v4 = nullptr;
        addrinfo* v6 = nullptr;
        choose(all, address, with_ipv6, &v4, &v6);
        // any_counts ignores with_ipv6. An IPv6 address that parses while the switch is off
        // therefore gets past this test with v4 and v6 both null; no socket is tried, err stays 0
        // and the call ends in kListenerFailed.
        if (address != nullptr && !any_counts(all, address)) {
            aq_printf_inner(
                "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket failed, "
                "errno:%d\n",
                address, errno);
            elog_report_ex(ELOG_ERROR,
                           "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create socket "
                           "failed, errno:%d",
                           address, errno);
            ziz_sys.freeaddrinfo(all);
            address = nullptr;
            continue;
        }
        int err = 0;
        /* One socket of the family chosen; errno of a failure kept. */
        auto create = [&](addrinfo* a, const char* family, int32_t* fd_out, uint32_t* len_out) {
            const int32_t ret = comm_lsnr_create_sock(fd_out, a, port_no, address);
            err = ret == 0 ? errno : 0;
            elog_report_ex(ELOG_INFO,
                           "comm_create_lsnr_sockets_low, create %s sock for port[%d] ret:%d, "
                           "sock:%d",
                           family, port_no, ret, *fd_out);
            *len_out = a->ai_addrlen;
        };
        if (v6 != nullptr)
            create(v6, "ipv6", v6_out, v6_len_out);
        // IPv4 is the fallback: next to a dual-stack IPv6 socket, a second wildcard bind to the
        // same port would conflict. When both are tried, err is that of the IPv4 attempt.
        if (v4 != nullptr && *v6_out < 0)
            create(v4, "ipv4", v4_out, v4_len_out);
        ziz_sys.freeaddrinfo(all);
        if (*v4_out >= 0 || *v6_out >= 0) {
            if (busy_retries > 0)
                elog_report_ex(ELOG_WARNING,
                               "comm_create_lsnr_sockets_low used to conflict with others port:%d, "
                               "times:%d",
                               port_no, busy_retries);
            return 0;
        }
        /* A busy port is tried again on the same address: falling back to
           every address would open the listener wider than configured. */
        if (err == EADDRINUSE && busy_retries < COMM_LSNR_BUSY_RETRIES) {
            ++busy_retries;
            sleep_ms(COMM_LSNR_BUSY_PAUSE_MS);
            continue;
        }
        aq_printf_inner("comm_create_lsnr_sockets_low failed to create socket or listen port:%d, "
                        "errno:%d.\n",
                        port_no, err);
        elog_st_report(324, 2, port_no, err);
        if (err == EADDRINUSE)
            nsvr_log_port_cflt(port_no);
        return kListenerFailed;
    }
}

int32_t comm_create_lsnr_sockets_low(const char* text, int32_t port_no, int32_t* v4_out,
                                     int32_t* v6_out, uint32_t* v4_len_out, uint32_t* v6_len_out,
                                     int32_t socket_type)
{
    return comm_create_lsnr_sockets_low_ex(text, port_no, v4_out, v6_out, v4_len_out, v6_len_out,
                                           socket_type, global_ipv6_lsnr);
}

int32_t comm_listen_one_sock(uint64_t* fd_bits, int32_t fd)
{
    if (ziz_sys.listen(fd, COMM_LSNR_BACKLOG) != 0) {
        const int err = errno;
        aq_printf_inner("ZQ Listener's unable to listen on socket, errno:%d\n", err);
        elog_st_report(416, 1, err);
        return 0;
    }
    // Descriptor 70 sets bit 6 of word 1, so the array needs at least fd / 64 + 1 words. Bits are
    // only added, which lets several calls share one set.
    if (fd_bits != nullptr && fd >= 0)
        fd_bits[fd / 64] |= uint64_t{1} << (fd % 64);
    return 1;
}

int32_t comm_lsnr_accept_sock(const int32_t* listen_fd_slot, uint32_t address_length,
                              comm_port* port)
{
    comm_port_init(port);
    sockaddr_storage peer;
    // accept takes this length as the room available, so a larger value from the caller is capped
    // to the buffer.
    socklen_t len = address_length <= sizeof peer ? address_length : sizeof peer;
    const int fd = ziz_sys.accept(*listen_fd_slot, reinterpret_cast<sockaddr*>(&peer), &len);
    if (fd < 0 && (errno == ENFILE || errno == EMFILE)) {
        if (errno == ENFILE) {
            aq_printf_inner("ENFILE error! The system limit on the total number of open files "
                            "has been reached.\n");
            elog_report_ex(ELOG_WARNING, "ENFILE error! The system limit on the total number of "
                                         "open files has been reached.");
        } else {
            aq_printf_inner("EMFILE error! The per-process limit of open file descriptors has "
                            "been reached.\n");
            elog_report_ex(ELOG_WARNING, "EMFILE error! The per-process limit of open file "
                                         "descriptors has been reached.");
        }
        // The connection not accepted stays queued and keeps the listening socket readable, so a
        // caller that polls would otherwise spin until a descriptor is released.
        sleep_ms(1);
        return 0;
    }
    sockaddr_storage local;
    socklen_t local_len = sizeof local;
    // getsockname serves only as a test of the new descriptor; local is not read afterwards. When
    // accept has failed it is not called, so err then holds accept's errno.
    if (fd < 0 || ziz_sys.getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) {
        const int err = errno;
        elog_report_ex(ELOG_ERROR,
                       "comm_lsnr_accept_sock getsockname failed! error code [%d], err_desc "
                       "[%s].\n",
                       err, strerror(err));
        if (fd >= 0)
            ziz_sys.close(fd);
        return 0;
    }
    zq_vio_setsocket(&port->vio, fd);
    zq_net_init(port);
    return 1;
}

int32_t check_new_connection(comm_port* port, uint32_t ack_seconds, int32_t with_mac)
{
    uint16_t peer_port = 0;
    if (port->vio.ops.peer_addr(&port->vio, port->vio.peer_addr, &peer_port, with_mac) != 0)
        return 0;
    port->vio.ops.setkeepalive(&port->vio, 1);
    // The ack timeout is a TCP matter, so other transports are skipped, and 0 seconds leaves the
    // system's own behaviour.
    if (zq_vio_type(&port->vio) == COMM_VIO_TCP && ack_seconds != 0)
        viosocket_set_tcp_ack_timeout(&port->vio, ack_seconds);
    return 1;
}

void nsvr_log_port_cflt(int32_t port_no) { (void)port_no; }
