/* Two helpers the host's execution engine keeps around column data: a
   pool that caches released column data in one list per storage class for
   reuse, and a registry that remembers the column data made for one owner
   so that all of it is released in one call. Nothing in the library calls
   them; the pool's mutex is for the host's own use. */
#ifndef ZIZ_BATCH_BDTA3_POOL_H
#define ZIZ_BATCH_BDTA3_POOL_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA_POOL_N_LISTS 12
#define BDTA_REGINFO_ARR_SIZE 512
/* Pool lists in their order. */
#define BDTA_POOL_INT 0
#define BDTA_POOL_INT64 1
#define BDTA_POOL_STR 2
#define BDTA_POOL_DEC 3
#define BDTA_POOL_FLOAT 4
#define BDTA_POOL_DOUBLE 5
#define BDTA_POOL_DATETIME 6
#define BDTA_POOL_IVYM 7
#define BDTA_POOL_IVDT 8
#define BDTA_POOL_BT_P 9
#define BDTA_POOL_MVCC 10
#define BDTA_POOL_ROWID 11

/* In the pool, older leads to the node that was first before this one;
   in the registry, to the previously registered node. */
typedef struct bdta_coldata_node {
    coldata* data;
    uint64_t zero;
    struct bdta_coldata_node* older;
    struct bdta_coldata_node* newer;
} bdta_coldata_node;

typedef struct bdta_coldata_list {
    uint32_t count;
    bdta_coldata_node* first;
    bdta_coldata_node* last;
} bdta_coldata_list;

typedef struct bdta_coldata_pool {
    rt_memobj* memobj;
    os_mutex2 mutex;
    uint32_t mutex_created;
    uint32_t sized;
    uint32_t n_spare;
    bdta_coldata_node* spare_first;
    bdta_coldata_node* spare_last;
    bdta_coldata_list lists[BDTA_POOL_N_LISTS];
} bdta_coldata_pool;

typedef struct bdta_reginfo {
    uint16_t n_arr;
    coldata* arr[BDTA_REGINFO_ARR_SIZE];
    uint32_t n_nodes;
    bdta_coldata_node* oldest;
    bdta_coldata_node* newest;
} bdta_reginfo;

/* The two fields of the host's owner record that the registry uses; the
   session context comes first. */
typedef struct bdta_reg_owner {
    void* session;
    rt_memobj* memobj;
} bdta_reg_owner;

int32_t bdta3_col_data_create(void* session, rt_memobj* memobj, bdta_reginfo* reg,
                              bdta_col* col, uint16_t type, uint32_t capacity);
int32_t bdta3_col_data_recreate(void* session, rt_memobj* memobj, bdta_reginfo* reg,
                                bdta_col* col, uint16_t type, uint32_t capacity);
bdta_coldata_pool* bdta3_coldata_pool_create(void* session, int32_t no_lock, uint32_t size_mb);
bdta_coldata_pool* bdta3_coldata_pool_create_low(void* session, void* owner, int32_t no_lock,
                                                 uint64_t size);
void bdta3_coldata_pool_free(void* session, bdta_coldata_pool* pool);
int32_t bdta3_coldata_dealloc_low(void* session, bdta_coldata_pool* pool, rt_memobj* memobj,
                                  coldata* data, uint32_t n_rows);
int32_t bdta3_coldata_dealloc(bdta_reg_owner* owner, coldata* data);
void bdta3_reginfo_free(bdta_reg_owner* owner, bdta_reginfo* reg);

ZQ_END_DECLS

#endif
