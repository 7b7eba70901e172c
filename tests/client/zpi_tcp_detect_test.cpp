/* Tests of TCP detection over real loopback connections: the switch, one
   probe per server for its waiting ports, the age of a good probe (on a
   clock moved through the system-call table), the wait-count limit, the
   disconnect of the ports of an unreachable server with the exchange
   blocked on one of them, re-registration, the stop at shut-down, fork
   children, and no memory. */
#include "client/zpi_tcp_detect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/zpi_init.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "os/interlock.h"
#include "seam.h"
#include "stopped_library.h"
#include "detect_threads.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::await;
using ziz_test::kPromptMs;
using ziz_test::kWaitMs;
using ziz_test::read_file;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;
using ziz_test::Thread;
using ziz_test::wait_until;

/* The inline receive area of a connection. */
constexpr uint32_t kRecvInline = 32768;

using ziz_test::detect_threads;

/* A server on 127.0.0.1: it takes the connections of the ports under test
   and keeps them open; every other connection that reaches it is a probe.
   Stopping it makes it unreachable. */
class Server {
public:
    Server()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback listener: " << errno;
        port_ = ntohs(a.sin_port);
    }
    ~Server()
    {
        stop();
        for (int fd : held_)
            close(fd);
    }
    uint16_t port() const { return port_; }

    /* The next connection, kept open; false when none came in time. */
    bool take()
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1)
            return false;
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        held_.push_back(fd);
        return true;
    }

    /* Connections that arrived since the last look (each closed). */
    int probes()
    {
        int n = 0;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) != 1)
                return n;
            const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return n;
            close(fd);
            n++;
        }
    }

    void stop()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    /* Closes the connections taken, which ends any exchange on them. */
    void drop_taken()
    {
        for (int fd : held_)
            close(fd);
        held_.clear();
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> held_;
};

/* A client port connected to a server, as login leaves it. */
struct Port {
    zpi_port p{};
    Port() { comm_port_init(&p.port); }
    ~Port()
    {
        comm_server_disconnect_port(&p.port);
        comm_port_deinit(nullptr, &p.port);
    }
    bool connect_to(Server& server)
    {
        return comm_server_connect_port(nullptr, &p.port, "127.0.0.1", server.port()) == 1 &&
               server.take();
    }
    /* What the exchange code hands over: a port whose exchange timed out. */
    void time_out() { p.port.err_no = ETIMEDOUT; }
    uint32_t waits() { return os_interlock_read(&p.detect_wait_cnt); }
    bool registered() { return os_interlock_read(&p.detect_reg) == 1; }
    bool closed() const { return p.port.vio.type == COMM_VIO_CLOSED; }
    /* Registers the port and waits until the thread has let it go. */
    void register_and_wait()
    {
        time_out();
        zpi_add_port_tcp_detect(&p);
        EXPECT_EQ(p.port.err_no, 0);
        EXPECT_GT(waits(), 0u);
        await("the detect thread to release the port", [this] { return !registered(); });
    }
};

zpi_tcp_detect_info* registry() { return zpi_mdl_get_tcp_detect_info(); }

uint8_t state() { return __atomic_load_n(&registry()->state, __ATOMIC_ACQUIRE); }

/* Every test starts without a thread, with detection on and no wait-count
   limit, and leaves the same way. The clock seam of a test is in place
   before the thread starts, since the thread reads the clock. */
class TcpDetectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zpi_destroy_tcp_detect_thread();
        saved_on_ = zpi_mdl_get_tcp_detect();
        saved_timeout_ = zpi_mdl_get_detect_timeout();
        zpi_mdl_set_tcp_detect(1);
        zpi_mdl_set_detect_timeout(0);
    }
    void TearDown() override
    {
        zpi_destroy_tcp_detect_thread();
        zpi_trace_init("0");
        zpi_mdl_set_tcp_detect(saved_on_);
        zpi_mdl_set_detect_timeout(saved_timeout_);
    }

    void start()
    {
        zpi_create_tcp_detect_thread();
        ASSERT_EQ(state(), ZPI_TCP_DETECT_RUNNING);
    }

    /* The wall clock that the thread reads, moved by a number of seconds. */
    /* The wall clock's seconds stand still at the moment of the call plus
       the shift: a slow run that crosses a second boundary between two
       registrations must not move a case across the trust limit. */
    void move_clock(std::shared_ptr<std::atomic<int64_t>> shift)
    {
        auto real = seam_.real<&ziz_sys_table::clock_gettime>();
        timespec now{};
        real(CLOCK_REALTIME, &now);
        const time_t base = now.tv_sec;
        seam_.replace<&ziz_sys_table::clock_gettime>([real, shift, base](clockid_t c, timespec* t) {
            const int rc = real(c, t);
            if (c == CLOCK_REALTIME)
                t->tv_sec = base + shift->load();
            return rc;
        });
    }

    ScopedSeam seam_;
    uint8_t saved_on_ = 1;
    uint32_t saved_timeout_ = 0;
};

