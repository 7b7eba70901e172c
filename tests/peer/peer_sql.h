/*
 * The test peer's SQL: each session owns an SQLite connection to the
 * peer's data file (an in-memory database shared by its sessions when no
 * file is named) and keeps its prepared statements by server statement id.
 * PREPARE answers describe parameters and columns with the server writers'
 * descriptions, typed from the columns' declarations.
 */
#ifndef ZIZ_TESTS_PEER_PEER_SQL_H
#define ZIZ_TESTS_PEER_PEER_SQL_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peer_catalog.h"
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
    /* Declared "... IDENTITY": described as auto-unique. */
    bool identity = false;
    /* 0 for a column declared NOT NULL or PRIMARY KEY, 1 otherwise. */
    uint32_t nullable = 1;
    /* Set for a column of cipher text: described with its key, its
       values sent as stored. */
    const EncColumn* enc = nullptr;
    /* An object type: its describe form, sent after the list of
       descriptions; its values are the stored bytes. */
    std::string obj_form;
};

/* The server type of a column declaration ("DEC(10,2)", "VARCHAR", ...);
   an empty declaration (an expression) is VARCHAR 8,188. */
PeerType peer_type_of_decl(const std::string& decl);

/* The nullability of result column c of a statement: 0 when it is a
   table's column declared NOT NULL or PRIMARY KEY. */
void peer_column_nullability(sqlite3* db, sqlite3_stmt* st, int c, PeerType* t);

/* The statement kind of an SQL text by its first keyword: query 160,
   INSERT 157, DELETE 158, UPDATE 159, COMMIT 147, ROLLBACK 148, EXPLAIN
   149, anything else 129. */
uint16_t peer_sql_kind(const std::string& sql);

/* A description of a parameter or column into an answer: mode is the
   server's direction code (columns 1); names may be null. */
void peer_describe(Answer* a, const PeerType& t, const char* name, const char* table,
                   const char* schema, const char* base, uint16_t mode, uint16_t col_no,
                   bool with_base);

/* The twin of a plain query of one table that reads its rowid first,
   with the query's bindings moved to it; null when the query is not such
   a query. */
sqlite3_stmt* rowid_twin(sqlite3* db, sqlite3_stmt* st);

/* A text that changes the row under a cursor (kind 200 UPDATE, 201
   DELETE; cursor the name as the server folds it) or the row of a ROWID
   (kind 0): sql is what SQLite runs, its last marker the row's rowid. */
struct PositionedSql {
    uint16_t kind = 0;
    std::string cursor;
    std::string sql;
};
bool peer_positioned_text(const std::string& sql, PositionedSql* out);
/* The statement a cursor name stands for: a name the client set, else
   the default name of a statement id; 0 for none. */
