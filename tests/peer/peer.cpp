/*
 * The test peer's listener thread and connection threads over the
 * library's listener and framing.
 */
#include "peer.h"
#include "peer_cancel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/dlload.h"
#include "net/comm_msg.h"
#include "wait.h"
#include "net/comm_port.h"
#include "net/comm_rdma_lsnr.h"
#include "net/listener.h"
#include "net/vio_gmssl.h"
#include "net/vio_ldap.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"
#include "net/vioudp.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"

namespace ziz_peer {

namespace {

/* The bound of a TLS or TLCP handshake with a client. */
constexpr uint32_t kTlsAcceptMs = 5000;

/* The server contexts are the process's: the peers of a process share
   them, and the last one to stop frees them. The one that makes a context
   sets it up whole, before any of its connection threads exists; from
   then on handshakes only read it. */
std::mutex g_tls_lock;
int g_tls_users = 0;
uint32_t g_tls_max_version = 0; /* what the living TLS context speaks up to */

/* The server context as a server of old: no protocol above max_version,
   the RSA key exchange (its signatures would be refused before the
   version is), no security level and no client certificate. */
bool speak_legacy_tls(void* ctx, uint32_t max_version)
{
    using set_ciphers_fn = int (*)(void*, const char*);
    const auto set_ciphers = reinterpret_cast<set_ciphers_fn>(
        zq_dlsym(g_ssl_lib.ssl, "SSL_CTX_set_cipher_list"));
    if (set_ciphers == nullptr)
        return false;
    constexpr int kSetMaxProto = 124;
    g_ssl_lib.SSL_CTX_set_security_level(ctx, 0);
    g_ssl_lib.SSL_CTX_set_verify(ctx, VIO_SSL_VERIFY_NONE, nullptr);
    return g_ssl_lib.SSL_CTX_ctrl(ctx, kSetMaxProto, max_version, nullptr) == 1 &&
           set_ciphers(ctx, "AES128-SHA") == 1;
}

/* The certificate chain the server sends, built once from the context's
   store as each handshake would otherwise build it again: the work that
   OpenSSL caches in the store's and the server's certificates is done
   here, on one thread, and never by two handshakes at once. Errors are
   ignored as the handshake's own building ignores them. */
bool build_chain(void* ctx)
{
    constexpr int kBuildCertChain = 105;
    constexpr long kIgnoreAndClearErrors = 0x8 | 0x10;
    return g_ssl_lib.SSL_CTX_ctrl(ctx, kBuildCertChain, kIgnoreAndClearErrors, nullptr) >= 1;
}

/* False when the server context could not be made: the peer still serves,
   and refuses the handshakes (a client may well refuse before them). A
   peer that finds the context made by another takes it as it is, and
   has none when it wants another protocol bound. */
bool start_tls(const Script& s)
{
    std::lock_guard<std::mutex> g(g_tls_lock);
    ++g_tls_users;
    if (s.tls_mode == 3)
        return vio_gmssl_server_init(s.gmssl_sign_password.c_str(),
                                     s.gmssl_enc_password.c_str()) == 0;
    const bool made_here = ssl_server_ctx == nullptr;
    if (vio_ssl_server_init(0, 2) != 0)
        return false;
    if (!made_here)
        return g_tls_max_version == s.tls_max_version;
    g_tls_max_version = s.tls_max_version;
    return (s.tls_max_version == 0 || speak_legacy_tls(ssl_server_ctx, s.tls_max_version)) &&
           build_chain(ssl_server_ctx);
}

void stop_tls()
{
    std::lock_guard<std::mutex> g(g_tls_lock);
    if (--g_tls_users > 0)
        return;
    vio_ssl_server_destroy();
    vio_gmssl_server_destroy();
}

}  // namespace

struct Peer::Conn {
    comm_port port{};
    std::thread thread;
    std::atomic<bool> done{false};
    int fd = -1;  /* under the peer's lock: -1 once closed */
    uint32_t id = 0;
    bool rdma = false;  /* no socket: closed through the port */
};

namespace {
/* The host callbacks are plain functions: one RDMA peer at a time. */
ziz_peer::Peer* g_rdma_peer = nullptr;
}

Peer::Peer(Script script) : script_(std::move(script)), log_(script_)
{
    refuse_left_ = script_.refuse_connections;
}

Peer::~Peer()
{
    stop();
}

bool Peer::start(std::string* error)
{
    if (!users_.open(script_.db_path, error))
        return false;
    for (const auto& [name, password] : script_.users)
        if (!users_.add(name, password, error))
            return false;
    if (!script_.ldap_host.empty() && vio_ldap_init(script_.ldap_host.c_str()) != 0) {
        *error = "cannot open the directory session with " + script_.ldap_host;
        return false;
    }
    tls_started_ = script_.tls_mode >= 1 && script_.tls_mode <= 4;
    if (tls_started_ && !start_tls(script_))
        log_.add(script_.tls_mode == 3 ? "no TLCP server context (ZQ_HOME/bin/server_gmssl)"
                                       : "no TLS server context (ZQ_HOME/bin/server_ssl)");

    int32_t v6 = -1;
    uint32_t len_v6 = 0;
    if (comm_create_lsnr_sockets_low_ex("127.0.0.1", 0, &listen_fd_, &v6, &listen_len_, &len_v6,
                                        SOCK_STREAM, 0) != 0 ||
        listen_fd_ < 0) {
        *error = "cannot create the listening socket";
        return false;
    }
    if (v6 >= 0)
        ::close(v6);
    if (comm_listen_one_sock(nullptr, listen_fd_) != 1) {
        *error = "cannot listen";
        return false;
    }
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
        *error = "cannot read the bound port";
        return false;
    }
    port_ = ntohs(a.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        *error = "cannot make the wake-up pipe";
        return false;
    }
    if (script_.udp != 0) {
        // Reliable-UDP negotiations arrive on the TCP port's number.
        udp_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp_fd_ < 0 || ::bind(udp_fd_, reinterpret_cast<sockaddr*>(&a), alen) != 0) {
            *error = "cannot bind the UDP port";
            return false;
        }
        vioudp_init_sys(&udp_sys_, VIOUDP_SYS_SERVER);
        udp_sys_ready_ = true;
    }
    if (script_.ipc != 0) {
        ipc_ = std::make_unique<ziz_test::IpcListener>(
            [this](comm_port* p, uint32_t id) { serve_port(p, id); },
            [this](uint32_t id) {
                ++n_conns_;
                const int32_t left = refuse_left_.load();
                if (left == 0)
                    return false;
                if (left > 0)
                    refuse_left_.store(left - 1);
                log_.add("ipc=" + std::to_string(id) + " refused");
                return true;
            });
        if (!ipc_->start(error))
            return false;
    }
    if (script_.rdma != 0 && !start_rdma(error))
        return false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

