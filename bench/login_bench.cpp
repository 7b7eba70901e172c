/* Cost of the login exchanges on the client: writing the STARTUP request
   (no key pair made inside: the exchange is off), the LOGIN request plain
   and under login suite 1 with the session key agreed beforehand, and
   validating and reading a full LOGIN answer, each beside a memcpy of the
   same bytes into one buffer. */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "crypto/cyt_lib.h"
#include "protocol/msg_login.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace {

// Times the client's login message code on one in-memory connection. Session joins an environment,
// connection, server entry, port and message buffer by raw pointers, and each benchmark builds its
// own before its loop. The write benchmarks put the same request into the same buffer again and
// again; their memcpy partners write it once, take the bytes out with request_of and time
// copy_bench on them. The answer side works from the bytes of login_answer, placed in the receive
// area once and then validated and read in each pass.
struct Session {
    zpi_env env{};
    std::unique_ptr<zpi_con> con{new zpi_con()};
    zpi_con_svr svr{};
    zpi_port port{};
    std::unique_ptr<msgbuf> buf{new msgbuf()};

    Session()
    {
        cyt_sys_init(nullptr);
        // The connection keeps the addresses of env and svr, and svr that of port, so a Session
        // must stay where it was built. It can be neither copied nor moved: the unique_ptr members
        // and the declared destructor rule both out.
        con->env = &env;
        env.login_hdr_value = 1;
        zpi_init_diag(&con->diag, 2, con.get());
        con->cnvt_info.client_code = PG_UTF8;
        con->cnvt_info.server_code = PG_UTF8;
        con->cnvt_info.lang_id = ZPI_LANG_EN;
        std::strcpy(con->separators, ".,");
        std::strcpy(con->app_name, "zqtest");
        std::strcpy(con->os_name, "tester");
        std::strcpy(con->host_name, "box1");
        con->login_opt = con->login_opt_inline;
        zpi_init_rw_lock(&con->fmt_lock);
        for (zpi_dtfmt& f : con->dtfmts)
            zpi_init_dtfmt(&f);
        svr.key.iso_level = 1;
        std::strcpy(svr.key.user, "SYSDBA");
        std::strcpy(svr.key.pwd, "Secret#2026");
        svr.port = &port;
        comm_port_init(&port.port);
        con->primary = &svr;
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    }
    // Undoes the setup in reverse order. The body runs before the members are destroyed, so con
    // and buf are still valid here.
    ~Session()
    {
        msgbuf_free_tail(buf.get());
        for (zpi_dtfmt& f : con->dtfmts)
            zpi_deinit_dtfmt(&f);
        zpi_deinit_rw_lock(&con->fmt_lock);
        zpi_deinit_diag(&con->diag);
        cyt_sys_destroy(nullptr);
    }
};

