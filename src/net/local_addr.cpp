/*
 * The local address list and the IPv6 zone-id adapters. The list is filled
 * once, from the interfaces, into a second array that is swapped in under
 * the mutex; the adapters keep their zone ids and learnt (address, zone)
 * pairs under their own mutex, since the connecting threads of every
 * connection read and extend them.
 */
#include "net/local_addr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "base/console.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/ip_text.h"
#include "os/os_memory.h"

extern "C" {
// Answers whether a host name or address belongs to this machine, and supplies zone ids for IPv6
// addresses. comm_localhost_init gathers interface addresses into the list's next array, and
// comm_set_localhost swaps it with cur, which comm_is_local_ip scans under the same mutex. An
// adapter takes its allowed zone ids from a configured text, the interface names or both;
// comm_add_ipv6_zid_lst records pairs and comm_search_zid_from_lst puts the zone back on an
// address. Readers fetch both global pointers without a lock, so freeing must wait until no reader
// is left.
comm_localhost* gbl_localhost = nullptr;
comm_zid_adapt* global_comm_zid_adapt = nullptr;
}

namespace {

constexpr int32_t kOutOfMemory = -503;

/* Creation and the last release of the list; the module start-up already
   runs them under the library's lock, this keeps a host's own calls safe. */
pthread_mutex_t g_localhost_life = PTHREAD_MUTEX_INITIALIZER;

// Releases the mutex on each way out of a scope, early returns included. Copying is barred because
// a second destructor would release the mutex twice.
struct Locked {
    os_mutex2* m;
    explicit Locked(os_mutex2* mutex) : m(mutex) { os_mutex2_enter_inline(m); }
    ~Locked() { os_mutex2_exit_inline(m); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

comm_localhost_entry* new_entries(uint32_t count)
{
    return static_cast<comm_localhost_entry*>(
        os_malloc(static_cast<uint64_t>(count) * sizeof(comm_localhost_entry)));
}

// Takes a half-built list too: comm_localhost_init zeroes the struct, so an array that could not
// be allocated is null here. A mutex already created is the caller's to free first.
void free_localhost(comm_localhost* list)
{
    if (list->cur != nullptr)
        os_free(list->cur);
    if (list->next != nullptr)
        os_free(list->next);
    os_free(list);
}

/* The address text of a lookup or of an interface, by family. */
bool address_text(const sockaddr* sa, char* out, socklen_t size)
{
    // An interface may have no address, and others, such as link-layer ones, are of a family not
    // handled; both are skipped. The IPv6 text carries no zone, since only sin6_addr is converted.
    if (sa == nullptr)
        return false;
    if (sa->sa_family == AF_INET)
        return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, out,
                         size) != nullptr;
    if (sa->sa_family == AF_INET6)
        return inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, out,
                         size) != nullptr;
    return false;
}

/* Adds an interface's or a lookup's address; a negative answer (a failed
   growth) ends the collection, which would otherwise miss an address while
   reporting success. */
int32_t add_address(const sockaddr* sa)
{
    char text[INET6_ADDRSTRLEN];
    if (!address_text(sa, text, sizeof text))
        return 0;
    return comm_localhost_add_ip(sa->sa_family == AF_INET ? COMM_LOCAL_IPV4 : COMM_LOCAL_IPV6,
                                 text);
}

/* Any family, stream sockets over TCP: the hints of every lookup here. */
int lookup_stream(const char* host, addrinfo** all)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return ziz_sys.getaddrinfo(host, nullptr, &hints, all);
}

void report_lookup_failure()
{
    aq_printf_inner("Failed to get the address information\n");
    elog_report_ex(ELOG_WARNING, "Failed to get the address information");
}

/* The text without a leading "::FFFF:" of any case. */
const char* drop_mapped_prefix(const char* text)
{
    return strncasecmp(text, "::FFFF:", 7) == 0 ? text + 7 : text;
}

char* zid_at(char* list, int32_t i) { return list + static_cast<size_t>(i) * COMM_ZID_LEN; }

void free_nodes(comm_zid_node* node)
{
    while (node != nullptr) {
        comm_zid_node* next = node->next;
        os_free(node);
        node = next;
    }
}

}  // namespace

