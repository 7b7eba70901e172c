/*
 * The key cache: a chained hash table of derived key sets and a use list,
 * both in the cache's own pool and both changed only under its mutex. When
 * the pool has reached its target the least recently used entry is unlinked
 * and reused, so the cache stays within its bound without new allocations.
 */
#include "crypto/cyt_cache.h"

#include <cstring>

#include "common/hash_table.h"
#include "os/share_pool.h"

namespace {

/* One per process; the pointer is set while the cache exists. */
constinit cyt_cache g_cache_rec{};
constinit cyt_cache* g_cache = nullptr;

// The cell comes from the whole hash and the table's cell count, so an entry is found again only
// while its key_hash stays as it was on insertion.
uint32_t bucket_of(const cyt_cache* c, uint32_t hash)
{
    return zq_hash_cell_of(hash, c->table->n_cells);
}

// Returns the cell's head pointer itself, viewed as an entry pointer, so that insertion and
// unlinking can assign through the reference and change the table.
cyt_cache_entry*& bucket_head(cyt_cache* c, uint32_t hash)
{
    return reinterpret_cast<cyt_cache_entry*&>(c->table->cells[bucket_of(c, hash)].head);
}

// The lengths are compared first, so memcmp reads no more than the key_len bytes that both sides
// have. The id and direction are part of the identity: the same key bytes used for encrypting and
// for decrypting make two entries.
bool matches(const cyt_cache_entry* e, uint32_t id, const uint8_t* key, uint32_t key_len,
             int32_t direction)
{
    return e->key_len == key_len && std::memcmp(e->key, key, key_len) == 0 && e->id == id &&
           e->direction == direction;
}

// Walks one bucket's chain and leaves the use list alone; the caller holds the mutex, and decides
// whether a hit counts as a use.
cyt_cache_entry* find(cyt_cache* c, uint32_t id, const uint8_t* key, uint32_t key_len,
                      uint32_t hash, int32_t direction)
{
    for (cyt_cache_entry* e = bucket_head(c, hash); e != nullptr; e = e->chain)
        if (matches(e, id, key, key_len, direction))
            return e;
    return nullptr;
}

// A missing neighbour means that e is at that end of the list, so the cache's own end pointer is
// changed instead. With A, B, C from most to least recent, unlinking B joins A and C; unlinking a
// lone entry sets both ends to null. The entry must be in the list, since one with two null links
// would be taken for the only one.
void use_unlink(cyt_cache* c, cyt_cache_entry* e)
{
    (e->more_recent != nullptr ? e->more_recent->less_recent : c->most_recent) = e->less_recent;
    (e->less_recent != nullptr ? e->less_recent->more_recent : c->least_recent) = e->more_recent;
    e->more_recent = e->less_recent = nullptr;
}

void use_push(cyt_cache* c, cyt_cache_entry* e)
{
    e->more_recent = nullptr;
    e->less_recent = c->most_recent;
    if (c->most_recent != nullptr)
        c->most_recent->more_recent = e;
    c->most_recent = e;
    // An empty list has no least recent entry, so the first one pushed becomes both ends.
    if (c->least_recent == nullptr)
        c->least_recent = e;
}

// Walks the addresses of the links, not the entries, so that a bucket's head and a later entry are
// unlinked by the same assignment. The bucket is found from e->key_hash, so this must run before
// the entry is wiped.
void bucket_unlink(cyt_cache* c, cyt_cache_entry* e)
{
    for (cyt_cache_entry** p = &bucket_head(c, e->key_hash); *p != nullptr; p = &(*p)->chain) {
        if (*p == e) {
            *p = e->chain;
            e->chain = nullptr;
            return;
        }
    }
}

bool pool_full(mem_ctx* ctx, const cyt_cache* c)
{
    return mem2_pool_is_full(ctx, static_cast<mem2_pool*>(c->pool->target),
                             sizeof(cyt_cache_entry), nullptr) != 0;
}

}  // namespace

uint32_t cyt_cache_key_hash(const uint8_t* key, uint32_t key_len)
{
    // A two-byte key is its own hash, in the byte order of the machine: the bytes 34 12 (hex) give
    // 4660 on a little-endian one.
    if (key_len == 2) {
        uint16_t v;
        std::memcpy(&v, key, 2);
        return v;
    }
    // Starting from 0, leading zero bytes leave the hash at 0, so keys that differ only in how
    // many they have share a bucket; the length comparison in matches tells them apart.
    uint32_t h = 0;
    for (uint32_t i = 0; i < key_len; ++i) {
        h ^= key[i];
        h *= 16777619u;
    }
    return h;
}

cyt_cache* cyt_cache_get(void)
{
    return g_cache;
}

