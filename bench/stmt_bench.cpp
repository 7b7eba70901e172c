/* Statement records and row storage beside their plain references: the
   decoding of row-buffer rows beside a memcpy of the body and a bare walk
   of the row lengths; record 2,048 of a chained descriptor beside a flat
   array; 10,000 parameter rows staged in the conversion row buffer (and
   flushed into a message) beside a memcpy into one buffer; and 10,000
   rows fetched from the test peer, as row-buffer rows and as column
   batches, beside libpq's PQexec of the same rows from PostgreSQL
   (ZIZ_BENCH_PG_CONNINFO); execute requests of 1 to 10^6 rows by 1 to 100
   columns beside a memcpy of the request's bytes. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pg_connect.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_login.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "protocol/msg_write.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "batch/bdta_col.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_exec_req.h"
#include "statement/zpi_rowbuf.h"
#include <zizorevu/zpi.h>

namespace {

constexpr int kRows = 1000;
constexpr uint16_t kCols = 4;

/* kRows walked rows of four short values, protocol 21. */
std::vector<uint8_t> walked_rows()
{
    std::vector<uint8_t> body;
    for (int r = 0; r < kRows; r++) {
        body.insert(body.end(), 14 + 2 * kCols, 0);
        for (uint16_t c = 0; c < kCols; c++) {
            const std::string v = "v" + std::to_string(r * 10 + c);
            body.push_back(static_cast<uint8_t>(v.size()));
            body.push_back(0);
            body.insert(body.end(), v.begin(), v.end());
        }
    }
    return body;
}

struct Local {
    zpi_env env{};
    zpi_con con{};
    Local()
    {
        env.lang_id = 2;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        con.sess_info.svr_version = 21;
        primary.key.svr_version_no = 0x07010281;
    }
    /* The server record an execute request reads its command from; set
       only while a request is written. */
    zpi_con_svr primary{};
};

Local& local()
{
    static Local l;
    return l;
}

