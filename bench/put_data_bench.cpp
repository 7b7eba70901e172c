/* A BLOB of 1 to 64 MiB handed over at execution in 1 MiB pieces
   (zpi_put_data; beyond 10 MiB the pieces stream to the SQLite-running
   test peer by PUT DATA 2), beside the floor of sending the same bytes
   raw over a loopback TCP socket to a reader that discards them, and
   beside libpq writing them into a PostgreSQL large object by lo_write in
   the same pieces (ZIZ_BENCH_PG_CONNINFO). The value the peer stored is
   checked once against the bytes put. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pg_connect.h"
#include "peer_login.h"
#include "temp_dir.h"
#include <zizorevu/zpi.h>

namespace {

constexpr char kPutUser[] = "BENCH";
constexpr char kPutPassword[] = "Bench#2026";
constexpr size_t kPutPiece = 1 << 20;

std::vector<uint8_t> put_value(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 13 + 5) % 251);
    return b;
}

struct PutSession {
    ziz_test::TempDir dir;
    std::unique_ptr<ziz_bench::PeerLogin> login;
    std::string error;
    PutSession()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(dir.file("data.db").c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "CREATE TABLE big(id INTEGER, b BLOB)", nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = "the data file could not be made";
            sqlite3_close(db);
            return;
        }
        sqlite3_close(db);
        ziz_peer::Script script;
        if (!ziz_peer::apply_option("sql_db=" + dir.file("data.db"), &script, &error))
            return;
        login = std::make_unique<ziz_bench::PeerLogin>(std::move(script), kPutUser, kPutPassword);
        error = login->error;
    }
    bool ready(benchmark::State& state)
    {
        if (login != nullptr && login->stmt != nullptr)
            return true;
        state.SkipWithError(error.c_str());
        return false;
    }
    /* One INSERT whose BLOB comes at execution in pieces: true when it
       was stored. */
    bool put(const std::vector<uint8_t>& v)
    {
        zhstmt st = login->stmt;
        char sql[] = "INSERT INTO big(id, b) VALUES(1, ?)";
        if (zpi_prepare(st, sql) != ZSQL_SUCCESS)
            return false;
        slength ind = -2;
        uint8_t tag = 0;
        if (zpi_bind_param(st, 1, ZSQL_PARAM_INPUT, ZSQL_C_BINARY, ZSQL_VARBINARY, 0, 0, &tag, 0, &ind) != 0 ||
            zpi_exec(st) != ZSQL_NEED_DATA || zpi_param_data(st, nullptr) != ZSQL_NEED_DATA)
            return false;
        for (size_t off = 0; off < v.size(); off += kPutPiece) {
            const size_t n = v.size() - off < kPutPiece ? v.size() - off : kPutPiece;
            if (zpi_put_data(st, const_cast<uint8_t*>(v.data() + off), static_cast<slength>(n)) != 0)
                return false;
        }
        return zpi_param_data(st, nullptr) == ZSQL_SUCCESS;
    }
    bool clear()
    {
        char sql[] = "DELETE FROM big";
        return zpi_exec_direct(login->stmt, sql) == ZSQL_SUCCESS;
    }
    bool stored_is(const std::vector<uint8_t>& v)
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* q = nullptr;
        bool same = false;
        if (sqlite3_open(dir.file("data.db").c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT b FROM big", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW) {
            same = static_cast<size_t>(sqlite3_column_bytes(q, 0)) == v.size() &&
                   std::memcmp(sqlite3_column_blob(q, 0), v.data(), v.size()) == 0;
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return same;
    }
};

PutSession& put_session()
{
    static PutSession s;
    return s;
}

void BM_PutData(benchmark::State& state)
{
    PutSession& s = put_session();
    if (!s.ready(state))
        return;
    const std::vector<uint8_t> v = put_value(static_cast<size_t>(state.range(0)) << 20);
    if (!s.clear() || !s.put(v) || !s.stored_is(v)) {
        state.SkipWithError("the value stored is not the value put");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool cleared = s.clear();
        state.ResumeTiming();
        if (!cleared || !s.put(v)) {
            state.SkipWithError("a put failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_PutData)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The bytes sent over loopback TCP to a thread that reads them all and
   answers one byte. */
void BM_RawSend(benchmark::State& state)
{
    const std::vector<uint8_t> v = put_value(static_cast<size_t>(state.range(0)) << 20);
    const int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (lsn < 0 || bind(lsn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lsn, 1) != 0 ||
        getsockname(lsn, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    const int out = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    const int in = accept(lsn, nullptr, nullptr);
    const size_t total = v.size();
    std::thread sink([in, total, &state]() {
        std::vector<uint8_t> buf(kPutPiece);
        for (;;) {
            size_t got = 0;
            while (got < total) {
                const ssize_t n = read(in, buf.data(), buf.size());
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
            const uint8_t ack = 1;
            if (write(in, &ack, 1) != 1)
                return;
        }
        (void)state;
    });
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < total) {
            const ssize_t n = write(out, v.data() + sent, total - sent);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        uint8_t ack = 0;
        if (sent != total || read(out, &ack, 1) != 1) {
            state.SkipWithError("the send failed");
            break;
        }
    }
    close(out);
    sink.join();
    close(in);
    close(lsn);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_RawSend)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

/* libpq: a new large object written by lo_write in 1 MiB pieces within
   one transaction, committed; the object is removed outside the timing. */
void BM_PqLoWrite(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return;
    }
    const std::vector<uint8_t> v = put_value(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        PQclear(PQexec(pg, "BEGIN"));
        const Oid oid = lo_creat(pg, INV_READ | INV_WRITE);
        const int fd = lo_open(pg, oid, INV_WRITE);
        bool ok = oid != InvalidOid && fd >= 0;
        for (size_t off = 0; ok && off < v.size(); off += kPutPiece) {
            const size_t n = v.size() - off < kPutPiece ? v.size() - off : kPutPiece;
            ok = lo_write(pg, fd, reinterpret_cast<const char*>(v.data() + off), n) == static_cast<int>(n);
        }
        ok = ok && lo_close(pg, fd) == 0;
        PQclear(PQexec(pg, "COMMIT"));
        state.PauseTiming();
        lo_unlink(pg, oid);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("lo_write failed");
            break;
        }
    }
    PQfinish(pg);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_PqLoWrite)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
