/* Asynchronous page I/O of the buffer pool: a fixed pool of request slots,
   a read queue and a write queue served by I/O threads that merge
   neighbouring page writes, the completion notice to the host, slow-request
   warnings, the page-write task records and the pause word g_io_stop.
   Without I/O threads every request runs at once in the caller's thread. */
#ifndef ZIZ_OS_FILE_AIO_H
#define ZIZ_OS_FILE_AIO_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/ini_para_no.h"
#include "os/event.h"
#include "os/file_base.h"
#include "os/io_stat.h"
#include "os/mutex.h"
#include "os/semaphore.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Request flags; other bits are carried unchanged to the hooks. */
#define OS_IO_READ 0x1u
#define OS_IO_WRITE 0x2u
#define OS_IO_SYNC 0x4u
#define OS_IO_NOTIFY 0x8u
#define OS_IO_PART_PAGE 0x20u

/* Request slots per I/O thread, and write-task records per I/O thread. */
#define OS_IO_SLOTS_PER_THREAD 64u
/* Cells of the share-file table. */
#define OS_IO_SHARE_TABLE_CELLS 1000u
/* Data bytes a write-task record holds. */
#define OS_IO_PWR_TASK_DATA_MAX 71u

/* Host parameters asked through hook slot 6. */
#define OS_IO_PARA_COPY INI_PARA_PAGE_CHKSUM_POLICY        /* 1: copy pages into aligned buffers */
#define OS_IO_PARA_TIMING1 INI_PARA_ENABLE_MONITOR      /* 1: time requests */
#define OS_IO_PARA_TIMING2 INI_PARA_IO_TIMEOUT      /* not 0: time requests */
#define OS_IO_PARA_TIMING3 INI_PARA_ZSC_SLOW_DEVICE_CHECK      /* 1: time requests */
#define OS_IO_PARA_SPLIT_MERGE INI_PARA_IO_MODE  /* 1: separate queues and merged writes */
#define OS_IO_PARA_PAUSE INI_PARA_ZSC_NODE        /* 2 or more: the pause protocol is active */

/* The host's page record: the byte offsets the library reads. */
#define OS_IO_PAGE_FRAME_OFF 32   /* pointer to the page frame */
#define OS_IO_PAGE_SPACE_OFF 56   /* u16, first number of the page's file */
#define OS_IO_PAGE_FILE_OFF 58    /* u16, second number of the page's file */
#define OS_IO_PAGE_NO_OFF 60      /* u32, page number within the file */
#define OS_IO_PAGE_OPTION_OFF 162 /* option byte for the page I/O */

static inline uint16_t os_io_page_space(const void* page)
{
    return os_rec_u16(page, OS_IO_PAGE_SPACE_OFF);
}
static inline uint16_t os_io_page_file(const void* page)
{
    return os_rec_u16(page, OS_IO_PAGE_FILE_OFF);
}
static inline uint32_t os_io_page_no(const void* page)
{
    return os_rec_u32(page, OS_IO_PAGE_NO_OFF);
}

/* One request slot. The fields up to discard are the system's; the ones
   after it keep the order of writes to one page (an older image is never
   written after a newer one). */
typedef struct os_io_req {
    uint32_t flags;
    os_file_handle handle;
    void* buffer;
    void* copy_buffer; /* this slot's own page-aligned page, or NULL */
    uint64_t offset;
    uint32_t length;
    uint8_t pad_length[4];
    void* page; /* the host's page record, or NULL */
    struct os_io_req* next;
    struct os_io_req* prev;
    int64_t submit_time;     /* microseconds; 0 = not timed */
    int64_t completion_time; /* microseconds */
    uint8_t discard;         /* 1: no completion notice, the slot is not reused */
    uint8_t order_state;     /* 0 none, 1 queued, 2 being written */
    uint8_t superseded;      /* a newer write of the same page replaced it */
    uint8_t stretch_low;     /* lowest request of one write of a merged run */
    uint8_t pad_order[4];
    struct os_io_req* order_next;
    struct os_io_req* order_prev;
} os_io_req;

/* Inserted at the first end, taken from the last end: first in, first out. */
typedef struct os_io_req_list {
    uint32_t count;
    uint8_t pad_count[4];
    os_io_req* last;
    os_io_req* first;
} os_io_req_list;

typedef struct os_io_queue {
    os_mutex2 mutex;
    os_cond cond;
    os_semaphore sema;
    os_io_req_list list;
} os_io_queue;

/* A page-write task record for the host. */
typedef struct os_io_pwr_task {
    uint16_t space;
    uint16_t file;
    uint32_t page_no;
    uint64_t value;
    uint8_t n;
    uint8_t data[OS_IO_PWR_TASK_DATA_MAX];
    struct os_io_pwr_task* next;
    struct os_io_pwr_task* prev;
} os_io_pwr_task;

typedef struct os_io_task_list {
    uint32_t count;
    uint8_t pad_count[4];
    os_io_pwr_task* last;
    os_io_pwr_task* first;
} os_io_task_list;

