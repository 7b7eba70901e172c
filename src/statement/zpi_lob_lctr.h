/* LOB locators: the readers of LOB value images and the locator calls;
   the public entries are in zpi.h. */
#ifndef ZIZ_STATEMENT_ZPI_LOB_LCTR_H
#define ZIZ_STATEMENT_ZPI_LOB_LCTR_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The head of an in-row image of image_len bytes into info: the head
   length (13, 43 or 47), or -70101 when the head or the value it names
   does not lie within the image. */
int32_t zpi_read_inrow_lob_info(struct zpi_con* con, zpi_lob_info* info, const uint8_t* image,
                                uint32_t image_len, int32_t with_rowid);
/* The ids of an out-of-row image: 0, or -70101 for an image shorter
   than its kind's fields. */
int32_t zpi_read_outrow_lob_info(struct zpi_con* con, zpi_lob_info* info, const uint8_t* image,
                                 uint32_t image_len, int32_t with_rowid);
/* Fills a locator from an out-of-row image: 0, or -1 with -70023 for no
   image or an in-row one, -70101 for a short one. */
int32_t zpi_fill_loblctr(zpi_lob_locator* loc, const uint8_t* image, uint32_t image_len);

/* Whether the LOB images of the statement's result carry the row
   reference: the flag of the session that produced the result. */
int32_t zpi_lob_row_ref(const zpi_stmt* stmt);
/* Fills the application's locator from a fetched value: its image
   (len bytes; -2 for NULL, which gives a NULL LOB) of a column of the
   given type, from server svr. 0, or the row's error code: -70001 for a
   handle that is no locator, -70101 for an image that does not hold its
   fields. */
int32_t zpi_fill_loblctr_info(zpi_lob_locator* loc, const zpi_dtype_info* type, const uint8_t* image,
                              int32_t len, int32_t with_rowid, int32_t svr);
/* Whole characters of a byte string in a code page; always 0. */
int32_t zpi_calc_chars_len(const uint8_t* data, int64_t length, int32_t code_page, int64_t* n_chars,
                           int64_t* n_bytes);
/* Clears the locator's diagnostic area and adds one record (text null:
   the catalogue's) in the connection's language and code page. */
void zpi_lob_diag_add_rec(zpi_lob_locator* loc, int32_t code, int64_t row, int32_t column, const char* text);
zreturn zpi_lob_get_length_inner(zhloblctr loc, int64_t* length);
zreturn zpi_lob_read_inner(zhloblctr loc, uint64_t start, int16_t ctype, int64_t amount, void* buf,
                           int64_t buf_len, int64_t* amount_read, int64_t* written, int32_t wide);
/* wide: C type 0 data is UTF-16, converted to the client code page
   first (70012 and 1 when it does not convert whole). */
zreturn zpi_lob_write_inner(zhloblctr loc, uint64_t start, int16_t ctype, const void* data, uint64_t data_len,
                            uint64_t* amount_written, int32_t wide);
zreturn zpi_lob_truncate_inner(zhloblctr loc, uint64_t new_len, uint64_t* length);
zreturn zpi_lob_assign_inner(zhloblctr source, zhloblctr target);
zreturn zpi_lob_is_equal_inner(zhloblctr first, zhloblctr second, szint4* equal);

ZQ_END_DECLS

#endif
