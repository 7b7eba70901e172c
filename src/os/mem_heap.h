/* Region heaps: memory is taken by bumping an offset in the newest block
   and given back only in bulk, after a saved mark or with the whole heap.
   Blocks come from the share pools, a memory object, caller memory or the
   host's buffer pages; with magic checking every allocation is framed by
   canaries. A process-wide registry can record every live heap. */
#ifndef ZIZ_OS_MEM_HEAP_H
#define ZIZ_OS_MEM_HEAP_H

#include <stdint.h>

#include "os/mem_pool.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct rt_memobj;
struct mem_heap_node;

/* A block header; the first block's header is also the heap record. */
typedef struct mem_heap {
    int32_t n_blocks;              /* heap */
    uint32_t pad0;
    struct mem_heap* first;        /* oldest block (heap) */
    struct mem_heap* current;      /* newest block, serving allocations (heap) */
    struct mem_heap* prev;         /* next older block */
    struct mem_heap* next;         /* next newer block */
    uint32_t len;                  /* block length, header included */
    uint32_t used;                 /* where the next allocation starts */
    uint32_t last;                 /* offset of the last frame (magic mode) */
    uint32_t start;                /* data start: 128 */
    uint8_t is_caller_buf;         /* supplied by the creator, never freed */
    uint8_t is_os;                 /* straight from os_malloc */
    uint8_t buf_page_allowed;      /* heap: growth may use buffer pages */
    uint8_t magic;                 /* allocations are framed by canaries */
    uint8_t is_bak;                /* served by the backup pool (heap: any block) */
    uint8_t is_extra;              /* lies in an extra pool extension (heap: any) */
    uint8_t zero_fill;
    uint8_t no_growth;
    uint8_t is_buf_page;           /* a host buffer page, freed through hook 9 */
    uint8_t pad1[7];
    struct rt_memobj* source;      /* NULL: the share pools */
    void* owner;                   /* host data charged through hook 6 */
    struct mem_heap_node* reg;     /* registry entry (heap) */
    void* check_word;              /* 0, or what mem2_xcode_read must answer */
    uint64_t total;                /* sum of block lengths (heap) */
    mem_ctx* ctx;                  /* creating context (heap) */
    void* jump;                    /* a jmp_buf of the heap's user, or NULL */
} mem_heap;

#define MEM_HEAP_HDR_SIZE 128u
#define MEM_HEAP_MAGIC 0x2D9507B3
/* The value longjmp carries when an allocation fails with a jump target. */
#define MEM_HEAP_OOM_JUMP (-503)
#define MEM_HEAP_MAX_USED 0xFFFFFBFEu
#define MEM_HEAP_GROW_MAX 67108864u
#define MEM_HEAP_N_BUCKETS 117u
#define MEM_HEAP_MAX_SPARES 1000u

/* A registry entry: 40 bytes. */
typedef struct mem_heap_node {
    const char* file;
    uint32_t line;
    uint32_t pad;
    mem_heap* heap;
    struct mem_heap_node* prev;
    struct mem_heap_node* next;
} mem_heap_node;

typedef struct mem_heap_bucket {
    os_mutex2 mutex;
    mem_heap_node* live;
    mem_heap_node* spare;
    uint32_t n_live;
    uint32_t n_spare;
} mem_heap_bucket;

typedef struct mem_heap_info {
    int32_t enabled;
    int32_t mutexes_made; /* the bucket mutexes exist */
    mem_heap_bucket buckets[MEM_HEAP_N_BUCKETS];
} mem_heap_info;

extern mem_heap_info g_heap_info;

mem_heap* mem_heap_create_low2(mem_ctx* ctx, void* owner, struct rt_memobj* source,
                               uint32_t first_size, void* caller_buf, const char* file,
                               uint32_t line, int32_t zero_fill, int32_t reg_flag);
mem_heap* mem_heap_create_low(mem_ctx* ctx, void* owner, struct rt_memobj* source,
                              uint32_t first_size, void* caller_buf, const char* file,
                              uint32_t line, int32_t zero_fill);
void* mem_heap_alloc_low(mem_ctx* ctx, mem_heap* heap, uint32_t length, uint32_t unused,
                         const char* file, uint32_t line);
