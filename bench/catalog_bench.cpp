/* The catalog and wide-character roads beside their plain references:
   the column list's query text filled in beside snprintf of the same
   template; zpi_columns of a 100-column table over the test peer beside
   the same SQL run by SQLite directly on the peer's SYS views; UTF-16 to
   and from GBK, GB18030 and UTF-8 at 64 B to 1 MiB beside iconv and ICU's
   ucnv_convert; zpi_exec_directW beside zpi_exec_direct on the peer. */
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unicode/ucnv.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/module.h"
#include "client/zpi_init.h"
#include "client/zpi_stmt.h"
#include "client/zpi_con.h"
#include "client/zpi_login.h"
#include "peer.h"
#include "peer_catalog.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "statement/zcatalog.h"
#include "temp_dir.h"
#include <zizorevu/zpi.h>

namespace {

#include "statement/zcatalog_sql.inc"

// Compares the client library's catalog queries, character conversions and statement calls with
// plain references for the same work. The catalog and execute benchmarks share one session, which
// creates a data file, starts the test peer on it and logs in; a null stmt there means the setup
// failed, and they skip. The conversion benchmarks need no session: they generate UTF-16 text in
// host byte order, prepare the other encoding before timing, and pass the same input to the
// library, iconv and ICU. The name below matches that byte order, because the UTF-16LE and
// UTF-16BE converters expect no byte order mark.
const char* const kHostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

/* The column list of zpi_columns with a schema, table and column given:
   our filling beside snprintf. */
void BM_FillColumnsQuery(benchmark::State& state)
{
    for (auto _ : state) {
        // The four parts are filled first, because the last call inserts them into the whole
        // query. Numbers are given as text here, where snprintf takes integers.
        const std::string f = zcata_fill(kColListLong, {"3"});
        const std::string s = zcata_fill(kSchIdNameEq, {"ALICE"});
        const std::string t = zcata_fill(kColTblEq, {"T1", "T1", "96", "T1", "97", "T1", "98", "T1", "T1"});
        const std::string k = zcata_fill(kColNameEq, {"C1"});
        std::string q = zcata_fill(kColQuery, {f, s, t, k, ""});
        benchmark::DoNotOptimize(q.data());
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// The templates serve as format strings directly, hence the silenced format warnings. The buffers
// are allocated once before the loop, while the other benchmark constructs its strings in each
// iteration.
void BM_SnprintfColumnsQuery(benchmark::State& state)
{
    // The template's own size plus room for the one number put into it.
    std::vector<char> f(sizeof kColListLong + 16);
    std::vector<char> buf(sizeof kColQuery + sizeof kColListLong + 4096);
    char s[256], t[2048], k[128];
    for (auto _ : state) {
        snprintf(f.data(), f.size(), kColListLong, 3);
        snprintf(s, sizeof s, kSchIdNameEq, "ALICE");
        snprintf(t, sizeof t, kColTblEq, "T1", "T1", 96, "T1", 97, "T1", 98, "T1", "T1");
        snprintf(k, sizeof k, kColNameEq, "C1");
        // Needs the four buffers written just above, in the order in which the template takes
        // them.
        snprintf(buf.data(), buf.size(), kColQuery, f.data(), s, t, k, "");
        benchmark::DoNotOptimize(buf.data());
    }
}
#pragma GCC diagnostic pop

BENCHMARK(BM_FillColumnsQuery);
BENCHMARK(BM_SnprintfColumnsQuery);

/* A peer whose data file has one table of 100 columns, a session on it. */
struct CatalogSession {
    // Declared before the peer and so destroyed after it: the folder with the data file outlives
    // the peer that uses it.
    ziz_test::TempDir dir;
    std::unique_ptr<ziz_peer::Peer> peer;
    zhenv env = nullptr;
    zhcon con = nullptr;
    zhstmt stmt = nullptr;
    std::string error;
    CatalogSession()
    {
        std::string create = "CREATE TABLE WIDE100(";
        // Builds C0 VARCHAR(10) up to C99 VARCHAR(109), so no two columns have the same length.
        // The comma is written before each column but the first.
        for (int i = 0; i < 100; ++i)
            create += (i ? ", C" : "C") + std::to_string(i) + " VARCHAR(" + std::to_string(10 + i) + ")";
        create += ")";
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("data.db").c_str(), &db);
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        // Target of the INSERT statements in the two execute benchmarks.
        sqlite3_exec(db, "CREATE TABLE W(V VARCHAR(200))", nullptr, nullptr, nullptr);
        // Both tables exist and this connection is closed before the peer is given the file.
        sqlite3_close(db);
        ziz_peer::Script script;
        script.server_status = 4;
        script.schema = "ALICE";
        script.users = {{"ALICE", "Bench#2026"}};
        // An early return here or at the start of the peer leaves stmt null, which the benchmarks
        // test before doing anything else.
        if (!ziz_peer::apply_option("sql_db=" + dir.file("data.db"), &script, &error))
            return;
        peer = std::make_unique<ziz_peer::Peer>(std::move(script));
        if (!peer->start(&error))
            return;
        zpi_module_init();
        const std::string target = "127.0.0.1:" + std::to_string(peer->port());
        // Each step uses the handle from the one before, and the chain stops at the first that
        // does not return 0.
        if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &con) != 0 ||
            zpi_login_inner(static_cast<zpi_con*>(con), target.c_str(), "ALICE", "Bench#2026") != 0 ||
            zpi_alloc_stmt(con, &stmt) != 0) {
            error = "the login failed";
            // stmt doubles as the sign of a usable session, so it is cleared on any failure in the
            // chain.
            stmt = nullptr;
        }
    }
};

