/* The fetch road end to end, in two cases. The project's case: 1,000,000
   rows of (INT, BIGINT, VARCHAR(20), DEC(12,2), TIMESTAMP). The six-column
   case, at 10,000, 100,000 and 1,000,000 rows: (INTEGER, BIGINT, DOUBLE,
   VARCHAR(20), DECIMAL(12,2), DATE). The rows come from zqpeer, a child
   process on an SQLite file, through the array fetch into bound arrays of
   1,000 rows (int32, int64, double, char[21], numeric structure, timestamp
   or date structure), in row buffers and in column batches; beside it
   libpq reads the same rows from PostgreSQL (ZIZ_BENCH_PG_CONNINFO) by one
   PQexec and by FETCH 1000 from a cursor, its text values converted into
   the same targets. Each road runs in a process of its own, which reports
   the client's CPU time (getrusage) over the execution and the fetches,
   its peak resident memory and a checksum of every value it filled (whose
   own CPU time is left out); the checksums of all roads of a case must
   agree. Every road runs --fetch_reps times (default 5), the roads of a
   case taking turns run by run, so that the drift of a shared machine
   falls on all of them alike; the summary gives the medians of the runs
   made (Google Benchmark's repetitions multiply them) and each library
   road's ratio to libpq's cheaper one.
   --client_cpu=N runs the roads' processes on CPU N and --server_cpu=M the
   test peer on M; run PostgreSQL on M too (taskset when it starts), so
   that no server shares the client's core and caches. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/zpi_dfm_text.h"
#include "client/zpi_init.h"
#include "pg_connect.h"
#include <zizorevu/zpi.h>

extern char** environ;

namespace {

constexpr int kFbArray = 1000;
constexpr char kFbUser[] = "BENCH";
constexpr char kFbPassword[] = "Bench#2026";

/* The same rows on both servers. The project's table fb: a = i,
   b = i * 1000003, c a 19-character name, d = (i * 7919 mod 10^11) / 100
   and e 37 seconds apart from 2020 with i mod 10^6 microseconds. The
   six-column table fs: a = i, b = i * 1000003, c = i / 7, d and e as fb's
   c and d, f a day from 2000 on (i mod 36,500 days). Every 97th row has
   NULL in the text, decimal and date-time columns. */
constexpr char kFbSqlite[] =
    "CREATE TABLE fb(a INT, b BIGINT, c VARCHAR(20), d DEC(12,2), e TIMESTAMP);"
    "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000)"
    " INSERT INTO fb SELECT i, i * 1000003,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE printf('customer-%010d', i) END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE"
    "  printf('%s.%06d', datetime(1577836800 + i * 37, 'unixepoch'), i % 1000000) END FROM s;"
    "CREATE TABLE fs(a INTEGER PRIMARY KEY, b BIGINT, c DOUBLE, d VARCHAR(20), e DECIMAL(12,2), f DATE);"
    "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000)"
    " INSERT INTO fs SELECT i, i * 1000003, i / 7.0,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE printf('customer-%010d', i) END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE date(946684800 + (i % 36500) * 86400, 'unixepoch') END"
    " FROM s;";
constexpr char kFbPostgres[] =
    "DROP TABLE IF EXISTS fb;"
    "CREATE TABLE fb(a INT, b BIGINT, c VARCHAR(20), d NUMERIC(12,2), e TIMESTAMP);"
    "INSERT INTO fb SELECT i, i::bigint * 1000003,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE 'customer-' || lpad(i::text, 10, '0') END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i::bigint * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE timestamp '2020-01-01' + make_interval(secs => i::bigint * 37)"
    "  + make_interval(secs => (i % 1000000) / 1000000.0) END"
    " FROM generate_series(1, 1000000) i;"
    "ANALYZE fb;"
    "DROP TABLE IF EXISTS fs;"
    "CREATE TABLE fs(a INTEGER PRIMARY KEY, b BIGINT, c DOUBLE PRECISION, d VARCHAR(20),"
    " e DECIMAL(12,2), f DATE);"
    "INSERT INTO fs SELECT i, i::bigint * 1000003, i::float8 / 7,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE 'customer-' || lpad(i::text, 10, '0') END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE (i::bigint * 7919 % 100000000000) / 100.0 END,"
    " CASE WHEN i % 97 = 0 THEN NULL ELSE date '2000-01-01' + (i % 36500) END"
    " FROM generate_series(1, 1000000) i;"
    "ANALYZE fs;";

