/* What the record writers share with the record-length predictions: the
   bytes one field takes on each path, worked out by the writers' own
   code, so that a prediction is always what the writer writes. */
#ifndef ZIZ_ROWS_BDTA3_NREC_FLD_H
#define ZIZ_ROWS_BDTA3_NREC_FLD_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"

namespace ziz_rows {

/* The compressing path; with p null it only measures into *len. */
int32_t write_compressed(void* session, rt_memobj* memobj, const void* cell, const ntype* t,
                         uint8_t* p, uint32_t room, int32_t bmj, uint32_t* len, uint8_t* state);
/* Bytes of a base field on the plain path, prefix and cipher included
   (a null fixed-width field keeps its width). */
int32_t measure_plain(void* session, const void* cell, const nrec_fld* f, uint32_t* len);
/* Bytes of an appended field, header and cipher included. */
int32_t measure_app(void* session, const void* cell, const nrec_fld* f, uint32_t* len);
/* The value bytes of a cell before prefixes: the stored length of a
   decimal, the field size of a LOB, the kept length of a string. */
int32_t value_len(void* session, const void* cell, const ntype* t, uint32_t* len);

/* The record layer's cipher as every record writer calls it: len plain
   bytes into out (room len + 324); the cipher-text length, or -6148. */
int32_t nrec_encipher(void* session, const nrec_fld* f, const uint8_t* plain, uint32_t len,
                      uint8_t* out);
/* Cipher-text bytes of len plain bytes of a field (lob: the LOB field
   for BLOB and TEXT), or -6148. */
int32_t nrec_cipher_len(const nrec_fld* f, uint32_t len, const uint8_t* lob);
/* A BFILE's stored length: what precedes its second ':'. */
uint32_t nrec_bfile_len(const ntype* t, const uint8_t* data, uint32_t n);
}  // namespace ziz_rows

#endif
