/* Storage for very large, growing hash tables: the extensible table keeps
   its buckets in up to 64 segments and doubles by adding a segment as large
   as all earlier ones, so cells never move. The rehash helpers serve the
   other way of growing: a chained table of twice the size in fresh memory,
   with the old table's memory released once the owner has moved records. */
#ifndef ZIZ_COMMON_EXT_HASH_H
#define ZIZ_COMMON_EXT_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "common/hash_table.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DHASH_MAX_SEGMENTS 64u
#define DHASH_MIN_BUCKETS 100000u

/* Memory kinds of an extensible table. */
#define DHASH_MEM_POOL 0u
#define DHASH_MEM_HEAP 1u
#define DHASH_MEM_MEMOBJ 2u

/* Memory kinds of a rehash; any other value means pool memory. */
#define DHASH2_KIND_MEMOBJ 2
#define DHASH2_KIND_HEAP 3

typedef struct dhash {
    uint32_t total;    /* buckets in all segments in use */
    uint16_t depth;    /* log2 of total */
    uint16_t last_seg; /* index of the last segment in use */
    uint32_t bounds[DHASH_MAX_SEGMENTS + 2];
    zq_hash_cell** cell_ptrs[DHASH_MAX_SEGMENTS];
    zq_hash_cell* cells[DHASH_MAX_SEGMENTS];
    uint32_t mem_kind;
    uint32_t pad0;
    mem_heap* heap;
    rt_memobj* memobj;
    uint16_t allowed_ext;
    uint16_t pad1[3];
    uint32_t* aux; /* 2^(2k-1) + 1 words for k allowed extensions; kept for the owner */
    uint32_t word; /* cleared at creation; kept for the owner */
    uint32_t pad2;
} dhash;

dhash* dhash_create(mem_ctx* ctx, uint32_t count, uint32_t maximum);
dhash* dhash_create_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t count, uint32_t maximum);
dhash* dhash_create_in_memobj(mem_ctx* ctx, rt_memobj* obj, uint32_t count, uint32_t maximum);
void dhash_reset(dhash* table);

int32_t dhash_extend_low(mem_ctx* ctx, dhash* table);
int32_t dhash_extend_low_for_normal(mem_ctx* ctx, dhash* table);
int32_t dhash_extend_low_for_heap(mem_ctx* ctx, dhash* table);
int32_t dhash_extend_low_for_memobj(mem_ctx* ctx, dhash* table);

void dhash_table_free(mem_ctx* ctx, dhash* table);
void dhash_table_free_by_memobj(mem_ctx* ctx, dhash* table, rt_memobj* obj);

/* slot_a and slot_b hold the memory (memory object, region heap, or for
   pool memory the table itself) of the current and the new table in turn;
   *in_use becomes 1 when the new memory went into slot B, 2 for slot A.
   *n_cells holds the current cell count and receives the new one. */
zq_hash_table* dhash2_extend_low(mem_ctx* ctx, uint32_t* n_cells, void** slot_a, void** slot_b,
                                 int32_t kind, int32_t* in_use);
zq_hash_table* dhash2_extend_in_mem(mem_ctx* ctx, uint32_t* n_cells);
zq_hash_table* dhash2_extend_in_heap(mem_ctx* ctx, uint32_t* n_cells, void** slot_a,
                                     void** slot_b, int32_t* in_use);
zq_hash_table* dhash2_extend_in_memobj(mem_ctx* ctx, uint32_t* n_cells, void** slot_a,
                                       void** slot_b, int32_t* in_use);

void dhash2_clean_old_after_rehash(mem_ctx* ctx, void** slot_a, void** slot_b, int32_t in_use,
                                   int32_t kind);
void dhash2_clean_old_after_rehash_for_normal(mem_ctx* ctx, void** slot);
void dhash2_clean_old_after_rehash_for_heap(mem_ctx* ctx, void** slot);
void dhash2_clean_old_after_rehash_for_memobj(mem_ctx* ctx, void** slot);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(dhash, depth) == 4 && offsetof(dhash, last_seg) == 6);
static_assert(offsetof(dhash, bounds) == 8 && offsetof(dhash, cell_ptrs) == 272);
static_assert(offsetof(dhash, cells) == 784 && offsetof(dhash, mem_kind) == 1296);
static_assert(offsetof(dhash, heap) == 1304 && offsetof(dhash, memobj) == 1312);
static_assert(offsetof(dhash, allowed_ext) == 1320 && offsetof(dhash, aux) == 1328);
static_assert(offsetof(dhash, word) == 1336 && sizeof(dhash) == 1344);
#endif

#endif