struct zq_hash_table;

/* The process-wide I/O system. */
typedef struct os_io_system {
    /* slots */
    os_io_req* slots;
    void* copy_block; /* as allocated; copy buffers are page-aligned within */
    uint32_t n_slots; /* 64 per I/O thread; 0 while the system is not started */
    uint32_t n_threads_per_queue;
    /* thread state */
    os_mutex2 thread_mutex;
    uint32_t stop;
    uint32_t n_exited;
    uint32_t n_total;
    uint32_t n_paused;
    os_event2 task_event; /* set when the pending task list becomes non-empty */
    /* free slots */
    os_mutex2 free_mutex; /* also the request-slot mutex of the page inspection */
    os_cond free_cond;
    os_semaphore free_sema;
    os_io_req_list free_list;
    os_iostat stat;
    uint32_t* slot_index; /* row t lists the slots t, t + N, t + 2N, ... */
    /* write tasks (under thread_mutex) */
    os_io_pwr_task* tasks;
    os_io_task_list task_free;
    os_io_task_list task_pending;
    os_io_queue read_queue;
    os_io_queue write_queue;
    /* share files */
    struct zq_hash_table* share_table;
    os_mutex2 share_mutex;
    void* share_con;         /* HDFS connection, NULL until connected */
    uint32_t share_counter;  /* next share-file handle */
    uint8_t pad_share[4];
    /* order of writes to one page (under order_mutex) */
    os_mutex2 order_mutex;
    pthread_cond_t order_cond;
    os_io_req* order_first;
} os_io_system;

extern os_io_system os_sys;
/* 0 running, 1 pause requested, 2 all I/O threads paused. */
extern volatile uint32_t g_io_stop;

int32_t os_file_read(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                     uint32_t length, uint32_t flags, void* page);
int32_t os_file_write(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                      uint32_t length, uint32_t flags, void* page);
int32_t os_io(void* context, os_file_handle handle, uint64_t offset, void* buffer,
              uint32_t length, uint32_t flags, void* page);
int32_t os_io_complete(void* context, os_io_req* request);
void os_io_collect_consecutive_page(os_io_queue* queue, os_io_req_list* out);
void os_io_merge_write(void* context, os_io_queue* queue, void* merge_buffer);
void os_io_fifo(void* context, os_io_queue* queue, void* work_buffer);
void* os_io_thread(void* queue);
void os_io_thread_sema(void* thread_record, void* unused, os_io_queue* queue);
int32_t os_io_thread_stop_if_necessary(void* context, uint32_t total);
int32_t os_file_sys_init(void* context);
void os_file_sys_destory(void);
os_io_system* os_sys_get(void);
/* NULL when no record is free or n is more than a record holds (other than
   0, which stores 4 bytes, and 0xFF, which stores none). */
os_io_pwr_task* os_io_pwr_task_gen(uint16_t space, uint16_t file, uint32_t page_no,
                                   uint64_t value, uint8_t n, const void* data);

/* For the page inspection: the slots, walked under os_io_slots_lock. The
   count is 0 while the system is not started or has no I/O threads. */
uint32_t os_io_slot_count(void);
os_io_req* os_io_slot_get(uint32_t index);
void os_io_slots_lock(void);
void os_io_slots_unlock(void);
/* Marks a request discarded; safe against the I/O thread that performs it. */
void os_io_req_discard_set(os_io_req* request);

ZQ_END_DECLS

#ifdef __cplusplus
/* Holds an os_mutex2 for a scope; shared by the I/O system and its
   statistics. */
namespace ziz_aio {
struct MutexGuard {
    os_mutex2* m;
    explicit MutexGuard(os_mutex2* mutex) : m(mutex) { os_mutex2_enter_inline(m); }
    ~MutexGuard() { os_mutex2_exit_inline(m); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
};
} // namespace ziz_aio

static_assert(offsetof(os_io_req, handle) == 4);
static_assert(offsetof(os_io_req, buffer) == 8);
static_assert(offsetof(os_io_req, offset) == 24);
static_assert(offsetof(os_io_req, length) == 32);
static_assert(offsetof(os_io_req, page) == 40);
static_assert(offsetof(os_io_req, next) == 48 && offsetof(os_io_req, prev) == 56);
static_assert(offsetof(os_io_req, submit_time) == 64);
static_assert(offsetof(os_io_req, completion_time) == 72);
static_assert(offsetof(os_io_req, discard) == 80);
static_assert(sizeof(os_io_req) == 104);
static_assert(sizeof(os_io_req_list) == 24);
static_assert(offsetof(os_io_pwr_task, value) == 8);
static_assert(offsetof(os_io_pwr_task, n) == 16);
static_assert(offsetof(os_io_pwr_task, data) == 17);
static_assert(offsetof(os_io_pwr_task, next) == 88);
static_assert(sizeof(os_io_pwr_task) == 104);
#endif

#endif
