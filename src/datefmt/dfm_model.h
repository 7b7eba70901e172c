/*
 * Date-time format models: compiles a format text such as
 * 'YYYY-MM-DD HH24:MI:SS.FF3' into a list of element nodes, each with the
 * separator text after it, refuses contradictory models and recognises the
 * fixed layouts that have fast parsers. Everything is allocated from the
 * caller's heap and goes with it; a finished model is only read.
 */
#ifndef ZIZ_DATEFMT_DFM_MODEL_H
#define ZIZ_DATEFMT_DFM_MODEL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct mem_heap;

#define DFM_ERR_INVALID_FORMAT (-6127)
#define DFM_ERR_HH24_MERIDIAN (-6182)

/* A format text holds at most 75 bytes; so do the separator texts. */
#define DFM_TEXT_MAX 75
#define DFM_MAX_PARTS 75
/* The first block of the heap of a call that compiles for itself. */
#define DFM_HEAP_SIZE 8096

/* Function types. */
#define DFM_FUN_TO_CHAR 0
#define DFM_FUN_DATE 1
#define DFM_FUN_MYSQL 2
#define DFM_FUN_MYSQL_SEP 3
#define DFM_FUN_TIMESTAMP 4
#define DFM_FUN_TIMESTAMP_TZ 5
#define DFM_FUN_TIME 6
#define DFM_FUN_TIME_TZ 7

/* The date-time types of the parser, which get the strictest checks. */
static inline int dfm_is_parse_type(uint16_t fun_type)
{
    return fun_type == DFM_FUN_DATE ||
           (fun_type >= DFM_FUN_TIMESTAMP && fun_type <= DFM_FUN_TIME_TZ);
}

/* Origins. */
#define DFM_ORIGIN_ARG 1
#define DFM_ORIGIN_ARG2 2
#define DFM_ORIGIN_PARAM_FILE 3
#define DFM_ORIGIN_DEFAULT 5
#define DFM_ORIGIN_CLIENT 6

/* Fraction digits not given. */
#define DFM_MSEC_UNSET 0xFFFF

/* Part kinds of a separator's match text. */
#define DFM_PART_PLAIN 1
#define DFM_PART_QUOTED 2

/* Fast kinds: Y4 is YYYY or SYYYY, H any hour, F FF1..FF9 or *. */
#define DFM_FAST_NONE (-1)
#define DFM_FAST_Y_M_D 1
#define DFM_FAST_Y_D_M 2
#define DFM_FAST_M_D_Y 3
#define DFM_FAST_M_Y_D 4
#define DFM_FAST_D_M_Y 5
#define DFM_FAST_D_Y_M 6
#define DFM_FAST_H_MI_S 7
#define DFM_FAST_S_MI_H 8
#define DFM_FAST_YMD_HMS 9
#define DFM_FAST_YMD_HMS_F 10
#define DFM_FAST_YMD_PACKED 11
#define DFM_FAST_YMD_PACKED_HMS 12

