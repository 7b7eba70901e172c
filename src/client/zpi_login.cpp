/* The login entries: the traced public pair, the options of zpi_login2,
   the checks and credential rules before the walk, the server list of the
   target, and the rank and warnings that a logged-in server gets. The walk
   itself and the one-server exchanges live beside this file. */
#include "client/zpi_login.h"

#include <string.h>

#include "base/hash_rule.h"
#include "base/procinfo.h"
#include "base/text_util.h"
#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/mkstore.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_con_conf.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_helpers.h"
#include "client/zpi_login_walk.h"
#include "client/zpi_svr_list.h"
#include "common/hash_table.h"
#include "crypto/cyt_lib.h"
#include "net/local_addr.h"
#include "os/interlock.h"
#include "os/os_memory.h"

namespace {

using ziz::copy_text;

using namespace ziz_login;

// Bounds user, password, server and new-password texts alike; the operating system's login name is
// cut to this length instead of being refused.
constexpr size_t kLoginTextMax = 128;

// Server states as the server reports them. zpi_adjust_switch_level and zpi_add_warn_if_necessary
// both compare against these numbers, so a wrong value here changes the rank and the warning
// together.
constexpr int32_t kStatMount = 3;
constexpr int32_t kStatOpen = 4;
constexpr int32_t kStatSuspend = 5;
constexpr int32_t kModeSingle = 0;
constexpr int32_t kModePrimary = 1;
constexpr int32_t kModeStandby = 2;

// Values 1 and 4 of the setting are refused over IPC and also when a pending challenge is
// answered; other values pass both places.
bool rw_separate_needs_ipc(const zpi_con* con)
{
    return con->rw_separate == 1 || con->rw_separate == 4;
}

/* Credentials taken from a wallet, wiped on every way out of the login. */
struct WalletCreds {
    // Zeroed, so an entry that the wallet lookup leaves untouched reads as an empty text; the
    // extra byte holds the NUL.
    char user[MKSTORE_NAME_MAX + 1] = {};
    char password[MKSTORE_NAME_MAX + 1] = {};
    WalletCreds() = default;
    WalletCreds(const WalletCreds&) = delete;
    WalletCreds& operator=(const WalletCreds&) = delete;
    ~WalletCreds()
    {
        // explicit_bzero is used because an ordinary memset on an object about to die may be
        // optimised away.
        explicit_bzero(user, sizeof user);
        explicit_bzero(password, sizeof password);
    }
};

/* A text given and at most 128 bytes long. */
bool text_ok(const char* text) { return text != nullptr && strnlen(text, kLoginTextMax + 1) <= kLoginTextMax; }

/* The per-service information of a service of the connection's own file:
   the node, its keyword table and its zone-id adapter. 0, or -1 with the
   failure recorded; the node is the information's from the start. */
int32_t keep_svc_info(zpi_con* con, conf_svc_node* node)
{
    // Information kept from an earlier login is released before its pointer is replaced.
    zpi_free_con_svc_info(con);
    auto* info = static_cast<zpi_con_svc_info*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svc_info), __FILE__, __LINE__));
    if (info == nullptr) {
        // The caller has already taken the node out of the file's record, so nothing else would
        // free it.
        conf_svc_node_free(node);
        return add_error(con, kErrOutOfMemory);
    }
    // The zeroes matter on the early returns below: the key-word table and the adapter then read
    // as null instead of as garbage.
    memset(info, 0, sizeof *info);
    info->node = node;
    // Attached before the rest is built, so a failure further down leaves the node and the partly
    // filled record with the connection and needs no clean-up here.
    con->svc_info = info;
    const conf_svc_conf* c = node->conf;
    if (c == nullptr)
        return 0;
    if (c->key_words != nullptr) {
        // One block holds the bucket cells and the table's own bookkeeping; the table is built
        // inside it rather than allocated separately.
        void* block = os_malloc(uint64_t{ZPI_MDL_KEY_WORD_BUCKETS} * sizeof(zq_hash_cell) +
                                ZQ_HASH_BLOCK_EXTRA);
        info->key_words =
            block != nullptr ? hash_create_with_space(block, ZPI_MDL_KEY_WORD_BUCKETS) : nullptr;
        if (info->key_words == nullptr)
            return add_error(con, kErrOutOfMemory);
        zpi_mdl_set_key_words_low(info->key_words, c->key_words);
    }
    if (c->ipv6_zid_flag != CONF_UNSET_FLAG && c->ipv6_zid_flag != 0 && c->ipv6_zid[0] != '\0') {
        // No adapter when the zones match no local interface.
        info->zid_adapt = comm_zid_adapt_create(nullptr, c->ipv6_zid_flag, c->ipv6_zid);
        // The connection's own pointer changes only when an adapter was built; it then refers to
        // the same object as the information record.
        if (info->zid_adapt != nullptr)
            con->zid_adapt = info->zid_adapt;
    }
    return 0;
}

