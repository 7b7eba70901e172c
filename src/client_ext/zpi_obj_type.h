/* User-defined object types as trees of type nodes: the node that every
   column, parameter, field and element carries, the composite
   descriptions of arrays, records and classes, and the operations on whole
   trees (deep copy, release, field lookup, structural equality) and on
   their three byte forms (the describe form the server sends, the request
   form the client sends, the packed descriptor that heads an image). */
#ifndef ZIZ_CLIENT_EXT_ZPI_OBJ_TYPE_H
#define ZIZ_CLIENT_EXT_ZPI_OBJ_TYPE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "client/msgbuf.h"
#include "types/ntype.h"

ZQ_BEGIN_DECLS

struct zpi_con;

#define ZPI_OBJ_NAME_MAX 128
/* Bounds of the describe-form reader: deeper trees are refused. */
#define ZPI_OBJ_MAX_DEPTH 64
/* The magic word of an image head. */
#define ZPI_OBJ_IMAGE_MAGIC 78111999
#define ZPI_CLS_KIND_COLL 4
#define ZPI_COLL_INDEX_BY 3

/* One type: the node that records, fields and elements hold. Laid out as a
   descriptor record's server type description for its first fields. */
typedef struct zpi_type_desc {
    int32_t type;
    int32_t prec;
    int32_t scale;
    int32_t word1;
    void* obj_desc;
    int32_t char_len;
    int32_t word2;
} zpi_type_desc;

typedef struct zpi_fld_node {
    zpi_type_desc type;
    struct zpi_fld_node* prev;
    struct zpi_fld_node* next;
} zpi_fld_node;

typedef struct zpi_fld_lst {
    uint32_t count;
    zpi_fld_node* first;
    zpi_fld_node* last;
} zpi_fld_lst;

typedef struct zpi_arr_desc {
    char name[ZPI_OBJ_NAME_MAX + 1];
    uint32_t count;
    zpi_type_desc elem;
} zpi_arr_desc;

typedef struct zpi_rec_desc {
    char name[ZPI_OBJ_NAME_MAX + 1];
    uint16_t nfields;
    zpi_fld_lst fields;
} zpi_rec_desc;

typedef struct zpi_coll_desc {
    int32_t coll_w1;
    int32_t coll_w2;
    uint16_t coll_w3;
    uint16_t coll_kind;
    int32_t coll_param;
    zpi_type_desc key;
    zpi_type_desc elem;
} zpi_coll_desc;

typedef struct zpi_cls_desc {
    char name[ZPI_OBJ_NAME_MAX + 1];
    int32_t schema_id;
    int32_t kind;
    int32_t cls_word;
    uint32_t nfields;
    zpi_coll_desc* coll;
    zpi_fld_lst fields;
    char schema_name[ZPI_OBJ_NAME_MAX + 1];
} zpi_cls_desc;

/* Kinds of a node as the tree operations see them: a BLOB of scale 5 is a
   class. */
int32_t zpi_type_is_cls(const zpi_type_desc* node);
int32_t zpi_type_is_coll(const zpi_type_desc* node);
int32_t zpi_type_is_indtab(const zpi_type_desc* node);
/* 1 for the composite codes, and a BLOB of scale 5 for the second. */
int32_t zpi_node_is_obj_low(const zpi_type_desc* node);
int32_t zpi_node_is_obj(const zpi_type_desc* node);
/* The composite's name, or null for a plain node. */
const char* zpi_type_name(const zpi_type_desc* node);
/* Field list of a record or a plain class; null otherwise. */
const zpi_fld_lst* zpi_type_fields(const zpi_type_desc* node);

/* Tree operations. */
int32_t zpi_copy_dtype_with_new_desc(zpi_type_desc* dst, const zpi_type_desc* src);
int32_t zpi_clone_obj_desc(const zpi_type_desc* node, const void* comp, void** out);
zpi_type_desc* zpi_get_obj_nth_fld_type(zpi_type_desc* node, uint32_t n);
void zpi_free_type_desc(zpi_type_desc* node);

/* Structural equality. */
int32_t zpi_type_is_same(const zpi_type_desc* a, const zpi_type_desc* b);
int32_t zpi_field_is_same(const zpi_fld_lst* a, const zpi_fld_lst* b);
int32_t zpi_cls_is_same(const zpi_cls_desc* a, const zpi_cls_desc* b);

/* Describe form: reads the entry at src + *offset, never past src_len.
   70000; -70017, -70087, -70099, or -70101 for a damaged entry (a read
   past the end, a name over 128 bytes, nesting deeper than 64 levels or
   a count larger than the bytes left). On failure the partial tree is
   released and node holds no composite. */
int32_t zpi_type_unpack(const uint8_t* src, uint32_t src_len, uint32_t* offset, zpi_type_desc* node);
/* Request form, appended to the message buffer; the bytes written. The
   protocol version decides how FLOAT goes. */
uint32_t zpi_type_pack_low(msgbuf* buf, const zpi_type_desc* node, int32_t protocol);
uint32_t zpi_type_pack(struct zpi_con* con, msgbuf* buf, const zpi_type_desc* node);
/* The bytes the request form of node takes. */
uint32_t zpi_type_pack_len(const zpi_type_desc* node, int32_t protocol);
/* Packed descriptor. */
uint32_t zpi_calc_type_desc_len(const zpi_type_desc* node);
uint32_t zpi_get_type_desc(const zpi_type_desc* node, uint8_t* buf);
/* Whether a packed descriptor of len bytes can be taken for node. */
int32_t zpi_can_adjust_obj_data(const uint8_t* packed, uint32_t len, const zpi_type_desc* node,
                                int32_t code_page);

ZQ_END_DECLS

#endif
