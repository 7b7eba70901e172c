/*
 * The client library's memory and mutex manager: every client allocation
 * and mutex passes through it with the caller's source file and line. With
 * tracking on it keeps a registry of live blocks and mutexes and writes
 * what is still live to a leak file at shut-down; off, it is a thin wrapper.
 */
#ifndef ZIZ_CLIENT_MEM_MGMT_H
#define ZIZ_CLIENT_MEM_MGMT_H

#include <stddef.h>
#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DI_MGMT_NAME_SIZE 260
#define DI_MGMT_BUCKET_COUNT 256
/* Entries a bucket array starts with and grows by. */
#define DI_MGMT_BUCKET_STEP 256
/* Size recorded for a mutex. */
#define DI_MGMT_MUTEX_SIZE (-1)

/* One registered block or mutex; address 0 marks a free entry. A source
   path longer than 259 characters keeps its last 259. */
typedef struct di_mgmt_entry {
    void* address;
    int64_t size;
    char file[DI_MGMT_NAME_SIZE];
    int32_t line; /* -1 in a cleared entry */
} di_mgmt_entry;

typedef struct di_mgmt_bucket {
    uint32_t capacity;
    uint8_t pad_4[4];
    di_mgmt_entry* entries;
} di_mgmt_bucket;

typedef struct di_mem_mgmt {
    int32_t tracking; /* 1 on, 0 off */
    char leak_file[DI_MGMT_NAME_SIZE];
    di_mgmt_bucket buckets[DI_MGMT_BUCKET_COUNT];
} di_mem_mgmt;

/* The library's one manager, tracking off from load on. */
extern di_mem_mgmt zpi_mem_mgmt;

/* Name of the leak file that start-up gives the manager. */
#define DI_LEAK_FILE_NAME "zpi_leak.log"

/* Any non-zero flag switches tracking on. The manager must be zeroed (as a
   static record is) or have been initialised before. A leak-file name of
   DI_MGMT_NAME_SIZE characters or more is not kept: no leak file is written. */
void di_mem_init(int32_t tracking, di_mem_mgmt* mgmt, const char* leak_file);
/* With tracking on: writes the leak file (mode 0600, never through a
   symbolic link), frees the registry and switches tracking off. */
void di_mem_deinit(di_mem_mgmt* mgmt);

/* NULL for a size of 2^63 or more and when the heap is exhausted. */
void* di_malloc(di_mem_mgmt* mgmt, uint64_t size, const char* file, int32_t line);
void di_free(di_mem_mgmt* mgmt, void* block);

void di_create_mutex(di_mem_mgmt* mgmt, os_mutex2* mutex, const char* file, int32_t line);
void di_free_mutex(di_mem_mgmt* mgmt, os_mutex2* mutex);
/* 1, or 0 with the reason in err (at most err_size bytes, NUL included). */
int32_t di_create_shared_mutex(di_mem_mgmt* mgmt, os_shared_mutex* mutex, char* err,
                               size_t err_size, const char* file, int32_t line);
void di_free_shared_mutex(di_mem_mgmt* mgmt, os_shared_mutex* mutex);

/* Atomic add and subtract of 1 with a full barrier; the new value. */
uint32_t di_interlock_inc(volatile uint32_t* word);
uint32_t di_interlock_dec(volatile uint32_t* word);

/* The registry steps, each under the manager's lock; nothing happens while
   tracking is off. A registry allocation that fails drops tracking. */
void di_add_to_mgmt(di_mem_mgmt* mgmt, void* address, int64_t size, const char* file,
                    int32_t line);
void di_remove_from_mgmt(di_mem_mgmt* mgmt, void* address);

ZQ_END_DECLS

#endif