// The first call builds the list with one reference and later calls add one, so each successful
// call needs its own comm_localhost_destroy. Failing to enumerate the interfaces is no error: the
// list is then merely empty.
int32_t comm_localhost_init(void)
{
    pthread_mutex_lock(&g_localhost_life);
    if (gbl_localhost != nullptr) {
        __atomic_add_fetch(&gbl_localhost->ref, 1, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&g_localhost_life);
        return 0;
    }
    auto* list = static_cast<comm_localhost*>(os_malloc(sizeof(comm_localhost)));
    if (list == nullptr) {
        pthread_mutex_unlock(&g_localhost_life);
        return kOutOfMemory;
    }
    memset(list, 0, sizeof *list);
    list->cur = new_entries(COMM_LOCALHOST_STEP);
    list->next = new_entries(COMM_LOCALHOST_STEP);
    if (list->cur == nullptr || list->next == nullptr) {
        free_localhost(list);
        pthread_mutex_unlock(&g_localhost_life);
        return kOutOfMemory;
    }
    list->cur_cap = COMM_LOCALHOST_STEP;
    list->next_cap = COMM_LOCALHOST_STEP;
    list->ref = 1;
    os_mutex2_create(&list->mutex);
    // Published before it is filled, because the collecting functions reach the list through
    // gbl_localhost. A reader in that interval finds cur_count 0.
    gbl_localhost = list;
    const int32_t rc = comm_get_local_ip_list();
    if (rc == kOutOfMemory) {
        gbl_localhost = nullptr;
        os_mutex2_free(&list->mutex);
        free_localhost(list);
        pthread_mutex_unlock(&g_localhost_life);
        return kOutOfMemory;
    }
    pthread_mutex_unlock(&g_localhost_life);
    return 0;
}

void comm_localhost_destroy(void)
{
    pthread_mutex_lock(&g_localhost_life);
    comm_localhost* list = gbl_localhost;
    // The last reference frees the list and its mutex, so a thread inside comm_is_local_ip must be
    // covered by a reference that is still held.
    if (list != nullptr && __atomic_sub_fetch(&list->ref, 1, __ATOMIC_SEQ_CST) <= 0) {
        gbl_localhost = nullptr;
        os_mutex2_free(&list->mutex);
        free_localhost(list);
    }
    pthread_mutex_unlock(&g_localhost_life);
}

int32_t comm_get_local_ip_list(void)
{
    const int32_t rc = comm_get_local_ip_by_getifaddrs();
    if (rc < 0)
        return rc;
    comm_set_localhost();
    return 0;
}

int32_t comm_get_local_ip_by_getifaddrs(void)
{
    ifaddrs* all = nullptr;
    if (ziz_sys.getifaddrs(&all) != 0) {
        report_lookup_failure();
        return 0;
    }
    int32_t rc = 0;
    // Skipped addresses answer 0 and let the loop go on; only a failed growth is negative and
    // stops it, and the interface data is released in both cases.
    for (ifaddrs* a = all; a != nullptr && rc >= 0; a = a->ifa_next)
        rc = add_address(a->ifa_addr);
    ziz_sys.freeifaddrs(all);
    return rc;
}

// Collects from a lookup of the machine's own name into the same next array, but without the swap;
// a caller has to follow with comm_set_localhost for readers to see the result.
int32_t comm_get_local_ip_by_getaddrinfo(void)
{
    char host[256];
    if (ziz_sys.gethostname(host, sizeof host) != 0)
        return 0;
    // gethostname need not terminate a name that it had to cut.
    host[sizeof host - 1] = '\0';
    addrinfo* all = nullptr;
    if (lookup_stream(host, &all) != 0) {
        report_lookup_failure();
        return 0;
    }
    int32_t rc = 0;
    for (addrinfo* a = all; a != nullptr && rc >= 0; a = a->ai_next)
        rc = add_address(a->ai_addr);
    ziz_sys.freeaddrinfo(all);
    return rc;
}

// Grows next by a fixed step, from COMM_LOCALHOST_STEP to twice that and so on. No lock is taken,
// since readers look only at cur; two collections must therefore not run at once. On failure the
// old array stays as it was.
int32_t comm_localhost_extend_buf(void)
{
    comm_localhost* list = gbl_localhost;
    const uint32_t cap = list->next_cap + COMM_LOCALHOST_STEP;
    comm_localhost_entry* grown = new_entries(cap);
    if (grown == nullptr)
        return kOutOfMemory;
    memcpy(grown, list->next, static_cast<size_t>(list->next_count) * sizeof *grown);
    os_free(list->next);
    list->next = grown;
    list->next_cap = cap;
    return 0;
}