/* What a column is fetched into. */
enum class FbKind { Int32, Int64, Double, Text, Numeric, Timestamp, Date };

constexpr int kFbMaxCols = 6;

/* A case: its query (with the row count for %lld), its columns, and
   which of them hold NULLs. */
struct FbCase {
    const char* name;
    const char* query;
    int n_cols;
    FbKind kinds[kFbMaxCols];
    bool nullable[kFbMaxCols];
};

constexpr FbCase kFbCases[] = {
    {"five", "SELECT a, b, c, d, e FROM fb ORDER BY a", 5,
     {FbKind::Int32, FbKind::Int64, FbKind::Text, FbKind::Numeric, FbKind::Timestamp},
     {false, false, true, true, true}},
    {"six", "SELECT a, b, c, d, e, f FROM fs WHERE a <= %lld ORDER BY a", 6,
     {FbKind::Int32, FbKind::Int64, FbKind::Double, FbKind::Text, FbKind::Numeric, FbKind::Date},
     {false, false, false, true, true, true}},
};

const FbCase* fb_case(const std::string& name)
{
    for (const FbCase& c : kFbCases)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string fb_query(const FbCase& c, long long rows)
{
    char sql[256];
    std::snprintf(sql, sizeof sql, c.query, rows);
    return sql;
}

/* The bound arrays of one row set, column-wise: one array per kind (a
   case has each kind at most once), and the lengths by column. */
struct FbArrays {
    int32_t i32[kFbArray];
    int64_t i64[kFbArray];
    double dbl[kFbArray];
    char text[kFbArray][21];
    zpi_numeric_struct num[kFbArray];
    zpi_timestamp_struct ts[kFbArray];
    zpi_c_date date[kFbArray];
    int64_t ind[kFbMaxCols][kFbArray];
};

/* Folds the filled row set into a checksum: every value and indicator. */
uint64_t fb_fold(const FbCase& c, const FbArrays& r, size_t n, uint64_t sum)
{
    auto mix = [&sum](uint64_t v) { sum = (sum ^ v) * 0x100000001b3ull; };
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < c.n_cols; ++k) {
            mix(static_cast<uint64_t>(r.ind[k][i]));
            if (r.ind[k][i] < 0)
                continue;
            switch (c.kinds[k]) {
            case FbKind::Int32: mix(static_cast<uint32_t>(r.i32[i])); break;
            case FbKind::Int64: mix(static_cast<uint64_t>(r.i64[i])); break;
            case FbKind::Double: {
                uint64_t bits = 0;
                std::memcpy(&bits, &r.dbl[i], sizeof bits);
                mix(bits);
                break;
            }
            case FbKind::Text:
                for (const char* p = r.text[i]; *p != '\0'; ++p)
                    mix(static_cast<uint8_t>(*p));
                break;
            case FbKind::Numeric: {
                /* The library writes a decimal's own scale, libpq's text
                   the column's: fold the value without trailing zeros. */
                uint64_t lo = 0;
                std::memcpy(&lo, r.num[i].val, 8);
                int scale = r.num[i].scale;
                for (; scale > 0 && lo % 10 == 0; --scale)
                    lo /= 10;
                mix(lo);
                mix(static_cast<uint64_t>(scale) << 8 | r.num[i].sign);
                break;
            }
            case FbKind::Timestamp: {
                const zpi_timestamp_struct& t = r.ts[i];
                mix(static_cast<uint64_t>(t.year) << 40 | static_cast<uint64_t>(t.month) << 32 |
                    t.day << 24 | t.hour << 16 | t.minute << 8 | t.second);
                mix(t.fraction);
                break;
            }
            case FbKind::Date: {
                const zpi_c_date& d = r.date[i];
                mix(static_cast<uint64_t>(static_cast<uint16_t>(d.year)) << 32 |
                    static_cast<uint64_t>(d.month) << 16 | d.day);
                break;
            }
            }
        }
    }
    return sum;
}