// Built on the first call and shared from then on. The benchmarks call it before their loops, so
// login and table creation are not timed.
CatalogSession& session()
{
    static CatalogSession s;
    return s;
}

// Removes const for a parameter that is not const. The callers pass string literals, so nothing
// may write through the result.
uzbyte* bytes(const char* s) { return reinterpret_cast<uzbyte*>(const_cast<char*>(s)); }

void BM_ColumnsOverPeer(benchmark::State& state)
{
    CatalogSession& s = session();
    if (s.stmt == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        // The table name is the one filter given; the other name arguments are null with length 0.
        if (zpi_columns(s.stmt, nullptr, 0, nullptr, 0, bytes("WIDE100"), ZSQL_NTS, nullptr, 0) != 0) {
            state.SkipWithError("zpi_columns failed");
            return;
        }
        int rows = 0;
        // Any result other than 0 ends the loop, an error as well as the end of the rows. The
        // count of 100 checked below tells the two apart.
        while (zpi_fetch(s.stmt, nullptr) == 0)
            ++rows;
        // Closes the result before the same statement is used for the next query, and before the
        // row check can leave the function.
        zpi_close_cursor(s.stmt);
        if (rows != 100) {
            state.SkipWithError("not 100 rows");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

/* The text the peer received last, run by SQLite on its own connection
   with the same SYS views. */
void BM_ColumnsInSqlite(benchmark::State& state)
{
    CatalogSession& s = session();
    if (s.stmt == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Run once, untimed, so that the statement holds the generated query text. That text is copied
    // and rewritten below for use on a separate SQLite connection.
    zpi_columns(s.stmt, nullptr, 0, nullptr, 0, bytes("WIDE100"), ZSQL_NTS, nullptr, 0);
    zpi_close_cursor(s.stmt);
    const std::string sql = ziz_peer::catalog_rewrite(static_cast<zpi_stmt*>(s.stmt)->sql);
    sqlite3* db = nullptr;
    sqlite3_open(s.dir.file("data.db").c_str(), &db);
    std::string why;
    ziz_peer::CatalogInfo info;
    info.schema = "ALICE";
    // Has to come before the first prepare, since the rewritten query reads the SYS views set up
    // here.
    ziz_peer::catalog_attach(db, info, &why);
    for (auto _ : state) {
        sqlite3_stmt* q = nullptr;
        // Preparing is part of each iteration, so parsing the query is timed along with running
        // it.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            // Fetches each value as text, so the reference also pays for producing the column data
            // and not just for stepping.
            for (int c = 0; c < sqlite3_column_count(q); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(q, c));
            ++rows;
        }
        // Comes before the row check, so a mismatch leaves no open statement when the database is
        // closed after the loop.
        sqlite3_finalize(q);
        if (rows != 100) {
            state.SkipWithError("not 100 rows");
            break;
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 100);
}

// Wall-clock time, because the client also waits for the peer's answers, and CPU time of the
// calling thread would leave that out.
BENCHMARK(BM_ColumnsOverPeer)->UseRealTime();
BENCHMARK(BM_ColumnsInSqlite)->UseRealTime();

/* UTF-16 of half ASCII, half CJK text of about n bytes. */
std::string utf16_text(int64_t n)
{
    std::string out;
    for (int64_t i = 0; static_cast<int64_t>(out.size()) < n; ++i) {
        const uint16_t u = (i % 2 == 0) ? static_cast<uint16_t>('a' + i % 26) : static_cast<uint16_t>(0x4E00 + i % 2000);
        out.append(reinterpret_cast<const char*>(&u), 2);
    }
    return out;
}

// The order must agree with page_index, which returns positions in this list.
const char* const kIconvNames[] = {"GBK", "GB18030", "UTF-8"};

// Any code other than the two GB pages maps to UTF-8, so a further code page needs its own case
// here and a name in the list.
int page_index(int32_t code) { return code == PG_GBK ? 0 : code == PG_GB18030 ? 1 : 2; }

template <int32_t Code>
void BM_FromUtf16Ours(benchmark::State& state)
{
    const std::string in = utf16_text(state.range(0));
    // Twice the input is enough in these encodings: a two-byte unit becomes at most three bytes in
    // UTF-8 and four in GB18030.
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        zq_Utf16ToLocal(in.data(), static_cast<int64_t>(in.size()), Code, out.data(),
                        static_cast<int64_t>(out.size()), &chars, &used, &written);
        benchmark::DoNotOptimize(written);
    }
    // Rates count the UTF-16 side in both directions, so the results for different code pages can
    // be compared.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

template <int32_t Code>
void BM_ToUtf16Ours(benchmark::State& state)
{
    const std::string u16 = utf16_text(state.range(0));
    std::vector<char> local(u16.size() * 2 + 16);
    uint64_t chars = 0;
    int64_t used = 0, n = 0;
    // Prepares the local text before timing; n receives its length and is the input size in the
    // loop.
    zq_Utf16ToLocal(u16.data(), static_cast<int64_t>(u16.size()), Code, local.data(),
                    static_cast<int64_t>(local.size()), &chars, &used, &n);
    std::vector<char> out(u16.size() + 16);
    for (auto _ : state) {
        int64_t written = 0;
        zq_LocalToUtf16(local.data(), n, Code, out.data(), static_cast<int64_t>(out.size()), &chars, &used,
                        &written);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(u16.size()));
}

// The byte count is passed separately because in may be the local text, while the rate refers to
// its UTF-16 size.
void iconv_run(benchmark::State& state, const char* to, const char* from, const std::string& in, int64_t bytes)
{
    // Opened once for the whole run, so looking up the converter is not part of the measured time.
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        // iconv moves both pointers and reduces both counts, so they are set up again for each
        // pass.
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        // A call without buffers puts the descriptor back in its initial state, so no pass depends
        // on the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(op);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Gives iconv and ICU the local text produced by the library's own converter, so the three are
// timed on identical bytes.
std::string local_of(int32_t code, const std::string& u16)
{
    std::vector<char> local(u16.size() * 2 + 16);
    uint64_t chars = 0;
    int64_t used = 0, n = 0;
    zq_Utf16ToLocal(u16.data(), static_cast<int64_t>(u16.size()), code, local.data(),
                    static_cast<int64_t>(local.size()), &chars, &used, &n);
    return std::string(local.data(), static_cast<size_t>(n));
}

template <int32_t Code>
void BM_FromUtf16Iconv(benchmark::State& state)
{
    const std::string in = utf16_text(state.range(0));
    iconv_run(state, kIconvNames[page_index(Code)], kHostUtf16, in, static_cast<int64_t>(in.size()));
}

template <int32_t Code>
void BM_ToUtf16Iconv(benchmark::State& state)
{
    const std::string u16 = utf16_text(state.range(0));
    iconv_run(state, kHostUtf16, kIconvNames[page_index(Code)], local_of(Code, u16), static_cast<int64_t>(u16.size()));
}

void icu_run(benchmark::State& state, const char* to, const char* from, const std::string& in, int64_t bytes)
{
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        // ICU functions return at once when the code passed in already holds a failure, so it
        // starts clean in each pass.
        UErrorCode err = U_ZERO_ERROR;
        // Takes converter names and not open converters, so finding and opening them is timed in
        // each call and weighs most on the 64-byte input.
        const int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), in.data(),
                                       static_cast<int32_t>(in.size()), &err);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

template <int32_t Code>
void BM_FromUtf16Icu(benchmark::State& state)
{
    const std::string in = utf16_text(state.range(0));
    icu_run(state, kIconvNames[page_index(Code)], kHostUtf16, in, static_cast<int64_t>(in.size()));
}

template <int32_t Code>
void BM_ToUtf16Icu(benchmark::State& state)
{
    const std::string u16 = utf16_text(state.range(0));
    icu_run(state, kHostUtf16, kIconvNames[page_index(Code)], local_of(Code, u16), static_cast<int64_t>(u16.size()));
}

void sizes(benchmark::internal::Benchmark* b)
{
    // The casts give the list a single type; the last size is 1048576 bytes.
    for (int64_t n : {int64_t{64}, int64_t{4096}, int64_t{1} << 20})
        b->Arg(n);
}

// Registers six benchmarks for one code page, three in each direction, at three sizes: 18 results
// per use. The tag must be a string literal, since it is joined to its neighbours to form the
// names. The last line has no semicolon, because the place of use supplies it.
#define ZIZ_WIDE_BENCH(code, tag)                                                        \
    BENCHMARK(BM_FromUtf16Ours<code>)->Name("utf16_to_" tag)->Apply(sizes);             \
    BENCHMARK(BM_FromUtf16Iconv<code>)->Name("iconv_utf16_to_" tag)->Apply(sizes);      \
    BENCHMARK(BM_FromUtf16Icu<code>)->Name("icu_utf16_to_" tag)->Apply(sizes);          \
    BENCHMARK(BM_ToUtf16Ours<code>)->Name(tag "_to_utf16")->Apply(sizes);               \
    BENCHMARK(BM_ToUtf16Iconv<code>)->Name("iconv_" tag "_to_utf16")->Apply(sizes);     \
    BENCHMARK(BM_ToUtf16Icu<code>)->Name("icu_" tag "_to_utf16")->Apply(sizes)

ZIZ_WIDE_BENCH(PG_GBK, "gbk");
ZIZ_WIDE_BENCH(PG_GB18030, "gb18030");
ZIZ_WIDE_BENCH(PG_UTF8, "utf8");

/* One short statement in UTF-16 beside the same in the client code page. */
void BM_ExecDirectW(benchmark::State& state)
{
    CatalogSession& s = session();
    if (s.stmt == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const char* sql = "INSERT INTO W VALUES ('abcdefghij')";
    // Widens byte by byte, which gives correct UTF-16 because the statement is pure ASCII. The + 1
    // takes the terminating zero along, which ZSQL_NTS relies on to find the end.
    std::vector<uint16_t> w(sql, sql + strlen(sql) + 1);
    for (auto _ : state) {
        if (zpi_exec_directW(s.stmt, w.data(), ZSQL_NTS) != 0)
            state.SkipWithError("exec_directW failed");
    }
}

void BM_ExecDirect(benchmark::State& state)
{
    CatalogSession& s = session();
    if (s.stmt == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The same text as in the wide benchmark, held in a writable array instead of a literal.
    char sql[] = "INSERT INTO W VALUES ('abcdefghij')";
    for (auto _ : state) {
        if (zpi_exec_direct(s.stmt, sql) != 0)
            state.SkipWithError("exec_direct failed");
    }
}

// Real time again, as both calls wait for the peer to run the INSERT. The gap between the two
// shows what the wide entry point adds.
BENCHMARK(BM_ExecDirectW)->UseRealTime();
BENCHMARK(BM_ExecDirect)->UseRealTime();

}  // namespace
