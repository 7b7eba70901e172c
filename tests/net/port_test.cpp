// The port record, its transport table by type, the connect and disconnect
// dispatch, releasing a port and the host's communication handle.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "net/comm_port.h"
#include "net/comm_rdma.h"
#include "net/vio_gmssl.h"
#include "net/vio_ssl.h"
#include "net/comm_stream.h"
#include "net/vio_socket.h"
#include "net/vioudp.h"
#include "net_fixture.h"
#include "seam.h"

namespace {

using net_test::CountingMemobj;
using net_test::PairPort;
using ziz_test::ScopedSeam;

// Checks the port from its initialisation through connect and disconnect to its release, mostly by
// reading the fields of the record and the function table in its vio. PairPort supplies real
// sockets where data or a close matters, while ScopedSeam counts system calls or makes them fail,
// so a test can show that no socket was opened. CountingMemobj does the same for the allocations
// of the communication handle. The last test works on settings outside any port and puts them back
// for those that follow.
bool all_zero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

TEST(NetPort, InitialisationSetsTheDefaultsAndClearsTheRest)
{
    comm_port port;
    // Filled with a pattern first, so a field the initialisation forgets shows up as 0xA5 bytes
    // and does not pass for a zero by luck.
    memset(&port, 0xA5, sizeof port);
    comm_port_init_with_ack_timeout(&port, 7);
    EXPECT_EQ(port.kind, 'P');
    EXPECT_EQ(port.connect_timeout, 5000u);
    EXPECT_EQ(port.cipher_id, -1);
    EXPECT_EQ(port.digest_id, -1);
    EXPECT_EQ(port.cpr_alg, 255);
    EXPECT_EQ(port.ack_timeout, 7u);
    EXPECT_EQ(port.log_fixed_recv_enoent, 1);
    EXPECT_EQ(port.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(port.vio.fd, 0);
    EXPECT_EQ(port.err_no, 0);
    EXPECT_EQ(port.err_text[0], '\0');
    EXPECT_EQ(port.server_port, 0);
    EXPECT_EQ(port.crc_mode, 0);
    EXPECT_EQ(port.cpr_mode, 0);
    EXPECT_EQ(port.cpr_buf, nullptr);
    EXPECT_EQ(port.encrypt_buf, nullptr);
    EXPECT_EQ(port.n_send, 0u);
    EXPECT_EQ(port.recv_bytes, 0u);
    EXPECT_EQ(port.keepalive_sec, 0);
    EXPECT_EQ(port.vio.proxy_state, COMM_PROXY_NONE);
    EXPECT_TRUE(all_zero(port.session_key, sizeof port.session_key));
    // The IPC state is only set up for an IPC port.
    EXPECT_EQ(port.ipc.seg_id, 0) << "cleared with the rest, not set up";

    // Run on the same record on purpose: the ack timeout of 7 set above must be back at 0, so an
    // initialisation keeps nothing from the one before.
    comm_port_init2(&port, COMM_VIO_UNIX, 1);
    EXPECT_EQ(port.vio.type, COMM_VIO_UNIX);
    EXPECT_EQ(port.vio.reset_type, COMM_VIO_UNIX);
    EXPECT_EQ(port.timing, 1);
    EXPECT_EQ(port.ack_timeout, 0u);
}

// Here the ids, keys and sizes must be -1, in contrast to the plain 0 that the test above expects
// in a port of another type. The data functions are still those of the socket.
TEST(NetPort, AnIpcPortGetsItsStateAndTheSocketTable)
{
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_IPC);
    EXPECT_EQ(port.ipc.kind, COMM_IPC_KIND_SERVER);
    EXPECT_EQ(port.ipc.seg_id, -1);
    EXPECT_EQ(port.ipc.seg_key, -1);
    EXPECT_EQ(port.ipc.seg_size, -1);
    EXPECT_EQ(port.ipc.server_pid, -1);
    EXPECT_EQ(port.ipc.seg_addr, nullptr);
    EXPECT_EQ(port.ipc.answer_sem.id, -1);
    EXPECT_EQ(port.ipc.request_sem.key, -1);
    EXPECT_EQ(port.vio.ops.recv, viosocket_recv);
    EXPECT_EQ(port.vio.ops.send, viosocket_send);
}

TEST(NetPort, TheTableFollowsTheTransportType)
{
    struct Row {
        comm_vio_type type;
        bool socket_data;   // recv, peek and send of the socket
        bool unix_peer;     // the Unix socket's peer_addr and settimeout
    };
    // A closed port keeps the socket functions, and UDP shares the socket's recv, peek and send.
    // SSL, RDMA and GMSSL must differ from the socket in all three.
    const Row rows[] = {
        {COMM_VIO_TCP, true, false},   {COMM_VIO_IPC, true, false},
        {COMM_VIO_CLOSED, true, false}, {COMM_VIO_UNIX, true, true},
        {COMM_VIO_SSL, false, false},  {COMM_VIO_UDP, true, false},
        {COMM_VIO_RDMA, false, false}, {COMM_VIO_GMSSL, false, false},
    };
    for (const Row& r : rows) {
        zq_vio vio;
        memset(&vio, 0, sizeof vio);
        // Any pointer that is not null will do; it is there so that the reset can be seen to clear
        // it.
        vio.tls_obj = &vio;
        zq_vio_reset(&vio, r.type);
        EXPECT_EQ(vio.type, r.type);
        EXPECT_EQ(vio.reset_type, r.type);
        EXPECT_EQ(vio.tls_obj, nullptr);
        EXPECT_NE(vio.ops.vio_errno, nullptr);
        // Comparing a bool with the row tests both directions: a type marked false fails if it
        // does get the socket's function.
        EXPECT_EQ(vio.ops.recv == viosocket_recv, r.socket_data) << r.type;
        EXPECT_EQ(vio.ops.send == viosocket_send, r.socket_data) << r.type;
        EXPECT_EQ(vio.ops.peek == viosocket_peek, r.socket_data) << r.type;
        EXPECT_EQ(vio.ops.peer_addr == viounixsocket_peer_addr, r.unix_peer) << r.type;
        EXPECT_EQ(vio.ops.settimeout == viounixsocket_settimeout, r.unix_peer) << r.type;
        // Three types bring a close of their own; the other five, UDP and the closed port among
        // them, share the socket's.
        const auto close = r.type == COMM_VIO_SSL     ? vio_ssl_close
                           : r.type == COMM_VIO_GMSSL ? vio_gmssl_close
                           : r.type == COMM_VIO_RDMA  ? viordma_close
                                                      : viosocket_close;
        EXPECT_EQ(vio.ops.close, close) << r.type;
        // Reliable UDP leaves the stream options alone.
        const bool udp = r.type == COMM_VIO_UDP;
        EXPECT_EQ(vio.ops.setkeepalive == vioudp_setkeepalive, udp) << r.type;
        EXPECT_EQ(vio.ops.setnodelay == vioudp_setnodelay, udp) << r.type;
        EXPECT_EQ(vio.ops.reset_linger == vioudp_reset_linger, udp) << r.type;
    }
    // The loop shows for the channel types mostly what their functions are not; these lines name
    // the ones they must be.
    zq_vio vio{};
    zq_vio_reset(&vio, COMM_VIO_SSL);
    EXPECT_EQ(vio.ops.recv, vio_ssl_recv);
    EXPECT_EQ(vio.ops.free, vio_ssl_free);
    zq_vio_reset(&vio, COMM_VIO_GMSSL);
    EXPECT_EQ(vio.ops.send, vio_gmssl_send);
    EXPECT_EQ(vio.ops.free, vio_gmssl_free);
    zq_vio_reset(&vio, COMM_VIO_RDMA);
    EXPECT_EQ(vio.ops.recv, viordma_recv);
    EXPECT_EQ(vio.ops.send, viordma_send);
    EXPECT_EQ(vio.ops.settimeout, viordma_settimeout);
}

// A channel whose module is not in the library must not carry the session
// in the clear over the socket beneath it: it answers like a closed port.
TEST(NetPort, AChannelWithoutItsModuleAnswersLikeAClosedPort)
{
    // The pair gives each type a working socket underneath, so a send that wrongly fell through to
    // it would succeed and be noticed at the peer.
    for (comm_vio_type type : {COMM_VIO_SSL, COMM_VIO_RDMA, COMM_VIO_GMSSL}) {
        PairPort pair(type);
        comm_port* port = pair.port();
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(comm_inet_msg_send(port, bytes, sizeof bytes), 0) << type;
        EXPECT_EQ(port->err_no, ENOTCONN);
        // The counter moves from 0 to 100 although the send failed; it is not a byte count, as the
        // call offered 4 bytes.
        EXPECT_EQ(port->n_send, 100u);
        uint8_t peek[4];
        // With MSG_DONTWAIT an empty but open socket answers -1 at once. A blocking recv would
        // hang here when the code is right, and a closed end would answer 0.
        EXPECT_EQ(recv(pair.peer(), peek, sizeof peek, MSG_DONTWAIT), -1) << "nothing crossed";
        // An RDMA port without its connection has no socket to close; its
        // connects are the RDMA tests'.
        if (type == COMM_VIO_RDMA)
            continue;

        ScopedSeam seam;
        // Counting starts after PairPort has made its own sockets, so the 0 expected below speaks
        // for the connect alone.
        seam.count<&ziz_sys_table::socket>();
        EXPECT_EQ(comm_server_connect_port(nullptr, port, "127.0.0.1", 1), 0);
        EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 0);
        // Closing still closes the socket underneath.
        EXPECT_EQ(comm_server_disconnect_port(port), 1);
        EXPECT_EQ(port->vio.type, COMM_VIO_CLOSED);
        // With the fd back at 0, the destructor of pair leaves this end alone and closes just the
        // peer's.
        EXPECT_EQ(port->vio.fd, 0);
    }
}

