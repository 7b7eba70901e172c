/* Runs the protocol test peer program as a child: its options on the
   command line, its port from the first line it prints ("port N"), and
   its end by its pid with SIGTERM and a bounded wait. */
#ifndef ZIZ_TESTS_SUPPORT_PEER_CHILD_H
#define ZIZ_TESTS_SUPPORT_PEER_CHILD_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziz_test {

class PeerChild {
public:
    /* Starts program with the options; port() is 0 when it did not come
       up (the test has then failed with the reason). */
    PeerChild(const std::string& program, const std::vector<std::string>& options);
    ~PeerChild();
    PeerChild(const PeerChild&) = delete;
    PeerChild& operator=(const PeerChild&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    /* Sends SIGTERM to the pid and reaps it: its exit status, or -1 when
       it did not exit normally or was not running. */
    int stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    uint16_t port_ = 0;
};

}  // namespace ziz_test

#endif
