/*
 * One client connection as the test peer sees it: the STARTUP
 * negotiation with its key exchange, the LOGIN checked against the users
 * table (with a RADIUS challenge when scripted), the simple commands, and
 * the faults of the script. It turns each request into what to do next,
 * without sockets, so that its answers can be compared byte by byte.
 */
#ifndef ZIZ_TESTS_PEER_PEER_SESSION_H
#define ZIZ_TESTS_PEER_PEER_SESSION_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peer_script.h"
#include "peer_sql.h"
#include "peer_users.h"
#include "peer_wire.h"

struct comm_port;

namespace ziz_peer {

/* Rows first..first+n-1 of a result in row-buffer form for a client of
   that protocol version: a row length (or 0), the row id, one offset per
   column and the values. */
Bytes result_rows(const Result& result, uint16_t protocol, size_t first, size_t n);
/* The same rows as packed batch blocks laid end to end. */
Bytes result_blocks(const Result& result, size_t first, size_t n);
/* The adaptive packer's learning for a new cursor's result. */
std::shared_ptr<PackHolder> make_pack_holder();

/* Where request lines go: kept for the test, to the script's callback
   and file. */
class Log {
public:
    explicit Log(const Script& script);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    void add(const std::string& line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> on_log_;
    int fd_ = -1;
};

struct Outcome {
    enum class What { Answer, Silent, Drop };
    What what = What::Answer;
    Bytes answer;
    uint32_t delay_ms = 0;
};

class Session {
public:
    Session(const Script& script, Users& users, Log& log, uint32_t id);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome handle(const uint8_t* msg, size_t len);
    /* The port takes what the STARTUP answer negotiated once that answer
       is out, and a pending CRC mode turns on after the next request. */
    void after_send(comm_port* port);
    void after_recv(comm_port* port);

    bool logged_in() const { return logged_in_; }
    /* True once, after the STARTUP answer that asked for TLS or TLCP went
       out: the connection switches before the next request. */
    bool take_tls_switch();
    /* The 64-byte session key (zero without an exchange). */
    const uint8_t* session_key() const { return key_; }

private:
    Bytes startup(const uint8_t* msg, size_t len, bool* ok);
    Bytes login(const uint8_t* msg, size_t len, bool* ok);
    Bytes simple(const uint8_t* msg, size_t len, uint16_t cmd);
    bool kerberos_user(const LoginReq& r);
    bool directory_user(const LoginReq& r);
    Bytes fetch(const uint8_t* msg, size_t len);
    Bytes sql_execute(const uint8_t* msg, size_t len, uint16_t cmd);
    Bytes sql_prepare(const uint8_t* msg, size_t len);
    Bytes lob_request(const uint8_t* msg, size_t len);
    Bytes error_answer(uint16_t kind, int32_t code, const std::string& text);
    void put_mode(uint16_t cmd, Bytes* answer) const;
    void add_switch_block(Bytes* answer, const std::string& target);
    const Rule* rule_for(uint16_t cmd, uint32_t nth) const;
    Bytes change_password(const uint8_t* msg, size_t len);
    static std::string kw_password(const Bytes& answer);
    static void kw_cipher(Bytes* answer);

    const Script& script_;
    Users& users_;
    Log& log_;
    uint32_t id_;
    uint64_t session_id_ = 0;
    uint32_t n_msgs_ = 0;
    std::map<uint16_t, uint32_t> n_by_cmd_;
    bool started_ = false;
    bool startup_sent_ = false;
    bool logged_in_ = false;
    bool challenged_ = false;
    bool protect_login_ = false;
    bool crc_pending_ = false;
    bool tls_due_ = false;
    uint32_t login_suite_id_ = 0;
    uint8_t ukey_mode_ = 0;
    int32_t next_stmt_ = 0;
    uint8_t key_[64] = {};
    std::unique_ptr<SqlSession> sql_;
    /* Cursor names by server statement id. */
    std::map<int32_t, std::string> cursor_names_;
    /* The user the session logged in as. */
    std::string user_;
};

}  // namespace ziz_peer

#endif