TEST(NetPort, ConnectAndDisconnectDispatch)
{
    // In place before the first connect, so the one count below covers the closed type, the bare
    // type number 42 and the call with no port at all.
    ScopedSeam seam;
    seam.count<&ziz_sys_table::socket>();
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_CLOSED);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", 1), 0);
    comm_port_init_low(&port, 42);
    EXPECT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", 1), 0);
    EXPECT_EQ(comm_server_connect_port_low(nullptr, nullptr, "", 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::socket>(), 0) << "no network for a closed port";

    // An IPC or closed port disconnects without work.
    seam.count<&ziz_sys_table::close>();
    comm_port_init_low(&port, COMM_VIO_IPC);
    // A mark and not a descriptor this test opened. It must come through unchanged, and the close
    // count of 0 shows that nobody tried to close it.
    port.vio.fd = 99;
    EXPECT_EQ(comm_server_disconnect_port(&port), 1);
    EXPECT_EQ(port.vio.type, COMM_VIO_IPC);
    EXPECT_EQ(port.vio.fd, 99);
    EXPECT_EQ(seam.calls<&ziz_sys_table::close>(), 0);

    // A close that fails makes the disconnect answer 0; the port is closed
    // all the same.
    PairPort pair;
    seam.fail<&ziz_sys_table::close>(EIO, 0, 1);
    // Kept aside because the disconnect lets go of the descriptor even when the close fails; the
    // test closes it from this copy.
    const int fd = static_cast<int>(pair.port()->vio.fd);
    EXPECT_EQ(comm_server_disconnect_port(pair.port()), 0);
    EXPECT_EQ(pair.port()->vio.type, COMM_VIO_CLOSED);
    close(fd);
    // The failed attempt already made the type COMM_VIO_CLOSED, so this call takes the path
    // without work and answers 1.
    EXPECT_EQ(comm_server_disconnect_port(pair.port()), 1) << "already closed";
}