// Appends the lowest byte first whatever the host's order: 195 becomes C3 00 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A four-byte length, then the characters with no terminator; an empty text is just four zero
// bytes.
void text32(std::vector<uint8_t>& b, const std::string& t)
{
    put32(b, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
}

/* An accepted answer after protocol 21 with every body item. */
std::vector<uint8_t> login_answer()
{
    // The 64 header bytes start as zeros, so the header fields not set here read as 0 and the body
    // begins at offset 64.
    std::vector<uint8_t> b(64, 0);
    b[4] = 163;
    b[29] = 1;
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    for (const char* t : {"ZQSVR01", "SALES", "127.0.0.1", "2026-12-16 17:00:00"})
        text32(b, t);
    put32(b, 2);
    put32(b, 9);
    put32(b, 7);
    text32(b, "SYSDBA");
    text32(b, "ZQDB");
    b.insert(b.end(), 8, 0);
    b.push_back(0);
    // These five formats carry a one-byte length, unlike text32. The lengths are 10, 10, 25, 0 and
    // 0, so an empty format still takes one byte.
    for (const std::string f : {"YYYY-MM-DD", "HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS.FF6", "", ""}) {
        b.push_back(static_cast<uint8_t>(f.size()));
        b.insert(b.end(), f.begin(), f.end());
    }
    b.push_back(0);
    b.push_back(0);
    put32(b, 1);
    put32(b, 4);
    put32(b, 0);
    b.push_back('.');
    b.push_back(',');
    b.push_back(1);
    b.push_back(0);
    put32(b, 2);
    text32(b, "7.1.6.48");
    // The body length is known only once every item is appended, so it is filled in last: 259
    // bytes in all less the header give 195.
    const auto body = static_cast<uint32_t>(b.size() - 64);
    std::memcpy(&b[6], &body, 4);
    return b;
}

/* The reference: the same bytes copied into one buffer. */
void copy_bench(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> dst(bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        // Without these two barriers the compiler could drop a copy whose result is not read.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Takes total_len contiguous bytes from send_area, so it suits only a request that lies there in
// one piece.
std::vector<uint8_t> request_of(const msgbuf* buf)
{
    return std::vector<uint8_t>(buf->send_area, buf->send_area + buf->total_len);
}

void BM_StartupWrite(benchmark::State& state)
{
    Session s;
    for (auto _ : state) {
        if (zpi_req_startup(s.con.get(), s.buf.get(), 0) != 0)
            state.SkipWithError("STARTUP not written");
        benchmark::DoNotOptimize(s.buf->total_len);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.buf->total_len));
}
BENCHMARK(BM_StartupWrite);

void BM_StartupMemcpy(benchmark::State& state)
{
    Session s;
    zpi_req_startup(s.con.get(), s.buf.get(), 0);
    copy_bench(state, request_of(s.buf.get()));
}
BENCHMARK(BM_StartupMemcpy);

/* Argument: 0 plain fields, 1 under login suite 1. */
void BM_LoginWrite(benchmark::State& state)
{
    Session s;
    if (state.range(0) != 0) {
        // The key is in place before the timed loop. Byte i is i * 7 + 1 cut to eight bits: 1, 8,
        // 15, and 4 for i = 37, where the sum is 260.
        for (int i = 0; i < 64; ++i)
            s.port.port.session_key[i] = static_cast<uint8_t>(i * 7 + 1);
        s.port.port.startup_flag = 1;
        s.svr.key.login_cipher_suite = 1;
    }
    for (auto _ : state) {
        if (zpi_req_login(s.con.get(), s.buf.get(), nullptr, 0) != 0)
            state.SkipWithError("LOGIN not written");
        benchmark::DoNotOptimize(s.buf->total_len);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.buf->total_len));
}
BENCHMARK(BM_LoginWrite)->Arg(0)->Arg(1);

// Copies the plain request, so it is the reference for argument 0 of BM_LoginWrite.
void BM_LoginMemcpy(benchmark::State& state)
{
    Session s;
    zpi_req_login(s.con.get(), s.buf.get(), nullptr, 0);
    copy_bench(state, request_of(s.buf.get()));
}
BENCHMARK(BM_LoginMemcpy);

void BM_LoginAnswerRead(benchmark::State& state)
{
    Session s;
    // Must match the layout that login_answer builds.
    s.con->sess_info.svr_version = 21;
    const std::vector<uint8_t> ans = login_answer();
    std::memcpy(s.buf->recv_area, ans.data(), ans.size());
    s.buf->recv_len = static_cast<uint32_t>(ans.size());
    s.buf->svr_index = 0;
    for (auto _ : state) {
        // Reading starts only if validation passed. The answer is not copied in again between
        // passes, so both calls must leave the received bytes as they found them.
        if (zpi_validate_login(s.buf.get(), s.con.get()) != ZPI_MSG_VALID ||
            zpi_resp_login(s.con.get(), s.buf.get()) != 0)
            state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(s.svr.key.cur_schema);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ans.size()));
}
BENCHMARK(BM_LoginAnswerRead);

void BM_LoginAnswerMemcpy(benchmark::State& state) { copy_bench(state, login_answer()); }
BENCHMARK(BM_LoginAnswerMemcpy);

}  // namespace