/* The target as a service of the connection's own service file: 1 with the
   list filled and the service's settings applied, 0 when the connection
   has no such file or service, -1 with the failure recorded. */
int32_t list_from_own_file(zpi_con* con, const char* target)
{
    char path[CONF_SVC_PATH_BUF_LEN];
    // Without a directory or a service file in it the answer is 0, which sends build_server_list
    // on to the general lookup.
    if (con->svc_conf_dir[0] == '\0' ||
        conf_get_zqsvc_path_in_dir(con->svc_conf_dir, path) == nullptr)
        return 0;
    conf_global_conf conf;
    conf_get_global_conf_value_with_path(CONF_FAMILY_ZPI, path, &conf);
    conf_svc_node* node =
        conf_get_svc_node(&conf, target, static_cast<uint32_t>(strlen(target)));
    if (node == nullptr) {
        conf_destroy_global_conf(&conf);
        return 0;
    }
    copy_text(con->svr_lst.name, sizeof con->svr_lst.name, target);
    // Done while the node still belongs to the file's record, so that on failure destroying the
    // record frees the node too. The key's port is passed along with the node's addresses.
    const int32_t rc = zpi_deal_conf_ip_strs(&con->svr_lst, node, con->primary->key.port);
    if (rc != ZPI_EC_SUCCESS) {
        conf_destroy_global_conf(&conf);
        return add_error(con, rc);
    }
    // The node leaves the file's record, which goes; the connection keeps it.
    (node->prev != nullptr ? node->prev->next : conf.svc_first) = node->next;
    (node->next != nullptr ? node->next->prev : conf.svc_last) = node->prev;
    // The old links point at neighbours that are freed with the record two lines below; they must
    // not survive in the kept node.
    node->prev = node->next = nullptr;
    conf.svc_count--;
    conf_destroy_global_conf(&conf);
    // The failure is already in the diagnostics, so only -1 is passed on. The settings are applied
    // after this, once the connection holds the node.
    if (keep_svc_info(con, node) != 0)
        return -1;
    zpi_set_svc_conf(node, con);
    return 1;
}

/* Fills the connection's server list from the target: 0, or -1 with the
   failure recorded. */
int32_t build_server_list(zpi_con* con, const char* target)
{
    // Servers left from an earlier login on this connection must not mix with those of the new
    // target.
    zpi_reset_con_svc(&con->svr_lst);
    // The connection's own file comes first: 1 ends the search, -1 fails the login, and only 0
    // falls through to the general lookup.
    if (const int32_t own = list_from_own_file(con, target); own != 0)
        return own > 0 ? 0 : -1;
    os_rwlock* token = nullptr;
    conf_svc_node* node = nullptr;
    const int32_t rc = zpi_resolve_svc_name(&con->svr_lst, target, con->primary->key.port,
                                            &token, &node);
    if (rc != ZPI_EC_SUCCESS)
        return add_error(con, rc == kErrOutOfMemory ? kErrOutOfMemory : rc);
    // The node is used in place and not kept, so its settings are applied before the read lock
    // named by token is released.
    if (node != nullptr)
        zpi_set_svc_conf(node, con);
    zpi_rw_unlock_r(token);
    return 0;
}

}  // namespace

// Answers -1 in every case, so a caller can record a failure and return in one statement. An empty
// text is passed on as no text.
int32_t ziz_login::add_error(zpi_con* con, int32_t code, const char* text)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, text != nullptr && text[0] != '\0' ? text : nullptr,
                     con->cnvt_info.lang_id, con->cnvt_info.client_code);
    return -1;
}