struct FbFigures {
    int64_t rows = 0;
    double cpu_s = 0;
    double sys_s = 0;     /* of cpu_s, in the kernel */
    long minflt = 0;      /* page faults over the road */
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

uint64_t fb_fold_timed(const FbCase& c, const FbArrays& r, size_t n, uint64_t sum)
{
    const double t0 = fb_thread_cpu();
    sum = fb_fold(c, r, n, sum);
    g_fold_cpu += fb_thread_cpu() - t0;
    return sum;
}

double fb_seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

/* The process's CPU time from here on, and its kernel part and page
   faults. */
struct FbClock {
    rusage at{};
    FbClock() { getrusage(RUSAGE_SELF, &at); }
    void stop(FbFigures* f) const
    {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        f->sys_s = fb_seconds(now.ru_stime) - fb_seconds(at.ru_stime);
        f->cpu_s = fb_seconds(now.ru_utime) - fb_seconds(at.ru_utime) + f->sys_s - g_fold_cpu;
        f->minflt = now.ru_minflt - at.ru_minflt;
    }
};

/* Binds column k (1-based) of kind into the arrays. */
bool fb_bind(zhstmt stmt, uint16_t k, FbKind kind, FbArrays* r)
{
    int64_t* ind = r->ind[k - 1];
    switch (kind) {
    case FbKind::Int32: return zpi_bind_col(stmt, k, ZSQL_C_SLONG, r->i32, 4, ind) == 0;
    case FbKind::Int64: return zpi_bind_col(stmt, k, ZSQL_C_SBIGINT, r->i64, 8, ind) == 0;
    case FbKind::Double: return zpi_bind_col(stmt, k, ZSQL_C_DOUBLE, r->dbl, 8, ind) == 0;
    case FbKind::Text: return zpi_bind_col(stmt, k, ZSQL_C_NCHAR, r->text, 21, ind) == 0;
    case FbKind::Numeric:
        return zpi_bind_col(stmt, k, ZSQL_C_NUMERIC, r->num, sizeof r->num[0], ind) == 0;
    case FbKind::Timestamp:
        return zpi_bind_col(stmt, k, ZSQL_C_TIMESTAMP, r->ts, sizeof r->ts[0], ind) == 0;
    case FbKind::Date: return zpi_bind_col(stmt, k, ZSQL_C_DATE, r->date, sizeof r->date[0], ind) == 0;
    }
    return false;
}

/* The library's road: log in to the peer at port, execute, fetch all. */
FbFigures fb_zq_road(const FbCase& c, long long n_rows, const char* port)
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
    bool bound = true;
    for (int k = 0; k < c.n_cols; ++k)
        bound = bound && fb_bind(stmt, static_cast<uint16_t>(k + 1), c.kinds[k], r);
    std::string sql = fb_query(c, n_rows);
    const FbClock clock;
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
            f.checksum = fb_fold_timed(c, *r, fetched, f.checksum);
            f.rows += static_cast<int64_t>(fetched);
        }
    }
    clock.stop(&f);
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

int fb_digits(const char* s, int at, int n)
{
    int v = 0;
    for (int k = 0; k < n; ++k)
        v = v * 10 + (s[at + k] - '0');
    return v;
}

/* "YYYY-MM-DD HH:MM:SS[.ffffff]" */
void fb_timestamp(const char* s, int len, zpi_timestamp_struct* t)
{
    t->year = static_cast<szint2>(fb_digits(s, 0, 4));
    t->month = static_cast<uzint2>(fb_digits(s, 5, 2));
    t->day = static_cast<uzint2>(fb_digits(s, 8, 2));
    t->hour = static_cast<uzint2>(fb_digits(s, 11, 2));
    t->minute = static_cast<uzint2>(fb_digits(s, 14, 2));
    t->second = static_cast<uzint2>(fb_digits(s, 17, 2));
    uint32_t ns = 0;
    uint32_t scale = 100000000;
    for (int k = 20; k < len; ++k, scale /= 10)
        ns += static_cast<uint32_t>(s[k] - '0') * scale;
    t->fraction = ns;
}

/* "YYYY-MM-DD" */
void fb_date(const char* s, zpi_c_date* d)
{
    d->year = static_cast<int16_t>(fb_digits(s, 0, 4));
    d->month = static_cast<uint16_t>(fb_digits(s, 5, 2));
    d->day = static_cast<uint16_t>(fb_digits(s, 8, 2));
}