TEST(NetPort, DeinitFreesTheBuffersAndWipesTheKeys)
{
    comm_port port;
    // The record is not initialised again after the first deinit, so the test also relies on a
    // released port being fit for use and for a second release.
    comm_port_init(&port);
    // A port that never connected releases nothing and does not fail.
    comm_port_deinit(nullptr, &port);
    EXPECT_EQ(port.cpr_buf, nullptr);

    // Allocated with a null context, the same one that is handed to comm_port_deinit, which takes
    // over these buffers and frees them.
    port.cpr_buf = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 100, __FILE__, __LINE__));
    port.cpr_cap = 100;
    port.encrypt_buf = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 200, __FILE__, __LINE__));
    port.encrypt_cap = 200;
    port.vio.real_client_addr =
        static_cast<char*>(mem_malloc_ex(nullptr, COMM_ADDR_TEXT_LEN, __FILE__, __LINE__));
    uint8_t spare_default[8];
    // The default lies on this test's stack and must not be freed. The release has to free the
    // allocated spare_buf and point it back at the default.
    port.spare_buf_default = spare_default;
    port.spare_buf = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 64, __FILE__, __LINE__));
    // Two different patterns other than zero, so that the all_zero checks below prove a wipe and
    // not an area that was empty from the start.
    memset(port.session_key, 0x5C, sizeof port.session_key);
    memset(port.kex_area, 0x3A, sizeof port.kex_area);
    comm_port_deinit(nullptr, &port);
    EXPECT_EQ(port.cpr_buf, nullptr);
    EXPECT_EQ(port.cpr_cap, 0u);
    EXPECT_EQ(port.encrypt_buf, nullptr);
    EXPECT_EQ(port.encrypt_cap, 0u);
    EXPECT_EQ(port.vio.real_client_addr, nullptr);
    EXPECT_EQ(port.spare_buf, spare_default);
    EXPECT_TRUE(all_zero(port.session_key, sizeof port.session_key));
    EXPECT_TRUE(all_zero(port.kex_area, sizeof port.kex_area));
}

