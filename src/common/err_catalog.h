/* The error catalogue: every result code of the server-side code with its
   message in simplified Chinese, traditional Chinese and English, the codes
   that another database product numbers differently, and the predefined
   exceptions of stored procedures. Beside it the session error stack, which
   records the chain of failures behind an error, prints and dumps it, and
   moves it between processes in an encoded form. */
#ifndef ZIZ_COMMON_ERR_CATALOG_H
#define ZIZ_COMMON_ERR_CATALOG_H

#include <stddef.h>
#include <stdint.h>

#include "common/ucvt.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;

#define ZQERR_N_CODES 3878
#define ZQERR_N_ROWS_0 1320
#define ZQERR_N_ROWS_1 2558

#define ZQERR_SUCCESS 0
#define ZQERR_FAIL (-1)
#define ZQERR_UNDEFINED (-2)
#define ZQERR_OUT_OF_MEMORY (-503)
#define ZQERR_DATA_OVERFLOW (-6102)
#define ZQERR_DIVIDE_ZERO (-6103)
#define ZQERR_STR_TRUNCATED (-6108)
#define ZQERR_DEC_PREC_OUT_OF_LEN (-6122)
#define ZQERR_INVALID_DECIMAL (-6151)

/* Codes that the value modules answer, by their catalogue texts. */
#define ZQERR_TRY_CONVERT_EMPTY_STRING 109 /* notice: the value is zero */
#define ZQERR_SCALE_TRUNCATED 114          /* notice: the result is valid */
#define ZQERR_CHAR_CODE (-2011)
#define ZQERR_ROWID_OUT_OF_RANGE (-2301)
#define ZQERR_INVALID_NLS_PARAM (-4038)
#define ZQERR_FAIL_TO_CAST_STRING (-6111)
#define ZQERR_TOO_LONG_STRING (-6124)
#define ZQERR_INVALID_NUMBER (-6128)
#define ZQERR_INVALID_NUMBER_FORMAT (-6129)
#define ZQERR_INVALID_HEX_DIGITS (-6147)
#define ZQERR_DATA_LOSE (-6149)
#define ZQERR_DATA_OVERFLOW_POS (-6164) /* "Data overflow" of a positive value */
#define ZQERR_DATA_OVERFLOW_NEG (-6165) /* "Data overflow" of a negative value */
#define ZQERR_CLOB_CALC_LEN (-6181)
#define ZQERR_STR_NOT_INTEGRATED (-6819)

/* Language ids. */
#define ZQERR_LANG_CN 0
#define ZQERR_LANG_EN 1
#define ZQERR_LANG_CNT 2

/* Component that raised an entry of the stack. */
#define ZQERR_TYPE_SBT 1
#define ZQERR_TYPE_MML 2
#define ZQERR_TYPE_ZQAP 3
#define ZQERR_TYPE_RMAN 4
#define ZQERR_TYPE_ZQ 5

#define ZQERR_STK_MAX 100
#define ZQERR_STK_TEXT_SIZE 16384
/* Longest message of a code (a terminator follows). */
#define ZQERR_DESC_MAX 511
/* Longest text of a reported entry (a terminator follows). */
#define ZQERR_REPORT_MAX 2047
/* Bytes that the number writers zqerr_set_* may write, terminator included. */
#define ZQERR_NUM_TEXT_SIZE 24

/* One row of the catalogue. The display texts are the stored ones until
   zqerr_sys_init prepares them for the process's code page. */
typedef struct zqerr_inf {
    int32_t code;
    int32_t n_args;           /* "%s" placeholders of the texts */
    const char* text_cn;      /* simplified Chinese, display form */
    const char* text_cnt;     /* traditional Chinese, display form */
    const char* text_en;
    const char* stored_cn;    /* simplified Chinese as stored (GBK) */
    const char* stored_cnt;   /* traditional Chinese as stored (GBK) */
    const char* cnt_utf8;     /* traditional Chinese in UTF-8 */
    struct zqerr_inf* next;   /* next row of the same hash cell */
} zqerr_inf;

typedef struct zqerr_cvt {
    int32_t code;
    int32_t compatible;
    struct zqerr_cvt* next;
} zqerr_cvt;

typedef struct zqerr_stk_entry {
    const char* func; /* caller's constant, or in the text area when decoded */
    int32_t code;
    int32_t type;
    const char* text; /* UTF-8 in the text area, or NULL */
} zqerr_stk_entry;

typedef struct zqerr_stk {
    uint8_t count;
    uint8_t pad0[7];
    zqerr_stk_entry entries[ZQERR_STK_MAX];
    char text[ZQERR_STK_TEXT_SIZE];
    uint16_t used;
    uint16_t pad1;
    int32_t code_page;
    int32_t lang;
    uint32_t pad2;
} zqerr_stk;

/* A session context: the memory context of the session with its error
   stack beside it, so that it serves both the memory functions (through
   `mem`, its first field) and the stack. */
typedef struct zqerr_sess {
    mem_ctx mem;
    zqerr_stk* stk;
} zqerr_sess;

extern zqerr_inf zqerr_inf_array_0[ZQERR_N_ROWS_0];
extern zqerr_inf zqerr_inf_array_1[ZQERR_N_ROWS_1];
extern zqerr_cvt zqerr_cvt_array[115];
extern struct zq_hash_table* zqerr_inf_hash;
extern struct zq_hash_table* zqerr_cvt_hash;
extern int32_t g_err_sys_inited;
extern int32_t global_langid;
extern int32_t global_unicode_flag;

