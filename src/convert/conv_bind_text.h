/* Bound application values into server text (CHAR, VARCHAR, CLOB): the
   helpers that the text converters share beside the table's members, which
   cnvt_funcs.h declares. Application text is brought into the server's
   code page by the connection's bind mode; text longer than its column may
   be cut only where the excess is blanks. */
#ifndef ZIZ_CONVERT_CONV_BIND_TEXT_H
#define ZIZ_CONVERT_CONV_BIND_TEXT_H

#include <stdint.h>

#include "convert/cnvt_frame.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The limit of a column without a declared length. */
#define ZPI_CHR_UNDECLARED_MAX 32767

/* UTF-16 application text into CHAR (padded) and VARCHAR or CLOB: the
   source used is the characters converted, the source taken the bytes. */
int32_t zpi_utf16todchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                        const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,
                        uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_utf16todvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                         const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,
                         uint64_t* src_used, uint64_t* src_taken);

/* 1 when text of `length` bytes is longer than a column of `declared`
   bytes allows (0: undeclared, up to ZPI_CHR_UNDECLARED_MAX). */
int32_t zpi_should_validate_chr_val(int64_t length, uint32_t declared);
/* 1 when every byte past the column's limit is a blank (0x20), or when
   nothing lies past it. */
int32_t zpi_str_excess_chr_is_space(const char* text, int64_t length, uint32_t declared);

ZQ_END_DECLS

#endif
