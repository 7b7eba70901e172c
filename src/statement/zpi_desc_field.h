/* Single descriptor fields: the workers of zpi_set_desc_field and
   zpi_get_desc_field (the public calls are declared in zpi.h). */
#ifndef ZIZ_STATEMENT_ZPI_DESC_FIELD_H
#define ZIZ_STATEMENT_ZPI_DESC_FIELD_H

#include <stdint.h>

#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t zpi_set_desc_field_inner(zhdesc desc, uint16_t rec_no, int16_t id, void* value,
                                 int32_t length);
int32_t zpi_get_desc_field_inner(zhdesc desc, uint16_t rec_no, int16_t id, void* value,
                                 int32_t buf_len, int32_t* length);

ZQ_END_DECLS

/* The first checks of the descriptor calls: -2 for a handle that is no
   descriptor; its diagnostics cleared; -1 with -70026 on the descriptor
   while an asynchronous call runs on its statement or connection. Else 0,
   and async_rc the guard's answer. */
int32_t zpi_desc_call_begin(zpi_desc* desc, int32_t* async_rc);
/* The literal suffix of an interval qualifier 0..12 ("' day to second"),
   NULL for another. */
const char* zpi_interval_literal_suffix(uint32_t qualifier);
/* 10 for the decimal server types 5..9, 2 for 10 and 11, else 0. */
int32_t zpi_server_type_radix(uint32_t type);

#endif
