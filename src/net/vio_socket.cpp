/*
 * Stream sockets: the TCP connect (default server, zone ids of link-local
 * IPv6 servers, retries of a connect that reports EINPROGRESS, standard
 * descriptors set aside), the Unix-domain connect, and the socket
 * operations of the transport table. Every system call goes through
 * ziz_sys so that tests can make it fail.
 */
#include "net/vio_socket.h"
#include "net/vioudp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "base/text_util.h"
#include "net/local_addr.h"

using ziz::net::fd_of;

namespace {

// With these values a silent peer is given up after about 20 seconds: 5 idle seconds before the
// first probe, then 5 unanswered probes 3 seconds apart.
constexpr int kKeepIdle = 5;
constexpr int kKeepInterval = 3;
constexpr int kKeepCount = 5;

int set_int_option(int fd, int level, int name, int value)
{
    return ziz_sys.setsockopt(fd, level, name, &value, sizeof value);
}

// Reports to both the console and the event log. The caller decides whether the failed option also
// fails its operation.
void warn_option(const char* what)
{
    aq_fprintf_inner(stderr, "warning: Couldn't set socket option for %s.\n", what);
    elog_report_ex(ELOG_WARNING, "Couldn't set socket option for %s.\n", what);
}

/* One connect, repeated after EINTR and, under bit 0 of the retry flag,
   after EINPROGRESS at most five more times. A repeat that finds the
   socket already connected has succeeded. */
int connect_with_retries(int fd, const sockaddr* address, socklen_t length, uint32_t retry_flag,
                         bool timed)
{
    // Without a time-out there is a single call, and its result and errno go straight to the
    // caller, so bit 0 of the retry flag has no effect.
    if (!timed)
        return ziz_sys.connect(fd, address, length);
    int in_progress = 0;
    bool repeated = false;
    for (;;) {
        const int rc = ziz_sys.connect(fd, address, length);
        if (rc == 0) {
            if (in_progress > 0)
                zq_conn_process_einprogss(fd, 0, in_progress);
            return 0;
        }
        const int error = errno;
        // EISCONN counts as success only after a repeat, when an earlier call of this loop started
        // the connection. On the first call it is an ordinary error.
        if (error == EISCONN && repeated)
            return 0;
        if (error == EINTR) {
            repeated = true;
            continue;
        }
        if (error == EINPROGRESS && (retry_flag & 1u) != 0) {
            ++in_progress;
            // With the limit at 5, the first EINPROGRESS sets the count to 1 and five repeats
            // bring it to 6, which ends the loop. The log then gets 6 - 1 = 5 retries.
            if (in_progress > COMM_EINPROGRESS_RETRIES) {
                zq_conn_process_einprogss(fd, -1, in_progress - 1);
                // The reporting call before this may have changed errno, and the connect function
                // reads it to build its error text.
                errno = error;
                return -1;
            }
            repeated = true;
            continue;
        }
        errno = error;
        return -1;
    }
}

}  // namespace

namespace ziz::net {

/* The texts to try: the host itself, or for a link-local IPv6 server
   without a zone the host with the learnt zone id, or with each zone id of
   the adapter in turn. */
void zone_attempts(const char* host, comm_zid_adapt* adapter, std::vector<attempt>* list,
                   std::vector<std::string>* zones)
{
    // The zero initialisation leaves zone null, which tells the connect loop that there is no zone
    // id to record after a success.
    attempt plain{};
    zq_snprintf(plain.text, sizeof plain.text, "%s", host);
    // Any one of these is enough to try the host as it stands: no adapter, not link-local, a zone
    // already in the text, or no zone ids known.
    if (adapter == nullptr || zq_vio_is_ipv6_link_local(host) == 0 ||
        strchr(host, '%') != nullptr || adapter->n_zid <= 0) {
        list->push_back(plain);
        return;
    }
    // Its zone stays null too: the id is already in the list, so a successful connect does not add
    // it again.
    attempt learnt{};
    if (comm_search_zid_from_lst(adapter, learnt.text, host) == 1) {
        list->push_back(learnt);
        return;
    }
    // The ids are copied under the mutex and the texts are built after it is released, so the lock
    // is not held during the formatting or the connects.
    os_mutex2_enter(&adapter->mutex);
    for (int32_t i = 0; i < adapter->n_zid && i < COMM_ZID_MAX; ++i)
        zones->emplace_back(adapter->zid[i]);
    os_mutex2_exit(&adapter->mutex);
    // This must wait until zones is complete. The attempts keep pointers into its strings, and a
    // further emplace_back could move the strings and leave those pointers dangling.
    for (const std::string& zone : *zones) {
        attempt a{};
        // Host "fe80::1" with zone "eth0" becomes "fe80::1%eth0", the form getaddrinfo reads as an
        // address with its scope.
        zq_snprintf(a.text, sizeof a.text, "%s%%%s", host, zone.c_str());
        a.zone = zone.c_str();
        list->push_back(a);
    }
    // The count was first read without the lock and may have dropped to zero since. The plain host
    // then keeps the list from being empty.
    if (list->empty())
        list->push_back(plain);
}

}  // namespace ziz::net

