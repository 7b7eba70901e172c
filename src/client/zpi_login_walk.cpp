/* The server walk of a login and the one-server step that failover shares:
   the start server from the service status table, rounds over the list
   until a server of level 0 accepts the user, the best acceptable server
   otherwise, and the steps that follow a login. */
#include "client/zpi_login_walk.h"

#include <string.h>
#include <time.h>

#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_con_sql.h"
#include "client/zpi_failover.h"
#include "client/zpi_helpers.h"
#include "client/zpi_login.h"
#include "client/zpi_msg.h"
#include "protocol/msg_login.h"
#include "client/zpi_zone_info.h"
#include "os/thread.h"

namespace {

using namespace ziz_login;

// zpi_switch_server returns this code when the server asks for more data, which keeps a challenge
// apart from both a plain success and an error.
constexpr int32_t kChallenge = ZPI_WARN_CHALLENGE;
constexpr uint32_t kInlineServers = 100;
constexpr uint32_t kNoServerPauseMs = 1000;

constexpr char kNoMatchEn[] = "No matching server to login";
constexpr char kNoMatchCn[] =
    "\xC3\xBB\xD3\xD0\xC6\xA5\xC5\xE4\xB5\xC4\xBF\xC9\xB5\xC7\xC2\xBC\xB7\xFE\xCE\xF1\xC6\xF7";
constexpr char kNoMatchCnt[] =
    "\x9B\x5D\xD3\xD0\xC6\xA5\xC5\xE4\xB5\xC4\xBF\xC9\xB5\xC7\xE4\x9B\xB7\xFE\x84\xD5\xC6\xF7";

// These two codes get a server marked in the status table. They also let the walk go on to the
// next server.
bool is_net_error(int32_t code) { return code == kErrNetwork || code == kErrSocket; }

bool retry_code(const zpi_con* con, int32_t code)
{
    for (int32_t i = 0; i < con->conf.n_reconnect_errors; ++i)
        if (con->conf.reconnect_errors[i] == code)
            return true;
    return false;
}

// Order matters here because marks are held by position: the same hosts in another order would put
// the marks on the wrong servers. Host names compare without regard to case.
bool same_servers(const zpi_ip_set& a, const zpi_ip_set& b)
{
    if (a.count != b.count)
        return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.ips[i].port != b.ips[i].port || strcasecmp(a.ips[i].host, b.ips[i].host) != 0)
            return false;
    return true;
}

/* The walk's per-round records: which servers failed with a network error
   in this round, and which were marked bad when it began. */
class round_marks {
public:
    explicit round_marks(uint32_t n) : n_(n)
    {
        // Lists of up to 100 servers use the arrays inside the object, so the usual walk allocates
        // nothing.
        if (n <= kInlineServers) {
            failed_ = failed_inline_;
            marked_ = marked_inline_;
        } else {
            // One block holds both arrays, five bytes a server: for 200 servers the indices take
            // bytes 0 to 799 and the marks 800 to 999. The indices come first so that they stay
            // aligned.
            heap_ = static_cast<uint8_t*>(
                di_malloc(&zpi_mem_mgmt, size_t{n} * (sizeof(uint32_t) + 1), __FILE__, __LINE__));
            if (heap_ != nullptr) {
                failed_ = reinterpret_cast<uint32_t*>(heap_);
                marked_ = heap_ + size_t{n} * sizeof(uint32_t);
            }
        }
    }
    ~round_marks()
    {
        if (heap_ != nullptr)
            di_free(&zpi_mem_mgmt, heap_);
    }
    // A copy would point into the other object's inline arrays, or free the same heap block twice.
    round_marks(const round_marks&) = delete;
    round_marks& operator=(const round_marks&) = delete;

    // False only after a failed allocation; the other methods must not be called then.
    bool ok() const { return failed_ != nullptr; }
    void begin(const uint8_t* marks)
    {
        n_failed_ = 0;
        memcpy(marked_, marks, n_);
    }
    // There is no bounds check: the array has room for n entries, so a server may be recorded at
    // most once after each begin.
    void failed(uint32_t i) { failed_[n_failed_++] = i; }
    bool was_marked(uint32_t i) const { return marked_[i] != 0; }
    void apply(uint8_t* marks) const
    {
        for (uint32_t k = 0; k < n_failed_; ++k)
            marks[failed_[k]] = 1;
    }

private:
    uint32_t n_;
    uint32_t n_failed_ = 0;
    uint32_t* failed_ = nullptr;
    uint8_t* marked_ = nullptr;
    uint8_t* heap_ = nullptr;
    uint32_t failed_inline_[kInlineServers];
    uint8_t marked_inline_[kInlineServers];
};