void zqerr_sys_deinit(void);
int32_t zqerr_sys_is_inited(void);
int32_t zqerr_get_unicode_flag(void);
int32_t zqerr_get_code_count(void);
void zqerr_get_code_array_info(zqerr_inf** array_0, uint32_t* count_0, zqerr_inf** array_1,
                               uint32_t* count_1);

/* The row of the code, else that of -2. Before zqerr_sys_init the static
   rows are searched directly. */
zqerr_inf* zqerr_lookup(int32_t code);

/* The code's message, filled with n_args texts, into buffer (at most 511
   characters and a terminator); the length written goes to *length when
   given. A placeholder without a text is left empty. Answer the code. */
int32_t zqerr_get_err_desc(int32_t code, int32_t* length, char* buffer, int32_t n_args, ...);
int32_t zqerr_get_err_desc_with_langage(int32_t code, int32_t lang, int32_t* length, char* buffer,
                                        int32_t n_args, ...);

int32_t zqerr_cvt_sys_init(void);
void zqerr_cvt_sys_deinit(void);
int32_t zqerr_cvt_lookup(int32_t code);

int32_t zqerr_is_dft_ecpt(int32_t code);

/* A number as text for a message argument; the buffer holds
   ZQERR_NUM_TEXT_SIZE bytes. Answer the length. */
int32_t zqerr_set_int(char* buffer, int32_t value);
int32_t zqerr_set_ulint(char* buffer, uint32_t value);
int32_t zqerr_set_ulint64(char* buffer, uint64_t value);
int32_t zqerr_set_x(char* buffer, uint32_t value);

/* Stack. */
void zqerr_stk_init_ex(zqerr_sess* sess, zqerr_stk* stk, int32_t attach);
void zqerr_stk_set_locale(zqerr_sess* sess, int32_t lang, int32_t code_page);
int32_t zqerr_stk_get_lang(zqerr_sess* sess);
void zqerr_stk_clear(zqerr_sess* sess);
void zqerr_stk_push(zqerr_sess* sess, int32_t code, const char* func, uint8_t type);
/* The value modules' report of a failure: a negative code is pushed under
   the function's name as a library error of the session that the opaque
   session pointer of their calls stands for; other codes are not failures. */
static inline void zqerr_stk_push_failure(void* session, int32_t code, const char* func)
{
    if (code < 0)
        zqerr_stk_push((zqerr_sess*)session, code, func, ZQERR_TYPE_ZQ);
}
/* With a format, the arguments fill it; without one, the catalogue text is
   filled with as many texts as its row takes. */
void zqerr_report_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                     const char* format, ...);
/* n (1 to 3) numbers become the texts of the catalogue text. */
void zqerr_report_int_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                         int32_t n, ...);
void zqerr_report_ulint_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                           int32_t n, ...);
void zqerr_stk_push_inner(zqerr_stk* stk, int32_t code, const char* func, uint8_t type,
                          const char* text);
/* Writes the entries that fit into size bytes and empties the stack.
   Answer the length written. */
uint32_t zqerr_stk_encode(zqerr_sess* sess, uint8_t* buffer, uint32_t size);
/* Pushes the entries of an encoded stack of length bytes (nothing when
   flag is 0). Answers 0, or -1 for an encoding that does not hold what it
   announces, of which nothing is pushed. */
int32_t zqerr_stk_push_ex(zqerr_sess* sess, const uint8_t* encoded, uint32_t length,
                          int32_t flag);
void zqerr_stk_push_ex2(zqerr_sess* sess, zqerr_stk* other);
/* The message of the code for the session; the buffer holds size + 1
   bytes. */
void zqerr_stk_get_err_desc(zqerr_sess* sess, int32_t code, char* buffer, uint32_t size);
/* The dump and the printed form into size bytes; answer the length. */
uint32_t zqerr_stk_dump(zqerr_sess* sess, char* buffer, uint32_t size);
uint32_t zqerr_stk_format(zqerr_sess* sess, char* buffer, uint32_t size);
const char* zqerr_get_type_str(int32_t type);

/* Conversions through g_ucvt; while it is NULL each answers
   ZQERR_CVT_MISSING. ucvt_to_local's output holds the input
   length plus one bytes, local_to_ucvt's four times the input length plus
   one; the outputs end with a terminator and may be the input itself. */
int32_t ucvt_to_local(const char* text, char* output, int32_t code_page);
int32_t local_to_ucvt(const char* text, char* output, int32_t code_page);
int32_t ucvt_to_other(const char* text, int32_t code_page, char* output, uint32_t size,
                      uint32_t* length);
int32_t ucvt_to_other_low(const char* text, uint32_t text_len, int32_t code_page, char* output,
                          uint32_t size, uint32_t* length);
int32_t other_to_ucvt(const char* text, int32_t code_page, char* output, uint32_t size,
                      uint32_t* length);
int32_t other_to_ucvt_low(const char* text, uint32_t text_len, int32_t code_page, char* output,
                          uint32_t size, uint32_t* length);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(zqerr_inf) == 64, "a catalogue row is 64 bytes");
static_assert(sizeof(zqerr_stk_entry) == 24, "a stack entry is 24 bytes");
static_assert(offsetof(zqerr_stk, entries) == 8 && offsetof(zqerr_stk, text) == 2408);
static_assert(offsetof(zqerr_stk, used) == 2408 + ZQERR_STK_TEXT_SIZE);
static_assert(offsetof(zqerr_stk, code_page) == 2412 + ZQERR_STK_TEXT_SIZE);
static_assert(offsetof(zqerr_stk, lang) == 2416 + ZQERR_STK_TEXT_SIZE);
#endif

#endif
