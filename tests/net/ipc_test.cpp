/* The shared-memory IPC transport against a host listener under the
   test's ZQ_HOME: handshake and refusal, messages up to the segment's size
   through the framing, the too-long marker, the release rule of each side,
   and the waits that must survive signals and a vanished peer. */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/path.h"
#include "ipc_listener.h"
#include "net/comm_ipc.h"
#include "net/comm_msg.h"
#include "net_fixture.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::IpcListener;
using ziz_test::ScopedEnv;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

/* A fresh ZQ_HOME whose objects go with the test. Tests that swap system
   calls run here, with no listener thread making those calls meanwhile. */
class IpcHome : public ::testing::Test {
protected:
    IpcHome() : env_("ZQ_HOME", dir_.path().c_str()) {}
    ~IpcHome() override { ziz_test::remove_ipc_objects(dir_.path()); }

    TempDir dir_;
    ScopedEnv env_;
};

/* A listener under a fresh ZQ_HOME whose sessions echo every message and
   note the lengths they received (0xFFFFFFFF for the too-long marker). */
class IpcTest : public IpcHome {
protected:
    IpcTest()
        : listener_([this](comm_port* p, uint32_t) { echo(p); },
                    [this](uint32_t) { return refuse_.load(); })
    {
    }
    ~IpcTest() override { listener_.stop(); }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(listener_.start(&error)) << error;
    }

    void echo(comm_port* p)
    {
        std::vector<uint8_t> area(32768);
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t len = 0;
            const int32_t got = comm_ipc_msg_recv(nullptr, nullptr, p, &len, &buf,
                                                  static_cast<uint32_t>(area.size()));
            {
                std::lock_guard<std::mutex> g(lock_);
                seen_.push_back(len);
            }
            if (got != 1)
                break;
            const int32_t sent = comm_ipc_msg_send(p, buf, len);
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (sent != 1)
                break;
        }
        ended_.fetch_add(1);
    }

    /* A client port connected to the listener. */
    void connect(comm_port* port)
    {
        comm_port_init_low(port, COMM_VIO_IPC);
        port->ipc.kind = COMM_IPC_KIND_CLIENT;
        ASSERT_EQ(comm_server_connect_port(nullptr, port, "", 0), 1);
    }

    std::vector<uint32_t> seen()
    {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }

    std::atomic<bool> refuse_{false};
    std::atomic<int> ended_{0};
    std::mutex lock_;
    std::vector<uint32_t> seen_;
    IpcListener listener_;
};

std::vector<uint8_t> make(uint32_t total, uint8_t seed)
{
    const std::string m = net_test::message(7, total - COMM_MSG_HDR_LEN, static_cast<char>(seed));
    std::vector<uint8_t> v(m.begin(), m.end());
    for (uint32_t i = COMM_MSG_HDR_LEN; i < total; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 31u);
    v.resize(total + COMM_MSG_CRC_LEN);
    return v;
}

TEST_F(IpcTest, MessagesUpToTheSegmentSizeMakeTheRoundTrip)
{
    comm_port port;
    connect(&port);
    EXPECT_EQ(port.ipc.server_pid, getpid());
    // Header alone, small, over the caller's 32,768-byte area, and exactly
    // the segment's 2,097,152 bytes.
    for (uint32_t total : {64u, 200u, 32769u, 100000u, COMM_IPC_SEG_SIZE}) {
        SCOPED_TRACE(total);
        std::vector<uint8_t> out = make(total, static_cast<uint8_t>(total));
        ASSERT_EQ(comm_msg_send(nullptr, &port, out.data(), total), 0);
        std::vector<uint8_t> area(32768);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        ASSERT_EQ(comm_msg_recv(nullptr, &port, &len, &buf, 32768), 0);
        ASSERT_EQ(len, total);
        EXPECT_EQ(buf == area.data(), total <= 32768);
        EXPECT_EQ(memcmp(buf, out.data(), total), 0);
        // Never compressed, never with a CRC tail on this transport.
        EXPECT_EQ(buf[COMM_MSG_OFF_CPR_FLAG], 0);
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    comm_port_deinit(nullptr, &port);
}

TEST_F(IpcTest, ALongerAnswerArrivesInABufferOfItsExactLength)
{
    comm_port port;
    connect(&port);
    std::vector<uint8_t> out = make(40000, 3);
    ASSERT_EQ(comm_ipc_msg_send(&port, out.data(), 40000), 1);
    net_test::CountingMemobj mo;
    std::vector<uint8_t> area(32768);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    ASSERT_EQ(comm_ipc_msg_recv(nullptr, &mo.obj, &port, &len, &buf, 32768), 1);
    EXPECT_EQ(len, 40000u);
    ASSERT_EQ(mo.sizes, std::vector<uint64_t>{40000});
    EXPECT_EQ(memcmp(buf, out.data(), 40000), 0);
    mo.obj.free(nullptr, mo.obj.target, buf);
    comm_port_deinit(nullptr, &port);
}

TEST_F(IpcTest, OneByteOverTheSegmentSendsTheHeaderWithTheMarker)
{
    comm_port port;
    connect(&port);
    std::vector<uint8_t> out = make(COMM_IPC_SEG_SIZE + 1, 9);
    const std::vector<uint8_t> header(out.begin(), out.begin() + COMM_MSG_HDR_LEN);
    EXPECT_EQ(comm_ipc_msg_send(&port, out.data(), COMM_IPC_SEG_SIZE + 1), 0);
    // The caller's header keeps its true length; the server's session ends
    // on the marker.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
    ASSERT_TRUE(ziz_test::wait_until([&] { return ended_.load() == 1; }, 5000));
    EXPECT_EQ(seen(), std::vector<uint32_t>{0xFFFFFFFFu});
    comm_port_deinit(nullptr, &port);
}

TEST_F(IpcTest, ARefusedHandshakeLeavesTheListenerMutexFree)
{
    refuse_ = true;
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_IPC);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "", 0), 0);
    EXPECT_EQ(port.ipc.server_pid, -1);
    EXPECT_EQ(port.ipc.seg_addr, nullptr);
    ipc_sema mutex{-1, -1};
    ASSERT_EQ(ipc_mutex_open(&mutex, COMM_IPC_PRJ_LSNR_MUTEX), 1);
    EXPECT_EQ(ipc_sema_get_val(&mutex), 1);
    // The next client gets in.
    refuse_ = false;
    comm_port second;
    connect(&second);
    comm_port_deinit(nullptr, &second);
    EXPECT_EQ(listener_.handshakes(), 2u);
}