using ziz::net::attempt;
using ziz::net::zone_attempts;

// A test of the text only, ignoring case: "FE80::1" and "fe80::1%eth0" both give 1, null gives 0.
// A zone already present is for the caller to notice.
int32_t zq_vio_is_ipv6_link_local(const char* text)
{
    if (text == nullptr || strncasecmp(text, "fe80:", 5) != 0)
        return 0;
    return strchr(text, ':') != nullptr ? 1 : 0;
}

// Only logs and does not alter the socket; the descriptor flags are fetched for the message. A
// positive connect_result logs nothing.
void zq_conn_process_einprogss(int64_t fd, int32_t connect_result, int32_t retries)
{
    const int flags = ziz_sys.fcntl_flags(static_cast<int>(fd), F_GETFL, 0);
    if (connect_result < 0)
        elog_report_ex(ELOG_INFO,
                       "zq_connect_async connection fail because EINPROGRESS. hndl[%d] flag[%d] "
                       "n_retry[%d].",
                       static_cast<int>(fd), flags, retries);
    else if (connect_result == 0)
        elog_report_ex(ELOG_INFO,
                       "zq_connect_async connection success with EINPROGRESS. hndl[%d] flag[%d] "
                       "n_retry[%d].",
                       static_cast<int>(fd), flags, retries);
}

