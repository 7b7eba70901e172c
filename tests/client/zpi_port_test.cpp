/* The client port: one per session for the connection's protocol, closed
   and made again before another server is tried, freed only after the
   TCP-detect thread has let it go; the pool limits; the server state
   classes; and the application and host names reported at login. */
#include "client/zpi_port.h"

#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "con_fixture.h"
#include "loopback.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::ConFixture;
using ziz_test::EnvFixture;
using ziz_test::new_svr;

/* A connection with a primary session record and, when asked, a standby. */
struct Sessions {
    EnvFixture env;
    // Built from env's address, so env has to stay declared above it: members are constructed in
    // declaration order and destroyed in reverse.
    ConFixture c{&env.e};
    zpi_con* con = &c.con;
    // Both session records start without the port under test; each test makes it through
    // zpi_init_comm_port, which reads the protocol and the timeout set here.
    explicit Sessions(int32_t protocol, bool standby = false)
    {
        con->protocol_type = protocol;
        con->conf.tcp_ack_timeout = 7;
        con->primary = new_svr();
        if (standby)
            con->standby = new_svr();
        // Index 0 selects the primary record and 1 the standby, so a port made right after
        // construction lands on the primary.
        os_interlock_set(&con->svr_index, 0);
    }
};

TEST(ZpiPort, EachProtocolGetsItsTransport)
{
    // For a row with made false, vio_type is a filler: the loop moves on before comparing it.
    struct Case {
        const char* what;
        int32_t protocol;
        bool made;
        int32_t vio_type;
    };
    const Case cases[] = {
        {"TCP", ZPI_PROTOCOL_TCP, true, COMM_VIO_TCP},
        {"IPC", ZPI_PROTOCOL_IPC, true, COMM_VIO_IPC},
        {"RDMA", ZPI_PROTOCOL_RDMA, true, COMM_VIO_RDMA},
        {"Unix-domain socket", ZPI_PROTOCOL_UNIX, true, COMM_VIO_UNIX},
        {"UDP", ZPI_PROTOCOL_UDP, true, COMM_VIO_UDP},
        {"unknown protocol", 9, false, 0},
    };
    // Each row gets its own environment, connection and session, so no port or setting carries
    // over from the protocol before.
    for (const Case& k : cases) {
        Sessions s(k.protocol);
        // The answer is 1 even for protocol 9, where no port results. A caller learns of the
        // failure from the null port pointer, not from the return value.
        EXPECT_EQ(zpi_init_comm_port(s.con), 1) << k.what;
        zpi_port* port = s.con->primary->port;
        ASSERT_EQ(port != nullptr, k.made) << k.what;
        if (!k.made)
            continue;
        EXPECT_EQ(port->port.vio.type, k.vio_type) << k.what;
        EXPECT_EQ(os_interlock_read(&port->detect_wait_cnt), 0u) << k.what;
        // A nonzero detect_reg would make the release at the end of this iteration wait, so a new
        // port has to start with it at zero.
        EXPECT_EQ(os_interlock_read(&port->detect_reg), 0u) << k.what;
        EXPECT_EQ(port->detect_next, nullptr) << k.what;
        if (k.protocol == ZPI_PROTOCOL_TCP) {
            EXPECT_EQ(port->port.ack_timeout, 7u);
        }
        // A UDP port is a reliable-UDP link; a client IPC port never
        // removes the server's objects.
        EXPECT_EQ(port->port.vio.udp_ctx != nullptr, k.protocol == ZPI_PROTOCOL_UDP) << k.what;
        if (k.protocol == ZPI_PROTOCOL_IPC) {
            EXPECT_EQ(port->port.ipc.kind, COMM_IPC_KIND_CLIENT);
        }
        zpi_deinit_comm_port(s.con, s.con->primary);
        EXPECT_EQ(s.con->primary->port, nullptr) << k.what;
    }
    // The lower-level call fills a port the caller owns and does report the unknown protocol, as
    // -70044, which zpi_init_comm_port turns into a plain 1.
    zpi_port port;
    EnvFixture env;
    ConFixture c(&env.e);
    c.con.protocol_type = 9;
    EXPECT_EQ(zpi_init_comm_port_low(&port, &c.con), -70044);
}