TEST_F(IpcTest, OnlyTheCreatingSideRemovesTheObjects)
{
    comm_port port;
    connect(&port);
    const int seg = port.ipc.seg_id;
    shmid_ds ds{};
    ASSERT_EQ(shmctl(seg, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 2u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    // The client (kind 67) detaches only.
    comm_port_deinit(nullptr, &port);
    ASSERT_EQ(shmctl(seg, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 1u);
    // The server (kind 83) removes its segment when it lets the port go.
    listener_.stop();
    EXPECT_NE(shmctl(seg, IPC_STAT, &ds), 0);
}

TEST_F(IpcHome, ObjectsOfMixedCreatorsAreRefused)
{
    // The listener's objects, with nobody serving them.
    comm_ipc_state seg;
    ipc_info_init(&seg);
    ipc_sema mutex{-1, -1}, write{-1, -1}, read{-1, -1};
    ASSERT_EQ(ipc_mutex_create(&mutex, COMM_IPC_PRJ_LSNR_MUTEX, 1), 1);
    ASSERT_EQ(ipc_info_create(&seg, COMM_IPC_PRJ_LSNR_SEG, COMM_IPC_LSNR_SEG_SIZE, 1), 0);
    ASSERT_EQ(ipc_sema_create(&write, COMM_IPC_PRJ_LSNR_WRITE, 1), 1);
    ASSERT_EQ(ipc_sema_create(&read, COMM_IPC_PRJ_LSNR_READ, 1), 1);
    ScopedSeam seam;
    const auto real = seam.real<&ziz_sys_table::semctl_stat>();
    std::atomic<int> n{0};
    // The listener answer semaphore (the third looked at) claims another
    // creator.
    seam.replace<&ziz_sys_table::semctl_stat>([&, real](int id, semid_ds* ds) {
        const int rc = real(id, ds);
        if (n.fetch_add(1) == 2)
            ds->sem_perm.cuid += 1;
        return rc;
    });
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_IPC);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "", 0), 0);
    EXPECT_EQ(ipc_sema_get_val(&write), 0) << "no handshake was asked for";
    EXPECT_EQ(n.load(), 3);
}

TEST_F(IpcTest, WithoutAListenerUnderTheHomeFolderTheConnectFails)
{
    TempDir other;
    ScopedEnv home("ZQ_HOME", other.path().c_str());
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_IPC);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "", 0), 0);
    // Without ZQ_HOME the working folder is the token folder.
    ScopedEnv unset("ZQ_HOME", nullptr);
    char dir[ZQ_PATH_BUF_LEN + 1];
    ASSERT_EQ(ipc_get_tok_dir(dir), 1);
    char cwd[ZQ_PATH_BUF_LEN];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(dir), std::string(cwd) + "/");
}

TEST_F(IpcHome, SemaphoreWaitsAreRetriedAfterASignal)
{
    ipc_sema sema{-1, -1};
    ASSERT_EQ(ipc_sema_create(&sema, 200, 1), 1);
    EXPECT_EQ(ipc_sema_get_val(&sema), 0);
    {
        ScopedSeam seam;
        seam.fail<&ziz_sys_table::semop>(EINTR, 0, 2);
        EXPECT_EQ(ipc_sema_v(&sema), 1);
        EXPECT_EQ(seam.calls<&ziz_sys_table::semop>(), 3);
    }
    EXPECT_EQ(ipc_sema_get_val(&sema), 1);
    EXPECT_EQ(ipc_sema_p(&sema), 1);
    EXPECT_EQ(ipc_sema_get_val(&sema), 0);
    EXPECT_EQ(ipc_sema_free(&sema), 1);
    EXPECT_EQ(sema.id, -1);
}

TEST_F(IpcHome, MessageSemaphoresOutlastTheKernelsUndoLimit)
{
    // One process posts, the other takes, as client and server do: more
    // posts than an undo record can count must all go through.
    ipc_sema sema{-1, -1};
    ASSERT_EQ(ipc_sema_create(&sema, 201, 1), 1);
    constexpr int kPosts = 33000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kPosts; ++i)
            if (ipc_sema_p(&sema) != 1)
                _exit(1);
        _exit(0);
    }
    int failed = 0;
    for (int i = 0; i < kPosts; ++i)
        failed += ipc_sema_v(&sema) == 1 ? 0 : 1;
    EXPECT_EQ(failed, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ipc_sema_free(&sema);
}

TEST_F(IpcTest, AReceiveEndsWhenThePeerProcessIsGone)
{
    comm_port port;
    connect(&port);
    // The listener's session never answers a process that no longer
    // exists: stand one in that has already been reaped.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    port.ipc.server_pid = gone;
    std::vector<uint8_t> area(64);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &port, &len, &buf, 64), 0);
    comm_port_deinit(nullptr, &port);
}

}  // namespace