// Tries each text from zone_attempts until one connects and returns 1, or 0 on failure. After a
// success the port holds the connected socket and server_name holds the text that worked; after a
// failure no socket stays open.
int32_t comm_inet_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host,
                                      uint16_t port_no, int32_t log_flag, uint32_t retry_flag,
                                      comm_zid_adapt* adapter)
{
    if (host == nullptr || host[0] == '\0')
        host = COMM_DEFAULT_HOST;
    if (port_no == 0)
        port_no = COMM_DEFAULT_PORT;
    port->server_port = port_no;

    // Both vectors have to live through the whole loop, as each attempt's zone points into a
    // string held by zones.
    std::vector<attempt> attempts;
    std::vector<std::string> zones;
    zone_attempts(host, adapter, &attempts, &zones);

    char service[16];
    zq_snprintf(service, sizeof service, "%d", static_cast<int>(port_no));
    // The service is always digits, so AI_NUMERICSERV spares a service name lookup. AF_UNSPEC lets
    // the host text decide between IPv4 and IPv6.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;

    // Descriptors 0 to 2 handed out by socket() stay open here, which forces the next call to a
    // higher number. If 0 and 1 are free, the calls return 0, then 1, then something above 2.
    // Number 0 would also be taken for "no socket" by the transport operations.
    std::vector<int> set_aside;
    addrinfo* found = nullptr;
    bool created = false;
    bool connected = false;
    for (size_t i = 0; i < attempts.size() && !connected; ++i) {
        const attempt& a = attempts[i];
        zq_snprintf(port->server_name, sizeof port->server_name, "%s", a.text);
        // Each lookup replaces the previous result, which is released first. The last one is
        // released after the loop, since its address is needed for the connect.
        if (found != nullptr) {
            ziz_sys.freeaddrinfo(found);
            found = nullptr;
        }
        if (ziz_sys.getaddrinfo(a.text, service, &hints, &found) != 0 || found == nullptr) {
            found = nullptr;
            aq_fprintf_inner(stderr,
                             "comm_inet_server_connect_port cannot get the address information, "
                             "servername is %s, port is %s.\n",
                             a.text, service);
            if (log_flag == 1)
                elog_report_ex(ELOG_WARNING,
                               "comm_inet_server_connect_port cannot get the address "
                               "information, servername is %s, port is %s.\n",
                               a.text, service);
            break;
        }
        int fd = -1;
        for (;;) {
            fd = ziz_sys.socket(found->ai_family, found->ai_socktype, found->ai_protocol);
            if (fd < 0 || fd > 2)
                break;
            // Never talk to the server over a standard descriptor.
            set_aside.push_back(fd);
        }
        if (fd < 0) {
            comm_port_set_client_error(port, CR_IPSOCK_ERROR, errno);
            if (log_flag == 1)
                elog_report_ex(ELOG_WARNING, "%s", port->err_text);
            break;
        }
        created = true;
        zq_vio_setsocket(&port->vio, fd);
        // Has to come before the connect: on Linux the send time-out also bounds a blocking
        // connect, which reports EINPROGRESS when the time runs out.
        if (port->connect_timeout != 0)
            port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_SEND, port->connect_timeout);
        const int rc = connect_with_retries(fd, found->ai_addr, found->ai_addrlen, retry_flag,
                                            port->connect_timeout != 0);
        if (rc == 0) {
            // Remembers the zone that reached this host, so that a later connect can find it
            // through comm_search_zid_from_lst and skip the trials.
            if (a.zone != nullptr)
                comm_add_ipv6_zid_lst(ctx, host, a.zone, adapter);
            connected = true;
            break;
        }
        // Saved at once, because the close and the error reporting below can overwrite errno.
        const int error = errno;
        if (i + 1 < attempts.size()) {
            // More texts remain, so this socket is dropped and the port goes back to 0, meaning
            // none. Clearing created keeps the final cleanup from closing a port without a socket.
            vio_close_sock(fd);
            zq_vio_setsocket(&port->vio, 0);
            created = false;
            continue;
        }
        // Only the last attempt leaves its error in the port; failures of earlier zones are passed
        // over silently.
        comm_port_set_client_error(port, CR_CONN_HOST_ERROR, a.text, static_cast<int>(port_no),
                                   error);
        if (log_flag == 1)
            elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    }

    if (connected) {
        zq_net_init(port);
        port->vio.ops.setkeepalive(&port->vio, 1);
        // Zero leaves the system's own limit for unacknowledged data in force.
        if (port->ack_timeout != 0)
            viosocket_set_tcp_ack_timeout(&port->vio, port->ack_timeout);
    }
    if (found != nullptr)
        ziz_sys.freeaddrinfo(found);
    // Released only now, when the connection has its own number above 2 and can no longer be given
    // one of these.
    for (int fd : set_aside)
        ziz_sys.close(fd);
    // Reached with created set when the last connect failed: the port still owns that socket, so
    // it is closed through the port's own operation.
    if (!connected && created)
        port->vio.ops.close(&port->vio);
    return connected ? 1 : 0;
}

// Returns 1 with the socket handed to the port, or 0 with the error stored in the port. The port
// gets the socket only after the connect succeeds, so on failure it is closed here.
int32_t comm_unix_socket_server_connect(comm_port* port, const char* path, int32_t log_flag)
{
    if (path == nullptr)
        path = "";
    const size_t length = strlen(path);
    // A longer path would not fit the address with its terminator; it is
    // refused rather than cut to another file's name.
    if (length > COMM_UNIX_PATH_MAX) {
        comm_port_set_client_error(port, CR_CONNECTION_ERROR, path, ENAMETOOLONG);
        if (log_flag == 1) {
            aq_fprintf_inner(stderr, "%s\n", port->err_text);
            elog_report_ex(ELOG_ERROR, "%s", port->err_text);
        }
        return 0;
    }
    const int fd = ziz_sys.socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        comm_port_set_client_error(port, CR_SOCKET_CREATE_ERROR, errno);
        if (log_flag == 1)
            elog_report_ex(ELOG_WARNING, "%s", port->err_text);
        return 0;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, length);
    // The 2 is the size of sun_family in front of the path, and the terminator is not counted:
    // "/tmp/s" has 6 characters and gives 8.
    const socklen_t address_length = static_cast<socklen_t>(length + 2);
    if (ziz_sys.connect(fd, reinterpret_cast<sockaddr*>(&address), address_length) == 0) {
        zq_vio_setsocket(&port->vio, fd);
        return 1;
    }
    // The error is recorded before the socket is closed, as closing may change errno.
    comm_port_set_client_error(port, CR_CONNECTION_ERROR, path, errno);
    if (log_flag == 1) {
        aq_fprintf_inner(stderr, "%s\n", port->err_text);
        elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    }
    vio_close_sock(fd);
    return 0;
}

