/* The client-side result-set cache: per service (or for every service) a
   cache of cr nodes keyed by the session, the SQL text and the bound
   parameter values, bounded in bytes with least-recently-used eviction,
   and reference counts that keep a result alive while a statement reads
   it. Also the module's registry of caches and the cached-result records'
   own steps (building, comparing and freeing them). */
#ifndef ZIZ_CLIENT_ZPI_RS_CACHE_H
#define ZIZ_CLIENT_ZPI_RS_CACHE_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;
struct zpi_con;
struct conf_svc_conf;

#define ZPI_RS_CACHE_BUCKETS 500
#define ZPI_RS_CACHE_DEFAULT_MB 20
#define ZPI_RS_CACHE_DEFAULT_REFRESH 10

typedef struct zpi_rs_cache {
    int32_t capacity_mb;
    int32_t refresh;                   /* ms; 0 never asks for a refresh */
    struct zq_hash_table* sql_hash;    /* chains of zpi_sql_info */
    struct zq_hash_table* node_hash;   /* chains of zpi_cr_node */
    os_mutex2 mutex;                   /* everything below, reference counts, flags */
    int32_t n_nodes;
    zpi_cr_node* head;                 /* most recently used */
    zpi_cr_node* tail;
    int64_t bytes;
} zpi_rs_cache;

/* Row numbers of a batch; the caller sizes rows for the whole set. */
typedef struct zpi_batch_info {
    uint64_t count;
    uint64_t* rows;
} zpi_batch_info;

/* -1 for an unset capacity or refresh value gives the defaults. 0, or -1
   when a table or the mutex could not be made (nothing is then held). */
int32_t zpi_init_rs_cache_info(zpi_rs_cache* cache, int32_t capacity_mb, int32_t refresh);

/* The registry. A set answers 1 when it registered a cache; a get answers
   1 with the cache that serves the connection, or 0. A refresh of the
   service definitions may add entries, so a get runs while the caller
   holds the service list read-locked (as login does); a cache once
   registered stays until shut-down unless start-up replaces it. */
int32_t zpi_mdl_set_enable_rs_cache(const char* name, int32_t enable, int32_t capacity_mb,
                                    int32_t refresh, int32_t replace);
int32_t zpi_mdl_get_enable_rs_cache(struct zpi_con* con, zpi_rs_cache** cache);
/* 1 when no cache has that name, or it was freed; 0 when one exists and
   remove is not 1. */
int32_t zpi_free_cached_rs(const char* name, int32_t remove);
void zpi_free_cached_rs_all(void);
/* Frees a cache's mutex, cr nodes and tables, not the record itself. */
void zpi_free_cached_rs_low(zpi_rs_cache* cache);

/* Lookups: the record or node found has its reference count raised; the
   caller gives it back with zpi_dec_cr_ref. The login user and the
   service are part of every key, so no two users or services share rows. */
zpi_sql_info* zpi_chk_sql_exists(zpi_rs_cache* cache, const char* sess_text,
                                 const char* cur_schema, const char* sql,
                                 const char* login_user, const char* service);
zpi_cr_node* zpi_chk_cr_node_exists_with_param(zpi_stmt* stmt, uint16_t n_params,
                                               zpi_rs_cache* cache, int32_t* refresh);
/* Takes ownership of the node: caches it or frees it. */
void zpi_add_cr_node(zpi_rs_cache* cache, zpi_cr_node* node);
void zpi_dec_cr_ref(zpi_rs_cache* cache, zpi_cr_node* node, int32_t invalidate);
/* With the cache mutex held. */
void zpi_rm_cr_node_from_hash(zpi_rs_cache* cache, zpi_cr_node* node);

/* Cached-result records. zpi_gen_sql_info_node copies the statement's
   session texts, SQL text and first n_params parameter values; NULL when
   the statement has no SQL text, a parameter is not bound or memory runs
   out. */
zpi_sql_info* zpi_gen_sql_info_node(zpi_stmt* stmt, uint16_t n_params);
/* Frees the record: its texts, its descriptor copies, every parameter
   value; NULL does nothing. */
void zpi_free_sql_info_node(zpi_sql_info* info);
int32_t zpi_cr_params_is_same(const zpi_sql_info* a, const zpi_sql_info* b);
int32_t zpi_cr_bind_params_is_same(const zpi_sql_info* info, zpi_stmt* stmt);
/* Frees the node with its data and its SQL information record. */
void zpi_free_cr_node(zpi_cr_node* node);

