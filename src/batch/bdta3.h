/* The column batch and its column data: creation by storage class, the
   string space of string columns, borrowing, copying and appending
   columns, deleting the last row, clearing and freeing. All memory comes
   from the caller's memory object. */
#ifndef ZIZ_BATCH_BDTA3_H
#define ZIZ_BATCH_BDTA3_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Element size and string space of a string column, per row. */
#define BDTA_STR_ENTRY_LEN 16
#define BDTA_STR_SPACE_PER_ROW 48
/* String space of a loader column, whatever its capacity. */
#define BDTA_FLDR_STR_SPACE 1024

#define BDTA_ERR_CLASS_FORBIDDEN (-7150)

bdta* bdta3_create(void* session, rt_memobj* memobj, uint16_t n_cols, const uint16_t* types);
bdta* bdta3_create_without_zero_cols(void* session, rt_memobj* memobj, uint16_t n_cols,
                                     const uint16_t* types);
bdta* bdta3_create_with_col_data(void* session, rt_memobj* memobj, uint16_t n_cols,
                                 const uint16_t* types, uint32_t capacity);
int32_t bdta3_col_data_create_low(void* session, rt_memobj* memobj, bdta_col* col, uint16_t type,
                                  uint32_t capacity);
int32_t bdta3_col_data_create_low2(void* session, rt_memobj* memobj, bdta_col* col,
                                   uint16_t type, uint32_t capacity);
int32_t bdta3_col_data_create_for_fldr(void* session, rt_memobj* memobj, bdta_col* col,
                                       uint16_t type, uint32_t capacity);
int32_t bdta3_col_data_shell_create(void* session, rt_memobj* memobj, bdta_col* col,
                                    uint16_t type, uint32_t capacity);

bdta_col* bdta3_col_attach(bdta* batch, uint16_t col_no, bdta_col* src, uint16_t* selector);
int32_t bdta3_col_copy(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                       uint32_t count);
int32_t bdta3_col_append(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                         uint32_t count, uint32_t dst_row);
int32_t bdta3_col_append_ex(void* session, rt_memobj* memobj, bdta_col* dst, bdta_col* src,
                            uint32_t count, uint32_t src_row, uint32_t dst_row);
int32_t bdta3_col_append_from_one_row(void* session, rt_memobj* memobj, bdta_col* dst,
                                      bdta_col* src, uint32_t src_row, uint32_t count,
                                      uint32_t dst_row);
int32_t bdta3_append_low(void* session, rt_memobj* memobj, bdta* dst, uint32_t row_limit,
                         bdta* src, const uint16_t* col_map, uint32_t src_row, uint32_t wanted,
                         uint32_t* out_count);
int32_t bdta3_append(void* session, rt_memobj* memobj, bdta* dst, uint32_t row_limit, bdta* src,
                     uint32_t src_row, uint32_t wanted, uint32_t* out_count);

void bdta3_free2(void* session, rt_memobj* memobj, bdta* batch);
void bdta3_free(void* session, rt_memobj* memobj, bdta* batch);
void bdta3_coldata_free(void* session, rt_memobj* memobj, coldata* data, uint32_t n_rows);
void bdta3_coldata_str_free(void* session, rt_memobj* memobj, coldata* data, uint32_t n_rows);
void bdta3_clear(void* session, rt_memobj* memobj, bdta* batch);
void bdta3_col_clear_ex(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                        uint32_t count);
void bdta3_delete_last_row(void* session, rt_memobj* memobj, bdta* batch);
int32_t bdta3_is_empty(const bdta* batch);
uint8_t* bdta3_col_space_alloc(void* session, rt_memobj* memobj, coldata* data, uint32_t length);
void bdta3_col_space_free(void* session, rt_memobj* memobj, coldata* data, uint32_t row);
void bdta3_row_space_free(void* session, rt_memobj* memobj, bdta* batch, uint32_t row);

ZQ_END_DECLS

/* True when values of both type codes live in the same storage class, so
   that a reader typed by one may read a column of the other. */
bool bdta3_same_class(uint32_t a, uint32_t b);

#endif