// The best server and the current one are tracked apart, since the walk may have moved on from the
// best one by the time it ends. Both are 64 bits wide so that -1 can mean none beside any 32-bit
// index.
struct walk_state {
    zpi_con* con;
    const char* name;
    zpi_ip_set* set;
    int64_t best = -1;
    uint32_t best_level = ZPI_LOGIN_LEVEL_NONE;
    bool best_challenge = false;
    char best_text[ZPI_SWITCH_TEXT_SIZE] = {};
    int64_t current = -1;  /* the server the connection is logged in to */
    int32_t last_err = 0;
    char last_text[ZPI_SWITCH_TEXT_SIZE] = {};
    char text[ZPI_SWITCH_TEXT_SIZE] = {};
};

/* The result of a server that answered with a challenge: 99 with its text. */
int32_t challenge_result(zpi_con* con, uint32_t index, const char* text)
{
    add_error(con, kChallenge, text);
    con->challenge_svr_index = index;
    con->challenge_pending = 1;
    return ZSQL_NEED_DATA;
}

// With done, the result is already set. With stop, the walk ends through finish, which can still
// fall back on the best server found earlier.
enum class visit { next, done, stop };

/* Logs in to server i and keeps the best one; done with *result when the
   walk ends there. */
visit try_server(walk_state& w, uint32_t i, bool last_visit, bool* logged, int32_t* result)
{
    zpi_con* con = w.con;
    const zpi_ip_info& server = w.set->ips[i];
    const int32_t rc = zpi_switch_server(con, w.text, sizeof w.text, &server);
    *logged = rc == ZPI_EC_SUCCESS || rc == kChallenge;
    // A failed attempt also gives up the previous server's session, so nothing is current after
    // it.
    w.current = *logged ? static_cast<int64_t>(i) : -1;
    if (*logged) {
        const zpi_key_info& key = con->primary->key;
        const uint32_t level =
            zpi_adjust_switch_level(con->conf.login_mode, key.svr_mode, key.svr_stat, key.svr_lag);
        // Level 0 is a full match, and no later server could be better.
        if (level == 0) {
            *result = rc == kChallenge ? challenge_result(con, i, w.text) : zpi_login_post(con);
            return visit::done;
        }
        bool became_best = false;
        // On a tie the later server wins, because it is the one connected now. With level 2 on
        // servers 0 and then 1, best becomes 1, and finish can use that session without a second
        // login.
        if (level != ZPI_LOGIN_LEVEL_NONE && (w.best < 0 || level <= w.best_level)) {
            w.best = i;
            w.best_level = level;
            w.best_challenge = rc == kChallenge;
            memcpy(w.best_text, w.text, sizeof w.text);
            became_best = true;
        }
        // While the flag is set, zpi_switch_server leaves the port as it is. Clearing it makes the
        // next switch clear the port first.
        if (rc == kChallenge && !(became_best && last_visit))
            con->challenge_pending = 0;
        return visit::next;
    }
    w.last_err = rc;
    memcpy(w.last_text, w.text, sizeof w.text);
    if (is_net_error(rc))
        return visit::next;
    // These errors concern this server alone or are listed in the configuration as worth another
    // try. Any other error ends the round's first pass.
    if (rc == kErrSkipServer || retry_code(con, rc))
        return visit::next;
    return visit::stop;
}

