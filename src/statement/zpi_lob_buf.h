/* The client copy of an in-row LOB value that a locator keeps: read from
   a position, write from a position, cut. Failures go to the locator's
   diagnostic area: -1 for an error, 1 for a warning (70004 when the
   application buffer was too small), 100 for a position past the value. */
#ifndef ZIZ_STATEMENT_ZPI_LOB_BUF_H
#define ZIZ_STATEMENT_ZPI_LOB_BUF_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include "client/zpi_zone_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Characters from position pos on, at most char_limit (0: all), converted
   to ctype; the characters taken and the bytes written out. */
int32_t zpi_copy_chars_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, int64_t char_limit,
                                const zpi_zone_info* zone, void* buf, int64_t size,
                                int64_t* chars_taken, int64_t* written);
/* Bytes from position pos on, at most byte_limit (0: all). */
int32_t zpi_copy_bytes_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, int64_t byte_limit,
                                const zpi_zone_info* zone, void* buf, int64_t size,
                                int64_t* bytes_taken, int64_t* written);
/* The converted data replaces as many characters from pos on (all of the
   tail when it is longer); -70047 when the value would outgrow the
   locator's buffer. */
int32_t zpi_set_chars_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, const zpi_zone_info* zone,
                               const void* data, int64_t length, int64_t* chars_written);
/* The converted bytes overwrite from pos on, at most one past the end
   (-70045 further); the length grows when they pass the old end. */
int32_t zpi_set_bytes_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, const zpi_zone_info* zone,
                               const void* data, int64_t length, int64_t* bytes_written);
/* Keeps the first pos characters of a CLOB (-70014 for a cut character)
   or bytes of a BLOB. */
int32_t zpi_trunc_lob_to_pos(zpi_lob_locator* loc, int64_t pos);

ZQ_END_DECLS

/* The conversion context of a read into an application buffer: UTF-16
   output for the wide entry points and ZSQL_C_WCHAR (converted as
   ZSQL_C_NCHAR), no terminating NUL for ZSQL_C_CHAR (also converted as
   ZSQL_C_NCHAR). Answers the C type to convert to. */
int16_t zpi_read_zone(zpi_zone_info* zone, struct zpi_con* con, int16_t ctype, int32_t wide);

#endif
