/* Guarded memory pools: a pool record with a first area and power-of-two
   extensions, carved by the two-level segregated fit allocator, with a
   56-byte header before every block that names its pool and carries a
   damage canary. Dedicated blocks, share pools and the backup pool catch
   what a pool cannot serve; the host watches through the pool hooks. */
#ifndef ZIZ_OS_MEM_POOL_H
#define ZIZ_OS_MEM_POOL_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

struct mem3_tlsf_control;

/* What the memory layer reads of the host's session settings. */
typedef struct mem_sess_settings {
    uint32_t mem_limit_mb;     /* 0 = no limit */
    uint32_t heap_check_level; /* above 1 turns region-heap canaries on */
    int32_t wait_report;       /* report waits for a pool lock */
    uint32_t pad;
} mem_sess_settings;

/* What the memory layer reads and writes of the host's session. */
typedef struct mem_sess {
    int64_t mem_used;  /* bytes charged to the session */
    uint8_t over_limit;
    uint8_t pad[7];
    const mem_sess_settings* settings;
} mem_sess;

/* The caller's context, first argument of every memory function; may be
   NULL. It is handed unchanged to the host hooks. */
typedef struct mem_ctx {
    mem_sess* session; /* NULL: memory is charged to no session */
    void* host;        /* the host's own record, never read here */
} mem_ctx;

/* The 56 bytes before every block of a pool or of the OS path. */
typedef struct mem2_blk_hdr {
    uint64_t blk_size;  /* pool: allocator usable size; OS: n + 60 */
    uint8_t dedicated;  /* only tenant of an extension of its own */
    uint8_t pad1[7];
    uint64_t key;       /* registration key of the memory it lies in */
    void* leak_rec;     /* answer of the leak-registration hook */
    struct mem2_pool* pool; /* NULL for an OS block */
    int32_t magic;      /* 0 when unchecked */
    int32_t leak_slot;  /* generation copied from the leak record */
    uint64_t n;         /* caller's length */
} mem2_blk_hdr;

/* The first 56 bytes of every extension. */
typedef struct mem2_ext_node {
    uint64_t length;
    uint8_t dedicated;
    uint8_t pad1[7];
    uint64_t key;
    struct mem2_ext_node* prev;
    struct mem2_ext_node* next;
    uint64_t zero[2];
} mem2_ext_node;

/* A record of a page that a host protected inside a pool. */
typedef struct mem2_mp_rec {
    void* page;   /* page-aligned address */
    int32_t slot; /* slot in the pool's table, -1 when not recorded */
    uint32_t pad;
} mem2_mp_rec;

#define MEM2_MP_MAX 10240

/* The pool record: 328 bytes, the first area follows it. */
typedef struct mem2_pool {
    uint8_t* buf;            /* first-area start */
    uint8_t* buf_org;        /* always NULL */
    uint8_t reg_flag;        /* register the pool's memory with the host */
    uint8_t caller_mem;      /* lives in memory its creator supplied */
    uint8_t leak_checked;
    uint8_t overflow;        /* served by the backup pool at least once */
    uint8_t global_share;
    uint8_t hard_target;
    uint8_t pad1[2];
    uint64_t org_size;
    uint64_t total_size;
    uint64_t reserved;
    uint64_t requested;
    uint64_t extend_size;
    uint64_t size_target;
    uint64_t area_total;
    uint32_t n_alloc;
    uint32_t n_free;
    uint32_t n_ext;          /* allocator extensions */
    uint32_t n_dedicated;
    uint64_t key;
    void* regsys;            /* registry handle from the creation hook */
    uint32_t extend_list_len;
    uint32_t pad2;
    mem2_ext_node* ext_first;
    mem2_ext_node* ext_last;
    uint64_t peak_size;
    struct mem3_tlsf_control* tlsf;
    struct mem2_pool* prev;
    struct mem2_pool* next;
    char name[33];
    uint8_t is_shared;
    uint8_t magic_checked;   /* 0 none, 1 canary, 2 canary and slack */
    uint8_t pad3[5];
    const char* file;
    uint32_t line;
    uint32_t pad4;
    void* host_data;         /* owner charged through the accounting hook */
    int32_t thread_id;
    uint32_t pad5;
    os_mutex2 mutex;
    mem_sess* session;
    uint32_t n_mp;
    uint32_t pad6;
    mem2_mp_rec** mp_arr;    /* MEM2_MP_MAX slots, allocated on first use */
    uint8_t extend_mode;     /* may grow beyond its size target */
    uint8_t pad7[7];
} mem2_pool;