TEST_F(TcpDetectTest, SwitchDecidesWhetherAThreadRunsAndPortsAreTaken)
{
    struct Case {
        uint8_t on;
        uint8_t state;
        int threads;
        bool taken;
    };
    const Case cases[] = {{0, ZPI_TCP_DETECT_STOPPED, 0, false},
                          {1, ZPI_TCP_DETECT_RUNNING, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.on));
        zpi_mdl_set_tcp_detect(c.on);
        zpi_create_tcp_detect_thread();
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(__atomic_load_n(&registry()->pid, __ATOMIC_ACQUIRE), c.on ? getpid() : -1);
        EXPECT_EQ(detect_threads(), c.threads);

        Server server;
        Port port;
        ASSERT_TRUE(port.connect_to(server));
        port.time_out();
        zpi_add_port_tcp_detect(&port.p);
        EXPECT_EQ(port.p.port.err_no, 0) << "the error number is cleared either way";
        if (c.taken)
            await("the port to be released", [&] { return !port.registered(); });
        EXPECT_EQ(port.waits(), c.taken ? 1u : 0u);
        EXPECT_EQ(server.probes(), c.taken ? 1 : 0);
        EXPECT_FALSE(port.closed());
        zpi_destroy_tcp_detect_thread();
        EXPECT_TRUE(wait_until([] { return detect_threads() == 0; }, kPromptMs));
    }
}

TEST_F(TcpDetectTest, WaitingPortsOfOneServerShareOneProbe)
{
    start();
    Server first_server;
    Server second_server;
    Port a, b, c;
    ASSERT_TRUE(a.connect_to(first_server));
    ASSERT_TRUE(b.connect_to(first_server));
    ASSERT_TRUE(c.connect_to(second_server));
    for (Port* p : {&a, &b, &c}) {
        p->time_out();
        zpi_add_port_tcp_detect(&p->p);
    }
    for (Port* p : {&a, &b, &c})
        await("the ports to be released", [p] { return !p->registered(); });

    EXPECT_EQ(first_server.probes(), 1);
    EXPECT_EQ(second_server.probes(), 1);
    for (Port* p : {&a, &b, &c}) {
        EXPECT_FALSE(p->closed()) << "a server that answers keeps its ports";
        EXPECT_EQ(p->waits(), 1u);
    }
    EXPECT_EQ(registry()->count, 2u);
}

TEST_F(TcpDetectTest, ServerIsKnownByItsHostIgnoringCaseAndItsPortNumber)
{
    start();
    Server server;
    Server other;
    struct Case {
        const char* host;
        uint16_t port_no;
        uint32_t servers; /* entries after the registration */
    };
    const Case cases[] = {
        {"localhost", server.port(), 1},
        {"LocalHost", server.port(), 1},
        {"LOCALHOST", server.port(), 1},
        {"localhost", other.port(), 2},
        {"127.0.0.1", server.port(), 3},
    };
    // The ports are not connected: registration reads only their server.
    std::vector<std::unique_ptr<Port>> ports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ports.push_back(std::make_unique<Port>());
        Port& port = *ports.back();
        snprintf(port.p.port.server_name, sizeof port.p.port.server_name, "%s", c.host);
        port.p.port.server_port = c.port_no;
        port.register_and_wait();
        EXPECT_EQ(registry()->count, c.servers);
    }
}

TEST_F(TcpDetectTest, GoodProbeIsTrustedForFifteenSeconds)
{
    struct Case {
        int64_t later;   /* seconds after the first probe */
        bool server_up;
        int probes;      /* at the second registration */
        bool closed;
    };
    const Case cases[] = {
        {10, true, 0, false},
        {15, false, 0, false}, /* not probed, so the server's end is not noticed */
        {16, false, 0, true},  /* probed: refused */
        {16, true, 1, false},
        {-5, true, 0, false},  /* a clock set back */
    };
    auto shift = std::make_shared<std::atomic<int64_t>>(0);
    move_clock(shift);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        shift->store(0);
        start();
        Server server;
        Port port;
        ASSERT_TRUE(port.connect_to(server));
        port.register_and_wait();
        EXPECT_EQ(server.probes(), 1);

        shift->store(c.later);
        if (!c.server_up)
            server.stop();
        port.register_and_wait();
        if (c.server_up) {
            EXPECT_EQ(server.probes(), c.probes);
        }
        EXPECT_EQ(port.closed(), c.closed);
        zpi_destroy_tcp_detect_thread();
    }
}

