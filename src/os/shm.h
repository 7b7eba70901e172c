/* Shared-memory segments of cooperating server processes: the zqshm2 layout
   (header, hash table, 64-byte extents) and the zqshm3 layout (header, hash
   table, event array, optional stripe mutexes, 64-byte AU entries), each
   with a process-local descriptor, a current segment per process and a lock
   chosen at start-up (System V semaphore, robust mutex or stripe array). */
#ifndef ZIZ_OS_SHM_H
#define ZIZ_OS_SHM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "base/hash_rule.h"
#include "os/mutex.h"
#include "os/semaphore.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZQSHM_HDR_SIZE 4096
#define ZQSHM_HASH_HDR_SIZE 72
#define ZQSHM_HASH_CELL_SIZE 16
#define ZQSHM_ENTRY_SIZE 64
/* Entries that must fit after the extent or AU offset. */
#define ZQSHM_MIN_ENTRIES 10000
#define ZQSHM3_EVENT_AREA_SIZE 107528
#define ZQSHM3_EVENT_SECOND_OFFSET 1024
#define ZQSHM3_MUTEX_COUNT 101
#define ZQSHM3_MUTEX_AREA_SIZE 5664
/* zqshm3_attach's flag value that asks for the stripe mutex array. */
#define ZQSHM3_WITH_MUTEX_ARR 2
/* zqshm3_mutex_enter's first number that takes every stripe. */
#define ZQSHM3_ALL_STRIPES (-1)

#define ZQSHM_ERR_OUT_OF_MEMORY (-503)
#define ZQSHM_ERR_OPEN (-4546)
#define ZQSHM_ERR_CREATE (-9728)

/* Attach mode of the creator, which writes the header. */
#define ZQSHM_MODE_CREATOR 1

/* The first 4,096 bytes of a segment; fields are read and written at their
   offsets through the accessors, never through a structure overlay. */
typedef struct zqshm2_hdr {
    uint8_t bytes[ZQSHM_HDR_SIZE];
} zqshm2_hdr;

typedef struct zqshm3_hdr {
    uint8_t bytes[ZQSHM_HDR_SIZE];
} zqshm3_hdr;

typedef struct zqshm2_desc {
    uint8_t* addr;
    uint64_t base;
    uint64_t size;
    uint32_t hash_tab_offset;
    uint32_t hash_tab_size;
    uint32_t extent_arr_offset;
    uint32_t extent_arr_size;
    uint32_t key;
    uint8_t pad_key[4];
    int64_t id;
    uint64_t group_version;
    uint8_t* extent_arr;
    zq_hash_table* hash_tab;
    zq_hash_table hash_tab_copy;
} zqshm2_desc;

typedef struct zqshm3_desc {
    uint8_t* addr;
    uint64_t base;
    uint64_t size;
    uint32_t hash_tab_offset;
    uint32_t hash_tab_size;
    uint32_t event_arr_offset;
    uint32_t mutex_arr_offset;
    uint32_t au_arr_offset;
    uint32_t au_arr_size;
    uint32_t key;
    uint8_t pad_key[4];
    int64_t id;
    uint64_t group_version;
    uint8_t* event_arr;
    uint8_t* event_arr2;
    os_mutex2* mutex_arr;
    uint8_t* au_arr;
    zq_hash_table* hash_tab;
    zq_hash_table hash_tab_copy;
} zqshm3_desc;

/* The process-wide cell of a layout; current is null until a segment is
   created or opened. */
typedef struct zqshm2_sys {
    zqshm2_desc* current;
} zqshm2_sys;

typedef struct zqshm3_sys {
    zqshm3_desc* current;
} zqshm3_sys;

extern zqshm2_sys* global_shm2_sys;
extern zqshm3_sys* global_shm3_sys;

int32_t zqshm2_sys_init(void);
int32_t zqshm2_sys_deinit(int32_t remove_flag);
int32_t zqshm3_sys_init(void);
int32_t zqshm3_sys_deinit(int32_t remove_flag);

/* Creation is exclusive: an existing segment of the key is refused. */
int32_t zqshm2_create(zqshm2_desc* desc, uint32_t key, uint64_t size, uint32_t hash_cells,
                      int32_t unused, int32_t* err);
int32_t zqshm3_create(zqshm3_desc* desc, uint32_t key, uint64_t size, uint32_t hash_cells,
                      int32_t unused, int32_t* err);
/* Opens an existing segment only. */
int32_t zqshm2_open(zqshm2_desc* desc, uint32_t key, uint64_t size, int32_t* err);
int32_t zqshm3_open(zqshm3_desc* desc, uint32_t key, uint64_t size, int32_t* err);
/* Refuses (-4546) a segment created by another user. */
int32_t zqshm2_attach(zqshm2_desc* desc, int32_t unused, int32_t mode);
int32_t zqshm3_attach(zqshm3_desc* desc, int32_t unused, int32_t mode, int32_t mutex_flag);
int32_t zqshm2_detach(zqshm2_desc* desc);
int32_t zqshm3_detach(zqshm3_desc* desc);
int32_t zqshm2_remove(zqshm2_desc* desc);
int32_t zqshm3_remove(zqshm3_desc* desc);

/* Lays out the descriptor over its attached segment; mode 1 writes the
   header, any other reads it. */
int32_t zqshm2_set(zqshm2_desc* desc, int32_t mode);
int32_t zqshm3_set(zqshm3_desc* desc, int32_t mode, int32_t with_mutex_arr);