/* The leading fields of a leak record; the registry's entries begin so. */
typedef struct mem2_leak_rec_head {
    void* pool;
    uint16_t file_no;
    uint16_t line;
    uint16_t line2;
    uint16_t pad;
    int32_t generation;
} mem2_leak_rec_head;

#define MEM2_BLK_HDR_SIZE 56
#define MEM2_PROTECT_SIZE 16
#define MEM2_POOL_SIZE 328
#define MEM2_MAGIC_BASE 0x786723
#define MEM2_MAX_LEN 0xFFFFFBFEu
#define MEM2_MIN_EXTEND 65536u

/* Where a protected block lies (mem2_from_flag_get). */
#define MEM2_FROM_FIRST 0
#define MEM2_FROM_EXTEND 1
#define MEM2_FROM_EXTRA 2
#define MEM2_FROM_OS 3

/* The pool layer's hooks in the order of mem2_dll_hook_init. */
typedef struct mem2_hook {
    mem2_hook_leak_reg_fn leak_reg;          /* 1 */
    mem2_hook_leak_unreg_fn leak_unreg;      /* 2 */
    mem2_hook_pool_create_fn pool_create;    /* 3 */
    mem2_hook_pool_remove_fn pool_remove;    /* 4 */
    mem2_hook_pools_free_fn pools_free;      /* 5 */
    mem2_hook_mem_account_fn mem_account;    /* 6 */
    void* value;                             /* 7 */
    mem2_hook_buf_page_get_fn buf_page_get;  /* 8 */
    mem2_hook_buf_page_free_fn buf_page_free; /* 9 */
    int32_t ivalue;                          /* 10 */
    void* host;                              /* 11 */
} mem2_hook;

extern mem2_hook g_mem2_hook;

typedef struct mem_hook {
    mem_hook_status_fn status;
    mem_hook_register_fn reg;
    mem_hook_deregister_fn dereg;
} mem_hook;

extern mem_hook global_mem_hook;

mem2_pool* mem2_pool_create_low(mem_ctx* ctx, void* host_data, const char* name, uint64_t size,
                                uint64_t extend_size, uint64_t target, int32_t thread_safe,
                                int32_t reg_flag, int32_t hard_target, void* caller_buf,
                                const char* file, uint32_t line);
int32_t mem2_pool_init(mem_ctx* ctx, mem2_pool* pool, uint64_t length, uint8_t* start,
                       int32_t thread_safe, void* regsys, uint64_t extend_size, uint64_t target,
                       int32_t unused, int32_t reg_flag, int32_t caller_mem, int32_t keep_mutex,
                       int32_t hard_target);

void* mem2_malloc_ex(mem_ctx* ctx, mem2_pool* pool, uint64_t n, int32_t unused, const char* file,
                     uint32_t line);
void* mem2_malloc_ex2(mem_ctx* ctx, mem2_pool* pool, uint64_t n, const char* file,
                      uint32_t line);
void* mem2_malloc_low(mem_ctx* ctx, mem2_pool* pool, uint64_t n, const char* file, uint32_t line,
                      int32_t extra);
int32_t mem2_free(mem_ctx* ctx, void* p);
int32_t mem2_free_without_protect(mem_ctx* ctx, void* blk);
void* mem2_realloc_ex(mem_ctx* ctx, mem2_pool* pool, void* old, uint64_t new_len,
                      uint64_t old_len, const char* file, uint32_t line);
int32_t mem2_pool_clear(mem_ctx* ctx, mem2_pool* pool);
int32_t mem2_pool_destroy(mem_ctx* ctx, mem2_pool* pool);

/* Growth; runs with the pool's lock held when the pool is thread-safe. */
int32_t mem2_extend_if_necessary(mem_ctx* ctx, mem2_pool* pool, uint64_t need);
int32_t mem2_put_extend_blk(mem_ctx* ctx, mem2_pool* pool, mem2_ext_node* node, uint64_t want,
                            uint64_t key, int32_t extra, int32_t account);
int32_t mem2_free_low(mem_ctx* ctx, mem2_pool* pool, mem2_blk_hdr* hdr, uint64_t blk_size);
/* Gives a wholly free allocator extension back to its source, uncharged
   from the pool, its session and its owner; under the pool's lock. */