TEST_F(TcpDetectTest, WaitCountLimitDisconnectsAlthoughTheServerAnswers)
{
    struct Case {
        uint32_t detect_timeout;
        uint32_t closed_at; /* wait count at which the port goes; 0 never */
    };
    const Case cases[] = {{64, 9}, {63, 8}, {8, 2}, {7, 1}, {0, 0}};
    constexpr uint32_t kTries = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detect_timeout);
        zpi_mdl_set_detect_timeout(c.detect_timeout);
        start();
        Server server;
        Port port;
        ASSERT_TRUE(port.connect_to(server));
        uint32_t closed_at = 0;
        for (uint32_t i = 1; i <= kTries && closed_at == 0; i++) {
            port.register_and_wait();
            ASSERT_EQ(port.waits(), i);
            if (port.closed())
                closed_at = i;
        }
        EXPECT_EQ(closed_at, c.closed_at);
        EXPECT_EQ(server.probes(), 1) << "the server answered once and was trusted after";
        zpi_destroy_tcp_detect_thread();
    }
}

/* Holds the thread inside its probe until released, so that the test sees
   the registry while a port waits in it. */
class HeldProbe {
public:
    explicit HeldProbe(ScopedSeam& seam)
    {
        auto real = seam.real<&ziz_sys_table::connect>();
        seam.replace<&ziz_sys_table::connect>(
            [this, real](int fd, const sockaddr* a, socklen_t n) {
                std::unique_lock<std::mutex> l(m_);
                if (armed_) {
                    inside_ = true;
                    cv_.notify_all();
                    cv_.wait_for(l, std::chrono::milliseconds(kWaitMs), [this] { return !armed_; });
                }
                l.unlock();
                return real(fd, a, n);
            });
    }
    void arm()
    {
        std::lock_guard<std::mutex> l(m_);
        armed_ = true;
    }
    bool inside()
    {
        std::lock_guard<std::mutex> l(m_);
        return inside_;
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m_);
        armed_ = false;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool inside_ = false;
};

const zpi_tcp_detect_svr* server_entry(uint16_t port_no)
{
    zpi_tcp_detect_info* info = registry();
    os_mutex2_enter(&info->mutex);
    const zpi_tcp_detect_svr* found = nullptr;
    for (const zpi_tcp_detect_svr* s = info->first; s != nullptr; s = s->next)
        if (s->port == port_no)
            found = s;
    os_mutex2_exit(&info->mutex);
    return found;
}

/* A 64-byte header without a body, with room for the check tail. */
std::vector<uint8_t> empty_message()
{
    std::vector<uint8_t> m(COMM_MSG_HDR_LEN + 16, 0);
    return m;
}

