/* The fetch road end to end: 1,000,000 rows of (INT, BIGINT, VARCHAR(20),
   DEC(12,2), TIMESTAMP) from zqpeer, a child process on an SQLite file,
   through the array fetch into bound arrays of 1,000 rows (int32, int64,
   char[21], numeric structure, timestamp structure), in row buffers and in
   column batches; beside it libpq reads the same rows from PostgreSQL
   (ZIZ_BENCH_PG_CONNINFO) by one PQexec and by FETCH 1000 from a cursor,
   its text values converted into the same targets. Each road runs in a
   process of its own, which reports the client's CPU time (getrusage) over
   the execution and the fetches, its peak resident memory and a checksum
   of every value it filled (whose own CPU time is left out); the
   checksums of all roads must agree. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/zpi_init.h"
#include "pg_connect.h"
#include <zizorevu/zpi.h>

extern char** environ;

namespace {

constexpr int64_t kFbRows = 1000000;
constexpr int kFbArray = 1000;
constexpr char kFbUser[] = "BENCH";
constexpr char kFbPassword[] = "Bench#2026";
constexpr char kFbQuery[] = "SELECT a, b, c, d, e FROM fb ORDER BY a";

/* The same rows on both servers: a = i, b = i * 1000003, c a 19-character
   name, d = (i * 7919 mod 10^11) / 100 and e 37 seconds apart from 2020
   with i mod 10^6 microseconds; every 97th row has NULL in c, d and e. */
constexpr char kFbSqlite[] =
    "CREATE TABLE fb(a INT, b BIGINT, c VARCHAR(20), d DEC(12,2), e TIMESTAMP);"
    "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000)"
    " INSERT INTO fb SELECT i, i * 1000003,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE printf('customer-%010d', i) END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE"
    "  printf('%s.%06d', datetime(1577836800 + i * 37, 'unixepoch'), i % 1000000) END FROM s;";
constexpr char kFbPostgres[] =
    "DROP TABLE IF EXISTS fb;"
    "CREATE TABLE fb(a INT, b BIGINT, c VARCHAR(20), d NUMERIC(12,2), e TIMESTAMP);"
    "INSERT INTO fb SELECT i, i::bigint * 1000003,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE 'customer-' || lpad(i::text, 10, '0') END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i::bigint * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE timestamp '2020-01-01' + make_interval(secs => i::bigint * 37)"
    "  + make_interval(secs => (i % 1000000) / 1000000.0) END"
    " FROM generate_series(1, 1000000) i;"
    "ANALYZE fb;";

/* The bound arrays of one row set, column-wise. */
struct FbArrays {
    int32_t a[kFbArray];
    int64_t b[kFbArray];
    char c[kFbArray][21];
    zpi_numeric_struct d[kFbArray];
    zpi_timestamp_struct e[kFbArray];
    int64_t ind[5][kFbArray];
};

/* Folds the filled row set into a checksum: every value and indicator. */
uint64_t fb_fold(const FbArrays& r, size_t n, uint64_t sum)
{
    auto mix = [&sum](uint64_t v) { sum = (sum ^ v) * 0x100000001b3ull; };
    for (size_t i = 0; i < n; ++i) {
        mix(static_cast<uint32_t>(r.a[i]));
        mix(static_cast<uint64_t>(r.b[i]));
        for (int k = 2; k < 5; ++k)
            mix(static_cast<uint64_t>(r.ind[k][i]));
        if (r.ind[2][i] >= 0)
            for (const char* p = r.c[i]; *p != '\0'; ++p)
                mix(static_cast<uint8_t>(*p));
        if (r.ind[3][i] >= 0) {
            /* The library writes a decimal's own scale, libpq's text
               the column's: fold the value without trailing zeros. */
            uint64_t lo = 0;
            std::memcpy(&lo, r.d[i].val, 8);
            int scale = r.d[i].scale;
            for (; scale > 0 && lo % 10 == 0; --scale)
                lo /= 10;
            mix(lo);
            mix(static_cast<uint64_t>(scale) << 8 | r.d[i].sign);
        }
        if (r.ind[4][i] >= 0) {
            const zpi_timestamp_struct& t = r.e[i];
            mix(static_cast<uint64_t>(t.year) << 40 | static_cast<uint64_t>(t.month) << 32 | t.day << 24 |
                t.hour << 16 | t.minute << 8 | t.second);
            mix(t.fraction);
        }
    }
    return sum;
}