void zqshm2_init_hdr_info(zqshm2_hdr* hdr, uint64_t id, uint64_t size, uint32_t key,
                          uint32_t hash_tab_offset, uint32_t hash_tab_size,
                          uint32_t extent_arr_offset, uint32_t extent_arr_size);
void zqshm3_init_hdr_info(zqshm3_hdr* hdr, uint64_t id, uint64_t size, uint32_t key,
                          uint32_t hash_tab_offset, uint32_t hash_tab_size,
                          uint32_t event_arr_offset, uint32_t mutex_arr_offset,
                          uint32_t au_arr_offset, uint32_t au_arr_size);
void zqshm2_get_hdr_info(zqshm2_desc* desc);
void zqshm3_get_hdr_info(zqshm3_desc* desc);

void zqshm2_set_hdr_size(zqshm2_hdr* hdr, uint64_t value);
uint64_t zqshm2_get_hdr_size(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_id(zqshm2_hdr* hdr, uint64_t value);
uint64_t zqshm2_get_hdr_id(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_key(zqshm2_hdr* hdr, uint32_t value);
uint32_t zqshm2_get_hdr_key(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_hash_tab_offset(zqshm2_hdr* hdr, uint32_t value);
uint32_t zqshm2_get_hdr_hash_tab_offset(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_hash_tab_size(zqshm2_hdr* hdr, uint32_t value);
uint32_t zqshm2_get_hdr_hash_tab_size(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_extent_arr_offset(zqshm2_hdr* hdr, uint32_t value);
uint32_t zqshm2_get_hdr_extent_arr_offset(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_extent_arr_size(zqshm2_hdr* hdr, uint32_t value);
uint32_t zqshm2_get_hdr_extent_arr_size(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_base(zqshm2_hdr* hdr, uint64_t value);
uint64_t zqshm2_get_hdr_base(const zqshm2_hdr* hdr);
void zqshm2_set_hdr_group_version(zqshm2_hdr* hdr, uint64_t value);
uint64_t zqshm2_get_hdr_group_version(const zqshm2_hdr* hdr);

void zqshm3_set_hdr_size(zqshm3_hdr* hdr, uint64_t value);
uint64_t zqshm3_get_hdr_size(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_id(zqshm3_hdr* hdr, uint64_t value);
uint64_t zqshm3_get_hdr_id(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_key(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_key(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_hash_tab_offset(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_hash_tab_offset(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_hash_tab_size(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_hash_tab_size(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_au_arr_offset(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_au_arr_offset(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_au_arr_size(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_au_arr_size(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_base(zqshm3_hdr* hdr, uint64_t value);
uint64_t zqshm3_get_hdr_base(const zqshm3_hdr* hdr);
void zqshm3_set_hdr_group_version(zqshm3_hdr* hdr, uint64_t value);
uint64_t zqshm3_get_hdr_group_version(const zqshm3_hdr* hdr);
void zqshm3_set_event_arr_offset(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_event_arr_offset(const zqshm3_hdr* hdr);
void zqshm3_set_mutex_arr_offset(zqshm3_hdr* hdr, uint32_t value);
uint32_t zqshm3_get_hdr_mutex_arr_offset(const zqshm3_hdr* hdr);

/* Group version of the current segment's descriptor (0 without one). */
uint64_t zqshm2_get_group_version(void);
void zqshm2_inc_group_version(void);
uint64_t zqshm3_get_group_version(void);
void zqshm3_inc_group_version(void);

uint32_t zqshm2_sema_key_get(const char* name, uint32_t n);
uint32_t zqshm3_sema_key_get(const char* name, uint32_t n);

/* AU flag word: bits 0, 1 and 2 into three bytes; answers the low byte. */
uint8_t shm3_au_flag_decode(uint32_t flags, uint8_t* flag0, uint8_t* flag1, uint8_t* flag2);

/* Lock kinds. */
#define ZQSHM_LOCK_SEMA 0
#define ZQSHM_LOCK_ROBUST 1
#define ZQSHM_LOCK_MUTEX_ARR 2

void zqshm2_ipc_control_fun_set(int32_t flag);
void zqshm3_ipc_control_fun_set(int32_t type, os_sema2* record, os_mutex2* mutex_arr);

/* Create and open answer 1 on success and 0 with the code set. */
int32_t zqshm2_mutex_create(os_sema2* record, const char* name, uint32_t n, int32_t* code);
int32_t zqshm2_mutex_open(os_sema2* record, const char* name, uint32_t n, int32_t* code);
int32_t zqshm2_mutex_free(os_sema2* record);
void zqshm2_mutex_enter(os_sema2* record);
void zqshm2_mutex_exit(os_sema2* record);

/* Absent (answer 0, nothing done) while the stripe array is the lock. */
int32_t zqshm3_mutex_create(os_sema2* record, const char* name, uint32_t n, int32_t* code);
int32_t zqshm3_mutex_open(os_sema2* record, const char* name, uint32_t n, int32_t* code);
int32_t zqshm3_mutex_free(os_sema2* record);
void zqshm3_mutex_enter(int32_t a, uint32_t b);
void zqshm3_mutex_exit(int32_t a, uint32_t b);
/* The stripe of (a, b) in the mutex array. */
uint32_t zqshm3_mutex_stripe(int32_t a, uint32_t b);

ZQ_END_DECLS

#endif
