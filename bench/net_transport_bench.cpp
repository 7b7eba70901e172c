/* The transports without a stream socket beside their references: whole
   messages over reliable UDP (1 KiB to 16 MiB, modes 1 and 2, BTU 4 to 32,
   0 to 5 % of datagrams lost by a relay) beside TCP loopback with the same
   framing and raw 512-byte datagrams; round trips over shared-memory IPC
   beside a Unix socket and TCP loopback; the zcrs frame CRC beside zlib's
   crc32. Bytes per second count the message. */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ipc_listener.h"
#include "loopback.h"
#include "net/comm_fixed.h"
#include "net/comm_msg.h"
#include "net/vioudp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the message that the framed transports and the checksum benchmarks share. The total
// counts header and body, and must be at least COMM_MSG_HDR_LEN or the body length wraps around.
// The vector is COMM_MSG_CRC_LEN bytes longer than the total, which leaves room for a check value
// behind the message. The fixed seed gives the same bytes on every call.
Bytes message_of(size_t total)
{
    Bytes m(total + COMM_MSG_CRC_LEN);
    std::mt19937 rng(7);
    for (auto& b : m)
        b = static_cast<uint8_t>(rng());
    const uint32_t body = static_cast<uint32_t>(total - COMM_MSG_HDR_LEN);
    // The random fill covered the header too; it is cleared before its two fields are set, so the
    // rest of it is zero.
    std::memset(m.data(), 0, COMM_MSG_HDR_LEN);
    m[4] = 7;
    std::memcpy(m.data() + COMM_MSG_OFF_BODY_LEN, &body, 4);
    return m;
}

using ziz_test::connect_to;
using ziz_test::udp_socket;

/* Two reliable-UDP ends; with loss, their datagrams cross a relay thread
   that drops that share of them (seeded). */
class UdpPair {
public:
    // Without loss the two ends are connected straight to each other. With loss, a talks to ra_
    // and b to rb_, and run carries datagrams between the two relay sockets. Connecting a UDP
    // socket only fixes its peer, so the order of the four calls does not matter. The relay
    // sockets are opened in both cases, which lets the destructor close them without asking.
    UdpPair(uint8_t mode, uint8_t btu, int loss_pct) : loss_(loss_pct)
    {
        uint16_t pa = 0, pb = 0, ra = 0, rb = 0;
        const int a = udp_socket(&pa);
        const int b = udp_socket(&pb);
        ra_ = udp_socket(&ra);
        rb_ = udp_socket(&rb);
        const bool direct = loss_pct == 0;
        connect_to(a, direct ? pb : ra);
        connect_to(b, direct ? pa : rb);
        connect_to(ra_, pa);
        connect_to(rb_, pb);
        for (auto [port, fd] : {std::pair{&a_, a}, std::pair{&b_, b}}) {
            comm_port_init_low(port, COMM_VIO_UDP);
            zq_vio_setsocket(&port->vio, fd);
            vioudp_udp_create(nullptr, &port->vio, nullptr, 0, mode, 15, btu);
        }
        // Started last, once the sockets that run polls are open and connected.
        if (!direct)
            relay_ = std::thread([this] { run(); });
    }
    // The relay thread is joined first because it uses ra_ and rb_; closing them earlier would
    // pull the descriptors from under it. Without loss there is no thread to join.
    ~UdpPair()
    {
        stop_ = true;
        if (relay_.joinable())
            relay_.join();
        for (comm_port* p : {&a_, &b_}) {
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
        }
        close(ra_);
        close(rb_);
    }
    comm_port* a() { return &a_; }
    comm_port* b() { return &b_; }

private:
    void run()
    {
        std::mt19937 rng(11);
        uint8_t buf[2048];
        while (!stop_) {
            pollfd p[2] = {{ra_, POLLIN, 0}, {rb_, POLLIN, 0}};
            // The 20 ms limit bounds how long a set stop_ goes unnoticed when no datagram arrives.
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & POLLIN) == 0)
                    continue;
                const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                // A draw of 0 to 99 below loss_ drops the datagram: with 5, the draws 0 to 4 do. A
                // failed receive is skipped before the draw and uses up no random number.
                if (n <= 0 || static_cast<int>(rng() % 100) < loss_)
                    continue;
                (void)!send(i == 0 ? rb_ : ra_, buf, static_cast<size_t>(n), 0);
            }
        }
    }
    comm_port a_{}, b_{};
    int ra_ = -1, rb_ = -1;
    int loss_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

/* A sender thread sends as many messages as the loop receives, each once
   the one before was taken, so that a stream's receive reads one message
   and not a batch. */
