/* A host's listener for the shared-memory IPC transport, built on the
   library's segment and semaphore helpers under the ZQ_HOME of the moment:
   it answers each client's handshake with a private segment and two private
   semaphores (or refuses it) and serves the connection's port on a thread
   of its own. Tests and the protocol test peer serve their sessions
   through it. */
#ifndef ZIZ_TESTS_SUPPORT_IPC_LISTENER_H
#define ZIZ_TESTS_SUPPORT_IPC_LISTENER_H

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/comm_ipc.h"

namespace ziz_test {

class IpcListener {
public:
    /* serve runs on the connection's thread with the server's port (type
       2, answering on the client's private objects) and returns when the
       session ends; refuse, when set, is asked before each handshake. */
    using Serve = std::function<void(comm_port* port, uint32_t id)>;
    using Refuse = std::function<bool(uint32_t id)>;

    IpcListener(Serve serve, Refuse refuse = nullptr);
    ~IpcListener();
    IpcListener(const IpcListener&) = delete;
    IpcListener& operator=(const IpcListener&) = delete;

    /* Creates the listener objects and starts answering; false with the
       reason. */
    bool start(std::string* error);
    /* Wakes and joins every thread and removes every object. */
    void stop();
    uint32_t handshakes() const { return n_handshakes_.load(); }

private:
    struct Conn;
    void listen_loop();
    void reap_finished();

    Serve serve_;
    Refuse refuse_;
    comm_ipc_state seg_{};
    ipc_sema mutex_{-1, -1};
    ipc_sema write_{-1, -1};
    ipc_sema read_{-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> n_handshakes_{0};
    std::mutex lock_;
    std::list<std::unique_ptr<Conn>> conns_;
    int32_t next_slot_ = 0;
};

/* Removes every segment and semaphore keyed on folder (project ids 1 to
   255): what a killed host leaves behind. */
void remove_ipc_objects(const std::string& folder);

}  // namespace ziz_test

#endif
