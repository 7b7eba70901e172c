/* Long values read from the SQLite-running test peer beside libpq reading
   the same bytea from PostgreSQL (ZIZ_BENCH_PG_CONNINFO): a BLOB of 64 KiB
   and of 1 MiB read whole by READ pieces through a locator and by GET
   DATA pieces, and 1,000 small BLOBs brought by one GET DATA ARRAY; libpq
   reads each value (or the 1,000 rows) by one query in binary form. Values
   of 1 KiB to 64 MiB are read by READ pieces beside the same bytes sent
   raw over a loopback TCP connection, asked for by an 8-byte request.
   Every value read is copied out and checked once against the bytes
   stored. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pg_connect.h"
#include "client/zpi_con.h"
#include "client/zpi_lob_rs.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "peer_login.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_lob.h"
#include "temp_dir.h"
#include <zizorevu/zpi.h>

namespace {

using LobBytes = std::vector<uint8_t>;

// Stores generated byte patterns in an SQLite file and in PostgreSQL, reads them back by several
// routes and times the reads. One LobSession is built at first use and shared by the benchmarks
// that talk to the peer; its data file is filled before the peer is started on it. A request
// passes through LobSession::exchange, which borrows a connection buffer for one round trip.
// Nothing looks a value up first: lob_ids builds its address from row and table numbers, so these
// must agree with the order in which fill creates tables and rows.
constexpr char kLobUser[] = "BENCH";
constexpr char kLobPassword[] = "Bench#2026";
/* Rows 1 and 2 of table big hold the two large values. */
constexpr int64_t kLobSizes[] = {64 * 1024, 1024 * 1024};
constexpr int kLobSmallRows = 1000;
constexpr size_t kLobSmallLen = 32;
/* Where the peer finds a value: the column's number in its table and the
   table's row in the schema (big is made first, small second). */
constexpr uint16_t kLobBlobCid = 1;
constexpr uint32_t kLobBigTable = 1;
constexpr uint32_t kLobSmallTable = 2;
/* Table sweep, made third, holds one value of each of these sizes. */
constexpr uint32_t kLobSweepTable = 3;
// Row numbers are the index plus one. The sweep benchmarks run over indexes 0 to 4, so a size
// added here needs their ranges widened.
constexpr int64_t kLobSweep[] = {1024, 16 * 1024, 256 * 1024, 4 * 1024 * 1024, 64 * 1024 * 1024};

// The pattern repeats every 251 bytes, a prime, so a piece copied to a place wrong by a power of
// two does not match. With seed 0 it runs 0, 7, 14 and at index 36 gives 252 % 251 = 1.
LobBytes lob_value(size_t n, uint8_t seed)
{
    LobBytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
    return b;
}

/* The peer on its own data file with both tables filled, a login and one
   statement. */
