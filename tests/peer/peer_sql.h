/*
 * The test peer's SQL: each session owns an SQLite connection to the
 * peer's data file (an in-memory database shared by its sessions when no
 * file is named) and keeps its prepared statements by server statement id.
 * PREPARE answers describe parameters and columns with the server writers'
 * descriptions, typed from the columns' declarations.
 */
#ifndef ZIZ_TESTS_PEER_PEER_SQL_H
#define ZIZ_TESTS_PEER_PEER_SQL_H

#include <cstdint>
#include <map>
#include <string>

#include "peer_wire.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ziz_peer {

/* A server type as the peer describes a declared column. */
struct PeerType {
    uint16_t type = 2;
    uint32_t prec = 8188;
    uint16_t scale = 0;
    bool lob = false;
};

/* The server type of a column declaration ("DEC(10,2)", "VARCHAR", ...);
   an empty declaration (an expression) is VARCHAR 8,188. */
PeerType peer_type_of_decl(const std::string& decl);

/* The statement kind of an SQL text by its first keyword: query 160,
   INSERT 157, DELETE 158, UPDATE 159, COMMIT 147, ROLLBACK 148, EXPLAIN
   149, anything else 129. */
uint16_t peer_sql_kind(const std::string& sql);

/* A PREPARE request as the peer reads it. */
struct PrepareReq {
    int32_t stmt = 0;
    uint8_t autocommit = 0;
    uint8_t exec_too = 0;
    std::string sql;
};
/* false when the body holds no terminated text. */
bool read_prepare(const uint8_t* msg, size_t len, PrepareReq* out);

class SqlSession {
public:
    /* db: the data file; empty or ":memory:" for the peer's shared
       in-memory database named by shared_name. */
    SqlSession(const std::string& db, const std::string& shared_name, uint8_t base_name_flag);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    /* The answer to a PREPARE request; line gets what the log shows. */
    Bytes prepare(const uint8_t* msg, size_t len, std::string* line);
    /* Forgets a statement (STMT_FREE). */
    void drop(int32_t stmt);

private:
    Bytes error(int32_t code, const std::string& text);
    bool open(std::string* why);

    std::string path_;
    std::string shared_;
    uint8_t base_name_flag_;
    sqlite3* db_ = nullptr;
    std::map<int32_t, sqlite3_stmt*> stmts_;
};

}  // namespace ziz_peer

#endif
