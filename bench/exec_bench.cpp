/* Executions against the SQLite-running test peer beside their
   references: 10,000 rows inserted by one array execution and by 10,000
   executions of one row, beside libpq's PQexecPrepared loop and one
   multi-row INSERT into PostgreSQL (ZIZ_BENCH_PG_CONNINFO), each inside one
   transaction; and 10,000 rows of a query read through the peer (execute,
   FETCH, bound columns) beside sqlite3_step over the same rows alone. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pg_connect.h"
#include "peer_login.h"
#include <zizorevu/zpi.h>

namespace {

// Ids run from 0 to 9999, so the longest name is "name9999": 8 characters, which with its
// terminator fits the 20-byte slot each row gets.
constexpr int kExecRows = 10000;
constexpr char kExecUser[] = "BENCH";
constexpr char kExecPassword[] = "Bench#2026";

/* A peer on its own in-memory database, a login with manual commit, and
   one statement; the table t(id INT, name VARCHAR(20)) made empty. */
struct ExecSession : ziz_bench::PeerLogin {
    ExecSession() : PeerLogin({}, kExecUser, kExecPassword)
    {
        // The base class does the login; a null stmt here means it gave none, and the base's own
        // error text is left for ready() to report.
        if (stmt == nullptr)
            return;
        char create[] = "CREATE TABLE t(id INT, name VARCHAR(20))";
        if (zpi_exec_direct(stmt, create) != 0)
            error = "the table could not be made";
        // Autocommit goes off after the CREATE TABLE, so from here on work is ended by an explicit
        // zpi_commit. The setting 0 travels in the pointer argument itself and is not an address.
        zpi_set_con_attr(con, ZSQL_ATTR_AUTOCOMMIT, reinterpret_cast<zpointer>(0), 0);
    }
    // Marks the benchmark as skipped with the login's or the table's error before returning false.
    // Callers then call SkipWithError again with a general message, but Google Benchmark keeps the
    // first one.
    bool ready(benchmark::State& state)
    {
        if (stmt != nullptr && error.empty())
            return true;
        state.SkipWithError(error.c_str());
        return false;
    }
    bool run(const char* sql)
    {
        // zpi_exec_direct is handed a writable buffer, hence the copy of the constant text. A
        // return with information counts as success here, whereas the timed loops demand plain
        // ZSQL_SUCCESS.
        std::string text = sql;
        const zreturn rc = zpi_exec_direct(stmt, text.data());
        return rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO;
    }
};

/* The rows to insert, column-wise. */
struct ExecRows {
    std::vector<int32_t> ids;
    // Fixed slots of 20 bytes with no gaps, row i starting at i * 20. The slot width must equal
    // the buffer length given for parameter 2 in bind_rows, which is the stride from one row to
    // the next.
    std::vector<char> names;
    std::vector<slength> name_lens;
    ExecRows() : ids(kExecRows), names(kExecRows * 20), name_lens(kExecRows)
    {
        for (int i = 0; i < kExecRows; ++i) {
            ids[i] = i;
            // snprintf returns the length without the terminator: row 42 puts "name42" at offset
            // 840 and stores 6, and that length goes with the value when it is bound.
            name_lens[i] = std::snprintf(&names[i * 20], 20, "name%d", i);
        }
    }
};

bool prepare_insert(ExecSession& s)
{
    char sql[] = "INSERT INTO t VALUES(?, ?)";
    // The order matters. The DELETE runs directly on the same statement handle, so the prepare has
    // to come last to leave the INSERT on it, and the commit between them keeps the DELETE out of
    // the first timed transaction. A failing step stops the chain.
    return s.run("DELETE FROM t") && zpi_commit(s.con) == 0 && zpi_prepare(s.stmt, sql) == 0;
}

/* The whole array of rows bound as the INSERT's two parameters. */
void bind_rows(ExecSession& s, ExecRows& rows)
{
    // Makes one zpi_exec cover all 10,000 parameter sets. Both arrays bound below must therefore
    // hold at least that many elements and stay alive until the last execution.
    zpi_set_stmt_attr(s.stmt, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(kExecRows), 0);
    zpi_bind_param(s.stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 10, 0, rows.ids.data(),
                   sizeof(int32_t), nullptr);
    zpi_bind_param(s.stmt, 2, ZSQL_PARAM_INPUT, ZSQL_C_CHAR, ZSQL_VARCHAR, 20, 0, rows.names.data(),
                   20, rows.name_lens.data());
}

