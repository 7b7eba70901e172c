/* The RDMA transport and a host's RDMA listeners on the stand-in libraries:
   binding, the context's values, blocks on the wire, connects that succeed,
   time out or meet a second adapter, the listener's refusals and its stop,
   the moderation ring of links between instances, and whole messages
   through the framing. */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/comm_msg.h"
#include "net/comm_rdma.h"
#include "net/comm_rdma_lsnr.h"
#include "net_fixture.h"
#include "os/os_memory.h"
#include "rdma_stand_in.h"
#include "wait.h"

namespace {

using ziz_test::RdmaStandIn;

/* What the host's callbacks saw; the callbacks are plain functions, so the
   record is one per process and reset by each test. */
struct Host {
    // Taken by the callbacks that append to the vectors, because they run on listener threads
    // while the test looks on. The atomics are set and read without it.
    std::mutex lock;
    std::vector<comm_port*> client_ports;     /* slot 5 */
    // Another link arriving can move the elements, so a pointer into this vector holds only as
    // long as no further copy is appended.
    std::vector<comm_port> mal_ports;         /* slot 4, copies */
    std::vector<void*> released;              /* slot 6 */
    // 0 lets a client connection in; the refusal test sets 1 to have it turned away.
    std::atomic<intptr_t> refuse{0};          /* slot 2 answers */
    std::atomic<intptr_t> server_state{0};    /* slot 1 */
    std::atomic<intptr_t> mal_state{0};       /* slot 3 */
    net_test::CountingMemobj memobj;          /* slot 8's, for every AP type */
    std::vector<intptr_t> memobj_types;       /* slot 8 */
    std::atomic<intptr_t> first_read{0};      /* slot 7: 0 reads, else answers this */
    std::vector<std::string> first_msgs;      /* slot 9: the first messages */
    std::vector<comm_port*> ap_ports;         /* slot 9 */
};
// The slots dereference this without a check, so it must be set before the hooks go in, and
// listener threads must have ended before it is cleared.
Host* host = nullptr;

// The host's answers travel as integers inside the returned pointer; nothing is pointed to.
void* slot1(void*, void*, void*, void*, void*, void*) { return reinterpret_cast<void*>(host->server_state.load()); }
void* slot2(void*, void*, void*, void*, void*, void*) { return reinterpret_cast<void*>(host->refuse.load()); }
void* slot3(void*, void*, void*, void*, void*, void*) { return reinterpret_cast<void*>(host->mal_state.load()); }
// The port arrives as the second argument here, not the third, and is copied by value. The copy is
// what the test uses, and TearDown closes it.
void* slot4(void*, void* port, void*, void*, void*, void*)
{
    std::lock_guard<std::mutex> g(host->lock);
    host->mal_ports.push_back(*static_cast<comm_port*>(port));
    return nullptr;
}
// Keeps the pointer itself: from here on the port belongs to the record, and TearDown closes and
// frees it.
void* slot5(void*, void*, void* port, void*, void*, void*)
{
    std::lock_guard<std::mutex> g(host->lock);
    host->client_ports.push_back(static_cast<comm_port*>(port));
    return nullptr;
}
// Objects are recorded in the order they are given back, which the ring test compares with the
// order of sending.
void* slot6(void*, void* obj, void*, void*, void*, void*)
{
    std::lock_guard<std::mutex> g(host->lock);
    host->released.push_back(obj);
    return nullptr;
}

// The buffer comes as the address of a pointer, the capacity as a number inside a pointer, and the
// length is written through the last argument. A forced answer returns before any of them is
// touched.
void* slot7(void*, void*, void* port, void* buf, void* cap, void* len)
{
    if (host->first_read.load() != 0)
        return reinterpret_cast<void*>(host->first_read.load());
    auto* p = static_cast<comm_port*>(port);
    uint8_t* area = *static_cast<uint8_t**>(buf);
    // A single receive counts as the first message, so a test must send that message as one block
    // that fits the capacity.
    const int32_t n = p->vio.ops.recv(&p->vio, area, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cap)));
    *static_cast<uint32_t*>(len) = n > 0 ? static_cast<uint32_t>(n) : 0;
    // An end of the connection, 0 or less from the receive, is reported as a failure, since there
    // is no first message to pass on.
    return reinterpret_cast<void*>(static_cast<intptr_t>(n > 0 ? 0 : -1));
}
// The type is the pointer's own value. The returned object lives inside the host record, so that
// record has to outlive the ports allocated from it.
void* slot8(void* type, void*, void*, void*, void*, void*)
{
    std::lock_guard<std::mutex> g(host->lock);
    host->memobj_types.push_back(reinterpret_cast<intptr_t>(type));
    return &host->memobj.obj;
}
// The message is copied by its length, since its bytes may include zeros. The port is kept and
// goes back to the memory object in TearDown.
void* slot9(void*, void* msg, void* len, void* port, void*, void*)
{
    std::lock_guard<std::mutex> g(host->lock);
    host->first_msgs.emplace_back(static_cast<const char*>(msg), reinterpret_cast<uintptr_t>(len));
    host->ap_ports.push_back(static_cast<comm_port*>(port));
    return nullptr;
}

class RdmaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = &host_;
        // The table is global to the process, so it is saved before the next call overwrites it
        // and put back in TearDown.
        saved_ = global_comm_hook;
        comm_dll_hook_init(slot1, slot2, slot3, slot4, slot5, slot6, slot7, slot8, slot9);
    }
    void TearDown() override
    {
        // These ports are single allocations, hence the os_free. A port that a test has
        // disconnected already, as the time-out test does, passes through here as well.
        for (comm_port* p : host_.client_ports) {
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
            os_free(p);
        }
        host_.client_ports.clear();
        // These structures are elements of the vector: their contents are released, but the
        // structures go with clear().
        for (comm_port& p : host_.mal_ports) {
            comm_server_disconnect_port(&p);
            comm_port_deinit(nullptr, &p);
        }
        host_.mal_ports.clear();
        for (comm_port* p : host_.ap_ports) {
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
            // An AP port was allocated from the memory object, so it returns there with that
            // object's target and not through os_free.
            host_.memobj.obj.free(nullptr, host_.memobj.obj.target, p);
        }
        host_.ap_ports.clear();
        global_comm_hook = saved_;
        host = nullptr;
    }

    /* A listener of the type on a port of its own, with its thread. */
    comm_rdma_lsnr* listen(int32_t type, uint16_t port_no, bool mal = false)
    {
        comm_rdma_lsnr* l = nullptr;
        // Non-fatal checks, because the fatal ones cannot be used in a function that returns a
        // value. The null test below keeps a failed create from starting a thread.
        EXPECT_EQ(comm_rdma_create_listener(nullptr, port_no, type, &l), 1);
        if (l == nullptr)
            return nullptr;
        // The choice of thread decides which callback receives the connection: the mal thread
        // reports it through slot 4, the other through slot 5 or, for AP types, slot 9.
        EXPECT_EQ(mal ? comm_rdma_create_mal_listener_thread(l) : comm_rdma_create_listener_thread(l), 1);
        return l;
    }
    void close_listener(comm_rdma_lsnr* l)
    {
        // The order matters: the stop flag is stored first, so that a thread woken from its
        // channel finds it set; then the thread is ended; and only then is the listener it was
        // using closed.
        __atomic_store_n(&l->stop, 1, __ATOMIC_RELEASE);
        rdma_.wake_channels();
        comm_rdma_exit_lsnr_thread(l);
        comm_rdma_close_listener(nullptr, l);
    }
    /* A client port connected to the listener's port number. */
    bool connect(comm_port* port, uint16_t port_no, intptr_t link_flag = 0)
    {
        // The port is initialised here, so a value set on it beforehand would be lost, and the
        // caller has to deinit it even when the connect fails. The link flag is passed as a number
        // inside a pointer.
        comm_port_init_low(port, COMM_VIO_RDMA);
        return comm_server_connect_port_low(nullptr, port, "127.0.0.1", port_no, 1,
                                            reinterpret_cast<void*>(link_flag), 0, nullptr) == 1;
    }
    size_t client_ports()
    {
        std::lock_guard<std::mutex> g(host_.lock);
        return host_.client_ports.size();
    }
    comm_port* server_port(size_t i = 0)
    {
        // The client's connect can return before the listener thread has called slot 5, hence the
        // wait. The condition takes the lock itself, so the lock below may be taken only after the
        // wait is over.
        EXPECT_TRUE(ziz_test::wait_until([&] { return client_ports() > i; }));
        std::lock_guard<std::mutex> g(host_.lock);
        return host_.client_ports.at(i);
    }

    // Declared first and so destroyed last, after the host record.
    RdmaStandIn rdma_;
    Host host_;
    comm_hook_table saved_{};
};

