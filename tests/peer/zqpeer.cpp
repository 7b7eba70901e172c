/*
 * zqpeer: the protocol test peer as a program. It takes key=value options
 * (see peer_script.h; --help lists them), prints "port N" once it
 * listens, and serves until SIGTERM or SIGINT. log=- sends the request log
 * to standard output.
 */
#include <signal.h>

#include <cstdio>
#include <string>

#include "peer.h"

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: zqpeer [KEY=VALUE]...\n"
                 "Plays a server on a free loopback port, prints \"port N\" once it listens\n"
                 "and serves until SIGTERM or SIGINT. For example:\n"
                 "  zqpeer \"user=DEMO:Demo#2026\" status=4 sql_db=data.db\n"
                 "\n"
                 "options:\n%s",
                 ziz_peer::option_usage().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    ziz_peer::Script script;
    bool log_stdout = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        }
        if (option == "log=-") {
            log_stdout = true;
            continue;
        }
        std::string error;
        if (!ziz_peer::apply_option(option, &script, &error)) {
            std::fprintf(stderr, "zqpeer: %s (zqpeer --help lists the options)\n", error.c_str());
            return 2;
        }
    }
    if (log_stdout)
        script.on_log = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };

    // The serving threads inherit the mask, so the signals wait for
    // sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    ziz_peer::Peer peer(std::move(script));
    std::string error;
    if (!peer.start(&error)) {
        std::fprintf(stderr, "zqpeer: %s\n", error.c_str());
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(peer.port()));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    peer.stop();
    return 0;
}
