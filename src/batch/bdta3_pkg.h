/* Readers of the packed batch block: a 15-byte header, then the payload in
   the plain layout (two-byte type codes, per column an all-present word,
   null flags and values) or the adaptive one (one-byte codes, column flags,
   null bits and the constant, sequence and offset forms), optionally one
   zlib stream. The first block of an answer makes a batch; every further
   block is appended to it. */
#ifndef ZIZ_BATCH_BDTA3_PKG_H
#define ZIZ_BATCH_BDTA3_PKG_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA_PKG_HDR_LEN 15
#define BDTA_PKG_COMPRESSED 0x01
#define BDTA_PKG_ADAPTIVE 0x02

#define BDTA_COLF_ALL_PRESENT 0x01
#define BDTA_COLF_NULL_BITS 0x02
#define BDTA_OPT_PLAIN 0
#define BDTA_OPT_CONST 1
#define BDTA_OPT_SEQ 2
#define BDTA_OPT_OFFSET 3

/* Rows a batch can hold: row positions are 16-bit. */
#define BDTA_MAX_ROWS 65535u
/* Largest uncompressed payload: the message limit. */
#define BDTA_PKG_MAX_ORG_LEN 0x1FFFFF80u
/* Type codes read without an allocation. */
#define BDTA_LOCAL_TYPES 100

#define BDTA_ERR_INVALID_MSG (-6006)
#define BDTA_ERR_INTERNAL (-543)
#define BDTA_ERR_PARAM (-838)
#define BDTA_ERR_SIZE_MISMATCH (-9505)
#define BDTA_ERR_FLDS_MISMATCH (-9523)

/* The caller's holder of a reusable inflate buffer (and of the adaptive
   packer's learning); created all zero, its buffer freed by the caller to
   the same memory object. */
typedef struct bdta_pkg_buf {
    uint16_t calls;
    uint8_t ratio;
    uint8_t mode;
    uint32_t capacity;
    uint8_t* buf;
    uint8_t* col_bitmap;
} bdta_pkg_buf;

bdta* bdta3_unpack_low(void* session, rt_memobj* memobj, const uint8_t* block, uint32_t max_rows,
                       uint32_t ex, int32_t* code);
int32_t bdta3_unpack_with_bdta_low(void* session, rt_memobj* memobj, bdta* batch,
                                   const uint8_t* block, uint32_t start, void* ignored,
                                   uint32_t capacity, uint32_t ex);
bdta* bdta3_unpack(void* session, rt_memobj* memobj, const uint8_t* block, uint32_t max_rows,
                   int32_t* code, bdta_pkg_buf* holder);
int32_t bdta3_unpack_with_bdta(void* session, rt_memobj* memobj, bdta* batch,
                               const uint8_t* block, uint32_t start, void* ignored,
                               uint32_t capacity, bdta_pkg_buf* holder);
int32_t bdta3_unpack_with_bdta_auto_mode(void* session, rt_memobj* memobj, bdta* batch,
                                         const uint8_t* block, uint32_t start, void* ignored,
                                         uint32_t capacity, bdta_pkg_buf* holder);

/* Column readers over a payload the caller knows to be whole; the block
   readers run their bounded forms. offset is read and advanced. */
int32_t bdta3_unpack_col(void* session, rt_memobj* memobj, bdta* batch, uint16_t col_no,
                         uint32_t first, uint32_t n, const uint8_t* payload, uint32_t* offset,
                         uint32_t ex);

#define BDTA3_DECLARE_READER(name)                                                              \
    int32_t bdta3_unpack_col_##name(void* session, rt_memobj* memobj, bdta_col* col,            \
                                    uint32_t first, uint32_t n, const uint8_t* payload,         \
                                    uint32_t* offset);
BDTA3_DECLARE_READER(int)
BDTA3_DECLARE_READER(int64)
BDTA3_DECLARE_READER(float)
BDTA3_DECLARE_READER(double)
BDTA3_DECLARE_READER(ptr)
BDTA3_DECLARE_READER(ivym)
BDTA3_DECLARE_READER(ivdt)
BDTA3_DECLARE_READER(ivdt_ex)
BDTA3_DECLARE_READER(mvcc)
BDTA3_DECLARE_READER(rowid)
BDTA3_DECLARE_READER(xdec)
BDTA3_DECLARE_READER(xdec_ex)
BDTA3_DECLARE_READER(str)
BDTA3_DECLARE_READER(bin)
#undef BDTA3_DECLARE_READER
/* Dates of 12 bytes (14-16, 22, 23) or 13 (26, 27), by the column's type. */
int32_t bdta3_unpack_col_date(void* session, rt_memobj* memobj, bdta_col* col, uint16_t type,
                              uint32_t first, uint32_t n, const uint8_t* payload,
                              uint32_t* offset);

void bdta3_unpack_colnull(const uint8_t* payload, uint32_t* offset, coldata* data, uint32_t first,
                          uint32_t n, uint8_t col_flags);
int32_t bdta3_unpack_col_optimize(void* session, rt_memobj* memobj, uint16_t type, bdta_col* col,
                                  uint32_t first, uint32_t n, const uint8_t* payload,
                                  uint32_t* offset, uint8_t col_flags);
int32_t bdta3_unpack_col_int_optimize(void* session, rt_memobj* memobj, bdta_col* col,
                                      uint32_t first, uint32_t n, const uint8_t* payload,
                                      uint32_t* offset, uint8_t col_flags);
int32_t bdta3_unpack_col_int64_optimize(void* session, rt_memobj* memobj, bdta_col* col,
                                        uint32_t first, uint32_t n, const uint8_t* payload,
                                        uint32_t* offset, uint8_t col_flags);
int32_t bdta3_unpack_col_str_optimize(void* session, rt_memobj* memobj, bdta_col* col,
                                      uint32_t first, uint32_t n, const uint8_t* payload,
                                      uint32_t* offset);
int32_t bdta3_col_duplicate_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                                uint32_t n, const uint8_t* bytes, uint32_t length,
                                uint32_t blanks);

uint32_t bdta3_unpack_n_rows(const uint8_t* block);
uint32_t bdta3_unpack_len(const uint8_t* block);
uint32_t bdta3_unpack_org_len(const uint8_t* block);

ZQ_END_DECLS

#endif
