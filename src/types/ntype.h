/* Server type codes and the type descriptor every column, parameter and
   batch column carries: the code, its length or precision and its scale or
   flag word. The classification arrays say which codes hold a string
   payload and which have a fixed layout. */
#ifndef ZIZ_TYPES_NTYPE_H
#define ZIZ_TYPES_NTYPE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NTYPE_CHAR 0
#define NTYPE_VARCHAR2 1
#define NTYPE_VARCHAR 2
#define NTYPE_BIT 3
#define NTYPE_TINYINT 5
#define NTYPE_SMALLINT 6
#define NTYPE_INT 7
#define NTYPE_BIGINT 8
#define NTYPE_DEC 9
#define NTYPE_REAL 10
#define NTYPE_DOUBLE 11
#define NTYPE_BLOB 12
#define NTYPE_BOOLEAN 13
#define NTYPE_DATE 14
#define NTYPE_TIME 15
#define NTYPE_DATETIME 16
#define NTYPE_BINARY 17
#define NTYPE_VARBINARY 18
#define NTYPE_CLOB 19
#define NTYPE_INTERVAL_YM 20
#define NTYPE_INTERVAL_DT 21
#define NTYPE_TIME_TZ 22
#define NTYPE_DATETIME_TZ 23
#define NTYPE_DEC_INT32 24
#define NTYPE_DEC_INT64 25
#define NTYPE_DATETIME2 26
#define NTYPE_DATETIME2_TZ 27
#define NTYPE_ROWID 28
#define NTYPE_NULL 29
#define NTYPE_OBJTYPE 41
#define NTYPE_REF 42
#define NTYPE_BTR_POINTER 52
#define NTYPE_MVCC 53
#define NTYPE_UNKNOWN 54
#define NTYPE_ARR 117
#define NTYPE_CLASS 119
#define NTYPE_RECORD 121
#define NTYPE_SARR 122

/* Entries of the classification arrays: codes 0 to NTYPE_SARR. */
#define NTYPE_FLAG_ARR_SIZE 123

/* The type descriptor; created all-zero and always copied whole. */
typedef struct ntype {
    uint16_t code;
    uint16_t len;      /* length, precision or width */
    uint16_t scale;    /* scale, precision and zone flags, or kind flags */
    uint16_t char_len; /* declared length in characters */
    void* comp;        /* composite-type descriptor, or element len/scale */
    void* cur_row;     /* row structure of a cursor type */
    uint64_t cls_id;   /* class word of an object BLOB */
} ntype;

/* Entries of ntype_default_len_arr: codes 0 to NTYPE_ROWID. */
#define NTYPE_DEFAULT_LEN_ARR_SIZE 29

/* The members of a composite-type descriptor (the comp of a CLASS, RECORD
   or SARR descriptor) that the type rules read; the procedural layer owns
   the rest of the record. */
/* Names and attribute words of one field of a RECORD or cursor row. */
typedef struct ntype_fld_info {
    const char* name;
    uint32_t attr[7];
    uint32_t pad;
    const void* opt1; /* optional members: only their presence is compared */
    const void* opt2;
} ntype_fld_info;

/* A field list: count descriptors, and beside them their names. */
typedef struct ntype_fld_list {
    uint32_t count;
    uint32_t pad;
    const struct ntype* descs;
    const ntype_fld_info* info; /* count entries, or absent */
} ntype_fld_list;

/* A collection class: index and element descriptors, the kind (1 VARRAY,
   2 nested table, 3 index-by table) and a VARRAY's size limit. */
typedef struct ntype_cltn {
    struct ntype index;
    struct ntype elem;
    uint32_t kind;
    uint32_t limit;
} ntype_cltn;

typedef struct ntype_comp {
    const char* name;        /* a class's display name */
    uint32_t count;          /* RECORD: fields; SARR: elements */
    uint32_t pad;
    const struct ntype* fields; /* RECORD: count fields; SARR: the element */
    const char* sig_name;    /* name in procedure signatures */
    uint32_t class_id;       /* CLASS: 2 cursor, 4 collection, 6, 8 ... */
    uint32_t schema_id;
    const struct ntype_comp* parent;     /* CLASS: direct parent class */
    const struct ntype* parent_type;     /* CLASS: the parent as a type */
    const struct ntype_cltn* cltn;       /* CLASS id 4: the collection */
    const ntype_fld_info* field_info;    /* RECORD: names beside fields */
} ntype_comp;

/* 1 for the codes whose values are string payloads (0, 1, 2, 12, 17, 18,
   19), and for the codes with a fixed layout. */
extern const uint8_t ntype_represent_nstr_flag_arr[NTYPE_FLAG_ARR_SIZE];
extern const uint8_t ntype_represent_fixed_flag_arr[NTYPE_FLAG_ARR_SIZE];

/* Default len of a new descriptor, by code. */
extern const uint16_t ntype_default_len_arr[NTYPE_DEFAULT_LEN_ARR_SIZE];

void ntype_set_ntype(ntype* desc, uint16_t code);
void ntype_set_len(ntype* desc, uint16_t len);
void ntype_set_prec(ntype* desc, uint16_t scale);