TEST(NetPort, CommunicationHandleLifecycle)
{
    CountingMemobj mem;
    comm_hdl* hdl = nullptr;
    ASSERT_EQ(comm_hdl_create(nullptr, &mem.obj, &hdl), 0);
    ASSERT_NE(hdl, nullptr);
    ASSERT_NE(hdl->port, nullptr);
    EXPECT_EQ(hdl->port->kind, 'P');
    EXPECT_EQ(hdl->port->vio.type, COMM_VIO_TCP);
    EXPECT_EQ(mem.allocs, 2);
    // The handle goes back through the memory object that created it, so the two allocations are
    // matched by two frees on the same counters.
    EXPECT_EQ(comm_hdl_destory(nullptr, &mem.obj, hdl), 0);
    EXPECT_EQ(mem.frees, 2);
    EXPECT_EQ(comm_hdl_destory(nullptr, &mem.obj, nullptr), 0);

    CountingMemobj none;
    none.refuse = true;
    // The variable still holds the address of the destroyed handle. Without this reset, the check
    // for nullptr after the failed create would look at that old value.
    hdl = nullptr;
    EXPECT_EQ(comm_hdl_create(nullptr, &none.obj, &hdl), -503);
    EXPECT_EQ(hdl, nullptr);
}

TEST(NetPort, LocalFlagOfALoopbackPeer)
{
    // A real TCP connection is needed here, since the two ends of a Unix socket pair have no IP
    // address for the port to look up.
    net_test::Listener listener;
    comm_port port;
    comm_port_init(&port);
    ASSERT_EQ(comm_server_connect_port(nullptr, &port, "127.0.0.1", listener.port()), 1)
        << port.err_text;
    const int server = listener.accept_one();
    // Connecting alone does not set the flag. It becomes 1 with the call below, which also fills
    // in the peer's address text.
    EXPECT_EQ(comm_port_get_local_flag(&port), 0);
    EXPECT_EQ(comm_port_set_local_flag(&port), 1);
    EXPECT_STREQ(port.vio.peer_addr, "127.0.0.1");
    EXPECT_EQ(comm_port_get_local_flag(&port), 1);

    // A peer that is neither a loopback text nor the socket's own address
    // leaves the flag as it was.
    port.vio.local_flag = 0;
    // An address from a range reserved for documentation, so it should not match one of the
    // machine's own. The low variant works from this text as it stands, which lets the test choose
    // the peer without a second connection.
    strcpy(port.vio.peer_addr, "192.0.2.7");
    EXPECT_EQ(comm_port_set_local_flag_low(&port), 0);
    EXPECT_EQ(port.vio.local_flag, 0);
    // The socket's own address counts as local.
    strcpy(port.vio.peer_addr, "127.0.0.1");
    EXPECT_EQ(comm_port_set_local_flag_low(&port), 1);

    ScopedSeam seam;
    seam.fail<&ziz_sys_table::getpeername>(ENOTCONN);
    EXPECT_EQ(comm_port_set_local_flag(&port), 1) << "the peer address failure";
    // Ends the getpeername failure, so the next step meets the getsockname failure alone.
    seam.restore();
    seam.fail<&ziz_sys_table::getsockname>(EBADF);
    // Has to be a text that is not loopback, as that is the case in which the socket's own address
    // decides. When that address cannot be read, the answer is negative, distinct from the 0 for a
    // peer that is not local.
    strcpy(port.vio.peer_addr, "192.0.2.7");
    EXPECT_LT(comm_port_set_local_flag_low(&port), 0);

    comm_server_disconnect_port(&port);
    // The accepted end belongs to the test; disconnecting the port closes the other one.
    close(server);
}

TEST(NetPort, HostHookAndEncryptId)
{
    // Static because the hook is a plain function pointer: a lambda converts to one only if it
    // captures nothing, and it can still reach a static.
    static void* seen[6];
    comm_hook_fn ninth = [](void* a, void* b, void* c, void* d, void* e, void* f) -> void* {
        void* args[6] = {a, b, c, d, e, f};
        memcpy(seen, args, sizeof seen);
        // The address of seen serves as an answer that no other code would give by chance, so
        // getting it back proves that the hook ran.
        return &seen;
    };
    EXPECT_EQ(comm_xmal_ep2ap_conn_process_low(nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr),
              nullptr);
    comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       ninth);
    int a = 0, b = 0;
    // The arguments differ by position, so a swap of the first two would show in seen.
    EXPECT_EQ(comm_xmal_ep2ap_conn_process_low(&a, &b, nullptr, nullptr, nullptr, &a), &seen);
    EXPECT_EQ(seen[0], &a);
    EXPECT_EQ(seen[1], &b);
    EXPECT_EQ(seen[5], &a);
    // The hook outlives the test unless it is taken out, and the check for nullptr above counts on
    // none being installed, also when the tests are repeated in one process.
    comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);

    comm_set_global_comm_encrypt_id(12);
    EXPECT_EQ(comm_get_global_comm_encrypt_id(), 12);
    // The id is global too, so the 12 is not left behind for later tests.
    comm_set_global_comm_encrypt_id(-1);
}

}  // namespace
