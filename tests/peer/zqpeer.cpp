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

// Runs a scripted peer as a process controlled by its arguments, its output and signals. main
// folds the arguments into one Script, blocks the stop signals, hands the script to a Peer and
// starts it, then reports the port and sleeps until a signal arrives. The order matters: the mask
// has to be in place before start creates threads, and the port is known only after start. The
// help text joins fixed text with the option and command lists that the peer library supplies.
void usage(FILE* to)
{
    // The two %s take the option list and then the command list. Both are temporary strings that
    // live until the call ends, so their c_str pointers stay valid for it.
    std::fprintf(to,
                 "usage: zqpeer [KEY=VALUE]...\n"
                 "Plays a server on a free loopback port, prints \"port N\" once it listens\n"
                 "and serves until SIGTERM or SIGINT. For example:\n"
                 "  zqpeer \"user=DEMO:Demo#2026\" status=4 sql_db=data.db\n"
                 "  zqpeer \"user=DEMO:Demo#2026\" status=4 rule=FETCH:1:silent log=-\n"
                 "\n"
                 "options:\n%s"
                 "\n"
                 "commands, by number and name (rule=, answer= and log_hex= take either):\n%s"
                 "\n"
                 "certificates:\n"
                 "  tls=1, 2 and 4 read the folder server_ssl of the working folder, else\n"
                 "  $ZQ_HOME/bin/server_ssl: ca-cert.pem (the CA of the client certificates),\n"
                 "  server-cert.pem and server-key.pem. tls=3 needs the GmSSL library\n"
                 "  libgmssl.so and reads server_gmssl the same way: double_certs.pem,\n"
                 "  signkey.pem and enckey.pem (their passwords: gmssl=), and cacert.pem to\n"
                 "  ask for client certificates. The folder, its files and the folder that\n"
                 "  holds it must be owned by you or root and writable by nobody else (a\n"
                 "  holding folder others may write must be sticky, as /tmp is); without\n"
                 "  them the peer logs \"no TLS server context\" (or TLCP) and refuses the\n"
                 "  handshakes. A test set, made with the openssl command line from the\n"
                 "  source tree:\n"
                 "    mkdir certs server_ssl && sh tests/support/tls_certs.sh certs\n"
                 "    cp certs/ca-cert.pem certs/server-cert.pem certs/server-key.pem server_ssl/\n"
                 "  certs/ also holds client certificates of the same CA for the users alice\n"
                 "  and ALICE (alice-cert.pem, ALICE-cert.pem) with their key client-key.pem.\n"
                 "  A client of tls=1 reads client_ssl/USER the same way (or the folder that\n"
                 "  ZSQL_ATTR_SSL_PATH names): ca-cert.pem, client-cert.pem, client-key.pem:\n"
                 "    mkdir -p client_ssl/ALICE\n"
                 "    cp certs/ca-cert.pem certs/client-key.pem client_ssl/ALICE/\n"
                 "    cp certs/ALICE-cert.pem client_ssl/ALICE/client-cert.pem\n",
                 ziz_peer::option_usage().c_str(), ziz_peer::command_usage().c_str());
}

}  // namespace

// Exits with 0 after help or a normal stop, 1 when the peer cannot start and 2 for a bad option.
int main(int argc, char** argv)
{
    ziz_peer::Script script;
    bool log_stdout = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Arguments are handled from left to right, so a bad option in front of --help ends the
        // program with 2 before the help is printed.
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        }
        // Taken here and not passed to apply_option, because it is this program that supplies the
        // standard output sink.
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
            // Standard output is fully buffered when it goes to a pipe or file; without the flush
            // a reader would see the lines late.
            std::fflush(stdout);
        };

    // The serving threads inherit the mask, so the signals wait for
    // sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Unblocked, either signal would by default kill the process before peer.stop runs. Blocked,
    // one that arrives during start stays pending and ends the sigwait at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // The script is moved from, so options and on_log have to be complete by now.
    ziz_peer::Peer peer(std::move(script));
    std::string error;
    if (!peer.start(&error)) {
        std::fprintf(stderr, "zqpeer: %s\n", error.c_str());
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(peer.port()));
    // The program sleeps next, so an unflushed port line could stay in the buffer while its reader
    // waits for it.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    peer.stop();
    return 0;
}