void BM_RowbufDecode(benchmark::State& state)
{
    std::vector<uint8_t> body = walked_rows();
    zpi_rowbuf_rs rb{};
    rb.body = body.data();
    rb.body_len = static_cast<uint32_t>(body.size());
    for (auto _ : state) {
        if (zpi_get_rowbuf_rec_arr(&local().con, &rb, kRows, kCols) != 70000)
            state.SkipWithError("rows refused");
        benchmark::DoNotOptimize(rb.lengths[kRows - 1][kCols - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowbufDecode);

void BM_RowbufMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> body = walked_rows();
    std::vector<uint8_t> copy(body.size());
    for (auto _ : state) {
        memcpy(copy.data(), body.data(), body.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowbufMemcpy);

void BM_RowbufLengthWalk(benchmark::State& state)
{
    const std::vector<uint8_t> body = walked_rows();
    for (auto _ : state) {
        uint64_t pos = 0;
        for (int r = 0; r < kRows; r++)
            pos += zpi_get_nth_rec_len_ex(21, body.data() + pos, body.size() - pos, kCols);
        benchmark::DoNotOptimize(pos);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowbufLengthWalk);

/* Every record of a descriptor of 2,048 grown one column at a time, as
   binding column after column grows it. */
void BM_Record2048Chained(benchmark::State& state)
{
    zpi_stmt* stmt = zpi_alloc_stmt_low(&local().con);
    for (int32_t n = 1; n <= 2048; n++)
        zpi_set_desc_count(&stmt->ipd, n);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint32_t n = 1; n <= 2048; n++)
            sum += zpi_desc_ipd_rec(&stmt->ipd, n)->desc_type.concise_type;
        benchmark::DoNotOptimize(sum);
    }
    zpi_clear_stmt_rt_info(stmt);
    zpi_free_stmt_low(stmt);
}
BENCHMARK(BM_Record2048Chained);

void BM_Record2048Flat(benchmark::State& state)
{
    std::vector<zpi_ipd_rec> recs(2048);
    for (auto _ : state) {
        int64_t sum = 0;
        for (const zpi_ipd_rec& r : recs)
            sum += r.desc_type.concise_type;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Record2048Flat);

constexpr int kStaged = 10000;

void BM_StageRowsRowbuf(benchmark::State& state)
{
    zpi_stmt* stmt = zpi_alloc_stmt_low(&local().con);
    auto msg = std::make_unique<msgbuf>();
    msgbuf_init(msg.get(), MSGBUF_ORIGIN_SPARE);
    zpi_alloc_cnvt_rowbuf(stmt);
    const uint8_t value[6] = {4, 0, 1, 2, 3, 4};
    for (auto _ : state) {
        msgbuf_reset(msg.get());
        for (int r = 0; r < kStaged; r++) {
            zpi_set_cnvt_rowbuf_row_off(stmt->rowbuf);
            zpi_cnvt_rowbuf_make_room(stmt, msg.get());
            uint32_t free_bytes = 0;
            memcpy(zpi_get_cnvt_rowbuf(stmt->rowbuf, &free_bytes), value, sizeof value);
            zpi_add_cnvt_rowbuf(stmt->rowbuf, sizeof value);
        }
        zpi_set_cnvt_rowbuf_row_off(stmt->rowbuf);
        zpi_flush_rowbuf(stmt, msg.get());
        benchmark::DoNotOptimize(msg->total_len);
    }
    state.SetItemsProcessed(state.iterations() * kStaged);
    msgbuf_free_tail(msg.get());
    zpi_clear_stmt_rt_info(stmt);
    zpi_free_stmt_low(stmt);
}
BENCHMARK(BM_StageRowsRowbuf);

void BM_StageRowsMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> out(kStaged * 6 + 64);
    const uint8_t value[6] = {4, 0, 1, 2, 3, 4};
    for (auto _ : state) {
        uint8_t* at = out.data() + 64;
        for (int r = 0; r < kStaged; r++, at += 6)
            memcpy(at, value, sizeof value);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kStaged);
}
BENCHMARK(BM_StageRowsMemcpy);

constexpr int kFetched = 10000;
constexpr char kUser[] = "SYSDBA";
constexpr char kPassword[] = "Bench#2026";

/* A session on the test peer whose result holds kFetched rows of two
   short texts, and one statement with its cursor. */
struct PeerSession {
    std::unique_ptr<ziz_peer::Peer> peer;
    zhenv env = nullptr;
    zhcon hcon = nullptr;
    zhstmt stmt = nullptr;
    std::string error;
    /* options: more of the peer's script (the batch form of the rows). */
    explicit PeerSession(std::vector<std::string> options = {})
    {
        ziz_peer::Script script;
        script.server_status = 4;
        script.users = {{kUser, kPassword}};
        options.insert(options.begin(), "result=" + std::to_string(kFetched) + ":2");
        for (const std::string& o : options)
            if (!ziz_peer::apply_option(o, &script, &error))
                return;
        peer = std::make_unique<ziz_peer::Peer>(std::move(script));
        if (!peer->start(&error))
            return;
        zpi_module_init();
        if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &hcon) != 0) {
            error = "no connection handle";
            return;
        }
        const std::string target = "127.0.0.1:" + std::to_string(peer->port());
        if (zpi_login_inner(static_cast<zpi_con*>(hcon), target.c_str(), kUser, kPassword) != 0 ||
            zpi_alloc_stmt(hcon, &stmt) != 0) {
            error = "the login failed";
            stmt = nullptr;
        }
    }
};

/* The session's statement, described with the result's two columns; null
   with the benchmark skipped when the session could not be made. */
zpi_stmt* statement_of(PeerSession& s, benchmark::State& state)
{
    if (s.stmt == nullptr) {
        state.SkipWithError(s.error.c_str());
        return nullptr;
    }
    auto* stmt = static_cast<zpi_stmt*>(s.stmt);
    zpi_set_desc_count(&stmt->ird, 2);
    return stmt;
}

void BM_FetchFromPeer(benchmark::State& state)
{
    static PeerSession s;
    zpi_stmt* stmt = statement_of(s, state);
    if (stmt == nullptr)
        return;
    for (auto _ : state) {
        zpi_stmt_open_cursor(stmt, 0, 0);
        int64_t got = 0;
        if (zpi_fetch_data(stmt, 0, INT64_MAX, &got) != 0 || got != kFetched)
            state.SkipWithError("the fetch failed");
        benchmark::DoNotOptimize(stmt->cursor->rb.lengths[kFetched - 1][1]);
    }
    state.SetItemsProcessed(state.iterations() * kFetched);
}
BENCHMARK(BM_FetchFromPeer)->UseRealTime();

/* The same rows as column batches (result form 2): blocks of arg(0) rows
   (0: one block), zlib-compressed when arg(1) is 1, unpacked into the
   cursor's batch. */
void BM_FetchBatchFromPeer(benchmark::State& state)
{
    const std::string pkg = "result_pkg=" + std::to_string(state.range(0));
    const std::string zlib = "result_zlib=" + std::to_string(state.range(1));
    PeerSession s({"result_form=2", pkg, zlib});
    zpi_stmt* stmt = statement_of(s, state);
    if (stmt == nullptr)
        return;
    for (auto _ : state) {
        zpi_stmt_open_cursor(stmt, 2, 0);
        if (zpi_fetch_bdta_data(stmt, 0, INT64_MAX) != 0 || stmt->cursor->bdta_rs.batch == nullptr ||
            stmt->cursor->bdta_rs.batch->n_rows != kFetched)
            state.SkipWithError("the fetch failed");
        benchmark::DoNotOptimize(stmt->cursor->bdta_rs.batch->cols[1].data->values);
    }
    zpi_free_stmt(s.stmt);
    zpi_logout(s.hcon);
    zpi_free_con(s.hcon);
    zpi_free_env(s.env);
    state.SetItemsProcessed(state.iterations() * kFetched);
}
BENCHMARK(BM_FetchBatchFromPeer)->Args({0, 0})->Args({1000, 0})->Args({0, 1})->UseRealTime();

void BM_PqExecRows(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return;
    }
    /* The same rows: two short texts per row. */
    const std::string sql = "select 'r' || g || 'c0', 'r' || g || 'c1' from generate_series(0, " +
                            std::to_string(kFetched - 1) + ") g";
    for (auto _ : state) {
        PGresult* r = PQexec(pg, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != kFetched)
            state.SkipWithError("the query failed");
        benchmark::DoNotOptimize(PQgetvalue(r, kFetched - 1, 1));
        PQclear(r);
    }
    PQfinish(pg);
    state.SetItemsProcessed(state.iterations() * kFetched);
}
BENCHMARK(BM_PqExecRows)->UseRealTime();