TEST(ZpiPort, PortGoesToTheSessionOfTheCurrentIndex)
{
    Sessions s(ZPI_PROTOCOL_UNIX, true);
    // With both records present, the index alone decides which one receives the port; the primary
    // must stay untouched.
    os_interlock_set(&s.con->svr_index, 1);
    zpi_init_comm_port(s.con);
    EXPECT_EQ(s.con->primary->port, nullptr);
    ASSERT_NE(s.con->standby->port, nullptr);
    EXPECT_EQ(s.con->standby->port->port.vio.type, COMM_VIO_UNIX);

    /* No memory: the session keeps no port, the answer stays 1. */
    os_interlock_set(&s.con->svr_index, 0);
    {
        ziz_test::ScopedSeam seam;
        // The failure is confined to this block, so the allocator works again before the fixture
        // is torn down.
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        EXPECT_EQ(zpi_init_comm_port(s.con), 1);
    }
    EXPECT_EQ(s.con->primary->port, nullptr);
}

/* A server on loopback that takes one client and watches it. */
struct Listener {
    ziz_test::LoopbackListener listener;
    int peer = -1;
    // Initialised from listener, which therefore has to be declared first.
    uint16_t port = listener.port();
    void accept_one()
    {
        peer = listener.accept_one();
        // A fatal assertion in a helper returns from the helper alone; the calling test carries on
        // with peer negative, which the destructor's check allows for.
        ASSERT_GE(peer, 0);
    }
    /* True when the peer sees the client close within the bound. */
    bool peer_sees_close()
    {
        char byte;
        // A read result of 0 is end of stream. A byte arriving would give 1 and a failed read a
        // negative value, so neither counts as a close.
        return ziz_test::read_within(peer, &byte, 1, "the client to close") == 0;
    }
    ~Listener()
    {
        if (peer >= 0)
            close(peer);
    }
};

