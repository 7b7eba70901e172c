/*
 * The users table of the test peer over SQLite, one row per user with the
 * hexadecimal SHA-256 of the password.
 */
#include "peer_users.h"

#include <sqlite3.h>

#include <cstdint>

#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"

namespace ziz_peer {

namespace {

// Each byte becomes two characters, high half first, so 0xAF gives "af" and a full 32-byte digest
// gives 64 characters. Both add and check go through here, so stored and compared text share one
// lowercase form.
std::string digest_hex(const std::string& password)
{
    uint8_t d[32] = {};
    const int32_t n = cyt_hash_gen_digest(CYT_SHA256, password.data(),
                                          static_cast<uint32_t>(password.size()), d, sizeof d);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

/* One statement, finalised on every path. */
struct Stmt {
    sqlite3_stmt* s = nullptr;
    // A failed prepare leaves s null, which sqlite3_finalize accepts, so callers test s before
    // they step.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    void text(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes: callers pass the temporary from
        // digest_hex, which is gone before sqlite3_step runs.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
};

}  // namespace

Users::~Users()
{
    // A failed sqlite3_open_v2 can still leave a handle, which is released here too.
    if (db_ != nullptr)
        sqlite3_close(db_);
}

bool Users::open(const std::string& path, std::string* error)
{
    std::lock_guard<std::mutex> g(lock_);
    // An empty path keeps the table in memory, so its rows vanish when the handle closes.
    const char* name = path.empty() ? ":memory:" : path.c_str();
    if (sqlite3_open_v2(name, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open the users table";
        return false;
    }
    char* msg = nullptr;
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, digest TEXT NOT NULL)",
                     nullptr, nullptr, &msg) != SQLITE_OK) {
        *error = msg != nullptr ? msg : "cannot create the users table";
        // SQLite allocated msg, so it is freed here, after its text was copied into error.
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool Users::add(const std::string& name, const std::string& password, std::string* error)
{
    std::lock_guard<std::mutex> g(lock_);
    // The name is the primary key, so adding a known user replaces the stored digest.
    Stmt st(db_, "INSERT OR REPLACE INTO users (name, digest) VALUES (?1, ?2)");
    st.text(1, name);
    st.text(2, digest_hex(password));
    if (st.s == nullptr || sqlite3_step(st.s) != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool Users::check(const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> g(lock_);
    Stmt st(db_, "SELECT 1 FROM users WHERE name = ?1 AND digest = ?2");
    st.text(1, name);
    st.text(2, digest_hex(password));
    // An unknown name, a wrong password and an SQLite error all give false.
    return st.s != nullptr && sqlite3_step(st.s) == SQLITE_ROW;
}

bool Users::exists(const std::string& name)
{
    std::lock_guard<std::mutex> g(lock_);
    Stmt st(db_, "SELECT 1 FROM users WHERE name = ?1");
    st.text(1, name);
    return st.s != nullptr && sqlite3_step(st.s) == SQLITE_ROW;
}

}  // namespace ziz_peer
