/* zqnetsvr.ini: the process-wide record, its reader operations (file code
   29 of the generic reader), validation that attaches users to their
   servers and picks this process's own server, the finders and getters,
   and the crash-safe rewrite. The exchange block lives in
   netsvr_pack.cpp. */
#include "instcfg/netsvr_cfg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "base/validate.h"
#include "common/hash_table.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/netsvr_cfg_low.h"
#include "net/ip_text.h"
#include "net/local_addr.h"
#include "os/file_rewrite.h"
#include "os/os_memory.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

// Keeps the network server settings of the process in one global record, reachable through a
// linked list of servers and through four hash tables that find servers and users by id or by
// name. Reading fills the record section by section, and users wait in a list of their own until
// validation moves them under their servers. Validation also takes this process's own server out
// of the server list. After that the listed servers, self and the NETCFG node are held apart, so
// code that walks or frees records must handle the three separately. The _low finders leave
// locking to the caller.
nts_cfg_sys g_nts_cfg_sys;

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
// Returned for any failure of the file rewrite; the cause reported by the rewrite call is not
// passed on.
constexpr int32_t kNoRewrite = -9728;
constexpr int32_t kSvrExists = -11203;
constexpr int32_t kNoSvr = -11204;
constexpr int32_t kUsrExists = -11205;
constexpr int32_t kNoUsr = -11206;
constexpr int32_t kNotInited = -11211;
using ziz_instcfg::kBadIp;
// Longest value text accepted. netsvr_cfg_add_value checks it once, and the buffers of
// kNtsValueMax + 1 bytes further down rely on that check instead of testing again.
constexpr size_t kNtsValueMax = 256;
constexpr uint32_t kCells = 128;

// Rows of the shared key table that belong to this file.
enum NetKey : int32_t {
    // The numbers must stay contiguous and in this order: netsvr_cfg_add_value accepts the range
    // kSvrId to kUsrAddr, and clear_globals counts from kSvrCellNum to kMlnkPerEcard.
    kSvrId = 290,
    kSvrName = 291,
    kSvrAddr = 292,
    kUsrId = 293,
    kUsrName = 294,
    kSvrCellNum = 295,
    kClientCellNum = 296,
    kResvdLetPerCell = 297,
    kRecvThreads = 298,
    kTaskThreads = 299,
    kMlnkPerEcard = 300,
    kUsrAddr = 301,
};

nts_cfg_sys& nts_rec() { return g_nts_cfg_sys; }

// The acquire load pairs with the release store in netsvr_cfg_sys_init_raw, so a thread that sees
// the flag set also sees the finished mutex and tables.
bool inited() { return __atomic_load_n(&g_nts_cfg_sys.inited, __ATOMIC_ACQUIRE) != 0; }

uint32_t id_cell(const zq_hash_table* t, uint16_t id) { return zq_hash_cell_of(id, t->n_cells); }
// The folded hash has to put names that differ only in case into the same cell, because
// netsvr_same_name may treat them as equal; a lookup searches just one cell.
uint32_t name_cell(const zq_hash_table* t, const char* name)
{
    return zq_hash_cell_of(zq_hash_get_fold(name), t->n_cells);
}

// Takes a record out of one chain, found by identity.
template <typename T>
void unlink_from(zq_hash_table* t, uint32_t cell, T* rec, T* T::*next)
{
    if (t == nullptr)
        return;
    // Working on the address of the link lets the head and a middle record be removed the same
    // way. With the chain A, B, C and rec B, the walk stops at the address of A's link, which then
    // receives C.
    T** at = reinterpret_cast<T**>(&t->cells[cell].head);
    while (*at != nullptr && *at != rec)
        at = &((*at)->*next);
    // A record that is not in the chain leaves the walk at the null end, so nothing changes.
    if (*at == rec) {
        *at = rec->*next;
        rec->*next = nullptr;
    }
}

// Pushes at the head, so of two records with an equal key the one linked last is found first. The
// record must not already be in a chain of this kind, since its link is overwritten.
template <typename T>
void link_into(zq_hash_table* t, uint32_t cell, T* rec, T* T::*next)
{
    if (t == nullptr)
        return;
    rec->*next = static_cast<T*>(t->cells[cell].head);
    t->cells[cell].head = rec;
}

// Scoped lock on the record's mutex. Before initialisation there is no mutex to enter, so it then
// does nothing, and the code it guards must cope with an empty record itself.
class Hold {
public:
    Hold() : taken_(inited())
    {
        if (taken_)
            os_mutex2_enter(&g_nts_cfg_sys.mutex);
    }
    ~Hold()
    {
        if (taken_)
            os_mutex2_exit(&g_nts_cfg_sys.mutex);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    // Remembered from construction so that the destructor leaves the mutex exactly when it was
    // entered, without reading the flag a second time.
    bool taken_;
};

void say(const char* text) { aq_fprintf_inner(stderr, "%s", text); }

bool is_localhost(const char* host)
{
    return strcmp(host, "127.0.0.1") == 0 || strcmp(host, "::1") == 0 || strcasecmp(host, "localhost") == 0;
}

// One "host:port" entry into a 65-byte host and a port.
int32_t split_entry(const char* entry, char* host, uint16_t* port)
{
    char h[IP_PORT_ENTRY_SIZE];
    const int32_t rc = utl_cfg_split_ip_port(entry, h, port);
    if (rc != 0)
        return rc;
    // The parser's buffer can be larger than a stored host, so the length is checked before the
    // copy into the caller's NETSVR_HOST_MAX + 1 bytes.
    if (strlen(h) > NETSVR_HOST_MAX)
        return kBadValue;
    memcpy(host, h, strlen(h) + 1);
    return 0;
}

// The '/'-separated entries of a value; false past max entries.
bool split_list(const char* value, char (*entries)[kNtsValueMax + 1], uint32_t max, uint32_t* n)
{
    *n = 0;
    const char* p = value;
    while (true) {
        const char* slash = strchr(p, '/');
        const size_t len = slash != nullptr ? static_cast<size_t>(slash - p) : strlen(p);
        // The limit is tested before the copy, so no entry is written past max. With max 1,
        // "a:1/b:2" stores "a:1" and fails on the second round. An empty value or a trailing slash
        // yields an empty entry, which is left to split_entry to judge.
        if (*n == max)
            return false;
        memcpy(entries[*n], p, len);
        entries[*n][len] = '\0';
        (*n)++;
        if (slash == nullptr)
            return true;
        p = slash + 1;
    }
}

bool to_number(const char* value, uint64_t* out)
{
    char text[kNtsValueMax + 1];
    // The copy fits because the caller has already limited value to kNtsValueMax characters.
    memcpy(text, value, strlen(value) + 1);
    return ziz_instcfg::auto_number(text, out);
}

void range_message(int32_t row, int64_t min, int64_t max)
{
    // The id and cell rows print a fixed lower bound in their text and take just the upper one
    // from the table; other rows print both bounds and the name from the key table.
    switch (row) {
    case kSvrId: aq_fprintf_inner(stderr, "NETSVR_ID must between 0 and %d!\n", static_cast<int>(max)); break;
    case kUsrId: aq_fprintf_inner(stderr, "NETUSR_ID must between 0 and %d!\n", static_cast<int>(max)); break;
    case kSvrCellNum:
        aq_fprintf_inner(stderr, "SVR_CELL_NUM must between 1 and %d!\n", static_cast<int>(max));
        break;
    case kClientCellNum:
        aq_fprintf_inner(stderr, "CLIENT_CELL_NUM must between 1 and %d!\n", static_cast<int>(max));
        break;
    default: {
        const char* name = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row))->name;
        aq_fprintf_inner(stderr, "%s must between %d and %d!\n", name, static_cast<int>(min),
                         static_cast<int>(max));
    }
    }
}