/* Reads exactly n bytes through the transport's receive slot. */
std::vector<uint8_t> read_exactly(comm_port* port, uint32_t n, uint32_t room = COMM_RDMA_BLOCK)
{
    std::vector<uint8_t> out(n);
    uint32_t have = 0;
    while (have < n) {
        // Never asks for more than is still missing, so bytes of a following message stay in the
        // transport for the next read.
        const int32_t r = port->vio.ops.recv(&port->vio, out.data() + have, std::min(room, n - have));
        if (r <= 0) {
            ADD_FAILURE() << "receive answered " << r << " after " << have << " bytes";
            // Cut to what really came, so that a comparison by the caller fails instead of looking
            // at bytes never received.
            out.resize(have);
            break;
        }
        have += static_cast<uint32_t>(r);
    }
    return out;
}

std::vector<uint8_t> rdma_pattern(uint32_t n, uint8_t seed)
{
    // The step of 7 alone would repeat every 256 bytes. The shifted term adds 1 per 512, so bytes
    // one block of 29696 apart differ by 58 and swapped or repeated blocks are noticed.
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7u + (i >> 9));
    return v;
}

TEST_F(RdmaTest, EveryNameIsBoundAndTheDataPathCallsAreTheTransportsOwn)
{
    ASSERT_EQ(comm_rdma_load_libs(), 1);
    comm_rdma_funs* f = comm_rdma_funs_get();
    EXPECT_NE(f->rdmacm_handle, nullptr);
    EXPECT_NE(f->verbs_handle, nullptr);
    // The table is read as an array of 31 pointers from this member on, which holds only while the
    // function members stay pointers and lie next to each other.
    const auto* slots = reinterpret_cast<void* const*>(&f->ibv_post_recv);
    for (int i = 0; i < 31; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // The inline calls are not looked up in the library.
    const std::vector<std::string> expected = {"libibverbs.so", "librdmacm.so"};
    EXPECT_EQ(rdma_.opened(), expected);
    // A second load succeeds from what is already bound: the list of opened libraries still has
    // two entries.
    EXPECT_EQ(comm_rdma_load_libs(), 1);
    EXPECT_EQ(rdma_.opened().size(), 2u);
}

TEST(RdmaLoad, AMissingNameOrLibraryLeavesRdmaUnavailable)
{
    // One name of each library, a data-path name that is never looked up,
    // and both libraries gone.
    struct Case {
        const char* drop;
        bool absent;
        int32_t loads;
    };
    for (const Case& c : {Case{"rdma_accept", false, 0}, Case{"ibv_wc_status_str", false, 0},
                          Case{"ibv_post_send", false, 1}, Case{nullptr, true, 0}}) {
        SCOPED_TRACE(c.drop != nullptr ? c.drop : "absent");
        RdmaStandIn rdma;
        if (c.drop != nullptr)
            rdma.drop(c.drop);
        if (c.absent)
            rdma.make_absent();
        EXPECT_EQ(comm_rdma_load_libs(), c.loads);
        if (c.loads == 0) {
            // Both closed again, what was opened of them.
            EXPECT_EQ(rdma.closes(), c.absent ? 0 : 2);
            comm_port port;
            comm_port_init_low(&port, COMM_VIO_RDMA);
            // With the libraries unavailable, both the connect and the listener must answer 0
            // instead of calling through an unbound table.
            EXPECT_EQ(comm_server_connect_port_low(nullptr, &port, "127.0.0.1", 5236, 0, nullptr, 0, nullptr), 0);
            comm_rdma_lsnr* l = nullptr;
            EXPECT_EQ(comm_rdma_create_listener(nullptr, 5236, 0, &l), 0);
            comm_port_deinit(nullptr, &port);
        }
    }
}

TEST_F(RdmaTest, AZeroValueSelectsAllThreeDefaults)
{
    struct Case {
        uint32_t send, recv, mod;
        uint32_t want_send, want_recv, want_mod;
    };
    // One zero discards the other two values as well: 64, 0, 10 gives 128, 512, 100 and not 64,
    // 512, 10. Only the last row, without a zero, is taken as given.
    for (const Case& c : {Case{0, 512, 100, 128, 512, 100}, Case{64, 0, 10, 128, 512, 100},
                          Case{64, 256, 0, 128, 512, 100}, Case{64, 256, 10, 64, 256, 10}}) {
        // Called again with a context already there, it must replace the values: the last row goes
        // from 128 to 64.
        ASSERT_EQ(comm_rdma_init(nullptr, c.send, c.recv, c.mod), 1);
        ASSERT_NE(g_rdma_ctx, nullptr);
        EXPECT_EQ(g_rdma_ctx->max_send_wr, c.want_send);
        EXPECT_EQ(g_rdma_ctx->max_recv_wr, c.want_recv);
        EXPECT_EQ(g_rdma_ctx->cq_mod, c.want_mod);
    }
}

TEST_F(RdmaTest, BlocksAreCutAt29696BytesAndEverySendOfAClientIsSignalled)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7301);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7301));
    comm_port* server = server_port();
    EXPECT_EQ(zq_vio_type(&server->vio), COMM_VIO_RDMA);
    struct Case {
        uint32_t n;
        std::vector<uint32_t> blocks;
    };
    // The last row is three full blocks, 3 x 29696 = 89088, and the remaining 10912.
    for (const Case& c : {Case{1, {1}}, Case{29696, {29696}}, Case{29697, {29696, 1}},
                          Case{100000, {29696, 29696, 29696, 10912}}}) {
        SCOPED_TRACE(c.n);
        const auto before = rdma_.stats();
        const std::vector<uint8_t> out = rdma_pattern(c.n, static_cast<uint8_t>(c.n));
        ASSERT_EQ(client.vio.ops.send(&client.vio, out.data(), c.n), static_cast<int32_t>(c.n));
        const auto after = rdma_.stats();
        const std::vector<uint32_t> sent(after.blocks.begin() + static_cast<long>(before.blocks.size()),
                                         after.blocks.end());
        EXPECT_EQ(sent, c.blocks);
        EXPECT_EQ(after.signalled - before.signalled, static_cast<long>(c.blocks.size()));
        EXPECT_EQ(read_exactly(server, c.n), out);
        // And back: the host side's port is of the same kind.
        ASSERT_EQ(server->vio.ops.send(&server->vio, out.data(), c.n), static_cast<int32_t>(c.n));
        EXPECT_EQ(read_exactly(&client, c.n), out);
    }
    // A region registered for one send goes with it.
    EXPECT_EQ(rdma_.stats().live_mrs, 2);
    // Just the client's end is closed here; the server's port belongs to the host record and is
    // closed in TearDown.
    comm_server_disconnect_port(&client);
    EXPECT_EQ(zq_vio_type(&client.vio), COMM_VIO_CLOSED);
    comm_port_deinit(nullptr, &client);
    close_listener(l);
}

