/* Statistics of the asynchronous page I/O: running totals of single-page and
   multi-page reads and writes, and two rings that keep the most recent
   requests of each direction, so that a host can show long-term and recent
   latency. The record lives inside the I/O system and follows its life. */
#ifndef ZIZ_OS_IO_STAT_H
#define ZIZ_OS_IO_STAT_H

#include <stddef.h>
#include <stdint.h>

#include "base/ini_para_no.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Ring entries when the host gives no size. */
#define OS_IOSTAT_DEFAULT_RING 1000u
/* Host parameter that sizes the rings. */
#define OS_IOSTAT_PARA_RING INI_PARA_ZSC_IOSPEED_RECENT_COUNT

typedef struct os_iostat_total {
    uint64_t requests;
    uint64_t pages;
    uint64_t usec;
} os_iostat_total;

typedef struct os_iostat_entry {
    uint64_t valid; /* 1 once written */
    uint64_t pages;
    uint64_t usec;
} os_iostat_entry;

typedef struct os_iostat {
    os_mutex2 mutex; /* guards everything below */
    os_iostat_total single_read;
    os_iostat_total single_write;
    os_iostat_total multi_read;
    os_iostat_total multi_write;
    uint32_t ring_size;
    uint32_t read_index;  /* read entries written so far */
    uint32_t write_index; /* write entries written so far */
    uint8_t pad_index[4];
    os_iostat_entry* read_ring;
    os_iostat_entry* write_ring; /* directly after the read ring, same block */
} os_iostat;

struct os_io_req;

/* The record of the I/O system (inside os_sys). */
os_iostat* os_iostat_get_record(void);

void os_iostat_init(void* context);
void os_iostat_deinit(void);
/* 1, or 0 when no memory (the old rings stay). */
int32_t os_iostat_set_recent_count(uint32_t n);
void os_iostat_record(struct os_io_req* request);
/* The run's lowest request, whose length is already the run's total. */
void os_iostat_record_merge(struct os_io_req* lowest);
/* Reads: requests, pages, microseconds of all reads; then the sums of
   valid, pages and microseconds over the filled read-ring entries. */
void os_iostat_get(uint64_t* requests, uint64_t* pages, uint64_t* usec, uint64_t* ring_valid,
                   uint64_t* ring_pages, uint64_t* ring_usec);
/* Copies the whole record, under its lock, into buffer (sizeof(os_iostat)). */
void os_iostat_get_ex(void* buffer);
/* Zeroes the four totals; rings and indices stay. */
void os_iostat_clear(void);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(os_iostat, single_read) == 56);
static_assert(offsetof(os_iostat, multi_write) == 128);
static_assert(offsetof(os_iostat, ring_size) == 152);
static_assert(offsetof(os_iostat, read_ring) == 168);
static_assert(sizeof(os_iostat) == 184);
static_assert(sizeof(os_iostat_entry) == 24);
#endif

#endif