/* Value (row, col) of a result into row i of the arrays as column k. */
void fb_value_from_pg(const PGresult* res, int row, int k, FbKind kind, int i, FbArrays* r)
{
    const char* v = PQgetvalue(res, row, k);
    const int len = PQgetlength(res, row, k);
    int64_t& ind = r->ind[k][i];
    switch (kind) {
    case FbKind::Int32:
        fb_int(v, len, &r->i32[i]);
        ind = 4;
        break;
    case FbKind::Int64:
        fb_int(v, len, &r->i64[i]);
        ind = 8;
        break;
    case FbKind::Double:
        std::from_chars(v, v + len, r->dbl[i]);
        ind = 8;
        break;
    case FbKind::Text: {
        const int take = len < 20 ? len : 20;
        std::memcpy(r->text[i], v, static_cast<size_t>(take));
        r->text[i][take] = '\0';
        ind = len;
        break;
    }
    case FbKind::Numeric:
        fb_numeric(v, len, &r->num[i]);
        ind = sizeof(zpi_numeric_struct);
        break;
    case FbKind::Timestamp:
        fb_timestamp(v, len, &r->ts[i]);
        ind = sizeof(zpi_timestamp_struct);
        break;
    case FbKind::Date:
        fb_date(v, &r->date[i]);
        ind = sizeof(zpi_c_date);
        break;
    }
}

/* Rows first..first+n-1 of a result into the arrays. */
void fb_from_pg(const FbCase& c, const PGresult* res, int first, int n, FbArrays* r)
{
    for (int i = 0; i < n; ++i) {
        const int row = first + i;
        for (int k = 0; k < c.n_cols; ++k) {
            if (c.nullable[k] && PQgetisnull(res, row, k))
                r->ind[k][i] = -1;
            else
                fb_value_from_pg(res, row, k, c.kinds[k], i, r);
        }
    }
}

/* libpq's roads: one PQexec of the whole result, or FETCH 1000 from a
   cursor. */
FbFigures fb_pg_road(const FbCase& c, long long n_rows, bool cursor)
{
    FbFigures f;
    const char* why = nullptr;
    PGconn* pg = ziz_bench::pg_connect(&why);
    if (pg == nullptr) {
        f.error = why;
        return f;
    }
    auto* r = new FbArrays;
    const std::string query = fb_query(c, n_rows);
    const FbClock clock;
    if (!cursor) {
        PGresult* res = PQexec(pg, query.c_str());
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            f.error = PQerrorMessage(pg);
        } else {
            const int total = PQntuples(res);
            for (int first = 0; first < total; first += kFbArray) {
                const int n = total - first < kFbArray ? total - first : kFbArray;
                fb_from_pg(c, res, first, n, r);
                f.checksum = fb_fold_timed(c, *r, static_cast<size_t>(n), f.checksum);
                f.rows += n;
            }
        }
        PQclear(res);
    } else {
        PQclear(PQexec(pg, "BEGIN"));
        PGresult* res = PQexec(pg, ("DECLARE fbc NO SCROLL CURSOR FOR " + query).c_str());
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
            fb_from_pg(c, res, 0, n, r);
            f.checksum = fb_fold_timed(c, *r, static_cast<size_t>(n), f.checksum);
            f.rows += n;
            PQclear(res);
            if (n == 0)
                break;
        }
        PQclear(PQexec(pg, "COMMIT"));
    }
    clock.stop(&f);
    delete r;
    PQfinish(pg);
    return f;
}

/* A road's process: runs it and prints its figures on one line. */
int fb_run_road(const std::string& road, const std::string& case_name, long long n_rows, const char* arg)
{
    const FbCase* c = fb_case(case_name);
    if (c == nullptr) {
        std::printf("error no case %s\n", case_name.c_str());
        return 1;
    }
    FbFigures f = road == "zq" ? fb_zq_road(*c, n_rows, arg) : fb_pg_road(*c, n_rows, road == "pq_fetch");
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    if (!f.error.empty()) {
        std::printf("error %s\n", f.error.c_str());
        return 1;
    }
    std::printf("rows %lld cpu %.6f rss %ld sum %llu sys %.6f minflt %ld\n", static_cast<long long>(f.rows),
                f.cpu_s, u.ru_maxrss, static_cast<unsigned long long>(f.checksum), f.sys_s, f.minflt);
    return 0;
}