TEST_F(RdmaTest, TheReceivedLengthIsTheCompletionsCountAndARestWaitsForTheNextCall)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7302);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7302));
    comm_port* server = server_port();
    // The peer announces 40,000 bytes for a block of 100.
    rdma_.announce_length(40000);
    // The announced 40,000 is more than a whole block can hold, so a receiver that believed it
    // would hand out bytes that never came.
    const std::vector<uint8_t> out = rdma_pattern(100, 9);
    ASSERT_EQ(client.vio.ops.send(&client.vio, out.data(), 100), 100);
    // Filled with 0xEE so that a byte written behind the message can be seen.
    std::vector<uint8_t> in(COMM_RDMA_BLOCK + 64, 0xEE);
    ASSERT_EQ(server->vio.ops.recv(&server->vio, in.data(), 30), 30);
    // 30 of the 100 bytes are taken, so 70 are left. This call offers far more room and must get
    // those 70 without waiting for another block.
    ASSERT_EQ(server->vio.ops.recv(&server->vio, in.data() + 30, static_cast<uint32_t>(in.size()) - 30), 70);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
    EXPECT_EQ(in[100], 0xEE);
    comm_port_deinit(nullptr, &client);
    close_listener(l);
}

TEST_F(RdmaTest, WholeMessagesPassTheFraming)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7303);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7303));
    comm_port* server = server_port();
    // A bare header, a small message, a body that fills a block so that the header pushes it over,
    // and one larger than the 32768 bytes of the receiver's area.
    for (uint32_t body : {0u, 500u, 29696u, 200000u}) {
        SCOPED_TRACE(body);
        const std::string m = net_test::message(7, body, 'r');
        std::vector<uint8_t> out(m.begin(), m.end());
        // Room for the CRC behind the message. The total passed to the send does not include it,
        // and the receiver reports the same total.
        out.resize(m.size() + COMM_MSG_CRC_LEN);
        const uint32_t total = static_cast<uint32_t>(m.size());
        ASSERT_EQ(comm_msg_send(nullptr, &client, out.data(), total), 0);
        std::vector<uint8_t> area(32768);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        // buf goes in as the caller's area and can come back pointing elsewhere, as it must for
        // the body of 200000.
        ASSERT_EQ(comm_msg_recv(nullptr, server, &len, &buf, 32768), 0);
        ASSERT_EQ(len, total);
        // The framing owns bytes 18 and 19 of the header (no compression,
        // a check byte); everything else arrives as sent.
        EXPECT_EQ(buf[COMM_MSG_OFF_CPR_FLAG], 0);
        EXPECT_EQ(memcmp(buf, m.data(), COMM_MSG_OFF_CPR_FLAG), 0);
        EXPECT_EQ(memcmp(buf + 20, m.data() + 20, total - 20), 0);
        // A different pointer means that the receive allocated the buffer, and it is then the
        // caller's to free.
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    comm_port_deinit(nullptr, &client);
    close_listener(l);
}

