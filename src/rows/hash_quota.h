/* The process-wide budgets of hash joins and hash aggregations: operators
   book the megabytes of row storage and hash tables here before they
   allocate, do without when refused, and give them back when done. */
#ifndef ZIZ_ROWS_HASH_QUOTA_H
#define ZIZ_ROWS_HASH_QUOTA_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct hj_info {
    os_mutex2 mutex;
    double used;    /* megabytes of row storage (kind 0) */
    double used_ht; /* megabytes of hash tables (other kinds) */
    double limit;
} hj_info;

typedef struct hagr_info {
    os_mutex2 mutex;
    double used;
    double limit;
} hagr_info;

extern hj_info global_hj_info;
extern hagr_info global_hagr_info;

int32_t hc_init_hj_buf(uint32_t limit_mb);
int32_t hc_update_hj_buf(uint32_t limit_mb);
int32_t hc_destroy_hj_buf(void);
/* 1 when granted, 0 when refused; never waits. */
int32_t hc_alloc_global_hj_buf(int32_t kind, double mb);
void hc_free_global_hj_buf(int32_t kind, double mb);
int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t entries);
void hc_free_global_hj_buf_for_hash_table(uint32_t entries);
int32_t hc_alloc_global_hj_buf_for_hash_table5(uint32_t entries);
void hc_free_global_hj_buf_for_hash_table5(uint32_t entries);
void hc_get_global_hj_used_size(double* used, double* used_ht);
void hc_get_global_hj_info(uint32_t* limit_mb, uint32_t* used_mb);

int32_t hc_init_hagr_buf(uint32_t limit_mb);
int32_t hc_update_hagr_buf(uint32_t limit_mb);
int32_t hc_destroy_hagr_buf(void);
int32_t hc_alloc_global_hagr_buf(double mb);
void hc_free_global_hagr_buf(double mb);
int32_t hc_alloc_global_hagr_buf_for_hash_table6(uint32_t entries);
void hc_free_global_hagr_buf_for_hash_table6(uint32_t entries);
double hc_get_global_hagr_used_size(void);
void hc_get_global_hagr_info(uint32_t* limit_mb, uint32_t* used_mb);

ZQ_END_DECLS

#endif