// Turns a server's role and state into one rank for the login mode. Within a mode the bases are
// spaced so that roles never share a rank: in mode 0 a primary takes 0 to 2, a single server 3 to
// 5 and a standby 6 to 11.
uint32_t zpi_adjust_switch_level(uint32_t login_mode, int32_t svr_mode, int32_t svr_stat,
                                 int32_t lag)
{
    // Base levels by login mode for a primary, a single and a standby server;
    // -1 marks a role that the mode does not accept.
    static constexpr int32_t kBase[5][3] = {
        {0, 3, 6}, {0, -1, -1}, {-1, -1, 0}, {6, 9, 0}, {3, 0, 6},
    };
    // Open, mounted and suspended count 0, 1 and 2, so within one role an open server has the
    // lowest number.
    int32_t state;
    switch (svr_stat) {
    case kStatOpen: state = 0; break;
    case kStatMount: state = 1; break;
    case kStatSuspend: state = 2; break;
    default: return ZPI_LOGIN_LEVEL_NONE;
    }
    // The column order is primary, single, standby, which differs from the numbering of the mode
    // constants; svr_mode cannot index the table directly.
    int32_t role;
    switch (svr_mode) {
    case kModePrimary: role = 0; break;
    case kModeSingle: role = 1; break;
    case kModeStandby: role = 2; break;
    default: return ZPI_LOGIN_LEVEL_NONE;
    }
    // The mode is tested first so that the table is never read past its fifth row.
    if (login_mode > 4 || kBase[login_mode][role] < 0)
        return ZPI_LOGIN_LEVEL_NONE;
    const int32_t base = kBase[login_mode][role];
    if (role != 2)
        return static_cast<uint32_t>(base + state);
    // A standby has two ranks per state, the second for a lag of 1. In mode 0 a mounted standby
    // with lag 1 gets 6 + 2 * 1 + 1 = 9, and an open one without it gets 6.
    return static_cast<uint32_t>(base + 2 * state + (lag == 1 ? 1 : 0));
}

// Reads the mode and state held in the primary's key, so it is meaningful only after a login has
// filled them. An open primary and a single server in whatever state add nothing.
void zpi_add_warn_if_necessary(zpi_con* con)
{
    const zpi_key_info& key = con->primary->key;
    int32_t code = 0;
    if (key.svr_mode == kModePrimary && key.svr_stat == kStatSuspend)
        code = 70008;
    else if (key.svr_mode == kModePrimary && key.svr_stat == kStatMount)
        code = 70009;
    else if (key.svr_mode == kModeStandby && key.svr_stat == kStatMount)
        code = 70010;
    else if (key.svr_mode == kModeStandby && key.svr_stat == kStatOpen)
        code = 70011;
    if (code != 0)
        zpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
}

// Mode 1 is the row of the rank table that accepts a primary only. It runs after the service's
// settings have been applied, so that they cannot put another mode back, and before the starting
// server is chosen.
void zpi_adjust_svc_conf_if_necessary(zpi_con* con)
{
    if (con->rw_separate != 0)
        con->conf.login_mode = 1;
}