struct LobSession {
    // Members are destroyed in reverse order, so the login goes before the directory that holds
    // its data file.
    ziz_test::TempDir dir;
    std::unique_ptr<ziz_bench::PeerLogin> login;
    std::string error;
    LobSession()
    {
        // A failure leaves login null and the reason in error. The constructor does not throw for
        // it; ready passes the reason to each benchmark that asks.
        if (!fill()) {
            error = "the data file could not be made";
            return;
        }
        ziz_peer::Script script;
        if (!ziz_peer::apply_option("sql_db=" + dir.file("data.db"), &script, &error))
            return;
        login = std::make_unique<ziz_bench::PeerLogin>(std::move(script), kLobUser, kLobPassword);
        error = login->error;
    }
    bool fill()
    {
        // ok carries the first failure through to the end: later steps are skipped, while finalize
        // and close still run and accept a null handle. The page size has to be set before the
        // first table is created, as it does not change afterwards without a rebuild. The BEGIN
        // closing that batch puts the inserts into one transaction, so SQLite does not sync the
        // file for each row.
        sqlite3* db = nullptr;
        /* Large pages: the peer opens a value afresh for each piece, and
           SQLite walks its overflow chain to the piece page by page. */
        bool ok = sqlite3_open(dir.file("data.db").c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db,
                               "PRAGMA page_size = 65536;"
                               "CREATE TABLE big(id INTEGER, b BLOB);"
                               "CREATE TABLE small(id INTEGER, b BLOB);"
                               "CREATE TABLE sweep(id INTEGER, b BLOB); BEGIN",
                               nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO big VALUES(?1, ?2)", -1, &st, nullptr) == SQLITE_OK;
        for (size_t i = 0; ok && i < std::size(kLobSizes); i++) {
            const LobBytes v = lob_value(static_cast<size_t>(kLobSizes[i]), 0);
            // id is an ordinary column. SQLite numbers the rows of a new table from 1 by itself,
            // so its rowid, which lob_ids relies on, comes out equal to id.
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(i + 1));
            // SQLITE_TRANSIENT has SQLite take its own copy, as v lives only until the end of this
            // pass.
            sqlite3_bind_blob(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            // Without the reset the statement could not be bound again for the next row.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // If ok is already false the next prepare is skipped, and the finalize after it would
        // otherwise free the same statement a second time.
        st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO small VALUES(?1, ?2)", -1, &st, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < kLobSmallRows; i++) {
            // The seed is cut to a byte, so row 257 (i = 256) holds the same bytes as row 1.
            // lob_get_array and lob_pg apply the same cast.
            const LobBytes v = lob_value(kLobSmallLen, static_cast<uint8_t>(i));
            sqlite3_bind_int64(st, 1, i + 1);
            sqlite3_bind_blob(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO sweep VALUES(?1, ?2)", -1, &st, nullptr) == SQLITE_OK;
        for (size_t i = 0; ok && i < std::size(kLobSweep); i++) {
            const LobBytes v = lob_value(static_cast<size_t>(kLobSweep[i]), 0);
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(i + 1));
            sqlite3_bind_blob(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // After a failure the COMMIT is skipped, and closing the connection rolls the open
        // transaction back.
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    // con and st go through login, so they may be called only after ready has returned true.
    zpi_con* con() const { return static_cast<zpi_con*>(login->con); }
    zpi_stmt* st() const { return static_cast<zpi_stmt*>(login->stmt); }
    bool ready(benchmark::State& state)
    {
        // login is null when the file or the peer's option failed, and the statement is null when
        // the login did. A caller has to return on false, before it touches the session.
        if (login != nullptr && login->stmt != nullptr)
            return true;
        state.SkipWithError(error.c_str());
        return false;
    }
    /* One exchange: the writer's result, else the round trip's, else the
       reader's. */
    template <typename Req, typename Resp>
    int32_t exchange(Req req, Resp resp)
    {
        // There is no early return below, so the buffer goes back to the connection whichever step
        // fails.
        msgbuf* buf = zpi_alloc_con_msgbuf(con());
        int32_t rc = req(buf);
        // 70000 is the writer's word that the request is ready to send. Any other result ends the
        // exchange with nothing sent, which is why writers that return 0 for success are wrapped
        // to give 70000.
        if (rc == 70000) {
            buf->svr_index = 0;
            rc = zpi_msg(con(), buf);
            // Only a negative result of the round trip keeps the reader from running; a positive
            // one still leads to it.
            if (rc >= 0)
                rc = resp(buf);
        }
        zpi_release_con_msgbuf(con(), buf);
        return rc;
    }
};

LobSession& lob_session()
{
    static LobSession s;
    return s;
}

/* The ids of a value as the peer's images give them. */
void lob_ids(zpi_lob_info* i, int64_t rowid, uint32_t table)
{
    i->is_null = 0;
    i->storage = 2;
    i->lob_id = rowid;
    i->table_id = static_cast<int32_t>(table);
    i->column_id = kLobBlobCid;
    // The head address carries numbers the peer looks up: the column number stands in the file
    // field and the table number in the page field.
    i->head_addr_file = kLobBlobCid;
    i->head_addr_page_hi = 0;
    i->head_addr_page = table;
    memset(i->row_id, 0, sizeof i->row_id);
    // The low six bytes of the rowid go into row_id[6] to row_id[11], highest first. Rowid 258
    // gives row_id[10] = 1 and row_id[11] = 2, and the other bytes stay zero.
    for (int k = 0; k < 6; k++)
        i->row_id[11 - k] = static_cast<uint8_t>(static_cast<uint64_t>(rowid) >> (8 * k));
}

/* A whole value by READ pieces through a locator into out; its length, or
   -1. */
int64_t lob_read_pieces(LobSession& s, zpi_lob_locator* loc, uint8_t* out, size_t cap)
{
    int64_t offset = 0;
    size_t got = 0;
    for (;;) {
        int32_t trailing = 0;
        const int32_t rc = s.exchange([&](msgbuf* b) { return zpi_req_read_lob(loc, b, offset, 0); },
                                      [&](msgbuf* b) { return zpi_resp_read_lob(loc, b, &trailing); });
        // The end of the value can show itself in two ways: as this result, which adds nothing, or
        // as last_piece on the final piece, which saves a further round trip.
        if (rc == MSG_LOB_NO_DATA)
            break;
        if (rc != 0)
            return -1;
        const zpi_lob_info& i = loc->info;
        const auto n = static_cast<size_t>(i.data_len);
        // got never exceeds cap, so cap - got cannot wrap. A negative length turns into a huge n
        // above, but it is refused here before the copy.
        if (i.data_len < 0 || n > cap - got)
            return -1;
        memcpy(out + got, i.data, n);
        got += n;
        // The next request starts where the answer says to continue, not at the count of bytes
        // copied so far.
        offset = loc->cont_pos;
        if (i.last_piece)
            break;
    }
    return static_cast<int64_t>(got);
}

/* Reads the value of a table's row by READ pieces, checked once, then
   timed. */
void lob_read_value(benchmark::State& state, int64_t row, uint32_t table, size_t size)
{
    LobSession& s = lob_session();
    if (!s.ready(state))
        return;
    zpi_lob_locator loc{};
    zpi_init_lob(s.con(), &loc);
    // The locator is marked filled and given its ids by hand, in place of one that a fetched row
    // would supply.
    loc.filled = 1;
    loc.svr_idx = 0;
    lob_ids(&loc.info, row, table);
    LobBytes out(size);
    // This first read is untimed and compares the contents. The timed reads compare the length
    // alone, so the cost of checking the bytes stays out of the figures.
    if (lob_read_pieces(s, &loc, out.data(), out.size()) != static_cast<int64_t>(size) ||
        out != lob_value(size, 0)) {
        state.SkipWithError("the value read is not the value stored");
    } else {
        for (auto _ : state) {
            if (lob_read_pieces(s, &loc, out.data(), out.size()) != static_cast<int64_t>(size)) {
                state.SkipWithError("a read failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Reached after success and after failure alike, since nothing returns once the locator has
    // been initialised.
    zpi_diag_clear(&loc.diag);
    zpi_deinit_diag(&loc.diag);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_LobReadPieces(benchmark::State& state)
{
    // The argument is the row number: 1 selects 64 KiB and 2 selects 1 MiB.
    const int64_t row = state.range(0);
    lob_read_value(state, row, kLobBigTable, static_cast<size_t>(kLobSizes[row - 1]));
}
// Real time is used because a read mostly consists of waiting for answers, which this thread's CPU
// time would leave out.
BENCHMARK(BM_LobReadPieces)->DenseRange(1, 2)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* A value of the sweep by READ pieces through a locator. */
void BM_LobReadSweep(benchmark::State& state)
{
    const int64_t row = state.range(0) + 1;
    lob_read_value(state, row, kLobSweepTable, static_cast<size_t>(kLobSweep[row - 1]));
}
BENCHMARK(BM_LobReadSweep)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* The floor under a LOB read: a loopback TCP server thread that answers
   each 8-byte request (a byte count) with that many bytes of the value. */
class RawServer {
public:
    // The server thread reads the value through this pointer, so the value must outlive the
    // object. On a failure the constructor stops early and ready returns false.
    explicit RawServer(const LobBytes* value) : value_(value)
    {
        int lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so bind picks a free one; getsockname writes it back into a,
        // and connect below uses it.
        socklen_t len = sizeof a;
        if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0 ||
            getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (lfd >= 0)
                close(lfd);
            return;
        }
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // One thread can connect and then accept, because the kernel completes the connection in
        // the listen queue before accept is called.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
        const int peer = fd_ >= 0 ? accept(lfd, nullptr, nullptr) : -1;
        close(lfd);
        if (peer < 0)
            return;
        server_ = std::thread([this, peer] {
            uint64_t n = 0;
            // The count travels in the machine's own byte order, as both ends are in this process.
            // The loop ends when the client closes its socket or asks for more bytes than the
            // value has.
            while (read_all(peer, reinterpret_cast<uint8_t*>(&n), sizeof n) && n <= value_->size()) {
                size_t sent = 0;
                while (sent < n) {
                    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
                    // closed connection into an error return, where SIGPIPE would end the process.
                    const ssize_t k = send(peer, value_->data() + sent, n - sent, MSG_NOSIGNAL);
                    if (k <= 0)
                        break;
                    sent += static_cast<size_t>(k);
                }
            }
            close(peer);
        });
    }
    ~RawServer()
    {
        // Closing the client's end comes first: it makes the server's recv return 0 and lets the
        // thread finish. Joining before that would wait forever.
        if (fd_ >= 0)
            close(fd_);
        if (server_.joinable())
            server_.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    bool ready() const { return fd_ >= 0 && server_.joinable(); }
    /* One request for n bytes and its answer into out. */
    bool get(uint64_t n, uint8_t* out) const
    {
        // out needs room for n bytes, and n must not exceed the value's size, or the server closes
        // the connection and the read returns false.
        return send(fd_, &n, sizeof n, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof n) && read_all(fd_, out, n);
    }

private:
    static bool read_all(int fd, uint8_t* out, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            // A stream has no message boundaries, so one recv may bring fewer bytes than asked
            // for. Zero means the other side has closed, and counts as a failure since bytes are
            // still due.
            const ssize_t k = recv(fd, out + got, n - got, 0);
            if (k <= 0)
                return false;
            got += static_cast<size_t>(k);
        }
        return true;
    }
    const LobBytes* value_;
    int fd_ = -1;
    std::thread server_;
};

void BM_RawSendRecvSweep(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(kLobSweep[state.range(0)]);
    // Declared ahead of server, so it is destroyed after it and stays valid until the thread has
    // been joined.
    const LobBytes value = lob_value(size, 0);
    RawServer server(&value);
    if (!server.ready()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    LobBytes out(size);
    if (!server.get(size, out.data()) || out != value) {
        state.SkipWithError("the bytes received are not the bytes sent");
        return;
    }
    for (auto _ : state) {
        if (!server.get(size, out.data())) {
            state.SkipWithError("a receive failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_RawSendRecvSweep)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* A whole value by GET DATA pieces, each continuing from the ids of the
   previous answer; its length, or -1. */
int64_t lob_get_data_pieces(LobSession& s, int64_t row, uint8_t* out, size_t cap)
{
    zpi_lob_info info{};
    lob_ids(&info, row, kLobBigTable);
    info.cur_addr_file = info.head_addr_page_hi;
    info.cur_addr_page = info.head_addr_page;
    size_t got = 0;
    // info starts zeroed, so at least one request is sent; the reader sets last_piece from the
    // answer.
    while (!info.last_piece) {
        uint32_t n = 0;
        const int32_t rc = s.exchange(
            [&](msgbuf* b) {
                return zpi_req_get_data(b, &info, s.st(), 0, MSG_GET_DATA_PIECE) == 0 ? 70000 : -1;
            },
            [&](msgbuf* b) {
                // The reader gets only the room left in out, so later pieces cannot run past cap.
                return zpi_resp_get_data(&s.st()->diag, &info, b, out + got,
                                         static_cast<uint32_t>(cap - got), &n, &s.con()->cnvt_info);
            });
        if (rc != 0)
            return -1;
        got += n;
    }
    return static_cast<int64_t>(got);
}

void BM_GetDataPieces(benchmark::State& state)
{
    LobSession& s = lob_session();
    if (!s.ready(state))
        return;
    const int64_t row = state.range(0);
    const size_t size = static_cast<size_t>(kLobSizes[row - 1]);
    LobBytes out(size);
    if (lob_get_data_pieces(s, row, out.data(), out.size()) != static_cast<int64_t>(size) ||
        out != lob_value(size, 0)) {
        state.SkipWithError("the value read is not the value stored");
        return;
    }
    for (auto _ : state) {
        if (lob_get_data_pieces(s, row, out.data(), out.size()) != static_cast<int64_t>(size)) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_GetDataPieces)->DenseRange(1, 2)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* The 1,000 small values by one GET DATA ARRAY; false when any is not
   the value stored (checked only when check is set). */
bool lob_get_array(LobSession& s, const std::vector<zpi_lob_ref>& refs, LobBytes* out, bool check)
{
    zpi_lob_rs rs;
    zpi_init_lob_rs(&rs);
    // 1,000 values of 32 bytes are 32000 bytes; the division gives 31 and the sum 33 KiB, or 33792
    // bytes. The added 2 makes up for the fraction lost in the division and leaves something over.
    const uint32_t kib = static_cast<uint32_t>(refs.size() * kLobSmallLen / 1024 + 2);
    const int32_t rc = s.exchange(
        [&](msgbuf* b) {
            // The count is sent as 16 bits, so refs may hold at most 65535 entries.
            return zpi_req_get_data_arr(b, static_cast<uint16_t>(refs.size()), refs.data(), s.st(), kib) == 0
                       ? 70000
                       : -1;
        },
        [&](msgbuf* b) {
            return zpi_resp_get_data_arr(b, s.st(), static_cast<uint16_t>(refs.size()), refs.data(), &rs);
        });
    // A short answer counts as a failure, so the loop below covers the whole of out or nothing is
    // reported as read.
    bool ok = rc == 0 && rs.n_elmts == refs.size();
    for (uint32_t i = 0; ok && i < rs.n_elmts; i++) {
        const auto& e = rs.elmts[i];
        // The length is tested before the copy, which takes a fixed 32 bytes into slot i; i = 3
        // goes to offset 96.
        ok = e.data_len == kLobSmallLen;
        if (ok)
            memcpy(out->data() + i * kLobSmallLen, e.data, kLobSmallLen);
        if (ok && check)
            ok = LobBytes(e.data, e.data + e.data_len) == lob_value(kLobSmallLen, static_cast<uint8_t>(i));
    }
    // Frees the elements on success and failure, which is why the values are copied out above.
    zpi_free_lob_rs_elmts(&rs);
    return ok;
}

void BM_GetDataArray1000(benchmark::State& state)
{
    LobSession& s = lob_session();
    if (!s.ready(state))
        return;
    std::vector<zpi_lob_ref> refs(kLobSmallRows);
    for (int i = 0; i < kLobSmallRows; i++) {
        zpi_lob_info li{};
        lob_ids(&li, i + 1, kLobSmallTable);
        refs[static_cast<size_t>(i)] =
            zpi_lob_ref{i, 2, 0, li.table_id, li.column_id, li.lob_id, -1,
                        li.head_addr_file, li.head_addr_page_hi, li.head_addr_page};
    }
    LobBytes out(kLobSmallRows * kLobSmallLen);
    // The contents are compared in this untimed call only; in the loop, check is false and spares
    // building 1,000 expected values per pass.
    if (!lob_get_array(s, refs, &out, true)) {
        state.SkipWithError("the values read are not the values stored");
        return;
    }
    for (auto _ : state) {
        if (!lob_get_array(s, refs, &out, false)) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLobSmallRows);
}
BENCHMARK(BM_GetDataArray1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* PostgreSQL with the same values as bytea, or null with the benchmark
   skipped. */
PGconn* lob_pg(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return nullptr;
    }
    // Without this the server would send a notice when the DROP below finds no tables. The DROP
    // itself clears tables left by an earlier run.
    PQclear(PQexec(pg, "SET client_min_messages = warning"));
    PQclear(PQexec(pg, "DROP TABLE IF EXISTS zq_lob_big, zq_lob_small"));
    PQclear(PQexec(pg, "CREATE TABLE zq_lob_big(id int, b bytea); CREATE TABLE zq_lob_small(id int, b bytea)"));
    // The id goes as text and the value in binary. A binary parameter needs its length, since the
    // bytes may contain zeros; for the text one the length is ignored.
    auto insert = [&](const char* sql, int id, const LobBytes& v) {
        const std::string ids = std::to_string(id);
        const char* values[2] = {ids.c_str(), reinterpret_cast<const char*>(v.data())};
        const int lens[2] = {0, static_cast<int>(v.size())};
        const int formats[2] = {0, 1};
        PQclear(PQexecParams(pg, sql, 2, nullptr, values, lens, formats, 0));
    };
    PQclear(PQexec(pg, "BEGIN"));
    for (size_t i = 0; i < std::size(kLobSizes); i++)
        insert("INSERT INTO zq_lob_big VALUES($1, $2)", static_cast<int>(i + 1),
               lob_value(static_cast<size_t>(kLobSizes[i]), 0));
    for (int i = 0; i < kLobSmallRows; i++)
        insert("INSERT INTO zq_lob_small VALUES($1, $2)", i + 1,
               lob_value(kLobSmallLen, static_cast<uint8_t>(i)));
    PQclear(PQexec(pg, "COMMIT"));
    // The caller owns the connection and hands it to lob_pg_drop, which removes the tables and
    // closes it.
    return pg;
}

void lob_pg_drop(PGconn* pg)
{
    PQclear(PQexec(pg, "DROP TABLE zq_lob_big, zq_lob_small"));
    PQfinish(pg);
}

void BM_PqByteaRead(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count. The
    // tables are made anew each time, outside the timed loop.
    PGconn* pg = lob_pg(state);
    if (pg == nullptr)
        return;
    const int64_t row = state.range(0);
    const size_t size = static_cast<size_t>(kLobSizes[row - 1]);
    const std::string id = std::to_string(row);
    const char* values[1] = {id.c_str()};
    LobBytes out(size);
    bool checked = false;
    for (auto _ : state) {
        // The final 1 asks for the result in binary, so the bytes arrive as stored and not as
        // escaped text.
        PGresult* r = PQexecParams(pg, "SELECT b FROM zq_lob_big WHERE id = $1", 1, nullptr, values,
                                   nullptr, nullptr, 1);
        // The length is checked before the fixed-size copy. Failures leave by break and not by
        // return, so the tables are still dropped and the connection closed.
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1 ||
            static_cast<size_t>(PQgetlength(r, 0, 0)) != size) {
            PQclear(r);
            state.SkipWithError("the query failed");
            break;
        }
        // The copy into out is part of the timed work, as it is in the peer's reads, and it has to
        // come before PQclear frees the result.
        memcpy(out.data(), PQgetvalue(r, 0, 0), size);
        PQclear(r);
        // The contents are compared in the first iteration only.
        if (!checked) {
            checked = true;
            if (out != lob_value(size, 0)) {
                state.SkipWithError("the value read is not the value stored");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    lob_pg_drop(pg);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_PqByteaRead)->DenseRange(1, 2)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PqByteaRows1000(benchmark::State& state)
{
    PGconn* pg = lob_pg(state);
    if (pg == nullptr)
        return;
    LobBytes out(kLobSmallRows * kLobSmallLen);
    for (auto _ : state) {
        // ORDER BY puts the row with id i + 1 at result index i, so the values land in out in the
        // same order as in lob_get_array.
        PGresult* r = PQexecParams(pg, "SELECT b FROM zq_lob_small ORDER BY id", 0, nullptr, nullptr,
                                   nullptr, nullptr, 1);
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != kLobSmallRows) {
            PQclear(r);
            state.SkipWithError("the query failed");
            break;
        }
        for (int i = 0; i < kLobSmallRows; i++) {
            if (static_cast<size_t>(PQgetlength(r, i, 0)) != kLobSmallLen) {
                state.SkipWithError("a value has the wrong length");
                break;
            }
            memcpy(out.data() + static_cast<size_t>(i) * kLobSmallLen, PQgetvalue(r, i, 0), kLobSmallLen);
        }
        PQclear(r);
        benchmark::DoNotOptimize(out.data());
    }
    lob_pg_drop(pg);
    state.SetItemsProcessed(state.iterations() * kLobSmallRows);
}
BENCHMARK(BM_PqByteaRows1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
