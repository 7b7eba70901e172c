/* The client SQL lexer: splits an SQL text into a list of words (white
   space and comments included, so that the words give the text back) for
   the parameter count, the quote replacement and the literal rewriting.
   The scanner itself is generated from clex_main.l; this header holds the
   word list, the lexer context and the calls around the scanner. */
#ifndef ZIZ_STATEMENT_CLEX_H
#define ZIZ_STATEMENT_CLEX_H

#include <setjmp.h>
#include <stdint.h>

#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Word types. */
#define CLEX_WORD 0       /* keyword, identifier, operator, punctuation, ... */
#define CLEX_INT 1        /* integer within the signed 64-bit range */
#define CLEX_HEX 2        /* 0x1F */
#define CLEX_FLOAT 3      /* number with an exponent */
#define CLEX_DEC 4        /* long integer or decimal with a point */
#define CLEX_STR 5        /* body of a string literal */
#define CLEX_MARK 6       /* quote and bracket marks around a body */
#define CLEX_COMMENT 7    /* comment or white space */

/* Scanner errors (the answers of zcllex and the error record's code). */
#define CLEX_ERR_BIT_STR (-2)
#define CLEX_ERR_HEX_STR (-3)
#define CLEX_ERR_STRING (-4)
#define CLEX_ERR_IDENT_LEN (-5)
#define CLEX_ERR_COMMENT (-6)
#define CLEX_ERR_IDENT (-7)
/* The heap gave no memory for a word or a literal. */
#define CLEX_ERR_NO_MEMORY (-70017)
/* The error catalogue's "String for lexical analysis is too long". */
#define CLEX_ERR_TOO_LONG (-2317)
#define CLEX_MAX_TEXT_LEN 0x7FFFFF9Cu

#define CLEX_LIT_INLINE 32767u
#define CLEX_MAX_IDENT 128u
#define CLEX_MSG_SIZE 1024

typedef struct sqlword {
    char* text;             /* follows the node, NUL-terminated */
    uint32_t len;
    uint8_t type;
    struct sqlword* prev;
    struct sqlword* next;
} sqlword;

typedef struct sqlword_lst {
    uint32_t count;
    sqlword* first;
    sqlword* last;
} sqlword_lst;

typedef struct clex_error {
    int32_t code;           /* 0 none */
    char msg[CLEX_MSG_SIZE];
    int32_t line;
} clex_error;

typedef struct clex_context {
    mem_ctx* owner;
    clex_error err;
    char lit_inline[CLEX_LIT_INLINE];
    char* lit;
    uint32_t lit_len;
    uint32_t lit_cap;
    mem_heap* heap;
    int32_t comment_depth;
    int32_t continued;
    int32_t escape;
    int32_t nested_comment;
    int32_t back_quote;
    int32_t dquote_mode;
    int32_t code_page;
    void* input;            /* the scanner's input buffer */
    sqlword_lst* lst;
    uint32_t n_consts;
    /* Where a scanner that cannot get memory jumps back to, instead of
       ending the process. */
    jmp_buf* oom_jump;
} clex_context;

/* Front ends. */
int32_t clex_get_word_lst(mem_ctx* owner, mem_heap* heap, const char* text, sqlword_lst** out);
int32_t clex_get_word_lst_without_escape_mark(mem_ctx* owner, mem_heap* heap, const char* text,
                                              int32_t dquote_mode, int32_t escape,
                                              int32_t code_page, sqlword_lst** out,
                                              uint32_t* n_consts);
int32_t clex_get_word_lst_low(mem_ctx* owner, mem_heap* heap, const char* text, int32_t escape,
                              int32_t code_page, int32_t back_quote, int32_t dquote_mode,
                              sqlword_lst** out, uint32_t* n_consts);
sqlword_lst* clex_get_word_lst_ex2(mem_ctx* owner, mem_heap* heap, const char* text,
                                   int32_t* comment_err, int32_t* err, int32_t nested_comment,
                                   int32_t* string_err, int32_t* ident_len_err);
sqlword_lst* clex_get_word_lst_ex(mem_ctx* owner, mem_heap* heap, const char* text,
                                  int32_t* comment_err, int32_t* err, int32_t nested_comment,
                                  int32_t* string_err, int32_t* ident_len_err);
int32_t clex_get_word_lst_with_bquote(const char* text, char* buf);
int32_t clex_get_sql_by_word_lst(sqlword_lst* lst, char* buf);

/* Walkers over the words that are not of type 7. */
sqlword* clex_get_first_noncomment_node(sqlword_lst* lst);
sqlword* clex_get_next_noncomment_node(sqlword* word);
sqlword* clex_get_prev_noncomment_node(sqlword* word);
int32_t clex_node_is_const(const sqlword* word);
int32_t clex_node_is_comment(const sqlword* word);

/* Context and scanner. */
int32_t clex_init(mem_ctx* owner, clex_context* ctx, mem_heap* heap, int32_t escape,
                  int32_t code_page, int32_t nested_comment, int32_t back_quote,
                  int32_t dquote_mode);
void clex_error_init(clex_error* err);
int32_t clex_scanner_init(const char* text, clex_context* ctx, void** scanner);
void clex_scanner_deinit(clex_context* ctx, void* scanner);
int32_t sqlword_lst_add_type(clex_context* ctx, const char* text, uint32_t len, uint8_t type);
int32_t clex_addlit(const char* text, uint32_t len, clex_context* ctx);

/* Memory over the region heaps and memory objects. */
mem_heap* clex_mem_heap_create(mem_ctx* owner);
mem_heap* clex_mem_heap_create_fast(mem_ctx* owner, uint32_t size, void* buf);
void* clex_mem_heap_alloc(mem_ctx* owner, mem_heap* heap, uint32_t size);
char* clex_mem_heap_strdup(mem_ctx* owner, mem_heap* heap, const char* text);
void clex_mem_heap_free(mem_ctx* owner, mem_heap* heap);
rt_memobj* clex_mem_rt_memobj_create(mem_ctx* owner, uint32_t size);
void clex_mem_rt_memobj_free(mem_ctx* owner, rt_memobj* obj);
void* clex_rt_mem_alloc(mem_ctx* owner, rt_memobj* obj, uint64_t size);
void clex_rt_mem_free(mem_ctx* owner, rt_memobj* obj, void* p, uint64_t size);

/* Scanner steps shared with the generated scanner. */
void clex_lit_reset(clex_context* ctx);
/* Adds an integer word of the digits (leading zeros dropped for types 1
   and 4); 0, or CLEX_ERR_NO_MEMORY. */
int32_t clex_ret_integer(clex_context* ctx, const char* digits, uint32_t len);
/* Unescapes a string body in place; answers its new length. */
uint32_t clex_scanstr(char* body, uint32_t len, int32_t code_page);
/* Records a scanner error in the context; answers the code. */
int32_t clex_set_error(clex_context* ctx, int32_t code, int32_t line);

/* Scans a text of the given length to its end: 0, a scanner error, or
   -2317 (too long; checked before any byte is read). */
int32_t clex_scan_text(clex_context* ctx, const char* text, uint64_t len);

ZQ_END_DECLS

#endif