TEST_F(RdmaTest, PeerAddressesAreTheOtherEnds)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7304);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7304));
    char text[COMM_ADDR_TEXT_LEN];
    uint16_t port_no = 0;
    ASSERT_EQ(client.vio.ops.peer_addr(&client.vio, text, &port_no, 0), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port_no, 7304);
    comm_port* server = server_port();
    ASSERT_EQ(server->vio.ops.peer_addr(&server->vio, text, &port_no, 0), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    // The server sees the port number of the client's own end, which cannot be the one the
    // listener occupies.
    EXPECT_NE(port_no, 7304);
    comm_server_disconnect_port(&client);
    // Once disconnected there is no peer to name, and the call answers 1 instead of 0.
    EXPECT_EQ(client.vio.ops.peer_addr(&client.vio, text, &port_no, 0), 1);
    comm_port_deinit(nullptr, &client);
    close_listener(l);
}

TEST_F(RdmaTest, AReceiveEndsOnItsTimeOutAndWhenThePeerDisconnects)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7305);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7305));
    comm_port* server = server_port();
    std::vector<uint8_t> in(COMM_RDMA_BLOCK);
    client.vio.ops.settimeout(&client.vio, COMM_VIO_TIMEOUT_RECV, 150);
    const auto start = std::chrono::steady_clock::now();
    // Cleared so that the value checked below comes from this receive and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(client.vio.ops.recv(&client.vio, in.data(), COMM_RDMA_BLOCK), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // Ten milliseconds under the 150 that were set, to allow for rounding in the timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    // What was sent before the disconnect still arrives; then the end.
    const std::vector<uint8_t> out = rdma_pattern(10, 1);
    ASSERT_EQ(server->vio.ops.send(&server->vio, out.data(), 10), 10);
    comm_server_disconnect_port(server);
    // 0 takes the limit off again, so the -1 after the ten bytes comes from the disconnect and not
    // from a time-out.
    client.vio.ops.settimeout(&client.vio, COMM_VIO_TIMEOUT_RECV, 0);
    EXPECT_EQ(read_exactly(&client, 10), out);
    EXPECT_EQ(client.vio.ops.recv(&client.vio, in.data(), COMM_RDMA_BLOCK), -1);
    EXPECT_EQ(client.vio.ops.send(&client.vio, out.data(), 10), -1);
    comm_port_deinit(nullptr, &client);
    close_listener(l);
}