int32_t viosocket_errno(void) { return errno; }

/* An interrupted read is repeated only while the port is open: once it is
   marked closed its socket number may already be another connection's. */
int32_t viosocket_recv(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    const int fd = fd_of(vio);
    if (fd == 0)
        return -1;
    for (;;) {
        const ssize_t got = ziz_sys.read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return static_cast<int32_t>(got);
        if (zq_vio_type(vio) == COMM_VIO_CLOSED)
            return -1;
    }
}

// Looks at waiting bytes without consuming them, so the next viosocket_recv returns them again. It
// never blocks: with nothing waiting the result is -1 and errno is EAGAIN.
int32_t viosocket_peek(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    const int fd = fd_of(vio);
    if (fd == 0)
        return -1;
    return static_cast<int32_t>(ziz_sys.recv(fd, buf, n, MSG_PEEK | MSG_DONTWAIT));
}

// One write only. It may take fewer than n bytes, and an interruption is returned as -1, so the
// caller has to deal with the remainder.
int32_t viosocket_send(zq_vio* vio, const uint8_t* buf, uint32_t n)
{
    const int fd = fd_of(vio);
    if (fd == 0)
        return -1;
    return static_cast<int32_t>(ziz_sys.write(fd, buf, n));
}

// Sets two options. Failing to turn off Nagle's delay only warns; the return value depends on the
// linger option alone.
int32_t viosocket_setnodelay(zq_vio* vio)
{
    if (zq_vio_fd(vio) == 0)
        return -1;
    int rc = set_int_option(fd_of(vio), IPPROTO_TCP, TCP_NODELAY, 1);
    if (rc != 0)
        warn_option("set nodelay");
    // Linger on with zero seconds makes close drop unsent data and reset the connection, without a
    // TIME_WAIT state. viosocket_reset_linger restores the ordinary close.
    const linger off_at_once = {1, 0};
    rc = ziz_sys.setsockopt(fd_of(vio), SOL_SOCKET, SO_LINGER, &off_at_once, sizeof off_at_once);
    if (rc != 0) {
        warn_option("SO_LINGER");
        return -1;
    }
    return rc;
}

int32_t viosocket_reset_linger(zq_vio* vio)
{
    if (zq_vio_fd(vio) == 0)
        return -1;
    const linger none = {0, 0};
    if (ziz_sys.setsockopt(fd_of(vio), SOL_SOCKET, SO_LINGER, &none, sizeof none) != 0) {
        aq_fprintf_inner(stderr, "warning: Couldn't reset socket option for SO_LINGER.\n");
        elog_report_ex(ELOG_WARNING, "Couldn't reset socket option for SO_LINGER.\n");
        return -1;
    }
    return 0;
}

// Only a failure of SO_KEEPALIVE itself gives -1. The three timing options are refinements: if one
// is refused, the system's value stays and a warning is logged.
int32_t viosocket_setkeepalive(zq_vio* vio, int32_t on)
{
    if (zq_vio_fd(vio) == 0)
        return -1;
    const int fd = fd_of(vio);
    if (set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, on != 0 ? 1 : 0) != 0) {
        warn_option("set keeplive");
        return -1;
    }
    if (on == 0)
        return 0;
    if (set_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdle) != 0)
        elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPIDLE.\n");
    if (set_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepInterval) != 0)
        elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPINTVL.\n");
    if (set_int_option(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount) != 0)
        elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPCNT.\n");
    return 0;
}

