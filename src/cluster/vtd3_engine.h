/* The parallel I/O engine over the ZCRV copies: one I/O thread and queue
   per copy index, pooled tasks shared by submitter and thread through two
   references, writes that need a majority (every copy for initialising
   writes), reads that vote per 512-byte sector, sector recovery, and the
   sector-level calls of the version-3 voting file. */
#ifndef ZIZ_CLUSTER_VTD3_ENGINE_H
#define ZIZ_CLUSTER_VTD3_ENGINE_H

#include <stdint.h>

#include "cluster/vtd_layout.h"
#include "os/event.h"
#include "os/file_base.h"
#include "os/mutex.h"
#include "os/semaphore.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Copy states. */
#define VTD3_ZCRV_OK 1
#define VTD3_ZCRV_UNUSED 2
#define VTD3_ZCRV_FAILED 3

/* I/O types. */
enum {
    VTD3_IO_NONE = 0,
    VTD3_IO_EXIT = 1,
    VTD3_IO_WRITE = 2,
    VTD3_IO_READ = 3,
    VTD3_IO_WRITE_LOW = 4,
    VTD3_IO_READ_LOW = 5,
    VTD3_IO_INIT = 6,
    VTD3_IO_READ_NO_CHECK = 7
};

#define VTD3_TSK_INLINE 65536u
#define VTD3_POOL_TASKS 160u
#define VTD3_NO_SLOT 0xFFFF
#define VTD3_VERSION ZCRV_HEAD_VERSION

typedef struct vtd3_io_obj {
    uint16_t pending;
    uint16_t idx;
    os_file_handle handle;
    os_file_handle spare;
    uint8_t state;
    char path[257];
    uint64_t offset;
} vtd3_io_obj;

typedef struct vtd3_io_tsk {
    uint8_t type;
    uint16_t idx;
    os_file_handle handle;
    uint64_t offset;
    uint8_t* data;
    void* ext;
    uint8_t inline_buf[VTD3_TSK_INLINE + 512];
    uint32_t length;
    uint32_t result; /* 2 pending, 1 success, 0 failure */
    uint32_t refs;
    os_event2 done;
    struct vtd3_io_tsk* prev;
    struct vtd3_io_tsk* next;
} vtd3_io_tsk;

typedef struct vtd3_tsk_list {
    uint32_t count;
    vtd3_io_tsk* first;
    vtd3_io_tsk* last;
} vtd3_tsk_list;

typedef struct vtd3_sys {
    int32_t opened;
    os_mutex2 sys_mutex;
    os_mutex2 pool_mutex;
    os_mutex2 queue_mutex[5];
    uint64_t write_counter;
    uint16_t n_copy;
    uint32_t generation;
    vtd3_io_obj objs[5];
    uint16_t n_group;
    os_semaphore sema[5];
    uint32_t busy[5];
    vtd3_tsk_list pool;
    vtd3_tsk_list queues[5];
    uint16_t own_group;
    uint16_t own_ep;
    uint32_t au_size;
    uint32_t version;
    os_event2 drained;
    int32_t live_threads;
    uint32_t timeout;
    int32_t minority;
    uint32_t check_cnt[5];
    uint32_t reserved[5];
    os_mutex2 link_mutex;
} vtd3_sys;

extern vtd3_sys g_vtd_sys;

const char* vtd3_zcrv_status_to_str(uint8_t state);
const char* vtd3_io_type_str_get(uint8_t type);

void vtd3_io_obj_init(vtd3_io_obj* obj);
void vtd3_io_obj_deinit(vtd3_io_obj* obj);
void vtd3_io_obj_info_set(vtd3_io_obj* obj, uint16_t pending, uint16_t idx, os_file_handle handle,
                          os_file_handle spare, uint8_t state, const char* path, uint64_t offset);
void vtd3_io_obj_copy(const vtd3_io_obj* from, vtd3_io_obj* to);

vtd3_io_tsk* vtd3_io_tsk_create(void);
void vtd3_io_tsk_free(vtd3_io_tsk* task);
void vtd3_pll_io_prepare(uint8_t type, uint32_t length, uint16_t* count, vtd3_io_tsk* tasks[5]);
void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk* task);
vtd3_io_tsk* vtd3_sys_io_tsk_check(uint16_t thread);
void vtd3_pll_io_finish(uint16_t idx, int32_t success);
void* vtd3_pll_io_thread(void* thread);
void vtd3_pll_io_exit(void);
int32_t vtd3_file_write_by_offset(os_file_handle handle, uint64_t offset, const void* buffer,
                                  uint32_t length);

int32_t vtd3_pll_write_exec(uint8_t type, uint64_t offset, const void* source, uint32_t length);
int32_t vtd3_pll_read_exec(uint8_t type, uint64_t offset, void* destination, uint32_t length,
                           int32_t dump, uint64_t versions[5]);
int32_t vtd3_pll_read_exec_ex(uint64_t offset, void* buffers[], uint32_t length, int32_t ok[],
                              uint16_t* count);
int32_t vtd3_pll_recover_exec(uint64_t offset, uint32_t length, void* buffer);
uint16_t vtd3_pll_read_get_most_ver_idx(uint16_t count, vtd3_io_tsk* tasks[], uint32_t sector,
                                        const uint8_t status[]);
uint16_t vtd3_pll_read_get_max_ver_idx(uint16_t count, vtd3_io_tsk* tasks[], uint32_t sector,
                                       const uint8_t status[]);

int32_t vtd3_read_buf_low(uint64_t offset, void* destination, uint32_t length, int32_t no_check,
                          int32_t dump, uint64_t versions[5]);
int32_t vtd3_read_buf(uint64_t offset, void* destination, uint32_t length);
int32_t vtd3_write_buf(uint64_t offset, void* source, uint32_t length, int32_t init,
                       uint64_t* version);

ZQ_END_DECLS

#ifdef __cplusplus
namespace vtd {
/* The choice of one sector among the copies' buffers (slot k's sector at
   sectors[k], null for a slot without a good one): the majority rule, the
   newest rule, and the fallback to the first good slot. */
uint16_t most_ver(uint16_t count, const uint8_t* const sectors[5]);
uint16_t max_ver(const uint8_t* const sectors[5]);
uint16_t first_good(const uint8_t* const sectors[5]);
/* The pool of tasks: created at open, destroyed at close. */
void pool_fill(void);
void pool_destroy(void);
/* True when the I/O thread of copy index k has been inside one I/O since a
   tick (given in since when asked) at least limit ms before now, and not
   ahead of it: the copy has hung that long. */
bool busy_past(uint16_t k, uint32_t now, uint32_t limit, uint32_t* since);
/* The I/O threads' own records: made before the threads start; the close
   frees those of the threads that ended. */
void lanes_open(void);
/* A removed copy that still has I/O pending (called under the sys mutex):
   its handles leave the slot, and the engine closes them once that I/O has
   come back. False when there is no room to keep them. */
bool retire(vtd3_io_obj* obj);
/* At close, once the threads have ended or been left behind: the handles
   of removed copies closed. */
void retired_close(void);
/* I/O threads that a close left inside a hung I/O and that have not come
   back from it yet. */
int32_t threads_left(void);
}  // namespace vtd
#endif

#endif