extern "C" {

void cyt_cache_init(mem_ctx* ctx)
{
    // A second call while the cache exists changes nothing, so the entries already held stay.
    if (ctx == nullptr || g_cache != nullptr)
        return;
    cyt_cache* c = &g_cache_rec;
    std::memset(c, 0, sizeof *c);
    c->pool = rt_memobj_mem2_pool_create_low(ctx, nullptr, CYT_CACHE_POOL_NAME,
                                             CYT_CACHE_POOL_INITIAL, CYT_CACHE_POOL_EXTEND,
                                             CYT_CACHE_POOL_TARGET, 1, 0, nullptr, __FILE__,
                                             __LINE__);
    if (c->pool == nullptr)
        return;
    // The table lives in the cache's pool, so a failure here destroys the pool and leaves g_cache
    // null; the other functions then treat the cache as absent.
    c->table = hash_create_in_memobj(ctx, c->pool, CYT_CACHE_TABLE_ENTRIES);
    if (c->table == nullptr) {
        rt_memobj_destroy(ctx, c->pool);
        c->pool = nullptr;
        return;
    }
    os_mutex2_create(&c->mutex);
    // Set last, because the other functions take a non-null pointer to mean that the pool, table
    // and mutex are ready.
    g_cache = c;
}

// The entries are walked without the mutex, which is itself freed here, so no other thread may
// still be inside the cache. Clearing g_cache first turns later calls into misses or no-ops.
void cyt_cache_deinit(mem_ctx* ctx)
{
    cyt_cache* c = g_cache;
    if (c == nullptr)
        return;
    g_cache = nullptr;
    for (cyt_cache_entry* e = c->most_recent; e != nullptr;) {
        // The link is read before the wipe and the free destroy it.
        cyt_cache_entry* next = e->less_recent;
        cyt_wipe(e, sizeof *e);
        c->pool->free(ctx, c->pool->target, e);
        e = next;
    }
    hash_table_free_by_memobj(ctx, c->table, c->pool);
    os_mutex2_free(&c->mutex);
    rt_memobj_destroy(ctx, c->pool);
    std::memset(c, 0, sizeof *c);
}

int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t* key, uint32_t key_len, int32_t direction,
                             cyt_key_set* ks)
{
    cyt_cache* c = g_cache;
    // Stored keys are at most CYT_KEY_AREA bytes long, so a longer one is a miss without a search.
    if (c == nullptr || ks == nullptr || key_len > CYT_KEY_AREA || (key == nullptr && key_len != 0))
        return 0;
    uint32_t hash = cyt_cache_key_hash(key, key_len);
    os_mutex2_enter(&c->mutex);
    cyt_cache_entry* e = find(c, id, key, key_len, hash, direction);
    if (e != nullptr) {
        *ks = e->ks;
        // Unlinking and pushing again makes the entry the most recent, which puts it last in line
        // for reuse.
        use_unlink(c, e);
        use_push(c, e);
    }
    os_mutex2_exit(&c->mutex);
    // After the mutex is released e serves only as a flag; another thread may already have
    // recycled the entry.
    return e != nullptr ? 1 : 0;
}

void cyt_cache_insert_keyset(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                             const cyt_key_set* ks, int32_t direction)
{
    cyt_cache* c = g_cache;
    if (c == nullptr || ks == nullptr || (key == nullptr && key_len != 0))
        return;
    /* A longer key keeps its first bytes and the area's length, so that a
       lookup with its true length never finds it. */
    if (key_len > CYT_KEY_AREA)
        key_len = CYT_KEY_AREA;
    uint32_t hash = cyt_cache_key_hash(key, key_len);
    os_mutex2_enter(&c->mutex);
    // Two threads can miss on the same key and both come to insert it. The second finds the first
    // one's entry and leaves it unchanged, so a key has one entry.
    if (find(c, id, key, key_len, hash, direction) == nullptr) {
        cyt_cache_entry* e = nullptr;
        // With no entry to reuse, an allocation is tried even when the pool reports itself full.
        if (c->least_recent != nullptr && pool_full(ctx, c)) {
            e = c->least_recent;
            // Both unlinks need the old hash and links, so they come before the wipe below. The
            // count drops here and rises again once the entry is refilled.
            bucket_unlink(c, e);
            use_unlink(c, e);
            c->count--;
        } else {
            e = static_cast<cyt_cache_entry*>(
                c->pool->alloc(ctx, c->pool->target, sizeof *e, __FILE__, __LINE__));
        }
        if (e != nullptr) {
            // A recycled entry still holds another key and its key set, and a shorter new key
            // would overwrite only part of them.
            cyt_wipe(e, sizeof *e);
            e->id = id;
            e->key_len = static_cast<uint16_t>(key_len);
            if (key_len != 0)
                std::memcpy(e->key, key, key_len);
            e->key_hash = hash;
            e->ks = *ks;
            e->direction = direction;
            cyt_cache_entry*& head = bucket_head(c, hash);
            e->chain = head;
            head = e;
            use_push(c, e);
            c->count++;
        }
    }
    os_mutex2_exit(&c->mutex);
}

// Goes through the whole use list, since the buckets are chosen by key bytes and not by key set.
// The pointer leads into the cache itself, so it is good only until the caller releases the mutex,
// and the search does not count as a use.
cyt_cache_entry* cyt_search_key_set(const cyt_key_set* ks, uint32_t id, int32_t direction)
{
    cyt_cache* c = g_cache;
    if (c == nullptr || ks == nullptr)
        return nullptr;
    for (cyt_cache_entry* e = c->most_recent; e != nullptr; e = e->less_recent)
        if (e->id == id && e->direction == direction && std::memcmp(&e->ks, ks, sizeof *ks) == 0)
            return e;
    return nullptr;
}

// Brackets a call of cyt_search_key_set and the use of its result. Both this and cyt_leave read
// g_cache afresh, so the cache must not be created or destroyed between them.
void cyt_enter(void)
{
    if (g_cache != nullptr)
        os_mutex2_enter(&g_cache->mutex);
}

void cyt_leave(void)
{
    if (g_cache != nullptr)
        os_mutex2_exit(&g_cache->mutex);
}

}  // extern "C"