TEST_F(RdmaTest, AnAddressThatNeverAnswersFailsAfterTheConnectTimeOut)
{
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_RDMA);
    // Set after the init, which is also why the connect helper is not used: it would initialise
    // the port again.
    port.connect_timeout = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_server_connect_port_low(nullptr, &port, "127.0.0.1", 7399, 1, nullptr, 0, nullptr), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(zq_vio_type(&port.vio), COMM_VIO_CLOSED);
    // A failed connect has to leave the port without resources and the library without
    // identifiers, so that the deinit below has nothing of the connection to release.
    EXPECT_EQ(port.vio.rdma_res, nullptr);
    EXPECT_EQ(rdma_.stats().live_ids, 0);
    comm_port_deinit(nullptr, &port);
}

TEST_F(RdmaTest, ASecondAdapterIsRefusedWhileTheFirstIsInUse)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7306);
    comm_port first;
    ASSERT_TRUE(connect(&first, 7306));
    // Counted with the first connection up: the refused one must bring the number back to exactly
    // this.
    const int ids = rdma_.stats().live_ids;
    rdma_.next_on_other_device();
    comm_port second;
    EXPECT_FALSE(connect(&second, 7306));
    EXPECT_EQ(zq_vio_type(&second.vio), COMM_VIO_CLOSED);
    // The refusal must not take down the context that the first connection is still using.
    EXPECT_EQ(comm_rdma_context_inited(), 1);
    // Nothing of the refused connect is left.
    EXPECT_EQ(rdma_.stats().live_ids, ids);
    comm_port_deinit(nullptr, &second);
    comm_port_deinit(nullptr, &first);
    close_listener(l);
}

TEST_F(RdmaTest, RequestsTheHostDoesNotTakeAreAcceptedThenDisconnectedAndFreed)
{
    // Listener types without a port maker, and a client listener whose
    // host refuses through slot 2.
    struct Case {
        int32_t type;
        intptr_t refuse;
        uint16_t port_no;
    };
    // Types 1 and 7 are refused although slot 2 would accept; type 0 is refused because slot 2
    // answers 1. Each case has a port number of its own.
    for (const Case& c : {Case{1, 0, 7311}, Case{7, 0, 7312}, Case{0, 1, 7313}}) {
        SCOPED_TRACE(c.type);
        host_.refuse = c.refuse;
        comm_rdma_lsnr* l = listen(c.type, c.port_no);
        const auto before = rdma_.stats();
        comm_port client;
        // Accepted at the RDMA level: the connect may see the connection
        // up before the disconnect, but nothing ever passes over it.
        if (connect(&client, c.port_no)) {
            std::vector<uint8_t> in(COMM_RDMA_BLOCK);
            EXPECT_EQ(client.vio.ops.recv(&client.vio, in.data(), COMM_RDMA_BLOCK), -1);
        } else {
            EXPECT_EQ(zq_vio_type(&client.vio), COMM_VIO_CLOSED);
        }
        // The listener thread accepts and disconnects in its own time, so the counters are polled.
        // One more of each shows that the request was accepted first and not rejected outright.
        EXPECT_TRUE(ziz_test::wait_until([&] {
            const auto s = rdma_.stats();
            return s.accepted == before.accepted + 1 && s.disconnects == before.disconnects + 1;
        }));
        // Slot 5 was not called, so the host never got a port for the refused request.
        EXPECT_EQ(client_ports(), 0u);
        comm_port_deinit(nullptr, &client);
        // The server side's identifier, queue pair and queues went with
        // the refusal; the client's with its port.
        EXPECT_TRUE(ziz_test::wait_until([&] {
            // The listener's own identifier is part of the earlier count and is still alive here;
            // it goes when the listener is closed below.
            const auto s = rdma_.stats();
            return s.live_ids == before.live_ids && s.live_qps == 0 && s.live_cqs == 0 && s.live_mrs == 0;
        }));
        close_listener(l);
        EXPECT_EQ(rdma_.stats().live_ids, 0);
    }
}