// Works in a fixed order: handle and library checks, a pending challenge, credentials, the SSL
// user, the target and its server list, then the key of the primary. The walk comes last because
// it takes the connection and a server index, not the credentials themselves.
zreturn zpi_login_inner(zpi_con* con, const char* server, const char* user, const char* password)
{
    // Tested before anything else is touched; a bad handle has no diagnostics to write to, so only
    // the return code tells of it.
    if (!hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&con->diag);

    const cyt_lib* ssl = cyt_get_ssl_lib();
    if (ssl != nullptr && ssl->err_code < 0)
        return add_error(con, ssl->err_code == CYT_ERR_NO_LIBRARY ? kErrSslLoad : kErrSslVersion);
    if (con->logged_in)
        return add_error(con, kErrConInUse);
    zpi_con_svr* primary = con->primary;
    if (primary == nullptr)
        return add_error(con, kErrOutOfMemory);

    // Second call of a login that the server answered with a challenge. The password argument
    // carries the answer, server and user are not looked at, and the walk resumes at the
    // remembered server with the list and key of the first call.
    if (con->challenge_pending) {
        if (rw_separate_needs_ipc(con))
            return add_error(con, kErrRwSepIpc);
        // One byte is kept for the NUL, and a longer answer is refused because a shortened one
        // would be wrong.
        if (password == nullptr || strnlen(password, ZPI_KEY_CHALLENGE_SIZE) >= ZPI_KEY_CHALLENGE_SIZE)
            return add_error(con, kErrInvalidParam);
        copy_text(primary->key.challenge_ans, sizeof primary->key.challenge_ans, password);
        const char* name = con->svr_lst.name;
        return zpi_login_walk(con, name, con->challenge_svr_index);
    }
    // A fresh login must not carry the answer to an earlier challenge.
    explicit_bzero(primary->key.challenge_ans, sizeof primary->key.challenge_ans);
    // Lives until the function returns, because user and password may point into it until they are
    // copied into the key.
    WalletCreds wallet_creds;

    const bool ipc = con->protocol_type == ZPI_PROTOCOL_IPC;
    // Over IPC the server text may be null, since the target is replaced further down.
    if (!ipc && !text_ok(server))
        return add_error(con, kErrInvalidParam);
    if (con->auth_kind == 0) {
        if (!text_ok(user) || !text_ok(password))
            return add_error(con, kErrInvalidParam);
        // The mapping comes before the wallet test, so a name mapped to an empty text can still
        // lead to the wallet. The new name has not been measured yet, hence the second check of
        // user below.
        if (const conf_remap_obj* remap = zpi_mdl_get_user_remap_node(user); remap != nullptr)
            user = remap->to;
        if (user[0] == '\0' && password[0] == '\0') {
            // Credentials from the wallet; a wallet that cannot be read, or
            // that has no entry for the service, refuses the login rather
            // than sending empty credentials.
            char wallet[ZPI_MDL_PATH_SIZE];
            zpi_mdl_get_wallet_dir(wallet);
            // With no wallet directory configured the empty credentials stay as they are and the
            // login goes on.
            if (wallet[0] != '\0') {
                const int32_t found = mkstore_file_find_service(
                    nullptr, con->cnvt_info.client_code, wallet, server == nullptr ? "" : server,
                    wallet_creds.user, wallet_creds.password);
                // The entry must name a user, while its password may be empty; both are held to
                // the same 128 bytes as texts passed by the caller.
                if (found != 1 || wallet_creds.user[0] == '\0' || !text_ok(wallet_creds.user) ||
                    !text_ok(wallet_creds.password))
                    return add_error(con, kErrInvalidParam);
                user = wallet_creds.user;
                password = wallet_creds.password;
            }
        }
        if (!text_ok(user))
            return add_error(con, kErrInvalidParam);
    }

    // With other kinds of authentication the user argument was never checked and may be null.
    const char* user_for_ssl = con->auth_kind == 0 ? user : "";
    // A path already set, for example by the options of zpi_login2, wins over the configured one.
    if (primary->key.ssl_path[0] == '\0') {
        char ssl_pwd[ZPI_SSL_PWD_SIZE];
        char ssl_path[ZPI_SSL_PATH_SIZE];
        if (zpi_mdl_get_ssl_user(user_for_ssl, ssl_pwd, ssl_path) == 1) {
            copy_text(primary->key.ssl_path, sizeof primary->key.ssl_path, ssl_path);
            copy_text(primary->key.ssl_pwd, sizeof primary->key.ssl_pwd, ssl_pwd);
        }
        explicit_bzero(ssl_pwd, sizeof ssl_pwd);
    }

    const char* target = server;
    if (ipc) {
        if (rw_separate_needs_ipc(con))
            return add_error(con, kErrRwSepIpc);
        target = "localhost";
    }
    // Also applies to the "localhost" put in for IPC.
    if (const conf_remap_obj* remap = zpi_mdl_get_address_remap_node(target); remap != nullptr)
        target = remap->to;

    if (build_server_list(con, target) != 0)
        return -1;
    zpi_adjust_svc_conf_if_necessary(con);
    // Needs the finished list and the final login mode, so it cannot move above the two calls
    // before it.
    const uint32_t start = zpi_login_start_server(con, con->svr_lst.name);

    if (con->auth_kind == 0) {
        copy_text(primary->key.user, sizeof primary->key.user, user);
        copy_text(primary->key.pwd, sizeof primary->key.pwd, password);
    } else {
        char os_user[UTL_OS_LOGIN_NAME_SIZE];
        if (utl_get_os_login_name(os_user) == nullptr)
            os_user[0] = '\0';
        // Keeps the name within the login limit, whatever length the system answered.
        os_user[kLoginTextMax] = '\0';
        copy_text(primary->key.user, sizeof primary->key.user, os_user);
        // A password from an earlier login must not stay in the key when this kind of
        // authentication uses none.
        explicit_bzero(primary->key.pwd, sizeof primary->key.pwd);
    }
    if (primary->port == nullptr) {
        // The index is set first because zpi_init_comm_port receives only the connection. Its
        // outcome is read from the port pointer afterwards.
        os_interlock_set(&con->svr_index, ZPI_SVR_PRIMARY);
        zpi_init_comm_port(con);
        if (primary->port == nullptr)
            return add_error(con, kErrOutOfMemory);
    }
    return zpi_login_walk(con, con->svr_lst.name, start);
}