/* The ending when no server of level 0 was found. */
int32_t finish(walk_state& w)
{
    zpi_con* con = w.con;
    if (w.best >= 0) {
        const auto i = static_cast<uint32_t>(w.best);
        // The session to the best server is still open, so no new login is needed.
        if (w.current == w.best) {
            if (!w.best_challenge)
                return zpi_login_post(con);
            if (con->challenge_pending && (con->rw_separate == 1 || con->rw_separate == 4)) {
                add_error(con, kErrRwSepIpc, nullptr);
                return -1;
            }
            return challenge_result(con, i, w.best_text);
        }
        // The walk has left the best server, so it is logged in to again. Its answer may differ
        // from the first one, hence the fresh handling of success, challenge and error.
        const zpi_ip_info& server = w.set->ips[i];
        const int32_t rc = zpi_switch_server(con, w.text, sizeof w.text, &server);
        if (rc == ZPI_EC_SUCCESS)
            return zpi_login_post(con);
        if (rc == kChallenge)
            return challenge_result(con, i, w.text);
        add_error(con, rc, w.text);
        if (is_net_error(rc))
            zpi_mdl_svc_set_stat(w.name, i, &server, 1);
        zpi_deinit_comm_port(con, con->primary);
        zpi_set_con_logout(con);
        return -1;
    }
    zpi_disconn_low(con);
    os_thread_sleep(kNoServerPauseMs);
    // With a single server its own error says the most. With several, or when the only server
    // logged in but was not acceptable, the general text is used.
    if (w.last_err < 0 && w.set->count < 2) {
        add_error(con, w.last_err, w.last_text);
    } else {
        char text[ZPI_DIAG_TEXT_BUF];
        zpi_error_msg_build(con, kNoMatchCn, kNoMatchCnt, kNoMatchEn, text, sizeof text);
        add_error(con, kErrNetwork, text);
    }
    zpi_set_con_logout(con);
    return -1;
}

}  // namespace

uint32_t zpi_login_start_server(zpi_con* con, const char* name)
{
    zpi_ip_set& set = con->svr_lst.servers;
    const uint32_t n = set.count;
    // With no choice to make, the status table is neither read nor filled.
    if (n < 2)
        return 0;
    bool kept = false;
    bool cleared = false;
    zpi_mdl_svc_enter();
    zpi_svc_ele* e = zpi_mdl_find_svc_ele(name);
    if (e != nullptr) {
        const int64_t age = static_cast<int64_t>(time(nullptr)) - e->created;
        // The stored marks count only while the entry is recent and describes the same list.
        // Otherwise it is removed, and with selector 0 a new one is added below.
        if (age <= ZPI_SVC_ELE_MAX_AGE && same_servers(e->servers, set)) {
            memcpy(set.marks, e->servers.marks, n);
            kept = true;
        } else {
            zpi_mdl_destory_svc_ele(e, zpi_mdl_get_svc_hash());
        }
    }
    zpi_mdl_svc_exit();

    uint32_t start;
    const int32_t selector = con->conf.ep_selector;
    if (selector == 0) {
        start = static_cast<uint32_t>(zpi_mdl_get_svc_ip_seed()) % n;
        if (!kept)
            zpi_mdl_add_svc_ele(name, &con->svr_lst);
    } else {
        // The selector counts from 1 and wraps: 3 on a list of two servers gives (3 - 1) % 2 = 0.
        start = static_cast<uint32_t>(selector - 1) % n;
    }
    // Looks for the next unmarked server, wrapping at the end. With n = 4, start = 2 and marks on
    // 2 and 3, k stops at 2 and start becomes 0. If all are marked, the marks are dropped and
    // start stays.
    if (kept && set.marks[start] != 0) {
        uint32_t k = 1;
        while (k < n && set.marks[(start + k) % n] != 0)
            ++k;
        if (k < n) {
            start = (start + k) % n;
        } else {
            memset(set.marks, 0, n);
            cleared = true;
        }
    }
    if (cleared)
        zpi_mdl_reset_svc_ele_stat(name);
    return start;
}

