/*
 * The test peer's own view of the wire: readers of the requests it serves
 * and writers of its answers, written from the message tables and not from
 * the client's code, so that a fault on one side is not mirrored on the
 * other. Every reader checks each length against the received bytes.
 */
#ifndef ZIZ_TESTS_PEER_PEER_WIRE_H
#define ZIZ_TESTS_PEER_PEER_WIRE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"

namespace ziz_peer {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHdrLen = MSG_HDR_SIZE;
/* Answer header field of the server's mode (0 single, 1 primary, 2 standby). */
constexpr uint32_t kHdrSvrMode = 14;

/* Command codes the peer serves, and its answer kinds. */
enum : uint16_t {
    kCmdLogin = CMD_LOGIN,
    kCmdLogout = CMD_LOGOUT,
    kCmdStmtAllocate = CMD_STMT_ALLOCATE,
    kCmdStmtFree = CMD_STMT_FREE,
    kCmdCommit = CMD_COMMIT,
    kCmdRollback = CMD_ROLLBACK,
    kCmdCloseStmt = CMD_CLOSE_STMT,
    kCmdSetSessIso = CMD_SET_SESS_ISO,
    kCmdAlive = CMD_ALIVE,
    kCmdStartup = CMD_STARTUP,
};

enum : uint16_t {
    kKindLoginOk = MSG_ANS_LOGIN_OK,
    kKindRadius = MSG_ANS_RADIUS,
    kKindRefused = MSG_ANS_REFUSED,
    kKindStartupOk = MSG_ANS_STARTUP_OK,
};

/* Key-exchange kinds of the request header and of the answer. */
constexpr uint16_t kReqKexExternal = 0x0302;
constexpr uint16_t kReqKexDh = 0x0201;
constexpr uint8_t kAnsKexDh = 1;
constexpr uint8_t kAnsKexExternal = 2;

/* The protocol's bounded cursor with the peer's taking of texts: every
   take fails, and stays failed, once it would pass the end. */
class Cursor {
public:
    Cursor(const uint8_t* p, size_t n, size_t at = 0);
    bool ok() const { return rd_.bad == 0; }
    size_t left() const { return msg_rd_left(&rd_); }
    uint8_t u8() { return msg_rd_u8(&rd_); }
    uint16_t u16() { return msg_rd_u16(&rd_); }
    uint32_t u32() { return msg_rd_u32(&rd_); }
    uint64_t u64() { return msg_rd_u64(&rd_); }
    Bytes bytes(size_t n);
    /* A u32 or u16 length (at most max) and its bytes. */
    Bytes text32(size_t max = UINT32_MAX) { return text(4, max); }
    Bytes text16(size_t max = UINT16_MAX) { return text(2, max); }

private:
    Bytes text(int width, size_t max);
    msg_rd rd_;
};

std::string as_text(const Bytes& b);

/* An answer being written: header first, body appended. */
class Answer {
public:
    explicit Answer(uint16_t kind, int32_t rc = 0, int32_t stmt = 0);
    uint8_t* hdr() { return msg_.data(); }
    void u8(uint8_t v) { msg_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const void* p, size_t n);
    void text32(const std::string& s);
    void text16(const std::string& s);
    void text8(const std::string& s);
    /* The four texts of an error block, the fourth shown to the user. */
    void err_block(const std::string& text4);
    /* The whole message with its body length set. */
    Bytes finish();
    size_t size() const { return msg_.size(); }

private:
    Bytes msg_;
};

struct StartupReq {
    uint32_t compress = 0;
    uint16_t kex_kind = 0;
    uint8_t b30 = 0;
    uint8_t compressor = 0;
    uint8_t cert = 0;
    uint8_t b34 = 0;
    uint16_t b35 = 0;
    std::string release;
    uint8_t ukey_mode = 0;
    std::string ukey_name;
    Bytes ukey_data;
    std::string shake_name;
    Bytes kex_value;
    std::vector<uint16_t> suites;
};

/* false when the request does not hold what its fields announce. */
bool read_startup(const uint8_t* msg, size_t len, StartupReq* out);

struct LoginReq {
    uint32_t env_value = 0;
    uint32_t isolation = 0;
    uint32_t language = 0;
    uint8_t read_only = 0;
    uint16_t time_zone = 0;
    uint32_t conn_timeout = 0;
    uint8_t mpp_login = 0;
    uint8_t rw_separate = 0; /* the client's RW_SEPARATE: 0 asks for no standby */
    uint8_t b41 = 0;
    uint8_t os_auth = 0;
    uint8_t b43 = 0;
    uint8_t b44 = 0;
    std::string user;
    std::string password;
    std::string app;
    std::string os_user;
    std::string host;
    std::optional<std::string> token;
    Bytes ukey_answer;
    uint8_t standby = 0;
    std::string option;
};

/* Turns a protected user name or password into its plain text; false
   when it does not decipher. */
using FieldOpener = std::function<bool(const Bytes& in, std::string* out)>;

/* open is applied to user name and password (null: they came plain); the
   token's presence follows from the plain user name. */
bool read_login(const uint8_t* msg, size_t len, const FieldOpener& open, uint8_t ukey_mode,
                LoginReq* out);

/* A header-only request: statement id, command and, for the isolation
   request, its level; false when a body is present. */
struct SimpleReq {
    int32_t stmt = 0;
    uint16_t cmd = 0;
    uint32_t level = 0;
};
bool read_simple(const uint8_t* msg, size_t len, SimpleReq* out);

/* A PREPARE request: the SQL text is the whole body but its last byte,
   which must be its only zero byte. */
struct PrepareReq {
    int32_t stmt = 0;
    uint8_t autocommit = 0;
    uint8_t exec_too = 0;
    uint8_t rs_form = 0; /* result form wanted */
    std::string sql;
};
bool read_prepare(const uint8_t* msg, size_t len, PrepareReq* out);

/* An execute request (commands 6, 13, 91 and 93): the header fields the
   peer acts on, the SQL text of 91 and 93, a description per parameter
   and the values of each row, absent for output-only parameters and
   empty optionals for NULL. */
struct ParamDesc {
    uint8_t mode = 0;
    uint32_t type = 0;
    uint32_t prec = 0;
    uint32_t scale = 0;
    /* An object type's request form, which its length word counts. */
    Bytes form;
};
/* The object type codes: array, class, record, static array. */
inline bool peer_obj_code(uint32_t type) { return type == 117 || type == 119 || type == 121 || type == 122; }
struct ExecReq {
    int32_t stmt = 0;
    uint16_t cmd = 0;
    uint8_t autocommit = 0;
    uint8_t fwd_only = 0;
    uint8_t ign_errors = 0;
    uint64_t max_rows = 0;
    int64_t cursor_pos = 0;
    std::string sql;
    std::vector<ParamDesc> params;
    std::vector<std::vector<std::optional<Bytes>>> rows;
    /* Values sent as a LOB head (mark 0xFFF9), by row and parameter; the
       value holds the head. */
    std::vector<std::pair<size_t, size_t>> head_at;
    /* Values sent as a LOB locator (mark -5), by row and parameter; the
       value holds the locator's image and, in row, its bytes. A locator
       without LOB (mark -6) is an empty value. */
    std::vector<std::pair<size_t, size_t>> locator_at;
};
/* protocol decides the locator image's row id: 12 bytes from 9, else 8. */
bool read_execute(const uint8_t* msg, size_t len, ExecReq* out, uint16_t protocol = 21);
uint16_t msg_cmd(const uint8_t* msg);
uint32_t msg_body_len(const uint8_t* msg);

/* The commands the peer serves, by number, with the names that its log
   and zqpeer's options give them (a rule on another number still plays
   its fault). */
struct CmdName {
    uint16_t code;
    const char* name;
};
std::span<const CmdName> served_cmds();
/* A served command's name, "UNKNOWN" for another. */
const char* cmd_name(uint16_t cmd);

}  // namespace ziz_peer

#endif
