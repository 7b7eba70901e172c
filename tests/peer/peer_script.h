/*
 * What a test tells the protocol test peer to be: the server's mode and
 * state, every choice it makes in the STARTUP negotiation, the LOGIN
 * answer's settings, its users, and the faults it plays (refused STARTUP
 * or connections, errors, SWITCH blocks, drops, late answers, silence).
 * zqpeer builds one from key=value options.
 */
#ifndef ZIZ_TESTS_PEER_PEER_SCRIPT_H
#define ZIZ_TESTS_PEER_PEER_SCRIPT_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peer_enc.h"

namespace ziz_peer {

/* A fault played on one command (0: any) at its n-th request on a
   connection (0: every one). */
struct Rule {
    enum class Act { Error, Switch, Late, Silent, Drop, Fixture };
    uint16_t cmd = 0;
    uint32_t nth = 0;
    Act act = Act::Error;
    int32_t code = 0;       /* Error: the return code */
    std::string text;       /* Error: the fourth text; Switch: the target */
    uint32_t ms = 0;        /* Late: the delay */
    uint16_t field20 = 0;   /* Error: answer header bytes 20-21 */
    bool bare = false;      /* Error: no error block behind the header */
    std::vector<uint8_t> fixture = {}; /* Fixture: the whole answer, sent as it stands */
};

/* The adaptive packer's learning of one result (peer_rows.cpp). */
struct PackHolder;

/* A result the peer serves FETCH from: each row's values (nullopt for
   NULL) in row-buffer form, with their lengths given or left 0, and at
   most rows_per_answer rows in one answer (0: as many as asked). */
struct Result {
    uint16_t cols = 0;
    std::vector<std::vector<std::optional<std::string>>> rows;
    bool give_lengths = true;
    uint32_t rows_per_answer = 0;
    /* Batch form (2): the rows go as packed batch blocks of the columns'
       types (VARCHAR when none are given), at most pkg_rows rows a block
       (0: one block), each compressed with zlib when zlib is set. */
    uint8_t form = 0;
    uint32_t pkg_rows = 0;
    bool zlib = false;
    /* The total row count is held back (INT64_MAX) until an answer
       reaches the end of the rows or asks past it. */
    bool held_total = false;
    /* The blocks' type code of each column (none: all VARCHAR); values
       are in the server's form of the type. */
    std::vector<uint16_t> types;
    /* Each row's ROWID row number (none: the row's 1-based number); the
       batch blocks then carry them as a last ROWID column. */
    std::vector<int64_t> rowids;
    /* Who writes the blocks: the peer's own writer (0), or the library's
       packers: plain (1), zlib (2) or adaptive (3), whose learning lives
       in `adaptive` for as long as the cursor's result. */
    uint8_t pack = 0;
    std::shared_ptr<PackHolder> adaptive;
};

/* A procedure that CALL runs on the peer: each parameter's server
   direction (0 input, 1 output, 2 input-output), the values of each
   output or input-output parameter in parameter order (one per output
   result; nullopt for NULL), and the query whose rows the call returns
   (empty: none). A parameter is described with its server type code
   (none given: VARCHAR; BLOB 12 and CLOB 19 as LOBs, whose output values
   are the LOB images the script gives). */
struct Procedure {
    std::string name;
    std::vector<uint16_t> dirs;
    std::vector<uint16_t> types;
    std::vector<std::vector<std::optional<std::string>>> outputs;
    std::string query;
    /* Parameters of encrypted columns by position (from 0): described
       with the column's key id and name; their outputs are cipher text. */
    std::map<size_t, EncColumn> enc;
    /* Per parameter, the name of its object type (of ZQ_OBJ_TYPES), or
       empty for the type code above. */
    std::vector<std::string> obj_types;
};

struct Script {
    /* Server mode and status (LOGIN answer bytes 35 and 37), the lag flag
       (byte 52) and the control-node flag (byte 50). */
    uint16_t server_mode = 0;
    uint16_t server_status = 0;
    uint8_t lag_flag = 0;
    uint8_t ctrl_node = 1;

    /* Read-write partner (LOGIN answer byte 42 and the standby's address),
       named only to a client whose LOGIN asks for read-write separation. */
    bool rw_partner = false;
    std::string rw_addr;
    uint32_t rw_port = 0;
    uint16_t rw_extra = 0;

    /* RADIUS: a challenge before the login, and the answer it wants. */
    std::string radius_challenge;
    std::string radius_response;

    /* A refused STARTUP: code (0: accepted), text, code-page selector. */
    int32_t startup_refuse_code = 0;
    std::string startup_refuse_text;
    uint32_t startup_refuse_cp = 0;

    /* STARTUP negotiation. kex 1 answers a client's Diffie-Hellman key,
       0 exchanges none; suite -1 leaves the suite out of the answer. */
    uint32_t cpr_mode = 0;
    uint8_t cpr_alg = 0;
    uint8_t crc_mode = 0;
    uint8_t kex = 1;
    int32_t cipher_id = -1;
    int32_t digest_id = -1;
    uint32_t tls_mode = 0;
    uint8_t tls_option = 0;
    /* Not 0: the highest protocol version the TLS server speaks (0x0301
       TLS 1.0, 0x0302 TLS 1.1), with the plain RSA key exchange and no
       client certificate asked for, as a server of old would. */
    uint32_t tls_max_version = 0;
    uint16_t protocol = 21;
    uint32_t code_page = 1;
    uint32_t case_sensitive = 1;
    uint8_t rs_form = 0;
    uint8_t env_flag = 0;
    int32_t suite = 1;
    uint64_t session_id = 0x0102030405060708ull;
    std::string server_version = "8.1.3.100";
    /* Makes the peer's Diffie-Hellman pair (private, public; 64 bytes
       each) in place of a fresh one: golden answers need a known key. */
    std::function<bool(uint8_t* priv, uint8_t* pub)> dh_keys;