// Stores the options in the connection and its key, then runs the ordinary login. Options are
// applied one by one, so those handled before a refusal stay set.
zreturn zpi_login2_inner(zpi_con* con, const char* server, const char* user,
                         const char* password, const zpi_login_opts* options)
{
    if (!hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&con->diag);
    // Repeated from zpi_login_inner because the options below would otherwise overwrite the
    // settings of a live session before that check is reached.
    if (con->logged_in)
        return add_error(con, kErrConInUse);
    if (options != nullptr && con->primary != nullptr) {
        zpi_key_info& key = con->primary->key;
        // Both 0 and -1 mean off; other values are stored as 1.
        key.mpp_login = options->mpp_login != 0 && options->mpp_login != -1 ? 1 : 0;
        switch (options->protocol) {
        case 0:
        case 0xFFFF: con->protocol_type = ZPI_PROTOCOL_TCP; break;
        case 1: con->protocol_type = ZPI_PROTOCOL_UDP; break;
        case 2: con->protocol_type = ZPI_PROTOCOL_IPC; break;
        case 3: con->protocol_type = ZPI_PROTOCOL_RDMA; break;
        case 4: con->protocol_type = ZPI_PROTOCOL_UNIX; break;
        // An unknown number leaves the connection's protocol as it was.
        default: break;
        }
        // Only 1 to 5 select a kind and only -1 returns to user and password. A 0 changes nothing,
        // so a kind set earlier on the connection stays in force.
        if (options->auth_kind >= 1 && options->auth_kind <= 5)
            con->auth_kind = options->auth_kind;
        else if (options->auth_kind == -1)
            con->auth_kind = 0;
        // An empty field, or one filled to its end without a NUL, leaves the present value alone.
        auto set = [](char* dst, size_t size, const char* src, size_t src_size) {
            if (src[0] != '\0' && strnlen(src, src_size) < src_size)
                copy_text(dst, size, src);
        };
        set(key.ssl_path, sizeof key.ssl_path, options->ssl_path, sizeof options->ssl_path);
        set(key.ssl_pwd, sizeof key.ssl_pwd, options->ssl_pwd, sizeof options->ssl_pwd);
        set(key.ukey_name, sizeof key.ukey_name, options->ukey_name, sizeof options->ukey_name);
        set(key.ukey_pin, sizeof key.ukey_pin, options->ukey_pin, sizeof options->ukey_pin);
        set(con->conf.shake_crypto, sizeof con->conf.shake_crypto, options->shake_crypto,
            sizeof options->shake_crypto);
        con->fe_mode = options->fe_mode != 0 ? 1 : 0;
        const uint32_t len = options->login_opt_len;
        if (len != 0) {
            // The length comes from the caller and is checked before it bounds the copy.
            if (len >= sizeof options->login_opt)
                return add_error(con, kErrInvalidParam);
            if (zpi_extend_con_svr_opt(con, len + 1) != ZPI_EC_SUCCESS)
                return add_error(con, kErrOutOfMemory);
            // Chosen after the area was extended, since that call may have changed which buffer is
            // in use. The inline one serves while no other is allocated.
            char* area = con->login_opt != nullptr ? con->login_opt : con->login_opt_inline;
            memcpy(area, options->login_opt, len);
            area[len] = '\0';
            con->login_opt_len = len;
        }
        if (options->new_pwd[0] != '\0') {
            // Only a key library can carry a new password to the server:
            // without one the change is refused before any server sees the
            // old password, rather than a login that reports success with
            // the password left as it was.
            const size_t n = strnlen(options->new_pwd, sizeof options->new_pwd);
            // The length is tested first, so an overlong text is refused without asking the key
            // library.
            if (n > kLoginTextMax || !zpi_ukey_can_chg_pwd(con))
                return add_error(con, kWarnChgPwdFailed);
            copy_text(con->new_pwd, sizeof con->new_pwd, options->new_pwd);
        }
    }
    const zreturn rc = zpi_login_inner(con, server, user, password);
    // A login that ended before its password change leaves no key session.
    if (con->new_pwd[0] != '\0' && rc != ZSQL_NEED_DATA) {
        // ZSQL_NEED_DATA is left out because the login is then only suspended: the key session and
        // the new password are still wanted when the challenge is answered.
        zpi_logout_ukey(con, 0);
        explicit_bzero(con->new_pwd, sizeof con->new_pwd);
    }
    return rc;
}

