/*
 * Inspection of the asynchronous page-I/O system for the host's
 * diagnostics: the pages being written or under local I/O, the requests
 * that have waited too long, and a switch that simulates an I/O time-out by
 * discarding one request. The lists are a snapshot: the I/O threads go on.
 */
#ifndef ZIZ_OS_AIO_INSPECT_H
#define ZIZ_OS_AIO_INSPECT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Fields of the host's page record read here, besides the page's identity
   (the offsets the I/O system reads): the I/O state, changed by the host
   and the I/O threads without a lock, and the host's mark. */
#define OS_IO_PAGE_STATE_OFF 64 /* u32, read atomically */
#define OS_IO_PAGE_MARK_OFF 68  /* i16 */
#define OS_IO_PAGE_STATE_LOCAL_IO 4u
#define OS_IO_PAGE_STATE_WRITING 5u
/* Pages with this mark are left out of the page lists. */
#define OS_IO_PAGE_MARK_SKIP 3

/* Capacity a list grows to when the caller's array has none. */
#define OS_IO_PAGE_LIST_MIN 8u

/* One page whose request waited too long: the page's identity. */
typedef struct os_io_timeout_page {
    uint16_t space;
    uint16_t file;
    uint32_t page_no;
} os_io_timeout_page;

/* The page lists: *capacity goes in as the capacity of the caller's array
   and comes back as the number of entries. A full array is replaced by one
   of twice the capacity from os_malloc, which the caller frees with os_free;
   the caller's own array is never freed. Answers the array that holds the
   entries (the caller's when nothing was found). */
void** os_io_writing_page_get(uint32_t* capacity, void** pages);
void** os_local_io_page_get(uint32_t* capacity, void** pages);
/* 1 when a request slot refers to the page record, else 0. */
int32_t os_page_is_local_io(const void* page);
/* The number of request slots that hold a page record. */
uint32_t os_io_page_num_get(void);
/* Pages whose requests have waited at least min_age_us microseconds, and in
   *oldest_age the longest such wait (0 when none). A request that was not
   timed counts as just submitted. */
os_io_timeout_page* os_io_timeout_page_get(int64_t min_age_us, uint32_t* capacity,
                                           os_io_timeout_page* entries, int64_t* oldest_age);
/* Discards the first busy request that is not yet discarded: it completes
   without a notice and its slot is not reused. */
void os_io_timeout_simulation(void);

ZQ_END_DECLS

#endif
