/* The conversion frame: the application type codes, the records that the
   converters share (bound arrays of a batch, the per-row error context),
   the three converter shapes, their dispatchers and the per-row error
   bookkeeping of the batch converters. */
#ifndef ZIZ_CONVERT_CNVT_FRAME_H
#define ZIZ_CONVERT_CNVT_FRAME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "batch/bdta_col.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "convert/zpi_dtype_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_diag;

/* Table sizes: C types 0..34 by server type classes 0..28. */
#define ZPI_CNVT_CTYPES 35
#define ZPI_CNVT_CLASSES 29

/* Results of the converters and dispatchers. */
#define ZPI_CNVT_OK 70000
#define ZPI_CNVT_EMPTY 70001
#define ZPI_CNVT_PART 70002
#define ZPI_CNVT_TRUNC 70004
#define ZPI_CNVT_LOST_SCALE 70005
#define ZPI_CNVT_GENERAL (-70000)
#define ZPI_CNVT_BAD_BUFFER (-70001)
#define ZPI_CNVT_STR_TRUNCATED (-70005)
#define ZPI_CNVT_BAD_PRECISION (-70006)
#define ZPI_CNVT_BAD_SCALE (-70007)
#define ZPI_CNVT_NO_PAIR (-70008)
#define ZPI_CNVT_BAD_INTERVAL (-70010)
#define ZPI_CNVT_BAD_STRING (-70011)
#define ZPI_CNVT_RANGE (-70012)
#define ZPI_CNVT_FAILURE (-70013)
#define ZPI_CNVT_ILLEGAL_CHAR (-70014)
#define ZPI_CNVT_BAD_DATE (-70015)
#define ZPI_CNVT_DATE_OVERFLOW (-70016)
#define ZPI_CNVT_NO_MEMORY (-70017)
#define ZPI_CNVT_SHORT_BUFFER (-70018)
#define ZPI_CNVT_BAD_INDICATOR (-70032)
#define ZPI_CNVT_CUT_CHAR (-70037)
#define ZPI_CNVT_BAD_LENGTH (-70047)
#define ZPI_CNVT_BAD_HEX (-70097)
#define ZPI_CNVT_ROWID_VERSION (-70100)

/* Length of NUL-terminated text. */
#define ZPI_NTS (-3)
/* Indicator or octet length of a NULL row. */
#define ZPI_NULL_DATA (-1)

/* Row status of a batch row. */
#define ZPI_ROW_SUCCESS 0
#define ZPI_ROW_ERROR 5
#define ZPI_ROW_SUCCESS_WITH_INFO 6

/* The bound column of a batch conversion: element i lies at
   data + i * elem_size; each array may be absent. */
typedef struct zpi_bind_buf {
    void* data;
    uint64_t elem_size;
    int64_t* ind;
    int64_t* oct_len;
    int64_t* len;
} zpi_bind_buf;

/* Per-row outcome of a batch: shared by all columns of a run, so that a
   row failed in one column is skipped by the later ones. The record row
   number of output element i is row_base + i + 1. */
typedef struct zpi_row_err_info {
    struct zpi_diag* diag;
    uint64_t row_base;
    int16_t col_no;        /* -1: none */
    uint8_t* err_flags;    /* 1: the row has failed */
    uint32_t err_flags_cap;
    uint16_t* row_status;  /* optional */
    uint32_t err_count;
    uint32_t warn_count;
    uint32_t lang_id;
    uint32_t local_code;
} zpi_row_err_info;