void BM_ArrayInsert10k(benchmark::State& state)
{
    ExecSession s;
    // Static, because Google Benchmark may call the function several times while it looks for an
    // iteration count; the rows are built on the first call alone.
    static ExecRows rows;
    if (!s.ready(state) || !prepare_insert(s)) {
        state.SkipWithError("the statement could not be prepared");
        return;
    }
    bind_rows(s, rows);
    // The table has no key, so the same ids go in again on each iteration and it grows by 10,000
    // rows each time: 30,000 after three.
    for (auto _ : state) {
        // The commit is part of the measured time, which makes each iteration one whole
        // transaction. If the execution fails, the commit is not tried.
        if (zpi_exec(s.stmt) != ZSQL_SUCCESS || zpi_commit(s.con) != ZSQL_SUCCESS)
            state.SkipWithError("the array execution failed");
    }
    // Counts rows instead of executions, so the rate reads as rows per second: 5 iterations give
    // 50,000 items.
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
// Wall time is used because much of the work happens in the peer, while this thread waits for the
// answer and uses no CPU.
BENCHMARK(BM_ArrayInsert10k)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RowByRowInsert10k(benchmark::State& state)
{
    ExecSession s;
    static ExecRows rows;
    if (!s.ready(state) || !prepare_insert(s)) {
        state.SkipWithError("the statement could not be prepared");
        return;
    }
    // These three variables are bound once and rewritten before each execution, which picks up
    // their current contents. They must keep their addresses for the whole loop.
    int32_t id = 0;
    char name[20];
    slength name_len = 0;
    zpi_bind_param(s.stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 10, 0, &id, sizeof id,
                   nullptr);
    zpi_bind_param(s.stmt, 2, ZSQL_PARAM_INPUT, ZSQL_C_CHAR, ZSQL_VARCHAR, 20, 0, name, 20, &name_len);
    for (auto _ : state) {
        for (int i = 0; i < kExecRows; ++i) {
            id = rows.ids[i];
            name_len = rows.name_lens[i];
            // Copies the full slot whatever the name's length; name_len says how much of it
            // counts. Row 7 copies 20 bytes, of which 5 are the value.
            std::memcpy(name, &rows.names[i * 20], 20);
            if (zpi_exec(s.stmt) != ZSQL_SUCCESS) {
                state.SkipWithError("an execution failed");
                // Leaves the row loop only, so the commit below still ends the transaction that
                // the earlier rows opened.
                break;
            }
        }
        // One commit for all 10,000 executions, to match the single transaction of the array case.
        zpi_commit(s.con);
    }
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
BENCHMARK(BM_RowByRowInsert10k)->UseRealTime()->Unit(benchmark::kMillisecond);

// Returns an open connection with a fresh, empty table, which the caller has to close with
// PQfinish, or null after marking the benchmark as skipped.
PGconn* pg_table(benchmark::State& state)
{
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        state.SkipWithError(why);
        return nullptr;
    }
    // A table left by a run that ended before its own DROP would make the CREATE fail.
    PQclear(PQexec(pg, "DROP TABLE IF EXISTS zq_exec_bench"));
    PQclear(PQexec(pg, "CREATE TABLE zq_exec_bench(id int, name varchar(20))"));
    return pg;
}

void BM_PqExecPreparedLoop10k(benchmark::State& state)
{
    static ExecRows rows;
    PGconn* pg = pg_table(state);
    if (pg == nullptr)
        return;
    // Prepared once per connection, outside the timed loop. With no parameter types given, the
    // server infers them from the table's columns.
    PQclear(PQprepare(pg, "ins", "INSERT INTO zq_exec_bench VALUES($1, $2)", 2, nullptr));
    // libpq gets its parameters as text here; the ids are converted beforehand so that the loop
    // does not pay for it.
    std::vector<std::string> ids(kExecRows);
    for (int i = 0; i < kExecRows; ++i)
        ids[i] = std::to_string(i);
    for (auto _ : state) {
        // Without the BEGIN each PQexecPrepared would commit by itself, and the loop would measure
        // 10,000 transactions.
        PQclear(PQexec(pg, "BEGIN"));
        for (int i = 0; i < kExecRows; ++i) {
            const std::string name(&rows.names[i * 20], static_cast<size_t>(rows.name_lens[i]));
            const char* values[2] = {ids[i].c_str(), name.c_str()};
            // Null lengths and formats mean that both parameters are text ended by a zero byte.
            // The strings behind values must live until the call returns.
            PGresult* r = PQexecPrepared(pg, "ins", 2, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                state.SkipWithError("an insert failed");
            PQclear(r);
        }
        PQclear(PQexec(pg, "COMMIT"));
    }
    PQclear(PQexec(pg, "DROP TABLE zq_exec_bench"));
    PQfinish(pg);
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
BENCHMARK(BM_PqExecPreparedLoop10k)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PqMultiRowInsert10k(benchmark::State& state)
{
    static ExecRows rows;
    PGconn* pg = pg_table(state);
    if (pg == nullptr)
        return;
    std::string sql = "INSERT INTO zq_exec_bench VALUES";
    // Builds "(0,'name0'),(1,'name1')" and so on, the comma going before every row but the first.
    // The names hold only letters and digits, so they need no escaping.
    for (int i = 0; i < kExecRows; ++i)
        sql += (i ? ",(" : "(") + std::to_string(i) + ",'" +
               std::string(&rows.names[i * 20], static_cast<size_t>(rows.name_lens[i])) + "')";
    for (auto _ : state) {
        // A single statement outside a transaction block is a transaction of its own, so no BEGIN
        // and COMMIT are needed to match the other cases.
        PGresult* r = PQexec(pg, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            state.SkipWithError("the insert failed");
        PQclear(r);
    }
    PQclear(PQexec(pg, "DROP TABLE zq_exec_bench"));
    PQfinish(pg);
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
BENCHMARK(BM_PqMultiRowInsert10k)->UseRealTime()->Unit(benchmark::kMillisecond);

/* 10,000 rows read through the peer: a direct execution of the query and
   FETCH of the rest into two bound columns, row by row. */
void BM_PeerQueryRows10k(benchmark::State& state)
{
    ExecSession s;
    static ExecRows rows;
    if (!s.ready(state) || !prepare_insert(s)) {
        state.SkipWithError("the table could not be filled");
        return;
    }
    bind_rows(s, rows);
    if (zpi_exec(s.stmt) != ZSQL_SUCCESS || zpi_commit(s.con) != ZSQL_SUCCESS) {
        state.SkipWithError("the table could not be filled");
        return;
    }
    // The query gets its own statement, since s.stmt still carries the INSERT with its parameter
    // array and set size.
    zhstmt q = nullptr;
    zpi_alloc_stmt(s.con, &q);
    int32_t id = 0;
    char name[24];
    slength ind[2] = {};
    zpi_bind_col(q, 1, ZSQL_C_SLONG, &id, sizeof id, &ind[0]);
    zpi_bind_col(q, 2, ZSQL_C_CHAR, name, sizeof name, &ind[1]);
    for (auto _ : state) {
        char sql[] = "SELECT id, name FROM t";
        if (zpi_exec_direct(q, sql) != ZSQL_SUCCESS) {
            state.SkipWithError("the query failed");
            break;
        }
        int n = 0;
        // The loop ends on any return but ZSQL_SUCCESS, be it the end of the rows or a failure;
        // the count check below tells the two apart.
        while (zpi_fetch(q, nullptr) == ZSQL_SUCCESS)
            ++n;
        // The same handle is executed again in the next iteration, so its cursor has to be closed
        // first.
        zpi_close_cursor(q);
        if (n != kExecRows)
            state.SkipWithError("rows went missing");
        benchmark::DoNotOptimize(id);
    }
    zpi_free_stmt(q);
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
BENCHMARK(BM_PeerQueryRows10k)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The same rows stepped by SQLite alone, values read as the peer reads
   them. */
void BM_SqliteStep10k(benchmark::State& state)
{
    static ExecRows rows;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The trailing BEGIN leaves a transaction open, so that the inserts below are committed
    // together by the COMMIT.
    sqlite3_exec(db, "CREATE TABLE t(id INT, name VARCHAR(20)); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < kExecRows; ++i) {
        sqlite3_bind_int(ins, 1, rows.ids[i]);
        // SQLITE_STATIC makes SQLite use the bytes in place without a copy, which holds because
        // rows is static and outlives the statement.
        sqlite3_bind_text(ins, 2, &rows.names[i * 20], static_cast<int>(rows.name_lens[i]), SQLITE_STATIC);
        sqlite3_step(ins);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name FROM t", -1, &q, nullptr);
    // The query is prepared once, before the loop, while the peer's case executes its text anew in
    // each iteration.
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(q, 1));
            ++n;
        }
        // Puts the statement back before its first row; the next iteration then steps through the
        // whole table again.
        sqlite3_reset(q);
        if (n != kExecRows)
            state.SkipWithError("rows went missing");
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open.
    sqlite3_finalize(q);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kExecRows);
}
BENCHMARK(BM_SqliteStep10k)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
