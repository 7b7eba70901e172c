/*
 * The protocol test peer: a server on 127.0.0.1 with a port the kernel
 * picks, built on the library's listener and message framing but with its
 * own readers and answer writers. A test starts one with its script, on a
 * thread of its own, and points a client at port(); each connection is
 * served on a thread of its own until the client leaves or the peer stops.
 */
#ifndef ZIZ_TESTS_PEER_PEER_H
#define ZIZ_TESTS_PEER_PEER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_listener.h"
#include "net/comm_port.h"
#include "net/vioudp.h"
#include "peer_script.h"
#include "peer_session.h"
#include "peer_users.h"

struct comm_rdma_lsnr;

namespace ziz_peer {

class Peer {
public:
    explicit Peer(Script script);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    /* Opens the users table, binds and starts serving; false with the
       reason. */
    bool start(std::string* error);
    /* Closes the listener and every connection and joins their threads. */
    void stop();
    uint16_t port() const { return port_; }

    /* The request log so far. */
    std::vector<std::string> log_lines() const { return log_.lines(); }
    /* Connections accepted (refused ones included) and logins that
       succeeded. */
    uint32_t connections() const { return n_conns_.load(); }
    uint32_t logins() const { return n_logins_.load(); }
    /* The session id of the n-th connection (from 1), and whether that
       session is stepping a statement now. */
    uint64_t session_id(uint32_t conn) const { return script_.session_id + (conn - 1); }
    bool session_running(uint64_t session_id) const;

private:
    struct Conn;
    void accept_loop();
    void serve(Conn* c);
    /* Answers a reliable-UDP negotiation and serves the connection. */
    void accept_udp(uint32_t id);
    /* One session on a connected port until the client leaves. */
    void serve_port(comm_port* port, uint32_t id);
    /* Waits ms or until the peer stops; false when it stopped. */
    bool pause(uint32_t ms);
    void reap_finished();
    /* The server side of the TLS or TLCP handshake the STARTUP answer
       asked for; false when the connection must end. */
    bool switch_channel(comm_port* port, uint32_t id);
    /* The RDMA client listener: its callbacks refuse by the script and
       take each accepted port into a connection of its own. */
    bool start_rdma(std::string* error);
    static void* rdma_refuse(void*, void*, void*, void*, void*, void*);
    static void* rdma_take(void*, void*, void*, void*, void*, void*);

    Script script_;
    Users users_;
    Log log_;
    int32_t listen_fd_ = -1;
    uint32_t listen_len_ = 0;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    bool tls_started_ = false;
    std::atomic<uint32_t> n_conns_{0};
    std::atomic<uint32_t> n_logins_{0};
    std::atomic<int32_t> refuse_left_{0};
    std::mutex lock_;
    std::condition_variable stop_cv_;
    std::list<std::unique_ptr<Conn>> conns_;
    std::unique_ptr<ziz_test::IpcListener> ipc_;
    int udp_fd_ = -1;
    vioudp_sys udp_sys_{};
    bool udp_sys_ready_ = false;
    ::comm_rdma_lsnr* rdma_ = nullptr;
    comm_hook_table saved_hooks_{};
    std::atomic<uint32_t> rdma_ids_{0};
};

}  // namespace ziz_peer

#endif