int32_t comm_localhost_add_ip(int32_t kind, const char* text)
{
    comm_localhost* list = gbl_localhost;
    if (list == nullptr || text == nullptr || text[0] == '\0')
        return 0;
    if (kind == COMM_LOCAL_IPV4 && comm_check_local_ipv4(text) == 0)
        return 0;
    for (uint32_t i = 0; i < list->next_count; ++i) {
        if (strcasecmp(list->next[i].ip, text) == 0)
            return 0;
    }
    if (list->next_count == list->next_cap && comm_localhost_extend_buf() != 0)
        return kOutOfMemory;
    comm_localhost_entry* e = &list->next[list->next_count++];
    e->kind = kind;
    snprintf(e->ip, sizeof e->ip, "%s", text);
    return 0;
}

int32_t comm_check_local_ipv4(const char* text)
{
    uint8_t a = 0, b = 0, c = 0, d = 0;
    if (text == nullptr || ipv4_addr_split(text, &a, &b, &c, &d) == 0)
        return 0;
    return d >= 1 && d <= 254 && a != 127 ? 1 : 0;
}

// With nothing collected, the list in use stays. Otherwise the arrays trade places together with
// their capacities, and the former cur becomes an empty next for a later collection, so no memory
// is allocated or freed under the lock.
void comm_set_localhost(void)
{
    comm_localhost* list = gbl_localhost;
    if (list == nullptr || list->next_count == 0)
        return;
    Locked hold(&list->mutex);
    comm_localhost_entry* old = list->cur;
    const uint32_t old_cap = list->cur_cap;
    list->cur = list->next;
    list->cur_count = list->next_count;
    list->cur_cap = list->next_cap;
    list->next = old;
    list->next_cap = old_cap;
    list->next_count = 0;
}

// The result is in text_out alone: the return value is 0 throughout, and an empty text means a
// null host, a failed lookup or another family. Only the first address found is used; text_out
// needs COMM_HOST_IP_MAX + 1 bytes.
int32_t comm_get_ip_addr_by_hostname(const char* host, char* text_out)
{
    text_out[0] = '\0';
    addrinfo* all = nullptr;
    if (host == nullptr || lookup_stream(host, &all) != 0)
        return 0;
    char text[INET6_ADDRSTRLEN];
    if (address_text(all->ai_addr, text, sizeof text))
        snprintf(text_out, COMM_HOST_IP_MAX + 1, "%s", text);
    ziz_sys.freeaddrinfo(all);
    return 0;
}

// Works without the interface list. Known spellings are settled before any lookup, which could
// block; the rest is resolved and compared with the IPv6 loopback and wildcard addresses.
int32_t comm_is_special_local_ip(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    if (strcasecmp(host, "localhost") == 0 || strncmp(host, "127", 3) == 0 ||
        strcmp(host, "0.0.0.0") == 0)
        return 1;
    char ip[COMM_HOST_IP_MAX + 1];
    comm_get_ip_addr_by_hostname(host, ip);
    const char* t = drop_mapped_prefix(ip);
    return strcmp(t, "::1") == 0 || strcmp(t, "::") == 0 ? 1 : 0;
}

int32_t comm_is_local_ip(const char* host)
{
    char ip[COMM_HOST_IP_MAX + 1];
    comm_get_ip_addr_by_hostname(host, ip);
    const char* t = drop_mapped_prefix(ip);
    if (t[0] == '\0')
        return 0;
    for (const char* local : {"127.0.0.1", "0.0.0.0", "::1", "::"}) {
        if (strcmp(t, local) == 0)
            return 1;
    }
    if (strncmp(t, "127", 3) == 0 && ip_validate(t) != 0)
        return 1;
    comm_localhost* list = gbl_localhost;
    if (list == nullptr)
        return 0;
    Locked hold(&list->mutex);
    for (uint32_t i = 0; i < list->cur_count; ++i) {
        if (ip_is_included(t, list->cur[i].ip) != 0)
            return 1;
    }
    return 0;
}

// The text 'eth0, ,eth1' split at a comma gives eth0 and eth1 and answers 2: blanks are trimmed
// and empty pieces dropped. A piece of COMM_ZID_LEN characters or more, blanks counted, is dropped
// too. out needs room for COMM_ZID_MAX slots.
int32_t comm_decode_str_by_seperator(const char* text, char* out, const char* separator)
{
    if (text == nullptr || text[0] == '\0' || separator == nullptr || separator[0] == '\0')
        return 0;
    const std::string_view sep(separator);
    std::string_view rest(text);
    int32_t n = 0;
    while (n < COMM_ZID_MAX) {
        const size_t at = rest.find(sep);
        std::string_view piece = rest.substr(0, at);
        if (!piece.empty() && piece.size() < COMM_ZID_LEN) {
            while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
                piece.remove_prefix(1);
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
                piece.remove_suffix(1);
            if (!piece.empty()) {
                memcpy(zid_at(out, n), piece.data(), piece.size());
                zid_at(out, n)[piece.size()] = '\0';
                ++n;
            }
        }
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + sep.size());
    }
    return n;
}