    /* LOGIN answer. isolation -1 applies the client's level, server_tz -1
       its time zone. The decimal characters and the COMPATIBLE_MODE list
       are left out when send_tail is false (only below protocol 21); the
       first value of the list is the server's COMPATIBLE_MODE. */
    uint32_t max_row_size = 32767;
    int32_t login_case_sensitive = -1;  /* -1: as in the STARTUP answer */
    uint32_t stored24 = 0;
    uint8_t ddl_autocommit = 0;
    int32_t isolation = -1;
    uint8_t rewrite34 = 0;
    uint8_t direct_as_prepare = 0;
    int32_t server_tz = -1;
    uint32_t fetch_pkg = 1;
    uint8_t rewrite54 = 0;
    std::string instance = "ZQSVR";
    std::string schema;
    std::string catalog = "ZQ";
    std::string last_ip = "127.0.0.1";
    std::string last_time = "2026-01-01 00:00:00";
    uint32_t failed_logins = 0;
    uint32_t stored_body = 0;
    uint32_t grace_time = 0;
    std::string server_user = "ZQ";
    uint16_t pwd_life = 0xFFFF;
    uint8_t idle_seconds = 0;
    uint8_t want_session_id = 0;
    uint8_t lob_row_ref = 1;
    /* Fetched LOB values longer than this many bytes go out of row. */
    uint32_t lob_inrow_max = 0xFFFFFFFFu;
    /* Out-of-row images without the row reference say their length is
       not known. */
    uint8_t lob_len_unknown = 0;
    uint8_t lob_long_len = 0;
    uint8_t ora_date = 0;
    std::string dt_formats[5];
    std::string user_text;
    uint8_t ora_date_mode = 0;
    int32_t rowid_layout[3] = {0, 1024, 0};
    bool send_tail = true;
    uint16_t dec_chars = '.' | ',' << 8;
    std::vector<uint32_t> compatible = {0};
    uint8_t base_name_flag = 0;

    /* Users of the users table (name, password); db_path empty keeps the
       table in memory. */
    std::vector<std::pair<std::string, std::string>> users;
    std::string db_path;
    /* The data file that SQL runs on; empty: an in-memory database that
       the peer's sessions share. */
    std::string sql_db;
    /* Shape of SQL results: rows an answer carries at most (0: the
       peer's own limit) and whether the total is held back. */
    uint32_t sql_block = 0;
    uint8_t sql_held_total = 0;
    /* 1: whole query results are answered as cacheable, with the tables
       they read and those tables' stamps. */
    uint8_t sql_cache = 0;
    /* 1: the first PUT DATA 2 answer of a LOB gives a 29-byte head (first
       byte 4) in place of the 21-byte one it was sent. */
    uint8_t lob_head_long = 0;
    /* pack=own|plain|zlib|adaptive: who writes result blocks (Result). */
    uint8_t pack = 0;
    /* The folder BFILE reads come from, a directory object being one of
       its subfolders; empty: no BFILE is found. */
    std::string bfile_dir;
    int32_t bad_login_code = -2501;
    /* Passwords checked by a directory instead of the table: the LDAP
       server ("host:port") and the DN pattern, "%s" standing for the user. */
    std::string ldap_host;
    std::string ldap_dn;
    /* The TLCP server's key passwords (signing, encryption). */
    std::string gmssl_sign_password;
    std::string gmssl_enc_password;
    std::string bad_login_text = "Invalid user name or password";

    /* Connection faults: connections closed at once (-1: all), the
       number of answered messages after which a connection is dropped,
       the message from which the peer stays silent, a delay before every
       answer (0: none). */
    int32_t refuse_connections = 0;
    uint32_t drop_after = 0;
    uint32_t silent_from = 0;
    uint32_t lag_ms = 0;
    std::vector<Rule> rules;

    /* Rows of the statement results that FETCH reads. */
    Result result;
    /* The procedures CALL finds, by upper-case name. */
    std::vector<Procedure> procedures;
    /* 1: also listen for shared-memory IPC clients under ZQ_HOME. */
    uint8_t ipc = 0;
    /* 1: also answer reliable-UDP clients on the port's number. */
    uint8_t udp = 0;
    /* 1: also accept RDMA clients on the port's number (a client listener
       of the process's RDMA libraries: the tests' stand-in). */
    uint8_t rdma = 0;

    /* Client-side column encryption: the columns whose values are cipher
       text, and the column keys command 80 hands out by id. */
    std::vector<EncColumn> enc_columns;
    std::map<uint32_t, ColumnKey> column_keys;

    /* Commands whose requests are logged byte for byte ("hex=" lines). */
    std::vector<uint16_t> hex_cmds;

    /* Every request's log line goes here and, when set, to the file. */
    std::function<void(const std::string&)> on_log;
    std::string log_path;
};

/* Applies one key=value option ("user=NAME:PASSWORD",
   "rule=CMD:NTH:error:CODE:TEXT", "protocol=16", ...); false with a
   message for an unknown key or a bad value. */
bool apply_option(const std::string& option, Script* script, std::string* error);

/* One line per option: "key=VALUE", then what it does. */
std::string option_usage();

/* The commands the peer serves, by number and name, as rule=, answer=
   and log_hex= take them. */
std::string command_usage();

}  // namespace ziz_peer

#endif
