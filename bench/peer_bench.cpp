/* Logins per second against the protocol test peer: connect, STARTUP,
   LOGIN and LOGOUT over loopback with the library's framing, plain and
   with the Diffie-Hellman exchange and suite-1 login fields; beside it a
   connection that makes one header-only exchange, the floor of any
   login. Requests are the golden messages of the protocol tests. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "os/mem_obj.h"
#include "peer.h"
#include "peer_golden.h"
#include "test_paths.h"

namespace {

using ziz_peer::Bytes;

Bytes fixture(const char* name)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/protocol/" + name);
    std::stringstream text;
    text << in.rdbuf();
    Bytes out;
    std::string error;
    if (!ziz_test::parse_hex_fixture(text.str(), out, error))
        out.clear();
    return out;
}

bool exchange(comm_port* port, Bytes msg, uint16_t want_kind)
{
    const uint32_t n = static_cast<uint32_t>(msg.size());
    msg.resize(n + COMM_MSG_CRC_LEN);
    if (comm_msg_send(nullptr, port, msg.data(), n) != 0)
        return false;
    uint8_t area[4096];
    uint8_t* buf = area;
    uint32_t len = 0;
    if (comm_msg_recv(nullptr, port, &len, &buf, sizeof area) != 0)
        return false;
    const bool ok = len >= 64 && (want_kind == 0 || msg_hdr_cmd(buf) == want_kind) &&
                    msg_hdr_rcode(buf) == 0;
    if (buf != area)
        mem_free(nullptr, buf);
    return ok;
}

/* One connection through the given requests, answered as expected. */
bool session(uint16_t port_no, const std::vector<std::pair<Bytes, uint16_t>>& steps)
{
    comm_port port;
    comm_port_init(&port);
    bool ok = comm_server_connect_port(nullptr, &port, "127.0.0.1", port_no) == 1;
    for (const auto& [msg, kind] : steps)
        ok = ok && exchange(&port, msg, kind);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    return ok;
}

Bytes logout()
{
    Bytes m(64, 0);
    msg_put_u32(m.data(), 0xFFFFFFFFu);
    msg_put_u16(m.data() + MSG_HDR_CMD, CMD_LOGOUT);
    return m;
}

bool golden_server_keys(uint8_t* priv, uint8_t* pub)
{
    return ziz_peer::golden_server_keys(fixture("startup_ans_dh_p16.hex"), priv, pub);
}

void run(benchmark::State& state, ziz_peer::Script script,
         const std::vector<std::pair<Bytes, uint16_t>>& steps)
{
    script.users = {{"SYSDBA", "Secret#2026"}};
    ziz_peer::Peer peer(std::move(script));
    std::string error;
    if (!peer.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!session(peer.port(), steps)) {
            state.SkipWithError("a session failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PeerLoginPlain(benchmark::State& state)
{
    ziz_peer::Script s;
    s.kex = 0;
    run(state, s,
        {{fixture("startup_req_plain.hex"), MSG_ANS_STARTUP_OK},
         {fixture("login_req_plain.hex"), MSG_ANS_LOGIN_OK},
         {logout(), 0}});
}
BENCHMARK(BM_PeerLoginPlain)->UseRealTime();

void BM_PeerLoginDh(benchmark::State& state)
{
    ziz_peer::Script s;
    s.dh_keys = golden_server_keys;
    run(state, s,
        {{fixture("startup_req_dh_zlib.hex"), MSG_ANS_STARTUP_OK},
         {fixture("login_req_suite1.hex"), MSG_ANS_LOGIN_OK},
         {logout(), 0}});
}
BENCHMARK(BM_PeerLoginDh)->UseRealTime();

/* The reference: a connection with one header-only exchange. */
void BM_ConnectAndOneExchange(benchmark::State& state)
{
    run(state, ziz_peer::Script{}, {{logout(), 0}});
}
BENCHMARK(BM_ConnectAndOneExchange)->UseRealTime();

}  // namespace
