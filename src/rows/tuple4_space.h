/* Creating tuples and field lists over a record descriptor: the slots,
   their value nodes and size estimates, the flashback pseudo nodes, the
   manual-value slot arrays and the small accessors. */
#ifndef ZIZ_ROWS_TUPLE4_SPACE_H
#define ZIZ_ROWS_TUPLE4_SPACE_H

#include <stdint.h>

#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Pseudo field numbers, as u16 field numbers read as signed. */
#define TUPLE4_FLD_ROWID ((uint16_t)-1)
#define TUPLE4_FLD_TRXID ((uint16_t)-2)
#define TUPLE4_FLD_EXT_VAL ((uint16_t)-3)
#define TUPLE4_FLD_HOST_VAL ((uint16_t)-12)
#define TUPLE4_FLD_TABNO ((uint16_t)-13)
#define TUPLE4_FLD_OID ((uint16_t)-14)
#define TUPLE4_FLD_ROWINFO ((uint16_t)-15)
#define TUPLE4_FLD_TAIL_VAL ((uint16_t)-27)
/* User field numbers stay below this. */
#define TUPLE4_FLD_PSEUDO_FIRST 0xFFE5u

/* Descriptors of tuples that own no value memory. */
#define TUPLE4_CLEAR_MARK 0x899932u

/* Node bytes of the row-version (type code 53) node. */
#define TUPLE4_MVCC_NODE_LEN 32

/* The row-version node. */
typedef struct tuple4_mvcc {
    uint64_t word1; /* extended: the extra value; plain: the transaction id */
    uint64_t word2; /* extended: the transaction id */
    uint16_t vb_byte;
    uint16_t pad;
    uint32_t vb_num;
    uint16_t vb_num2;
    uint16_t pad2[3];
} tuple4_mvcc;

/* Value-node bytes of a type code; 0 for codes without a node. */
uint32_t tuple4_fld_node_size(uint32_t code);
/* 1 for the string-like codes (their nodes carry a string payload). */
int32_t tuple4_type_is_str(uint32_t code);
/* A prepared node of the type: null, string-like ones an empty string. */
dop_data* tuple4_fld_data_alloc(void* session, rt_memobj* memobj, const ntype* type);
dop_data* tuple4_fld_rowid_data_alloc(void* session, rt_memobj* memobj);

/* Slot count of the descriptor's tuples. */
uint16_t tuple4_slot_count(const nrec_desc* desc);
/* Places the nodes in one block: fills the field entries' node_off and
   the descriptor's ptrs_off, ptrs2_off, node_bytes and space_size, as a
   host computes them. */
void tuple4_desc_layout(nrec_desc* desc);

const ntype* tuple4_get_nth_fld_ntype(const nrec_desc* desc, uint16_t n);

tuple4* tuple4_space_create(void* session, rt_memobj* memobj, const nrec_desc* desc);
tuple4* tuple4_space_create_org(void* session, rt_memobj* memobj, const nrec_desc* desc);
tuple4* tuple4_space_create_with_str_flag(void* session, rt_memobj* memobj,
                                          const nrec_desc* desc, uint8_t** flags);
tuple4* tuple4_space_create_with_str_flag_org(void* session, rt_memobj* memobj,
                                              const nrec_desc* desc, uint8_t** flags);
tuple4* tuple4_space_without_data_create(void* session, rt_memobj* memobj, uint16_t n,
                                         int32_t with_tail_val);
tuple4* tuple4_heap_alloc(void* session, mem_heap* heap);
tuple4* tuple4_memobj_alloc(void* session, rt_memobj* memobj);
void tuple4_set_nth_fld(tuple4* tuple, const nrec_desc* desc, uint16_t i, dop_data* node,
                        dop_data* stored);
void tuple4_set_nth_fld_without_check(tuple4* tuple, const nrec_desc* desc, uint16_t i,
                                      dop_data* node, dop_data* stored);
int32_t tuple4_check_outtext(void);

fillinfo* tuple4_fillinfo_space_create_low(void* session, rt_memobj* memobj,
                                           const nrec_desc* desc, uint16_t* fld_nos,
                                           uint16_t count, int32_t borrow);
fillinfo* tuple4_fillinfo_space_without_data_create(void* session, rt_memobj* memobj,
                                                    uint16_t count, int32_t with_flds2,
                                                    int32_t with_cyt);
uint64_t tuple4_fillinfo_space_calc(const nrec_desc* desc, const uint16_t* fld_nos,
                                    uint16_t count, int32_t* long_str);
dop_data* tuple4_fillinfo_get_nth_fld(const fillinfo* list, uint16_t fld_no);
int32_t tuple4_colid_is_in_fillinfo(const fillinfo* list, uint16_t fld_no, uint16_t* index);
int32_t tuple4_exec_colid_exist_slct(const uint16_t* arr, uint16_t count, uint16_t fld_no);

/* Flashback pseudo fields -4 to -10. */
const uint32_t* fback_get_pseudo_col_len_arr(void);
int32_t tuple4_fld_fback_data_alloc(void* session, rt_memobj* memobj, uint16_t fld_no,
                                    dop_data** out);
int32_t tuple4_fld_fback_data_free(void* session, rt_memobj* memobj, uint16_t fld_no,
                                   dop_data* node);
/* Manual-value slot arrays, every slot empty. */
int32_t tuple4_fillinfo_cyt_manual_create(void* session, rt_memobj* memobj, uint16_t count,
                                          fillinfo* list);
int32_t tuple4_cyt_manual_create(void* session, rt_memobj* memobj, tuple4* tuple);

ZQ_END_DECLS

#endif
