/* Reliable UDP: the segment header and the negotiation formats against
   bytes written by hand, the round-trip estimator, whole messages between
   two ends through a relay thread that drops, duplicates, reorders and
   delays datagrams, the sequence reset, the negotiation against a fake
   server, the probes of the detect pass, and the trace log's names. Time
   runs through the seams: waits are scaled down and the clock is moved by
   hand, so no test waits out a time-out of the transport. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "net/comm_msg.h"
#include "net/local_addr.h"
#include "net/vioudp.h"
#include "loopback.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::ScopedSeam;
using Bytes = std::vector<uint8_t>;

Bytes hex_text(const char* text)
{
    Bytes out;
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

TEST(VioudpFormat, HeaderFieldsAreLittleEndianAtTheirOffsets)
{
    const Bytes seg = hex_text("00 01 02 03 04 05 06 07 08 F4 01 00 00");
    EXPECT_EQ(vioudp_hdr_get_type(seg.data()), VIOUDP_DATA);
    EXPECT_EQ(vioudp_hdr_get_seq(seg.data()), 0x04030201u);
    EXPECT_EQ(vioudp_hdr_get_tc(seg.data()), 0x08070605u);
    EXPECT_EQ(vioudp_hdr_get_len(seg.data()), 500u);

    Bytes built(13, 0xEE);
    EXPECT_EQ(vioudp_init_hdr(built.data(), VIOUDP_ACK, 0x04030201u, 0x08070605u), 9u);
    EXPECT_EQ(Bytes(built.begin(), built.begin() + 9), hex_text("01 01 02 03 04 05 06 07 08"));
    Bytes disconn(9, 0xEE);
    vioudp_init_disconn(disconn.data());
    EXPECT_EQ(disconn, hex_text("04 00 00 00 00 00 00 00 00"));

    const char* names[] = {"#DATA", "#ACK", "#DETECT", "#ACK_DETECT", "#DISCONN", "#RESET", "#ACK_RESET", "#UNKNOWN"};
    for (uint8_t t = 0; t < 8; ++t)
        EXPECT_STREQ(vioudp_get_msg_type(t), names[t]);
}

TEST(VioudpFormat, NegotiationRequestAndAnswer)
{
    Bytes req(64, 0xEE);
    vioudp_build_req_conn(req.data(), 2, 8, 15);
    Bytes want(64, 0);
    const Bytes magic = hex_text("47 05 01 07");
    std::copy(magic.begin(), magic.end(), want.begin() + 6);
    want[10] = 2;
    want[18] = 8;
    want[19] = 15;
    EXPECT_EQ(req, want);
    uint8_t mode = 0, btu = 0, idle = 0;
    ASSERT_EQ(vioudp_parse_req_conn(req.data(), 64, &mode, &btu, &idle), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(btu, 8);
    EXPECT_EQ(idle, 15);
    req[9] = 0x08;
    EXPECT_EQ(vioudp_parse_req_conn(req.data(), 64, &mode, &btu, &idle), -1) << "bad magic";

    // Answers: result at 10, mode at 64, idle at 65, BTU at 66.
    const struct {
        int32_t result;
        uint8_t mode, idle, btu;
        int32_t want;
    } answers[] = {
        {0, 1, 15, 8, 0},   {1, 2, 5, 4, 0},    {0, 2, 60, 32, 0}, {-1, 1, 15, 8, -1},
        {0, 0, 15, 8, -1},  {0, 1, 4, 8, -1},   {0, 1, 61, 8, -1}, {0, 1, 15, 3, -1},
        {0, 1, 15, 33, -1},
    };
    for (const auto& a : answers) {
        Bytes res(67, 0xEE);
        vioudp_build_res_conn(res.data(), a.result, a.mode, a.idle, a.btu);
        EXPECT_EQ(res[10], static_cast<uint8_t>(a.result));
        EXPECT_EQ(res[13], static_cast<uint8_t>(a.result >> 24));
        EXPECT_EQ(res[64], a.mode);
        uint8_t m = 0, i = 0, b = 0;
        EXPECT_EQ(vioudp_parse_res_conn(res.data(), 67, &m, &i, &b), a.want)
            << a.result << " " << int(a.mode) << " " << int(a.idle) << " " << int(a.btu);
        EXPECT_EQ(vioudp_parse_res_conn(res.data(), 66, &m, &i, &b), -1) << "short answer";
    }
}

/* The monotonic clock stands at `now_ms` while the scope lives. */
struct FrozenClock {
    static inline std::atomic<uint64_t> now_ms{1000000};
    ScopedSeam seam;
    FrozenClock()
    {
        seam.set<&ziz_sys_table::clock_gettime>([](clockid_t, timespec* ts) {
            const uint64_t ms = now_ms.load();
            ts->tv_sec = static_cast<time_t>(ms / 1000);
            ts->tv_nsec = static_cast<long>(ms % 1000) * 1000000;
            return 0;
        });
    }
};