/* The statement's side (built by statement execution). The cache of the
   statement's connection, none under column encryption. */
zpi_rs_cache* zpi_stmt_rs_cache(zpi_stmt* stmt);
/* After the rows of an answer that carries the table section at rows_end:
   keeps the whole result (rows from rows_at) when the connection has a
   cache; any failure only leaves it uncached. */
void zpi_rs_cache_keep(zpi_stmt* stmt, int32_t svr_index, const uint8_t* answer, uint32_t len,
                       uint32_t rows_at, uint32_t rows_end, int64_t total, uint32_t rows);
/* An empty result for the key (owned from here; freed when memory runs
   out) from the server of that index, keyed from it. */
zpi_cr_node* zpi_gen_cr_node(zpi_sql_info* key, int32_t svr_index);
/* 1 when the server says the tables behind node are unchanged; else 0,
   and the caller's reference is given back with invalidation. */
int32_t zpi_chk_cached_rs_is_valid(zpi_stmt* stmt, zpi_rs_cache* cache, zpi_cr_node* node);
/* Opens the statement's cursor on the node's rows: 0, or -1 with a record. */
int32_t zpi_fill_cursor_by_cached_rs(zpi_stmt* stmt, zpi_cr_node* node);
/* A prepare answered by the cache: 1 (the statement takes the cached
   descriptions and is a cache candidate), else 0. */
int32_t zpi_rs_cache_prepare(zpi_stmt* stmt);
/* An execution answered by the cache: 1 with the call's result, else 0
   (nothing cached fits, or the cached result is stale). */
int32_t zpi_rs_cache_exec(zpi_stmt* stmt, uint16_t n_params, int32_t* result);

/* Batch row lists and buffer release. */
void zpi_init_batch_info(zpi_batch_info* batch);
void zpi_reset_batch_info(zpi_batch_info* batch);
void zpi_reset_batch_row_cnt(zpi_batch_info* batch);
void zpi_inc_batch_row_cnt(zpi_batch_info* batch, uint64_t row);
void zpi_deinit_msgbuf(msgbuf* buf);
void zpi_free_msgbuf_all(msgbuf* buf);

ZQ_END_DECLS

/* Internal to the client core. */

/* The cr-node key of a record: its SQL key plus, per parameter, the fold
   of the value, its C type and its SQL type. */
uint32_t zpi_cr_node_key(const zpi_sql_info* info);
/* A cr node owning info and data (client memory manager, data may be
   NULL for an empty result), keyed from info; NULL when memory runs out,
   and then info and data are freed. */
zpi_cr_node* zpi_new_cr_node(zpi_sql_info* info, uint8_t* data, uint32_t size, uint64_t value);
/* The SQL key of five texts; NULL counts as empty. */
uint32_t zpi_sql_texts_key(const char* sess_text, const char* cur_schema, const char* sql,
                           const char* login_user, const char* service);
/* The cr-node key of the statement's texts and first n_params parameter
   values: 1, or 0 when it has no texts yet or a parameter cannot be
   cached. */
int32_t zpi_stmt_cr_node_key(zpi_stmt* stmt, uint16_t n_params, uint32_t* key);
/* 1 when the record was asked with the statement's texts. */
int32_t zpi_sql_info_is_stmts(const zpi_sql_info* info, const zpi_stmt* stmt);
/* 1 when the two records were asked with the same texts: session, schema,
   SQL, login user and service. */
int32_t zpi_sql_info_same_texts(const zpi_sql_info* a, const zpi_sql_info* b);

/* A cache of its own for a login through a service of the connection's
   own service file; NULL when memory runs out. */
zpi_rs_cache* zpi_rs_cache_create(int32_t capacity_mb, int32_t refresh);
/* Frees such a cache with its cr nodes; nothing for NULL. */
void zpi_rs_cache_destroy(zpi_rs_cache* cache);
/* The cache of a login through a service of the connection's own service
   file: NULL unless ENABLE_RS_CACHE is 1, or when memory runs out. Logout
   frees it with the connection's service information. */
zpi_rs_cache* zpi_rs_cache_from_conf(const struct conf_svc_conf* conf);
/* Registers the cache that a service-file reading asks for when its
   ENABLE_RS_CACHE is given; name NULL is the cache of every service. */
void zpi_mdl_set_rs_cache_conf(const char* name, const struct conf_svc_conf* conf,
                               int32_t replace);

#endif