/* Element codes. */
#define DFM_AD 1
#define DFM_A_D 2
#define DFM_BC 3
#define DFM_B_C 4
#define DFM_CC 5
#define DFM_SCC 6
#define DFM_D 7
#define DFM_DAY 8
#define DFM_DD 9
#define DFM_DDD 10
#define DFM_DY 11
#define DFM_FF1 12 /* FFn is DFM_FF1 + n - 1, up to DFM_FF9 */
#define DFM_FF3 14 /* also MS */
#define DFM_FF6 17
#define DFM_FF9 20
#define DFM_HH 21
#define DFM_HH24 22
#define DFM_HH12 23
#define DFM_IW 24
#define DFM_I 25
#define DFM_IY 26
#define DFM_IYY 27
#define DFM_IYYY 28
#define DFM_MI 29
#define DFM_MM 30
#define DFM_MONTH 31
#define DFM_MON 32
#define DFM_AM 33
#define DFM_A_M 34
#define DFM_PM 35
#define DFM_P_M 36
#define DFM_Q 37
#define DFM_RR 38
#define DFM_RRRR 39
#define DFM_SS 40
#define DFM_SSSSS 41
#define DFM_WW 42
#define DFM_W 43
#define DFM_Y_YYY 44
#define DFM_YEAR 45
#define DFM_SYEAR 46
#define DFM_YYYY 47
#define DFM_SYYYY 48
#define DFM_YYY 49
#define DFM_YY 50
#define DFM_Y 51
#define DFM_DS 52
#define DFM_DL 53
#define DFM_STAR 54 /* any fraction, only right after '.' */
#define DFM_TZH 55
#define DFM_TZM 56
#define DFM_FF0 57 /* FF with fraction digits 0: no fraction */
#define DFM_FF 58
#define DFM_DDTH 59
#define DFM_FM 60
#define DFM_J 61
#define DFM_FX 62 /* taken by the separator scan, never a node */
#define DFM_MY_W1 63
#define DFM_MY_W2 64
#define DFM_MY_D2 65
#define DFM_MY_MM2 66
#define DFM_MY_DD3 67
#define DFM_MY_HHK 68
#define DFM_MY_HHL 69
#define DFM_MY_DD4 70
#define DFM_MY_Y2 71
#define DFM_MY_Y3 72
#define DFM_MY_W3 73
#define DFM_MY_W4 74
#define DFM_JSP_LOWER 75 /* jsp */
#define DFM_JSP_INITIAL 76 /* Jsp */
#define DFM_JSP_UPPER 77 /* JSP */
#define DFM_ELEM_MAX 77

/* Width of a conflict row: the longest list (SYYYY) has 11 codes; the row
   always ends in a 0. */
#define DFM_CONFLICT_WIDTH 12

/* Separator text: the print text is what TO_CHAR writes, the match text
   what the parser compares, in parts of kind DFM_PART_*. */
typedef struct dfm_split {
    char print_text[DFM_TEXT_MAX + 1];
    uint8_t print_len;
    char match_text[DFM_TEXT_MAX + 1];
    uint8_t match_len;
    int32_t literal; /* a quoted part or an X; for DATE any double quote */
    uint8_t part_count;
    uint8_t part_start[DFM_MAX_PARTS];
    uint8_t part_len[DFM_MAX_PARTS];
    uint8_t part_kind[DFM_MAX_PARTS];
} dfm_split;

/* One element with the separator after it. */
typedef struct dfm_node {
    uint16_t code;
    dfm_split split;
    int32_t fx;          /* FX met before this element */
    int32_t fx_after;    /* FX met before the end of this separator */
    int32_t fm;          /* FM met at or before this element */
    int32_t rr_followed; /* RR with another element after it */
    int32_t rr_adjacent; /* RR whose match text is empty */
    struct dfm_node* prev;
    struct dfm_node* next;
} dfm_node;

/* A compiled model. */
typedef struct dfm {
    int16_t fast_kind; /* DFM_FAST_* */
    dfm_split split;   /* text before the first element */
    int32_t fx;        /* FX in the leading separator */
    int32_t lang;      /* DFM_LANG_* of dfm_names.h */
    int32_t slot;      /* DFM_SLOT_* */
    int16_t msec;      /* digits of a plain FF; -1 unset */
    char decimal_char; /* printed for X */
    int32_t compatible_mode;
    uint16_t fun_type;
    uint8_t origin;
    int32_t node_count;
    dfm_node* first;
    dfm_node* last;
} dfm;

/* The compile state. */
typedef struct dfm_ctx {
    struct mem_heap* heap;
    char text[DFM_TEXT_MAX + 1];
    int32_t length;
    int32_t pos;
    uint16_t msec; /* 0..9 or DFM_MSEC_UNSET */
    int32_t fx_seen;
    uint16_t fun_type;
} dfm_ctx;

/* Creates a context and a model in heap, copies the text (over 75 bytes is
   -6127 before anything is copied), sets the decimal character and
   compiles. 0, or the failure code pushed under the function's name with
   *model unchanged. Fraction digits above 9 (other than DFM_MSEC_UNSET) are
   -6127. */
int32_t parse_date_fmt_with_len(void* env, const char* text, uint32_t length,
                                struct mem_heap* heap, uint16_t msec, char decimal_char,
                                uint16_t fun_type, uint8_t origin, dfm** model);