typedef int32_t (*zpi_c2d_fun)(const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                               const zpi_dtype_info* type, const zpi_zone_info* zone,
                               uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
typedef int32_t (*zpi_cnvt_fun)(const void* src, uint32_t src_len, const zpi_dtype_info* type,
                                void* dst, int64_t dst_size, const zpi_zone_info* zone,
                                int32_t* src_used, int64_t* written, int64_t* full_len);
typedef int32_t (*zpi_cnvt_ex_fun)(const bdta_col* col, uint32_t first, uint32_t count,
                                   const zpi_dtype_info* type, const zpi_zone_info* zone,
                                   int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                                   zpi_row_err_info* err);

int32_t zpi_ctype2dtype(const void* src, int64_t src_len, int16_t ctype, void* dst,
                        uint64_t dst_size, const zpi_dtype_info* type, const zpi_zone_info* zone,
                        uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_dtype2ctype(const zpi_dtype_info* type, const void* src, uint32_t src_len,
                        int16_t ctype, void* dst, int64_t dst_size, const zpi_zone_info* zone,
                        int32_t reserved, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The single-value conversion of a column, looked up once for its server
   type, C type and buffer length: what zpi_dtype2ctype decides before it
   reads a value. zpi_dtype2ctype_by_pick then converts each value of the
   column as zpi_dtype2ctype would, without the lookups. */
typedef struct zpi_d2c_pick {
    zpi_cnvt_fun fn;    /* NULL: every value answers code */
    int32_t code;
    uint8_t text_check; /* a blank text answers -70014 first */
    uint8_t clear_out;  /* the lengths start at 0 before the converter */
} zpi_d2c_pick;

void zpi_dtype2ctype_pick(const zpi_dtype_info* type, int16_t ctype, int64_t dst_size,
                          zpi_d2c_pick* pick);
/* Inline: the fetch loops call it for every value. */
static inline int32_t zpi_dtype2ctype_by_pick(const zpi_d2c_pick* pick, const zpi_dtype_info* type,
                                              const void* src, uint32_t src_len, void* dst,
                                              int64_t dst_size, const zpi_zone_info* zone,
                                              int32_t* src_used, int64_t* written,
                                              int64_t* full_len)
{
    if (pick->text_check != 0 && zpi_is_str_empty((const char*)src, src_len) != 0)
        return ZPI_CNVT_ILLEGAL_CHAR;
    if (pick->fn == NULL)
        return pick->code;
    if (pick->clear_out != 0) {
        *src_used = 0;
        *written = 0;
        *full_len = 0;
    }
    return pick->fn(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}
int32_t zpi_dtype2ctype_ex(const zpi_dtype_info* type, const bdta_col* col, uint32_t first,
                           uint32_t count, int16_t ctype, const zpi_zone_info* zone,
                           int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                           zpi_row_err_info* err);

/* True when batch row `row` is to be converted into output row `out`. */
bool zpi_check_data_valid(const bdta_col* col, uint32_t row, zpi_row_err_info* err, int64_t* ind,
                          uint32_t out);
void zpi_set_err_info_code(zpi_row_err_info* err, int32_t code, uint32_t out);
void zpi_set_err_info_code_ex(zpi_row_err_info* err, int16_t result, uint32_t out);

/* Writes row `row` of the bound arrays after a converted value. */
void zpi_set_ind_oct_len_ex(int64_t oct_len, int64_t len, int64_t* ind, int64_t* oct_arr,
                            int64_t* len_arr, uint32_t row);

/* The BFILE converters, routed before the tables. */
int32_t zpi_cbfile2dbfile(const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                          const zpi_dtype_info* type, const zpi_zone_info* zone,
                          uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dbfile(const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                        const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,
                        uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_dbfile2cbfile(const void* src, uint32_t src_len, const zpi_dtype_info* type,
                          void* dst, int64_t dst_size, const zpi_zone_info* zone,
                          int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbfile2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type,
                         void* dst, int64_t dst_size, const zpi_zone_info* zone,
                         int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbfile2cbfile_ex(const bdta_col* col, uint32_t first, uint32_t count,
                             const zpi_dtype_info* type, const zpi_zone_info* zone,
                             int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                             zpi_row_err_info* err);
int32_t zpi_dbfile2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count,
                            const zpi_dtype_info* type, const zpi_zone_info* zone,
                            int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                            zpi_row_err_info* err);
/* A second name of zpi_dsint2cssint_ex, in no cell. */
int32_t zpi_dtint2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count,
                            const zpi_dtype_info* type, const zpi_zone_info* zone,
                            int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                            zpi_row_err_info* err);

ZQ_END_DECLS

#endif