struct FbFigures {
    int64_t rows = 0;
    double cpu_s = 0;
    long maxrss_kb = 0;
    uint64_t checksum = 0;
    std::string error;
};

/* The checksum's own CPU time, left out of the road's: thread CPU. */
double g_fold_cpu = 0;

double fb_thread_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

uint64_t fb_fold_timed(const FbArrays& r, size_t n, uint64_t sum)
{
    const double t0 = fb_thread_cpu();
    sum = fb_fold(r, n, sum);
    g_fold_cpu += fb_thread_cpu() - t0;
    return sum;
}

double fb_cpu_now()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* The library's road: log in to the peer at port, execute, fetch all. */
FbFigures fb_zq_road(const char* port)
{
    FbFigures f;
    zpi_module_init();
    zhenv env = nullptr;
    zhcon con = nullptr;
    zhstmt stmt = nullptr;
    std::string target = std::string("127.0.0.1:") + port;
    std::string user = kFbUser;
    std::string password = kFbPassword;
    if (zpi_alloc_env(&env) != 0 || zpi_alloc_con(env, &con) != 0 ||
        zpi_login(con, target.data(), user.data(), password.data()) != 0 || zpi_alloc_stmt(con, &stmt) != 0) {
        f.error = "the login failed";
        return f;
    }
    auto* r = new FbArrays;
    uint64_t fetched = 0;
    zpi_set_stmt_attr(stmt, ZSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<zpointer>(static_cast<intptr_t>(kFbArray)), 0);
    zpi_set_stmt_attr(stmt, ZSQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    /* Room for a whole row set of row buffers in one answer (KiB); the
       test peer's own default is a single KiB. */
    zpi_set_stmt_attr(stmt, ZSQL_ATTR_FETCH_PACKAGE_SIZE, reinterpret_cast<zpointer>(static_cast<intptr_t>(512)), 0);
    bool bound = zpi_bind_col(stmt, 1, ZSQL_C_SLONG, r->a, 4, r->ind[0]) == 0 &&
                 zpi_bind_col(stmt, 2, ZSQL_C_SBIGINT, r->b, 8, r->ind[1]) == 0 &&
                 zpi_bind_col(stmt, 3, ZSQL_C_NCHAR, r->c, 21, r->ind[2]) == 0 &&
                 zpi_bind_col(stmt, 4, ZSQL_C_NUMERIC, r->d, sizeof r->d[0], r->ind[3]) == 0 &&
                 zpi_bind_col(stmt, 5, ZSQL_C_TIMESTAMP, r->e, sizeof r->e[0], r->ind[4]) == 0;
    std::string sql = kFbQuery;
    const double start = fb_cpu_now();
    if (!bound || zpi_exec_direct(stmt, reinterpret_cast<szbyte*>(sql.data())) != 0) {
        f.error = "the query failed";
    } else {
        for (;;) {
            const zreturn rc = zpi_fetch(stmt, nullptr);
            if (rc == ZSQL_NO_DATA)
                break;
            if (rc != ZSQL_SUCCESS) {
                f.error = "a fetch failed: " + std::to_string(rc);
                break;
            }
            f.checksum = fb_fold_timed(*r, fetched, f.checksum);
            f.rows += static_cast<int64_t>(fetched);
        }
    }
    f.cpu_s = fb_cpu_now() - start - g_fold_cpu;
    delete r;
    zpi_free_stmt(stmt);
    zpi_logout(con);
    zpi_free_con(con);
    zpi_free_env(env);
    return f;
}

/* libpq's text values into the same targets. */
template <typename I>
void fb_int(const char* s, int len, I* out)
{
    std::from_chars(s, s + len, *out);
}

/* "[-]digits[.digits]": precision and scale as written, the magnitude
   times 10 to the scale little-endian. */
void fb_numeric(const char* s, int len, zpi_numeric_struct* n)
{
    std::memset(n, 0, sizeof *n);
    n->sign = 1;
    const char* end = s + len;
    if (s < end && *s == '-') {
        n->sign = 0;
        ++s;
    }
    uint64_t m = 0;
    int digits = 0;
    int scale = 0;
    bool point = false;
    bool lead = true;
    for (; s < end; ++s) {
        if (*s == '.') {
            point = true;
            continue;
        }
        m = m * 10 + static_cast<uint64_t>(*s - '0');
        lead = lead && *s == '0' && !point;
        digits += lead ? 0 : 1;
        scale += point ? 1 : 0;
    }
    n->precision = static_cast<uint8_t>(digits);
    n->scale = static_cast<signed char>(scale);
    std::memcpy(n->val, &m, sizeof m);
}

/* "YYYY-MM-DD HH:MM:SS[.ffffff]" */
void fb_timestamp(const char* s, int len, zpi_timestamp_struct* t)
{
    auto num = [s](int at, int n) {
        int v = 0;
        for (int k = 0; k < n; ++k)
            v = v * 10 + (s[at + k] - '0');
        return v;
    };
    t->year = static_cast<szint2>(num(0, 4));
    t->month = static_cast<uzint2>(num(5, 2));
    t->day = static_cast<uzint2>(num(8, 2));
    t->hour = static_cast<uzint2>(num(11, 2));
    t->minute = static_cast<uzint2>(num(14, 2));
    t->second = static_cast<uzint2>(num(17, 2));
    uint32_t ns = 0;
    uint32_t scale = 100000000;
    for (int k = 20; k < len; ++k, scale /= 10)
        ns += static_cast<uint32_t>(s[k] - '0') * scale;
    t->fraction = ns;
}

/* Rows first..first+n-1 of a result into the arrays. */
void fb_from_pg(const PGresult* res, int first, int n, FbArrays* r)
{
    for (int i = 0; i < n; ++i) {
        const int row = first + i;
        fb_int(PQgetvalue(res, row, 0), PQgetlength(res, row, 0), &r->a[i]);
        r->ind[0][i] = 4;
        fb_int(PQgetvalue(res, row, 1), PQgetlength(res, row, 1), &r->b[i]);
        r->ind[1][i] = 8;
        if (PQgetisnull(res, row, 2)) {
            r->ind[2][i] = -1;
        } else {
            const int len = PQgetlength(res, row, 2);
            const int take = len < 20 ? len : 20;
            std::memcpy(r->c[i], PQgetvalue(res, row, 2), static_cast<size_t>(take));
            r->c[i][take] = '\0';
            r->ind[2][i] = len;
        }
        if (PQgetisnull(res, row, 3)) {
            r->ind[3][i] = -1;
        } else {
            fb_numeric(PQgetvalue(res, row, 3), PQgetlength(res, row, 3), &r->d[i]);
            r->ind[3][i] = sizeof(zpi_numeric_struct);
        }
        if (PQgetisnull(res, row, 4)) {
            r->ind[4][i] = -1;
        } else {
            fb_timestamp(PQgetvalue(res, row, 4), PQgetlength(res, row, 4), &r->e[i]);
            r->ind[4][i] = sizeof(zpi_timestamp_struct);
        }
    }
}

/* libpq's roads: one PQexec of the whole result, or FETCH 1000 from a
   cursor. */
FbFigures fb_pg_road(bool cursor)
{
    FbFigures f;
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        f.error = why;
        return f;
    }
    auto* r = new FbArrays;
    const double start = fb_cpu_now();
    if (!cursor) {
        PGresult* res = PQexec(pg, kFbQuery);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            f.error = PQerrorMessage(pg);
        } else {
            const int total = PQntuples(res);
            for (int first = 0; first < total; first += kFbArray) {
                const int n = total - first < kFbArray ? total - first : kFbArray;
                fb_from_pg(res, first, n, r);
                f.checksum = fb_fold_timed(*r, static_cast<size_t>(n), f.checksum);
                f.rows += n;
            }
        }
        PQclear(res);
    } else {
        PQclear(PQexec(pg, "BEGIN"));
        PGresult* res = PQexec(pg, (std::string("DECLARE fbc NO SCROLL CURSOR FOR ") + kFbQuery).c_str());
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            f.error = PQerrorMessage(pg);
        PQclear(res);
        while (f.error.empty()) {
            res = PQexec(pg, "FETCH 1000 FROM fbc");
            if (PQresultStatus(res) != PGRES_TUPLES_OK) {
                f.error = PQerrorMessage(pg);
                PQclear(res);
                break;
            }
            const int n = PQntuples(res);
            fb_from_pg(res, 0, n, r);
            f.checksum = fb_fold_timed(*r, static_cast<size_t>(n), f.checksum);
            f.rows += n;
            PQclear(res);
            if (n == 0)
                break;
        }
        PQclear(PQexec(pg, "COMMIT"));
    }
    f.cpu_s = fb_cpu_now() - start - g_fold_cpu;
    delete r;
    PQfinish(pg);
    return f;
}

