/* The server type description that every value converter is given: type
   code, declared length, scale word and object type. A plain record, so
   that the client core's printers and the converters share it. */
#ifndef ZIZ_CONVERT_ZPI_DTYPE_INFO_H
#define ZIZ_CONVERT_ZPI_DTYPE_INFO_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* scale: DEC's scale (129 with length 0 for a decimal without limits);
   for date-time types the fraction digits in the low 12 bits and 0x2000
   for an Oracle-style DATE; the interval type word of intervals; 6 for a
   BFILE. */
typedef struct zpi_dtype_info {
    uint32_t type;
    uint32_t length;
    uint32_t scale;
    void* obj_type;
    uint32_t reserved;
} zpi_dtype_info;

ZQ_END_DECLS

#endif
