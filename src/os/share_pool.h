/* The process-wide side of the memory pools: the share pools that general
   allocations are spread over, the backup pool that catches what no other
   pool can serve, the list of all pools, size targets and the full test,
   records of pages a host protected inside a pool, and the host's settings. */
#ifndef ZIZ_OS_SHARE_POOL_H
#define ZIZ_OS_SHARE_POOL_H

#include <stdint.h>

#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct mem2_pool_lst {
    uint32_t count;
    uint32_t pad;
    mem2_pool* first;
    mem2_pool* last;
} mem2_pool_lst;

extern mem2_pool_lst g_mem2_pool_lst;
extern os_mutex2 g_mem2_sys_mutex;
extern int32_t g_mem2_pool_sys_inited;

extern mem2_pool** g_share_pools;
extern uint32_t g_n_share_pools;
extern mem2_pool* g_share_pool;
extern volatile uint32_t g_n_share_index;
extern mem2_pool* g_bak_pool;

extern int32_t g_mem2_magic_check;
extern uint64_t g_mem2_page_size;
extern uint64_t g_buf_page_size;
extern int32_t g_mem2_pool_clear_flag;
extern int32_t g_mem2_pool_extend_mode;

mem2_pool* mem2_share_pool_create_2(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                    uint64_t extend_mb, uint64_t target_mb, uint32_t count);
mem2_pool* mem2_share_pool_create(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                  uint64_t extend_mb, uint64_t target_mb);
mem2_pool* mem2_bak_pool_create(mem_ctx* ctx, uint64_t size_mb, int32_t unused,
                                uint64_t extend_mb, uint64_t target_mb);
int32_t mem2_share_bak_pools_destroy(mem_ctx* ctx);
mem2_pool* mem2_share_pool_get(mem_ctx* ctx, uint64_t length);

int32_t mem2_target_adjust(mem_ctx* ctx, mem2_pool* pool, uint64_t target);
int32_t mem2_target_adjust_ex(mem_ctx* ctx, mem2_pool* pool);
int32_t mem2_share_pools_target_adjust(mem_ctx* ctx, uint64_t total_target);
int32_t mem2_pool_is_full(mem_ctx* ctx, mem2_pool* pool, uint64_t length, uint64_t* out_length);
int32_t mem2_pool_is_share_pool(mem2_pool* pool);
int32_t mem2_share_pool_magic(void);
int32_t mem2_pool_reset_peak_size(mem_ctx* ctx);
mem2_pool_lst* mem2_pool_lst_get(mem_ctx* ctx);
void mem2_pool_lst_enter(mem_ctx* ctx);
void mem2_pool_lst_leave(mem_ctx* ctx);
void mem2_pool_print(mem2_pool* pool);
int32_t mem2_is_from_bak_pool(void* p);
uint64_t mem2_size_adjusted(uint64_t length);
void mem2_set_pool_extend_mode(int32_t flag);
void mem2_sess_max_mem_set(mem_ctx* ctx, int32_t unused, int32_t check_level,
                           uint64_t buf_page_size, int32_t clear_flag);
void mem2_set_g_buf_page(uint64_t size);
uint64_t mem2_phy_size_in_M(void);

int32_t mem2_mp_inc(mem2_pool* pool, mem2_mp_rec* rec);
int32_t mem2_mp_dec(mem2_pool* pool, mem2_mp_rec* rec);
int32_t mem2_pool_mp_clear(mem2_pool* pool);

/* Appends to and removes from the list of all pools (no-ops before the
   pool system is initialised). */
void mem2_pool_lst_add(mem2_pool* pool);
void mem2_pool_lst_remove(mem2_pool* pool);

ZQ_END_DECLS

#endif