void mem2_release_extend_blk(mem_ctx* ctx, mem2_pool* pool, mem2_ext_node* node);

void mem2_pool_set_check(mem2_pool* pool, int32_t leak_flag, int32_t level);
int32_t mem2_pool_leak_checked(mem2_pool* pool);
int32_t mem2_pool_magic_checked(mem2_pool* pool);
int32_t mem2_pool_is_shared(mem2_pool* pool);
int32_t mem2_pool_is_global_share(mem2_pool* pool);
int32_t mem2_pool_is_overflow(mem2_pool* pool);
int32_t mem2_pool_set_shared(mem_ctx* ctx, mem2_pool* pool);
uint64_t mem2_pool_size_get(mem2_pool* pool);
uint64_t mem2_pool_reserved_get(mem2_pool* pool);
const char* mem2_pool_get_name(mem2_pool* pool);
int32_t mem2_pool_extended(mem_ctx* ctx, mem2_pool* pool, uint64_t* total, uint32_t* count);
int32_t mem2_pool_set_regsys(mem_ctx* ctx, mem2_pool* pool, void* regsys);
int32_t mem2_pool_set_env(mem_ctx* ctx, mem2_pool* pool);
int32_t mem2_pool_reset_env(mem_ctx* ctx, mem2_pool* pool);
void mem2_pool_adjust_sess_mem_used(mem2_pool* pool, int64_t bytes);

int32_t mem2_from_flag_get(void* p, mem2_pool** pool);
int32_t mem2_check_first_addr(mem2_pool* pool, void* p);
mem2_blk_hdr* mem2_blk_get(void* p);
mem2_blk_hdr* mem2_blk_get_ex(void* blk);
void* mem2_protect(void* blk);
void* mem2_unprotect(void* p);

int32_t mem2_magic_leak_process(mem_ctx* ctx, mem2_pool* pool, void* regsys, int32_t level,
                                int32_t leak_flag, mem2_blk_hdr* hdr, uint64_t n,
                                const char* file, uint32_t line, int32_t extra);
int32_t mem2_magic_check2(mem_ctx* ctx, void* blk);
int32_t mem2_magic_check_ex(mem_ctx* ctx, void* p);
int32_t mem2_blk_xcode_check(mem_ctx* ctx, void* p);
int32_t mem2_xcode_process(mem_ctx* ctx, mem2_blk_hdr* hdr, uint8_t* slack, uint8_t* end,
                           int32_t mode);
void* mem2_xcode_read(void* blk);
int32_t mem2_blk_dump_to_tmp(mem2_blk_hdr* hdr);
uint64_t mem2_avaiable_size(void* p);

int32_t mem2_pool_rmda_mr_reg(mem2_pool* pool);
uint32_t mem2_pool_struct_size(void);

void mem2_pool_set_thread_id(mem2_pool* pool, int32_t id);
void vm_set_mem_pool_extend_mode2(mem2_pool* pool, int32_t mode);
int32_t mem2_pool_get_thread_id(mem2_pool* pool);
int32_t mem2_magic_check(mem_ctx* ctx, void* p);
int32_t mem2_protect_chk(void* p);
int32_t mem2_pool_protect_chk(mem2_pool* pool);
int32_t mem_blk_validate(void* p);
int32_t mem2_pool_validate(mem2_pool* pool);
int32_t mem2_pool_validate_low(mem2_pool* pool);
int32_t mem2_pool_validate_low2(mem2_pool* pool);

/* Lock and unlock as every pool step does (only when is_shared is set),
   with lazy registration of the pool's own block. */
void mem2_pool_enter(mem_ctx* ctx, mem2_pool* pool);
void mem2_pool_exit(mem2_pool* pool);

/* Test seam: the path of the damage dump; NULL restores the default. */
void mem2_set_dump_path(const char* path);

ZQ_END_DECLS

#ifdef __cplusplus
/* Append and unlink for the pool layer's two-way lists (extensions, the
   list of all pools): nodes with prev and next, a first, a last and a
   count. */
template <class Node, class Count>
inline void mem2_dlist_append(Node*& first, Node*& last, Count& count, Node* node)
{
    node->prev = last;
    node->next = nullptr;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    count++;
}

template <class Node, class Count>
inline void mem2_dlist_unlink(Node*& first, Node*& last, Count& count, Node* node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        last = node->prev;
    node->prev = node->next = nullptr;
    count--;
}
#endif

#endif
