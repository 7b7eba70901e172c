/*
 * Number format models: compiles a TO_CHAR / TO_NUMBER format text such as
 * 'FM$9,999.99', '0XXX', '9.99EEEE', 'RN' or 'TM9' into a num_fmt record,
 * checking the order and combination of its elements, and reads the NLS
 * parameter text (decimal and group characters, local and ISO currency) that
 * may come with it. Every call compiles afresh into a region heap of its own.
 */
#ifndef ZIZ_SCALAR_NUM_FMT_H
#define ZIZ_SCALAR_NUM_FMT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct mem_heap;

/* Longest format text and NLS text, in characters. */
#define NUM_FMT_MAX_LEN 75
#define NUM_FMT_NLS_MAX_LEN 128
/* The longest element name ('EEEE'). */
#define NUM_FMT_TOKEN_MAX 4
/* The first block of the region heap that a call compiles into. */
#define NUM_FMT_HEAP_SIZE 8096
/* Local currency: up to ten bytes; ISO code: three letters. */
#define NUM_FMT_L_CURRENCY_MAX 10
#define NUM_FMT_ISO_CURRENCY_SIZE 4

/* Element flags: the prefix and postfix flag words are unions of these. */
#define NUM_FMT_ZERO 0x1u
#define NUM_FMT_NINE 0x2u
#define NUM_FMT_X 0x4u
#define NUM_FMT_V 0x8u
#define NUM_FMT_COMMA 0x10u
#define NUM_FMT_POINT 0x20u
#define NUM_FMT_G 0x40u
#define NUM_FMT_D 0x80u
#define NUM_FMT_FM 0x100u
#define NUM_FMT_DOLLAR 0x200u
#define NUM_FMT_B 0x400u
#define NUM_FMT_S 0x800u
#define NUM_FMT_TM9 0x1000u
#define NUM_FMT_TME 0x2000u
#define NUM_FMT_EEEE 0x4000u
#define NUM_FMT_MI 0x8000u
#define NUM_FMT_PR 0x10000u
#define NUM_FMT_RN_UPPER 0x20000u
#define NUM_FMT_RN_LOWER 0x40000u
#define NUM_FMT_C 0x80000u
#define NUM_FMT_L 0x100000u

/* Position classes of the elements. */
#define NUM_FMT_CLASS_PREFIX 1
#define NUM_FMT_CLASS_BODY 2
#define NUM_FMT_CLASS_POSTFIX 4
#define NUM_FMT_CLASS_BOTH 5

/* Body kinds. */
#define NUM_FMT_KIND_NONE (-1)
#define NUM_FMT_KIND_COMMON 1
#define NUM_FMT_KIND_TM 2
#define NUM_FMT_KIND_V 3
#define NUM_FMT_KIND_X 4
#define NUM_FMT_KIND_RN_UPPER 5
#define NUM_FMT_KIND_RN_LOWER 6

/* Parser states. */
#define NUM_FMT_STATE_START 1
#define NUM_FMT_STATE_PREFIX 2
#define NUM_FMT_STATE_BODY 3
#define NUM_FMT_STATE_POSTFIX 4
#define NUM_FMT_STATE_X_DONE 5

/* Separator and decimal kinds: none, the literal one, the NLS one. */
#define NUM_FMT_SEP_NONE 0
#define NUM_FMT_SEP_LITERAL 1
#define NUM_FMT_SEP_NLS 2

/* One group of body elements: digits ('0', '9', 'X') or one separator. */
typedef struct num_fmt_grp {
    uint32_t flags[NUM_FMT_MAX_LEN];
    int32_t count;
    struct num_fmt_grp* prev;
    struct num_fmt_grp* next;
} num_fmt_grp;

/* The compiled model. */
typedef struct num_fmt {
    uint32_t prefix_flags;
    uint32_t postfix_flags;
    int32_t kind;
    int32_t n_int_groups;        /* kinds 1 and 3 (kind 4: the 'X' group) */
    num_fmt_grp* int_first;
    num_fmt_grp* int_last;
    num_fmt_grp* lead_zero;      /* kind 4: the leading '0' elements */
    uint8_t x_upper;             /* kind 4: hexadecimal letters in upper case */
    num_fmt_grp* frac;           /* digits after '.', 'D' or 'V'; NULL when none */
    int32_t group_kind;
    int32_t decimal_kind;
    char group_char;
    char decimal_char;
    char l_currency[NUM_FMT_L_CURRENCY_MAX + 1];
    char iso_currency[NUM_FMT_ISO_CURRENCY_SIZE];
} num_fmt;

