/* What the transport tests share: a loopback listener on port 0, ports
   over one end of a socket pair, a memory object that counts (and can
   refuse) its allocations, and message headers written by hand. */
#ifndef ZIZ_TESTS_NET_NET_FIXTURE_H
#define ZIZ_TESTS_NET_NET_FIXTURE_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "loopback.h"
#include "net/comm_port.h"

namespace net_test {

/* A TCP listener on 127.0.0.1 and a port number the kernel chose. */
using Listener = ziz_test::LoopbackListener;

/* A port of the given type over one end of a Unix socket pair; peer() is
   the other end, kept by the test. */
class PairPort {
public:
    explicit PairPort(comm_vio_type type = COMM_VIO_TCP);
    ~PairPort();
    comm_port* port() { return &port_; }
    int peer() const { return peer_; }
    void close_peer();

private:
    comm_port port_{};
    int peer_ = -1;
};

/* An rt_memobj over malloc and free that counts its calls; with refuse set
   every allocation fails. The counts are read while a listener's thread
   may be freeing. */
struct CountingMemobj {
    CountingMemobj();
    rt_memobj obj{};
    std::atomic<int> allocs{0};
    std::atomic<int> frees{0};
    bool refuse = false;
    std::vector<uint64_t> sizes;
};

/* A client/server header of 64 bytes: body length at offset 6, command at
   offset 4, the body bytes filled with a pattern. */
std::string message(uint16_t command, uint32_t body_length, char fill = 'm');
/* The 64-byte header of such a message alone. */
std::string header(uint16_t command, uint32_t body_length);

/* Writes all bytes to fd; false on failure. */
bool write_all(int fd, const std::string& bytes);

}  // namespace net_test

#endif
