/* String cells and request values: the setters of string, binary and LOB
   cells from texts, byte runs and value nodes, the equality tests of
   string and binary entries, and the reader of one request value into one
   batch cell. */
#ifndef ZIZ_BATCH_BDTA3_STR_H
#define ZIZ_BATCH_BDTA3_STR_H

#include <stdint.h>

#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

/* Declares functions that fill, compare and read string cells at three levels: a bdta_col with a
   row number, the coldata beneath it, and a single colstr entry. Where length and blanks are
   passed as a pair they line up with the len and blanks fields of colstr, so 'ab' followed by
   three blanks is a length of 2 and a blank count of 3. The comparisons take entries, so a caller
   working from a row has to find its element first. */
ZQ_BEGIN_DECLS

/* Length of a NULL request value. */
#define BDTA_MSG_NULL_LEN 0xFFFEu

int32_t bdta3_set_str_from_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                               const char* text);
int32_t bdta3_set_str_from_str_ex(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                                  const char* text, uint32_t limit);
int32_t bdta3_set_str_from_str_with_len(void* session, rt_memobj* memobj, bdta_col* col,
                                        uint32_t row, const uint8_t* bytes, uint32_t length);
int32_t bdta3_set_str_from_binary(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                                  const uint8_t* bytes, uint32_t length);
int32_t bdta3_col_assign_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                             const uint8_t* bytes, uint32_t length, uint32_t blanks);
int32_t bdta3_col_assign_str_integrated(void* session, rt_memobj* memobj, int32_t mode,
                                        bdta_col* col, uint32_t row, const uint8_t* bytes,
                                        uint32_t length, uint32_t blanks);
int32_t bdta3_col_assign_bin(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                             const uint8_t* bytes, uint32_t length);
int32_t bdta3_col_assign_text(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                              const uint8_t* bytes, uint32_t length);
/* Takes a length and a blank count but no source bytes, and gives back a byte pointer where the
   assigners above return an int32_t. */
uint8_t* bdta3_colstr_assign_without_value(void* session, rt_memobj* memobj, coldata* data,
                                           uint32_t row, uint32_t length, uint32_t blanks);
/* With no session, no memobj and no result, this call is given nothing to allocate from and no way
   to report failure, unlike bdta3_col_assign_str. */
void bdta3_colstr_assign_fast(colstr* entry, const uint8_t* bytes, uint32_t length,
                              uint32_t blanks);
void bdta3_colstr_from_nstr_fast(const dop_data* node, colstr* entry);
int32_t bdta3_colstr_from_nstr(void* session, rt_memobj* memobj, const dop_data* node,
                               colstr* entry);
void bdta3_colstr_to_nstr_fast(const colstr* entry, dop_data* node);
int32_t bdta3_colstr_is_equ_cs(void* session, const colstr* a, const colstr* b);
int32_t bdta3_colstr_is_equ(void* session, const colstr* a, const colstr* b, uint16_t flags);
int32_t bdta3_col_bin_cmp(void* session, const colstr* a, const colstr* b);
int32_t bdta3_has_attach_col(const bdta* batch);
int32_t bdta3_is_full(const bdta* batch, uint32_t limit);
/* The length 0xFFFE is taken by BDTA_MSG_NULL_LEN, so a value of exactly 65534 bytes cannot be
   told from NULL by its length. */
int32_t bdta3_from_msg(void* session, rt_memobj* memobj, const uint8_t* bytes, uint16_t length,
                       bdta* batch, uint32_t row, uint16_t col_no, const ntype* type,
                       int32_t empty_is_null);

ZQ_END_DECLS

#endif
