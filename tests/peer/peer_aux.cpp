/*
 * Table timestamps kept per data file and table name, shared by the
 * sessions of one peer (each session's connection has its own hook, the
 * counters are common).
 */
#include "peer_aux.h"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <mutex>

namespace ziz_peer {

namespace {

// Counts row changes per table in one process-wide map and reports the counts to clients.
// table_clock_attach registers on_change with a connection, and each changed row then raises the
// counter found under key_of. table_ts_answer goes the other way: stamp_of turns a table number
// into a name, and the same key_of leads to the counter, so connections on one data file see each
// other's changes. The mutex guards the map because sessions run on separate threads.
// read_cursor_name uses none of this and only splits a request body.
struct Clock {
    std::mutex lock;
    std::map<std::string, int64_t> counts;
};

Clock& clock()
{
    static Clock c;
    return c;
}

// The null check is needed because building a std::string from a null pointer is undefined.
std::string key_of(sqlite3* db, const char* table)
{
    const char* file = sqlite3_db_filename(db, "main");
    return std::string(file != nullptr ? file : "") + "\n" + table;
}

// SQLite calls this while a statement is stepping, with the connection as arg. A missing counter
// is created at 0, so the first change makes it 1; nothing here ever lowers one.
void on_change(void* arg, int, const char*, const char* table, sqlite3_int64)
{
    Clock& c = clock();
    const std::string key = key_of(static_cast<sqlite3*>(arg), table);
    std::lock_guard<std::mutex> g(c.lock);
    c.counts[key]++;
}

/* The count of the table with that schema rowid; 0 for none. */
int64_t stamp_of(sqlite3* db, uint32_t table)
{
    sqlite3_stmt* st = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND rowid = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, table);
        // The column text belongs to the statement, so it is copied before the finalize below
        // frees it.
        if (sqlite3_step(st) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (name.empty())
        return 0;
    Clock& c = clock();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.counts.find(key_of(db, name.c_str()));
    return it == c.counts.end() ? 0 : it->second;
}

}  // namespace

int64_t table_stamp(sqlite3* db, uint32_t table) { return stamp_of(db, table); }

uint32_t table_id(sqlite3* db, const char* name)
{
    sqlite3_stmt* st = nullptr;
    uint32_t id = 0;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying; that holds because the
        // statement is finalized before name can go away.
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW)
            id = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return id;
}

void table_clock_attach(sqlite3* db)
{
    sqlite3_update_hook(db, on_change, db);
}

bool table_ts_answer(sqlite3* db, const uint8_t* msg, size_t len, Bytes* answer,
                     std::string* line)
{
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len)
        return false;
    const int16_t n = static_cast<int16_t>(msg_get_u16(msg + 20));
    // Two tables need a body of exactly 8 bytes and get two 8-byte stamps back. The sign test
    // comes first, since a negative count would turn into a huge size_t.
    if (n < 0 || len - kHdrLen != static_cast<size_t>(n) * 4)
        return false;
    Cursor c(msg, len, kHdrLen);
    Answer a(0);
    a.hdr()[20] = msg[20];
    a.hdr()[21] = msg[21];
    for (int16_t i = 0; i < n; i++) {
        const uint32_t table = c.u32();
        const int64_t ts = db != nullptr ? stamp_of(db, table) : 0;
        *line += " " + std::to_string(table) + "=" + std::to_string(ts);
        a.u64(static_cast<uint64_t>(ts));
    }
    *answer = a.finish();
    return c.ok();
}

// The body is the name, one zero byte and a 4-byte flag, so the name length is the body length
// less 5: a 7-byte body holds a 2-byte name, its zero at index 2 and the flag at index 3. An
// earlier zero is refused, and the outputs are written only after both checks pass.
bool read_cursor_name(const uint8_t* msg, size_t len, int32_t* stmt, std::string* name,
                      uint32_t* flag)
{
    if (len < kHdrLen + 5 || msg_body_len(msg) + kHdrLen != len)
        return false;
    const uint8_t* body = msg + kHdrLen;
    const size_t n = len - kHdrLen - 5;
    if (body[n] != 0 || std::memchr(body, 0, n) != nullptr)
        return false;
    *stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
    name->assign(reinterpret_cast<const char*>(body), n);
    *flag = msg_get_u32(body + n + 1);
    return true;
}

}  // namespace ziz_peer
