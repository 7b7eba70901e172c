/* Whole descriptor records and copies: the workers of zpi_set_desc_rec,
   zpi_get_desc_rec and zpi_copy_desc (declared in zpi.h), and the copies
   that the result-set cache and bulk operations make without checks. */
#ifndef ZIZ_STATEMENT_ZPI_DESC_REC_H
#define ZIZ_STATEMENT_ZPI_DESC_REC_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t zpi_set_desc_rec_inner(zhdesc desc, uint16_t rec_no, int16_t type, int16_t sub_type,
                               int64_t length, int16_t precision, int16_t scale, void* data,
                               int64_t* str_len, int64_t* indicator);
int32_t zpi_get_desc_rec_inner(zhdesc desc, uint16_t rec_no, char* name, int16_t buf_len,
                               int16_t* name_len, int16_t* type, int16_t* sub_type, int64_t* length,
                               int16_t* precision, int16_t* scale, int16_t* nullable);
int32_t zpi_copy_desc_inner(zhdesc source, zhdesc target);
/* Records by the kinds of both sides, and the header. */
void zpi_copy_desc_low(zpi_desc* source, zpi_desc* target);
/* Every record whole and the count, not the header. */
void zpi_copy_ird(zpi_desc* source, zpi_desc* target);
/* One application record whole, its formats compiled again for dst. */
void zpi_copy_ad_rec(const struct zpi_con* con, zpi_ad_rec* dst, const zpi_ad_rec* src);

ZQ_END_DECLS

#endif
