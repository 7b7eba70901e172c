/* Descriptor types, column sizes and display sizes of columns and
   parameters, derived from the server's type description, and the test of
   which server types the client handles at all. The connection's DEC2DOUB
   and VARCHAR_MAXSZ_DESC settings are passed in by the callers. */
#ifndef ZIZ_CLIENT_ZPI_COL_SIZE_H
#define ZIZ_CLIENT_ZPI_COL_SIZE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A server type description. The scale word holds, for date-time types,
   the fraction digits in its low 12 bits; for intervals the fraction digits
   in bits 0-3, the leading precision in bits 4-7 and the qualifier in bits
   8-15. obj_kind is the kind of an object type's descriptor (4 an array),
   0 for other types. */
typedef struct zpi_dtype {
    int32_t type;
    int32_t length;
    int32_t scale;
    int32_t obj_kind;
} zpi_dtype;

typedef struct zpi_desc_type_info {
    int16_t type;
    int16_t concise_type;
    int16_t precision;
    int16_t scale;
    int16_t sub_code;
    uint64_t column_size;
    uint64_t octet_length;
    int32_t leading_precision;
} zpi_desc_type_info;

/* varchar_max is VARCHAR_MAXSZ_DESC, -1 when not set. */
void zpi_dtype_2_desc_type(const zpi_dtype* type, zpi_desc_type_info* out, int32_t dec2doub,
                           int32_t varchar_max);
uint32_t zpi_get_column_size_by_dtype(const zpi_dtype* type);
int32_t zpi_get_column_display_size_by_dtype(const zpi_dtype* type, int32_t dec2doub);
int32_t zpi_is_support_dtype(int32_t type, int32_t boolean_ok);

/* The SQL interval type (100..112) of a server interval qualifier (0..12),
   0 for another qualifier. */
int32_t zpi_interval_qualifier_sql_type(int32_t qualifier);

ZQ_END_DECLS

#endif