bool Peer::start_rdma(std::string* error)
{
    if (g_rdma_peer != nullptr) {
        *error = "another peer serves RDMA";
        return false;
    }
    saved_hooks_ = global_comm_hook;
    g_rdma_peer = this;
    comm_dll_hook_init(nullptr, rdma_refuse, nullptr, nullptr, rdma_take, nullptr, nullptr, nullptr, nullptr);
    if (comm_rdma_create_listener(nullptr, port_, COMM_RDMA_LSNR_CLIENT, &rdma_) != 1 ||
        comm_rdma_create_listener_thread(rdma_) != 1) {
        *error = "cannot listen for RDMA";
        return false;
    }
    return true;
}

void* Peer::rdma_refuse(void*, void*, void*, void*, void*, void*)
{
    Peer* self = g_rdma_peer;
    ++self->n_conns_;
    const int32_t left = self->refuse_left_.load();
    if (left == 0)
        return nullptr;
    if (left > 0)
        self->refuse_left_.store(left - 1);
    self->log_.add("rdma=" + std::to_string(self->rdma_ids_.load() + 1) + " refused");
    return reinterpret_cast<void*>(1);
}

void* Peer::rdma_take(void*, void*, void* port, void*, void*, void*)
{
    Peer* self = g_rdma_peer;
    auto c = std::make_unique<Conn>();
    c->port = *static_cast<comm_port*>(port);
    os_free(port);
    c->id = ++self->rdma_ids_;
    c->rdma = true;
    c->fd = -2;
    self->reap_finished();
    Conn* raw = c.get();
    std::lock_guard<std::mutex> g(self->lock_);
    self->conns_.push_back(std::move(c));
    raw->thread = std::thread([self, raw] { self->serve(raw); });
    return nullptr;
}

void Peer::stop()
{
    if (stopping_.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_cv_.notify_all();
    }
    if (wake_[1] >= 0) {
        const char b = 1;
        if (::write(wake_[1], &b, 1) < 0) {
            // The acceptor still ends: it sees the flag after its poll.
        }
    }
    if (acceptor_.joinable())
        acceptor_.join();
    if (ipc_)
        ipc_->stop();
    if (rdma_ != nullptr) {
        comm_rdma_exit_lsnr_thread(rdma_);
        comm_rdma_close_listener(nullptr, rdma_);
        rdma_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& c : conns_) {
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
            else if (c->rdma && c->fd == -2)
                comm_server_disconnect_port(&c->port);
        }
    }
    for (auto& c : conns_)
        if (c->thread.joinable())
            c->thread.join();
    conns_.clear();
    if (g_rdma_peer == this) {
        global_comm_hook = saved_hooks_;
        g_rdma_peer = nullptr;
    }
    if (udp_sys_ready_)
        vioudp_deinit_sys(&udp_sys_);
    udp_sys_ready_ = false;
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1], &udp_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (tls_started_)
        stop_tls();
    tls_started_ = false;
    if (!script_.ldap_host.empty())
        vio_ldap_destroy();
}