TEST_F(TcpDetectTest, PortsOfAnUnreachableServerAreDisconnectedAndTheirExchangeFails)
{
#if defined(__SANITIZE_THREAD__)
    // The disconnect closes a socket that another thread is reading: that
    // is what ends the blocked receive, and ThreadSanitizer reports every
    // such close. The sanitizer build of the other tests runs this one.
    GTEST_SKIP() << "closes a socket under a blocked read by design";
#endif
    TempDir dir;
    const std::string trace = dir.file("trace.log");
    zpi_trace_init(trace.c_str());
    HeldProbe held(seam_);
    start();
    Server server;
    Port blocked, idle;
    ASSERT_TRUE(blocked.connect_to(server));
    ASSERT_TRUE(idle.connect_to(server));
    const int old_fd = static_cast<int>(blocked.p.port.vio.fd);

    // As the exchange code does: a receive timed out, the port is handed
    // over and the receive waits again. The server keeps the connection but
    // never answers; its end is noticed only by the probe, held until the
    // server has gone.
    held.arm();
    std::vector<uint8_t> area(kRecvInline);
    std::atomic<int32_t> rc{1};
    Thread receiver("the blocked receive", [&] {
        blocked.time_out();
        zpi_add_port_tcp_detect(&blocked.p);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        rc = comm_msg_recv(nullptr, &blocked.p.port, &len, &buf, kRecvInline);
    });
    await("the probe to start and the receive to block",
          [&] { return held.inside() && receiver.sleeping(); });
    idle.time_out();
    zpi_add_port_tcp_detect(&idle.p);
    server.stop();
    held.release();

    const bool failed_at_once = wait_until([&] { return receiver.finished(); }, kPromptMs);
    EXPECT_TRUE(failed_at_once) << "the receive still waits after the disconnect";
    if (!failed_at_once)
        server.drop_taken();
    receiver.join();
    EXPECT_EQ(rc.load(), COMM_ERR_NET);
    for (Port* p : {&blocked, &idle}) {
        await("the ports to be released", [p] { return !p->registered(); });
        EXPECT_TRUE(p->closed());
    }

    // The port's old descriptor number now belongs to another socket: an
    // exchange on the closed port touches neither side of it.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int reused = pair[0];
    int peer = pair[1];
    if (pair[1] == old_fd)
        std::swap(reused, peer);
    else if (pair[0] != old_fd) {
        ASSERT_EQ(dup2(pair[0], old_fd), old_fd);
        close(pair[0]);
        reused = old_fd;
    }
    ASSERT_EQ(write(peer, "x", 1), 1);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    EXPECT_EQ(comm_msg_recv(nullptr, &blocked.p.port, &len, &buf, kRecvInline), COMM_ERR_NET);
    std::vector<uint8_t> msg = empty_message();
    EXPECT_EQ(comm_msg_send(nullptr, &blocked.p.port, msg.data(), COMM_MSG_HDR_LEN), COMM_ERR_NET);
    char got[8];
    EXPECT_EQ(recv(reused, got, sizeof got, MSG_DONTWAIT), 1) << "the byte was left for its owner";
    EXPECT_EQ(recv(peer, got, sizeof got, MSG_DONTWAIT), -1) << "nothing was sent into it";
    close(reused);
    close(peer);

    const std::string text = read_file(trace);
    const std::string where = "[127.0.0.1:" + std::to_string(server.port()) + "]";
    for (Port* p : {&blocked, &idle}) {
        char addr[32];
        snprintf(addr, sizeof addr, "%p", static_cast<void*>(&p->p));
        const std::string at = std::string("(") + addr + ") connect to " + where;
        EXPECT_NE(text.find("zpi_add_port_tcp_detect add zpi port" + at), std::string::npos);
        EXPECT_NE(text.find("zpi_tcp_detect_thread close zpi port" + at), std::string::npos);
    }
    EXPECT_NE(text.find("zpi_tcp_detect_thread check server" + where + " status(0)"),
              std::string::npos)
        << text;
}

TEST_F(TcpDetectTest, RegisteringAWaitingPortAgainOnlyRaisesItsCount)
{
    HeldProbe held(seam_);
    start();
    Server busy, other;
    Port first, waiting;
    ASSERT_TRUE(first.connect_to(busy));
    ASSERT_TRUE(waiting.connect_to(other));
    held.arm();
    first.time_out();
    zpi_add_port_tcp_detect(&first.p);
    await("the thread to be inside its probe", [&] { return held.inside(); });

    for (uint32_t n = 1; n <= 3; n++) {
        waiting.time_out();
        zpi_add_port_tcp_detect(&waiting.p);
        EXPECT_EQ(waiting.p.port.err_no, 0);
        EXPECT_TRUE(waiting.registered());
        EXPECT_EQ(waiting.waits(), n);
    }
    const zpi_tcp_detect_svr* s = server_entry(other.port());
    ASSERT_NE(s, nullptr);
    os_mutex2_enter(&registry()->mutex);
    EXPECT_EQ(s->n_ports, 1u);
    EXPECT_EQ(s->first, &waiting.p);
    EXPECT_EQ(s->last, &waiting.p);
    EXPECT_EQ(waiting.p.detect_next, nullptr);
    os_mutex2_exit(&registry()->mutex);

    held.release();
    for (Port* p : {&first, &waiting})
        await("the ports to be released", [p] { return !p->registered(); });
    EXPECT_EQ(other.probes(), 1);
    EXPECT_EQ(busy.probes(), 1);
    EXPECT_EQ(registry()->count, 2u);
}

