/* A directory or Kerberos server run by a test as a child of its own, in
   the foreground, on a free loopback port: started by its argument list,
   waited for until it accepts connections, and ended by its pid with a
   bounded wait. Tests skip when the server's program is absent. */
#ifndef ZIZ_TESTS_SUPPORT_DAEMON_CHILD_H
#define ZIZ_TESTS_SUPPORT_DAEMON_CHILD_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ziz_test {

/* A loopback TCP port that was free a moment ago. */
uint16_t free_loopback_port();

/* True when the program exists and may be run. */
bool program_present(const std::string& path);

/* Makes folder (recursively) owned by nobody when the tests run as root, so
   that a server dropping its rights to nobody can use it. */
void give_to_nobody(const std::string& folder);

class DaemonChild {
public:
    /* Runs argv with the extra environment; ready() tells whether it came
       to accept connections on the TCP port within the wait. */
    DaemonChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                uint16_t tcp_port, const std::string& log_path);
    ~DaemonChild();
    DaemonChild(const DaemonChild&) = delete;
    DaemonChild& operator=(const DaemonChild&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace ziz_test

#endif