// Parses the whole list into local arrays and copies it to the server at the end, so a bad entry
// leaves the earlier addresses as they were. A second NETSVR_ADDR for the same server replaces the
// list and does not extend it.
int32_t add_server_addr(netsvr_cfg* server, const char* value)
{
    char entries[NETSVR_MAX_ADDR][kNtsValueMax + 1];
    uint32_t n = 0;
    if (!split_list(value, entries, NETSVR_MAX_ADDR, &n)) {
        say("The number of ip:port reach the limit!\n");
        return kBadValue;
    }
    char hosts[NETSVR_MAX_ADDR][NETSVR_HOST_MAX + 1];
    uint16_t ports[NETSVR_MAX_ADDR];
    for (uint32_t i = 0; i < n; i++) {
        const int32_t rc = split_entry(entries[i], hosts[i], &ports[i]);
        if (rc != 0) {
            aq_fprintf_inner(stderr, "Invalid NETSVR_ADDR value: %s!\n", entries[i]);
            return rc;
        }
        for (uint32_t j = 0; j < i; j++) {
            if (strcasecmp(hosts[j], hosts[i]) == 0 || ports[j] == ports[i]) {
                aq_fprintf_inner(stderr, "Configured same ip:port[%s:%d]!\n", hosts[i], ports[i]);
                return kBadValue;
            }
        }
    }
    server->n_addr = n;
    for (uint32_t i = 0; i < n; i++) {
        memcpy(server->hosts[i], hosts[i], sizeof hosts[i]);
        server->ports[i] = ports[i];
    }
    return 0;
}

int32_t add_user_addr(netusr_cfg* user, const char* value)
{
    char entries[2][kNtsValueMax + 1];
    uint32_t n = 0;
    // A user has at most one address, so any '/' in the value makes the split fail.
    if (!split_list(value, entries, 1, &n)) {
        say("The number of ip:port in NETUSR_ADDR item reach the limit!\n");
        return kBadValue;
    }
    char host[NETSVR_HOST_MAX + 1];
    uint16_t port = 0;
    const int32_t rc = split_entry(entries[0], host, &port);
    if (rc != 0) {
        aq_fprintf_inner(stderr, "Invalid NETUSR_ADDR value: %s!\n", entries[0]);
        return rc;
    }
    // Repeating the address the user already has is an error, while a different one replaces it.
    // An empty host means that no address has been set yet.
    if (user->host[0] != '\0' && strcasecmp(user->host, host) == 0 && user->port == port) {
        aq_fprintf_inner(stderr, "Configured same ip:port[%s:%d]!\n", host, port);
        return kBadValue;
    }
    memcpy(user->host, host, sizeof host);
    user->port = port;
    return 0;
}

void store_global(nts_cfg_sys* r, int32_t row, uint32_t n)
{
    // Rows that are not process-wide numbers fall through to the default and are ignored. The
    // relaxed store keeps each number whole for concurrent readers but gives no order between
    // them.
    uint32_t* field = nullptr;
    switch (row) {
    case kSvrCellNum: field = &r->svr_cell_num; break;
    case kClientCellNum: field = &r->client_cell_num; break;
    case kResvdLetPerCell: field = &r->resvd_let_per_cell; break;
    case kRecvThreads: field = &r->recv_threads; break;
    case kTaskThreads: field = &r->task_threads; break;
    case kMlnkPerEcard: field = &r->mlnk_per_ecard; break;
    default: return;
    }
    __atomic_store_n(field, n, __ATOMIC_RELAXED);
}

void clear_globals(nts_cfg_sys* r)
{
    // Zero is the unset state; netsvr_file_text leaves such numbers out of the file.
    for (int32_t row = kSvrCellNum; row <= kMlnkPerEcard; row++)
        store_global(r, row, 0);
}

// Needed because a name lookup can also return the NETCFG node or self, which are in the tables
// but not in the list. Calling list_remove on such a record, whose links are null, would empty the
// list heads and make n_svr wrong.
bool listed(const netsvr_cfg* server)
{
    for (const netsvr_cfg* s = g_nts_cfg_sys.svr_first; s != nullptr; s = s->next)
        if (s == server)
            return true;
    return false;
}

// The server must be in the list. It stays in the hash tables and keeps its users, so it can
// become self or be freed afterwards.
void list_remove(netsvr_cfg* server)
{
    nts_cfg_sys& r = nts_rec();
    if (server->prev != nullptr)
        server->prev->next = server->next;
    else
        r.svr_first = server->next;
    if (server->next != nullptr)
        server->next->prev = server->prev;
    else
        r.svr_last = server->prev;
    server->prev = server->next = nullptr;
    r.n_svr--;
}

void free_users(netusr_cfg* first)
{
    while (first != nullptr) {
        // The next pointer is read before the record is freed. The user leaves both hash chains
        // first, otherwise they would keep a pointer to freed memory.
        netusr_cfg* next = first->next;
        ziz_instcfg::netusr_unlink_id(first);
        ziz_instcfg::netusr_unlink_name(first);
        os_free(first);
        first = next;
    }
}

// Port set and localhost marking of one server's addresses; false on a
// repeated port.
bool mark_addresses(netsvr_cfg* s, bool external_counts, bool* localhost, bool* external)
{
    // Restarting from zero makes a repeated validation rebuild the set instead of finding its own
    // earlier ports as duplicates. The set belongs to one server, so two servers may use the same
    // port number.
    s->n_port = 0;
    for (uint32_t i = 0; i < s->n_addr; i++) {
        for (uint32_t j = 0; j < s->n_port; j++)
            if (s->port_set[j] == s->ports[i])
                return false;
        s->port_set[s->n_port++] = s->ports[i];
        // The two flags are set but not cleared here, so they add up over all servers that the
        // caller passes through.
        if (is_localhost(s->hosts[i]))
            *localhost = true;
        // A result of 0 from comm_is_local_ip means that the host does not belong to this machine.
        // The caller turns this test off for the NETCFG node, whose own hosts therefore do not
        // count as external.
        if (external_counts && comm_is_local_ip(s->hosts[i]) == 0)
            *external = true;
    }
    return true;
}

