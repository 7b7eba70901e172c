/* Servers run as children of a test, each ended by its own pid. */
#include "daemon_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "command.h"

namespace ziz_test {

namespace {

// Starts a server with fork and execv, then polls its loopback port until a connection succeeds,
// the child exits or ten seconds pass. The pid ties the two ends together: the constructor sets it
// back to -1 once it has reaped the child, and the destructor ends and reaps whatever pid remains.
bool accepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

uint16_t free_loopback_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    // Binding with port 0 makes the kernel choose a free port, which getsockname reads back; the
    // result stays 0 when a step fails.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool program_present(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

void give_to_nobody(const std::string& folder)
{
    if (geteuid() == 0)
        run_command("chown -R nobody:nogroup '" + folder + "' && chmod -R u+rwX '" + folder + "'");
}

DaemonChild::DaemonChild(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, uint16_t tcp_port,
                         const std::string& log_path)
{
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and the parent's poll then reaps the child and leaves ready_
        // false.
        _exit(127);
    }
    if (pid_ < 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (accepts(tcp_port)) {
            ready_ = true;
            break;
        }
        int status = 0;
        // WNOHANG gives 0 while the child runs, so a match means it has ended and been reaped. The
        // pid is dropped because the kernel may hand it to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

DaemonChild::~DaemonChild()
{
    if (pid_ <= 0)
        return;
    // SIGTERM gets five seconds before SIGKILL; the last waitpid blocks so that no zombie stays
    // behind.
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ziz_test
