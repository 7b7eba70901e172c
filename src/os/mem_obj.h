/* The allocation interface the rest of the system sees: general allocation
   with the caller's source position (share pools, or the OS path with the
   pool block header when there are none), and memory objects, small
   handles that allocate from a region heap, a pool or both without their
   users knowing which. Also the stack of reusable pool objects. */
#ifndef ZIZ_OS_MEM_OBJ_H
#define ZIZ_OS_MEM_OBJ_H

#include <stdint.h>

#include "os/mem_heap.h"
#include "os/mem_pool.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef void* (*rt_memobj_alloc_fn)(mem_ctx* ctx, void* target, uint64_t length,
                                    const char* file, uint32_t line);
typedef void (*rt_memobj_free_fn)(mem_ctx* ctx, void* target, void* p);
typedef int32_t (*rt_memobj_overflow_fn)(void* target);

/* Kinds of memory object (rt_memobj_kind). */
#define RT_MEMOBJ_HEAP 0u
#define RT_MEMOBJ_HEAP_FAST 1u
#define RT_MEMOBJ_POOL 2u
#define RT_MEMOBJ_DUAL 3u

typedef struct rt_memobj {
    mem_heap* heap;               /* dual kind only */
    mem2_pool* pool;              /* dual kind only */
    rt_memobj_alloc_fn alloc;
    rt_memobj_free_fn free;       /* NULL for the heap kinds */
    rt_memobj_overflow_fn overflow;
    void* target;                 /* heap or pool; the object itself when dual */
    uint32_t kind;
    uint32_t pad;
} rt_memobj;

typedef struct rt_memobj_fun {
    rt_memobj_alloc_fn alloc;
    rt_memobj_free_fn free;
    rt_memobj_overflow_fn overflow;
} rt_memobj_fun;

extern const rt_memobj_fun global_rt_memobj_fun_arr[4];

/* The stack of reusable pool objects. */
typedef struct mem2_gsa {
    int32_t on;
    uint32_t pad;
    os_mutex2 mutex;
    uint32_t capacity;
    uint32_t count;
    rt_memobj** arr;
} mem2_gsa;

extern mem2_gsa g_mem2_gsa;

void* mem_malloc_ex(mem_ctx* ctx, uint64_t length, const char* file, uint32_t line);
void mem_free(mem_ctx* ctx, void* p);
void* mem_realloc_ex(mem_ctx* ctx, void* old, uint64_t new_len, uint64_t old_len,
                     const char* file, uint32_t line);
char* mem_strdup(mem_ctx* ctx, const char* text, const char* file, uint32_t line);
/* os_bytes may be NULL. */
int32_t mem_pool_size(mem_ctx* ctx, uint64_t* total, uint64_t* reserved, uint64_t* os_bytes,
                      uint64_t* ext_part);
int32_t mem_pools_free(mem_ctx* ctx);
int32_t mem_sys_get_status_low(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6,
                               void* a7, void* a8);
int32_t mem_pool_free(void);
int32_t mem_pool_create(void);
int32_t mem_pools_create(void);
int32_t mem_pool_mon_collect_node(void);
int32_t mem_pools_get(void);
int32_t mem_is_overflow(void);
int32_t mem_pool_enable_mem_mon(void);
int32_t mem_pool_in_mon(void);
int32_t mem_pool_exist(void);
void mem_pool_print_info(void);

/* The kinds' functions. */
void* rt_mem_heap_alloc(mem_ctx* ctx, void* heap, uint64_t length, const char* file,
                        uint32_t line);
void* rt_mem_heap_alloc_fast(mem_ctx* ctx, void* heap, uint64_t length, const char* file,
                             uint32_t line);
void* rt_mem2_pool_new(mem_ctx* ctx, void* pool, uint64_t length, const char* file,
                       uint32_t line);
void rt_mem2_pool_ref_dec(mem_ctx* ctx, void* pool, void* p);
void* rt_memobj_dual_alloc(mem_ctx* ctx, void* obj, uint64_t length, const char* file,
                           uint32_t line);