/* Starts args as a child whose standard output is read from *out_fd. */
pid_t fb_spawn_here(const std::vector<std::string>& args, int* out_fd)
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

/* The CPUs the roads' processes and the test peer run on (--client_cpu,
   --server_cpu); -1 leaves them where the program runs. Apart, the peer's
   work between two answers does not cool the client's caches. */
int g_client_cpu = -1;
int g_server_cpu = -1;

/* Starts args as a child on cpu (-1: anywhere the program may run) whose
   standard output is read from *out_fd. */
pid_t fb_spawn(const std::vector<std::string>& args, int* out_fd, int cpu)
{
    cpu_set_t kept;
    CPU_ZERO(&kept);
    const bool pin = cpu >= 0 && sched_getaffinity(0, sizeof kept, &kept) == 0;
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    const pid_t pid = fb_spawn_here(args, out_fd);
    if (pin)
        sched_setaffinity(0, sizeof kept, &kept);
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

/* The data, made once: the SQLite file and the PostgreSQL tables. */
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
            PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);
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
int g_reps = 5;

/* The figures of every run, by case and size, then by road. */
using FbRuns = std::map<std::string, std::vector<FbFigures>>;
std::map<std::pair<std::string, long long>, FbRuns> g_figures;

/* One run of a road in a process of its own; the peer too, for the
   library's roads, in the result form asked. */
void fb_bench_road(benchmark::State& state, const FbCase* c, long long n_rows, const std::string& road, int form)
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
    std::vector<FbFigures>& runs = g_figures[{c->name, n_rows}][road];
    for (auto _ : state) {
        pid_t peer = -1;
        int peer_fd = -1;
        std::string arg = "-";
        if (form >= 0) {
            peer = fb_spawn({ZIZ_ZQPEER, std::string("user=") + kFbUser + ":" + kFbPassword, "status=4",
                             "sql_db=" + d.db, "rs_form=" + std::to_string(form), "sql_block=1000"},
                            &peer_fd, g_server_cpu);
            const std::string first = fb_read_line(peer_fd);
            if (peer < 0 || first.rfind("port ", 0) != 0) {
                state.SkipWithError("zqpeer did not start");
                return;
            }
            arg = first.substr(5);
        }
        const auto t0 = std::chrono::steady_clock::now();
        int fd = -1;
        const pid_t child = fb_spawn({g_self, "--road", form >= 0 ? "zq" : road == "pq_exec" ? "pq_exec" : "pq_fetch", c->name,
                                      std::to_string(n_rows), arg},
                                     &fd, g_client_cpu);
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
        if (std::sscanf(out.c_str(), "rows %lld cpu %lf rss %ld sum %llu sys %lf minflt %ld", &rows, &f.cpu_s,
                        &f.maxrss_kb, &sum, &f.sys_s, &f.minflt) != 6) {
            state.SkipWithError(("the road failed: " + out).c_str());
            return;
        }
        f.rows = rows;
        f.checksum = sum;
        if (f.rows != n_rows) {
            state.SkipWithError(("rows fetched: " + std::to_string(f.rows)).c_str());
            return;
        }
        runs.push_back(f);
        state.SetIterationTime(wall);
        state.counters["cpu_ns_per_row"] = f.cpu_s * 1e9 / static_cast<double>(f.rows);
        state.counters["sys_ns_per_row"] = f.sys_s * 1e9 / static_cast<double>(f.rows);
        state.counters["page_faults"] = static_cast<double>(f.minflt);
        state.counters["peak_rss_MiB"] = static_cast<double>(f.maxrss_kb) / 1024.0;
    }
}

struct FbRoad {
    const char* name;
    int form; /* the peer's result form; -1 for libpq's roads */
};

constexpr FbRoad kFbRoads[] = {
    {"zq_row_buffers", 0},
    {"zq_column_batches", 2},
    {"pq_exec", -1},
    {"pq_fetch_1000", -1},
};

