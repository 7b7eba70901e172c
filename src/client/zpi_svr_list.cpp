/* Server lists, login-target resolution, the refresh of the module's
   service definitions and the named IPv6 zone-id adapters. Lists and
   adapter entries take their memory from the client memory manager; the
   adapters themselves belong to the transport layer. */
#include "client/zpi_svr_list.h"

#include <cstring>
#include <string_view>
#include <strings.h>

#include "client/client_local.h"
#include "client/svc_conf.h"
#include "client/svc_conf_keys.h"
#include "client/svc_conf_parse.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_helpers.h"
#include "client/zpi_list.h"
#include "client/zpi_rs_cache.h"
#include "net/local_addr.h"

namespace {

using ziz_client::M;

using ziz_conf::alloc;
using ziz_conf::release;
using ziz_conf::trim;

// Refuses an empty host or one longer than 64 characters instead of cutting it; host must have
// room for 65 bytes. On refusal nothing is written.
bool take_host(std::string_view text, char* host)
{
    if (text.empty() || text.size() > ZPI_IP_HOST_MAX)
        return false;
    memcpy(host, text.data(), text.size());
    host[text.size()] = '\0';
    return true;
}

/* 0xFFFF stands for "no port", so it cannot be given as one. */
bool take_port(std::string_view text, uint16_t* port)
{
    if (text.empty() || text.size() > ZPI_IP_PORT_DIGITS ||
        zpi_is_valid_num_str(text.data(), static_cast<int32_t>(text.size())) == 0)
        return false;
    // The range is checked only after the loop: the digit limit above keeps the sum at 99999 or
    // less, far inside 32 bits. "5236" builds up as 5, 52, 523, 5236.
    uint32_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value >= ZPI_IP_PORT_NONE)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// Brings a list back to its inline pair, and also sets up a zeroed list, whose ips is still null.
// The marks of a grown list lie in the same block as its servers, so one release covers both.
void empty_servers(zpi_ip_set& s)
{
    if (s.ips != nullptr && s.ips != s.inline_ips)
        release(s.ips);
    memset(s.inline_ips, 0, sizeof s.inline_ips);
    memset(s.inline_marks, 0, sizeof s.inline_marks);
    s.ips = s.inline_ips;
    s.marks = s.inline_marks;
    s.count = 0;
    s.capacity = 2;
}

/* Room for one more server. The marks of a grown list start at 0: the
   list is being filled, no server of it has been tried yet. */
bool room_for_server(zpi_ip_set& s)
{
    if (s.count < s.capacity)
        return true;
    // Servers and marks share one block: capacity entries, then one mark byte for each, hence the
    // + 1 in the size. A full inline pair grows from 2 to 4, then to 6. Without memory the list is
    // left as it was.
    const uint32_t capacity = s.count + ZPI_IP_LST_STEP;
    auto* ips = static_cast<zpi_ip_info*>(alloc(uint64_t{capacity} * (sizeof(zpi_ip_info) + 1)));
    if (ips == nullptr)
        return false;
    memcpy(ips, s.ips, sizeof(zpi_ip_info) * s.count);
    auto* marks = reinterpret_cast<uint8_t*>(ips + capacity);
    memset(marks, 0, capacity);
    // The inline pair is part of the list itself and must not reach release; only an earlier heap
    // block does.
    if (s.ips != s.inline_ips)
        release(s.ips);
    s.ips = ips;
    s.marks = marks;
    s.capacity = capacity;
    return true;
}

/* The list's servers go back to count when a later step fails. */
int32_t fail_to(zpi_ip_lst* list, uint32_t count, int32_t rc)
{
    // Only the count goes back. A block grown meanwhile stays with the list, and the entries past
    // count are overwritten by later additions.
    list->servers.count = count;
    return rc;
}

// Takes no lock itself, so the caller must keep the adapter list from changing during the walk and
// while it uses the entry.
zpi_zid_adapt_ele* find_zid_ele(const char* name)
{
    for (zpi_zid_adapt_ele* e = M.zid_adapts.first; e != nullptr; e = e->next) {
        if (strcasecmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

/* The entry and its name are one block. */
void free_zid_ele(zpi_zid_adapt_ele* e)
{
    // The adapter goes first, since its pointer is held in the entry that the next line releases.
    comm_zid_adapt_free(nullptr, static_cast<comm_zid_adapt*>(e->adapter));
    release(e);
}

/* A refresh needs the new time of a file that changed and still has one;
   saved is the time recorded at the last reading. */
bool file_changed(const char* path, int64_t saved, int64_t* now)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    // The check works on a copy, so the recorded time changes only when the caller stores the new
    // one. A time of 0 counts as no change, which keeps the present definitions when the file has
    // no time to give.
    int64_t seen = saved;
    if (conf_svc_node_need_refresh(path, &seen) == 0 || seen == 0)
        return false;
    *now = seen;
    return true;
}

/* Under the write lock: the new definitions and their tables replace the
   old ones. */
void reload_services(const char* path)
{
    conf_global_conf conf;
    conf_get_global_conf_value_with_path(CONF_FAMILY_ZPI, path, &conf);
    // The file has been read into conf by now; the old nodes must go before the loop sets up
    // tables from the new ones.
    zpi_destroy_zqsvc_nodes();
    for (const conf_svc_node* n = conf.svc_first; n != nullptr; n = n->next) {
        zpi_mdl_apply_svc_node(n, 1);
        // A service's cache and the rows in it outlive a refresh.
        zpi_mdl_set_rs_cache_conf(n->name, n->conf, 0);
    }
    zpi_mdl_set_svc_name_lst(conf.svc_count, conf.svc_first, conf.svc_last);
    // The nodes now belong to the module's list. Clearing conf's own pointers keeps
    // conf_destroy_global_conf from freeing them along with the rest of conf.
    conf.svc_count = 0;
    conf.svc_first = nullptr;
    conf.svc_last = nullptr;
    conf_destroy_global_conf(&conf);
}

} // namespace

extern "C" {

int32_t zpi_set_ip_info(zpi_ip_lst* list, const char* host, uint16_t port, uint16_t default_port)
{
    zpi_ip_set& s = list->servers;
    // A zeroed list has no server array yet, so the inline pair is put in place before the room
    // check reads the capacity.
    if (s.ips == nullptr)
        empty_servers(s);
    if (!room_for_server(s))
        return ZPI_EOUT_OF_MEMORY;
    zpi_ip_info& e = s.ips[s.count];
    // A null host is stored as an empty one, and a longer host is cut at 64 characters. The entry
    // is zeroed first, so the stored text stays NUL-terminated.
    const size_t n = host != nullptr ? strnlen(host, ZPI_IP_HOST_MAX) : 0;
    memset(e.host, 0, sizeof e.host);
    if (n != 0)
        memcpy(e.host, host, n);
    e.port = port == ZPI_IP_PORT_NONE ? default_port : port;
    s.marks[s.count] = 0;
    s.count++;
    return ZPI_EC_SUCCESS;
}

int32_t zpi_resolve_ip_port(const char* text, uint32_t length, char* host, uint16_t* port)
{
    if (text == nullptr || host == nullptr || port == nullptr)
        return ZPI_EC_INVALID_CONF_VAL;
    const std::string_view v = trim(std::string_view(text, strnlen(text, length)));
    if (v.empty())
        return ZPI_EC_INVALID_CONF_VAL;
    // The parts are collected in locals and copied out only after the whole text has passed, so
    // host and port keep their values on an error.
    char h[ZPI_IP_HOST_SIZE];
    uint16_t p = ZPI_IP_PORT_NONE;
    // Brackets let a host contain colons: "[::1]:5236" gives host "::1" and port 5236. After the
    // closing bracket only the end of the text or a colon with a port may follow, so "[::1]5236"
    // is refused, as is "[]" for its empty host.
    if (v.front() == '[') {
        const size_t close = v.find(']', 1);
        if (close == std::string_view::npos || !take_host(v.substr(1, close - 1), h))
            return ZPI_EC_INVALID_CONF_VAL;
        const std::string_view rest = v.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !take_port(rest.substr(1), &p)))
            return ZPI_EC_INVALID_CONF_VAL;
    } else {
        // Without brackets the first colon ends the host. "::1" is therefore refused, its host
        // being empty, and so is "db1:", whose port is empty. With no colon, substr takes the
        // whole text as the host.
        const size_t colon = v.find(':');
        if (!take_host(v.substr(0, colon), h))
            return ZPI_EC_INVALID_CONF_VAL;
        if (colon != std::string_view::npos && !take_port(v.substr(colon + 1), &p))
            return ZPI_EC_INVALID_CONF_VAL;
    }
    memcpy(host, h, strlen(h) + 1);
    *port = p;
    return ZPI_EC_SUCCESS;
}

int32_t zpi_deal_conf_ip_strs(zpi_ip_lst* list, const conf_svc_node* node, uint16_t default_port)
{
    if (node == nullptr || node->svr_lst == nullptr)
        return ZPI_EC_SUCCESS;
    const uint32_t before = list->servers.count;
    std::string_view rest(node->svr_lst);
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // Only the last piece may be blank. "db1:5237, db2," gives two servers and then stops
        // here, while the blank piece in "db1,,db2" reaches the parser and fails the whole call.
        if (comma == std::string_view::npos && trim(piece).empty())
            break;
        char host[ZPI_IP_HOST_SIZE];
        uint16_t port = ZPI_IP_PORT_NONE;
        int32_t rc = zpi_resolve_ip_port(piece.data(), static_cast<uint32_t>(piece.size()), host,
                                         &port);
        if (rc == ZPI_EC_SUCCESS)
            rc = zpi_set_ip_info(list, host, port, default_port);
        if (rc != ZPI_EC_SUCCESS)
            return fail_to(list, before, rc);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return ZPI_EC_SUCCESS;
}

// The node stays valid only while the caller holds the read lock, because a refresh destroys the
// old nodes under the write lock.
conf_svc_node* zpi_find_conf_svc_node(const char* name)
{
    if (name == nullptr)
        return nullptr;
    conf_svc_node* n = nullptr;
    zpi_mdl_get_svc_name_lst(nullptr, &n, nullptr);
    for (; n != nullptr; n = n->next) {
        if (strcasecmp(n->name, name) == 0)
            return n;
    }
    return nullptr;
}

// Tries the whole text as a service name first, then parses it as host and port, and last looks up
// a dotless host given with a port as a service. The outputs are cleared at the start, so a
// failure leaves both null.
int32_t zpi_resolve_svc_name(zpi_ip_lst* list, const char* text, uint16_t default_port,
                             os_rwlock** token, conf_svc_node** node)
{
    *token = nullptr;
    *node = nullptr;
    if (text == nullptr)
        return ZPI_EC_INVALID_CONF_VAL;
    // The stored name is cut to the field's size, but the lookups below use the full text.
    // zpi_mdl_get_zid_adapt and the keyword lookup later search by this stored name.
    const size_t n = strnlen(text, sizeof list->name - 1);
    memcpy(list->name, text, n);
    list->name[n] = '\0';

    os_rwlock* lock = zpi_refresh_cfg_val();
    conf_svc_node* found = zpi_find_conf_svc_node(text);
    int32_t rc = ZPI_EC_SUCCESS;
    if (found != nullptr) {
        rc = zpi_deal_conf_ip_strs(list, found, default_port);
    } else {
        char host[ZPI_IP_HOST_SIZE];
        uint16_t port = ZPI_IP_PORT_NONE;
        rc = zpi_resolve_ip_port(text, static_cast<uint32_t>(strlen(text)), host, &port);
        if (rc == ZPI_EC_SUCCESS) {
            // A dotless name with a port may still be a service: "svc:5236".
            const bool address = strchr(host, '.') != nullptr || strchr(host, ':') != nullptr ||
                                 port == ZPI_IP_PORT_NONE;
            found = address ? nullptr : zpi_find_conf_svc_node(host);
            rc = found != nullptr ? zpi_deal_conf_ip_strs(list, found, default_port)
                                  : zpi_set_ip_info(list, host, port, default_port);
        }
    }
    if (rc != ZPI_EC_SUCCESS) {
        zpi_rw_unlock_r(lock);
        return rc;
    }
    *token = lock;
    *node = found;
    return ZPI_EC_SUCCESS;
}

void zpi_reset_con_svc(zpi_ip_lst* list)
{
    if (list == nullptr)
        return;
    empty_servers(list->servers);
    list->name[0] = '\0';
}

os_rwlock* zpi_refresh_cfg_val(void)
{
    os_rwlock* lock = zpi_mdl_get_svc_lst_lock();
    const char* path = nullptr;
    int64_t* saved = nullptr;
    zpi_mdl_get_zqsvc_infos(&path, &saved);
    int64_t now = 0;
    // The time is read without the lock by every login, so it is read and
    // written whole.
    if (file_changed(path, __atomic_load_n(saved, __ATOMIC_ACQUIRE), &now)) {
        zpi_rw_lock_w(lock);
        // Another thread may have refreshed while this one waited.
        if (file_changed(path, __atomic_load_n(saved, __ATOMIC_ACQUIRE), &now)) {
            // A login that already sees the new time skips the refresh, but then waits for the
            // read lock until the reload is complete, so storing the time first does not expose
            // half-built tables.
            __atomic_store_n(saved, now, __ATOMIC_RELEASE);
            reload_services(path);
        }
        zpi_rw_unlock_w(lock);
    }
    // The write lock is given up before the read lock is taken, so another refresh may run in
    // between. That does no harm, as callers look up nodes only after this lock is held.
    zpi_rw_lock_r(lock);
    return lock;
}

void zpi_mdl_apply_svc_node(const conf_svc_node* node, int32_t rebuild)
{
    if (node == nullptr || node->conf == nullptr)
        return;
    ziz_conf::apply_service_to_module(node);
    const conf_svc_conf& c = *node->conf;
    // A node without zones leaves an adapter of its name untouched. The last argument turns the
    // meaning round: rebuild 1 passes replace 0, which changes the adapter in place.
    if (c.ipv6_zid[0] != '\0')
        zpi_mdl_set_zid_adapt(node->name, c.ipv6_zid, static_cast<int32_t>(c.ipv6_zid_flag),
                              rebuild != 0 ? 0 : 1);
}

int32_t zpi_mdl_set_zid_adapt(const char* name, const char* zones, int32_t flag, int32_t replace)
{
    if (name == nullptr)
        return 0;
    const auto use_interfaces = static_cast<uint32_t>(
        flag == static_cast<int32_t>(CONF_UNSET_FLAG) ? zpi_mdl_get_ipv6_zid_flag() : flag);
    zpi_zid_adapt_ele* old = find_zid_ele(name);
    if (old != nullptr && replace == 0) {
        // The entry stays in the list and only its adapter is changed; the pointer that comes back
        // is stored, as it is the one later lookups hand out.
        old->adapter = comm_zid_adapt_para_change(nullptr, use_interfaces, zones,
                                                  static_cast<comm_zid_adapt*>(old->adapter));
        return 1;
    }
    // The new adapter is built before the old one goes, so that a failure
    // leaves the service as it was.
    const size_t n = strlen(name);
    // The name, with its NUL, lies directly behind the entry in the same block, so free_zid_ele
    // needs a single release.
    auto* e = static_cast<zpi_zid_adapt_ele*>(alloc(sizeof(zpi_zid_adapt_ele) + n + 1));
    if (e == nullptr)
        return 0;
    memset(e, 0, sizeof *e);
    e->name = reinterpret_cast<char*>(e + 1);
    memcpy(e->name, name, n + 1);
    e->adapter = comm_zid_adapt_create(nullptr, use_interfaces, zones);
    if (e->adapter == nullptr) {
        release(e);
        return 0;
    }
    if (old != nullptr) {
        ziz_list::unlink(M.zid_adapts, old);
        free_zid_ele(old);
    }
    ziz_list::append(M.zid_adapts, e);
    return 1;
}

int32_t zpi_free_zid_adapt(const char* name, int32_t* found, int32_t remove)
{
    zpi_zid_adapt_ele* e = name != nullptr ? find_zid_ele(name) : nullptr;
    if (found != nullptr)
        *found = e != nullptr ? 1 : 0;
    if (e == nullptr)
        return 1;
    // Any value of remove other than 1 only asks whether the entry exists. A null name counts as
    // not found.
    if (remove != 1)
        return 0;
    ziz_list::unlink(M.zid_adapts, e);
    free_zid_ele(e);
    return 1;
}

comm_zid_adapt* zpi_mdl_get_zid_adapt(zpi_con* con)
{
    if (con == nullptr)
        return nullptr;
    // An adapter of the connection's own service wins over a module adapter, even one whose name
    // matches the list name.
    if (con->svc_info != nullptr && con->svc_info->zid_adapt != nullptr)
        return con->svc_info->zid_adapt;
    if (con->svr_lst.name[0] == '\0')
        return nullptr;
    zpi_zid_adapt_ele* e = find_zid_ele(con->svr_lst.name);
    return e != nullptr ? static_cast<comm_zid_adapt*>(e->adapter) : nullptr;
}

int32_t zpi_mdl_get_enable_keyword_replace(zpi_con* con, zq_hash_table** table)
{
    *table = nullptr;
    if (con == nullptr)
        return 0;
    // Stays null in two cases, and both fall through to the client-wide list: the connection's own
    // service has no keywords, or the module has no list under the connection's list name.
    zpi_key_words_ele* e = nullptr;
    if (con->svc_info != nullptr) {
        // A service of the connection's own file never takes the module's
        // list of a service of that name.
        if (con->svc_info->key_words != nullptr) {
            *table = con->svc_info->key_words;
            return 1;
        }
    } else if (con->svr_lst.name[0] != '\0') {
        e = zpi_mdl_find_key_words(con->svr_lst.name);
    }
    if (e == nullptr)
        e = zpi_mdl_find_key_words(nullptr);
    if (e == nullptr)
        return 0;
    *table = e->hash;
    return 1;
}

void zpi_free_zid_adapt_all(void)
{
    // The head is read anew each round, because unlinking moves it on; each entry leaves the list
    // before its memory is released.
    while (M.zid_adapts.first != nullptr) {
        zpi_zid_adapt_ele* e = M.zid_adapts.first;
        ziz_list::unlink(M.zid_adapts, e);
        free_zid_ele(e);
    }
}

} // extern "C"
