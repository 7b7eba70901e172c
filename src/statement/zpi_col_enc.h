/* Values of client-encrypted columns on the statement's two roads: a bound
   parameter is sealed in the row buffer after its conversion, a fetched
   value is opened before its conversion and wiped after it. */
#ifndef ZIZ_STATEMENT_ZPI_COL_ENC_H
#define ZIZ_STATEMENT_ZPI_COL_ENC_H

#include <stdint.h>

#include "client/zpi_fenc.h"

struct zpi_stmt;
struct zpi_ipd_rec;
struct zpi_ird_rec;

/* The converted value at value (written bytes, room bytes available)
   replaced by its cipher text: 0 with *written updated, or -70107 to
   -70111. The clear bytes are wiped either way. */
int32_t zpi_fe_seal_param(struct zpi_stmt* stmt, const struct zpi_ipd_rec* ipd, uint8_t* value,
                          uint64_t* written, uint64_t room);

/* 0 with the clear value in out, or -70107, -70110. */
int32_t zpi_fe_open_value(struct zpi_stmt* stmt, const struct zpi_ird_rec* ird,
                          const uint8_t* value, uint32_t len, ZpiFeClear* out);

#endif
