/* Index keys: the key fields of an index entry (user key fields, the table
   number when the index's records carry it, the ROWID last), each with the
   comparator chosen once at creation for its type and direction, and a
   second set of temporary nodes that record reads fill for comparing.
   Creation, the size estimate, release, clearing and the predicates. */
#ifndef ZIZ_ROWS_TUPLE4_KEY_H
#define ZIZ_ROWS_TUPLE4_KEY_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Longest declared length of a string-like key field whose value always
   fits a node's inline buffer (mark 1; longer ones get mark 2). */
#define TUPLE4_KEY_SHORT_STR_LEN 48

/* The comparison types of a key the host builds for a cross-type search:
   n_types codes, the first n_lead for the leading fields; code 54 stands
   for the column's own type. */
typedef struct key_type_hint {
    uint16_t n_types;
    uint16_t n_lead;
    uint16_t types[];
} key_type_hint;

/* Field binding: prepares the node (null; string-like ones an empty
   string), points the field at it and chooses its comparator. Codes that
   are never key fields leave the field as it was. */
void tuple4_key_data_and_func_asgn_low(uint16_t code, uint16_t order, tuple4_key_fld* fld,
                                       void* node, int32_t not_null, int32_t real_rowid);
void tuple4_key_data_and_func_asgn(const ntype* type, uint16_t order, tuple4_key_fld* fld,
                                   void* node);
void tuple4_key_data_and_func_asgn_not_null(const ntype* type, uint16_t order,
                                            tuple4_key_fld* fld, void* node);
/* The comparator alone; data none. */
void tuple4_key_func_asgn_low(const ntype* type, uint16_t order, tuple4_key_fld* fld,
                              int32_t not_null, int32_t real_rowid);

/* Empty keys: every field null; null when the memory object gives none. */
tuple4_key* tuple4_key_space_create_with_flinfo(void* session, rt_memobj* memobj,
                                                const nrec_desc* desc, const char* file,
                                                uint32_t line);
tuple4_key* tuple4_key_space_create_for_csek2(void* session, rt_memobj* memobj,
                                              const nrec_desc* desc, uint16_t n_lead,
                                              uint8_t set_marks);
tuple4_key* tuple4_key_space_create_for_csek2_ex(void* session, rt_memobj* memobj,
                                                 const nrec_desc* desc,
                                                 const key_type_hint* hint, int32_t pick,
                                                 uint8_t set_marks);
tuple4_key* tuple4_key_space_without_data_create(void* session, rt_memobj* memobj,
                                                 const nrec_desc* desc);

/* Filled keys: the ROWID, then one value node per user key field in key
   order (create and create_with_zqrd take them as further arguments). */
tuple4_key* tuple4_key_create(void* session, rt_memobj* memobj, const nrec_desc* desc,
                              uint64_t row_no, const char* file, uint32_t line, ...);
tuple4_key* tuple4_key_create_with_zqrd(void* session, rt_memobj* memobj,
                                        const nrec_desc* desc, zqrd rowid, ...);
tuple4_key* tuple4_key_create2(void* session, rt_memobj* memobj, const nrec_desc* desc,
                               uint64_t row_no, dop_data* const* vals, uint16_t count);

/* Bytes of a key with its own data; sets *has_long (never clears it) when
   a string-like user key field is declared longer than 48 bytes. */
uint32_t tuple4_key_space_calc(const nrec_desc* desc, uint8_t* has_long);

void tuple4_key_free(void* session, rt_memobj* memobj, tuple4_key* key, const nrec_desc* desc);
void tuple4_key_free_no_desc(void* session, rt_memobj* memobj, tuple4_key* key);
void tuple4_key_free_ex(void* session, rt_memobj* memobj, tuple4_key* key,
                        const nrec_desc* desc);
void tuple4_key_free_ex_no_desc(void* session, rt_memobj* memobj, tuple4_key* key);
void tuple4_key_free_for_stat(void* session, rt_memobj* memobj, tuple4_key* key,
                              const nrec_desc* desc);
void tuple4_key_clear_data(void* session, rt_memobj* memobj, tuple4_key* key,
                           const nrec_desc* desc);

int32_t tuple4_key_is_null(const tuple4_key* key);
int32_t tuple4_key_has_null_or_maxmin(const tuple4_key* key);
int32_t tuple4_key_has_nstr_type(const nrec_desc* desc);
/* The user key values in key order on one console line. */
void tuple4_key_print_simple(tuple4_key* key, const nrec_desc* desc);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* The comparator of a key field; null for none. unbound is set for the
   codes that are never key fields. */
tuple4_key_cmp_fun tuple4_key_cmp_choose(uint16_t code, uint16_t order, bool not_null,
                                         bool real_rowid, bool blank_pad, bool* unbound);

/* The not-null string and binary orders in comparator form: 2 when either
   value is null. */
int32_t tuple4_key_nstr_cmp(void* session, const dop_data* a, const dop_data* b,
                            uint16_t flags);
int32_t tuple4_key_nstr_cmp_with_blank(void* session, const dop_data* a, const dop_data* b,
                                       uint16_t flags);
int32_t tuple4_key_nbin_cmp(void* session, const dop_data* a, const dop_data* b,
                            uint16_t flags);
/* Child pointers: their six raw bytes, in either direction. */
int32_t tuple4_key_child_ptr_cmp(void* session, const dop_data* a, const dop_data* b,
                                 uint16_t flags);
int32_t tuple4_key_child_ptr_cmp_desc(void* session, const dop_data* a, const dop_data* b,
                                      uint16_t flags);

/* The row number read from a record's trailer as a key's ROWID. */
void tuple4_key_set_rowid(dop_data* node, uint64_t row_no);

}  // namespace ziz_rows
#endif

#endif