void fb_register()
{
    struct Size {
        const char* case_name;
        long long rows;
    };
    for (const Size& s : {Size{"six", 10000}, Size{"six", 100000}, Size{"six", 1000000}, Size{"five", 1000000}}) {
        const FbCase* c = fb_case(s.case_name);
        /* Google Benchmark runs what is registered in order: run by run,
           every road of the case once before any road runs again. */
        for (int run = 1; run <= g_reps; ++run) {
            for (const FbRoad& road : kFbRoads) {
                const std::string name = std::string("BM_Fetch/") + s.case_name + "/" + std::to_string(s.rows) +
                                         "/" + road.name + "/run:" + std::to_string(run);
                benchmark::RegisterBenchmark(name.c_str(), fb_bench_road, c, s.rows, std::string(road.name),
                                             road.form)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

double fb_median_cpu(std::vector<FbFigures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const FbFigures& a, const FbFigures& b) { return a.cpu_s < b.cpu_s; });
    const size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2].cpu_s : (runs[n / 2 - 1].cpu_s + runs[n / 2].cpu_s) / 2;
}

/* The medians: each road's CPU per row and, for the library's roads, the
   ratio to libpq's cheaper road; and whether every run of every road
   filled the same values. */
void fb_summary()
{
    /* The runs made, which repetitions, filters and skipped roads decide. */
    size_t fewest = SIZE_MAX, most = 0;
    for (const auto& [key, roads] : g_figures)
        for (const auto& [name, runs] : roads)
            if (!runs.empty()) {
                fewest = std::min(fewest, runs.size());
                most = std::max(most, runs.size());
            }
    if (most == 0) {
        std::printf("\nno road ran\n");
        return;
    }
    std::string count = std::to_string(fewest);
    if (most != fewest)
        count += " to " + std::to_string(most);
    std::printf("\nclient CPU per row, median of %s run%s (ns/row; ratio to libpq's cheaper road)\n",
                count.c_str(), most == 1 ? "" : "s");
    std::printf("%-6s %9s", "case", "rows");
    for (const FbRoad& road : kFbRoads)
        std::printf(" %18s", road.name);
    std::printf("  values\n");
    for (const auto& [key, roads] : g_figures) {
        double best = 0;
        for (const char* n : {"pq_exec", "pq_fetch_1000"}) {
            auto it = roads.find(n);
            if (it != roads.end() && !it->second.empty()) {
                const double m = fb_median_cpu(it->second);
                best = best == 0 || m < best ? m : best;
            }
        }
        std::printf("%-6s %9lld", key.first.c_str(), key.second);
        uint64_t sum = 0;
        bool same = true;
        for (const FbRoad& road : kFbRoads) {
            auto it = roads.find(road.name);
            if (it == roads.end() || it->second.empty()) {
                std::printf(" %18s", "-");
                continue;
            }
            for (const FbFigures& f : it->second) {
                same = same && (sum == 0 || f.checksum == sum);
                sum = f.checksum;
            }
            const double m = fb_median_cpu(it->second);
            char cell[64];
            if (road.form >= 0 && best > 0)
                std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", m * 1e9 / static_cast<double>(key.second), m / best);
            else
                std::snprintf(cell, sizeof cell, "%.1f", m * 1e9 / static_cast<double>(key.second));
            std::printf(" %18s", cell);
        }
        std::printf("  %s\n", same ? "same" : "DIFFER");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--road") == 0)
        return fb_run_road(argv[2], argv[3], std::atoll(argv[4]), argv[5]);
    /* --fetch_reps=N (the runs of every road), --client_cpu=N and
       --server_cpu=N, taken out before Google Benchmark reads the rest. */
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fetch_reps=", 13) == 0)
            g_reps = std::max(1, std::atoi(argv[i] + 13));
        else if (std::strncmp(argv[i], "--client_cpu=", 13) == 0)
            g_client_cpu = std::atoi(argv[i] + 13);
        else if (std::strncmp(argv[i], "--server_cpu=", 13) == 0)
            g_server_cpu = std::atoi(argv[i] + 13);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    /* Client and servers speak UTF-8 alike, as libpq's client does here:
       the library takes its local code page from LANG when it is loaded,
       so the roads' processes get it in their environment. */
    setenv("LANG", "en_US.UTF-8", 1);
    g_self = "/proc/self/exe";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
        g_self.assign(self, static_cast<size_t>(n));
    fb_register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fb_summary();
    return 0;
}
