/* The process-wide sort work-buffer quota: the batch sorts book the
   megabytes of their large scratch arrays here before allocating them, give
   up their fast path when refused and return the megabytes when done. */
#ifndef ZIZ_ROWS_SORT_QUOTA_H
#define ZIZ_ROWS_SORT_QUOTA_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct sort_info {
    os_mutex2 mutex; /* guards used and limit */
    double used;     /* megabytes granted and not yet returned */
    double limit;    /* megabytes that may be granted at one time */
} sort_info;

extern sort_info global_sort_info;

int32_t sort_init_global_sort_buf(uint32_t limit_mb);
int32_t sort_update_global_sort_buf(uint32_t limit_mb);
int32_t sort_deinit_global_sort_buf(void);
/* 1 when granted, 0 when refused; never waits. */
int32_t sort_alloc_global_sort_buf(double mb);
void sort_free_global_sort_buf(double mb);
double sort_get_global_sort_buf_free_size(void);
void sort_get_global_sort_buf_used_info(uint32_t* limit_mb, uint32_t* used_mb);

ZQ_END_DECLS

#endif