int32_t peer_cursor_stmt(const std::string& name, const std::map<int32_t, std::string>* named);
/* The SQL function that turns a ROWID back into its rowid. */
void peer_positioned_attach(sqlite3* db);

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
    void shape(uint32_t block, bool held_total, uint8_t pack = 0)
    {
        block_ = block;
        held_total_ = held_total;
        pack_ = pack;
    }
    /* LOB column values go as in-row images up to inrow_max bytes, with
       the row reference's room in their head when the session says so;
       longer ones of a table's row go out of row, addressed by the ids
       the LOB exchanges serve. */
    void lob_images(bool row_ref, uint32_t inrow_max, bool len_unknown = false)
    {
        lob_row_ref_ = row_ref;
        lob_inrow_max_ = inrow_max;
        lob_len_unknown_ = len_unknown;
    }

    /* The cursor names the session's statements were given (kept by the
       caller). */
    void cursor_names(const std::map<int32_t, std::string>* names) { names_ = names; }

    /* The procedures that CALL texts run. */
    void procedures(const std::vector<Procedure>& procs) { procs_ = procs; }
    /* What the SYS catalog shows, set before the database opens. */
    void catalog(const CatalogInfo& info) { catalog_ = info; }

    /* Query answers that carry their whole result end in the section
       that lets the client cache it: the tables read and their stamps. */
    void cache_results(bool on) { cache_results_ = on; }
    /* What runs a cancel text: false when no session has that id. */
    void canceller(std::function<bool(int64_t)> f) { canceller_ = std::move(f); }
    /* Stops the statement being stepped, from any thread; nothing when
       none is. */
    void interrupt();
    bool running();
    /* A session that logged in read-only: SQLite's query_only switch, on
       from the connection's opening. */
    void read_only(bool on) { read_only_ = on; }

    /* The server parameters that the session's V$ZQ_INI shows, by name. */
    void server_params(const std::vector<std::pair<std::string, int32_t>>& params)
    {
        ini_ = params;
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
    /* Gives every nullable key column a refusal of NULL (see the source). */
    void guard_key_columns();
    /* The transaction state of the answers: 1 while one is open, else 32. */
    uint32_t trx_state() const;

    /* One text's statements as successive results: the text behind the
       first statement is kept at prepare and queued at each execution;
       an answer with statements still queued says that results follow
       (a procedure call's kind), and MORE_RESULTS runs the next one or
       answers 111 when none is left. */
    void keep_tail(int32_t id, const std::string& sql, const char* tail);
    Bytes first_result(int32_t id, Bytes answer, uint8_t autocommit);
    Bytes more_result(int32_t id, std::string* line);
    /* The columns of a prepared statement described into a PREPARE answer. */
    void describe_columns(Answer* a, sqlite3_stmt* st);
    /* The scripted procedure a CALL text names, or null. */
    const Procedure* procedure_of(const std::string& sql) const;
    Bytes describe_call(int32_t id, const Procedure& proc, std::string* line);
    /* A CALL over rows parameter rows: its output values and the rows of
       its query. An input-output LOB parameter without scripted values
       answers the LOB each row's input named (req: the request). */
    Bytes call(int32_t id, const Procedure& proc, size_t rows, uint8_t autocommit, std::string* line,
               const ExecReq* req = nullptr);
    /* The image an input-output LOB parameter answers for a row's input:
       the LOB its locator names, else its value in row. */
    bool echo_lob(const ExecReq& r, size_t row, size_t param, std::optional<std::string>* image, std::string* why);

    /* The answer to a cancel text. */
    Bytes cancel(int32_t id, int64_t session_id, std::string* line);
    /* The tables a statement reads, by their schema rowid, and their
       stamps, after the rows of an answer. */
    void cache_section(Answer* a, sqlite3_stmt* st, std::string* line);
    static int progress(void* self);

    std::mutex run_lock_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
    bool cache_results_ = false;
    std::function<bool(int64_t)> canceller_;
    std::string path_;
    std::string shared_;
    uint8_t base_name_flag_;
    uint16_t protocol_;
    uint16_t server_mode_;
    std::map<int32_t, Result> results_;
    /* The result form the latest execution asked for (2: column batches). */
    uint8_t rs_form_ = 0;
    /* The form each prepared statement's PREPARE asked for. */
    std::map<int32_t, uint8_t> forms_;
    uint32_t block_ = 0;
    bool held_total_ = false;
    uint8_t pack_ = 0;
    bool lob_row_ref_ = true;
    uint32_t lob_inrow_max_ = 0xFFFFFFFFu;
    bool lob_len_unknown_ = false;
    const std::vector<EncColumn>* enc_ = nullptr;
    sqlite3* db_ = nullptr;
    std::map<int32_t, sqlite3_stmt*> stmts_;
    std::vector<Procedure> procs_;
    CatalogInfo catalog_;
    std::map<int32_t, Procedure> calls_;
    /* The text behind a statement's first one, and what an execution
       has still to run with its autocommit flag. */
    std::map<int32_t, std::string> tails_;
    std::map<int32_t, std::pair<std::string, uint8_t>> pending_;
    PieceStore pieces_;
    std::vector<std::pair<std::string, int32_t>> ini_;
    bool read_only_ = false;
    /* The schema versions (main, temp) the key guards were made for. */
    std::pair<int64_t, int64_t> keys_guarded_{-1, -1};
    const std::map<int32_t, std::string>* names_ = nullptr;
    /* The cursor statement of each positioned statement. */
    std::map<int32_t, int32_t> positioned_;
    /* The rowid of the cursor statement's row at pos; false when there is
       no such row. */
    bool positioned_rowid(int32_t cursor_stmt, int64_t pos, int64_t* rowid) const;
};

}  // namespace ziz_peer

#endif