int32_t validate_users(uint32_t* n_users)
{
    nts_cfg_sys& r = nts_rec();
    *n_users = 0;
    // Works from the head of the waiting list and detaches a user only after its checks have
    // passed. On an error the bad user and those behind it are still in the waiting list, where
    // netsvr_cfg_sys_destroy_low finds and frees them.
    while (r.usr_first != nullptr) {
        netusr_cfg* u = r.usr_first;
        const int32_t uid = u->id;
        const int32_t sid = u->svr_id;
        if (u->name[0] == '\0' || u->svr_id == NETSVR_NO_ID || u->id == NETSVR_NO_ID
            || utl_is_valid_db_or_ins_name(u->name) == 0) {
            aq_fprintf_inner(stderr, "Netusr[%s:%d] config is not completed netsvr[id:%d]\n", u->name, uid, sid);
            elog_st_report(429, 3, u->name, uid, sid);
            return kBadValue;
        }
        // The NETCFG node is in the id table as well, so without this test the lookup below would
        // find it and attach the user to it.
        if (r.netcfg != nullptr && r.netcfg->id == u->svr_id) {
            aq_fprintf_inner(stderr, "Netusr[%s:%d] cannot belongs to netcfg[id:%d]\n", u->name, uid, sid);
            elog_st_report(430, 3, u->name, uid, sid);
            return kBadValue;
        }
        // The server is looked up now and not while reading, so a NETUSR section may stand before
        // the NETSVR section it refers to.
        netsvr_cfg* s = netsvr_cfg_find_by_id_low(u->svr_id);
        if (s == nullptr) {
            aq_fprintf_inner(stderr, "Netusr[%s:%d] cannot find netsvr[id:%d]\n", u->name, uid, sid);
            elog_st_report(431, 3, u->name, uid, sid);
            return kBadValue;
        }
        // The user must leave the waiting list before netsvr_users_append, which reuses the same
        // prev and next links.
        r.usr_first = u->next;
        if (r.usr_first != nullptr)
            r.usr_first->prev = nullptr;
        else
            r.usr_last = nullptr;
        r.n_usr--;
        u->prev = u->next = nullptr;
        ziz_instcfg::netsvr_users_append(s, u);
        (*n_users)++;
        // Checked after the append, so exactly NETSVR_MAX_USERS users pass and one more fails. The
        // surplus user already belongs to the server and is freed together with it.
        if (s->n_usr > NETSVR_MAX_USERS) {
            aq_fprintf_inner(stderr, "Too many netusrs on netsvr[name:%s id:%d]\n", s->name, static_cast<int>(s->id));
            elog_st_report(432, 2, s->name, static_cast<int>(s->id));
            return kBadValue;
        }
    }
    return 0;
}

// The order matters. Users are attached first, then servers and the NETCFG node are checked, and
// self is chosen last, because choosing it takes that server out of the list and the loop would no
// longer check it. Each failure goes both to stderr and to the event log and ends the run.
int32_t validate_low(const char* self_name)
{
    nts_cfg_sys& r = nts_rec();
    uint32_t n_users = 0;
    int32_t rc = validate_users(&n_users);
    if (rc != 0)
        return rc;
    bool localhost = false;
    bool external = false;
    for (netsvr_cfg* s = r.svr_first; s != nullptr; s = s->next) {
        // netsvr_cfg_add_value limits a name to NETSVR_NAME_MAX and does not look at its
        // characters, so the stricter length and the character set are enforced here: 16
        // characters pass, 17 fail.
        if (strlen(s->name) > 16 || utl_is_valid_db_or_ins_name(s->name) == 0) {
            aq_fprintf_inner(stderr,
                             "Netsvr name %s is invalid,the length of the name should be less than or equal to "
                             "16, and the name can only consist of _$A-Za-z0-9, the first character can't be a "
                             "number\n",
                             s->name);
            elog_st_report(439, 0);
            return kBadValue;
        }
        // Catches sections that left out NETSVR_ID or NETSVR_ADDR; netsvr_new starts a record with
        // NETSVR_NO_ID and no addresses.
        if (s->id == NETSVR_NO_ID || s->n_addr == 0) {
            aq_fprintf_inner(stderr, "Netsvr[%s:%d] config is not completed\n", s->name, static_cast<int>(s->id));
            elog_st_report(433, 2, s->name, static_cast<int>(s->id));
            return kBadValue;
        }
        if (!mark_addresses(s, true, &localhost, &external)) {
            aq_fprintf_inner(stderr, "Netsvr has the same portnum, Netsvr[%s:%d] config is not completed\n", s->name,
                             static_cast<int>(s->id));
            elog_st_report(434, 2, s->name, static_cast<int>(s->id));
            return kBadValue;
        }
    }
    netsvr_cfg* c = r.netcfg;
    const char* shown = self_name != nullptr ? self_name : "";
    // The NETCFG node is mandatory and must have an id, an address and a valid name, even when
    // this process is an ordinary server.
    if (c == nullptr || c->id == NETSVR_NO_ID || c->n_addr == 0 || utl_is_valid_db_or_ins_name(c->name) == 0) {
        aq_fprintf_inner(stderr, "Netcfg[%s] config is not completed", shown);
        elog_st_report(435, 1, shown);
        return kBadValue;
    }
    if (!mark_addresses(c, false, &localhost, &external)) {
        aq_fprintf_inner(stderr, "Netsvr has the same portnum, Netsvr[%s:%d] config is not completed\n", c->name,
                         static_cast<int>(c->id));
        elog_st_report(434, 2, c->name, static_cast<int>(c->id));
        return kBadValue;
    }
    if (localhost) {
        for (uint32_t i = 0; i < c->n_addr; i++) {
            if (strcmp(c->hosts[i], "127.0.0.1") != 0 && strcasecmp(c->hosts[i], "localhost") != 0) {
                say("Netcfg must be localhost when netsvr use localhost\n");
                elog_st_report(436, 0);
                return kBadValue;
            }
        }
        if (external) {
            say("Localhost is not allowed when external ip exists\n");
            elog_st_report(437, 0);
            return kBadValue;
        }
    }
    rc = netsvr_cfg_set_self_cfg_for_netsvr_low(self_name);
    if (rc < 0)
        return rc;
    // The NETCFG node is not a list member, so choosing it as self leaves n_svr as the count of
    // all configured servers.
    if (r.self != nullptr && r.self == r.netcfg) {
        if (r.n_svr == 0) {
            say("Netcfg requires at least one netsvr\n");
            elog_st_report(438, 0);
            return kBadValue;
        }
        // n_users counts the users attached during this run, not those that were already under a
        // server.
        if (n_users == 0) {
            say("Netcfg requires at least one netusr\n");
            elog_st_report(438, 0);
            return kBadValue;
        }
    }
    return 0;
}

void host_port(std::string* out, const char* host, uint16_t port)
{
    ziz_instcfg::add(out, strchr(host, ':') != nullptr ? "[%s]:%d" : "%s:%d", host, static_cast<int>(port));
}

// Writes a server followed by its users. The section is written as it was first read, and each
// user repeats NETSVR_ID, since that is what attaches it again on the next reading.
void server_text(std::string* out, const netsvr_cfg* s)
{
    using ziz_instcfg::add;
    using ziz_params::ini_quote_value;
    add(out, "\n[%s]\n", s->section);
    add(out, "NETSVR_ID               = %d\n", static_cast<int>(s->id));
    add(out, "NETSVR_NAME             = %s\n", ini_quote_value(s->name).c_str());
    if (s->n_addr > 0) {
        *out += "NETSVR_ADDR             = ";
        for (uint32_t i = 0; i < s->n_addr && i < NETSVR_MAX_ADDR; i++) {
            if (i > 0)
                *out += "/";
            host_port(out, s->hosts[i], s->ports[i]);
        }
        *out += "\n";
    }
    for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next) {
        add(out, "[%s]\n", u->section);
        add(out, "NETSVR_ID               = %d\n", static_cast<int>(u->svr_id));
        add(out, "NETUSR_ID               = %d\n", static_cast<int>(u->id));
        add(out, "NETUSR_NAME             = %s\n", ini_quote_value(u->name).c_str());
        // The user address is optional, and an empty host marks it as not given.
        if (u->host[0] != '\0') {
            *out += "NETUSR_ADDR             = ";
            host_port(out, u->host, u->port);
            *out += "\n";
        }
    }
}

} // namespace

