/* The result-set caches and their registry in the module. A cache keeps
   cr nodes in two hash tables (by SQL key and by cr-node key) and one list
   from the most to the least recently used, all under the cache's own
   mutex; cr nodes leave it only when no statement holds a reference, and
   are freed after the mutex is released. */
#include "client/zpi_rs_cache.h"

#include <cstring>
#include <strings.h>

#include "base/clock.h"
#include "base/hash_rule.h"
#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_list.h"
#include "common/hash_table.h"

namespace {

using ziz_client::M;

// Held as 64 bits so that the product in capacity_bytes is 64-bit too: 4096 MB gives 4294967296,
// which a 32-bit product could not hold.
constexpr int64_t kMegabyte = 1048576;

/* A unset value as the service file leaves it. */
int32_t or_unset(uint32_t value)
{
    // -1 is the value zpi_init_rs_cache_info replaces with its default, so an unset size or
    // refresh ends up as the built-in one.
    return value == CONF_UNSET_U32 ? -1 : static_cast<int32_t>(value);
}

int64_t capacity_bytes(const zpi_rs_cache* cache) { return cache->capacity_mb * kMegabyte; }

zq_hash_cell& cell_of(zq_hash_table* table, uint32_t key)
{
    return table->cells[zq_hash_cell_of(key, table->n_cells)];
}

/* Cr nodes taken out under the mutex wait here to be freed after it. */
struct doomed {
    // Chained through hash_next, which is free for reuse because zpi_rm_cr_node_from_hash has
    // already taken the cr node out of its hash chain. No extra memory is needed while the mutex
    // is held.
    zpi_cr_node* first = nullptr;

    void add(zpi_cr_node* node)
    {
        node->hash_next = first;
        first = node;
    }
    void free_all()
    {
        while (first != nullptr) {
            // The link lies inside the cr node, so it is read before the node is freed.
            zpi_cr_node* next = first->hash_next;
            zpi_free_cr_node(first);
            first = next;
        }
    }
};

// A missing neighbour means the cr node was at that end, so head or tail moves instead. Both links
// are cleared afterwards, so a caller walking the list must fetch its next cr node first.
void unlink_list(zpi_rs_cache* cache, zpi_cr_node* node)
{
    if (node->newer != nullptr)
        node->newer->older = node->older;
    else
        cache->head = node->older;
    if (node->older != nullptr)
        node->older->newer = node->newer;
    else
        cache->tail = node->newer;
    node->newer = nullptr;
    node->older = nullptr;
}

void push_head(zpi_rs_cache* cache, zpi_cr_node* node)
{
    node->newer = nullptr;
    node->older = cache->head;
    if (cache->head != nullptr)
        cache->head->newer = node;
    cache->head = node;
    if (cache->tail == nullptr)
        cache->tail = node;
}

void move_to_head(zpi_rs_cache* cache, zpi_cr_node* node)
{
    if (cache->head == node)
        return;
    unlink_list(cache, node);
    push_head(cache, node);
}

/* 1 when the cr node's data equals that of the candidate. */
bool same_data(const zpi_cr_node* a, const zpi_cr_node* b)
{
    // The sizes are compared before the bytes, so memcmp never reads past the shorter area, and
    // with size 0 the data pointers are not touched at all.
    return a->data_value == b->data_value && a->data_size == b->data_size &&
           (a->data_size == 0 || memcmp(a->data, b->data, a->data_size) == 0);
}

bool same_query(const zpi_cr_node* a, const zpi_cr_node* b)
{
    return zpi_sql_info_same_texts(a->sql_info, b->sql_info) &&
           zpi_cr_params_is_same(a->sql_info, b->sql_info);
}

zpi_rs_cache_ele* find_ele(const char* name)
{
    for (zpi_rs_cache_ele* e = M.rs_caches.first; e != nullptr; e = e->next) {
        // A null name stands for the entry without a name: with a null on either side the pointers
        // are compared, which is true only when both are null. Real names match without regard to
        // case.
        const bool same = (name == nullptr || e->name == nullptr) ? name == e->name
                                                                  : strcasecmp(e->name, name) == 0;
        if (same)
            return e;
    }
    return nullptr;
}

/* The entry, its cache and its name are one block. */
void free_ele(zpi_rs_cache_ele* e)
{
    // The cache lies inside the block of e, so its cr nodes, tables and mutex must go before the
    // block does.
    zpi_free_cached_rs_low(e->cache);
    di_free(&zpi_mem_mgmt, e);
}

} // namespace