void stream(benchmark::State& state, comm_port* tx, comm_port* rx)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    // The number of passes is fixed before the loop starts, so the sender can be given the same
    // count.
    const int64_t count = static_cast<int64_t>(state.max_iterations);
    std::atomic<bool> failed{false};
    std::atomic<int64_t> taken{0};
    std::thread sender([&] {
        for (int64_t i = 0; i < count && !failed; ++i) {
            int64_t seen;
            // Message i leaves once i messages were taken: message 0 at once, message 3 after
            // three. The wait sleeps only while the counter still equals the value just read, so
            // an increase between the load and the wait is not missed.
            while ((seen = taken.load()) < i && !failed)
                taken.wait(seen);
            if (failed || comm_msg_send(nullptr, tx, msg.data(), static_cast<uint32_t>(total)) != 0)
                failed = true;
        }
    });
    const uint32_t capacity = static_cast<uint32_t>(total + 128);
    Bytes own(capacity);
    for (auto _ : state) {
        uint8_t* buf = own.data();
        uint32_t len = 0;
        if (comm_msg_recv_low(nullptr, rx, &len, &buf, capacity, 1) != 0 || len != total) {
            state.SkipWithError("receive failed");
            failed = true;
            break;
        }
        // The receive may point buf at a block of its own instead of the area passed in; that
        // block belongs to the caller and is freed here.
        if (buf != own.data())
            mem_free(nullptr, buf);
        taken.fetch_add(1);
        taken.notify_one();
    }
    // After a failure the sender may still be inside comm_msg_send, so the receiving end is
    // disconnected before the join.
    if (failed)
        comm_server_disconnect_port(rx);
    // Setting the flag alone would not end the sender's wait, which returns only when the counter
    // changes. Hence the extra increment and notification before the join.
    failed = true;
    taken.fetch_add(1);
    taken.notify_one();
    sender.join();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_ReliableUdp(benchmark::State& state)
{
    // Arguments 1 to 3 are mode, BTU and loss, in the order udp_args lists them; stream reads
    // argument 0, the size.
    UdpPair pair(static_cast<uint8_t>(state.range(1)), static_cast<uint8_t>(state.range(2)),
                 static_cast<int>(state.range(3)));
    stream(state, pair.a(), pair.b());
}

/* A connected TCP loopback pair. */
void tcp_pair(int fds[2])
{
    // The address is bound with port 0, so the kernel picks a free port and getsockname reads it
    // back for the connect. One thread can do both ends because the kernel completes the handshake
    // from the listen backlog before accept4 is called.
    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    (void)!connect(fds[0], reinterpret_cast<sockaddr*>(&a), sizeof a);
    fds[1] = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
}