// Limits how long sent data may stay unacknowledged before the system drops the connection. The
// option takes milliseconds, so 30 seconds is passed as 30000.
int32_t viosocket_set_tcp_ack_timeout(zq_vio* vio, uint32_t seconds)
{
    if (zq_vio_fd(vio) == 0)
        return -1;
    const unsigned int ms = seconds * 1000u;
    if (ziz_sys.setsockopt(fd_of(vio), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms) != 0) {
        warn_option("set TCP_USER_TIMEOUT");
        return -1;
    }
    return 0;
}

// Zero means no limit, as the socket options define it. Any value of which other than
// COMM_VIO_TIMEOUT_RECV sets the send side.
int32_t viosocket_settimeout(zq_vio* vio, int32_t which, uint32_t ms)
{
    if (zq_vio_type(vio) == COMM_VIO_IPC)
        return 0;
    if (zq_vio_fd(vio) == 0)
        return -1;
    timeval tv{};
    // 2500 ms splits into 2 seconds and 500000 microseconds.
    tv.tv_sec = static_cast<time_t>(ms / 1000u);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000u) * 1000u);
    const int name = which == COMM_VIO_TIMEOUT_RECV ? SO_RCVTIMEO : SO_SNDTIMEO;
    const int rc = ziz_sys.setsockopt(fd_of(vio), SOL_SOCKET, name, &tv, sizeof tv);
    if (rc != 0) {
        const int error = errno;
        aq_fprintf_inner(stderr,
                         "warning: Couldn't set socket option for set timeout: %u, err_code: "
                         "%d.\n",
                         ms, error);
        elog_report_ex(ELOG_WARNING,
                       "warning: Couldn't set socket option for set timeout: %u, err_code: %d, "
                       "which:%d, r:%d.\n",
                       ms, error, which, rc);
        return -1;
    }
    // Recorded only once the system has accepted the value. The TLS reads and writes take their
    // waiting limit from these same fields.
    if (which == COMM_VIO_TIMEOUT_RECV)
        vio->sock_recv_timeout = ms;
    else
        vio->sock_send_timeout = ms;
    return 0;
}

// Returns 0 on success and 1, not -1, on failure. The text buffer must hold COMM_ADDR_TEXT_LEN
// bytes, and the port number is given in host byte order. The raw address stays in peer_sockaddr.
int32_t viosocket_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac)
{
    (void)with_mac;
    if (zq_vio_fd(vio) == 0)
        return 1;
    socklen_t length = sizeof vio->peer_sockaddr;
    auto* address = reinterpret_cast<sockaddr*>(vio->peer_sockaddr);
    if (ziz_sys.getpeername(fd_of(vio), address, &length) != 0) {
        const int error = errno;
        aq_fprintf_inner(stderr, "viosocket_peer_addr getpeername error: %d\n", error);
        elog_report_ex(ELOG_WARNING, "viosocket_peer_addr getpeername error: %d\n", error);
        return 1;
    }
    if (address->sa_family == AF_INET) {
        sockaddr_in in4;
        memcpy(&in4, vio->peer_sockaddr, sizeof in4);
        inet_ntop(AF_INET, &in4.sin_addr, text, COMM_ADDR_TEXT_LEN);
        *port_out = ntohs(in4.sin_port);
    } else if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6;
        memcpy(&in6, vio->peer_sockaddr, sizeof in6);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, COMM_ADDR_TEXT_LEN);
        *port_out = ntohs(in6.sin6_port);
    }
    return 0;
}

/* The mark comes first and the socket number is taken from the port before
   the socket goes: an exchange on another thread then sees a closed port or
   no socket, never a number that the system may hand out again. */