/* Execute requests from bound parameter arrays beside a memcpy of the
   same bytes: rows x columns of INT parameters bound column-wise. */
/* A statement of cols INT parameters bound over rows rows. */
struct Bound {
    zpi_stmt* stmt;
    std::vector<std::vector<int32_t>> values;
    std::vector<std::vector<int64_t>> inds;
    Bound(int64_t rows, int64_t cols) : stmt(zpi_alloc_stmt_low(&local().con))
    {
        zpi_set_desc_count(&stmt->ipd, static_cast<int32_t>(cols));
        values.assign(static_cast<size_t>(cols), std::vector<int32_t>(static_cast<size_t>(rows), 7));
        inds.assign(static_cast<size_t>(cols), std::vector<int64_t>(static_cast<size_t>(rows), 0));
        for (int64_t c = 0; c < cols; ++c) {
            zpi_bind_param_inner(stmt, static_cast<uint16_t>(c + 1), ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7,
                                 0, 0, values[static_cast<size_t>(c)].data(), 4,
                                 inds[static_cast<size_t>(c)].data(), nullptr, 0);
            zpi_desc_ipd_rec(&stmt->ipd, static_cast<uint32_t>(c + 1))->in_use = 1;
        }
        stmt->cur_apd->array_size = static_cast<uint64_t>(rows);
        local().con.primary = &local().primary;
    }
    ~Bound()
    {
        local().con.primary = nullptr;
        zpi_clear_stmt_rt_info(stmt);
        zpi_free_stmt_low(stmt);
    }
};

/* The message's body bytes, all blocks. */
std::vector<uint8_t> body_of(const msgbuf* buf)
{
    std::vector<uint8_t> out;
    for (const msgbuf_block* b = &buf->first; b != nullptr; b = b->next)
        out.insert(out.end(), b->data, b->data + b->used);
    return out;
}

void BM_ExecRequestRows(benchmark::State& state)
{
    Bound bound(state.range(0), state.range(1));
    msgbuf buf{};
    msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    for (auto _ : state) {
        if (zpi_req_exec(bound.stmt, &buf, 0) != 0 || zpi_req_exec_final(bound.stmt, &buf) != 0)
            state.SkipWithError("request refused");
        benchmark::DoNotOptimize(buf.total_len);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * buf.total_len);
    msgbuf_free_tail(&buf);
}
/* A million rows of a hundred columns would pass the message's size
   limit, which executes early on a server: left out here. */
void shapes(benchmark::internal::Benchmark* b)
{
    for (int64_t rows : {1, 1000, 100000, 1000000})
        for (int64_t cols : {1, 10, 100})
            if (rows * cols <= 10000000)
                b->Args({rows, cols});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ExecRequestRows)->Apply(shapes);

void BM_ExecRequestMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> body;
    {
        Bound bound(state.range(0), state.range(1));
        msgbuf buf{};
        msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
        zpi_req_exec(bound.stmt, &buf, 0);
        zpi_req_exec_final(bound.stmt, &buf);
        body = body_of(&buf);
        msgbuf_free_tail(&buf);
    }
    std::vector<uint8_t> copy(body.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), body.data(), body.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ExecRequestMemcpy)->Apply(shapes);

}  // namespace
