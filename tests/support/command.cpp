/* Shell commands for tests, read through popen, and forked children. */
#include "command.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "wait.h"

namespace ziz_test {

std::string run_command(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 512> chunk;
    // A line longer than 511 characters arrives in several pieces, which are simply joined.
    while (fgets(chunk.data(), chunk.size(), pipe) != nullptr)
        out += chunk.data();
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

int run_child(const std::function<int()>& body)
{
    pid_t pid = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // A child ended by a signal also answers -1.
    if (pid < 0 || wait_child(pid, &status, "the forked child") != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace ziz_test
