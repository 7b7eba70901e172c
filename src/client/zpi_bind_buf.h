/* Helpers over the application's bound buffers, shared by statement
   execution, the value converters and the result-set cache: the size of
   fixed-size buffer types, where row n of a row-wise or column-wise bound
   array lies, how lengths and indicators are written back, which lengths
   ask for data at execution, and the fold that keys a parameter value. */
#ifndef ZIZ_CLIENT_ZPI_BIND_BUF_H
#define ZIZ_CLIENT_ZPI_BIND_BUF_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_ad_rec;

/* Lengths and indicators. */
#define ZPI_NULL_DATA (-1)
#define ZPI_DATA_AT_EXEC (-2)
/* This and every smaller length: data at execution with a length. */
#define ZPI_DATA_AT_EXEC_OFFSET (-100)

/* Bytes of a fixed-size buffer type; 0 for the types of varying size. */
int32_t zpi_get_fix_ctype_len(int32_t ctype);

/* Row `row` of the record's buffers: its data address (NULL without a data
   pointer) and its length: the common indicator-and-length value, -1 for
   an indicator of -1, the octet-length value, or without one the text
   length of NCHAR (UTF-16 bytes when the client code page is UTF-16) and
   BINARY data, else 0. A bind size of 0 is column-wise binding. offset is
   the descriptor's bind offset, added to every address. */
void zpi_get_nth_row_ad_data(const struct zpi_ad_rec* rec, uint64_t bind_size,
                             uint64_t len_bind_size, uint64_t row, int64_t offset, void** data,
                             int64_t* length);

/* The same addressing, giving the addresses; each is NULL when the record
   has no such pointer. elem_len is the record's element length. */
void zpi_get_nth_row_ad_data_ptr(const struct zpi_ad_rec* rec, uint64_t bind_size,
                                 uint64_t len_bind_size, uint64_t row, int64_t offset,
                                 void** data, int64_t* elem_len, int64_t** len_ptr,
                                 int64_t** ind_ptr, int64_t** len2_ptr);

/* Writes a value's length back: the one location when indicator and octet
   length share it; else -1 to the indicator alone, or 0 to the indicator
   and the length to the octet length. The second length goes to its own
   location. NULL locations are skipped. The row-array form,
   zpi_set_ind_oct_len_ex, is the converters' (convert/cnvt_frame.h). */
void zpi_set_ind_oct_len(int64_t length, int64_t second_length, int64_t* ind, int64_t* oct_len,
                         int64_t* second);

/* Bytes of a NUL-ended text in a buffer of that code page: up to the
   first 16-bit NUL for UTF-16, else up to the first NUL byte. */
int64_t zpi_nts_bytes(const void* data, int32_t local_code);

/* 1 when the length asks for the value at execution time. */
int32_t zpi_is_need_data_len(int64_t length);

/* Bytes that a server value of that type takes in a buffer of that type
   after conversion; -1 when it varies or the pair is not sized here. */
int64_t zpi_get_d2c_val_len(int32_t ctype, int32_t svr_type, int64_t length);

/* The fold of a bound parameter value; 0 for NULL and unlisted types. */
uint64_t zpi_get_param_val_fold(int32_t ctype, const void* value, int64_t length);

ZQ_END_DECLS

#endif