TEST_F(RdmaTest, AListenerThreadStopsWithinOnePollAndAtOnceWhenStopped)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7321);
    // The thread sets this itself, so without the wait the exit could be timed before the thread
    // runs.
    ASSERT_TRUE(ziz_test::wait_until([&] { return __atomic_load_n(&l->running, __ATOMIC_ACQUIRE) == 1; }));
    auto start = std::chrono::steady_clock::now();
    // Neither the stop flag nor a wake-up is given beforehand, unlike in close_listener, so the
    // time measured may include one full poll.
    comm_rdma_exit_lsnr_thread(l);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(l->running, 0);
    start = std::chrono::steady_clock::now();
    // No thread is running any more, so there is nothing to wait for and the call returns at once.
    comm_rdma_exit_lsnr_thread(l);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // The host's exit state stops a running one by itself.
    ASSERT_EQ(comm_rdma_create_listener_thread(l), 1);
    // The thread learns this through slot 1. No exit call follows: the wait for running to become
    // 0 is what makes closing the listener possible.
    host_.server_state = COMM_RDMA_SERVER_EXIT;
    EXPECT_TRUE(ziz_test::wait_until([&] { return __atomic_load_n(&l->running, __ATOMIC_ACQUIRE) == 0; }));
    comm_rdma_close_listener(nullptr, l);
    EXPECT_EQ(rdma_.stats().live_ids, 0);
}

TEST_F(RdmaTest, ABusyPortNumberFailsTheListenerAndLeavesNothingBehind)
{
    comm_rdma_lsnr* l = listen(COMM_RDMA_LSNR_CLIENT, 7331);
    const auto before = rdma_.stats();
    comm_rdma_lsnr* second = nullptr;
    // The failed create must leave the out pointer null and return the identifier and channel it
    // had made, so both counts equal those before.
    EXPECT_EQ(comm_rdma_create_listener(nullptr, 7331, COMM_RDMA_LSNR_CLIENT, &second), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(rdma_.stats().live_ids, before.live_ids);
    EXPECT_EQ(rdma_.stats().live_channels, before.live_channels);
    close_listener(l);
}

TEST_F(RdmaTest, LinksSignalEveryModerationThSendAndReleaseObjectsWhenTheRingIsFull)
{
    // Depth 8, moderation 4: a wait and a release of four before sends 9,
    // 13 and 17.
    ASSERT_EQ(comm_rdma_init(nullptr, 8, 16, 4), 1);
    comm_rdma_lsnr* l = listen(0, 7341, true);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7341, 1));
    ASSERT_TRUE(ziz_test::wait_until([&] {
        std::lock_guard<std::mutex> g(host_.lock);
        return host_.mal_ports.size() == 1;
    }));
    // Stays valid because this test makes a single link, so the vector does not grow again.
    comm_port* server = &host_.mal_ports[0];
    auto* res = static_cast<comm_rdma_conn_res*>(client.vio.rdma_res);
    EXPECT_EQ(res->max_send_wr, 8u);
    EXPECT_EQ(res->max_recv_wr, 16u);
    EXPECT_EQ(res->cq_mod, 4u);
    // Host message objects begin with their in-flight word.
    std::vector<int32_t> objects(20, 1);
    const std::vector<uint8_t> block = rdma_pattern(64, 4);
    ibv_mr* mr = nullptr;
    // One region serves the twenty sends. It is registered by the test and not by the transport,
    // so the test gives it back, after the connection is closed.
    ASSERT_EQ(comm_rdma_reg_mr(const_cast<uint8_t*>(block.data()), block.size(), &mr), 1);
    const auto before = rdma_.stats();
    for (int i = 0; i < 20; ++i) {
        // Attaches the region and this round's object to the next send, so that the ring can later
        // tell which object is finished.
        comm_rdma_send_mr_set(&client.vio, mr, &objects[static_cast<size_t>(i)], 1, nullptr);
        ASSERT_EQ(client.vio.ops.send(&client.vio, block.data(), 64), 64);
    }
    comm_rdma_send_mr_reset(&client.vio);
    EXPECT_EQ(rdma_.stats().sends - before.sends, 20);
    // One signal in four: sends 4, 8, 12, 16 and 20.
    EXPECT_EQ(rdma_.stats().signalled - before.signalled, 5);
    {
        std::lock_guard<std::mutex> g(host_.lock);
        // The ring of 8 is full before sends 9, 13 and 17, and each time the four oldest go: 3 x 4
        // = 12, the first twelve objects in order. The other eight stay in the ring.
        ASSERT_EQ(host_.released.size(), 12u);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(host_.released[i], &objects[i]);
    }
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(objects[i], i < 12 ? 0 : 1) << i;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(read_exactly(server, 64), block);
    // The ones still in the ring go back with the connection.
    comm_server_disconnect_port(&client);
    comm_port_deinit(nullptr, &client);
    {
        std::lock_guard<std::mutex> g(host_.lock);
        EXPECT_EQ(host_.released.size(), 20u);
    }
    comm_rdma_dereg_mr(mr);
    close_listener(l);
}

