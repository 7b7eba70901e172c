/*
 * The protocol state of one connection of the test peer: what each
 * request is answered with, and what the port takes from the STARTUP
 * negotiation.
 */
#include "peer_session.h"
#include "peer_fail.h"

#include "peer_aux.h"
#include "peer_cancel.h"
#include "peer_aux_cmds.h"
#include "peer_bfile.h"
#include "peer_fldr.h"
#include "peer_lob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <cstring>
#include <utility>

#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/key_exchange.h"
#include "net/comm_msg.h"
#include "net/comm_port.h"
#include "net/vio_ldap.h"
#include "net/zq_auth.h"

namespace ziz_peer {

namespace {

/* The answer to a command outside the served set. */
constexpr int32_t kUnservedCode = -1000;
constexpr char kUnservedText[] = "Command not served by the test peer";
constexpr char kMalformedText[] = "Malformed request";

// Writing through a volatile pointer keeps the compiler from dropping the stores as dead, which it
// may do with a plain memset on memory that is about to go out of scope.
void wipe(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n-- != 0)
        *v++ = 0;
}

// The characters are overwritten before clear(), because clear() only resets the length and leaves
// the old text in the buffer.
void wipe(std::string* s)
{
    if (!s->empty())
        wipe(s->data(), s->size());
    s->clear();
}

// The prefix, four digits and the terminator take 7 of the 8 bytes, so no 16-bit value is cut
// short; 1 becomes "0x0001".
std::string hex16(uint16_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

}  // namespace

Log::Log(const Script& script) : on_log_(script.on_log)
{
    // O_APPEND puts each write at the current end of the file, so several logs can share one path,
    // and O_NOFOLLOW makes the open fail if the last path component is a symbolic link. A failed
    // open leaves fd_ at -1, and the log then lives in memory only.
    if (!script.log_path.empty())
        fd_ = ::open(script.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                     0600);
}

Log::~Log()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The lock is held while the callback runs, so lines reach the vector, the callback and the file
// in the same order. The callback must not call add() or lines() on this log, because the mutex is
// not recursive.
void Log::add(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(line);
    if (on_log_)
        on_log_(line);
    if (fd_ >= 0) {
        const std::string l = line + "\n";
        // A failed write ends file logging for good: exchange() leaves -1 behind, so later lines
        // skip the file and the destructor does not close the descriptor a second time.
        if (::write(fd_, l.data(), l.size()) < 0)
            ::close(std::exchange(fd_, -1));
    }
}

std::vector<std::string> Log::lines() const
{
    // The copy is made under the lock, so a caller can walk the result while other connections go
    // on adding lines.
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

// Sets up the SQL side from the script. Addresses inside the script, and of the script itself, are
// handed on here, so the script has to outlive the session.
Session::Session(const Script& script, Users& users, Log& log, uint32_t id)
    : script_(script), users_(users), log_(log), id_(id)
{
    char shared[48];
    // The name is built from the script's address, so all sessions running on one script object
    // get the same name, while two scripts alive at the same time get different ones.
    std::snprintf(shared, sizeof shared, "zqpeer-%p", static_cast<const void*>(&script));
    sql_ = std::make_unique<SqlSession>(script.sql_db, shared, script.base_name_flag,
                                        script.protocol, script.server_mode);
    sql_->shape(script.sql_block, script.sql_held_total != 0, script.pack);
    sql_->encrypted(&script.enc_columns);
    // The SQL side is given the address of this map, and lob_request() fills it when a
    // CMD_CURSOR_SET_NAME arrives.
    sql_->cursor_names(&cursor_names_);
    sql_->lob_images(script.lob_row_ref != 0, script.lob_inrow_max, script.lob_len_unknown != 0);
    sql_->procedures(script.procedures);
    sql_->cache_results(script.sql_cache != 0);
    sql_->pieces().long_heads(script.lob_head_long != 0);
    /* Each connection is a session of its own; the first has the
       script's id. */
    session_id_ = script.session_id + (id - 1);
    sql_->canceller([peer = &script](int64_t target) {
        return cancel_session(peer, static_cast<uint64_t>(target));
    });
    // Registration needs the finished sql_ object, since the registry is given its raw pointer
    // under this session's id. The destructor takes the entry out again.
    cancel_register(&script, session_id_, sql_.get());
    // COMPATIBLE_MODE is the first entry of the script's list, or 0 when the list is empty.
    sql_->server_params({{"MPP_INI", script.rowid_layout[0]},
                         {"MAX_EP_SITES", script.rowid_layout[1]},
                         {"ZPC_MODE", script.rowid_layout[2]},
                         {"COMPATIBLE_MODE", script.compatible.empty()
                                                 ? 0
                                                 : static_cast<int32_t>(script.compatible[0])}});
    CatalogInfo cat;
    // An empty schema in the script leaves whatever CatalogInfo starts with.
    if (!script.schema.empty())
        cat.schema = script.schema;
    for (const auto& u : script.users)
        cat.users.push_back(u.first);
    cat.procs = script.procedures;
    sql_->catalog(cat);
}

Session::~Session()
{
    // The entry is removed in the destructor body, which runs before the members are destroyed, so
    // the registry stops naming sql_ while it still exists.
    cancel_unregister(&script_, session_id_);
    wipe(key_, sizeof key_);
}

// The first matching rule wins, so the script's order matters: a rule with cmd 0 and nth 0 matches
// everything and hides all rules behind it. As nth is counted per command, cmd 0 with nth 2
// matches the second message of each command. The result points into the script's list, and is
// null when nothing matches.
const Rule* Session::rule_for(uint16_t cmd, uint32_t nth) const
{
    for (const Rule& r : script_.rules)
        if ((r.cmd == 0 || r.cmd == cmd) && (r.nth == 0 || r.nth == nth))
            return &r;
    return nullptr;
}

// Checks run in a fixed order: length, the connection-wide limits, the hex dump, the scripted
// rule, and only then the real handlers. An early return therefore also skips the state changes
// the handler would have made.
Outcome Session::handle(const uint8_t* msg, size_t len)
{
    Outcome out;
    // A message shorter than a header is dropped before msg_cmd() reads from it, and it is neither
    // counted nor logged.
    if (len < kHdrLen) {
        out.what = Outcome::What::Drop;
        return out;
    }
    const uint16_t cmd = msg_cmd(msg);
    // Both counters advance before any decision, so messages that are dropped or left unanswered
    // still count towards drop_after, silent_from and a rule's nth.
    const uint32_t n = ++n_msgs_;
    const uint32_t nth = ++n_by_cmd_[cmd];
    const std::string head = "conn=" + std::to_string(id_) + " " + cmd_name(cmd);

    // The two limits differ by one: drop_after 3 lets three messages through and drops the fourth,
    // while silent_from 3 already leaves the third unanswered. When both apply to a message, the
    // drop wins.
    if (script_.drop_after != 0 && n > script_.drop_after) {
        log_.add(head + " dropped");
        out.what = Outcome::What::Drop;
        return out;
    }
    if (script_.silent_from != 0 && n >= script_.silent_from) {
        log_.add(head + " silent");
        out.what = Outcome::What::Silent;
        return out;
    }
    // The dump covers the whole message, header included, two digits a byte with the high half
    // first, so 0xA5 becomes "a5". It comes before the rule lookup, so messages that a rule drops
    // or silences are dumped too.
    if (std::find(script_.hex_cmds.begin(), script_.hex_cmds.end(), cmd) != script_.hex_cmds.end()) {
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(2 * len);
        for (size_t i = 0; i < len; i++) {
            hex.push_back(kHex[msg[i] >> 4]);
            hex.push_back(kHex[msg[i] & 15]);
        }
        log_.add(head + " hex=" + hex);
    }
    const Rule* rule = rule_for(cmd, nth);
    out.delay_ms = script_.lag_ms;
    if (rule != nullptr) {
        switch (rule->act) {
        case Rule::Act::Silent:
            log_.add(head + " silent");
            out.what = Outcome::What::Silent;
            return out;
        case Rule::Act::Drop:
            log_.add(head + " dropped");
            out.what = Outcome::What::Drop;
            return out;
        case Rule::Act::Error:
            log_.add(head + " error=" + std::to_string(rule->code));
            // Errors for LOGIN and STARTUP carry the refusal kind; for other commands the kind is
            // 0.
            out.answer = error_answer(cmd == kCmdLogin || cmd == kCmdStartup ? kKindRefused : 0,
                                      rule->code, rule->text);
            // A bare error is cut down to its header, and the body length must then be zeroed to
            // agree with what is left.
            if (rule->bare) {
                out.answer.resize(kHdrLen);
                msg_put_u32(out.answer.data() + MSG_HDR_BLEN, 0);
            }
            msg_put_u16(out.answer.data() + 20, rule->field20);
            // This path returns before the common put_mode() call below, so it has to set the mode
            // itself.
            put_mode(cmd, &out.answer);
            return out;
        case Rule::Act::Late:
            // The rule's delay adds to the general lag, so a lag of 10 and a rule of 200 give 210,
            // and the request then goes on to its normal handler.
            out.delay_ms += rule->ms;
            break;
        case Rule::Act::Fixture:
            log_.add(head + " fixture");
            // The fixture goes out as it stands, without put_mode(). It must be long enough to
            // hold the four statement id bytes that are copied over it.
            out.answer = rule->fixture;
            /* The answer names the statement the request named. */
            std::memcpy(out.answer.data(), msg + MSG_HDR_STMT_ID, 4);
            return out;
        // Nothing to do yet: the block is appended to the finished answer at the end of this
        // function.
        case Rule::Act::Switch:
            break;
        }
    }

    // Only startup() and login() can clear this flag; the other handlers report trouble in an
    // error answer, which keeps the connection open.
    bool ok = true;
    if (cmd == kCmdStartup)
        out.answer = startup(msg, len, &ok);
    else if (cmd == kCmdLogin)
        out.answer = login(msg, len, &ok);
    else if (cmd == CMD_FETCH)
        out.answer = fetch(msg, len);
    else if (cmd == CMD_PREPARE)
        out.answer = sql_prepare(msg, len);
    else if (is_lob_cmd(cmd) || cmd == CMD_GET_TABLE_TS || cmd == CMD_CURSOR_SET_NAME)
        out.answer = lob_request(msg, len);
    else if (cmd == CMD_PUT_DATA || cmd == CMD_PUT_DATA2 || cmd == CMD_CLEAR_BLOB ||
             cmd == CMD_PRE_EXEC) {
        // The helper extends the line with its own details, so the request still gives a single
        // log entry, written after the work is done.
        std::string line = head;
        out.answer = sql_->pieces().request(msg, len, &line);
        log_.add(line);
    } else if (is_fldr_cmd(cmd) || is_aux_cmd(cmd)) {
        std::string line = head;
        out.answer = is_fldr_cmd(cmd) ? fldr_request(sql_->database(), msg, len, &line)
                                      : aux_request(msg, len, &line, &script_.column_keys);
        log_.add(line);
    }
    else if (cmd == CMD_EXECUTE || cmd == CMD_EXECUTE2 || cmd == CMD_PREPARE_EXECUTE ||
             cmd == CMD_EXEC_DIRECT2 || cmd == CMD_EXPLAIN || cmd == CMD_MORE_RESULT)
        out.answer = sql_execute(msg, len, cmd);
    else if (cmd == CMD_CHG_PASSWD)
        out.answer = change_password(msg, len);
    else
        out.answer = simple(msg, len, cmd);
    put_mode(cmd, &out.answer);
    if (!ok) {
        out.what = Outcome::What::Drop;
        out.answer.clear();
        return out;
    }
    // The block goes in last because it needs the final length of the answer to record its own
    // offset.
    if (rule != nullptr && rule->act == Rule::Act::Switch)
        add_switch_block(&out.answer, rule->text);
    return out;
}

/* Every answer after the login carries the server's mode, which a client
   of a read-write separated pair compares with its session's. */
void Session::put_mode(uint16_t cmd, Bytes* answer) const
{
    // An answer too short to hold a header has no such field and is left alone.
    if (cmd != kCmdStartup && cmd != kCmdLogin && answer->size() >= kHdrLen)
        msg_put_u16(answer->data() + kHdrSvrMode, script_.server_mode);
}

Bytes Session::error_answer(uint16_t kind, int32_t code, const std::string& text)
{
    Answer a(kind, code);
    a.err_block(text);
    return a.finish();
}

// Appends a u32 6, the word SWITCH, a u32 length and the target, 14 bytes plus the target in all.
// A 3-byte target on a 100-byte answer starts at 100 and makes the whole 117 bytes.
void Session::add_switch_block(Bytes* answer, const std::string& target)
{
    static const char kSwitch[] = "SWITCH";
    const size_t at = answer->size();
    answer->resize(at + 4 + 6 + 4 + target.size());
    // The pointer is taken after resize(), which may move the buffer.
    uint8_t* p = answer->data() + at;
    msg_put_u32(p, 6);
    std::memcpy(p + 4, kSwitch, 6);
    msg_put_u32(p + 10, static_cast<uint32_t>(target.size()));
    std::memcpy(p + 14, target.data(), target.size());
    // The header's u16 at 16 holds the block's offset from the start of the message, so the answer
    // has to be shorter than 65536 bytes before the block is added.
    msg_put_u16(answer->data() + 16, static_cast<uint16_t>(at));
    // The body has grown, so the length written when the answer was finished is replaced.
    msg_put_u32(answer->data() + MSG_HDR_BLEN, static_cast<uint32_t>(answer->size() - kHdrLen));
}

// Answers the negotiation and leaves behind what later steps depend on: the session key and the
// login cipher for login(), and startup_sent_ for after_send(). A malformed request or a failed
// key exchange clears ok, and handle() then drops the connection.
Bytes Session::startup(const uint8_t* msg, size_t len, bool* ok)
{
    StartupReq r;
    if (!read_startup(msg, len, &r)) {
        log_.add("conn=" + std::to_string(id_) + " STARTUP malformed");
        *ok = false;
        return {};
    }
    std::string suites;
    for (uint16_t s : r.suites)
        suites += (suites.empty() ? "" : ",") + std::to_string(s);
    log_.add("conn=" + std::to_string(id_) + " STARTUP release=" + r.release +
             " compress=" + std::to_string(r.compress) + " kex=" + hex16(r.kex_kind) +
             " ukey=" + std::to_string(r.ukey_mode) + " suites=" + suites);

    // A refusal returns before any session state is touched, so after_send() leaves the port as it
    // was.
    if (script_.startup_refuse_code != 0) {
        Answer a(kKindRefused, script_.startup_refuse_code);
        msg_put_u32(a.hdr() + 20, script_.startup_refuse_cp);
        a.err_block(script_.startup_refuse_text);
        return a.finish();
    }

    ukey_mode_ = r.ukey_mode;
    uint8_t own_private[ZQ_DH_KEY_LEN] = {};
    uint8_t own_public[ZQ_DH_KEY_LEN] = {};
    uint8_t kex = 0;
    // Without a key exchange the key stays all zero, and after a repeated STARTUP nothing remains
    // of the earlier one.
    std::memset(key_, 0, sizeof key_);
    // A key is agreed only if the script offers the exchange and the client asked for it;
    // otherwise kex stays 0 and the answer carries no public value.
    if (script_.kex == kAnsKexDh && r.kex_kind == kReqKexDh) {
        int32_t public_len = 0;
        // A script can supply the key pair through its own function; otherwise a pair is
        // generated.
        const bool made = script_.dh_keys
                              ? script_.dh_keys(own_private, own_public)
                              : zq_dh_gen_respective_key(own_private, own_public, &public_len) == 1;
        if (!made ||
            zq_dh_gen_common_key(own_public, own_private, r.kex_value.data(), key_) != 1) {
            // The private value is needed only to derive the common key, so it is wiped on the
            // failing path here and on the normal path below.
            wipe(own_private, sizeof own_private);
            log_.add("conn=" + std::to_string(id_) + " STARTUP key exchange failed");
            *ok = false;
            return {};
        }
        kex = kAnsKexDh;
    }
    wipe(own_private, sizeof own_private);
    // Gives 0 for no cipher, 1 for a cipher alone and 2 for a cipher with a digest. A cipher_id of
    // -1 gives 0 even when a digest is set. The same value decides below which ids go into the
    // body.
    const uint8_t enc = script_.cipher_id == -1 ? 0 : script_.digest_id == -1 ? 1 : 2;

    Answer a(kKindStartupOk, 0);
    uint8_t* h = a.hdr();
    msg_put_u32(h + 20, script_.tls_mode);
    msg_put_u32(h + 28, script_.code_page);
    msg_put_u32(h + 32, script_.cpr_mode);
    msg_put_u32(h + 36, script_.case_sensitive);
    h[40] = kex;
    h[41] = enc;
    h[42] = script_.rs_form;
    h[43] = script_.cpr_alg;
    h[45] = script_.crc_mode;
    h[47] = script_.env_flag;
    msg_put_u16(h + 48, script_.protocol);
    h[50] = script_.tls_option;

    // The body items are written in a fixed order and without tags. Which ones are present follows
    // from kex and enc in the header, the protocol and the ukey mode, so an item must not be added
    // or moved without changing the reader as well.
    a.err_block("");
    if (script_.protocol <= MSG_PROTO_SVR_VER_IN_STARTUP)
        a.text32(script_.server_version);
    if (ukey_mode_ == 1) {
        const uint8_t challenge[16] = {'z', 'q', 'p', 'e', 'e', 'r', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        a.bytes(challenge, sizeof challenge);
    } else if (ukey_mode_ == 2) {
        // This text has to match the tail that kw_password() expects at the end of the client's
        // answer.
        a.text16("zqpeer-challenge");
    }
    if (enc != 0)
        a.u32(static_cast<uint32_t>(script_.cipher_id));
    if (kex == kAnsKexDh) {
        a.u32(ZQ_DH_KEY_LEN);
        a.bytes(own_public, sizeof own_public);
    }
    if (enc == 2)
        a.u32(static_cast<uint32_t>(script_.digest_id));
    a.u64(session_id_);
    // A negative suite leaves out this last item; the login cipher is then chosen by the
    // protocol's default just below.
    if (script_.suite >= 0)
        a.u16(static_cast<uint16_t>(script_.suite));

    const int32_t suite = script_.suite >= 0 ? script_.suite : msg_proto_default_suite1(script_.protocol) ? 1 : 0;
    login_suite_id_ = cyt_get_login_cipher_suite_id(suite);
    // Login fields are encrypted one by one only if a key was agreed and no message cipher is set
    // up to cover the traffic.
    protect_login_ = kex == kAnsKexDh && script_.cipher_id == -1;
    started_ = true;
    startup_sent_ = true;
    return a.finish();
}

bool Session::take_tls_switch()
{
    // Reading the flag clears it, so the caller is told once per STARTUP to begin TLS.
    const bool due = tls_due_;
    tls_due_ = false;
    return due;
}

/* A "///name" user proves the name with a Kerberos ticket for this host. */
bool Session::kerberos_user(const LoginReq& r)
{
    // Without a token there is nothing to verify, so the login is refused before the Kerberos
    // library is called, and no KERBEROS line is logged.
    if (!r.token || r.token->empty())
        return false;
    auth_info* info = auth_gen_server_auth_info(
        ZQ_AUTH_KERBEROS, static_cast<uint32_t>(r.token->size()),
        reinterpret_cast<const uint8_t*>(r.token->data()));
    char name[126] = "";
    // The buffer has one byte more than the length passed, leaving room for a terminator.
    const bool proved = info != nullptr && auth_get_cred_user_name(info, 125, name) == 1;
    auth_info_free(info);
    log_.add("conn=" + std::to_string(id_) + " KERBEROS " + (proved ? name : "refused"));
    // A valid ticket alone is not enough: the name it proves must be the one asked for, so a
    // ticket for "ann" admits only the user "///ann".
    return proved && r.user == std::string("///") + name;
}

bool Session::directory_user(const LoginReq& r)
{
    std::string dn = script_.ldap_dn;
    const size_t at = dn.find("%s");
    if (at != std::string::npos)
        dn.replace(at, 2, r.user);
    return zq_ldap_auth_ssl(dn.c_str(), r.password.c_str()) == 0;
}

// The port takes the negotiated settings only after the STARTUP answer has gone out, because the
// client learns them from that answer and could not read it if they already applied. The flag
// makes later calls return at once.
void Session::after_send(comm_port* port)
{
    if (!startup_sent_)
        return;
    startup_sent_ = false;
    // Only modes 1 to 4 start TLS; any other value goes on without it.
    tls_due_ = script_.tls_mode >= 1 && script_.tls_mode <= 4;
    port->cipher_id = script_.cipher_id;
    port->digest_id = script_.digest_id;
    // The length stays 0 without a digest, or when its id is not found; otherwise it is the key
    // size from the cipher table.
    port->digest_len = 0;
    if (script_.digest_id != -1) {
        const cyt_cipher_info* d = cyt_find_cipher_by_id(static_cast<uint32_t>(script_.digest_id));
        port->digest_len = d != nullptr ? d->key_size : 0;
    }
    static_assert(sizeof key_ <= sizeof port->session_key);
    std::memcpy(port->session_key, key_, sizeof key_);
    if (script_.cpr_mode != 0)
        comm_port_set_msg_cpr(port, static_cast<uint16_t>(script_.cpr_mode), script_.cpr_alg);
    // COMM_CRC_ON takes effect at once, while COMM_CRC_PENDING waits for the next received
    // message, when after_recv() turns it on.
    if (script_.crc_mode == COMM_CRC_ON)
        port->crc_mode = COMM_CRC_ON;
    else if (script_.crc_mode == COMM_CRC_PENDING)
        crc_pending_ = true;
}

void Session::after_recv(comm_port* port)
{
    // The client sends its first message after STARTUP with the check
    // byte and every later one with the tail; so do the answers from the
    // first one on.
    if (crc_pending_) {
        crc_pending_ = false;
        port->crc_mode = COMM_CRC_ON;
    }
}

// Reads the request, opening encrypted fields where needed, picks one way of proving the user, and
// builds the answer from the script. Every return path wipes the password first.
Bytes Session::login(const uint8_t* msg, size_t len, bool* ok)
{
    // The opener stays empty unless startup() decided that the login fields are protected.
    FieldOpener open;
    if (protect_login_) {
        open = [this](const Bytes& in, std::string* out) {
            // The suite's cipher takes a block's length of the session key.
            const cyt_cipher_info* info = cyt_find_cipher_by_id(login_suite_id_);
            if (info == nullptr)
                return false;
            Bytes plain(in.size() + 64);
            const int32_t n = cyt_do_decrypt(nullptr, login_suite_id_, key_, info->block_size, in.data(),
                                             static_cast<uint32_t>(in.size()), plain.data(),
                                             static_cast<uint32_t>(plain.size()));
            // The decrypted length is capped at the buffer size before the copy, and a negative
            // result means failure and copies nothing.
            if (n >= 0)
                out->assign(plain.begin(), plain.begin() + std::min<size_t>(n, plain.size()));
            // The scratch buffer may hold the password in clear, so it is wiped whether or not
            // decryption worked.
            wipe(plain.data(), plain.size());
            return n >= 0;
        };
    }
    LoginReq r;
    if (!read_login(msg, len, open, ukey_mode_, &r)) {
        // Parsing can fail after the password was already read, so it is wiped here too.
        wipe(&r.password);
        log_.add("conn=" + std::to_string(id_) + " LOGIN malformed");
        *ok = false;
        return {};
    }
    log_.add("conn=" + std::to_string(id_) + " LOGIN user=" + r.user + " app=" + r.app +
             " os_user=" + r.os_user + " host=" + r.host + " iso=" + std::to_string(r.isolation) +
             " os_auth=" + std::to_string(r.os_auth) + " standby=" + std::to_string(r.standby) +
             " rw_separate=" + std::to_string(r.rw_separate) + " token=" + (r.token ? "yes" : "no") +
             " protected=" + (protect_login_ ? "1" : "0"));

    bool pass = false;
    // With a challenge set, the first LOGIN is answered with the challenge and its password is not
    // checked. The next LOGIN must bring the response as its password, and the user must exist.
    if (!script_.radius_challenge.empty() && !challenged_) {
        challenged_ = true;
        wipe(&r.password);
        Answer a(kKindRadius, 0);
        msg_put_u16(a.hdr() + 35, script_.server_mode);
        msg_put_u16(a.hdr() + 37, script_.server_status);
        a.hdr()[50] = script_.ctrl_node;
        a.hdr()[52] = script_.lag_flag;
        a.text32(script_.radius_challenge);
        return a.finish();
    }
    // The order decides which proof counts: an answered challenge comes first, then operating
    // system login, a "///" name, the directory, the KW key and last the stored password.
    if (challenged_)
        pass = r.password == script_.radius_response && users_.exists(r.user);
    else if (r.os_auth != 0)
        pass = users_.exists(r.user);
    else if (r.user.compare(0, 3, "///") == 0)
        pass = kerberos_user(r);
    else if (!script_.ldap_host.empty())
        pass = directory_user(r);
    else if (ukey_mode_ == 2 && r.password.empty()) {
        std::string pwd = kw_password(r.ukey_answer);
        pass = users_.check(r.user, pwd);
        wipe(&pwd);
    } else
        pass = users_.check(r.user, r.password);
    wipe(&r.password);
    if (!pass)
        return error_answer(kKindRefused, script_.bad_login_code, script_.bad_login_text);
    // change_password() relies on both values: it refuses a client that is not logged in and
    // changes the password of this user.
    logged_in_ = true;
    user_ = r.user;
    sql_->read_only(r.read_only != 0);

    Answer a(kKindLoginOk, 0);
    const Script& sc = script_;
    // A server names its standby only to a client that asked for read-write
    // separation: the client splits its work whenever a standby is named.
    const bool name_standby = sc.rw_partner && r.rw_separate != 0;
    uint8_t* h = a.hdr();
    msg_put_u32(h + 20, sc.max_row_size);
    msg_put_u32(h + 24, sc.stored24);
    h[28] = sc.ddl_autocommit;
    // A negative isolation in the script returns the level the client asked for; the time zone
    // below works the same way.
    msg_put_u32(h + 29, static_cast<uint32_t>(sc.isolation >= 0 ? sc.isolation
                                                               : static_cast<int32_t>(r.isolation)));
    // A negative login_case_sensitive repeats the STARTUP setting, so -1 with case_sensitive 1
    // gives 1, while 0 overrides it with 0.
    h[33] = static_cast<uint8_t>(sc.login_case_sensitive >= 0 ? sc.login_case_sensitive != 0
                                                               : sc.case_sensitive != 0);
    h[34] = sc.rewrite34;
    msg_put_u16(h + 35, sc.server_mode);
    msg_put_u16(h + 37, sc.server_status);
    h[39] = sc.direct_as_prepare;
    msg_put_u16(h + 40, sc.server_tz >= 0 ? static_cast<uint16_t>(sc.server_tz) : r.time_zone);
    h[42] = name_standby ? 1 : 0;
    h[43] = sc.lob_row_ref;
    msg_put_u32(h + 44, sc.fetch_pkg);
    msg_put_u16(h + 48, sc.pwd_life);
    h[50] = sc.ctrl_node;
    h[51] = sc.lob_long_len;
    h[52] = sc.lag_flag;
    h[53] = sc.idle_seconds;
    h[54] = sc.rewrite54;
    h[63] = sc.want_session_id;

    a.err_block("");
    a.text32(sc.instance);
    a.text32(sc.schema);
    a.text32(sc.last_ip);
    a.text32(sc.last_time);
    a.u32(sc.failed_logins);
    a.u32(sc.stored_body);
    a.u32(sc.grace_time);
    a.text32(sc.server_user);
    a.text32(sc.catalog);
    // The flag at header offset 42 and these three items depend on the same value, so the body has
    // them exactly when the header says so.
    if (name_standby) {
        a.text32(sc.rw_addr);
        a.u32(sc.rw_port);
        a.u16(sc.rw_extra);
    }
    // The date-time group is always written: the items behind it are read
    // by protocol version alone.
    const uint8_t unread[8] = {};
    a.bytes(unread, sizeof unread);
    a.u8(sc.ora_date);
    for (const std::string& f : sc.dt_formats)
        a.text8(f);
    a.text8(sc.user_text);
    if (msg_proto_has_ora_date(sc.protocol))
        a.u8(sc.ora_date_mode);
    if (msg_proto_has_rowid_layout(sc.protocol))
        for (int32_t v : sc.rowid_layout)
            a.u32(static_cast<uint32_t>(v));
    // A version text behind them needs the optional items in place.
    const bool version_last = !msg_proto_svr_ver_in_startup(sc.protocol);
    if (sc.send_tail || version_last) {
        a.u16(sc.dec_chars);
        a.u16(static_cast<uint16_t>(sc.compatible.size()));
        for (uint32_t v : sc.compatible)
            a.u32(v);
    }
    if (version_last)
        a.text32(sc.server_version);
    Bytes out = a.finish();
    // The cipher is applied to the finished message, so the lengths in it are already final, and
    // the header stays readable.
    if (ukey_mode_ == 2)
        kw_cipher(&out);
    return out;
}

/* Under the KW profile the key's answer to the challenge carries the
   password: "USIGN:", the password, ":" and the challenge. */
std::string Session::kw_password(const Bytes& answer)
{
    static constexpr std::string_view kHead = "USIGN:";
    static constexpr std::string_view kTail = ":zqpeer-challenge";
    const std::string text(answer.begin(), answer.end());
    // The length check comes first so that head and tail cannot overlap and the subtractions
    // cannot wrap. For "USIGN:pw:zqpeer-challenge", 25 bytes less 6 and 17 leaves the 2 of "pw".
    // Only the two ends are compared, so the password may itself contain a colon.
    if (text.size() < kHead.size() + kTail.size() || text.compare(0, kHead.size(), kHead) != 0 ||
        text.compare(text.size() - kTail.size(), kTail.size(), kTail) != 0)
        return {};
    return text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
}

/* The key library's cipher of an answer body: every byte XOR 0x5A. */
void Session::kw_cipher(Bytes* answer)
{
    // XOR with the same byte undoes itself, so applying this twice restores the body.
    for (size_t i = kHdrLen; i < answer->size(); ++i)
        (*answer)[i] ^= 0x5A;
}

/* A password change under the KW profile: the body's u32 length and the
   key library's form of the new password, "UPD:" and the password. */
Bytes Session::change_password(const uint8_t* msg, size_t len)
{
    const std::string head = "conn=" + std::to_string(id_) + " " + cmd_name(CMD_CHG_PASSWD);
    Cursor c(msg, len, kHdrLen);
    const Bytes data = c.text32(4096);
    std::string text(data.begin(), data.end());
    std::string error;
    // The user table is touched last, only when the body was read to its exact end, the client is
    // logged in under the KW profile and at least one character follows "UPD:".
    const bool ok = c.ok() && c.left() == 0 && logged_in_ && ukey_mode_ == 2 &&
                    text.size() > 4 && text.compare(0, 4, "UPD:") == 0 &&
                    users_.add(user_, text.substr(4), &error);
    wipe(&text);
    log_.add(head + " user=" + user_ + (ok ? " changed" : " refused"));
    if (!ok)
        return error_answer(0, script_.bad_login_code, "Password not changed");
    Answer a(0, 0);
    Bytes out = a.finish();
    kw_cipher(&out);
    return out;
}

Bytes Session::simple(const uint8_t* msg, size_t len, uint16_t cmd)
{
    const std::string head = "conn=" + std::to_string(id_) + " " + cmd_name(cmd);
    SimpleReq r;
    // Commands outside this list are refused before their body is looked at, so their layout does
    // not matter.
    switch (cmd) {
    case kCmdLogout:
    case kCmdStmtAllocate:
    case kCmdStmtFree:
    case kCmdCommit:
    case kCmdRollback:
    case kCmdCloseStmt:
    case kCmdSetSessIso:
    case kCmdAlive:
        break;
    default:
        log_.add(head + " code=" + std::to_string(cmd));
        return error_answer(0, kUnservedCode, kUnservedText);
    }
    if (!read_simple(msg, len, &r)) {
        log_.add(head + " malformed");
        return error_answer(0, kPeerMalformed, kMalformedText);
    }
    std::string line = head + " stmt=" + std::to_string(r.stmt);
    if (cmd == kCmdSetSessIso)
        line += " level=" + std::to_string(r.level);
    // An allocation takes the next number, so ids are not reused within the connection; the other
    // commands get back the statement id they sent.
    Answer a(0, 0, cmd == kCmdStmtAllocate ? ++next_stmt_ : r.stmt);
    if (cmd == kCmdStmtAllocate) {
        a.hdr()[20] = script_.base_name_flag;
        line += " id=" + std::to_string(next_stmt_);
    }
    // Logging out only clears the flag; the connection stays up, but a password change is refused
    // from here on.
    if (cmd == kCmdLogout)
        logged_in_ = false;
    if (cmd == kCmdStmtFree)
        sql_->drop(r.stmt);
    if (cmd == kCmdCommit || cmd == kCmdRollback) {
        int32_t code = 0;
        std::string text;
        // If the transaction cannot be ended, the answer prepared above is discarded and an error
        // with the database's code and text is sent in its place.
        if (!sql_->end_trx(cmd == kCmdCommit, &code, &text)) {
            log_.add(line + " error=" + std::to_string(code));
            return error_answer(0, code, text);
        }
    }
    log_.add(line);
    return a.finish();
}

Bytes Session::sql_execute(const uint8_t* msg, size_t len, uint16_t cmd)
{
    std::string line = "conn=" + std::to_string(id_) + " " + cmd_name(cmd);
    Bytes answer = sql_->execute(msg, len, &line);
    log_.add(line);
    return answer;
}

Bytes Session::sql_prepare(const uint8_t* msg, size_t len)
{
    std::string line = "conn=" + std::to_string(id_) + " CMD_PREPARE";
    Bytes answer = sql_->prepare(msg, len, &line);
    log_.add(line);
    return answer;
}

// Each branch sets the answer and extends the line, and the single log call at the end covers them
// all. A malformed request gets an error answer and the connection stays open.
Bytes Session::lob_request(const uint8_t* msg, size_t len)
{
    const uint16_t cmd = msg_cmd(msg);
    std::string line = "conn=" + std::to_string(id_) + " " + cmd_name(cmd);
    // These are the same script values that the login and STARTUP answers announce, so requests
    // are read in the layout the client was told to use.
    const LobShape shape{script_.lob_row_ref != 0, script_.lob_long_len != 0, script_.protocol};
    LobReq r;
    LobArrReq arr;
    Bytes answer;
    if (cmd == CMD_CURSOR_SET_NAME) {
        int32_t stmt = 0;
        std::string name;
        uint32_t flag = 0;
        line = "conn=" + std::to_string(id_) + " CURSOR_SET_NAME";
        if (read_cursor_name(msg, len, &stmt, &name, &flag)) {
            // A second name for the same statement replaces the first, and the SQL side sees it at
            // once through the pointer it got in the constructor.
            cursor_names_[stmt] = name;
            line += " stmt=" + std::to_string(stmt) + " name=" + name +
                    " flag=" + std::to_string(flag);
            answer = Answer(0, 0, stmt).finish();
        } else {
            line += " malformed";
            answer = error_answer(0, kPeerMalformed, kMalformedText);
        }
    } else if (cmd == CMD_GET_TABLE_TS) {
        line = "conn=" + std::to_string(id_) + " GET_TABLE_TS";
        if (!table_ts_answer(sql_->database(), msg, len, &answer, &line)) {
            line += " malformed";
            answer = error_answer(0, kPeerMalformed, kMalformedText);
        }
    } else if (cmd == CMD_GET_DATA_ARR) {
        if (read_get_data_arr(msg, len, &arr)) {
            answer = get_data_arr_answer(sql_->database(), arr, &line);
        } else {
            line += " malformed";
            answer = error_answer(0, kPeerMalformed, kMalformedText);
        }
    } else if (is_bfile_read(msg, len)) {
        // File reads are recognised before the general reader is tried, and they are served from
        // the script's directory, not from the database.
        answer = bfile_request(script_.bfile_dir, msg, len, &line);
    } else if (!read_lob_req(msg, len, shape, &r)) {
        line += " malformed";
        answer = error_answer(0, kPeerMalformed, kMalformedText);
    } else {
        answer = lob_answer(sql_->database(), r, shape, &line);
    }
    log_.add(line);
    return answer;
}

}  // namespace ziz_peer
