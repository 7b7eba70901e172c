/* Writers of packed batch blocks in the plain layout, the bounds of their
   size and the batch size estimates. A packer never writes past the bound
   of its run: a block smaller than the bound, a run beyond the batch's
   rows or more than 10,000 rows are refused with -543 and length 0. */
#ifndef ZIZ_BATCH_BDTA3_PACK_H
#define ZIZ_BATCH_BDTA3_PACK_H

#include <stdint.h>

#include "batch/bdta3_pkg.h"
#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "scalar/hex_text.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define BDTA_PACK_MAX_ROWS 10000u
#define BDTA_ROWID_FORM_FULL 1

/* Size estimates. */
uint32_t bdta3_calc_single_row_size(const bdta* batch);
uint32_t bdta3_calc_size(const bdta* batch);
uint32_t bdta3_get_byte_len_low_ex(const bdta* batch, uint32_t first, uint32_t n,
                                   const uint32_t* list, uint32_t ex, uint32_t rowid_form);
uint32_t bdta3_get_byte_len_low(const bdta* batch, uint32_t first, uint32_t n,
                                const uint32_t* list);
uint32_t bdta3_get_byte_len(const bdta* batch);
uint32_t bdta3_get_byte_len_with_site_ex(const bdta* batch, uint32_t first, uint32_t n,
                                         const uint32_t* list);
uint32_t bdta3_get_byte_len_with_site(const bdta* batch, uint32_t first, uint32_t n,
                                      uint32_t* out_rows);
uint32_t bdta3_calc_avg_row_size(const bdta* batch);
uint32_t bdta3_calc_rows_by_size(const void* desc, uint16_t n_cols, uint32_t row_size,
                                 uint64_t budget, uint32_t kind);

/* Packers. */
uint8_t* bdta3_package(void* session, rt_memobj* memobj, bdta* batch, uint32_t* out_len,
                       uint32_t first, uint32_t n, int32_t compress);
int32_t bdta3_package_with_buf(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                               uint32_t n, uint8_t* block, uint32_t* len, uint32_t hdr_rows,
                               int32_t mode, bdta_pkg_buf* holder);
/* The adaptive packer of a stream of blocks (the holder keeps its
   learning); 0, -503, or -543 for a run it cannot pack. */
int32_t bdta3_package_with_buf_auto_mode(void* session, rt_memobj* memobj, bdta* batch,
                                         uint32_t first, uint32_t n, uint8_t* block,
                                         uint32_t* len, bdta_pkg_buf* holder);
void bdta3_pack_colnull(uint8_t* area, uint32_t* offset, const bdta_col* col, uint32_t first,
                        uint32_t n, uint8_t col_flags);
void bdta3_pack_coldata_optimize(uint8_t* area, uint16_t type, uint32_t* offset,
                                 const bdta_col* col, uint32_t first, uint32_t n, int64_t base,
                                 uint8_t col_flags);
void bdat3_pack_coldata_int_optimize(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                     uint32_t first, uint32_t n, int32_t base,
                                     uint8_t col_flags);
void bdat3_pack_coldata_int64_optimize(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                       uint32_t first, uint32_t n, int64_t base,
                                       uint8_t col_flags);
int32_t bdta3_package_with_buf_ex(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                                  uint32_t n, uint8_t* block, uint32_t* len, int32_t mode,
                                  const uint32_t* list);
uint8_t* bdta3_package_with_space_low(void* session, rt_memobj* memobj, bdta* batch,
                                      uint32_t first, uint32_t n, uint8_t* block, uint32_t* len,
                                      int32_t mode, const uint32_t* list, int32_t ex,
                                      int32_t* code);
uint8_t* bdta3_package_with_space(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                                  uint32_t n, uint8_t* block, uint32_t* len, int32_t mode,
                                  const uint32_t* list);
int32_t bdta3_pack_coldata(void* session, uint8_t* area, uint32_t capacity, uint32_t* offset,
                           bdta* batch, const uint32_t* list, uint16_t col_no, uint32_t first,
                           uint32_t n, int32_t ex);
uint32_t bdta3_pack_coldata_get_is_all_not_null(void* session, const bdta_col* col,
                                                uint32_t first, uint32_t n, const uint32_t* list,
                                                int32_t keep);
int32_t bdta3_col_has_minmax(const bdta_col* col, uint32_t first, uint32_t n,
                             const uint32_t* list);
int32_t bdta3_pack_coldata_rowid_single(void* session, const zqrd* rowid, uint8_t* area,
                                        uint32_t* offset, uint32_t form);

/* The element writers, one per element form. */
void bdat3_pack_coldata_int(uint8_t* area, uint32_t* offset, const bdta_col* col,
                            const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_int64(uint8_t* area, uint32_t* offset, const bdta_col* col,
                              const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_float(uint8_t* area, uint32_t* offset, const bdta_col* col,
                              const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_double(uint8_t* area, uint32_t* offset, const bdta_col* col,
                               const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_ptr(uint8_t* area, uint32_t* offset, const bdta_col* col,
                            const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_ivym(uint8_t* area, uint32_t* offset, const bdta_col* col,
                             const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_ivdt(uint8_t* area, uint32_t* offset, const bdta_col* col,
                             const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_ivdt_ex(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_mvcc(uint8_t* area, uint32_t* offset, const bdta_col* col,
                             const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_time(uint8_t* area, uint32_t* offset, const bdta_col* col,
                             const uint32_t* list, uint32_t first, uint32_t n, int32_t full);
void bdat3_pack_coldata_xdec(uint8_t* area, uint32_t* offset, const bdta_col* col,
                             const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_xdec_ex(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                const uint32_t* list, uint32_t first, uint32_t n);
void bdat3_pack_coldata_str(uint8_t* area, uint32_t* offset, const bdta_col* col,
                            const uint32_t* list, uint32_t first, uint32_t n);
int32_t bdat3_pack_coldata_rowid(void* session, uint8_t* area, uint32_t* offset,
                                 const bdta_col* col, const uint32_t* list, uint32_t first,
                                 uint32_t n, int32_t ex);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_batch {

/* The logical rows of a packing run through a column's selector. */
struct PackRows {
    const bdta_col* col;
    const uint32_t* list;
    uint32_t first;
    uint32_t phys(uint32_t i) const
    {
        const uint32_t logical = list != nullptr ? list[first + i] : first + i;
        return col->selector != nullptr ? col->selector[logical] : logical;
    }
    bool present(uint32_t i) const
    {
        return col->all_present != 0 || col->data->states[phys(i)] != 0;
    }
    /* The null-flag byte that goes out: a column flagged all-present has
       a value in every row, whatever a stale state byte says, so that the
       flags and the values written always agree. */
    uint8_t flag(uint32_t i) const
    {
        const uint8_t s = col->data->states[phys(i)];
        return col->all_present != 0 && s == 0 ? 1 : s;
    }
};

/* The 15-byte header of a block. */
void pack_put_header(uint8_t* block, uint32_t rows, uint16_t cols, uint32_t len, uint32_t org_len,
                     uint8_t flags);

/* 1 when the run's rows all lie inside the batch. */
bool pack_run_ok(const bdta* batch, uint32_t first, uint32_t n, const uint32_t* list);

/* The ROWID form the host asks for: 1 (12 bytes) unless slot 20 answers
   0 and slot 21 is there to make the 8-byte form. */
uint32_t pack_rowid_form(void* session);

}  // namespace ziz_batch
#endif

#endif
