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

/* 1 for the codes whose values are string payloads (0, 1, 2, 12, 17, 18,
   19), and for the codes with a fixed layout. */
extern const uint8_t ntype_represent_nstr_flag_arr[NTYPE_FLAG_ARR_SIZE];
extern const uint8_t ntype_represent_fixed_flag_arr[NTYPE_FLAG_ARR_SIZE];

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