int32_t viosocket_close_low(zq_vio* vio, int32_t shut)
{
    // The atomic exchange lets exactly one of several concurrent closers go on; the others see the
    // closed mark and return 0.
    if (__atomic_exchange_n(&vio->type, COMM_VIO_CLOSED, __ATOMIC_ACQ_REL) == COMM_VIO_CLOSED)
        return 0;
    const int64_t fd = __atomic_exchange_n(&vio->fd, int64_t{0}, __ATOMIC_ACQ_REL);
    vio->fd_copy = 0;
    if (fd <= 0)
        return 0;
    // A shutdown ends the connection for every holder of the socket, including a forked process.
    // With shut at 0 only this descriptor is closed and other holders can go on.
    if (shut != 0)
        return vio_close_sock(fd);
    return ziz_sys.close(static_cast<int>(fd)) == 0 ? 0 : -1;
}

int32_t viosocket_close(zq_vio* vio)
{
    // A reliable-UDP link says goodbye and leaves the detection list first.
    if (vio->udp_ctx != nullptr)
        vioudp_udp_destroy(vio, 1);
    return viosocket_close_low(vio, 1);
}

// A plain socket owns nothing beyond its descriptor, which viosocket_close has already released.
// The TLS transport has an object to free at this point.
void viosocket_free(zq_vio* vio) { (void)vio; }

// Always gives 1, the same "no address" result as viosocket_peer_addr, and leaves both outputs
// untouched.
int32_t viounixsocket_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac)
{
    (void)vio;
    (void)text;
    (void)port_out;
    (void)with_mac;
    return 1;
}

// Accepts and ignores the time-out, so that code setting one on whatever transport it has does not
// fail here.
int32_t viounixsocket_settimeout(zq_vio* vio, int32_t which, uint32_t ms)
{
    (void)vio;
    (void)which;
    (void)ms;
    return 0;
}

int32_t viosocket_poll(zq_vio* vio, uint32_t seconds, uint32_t ms)
{
    if (zq_vio_fd(vio) == 0)
        return -6007;
    pollfd p{};
    p.fd = fd_of(vio);
    p.events = POLLIN | POLLERR;
    // Both parts add up: 1 second and 500 ms wait 1500 ms. An interrupted poll is not repeated and
    // counts as a failure.
    const int rc = ziz_sys.poll(&p, 1, static_cast<int>(seconds * 1000u + ms));
    if (rc < 0)
        return -6007;
    if (rc == 0)
        return COMM_POLL_TIMED_OUT;
    // A hang-up alone is not in this mask and so counts as readable; the following read then finds
    // the end of the stream.
    if ((p.revents & (POLLERR | POLLNVAL)) != 0)
        return -6007;
    return 0;
}

// Reads the flags first and changes only O_NONBLOCK, so other status flags survive. The TLS
// handshake turns it on before its loop and off again afterwards.
int32_t viosocket_set_nonblock(zq_vio* vio, int32_t on)
{
    const int fd = fd_of(vio);
    const int flags = ziz_sys.fcntl_flags(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    const int wanted = on != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return ziz_sys.fcntl_flags(fd, F_SETFL, wanted) < 0 ? -1 : 0;
}

// The shutdown wakes threads blocked on the socket, which a close alone need not do. Its result is
// ignored because it fails on a socket that never connected; only the close decides the return
// value.
int32_t vio_close_sock(int64_t fd)
{
    ziz_sys.shutdown(static_cast<int>(fd), SHUT_RDWR);
    return ziz_sys.close(static_cast<int>(fd)) == 0 ? 0 : -1;
}

// Closing does not remove a Unix-domain socket's file, so the path is unlinked separately. A null
// or empty path skips that, and the result is the close's alone.
int32_t vio_close_unix_sock(int64_t fd, const char* path)
{
    const int32_t rc = vio_close_sock(fd);
    if (path != nullptr && path[0] != '\0')
        ziz_sys.unlink(path);
    return rc;
}

uint32_t comm_get_host_addr(const char* name)
{
    in_addr address{};
    if (name == nullptr)
        return 0xFFFFFFFFu;
    // A dotted address is converted directly and never reaches the resolver.
    if (inet_pton(AF_INET, name, &address) == 1)
        return address.s_addr;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the copy into a sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (ziz_sys.getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return 0xFFFFFFFFu;
    sockaddr_in in4;
    memcpy(&in4, found->ai_addr, sizeof in4);
    ziz_sys.freeaddrinfo(found);
    return in4.sin_addr.s_addr;
}