int32_t zq_vio_get_zid(char* out)
{
    const int fd = ziz_sys.socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    ifreq reqs[COMM_ZID_MAX];
    memset(reqs, 0, sizeof reqs);
    ifconf conf;
    memset(&conf, 0, sizeof conf);
    conf.ifc_len = static_cast<int>(sizeof reqs);
    conf.ifc_req = reqs;
    int32_t n = 0;
    if (ziz_sys.ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        // The kernel sets ifc_len to the bytes it filled, so the quotient is the number of entries
        // reported, bounded by the array passed in.
        const int32_t listed = conf.ifc_len / static_cast<int32_t>(sizeof(ifreq));
        for (int32_t i = 0; i < listed && i < COMM_ZID_MAX; ++i) {
            // A name that fills all IFNAMSIZ bytes may lack its NUL, so the length is bounded and
            // the terminator added by hand.
            const size_t len = strnlen(reqs[i].ifr_name, IFNAMSIZ);
            memcpy(zid_at(out, n), reqs[i].ifr_name, len);
            zid_at(out, n)[len] = '\0';
            ++n;
        }
    }
    ziz_sys.close(fd);
    return n;
}

// With interfaces lo and eth0, the list eth0,eth9 gives eth0, the list eth9 gives both interfaces
// since nothing matches, and an empty list gives both too. An empty list with a single interface
// gives none. If no interface can be read, the list is taken as it stands.
int32_t comm_zid_adapt_get_arr(uint32_t use_interfaces, const char* list, char* out)
{
    if (use_interfaces == 0)
        return comm_decode_str_by_seperator(list, out, ",");
    char names[COMM_ZID_MAX][COMM_ZID_LEN];
    const int32_t n_names = zq_vio_get_zid(&names[0][0]);
    char entries[COMM_ZID_MAX][COMM_ZID_LEN];
    const int32_t n_entries = comm_decode_str_by_seperator(list, &entries[0][0], ",");
    const bool empty_list = list == nullptr || list[0] == '\0';
    int32_t n = 0;
    if (empty_list) {
        if (n_names < 2)
            return 0;
    } else if (n_names == 0) {
        memcpy(out, entries, static_cast<size_t>(n_entries) * COMM_ZID_LEN);
        return n_entries;
    } else {
        for (int32_t i = 0; i < n_entries; ++i) {
            if (comm_zid_in_arr(&names[0][0], n_names, entries[i]) != 0)
                memcpy(zid_at(out, n++), entries[i], COMM_ZID_LEN);
        }
        if (n > 0)
            return n;
    }
    memcpy(out, names, static_cast<size_t>(n_names) * COMM_ZID_LEN);
    return n_names;
}

// Null stands for no zone ids as well as for no memory; the search, add and free functions accept
// a null adapter.
comm_zid_adapt* comm_zid_adapt_create(mem_ctx* ctx, uint32_t use_interfaces, const char* list)
{
    (void)ctx;
    char zids[COMM_ZID_MAX][COMM_ZID_LEN];
    const int32_t n = comm_zid_adapt_get_arr(use_interfaces, list, &zids[0][0]);
    if (n == 0)
        return nullptr;
    auto* adapter = static_cast<comm_zid_adapt*>(os_malloc(sizeof(comm_zid_adapt)));
    if (adapter == nullptr)
        return nullptr;
    memset(adapter, 0, sizeof *adapter);
    adapter->n_zid = n;
    memcpy(adapter->zid, zids, static_cast<size_t>(n) * COMM_ZID_LEN);
    os_mutex2_create(&adapter->mutex);
    return adapter;
}

void comm_zid_adapt_free(mem_ctx* ctx, comm_zid_adapt* adapter)
{
    (void)ctx;
    if (adapter == nullptr)
        return;
    free_nodes(adapter->first);
    os_mutex2_free(&adapter->mutex);
    os_free(adapter);
}

// An existing adapter is altered in place, so pointers from comm_get_zid_adapt stay valid. The new
// ids are worked out before the lock and the old nodes freed after it, which keeps the slow work
// out of the locked part. Learnt pairs are dropped, since their zones may no longer be among the
// ids.
comm_zid_adapt* comm_zid_adapt_para_change(mem_ctx* ctx, uint32_t use_interfaces,
                                           const char* list, comm_zid_adapt* adapter)
{
    comm_zid_adapt* fresh = comm_zid_adapt_create(ctx, use_interfaces, list);
    if (adapter == nullptr)
        return fresh;
    comm_zid_node* detached = nullptr;
    {
        Locked hold(&adapter->mutex);
        detached = adapter->first;
        adapter->first = nullptr;
        adapter->last = nullptr;
        adapter->n_node = 0;
        if (fresh != nullptr) {
            adapter->n_zid = fresh->n_zid;
            memcpy(adapter->zid, fresh->zid, sizeof adapter->zid);
        } else {
            adapter->n_zid = 0;
        }
    }
    comm_zid_adapt_free(ctx, fresh);
    free_nodes(detached);
    return adapter;
}