extern "C" {

// Returns 0, or -1 with both table pointers null, the state zpi_free_cached_rs_low takes as
// nothing to release. The mutex is made last, so the failure path has none to undo.
int32_t zpi_init_rs_cache_info(zpi_rs_cache* cache, int32_t capacity_mb, int32_t refresh)
{
    memset(cache, 0, sizeof *cache);
    cache->capacity_mb = capacity_mb == -1 ? ZPI_RS_CACHE_DEFAULT_MB : capacity_mb;
    cache->refresh = refresh == -1 ? ZPI_RS_CACHE_DEFAULT_REFRESH : refresh;
    cache->sql_hash = hash_create_from_os(ZPI_RS_CACHE_BUCKETS);
    cache->node_hash = hash_create_from_os(ZPI_RS_CACHE_BUCKETS);
    if (cache->sql_hash == nullptr || cache->node_hash == nullptr) {
        if (cache->sql_hash != nullptr)
            hash_table_free_from_os(cache->sql_hash);
        if (cache->node_hash != nullptr)
            hash_table_free_from_os(cache->node_hash);
        cache->sql_hash = nullptr;
        cache->node_hash = nullptr;
        return -1;
    }
    di_create_mutex(&zpi_mem_mgmt, &cache->mutex, __FILE__, __LINE__);
    return 0;
}

// Returns 1 only when a new cache was registered. A failed allocation returns 0 as well, and by
// then an entry that was to be replaced is already gone.
int32_t zpi_mdl_set_enable_rs_cache(const char* name, int32_t enable, int32_t capacity_mb,
                                    int32_t refresh, int32_t replace)
{
    // The removal runs even when enable is 0, so enable 0 with replace 1 drops an existing cache.
    // With replace other than 1 an existing entry stays as it is and the call ends here.
    if (zpi_free_cached_rs(name, replace) == 0 || enable == 0)
        return 0;
    const size_t name_size = name != nullptr ? strlen(name) + 1 : 0;
    // One block holds the entry, then the cache, then the name with its NUL; the pointers set
    // below lead into it, and free_ele releases it with a single call.
    auto* e = static_cast<zpi_rs_cache_ele*>(di_malloc(
        &zpi_mem_mgmt, sizeof(zpi_rs_cache_ele) + sizeof(zpi_rs_cache) + name_size, __FILE__,
        __LINE__));
    if (e == nullptr)
        return 0;
    memset(e, 0, sizeof *e);
    e->cache = reinterpret_cast<zpi_rs_cache*>(e + 1);
    if (zpi_init_rs_cache_info(e->cache, capacity_mb, refresh) != 0) {
        di_free(&zpi_mem_mgmt, e);
        return 0;
    }
    if (name != nullptr) {
        e->name = reinterpret_cast<char*>(e->cache + 1);
        memcpy(e->name, name, name_size);
        ziz_list::append(M.rs_caches, e);
    } else {
        // The unnamed entry must stay first, since zpi_mdl_get_enable_rs_cache looks for it only
        // at the head of the list. Named entries are therefore appended.
        ziz_list::push_front(M.rs_caches, e);
    }
    return 1;
}

// Picks the cache in order: the one of the connection's own service, the module's cache registered
// under the server list's name, then the module's unnamed cache. Returns 1 with *cache set, or 0
// with *cache null.
int32_t zpi_mdl_get_enable_rs_cache(zpi_con* con, zpi_rs_cache** cache)
{
    *cache = nullptr;
    if (con == nullptr)
        return 0;
    zpi_rs_cache_ele* e = nullptr;
    if (con->svc_info != nullptr) {
        // A service of the connection's own file never takes the module's
        // cache of a service of that name.
        if (con->svc_info->rs_cache != nullptr) {
            *cache = con->svc_info->rs_cache;
            return 1;
        }
    } else if (con->svr_lst.name[0] != '\0') {
        e = find_ele(con->svr_lst.name);
    }
    // Also reached by a connection whose own service has no cache: it skips the lookup by name but
    // may still use the unnamed cache.
    if (e == nullptr && M.rs_caches.first != nullptr && M.rs_caches.first->name == nullptr)
        e = M.rs_caches.first;
    if (e == nullptr)
        return 0;
    *cache = e->cache;
    return 1;
}

// Returns 1 when no entry of that name remains, whether removed now or never there, and 0 when one
// exists and remove is not 1.
int32_t zpi_free_cached_rs(const char* name, int32_t remove)
{
    zpi_rs_cache_ele* e = find_ele(name);
    if (e == nullptr)
        return 1;
    if (remove != 1)
        return 0;
    ziz_list::unlink(M.rs_caches, e);
    free_ele(e);
    return 1;
}

void zpi_free_cached_rs_all(void)
{
    while (M.rs_caches.first != nullptr) {
        zpi_rs_cache_ele* e = M.rs_caches.first;
        ziz_list::unlink(M.rs_caches, e);
        free_ele(e);
    }
}

// Frees every cr node without looking at ref_cnt and without taking the mutex, so no statement may
// still use the cache. The null tables left behind make a second call return at once.
void zpi_free_cached_rs_low(zpi_rs_cache* cache)
{
    if (cache == nullptr || cache->node_hash == nullptr)
        return;
    di_free_mutex(&zpi_mem_mgmt, &cache->mutex);
    while (cache->tail != nullptr) {
        zpi_cr_node* node = cache->tail;
        // This also moves cache->tail to the next newer cr node, which is what ends the loop.
        zpi_rm_cr_node_from_hash(cache, node);
        zpi_free_cr_node(node);
    }
    hash_table_free_from_os(cache->sql_hash);
    hash_table_free_from_os(cache->node_hash);
    cache->sql_hash = nullptr;
    cache->node_hash = nullptr;
}

// Finds by its texts alone a statement that has a valid cached result; parameters are not
// compared. A hit counts a reference on the cr node, to be given back through zpi_dec_cr_ref. Its
// place in the usage list does not change.
zpi_sql_info* zpi_chk_sql_exists(zpi_rs_cache* cache, const char* sess_text,
                                 const char* cur_schema, const char* sql,
                                 const char* login_user, const char* service)
{
    if (cache == nullptr || sql == nullptr)
        return nullptr;
    const uint32_t key = zpi_sql_texts_key(sess_text, cur_schema, sql, login_user, service);
    // The probe only borrows the caller's strings for the comparison; it is neither stored nor
    // freed, which is why the const casts do no harm.
    zpi_sql_info probe{};
    probe.sess_text = const_cast<char*>(sess_text);
    probe.cur_schema = const_cast<char*>(cur_schema);
    probe.sql = const_cast<char*>(sql);
    probe.login_user = const_cast<char*>(login_user);
    probe.service = const_cast<char*>(service);
    zpi_sql_info* found = nullptr;
    os_mutex2_enter(&cache->mutex);
    for (auto* info = static_cast<zpi_sql_info*>(cell_of(cache->sql_hash, key).head);
         info != nullptr; info = info->hash_next) {
        // Different texts can share a key, so the key only sorts out most candidates cheaply and
        // the texts decide.
        if (info->key == key && info->node->invalid == 0 &&
            zpi_sql_info_same_texts(info, &probe)) {
            info->node->ref_cnt++;
            found = info;
            break;
        }
    }
    os_mutex2_exit(&cache->mutex);
    return found;
}

// Looks up the result for the statement's texts and its currently bound parameter values. A hit is
// returned with one more reference and becomes the most recently used; the caller gives it back
// through zpi_dec_cr_ref.
zpi_cr_node* zpi_chk_cr_node_exists_with_param(zpi_stmt* stmt, uint16_t n_params,
                                               zpi_rs_cache* cache, int32_t* refresh)
{
    if (refresh != nullptr)
        *refresh = 0;
    if (stmt == nullptr || cache == nullptr)
        return nullptr;
    const zpi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    uint32_t key = 0;
    // With fewer descriptor records than parameters there are no complete values to build a key
    // from, so this counts as a miss.
    if (n_params > apd->count || zpi_stmt_cr_node_key(stmt, n_params, &key) == 0)
        return nullptr;
    zpi_cr_node* found = nullptr;
    os_mutex2_enter(&cache->mutex);
    for (auto* node = static_cast<zpi_cr_node*>(cell_of(cache->node_hash, key).head);
         node != nullptr; node = node->hash_next) {
        const zpi_sql_info* info = node->sql_info;
        if (node->key != key || node->invalid != 0 || info->n_params != n_params ||
            zpi_sql_info_is_stmts(info, stmt) == 0 || zpi_cr_bind_params_is_same(info, stmt) == 0)
            continue;
        node->ref_cnt++;
        move_to_head(cache, node);
        const uint32_t now = zq_get_tick_count();
        // A refresh of 0 turns the ageing off. With refresh 5, an interval of 5 is still fresh and
        // 6 is due. The stamp is renewed at once under the mutex, so only this caller is told to
        // refresh, while others go on using the cached data for another interval.
        if (cache->refresh != 0 &&
            zq_get_tick_count_interval(node->time_stamp, now) > static_cast<uint32_t>(cache->refresh)) {
            node->time_stamp = now;
            if (refresh != nullptr)
                *refresh = 1;
        }
        found = node;
        break;
    }
    os_mutex2_exit(&cache->mutex);
    return found;
}

// Takes over the cr node: it is either linked into the cache or freed, so the caller must not free
// it afterwards.
void zpi_add_cr_node(zpi_rs_cache* cache, zpi_cr_node* node)
{
    if (node == nullptr)
        return;
    if (cache == nullptr || node->sql_info == nullptr ||
        int64_t{node->data_size} > capacity_bytes(cache)) {
        zpi_free_cr_node(node);
        return;
    }
    doomed gone;
    os_mutex2_enter(&cache->mutex);
    for (auto* old = static_cast<zpi_cr_node*>(cell_of(cache->node_hash, node->key).head);
         old != nullptr; old = old->hash_next) {
        if (old->key != node->key || old->invalid != 0 || !same_query(old, node))
            continue;
        // The same query with the same data: the cached cr node is kept and counts as fresh, and
        // the new one is dropped. Nothing has been put into gone yet on this path.
        if (same_data(old, node)) {
            move_to_head(cache, old);
            old->time_stamp = zq_get_tick_count();
            os_mutex2_exit(&cache->mutex);
            zpi_free_cr_node(node);
            return;
        }
        if (old->ref_cnt == 0) {
            zpi_rm_cr_node_from_hash(cache, old);
            gone.add(old);
        } else {
            // Statements still read the old data, so it stays linked but lookups pass it over. The
            // last zpi_dec_cr_ref takes it out; until then its bytes count against the capacity.
            old->invalid = 1;
        }
        // The walk must stop here: a removed cr node's hash_next now belongs to gone, not to the
        // hash chain.
        break;
    }
    // Least recently used first; a cr node in use is stepped over.
    zpi_cr_node* at = cache->tail;
    // With a capacity of 1 MB (1048576), 1000000 bytes held and 100000 to add, cr nodes go until
    // at most 948576 bytes remain.
    while (cache->bytes + int64_t{node->data_size} > capacity_bytes(cache) && at != nullptr) {
        // Read before the removal, which clears the link.
        zpi_cr_node* newer = at->newer;
        if (at->ref_cnt == 0) {
            zpi_rm_cr_node_from_hash(cache, at);
            gone.add(at);
        }
        at = newer;
    }
    // Cr nodes in use can hold too much of the space. The new one is then given up, but those
    // already evicted stay out and are freed.
    if (cache->bytes + int64_t{node->data_size} > capacity_bytes(cache)) {
        os_mutex2_exit(&cache->mutex);
        gone.free_all();
        zpi_free_cr_node(node);
        return;
    }
    zpi_sql_info* info = node->sql_info;
    // zpi_chk_sql_exists reaches the validity flag and the reference count through this back
    // pointer, so it must be set before the info is in the table.
    info->node = node;
    zq_hash_cell& sql_cell = cell_of(cache->sql_hash, info->key);
    info->hash_next = static_cast<zpi_sql_info*>(sql_cell.head);
    sql_cell.head = info;
    zq_hash_cell& node_cell = cell_of(cache->node_hash, node->key);
    node->hash_next = static_cast<zpi_cr_node*>(node_cell.head);
    node_cell.head = node;
    node->time_stamp = zq_get_tick_count();
    push_head(cache, node);
    cache->n_nodes++;
    cache->bytes += node->data_size;
    os_mutex2_exit(&cache->mutex);
    gone.free_all();
}

// Gives back one reference. With two holders and invalidate 1, the count drops to 1 and the cr
// node is only marked; the second release then removes and frees it, whatever its own invalidate
// says.
void zpi_dec_cr_ref(zpi_rs_cache* cache, zpi_cr_node* node, int32_t invalidate)
{
    if (cache == nullptr || node == nullptr)
        return;
    os_mutex2_enter(&cache->mutex);
    if (node->ref_cnt > 0)
        node->ref_cnt--;
    if (node->ref_cnt == 0 && (node->invalid != 0 || invalidate == 1)) {
        zpi_rm_cr_node_from_hash(cache, node);
        os_mutex2_exit(&cache->mutex);
        zpi_free_cr_node(node);
        return;
    }
    if (invalidate == 1)
        node->invalid = 1;
    os_mutex2_exit(&cache->mutex);
}

// Takes the cr node out of both tables and the list and corrects the totals, but does not free it.
// The caller holds the mutex, except during teardown. The totals are reduced unconditionally, so
// the cr node must be in this cache.
void zpi_rm_cr_node_from_hash(zpi_rs_cache* cache, zpi_cr_node* node)
{
    zpi_sql_info* info = node->sql_info;
    // Walks the links rather than the entries: starting at the cell's head itself, the first entry
    // of a chain is removed the same way as a later one.
    auto** sql_link = reinterpret_cast<zpi_sql_info**>(&cell_of(cache->sql_hash, info->key).head);
    while (*sql_link != nullptr && *sql_link != info)
        sql_link = &(*sql_link)->hash_next;
    if (*sql_link == info)
        *sql_link = info->hash_next;
    info->hash_next = nullptr;
    auto** node_link = reinterpret_cast<zpi_cr_node**>(&cell_of(cache->node_hash, node->key).head);
    while (*node_link != nullptr && *node_link != node)
        node_link = &(*node_link)->hash_next;
    if (*node_link == node)
        *node_link = node->hash_next;
    node->hash_next = nullptr;
    unlink_list(cache, node);
    cache->n_nodes--;
    cache->bytes -= node->data_size;
}

} // extern "C"