namespace ziz_instcfg {

// The one rule for equal names, used by both name finders. Case counts just when the global string
// setting is 1.
bool netsvr_same_name(const char* a, const char* b)
{
    if (ini_get_value2(nullptr, INI_PARA_GLOBAL_STR_CASE_SENSITIVE) == 1)
        return strcmp(a, b) == 0;
    return strcasecmp(a, b) == 0;
}

// A record is chained under its current key exactly when the key is set;
// callers take it out before they change the key.
void netsvr_link_id(netsvr_cfg* s)
{
    zq_hash_table* t = nts_rec().svr_by_id;
    // A new record has no id, so linking and unlinking it does nothing. Callers can therefore
    // unlink without asking whether a key was set before.
    if (s->id != NETSVR_NO_ID && t != nullptr)
        link_into(t, id_cell(t, s->id), s, &netsvr_cfg::next_by_id);
}
void netsvr_unlink_id(netsvr_cfg* s)
{
    zq_hash_table* t = nts_rec().svr_by_id;
    if (s->id != NETSVR_NO_ID && t != nullptr)
        unlink_from(t, id_cell(t, s->id), s, &netsvr_cfg::next_by_id);
}
void netsvr_link_name(netsvr_cfg* s)
{
    zq_hash_table* t = nts_rec().svr_by_name;
    if (s->name[0] != '\0' && t != nullptr)
        link_into(t, name_cell(t, s->name), s, &netsvr_cfg::next_by_name);
}
void netsvr_unlink_name(netsvr_cfg* s)
{
    zq_hash_table* t = nts_rec().svr_by_name;
    if (s->name[0] != '\0' && t != nullptr)
        unlink_from(t, name_cell(t, s->name), s, &netsvr_cfg::next_by_name);
}
void netusr_link_id(netusr_cfg* u)
{
    zq_hash_table* t = nts_rec().usr_by_id;
    if (u->id != NETSVR_NO_ID && t != nullptr)
        link_into(t, id_cell(t, u->id), u, &netusr_cfg::next_by_id);
}
void netusr_unlink_id(netusr_cfg* u)
{
    zq_hash_table* t = nts_rec().usr_by_id;
    if (u->id != NETSVR_NO_ID && t != nullptr)
        unlink_from(t, id_cell(t, u->id), u, &netusr_cfg::next_by_id);
}
void netusr_link_name(netusr_cfg* u)
{
    zq_hash_table* t = nts_rec().usr_by_name;
    if (u->name[0] != '\0' && t != nullptr)
        link_into(t, name_cell(t, u->name), u, &netusr_cfg::next_by_name);
}
void netusr_unlink_name(netusr_cfg* u)
{
    zq_hash_table* t = nts_rec().usr_by_name;
    if (u->name[0] != '\0' && t != nullptr)
        unlink_from(t, name_cell(t, u->name), u, &netusr_cfg::next_by_name);
}

netsvr_cfg* netsvr_new(void)
{
    auto* s = static_cast<netsvr_cfg*>(os_malloc(sizeof(netsvr_cfg)));
    if (s != nullptr) {
        memset(s, 0, sizeof *s);
        // Zero is an accepted id, so a cleared record needs this mark to show that no id has been
        // set.
        s->id = NETSVR_NO_ID;
    }
    return s;
}

netusr_cfg* netusr_new(void)
{
    auto* u = static_cast<netusr_cfg*>(os_malloc(sizeof(netusr_cfg)));
    if (u != nullptr) {
        memset(u, 0, sizeof *u);
        u->id = NETSVR_NO_ID;
        u->svr_id = NETSVR_NO_ID;
    }
    return u;
}

// For a server outside the list: self or the NETCFG node. It frees the attached users too, so
// pointers to them end here as well. Any pointer to the server in the global record is for the
// caller to clear.
void netsvr_drop_unlisted(netsvr_cfg* s)
{
    netsvr_unlink_id(s);
    netsvr_unlink_name(s);
    free_users(s->usr_first);
    os_free(s);
}

void netsvr_drop_listed(netsvr_cfg* s)
{
    // The list removal must come first, as it reads the links of a record that the next call
    // frees.
    list_remove(s);
    netsvr_drop_unlisted(s);
}

// The user must be attached to s. A user still waiting for validation is in the list of the global
// record, whose head and count this function does not touch.
void netusr_drop(netsvr_cfg* s, netusr_cfg* u)
{
    if (u->prev != nullptr)
        u->prev->next = u->next;
    else
        s->usr_first = u->next;
    if (u->next != nullptr)
        u->next->prev = u->prev;
    else
        s->usr_last = u->prev;
    s->n_usr--;
    netusr_unlink_id(u);
    netusr_unlink_name(u);
    os_free(u);
}

void netsvr_list_append(netsvr_cfg* s)
{
    // Appending at the end keeps the servers in the order they were added, and the rewritten file
    // follows that order.
    nts_cfg_sys& r = nts_rec();
    s->next = nullptr;
    s->prev = r.svr_last;
    if (r.svr_last != nullptr)
        r.svr_last->next = s;
    else
        r.svr_first = s;
    r.svr_last = s;
    r.n_svr++;
}

// Makes the server the owner of the user. The user must be in no other list, because its links are
// overwritten; the size limit is left to the caller.
void netsvr_users_append(netsvr_cfg* s, netusr_cfg* u)
{
    u->next = nullptr;
    u->prev = s->usr_last;
    if (s->usr_last != nullptr)
        s->usr_last->next = u;
    else
        s->usr_first = u;
    s->usr_last = u;
    s->n_usr++;
    u->svr = s;
}

// Builds the text in the form the reader accepts, numbers before the first section. Just users
// attached to a server are written, not those still waiting for validation.
std::string netsvr_file_text(const nts_cfg_sys* r)
{
    std::string out;
    const struct {
        const char* key;
        uint32_t value;
    } globals[] = {
        {"SVR_CELL_NUM", r->svr_cell_num},     {"CLIENT_CELL_NUM", r->client_cell_num},
        {"RESVD_LET_PER_CELL", r->resvd_let_per_cell}, {"RECV_THREADS", r->recv_threads},
        {"TASK_THREADS", r->task_threads},     {"MLNK_PER_ECARD", r->mlnk_per_ecard},
    };
    for (const auto& g : globals)
        if (g.value != 0)
            add(&out, "%-24s= %u\n", g.key, g.value);
    if (r->netcfg != nullptr)
        server_text(&out, r->netcfg);
    // Self was taken out of the list during validation and would be lost from the file without
    // this step. The comparison avoids writing it twice when self is the NETCFG node.
    if (r->self != nullptr && r->self != r->netcfg)
        server_text(&out, r->self);
    for (const netsvr_cfg* s = r->svr_first; s != nullptr; s = s->next)
        server_text(&out, s);
    return out;
}

// The reader's operations for file code 29.
int32_t netsvr_read_create(void*, void*, const char* name, ini_other_cursor* cursor, const char*)
{
    netsvr_cfg* server = nullptr;
    netusr_cfg* user = nullptr;
    const int32_t rc = netsvr_cfg_create(name, &server, &user);
    // At most one of the two is set, and this decides how the keys that follow are understood.
    // Both are null when the section was refused, because netsvr_cfg_create clears its outputs
    // first.
    cursor->current = server;
    cursor->current2 = user;
    return rc;
}

int32_t netsvr_read_add(void*, void* record, ini_other_cursor* cursor, const char* key, const char* value,
                        const char*)
{
    return netsvr_cfg_add_value(static_cast<nts_cfg_sys*>(record), static_cast<netsvr_cfg*>(cursor->current),
                                static_cast<netusr_cfg*>(cursor->current2), key, value);
}

} // namespace ziz_instcfg

