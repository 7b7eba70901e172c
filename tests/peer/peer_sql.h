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
#include <vector>

#include "peer_pieces.h"
#include "peer_script.h"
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
    /* Set for a column of cipher text: described with its key, its
       values sent as stored. */
    const EncColumn* enc = nullptr;
};

/* The server type of a column declaration ("DEC(10,2)", "VARCHAR", ...);
   an empty declaration (an expression) is VARCHAR 8,188. */
PeerType peer_type_of_decl(const std::string& decl);

/* The statement kind of an SQL text by its first keyword: query 160,
   INSERT 157, DELETE 158, UPDATE 159, COMMIT 147, ROLLBACK 148, EXPLAIN
   149, anything else 129. */
uint16_t peer_sql_kind(const std::string& sql);

class SqlSession {
public:
    /* db: the data file; empty or ":memory:" for the peer's shared
       in-memory database named by shared_name. */
    /* A session of a server in mode 2 (standby) refuses to write. */
    SqlSession(const std::string& db, const std::string& shared_name, uint8_t base_name_flag,
               uint16_t protocol, uint16_t server_mode = 0);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    /* The answer to a PREPARE request; line gets what the log shows. */
    Bytes prepare(const uint8_t* msg, size_t len, std::string* line);
    /* The answer to an execute request (EXECUTE, EXECUTE2, PREPARE_EXECUTE,
       EXEC_DIRECT2): each row's values bound in turn; several rows run in
       a savepoint. EXPLAIN answers SQLite's query plan of the statement as
       text; MORE_RESULTS answers that no result set follows (111). */
    Bytes execute(const uint8_t* msg, size_t len, std::string* line);
    /* Forgets a statement (STMT_FREE). */
    void drop(int32_t stmt);
    /* Ends the open transaction (commands COMMIT and ROLLBACK); false
       with the answer's code and text when SQLite refuses. */
    bool end_trx(bool commit, int32_t* code, std::string* text);
    /* The SQLite connection, opened at first use; null when it cannot be. */
    sqlite3* database();
    /* The rows a statement's query left for FETCH, or null. */
    const Result* result_of(int32_t stmt) const;
    /* The data at execution the session's statements collect. */
    PieceStore& pieces() { return pieces_; }

    /* Rows an answer carries at most (0: kBatchRows) and whether the
       total row count is held back until the end is reached. */
    /* The script's encrypted columns (kept by the caller). */
    void encrypted(const std::vector<EncColumn>* cols) { enc_ = cols; }
    void shape(uint32_t block, bool held_total)
    {
        block_ = block;
        held_total_ = held_total;
    }
    /* LOB column values go as in-row images up to inrow_max bytes, with
       the row reference's room in their head when the session says so;
       longer ones of a table's row go out of row, addressed by the ids
       the LOB exchanges serve. */
    void lob_images(bool row_ref, uint32_t inrow_max)
    {
        lob_row_ref_ = row_ref;
        lob_inrow_max_ = inrow_max;
    }

    /* Rows of a result that one answer carries at most. */
    static constexpr uint32_t kBatchRows = 100;

private:
    Bytes error(int32_t code, const std::string& text);
    /* SQLite's latest failure as an answer. */
    Bytes sqlite_error();
    bool open(std::string* why);
    /* Runs a prepared statement whole and answers as an execute answer. */
    Bytes run(int32_t id, sqlite3_stmt* st, const std::string& sql, uint8_t autocommit,
              std::string* line);
    /* An array of rows in a savepoint: with ign_errors failed rows are
       answered in a partial-failure section, else the first undoes all. */
    Bytes explain(const uint8_t* msg, size_t len, std::string* line);
    Bytes run_array(int32_t id, sqlite3_stmt* st, const ExecReq& r, std::string* line);
    /* Refuses a write in standby mode and opens the transaction of a
       write outside autocommit; false with the answer to send. */
    bool before_write(sqlite3_stmt* st, uint8_t autocommit, Bytes* refusal, std::string* line);
    /* The transaction state of the answers: 1 while one is open, else 32. */
    uint32_t trx_state() const;

    std::string path_;
    std::string shared_;
    uint8_t base_name_flag_;
    uint16_t protocol_;
    uint16_t server_mode_;
    std::map<int32_t, Result> results_;
    /* The result form the latest execution asked for (2: column batches). */
    uint8_t rs_form_ = 0;
    uint32_t block_ = 0;
    bool held_total_ = false;
    bool lob_row_ref_ = true;
    uint32_t lob_inrow_max_ = 0xFFFFFFFFu;
    const std::vector<EncColumn>* enc_ = nullptr;
    sqlite3* db_ = nullptr;
    std::map<int32_t, sqlite3_stmt*> stmts_;
    PieceStore pieces_;
};

}  // namespace ziz_peer

#endif
