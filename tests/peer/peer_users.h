/*
 * The test peer's users table in SQLite: names with a SHA-256 digest of
 * each password, so that the table, like the log, never holds a password.
 */
#ifndef ZIZ_TESTS_PEER_PEER_USERS_H
#define ZIZ_TESTS_PEER_PEER_USERS_H

#include <mutex>
#include <string>

struct sqlite3;

namespace ziz_peer {

class Users {
public:
    Users() = default;
    ~Users();
    Users(const Users&) = delete;
    Users& operator=(const Users&) = delete;

    /* Opens (and creates) the table in the file, or in memory for an
       empty path; false with the reason. */
    bool open(const std::string& path, std::string* error);
    bool add(const std::string& name, const std::string& password, std::string* error);
    /* True when the user exists and the password is his. */
    bool check(const std::string& name, const std::string& password);
    bool exists(const std::string& name);

private:
    std::mutex lock_;
    sqlite3* db_ = nullptr;
};

}  // namespace ziz_peer

#endif