/* The function type from a server type code (14 DATE, 15 TIME, 16
   TIMESTAMP, 22 TIME WITH TIME ZONE, 23 TIMESTAMP WITH TIME ZONE); a null
   text is the empty model. */
int32_t parse_date_fmt(void* env, const char* text, struct mem_heap* heap, int32_t data_type,
                       uint32_t precision, uint8_t origin, dfm** model);
/* As parse_date_fmt_with_len with the names' language and slot set first. */
int32_t parse_date_fmt_lang_with_len(void* env, const char* text, uint32_t length,
                                     struct mem_heap* heap, int32_t language, int32_t slot,
                                     uint16_t msec, char decimal_char, uint16_t fun_type,
                                     uint8_t origin, dfm** model);
/* The same for a NUL-terminated text (null: the empty model). */
int32_t parse_date_fmt_prec_lang(void* env, const char* text, struct mem_heap* heap,
                                 dfm** model, int32_t language, int32_t slot, uint16_t msec,
                                 char decimal_char, uint16_t fun_type, uint8_t origin);

/* Language id 2 (traditional Chinese) is stored as 0. */
void dfm_set_lang(dfm* model, int32_t language_id, int32_t slot);
void dfm_set_msec(dfm* model, int16_t digits);

/* 1 when fraction digits are DFM_MSEC_UNSET or at most 9 in their low 12
   bits: what dfm_ctx_create takes. A caller that creates the context
   itself answers -6127 for the others. */
int32_t dfm_msec_is_valid(uint16_t msec);

/* Fresh records from the heap; NULL when the heap is exhausted, and from
   dfm_ctx_create also for fraction digits that dfm_msec_is_valid refuses. */
dfm_ctx* dfm_ctx_create(void* env, struct mem_heap* heap, uint16_t msec, uint16_t fun_type);
dfm* dfm_create(void* env, struct mem_heap* heap, uint16_t fun_type, uint8_t origin);
dfm_node* dfm_node_create(void* env, struct mem_heap* heap);

/* The compile of ctx->text into model: 0, -6127, -6182 or -503. */
int32_t dfm_parse(void* env, dfm_ctx* ctx, dfm* model);

/* Element code of the keyword at text (0 for none), looking at no more
   than available bytes; *consumed gets the keyword's length. */
uint16_t dfm_elem_match_low(void* env, const char* text, int32_t available, int32_t* consumed);
/* The same at the context position, which moves past it; a plain FF is
   mapped by the context's fraction digits. */
uint16_t dfm_elem_match_new(void* env, dfm_ctx* ctx);

/* Steps of the compile. */
int32_t dfm_elem_parse(void* env, dfm_ctx* ctx, dfm* model);
int32_t dfm_elem_get(void* env, dfm_ctx* ctx, dfm* model, uint16_t code);
int32_t dfm_split_parse(dfm_ctx* ctx, dfm* model, dfm_node* node, char decimal_char);
int32_t dfm_split_parse_low(dfm_ctx* ctx, dfm* model, dfm_split* split, int32_t* fx,
                            char decimal_char);

/* Repeated and conflicting elements: 0, -6127 or -6182. */
int32_t dfm_semantic_check(dfm_ctx* ctx, dfm* model);
/* -6182 for HH24 with a meridian element (either order), else -6127. */
int32_t dfm_semantic_conflict(uint16_t code_a, uint16_t code_b);

/* 1 for the elements that read digits. */
int32_t dfm_elem_is_need_digit_param(uint16_t code);
/* 1 for the MySQL-only codes 63..74. */
int32_t zqtime_is_mysql_fmt(uint16_t code);

/* The codes that may not share a model with code, ending in 0; NULL for a
   code outside 1..DFM_ELEM_MAX. */
const uint16_t* dfm_conflict_row(uint16_t code);

/* The fast kind of a compiled model (DFM_FAST_NONE when it has none); the
   compile stores it for the parse types in compatible mode 2. */
int16_t dfm_fast_kind_of(const dfm* model);

ZQ_END_DECLS

#endif
