/* The protocol test peer as a child process of a test. */
#include "peer_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "wait.h"

namespace ziz_test {

// Returns after the peer has printed its first line, so a test can connect at once. Each failure
// leaves port_ at 0.
PeerChild::PeerChild(const std::string& program, const std::vector<std::string>& options)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the peer's output";
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& o : options)
        argv.push_back(const_cast<char*>(o.c_str()));
    // execv finds the end of the arguments by this null entry.
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv
        // while both original pipe ends close.
        dup2(pipe_fds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        // Reached when execv failed; _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    // With the parent's write end gone, a peer that dies early gives end of file here.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot fork the peer";
        return;
    }
    // The first line, read a byte at a time so nothing behind it is taken.
    std::string line;
    char c = 0;
    while (line.size() < 64) {
        const ssize_t n = read_within(out_, &c, 1, "the peer's port line");
        if (n != 1 || c == '\n')
            break;
        line += c;
    }
    if (line.compare(0, 5, "port ") != 0) {
        ADD_FAILURE() << "the peer printed \"" << line << "\" instead of its port";
        return;
    }
    // Skips the five characters of "port ", so "port 40123" gives 40123.
    port_ = static_cast<uint16_t>(std::strtoul(line.c_str() + 5, nullptr, 10));
}

PeerChild::~PeerChild()
{
    if (pid_ > 0)
        stop();
    if (out_ >= 0)
        close(out_);
}

int PeerChild::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const pid_t got = wait_child(pid_, &status, "the peer to end after SIGTERM");
    // Forgetting the reaped pid keeps the destructor from signalling a process that has since been
    // given the same number.
    pid_ = -1;
    if (got < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace ziz_test