int32_t comm_global_zid_adapt_init(mem_ctx* ctx, uint32_t use_interfaces, const char* list)
{
    // A second call keeps the existing adapter and ignores its arguments. The answer is 0 even if
    // no adapter could be created.
    if (global_comm_zid_adapt == nullptr)
        global_comm_zid_adapt = comm_zid_adapt_create(ctx, use_interfaces, list);
    return 0;
}

int32_t comm_global_zid_adapt_para_change(mem_ctx* ctx, uint32_t use_interfaces,
                                          const char* list)
{
    global_comm_zid_adapt =
        comm_zid_adapt_para_change(ctx, use_interfaces, list, global_comm_zid_adapt);
    return 0;
}

void comm_global_zid_adapt_free(mem_ctx* ctx)
{
    comm_zid_adapt_free(ctx, global_comm_zid_adapt);
    global_comm_zid_adapt = nullptr;
}

comm_zid_adapt* comm_get_zid_adapt(void) { return global_comm_zid_adapt; }

int32_t comm_zid_in_arr(const char* zone_ids, int32_t count, const char* zone)
{
    for (int32_t i = 0; i < count; ++i) {
        if (strcasecmp(zone_ids + static_cast<size_t>(i) * COMM_ZID_LEN, zone) == 0)
            return 1;
    }
    return 0;
}

// The caller must hold adapter->mutex and use the node only while holding it, because
// comm_zid_adapt_para_change detaches and frees the nodes. On a miss *node_out is not written.
int32_t comm_search_zid_from_lst_low(comm_zid_adapt* adapter, const char* address,
                                     comm_zid_node** node_out)
{
    for (comm_zid_node* node = adapter->first; node != nullptr; node = node->next) {
        if (strcasecmp(node->addr, address) == 0) {
            *node_out = node;
            return 1;
        }
    }
    return 0;
}

int32_t comm_search_zid_from_lst(comm_zid_adapt* adapter, char* text_inout, const char* address)
{
    if (adapter == nullptr || address == nullptr)
        return 0;
    Locked hold(&adapter->mutex);
    comm_zid_node* node = nullptr;
    if (comm_search_zid_from_lst_low(adapter, address, &node) == 0)
        return 0;
    /* Cut to 128 characters, as every host text of a connect is. */
    char joined[2 * COMM_ZID_LEN + 1];
    // fe80::1 learnt with eth0 becomes fe80::1%eth0. Building it in joined first allows text_inout
    // and address to be the same buffer.
    snprintf(joined, sizeof joined, "%s%%%s", address, node->zid);
    const size_t n = strnlen(joined, COMM_ZID_LEN - 1);
    memcpy(text_inout, joined, n);
    text_inout[n] = '\0';
    return 1;
}

int32_t comm_add_ipv6_zid_lst(mem_ctx* ctx, const char* address, const char* zone,
                              comm_zid_adapt* adapter)
{
    (void)ctx;
    if (adapter == nullptr || address == nullptr || zone == nullptr)
        return 0;
    Locked hold(&adapter->mutex);
    comm_zid_node* found = nullptr;
    // Search and insertion share one hold of the mutex, so two threads cannot add the same address
    // twice. The first zone learnt for an address stays, and a zone outside the adapter's ids is
    // ignored with answer 0.
    if (comm_search_zid_from_lst_low(adapter, address, &found) != 0 ||
        comm_zid_in_arr(&adapter->zid[0][0], adapter->n_zid, zone) == 0)
        return 0;
    auto* node = static_cast<comm_zid_node*>(os_malloc(sizeof(comm_zid_node)));
    if (node == nullptr)
        return kOutOfMemory;
    memset(node, 0, sizeof *node);
    snprintf(node->addr, sizeof node->addr, "%s", address);
    snprintf(node->zid, sizeof node->zid, "%s", zone);
    node->prev = adapter->last;
    if (adapter->last != nullptr)
        adapter->last->next = node;
    else
        adapter->first = node;
    adapter->last = node;
    ++adapter->n_node;
    return 0;
}