int32_t zpi_switch_server(zpi_con* con, char* err_text, uint32_t capacity,
                          const zpi_ip_info* server)
{
    // A pending challenge continues on the port it came from, so that port must survive.
    if (!con->challenge_pending)
        zpi_clear_con_port(con);
    zpi_unable_stmts(con);
    zpi_diag_clear(&con->diag);
    zpi_key_info& key = con->primary->key;
    static_assert(sizeof key.host >= sizeof server->host, "a server's host fits the key");
    memcpy(key.host, server->host, sizeof server->host);
    key.port = server->port;
    if (con->primary->port == nullptr) {
        con->challenge_pending = 0;
        if (capacity > 0)
            err_text[0] = '\0';
        return kErrOutOfMemory;
    }
    const int32_t rc = zpi_try_login(con, ZPI_SVR_PRIMARY);
    if (rc != ZSQL_NEED_DATA)
        con->challenge_pending = 0;
    if (rc == 0 || rc == 1)
        return ZPI_EC_SUCCESS;
    // Without a record the failure counts as a network error, so the walk can go on.
    const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&con->diag, 1);
    const int32_t code = rec != nullptr && con->diag.count > 0 ? rec->code : kErrNetwork;
    if (capacity > 0) {
        const char* text = rec != nullptr && con->diag.count > 0 ? rec->text : "";
        const size_t n = strnlen(text, capacity - 1);
        memcpy(err_text, text, n);
        err_text[n] = '\0';
    }
    // The caller reports the code and text itself, so errors of servers passed over do not pile
    // up. A success returns earlier and keeps its warnings for zpi_login_post to count.
    zpi_diag_clear(&con->diag);
    return rc == ZSQL_NEED_DATA ? kChallenge : code;
}

int32_t zpi_login_walk(zpi_con* con, const char* name, uint32_t start)
{
    walk_state w;
    w.con = con;
    w.name = name;
    w.set = &con->svr_lst.servers;
    const uint32_t n = w.set->count;
    const int64_t rounds = con->conf.switch_times;
    round_marks marks(n);
    if (!marks.ok()) {
        add_error(con, kErrOutOfMemory, nullptr);
        return -1;
    }
    // The check avoids a modulo by zero; an empty list goes straight to finish. With n = 3 and pos
    // = 2 the visits run 2, 0, 1.
    uint32_t pos = n > 0 ? start % n : 0;
    for (int64_t round = 1; round <= rounds && n > 0; ++round) {
        // The snapshot keeps the second pass to servers marked before this round, so one that
        // fails in the first pass is not tried again at once.
        marks.begin(w.set->marks);
        int32_t result = 0;
        bool logged = false;
        for (uint32_t v = 0; v < n; ++v) {
            const uint32_t i = (pos + v) % n;
            if (w.set->marks[i] != 0)
                continue;
            switch (try_server(w, i, v + 1 == n, &logged, &result)) {
            case visit::done: return result;
            case visit::stop: return finish(w);
            case visit::next: break;
            }
            if (!logged && is_net_error(w.last_err)) {
                zpi_mdl_svc_set_stat(name, i, &w.set->ips[i], 1);
                marks.failed(i);
            }
        }
        // Servers marked earlier get their chance only after the unmarked ones. A login, even at a
        // poor level, proves the server reachable and clears its mark in both places.
        for (uint32_t i = 0; i < n; ++i) {
            if (!marks.was_marked(i))
                continue;
            visit got = try_server(w, i, false, &logged, &result);
            if (logged) {
                w.set->marks[i] = 0;
                zpi_mdl_svc_set_stat(name, i, &w.set->ips[i], 0);
            }
            if (got == visit::done)
                return result;
        }
        // Applied after both passes, so that in the next round these servers move to the second
        // pass.
        marks.apply(w.set->marks);
        // A best server of level 1 or 2 is good enough to skip further rounds.
        if (w.best_level < 3)
            break;
        if (round < rounds)
            os_thread_sleep(static_cast<uint32_t>(con->conf.switch_interval));
    }
    return finish(w);
}

int32_t zpi_login_post(zpi_con* con)
{
    if (zpi_chg_user_pwd(con) == -1) {
        zpi_set_con_logout(con);
        return -1;
    }
    if (con->challenge_pending && (con->rw_separate == 1 || con->rw_separate == 4)) {
        add_error(con, kErrRwSepIpc, nullptr);
        return -1;
    }
    zpi_add_warn_if_necessary(con);
    if (con->standby_active)
        zpi_login_standby(con);
    // The connection counts as logged in only after the password change and the standby login have
    // run.
    zpi_set_con_login(con);
    zpi_get_ini_info(con);
    // Any record left by the login or these steps turns the result into 1, success with warnings.
    return con->diag.count > 0 ? 1 : 0;
}