char* mem_heap_strdup(mem_ctx* ctx, mem_heap* heap, const char* text);

/* A mark is the address of the current block's used position. */
void* mem_heap_get_heap_top(mem_heap* heap);
uint64_t mem_heap_free_heap_top(mem_ctx* ctx, mem_heap* heap, void* mark);
uint64_t mem_heap_empty(mem_ctx* ctx, mem_heap* heap);
void mem_heap_free(mem_ctx* ctx, mem_heap* heap);

int32_t mem_heap_is_in_heap(mem_heap* heap, const void* p);
uint32_t mem_heap_get_size(mem_heap* heap);
uint64_t mem_heap_get_size2(mem_heap* heap);
uint64_t mem_heap_get_used(mem_heap* heap);
int32_t mem_heap_mem_overflow(mem_heap* heap);
void* mem_heap_set_stmt(mem_ctx* ctx, mem_heap* heap, void* owner);

int32_t mem_heap_validate(mem_ctx* ctx, mem_heap* heap);
int32_t mem_heap_block_check(mem_heap* heap, int32_t unused);
int32_t mem_heap_check_magic(void* start, uint64_t length);
void* mem_heap_make_magic(mem_heap* heap, void* frame, uint32_t length);
void mem_heap_info_show(mem_heap* heap);

/* The block steps. */
mem_heap* mem_heap_add_block_low(mem_ctx* ctx, mem_heap* heap, uint64_t need);
mem_heap* mem_heap_block_create_low(mem_ctx* ctx, struct rt_memobj* source, uint64_t request,
                                    int32_t zero_fill, int32_t magic);
/* A block straight from os_malloc, marked so that it goes back with os_free. */
mem_heap* mem_heap_block_create_low_from_os(uint64_t request, int32_t zero_fill,
                                            int32_t magic);
void mem_heap_block_init_low(mem_heap* block, uint32_t length, struct rt_memobj* source,
                             int32_t zero_fill, int32_t magic);
void mem_heap_block_free(mem_ctx* ctx, mem_heap* heap, mem_heap* block);
uint64_t mem_heap_calc_block_size(uint64_t request);

/* The registry of live heaps. */
mem_heap_node* mem_heap_reg(mem_ctx* ctx, const char* file, uint32_t line, mem_heap* heap);
void mem_heap_unreg(mem_ctx* ctx, mem_heap* heap);
int32_t mem_heap_in_lst(mem_heap* heap);
int32_t mem_heap_lst_init(mem_ctx* ctx, int32_t flag);
int32_t mem_heap_lst_deinit(mem_ctx* ctx);
void mem_heap_info_reinit(mem_ctx* ctx);
void mem_heap_info_deinit(mem_ctx* ctx);
int32_t mem_heap_get_inited(mem_ctx* ctx);
/* Locks the bucket of key, or with key NULL the bucket given. */
void mem_heap_lst_enter(const void* key, uint32_t bucket);
void mem_heap_lst_exit(const void* key, uint32_t bucket);
/* Walk a bucket's live entries while holding its lock (mem_heap_lst_enter). */
mem_heap_node* mem_heap_list_get_first(uint32_t bucket, const char** file, uint32_t* line,
                                       mem_heap** heap);
mem_heap_node* mem_heap_list_get_next(mem_heap_node* node, const char** file, uint32_t* line,
                                      mem_heap** heap);
int32_t mem_heap_list_check(void);
int32_t mem_heap_mem_blk_check(mem_ctx* ctx, mem_heap* heap);
void heap_node_free(mem_ctx* ctx, mem_heap_node* node);
int32_t mem_heap_check(void);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(mem_heap) == 128, "a block header is 128 bytes");
static_assert(offsetof(mem_heap, len) == 40 && offsetof(mem_heap, start) == 52);
static_assert(offsetof(mem_heap, is_caller_buf) == 56 && offsetof(mem_heap, is_buf_page) == 64);
static_assert(offsetof(mem_heap, source) == 72 && offsetof(mem_heap, jump) == 120);
static_assert(sizeof(mem_heap_node) == 40, "a registry entry is 40 bytes");
#endif

#endif
