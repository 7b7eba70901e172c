/*
 * The bottom of the memory stack: os_malloc and os_free over the process
 * heap. Every block carries an 8-byte prefix whose first byte says how it
 * was made, so one free releases every kind; checked blocks add guard
 * words and reservation accounting, and size classes can be counted.
 */
#ifndef ZIZ_OS_OS_MEMORY_H
#define ZIZ_OS_OS_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Kind bytes of the prefix. */
#define OS_MEM_KIND_PLAIN 0
#define OS_MEM_KIND_CHECKED 'E'
#define OS_MEM_KIND_HUGE 'H'

/* The process-wide memory record: 131 signed 64-bit words. */
typedef struct os_mem_info {
    int64_t limit;               /* reservation limit in bytes; 0 = none */
    int64_t reserved;            /* bytes of live checked and huge-page blocks */
    int64_t hugepage_threshold;  /* 0 when huge pages are unavailable */
    int64_t unused;
    int64_t alloc_count[64];     /* by size class */
    int64_t free_count[63];      /* by size class; no block reaches class 63 */
} os_mem_info;

extern os_mem_info global_os_mem_info;
/* Huge-page size in MiB found by the last probe; 1 at load. */
extern uint64_t os_mem_hugepage_size;

void* os_malloc(uint64_t length);
void* os_malloc_ex(uint64_t length, int32_t* flag);
void* os_malloc_ex2(uint64_t length);
/* The raw checked block of L bytes; answers its caller-visible part. */
void* os_malloc_with_chk(uint64_t length, int32_t* flag);
void os_free(void* p);
void os_free_with_chk(void* visible);
int32_t os_chk_without_free(void* p);

int32_t os_mem_reserve(uint64_t length);
void os_mem_release(uint64_t length);
int64_t os_mem_reserved_size(void);
int64_t os_mem_alloced(void);
int32_t os_mem_reserve_check(uint64_t length);
int32_t os_mem_is_overflow(void);
void os_mem_init(int32_t percent);
void os_mem_deinit(void);
void os_mem_info_ini(void);
os_mem_info* global_os_mem_info_get(void);
void os_mem_set_hugeage_threshold(uint64_t threshold);

ZQ_END_DECLS

#endif