extern "C" {

// Sets up the mutex and the tables once; a further call returns at once and keeps the first
// self_name. It returns 0 even if a table could not be created, so the caller has to check the
// four pointers, as netsvr_cfg_sys_init does.
int32_t netsvr_cfg_sys_init_raw(void*, const char* self_name)
{
    nts_cfg_sys& r = nts_rec();
    if (inited())
        return 0;
    r.self_usr_id = NETSVR_NO_ID;
    r.self_svr_id = NETSVR_NO_ID;
    // A null name becomes an empty one. The text is cut to the buffer first and then to
    // NETSVR_NAME_MAX characters.
    snprintf(r.self_name, sizeof r.self_name, "%s", self_name != nullptr ? self_name : "");
    if (strlen(r.self_name) > NETSVR_NAME_MAX)
        r.self_name[NETSVR_NAME_MAX] = '\0';
    os_mutex2_create(&r.mutex);
    os_mutex2_set_level(&r.mutex, -51);
    r.usr_by_id = hash_create_from_os(kCells);
    r.usr_by_name = hash_create_from_os(kCells);
    r.svr_by_id = hash_create_from_os(kCells);
    r.svr_by_name = hash_create_from_os(kCells);
    // Has to be the last step: from here on Hold enters the mutex and the finders read the tables.
    __atomic_store_n(&r.inited, 1, __ATOMIC_RELEASE);
    return 0;
}

int32_t netsvr_cfg_sys_init(void* ctx, const char* self_name, const char* path)
{
    nts_cfg_sys& r = nts_rec();
    netsvr_cfg_sys_init_raw(ctx, self_name);
    if (r.usr_by_id == nullptr || r.usr_by_name == nullptr || r.svr_by_id == nullptr || r.svr_by_name == nullptr) {
        netsvr_cfg_sys_destroy(ctx);
        return kNoMemory;
    }
    // A second reading replaces what the first one left.
    netsvr_cfg_sys_destroy_low(ctx, 0);
    clear_globals(&r);
    std::string file;
    if (path != nullptr && path[0] != '\0') {
        // The file name is taken from the stored copy, so a path cut at NETSVR_PATH_MAX is the
        // same for this reading and for a later rewrite.
        snprintf(r.path, NETSVR_PATH_MAX + 1, "%s", path);
        file = r.path;
    } else {
        // An empty stored path means the default place. netsvr_cfg_sys_write_to_file then works it
        // out again from the configuration path setting at that time.
        r.path[0] = '\0';
        file = std::string(ini_get_str_value(ctx, INI_PARA_CONFIG_PATH)) + "/zqnetsvr.ini";
    }
    const int32_t rc = ini_read_other_info_for_posix_low(ctx, file.c_str(), 29, &r);
    // A negative result from the reader is passed on with the record still initialised; a failed
    // validation below takes the whole record down.
    if (rc < 0)
        return rc;
    const int32_t vrc = netsvr_cfg_sys_validate(ctx, self_name);
    if (vrc != 0) {
        netsvr_cfg_sys_destroy(ctx);
        aq_fprintf_inner(stderr, "Read %s error.\n", file.c_str());
        return vrc;
    }
    return 0;
}

int32_t netsvr_cfg_create(const char* section, netsvr_cfg** out_server, netusr_cfg** out_user)
{
    *out_server = nullptr;
    *out_user = nullptr;
    nts_cfg_sys& r = nts_rec();
    // The length limit makes the copies of section further down fit, including the closing zero.
    if (section == nullptr || section[0] == '\0' || strlen(section) > NETSVR_NAME_MAX) {
        say("Invalid netsvr subname\n");
        elog_st_report(439, 0);
        return kBadValue;
    }
    // The whole name must match, ignoring case: "netsvr" is accepted, "NETSVR1" is not.
    const bool is_cfg = strcasecmp(section, "NETCFG") == 0;
    const bool is_svr = strcasecmp(section, "NETSVR") == 0;
    const bool is_usr = strcasecmp(section, "NETUSR") == 0;
    if (!is_cfg && !is_svr && !is_usr) {
        aq_fprintf_inner(stderr, "subname [%s] is invalid, the string must begin with NETSVR or NETUSR\n", section);
        elog_st_report(441, 1, section);
        return kBadValue;
    }
    if (is_cfg && r.netcfg != nullptr) {
        say("Only one NETCFG allowed!\n");
        elog_st_report(440, 0);
        return kBadValue;
    }
    // The NETCFG node is kept outside the list, so it neither counts towards the limit nor is
    // refused by it.
    if (!is_cfg && r.n_svr >= NETSVR_MAX_SERVERS) {
        say("Too many netsvrs in ini file\n");
        elog_st_report(442, 0);
        return kBadValue;
    }
    if (is_usr) {
        netusr_cfg* u = ziz_instcfg::netusr_new();
        if (u == nullptr)
            return kNoMemory;
        memcpy(u->section, section, strlen(section) + 1);
        // The user goes to the waiting list of the global record. It has an owner from the start,
        // so a reading that fails later does not leak it; validate_users moves it on.
        u->prev = r.usr_last;
        if (r.usr_last != nullptr)
            r.usr_last->next = u;
        else
            r.usr_first = u;
        r.usr_last = u;
        r.n_usr++;
        *out_user = u;
        return 0;
    }
    netsvr_cfg* s = ziz_instcfg::netsvr_new();
    if (s == nullptr)
        return kNoMemory;
    memcpy(s->section, section, strlen(section) + 1);
    // The global pointer is the sole way to reach the NETCFG node until it gets an id or a name,
    // and it is what refuses a second NETCFG section.
    if (is_cfg)
        r.netcfg = s;
    else
        ziz_instcfg::netsvr_list_append(s);
    *out_server = s;
    return 0;
}

int32_t netsvr_cfg_add_value(nts_cfg_sys* record, netsvr_cfg* server, netusr_cfg* user, const char* key,
                             const char* value)
{
    // This length check protects the fixed buffers in to_number, split_list and the address
    // functions.
    if (key == nullptr || value == nullptr || strlen(value) > kNtsValueMax)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    // The key table is shared with other files, so a key can be known there and still not belong
    // here; such a key is refused as bad.
    if (row < kSvrId || row > kUsrAddr)
        return kBadKey;
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    uint64_t n = 0;
    if (info->kind == OTHER_INI_KIND_INTEGER) {
        if (!to_number(value, &n))
            return kBadValue;
        // The upper bound is tested first, so the signed comparison does not see a number too
        // large for it. With bounds 1 and 100, 0 fails the second test and 101 the first.
        if (n > static_cast<uint64_t>(info->max) || static_cast<int64_t>(n) < info->min) {
            range_message(row, info->min, info->max);
            return kBadValue;
        }
    }
    switch (row) {
    case kSvrId:
        // NETSVR_ID has two meanings: in a server section it is the server's own id, in a user
        // section it names the server the user belongs to. The latter is stored without a lookup,
        // because that server may come later in the file.
        if (server != nullptr) {
            // An id names one record: the configuration node may not take a
            // server's id either, or the rewritten file would not read back.
            const netsvr_cfg* other = netsvr_cfg_find_by_id_low(static_cast<uint16_t>(n));
            // Giving a server the id it already has is allowed, since the lookup then returns the
            // server itself.
            if (other != nullptr && other != server) {
                aq_fprintf_inner(stderr, "Same NETSVR_ID value: %d!\n", static_cast<int>(n));
                return kSvrExists;
            }
            ziz_instcfg::netsvr_unlink_id(server);
            server->id = static_cast<uint16_t>(n);
            ziz_instcfg::netsvr_link_id(server);
        } else if (user != nullptr) {
            user->svr_id = static_cast<uint16_t>(n);
        }
        return 0;
    case kSvrName:
        if (server != nullptr) {
            char name[NETSVR_NAME_MAX + 1];
            if (strlen(value) > NETSVR_NAME_MAX)
                return kBadValue;
            memcpy(name, value, strlen(value) + 1);
            // Names are stored after passing through upper, so the lookup must use the converted
            // text, not the text from the file.
            ziz_instcfg::upper(name);
            const netsvr_cfg* other = netsvr_cfg_find_by_name_low(name);
            if (other != nullptr && other->id != NETSVR_NO_ID)
                return kSvrExists;
            ziz_instcfg::netsvr_unlink_name(server);
            memcpy(server->name, name, sizeof name);
            ziz_instcfg::netsvr_link_name(server);
        }
        return 0;
    case kSvrAddr:
        if (user != nullptr) {
            say("Netusr cannot configure NETSVR_ADDR\n");
            return kBadValue;
        }
        return server != nullptr ? add_server_addr(server, value) : 0;
    case kUsrId:
        if (user != nullptr) {
            // User ids are unique over all servers, not within one. Unlike the server case, the
            // holder is not compared with this user, so repeating the same id in one section fails
            // too.
            if (netsvr_cfg_find_usr_by_id_low(static_cast<uint16_t>(n)) != nullptr) {
                aq_fprintf_inner(stderr, "Configured same NETUSR_ID[%d]!\n", static_cast<int>(n));
                return kUsrExists;
            }
            ziz_instcfg::netusr_unlink_id(user);
            user->id = static_cast<uint16_t>(n);
            ziz_instcfg::netusr_link_id(user);
        }
        return 0;
    case kUsrName:
        if (user != nullptr) {
            char name[NETSVR_NAME_MAX + 1];
            if (strlen(value) > NETSVR_NAME_MAX)
                return kBadValue;
            memcpy(name, value, strlen(value) + 1);
            ziz_instcfg::upper(name);
            const netusr_cfg* other = netsvr_cfg_find_usr_by_name_low(name);
            if (other != nullptr && other->id != NETSVR_NO_ID) {
                aq_fprintf_inner(stderr, "Configured same NETUSR_NAME[%s]!\n", name);
                return kUsrExists;
            }
            ziz_instcfg::netusr_unlink_name(user);
            memcpy(user->name, name, sizeof name);
            ziz_instcfg::netusr_link_name(user);
        }
        return 0;
    // Outside a user section the key is accepted and ignored, as the other user keys are.
    case kUsrAddr: return user != nullptr ? add_user_addr(user, value) : 0;
    default:
        // The six process-wide numbers land here whatever section is open. With no record given,
        // the value is still checked but not stored.
        if (record != nullptr)
            store_global(record, row, static_cast<uint32_t>(n));
        return 0;
    }
}

int32_t netsvr_cfg_sys_validate(void*, const char* self_name)
{
    Hold hold;
    return validate_low(self_name);
}

// Moves servers between the list and self so that a server is in just one of the two. With A, B, C
// listed, choosing B gives self B and the list A, C; choosing A next gives self A and the list C,
// B. Choosing the current self again changes nothing.
int32_t netsvr_cfg_set_self_cfg_for_netsvr_low(const char* self_name)
{
    nts_cfg_sys& r = nts_rec();
    const char* name = self_name != nullptr ? self_name : "";
    netsvr_cfg* found = netsvr_cfg_find_by_name_low(name);
    if (found != nullptr) {
        if (found != r.self) {
            // The NETCFG node can be found by name as well but is in no list, so membership is
            // tested before the removal.
            if (listed(found))
                list_remove(found);
            // A former self goes back to the list, not lost, also when self
            // moves to the configuration node, which is in no list.
            if (r.self != nullptr && r.self != r.netcfg)
                ziz_instcfg::netsvr_list_append(r.self);
        }
        r.self = found;
        return 0;
    }
    // No matching server is still acceptable when the name is that of a user, or when the list
    // holds no servers. Self is then left as it was.
    if (netsvr_cfg_find_usr_by_name_low(name) != nullptr || r.n_svr == 0)
        return 0;
    aq_fprintf_inner(stderr, "Cannot find self[%s] in ini file.\n", name);
    elog_st_report(428, 1, name);
    return kBadValue;
}

// With full 0 the records are freed under the mutex, while the mutex and tables stay ready for a
// new reading. With full set everything goes, and the mutex is not entered because it is freed
// here too; other threads must have stopped using the record by then.
void netsvr_cfg_sys_destroy_low(void*, int32_t full)
{
    nts_cfg_sys& r = nts_rec();
    if (!inited())
        return;
    if (!full)
        os_mutex2_enter(&r.mutex);
    // Records go before the tables, because dropping one takes it out of its hash chains.
    while (r.svr_first != nullptr)
        ziz_instcfg::netsvr_drop_listed(r.svr_first);
    while (r.usr_first != nullptr) {
        netusr_cfg* u = r.usr_first;
        r.usr_first = u->next;
        ziz_instcfg::netusr_unlink_id(u);
        ziz_instcfg::netusr_unlink_name(u);
        os_free(u);
    }
    r.usr_last = nullptr;
    r.n_usr = 0;
    // NETCFG and self are in no list: they are released here too, so that
    // a new reading starts empty.
    if (r.self != nullptr && r.self != r.netcfg)
        ziz_instcfg::netsvr_drop_unlisted(r.self);
    if (r.netcfg != nullptr)
        ziz_instcfg::netsvr_drop_unlisted(r.netcfg);
    r.self = nullptr;
    r.netcfg = nullptr;
    if (!full) {
        os_mutex2_exit(&r.mutex);
        return;
    }
    // Cleared before the tables and the mutex go, so that finders and Hold starting after this
    // point treat the record as empty.
    __atomic_store_n(&r.inited, 0, __ATOMIC_RELEASE);
    clear_globals(&r);
    hash_table_free_from_os(r.usr_by_id);
    hash_table_free_from_os(r.usr_by_name);
    hash_table_free_from_os(r.svr_by_id);
    hash_table_free_from_os(r.svr_by_name);
    r.usr_by_id = r.usr_by_name = r.svr_by_id = r.svr_by_name = nullptr;
    os_mutex2_free(&r.mutex);
}

void netsvr_cfg_sys_destroy(void* ctx) { netsvr_cfg_sys_destroy_low(ctx, 1); }
void netsvr_cfg_sys_destroy_ex(void* ctx) { netsvr_cfg_sys_destroy_low(ctx, 0); }

int32_t netsvr_cfg_sys_write_to_file(void* ctx, nts_cfg_sys* record)
{
    // A null record means the global one. The lock taken below is that of the global record in
    // either case, so another record passed in needs protection of its own.
    const nts_cfg_sys* r = record != nullptr ? record : &g_nts_cfg_sys;
    std::string path;
    std::string text;
    {
        // Text and path are built under the lock and the file is written after it is released, so
        // other threads do not wait for the disk.
        Hold hold;
        elog_st_report(443, 0);
        text = ziz_instcfg::netsvr_file_text(r);
        path = r->path[0] != '\0' ? std::string(r->path)
                                  : std::string(ini_get_str_value(ctx, INI_PARA_CONFIG_PATH)) + "/zqnetsvr.ini";
    }
    return os_file_rewrite_safe(path.c_str(), text.data(), text.size(), 0644) == 0 ? 0 : kNoRewrite;
}

int32_t netsvr_cfg_sys_refresh(void) { return 0; }

// Enters the mutex without the test that Hold makes, so the record must be initialised. A caller
// can hold it around several _low lookups and use the returned pointers until netsvr_cfg_sys_exit.
void netsvr_cfg_sys_enter(void) { os_mutex2_enter(&g_nts_cfg_sys.mutex); }
void netsvr_cfg_sys_exit(void) { os_mutex2_exit(&g_nts_cfg_sys.mutex); }
nts_cfg_sys* netsvr_cfg_sys_get(void) { return &g_nts_cfg_sys; }
uint8_t netsvr_cfg_sys_inited(void) { return inited() ? 1 : 0; }
netsvr_cfg* netsvr_cfg_get_self(void) { return g_nts_cfg_sys.self; }
netsvr_cfg* netsvr_cfg_get_netcfg(void) { return g_nts_cfg_sys.netcfg; }

int32_t netsvr_cfg_self_is_netcfg(void)
{
    Hold hold;
    // Before anything is read both pointers are null and would compare equal, so the first test is
    // what gives 0 then.
    return g_nts_cfg_sys.netcfg != nullptr && g_nts_cfg_sys.self == g_nts_cfg_sys.netcfg ? 1 : 0;
}

uint16_t netsvr_cfg_get_netcfg_site_id(void)
{
    Hold hold;
    return g_nts_cfg_sys.netcfg != nullptr ? g_nts_cfg_sys.netcfg->id : NETSVR_NO_ID;
}

/* Lookups without the lock. */

netsvr_cfg* netsvr_cfg_find_by_id_low(uint16_t id)
{
    const zq_hash_table* t = g_nts_cfg_sys.svr_by_id;
    if (!inited() || t == nullptr)
        return nullptr;
    for (auto* s = static_cast<netsvr_cfg*>(t->cells[id_cell(t, id)].head); s != nullptr; s = s->next_by_id)
        if (s->id == id)
            return s;
    return nullptr;
}

// An empty name finds nothing, as unnamed records are not in the table. Names that merely share a
// cell are sorted out by netsvr_same_name.
netsvr_cfg* netsvr_cfg_find_by_name_low(const char* name)
{
    const zq_hash_table* t = g_nts_cfg_sys.svr_by_name;
    if (!inited() || t == nullptr || name == nullptr)
        return nullptr;
    for (auto* s = static_cast<netsvr_cfg*>(t->cells[name_cell(t, name)].head); s != nullptr; s = s->next_by_name)
        if (ziz_instcfg::netsvr_same_name(s->name, name))
            return s;
    return nullptr;
}

uint16_t netsvr_cfg_find_id_by_name_low(const char* name)
{
    const netsvr_cfg* s = netsvr_cfg_find_by_name_low(name);
    return s != nullptr ? s->id : NETSVR_NO_ID;
}

netusr_cfg* netsvr_cfg_find_usr_by_id_low(uint16_t id)
{
    const zq_hash_table* t = g_nts_cfg_sys.usr_by_id;
    if (!inited() || t == nullptr)
        return nullptr;
    for (auto* u = static_cast<netusr_cfg*>(t->cells[id_cell(t, id)].head); u != nullptr; u = u->next_by_id)
        if (u->id == id)
            return u;
    return nullptr;
}

netusr_cfg* netusr_cfg_find_by_id_low(uint16_t id) { return netsvr_cfg_find_usr_by_id_low(id); }

netusr_cfg* netsvr_cfg_find_usr_by_name_low(const char* name)
{
    const zq_hash_table* t = g_nts_cfg_sys.usr_by_name;
    if (!inited() || t == nullptr || name == nullptr)
        return nullptr;
    for (auto* u = static_cast<netusr_cfg*>(t->cells[name_cell(t, name)].head); u != nullptr; u = u->next_by_name)
        if (ziz_instcfg::netsvr_same_name(u->name, name))
            return u;
    return nullptr;
}

// When the name is unknown out_server_id keeps its old value. The server id is the one read from
// the file, so it may be NETSVR_NO_ID before validation.
uint16_t netusr_cfg_find_id_by_name_low(const char* name, uint16_t* out_server_id)
{
    const netusr_cfg* u = netsvr_cfg_find_usr_by_name_low(name);
    if (u == nullptr)
        return NETSVR_NO_ID;
    if (out_server_id != nullptr)
        *out_server_id = u->svr_id;
    return u->id;
}

// Searches just the users attached to this server, so a user known elsewhere is not found, nor is
// one still waiting for validation. A null server gives null, which lets callers pass on a failed
// server lookup directly.
netusr_cfg* netsvr_cfg_find_usr_by_id_low_ex(netsvr_cfg* server, uint16_t id)
{
    if (server == nullptr)
        return nullptr;
    for (netusr_cfg* u = server->usr_first; u != nullptr; u = u->next)
        if (u->id == id)
            return u;
    return nullptr;
}

/* The same under the lock. */

netsvr_cfg* netsvr_cfg_find_by_id(uint16_t id)
{
    Hold hold;
    return netsvr_cfg_find_by_id_low(id);
}
netsvr_cfg* netsvr_cfg_find_by_name(const char* name)
{
    Hold hold;
    return netsvr_cfg_find_by_name_low(name);
}
uint16_t netsvr_cfg_find_id_by_name(const char* name)
{
    Hold hold;
    return netsvr_cfg_find_id_by_name_low(name);
}
netusr_cfg* netusr_cfg_find_by_id(uint16_t id)
{
    Hold hold;
    return netsvr_cfg_find_usr_by_id_low(id);
}
netusr_cfg* netsvr_cfg_find_usr_by_id(uint16_t id)
{
    Hold hold;
    return netsvr_cfg_find_usr_by_id_low(id);
}
netusr_cfg* netsvr_cfg_find_usr_by_name(const char* name)
{
    Hold hold;
    return netsvr_cfg_find_usr_by_name_low(name);
}
uint16_t netusr_cfg_find_id_by_name(const char* name, uint16_t* out_server_id)
{
    Hold hold;
    return netusr_cfg_find_id_by_name_low(name, out_server_id);
}

int32_t netsvr_cfg_find_usr_id_by_name(const char* name, uint16_t* out_user_id, uint16_t* out_server_id)
{
    *out_user_id = NETSVR_NO_ID;
    *out_server_id = NETSVR_NO_ID;
    // Tested apart from the lookup, which would report an uninitialised record as an unknown user.
    // Both outputs are already NETSVR_NO_ID on either error.
    if (!inited())
        return kNotInited;
    Hold hold;
    const netusr_cfg* u = netsvr_cfg_find_usr_by_name_low(name);
    if (u == nullptr)
        return kNoUsr;
    *out_user_id = u->id;
    *out_server_id = u->svr_id;
    return 0;
}

// Checks that the user belongs to that very server, not merely that both exist. NETSVR_NO_ID as
// the user asks about the server alone.
int32_t netsvr_cfg_check_addr(uint16_t server_id, uint16_t user_id)
{
    Hold hold;
    netsvr_cfg* s = server_id == NETSVR_NO_ID ? nullptr : netsvr_cfg_find_by_id_low(server_id);
    if (s == nullptr)
        return kNoSvr;
    if (user_id != NETSVR_NO_ID && netsvr_cfg_find_usr_by_id_low_ex(s, user_id) == nullptr)
        return kNoUsr;
    return 0;
}

void netsvr_cfg_get_site_info(uint16_t server_id, uint32_t* out_count, char* out_hosts, uint16_t* out_ports)
{
    Hold hold;
    *out_count = 0;
    const netsvr_cfg* s = netsvr_cfg_find_by_id_low(server_id);
    if (s == nullptr)
        return;
    for (uint32_t i = 0; i < s->n_addr; i++) {
        // out_hosts is one flat block with rows of NETSVR_HOST_MAX + 1 bytes; host i starts at i
        // times that size. Both arrays need room for NETSVR_MAX_ADDR entries, since no size is
        // passed.
        memcpy(out_hosts + i * (NETSVR_HOST_MAX + 1), s->hosts[i], NETSVR_HOST_MAX + 1);
        out_ports[i] = s->ports[i];
    }
    *out_count = s->n_addr;
}

// Returns the listed servers, so after validation neither self nor the NETCFG node is among them.
// The caller must provide room for the whole list.
void netsvr_cfg_get_site_id_arr(uint32_t* out_count, uint16_t* out_ids)
{
    Hold hold;
    uint32_t n = 0;
    if (inited())
        for (const netsvr_cfg* s = g_nts_cfg_sys.svr_first; s != nullptr; s = s->next)
            out_ids[n++] = s->id;
    *out_count = n;
}

namespace {
void user_ids(const netsvr_cfg* s, uint32_t* out_count, uint16_t* out_ids)
{
    uint32_t n = 0;
    // An unknown server gives a count of 0 and leaves the array alone. Otherwise the array must
    // hold all users of the server, up to NETSVR_MAX_USERS after a successful validation.
    if (s != nullptr)
        for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next)
            out_ids[n++] = u->id;
    *out_count = n;
}
} // namespace

