/* The system's one chained hash table: a prime number of 16-byte cells, each
   heading a chain of the owner's own records linked through their own next
   fields. The table never allocates per entry; owners compute a key's cell
   with the common rule and link, walk and unlink records themselves. Also
   its small relatives: 48-byte cells, pointer and index arrays, a table
   combined with a chunked array and a spin lock, and conflict flags. */
#ifndef ZIZ_COMMON_HASH_TABLE_H
#define ZIZ_COMMON_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include <pthread.h>

#include "base/hash_rule.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The table with 48-byte cells. */
typedef struct zq_hash_cell2 {
    uint8_t bytes[48];
} zq_hash_cell2;

typedef struct zq_hash_table2 {
    uint32_t n_cells;
    uint32_t pad;
    zq_hash_cell2* cells;
} zq_hash_table2;

/* Pointer array (hash5) and index array (hash6). */
typedef struct zq_hash_arr5 {
    uint32_t count;
    uint32_t zero;
    void** elems;
} zq_hash_arr5;

typedef struct zq_hash_arr6 {
    uint32_t count;
    uint32_t zero;
    uint32_t* elems;
} zq_hash_arr6;

struct darr2;

/* A table with a chunked array and a spin lock for its owner. */
typedef struct zq_hash_table3 {
    zq_hash_table* table;
    int32_t count;
    uint32_t pad0;
    struct darr2* arr;
    pthread_spinlock_t lock;
    uint32_t pad1;
} zq_hash_table3;

/* Creators answer NULL for a count that gives no cell: a prime count
   beyond the rule's range (zq_hash_find_prime answers 0) or an exact 0
   where the table lives in a memory object or a region heap.
   hash_space_calc answers 0 bytes and 0 cells for such a count. */
uint64_t hash_space_calc(uint32_t n, uint32_t* n_cells);

zq_hash_table* zq_hash_create(mem_ctx* ctx, uint32_t n, const char* file, uint32_t line);
zq_hash_table* hash_create_from_os(uint32_t n);
zq_hash_table* hash_create_ex(uint32_t n, void* space);
zq_hash_table* hash_create_with_space(void* space, uint32_t count);
zq_hash_table* hash_create_with_space2(void* space, uint32_t n, uint64_t bytes);
zq_hash_table* hash_create_with_space_without_reset(void* space, uint32_t count);
zq_hash_table* hash_create_in_heap(mem_ctx* ctx, mem_heap* heap, uint32_t n);
zq_hash_table* hash_create_in_heap_without_prime(mem_ctx* ctx, mem_heap* heap, uint32_t count);
zq_hash_table* hash_create_in_memobj(mem_ctx* ctx, rt_memobj* obj, uint32_t n);
zq_hash_table* hash_create_in_memobj_ex(mem_ctx* ctx, rt_memobj* obj, uint32_t n,
                                        int32_t prime_flag);
zq_hash_table* hash_create_in_memobj_after_dhash(mem_ctx* ctx, rt_memobj* obj, uint32_t count);
zq_hash_table* hash_create_in_memobj_v2(mem_ctx* ctx, rt_memobj* obj, uint32_t n,
                                        uint32_t group_size);
zq_hash_table* hash_create_in_memobj_v2_without_prime(mem_ctx* ctx, rt_memobj* obj,
                                                      uint32_t count, uint32_t group_size);

void zq_hash_table_free(mem_ctx* ctx, zq_hash_table* table);
void hash_table_free_from_os(zq_hash_table* table);
void hash_table_free_low(mem_ctx* ctx, zq_hash_table* table, int32_t pool_flag);
void hash_table_free_by_memobj(mem_ctx* ctx, zq_hash_table* table, rt_memobj* obj);

void zq_hash_reset(zq_hash_table* table);
void hash_reset_v2(zq_hash_table* table);
void hash_reset_arrary_flag(zq_hash_table* table);

int32_t hash_cell_flag_get_first_nth(zq_hash_table* table);
int32_t hash_cell_get_valid_nth_ctl(zq_hash_table* table, uint32_t start);
void hash_get_flag_used_cells(zq_hash_table* table, uint32_t* n_groups, uint32_t* n_set);
void* hash_get_first_cell_v2(zq_hash_table* table);
void* hash_get_next_cell_v2(zq_hash_table* table);

zq_hash_table2* zq_hash_create2(mem_ctx* ctx, uint32_t n);
void zq_hash_table_free2(mem_ctx* ctx, zq_hash_table2* table);
void zq_hash_reset2(zq_hash_table2* table);

zq_hash_arr5* hash_create_in_memobj_with_hash5(mem_ctx* ctx, rt_memobj* obj, uint32_t count);
void hash_free5(mem_ctx* ctx, rt_memobj* obj, zq_hash_arr5* arr);
zq_hash_arr6* hash_create_in_memobj_with_hash6(mem_ctx* ctx, rt_memobj* obj, uint32_t count);
void hash_free6(mem_ctx* ctx, rt_memobj* obj, zq_hash_arr6* arr);

/* The table for n in pool memory beside a chunked array of elements. */
zq_hash_table3* hash_create3_ex(mem_ctx* ctx, rt_memobj* obj, uint32_t n, uint32_t per_chunk,
                                uint32_t elem_size, const char* file, uint32_t line);
void hash_free3(mem_ctx* ctx, zq_hash_table3* table);

uint8_t* hash_cell_conflict_flag_create(mem_ctx* ctx, rt_memobj* obj, uint32_t n);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(zq_hash_cell) == 16, "a cell is 16 bytes");
static_assert(sizeof(zq_hash_table) == ZQ_HASH_HDR_SIZE, "the header is 72 bytes");
static_assert(offsetof(zq_hash_table, cells) == 8 && offsetof(zq_hash_table, counter1) == 16);
static_assert(offsetof(zq_hash_table, itr_cell) == 32 && offsetof(zq_hash_table, itr_rec) == 40);
static_assert(offsetof(zq_hash_table, group_flags) == 48 && offsetof(zq_hash_table, n_groups) == 56);
static_assert(offsetof(zq_hash_table, group_shift) == 64 &&
              offsetof(zq_hash_table, group_bytes) == 68);
static_assert(sizeof(zq_hash_table2) == 16 && sizeof(zq_hash_cell2) == 48);
static_assert(sizeof(zq_hash_arr5) == 16 && sizeof(zq_hash_arr6) == 16);
static_assert(sizeof(zq_hash_table3) == 32, "the combined record is 32 bytes");
#endif

#endif
