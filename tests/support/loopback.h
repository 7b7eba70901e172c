/* A TCP listener on 127.0.0.1 at a port the kernel chose, for tests that
   connect the library's ports to something real and watch what reaches the
   other end; and loopback datagram sockets. */
#ifndef ZIZ_TESTS_SUPPORT_LOOPBACK_H
#define ZIZ_TESTS_SUPPORT_LOOPBACK_H

#include <stdint.h>

namespace ziz_test {

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    uint16_t port() const { return port_; }
    /* The next connection, waited for with a bound; -1 (and a test
       failure) when none came. The caller closes it. */
    int accept_one();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

/* A UDP socket on 127.0.0.1 with the port the kernel chose. */
int udp_socket(uint16_t* port);
/* Connects a datagram socket to that port on 127.0.0.1 (a test failure
   when it cannot). */
void connect_to(int fd, uint16_t port);

}  // namespace ziz_test

#endif