void netsvr_cfg_get_uid_arr_by_site_id(uint16_t server_id, uint32_t* out_count, uint16_t* out_ids)
{
    Hold hold;
    user_ids(netsvr_cfg_find_by_id_low(server_id), out_count, out_ids);
}

void netsvr_cfg_get_self_svr_uid_arr(uint32_t* out_count, uint16_t* out_ids)
{
    Hold hold;
    user_ids(inited() ? g_nts_cfg_sys.self : nullptr, out_count, out_ids);
}

// Returns the first user in list order other than the excepted one, or NETSVR_NO_ID if the server
// is unknown or has no other user.
uint16_t netsvsr_cfg_get_one_local_usr(uint16_t server_id, uint16_t except_user_id)
{
    Hold hold;
    const netsvr_cfg* s = netsvr_cfg_find_by_id_low(server_id);
    if (s != nullptr)
        for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next)
            if (u->id != except_user_id)
                return u->id;
    return NETSVR_NO_ID;
}

void netsvsr_cfg_get_one_far_usr(uint16_t* out_user_id, uint16_t* out_server_id)
{
    Hold hold;
    *out_user_id = NETSVR_NO_ID;
    *out_server_id = NETSVR_NO_ID;
    if (!inited())
        return;
    const nts_cfg_sys& r = g_nts_cfg_sys;
    for (const netsvr_cfg* s = r.svr_first; s != nullptr; s = s->next) {
        // Skips this process's own server in both forms, the chosen record and the id set through
        // netsvr_cfg_set_self_usr_id, and also servers without users, which have nobody to return.
        if (s == r.self || s->id == r.self_svr_id || s->usr_first == nullptr)
            continue;
        *out_server_id = s->id;
        *out_user_id = s->usr_first->id;
        return;
    }
}