/* Per-code sizes; 0 outside each table's codes. */
uint16_t ntype_get_dop_length_by_plsql_type(uint32_t code);
uint16_t ntype_get_length_low(uint32_t code);
uint16_t ntype_get_length(const ntype* desc);
uint16_t ntype_get_length2(const ntype* desc);
uint16_t ntype_get_pop_size_by_plsql_type(uint32_t code);
uint16_t ntype_get_bdta_len_low(uint32_t code);
uint16_t ntype_get_bdta_len(const ntype* desc);
uint16_t ntype_get_mem_len_low(uint32_t code);
/* The len a fixed type's result descriptor receives in comparison typing. */
uint16_t ntype_get_result_len_low(uint32_t code);
uint16_t ntype_get_max_len(const ntype* desc);
/* Characters needed to show a value as text. */
uint16_t ntype_get_char_len(const ntype* desc);

/* Names; constant texts, never freed. */
const char* ntype_to_name(void* session, const ntype* desc);
const char* sqltype_to_name(void* session, uint32_t code);
const char* ntype_get_lt_timestamp_prefix(uint32_t code);
/* The code of a whole type name, letter case ignored; -1 unknown. */
int32_t ntype_from_name(const char* name);
int32_t ntype_from_name_for_sys(void* session, const char* name);
/* The interval qualifier of an interval name; 13 for any other name. */
int32_t ntype_interval_qua_from_name(const char* name);
int32_t ntype_name_is_ora_float(const char* name);

/* Classification: 1 or 0. */
int32_t ntype_is_pltype(uint32_t code);
int32_t ntype_is_present_by_integer(uint32_t code);
int32_t ntype_is_integer(uint32_t code);
int32_t ntype_is_digit(uint32_t code);
int32_t ntype_is_interval(uint32_t code);
int32_t ntype_is_binary(uint32_t code);
int32_t ntype_is_datetime(void* session, uint32_t code);
int32_t ntype_is_time(uint32_t code);
int32_t ntype_is_date_tz(uint32_t code);
int32_t ntype_is_datetime_with_prec(void* session, uint32_t code);
int32_t ntype_is_define_datetime(uint32_t code);
int32_t ntype_is_define_datetime_tz(uint32_t code);
int32_t ntype_is_dt2_low(uint32_t code, uint32_t scale);
int32_t ntype_is_dt2(const ntype* desc);
int32_t ntype_is_dt2_tz_low(uint32_t code, uint32_t scale);
int32_t ntype_is_dt2_tz(const ntype* desc);
int32_t ntype_is_packable(uint32_t code);
int32_t ntype_is_packable_vertical(uint32_t code);
int32_t ntype_can_be_json_path(uint32_t code);
int32_t ntype_need_cast2(uint32_t a, uint32_t b);
int32_t ntype_param_can_cvt_double_to_dec(uint32_t code, uint32_t flag);
int32_t ntype_param_is_double_to_dec(uint32_t a, uint32_t b);
int32_t ntype_check_date_to_oracle_date(uint32_t a, uint32_t b);
int32_t ntype_check_date_to_oracle_date_for_desc(uint32_t a);
int32_t ntype_is_empty_str(void* session, const ntype* desc);
int32_t ntype_is_number_00(const ntype* desc);
int32_t ntype_is_float_dec(void* session, const ntype* desc);
int32_t ntype_is_jsonb(const ntype* desc, int32_t mode);
int32_t ntype_is_xmltype(const ntype* desc);
int32_t ntype_is_clen(void* session, const ntype* desc);
int32_t ntype_is_fix_clen(void* session, const ntype* desc);
int32_t ntype_can_be_json_string(const ntype* desc);
int32_t ntype_can_be_vector_string(const ntype* desc);
int32_t ntype_can_using_outtext(const ntype* desc);
int32_t ntype_varchar_need_adjust_len(void* session, const ntype* desc);
int32_t ntype_is_varchar2(void* session, const ntype* desc);
int32_t ntype_is_real_compatible(const ntype* a, const ntype* b);
int32_t ntype_cast_is_equ(const ntype* a, const ntype* b);
int32_t ntype_need_cast_char_for_assign(const ntype* a, const ntype* b);
/* A fixed character-length string becomes VARCHAR with scale 0: 1; else 0. */
int32_t ntype_fix_clen_to_vchar(void* session, ntype* desc);

/* Range checks: 0 or -6102. */
int32_t ntype_is_tint_overflow(int64_t v);
int32_t ntype_is_sint_overflow(int64_t v);
int32_t ntype_is_lint_overflow(int64_t v);
int32_t ntype_is_lint64_overflow(double x);
int32_t ntype_is_double_overflow(double x);
int32_t ntype_is_float_overflow(double x);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(ntype) == 32, "ntype layout");
static_assert(__builtin_offsetof(ntype, comp) == 8 && __builtin_offsetof(ntype, cls_id) == 24,
              "ntype layout");

namespace ziz_types {

/* Whether a code lies in the arrays and is marked there. */
inline bool has_nstr_payload(uint32_t code)
{
    return code < NTYPE_FLAG_ARR_SIZE && ntype_represent_nstr_flag_arr[code] != 0;
}

}  // namespace ziz_types
#endif

#endif