TEST_F(TcpDetectTest, NoMemoryLeavesDetectionOffOrThePortUnregistered)
{
    // One allocation fails when asked for; the entry stays in place while
    // the thread runs, which reads the table.
    auto fail_next = std::make_shared<std::atomic<bool>>(true);
    auto real = seam_.real<&ziz_sys_table::malloc>();
    seam_.replace<&ziz_sys_table::malloc>([real, fail_next](size_t n) -> void* {
        if (fail_next->exchange(false)) {
            errno = ENOMEM;
            return nullptr;
        }
        return real(n);
    });
    zpi_create_tcp_detect_thread();
    EXPECT_FALSE(fail_next->load()) << "the server table was asked for";
    EXPECT_EQ(state(), ZPI_TCP_DETECT_STOPPED);
    EXPECT_EQ(registry()->hash, nullptr);
    // The thread of an earlier test may still be on its way out; one this
    // call started would run until it is stopped.
    EXPECT_TRUE(wait_until([] { return detect_threads() == 0; }, kPromptMs));

    start();
    Server server;
    Port port;
    ASSERT_TRUE(port.connect_to(server));
    fail_next->store(true);
    port.time_out();
    zpi_add_port_tcp_detect(&port.p);
    EXPECT_FALSE(fail_next->load()) << "the server entry was asked for";
    EXPECT_EQ(port.p.port.err_no, 0);
    EXPECT_FALSE(port.registered());
    EXPECT_EQ(port.waits(), 0u);
    EXPECT_EQ(registry()->count, 0u);

    // The next time-out registers it.
    port.register_and_wait();
    EXPECT_EQ(registry()->count, 1u);
    EXPECT_EQ(server.probes(), 1);
}

TEST_F(TcpDetectTest, ForkChildNeitherRegistersNorWaitsForTheThread)
{
    start();
    Server server;
    Port port;
    ASSERT_TRUE(port.connect_to(server));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int faults = 0;
        port.time_out();
        zpi_add_port_tcp_detect(&port.p);
        if (port.p.port.err_no != 0)
            faults |= 1;
        if (port.registered() || port.waits() != 0)
            faults |= 2;
        // Returns at once: the parent's thread is not this process's.
        zpi_destroy_tcp_detect_thread();
        if (state() != ZPI_TCP_DETECT_STOPPED || registry()->hash != nullptr)
            faults |= 4;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(child, &status, "the child's registration and stop"), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The parent's thread goes on.
    EXPECT_EQ(state(), ZPI_TCP_DETECT_RUNNING);
    port.register_and_wait();
    EXPECT_EQ(server.probes(), 1);
}

TEST(TcpDetectNeed, ExchangeIsRetriedOnlyAfterATimeOutOnAnOpenPortWithThatTimeOut)
{
    struct Case {
        int32_t err_no;
        comm_vio_type type;
        uint32_t recv_timeout;
        uint32_t send_timeout;
        uint16_t direction;
        int32_t need;
    };
    const Case cases[] = {
        {ETIMEDOUT, COMM_VIO_TCP, 8000, 0, 0, 1},
        {ETIMEDOUT, COMM_VIO_TCP, 0, 8000, 1, 1},
        {ETIMEDOUT, COMM_VIO_TCP, 0, 8000, 0, 0},
        {ETIMEDOUT, COMM_VIO_TCP, 8000, 0, 1, 0},
        {ETIMEDOUT, COMM_VIO_CLOSED, 8000, 8000, 0, 0},
        {ETIMEDOUT, COMM_VIO_UNIX, 8000, 8000, 1, 1},
        {EAGAIN, COMM_VIO_TCP, 8000, 8000, 0, 0},
        {0, COMM_VIO_TCP, 8000, 8000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.err_no << " type " << c.type << " direction "
                                          << c.direction);
        zpi_port p{};
        comm_port_init(&p.port);
        p.port.err_no = c.err_no;
        p.port.vio.type = c.type;
        p.port.recv_timeout = c.recv_timeout;
        p.port.send_timeout = c.send_timeout;
        EXPECT_EQ(zpi_need_comm_again(&p, c.direction), c.need);
    }
}

using TcpDetectShutDown = ziz_test::StoppedLibrary;

TEST_F(TcpDetectShutDown, ShutDownEndsTheWaitingThreadPromptly)
{
    ASSERT_EQ(zpi_module_init(), 0);
    zpi_mdl_set_tcp_detect(1);
    zpi_create_tcp_detect_thread();
    ASSERT_EQ(state(), ZPI_TCP_DETECT_RUNNING);
    ASSERT_EQ(detect_threads(), 1);

    // The thread waits for work; the stop wakes it rather than waiting
    // out its 5-second wait.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(zpi_module_deinit(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    EXPECT_LT(took.count(), kPromptMs);
    EXPECT_EQ(state(), ZPI_TCP_DETECT_STOPPED);
    EXPECT_EQ(registry()->hash, nullptr);
    EXPECT_TRUE(wait_until([] { return detect_threads() == 0; }, kPromptMs));
}

} // namespace
