/*
 * Interval text printing: SQL literals of both families with the sign
 * before or inside the quotes, the Oracle-style body, and the type names
 * that type descriptions show. Callers' buffers hold IV_TEXT_SIZE bytes.
 */
#ifndef ZIZ_SCALAR_INTERVAL_PRINT_H
#define ZIZ_SCALAR_INTERVAL_PRINT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "scalar/interval.h"

ZQ_BEGIN_DECLS

/* Room for the longest text any printer writes, terminator included. */
#define IV_TEXT_SIZE 128

void interval_ntype_to_name(uint32_t qua, char* out);
/* A type word of 0 stands for the value's own word. */
int32_t zq_interval_ym_to_char(const interval_ym* value, char* out, uint32_t qua);
int32_t zq_interval_ym_to_char_ora_fmt(const interval_ym* value, char* out, uint32_t qua);
int32_t zq_interval_dt_to_char(const interval_dt* value, char* out, uint32_t qua);
int32_t zq_interval_dt_to_char_ora_fmt(const interval_dt* value, char* out, uint32_t qua);
int32_t zq_interval_dt_to_char_oracle(const interval_dt* value, char* out, uint32_t qua);

ZQ_END_DECLS

#endif
