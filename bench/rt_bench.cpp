/* Round trips over loopback: a liveness probe through zpi_msg and through
   zpi_con_is_active on a session logged in to the protocol test peer,
   beside raw write and read of the same framed bytes on the same socket,
   and beside libpq's empty PQexec against the PostgreSQL server that
   scripts/bench starts (its connection text in ZIZ_BENCH_PG_CONNINFO;
   without it that half is skipped). Then requests of 64 B to 1 MiB (inline
   up to the send area, chained above) through zpi_msg beside the raw
   exchange of the same bytes. The peer answers on threads of its own, so
   the CPU column is the client's share of each exchange alone. */
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pg_connect.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "client/zpi_msg.h"
#include "net/comm_msg_frame.h"
#include "peer.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kUser[] = "SYSDBA";
constexpr char kPassword[] = "Bench#2026";
/* A command the peer does not serve: it reads the whole request and
   answers with an error block. */
constexpr uint16_t kPayloadCmd = 999;

/* One session logged in to an in-process peer for the whole program. */
struct Session {
    std::unique_ptr<ziz_peer::Peer> peer;
    zhenv env = nullptr;
    zhcon hcon = nullptr;
    zpi_con* con = nullptr;
    msgbuf* buf = nullptr;
    std::string error;

    Session()
    {
        ziz_peer::Script script;
        script.server_status = 4;
        script.users = {{kUser, kPassword}};
        peer = std::make_unique<ziz_peer::Peer>(std::move(script));
        if (!peer->start(&error))
            return;
        zpi_module_init();
        if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &hcon) != 0) {
            error = "no connection handle";
            return;
        }
        con = static_cast<zpi_con*>(hcon);
        const std::string target = "127.0.0.1:" + std::to_string(peer->port());
        if (zpi_login_inner(con, target.c_str(), kUser, kPassword) != 0) {
            error = "the login failed";
            con = nullptr;
            return;
        }
        buf = zpi_alloc_con_msgbuf(con);
        warm_up();
    }
    /* Probes for a quarter of a second before anything is timed: on an
       idle machine the first benchmark of a run would otherwise pay for
       the clock ramp and cold caches that the later ones do not. */
    void warm_up()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (std::chrono::steady_clock::now() < end) {
            msgbuf_reset(buf);
            zpi_req_nsimple(buf, CMD_ALIVE, nullptr);
            if (zpi_msg(con, buf) != ZPI_MSG_OK) {
                error = "a warm-up probe failed";
                con = nullptr;
                return;
            }
        }
    }
    int fd() const { return static_cast<int>(zq_vio_fd(&con->primary->port->port.vio)); }
};

/* The program's session, or none with the reason given to the state. */
Session* session(benchmark::State& state)
{
    static Session s;
    if (s.con != nullptr)
        return &s;
    state.SkipWithError(s.error.c_str());
    return nullptr;
}

bool write_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool read_all(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

/* A framed request as the wire carries it: header, body and check byte. */
std::vector<uint8_t> framed(uint16_t cmd, size_t body)
{
    std::vector<uint8_t> m(MSG_HDR_SIZE + body);
    msg_put_u32(m.data() + MSG_HDR_STMT_ID, 0xFFFFFFFFu);
    msg_put_u16(m.data() + MSG_HDR_CMD, cmd);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(body));
    for (size_t i = MSG_HDR_SIZE; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(i * 131 + 7);
    m[MSG_HDR_CHECK] = ziz::net::msg_check_byte(m.data(), static_cast<uint32_t>(body));
    return m;
}

/* Sends the bytes and reads one whole answer. */
bool raw_exchange(int fd, const std::vector<uint8_t>& msg, std::vector<uint8_t>& answer)
{
    if (!write_all(fd, msg.data(), msg.size()))
        return false;
    answer.resize(MSG_HDR_SIZE);
    if (!read_all(fd, answer.data(), MSG_HDR_SIZE))
        return false;
    const uint32_t body = msg_get_u32(answer.data() + MSG_HDR_BLEN);
    answer.resize(MSG_HDR_SIZE + body);
    return read_all(fd, answer.data() + MSG_HDR_SIZE, body);
}

void BM_ZpiMsgProbe(benchmark::State& state)
{
    Session* sp = session(state);
    if (sp == nullptr)
        return;
    Session& s = *sp;
    for (auto _ : state) {
        msgbuf_reset(s.buf);
        zpi_req_nsimple(s.buf, CMD_ALIVE, nullptr);
        if (zpi_msg(s.con, s.buf) != ZPI_MSG_OK) {
            state.SkipWithError("a probe failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ZpiMsgProbe)->UseRealTime();

/* The application's liveness call: a pooled buffer, the probe on the
   primary without failover, the buffer back to the pool. */
void BM_ConIsActive(benchmark::State& state)
{
    Session* sp = session(state);
    if (sp == nullptr)
        return;
    for (auto _ : state) {
        if (zpi_con_is_active(sp->hcon) != 1) {
            state.SkipWithError("the connection is not active");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ConIsActive)->UseRealTime();

/* Raw write and read of one framed request on the session's socket. */
void raw_loop(benchmark::State& state, uint16_t cmd, size_t body)
{
    Session* sp = session(state);
    if (sp == nullptr)
        return;
    const std::vector<uint8_t> msg = framed(cmd, body);
    std::vector<uint8_t> answer;
    for (auto _ : state) {
        if (!raw_exchange(sp->fd(), msg, answer)) {
            state.SkipWithError("a raw exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msg.size()));
}

void BM_RawProbe(benchmark::State& state) { raw_loop(state, CMD_ALIVE, 0); }
BENCHMARK(BM_RawProbe)->UseRealTime();

/* The reference: libpq's empty query, one round trip. */
void BM_PqEmptyExec(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return;
    }
    for (auto _ : state) {
        PGresult* r = PQexec(pg, "");
        const bool ok = PQresultStatus(r) == PGRES_EMPTY_QUERY;
        PQclear(r);
        if (!ok) {
            state.SkipWithError("an empty query failed");
            break;
        }
    }
    PQfinish(pg);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PqEmptyExec)->UseRealTime();

void BM_ZpiMsgPayload(benchmark::State& state)
{
    Session* sp = session(state);
    if (sp == nullptr)
        return;
    Session& s = *sp;
    const std::vector<uint8_t> msg = framed(kPayloadCmd, static_cast<size_t>(state.range(0)));
    const uint32_t body = static_cast<uint32_t>(msg.size() - MSG_HDR_SIZE);
    for (auto _ : state) {
        msgbuf_reset(s.buf);
        msgbuf_set_ncmd(s.buf, kPayloadCmd);
        msgbuf_write(s.buf, msg.data() + MSG_HDR_SIZE, body);
        msgbuf_set_nlen(s.buf);
        if (zpi_msg(s.con, s.buf) != ZPI_MSG_OK) {
            state.SkipWithError("an exchange failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msg.size()));
    state.SetLabel(s.buf->first.next != nullptr && s.buf->first.next->used > 0 ? "chained"
                                                                                : "inline");
}
BENCHMARK(BM_ZpiMsgPayload)
    ->UseRealTime()
    ->Arg(64)
    ->Arg(4096)
    ->Arg(32000)
    ->Arg(65536)
    ->Arg(262144)
    ->Arg(1 << 20);

void BM_RawPayload(benchmark::State& state)
{
    raw_loop(state, kPayloadCmd, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_RawPayload)
    ->UseRealTime()
    ->Arg(64)
    ->Arg(4096)
    ->Arg(32000)
    ->Arg(65536)
    ->Arg(262144)
    ->Arg(1 << 20);

}  // namespace
