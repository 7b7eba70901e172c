/*
 * The allocation registry behind a host's memory-leak check: every block of
 * a leak-checked pool is counted under its site (pool, source file, line),
 * with its live blocks and bytes. Switching the host's leak check off wipes
 * the registry and starts a new generation, so that older blocks are ignored.
 */
#ifndef ZIZ_OS_MEM_REGISTRY_H
#define ZIZ_OS_MEM_REGISTRY_H

#include <stdint.h>

#include "os/mem_pool.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Mixed into every bucket computation of the registry's hash tables. */
#define IMON_HASH_MIX 0x62946A4Fu
/* Requested cells of the registry's table of pools. */
#define IMON_POOL_CELLS 1000
/* Answer of imon_fmap_search_and_insert_if_necessary when a new name does
   not fit any more; a registration from such a file is not counted. */
#define IMON_FNO_NONE 0xFFFFu

/* A cell array of a chained table; records chain through their own link. */
typedef struct imon_hash {
    uint32_t n_cells;
    uint8_t pad[4];
    void** cells;
} imon_hash;

typedef struct imon_fitem {
    const char* name; /* the caller's text, not copied */
    uint16_t fno;
    uint8_t pad[6];
    struct imon_fitem* next;
} imon_fitem;

typedef struct imon_fmap {
    os_mutex2 mutex;
    uint16_t n_fname;
    uint16_t n_max_fname;
    uint8_t pad[4];
    imon_fitem* items;
    imon_hash hash;
} imon_fmap;

typedef struct imon_entry {
    void* pool;
    uint16_t fno;
    uint16_t line;
    uint16_t line2;
    uint8_t pad_line[2];
    int32_t generation;
    int32_t refnum; /* live blocks */
    int64_t bytes;     /* sum of the callers' lengths */
    int64_t blk_bytes; /* sum of the block sizes */
    int32_t extra;
    uint8_t pad_extra[4];
    struct imon_entry* free_prev;
    struct imon_entry* free_next;
    struct imon_entry* site_next;
    struct imon_entry* pool_next;
} imon_entry;

typedef struct imon_regsys {
    os_mutex2 mutex;
    uint16_t reg_max_num;
    uint8_t pad_max[6];
    int32_t* check_switch; /* the host's leak-check switch */
    int32_t switch_seen;   /* 0 or 1 */
    uint32_t free_len;
    imon_entry* free_first;
    imon_entry* free_last;
    imon_entry* entries;
    imon_hash site_hash; /* keyed by line */
    imon_hash pool_hash; /* keyed by pool */
} imon_regsys;

/* The process's file map and registry; NULL until created. */
extern imon_fmap* g_imon_fmap;
extern imon_regsys* g_regsys;
/* Generation of the registry: raised at every (re)initialisation. */
extern int32_t g_imon_magic;

/* The two creators replace (and free) a map or registry made before. */
int32_t imon_fmap_init(uint16_t capacity);
void imon_fmap_destroy(void);
/* The caller holds the registry's lock. */
uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap* fmap, const char* name);
void imon_fmap_print(void);
imon_fmap* imon_fmap_get(void);

imon_regsys* imon_regsys_init(void* context, int32_t* check_switch, uint16_t capacity);
int32_t imon_regsys_init_low(imon_regsys* regsys, uint16_t capacity);
void imon_regsys_destroy(void);
void imon_regsys_enter(imon_regsys* regsys);
void imon_regsys_leave(imon_regsys* regsys);
imon_regsys* imon_regsys_get(void);
void imon_regsys_print(imon_regsys* regsys);

/* Pool hooks 1, 2 and 4 (types of mem_pool.h): the registry handle is an
   imon_regsys, the leak record an imon_entry. */
void* imon_reg_it(void* regsys, mem2_pool* pool, const char* file, uint16_t line,
                  mem2_blk_hdr* header, uint64_t length, uint64_t blk_size, int32_t extra);
int32_t imon_unreg_it(void* regsys, void* entry, uint64_t length, uint64_t blk_size,
                      int32_t generation);
int32_t imon_unreg_mem_pool(void* regsys, mem2_pool* pool);

int32_t imon_leak_check(void* context);
int32_t imon_leak_check_low(void* context);
void imon_report_flag_set(void);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stddef.h>
static_assert(sizeof(imon_fitem) == 24);
static_assert(sizeof(imon_entry) == 80, "an entry is 80 bytes");
static_assert(offsetof(imon_entry, fno) == 8 && offsetof(imon_entry, line2) == 12);
static_assert(offsetof(imon_entry, generation) == 16 && offsetof(imon_entry, bytes) == 24);
static_assert(offsetof(imon_entry, extra) == 40 && offsetof(imon_entry, free_prev) == 48);
static_assert(offsetof(imon_entry, pool_next) == 72);
/* The pool layer reads an entry's generation through its leading fields. */
static_assert(offsetof(imon_entry, pool) == offsetof(mem2_leak_rec_head, pool));
static_assert(offsetof(imon_entry, fno) == offsetof(mem2_leak_rec_head, file_no));
static_assert(offsetof(imon_entry, line) == offsetof(mem2_leak_rec_head, line));
static_assert(offsetof(imon_entry, generation) == offsetof(mem2_leak_rec_head, generation));
#endif

#endif