struct StreamPair {
    explicit StreamPair(bool unix_socket)
    {
        if (unix_socket)
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        else
            tcp_pair(fds);
        const comm_vio_type type = unix_socket ? COMM_VIO_UNIX : COMM_VIO_TCP;
        comm_port_init_low(&a, type);
        comm_port_init_low(&b, type);
        zq_vio_setsocket(&a.vio, fds[0]);
        zq_vio_setsocket(&b.vio, fds[1]);
    }
    // The ports are taken down while their descriptors are still open; the pair then closes both
    // sockets itself.
    ~StreamPair()
    {
        comm_port_deinit(nullptr, &a);
        comm_port_deinit(nullptr, &b);
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
    comm_port a{}, b{};
};

// Runs the same loop as BM_ReliableUdp, so the two differ in the transport alone.
void BM_TcpFramed(benchmark::State& state)
{
    StreamPair pair(false);
    stream(state, &pair.a, &pair.b);
}

/* The same bytes as 512-byte datagrams, sent and taken back in runs that
   the socket buffer holds, with nothing on top. */
void BM_RawDatagrams(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    uint16_t pa = 0, pb = 0;
    const int a = udp_socket(&pa);
    const int b = udp_socket(&pb);
    connect_to(a, pb);
    uint8_t out[512], in[512];
    std::memset(out, 0x5A, sizeof out);
    // One thread sends a run and then drains it, so at most 64 * 512 = 32 KiB of payload waits in
    // the socket at a time.
    constexpr size_t kRun = 64;
    for (auto _ : state) {
        // Rounded up to whole datagrams: 65,536 bytes make 128 of them, sent in two runs.
        size_t left = (total + 511) / 512;
        while (left > 0) {
            const size_t run = std::min(left, kRun);
            for (size_t i = 0; i < run; ++i)
                (void)!send(a, out, sizeof out, 0);
            for (size_t i = 0; i < run; ++i)
                if (recv(b, in, sizeof in, 0) != static_cast<ssize_t>(sizeof in)) {
                    state.SkipWithError("datagram lost");
                    // The break leaves only the inner loop; a zero here also ends the outer one,
                    // since the update below keeps it at 0.
                    left = 0;
                    break;
                }
            left = left >= run ? left - run : 0;
        }
        benchmark::DoNotOptimize(in);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
    close(a);
    close(b);
}

/* Round trips: the server side echoes each message back. */
void echo(comm_port* port)
{
    Bytes area(32768);
    for (;;) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        // A failed receive is the normal way out: the client side ends the session and the echo
        // thread returns.
        if (comm_msg_recv(nullptr, port, &len, &buf, static_cast<uint32_t>(area.size())) != 0)
            return;
        // The message is copied before its block may be freed, and the copy is lengthened by the
        // room for the check value, as in message_of.
        Bytes copy(buf, buf + len);
        copy.resize(len + COMM_MSG_CRC_LEN);
        if (buf != area.data())
            mem_free(nullptr, buf);
        if (comm_msg_send(nullptr, port, copy.data(), len) != 0)
            return;
    }
}

// The client half of echo: one message is out at a time and the next waits for its answer. The
// length of the answer is checked, its content is not.
void round_trips(benchmark::State& state, comm_port* client)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    Bytes area(32768);
    for (auto _ : state) {
        if (comm_msg_send(nullptr, client, msg.data(), static_cast<uint32_t>(total)) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (comm_msg_recv(nullptr, client, &len, &buf, static_cast<uint32_t>(area.size())) != 0 || len != total) {
            state.SkipWithError("receive failed");
            break;
        }
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    // Each pass moves the message twice, so 4,096 bytes count as 8,192.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total) * 2);
}

void BM_RoundTripStream(benchmark::State& state, bool unix_socket)
{
    StreamPair pair(unix_socket);
    std::thread server([&] { echo(&pair.b); });
    round_trips(state, &pair.a);
    // A shutdown, not a close: it wakes the echo thread from its blocked receive so that the join
    // returns, and the descriptors stay valid until the pair's destructor closes them.
    shutdown(pair.fds[0], SHUT_RDWR);
    server.join();
}

void BM_RoundTripIpc(benchmark::State& state)
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char home[] = "/tmp/zizbench-ipc.XXXXXX";
    if (mkdtemp(home) == nullptr) {
        state.SkipWithError("no home folder");
        return;
    }
    // Set before the listener starts and the client connects. The inner block then makes sure that
    // the listener is destroyed before the variable and the folder are removed.
    setenv("ZQ_HOME", home, 1);
    {
        ziz_test::IpcListener listener([](comm_port* p, uint32_t) { echo(p); });
        std::string error;
        if (!listener.start(&error)) {
            state.SkipWithError(error.c_str());
        } else {
            comm_port client;
            comm_port_init_low(&client, COMM_VIO_IPC);
            client.ipc.kind = COMM_IPC_KIND_CLIENT;
            // Success is 1 here, not 0 as with the send and receive calls.
            if (comm_server_connect_port(nullptr, &client, "", 0) != 1) {
                state.SkipWithError("no IPC connection");
            } else {
                round_trips(state, &client);
                // The header alone ends the server's session.
                Bytes bye = message_of(COMM_MSG_HDR_LEN);
                comm_ipc_msg_send_hdr_only(&client, bye.data());
            }
            comm_port_deinit(nullptr, &client);
        }
        listener.stop();
    }
    unsetenv("ZQ_HOME");
    rmdir(home);
}

void BM_ZcrsCrc(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    Bytes frame = message_of(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(zcrs_msg_calc_crc(frame.data(), static_cast<uint32_t>(n)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    Bytes frame = message_of(n);
    // The same value as the frame's check: the CRC field counted as zeros.
    static const uint8_t zeros[4] = {};
    for (auto _ : state) {
        // Covers bytes 0 to 9, four zeros in place of bytes 10 to 13, then the rest, each call
        // continuing from the last value. It needs at least 14 bytes; the smallest frame, 64,
        // splits into 10, 4 and 50.
        uLong c = crc32(0, frame.data(), 10);
        c = crc32(c, zeros, 4);
        c = crc32(c, frame.data() + 14, static_cast<uInt>(n - 14));
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// Gives 4 * 2 * 2 = 16 settings without loss and 2 * 2 = 4 with loss, 20 in all.
void udp_args(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {1024, 65536, 1 << 20, 16 << 20})
        for (int64_t mode : {1, 2})
            for (int64_t btu : {4, 32})
                b->Args({size, mode, btu, 0});
    // A lost datagram costs a retransmission time-out: smaller messages.
    for (int64_t loss : {1, 5})
        for (int64_t mode : {1, 2})
            b->Args({65536, mode, 32, loss});
}

// The same sizes as the runs without loss in udp_args, so the rows can be set side by side.
void stream_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {1024, 65536, 1 << 20, 16 << 20})
        b->Arg(size);
}

// The first two sizes fit the 32,768-byte receive areas of echo and round_trips; 65,536 does not.
void trip_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {64, 4096, 65536})
        b->Arg(size);
}

}  // namespace

// Real time is used for the transports because part of the work runs on other threads, which the
// main thread's CPU time would leave out.
BENCHMARK(BM_ReliableUdp)->Apply(udp_args)->ArgNames({"bytes", "mode", "btu", "loss"})->UseRealTime();
BENCHMARK(BM_TcpFramed)->Apply(stream_sizes)->UseRealTime();
BENCHMARK(BM_RawDatagrams)->Apply(stream_sizes)->UseRealTime();
BENCHMARK(BM_RoundTripIpc)->Apply(trip_sizes)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTripStream, unix, true)->Apply(trip_sizes)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTripStream, tcp, false)->Apply(trip_sizes)->UseRealTime();
// The multiplier gives 64, 256, 4,096, 65,536 and 1,048,576 bytes, the same for both checksums.
BENCHMARK(BM_ZcrsCrc)->RangeMultiplier(16)->Range(64, 1 << 20);
BENCHMARK(BM_ZlibCrc32)->RangeMultiplier(16)->Range(64, 1 << 20);