/* The trace shows the server text but never the user name or password. */
zreturn zpi_login(zhcon con, szbyte* server, szbyte* user, szbyte* password)
{
    // A null server is shown as the text NULL, because "%s" must not receive a null pointer.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_login") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG(
                      "szbyte*", "%p(%s)") ZPI_TRC_SECRET("szbyte*") ZPI_TRC_SECRET("szbyte*"),
                  con, static_cast<void*>(server), server != nullptr ? server : "NULL",
                  static_cast<void*>(user), static_cast<void*>(password));
    const zreturn rt = zpi_login_inner(static_cast<zpi_con*>(con), server, user, password);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_login") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG(
                      "szbyte*", "%p(%s)") ZPI_TRC_SECRET("szbyte*") ZPI_TRC_SECRET("szbyte*"),
                  rt, con, static_cast<void*>(server), server != nullptr ? server : "NULL",
                  static_cast<void*>(user), static_cast<void*>(password));
    return rt;
}

// The pieces join into one format string at compile time, so their order must match the arguments
// that follow; "%p(%s)" takes two of them.
#define ZPI_TRC_ARG18(type, form) "                  \t\t\t" type "\t" form "\n"

zreturn zpi_login2(zhcon con, szbyte* server, szbyte* user, szbyte* password, zpointer options)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_login") ZPI_TRC_ARG18("zhcon", "%p") ZPI_TRC_ARG18(
                      "szbyte*", "%p(%s)") ZPI_TRC_ARG18("szbyte*", "%p(****)")
                      ZPI_TRC_ARG18("szbyte*", "%p(****)") ZPI_TRC_ARG18("zpointer", "%p"),
                  con, static_cast<void*>(server), server != nullptr ? server : "NULL",
                  static_cast<void*>(user), static_cast<void*>(password), options);
    const zreturn rt = zpi_login2_inner(static_cast<zpi_con*>(con), server, user, password,
                                        static_cast<const zpi_login_opts*>(options));
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_login") ZPI_TRC_ARG18("zhcon", "%p") ZPI_TRC_ARG18(
                      "szbyte*", "%p(%s)") ZPI_TRC_ARG18("szbyte*", "%p(****)")
                      ZPI_TRC_ARG18("szbyte*", "%p(****)") ZPI_TRC_ARG18("zpointer", "%p"),
                  rt, con, static_cast<void*>(server), server != nullptr ? server : "NULL",
                  static_cast<void*>(user), static_cast<void*>(password), options);
    return rt;
}

#undef ZPI_TRC_ARG18