TEST(VioudpEstimator, FollowsTheMeasuredRoundTrip)
{
    FrozenClock clock;
    vioudp_rtt r;
    rtt_init(&r);
    EXPECT_EQ(rtt_start(&r), 3u);
    const uint32_t start = zq_get_tick_count();
    FrozenClock::now_ms += 200;
    rtt_stop(&r, start);
    EXPECT_DOUBLE_EQ(r.rtt, 0.2);
    EXPECT_DOUBLE_EQ(r.srtt, 0.025);
    EXPECT_DOUBLE_EQ(r.rttvar, 0.6125);
    EXPECT_DOUBLE_EQ(r.rto, 3.0) << "2.475 is raised to 3";
    // Backing off doubles up to the ceiling of 10.
    for (double want : {6.0, 10.0, 10.0}) {
        rtt_backup(&r);
        EXPECT_DOUBLE_EQ(r.rto, want);
    }
    EXPECT_EQ(rtt_start(&r), 10u);
    r.rto = 3.4;
    EXPECT_EQ(rtt_start(&r), 3u);
    r.rto = 3.5;
    EXPECT_EQ(rtt_start(&r), 4u);
}

using ziz_test::connect_to;
using ziz_test::udp_socket;

/* Waits of the transport pass through poll: scaled down by `divisor`, so
   that a retransmission time-out of 3 s lasts 3 s / divisor. */
struct FastWaits {
    static inline int divisor = 30;
    ScopedSeam seam;
    FastWaits()
    {
        seam.set<&ziz_sys_table::poll>([](pollfd* fds, nfds_t n, int ms) {
            return ::poll(fds, n, ms > 0 ? std::max(1, ms / divisor) : ms);
        });
    }
};

/* Two ports of type 4 whose datagrams cross a relay thread that, driven
   by a seeded generator, drops, duplicates, holds back (reorders) and
   delays them. */
class Relay {
public:
    struct Faults {
        int drop_pct = 0;
        int dup_pct = 0;
        int reorder_pct = 0;
        int delay_pct = 0;
    };