bool Peer::switch_channel(comm_port* port, uint32_t id)
{
    const uint32_t mode = script_.tls_mode;
    zq_vio* vio = &port->vio;
    const bool ok = mode == 3 ? vio_gmssl_server_accept(vio, kTlsAcceptMs) == 1
                              : vio_ssl_server_accept(vio, kTlsAcceptMs, static_cast<int32_t>(mode)) == 1;
    const int32_t verdict = ok && mode != 3 ? vio_ssl_server_login_verify(vio, static_cast<int32_t>(mode)) : 0;
    log_.add("conn=" + std::to_string(id) + " TLS mode=" + std::to_string(mode) +
             (ok ? " accepted" : " refused") + (verdict != 0 ? " verify=" + std::to_string(verdict) : ""));
    return ok && verdict == 0;
}

bool Peer::pause(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(lock_);
    return !stop_cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void Peer::reap_finished()
{
    std::lock_guard<std::mutex> g(lock_);
    ziz_test::reap_done(conns_);
}

void Peer::accept_loop()
{
    uint32_t next_id = 0;
    while (!stopping_.load()) {
        pollfd fds[3] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {udp_fd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0 || stopping_.load())
            break;
        if ((fds[2].revents & POLLIN) != 0)
            accept_udp(++next_id);
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        auto c = std::make_unique<Conn>();
        if (comm_lsnr_accept_sock(&listen_fd_, listen_len_, &c->port) != 1)
            continue;
        c->id = ++next_id;
        c->fd = static_cast<int>(c->port.vio.fd);
        ++n_conns_;
        int32_t left = refuse_left_.load();
        if (left != 0) {
            if (left > 0)
                refuse_left_.store(left - 1);
            // A reset rather than an orderly close: the client's connect
            // or first send fails at once.
            const linger lg{1, 0};
            setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            comm_server_disconnect_port(&c->port);
            comm_port_deinit(nullptr, &c->port);
            log_.add("conn=" + std::to_string(c->id) + " refused");
            continue;
        }
        reap_finished();
        Conn* raw = c.get();
        std::lock_guard<std::mutex> g(lock_);
        conns_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serve(raw); });
    }
}

void Peer::accept_udp(uint32_t id)
{
    uint8_t req[1024];
    sockaddr_storage from{};
    socklen_t flen = sizeof from;
    const ssize_t n = ::recvfrom(udp_fd_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &flen);
    uint8_t mode = 0, btu = 0, idle = 0;
    if (n <= 0 || vioudp_parse_req_conn(req, static_cast<uint32_t>(n), &mode, &btu, &idle) != 0)
        return;
    ++n_conns_;
    const int32_t left = refuse_left_.load();
    // Each connection answers from a port of its own.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&from), flen) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    uint8_t res[VIOUDP_RES_LEN];
    vioudp_build_res_conn(res, left != 0 ? -1 : 0, mode, idle, btu);
    (void)!::send(fd, res, sizeof res, 0);
    if (left != 0) {
        if (left > 0)
            refuse_left_.store(left - 1);
        ::close(fd);
        log_.add("udp=" + std::to_string(id) + " refused");
        return;
    }
    auto c = std::make_unique<Conn>();
    comm_port_init_low(&c->port, COMM_VIO_UDP);
    zq_vio_setsocket(&c->port.vio, fd);
    vioudp_udp_create(nullptr, &c->port.vio, &udp_sys_, 0, mode, idle, btu);
    c->id = id;
    c->fd = fd;
    reap_finished();
    Conn* raw = c.get();
    std::lock_guard<std::mutex> g(lock_);
    conns_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { serve(raw); });
}

bool Peer::session_running(uint64_t session_id) const
{
    return ziz_peer::session_running(&script_, session_id);
}

void Peer::serve(Conn* c)
{
    serve_port(&c->port, c->id);
    {
        std::lock_guard<std::mutex> g(lock_);
        comm_server_disconnect_port(&c->port);
        c->fd = -1;
    }
    comm_port_deinit(nullptr, &c->port);
    c->done.store(true);
}

void Peer::serve_port(comm_port* port, uint32_t id)
{
    Session s(script_, users_, log_, id);
    std::vector<uint8_t> area(32768);
    Bytes frame;
    while (!stopping_.load()) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (comm_msg_recv(nullptr, port, &len, &buf, static_cast<uint32_t>(area.size())) != 0)
            break;
        Bytes msg(buf, buf + len);
        if (buf != area.data())
            mem_free(nullptr, buf);
        s.after_recv(port);
        const bool was_in = s.logged_in();
        Outcome o = s.handle(msg.data(), msg.size());
        if (o.what == Outcome::What::Drop)
            break;
        if (o.what == Outcome::What::Silent)
            continue;
        if (o.delay_ms != 0 && !pause(o.delay_ms))
            break;
        // The framing may add a 4-byte tail behind the message.
        frame = std::move(o.answer);
        const uint32_t n = static_cast<uint32_t>(frame.size());
        frame.resize(n + COMM_MSG_CRC_LEN);
        if (comm_msg_send(nullptr, port, frame.data(), n) != 0)
            break;
        s.after_send(port);
        if (s.take_tls_switch() && !switch_channel(port, id))
            break;
        if (!was_in && s.logged_in())
            ++n_logins_;
    }
}

}  // namespace ziz_peer
