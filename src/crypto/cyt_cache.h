/*
 * The key cache of a host process: derived low-level key sets kept by
 * cipher id, key bytes and direction in a chained hash table with a use
 * list, in a pool of its own whose size target bounds it; past the target
 * the least recently used entry is recycled. Key sets leave the cache only
 * as copies made under its mutex.
 */
#ifndef ZIZ_CRYPTO_CYT_CACHE_H
#define ZIZ_CRYPTO_CYT_CACHE_H

#include <stdint.h>

#include "base/hash_rule.h"
#include "crypto/cyt_keyset.h"
#include "os/mem_obj.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The pool's name and sizes, and the entries the table is made for. */
#define CYT_CACHE_POOL_NAME "CYT_CACHE"
#define CYT_CACHE_POOL_INITIAL (64u * 1024u)
#define CYT_CACHE_POOL_EXTEND (64u * 1024u)
#define CYT_CACHE_POOL_TARGET (10u * 1024u * 1024u)
#define CYT_CACHE_TABLE_ENTRIES 10000u

typedef struct cyt_cache_entry {
    uint32_t id;
    uint16_t key_len;
    uint16_t pad0;
    uint32_t key_hash;
    int32_t direction; /* 1 encrypting, 0 decrypting */
    uint8_t key[CYT_KEY_AREA];
    cyt_key_set ks;
    struct cyt_cache_entry* chain;     /* next of the same bucket */
    struct cyt_cache_entry* more_recent;
    struct cyt_cache_entry* less_recent;
} cyt_cache_entry;

typedef struct cyt_cache {
    zq_hash_table* table;
    int32_t count;
    uint32_t pad0;
    cyt_cache_entry* most_recent;
    cyt_cache_entry* least_recent;
    os_mutex2 mutex;
    rt_memobj* pool;
} cyt_cache;

void cyt_cache_init(mem_ctx* ctx);
void cyt_cache_deinit(mem_ctx* ctx);
/* 1 on a hit, the key set copied out. */
int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t* key, uint32_t key_len, int32_t direction,
                             cyt_key_set* ks);
void cyt_cache_insert_keyset(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                             const cyt_key_set* ks, int32_t direction);
/* The entry holding exactly this key set; the caller holds the mutex. */
cyt_cache_entry* cyt_search_key_set(const cyt_key_set* ks, uint32_t id, int32_t direction);
void cyt_enter(void);
void cyt_leave(void);

ZQ_END_DECLS

/* Internal: the hash of a key, and the process's cache (NULL without one). */
uint32_t cyt_cache_key_hash(const uint8_t* key, uint32_t key_len);
cyt_cache* cyt_cache_get(void);

#endif