    /* direct: the ends talk to each other without the relay. */
    Relay(Faults f, uint32_t seed, uint8_t mode, uint8_t btu, bool direct = false) : faults_(f), rng_(seed)
    {
        uint16_t pa = 0, pb = 0, ra = 0, rb = 0;
        const int a = udp_socket(&pa);
        const int b = udp_socket(&pb);
        ra_ = udp_socket(&ra);
        rb_ = udp_socket(&rb);
        connect_to(a, direct ? pb : ra);
        connect_to(ra_, pa);
        connect_to(b, direct ? pa : rb);
        connect_to(rb_, pb);
        for (auto [port, fd] : {std::pair{&a_, a}, std::pair{&b_, b}}) {
            comm_port_init_low(port, COMM_VIO_UDP);
            zq_vio_setsocket(&port->vio, fd);
            vioudp_udp_create(nullptr, &port->vio, nullptr, 0, mode, 15, btu);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        stop_ = true;
        thread_.join();
        for (comm_port* p : {&a_, &b_}) {
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
        }
        close(ra_);
        close(rb_);
    }
    comm_port* a() { return &a_; }
    comm_port* b() { return &b_; }
    vioudp_conn* conn(comm_port* p) { return static_cast<vioudp_conn*>(p->vio.udp_ctx); }

private:
    void forward(int to, std::deque<Bytes>* held, Bytes d)
    {
        const int roll = static_cast<int>(rng_() % 100);
        if (roll < faults_.drop_pct)
            return;
        if (roll < faults_.drop_pct + faults_.reorder_pct) {
            held->push_back(std::move(d));
            return;
        }
        if (static_cast<int>(rng_() % 100) < faults_.delay_pct)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        (void)!send(to, d.data(), d.size(), 0);
        if (static_cast<int>(rng_() % 100) < faults_.dup_pct)
            (void)!send(to, d.data(), d.size(), 0);
        while (!held->empty()) {
            (void)!send(to, held->front().data(), held->front().size(), 0);
            held->pop_front();
        }
    }

    void run()
    {
        std::deque<Bytes> to_a, to_b;
        uint8_t buf[2048];
        while (!stop_) {
            pollfd fds[2] = {{ra_, POLLIN, 0}, {rb_, POLLIN, 0}};
            if (::poll(fds, 2, 5) <= 0) {
                // Nothing moves: what was held back goes now.
                for (auto [fd, q] : {std::pair{ra_, &to_a}, std::pair{rb_, &to_b}})
                    for (; !q->empty(); q->pop_front())
                        (void)!send(fd, q->front().data(), q->front().size(), 0);
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = recv(ra_, buf, sizeof buf, 0);
                if (n >= 0)
                    forward(rb_, &to_b, Bytes(buf, buf + n));
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = recv(rb_, buf, sizeof buf, 0);
                if (n >= 0)
                    forward(ra_, &to_a, Bytes(buf, buf + n));
            }
        }
    }

    Faults faults_;
    std::mt19937 rng_;
    comm_port a_{};
    comm_port b_{};
    int ra_ = -1;
    int rb_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Bytes udp_pattern(uint32_t n, uint32_t seed)
{
    Bytes m(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : m) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return m;
}

/* Sends each message from a to b and the same back, checking both. */
void round_trips(Relay& r, const std::vector<uint32_t>& sizes)
{
    std::atomic<int> served{0};
    ziz_test::Thread echo("the echo end", [&] {
        std::vector<uint8_t> area(32768);
        for (size_t i = 0; i < sizes.size(); ++i) {
            uint8_t* buf = area.data();
            uint32_t len = 0;
            if (vioudp_msg_recv(nullptr, r.b(), &len, &buf, 32768) != 1) {
                ADD_FAILURE() << "echo receive: " << r.b()->err_text;
                return;
            }
            const int32_t ok = vioudp_msg_send(r.b(), buf, len);
            if (ok != 1)
                ADD_FAILURE() << "echo send: " << r.b()->err_text;
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (ok != 1)
                return;
            ++served;
        }
    });
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const Bytes m = udp_pattern(sizes[i], static_cast<uint32_t>(i));
        ASSERT_EQ(vioudp_msg_send(r.a(), m.data(), sizes[i]), 1) << r.a()->err_text;
        std::vector<uint8_t> area(32768);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (sizes[i] == 0)
            continue;  // nothing crossed: the echo end waits for the next one
        ASSERT_EQ(vioudp_msg_recv(nullptr, r.a(), &len, &buf, 32768), 1) << r.a()->err_text;
        ASSERT_EQ(len, sizes[i]);
        EXPECT_TRUE(std::equal(m.begin(), m.end(), buf));
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    // The last acknowledgement may be lost: as the detect thread does for
    // an idle link, probe with the next number until the echo end is done.
    for (int i = 0; i < 1000 && !echo.finished(); ++i) {
        uint8_t probe[VIOUDP_SHORT_LEN];
        vioudp_init_hdr(probe, VIOUDP_DETECT, r.conn(r.a())->seq, 0);
        r.a()->vio.ops.send(&r.a()->vio, probe, VIOUDP_SHORT_LEN);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    echo.join();
    // Both ends number the next message from the same place.
    EXPECT_EQ(r.conn(r.a())->seq, r.conn(r.b())->seq);
}

TEST(VioudpTransfer, MessagesCrossALossyRelayInBothModes)
{
    FastWaits fast;
    const struct {
        uint8_t mode, btu;
        Relay::Faults faults;
        std::vector<uint32_t> sizes;
        bool direct = false;
    } cases[] = {
        // Segment boundaries on a clean line: 499 is one segment, 500 two.
        {1, 8, {}, {1, 499, 500, 998, 999, 70000}},
        {2, 4, {}, {1, 499, 500, 998, 999, 70000}},
        {2, 32, {}, {16u << 20}, true},
        {2, 32, {0, 2, 3, 5}, {1u << 20}},
        {1, 8, {0, 2, 3, 5}, {256u << 10}},
        // Losses, duplicates, reordering and delays.
        {1, 8, {3, 3, 3, 3}, {1, 500, 20000, 60000}},
        {2, 4, {3, 3, 3, 3}, {1, 500, 20000, 200000}},
        {2, 32, {5, 3, 3, 3}, {1, 500, 20000, 200000}},
    };
    uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " btu " + std::to_string(c.btu) +
                     " drop " + std::to_string(c.faults.drop_pct));
        Relay r(c.faults, seed++, c.mode, c.btu, c.direct);
        std::vector<uint32_t> sizes = c.sizes;
        sizes.insert(sizes.begin(), 100);
        round_trips(r, sizes);
    }
}

TEST(VioudpTransfer, AMessageThatWouldPassTheLimitStartsWithAReset)
{
    FastWaits fast;
    Relay r({2, 2, 2, 0}, 11, 2, 8);
    // 20 segments would run past 0xFFEF953F.
    r.conn(r.a())->seq = r.conn(r.b())->seq = VIOUDP_SEQ_LIMIT - 10;
    round_trips(r, {20 * 499});
    // The message took 0..19 after the reset, the answer 20..39.
    EXPECT_EQ(r.conn(r.a())->seq, 40u);
    EXPECT_EQ(r.conn(r.b())->seq, 40u);
}

TEST(VioudpTransfer, OversizedMessagesAndPeerDisconnectFailTheReceive)
{
    FastWaits fast;
    Relay r({}, 3, 1, 8);
    uint8_t seg[VIOUDP_HDR_LEN + 10] = {};
    vioudp_hdr_set_type(seg, VIOUDP_DATA);
    vioudp_hdr_set_seq(seg, 0);
    vioudp_hdr_set_len(seg, VIOUDP_MSG_MAX + 1);
    ASSERT_EQ(r.a()->vio.ops.send(&r.a()->vio, seg, 13 + 10), 23);
    std::vector<uint8_t> area(64);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    EXPECT_EQ(vioudp_msg_recv(nullptr, r.b(), &len, &buf, 64), 0);
    EXPECT_EQ(r.b()->err_no, 2019);
    EXPECT_STREQ(r.b()->err_text, "zq err_code: 2019\n");

    // The peer says goodbye: the receive ends without an error of its own.
    r.b()->err_no = 0;
    comm_server_disconnect_port(r.a());
    EXPECT_EQ(vioudp_msg_recv(nullptr, r.b(), &len, &buf, 64), 0);
    EXPECT_EQ(r.b()->err_no, 0);
}

TEST(VioudpTransfer, AWaitWithoutAnswerIsTriedFourTimes)
{
    FastWaits fast;
    ScopedSeam seam;
    uint16_t pa = 0, pb = 0;
    const int a = udp_socket(&pa);
    const int b = udp_socket(&pb);
    connect_to(a, pb);
    comm_port port{};
    comm_port_init_low(&port, COMM_VIO_UDP);
    zq_vio_setsocket(&port.vio, a);
    vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
    seam.count<&ziz_sys_table::write>();
    const Bytes m = udp_pattern(10, 1);
    EXPECT_EQ(vioudp_msg_send(&port, m.data(), 10), 0);
    // The segment and three retransmissions.
    EXPECT_EQ(seam.calls<&ziz_sys_table::write>(), 4);
    EXPECT_EQ(port.err_no, ETIMEDOUT);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(b);
}

/* Two loopback UDP sockets, each connected to the other. */
std::pair<int, int> udp_linked()
{
    uint16_t pa = 0, pb = 0;
    const int a = udp_socket(&pa);
    const int b = udp_socket(&pb);
    connect_to(a, pb);
    connect_to(b, pa);
    return {a, b};
}

/* A fake server: answers each request on a fresh socket, as a host does,
   with the given result and values. */
struct FakeServer {
    int fd = -1;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<int> requests{0};
    FakeServer(int32_t result, uint8_t mode, uint8_t idle, uint8_t btu, bool answer = true)
    {
        fd = udp_socket(&port);
        thread = std::thread([=, this] {
            uint8_t req[128];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return;
            const ssize_t n = recvfrom(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &len);
            ++requests;
            uint8_t m = 0, b = 0, i = 0;
            if (!answer || vioudp_parse_req_conn(req, static_cast<uint32_t>(n), &m, &b, &i) != 0)
                return;
            uint16_t other = 0;
            const int s = udp_socket(&other);
            uint8_t res[VIOUDP_RES_LEN];
            vioudp_build_res_conn(res, result, mode, idle, btu);
            sendto(s, res, sizeof res, 0, reinterpret_cast<sockaddr*>(&from), len);
            close(s);
        });
    }
    ~FakeServer()
    {
        thread.join();
        close(fd);
    }
};

TEST(VioudpConnect, TakesTheServersValuesAndItsNewPort)
{
    FastWaits fast;
    const struct {
        int32_t result;
        uint8_t mode, idle, btu;
        int32_t want;
    } cases[] = {
        {0, 2, 30, 16, 1},
        {-5, 2, 30, 16, 0},
        {0, 2, 4, 16, 0},
        {0, 2, 30, 33, 0},
    };
    for (const auto& c : cases) {
        FakeServer server(c.result, c.mode, c.idle, c.btu);
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
        EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", server.port), c.want);
        auto* conn = static_cast<vioudp_conn*>(port.vio.udp_ctx);
        if (c.want == 1) {
            EXPECT_EQ(conn->mode, 2);
            EXPECT_EQ(conn->max_idle, 30);
            EXPECT_EQ(conn->btu, 16);
            EXPECT_EQ(port.server_port, server.port);
            // Connected to the answering socket, not the one asked.
            const auto* peer = reinterpret_cast<const sockaddr_in*>(port.vio.peer_sockaddr);
            EXPECT_NE(ntohs(peer->sin_port), server.port);
        } else {
            EXPECT_EQ(zq_vio_type(&port.vio), COMM_VIO_CLOSED);
        }
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
    }
}

TEST(VioudpConnect, ASilentServerIsGivenFourWaits)
{
    FastWaits fast;
    FakeServer server(0, 1, 15, 8, false);
    comm_port port{};
    comm_port_init_low(&port, COMM_VIO_UDP);
    vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
    ScopedSeam seam;
    seam.count<&ziz_sys_table::poll>();
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", server.port), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::poll>(), 4);
    EXPECT_EQ(server.requests.load(), 1) << "the request is not sent again";
    comm_port_deinit(nullptr, &port);
}

/* A link-local server named without its zone: each zone of the adapter
   is tried in turn, four waits each, and the one that answers is learnt,
   so that the next connect goes there at once. The zones resolve through
   the seam: the first to an address where nobody listens, the second to
   the server. */
TEST(VioudpConnect, TheZoneWalkTriesEachZoneAndLearnsTheOneThatAnswers)
{
    FastWaits fast;
    comm_zid_adapt* adapter = comm_zid_adapt_create(nullptr, 0, "eth0,lo");
    ASSERT_NE(adapter, nullptr);
    static std::vector<std::string> asked;
    asked.clear();
    ScopedSeam seam;
    seam.set<&ziz_sys_table::getaddrinfo>(
        [](const char* node, const char* service, const addrinfo* hints, addrinfo** out) {
            asked.emplace_back(node);
            const std::string n(node);
            // eth0 leads nowhere; lo reaches the server.
            const char* real = n == "fe80::1%lo" ? "127.0.0.1" : n == "fe80::1%eth0" ? "127.0.0.2" : node;
            return ::getaddrinfo(real, service, hints, out);
        });
    seam.count<&ziz_sys_table::poll>();
    {
        FakeServer server(0, 1, 15, 8);
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
        ASSERT_EQ(comm_server_connect_port_inner(nullptr, &port, "fe80::1", server.port, adapter), 1);
        EXPECT_EQ(asked, (std::vector<std::string>{"fe80::1%eth0", "fe80::1%lo"}));
        EXPECT_STREQ(port.server_name, "fe80::1%lo");
        // Four waits for the silent zone, one for the answer.
        EXPECT_EQ(seam.calls<&ziz_sys_table::poll>(), 5);
        char learnt[COMM_ZID_LEN] = "";
        EXPECT_EQ(comm_search_zid_from_lst(adapter, learnt, "fe80::1"), 1);
        EXPECT_STREQ(learnt, "fe80::1%lo");
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
    }
    asked.clear();
    {
        FakeServer server(0, 1, 15, 8);
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
        ASSERT_EQ(comm_server_connect_port_inner(nullptr, &port, "fe80::1", server.port, adapter), 1);
        EXPECT_EQ(asked, std::vector<std::string>{"fe80::1%lo"});
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
    }
    // A zone given with the host, and a host that is not link-local, are
    // asked as they stand; when no zone answers the connect fails.
    asked.clear();
    for (const char* host : {"fe80::1%eth0", "127.0.0.2"}) {
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        vioudp_udp_create(nullptr, &port.vio, nullptr, 0, 1, 15, 8);
        EXPECT_EQ(comm_server_connect_port_inner(nullptr, &port, host, 9, adapter), 0);
        EXPECT_EQ(zq_vio_type(&port.vio), COMM_VIO_CLOSED);
        comm_port_deinit(nullptr, &port);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"fe80::1%eth0", "127.0.0.2"}));
    comm_zid_adapt_free(nullptr, adapter);
}