TEST_F(RdmaTest, AnApListenerReadsTheFirstMessageAndHandsTheConnectionOn)
{
    comm_rdma_lsnr* l = listen(3, 7351);
    comm_port client;
    ASSERT_TRUE(connect(&client, 7351));
    const std::string first = net_test::message(7, 100, 'a');
    // Sent through the transport directly and not through the framing, so it arrives unchanged and
    // in one block for the single receive in slot 7.
    ASSERT_EQ(client.vio.ops.send(&client.vio, reinterpret_cast<const uint8_t*>(first.data()),
                                  static_cast<uint32_t>(first.size())),
              static_cast<int32_t>(first.size()));
    ASSERT_TRUE(ziz_test::wait_until([&] {
        std::lock_guard<std::mutex> g(host_.lock);
        return host_.ap_ports.size() == 1;
    }));
    comm_port* ap = nullptr;
    {
        std::lock_guard<std::mutex> g(host_.lock);
        EXPECT_EQ(host_.memobj_types, std::vector<intptr_t>{3});
        EXPECT_EQ(host_.first_msgs, std::vector<std::string>{first});
        // Copied out under the lock; the port itself is then used without it, as the listener has
        // handed it on.
        ap = host_.ap_ports[0];
    }
    EXPECT_EQ(host_.memobj.allocs, 1);
    EXPECT_EQ(zq_vio_type(&ap->vio), COMM_VIO_RDMA);
    // Both time-outs of its transport are off.
    EXPECT_EQ(ap->vio.sock_recv_timeout, 0u);
    EXPECT_EQ(ap->vio.sock_send_timeout, 0u);
    // The connection goes on after the first message.
    const std::vector<uint8_t> answer = rdma_pattern(40, 2);
    ASSERT_EQ(ap->vio.ops.send(&ap->vio, answer.data(), 40), 40);
    EXPECT_EQ(read_exactly(&client, 40), answer);
    comm_port_deinit(nullptr, &client);

    // A first read that fails closes the port and gives it back.
    host_.first_read = -1;
    comm_port second;
    // The client may or may not see the connection come up before the listener closes it; both are
    // accepted, but if it does, a receive must end with -1.
    if (connect(&second, 7351)) {
        std::vector<uint8_t> in(COMM_RDMA_BLOCK);
        EXPECT_EQ(second.vio.ops.recv(&second.vio, in.data(), COMM_RDMA_BLOCK), -1);
    }
    EXPECT_TRUE(ziz_test::wait_until([&] { return host_.memobj.frees == 1; }));
    // One port was allocated for each connection. The failed one has been freed, while the first
    // is still in ap_ports and returns in TearDown.
    EXPECT_EQ(host_.memobj.allocs, 2);
    {
        std::lock_guard<std::mutex> g(host_.lock);
        EXPECT_EQ(host_.ap_ports.size(), 1u);
    }
    comm_port_deinit(nullptr, &second);
    close_listener(l);
}

}  // namespace