void rt_memobj_dual_free(mem_ctx* ctx, void* obj, void* p);
int32_t rt_memobj_dual_is_overflow(void* obj);

/* For the dual kind the target is the object itself; a target that is
   another dual object lends its heap and pool. */
void rt_memobj_init(rt_memobj* obj, uint32_t kind, void* target);
void rt_memobj_init_for_vm(rt_memobj* obj, uint32_t kind, void* target);
void rt_memobj_dual_init(rt_memobj* obj, mem_heap* heap, mem2_pool* pool);
rt_memobj* rt_memobj_create_ex(mem_ctx* ctx, uint32_t kind, void* target, const char* file,
                               uint32_t line);
rt_memobj* rt_memobj_heap_create_ex(mem_ctx* ctx, rt_memobj* source, uint32_t first_size,
                                    const char* file, uint32_t line);
rt_memobj* rt_memobj_heap_create_fast_ex(mem_ctx* ctx, void* owner, uint32_t first_size,
                                         void* caller_buf, int32_t zero_fill, const char* file,
                                         uint32_t line);
rt_memobj* rt_memobj_heap_create_fast_from_memp_ex(mem_ctx* ctx, rt_memobj* source,
                                                   uint32_t first_size, void* caller_buf,
                                                   int32_t zero_fill, const char* file,
                                                   uint32_t line, int32_t reg_flag);
rt_memobj* rt_memobj_mem2_pool_create_hard_target_low(
    mem_ctx* ctx, void* host_data, const char* name, uint64_t size, uint64_t extend_size,
    uint64_t target, int32_t thread_safe, int32_t reg_flag, void* caller_buf, int32_t hard_target,
    const char* file, uint32_t line);
rt_memobj* rt_memobj_mem2_pool_create_low(mem_ctx* ctx, void* host_data, const char* name,
                                          uint64_t size, uint64_t extend_size, uint64_t target,
                                          int32_t thread_safe, int32_t reg_flag,
                                          void* caller_buf, const char* file, uint32_t line);
rt_memobj* rt_memobj_vpool_create_ex(mem_ctx* ctx, void* host_data, uint64_t size,
                                     const char* file, uint32_t line, int32_t thread_safe);
void rt_memobj_destroy(mem_ctx* ctx, rt_memobj* obj);
void rt_memobj_clear(mem_ctx* ctx, rt_memobj* obj);
char* rt_memobj_strdup(mem_ctx* ctx, rt_memobj* obj, const char* text);
void* rt_memobj_set_stmt(mem_ctx* ctx, rt_memobj* obj, void* owner);
int32_t rt_memobj_has_enough_space(mem_ctx* ctx, rt_memobj* obj, uint64_t length,
                                   uint64_t* out_length);
void* rt_memobj_get_heap_top(rt_memobj* obj);
uint64_t rt_memobj_size_used(rt_memobj* obj);
uint64_t rt_memobj_current_size_used(rt_memobj* obj);
int32_t rt_memobj_is_zero_init(rt_memobj* obj);
int32_t rt_memobj_validate(mem_ctx* ctx, rt_memobj* obj);
void rt_memobj_heap_show(rt_memobj* obj);
int32_t rt_mem_is_heap(rt_memobj* obj);
mem_heap* rt_mem_get_heap(rt_memobj* obj);
int32_t rt_memobj_is_public(void);
int32_t rt_memobj_create_for_heap_top_low(void);

int32_t mem2_gsa_init(mem_ctx* ctx, uint32_t capacity);
int32_t mem2_gsa_deinit(mem_ctx* ctx);
rt_memobj* mem2_memobj_alloc_from_gsa(mem_ctx* ctx, void* owner);
int32_t mem2_memobj_free_to_gsa(mem_ctx* ctx, rt_memobj* obj);
/* The stack, and the pool system's initialised flag in *inited. */
mem2_gsa* mem2_gsa_sys_get(int32_t* inited);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(rt_memobj) == 56, "a memory object is 56 bytes");
static_assert(offsetof(rt_memobj, target) == 40 && offsetof(rt_memobj, kind) == 48);
#endif

#endif