// Makes a cache outside the module's registry, in a block of its own; it is released with
// zpi_rs_cache_destroy, not through free_ele.
zpi_rs_cache* zpi_rs_cache_create(int32_t capacity_mb, int32_t refresh)
{
    auto* cache = static_cast<zpi_rs_cache*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_rs_cache), __FILE__, __LINE__));
    if (cache == nullptr)
        return nullptr;
    if (zpi_init_rs_cache_info(cache, capacity_mb, refresh) != 0) {
        di_free(&zpi_mem_mgmt, cache);
        return nullptr;
    }
    return cache;
}

void zpi_rs_cache_destroy(zpi_rs_cache* cache)
{
    if (cache == nullptr)
        return;
    zpi_free_cached_rs_low(cache);
    di_free(&zpi_mem_mgmt, cache);
}

zpi_rs_cache* zpi_rs_cache_from_conf(const conf_svc_conf* conf)
{
    if (conf == nullptr || conf->enable_rs_cache != 1)
        return nullptr;
    return zpi_rs_cache_create(or_unset(conf->rs_cache_size), or_unset(conf->rs_refresh_freq));
}

void zpi_mdl_set_rs_cache_conf(const char* name, const conf_svc_conf* conf, int32_t replace)
{
    // An unset flag leaves whatever is registered under the name untouched, unlike an explicit 0,
    // which removes it when replace is 1.
    if (conf == nullptr || conf->enable_rs_cache == CONF_UNSET_FLAG)
        return;
    zpi_mdl_set_enable_rs_cache(name, static_cast<int32_t>(conf->enable_rs_cache),
                                or_unset(conf->rs_cache_size), or_unset(conf->rs_refresh_freq),
                                replace);
}