// One address that is not local is enough to fail, and so is having no self at all.
int32_t netsvr_cfg_chk_self_ip(void)
{
    Hold hold;
    const netsvr_cfg* s = inited() ? g_nts_cfg_sys.self : nullptr;
    if (s == nullptr)
        return kBadIp;
    for (uint32_t i = 0; i < s->n_addr; i++)
        if (comm_is_local_ip(s->hosts[i]) == 0)
            return kBadIp;
    return 0;
}

// Returns a pointer to the name inside the user record, not a copy, so it ends with that record. A
// user of another server gives null.
char* netsvr_cfg_get_name_by_id(uint16_t server_id, uint16_t user_id)
{
    Hold hold;
    netusr_cfg* u = netsvr_cfg_find_usr_by_id_low_ex(netsvr_cfg_find_by_id_low(server_id), user_id);
    return u != nullptr ? u->name : nullptr;
}

void netsvr_cfg_get_self_info(uint16_t* out_id, uint32_t* out_count, uint16_t* out_ports)
{
    Hold hold;
    const netsvr_cfg* s = inited() ? g_nts_cfg_sys.self : nullptr;
    *out_id = s != nullptr ? s->id : NETSVR_NO_ID;
    *out_count = s != nullptr ? s->n_port : 0;
    for (uint32_t i = 0; i < *out_count; i++)
        out_ports[i] = s->port_set[i];
}

void netsvr_cfg_set_self_usr_id(uint16_t user_id, uint16_t server_id)
{
    // These ids work without the mutex, each as an atomic of its own, and must be treated as two
    // independent values. They are separate from the self record and are not changed when that is
    // chosen.
    __atomic_store_n(&g_nts_cfg_sys.self_usr_id, user_id, __ATOMIC_RELAXED);
    __atomic_store_n(&g_nts_cfg_sys.self_svr_id, server_id, __ATOMIC_RELAXED);
}

void netsvr_cfg_get_self_usr_id(uint16_t* out_user_id, uint16_t* out_server_id)
{
    *out_user_id = __atomic_load_n(&g_nts_cfg_sys.self_usr_id, __ATOMIC_RELAXED);
    *out_server_id = __atomic_load_n(&g_nts_cfg_sys.self_svr_id, __ATOMIC_RELAXED);
}

} // extern "C"