TEST(VioudpDetect, ProbesIdleLinksAndClosesSilentOnes)
{
    FrozenClock clock;
    vioudp_sys sys;
    vioudp_init_sys(&sys, VIOUDP_SYS_SERVER);
    const std::pair<int, int> ends = udp_linked();
    const int a = ends.first;
    const int b = ends.second;
    comm_port port{};
    comm_port_init_low(&port, COMM_VIO_UDP);
    zq_vio_setsocket(&port.vio, a);
    auto* conn = vioudp_udp_create(nullptr, &port.vio, &sys, 0, 1, 5, 8);
    conn->seq = 77;
    vioudp_add_detect(&port.vio);
    EXPECT_EQ(sys.n_detect, 1);
    uint8_t seg[64];
    auto next = [&](int ms) {
        pollfd p{b, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1 ? recv(b, seg, sizeof seg, 0) : ssize_t{-1};
    };

    // Within the first second nothing goes out.
    vioudp_enter(&sys);
    vioudp_detect_pass(&sys);
    vioudp_leave(&sys);
    EXPECT_EQ(next(0), -1);
    // After it, a probe with the counter; its answer keeps the link.
    for (int round = 0; round < 8; ++round) {
        FrozenClock::now_ms += 1001;
        vioudp_enter(&sys);
        vioudp_detect_pass(&sys);
        vioudp_leave(&sys);
        ASSERT_EQ(next(1000), 9);
        EXPECT_EQ(vioudp_hdr_get_type(seg), VIOUDP_DETECT);
        EXPECT_EQ(vioudp_hdr_get_seq(seg), 77u);
        seg[0] = VIOUDP_ACK_DETECT;
        send(b, seg, 9, 0);
        ziz_test::await("the answer to arrive", [&] {
            pollfd p{a, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1;
        });
        vioudp_enter(&sys);
        vioudp_detect_pass(&sys);
        vioudp_leave(&sys);
    }
    EXPECT_EQ(zq_vio_type(&port.vio), COMM_VIO_UDP) << "answered for 8 s, past the 5 s limit";
    // Silence for longer than the limit closes it, with a goodbye.
    for (int round = 0; round < 7 && zq_vio_type(&port.vio) == COMM_VIO_UDP; ++round) {
        FrozenClock::now_ms += 1001;
        vioudp_enter(&sys);
        vioudp_detect_pass(&sys);
        vioudp_leave(&sys);
        while (next(0) == 9 && vioudp_hdr_get_type(seg) == VIOUDP_DETECT) {
        }
    }
    EXPECT_EQ(zq_vio_type(&port.vio), COMM_VIO_CLOSED);
    EXPECT_EQ(vioudp_hdr_get_type(seg), VIOUDP_DISCONN);
    EXPECT_EQ(sys.n_detect, 0);
    comm_port_deinit(nullptr, &port);
    vioudp_deinit_sys(&sys);
    close(b);
}

TEST(VioudpTrace, ANameAlreadyTakenKeepsNoLogAndBigLogsAreCut)
{
    ziz_test::TempDir dir;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        FrozenClock clock;
        ScopedSeam seam;
        seam.set<&ziz_sys_table::time>([](time_t* t) {
            if (t != nullptr)
                *t = 1700000000;
            return time_t{1700000000};
        });
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        auto* conn = vioudp_udp_create(nullptr, &port.vio, nullptr, 1, 1, 15, 8);
        ASSERT_GE(conn->log_fd, 0);
        EXPECT_EQ(std::string(conn->log_name).rfind("zudavire_udp_", 0), 0u) << conn->log_name;
        const int64_t first = conn->log_fd;
        // The same second, tick and address: the second one keeps none.
        EXPECT_EQ(vioudp_logfile_create(conn), 0);
        EXPECT_EQ(conn->log_fd, -1);
        conn->log_fd = first;
        const std::string line(1000, 'x');
        for (int i = 0; i < 2200; ++i)
            vioudp_print(conn->log_fd, "%s\n", line.c_str());
        vioudp_logfile_flush(conn, 0);
        EXPECT_GT(ziz_test::read_file(conn->log_name).size(), 2097152u) << "a client flushes when sending";
        vioudp_logfile_flush(conn, 1);
        EXPECT_EQ(ziz_test::read_file(conn->log_name).size(), 0u);
        vioudp_print(conn->log_fd, "after\n");
        EXPECT_EQ(ziz_test::read_file(conn->log_name), "after\n");
        comm_port_deinit(nullptr, &port);
    }
    ASSERT_EQ(chdir(old), 0);
}

/* The trace of a connection runs in a folder of its own (the log is
   named in the working folder). */
struct TraceFolder {
    ziz_test::TempDir dir;
    char old[4096] = {};
    TraceFolder()
    {
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    ~TraceFolder() { EXPECT_EQ(chdir(old), 0); }
};

TEST(VioudpTrace, TheConnectNamesTheSocketAndItsEnds)
{
    FastWaits fast;
    TraceFolder folder;
    FakeServer server(0, 1, 15, 8);
    comm_port port{};
    comm_port_init_low(&port, COMM_VIO_UDP);
    auto* conn = vioudp_udp_create(nullptr, &port.vio, nullptr, 1, 1, 15, 8);
    ASSERT_GE(conn->log_fd, 0);
    ASSERT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", server.port), 1);
    sockaddr_in self{};
    socklen_t len = sizeof self;
    ASSERT_EQ(getsockname(static_cast<int>(port.vio.fd), reinterpret_cast<sockaddr*>(&self), &len), 0);
    const auto* peer = reinterpret_cast<const sockaddr*>(port.vio.peer_sockaddr);
    const std::string want = "UDP socket: " + std::to_string(port.vio.fd) + ", ai_family: " +
                             std::to_string(AF_INET) + ", self_port: " + std::to_string(ntohs(self.sin_port)) +
                             ", peer_ip: 127.0.0.1, peer_port: " + std::to_string(vioudp_get_port(peer)) + "\n\n";
    const std::string log = ziz_test::read_file(conn->log_name);
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_NE(vioudp_get_port(peer), server.port) << "the answering socket's port";
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);

    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(5236);
    EXPECT_EQ(vioudp_get_port(reinterpret_cast<const sockaddr*>(&in6)), 5236);
    sockaddr un{};
    un.sa_family = AF_UNIX;
    EXPECT_EQ(vioudp_get_port(&un), 0);
}

/* Segments a receiver drops are traced with the number it needed: a piece
   numbered past the counter, a probe and a reset for another number. */
TEST(VioudpTrace, DroppedSegmentsNameTheNumberNeeded)
{
    FastWaits fast;
    for (const uint8_t mode : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A log of its own: two in one folder could share a name.
        TraceFolder folder;
        const std::pair<int, int> ends = udp_linked();
        const int a = ends.first;
        const int b = ends.second;
        comm_port port{};
        comm_port_init_low(&port, COMM_VIO_UDP);
        zq_vio_setsocket(&port.vio, b);
        auto* conn = vioudp_udp_create(nullptr, &port.vio, nullptr, 1, mode, 15, 8);
        ASSERT_GE(conn->log_fd, 0);
        auto put = [&](uint8_t type, uint32_t seq, const char* payload) {
            uint8_t seg[VIOUDP_HDR_LEN + 16] = {};
            const size_t n = payload != nullptr ? std::strlen(payload) : 0;
            vioudp_hdr_set_type(seg, type);
            vioudp_hdr_set_seq(seg, seq);
            vioudp_hdr_set_len(seg, static_cast<uint32_t>(n));
            std::memcpy(seg + VIOUDP_HDR_LEN, payload != nullptr ? payload : "", n);
            const size_t total = payload != nullptr ? VIOUDP_HDR_LEN + n : VIOUDP_SHORT_LEN;
            ASSERT_EQ(send(a, seg, total, 0), static_cast<ssize_t>(total));
        };
        // Mode 1 drops a piece that is not the next one; mode 2 keeps
        // pieces ahead in its window and drops them only below it.
        if (mode == 1)
            put(VIOUDP_DATA, 5, "abc");
        put(VIOUDP_DETECT, 9, nullptr);
        put(VIOUDP_RESET, 3, nullptr);
        put(VIOUDP_ACK, 7, nullptr);
        put(VIOUDP_DATA, 0, "abc");
        std::vector<uint8_t> area(64);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        ASSERT_EQ(vioudp_msg_recv(nullptr, &port, &len, &buf, 64), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "abc");
        vioudp_logfile_flush(conn, 0);
        const std::string log = ziz_test::read_file(conn->log_name);
        if (mode == 1) {
            EXPECT_NE(log.find("#DATA, seq: 5 => need_seq: 0\n"), std::string::npos) << log;
        }
        EXPECT_NE(log.find("#DETECT, seq: 9 => need_seq: 0\n"), std::string::npos) << log;
        EXPECT_NE(log.find("#RESET, seq: 3 => need_seq: 0\n"), std::string::npos) << log;
        EXPECT_NE(log.find("need #DATA => #ACK\n"), std::string::npos) << log;
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        close(a);
    }
}

}  // namespace