/* A road's process: runs it and prints its figures on one line. */
int fb_run_road(const std::string& road, const char* arg)
{
    FbFigures f = road == "zq" ? fb_zq_road(arg) : fb_pg_road(road == "pq_fetch");
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    if (!f.error.empty()) {
        std::printf("error %s\n", f.error.c_str());
        return 1;
    }
    std::printf("rows %lld cpu %.6f rss %ld sum %llu\n", static_cast<long long>(f.rows), f.cpu_s, u.ru_maxrss,
                static_cast<unsigned long long>(f.checksum));
    return 0;
}

/* Starts args as a child whose standard output is read from *out_fd. */
pid_t fb_spawn(const std::vector<std::string>& args, int* out_fd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
    posix_spawn_file_actions_addclose(&acts, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &acts, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&acts);
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

std::string fb_read_line(int fd)
{
    std::string line;
    char ch = 0;
    while (read(fd, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

/* The data, made once: the SQLite file and the PostgreSQL table. */
struct FbData {
    std::string dir;
    std::string db;
    std::string error;
    bool have_pg = false;
    FbData()
    {
        char tmpl[] = "/tmp/zizfetch.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            error = "no temporary folder";
            return;
        }
        dir = tmpl;
        db = dir + "/data.db";
        sqlite3* s = nullptr;
        if (sqlite3_open(db.c_str(), &s) != SQLITE_OK ||
            sqlite3_exec(s, kFbSqlite, nullptr, nullptr, nullptr) != SQLITE_OK)
            error = std::string("SQLite: ") + sqlite3_errmsg(s);
        sqlite3_close(s);
        const char* why = nullptr;
        if (PGconn* pg = ziz_bench::pg_connect(&why)) {
            PGresult* res = PQexec(pg, kFbPostgres);
            have_pg = PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            PQfinish(pg);
        }
    }
    ~FbData()
    {
        if (!db.empty())
            std::remove(db.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

FbData& fb_data()
{
    static FbData d;
    return d;
}

std::string g_self;
std::map<std::string, FbFigures> g_figures;

/* One road in a process of its own; the peer too, for the library's
   roads, in the result form asked. */
void BM_FetchRoad(benchmark::State& state, const char* name, const char* road, int form)
{
    FbData& d = fb_data();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    if (form < 0 && !d.have_pg) {
        state.SkipWithError("no PostgreSQL (ZIZ_BENCH_PG_CONNINFO)");
        return;
    }
    for (auto _ : state) {
        pid_t peer = -1;
        int peer_fd = -1;
        std::string arg = "-";
        if (form >= 0) {
            peer = fb_spawn({ZIZ_ZQPEER, std::string("user=") + kFbUser + ":" + kFbPassword, "status=4",
                             "sql_db=" + d.db, "rs_form=" + std::to_string(form), "sql_block=1000"},
                            &peer_fd);
            const std::string first = fb_read_line(peer_fd);
            if (peer < 0 || first.rfind("port ", 0) != 0) {
                state.SkipWithError("zqpeer did not start");
                return;
            }
            arg = first.substr(5);
        }
        const auto t0 = std::chrono::steady_clock::now();
        int fd = -1;
        const pid_t child = fb_spawn({g_self, "--road", road, arg}, &fd);
        std::string out = fb_read_line(fd);
        close(fd);
        int status = 0;
        waitpid(child, &status, 0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (peer > 0) {
            kill(peer, SIGTERM);
            waitpid(peer, &status, 0);
            close(peer_fd);
        }
        FbFigures f;
        long long rows = 0;
        unsigned long long sum = 0;
        if (std::sscanf(out.c_str(), "rows %lld cpu %lf rss %ld sum %llu", &rows, &f.cpu_s, &f.maxrss_kb, &sum) != 4) {
            state.SkipWithError(("the road failed: " + out).c_str());
            return;
        }
        f.rows = rows;
        f.checksum = sum;
        if (f.rows != kFbRows) {
            state.SkipWithError(("rows fetched: " + std::to_string(f.rows)).c_str());
            return;
        }
        g_figures[name] = f;
        state.SetIterationTime(wall);
        state.counters["cpu_ns_per_row"] = f.cpu_s * 1e9 / static_cast<double>(f.rows);
        state.counters["peak_rss_MiB"] = static_cast<double>(f.maxrss_kb) / 1024.0;
    }
}

BENCHMARK_CAPTURE(BM_FetchRoad, zq_row_buffers, "zq_row_buffers", "zq", 0)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchRoad, zq_column_batches, "zq_column_batches", "zq", 2)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchRoad, pq_exec, "pq_exec", "pq_exec", -1)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchRoad, pq_fetch_1000, "pq_fetch_1000", "pq_fetch", -1)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/* The ratios: each library road's CPU per row over libpq's cheaper one,
   and whether every road filled the same values. */
void fb_summary()
{
    const FbFigures* best = nullptr;
    for (const char* n : {"pq_exec", "pq_fetch_1000"}) {
        auto it = g_figures.find(n);
        if (it != g_figures.end() && (best == nullptr || it->second.cpu_s < best->cpu_s))
            best = &it->second;
    }
    uint64_t sum = 0;
    bool same = true;
    for (const auto& [name, f] : g_figures) {
        same = same && (sum == 0 || f.checksum == sum);
        sum = f.checksum;
        std::printf("%-18s cpu %7.1f ns/row  peak rss %7.1f MiB", name.c_str(),
                    f.cpu_s * 1e9 / static_cast<double>(f.rows), static_cast<double>(f.maxrss_kb) / 1024.0);
        if (best != nullptr)
            std::printf("  cpu / libpq's cheaper road %.2f", f.cpu_s / best->cpu_s);
        std::printf("\n");
    }
    std::printf("values filled: %s\n", same ? "the same on every road" : "DIFFER between roads");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--road") == 0)
        return fb_run_road(argv[2], argv[3]);
    /* Client and servers speak UTF-8 alike, as libpq's client does here:
       the library takes its local code page from LANG when it is loaded,
       so the roads' processes get it in their environment. */
    setenv("LANG", "en_US.UTF-8", 1);
    g_self = "/proc/self/exe";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
        g_self.assign(self, static_cast<size_t>(n));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fb_summary();
    return 0;
}
