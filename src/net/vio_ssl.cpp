/*
 * The TLS channel on a connected TCP handle: the client and server
 * handshakes that switch it to transport type 1, the client's checks that
 * a verified server's certificate is a TLS server's and names the server
 * asked for, the login checks of the peer certificate's dates, and the
 * transport operations of type 1. A read,
 * write or handshake that OpenSSL cannot finish at once waits on the socket
 * for the rest of its time-out, never in a spinning loop.
 */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/sys_calls.h"
#include "net/vio_socket.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"

using ziz::net::fd_of;

namespace {

/* Waits until the socket is ready for what OpenSSL wants, within the time
   left since start (0: no limit); false with errno set when it is not. */
bool wait_ready(int fd, int want, int64_t start_us, uint32_t timeout_ms)
{
    int wait = -1;
    if (timeout_ms != 0) {
        const int64_t spent = (zq_get_usec_tick_count() - start_us) / 1000;
        if (spent >= timeout_ms) {
            errno = EAGAIN;
            return false;
        }
        wait = static_cast<int>(timeout_ms - spent);
    }
    pollfd p{fd, static_cast<short>(want == VIO_SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    int rc;
    do {
        rc = ziz_sys.poll(&p, 1, wait);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        errno = timeout_ms != 0 ? EAGAIN : ETIMEDOUT;
        return false;
    }
    return rc > 0;
}

/* One OpenSSL data call, repeated while it only wants the socket: the
   result, or -1 with errno. */
template <typename Call>
int32_t ssl_io(zq_vio* vio, uint32_t timeout_ms, Call call)
{
    void* ssl = vio->tls_obj;
    if (ssl == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    const int64_t start = zq_get_usec_tick_count();
    for (;;) {
        const int rc = call(ssl);
        if (rc >= 0)
            return rc;
        const int saved = errno;
        const int err = g_ssl_lib.SSL_get_error(ssl, rc);
        if (err != VIO_SSL_ERROR_WANT_READ && err != VIO_SSL_ERROR_WANT_WRITE) {
            // A failing system call keeps its own errno.
            errno = err == VIO_SSL_ERROR_SYSCALL && saved != 0 ? saved : err;
            return rc;
        }
        if (!wait_ready(fd_of(vio), err, start, timeout_ms))
            return -1;
    }
}

/* The handshake on a non-blocking socket, bounded by the time-out. */
bool run_handshake(void* ssl, zq_vio* vio, uint32_t timeout_ms, bool use_connect)
{
    const bool nonblock = viosocket_set_nonblock(vio, 1) == 0;
    const int64_t start = zq_get_usec_tick_count();
    bool ok = false;
    for (;;) {
        const int rc = use_connect ? g_ssl_lib.SSL_connect(ssl) : g_ssl_lib.SSL_do_handshake(ssl);
        if (rc > 0) {
            ok = true;
            break;
        }
        const int err = g_ssl_lib.SSL_get_error(ssl, rc);
        errno = err;
        if (!nonblock || (err != VIO_SSL_ERROR_WANT_READ && err != VIO_SSL_ERROR_WANT_WRITE))
            break;
        if (!wait_ready(fd_of(vio), err, start, timeout_ms))
            break;
    }
    if (nonblock)
        viosocket_set_nonblock(vio, 0);
    return ok;
}

enum class Side { Client, ClientConnect, Server };

/* A name that the connect's resolver reads as a numeric address, in the
   canonical form into out: getaddrinfo takes "127.1", "0x7f.1" and
   "127.0.0.01" for 127.0.0.1 as it does "127.0.0.1", so the check takes
   them all for that address too. The zone of a link-local IPv6 address
   is the socket's business, not the certificate's. A parse that fails
   for another reason than the name's (no memory) counts as an address
   that out leaves empty, which names nothing: such a name never falls
   back to the common name. */
bool is_address(const char* name, char* out, size_t size)
{
    out[0] = '\0';
    // Whole, however long: "0000000000000000000000000000000000000000000177.1"
    // is 127.0.0.1 as well.
    const std::string bare(name, strcspn(name, "%"));
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ziz_sys.getaddrinfo(bare.c_str(), nullptr, &hints, &found);
    if (rc == EAI_NONAME)
        return false;
    if (rc != 0 || found == nullptr)
        return true;
    const void* raw = found->ai_family == AF_INET6
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                          : &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    if (inet_ntop(found->ai_family, raw, out, static_cast<socklen_t>(size)) == nullptr)
        out[0] = '\0';
    ziz_sys.freeaddrinfo(found);
    return true;
}

/* Whether the certificate names one of the peer's names. The host the
   client connects to may be named by the common name of a certificate
   without DNS names, as libpq and browsers allow; any other name (a
   service's) only by a DNS name, or a user's certificate whose common
   name is a service's name would pass as that service's server. OpenSSL
   reads a leading "." as "any sub-domain": such a name is taken
   literally, and no DNS name of a certificate begins with one. Only an
   answer of 1 is a match: -1 and -2 are OpenSSL's errors. */
bool names_peer(void* cert, const vio_ssl_peer& peer)
{
    for (size_t i = 0; i < VIO_SSL_PEER_NAMES; ++i) {
        const char* name = peer.names[i];
        if (name == nullptr || name[0] == '\0' || name[0] == '.')
            continue;
        char address[INET6_ADDRSTRLEN];
        const unsigned int flags = VIO_X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                   (i == 0 ? 0u : VIO_X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        const bool match =
            is_address(name, address, sizeof address)
                ? g_ssl_lib.X509_check_ip_asc(cert, address, 0) == 1
                : g_ssl_lib.X509_check_host(cert, name, strlen(name), flags, nullptr) == 1;
        if (match)
            return true;
    }
    return false;
}

/* The verdict on the certificate of a verified handshake. A check this
   OpenSSL cannot make refuses the server rather than skips the check. */
int32_t check_peer(void* ssl, const vio_ssl_peer& peer)
{
    const auto get = g_ssl_lib.SSL_get1_peer_certificate != nullptr
                         ? g_ssl_lib.SSL_get1_peer_certificate
                         : g_ssl_lib.SSL_get_peer_certificate;
    if (get == nullptr || g_ssl_lib.X509_check_purpose == nullptr ||
        g_ssl_lib.X509_check_host == nullptr || g_ssl_lib.X509_check_ip_asc == nullptr)
        return VIO_SSL_PEER_UNCHECKED;
    void* cert = get(ssl);
    if (cert == nullptr)
        return VIO_SSL_PEER_UNTRUSTED;
    int32_t verdict = VIO_SSL_PEER_OK;
    if (g_ssl_lib.X509_check_purpose(cert, VIO_X509_PURPOSE_SSL_SERVER, 0) != 1)
        verdict = VIO_SSL_PEER_PURPOSE;
    else if (!names_peer(cert, peer))
        verdict = VIO_SSL_PEER_NAME;
    g_ssl_lib.X509_free(cert);
    return verdict;
}

/* Why a verifying handshake failed, when the server's chain was the cause. */
void refused_chain(void* ssl, vio_ssl_peer* peer)
{
    const long result = g_ssl_lib.SSL_get_verify_result(ssl);
    if (result == 0)
        return;
    peer->x509_error = result;
    peer->verdict = result == VIO_X509_INVALID_PURPOSE ? VIO_SSL_PEER_PURPOSE : VIO_SSL_PEER_UNTRUSTED;
}

int32_t ssl_handshake(void* ctx, zq_vio* vio, uint32_t timeout_ms, int32_t mode, Side side,
                      vio_ssl_peer* peer = nullptr)
{
    if (peer != nullptr) {
        peer->verdict = VIO_SSL_PEER_OK;
        peer->x509_error = 0;
    }
    if (ctx == nullptr || g_ssl_lib.SSL_new == nullptr)
        return 0;
    const comm_vio_type before = zq_vio_type(vio);
    const bool switches = side == Side::ClientConnect || mode == VIO_TLS_CERT ||
                          mode == VIO_TLS_ENCRYPT;
    if (switches)
        zq_vio_reset(vio, COMM_VIO_SSL);
    void* ssl = g_ssl_lib.SSL_new(ctx);
    if (ssl == nullptr) {
        aq_fprintf_inner(stderr, "SSL_new failure\n");
        vio_ssl_report_errors();
        zq_vio_reset(vio, before);
        return 0;
    }
    vio->tls_obj = ssl;
    g_ssl_lib.SSL_clear(ssl);
    if (void* sess = g_ssl_lib.SSL_get_session(ssl))
        g_ssl_lib.SSL_SESSION_set_timeout(sess, static_cast<long>(timeout_ms));
    g_ssl_lib.SSL_set_fd(ssl, fd_of(vio));
    if (side == Side::Server) {
        if (mode == VIO_TLS_HANDSHAKE) {
            if (g_ssl_lib.SSL_set_not_resumable_session_callback != nullptr)
                g_ssl_lib.SSL_set_not_resumable_session_callback(
                    ssl, vio_ssl_set_not_resumable_session_callback);
            // Nothing may follow the handshake on a socket that goes on in
            // the clear.
            if (g_ssl_lib.SSL_set_num_tickets != nullptr)
                g_ssl_lib.SSL_set_num_tickets(ssl, 0);
        }
        // Encryption only: the client brings no certificate to ask for.
        if (mode == VIO_TLS_ENCRYPT && g_ssl_lib.SSL_set_verify != nullptr)
            g_ssl_lib.SSL_set_verify(ssl, VIO_SSL_VERIFY_NONE, nullptr);
        g_ssl_lib.SSL_set_accept_state(ssl);
    } else {
        g_ssl_lib.SSL_set_connect_state(ssl);
    }
    const bool done = run_handshake(ssl, vio, timeout_ms, side == Side::ClientConnect);
    if (!done && peer != nullptr)
        refused_chain(ssl, peer);
    // The certificate is checked while the object holds it: in the
    // handshake-only mode the object goes as soon as the handshake is done.
    if (done && peer != nullptr)
        peer->verdict = check_peer(ssl, *peer);
    if (!done || (peer != nullptr && peer->verdict != VIO_SSL_PEER_OK)) {
        if (!done) {
            aq_fprintf_inner(stderr, side == Side::ClientConnect ? "SSL_connect failure\n"
                                                                 : "SSL_do_handshake failure\n");
            vio_ssl_report_errors();
        }
        g_ssl_lib.SSL_free(ssl);
        zq_vio_reset(vio, before);
        return 0;
    }
    if (!switches) {
        // The socket goes on in the clear: the object has no further use.
        g_ssl_lib.SSL_free(ssl);
        vio->tls_obj = nullptr;
    }
    return 1;
}

int32_t login_verify(zq_vio* vio, int32_t mode)
{
    if ((mode != VIO_TLS_CERT && mode != VIO_TLS_ENCRYPT) || vio->tls_obj == nullptr)
        return 0;
    switch (g_ssl_lib.SSL_get_verify_result(vio->tls_obj)) {
    case VIO_X509_NOT_YET_VALID:
    case VIO_X509_BAD_NOT_BEFORE:
        return VIO_SSL_CERT_NOT_YET_VALID;
    case VIO_X509_EXPIRED:
    case VIO_X509_BAD_NOT_AFTER:
        return VIO_SSL_CERT_EXPIRED;
    default:
        return 0;
    }
}

int clamp(uint32_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }

}  // namespace

extern "C" {

int32_t vio_ssl_client_connect(void* ctx, zq_vio* vio, uint32_t timeout_ms, int32_t mode)
{
    return ssl_handshake(ctx, vio, timeout_ms, mode, Side::Client);
}

int32_t vio_ssl_client_connect_ex(void* ctx, zq_vio* vio, uint32_t timeout_ms)
{
    return ssl_handshake(ctx, vio, timeout_ms, VIO_TLS_CERT, Side::ClientConnect);
}

int32_t vio_ssl_http_connect(zq_vio* vio, uint32_t timeout_ms)
{
    return ssl_handshake(sslctx_http, vio, timeout_ms, VIO_TLS_CERT, Side::ClientConnect);
}

int32_t vio_ssl_server_accept(zq_vio* vio, uint32_t timeout_ms, int32_t mode)
{
    return ssl_handshake(ssl_server_ctx, vio, timeout_ms, mode, Side::Server);
}

int32_t vio_ssl_client_login_verify(zq_vio* vio, int32_t mode) { return login_verify(vio, mode); }

int32_t vio_ssl_server_login_verify(zq_vio* vio, int32_t mode)
{
    return ssl_server_ctx == nullptr ? 0 : login_verify(vio, mode);
}

int32_t vio_ssl_errno(void) { return errno; }

int32_t vio_ssl_recv(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    return ssl_io(vio, vio->sock_recv_timeout,
                  [&](void* ssl) { return g_ssl_lib.SSL_read(ssl, buf, clamp(n)); });
}

int32_t vio_ssl_peek(zq_vio* vio, uint8_t* buf, uint32_t n)
{
    return ssl_io(vio, vio->sock_recv_timeout,
                  [&](void* ssl) { return g_ssl_lib.SSL_peek(ssl, buf, clamp(n)); });
}

int32_t vio_ssl_send(zq_vio* vio, const uint8_t* buf, uint32_t n)
{
    return ssl_io(vio, vio->sock_send_timeout,
                  [&](void* ssl) { return g_ssl_lib.SSL_write(ssl, buf, clamp(n)); });
}

int32_t vio_ssl_setkeepalive(zq_vio* vio, int32_t on)
{
    const int value = on;
    if (ziz_sys.setsockopt(fd_of(vio), SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) {
        aq_fprintf_inner(stderr, "warning: Couldn't set socket option for set keeplive.\n");
        return -1;
    }
    return 0;
}

int32_t vio_ssl_setnodelay(zq_vio* vio)
{
    const int value = 1;
    if (ziz_sys.setsockopt(fd_of(vio), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        aq_fprintf_inner(stderr, "warning: Couldn't set socket option for set nodelay.\n");
        return -1;
    }
    return 0;
}

int32_t vio_ssl_reset_linger(zq_vio* vio)
{
    (void)vio;
    return 0;
}

int32_t vio_ssl_settimeout(zq_vio* vio, int32_t which, uint32_t ms)
{
    if (which == COMM_VIO_TIMEOUT_RECV)
        vio->sock_recv_timeout = ms;
    else
        vio->sock_send_timeout = ms;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000u);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000u) * 1000u);
    const int name = which == COMM_VIO_TIMEOUT_RECV ? SO_RCVTIMEO : SO_SNDTIMEO;
    return ziz_sys.setsockopt(fd_of(vio), SOL_SOCKET, name, &tv, sizeof tv);
}

int32_t vio_ssl_peer_addr(zq_vio* vio, char* text, uint16_t* port_out, int32_t with_mac)
{
    (void)with_mac;
    socklen_t length = sizeof vio->peer_sockaddr;
    auto* address = reinterpret_cast<sockaddr*>(vio->peer_sockaddr);
    if (ziz_sys.getpeername(fd_of(vio), address, &length) != 0) {
        aq_fprintf_inner(stderr, "getpeername, error: %d", errno);
        return 1;
    }
    text[0] = '\0';
    *port_out = 0;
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

/* The mark comes first, as on a plain socket: another thread that wakes up
   on the close sees a closed handle. */
int32_t vio_ssl_close(zq_vio* vio)
{
    if (__atomic_exchange_n(&vio->type, COMM_VIO_CLOSED, __ATOMIC_ACQ_REL) == COMM_VIO_CLOSED)
        return 0;
    int32_t rc = 0;
    void* ssl = g_ssl_lib.ssl != nullptr ? vio->tls_obj : nullptr;
    if (ssl != nullptr) {
        const int err = g_ssl_lib.SSL_get_error(ssl, 0);
        if (err != VIO_SSL_ERROR_SSL && err != VIO_SSL_ERROR_SYSCALL) {
            g_ssl_lib.SSL_set_shutdown(ssl, VIO_SSL_SENT_AND_RECEIVED_SHUTDOWN);
            rc = g_ssl_lib.SSL_shutdown(ssl);
        }
    }
    const int64_t fd = __atomic_exchange_n(&vio->fd, int64_t{0}, __ATOMIC_ACQ_REL);
    vio->fd_copy = 0;
    if (fd > 0) {
        rc = ziz_sys.close(static_cast<int>(fd));
        if (rc < 0) {
            aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
            vio_ssl_report_errors();
        }
    }
    return rc < 0 ? rc : 0;
}

void vio_ssl_free(zq_vio* vio)
{
    if (vio->tls_obj != nullptr && g_ssl_lib.SSL_free != nullptr) {
        g_ssl_lib.SSL_free(vio->tls_obj);
        g_ssl_lib.ERR_remove_state(0);
    }
    vio->tls_obj = nullptr;
}

comm_vio_type vio_ssl_type(zq_vio* vio) { return zq_vio_type(vio); }

int64_t vio_ssl_fd(zq_vio* vio) { return zq_vio_fd(vio); }

}  // extern "C"

int32_t vio_ssl_client_connect_peer(void* ctx, zq_vio* vio, uint32_t timeout_ms, int32_t mode,
                                    vio_ssl_peer* peer)
{
    return ssl_handshake(ctx, vio, timeout_ms, mode, Side::Client, peer);
}

const char* vio_ssl_verify_text(long result)
{
    const char* text = result != 0 && g_ssl_lib.X509_verify_cert_error_string != nullptr
                           ? g_ssl_lib.X509_verify_cert_error_string(result)
                           : nullptr;
    return text != nullptr ? text : "";
}
