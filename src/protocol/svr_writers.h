/*
 * The server side of the answer bodies whose readers the client holds: the
 * column and parameter descriptions, the adjustment of server types for
 * clients that want them in another shape, and the statement kind that
 * PREPARE and EXECUTE answers carry. A host process serving clients fills
 * its answers with these; nothing in the client calls them.
 */
#ifndef ZIZ_PROTOCOL_SVR_WRITERS_H
#define ZIZ_PROTOCOL_SVR_WRITERS_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Server type codes the writers test. */
#define NTYPE_CHAR 0
#define NTYPE_VARCHAR2 1
#define NTYPE_VARCHAR 2
#define NTYPE_BIGINT 8
#define NTYPE_DEC 9
#define NTYPE_BLOB 12
#define NTYPE_TIMESTAMP 16
#define NTYPE_TEXT 19
#define NTYPE_DEC_INT32 24
#define NTYPE_DEC_INT64 25
#define NTYPE_TIMESTAMP2 26
#define NTYPE_ROWID 28
#define NTYPE_NULL 29
#define NTYPE_CLASS 119
#define NTYPE_CLASS2 120

/* Scale 129 of a DEC marks FLOAT; bit 0x2000 of a date-time scale marks
   an Oracle-style DATE. */
#define NTYPE_SCALE_FLOAT 129
#define NTYPE_SCALE_ORA_DATE 0x2000

/* The composite-type descriptor of a CLASS: only its kind is read here. */
typedef struct ntype_class_desc {
    int32_t kind;
} ntype_class_desc;

/* The server's compact type description. For the string types scale and
   char_len together form the 32-bit scale word (character length high). */
typedef struct ntype {
    uint16_t type;
    uint16_t prec;
    uint16_t scale;
    uint16_t char_len;
    const ntype_class_desc* desc;
} ntype;

/* The column-encryption record of an encrypted column or parameter. */
typedef struct msg_col_enc_info {
    int32_t enc_id;
    const char* enc_name;
    ntype real_type;
    const char* type_name;
} msg_col_enc_info;

/* A parameter as the host describes it. */
typedef struct msg_para_info {
    ntype type;
    const char* name;        /* NULL: no name */
    const char* type_name;
    uint8_t nullable;
    uint8_t mode;            /* 0 in, 1 out, 2 in and out */
    uint8_t is_result;       /* flag 8 */
    uint8_t flag_100;        /* flag 0x100 */
    uint8_t is_encrypted;    /* flag 0x10 */
    const msg_col_enc_info* enc;
} msg_para_info;

/* A result column of a plan as the host describes it. */
typedef struct msg_pln_col_info {
    const char* name;
    const char* base_name;
    const char* table_name;
    const char* schema_name;
    const char* type_name;
    ntype type;
    uint16_t nullable;
    uint8_t is_identity;
    uint8_t nullable_def;    /* 0: the definition says NOT NULL */
    uint8_t is_lob;
    uint16_t col_id;
    uint32_t tab_id;
    const msg_col_enc_info* enc;  /* NULL: not encrypted */
} msg_pln_col_info;

/* Description flags. */
#define MSG_DESC_IDENTITY 0x1
#define MSG_DESC_LOB 0x2
#define MSG_DESC_NOT_NULL_DEF 0x4
#define MSG_DESC_RESULT 0x8
#define MSG_DESC_ENC_PARA 0x10
#define MSG_DESC_PARA 0x100
#define MSG_DESC_ENC_INFO 0x200

/* Bytes of a description before its names. */
#define MSG_DESINFO_HEAD_LEN 32u

/* Absent names (NULL) are written with length 0; the base name is written
   only when given, the encryption part only with flag 0x200. */
void msg_set_desinfo(uint8_t* out, const ntype* type, const char* name2, uint32_t nullable,
                     uint16_t flags, const char* name1, const char* base_name, const char* name3,
                     const char* name4, uint32_t reserved, uint16_t mode, uint32_t* out_len,
                     int32_t enc_id, const char* enc_name);
void msg_set_db_tab_col_id(uint8_t* out, uint32_t tab_id, uint16_t col_id, uint32_t* out_len);
/* Adjusts the type in place; the type name to send instead of the
   column's own, or NULL. */
const char* msg_chg_ntype_if_necessary(ntype* type, int32_t dec_mode, int32_t keep_date,
                                       int32_t rowid_mode);
uint32_t msg_fill_para_desc(uint8_t* out, uint32_t offset, const msg_para_info* para,
                            int32_t dec_mode, int32_t keep_date, int32_t rowid_mode,
                            int32_t with_enc);
/* A LOB column's table and column id go between the names and the
   encryption part of an encrypted column, as the readers expect. */
uint8_t msg_fill_col_desc_by_pln(uint8_t* out, uint32_t* offset, const msg_pln_col_info* col,
                                 int32_t with_base_name, int32_t dec_mode, int32_t keep_date,
                                 int32_t rowid_mode, int32_t with_enc);
int32_t msg_cmd_from_stmt_type(int32_t stmt_type);

ZQ_END_DECLS

#endif