TEST(ZpiPort, ClearingBeforeAnotherServerClosesAndRemakesThePrimary)
{
    Sessions s(ZPI_PROTOCOL_TCP, true);
    zpi_init_comm_port(s.con);
    // The index moves to 1 before the second call so that the standby gets a port of its own; it
    // stays 1, which lets the later check for 0 prove a reset.
    os_interlock_set(&s.con->svr_index, 1);
    zpi_init_comm_port(s.con);
    zpi_port* primary_port = s.con->primary->port;
    ASSERT_NE(primary_port, nullptr);

    Listener primary_srv;
    Listener standby_srv;
    // The connect can finish before accept_one runs because the kernel completes the handshake for
    // a listening socket, so one thread can play both ends.
    ASSERT_EQ(comm_server_connect_port(nullptr, &primary_port->port, "127.0.0.1",
                                       primary_srv.port),
              1);
    ASSERT_EQ(comm_server_connect_port(nullptr, &s.con->standby->port->port, "127.0.0.1",
                                       standby_srv.port),
              1);
    primary_srv.accept_one();
    standby_srv.accept_one();
    // These values differ from the ones expected after the clearing, so each check below fails if
    // its field is left alone. The timeout goes from 7 to 11 to show that the remade port takes
    // the current configuration, not the one it was first made with.
    s.con->standby_active = 1;
    s.con->primary_share = 50;
    s.con->standby_port = 5237;
    s.con->conf.tcp_ack_timeout = 11;

    zpi_clear_con_port(s.con);

    // The close is observed from the server's end, which proves that the sockets were really shut
    // and not just forgotten by the client.
    EXPECT_TRUE(primary_srv.peer_sees_close());
    EXPECT_TRUE(standby_srv.peer_sees_close());
    /* The same record, made again for the protocol and able to connect. */
    ASSERT_EQ(s.con->primary->port, primary_port);
    EXPECT_EQ(primary_port->port.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(primary_port->port.ack_timeout, 11u);
    EXPECT_EQ(s.con->standby, nullptr);
    EXPECT_EQ(s.con->standby_active, 0);
    EXPECT_EQ(s.con->primary_share, 25);
    EXPECT_EQ(s.con->svr_index, 0u);
    EXPECT_EQ(s.con->standby_port, 0xFFFF);

    // A fresh connection through the remade port shows that no state of the closed socket remains
    // in it.
    Listener next_srv;
    EXPECT_EQ(comm_server_connect_port(nullptr, &primary_port->port, "127.0.0.1", next_srv.port),
              1);
    next_srv.accept_one();
    zpi_free_con_svr(s.con, 1);
    EXPECT_TRUE(next_srv.peer_sees_close());
}

TEST(ZpiPort, PortIsFreedOnlyAfterTheDetectThreadLetsItGo)
{
    Sessions s(ZPI_PROTOCOL_TCP);
    zpi_init_comm_port(s.con);
    zpi_port* port = s.con->primary->port;
    ASSERT_NE(port, nullptr);
    /* The detect thread holds the port, as when it sits in a waiting list. */
    os_interlock_set(&port->detect_reg, 1);

    // The release runs on a second thread because it blocks while detect_reg is set; called here
    // directly, it would never reach the line that clears the flag.
    ziz_test::Thread freeing("the port release",
                             [&] { zpi_deinit_comm_port(s.con, s.con->primary); });
    // Waiting until the thread sleeps keeps the next checks honest: a thread that had not started
    // yet would also look unfinished.
    ziz_test::await("the release to wait for the detect thread", [&] { return freeing.sleeping(); });
    EXPECT_FALSE(freeing.finished());
    EXPECT_EQ(s.con->primary->port, port);
    /* The detect thread may still use the port it holds. */
    EXPECT_EQ(port->port.vio.type, COMM_VIO_TCP);

    // This has to come before the join, since the release cannot end until the flag is zero.
    os_interlock_set(&port->detect_reg, 0);
    freeing.join();
    EXPECT_EQ(s.con->primary->port, nullptr);
}

TEST(ZpiPort, PoolLimits)
{
    EnvFixture env;
    ConFixture c(&env.e);
    struct Case {
        uint32_t pooled;
        uint8_t switch_on;
        int32_t empty;
        int32_t full;
    };
    // Empty depends on the count alone, while full means 15 or more, or the switch being off. With
    // count 0 and switch 0 the pool is therefore both empty and full, so nothing can be taken from
    // it or added to it.
    const Case stmt_cases[] = {
        {0, 1, 1, 0}, {1, 1, 0, 0}, {14, 1, 0, 0}, {15, 1, 0, 1}, {16, 1, 0, 1},
        {0, 0, 1, 1}, {3, 0, 0, 1},
    };
    for (const Case& k : stmt_cases) {
        c.con.pooled_stmts.count = k.pooled;
        c.con.stmt_pool_on = k.switch_on;
        EXPECT_EQ(zpi_stmt_pool_is_empty(&c.con), k.empty) << k.pooled << "/" << (int)k.switch_on;
        EXPECT_EQ(zpi_stmt_pool_is_full(&c.con), k.full) << k.pooled << "/" << (int)k.switch_on;
    }
    // The count was set by hand with no entries behind it, so it goes back to 0 before the fixture
    // is destroyed.
    c.con.pooled_stmts.count = 0;

    // The connection pool is tested by count alone; switch_on is a filler here and the loop does
    // not read it.
    const Case con_cases[] = {{0, 1, 1, 0}, {1, 1, 0, 0}, {14, 1, 0, 0}, {15, 1, 0, 1}};
    for (const Case& k : con_cases) {
        env.e.pooled_cons.count = (int32_t)k.pooled;
        EXPECT_EQ(zpi_con_pool_is_empty(&env.e), k.empty) << k.pooled;
        EXPECT_EQ(zpi_con_pool_is_full(&env.e), k.full) << k.pooled;
    }
    env.e.pooled_cons.count = 0;
}

TEST(ZpiPort, ServerStateAndModeClasses)
{
    /* Rows: state; columns: mode 1 primary, 2 standby, then other modes. */
    struct Row {
        int32_t state;
        int32_t cls[5];  /* modes 1, 2, 0, 3, -1 */
    };
    // States 5, 3 and 4 start at classes 1, 4 and 7; mode 1 adds 0, mode 2 adds 1 and another mode
    // adds 2. State 4 in mode 2 thus gives 7 + 1 = 8. The other states listed give 0 whatever the
    // mode.
    const Row rows[] = {
        {5, {1, 2, 3, 3, 3}},
        {3, {4, 5, 6, 6, 6}},
        {4, {7, 8, 9, 9, 9}},
        {0, {0, 0, 0, 0, 0}},
        {1, {0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0}},
        {6, {0, 0, 0, 0, 0}},
        {-1, {0, 0, 0, 0, 0}},
    };
    // The order must match the columns of cls, because one index m walks both.
    const int32_t modes[5] = {1, 2, 0, 3, -1};
    for (const Row& r : rows)
        for (int m = 0; m < 5; m++)
            EXPECT_EQ(zpi_svr_stat_mode_chk(r.state, modes[m]), r.cls[m])
                << "state " << r.state << " mode " << modes[m];
}

/* readlink answers of /proc/<pid>/exe that a test sets. */
std::string g_exe;

// Keeps readlink's contract: at most size bytes are copied, no NUL is added and the count is
// returned, so the code under test has to end the string itself.
ssize_t fake_readlink(const char*, char* buffer, size_t size)
{
    // An empty g_exe stands for a link that cannot be read.
    if (g_exe.empty()) {
        errno = ENOENT;
        return -1;
    }
    size_t n = std::min(size, g_exe.size());
    memcpy(buffer, g_exe.data(), n);
    return (ssize_t)n;
}

TEST(ZpiPort, ApplicationNameFromTheExecutableThenTheKernelsShortName)
{
    struct Case {
        const char* what;
        std::string exe;       /* what readlink gives */
        const char* comm;      /* /proc/self/comm under the root, or none */
        uint32_t length;
        std::string name;
    };
    // The length includes the NUL: 7 leaves six characters of orders_app, "orders", and 5 leaves
    // "comm". A link without a slash is not accepted as a path, which sends the lookup to the
    // short name.
    const Case cases[] = {
        {"executable path", "/usr/local/bin/orders_app", "comm_name\n", 64, "orders_app"},
        {"cut to the buffer", "/usr/local/bin/orders_app", nullptr, 7, "orders"},
        {"no path: short name", "no-slash", "comm_name\n", 64, "comm_name"},
        {"line ends removed", "no-slash", "batch\r\n\n", 64, "batch"},
        {"short name cut", "no-slash", "comm_name\n", 5, "comm"},
        {"neither: empty", "no-slash", nullptr, 64, ""},
    };
    for (const Case& k : cases) {
        // A new directory for each row keeps one row's comm file from answering for the next.
        ziz_test::TempDir dir;
        if (k.comm != nullptr) {
            std::filesystem::create_directories(dir.path() + "/proc/self");
            dir.write("proc/self/comm", k.comm);
        }
        ziz_test::ScopedSeam seam;
        seam.root(dir.path());
        g_exe = k.exe;
        seam.set<&ziz_sys_table::readlink>(fake_readlink);
        char buffer[64];
        // Filled with a visible byte so that a missing NUL shows up as trailing x characters in
        // the comparison.
        memset(buffer, 'x', sizeof buffer);
        // The result is 1 even in the last row, where no name is found and the buffer holds an
        // empty string.
        EXPECT_EQ(zpi_get_app_name(buffer, k.length), 1) << k.what;
        EXPECT_EQ(std::string(buffer), k.name) << k.what;
    }
    g_exe.clear();

    /* Unchanged seams: the name of this test program. */
    char buffer[64];
    zpi_get_app_name(buffer, sizeof buffer);
    // Ties the test to the name of its executable: renaming that program means changing this
    // string.
    EXPECT_EQ(std::string(buffer), "test_client");
}

TEST(ZpiPort, HostNameIsZeroFilledAndAlwaysEnds)
{
    char real[256] = {};
    // One byte less than the zeroed array is offered, so real ends in a NUL even if the name fills
    // the space.
    ASSERT_EQ(gethostname(real, sizeof real - 1), 0);
    char buffer[256];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(zpi_get_host_name(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), real);
    // Starts at the terminator and runs to the end, so it checks the zero fill of the whole tail
    // and not just the first NUL.
    for (size_t i = strlen(real); i < sizeof buffer; i++)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;

    /* A name longer than the buffer: the system fills what it is given
       without a NUL; the buffer still ends. */
    ziz_test::ScopedSeam seam;
    seam.replace<&ziz_sys_table::gethostname>([](char* name, size_t size) {
        memset(name, 'h', size);
        errno = ENAMETOOLONG;
        return -1;
    });
    char small[8];
    memset(small, 'x', sizeof small);
    zpi_get_host_name(small, sizeof small);
    // Of the eight bytes, seven keep the h written by the replacement and the last is the NUL,
    // even though the call reported failure.
    EXPECT_EQ(std::string(small), "hhhhhhh");
}

}  // namespace