/* The compile state. */
typedef struct num_fmt_ctx {
    char text[NUM_FMT_MAX_LEN + 1];
    int32_t length;
    int32_t consumed;
    int32_t state;
    char token[NUM_FMT_TOKEN_MAX + 1];
    int32_t token_length;
    uint32_t last_flag;
    int32_t last_class;
    int32_t n_groups;
    num_fmt_grp* first;
    num_fmt_grp* last;
    num_fmt_grp* current;
    struct mem_heap* heap;
    uint32_t history[NUM_FMT_MAX_LEN];
    int32_t n_history;
} num_fmt_ctx;

/* Flag and class of an element name (token of token_length characters);
   both 0 when it is none. */
void fun_get_fmt_element_flag(const char* token, int32_t token_length, uint32_t* flag,
                              int32_t* cls);

/* Fresh records from the heap, or NULL when it is exhausted. */
num_fmt* num_to_char_fmt_create(struct mem_heap* heap);
num_fmt_ctx* num_to_char_fmt_ctx_create(struct mem_heap* heap);

/* Compiles ctx->text into the model: 0, -6129 or -503; pushes failures
   under its name. */
int32_t num_to_char_fmt_str_parse(void* session, num_fmt_ctx* ctx, num_fmt* model);

/* Creates the two records from heap (a model already in *model is used as
   it stands, NLS settings and all), copies the format (at most 75
   characters: longer is -6129 before anything is copied), takes the decimal
   and group characters from characters[0] and characters[1] when characters
   is given and characters[0] is not zero, and compiles. A compiled kind
   outside 1..6 is -6129. */
int32_t xdec_to_char_fmt_parse(void* session, const char* format, uint32_t length,
                               num_fmt** model, num_fmt_ctx** ctx, struct mem_heap* heap,
                               const char* characters);

/* Reads NAME=value pairs into the model; printing is 1 when printing (the
   laxer character checks), 0 when reading. 0 or -4038. */
int32_t num_to_char_nls_str_parse(const char* text, uint32_t length, num_fmt* model,
                                  int32_t printing);

/* The NLS text of TO_CHAR of a date-time value: NLS_NUMERIC_CHARACTERS sets
   *decimal_char, NLS_DATE_LANGUAGE *language (1 English, 0 Chinese); a
   name may repeat, the last counting. 0, or -4038 with nothing changed. */
int32_t to_char_nls_parse(const char* text, uint32_t length, int32_t printing, int32_t* language,
                          char* decimal_char);

/* Tokens of an NLS text. *pos moves past what was read; name_limit and
   value_limit count the terminator (a name of limit - 1 characters is the
   longest). Each answers 0 or -4038. The name reader answers an empty name
   for an '=' preceded only by blanks, and 1 when the text holds only
   blanks from *pos on. */
int32_t nls_get_name_tok(const char* text, uint32_t length, uint32_t* pos, char* name,
                         uint32_t name_limit);
int32_t nls_get_val_tok(const char* text, uint32_t length, uint32_t* pos, char* value,
                        uint32_t value_limit, uint32_t* value_length);
int32_t nls_get_val_tok_with_quote(const char* text, uint32_t length, uint32_t* pos,
                                   char* value, uint32_t value_limit, uint32_t* value_length);
int32_t nls_get_val_tok_without_quote(const char* text, uint32_t length, uint32_t* pos,
                                      char* value, uint32_t value_limit,
                                      uint32_t* value_length);

/* ISO currency code of a territory name (any case), or NULL. */
const char* ndec_get_currency(const char* territory);

/* Combination checks of an element against the flags met so far: 0 or
   -6129. */
int32_t num_to_char_prefix_fmt_restrict_check(uint32_t flag, uint32_t prefix_flags);
int32_t num_to_char_postfix_fmt_prefix_restrict_check(uint32_t flag, uint32_t prefix_flags);
int32_t num_to_char_postfix_fmt_postfix_restrict_check(uint32_t flag, uint32_t postfix_flags);
int32_t num_to_char_postfix_fmt_body_restrict_check(int32_t kind);

/* The heap of one call: created with NUM_FMT_HEAP_SIZE, freed by the
   caller. */
struct mem_heap* num_fmt_heap_create(void);
void num_fmt_heap_free(struct mem_heap* heap);

/* The start of a TO_CHAR or TO_NUMBER call: refuses a format over 75
   characters (-6129) and, when with_nls, an NLS text over 128 (-4038)
   before anything is copied; then creates the call's heap (*heap, which
   the caller frees with num_fmt_heap_free whatever the answer) and a model
   in it with the decimal and group characters, reads the NLS text
   (printing as for num_to_char_nls_str_parse) and compiles the format.
   *group_before (when given) is the group character before the compile. */
int32_t num_fmt_compile_for_call(void* session, const char* format, uint32_t format_length,
                                 const char* nls, uint32_t nls_length, int32_t with_nls,
                                 int32_t printing, const char* characters,
                                 struct mem_heap** heap, num_fmt** model, num_fmt_ctx** ctx,
                                 char* group_before);

ZQ_END_DECLS

#endif
